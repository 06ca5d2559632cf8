/*
 * Turns raw wheel deltas into whole steps and runs the action the preferences assign to the held
 * modifier. The entry point first refuses events it should not take, then adds the delta to a
 * stored remainder, and only a full step reaches one of the actions. Those actions change the
 * zoom, brush, colour, tile, halftone slot or frame and mostly announce the change through events
 * or a cursor refresh. The instance keeps just the wheel remainder and the zoom anchor between
 * calls; the other actions are static and work on the current project, brush and shared values.
 */
#include "tools/MouseWheelProcessing.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "canvas/DrawingAreaGeometry.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/MathUtils.h"
#include "core/SharedGlobalUIValues.h"
#include "fileio/BrushContainer.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "painting/PaintModeSettings.h"
#include "platform/InputUtils.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "tilemap/TileMappingUtils.h"
#include "tools/CanvasTool.h"
#include "tools/ToolManager.h"

namespace {

constexpr int32_t wheelDeltaPerStep = 120;
// Limits the shorter side of the brush, the one the wheel steps directly. The longer side follows
// in proportion and is not held to this value.
constexpr int32_t maxWheelBrushSize = 1500;

// Being a function-local static, the set exists from its first use, whatever the order of
// registration. Its callbacks are empty until then, so callers test each one before calling it.
TMouseWheelFormQueries &formQueries()
{
    static TMouseWheelFormQueries queries;
    return queries;
}

TBrushContainerWheelSelection &brushContainerSelection()
{
    static TBrushContainerWheelSelection selection;
    return selection;
}

std::unique_ptr<TMouseWheelProcessing> &instance()
{
    static std::unique_ptr<TMouseWheelProcessing> processing;
    return processing;
}

// value mod count, never negative; 64-bit so that no step count overflows.
int32_t wrap(int64_t value, int32_t count)
{
    // The remainder in C++ takes the sign of value, hence the second round: -1 with count 256
    // gives -1, then 255, and 256 gives 0. count must be above zero, which callers ensure before
    // they get here.
    return int32_t(((value % count) + count) % count);
}

TBitmapBrush *currentBrush()
{
    IDrawingFramework *framework = getDrawingFramework();
    // The global brush is used only when there is no framework. A framework without a brush gives
    // null, which callers have to check.
    return framework ? framework->brush() : bitmapBrush();
}

// The framework's project is the current one; without a framework the global is asked.
TProject *currentWheelProject()
{
    IDrawingFramework *framework = getDrawingFramework();
    return framework ? framework->getProject() : currentProject;
}

void refreshCursor(bool allowMidOperation)
{
    if (IDrawingFramework *framework = getDrawingFramework())
        framework->cursorRefresh(allowMidOperation);
}

void dispatchUiUpdate(TUiUpdateElementsSet elements)
{
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(elements));
}

// The view's zoom steps are the geometry's; one set to the view's zoom value answers them.
int32_t nextZoomValue(IDrawingArea &area, int32_t steps)
{
    ICanvasViewInformation *view = area.canvasViewInformation();
    TDrawingAreaGeometry zoomSteps(view ? view->getCanvasId() : QString());
    // The steps are worked out on this local geometry, so the view keeps its zoom until the caller
    // sets the returned value.
    zoomSteps.setZoomValue(area.getZoomValue());
    return zoomSteps.getNextZoomValue(steps);
}

} // namespace

void registerMouseWheelFormQueries(TMouseWheelFormQueries queries)
{
    // A new registration replaces the whole set, including callbacks the new one leaves empty.
    formQueries() = std::move(queries);
}

void registerBrushContainerWheelSelection(TBrushContainerWheelSelection selection)
{
    brushContainerSelection() = std::move(selection);
}

int32_t TMouseWheelProcessing::decodeMouseWheelDelta(int32_t delta)
{
    // Nothing is carried over here, unlike in the wheel entry point: two deltas of 60 give 0 each
    // time, and -250 gives -2.
    return delta / wheelDeltaPerStep;
}

TMouseWheelOptions TMouseWheelProcessing::optionForKeys(TShiftState heldKeys)
{
    // The first match wins, so Shift and Ctrl held together select the Shift option.
    if (heldKeys.contains(ssShift))
        return preferences.mouseWheelOptionShift;
    if (heldKeys.contains(ssCtrl))
        return preferences.mouseWheelOptionCtrl;
    if (heldKeys.contains(ssAlt))
        return preferences.mouseWheelOptionAlt;
    return preferences.mouseWheelOption;
}

bool TMouseWheelProcessing::processCanvasMouseWheelAction(int32_t delta, bool skipFormsHavingIndividualProcessing)
{
    TShiftState held;
    if (TInputUtils::isShiftDown())
        held.include(ssShift);
    if (TInputUtils::isCtrlDown())
        held.include(ssCtrl);
    if (TInputUtils::isAltDown())
        held.include(ssAlt);
    if (TInputUtils::isMiddleMouseButtonDown())
        held.include(ssMiddle);
    return processCanvasMouseWheelAction(delta, skipFormsHavingIndividualProcessing, held);
}

bool TMouseWheelProcessing::processCanvasMouseWheelAction(int32_t delta, bool skipFormsHavingIndividualProcessing,
                                                          TShiftState heldKeysAndButtons)
{
    // These refusals, like the ones below, come before the remainder is touched, so an event left
    // to others adds nothing to the next step.
    if (heldKeysAndButtons.contains(ssMiddle) || delta == 0)
        return false;

    TMouseWheelOptions option = optionForKeys(heldKeysAndButtons);
    TToolManager *tools = toolManager();
    // With the magnify tool active the wheel zooms, whatever option the modifiers selected.
    if (TCanvasTool *tool = tools ? tools->getActiveTool(true) : nullptr; tool && tool->getId() == tlMagnify)
        option = mwoZoom;
    if (!currentWheelProject())
        return false;

    const TMouseWheelFormQueries &queries = formQueries();
    // Only callers that ask for it yield to a form with its own wheel handling. An unregistered
    // query counts as a no.
    if (skipFormsHavingIndividualProcessing && queries.formUnderMouseHasOwnWheelHandling &&
        queries.formUnderMouseHasOwnWheelHandling())
        return false;
    if (queries.isModalFormOpen && queries.isModalFormOpen())
        return false;
    // High-resolution wheels and touchpads send parts of a notch: they add up to whole steps,
    // and a turn the other way starts afresh. A part taken is the wheel's, even before it
    // makes a step.
    if ((FWheelDeltaRemainder < 0) != (delta < 0))
        FWheelDeltaRemainder = 0;
    // A remainder of 80 and a delta of 50 make 130: one step, with 10 kept. A delta of -50 instead
    // drops the 80 first and leaves -50 with no step. The sum is 64-bit because a raw delta near
    // the 32-bit limit could overflow it.
    const int64_t total = int64_t(FWheelDeltaRemainder) + delta;
    const int32_t steps = int32_t(std::clamp<int64_t>(total / wheelDeltaPerStep, INT32_MIN, INT32_MAX));
    FWheelDeltaRemainder = int32_t(total % wheelDeltaPerStep);
    if (steps == 0)
        return true;

    IDrawingFramework *framework = getDrawingFramework();
    IDrawingArea *area = framework ? framework->activeDrawingArea() : nullptr;
    // The view's canvas itself under the pointer: not the scroll bars, zoom bar or status strip
    // around it, nor a window lying over it.
    const bool mouseOnCanvas = area && area->isMouseOnCanvas();
    // The option was settled above with the tool active at that moment, so releasing the temporary
    // tool does not change which action runs.
    if (tools && tools->isTemporaryToolActive())
        tools->releaseTemporaryTool();

    // Only the two zoom actions need the pointer on the canvas; the others run wherever it is. A
    // zoom skipped for that reason still counts as handled.
    switch (option) {
    case mwoZoom:
        if (mouseOnCanvas)
            modifyZoomLevel(steps, false);
        break;
    case mwoZoomAndCenter:
        if (mouseOnCanvas)
            modifyZoomLevel(steps, true);
        break;
    case mwoSwitchColor:
        cycleColorSlot(steps);
        break;
    case mwoBrushSize:
        modifyBrushSize(steps);
        break;
    case mwoSwitchFrame:
        switchFrame(steps);
        break;
    case mwoSwitchAnimBrushFrame:
        switchAnimBrushFrame(steps);
        break;
    case mwoGetBrushFromContainer:
        if (const TBrushContainerWheelSelection &select = brushContainerSelection())
            select(steps);
        break;
    case mwoSwitchTile:
        switchBrushTile(steps);
        break;
    case mwoSwitchHalftonePattern:
        switchHalftonePatternSlot(steps);
        break;
    case mwoSwitchGradientColor:
        cycleGradientColorSlot(steps);
        break;
    }
    refreshCursor(false);
    return true;
}

// Applies the zoom steps either centred on a remembered project point or aligned to the pointer.
// The anchor is two values taken together, the screen position and the project position under it,
// and they must be replaced together.
void TMouseWheelProcessing::modifyZoomLevel(int32_t delta, bool centerToMouse)
{
    IDrawingFramework *framework = getDrawingFramework();
    IDrawingArea *area = framework ? framework->activeDrawingArea() : nullptr;
    if (!area)
        return;
    // The distance is checked per axis and must exceed the limit: with an anchor at x 100, a mouse
    // at 116 keeps it and one at 117 takes a new one. The 64-bit differences keep the undefined
    // start value or far positions from overflowing.
    const TPoint mouse = area->getDesktopMousePos();
    // Steps without moving the mouse keep centring on the same project point, free of the drift
    // that converting the moved view back would bring.
    if (FZoomMouseScreenPos == undefinedPoint ||
        std::llabs(int64_t(mouse.x) - FZoomMouseScreenPos.x) > zoomAnchorDistance ||
        std::llabs(int64_t(mouse.y) - FZoomMouseScreenPos.y) > zoomAnchorDistance) {
        FZoomMouseScreenPos = mouse;
        FMouseWheelProjectPos = area->getMouseProjectPos();
    }
    const int32_t value = nextZoomValue(*area, delta);
    // Centring uses the remembered anchor, while aligning reads the pointer's present canvas and
    // project positions and so does not depend on it.
    if (centerToMouse)
        area->setZoomValueAndCenter(value, FMouseWheelProjectPos);
    else
        area->setZoomValueAligned(value, area->getMouseCanvasPos(), area->getMouseProjectPos(), delta > 0);
    // The visible area is read after the zoom has been set, so the views are repositioned for the
    // new zoom.
    framework->repositionViews(area->visibleProjectArea(), false);
}

// Steps the shorter side of the brush and derives the longer one from it, then rebuilds or
// rescales the brush by its type.
void TMouseWheelProcessing::modifyBrushSize(int32_t delta)
{
    TBitmapBrush *brush = currentBrush();
    if (delta == 0 || !brush)
        return;
    const int32_t width = brush->width();
    const int32_t height = brush->height();
    const int32_t a = std::min(width, height);
    // The step count is adjusted to the shorter side a. With a at 50, three steps become 3 * 50 /
    // 10 = 15. With a at 3, five steps down are more than the side has and become a single one,
    // giving 2. A side of 1 cannot shrink and returns early.
    int64_t steps = delta;
    if (steps < 0 && a == 1)
        return;
    if (steps < 0 && a < -steps)
        steps = -1;
    // Fast wheeling changes the size by tenths of the brush.
    if (std::llabs(steps) > 1)
        steps = steps * a / 10;

    // The other side follows in proportion; multiplied first so that an exact half (1001 x 1500
    // / 1000) stays exact and rounds up.
    int32_t newWidth;
    int32_t newHeight;
    // A brush of 20 x 40 turned by three steps gets 6 added to its width, giving 26, and the
    // height becomes 26 * 40 / 20 = 52. The clamp keeps the stepped side at 1 or more when the
    // reduction equals the whole side, as with ten steps down from 10.
    if (width < height) {
        newWidth = int32_t(std::clamp<int64_t>(width + steps, 1, maxWheelBrushSize));
        newHeight = int32_t(roundHalfAwayFromZero(double(newWidth) * height / width));
    } else {
        newHeight = int32_t(std::clamp<int64_t>(height + steps, 1, maxWheelBrushSize));
        newWidth = int32_t(roundHalfAwayFromZero(double(newHeight) * width / height));
    }
    newWidth = std::max(newWidth, 1);
    newHeight = std::max(newHeight, 1);

    // Rectangles and ovals are created anew at the target size, so they need no stored original;
    // text and picture brushes hold pixels that have to be scaled.
    switch (brush->brushType()) {
    case BtRectangle:
        brush->createRectangle(newWidth, newHeight);
        break;
    case BtOval:
        brush->createCircle(newWidth, newHeight);
        break;
    case BtText:
    case BtPicture:
        // From the brush as it was defined, so that repeated changes add no scaling losses.
        if (TBrushProcessingStorage *storage = brushProcessingStorage())
            storage->getRestoreBrush(*brush);
        brush->scale(newWidth, newHeight);
        break;
    }
    refreshCursor(false);
    dispatchAppEventIfRunning(std::make_unique<TBrushModificationEvent>(brush, true));
}

void TMouseWheelProcessing::setForegroundColor(int32_t color, bool forceTransparent)
{
    if (!sharedGlobalUIValues)
        return;
    // Both values are set before the event goes out, so its receivers find the colour and the flag
    // matching.
    sharedGlobalUIValues->setForegroundDrawingColor(color);
    sharedGlobalUIValues->setForceForegroundColorTransparent(forceTransparent);
    dispatchAppEventIfRunning(std::make_unique<TDrawingColorChangedEvent>());
}

void TMouseWheelProcessing::cycleColorSlot(int32_t delta)
{
    if (!sharedGlobalUIValues)
        return;
    // The palette index runs in a ring of 256: one step up from 255 gives 0, one step down from 0
    // gives 255. The result therefore fits the 8-bit brush colour below.
    const int32_t index = wrap(int64_t(sharedGlobalUIValues->getForegroundDrawingColor()) + delta, 256);
    setForegroundColor(index, false);
    // The brush gets the new colour too, and its transparent colour is passed back unchanged.
    if (TBitmapBrush *brush = currentBrush())
        brush->setColors(uint8_t(index), brush->transparentColor());
    refreshCursor(true);
}

void TMouseWheelProcessing::cycleGradientColorSlot(int32_t delta)
{
    TProject *project = currentWheelProject();
    const TGradientCollection *gradients = project ? project->getGradients() : nullptr;
    TGradient *gradient = gradients ? gradients->selectedGradient() : nullptr;
    // An empty gradient must stop here, because wrap divides by the length.
    if (!gradient || gradient->getLength() <= 0)
        return;
    const int32_t length = gradient->getLength();
    // A slot without a palette index (an auto slot no key slot closes) is passed over in the
    // wheel's direction; when no slot has one, the colour and the cycle position stay.
    const int32_t direction = delta < 0 ? -1 : 1;
    // With four slots, the cycle at 1 and one step up, the search starts at slot 2; if that has no
    // colour it goes on to 3. The jump uses the full delta, the search single slots. It looks at
    // no more than length slots, so it ends even when none has a colour.
    int32_t slot = wrap(int64_t(gradient->currentCycleIndex()) + delta, length);
    for (int32_t tried = 1; tried < length && gradient->getSlot(slot)->paletteIndex < 0; ++tried)
        slot = wrap(int64_t(slot) + direction, length);
    const int32_t color = gradient->getSlot(slot)->paletteIndex;
    if (color < 0)
        return;
    // The cycle position moves along with the colour, so the next wheel step continues from the
    // slot found here.
    gradient->setCycleIndex(slot);
    setForegroundColor(color, false);
    if (TBitmapBrush *brush = currentBrush())
        brush->setColors(uint8_t(color), brush->transparentColor());
    refreshCursor(true);
}

void TMouseWheelProcessing::switchBrushTile(int32_t delta)
{
    TBitmapBrush *brush = currentBrush();
    TProject *project = currentWheelProject();
    if (delta == 0 || !brush || !project || !project->isTileMappingEnabled())
        return;
    TTileMappingUtils::cycleBrushTile(*brush, *project, delta);
    refreshCursor(false);
}

void TMouseWheelProcessing::switchHalftonePatternSlot(int32_t delta)
{
    // One event goes out before the slot changes and one after it, in this order. Both are sent
    // even when there are no paint mode settings to change.
    dispatchUiUpdate({ueBeforePaintModeSettingUpdate});
    if (paintModeSettings)
        paintModeSettings->cycleHalftonePatternSlot(delta);
    dispatchUiUpdate({uePaintModeSettingUpdate});
}

void TMouseWheelProcessing::switchFrame(int32_t delta)
{
    TProject *project = currentWheelProject();
    if (!project)
        return;
    const int32_t count = project->getFrameCount();
    if (count <= 0)
        return;
    // Frame indices start at 1, so the wrap works on the index minus one. With three frames, one
    // step up from 3 gives 1 and one step down from 1 gives 3.
    const int32_t index = wrap(int64_t(project->getActiveFrameIndex()) - 1 + delta, count) + 1;
    project->setActiveFrameIndex(index);
    dispatchUiUpdate({ueActiveFramePixelDisplay, ueAnimationSettings, ueColorPalettes});
}

void TMouseWheelProcessing::switchAnimBrushFrame(int32_t delta)
{
    TBitmapBrush *brush = currentBrush();
    // A brush with a single frame has nothing to switch to, so no event is sent for it.
    if (!brush || brush->getFrameCount() <= 1)
        return;
    brush->setCurrentFrameIndex(brush->currentFrameIndex() + delta);
    dispatchAppEventIfRunning(std::make_unique<TBrushActiveFrameChangedEvent>(brush));
    refreshCursor(false);
}

TMouseWheelProcessing *mouseWheelProcessing()
{
    return instance().get();
}

void initializeMouseWheelProcessing()
{
    // A repeated call replaces the instance, which also drops its wheel remainder and zoom anchor;
    // pointers obtained earlier are then no longer valid.
    instance() = std::make_unique<TMouseWheelProcessing>();
}

void finalizeMouseWheelProcessing()
{
    instance().reset();
}
