/*
 * Checks the operations that edit a brush's pixels: scaling, trimming, eroding, outlining,
 * mirroring, recolouring, picking from frames and replacing frames. Planes are written and
 * compared as rows of characters, one per pixel, where F is 255 and H is 128. shape loads the
 * colour frames and optional alpha planes, the edit runs on the brush, and colorsOf and alphaOf
 * read the result back; frames count from 1. Drawing colours and opacity come from the global
 * sharedGlobalUIValues, which the fixture replaces before a test and restores afterwards.
 */
#include "painting/BitmapBrush.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "BrushPictures.h"
#include "ProjectTestHome.h"
#include "core/SharedGlobalUIValues.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Gradient.h"
#include "project/CurrentProject.h"

using namespace brushpictures;

namespace {

// Builds a palette from the few entries a test cares about. Value-initialisation zeroes the rest,
// so every index not listed is black, and the remap tests count on that. If an index is given
// twice, the later entry wins.
TRGBTable8 paletteWith(std::initializer_list<std::pair<int, TRGBTableEntry>> entries)
{
    TRGBTable8 table{};
    for (const auto &[index, entry] : entries)
        table[size_t(index)] = entry;
    return table;
}

// Gives each test foreground 7 and background 3 without changing the values other tests see. The
// brush member is constructed together with the fixture, before SetUp runs, so its constructor
// cannot see these colours; they matter only once a later call such as createRectangle reads them.
class BitmapBrushEditingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        initializeCurrentColorTable();
        // The live object is parked first, because the assignment that follows would otherwise
        // destroy it and leave TearDown nothing to put back.
        FPreviousUiValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        sharedGlobalUIValues->setForegroundDrawingColor(7);
        sharedGlobalUIValues->setBackgroundDrawingColor(3);
    }

    // Moving the old object back also destroys the test's own one, so an opacity100 changed by a
    // test needs no reset.
    void TearDown() override { sharedGlobalUIValues = std::move(FPreviousUiValues); }

    QTemporaryDir FHome;
    std::unique_ptr<TSharedGlobalUIValues> FPreviousUiValues;
    TBitmapBrush brush;
};

// ---------------------------------------------------------------------------------------------
// Scale

TEST_F(BitmapBrushEditingTest, ScalingDownTakesEveryOtherPixel)
{
    // Going from 4 to 2 pixels, the source position is x * 4 / 2, which picks columns 0 and 2 of
    // rows 0 and 2. Row 1234 gives 13 and row 9abc gives 9b; the alpha plane is sampled at the
    // same positions.
    shape(brush, {{"1234", "5678", "9abc", "defg"}}, {{"F0F0", "0000", "HHHH", "0000"}});
    EXPECT_TRUE(brush.scale(2, 2));
    EXPECT_EQ(colorsOf(brush), (Picture{"13", "9b"}));
    EXPECT_EQ(alphaOf(brush), (Picture{"FF", "HH"}));
    EXPECT_EQ(brush.brushType(), BtPicture);
}

TEST_F(BitmapBrushEditingTest, ScalingUpRepeatsPixelsInEveryFrame)
{
    shape(brush, {{"12", "34"}, {"56", "78"}});
    // Frame 2 is selected to show that scaling rebuilds the frames without moving the current
    // index back to 1.
    brush.setCurrentFrameIndex(2);
    EXPECT_TRUE(brush.scale(4, 4));
    EXPECT_EQ(colorsOf(brush, 1), (Picture{"1122", "1122", "3344", "3344"}));
    EXPECT_EQ(colorsOf(brush, 2), (Picture{"5566", "5566", "7788", "7788"}));
    EXPECT_EQ(brush.currentFrameIndex(), 2);
    // The unscaled size is the one the brush was made with.
    EXPECT_EQ(brush.unscaledSize(), TPoint(2, 2));
}

TEST_F(BitmapBrushEditingTest, ScalingByUnevenFactorsTruncatesTheSourcePosition)
{
    // 3 -> 2: columns 0 and trunc(1.5) = 1; 3 -> 5: trunc(0.6 x) = 0, 0, 1, 1, 2.
    shape(brush, {{"123", "456", "789"}});
    EXPECT_TRUE(brush.scale(5, 2));
    EXPECT_EQ(colorsOf(brush), (Picture{"11223", "44556"}));
    // Scaling to the same size changes nothing.
    brush.getFrame(fctIndexedColor, 1)->setPixel(0, 0, 9);
    // The 9 written beforehand would be lost if the brush were sampled again from an older,
    // unscaled copy of its pixels.
    EXPECT_TRUE(brush.scale(5, 2));
    EXPECT_EQ(colorsOf(brush), (Picture{"91223", "44556"}));
}

TEST_F(BitmapBrushEditingTest, ScalingARectangleMakesANewOneAndKeepsTheUnscaledSize)
{
    ASSERT_TRUE(brush.createRectangle(2, 2));
    // Changing the foreground between creating and scaling tells the two possible results apart:
    // resampling would give 777, while drawing the rectangle anew gives 999.
    sharedGlobalUIValues->setForegroundDrawingColor(9);
    EXPECT_TRUE(brush.scale(3, 1));
    EXPECT_EQ(brush.brushType(), BtRectangle);
    EXPECT_EQ(colorsOf(brush), (Picture{"999"}));
    EXPECT_EQ(brush.unscaledSize(), TPoint(2, 2));

    // Creating a new shape resets the unscaled size to 5 x 5; the scale call after it does not. An
    // oval only one pixel wide has no room for transparent corners, so all three pixels are
    // painted.
    ASSERT_TRUE(brush.createCircle(5, 5));
    EXPECT_TRUE(brush.scale(1, 3));
    EXPECT_EQ(brush.brushType(), BtOval);
    EXPECT_EQ(colorsOf(brush), (Picture{"9", "9", "9"}));
    EXPECT_EQ(brush.unscaledSize(), TPoint(5, 5));
}

TEST_F(BitmapBrushEditingTest, ScalingToAnImpossibleSizeLeavesTheBrush)
{
    shape(brush, {{"12"}});
    // Both a side below 1 and a side above the limit are refused with false, and the pixels
    // survive. A failed resize behaves differently: it replaces the brush.
    EXPECT_FALSE(brush.scale(0, 3));
    EXPECT_FALSE(brush.scale(40000, 1));
    EXPECT_EQ(colorsOf(brush), (Picture{"12"}));
}

// ---------------------------------------------------------------------------------------------
// Trim and shrink

TEST_F(BitmapBrushEditingTest, TrimCropsToTheVisiblePixelsOfAllFrames)
{
    // The crop box is the union over both frames. Frame 1 has a pixel at column 3, row 2 and frame
    // 2 at column 1, row 1, so columns 1 to 3 and rows 1 to 2 remain. Cropping each frame to its
    // own box would give frames of different sizes and shift them against each other.
    shape(brush, {{"00000", "00000", "00050"}, {"00000", "02000", "00000"}});
    brush.setCurrentFrameIndex(2);
    brush.trim();
    EXPECT_EQ(colorsOf(brush, 1), (Picture{"000", "005"}));
    EXPECT_EQ(colorsOf(brush, 2), (Picture{"200", "000"}));
    EXPECT_EQ(brush.currentFrameIndex(), 2);
}

TEST_F(BitmapBrushEditingTest, TrimOfASinglePixelGivesOnePixel)
{
    shape(brush, {{"00000", "00000", "00040", "00000"}});
    brush.trim();
    EXPECT_EQ(colorsOf(brush), (Picture{"4"}));
}

TEST_F(BitmapBrushEditingTest, TrimWithoutVisiblePixelsKeepsTheSize)
{
    shape(brush, {{"000", "000"}});
    // With no visible pixel there is no box to crop to, so the brush stays 3 x 2 instead of
    // shrinking to nothing.
    brush.trim();
    EXPECT_EQ(brush.getSizeAsPoint(), TPoint(3, 2));
}

TEST_F(BitmapBrushEditingTest, TrimWithAlphaLooksOnlyAtTheAlphaPlane)
{
    // Index 0 under opaque alpha is visible; index 5 under alpha 0 is not.
    shape(brush, {{"500", "000", "000"}}, {{"000", "0F0", "000"}});
    // Only the centre has alpha above 0, so the box is that one pixel, and the 5 in the corner is
    // cropped away.
    brush.trim();
    EXPECT_EQ(colorsOf(brush), (Picture{"0"}));
    EXPECT_EQ(alphaOf(brush), (Picture{"F"}));
}

TEST_F(BitmapBrushEditingTest, ShrinkErodesAndCropsOnePixel)
{
    shape(brush, {{"123", "456", "789"}});
    // Pixels on the border lack a neighbour on at least one side and are dropped, and then one row
    // or column goes from each side: 3 x 3 becomes 1 x 1.
    EXPECT_TRUE(brush.shrink());
    EXPECT_EQ(colorsOf(brush), (Picture{"5"}));

    // A pixel stays only when its four neighbours are visible (diagonals do not count).
    shape(brush, {{"01110", "11111", "11111", "11100", "00000"}});
    // In the 5 x 5 source, the pixel at column 3, row 2 is erased because the one below it is 0,
    // and row 3 goes entirely because row 4 is empty. The pixel at column 1, row 1 stays although
    // its diagonal neighbour in the corner is 0.
    EXPECT_TRUE(brush.shrink());
    EXPECT_EQ(colorsOf(brush), (Picture{"111", "110", "000"}));
}

TEST_F(BitmapBrushEditingTest, ShrinkKeepsAlphaAndTurnsShapesIntoPictures)
{
    // Of the inner pixels 2 and 3, the 2 has four neighbours with alpha above 0 and keeps its own
    // alpha H. The 3 has alpha 0 below it, so both its index and its alpha become 0.
    shape(brush, {{"1111", "1231", "1111"}}, {{"FFFF", "FHFF", "FF0F"}});
    EXPECT_TRUE(brush.shrink());
    EXPECT_EQ(colorsOf(brush), (Picture{"20"}));
    EXPECT_EQ(alphaOf(brush), (Picture{"H0"}));

    // An eroded rectangle can no longer be redrawn from its size alone, so it continues as a
    // picture.
    ASSERT_TRUE(brush.createRectangle(3, 3));
    EXPECT_TRUE(brush.shrink());
    EXPECT_EQ(brush.brushType(), BtPicture);
    EXPECT_EQ(colorsOf(brush), (Picture{"7"}));
}

TEST_F(BitmapBrushEditingTest, ShrinkLeavesSmallBrushesAlone)
{
    // A width of 2 leaves no inner column. The call still answers true, so the result does not
    // tell whether anything was removed.
    shape(brush, {{"11", "11", "11", "11", "11"}});
    EXPECT_TRUE(brush.shrink());
    EXPECT_EQ(brush.getSizeAsPoint(), TPoint(2, 5));
}

// ---------------------------------------------------------------------------------------------
// Outline and inner edges

TEST_F(BitmapBrushEditingTest, OutlineAroundAPixelIsAPlus)
{
    shape(brush, {{"5"}});
    // The brush grows by one pixel on every side to make room for the outline, here from 1 x 1 to
    // 3 x 3. Only the four direct neighbours are painted, so the corners stay transparent.
    EXPECT_TRUE(brush.addOutline(9, false));
    EXPECT_EQ(colorsOf(brush), (Picture{"090", "959", "090"}));
    EXPECT_EQ(brush.brushType(), BtPicture);

    shape(brush, {{"5"}});
    // With true as second argument the original pixel is erased after it has served to place the
    // outline.
    EXPECT_TRUE(brush.addOutline(9, true));
    EXPECT_EQ(colorsOf(brush), (Picture{"090", "909", "090"}));
}

TEST_F(BitmapBrushEditingTest, OutlinePixelsDoNotGrowFurtherOutlines)
{
    // The ring is one pixel wide although earlier outline pixels are visible to later passes.
    shape(brush, {{"000", "050", "000"}});
    // The brush grows to 5 x 5 even though the old empty border had room for the outline.
    EXPECT_TRUE(brush.addOutline(9, false));
    EXPECT_EQ(colorsOf(brush), (Picture{"00000", "00900", "09590", "00900", "00000"}));

    // Both frames grow to 4 x 3, but each outline follows that frame's own pixels.
    shape(brush, {{"55"}, {"05"}});
    EXPECT_TRUE(brush.addOutline(9, false));
    EXPECT_EQ(colorsOf(brush, 1), (Picture{"0990", "9559", "0990"}));
    EXPECT_EQ(colorsOf(brush, 2), (Picture{"0090", "0959", "0090"}));
}

TEST_F(BitmapBrushEditingTest, OutlineWithAlphaUsesTheSharedOpacity)
{
    struct Case {
        int32_t opacity;
        char expected;
    };
    // 50 % is 127.5, rounded to 128; no opacity at all draws the outline opaque.
    const Case cases[] = {{50, 'H'}, {0, 'F'}, {100, 'F'}};
    for (const Case &c : cases) {
        sharedGlobalUIValues->opacity100 = c.opacity;
        // The brush is loaded again in each round, because the previous addOutline enlarged it and
        // changed its alpha.
        shape(brush, {{"5"}}, {{"F"}});
        EXPECT_TRUE(brush.addOutline(9, true));
        const std::string e(1, c.expected);
        EXPECT_EQ(alphaOf(brush), (Picture{"0" + e + "0", e + "0" + e, "0" + e + "0"})) << c.opacity;
        // The deleted original keeps the outline colour under alpha 0.
        EXPECT_EQ(colorsOf(brush), (Picture{"090", "999", "090"})) << c.opacity;
    }
}

TEST_F(BitmapBrushEditingTest, InlineEdgesRecolourTheBorderOfTheShape)
{
    shape(brush, {{"111", "111", "111"}});
    // Unlike addOutline, this keeps the size and repaints the outermost visible pixels. A side of
    // the brush counts as transparent surroundings, so a full 3 x 3 block keeps only its centre.
    brush.inlineEdges(4, false);
    EXPECT_EQ(colorsOf(brush), (Picture{"444", "414", "444"}));
    EXPECT_EQ(brush.brushType(), BtPicture);

    shape(brush, {{"111", "111", "111"}});
    // With true, visible pixels that are not edges are erased, which leaves a hollow shape.
    brush.inlineEdges(4, true);
    EXPECT_EQ(colorsOf(brush), (Picture{"444", "404", "444"}));

    // Pixels next to a transparent one are edges too.
    shape(brush, {{"11111", "11111", "11011", "11111", "11111"}});
    brush.inlineEdges(4, true);
    // The hole at the centre makes its four direct neighbours edges too. The pixels diagonal to it
    // are not edges, so they are erased to 0.
    EXPECT_EQ(colorsOf(brush), (Picture{"44444", "40404", "44044", "40404", "44444"}));
}

TEST_F(BitmapBrushEditingTest, InlineEdgesInTheTransparentIndexEatThroughTheShape)
{
    // Rewritten pixels are read back: edges drawn transparent make their neighbours edges.
    shape(brush, {{"111", "111", "111"}});
    brush.inlineEdges(0, false);
    // The centre starts with four visible neighbours. It is cleared only because the pixels above
    // and to the left of it are already 0 when its turn comes.
    EXPECT_EQ(colorsOf(brush), (Picture{"000", "000", "000"}));
}

TEST_F(BitmapBrushEditingTest, InlineEdgesWithAlphaSetTheOpacity)
{
    sharedGlobalUIValues->opacity100 = 50;
    shape(brush, {{"111", "111", "111"}}, {{"FFF", "FFF", "FFF"}});
    brush.inlineEdges(4, true);
    // The erased centre gets index 0 as well as alpha 0, whereas addOutline leaves the outline
    // colour under alpha 0.
    EXPECT_EQ(colorsOf(brush), (Picture{"444", "404", "444"}));
    EXPECT_EQ(alphaOf(brush), (Picture{"HHH", "H0H", "HHH"}));
}

// ---------------------------------------------------------------------------------------------
// Mirror and colours

TEST_F(BitmapBrushEditingTest, MirrorFlipsEveryFrameAndPlane)
{
    struct Case {
        // Direction 0 reverses the order of the rows and 1 reverses each row; 2 stands for a value
        // that is neither and leaves the pixels as they are.
        uint8_t direction;
        Picture colors, alpha;
    };
    const Case cases[] = {
        {0, {"456", "123"}, {"000", "F0H"}},
        {1, {"321", "654"}, {"H0F", "000"}},
        {2, {"123", "456"}, {"F0H", "000"}},
    };
    for (const Case &c : cases) {
        shape(brush, {{"123", "456"}, {"123", "456"}}, {{"F0H", "000"}, {"F0H", "000"}});
        brush.mirror(c.direction);
        for (int32_t frame = 1; frame <= 2; ++frame) {
            EXPECT_EQ(colorsOf(brush, frame), c.colors) << int(c.direction);
            EXPECT_EQ(alphaOf(brush, frame), c.alpha) << int(c.direction);
        }
    }
    // An odd height keeps the middle row.
    shape(brush, {{"1", "2", "3"}});
    brush.mirror(0);
    EXPECT_EQ(colorsOf(brush), (Picture{"3", "2", "1"}));
}

TEST_F(BitmapBrushEditingTest, SwapColorsExchangesTwoIndicesInEveryFrame)
{
    shape(brush, {{"1213"}, {"2222"}});
    // Both replacements have to happen in one pass. Turning 1 into 2 first and then 2 into 1 would
    // make 1213 end as 1113 instead of 2123.
    brush.swapColors(1, 2);
    EXPECT_EQ(colorsOf(brush, 1), (Picture{"2123"}));
    EXPECT_EQ(colorsOf(brush, 2), (Picture{"1111"}));
}

TEST_F(BitmapBrushEditingTest, RemapToAPaletteMovesPixelsToTheNearestNewColour)
{
    const TRGBTableEntry red{255, 0, 0, 0}, green{0, 255, 0, 0};
    shape(brush, {{"0123"}, {"1100"}});
    const TRGBTable8 oldPalette = paletteWith({{1, red}, {2, green}});
    for (int32_t i = 1; i <= 2; ++i)
        brush.getFrame(fctIndexedColor, i)->setPalette(&oldPalette, fpsOverrideBackup);
    const TRGBTable8 newPalette = paletteWith({{5, red}, {6, green}});
    brush.remapColors(newPalette);
    // Red moves from 1 to 5 and green from 2 to 6. Index 3 is black in both palettes and stays 3,
    // although the new palette also has black at lower indices.
    EXPECT_EQ(colorsOf(brush, 1), (Picture{"0563"}));
    EXPECT_EQ(colorsOf(brush, 2), (Picture{"5500"}));
    EXPECT_TRUE(rgbTablesEqual(*brush.getFrame(fctIndexedColor, 1)->getRgbTablePtr(), newPalette));
    EXPECT_TRUE(rgbTablesEqual(*brush.getFrame(fctIndexedColor, 2)->getRgbTablePtr(), newPalette));
}

TEST_F(BitmapBrushEditingTest, RemapThroughATableMovesTheTransparentIndexToo)
{
    shape(brush, {{"0123"}});
    brush.setTransColor(0);
    TIntArray8 map;
    // An entry of -1 means that the index is kept, so only 0 and 2 move: 0123 becomes 9143.
    map.fill(-1);
    map[0] = 9;
    map[2] = 4;
    const TRGBTable8 newPalette = paletteWith({{4, TRGBTableEntry{1, 2, 3, 0}}});
    brush.remapColors(map, newPalette);
    EXPECT_EQ(colorsOf(brush), (Picture{"9143"}));
    // The transparent index has to follow its pixels from 0 to 9, or the background would turn
    // visible.
    EXPECT_EQ(brush.transparentColor(), 9);
    EXPECT_TRUE(rgbTablesEqual(*brush.getFrame(fctIndexedColor, 1)->getRgbTablePtr(), newPalette));

    // -1 for the transparent index keeps it.
    map.fill(-1);
    brush.remapColors(map, newPalette);
    EXPECT_EQ(brush.transparentColor(), 9);
}

TEST_F(BitmapBrushEditingTest, RemapToAGradientTakesTheBestMatchingSlots)
{
    const TRGBTableEntry red{250, 0, 0, 0}, blue{0, 0, 250, 0}, darkRed{200, 0, 0, 0}, darkBlue{0, 0, 200, 0};
    // The brush's colours: 1 dark red, 2 dark blue; index 0 transparent (and black).
    const TRGBTable8 brushPalette = paletteWith({{1, darkRed}, {2, darkBlue}});
    shape(brush, {{"0120"}});
    brush.getFrame(fctIndexedColor, 1)->setPalette(&brushPalette, fpsOverrideBackup);

    // The gradient's slots: index 10 red, index 20 blue.
    const TRGBTable8 newPalette = paletteWith({{10, red}, {20, blue}});
    TGradient gradient(fctIndexedColor);
    for (int32_t index : {10, 20}) {
        TGradientSlot *slot = gradient.addSlot();
        slot->paletteIndex = index;
        slot->isKeyIndex = true;
    }
    // The slots hold only palette indices, so the gradient is updated with the palette in which 10
    // is red and 20 is blue, before it is used for matching.
    gradient.update(&newPalette);

    brush.remapColors(gradient, newPalette);
    // Index 0 is left out of the matching because it is transparent. Dark red, 200, is nearer to
    // red, 250, than to blue and goes to 10; dark blue goes to 20 in the same way.
    EXPECT_EQ(picture(brush.getFrame(fctIndexedColor, 1))[0][0], '0');
    EXPECT_EQ(brush.getFrame(fctIndexedColor, 1)->getPixel(1, 0), 10);
    EXPECT_EQ(brush.getFrame(fctIndexedColor, 1)->getPixel(2, 0), 20);
    EXPECT_EQ(brush.getFrame(fctIndexedColor, 1)->getPixel(3, 0), 0);
    EXPECT_TRUE(rgbTablesEqual(*brush.getFrame(fctIndexedColor, 1)->getRgbTablePtr(), newPalette));
    EXPECT_TRUE(rgbTablesEqual(*brush.getFrame(fctIndexedColor, 1)->getBackupRgbTablePtr(), newPalette));
}

// ---------------------------------------------------------------------------------------------
// Taking pixels from frames

class BitmapBrushPickTest : public BitmapBrushEditingTest {
protected:
    void SetUp() override
    {
        // The base SetUp comes first, so the global colours are in place before the source frames
        // are filled.
        BitmapBrushEditingTest::SetUp();
        FColors.resize(5, 3);
        draw(&FColors, {"01234", "56789", "abcde"});
        FPalette = paletteWith({{6, TRGBTableEntry{1, 2, 3, 0}}});
        FColors.setPalette(&FPalette, fpsOverrideBackup);
        FAlpha.resize(5, 3);
        FAlpha.setGrayPalette(8);
        draw(&FAlpha, {"00000", "0FHF0", "00000"});
    }

    TFrame FColors;
    TFrame FAlpha;
    TRGBTable8 FPalette{};
};

TEST_F(BitmapBrushPickTest, PickCopiesTheAreaOfTheColourFrame)
{
    shape(brush, {{"12"}, {"34"}});
    brush.setCurrentFrameIndex(2);
    // The rectangle is given as left, top, width and height: columns 1 to 3 of rows 1 and 2. The
    // null alpha frame yields a brush without an alpha plane, and the two old frames give way to a
    // single one.
    EXPECT_TRUE(brush.pickFromFrames(&FColors, nullptr, TRectangle::fromValues(1, 1, 3, 2), 7));
    EXPECT_EQ(brush.getFrameCount(), 1);
    EXPECT_EQ(brush.currentFrameIndex(), 1);
    EXPECT_FALSE(brush.isAlphaEnabled());
    EXPECT_EQ(colorsOf(brush), (Picture{"678", "bcd"}));
    EXPECT_TRUE(rgbTablesEqual(*brush.getFrame(fctIndexedColor, 1)->getRgbTablePtr(), FPalette));
    EXPECT_EQ(brush.transparentColor(), 7);
    EXPECT_EQ(brush.brushType(), BtPicture);
}

TEST_F(BitmapBrushPickTest, PickWithAlphaCopiesBothPlanes)
{
    EXPECT_TRUE(brush.pickFromFrames(&FColors, &FAlpha, TRectangle::fromValues(0, 1, 4, 1), 0));
    ASSERT_TRUE(brush.isAlphaEnabled());
    EXPECT_EQ(colorsOf(brush), (Picture{"5678"}));
    EXPECT_EQ(alphaOf(brush), (Picture{"0FHF"}));
    EXPECT_EQ(brush.alphaBitDepth(), 8);
}

TEST_F(BitmapBrushPickTest, PickWithoutTransparentColourTakesAnUnusedOne)
{
    // A transparent colour of -1 asks for a free index. The picked pixels use only 0 and 1, so the
    // highest index, 255, is free.
    EXPECT_TRUE(brush.pickFromFrames(&FColors, nullptr, TRectangle::fromValues(0, 0, 2, 1), -1));
    EXPECT_EQ(brush.transparentColor(), 255);

    // Every index in use: index 0 becomes transparent.
    TFrame all;
    all.resize(256, 1);
    for (int32_t x = 0; x < 256; ++x)
        all.setPixel(x, 0, uint8_t(255 - x));
    EXPECT_TRUE(brush.pickFromFrames(&all, nullptr, TRectangle::fromValues(0, 0, 256, 1), -1));
    EXPECT_EQ(brush.transparentColor(), 0);
}

// ---------------------------------------------------------------------------------------------
// Replacing the frames

TEST_F(BitmapBrushEditingTest, ApplyFramesTakesACopyOfThePlanes)
{
    shape(brush, {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}});
    brush.setCurrentFrameIndex(5);
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor, fctAlpha}, 2, 1, 2));
    draw(planes.getFrame(fctIndexedColor, 1), {"67"});
    draw(planes.getFrame(fctIndexedColor, 2), {"89"});
    draw(planes.getFrame(fctAlpha, 2), {"FH"});

    // The current index 5 is wrapped, not clamped: (5 - 1) mod 2 + 1 gives frame 1, not the last
    // frame 2.
    EXPECT_TRUE(brush.applyFrames(planes));
    EXPECT_EQ(brush.getFrameCount(), 2);
    EXPECT_TRUE(brush.isAlphaEnabled());
    EXPECT_EQ(colorsOf(brush, 2), (Picture{"89"}));
    EXPECT_EQ(alphaOf(brush, 2), (Picture{"FH"}));
    // Frame 5 no longer exists: the shown frame wraps into the new range.
    EXPECT_EQ(brush.currentFrameIndex(), 1);
    ASSERT_NE(brush.getCurrentFrame(fctIndexedColor), nullptr);

    // Writing to the source after the call proves that the brush holds its own pixels.
    planes.getFrame(fctIndexedColor, 1)->setPixel(0, 0, 0);
    EXPECT_EQ(colorsOf(brush, 1), (Picture{"67"}));
}

TEST_F(BitmapBrushEditingTest, ApplyFramesRefusesPlanesWithoutPixels)
{
    shape(brush, {{"12"}});
    TFramePlanes empty(false);
    // Planes that were given no dimensions are refused before the brush loses its old pixels.
    EXPECT_FALSE(brush.applyFrames(empty));
    EXPECT_EQ(colorsOf(brush), (Picture{"12"}));
}

} // namespace
