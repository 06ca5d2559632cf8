/*
 * Checks how a list of project layers is merged into one 32-bit bitmap, into a new palette or into
 * the indices of a destination layer. The fixture builds a small indexed-colour project in a
 * temporary home, the tests set single pixels, opacities, effects and background options, and the
 * flattener's output is compared with values worked out by hand. A test first calls makeProject,
 * then changes layers, then flattens. Several tests change a layer or a flattener option after the
 * flattener is built and expect the next call to follow it.
 */
#include "render/LayerFlattener.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <set>

#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "ProjectTestHome.h"

namespace {

// One id serves for registering the type in SetUp, creating the effect in addMarker and
// unregistering it in TearDown; the three must agree or addMarker cannot get a TMarkerEffect.
const QString markerEffectId = QStringLiteral("testFlattenMarkerEffect");

// Writes its marker into pixel (0, 0) of the destination, so a test sees whether (and in which
// order) it was drawn.
class TMarkerEffect : public TLayerEffectRenderer {
public:
    TMarkerEffect(TProjectLayer *layer, TProject *project) : TLayerEffectRenderer(layer, project) {}
    QString getTypeIdentifier() const override { return markerEffectId; }
    QString getCaption() const override { return QStringLiteral("marker"); }
    void applyEffect(TBaseBitmap &destBitmap, int32_t, int32_t, const TRectangle &, int32_t, bool) override
    {
        // The pixel is set, not combined, so the marker drawn last wins whatever lies below it.
        // That makes the final value tell the drawing order.
        destBitmap.setPixel(0, 0, marker);
    }
    uint32_t marker = 0;
};

class LayerFlattenerTest : public ::testing::Test {
protected:
    // The home directory is prepared before the project is built, and the effect type is
    // registered before any test can add one. A failed ASSERT here makes the framework skip the
    // test body.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        registerLayerEffectType(markerEffectId, [](TProjectLayer *layer, TProject *project) {
            return std::make_unique<TMarkerEffect>(layer, project);
        });
        FProject = std::make_unique<TProject>();
    }
    void TearDown() override
    {
        // The project goes before its effect type is unregistered, since its layers may still hold
        // effects created through that registration.
        FProject.reset();
        unregisterLayerEffectType(markerEffectId);
    }

    TProjectLayerStack &stack() { return FProject->getLayerStack(); }
    // width x height x frames with two layers; all frames index 0 (transparent on every layer),
    // palette 0 = (9, 9, 9), 1 = red, 2 = green, 3 = blue, 4 = (250, 0, 0), the rest (0, 128, 0).
    void makeProject(int32_t width, int32_t height, int32_t frames)
    {
        // An ASSERT inside a helper leaves just the helper: the failure is recorded, but the
        // calling test runs on with a half-made project.
        ASSERT_TRUE(FProject->setSize(width, height, frames));
        // Fills up from whatever number of layers a new project starts with, so position 1 exists
        // afterwards.
        while (stack().layers().size() < 2)
            ASSERT_NE(stack().appendLayer(TProjectLayer::ltMultiFrame), nullptr);
        for (const auto &layer : stack().layers())
            prepareLayer(*layer);
    }
    // Sets the transparent index and the known palette on one layer. Tests that append a further
    // layer call it themselves, because makeProject reaches the layers present at that moment and
    // no later ones.
    static void prepareLayer(TProjectLayer &layer)
    {
        // A group has no frames, so there are no planes to fill or palettes to set.
        if (!layer.hasFrames())
            return;
        layer.setTransparentColor(0);
        // Frames count from 1 up to and including the frame count. Each frame's table is written,
        // because a colour is looked up through the frame's own table.
        for (int32_t f = 1; f <= layer.framePlanes()->getFrameCount(); ++f) {
            TFrame *frame = colorFrame(layer, f);
            frame->fill(0);
            TRGBTable8 &table = *frame->getRgbTablePtr();
            table[0] = TRGBTableEntry{9, 9, 9, 0};
            table[1] = TRGBTableEntry{255, 0, 0, 0};
            table[2] = TRGBTableEntry{0, 255, 0, 0};
            table[3] = TRGBTableEntry{0, 0, 255, 0};
            table[4] = TRGBTableEntry{250, 0, 0, 0};
            // One dark green for the unused entries keeps them far from the reds and blues of the
            // tests, so a nearest-colour search cannot land on them by accident.
            for (size_t i = 5; i < 256; ++i)
                table[i] = TRGBTableEntry{0, 128, 0, 0};
        }
    }
    static TFrame *colorFrame(TProjectLayer &layer, int32_t f) { return layer.framePlanes()->getFrame(fctIndexedColor, f); }
    // Position 0 is the topmost layer. The pointer is dereferenced unchecked, so the position has
    // to exist.
    TProjectLayer &layerAt(int32_t position) { return *stack().layerAt(position); }
    // Collects the layers from top to bottom as plain pointers. The stack keeps owning them, so a
    // list made before the project is replaced must not be used afterwards.
    TLayerFlattener::TLayerList allLayers()
    {
        TLayerFlattener::TLayerList list;
        for (const auto &layer : stack().layers())
            list.push_back(layer.get());
        return list;
    }
    static std::vector<uint32_t> pixelsOf(const TBaseBitmap &bitmap)
    {
        // Rows are packed without padding: pixel (x, y) is at y * width + x, so in a 2 x 2 bitmap
        // pixel (1, 1) is element 3.
        std::vector<uint32_t> pixels(size_t(bitmap.getWidth() * bitmap.getHeight()));
        for (int32_t y = 0; y < bitmap.getHeight(); ++y)
            bitmap.getPixels(0, y, bitmap.getWidth(), pixels.data() + size_t(y) * size_t(bitmap.getWidth()));
        return pixels;
    }
    // Flattens one frame into a bitmap of the project's size and returns its pixels, so that tests
    // can compare a whole picture in one expectation.
    std::vector<uint32_t> flatten(TLayerFlattener &flattener, int32_t frame = 1)
    {
        TBaseBitmap bitmap;
        bitmap.resize(FProject->getWidth(), FProject->getHeight(), false);
        // No test expects this value, so a pixel the flattener fails to write shows up as a
        // mismatch.
        bitmap.fill(TPixel::fromDword(0x12345678));
        flattener.flattenToBitmap(frame, bitmap);
        return pixelsOf(bitmap);
    }
    // Adds a marker effect and also switches on the layer's whole effect stack; a test that wants
    // it off has to do so after this call.
    TMarkerEffect *addMarker(TProjectLayer &layer, uint32_t marker, bool renderOnFlatten, bool topLevel)
    {
        TLayerEffectStack *effects = layer.effectStack();
        effects->setEnableEffects(true);
        // The cast holds because the factory registered for this id in SetUp creates a
        // TMarkerEffect.
        auto *effect = static_cast<TMarkerEffect *>(effects->addEffectRenderer(markerEffectId, FProject.get(), &layer));
        effect->FEnabled = true;
        effect->FRenderOnFlatten = renderOnFlatten;
        effect->FTopLevel = topLevel;
        effect->marker = marker;
        return effect;
    }

    // Declared before the project, so it is destroyed after it: the directory is still there while
    // the project goes away.
    QTemporaryDir FHome;
    std::unique_ptr<TProject> FProject;
};

TEST_F(LayerFlattenerTest, EffectiveOpacityCountsOnlyGroupsInTheList)
{
    makeProject(2, 1, 1);
    // The group takes position 0 and moves the former top layer to position 1, which is why member
    // is fetched after the insertion.
    TProjectLayer *group = stack().insertLayer(&layerAt(0), TProjectLayer::ltGroup, false);
    ASSERT_NE(group, nullptr);
    TProjectLayer &member = layerAt(1);
    member.setParentId(group->id());
    group->opacity = 50;
    member.opacity = 50;
    ASSERT_EQ(member.getParent(), group);

    // The group is the member's parent but is missing from the list, so its 50 % does not count:
    // half of 255 is 127.5, cut to 127.
    TLayerFlattener without(*FProject, {&member});
    EXPECT_EQ(without.calculateEffectiveLayerOpacity(member, 255), 127); // 0.5 * 255
    // With the group in the list both halves multiply: 0.5 * 0.5 * 255 = 63.75, cut to 63, and
    // 0.25 * 100 = 25.
    TLayerFlattener with(*FProject, {group, &member});
    EXPECT_EQ(with.calculateEffectiveLayerOpacity(member, 255), 63); // 0.25 * 255
    EXPECT_EQ(with.calculateEffectiveLayerOpacity(member, 100), 25);
    // The group stands first in the list but has no frames, so the search passes on to the member.
    EXPECT_EQ(with.getFirstLayerWithFrames(), &member);
}

TEST_F(LayerFlattenerTest, ComposesTopOverBottomOverTheBackground)
{
    makeProject(3, 1, 1);
    // Top: red at x=0. Bottom: green at x=0 and x=1. x=2 transparent on both.
    colorFrame(layerAt(0), 1)->setPixel(0, 0, 1);
    colorFrame(layerAt(1), 1)->setPixel(0, 0, 2);
    colorFrame(layerAt(1), 1)->setPixel(1, 0, 2);
    TLayerFlattener flattener(*FProject, allLayers());
    // The empty pixel takes the first layer's transparent entry (9, 9, 9) with alpha 0.
    EXPECT_EQ(flatten(flattener), (std::vector<uint32_t>{0xFFFF0000u, 0xFF00FF00u, 0x00090909u}));

    // Without a transparent colour on the first layer: transparent white.
    layerAt(0).setTransparentColor(-1);
    // With no transparent index, index 0 paints its entry like any other, so x=0 and x=1 stay
    // green and x=2 becomes opaque (9, 9, 9). The index is taken away after this flattener is
    // built and still counts.
    TLayerFlattener onlyBottom(*FProject, {&layerAt(1)});
    layerAt(1).setTransparentColor(-1);
    EXPECT_EQ(flatten(onlyBottom), (std::vector<uint32_t>{0xFF00FF00u, 0xFF00FF00u, 0xFF090909u}));
}

TEST_F(LayerFlattenerTest, FillsWithTheBackgroundColourOnRequest)
{
    // The single pixel has index 0 on both layers, so the result is the background fill alone.
    makeProject(1, 1, 1);
    stack().backgroundColor = 0x00123456;
    stack().backgroundColorIndex = 3;
    struct Case {
        TLayerBackgroundMode mode;
        bool toBackground;
        uint32_t expected;
    };
    const Case cases[] = {
        {lbmColor, true, 0xFF123456u},
        {lbmPaletteIndex, true, 0xFF0000FFu}, // entry 3 of the first animation layer
        {lbmColor, false, 0x00090909u},
        {lbmTransparencyPattern, true, 0x00090909u},
    };
    for (const Case &c : cases) {
        stack().backGroundMode = c.mode;
        TLayerFlattener flattener(*FProject, allLayers());
        // The background mode matters only with this option on. The plain colour and the palette
        // entry come out with alpha 255, while the transparency pattern has no single colour and
        // falls back to the transparent entry.
        flattener.flattenToBackgroundColor = c.toBackground;
        EXPECT_EQ(flatten(flattener), std::vector<uint32_t>{c.expected}) << int(c.mode) << c.toBackground;
    }
}

TEST_F(LayerFlattenerTest, DrawsEffectsOfTheBottomLayerOnlyWhenAskedForAll)
{
    makeProject(1, 1, 1);
    addMarker(layerAt(0), 0xFF0000AAu, true, true);
    addMarker(layerAt(1), 0xFF0000BBu, true, true);
    const uint32_t background = 0x00090909u;
    {
        TLayerFlattener flattener(*FProject, allLayers());
        EXPECT_EQ(flatten(flattener), std::vector<uint32_t>{background}); // effects off
        // Both layers carry a marker that would be drawn, yet the bottom one is held back because
        // the list has more than one layer.
        flattener.flattenEffects = true;
        EXPECT_EQ(flatten(flattener), std::vector<uint32_t>{0xFF0000AAu});
    }
    {
        // Only the bottom layer's effect can show.
        TLayerFlattener flattener(*FProject, allLayers());
        // The top marker would overwrite the bottom one in the same pixel. With the top stack off,
        // an effect drawn for the bottom layer can be seen.
        layerAt(0).effectStack()->setEnableEffects(false);
        flattener.flattenEffects = true;
        EXPECT_EQ(flatten(flattener), std::vector<uint32_t>{background});
        flattener.renderEffectsOfAllLayers = true;
        EXPECT_EQ(flatten(flattener), std::vector<uint32_t>{0xFF0000BBu});
        layerAt(0).effectStack()->setEnableEffects(true);
    }
    {
        // A single layer's effects are drawn with flattenEffects alone.
        TLayerFlattener flattener(*FProject, {&layerAt(1)});
        flattener.flattenEffects = true;
        EXPECT_EQ(flatten(flattener), std::vector<uint32_t>{0xFF0000BBu});
    }
}

TEST_F(LayerFlattenerTest, EffectsNotForFlatteningNeedRenderAll)
{
    makeProject(1, 1, 1);
    // This marker is not meant for flattening, so flattenEffects alone leaves the background;
    // asking for the effects of all layers draws it in spite of its own setting.
    addMarker(layerAt(0), 0xFF0000AAu, false, true);
    TLayerFlattener flattener(*FProject, {&layerAt(0)});
    flattener.flattenEffects = true;
    EXPECT_EQ(flatten(flattener), std::vector<uint32_t>{0x00090909u});
    flattener.renderEffectsOfAllLayers = true;
    EXPECT_EQ(flatten(flattener), std::vector<uint32_t>{0xFF0000AAu});
}

TEST_F(LayerFlattenerTest, EffectLevelsAndSkippedLayerPixels)
{
    makeProject(1, 1, 1);
    colorFrame(layerAt(0), 1)->setPixel(0, 0, 1); // red
    TLayerFlattener flattener(*FProject, {&layerAt(0)});
    flattener.flattenEffects = true;
    TMarkerEffect *below = addMarker(layerAt(0), 0xFF0000CCu, true, false);
    // Drawn below: the layer's red covers it.
    EXPECT_EQ(flatten(flattener), std::vector<uint32_t>{0xFFFF0000u});
    // With the layer's own pixels left out, nothing covers the marker drawn below them, and its
    // value remains.
    below->FSkipLayerRendering = true;
    EXPECT_EQ(flatten(flattener), std::vector<uint32_t>{0xFF0000CCu});
}

// Index-wise flattening is offered only when nothing needs colours: each rule alone refuses it.
TEST_F(LayerFlattenerTest, FlattensThroughTheLayerPalettesOnlyWhenNothingNeedsColours)
{
    // change is applied after the flattener is built, so the answer has to come from the state at
    // the time of the question, not from the time of construction.
    struct Case {
        const char *name;
        std::function<void(TLayerFlattener &)> change;
        bool possible;
    };
    const std::vector<Case> cases = {
        {"shared palettes, full opacity, no blend mode", [](TLayerFlattener &) {}, true},
        {"alpha", [this](TLayerFlattener &) { ASSERT_TRUE(FProject->enableAlpha(true, 8)); }, false},
        {"palettes not shared", [this](TLayerFlattener &) { stack().setLayerColorPalettesEqual(false); }, false},
        {"a layer at 99 %", [this](TLayerFlattener &) { layerAt(1).opacity = 99; }, false},
        {"a layer at 99 % with opacity ignored",
         [this](TLayerFlattener &flattener) {
             layerAt(1).opacity = 99;
             flattener.ignoreOpacity = true;
         },
         true},
        {"a blend mode", [this](TLayerFlattener &) { layerAt(0).setBlendModeId(QStringLiteral("multiply")); }, false},
        {"an effect for flattening, effects flattened",
         [this](TLayerFlattener &flattener) {
             addMarker(layerAt(0), 1, true, true);
             flattener.flattenEffects = true;
         },
         false},
        {"an effect for flattening, effects not flattened",
         [this](TLayerFlattener &) { addMarker(layerAt(0), 1, true, true); }, true},
        {"an effect not meant for flattening",
         [this](TLayerFlattener &flattener) {
             addMarker(layerAt(0), 1, false, true);
             flattener.flattenEffects = true;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh project for each case keeps one case's change, such as alpha or an opacity of
        // 99, from deciding the next.
        FProject = std::make_unique<TProject>();
        makeProject(2, 2, 1);
        // The starting point allows flattening by index; a case that expects a refusal takes away
        // one condition from it.
        stack().setLayerColorPalettesEqual(true);
        TLayerFlattener flattener(*FProject, allLayers());
        c.change(flattener);
        EXPECT_EQ(flattener.canFlattenWithCurrentLayerPalettes(), c.possible);
    }
}

TEST_F(LayerFlattenerTest, CountsColoursOverFrames)
{
    makeProject(2, 1, 2);
    // Without a transparent index on the bottom layer, the empty top pixel of frame 1 counts as
    // (9, 9, 9) and is not skipped.
    layerAt(1).setTransparentColor(-1);
    colorFrame(layerAt(0), 1)->setPixel(0, 0, 1);
    colorFrame(layerAt(0), 2)->setPixel(0, 0, 3);
    colorFrame(layerAt(0), 2)->setPixel(1, 0, 3);
    TLayerFlattener flattener(*FProject, allLayers());
    // Both ends of the frame range are included: two frames of two pixels give the counts 1 + 1 +
    // 2 = 4. The keys are 24-bit colours without alpha.
    const auto colors = flattener.countColors(1, 2);
    ASSERT_NE(colors, nullptr);
    // Frame 1: red, (9,9,9) from the opaque bottom layer; frame 2: blue twice.
    EXPECT_EQ(colors->getValue(0xFF0000), 1);
    EXPECT_EQ(colors->getValue(0x090909), 1);
    EXPECT_EQ(colors->getValue(0x0000FF), 2);
    EXPECT_EQ(colors->Count(), 3);
}

TEST(LayerFlattenerTableTest, BuildsTheTableFromTheFirstColours)
{
    struct Case {
        int32_t colorCount;
        size_t filled;
    };
    for (const Case c : {Case{3, 3}, Case{300, 256}}) {
        TLayerFlattener::TColorCountMap colors;
        std::set<uint32_t> expected;
        for (int32_t i = 1; i <= c.colorCount; ++i) {
            // From i = 255 on the product passes 24 bits, and 255 * 0x010203 is 0x0100FD after the
            // mask. The factor is odd, so masked colours of different i stay different.
            const int32_t color = i * 0x010203; // never black
            colors.putValue(color, i);
            expected.insert(uint32_t(color) & 0xFFFFFF);
        }
        const TRGBTable8 table = TLayerFlattener::buildRGBTable(colors);
        for (size_t i = 0; i < 256; ++i) {
            const uint32_t color = (uint32_t(table[i].red) << 16) | (uint32_t(table[i].green) << 8) | table[i].blue;
            // The set holds all the colours put in, also beyond 256, so with 300 colours the test
            // accepts whichever 256 the table took. Entries past the filled part must be black.
            if (i < c.filled)
                EXPECT_EQ(expected.count(color), 1u) << i;
            else
                EXPECT_EQ(color, 0u) << i;
        }
    }
}

TEST_F(LayerFlattenerTest, NewPaletteKeepsTransparentIndexForTransparentPixelsOnly)
{
    makeProject(3, 1, 1);
    colorFrame(layerAt(0), 1)->setPixel(0, 0, 1); // (255, 0, 0)
    colorFrame(layerAt(0), 1)->setPixel(1, 0, 3); // (0, 0, 255)
    TRGBTable8 palette{};
    palette[0] = TRGBTableEntry{255, 0, 0, 0}; // exact red, but reserved for transparency
    palette[1] = TRGBTableEntry{200, 0, 0, 0};
    palette[2] = TRGBTableEntry{0, 0, 250, 0};
    palette[3] = TRGBTableEntry{10, 10, 10, 0};
    for (size_t i = 4; i < 256; ++i)
        palette[i] = TRGBTableEntry{0, 255, 0, 0};
    TProjectLayer &dest = layerAt(1);
    TLayerFlattener flattener(*FProject, {&layerAt(0)});
    // With index 0 reserved, red goes to (200, 0, 0) at index 1 although index 0 matches exactly,
    // and blue goes to (0, 0, 250) at index 2.
    flattener.flattenToNewPalette(1, 1, dest, palette, 0);
    TFrame *frame = colorFrame(dest, 1);
    EXPECT_EQ(frame->getPixel(0, 0), 1); // never 0 for an opaque pixel
    EXPECT_EQ(frame->getPixel(1, 0), 2);
    EXPECT_EQ(frame->getPixel(2, 0), 0); // transparent
    // The given palette is written to the destination frame's table and to its backup table alike.
    EXPECT_EQ((*frame->getRgbTablePtr())[1], (TRGBTableEntry{200, 0, 0, 0}));
    EXPECT_EQ((*frame->getBackupRgbTablePtr())[2], (TRGBTableEntry{0, 0, 250, 0}));

    // Without a transparent index every pixel is matched, the transparent one by its colour.
    flattener.flattenToNewPalette(1, 1, dest, palette, -1);
    EXPECT_EQ(frame->getPixel(0, 0), 0);
    EXPECT_EQ(frame->getPixel(2, 0), 3); // the background (9, 9, 9)
}

TEST_F(LayerFlattenerTest, LayerPaletteCopiesIndicesThroughTransparency)
{
    makeProject(3, 1, 1);
    ASSERT_NE(stack().appendLayer(TProjectLayer::ltMultiFrame), nullptr);
    TProjectLayer &dest = layerAt(2);
    // This layer was appended after makeProject had prepared the others, so it still needs the
    // same palette and transparent index.
    prepareLayer(dest);
    colorFrame(dest, 1)->fill(4);
    colorFrame(layerAt(0), 1)->setPixel(0, 0, 1);
    colorFrame(layerAt(1), 1)->setPixel(0, 0, 2);
    colorFrame(layerAt(1), 1)->setPixel(1, 0, 2);
    // The list contains the destination too. After the clearing step further down, its former
    // index 4 must not come back through its own entry in the list.
    TLayerFlattener flattener(*FProject, allLayers());

    // Kept frame: the destination's own pixel stays where no layer covers it.
    flattener.flattenToLayerPalette(1, 1, dest, true, false);
    TFrame *frame = colorFrame(dest, 1);
    EXPECT_EQ(frame->getPixel(0, 0), 1);
    EXPECT_EQ(frame->getPixel(1, 0), 2);
    EXPECT_EQ(frame->getPixel(2, 0), 4);

    // Cleared first: to the project's transparent index (0 when there is none).
    frame->fill(4);
    flattener.flattenToLayerPalette(1, 1, dest, false, true);
    const int32_t cleared = FProject->transparentColorIndex() != -1 ? FProject->transparentColorIndex() : 0;
    EXPECT_EQ(frame->getPixel(2, 0), cleared);
    EXPECT_EQ(frame->getPixel(0, 0), 1);

    // With the background colour in colour mode: the nearest entry, (250, 0, 0) -> 4.
    stack().backGroundMode = lbmColor;
    // (240, 0, 0) is 10 away from entry 4 and 15 away from the pure red of entry 1, so the search
    // has to compare distances and not stop at the first red.
    stack().backgroundColor = 0x00F00000;
    flattener.flattenToBackgroundColor = true;
    flattener.flattenToLayerPalette(1, 1, dest, false, true);
    EXPECT_EQ(frame->getPixel(2, 0), 4);
}

TEST_F(LayerFlattenerTest, AlphaPlanesMaskIndicesAndUniteScaledByOpacity)
{
    makeProject(2, 1, 1);
    ASSERT_NE(stack().appendLayer(TProjectLayer::ltMultiFrame), nullptr);
    ASSERT_TRUE(FProject->enableAlpha(true, 8));
    TProjectLayer &dest = layerAt(2);
    prepareLayer(dest);
    auto alphaFrame = [](TProjectLayer &layer) { return layer.framePlanes()->getFrame(fctAlpha, 1); };
    // The alpha planes are cleared on all three layers, so a pixel contributes only where the test
    // gives it an alpha above 0. The table check makes sure that an index equals its alpha level.
    for (int32_t position = 0; position < 3; ++position) {
        ASSERT_NE(alphaFrame(layerAt(position)), nullptr);
        alphaFrame(layerAt(position))->fill(0);
        // Grey level i at index i.
        ASSERT_EQ((*alphaFrame(layerAt(position))->getRgbTablePtr())[200].red, 200);
    }
    colorFrame(dest, 1)->fill(4);
    // Top: index 1 with alpha 255 at x=0 (opacity 50 %), index 2 with alpha 0 at x=1.
    colorFrame(layerAt(0), 1)->setPixel(0, 0, 1);
    colorFrame(layerAt(0), 1)->setPixel(1, 0, 2);
    alphaFrame(layerAt(0))->setPixel(0, 0, 255);
    layerAt(0).opacity = 50;
    // Middle: alpha 100 at x=1, index 3.
    colorFrame(layerAt(1), 1)->setPixel(1, 0, 3);
    alphaFrame(layerAt(1))->setPixel(1, 0, 100);

    TLayerFlattener flattener(*FProject, allLayers());
    flattener.flattenToLayerPalette(1, 1, dest, true, false);
    EXPECT_EQ(colorFrame(dest, 1)->getPixel(0, 0), 1);
    EXPECT_EQ(colorFrame(dest, 1)->getPixel(1, 0), 3); // the top's alpha 0 does not copy
    // 255 scaled by 127 (50 % of 255) = 127; x=1 only the middle layer's 100.
    EXPECT_EQ(alphaFrame(dest)->getPixel(0, 0), 127);
    EXPECT_EQ(alphaFrame(dest)->getPixel(1, 0), 100);

    // Opacity ignored: full 255 at x=0.
    alphaFrame(dest)->fill(0);
    flattener.ignoreOpacity = true;
    flattener.flattenToLayerPalette(1, 1, dest, true, false);
    EXPECT_EQ(alphaFrame(dest)->getPixel(0, 0), 255);
}

} // namespace
