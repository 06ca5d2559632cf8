#pragma once

#include <functional>

#include "core/AppEventQueue.h"
#include "core/ui/BaseForm.h"
#include "core/ui/ToolingForm.h"

class QAction;
class QKeyEvent;
class QMenu;
class QWheelEvent;
class TDrawingAreaFrame;
class TProject;

// The canvas window: the floating tool window in which the user edits. It shows either the home
// screen (no project) or the main drawing area, which the drawing framework knows as its
// magnifyFrame. The window never closes itself: closing it closes the current project, or leaves
// the home screen when there is none.
class TmagnifyWindow : public TToolingForm {
    Q_OBJECT

public:
    explicit TmagnifyWindow(QWidget *parent = nullptr);
    ~TmagnifyWindow() override;

    // Shows the project (null: the home screen) and takes its stored zoom and centre.
    void applyProjectSettings(TProject *project);
    // Half transparent while semiTransparentCanvas is on and a project is open.
    void updateTransparency();
    void updateShortcuts();

    QMenu *PopupMenuExtra = nullptr;
    QAction *miPanCanvas = nullptr;
    QAction *miFollowPreviewWindow = nullptr;
    QAction *actionAutoScroll = nullptr;
    QAction *actionShowAnimationPlayback = nullptr;
    QAction *miRenderLightTable = nullptr;
    QAction *actionShowGrid = nullptr;
    QAction *actionMakeFullyTransparent = nullptr;
    // The home screen panel; its content is registered by the home screen (empty without one).
    QWidget *FHomeScreenFrame = nullptr;
    TDrawingAreaFrame *drawingAreaFrame = nullptr;

    void FormShow();
    void FormActivate() override;
    void FormDeactivate() override;
    // False while a playback runs.
    bool FormCloseQuery();
    void FormClose() override;
    void PopupMenuExtraPopup();
    void miPanCanvasClick();
    void miFollowPreviewWindowClick();
    void miRenderLightTableClick();
    void actionAutoScrollExecute();
    void actionShowAnimationPlaybackExecute();
    void actionShowGridExecute();
    void actionMakeFullyTransparentExecute();

    void updateIndicatorLayerDisplay();
    void updateWindowTitle(TProject *project);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void initHomeScreen();

    TAppEventHandler *FAppEventHandler = nullptr; // owned by the application event queue
};

// The window of full-screen mode: a borderless maximised window with a second drawing area that
// takes over as the framework's main view while it exists, and hands zoom and centre back to the
// canvas window when it closes. The main window creates and frees it.
class TfullScreenMagnifyWindow : public TBaseForm {
    Q_OBJECT

public:
    // magnifyWindow is borrowed and outlives this window.
    explicit TfullScreenMagnifyWindow(TmagnifyWindow *magnifyWindow, QWidget *parent = nullptr);
    ~TfullScreenMagnifyWindow() override;

    void applyProjectSettingsAccordingToMagnifyWindow();
    void applyProjectSettingsFromActiveProject();
    // Half transparent while semiTransparentCanvas is on, project or not.
    void updateTransparency();

    TDrawingAreaFrame *drawingAreaFrame = nullptr;

    void FormActivate();
    void FormClose() override;

protected:
    void showEvent(QShowEvent *event) override;
    // However the window goes out of sight (closed by the window system, hidden, freed), the main
    // window and the tool windows it made fully transparent are shown again.
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    TmagnifyWindow *FMagnifyWindow;
    bool FClosed = false;
};

// The canvas window's application event handler: indicator-layer switches, project changes that
// touch the title, and shortcut redefinitions.
class TMagnifyWindowAppEventHandler : public TAppEventHandler {
public:
    explicit TMagnifyWindowAppEventHandler(TmagnifyWindow *window) : FWindow(window) {}
    bool canProcess(TAppEvent &event) override;
    void process(TAppEvent &event) override;

private:
    TmagnifyWindow *FWindow; // not owned
};

// The home screen fills the panel it is given (called once per canvas window) and is
// re-initialised each time it is shown. Without a registration the panel stays empty.
struct THomeScreenRegistration {
    std::function<void(QWidget *panel)> create;
    std::function<void(QWidget *panel)> initialize;
};
void registerHomeScreen(THomeScreenRegistration registration);

// Passes a key of a canvas window to the drawing framework; the key becomes 0 when taken.
void passKeyToDrawingFramework(QKeyEvent *event, bool down);
