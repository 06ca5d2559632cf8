#include <QApplication>
#include <QDebug>

#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/MagnifyWindow.h"
#include "canvas/ui/PlaybackAudioPlayer.h"
#include "mainwindow/ui/MainForm.h"
#include "painting/BitmapBrush.h"
#include "project/ui/DlgAskLayerFlatteningOptions.h"
#include "project/CurrentProject.h"
#include "shell/ModelStartup.h"
#include "shell/StartupProject.h"
#include "tools/ui/MouseWheelForms.h"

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
    // The wheel actions leave the wheel to forms that handle it themselves.
    registerMouseWheelForms();
    int result = 0;
    {
        // The main form goes before the application-wide objects it uses.
        TMainForm mainForm;
        mainForm.show();
        // Until the main window hosts them, the canvas window and the preview beside it show the
        // file named on the command line, or a new project when there is none or it cannot be read.
        const QString error = openStartupProject(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
        if (!error.isEmpty()) {
            qWarning().noquote() << error;
            openStartupProject(QString());
        }
        // The brush tip the main window starts with: round, one pixel, in the drawing colour.
        if (bitmapBrush())
            bitmapBrush()->createCircle(1, 1);
        TmagnifyWindow canvasWindow(&mainForm);
        canvasWindow.setGeometry(40, 40, 900, 700);
        canvasWindow.show();
        canvasWindow.applyProjectSettings(currentProject);
        TAnimationWindow previewWindow(&mainForm);
        previewWindow.setGeometry(960, 40, 320, 260);
        previewWindow.show();
        previewWindow.enableForUse(currentProject != nullptr);
        previewWindow.applyProjectSettings(currentProject);
        previewWindow.updateTitle();
        result = app.exec();
    }
    unregisterMouseWheelForms();
    unregisterPlaybackAudioPlayer();
    unregisterLayerFlatteningOptionsDialog();
    shutDownModel();
    return result;
}
