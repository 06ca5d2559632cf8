// The brush-container reader on arbitrary bytes. A load either takes the whole file or leaves the
// container as it was; the size check believes little memory is left, so that a header asking for
// a huge brush is refused instead of allocated.
#include "core/TextTable.h"
#include "fileio/BrushContainer.h"
#include "painting/BitmapBrush.h"
#include "project/CurrentProject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        initializeTextTable();
        initializeCurrentColorTable();
        TBrushContainer::setMemoryLimitForTesting(64 << 20);
        return true;
    }();
    (void)ready;
    static const QString path =
        QDir::temp().filePath(QStringLiteral("karvello-fuzz-brc-%1.brc").arg(QCoreApplication::applicationPid()));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    TBrushContainer container;
    TBitmapBrush kept;
    kept.createRectangle(3, 2);
    container.addEntry(kept);
    const QString error = container.loadFromFile(path);
    if (error.isEmpty()) {
        if (container.getNumberOfEntries() < 1 || container.getNumberOfEntries() > TBrushContainer::maxEntries ||
            container.hasUnsavedChanges())
            __builtin_trap();
        for (int32_t i = 1; i < container.getNumberOfEntries(); ++i) {
            const TBitmapBrush *brush = container.getEntry(i)->brush.get();
            if (!brush || brush->width() < 1 || brush->getFrameCount() < 1)
                __builtin_trap();
        }
    } else if (container.getNumberOfEntries() != 2 || !container.hasUnsavedChanges() ||
               container.getEntry(1)->brush->width() != 3) {
        __builtin_trap();
    }
    return 0;
}
