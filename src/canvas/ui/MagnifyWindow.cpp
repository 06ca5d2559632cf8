/*
 * Implements the canvas window, its event handler and the full-screen window, each window wrapping
 * its own drawing area. Menu handlers flip a global setting, copy it to the tick and, where
 * needed, to the drawing area. Keys go to the drawing framework first and reach the base form only
 * if it leaves them. Both windows compete for the framework's magnifyFrame and active area: the
 * full-screen window claims them and gives them back in FormClose(), along with zoom and centre.
 * The canvas window must therefore outlive the full-screen one.
 */
#include "canvas/ui/MagnifyWindow.h"
#include "core/ui/UiUtils.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "canvas/CanvasCoordinates.h"
#include "canvas/CanvasDrawingFramework.h"
#include "canvas/CanvasWindowState.h"
#include "canvas/ProjectPlayback.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "core/AppEvents.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Preferences.h"
#include "core/ShortCut.h"
#include "core/TextTable.h"
#include "platform/InputUtils.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "shell/KeyboardShortcuts.h"
#include "tools/MouseWheelProcessing.h"

namespace {
// The function-local static is built on first call, so a registration works however early it
// comes. Until then both callbacks are empty and test false, which the callers check before
// calling.
THomeScreenRegistration &homeScreenRegistration()
{
    static THomeScreenRegistration registration;
    return registration;
}

// Semi-transparent windows use alpha 128 of 255.
constexpr double semiTransparentOpacity = 128.0 / 255.0;

// The checks run left to right, so having no project or no playback object counts as not running
// and nothing null is dereferenced.
bool isCurrentPlaybackRunning()
{
    return currentProject && currentProject->playback() && currentProject->playback()->isAnimationRunning();
}

// The menu owns the action. Callers connect to triggered rather than toggled, so a setChecked()
// from code moves the tick without running the handler.
QAction *addToggle(QMenu *menu, const QString &objectName, const QString &text)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(objectName);
    action->setCheckable(true);
    return action;
}

// Fills a client area with one child at a time.
QVBoxLayout *clientLayout(QWidget *client)
{
    auto *layout = new QVBoxLayout(client); // owned by client
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}
} // namespace

// Register before the canvas window is constructed: create is called only in its constructor,
// while initialize is looked up each time the home screen is shown. Registering again replaces
// both callbacks.
void registerHomeScreen(THomeScreenRegistration registration)
{
    homeScreenRegistration() = std::move(registration);
}

// Both key handlers of both windows come through here. They ignore the event beforehand, so an
// accepted event on return means that the framework took the key.
void passKeyToDrawingFramework(QKeyEvent *event, bool down)
{
    TDrawingFramework *framework = canvasDrawingFramework();
    if (!framework)
        return;
    // The key's own code: the number pad's keys are not the main row's (its "*" toggles colour
    // cycling, its digits are keys of their own for tools and shortcuts).
    uint16_t key = TInputUtils::virtualKeyOf(*event);
    // A key without a virtual code is dropped here. This also keeps the test at the end honest,
    // since a zero there can then only come from the framework.
    if (key == 0)
        return;
    const TShiftState shift = shiftStateOf(event->modifiers());
    if (down)
        framework->keyDown(key, shift);
    else
        framework->KeyUp(key, shift);
    // keyDown() and KeyUp() clear the key when they use it. A key that is still nonzero leaves the
    // event ignored, and the window passes it on to its base class.
    if (key == 0)
        event->accept();
}

// --- TmagnifyWindow --------------------------------------------------------------------------

TmagnifyWindow::TmagnifyWindow(QWidget *parent) : TToolingForm(parent)
{
    setObjectName(QStringLiteral("magnifyWindow"));
    setMinimumSize(50, 50);
    move(x(), -1000);

    PopupMenuExtra = new QMenu(this);
    PopupMenuExtra->setObjectName(QStringLiteral("PopupMenuExtra"));
    miPanCanvas = addToggle(PopupMenuExtra, QStringLiteral("miPanCanvas"), tr("Pan around canvas"));
    miFollowPreviewWindow =
        addToggle(PopupMenuExtra, QStringLiteral("miFollowPreviewWindow"), tr("Follow preview window"));
    actionAutoScroll = addToggle(PopupMenuExtra, QStringLiteral("actionAutoScroll"), tr("Auto scroll"));
    PopupMenuExtra->addSeparator();
    actionShowAnimationPlayback =
        addToggle(PopupMenuExtra, QStringLiteral("actionShowAnimationPlayback"), tr("Show animation playback"));
    miRenderLightTable = addToggle(PopupMenuExtra, QStringLiteral("miRenderLightTable"), tr("Render light table"));
    actionShowGrid = addToggle(PopupMenuExtra, QStringLiteral("actionShowGrid"), tr("Show grid"));
    PopupMenuExtra->addSeparator();
    actionMakeFullyTransparent =
        addToggle(PopupMenuExtra, QStringLiteral("actionMakeFullyTransparent"), tr("Semi-transparent canvas"));
    // The two shortcut actions work while the window has the focus, menu open or not.
    addAction(actionShowAnimationPlayback);
    addAction(actionMakeFullyTransparent);
    // The auto-scroll tick is refreshed on each opening of the menu, as its preference is not
    // among those that FormShow() reads.
    connect(PopupMenuExtra, &QMenu::aboutToShow, this, &TmagnifyWindow::PopupMenuExtraPopup);
    connect(miPanCanvas, &QAction::triggered, this, &TmagnifyWindow::miPanCanvasClick);
    connect(miFollowPreviewWindow, &QAction::triggered, this, &TmagnifyWindow::miFollowPreviewWindowClick);
    connect(actionAutoScroll, &QAction::triggered, this, &TmagnifyWindow::actionAutoScrollExecute);
    connect(actionShowAnimationPlayback, &QAction::triggered, this,
            &TmagnifyWindow::actionShowAnimationPlaybackExecute);
    connect(miRenderLightTable, &QAction::triggered, this, &TmagnifyWindow::miRenderLightTableClick);
    connect(actionShowGrid, &QAction::triggered, this, &TmagnifyWindow::actionShowGridExecute);
    connect(actionMakeFullyTransparent, &QAction::triggered, this,
            &TmagnifyWindow::actionMakeFullyTransparentExecute);

    QVBoxLayout *layout = clientLayout(clientArea());
    drawingAreaFrame = new TDrawingAreaFrame(clientArea(), canvasIdWorkWindow); // owned by clientArea
    layout->addWidget(drawingAreaFrame);
    // The options are copied from the presets before initialize() runs. The frame keeps its own
    // copies, so the menu handlers below must update both the preset and the frame.
    drawingAreaFrame->autoActivate = true;
    drawingAreaFrame->setShowCoordinates(true);
    drawingAreaFrame->setShowExtraAttributes(true);
    drawingAreaFrame->allowBelowOne = appPresets.allowMagnifyWindowBelowOne;
    drawingAreaFrame->showLightTable = appPresets.renderLightTableInMagnifyWindow;
    drawingAreaFrame->showAnimationPlayback = animationPlaybackInMagnifyWindow;
    drawingAreaFrame->centerOnFit = false;
    drawingAreaFrame->panAroundCanvas = appPresets.panArroundCanvas;
    drawingAreaFrame->initialize();
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->magnifyFrame = drawingAreaFrame;

    // The panel shares the layout with the drawing area and starts hidden. applyProjectSettings()
    // then keeps exactly one of the two shown.
    FHomeScreenFrame = new QWidget(clientArea()); // owned by clientArea
    FHomeScreenFrame->setObjectName(QStringLiteral("FHomeScreenFrame"));
    layout->addWidget(FHomeScreenFrame);
    FHomeScreenFrame->hide();
    if (homeScreenRegistration().create)
        homeScreenRegistration().create(FHomeScreenFrame);

    setBorderStyle(bsSizeToolWin);
    setAllowOnTopPin(true);
    loadPinnedState();
    updatePinButton();

    // The queue owns the handler; the pointer is kept only to remove it later. Without a queue it
    // stays null and the window receives no application events.
    if (isAppEventQueueInitialized())
        FAppEventHandler = appEventQueue().addHandler(std::make_unique<TMagnifyWindowAppEventHandler>(this));
    updateShortcuts();
}

// The handler holds a plain pointer to this window, so it must leave the queue before the window
// is gone. If the queue no longer exists, there is nothing to remove it from.
TmagnifyWindow::~TmagnifyWindow()
{
    if (FAppEventHandler && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FAppEventHandler);
    FAppEventHandler = nullptr;
    if (TDrawingFramework *framework = canvasDrawingFramework()) {
        // Cleared only while it still points at this window's frame, so that a view another window
        // has installed is not dropped.
        if (framework->magnifyFrame == drawingAreaFrame)
            framework->magnifyFrame = nullptr;
    }
}

// Runs on every switch to the home screen, unlike create, so the panel's content can be brought up
// to date.
void TmagnifyWindow::initHomeScreen()
{
    if (homeScreenRegistration().initialize)
        homeScreenRegistration().initialize(FHomeScreenFrame);
}

// Swaps the two children of the client area. The outgoing one is hidden before the other is shown,
// so the layout never has to fit both. The extra menu is attached only while a project is shown.
void TmagnifyWindow::applyProjectSettings(TProject *project)
{
    if (project) {
        FHomeScreenFrame->hide();
        drawingAreaFrame->show();
        setExtraFunctions(PopupMenuExtra);
        drawingAreaFrame->applyProjectSettings(project);
        drawingAreaFrame->setZoomFactorAndCenter(project->ZoomLevel, project->zoomCenter);
    } else {
        drawingAreaFrame->hide();
        setExtraFunctions(nullptr);
        FHomeScreenFrame->show();
        initHomeScreen();
    }
    // Must come after the swap, because the title depends on whether the home screen panel is
    // hidden.
    updateWindowTitle(project);
}

void TmagnifyWindow::updateTransparency()
{
    // Without a project the window stays opaque even if the preset is on, so the home screen is
    // never dimmed. With both, the opacity is 128 / 255, about 0.5.
    setWindowOpacity(appPresets.semiTransparentCanvas && currentProject ? semiTransparentOpacity : 1.0);
}

// Called by the constructor and again whenever a shortcut definition changes. The definitions are
// looked up by name each time, so no old key sequence is kept.
void TmagnifyWindow::updateShortcuts()
{
    actionShowAnimationPlayback->setShortcut(
        shortCutToKeySequence(findNamedShortCut(QStringLiteral("shortCutCanvasWindowShowAnimationPlayback")).shortCut));
    actionMakeFullyTransparent->setShortcut(
        shortCutToKeySequence(findNamedShortCut(QStringLiteral("shortCutToggleCanvasWindowTransparency")).shortCut));
}

void TmagnifyWindow::updateIndicatorLayerDisplay()
{
    // No project counts as no indicator layer, which switches the display off. The canvas is then
    // redrawn to show the change.
    drawingAreaFrame->setShowIndicatorLayer(currentProject && currentProject->indicatorLayer());
    drawingAreaFrame->renderCanvas(-1);
}

void TmagnifyWindow::updateWindowTitle(TProject *project)
{
    // Events can concern a project other than the current one, and those must not change the
    // title. Null passes when there is no current project either, and gives the home screen title.
    if (project != currentProject)
        return;
    QString caption;
    // isHidden() tells whether the panel itself was hidden, even while the whole window is out of
    // sight. isVisible() would be false for both children then and could not tell them apart.
    if (!FHomeScreenFrame->isHidden() || !project)
        caption = getTextValue(QStringLiteral("STRING_CONST.magnifyWindow.title.homeScreen"));
    else
        caption = getTextValue(QStringLiteral("STRING_CONST.magnifyWindow.title.projectActive")) +
                  QStringLiteral(" : ") + project->getFilenameShortLabel(fnlmAll);
    setWindowTitle(caption);
}

void TmagnifyWindow::showEvent(QShowEvent *event)
{
    TToolingForm::showEvent(event);
    FormShow();
}

// Brings the ticks in line with the settings at each show, since these are global and may have
// changed while the window was hidden. setChecked() does not emit triggered, so no setting is
// flipped here.
void TmagnifyWindow::FormShow()
{
    miPanCanvas->setChecked(appPresets.panArroundCanvas);
    miRenderLightTable->setChecked(appPresets.renderLightTableInMagnifyWindow);
    actionShowAnimationPlayback->setChecked(animationPlaybackInMagnifyWindow);
    miFollowPreviewWindow->setChecked(appPresets.magnifyWindowFollowsPreview);
    actionShowGrid->setChecked(appPresets.showGridInMagnifyWindow);
}

void TmagnifyWindow::FormActivate()
{
    TToolingForm::FormActivate();
    // Makes this window's view the one the framework works on. The full-screen window does the
    // same for its own view when it is activated.
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->setActiveDrawingArea(drawingAreaFrame);
}

void TmagnifyWindow::FormDeactivate()
{
    TToolingForm::FormDeactivate();
    // The frame's value can differ from the preset it started with. It is stored here so that the
    // next canvas window, which reads the preset in its constructor, starts with it.
    appPresets.allowMagnifyWindowBelowOne = drawingAreaFrame->allowBelowOne;
}

bool TmagnifyWindow::FormCloseQuery()
{
    return !isCurrentPlaybackRunning();
}

void TmagnifyWindow::closeEvent(QCloseEvent *event)
{
    // The window itself never closes; closing it closes the project instead.
    event->ignore();
    // A running playback blocks the close request entirely: the event is already ignored, and the
    // project stays open.
    if (!FormCloseQuery())
        return;
    FormClose();
}

void TmagnifyWindow::FormClose()
{
    TToolingForm::FormClose();
    // Checked again because FormClose() is public and can be reached without closeEvent() and its
    // query.
    if (isCurrentPlaybackRunning())
        return;
    // Closing with no project open means leaving the home screen. The flag is cleared before
    // canvasCloseProject() is called, here with null.
    if (!currentProject)
        homeScreenVisible = false;
    canvasCloseProject(currentProject);
}

void TmagnifyWindow::keyPressEvent(QKeyEvent *event)
{
    // Qt hands over key events as accepted. Ignoring the event first makes isAccepted() below tell
    // whether the framework took the key.
    event->ignore();
    passKeyToDrawingFramework(event, true);
    if (!event->isAccepted())
        TToolingForm::keyPressEvent(event);
}

void TmagnifyWindow::keyReleaseEvent(QKeyEvent *event)
{
    event->ignore();
    passKeyToDrawingFramework(event, false);
    if (!event->isAccepted())
        TToolingForm::keyReleaseEvent(event);
}

void TmagnifyWindow::wheelEvent(QWheelEvent *event)
{
    TMouseWheelProcessing *processing = mouseWheelProcessing();
    // A usual wheel notch gives an angleDelta of 120, with the sign as its direction. If the
    // action is not handled, or there is no wheel processing, the event is ignored and Qt offers
    // it to the parent.
    if (processing && processing->processCanvasMouseWheelAction(event->angleDelta().y(), false))
        event->accept();
    else
        event->ignore();
}

void TmagnifyWindow::PopupMenuExtraPopup()
{
    actionAutoScroll->setChecked(preferences.allowCanvasAutoScrolling);
}

void TmagnifyWindow::miPanCanvasClick()
{
    // The preset is the truth and the tick follows it. Qt has already flipped the tick before
    // triggered arrives, so setting it from the preset keeps the two from drifting apart.
    appPresets.panArroundCanvas = !appPresets.panArroundCanvas;
    miPanCanvas->setChecked(appPresets.panArroundCanvas);
    drawingAreaFrame->panAroundCanvas = appPresets.panArroundCanvas;
    // Panning affects how the drawing area is laid out, so a mere redraw as in the light table
    // handler is not enough.
    drawingAreaFrame->rearrangeDrawingArea();
}

void TmagnifyWindow::miFollowPreviewWindowClick()
{
    // Only the preset and the tick change; the drawing area holds no copy of this setting.
    appPresets.magnifyWindowFollowsPreview = !appPresets.magnifyWindowFollowsPreview;
    miFollowPreviewWindow->setChecked(appPresets.magnifyWindowFollowsPreview);
}

void TmagnifyWindow::miRenderLightTableClick()
{
    appPresets.renderLightTableInMagnifyWindow = !appPresets.renderLightTableInMagnifyWindow;
    miRenderLightTable->setChecked(appPresets.renderLightTableInMagnifyWindow);
    drawingAreaFrame->showLightTable = appPresets.renderLightTableInMagnifyWindow;
    drawingAreaFrame->renderCanvas(-1);
}

void TmagnifyWindow::actionShowGridExecute()
{
    // Unlike the light table, the grid has no field to update in the frame, so the preset is
    // changed and the canvas redrawn.
    appPresets.showGridInMagnifyWindow = !appPresets.showGridInMagnifyWindow;
    actionShowGrid->setChecked(appPresets.showGridInMagnifyWindow);
    drawingAreaFrame->renderCanvas(-1);
}

void TmagnifyWindow::actionShowAnimationPlaybackExecute()
{
    // This setting is a global of its own, not part of appPresets. The frame's copy is updated
    // with it.
    animationPlaybackInMagnifyWindow = !animationPlaybackInMagnifyWindow;
    actionShowAnimationPlayback->setChecked(animationPlaybackInMagnifyWindow);
    drawingAreaFrame->showAnimationPlayback = animationPlaybackInMagnifyWindow;
}

void TmagnifyWindow::actionAutoScrollExecute()
{
    preferences.allowCanvasAutoScrolling = !preferences.allowCanvasAutoScrolling;
    actionAutoScroll->setChecked(preferences.allowCanvasAutoScrolling);
}

void TmagnifyWindow::actionMakeFullyTransparentExecute()
{
    appPresets.semiTransparentCanvas = !appPresets.semiTransparentCanvas;
    actionMakeFullyTransparent->setChecked(appPresets.semiTransparentCanvas);
    // Goes through the shared function instead of this window's updateTransparency(), because the
    // full-screen window depends on the same preset.
    updateCanvasTransparency();
}

// --- TMagnifyWindowAppEventHandler -----------------------------------------------------------

bool TMagnifyWindowAppEventHandler::canProcess(TAppEvent &event)
{
    return dynamic_cast<TIndicatorLayerEvent *>(&event) || dynamic_cast<TProjectEvent *>(&event) ||
           dynamic_cast<TShortCutDefinitionUpdateEvent *>(&event);
}

void TMagnifyWindowAppEventHandler::process(TAppEvent &event)
{
    if (dynamic_cast<TIndicatorLayerEvent *>(&event)) {
        FWindow->updateIndicatorLayerDisplay();
    } else if (auto *projectEvent = dynamic_cast<TProjectEvent *>(&event)) {
        const TProjectEventElementsSet titleChanges{peProjectChanged, peActiveFrameChanged,
                                                    peUnsavedChangesStateChanged, peProjectFileNamingChanged};
        // The product is the intersection of the two sets. An event with only peActiveFrameChanged
        // leaves one element and refreshes the title; one with none of the four leaves an empty
        // set and is skipped.
        if (!(projectEvent->elements() * titleChanges).isEmpty())
            FWindow->updateWindowTitle(projectEvent->project());
    } else if (dynamic_cast<TShortCutDefinitionUpdateEvent *>(&event)) {
        FWindow->updateShortcuts();
    }
}

// --- TfullScreenMagnifyWindow ----------------------------------------------------------------

TfullScreenMagnifyWindow::TfullScreenMagnifyWindow(TmagnifyWindow *magnifyWindow, QWidget *parent)
    : TBaseForm(parent, Qt::Window | Qt::FramelessWindowHint), FMagnifyWindow(magnifyWindow)
{
    setObjectName(QStringLiteral("fullScreenMagnifyWindow"));
    setBorderStyle(bsNone);
    QVBoxLayout *layout = clientLayout(this);
    drawingAreaFrame = new TDrawingAreaFrame(this, canvasIdFullScreenWindow); // owned by this
    layout->addWidget(drawingAreaFrame);
    // Hidden until showEvent(), which shows it and gives it zoom and centre once the window has
    // its size.
    drawingAreaFrame->hide();
    drawingAreaFrame->autoActivate = true;
    drawingAreaFrame->showLightTable = true;
    drawingAreaFrame->setShowCoordinates(true);
    drawingAreaFrame->setShowExtraAttributes(true);
    // This window has its own preset for zooming below one, apart from the canvas window's.
    // FormClose() writes it back.
    drawingAreaFrame->allowBelowOne = appPresets.allowFullScreenWindowBelowOne;
    drawingAreaFrame->panAroundCanvas = appPresets.panArroundCanvas;
    drawingAreaFrame->initialize();
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->magnifyFrame = drawingAreaFrame;
    // Maximised before it is first shown: a window whose state changes inside its own show is
    // never mapped by the X server. The work area of the program's screen is given as the size
    // as well, since without a window manager nobody acts on the maximised state.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // Without any screen the geometry is left alone and only the maximised state is set.
    if (screen)
        setGeometry(screen->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
}

// Virtual calls in a destructor do not reach further derived classes, and naming the class makes
// that plain. FClosed keeps the hand-over from running twice when the window was closed before.
TfullScreenMagnifyWindow::~TfullScreenMagnifyWindow()
{
    // Freed without being closed: the canvas window must still get the main view back.
    if (!FClosed)
        TfullScreenMagnifyWindow::FormClose();
    if (appPresets.semiTransparentCanvas)
        updateCanvasTransparency();
}

void TfullScreenMagnifyWindow::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    if (appPresets.semiTransparentCanvas)
        updateCanvasTransparency();
    // The view takes zoom and centre at its final size; a later resize would move the centre.
    drawingAreaFrame->show();
    // Showing the frame only schedules a new layout. Activating it now gives the frame its final
    // size before zoom and centre are applied.
    if (layout())
        layout()->activate();
    applyProjectSettingsAccordingToMagnifyWindow();
    // The view covers the interface, so it takes the keys too; without a window manager nobody
    // else would give it the focus (the window system activates it once it is mapped).
    activateWindow();
}

void TfullScreenMagnifyWindow::hideEvent(QHideEvent *event)
{
    TBaseForm::hideEvent(event);
    // The transparency follows whether this window is in sight; a hidden one must not leave the
    // rest of the interface invisible and letting the mouse through.
    updateCanvasTransparency();
}

// Copies the live view of the canvas window, so the user sees the same spot on entering full
// screen. The stored values of the project are used by applyProjectSettingsFromActiveProject()
// instead.
void TfullScreenMagnifyWindow::applyProjectSettingsAccordingToMagnifyWindow()
{
    drawingAreaFrame->setZoomValueAndCenter(FMagnifyWindow->drawingAreaFrame->getZoomValue(),
                                            FMagnifyWindow->drawingAreaFrame->getZoomCenter());
}

void TfullScreenMagnifyWindow::applyProjectSettingsFromActiveProject()
{
    if (currentProject)
        drawingAreaFrame->setZoomFactorAndCenter(currentProject->ZoomLevel, currentProject->zoomCenter);
}

void TfullScreenMagnifyWindow::updateTransparency()
{
    setWindowOpacity(appPresets.semiTransparentCanvas ? semiTransparentOpacity : 1.0);
}

void TfullScreenMagnifyWindow::changeEvent(QEvent *event)
{
    TBaseForm::changeEvent(event);
    // Qt sends ActivationChange on both gaining and losing activation, so isActiveWindow() picks
    // out the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TfullScreenMagnifyWindow::FormActivate()
{
    // Once closed, the frame has been torn down and the canvas window's area is active again. A
    // late activation must not take that back.
    if (FClosed)
        return;
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->setActiveDrawingArea(drawingAreaFrame);
    drawingAreaFrame->renderCanvas(-1);
    drawingAreaFrame->updateToolSettings();
}

void TfullScreenMagnifyWindow::FormClose()
{
    // The hand-over runs once, however often the form is closed; the base class call below runs
    // each time. The flag is set first, so an activation arriving during the hand-over already
    // finds the window closed.
    if (!FClosed) {
        FClosed = true;
        drawingAreaFrame->tearDown();
        appPresets.allowFullScreenWindowBelowOne = drawingAreaFrame->allowBelowOne;
        TDrawingAreaFrame *mainArea = FMagnifyWindow->drawingAreaFrame;
        if (TDrawingFramework *framework = canvasDrawingFramework()) {
            // The main area becomes the active one before it receives zoom, centre and tool
            // settings, and all views are updated last, when the new state is complete.
            framework->setActiveDrawingArea(mainArea);
            framework->magnifyFrame = mainArea;
        }
        mainArea->setZoomValueAndCenter(drawingAreaFrame->getZoomValue(), drawingAreaFrame->getZoomCenter());
        mainArea->updateToolSettings();
        if (TDrawingFramework *framework = canvasDrawingFramework())
            framework->updateViews(vumAll);
    }
    TBaseForm::FormClose();
}

void TfullScreenMagnifyWindow::keyPressEvent(QKeyEvent *event)
{
    // Ignored first for the same reason as in the canvas window: acceptance then means that the
    // framework used the key.
    event->ignore();
    passKeyToDrawingFramework(event, true);
    if (!event->isAccepted())
        TBaseForm::keyPressEvent(event);
}

void TfullScreenMagnifyWindow::keyReleaseEvent(QKeyEvent *event)
{
    event->ignore();
    passKeyToDrawingFramework(event, false);
    if (!event->isAccepted())
        TBaseForm::keyReleaseEvent(event);
}
