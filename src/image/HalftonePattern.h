#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/GlobalDefinitions.h"

class TFrame;

enum TPatternType : uint8_t { ptRepeating, ptFixed };

// For a fixed pattern, the direction in which it changes.
enum TPatternOrientation : uint8_t { pdVoid, pdVertical, pdHorizontal };

// Eight intensity levels 0..255 (in 256ths of full intensity), one per shade a pattern offers.
using TPatternScales = std::array<int32_t, 8>;

// A tiled threshold matrix. Painting asks it, per image position, whether a pixel is on at an
// intensity (getWeight) or what the threshold level is there. The matrix tiles the image: the
// cell of (x, y) is (|x + offsetX| mod width, |y| mod height), so negative positions mirror
// through 0 instead of wrapping.
//
// An image of exactly two brightness values becomes a fixed pattern (0 and 255 only, with an
// orientation); a fixed pattern is never "on" by weight.
class THalftonePattern {
public:
    static constexpr int32_t maxPatternSize = 32768;

    THalftonePattern();
    ~THalftonePattern();
    THalftonePattern(const THalftonePattern &) = delete;
    THalftonePattern &operator=(const THalftonePattern &) = delete;

    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }
    double spread() const { return FSpread; }
    void setSpread(double value) { FSpread = value; }
    int32_t offsetX() const { return FOffsetX; }
    void setOffsetX(int32_t value) { FOffsetX = value; }
    TPatternType patternType() const { return FPatternType; }
    TPatternOrientation orientation() const { return FOrientation; }

    void assign(const THalftonePattern &other);
    // No matrix, 0 x 0.
    void clear();
    // A non-empty pattern of that size is kept. Otherwise the pattern is cleared and, for a size
    // of 1..maxPatternSize each way, gets that many zero cells; any other size answers false and
    // leaves it empty.
    bool resize(int32_t width, int32_t height);
    bool isEmpty() const { return FEmpty; }

    // Value 0..255 of the cell at the image position; 0 for an empty pattern.
    int32_t getInt(int32_t x, int32_t y) const;
    // Stores the value's low byte, with its level and median form; nothing for an empty pattern.
    void setInt(int32_t x, int32_t y, int32_t value);
    // value / 256; 0 for an empty pattern.
    double getFloatLevel(int32_t x, int32_t y) const;
    // (2 * value - 255) / 256; 0 for an empty pattern.
    double getFloatMedian(int32_t x, int32_t y) const;
    // 1 when the pixel is on at intensity scale (0..1), else 0. A spread below 1 squeezes the
    // pattern's range into the middle of the intensity range.
    int32_t getWeight(int32_t x, int32_t y, double scale) const;

    void setBayer4();
    void setBayer8();
    void setBayer16();
    void setRandom16();
    void setRandom256();

    // Builds the pattern from the perceived brightness of the frame's pixels. False when the
    // pattern cannot take the frame's size.
    bool apply(const TFrame &colorFrame);
    // Every value v becomes 255 - v.
    void invert();
    // A frame of the pattern's size with the grey table i -> i whose pixel (x, y) is getInt(x, y),
    // so the offset shows.
    std::unique_ptr<TFrame> getAsImage() const;
    // The pattern's extent along direction: for pdHorizontal the width of a horizontal pattern,
    // else the height; for the other directions the height of a vertical pattern, else the width.
    int32_t getDirectionSize(TPatternOrientation direction) const;

private:
    int64_t cellIndex(int32_t x, int32_t y) const;
    void storeCell(int64_t index, int32_t value);
    // Fills the matrix with the Bayer matrix of size (4, 8 or 16), each value times factor.
    void setBayer(int32_t size, int32_t factor);
    void setRandom(int32_t size);
    void analyze();

    // One byte per cell: values are 0..255, and their level and median forms follow from the
    // value alone, so they are read from two 256-entry tables instead of being kept per cell
    // (a pattern may be as large as an image, 32768 x 32768, and 20 bytes a cell would not fit).
    std::vector<uint8_t> FMatrixInt;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    bool FEmpty = true;
    double FSpread = 1.0;
    int32_t FOffsetX = 0;
    TPatternType FPatternType = ptRepeating;
    TPatternOrientation FOrientation = pdVoid;
};

// A named pattern offered to the user: its title, the image file it comes from (read on first
// use of `pattern`) and the eight levels at which its shades are offered.
class TManagedHalftonePattern {
public:
    // The largest pattern image taken from a file, each way: what a pattern can hold. A header
    // beyond it, or one whose picture and cells the memory cannot hold (a few bytes can claim
    // 32,768 x 32,768), is refused before anything is allocated.
    static constexpr int32_t maxPatternFileSize = THalftonePattern::maxPatternSize;

    TManagedHalftonePattern();
    ~TManagedHalftonePattern();
    TManagedHalftonePattern(const TManagedHalftonePattern &) = delete;
    TManagedHalftonePattern &operator=(const TManagedHalftonePattern &) = delete;

    // Nothing for null; otherwise title, file name, levels, pattern and loaded flag.
    void assign(const TManagedHalftonePattern *other);
    // Level i := 32 * i + 16.
    void resetScales();
    // The levels in decimal, joined by "," without spaces.
    QString getScales() const;
    // Up to eight comma-separated decimal levels; text that is no number reads as 0, a value
    // outside 0..255 becomes 32. Levels without a part keep their values.
    void setScales(const QString &valueString);

    // Loads the pattern on the first call (when a file name is set) and answers it. A failed load
    // leaves it empty and is not retried.
    THalftonePattern *pattern();
    // Why the last load gave no pattern (empty when it gave one or when the reader said nothing).
    QString loadError() const { return FLoadError; }
    bool patternLoaded() const { return FPatternLoaded; }
    void setPatternLoaded(bool value) { FPatternLoaded = value; }
    QString fileName() const { return FFileName; }
    void setFileName(const QString &value) { FFileName = value; }
    QString title() const { return FTitle; }
    void setTitle(const QString &value) { FTitle = value; }

    TPatternScales levels{};

private:
    void loadPattern();

    std::unique_ptr<THalftonePattern> FPattern;
    bool FPatternLoaded = false;
    QString FLoadError;
    QString FFileName;
    QString FTitle;
};
