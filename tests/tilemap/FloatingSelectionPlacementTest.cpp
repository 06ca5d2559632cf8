/*
 * Exercises writing a floating pixel block into project frames, cutting its shape out of them and
 * turning that shape back into a pixel selection. A test builds a project, gets a block either by
 * lifting the current selection or by filling a synthetic one, may move it, and then calls
 * TFloatingSelectionUtils. Results are compared with the project's known starting pixels or with a
 * snapshot taken just before the call, and undo must bring that snapshot back. The stereo and tile
 * cases depend on global hooks, which are registered before a project is made and removed only
 * after the projects are gone.
 */
#include "FloatingTestProject.h"

#include "AllocationFailure.h"

#include "history/ProcessedOperation.h"
#include "image/ProjectOverlays.h"
#include "painting/DrawingProcessorHooks.h"
#include "painting/StereoDrawProcessor.h"
#include "project/ItemSelection.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"

#include <QScopeGuard>

namespace {

using FloatingSelectionPlacementTest = FloatingTestProject;

// Builds the block from the current state of the project: selected layers (those inside selected
// groups included), selected time line frames and the pixel selection. Layer, frame and pixel
// selections must therefore be made before the call. Without an active pixel selection a null map
// is passed instead of an empty one.
bool lift(TProject &project)
{
    TProjectLayerStack &stack = project.getLayerStack();
    const QStringList ids = stack.getLayerIds(flsSelected, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
                                              {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    const TPixelSelection &selection = *project.pixelSelection();
    return project.floatingPixelDefinition()->setup(
        stack, ids, project.tileMapEngine(), project.timeLine()->getSelectedFrames(), project.getActiveFrameIndex(),
        project.getFrameCount(), selection.active() ? selection.map() : nullptr);
}

// A block of the given size over floating frames 1..frames for the layers at the given positions,
// every pixel of floating frame i holding 200 + 10 * layer + i, every selection bit set.
void makeBlock(TProject &project, const TRectangle &area, int32_t frames, int32_t firstProjectFrame,
               const std::vector<int32_t> &positions, bool alpha = false)
{
    // Floating frames count from 1, so three frames give the indices 1, 2, 3 wherever the block
    // starts in the project.
    std::vector<int32_t> indices;
    for (int32_t i = 1; i <= frames; ++i)
        indices.push_back(i);
    TPlaneTypeSet planes{fctIndexedColor};
    if (alpha)
        planes.include(fctAlpha);
    TFloatingPixelDefinition &def = *project.floatingPixelDefinition();
    ASSERT_TRUE(def.setup(area, indices, planes, firstProjectFrame, project.getFrameCount()));
    for (int32_t position : positions) {
        // The block's layer carries the id of a project layer, which ties it to the layer it will
        // be written to. ASSERT_TRUE returns from the enclosing function, which is why this helper
        // returns void.
        ASSERT_TRUE(def.pixelData()->addLayer(project.getLayerStack().layerAt(position)->id(), -1));
        TFramePlanes *source = def.pixelData()->layers().back()->frameProvider()->getSourceFramePlanes();
        for (int32_t i = 1; i <= frames; ++i) {
            // Layer 1, floating frame 2 holds 200 + 10 + 2 = 212, so a pixel that lands in the
            // wrong layer or frame can be told by its value. The sum has to stay below 256 to
            // survive the cast.
            source->getFrame(fctIndexedColor, i)->fill(uint8_t(200 + 10 * position + i));
            if (alpha)
                source->getFrame(fctAlpha, i)->fill(255);
        }
    }
    ASSERT_TRUE(def.createSelectionFromPixels());
}

// A 4 x 3 block moved to (-2, 5) covers columns -2 to 1 and rows 5 to 7 of the 16 x 8 frame. Only
// block columns 2 and 3 are inside, so the modified area has to be the clipped (0, 5, 2, 3).
TEST_F(FloatingSelectionPlacementTest, BlockHalfOutsideLeftWritesOnlyItsInsidePartAndUndoes)
{
    TProject &project = makeProject(1, 1);
    selectRectangle(project, TRectangle::fromValues(2, 2, 4, 3));
    ASSERT_TRUE(lift(project));
    TFloatingPixelDefinition &def = definition(project);
    // Mark the block's columns so that a shifted copy shows.
    TFramePlanes *block = def.pixelData()->layers()[0]->frameProvider()->getSourceFramePlanes();
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            block->getFrame(fctIndexedColor, 1)->setPixel(x, y, uint8_t(150 + x));
    // The offset is the block's new top left corner, not a distance from where it was lifted at
    // (2, 2).
    def.setOffset(TPoint(-2, 5));
    // Taken after the lift and the marking, so undo is measured against the state right before
    // placing.
    const auto before = snapshot(project);

    TRectangle modified;
    std::unique_ptr<TCombinedOperation> operation = TFloatingSelectionUtils::placeToCanvas(project, modified);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(modified, TRectangle::fromValues(0, 5, 2, 3));
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            // Frame column 0 shows block column 2, which holds 150 + 2 = 152, and column 1 shows
            // 153. A copy that started at block column 0 instead would give 150 and 151.
            const bool written = x < 2 && y >= 5;
            EXPECT_EQ(pixel(project, 0, 1, x, y), written ? uint8_t(152 + x) : original(0, 1, x, y)) << x << "," << y;
        }
    // The block stays floating: placing only writes it.
    EXPECT_TRUE(def.isActive());

    ASSERT_TRUE(operation->undo());
    EXPECT_EQ(snapshot(project), before);
    ASSERT_TRUE(operation->redo());
    // Pixel (1, 7) is the last one written, the block's bottom right corner, so redo has to bring
    // back the whole clipped part.
    EXPECT_EQ(pixel(project, 0, 1, 1, 7), 153);
}

// Three floating frames starting at project frame 5 of 6 go to frames 5, 6 and 1.
TEST_F(FloatingSelectionPlacementTest, BlockPastTheLastFrameWrapsToTheFirst)
{
    TProject &project = makeProject(1, 6);
    makeBlock(project, TRectangle::fromValues(1, 1, 2, 2), 3, 5, {0});
    TRectangle modified;
    ASSERT_NE(TFloatingSelectionUtils::placeToCanvas(project, modified), nullptr);
    // Indexed by project frame, with entry 0 unused. A zero means that the frame keeps its own
    // pixel; floating frame 3 wraps round, so 203 is expected in frame 1.
    const int32_t expected[] = {0, 203, 0, 0, 0, 201, 202};
    for (int32_t f = 1; f <= 6; ++f)
        EXPECT_EQ(pixel(project, 0, f, 2, 2), expected[f] ? uint8_t(expected[f]) : original(0, f, 2, 2)) << f;
    // The block covers (1, 1) to (2, 2), so (3, 3) is just outside it even in a frame that was
    // written.
    EXPECT_EQ(pixel(project, 0, 1, 3, 3), original(0, 1, 3, 3));
}

// One locked layer out of two is skipped with a single warning while the other is still written.
// With both locked nothing is left to write, so the result is null and there is one error in place
// of warnings.
TEST_F(FloatingSelectionPlacementTest, LockedLayersAreLeftOutWithOneWarningOrAnError)
{
    struct {
        std::vector<int32_t> locked;
        bool placed;
        int warnings;
        int errors;
    } const cases[] = {{{}, true, 0, 0}, {{1}, true, 1, 0}, {{0, 1}, false, 0, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locked.size());
        TProject &project = makeProject(2, 2);
        makeBlock(project, TRectangle::fromValues(0, 0, 3, 3), 2, 1, {0, 1});
        for (int32_t position : c.locked)
            layer(project, position).setLocked(true);
        // The recorder outlives each round, so notifications from earlier rounds or from the setup
        // would be added to the counts below.
        FRecorder->notificationKinds.clear();
        TRectangle modified;
        const bool placed = TFloatingSelectionUtils::placeToCanvas(project, modified) != nullptr;
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(FRecorder->count(nkWarning), c.warnings);
        EXPECT_EQ(FRecorder->count(nkError), c.errors);
        // Both layers are checked in both frames, since a locked layer must keep its pixels even
        // when placing succeeds for the other one.
        for (int32_t position = 0; position < 2; ++position) {
            const bool locked = std::find(c.locked.begin(), c.locked.end(), position) != c.locked.end();
            for (int32_t f = 1; f <= 2; ++f)
                EXPECT_EQ(pixel(project, position, f, 1, 1),
                          locked ? original(position, f, 1, 1) : uint8_t(200 + 10 * position + f));
        }
    }
}

// A block pixel can be left out in three ways: zero alpha, the provider's transparent colour
// index, or a cleared bit in the selection map. Block pixels 0, 1 and 2 land at x = 4, 5 and 6 of
// row 2.
TEST_F(FloatingSelectionPlacementTest, TransparentPixelsOfTheBlockLeaveTheLayer)
{
    enum Kind { alphaBlock, colorWithoutTransparent, colorWithTransparent };
    for (const Kind kind : {alphaBlock, colorWithoutTransparent, colorWithTransparent}) {
        SCOPED_TRACE(int(kind));
        TProject &project = makeProject(1, 1, 16, 8, kind == alphaBlock);
        makeBlock(project, TRectangle::fromValues(4, 2, 3, 1), 1, 1, {0}, kind == alphaBlock);
        TStandardFrameProvider &provider = *definition(project).pixelData()->layers()[0]->frameProvider();
        TFramePlanes *block = provider.getSourceFramePlanes();
        // Block pixel 0 is see-through, 1 is opaque, 2 is outside the block's shape.
        if (kind == alphaBlock)
            block->getFrame(fctAlpha, 1)->setPixel(0, 0, 0);
        if (kind == colorWithTransparent) {
            // The block is filled with 201, so index 17 makes only the pixel set on the next line
            // see-through.
            provider.setTransparentColorIndex(17);
            block->getFrame(fctIndexedColor, 1)->setPixel(0, 0, 17);
        }
        // Only the shape changes here; the pixel itself still holds 201, so writing it by mistake
        // would show at (6, 2).
        definition(project).selectionMap()->clearValue(2, 0);
        if (kind == alphaBlock) {
            // Blending through alpha goes by colours: give both sides one palette of distinct ones.
            TRGBTable8 table{};
            // The first component is i itself, so no two entries are equal and an opaque blended
            // colour leads back to a single index.
            for (int i = 0; i < 256; ++i)
                table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
            frame(project, 0, 1).setPalette(&table, fpsOverrideBackup);
            block->getFrame(fctIndexedColor, 1)->setPalette(&table, fpsOverrideBackup);
        }
        TRectangle modified;
        ASSERT_NE(TFloatingSelectionUtils::placeToCanvas(project, modified), nullptr);
        // Without alpha or a transparent index nothing marks block pixel 0 as see-through, so it
        // is written like its neighbour.
        EXPECT_EQ(pixel(project, 0, 1, 4, 2), kind == colorWithoutTransparent ? 201 : original(0, 1, 4, 2));
        EXPECT_EQ(pixel(project, 0, 1, 5, 2), 201);
        EXPECT_EQ(pixel(project, 0, 1, 6, 2), original(0, 1, 6, 2));
    }
}

// The selected pixels (3, 2) and (5, 3) span a 3 x 2 box. With the block at (10, 5) they become
// (10, 5) and (12, 6).
TEST_F(FloatingSelectionPlacementTest, ShapeBecomesThePixelSelectionAtTheBlockPosition)
{
    for (const bool withBackup : {false, true}) {
        SCOPED_TRACE(withBackup);
        TProject &project = makeProject(1, 1);
        selectPixels(project, {{3, 2}, {5, 3}});
        ASSERT_TRUE(lift(project));
        // With the selection used for lifting gone, whatever is active later can only come from
        // the floating block.
        project.pixelSelection()->reset();
        ASSERT_FALSE(project.pixelSelection()->active());
        definition(project).setOffset(TPoint(10, 5));

        TFloatingSelectionUtils::applySelectionToProject(project, withBackup);
        TPixelSelection &selection = *project.pixelSelection();
        ASSERT_TRUE(selection.active());
        EXPECT_EQ(selection.map()->getMinArea(), TRectangle::fromValues(10, 5, 3, 2));
        EXPECT_TRUE(selection.map()->getValue(10, 5));
        EXPECT_TRUE(selection.map()->getValue(12, 6));
        // This pixel is inside the bounding box but was not selected, so it shows that the shape
        // is applied and not its rectangle.
        EXPECT_FALSE(selection.map()->getValue(11, 5));
        // The backup holds the shape only when asked to.
        EXPECT_EQ(selection.mapBackup()->getValue(12, 6), withBackup);
    }
}

TEST_F(FloatingSelectionPlacementTest, CutClearsTheShapeInEverySelectedFrameAndUndoes)
{
    // A layer's own transparent colour wins over the colour passed to cutOff: with -1 the passed 9
    // is used, with 3 the hole is filled with 3.
    struct {
        int32_t layerTransparent;
        int32_t expectedFill;
    } const cases[] = {{-1, 9}, {3, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layerTransparent);
        TProject &project = makeProject(2, 6);
        layer(project, 1).setTransparentColor(c.layerTransparent);
        // Frames 3 and 5 are not adjacent, so a cut running over the range between them would show
        // in frame 4.
        selectFrames(project, {3, 5});
        // An L at the right edge of the project.
        selectPixels(project, {{14, 5}, {14, 6}, {14, 7}, {15, 7}});
        ASSERT_TRUE(lift(project));
        const auto before = snapshot(project);

        std::unique_ptr<TCombinedOperation> cut =
            TFloatingSelectionUtils::cutOff(project, definition(project), 9);
        ASSERT_NE(cut, nullptr);
        EXPECT_TRUE(project.unsavedChanges());
        for (int32_t f = 1; f <= 6; ++f) {
            const bool cutFrame = f == 3 || f == 5;
            EXPECT_EQ(pixel(project, 1, f, 14, 6), cutFrame ? uint8_t(c.expectedFill) : original(1, f, 14, 6)) << f;
            EXPECT_EQ(pixel(project, 1, f, 15, 7), cutFrame ? uint8_t(c.expectedFill) : original(1, f, 15, 7)) << f;
            // Layer 0 is cut as well but was given no transparent colour, so it gets 9 in both
            // rounds.
            EXPECT_EQ(pixel(project, 0, f, 14, 7), cutFrame ? uint8_t(9) : original(0, f, 14, 7)) << f;
            // Inside the block's rectangle but outside the L.
            EXPECT_EQ(pixel(project, 1, f, 15, 5), original(1, f, 15, 5)) << f;
        }
        ASSERT_TRUE(cut->undo());
        EXPECT_EQ(snapshot(project), before);
    }
}

// With stereo drawing on, a block placed or cut over frames other than the active one whose
// records run out of memory part way leaves every frame as it was: the stereo copy's place too,
// and no pixel of the active frame lands in the others.
TEST_F(FloatingSelectionPlacementTest, StereoChangesOverOtherFramesFailingPartWayLeaveEveryFrameAsItWas)
{
    registerDrawingProcessorHooks();
    // The projects go before the hooks that made their processors.
    const auto hooksEnd = qScopeGuard([this] {
        dropProjects();
        unregisterDrawingProcessorHooks();
    });
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "place");
        TAllocationFailure failure;
        int32_t refusals = 0;
        // Each round lets allocation n fail in a fresh project, so the failure moves one step
        // further every time. The loop ends with the first round whose call finishes before
        // reaching allocation n.
        for (int32_t n = 0;; ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
            TProject &project = makeProject(1, 3);
            ASSERT_NE(project.stereoDrawProcessor(), nullptr);
            project.stereoDrawProcessor()->settings().mode = tdmSmartCopy;
            ASSERT_TRUE(project.isStereoDrawingEnabled());
            selectFrames(project, {2, 3});
            selectRectangle(project, TRectangle::fromValues(2, 2, 3, 3));
            ASSERT_TRUE(lift(project));
            const auto before = snapshot(project);
            // Discards errors counted during the setup, so the limit of one below concerns only
            // the call under test.
            FEnvironment.takeErrorCount();
            std::unique_ptr<TCombinedOperation> operation;
            TRectangle modified;
            const bool reached = failure.run(n, [&] {
                operation = cut ? TFloatingSelectionUtils::cutOff(project, definition(project), 9)
                                : TFloatingSelectionUtils::placeToCanvas(project, modified);
            });
            EXPECT_LE(FEnvironment.takeErrorCount(), 1u);
            // A failed allocation may still leave a usable operation, so both outcomes are
            // accepted. An operation must show the complete change, and a null result must come
            // with untouched frames.
            if (operation) {
                // The copy lands half the width to the right, in the block's frames only.
                for (int32_t f : {2, 3})
                    EXPECT_EQ(pixel(project, 0, f, 10, 3), cut ? uint8_t(9) : original(0, f, 2, 3)) << f;
                // Frame 1 is active but not among the selected frames 2 and 3, so neither the
                // block nor its stereo copy may change it.
                EXPECT_EQ(pixels(project, 0, 1), before[0]);
                // After this undo the snapshot check below holds for both branches.
                ASSERT_TRUE(operation->undo());
            } else {
                ++refusals;
            }
            EXPECT_EQ(snapshot(project), before);
            dropProjects();
            if (!reached)
                break;
        }
        // At least one failure must have led to a null result; otherwise the rounds would not have
        // tried the path that restores the frames.
        EXPECT_GT(refusals, 0);
    }
}

// Nothing is lifted, so the definition exists but is inactive. Both operations are then null, the
// modified area stays empty, and no selection appears even with the backup asked for.
TEST_F(FloatingSelectionPlacementTest, InactiveDefinitionDoesNothing)
{
    TProject &project = makeProject(1, 1);
    const auto before = snapshot(project);
    TRectangle modified;
    EXPECT_EQ(TFloatingSelectionUtils::placeToCanvas(project, modified), nullptr);
    EXPECT_TRUE(modified.isEmpty());
    EXPECT_EQ(TFloatingSelectionUtils::cutOff(project, definition(project), 9), nullptr);
    TFloatingSelectionUtils::applySelectionToProject(project, true);
    EXPECT_FALSE(project.pixelSelection()->active());
    EXPECT_EQ(snapshot(project), before);
}

// Tile-map projects of 32 x 16 pixels in 8 x 8 tiles whose engine places tiles.
class FloatingTilePlacementTest : public FloatingTestProject {
protected:
    void SetUp() override
    {
        FloatingTestProject::SetUp();
        registerTileMapEngineHooks();
    }
    // The projects are cleared before the hooks are unregistered, and the base class is torn down
    // last, the reverse of SetUp.
    void TearDown() override
    {
        FProjects.clear();
        unregisterTileMapEngineHooks();
        FloatingTestProject::TearDown();
    }
    TProject &makeTileProject()
    {
        TProject &project = makeProject(1, 1, 32, 16);
        EXPECT_TRUE(project.initTileMappingEnine(8, 8));
        project.projectType = ptTileMap;
        TTileMapEngine &engine = *project.tileMapEngine();
        engine.setUpdateMode(tmumPlaceTiles);
        // Tiles 1..3 of one colour each; map row 0 shows 1, 2, 3, 1, row 1 stays empty.
        for (uint8_t color : {uint8_t(61), uint8_t(62), uint8_t(63)}) {
            auto solid = std::make_unique<TTile>(8, 8, false);
            solid->colorFrame().fill(color);
            EXPECT_TRUE(engine.getTileLibrary()->addTile(std::move(solid)));
        }
        TTileMap &map = *engine.getTileMap(layer(project, 0).id(), 1);
        // x % 3 + 1 gives 1, 2, 3 and then 1 again for the four columns. Index 0 is left for empty
        // cells.
        for (int32_t x = 0; x < 4; ++x)
            map.setTile(x, 0, x % 3 + 1);
        // Rendering comes before the backup, so the backup holds the tiles' pixels and not the
        // frame's earlier content.
        engine.renderMap(layer(project, 0).id(), 1);
        project.backupActiveFrameData();
        return project;
    }
    // Reads the map row by row, so cell (x, y) of the 4 x 2 map is entry y * 4 + x.
    static std::vector<uint32_t> cells(TProject &project)
    {
        const TTileMap &map = *project.tileMapEngine()->getTileMap(layer(project, 0).id(), 1);
        std::vector<uint32_t> result;
        for (int32_t y = 0; y < map.height(); ++y)
            for (int32_t x = 0; x < map.width(); ++x)
                result.push_back(map.getTile(x, y)->asLongWord());
        return result;
    }
};

TEST_F(FloatingTilePlacementTest, WholeTilesArePlacedAndCutAndBothUndo)
{
    TProject &project = makeTileProject();
    ASSERT_TRUE(project.tileMapEngine()->syncModeEnabled());
    // Three pixels inside tile (1, 0) lift that whole tile.
    selectRectangle(project, TRectangle::fromValues(9, 2, 3, 1));
    ASSERT_TRUE(lift(project));
    TFloatingPixelDefinition &def = definition(project);
    ASSERT_TRUE(def.pixelData()->containsTileMapData());
    // Pixels 9 to 11 of row 2 are in the tile that starts at x = 8, so the lifted area grows to
    // that tile's full 8 x 8 pixels.
    ASSERT_EQ(def.projectArea(), TRectangle::fromValues(8, 0, 8, 8));
    const std::vector<uint32_t> start = cells(project);

    std::unique_ptr<TCombinedOperation> cut = TFloatingSelectionUtils::cutOff(project, def, 9);
    ASSERT_NE(cut, nullptr);
    // In tile data the cut empties the cell: entry 1 goes from 2 to 0, and the fill colour 9 plays
    // no part in the map.
    EXPECT_EQ(cells(project), (std::vector<uint32_t>{1, 0, 3, 1, 0, 0, 0, 0}));
    EXPECT_EQ(pixel(project, 0, 1, 12, 4), pixel(project, 0, 1, 4, 12)); // the empty tile

    // Pixel (16, 8) is the corner of cell (2, 1), which is entry 1 * 4 + 2 = 6 in the list below.
    def.setOffset(TPoint(16, 8));
    TRectangle modified;
    std::unique_ptr<TCombinedOperation> place = TFloatingSelectionUtils::placeToCanvas(project, modified);
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(modified, TRectangle::fromValues(16, 8, 8, 8));
    EXPECT_EQ(cells(project), (std::vector<uint32_t>{1, 0, 3, 1, 0, 0, 2, 0}));
    EXPECT_EQ(pixel(project, 0, 1, 20, 12), 62);

    // Undone in reverse order, because the placing was recorded on top of the map the cut had
    // left.
    ASSERT_TRUE(place->undo());
    ASSERT_TRUE(cut->undo());
    EXPECT_EQ(cells(project), start);
    EXPECT_EQ(pixel(project, 0, 1, 12, 4), 62);
}

} // namespace
