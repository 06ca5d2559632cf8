// The five palette readers on arbitrary bytes. Each input goes to one scratch file of this
// process, which every reader is asked to load.
#include "fileio/PaletteFileAccessor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Stores the input on disk, then lets the readers try it one after another; load results are
// ignored, so a format that one reader rejects still reaches the rest.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The process id keeps fuzzing processes that run side by side from overwriting each other's
    // input.
    static const QString scratch =
        QDir::tempPath() + QStringLiteral("/karvello-fuzz-palette-%1.pal").arg(QCoreApplication::applicationPid());
    {
        // The enclosing block closes the file, which flushes its buffered bytes before a reader
        // opens it by name.
        QFile file(scratch);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    // Built on the first call and reused, so anything a reader keeps carries over to later inputs.
    static std::vector<std::unique_ptr<TPaletteFileAccessor>> readers = [] {
        std::vector<std::unique_ptr<TPaletteFileAccessor>> made;
        made.push_back(std::make_unique<TRGBPaletteFileAccessor>());
        made.push_back(std::make_unique<TRGB555PaletteFileAccessor>());
        made.push_back(std::make_unique<TMSPaletteFileAccessor>());
        made.push_back(std::make_unique<TGimpPaletteFileAccessor>());
        made.push_back(std::make_unique<TJascPaletteFileAccessor>());
        return made;
    }();
    for (const std::unique_ptr<TPaletteFileAccessor> &reader : readers) {
        // Zeroed anew for each reader, so none starts with colours left by the one before.
        TRGBTable8 palette{};
        reader->loadFromFile(scratch, palette);
    }
    return 0;
}
