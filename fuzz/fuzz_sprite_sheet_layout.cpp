// The sprite-sheet layout readers (".asd.json" and ".asd") on arbitrary bytes, beside a small
// fixed sheet image. The grid dialog is not registered, so a layout without a grid is refused.
#include "fileio/AnimationFileAccessorSpriteSheet.h"
#include "fileio/ImageFileAccessorBmp.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The process id keeps fuzzing processes that run side by side out of each other's files.
    static const QString folder =
        QDir::tempPath() + QStringLiteral("/karvello-fuzz-layout-%1").arg(QCoreApplication::applicationPid());
    // Written on the first input and reused by the later ones, so just the layout beside the 16 by
    // 4 sheet changes from run to run.
    static const QString sheet = [] {
        QDir().mkpath(folder);
        const QString name = folder + QStringLiteral("/sheet.bmp");
        TFrame image;
        image.resize(16, 4);
        image.fill(1);
        TImageFileAccessorBmp writer;
        writer.setFilename(name);
        writer.writeImage(&image, nullptr, QString());
        return name;
    }();
    // The first byte chooses the layout kind.
    const bool oldLayout = size > 0 && (data[0] & 1);
    const QString layout = oldLayout ? TAnimationFileAccessorSpriteSheet::oldLayoutFileName(sheet)
                                     : TAnimationFileAccessorSpriteSheet::layoutFileName(sheet);
    // An old-style layout left by an earlier input would otherwise still lie beside the sheet when
    // this input is of the other kind.
    QFile::remove(TAnimationFileAccessorSpriteSheet::oldLayoutFileName(sheet));
    {
        QFile file(layout);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        // The selector byte is not part of the layout; an input of one byte or none leaves an
        // empty layout file.
        if (size > 1)
            file.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    }
    TAnimationFileAccessorBmp reader;
    reader.setFilename(sheet);
    if (!reader.getFileInfo().isEmpty())
        return 0;
    TFramePlanes planes(false);
    // The layout's own frame count must not decide how much memory is taken: 0 becomes 1 and 500
    // becomes 8.
    const int32_t frames = std::clamp(reader.numberOfFrames(), 1, 8);
    if (!planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, reader.getWidth(), reader.getHeight(), frames))
        return 0;
    reader.setFramesToProcess(std::min(reader.numberOfFrames(), frames));
    reader.loadAnimation(planes);
    return 0;
}
