/*
 * Drives the project playback through whole runs with simulated time, sound and views, and
 * compares the frames shown, the waits asked for, the sound calls and the state left behind. A
 * play method runs to its end inside the call, so the tests act on a running playback through the
 * fake timer's wait hook. The fixture builds a project, gives its playback the fake clock and
 * records renders from a preview view. Tests that loop over cases either rebuild the project or
 * clear the records by hand. Colour cycling has its own fixture, which reads palettes at view
 * updates and checks that the stored tables end up unchanged.
 */
#include "canvas/ProjectPlayback.h"

#include "core/AppEventQueue.h"
#include "core/Notifications.h"
#include "core/Preferences.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "ProjectTestHome.h"
#include "tools/TestDrawingFramework.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// Time moves only when the playback waits (to the target at once) or a render costs some; the
// hook stands for the events handled during the wait.
class TFakePlaybackTimer : public IPlaybackTimer {
public:
    void start() override
    {
        FRunning = true;
        FStart = now;
    }
    void stop() override
    {
        // A second stop must not overwrite the frozen time, which getMs() goes on returning after
        // a run and which the total-time checks read.
        if (!FRunning)
            return;
        FStopped = now - FStart;
        FRunning = false;
    }
    bool isRunning() const override { return FRunning; }
    int64_t getMs() const override { return FRunning ? now - FStart : FStopped; }
    void waitUntil(uint32_t targetMs, bool stopOnEscape, int32_t) override
    {
        // The target is recorded before the hook runs, so a hook that looks at waits.size()
        // already counts the current wait: in the first wait it sees 1.
        waits.push_back(targetMs);
        if (onWait)
            onWait();
        // Evaluated after the hook, so an Escape pressed there or a timer stopped there leaves the
        // time where it is. A target already passed changes nothing, since time must not run
        // backwards: at 50 ms a wait until 20 stays at 50.
        if (FRunning && !(stopOnEscape && escape) && getMs() < int64_t(targetMs))
            now = FStart + targetMs;
    }
    bool isEscapeHeld() const override { return escape; }
    bool isShiftHeld() const override { return shift; }

    // A non-zero beginning keeps clock values apart from elapsed ones: after a start at 5000, a
    // wait until 100 sets now to 5100 and getMs() returns 100.
    int64_t now = 5000;
    bool escape = false;
    bool shift = false;
    std::vector<uint32_t> waits;
    std::function<void()> onWait;

private:
    bool FRunning = false;
    int64_t FStart = 0;
    int64_t FStopped = 0;
};

// Logs the calls in order and keeps the mode they lead to. It reads no file, so the playback's
// decisions can be checked without real sound data.
class TRecordingAudioPlayer : public IPlaybackAudioPlayer {
public:
    bool openPaused(const QString &fileName) override
    {
        // The folder is cut off to keep expected logs independent of the temporary directory.
        // Where the folder matters, a test compares the stored audio path instead.
        calls.push_back(QStringLiteral("open ") + QFileInfo(fileName).fileName());
        FMode = mpPaused;
        return true;
    }
    void play() override
    {
        calls.push_back(QStringLiteral("play"));
        // The mode changes before the hook runs, so the hook meets a player that is already
        // playing.
        FMode = mpPlaying;
        if (onPlay)
            onPlay();
    }
    void pause() override
    {
        calls.push_back(QStringLiteral("pause"));
        FMode = mpPaused;
    }
    void rewind() override { calls.push_back(QStringLiteral("rewind")); }
    void stop() override
    {
        calls.push_back(QStringLiteral("stop"));
        FMode = mpStopped;
    }
    TMediaPlayerMode mode() const override { return FMode; }

    std::vector<QString> calls;
    std::function<void()> onPlay;

private:
    TMediaPlayerMode FMode = mpNotReady;
};

class TNotificationRecorder : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TNotificationDisplayEvent *>(&event); }
    // The static_cast relies on canProcess() having accepted the event; its dynamic_cast is the
    // type check.
    void process(TAppEvent &event) override { texts.push_back(static_cast<TNotificationDisplayEvent &>(event).text()); }
    std::vector<QString> texts;
};

using TPlayMethod = void (*)(TProjectPlayback &playback);
// Lambdas without captures convert to plain function pointers, so the case tables can hold a play
// method as data and apply it to whichever playback makeProject() has just built.
const TPlayMethod playForward = [](TProjectPlayback &playback) { playback.playForward(); };
const TPlayMethod playBackward = [](TProjectPlayback &playback) { playback.playBackward(); };
const TPlayMethod loopForward = [](TProjectPlayback &playback) { playback.loopForward(); };
const TPlayMethod loopBackward = [](TProjectPlayback &playback) { playback.loopBackward(); };
const TPlayMethod playPingPong = [](TProjectPlayback &playback) { playback.playPingPong(); };
const TPlayMethod playColorCycling = [](TProjectPlayback &playback) { playback.playColorCycling(); };

class ProjectPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        prepareProjectTestHome(home);
        // The presets are global, so they are saved before the changes below and TearDown() puts
        // them back. Tests that need the automatic rewind turn it on themselves.
        savedPresets = appPresets;
        savedPlaybackInMagnify = animationPlaybackInMagnifyWindow;
        appPresets.autoRewindAfterPlaybackStop = false;
        animationPlaybackInMagnifyWindow = false;
        registerProjectPlayback();
        // The player pointer is set when the playback asks for a player, so a null pointer after a
        // run proves that no sound was opened. The -2 tells a start without a project from -1, the
        // playback frame of an idle project.
        registerPlaybackAudioPlayerFactory([this] {
            auto made = std::make_unique<TRecordingAudioPlayer>();
            player = made.get();
            player->onPlay = [this] { audioStartedAt = project ? project->playbackFrame() : -2; };
            return made;
        });
        makeProject(6);
    }

    void TearDown() override
    {
        // The framework was built on the project's address, so it goes first. The audio factory
        // captures this fixture and has to be withdrawn before the fixture is destroyed.
        framework.reset();
        project.reset();
        registerPlaybackAudioPlayerFactory({});
        unregisterProjectPlayback();
        appPresets = savedPresets;
        animationPlaybackInMagnifyWindow = savedPlaybackInMagnify;
        // Events a test left in the queue are handled here, so that they do not turn up in the
        // next test.
        if (isAppEventQueueInitialized())
            appEventQueue().processQueuedEvents();
    }

    // frameCount frames of 100 ms, the whole project as playback range; the preview view renders,
    // recording the frames shown while a play mode runs.
    void makeProject(int32_t frameCount)
    {
        // Tests also call this between cases. The new timer comes without a hook, recorded waits
        // or held keys, whereas renderCost and preview.renderedFrames carry over from the case
        // before.
        framework.reset();
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(4, 3, frameCount));
        // Frames count from 1, so the loop leaves the entry at index 0 alone.
        for (int32_t frame = 1; frame <= frameCount; ++frame)
            project->delays[size_t(frame)] = 100;
        project->timeLine()->setPlaybackStartFrame(1);
        project->timeLine()->setPlaybackEndFrame(frameCount);
        playback = project->playback();
        ASSERT_NE(playback, nullptr);
        auto timer = std::make_unique<TFakePlaybackTimer>();
        clock = timer.get();
        playback->setPlaybackTimer(std::move(timer));
        framework = std::make_unique<TTestDrawingFramework>(project.get(), nullptr);
        framework->animationFrame = &preview;
        shown.clear();
        preview.onRenderFrame = [this](int32_t frame) {
            // Renders outside a run, such as the return to the active frame at the end, must not
            // count as played frames. The tests find those in preview.renderedFrames instead.
            const TPlayMode mode = playback->playMode();
            if (mode == apmStop || mode == apmStopping)
                return;
            shown.push_back(frame);
            // The clock moves on after the frame is noted, so the playback finds itself late when
            // the render returns.
            auto cost = renderCost.find(frame);
            if (cost != renderCost.end())
                clock->now += cost->second;
        };
    }

    void setRange(int32_t start, int32_t end)
    {
        project->timeLine()->setPlaybackStartFrame(start);
        project->timeLine()->setPlaybackEndFrame(end);
    }

    // The events of the wait after the count-th frame shown.
    void duringWaitAfterShown(size_t count, std::function<void()> action)
    {
        // Replaces any hook set before. The count must be met exactly: if shown already holds more
        // frames when the run begins, the action never happens.
        clock->onWait = [this, count, action] {
            if (shown.size() == count)
                action();
        };
    }

    QString writeFile(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file has to exist; its content does not matter, because the recording player never
        // reads it.
        file.write("RIFF");
        return path;
    }

    QTemporaryDir home;
    TAppPresets savedPresets;
    bool savedPlaybackInMagnify = false;
    std::unique_ptr<TProject> project;
    TProjectPlayback *playback = nullptr;
    TFakePlaybackTimer *clock = nullptr; // owned by the playback
    TTestDrawingArea preview;
    TTestDrawingArea mainView;
    std::unique_ptr<TTestDrawingFramework> framework;
    std::vector<int32_t> shown;
    std::map<int32_t, int64_t> renderCost; // ms a render of the frame takes
    TRecordingAudioPlayer *player = nullptr; // owned by the shared player slot
    int32_t audioStartedAt = -1;
};

// --- order of frames -------------------------------------------------------------------------------

struct TOrderCase {
    const char *name;
    TPlayMode mode;
    TPlayMethod method;
    size_t stopAfter; // 0: the mode ends by itself
    std::vector<int32_t> expected;
};

// Playing 3 to 5 out of six frames shows that both ends come from the time line and not from the
// project's length. Ping-pong does not repeat the frame at a turn: 3, 4, 5 is followed by 4, not
// by a second 5.
TEST_F(ProjectPlaybackTest, EachModePlaysTheRangeInItsOrder)
{
    const TOrderCase cases[] = {
        {"forward", apmPlayForward, playForward, 0, {3, 4, 5}},
        {"backward", apmPlayBackWard, playBackward, 0, {5, 4, 3}},
        {"loop forward", apmLoopForward, loopForward, 7, {3, 4, 5, 3, 4, 5, 3}},
        {"loop backward", apmLoopBackward, loopBackward, 7, {5, 4, 3, 5, 4, 3, 5}},
        {"ping-pong", apmPlayPingPong, playPingPong, 9, {3, 4, 5, 4, 3, 4, 5, 4, 3}},
    };
    for (const TOrderCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(6);
        setRange(3, 5);
        std::vector<TPlayMode> modesSeen;
        // The hook refers to locals of this round. The next makeProject() replaces the timer, and
        // the hook goes with it.
        clock->onWait = [&] {
            modesSeen.push_back(playback->playMode());
            // A frame has been shown before the first wait, so the size is at least 1 here and a
            // stopAfter of 0 never matches. Those modes have to end by themselves.
            if (shown.size() == c.stopAfter)
                playback->stopPlayBack(false);
        };
        c.method(*playback);
        EXPECT_EQ(shown, c.expected);
        ASSERT_FALSE(modesSeen.empty());
        EXPECT_EQ(modesSeen.front(), c.mode);
        EXPECT_FALSE(playback->isAnimationRunning());
        EXPECT_EQ(project->playbackFrame(), -1);
        // Each frame waited for once, on an absolute schedule of 100 ms a frame.
        ASSERT_EQ(clock->waits.size(), c.expected.size());
        // A turn does not restart the schedule: the seventh frame of a loop waits until 700, not
        // until 100 again.
        for (size_t i = 0; i < clock->waits.size(); ++i)
            EXPECT_EQ(clock->waits[i], 100u * (i + 1));
    }
}

TEST_F(ProjectPlaybackTest, FrameWithPlaybackIsThePlayedFrameOnlyWhileAPlaybackRuns)
{
    makeProject(6);
    setRange(3, 5);
    // Frame 2 lies outside the played range, so it cannot be mistaken for a played frame in the
    // checks below.
    project->setActiveFrameIndex(2);
    // The end of the playback leaves frame 2 active.
    appPresets.autoRewindAfterPlaybackStop = true;
    std::vector<int32_t> seen;
    clock->onWait = [&] { seen.push_back(project->getActiveFrameIndexWithPlayback()); };
    playback->playForward();
    EXPECT_EQ(seen, (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(seen, shown);
    EXPECT_EQ(project->getActiveFrameIndexWithPlayback(), 2);
    // A playback frame left behind while nothing plays does not count.
    project->setPlaybackFrame(4);
    EXPECT_EQ(project->getActiveFrameIndexWithPlayback(), 2);
    project->setPlaybackFrame(-1);
}

TEST_F(ProjectPlaybackTest, ARangeOfOneFrameInPingPongKeepsWaitingFrameByFrame)
{
    // With both ends on frame 4 there is no neighbour to move to at a turn. The loop must still
    // wait after each showing, since the wait is where the stop request gets in.
    setRange(4, 4);
    duringWaitAfterShown(3, [this] { playback->stopPlayBack(false); });
    playback->playPingPong();
    EXPECT_EQ(shown, (std::vector<int32_t>{4, 4, 4}));
    EXPECT_EQ(clock->waits, (std::vector<uint32_t>{100, 200, 300}));
}

// The loops and backward modes show nothing here and return by themselves. No stop hook is set, so
// a loop that did start would not return.
TEST_F(ProjectPlaybackTest, ASingleFrameProjectPlaysOnceForwardAndNotInTheOtherModes)
{
    const std::pair<TPlayMethod, std::vector<int32_t>> cases[] = {
        {playForward, {1}},
        {loopForward, {}},
        {playBackward, {}},
        {loopBackward, {}},
        {playPingPong, {}},
    };
    for (const auto &[method, expected] : cases) {
        makeProject(1);
        method(*playback);
        EXPECT_EQ(shown, expected);
        EXPECT_FALSE(playback->isAnimationRunning());
        // The view shows the active frame again at the end.
        ASSERT_FALSE(preview.renderedFrames.empty());
        EXPECT_EQ(preview.renderedFrames.back(), 1);
        // makeProject() does not clear this list, and an entry from this round could satisfy the
        // next round's check of the last render.
        preview.renderedFrames.clear();
    }
}

// --- timing --------------------------------------------------------------------------------------

TEST_F(ProjectPlaybackTest, FramesLastTheirDelayButAtLeast20Ms)
{
    makeProject(4);
    // Delays of 0 and 5 count as 20, so the targets add up to 20, 40, then 40 + 30 = 70 and 70 +
    // 20 = 90.
    const uint16_t delays[] = {0, 5, 30, 20};
    for (int32_t frame = 1; frame <= 4; ++frame)
        project->delays[size_t(frame)] = delays[frame - 1];
    playback->playForward();
    EXPECT_EQ(shown, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(clock->waits, (std::vector<uint32_t>{20, 40, 70, 90}));
    EXPECT_EQ(clock->getMs(), 90);
}

struct TDropCase {
    const char *name;
    std::map<int32_t, int64_t> renderCost;
    std::vector<int32_t> expectedShown;
    int64_t expectedTotalMs;
};

// At 20 ms a frame, frame n ends at n * 20 and is skipped once that time has passed. In the second
// case the renders finish at 30, 60 and 90. Frame 3 ends at 60 and is still drawn at 60, but frame
// 4 ends at 80 and is skipped at 90. Frames 5 and 6 then finish at 120 and 150.
TEST_F(ProjectPlaybackTest, LateFramesAreDroppedAndTheScheduleKeepsItsTimes)
{
    const TDropCase cases[] = {
        // Frame 1 takes 50 ms: frame 2 (due at 40) is late, frame 3 (due at 60) is on time again.
        {"one slow render", {{1, 50}}, {1, 3, 4, 5, 6}, 120},
        // 30 ms a render against 20 ms a frame: every third frame or so is dropped, and only the
        // last render's own cost comes on top of the pass's 120 ms.
        {"every render slow", {{1, 30}, {2, 30}, {3, 30}, {4, 30}, {5, 30}, {6, 30}}, {1, 2, 3, 5, 6}, 150},
    };
    for (const TDropCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(6);
        for (int32_t frame = 1; frame <= 6; ++frame)
            project->delays[size_t(frame)] = 20;
        // The render hook looks the cost up at render time, so it can be set after makeProject().
        renderCost = c.renderCost;
        playback->playForward();
        EXPECT_EQ(shown, c.expectedShown);
        EXPECT_EQ(clock->getMs(), c.expectedTotalMs);
    }
}

// --- stopping ------------------------------------------------------------------------------------

struct TEscapeCase {
    const char *name;
    TPlayMethod method;
    bool shift;
    bool autoRewind;
    int32_t expectedActiveFrame;
};

// Escape cuts short the wait after frame 4, and the frame activated is the next one, 5, not the
// last one shown. With Shift or the rewind preference, frame 2, active before the run, is active
// again afterwards.
TEST_F(ProjectPlaybackTest, EscapeEndsThePlaybackAndActivatesTheFrameReachedUnlessRewinding)
{
    const TEscapeCase cases[] = {
        {"forward", playForward, false, false, 5},
        {"forward with Shift", playForward, true, false, 2},
        {"forward, rewind preference", playForward, false, true, 2},
        {"loop", loopForward, false, false, 5},
        {"ping-pong", playPingPong, false, false, 5},
        {"ping-pong with Shift", playPingPong, true, false, 2},
    };
    for (const TEscapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(6);
        project->setActiveFrameIndex(2);
        appPresets.autoRewindAfterPlaybackStop = c.autoRewind;
        // Escape (and Shift) held while frame 4 is shown.
        duringWaitAfterShown(4, [this, &c] {
            // Both keys stay down for the rest of the run, so Shift can still be read once the
            // loop has ended. The next round's new timer releases them.
            clock->escape = true;
            clock->shift = c.shift;
        });
        c.method(*playback);
        EXPECT_EQ(shown, (std::vector<int32_t>{1, 2, 3, 4}));
        EXPECT_FALSE(playback->isAnimationRunning());
        EXPECT_EQ(project->getActiveFrameIndex(), c.expectedActiveFrame);
        EXPECT_EQ(preview.renderedFrames.back(), c.expectedActiveFrame);
        preview.renderedFrames.clear();
    }
}

// Unlike Escape, stopPlayBack(true) activates the frame on screen, 3, and not the one after it.
// Three waits in all show that the loop left without showing or awaiting another frame.
TEST_F(ProjectPlaybackTest, AStopDuringTheWaitEndsTheLoopAtOnce)
{
    bool runningInWait = false;
    duringWaitAfterShown(3, [this, &runningInWait] {
        runningInWait = playback->isAnimationRunning();
        playback->stopPlayBack(true);
    });
    playback->loopForward();
    EXPECT_TRUE(runningInWait);
    EXPECT_EQ(shown, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(playback->playMode(), apmStop);
    EXPECT_EQ(project->playbackFrame(), -1);
    // The frame being shown when the stop came is the active one, and the views show it.
    EXPECT_EQ(project->getActiveFrameIndex(), 3);
    EXPECT_EQ(preview.renderedFrames.back(), 3);
    EXPECT_EQ(clock->waits.size(), 3u);
}

// The second wait destroys the framework and then the project under the running loop. The loop
// must notice this when the wait returns and leave without another wait, which would raise the
// count to 3.
TEST_F(ProjectPlaybackTest, FreeingTheProjectDuringAWaitStopsThePlaybackWithoutTouchingIt)
{
    const TPlayMethod methods[] = {loopForward, playPingPong,
                                   playColorCycling};
    for (TPlayMethod method : methods) {
        makeProject(6);
        const QString sound = writeFile(home.filePath("sound.wav"));
        project->timeLine()->audio().filePath = sound;
        TProjectPlayback *running = playback;
        // Counted in a local because the timer belongs to the playback and cannot be relied on
        // once the project is gone.
        int waits = 0;
        clock->onWait = [this, &waits] {
            if (++waits == 2) {
                framework.reset();
                project.reset();
            }
        };
        method(*running);
        EXPECT_EQ(project, nullptr);
        EXPECT_EQ(waits, 2);
        // A mode may have run without asking for a player. If there is one, its sound must not go
        // on after the project has gone.
        if (player) {
            EXPECT_NE(player->mode(), mpPlaying);
        }
    }
}

// --- sound ---------------------------------------------------------------------------------------

TEST_F(ProjectPlaybackTest, TheSoundStartsAtItsFrameAndStopsWithThePlayback)
{
    TAudioSettings &audio = project->timeLine()->audio();
    audio.filePath = writeFile(home.filePath("sound.wav"));
    audio.startFrame = 4;
    playback->playForward();
    ASSERT_NE(player, nullptr);
    // The player's hook noted the playback frame at the moment of play(), so 4 proves that the
    // sound waited for its start frame instead of beginning with frame 1.
    EXPECT_EQ(audioStartedAt, 4);
    EXPECT_EQ(player->calls, (std::vector<QString>{"open sound.wav", "play", "stop"}));
}

TEST_F(ProjectPlaybackTest, MutedOrMissingSoundPlaysNothingAndAMissingFileIsReportedOnce)
{
    // The queue takes ownership of the recorder. The returned pointer is kept to read the texts
    // and to remove the handler at the end.
    auto *recorder = static_cast<TNotificationRecorder *>(
        appEventQueue().addHandler(std::make_unique<TNotificationRecorder>()));
    TAudioSettings &audio = project->timeLine()->audio();

    // The file exists, so the silence in this half is due to the mute flag and not to a missing
    // sound.
    audio.filePath = writeFile(home.filePath("sound.wav"));
    audio.mute = true;
    playback->playForward();
    // Notifications travel through the queue and reach the recorder when it is processed, so this
    // has to come before the texts are read.
    appEventQueue().processQueuedEvents();
    EXPECT_EQ(player, nullptr);
    EXPECT_TRUE(recorder->texts.empty());

    audio.mute = false;
    audio.filePath = home.filePath("gone/missing.wav");
    playback->playForward();
    appEventQueue().processQueuedEvents();
    EXPECT_EQ(player, nullptr);
    ASSERT_EQ(recorder->texts.size(), 1u);
    EXPECT_TRUE(recorder->texts[0].contains(audio.filePath));
    appEventQueue().removeHandler(recorder);
}

TEST_F(ProjectPlaybackTest, AMissingSoundIsTakenFromTheProjectFolderWhenItIsThere)
{
    // The project file and a sound.wav share the folder work, while the stored path names a
    // sound.wav in a folder that was never created. The file name is what links the two.
    const QString projectFile = home.filePath("work/anim.klp");
    writeFile(projectFile);
    project->setFileName(projectFile);
    const QString besideProject = writeFile(home.filePath("work/sound.wav"));
    TAudioSettings &audio = project->timeLine()->audio();
    audio.filePath = home.filePath("elsewhere/sound.wav");
    playback->playForward();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->calls.front(), QStringLiteral("open sound.wav"));
    // The log holds no folder, so the updated setting is what shows that the file beside the
    // project was taken.
    EXPECT_EQ(audio.filePath, besideProject);

    // Neither there nor beside the project: the stored path stays as the user set it.
    audio.filePath = home.filePath("elsewhere/other.wav");
    playback->playForward();
    EXPECT_EQ(audio.filePath, home.filePath("elsewhere/other.wav"));
}

TEST_F(ProjectPlaybackTest, ALoopRewindsItsOwnSoundAtEachTurnButNeverAnotherProjectsSound)
{
    TAudioSettings &audio = project->timeLine()->audio();
    audio.filePath = writeFile(home.filePath("sound.wav"));
    // Two frames a pass and a stop after five give 2, 3, 2, 3, 2. That makes two turns, hence two
    // groups of pause, rewind and play between the first play and the final stop.
    setRange(2, 3);
    duringWaitAfterShown(5, [this] { playback->stopPlayBack(false); });
    playback->loopForward();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->calls, (std::vector<QString>{"open sound.wav", "play", "pause", "rewind", "play", "pause",
                                                   "rewind", "play", "stop"}));

    // The player still holds that file when a project whose sound is missing loops.
    player->calls.clear();
    audio.filePath = home.filePath("missing.wav");
    // Project and clock are kept here, so the records are cleared by hand. With five frames still
    // in shown, the first new one would make six, the hook would never match and the loop would
    // not end.
    shown.clear();
    clock->waits.clear();
    duringWaitAfterShown(5, [this] { playback->stopPlayBack(false); });
    playback->loopForward();
    // An empty log rules out even a stop: a playback without a usable sound leaves the player
    // alone.
    EXPECT_TRUE(player->calls.empty());
}

TEST_F(ProjectPlaybackTest, BackwardModesPlayNoSound)
{
    // The sound file exists and is not muted, so the missing player is due to the direction.
    project->timeLine()->audio().filePath = writeFile(home.filePath("sound.wav"));
    playback->playBackward();
    EXPECT_EQ(player, nullptr);
}

// --- speed buttons -------------------------------------------------------------------------------

TEST_F(ProjectPlaybackTest, SpeedButtonsSetOneDelayDerivedFromTheActiveFrame)
{
    struct TSpeedCase {
        const char *name;
        bool faster;
        uint16_t activeDelay;
        std::vector<uint16_t> expected; // frames 1..6; the selected range is 2..4
    };
    // Five per cent of 200 is 10, which gives 190 or 210. Of 10 it is less than 1, so the step
    // becomes 1 and the result 9. 65000 + 3250 would exceed 16 bits and is held at 65535. Faster
    // changes the selected frames 2 to 4, slower all six.
    const TSpeedCase cases[] = {
        {"faster by 5 %", true, 200, {100, 190, 190, 190, 100, 100}},
        {"faster by at least 1 ms", true, 10, {100, 9, 9, 9, 100, 100}},
        {"faster keeps 0", true, 0, {100, 0, 0, 0, 100, 100}},
        {"slower on every frame", false, 200, {210, 210, 210, 210, 210, 210}},
        {"slower holds at 65535", false, 65000, {65535, 65535, 65535, 65535, 65535, 65535}},
    };
    for (const TSpeedCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(6);
        project->setActiveFrameIndex(3);
        project->delays[3] = c.activeDelay;
        setRange(2, 4);
        // Cleared after the set-up, so that the flag checked below speaks for the button alone.
        project->setUnsavedChanges(false);
        // Not while stopped.
        EXPECT_FALSE(c.faster ? playback->speedUp() : playback->slowDown());
        EXPECT_FALSE(project->unsavedChanges());
        bool applied = false;
        std::vector<uint16_t> delays;
        // Frame 2, with its delay of 100, is on screen at this point while frame 3 is active. A
        // result of 190 therefore comes from the active frame's 200 and not from the played frame.
        duringWaitAfterShown(1, [&] {
            if (!applied)
                applied = c.faster ? playback->speedUp() : playback->slowDown();
            // Index 0 belongs to no frame, so frames 1 to 6 are the entries from begin() + 1 up
            // to, but not including, begin() + 7.
            delays.assign(project->delays.begin() + 1, project->delays.begin() + 7);
            playback->stopPlayBack(false);
        });
        playback->playForward();
        EXPECT_TRUE(applied);
        EXPECT_EQ(delays, c.expected);
        EXPECT_TRUE(project->unsavedChanges());
    }
}

// --- colour cycling ------------------------------------------------------------------------------

class ColorCyclingTest : public ProjectPlaybackTest {
protected:
    void SetUp() override
    {
        ProjectPlaybackTest::SetUp();
        makeProject(3);
        TProjectLayerStack &stack = project->getLayerStack();
        ASSERT_NE(stack.appendLayer(TProjectLayer::ltMultiFrame), nullptr);
        ASSERT_EQ(stack.count(), 2);
        // Distinct tables: entry i is (i, layer, frame); the backups differ from the current ones.
        for (int32_t l = 0; l < stack.count(); ++l) {
            for (int32_t frame = 1; frame <= 3; ++frame) {
                TFrame *colors = stack.layerAt(l)->framePlanes()->getFrame(fctIndexedColor, frame);
                TRGBTable8 table{};
                for (int32_t i = 0; i < 256; ++i)
                    table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(l), uint8_t(frame + 100), 0};
                colors->setPalette(&table, fpsOverrideBackup);
                // Makes the current and backup tables differ in entry 0. That entry lies outside
                // the cycled range 1 to 4, so the colours read on screen are not disturbed, but a
                // restore that mixed up the two tables would fail the snapshot comparison.
                table[0].red = 77;
                colors->setPalette(&table, fpsBackupCurrent);
                colors->setPalette(&table, fpsOnlyWriteCurrent);
            }
        }
        stack.setActiveLayer(stack.layerAt(0), true);
        project->setActiveFrameIndex(2);
        // These pointers lead into the project built above, so a test of this fixture must not
        // call makeProject() again while using them.
        activeColors = stack.layerAt(0)->framePlanes()->getFrame(fctIndexedColor, 2);
        otherColors = stack.layerAt(1)->framePlanes()->getFrame(fctIndexedColor, 2);
        // What the screen sees at each render: entries 1..4 of both layers' shown frame.
        framework->onUpdateViews = [this](TViewUpdateMode) {
            seenActive.push_back(reds(*activeColors));
            seenOther.push_back(reds(*otherColors));
        };
        // Taken last, with palettes, active layer and active frame in place, as the state a
        // cycling run has to leave behind.
        before = snapshot();
    }

    TGradient &cyclingGradient(int32_t first, int32_t last, int32_t speed)
    {
        // The collection keeps the gradient. The reference returned is good until removeGradient()
        // is called for it.
        TGradient &gradient = *project->getGradients(fctIndexedColor)->addGradient();
        gradient.setRange(first, last);
        gradient.speed = speed;
        gradient.cycleEnabled = true;
        project->updateGradients(fctIndexedColor);
        return gradient;
    }

    // Cycles for the given number of 10 ms steps, then Escape.
    void cycleSteps(size_t steps)
    {
        // The timer's record outlives a run. A caller that cycles more than once must first clear
        // waits, or the count is passed without a match, and release escape.
        clock->onWait = [this, steps] {
            if (clock->waits.size() == steps)
                clock->escape = true;
        };
        playback->playColorCycling();
    }

    // Red holds an entry's original index, so the values tell which colour sits at entries 1 to 4:
    // {4, 1, 2, 3} means that entry 1 now has the colour of entry 4.
    static std::vector<int> reds(const TFrame &frame)
    {
        const TRGBTable8 &table = *frame.getRgbTablePtr();
        return {table[1].red, table[2].red, table[3].red, table[4].red};
    }

    // Both tables of every colour frame of every layer.
    std::vector<TRGBTable8> snapshot()
    {
        // The tables are copied by value, so later changes to the project cannot alter a snapshot
        // already taken.
        std::vector<TRGBTable8> tables;
        const TProjectLayerStack &stack = project->getLayerStack();
        for (int32_t l = 0; l < stack.count(); ++l)
            for (int32_t frame = 1; frame <= 3; ++frame) {
                TFrame *colors = stack.layerAt(l)->framePlanes()->getFrame(fctIndexedColor, frame);
                tables.push_back(*colors->getRgbTablePtr());
                tables.push_back(*colors->getBackupRgbTablePtr());
            }
        return tables;
    }

    TFrame *activeColors = nullptr;
    TFrame *otherColors = nullptr;
    std::vector<std::vector<int>> seenActive;
    std::vector<std::vector<int>> seenOther;
    std::vector<TRGBTable8> before;
};

// Speed 100 amounts to one shift a step. Six steps at 50 thus give three renders, and six at 250,
// because a step shifts by one entry at most; the fourth of those is back at 1, 2, 3, 4. A range
// given from 4 to 1 turns the other way, so entry 1 takes the colour of entry 2 first.
TEST_F(ColorCyclingTest, RangesRotateOnScreenAtTheirSpeedAndThePalettesStayAsTheyWere)
{
    struct TCyclingCase {
        const char *name;
        int32_t first, last, speed;
        std::vector<std::vector<int>> expectedSeen; // one per render
    };
    const TCyclingCase cases[] = {
        {"speed 50: every second step", 1, 4, 50, {{4, 1, 2, 3}, {3, 4, 1, 2}, {2, 3, 4, 1}}},
        {"speed 250: still once a step", 1, 4, 250, {{4, 1, 2, 3}, {3, 4, 1, 2}, {2, 3, 4, 1}, {1, 2, 3, 4},
                                                     {4, 1, 2, 3}, {3, 4, 1, 2}}},
        {"reversed range", 4, 1, 50, {{2, 3, 4, 1}, {3, 4, 1, 2}, {4, 1, 2, 3}}},
    };
    for (const TCyclingCase &c : cases) {
        SCOPED_TRACE(c.name);
        TGradient &gradient = cyclingGradient(c.first, c.last, c.speed);
        seenActive.clear();
        seenOther.clear();
        clock->waits.clear();
        clock->escape = false;
        cycleSteps(6);
        EXPECT_EQ(seenActive, c.expectedSeen);
        EXPECT_FALSE(playback->isAnimationRunning());
        EXPECT_EQ(snapshot(), before);
        // Left in place, this gradient would cycle the same entries again together with the next
        // round's.
        project->getGradients(fctIndexedColor)->removeGradient(&gradient);
    }
}

TEST_F(ColorCyclingTest, WithLayerPalettesApartOnlyTheActiveLayerCycles)
{
    cyclingGradient(1, 4, 100);
    const std::vector<int> untouched{1, 2, 3, 4};
    for (const bool equal : {true, false}) {
        SCOPED_TRACE(equal ? "palettes equal" : "palettes apart");
        project->getLayerStack().setLayerColorPalettesEqual(equal);
        seenActive.clear();
        seenOther.clear();
        clock->waits.clear();
        clock->escape = false;
        cycleSteps(2);
        // The hook records both layers at each view update, whether they cycle or not, so the size
        // is the number of renders: two steps at speed 100 give two.
        ASSERT_EQ(seenOther.size(), 2u);
        EXPECT_EQ(seenActive[0], (std::vector<int>{4, 1, 2, 3}));
        EXPECT_EQ(seenOther[0], equal ? seenActive[0] : untouched);
        // The layers' tables differ in green, so this also shows that neither the equal flag nor
        // the cycling has copied one layer's palette over the other's.
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(ColorCyclingTest, DoesNothingWhileAPlaybackRuns)
{
    cyclingGradient(1, 4, 100);
    TPlayMode modeAfter = apmStop;
    clock->onWait = [this, &modeAfter] {
        // If cycling did start inside this wait, its own waits would call the hook again. Acting
        // in the first wait alone keeps that from nesting without end.
        if (clock->waits.size() != 1)
            return;
        playback->playColorCycling();
        modeAfter = playback->playMode();
        playback->stopPlayBack(false);
    };
    playback->playForward();
    EXPECT_EQ(modeAfter, apmPlayForward);
    EXPECT_TRUE(seenActive.empty());
}

// At speed 100 there is one render a step, so a stop in the third wait leaves three. The palettes
// must be put back on this way out too, not just after Escape.
TEST_F(ColorCyclingTest, AStopFromOutsideEndsTheCycling)
{
    cyclingGradient(1, 4, 100);
    clock->onWait = [this] {
        if (clock->waits.size() == 3)
            playback->stopPlayBack(false);
    };
    playback->playColorCycling();
    EXPECT_EQ(playback->playMode(), apmStop);
    EXPECT_EQ(seenActive.size(), 3u);
    EXPECT_EQ(snapshot(), before);
}

} // namespace
