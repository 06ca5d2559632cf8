// The byte-map font reader on arbitrary bytes, driven as the accessors drive it: the header first, then the
// pixels into a colour and an alpha frame. The reader works on files, so each input goes through
// one temporary file.
#include "fileio/ImageFileAccessorBmf.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path =
        QDir::temp().filePath(QStringLiteral("karvello-fuzz-bmf-%1.bmf").arg(QCoreApplication::applicationPid()));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    TImageFileAccessorBmf accessor;
    accessor.setFilename(path);
    if (!accessor.getFileInfo().isEmpty())
        return 0;
    // Frames as large as the header allows are the caller's budget; keep runs quick.
    if (int64_t(accessor.getWidth()) * accessor.getHeight() > (1 << 22))
        return 0;
    TFrame color, alpha;
    color.resize(accessor.getWidth() > 0 ? accessor.getWidth() : 4, accessor.getHeight() > 0 ? accessor.getHeight() : 4);
    alpha.resize(color.width(), color.height());
    TFramePlanes planes(&color, &alpha);
    accessor.readPlanes(path, planes, TPlaneTypeSet{});
    return 0;
}
