#pragma once

// AVI files put together chunk by chunk, for the reader's tests.

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace aviTestFiles {

inline QByteArray le32(uint32_t v)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

inline QByteArray le16(uint16_t v)
{
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8));
}

inline QByteArray riffChunk(const QByteArray &id, const QByteArray &data)
{
    QByteArray out = id + le32(uint32_t(data.size())) + data;
    if (data.size() & 1)
        out.append('\0');
    return out;
}

inline QByteArray list(const char *type, const QByteArray &chunks)
{
    return riffChunk("LIST", QByteArray(type) + chunks);
}

struct TAviSpec {
    int32_t width = 4;
    int32_t height = 2;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t rate = 25;
    uint32_t scale = 1;
    QByteArray palette; // RGBQUADs
    int32_t frameRectWidth = 0; // the stream header's frame rectangle (0 x 0 when 0)
};

// The header list of a file with an audio stream and then the video stream of s.
inline QByteArray headerList(const TAviSpec &s, uint32_t length)
{
    QByteArray strh = QByteArray("vids") + le32(0) + le32(0) + le32(0) + le32(0) + le32(s.scale) + le32(s.rate) +
                      le32(0) + le32(length) + QByteArray(12, '\0') + le16(0) + le16(0) +
                      le16(uint16_t(s.frameRectWidth)) + le16(uint16_t(s.frameRectWidth > 0 ? s.height : 0));
    QByteArray strf = le32(40) + le32(uint32_t(s.width)) + le32(uint32_t(s.height)) + le16(1) + le16(s.bitCount) +
                      le32(s.compression) + le32(0) + le32(0) + le32(0) + le32(uint32_t(s.palette.size() / 4)) +
                      le32(0) + s.palette;
    QByteArray audio = list("strl", riffChunk("strh", QByteArray("auds") + QByteArray(52, '\0')) +
                                        riffChunk("strf", QByteArray(16, '\0')));
    return list("hdrl", riffChunk("avih", QByteArray(56, '\0')) + audio +
                            list("strl", riffChunk("strh", strh) + riffChunk("strf", strf)));
}

// A file with one video stream whose movi list holds the given chunks; more parts follow as
// "AVIX" files.
inline QByteArray aviFile(const TAviSpec &s, const QList<QByteArray> &movi, const QList<QByteArray> &moreParts = {})
{
    const QByteArray hdrl = headerList(s, uint32_t(movi.size()));
    QByteArray moviData;
    for (const QByteArray &c : movi)
        moviData += c;
    // The video is the second stream: its chunks are "01..".
    const QByteArray body = QByteArray("AVI ") + hdrl + list("movi", moviData);
    QByteArray file = QByteArray("RIFF") + le32(uint32_t(body.size())) + body;
    for (const QByteArray &part : moreParts) {
        const QByteArray partBody = QByteArray("AVIX") + list("movi", part);
        file += QByteArray("RIFF") + le32(uint32_t(partBody.size())) + partBody;
    }
    return file;
}

inline QByteArray frameChunk(const QByteArray &data, const char *id = "01db")
{
    return riffChunk(id, data);
}

} // namespace aviTestFiles
