/*
 * Tests the dialog that generates a colour palette by working its controls, and the grid preview
 * renderer by itself. Each change of a control regenerates the palette and its gradient ranges, so
 * a test sets a value and reads the outcome back at once. Expected results come from a generator
 * set up by hand or from colours worked out in advance. Where the effect on a project matters, the
 * project is handed to the dialog before OK is clicked, and the active frame's palette, the
 * gradients and the history are examined afterwards.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <memory>

#include "../core/WidgetTestApplication.h"
#include "HistoryTestSupport.h"
#include "commands/ui/DlgCreateColorPalette.h"
#include "core/DialogService.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/PaletteGenerator.h"

namespace {

class CreateColorPaletteDialogTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        ASSERT_TRUE(FEnvironment.isValid());
        FProject = createHistoryTestProject(2, 3, 4, 4, false);
        ASSERT_TRUE(FProject);
        // Emptied so that the gradient counts in the tests start at zero.
        FProject->getGradients(fctIndexedColor)->clear();
        // Frame 2 is the active one, which leaves frame 1 as the frame that must stay untouched.
        FProject->setActiveFrameIndex(2);
    }
    void TearDown() override
    {
        // The project goes first, while the widget environment from the base fixture is still
        // there; set-up runs in the opposite order.
        FProject.reset();
        WidgetTestFixture::TearDown();
    }

    // Looks the frame up anew on each call, so it gives the current state after OK, undo and redo.
    const TFrame &activeFrame() const
    {
        const TProjectLayer *layer = FProject->getLayerStack().getActiveLayerWithFrames();
        return *layer->framePlanes()->getFrame(fctIndexedColor, FProject->getActiveFrameIndex());
    }
    int32_t historyPosition() const { return FProject->operationHistory()->getPosition(); }

    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
};

TEST_F(CreateColorPaletteDialogTest, OpensOnTheFormDefaultsAndRegeneratesOnEveryChange)
{
    TDlgCreateColorPalette dialog;
    dialog.show();
    // The form's defaults, not the generator's: 16 greys, 24 ramps of 10 luminosities at 50 %
    // saturation from 90 % down to 10 %, duplicates allowed.
    TPaletteGenerator expected;
    // Fields not set here keep the generator's own defaults. The minimum luminosity lies above the
    // maximum on purpose, as the ramp runs from 90 down to 10.
    expected.FSaturation = 50;
    expected.FMinLuminosity = 90;
    expected.FMaxLuminosity = 10;
    expected.FLuminositySteps = 10;
    expected.FMaxHue = 360;
    expected.FHueSteps = 24;
    expected.FPreventDuplicates = false;
    expected.FSaturationDelta = 5;
    TRGBTable8 table{};
    TGradientRangesArray ranges;
    int32_t count = 0;
    expected.generate(table, ranges, count);
    EXPECT_EQ(dialog.rgbTable(), table);
    EXPECT_EQ(dialog.gradientRanges(), ranges);
    EXPECT_EQ(dialog.numGradients(), count);

    // Fewer greys and red limited to 2 bits: the grey ramp shrinks and every colour follows.
    dialog.spinEditNumGraysWanted->setValue(4);
    dialog.SpinEditRedBits->setValue(2);
    // The grey ramp takes entries 1 to 3, both ends included, with the greys 255, 170 and 85.
    // Entry 0 lies outside it.
    EXPECT_EQ(dialog.gradientRanges().front(), (TGradientRange{1, 3}));
    EXPECT_EQ(dialog.rgbTable()[1], (TRGBTableEntry{255, 255, 255, 0}));
    EXPECT_EQ(dialog.rgbTable()[2], (TRGBTableEntry{170, 170, 170, 0}));
    EXPECT_EQ(dialog.rgbTable()[3], (TRGBTableEntry{85, 85, 85, 0}));
    // Two bits give four levels, 255 / 3 = 85 apart, so red can only be 0, 85, 170 or 255.
    for (int32_t i = 4; i < 100; ++i)
        EXPECT_EQ(dialog.rgbTable()[size_t(i)].red % 85, 0) << i;

    // The preview shows the generated palette: cell (row 0, column 2) is entry 2.
    const QImage preview = dialog.previewImage();
    ASSERT_FALSE(preview.isNull());
    // The point is the middle of the cell, away from the edges: column 2 of 16 has its centre at
    // 2.5 / 16 = 5 / 32 of the width, and row 0 at 1 / 32 of the height.
    EXPECT_EQ(preview.pixel(preview.width() * 5 / 32, preview.height() / 32), qRgb(170, 170, 170));
}

TEST_F(CreateColorPaletteDialogTest, TheDeltasAreEnabledOnlyWhileDuplicatesArePrevented)
{
    TDlgCreateColorPalette dialog;
    dialog.show();
    auto deltasEnabled = [&](bool enabled) {
        EXPECT_EQ(dialog.spinEditHueDelta->isEnabled(), enabled);
        EXPECT_EQ(dialog.labelHueDelta->isEnabled(), enabled);
        EXPECT_EQ(dialog.spinEditSaturationDelta->isEnabled(), enabled);
        EXPECT_EQ(dialog.labelSaturationDelta->isEnabled(), enabled);
    };
    deltasEnabled(false);
    // 2 bits a channel give few distinct colours: a ramp without duplicates holds fewer.
    for (QSpinBox *spin : {dialog.SpinEditRedBits, dialog.SpinEditGreenBits, dialog.SpinEditBlueBits})
        spin->setValue(2);
    // Range 0 is the grey ramp, so range 1 is the first hue ramp. The difference is one less than
    // its number of entries, which does no harm because both sides of the comparison measure the
    // same way.
    const int32_t withDuplicates = dialog.gradientRanges()[1].end - dialog.gradientRanges()[1].start;
    dialog.checkBoxPreventDuplicates->click();
    deltasEnabled(true);
    EXPECT_LT(dialog.gradientRanges()[1].end - dialog.gradientRanges()[1].start, withDuplicates);
    dialog.checkBoxPreventDuplicates->click();
    deltasEnabled(false);
}

TEST_F(CreateColorPaletteDialogTest, RemembersItsControlsWhenConfirmed)
{
    {
        // The first dialog is destroyed at the end of this block, so the second can only get its
        // values from what was stored on OK.
        TDlgCreateColorPalette dialog;
        dialog.show();
        dialog.checkBoxPreventDuplicates->setChecked(true);
        dialog.spinEditHueDelta->setValue(7);
        dialog.SpinEditHueSteps->setValue(5);
        dialog.OKBtn->click();
    }
    TDlgCreateColorPalette dialog;
    dialog.show();
    EXPECT_TRUE(dialog.checkBoxPreventDuplicates->isChecked());
    EXPECT_EQ(dialog.spinEditHueDelta->value(), 7);
    EXPECT_TRUE(dialog.spinEditHueDelta->isEnabled());
    EXPECT_EQ(dialog.SpinEditHueSteps->value(), 5);
    // Five hue ramps plus the grey ramp: the remembered values are used for generating, not merely
    // shown.
    EXPECT_EQ(dialog.numGradients(), 6);
}

TEST_F(CreateColorPaletteDialogTest, OkReplacesTheActiveFramesPaletteAndAddsTheGradientsAsOneUndoStep)
{
    const TRGBTable8 before = *activeFrame().getRgbTablePtr();
    // The tables are copied by value here, since the frames' own tables are what the dialog may
    // change.
    const TRGBTable8 otherFrame = *FProject->getLayerStack().layerAt(0)->framePlanes()->getFrame(fctIndexedColor, 1)->getRgbTablePtr();
    TDlgCreateColorPalette dialog;
    dialog.project = FProject.get();
    dialog.show();
    dialog.SpinEditHueSteps->setValue(3);
    dialog.checkBoxAddGradientsToManager->setChecked(true);
    const TRGBTable8 generated = dialog.rgbTable();
    const TGradientRangesArray ranges = dialog.gradientRanges();
    // Three hue ramps and the grey ramp.
    ASSERT_EQ(ranges.size(), 4u);
    const int32_t position = historyPosition();
    dialog.OKBtn->click();

    EXPECT_EQ(dialog.result(), mrOk);
    // The palette and the four gradients must share one step; the single undo below takes both
    // back.
    EXPECT_EQ(historyPosition(), position + 1);
    EXPECT_EQ(*activeFrame().getRgbTablePtr(), generated);
    // The old palette stays as the frame's backup; other frames keep theirs.
    EXPECT_EQ(*activeFrame().getBackupRgbTablePtr(), before);
    EXPECT_EQ(*FProject->getLayerStack().layerAt(0)->framePlanes()->getFrame(fctIndexedColor, 1)->getRgbTablePtr(),
              otherFrame);
    TGradientCollection *gradients = FProject->getGradients(fctIndexedColor);
    ASSERT_EQ(gradients->getCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        const TGradient *gradient = gradients->getGradient(i);
        // Both ends belong to a range, hence the + 1: the range 1 to 3 gives a gradient of three
        // slots, the first pointing at entry 1 and the last at entry 3.
        ASSERT_EQ(gradient->getLength(), ranges[size_t(i)].end - ranges[size_t(i)].start + 1) << i;
        EXPECT_EQ(gradient->getSlot(0)->paletteIndex, ranges[size_t(i)].start) << i;
        EXPECT_EQ(gradient->getSlot(gradient->getLength() - 1)->paletteIndex, ranges[size_t(i)].end) << i;
    }

    FProject->operationHistory()->undo();
    EXPECT_EQ(*activeFrame().getRgbTablePtr(), before);
    EXPECT_EQ(gradients->getCount(), 0);
    FProject->operationHistory()->redo();
    EXPECT_EQ(*activeFrame().getRgbTablePtr(), generated);
    EXPECT_EQ(gradients->getCount(), 4);
}

TEST_F(CreateColorPaletteDialogTest, RampsThatTookNoColourAndGradientsBeyondTheLimitAreNotAdded)
{
    // At 0 % luminosity every hue colour is black and refused: the three hue ramps stay empty
    // (end below start) and only the grey ramp gets a gradient. A project holds 64 gradients.
    struct TCase {
        int32_t luminosity;
        int32_t existingGradients;
        int32_t emptyRamps;
        int32_t expectedAdded;
        bool limitMessage;
    };
    // The third case has room for 64 - 62 = 2 of the four ramps, so two are added and one message
    // appears. In the first case the three empty hue ramps are passed over without a message.
    const TCase cases[] = {{0, 0, 3, 1, false}, {50, 0, 0, 4, false}, {50, 62, 0, 2, true}};
    for (const TCase &c : cases) {
        TGradientCollection *gradients = FProject->getGradients(fctIndexedColor);
        // All cases share the fixture's project, so gradients left by the case before have to go
        // first.
        gradients->clear();
        for (int32_t i = 0; i < c.existingGradients; ++i)
            gradients->addGradient()->setRange(0, 1);
        // Takes away errors counted so far, so that the check at the end sees only those of this
        // case.
        FEnvironment.takeErrorCount();
        TDlgCreateColorPalette dialog;
        dialog.project = FProject.get();
        dialog.show();
        // Set in every case, because the OK of the previous case left its values remembered for
        // the next dialog.
        dialog.spinEditMinLuminosity->setValue(c.luminosity);
        dialog.spinEditMaxLuminosity->setValue(c.luminosity);
        dialog.SpinEditHueSteps->setValue(3);
        dialog.checkBoxAddGradientsToManager->setChecked(true);
        int32_t empty = 0;
        for (const TGradientRange &range : dialog.gradientRanges())
            empty += range.end < range.start ? 1 : 0;
        EXPECT_EQ(empty, c.emptyRamps) << c.luminosity;
        dialog.OKBtn->click();
        EXPECT_EQ(gradients->getCount(), c.existingGradients + c.expectedAdded) << c.luminosity;
        for (int32_t i = c.existingGradients; i < gradients->getCount(); ++i) {
            const TGradient *gradient = gradients->getGradient(i);
            // An empty ramp turned into a gradient would run backwards, from a start above its
            // end.
            EXPECT_LE(gradient->getSlot(0)->paletteIndex, gradient->getSlot(gradient->getLength() - 1)->paletteIndex);
        }
        EXPECT_EQ(FEnvironment.takeErrorCount(), c.limitMessage ? 1u : 0u) << c.existingGradients;
    }
}

TEST(PaletteGridPreviewTest, CellEdgesAreTruncatedOrRoundedAndFramedInBlack)
{
    TRGBTable8 table{};
    // Red equals the index, so a pixel tells which entry it came from. Blue is 128 throughout, so
    // no entry can be mistaken for the black frame.
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), 128, 0};
    // 40 pixels over 16 cells: the edge of cell 1 lies at 2.5, truncated 2, rounded 3.
    struct TCase {
        bool roundEdges;
        int32_t firstXOfCell1;
    };
    for (const TCase c : {TCase{false, 2}, TCase{true, 3}}) {
        const QImage image = renderPaletteGridPreview(table, 40, 40, c.roundEdges);
        ASSERT_EQ(image.size(), QSize(40, 40));
        // Rows are 2.5 pixels high as well, and 8 x 2.5 is exactly 20, so this row edge is the
        // same truncated or rounded.
        const int32_t y = 20; // row 8 either way
        // Row 8 starts with entry 8 x 16 = 128, so the last pixel of cell 0 shows entry 128 and
        // the next one entry 129.
        EXPECT_EQ(image.pixel(c.firstXOfCell1 - 1, y), qRgb(128, 127, 128)) << c.roundEdges;
        EXPECT_EQ(image.pixel(c.firstXOfCell1, y), qRgb(129, 126, 128)) << c.roundEdges;
        // The outermost pixel on all four sides is black in both modes, drawn over the cells
        // there.
        for (int32_t k = 0; k < 40; ++k) {
            EXPECT_EQ(image.pixel(k, 0), qRgb(0, 0, 0));
            EXPECT_EQ(image.pixel(k, 39), qRgb(0, 0, 0));
            EXPECT_EQ(image.pixel(0, k), qRgb(0, 0, 0));
            EXPECT_EQ(image.pixel(39, k), qRgb(0, 0, 0));
        }
    }
    // Without any width there is nothing to draw, and a null image comes back.
    EXPECT_TRUE(renderPaletteGridPreview(table, 0, 10, false).isNull());
}

} // namespace
