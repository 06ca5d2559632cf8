/*
 * Toggles the home screen: showing it refreshes the project list and leaves no project current.
 */
#include "mainwindow/ui/MainForm.h"

#include "canvas/CanvasWindowState.h"

void TMainForm::miShowHomeClick()
{
    homeScreenVisible = !homeScreenVisible;
    if (homeScreenVisible) {
        updateProjectList();
        switchProject(nullptr, false);
    } else {
        closeProject(nullptr);
    }
}
