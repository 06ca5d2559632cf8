// The FLI/FLC reader on arbitrary bytes, driven as the accessors drive it: the header first, then
// the frames into a prepared container. The reader works on files, so each input goes to one
// scratch file of this process.
#include "fileio/Flic.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString scratch =
        QDir::tempPath() + QStringLiteral("/karvello-fuzz-flc-%1.flc").arg(QCoreApplication::applicationPid());
    {
        QFile file(scratch);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    static TFlicReader reader; // one reader: its file buffer is made once
    if (!reader.readFileHeader(scratch).isEmpty())
        return 0;
    // The container is the caller's budget; a small one keeps runs quick, and rows and columns
    // past it exercise the clipping.
    const int32_t frames = std::min(reader.numberOfFrames(), 8);
    TFrameContainer container(false);
    if (!container.setDimensions(std::min(reader.width(), 128), std::min(reader.height(), 128), frames))
        return 0;
    container.fillFrames(0);
    TDelays delays{};
    reader.readFrames(container, 0, 0, &delays);
    return 0;
}
