#pragma once

#include "canvas/ProjectPlayback.h"

#include <memory>

class QAudioOutput;
class QMediaPlayer;

// The hidden player that plays a timeline's sound file along with the frames, on the system's
// default audio output.
class TQtPlaybackAudioPlayer : public IPlaybackAudioPlayer {
public:
    TQtPlaybackAudioPlayer();
    ~TQtPlaybackAudioPlayer() override;
    TQtPlaybackAudioPlayer(const TQtPlaybackAudioPlayer &) = delete;
    TQtPlaybackAudioPlayer &operator=(const TQtPlaybackAudioPlayer &) = delete;

    bool openPaused(const QString &fileName) override;
    void play() override;
    void pause() override;
    void rewind() override;
    void stop() override;
    TMediaPlayerMode mode() const override;

private:
    std::unique_ptr<QAudioOutput> FOutput;
    std::unique_ptr<QMediaPlayer> FPlayer;
};

// Playback plays its sound through a TQtPlaybackAudioPlayer, made on first use; unregistering
// frees it. Run after the application object exists and before it goes.
void registerPlaybackAudioPlayer();
void unregisterPlaybackAudioPlayer();
