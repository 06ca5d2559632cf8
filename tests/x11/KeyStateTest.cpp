// The held keys as the program reads them while the user works, with the keys pressed on the X
// server: Escape pressed during a long job that handles no events stops it, and a modifier let go
// while a modal dialog blocks the window it went to is not held afterwards.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "ServerInput.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "core/Log.h"
#include "painting/BitmapBrush.h"
#include "platform/InputUtils.h"
#include "project/ui/FrameRangeAndLayerSelection.h"
#include "tools/ui/DlgCreate3DAnimation.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QWindow>

#include <vector>

namespace {

// Notes the key presses and releases the program is handed (it only looks).
class TKeyEventWatch : public QObject {
public:
    explicit TKeyEventWatch(int key) : FKey(key) { QCoreApplication::instance()->installEventFilter(this); }
    ~TKeyEventWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    int presses = 0;
    int releases = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A key event travels up the widget parents; its first sight is the one counted.
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && event != FLast &&
            static_cast<QKeyEvent *>(event)->key() == FKey) {
            FLast = event;
            ++(event->type() == QEvent::KeyPress ? presses : releases);
        }
        return false;
    }

private:
    int FKey;
    const QEvent *FLast = nullptr;
};

// Hands every progress report on to the program's own sink, noting the values; once armed, the
// first report for which the condition holds runs an action (the user pressing a key while the
// job runs).
class TProgressWatch : public IProgressSink {
public:
    TProgressWatch() : FNext(progressSink()) { setProgressSink(this); }
    ~TProgressWatch() override { setProgressSink(FNext); }
    int32_t progress(int32_t id, int32_t value) override
    {
        values.push_back(value);
        if (action && when(values)) {
            const std::function<void()> run = std::move(action);
            action = nullptr;
            run();
        }
        return FNext ? FNext->progress(id, value) : 0;
    }
    void arm(std::function<bool(const std::vector<int32_t> &)> condition, std::function<void()> run)
    {
        values.clear();
        when = std::move(condition);
        action = std::move(run);
    }
    std::vector<int32_t> values;

private:
    IProgressSink *FNext;
    std::function<bool(const std::vector<int32_t> &)> when;
    std::function<void()> action;
};

class KeyStateTest : public ProgramLifetimeTest {
protected:
    void SetUp() override
    {
        ProgramLifetimeTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(FKeyboard.isValid()) << "no X test extension";
        for (const xcb_keysym_t symbol : {xkEscape, xkShiftL, xkControlL})
            ASSERT_NE(FKeyboard.keyCode(symbol), 0) << symbol;
    }

    // A mouse event on the canvas over the project pixel.
    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, int32_t x, int32_t y)
    {
        TDrawingAreaFrame *frame = mainCanvasView();
        ASSERT_NE(frame, nullptr);
        canvasMouse(*frame, type, button, buttons, TFloatPoint::from(x, y));
    }

    static TFrame &colorFrame(TProject &project, int32_t index)
    {
        TProjectLayer *layer = project.getLayerStack().getActiveLayer();
        EXPECT_NE(layer, nullptr);
        return *layer->framePlanes()->getFrame(fctIndexedColor, index);
    }

    static std::vector<uint8_t> rowOf(const TFrame &frame, int32_t y)
    {
        std::vector<uint8_t> row;
        for (int32_t x = 0; x < frame.width(); ++x)
            row.push_back(frame.getPixel(x, y));
        return row;
    }

    // The program's brush: a square of the size in the colour.
    static void useSmallBrush(uint8_t ink, int32_t size)
    {
        TBitmapBrush &brush = *bitmapBrush();
        ASSERT_TRUE(brush.resize(size, size, 1, TPlaneTypeSet{fctIndexedColor}));
        brush.getFrame(fctIndexedColor, 1)->fill(ink);
        brush.setColors(ink, 0);
    }

    TServerKeyboard FKeyboard;
};

// Shift is held when a dialog opens and let go before the dialog has the focus: the release
// goes to the main window, which the dialog blocks, and Qt drops it unseen. Once the dialog is
// closed Shift is not held, and a freehand stroke follows the mouse instead of being locked to
// a line through where it began.
TEST_F(KeyStateTest, ShiftLetGoWhileAModalDialogOpensIsNotHeldAfterwards)
{
    TProject *project = open(writeProject(QStringLiteral("keys.klp"), 64, 48, 1));
    ASSERT_NE(project, nullptr);
    toolManager()->setActiveTool(tlPaintContinuous);
    letTimePass();
    TKeyEventWatch shiftSeen(Qt::Key_Shift);

    FKeyboard.focus(*FForm);
    FKeyboard.press(xkShiftL);
    ASSERT_TRUE(serveUntil([&] { return shiftSeen.presses > 0; })) << "the program never got the press";
    EXPECT_TRUE(TInputUtils::isShiftDown());

    bool answered = false;
    FAnswerer.answerOnce("TDlgAboutBox", [&](QWidget &dialog) {
        answered = true;
        FKeyboard.focus(*FForm);
        FKeyboard.release(xkShiftL);
        // Moved on the server after the release: its new place reaches the program after the
        // release did.
        const QPoint to = dialog.geometry().topLeft() + QPoint(9, 7);
        FKeyboard.move(dialog, to);
        EXPECT_TRUE(serveUntil([&] { return dialog.geometry().topLeft() == to; }));
        EXPECT_EQ(shiftSeen.releases, 0) << "the release reached the program: nothing was lost";
        static_cast<QDialog &>(dialog).reject();
    }, TModalAnswerer::atOnce);
    FForm->triggerItem("miAboutProgram");
    ASSERT_TRUE(answered);
    letTimePass();

    EXPECT_FALSE(TInputUtils::isShiftDown());
    EXPECT_FALSE(TInputUtils::isKeyDown(0x10));

    // A slanted stroke paints where the mouse went, not along the row it began on.
    TFrame &frame = colorFrame(*project, 1);
    const uint8_t ink = frame.getPixel(30, 20) == 9 ? 10 : 9;
    useSmallBrush(ink, 1);
    const uint8_t lockedPlace = frame.getPixel(30, 10);
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 10, 10);
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 10, 10);
    for (int32_t x = 11; x <= 30; ++x)
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, x, 10 + (x - 10) / 2);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 30, 20);
    letTimePass();
    EXPECT_EQ(frame.getPixel(10, 10), ink);
    EXPECT_EQ(frame.getPixel(20, 15), ink);
    EXPECT_EQ(frame.getPixel(30, 20), ink);
    EXPECT_EQ(frame.getPixel(30, 10), lockedPlace) << "the stroke was locked to the row it began on";
}

// Escape pressed while a long job runs (the job handles no events until it ends) stops it after
// the row or frame it is working on: a colour change then leaves its frame as it was, the 3-D
// animation keeps the frames it has rendered.
TEST_F(KeyStateTest, EscapePressedDuringALongJobStopsIt)
{
    struct TJob {
        const char *name;
        // Prepares the project, starts the job through its command (answering its dialog) and
        // checks how far it got.
        std::function<void(TProject &, const std::function<void()> &)> run;
    };
    const TJob jobs[] = {
        {"resampling with dithering",
         [this](TProject &project, const std::function<void()> &pressEscape) {
             // The frame's pixels run through a palette of distinct colours; the new palette
             // holds them in reverse, so every dithered pixel changes its index.
             TFrame &frame = colorFrame(project, 1);
             TRGBTable8 ramp{};
             for (int i = 0; i < 256; ++i)
                 ramp[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i ^ 0x5A), uint8_t(255 - i), 0};
             frame.setPalette(&ramp, fpsOverrideBackup);
             for (int32_t y = 0; y < frame.height(); ++y)
                 for (int32_t x = 0; x < frame.width(); ++x)
                     frame.setPixel(x, y, uint8_t((x * 3 + y * 5) % 256));
             TRGBTable8 reversed{};
             for (size_t i = 0; i < 256; ++i)
                 reversed[i] = ramp[255 - i];
             frame.setPalette(&reversed, fpsBackupCurrent);
             std::vector<std::vector<uint8_t>> before;
             for (int32_t y = 0; y < frame.height(); ++y)
                 before.push_back(rowOf(frame, y));

             TProgressWatch watch;
             FAnswerer.answerOnce("TDlgFrameRange", [&](QWidget &window) {
                 // The rows report 1, 2, 4, ... of 48 (the first row's share held at 1, as 0 would
                 // end the job): Escape goes down while the second one is worked.
                 watch.arm([](const std::vector<int32_t> &values) {
                     return values.size() >= 3 && values[values.size() - 2] == 1 && values.back() == 2;
                 },
                           pressEscape);
                 static_cast<TDlgFrameRange &>(window).OKBtn->click();
             });
             collectMessages();
             FForm->triggerItem("miResampleFrameColors");
             EXPECT_TRUE(FAnswerer.seen.join(' ').contains(QStringLiteral("TDlgFrameRange")));

             // The frame is left as it was, rows and tables: half dithered, its lower rows would
             // show the wrong colours. The user is told.
             for (int32_t y = 0; y < frame.height(); ++y)
                 EXPECT_EQ(rowOf(frame, y), before[size_t(y)])
                     << "row " << y << "; progress " << testing::PrintToString(watch.values);
             EXPECT_TRUE(rgbTablesEqual(*frame.getRgbTablePtr(), reversed));
             EXPECT_TRUE(rgbTablesEqual(*frame.getBackupRgbTablePtr(), ramp));
             EXPECT_EQ(FMessages,
                       QStringList{getTextValue(QStringLiteral("STRING_CONST.general.warning.colorChangeStopped"))});
         }},
        {"3-D brush animation",
         [this](TProject &project, const std::function<void()> &pressEscape) {
             useSmallBrush(7, 3);
             std::vector<std::vector<uint8_t>> before;
             for (int32_t f = 1; f <= 4; ++f)
                 before.push_back(rowOf(colorFrame(project, f), 24));

             TProgressWatch watch;
             FAnswerer.answerOnce("TDlgCreate3DAnimation", [&](QWidget &window) {
                 auto &dialog = static_cast<TDlgCreate3DAnimation &>(window);
                 dialog.spinEditFirstFrame->setValue(1);
                 dialog.spinEditLastFrame->setValue(4);
                 // The first report comes before the first frame is rendered.
                 watch.arm([](const std::vector<int32_t> &) { return true; }, pressEscape);
                 dialog.btnRender->click();
             });
             FForm->triggerItem("miCreate3dAnimation");
             EXPECT_TRUE(FAnswerer.seen.join(' ').contains(QStringLiteral("TDlgCreate3DAnimation")));

             // The first frame holds the brush across its middle row; the others were left.
             EXPECT_NE(rowOf(colorFrame(project, 1), 24), before[0]) << "the first frame was not rendered";
             for (int32_t f = 2; f <= 4; ++f)
                 EXPECT_EQ(rowOf(colorFrame(project, f), 24), before[size_t(f - 1)]) << "frame " << f;
         }},
    };
    for (const TJob &job : jobs) {
        SCOPED_TRACE(job.name);
        TProject *project = open(writeProject(QString::fromLatin1(job.name).replace(' ', '_') + ".klp", 64, 48, 4));
        ASSERT_NE(project, nullptr);
        FKeyboard.focus(*FForm);
        // The dialogs answered on the way got an Escape press of the answerer's own, never let go.
        TInputUtils::clearTrackedState();
        bool pressed = false;
        job.run(*project, [this, &pressed] {
            FKeyboard.press(xkEscape);
            pressed = true;
        });
        EXPECT_TRUE(pressed) << "the job reported no progress";
        FKeyboard.release(xkEscape);
        letTimePass();
        EXPECT_FALSE(TInputUtils::isEscapeDown());
        closeCurrentProject();
    }
}

} // namespace
