/*
 * Checks two classes used for choosing pixels. TStencil holds one flag for each of the 256 colour
 * indices; the tests fill it singly, from a table, from text or by colour distance, and turn it
 * into a mask over a TFrame. TPixelSelection holds a size, a map of selected pixels while it is
 * active, and a backup map that can outlive the switch to inactive. Its tests start mostly from
 * the same three selected pixels, change them and compare map and backup. Helpers turn flags and
 * maps into ordered lists, so one comparison covers a whole state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/Stencil.h"

namespace {

std::vector<int> flagsSet(const TStencil &stencil)
{
    std::vector<int> result;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end. Results come out in ascending order, as the expected lists must be.
    for (int i = 0; i < 256; ++i)
        if (stencil.getStencil(uint8_t(i)))
            result.push_back(i);
    return result;
}

// The set pixels in row order, as "x,y" texts so that failures read well.
std::vector<std::string> setPixels(const TBooleanMap &map)
{
    std::vector<std::string> result;
    // Rows are the outer loop, and vectors compare element by element, so an expected list needs
    // "3,0" before "0,1".
    for (int32_t y = 0; y < map.height(); ++y)
        for (int32_t x = 0; x < map.width(); ++x)
            if (map.getValue(x, y))
                result.push_back(std::to_string(x) + "," + std::to_string(y));
    return result;
}

// Builds a frame from indices listed row by row. The list must hold at least width * height
// values, since it is read without a check.
std::unique_ptr<TFrame> makeFrame(int32_t width, int32_t height, const std::vector<int> &pixels)
{
    auto frame = std::make_unique<TFrame>();
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(frame->resize(width, height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            frame->setPixel(x, y, uint8_t(pixels[size_t(y * width + x)]));
    return frame;
}

// --- TStencil -------------------------------------------------------------------------------

TEST(StencilTest, EnabledFlagIsACacheRefreshedOnlyOnRequest)
{
    TStencil stencil;
    EXPECT_TRUE(stencil.isEmpty());
    // A new stencil belongs to no frame yet, which is stored as -1.
    EXPECT_EQ(stencil.frameIndex, -1);
    EXPECT_FALSE(stencil.isEnabled(true));

    stencil.setStencil(5);
    EXPECT_FALSE(stencil.isEmpty());
    EXPECT_FALSE(stencil.isEnabled(false)) << "still the cached answer";
    // Passing true recomputes the flag from the table and stores it; passing false only reads what
    // was stored last.
    EXPECT_TRUE(stencil.isEnabled(true));

    stencil.clearStencil(5);
    // The table is empty by now, but the answer stored by the previous refresh is still true.
    EXPECT_TRUE(stencil.isEnabled(false));
    EXPECT_FALSE(stencil.isEnabled(true));

    // Every other table change makes the cache stale as well.
    const std::vector<std::pair<const char *, std::function<void(TStencil &)>>> changes = {
        {"invert", [](TStencil &s) { s.invert(); }},
        {"fromString", [](TStencil &s) { s.fromString(QStringLiteral("1")); }},
        {"applyByTolerance", [](TStencil &s) { s.applyByTolerance(true, 9, TFrame(), 0); }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        TStencil s;
        // The refresh stores a known false, so the stale answer after the change can be told from
        // the fresh one.
        EXPECT_FALSE(s.isEnabled(true));
        change(s);
        EXPECT_FALSE(s.isEnabled(false));
        EXPECT_TRUE(s.isEnabled(true));
        // clear empties the table but leaves the stored flag alone, so it goes stale in the other
        // direction, from true to false.
        s.clear();
        EXPECT_TRUE(s.isEnabled(false));
        EXPECT_FALSE(s.isEnabled(true));
    }
}

TEST(StencilTest, SetStencilFromTableSetsEnabledDirectly)
{
    TStencil stencil;
    TBoolArray8 data{};
    data[200] = true;
    stencil.setStencil(data);
    EXPECT_TRUE(stencil.isEnabled(false));
    EXPECT_EQ(flagsSet(stencil), std::vector<int>{200});
    // The stencil took its own copy of the table, so this change does not reach it until the table
    // is passed in again.
    data[200] = false;
    EXPECT_TRUE(stencil.getStencil()[200]) << "getStencil answers a copy";
    stencil.setStencil(data);
    // Passing a whole table updates the stored flag at once, also from true back to false; no
    // refresh is needed, unlike after setting single entries.
    EXPECT_FALSE(stencil.isEnabled(false));
}

TEST(StencilTest, AssignCopiesTableFlagsAndFrameIndex)
{
    TStencil source;
    source.setStencil(3);
    source.setStencil(250);
    source.frameIndex = 4;
    // Brings the stored flag up to date before the copy. Without it the source would still hold
    // the false from its empty start, and assign would carry that over.
    EXPECT_TRUE(source.isEnabled(true));

    TStencil target;
    // Index 7 must be gone afterwards: assign replaces the target's flags and does not merge them.
    target.setStencil(7);
    target.assign(source);
    EXPECT_EQ(flagsSet(target), (std::vector<int>{3, 250}));
    EXPECT_EQ(target.frameIndex, 4);
    EXPECT_TRUE(target.isEnabled(false)) << "the valid cached flag comes along";
}

TEST(StencilTest, TextForm)
{
    TStencil stencil;
    EXPECT_EQ(stencil.toString(), QString(256, QChar(u'0')));
    stencil.invert();
    EXPECT_EQ(stencil.toString(), QString(256, QChar(u'1')));

    // Written out by hand: indices 0, 2 and 255 set.
    TStencil sparse;
    sparse.setStencil(0);
    sparse.setStencil(2);
    sparse.setStencil(255);
    // The character at position i stands for index i: three characters for 0 to 2, 252 zeros for 3
    // to 254 and a final one for 255, 256 in all.
    const QString expected = QStringLiteral("101") + QString(252, QChar(u'0')) + QStringLiteral("1");
    EXPECT_EQ(sparse.toString(), expected);

    TStencil readBack;
    readBack.fromString(expected);
    EXPECT_EQ(flagsSet(readBack), (std::vector<int>{0, 2, 255}));
}

TEST(StencilTest, FromStringChangesOnlyTheEntriesItCovers)
{
    struct Case {
        const char *name;
        QString text;
        std::vector<int> expected; // starting from flags {1, 3, 12, 255}
    };
    // A 1 sets, a 0 clears and any other character skips its entry. In "x0?1" index 0 is skipped,
    // 1 is cleared, 2 is skipped and 3 is set again, while 12 and 255 lie past the end of the text
    // and stay.
    const std::vector<Case> cases = {
        {"ten characters touch 0..9 only", QStringLiteral("1000000001"), {0, 9, 12, 255}},
        {"empty text changes nothing", QString(), {1, 3, 12, 255}},
        {"other characters leave the entry", QStringLiteral("x0?1"), {3, 12, 255}},
        {"characters past 256 are ignored", QString(256, QChar(u'0')) + QStringLiteral("1111"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TStencil stencil;
        for (int i : {1, 3, 12, 255})
            stencil.setStencil(uint8_t(i));
        // Works on top of the flags set before; it does not clear the table first.
        stencil.fromString(c.text);
        EXPECT_EQ(flagsSet(stencil), c.expected);
    }
}

TEST(StencilTest, ApplyByTolerance)
{
    // Grey 200 everywhere except a few reds near black, black at 0 and white at 255.
    TFrame frame;
    TRGBTable8 table{};
    // The grey is far from the reds: from (10, 0, 0) the distance is about 341, or 197 on the
    // tolerance scale, so the small tolerances below never reach it.
    for (auto &entry : table)
        entry = TRGBTableEntry{200, 200, 200, 0};
    table[0] = TRGBTableEntry{0, 0, 0, 0};
    table[7] = TRGBTableEntry{10, 0, 0, 0};
    table[8] = TRGBTableEntry{20, 0, 0, 0};
    table[9] = TRGBTableEntry{30, 0, 0, 0};
    table[255] = TRGBTableEntry{255, 255, 255, 0};
    frame.setPalette(&table, fpsOverrideBackup);

    struct Case {
        const char *name;
        // A plain integer and not a byte, so that -1 and 256 can be passed as starts outside the
        // palette.
        int32_t start;
        int32_t tolerance;
        std::vector<int> expected;
    };
    // A red step of 10 is 10 / 442 * 255 = 5.77 on the tolerance scale; 20 is 11.54.
    const std::vector<Case> cases = {
        {"tolerance 0 touches the start index only", 7, 0, {7}},
        {"negative tolerance as 0", 7, -3, {7}},
        {"5 is below one step", 7, 5, {7}},
        {"6 reaches one step either way", 7, 6, {0, 7, 8}},
        {"12 reaches two steps", 7, 12, {0, 7, 8, 9}},
        {"start outside the palette changes nothing", 256, 0, {}},
        {"negative start changes nothing", -1, 255, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TStencil stencil;
        // The first argument is the value written to each index within reach, true to set and
        // false to clear. Distances are measured from the colour of the start index, not from
        // index to index.
        stencil.applyByTolerance(true, c.start, frame, c.tolerance);
        EXPECT_EQ(flagsSet(stencil), c.expected);
    }

    // Black to white is 441.67 / 442 * 255 = 254.8, so 255 takes in every index.
    TStencil all;
    all.applyByTolerance(true, 0, frame, 255);
    EXPECT_EQ(flagsSet(all).size(), 256u);

    // Clearing works the same way and leaves the indices out of reach alone.
    all.applyByTolerance(false, 7, frame, 6);
    std::vector<int> remaining = flagsSet(all);
    // From index 7 a tolerance of 6 reaches 0, 7 and 8, so 256 - 3 flags remain and 1 is now the
    // lowest. Index 9 is two steps away at 11.54 and stays set.
    EXPECT_EQ(remaining.size(), 253u);
    EXPECT_EQ(remaining.front(), 1);
    EXPECT_FALSE(all.getStencil(8));
    EXPECT_TRUE(all.getStencil(9));
}

TEST(StencilTest, ApplyToMaskSelectsNonStencilPixelsWithinTheFrame)
{
    // 4 x 3 frame; stencil colour 2.
    auto frame = makeFrame(4, 3, {2, 1, 2, 0, //
                                  0, 2, 1, 2, //
                                  2, 2, 0, 1});
    TStencil stencil;
    stencil.setStencil(2);

    // Area partly outside: only the frame part of it, (0, 1) to (1, 2), is written.
    TBooleanMap mask;
    ASSERT_TRUE(mask.resize(6, 5, false));
    // Starts with every bit set, so that untouched bits and bits cleared by the stencil can be
    // told apart.
    mask.fill();
    // The area spans x -1 to 1 and y 1 to 5, cut by the frame to columns 0 and 1 of rows 1 and 2.
    // The indices there are 0, 2, 2 and 2: only (0, 1) is not a stencil colour and stays selected.
    stencil.applyToMask(mask, *frame, TRectangle::fromValues(-1, 1, 3, 5));
    std::vector<std::string> expected;
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x)
            if (!((x == 1 && y == 1) || (x == 0 && y == 2) || (x == 1 && y == 2)))
                expected.push_back(std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(setPixels(mask), expected);

    // The whole-frame form clears the bits outside the frame too.
    mask.fill();
    stencil.applyToMask(mask, *frame);
    // These are the six frame pixels whose index is not 2. The mask is 6 x 5, so columns 4 and 5
    // and rows 3 and 4 were cleared as well.
    EXPECT_EQ(setPixels(mask), (std::vector<std::string>{"1,0", "3,0", "0,1", "2,1", "2,2", "3,2"}));

    // An area wholly outside changes nothing.
    mask.fill();
    stencil.applyToMask(mask, *frame, TRectangle::fromValues(4, 0, 2, 3));
    // All 6 * 5 bits are still set.
    EXPECT_EQ(setPixels(mask).size(), 30u);
}

// --- TPixelSelection ------------------------------------------------------------------------

// A 4 x 3 selection of (0, 0), (1, 0) and (3, 2).
void selectFixture(TPixelSelection &selection)
{
    // The size comes first because the map is created with it when the selection is switched on.
    selection.resize(TPoint(4, 3));
    selection.setActive(true);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(selection.active());
    selection.map()->setValue(0, 0);
    selection.map()->setValue(1, 0);
    selection.map()->setValue(3, 2);
    // Brings the backup in line with the three pixels, so that later differences between the two
    // maps come from the test itself.
    selection.backup();
}

TEST(PixelSelectionTest, SelectAllAndClear)
{
    TPixelSelection selection;
    EXPECT_FALSE(selection.active());
    EXPECT_EQ(selection.map(), nullptr);
    selection.resize(TPoint(4, 3));
    selection.clear();
    EXPECT_EQ(selection.map(), nullptr) << "clear on an inactive selection does nothing";
    EXPECT_TRUE(selection.isEmpty());

    // Switches the selection on by itself and fills map and backup, 4 * 3 pixels each.
    selection.selectAll();
    ASSERT_TRUE(selection.active());
    EXPECT_EQ(setPixels(*selection.map()).size(), 12u);
    EXPECT_EQ(setPixels(*selection.mapBackup()).size(), 12u);
    EXPECT_FALSE(selection.isEmpty());

    selection.clear();
    // clear empties both maps but keeps them, while reset below gives them up and makes the
    // selection inactive.
    EXPECT_TRUE(selection.active());
    EXPECT_TRUE(selection.map()->isEmpty());
    EXPECT_TRUE(selection.mapBackup()->isEmpty());
    EXPECT_TRUE(selection.isEmpty()) << "active without a set bit";

    selection.reset();
    EXPECT_FALSE(selection.active());
    EXPECT_EQ(selection.map(), nullptr);
    EXPECT_EQ(selection.mapBackup(), nullptr);
}

TEST(PixelSelectionTest, SwitchingOffAndOnBringsBackTheBackup)
{
    TPixelSelection selection;
    selectFixture(selection);
    // A change not yet backed up: what comes back is the backup.
    selection.map()->setValue(2, 1);
    // Switching off gives up the map but keeps the backup as it was last made, so the pixel (2, 1)
    // is lost.
    selection.setActive(false);
    EXPECT_EQ(selection.map(), nullptr);
    ASSERT_NE(selection.mapBackup(), nullptr);
    EXPECT_TRUE(selection.isEmpty());

    selection.setActive(true);
    ASSERT_TRUE(selection.active());
    EXPECT_EQ(setPixels(*selection.map()), (std::vector<std::string>{"0,0", "1,0", "3,2"}));

    // An empty selection switched off drops its backup: it comes back empty.
    selection.map()->clear();
    // What counts is the map, which is empty now, and not the backup, which still holds three
    // pixels. Keeping that backup would bring back a selection the user had already emptied.
    selection.setActive(false);
    EXPECT_EQ(selection.mapBackup(), nullptr);
    selection.setActive(true);
    ASSERT_TRUE(selection.active());
    EXPECT_TRUE(selection.map()->isEmpty());
    EXPECT_TRUE(selection.mapBackup()->isEmpty());
    EXPECT_EQ(selection.map()->width(), 4);
    EXPECT_EQ(selection.map()->height(), 3);
}

TEST(PixelSelectionTest, RotateSwapsTheSizeAlsoWhileInactive)
{
    TPixelSelection selection;
    selection.resize(TPoint(4, 3));
    // There is no map to turn here; the stored size alone has to follow, or the next map would be
    // created with width and height exchanged.
    selection.rotate(rm90);
    EXPECT_EQ(selection.size(), TPoint(3, 4));
    selection.rotate(rm180);
    EXPECT_EQ(selection.size(), TPoint(3, 4));
    selection.rotate(rm270);
    EXPECT_EQ(selection.size(), TPoint(4, 3));
    EXPECT_EQ(selection.map(), nullptr);
}

// Every geometry change must leave the backup lined up with the selection: while active (a
// later restoreBackup must not bring back the old geometry) and while switched off with a kept
// backup (switching on again must bring back the selection in the new geometry).
TEST(PixelSelectionTest, GeometryChangesKeepTheBackupConsistent)
{
    // One geometry change applied to the fixture, with the size and the selected pixels, in row
    // order, that map and backup must both show afterwards.
    struct Case {
        const char *name;
        std::function<void(TPixelSelection &)> change;
        TPoint size;
        std::vector<std::string> expected;
    };
    // The fixture's pixels can be followed through each case. Crop moves (1, 0) to (0, 0) and (3,
    // 2) to (2, 2) and drops (0, 0). Cut takes the same area but places it one row lower, giving
    // (0, 1) and (2, 3) in a 5 x 4 map.
    const std::vector<Case> cases = {
        {"crop", [](TPixelSelection &s) { s.crop(TRectangle::fromValues(1, 0, 3, 3)); }, TPoint(3, 3),
         {"0,0", "2,2"}},
        // A quarter turn counter-clockwise: new (x, y) = old (width - 1 - y, x).
        {"rotate 90", [](TPixelSelection &s) { s.rotate(rm90); }, TPoint(3, 4), {"2,0", "0,2", "0,3"}},
        {"rotate 180", [](TPixelSelection &s) { s.rotate(rm180); }, TPoint(4, 3), {"0,0", "2,2", "3,2"}},
        {"rotate 270", [](TPixelSelection &s) { s.rotate(rm270); }, TPoint(3, 4), {"2,0", "2,1", "0,3"}},
        {"flip horizontal", [](TPixelSelection &s) { s.flip(fmHorizontal); }, TPoint(4, 3),
         {"2,0", "3,0", "0,2"}},
        {"flip vertical", [](TPixelSelection &s) { s.flip(fmVertical); }, TPoint(4, 3), {"3,0", "0,2", "1,2"}},
        {"resize keeps the top-left", [](TPixelSelection &s) { s.resize(TPoint(2, 2)); }, TPoint(2, 2),
         {"0,0", "1,0"}},
        {"cut moves the area",
         [](TPixelSelection &s) { s.cut(TRectangle::fromValues(1, 0, 3, 3), TPoint(0, 1), TPoint(5, 4)); },
         TPoint(5, 4), {"0,1", "2,3"}},
        // Twice as wide: every column doubled.
        {"scale", [](TPixelSelection &s) { s.scale(TPoint(8, 3)); }, TPoint(8, 3),
         {"0,0", "1,0", "2,0", "3,0", "6,2", "7,2"}},
    };
    for (const Case &c : cases) {
        {
            SCOPED_TRACE(std::string(c.name) + ", active");
            TPixelSelection selection;
            selectFixture(selection);
            c.change(selection);
            ASSERT_TRUE(selection.active());
            EXPECT_EQ(selection.size(), c.size);
            EXPECT_EQ(setPixels(*selection.map()), c.expected);
            EXPECT_EQ(setPixels(*selection.mapBackup()), c.expected);
            EXPECT_EQ(selection.mapBackup()->width(), c.size.x);
            EXPECT_EQ(selection.mapBackup()->height(), c.size.y);
            // Reads the backup back into the map; a backup left in the old geometry would show
            // here.
            selection.restoreBackup();
            EXPECT_EQ(setPixels(*selection.map()), c.expected);
        }
        {
            SCOPED_TRACE(std::string(c.name) + ", switched off");
            TPixelSelection selection;
            selectFixture(selection);
            selection.setActive(false);
            // With the selection off there is no map, so the change can only reach the size and
            // the kept backup.
            c.change(selection);
            EXPECT_FALSE(selection.active());
            EXPECT_EQ(selection.size(), c.size);
            // The map is rebuilt from the backup, so its size and pixels show whether the change
            // was applied there.
            selection.setActive(true);
            ASSERT_TRUE(selection.active());
            EXPECT_EQ(selection.map()->width(), c.size.x);
            EXPECT_EQ(selection.map()->height(), c.size.y);
            EXPECT_EQ(setPixels(*selection.map()), c.expected);
        }
    }
}

TEST(PixelSelectionTest, RotateAndFlipBackUpTheChangedSelection)
{
    // The backup differs from the selection before the change (a tool is under way); after
    // it both hold the changed selection.
    for (bool rotate : {false, true}) {
        SCOPED_TRACE(rotate ? "rotate" : "flip");
        TPixelSelection selection;
        selectFixture(selection);
        // From here on the map holds (0, 0) and (1, 0) while the backup still has (3, 2) as well.
        selection.map()->clearValue(3, 2);
        if (rotate)
            selection.rotate(rm180);
        else
            selection.flip(fmVertical);
        // Only the map's two pixels are turned. If the old backup were turned instead of replaced,
        // (3, 2) would turn up in it as (0, 0) after the rotation or (3, 0) after the flip.
        const std::vector<std::string> expected =
            rotate ? std::vector<std::string>{"2,2", "3,2"} : std::vector<std::string>{"0,2", "1,2"};
        EXPECT_EQ(setPixels(*selection.map()), expected);
        EXPECT_EQ(setPixels(*selection.mapBackup()), expected);
    }
}

TEST(PixelSelectionTest, PartialBackupAndRestore)
{
    TPixelSelection selection;
    selectFixture(selection);
    selection.map()->setValue(2, 1);
    selection.map()->setValue(0, 2);
    selection.map()->clearValue(0, 0);

    // Only the area (1, 1, 3, 2) goes to the backup: (2, 1) but not (0, 2) or the cleared (0, 0).
    selection.backup(TRectangle::fromValues(1, 1, 3, 2));
    EXPECT_EQ(setPixels(*selection.mapBackup()), (std::vector<std::string>{"0,0", "1,0", "2,1", "3,2"}));

    // Restoring the left column brings (0, 0) back and takes (0, 2) away; the rest stays.
    selection.restoreBackup(TRectangle::fromValues(0, 0, 1, 3));
    EXPECT_EQ(setPixels(*selection.map()), (std::vector<std::string>{"0,0", "1,0", "2,1", "3,2"}));
}

TEST(PixelSelectionTest, SetDataAcceptsOnlyTheSelectionsSize)
{
    TPixelSelection selection;
    selectFixture(selection);

    TBooleanMap wrongSize;
    // 3 x 4 has as many pixels as 4 x 3, so comparing the pixel count would not be enough; width
    // and height must each match.
    ASSERT_TRUE(wrongSize.resize(3, 4, false));
    wrongSize.fill();
    selection.setData(wrongSize);
    EXPECT_EQ(setPixels(*selection.map()), (std::vector<std::string>{"0,0", "1,0", "3,2"}));

    TBooleanMap data;
    ASSERT_TRUE(data.resize(4, 3, false));
    data.setValue(2, 2);
    // Replaces the old pixels in the map and in the backup; it does not add to them.
    selection.setData(data);
    EXPECT_EQ(setPixels(*selection.map()), std::vector<std::string>{"2,2"});
    EXPECT_EQ(setPixels(*selection.mapBackup()), std::vector<std::string>{"2,2"});

    // Inactive: nothing to copy into, and no crash.
    TPixelSelection inactive;
    inactive.setData(data);
    EXPECT_EQ(inactive.map(), nullptr);
}

TEST(PixelSelectionTest, MapsThatCannotBeSizedLeaveTheSelectionInactive)
{
    TPixelSelection selection;
    selectFixture(selection);
    // The maps cannot take a width of 40000. The new size is kept all the same, but both maps are
    // given up and the selection becomes inactive.
    selection.resize(TPoint(40000, 3));
    EXPECT_FALSE(selection.active());
    EXPECT_EQ(selection.map(), nullptr);
    EXPECT_EQ(selection.mapBackup(), nullptr);
    EXPECT_EQ(selection.size(), TPoint(40000, 3));
    EXPECT_TRUE(selection.isEmpty());

    // Switching on at an impossible size fails the same way.
    selection.setActive(true);
    EXPECT_FALSE(selection.active());
    EXPECT_EQ(selection.map(), nullptr);

    // A cut to an impossible size degrades to resize, which gives up the selection.
    TPixelSelection cut;
    selectFixture(cut);
    // Behaves like the failed resize above: the size asked for wins over the selection.
    cut.cut(TRectangle::fromValues(0, 0, 4, 3), TPoint(0, 0), TPoint(5, 40000));
    EXPECT_FALSE(cut.active());
    EXPECT_EQ(cut.size(), TPoint(5, 40000));

    // A scale to an impossible size keeps the selection as it was.
    TPixelSelection scaled;
    selectFixture(scaled);
    // Unlike resize and cut, scale leaves size, map and active state alone on failure, so a caller
    // has to read the size back to learn whether it worked.
    scaled.scale(TPoint(40000, 3));
    ASSERT_TRUE(scaled.active());
    EXPECT_EQ(scaled.size(), TPoint(4, 3));
    EXPECT_EQ(setPixels(*scaled.map()), (std::vector<std::string>{"0,0", "1,0", "3,2"}));
}

} // namespace
