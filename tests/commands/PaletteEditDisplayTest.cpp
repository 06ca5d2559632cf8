/*
 * Exercises a palette grid of 16 by 16 slots over 256 entries: the colours and source map a
 * pending movement gives, the selection that movement acts on, and the pixels finally drawn. The
 * movement tests share one path: hand a palette of recognisable entries to a new grid, choose mode
 * and selection, set the movement, then read renderPalette() and overallMoveMap(). Movement and
 * colour deltas stay a preview, so palette() is compared with the input afterwards. The pixel
 * tests call render() after changing settings, before they read bitmap(). The last test also
 * changes the global preferences and puts them back.
 */
#include <gtest/gtest.h>

#include <QColor>

#include <vector>

#include "commands/PaletteEditDisplay.h"
#include "core/Preferences.h"
#include "image/ColorTable.h"
#include "image/Stencil.h"

namespace {

// Every entry distinct (red = index), so a colour in the wrong slot shows.
TRGBTable8 distinctPalette()
{
    TRGBTable8 table;
    // The second component never equals the first, so swapped channels show as well. The third is
    // fixed at 100, so neither black nor the overlay colour (1, 2, 3) can be mistaken for a
    // palette entry.
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i ^ 0x55), 100, 0};
    return table;
}

// Starts from an all-false array, so a second call replaces the earlier selection instead of
// adding to it. Indexes must lie in 0..255; they are not checked here.
void selectIndexes(TPaletteEditDisplay &grid, const std::vector<int32_t> &indexes)
{
    TBoolArray8 selection{};
    for (int32_t i : indexes)
        selection[size_t(i)] = true;
    grid.setBooleanSelection(selection);
}

constexpr int32_t kBlack = -1;   // the slot was left black
constexpr int32_t kOverlay = -2; // the slot shows the overlay colour of the moved entry

struct TSlotExpectation {
    int32_t slot;
    int32_t colorOf; // the palette index whose colour the slot shows, or kBlack / kOverlay
    // Old index whose entry moved into the slot, or -1 where nothing arrived. In ctmMove even
    // undisturbed slots carry their own index (9 maps to 9), while ctmCopy leaves them at -1.
    int32_t moveMap;
};

struct TMoveCase {
    const char *name;
    TColorTransportMode mode;
    std::vector<int32_t> selection;
    bool compact;
    bool overlay;
    int32_t movement;
    // Lists just the slots worth checking; a slot left out is not compared.
    std::vector<TSlotExpectation> expectations;
};

TEST(PaletteEditDisplayTest, MovementGivesColoursAndMoveMapPerTransportMode)
{
    const TRGBTable8 palette = distinctPalette();
    const TRGBTableEntry overlayColor{1, 2, 3, 0};
    // Targets wrap modulo 256: index 250 moved by 10 is 260, so slot 4. With compaction the
    // selected entries are first gathered in index order behind the first one: {0, 1, 2, 255}
    // moved by 1 fills slots 1 to 4, and the unselected 3..254 close up around them, giving slot 0
    // entry 3 and slot 5 entry 4. Likewise {2, 40, 77} lands on 3, 4, 5, so slots 41 and 78, the
    // targets without compaction, keep their own colours.
    const std::vector<TMoveCase> cases = {
        {"move inserts the block, others close up", ctmMove, {10}, false, false, 2,
         {{9, 9, 9}, {10, 11, 11}, {11, 12, 12}, {12, 10, 10}, {13, 13, 13}}},
        {"copy keeps the original", ctmCopy, {10}, false, false, 2, {{10, 10, -1}, {12, 10, 10}, {11, 11, -1}}},
        {"swap exchanges", ctmSwap, {10}, false, false, 2, {{10, 12, 12}, {12, 10, 10}, {11, 11, -1}}},
        {"remove leaves black", ctmRemove, {10}, false, false, 2, {{10, kBlack, -1}, {12, 10, 10}}},
        {"floating lays the overlay colours", ctmFloating, {10}, false, true, 2,
         {{10, 10, -1}, {12, kOverlay, 10}}},
        {"floating without movement shows the overlay in place", ctmFloating, {10}, false, true, 0,
         {{10, kOverlay, 10}, {11, 11, -1}}},
        {"move with compaction wraps the gathered run", ctmMove, {0, 1, 2, 255}, true, false, 1,
         {{0, 3, 3}, {1, 0, 0}, {2, 1, 1}, {3, 2, 2}, {4, 255, 255}, {5, 4, 4}, {255, 254, 254}}},
        {"copy wraps past the end", ctmCopy, {250, 251, 252, 253, 254, 255}, false, false, 10,
         {{4, 250, 250}, {9, 255, 255}, {250, 250, -1}, {10, 10, -1}}},
        {"single-mode compaction gathers a scattered selection", ctmCopy, {2, 40, 77}, true, false, 1,
         {{3, 2, 2}, {4, 40, 40}, {5, 77, 77}, {41, 41, -1}, {78, 78, -1}}},
        {"negative movement", ctmSwap, {0}, false, false, -1, {{255, 0, 0}, {0, 255, 255}}},
    };
    for (const TMoveCase &c : cases) {
        SCOPED_TRACE(c.name);
        TPaletteEditDisplay grid;
        grid.setPaletteColors(&palette);
        grid.setTransportMode(c.mode);
        grid.setCompactWhenMoving(c.compact);
        if (c.overlay) {
            // The overlay begins as the palette and differs only at the selected indexes, so an
            // overlay colour in a slot proves the entry came from the overlay table. Ownership
            // passes to the grid through std::move, hence a new table for each case.
            auto overlay = std::make_unique<TColorTable>();
            overlay->setPalette(&palette);
            for (int32_t i : c.selection)
                overlay->setColorEntry(uint8_t(i), overlayColor);
            grid.setOverlayPalette(std::move(overlay));
        }
        selectIndexes(grid, c.selection);
        grid.setMovement(c.movement);
        for (const TSlotExpectation &e : c.expectations) {
            SCOPED_TRACE(e.slot);
            const TRGBTableEntry shown = grid.renderPalette().getColorEntry(uint8_t(e.slot));
            // The two negative markers must be sorted out first, because they would be out of
            // range as palette indexes.
            const TRGBTableEntry expected = e.colorOf == kBlack     ? TRGBTableEntry{0, 0, 0, 0}
                                            : e.colorOf == kOverlay ? overlayColor
                                                                    : palette[size_t(e.colorOf)];
            EXPECT_EQ(shown, expected);
            EXPECT_EQ(grid.overallMoveMap()[size_t(e.slot)], e.moveMap);
        }
        // The palette itself waits for the owner's commit.
        EXPECT_TRUE(rgbTablesEqual(*grid.palette().rgbTable(), palette));
        // The selection shows where the colours went.
        EXPECT_EQ(grid.getSelectionSize(), int32_t(c.selection.size()));
    }
}

TEST(PaletteEditDisplayTest, MoveIsAPermutationOfThePalette)
{
    const TRGBTable8 palette = distinctPalette();
    TPaletteEditDisplay grid;
    grid.setPaletteColors(&palette);
    grid.setTransportMode(ctmMove);
    selectIndexes(grid, {5, 6, 100, 200});
    // Without compaction each entry shifts on its own and wraps below zero: 5 - 37 = -32 gives
    // slot 224, 6 gives 225, 100 gives 63 and 200 gives 163.
    grid.setMovement(-37);
    std::vector<int32_t> seen(256, 0);
    for (int32_t slot = 0; slot < 256; ++slot) {
        const int32_t old = grid.overallMoveMap()[size_t(slot)];
        // Has to be an ASSERT: a -1 in the map would otherwise index the palette and the counters
        // out of bounds just below.
        ASSERT_GE(old, 0);
        EXPECT_EQ(grid.renderPalette().getColorEntry(uint8_t(slot)), palette[size_t(old)]);
        ++seen[size_t(old)];
    }
    // A count of exactly 1 for each old index means no colour was lost or doubled.
    for (int32_t i = 0; i < 256; ++i)
        EXPECT_EQ(seen[size_t(i)], 1) << i;
}

TEST(PaletteEditDisplayTest, MovementIsReducedIntoOneTurn)
{
    // The remainder keeps the sign of the input, as C++ % does: -300 becomes -44, not 212, and
    // 1000 - 3 * 256 = 232. A full turn of 256 becomes 0 and so counts as no movement.
    const struct {
        int32_t given;
        int32_t stored;
    } cases[] = {{300, 44}, {-300, -44}, {255, 255}, {-255, -255}, {256, 0}, {0, 0}, {1000, 232}};
    for (const auto &c : cases) {
        TPaletteEditDisplay grid;
        grid.setMovement(c.given);
        EXPECT_EQ(grid.getMovement(), c.stored) << c.given;
        EXPECT_EQ(grid.isMovementActive(), c.stored != 0);
    }
}

TEST(PaletteEditDisplayTest, SelectRangeFollowsTheSelectionMode)
{
    // The ends may come in either order. For the rectangle, 20 is row 1, column 4 and 3 is row 0,
    // column 3, so columns 3..4 of rows 0..1 are taken. Floating takes the whole run between the
    // ends, and single mode ends with nothing selected, not even the earlier 200.
    const struct {
        TColorSelectionMode mode;
        int32_t first, last;
        std::vector<int32_t> expected;
    } cases[] = {
        {csmRectangle, 20, 3, {3, 4, 19, 20}},
        {csmRectangle, 3, 33, {1, 2, 3, 17, 18, 19, 33, 34, 35}}, // columns 1..3 of rows 0..2
        {csmFloating, 20, 3, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
        {csmSingle, 20, 3, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        TPaletteEditDisplay grid;
        selectIndexes(grid, {200}); // replaced by the range
        grid.setSelectionMode(c.mode);
        grid.selectRange(c.first, c.last);
        std::vector<int32_t> selected;
        for (int32_t i = 0; i < 256; ++i)
            if (grid.inSelection(i))
                selected.push_back(i);
        EXPECT_EQ(selected, c.expected);
    }
}

TEST(PaletteEditDisplayTest, SelectionQueriesAndClickRules)
{
    TPaletteEditDisplay grid;
    EXPECT_FALSE(grid.isConsecutiveRangeSelected());
    EXPECT_EQ(grid.firstSelected(), -1);
    EXPECT_EQ(grid.lastSelected(), -1);
    EXPECT_FALSE(grid.isSelectionActive());

    selectIndexes(grid, {3, 4, 5});
    EXPECT_TRUE(grid.isConsecutiveRangeSelected());
    selectIndexes(grid, {3, 5});
    EXPECT_FALSE(grid.isConsecutiveRangeSelected());
    EXPECT_EQ(grid.firstSelected(), 3);
    EXPECT_EQ(grid.lastSelected(), 5);

    // Plain click replaces, Ctrl toggles, Shift extends from the focused slot.
    grid.selectSingle(TShiftState{}, true, 10);
    EXPECT_EQ(grid.getSelectionSize(), 1);
    // The Ctrl click also moves the focus to 12, which is where the Shift click below starts.
    grid.selectSingle(TShiftState{ssCtrl}, true, 12);
    EXPECT_TRUE(grid.inSelection(10));
    EXPECT_TRUE(grid.inSelection(12));
    // Slot 10 drops out, since the Shift range replaces the selection instead of extending it.
    grid.selectSingle(TShiftState{ssShift}, true, 15);
    EXPECT_EQ(grid.getSelectionSize(), 4); // 12..15
    // With false as the second argument only slot 13 is taken out; 12, 14 and 15 stay, which gives
    // the 3 expected below.
    grid.selectSingle(TShiftState{}, false, 13);
    EXPECT_FALSE(grid.inSelection(13));
    // Out-of-range slots are ignored.
    grid.selectSingle(TShiftState{}, true, 300);
    EXPECT_EQ(grid.getSelectionSize(), 3);

    grid.invertSelection();
    EXPECT_EQ(grid.getSelectionSize(), 253);
    grid.selectAll();
    EXPECT_EQ(grid.getSelectionSize(), 256);
    grid.clearSelection();
    EXPECT_FALSE(grid.isSelectionActive());
}

TEST(PaletteEditDisplayTest, ApplyingTheMovementToTheSelectionFollowsTheColours)
{
    const TRGBTable8 palette = distinctPalette();
    TPaletteEditDisplay grid;
    grid.setPaletteColors(&palette);
    grid.setTransportMode(ctmMove);
    selectIndexes(grid, {250, 251});
    grid.setMovement(10);
    // Must come before resetMovement(), which clears the distance this call needs. 250 + 10 and
    // 251 + 10 wrap to 4 and 5.
    grid.applyMovementToSelection();
    grid.resetMovement();
    EXPECT_EQ(grid.getMovement(), 0);
    EXPECT_EQ(grid.getBooleanSelection(), ([] {
                  TBoolArray8 expected{};
                  expected[4] = expected[5] = true;
                  return expected;
              })());
    // With the movement gone the preview falls back to the unchanged palette, although the
    // selection stays at its new place.
    EXPECT_TRUE(rgbTablesEqual(*grid.renderPalette().rgbTable(), palette));
}

TEST(PaletteEditDisplayTest, ColourIndexClampsOnlyWhenAsked)
{
    TPaletteEditDisplay grid;
    grid.resize(160, 80); // slots 10 x 5
    // The index is row * 16 + column: (15, 12) is column 1, row 2, so 33. With the limit, column
    // and row are clamped separately, so (500, -3) gives 15 and not 0. Without it the result can
    // leave 0..255: x = -20 gives -2, and y = 85 is row 17, so 272. Callers that pass false must
    // check the range themselves.
    const struct {
        int32_t x, y;
        bool limit;
        int32_t expected;
    } cases[] = {
        {-5, -5, true, 0},     {500, 500, true, 255}, {500, -3, true, 15}, {-3, 500, true, 240},
        {15, 12, false, 33},   {159, 79, false, 255}, {-20, 3, false, -2}, {5, 85, false, 272},
    };
    for (const auto &c : cases)
        EXPECT_EQ(grid.getColorIndex(c.x, c.y, c.limit), c.expected) << c.x << "," << c.y << " " << c.limit;
    EXPECT_EQ(grid.getColorSlotRect(17), QRect(10, 5, 10, 5));
}

TEST(PaletteEditDisplayTest, HsbcChangesOnlySelectedEntriesAndClampsSaturation)
{
    TRGBTable8 palette{};
    palette[0] = TRGBTableEntry{255, 0, 0, 0};     // fully saturated red
    palette[1] = TRGBTableEntry{100, 60, 20, 0};
    palette[2] = TRGBTableEntry{100, 128, 200, 0}; // never selected
    // Converts through TColorTable itself, so the expected values carry the same HSL rounding as
    // the table's own conversion.
    auto expectedHsl = [](int32_t h, int32_t s, int32_t l) {
        TColorTable table;
        table.setColorHSL(0, h, s, l);
        return table.getColorEntry(0);
    };
    TPaletteEditDisplay grid;
    grid.setPaletteColors(&palette);
    selectIndexes(grid, {0, 1});

    grid.saturationDelta = 100;
    grid.applyHsbc();
    // Saturation 100 + 100 is capped at 99, not 100, so even a fully saturated entry changes
    // slightly.
    EXPECT_EQ(grid.renderPalette().getColorEntry(0), expectedHsl(0, 99, 50));
    EXPECT_EQ(grid.renderPalette().getColorEntry(2), palette[2]);

    grid.clearHSBC();
    grid.hueDelta = -30; // wraps to 330
    grid.applyHsbc();
    // Saturation is 100 again, not the 99 of the step before: applyHsbc() works from the palette,
    // not from the previous preview.
    EXPECT_EQ(grid.renderPalette().getColorEntry(0), expectedHsl(330, 100, 50));

    // Contrast works around 128: -255 pulls the three channels of (100, 60, 20) onto it, while 255
    // pushes them away, and as they all lie below 128 they end at 0.
    const struct {
        int32_t brightness, contrast;
        TRGBTableEntry expected1;
    } cases[] = {{100, 0, {255, 255, 255, 0}}, {-100, 0, {0, 0, 0, 0}}, {0, -255, {128, 128, 128, 0}},
                 {0, 255, {0, 0, 0, 0}}};
    for (const auto &c : cases) {
        // Also drops the hue delta of -30 left over from the step above, which the two assignments
        // below would not reset.
        grid.clearHSBC();
        grid.brightnessDelta = c.brightness;
        grid.contrastDelta = c.contrast;
        grid.applyHsbc();
        EXPECT_EQ(grid.renderPalette().getColorEntry(1), c.expected1) << c.brightness << "/" << c.contrast;
        EXPECT_EQ(grid.renderPalette().getColorEntry(2), palette[2]);
    }
    // The preview never touches the palette.
    EXPECT_TRUE(rgbTablesEqual(*grid.palette().rgbTable(), palette));
}

TEST(PaletteEditDisplayTest, RenderDrawsSlotsSelectionAndMarkers)
{
    const TRGBTable8 palette = distinctPalette();
    TPaletteEditDisplay grid;
    grid.resize(160, 160); // 10 x 10 slots
    grid.setPaletteColors(&palette);
    // Captures the grid by reference, so each call reads the bitmap of the latest render().
    auto pixel = [&grid](int32_t x, int32_t y) { return QColor(grid.bitmap().pixel(x, y)); };
    auto slotColor = [&palette](int32_t i) {
        return QColor(palette[size_t(i)].red, palette[size_t(i)].green, palette[size_t(i)].blue);
    };

    grid.render();
    EXPECT_EQ(pixel(5, 5), slotColor(0));
    EXPECT_EQ(pixel(155, 155), slotColor(255));

    selectIndexes(grid, {17});
    grid.setForegroundColor(0);
    grid.setBackgroundColor(255);
    // Options are a bit mask built by shifting 1 by the enumerator; the call replaces the whole
    // set, so the stencil step further down draws no selection frame.
    grid.setRenderOptions(int32_t(1 << roSingleColor | 1 << roSelection));
    grid.render();
    // Slot 17 at (10, 10): a white frame, a black one inside it, the colour in the middle.
    EXPECT_EQ(pixel(10, 10), QColor(Qt::white));
    EXPECT_EQ(pixel(19, 19), QColor(Qt::white));
    EXPECT_EQ(pixel(11, 11), QColor(Qt::black));
    EXPECT_EQ(pixel(15, 15), slotColor(17));
    // Foreground triangle at the top left of slot 0, background at the bottom right of 255.
    EXPECT_EQ(pixel(1, 1), QColor(Qt::white));
    EXPECT_EQ(pixel(8, 8), slotColor(0));
    EXPECT_EQ(pixel(158, 158), QColor(Qt::black));

    // Slot 17 is still selected; in floating mode its outer frame turns from white to cyan.
    grid.setTransportMode(ctmFloating);
    grid.render();
    EXPECT_EQ(pixel(10, 10), QColor(0, 255, 255));

    // Stencil crosses are drawn only with a stencil attached.
    TStencil stencil;
    stencil.setStencil(uint8_t(34));
    grid.setRenderOptions(int32_t(1 << roStencil));
    // The option bit alone is not enough: no stencil is attached yet, so the slot keeps its plain
    // colour.
    grid.render();
    // Slot 34 is column 2 of row 2; (20, 23) lies on its left edge.
    EXPECT_EQ(pixel(20, 23), slotColor(34));
    grid.setStencil(&stencil);
    grid.render();
    EXPECT_EQ(pixel(20, 23), QColor(Qt::white));
    EXPECT_EQ(pixel(21, 23), QColor(Qt::black));
}

TEST(PaletteEditDisplayTest, TransparentSlotShowsThePreferenceColoursRedFirst)
{
    const TRGBTable8 palette = distinctPalette();
    TPaletteEditDisplay grid;
    grid.resize(160, 160); // 10 x 10 slots
    grid.setPaletteColors(&palette);
    // The preferences are global to the test process, so both values are kept for restoring at the
    // end.
    const uint32_t saved1 = preferences.transparencyPatternColor1;
    const uint32_t saved2 = preferences.transparencyPatternColor2;
    // Words as the preferences store them: red in the lowest byte.
    preferences.transparencyPatternColor1 = 0x00FF0000u; // blue
    preferences.transparencyPatternColor2 = 0x000000FFu; // red
    grid.setTransparentColor(17);
    grid.setRenderOptions(int32_t(1 << roTransparentColor));
    grid.render();
    auto pixel = [&grid](int32_t x, int32_t y) { return QColor(grid.bitmap().pixel(x, y)); };
    // Slot 17 spans (10, 10) to (20, 20); the checkerboard covers its lower-left quarter.
    EXPECT_EQ(pixel(11, 16), QColor(255, 0, 0)); // first square: second colour
    EXPECT_EQ(pixel(11, 19), QColor(0, 0, 255)); // the square below it: first colour
    // These two points lie above and to the right of the covered quarter (x 10..14, y 15..19), so
    // they still show the palette colour.
    EXPECT_EQ(pixel(11, 11), QColor(palette[17].red, palette[17].green, palette[17].blue));
    EXPECT_EQ(pixel(19, 16), QColor(palette[17].red, palette[17].green, palette[17].blue));
    // Reached even when a check above fails, because EXPECT carries on; an ASSERT would return
    // early and leave the altered colours to later tests.
    preferences.transparencyPatternColor1 = saved1;
    preferences.transparencyPatternColor2 = saved2;
}

} // namespace
