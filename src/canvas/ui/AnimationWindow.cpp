/*
 * Runs a floating tool window that shows the current project in a drawing area of its own.
 * startPlayBackView saves how the window stood, shows it and, if the preference asks for it,
 * centres it; stopPlayBackView undoes this, and each returns at once when called out of turn.
 * Showing and hiding the window also sets and clears its drawing area in the drawing framework and
 * tells the visibility hook. The menu toggles flip values in appPresets, which each show reads
 * back into the check marks. The caption is rebuilt through a playback hook that the constructor
 * installs and the destructor removes.
 */
#include "canvas/ui/AnimationWindow.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "canvas/CanvasCoordinates.h"
#include "canvas/CanvasDrawingFramework.h"
#include "canvas/ProjectPlayback.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "canvas/ui/MagnifyWindow.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "core/ui/ReadableColors.h"
#include "core/ui/UiUtils.h"
#include "core/ui/VisualResources.h"
#include "painting/StereoDrawProcessor.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/TimeLine.h"

namespace {
// A static inside a function is built at first use, so the hook can be set or tested whatever the
// order in which the program's global objects are built.
std::function<void(bool)> &visibilityHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

QAction *addToggle(QMenu *menu, const QString &objectName, const QString &text)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(objectName);
    action->setCheckable(true);
    return action;
}

// Icons of the speed buttons in the 16 x 16 sheet.
constexpr int32_t slowerIcon = 48;
constexpr int32_t fasterIcon = 52;

// The full-screen window counts as open when the drawing area known as magnifyFrame carries its
// canvas id. A null at any step of the chain means no.
bool isFullScreenWindowOpen()
{
    TDrawingFramework *framework = canvasDrawingFramework();
    IDrawingArea *magnify = framework ? framework->magnifyFrame : nullptr;
    ICanvasViewInformation *view = magnify ? magnify->canvasViewInformation() : nullptr;
    return view && view->getCanvasId() == canvasIdFullScreenWindow;
}

// Null unless the current project has a playback whose animation is running, which makes the speed
// buttons do nothing at any other time.
TProjectPlayback *runningPlayback()
{
    if (!currentProject || !currentProject->playback() || !currentProject->playback()->isAnimationRunning())
        return nullptr;
    return currentProject->playback();
}
} // namespace

void setAnimationWindowVisibilityHook(std::function<void(bool visible)> hook)
{
    visibilityHook() = std::move(hook);
}

bool animationWindowVisibilityHookInstalled()
{
    return bool(visibilityHook());
}

TAnimationWindow::TAnimationWindow(QWidget *parent) : TToolingForm(parent)
{
    setObjectName(QStringLiteral("animationWindow"));
    setMinimumSize(50, 50);
    move(x(), -1000);

    QVBoxLayout *layout = new QVBoxLayout(clientArea()); // owned by clientArea
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    LabelCreateProject = new QLabel(tr("Create a project, or load an image or animation file."), clientArea());
    LabelCreateProject->setObjectName(QStringLiteral("LabelCreateProject"));
    LabelCreateProject->setAlignment(Qt::AlignCenter);
    LabelCreateProject->setWordWrap(true);
    layout->addWidget(LabelCreateProject);

    // Only prepared here, for one check a second; toggle3dDisplayActions starts and stops it.
    StereoDrawing3dDisplayCorrectionTimer = new QTimer(this);
    StereoDrawing3dDisplayCorrectionTimer->setInterval(1000);
    connect(StereoDrawing3dDisplayCorrectionTimer, &QTimer::timeout, this,
            &TAnimationWindow::StereoDrawing3dDisplayCorrectionTimerTimer);

    PopupMenuExtra = new QMenu(this);
    PopupMenuExtra->setObjectName(QStringLiteral("PopupMenuExtra"));
    FitWindow = PopupMenuExtra->addAction(tr("Fit window"));
    FitWindow->setObjectName(QStringLiteral("FitWindow"));
    FitCanvas1 = PopupMenuExtra->addAction(tr("Fit canvas"));
    FitCanvas1->setObjectName(QStringLiteral("FitCanvas1"));
    PopupMenuExtra->addSeparator();
    miCenterOnPlayback = addToggle(PopupMenuExtra, QStringLiteral("miCenterOnPlayback"), tr("Center on playback"));
    miFollowMagnify = addToggle(PopupMenuExtra, QStringLiteral("miFollowMagnify"), tr("Follow canvas window"));
    PopupMenuExtra->addSeparator();
    miShowGrid = addToggle(PopupMenuExtra, QStringLiteral("miShowGrid"), tr("Show grid"));
    miShowTileIndices = addToggle(PopupMenuExtra, QStringLiteral("miShowTileIndices"), tr("Show tile indices"));
    connect(FitWindow, &QAction::triggered, this, &TAnimationWindow::FitWindowClick);
    connect(FitCanvas1, &QAction::triggered, this, &TAnimationWindow::Fitcanvas1Click);
    // The toggles listen to triggered, which comes from the user and not from setChecked. With
    // toggled instead, the setChecked calls in showEvent could flip the very preferences they
    // display.
    connect(miCenterOnPlayback, &QAction::triggered, this, &TAnimationWindow::miCenterOnPlaybackClick);
    connect(miFollowMagnify, &QAction::triggered, this, &TAnimationWindow::miFollowMagnifyClick);
    connect(miShowGrid, &QAction::triggered, this, &TAnimationWindow::miShowGridClick);
    connect(miShowTileIndices, &QAction::triggered, this, &TAnimationWindow::miShowTileIndicesClick);

    // The speed buttons sit in the title bar, before its own buttons, with their icons of the
    // 16 x 16 sheet. A sign stands in only where the program has no icon sheets (a bare window).
    const TIconHandler *icons = visualResources() ? visualResources()->iconHandlerMulti16x16.get() : nullptr;
    auto makeSpeedButton = [this, icons](const char *name, int32_t icon, const QString &sign, const QString &hint) {
        auto *button = new QToolButton(panelTitlebarButtons); // owned by the title bar
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(16, 18);
        button->setAutoRaise(true);
        // The index must lie inside the sheet: icon 52 needs at least 53 icons, otherwise the sign
        // is used.
        if (icons && icons->count() > icon) {
            icons->assignIcon(button, icon);
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        } else {
            button->setText(sign);
        }
        button->setToolTip(hint);
        // Stays disabled until startPlayBackView enables it.
        button->setEnabled(false);
        if (auto *buttons = qobject_cast<QHBoxLayout *>(panelTitlebarButtons->layout()))
            buttons->insertWidget(0, button);
        return button;
    };
    // Each button is inserted at position 0, before the ones already there. Faster is therefore
    // made first, so that slower ends up to its left.
    btnFaster = makeSpeedButton("btnFaster", fasterIcon, QStringLiteral("+"), tr("Faster"));
    btnSlower = makeSpeedButton("btnSlower", slowerIcon, QStringLiteral("-"), tr("Slower"));
    connect(btnFaster, &QToolButton::clicked, this, &TAnimationWindow::btnFasterClick);
    connect(btnSlower, &QToolButton::clicked, this, &TAnimationWindow::btnSlowerClick);

    drawingAreaFrame = new TDrawingAreaFrame(clientArea(), canvasIdPreviewWindow); // owned by clientArea
    layout->addWidget(drawingAreaFrame);
    // Starts hidden with the label in its place; enableForUse swaps the two.
    drawingAreaFrame->hide();
    // Read from the preferences here and written back in FormDeactivate, so a change made in the
    // drawing area is kept.
    drawingAreaFrame->allowBelowOne = appPresets.allowAnimWindowBelowOne;
    drawingAreaFrame->showLightTable = false;
    drawingAreaFrame->autoActivate = true;
    drawingAreaFrame->showAnimationPlayback = true;
    drawingAreaFrame->centerOnFit = true;
    drawingAreaFrame->panAroundCanvas = false;
    drawingAreaFrame->setShowTwinImageAs3d(true);
    drawingAreaFrame->initialize();

    centerViewEnabled = false;
    setBorderStyle(bsSizeToolWin);
    setExtraFunctions(PopupMenuExtra);
    setAllowOnTopPin(true);
    loadPinnedState();
    updatePinButton();
    normalVisible = isVisible();

    // The lambda holds this, so the hook must not outlive the window; the destructor replaces it
    // with an empty one.
    registerPlaybackFrameShownHook([this] { updateTitle(); });
}

TAnimationWindow::~TAnimationWindow()
{
    registerPlaybackFrameShownHook({});
    // When a visible window is destroyed, the hide comes after this class's part is gone and no
    // longer reaches its hideEvent, so the framework's pointer has to be cleared here too. Only
    // its own area is cleared, not one that another window may have set since.
    if (TDrawingFramework *framework = canvasDrawingFramework()) {
        if (framework->animationFrame == drawingAreaFrame)
            framework->animationFrame = nullptr;
    }
}

// Raises small heights to 100: 60 becomes 100, while 240 stays 240.
int32_t TAnimationWindow::getPreferredHeight(int32_t precalculated)
{
    return std::max(precalculated, 100);
}

void TAnimationWindow::showEvent(QShowEvent *event)
{
    TToolingForm::showEvent(event);
    if (visibilityHook())
        visibilityHook()(true);
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->animationFrame = drawingAreaFrame;
    // Read at each show, so preferences changed while the window was hidden appear in the menu.
    miCenterOnPlayback->setChecked(appPresets.centerPreviewOnPlayback);
    miFollowMagnify->setChecked(appPresets.animWindowFollowsMagnify);
    miShowGrid->setChecked(appPresets.showGridInPreviewWindow);
    miShowTileIndices->setChecked(appPresets.showTileIndicesInPreviewWindow);
}

void TAnimationWindow::hideEvent(QHideEvent *event)
{
    TToolingForm::hideEvent(event);
    if (visibilityHook())
        visibilityHook()(false);
    if (TDrawingFramework *framework = canvasDrawingFramework()) {
        if (framework->animationFrame == drawingAreaFrame)
            framework->animationFrame = nullptr;
    }
}

void TAnimationWindow::setStayOnTop(bool stayOnTop)
{
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == stayOnTop)
        return;
    // Changing a window flag hides the window.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop);
    // Brings back only a window that was visible before. The round trip runs hideEvent and
    // showEvent, so the framework's pointer is dropped and set again and the visibility hook hears
    // false, then true.
    if (visible)
        show();
}

void TAnimationWindow::startPlayBackView()
{
    if (playBackViewStarted)
        return;
    // A hidden preview stays hidden while the playback shows in the canvas or full-screen window.
    if (!isVisible() && (animationPlaybackInMagnifyWindow || isFullScreenWindowOpen()))
        return;
    btnSlower->setEnabled(true);
    btnFaster->setEnabled(true);
    // Visibility and stay-on-top are saved before the lines below change them; stopPlayBackView
    // restores from these two fields.
    normalVisible = isVisible();
    normalFormStyle = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (appPresets.centerPreviewOnPlayback) {
        setStayOnTop(true);
        show();
        // Comes after show, so the geometry it saves and measures is that of the shown window.
        toggleCenterView();
    } else {
        show();
    }
    // Set only when the view really started. After a start refused above, stopPlayBackView finds
    // it false and leaves the window and its buttons alone.
    playBackViewStarted = true;
}

void TAnimationWindow::stopPlayBackView()
{
    if (!playBackViewStarted)
        return;
    // The flag decides, not the preference, which the user may have switched in the menu during
    // the playback.
    if (centerViewEnabled)
        toggleCenterView();
    // Hiding has to come before setStayOnTop, which shows a window again if it was visible when
    // the flag changed.
    if (!normalVisible)
        hide();
    setStayOnTop(normalFormStyle);
    centerViewEnabled = false;
    btnSlower->setEnabled(false);
    btnFaster->setEnabled(false);
    playBackViewStarted = false;
}

// The first call saves position, size, zoom centre and pin state and then centres the window; the
// next call puts them all back. centerViewEnabled tells which of the two is due, so the saved
// values are never overwritten with those of the centred window.
void TAnimationWindow::toggleCenterView()
{
    if (centerViewEnabled) {
        setPinnedWindow(normalPin);
        updatePinButton();
        move(normalLeft, normalTop);
        resize(normalWidth, normalHeight);
        drawingAreaFrame->setZoomCenter(normalCanvasCenter);
        centerViewEnabled = false;
        return;
    }
    normalTop = y();
    normalLeft = x();
    normalWidth = width();
    normalHeight = height();
    normalCanvasCenter = drawingAreaFrame->getZoomCenter();
    normalPin = pinnedWindow();
    // The window counts as pinned while centred; the user's own setting waits in normalPin.
    setPinnedWindow(true);
    updatePinButton();
    // Falls back to the primary screen and, without any screen, to an area of 1024 x 768.
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect screenArea = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const TPoint needed = drawingAreaFrame->getMaxSizeNeeded();
    // The borders and title bar are added to what the drawing area needs, and the sum is capped at
    // the screen. A window 320 wide with a client area of 300 has 20 around it, so a need of 640
    // gives 660.
    const int32_t newWidth = std::min(needed.x + (width() - getClientWidth()), int32_t(screenArea.width()));
    const int32_t newHeight = std::min(needed.y + (height() - getClientHeight()), int32_t(screenArea.height()));
    resize(newWidth, newHeight);
    // The screen's own origin is added, since a second screen need not start at 0. On a screen
    // starting at 1920 and 1920 wide, a window of 660 goes to 1920 + 630 = 2550.
    move(screenArea.x() + (screenArea.width() - newWidth) / 2, screenArea.y() + (screenArea.height() - newHeight) / 2);
    // The zoom centre is in project coordinates: a project of 320 x 200 is centred on 160, 100.
    if (currentProject)
        drawingAreaFrame->setZoomCenter(
            TFloatPoint::from(currentProject->getWidth() / 2.0, currentProject->getHeight() / 2.0));
    centerViewEnabled = true;
}

// Swaps drawing area and label, so that just one of them fills the client area. Without a project
// the window as a whole is disabled as well, title bar buttons included.
void TAnimationWindow::enableForUse(bool enable)
{
    drawingAreaFrame->setVisible(enable);
    FitWindow->setVisible(enable);
    LabelCreateProject->setVisible(!enable);
    setEnabled(enable);
    update();
}

void TAnimationWindow::applyProjectSettings(TProject *project)
{
    // A hidden window takes nothing over, and showEvent does not make up for it; the settings have
    // to be applied again once the window is visible.
    if (!isVisible() || !project)
        return;
    drawingAreaFrame->applyProjectSettings(project);
    if (currentProject)
        drawingAreaFrame->setZoomFactorAndCenter(currentProject->ZoomLevelAnimWindow, currentProject->zoomCenter);
}

// Runs after each frame shown by a playback, and has to be called as well when frame, frame count
// or range change without one.
void TAnimationWindow::updateTitle()
{
    TProject *project = currentProject;
    if (!project) {
        setWindowTitle(QString());
        return;
    }
    const int32_t frame = project->getActiveFrameIndexWithPlayback();
    const int32_t frameCount = project->getFrameCount();
    // With fewer than two frames there is nothing to count, so a fixed title is shown and any
    // earlier red is reset to white.
    if (frameCount < 2) {
        setWindowTitle(getTextValue(QStringLiteral("animationWindow.singleFrameTitle")));
        setCaptionHint(QString());
        FCaptionColor = Qt::white;
    } else {
        const int32_t rangeStart = project->timeLine()->getSelectedRangeStart();
        const int32_t rangeEnd = project->timeLine()->getSelectedRangeEnd();
        // Frame 3 of 12 with the range 2 to 8 reads "3/12  [2-8]".
        setWindowTitle(QStringLiteral("%1/%2  [%3-%4]").arg(frame).arg(frameCount).arg(rangeStart).arg(rangeEnd));
        setCaptionHint(getTextValue(QStringLiteral("animationWindow.multiFrameCaptionHint")));
        FCaptionColor = rangeStart == rangeEnd ? QColor(Qt::red) : QColor(Qt::white);
    }
    // FCaptionColor keeps the plain white or red; the shade that is legible on the bar is worked
    // out at each use and not stored.
    applyCaptionColor();
}

void TAnimationWindow::applyCaptionColor()
{
    // On the title bar's colour as it stands (active or not): the warning red as a red that reads
    // there, white made darker only where the bar is too light for it.
    const uint32_t bar = active() ? activeTitleBarColor : inactiveTitleBarColor;
    // The title bar colour has red in its lowest byte. 0x00804020 gives red 32, green 64 and blue
    // 128. The shifts bind tighter than the &, so each byte is moved down first and then cut out.
    const QColor barColor(int(bar & 0xFF), int(bar >> 8 & 0xFF), int(bar >> 16 & 0xFF));
    const QColor color = FCaptionColor == QColor(Qt::red) ? signalTextColor(tsBad, barColor)
                                                          : readableTextColor(FCaptionColor, barColor);
    labelTitleBarCaption->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: transparent; }").arg(color.name()));
    labelTitleBarCaption->update();
}

void TAnimationWindow::toggle3dDisplayActions(bool enable)
{
    if (enable)
        StereoDrawing3dDisplayCorrectionTimer->start();
    else
        StereoDrawing3dDisplayCorrectionTimer->stop();
}

// Runs on a timer because the user can drag the window to an odd row at any time, and each check
// corrects only the position it finds.
void TAnimationWindow::StereoDrawing3dDisplayCorrectionTimerTimer()
{
    if (!currentProject || !currentProject->stereoDrawProcessor())
        return;
    // The other display modes do not depend on the row the image starts on, so the window is left
    // where it is.
    if (currentProject->stereoDrawProcessor()->settings().displayMode != tdd3dDisplay)
        return;
    // Interleaved 3-D displays pair screen rows: the image must start on an even device row.
    const QPoint topLeft = drawingAreaFrame->paintBox()->mapToGlobal(QPoint(0, 0));
    const int32_t deviceRow = int32_t(topLeft.y() * drawingAreaFrame->canvasPixelRatio());
    // Flipping the lowest bit moves the window by one row: 301 becomes 300, and 270 becomes 271.
    // At a pixel ratio of 1 either step turns an odd image row into an even one.
    if (deviceRow % 2 != 0)
        move(x(), y() ^ 1);
}

// Sizes the window like toggleCenterView does, but keeps its position and allows it to grow to the
// desktop of all screens together.
void TAnimationWindow::FitWindowClick()
{
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->virtualGeometry() : QRect(0, 0, 1024, 768);
    const TPoint needed = drawingAreaFrame->getMaxSizeNeeded();
    resize(std::min(needed.x + (width() - getClientWidth()), int32_t(desktop.width())),
           std::min(needed.y + (height() - getClientHeight()), int32_t(desktop.height())));
    if (currentProject)
        drawingAreaFrame->setZoomCenter(
            TFloatPoint::from(currentProject->getWidth() / 2.0, currentProject->getHeight() / 2.0));
}

void TAnimationWindow::Fitcanvas1Click()
{
    drawingAreaFrame->inflateToArea();
}

void TAnimationWindow::miCenterOnPlaybackClick()
{
    appPresets.centerPreviewOnPlayback = !appPresets.centerPreviewOnPlayback;
    // Qt has already flipped the mark when triggered arrives. Setting it from the preference keeps
    // the two equal even if they had drifted apart while the window was open.
    miCenterOnPlayback->setChecked(appPresets.centerPreviewOnPlayback);
}

void TAnimationWindow::miFollowMagnifyClick()
{
    appPresets.animWindowFollowsMagnify = !appPresets.animWindowFollowsMagnify;
    miFollowMagnify->setChecked(appPresets.animWindowFollowsMagnify);
}

void TAnimationWindow::miShowGridClick()
{
    appPresets.showGridInPreviewWindow = !appPresets.showGridInPreviewWindow;
    miShowGrid->setChecked(appPresets.showGridInPreviewWindow);
    // The grid is part of the rendered picture, so the new setting shows only after a redraw.
    drawingAreaFrame->renderCanvas(-1);
}

void TAnimationWindow::miShowTileIndicesClick()
{
    appPresets.showTileIndicesInPreviewWindow = !appPresets.showTileIndicesInPreviewWindow;
    miShowTileIndices->setChecked(appPresets.showTileIndicesInPreviewWindow);
    drawingAreaFrame->renderCanvas(-1);
}

void TAnimationWindow::btnFasterClick()
{
    if (TProjectPlayback *playback = runningPlayback())
        playback->speedUp();
}

void TAnimationWindow::btnSlowerClick()
{
    if (TProjectPlayback *playback = runningPlayback())
        playback->slowDown();
}

// The caption's shade depends on whether the window is active, so it is worked out again here and
// in FormDeactivate. Making this drawing area the active one points the framework at the preview.
void TAnimationWindow::FormActivate()
{
    TToolingForm::FormActivate();
    applyCaptionColor();
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->setActiveDrawingArea(drawingAreaFrame);
}

void TAnimationWindow::FormDeactivate()
{
    TToolingForm::FormDeactivate();
    applyCaptionColor();
    appPresets.allowAnimWindowBelowOne = drawingAreaFrame->allowBelowOne;
}

void TAnimationWindow::keyPressEvent(QKeyEvent *event)
{
    // Qt delivers key events already accepted. Without this reset, isAccepted below would be true
    // even for a key the framework did not use, and the base class would miss it.
    event->ignore();
    passKeyToDrawingFramework(event, true);
    if (!event->isAccepted())
        TToolingForm::keyPressEvent(event);
}

void TAnimationWindow::keyReleaseEvent(QKeyEvent *event)
{
    // Escape ends a playback; its release reaches nothing else. The framework still sees a key go
    // up (as no key), so the held modifiers it keeps and the tool's key toggles stay right.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (TDrawingFramework *framework = canvasDrawingFramework()) {
            uint16_t swallowed = 0;
            framework->KeyUp(swallowed, shiftStateOf(event->modifiers()));
        }
        return;
    }
    // Reset for the same reason as in keyPressEvent.
    event->ignore();
    passKeyToDrawingFramework(event, false);
    if (!event->isAccepted())
        TToolingForm::keyReleaseEvent(event);
}
