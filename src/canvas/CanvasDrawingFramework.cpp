/*
 * Routes pointer, key and pen-pressure input to the active tool and the canvas element stack, and
 * has the views redrawn afterwards. A pointer move first brings the frame and selection backups up
 * to date, then goes to a temporary tool or else to the element stack, and ends in
 * processPendingViewUpdates, which gathers changed areas, renders the views and empties the
 * pending lists. App events arrive through a handler registered on the event queue. The project,
 * the tool access and the main-window sink are looked up at each use and may be null.
 */
#include "canvas/CanvasDrawingFramework.h"

#include "canvas/CanvasElements.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/DrawingTablet.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/PenPressureEvents.h"
#include "core/Preferences.h"
#include "core/RectangleList.h"
#include "core/TextTable.h"
#include "core/UserAction.h"
#include "image/ProjectOverlays.h"
#include "painting/BitmapBrush.h"
#include "painting/PenPressureTranslator.h"
#include "painting/StereoDrawProcessor.h"
#include "platform/InputUtils.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/Tile.h"
#include "tilemap/TileMapEngine.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace {

// Both are borrowed: nothing here deletes them, so whoever installs one has to set it back to null
// before destroying it.
ICanvasToolAccess *installedToolAccess = nullptr;
ICanvasMainWindowSink *installedMainWindowSink = nullptr;
std::unique_ptr<TDrawingFramework> framework;

// The key that switches colour-cycling playback: the number pad's multiply key.
constexpr uint16_t vkMultiply = 106;

// The offsets are fractions of the visible project area, which moveView multiplies by the view's
// width and height.
struct TViewMove {
    const char *name;
    double dx;
    double dy;
};

// A normal step moves the view by a tenth of its visible area, a fast step by all of it.
constexpr std::array<TViewMove, 4> viewMoves{{{"shortCutMoveViewRight", 0.1, 0},
                                              {"shortCutMoveViewleft", -0.1, 0},
                                              {"shortCutMoveViewUp", 0, -0.1},
                                              {"shortCutMoveViewDown", 0, 0.1}}};
constexpr std::array<TViewMove, 4> fastViewMoves{{{"shortCutMoveViewRightFast", 1, 0},
                                                  {"shortCutMoveViewLeftFast", -1, 0},
                                                  {"shortCutMoveViewUpFast", 0, -1},
                                                  {"shortCutMoveViewDownFast", 0, 1}}};

// isShortCutUsed claims these while a floating selection is active and enabled; at other times
// they are free for other handlers.
constexpr std::array<const char *, 11> objectMovingShortCuts{
    "shortCutCancelOperation",     "shortCutRemoveFloatingObject", "shortCutFinishOperation",
    "shortCutMoveObjectRight",     "shortCutMoveObjectLeft",       "shortCutMoveObjectUp",
    "shortCutMoveObjectDown",      "shortCutMoveObjectRight10px",  "shortCutMoveObjectLeft10px",
    "shortCutMoveObjectUp10px",    "shortCutMoveObjectDown10px"};

// Keeps Shift, Ctrl and Alt and drops whatever else the state holds, such as mouse buttons.
// shiftStateOf goes the other way and ignores the key code in the shortcut.
TShortCut modifiersOf(TShiftState extraKeys)
{
    TShortCut result = scNone;
    if (extraKeys.contains(ssShift))
        result |= scShift;
    if (extraKeys.contains(ssCtrl))
        result |= scCtrl;
    if (extraKeys.contains(ssAlt))
        result |= scAlt;
    return result;
}

TShiftState shiftStateOf(TShortCut shortCut)
{
    TShiftState result;
    if (shortCut & scShift)
        result += TShiftState{ssShift};
    if (shortCut & scCtrl)
        result += TShiftState{ssCtrl};
    if (shortCut & scAlt)
        result += TShiftState{ssAlt};
    return result;
}

const TMouseButtonSettings *buttonSettings(TExtendedMouseButton button)
{
    switch (button) {
    case embMiddle:
        return &preferences.mouseButtonSettings.middle;
    case embExtra1:
        return &preferences.mouseButtonSettings.extra1;
    case embExtra2:
        return &preferences.mouseButtonSettings.extra2;
    // Left, right and no button have no settings of their own; the caller must be ready for null.
    default:
        return nullptr;
    }
}

ICanvasViewInformation *viewOf(IDrawingArea *area)
{
    return area ? area->canvasViewInformation() : nullptr;
}

void dispatchBrushAttributesChanged()
{
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueBrushAttributes}));
}

} // namespace

void setCanvasToolAccess(ICanvasToolAccess *access)
{
    installedToolAccess = access;
}

ICanvasToolAccess *canvasToolAccess()
{
    return installedToolAccess;
}

void setCanvasMainWindowSink(ICanvasMainWindowSink *sink)
{
    installedMainWindowSink = sink;
}

ICanvasMainWindowSink *canvasMainWindowSink()
{
    return installedMainWindowSink;
}

// --- TDrawingFrameworkAppEventHandler ---------------------------------------------------------

bool TDrawingFrameworkAppEventHandler::canProcess(TAppEvent &event)
{
    if (auto *ui = dynamic_cast<TUiUpdateEvent *>(&event)) {
        const TUiUpdateElementsSet relevant{ueActiveFramePixelDisplay, ueCanvasOverlaysChanged,
                                            uePixelSelectionChanged, ueColorPalettes};
        // The product is the intersection of the sets, so one relevant element is enough for the
        // event to be taken.
        return !(ui->elements() * relevant).isEmpty();
    }
    return dynamic_cast<TPenPressureChangeEvent *>(&event) || dynamic_cast<TPenPressureSettingsResetEvent *>(&event) ||
           dynamic_cast<TCursorUpdateEvent *>(&event) || dynamic_cast<TBrushModificationEvent *>(&event) ||
           dynamic_cast<TBrushRedefinitionEvent *>(&event) ||
           dynamic_cast<TBrushActiveFrameChangedEvent *>(&event) || dynamic_cast<TRenderCanvasEvent *>(&event);
}

void TDrawingFrameworkAppEventHandler::process(TAppEvent &event)
{
    TProject *project = FFramework->getProject();
    if (!project)
        return;
    if (auto *ui = dynamic_cast<TUiUpdateEvent *>(&event)) {
        const TUiUpdateElementsSet elements = ui->elements();
        // Pixel changes are tested first: an event with both pixel and overlay elements needs one
        // full update, as vumAll redraws the overlays too.
        if (elements.contains(ueActiveFramePixelDisplay) || elements.contains(ueColorPalettes))
            FFramework->updateViews(vumAll);
        else if (elements.contains(ueCanvasOverlaysChanged) || elements.contains(uePixelSelectionChanged))
            FFramework->updateViews(vumOverlaysOnly);
        return;
    }
    if (auto *render = dynamic_cast<TRenderCanvasEvent *>(&event)) {
        FFramework->updateViews(vumAll, render->area());
        return;
    }
    if (dynamic_cast<TCursorUpdateEvent *>(&event)) {
        FFramework->cursorRefresh(false);
        return;
    }
    if (auto *pressure = dynamic_cast<TPenPressureChangeEvent *>(&event)) {
        FFramework->applyPenPressure(pressure->pressure(), false);
        return;
    }
    if (dynamic_cast<TPenPressureSettingsResetEvent *>(&event)) {
        // The reset flag lets the 0.0 through even if it equals the last pressure, and lifts the
        // demand that the pen be on the canvas.
        FFramework->applyPenPressure(0.0, true);
        return;
    }
    // A brush event: the brush preview must be drawn again where it was and where it is now.
    if (TProjectOverlays *overlays = project->getLayerStack().overlays())
        if (TProjectOverlay *preview = overlays->find(QStringLiteral("brushPreview")))
            preview->markChanged();
    // Marking the preview draws nothing by itself; this call collects the layer stack's changed
    // areas and renders them.
    FFramework->processPendingViewUpdates();
}

// --- TDrawingFramework ------------------------------------------------------------------------

TDrawingFramework::TDrawingFramework()
    : FPendingPixelRenderArea(std::make_unique<TRectangleList>()),
      FPendingOverlayRenderArea(std::make_unique<TRectangleList>()),
      FPaintModeRollbackEnableTimer(std::make_unique<QTimer>())
{
    // A new paint mode becomes temporary once it has lasted 300 ms. Until then
    // applyPaintModeRollback leaves it in place, so a short switch is permanent and a long one is
    // undone.
    FPaintModeRollbackEnableTimer->setInterval(300);
    FPaintModeRollbackEnableTimer->setSingleShot(true);
    QObject::connect(FPaintModeRollbackEnableTimer.get(), &QTimer::timeout,
                     [this] { paintModeRollbackTimerFired(); });
    if (isAppEventQueueInitialized()) {
        FEventQueue = &appEventQueue();
        // The queue owns the handler; the pointer kept here serves to remove it in the destructor.
        // Without a queue at this moment the framework receives no app events later either.
        FEventHandler = FEventQueue->addHandler(std::make_unique<TDrawingFrameworkAppEventHandler>(this));
    }
}

TDrawingFramework::~TDrawingFramework()
{
    // A queue that has gone already freed the handler with it.
    if (FEventHandler && isAppEventQueueInitialized() && &appEventQueue() == FEventQueue)
        FEventQueue->removeHandler(FEventHandler);
}

void TDrawingFramework::tearDown()
{
    if (ICanvasToolAccess *tool = canvasToolAccess())
        tool->stopActiveTool();
}

TProject *TDrawingFramework::getProject() const
{
    return currentProject;
}

TBitmapBrush *TDrawingFramework::brush() const
{
    return bitmapBrush();
}

IDrawingArea *TDrawingFramework::activeDrawingArea() const
{
    // Until a view is made active the magnify view stands in, so the result is null just when that
    // is missing as well.
    return FActiveDrawingArea ? FActiveDrawingArea : magnifyFrame;
}

TFloatPoint TDrawingFramework::getMouseProjectPos() const
{
    IDrawingArea *area = activeDrawingArea();
    return area ? area->getMouseProjectPos() : TFloatPoint::asEmpty();
}

TCanvasElementStack *TDrawingFramework::elementStack() const
{
    TProject *project = getProject();
    return project ? project->canvasElementStack() : nullptr;
}

TCursorDrawAction TDrawingFramework::currentDrawAction() const
{
    ICanvasToolAccess *tool = canvasToolAccess();
    return tool ? tool->activeDrawAction() : cdaNone;
}

void TDrawingFramework::setDrawingTabletProvider(std::function<TAbstractDrawingTablet *()> provider)
{
    FDrawingTabletProvider = std::move(provider);
}

void TDrawingFramework::setShortCutDownQuery(std::function<bool(TShortCut)> query)
{
    FShortCutDownQuery = std::move(query);
}

TAbstractDrawingTablet *TDrawingFramework::drawingTablet() const
{
    // Asked anew on each call, so a provider may change its answer; setting an empty function
    // brings back the platform's tablet. The shortcut query works the same way.
    return FDrawingTabletProvider ? FDrawingTabletProvider() : TInputUtils::getDrawingTablet(false);
}

bool TDrawingFramework::isTabletPresent() const
{
    TAbstractDrawingTablet *tablet = drawingTablet();
    return tablet && tablet->isTabletPresent();
}

bool TDrawingFramework::isShortCutDown(TShortCut shortCut) const
{
    return FShortCutDownQuery ? FShortCutDownQuery(shortCut) : TInputUtils::isShortCutDown(shortCut);
}

bool TDrawingFramework::isClosing() const
{
    ICanvasMainWindowSink *sink = canvasMainWindowSink();
    return sink && sink->isClosing();
}

bool TDrawingFramework::isTileModificationToolInUse() const
{
    TProject *project = getProject();
    ICanvasToolAccess *tool = canvasToolAccess();
    if (!project || !tool || !project->isTileMappingEnabled() || !project->tileMapEngine())
        return false;
    // The engine has one update mode at a time, so this and isTilePlacementToolInUse cannot both
    // be true.
    const TTileMapEngine &engine = *project->tileMapEngine();
    return engine.syncModeEnabled() && engine.updateMode() == tmumModifyTiles && tool->isDrawingToolActive();
}

bool TDrawingFramework::isTilePlacementToolInUse() const
{
    TProject *project = getProject();
    ICanvasToolAccess *tool = canvasToolAccess();
    if (!project || !tool || !project->isTileMappingEnabled() || !project->tileMapEngine())
        return false;
    const TTileMapEngine &engine = *project->tileMapEngine();
    return engine.syncModeEnabled() && engine.updateMode() == tmumPlaceTiles && tool->isDrawingToolActive();
}

bool TDrawingFramework::isBrushSymmetryShown() const
{
    ICanvasToolAccess *tool = canvasToolAccess();
    return tool && tool->isBrushSymmetryShown();
}

// --- cursor -------------------------------------------------------------------------------------

void TDrawingFramework::prepareBackupsForTool()
{
    TProject *project = getProject();
    ICanvasToolAccess *tool = canvasToolAccess();
    // Left alone while an operation runs: the backups must keep the state from before the stroke,
    // as its undo step is made from them.
    if (project && (!tool || !tool->isOperationRunning())) {
        project->ensureActiveFrameBackup();
        project->ensurePixelSelectionBackup();
    }
}

namespace {

// Whether a press may go to the tool once prepareBackupsForTool has run: a drawing tool starting
// a stroke needs the active frame's and the selection's backups current, as its undo step is made
// from them. A press inside a running operation goes on from the backups its start took.
bool backupsReadyForStroke(const TProject &project)
{
    ICanvasToolAccess *tool = canvasToolAccess();
    // In these cases no new stroke of a drawing tool begins, so stale backups are no reason to
    // hold the press back.
    if (!tool || !tool->hasActiveTool() || tool->isTemporaryToolActive() || !tool->isDrawingToolActive() ||
        tool->isOperationRunning())
        return true;
    return project.isActiveFrameBackupCurrent() && project.isPixelSelectionBackupCurrent();
}

} // namespace

void TDrawingFramework::cursorMove(TShiftState, TFloatPoint projectPos, TPoint canvasPos)
{
    TProject *project = getProject();
    if (!project)
        return;
    // Each press, move and release of the pointer is an action of the user's: what the tool
    // reports is said once its part of the stroke is through, not in the middle of it.
    const TUserAction action;
    prepareBackupsForTool();
    if (ICanvasMainWindowSink *sink = canvasMainWindowSink())
        sink->clearActiveControl();
    // Remembered for keyDown, which has no pointer position of its own and passes this one on when
    // a key activates a temporary tool.
    FLatestProjectPos = projectPos;
    ICanvasToolAccess *tool = canvasToolAccess();
    if (tool && !FFloatingPixelCheckRunning && tool->activeDrawAction() == cdaNone) {
        // The flag stops the check from starting again inside itself, should the tool's work lead
        // back to cursorMove.
        FFloatingPixelCheckRunning = true;
        tool->controlTemporaryOnFloatingPixels(projectPos);
        FFloatingPixelCheckRunning = false;
    }
    // Tested after the floating-pixel check, so a temporary tool switched on by this very move
    // already receives it. The tool takes project coordinates, while the element stack takes
    // canvas coordinates together with the view they belong to.
    if (tool && tool->isTemporaryToolActive())
        tool->cursorMove(projectPos);
    else if (TCanvasElementStack *stack = elementStack(); stack && viewOf(activeDrawingArea()))
        stack->cursorMove(canvasPos, *viewOf(activeDrawingArea()));
    processPendingViewUpdates();
}

void TDrawingFramework::cursorEnter()
{
    if (!getProject())
        return;
    prepareBackupsForTool();
    if (TCanvasElementStack *stack = elementStack())
        stack->cursorEnter(viewOf(activeDrawingArea()));
    const TFloatPoint position = getMouseProjectPos();
    if (ICanvasToolAccess *tool = canvasToolAccess(); tool && tool->hasActiveTool())
        tool->cursorEnter(position);
    dispatchAppEventIfRunning(std::make_unique<TCursorEvent>(ceEnter, position));
    processPendingViewUpdates();
}

void TDrawingFramework::cursorLeave()
{
    if (isClosing() || !getProject() || !brush())
        return;
    // From here on a key press passes an empty position to the tool, until the pointer moves over
    // a view again.
    FLatestProjectPos = TFloatPoint::asEmpty();
    if (TCanvasElementStack *stack = elementStack())
        stack->cursorLeave();
    if (ICanvasToolAccess *tool = canvasToolAccess(); tool && tool->hasActiveTool())
        tool->cursorLeave();
    dispatchAppEventIfRunning(std::make_unique<TCursorEvent>(ceLeave, getMouseProjectPos()));
    processPendingViewUpdates();
}

void TDrawingFramework::cursorDoubleCick(TFloatPoint projectPos, TPoint)
{
    if (!getProject())
        return;
    const TUserAction action;
    prepareBackupsForTool();
    ICanvasToolAccess *tool = canvasToolAccess();
    if (tool && tool->hasActiveTool() && tool->activeToolSupportsDoubleClick())
        tool->cursorStartDraw(cdaDoubleClick, projectPos);
    // While this is set, cursorDown ignores presses; the next cursorUp clears it and goes no
    // further, so the release that belongs to the double click is not handled as the end of a
    // stroke.
    skipPendingMouseClick = true;
}

void TDrawingFramework::cursorDown(TExtendedMouseButton Button, TShiftState extraKeys, TFloatPoint, TPoint canvasPos)
{
    if (isClosing() || !getProject() || !brush() || skipPendingMouseClick)
        return;
    const TUserAction action;
    prepareBackupsForTool();
    if (!backupsReadyForStroke(*getProject())) {
        // Without the backups (their memory could not be had) the stroke would paint what no
        // undo gives back. The press and its release draw nothing, and the user is told once,
        // when the press's action ends.
        skipPendingMouseClick = true;
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        return;
    }
    // Applied before the press is passed on, so that the stroke starts with the pen's present
    // pressure and not with that of an earlier reading.
    if (TAbstractDrawingTablet *tablet = drawingTablet(); tablet && tablet->isTabletPresent() && tablet->penOnSurface())
        applyPenPressure(tablet->penPressure(), false);
    // The stack gets the button's configured meaning: an extra button set to the second draw
    // action arrives as the right button. The call may also press a key for the user, which
    // finalizeMouseButtonBehavior releases again in cursorUp.
    const TExtendedMouseButton button = prepareMouseButtonBehavior(Button, extraKeys);
    // A press never goes to a temporary tool directly: the temporary interoperator catches it.
    if (TCanvasElementStack *stack = elementStack(); stack && viewOf(activeDrawingArea()))
        stack->cursorDown(canvasPos, *viewOf(activeDrawingArea()), button, extraKeys);
    processPendingViewUpdates();
}

void TDrawingFramework::cursorUp(TExtendedMouseButton Button, TShiftState extraKeys, TFloatPoint projectPos,
                                 TPoint canvasPos)
{
    if (isClosing() || !getProject() || !brush())
        return;
    // The flag is cleared here and not in cursorDown, so that the ignored press and its release go
    // together and the next press works normally.
    if (skipPendingMouseClick) {
        skipPendingMouseClick = false;
        return;
    }
    FLatestProjectCursorUpPosition = projectPos;
    const TUserAction action;
    ICanvasToolAccess *tool = canvasToolAccess();
    if (tool && tool->isTemporaryToolActive())
        tool->cursorEndDraw(projectPos);
    else if (TCanvasElementStack *stack = elementStack(); stack && viewOf(activeDrawingArea()))
        stack->cursorUp(canvasPos, *viewOf(activeDrawingArea()), Button, extraKeys);
    processPendingViewUpdates();
    // Follows the end of the stroke and its drawing, because releasing the mapped key runs KeyUp,
    // which may toggle something in the active tool.
    finalizeMouseButtonBehavior(Button);
    if (TPenPressureTranslator *translator = penPressureTranslator())
        translator->setPenDown(false);
}

void TDrawingFramework::endPressUnderWay()
{
    // Cleared first: if releasing a button leads to cursorUp, a flag still set would swallow that
    // release.
    skipPendingMouseClick = false;
    // The active view may be another one (the full-screen view).
    IDrawingArea *const views[] = {FActiveDrawingArea, magnifyFrame, animationFrame};
    // The same view may stand in the list twice. With the magnify view active, the search for the
    // second entry stops at the first, which is not its own place, and so the view is released
    // once.
    for (size_t i = 0; i < std::size(views); ++i)
        if (views[i] && std::find(views, views + i, views[i]) == views + i)
            views[i]->releaseHeldButtons();
}

void TDrawingFramework::cursorRefresh(bool allowMidOperation)
{
    IDrawingArea *area = activeDrawingArea();
    if (!area)
        return;
    // With a draw action under way the refresh is dropped, unless the caller allows it, so that
    // the running operation is not disturbed.
    if (!allowMidOperation && currentDrawAction() != cdaNone)
        return;
    if (TCanvasElementStack *stack = elementStack())
        stack->cursorEnter(viewOf(area));
    area->mouseRefresh();
}

void TDrawingFramework::setActiveDrawingArea(IDrawingArea *area)
{
    // Both the view that loses the input and the one that gains it need their overlays drawn
    // again. The old one is queued before the pointer changes, and the drawing waits for the next
    // processPendingViewUpdates.
    if (getProject()) {
        if (FActiveDrawingArea)
            includeForViewUpdate(vumOverlaysOnly, FActiveDrawingArea->visibleProjectArea());
        if (area)
            includeForViewUpdate(vumOverlaysOnly, area->visibleProjectArea());
    }
    FActiveDrawingArea = area;
    if (TCanvasElementStack *stack = elementStack())
        stack->bindElements(viewOf(area));
}

void TDrawingFramework::takeInputFrom(IDrawingArea *area)
{
    // A repeated call for the view that already has the input must not queue its overlays or bind
    // the elements again.
    if (area && area != activeDrawingArea())
        setActiveDrawingArea(area);
}

// --- mouse buttons ------------------------------------------------------------------------------

TExtendedMouseButton TDrawingFramework::prepareMouseButtonBehavior(TExtendedMouseButton Button, TShiftState extraKeys)
{
    switch (Button) {
    case embLeft:
        // scNone means that no swap key is set; otherwise holding that key makes the left button
        // act as the right one.
        if (FLeftToRightMouseButtonShortCut == scNone)
            return embLeft;
        return isShortCutDown(FLeftToRightMouseButtonShortCut) ? embRight : embLeft;
    case embNone:
    case embRight:
        return Button;
    default:
        break;
    }
    const TMouseButtonSettings *settings = buttonSettings(Button);
    if (!settings)
        return embNone;
    switch (settings->behavior) {
    case mbbDisabled:
        return embNone;
    case mbbSecondDrawAction:
        return embRight;
    case mbbKeyStroke:
        break;
    }
    // Dropped before the new choice, so that a press without a key stroke leaves nothing behind
    // for its release to undo.
    FMouseButtonBehaviorShortCut = scNone;
    const bool shift = extraKeys.contains(ssShift);
    const bool ctrl = extraKeys.contains(ssCtrl);
    const bool alt = extraKeys.contains(ssAlt);
    TShortCut stroke = scNone;
    // Each branch wants its exact combination. Ctrl with Alt counts as AltGr, while Shift with
    // Ctrl matches none, leaves scNone and so presses no key.
    if (!shift && !ctrl && !alt)
        stroke = settings->keyStroke;
    else if (shift && !ctrl && !alt)
        stroke = settings->keyStrokeShift;
    else if (ctrl && !shift && !alt)
        stroke = settings->keyStrokeCtrl;
    else if (alt && !shift && !ctrl)
        stroke = settings->keyStrokeAlt;
    else if (ctrl && alt && !shift)
        stroke = settings->keyStrokeAltGr;
    const bool withModifier = shift || ctrl || alt;
    // The extra left press is given just without modifiers. In the other cases the stack still
    // receives the press, with embNone as its button.
    const TExtendedMouseButton result = !withModifier && settings->additionalLMB ? embLeft : embNone;
    if (stroke != scNone) {
        // Kept with the physical button, not the mapped one, because the release reports the
        // physical button and must find its own stroke.
        FMouseButtonBehaviorShortCut = stroke;
        FMouseButtonBehaviorShortCutButton = Button;
        postMouseButtonKey(stroke, true);
    }
    return result;
}

void TDrawingFramework::finalizeMouseButtonBehavior(TExtendedMouseButton Button)
{
    // Releasing another button while this one is held must not let go of its key.
    if (FMouseButtonBehaviorShortCut == scNone || FMouseButtonBehaviorShortCutButton != Button)
        return;
    const TShortCut stroke = FMouseButtonBehaviorShortCut;
    postMouseButtonKey(stroke, false);
    // KeyUp takes the key by reference and may set it to 0, hence a copy. The direct call makes
    // the release take effect in the framework at once, and also when no main-window sink is
    // installed to post it.
    uint16_t key = stroke & 0xFF;
    KeyUp(key, shiftStateOf(stroke));
    FMouseButtonBehaviorShortCut = scNone;
    FMouseButtonBehaviorShortCutButton = embNone;
}

void TDrawingFramework::postMouseButtonKey(TShortCut stroke, bool down)
{
    // A shortcut holds the key code in its low byte and the modifiers above it: Ctrl+Z is sent as
    // key 90 with ssCtrl.
    if (ICanvasMainWindowSink *sink = canvasMainWindowSink())
        sink->postKeyMessage(stroke & 0xFF, shiftStateOf(stroke), down);
}

// --- pen pressure -------------------------------------------------------------------------------

void TDrawingFramework::applyPenPressure(double pressure, bool reset)
{
    if (!isTabletPresent())
        return;
    TPenPressureTranslator *translator = penPressureTranslator();
    // Set before the check for an unchanged pressure, so the pen's up or down state is current
    // even when the rest is skipped.
    if (translator)
        translator->setPenDown(pressure > 0);
    if (pressure == FLatestProcessedPressure && !reset)
        return;
    // The 0.0 of a reset is no reading of the pen and must not replace the last one.
    if (!reset)
        FLatestProcessedPressure = pressure;
    ICanvasToolAccess *tool = canvasToolAccess();
    if (!translator || !tool || !tool->isPressureToolActive())
        return;
    // Stored first, because the three steps below work from the translator's pressure. They are
    // decided one by one, so a single reading may change brush size, scale and animation frame,
    // and each change sends its own event.
    translator->setPressure(pressure);
    TBitmapBrush *currentBrush = brush();
    const bool requirePenOnCanvas = !reset;
    if (translator->canApplyBrushSize(currentBrush, requirePenOnCanvas)) {
        translator->applyBrushSize(currentBrush);
        dispatchBrushAttributesChanged();
    }
    if (translator->canApplyBrushScale(requirePenOnCanvas)) {
        translator->applyBrushScale(currentBrush);
        dispatchBrushAttributesChanged();
    }
    if (translator->canApplyAnimBrush(currentBrush, requirePenOnCanvas)) {
        translator->applyAnimBrush(currentBrush);
        dispatchBrushAttributesChanged();
    }
}

void TDrawingFramework::processLockPressureShortCut(TShortCut shortCut, bool down)
{
    if (FLockPressureShortCut == scNone || FLockPressureShortCut != shortCut)
        return;
    TPenPressureTranslator *translator = penPressureTranslator();
    if (!translator)
        return;
    // Holding the key sends repeated presses, and a release can come without a lock. Just the
    // change from locked to unlocked sends an event, carrying the pressure the translator holds at
    // that time.
    const bool wasLocked = translator->lockPressure();
    translator->setLockPressure(down);
    if (wasLocked && !down)
        dispatchAppEventIfRunning(std::make_unique<TPenPressureChangeEvent>(translator->pressure()));
}

// --- keys ---------------------------------------------------------------------------------------

bool TDrawingFramework::isFloatingSelectionActiveAndEnabled() const
{
    TProject *project = getProject();
    if (!project)
        return false;
    const TFloatingPixelDefinition *definition = TFloatingSelectionUtils::activeDefinition(*project);
    return definition && definition->enabled();
}

bool TDrawingFramework::isObjectMovingShortCut(TShortCut shortCut) const
{
    for (const char *name : objectMovingShortCuts)
        if (matchesNamedShortCut(QString::fromLatin1(name), shortCut))
            return true;
    return false;
}

// Offers the key to one handler after another: the active tool, the floating selection, then the
// view moves. Whoever uses it sets key to 0 and ends the search, so the order decides who wins
// when a shortcut is assigned twice.
void TDrawingFramework::keyDown(uint16_t &key, TShiftState extraKeys)
{
    TProject *project = getProject();
    if (!project)
        return;
    prepareBackupsForTool();
    FActiveShortCut = shortCutOfKey(key, extraKeys);
    ICanvasToolAccess *tool = canvasToolAccess();
    // The active tool's own shortcuts come first; a temporary tool is tried just for those it does
    // not use. If that activates one, the toggle below already goes to it.
    if (tool && !tool->isShortCutUsed(FActiveShortCut))
        tool->activateTemporaryOnKeyStroke(key, extraKeys, FLatestProjectPos);
    if (tool && tool->hasActiveTool() && tool->processKeyToggle(key, extraKeys, true)) {
        key = 0;
        return;
    }
    if (isFloatingSelectionActiveAndEnabled() &&
        TFloatingSelectionUtils::processKeyToggle(*project, this, key, extraKeys, true)) {
        // The selection may have moved, and leaving early would otherwise skip the redraw.
        processPendingViewUpdates();
        key = 0;
        return;
    }
    for (const auto *moves : {&viewMoves, &fastViewMoves}) {
        for (const TViewMove &move : *moves) {
            if (matchesNamedShortCut(QString::fromLatin1(move.name), key, extraKeys)) {
                moveView(TFloatPoint{move.dx, move.dy});
                key = 0;
                return;
            }
        }
    }
    // The key code alone is compared, so modifiers make no difference, and the key is not
    // consumed.
    if (key == vkMultiply) {
        if (ICanvasMainWindowSink *sink = canvasMainWindowSink())
            sink->toggleColorCycling();
    }
    // Never consumes the key: other handlers must still see it.
    processLockPressureShortCut(shortCutOfKey(key, extraKeys), true);
}

void TDrawingFramework::KeyUp(uint16_t &key, TShiftState extraKeys)
{
    if (!getProject())
        return;
    prepareBackupsForTool();
    // With the key gone, just the modifiers still held remain as the active shortcut.
    FActiveShortCut = modifiersOf(extraKeys);
    // The lock lasts while its key is held: releasing the modifiers first must not leave it on.
    if (key != 0 && key == (FLockPressureShortCut & 0xFF))
        processLockPressureShortCut(FLockPressureShortCut, false);
    ICanvasToolAccess *tool = canvasToolAccess();
    if (tool && tool->hasActiveTool() && tool->processKeyToggle(key, extraKeys, false))
        key = 0;
    cursorRefresh(false);
}

// Tells other handlers which shortcuts the canvas lays claim to. The view moves come from the same
// tables as in keyDown, so both stay in step; the multiply key and the pressure lock are not
// reported, as keyDown does not consume them.
bool TDrawingFramework::isShortCutUsed(TShortCut shortCut) const
{
    if (!getProject())
        return false;
    if (isFloatingSelectionActiveAndEnabled() && isObjectMovingShortCut(shortCut))
        return true;
    ICanvasToolAccess *tool = canvasToolAccess();
    if (tool && (tool->isTemporaryActivationShortCut(shortCut) || tool->isShortCutUsed(shortCut)))
        return true;
    for (const auto *moves : {&viewMoves, &fastViewMoves})
        for (const TViewMove &move : *moves)
            if (matchesNamedShortCut(QString::fromLatin1(move.name), shortCut))
                return true;
    return false;
}

void TDrawingFramework::moveView(TFloatPoint delta)
{
    IDrawingArea *area = activeDrawingArea();
    if (!area)
        return;
    const TRectangle visible = area->visibleProjectArea();
    const TFloatPoint center = area->getZoomCenter();
    // With 400 project pixels visible across, a normal step to the right moves the centre by 0.1 *
    // 400 = 40 and a fast one by 400.
    area->setZoomCenter(center.add(delta.Fx * visible.width, delta.Fy * visible.height));
    cursorRefresh(false);
    // The project viewport is read after the centre was set, so a following view is led to the new
    // place.
    repositionViews(area->viewPortProject(), false);
}

// --- paint-mode rollback ------------------------------------------------------------------------

void TDrawingFramework::setPaintModeAutoRollback(TPaintMode newMode, TPaintModeReselectMethod rollbackMethod)
{
    // Choosing the present mode again arms nothing; the stored rollback would otherwise lead back
    // to the mode itself.
    if (newMode == FPaintMode)
        return;
    // There is room for one rollback: after switching from A to B and then to C, it leads back to
    // B and the first method is dropped.
    FRollbackPaintMode = FPaintMode;
    FPaintModeRollbackMethod = std::move(rollbackMethod);
    FPaintModeOnlyTemporary = false;
    FPaintMode = newMode;
    // Without an application there is no event loop to run the timer.
    if (QCoreApplication::instance())
        FPaintModeRollbackEnableTimer->start();
}

void TDrawingFramework::paintModeRollbackTimerFired()
{
    FPaintModeOnlyTemporary = true;
    FPaintModeRollbackEnableTimer->stop();
}

void TDrawingFramework::applyPaintModeRollback()
{
    // Stopped in either case. If the 300 ms were not over, the flag can no longer be set by this
    // timer and the new mode stays.
    FPaintModeRollbackEnableTimer->stop();
    if (!FPaintModeOnlyTemporary || !FPaintModeRollbackMethod)
        return;
    // Taken out first: the method may arm a new rollback.
    TPaintModeReselectMethod method = std::move(FPaintModeRollbackMethod);
    // A moved-from std::function may still hold something, so it is emptied here; the check above
    // relies on it to tell that no rollback is due.
    FPaintModeRollbackMethod = nullptr;
    FPaintModeOnlyTemporary = false;
    method(FRollbackPaintMode, false);
}

void TDrawingFramework::processAnimPaintingFrameSwitch()
{
    if (!getProject())
        return;
    if (ICanvasMainWindowSink *sink = canvasMainWindowSink())
        sink->selectNextFrame();
}

// --- view updates -------------------------------------------------------------------------------

void TDrawingFramework::includeForViewUpdate(TViewUpdateMode mode, const TRectangle &area)
{
    // Overlays lie on top of the pixels, so an area with changed pixels needs its overlays drawn
    // again as well. Nothing is drawn until processPendingViewUpdates.
    FPendingOverlayRenderArea->add(area);
    if (mode == vumAll)
        FPendingPixelRenderArea->add(area);
}

// Brings the views up to date in a fixed order: prepare, collect, render, finalize. Both stacks
// must be prepared before their areas are asked for, and finalized after the last view has used
// them.
void TDrawingFramework::processPendingViewUpdates()
{
    TProject *project = getProject();
    if (!project)
        return;
    TCanvasElementStack *stack = elementStack();
    TRectangleList overlayAreas;
    if (stack) {
        stack->prepareRendering();
        // The empty id gives the areas that concern no particular view; renderDrawingArea adds
        // those recorded for the view's own canvas id.
        stack->collectAreasToRender(QString(), overlayAreas);
    }
    overlayAreas.append(*FPendingOverlayRenderArea);
    overlayAreas.optimize();

    TRectangleList pixelAreas;
    pixelAreas.append(*FPendingPixelRenderArea);
    TProjectLayerStack &layerStack = project->getLayerStack();
    layerStack.prepareRendering();
    layerStack.collectAreasToRender(pixelAreas);
    // Project pixels exist just inside the project, so areas reaching past its edge are cut. The
    // overlay areas are not clipped here.
    pixelAreas.clip(project->getSizeAsRectangle(false));
    pixelAreas.optimize();

    // With updates ignored, the collected areas are still finalized and cleared below, so they are
    // not drawn by a later call.
    if (!ignoreViewUpdates) {
        if (magnifyFrame)
            renderDrawingArea(magnifyFrame, pixelAreas, overlayAreas);
        if (animationFrame)
            renderDrawingArea(animationFrame, pixelAreas, overlayAreas);
    }
    // Must wait for both views, because renderDrawingArea still collects areas from the stack.
    if (stack)
        stack->finalizeRendering();
    layerStack.finalizeRendering();
    FPendingPixelRenderArea->clear();
    FPendingOverlayRenderArea->clear();
}

void TDrawingFramework::renderDrawingArea(IDrawingArea *view, const TRectangleList &pixelAreas,
                                          const TRectangleList &overlayAreas)
{
    TRectangleList viewOverlayAreas;
    ICanvasViewInformation *information = view->canvasViewInformation();
    if (TCanvasElementStack *stack = elementStack(); stack && information)
        stack->collectAreasToRender(information->getCanvasId(), viewOverlayAreas);
    // Added to a list of this view's own, as the shared one goes unchanged to the next view.
    viewOverlayAreas.append(overlayAreas);
    view->renderCanvas(&pixelAreas, viewOverlayAreas, -1);
}

// Draws at once, past the pending lists: those stay as they are, and the element and layer stacks
// are not asked for changes. In the overlay mode the pixel list is passed empty.
void TDrawingFramework::updateViews(TViewUpdateMode mode, const TRectangle &area)
{
    if (ignoreViewUpdates)
        return;
    TRectangleList overlayAreas;
    overlayAreas.add(area);
    TRectangleList pixelAreas;
    if (mode == vumAll)
        pixelAreas.add(area);
    if (magnifyFrame)
        magnifyFrame->renderCanvas(&pixelAreas, overlayAreas, -1);
    if (animationFrame)
        animationFrame->renderCanvas(&pixelAreas, overlayAreas, -1);
}

void TDrawingFramework::updateViews(TViewUpdateMode mode)
{
    if (getProject())
        updateViews(mode, getOverallProjectViewsArea());
}

TRectangle TDrawingFramework::getOverallProjectViewsArea() const
{
    // Starts empty and grows by each view that has view information, so a missing view adds
    // nothing and no view at all leaves it empty.
    TRectangle result = TRectangle::emptyRectangle();
    for (IDrawingArea *view : {magnifyFrame, animationFrame})
        if (ICanvasViewInformation *information = viewOf(view))
            result.include(information->getVisibleProjectArea());
    return result;
}

void TDrawingFramework::repositionViews(const TRectangle &areaToEnsure, bool forceCenter)
{
    IDrawingArea *active = activeDrawingArea();
    if (!active)
        return;
    // The magnify and the animation view lead each other just when the matching preset is on. Any
    // other active view, such as the full-screen one, has the magnify view follow it regardless of
    // the presets.
    IDrawingArea *follower = nullptr;
    if (active == magnifyFrame)
        follower = appPresets.animWindowFollowsMagnify ? animationFrame : nullptr;
    else if (active == animationFrame)
        follower = appPresets.magnifyWindowFollowsPreview ? magnifyFrame : nullptr;
    else
        follower = magnifyFrame;
    if (!follower)
        return;
    // Pending areas are drawn while the follower still shows its old place, before it is moved.
    processPendingViewUpdates();
    if (forceCenter)
        follower->centerDrawingArea(TFloatPoint{areaToEnsure.left + areaToEnsure.width / 2.0,
                                                areaToEnsure.top + areaToEnsure.height / 2.0});
    else
        follower->focusArea(areaToEnsure);
}

void TDrawingFramework::repositionViews(const TFloatPoint &projectPositionToMakeVisible, bool)
{
    repositionViews(TRectangle::fromPoints(projectPositionToMakeVisible), false);
}

void TDrawingFramework::rearrangeDrawingAreas()
{
    if (animationFrame)
        animationFrame->rearrangeDrawingArea();
    if (magnifyFrame)
        magnifyFrame->rearrangeDrawingArea();
}

// --- stereo drawing shift values ----------------------------------------------------------------

void TDrawingFramework::applyLatestOffsetToStereoDrawingShiftValue(int32_t index)
{
    TProject *project = getProject();
    if (!project || index < 0)
        return;
    TStereoDrawProcessor *stereo = project->stereoDrawProcessor();
    const int32_t offset = stereo ? stereo->offsetDelta() : 0;
    // Fills a gap up to the index with the present offset: for index 2 and offset 5, a list
    // holding just 3 becomes 3, 5, 5. An entry that already existed is overwritten below.
    while (static_cast<int32_t>(FStereoDrawingShiftValues.size()) < index + 1)
        FStereoDrawingShiftValues.push_back(offset);
    FStereoDrawingShiftValues[static_cast<std::size_t>(index)] = offset;
}

int32_t TDrawingFramework::getStereoDrawingShiftValue(int32_t index) const
{
    // An index without a recorded value means no shift.
    if (index < 0 || index >= static_cast<int32_t>(FStereoDrawingShiftValues.size()))
        return 0;
    return FStereoDrawingShiftValues[static_cast<std::size_t>(index)];
}

void TDrawingFramework::removeFirstStereoDrawingShiftValue()
{
    // The remaining values move down by one, so what was at index 1 is then read at index 0.
    if (!FStereoDrawingShiftValues.empty())
        FStereoDrawingShiftValues.erase(FStereoDrawingShiftValues.begin());
}

void TDrawingFramework::resetStereoDrawingShiftValues()
{
    TProject *project = getProject();
    // The first recorded offset goes back to the processor before the list is dropped. Without a
    // project or a processor the list is cleared all the same.
    if (project && !FStereoDrawingShiftValues.empty())
        if (TStereoDrawProcessor *stereo = project->stereoDrawProcessor())
            stereo->setOffsetDelta(FStereoDrawingShiftValues.front());
    FStereoDrawingShiftValues.clear();
}

// --- application-wide object --------------------------------------------------------------------

void initializeDrawingFramework()
{
    // A second call keeps the existing object, since others may hold its pointer.
    if (framework)
        return;
    framework = std::make_unique<TDrawingFramework>();
    // The two registrations borrow the pointer; finalizeDrawingFramework has to withdraw them
    // before the object is destroyed.
    setDrawingFramework(framework.get());
    setBrushPreviewSource(framework.get());
}

void finalizeDrawingFramework()
{
    if (!framework)
        return;
    // The tool is stopped while the framework is still installed, as ending its work may call back
    // into it. Next the registrations are withdrawn, unless another object has taken their place,
    // and the object is destroyed last.
    framework->tearDown();
    if (getDrawingFramework() == framework.get())
        setDrawingFramework(nullptr);
    if (brushPreviewSource() == framework.get())
        setBrushPreviewSource(nullptr);
    framework.reset();
}

TDrawingFramework *canvasDrawingFramework()
{
    return framework.get();
}
