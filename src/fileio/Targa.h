#pragma once

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class QIODevice;
class TBufferedFileReader;

// The run-length packets of TGA files: a header byte h, then one pixel repeated (h - 128) + 1
// times (h >= 128) or h + 1 pixels as they are. The decoder keeps a packet that ends past one row
// and carries its rest into the next call, as older writers let packets cross rows.
class TTargaRLEDecoder {
public:
    // colorDepth: the pixel size in bits (8; 15 or 16; 24; 32).
    explicit TTargaRLEDecoder(int32_t colorDepth);
    int32_t pixelBytes() const { return FPixelBytes; }
    // Decodes unpackedSize pixels from reader into dest; false when the data ends first (the
    // pixels there were are in dest).
    bool Decode(TBufferedFileReader &reader, uint8_t *dest, int32_t unpackedSize);
    // Encodes count pixels of one row into dest (room for count * (pixel bytes + 1) bytes);
    // bytesStored receives the bytes written. Packets never cross the row.
    void Encode(const uint8_t *source, uint8_t *dest, int32_t count, int32_t &bytesStored) const;

private:
    int32_t FPixelBytes;
    int32_t FPending = 0;  // pixels left of the current packet
    bool FRun = false;     // the current packet repeats FValue
    std::array<uint8_t, 4> FValue{};
};

// Truevision TGA files to and from a platform bitmap: 8-bit indexed (Format_Indexed8 with its
// palette), 24-bit (Format_BGR888; 15/16-bit pixels are widened to it) and 32-bit
// (Format_ARGB32, the fourth byte kept). Errors are thrown as std::runtime_error with the text
// for the user.
class TTargaGraphic {
public:
    static constexpr int32_t headerSize = 18;

    QImage &bitmap() { return FBitmap; }
    const QImage &bitmap() const { return FBitmap; }
    // Row percentages of both directions.
    std::function<void(int32_t percent)> onProgress;

    // Decodes whole rows and packets straight from a window over the file; LoadFromStream reads
    // the same files packet by packet through the reader, with the same pixels and errors.
    void LoadFromFile(const QString &filename);
    void LoadFromStream(TBufferedFileReader &stream);
    // Writes the bitmap; an empty bitmap writes nothing. Indexed bitmaps (also 1 and 4-bit ones)
    // are written with one byte a pixel and a 256-entry colour map, bitmaps with an alpha channel
    // with 32 bits, all others with 24.
    void SaveToStream(QIODevice &stream, bool compressed) const;

private:
    void progress(int32_t row, int32_t height) const;

    QImage FBitmap;
};
