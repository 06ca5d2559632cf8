/*
 * Fills byte matrices with threshold values from Bayer recursion, random numbers or the brightness
 * of an image, and answers per-position lookups on them. Lookups go through one index computation
 * that applies the offset and tiling, while the Bayer and random generators write the cells
 * directly. Taking an image also classifies it: exactly two brightness values turn the matrix into
 * a fixed black-and-white pattern. The managed wrapper puts a file name in front of such a matrix
 * and reads the file on first access, keeping a flag so that one attempt is made. Later accesses
 * return the same matrix, empty if the attempt failed.
 */
#include "image/HalftonePattern.h"

#include "core/ToolSettings.h"

#include "core/HashMap.h"
#include "core/Memory.h"
#include "core/StringUtils.h"
#include "core/TextTable.h"
#include "image/ImageLoader.h"
#include "image/ColorProcessing.h"
#include "image/Frame.h"

#include <QRandomGenerator>
#include <QStringList>

#include <array>
#include <exception>
#include <new>

namespace {

// The magnitude of a 32-bit value; |-2147483648| is 2147483648, not a negative number.
uint32_t magnitude(int32_t value)
{
    return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}

// Bayer matrix of size n (a power of two): M2 has the rows (0, 2) and (3, 1), and
// M2n(x, y) = 4 * Mn(x mod n, y mod n) + M2(x div n, y div n), x the column and y the row.
int32_t bayerValue(int32_t size, int32_t x, int32_t y)
{
    // The recursion ends here, so a size that does not halve down to 2 would never reach it.
    static constexpr int32_t m2[2][2] = {{0, 2}, {3, 1}}; // [row][column]
    if (size == 2)
        return m2[y][x];
    // For size 4 the cell x = 3, y = 0 gives 4 * m2[0][1] + m2[0][1] = 4 * 2 + 2 = 10. The results
    // are the numbers 0 to size * size - 1, each once.
    const int32_t n = size / 2;
    return 4 * bayerValue(n, x % n, y % n) + m2[y / n][x / n];
}

// The level (v / 256) and median form ((2v - 255) / 256) of every cell value v.
struct TCellForms {
    std::array<double, 256> level{};
    std::array<double, 256> median{};
    TCellForms()
    {
        // Levels run from 0 to 255/256 and never reach 1. Medians run from -255/256 to 255/256,
        // symmetric around 0.
        for (int32_t v = 0; v < 256; ++v) {
            level[size_t(v)] = v / 256.0;
            median[size_t(v)] = (2.0 * v - 255.0) / 256.0;
        }
    }
};

const TCellForms &cellForms()
{
    // Built on the first call and shared by all patterns afterwards; the language guarantees a
    // single initialisation even with several threads.
    static const TCellForms forms;
    return forms;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// THalftonePattern

THalftonePattern::THalftonePattern() = default;

THalftonePattern::~THalftonePattern() = default;

void THalftonePattern::assign(const THalftonePattern &other)
{
    if (&other == this)
        return;
    FMatrixInt = other.FMatrixInt;
    FWidth = other.FWidth;
    FHeight = other.FHeight;
    FEmpty = other.FEmpty;
    FSpread = other.FSpread;
    FOffsetX = other.FOffsetX;
    FPatternType = other.FPatternType;
    FOrientation = other.FOrientation;
}

// Spread, offset, type and orientation survive; only the matrix and its size go.
void THalftonePattern::clear()
{
    FMatrixInt.clear();
    FMatrixInt.shrink_to_fit();
    FWidth = 0;
    FHeight = 0;
    FEmpty = true;
}

bool THalftonePattern::resize(int32_t width, int32_t height)
{
    // The old cell values stay in this case, so a caller that wants new contents must write every
    // cell, as the generators do.
    if (!FEmpty && width == FWidth && height == FHeight)
        return true;
    // The old matrix is released before the new one is requested, so the two need not fit in
    // memory together. The price is that a refused size loses the old contents.
    clear();
    // A side of 0 cells would make every lookup divide by zero.
    if (width < 1 || height < 1 || width > maxPatternSize || height > maxPatternSize)
        return false;
    const auto cells = static_cast<size_t>(int64_t(width) * height);
    try {
        FMatrixInt.assign(cells, 0);
    } catch (const std::bad_alloc &) {
        // Running out of memory is reported like a size out of range: false, with an empty
        // pattern.
        clear();
        return false;
    }
    FWidth = width;
    FHeight = height;
    FEmpty = false;
    return true;
}

// Requires a non-empty pattern, since both sides are divisors here; the public lookups test FEmpty
// first.
int64_t THalftonePattern::cellIndex(int32_t x, int32_t y) const
{
    // The sum wraps at 32 bits like every coordinate sum; the magnitude is taken without sign.
    const int32_t shifted = x + FOffsetX;
    // With width 4 and offset 0, x = 5 and x = -5 both give column 1.
    const uint32_t column = magnitude(shifted) % static_cast<uint32_t>(FWidth);
    const uint32_t row = magnitude(y) % static_cast<uint32_t>(FHeight);
    return int64_t(column) + int64_t(row) * FWidth;
}

void THalftonePattern::storeCell(int64_t index, int32_t value)
{
    // Only the low byte is kept: 256 is stored as 0 and -1 as 255.
    FMatrixInt[static_cast<size_t>(index)] = static_cast<uint8_t>(value & 0xFF);
}

int32_t THalftonePattern::getInt(int32_t x, int32_t y) const
{
    if (FEmpty)
        return 0;
    return FMatrixInt[static_cast<size_t>(cellIndex(x, y))];
}

void THalftonePattern::setInt(int32_t x, int32_t y, int32_t value)
{
    if (FEmpty)
        return;
    storeCell(cellIndex(x, y), value);
}

double THalftonePattern::getFloatLevel(int32_t x, int32_t y) const
{
    if (FEmpty)
        return 0.0;
    return cellForms().level[FMatrixInt[static_cast<size_t>(cellIndex(x, y))]];
}

double THalftonePattern::getFloatMedian(int32_t x, int32_t y) const
{
    if (FEmpty)
        return 0.0;
    return cellForms().median[FMatrixInt[static_cast<size_t>(cellIndex(x, y))]];
}

// A pixel is on when its cell's level lies below the intensity. The comparison is strict, so at
// scale 0 no cell is on, and at scale 1 even a cell of 255 is on, because its level is 255/256.
int32_t THalftonePattern::getWeight(int32_t x, int32_t y, double scale) const
{
    if (FEmpty || FPatternType == ptFixed)
        return 0;
    const double a = getFloatLevel(x, y);
    const double s = FSpread;
    if (s < 1.0) {
        // With spread 0.5 the limits are 0.25 and 0.75: below them everything is off, above them
        // everything is on, and a scale of 0.4 between them becomes (0.4 - 0.25) / 0.5 = 0.3. With
        // spread 0 the limits meet at 0.5 and one of the two returns is taken, so the division by
        // s is not reached.
        const double low = 0.5 - s / 2.0;
        if (scale <= low)
            return 0;
        if (scale >= 0.5 + s / 2.0)
            return 1;
        scale = (scale - low) / s;
    }
    return a < scale ? 1 : 0;
}

void THalftonePattern::setBayer(int32_t size, int32_t factor)
{
    if (!resize(size, size))
        return;
    // Cells are written by plain index rather than through setInt, so the current offset does not
    // shift the stored matrix.
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x)
            storeCell(int64_t(x) + int64_t(y) * size, factor * bayerValue(size, x, y));
    // resize leaves the type alone, and a pattern that was fixed before would still answer weight
    // 0 everywhere without this.
    FPatternType = ptRepeating;
}

void THalftonePattern::setBayer4()
{
    // The factor stretches the matrix values over the byte range: 0..15 times 16 gives 0..240. For
    // size 8, 0..63 times 4 gives 0..252, and size 16 already fills 0..255.
    setBayer(4, 16);
}

void THalftonePattern::setBayer8()
{
    setBayer(8, 4);
}

void THalftonePattern::setBayer16()
{
    setBayer(16, 1);
}

void THalftonePattern::setRandom(int32_t size)
{
    if (!resize(size, size))
        return;
    QRandomGenerator *random = QRandomGenerator::global();
    // The upper bound is exclusive, so values are 0..255. Values may repeat or be absent, unlike
    // in a Bayer matrix.
    for (int64_t i = 0; i < int64_t(size) * size; ++i)
        storeCell(i, static_cast<int32_t>(random->bounded(256u)));
    FPatternType = ptRepeating;
}

void THalftonePattern::setRandom16()
{
    setRandom(16);
}

void THalftonePattern::setRandom256()
{
    setRandom(256);
}

bool THalftonePattern::apply(const TFrame &colorFrame)
{
    if (!resize(colorFrame.width(), colorFrame.height()))
        return false;
    // Brightness is worked out once per palette entry, so each pixel costs only a table lookup.
    int32_t brightness[256];
    const TRGBTable8 &table = *colorFrame.getRgbTablePtr();
    for (size_t i = 0; i < 256; ++i)
        brightness[i] = TColorProcessing::getPerceivedBrightness(table[i].red, table[i].green, table[i].blue);
    for (int32_t y = 0; y < FHeight; ++y)
        for (int32_t x = 0; x < FWidth; ++x)
            setInt(x, y, brightness[colorFrame.getPixel(x, y)]);
    analyze();
    return true;
}

void THalftonePattern::analyze()
{
    // The map serves as a set of the values seen. Only "exactly two" matters, so scanning stops
    // after the row in which a third value turns up.
    THashMap<int32_t, bool> values;
    for (int32_t y = 0; y < FHeight && values.Count() <= 2; ++y)
        for (int32_t x = 0; x < FWidth; ++x)
            values.putValue(getInt(x, y), true);

    // A picture of one single brightness also ends here and stays a repeating threshold matrix.
    if (values.Count() != 2) {
        FPatternType = ptRepeating;
        FOrientation = pdVoid;
        return;
    }
    FPatternType = ptFixed;
    const int32_t first = getInt(0, 0);
    // The first row alone decides: any change along it means horizontal, otherwise the two values
    // must differ between rows. A checkerboard therefore counts as horizontal.
    FOrientation = pdVertical;
    for (int32_t x = 1; x < FWidth; ++x)
        if (getInt(x, 0) != first) {
            FOrientation = pdHorizontal;
            break;
        }

    // The map's key order is not relied on, hence the minimum. With brightnesses 50 and 200, 50
    // becomes 0 and 200 becomes 255; if the first cell was 200, the inversion below then swaps
    // them.
    const std::vector<int32_t> keys = values.Keys();
    const int32_t smaller = std::min(keys[0], keys[1]);
    for (size_t i = 0; i < FMatrixInt.size(); ++i)
        storeCell(int64_t(i), FMatrixInt[i] == smaller ? 0 : 255);
    // A fixed pattern starts "off" at its first cell.
    if (FMatrixInt[0] == 255)
        invert();
}

void THalftonePattern::invert()
{
    for (size_t i = 0; i < FMatrixInt.size(); ++i)
        storeCell(int64_t(i), 255 - FMatrixInt[i]);
}

std::unique_ptr<TFrame> THalftonePattern::getAsImage() const
{
    auto frame = std::make_unique<TFrame>();
    TByteArray8 identity;
    for (size_t i = 0; i < 256; ++i)
        identity[i] = static_cast<uint8_t>(i);
    // Index and grey value coincide, so cell values can be written as pixels unchanged.
    frame->setGrayPalette(&identity);
    if (!frame->resize(FWidth, FHeight))
        return frame;
    for (int32_t y = 0; y < FHeight; ++y)
        for (int32_t x = 0; x < FWidth; ++x)
            frame->setPixel(x, y, static_cast<uint8_t>(getInt(x, y)));
    return frame;
}

// For a fixed pattern both branches give the extent along which it changes, whatever direction is
// asked for: an 8 x 2 horizontal pattern answers 8 either way. The argument matters only without
// an orientation, where pdHorizontal gives the height and the others the width.
int32_t THalftonePattern::getDirectionSize(TPatternOrientation direction) const
{
    if (direction == pdHorizontal)
        return FOrientation == pdHorizontal ? FWidth : FHeight;
    return FOrientation == pdVertical ? FHeight : FWidth;
}

// ---------------------------------------------------------------------------------------------
// TManagedHalftonePattern

TManagedHalftonePattern::TManagedHalftonePattern() : FPattern(std::make_unique<THalftonePattern>())
{
    resetScales();
}

TManagedHalftonePattern::~TManagedHalftonePattern() = default;

void TManagedHalftonePattern::assign(const TManagedHalftonePattern *other)
{
    if (other == nullptr || other == this)
        return;
    FTitle = other->FTitle;
    FFileName = other->FFileName;
    levels = other->levels;
    FPattern->assign(*other->FPattern);
    // Copying the flag along with the cells means a copy of a pattern not yet loaded reads the
    // file itself on first use.
    FPatternLoaded = other->FPatternLoaded;
}

void TManagedHalftonePattern::resetScales()
{
    // Gives 16, 48, 80 and so on up to 240, the middles of eight equal bands of 0..255.
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = 32 * int32_t(i) + 16;
}

QString TManagedHalftonePattern::getScales() const
{
    QStringList parts;
    for (int32_t level : levels)
        parts.append(QString::number(level));
    return parts.join(QLatin1Char(','));
}

void TManagedHalftonePattern::setScales(const QString &valueString)
{
    const QStringList parts = splitToStringList(valueString, QLatin1Char(','));
    // "10,abc,300" sets the first three levels to 10, 0 and 32 and leaves the other five. Parts
    // beyond the eighth are ignored.
    for (qsizetype i = 0; i < parts.size() && i < qsizetype(levels.size()); ++i) {
        bool ok = false;
        int32_t value = parts[i].toInt(&ok, 10);
        if (!ok)
            value = 0;
        if (value < 0 || value > 255)
            value = 32;
        levels[static_cast<size_t>(i)] = value;
    }
}

THalftonePattern *TManagedHalftonePattern::pattern()
{
    // Without a file name the matrix is returned as it stands. A new file name does not cause
    // another read by itself once the flag is set; setPatternLoaded(false) does.
    if (!FFileName.isEmpty() && !FPatternLoaded)
        loadPattern();
    return FPattern.get();
}

void TManagedHalftonePattern::loadPattern()
{
    bool loaded = false;
    FLoadError.clear();
    // With no loader registered the pattern ends up empty and the error text stays empty too.
    IImageFileLoader *loader = imageFileLoader();
    if (loader != nullptr) {
        try {
            int32_t width = 0;
            int32_t height = 0;
            // The header's size is checked before anything is allocated, and the pattern is only
            // sized (by apply) once the pixels were read.
            FLoadError = loader->readImageInfo(FFileName, width, height);
            if (FLoadError.isEmpty() && (width < 1 || height < 1 || width > maxPatternFileSize ||
                                         height > maxPatternFileSize))
                FLoadError = getTextValueWithArgs(
                    QStringLiteral("STRING_CONST.halftone.error.patternTooLarge"),
                    {QString::number(width), QString::number(height), QString::number(maxPatternFileSize)});
            // The picture and the pattern's cells, a byte a pixel each.
            const int64_t available = getAvailableMemory();
            // An available amount of 0 or less skips this test. The 64-bit product is needed
            // because 2 * 32768 * 32768 is 2147483648, one more than a 32-bit int holds.
            if (FLoadError.isEmpty() && available > 0 && 2 * int64_t(width) * height > available)
                FLoadError = getTextValue(QStringLiteral("STRING_CONST.000D"));
            if (FLoadError.isEmpty()) {
                // Frees the previous cells before the picture takes its memory.
                FPattern->clear();
                TFrame workFrame;
                // The loader expects a frame already sized to the header's width and height.
                if (!workFrame.resize(width, height))
                    FLoadError = getTextValue(QStringLiteral("STRING_CONST.000D"));
                else
                    FLoadError = loader->loadImage(FFileName, workFrame, nullptr);
                if (FLoadError.isEmpty()) {
                    loaded = FPattern->apply(workFrame);
                    if (!loaded)
                        FLoadError = getTextValue(QStringLiteral("STRING_CONST.000D"));
                }
            }
        } catch (const std::exception &) {
            // A file that cannot be read leaves the pattern empty, like any other failure.
            loaded = false;
        }
    }
    if (!loaded)
        FPattern->clear();
    // Set after failures as well, which is what prevents a retry on every access.
    FPatternLoaded = true;
}

// The fill settings hold a pattern; the members that need the pattern class live here.
TShapeFillModeSettings::TShapeFillModeSettings() : halftonePattern(std::make_unique<TManagedHalftonePattern>()) {}

TShapeFillModeSettings::~TShapeFillModeSettings() = default;

THalftonePattern *TShapeFillModeSettings::getActiveHalftonePattern() const
{
    // Asking for the active pattern can trigger the file read, although this method is const.
    return useHalftonePattern ? halftonePattern->pattern() : nullptr;
}
