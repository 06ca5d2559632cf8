/*
 * Checks how a block of pixels lifted out of a project's layers and frames is set up, placed,
 * turned, flattened, copied and released. A test fills the project's definition either through the
 * local lift helper, which hands over the selected layers and frames, or through a setup overload
 * that needs no layer stack, and then reads the block back with floatingFrame. Two coordinate
 * systems meet here: expected values use project positions and project frames, while block pixels
 * count from the block's offset and block frames count from 1 in selection order. References into
 * a block or project stay usable only until that project is dropped.
 */
#include "AllocationFailure.h"
#include "FloatingTestProject.h"

#include "image/ColorTable.h"
#include "project/ItemSelection.h"
#include "tilemap/Tile.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"

#include <functional>
#include <string>

namespace {

using FloatingPixelDefinitionTest = FloatingTestProject;

// Lifts the selected layers and frames of the project into its definition.
bool lift(TProject &project, const TBooleanMap *selectionMap)
{
    // The ids are restricted to multi-frame and single-frame layers of the selection, so setup
    // receives just those two layer types.
    TProjectLayerStack &stack = project.getLayerStack();
    const QStringList ids = stack.getLayerIds(flsSelected, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
                                              {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    // A null selectionMap means no pixel selection limits the lift: the tests that pass null find
    // project pixel (4, 2) at the same (4, 2) in the block.
    return project.floatingPixelDefinition()->setup(stack, ids, project.tileMapEngine(),
                                                    project.timeLine()->getSelectedFrames(),
                                                    project.getActiveFrameIndex(), project.getFrameCount(), selectionMap);
}

// Gives a writable reference into the block. layerIdx counts from 0 and frame from 1 within the
// block, so it is not a project frame number. Nothing is checked on the way, so the caller needs
// an active definition that holds this layer, frame and plane. Fetch the frame again after an
// operation that may rebuild the planes, as the rotation test does.
TFrame &floatingFrame(TFloatingPixelDefinition &definition, int32_t layerIdx, int32_t frame,
                      TFrameContainerType plane = fctIndexedColor)
{
    TFramePlanes *planes = definition.pixelData()->layers()[size_t(layerIdx)]->frameProvider()->getSourceFramePlanes();
    return *planes->getFrame(plane, frame);
}

TEST_F(FloatingPixelDefinitionTest, ProjectGetsItsDefinitionUnderItsUidHiddenOneNone)
{
    TProject &project = makeProject();
    ASSERT_NE(project.floatingPixelDefinition(), nullptr);
    EXPECT_EQ(TFloatingPixelDefinition::findByProjectUid(project.uid()), project.floatingPixelDefinition());
    EXPECT_FALSE(project.isFloatingSelectionActive());

    TProject hidden(true);
    EXPECT_EQ(hidden.floatingPixelDefinition(), nullptr);
    EXPECT_FALSE(hidden.isFloatingSelectionActive());

    // The uid is copied first because clearing FProjects destroys the project that the reference
    // names. The lookup afterwards shows that the definition's registration ends together with its
    // project.
    const QString uid = project.uid();
    FProjects.clear();
    EXPECT_EQ(TFloatingPixelDefinition::findByProjectUid(uid), nullptr);
}

TEST_F(FloatingPixelDefinitionTest, FramesKeepTheirGapsAndWrapPastTheLastProjectFrame)
{
    TProject &project = makeProject(1, 10);
    selectFrames(project, {3, 5, 6});
    project.setActiveFrameIndex(5);
    ASSERT_TRUE(lift(project, nullptr));
    TFloatingPixelData &data = *definition(project).pixelData();

    // Block frames are numbered relative to the first selected one, which keeps the gaps: 3, 5 and
    // 6 become 3-3+1 = 1, 5-3+1 = 3 and 6-3+1 = 4.
    EXPECT_EQ(data.frameIndices(), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(data.firstProjectFrameIndex(), 3);
    // The active index is a position in that list and not one of its values: project frame 5 is
    // the second lifted frame, hence 2 rather than 3.
    EXPECT_EQ(data.activeFrameIndex(), 2);
    // Starting at 9 in a project of ten frames, the distances 0, 2 and 3 lead to 9, 11 and 12, and
    // the last two wrap round to 1 and 2. The last frame index is therefore smaller than the
    // first.
    struct {
        int32_t first;
        std::vector<int32_t> projectFrames;
        int32_t last;
    } const cases[] = {{3, {3, 5, 6}, 6}, {9, {9, 1, 2}, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        data.setFirstProjectFrameIndex(c.first);
        std::vector<int32_t> projectFrames;
        for (int32_t i = 1; i <= data.frameCount(); ++i)
            projectFrames.push_back(data.getProjectFrameIndex(i));
        EXPECT_EQ(projectFrames, c.projectFrames);
        EXPECT_EQ(data.lastProjectFrameIndex(), c.last);
    }
    // The loop left the block starting at frame 9, so it goes back to 3 before project frames are
    // looked up. Frame 4 lies in the gap between 3 and 5 and has no floating frame, which is
    // answered with -1.
    data.setFirstProjectFrameIndex(3);
    EXPECT_EQ(data.getFrameIndex(5), 2);
    EXPECT_EQ(data.getFrameIndex(4), -1);
    // Floating frame 2 holds project frame 5, floating frame 3 project frame 6.
    EXPECT_EQ(floatingFrame(definition(project), 0, 2).getPixel(4, 2), original(0, 5, 4, 2));
    EXPECT_EQ(floatingFrame(definition(project), 0, 3).getPixel(4, 2), original(0, 6, 4, 2));
    // The timeline's playback range reaches over the floating frames.
    selectFrames(project, {4, 5});
    // Just frames 4 and 5 are selected, yet the range runs from 3 to 6, the first and last project
    // frames the block covers.
    EXPECT_EQ(project.timeLine()->getPlaybackRangeStart(), 3);
    EXPECT_EQ(project.timeLine()->getPlaybackRangeEnd(), 6);
}

TEST_F(FloatingPixelDefinitionTest, LShapedSelectionGivesItsBoundingBlockWithTransparentOutside)
{
    TProject &project = makeProject(2, 1);
    // An L: column x = 3 for y = 2..4, then the foot (4, 4) and (5, 4).
    selectPixels(project, {{3, 2}, {3, 3}, {3, 4}, {4, 4}, {5, 4}});
    ASSERT_TRUE(lift(project, project.pixelSelection()->map()));
    TFloatingPixelDefinition &def = definition(project);

    EXPECT_TRUE(def.selectionMapGiven());
    // The selected pixels span x = 3..5 and y = 2..4, so the block starts at (3, 2) and is 3 x 3,
    // although five of its nine pixels are selected.
    EXPECT_EQ(def.offset(), TPoint(3, 2));
    EXPECT_EQ(def.size(), TPoint(3, 3));
    ASSERT_EQ(def.pixelData()->layers().size(), 2u);
    EXPECT_EQ(def.pixelData()->getLayerIds(),
              (QStringList{layer(project, 0).id(), layer(project, 1).id()}));
    for (int32_t l = 0; l < 2; ++l) {
        // Pixels of the block outside the shape need an index that marks them as see-through, so
        // after the lift the block's layers must have a transparent colour, whatever number it is.
        const int32_t transparent = def.pixelData()->layers()[size_t(l)]->frameProvider()->getTransparentColorIndex();
        EXPECT_NE(transparent, -1);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 3; ++x) {
                // In block coordinates the L is column 0 plus row 2. Block pixel (1, 2) is project
                // pixel (4, 4) and keeps its value, while (1, 1) is project pixel (4, 3), which
                // was not selected and must be transparent.
                const bool inL = x == 0 || y == 2;
                EXPECT_EQ(def.selectionMap()->getValue(x, y), inL) << x << "," << y;
                EXPECT_EQ(floatingFrame(def, l, 1).getPixel(x, y),
                          inL ? original(l, 1, 3 + x, 2 + y) : uint8_t(transparent))
                    << l << ":" << x << "," << y;
            }
    }
    // Lifting copies: the layers are untouched.
    EXPECT_EQ(pixel(project, 0, 1, 4, 2), original(0, 1, 4, 2));
}

TEST_F(FloatingPixelDefinitionTest, SetupFailsAndStaysReleasedWithoutPixelsOrLayers)
{
    TProject &project = makeProject();
    // The map has a proper size but no set pixel. Such a selection is refused, which differs from
    // passing null, where the lift takes place without a selection.
    TBooleanMap empty;
    ASSERT_TRUE(empty.resize(16, 8, false));
    EXPECT_FALSE(lift(project, &empty));
    EXPECT_FALSE(definition(project).isActive());
    EXPECT_EQ(definition(project).offset(), undefinedPoint);

    // An id that matches no layer leaves nothing to copy, so setup must answer false and leave the
    // definition inactive.
    EXPECT_FALSE(definition(project).setup(project.getLayerStack(), {QStringLiteral("no such layer")}, nullptr, {1}, 1,
                                           project.getFrameCount(), nullptr));
    EXPECT_FALSE(definition(project).isActive());
}

TEST_F(FloatingPixelDefinitionTest, TileProjectWidensToWholeTilesAndCopiesMaps)
{
    // The hooks are registered before the project gets its tile engine and are taken away after
    // the project is gone. The inner scope together with FProjects.clear() keeps that order.
    registerTileMapEngineHooks();
    {
        TProject &project = makeProject(1, 1, 32, 32);
        ASSERT_TRUE(project.initTileMappingEnine(16, 16));
        project.projectType = ptTileMap;
        project.tileMapEngine()->setUpdateMode(tmumPlaceTiles);
        // The rectangle covers x = 18..20 and y = 3..5, which lies within one 16 x 16 tile, column
        // 1 and row 0. The lifted area therefore grows to that tile, (16, 0) with size 16 x 16.
        selectRectangle(project, TRectangle::fromValues(18, 3, 3, 3));
        ASSERT_TRUE(lift(project, project.pixelSelection()->map()));
        TFloatingPixelDefinition &def = definition(project);
        EXPECT_EQ(def.projectArea(), TRectangle::fromValues(16, 0, 16, 16));
        // After widening to whole tiles the 3 x 3 shape no longer describes the block, so it does
        // not count as given and the definition's own map is completely set.
        EXPECT_FALSE(def.selectionMapGiven());
        EXPECT_TRUE(def.selectionMap()->isSet());
        EXPECT_EQ(def.pixelData()->containsTileMapData(), project.tileMapEngine()->syncModeEnabled());
        FProjects.clear();
    }
    unregisterTileMapEngineHooks();
}

TEST_F(FloatingPixelDefinitionTest, RotateTurnsAboutTheCentreAndFlipKeepsThePlace)
{
    TProject &project = makeProject();
    TFloatingPixelDefinition &def = definition(project);
    ASSERT_TRUE(def.setup(TRectangle::fromValues(10, 10, 5, 2), {1}, TPlaneTypeSet{fctIndexedColor}, 1, 3));
    // This setup overload takes an area and frames but no layers, so a layer is added before there
    // are pixels to write. The -1 stands for no transparent colour.
    ASSERT_TRUE(def.pixelData()->addLayer(QStringLiteral("a"), -1));
    ASSERT_TRUE(def.createSelectionFromPixels());
    // The selection made from the pixels covers the whole 5 x 2 block here, so clearing (4, 1)
    // leaves exactly one gap. Value 7 marks the same place in the pixels, against 1 everywhere
    // else.
    def.selectionMap()->clearValue(4, 1);
    floatingFrame(def, 0, 1).fill(1);
    floatingFrame(def, 0, 1).setPixel(4, 1, 7);
    // The one pixel outside the shape must stay where the shape's gap goes.
    auto gapAndMarkAgree = [&def]() {
        // Map and pixels are turned separately, so they could drift apart. A position may hold a 7
        // exactly when the map is unset there, and the count of one also rejects a result in which
        // both the gap and the mark have vanished.
        int32_t gaps = 0;
        for (int32_t y = 0; y < def.size().y; ++y)
            for (int32_t x = 0; x < def.size().x; ++x) {
                const bool gap = !def.selectionMap()->getValue(x, y);
                gaps += gap ? 1 : 0;
                if (gap != (floatingFrame(def, 0, 1).getPixel(x, y) == 7))
                    return false;
            }
        return gaps == 1;
    };

    def.rotate(rm90);
    EXPECT_EQ(def.size(), TPoint(2, 5));
    // The block turns about its centre, so half of the size difference moves the corner. With 5 x
    // 2 becoming 2 x 5 that is 1.5 pixels on both axes, of which a whole pixel is used: x = 10 + 1
    // = 11 and y = 10 - 1 = 9.
    EXPECT_EQ(def.offset(), TPoint(11, 9));
    EXPECT_EQ(def.pixelData()->getWidth(), 2);
    EXPECT_EQ(def.pixelData()->getHeight(), 5);
    // The frame is asked as well as the pixel data, since a turn has to change the stored size and
    // the size of the frames together.
    EXPECT_EQ(floatingFrame(def, 0, 1).width(), 2);
    EXPECT_TRUE(gapAndMarkAgree());

    def.flip(fmVertical);
    EXPECT_EQ(def.size(), TPoint(2, 5));
    EXPECT_EQ(def.offset(), TPoint(11, 9));
    EXPECT_TRUE(gapAndMarkAgree());

    // The flip in between means the two turns do not restore the first picture, so this checks the
    // size and the agreement of gap and mark, not fixed positions.
    def.rotate(rm270);
    EXPECT_EQ(def.size(), TPoint(5, 2));
    EXPECT_TRUE(gapAndMarkAgree());
}

TEST_F(FloatingPixelDefinitionTest, MergeFlattensLayersIntoOneWithTheSameFrames)
{
    TProject &project = makeProject(2, 4);
    // The top layer shows the lower one through its transparent colour in the left half.
    layer(project, 0).setTransparentColor(0);
    // Index 0 is now transparent in layer 0, so filling its columns 0 to 7 with 0 opens them to
    // layer 1 in the four frames.
    for (int32_t f = 1; f <= 4; ++f)
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                frame(project, 0, f).setPixel(x, y, 0);
    selectFrames(project, {1, 3, 4});
    ASSERT_TRUE(lift(project, nullptr));
    TFloatingPixelDefinition &def = definition(project);
    ASSERT_TRUE(def.merge());

    TFloatingPixelData &data = *def.pixelData();
    ASSERT_EQ(data.layers().size(), 1u);
    // The flattened layer comes from two sources and carries an empty id instead of one of theirs.
    EXPECT_EQ(data.layers()[0]->layerId(), QString());
    EXPECT_EQ(data.frameIndices(), (std::vector<int32_t>{1, 3, 4}));
    // Block frame 2 is project frame 3, the second of 1, 3 and 4. At x = 2 the value comes from
    // layer 1 through the opened half, at x = 12 from layer 0.
    EXPECT_EQ(floatingFrame(def, 0, 2).getPixel(2, 1), original(1, 3, 2, 1));
    EXPECT_EQ(floatingFrame(def, 0, 2).getPixel(12, 1), original(0, 3, 12, 1));
}

TEST_F(FloatingPixelDefinitionTest, InSelectionReadsTheMapUnderAProjectPosition)
{
    TProject &project = makeProject();
    TFloatingPixelDefinition &def = definition(project);
    // An inactive definition has no map to read, and the question must still be answered with
    // false.
    EXPECT_FALSE(def.inSelection(TFloatPoint{4.0, 4.0}));
    selectPixels(project, {{4, 3}, {6, 4}});
    ASSERT_TRUE(lift(project, project.pixelSelection()->map()));
    ASSERT_EQ(def.offset(), TPoint(4, 3));
    // The two pixels give a 3 x 2 block at (4, 3). Positions are rounded down before the lookup:
    // (4.9, 3.0) is pixel (4, 3), and (6.99, 4.5) is pixel (6, 4), both selected. (5.0, 3.0) lies
    // in the block but not in the shape. The cases 3.5 and 2.9 guard against cutting towards zero
    // after subtracting the offset, where -0.5 and -0.1 would become 0 and hit the selected
    // corner.
    struct {
        double x, y;
        bool expected;
    } const cases[] = {{3.5, 3.0, false}, {4.9, 3.0, true}, {5.0, 3.0, false},
                       {6.99, 4.5, true}, {7.0, 4.0, false}, {4.0, 2.9, false}};
    for (const auto &c : cases)
        EXPECT_EQ(def.inSelection(TFloatPoint{c.x, c.y}), c.expected) << c.x << "," << c.y;
}

TEST_F(FloatingPixelDefinitionTest, ReleaseLeavesDataHeldElsewhereIntact)
{
    TProject &project = makeProject();
    selectRectangle(project, TRectangle::fromValues(2, 2, 4, 3));
    ASSERT_TRUE(lift(project, project.pixelSelection()->map()));
    TFloatingPixelDefinition &def = definition(project);
    def.setCreatedByPaste(true);
    // This second shared reference keeps the pixel data alive beyond the release. The definition
    // may drop its own reference but must not empty the object, because another holder can still
    // be reading it.
    std::shared_ptr<TFloatingPixelData> heldByOverlay = def.pixelDataRef();
    ASSERT_TRUE(project.isFloatingSelectionActive());

    def.release();
    EXPECT_FALSE(def.isActive());
    EXPECT_FALSE(project.isFloatingSelectionActive());
    EXPECT_EQ(def.offset(), undefinedPoint);
    EXPECT_FALSE(def.createdByPaste());
    EXPECT_EQ(heldByOverlay->getWidth(), 4);
    ASSERT_NE(heldByOverlay->getFrames(layer(project, 0).id()), nullptr);
    // Block pixel (0, 0) is project pixel (2, 2), the corner of the lifted rectangle.
    EXPECT_EQ(heldByOverlay->getFrames(layer(project, 0).id())->getFrame(fctIndexedColor)->getPixel(0, 0),
              original(0, 1, 2, 2));
}

TEST_F(FloatingPixelDefinitionTest, AssignCopiesEverythingButTheFlags)
{
    TProject &project = makeProject(2, 3, 16, 8, true);
    selectFrames(project, {2, 3});
    selectPixels(project, {{1, 1}, {3, 2}});
    ASSERT_TRUE(lift(project, project.pixelSelection()->map()));
    TFloatingPixelDefinition &source = definition(project);
    // Both flags are moved away from the values expected of the copy, so a flag that was copied
    // along would show up below.
    source.setCreatedByPaste(true);
    source.setEnabled(false);

    TFloatingPixelDefinition copy{QString()};
    ASSERT_TRUE(copy.assign(source));
    EXPECT_EQ(copy.projectArea(), source.projectArea());
    EXPECT_TRUE(copy.selectionMap()->equalsOther(*source.selectionMap()));
    EXPECT_FALSE(copy.createdByPaste());
    EXPECT_TRUE(copy.enabled());
    EXPECT_EQ(copy.pixelData()->getLayerIds(), source.pixelData()->getLayerIds());
    EXPECT_EQ(copy.pixelData()->frameIndices(), source.pixelData()->frameIndices());
    // Project frames 2 and 3 were lifted, so the copy has to remember start frame 2 as well as the
    // relative frame numbers.
    EXPECT_EQ(copy.pixelData()->firstProjectFrameIndex(), 2);
    EXPECT_TRUE(copy.pixelData()->enabledFramePlanes().contains(fctAlpha));
    for (int32_t l = 0; l < 2; ++l)
        for (int32_t f = 1; f <= 2; ++f) {
            EXPECT_TRUE(floatingFrame(copy, l, f).equals(floatingFrame(source, l, f)));
            EXPECT_TRUE(floatingFrame(copy, l, f, fctAlpha).equals(floatingFrame(source, l, f, fctAlpha)));
        }
    // The copy is its own: changing it leaves the source alone.
    floatingFrame(copy, 0, 1).setPixel(0, 0, 250);
    EXPECT_NE(floatingFrame(source, 0, 1).getPixel(0, 0), 250);

    // Assigning from an inactive definition answers false and also ends what the target held: the
    // copy was active until here and is inactive afterwards.
    TFloatingPixelDefinition inactive{QString()};
    EXPECT_FALSE(copy.assign(inactive));
    EXPECT_FALSE(copy.isActive());
}

TEST_F(FloatingPixelDefinitionTest, ActiveProjectFrameChangeShowsTheMatchingFloatingFrame)
{
    TProject &project = makeProject(1, 6);
    selectFrames(project, {2, 4});
    project.setActiveFrameIndex(2);
    ASSERT_TRUE(lift(project, nullptr));
    TFloatingPixelData &data = *definition(project).pixelData();
    TProject other;
    TFloatingPixelDefinition &otherDef = *other.floatingPixelDefinition();
    ASSERT_TRUE(otherDef.setup(TRectangle::fromValues(0, 0, 2, 2), {1, 2}, TPlaneTypeSet{fctIndexedColor}, 1, 6));
    otherDef.pixelData()->setActiveFrameIndex(1);

    // Frames 2 and 4 are block frames 1 and 2. Project frame 3 lies in the gap and gives -1, and
    // going back to 2 shows that the block finds its frame again after that.
    struct {
        int32_t projectFrame;
        int32_t floatingFrame;
    } const cases[] = {{4, 2}, {3, -1}, {2, 1}};
    for (const auto &c : cases) {
        project.setActiveFrameIndex(c.projectFrame);
        EXPECT_EQ(data.activeFrameIndex(), c.floatingFrame) << c.projectFrame;
    }
    // Events of one project leave another project's block alone.
    EXPECT_EQ(otherDef.pixelData()->activeFrameIndex(), 1);
}

TEST_F(FloatingPixelDefinitionTest, ClearFrameIgnoresThePixelSelectionWhilePixelsFloat)
{
    for (const bool floating : {false, true}) {
        SCOPED_TRACE(floating);
        TProject &project = makeProject(1, 1);
        selectRectangle(project, TRectangle::fromValues(0, 0, 2, 2));
        if (floating) {
            ASSERT_TRUE(lift(project, project.pixelSelection()->map()));
        }
        project.clearFrame(1, -255, -1); // a negative colour gives the index in its low byte: 1
        // Pixel (1, 1) is inside the selection and is cleared in both rounds. Pixel (10, 5) is
        // outside: it keeps its value while the selection limits the clearing and changes to 1
        // once pixels float.
        EXPECT_EQ(pixel(project, 0, 1, 1, 1), 1);
        EXPECT_EQ(pixel(project, 0, 1, 10, 5), floating ? 1 : original(0, 1, 10, 5));
    }
}

TEST_F(FloatingPixelDefinitionTest, HarmonizeFitsIdsTransparencyAndPalettes)
{
    TProject &project = makeProject(2, 2);
    TRGBTable8 projectTable{};
    // The red part equals the index, so no two entries share a colour and matching a colour to an
    // index has one result.
    for (int i = 0; i < 256; ++i)
        projectTable[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
    for (int32_t l = 0; l < 2; ++l)
        for (int32_t f = 1; f <= 2; ++f)
            frame(project, l, f).setPalette(&projectTable, fpsOverrideBackup);
    layer(project, 1).setTransparentColor(3);

    // A two-frame block of two unknown layers; its palette holds the project's colour 9 at 40.
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 2, 1, 2));
    TRGBTable8 blockTable = projectTable;
    // Swapping two entries moves the project's colour 9 to index 40 in the block. Pixel 0 holds 40
    // to follow that colour, pixel 1 holds 7, the block's transparent index.
    std::swap(blockTable[9], blockTable[40]);
    for (int32_t f = 1; f <= 2; ++f) {
        planes.getFrame(fctIndexedColor, f)->setPalette(&blockTable, fpsOverrideBackup);
        planes.getFrame(fctIndexedColor, f)->setPixel(0, 0, 40);
        planes.getFrame(fctIndexedColor, f)->setPixel(1, 0, 7);
    }
    TFloatingPixelDefinition def{QString()};
    ASSERT_TRUE(def.setup(planes, 7));
    TFloatingPixelData &data = *def.pixelData();
    // The added layer starts without the picture, so the same planes are assigned to it and both
    // layers begin with equal frames and palettes.
    ASSERT_TRUE(data.addLayer(QStringLiteral("unknown 2"), 7));
    data.layers()[1]->frameProvider()->getSourceFramePlanes()->assign(planes);

    data.harmonize(project.getLayerStack());
    // The block's ids are unknown to the project, so its layers are matched by position and take
    // over the ids found there.
    EXPECT_EQ(data.getLayerIds(), (QStringList{layer(project, 0).id(), layer(project, 1).id()}));
    // Layer 0 has no transparent colour: the block keeps its own; layer 1's replaces it.
    EXPECT_EQ(data.layers()[0]->frameProvider()->getTransparentColorIndex(), 7);
    EXPECT_EQ(data.layers()[1]->frameProvider()->getTransparentColorIndex(), 3);
    for (int32_t l = 0; l < 2; ++l)
        for (int32_t f = 1; f <= 2; ++f) {
            TFrame &block = floatingFrame(def, l, f);
            // Index 40 showed the colour that the project keeps at 9, so the pixel is renumbered
            // to 9 and looks the same under the project's palette.
            EXPECT_EQ(block.getPixel(0, 0), 9) << l << ":" << f;
            // Transparent pixels follow the transparent index and not a colour: 7 stays in layer 0
            // and becomes 3 in layer 1.
            EXPECT_EQ(block.getPixel(1, 0), l == 0 ? 7 : 3) << l << ":" << f;
            // The palette itself is replaced too. In the block's old table entry 9 had red 40, now
            // it has the project's 9.
            EXPECT_EQ(block.getRgbTableEntry(9).red, projectTable[9].red);
        }
}

// Everything of a block: place, shape, planes and every pixel of every layer.
std::string blockState(TFloatingPixelDefinition &def)
{
    TFloatingPixelData &data = *def.pixelData();
    // Block size and data size are written separately, so a turn that reached just one of them
    // changes the text. The definition must be active, since its pixel data is dereferenced here.
    std::string state = "block " + std::to_string(def.size().x) + "x" + std::to_string(def.size().y) + " at " +
                        std::to_string(def.offset().x) + "," + std::to_string(def.offset().y) + ", data " +
                        std::to_string(data.getWidth()) + "x" + std::to_string(data.getHeight()) + ", alpha " +
                        std::to_string(data.enabledFramePlanes().contains(fctAlpha)) + "\nshape ";
    const TBooleanMap &shape = *def.selectionMap();
    for (int32_t y = 0; y < shape.height(); ++y) {
        state += '/';
        for (int32_t x = 0; x < shape.width(); ++x)
            state += shape.getValue(x, y) ? '#' : '.';
    }
    state += '\n';
    for (const auto &layer : data.layers()) {
        const TFramePlanes &planes = *layer->frameProvider()->getSourceFramePlanes();
        state += "layer " + std::to_string(planes.width()) + "x" + std::to_string(planes.height()) + ", " +
                 std::to_string(planes.frameCount()) + " frames\n";
        // A plane that is not enabled gives null and adds no line, so a frame that gained an alpha
        // plane before the change was refused is visible as extra text.
        for (int32_t f = 1; f <= planes.frameCount(); ++f)
            for (TFrameContainerType type : {fctIndexedColor, fctAlpha})
                if (const TFrame *frame = planes.getFrame(type, f)) {
                    state += "  " + std::to_string(f) + "/" + std::to_string(int(type)) + " " +
                             std::to_string(frame->width()) + "x" + std::to_string(frame->height()) + ":";
                    for (int32_t y = 0; y < frame->height(); ++y)
                        for (int32_t x = 0; x < frame->width(); ++x)
                            state += " " + std::to_string(frame->getPixel(x, y));
                    // One palette entry per frame is included, so a rebuilt frame with a different
                    // entry 0 is noticed even if its pixels agree.
                    state += " white " + std::to_string(frame->getRgbTableEntry(0).green) + "\n";
                }
    }
    return state;
}

// A block of two layers and two frames turned or given an alpha plane, with every allocation
// failing in turn: it changes completely or answers false and stays exactly as it was.
TEST_F(FloatingPixelDefinitionTest, TurnsAndAlphaChangeEveryLayerOrNone)
{
    struct Case {
        const char *name;
        std::function<bool(TFloatingPixelDefinition &)> change;
    };
    const Case cases[] = {
        {"rotate 90", [](TFloatingPixelDefinition &d) { return d.rotate(rm90); }},
        {"rotate 270", [](TFloatingPixelDefinition &d) { return d.rotate(rm270); }},
        {"add alpha", [](TFloatingPixelDefinition &d) { return d.pixelData()->addAlpha(); }},
    };
    // An L-shaped selection: a 3 x 2 block whose corner pixel is not part of it.
    auto build = [this]() -> TFloatingPixelDefinition & {
        // Dropping the earlier projects invalidates the reference returned by the previous build,
        // so the caller must finish with one block before asking for the next.
        dropProjects();
        TProject &project = makeProject(2, 2, 6, 4);
        selectFrames(project, {1, 2});
        TBooleanMap shape;
        // EXPECT is used here because the ASSERT macros return without a value, which a lambda
        // returning a reference cannot do.
        EXPECT_TRUE(shape.resize(6, 4, false));
        shape.clear();
        for (TPoint p : {TPoint(1, 1), TPoint(2, 1), TPoint(1, 2), TPoint(2, 2), TPoint(3, 2)})
            shape.setValue(p.x, p.y);
        for (int32_t position = 0; position < 2; ++position)
            layer(project, position).setTransparentColor(-1);
        EXPECT_TRUE(lift(project, &shape));
        return definition(project);
    };
    TAllocationFailure failure;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TFloatingPixelDefinition &reference = build();
        ASSERT_TRUE(c.change(reference));
        // The wanted result is kept as text, since the next build destroys the block it was read
        // from.
        const std::string completed = blockState(reference);

        int32_t refusals = 0;
        // The loop has no fixed limit. It raises the number of the failing allocation until the
        // change finishes without reaching it, so it adapts to however many allocations a change
        // makes.
        for (int32_t n = 0;; ++n) {
            SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
            TFloatingPixelDefinition &def = build();
            // The state is read before failures are switched on, because building this string
            // allocates as well.
            const std::string before = blockState(def);
            bool changed = false;
            const bool reached = failure.run(n, [&] { changed = c.change(def); });
            if (!reached) {
                EXPECT_TRUE(changed);
            }
            // A reached failure does not have to mean refusal, as the change may cope with it.
            // What counts is its answer: true requires the complete result, false the untouched
            // block.
            if (changed) {
                EXPECT_EQ(blockState(def), completed);
            } else {
                ++refusals;
                EXPECT_EQ(blockState(def), before);
            }
            if (!reached)
                break;
        }
        // Without at least one refusal the comparison with the earlier state would not have run at
        // all.
        EXPECT_GT(refusals, 0);
    }
}

TEST_F(FloatingPixelDefinitionTest, AlphaIsAddedFromAndRemovedToTheTransparentColour)
{
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 2, 1, 1));
    planes.getFrame(fctIndexedColor, 1)->setPixel(0, 0, 5);
    planes.getFrame(fctIndexedColor, 1)->setPixel(1, 0, 6);
    TFloatingPixelDefinition def{QString()};
    // Planes carry no position, so this overload leaves the offset undefined and selects the whole
    // block.
    ASSERT_TRUE(def.setup(planes, 5));
    EXPECT_EQ(def.offset(), undefinedPoint);
    EXPECT_TRUE(def.selectionMap()->isSet());

    def.pixelData()->addAlpha();
    EXPECT_TRUE(def.pixelData()->enabledFramePlanes().contains(fctAlpha));
    TFrame &alpha = floatingFrame(def, 0, 1, fctAlpha);
    // The new alpha plane is derived from the transparent index 5: the pixel holding 5 becomes
    // fully transparent with alpha 0, the one holding 6 gets some other value.
    EXPECT_EQ(alpha.getPixel(0, 0), 0);
    EXPECT_NE(alpha.getPixel(1, 0), 0);

    // Turning a block that was never placed keeps it unplaced.
    def.rotate(rm90);
    EXPECT_EQ(def.offset(), undefinedPoint);
    EXPECT_EQ(def.size(), TPoint(1, 2));
    // Turning by the remaining 270 degrees brings the block back to 2 x 1, so the pixel positions
    // below are the first ones again.
    def.rotate(rm270);

    // The pixel now holds 9 while its alpha is still 0. Removing the plane must write the
    // transparent index 5 back there, or a hidden pixel would turn visible. Its neighbour is not
    // transparent and keeps 6.
    floatingFrame(def, 0, 1).setPixel(0, 0, 9);
    def.pixelData()->removeAlpha();
    EXPECT_FALSE(def.pixelData()->enabledFramePlanes().contains(fctAlpha));
    EXPECT_EQ(floatingFrame(def, 0, 1).getPixel(0, 0), 5);
    EXPECT_EQ(floatingFrame(def, 0, 1).getPixel(1, 0), 6);
}

} // namespace
