/*
 * Drives two dialogs through their public widgets and compares the results with the project or
 * frame behind them. For the transparent colour, a frame with known corners is handed over, the
 * index is changed by scroll bar, guess button or pop-up, and the dialog's field is read back
 * after OK or Cancel. For the channel depths, a snapshot of the layer stack is taken before the
 * dialog is built, so that previews, Cancel and undo can be checked against the opening state.
 * Fields are set before show() and widgets are read after it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>

#include <functional>
#include <memory>

#include "../core/WidgetTestApplication.h"
#include "HistoryTestSupport.h"
#include "commands/ui/DlgModifyColorChannel.h"
#include "commands/ui/DlgTransparentColor.h"
#include "core/DialogService.h"
#include "core/ui/DlgBasicColorPalette.h"
#include "history/FrameOperation.h"
#include "history/OperationHistory.h"
#include "history/PaletteOperation.h"
#include "history/ProcessedOperation.h"
#include "image/Frame.h"
#include "project/ProjectSettings.h"

namespace {

// --- transparent colour dialog ---------------------------------------------------------------------

// A 4 x 3 frame whose palette entry i is (i, 255 - i, 2i) and whose pixels are all fill, with the
// four corners given.
std::unique_ptr<TFrame> cornerFrame(uint8_t topLeft, uint8_t topRight, uint8_t bottomLeft, uint8_t bottomRight)
{
    auto frame = std::make_unique<TFrame>();
    frame->resize(4, 3);
    // The casts wrap modulo 256, so blue repeats from entry 128 on: entry 200 gets 400 - 256 =
    // 144.
    TRGBTable8 table;
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(2 * i), 0};
    frame->setPalette(&table, fpsOverrideBackup);
    // 77 is used for no corner and no starting index in these tests, so a guess that read an inner
    // pixel would show up as 77.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            frame->setPixel(x, y, 77);
    // The corners go in after the fill, which would overwrite them. In a 4 x 3 frame the last
    // column is 3 and the last row is 2.
    frame->setPixel(0, 0, topLeft);
    frame->setPixel(3, 0, topRight);
    frame->setPixel(0, 2, bottomLeft);
    frame->setPixel(3, 2, bottomRight);
    return frame;
}

class DlgTransparentColorTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        // A failed ASSERT in SetUp keeps the test body from running, so no dialog is built on a
        // broken environment.
        ASSERT_TRUE(FEnvironment.isValid());
    }
    THistoryTestEnvironment FEnvironment;
};

TEST_F(DlgTransparentColorTest, ShowsTheIndexWithItsColourAndHidesGuessWithoutAFrame)
{
    // Declared before the dialog, which keeps a raw pointer to it: locals die in reverse order, so
    // the frame outlives the dialog.
    auto frame = cornerFrame(1, 1, 1, 1);
    TDlgTransparentColor dialog;
    dialog.frame = frame.get();
    dialog.colorIndex = 200;
    dialog.show();
    EXPECT_EQ(dialog.ColScroll->value(), 200);
    // Entry 200 is (200, 55, 144): index, slash, the values, then the web colour, red first.
    EXPECT_EQ(dialog.LabelColorInfo->text(), QStringLiteral("200/200,55,144 #C83790"));
    EXPECT_EQ(dialog.ShapeTransparentColor->palette().color(QPalette::Window), QColor(200, 55, 144));
    EXPECT_TRUE(dialog.BtnGuess->isVisible());
    // Moving the scroll bar alone refreshes the text. Entry 16 is (16, 255 - 16, 2 x 16) = (16,
    // 239, 32), in hex 10, EF, 20.
    dialog.ColScroll->setValue(16);
    EXPECT_EQ(dialog.LabelColorInfo->text(), QStringLiteral("16/16,239,32 #10EF20"));

    // Without a frame there are no corners to compare, so the button is hidden, but the index
    // still reaches the scroll bar.
    TDlgTransparentColor withoutFrame;
    withoutFrame.colorIndex = 9;
    withoutFrame.show();
    EXPECT_FALSE(withoutFrame.BtnGuess->isVisible());
    EXPECT_EQ(withoutFrame.ColScroll->value(), 9);
}

// Each row starts at index 5, which is no corner value, so staying put and taking a guess give
// different results. The two mixed rows put the odd corner last and first, so leaving out either
// end of the comparison would be noticed.
TEST_F(DlgTransparentColorTest, GuessMovesOnlyToAnIndexAllFourCornersShare)
{
    struct TCase {
        uint8_t corners[4];
        int expected;
    };
    const TCase cases[] = {
        {{42, 42, 42, 42}, 42}, // shared: taken
        {{0, 0, 0, 0}, 0},      // index 0 is a real answer, not "none"
        {{42, 42, 42, 43}, 5},  // one corner differs: stays
        {{9, 42, 42, 42}, 5},
    };
    for (const TCase &c : cases) {
        auto frame = cornerFrame(c.corners[0], c.corners[1], c.corners[2], c.corners[3]);
        TDlgTransparentColor dialog;
        dialog.frame = frame.get();
        dialog.colorIndex = 5;
        dialog.show();
        dialog.BtnGuess->click();
        EXPECT_EQ(dialog.ColScroll->value(), c.expected) << "corner " << int(c.corners[0]);
        // The guess has only moved the scroll bar so far; OK copies its value into colorIndex.
        dialog.OkBtn->click();
        EXPECT_EQ(int(dialog.colorIndex), c.expected);
    }
}

TEST_F(DlgTransparentColorTest, AnIndexChosenInThePopUpCountsOnlyOnOk)
{
    auto frame = cornerFrame(1, 2, 3, 4);
    for (const bool confirm : {false, true}) {
        TDlgTransparentColor dialog;
        dialog.frame = frame.get();
        dialog.colorIndex = 3;
        dialog.show();
        bool popupShown = false;
        // Queued before the click, because sendEvent does not return while the modal pop-up is
        // open. The timer fires inside the pop-up's own event loop and acts as the user there.
        QTimer::singleShot(0, [&] {
            auto *popup = qobject_cast<TDlgBasicColorPalette *>(QApplication::activeModalWidget());
            if (!popup)
                return;
            // Set only once the cast has succeeded. Without a pop-up it stays false and the ASSERT
            // below ends the test instead of comparing an unchanged index.
            popupShown = true;
            // The grid fills the pop-up's top 256 x 256 pixels: index 37 is column 5, row 2.
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5 * 16 + 8, 2 * 16 + 8), QPointF(),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(popup, &release);
            // Ends the pop-up's event loop if the click did not close it; otherwise sendEvent
            // below would never return and the test would hang.
            if (popup->isVisible())
                popup->done(mrCancel);
        });
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(8, 8), QPointF(), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(dialog.ShapeTransparentColor, &release);
        ASSERT_TRUE(popupShown);
        // The pop-up's choice is shown at once: row 2, column 5 is 2 x 16 + 5 = 37. The field
        // colorIndex still holds 3 until the dialog itself is confirmed.
        EXPECT_EQ(dialog.ColScroll->value(), 37);
        EXPECT_EQ(dialog.LabelColorInfo->text(), QStringLiteral("37/37,218,74 #25DA4A"));
        if (confirm)
            dialog.OkBtn->click();
        else
            dialog.Button2->click();
        EXPECT_EQ(int(dialog.colorIndex), confirm ? 37 : 3);
    }
}

// --- channel bit-depth dialog ----------------------------------------------------------------------

TRGBTable8 colorTable(const TProject &project, int32_t layer, int32_t frame)
{
    // Returns a copy, so a table fetched earlier keeps its values when a preview changes the
    // frame. Layers count from 0, frames from 1.
    return *project.getLayerStack().layerAt(layer)->framePlanes()->getFrame(fctIndexedColor, frame)->getRgbTablePtr();
}

// Gives the expected table for a depth by running the dialog's own reduction on a separate frame.
// The result can stand as a reference because the test of the levels checks that reduction against
// fixed numbers.
TRGBTable8 reduced(TRGBTable8 table, int r, int g, int b)
{
    TDlgModifyColorChannel::reducePalette(nullptr, r, g, b); // no frame: nothing happens
    TFrame frame;
    frame.setPalette(&table, fpsOverrideBackup);
    TDlgModifyColorChannel::reducePalette(&frame, r, g, b);
    return *frame.getRgbTablePtr();
}

// Counts palette records when palette is true and bit-depth records otherwise. Only the direct
// children of the combined step are looked at.
int32_t countOperations(const TCombinedOperation &combined, bool palette)
{
    int32_t n = 0;
    for (const auto &operation : combined.operations())
        if (palette ? operation->isOperationOf<TPaletteOperation>() : operation->isOperationOf<TChannelBitDepthOperation>())
            ++n;
    return n;
}

class DlgModifyColorChannelTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        ASSERT_TRUE(FEnvironment.isValid());
    }
    // Replaces the project of an earlier call. It needs at least two frames, as frame 2 becomes
    // the active one; with three, frame 3 is there to show what a preview must leave alone.
    void makeProject(int32_t layers, int32_t frames, bool alpha)
    {
        FProject = createHistoryTestProject(layers, frames, 3, 2, alpha);
        ASSERT_TRUE(FProject);
        FProject->setActiveFrameIndex(2);
    }
    // Every layer and frame shares the palette of layer 1, frame 1.
    void sharePalettes()
    {
        TProjectLayerStack &stack = FProject->getLayerStack();
        // A copy taken before the loop below writes the palettes, since layer 1, frame 1 is among
        // the frames written.
        const TRGBTable8 table = colorTable(*FProject, 0, 1);
        for (int32_t i = 0; i < stack.count(); ++i)
            stack.layerAt(i)->setIndexedColorTablesEqual(true);
        stack.setLayerColorPalettesEqual(true);
        for (int32_t f = 1; f <= FProject->getFrameCount(); ++f)
            FProject->setColorPalette(QStringLiteral("allLayers"), f, &table, fpsOverrideBackup, false);
    }
    // The step at the history's current position, or null if it is not a combined one. The history
    // keeps ownership.
    TCombinedOperation *lastStep() const
    {
        TOperationHistory *history = FProject->operationHistory();
        return dynamic_cast<TCombinedOperation *>(history->getOperation(history->getPosition()));
    }

    // Declared before FProject so that the project is destroyed first, while the environment still
    // exists.
    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
};

// With 3 bits m is 224: 100 and 224 leaves 96, and 96 * 255 div 224 is 109. With 5 bits m is 248:
// 247 leaves 240 and gives 246, while 248 gives the full 255.
TEST_F(DlgModifyColorChannelTest, ReducingKeepsTheTopBitsAndSpreadsTheLevelsOverTheWholeRange)
{
    struct TCase {
        int bits;
        uint8_t value;
        uint8_t expected;
    };
    // (min(v, m) and m) * 255 div m, with m the byte of the top n bits.
    const TCase cases[] = {
        {1, 127, 0},   {1, 128, 255}, {3, 31, 0},    {3, 32, 36},  {3, 95, 72},   {3, 100, 109},
        {3, 255, 255}, {5, 246, 246}, {5, 247, 246}, {5, 248, 255}, {8, 201, 201}, {8, 0, 0},
    };
    for (const TCase &c : cases) {
        TRGBTable8 table{};
        // One entry covers three situations: red is reduced, green has all 8 bits and must not
        // change, and blue is full, which stays 255 at every depth.
        table[7] = TRGBTableEntry{c.value, c.value, 255, 0};
        const TRGBTable8 result = reduced(table, c.bits, 8, c.bits);
        EXPECT_EQ(int(result[7].red), int(c.expected)) << c.bits << " bits, value " << int(c.value);
        EXPECT_EQ(int(result[7].green), int(c.value)) << "8 bits keep the value";
        EXPECT_EQ(int(result[7].blue), 255);
    }
}

TEST_F(DlgModifyColorChannelTest, EachPreviewStartsFromTheOpeningStateAndTouchesOnlyActiveFrames)
{
    makeProject(2, 3, false);
    // Taken before the dialog exists, so it holds the state that Cancel has to bring back.
    const TLayerStackSnapshot opening(*FProject);
    const TRGBTable8 otherFrame = colorTable(*FProject, 1, 3);
    const int32_t steps = FProject->operationHistory()->getCount();

    TDlgModifyColorChannel dialog(nullptr, FProject.get());
    dialog.show();
    EXPECT_TRUE(dialog.CheckBoxAutoUpdate->isChecked());
    EXPECT_FALSE(dialog.AlphaBitSpin->isEnabled());
    EXPECT_FALSE(dialog.lblAlphaChannel->isEnabled());
    EXPECT_TRUE(opening.matches(*FProject)) << "showing at 8 bits changes nothing";

    dialog.RedBitSpin->setValue(3);
    // Reducing a reduced table changes nothing: at 3 bits 32 becomes 36, and 36 becomes 36 again.
    // The frame's table therefore equals its own reduction once the preview has run.
    EXPECT_EQ(colorTable(*FProject, 1, 2), reduced(colorTable(*FProject, 1, 2), 3, 8, 8));
    EXPECT_FALSE(opening.matches(*FProject));
    EXPECT_EQ(colorTable(*FProject, 1, 3), otherFrame) << "frames other than the active one wait for OK";
    // Two channels are lowered and raised again in turn. If a preview built on the one before, the
    // lost bits could not return: a red of 100 would stay at 109.
    dialog.GreenBitSpin->setValue(2);
    dialog.RedBitSpin->setValue(8);
    dialog.GreenBitSpin->setValue(8);
    EXPECT_TRUE(opening.matches(*FProject)) << "back at 8 bits the opening palettes show again";

    // Unticking runs nothing: the last preview stays until OK or Cancel.
    dialog.BlueBitSpin->setValue(1);
    const TRGBTable8 preview = colorTable(*FProject, 0, 2);
    dialog.CheckBoxAutoUpdate->setChecked(false);
    // With the tick removed this change must not reach the frame, which still shows blue at 1 bit.
    dialog.BlueBitSpin->setValue(4);
    EXPECT_EQ(colorTable(*FProject, 0, 2), preview);
    EXPECT_EQ(FProject->operationHistory()->getCount(), steps) << "previews record nothing";
    EXPECT_EQ(FProject->projectSettings()->channels().blueBits, 8) << "nor store the depths";

    // Cancel has to take back the last preview even though automatic updating is now off.
    dialog.BtnCancel->click();
    EXPECT_TRUE(opening.matches(*FProject));
    EXPECT_EQ(FProject->operationHistory()->getCount(), steps);
}

TEST_F(DlgModifyColorChannelTest, OkRecordsOneStepWithAPaletteRecordPerSharedPaletteOrPerFrame)
{
    struct TCase {
        const char *name;
        bool shared;
        int32_t expectedPaletteRecords;
    };
    // Two layers of three frames give six separate palettes; when all are shared, one record
    // covers them.
    const TCase cases[] = {{"one palette for all", true, 1}, {"a palette per frame", false, 2 * 3}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(2, 3, false);
        if (c.shared)
            sharePalettes();
        // Taken after the palettes are shared, since undo returns to this state and not to the
        // fresh project's.
        const TLayerStackSnapshot before(*FProject);
        const int32_t position = FProject->operationHistory()->getPosition();

        TDlgModifyColorChannel dialog(nullptr, FProject.get());
        dialog.show();
        dialog.RedBitSpin->setValue(2);
        dialog.BlueBitSpin->setValue(4);
        dialog.AlphaBitSpin->setValue(5); // disabled without alpha, but still stored
        dialog.BtnOk->click();
        EXPECT_EQ(dialog.result(), mrOk);

        // Stops here on a mismatch, because lastStep() reads the operation at this very position.
        ASSERT_EQ(FProject->operationHistory()->getPosition(), position + 1);
        TCombinedOperation *step = lastStep();
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(countOperations(*step, false), 1);
        EXPECT_EQ(countOperations(*step, true), c.expectedPaletteRecords);
        const TChannelBitDepthSettings depths = FProject->projectSettings()->channels();
        EXPECT_EQ(depths.redBits, 2);
        EXPECT_EQ(depths.greenBits, 8);
        EXPECT_EQ(depths.blueBits, 4);
        EXPECT_EQ(depths.alphaBits, 5);
        EXPECT_TRUE(FProject->unsavedChanges());
        // Frames 1 and 3 were not previewed, so they show that OK applies the depths to all frames
        // of both layers.
        for (int32_t layer = 0; layer < 2; ++layer)
            for (int32_t frame = 1; frame <= 3; ++frame) {
                const TRGBTable8 table = colorTable(*FProject, layer, frame);
                EXPECT_EQ(table, reduced(table, 2, 8, 4)) << "layer " << layer << " frame " << frame;
            }

        // Palettes and depths sit in one combined step, so a single undo has to bring back both.
        FProject->operationHistory()->undo();
        EXPECT_TRUE(before.matches(*FProject));
        EXPECT_EQ(FProject->projectSettings()->channels().redBits, 8);
        EXPECT_EQ(FProject->projectSettings()->channels().alphaBits, 8);
    }
}

TEST_F(DlgModifyColorChannelTest, CancelAfterPreviewsRestoresPalettesAndAlphaDepth)
{
    makeProject(1, 2, true);
    const TLayerStackSnapshot opening(*FProject);
    // Copied separately from the snapshot, so that the alpha palette's change and its return can
    // both be checked directly.
    const TRGBTable8 alphaTable =
        *FProject->getLayerStack().layerAt(0)->framePlanes()->getFrame(fctAlpha, 2)->getRgbTablePtr();

    auto dialog = std::make_unique<TDlgModifyColorChannel>(nullptr, FProject.get());
    dialog->show();
    EXPECT_TRUE(dialog->AlphaBitSpin->isEnabled());
    dialog->AlphaBitSpin->setValue(1);
    dialog->GreenBitSpin->setValue(1);
    // Shows that the preview did reach the alpha palette; without this the equality after closing
    // would prove nothing.
    EXPECT_NE(*FProject->getLayerStack().layerAt(0)->framePlanes()->getFrame(fctAlpha, 2)->getRgbTablePtr(),
              alphaTable);
    dialog->close(); // the window's close button counts as Cancel
    EXPECT_TRUE(opening.matches(*FProject));
    EXPECT_EQ(*FProject->getLayerStack().layerAt(0)->framePlanes()->getFrame(fctAlpha, 2)->getRgbTablePtr(),
              alphaTable);
    EXPECT_EQ(FProject->projectSettings()->channels().alphaBits, 8);
}

} // namespace
