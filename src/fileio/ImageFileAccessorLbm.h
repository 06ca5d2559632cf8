#pragma once

#include "fileio/ImageFileAccessor.h"

#include <array>
#include <cstdint>
#include <vector>

#include <QByteArray>

class QIODevice;

// --- IFF picture building blocks, shared with the IFF animation reader ------------------------

// A chunk header: four ASCII characters and a big-endian size. The data that follows is padded
// to an even length; paddedSize() is what a reader skips.
struct TIffChunkHeader {
    char id[4] = {};
    uint32_t size = 0;

    bool is(const char *name) const { return id[0] == name[0] && id[1] == name[1] && id[2] == name[2] && id[3] == name[3]; }
    qint64 paddedSize() const { return qint64(size) + (size & 1); }
};

// Reads the 8-byte header at the device's position; false when fewer bytes remain.
bool readIffChunkHeader(QIODevice &device, TIffChunkHeader &header);

// The BMHD fields as stored (big-endian in the file).
struct TIffBitmapHeader {
    uint16_t width = 0;
    uint16_t height = 0;
    int16_t x = 0;
    int16_t y = 0;
    uint8_t planes = 0;
    uint8_t masking = 0; // 1: a mask bitplane follows each row's colour planes
    uint8_t compression = 0; // 1: ByteRun1
    uint8_t pad = 0;
    uint16_t transparentColor = 0;
    uint8_t xAspect = 0;
    uint8_t yAspect = 0;
    int16_t pageWidth = 0;
    int16_t pageHeight = 0;

    static constexpr int32_t storedSize = 20;
    // From the first 20 bytes of the chunk data.
    static TIffBitmapHeader fromBytes(const uint8_t *data);
    QByteArray toBytes() const;
};

// Bytes of one bitplane row of an ILBM picture: the width rounded up to 16 bits.
int32_t ilbmPlaneRowBytes(int32_t width);
// Bytes of one row of a "PBM " picture: the width rounded up to an even number.
int32_t pbmRowBytes(int32_t width);

// Decodes ByteRun1 packets from [source, end) until at least length bytes are produced; the
// surplus of the last packet is dropped, so nothing is written past dest + length. source moves
// past the packets taken. False when the data ends first (dest then holds what was decoded).
bool decodeByteRun1(const uint8_t *&source, const uint8_t *end, uint8_t *dest, int32_t length);
// Takes length raw bytes; false when fewer remain.
bool copyIffRow(const uint8_t *&source, const uint8_t *end, uint8_t *dest, int32_t length);
// ByteRun1 packets of one row. A "PBM " row ends a literal one byte early when it is longer than
// two, so that a following pair starts a run.
QByteArray encodeByteRun1(const uint8_t *data, int32_t length, bool chunkyRow);
// Sets bit `plane` of pixels[x] for every x below width whose bit is set in the bitplane row.
void addBitplaneRow(const uint8_t *planeRow, int32_t width, int32_t plane, uint8_t *pixels);
// The bitplane row of bit `plane` of width pixels into planeRow (ilbmPlaneRowBytes bytes; the bits
// past the width are 0).
void extractBitplaneRow(const uint8_t *pixels, int32_t width, int32_t plane, uint8_t *planeRow);

// --- the accessors -------------------------------------------------------------------------------

// Deluxe-Paint style IFF pictures. "lbm" writes the chunky "PBM " form, "iff" the planar "ILBM"
// form; both read either form. Besides pixels and the colour table the files carry the project's
// colour-cycling ranges as CRNG chunks. Each plane is a file of its own.
class TImageFileAccessorLbm : public TImageFileAccessor {
public:
    TImageFileAccessorLbm();
    ~TImageFileAccessorLbm() override;

    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    using TImageFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("lbm"); }
    QString getFileTypeId() const override { return QStringLiteral("lbm"); }
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool canLoadPalette() const override { return true; }
    // The form type written: "PBM " or "ILBM".
    virtual QByteArray getFormType() const { return QByteArrayLiteral("PBM "); }

    // The form type and the first four characters of the last file queried.
    const QByteArray &subType() const { return FSubType; }
    const QByteArray &type() const { return FType; }
    const TIffBitmapHeader &bitmapHeader() const { return FBitmapHeader; }
    bool compressed() const { return FCompressed; }
    bool maskBitplane() const { return FMaskBitplane; }

    // At most this many CRNG chunks of a file become gradients.
    static constexpr int32_t maxColorRanges = 64;

protected:
    QByteArray FSubType;
    QByteArray FType;
    TIffBitmapHeader FBitmapHeader;
    bool FCompressed = false;
    bool FMaskBitplane = false;
    // The CMAP data: 256 entries of red, green, blue; entries a short map leaves out stay black.
    std::array<uint8_t, 768> FRGBBuffer{};
};

class TImageFileAccessorIff : public TImageFileAccessorLbm {
public:
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("iff"); }
    QString getFileTypeId() const override { return QStringLiteral("iff"); }
    QByteArray getFormType() const override { return QByteArrayLiteral("ILBM"); }
};

// The progress id both accessors report under.
int32_t lbmProgressId();
