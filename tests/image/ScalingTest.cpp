/*
 * Checks image enlargement, canvas resizing and resampling against results small enough to work
 * out by hand. The helpers build frames from literal rows or from a computed pattern, the scaling
 * call under test writes into a separately prepared destination, and the pixels are read back as
 * rows or one at a time. Tables of cases drive one shared test body where only the data differs,
 * while tests with their own setup stand alone. Many destinations are first filled with 99, a
 * value the expected output avoids, so that pixels the scaler did not write can be told apart.
 * Palettes are recognised by a marker in their red channel.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/Scaling.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

namespace {

using Rows = std::vector<std::vector<int>>;

// The first row fixes the width, so rows must not be empty and its rows must be equally long;
// values are cut to 8 bits. The function returns void because ASSERT_TRUE needs that, and a failed
// resize leaves only this helper, not the calling test.
void setRows(TFrame &frame, const Rows &rows)
{
    ASSERT_TRUE(frame.resize(int32_t(rows[0].size()), int32_t(rows.size())));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            frame.setPixel(int32_t(x), int32_t(y), uint8_t(rows[y][x]));
}

// The result takes its dimensions from the frame, so comparing it with literal rows checks width
// and height as well as pixels. Pixels are widened to int, which makes a failed comparison print
// numbers instead of characters.
Rows rowsOf(const TFrame &frame)
{
    Rows rows(size_t(frame.height()), std::vector<int>(size_t(frame.width())));
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            rows[size_t(y)][size_t(x)] = frame.getPixel(x, y);
    return rows;
}

// Entry i is the grey of brightness i, so under this palette a pixel's index can be read directly
// as its brightness.
TRGBTable8 grayTable()
{
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return table;
}

// The marker sits in the red field of all 256 entries, so a single entry is enough to tell which
// table a frame carries. The other two fields run in opposite directions with i, which keeps the
// entries distinct from one another.
TRGBTable8 markedTable(uint8_t marker)
{
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{marker, uint8_t(i), uint8_t(255 - i), 0};
    return table;
}

// Planes whose colour frame f holds the index (x + 10 * y + f) mod 256 and, with alpha, whose
// alpha frame holds 200 everywhere.
std::unique_ptr<TFramePlanes> patternPlanes(int32_t width, int32_t height, int32_t frames, bool alpha)
{
    auto planes = std::make_unique<TFramePlanes>(false);
    TPlaneTypeSet set{fctIndexedColor};
    if (alpha)
        set.include(fctAlpha);
    // EXPECT_TRUE is used since the ASSERT macros cannot stand in a function that returns a value.
    // After a failure the code below still runs.
    EXPECT_TRUE(planes->setDimensions(set, width, height, frames));
    // Frames are numbered from 1. Adding f makes the frames differ: pixel (1, 1) is 1 + 10 + 1 =
    // 12 in frame 1 and 13 in frame 2, so a scaler that reads the wrong frame gives a visibly
    // wrong result.
    for (int32_t f = 1; f <= frames; ++f) {
        TFrame *color = planes->getFrame(fctIndexedColor, f);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                color->setPixel(x, y, uint8_t(x + 10 * y + f));
        if (alpha)
            planes->getFrame(fctAlpha, f)->fill(200);
    }
    return planes;
}

// Same layout as patternPlanes, but no pixel is written. Tests that need to know whether a call
// touched the destination fill it themselves first.
std::unique_ptr<TFramePlanes> emptyPlanes(int32_t width, int32_t height, int32_t frames, bool alpha)
{
    auto planes = std::make_unique<TFramePlanes>(false);
    TPlaneTypeSet set{fctIndexedColor};
    if (alpha)
        set.include(fctAlpha);
    EXPECT_TRUE(planes->setDimensions(set, width, height, frames));
    return planes;
}

} // namespace

// --- Scale2x --------------------------------------------------------------------------------------

struct Scale2xCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters, digits and underscores only, as GoogleTest demands.
    const char *name;
    Rows source;
    Rows expected;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const Scale2xCase &c, std::ostream *out)
{
    *out << c.name;
}

class Scale2xTest : public ::testing::TestWithParam<Scale2xCase> {};

TEST_P(Scale2xTest, EnlargesAsTheRuleSays)
{
    const Scale2xCase &c = GetParam();
    TFrame source;
    setRows(source, c.source);
    TFrame dest;
    ASSERT_TRUE(dest.resize(source.width() * 2, source.height() * 2));
    // 99 appears in none of the expected results, so a destination pixel that scale2x skips makes
    // the comparison fail.
    dest.fill(99);
    TScaling::scale2x(source, dest);
    EXPECT_EQ(rowsOf(dest), c.expected);
}

// Tracing the middle pixel of Diagonal: it is 0, with 1 above and to the right and 0 to the left
// and below. The two equal neighbours at the upper right turn that corner of its block to 1, which
// is column 3 of output row 2; the other three corners stay 0. OneRow and OnePixel cover pixels
// whose neighbours fall outside the frame, where plain doubling is expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, Scale2xTest,
    ::testing::Values(
        Scale2xCase{"OneColour", {{7, 7}, {7, 7}}, {{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}}},
        Scale2xCase{"LoneCentre",
                    {{3, 3, 3}, {3, 9, 3}, {3, 3, 3}},
                    {{3, 3, 3, 3, 3, 3},
                     {3, 3, 3, 3, 3, 3},
                     {3, 3, 9, 9, 3, 3},
                     {3, 3, 9, 9, 3, 3},
                     {3, 3, 3, 3, 3, 3},
                     {3, 3, 3, 3, 3, 3}}},
        // The classic stair: corners of the block take the matching neighbours.
        Scale2xCase{"Diagonal",
                    {{0, 1, 1}, {0, 0, 1}, {0, 0, 0}},
                    {{0, 0, 1, 1, 1, 1},
                     {0, 0, 0, 1, 1, 1},
                     {0, 0, 0, 1, 1, 1},
                     {0, 0, 0, 0, 0, 1},
                     {0, 0, 0, 0, 0, 0},
                     {0, 0, 0, 0, 0, 0}}},
        Scale2xCase{"OnePixel", {{42}}, {{42, 42}, {42, 42}}},
        Scale2xCase{"OneRow", {{1, 2, 3}}, {{1, 1, 2, 2, 3, 3}, {1, 1, 2, 2, 3, 3}}},
        // A one-pixel-wide column: the missing left neighbour stands in as 252, which here
        // equals the pixel below, so the lower left corner takes it.
        Scale2xCase{"OneColumnWithStandIn", {{5}, {252}}, {{5, 5}, {252, 5}, {252, 252}, {252, 252}}},
        Scale2xCase{"OddSize", {{1, 2, 2}, {1, 1, 2}}, {{1, 1, 2, 2, 2, 2},
                                                       {1, 1, 1, 2, 2, 2},
                                                       {1, 1, 1, 2, 2, 2},
                                                       {1, 1, 1, 1, 2, 2}}}),
    [](const ::testing::TestParamInfo<Scale2xCase> &info) { return std::string(info.param.name); });

TEST(Scale2x, LeavesTheDestinationPaletteAndCutsWritesToASmallDestination)
{
    TFrame source;
    setRows(source, {{1, 2}, {3, 4}});
    TFrame dest;
    // Doubling 2 x 2 needs 4 x 4, so the last column and the last row have no room. The expected
    // rows are the full result with both dropped, not a rescaling to fit 3 x 3.
    ASSERT_TRUE(dest.resize(3, 3));
    const TRGBTable8 table = markedTable(77);
    dest.setPalette(&table, fpsOverrideBackup);
    TScaling::scale2x(source, dest);
    EXPECT_EQ(rowsOf(dest), (Rows{{1, 1, 2}, {1, 1, 2}, {3, 3, 4}}));
    // scale2x moves pixels only: the destination still has its own marked palette. The Scale3x
    // processor differs here and passes on the source's palette.
    EXPECT_EQ(dest.getRgbTableEntry(5).red, 77);
}

TEST(Scale2x, PlanesNeedMatchingAlphaPlanes)
{
    auto source = patternPlanes(2, 2, 2, true);
    auto withoutAlpha = emptyPlanes(4, 4, 2, false);
    // The source has alpha and this destination has none, so the call must do nothing at all, not
    // even scale the colour plane. A scaled pixel (0, 0) would hold 1 instead of 99.
    withoutAlpha->getFrame(fctIndexedColor, 1)->fill(99);
    TScaling::scale2x(*source, *withoutAlpha);
    EXPECT_EQ(withoutAlpha->getFrame(fctIndexedColor, 1)->getPixel(0, 0), 99);

    auto dest = emptyPlanes(4, 4, 2, true);
    TScaling::scale2x(*source, *dest);
    // Frame 2 of the pattern: row 0 is 2, 3 and row 1 is 12, 13; the alpha plane is uniform.
    EXPECT_EQ(rowsOf(*dest->getFrame(fctIndexedColor, 2)),
              (Rows{{2, 2, 3, 3}, {2, 2, 3, 3}, {12, 12, 13, 13}, {12, 12, 13, 13}}));
    EXPECT_EQ(dest->getFrame(fctAlpha, 2)->getPixel(3, 3), 200);
}

// --- Scale3x --------------------------------------------------------------------------------------

TEST(Scale3x, DiagonalTakesTheCornersAndTheSourcePalette)
{
    TFrame sourceColor;
    setRows(sourceColor, {{0, 1, 1}, {0, 0, 1}, {0, 0, 0}});
    const TRGBTable8 table = markedTable(33);
    sourceColor.setPalette(&table, fpsOverrideBackup);
    TFrame destColor;
    ASSERT_TRUE(destColor.resize(9, 9));
    // The planes wrap frames that live on the stack. The frames are declared first and so outlive
    // the wrappers, and the result can be read from destColor directly.
    TFramePlanes source(&sourceColor, nullptr);
    TFramePlanes dest(&destColor, nullptr);

    TScale3xFrameProcessor processor;
    EXPECT_EQ(processor.getOutWidth(3), 9);
    EXPECT_EQ(processor.getOutHeight(5), 15);
    processor.process(source, 1, dest, 1);

    // The middle source pixel fills rows 3 to 5 and columns 3 to 5. It is 0 with 1 above and to
    // the right, so only its upper right corner, row 3 column 5, becomes 1. The source pixel above
    // it is 1 with 0 to the left and below; its block loses the lower left corner and the middle
    // of its left edge to 0, seen at column 3 of rows 1 and 2.
    const Rows expected{{0, 0, 0, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1, 1},
                        {0, 0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1},
                        {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(rowsOf(destColor), expected);
    // Both the current palette and its backup must come from the source, so the two are checked
    // separately.
    EXPECT_EQ(destColor.getRgbTableEntry(200).red, 33);
    EXPECT_EQ(destColor.getBackupRgbTablePtr()->at(200).red, 33);
}

// In frames one pixel wide or high, some or all neighbours are missing. The expected result is
// plain tripling, with no value from outside the frame showing up in the output.
TEST(Scale3x, TinyFramesStayInside)
{
    struct Case {
        Rows source;
        Rows expected;
    };
    const Case cases[] = {
        {{{6}}, {{6, 6, 6}, {6, 6, 6}, {6, 6, 6}}},
        {{{1, 2}}, {{1, 1, 1, 2, 2, 2}, {1, 1, 1, 2, 2, 2}, {1, 1, 1, 2, 2, 2}}},
        {{{1}, {2}}, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}}},
    };
    for (const Case &c : cases) {
        TFrame sourceColor;
        setRows(sourceColor, c.source);
        TFrame destColor;
        ASSERT_TRUE(destColor.resize(sourceColor.width() * 3, sourceColor.height() * 3));
        TFramePlanes source(&sourceColor, nullptr);
        TFramePlanes dest(&destColor, nullptr);
        TScale3xFrameProcessor().process(source, 1, dest, 1);
        EXPECT_EQ(rowsOf(destColor), c.expected);
    }
}

TEST(Scale3x, AllFramesNeedMatchingPlanesAndFrameCounts)
{
    auto source = patternPlanes(2, 1, 2, false);
    TScale3xFrameProcessor processor;

    // The source has two frames and this destination one. The call must refuse as a whole: frame 1
    // exists on both sides, yet it keeps its 99.
    auto fewerFrames = emptyPlanes(6, 3, 1, false);
    fewerFrames->getFrame(fctIndexedColor, 1)->fill(99);
    processor.process(*source, *fewerFrames);
    EXPECT_EQ(fewerFrames->getFrame(fctIndexedColor, 1)->getPixel(0, 0), 99);

    // The mismatch also counts the other way round: an alpha plane present only in the destination
    // stops the processing too.
    auto withAlpha = emptyPlanes(6, 3, 2, true);
    withAlpha->getFrame(fctIndexedColor, 1)->fill(99);
    processor.process(*source, *withAlpha);
    EXPECT_EQ(withAlpha->getFrame(fctIndexedColor, 1)->getPixel(0, 0), 99);

    auto dest = emptyPlanes(6, 3, 2, false);
    processor.process(*source, *dest);
    // Frame 2 of the pattern is 2, 3.
    EXPECT_EQ(rowsOf(*dest->getFrame(fctIndexedColor, 2)),
              (Rows{{2, 2, 2, 3, 3, 3}, {2, 2, 2, 3, 3, 3}, {2, 2, 2, 3, 3, 3}}));
}

// --- canvas resize --------------------------------------------------------------------------------

struct CanvasCase {
    const char *name;
    TScaling::TResizeMode mode;
    // The block size is the grid to which a centred position is aligned; 1 x 1 allows placement on
    // any pixel.
    int32_t sourceWidth, sourceHeight, targetWidth, targetHeight, blockWidth, blockHeight;
    // Relative to the source's own upper left corner, whatever origin the source rectangle has. It
    // is the part that gets copied, and targetPosition is where its upper left corner lands.
    TRectangle sourceArea;
    TPoint targetPosition;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const CanvasCase &c, std::ostream *out)
{
    *out << c.name;
}

class CanvasResizeTest : public ::testing::TestWithParam<CanvasCase> {};

TEST_P(CanvasResizeTest, GeometryAndPixels)
{
    const CanvasCase &c = GetParam();
    TRectangle area;
    // No case expects (-1, -1), so a getAreas call that leaves the position unset is noticed. The
    // source rectangle below starts at (3, 4) for a similar reason: that offset must not leak into
    // the resulting area.
    TPoint position(-1, -1);
    TScaling::getAreas(TRectangle::fromValues(3, 4, c.sourceWidth, c.sourceHeight),
                       TPoint(c.targetWidth, c.targetHeight), c.mode, area, position, c.blockWidth, c.blockHeight);
    EXPECT_EQ(area, c.sourceArea);
    EXPECT_EQ(position, c.targetPosition);

    auto source = patternPlanes(c.sourceWidth, c.sourceHeight, 1, true);
    auto dest = emptyPlanes(c.targetWidth, c.targetHeight, 1, true);
    const TRGBTable8 table = markedTable(12);
    source->getFrame(fctIndexedColor, 1)->setPalette(&table, fpsOverrideBackup);
    // Passing -1 as the frame scales the whole sequence, here one frame. 250 is the colour index
    // expected where the source does not reach; the alpha plane gets 0 there.
    EXPECT_TRUE(TScaling::applyScaling(*source, *dest, -1, c.mode, smNone, false, 250, -1, c.blockWidth,
                                       c.blockHeight));
    const TFrame &color = *dest->getFrame(fctIndexedColor, 1);
    const TFrame &alpha = *dest->getFrame(fctAlpha, 1);
    EXPECT_EQ(color.getRgbTableEntry(9).red, 12);
    // The target region that receives source pixels. Inside it, the loop maps a pixel back to the
    // source and recomputes the pattern: for LeftCenterShrinks, target (0, 0) comes from source
    // (0, 5), which holds 0 + 50 + 1 = 51. The cast repeats the pattern's wrap at 256, so (29, 29)
    // of BottomRightShrinks gives 320 - 256 = 64.
    const TRectangle placed = TRectangle::fromValues(c.targetPosition, c.sourceArea.width, c.sourceArea.height);
    for (int32_t y = 0; y < c.targetHeight; ++y)
        for (int32_t x = 0; x < c.targetWidth; ++x) {
            if (placed.isInArea(x, y)) {
                const int32_t sx = x - placed.left + c.sourceArea.left;
                const int32_t sy = y - placed.top + c.sourceArea.top;
                ASSERT_EQ(color.getPixel(x, y), uint8_t(sx + 10 * sy + 1)) << x << "," << y;
                ASSERT_EQ(alpha.getPixel(x, y), 200) << x << "," << y;
            } else {
                ASSERT_EQ(color.getPixel(x, y), 250) << x << "," << y;
                ASSERT_EQ(alpha.getPixel(x, y), 0) << x << "," << y;
            }
        }
}

// Centring halves the size difference and rounds down to the block grid. For CenterOnPixels that
// is (20 - 10) / 2 = 5; with 8 x 8 blocks the same 5 falls back to 0. TopCenterGrows gives (12 -
// 5) / 2 = 3. When the source is larger, the offset moves into the source area instead:
// BottomCenterOddShrink starts at (9 - 6) / 2 = 1 across and 9 - 5 = 4 down. RightCenterMixed does
// both, cropping horizontally and placing vertically.
INSTANTIATE_TEST_SUITE_P(
    Cases, CanvasResizeTest,
    ::testing::Values(
        CanvasCase{"CenterOnTiles", TScaling::rsmCenter, 10, 10, 20, 20, 8, 8, {0, 0, 10, 10}, {0, 0}},
        CanvasCase{"CenterOnPixels", TScaling::rsmCenter, 10, 10, 20, 20, 1, 1, {0, 0, 10, 10}, {5, 5}},
        CanvasCase{"LeftCenterShrinks", TScaling::rsmLeftCenter, 10, 20, 10, 10, 1, 1, {0, 5, 10, 10}, {0, 0}},
        CanvasCase{"BottomRightShrinks", TScaling::rsmBottomRight, 30, 30, 10, 10, 1, 1, {20, 20, 10, 10}, {0, 0}},
        CanvasCase{"TopRight", TScaling::rsmTopRight, 50, 40, 30, 60, 1, 1, {20, 0, 30, 40}, {0, 0}},
        CanvasCase{"TopCenterGrows", TScaling::rsmTopCenter, 5, 5, 12, 7, 1, 1, {0, 0, 5, 5}, {3, 0}},
        CanvasCase{"RightCenterMixed", TScaling::rsmRightCenter, 9, 4, 6, 9, 2, 2, {3, 0, 6, 4}, {0, 2}},
        CanvasCase{"BottomLeftGrows", TScaling::rsmBottomLeft, 4, 4, 6, 7, 1, 1, {0, 0, 4, 4}, {0, 3}},
        CanvasCase{"BottomCenterOddShrink", TScaling::rsmBottomCenter, 9, 9, 6, 5, 1, 1, {1, 4, 6, 5}, {0, 0}},
        CanvasCase{"TopLeft", TScaling::rsmTopLeft, 7, 3, 4, 5, 1, 1, {0, 0, 4, 3}, {0, 0}}),
    [](const ::testing::TestParamInfo<CanvasCase> &info) { return std::string(info.param.name); });

// Scaling modes have no placement, so the area is the smaller of source and target in each
// dimension: 50 x 40 against 30 x 60 gives 30 x 40. The position starts at (9, 9) to prove that it
// is reset.
TEST(ScalingGetAreas, ScalingModesGiveTheCommonSizeAtTheOrigin)
{
    for (TScaling::TResizeMode mode : {TScaling::rsmSimpleScale, TScaling::rsmResample,
                                       TScaling::rsmResampleOptimizeSinglePalette, TScaling::rsmResampleOptimize}) {
        TRectangle area;
        TPoint position(9, 9);
        TScaling::getAreas(TRectangle::fromValues(50, 40), TPoint(30, 60), mode, area, position, 1, 1);
        EXPECT_EQ(area, TRectangle::fromValues(0, 0, 30, 40));
        EXPECT_EQ(position, TPoint(0, 0));
    }
}

// --- scaling modes --------------------------------------------------------------------------------

TEST(ScalingApply, SimpleScaleStretchesBothPlanesWithTheirPalettes)
{
    auto source = patternPlanes(2, 2, 2, true);
    const TRGBTable8 colorTable = markedTable(21);
    const TRGBTable8 alphaTable = grayTable();
    source->getFrame(fctIndexedColor, 2)->setPalette(&colorTable, fpsOverrideBackup);
    source->getFrame(fctAlpha, 2)->setPalette(&alphaTable, fpsOverrideBackup);
    // One alpha pixel that differs from the uniform 200 shows that the alpha plane is really
    // stretched: source pixel (1, 1) must fill the lower right 2 x 2 block.
    source->getFrame(fctAlpha, 2)->setPixel(1, 1, 50);
    auto dest = emptyPlanes(4, 4, 2, true);
    dest->getFrame(fctIndexedColor, 1)->fill(99);

    EXPECT_TRUE(TScaling::applyScaling(*source, *dest, 2, TScaling::rsmSimpleScale, smNone, false, 0, -1, 1, 1));
    EXPECT_EQ(dest->getFrame(fctIndexedColor, 1)->getPixel(0, 0), 99); // other frames untouched
    EXPECT_EQ(rowsOf(*dest->getFrame(fctIndexedColor, 2)),
              (Rows{{2, 2, 3, 3}, {2, 2, 3, 3}, {12, 12, 13, 13}, {12, 12, 13, 13}}));
    EXPECT_EQ(rowsOf(*dest->getFrame(fctAlpha, 2)),
              (Rows{{200, 200, 200, 200}, {200, 200, 200, 200}, {200, 200, 50, 50}, {200, 200, 50, 50}}));
    // The two planes carry different tables, so a palette applied to the wrong plane is caught:
    // entry 4 has red 21 in the colour table but 4 in the grey one.
    EXPECT_EQ(dest->getFrame(fctIndexedColor, 2)->getRgbTableEntry(4).red, 21);
    EXPECT_EQ(dest->getFrame(fctAlpha, 2)->getRgbTableEntry(4).red, 4);
}

// A grey step of 128 with one bright pixel (255) at x = 3, enlarged to twice the width: pixel 4
// of the result lies 1.25 source pixels from the bright one, pixel 5 0.75 pixels. The kernels
// weigh that pixel 0 (box, and linear at 1.25), 0.25 (linear), -0.0703 / 0.2266 (cubic) and,
// normalised over six taps, -0.1333 / 0.2710 (Lanczos).
struct KernelCase {
    const char *name;
    TSampleMode mode;
    int pixel4;
    int pixel5;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const KernelCase &c, std::ostream *out)
{
    *out << c.name;
}

class ScalingKernelTest : public ::testing::TestWithParam<KernelCase> {};

TEST_P(ScalingKernelTest, ResamplesThroughTheChosenKernel)
{
    const KernelCase &c = GetParam();
    auto source = emptyPlanes(7, 1, 1, false);
    TFrame &color = *source->getFrame(fctIndexedColor, 1);
    // With the grey palette the resampled brightness maps back to an index of the same value, so
    // the kernel's result can be compared directly with pixel values.
    const TRGBTable8 table = grayTable();
    color.setPalette(&table, fpsOverrideBackup);
    color.fill(128);
    color.setPixel(3, 0, 255);
    auto dest = emptyPlanes(14, 1, 1, false);

    TScaling::applyScaling(*source, *dest, 1, TScaling::rsmResample, c.mode, false, 0, -1, 1, 1);
    const TFrame &result = *dest->getFrame(fctIndexedColor, 1);
    EXPECT_EQ(result.getPixel(4, 0), c.pixel4);
    EXPECT_EQ(result.getPixel(5, 0), c.pixel5);
    // Pixel 0 lies at -0.25 in source coordinates, 3.25 pixels from the bright one. That is beyond
    // even the six-tap kernel, so the flat grey must come through unchanged.
    EXPECT_EQ(result.getPixel(0, 0), 128);
    // The frame keeps the source's palette in this mode.
    EXPECT_EQ(result.getRgbTableEntry(77).green, 77);
}

INSTANTIATE_TEST_SUITE_P(Kernels, ScalingKernelTest,
                         ::testing::Values(KernelCase{"Box", smNone, 128, 128},
                                           KernelCase{"Linear", smBilinear, 128, 160},
                                           KernelCase{"Cubic", smBicubic, 119, 157},
                                           KernelCase{"Lanczos", smLanczos, 111, 162}),
                         [](const ::testing::TestParamInfo<KernelCase> &info) { return std::string(info.param.name); });

TEST(ScalingApply, OptimisingResampleKeepsTheColoursInANewPalette)
{
    auto source = emptyPlanes(2, 2, 1, false);
    TFrame &color = *source->getFrame(fctIndexedColor, 1);
    TRGBTable8 table{};
    table[1] = TRGBTableEntry{200, 10, 10, 0};
    table[2] = TRGBTableEntry{10, 10, 200, 0};
    color.setPalette(&table, fpsOverrideBackup);
    // setRows resizes the frame to the 2 x 2 it already has. The palette set just before must
    // survive that, since the expected colours are taken from the same table.
    setRows(color, {{1, 1}, {2, 2}});
    auto dest = emptyPlanes(4, 4, 1, false);

    TScaling::applyScaling(*source, *dest, -1, TScaling::rsmResampleOptimize, smNone, false, 0, -1, 1, 1);
    const TFrame &result = *dest->getFrame(fctIndexedColor, 1);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            const TRGBTableEntry expected = y < 2 ? table[1] : table[2];
            // The new palette may number its colours differently, so the test looks up the colour
            // behind the pixel rather than comparing indices.
            EXPECT_EQ(result.getRgbTableEntry(result.getPixel(x, y)), expected) << x << "," << y;
        }
}

TEST(ScalingApply, SingleImageSourceUsesFrameOne)
{
    // True makes this a single-image source: although three frames are declared, only frame 1 is
    // given content. Scaling with frame -1 then writes the destination's frame 1 and leaves frame
    // 2 at its 99.
    auto source = std::make_unique<TFramePlanes>(true);
    ASSERT_TRUE(source->setDimensions(TPlaneTypeSet{fctIndexedColor}, 1, 1, 3));
    source->getFrame(fctIndexedColor, 1)->fill(8);
    auto dest = emptyPlanes(2, 2, 3, false);
    for (int32_t f = 1; f <= 3; ++f)
        dest->getFrame(fctIndexedColor, f)->fill(99);
    TScaling::applyScaling(*source, *dest, -1, TScaling::rsmSimpleScale, smNone, false, 0, -1, 1, 1);
    EXPECT_EQ(dest->getFrame(fctIndexedColor, 1)->getPixel(1, 1), 8);
    EXPECT_EQ(dest->getFrame(fctIndexedColor, 2)->getPixel(1, 1), 99);
}

// --- simple scale ---------------------------------------------------------------------------------

TEST(ScalingSimpleScale, PlanesOfANewSizeOrAViewOnTheSource)
{
    auto source = patternPlanes(2, 2, 2, true);

    // When the size does not change, the result shares the source's planes instead of copying
    // them, so a pixel written through one is seen through the other.
    auto same = TScaling::simpleScale(*source, -1, TPoint(2, 2));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->getPlane(fctIndexedColor), source->getPlane(fctIndexedColor));
    EXPECT_EQ(same->getPlane(fctAlpha), source->getPlane(fctAlpha));

    // A width of 32768 is refused, but the caller still gets a valid object: the view on the
    // source at its old size, not null. Callers must therefore check the dimensions to learn
    // whether scaling took place.
    auto tooWide = TScaling::simpleScale(*source, -1, TPoint(32768, 2));
    ASSERT_TRUE(tooWide);
    EXPECT_EQ(tooWide->getPlane(fctIndexedColor), source->getPlane(fctIndexedColor));

    auto larger = TScaling::simpleScale(*source, -1, TPoint(4, 2));
    ASSERT_TRUE(larger);
    EXPECT_NE(larger->getPlane(fctIndexedColor), source->getPlane(fctIndexedColor));
    EXPECT_EQ(larger->width(), 4);
    EXPECT_EQ(larger->height(), 2);
    EXPECT_EQ(larger->getFrameCount(), 2);
    EXPECT_TRUE(larger->contains(fctAlpha));
    EXPECT_EQ(rowsOf(*larger->getFrame(fctIndexedColor, 2)), (Rows{{2, 2, 3, 3}, {12, 12, 13, 13}}));
    EXPECT_EQ(larger->getFrame(fctAlpha, 1)->getPixel(3, 1), 200);
}

TEST(ScalingSimpleScale, BitmapIsStretchedNearestNeighbour)
{
    TBaseBitmap source;
    ASSERT_TRUE(source.resize(2, 1, true));
    // The two pixels differ in their top byte as well as in colour, so the comparison also shows
    // that this byte is carried over unchanged.
    source.setPixel(0, 0, 0xFF112233u);
    source.setPixel(1, 0, 0x80445566u);
    auto result = TScaling::simpleScale(source, TPoint(4, 2));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->getWidth(), 4);
    ASSERT_EQ(result->getHeight(), 2);
    const uint32_t expected[4] = {0xFF112233u, 0xFF112233u, 0x80445566u, 0x80445566u};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            // Reset for each pixel, so a read that stores nothing cannot pass on the value of the
            // previous one; 0 matches neither expected colour.
            uint32_t pixel = 0;
            result->getPixel(x, y, &pixel);
            EXPECT_EQ(pixel, expected[x]) << x << "," << y;
        }
}
