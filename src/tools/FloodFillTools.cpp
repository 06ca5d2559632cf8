/*
 * Fills the region around a clicked pixel and lets the user drag a direction for the fill types
 * that need one. TFloodFillTool keeps the press point; on release it finishes a plain fill at
 * once, or hands the detected area to TPreparedShapeFillTool, which repaints a preview on each
 * move and calls back with the direction or a reset. Both ways lead to postProcessAndStoreChanges,
 * which fills the frames with their copies inside one combined operation. Detecting, filling and
 * storing share the project's modification map, so the order in which it is cleared and gathered
 * matters.
 */
#include "tools/FloodFillTools.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "canvas/ShapedOverlays.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Preferences.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "painting/FloodFillHandler.h"
#include "painting/PaintModeSettings.h"
#include "painting/PatternDrawProcessor.h"
#include "painting/StereoDrawProcessor.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"
#include "tools/ToolUtils.h"

namespace {

constexpr uint16_t vkSpace = 0x20;

TShapeFillMode settingsFillMode()
{
    return shapeFillModeSettings ? shapeFillModeSettings->fillMode : ftPaintMode;
}

TBitmapBrush *currentBrush(IDrawingFramework *framework)
{
    return framework != nullptr ? framework->brush() : nullptr;
}

// The fallback PMPaint means that a tool without a framework is never taken to be changing the
// pixel selection.
TPaintMode frameworkPaintMode(IDrawingFramework *framework)
{
    return framework != nullptr ? framework->paintMode() : PMPaint;
}

// Runs an action when it goes out of scope, also when an exception passes.
class TScopeExit {
public:
    explicit TScopeExit(std::function<void()> action) : FAction(std::move(action)) {}
    // The action must not throw: destructors are noexcept by default, so an exception leaving this
    // one would end the program.
    ~TScopeExit() { FAction(); }
    // A copy would run the action a second time.
    TScopeExit(const TScopeExit &) = delete;
    TScopeExit &operator=(const TScopeExit &) = delete;

private:
    std::function<void()> FAction;
};

// Hands the prepared tool the project events that change what it previews on.
class TPreparedFillEventHandler : public TAppEventHandler {
public:
    explicit TPreparedFillEventHandler(std::function<void()> onChange) : FOnChange(std::move(onChange)) {}
    bool canProcess(TAppEvent &event) override
    {
        auto *projectEvent = dynamic_cast<TProjectEvent *>(&event);
        if (projectEvent == nullptr)
            return false;
        // The "before" elements count too, so the preview can be taken back while the old frame or
        // layer is still the active one.
        const TProjectEventElementsSet elements = projectEvent->elements();
        return elements.contains(peBeforeActiveFrameChange) || elements.contains(peActiveFrameChanged) ||
               elements.contains(peBeforeActiveLayerChange) || elements.contains(peActiveLayerChanged);
    }
    void process(TAppEvent &) override { FOnChange(); }

private:
    std::function<void()> FOnChange;
};

// Whether a pixel of the active frame in area differs from the backup the fill started from.
// Without a backup to compare with, the area counts as changed.
bool activeFrameDiffersFromBackup(TProject &project, const TRectangle &area)
{
    TProjectLayer *layer = project.getLayerStack().getActiveLayer();
    TFramePlanes *planes = layer != nullptr && layer->hasFrames() ? layer->framePlanes() : nullptr;
    if (planes == nullptr)
        return true;
    const int32_t frameIndex = project.getActiveFrameIndex();
    // Both planes are compared, as a fill may change the alpha and leave the colour alone.
    for (const TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
        const TFrame *frame = planes->getFrame(plane, frameIndex);
        if (frame == nullptr)
            continue;
        const TFrame *backup = project.getPlaneBackupFrame(plane);
        if (backup == nullptr)
            return true;
        // Rows are read from both frames into buffers of one width, so the area is limited to what
        // the two have in common.
        TRectangle rows = area;
        rows.clip(TRectangle::fromValues(std::min(frame->width(), backup->width()),
                                         std::min(frame->height(), backup->height())));
        if (rows.isEmpty())
            continue;
        std::vector<uint8_t> current(size_t(rows.width));
        std::vector<uint8_t> before(size_t(rows.width));
        // The bottom row is included: top 5 and bottom 7 compare rows 5, 6 and 7. The first row
        // that differs settles the answer.
        for (int32_t y = rows.top; y <= rows.getBottom(); ++y) {
            frame->getPixels(rows.left, y, current.data(), rows.width);
            backup->getPixels(rows.left, y, before.data(), rows.width);
            if (current != before)
                return true;
        }
    }
    return false;
}

} // namespace

int32_t indexOfInteger(std::span<const int32_t> values, int32_t lastIndex, int32_t value)
{
    // Limits the search to the values that exist: three values with a lastIndex of 10 are searched
    // up to index 2. The size is made signed before the subtraction, so an empty list gives -1 and
    // the loop does not run.
    const int32_t last = std::min<int64_t>(lastIndex, int64_t(values.size()) - 1);
    for (int32_t i = 0; i <= last; ++i)
        if (values[size_t(i)] == value)
            return i;
    return -1;
}

// --- TFloodFillTool ---------------------------------------------------------------------------------

TFloodFillTool::TFloodFillTool(IDrawingFramework *drawingFramework) : TDrawTool(drawingFramework)
{
    FRespectLayerVisibility = true;
    FRespectLayerLock = true;
    FRequiresLayerWithFrames = false;
    FAllowsTemporaryPipette = true;
    FAllowsTemporaryLayerMover = true;
    FAutoScroll = true;
    FSupportsDoubleClick = false;
    FSupportsAlpha = true;
    FSupportsSmartCopy = true;
    FSupportsPressure = false;
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
}

TFloodFillTool::~TFloodFillTool() = default;

bool TFloodFillTool::getRespectLayerLock()
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return false;
    // A fill that only changes the pixel selection leaves the layer's pixels alone, so a locked
    // layer need not stop it.
    if (project->getProposedShapeFillType() == ftPaintMode && frameworkPaintMode(drawingFramework()) == PMSelection)
        return false;
    return true;
}

void TFloodFillTool::doStartDraw(TFloatPoint projectPos)
{
    // Every later detection for this fill, on each frame, starts from this point.
    FFillStart = projectPos;
    if (IDrawingFramework *framework = drawingFramework())
        framework->resetStereoDrawingShiftValues();
    doMove(projectPos);
}

void TFloodFillTool::doMove(TFloatPoint projectPos)
{
    dispatchNow(TCursorPositionInfoEvent(projectPos, false));
}

void TFloodFillTool::doEndDraw(TFloatPoint /*projectPos*/)
{
    // Without a direction the fill needs no second step. Start and end are both the press point,
    // and where the button was released plays no part.
    if (!directionalShapeFillModes.contains(settingsFillMode())) {
        FFillOrientationStart = FFillStart;
        FFillOrientationEnd = FFillStart;
        finish();
        return;
    }
    // The area found here is what the prepared tool previews on. It also marks this tool as having
    // something to revert in stop.
    setModifiedArea(detectFillArea(FFillStart));
    TToolManager *manager = toolManager();
    auto *prepared =
        manager ? dynamic_cast<TPreparedShapeFillTool *>(manager->findTool(tlPreparedShapeFill)) : nullptr;
    // A false result means that nothing can be filled, and the tool is then not switched. The
    // inverse flag comes from the button pressed, and the true after the drawing area makes the
    // prepared tool take its preview back, since this tool fills anew from the callback. Both
    // callbacks capture this tool, which therefore has to outlive the prepared fill.
    if (prepared != nullptr &&
        prepared->start(modifiedArea(), FFillStart.intPoint(false), activeDrawAction() == cdaBackground,
                        getActiveDrawingArea(), true, tlfloodfill,
                        [this](TPoint start, TPoint end) { postProcessPreparedFill(start, end); },
                        [this] { resetAfterPreparedFill(); }))
        manager->setActiveTool(tlPreparedShapeFill);
    renderPendingViewUpdates(drawingFramework());
}

TRectangle TFloodFillTool::detectFillArea(TFloatPoint position)
{
    TProject *project = getActiveProject();
    if (project == nullptr || project->modificationMap() == nullptr || position.isEmpty())
        return TRectangle::emptyRectangle();
    TRectangle clip = TRectangle::emptyRectangle();
    // With pattern drawing on, the search is given the pattern area that holds the clicked
    // position.
    if (project->isPatternDrawingEnabled() && project->patternDrawProcessor() != nullptr)
        clip = project->patternDrawProcessor()->getPatternArea(int32_t(position.Fx), int32_t(position.Fy));
    TBooleanMap *mask = nullptr;
    // A fill that changes the selection must not be masked by it, so it only makes sure that there
    // is one. Other fills stay inside an enabled selection.
    if (modifiesPixelSelection())
        ensureSelectionForDrawing(false);
    else if (project->isPixelSelectionEnabled() && project->pixelSelection() != nullptr)
        mask = project->pixelSelection()->map();
    const TShapeFillModeSettings *settings = shapeFillModeSettings.get();
    // Marks the region in the modification map and returns its bounds. Without settings it runs
    // with tolerance 0 and both options off.
    return TFloodFillHandler::detectAreaToFill(*project->modificationMap(), mask, clip, position.intPoint(false),
                                               project->getLayerStack(), project->getActiveFrameIndex(),
                                               settings ? settings->tolerance : 0, settings && settings->isolated,
                                               settings && settings->stopOnVisibleLayers);
}

void TFloodFillTool::fillDetectedArea(TPoint directionStart, TPoint directionEnd, bool inverse,
                                      const TRectangle &area)
{
    TProject *project = getActiveProject();
    if (project == nullptr || area.isEmpty())
        return;
    // Works on the bits the last detectFillArea left in the map, so the map must not be cleared
    // between the two calls.
    TToolUtils::applyShapeFill(project, currentBrush(drawingFramework()),
                               project->modificationMap(), area, directionStart, directionEnd,
                               frameworkPaintMode(drawingFramework()), project->getProposedShapeFillType(), inverse,
                               true);
}

void TFloodFillTool::postProcessAndStoreChanges()
{
    TProject *project = getActiveProject();
    if (project == nullptr) {
        reset();
        return;
    }
    TOperationHistory *history = project->operationHistory();
    history->openCombinedOperation();
    TBitmapBrush *brush = currentBrush(drawingFramework());
    // The brush's place in its animation is noted before the fills because storeFrameFill plays it
    // on after each frame. The zeros used without a brush are never applied, as the restore below
    // asks for one.
    const int32_t brushFrame = brush ? brush->currentFrameIndex() : 0;
    const int32_t brushDirection = brush ? brush->playbackDirection() : 0;
    {
        // The undo step closes and the tool resets even when a fill throws.
        TScopeExit closing([this, history] {
            history->closeCombinedOperation();
            reset();
        });
        // Any rewind of the brush happens before the scope ends, thus while the combined operation
        // is still open.
        fillSelectedFrames();
        if (appPresets.rewindAnimbrush && brush != nullptr) {
            if (brush->currentFrameIndex() != brushFrame) {
                brush->setCurrentFrameIndex(brushFrame);
                dispatchNow(TBrushActiveFrameChangedEvent(brush));
            }
            brush->setPlaybackDirection(brushDirection);
        }
    }
    dispatchNow(TObjectStartEndInfoEvent());
    dispatchNow(TObjectSizeInfoEvent());
    if (IDrawingFramework *framework = drawingFramework())
        framework->resetStereoDrawingShiftValues();
}

void TFloodFillTool::fillSelectedFrames()
{
    TProject *project = getActiveProject();
    if (project == nullptr)
        return;
    // Takes back what the tool has changed so far, so that detection sees the original pixels.
    revertAllModified();
    const int32_t activeFrame = project->getActiveFrameIndex();
    std::vector<int32_t> frames = project->timeLine() ? project->timeLine()->getSelectedFrames() : std::vector<int32_t>{};
    // The selected frames count only if the active one is among them: with 2, 3 and 4 selected,
    // active frame 3 fills all three, while active frame 7 fills just itself. A missing time line
    // also ends up with the active frame.
    if (indexOfInteger(frames, int32_t(frames.size()) - 1, activeFrame) < 0)
        frames = {activeFrame};
    // The frame active at the click is active again afterwards, also when a fill throws.
    TScopeExit restoreFrame([project, activeFrame] {
        if (project->getActiveFrameIndex() != activeFrame)
            project->setActiveFrameIndex(activeFrame);
    });
    const bool selectionFill = modifiesPixelSelection();
    for (const int32_t frame : frames) {
        if (project->getActiveFrameIndex() != frame)
            project->setActiveFrameIndex(frame);
        // Each frame has its own picture, so the region is detected anew from the same press
        // point, without bits left over from the frame before.
        project->clearModificationMap();
        setModifiedArea(detectFillArea(FFillStart));
        fillDetectedArea(FFillOrientationStart.intPoint(false), FFillOrientationEnd.intPoint(false), isInverse(),
                         modifiedArea());
        storeFrameFill();
        // The pixel selection belongs to the project and not to a frame, so a single pass is made.
        if (selectionFill)
            break;
    }
}

void TFloodFillTool::storeFrameFill()
{
    // Must come before the symmetric copies: they start gathering from the bits now in the map,
    // which then include this stereo copy.
    fillStereoCopy(FFillOrientationStart, FFillOrientationEnd);
    fillSymmetryCopies();
    // A fill of a region with the colour it already has changes nothing: no step is recorded
    // and the project is not marked as changed. In a tile map the same pixels may still be
    // placed as other tiles, and a stereo copy may still differ from the filled region, so
    // there the fill is always stored.
    if (!modifiedArea().isEmpty() && !modifiesPixelSelection()) {
        TProject *project = getActiveProject();
        const bool copiesToStereoImage =
            postProcessingOptions().contains(cmpoSimpleStereoDrawing) &&
            isStereoDrawingEnabled({tdmCopy, tdmClone});
        if (project != nullptr && !project->isTileMappingEnabled() && !copiesToStereoImage &&
            !activeFrameDiffersFromBackup(*project, modifiedArea()))
            setModifiedArea(TRectangle::emptyRectangle());
    }
    if (!modifiedArea().isEmpty()) {
        if (modifiesPixelSelection())
            storePixelSelectionChanges();
        else
            storeFrameChanges();
    }
    // Only after the store, which still needs the bits.
    if (TProject *project = getActiveProject())
        project->clearModificationMap();
    // The colour cycle and the brush animation move on after each frame, even when the fill
    // changed nothing and was not stored.
    cycleDrawingColor(true);
    if (brushShapeFillModes.contains(settingsFillMode()))
        if (TBitmapBrush *brush = currentBrush(drawingFramework()))
            brush->playAnimBrush();
}

void TFloodFillTool::fillSymmetryCopies()
{
    TProject *project = getActiveProject();
    if (project == nullptr || project->symmetry() == nullptr || !project->symmetry()->enabled())
        return;
    TBooleanMap *fillMap = project->modificationMap();
    TBooleanMap united;
    // Starts the gathered map with the original fill and its stereo copy. If it cannot be set up,
    // no symmetric copies are made.
    if (fillMap == nullptr || !united.assign(*fillMap))
        return;
    // Start and end are mirrored separately, so each copy gets its own mirrored direction.
    std::unique_ptr<TSymmetry> startSymmetry = createSymmetryAt(FFillOrientationStart);
    std::unique_ptr<TSymmetry> endSymmetry = createSymmetryAt(FFillOrientationEnd);
    if (!startSymmetry || !endSymmetry)
        return;
    const int32_t count = project->symmetry()->getTargetResultPointCount();
    // Point 0 is the original, which is already filled: a symmetry of four points adds copies 1, 2
    // and 3.
    for (int32_t i = 1; i < count; ++i) {
        // Keeps the bits of earlier copies out of the next detection; they are held in united.
        fillMap->clear();
        const TFloatPoint start = startSymmetry->getPoint(i);
        const TFloatPoint end = endSymmetry->getPoint(i);
        // The region is searched for again at the mirrored point and not mirrored itself, so a
        // copy follows the picture beneath it and may differ in shape from the original.
        const TRectangle area = detectFillArea(start);
        fillDetectedArea(start.intPoint(false), end.intPoint(false), isInverse(), area);
        setModifiedArea(unionOf(modifiedArea(), area));
        fillStereoCopy(start, end);
        // Gathered after the stereo copy, so the bits of both go in together.
        united.logicOr(0, 0, *fillMap);
    }
    // The store that follows sees every copy's pixels, not just the last one's.
    fillMap->assign(united);
}

void TFloodFillTool::fillStereoCopy(TFloatPoint start, TFloatPoint end)
{
    TProject *project = getActiveProject();
    // Only the smart copy mode is handled here, and a selection fill gets no stereo copy.
    if (project == nullptr || modifiesPixelSelection() || !isStereoDrawingEnabled({tdmSmartCopy}))
        return;
    const TStereoDrawProcessor *stereo = project->stereoDrawProcessor();
    if (stereo == nullptr)
        return;
    const int32_t shift = stereo->getXShift();
    // Both ends move by the same amount, which keeps the direction: a shift of 6 takes a start at
    // x 10 to 16. The region is then detected anew at the shifted start.
    const TFloatPoint shiftedStart = start.addX(shift);
    const TFloatPoint shiftedEnd = end.addX(shift);
    IDrawingFramework *framework = drawingFramework();
    // The halftone offset is set just for this copy and reset below, so that later fills do not
    // inherit it.
    if (paintModeSettings && framework)
        paintModeSettings->applyStereoDrawingDeltaToHalftonePatternOffset(stereo->settings(),
                                                                          framework->stereoDrawingShiftValues());
    const TRectangle area = detectFillArea(shiftedStart);
    fillDetectedArea(shiftedStart.intPoint(false), shiftedEnd.intPoint(false), isInverse(), area);
    setModifiedArea(unionOf(modifiedArea(), area));
    if (paintModeSettings)
        paintModeSettings->resetHalftonePatternOffset();
}

void TFloodFillTool::postProcessPreparedFill(TPoint orientationStart, TPoint orientationEnd)
{
    // Only the direction is replaced. FFillStart remains the point from which regions are
    // detected, even if the user moved the start of the direction line.
    FFillOrientationStart = TFloatPoint::from(orientationStart);
    FFillOrientationEnd = TFloatPoint::from(orientationEnd);
    postProcessAndStoreChanges();
}

void TFloodFillTool::resetAfterPreparedFill()
{
    TToolManager *manager = toolManager();
    // While the manager is on its way back to this tool nothing is to be cancelled. In any other
    // case the end of the prepared fill drops this one too.
    if (manager != nullptr && manager->toolToActivate() == tlfloodfill)
        return;
    stop(false);
}

void TFloodFillTool::reset()
{
    TCanvasTool::reset();
}

bool TFloodFillTool::prepare()
{
    const bool result = TDrawTool::prepare();
    reset();
    return result;
}

void TFloodFillTool::stop(bool toolSwitch)
{
    TToolManager *manager = toolManager();
    // Handing over to the prepared tool is no cancellation: the press point and the detected area
    // have to survive until it calls back.
    if (toolSwitch && manager != nullptr && manager->toolToActivate() == tlPreparedShapeFill)
        return;
    // With nothing modified there is neither a picture to revert nor a combined operation to roll
    // back.
    if (!modifiedArea().isEmpty()) {
        revertAllModified();
        if (TProject *project = getActiveProject())
            project->operationHistory()->rollbackCombinedOperation();
        dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, getId()));
        renderPendingViewUpdates(drawingFramework());
    }
    reset();
}

void TFloodFillTool::finish()
{
    // Nothing is stored unless a press is under way; the reset below runs either way.
    if (initialDrawAction() != cdaNone)
        postProcessAndStoreChanges();
    reset();
}

TToolIdentifier TFloodFillTool::getId()
{
    return tlfloodfill;
}

QString TFloodFillTool::getHint()
{
    return getTextValue(QStringLiteral("STRING_CONST.tool.floodFill.usage.hint"));
}

TCursor TFloodFillTool::getCursor()
{
    const TCursor cursor = TDrawTool::getCursor();
    // A special cursor chosen by the base class takes precedence over the fill cursor.
    return cursor != crDefault ? cursor : fillCursor;
}

bool TFloodFillTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    return processCancelFinishKeys(key, extraKeys, down);
}

TBitmapBrush *TFloodFillTool::getBrush()
{
    TProject *project = getActiveProject();
    // The brush is reported only for fill types that draw with it.
    if (project == nullptr || !brushShapeFillModes.contains(project->getProposedShapeFillType()))
        return nullptr;
    return currentBrush(drawingFramework());
}

bool TFloodFillTool::usesPaintMode()
{
    return settingsFillMode() == ftPaintMode;
}

bool TFloodFillTool::modifiesPixelSelection()
{
    // Other fill types change pixels even while the framework's paint mode is PMSelection, so both
    // conditions are needed.
    return settingsFillMode() == ftPaintMode && frameworkPaintMode(drawingFramework()) == PMSelection;
}

// --- TPreparedShapeFillTool ------------------------------------------------------------------------

TPreparedShapeFillTool::TPreparedShapeFillTool(IDrawingFramework *drawingFramework) : TDrawTool(drawingFramework)
{
    FRespectLayerVisibility = true;
    FRespectLayerLock = true;
    FRequiresLayerWithFrames = true;
    FAllowsTemporaryPipette = true;
    FAllowsTemporaryLayerMover = true;
    FAutoScroll = true;
    FSupportsDoubleClick = false;
    FSupportsAlpha = true;
    // Copies are left to the master tool, which adds them once the direction is known.
    FSupportsSmartCopy = false;
    FSupportsPressure = false;
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
    registerEventHandler();
}

void TPreparedShapeFillTool::registerEventHandler()
{
    // Registers at most once, which makes it fine to call again from each start.
    if (FEventHandler == nullptr && isAppEventQueueInitialized())
        FEventHandler = appEventQueue().addHandler(
            std::make_unique<TPreparedFillEventHandler>([this] { processProjectEvent(); }));
}

TPreparedShapeFillTool::~TPreparedShapeFillTool()
{
    // Nothing that runs during destruction may call back into a master that could already be gone.
    FResetFunction = nullptr;
    // The handler refers to this object and must leave the queue with it, unless the queue itself
    // has gone first.
    if (FEventHandler != nullptr && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FEventHandler);
}

bool TPreparedShapeFillTool::start(const TRectangle &affectedArea, TPoint fillStartPosition, bool inverseOperation,
                                   IDrawingArea *windowToCapture, bool revertOnFinish, TToolIdentifier masterTool,
                                   TPreparedShapeFillToolPostProcessFunction postProcessFunction,
                                   TPreparedShapeFillToolOriginatorResetFunction resetFunction)
{
    // Comes first so that the master of an unfinished fill still hears of its reset before the
    // callbacks are replaced.
    reset();
    // Tools may be made before the event queue exists; the handler joins it by the first fill.
    registerEventHandler();
    TProject *project = getActiveProject();
    if (project == nullptr)
        return false;
    // Cut to the project: in one 100 pixels wide, an area starting at 90 with width 20 keeps 10.
    // If nothing remains, the callbacks are not taken over and the caller gets false.
    const TRectangle area = project->getSizeAsRectangle().getOverlay(affectedArea);
    if (area.isEmpty())
        return false;
    FAffectedArea = area;
    FFillStartPosition = fillStartPosition;
    FInverseOperation = inverseOperation;
    FRevertOnFinish = revertOnFinish;
    FMasterToolId = masterTool;
    FPostProcessFunction = std::move(postProcessFunction);
    FResetFunction = std::move(resetFunction);
    // Only a release of the button that started the fill finishes it.
    FInitialDrawAction = inverseOperation ? cdaBackground : cdaForeground;
    FCapturedWindow = windowToCapture;
    // Has to be matched by releaseCapture, which both stop and finish call while the tool is in
    // use.
    if (FCapturedWindow != nullptr)
        FCapturedWindow->captureCursor();
    return true;
}

void TPreparedShapeFillTool::applyFill(TPoint endPosition)
{
    TProject *project = getActiveProject();
    if (project == nullptr || FAffectedArea.isEmpty())
        return;
    // Each preview starts from the original pixels; otherwise the fill of the previous direction
    // would remain underneath.
    project->restoreFramePlanes(FAffectedArea);
    IDrawingFramework *framework = drawingFramework();
    TToolUtils::applyShapeFill(project, currentBrush(framework), project->modificationMap(), FAffectedArea,
                               FFillStartPosition, endPosition, frameworkPaintMode(framework), settingsFillMode(),
                               FInverseOperation, false);
    setModifiedArea(processModifiedArea(
        FAffectedArea, TCanvasModificationProcessingOptions{cmpoPatternDrawing, cmpoTileMappingPreview}));
}

void TPreparedShapeFillTool::doStartDraw(TFloatPoint projectPos)
{
    if (TInputUtils::isKeyDown(vkSpace)) {
        FDragStartPosition = projectPos;
        // Kept for the whole drag, so every move is worked out from the same origin and rounding
        // does not add up.
        FFillStartPositionOnStartDrag = TFloatPoint::from(FFillStartPosition);
    }
    renderPendingViewUpdates(drawingFramework());
}

void TPreparedShapeFillTool::doMove(TFloatPoint projectPos)
{
    if (FAffectedArea.isEmpty())
        return;
    // With Space held at the press, the start follows the pointer: from (10, 10), dragging (30,
    // 20) to (35, 18) moves it to (15, 8). The end is the pointer itself, so the whole line moves
    // and its direction stays.
    if (!FDragStartPosition.isEmpty())
        FFillStartPosition =
            FFillStartPositionOnStartDrag.add(projectPos.subtract(FDragStartPosition)).intPoint(false);
    applyFill(projectPos.intPoint(false));
    planViewUpdate(modifiedArea());
    // Half a pixel is added so that the line begins in the middle of the start pixel.
    showDirectionLine(TFloatPoint::from(FFillStartPosition).add(0.5, 0.5), projectPos);
    renderPendingViewUpdates(drawingFramework());
    dispatchNow(TCursorPositionInfoEvent(projectPos, false));
}

void TPreparedShapeFillTool::doEndDraw(TFloatPoint projectPos)
{
    // This release only ends the moving of the start. The fill stays open until a release without
    // such a drag.
    if (!FDragStartPosition.isEmpty()) {
        FDragStartPosition = TFloatPoint::asEmpty();
        return;
    }
    FFillEndPosition = projectPos.intPoint(false);
    finish();
}

void TPreparedShapeFillTool::postProcessAndStoreChanges()
{
    hideDirectionLine();
    // Must precede the callback, as the master detects and fills again from the original pixels.
    if (FRevertOnFinish)
        revertModifiedArea(FAffectedArea);
    if (FPostProcessFunction) {
        // The master may switch frames in its callback, which raises the very project events that
        // stop this tool. processProjectEvent checks the flag and leaves the tool running; the
        // scope guard clears it even if the callback throws.
        FPostProcessFunctionRunning = true;
        TScopeExit clearRunning([this] { FPostProcessFunctionRunning = false; });
        FPostProcessFunction(FFillStartPosition, FFillEndPosition);
    }
}

void TPreparedShapeFillTool::reset()
{
    TDrawTool::reset();
    FFillStartPosition = TPoint(2147483647, 2147483647);
    // An empty area is what makes moves, applyFill and mustBeFinishedFirst treat the tool as idle.
    FAffectedArea = TRectangle::emptyRectangle();
    FDragStartPosition = TFloatPoint::asEmpty();
    FPostProcessFunction = nullptr;
    // The master hears of the reset once; the function is dropped before it runs, so a reset
    // it causes does not call it again.
    TPreparedShapeFillToolOriginatorResetFunction resetFunction = std::move(FResetFunction);
    // A moved-from std::function may still hold something, so it is emptied explicitly.
    FResetFunction = nullptr;
    if (resetFunction)
        resetFunction();
}

void TPreparedShapeFillTool::releaseCapture()
{
    if (FCapturedWindow != nullptr)
        FCapturedWindow->releaseCursorCapture();
    // Forgetting the window makes a second call harmless.
    FCapturedWindow = nullptr;
}

void TPreparedShapeFillTool::stop(bool toolSwitch)
{
    if (active()) {
        releaseCapture();
        revertModifiedArea(FAffectedArea);
        hideDirectionLine();
        renderPendingViewUpdates(drawingFramework());
        // After a cancel the master becomes the active tool again. In a tool switch another tool
        // is already on its way and must not be replaced.
        if (!toolSwitch)
            if (TToolManager *manager = toolManager())
                manager->setActiveTool(FMasterToolId);
    }
    // Also reaches the master, through the reset function handed to start.
    reset();
}

void TPreparedShapeFillTool::finish()
{
    if (initialDrawAction() != cdaNone) {
        releaseCapture();
        hideDirectionLine();
        // Fills once more with the release position, which may differ from the last previewed one.
        // Without FRevertOnFinish this fill stays as the result; with it, the callback's fill
        // takes its place.
        applyFill(FFillEndPosition);
        postProcessAndStoreChanges();
        planViewUpdate(modifiedArea());
        if (TProject *project = getActiveProject())
            project->operationHistory()->closeCombinedOperation();
        renderPendingViewUpdates(drawingFramework());
        if (TToolManager *manager = toolManager())
            manager->setActiveTool(FMasterToolId);
    }
    reset();
}

TToolIdentifier TPreparedShapeFillTool::getId()
{
    return tlPreparedShapeFill;
}

QString TPreparedShapeFillTool::getHint()
{
    return getTextValue(QStringLiteral("STRING_CONST.tool.preparedShapeFillTool.usage.hint"));
}

TCursor TPreparedShapeFillTool::getCursor()
{
    const TCursor cursor = TDrawTool::getCursor();
    return cursor != crDefault ? cursor : fillCursor;
}

bool TPreparedShapeFillTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    return processCancelFinishKeys(key, extraKeys, down);
}

bool TPreparedShapeFillTool::mustBeFinishedFirst()
{
    // An active tool without an area has no open preview and need not hold up other actions.
    return active() && !FAffectedArea.isEmpty();
}

bool TPreparedShapeFillTool::usesPaintMode()
{
    return false;
}

bool TPreparedShapeFillTool::isShortCutUsed(TShortCut shortCut)
{
    // Space moves the start of the fill here, so the tool claims it as its own key.
    return shortCut == shortCutOfKey(vkSpace, TShiftState{});
}

void TPreparedShapeFillTool::processProjectEvent()
{
    // A change of frame or layer from outside cancels the preview, while one caused by the
    // master's own callback does not.
    if (active() && !FPostProcessFunctionRunning)
        stop(false);
    renderPendingViewUpdates(drawingFramework());
}

void TPreparedShapeFillTool::showDirectionLine(TFloatPoint from, TFloatPoint to)
{
    // Without a direction line overlay there is simply nothing to show.
    if (TDirectionLineCanvasOverlay *line = projectDirectionLine(getActiveProject()))
        line->showDirectionLine(from, to);
}

void TPreparedShapeFillTool::hideDirectionLine()
{
    if (TDirectionLineCanvasOverlay *line = projectDirectionLine(getActiveProject()))
        line->hideDirectionLine();
}
