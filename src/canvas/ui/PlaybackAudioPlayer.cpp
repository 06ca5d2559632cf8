/*
 * Plays a sound file through Qt's media player and reports its state in the playback code's own
 * modes. The playback code gets its player from a registered factory, opens a file paused, and
 * then plays, pauses or rewinds it.
 */
#include "canvas/ui/PlaybackAudioPlayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

TQtPlaybackAudioPlayer::TQtPlaybackAudioPlayer()
    : FOutput(std::make_unique<QAudioOutput>()), FPlayer(std::make_unique<QMediaPlayer>())
{
    FPlayer->setAudioOutput(FOutput.get());
}

TQtPlaybackAudioPlayer::~TQtPlaybackAudioPlayer()
{
    FPlayer->stop();
    // The player lets go of its output before the output goes.
    FPlayer->setAudioOutput(nullptr);
}

bool TQtPlaybackAudioPlayer::openPaused(const QString &fileName)
{
    // Any earlier sound stops even when the new file turns out to be missing and false is
    // returned.
    FPlayer->stop();
    if (!QFileInfo(fileName).isFile())
        return false;
    FPlayer->setSource(QUrl::fromLocalFile(fileName));
    // Started and paused at once, so that a later play starts without the loading delay.
    FPlayer->play();
    FPlayer->pause();
    return FPlayer->error() == QMediaPlayer::NoError;
}

void TQtPlaybackAudioPlayer::play()
{
    FPlayer->play();
}

void TQtPlaybackAudioPlayer::pause()
{
    FPlayer->pause();
}

void TQtPlaybackAudioPlayer::rewind()
{
    FPlayer->setPosition(0);
}

void TQtPlaybackAudioPlayer::stop()
{
    FPlayer->stop();
}

// Playing and paused are reported directly. Only a stopped player is judged by its media: while
// loading it gives mpOpen, without usable media mpNotReady.
TMediaPlayerMode TQtPlaybackAudioPlayer::mode() const
{
    switch (FPlayer->playbackState()) {
    case QMediaPlayer::PlayingState:
        return mpPlaying;
    case QMediaPlayer::PausedState:
        return mpPaused;
    case QMediaPlayer::StoppedState:
        break;
    }
    switch (FPlayer->mediaStatus()) {
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::InvalidMedia:
        return mpNotReady;
    case QMediaPlayer::LoadingMedia:
        return mpOpen;
    default:
        return mpStopped;
    }
}

void registerPlaybackAudioPlayer()
{
    registerPlaybackAudioPlayerFactory([] { return std::make_unique<TQtPlaybackAudioPlayer>(); });
}

void unregisterPlaybackAudioPlayer()
{
    // An empty factory replaces the registered one.
    registerPlaybackAudioPlayerFactory({});
}
