#pragma once

#include "fileio/ImageFileAccessor.h"

#include <QByteArray>

#include <cstdint>

// Byte-map fonts (".bmf"): a header, a palette of 6-bit colour values, an info text and one record
// per character with its own small bitmap. Reading lays the characters out as a font strip (the
// glyphs side by side from code 33 on, marker pixels in row 0) that the bitmap font class cuts
// again; writing takes the glyphs of a strip through that class.
class TImageFileAccessorBmf : public TImageFileAccessor {
public:
    // The 17 bytes at the start of the file.
    struct TFileHeaderBmf {
        uint8_t id[4] = {};
        uint8_t version = 0;
        uint8_t lineHeight = 0;
        int8_t sizeOverBaseLine = 0;
        uint8_t sizeUnderBaseLine = 0;
        int8_t addSpaceAfterChar = 0;
        uint8_t innerSizeNonCaps = 0;
        uint8_t usedColors = 0;
        uint8_t highestColorUsed = 0;
        uint8_t reserved1[4] = {};
        uint8_t numberOfPaletteEntries = 0;
    };
    static constexpr int32_t headerSize = 17;
    static constexpr int32_t recordSize = 6;
    static constexpr uint8_t magic[4] = {0xE1, 0xE6, 0xD5, 0x1A};

    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    using TImageFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("bmf"); }
    QString getFileTypeId() const override { return QStringLiteral("bmf"); }
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool canLoadPalette() const override { return true; }
    TImageFileUsage getImageFileUsage() const override { return TImageFileUsage{ifuFont}; }

    const TFileHeaderBmf &fileHeader() const { return FFileHeader; }
    const QByteArray &info() const { return FInfo; }
    uint16_t characterCount() const { return FCharacterCount; }

protected:
    TFileHeaderBmf FFileHeader;
    QByteArray FInfo;
    uint16_t FCharacterCount = 0;

private:
    // Where the first character record starts in the last file queried.
    qint64 FRecordsOffset = 0;
    // The count the file states; characterCount() is cut to the records that are there, so that
    // reading the sheet can still report a truncated list.
    uint16_t FStatedCharacterCount = 0;
};

// The progress id the accessor reports under.
int32_t bmfProgressId();
