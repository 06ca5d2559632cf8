/*
 * Checks the bend of a brush at two levels: first the provider that computes the transformation
 * map, then the tool that lets the user drag the bend and writes the result into the brush. The
 * provider tests feed in source size, target position and delta, call update, and read the map
 * back as one shift for each row or column. The tool tests run a whole stroke through bend(),
 * which prepares the tool, presses, follows the pointer jump and drags to a release point; the
 * test itself then ends the stroke and inspects the brush.
 */
#include "tools/BrushBendTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "DrawToolTestSupport.h"
#include "core/KeyboardShortcutLookup.h"
#include "image/ProjectOverlays.h"

namespace {

constexpr uint16_t vkEscape = 0x1B;
constexpr uint16_t vkReturn = 0x0D;

// Where source pixel 0 of every row (horizontal) or column (vertical) lands in the map, as a
// shift from the unbent position; -100 when the row holds anything but the whole source once,
// in order.
std::vector<int32_t> shiftsOf(TBendTransformationProvider &provider)
{
    const TTransFormationMap &map = *provider.getTransFormationMap();
    const bool horizontal = provider.bendMode() == TBendTransformationProvider::bmHorizontal;
    const int32_t lines = horizontal ? map.height() : map.width();
    const int32_t along = horizontal ? map.width() : map.height();
    const int32_t sourceLength = horizontal ? provider.sourceSize().x : provider.sourceSize().y;
    // With a negative delta the map grows to the left or upwards, so an unbent line starts at
    // -delta inside it. Adding the delta brings the result back to the unbent position: with delta
    // -6 a row that starts at map column 6 has shift 0, and one that starts at column 0 has shift
    // -6.
    const int32_t base = std::min(horizontal ? provider.delta().x : provider.delta().y, 0);
    std::vector<int32_t> shifts;
    for (int32_t line = 0; line < lines; ++line) {
        int32_t first = -1;
        int32_t count = 0;
        bool ordered = true;
        for (int32_t k = 0; k < along; ++k) {
            // The map is stored row by row. A horizontal bend walks along a row, a vertical one
            // down a column, which needs the map's width as its stride.
            const TTransFormationMapEntry &e =
                horizontal ? map.map()[int64_t(line) * along + k] : map.map()[int64_t(k) * map.width() + line];
            // NaN in x marks a map entry that no source pixel reaches, so it counts neither as
            // start nor as content.
            if (std::isnan(e.x))
                continue;
            const float alongSource = horizontal ? e.x : e.y;
            const float acrossSource = horizontal ? e.y : e.x;
            if (first < 0)
                first = k;
            // The exact float comparison is intended: the bend moves whole pixels, so source
            // coordinates must be the integers 0, 1, 2 and so on without gaps, and the line must
            // come from the same line of the source.
            ordered = ordered && alongSource == float(k - first) && acrossSource == float(line);
            ++count;
        }
        shifts.push_back(ordered && count == sourceLength ? first + base : -100);
    }
    return shifts;
}

TEST(BendTransformationProviderTest, RowsFollowAHalfSineAroundThePeak)
{
    struct Case {
        const char *name;
        TBendTransformationProvider::TBendMode mode;
        TPoint source;
        TPoint delta;
        TRectangle expectedArea; // the unbent brush's top-left is (20, 30)
        std::vector<int32_t> expectedShifts;
    };
    // The shift is the displacement times a quarter sine on each side of the peak, rounded. For 9
    // rows, peak 4 and displacement 6, row 1 gets 6 * sin(22.5°) = 2.3, so 2, and row 3 gets 6 *
    // sin(67.5°) = 5.5, so 6. With the peak clamped to row 0 of 5 and displacement 4, the rows
    // give 4, 3.7, 2.8, 1.5 and 0. The area widens by the absolute displacement: 9 + 6 = 15.
    const Case cases[] = {
        {"9 x 9 rows, peak on row 4", TBendTransformationProvider::bmHorizontal, {9, 9}, {6, 4},
         {20, 30, 15, 9}, {0, 2, 4, 6, 6, 6, 4, 2, 0}},
        {"9 x 9 columns, peak on column 4", TBendTransformationProvider::bmVertical, {9, 9}, {4, 6},
         {20, 30, 9, 15}, {0, 2, 4, 6, 6, 6, 4, 2, 0}},
        {"to the left: the area grows left, the unbent rows stay", TBendTransformationProvider::bmHorizontal,
         {9, 9}, {-6, 4}, {14, 30, 15, 9}, {0, -2, -4, -6, -6, -6, -4, -2, 0}},
        {"cursor above: the peak clamps to row 0", TBendTransformationProvider::bmHorizontal, {3, 5}, {4, -3},
         {20, 30, 7, 5}, {4, 4, 3, 2, 0}},
        {"cursor below: the peak clamps to the last row", TBendTransformationProvider::bmHorizontal, {3, 3},
         {2, 50}, {20, 30, 5, 3}, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TBendTransformationProvider provider(c.mode);
        provider.setSourceSize(c.source);
        provider.setTargetPosition(TPoint(20, 30));
        provider.setDelta(c.delta);
        EXPECT_TRUE(provider.update(TRectangle::emptyRectangle(), true));
        EXPECT_EQ(provider.getEffectiveTargetArea(), c.expectedArea);
        EXPECT_EQ(provider.getTargetPosition(), c.expectedArea.getTopLeft());
        ASSERT_EQ(provider.getTransFormationMap()->width(), c.expectedArea.width);
        ASSERT_EQ(provider.getTransFormationMap()->height(), c.expectedArea.height);
        EXPECT_EQ(shiftsOf(provider), c.expectedShifts);
    }
}

TEST(BendTransformationProviderTest, UpdateRebuildsOnlyForAnotherShape)
{
    TBendTransformationProvider provider(TBendTransformationProvider::bmHorizontal);
    provider.setSourceSize(TPoint(4, 4));
    provider.setDelta(TPoint(2, 1));
    ASSERT_TRUE(provider.update(TRectangle::emptyRectangle(), true));
    const uint32_t hash = provider.getHash(false);

    // The position enters the hash but not the map, so a move must change the hash while update
    // reports that nothing was rebuilt.
    provider.setTargetPosition(TPoint(7, 3));
    EXPECT_FALSE(provider.update(TRectangle::emptyRectangle(), false)) << "a move keeps the map";
    EXPECT_NE(provider.getHash(false), hash);

    provider.setDelta(TPoint(3, 1));
    EXPECT_TRUE(provider.update(TRectangle::emptyRectangle(), false)) << "a wider bend needs a new map";

    const uint32_t before = provider.getHash(true);
    provider.setDelta(TPoint(3, 2));
    EXPECT_NE(provider.getHash(true), before) << "the peak row is part of the hash";

    // A source without width is legal input: update still succeeds, and leaves an empty map.
    provider.setSourceSize(TPoint(0, 4));
    EXPECT_TRUE(provider.update(TRectangle::emptyRectangle(), true));
    EXPECT_TRUE(provider.getTransFormationMap()->isEmpty());
}

// Shortcut table for the tool's key handling; a name that was not entered answers scNone.
class TNamedShortcuts : public IKeyboardShortcutLookup {
public:
    TShortCut shortCutOfName(const QString &name) const override
    {
        const auto found = table.find(name);
        return found == table.end() ? scNone : found->second;
    }
    std::map<QString, TShortCut> table;
};

// A 9 x 9 brush whose pixel (x, y) has colour 10 + x, its handle at its top-left: a press on
// (2, 2) pins the brush there and asks for the pointer on its centre (6.5, 6.5), where the drag
// goes on.
class BrushBendToolTest : public DrawToolTestBase {
protected:
    void SetUp() override
    {
        DrawToolTestBase::SetUp();
        FShortcuts.table["shortCutCancelOperation"] = shortCutOfKey(vkEscape, {});
        FShortcuts.table["shortCutFinishOperation"] = shortCutOfKey(vkReturn, {});
        // The lookup is held as a pointer to a fixture member, so TearDown has to take it back
        // before the fixture is destroyed.
        setKeyboardShortcutLookup(&FShortcuts);
        FFramework->drawingArea = &FArea;
        ASSERT_TRUE(FBrush->resize(9, 9, 1, TPlaneTypeSet{fctIndexedColor}));
        // The colours run from 10 to 18, so a 0 in the result can come from the area outside the
        // bent rows and not from the source.
        FBrush->setTransparentColor(0);
        TFrame *frame = FBrush->getFrame(fctIndexedColor, 1);
        for (int32_t y = 0; y < 9; ++y)
            for (int32_t x = 0; x < 9; ++x)
                frame->setPixel(x, y, uint8_t(10 + x));
        // Text type and top-left handle differ from what a finished bend leaves behind (picture,
        // centre), so a test can tell whether the brush was replaced.
        FBrush->setBrushType(BtText);
        FBrush->handle = TBrushHandle{TPoint(0, 0), bhtTopLeft};
    }
    void TearDown() override
    {
        setKeyboardShortcutLookup(nullptr);
        DrawToolTestBase::TearDown();
    }
    // Leaves the stroke open, so that the caller can inspect or cancel the bend before it ends the
    // stroke. The brush is pinned with its top-left at (2, 2), hence the centre at 2 + 9 / 2 = 6.5
    // on both axes.
    void bend(TBrushBendTool &tool, TFloatPoint release)
    {
        ASSERT_TRUE(tool.prepare());
        tool.cursorMove({2, 2});
        tool.cursorStartDraw(cdaForeground, {2, 2});
        EXPECT_EQ(FArea.mouseProjectPos.Fx, 6.5) << "the pointer was asked onto the brush's centre";
        EXPECT_EQ(FArea.mouseProjectPos.Fy, 6.5);
        // The test area records the requested pointer position without sending a move, so the
        // arrival of the pointer is played here.
        tool.cursorMove({6.5, 6.5});
        tool.cursorMove(release);
    }
    // The column of the brush's pixel 0 (colour 10) in a row; -1 when the row has none.
    int32_t firstColumnOf(int32_t row)
    {
        for (int32_t x = 0; x < FBrush->width(); ++x)
            if (FBrush->getFrame(fctIndexedColor, 1)->getPixel(x, row) == 10)
                return x;
        return -1;
    }

    TNamedShortcuts FShortcuts;
    TTestDrawingArea FArea;
};

TEST_F(BrushBendToolTest, HorizontalBendResamplesTheBrushIntoTheBentShape)
{
    TBrushBendTool tool(FFramework.get(), TBrushBendTool::bmHorizontal);
    // The differences 12.6 - 6.5 = 6.1 and 6.9 - 2 = 4.9 come out as displacement 6 and peak row
    // 4.
    bend(tool, {12.6, 6.9}); // 6 to the right of the stroke start (6.5, 2), on row 4
    EXPECT_EQ(tool.bendDelta(), TPoint(6, 4));
    EXPECT_EQ(tool.bentBrushSize(), TPoint(15, 9));
    tool.cursorEndDraw({12.6, 6.9});

    ASSERT_EQ(FBrush->width(), 15);
    ASSERT_EQ(FBrush->height(), 9);
    const int32_t expected[9] = {0, 2, 4, 6, 6, 6, 4, 2, 0};
    for (int32_t row = 0; row < 9; ++row)
        EXPECT_EQ(firstColumnOf(row), expected[row]) << "row " << row;
    EXPECT_EQ(FBrush->getFrame(fctIndexedColor, 1)->getPixel(14, 0), 0) << "outside the bent rows: transparent";
    EXPECT_EQ(FBrush->brushType(), BtPicture);
    EXPECT_EQ(FBrush->handle.handleType, bhtCenter);
    EXPECT_EQ(tool.transformationProvider(), nullptr) << "the tool ended";
}

TEST_F(BrushBendToolTest, VerticalBendGrowsUpwardsForANegativeDisplacement)
{
    TBrushBendTool tool(FFramework.get(), TBrushBendTool::bmVertical);
    EXPECT_EQ(tool.getId(), tlBendBrushVertical);
    // Here 3.0 - 6.5 = -3.5 becomes -4. The area therefore starts at 2 - 4 = -2 and is 9 + 4 = 13
    // high.
    bend(tool, {2.5, 3.0}); // stroke start (2, 6.5): column 0, 4 upwards
    EXPECT_EQ(tool.bendDelta(), TPoint(0, -4));
    EXPECT_EQ(tool.transformationProvider()->getEffectiveTargetArea(), (TRectangle{2, -2, 9, 13}));
    tool.cursorEndDraw({2.5, 3.0});

    ASSERT_EQ(FBrush->width(), 9);
    ASSERT_EQ(FBrush->height(), 13);
    // Column 0 carries the full displacement: its pixels start at the top; the last column stays
    // 4 rows down, where it was before the area grew.
    EXPECT_EQ(FBrush->getFrame(fctIndexedColor, 1)->getPixel(0, 0), 10);
    EXPECT_EQ(FBrush->getFrame(fctIndexedColor, 1)->getPixel(8, 3), 0);
    EXPECT_EQ(FBrush->getFrame(fctIndexedColor, 1)->getPixel(8, 4), 18);
}

TEST_F(BrushBendToolTest, NoDisplacementOrCancelLeavesTheBrushAlone)
{
    struct Case {
        const char *name;
        TFloatPoint release;
        bool cancel;
    };
    // The first release differs from the stroke start in y alone, which sets the peak row of a
    // horizontal bend but no displacement. Both cases share one brush, as neither may change it.
    const Case cases[] = {
        {"moved only across the bend axis", {6.5, 9.5}, false},
        {"cancelled with a displacement", {12.6, 6.9}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TBrushBendTool tool(FFramework.get(), TBrushBendTool::bmHorizontal);
        bend(tool, c.release);
        if (c.cancel) {
            EXPECT_TRUE(tool.processKeyToggle(vkEscape, {}, false));
            EXPECT_NE(tool.transformationProvider(), nullptr) << "the tool started over";
        }
        // After the cancel the button is still down; its release must not apply the bend that was
        // dropped.
        tool.cursorEndDraw(c.release);

        EXPECT_EQ(FBrush->width(), 9);
        EXPECT_EQ(FBrush->height(), 9);
        EXPECT_EQ(FBrush->brushType(), BtText);
        EXPECT_EQ(FBrush->handle.handleType, bhtTopLeft);
        // Row 4 would carry the largest shift, so it is the row that shows a bend most clearly.
        EXPECT_EQ(firstColumnOf(4), 0);
    }
}

} // namespace
