/*
 * Keeps one borrowed pointer to the store for history backups, null until one is installed;
 * nothing here frees it.
 */
#include "history/FramePlanesStore.h"

#include "core/TextTable.h"

namespace {
IFramePlanesStore *installedStore = nullptr;
}

IFramePlanesStore *framePlanesStore()
{
    return installedStore;
}

void setFramePlanesStore(IFramePlanesStore *store)
{
    installedStore = store;
}

QString framePlanesStoreMissingError()
{
    return getTextValue(QStringLiteral("STRING_CONST.history.error.noFrameStore"));
}
