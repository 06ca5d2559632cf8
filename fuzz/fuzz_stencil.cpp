// The stencil reader on arbitrary bytes. A stencil file is exactly 256 bytes, so the interesting
// inputs are the wrong sizes; a good one must come back byte for byte and untouched on failure.
#include "core/TextTable.h"
#include "fileio/StencilFileAccessor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool textsReady = [] {
        initializeTextTable();
        return true;
    }();
    (void)textsReady;
    static const QString path =
        QDir::temp().filePath(QStringLiteral("karvello-fuzz-stencil-%1.stn").arg(QCoreApplication::applicationPid()));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    std::array<uint8_t, TStencilFileAccessor::stencilFileSize> table;
    table.fill(0xA5);
    TStencilFileAccessor accessor;
    QString error;
    accessor.load(table.data(), path, error);
    if (error.isEmpty()) {
        // Only a whole table is accepted, and it is taken as it is.
        if (size != table.size() || std::memcmp(table.data(), data, size) != 0)
            __builtin_trap();
    } else {
        for (const uint8_t b : table)
            if (b != 0xA5)
                __builtin_trap();
    }
    return 0;
}
