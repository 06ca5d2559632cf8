/*
 * Checks palette colour removal on two levels: the bare calculation, fed by a table of cases, and
 * the remover working on a small project of layers and frames. The calculation cases state which
 * entries are used, which repeat a colour and which is transparent, then compare the returned map,
 * palette and kept count with written expectations. The project tests set palettes, pixels and the
 * transparent index through the fixture's helpers, run the removal and read the same frames back.
 * Pictures are compared as colours looked up through the palette, because pixel indices may change
 * while the picture must not. Undo and redo are judged by snapshots of the project.
 */
#include "commands/ColorRemover.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <memory>
#include <utility>
#include <vector>

namespace {

// A colour of its own for every index, never black.
TRGBTable8 distinctPalette(int32_t seed)
{
    TRGBTable8 table{};
    // Red rises with the index while blue falls, so no two entries match and the two are never
    // zero together. Green depends only on the seed and tells palettes apart: seed 1 gives 41, so
    // entry 3 is (3, 41, 252).
    for (int32_t i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(seed * 40 + 1), uint8_t(255 - i), 0};
    return table;
}

bool isBlack(const TRGBTableEntry &entry)
{
    return entry.red == 0 && entry.green == 0 && entry.blue == 0;
}

// Packs the colour as 0xRRGGBB and leaves the fourth field out of comparisons. For example (10,
// 20, 30) becomes 0x0A141E.
uint32_t rgbOf(const TRGBTableEntry &entry)
{
    return uint32_t(entry.red) << 16 | uint32_t(entry.green) << 8 | entry.blue;
}

// --- the palette calculation ------------------------------------------------------------------

struct TCalculationCase {
    const char *name;
    TColorRemovalMethod removal;
    TColorRemovalDetection detection;
    // -1 stands for no transparent entry.
    int32_t transparentIndex;
    // Matters for crdUnused; the duplicate cases leave it empty and still expect colours to be
    // kept.
    std::vector<int32_t> used;
    // (index, index whose colour it gets) before the calculation.
    std::vector<std::pair<int32_t, int32_t>> sameColorAs;
    // (old index, expected new index); every other index maps to -1 when compacting.
    std::vector<std::pair<int32_t, int32_t>> expectedMap;
    // Entries expected black afterwards (compacting: from keptCount up, checked separately).
    std::vector<int32_t> expectedBlack;
    // The number of entries left after compacting. The blackening cases expect 0 here, since no
    // entry changes its place.
    int32_t expectedKept;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const TCalculationCase &c, std::ostream *out)
{
    *out << c.name;
}

class ColorRemovalCalculationTest : public ::testing::TestWithParam<TCalculationCase> {};

TEST_P(ColorRemovalCalculationTest, givesThePaletteAndTheMap)
{
    const TCalculationCase &c = GetParam();
    TRGBTable8 palette = distinctPalette(1);
    // Repeated colours are copied in before the call, so this palette is also the reference that
    // the results are compared with further down.
    for (const auto &[index, source] : c.sameColorAs)
        palette[size_t(index)] = palette[size_t(source)];
    TBoolArray8 used{};
    for (int32_t index : c.used)
        used[size_t(index)] = true;

    const TColorRemovalResult result =
        calculateColorRemoval(palette, used, c.transparentIndex, c.removal, c.detection);

    EXPECT_EQ(result.keptCount, c.expectedKept);
    if (c.removal == crmCompact) {
        TIntArray8 expected;
        // Indices not listed in expectedMap must come back as -1, so a removed entry that still
        // maps somewhere fails the test.
        expected.fill(-1);
        for (const auto &[from, to] : c.expectedMap)
            expected[size_t(from)] = to;
        for (int32_t i = 0; i < 256; ++i) {
            EXPECT_EQ(result.map[size_t(i)], expected[size_t(i)]) << "index " << i;
            // A kept entry must show its old colour at its new place. In the first case 5 maps to
            // 2, so entry 2 of the result has to hold the colour that entry 5 had.
            if (expected[size_t(i)] >= 0) {
                EXPECT_EQ(rgbOf(result.palette[size_t(expected[size_t(i)])]), rgbOf(palette[size_t(i)])) << i;
            }
        }
        for (int32_t i = c.expectedKept; i < 256; ++i)
            EXPECT_TRUE(isBlack(result.palette[size_t(i)])) << "entry " << i << " past the kept ones";
    } else {
        // Blackening renumbers nothing: the map is expected to hold -1 throughout, even for a
        // duplicate, and entries not listed must keep their colour exactly.
        std::vector<bool> black(256, false);
        for (int32_t index : c.expectedBlack)
            black[size_t(index)] = true;
        for (int32_t i = 0; i < 256; ++i) {
            EXPECT_EQ(result.map[size_t(i)], -1);
            if (black[size_t(i)]) {
                EXPECT_TRUE(isBlack(result.palette[size_t(i)])) << "entry " << i;
            } else {
                EXPECT_EQ(rgbOf(result.palette[size_t(i)]), rgbOf(palette[size_t(i)])) << "entry " << i;
            }
        }
    }
}

// Both ends are included. indicesFrom(0, 255, {2, 6, 200}) gives 253 indices, which marks all but
// those three as used.
std::vector<int32_t> indicesFrom(int32_t first, int32_t last, std::initializer_list<int32_t> except = {})
{
    std::vector<int32_t> indices;
    for (int32_t i = first; i <= last; ++i)
        if (std::find(except.begin(), except.end(), i) == except.end())
            indices.push_back(i);
    return indices;
}

// The function at the end turns the case name into the test's suffix. GoogleTest needs such names
// to be unique and made of letters, digits and underscores, so a new case must follow that.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorRemovalCalculationTest,
    ::testing::Values(
        // Transparent 0 unused: it stays entry 0, the used ones close the gaps in order.
        TCalculationCase{"compactUnusedKeepsTransparentFirst", crmCompact, crdUnused, 0, {2, 5, 9}, {},
                         {{0, 0}, {2, 1}, {5, 2}, {9, 3}}, {}, 4},
        TCalculationCase{"compactUnusedWithoutTransparent", crmCompact, crdUnused, -1, {3, 7}, {},
                         {{3, 0}, {7, 1}}, {}, 2},
        // Entry 5 repeats the transparent entry's colour: merged into it.
        TCalculationCase{"compactDuplicatesMergesIntoTransparent", crmCompact, crdDuplicates, 0, {}, {{5, 0}},
                         [] {
                             // Entries 0 to 4 stay, 5 goes to 0, and everything above closes the
                             // gap by one: 6 becomes 5 and 255 becomes 254. That leaves 255
                             // entries.
                             std::vector<std::pair<int32_t, int32_t>> map;
                             for (int32_t i = 0; i < 256; ++i)
                                 map.emplace_back(i, i < 5 ? i : i == 5 ? 0 : i - 1);
                             return map;
                         }(),
                         {}, 255},
        // The transparent entry is kept as an entry of its own even when it repeats an earlier one.
        TCalculationCase{"compactDuplicatesKeepsTheTransparentEntry", crmCompact, crdDuplicates, 4, {}, {{4, 1}},
                         [] {
                             // The identity map: entry 4 repeats entry 1 but is transparent, so
                             // neither is dropped and all 256 stay.
                             std::vector<std::pair<int32_t, int32_t>> map;
                             for (int32_t i = 0; i < 256; ++i)
                                 map.emplace_back(i, i);
                             return map;
                         }(),
                         {}, 256},
        TCalculationCase{"blackenDuplicatesKeepsTheFirst", crmBlacken, crdDuplicates, -1, {}, {{7, 3}}, {}, {7}, 0},
        TCalculationCase{"blackenUnusedSparesTheTransparentIndex", crmBlacken, crdUnused, 6, indicesFrom(0, 255, {2, 6, 200}),
                         {}, {}, {2, 200}, 0},
        // Without pixels and without a transparent index nothing keeps its colour.
        TCalculationCase{"blackenUnusedAllUnused", crmBlacken, crdUnused, -1, {}, {}, {}, indicesFrom(0, 255), 0}),
    [](const ::testing::TestParamInfo<TCalculationCase> &info) { return std::string(info.param.name); });

// --- removal over a project -------------------------------------------------------------------

class ColorRemoverTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FEnvironment.isValid()); }
    void TearDown() override { FProject.reset(); }

    // layerCount animation layers of frameCount frames, 4 x 2 pixels.
    TProject &makeProject(int32_t layerCount, int32_t frameCount)
    {
        // A second call within a test replaces the project, so references to the earlier project
        // or its frames must not be used after it.
        FProject = createHistoryTestProject(layerCount, frameCount, 4, 2, false);
        EXPECT_TRUE(FProject);
        return *FProject;
    }
    TProjectLayerStack &stack() { return FProject->getLayerStack(); }
    TFrame &frame(int32_t layer, int32_t index)
    {
        // Layers count from 0 but frames from 1, so frame(0, 1) is the first frame of the first
        // layer.
        return *stack().layerAt(layer)->framePlanes()->getFrame(fctIndexedColor, index);
    }
    static void setPixels(TFrame &frame, std::initializer_list<int> pixels)
    {
        // Fills row by row. With frames 4 pixels wide, the fifth value lands at x 0, y 1. Give at
        // most width times height values; with fewer, the remaining pixels keep what they had.
        int32_t i = 0;
        for (int pixel : pixels) {
            frame.setPixel(i % frame.width(), i / frame.width(), uint8_t(pixel));
            ++i;
        }
    }
    // Every layer and frame with the same palette, flags set to match.
    void shareOnePalette(const TRGBTable8 &palette)
    {
        // A layer's flag is set only after all its frames hold the palette, and the stack's flag
        // only after every layer does, so neither flag claims equality while palettes still
        // differ.
        for (int32_t l = 0; l < stack().count(); ++l) {
            TProjectLayer *layer = stack().layerAt(l);
            for (int32_t f = 1; f <= layer->framePlanes()->frameCount(); ++f)
                layer->framePlanes()->getFrame(fctIndexedColor, f)->setPalette(&palette, fpsOverrideBackup);
            layer->setIndexedColorTablesEqual(true);
        }
        stack().setLayerColorPalettesEqual(true);
    }
    // The colour every pixel of every frame shows.
    std::vector<uint32_t> shownColors()
    {
        // The order is layer, frame, row, column, so two calls can be compared element by element
        // as long as the project keeps its shape. Looking the pixel up in its own frame's palette
        // makes the result independent of renumbering.
        std::vector<uint32_t> colors;
        for (int32_t l = 0; l < stack().count(); ++l) {
            TFramePlanes *planes = stack().layerAt(l)->framePlanes();
            for (int32_t f = 1; f <= planes->frameCount(); ++f) {
                const TFrame &fr = *planes->getFrame(fctIndexedColor, f);
                for (int32_t y = 0; y < fr.height(); ++y)
                    for (int32_t x = 0; x < fr.width(); ++x)
                        colors.push_back(rgbOf(fr.getRgbTableEntry(fr.getPixel(x, y))));
            }
        }
        return colors;
    }
    TOperationHistory &history() { return *FProject->operationHistory(); }

    // Declared before FProject so that it is constructed first and destroyed last.
    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
};

// Every combination keeps what every pixel shows, and one undo brings back pixels and palettes.
TEST_F(ColorRemoverTest, everyCombinationKeepsThePictureAndIsOneUndoStep)
{
    for (TColorRemovalMethod removal : {crmBlacken, crmCompact})
        for (TColorRemovalDetection detection : {crdUnused, crdDuplicates}) {
            // One test body runs all four combinations, so the number tells in a failure message
            // which of them was at work.
            SCOPED_TRACE(int(removal) * 2 + int(detection));
            TProject &project = makeProject(2, 2);
            // Duplicates: frame 1 of the top layer repeats entry 3's colour in entries 7 and 8.
            TRGBTable8 palette = *frame(0, 1).getRgbTablePtr();
            palette[7] = palette[3];
            palette[8] = palette[3];
            frame(0, 1).setPalette(&palette, fpsOverrideBackup);
            setPixels(frame(0, 1), {3, 7, 8, 9, 200, 7, 3, 1});
            // Colours, snapshot and step count are taken after the edits above. Undo therefore has
            // to lead back to this palette with its duplicates, not to the project as it was
            // created.
            const std::vector<uint32_t> colors = shownColors();
            const TLayerStackSnapshot before(project);
            const int32_t steps = history().getCount();

            TColorRemover remover(&project);
            ASSERT_TRUE(remover.removeColors(removal, detection));

            EXPECT_EQ(shownColors(), colors);
            // The removal covers four frames but must add a single history step; otherwise the one
            // undo below would bring back only part of it.
            EXPECT_EQ(history().getCount(), steps + 1);
            const TLayerStackSnapshot after(project);
            history().undo();
            EXPECT_TRUE(before.matches(project));
            history().redo();
            EXPECT_TRUE(after.matches(project));
        }
}

TEST_F(ColorRemoverTest, framesWithPalettesOfTheirOwnAreTreatedOneByOne)
{
    makeProject(1, 2);
    // The test is about separate palettes, so it stops here if the new project already treats the
    // layer's palettes as equal.
    ASSERT_FALSE(stack().layerAt(0)->isIndexedColorTablesEqual());
    // Frame 1 uses entries 4 and 9, frame 2 uses 1 and 2. Treated separately, each pair becomes 0
    // and 1; numbered together, the four used entries could not all fit those two places.
    setPixels(frame(0, 1), {4, 4, 9, 9, 4, 9, 4, 9});
    setPixels(frame(0, 2), {1, 1, 1, 1, 2, 2, 2, 2});
    // A transparent entry is kept even when unused. With index 0 transparent, entry 4 would move
    // to 1 instead of 0 and the numbers below would not hold.
    stack().layerAt(0)->setTransparentColor(-1);
    const TRGBTable8 palette1 = *frame(0, 1).getRgbTablePtr();
    const TRGBTable8 palette2 = *frame(0, 2).getRgbTablePtr();

    TColorRemover remover(FProject.get());
    ASSERT_TRUE(remover.removeColors(crmCompact, crdUnused));

    // Groups without frames may be in the list, so only those that hold a frame are counted.
    size_t groups = 0;
    for (const std::vector<TFrame *> &group : remover.separatedPalettizedFrames())
        groups += group.empty() ? 0 : 1;
    EXPECT_EQ(groups, 2u);
    EXPECT_EQ(frame(0, 1).getPixel(0, 0), 0);
    EXPECT_EQ(frame(0, 1).getPixel(2, 0), 1);
    EXPECT_EQ(frame(0, 2).getPixel(0, 0), 0);
    EXPECT_EQ(frame(0, 2).getPixel(0, 1), 1);
    EXPECT_EQ(rgbOf(frame(0, 1).getRgbTablePtr()->at(1)), rgbOf(palette1[9]));
    EXPECT_EQ(rgbOf(frame(0, 2).getRgbTablePtr()->at(1)), rgbOf(palette2[2]));
    // Two entries are kept, at 0 and 1, so entry 2 is the first that must be black.
    EXPECT_TRUE(isBlack(frame(0, 1).getRgbTablePtr()->at(2)));
}

TEST_F(ColorRemoverTest, withOnePaletteAColourUsedAnywhereCountsEverywhere)
{
    makeProject(2, 2);
    shareOnePalette(distinctPalette(2));
    for (int32_t l = 0; l < 2; ++l)
        for (int32_t f = 1; f <= 2; ++f)
            setPixels(frame(l, f), {0, 0, 0, 0, 0, 0, 0, 0});
    // Only the last pixel of a single frame uses entry 50. Entry 50 must still keep its colour in
    // all four frames, while entry 51, used nowhere, turns black in all of them.
    setPixels(frame(1, 2), {0, 0, 0, 0, 0, 0, 0, 50});
    stack().layerAt(0)->setTransparentColor(-1);

    TColorRemover remover(FProject.get());
    ASSERT_TRUE(remover.removeColors(crmBlacken, crdUnused));

    // With equal palettes all frames form one group, which is what lets the use in one frame count
    // for the others.
    EXPECT_EQ(remover.separatedPalettizedFrames().size(), 1u);
    for (int32_t l = 0; l < 2; ++l)
        for (int32_t f = 1; f <= 2; ++f) {
            const TRGBTable8 &table = *frame(l, f).getRgbTablePtr();
            EXPECT_FALSE(isBlack(table[50])) << l << "/" << f;
            EXPECT_FALSE(isBlack(table[0]));
            EXPECT_TRUE(isBlack(table[51]));
        }
}

// A single image stands for every frame number; compacting it once per frame number would send
// its pixels through the table twice (3 -> 2 -> 1 here).
TEST_F(ColorRemoverTest, aSingleImageIsRenumberedOnce)
{
    makeProject(1, 3);
    TProjectLayer *single = stack().appendLayer(TProjectLayer::ltSingleFrame);
    ASSERT_NE(single, nullptr);
    shareOnePalette(distinctPalette(3));
    // These frames use entry 0 alone, so entries 2 and 3 count as used only through the single
    // image.
    for (int32_t f = 1; f <= 3; ++f)
        setPixels(frame(0, f), {0, 0, 0, 0, 0, 0, 0, 0});
    TFrame &image = frame(1, 1);
    // Confirms the premise: frame numbers 1 and 3 give the very same object.
    ASSERT_EQ(&image, &frame(1, 3));
    setPixels(image, {0, 2, 3, 3, 2, 0, 3, 2});
    stack().layerAt(0)->setTransparentColor(0);
    const std::vector<uint32_t> colors = shownColors();
    const TLayerStackSnapshot before(*FProject);

    TColorRemover remover(FProject.get());
    ASSERT_TRUE(remover.removeColors(crmCompact, crdUnused));

    // The kept entries are 0, 2 and 3, which become 0, 1 and 2. The pixel at x 1 held 2 and now
    // holds 1; the one at x 2 held 3 and now holds 2.
    EXPECT_EQ(image.getPixel(1, 0), 1);
    EXPECT_EQ(image.getPixel(2, 0), 2);
    EXPECT_EQ(shownColors(), colors);
    history().undo();
    EXPECT_TRUE(before.matches(*FProject));
}

TEST_F(ColorRemoverTest, duplicatesOfTheTransparentEntryAreMergedIntoIt)
{
    makeProject(1, 1);
    TRGBTable8 palette = distinctPalette(4);
    palette[5] = palette[0];
    shareOnePalette(palette);
    stack().layerAt(0)->setTransparentColor(0);
    setPixels(frame(0, 1), {5, 5, 6, 0, 6, 5, 0, 6});

    TColorRemover remover(FProject.get());
    ASSERT_TRUE(remover.removeColors(crmCompact, crdDuplicates));

    // Entry 5 repeats transparent entry 0, so its pixels become 0 and thus transparent index 0
    // stays valid. Only one entry goes, which leaves 255 and makes entry 255 the single black one
    // at the end.
    EXPECT_EQ(frame(0, 1).getPixel(0, 0), 0);
    EXPECT_EQ(frame(0, 1).getPixel(2, 0), 5) << "entry 6 moved down by one";
    EXPECT_EQ(stack().layerAt(0)->transparentColor(), 0);
    EXPECT_TRUE(isBlack(frame(0, 1).getRgbTablePtr()->at(255)));
}

TEST_F(ColorRemoverTest, blackenedDuplicatePixelsMoveToTheFirstEntryOfTheirColour)
{
    makeProject(1, 1);
    TRGBTable8 palette = distinctPalette(5);
    palette[7] = palette[3];
    shareOnePalette(palette);
    stack().layerAt(0)->setTransparentColor(-1);
    setPixels(frame(0, 1), {7, 3, 7, 1, 1, 7, 3, 7});

    TColorRemover remover(FProject.get());
    ASSERT_TRUE(remover.removeColors(crmBlacken, crdDuplicates));

    const TFrame &f = frame(0, 1);
    EXPECT_TRUE(isBlack(f.getRgbTablePtr()->at(7)));
    EXPECT_EQ(rgbOf(f.getRgbTablePtr()->at(3)), rgbOf(palette[3]));
    // Entry 7 turns black, so pixels left on it would change colour. The first row 7, 3, 7, 1 has
    // to read 3, 3, 3, 1 afterwards.
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_NE(f.getPixel(x, 0), 7);
    EXPECT_EQ(f.getPixel(0, 0), 3);
    EXPECT_EQ(f.getPixel(3, 0), 1);
}

TEST_F(ColorRemoverTest, theHelperMarksTheProjectUnsaved)
{
    makeProject(1, 1);
    // Cleared first, so that the flag seen below can only come from the removal.
    FProject->setUnsavedChanges(false);
    ASSERT_TRUE(removeProjectPaletteColors(*FProject, crmCompact, crdUnused));
    EXPECT_TRUE(FProject->unsavedChanges());
}

} // namespace
