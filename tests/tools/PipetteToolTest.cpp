/*
 * Drives the pipette with simulated clicks and keys and checks what it picks, replaces or edits in
 * a small layered project. A click normally reads a pixel and sets a drawing colour, while
 * modifier keys and the shared pipette settings turn it into a colour replacement, a palette
 * selection or an opacity pick. Effects are read from the shared UI values, the recorder and the
 * undo history. Palette selection, opacity and colour editing can be routed through registered
 * hooks, which tests replace with lambdas. Key state set with key() persists, so a test releases
 * what it presses.
 */
#include "tools/PipetteTool.h"

#include "core/StringMap.h"
#include "core/TextTable.h"
#include "tools/FreehandTools.h"
#include "tools/ViewToolTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Each test starts with the same pipette settings: no layer search, colour picking only, no return
// after a pick and editing by double click.
class PipetteToolTest : public ViewToolTestBase {
protected:
    void SetUp() override
    {
        ViewToolTestBase::SetUp();
        pipette.layerSelection = 0;
        pipette.pickMode = 0;
        pipette.pickOnce = false;
        pipette.doubleClickToEdit = true;
    }
    void TearDown() override
    {
        // The hooks capture local variables of the tests by reference, so they must be removed
        // before another test could call them.
        registerPipetteHooks({});
        ViewToolTestBase::TearDown();
    }

    TPipetteTool &pipetteTool() { return tool<TPipetteTool>(tlPipette); }
    // The pipette as active tool with continuous painting before it.
    TPipetteTool &activatePipette()
    {
        // The order matters: the tool activated first is the one that a single pick returns to.
        toolManager()->setActiveTool(tlPaintContinuous);
        toolManager()->setActiveTool(tlPipette);
        return pipetteTool();
    }
    // The pipette held with the activation key over the project, continuous painting below it.
    TPipetteTool &holdPipette(TShortCut activation, Qt::Key qtKey, uint16_t vk)
    {
        // The same key is given twice, as a Qt key for the simulated keyboard and as a virtual key
        // code for the tool. The key stays pressed on return, so the caller has to release it.
        TPipetteTool &tool = pipetteTool();
        tool.setTemporaryActivationShortCut(activation);
        // The key must be down before activation, because the tool also looks at the modifiers
        // held and not just at the code passed in.
        key(qtKey, true);
        EXPECT_TRUE(tool.activateTemporaryOnKeyStroke(TFloatPoint{1, 1}, vk));
        EXPECT_EQ(toolManager()->temporaryTool(), &tool);
        return tool;
    }
    // Position 0 is the top layer, and the result is the palette index, not a colour value.
    uint8_t pixelAt(int32_t position, int32_t x, int32_t y) const { return colorFrame(position)->getPixel(x, y); }
    TToolIdentifier activeToolId() const { return toolManager()->getActiveTool(false)->getId(); }
};

// --- picking colours -------------------------------------------------------------------------------

TEST_F(PipetteToolTest, LeftPicksTheForegroundAndBrushColourRightTheBackground)
{
    TPipetteTool &tool = activatePipette();
    // Known starting colours make it visible which of the two a click changes.
    sharedGlobalUIValues->setForegroundDrawingColor(1);
    sharedGlobalUIValues->setBackgroundDrawingColor(2);

    // Coordinates are cut down to the pixel they lie in: (3.9, 2.1) reads pixel (3, 2), where
    // rounding would read (4, 2).
    click(tool, TFloatPoint{3.9, 2.1}, cdaForeground);
    EXPECT_EQ(sharedGlobalUIValues->foregroundColor(), pixelAt(0, 3, 2));
    EXPECT_EQ(brush->color(), pixelAt(0, 3, 2));
    EXPECT_EQ(sharedGlobalUIValues->backgroundColor(), 2);

    click(tool, TFloatPoint{7, 5}, cdaBackground);
    EXPECT_EQ(sharedGlobalUIValues->backgroundColor(), pixelAt(0, 7, 5));
    // The right click leaves both the foreground and the brush colour at the earlier pick, since
    // the brush follows the foreground alone.
    EXPECT_EQ(sharedGlobalUIValues->foregroundColor(), pixelAt(0, 3, 2));
    EXPECT_EQ(brush->color(), pixelAt(0, 3, 2));
    // One notice per click is expected; the two setters above are not counted.
    EXPECT_EQ(recorder->drawingColorChanges, 2);
    EXPECT_EQ(undoSteps(), 0);
}

TEST_F(PipetteToolTest, HintNamesTheModifierKeysInTheUsersLanguage)
{
    // The words are put into the text table by the test, so the hint can contain them only if it
    // looks the key names up there.
    textTable()->put(QStringLiteral("STRING_CONST.general.shortCut.altKey"), QStringLiteral("Alt-Taste"));
    textTable()->put(QStringLiteral("STRING_CONST.general.shortCut.shiftKey"), QStringLiteral("Umschalt"));
    TPipetteTool &tool = activatePipette();
    EXPECT_EQ(tool.getHint(), getTextValueWithArgs(QStringLiteral("STRING_CONST.tool.pipette.usage.hint"),
                                                   {QStringLiteral("Alt-Taste"), QStringLiteral("Umschalt")}));
}

TEST_F(PipetteToolTest, TransparentPixelOfAnAlphaLayerGivesTheForcedTransparentColour)
{
    // The framework was built on pointers to the old project. It goes first, then the project is
    // replaced, and a new framework is built and given the drawing area again.
    framework.reset();
    makeProject(true);
    framework = std::make_unique<TTestDrawingFramework>(project.get(), brush.get());
    framework->drawingArea = &area;
    // Index 9 is the transparent colour of the layer and alpha 0 marks the pixel at (4, 4), so the
    // expected 9 comes from the layer and not from the stored pixel.
    layer(0)->setTransparentColor(9);
    layer(0)->framePlanes()->getFrame(fctAlpha, 1)->setPixel(4, 4, 0);

    TPipetteTool &tool = activatePipette();
    for (TCursorDrawAction button : {cdaForeground, cdaBackground}) {
        click(tool, TFloatPoint{4, 4}, button);
        const bool foreground = button == cdaForeground;
        EXPECT_EQ(foreground ? sharedGlobalUIValues->foregroundColor() : sharedGlobalUIValues->backgroundColor(), 9);
        // The mark is kept separately for foreground and background, which is why both buttons are
        // tried.
        EXPECT_TRUE(foreground ? sharedGlobalUIValues->forceForegroundColorTransparent()
                               : sharedGlobalUIValues->forceBackgroundColorTransparent());
    }
    // An opaque pixel is an ordinary pick and drops the mark.
    click(tool, TFloatPoint{5, 4});
    EXPECT_EQ(sharedGlobalUIValues->foregroundColor(), pixelAt(0, 5, 4));
    EXPECT_FALSE(sharedGlobalUIValues->forceForegroundColorTransparent());
}

TEST_F(PipetteToolTest, LayerSelectionPicksThroughTransparentPixels)
{
    // Layer 0 (top) transparent at (2, 2); layer 1 active and transparent at (6, 6); layer 2 opaque.
    for (int32_t position : {0, 1})
        layer(position)->setTransparentColor(0);
    colorFrame(0)->setPixel(2, 2, 0);
    colorFrame(1)->setPixel(6, 6, 0);
    colorFrame(0)->setPixel(6, 6, 0);
    // The middle layer is active, so a search from the active layer down and one from the top can
    // give different results.
    project->getLayerStack().setActiveLayer(layer(1), true);

    // Selection 2 searches from the top. At (2, 2) layer 0 is transparent, so layer 1 answers; at
    // (6, 6) layers 0 and 1 are both transparent, so layer 2 does; at (9, 9) the top layer answers
    // at once.
    const struct {
        uint8_t layerSelection;
        TPoint pixel;
        int32_t expectedLayer;
    } cases[] = {
        {0, {2, 2}, 1}, {0, {6, 6}, 1}, // the active layer, transparent or not
        {1, {2, 2}, 1}, {1, {6, 6}, 2}, // from the active layer down
        {2, {2, 2}, 1}, {2, {6, 6}, 2}, {2, {9, 9}, 0},
    };
    TPipetteTool &tool = activatePipette();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.layerSelection) << " at " << c.pixel.x);
        pipette.layerSelection = c.layerSelection;
        // The lookup is checked by itself first, so a failure shows whether the layer or the pick
        // made from it is wrong.
        EXPECT_EQ(tool.getPipetteAccessLayer(c.pixel), layer(c.expectedLayer));
        click(tool, TFloatPoint::from(c.pixel));
        EXPECT_EQ(sharedGlobalUIValues->foregroundColor(), pixelAt(c.expectedLayer, c.pixel.x, c.pixel.y));
    }
    // Transparent everywhere: the active layer is read.
    colorFrame(2)->setPixel(6, 6, 0);
    // Index 0 now counts as transparent in layer 2 as well, which leaves no layer with a visible
    // pixel at (6, 6).
    layer(2)->setTransparentColor(0);
    pipette.layerSelection = 2;
    EXPECT_EQ(tool.getPipetteAccessLayer(TPoint(6, 6)), layer(1));
}

TEST_F(PipetteToolTest, PickOnceReturnsToThePreviousToolUnlessHeldTemporarily)
{
    pipette.pickOnce = true;
    TPipetteTool &tool = activatePipette();
    click(tool, TFloatPoint{2, 2});
    // The pick itself switches back to the tool that was active before the pipette.
    EXPECT_EQ(activeToolId(), tlPaintContinuous);

    TPipetteTool &held = holdPipette(shortCutOfKey(vkMenu, {ssAlt}), Qt::Key_Alt, vkMenu);
    click(held, TFloatPoint{2, 3});
    EXPECT_EQ(sharedGlobalUIValues->foregroundColor(), pixelAt(0, 2, 3));
    // While held, the pipette survives the pick despite pickOnce; releasing its key is what ends
    // it.
    EXPECT_EQ(toolManager()->temporaryTool(), &held);
    // The key state changes first and the toggle is reported afterwards, with no modifiers left.
    key(Qt::Key_Alt, false);
    EXPECT_TRUE(held.processKeyToggle(vkMenu, {}, false));
    EXPECT_EQ(toolManager()->temporaryTool(), nullptr);
}

TEST_F(PipetteToolTest, PickOutsideTheProjectPicksNothing)
{
    TPipetteTool &tool = activatePipette();
    // The value 77 serves as a marker: any pick would also show up as a colour change in the
    // recorder.
    sharedGlobalUIValues->setForegroundDrawingColor(77);
    click(tool, TFloatPoint{-1, 3});
    // Columns run from 0 to 15, so x = 16 is the first one outside on the right, as -1 is on the
    // left.
    click(tool, TFloatPoint{16, 3});
    EXPECT_EQ(sharedGlobalUIValues->foregroundColor(), 77);
    EXPECT_EQ(recorder->drawingColorChanges, 0);
}

// --- colour replacement ------------------------------------------------------------------------------

TEST_F(PipetteToolTest, AltClickReplacesTheColourInTheWholeFrameAsOneUndoStep)
{
    // Three pixels of one colour, one of them far from the clicked one.
    for (TPoint p : {TPoint(1, 1), TPoint(2, 1), TPoint(14, 10)})
        colorFrame(0)->setPixel(p.x, p.y, 240);
    // The three pixels were written directly, without an operation. The backup is renewed
    // afterwards so that undo returns to a picture that contains them.
    project->backupActiveFrameData();
    // This is a full copy of the frame, needed because the replacement changes the original in
    // place.
    const auto before = std::make_unique<TFrame>(*colorFrame(0));
    sharedGlobalUIValues->setForegroundDrawingColor(17);
    // Foreground and background differ, so the 18 found later shows that the button used decides
    // the replacing colour.
    sharedGlobalUIValues->setBackgroundDrawingColor(18);

    TPipetteTool &tool = activatePipette();
    key(Qt::Key_Alt, true);
    click(tool, TFloatPoint{2, 1}, cdaBackground);
    key(Qt::Key_Alt, false);
    for (TPoint p : {TPoint(1, 1), TPoint(2, 1), TPoint(14, 10)})
        EXPECT_EQ(pixelAt(0, p.x, p.y), 18);
    // A neighbour of another colour stays as it was, which shows that the matching pixels changed
    // and not an area around the click.
    EXPECT_EQ(pixelAt(0, 3, 1), before->getPixel(3, 1));
    EXPECT_EQ(sharedGlobalUIValues->backgroundColor(), 18); // nothing picked
    EXPECT_EQ(undoSteps(), 1);
    // A combined operation left open would swallow later steps, so it has to be closed when the
    // click ends.
    EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());

    project->operationHistory()->undo();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            ASSERT_EQ(pixelAt(0, x, y), before->getPixel(x, y)) << x << "," << y;
}

TEST_F(PipetteToolTest, AltClickOnTheDrawingColourPicksInstead)
{
    // The pixel already has the drawing colour, so replacing it would change nothing. The click
    // counts as a pick: one colour notice and no undo step.
    sharedGlobalUIValues->setForegroundDrawingColor(pixelAt(0, 5, 5));
    sharedGlobalUIValues->setBackgroundDrawingColor(3);
    TPipetteTool &tool = activatePipette();
    key(Qt::Key_Alt, true);
    click(tool, TFloatPoint{5, 5}, cdaForeground);
    key(Qt::Key_Alt, false);
    EXPECT_EQ(undoSteps(), 0);
    EXPECT_EQ(recorder->drawingColorChanges, 1);
}

TEST_F(PipetteToolTest, ReplacementOnALockedLayerChangesNothing)
{
    layer(0)->setLocked(true);
    const uint8_t before = pixelAt(0, 5, 5);
    sharedGlobalUIValues->setForegroundDrawingColor(4);
    TPipetteTool &tool = activatePipette();
    key(Qt::Key_Alt, true);
    click(tool, TFloatPoint{5, 5});
    key(Qt::Key_Alt, false);
    EXPECT_EQ(pixelAt(0, 5, 5), before);
    // The refused replacement does not fall back to picking either, or the foreground would no
    // longer be 4.
    EXPECT_EQ(sharedGlobalUIValues->foregroundColor(), 4);
    EXPECT_EQ(undoSteps(), 0);
}

// --- palette key and opacity -------------------------------------------------------------------------

TEST_F(PipetteToolTest, ShiftClickSelectsTheColourInThePalette)
{
    // The optional stays empty if the hook is not called, which no index value could express as
    // clearly.
    std::optional<std::pair<int32_t, bool>> selected;
    TPipetteHooks hooks;
    hooks.selectColorInPalette = [&](int32_t index, bool foreground) { selected = {index, foreground}; };
    registerPipetteHooks(hooks);
    sharedGlobalUIValues->setForegroundDrawingColor(1);

    TPipetteTool &tool = activatePipette();
    key(Qt::Key_Shift, true);
    click(tool, TFloatPoint{6, 2}, cdaBackground);
    key(Qt::Key_Shift, false);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->first, pixelAt(0, 6, 2));
    // The right button selects for the background, so the flag passed to the hook is false.
    EXPECT_FALSE(selected->second);
    // Selecting in the palette takes the place of the pick, so the drawing colours stay as they
    // were.
    EXPECT_EQ(sharedGlobalUIValues->foregroundColor(), 1);
    EXPECT_EQ(recorder->drawingColorChanges, 0);
}

TEST_F(PipetteToolTest, OpacityCombinationPicksOnlyTheOpacity)
{
    // As the framework holds pointers to the project, it is taken down before the project is
    // remade with alpha.
    framework.reset();
    makeProject(true);
    framework = std::make_unique<TTestDrawingFramework>(project.get(), brush.get());
    framework->drawingArea = &area;
    TFrame *alpha = layer(0)->framePlanes()->getFrame(fctAlpha, 1);
    alpha->setPixel(3, 3, 128);
    alpha->setPixel(4, 3, 0);
    sharedGlobalUIValues->setForegroundDrawingColor(1);
    sharedGlobalUIValues->opacity100 = 100;

    // Held with Alt: Shift+Ctrl picks the opacity; without the main window the shared values take
    // it, never below 1 %.
    TPipetteTool &tool = holdPipette(shortCutOfKey(vkMenu, {ssAlt}), Qt::Key_Alt, vkMenu);
    key(Qt::Key_Shift, true);
    key(Qt::Key_Control, true);
    click(tool, TFloatPoint{3, 3});
    // Alpha 0 to 255 is scaled to percent with integer division: 128 * 100 / 255 = 12800 / 255 =
    // 50.
    EXPECT_EQ(sharedGlobalUIValues->opacity100, 128 * 100 / 255);
    click(tool, TFloatPoint{4, 3});
    // Alpha 0 would give 0 % but is raised to 1.
    EXPECT_EQ(sharedGlobalUIValues->opacity100, 1);
    EXPECT_EQ(sharedGlobalUIValues->foregroundColor(), 1);
    EXPECT_EQ(undoSteps(), 0);

    // The main window's command takes it when it is there.
    std::vector<int32_t> set;
    TPipetteHooks hooks;
    hooks.setOpacity = [&](int32_t opacity) { set.push_back(opacity); };
    registerPipetteHooks(hooks);
    click(tool, TFloatPoint{3, 3});
    // The same pixel gives the same 50 as before, now handed to the hook.
    EXPECT_EQ(set, (std::vector<int32_t>{50}));
    key(Qt::Key_Control, false);
    key(Qt::Key_Shift, false);
    key(Qt::Key_Alt, false);
}

TEST_F(PipetteToolTest, PickModesChooseColourOpacityOrBoth)
{
    std::vector<int32_t> opacities;
    TPipetteHooks hooks;
    hooks.setOpacity = [&](int32_t opacity) { opacities.push_back(opacity); };
    registerPipetteHooks(hooks);
    const struct {
        uint8_t pickMode;
        bool colour, opacity;
    } cases[] = {{0, true, false}, {1, false, true}, {2, true, true}};
    TPipetteTool &tool = activatePipette();
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.pickMode));
        pipette.pickMode = c.pickMode;
        // Opacities and foreground are reset for every mode, so no result of the previous one can
        // satisfy the checks.
        opacities.clear();
        sharedGlobalUIValues->setForegroundDrawingColor(1);
        click(tool, TFloatPoint{8, 8});
        // Any colour other than the preset 1 counts as picked, so the pixel at (8, 8) must not
        // itself have index 1.
        EXPECT_EQ(sharedGlobalUIValues->foregroundColor() != 1, c.colour);
        // Without an alpha plane the pixel counts as opaque.
        EXPECT_EQ(opacities, c.opacity ? std::vector<int32_t>{100} : std::vector<int32_t>{});
    }
}

// --- temporary use ---------------------------------------------------------------------------------

TEST_F(PipetteToolTest, HeldPipetteIsReleasedByOtherKeysButNotByModifiers)
{
    // Pressing another modifier keeps the pipette, so key combinations can be built up while it is
    // held. For space the direction matters: releasing it does nothing, pressing it ends the
    // temporary use.
    const struct {
        uint16_t key;
        bool down, releases;
    } cases[] = {
        {vkShift, true, false}, {vkControl, true, false}, {'K', true, true}, {vkSpace, false, false},
        {vkSpace, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << (c.down ? " down" : " up"));
        TPipetteTool &tool = holdPipette(shortCutOfKey(vkMenu, {ssAlt}), Qt::Key_Alt, vkMenu);
        EXPECT_EQ(tool.processKeyToggle(c.key, {}, c.down), c.releases);
        EXPECT_EQ(toolManager()->temporaryTool() == nullptr, c.releases);
        // Cases that keep the pipette would leave it held, so it is released here to give the next
        // case a clean start.
        toolManager()->releaseTemporaryTool();
        key(Qt::Key_Alt, false);
    }
}

TEST_F(PipetteToolTest, TemporaryActivationNeedsItsKeyAloneOverTheProject)
{
    TPipetteTool &tool = pipetteTool();
    tool.setTemporaryActivationShortCut(shortCutOfKey(vkMenu, {ssAlt}));
    key(Qt::Key_Alt, true);
    // Each refusal breaks a single condition while Alt stays down: here another key is reported,
    // next the cursor lies outside the project, then Ctrl is held as well.
    EXPECT_FALSE(tool.activateTemporaryOnKeyStroke(TFloatPoint{1, 1}, vkControl));
    EXPECT_FALSE(tool.activateTemporaryOnKeyStroke(TFloatPoint{-2, 1}, vkMenu));
    key(Qt::Key_Control, true);
    EXPECT_FALSE(tool.activateTemporaryOnKeyStroke(TFloatPoint{1, 1}, vkMenu));
    key(Qt::Key_Control, false);
    // Not in the middle of a stroke of the active tool.
    TCanvasTool *painter = toolManager()->getActiveTool(false);
    painter->cursorStartDraw(cdaForeground, TFloatPoint{1, 1});
    EXPECT_FALSE(tool.activateTemporaryOnKeyStroke(TFloatPoint{1, 1}, vkMenu));
    painter->cursorEndDraw(TFloatPoint{1, 1});
    // The same call succeeds once the stroke has ended, which proves that the refusals came from
    // their conditions and not from the set-up.
    EXPECT_TRUE(tool.activateTemporaryOnKeyStroke(TFloatPoint{1, 1}, vkMenu));
    key(Qt::Key_Alt, false);
}

// --- colour edit -------------------------------------------------------------------------------------

TEST_F(PipetteToolTest, DoubleClickEditsThePaletteEntryAsOneUndoStep)
{
    const TRGBTableEntry edited{10, 20, 30, 0};
    TRGBTableEntry seenDuringPreview{};
    int32_t editedIndex = -1;
    TPipetteHooks hooks;
    hooks.editSingleColor = [&](TProject &, const QString &picks, int32_t index, TRGBTableEntry &color,
                                const std::function<void(const TRGBTableEntry &)> &onChange) {
        EXPECT_EQ(picks, QStringLiteral("colorEdit.picks.general"));
        editedIndex = index;
        onChange(edited);
        // Reading the frame inside the hook shows that the preview reaches the palette while the
        // editor is still open.
        seenDuringPreview = colorFrame(0)->getRgbTableEntry(index);
        color = edited;
        return true;
    };
    registerPipetteHooks(hooks);
    sharedGlobalUIValues->setForegroundDrawingColor(42);
    const TRGBTableEntry original = colorFrame(0)->getRgbTableEntry(42);

    TPipetteTool &tool = activatePipette();
    tool.cursorMove(TFloatPoint{3, 3});
    // The double click merely notes that an edit is wanted; the editor is called later by
    // runPendingColorEdit.
    tool.cursorStartDraw(cdaDoubleClick, TFloatPoint{3, 3});
    EXPECT_TRUE(tool.isColorEditPending());
    EXPECT_EQ(sharedGlobalUIValues->foregroundColor(), 42); // a double click picks nothing
    tool.runPendingColorEdit();
    // The entry edited is the current foreground colour, 42, and not the colour of the pixel
    // clicked.
    EXPECT_EQ(editedIndex, 42);
    EXPECT_EQ(seenDuringPreview, edited);
    EXPECT_EQ(colorFrame(0)->getRgbTableEntry(42), edited);
    // Preview and final colour together make one undo step, so a single undo brings back the
    // original entry.
    EXPECT_EQ(undoSteps(), 1);
    EXPECT_TRUE(recorder->askedFor(ueColorPalettes));

    project->operationHistory()->undo();
    EXPECT_EQ(colorFrame(0)->getRgbTableEntry(42), original);

    // The double click ended the press: the next click picks.
    click(tool, TFloatPoint{4, 4});
    // No cursorEndDraw followed the double click, so this pick would fail if the press were still
    // open.
    EXPECT_EQ(sharedGlobalUIValues->foregroundColor(), pixelAt(0, 4, 4));
}

TEST_F(PipetteToolTest, CancelledEditLeavesThePaletteAsItWas)
{
    TPipetteHooks hooks;
    // The editor previews and even writes its result before it cancels; the return value false
    // must outweigh both.
    hooks.editSingleColor = [&](TProject &, const QString &, int32_t, TRGBTableEntry &color,
                                const std::function<void(const TRGBTableEntry &)> &onChange) {
        onChange(TRGBTableEntry{1, 2, 3, 0});
        color = TRGBTableEntry{1, 2, 3, 0};
        return false;
    };
    registerPipetteHooks(hooks);
    sharedGlobalUIValues->setForegroundDrawingColor(42);
    // Both tables are copied by value. The backup is compared too, since a preview left there
    // would come back with a later undo.
    const TRGBTable8 before = *colorFrame(0)->getRgbTablePtr();
    const TRGBTable8 beforeBackup = *colorFrame(0)->getBackupRgbTablePtr();

    TPipetteTool &tool = activatePipette();
    tool.cursorStartDraw(cdaDoubleClick, TFloatPoint{3, 3});
    tool.runPendingColorEdit();
    EXPECT_TRUE(*colorFrame(0)->getRgbTablePtr() == before);
    EXPECT_TRUE(*colorFrame(0)->getBackupRgbTablePtr() == beforeBackup);
    EXPECT_EQ(undoSteps(), 0);
}

TEST_F(PipetteToolTest, DoubleClickWithoutEditorOrSettingEditsNothing)
{
    int calls = 0;
    TPipetteTool &tool = activatePipette();
    tool.cursorStartDraw(cdaDoubleClick, TFloatPoint{3, 3});
    EXPECT_FALSE(tool.isColorEditPending()); // no editor registered

    TPipetteHooks hooks;
    hooks.editSingleColor = [&](TProject &, const QString &, int32_t, TRGBTableEntry &,
                                const std::function<void(const TRGBTableEntry &)> &) {
        ++calls;
        return false;
    };
    registerPipetteHooks(hooks);
    pipette.doubleClickToEdit = false;
    tool.cursorStartDraw(cdaDoubleClick, TFloatPoint{3, 3});
    EXPECT_FALSE(tool.isColorEditPending());
    // Running the edit with nothing pending must do nothing, as the call count shows.
    tool.runPendingColorEdit();
    EXPECT_EQ(calls, 0);
}

// --- the colour under the cursor -----------------------------------------------------------------------

TEST_F(PipetteToolTest, OtherToolsReportTheColourUnderTheCursorThroughThePipette)
{
    pipette.layerSelection = 2;
    layer(0)->setTransparentColor(0);
    // The top layer is transparent at (5, 6), so with selection 2 the colour must come from layer
    // 1, although the painting tool and not the pipette is moved.
    colorFrame(0)->setPixel(5, 6, 0);
    TCanvasTool *painter = toolManager()->getActiveTool(false);
    recorder->colorsUnderCursor.clear();
    // The position (5.5, 6.5) lies in pixel (5, 6).
    painter->cursorMove(TFloatPoint{5.5, 6.5});
    ASSERT_FALSE(recorder->colorsUnderCursor.empty());
    EXPECT_EQ(recorder->colorsUnderCursor.back(), std::make_pair(int32_t(pixelAt(1, 5, 6)), -1));
    // Outside the project there is no pixel to read, and -1 stands for no colour.
    EXPECT_EQ(pipetteTool().getColorIndexUnderCursor(TPoint(16, 0)), -1);
}

} // namespace
