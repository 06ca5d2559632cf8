#include <QApplication>

#include "canvas/ui/PlaybackAudioPlayer.h"
#include "mainwindow/ui/MainForm.h"
#include "project/ui/DlgAskLayerFlatteningOptions.h"
#include "shell/ModelStartup.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationName(QStringLiteral("Karvello 8"));

    startUpModel();
    // The model asks its questions through the windows registered here.
    registerLayerFlatteningOptionsDialog();
    // Playback's sound plays through the system's audio output.
    registerPlaybackAudioPlayer();
    int result = 0;
    {
        // The main form goes before the application-wide objects it uses.
        TMainForm mainForm;
        mainForm.show();
        result = app.exec();
    }
    unregisterPlaybackAudioPlayer();
    unregisterLayerFlatteningOptionsDialog();
    shutDownModel();
    return result;
}
