// The colour changes of the running program that work frame by frame (a dithered colour reduction,
// a dithered remap to the frames' palettes): stopped by the user's Escape, short of memory, with an
// undo record that cannot be written or with the quantiser failing, they leave every frame's pixels
// and palettes as they were and say why, once; or they finish whole, as one step.

#include <gtest/gtest.h>

#include "../AllocationFailure.h"
#include "../FileWriteFailure.h"
#include "../ProgramFixture.h"
#include "../QuantizerAllocationFailure.h"

#include <QCheckBox>
#include <QRadioButton>

#include <atomic>
#include <climits>
#include <functional>
#include <iterator>
#include <vector>

#include "commands/ui/DlgReduceColors.h"
#include "core/Log.h"
#include "image/ColorQuantization.h"
#include "platform/InputUtils.h"
#include "project/ui/FrameRangeAndLayerSelection.h"

namespace {

// Hands every progress report on to the program; the first one after arming runs the action
// first (what the user does while the job has just started).
class TAtFirstReport final : public IProgressSink {
public:
    TAtFirstReport() : FNext(progressSink()) { setProgressSink(this); }
    ~TAtFirstReport() override { setProgressSink(FNext); }
    TAtFirstReport(const TAtFirstReport &) = delete;
    TAtFirstReport &operator=(const TAtFirstReport &) = delete;
    int32_t progress(int32_t id, int32_t value) override
    {
        if (action && value > 0) {
            const std::function<void()> run = std::move(action);
            action = nullptr;
            run();
        }
        return FNext ? FNext->progress(id, value) : 0;
    }
    std::function<void()> action;

private:
    IProgressSink *FNext;
};

// Every frame's pixels, current and backup table, in frame order.
using TPicture = std::vector<std::vector<uint8_t>>;

class ColorChangeWholeProgramTest : public ProgramLifetimeTest {
protected:
    static constexpr int32_t frameCount = 3;

    enum TCommand { cReduceDithered, cRemapDithered };

    // A saved project of one layer over three frames, each with a palette of its own and pixels
    // across all of it, so that a reduction to a few colours changes every frame's pixels and
    // palette. For the remap each frame then shows the reverse of the table its pixels were drawn
    // with, so that resampling moves every pixel.
    TProject *openColourfulProject(TCommand command)
    {
        TProject *project = openProject(40, 24, frameCount);
        if (!project)
            return nullptr;
        for (int32_t f = 1; f <= frameCount; ++f) {
            TFrame &frame = *project->getFramePlane(f, fctIndexedColor);
            TRGBTable8 drawn{};
            for (int i = 0; i < 256; ++i)
                drawn[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t((i * 7 + f * 40) & 0xFF), uint8_t(255 - i), 0};
            frame.setPalette(&drawn, fpsOverrideBackup);
            for (int32_t y = 0; y < frame.height(); ++y)
                for (int32_t x = 0; x < frame.width(); ++x)
                    frame.setPixel(x, y, uint8_t((x * 5 + y * 3 + f * 11) % 256));
            if (command == cRemapDithered) {
                TRGBTable8 reversed{};
                for (size_t i = 0; i < 256; ++i)
                    reversed[i] = drawn[255 - i];
                frame.setPalette(&reversed, fpsBackupCurrent);
            }
        }
        TProjectLayer &layer = *project->getLayerStack().getActiveLayer();
        layer.setIndexedColorTablesEqual(layer.scanIfIndexedColorTablesEqual());
        project->getLayerStack().setLayerColorPalettesEqual(project->getLayerStack().scanIfLayerColorPalettesEqual());
        project->backupActiveFrameData();
        run("miSaveProject");
        EXPECT_FALSE(project->unsavedChanges());
        return project;
    }

    static TPicture pictureOf(const TProject &project)
    {
        TPicture picture;
        for (int32_t f = 1; f <= project.getFrameCount(); ++f) {
            const TFrame &frame = *project.getFramePlane(f, fctIndexedColor);
            std::vector<uint8_t> bytes(frame.Picture.Address(),
                                       frame.Picture.Address() + int64_t(frame.width()) * frame.height());
            for (const TRGBTable8 *table : {frame.getRgbTablePtr(), frame.getBackupRgbTablePtr()}) {
                const auto *first = reinterpret_cast<const uint8_t *>(table);
                bytes.insert(bytes.end(), first, first + sizeof(TRGBTable8));
            }
            picture.push_back(std::move(bytes));
        }
        return picture;
    }

    // Runs the command through its menu item, its dialog answered with all frames (the reduction
    // to one optimised palette of six colours, dithered); beforeOk runs just before OK is pressed.
    // Answers whether an exception escaped the command.
    bool runCommand(TCommand command, const std::function<void()> &beforeOk = {})
    {
        if (command == cReduceDithered) {
            FAnswerer.answerOnce("TDlgReduceColors", [beforeOk](QWidget &window) {
                auto &dialog = static_cast<TDlgReduceColors &>(window);
                dialog.radioOptimizedSinglePalette->click();
                dialog.checkBoxReduceColors->setChecked(true);
                dialog.spinEditMaxColors->setValue(6);
                dialog.checkBoxDither->setChecked(true);
                if (beforeOk)
                    beforeOk();
                dialog.OkBtn->click();
            });
        } else {
            FAnswerer.answerOnce("TDlgFrameRange", [beforeOk](QWidget &window) {
                auto &dialog = static_cast<TDlgFrameRange &>(window);
                dialog.frameRangeAndLayerSelection->btnAll->click();
                if (beforeOk)
                    beforeOk();
                dialog.OKBtn->click();
            });
        }
        const char *item = command == cReduceDithered ? "miReduceColors" : "miResampleFrameColors";
        const qsizetype seen = FAnswerer.seen.size();
        bool escaped = false;
        try {
            FForm->triggerItem(item);
        } catch (const std::exception &error) {
            ADD_FAILURE() << item << " let an exception escape: " << error.what();
            escaped = true;
        }
        letTimePass(1);
        const QString shown = FAnswerer.seen.mid(seen).join(QLatin1Char(' '));
        EXPECT_TRUE(shown.contains(command == cReduceDithered ? QStringLiteral("TDlgReduceColors")
                                                              : QStringLiteral("TDlgFrameRange")))
            << shown.toStdString();
        return escaped;
    }

    // Closes the project unsaved (its question, if it asks one, answered No).
    void dropProject()
    {
        FAnswerer.answerOnce("QMessageBox", [](QWidget &window) {
            if (QAbstractButton *no = static_cast<QMessageBox &>(window).button(QMessageBox::No))
                no->click();
        });
        closeCurrentProject();
    }

    static const char *nameOf(TCommand command)
    {
        return command == cReduceDithered ? "dithered reduction" : "dithered remap";
    }
};

// A tap of Escape while the change runs (remembered by the job's first round), or Escape held
// down once the first frame is converted: every frame keeps its pixels and palettes, no step is
// recorded, the project is not marked, and the user is told that the change was stopped.
TEST_F(ColorChangeWholeProgramTest, EscapeLeavesEveryFrameAsItWasAndSaysSo)
{
    const QString stopped = getTextValue(QStringLiteral("STRING_CONST.general.warning.colorChangeStopped"));
    enum TEscape { eTapAtTheStart, eHeldAfterTheFirstFrame };
    for (const TCommand command : {cReduceDithered, cRemapDithered})
        for (const TEscape escape : {eTapAtTheStart, eHeldAfterTheFirstFrame}) {
            SCOPED_TRACE(testing::Message() << nameOf(command) << (escape == eTapAtTheStart ? ", tap" : ", held"));
            TProject *project = openColourfulProject(command);
            ASSERT_NE(project, nullptr);
            const TPicture original = pictureOf(*project);
            const int32_t position = project->operationHistory()->getPosition();
            const int32_t steps = project->operationHistory()->getCount();

            collectMessages();
            TAtFirstReport watch;
            bool heldDown = false;
            if (escape == eTapAtTheStart) {
                runCommand(command, [&watch, this] {
                    watch.action = [this] {
                        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                            QCoreApplication::postEvent(FForm.get(), new QKeyEvent(type, Qt::Key_Escape, Qt::NoModifier));
                    };
                });
                EXPECT_FALSE(watch.action) << "the change reported no progress";
            } else {
                // Escape goes down (as the key tracker reads the keyboard) at the first report
                // after the first frame took its new colours.
                const std::vector<uint8_t> firstFrame = original.front();
                std::function<void()> watchFirstFrame;
                watchFirstFrame = [&, project] {
                    if (pictureOf(*project).front() == firstFrame) {
                        watch.action = watchFirstFrame;
                        return;
                    }
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QCoreApplication::sendEvent(QCoreApplication::instance(), &press);
                    heldDown = true;
                };
                runCommand(command, [&] { watch.action = watchFirstFrame; });
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(QCoreApplication::instance(), &release);
                EXPECT_TRUE(heldDown) << "the first frame was never converted";
            }
            EXPECT_FALSE(TInputUtils::isEscapeDown());

            EXPECT_TRUE(pictureOf(*project) == original) << "a frame keeps part of the change";
            EXPECT_EQ(project->operationHistory()->getPosition(), position);
            EXPECT_EQ(project->operationHistory()->getCount(), steps);
            EXPECT_FALSE(project->unsavedChanges());
            EXPECT_EQ(FMessages, QStringList{stopped});
            dropProject();
        }
}

// With a pixel block, an undo record's write or a block of the quantiser failing at each point in
// turn: the change is not made and the user hears why once, or it is made whole, as one step that
// undo takes back.
TEST_F(ColorChangeWholeProgramTest, AFailureAtAnyPointLeavesTheFramesAsTheyWereOrChangesThemAll)
{
    TAllocationFailure memory;
    TFileWriteFailure writes;
    TQuantizerAllocationFailure quantizer;
    struct TSource {
        const char *name;
        std::function<void(int32_t)> arm;
        std::function<int32_t()> disarm;
        // Points tried: every one up to dense, then every stride-th.
        int32_t dense;
        int32_t stride;
        // The text the user is given starts so (empty: whatever the failing part says).
        QString said;
    };
    const QString quantizerText =
        getTextValueWithArgs(QStringLiteral("STRING_CONST.general.error.colorQuantizerFailed"), {QStringLiteral("@")});
    const TSource sources[] = {
        {"pixel block", [&](int32_t n) { memory.arm(n); }, [&] { return memory.disarm(); }, 64, 1, {}},
        {"record write", [&](int32_t n) { writes.arm(n); }, [&] { return writes.disarm(); }, 64, 1, {}},
        // Each quantiser asks for a few dozen blocks: a spread reaches every one of them.
        {"quantiser block", [&](int32_t n) { quantizer.arm(n); }, [&] { return quantizer.disarm(); }, 4, 9,
         quantizerText.left(quantizerText.indexOf(QLatin1Char('@')))},
    };
    for (const TCommand command : {cReduceDithered, cRemapDithered}) {
        TProject *project = openColourfulProject(command);
        ASSERT_NE(project, nullptr);
        const TPicture original = pictureOf(*project);
        TOperationHistory &history = *project->operationHistory();
        const int32_t position = history.getPosition();

        // Nothing failing: the result every failing run is held to, and how many points of each
        // kind the change passes.
        collectMessages();
        for (const TSource &source : sources)
            source.arm(INT32_MAX);
        runCommand(command);
        std::vector<int32_t> points;
        for (const TSource &source : sources)
            points.push_back(source.disarm());
        ASSERT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
        const TPicture completed = pictureOf(*project);
        ASSERT_TRUE(completed != original);
        ASSERT_EQ(history.getPosition(), position + 1);
        run("miUndo");
        ASSERT_TRUE(pictureOf(*project) == original);

        for (size_t k = 0; k < std::size(sources); ++k) {
            const TSource &source = sources[k];
            int32_t failed = 0;
            for (int32_t n = 0; n < points[k] && !HasFatalFailure(); n += n < source.dense ? 1 : source.stride) {
                SCOPED_TRACE(testing::Message() << nameOf(command) << ", " << source.name << " " << n << " of "
                                                << points[k] << " fails");
                collectMessages();
                source.arm(n);
                const bool escaped = runCommand(command);
                source.disarm();
                if (escaped)
                    return;
                const TPicture now = pictureOf(*project);
                if (now == completed) {
                    EXPECT_EQ(history.getPosition(), position + 1);
                    EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
                    run("miUndo");
                    ASSERT_TRUE(pictureOf(*project) == original);
                    continue;
                }
                ++failed;
                EXPECT_TRUE(now == original) << "left the frames neither as they were nor all changed";
                EXPECT_EQ(history.getPosition(), position) << "a step was recorded for a change that was not made";
                EXPECT_EQ(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
                if (!source.said.isEmpty() && !FMessages.isEmpty()) {
                    EXPECT_TRUE(FMessages.front().startsWith(source.said)) << FMessages.front().toStdString();
                }
                ASSERT_FALSE(HasFatalFailure());
            }
            SCOPED_TRACE(testing::Message() << nameOf(command) << ", " << source.name);
            EXPECT_GT(failed, 0) << "no failure point was reached";
            RecordProperty(std::string(nameOf(command)) + ", " + source.name, points[k]);
        }
        dropProject();
    }
}

} // namespace
