/*
 * Checks how overlays drawn over a project's layers report the areas to redraw, how floating
 * pixels get into a layer's bitmap, and how a pixel selection is filled from a colour or reset.
 * Small fakes replace the project, its layer stack, its layers and the transformation, with public
 * fields the tests change between steps. A redraw pass runs in a fixed order: prepareRendering
 * makes areas pending, collectPendingRenderAreas hands them out, render draws, and
 * finalizeRendering ends the pass so that the next one starts from its result. The expected pixels
 * follow from palettes held by the layer, not by the floating frames.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/BooleanMap.h"
#include "core/RectangleList.h"
#include "image/TransformationMap.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FrameFlattener.h"
#include "image/FramePlanes.h"
#include "image/ProjectOverlays.h"
#include "image/ProjectServices.h"
#include "image/Stencil.h"

namespace {

// Holds the planes as a plain pointer and does not own them, so they must outlive the layer. A
// null pointer makes hasFrames() false.
class FakeLayer : public IProjectLayer {
public:
    FakeLayer(QString id, TFramePlanes *planes) : FIdText(std::move(id)), FPlanes(planes) {}
    QString id() const override { return FIdText; }
    bool hasFrames() const override { return FPlanes != nullptr; }
    int32_t calculateEffectiveOpacity() const override { return opacity; }
    TFramePlanes *framePlanes() const override { return FPlanes; }
    int32_t opacity = 100;

private:
    QString FIdText;
    TFramePlanes *FPlanes;
};

class FakeLayerStack : public IProjectLayerStack {
public:
    IProjectLayer *activeLayer() const override { return active; }
    TPlaneTypeSet visiblePlanes() const override { return visible; }
    IProjectLayer *active = nullptr;
    TPlaneTypeSet visible{fctIndexedColor, fctAlpha};
};

class FakeProject : public IProject {
public:
    // The interface asks for a changeable stack from a const method, hence the cast. It hands out
    // the member itself, so a test that writes to stack or selection changes what the code under
    // test sees next.
    IProjectLayerStack *layerStack() const override { return const_cast<FakeLayerStack *>(&stack); }
    TPixelSelection *pixelSelection() const override { return const_cast<TPixelSelection *>(&selection); }
    bool enablePixelSelection(bool enable) override
    {
        // The answer is read back from the selection instead of repeating the argument, so a
        // caller learns the state that really resulted.
        selection.setActive(enable);
        return selection.active();
    }
    void backupPixelSelection() override { selection.backup(); }
    FakeLayerStack stack;
    TPixelSelection selection;
};

class FakeTransformation : public ITransformationProvider {
public:
    TTransFormationMap *getTransFormationMap() override { return nullptr; }
    TPoint getTargetPosition() override { return area.getTopLeft(); }
    TRectangle getTargetLimit() override { return TRectangle::emptyRectangle(); }
    TRectangle getEffectiveTargetArea() override { return area; }
    bool update(const TRectangle &, bool) override { return false; }
    // With ignoreShiftOnly the position stays out of the hash. Moving the area from left 0 to left
    // 3 with shapeHash 1 changes the full hash from 1000 to 1003, while the other stays 1. Neither
    // form includes the top edge, the width or the height, so a change in those can be noticed
    // only through getEffectiveTargetArea().
    uint32_t getHash(bool ignoreShiftOnly) override { return ignoreShiftOnly ? shapeHash : shapeHash * 1000 + area.left; }
    TRectangle area = TRectangle::fromValues(0, 0, 2, 1);
    uint32_t shapeHash = 1;
};

// The nearest-neighbour mapper, counting its calls.
class CountingMapper : public ITransformationMapper {
public:
    void transform(ITransformationProvider &provider, IFrameProvider &source, TFramePlanes &target,
                   int32_t targetFrameIndex) override
    {
        ++calls;
        TNearestNeighbourTransformationMapper().transform(provider, source, target, targetFrameIndex);
    }
    int calls = 0;
};

// A plain overlay that only keeps areas.
class AreaOverlay : public TProjectOverlay {
public:
    using TProjectOverlay::TProjectOverlay;
    // Both steps are empty, so the only areas such an overlay reports are those a test passes to
    // addPendingRenderArea.
    void prepareRendering() override {}
    void render(TBaseBitmap &, int32_t, int32_t, int32_t, const TRectangle &, IProjectLayer &, int32_t) override {}
};

TRGBTable8 paletteWith(int index, TRGBTableEntry entry)
{
    // The braces zero the whole table, so each index other than the given one reads as black and a
    // lookup with the wrong index shows up in the pixel value.
    TRGBTable8 table{};
    table[size_t(index)] = entry;
    return table;
}

// One frame of colour index colorIndex and alpha index alphaIndex everywhere.
std::unique_ptr<TFramePlanes> uniformPlanes(int32_t width, int32_t height, uint8_t colorIndex, uint8_t alphaIndex)
{
    auto planes = std::make_unique<TFramePlanes>(false);
    EXPECT_TRUE(planes->setDimensions(TPlaneTypeSet{fctIndexedColor, fctAlpha}, width, height, 1));
    planes->getFrame(fctIndexedColor, 1)->fill(colorIndex);
    planes->getFrame(fctAlpha, 1)->fill(alphaIndex);
    return planes;
}

std::vector<TRectangle> entries(const TRectangleList &list)
{
    // A vector can be compared in one expectation, which then checks the number of rectangles and
    // their order as well as their values.
    std::vector<TRectangle> result;
    for (int32_t i = 0; i < list.count(); ++i)
        result.push_back(list.get(i));
    return result;
}

uint32_t pixelAt(const TBaseBitmap &bitmap, int32_t x, int32_t y)
{
    // Starting from 0 keeps the result defined even if getPixel leaves the variable alone.
    uint32_t pixel = 0;
    bitmap.getPixel(x, y, &pixel);
    return pixel;
}

} // namespace

// --- overlay list and base ------------------------------------------------------------------------

TEST(ProjectOverlays, AddOnceAndFindByExactId)
{
    TProjectOverlays list;
    auto first = std::make_unique<AreaOverlay>(nullptr, "brushPreview");
    // The raw pointer is taken before the move empties first. It serves later both as the expected
    // result of find and for offering the same object a second time.
    TProjectOverlay *brush = first.get();
    list.add(std::move(first));
    list.add(std::make_unique<TFloatingPixelsOverlay>(nullptr, "projectFloatingSelection"));
    list.add(std::unique_ptr<TProjectOverlay>(brush)); // already held: ignored, not freed twice
    ASSERT_EQ(list.overlays().size(), 2u);
    EXPECT_EQ(list.find("brushPreview"), brush);
    EXPECT_EQ(list.find("projectFloatingSelection"), list.overlays()[1].get());
    EXPECT_EQ(list.find("brushpreview"), nullptr);
    EXPECT_EQ(list.find("pixelTransformation"), nullptr);
}

TEST(ProjectOverlay, ChangesDeliverTheOldAndNewAreasOnce)
{
    AreaOverlay overlay(nullptr, "o");
    EXPECT_FALSE(overlay.visible());
    EXPECT_FALSE(overlay.hasChanged());
    EXPECT_TRUE(overlay.getRenderAreas()->isEmpty());
    // Setting the state the overlay already has is not a change, so a hidden overlay that is
    // hidden again asks for no redraw.
    overlay.setVisible(false);
    EXPECT_FALSE(overlay.hasChanged());

    overlay.setVisible(true);
    EXPECT_TRUE(overlay.hasChanged());
    overlay.addPendingRenderArea(TRectangle::fromValues(0, 0, 4, 4));
    TRectangleList modified;
    overlay.collectPendingRenderAreas(modified);
    // No old area comes along here, because the overlay has not been shown in an earlier pass.
    // finalizeRendering then turns this rectangle into the old place that is delivered when the
    // overlay is hidden further down.
    EXPECT_EQ(entries(modified), std::vector<TRectangle>{TRectangle::fromValues(0, 0, 4, 4)});
    overlay.finalizeRendering();
    EXPECT_FALSE(overlay.hasChanged());

    // Unchanged: the pending area is neither delivered nor kept.
    overlay.addPendingRenderArea(TRectangle::fromValues(50, 50, 1, 1));
    TRectangleList none;
    overlay.collectPendingRenderAreas(none);
    EXPECT_TRUE(none.isEmpty());
    overlay.finalizeRendering();

    // Hidden: the old place is delivered although nothing new is pending.
    overlay.setVisible(false);
    TRectangleList hidden;
    overlay.collectPendingRenderAreas(hidden);
    EXPECT_EQ(entries(hidden), std::vector<TRectangle>{TRectangle::fromValues(0, 0, 4, 4)});
    overlay.finalizeRendering();
    // The old place is handed out once; after finalizeRendering a hidden overlay has nothing left
    // to clear.
    TRectangleList again;
    overlay.collectPendingRenderAreas(again);
    EXPECT_TRUE(again.isEmpty());
}

// --- floating pixels ------------------------------------------------------------------------------

class FloatingPixelsOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        layerPlanes = uniformPlanes(6, 3, 0, 0);
        // The layer's palettes show the floating indices: colour 1 is (10, 20, 30), alpha 2 is 255.
        const TRGBTable8 colors = paletteWith(1, TRGBTableEntry{10, 20, 30, 0});
        layerPlanes->getFrame(fctIndexedColor, 1)->setPalette(&colors, fpsOverrideBackup);
        const TRGBTable8 alphas = paletteWith(2, TRGBTableEntry{255, 255, 255, 0});
        layerPlanes->getFrame(fctAlpha, 1)->setPalette(&alphas, fpsOverrideBackup);
        layer = std::make_unique<FakeLayer>("layer1", layerPlanes.get());
        otherLayer = std::make_unique<FakeLayer>("layer2", layerPlanes.get());
        project.stack.active = layer.get();

        auto provider = std::make_shared<TStandardFrameProvider>();
        provider->setSourceFramePlanes(uniformPlanes(2, 1, 1, 2).release(), true);
        provider->refresh();
        frames = provider;
        data = std::make_shared<TSingleLayerDataProvider>(provider);
        data->setLayerStack(&project.stack);
        // The provider now answers for the stack's active layer, which is layer. otherLayer uses
        // the very same planes, so any difference between drawing into the two comes from the
        // choice of layer and not from their content.
        data->setUseActiveLayer(true);
        ASSERT_TRUE(bitmap.resize(6, 3, true));
    }

    // Renders the whole layer area into a cleared bitmap.
    void renderAll(TFloatingPixelsOverlay &overlay, FakeLayer &target)
    {
        bitmap.clear();
        overlay.render(bitmap, 0, 0, 255, TRectangle::fromValues(6, 3), target, 1);
    }

    // Members are destroyed in reverse order. The data provider therefore goes before the project
    // whose stack it points to, and the layers go before the planes they refer to; keep this order
    // when adding members.
    FakeProject project;
    std::unique_ptr<TFramePlanes> layerPlanes;
    std::unique_ptr<FakeLayer> layer;
    std::unique_ptr<FakeLayer> otherLayer;
    std::shared_ptr<TStandardFrameProvider> frames;
    std::shared_ptr<TSingleLayerDataProvider> data;
    TBaseBitmap bitmap;
};

TEST_F(FloatingPixelsOverlayTest, PlainModeDrawsAtTheOffsetIntoItsOwnLayerOnly)
{
    TFloatingPixelsOverlay overlay(&project, "commonFloatingPixels");
    EXPECT_FALSE(overlay.isSetUp());
    overlay.setUp(data);
    EXPECT_TRUE(overlay.isSetUp());
    EXPECT_TRUE(overlay.visible());
    EXPECT_TRUE(overlay.hasChanged());
    overlay.setPlainModeOffset(TPoint(3, 1));
    EXPECT_EQ(overlay.getOverlayArea(), TRectangle::fromValues(3, 1, 2, 1));

    overlay.prepareRendering();
    TRectangleList modified;
    overlay.collectPendingRenderAreas(modified);
    // The offset was set before the first pass, so the place at (0, 0) was never drawn and only
    // the new one is reported.
    EXPECT_EQ(entries(modified), std::vector<TRectangle>{TRectangle::fromValues(3, 1, 2, 1)});
    overlay.finalizeRendering();

    renderAll(overlay, *layer);
    // Colour index 1 is (10, 20, 30), or 0A 14 1E in hex, and alpha index 2 is 255, which gives
    // the leading FF.
    EXPECT_EQ(pixelAt(bitmap, 3, 1), 0xFF0A141Eu);
    EXPECT_EQ(pixelAt(bitmap, 4, 1), 0xFF0A141Eu);
    EXPECT_EQ(pixelAt(bitmap, 2, 1), 0u);
    EXPECT_EQ(pixelAt(bitmap, 3, 0), 0u);

    renderAll(overlay, *otherLayer);
    EXPECT_EQ(pixelAt(bitmap, 3, 1), 0u);

    // A part of the project area: the destination stands for its top-left corner (4, 1).
    bitmap.clear();
    // The floating pixels cover x 3 to 4 in row 1, but the requested part begins at x 4. Only that
    // one pixel is inside, and it lands at 1 + (4 - 4) = 1 in bitmap row 0. Column 0 would be
    // project x 3, outside the part, and column 2 is project x 5, which the overlay does not
    // cover.
    overlay.render(bitmap, 1, 0, 255, TRectangle::fromValues(4, 1, 2, 2), *layer, 1);
    EXPECT_EQ(pixelAt(bitmap, 1, 0), 0xFF0A141Eu);
    EXPECT_EQ(pixelAt(bitmap, 0, 0), 0u);
    EXPECT_EQ(pixelAt(bitmap, 2, 0), 0u);
}

TEST_F(FloatingPixelsOverlayTest, LayerOpacityAndFrozenPreparation)
{
    TFloatingPixelsOverlay overlay(&project, "commonFloatingPixels");
    overlay.setUp(data);
    layer->opacity = 0;
    renderAll(overlay, *layer);
    // Only the top byte is compared, since the colour bytes of a fully transparent pixel do not
    // matter.
    EXPECT_EQ(pixelAt(bitmap, 0, 0) >> 24, 0u);

    overlay.setFreeze(true);
    overlay.prepareRendering();
    TRectangleList modified;
    overlay.collectPendingRenderAreas(modified);
    EXPECT_TRUE(modified.isEmpty()); // changed, but nothing was made pending while frozen
}

TEST_F(FloatingPixelsOverlayTest, PureMoveRedrawsBothPlacesWithoutTransformingAgain)
{
    auto transformation = std::make_shared<FakeTransformation>();
    auto mapper = std::make_shared<CountingMapper>();
    TFloatingPixelsOverlay overlay(&project, "pixelTransformation");
    overlay.setUp(data, transformation, mapper);
    EXPECT_TRUE(overlay.forceTransformation());

    // One complete redraw. The areas are copied out before finalizeRendering, which closes the
    // pass, and target goes to render alone because the reported areas are project areas and not
    // tied to a layer.
    auto pass = [&](FakeLayer &target) {
        overlay.prepareRendering();
        TRectangleList modified;
        overlay.collectPendingRenderAreas(modified);
        renderAll(overlay, target);
        overlay.finalizeRendering();
        return entries(modified);
    };

    EXPECT_EQ(pass(*layer), std::vector<TRectangle>{TRectangle::fromValues(0, 0, 2, 1)});
    EXPECT_EQ(mapper->calls, 1);
    EXPECT_FALSE(overlay.forceTransformation());
    EXPECT_EQ(pixelAt(bitmap, 1, 0), 0xFF0A141Eu);

    // Nothing changed: nothing to redraw, nothing transformed.
    EXPECT_TRUE(pass(*layer).empty());
    EXPECT_EQ(mapper->calls, 1);

    // The size and the shift-free hash stay the same, so the pixels transformed in the first pass
    // are drawn again at (3, 2). Both the old and the new rectangle must be reported, or the old
    // image would remain on screen.
    transformation->area.move(3, 2);
    EXPECT_EQ(pass(*layer),
              (std::vector<TRectangle>{TRectangle::fromValues(0, 0, 2, 1), TRectangle::fromValues(3, 2, 2, 1)}));
    EXPECT_EQ(mapper->calls, 1);
    EXPECT_EQ(pixelAt(bitmap, 4, 2), 0xFF0A141Eu);
    EXPECT_EQ(pixelAt(bitmap, 1, 0), 0u);

    transformation->shapeHash = 2;
    pass(*layer);
    EXPECT_EQ(mapper->calls, 2);

    // A new size transforms again.
    transformation->area.width = 3;
    // The width is not part of either hash, so this call can only come from comparing the size of
    // the target area.
    pass(*layer);
    EXPECT_EQ(mapper->calls, 3);

    // Another layer the provider answers for transforms again, too.
    data->setUseActiveLayer(false);
    // Hash and area are as in the pass before; the different layer alone makes the earlier result
    // unusable.
    pass(*otherLayer);
    EXPECT_EQ(mapper->calls, 4);
    // One the provider has no frames for is left alone.
    data->setUseActiveLayer(true);
    // A new shape hash would normally cause another transformation. The count stays at 4 because
    // the provider answers only for the active layer again.
    transformation->shapeHash = 3;
    pass(*otherLayer);
    EXPECT_EQ(mapper->calls, 4);
}

TEST_F(FloatingPixelsOverlayTest, TearDownHidesAndRedrawsTheLastPlace)
{
    auto transformation = std::make_shared<FakeTransformation>();
    TFloatingPixelsOverlay overlay(&project, "projectFloatingSelection");
    overlay.setUp(data, transformation, std::make_shared<CountingMapper>());
    // This pass has to be finished before the tear-down, since it records (0, 0, 2, 1) as the
    // place to be redrawn afterwards.
    overlay.prepareRendering();
    TRectangleList first;
    overlay.collectPendingRenderAreas(first);
    overlay.finalizeRendering();

    overlay.tearDown();
    EXPECT_FALSE(overlay.visible());
    EXPECT_FALSE(overlay.isSetUp());
    EXPECT_FALSE(overlay.forceTransformation());
    EXPECT_EQ(overlay.plainModeOffset(), TPoint(0, 0));
    overlay.prepareRendering();
    TRectangleList last;
    overlay.collectPendingRenderAreas(last);
    EXPECT_EQ(entries(last), std::vector<TRectangle>{TRectangle::fromValues(0, 0, 2, 1)});
    renderAll(overlay, *layer);
    EXPECT_EQ(pixelAt(bitmap, 0, 0), 0u);
}

TEST_F(FloatingPixelsOverlayTest, PixelViewFollowsTheVisiblePlanes)
{
    // Floating colour index 1 and alpha index 2; the layer's alpha palette maps 2 to grey 128.
    const TRGBTable8 alphas = paletteWith(2, TRGBTableEntry{128, 128, 128, 0});
    layerPlanes->getFrame(fctAlpha, 1)->setPalette(&alphas, fpsOverrideBackup);
    TFloatingPixelsOverlay overlay(&project, "o");
    struct Case {
        TPlaneTypeSet visible;
        uint32_t expected;
    };
    const Case cases[] = {
        {TPlaneTypeSet{fctIndexedColor, fctAlpha}, 0x800A141Eu}, // colour with the layer's alpha levels
        {TPlaneTypeSet{fctAlpha}, 0xFF808080u},                  // the alpha frame in the alpha palette
        {TPlaneTypeSet{fctIndexedColor}, 0xFF0A141Eu},           // colour, opaque
    };
    for (const Case &c : cases) {
        // The same overlay serves all cases, so the visible planes have to be read anew for each
        // view.
        project.stack.visible = c.visible;
        auto view = overlay.createLayerPixelView(*layer, *frames->getSourceFramePlanes(), -1, 1);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(pixelAt(*view, 1, 0), c.expected);
    }
}

// --- pixel selection helpers ----------------------------------------------------------------------

TEST(PixelSelectionUtil, MaskFollowsOneColourIndex)
{
    TFrame frame;
    ASSERT_TRUE(frame.resize(3, 2));
    frame.fill(4);
    frame.setPixel(1, 0, 9);
    frame.setPixel(2, 1, 9);
    TBooleanMap mask;
    ASSERT_TRUE(mask.resize(3, 2, false));
    // Starting from a full mask shows that pixels of other colours are cleared, not merely that
    // matching ones are set.
    mask.fill();

    TPixelSelectionUtil::applyPixelsToSelection(frame, 9, mask);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(mask.getValue(x, y), (x == 1 && y == 0) || (x == 2 && y == 1)) << x << "," << y;

    // Cut down to eight bits, 256 + 9 would become 9, a colour the frame does contain, so the
    // index must be compared at full width. The mask is refilled each time because the previous
    // round leaves it empty.
    for (int32_t absent : {7, 256 + 9, -1}) {
        mask.fill();
        TPixelSelectionUtil::applyPixelsToSelection(frame, absent, mask);
        EXPECT_TRUE(mask.isEmpty()) << absent;
    }
}

TEST(PixelSelectionUtil, EnsuredSelectionIsActiveAndEmptyOrFull)
{
    FakeProject project;
    project.selection.resize(TPoint(5, 4));
    project.selection.selectAll();
    // With one pixel missing the selection is neither full nor empty, so neither request below
    // could succeed by leaving it as it is.
    project.selection.map()->clearValue(2, 2);

    TPixelSelectionUtil::ensurePixelSelection(project, false);
    ASSERT_TRUE(project.selection.active());
    EXPECT_TRUE(project.selection.map()->isEmpty());
    EXPECT_TRUE(project.selection.mapBackup()->isEmpty());

    // The selection is already active and empty here, and it still has to be filled, together with
    // its backup.
    TPixelSelectionUtil::ensurePixelSelection(project, true);
    ASSERT_TRUE(project.selection.active());
    EXPECT_TRUE(project.selection.map()->isSet());
    EXPECT_TRUE(project.selection.mapBackup()->isSet());
}
