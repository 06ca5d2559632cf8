/*
 * Turns cursor, key and direct commands into changes of a four-point quad and reports the accepted
 * ones. Three copies carry the state: FTransformation is being edited, FPreviousTransformation is
 * the last accepted quad, and FInitialTransformation is the quad at the start of a drag or key
 * action. A change edits the first copy and then goes through updateTransformation, which refuses
 * oversized quads, moves the overlays and tells listeners. Drags and keys also end in
 * finalizeChange, which reports the whole action with its starting quad. The canvas elements are
 * optional, so the handler also works without them.
 */
#include "tools/FourPointTransformationHandler.h"

#include <cmath>
#include <utility>

#include "core/KeyboardShortcutLookup.h"
#include "core/TextTable.h"
#include "platform/InputUtils.h"

namespace {

// A function-local static is created on first use, so the factory can be set at any point of
// program start.
TFourPointTransformationElementsFactory &elementsFactory()
{
    static TFourPointTransformationElementsFactory factory;
    return factory;
}

struct TMoveShortCut {
    const char *name;
    double dx;
    double dy;
};

// Steps in project units. Y grows downwards, so moving up has a negative dy.
constexpr TMoveShortCut kMoveShortCuts[] = {
    {"shortCutMoveObjectRight", 1, 0},       {"shortCutMoveObjectLeft", -1, 0},
    {"shortCutMoveObjectUp", 0, -1},         {"shortCutMoveObjectDown", 0, 1},
    {"shortCutMoveObjectRight10px", 10, 0},  {"shortCutMoveObjectLeft10px", -10, 0},
    {"shortCutMoveObjectUp10px", 0, -10},    {"shortCutMoveObjectDown10px", 0, 10},
};

constexpr const char *kFlipHorizontalShortCut = "miFlipFramesHorizontal";
constexpr const char *kFlipVerticalShortCut = "miFlipFramesVertical";

struct TRotateShortCut {
    const char *name;
    double degrees;
};

// Positive angles turn counterclockwise, as in rotate90Ccw, so the clockwise entries are negative.
constexpr TRotateShortCut kRotateShortCuts[] = {
    {"shortCutRotateObjectClockwise", -1},        {"shortCutRotateObjectClockwise5", -5},
    {"shortCutRotateObjectCounterClockwise", 1},  {"shortCutRotateObjectCounterClockwise5", 5},
    {"miRotateFrames90Ccw", 90},                  {"miRotateFrames90Cw", -90},
    {"miRotateFrames180", 180},
};

using TFPT = TFourPointTransformation;

} // namespace

void setFourPointTransformationElementsFactory(TFourPointTransformationElementsFactory factory)
{
    elementsFactory() = std::move(factory);
}

bool hasFourPointTransformationElementsFactory()
{
    return bool(elementsFactory());
}

TFourPointTransformationHandler::TFourPointTransformationHandler(IDrawingFramework *, TMode mode)
    : FTransformation(std::make_unique<TFourPointTransformation>()),
      FPreviousTransformation(std::make_unique<TFourPointTransformation>()),
      FInitialTransformation(std::make_unique<TFourPointTransformation>()), FMode(mode)
{
    // The factory is asked only here, so setting it later has no effect on this handler. The
    // transformations already exist when the elements receive the reference to it.
    if (elementsFactory())
        FElements = elementsFactory()(*this, handlesOfMode(mode));
}

TFourPointTransformationHandler::~TFourPointTransformationHandler()
{
    // Takes the elements off the stack while they still exist, because the stack only borrows
    // them.
    tearDown();
}

// Decides which overlays are created. It is evaluated once, in the constructor, and the sets are
// joined with +.
TFourPointTransformationHandler::THandleTypeSet TFourPointTransformationHandler::handlesOfMode(TMode mode)
{
    const THandleTypeSet corners{TFPT::hetTopLeft, TFPT::hetTopRight, TFPT::hetBottomRight, TFPT::hetBottomLeft};
    const THandleTypeSet edges{TFPT::hetTopCenter, TFPT::hetRightCenter, TFPT::hetBottomCenter, TFPT::hetLeftCenter};
    switch (mode) {
    case fptmFree:
        return corners + edges + THandleTypeSet{TFPT::hetReferencePoint};
    case fptmRotateOnly:
        return THandleTypeSet{TFPT::hetReferencePoint};
    case fptmSkewOnly:
        return edges;
    case fptmResizeOnly:
    case fptmOrthogonalResizeAndCenteredRotateOnly:
        return corners + edges;
    }
    return {};
}

// The one test for rotation, shared by drags, shortcuts, cursor and hint, so that they agree on
// which modes can turn the object.
bool TFourPointTransformationHandler::modeAllowsRotation(TMode mode)
{
    return mode == fptmFree || mode == fptmRotateOnly || mode == fptmOrthogonalResizeAndCenteredRotateOnly;
}

// --- lifecycle ----------------------------------------------------------------------------------

void TFourPointTransformationHandler::initializeTransformation(TFloatPoint position, TPoint sourceSize,
                                                               TPoint targetSize)
{
    // Corners sit on pixel centres.
    const TFloatPoint topLeft{std::trunc(position.Fx) + 0.5, std::trunc(position.Fy) + 0.5};
    // A position of 12.8 is truncated to 12 and becomes 12.5.
    FTransformation->initialize(topLeft, sourceSize, targetSize);
    // Makes the starting quad the accepted one, so that later edits are compared with it and fall
    // back to it when refused.
    FPreviousTransformation->assign(*FTransformation);
}

void TFourPointTransformationHandler::setup(TCanvasElementStack *canvasElementStack, TFloatPoint position,
                                            TPoint sourceSize, TPoint targetSize)
{
    // Ends a previous edit first, so its elements leave the old stack before the new one is
    // stored.
    tearDown();
    FCanvasElementStack = canvasElementStack;
    initializeTransformation(position, sourceSize, targetSize);
    if (FElements && FCanvasElementStack)
        FElements->addToStack(*FCanvasElementStack);
    updateTransformation();
}

// Starts over with a new quad while the elements stay on the current stack, unlike setup, which
// removes and adds them again.
void TFourPointTransformationHandler::resetTransformation(TFloatPoint position, TPoint sourceSize, TPoint targetSize)
{
    initializeTransformation(position, sourceSize, targetSize);
    updateTransformation();
}

// Ends the edit and leaves the handler ready for another setup. Calling it again does no harm to
// the stack, because the stack pointer is null by then and removal is skipped.
void TFourPointTransformationHandler::tearDown()
{
    setElementsVisibility(false);
    disableCanvasElements();
    // Has to run before the pointer is cleared, since removal needs the stack the elements were
    // added to.
    if (FElements && FCanvasElementStack)
        FElements->removeFromStack(*FCanvasElementStack);
    FCanvasElementStack = nullptr;
    FIsCursorInObjectArea = false;
    // The elements are gone from the view: no hover or press of theirs may outlive the edit.
    FIsOverElement = false;
    FHoveredElement = TFPT::hetNone;
    FCursorDownPos = TFloatPoint::asEmpty();
    FTransformation->reset();
    FPreviousTransformation->reset();
    FInitialTransformation->reset();
}

// --- accepting changes --------------------------------------------------------------------------

bool TFourPointTransformationHandler::isTransformationTooLarge() const
{
    // Measured on the floored corners as doubles, so corners far outside the integer range are
    // refused rather than wrapped into a small area; corners that are no numbers at all likewise.
    for (THandleType corner : {TFPT::hetTopLeft, TFPT::hetTopRight, TFPT::hetBottomRight, TFPT::hetBottomLeft}) {
        const TFloatPoint position = FTransformation->getPosition(corner);
        if (!std::isfinite(position.Fx) || !std::isfinite(position.Fy))
            return true;
    }
    const TFloatPoint topLeft = FTransformation->getTargetAreaTopLeft();
    const TFloatPoint bottomRight = FTransformation->getTargetAreaBottomRight();
    // Counts the pixels touched, both ends included: corners at 0.5 and 9.5 give 9 - 0 + 1 = 10.
    const double width = std::floor(bottomRight.Fx) - std::floor(topLeft.Fx) + 1;
    const double height = std::floor(bottomRight.Fy) - std::floor(topLeft.Fy) + 1;
    // Written as a negated <= so that a result that is not a number is refused too, since a
    // comparison with NaN is false.
    if (!(width <= maxTargetSide) || !(height <= maxTargetSide))
        return true;
    // Both sides can be within their limit while the area is not, so the product is checked as
    // well, in doubles to avoid integer overflow.
    return width * height > double(maxTargetPixels);
}

// The gate an edit passes before it counts. An unchanged quad is ignored, one that is too large is
// replaced by the last accepted quad without telling anyone, and others are shown and reported
// before they become the accepted quad.
void TFourPointTransformationHandler::updateTransformation()
{
    if (FTransformation->equals(*FPreviousTransformation))
        return;
    if (isTransformationTooLarge()) {
        FTransformation->assign(*FPreviousTransformation);
        return;
    }
    applyTransformationHandlesToOverlays();
    // Listeners receive the live quad or reach it through the handler. This copy shows afterwards
    // whether one of them altered it.
    const std::unique_ptr<TFourPointTransformation> reported = FTransformation->clone();
    fireChangeEvent();
    if (FTransformation->equals(*reported)) {
        FPreviousTransformation->assign(*FTransformation);
    } else {
        // A listener changed the quad: show it, and report it again on the next update.
        FTransformation->updateExtraHandles();
        applyTransformationHandlesToOverlays();
    }
}

void TFourPointTransformationHandler::applyTransformationHandlesToOverlays()
{
    // The derived handle positions follow from the corners, so they are recomputed before the
    // overlays read them.
    FTransformation->updateExtraHandles();
    if (FElements)
        FElements->applyPositions(*FTransformation);
}

// The callback gets the accepted quad and the new one, so FPreviousTransformation must not be
// updated before this call. The application event follows only if a queue exists, so the callback
// works without one.
void TFourPointTransformationHandler::fireChangeEvent()
{
    if (onTransformationChanged)
        onTransformationChanged(*FPreviousTransformation, *FTransformation);
    if (isAppEventQueueInitialized()) {
        TTransformationChanged event(this);
        appEventQueue().process(event);
    }
}

// Closes a drag or key action. Listeners get the quad from before the action, which suits undo,
// and hear nothing if the action ended where it began. The overlays are refreshed in both cases.
void TFourPointTransformationHandler::finalizeChange()
{
    if (!FTransformation->equals(*FInitialTransformation) && OnTansformationChangeFinalized)
        OnTansformationChangeFinalized(*FInitialTransformation);
    applyTransformationHandlesToOverlays();
}

// --- keys ---------------------------------------------------------------------------------------

bool TFourPointTransformationHandler::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    // Runs on press and release of any key, since modifier keys change what the cursor and the
    // drags do.
    if (onOperationOptionsChanged)
        onOperationOptionsChanged();
    if (!down)
        return false;

    bool acted = false;
    // Has to run before the quad is edited, because finalizeChange compares against this copy and
    // hands it to listeners.
    auto startAction = [&] {
        FInitialTransformation->assign(*FTransformation);
        acted = true;
    };
    // The first match wins: moves are tried first, in every mode, then flips in free mode, then
    // rotations where the mode allows them.
    for (const TMoveShortCut &shortCut : kMoveShortCuts)
        if (matchesNamedShortCut(QString::fromLatin1(shortCut.name), key, extraKeys)) {
            startAction();
            FTransformation->moveCorners(TFloatPoint{shortCut.dx, shortCut.dy});
            break;
        }
    if (!acted && FMode == fptmFree) {
        if (matchesNamedShortCut(QString::fromLatin1(kFlipHorizontalShortCut), key, extraKeys)) {
            startAction();
            FTransformation->flipHorizontal();
        } else if (matchesNamedShortCut(QString::fromLatin1(kFlipVerticalShortCut), key, extraKeys)) {
            startAction();
            FTransformation->flipVertical();
        }
    }
    if (!acted && modeAllowsRotation(FMode))
        for (const TRotateShortCut &shortCut : kRotateShortCuts)
            if (matchesNamedShortCut(QString::fromLatin1(shortCut.name), key, extraKeys)) {
                startAction();
                FTransformation->rotate(shortCut.degrees);
                break;
            }
    if (!acted)
        return false;
    // The update can still refuse the new quad, so it has to come before finalizeChange compares
    // the result with the start. The key counts as handled either way.
    updateTransformation();
    finalizeChange();
    return true;
}

// Looks at the names only and not at the mode, so a flip shortcut is reported as used even in
// modes where processKeyToggle does not act on it.
bool TFourPointTransformationHandler::isShortCutUsed(TShortCut shortCut)
{
    for (const TMoveShortCut &named : kMoveShortCuts)
        if (matchesNamedShortCut(QString::fromLatin1(named.name), shortCut))
            return true;
    if (matchesNamedShortCut(QString::fromLatin1(kFlipHorizontalShortCut), shortCut) ||
        matchesNamedShortCut(QString::fromLatin1(kFlipVerticalShortCut), shortCut))
        return true;
    for (const TRotateShortCut &named : kRotateShortCuts)
        if (matchesNamedShortCut(QString::fromLatin1(named.name), shortCut))
            return true;
    return false;
}

// --- direct operations --------------------------------------------------------------------------

void TFourPointTransformationHandler::setReferencePoint(TFourPointTransformation::TReferencePointDock dock)
{
    // Like the other direct operations below, this reports through updateTransformation but does
    // not call finalizeChange, so OnTansformationChangeFinalized stays silent.
    FTransformation->setReferencePoint(dock);
    updateTransformation();
}

void TFourPointTransformationHandler::setReferencePointUndocked(TFloatPoint position)
{
    FTransformation->setReferencePoint(position, -1);
    updateTransformation();
}

void TFourPointTransformationHandler::setRelativeReferencePoint(bool relative)
{
    // Changes only how the reference point is kept; no update is triggered here.
    FTransformation->setRelativeReferencePoint(relative);
}

void TFourPointTransformationHandler::flipHorizontal()
{
    FTransformation->flipHorizontal();
    updateTransformation();
}

void TFourPointTransformationHandler::flipVertical()
{
    FTransformation->flipVertical();
    updateTransformation();
}

void TFourPointTransformationHandler::rotate90Ccw()
{
    FTransformation->rotate(90);
    updateTransformation();
}

void TFourPointTransformationHandler::rotate90Cw()
{
    FTransformation->rotate(-90);
    updateTransformation();
}

void TFourPointTransformationHandler::rotate180()
{
    FTransformation->rotate(180);
    updateTransformation();
}

void TFourPointTransformationHandler::setTopLeft(TFloatPoint position)
{
    // Shifts the quad so that its top left corner lands on the given position, which is used as
    // passed and not moved to a pixel centre.
    FTransformation->realign(position);
    updateTransformation();
}

TFloatPoint TFourPointTransformationHandler::getTopLeft() const
{
    return FTransformation->getPosition(TFPT::hetTopLeft);
}

// --- elements -----------------------------------------------------------------------------------

void TFourPointTransformationHandler::setElementsVisibility(bool visible)
{
    setHandlesVisibility(visible);
    setEdgeLinesVisibility(visible);
    if (FElements)
        FElements->setInteractionElementVisibility(visible);
}

void TFourPointTransformationHandler::setHandlesVisibility(bool visible)
{
    if (FElements)
        FElements->setHandlesVisibility(visible);
}

void TFourPointTransformationHandler::setEdgeLinesVisibility(bool visible)
{
    // FEnableEdgeLines gates hiding as well as showing: while it is off, the lines keep the
    // visibility they have.
    if (FElements && FEnableEdgeLines)
        FElements->setEdgeLinesVisibility(visible);
}

void TFourPointTransformationHandler::enableElements()
{
    if (FElements)
        FElements->setEnabled(true);
}

void TFourPointTransformationHandler::disableCanvasElements()
{
    if (FElements)
        FElements->setEnabled(false);
}

TFourPointTransformation::THandleType TFourPointTransformationHandler::getActiveHandle() const
{
    // hetNone has two meanings here: the cursor is over the interaction element, or over no
    // element at all. isNoHandleActive tells them apart.
    return FIsOverElement ? FHoveredElement : TFPT::hetNone;
}

bool TFourPointTransformationHandler::isAnyHandleActive(THandleTypeSet handles) const
{
    return FIsOverElement && FHoveredElement != TFPT::hetNone && handles.contains(FHoveredElement);
}

bool TFourPointTransformationHandler::isNoHandleActive() const
{
    return FIsOverElement && FHoveredElement == TFPT::hetNone;
}

bool TFourPointTransformationHandler::isPlaceSingleFrameKeyActive() const
{
    return TInputUtils::isAltDown();
}

bool TFourPointTransformationHandler::isPlaceAllFramesKeyActive() const
{
    return TInputUtils::isCtrlDown();
}

// --- cursor and hint ----------------------------------------------------------------------------

TCursor TFourPointTransformationHandler::getResizeCursor(double angle) const
{
    // Working modulo 180 gives opposite directions the same cursor. An angle of 200 becomes 20 and
    // is horizontal, 45 is the falling diagonal, 90 is vertical and 120 is the rising diagonal.
    const int32_t r = int32_t(std::trunc(angle)) % 180;
    if (r < 23 || r > 158)
        return cursorResizeHorizontalEdge;
    if (r >= 114)
        return cursorResizeRisingDiagonal;
    if (r >= 78)
        return cursorResizeVerticalEdge;
    return cursorResizeFallingDiagonal;
}

TCursor TFourPointTransformationHandler::getCursor() const
{
    const bool ctrl = TInputUtils::isCtrlDown();
    // Over the interaction element the cursor depends on the object area: outside it shows
    // rotation where the mode allows it, inside it shows stamping or moving. Alt is tested before
    // Ctrl, so holding both shows the single-frame stamp.
    if (isNoHandleActive()) {
        if (!FIsCursorInObjectArea)
            return modeAllowsRotation(FMode) ? cursorRotate : cursorMove;
        if (onStamp && TInputUtils::isAltDown())
            return cursorStampSingleFrame;
        if (onStamp && ctrl)
            return cursorStampAllFrames;
        return cursorMove;
    }
    const THandleType handle = getActiveHandle();
    if (handle == TFPT::hetReferencePoint)
        return cursorReferencePoint;
    // These tests mirror the modifier choices in edgeDrag and cornerDrag, so a change there
    // usually needs one here.
    if (TFPT::isEdgeHandle(handle)) {
        if (FMode == fptmSkewOnly || (ctrl && TInputUtils::isShiftDown() && FMode == fptmFree))
            return cursorSkew;
        if (ctrl && FMode == fptmFree)
            return cursorFreeCorner;
        return getResizeCursor(FTransformation->getEdge(handle).FDirection.getAngle());
    }
    if (TFPT::isCornerHandle(handle)) {
        if (ctrl && FMode == fptmFree)
            return cursorFreeCorner;
        // A corner is resized along the direction between its two edges: angles of 0 and 90
        // average to 45, the falling diagonal.
        const double cwAngle = FTransformation->getCwEdge(handle).FDirection.getAngle();
        const double ccwAngle = FTransformation->getCcwEdge(handle).FDirection.getAngle();
        return getResizeCursor((cwAngle + ccwAngle) / 2);
    }
    return crDefault;
}

QString TFourPointTransformationHandler::getHint() const
{
    const bool resizeMode = FMode == fptmResizeOnly || FMode == fptmOrthogonalResizeAndCenteredRotateOnly;
    const THandleType handle = getActiveHandle();
    const char *key = nullptr;
    if (TFPT::isCornerHandle(handle))
        key = resizeMode ? "STRING_CONST.tool.fourPointTransformations.cornerHandle.resizeOnly.usage.hint"
                         : "STRING_CONST.tool.fourPointTransformations.cornerHandle.usage.hint";
    else if (TFPT::isEdgeHandle(handle))
        key = FMode == fptmSkewOnly ? "STRING_CONST.tool.fourPointTransformations.edgeHandle.skewOnly.usage.hint"
              : resizeMode          ? "STRING_CONST.tool.fourPointTransformations.edgeHandle.resizeOnly.usage.hint"
                                    : "STRING_CONST.tool.fourPointTransformations.edgeHandle.usage.hint";
    else if (handle == TFPT::hetReferencePoint)
        key = "STRING_CONST.tool.fourPointTransformations.objectCenterHandle.usage.hint";
    else if (isNoHandleActive() && !FIsCursorInObjectArea && modeAllowsRotation(FMode))
        key = "STRING_CONST.tool.fourPointTransformations.rotation.usage.hint";
    // States without a key, such as hovering inside the object, give an empty string.
    return key ? getTextValue(QString::fromLatin1(key)) : QString();
}

// --- element reactions --------------------------------------------------------------------------

void TFourPointTransformationHandler::updateObjectAreaState(TFloatPoint position)
{
    // The area counts only while the cursor is over the interaction element. On a handle, or with
    // an empty position, the state is false.
    const bool inArea = !position.isEmpty() && isNoHandleActive() && FTransformation->isInArea(position);
    if (inArea == FIsCursorInObjectArea)
        return;
    // Listeners are told only when the cursor crosses the border of the object, not on each move
    // within it.
    FIsCursorInObjectArea = inArea;
    if (onOperationOptionsChanged)
        onOperationOptionsChanged();
}

void TFourPointTransformationHandler::elementCursorEnter(THandleType element, TFloatPoint projectPos)
{
    // The hover fields are set first, because updateObjectAreaState reads them through
    // isNoHandleActive.
    FIsOverElement = true;
    FHoveredElement = element;
    updateObjectAreaState(projectPos);
    if (onCursorEnterHandle)
        onCursorEnterHandle(element);
}

void TFourPointTransformationHandler::elementCursorLeave(THandleType element)
{
    // Leaving an element the cursor has already entered another one from changes nothing.
    if (FIsOverElement && FHoveredElement == element)
        FIsOverElement = false;
    // The empty position forces the area state to false; the next hovering move works it out
    // again.
    updateObjectAreaState(TFloatPoint::asEmpty());
    if (onCursorLeaveHandle)
        onCursorLeaveHandle(element);
}

void TFourPointTransformationHandler::elementCursorMove(THandleType, TFloatPoint projectPos)
{
    FCurrentCursorPos = projectPos;
    // An empty press position means no button is held, so the move only updates the hover state.
    if (FCursorDownPos.isEmpty()) {
        updateObjectAreaState(projectPos);
    } else if (FCursorDownElement != TFPT::hetNone) {
        // Each move starts again from the quad at the press, so steps do not add up and a modifier
        // pressed or released during the drag takes effect on the next move.
        FTransformation->assign(*FInitialTransformation);
        if (TFPT::isCornerHandle(FCursorDownElement))
            cornerDrag(FCursorDownElement, projectPos);
        else if (TFPT::isEdgeHandle(FCursorDownElement))
            edgeDrag(FCursorDownElement, projectPos);
        else if (FCursorDownElement == TFPT::hetReferencePoint)
            referencePointDrag(projectPos);
        updateTransformation();
    } else {
        objectDrag(projectPos);
    }
    if (onCanvasCursorMove)
        onCanvasCursorMove(projectPos);
}

void TFourPointTransformationHandler::elementCursorDown(THandleType element, TFloatPoint projectPos,
                                                        TExtendedMouseButton button, TShiftState)
{
    // Stays empty for a rotation. objectDrag uses this to tell rotating from moving.
    FOverallDragStartPosition = TFloatPoint::asEmpty();
    FDragStartedInObjectArea = false;
    FCursorDownPos = projectPos;
    FCursorDownElement = element;
    FInitialTransformation->assign(*FTransformation);
    if (element != TFPT::hetNone)
        return;
    // Pressing outside the object rotates it where the mode allows that. With the right button, or
    // inside the object, the press starts a move instead.
    const bool startsRotation = !FIsCursorInObjectArea && button != embRight && modeAllowsRotation(FMode);
    if (!startsRotation) {
        FOverallMovementInitialTopLeft = FTransformation->getPosition(TFPT::hetTopLeft);
        FStampedOnMoveStart = false;
        FOverallDragStartPosition = projectPos;
    }
}

void TFourPointTransformationHandler::elementCursorUp(THandleType, TFloatPoint projectPos,
                                                      TExtendedMouseButton button, TShiftState shift)
{
    // Alt with the left button places the reference point at the cursor, unless the drag has
    // already stamped. The right button returns it to the centre.
    if (button == embLeft && shift.contains(ssAlt) && !FStampedOnMoveStart && getActiveHandle() == TFPT::hetNone) {
        FTransformation->setReferencePoint(projectPos, -1);
        updateTransformation();
    } else if (button == embRight) {
        FTransformation->setReferencePoint(TFPT::rpdCenter);
        updateTransformation();
    }
    // Comes after the reference point change, so that this belongs to the finalized action.
    finalizeChange();
    FStampedOnMoveStart = false;
    // Clearing the press position turns later moves back into hovering.
    FCursorDownPos = TFloatPoint::asEmpty();
    if (onDragEnded)
        onDragEnded();
}

void TFourPointTransformationHandler::setDisplayScale(float displayScale)
{
    // The interaction element calls this before each rendering, so an unchanged scale must not
    // move the overlays again.
    if (displayScale == FDisplayScale)
        return;
    FDisplayScale = displayScale;
    applyTransformationHandlesToOverlays();
}

// --- drags --------------------------------------------------------------------------------------

void TFourPointTransformationHandler::cornerDrag(THandleType handle, TFloatPoint target)
{
    if (FMode == fptmRotateOnly || FMode == fptmSkewOnly)
        return;
    const bool shift = TInputUtils::isShiftDown();
    const bool alt = TInputUtils::isAltDown();
    const bool ctrl = TInputUtils::isCtrlDown();
    TFourPointTransformation &t = *FTransformation;
    if (!ctrl) {
        // Without Ctrl the quad is scaled, with Alt taking precedence over Shift, which is then
        // passed on as a flag. With Ctrl the corner is distorted, which only free mode does;
        // elsewhere the quad stays as it was at the press.
        if (alt)
            t.moveCornerPointCenterScaled(handle, target, shift);
        else if (shift)
            t.moveCornerPointProportionalScaling(handle, target);
        else
            t.moveCornerPointScaling(handle, target);
    } else if (FMode == fptmFree) {
        if (shift && alt)
            t.moveCornerPointEdgeSymmetric(handle, target);
        else if (alt)
            t.moveCornerPointDiagonalInverted(handle, target);
        else if (shift)
            t.moveCornerPointOnNearesNeibourEdge(handle, target);
        else
            t.moveCornerPointFreely(handle, target);
    }
    if (FCornerSnapMode == csmOnCornerMove || FCornerSnapMode == csmOnCornerMoveAndEdgeMove)
        t.snapCornersToMiddles();
}

void TFourPointTransformationHandler::edgeDrag(THandleType handle, TFloatPoint target)
{
    if (FMode == fptmRotateOnly)
        return;
    const bool shift = TInputUtils::isShiftDown();
    const bool alt = TInputUtils::isAltDown();
    const bool ctrl = TInputUtils::isCtrlDown();
    TFourPointTransformation &t = *FTransformation;
    if (FMode == fptmSkewOnly) {
        t.moveEdgeCenterOnEdge(handle, target, alt);
    } else {
        const bool freeMode = FMode == fptmFree;
        // Shift alone makes no difference here: an edge dragged without Alt and Ctrl is moved the
        // same way with or without it.
        if (!alt && !ctrl)
            t.moveEdgeOnDiagonal(handle, target);
        else if (shift && ctrl && !alt)
            t.moveEdgeCenterOnEdge(handle, target, false);
        else if (alt && !ctrl)
            t.moveEdgesCenterPointScaled(handle, target);
        else if (!freeMode)
            ; // the remaining combinations distort, which the resize modes do not allow
        else if (ctrl && !shift && !alt)
            t.moveEdgeCenterFreely(handle, target, false);
        else if (ctrl && alt && !shift)
            t.moveEdgeCenterFreely(handle, target, true);
        else
            t.moveEdgeCenterOnEdge(handle, target, true);
    }
    if (FCornerSnapMode != csmOnCornerMoveAndEdgeMove)
        return;
    // The resize modes also hand over the last accepted quad for snapping, while the modes that
    // may slant edges snap from the current corners alone.
    if (FMode == fptmFree || FMode == fptmSkewOnly)
        t.snapCornersToMiddles();
    else
        t.snapCornersToMiddles(*FPreviousTransformation);
}

void TFourPointTransformationHandler::referencePointDrag(TFloatPoint target)
{
    if (FMode != fptmFree && FMode != fptmRotateOnly)
        return;
    // Dividing by the scale keeps the distance the same on screen: 8 project units at scale 1, 4
    // at scale 2 and 16 at scale 0.5.
    FTransformation->setReferencePoint(target, 8.0 / FDisplayScale);
}

void TFourPointTransformationHandler::objectDrag(TFloatPoint target)
{
    if (FOverallDragStartPosition.isEmpty()) {
        // Alt is left to elementCursorUp, which sets the reference point when the button is
        // released.
        if (!modeAllowsRotation(FMode) || TInputUtils::isAltDown())
            return;
        // The rotation is applied to the quad from the press, so angles from earlier moves do not
        // add up.
        FTransformation->assign(*FInitialTransformation);
        const TFloatPoint reference = FTransformation->getPosition(TFPT::hetReferencePoint);
        const double a0 = TFloatPointMath::getAngle(reference, FCursorDownPos);
        const double a1 = TFloatPointMath::getAngle(reference, target);
        double degrees;
        if (TInputUtils::isShiftDown()) {
            const int32_t d = int32_t(std::trunc(a1)) - int32_t(std::trunc(a0));
            // Integer division snaps towards zero in steps of 15. Subtracting the current angle
            // makes the snapped value the target instead of an addition: a drag of 40 degrees with
            // a current angle of 10 gives 30 - 10 = 20.
            degrees = (d / 15) * 15 - FTransformation->getRotationAngleToRightEdgeCenter();
        } else if (TInputUtils::isCtrlDown()) {
            degrees = int32_t(std::trunc(a1)) - int32_t(std::trunc(a0)) -
                      FTransformation->getRotationAngleToRightEdgeCenter();
        } else {
            degrees = a1 - a0;
        }
        FTransformation->rotate(degrees);
        updateTransformation();
        return;
    }

    const TFloatPoint start = FOverallDragStartPosition;
    // Stamping waits until the cursor enters another whole pixel, so a click that only trembles
    // does not stamp. From 10.2 to 10.9 nothing happens, at 11.0 onStamp is called with the start
    // position. If it returns false, the next move tries again.
    if (onStamp && !FStampedOnMoveStart &&
        (std::floor(target.Fx) != std::floor(start.Fx) || std::floor(target.Fy) != std::floor(start.Fy)))
        FStampedOnMoveStart = onStamp(start);
    TFloatPoint displacement;
    if (TInputUtils::isShiftDown()) {
        // Shift restricts the move to guide lines through the object's centre: the moved centre is
        // projected onto the nearest line, and the distance from the old centre becomes the
        // displacement.
        const TFloatPoint center = FInitialTransformation->getEdgeCenterDiagonalsCrossPoint();
        const TFloatPoint moved = center.add(target.subtract(start));
        displacement = FInitialTransformation->getNearestPointOnLinesFromCenter(moved).subtract(center);
    } else {
        // Whole steps keep the corner on its fraction: 10.5 dragged by 3.7 moves by 3 to 13.5.
        displacement = target.subtract(start).truncate();
    }
    // Always measured from the top left corner stored at the press, so no reset to the initial
    // quad is needed before it.
    FTransformation->realign(FOverallMovementInitialTopLeft.add(displacement));
    updateTransformation();
}
