// The animated-cursor reader on arbitrary bytes, driven as the program drives it: the header first, then the
// frames into planes made for it. The reader works on files, so each input goes to one scratch
// file of this process.
#include "fileio/AnimationFileAccessorAni.h"
#include "image/FramePlanes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString scratch =
        QDir::tempPath() + QStringLiteral("/karvello-fuzz-ani-%1.ani").arg(QCoreApplication::applicationPid());
    {
        QFile file(scratch);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    TAnimationFileAccessorAni reader;
    reader.setFilename(scratch);
    if (!reader.getFileInfo().isEmpty())
        return 0;
    // The planes are the caller's budget; a small one keeps runs quick.
    if (reader.getWidth() <= 0 || reader.getHeight() <= 0 || reader.getWidth() > 256 || reader.getHeight() > 256)
        return 0;
    const int32_t frames = std::clamp(reader.numberOfFrames(), 1, 8);
    TFramePlanes planes(false);
    if (!planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, reader.getWidth(), reader.getHeight(), frames))
        return 0;
    reader.setFramesToProcess(std::min(reader.numberOfFrames(), frames));
    reader.loadAnimation(planes);
    return 0;
}
