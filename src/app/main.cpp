#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/FrameTimeLine.h"
#include "canvas/ui/MagnifyWindow.h"
#include "canvas/ui/PlaybackAudioPlayer.h"
#include "mainwindow/ui/MainForm.h"
#include "painting/BitmapBrush.h"
#include "project/ui/DlgAskLayerFlatteningOptions.h"
#include "project/CurrentProject.h"
#include "shell/ModelStartup.h"
#include "shell/StartupProject.h"
#include "tools/ui/MouseWheelForms.h"
#include "tools/ui/Toolbox.h"
#include "project/Project.h"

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
        // The toolbox on the left and the frame strip at the bottom of the main window.
        auto *workArea = new QWidget(&mainForm); // owned by the main form
        auto *columns = new QHBoxLayout(workArea);
        auto *toolbox = new TToolbox(workArea); // owned by the work area
        toolbox->setFixedWidth(110);
        columns->addWidget(toolbox);
        auto *rows = new QVBoxLayout();
        rows->addStretch(1);
        auto *timeLine = new TFrameTimeLine(workArea); // owned by the work area
        timeLine->setFixedHeight(56);
        rows->addWidget(timeLine);
        columns->addLayout(rows, 1);
        mainForm.setCentralWidget(workArea);
        mainForm.setGeometry(0, 0, 1380, 860);
        toolbox->initialize();
        toolbox->update(currentProject);
        toolbox->updateSelectedToolIndication(tlPaintContinuous);
        timeLine->initialize();
        timeLine->frameChangeRequestedCallback = [timeLine](int32_t frame) {
            if (currentProject) {
                currentProject->setActiveFrameIndex(frame);
                timeLine->redraw();
            }
        };
        timeLine->updateFromProject(currentProject);
        TmagnifyWindow canvasWindow(&mainForm);
        canvasWindow.setGeometry(130, 60, 880, 680);
        canvasWindow.show();
        canvasWindow.applyProjectSettings(currentProject);
        TAnimationWindow previewWindow(&mainForm);
        previewWindow.setGeometry(1030, 60, 320, 260);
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
