/*
 * Drives the 3D animation dialog through its own widgets and compares frame pixels, undo history
 * and dialog values afterwards. A render test captures the frames first, opens the dialog, sets a
 * range and clicks Render; expectStampAt then compares each frame of interest with its captured
 * pixels. Where a call blocks in a nested event loop, a zero-delay timer is queued before it, and
 * its lambda acts on the open window from inside that loop. The tests share globals such as the
 * progress sink, the focal length and the dialog pointers, so what a test installs for its own use
 * is taken down in the same test.
 */
#include <gtest/gtest.h>

#include "Create3DAnimationDialogTestSupport.h"
#include "core/DialogService.h"
#include "core/Log.h"
#include "history/OperationHistory.h"
#include "platform/InputUtils.h"
#include "tools/ui/DialogHooks.h"
#include "tools/ui/DlgRotationPosition.h"
#include "tools/ui/PaintBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// Frame numbers passed to these helpers count from 1, while the captured pixel vectors are indexed
// from 0, so frame f is compared with before[f - 1].
class DlgCreate3DAnimationTest : public Create3DAnimationDialogTest {
protected:
    // Shows the dialog without running it modally, so the call returns at once and the test can
    // set values and click. The caller owns the dialog.
    std::unique_ptr<TDlgCreate3DAnimation> openDialog()
    {
        auto dialog = std::make_unique<TDlgCreate3DAnimation>();
        dialog->show();
        return dialog;
    }

    // first may be larger than last; the range then runs backwards.
    static void setRange(TDlgCreate3DAnimation &dialog, int32_t first, int32_t last)
    {
        dialog.spinEditFirstFrame->setValue(first);
        dialog.spinEditLastFrame->setValue(last);
    }

    // The frame holds the 3 x 3 brush (colour 200) with its top-left at (left, top) and is as it
    // was everywhere else.
    void expectStampAt(int32_t frame, const std::vector<uint8_t> &before, int32_t left, int32_t top)
    {
        // Names the frame in a failure message, since the failing line inside this helper is the
        // same for every caller.
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        const std::vector<uint8_t> after = framePixels(frame);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                // A position outside the frame, such as (99, 99), puts no pixel in the stamp, so
                // the same helper also checks that a frame is entirely unchanged.
                const bool inStamp = x >= left && x < left + 3 && y >= top && y < top + 3;
                // Pixels are stored row by row without padding: in the 16 pixel wide frame, (6, 4)
                // is at 4 * 16 + 6 = 70.
                const uint8_t expected = inStamp ? brushColor : before[size_t(y * width + x)];
                // Stops at the first wrong pixel instead of reporting up to 192 of them. The
                // assertion leaves only this helper; the calling test goes on.
                ASSERT_EQ(after[size_t(y * width + x)], expected) << x << "," << y;
            }
    }
};

// Reports each value it receives and can act on one of them.
class TRecordingProgressSink : public IProgressSink {
public:
    int32_t progress(int32_t, int32_t value) override
    {
        // The value is recorded before the callback runs, so the list is complete even for the
        // step the callback acts on.
        values.push_back(value);
        // Calling an empty std::function throws, so a sink that only records needs this check.
        if (onValue)
            onValue(value);
        return 0;
    }
    std::vector<int32_t> values;
    std::function<void(int32_t)> onValue;
};

// The range 3..6 reaches two frames past the end of the four-frame project, so one render both
// changes existing frames and adds new ones, and a single undo has to revert both.
TEST_F(DlgCreate3DAnimationTest, RenderGrowsTheProjectAndIsOneUndoStep)
{
    std::vector<std::vector<uint8_t>> before;
    for (int32_t f = 1; f <= frameCount; ++f)
        before.push_back(framePixels(f));
    // The history is compared relative to this count, so entries already in it do not matter.
    const int32_t historyBefore = history().getCount();

    auto dialog = openDialog();
    setRange(*dialog, 3, 6);
    dialog->btnRender->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), mrOk);

    ASSERT_EQ(FProject->getFrameCount(), 6);
    // Rendering frames 3 to 6 leaves the first frame active.
    EXPECT_EQ(FProject->getActiveFrameIndex(), 1);
    EXPECT_EQ(history().getCount(), historyBefore + 1);
    // Centred in the 16 x 12 frame: the brush's corner pixels lie at (6.5, 4.5) .. (8.5, 6.5).
    expectStampAt(1, before[0], 99, 99);
    expectStampAt(2, before[1], 99, 99);
    // 6.5 falls into pixel column 6 and 4.5 into row 4, so the stamp covers columns 6 to 8 and
    // rows 4 to 6.
    expectStampAt(3, before[2], 6, 4);
    expectStampAt(4, before[3], 6, 4);
    // The added frames are cleared to the layer's transparent colour before the brush lands.
    const uint8_t cleared = uint8_t(std::max(activeLayer().transparentColor(), 0));
    expectStampAt(5, std::vector<uint8_t>(size_t(width * height), cleared), 6, 4);
    expectStampAt(6, std::vector<uint8_t>(size_t(width * height), cleared), 6, 4);

    // Frame 6 exists only after the render and disappears with the undo, so its pixels are kept
    // here to compare with what redo brings back.
    const std::vector<uint8_t> rendered6 = framePixels(6);
    history().undo();
    ASSERT_EQ(FProject->getFrameCount(), frameCount);
    for (int32_t f = 1; f <= frameCount; ++f)
        EXPECT_EQ(framePixels(f), before[size_t(f - 1)]) << f;
    history().redo();
    ASSERT_EQ(FProject->getFrameCount(), 6);
    expectStampAt(3, before[2], 6, 4);
    EXPECT_EQ(framePixels(6), rendered6);
}

// The start state belongs to the first number entered, not to the lowest frame, so with 4..1 the
// motion begins on frame 4.
TEST_F(DlgCreate3DAnimationTest, BackwardsRangeRendersFromTheFirstFrameDownwards)
{
    std::vector<std::vector<uint8_t>> before;
    for (int32_t f = 1; f <= frameCount; ++f)
        before.push_back(framePixels(f));

    auto dialog = openDialog();
    setRange(*dialog, 4, 1);
    // Moving from -4 to 4 over four frames takes three steps of 8 / 3 = 2.67 pixels. Added to the
    // centred corner at 6.5 this starts at 2.5 and ends at 10.5; the fractions are dropped when
    // the stamp lands.
    dialog->px1edit->setText(QStringLiteral("-4"));
    dialog->px2edit->setText(QStringLiteral("4"));
    dialog->btnRender->click();

    // All numbers of the range lie inside the project, so nothing is added.
    ASSERT_EQ(FProject->getFrameCount(), frameCount);
    // Frame 4 shows the start state, frame 1 the end state, one frame per step between them:
    // the corner pixel's x runs 2.5, 5.17, 7.83, 10.5.
    expectStampAt(4, before[3], 2, 4);
    expectStampAt(3, before[2], 5, 4);
    expectStampAt(2, before[1], 7, 4);
    expectStampAt(1, before[0], 10, 4);

    history().undo();
    for (int32_t f = 1; f <= frameCount; ++f)
        EXPECT_EQ(framePixels(f), before[size_t(f - 1)]) << f;
}

TEST_F(DlgCreate3DAnimationTest, EveryProcessingChoicePlacesTheTurnedBrushOnItsPixels)
{
    const std::vector<uint8_t> before = framePixels(1);
    auto dialog = openDialog();
    setRange(*dialog, 1, 1);
    // A quarter turn about the brush's centre pixel keeps the solid 3 x 3 square where it was.
    dialog->rz1edit->setText(QStringLiteral("90"));
    // The three low bits select the three options, which covers all eight combinations. For
    // example 5 is binary 101: scaling and perspective on, bilinear off.
    for (int32_t combination = 0; combination < 8; ++combination) {
        const bool scale3x = combination & 1;
        const bool bilinear = combination & 2;
        const bool perspective = combination & 4;
        SCOPED_TRACE(testing::Message() << scale3x << bilinear << perspective);
        dialog->comboBoxPreProcessing->setCurrentIndex(scale3x ? 1 : 0);
        dialog->comboBoxPostProcessing->setCurrentIndex(bilinear ? 1 : 0);
        dialog->checkBoxPerspectiveRendering->setChecked(perspective);
        // A finished render hides the dialog, so it is shown again for each round.
        dialog->show();
        dialog->btnRender->click();

        const std::vector<uint8_t> after = framePixels(1);
        // Takes the stamp's top-left pixel as the reference colour. The loop then requires all
        // nine stamp pixels to match it, whatever index the bilinear mix was matched to.
        const uint8_t stamped = after[size_t(4 * width + 6)];
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const bool inStamp = x >= 6 && x < 9 && y >= 4 && y < 7;
                EXPECT_EQ(after[size_t(y * width + x)], inStamp ? stamped : before[size_t(y * width + x)])
                    << x << "," << y;
            }
        // The nearest pixel keeps the brush's index; the bilinear mix is matched into the frame's
        // own palette.
        if (!bilinear) {
            EXPECT_EQ(stamped, brushColor);
        }
        // Each combination has to start from the same frame. If the undo failed, later rounds
        // would compare against the wrong pixels, so the test stops here.
        history().undo();
        ASSERT_EQ(framePixels(1), before);
    }
}

TEST_F(DlgCreate3DAnimationTest, ClearingFramesStaysInsideTheRangeAndTheProject)
{
    const std::vector<uint8_t> frame1 = framePixels(1);
    auto dialog = openDialog();
    // A backwards range again, this time to show that clearing touches just frames 2 and 3 and
    // neither neighbour.
    setRange(*dialog, 3, 2);
    dialog->checkBoxClearFrames->setChecked(true);
    dialog->btnRender->click();

    ASSERT_EQ(FProject->getFrameCount(), frameCount);
    // A negative transparent colour cannot be a pixel value, so index 0 is expected in its place.
    const uint8_t cleared = uint8_t(std::max(activeLayer().transparentColor(), 0));
    const std::vector<uint8_t> clearedFrame(size_t(width * height), cleared);
    expectStampAt(2, clearedFrame, 6, 4);
    expectStampAt(3, clearedFrame, 6, 4);
    EXPECT_EQ(framePixels(1), frame1);
    // Frame 4 starts with pixels that differ from a cleared frame, so inequality is enough to show
    // that it was not cleared.
    EXPECT_NE(framePixels(4), clearedFrame);
}

TEST_F(DlgCreate3DAnimationTest, EscapeStopsTheRenderAfterTheCurrentFrame)
{
    // Set up before the dialog opens, so that the Escape press sent during the render is tracked.
    initializeInputUtils();
    std::vector<std::vector<uint8_t>> before;
    for (int32_t f = 1; f <= frameCount; ++f)
        before.push_back(framePixels(f));
    const int32_t historyBefore = history().getCount();

    auto dialog = openDialog();
    setRange(*dialog, 1, 4);
    TRecordingProgressSink sink;
    // Progress of the second step (1 * 100 / 5): Escape goes down while frame 2 is rendered.
    sink.onValue = [&dialog](int32_t value) {
        // sendEvent delivers the key synchronously, so Escape is already down when progress
        // returns and the render of frame 2 continues.
        if (value == 20) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(dialog->btnRender, &press);
        }
    };
    setProgressSink(&sink);
    dialog->btnRender->click();
    // The sink is a local object, so the global pointer is reset before it goes out of scope.
    setProgressSink(nullptr);
    // Only a key press was sent, never a release. Without this, Escape would still count as held
    // down.
    TInputUtils::clearTrackedState();
    finalizeInputUtils();

    // A third step would have reported 2 * 100 / 5 = 40 before the closing -1; its absence shows
    // that the render stopped after the second frame.
    EXPECT_EQ(sink.values, (std::vector<int32_t>{1, 1, 20, -1}));
    expectStampAt(1, before[0], 6, 4);
    expectStampAt(2, before[1], 6, 4);
    EXPECT_EQ(framePixels(3), before[2]);
    EXPECT_EQ(framePixels(4), before[3]);
    // A render that was cut short is still one undo step covering the frames it finished.
    EXPECT_EQ(history().getCount(), historyBefore + 1);
    history().undo();
    EXPECT_EQ(framePixels(1), before[0]);
    EXPECT_EQ(framePixels(2), before[1]);
}

// A brush brought up to the eye's plane would cover billions of pixels: such a frame is left as
// it was, and the frames around it are rendered as usual.
TEST_F(DlgCreate3DAnimationTest, BrushAtTheEyeLeavesItsFrameAndRendersTheOthers)
{
    // With 16 x 16 pixels the brush covers the whole 16 x 12 frame at its natural size, so a
    // rendered frame is a single colour.
    makeSolidBrush(16, 16, 1);
    std::vector<std::vector<uint8_t>> before;
    for (int32_t f = 1; f <= frameCount; ++f)
        before.push_back(framePixels(f));
    const int32_t historyBefore = history().getCount();

    auto dialog = openDialog();
    setRange(*dialog, 1, 3);
    // Over three frames z runs -500, -250, 0. A size of two at -250 means the eye is 500 away, so
    // the first frame lies at the eye's plane.
    dialog->pz1edit->setText(QStringLiteral("-500"));
    dialog->editBrushHandleZ->setText(QStringLiteral("-1e-5"));
    dialog->btnRender->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), mrOk);
    EXPECT_EQ(history().getCount(), historyBefore + 1);
    // The frame that cannot be drawn keeps its pixels, yet the dialog still ends with mrOk and
    // adds its undo step.
    EXPECT_EQ(framePixels(1), before[0]);
    // Half way to the plane z = 0 the brush is twice as large and covers the frame; at z = 0 the
    // 16 x 16 brush covers the 16 x 12 frame as well.
    const std::vector<uint8_t> covered(size_t(width * height), brushColor);
    EXPECT_EQ(framePixels(2), covered);
    EXPECT_EQ(framePixels(3), covered);
    EXPECT_EQ(framePixels(4), before[3]);
}

// A single frame can be rendered but has no motion to preview. 9999 is the highest accepted
// number, and one number above it disables both buttons.
TEST_F(DlgCreate3DAnimationTest, FrameNumbersEnablePreviewAndRender)
{
    struct TCase {
        int32_t first, last;
        bool preview, render;
    };
    const TCase cases[] = {{1, 4, true, true}, {4, 1, true, true}, {2, 2, false, true},
                           {1, 9999, true, true}, {1, 10000, false, false}, {10000, 10000, false, false}};
    auto dialog = openDialog();
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        setRange(*dialog, c.first, c.last);
        EXPECT_EQ(dialog->btnPreview->isEnabled(), c.preview);
        EXPECT_EQ(dialog->btnRender->isEnabled(), c.render);
    }
    // Enter in a frame number takes the value; it does not start the render.
    const int32_t historyBefore = history().getCount();
    // Restores a range for which Render is enabled; after the last case it is disabled and Enter
    // could not have started it anyway.
    setRange(*dialog, 1, 2);
    // QDialog answers a Return its children leave unhandled by clicking the default button, so the
    // spin box has to consume the key.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog->spinEditLastFrame, &enter);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(history().getCount(), historyBefore);
}

TEST_F(DlgCreate3DAnimationTest, HandleEditsFollowTheBrushHandle)
{
    // 5 / 2 gives 2 and 3 / 2 gives 1. With y pointing up from the centre, the top-left handle is
    // (-2, 1) and the bottom-right one (2, -1).
    makeSolidBrush(5, 3, 1);
    struct TCase {
        TBrushHandleType type;
        const char *x;
        const char *y;
    };
    // Halves of 5 x 3 truncate towards zero.
    const TCase cases[] = {{bhtTopLeft, "-2", "1"},  {bhtCenter, "0", "0"},   {bhtBottomRight, "2", "-1"},
                           {bhtCustom, "7", "-3"},   {bhtTopRight, "2", "1"}, {bhtBottomLeft, "-2", "-1"}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.type));
        FBrush->handle.handleType = c.type;
        // Set for every type, so the cases also show that only bhtCustom uses this offset.
        FBrush->handle.customCenterOffset = TPoint(7, -3);
        // A new dialog for each case, so that its edits are filled from the handle just set.
        auto dialog = openDialog();
        EXPECT_EQ(dialog->editBrushHandleX->text(), QString::fromLatin1(c.x));
        EXPECT_EQ(dialog->editBrushHandleY->text(), QString::fromLatin1(c.y));
        EXPECT_DOUBLE_EQ(dialog->brushHandle3d().x, QString::fromLatin1(c.x).toDouble());
    }
}

TEST_F(DlgCreate3DAnimationTest, EditsButtonsAndFocalLengthPoseTheStates)
{
    auto dialog = openDialog();
    dialog->px1edit->setText(QStringLiteral("10"));
    dialog->rz2edit->setText(QStringLiteral("90"));
    // Text that is not a number reads as 0.
    dialog->pz2edit->setText(QStringLiteral("oops"));
    EXPECT_DOUBLE_EQ(dialog->startPosition3d().x, 10);
    EXPECT_DOUBLE_EQ(dialog->endRotation3d().z, 90);
    EXPECT_DOUBLE_EQ(dialog->endPosition3d().z, 0);
    // The 3 x 3 quad moved right by 10; the end quad turned a quarter about its centre.
    EXPECT_DOUBLE_EQ(dialog->startFrameBrushPos3d().topLeft.x, 8.5);
    // The top-left corner (-1.5, 1.5) turns to (-y, x) = (-1.5, -1.5); a clockwise turn would give
    // (1.5, 1.5). A tolerance is used because the sine and cosine of 90 degrees converted to
    // radians are not exact.
    EXPECT_NEAR(dialog->endFrameBrushPos3d().topLeft.x, -1.5, 1e-9);
    EXPECT_NEAR(dialog->endFrameBrushPos3d().topLeft.y, -1.5, 1e-9);

    // Positions and rotations are exchanged by separate buttons, so the 90 degrees stay in the end
    // state until the second swap.
    dialog->btnSwapStartEndPosition->click();
    EXPECT_EQ(dialog->px1edit->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog->px2edit->text(), QStringLiteral("10"));
    EXPECT_DOUBLE_EQ(dialog->endPosition3d().x, 10);
    dialog->btnSwapRotation->click();
    EXPECT_DOUBLE_EQ(dialog->startRotation3d().z, 90);
    dialog->btnClearStartRotation->click();
    EXPECT_EQ(dialog->rz1edit->text(), QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(dialog->startRotation3d().z, 0);

    // The last canvas release at (10.7, 2.2) of the 16 x 12 project, from its centre, y up.
    FFramework->latestCursorUpPos = TFloatPoint::from(10.7, 2.2);
    dialog->pz2edit->setText(QStringLiteral("33"));
    // From the centre (8, 6) this is x = 10.7 - 8 = 2.7 and y = 6 - 2.2 = 3.8, both cut to whole
    // numbers. The canvas has no depth, so the z typed before has to survive.
    dialog->btnGetLastCanvasBrushUsePositionForEnd->click();
    EXPECT_EQ(dialog->px2edit->text(), QStringLiteral("2"));
    EXPECT_EQ(dialog->py2edit->text(), QStringLiteral("3"));
    EXPECT_EQ(dialog->pz2edit->text(), QStringLiteral("33"));

    dialog->spinEditFocalLength->setValue(50);
    EXPECT_EQ(focalLength, 50);
}

// Counts the paints a widget gets.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    // Returning false lets the widget handle the event as usual; the filter only watches.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// An image without pixels also counts as black, so a caller that needs a real picture has to check
// isNull first.
bool isAllBlack(const QImage &image)
{
    // Converting first makes the test independent of the image's own format, and only the colour
    // channels are compared, not alpha.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (qRed(rgb.pixel(x, y)) || qGreen(rgb.pixel(x, y)) || qBlue(rgb.pixel(x, y)))
                return false;
    return true;
}

// What changes the states shows them at once in the start and end boxes.
TEST_F(DlgCreate3DAnimationTest, SwapsAndFocalLengthRepaintTheStateBoxes)
{
    auto dialog = openDialog();
    // The two states have to differ, or a swap would leave nothing new to show.
    dialog->px1edit->setText(QStringLiteral("-4"));
    dialog->rz2edit->setText(QStringLiteral("30"));
    // The condition never holds, so this runs to its limit and lets paints from opening and
    // editing pass before the counters are attached.
    processEventsUntil([] { return false; }, 5);
    TPaintCounter start(dialog->StartBox);
    TPaintCounter end(dialog->EndBox);
    const std::pair<const char *, std::function<void()>> actions[] = {
        {"swap positions", [&dialog] { dialog->btnSwapStartEndPosition->click(); }},
        {"swap rotations", [&dialog] { dialog->btnSwapRotation->click(); }},
        {"focal length", [&dialog] { dialog->spinEditFocalLength->setValue(120); }},
    };
    for (const auto &[what, action] : actions) {
        SCOPED_TRACE(what);
        // Reset for each action, so a paint caused by the previous one cannot satisfy this check.
        start.paints = end.paints = 0;
        action();
        processEventsUntil([&] { return start.paints > 0 && end.paints > 0; }, 20);
        EXPECT_GT(start.paints, 0);
        EXPECT_GT(end.paints, 0);
    }
}

// The preview box shows each step while the preview runs, and a paint afterwards clears it.
TEST_F(DlgCreate3DAnimationTest, PreviewBoxKeepsTheRunningStepAndIsClearedAfterwards)
{
    auto dialog = openDialog();
    setRange(*dialog, 1, 2);
    dialog->pz2edit->setText(QStringLiteral("-200"));
    QImage during;
    // Fires in the event loop that runs during the preview. The click below returns only after the
    // preview has ended, so the picture has to be taken from here.
    QTimer::singleShot(0, [&] { during = dialog->PreviewBox->grab().toImage(); });
    dialog->btnPreview->click();
    EXPECT_FALSE(dialog->previewIsRunning());
    // Stays null if the timer never fired during the preview; isAllBlack would then report true
    // for the wrong reason.
    ASSERT_FALSE(during.isNull());
    EXPECT_FALSE(isAllBlack(during));
    EXPECT_TRUE(isAllBlack(dialog->PreviewBox->grab().toImage()));
}

TEST_F(DlgCreate3DAnimationTest, StateEditorHandsItsValuesBackOnlyOnOk)
{
    auto dialog = openDialog();
    setRange(*dialog, 3, 4);
    dialog->rx1edit->setText(QStringLiteral("15"));
    // The cancelled round comes first: it expects the position still at 0, which the accepted
    // round changes to -7.
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        int32_t editorFrame = 0;
        QString editorRotation;
        // StartBoxClick blocks until the editor closes, so the editor is read, changed and closed
        // from this timer.
        QTimer::singleShot(0, [&] {
            ASSERT_NE(dlgRotationPosition, nullptr);
            editorFrame = dlgRotationPosition->FrameNr;
            editorRotation = dlgRotationPosition->editRotationX->text();
            dlgRotationPosition->editPosY->setText(QStringLiteral("-7"));
            (accept ? dlgRotationPosition->OkBtn : dlgRotationPosition->Button1)->click();
        });
        dialog->StartBoxClick();
        EXPECT_EQ(dlgRotationPosition, nullptr);
        EXPECT_EQ(editorFrame, 3);
        EXPECT_EQ(editorRotation, QStringLiteral("15"));
        // The state's frame is shown while it is edited.
        EXPECT_EQ(FProject->getActiveFrameIndex(), 3);
        // Both the edit's text and the value read from it are checked, so cancelling must leave
        // neither changed.
        EXPECT_EQ(dialog->py1edit->text(), accept ? QStringLiteral("-7") : QStringLiteral("0"));
        EXPECT_DOUBLE_EQ(dialog->startPosition3d().y, accept ? -7 : 0);
    }
}

// Typing in these edits is limited to five characters, while values such as -10000 need six. What
// the dialog writes itself has to bypass that limit.
TEST_F(DlgCreate3DAnimationTest, ValuesTheDialogWritesAreNeverCut)
{
    // A handle half a brush of 20001 pixels from the centre.
    makeSolidBrush(20001, 1, 1);
    FBrush->handle.handleType = bhtTopLeft;
    auto dialog = openDialog();
    EXPECT_EQ(dialog->editBrushHandleX->text(), QStringLiteral("-10000"));
    EXPECT_DOUBLE_EQ(dialog->brushHandle3d().x, -10000);

    // A canvas position far left of the 16 x 12 project.
    FFramework->latestCursorUpPos = TFloatPoint::from(-20000.5, 2.2);
    dialog->btnGetLastCanvasBrushUsePositionForStart->click();
    // -20000.5 - 8 = -20008.5, cut towards zero to -20008.
    EXPECT_EQ(dialog->px1edit->text(), QStringLiteral("-20008"));
    EXPECT_DOUBLE_EQ(dialog->startPosition3d().x, -20008);

    // Handed to the state editor and back, and swapped, whole.
    QString editorText;
    QTimer::singleShot(0, [&] {
        ASSERT_NE(dlgRotationPosition, nullptr);
        editorText = dlgRotationPosition->editPosX->text();
        // A drag turns the brush about z by -12345 degrees.
        dlgRotationPosition->RotCheck->setChecked(true);
        dlgRotationPosition->btnControlZ->click();
        QWidget *box = dlgRotationPosition->PaintBox;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
        // The pointer goes from x = 5 to x = -12340, which is -12345 pixels at one degree per
        // pixel. A move names no changing button, but the left one is reported as held, which
        // makes it a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(-12340, 5), box->mapToGlobal(QPointF(-12340, 5)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &move);
        dlgRotationPosition->OkBtn->click();
    });
    dialog->StartBoxClick();
    EXPECT_EQ(editorText, QStringLiteral("-20008"));
    EXPECT_EQ(dialog->rz1edit->text(), QStringLiteral("-12345"));
    EXPECT_DOUBLE_EQ(dialog->startRotation3d().z, -12345);
    dialog->btnSwapStartEndPosition->click();
    EXPECT_EQ(dialog->px2edit->text(), QStringLiteral("-20008"));
    EXPECT_DOUBLE_EQ(dialog->endPosition3d().x, -20008);

    // The clear button writes "0", after which typing takes five characters again.
    dialog->btnClearEndPosition->click();
    EXPECT_EQ(dialog->px2edit->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog->px2edit->maxLength(), 5);
}

TEST_F(DlgCreate3DAnimationTest, CommandKeepsTheDialogAndItsValuesBetweenOpenings)
{
    // The command runs the dialog modally, so the timer has to be queued first to edit and close
    // it from inside.
    QTimer::singleShot(0, [] {
        ASSERT_NE(dlgCreate3DAnimation, nullptr);
        dlgCreate3DAnimation->pz1edit->setText(QStringLiteral("120"));
        dlgCreate3DAnimation->btnCancel->click();
    });
    EXPECT_EQ(showCreate3DAnimationDialog(), mrCancel);
    // The dialog object outlives the command; the second opening must find this same object with
    // its values.
    TDlgCreate3DAnimation *first = dlgCreate3DAnimation;

    QString kept;
    QTimer::singleShot(0, [&kept] {
        kept = dlgCreate3DAnimation->pz1edit->text();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(dlgCreate3DAnimation, &escape);
    });
    EXPECT_EQ(showCreate3DAnimationDialog(), mrCancel);
    EXPECT_EQ(dlgCreate3DAnimation, first);
    EXPECT_EQ(kept, QStringLiteral("120"));

    // Without a project there is nothing to animate.
    FFramework->project = nullptr;
    // No timer is queued to close a dialog here, so the command has to return without opening one.
    EXPECT_EQ(showCreate3DAnimationDialog(), mrNone);
}

TEST_F(DlgCreate3DAnimationTest, FocalLengthCarriesTheTrackBarWhileShown)
{
    // The decorator list has to exist before the dialog is shown for the track bar to be attached.
    initializeSpinEditDecoratorList();
    {
        auto dialog = openDialog();
        EXPECT_NE(findSpinEditTrackBar(dialog->spinEditFocalLength), nullptr);
        EXPECT_EQ(spinEditDecoratorList()->size(), 1u);
        // Closing removes the track bar and its list entry while the dialog object itself is still
        // alive.
        dialog->btnCancel->click();
        EXPECT_EQ(findSpinEditTrackBar(dialog->spinEditFocalLength), nullptr);
        EXPECT_TRUE(spinEditDecoratorList()->empty());
    }
    // The inner scope has already destroyed the dialog, so no decorated spin box remains when the
    // list goes.
    finalizeSpinEditDecoratorList();
    // Without the list (before start-up) nothing is attached and nothing fails.
    auto dialog = openDialog();
    EXPECT_EQ(findSpinEditTrackBar(dialog->spinEditFocalLength), nullptr);
    dialog->btnCancel->click();
}

} // namespace
