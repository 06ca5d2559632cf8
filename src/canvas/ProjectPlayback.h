#pragma once

#include <QString>

#include "core/GlobalDefinitions.h"

#include <cstdint>
#include <functional>
#include <memory>

class TProject;

// The running mode of a project's playback; a playback runs while the mode is not apmStop.
enum TPlayMode : uint8_t {
    apmPlayForward,
    apmPlayBackWard,
    apmPlayPingPong,
    apmLoopForward,
    apmLoopBackward,
    apmColorCycling,
    apmStopping,
    apmStop
};

// The stopwatch a playback waits on, and the keys it polls while it runs. The program uses the
// message-processing timer (events are handled while it waits); tests put a clock of their own in
// its place, so that time moves without anyone sleeping.
class IPlaybackTimer {
public:
    virtual ~IPlaybackTimer() = default;
    // Resets to 0 and starts.
    virtual void start() = 0;
    // A wait in progress ends at its next check; the elapsed time is kept.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual int64_t getMs() const = 0;
    // Handles events until getMs() reaches targetMs; ends early when stopped, or with stopOnEscape
    // while Escape is held.
    virtual void waitUntil(uint32_t targetMs, bool stopOnEscape, int32_t messageProcessInterval) = 0;
    virtual bool isEscapeHeld() const = 0;
    virtual bool isShiftHeld() const = 0;
};

// The program's timer: TMessageProcessingTimer and the tracked keys.
std::unique_ptr<IPlaybackTimer> createMessageProcessingPlaybackTimer();

// The player modes a playback asks for (the classic media-player states).
enum TMediaPlayerMode : uint8_t { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };

// The one hidden audio player that plays a timeline's sound file along with the frames.
class IPlaybackAudioPlayer {
public:
    virtual ~IPlaybackAudioPlayer() = default;
    // Opens the file and starts and pauses it at once, so that a later play starts without delay;
    // false when it cannot be opened.
    virtual bool openPaused(const QString &fileName) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Back to the start of the file.
    virtual void rewind() = 0;
    virtual void stop() = 0;
    virtual TMediaPlayerMode mode() const = 0;
};

// Makes the player on first use. The window layer registers one that plays through the system's
// audio; without a factory playback is silent.
using TPlaybackAudioPlayerFactory = std::function<std::unique_ptr<IPlaybackAudioPlayer>()>;
// Replaces the factory and frees a player made by the previous one.
void registerPlaybackAudioPlayerFactory(TPlaybackAudioPlayerFactory factory);
// Frees the player (shutdown); the next use makes a new one.
void releasePlaybackAudioPlayer();

// Runs each time a playback shows a frame (the preview window's title follows it). Empty: nothing.
void registerPlaybackFrameShownHook(std::function<void()> hook);

// Plays a project's animation in the playback views: the timeline's playback range forwards,
// backwards, in a loop or in ping-pong, each frame for its delay (at least 20 ms), with the
// timeline's sound; or cycles the colour ranges of its gradients on screen. Each project owns one.
//
// The play methods return only when their playback has ended. They wait between frames with a
// timer that handles events meanwhile, so a stop (or the project being freed) can arrive from
// inside the wait. The schedule is absolute: a frame whose time has passed is dropped rather than
// shown late, so the animation keeps its speed and rounding never adds up.
class TProjectPlayback {
public:
    static constexpr int32_t minimumFrameTimeMs = 20;

    // project is the owner and outlives this object.
    explicit TProjectPlayback(TProject *project);
    // Stops a running playback without touching the project; a loop waiting in the stack of
    // calls returns as soon as it wakes.
    ~TProjectPlayback();
    TProjectPlayback(const TProjectPlayback &) = delete;
    TProjectPlayback &operator=(const TProjectPlayback &) = delete;

    void playForward();
    void loopForward();
    void playBackward();
    void loopBackward();
    void playPingPong();
    // Nothing while a playback runs.
    void playColorCycling();

    bool isAnimationRunning() const { return FPlayMode != apmStop; }
    TPlayMode playMode() const { return FPlayMode; }
    // Ends a running loop at its next check; with activatePlaybackFrame the frame reached becomes
    // the project's active frame. The views show the active frame again.
    void stopPlayBack(bool activatePlaybackFrame);

    // The speed buttons of the preview window, only while a playback runs (false otherwise).
    // Faster: the active frame's delay less 5 % (at least 1 ms, not below 0) on every frame of the
    // timeline's selected range. Slower: that delay plus 5 % on every frame, held at 65,535 ms (a
    // delay is 16 bits wide; the plain sum would wrap to a tiny delay). Both mark the project as
    // changed.
    bool speedUp();
    bool slowDown();

    // Replaces the stopwatch (tests drive time with their own); null restores the program's.
    void setPlaybackTimer(std::unique_ptr<IPlaybackTimer> timer);

private:
    enum TFrameStep : uint8_t { fsContinue, fsEnd, fsGone };

    bool showPlaybackFrame(int32_t frame, int64_t target);
    // Adds the frame's time to target and shows it, unless its time has passed already.
    TFrameStep playFrame(int32_t frame, int64_t &target);
    // The frame modes: one pass or a loop over the playback range in a direction.
    void runFrames(TPlayMode mode, bool backward, bool loop, bool withAudio);
    void prepareAudio();
    void startAudioIfDue(int32_t frame);
    void restartAudio();
    void stopAudio();
    int64_t getElapsedTimeBefore(int32_t frame) const;
    bool hasActiveAudio() const;
    // The working palette into the active frame of the layers the project's palette is set on,
    // the views rendered, and the frames' own tables put back.
    void showCycledPalette(const TRGBTable8 &workingPalette);
    static IPlaybackAudioPlayer *getMediaPlayer();

    TProject *FProject;
    TPlayMode FPlayMode = apmStop;
    // Shared with a running loop, which keeps it alive across a wait in which this object may go.
    std::shared_ptr<IPlaybackTimer> FPlaybackTimer;
    bool FAudioPlayPending = false;
    // This playback opened the sound: only then may a loop restart it (the player may still hold
    // another project's file).
    bool FAudioOpened = false;
    // Cleared by the destructor; a loop holds a copy and checks it after every call that may
    // handle events.
    std::shared_ptr<bool> FAlive;
};

// Gives every project made from now on its playback (and stops it before the project goes);
// unregistering leaves projects made before with theirs.
void registerProjectPlayback();
void unregisterProjectPlayback();
