/*
 * Checks how tile numbers are drawn over a canvas by rendering the overlay into a bitmap of one
 * known background colour and reading single pixels back. The base fixture installs the global
 * hooks, builds a small tile-map project and prepares a fake view; the tests then place tiles,
 * render, and look at the first text pixel of a label. Rendering draws on top of what the bitmap
 * already holds, so the canvas is cleared before a label is expected to be gone. The second
 * fixture adds floating selections and tells tiles apart by the length of their numbers.
 */
#include "canvas/TileIndexOverlay.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "TestCanvasView.h"
#include "canvas/CanvasCoordinates.h"
#include "canvas/CanvasElements.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/PlaneTypes.h"
#include "core/Preferences.h"
#include "core/RectangleList.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionHooks.h"
#include "tilemap/ListedOpenProjects.h"
#include "tilemap/OpenProjects.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"

namespace {

// Must differ from black and from the label colours, because labelled() takes any other value for
// a drawn label and labelDigits() counts whatever is neither background nor black.
constexpr uint32_t background = 0xFF203040;
constexpr uint32_t black = 0xFF000000;
constexpr int32_t tileSize = 16;

// Digits 3 pixels wide and 5 high, each followed by one blank column.
class TBlockTextRenderer : public ITileIndexTextRenderer {
public:
    int32_t fontHeight() const override { return 5; }
    // The width includes the blank column after the last digit, so "7" measures 4 and "1234"
    // measures 16. The size tests are built on these widths and on the height of 5, which do not
    // depend on installed fonts.
    int32_t textWidth(const QString &text) const override { return 4 * int32_t(text.size()); }
    void renderText(TBaseBitmap &bitmap, int32_t x, int32_t y, const QString &text, TPixel color) override
    {
        for (int32_t i = 0; i < int32_t(text.size()); ++i)
            bitmap.fill(TRectangle{x + 4 * i, y, 3, 5}, color);
    }
};

// A tile-map project of 4 x 3 tiles of 16 x 16 pixels with library tiles 1..5 (tile k has k in
// its first pixel), labels for every placed tile, shown on a view whose project view port starts
// at canvas (50, 50).
class TileIndexOverlayTest : public ::testing::Test {
protected:
    // Saves the globals it is about to change, registers the hooks, and only then creates the
    // project, because the tile-map engine is made with the hooks present at that moment. TearDown
    // takes things apart with the project going first.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FSavedPreview = appPresets.showTileIndicesInPreviewWindow;
        // Read before registerTileIndexOverlay() below, so that TearDown can put back the maker
        // that was there before this test.
        FSavedMaker = projectCanvasElementMaker(tileIndicesElementId);
        // The brush is a global that may already exist. Only a brush created here is finalized in
        // TearDown; one that was there before is left alone.
        FOwnBrush = bitmapBrush() == nullptr;
        if (FOwnBrush)
            initializeBitmapBrush();
        registerOpenProjects(&FOpen);
        registerTileMapEngineHooks();
        registerProjectCanvasElementStack();
        registerTileIndexOverlay();
        registerTileIndexTextRenderer(&FTextRenderer);

        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(4 * tileSize, 3 * tileSize, 1));
        FOpen.open.push_back(project.get());
        ASSERT_TRUE(project->initTileMappingEnine(tileSize, tileSize));
        project->projectType = ptTileMap;
        engine().setShowTileIndexesOnCanvas(tidmAll);
        ITileLibrary &library = *engine().tileLibrary();
        // The count before adding is the index the new tile receives, so the mark written to its
        // first pixel equals its own index, and the loop ends once index 5 exists. The assertion
        // also ends the loop if a tile is refused, since the count would then stop growing.
        while (library.getTileCount() < 6) {
            TTile tile(tileSize, tileSize, false);
            tile.colorFrame().setPixel(0, 0, uint8_t(library.getTileCount()));
            ASSERT_TRUE(library.addTile(tile));
        }
        setScale(1.0f);
    }
    void TearDown() override
    {
        // The global keeps a pointer to FTextRenderer, a member of this fixture, so it must be
        // cleared before the fixture is destroyed. The same holds for FOpen and
        // registerOpenProjects(nullptr) further down.
        registerTileIndexTextRenderer(nullptr);
        // The engine goes before the hooks it was made with.
        project.reset();
        FOpen.open.clear();
        unregisterTileIndexOverlay();
        // Comes after unregisterTileIndexOverlay(), so that the saved maker is what remains
        // registered for this element.
        registerProjectCanvasElementMaker(tileIndicesElementId, FSavedMaker);
        unregisterProjectCanvasElementStack();
        unregisterTileMapEngineHooks();
        registerOpenProjects(nullptr);
        if (FOwnBrush)
            finalizeBitmapBrush();
        appPresets.showTileIndicesInPreviewWindow = FSavedPreview;
        finalizeAppEventQueue();
        finalizeTextTable();
    }

    TTileMapEngine &engine() { return *project->tileMapEngine(); }
    TTileMap &tileMap()
    {
        TTileMap *map = engine().getTileMap(project->getLayerStack().getActiveLayer()->id(),
                                            project->getActiveFrameIndex());
        EXPECT_NE(map, nullptr);
        return *map;
    }
    TTileIndexCanvasOverlay &overlay()
    {
        auto *found =
            dynamic_cast<TTileIndexCanvasOverlay *>(project->canvasElementStack()->findElement(tileIndicesElementId));
        EXPECT_NE(found, nullptr);
        return *found;
    }

    // Resizes the bitmap and rewrites the view's rectangles together, since the fake view derives
    // none of them. The canvas is 100 pixels larger than the scaled view port in both directions:
    // at scale 1 the 64 x 48 project gives a 164 x 148 bitmap with a border of 50. The tile map is
    // not touched, so tiles placed earlier stay.
    void setScale(float scale, TRectangle viewPortProject = TRectangle{0, 0, 4 * tileSize, 3 * tileSize})
    {
        FScale = scale;
        const int32_t width = int32_t(viewPortProject.width * scale);
        const int32_t height = int32_t(viewPortProject.height * scale);
        view.canvasArea = TRectangle{0, 0, width + 100, height + 100};
        view.visibleCanvasArea = view.viewPortCanvas = TRectangle{50, 50, width, height};
        view.visibleProjectArea = view.viewPortProject = viewPortProject;
        view.scale = scale;
        view.pixelSize = TPoint{1, 1};
        ASSERT_TRUE(bitmap.resize(width + 100, height + 100, false));
        clearCanvas();
    }
    void clearCanvas() { bitmap.fill(TPixel::fromDword(background)); }
    void renderAll() { overlay().render(TRectangle::fromValues(4 * tileSize, 3 * tileSize), bitmap, view); }

    // Where the label of a tile starts on the canvas.
    TPoint labelPos(int32_t column, int32_t row) const
    {
        // Takes the tile's project position relative to the view port, scales it, drops the
        // fraction, and adds the view port's canvas origin of 50 plus one pixel. For tile (1, 2)
        // at scale 1 that is 50 + 16 + 1 = 67 and 50 + 32 + 1 = 83.
        return TPoint(50 + int32_t((column * tileSize - view.viewPortProject.left) * FScale) + 1,
                      50 + int32_t((row * tileSize - view.viewPortProject.top) * FScale) + 1);
    }
    uint32_t pixel(int32_t x, int32_t y) const
    {
        uint32_t value = 0;
        bitmap.getPixel(x, y, &value);
        return value;
    }
    // The colour of the first text pixel of a tile's label (the text sits 2 pixels in).
    uint32_t labelColor(int32_t column, int32_t row) const
    {
        const TPoint at = labelPos(column, row);
        return pixel(at.x + 2, at.y + 2);
    }
    bool labelled(int32_t column, int32_t row) const { return labelColor(column, row) != background; }

    QTemporaryDir FHome;
    bool FSavedPreview = false;
    TCanvasElementMaker FSavedMaker = nullptr;
    bool FOwnBrush = false;
    TListedOpenProjects FOpen;
    TBlockTextRenderer FTextRenderer;
    float FScale = 1.0f;
    std::unique_ptr<TProject> project;
    TFakeCanvasView view;
    TBaseBitmap bitmap;
};

TEST_F(TileIndexOverlayTest, LabelSitsInTheTileCornerWithABlackOutline)
{
    tileMap().setTile(1, 2, 2);
    renderAll();
    const TPoint at = labelPos(1, 2);
    ASSERT_EQ(at, TPoint(67, 83));
    // Text at (2, 2) of the label: 3 x 5 gray pixels.
    for (int32_t y = 2; y < 7; ++y)
        for (int32_t x = 2; x < 5; ++x)
            EXPECT_EQ(pixel(at.x + x, at.y + y), TTileIndexRenderer::plainTileColor) << x << "," << y;
    // The outline in all eight directions, the label's first column and row left alone.
    for (int32_t x = 1; x <= 5; ++x) {
        // A digit of 3 x 5 pixels at (2, 2) covers columns 2 to 4 and rows 2 to 6, so its outline
        // runs along columns 1 and 5 and rows 1 and 7. Starting at x = 1 and ending at x = 5
        // includes the corners, which only the diagonal directions reach.
        EXPECT_EQ(pixel(at.x + x, at.y + 1), black) << x;
        EXPECT_EQ(pixel(at.x + x, at.y + 7), black) << x;
        EXPECT_EQ(pixel(at.x + x, at.y), background) << x;
        EXPECT_EQ(pixel(at.x + x, at.y + 8), background) << x;
    }
    for (int32_t y = 1; y <= 7; ++y) {
        EXPECT_EQ(pixel(at.x + 1, at.y + y), black) << y;
        EXPECT_EQ(pixel(at.x + 5, at.y + y), black) << y;
        EXPECT_EQ(pixel(at.x, at.y + y), background) << y;
    }
    // No other tile is labelled.
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t column = 0; column < 4; ++column)
            if (column != 1 || row != 2) {
                // The remaining tiles were never set, and they get no label although SetUp chose
                // tidmAll.
                EXPECT_FALSE(labelled(column, row)) << column << "," << row;
            }
}

TEST_F(TileIndexOverlayTest, LabelsFollowAScrolledAndZoomedViewPort)
{
    // The view port starts half a tile into the project and is 56 wide, so the bitmap becomes 56 *
    // 4 + 100 = 324 pixels wide. Tile (1, 0) begins (16 - 8) * 4 = 32 pixels into the view port,
    // which puts its label at x = 50 + 32 + 1 = 83.
    setScale(4.0f, TRectangle{8, 0, 56, 48});
    tileMap().setTile(1, 0, 3);
    tileMap().setTile(0, 1, 4);
    renderAll();
    EXPECT_EQ(labelPos(1, 0), TPoint(83, 51));
    EXPECT_EQ(labelColor(1, 0), TTileIndexRenderer::plainTileColor);
    // Tile column 0 starts left of the view port: its label lands left of it, at canvas 19.
    EXPECT_EQ(labelPos(0, 1), TPoint(19, 115));
    // (0 - 8) * 4 = -32 moves the label into the canvas border at 50 - 32 + 1 = 19. It is expected
    // to be drawn there in full colour, not dropped because its tile is partly scrolled out.
    EXPECT_EQ(labelColor(0, 1), TTileIndexRenderer::plainTileColor);
}

TEST_F(TileIndexOverlayTest, SmallTilesLoseTheirLabelsLongNumbersFirst)
{
    struct TCase {
        float scale;
        bool shortLabel; // "7": 4 pixels of text
        bool longLabel;  // "1234": 16 pixels of text
    };
    // A label needs font height + 4 = 9 screen rows and text width + 4 screen columns.
    const TCase cases[] = {{0.5f, false, false}, {0.5625f, true, false}, {1.0f, true, false}, {1.25f, true, true}};
    // At 0.5 a tile is 8 pixels high, one row too few for either label. At 0.5625 it is 9, enough
    // for the 9 rows and for the 4 + 4 = 8 columns of "7", but not for the 16 + 4 = 20 columns of
    // "1234". Scale 1.0 gives 16 columns, still too few, and 1.25 gives exactly 20, so reaching
    // the limit is enough.
    for (const TCase &sizeCase : cases) {
        SCOPED_TRACE(sizeCase.scale);
        setScale(sizeCase.scale);
        tileMap().setTile(0, 0, 7);
        // Neither 7 nor 1234 exists in the library, whose last tile is 5: the label shows the
        // index stored in the map.
        tileMap().setTile(2, 0, 1234);
        renderAll();
        EXPECT_EQ(labelled(0, 0), sizeCase.shortLabel);
        EXPECT_EQ(labelled(2, 0), sizeCase.longLabel);
    }
}

TEST_F(TileIndexOverlayTest, ColourAndDisplayModeFollowWhatIsSpecialAboutTheTile)
{
    // Gives the tiles one special trait each, and tile (3, 0) two of them, so that both the filter
    // of the display mode and the order of precedence among the colours can be seen.
    bitmapBrush()->setTileNumber(4);
    engine().tileLibrary()->getTile(2)->setHasDuplicate(true);
    tileMap().setTile(0, 0, 1);
    tileMap().setTile(1, 0, 2);
    // This tile sets the first orientation flag and the next one the second: either flag alone
    // makes a tile count as mirrored.
    tileMap().setTile(2, 0, 3, makeTileOrientation(true, false));
    tileMap().setTile(3, 0, 4, makeTileOrientation(false, true)); // mirrored and the brush's
    tileMap().setTile(0, 1, 9);                                   // not in the library

    struct TCase {
        TTileIndexDisplayMode mode;
        std::set<int32_t> labelledColumns; // of row 0; column 4 stands for the tile at (0, 1)
    };
    // The tile missing from the library, entry 4, is listed together with the duplicates but not
    // with the brush or mirrored tiles. Entry 3 passes both of those filters, as it is the brush's
    // tile and mirrored.
    const TCase cases[] = {
        {tidmAll, {0, 1, 2, 3, 4}},
        {tidmDuplicates, {1, 4}},
        {tidmBrush, {3}},
        {tidmMirrored, {2, 3}},
    };
    // The colour does not depend on the display mode. Entry 3 keeps the brush colour even when
    // listed as mirrored, so brush wins over mirrored, and entry 4 stays plain even when listed
    // among the duplicates.
    const uint32_t colors[] = {TTileIndexRenderer::plainTileColor, TTileIndexRenderer::duplicateTileColor,
                               TTileIndexRenderer::mirroredTileColor, TTileIndexRenderer::brushTileColor,
                               TTileIndexRenderer::plainTileColor};
    for (const TCase &modeCase : cases) {
        SCOPED_TRACE(int(modeCase.mode));
        engine().setShowTileIndexesOnCanvas(modeCase.mode);
        clearCanvas();
        renderAll();
        for (int32_t i = 0; i < 5; ++i) {
            const int32_t column = i < 4 ? i : 0;
            const int32_t row = i < 4 ? 0 : 1;
            if (modeCase.labelledColumns.count(i))
                EXPECT_EQ(labelColor(column, row), colors[i]) << i;
            else
                EXPECT_FALSE(labelled(column, row)) << i;
        }
    }
}

TEST_F(TileIndexOverlayTest, BrushTilesAreFoundInTheLibraryAndOnlyWhenItHasTiles)
{
    TBitmapBrush &brush = *bitmapBrush();
    // Two tiles wide, so the brush can be cut into two tile-sized pieces that are compared with
    // the library separately.
    ASSERT_TRUE(brush.resize(2 * tileSize, tileSize, 1, TPlaneTypeSet{fctIndexedColor}));
    TFrame &frame = *brush.getCurrentFrame(fctIndexedColor);
    frame.fill(0);
    frame.setPixel(0, 0, 5);          // the left half is library tile 5
    frame.setPixel(tileSize + 1, 0, 77); // the right half matches nothing
    brush.setTileNumber(2);
    tileMap().setTile(0, 0, 5);
    renderAll();
    // Index 5 comes from comparing pixels and 2 from the brush's own tile number. The right half
    // adds nothing.
    EXPECT_EQ(overlay().tileIndexRenderer().brushTileIndices(), (std::unordered_set<int32_t>{5, 2}));
    EXPECT_EQ(labelColor(0, 0), TTileIndexRenderer::brushTileColor);

    // A library without tiles has the fingerprint of "not searched yet": the brush's tiles stay
    // unknown, its own tile number included.
    engine().setTileLibrary(std::make_shared<TTileLibrary>());
    ASSERT_EQ(engine().tileLibrary()->getTileCount(), 0);
    // Forgets the indices found above, so that the next render has to work them out against the
    // empty library.
    overlay().tileIndexRenderer().resetBrushTiles();
    clearCanvas();
    renderAll();
    EXPECT_TRUE(overlay().tileIndexRenderer().brushTileIndices().empty());
    // Tile 5 is still labelled after its library is gone; only the brush colour is lost, because
    // no brush indices are known.
    EXPECT_EQ(labelColor(0, 0), TTileIndexRenderer::plainTileColor);
}

TEST_F(TileIndexOverlayTest, BrushChangeRelabelsTheWholeProjectOnce)
{
    tileMap().setTile(0, 0, 1);
    tileMap().setTile(3, 2, 2);
    const TRectangle firstTile = TRectangle{0, 0, tileSize, tileSize};
    // Only the area of tile (0, 0) is asked for, so the label of tile (3, 2) in the opposite
    // corner shows whether a render went beyond its area.
    overlay().render(firstTile, bitmap, view);
    EXPECT_TRUE(labelled(0, 0));
    EXPECT_FALSE(labelled(3, 2));

    // Processed directly, so the overlay has already noted the change when the next line looks.
    appEventQueue().process(std::make_unique<TBrushModificationEvent>(bitmapBrush(), false));
    ASSERT_TRUE(overlay().brushTilesRedrawRequired());
    clearCanvas();
    // The area is still the first tile alone, yet the pending brush change widens this one render
    // to the whole project and is used up by it. The following render keeps to its area again.
    overlay().render(firstTile, bitmap, view);
    EXPECT_TRUE(labelled(3, 2));
    EXPECT_FALSE(overlay().brushTilesRedrawRequired());

    clearCanvas();
    overlay().render(firstTile, bitmap, view);
    EXPECT_TRUE(labelled(0, 0));
    EXPECT_FALSE(labelled(3, 2));
}

TEST_F(TileIndexOverlayTest, NoLabelsWithoutTextRendererSyncModeVisibleLayerOrDisplayMode)
{
    tileMap().setTile(0, 0, 1);
    struct TCase {
        const char *name;
        // Switches off a single condition, and undo restores it, so that the next case starts with
        // all conditions met and fails for one reason only.
        std::function<void()> change;
        std::function<void()> undo;
    };
    TTileMapEngine &tiles = engine();
    TProjectLayer &layer = *project->getLayerStack().getActiveLayer();
    const TCase cases[] = {
        {"no text renderer", [] { registerTileIndexTextRenderer(nullptr); },
         [this] { registerTileIndexTextRenderer(&FTextRenderer); }},
        {"sync mode off", [&tiles] { tiles.setSyncModeEnabled(false); }, [&tiles] { tiles.setSyncModeEnabled(true); }},
        {"layer hidden", [&layer] { layer.setVisible(false); }, [&layer] { layer.setVisible(true); }},
        {"display mode none", [&tiles] { tiles.setShowTileIndexesOnCanvas(tidmNone); },
         [&tiles] { tiles.setShowTileIndexesOnCanvas(tidmAll); }},
    };
    for (const TCase &offCase : cases) {
        SCOPED_TRACE(offCase.name);
        offCase.change();
        clearCanvas();
        renderAll();
        EXPECT_FALSE(labelled(0, 0));
        offCase.undo();
        // Without this second render a missing label could also come from a broken setup. Its
        // return shows that the changed condition alone had removed it.
        renderAll();
        EXPECT_TRUE(labelled(0, 0));
    }
}

TEST_F(TileIndexOverlayTest, PreviewWindowShowsLabelsOnlyWhenThePreferencesAskForThem)
{
    TTileIndexCanvasOverlay &element = overlay();
    EXPECT_TRUE(element.visible());
    EXPECT_EQ(element.zOrderPosition(), 600);
    for (const bool preference : {false, true}) {
        // Only the preview window follows the preference; the work window and the full screen
        // window show labels with either value. TearDown restores the global.
        appPresets.showTileIndicesInPreviewWindow = preference;
        EXPECT_EQ(element.displaysOnCanvas(canvasIdPreviewWindow), preference);
        EXPECT_TRUE(element.displaysOnCanvas(canvasIdWorkWindow));
        EXPECT_TRUE(element.displaysOnCanvas(canvasIdFullScreenWindow));
    }
}

// The same project, able to float pixels: its tile blocks can be lifted and moved.
class FloatingTileIndexTest : public TileIndexOverlayTest {
protected:
    void SetUp() override
    {
        // The project gets its floating block only when the hooks are there before it.
        registerFloatingSelectionHooks();
        TileIndexOverlayTest::SetUp();
    }
    void TearDown() override
    {
        // The base class destroys the project first, while the floating selection hooks it was
        // made with are still registered.
        TileIndexOverlayTest::TearDown();
        unregisterFloatingSelectionHooks();
    }

    // How many digits the label of a tile shows (0: no label), from its run of text pixels.
    int32_t labelDigits(int32_t column, int32_t row) const
    {
        // Reads one row through the middle of the digits. A digit adds 3 coloured pixels, and the
        // blank column between two digits is filled with black outline, so "333" gives 9 / 3 = 3.
        // Works at scale 1 only, where a label of three digits needs 12 + 4 = 16 columns and just
        // fits the tile.
        const TPoint at = labelPos(column, row);
        int32_t textPixels = 0;
        for (int32_t x = at.x; x < at.x + tileSize; ++x) {
            const uint32_t value = pixel(x, at.y + 4);
            if (value != background && value != black)
                ++textPixels;
        }
        return textPixels / 3;
    }
    std::vector<std::vector<int32_t>> allLabelDigits() const
    {
        std::vector<std::vector<int32_t>> rows(3);
        for (int32_t row = 0; row < 3; ++row)
            for (int32_t column = 0; column < 4; ++column)
                rows[size_t(row)].push_back(labelDigits(column, row));
        return rows;
    }
};

TEST_F(FloatingTileIndexTest, FloatingTilesShowTheirNumbersWhereTheBlockIsNow)
{
    // Every tile shows 1, but tile (1, 0) shows 22 and (2, 0) 333: the labels tell them apart by
    // their length.
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t column = 0; column < 4; ++column)
            tileMap().setTile(column, row, 1);
    tileMap().setTile(1, 0, 22);
    tileMap().setTile(2, 0, 333);

    // A few pixels of both tiles lift the two whole tiles.
    engine().setUpdateMode(tmumPlaceTiles);
    TBooleanMap selection;
    ASSERT_TRUE(selection.resize(4 * tileSize, 3 * tileSize, false));
    // Columns 19 to 34 and rows 2 to 5: part of tile (1, 0), which spans columns 16 to 31, and the
    // first three columns of tile (2, 0).
    selection.fill(TRectangle{tileSize + 3, 2, tileSize, 4}, true);
    TProjectLayer &layer = *project->getLayerStack().getActiveLayer();
    TFloatingPixelDefinition &floating = *project->floatingPixelDefinition();
    ASSERT_TRUE(floating.setup(project->getLayerStack(), QStringList{layer.id()}, &engine(), {1},
                               project->getActiveFrameIndex(), project->getFrameCount(), &selection));
    ASSERT_TRUE(project->isFloatingSelectionActive());
    ASSERT_TRUE(floating.pixelData()->containsTileMapData());
    // The selection starts at (19, 2), but the block starts at (16, 0), because it is widened to
    // whole tiles.
    ASSERT_EQ(floating.offset(), TPoint(tileSize, 0));

    struct TCase {
        const char *name;
        TPoint offset;
        std::vector<std::vector<int32_t>> digits;
    };
    const TCase cases[] = {
        {"where it was lifted", TPoint(tileSize, 0), {{1, 2, 3, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}},
        {"one tile right and down", TPoint(2 * tileSize, tileSize), {{1, 2, 3, 1}, {1, 1, 2, 3}, {1, 1, 1, 1}}},
        {"half out on the left", TPoint(-tileSize, 2 * tileSize), {{1, 2, 3, 1}, {1, 1, 1, 1}, {3, 1, 1, 1}}},
    };
    // The map's own 22 and 333 stay visible in row 0 wherever the block goes. At offset (32, 16)
    // the block covers columns 2 and 3 of row 1. At (-16, 32) its first tile lies outside the
    // project and only 333 appears, in column 0 of row 2.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        floating.setOffset(c.offset);
        clearCanvas();
        renderAll();
        EXPECT_EQ(allLabelDigits(), c.digits);
    }

    // Dropped: the map's own labels again.
    floating.release();
    ASSERT_FALSE(project->isFloatingSelectionActive());
    clearCanvas();
    renderAll();
    // Row 2 is back to single digits, so release() did not write the block into the map at its
    // last offset.
    EXPECT_EQ(allLabelDigits(), (std::vector<std::vector<int32_t>>{{1, 2, 3, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}));
}

} // namespace
