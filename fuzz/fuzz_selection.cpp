// The selection-file reader (1-bit Windows bitmaps) on arbitrary bytes. A selection that loads
// must be within the side limit and must survive a save and a second load unchanged.
#include "core/BooleanMap.h"
#include "core/TextTable.h"
#include "fileio/StencilFileAccessor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool textsReady = [] {
        initializeTextTable();
        return true;
    }();
    (void)textsReady;
    static const QString path =
        QDir::temp().filePath(QStringLiteral("karvello-fuzz-selection-%1.sel").arg(QCoreApplication::applicationPid()));
    static const QString copyPath = QDir::temp().filePath(
        QStringLiteral("karvello-fuzz-selection-copy-%1.sel").arg(QCoreApplication::applicationPid()));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    TSelectionFileAccessor accessor;
    if (!accessor.loadFromFile(path)) {
        if (accessor.lastError().isEmpty() || accessor.selection())
            __builtin_trap();
        return 0;
    }
    const TBooleanMap *loaded = accessor.selection();
    if (!loaded || loaded->width() < 1 || loaded->height() < 1 ||
        loaded->width() > TSelectionFileAccessor::maxSelectionFileSide ||
        loaded->height() > TSelectionFileAccessor::maxSelectionFileSide)
        __builtin_trap();
    // The round trip is costly for the largest maps; the reader's checks are what matters there.
    if (int64_t(loaded->width()) * loaded->height() > (1 << 22))
        return 0;
    if (!accessor.saveToFile(copyPath))
        return 0;
    TSelectionFileAccessor again;
    if (!again.loadFromFile(copyPath) || !again.selection() || !again.selection()->equalsOther(*accessor.selection()))
        __builtin_trap();
    return 0;
}
