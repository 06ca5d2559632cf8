/*
 * Runs a project's animation as blocking loops that show a frame, wait until its scheduled time
 * and step on, with sound started alongside, or that rotate palette ranges for colour cycling. The
 * play methods set the mode and start the timer, playFrame does the scheduling, showPlaybackFrame
 * renders and waits, and stopPlayBack restores the view of the active frame. Events are handled
 * during a wait, so the mode can change or the object can be destroyed under a running loop. Loops
 * therefore hold shared copies of the timer and the alive flag, and test the flag before touching
 * members again. One audio player is shared by all playbacks.
 */
#include "canvas/ProjectPlayback.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/MessageProcessingTimer.h"
#include "core/Notifications.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/DrawingFramework.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Delays are stored in 16 bits, so slowDown limits its sum to this before narrowing it.
constexpr int32_t maxDelay = std::numeric_limits<uint16_t>::max();
// One timer round of colour cycling: 100 steps of 10 ms, so the stopwatch restarts about once a
// second.
constexpr int32_t colorCyclingSteps = 100;
constexpr int32_t colorCyclingStepMs = 10;
constexpr int32_t waitMessageInterval = 10;
constexpr int32_t audioMissingNotificationMs = 20000;

class TMessageProcessingPlaybackTimer : public IPlaybackTimer {
public:
    void start() override { FTimer.start(); }
    void stop() override { FTimer.stop(); }
    bool isRunning() const override { return FTimer.isRunning(); }
    int64_t getMs() const override { return FTimer.getMs(); }
    void waitUntil(uint32_t targetMs, bool stopOnEscape, int32_t messageProcessInterval) override
    {
        FTimer.waitUntil(targetMs, stopOnEscape, messageProcessInterval);
    }
    // Either source counts, the key state tracked from handled events or the state asked of the
    // platform.
    bool isEscapeHeld() const override { return escapeKeyHeld() || TInputUtils::isEscapeDown(); }
    bool isShiftHeld() const override { return TInputUtils::isShiftDown(); }

private:
    TMessageProcessingTimer FTimer;
};

// A static inside a function is built on the first call, so registering works whatever order the
// program's other statics are initialised in. The shared player and the hook below are kept the
// same way.
TPlaybackAudioPlayerFactory &audioPlayerFactory()
{
    static TPlaybackAudioPlayerFactory factory;
    return factory;
}

std::unique_ptr<IPlaybackAudioPlayer> &sharedAudioPlayer()
{
    static std::unique_ptr<IPlaybackAudioPlayer> player;
    return player;
}

std::function<void()> &frameShownHook()
{
    static std::function<void()> hook;
    return hook;
}

// The name part of a path written with either separator (stored paths may come from elsewhere).
QString namePart(const QString &path)
{
    // lastIndexOf gives -1 when a separator is absent, so the larger result is the last separator
    // of either kind. With neither present the cut is -1 and mid(0) returns the whole text, which
    // prepareAudio uses to recognise a name without a folder.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// Delays are indexed by the frame number itself, counted from 1. Slot 0 and numbers past the table
// give 0, which playFrame then raises to the minimum frame time.
int32_t frameDelay(const TProject &project, int32_t frame)
{
    if (frame < 1 || frame >= TProject::delayCount)
        return 0;
    return project.delays[static_cast<size_t>(frame)];
}

// The range between the gradient's first and last slot moves by one entry, the entry pushed out
// at one end coming back at the first slot's index. False when a slot has no palette index.
bool rotateRange(TRGBTable8 &palette, const TGradient &gradient)
{
    const int32_t first = gradient.getFirstSlot()->paletteIndex;
    const int32_t last = gradient.getLastSlot()->paletteIndex;
    if (first < 0 || first > 255 || last < 0 || last > 255)
        return false;
    // Saved first because the shifting overwrites it. With first 2, last 4 and entries A B C, the
    // loop copies B to 4 and A to 3, then C goes to 2, giving C A B. The copying runs from last
    // towards first so that no entry is overwritten before it has been moved.
    const TRGBTableEntry lastEntry = palette[static_cast<size_t>(last)];
    if (first < last) {
        for (int32_t i = last; i > first; --i)
            palette[static_cast<size_t>(i)] = palette[static_cast<size_t>(i - 1)];
    } else {
        // The slots may lie in descending order; the same rotation then runs with the indices
        // mirrored. When first equals last nothing is shifted and the entry is written back to
        // itself.
        for (int32_t i = last; i < first; ++i)
            palette[static_cast<size_t>(i)] = palette[static_cast<size_t>(i + 1)];
    }
    palette[static_cast<size_t>(first)] = lastEntry;
    return true;
}

TProjectPlayback *createPlayback(TProject &project)
{
    // The caller owns the raw pointer and gives it back through destroyPlayback, the second member
    // of the same factory record.
    return new TProjectPlayback(&project);
}

void destroyPlayback(TProjectPlayback *playback)
{
    delete playback;
}

bool isPlaybackRunning(const TProjectPlayback &playback)
{
    return playback.isAnimationRunning();
}

} // namespace

std::unique_ptr<IPlaybackTimer> createMessageProcessingPlaybackTimer()
{
    return std::make_unique<TMessageProcessingPlaybackTimer>();
}

void registerPlaybackAudioPlayerFactory(TPlaybackAudioPlayerFactory factory)
{
    // The old player is freed before its factory is replaced, so the next getMediaPlayer call
    // finds none and asks the new factory.
    releasePlaybackAudioPlayer();
    audioPlayerFactory() = std::move(factory);
}

void releasePlaybackAudioPlayer()
{
    sharedAudioPlayer().reset();
}

void registerPlaybackFrameShownHook(std::function<void()> hook)
{
    frameShownHook() = std::move(hook);
}

void registerProjectPlayback()
{
    registerProjectPlaybackFactory(TProjectPlaybackFactory{createPlayback, destroyPlayback, isPlaybackRunning});
}

void unregisterProjectPlayback()
{
    registerProjectPlaybackFactory({});
}

// --- TProjectPlayback ------------------------------------------------------------------------------

TProjectPlayback::TProjectPlayback(TProject *project)
    : FProject(project), FPlaybackTimer(createMessageProcessingPlaybackTimer()), FAlive(std::make_shared<bool>(true))
{
}

TProjectPlayback::~TProjectPlayback()
{
    *FAlive = false;
    // A loop that finds the alive flag cleared returns without any clean-up, so the timer and the
    // sound have to be stopped here. The timer itself survives through the loop's own shared
    // pointer until the wait has returned.
    if (FPlayMode != apmStop) {
        FPlayMode = apmStopping;
        FPlaybackTimer->stop();
        stopAudio();
    }
}

void TProjectPlayback::setPlaybackTimer(std::unique_ptr<IPlaybackTimer> timer)
{
    FPlaybackTimer = timer ? std::shared_ptr<IPlaybackTimer>(std::move(timer))
                           : std::shared_ptr<IPlaybackTimer>(createMessageProcessingPlaybackTimer());
}

IPlaybackAudioPlayer *TProjectPlayback::getMediaPlayer()
{
    std::unique_ptr<IPlaybackAudioPlayer> &player = sharedAudioPlayer();
    // The player is made once and then reused by every playback. Without a factory, or when the
    // factory returns null, the result is null and callers carry on without sound.
    if (!player && audioPlayerFactory())
        player = audioPlayerFactory()();
    return player.get();
}

// Renders the frame and waits until target, in milliseconds on the playback timer; a target of 0
// shows it without waiting, as stopPlayBack does. False means the loop must end, either because
// the timer was stopped or because this object is gone, and the caller tells the two apart by its
// own alive flag.
bool TProjectPlayback::showPlaybackFrame(int32_t frame, int64_t target)
{
    const std::shared_ptr<bool> alive = FAlive;
    const std::shared_ptr<IPlaybackTimer> timer = FPlaybackTimer;
    // The views show the current project; another project's frame numbers mean nothing there.
    IDrawingFramework *framework = getDrawingFramework();
    if (framework && framework->getProject() == FProject) {
        IDrawingArea *magnify = framework->getMagnifyFrame();
        ICanvasViewInformation *magnifyView = magnify ? magnify->canvasViewInformation() : nullptr;
        // In full screen the main area is the one to draw, whatever the magnify preference says,
        // and the preview is skipped.
        const bool fullScreen = magnifyView && magnifyView->getCanvasId() == QLatin1String("fullScreenWindow");
        if (!fullScreen)
            if (IDrawingArea *preview = framework->getAnimationFrame())
                preview->renderCanvas(frame);
        if (!*alive)
            return false;
        if (animationPlaybackInMagnifyWindow || fullScreen)
            if (IDrawingArea *main = framework->getMagnifyFrame())
                main->renderCanvas(frame);
        if (!*alive)
            return false;
    }
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueAnimationSettings}));
    if (!*alive)
        return false;
    if (frameShownHook())
        frameShownHook()();
    if (!*alive)
        return false;
    // The target is held at the 32-bit limit because a plain cast would wrap a very large one to a
    // small time and end the wait at once.
    if (target > 0)
        timer->waitUntil(static_cast<uint32_t>(std::min<int64_t>(target, std::numeric_limits<uint32_t>::max())),
                         true, waitMessageInterval);
    // The order matters: once the object is gone only the local copies may be used, and both
    // operands are local.
    return *alive && timer->isRunning();
}

TProjectPlayback::TFrameStep TProjectPlayback::playFrame(int32_t frame, int64_t &target)
{
    const std::shared_ptr<bool> alive = FAlive;
    // The target grows by the delay even when the frame is then dropped, which keeps the schedule
    // absolute. With delays of 100 ms, if frame 1 is slow and ends at 250, frame 2 has target 200
    // and is dropped, while frame 3 has target 300 and is shown for the remaining 50 ms.
    target += std::max(frameDelay(*FProject, frame), minimumFrameTimeMs);
    // Late: dropped, so that the frames after it keep their times.
    if (target < FPlaybackTimer->getMs())
        return fsContinue;
    const bool running = showPlaybackFrame(frame, target);
    if (!*alive)
        return fsGone;
    return running ? fsContinue : fsEnd;
}

void TProjectPlayback::runFrames(TPlayMode mode, bool backward, bool loop, bool withAudio)
{
    const std::shared_ptr<bool> alive = FAlive;
    const std::shared_ptr<IPlaybackTimer> timer = FPlaybackTimer;
    TTimeLine &timeLine = *FProject->timeLine();
    // The sound file is opened before the timer starts, so the time this takes does not make the
    // first frames late.
    if (withAudio)
        prepareAudio();
    FPlayMode = mode;
    FProject->setPlaybackFrame(backward ? timeLine.getPlaybackRangeEnd() : timeLine.getPlaybackRangeStart());
    timer->start();
    int64_t target = timer->getMs();
    bool shiftHeld = false;
    // Both conditions are needed: stopPlayBack stops the timer and also changes the mode, and
    // either one ends the loop.
    while (timer->isRunning() && FPlayMode == mode) {
        // Read each time: frames may be inserted or deleted while the playback waits.
        const int32_t start = timeLine.getPlaybackRangeStart();
        const int32_t end = timeLine.getPlaybackRangeEnd();
        int32_t frame = FProject->playbackFrame();
        // Leaving the range is how a pass ends. A forward pass over 1 to 3 sets the playback frame
        // to 4 after the last frame; a single pass stops there, and a loop goes back to 1 and
        // rewinds the sound.
        if (frame < start || frame > end) {
            if (!loop)
                break;
            frame = backward ? end : start;
            FProject->setPlaybackFrame(frame);
            if (withAudio)
                restartAudio();
        }
        // Called before playFrame so that the sound still starts when the frame it belongs to is
        // dropped for being late.
        if (withAudio)
            startAudioIfDue(frame);
        const TFrameStep step = playFrame(frame, target);
        // Nothing of this object may be touched after this result, so the clean-up below is
        // skipped.
        if (step == fsGone)
            return;
        if (step == fsEnd)
            break;
        FProject->setPlaybackFrame(frame + (backward ? -1 : 1));
        if (timer->isEscapeHeld()) {
            shiftHeld = timer->isShiftHeld();
            break;
        }
    }
    // Set before stopPlayBack, which turns any other mode into apmStopping; the playback would
    // then still count as running after the loop had ended.
    FPlayMode = apmStop;
    stopAudio();
    // Holding Shift with Escape, or the rewind preference, leaves the active frame as it was
    // before the playback; otherwise the playback frame becomes the active one.
    stopPlayBack(!(shiftHeld || appPresets.autoRewindAfterPlaybackStop));
}

void TProjectPlayback::playForward()
{
    runFrames(apmPlayForward, false, false, true);
}

void TProjectPlayback::loopForward()
{
    // A single frame has nothing to loop over, so the views are just refreshed with the active
    // frame. playForward has no such test and shows a lone frame for its delay.
    if (FProject->getFrameCount() < 2) {
        stopPlayBack(false);
        return;
    }
    runFrames(apmLoopForward, false, true, true);
}

void TProjectPlayback::playBackward()
{
    if (FProject->getFrameCount() < 2) {
        stopPlayBack(false);
        return;
    }
    runFrames(apmPlayBackWard, true, false, false);
}

void TProjectPlayback::loopBackward()
{
    if (FProject->getFrameCount() < 2) {
        stopPlayBack(false);
        return;
    }
    runFrames(apmLoopBackward, true, true, false);
}

void TProjectPlayback::playPingPong()
{
    if (FProject->getFrameCount() < 2) {
        stopPlayBack(false);
        return;
    }
    const std::shared_ptr<bool> alive = FAlive;
    const std::shared_ptr<IPlaybackTimer> timer = FPlaybackTimer;
    TTimeLine &timeLine = *FProject->timeLine();
    prepareAudio();
    FPlayMode = apmPlayPingPong;
    FProject->setPlaybackFrame(timeLine.getPlaybackRangeStart());
    timer->start();
    int64_t target = timer->getMs();
    auto running = [&] { return timer->isRunning() && FPlayMode == apmPlayPingPong; };
    // Plays the playback frame and moves it by delta; false when the loop must end (or this
    // object is gone: then alive is cleared).
    auto playAndMove = [&](int32_t delta) {
        // Frames deleted meanwhile may leave the playback frame outside the range.
        const int32_t frame = std::clamp(FProject->playbackFrame(), timeLine.getPlaybackRangeStart(),
                                         timeLine.getPlaybackRangeEnd());
        startAudioIfDue(frame);
        const TFrameStep step = playFrame(frame, target);
        // After fsEnd the timer is no longer running, so running() ends the outer loops as well.
        // After fsGone the callers see the cleared flag and return.
        if (step != fsContinue)
            return false;
        FProject->setPlaybackFrame(frame + delta);
        if (timer->isEscapeHeld()) {
            // This may handle events and free the object, so the callers test the alive flag right
            // after playAndMove returns.
            stopPlayBack(!(timer->isShiftHeld() || appPresets.autoRewindAfterPlaybackStop));
            return false;
        }
        return true;
    };
    while (running()) {
        bool played = false;
        // The upward pass stops short of the range's end and the downward pass stops short of its
        // start, so turning points are not shown twice. A range of 1 to 3 plays 1, 2, then 3, 2,
        // then 1, 2 again.
        while (running() && FProject->playbackFrame() < timeLine.getPlaybackRangeEnd()) {
            played = true;
            if (!playAndMove(1) || !*alive)
                break;
        }
        if (!*alive)
            return;
        while (running() && FProject->playbackFrame() > timeLine.getPlaybackRangeStart()) {
            played = true;
            if (!playAndMove(-1) || !*alive)
                break;
        }
        if (!*alive)
            return;
        // A range of one frame turns at once in both directions; that frame is played on its own,
        // so that the loop still waits (and handles events) instead of spinning.
        if (!played && running()) {
            FProject->setPlaybackFrame(timeLine.getPlaybackRangeStart());
            if (!playAndMove(0) && !*alive)
                return;
        }
    }
    FPlayMode = apmStop;
    stopAudio();
}

void TProjectPlayback::stopPlayBack(bool activatePlaybackFrame)
{
    const std::shared_ptr<bool> alive = FAlive;
    // An idle playback stays at apmStop; only a running one goes to apmStopping, and its loop sets
    // apmStop when it leaves.
    if (FPlayMode != apmStop)
        FPlayMode = apmStopping;
    FPlaybackTimer->stop();
    // The playback frame has to be read here, before it is reset to -1 below.
    if (activatePlaybackFrame)
        FProject->setActiveFrameIndex(FProject->playbackFrame());
    if (!*alive)
        return;
    FProject->setPlaybackFrame(-1);
    showPlaybackFrame(FProject->getActiveFrameIndex(), 0);
}

// --- audio ---------------------------------------------------------------------------------------

bool TProjectPlayback::hasActiveAudio() const
{
    const TAudioSettings &audio = FProject->timeLine()->audio();
    return audio.hasAudioFile() && !audio.mute;
}

void TProjectPlayback::prepareAudio()
{
    // Cleared first, so that each early return below leaves a silent playback instead of flags
    // from an earlier run.
    FAudioPlayPending = false;
    FAudioOpened = false;
    if (!hasActiveAudio())
        return;
    TAudioSettings &audio = FProject->timeLine()->audio();
    QString path = audio.filePath;
    if (!QFileInfo::exists(path)) {
        // A project moved with its sound: the file beside the project file. The stored path is
        // replaced only when that file is there.
        const QString projectFile = FProject->fileName();
        // True only when the project's file name contains a folder. For a bare name QFileInfo
        // would resolve against the current directory, and a sound that merely happens to lie
        // there could be picked up.
        if (namePart(projectFile) != projectFile) {
            const QString besideProject = QFileInfo(projectFile).absoluteDir().filePath(namePart(path));
            if (QFileInfo::exists(besideProject)) {
                path = besideProject;
                audio.filePath = besideProject;
            }
        }
    }
    if (!QFileInfo::exists(path)) {
        // A missing sound is reported with its stored path and the playback goes on without it.
        if (isAppEventQueueInitialized())
            appEventQueue().enqueue(std::make_unique<TNotificationDisplayEvent>(
                nkError,
                getTextValue(QStringLiteral("STRING_CONST.project.playback.audioFileMissing")).arg(audio.filePath),
                audioMissingNotificationMs));
        return;
    }
    IPlaybackAudioPlayer *player = getMediaPlayer();
    if (!player || !player->openPaused(path))
        return;
    FAudioOpened = true;
    FAudioPlayPending = true;
}

void TProjectPlayback::startAudioIfDue(int32_t frame)
{
    if (!FAudioPlayPending || !hasActiveAudio())
        return;
    IPlaybackAudioPlayer *player = getMediaPlayer();
    if (!player)
        return;
    const TMediaPlayerMode mode = player->mode();
    // The player is busy, so the pending flag is kept and the next frame tries again.
    if (mode == mpPlaying || mode == mpSeeking || mode == mpOpen)
        return;
    // Times are compared rather than frame numbers. With delays of 100 ms and start frame 4, the
    // sound is due once 300 ms of frames lie before the current one, which is at frame 4. If frame
    // 3 had a delay of 0, the sound would already start at frame 3.
    if (getElapsedTimeBefore(frame) >= getElapsedTimeBefore(FProject->timeLine()->audio().startFrame)) {
        FAudioPlayPending = false;
        player->play();
    }
}

void TProjectPlayback::restartAudio()
{
    if (!FAudioOpened || !hasActiveAudio())
        return;
    IPlaybackAudioPlayer *player = sharedAudioPlayer().get();
    if (!player)
        return;
    // The sound is only rewound here; startAudioIfDue plays it again once the loop reaches the
    // sound's start frame.
    FAudioPlayPending = true;
    player->pause();
    player->rewind();
}

void TProjectPlayback::stopAudio()
{
    // Never makes a player just to stop it.
    IPlaybackAudioPlayer *player = sharedAudioPlayer().get();
    if (player && player->mode() == mpPlaying) {
        FAudioPlayPending = false;
        player->stop();
    }
}

// Sums the stored delays of the frames before this one, without the 20 ms minimum that playFrame
// applies. Frame 1 gives 0; with delays 100 and 50, frame 3 gives 150.
int64_t TProjectPlayback::getElapsedTimeBefore(int32_t frame) const
{
    int64_t elapsed = 0;
    const int32_t last = std::min(frame - 1, TProject::delayCount - 1);
    for (int32_t n = 1; n <= last; ++n)
        elapsed += FProject->delays[static_cast<size_t>(n)];
    return elapsed;
}

// --- colour cycling ------------------------------------------------------------------------------

void TProjectPlayback::playColorCycling()
{
    if (isAnimationRunning())
        return;
    const TFrame *source = FProject->getFramePlane(FProject->getActiveFrameIndex(), fctIndexedColor);
    if (!source)
        return;
    const std::shared_ptr<bool> alive = FAlive;
    const std::shared_ptr<IPlaybackTimer> timer = FPlaybackTimer;
    FPlayMode = apmColorCycling;
    // Rotations build up in this copy from step to step, while the frames get their own tables
    // back after each display.
    TRGBTable8 working = *source->getRgbTablePtr();
    // Counters are wide enough that a fast gradient (its counter gains more than it loses each
    // step) never wraps.
    std::vector<int64_t> counters;
    do {
        // Each round starts again at 0, so the wait targets below run from 10 to 1000 ms. The
        // counters lie outside the loop and carry their remainders into the next round.
        timer->start();
        for (int32_t step = 1; step <= colorCyclingSteps; ++step) {
            bool rotated = false;
            // Read each step: the gradients may be edited while the cycling waits.
            const TGradientCollection *gradients = FProject->getGradients(fctIndexedColor);
            const int32_t count = gradients ? gradients->getCount() : 0;
            // Keeps the counters of existing indices and starts added ones at 0, so the index
            // below stays in range when gradients are added or removed.
            counters.resize(static_cast<size_t>(count), 0);
            for (int32_t i = 0; i < count; ++i) {
                const TGradient *gradient = gradients->getGradient(i);
                int64_t &counter = counters[static_cast<size_t>(i)];
                // Speed works as a percentage of steps. At speed 40 the counter runs 40, 80, 120,
                // where it rotates and keeps 20, then 60, 100, where it rotates and keeps 0: two
                // rotations in five steps.
                counter += gradient->speed;
                if (gradient->speed > 0 && gradient->cycleEnabled && gradient->isRangeGradient() && counter >= 100) {
                    counter -= 100;
                    // rotateRange stands on the left because || would skip the call once an
                    // earlier gradient had rotated.
                    rotated = rotateRange(working, *gradient) || rotated;
                }
            }
            if (rotated) {
                showCycledPalette(working);
                if (!*alive)
                    return;
            }
            // The target is counted from the start of the round, so time spent rendering shortens
            // the wait instead of slowing the cycling.
            timer->waitUntil(static_cast<uint32_t>(step * colorCyclingStepMs), true, waitMessageInterval);
            if (!*alive)
                return;
            if (timer->isEscapeHeld() || !timer->isRunning())
                break;
        }
    } while (!timer->isEscapeHeld() && timer->isRunning() && isAnimationRunning());
    FPlayMode = apmStop;
}

void TProjectPlayback::showCycledPalette(const TRGBTable8 &workingPalette)
{
    const std::shared_ptr<bool> alive = FAlive;
    const TProjectLayerStack &stack = FProject->getLayerStack();
    const int32_t activeFrame = FProject->getActiveFrameIndex();
    // Each frame written keeps its own table to be put back exactly; the layers' palettes may
    // differ even where they are meant to be equal, and the screen alone shows the cycled colours.
    std::vector<std::pair<TFrame *, TRGBTable8>> saved;
    auto take = [&](const TProjectLayer *layer) {
        if (!layer || !layer->hasFrames())
            return;
        TFrame *frame = layer->getShownFrame(fctIndexedColor, activeFrame);
        if (!frame)
            return;
        // Layers may return the same frame; it is saved once and so written and restored once.
        for (const auto &entry : saved)
            if (entry.first == frame)
                return;
        saved.emplace_back(frame, *frame->getRgbTablePtr());
    };
    if (stack.isLayerColorPalettesEqual()) {
        for (int32_t i = 0; i < stack.count(); ++i)
            take(stack.layerAt(i));
    } else {
        take(stack.getActiveLayerWithFrames());
    }
    // Writing starts only after all tables are saved, so each saved copy is an original.
    for (const auto &entry : saved)
        entry.first->setPalette(&workingPalette, fpsOnlyWriteCurrent);
    IDrawingFramework *framework = getDrawingFramework();
    if (framework && framework->getProject() == FProject)
        framework->updateViews(vumAll);
    // The saved frame pointers may have gone together with the project while the views were
    // updated, so they are not used after that.
    if (!*alive)
        return;
    for (const auto &entry : saved)
        entry.first->setPalette(&entry.second, fpsOnlyWriteCurrent);
}

// --- speed ---------------------------------------------------------------------------------------

bool TProjectPlayback::speedUp()
{
    if (!isAnimationRunning())
        return false;
    const int32_t delay = frameDelay(*FProject, FProject->getActiveFrameIndex());
    // Integer division gives 0 for delays under 20, so the step is at least 1: 100 becomes 95, 10
    // becomes 9, and 0 stays 0.
    const int32_t step = std::max(delay * 5 / 100, 1);
    const auto newDelay = static_cast<uint16_t>(delay < step ? 0 : delay - step);
    const TTimeLine &timeLine = *FProject->timeLine();
    // The selected range can reach past the existing frames or the delay table, so its end is held
    // to both; the loop below starts at 1 at the earliest because slot 0 belongs to no frame.
    const int32_t last =
        std::min({timeLine.getSelectedRangeEnd(), FProject->getFrameCount(), TProject::delayCount - 1});
    for (int32_t frame = std::max(timeLine.getSelectedRangeStart(), 1); frame <= last; ++frame)
        FProject->delays[static_cast<size_t>(frame)] = newDelay;
    FProject->setUnsavedChanges(true);
    return true;
}

bool TProjectPlayback::slowDown()
{
    if (!isAnimationRunning())
        return false;
    const int32_t delay = frameDelay(*FProject, FProject->getActiveFrameIndex());
    const int32_t step = std::max(delay * 5 / 100, 1);
    // The sum is formed in 32 bits and limited before the cast: 65,000 plus 3,250 is held at
    // 65,535.
    const auto newDelay = static_cast<uint16_t>(std::min(delay + step, maxDelay));
    const int32_t last = std::min(FProject->getFrameCount(), TProject::delayCount - 1);
    for (int32_t frame = 1; frame <= last; ++frame)
        FProject->delays[static_cast<size_t>(frame)] = newDelay;
    FProject->setUnsavedChanges(true);
    return true;
}
