// The AVI reader on arbitrary bytes, driven as the program drives it: the header first, then the
// frames into planes made for it. The reader works on files, so each input goes to one scratch
// file of this process.
//
// An input that starts with "RIFF" is a file as it is (seed with AVI files of every codec the
// system decodes). Any other input is a stream of one of the codecs below, put into a file here,
// so that the installed decoders get damaged frames straight away:
//   byte 0        the codec (an index into the table), byte 1 its bits a pixel
//   bytes 2, 3    width and height (1 to 256)
//   then frames   a 16-bit little-endian length and that many bytes each; the first frame's
//                 bytes go after the stream format's header (a palette, the codec's settings)
#include "fileio/AnimationFileAccessorAvi.h"
#include "image/FramePlanes.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// Codecs of AVI files in the wild; the reader decodes them itself or through the installed codec.
const char *const codes[] = {"FMP4", "XVID", "DIVX", "DX50", "MP42", "MP43", "HFYU", "FFVH", "FFV1", "MSVC",
                             "CRAM", "ULRG", "ULY0", "ULY2", "MPNG", "ZMBV", "cvid", "H264", "VP80", "tscc",
                             "WMV1", "WMV2", "SVQ1", "CSCD", "MJPG", "AVRn", "LJPG", "MAGY", "asv1", "FLV1",
                             "\x01\0\0\0", "\x02\0\0\0", "\0\0\0\0", "\x03\0\0\0"};

QByteArray le32(uint32_t v)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

QByteArray le16(uint16_t v)
{
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8));
}

QByteArray chunk(const QByteArray &id, const QByteArray &data)
{
    QByteArray out = id + le32(uint32_t(data.size())) + data;
    if (data.size() & 1)
        out.append('\0');
    return out;
}

QByteArray streamFile(const uint8_t *data, size_t size)
{
    if (size < 4)
        return QByteArray();
    const char *code = codes[data[0] % (sizeof codes / sizeof *codes)];
    const uint16_t bits = data[1];
    const uint32_t width = uint32_t(data[2]) + 1;
    const uint32_t height = uint32_t(data[3]) + 1;
    QList<QByteArray> frames;
    for (size_t at = 4; at + 2 <= size && frames.size() < 16;) {
        const size_t length = std::min<size_t>(size_t(data[at] | data[at + 1] << 8), size - at - 2);
        frames.append(QByteArray(reinterpret_cast<const char *>(data + at + 2), qsizetype(length)));
        at += 2 + length;
    }
    if (frames.isEmpty())
        return QByteArray();
    const QByteArray extra = frames.takeFirst();
    const QByteArray strh = QByteArray("vids") + QByteArray(code, 4) + QByteArray(12, '\0') + le32(1) + le32(25) +
                            le32(0) + le32(uint32_t(frames.size())) + QByteArray(12, '\0') + QByteArray(8, '\0');
    const QByteArray strf = le32(40 + uint32_t(extra.size())) + le32(width) + le32(height) + le16(1) + le16(bits) +
                            QByteArray(code, 4) + QByteArray(20, '\0') + extra;
    const QByteArray hdrl = chunk("LIST", QByteArray("hdrl") + chunk("avih", QByteArray(56, '\0')) +
                                              chunk("LIST", QByteArray("strl") + chunk("strh", strh) + chunk("strf", strf)));
    QByteArray movi("movi");
    for (const QByteArray &frame : frames)
        movi += chunk("00dc", frame);
    const QByteArray body = QByteArray("AVI ") + hdrl + chunk("LIST", movi);
    return QByteArray("RIFF") + le32(uint32_t(body.size())) + body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString scratch =
        QDir::tempPath() + QStringLiteral("/karvello-fuzz-avi-%1.avi").arg(QCoreApplication::applicationPid());
    const bool whole = size >= 4 && std::equal(data, data + 4, "RIFF");
    const QByteArray built = whole ? QByteArray() : streamFile(data, size);
    if (!whole && built.isEmpty())
        return 0;
    {
        QFile file(scratch);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        if (whole)
            file.write(reinterpret_cast<const char *>(data), qint64(size));
        else
            file.write(built);
    }
    TAnimationFileAccessorAvi reader;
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
