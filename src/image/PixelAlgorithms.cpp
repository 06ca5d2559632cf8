#include "image/PixelAlgorithms.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/BooleanMap.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/FrameUtils.h"

namespace {

// A maximal sequence of set bytes in a line, both ends inclusive; (-1, -1) when absent.
struct TRun {
    int32_t start = -1;
    int32_t end = -1;
    bool present() const { return start >= 0; }
};

// The run of line containing pos (line[pos] set).
TRun runAround(const uint8_t *line, int32_t length, int32_t pos)
{
    TRun run{pos, pos};
    while (run.start > 0 && line[run.start - 1])
        --run.start;
    while (run.end + 1 < length && line[run.end + 1])
        ++run.end;
    return run;
}

// The first run of line with a pixel at or after pos.
TRun firstRunFrom(const uint8_t *line, int32_t length, int32_t pos)
{
    if (line[pos])
        return runAround(line, length, pos);
    const void *hit = std::memchr(line + pos, 1, size_t(length - pos));
    if (!hit)
        return {};
    return runAround(line, length, int32_t(static_cast<const uint8_t *>(hit) - line));
}

// The last run of line with a pixel at or before pos.
TRun lastRunUpTo(const uint8_t *line, int32_t length, int32_t pos)
{
    for (int32_t x = pos; x >= 0; --x)
        if (line[x])
            return runAround(line, length, x);
    return {};
}

// How far the neighbour line reaches beyond an end of the current run without the current line:
// from `from` leftwards (step -1) or rightwards (step +1) while the neighbour is set and the
// current line is not (the current line may be set at `from`). The extent spans from the walk's
// start to the farthest position reached.
TRun walkExtent(const uint8_t *neighbour, const uint8_t *current, int32_t length, int32_t from, int32_t step,
                bool acceptSingle)
{
    if (!neighbour[from])
        return {};
    int32_t reach = from;
    for (int32_t x = from + step; x >= 0 && x < length && neighbour[x] && !current[x]; x += step)
        reach = x;
    if (reach == from && !acceptSingle)
        return {};
    return step < 0 ? TRun{reach, from} : TRun{from, reach};
}

TRun mirrored(TRun run, int32_t length)
{
    if (!run.present())
        return run;
    return TRun{length - 1 - run.end, length - 1 - run.start};
}

uint8_t roundedByte(double value)
{
    // Halves go to the even neighbour (the default rounding mode).
    const long rounded = std::lrint(value);
    return static_cast<uint8_t>(std::clamp<long>(rounded, 0, 255));
}

// One line of pixels: a row buffer, or a column read in place in its frame.
struct TPixelLine {
    uint8_t *data = nullptr;
    ptrdiff_t stride = 1;
    uint8_t &operator[](int32_t i) const { return data[ptrdiff_t(i) * stride]; }
};

// Byte k of entry b is bit 7 - k of b: eight map pixels unpacked at once.
constexpr std::array<uint64_t, 256> makeUnpackTable()
{
    std::array<uint64_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k)
            if (b & (0x80 >> k))
                table[size_t(b)] |= uint64_t(1) << (8 * k);
    return table;
}
constexpr std::array<uint64_t, 256> unpackTable = makeUnpackTable();

// The map's rows are whole bytes, pixel x of a row being bit 7 - (x mod 8) of byte x div 8.
int64_t mapRowBytes(const TBooleanMap &map)
{
    return (int64_t(map.width()) + 7) / 8;
}

// count pixels of map row y from column x (x >= 0) as 0/1 bytes; pixels outside the map read as 0.
void unpackRow(const TBooleanMap &map, int32_t x, int32_t y, int32_t count, uint8_t *out)
{
    std::memset(out, 0, size_t(count));
    const uint8_t *bits = map.memory().Address();
    if (!bits || y < 0 || y >= map.height() || x < 0)
        return;
    const int32_t available = std::min(count, map.width() - x);
    const uint8_t *row = bits + int64_t(y) * mapRowBytes(map);
    int32_t i = 0;
    while (i < available) {
        const int32_t position = x + i;
        const uint8_t b = row[position >> 3];
        const int32_t bitInByte = position & 7;
        const int32_t n = std::min(8 - bitInByte, available - i);
        if (b == 0 && bitInByte == 0 && available - i >= 64) {
            // Unpainted stretches are common: skip eight empty bytes at once.
            uint64_t word;
            std::memcpy(&word, row + (position >> 3), 8);
            if (word == 0) {
                i += 64;
                continue;
            }
        }
        if (b != 0) {
            if (n == 8) {
                std::memcpy(out + i, &unpackTable[b], 8);
            } else {
                for (int32_t k = 0; k < n; ++k)
                    out[i + k] = (b >> (7 - bitInByte - k)) & 1;
            }
        }
        i += n;
    }
}

// The blending of one pass (rows or columns), one line at a time. The pixel lines of the current
// line are fetched only when a blend touches it: rows are copied into buffers and written back,
// columns are worked in place.
class TStepSmoother {
public:
    // colorTable: the colour frame's palette, shared by both passes so that its nearest-colour
    // answers are reused.
    TStepSmoother(TFrame &colorFrame, TFrame *alphaFrame, const TFrame &backupColorFrame,
                  const TFrame *backupAlphaFrame, TColorTable &colorTable, int32_t lineLength, bool columnPass)
        : FColorFrame(colorFrame), FAlphaFrame(alphaFrame), FBackupColorFrame(backupColorFrame),
          FBackupAlphaFrame(backupAlphaFrame), FColorTable(colorTable), FLength(lineLength), FColumnPass(columnPass)
    {
        if (!FColumnPass) {
            FColorRow.assign(size_t(lineLength), 0);
            FBackupColorRow.assign(size_t(lineLength), 0);
            if (FAlphaFrame) {
                FAlphaRow.assign(size_t(lineLength), 0);
                FBackupAlphaRow.assign(size_t(lineLength), 0);
            }
        }
        if (FAlphaFrame)
            for (int32_t i = 0; i < 256; ++i) {
                FAlphaGray[size_t(i)] = FAlphaFrame->getRgbTableEntry(i).red;
                FBackupAlphaGray[size_t(i)] = FBackupAlphaFrame->getRgbTableEntry(i).red;
            }
        FColorPalette = FColorFrame.getRgbTablePtr();
        FBackupPalette = FBackupColorFrame.getRgbTablePtr();
    }

    // Smooths the line at frame row or column `position` (from lineStart on) whose map line is C,
    // with its neighbours P and N (0/1 bytes). The row pass writes back only where writeMask (may
    // be null) is set.
    void process(const uint8_t *P, const uint8_t *C, const uint8_t *N, int32_t position, int32_t lineStart,
                 const TBooleanMap *writeMask)
    {
        FPosition = position;
        FLineStart = lineStart;
        FLoaded = false;
        FChanged = false;
        stepLine(P, C, N);
        if (FChanged && !FColumnPass)
            writeBack(writeMask);
    }

private:
    void stepLine(const uint8_t *P, const uint8_t *C, const uint8_t *N)
    {
        const int32_t L = FLength;
        int32_t x = 0;
        while (x < L) {
            const void *hit = std::memchr(C + x, 1, size_t(L - x));
            if (!hit)
                break;
            TRun run{int32_t(static_cast<const uint8_t *>(hit) - C), 0};
            run.end = run.start;
            while (run.end + 1 < L && C[run.end + 1])
                ++run.end;
            x = run.end + 1;

            // Left end of the run.
            TRun above = walkExtent(P, C, L, run.start, -1, false);
            TRun below = walkExtent(N, C, L, run.start, -1, false);
            if (run.start >= 1) {
                if (!above.present())
                    above = walkExtent(P, C, L, run.start - 1, -1, true);
                if (!below.present())
                    below = walkExtent(N, C, L, run.start - 1, -1, true);
            }
            if (above.present() != below.present()) {
                const TRun extent = above.present() ? above : below;
                const uint8_t *other = above.present() ? N : P;
                blend(extent, run, firstRunFrom(other, L, run.start));
            }

            // Right end: the mirror image.
            above = walkExtent(P, C, L, run.end, +1, false);
            below = walkExtent(N, C, L, run.end, +1, false);
            if (run.end + 1 < L) {
                if (!above.present())
                    above = walkExtent(P, C, L, run.end + 1, +1, true);
                if (!below.present())
                    below = walkExtent(N, C, L, run.end + 1, +1, true);
            }
            if (above.present() != below.present()) {
                const TRun extent = above.present() ? above : below;
                const uint8_t *other = above.present() ? N : P;
                blend(extent, run, lastRunUpTo(other, L, run.end));
            }
        }
    }

    void blend(TRun E, TRun R, TRun T)
    {
        const int32_t L = FLength;
        const bool isMirrored = R.start < E.start || (R.start == E.start && R.end < E.end);
        const TRun originalRun = R;
        if (isMirrored) {
            E = mirrored(E, L);
            R = mirrored(R, L);
            T = mirrored(T, L);
        }
        const int32_t e = E.start;
        const int32_t r = R.start;
        const int32_t rEnd = R.end;
        if (T.present() && r == T.start && r - e >= 2)
            return;

        int32_t s0;
        int32_t s1;
        if (r - e == 1) {
            s0 = e - 1;
            s1 = r;
        } else {
            s0 = (e + r) / 2;
            if (r - e < 3)
                --s0;
            if (rEnd - r == 1 && r - e == 2)
                --s0;
            s1 = std::min((r + rEnd) / 2, 2 * r - s0 - 1);
        }
        if (!T.present()) {
            s1 = std::min((r + rEnd) / 2, 2 * r - e);
        } else if (rEnd - T.start > 1) {
            s1 = std::min(2 * r - e + 1, T.start - 1);
            if (s1 < r)
                s1 = r;
        }
        // Columns get only the longer ramps: short ones there would blur the rows' work.
        if (FColumnPass && !(s1 - s0 > 2))
            return;
        if (isMirrored) {
            const int32_t mirroredS0 = s0;
            s0 = L - 1 - s1;
            s1 = L - 1 - mirroredS0;
        }
        const int32_t first = std::max(s0 + 1, 0);
        const int32_t last = std::min(s1 - 1, L - 1);
        if (first > last)
            return;
        loadLines();
        const double span = double(s1 - s0);
        const double w0 = isMirrored ? 1.0 : 0.0;
        const double w1 = isMirrored ? 0.0 : 1.0;
        // The painted colour outside the run is the run's own end pixel; walking away from that
        // end reads it before the ramp overwrites it.
        if (isMirrored) {
            for (int32_t x = last; x >= first; --x)
                blendPixel(x, std::min(x, originalRun.end), (x - s0) / span, w0, w1);
        } else {
            for (int32_t x = first; x <= last; ++x)
                blendPixel(x, std::max(x, originalRun.start), (x - s0) / span, w0, w1);
        }
        FChanged = true;
    }

    void blendPixel(int32_t x, int32_t paintedX, double f, double w0, double w1)
    {
        f = (1.0 - f) * w0 + f * w1;
        const TRGBTableEntry &old = (*FBackupPalette)[FBackupColorLine[x]];
        const TRGBTableEntry &painted = (*FColorPalette)[FColorLine[paintedX]];
        const uint8_t red = roundedByte((1.0 - f) * old.red + f * painted.red);
        const uint8_t green = roundedByte((1.0 - f) * old.green + f * painted.green);
        const uint8_t blue = roundedByte((1.0 - f) * old.blue + f * painted.blue);
        FColorLine[x] = FColorTable.getNearestColor(red, green, blue, -1);
        if (FAlphaFrame) {
            const double oldAlpha = FBackupAlphaGray[FBackupAlphaLine[x]];
            const double paintedAlpha = FAlphaGray[FAlphaLine[paintedX]];
            FAlphaLine[x] = roundedByte((1.0 - f) * oldAlpha + f * paintedAlpha);
        }
    }

    TPixelLine lineOf(const TFrame &frame, std::vector<uint8_t> &rowBuffer) const
    {
        if (FColumnPass) {
            uint8_t *start = frame.Picture.Address() + int64_t(FLineStart) * frame.width() + FPosition;
            return TPixelLine{start, ptrdiff_t(frame.width())};
        }
        frame.getPixels(FLineStart, FPosition, rowBuffer.data(), FLength);
        return TPixelLine{rowBuffer.data(), 1};
    }

    void loadLines()
    {
        if (FLoaded)
            return;
        FColorLine = lineOf(FColorFrame, FColorRow);
        FBackupColorLine = lineOf(FBackupColorFrame, FBackupColorRow);
        if (FAlphaFrame) {
            FAlphaLine = lineOf(*FAlphaFrame, FAlphaRow);
            FBackupAlphaLine = lineOf(*FBackupAlphaFrame, FBackupAlphaRow);
        }
        FLoaded = true;
    }

    void writeBack(const TBooleanMap *writeMask)
    {
        const uint8_t *maskBytes = nullptr;
        if (writeMask) {
            FMaskRow.resize(size_t(FLength));
            unpackRow(*writeMask, FLineStart, FPosition, FLength, FMaskRow.data());
            maskBytes = FMaskRow.data();
        }
        FColorFrame.setPixels(FLineStart, FPosition, FColorRow.data(), FLength, maskBytes);
        if (FAlphaFrame)
            FAlphaFrame->setPixels(FLineStart, FPosition, FAlphaRow.data(), FLength, maskBytes);
    }

    TFrame &FColorFrame;
    TFrame *FAlphaFrame;
    const TFrame &FBackupColorFrame;
    const TFrame *FBackupAlphaFrame;
    TColorTable &FColorTable;
    const int32_t FLength;
    const bool FColumnPass;
    const TRGBTable8 *FColorPalette = nullptr;
    const TRGBTable8 *FBackupPalette = nullptr;
    std::array<uint8_t, 256> FAlphaGray{};
    std::array<uint8_t, 256> FBackupAlphaGray{};

    std::vector<uint8_t> FColorRow;
    std::vector<uint8_t> FBackupColorRow;
    std::vector<uint8_t> FAlphaRow;
    std::vector<uint8_t> FBackupAlphaRow;
    std::vector<uint8_t> FMaskRow;
    TPixelLine FColorLine;
    TPixelLine FBackupColorLine;
    TPixelLine FAlphaLine;
    TPixelLine FBackupAlphaLine;
    int32_t FPosition = 0;
    int32_t FLineStart = 0;
    bool FLoaded = false;
    bool FChanged = false;
};

// The row pass: rows y = top + i for i = 0 .. height, each smoothed once the row below it is
// known; the line before the first row is empty.
void smoothRows(TStepSmoother &smoother, const TBooleanMap &modificationMap, const TBooleanMap *mask,
                const TRectangle &area, int32_t frameHeight)
{
    const size_t size = size_t(area.width);
    std::array<std::vector<uint8_t>, 3> lines;
    for (auto &line : lines)
        line.assign(size, 0);
    std::vector<uint8_t> maskLine(size, 0);
    int32_t current = 0;
    for (int32_t i = 0; i <= area.height; ++i) {
        const int32_t y = area.top + i;
        uint8_t *next = lines[size_t((current + 1) % 3)].data();
        std::memset(next, 0, size);
        if (y < modificationMap.height() && y < frameHeight) {
            unpackRow(modificationMap, area.left, y, area.width, next);
            if (mask) {
                unpackRow(*mask, area.left, y, area.width, maskLine.data());
                for (size_t k = 0; k < size; ++k)
                    next[k] &= maskLine[k];
            }
        }
        if (i >= 1)
            smoother.process(lines[size_t((current + 2) % 3)].data(), lines[size_t(current)].data(), next, y - 1,
                             area.left, mask);
        current = (current + 1) % 3;
    }
}

// The column pass: columns x = left + i for i = 0 .. width; the line before the first column is
// empty. The map's columns are unpacked a band at a time, reading its rows in order, with one
// column of overlap on each side for the neighbours.
void smoothColumns(TStepSmoother &smoother, const TBooleanMap &modificationMap, const TRectangle &area,
                   int32_t frameWidth)
{
    constexpr int32_t bandWidth = 64;
    const int32_t H = area.height;
    const size_t stride = size_t(H);
    std::vector<uint8_t> band(stride * (bandWidth + 2));
    const uint8_t *bits = modificationMap.memory().Address();
    const int64_t rowBytes = mapRowBytes(modificationMap);
    // The columns that exist as lines (up to the one after the area), within the map and frame.
    const int32_t lastColumn =
        std::min({area.width, modificationMap.width() - 1 - area.left, frameWidth - 1 - area.left});
    const int32_t lastRow = std::min(H, modificationMap.height() - area.top) - 1;
    for (int32_t c0 = 0; c0 < area.width; c0 += bandWidth) {
        std::fill(band.begin(), band.end(), uint8_t(0));
        // Band slot k holds column c0 - 1 + k.
        const int32_t from = std::max(c0 - 1, 0);
        const int32_t to = std::min(c0 + bandWidth, lastColumn);
        if (bits && from <= to) {
            const int32_t xFrom = area.left + from;
            const int32_t xTo = area.left + to;
            for (int32_t r = 0; r <= lastRow; ++r) {
                const uint8_t *row = bits + int64_t(area.top + r) * rowBytes;
                for (int32_t byteIndex = xFrom >> 3; byteIndex <= (xTo >> 3); ++byteIndex) {
                    if (byteIndex + 8 <= (xTo >> 3)) {
                        // Unpainted stretches: eight empty bytes skipped at once.
                        uint64_t word;
                        std::memcpy(&word, row + byteIndex, 8);
                        if (word == 0) {
                            byteIndex += 7;
                            continue;
                        }
                    }
                    uint32_t b = row[byteIndex];
                    while (b != 0) {
                        const int32_t bit = std::countl_zero(b) - 24;
                        b &= ~(0x80u >> bit);
                        const int32_t x = byteIndex * 8 + bit;
                        if (x < xFrom || x > xTo)
                            continue;
                        band[size_t(x - area.left - (c0 - 1)) * stride + size_t(r)] = 1;
                    }
                }
            }
        }
        for (int32_t j = 0; j < bandWidth && c0 + j < area.width; ++j) {
            const uint8_t *P = band.data() + size_t(j) * stride;
            const uint8_t *C = P + stride;
            const uint8_t *N = C + stride;
            if (std::memchr(C, 1, stride))
                smoother.process(P, C, N, area.left + c0 + j, area.top, nullptr);
        }
    }
}

} // namespace

void antiAliasModifiedArea(TFrame &colorFrame, TFrame *alphaFrame, const TFrame &backupColorFrame,
                           const TFrame *backupAlphaFrame, TBooleanMap &modificationMap, const TBooleanMap *mask,
                           TRectangle area)
{
    // The alpha planes take part only as a pair.
    if (!alphaFrame || !backupAlphaFrame) {
        alphaFrame = nullptr;
        backupAlphaFrame = nullptr;
    }
    // Every line is read from all frames at the same position: frames of other sizes than the
    // colour frame would be read past their ends.
    area.clip(colorFrame.getRectangle());
    area.clip(backupColorFrame.getRectangle());
    if (alphaFrame) {
        area.clip(alphaFrame->getRectangle());
        area.clip(backupAlphaFrame->getRectangle());
    }
    if (area.isEmpty())
        return;

    // Only frames that hold their pixels can be worked on.
    if (!colorFrame.Picture.Address() || !backupColorFrame.Picture.Address() ||
        (alphaFrame && (!alphaFrame->Picture.Address() || !backupAlphaFrame->Picture.Address())))
        return;
    TColorTable colorTable;
    colorTable.setPalette(colorFrame.getRgbTablePtr());
    {
        TStepSmoother smoother(colorFrame, alphaFrame, backupColorFrame, backupAlphaFrame, colorTable, area.width,
                               false);
        smoothRows(smoother, modificationMap, mask, area, colorFrame.height());
    }
    // The selection is not consulted in the column pass.
    {
        TStepSmoother smoother(colorFrame, alphaFrame, backupColorFrame, backupAlphaFrame, colorTable, area.height,
                               true);
        smoothColumns(smoother, modificationMap, area, colorFrame.width());
    }

    TFrameUtils::recordDifferences(colorFrame, backupColorFrame, modificationMap, area);
    if (alphaFrame)
        TFrameUtils::recordDifferences(*alphaFrame, *backupAlphaFrame, modificationMap, area);
}

TRectangle fillMapFromScanlineAreas(const TRectangle &area, const TScanlineAreaArray &scanlineAreas, TBooleanMap &map,
                                    const TBooleanMap *mask)
{
    TRectangle result = area;
    result.clip(map.getSize());
    if (result.isEmpty())
        return result;
    const int32_t rowsCutAtTop = result.top - area.top;
    std::vector<uint8_t> span;
    std::vector<uint8_t> maskBytes;
    for (int32_t k = 0; k < result.height; ++k) {
        const int64_t element = int64_t(k) + rowsCutAtTop;
        if (element >= int64_t(scanlineAreas.size()))
            break;
        const TScanlineArea &scanline = scanlineAreas[size_t(element)];
        const int32_t row = result.top + k;
        int64_t x = int64_t(scanline.offset) + area.left;
        int64_t n = scanline.width;
        if (x < 0) {
            n += x;
            x = 0;
        }
        n = std::min<int64_t>(n, int64_t(map.width()) - x);
        if (n <= 0)
            continue;
        span.assign(size_t(n), 1);
        if (mask) {
            maskBytes.assign(size_t(n), 0);
            mask->getAsBytes(int32_t(x), row, int32_t(n), maskBytes.data());
            for (size_t i = 0; i < span.size(); ++i)
                span[i] = maskBytes[i] != 0;
        }
        map.setAsBytes(int32_t(x), row, int32_t(n), span.data());
    }
    return result;
}
