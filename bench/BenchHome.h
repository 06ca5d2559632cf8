#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>

#include "core/AppEventQueue.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "fileio/FlcFramePlanesStore.h"
#include "painting/PaintModeSettings.h"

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

// The home above, and the program-wide state the drawing tools read: the frame store of the undo
// data, the paint-mode settings and the shared values of the user interface.
inline void prepareBenchDrawing()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    prepareBenchHome();
    initializeFlcFramePlanesStore();
    if (!paintModeSettings)
        paintModeSettings = std::make_unique<TPaintModeSettings>();
    if (!sharedGlobalUIValues)
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
}
