#pragma once

#include <QTemporaryDir>

#include "core/AppEventQueue.h"
#include "core/TextTable.h"

// What the program's start-up provides before any project exists, for tests: settings and
// documents in a temporary folder (never the real home), the text table and the event queue.
inline void prepareProjectTestHome(const QTemporaryDir &home)
{
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("KL_DOCS_PATH", home.filePath("docs").toUtf8());
    initializeTextTable();
    if (!isAppEventQueueInitialized())
        initializeAppEventQueue();
}
