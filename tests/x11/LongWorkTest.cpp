// Long work as the user meets it on the virtual X server: while an animation or a project is read,
// the window is painted again where a dialog closed over it, the busy display counts the frames,
// and a quick tap of Escape (pressed and let go on the server long before the work looks at the
// key) stops the work where it can stop.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "../fileio/AviTestFiles.h"
#include "ServerInput.h"
#include "core/Log.h"
#include "core/ProgressCount.h"
#include "fileio/AnimationFileAccessorAvi.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "platform/InputUtils.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

#include <functional>

namespace {

// Hands every report on to the program's own sink; then the action runs once, at the first
// report (of the id, or of any id for 0) for which the condition holds, given the number of
// those reports so far (the first one starts the job).
class TReportWatch : public IProgressSink, public IProgressCountSink {
public:
    TReportWatch(int32_t id, std::function<bool(int32_t)> when, std::function<void()> action)
        : FId(id), FWhen(std::move(when)), FAction(std::move(action)), FNext(progressSink())
    {
        setProgressSink(this);
    }
    ~TReportWatch() override { setProgressSink(FNext); }
    TReportWatch(const TReportWatch &) = delete;
    TReportWatch &operator=(const TReportWatch &) = delete;

    int32_t progress(int32_t id, int32_t value) override
    {
        const int32_t answer = FNext ? FNext->progress(id, value) : 0;
        if ((FId == 0 || id == FId) && value > 0 && value < 100)
            seen();
        return answer;
    }
    int32_t progressCount(int32_t id, int64_t done, int64_t total) override
    {
        auto *counting = dynamic_cast<IProgressCountSink *>(FNext);
        const int32_t answer = counting ? counting->progressCount(id, done, total) : 0;
        if (FId == 0 || id == FId)
            seen();
        return answer;
    }
    bool ran() const { return !FAction; }
    void seen()
    {
        if (FAction && FWhen(++reports)) {
            const std::function<void()> run = std::move(FAction);
            FAction = nullptr;
            run();
        }
    }
    int32_t reports = 0;

private:
    int32_t FId;
    std::function<bool(int32_t)> FWhen;
    std::function<void()> FAction;
    IProgressSink *FNext;
};

QImage screenImage()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

class LongWorkTest : public ProgramLifetimeTest {
protected:
    void SetUp() override
    {
        ProgramLifetimeTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(FKeyboard.isValid()) << "no X test extension";
        ASSERT_NE(FKeyboard.keyCode(xkEscape), 0);
    }

    // A true-colour AVI of many-coloured frames: each one goes through the colour reduction,
    // which makes the read take a while.
    QString writeAvi(const QString &name, int32_t frames)
    {
        using namespace aviTestFiles;
        TAviSpec spec;
        spec.width = 120;
        spec.height = 90;
        QList<QByteArray> chunks;
        uint32_t state = 99;
        for (int32_t f = 0; f < frames; ++f) {
            QByteArray pixels;
            for (int32_t y = 0; y < spec.height; ++y)
                for (int32_t x = 0; x < spec.width; ++x) {
                    state = state * 1103515245u + 12345u;
                    pixels += char((x * 2 + f) & 0xFF);
                    pixels += char((y * 2 + (state >> 20) % 24) & 0xFF);
                    pixels += char(((x + y) * 3 + (state >> 12) % 16) & 0xFF);
                }
            chunks << frameChunk(pixels);
        }
        const QString fileName = FHome.filePath(name);
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(aviFile(spec, chunks));
        return fileName;
    }

    // File > Open animation on the file, its colour reduction confirmed; inside the dialog's
    // turn, seen is called with the dialog on the screen.
    void openAnimation(const QString &fileName, const std::function<void(QWidget &)> &seen = {})
    {
        chooseInNextFileDialog(fileName);
        FAnswerer.answerOnce("TDlgColorQuantization", [seen](QWidget &dialog) {
            if (seen)
                seen(dialog);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&dialog, &enter);
        });
        FForm->triggerItem("miLoadAnimation");
        letTimePass();
    }

    // Escape pressed and let go on the server at once: over before the work looks at the key.
    void tapEscape()
    {
        FKeyboard.press(xkEscape);
        FKeyboard.release(xkEscape);
    }

    TServerKeyboard FKeyboard;
};

// The colour reduction dialog closes over the main window and the frames are read: while they
// are, the screen shows the window again where the dialog was, not the dialog's pixels, and the
// busy display counts the frames.
TEST_F(LongWorkTest, TheWindowIsPaintedAgainAndTheFramesAreCountedWhileAnAnimationIsRead)
{
    constexpr int32_t frames = 60;
    const QString name = writeAvi(QStringLiteral("painted.avi"), frames);
    // A canvas of many colours under the dialog: where nothing paints the window again, the
    // window system shows the window's plain background there.
    TProject *shown = open(writeProject(QStringLiteral("under.klp"), 400, 300, 1));
    ASSERT_NE(shown, nullptr);
    TFrame &pixels = *shown->getLayerStack().getActiveLayer()->framePlanes()->getFrame(fctIndexedColor, 1);
    for (int32_t y = 0; y < pixels.height(); ++y)
        for (int32_t x = 0; x < pixels.width(); ++x)
            pixels.setPixel(x, y, uint8_t((x / 3) * 7 + (y / 3) * 13));
    showWhole(*shown);
    FKeyboard.focus(*FForm);
    letTimePass();
    const QImage before = screenImage();

    QRect area;
    QImage dialogShown;
    QImage duringRead;
    QString busyText;
    TReportWatch watch(aviProgressId(), [](int32_t report) { return report == frames - 2; }, [&] {
        duringRead = screenImage();
        busyText = FForm->findChild<QLabel *>(QStringLiteral("progressPannel"))->text();
    });
    collectMessages();
    openAnimation(name, [&](QWidget &dialog) {
        area = dialog.frameGeometry().intersected(QRect(QPoint(0, 0), before.size()));
        // Painted on the server before it is answered.
        EXPECT_TRUE(serveUntil([&] {
            dialogShown = screenImage();
            return dialogShown.copy(area) != before.copy(area);
        }));
    });
    ASSERT_TRUE(watch.ran()) << "the read reported " << watch.reports << " frames; windows: "
                             << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(area.isEmpty());
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(currentProject, nullptr);
    EXPECT_EQ(currentProject->getFrameCount(), frames);

    // The pixels where the dialog showed something else than the window: during the read they
    // show the window again.
    int32_t covered = 0;
    int32_t repainted = 0;
    for (int32_t y = area.top(); y <= area.bottom(); ++y)
        for (int32_t x = area.left(); x <= area.right(); ++x) {
            const QRgb under = before.pixel(x, y);
            if (dialogShown.pixel(x, y) == under)
                continue;
            ++covered;
            repainted += duringRead.pixel(x, y) == under ? 1 : 0;
        }
    ASSERT_GT(covered, area.width() * area.height() / 4) << "the dialog hardly showed";
    EXPECT_GT(repainted, covered * 3 / 4) << repainted << " of " << covered << " pixels repainted";
    EXPECT_EQ(busyText, getTextValueWithArgs(QStringLiteral("STRING_CONST.mainForm.busyCount"),
                                             {QString::number(frames - 3), QString::number(frames)}));
}

// A tap of Escape while the frames are read: the read stops with the frames read so far, and the
// message says how many of how many were read.
TEST_F(LongWorkTest, ATapOfEscapeStopsTheReadOfAnAnimation)
{
    constexpr int32_t frames = 80;
    const QString name = writeAvi(QStringLiteral("tapped.avi"), frames);
    FKeyboard.focus(*FForm);
    letTimePass();
    TReportWatch watch(aviProgressId(), [](int32_t report) { return report == 4; }, [this] { tapEscape(); });
    collectMessages();
    openAnimation(name);
    ASSERT_TRUE(watch.ran()) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(TInputUtils::isEscapeDown());
    ASSERT_NE(currentProject, nullptr) << FMessages.join(QLatin1Char('\n')).toStdString();
    const int32_t read = currentProject->getFrameCount();
    EXPECT_GE(read, 3);
    EXPECT_LT(read, frames) << "the tap was missed";
    EXPECT_EQ(FMessages, QStringList{getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.warning.animationReadStopped"),
                                                          {name, QString::number(read), QString::number(frames)})});
}

// A tap of Escape while a large project is opened: the load stops, no project opens and no error
// is shown; the same file opens whole afterwards.
TEST_F(LongWorkTest, ATapOfEscapeStopsOpeningAProject)
{
    constexpr int32_t layers = 12;
    constexpr int32_t frames = 16;
    QString fileName;
    {
        TProject *project = projectManager()->createNewProject(192, 160, frames, true, false);
        ASSERT_NE(project, nullptr);
        TProjectLayerStack &stack = project->getLayerStack();
        while (stack.count() < layers)
            ASSERT_TRUE(stack.appendLayer(TProjectLayer::ltMultiFrame));
        uint32_t state = 5;
        for (int32_t l = 0; l < layers; ++l)
            for (int32_t f = 1; f <= frames; ++f) {
                TFrame &frame = *stack.layerAt(l)->framePlanes()->getFrame(fctIndexedColor, f);
                for (int32_t y = 0; y < frame.height(); ++y)
                    for (int32_t x = 0; x < frame.width(); ++x) {
                        state = state * 1103515245u + 12345u;
                        frame.setPixel(x, y, uint8_t(state >> 24));
                    }
            }
        fileName = FHome.filePath(QStringLiteral("large.klp"));
        ASSERT_EQ(projectManager()->save(project, fileName, true), QString());
        projectManager()->deleteProject(project);
    }
    FKeyboard.focus(*FForm);
    letTimePass();
    const int32_t before = projectManager()->getCount();
    collectMessages();
    {
        // A few frames into the first layer.
        TReportWatch watch(0, [](int32_t report) { return report == 6; }, [this] { tapEscape(); });
        FForm->queueFile(fileName);
        letTimePass();
        ASSERT_TRUE(watch.ran());
    }
    EXPECT_FALSE(TInputUtils::isEscapeDown());
    EXPECT_EQ(projectManager()->getCount(), before) << "the tap was missed";
    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();

    TProject *opened = open(fileName);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->getLayerStack().count(), layers);
}

} // namespace
