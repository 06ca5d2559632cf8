/*
 * Drives the stencil definition tool through press, move and release, and checks that the stencil,
 * the pixel selection and the history change together. A stroke protects the colours under the
 * cursor (foreground) or frees them (background), and the selection follows: pixels of a protected
 * colour drop out of it. Each test builds its own tool, calls prepare() and then sends the cursor
 * events in order. The history count taken before the stroke shows whether it was stored as one
 * step or, after a cancel, not at all.
 */
#include "tools/StencilDefinitionTool.h"

#include <gtest/gtest.h>

#include "DrawToolTestSupport.h"
#include "core/BooleanMap.h"
#include "core/ToolSettings.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "tools/ToolManager.h"

namespace {

// The active frame in three bands of colour: columns 0-3 colour 10, 4-7 colour 11, 8-15 colour 12.
class StencilDefinitionToolTest : public DrawToolTestBase {
protected:
    void SetUp() override
    {
        DrawToolTestBase::SetUp();
        // The pipette settings are global, so the test's defaults must not outlive it: TearDown
        // puts this copy back.
        FSavedPipette = pipette;
        pipette = TPipetteSettings();
        TFrame *frame = activeLayer().framePlanes()->getFrame(fctIndexedColor, 1);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                frame->setPixel(x, y, colorAt(x));
        // The bands were written straight into the frame, past the tools, so the project's backup
        // of the frame has to be renewed before a stroke starts.
        FProject->backupActiveFrameData();
        setEnsureStencilTabHook([this] { ++FStencilTabShown; });
    }
    void TearDown() override
    {
        // The hook holds a pointer to this fixture, so it is emptied before the fixture goes.
        setEnsureStencilTabHook({});
        pipette = FSavedPipette;
        DrawToolTestBase::TearDown();
    }

    static uint8_t colorAt(int32_t x) { return x < 4 ? 10 : x < 8 ? 11 : 12; }
    TStencil &stencil() { return *FProject->stencil(); }
    TBooleanMap &selection() { return *FProject->pixelSelection()->map(); }
    // The selection's state of the first pixel of each band.
    std::vector<bool> selectedBands() { return {selection().getValue(0, 5), selection().getValue(4, 5), selection().getValue(8, 5)}; }

    int FStencilTabShown = 0;

private:
    TPipetteSettings FSavedPipette;
};

TEST_F(StencilDefinitionToolTest, FirstRightClickWithAnEmptyStencilFreesOnlyTheClickedColour)
{
    ASSERT_FALSE(FProject->isPixelSelectionEnabled());
    ASSERT_TRUE(stencil().isEmpty());
    const int32_t historyBefore = history().getCount();
    TStencilDefinitionTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());

    tool.cursorMove({5, 5});
    // Row 5, column 5 lies in the band of colour 11. With no selection and nothing protected, the
    // background press starts from the inverse: every colour checked below is protected except 11,
    // even 255, which the bands do not use.
    tool.cursorStartDraw(cdaBackground, {5, 5});
    tool.cursorEndDraw({5, 5});

    ASSERT_TRUE(FProject->isPixelSelectionEnabled());
    EXPECT_FALSE(stencil().getStencil(11));
    EXPECT_TRUE(stencil().getStencil(10));
    EXPECT_TRUE(stencil().getStencil(12));
    EXPECT_TRUE(stencil().getStencil(255));
    EXPECT_EQ(selectedBands(), (std::vector<bool>{false, true, false}));
    EXPECT_GE(FStencilTabShown, 1);
    EXPECT_EQ(history().getCount(), historyBefore + 1);

    history().undo();
    EXPECT_TRUE(stencil().isEmpty()) << "undo brings back the stencil before the stroke";
}

TEST_F(StencilDefinitionToolTest, StrokeOnAnActiveSelectionIsOneUndoStepOfSelectionAndStencil)
{
    FProject->enablePixelSelection(true);
    selection().clear();
    // Left, top, width, height: columns 0 to 5 are selected, which covers the probes at columns 0
    // and 4 but not 8, so bandsBefore is true, true, false.
    selection().fill(TRectangle{0, 0, 6, 12}, true);
    // Makes this selection the stored state, so that the undo below returns to it.
    FProject->backupPixelSelection();
    // Set before the stroke and outside it, so colour 12 has to survive the undo while 10 and 11
    // go.
    stencil().setStencil(12);
    const std::vector<bool> bandsBefore = selectedBands();
    const int32_t historyBefore = history().getCount();
    TStencilDefinitionTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());

    // Over bands 10 and 11; the moves within one pixel apply nothing.
    tool.cursorMove({1, 5});
    tool.cursorStartDraw(cdaForeground, {1, 5});
    const int shownAtPress = FStencilTabShown;
    // (1.6, 5.9) is still pixel (1, 5), so the tab hook must not run again; the move to (5, 5)
    // then applies exactly once more.
    tool.cursorMove({1.6, 5.9});
    EXPECT_EQ(FStencilTabShown, shownAtPress);
    tool.cursorMove({5, 5});
    EXPECT_EQ(FStencilTabShown, shownAtPress + 1);
    tool.cursorEndDraw({5, 5});

    EXPECT_TRUE(stencil().getStencil(10));
    EXPECT_TRUE(stencil().getStencil(11));
    EXPECT_TRUE(stencil().getStencil(12));
    EXPECT_FALSE(stencil().getStencil(13)) << "a selection already on inverts nothing";
    EXPECT_EQ(selectedBands(), (std::vector<bool>{false, false, false}));
    ASSERT_EQ(history().getCount(), historyBefore + 1);

    history().undo();
    EXPECT_EQ(selectedBands(), bandsBefore);
    EXPECT_FALSE(stencil().getStencil(10));
    EXPECT_FALSE(stencil().getStencil(11));
    EXPECT_TRUE(stencil().getStencil(12));
    history().redo();
    EXPECT_TRUE(stencil().getStencil(11));
    // Nothing left to edit: the history treats an empty selection as none.
    EXPECT_TRUE(!FProject->isPixelSelectionEnabled() || selection().isEmpty());
}

TEST_F(StencilDefinitionToolTest, CancelRestoresStencilAndSelectionButKeepsTheSelectionOn)
{
    const int32_t historyBefore = history().getCount();
    TStencilDefinitionTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());
    tool.cursorMove({1, 5});
    tool.cursorStartDraw(cdaForeground, {1, 5});
    tool.cursorMove({9, 5});
    // The bands as the unfinished stroke leaves them, kept to prove that the cancel really changes
    // the selection back.
    const std::vector<bool> changed = selectedBands();

    tool.stop(false);
    // The release still arrives after the cancel; it must find no stroke to finish and add no
    // history step.
    tool.cursorEndDraw({9, 5});

    EXPECT_TRUE(stencil().isEmpty());
    EXPECT_TRUE(FProject->isPixelSelectionEnabled());
    EXPECT_NE(selectedBands(), changed);
    EXPECT_EQ(history().getCount(), historyBefore);
}

TEST_F(StencilDefinitionToolTest, PipetteLayerSettingChoosesTheLayerReadBelowATransparentPixel)
{
    // Layer 1 is transparent at (5, 5); the second layer shows colour 77 there.
    activeLayer().setTransparentColor(11);
    // Layer positions count from 0, so layerAt(1) is the second layer.
    FProject->getLayerStack().layerAt(1)->framePlanes()->getFrame(fctIndexedColor, 1)->setPixel(5, 5, 77);
    struct Case {
        uint8_t layerSelection;
        int32_t protectedColor;
    };
    for (const Case &c : {Case{0, 11}, Case{1, 77}}) {
        // A uint8_t would be printed as a character; the cast prints the number.
        SCOPED_TRACE(int(c.layerSelection));
        pipette.layerSelection = c.layerSelection;
        // Both cases share one project, so colour 11 protected by the first would spoil the
        // second, which expects 11 to be free.
        stencil().clear();
        TStencilDefinitionTool tool(FFramework.get());
        ASSERT_TRUE(tool.prepare());
        tool.cursorStartDraw(cdaForeground, {5.5, 5.5});
        tool.cursorEndDraw({5.5, 5.5});
        EXPECT_TRUE(stencil().getStencil(uint8_t(c.protectedColor)));
        EXPECT_EQ(stencil().getStencil(11), c.protectedColor == 11);
    }
}

TEST_F(StencilDefinitionToolTest, QuickSelectionKeyReleasedWithoutDrawingSwitchesToTheStencilTool)
{
    initializeToolManager();
    toolManager()->setActiveTool(tlTemporarySelectionDrawing);
    ASSERT_EQ(toolManager()->getActiveTool(false)->getId(), tlTemporarySelectionDrawing);

    // The last argument false means the key went up. No stroke came before it, so the release
    // itself has to switch the tool.
    EXPECT_TRUE(toolManager()->getActiveTool(false)->processKeyToggle('Q', {}, false));

    // The active tool is asked for again, since the key event has replaced the one it was sent to.
    EXPECT_EQ(toolManager()->getActiveTool(false)->getId(), tlStencilDefinition);
    finalizeToolManager();
}

} // namespace
