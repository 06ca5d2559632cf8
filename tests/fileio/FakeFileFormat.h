#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/PlaneTypes.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

// A tiny plane file of the tests' own: per plane stored, one byte each for the plane type, width,
// height and frame count, then the pixels of each frame processed (numbered from 1 in the file). Written through QSaveFile as every
// writer of the program does, so a failed write leaves the existing file.
namespace fakeformat {

struct TWriteCall {
    QString filename;
    TPlaneTypeSet planeTypes;
    bool watchedFileExisted = false; // the file the test watches existed while writing
    bool trueColor = false;
};

// The planes a call covers: the named ones, or every plane the planes hold for an empty set.
inline std::vector<TFrameContainerType> planesOf(const TFramePlanes &planes, TPlaneTypeSet types)
{
    std::vector<TFrameContainerType> result;
    for (TFrameContainerType t : {fctIndexedColor, fctAlpha})
        if (planes.contains(t) && (types.isEmpty() || types.contains(t)))
            result.push_back(t);
    return result;
}

// fail: writes part of the file and drops it, the way a full disk ends a write.
inline QString writeFile(const QString &filename, const TFramePlanes &planes, TPlaneTypeSet types, int32_t first,
                         int32_t last, bool fail)
{
    QSaveFile file(filename);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot create ") + filename;
    QByteArray data;
    for (TFrameContainerType t : planesOf(planes, types)) {
        data.append(char(t));
        data.append(char(planes.width()));
        data.append(char(planes.height()));
        data.append(char(last - first + 1));
        for (int32_t f = first; f <= last; ++f) {
            const TFrame *frame = planes.getFrame(t, f);
            data.append(reinterpret_cast<const char *>(frame->Picture.Address()), qsizetype(frame->width()) * frame->height());
        }
    }
    if (fail) {
        file.write(data.left(1));
        file.cancelWriting();
        file.commit();
        return QStringLiteral("disk full");
    }
    file.write(data);
    if (!file.commit())
        return QStringLiteral("cannot write ") + filename;
    return QString();
}

// sizeFramesToFile: frames of another size than the file's are made its size, as readers that
// decode whatever size the file holds do; otherwise they are left as they are.
inline QString readFile(const QString &filename, TFramePlanes &planes, TPlaneTypeSet types, int32_t first,
                        int32_t last, bool sizeFramesToFile = false)
{
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open ") + filename;
    const QByteArray data = file.readAll();
    qsizetype pos = 0;
    while (pos + 4 <= data.size()) {
        const auto t = TFrameContainerType(data[pos]);
        const int32_t w = uint8_t(data[pos + 1]);
        const int32_t h = uint8_t(data[pos + 2]);
        const int32_t count = uint8_t(data[pos + 3]);
        pos += 4;
        for (int32_t f = 1; f <= count; ++f) {
            if (pos + qsizetype(w) * h > data.size())
                return QStringLiteral("truncated");
            const bool wanted = planes.contains(t) && (types.isEmpty() || types.contains(t));
            if (wanted && f >= first && f <= last && f <= planes.getFrameCount()) {
                TFrame *frame = planes.getFrame(t, f);
                if (sizeFramesToFile && (frame->width() != w || frame->height() != h) && !frame->resize(w, h))
                    return QStringLiteral("out of memory");
                if (frame->width() == w && frame->height() == h)
                    std::memcpy(frame->Picture.Address(), data.constData() + pos, size_t(w) * size_t(h));
            }
            pos += qsizetype(w) * h;
        }
    }
    return QString();
}

} // namespace fakeformat
