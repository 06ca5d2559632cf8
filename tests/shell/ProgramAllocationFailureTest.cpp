// Every menu command of the started program, run again with allocations of pixel blocks failing
// in turn. A command that runs out of memory half-way must leave the project as it was (and may
// say so) or complete as it does with all the memory it wants; never a project whose layers and
// planes disagree about its size or frame count.

#include <gtest/gtest.h>

#include "../AllocationFailure.h"
#include "../ProgramFixture.h"

#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/LayerCommands.h"
#include "image/FrameContainer.h"

namespace {

// What a command may change that the checks compare: sizes, counts, every frame's pixels and
// palette of every plane of every layer.
struct TProjectPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t frames = 0;
    int32_t layers = 0;
    std::vector<std::vector<uint8_t>> contents;

    bool operator==(const TProjectPicture &other) const = default;
};

TProjectPicture pictureOf(const TProject &project)
{
    TProjectPicture picture;
    const TProjectLayerStack &stack = project.getLayerStack();
    picture.width = stack.width();
    picture.height = stack.height();
    picture.frames = project.getFrameCount();
    picture.layers = stack.count();
    for (int32_t i = 0; i < stack.count(); ++i) {
        const TProjectLayer *layer = stack.layerAt(i);
        if (!layer || !layer->hasFrames())
            continue;
        const TFramePlanes &planes = *layer->framePlanes();
        for (const TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
            if (!planes.contains(type))
                continue;
            const int32_t last = planes.singleFrameInstance() ? std::min(planes.frameCount(), 1) : planes.frameCount();
            for (int32_t f = 1; f <= last; ++f) {
                const TFrame *frame = planes.getFrame(type, f);
                std::vector<uint8_t> bytes;
                if (frame && frame->Picture.Address()) {
                    const int64_t size = int64_t(frame->width()) * frame->height();
                    bytes.assign(frame->Picture.Address(), frame->Picture.Address() + size);
                    const auto *palette = reinterpret_cast<const uint8_t *>(frame->getRgbTablePtr());
                    bytes.insert(bytes.end(), palette, palette + sizeof(TRGBTable8));
                }
                picture.contents.push_back(std::move(bytes));
            }
        }
    }
    return picture;
}

// Every layer and plane has the project's size and frame count, and every frame its pixels.
::testing::AssertionResult consistent(const TProject &project)
{
    const TProjectLayerStack &stack = project.getLayerStack();
    const int32_t width = stack.width();
    const int32_t height = stack.height();
    const int32_t frames = project.getFrameCount();
    if (width <= 0 || height <= 0 || frames <= 0)
        return ::testing::AssertionFailure() << "the project is " << width << "x" << height << " with " << frames
                                             << " frames";
    for (int32_t i = 0; i < stack.count(); ++i) {
        const TProjectLayer *layer = stack.layerAt(i);
        if (!layer || !layer->hasFrames())
            continue;
        const TFramePlanes &planes = *layer->framePlanes();
        const auto failure = [&] {
            return ::testing::AssertionFailure() << "layer " << i << " of the " << width << "x" << height
                                                 << " project with " << frames << " frames: ";
        };
        if (planes.width() != width || planes.height() != height || planes.frameCount() != frames)
            return failure() << "planes " << planes.width() << "x" << planes.height() << " with "
                             << planes.frameCount() << " frames";
        for (const TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
            if (!planes.contains(type))
                continue;
            const TFrameContainer *plane = planes.getPlane(type);
            if (!plane || plane->getFrameCount() != frames)
                return failure() << "plane " << int(type) << " with "
                                 << (plane ? plane->getFrameCount() : -1) << " frames";
            const int32_t last = planes.singleFrameInstance() ? 1 : frames;
            for (int32_t f = 1; f <= last; ++f) {
                const TFrame *frame = planes.getFrame(type, f);
                if (!frame || !frame->Picture.Address() || frame->width() != width || frame->height() != height)
                    return failure() << "frame " << f << " of plane " << int(type) << " is "
                                     << (frame ? frame->width() : -1) << "x" << (frame ? frame->height() : -1)
                                     << (frame && !frame->Picture.Address() ? " without pixels" : "");
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The menu is split into parts started apart, so that each stays short under the sanitizers.
constexpr int partCount = 6;

class ProgramAllocationFailureTest : public ProgramLifetimeTest, public ::testing::WithParamInterface<int> {
protected:
    // Two animation layers with an alpha plane over three frames, every pixel and palette entry
    // different, so that a half-done change shows anywhere.
    QString writeFilledProject()
    {
        TProject *project = projectManager()->createNewProject(40, 30, 3, true, false);
        EXPECT_NE(project, nullptr);
        if (!project)
            return QString();
        EXPECT_TRUE(TLayerUtils::addLayer(*project, TProjectLayer::ltMultiFrame));
        TProjectLayerStack &stack = project->getLayerStack();
        for (int32_t i = 0; i < stack.count(); ++i) {
            TFramePlanes &planes = *stack.layerAt(i)->framePlanes();
            for (int32_t f = 1; f <= planes.frameCount(); ++f) {
                TFrame *color = planes.getFrame(fctIndexedColor, f);
                TFrame *alpha = planes.getFrame(fctAlpha, f);
                for (int32_t y = 0; y < planes.height(); ++y)
                    for (int32_t x = 0; x < planes.width(); ++x) {
                        color->setPixel(x, y, uint8_t(x + 3 * y + 7 * f + 11 * i));
                        alpha->setPixel(x, y, uint8_t(x * y + 5 * f + i));
                    }
            }
        }
        project->backupActiveFrameData();
        const QString fileName = FHome.filePath(QStringLiteral("sweep.klp"));
        EXPECT_EQ(projectManager()->save(project, fileName, true), QString());
        projectManager()->deleteProject(project);
        return fileName;
    }

    // The project as the file holds it, the only one open and current.
    void reopen()
    {
        const qsizetype seen = FAnswerer.seen.size();
        if (projectManager()->getCount() > 0) {
            FAnswerer.answerNo = true;
            FForm->triggerItem("miCloseAllProjects");
            letTimePass(1);
            FAnswerer.answerNo = false;
        }
        ASSERT_EQ(projectManager()->getCount(), 0) << FAnswerer.seen.mid(seen).join(QLatin1Char('\n')).toStdString();
        FProject = open(FFile);
        ASSERT_NE(FProject, nullptr);
    }

    // Runs the command with allocation n failing (INT32_MAX: none fails), then lets time pass;
    // answers the allocations the command asked for.
    int32_t runCommand(const char *item, int32_t n)
    {
        // A looping playback runs until the user stops it: Stop is pressed once it plays.
        QTimer stopPlayback;
        stopPlayback.setInterval(0);
        QObject::connect(&stopPlayback, &QTimer::timeout, [this] {
            if (currentProject && currentProject->playback() && currentProject->playback()->isAnimationRunning())
                FForm->StopBtnClick();
        });
        stopPlayback.start();
        FFailure.arm(n);
        // What escapes a command's handler would end the program in its event loop.
        try {
            FForm->triggerItem(item);
        } catch (const std::exception &error) {
            ADD_FAILURE() << item << " let an exception escape: " << error.what();
        }
        const int32_t asked = FFailure.disarm();
        stopPlayback.stop();
        letTimePass(1);
        return asked;
    }

    // After a run: every open project is whole; projects the command made are closed again.
    void checkAndTidyUp()
    {
        ASSERT_FALSE(applicationClosing);
        // A tool the command started that locks the menus until it is done is done, as the user
        // would finish it.
        if (TToolManager *tools = toolManager())
            if (TCanvasTool *tool = tools->getActiveTool(true); tool && tool->mustBeFinishedFirst()) {
                tools->finishActiveTool();
                letTimePass(1);
            }
        for (int32_t i = 0; i < projectManager()->getCount(); ++i) {
            const TProject *project = projectManager()->getProject(i);
            EXPECT_TRUE(consistent(*project)) << (project == FProject ? "the project" : "a project it made");
        }
        if (!projectManager()->exists(FProject)) {
            ADD_FAILURE() << "the project was closed";
            FProject = nullptr;
            return;
        }
        if (projectManager()->getCount() > 1) {
            switchTo(FProject);
            FAnswerer.answerNo = true;
            FForm->triggerItem("miCloseOtherProjects");
            FAnswerer.answerNo = false;
            letTimePass(1);
        }
        if (currentProject != FProject)
            switchTo(FProject);
    }

    // Whether anything a later run could start from differs from the file: the pictures, or a
    // step recorded (a selection, a mode).
    bool changedSinceOpened(const TProjectPicture &original) const
    {
        const TOperationHistory *history = FProject->operationHistory();
        return pictureOf(*FProject) != original || history->getCount() != FHistoryCount ||
               history->getPosition() != FHistoryPosition || FProject->isFloatingSelectionActive() ||
               FProject->isPatternDrawingEnabled() || FProject->isTileMappingEnabled();
    }

    int32_t messageBoxesSince(qsizetype seen) const
    {
        int32_t count = 0;
        for (qsizetype i = seen; i < FAnswerer.seen.size(); ++i)
            count += FAnswerer.seen[i].startsWith(QLatin1String("QMessageBox")) ? 1 : 0;
        return count;
    }

    QString FFile;
    TProject *FProject = nullptr;
    int32_t FHistoryCount = 0;
    int32_t FHistoryPosition = 0;
    TAllocationFailure FFailure;
};

TEST_P(ProgramAllocationFailureTest, EveryCommandWithoutMemoryChangesNothingOrCompletes)
{
    FFile = writeFilledProject();
    ASSERT_FALSE(FFile.isEmpty());
    showEveryToolWindow();
    reopen();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    showEveryToolWindow();
    const TProjectPicture original = pictureOf(*FProject);
    ASSERT_TRUE(consistent(*FProject));
    FHistoryCount = FProject->operationHistory()->getCount();
    FHistoryPosition = FProject->operationHistory()->getPosition();

    int index = -1;
    int commands = 0;
    int failingRuns = 0;
    for (const TMainMenuItemDefinition &row : mainMenuDefinition()) {
        if (!row.name || !*row.name || (row.flags & (mifSeparator | mifPopup)) || stateEndingItems.count(row.name))
            continue;
        if (++index % partCount != GetParam())
            continue;
        const std::string name = row.name;
        SCOPED_TRACE(name);
        if (!FProject || !projectManager()->exists(FProject) || changedSinceOpened(original))
            reopen();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        QAction *action = FForm->menuItem(QString::fromLatin1(row.name));
        if (!action || action->menu() || !action->isEnabled())
            continue;
        ++commands;

        // With all the memory it wants: the result every failing run is held to.
        qsizetype seen = FAnswerer.seen.size();
        const int32_t asked = runCommand(row.name, INT32_MAX);
        const int32_t boxesWithMemory = messageBoxesSince(seen);
        checkAndTidyUp();
        if (!FProject)
            continue;
        const TProjectPicture completed = pictureOf(*FProject);
        if (asked == 0)
            continue;
        // The first few allocations fail one by one, the later ones at a spread.
        std::set<int32_t> failing;
        for (const int32_t n : {0, 1, 2, asked / 4, asked / 2, asked * 3 / 4, asked - 1})
            if (n >= 0 && n < asked)
                failing.insert(n);
        for (const int32_t n : failing) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << asked << " fails");
            if (!FProject || changedSinceOpened(original))
                reopen();
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            seen = FAnswerer.seen.size();
            runCommand(row.name, n);
            ++failingRuns;
            // Said once at most, beyond what the command says anyway.
            EXPECT_LE(messageBoxesSince(seen), boxesWithMemory + 1)
                << FAnswerer.seen.mid(seen).join(QLatin1Char('\n')).toStdString();
            checkAndTidyUp();
            if (!FProject)
                continue;
            const TProjectPicture now = pictureOf(*FProject);
            EXPECT_TRUE(now == original || now == completed)
                << "left the project neither as it was nor as the command makes it: " << now.width << "x"
                << now.height << ", " << now.frames << " frames, " << now.layers << " layers (was " << original.width
                << "x" << original.height << ", " << original.frames << ", " << original.layers << "; completed "
                << completed.width << "x" << completed.height << ", " << completed.frames << ", " << completed.layers
                << ")";
        }
    }
    EXPECT_GT(commands, 20);
    RecordProperty("commands", commands);
    RecordProperty("failing runs", failingRuns);
}

INSTANTIATE_TEST_SUITE_P(Parts, ProgramAllocationFailureTest, ::testing::Range(0, partCount),
                         [](const ::testing::TestParamInfo<int> &info) { return "Part" + std::to_string(info.param); });

} // namespace
