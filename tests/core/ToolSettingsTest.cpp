/*
 * Checks the global settings of the drawing tools and the objects that hand them on. Two tests run
 * initializeToolSettings and finalizeToolSettings over the shared globals: the first starts from
 * deliberately changed values, the second looks at the pointer that finalizing clears. The other
 * two work on local objects: one follows the halftone pattern pointer while its switch flips, the
 * other sends settings and a set of changed elements through an event queue. The globals outlive a
 * single test, so the fixture finalizes them after each one.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/AppEventQueue.h"
#include "core/ToolSettings.h"
#include "image/HalftonePattern.h"

namespace {

class ToolSettingsTest : public testing::Test {
protected:
    // Also runs after tests that never initialized the settings or have already finalized them, so
    // finalizeToolSettings has to cope with a repeated call and with one that no initialization
    // preceded.
    void TearDown() override { finalizeToolSettings(); }
};

} // namespace

// A new setting needs a line in both blocks: one that moves it off its start-up value and one that
// checks it afterwards.
TEST_F(ToolSettingsTest, InitializeWritesTheStartUpValues)
{
    // Leave traces everywhere first, so that the start-up values must really be written.
    dottedPainting.dotSpace = 9;
    dottedPainting.mode = DNDots;
    continuousPaintingSettings.pixelPerfectDrawingEnabled = true;
    // Both numbers are 7 and both flags true, so each of the four fields differs from its start-up
    // value (1, 0, false, false).
    pipette = TPipetteSettings{7, 7, true, true};
    transformationSettings.relativeReferencePoint = true;
    transformationSettings.previewProcessing = false;
    lineSettings.snapType = stEvenStep;
    lineSettings.extendedEditMode = true;
    magnifier.relativeZoom = true;
    // The 0 is a changed value here, because limitType starts at 2.
    magicWandBrushPickup = TMagicWandBrushPickupSettings{5, true, 0};
    brushPickup.animBrushFramesToGrab = 4;
    brushPickup.pickAnimBrush = true;
    magicWandSelection = TMagicWandSelectionSettings{3, false};
    globalMiscToolSettings = TGlobalMiscToolSettings{true, true};
    moveLayer.autoSelectLayer = false;
    selectionToolSettings = TSelectionToolSettings{true, true};

    initializeToolSettings();

    // ASSERT instead of EXPECT: the next lines dereference the pointer, and a null would crash the
    // test program instead of failing one test.
    ASSERT_NE(shapeFillModeSettings, nullptr);
    EXPECT_EQ(shapeFillModeSettings->fillMode, ftPaintMode);
    EXPECT_EQ(shapeFillModeSettings->tolerance, 0);
    EXPECT_FALSE(shapeFillModeSettings->isolated);
    EXPECT_FALSE(shapeFillModeSettings->autoClose);
    EXPECT_FALSE(shapeFillModeSettings->useHalftonePattern);
    EXPECT_FALSE(shapeFillModeSettings->stopOnVisibleLayers);
    EXPECT_FALSE(shapeFillModeSettings->extendedEditMode);
    ASSERT_NE(shapeFillModeSettings->halftonePattern, nullptr);

    EXPECT_EQ(dottedPainting.mode, DContinous);
    EXPECT_EQ(dottedPainting.dotSpace, 0);
    EXPECT_FALSE(continuousPaintingSettings.pixelPerfectDrawingEnabled);
    EXPECT_EQ(pipette.layerSelection, 1);
    EXPECT_EQ(pipette.pickMode, 0);
    EXPECT_FALSE(pipette.pickOnce);
    EXPECT_FALSE(pipette.doubleClickToEdit);

    EXPECT_EQ(transformationSettings.transformationMode, ttLinear);
    EXPECT_EQ(transformationSettings.preprocessing, tprNone);
    EXPECT_EQ(transformationSettings.postprocessing, tpoNone);
    EXPECT_TRUE(transformationSettings.previewProcessing);
    EXPECT_TRUE(transformationSettings.showHandles);
    EXPECT_FALSE(transformationSettings.relativeReferencePoint);

    EXPECT_EQ(lineSettings.dottingSettings.n, 8);
    EXPECT_EQ(lineSettings.dottingSettings.mode, DContinous);
    EXPECT_FALSE(lineSettings.extendedEditMode);
    EXPECT_EQ(lineSettings.snapType, stIsometric);

    EXPECT_FALSE(magnifier.relativeZoom);
    EXPECT_EQ(magicWandBrushPickup.tolerance, 0);
    EXPECT_FALSE(magicWandBrushPickup.isolated);
    EXPECT_EQ(magicWandBrushPickup.limitType, 2);
    EXPECT_FALSE(brushPickup.assignHandleOnBrushPickup);
    EXPECT_FALSE(brushPickup.trimOnBrushPickup);
    EXPECT_EQ(brushPickup.brushPickupTransparencyMode, bptSecondColor);
    EXPECT_FALSE(brushPickup.autoClose);
    EXPECT_EQ(brushPickup.animBrushFramesToGrab, 0);
    EXPECT_FALSE(brushPickup.pickAnimBrush);
    EXPECT_EQ(magicWandSelection.tolerance, 0);
    // The two magic wands differ at start-up: the selection is isolated, the brush pickup is not.
    EXPECT_TRUE(magicWandSelection.isolated);
    EXPECT_FALSE(globalMiscToolSettings.stampAnimBrush);
    EXPECT_FALSE(globalMiscToolSettings.animPainting);
    EXPECT_TRUE(moveLayer.autoSelectLayer);
    EXPECT_FALSE(selectionToolSettings.extendedEditMode);
    EXPECT_FALSE(selectionToolSettings.autoClose);
}

TEST_F(ToolSettingsTest, FinalizeFreesTheFillSettings)
{
    initializeToolSettings();
    finalizeToolSettings();
    EXPECT_EQ(shapeFillModeSettings, nullptr);
}

TEST_F(ToolSettingsTest, ActiveHalftonePatternOnlyWhileItIsUsed)
{
    TShapeFillModeSettings settings;
    // No file: the load is marked as done and the pattern stays empty but present.
    settings.halftonePattern->setPatternLoaded(true);
    // Rules out null here, since otherwise the pointer comparison with the switch on could hold
    // with null on both sides.
    ASSERT_NE(settings.halftonePattern->pattern(), nullptr);

    EXPECT_EQ(settings.getActiveHalftonePattern(), nullptr);
    settings.useHalftonePattern = true;
    EXPECT_EQ(settings.getActiveHalftonePattern(), settings.halftonePattern->pattern());
    settings.useHalftonePattern = false;
    EXPECT_EQ(settings.getActiveHalftonePattern(), nullptr);
}

TEST_F(ToolSettingsTest, TransformationEventCarriesCopiesThroughTheQueue)
{
    TTransformationSettings settings;
    settings.transformationMode = ttPerspective;
    settings.previewProcessing = true;
    TTransformationSettingsElements changed;
    changed.include(tsPreviewProcessing);

    TAppEventQueue queue;
    TTransformationSettings seenSettings;
    TTransformationSettingsElements seenElements;
    int32_t seen = 0;
    // The first function tells whether the handler wants an event, the second handles it. The
    // dynamic_cast in the first is what makes the static_cast in the second valid.
    queue.addHandler(std::make_unique<TEmbeddedAppEventHandler>(
        [](TAppEvent &event) { return dynamic_cast<TTransformationSettingsChangedEvent *>(&event) != nullptr; },
        [&](TAppEvent &event) {
            auto &changedEvent = static_cast<TTransformationSettingsChangedEvent &>(event);
            // Copied out, because the queue receives ownership of the event and the checks run
            // after process has returned.
            seenSettings = changedEvent.settings();
            seenElements = changedEvent.changedElements();
            ++seen;
        }));

    auto event = std::make_unique<TTransformationSettingsChangedEvent>(settings, changed);
    // The event keeps its own copy: later changes of the caller's values do not reach it.
    settings.transformationMode = ttLinear;
    // The caller's set now has two elements, while the one in the event must still count 1.
    changed.include(tsHandlesVisibility);
    queue.process(std::move(event));

    // The handler has run by the time process returns; no event loop is needed in between.
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(seenSettings.transformationMode, ttPerspective);
    EXPECT_TRUE(seenSettings.previewProcessing);
    EXPECT_TRUE(seenElements.contains(tsPreviewProcessing));
    EXPECT_FALSE(seenElements.contains(tsHandlesVisibility));
    EXPECT_EQ(seenElements.count(), 1u);
}
