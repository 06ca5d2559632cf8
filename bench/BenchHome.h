#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

#include "core/AppEventQueue.h"
#include "core/TextTable.h"

// Settings and documents of a benchmark go to a temporary folder of its own, never to the real
// home folder (unless the caller points the environment somewhere), and the text table and the
// event queue are up. Safe to call from every benchmark: the first call does the work.
inline void prepareBenchHome()
{
    static QTemporaryDir home;
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    if (qEnvironmentVariableIsEmpty("KL_DOCS_PATH"))
        qputenv("KL_DOCS_PATH", home.filePath("docs").toUtf8());
    initializeTextTable();
    if (!isAppEventQueueInitialized())
        initializeAppEventQueue();
}
