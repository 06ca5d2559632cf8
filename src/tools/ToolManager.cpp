/*
 * Builds the canvas tools from a table and routes input to one of them, keeping plain pointers
 * into the owned list that stay valid as long as the manager lives. A permanent change stops the
 * old tool, marks the new one active and prepares it; a refusal runs the same path again for a
 * fallback tool. A temporary tool lies on top of the active one and has to come off before the
 * active one changes, so the switching methods release it first. Accepted changes are announced
 * with an event, and the free functions at the end hold the application's single manager.
 */
#include "tools/ToolManager.h"

#include "core/AppEventQueue.h"
#include "core/KeyboardShortcutLookup.h"
#include "image/ProjectOverlays.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "painting/PenPressureTranslator.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "tools/BrushBendTool.h"
#include "tools/BrushDrawTool.h"
#include "tools/BrushPickupTools.h"
#include "tools/BrushResizeTool.h"
#include "tools/CanvasTool.h"
#include "tools/CropTool.h"
#include "tools/CurveTool.h"
#include "tools/DrawTool.h"
#include "tools/FloodFillTools.h"
#include "tools/FourPointPixelTransformationTools.h"
#include "tools/FilledPolygonTools.h"
#include "tools/FilledShapeTools.h"
#include "tools/FreehandTools.h"
#include "tools/OutlinedShapeTools.h"
#include "tools/LineTool.h"
#include "tools/PolygonTool.h"
#include "tools/MoveLayerTool.h"
#include "tools/PipetteTool.h"
#include "tools/SymmetryCenterTools.h"
#include "tools/ViewTools.h"
#include "tools/SprayTool.h"
#include "tools/StencilDefinitionTool.h"
#include "tools/SetBrushHandleTool.h"
#include "tools/SelectionTools.h"
#include "tools/MagicWandSelectionTool.h"
#include "tools/TileSelectionTool.h"
#include "tools/ToolEvents.h"

#include <utility>

namespace {

// A factory for tool class T made with the framework and the extra constructor arguments.
template <typename T, typename... TArgs>
TToolFactory makeTool(TArgs... args)
{
    // The arguments are captured by copy, so the factory outlives this call and can make several
    // tools from the same values.
    return [=](IDrawingFramework *drawingFramework) { return std::make_unique<T>(drawingFramework, args...); };
}

std::unique_ptr<TToolManager> &managerInstance()
{
    // Created on first use, so the order in which source files initialize their statics does not
    // matter.
    static std::unique_ptr<TToolManager> instance;
    return instance;
}

TTemporaryToolInteroperatorSwitch &interoperatorSwitch()
{
    // Starts empty; an empty function tests false, and callers check that before they call it.
    static TTemporaryToolInteroperatorSwitch hook;
    return hook;
}

TProjectOverlay *brushPreviewOf(TProject *project)
{
    // A project can be without overlays, so callers must expect null and then leave the preview
    // alone.
    if (!project || !project->getLayerStack().overlays())
        return nullptr;
    return project->getLayerStack().overlays()->find(QStringLiteral("brushPreview"));
}

TProject *currentDrawingProject()
{
    // Asks the installed framework, which need not be the one passed to the manager's constructor.
    IDrawingFramework *framework = getDrawingFramework();
    return framework ? framework->getProject() : nullptr;
}

// How far a refused activation may still hand over: back to the tool active before, then once
// to continuous painting, then no further.
enum TFallbackStage : uint8_t { fsToPreviousTool, fsToDefaultTool, fsNone };

} // namespace

// Built on the first call and shared afterwards. A class may serve several rows:
// TPaintContinuousTool is made with false for tlPaintContinuous and with true for
// tlTemporarySelectionDrawing, so the class alone does not identify a tool.
const std::vector<TToolCreationRow> &toolCreationTable()
{
    // A row with an empty factory is a tool that is not built yet: it makes nothing and
    // findTool answers null for it. Fill a row with makeTool<TClass>(extra arguments).
    static const std::vector<TToolCreationRow> table = {
        {tlBendBrushHorizontal, makeTool<TBrushBendTool>(TBrushBendTool::bmHorizontal)},
        {tlBendBrushVertical, makeTool<TBrushBendTool>(TBrushBendTool::bmVertical)},
        {tlPolygon, makeTool<TPolygonTool>()},
        {tlTileSelection, makeTool<TTileSelectionTool>()},
        {tlPaintDotted, makeTool<TPaintDottedTool>()},
        {tlPaintContinuous, makeTool<TPaintContinuousTool>(false)},
        {tlTemporarySelectionDrawing, makeTool<TPaintContinuousTool>(true)},
        {tlPreparedShapeFill, makeTool<TPreparedShapeFillTool>()},
        {tlfloodfill, makeTool<TFloodFillTool>()},
        {tlMagicWandSelection, makeTool<TMagicWandSelectionTool>()},
        {tlMoveLayer, makeTool<TMoveLayerTool>()},
        {tlMoveSelection, makeTool<TMoveSelectionTool>()},
        {tlFilledRectangle, makeTool<TFilledRectangleTool>()},
        {tlRectangleSelection, makeTool<TRectangleSelectionTool>()},
        {tlFilledOval, makeTool<TFilledOvalTool>()},
        {tlOvalSelection, makeTool<TOvalSelectionTool>()},
        {tlFilledPolygon, makeTool<TFilledPolygonTool>()},
        {tlPolygonSelection, makeTool<TPolygonSelectionTool>()},
        {tlRectangularBrushPickup, makeTool<TRectangularBrushPickupTool>()},
        {tlPolygonalBrushPickup, makeTool<TPolygonalBrushPickupTool>()},
        {tlMagnify, makeTool<TMagnifyTool>()},
        {tlCrop, makeTool<TCropTool>()},
        {tlSetSymmetryCenter, makeTool<TSymmetryCenterDefinitionTool>()},
        {tlPickLayer, makeTool<TPickLayerTool>()},
        {tlPipette, makeTool<TPipetteTool>()},
        {tlMagicWandBrushPickup, makeTool<TMagicWandBrushPickupTool>()},
        {tlMoveCanvas, makeTool<TMoveCanvasTool>()},
        {tlSetBrushHandle, makeTool<TSetBrushHandleTool>()},
        {tlStencilDefinition, makeTool<TStencilDefinitionTool>()},
        {tlRectangle, makeTool<TRectangleTool>()},
        {tlOval, makeTool<TOvalTool>()},
        {tlSpray, makeTool<TSprayTool>()},
        {tlline, makeTool<TLineTool>()},
        {tlCurve, makeTool<TCurveTool>()},
        {tlFourPointBrushTransformation, makeTool<TFreeFourPointBrushTransformationTool>()},
        {tlRotateBrush, makeTool<TBrushRotationTool>()},
        {tlSkewBrush, makeTool<TBrushSkewTool>()},
        {tlResizeBrush, makeTool<TBrushResizeTool>()},
        {tlFourPointPixelTransformation, makeTool<TFreeFourPointFloatingSelectionTransformationTool>()},
        {tlRotatePixels, makeTool<TPixelRotationTool>()},
        {tlScalePixels, makeTool<TPixelScaleTool>()},
        {tlSkewPixels, makeTool<TPixelSkewTool>()},
    };
    return table;
}

void setTemporaryToolInteroperatorSwitch(TTemporaryToolInteroperatorSwitch hook)
{
    // Replaces any earlier hook; passing an empty one turns the switching off.
    interoperatorSwitch() = std::move(hook);
}

// --- TToolManager ----------------------------------------------------------------------------------

TToolManager::TToolManager(IDrawingFramework *drawingFramework)
    : TToolManager(drawingFramework, toolCreationTable())
{
}

TToolManager::TToolManager(IDrawingFramework *drawingFramework, const std::vector<TToolCreationRow> &table)
{
    // The tools must exist before the lookup below. The first tool is made active without prepare
    // and without an event, and it also serves as previous and last brush tool, so going back has
    // a target from the start.
    createTools(drawingFramework, table);
    FActiveTool = findTool(tlPaintContinuous);
    // The first tool is the active one from the start, and says so.
    if (FActiveTool)
        FActiveTool->setActive(true);
    FPreviousTool = FActiveTool;
    FLastBrushDrawTool = FActiveTool;
}

// Defined here because the header only forward-declares TCanvasTool, and destroying the owned
// tools needs the complete type.
TToolManager::~TToolManager() = default;

void TToolManager::createTools(IDrawingFramework *drawingFramework, const std::vector<TToolCreationRow> &table)
{
    // Calling an empty std::function would throw, so such rows are skipped, and a factory may also
    // return null. FTools therefore holds no null entries, which findTool relies on. The row's id
    // is not used here: lookups compare getId, so a tool must answer the identifier of its row.
    for (const TToolCreationRow &row : table)
        if (row.create)
            if (std::unique_ptr<TCanvasTool> tool = row.create(drawingFramework))
                FTools.push_back(std::move(tool));
}

TCanvasTool *TToolManager::findTool(TToolIdentifier id) const
{
    for (const std::unique_ptr<TCanvasTool> &tool : FTools)
        if (tool->getId() == id)
            return tool.get();
    return nullptr;
}

void TToolManager::setToolShortCut(TToolIdentifier id, TShortCut shortCut)
{
    if (TCanvasTool *tool = findTool(id))
        tool->setShortCut(shortCut);
}

TCanvasTool *TToolManager::getActiveTool(bool omitTemporary) const
{
    return FTemporaryTool && !omitTemporary ? FTemporaryTool : FActiveTool;
}

bool TToolManager::isOperationRunning() const
{
    // Both are asked because setTemporaryTool can suspend the active tool without stopping it,
    // leaving its unfinished work in place beneath the temporary one.
    for (TCanvasTool *tool : {FActiveTool, FTemporaryTool})
        if (tool && (tool->activeDrawAction() != cdaNone || tool->mustBeFinishedFirst()))
            return true;
    return false;
}

void TToolManager::setActiveTool(TToolIdentifier newToolId)
{
    activateTool(newToolId, fsToPreviousTool);
}

// Example: A is active and B refuses. The nested call makes A active again with fsToDefaultTool;
// if A refuses too, continuous painting is tried with fsNone and no further tool follows. When A
// accepts, FPreviousTool is B, since the nested call saw B as the old tool.
void TToolManager::activateTool(TToolIdentifier newToolId, uint8_t fallbackStage)
{
    // Comes before the lookup, so even an unknown identifier ends a temporary tool. The release
    // also wakes the active tool, which is then stopped below in its normal state.
    releaseTemporaryTool();
    TCanvasTool *tool = findTool(newToolId);
    if (!tool)
        return;
    // Selecting the active tool again restarts it.
    if (FActiveTool == tool) {
        // No event is sent and FPreviousTool stays as it is. The answer of prepare is ignored, so
        // a refusal here does not hand over to another tool.
        tool->stop(false);
        tool->prepare();
        return;
    }
    TCanvasTool *oldTool = FActiveTool;
    // Set before the old tool stops, so code that runs during the stop can ask toolToActivate what
    // comes next.
    FToolToActivate = newToolId;
    FPreviousTool = oldTool;
    if (oldTool) {
        oldTool->stop(true);
        oldTool->setActive(false);
    }
    if (dynamic_cast<TBrushDrawTool *>(tool))
        FLastBrushDrawTool = tool;
    FActiveTool = tool;
    tool->setActive(true);
    if (tool->prepare()) {
        // Sent only after prepare accepted, so listeners do not hear of a refused tool. They run
        // while FToolToActivate still names the new tool.
        dispatchToolChanged(newToolId);
        FToolToActivate = tlUndefined;
        return;
    }
    // The tool refuses to work now: the tool before takes over again. Should that refuse as well,
    // continuous painting (which always accepts) takes over, and the hand-over ends there.
    if (fallbackStage == fsToPreviousTool && oldTool)
        activateTool(oldTool->getId(), fsToDefaultTool);
    else if (fallbackStage != fsNone)
        activateTool(tlPaintContinuous, fsNone);
    // The nested call can return early, through the restart branch or an unknown identifier,
    // without clearing this.
    FToolToActivate = tlUndefined;
}

void TToolManager::reprepareActiveTool()
{
    // While a temporary tool is set, that one is prepared; if it refuses, setActiveTool releases
    // it before switching.
    TCanvasTool *tool = getActiveTool(false);
    if (tool && !tool->prepare())
        setActiveTool(tlPaintContinuous);
}

void TToolManager::stopActiveTool()
{
    releaseTemporaryTool();
    // After the release this is the active tool. It gets the same stop(true) as in a change of
    // tool but stays the active one.
    if (TCanvasTool *tool = getActiveTool(false))
        tool->stop(true);
}

void TToolManager::finishActiveTool()
{
    // Work pending in the active tool is left alone here; a second call is needed to complete it.
    if (FTemporaryTool) {
        releaseTemporaryTool();
        return;
    }
    if (TCanvasTool *tool = getActiveTool(false))
        tool->finish();
}

void TToolManager::setTemporaryTool(TToolIdentifier newToolId, ICanvasViewInformation *canvasView,
                                    bool stopCurrentTool)
{
    // Looked up before the release, so an unknown identifier leaves a temporary tool that is
    // already set in place.
    TCanvasTool *tool = findTool(newToolId);
    if (!tool)
        return;
    releaseTemporaryTool();
    if (FActiveTool) {
        // A stopped tool gives up its operation and is prepared again on release. Otherwise it is
        // only marked inactive and keeps its state until release marks it active.
        if (stopCurrentTool)
            FActiveTool->stop(false);
        else
            FActiveTool->setActive(false);
    }
    // The temporary tool handles the cursor itself; the capture is given back on release.
    if (canvasView && canvasView->isCursorCaptured()) {
        FTemporaryToolPreviouslyLockedCanvas = canvasView;
        canvasView->releaseCursorCapture();
    }
    // Records whether the preview was visible, so that release does not show one that was hidden
    // beforehand.
    FTemporaryStoppedBrushPreview = false;
    if (TProjectOverlay *preview = brushPreviewOf(currentDrawingProject())) {
        if (preview->visible()) {
            preview->setVisible(false);
            FTemporaryStoppedBrushPreview = true;
        }
    }
    FTemporaryToolStoppedPrevious = stopCurrentTool;
    FTemporaryTool = tool;
    // FTemporaryTool is already set, so getActiveTool answers this tool during prepare. A refusal
    // is ignored: the tool stays set until it is released.
    tool->prepare();
    if (TProject *project = tool->getActiveProject(); project && interoperatorSwitch())
        interoperatorSwitch()(*project, true);
    dispatchToolChanged(newToolId);
}

void TToolManager::releaseTemporaryTool()
{
    // Makes the call harmless when nothing is set, so other methods release without asking first.
    if (!FTemporaryTool)
        return;
    TCanvasTool *tool = FTemporaryTool;
    tool->stop(false);
    if (TProject *project = tool->getActiveProject(); project && interoperatorSwitch())
        interoperatorSwitch()(*project, false);
    // Cleared before the active tool wakes, so getActiveTool already answers that tool while its
    // prepare runs.
    FTemporaryTool = nullptr;
    if (FActiveTool) {
        // Mirrors the choice made in setTemporaryTool; preparing a tool that was only suspended
        // could disturb the operation it kept.
        if (FTemporaryToolStoppedPrevious)
            FActiveTool->prepare();
        else
            FActiveTool->setActive(true);
    }
    if (FTemporaryStoppedBrushPreview) {
        if (TProjectOverlay *preview = brushPreviewOf(currentDrawingProject())) {
            preview->setVisible(true);
            FTemporaryStoppedBrushPreview = false;
        }
    }
    // The exchange clears the borrowed pointer first, so the capture is given back once and the
    // view is not kept.
    if (ICanvasViewInformation *view = std::exchange(FTemporaryToolPreviouslyLockedCanvas, nullptr))
        view->captureCursor();
    // A permanent change made over a temporary tool thus sends two events: with tlSpray active
    // below, switching to tlline announces tlSpray and then, once accepted, tlline.
    dispatchToolChanged(FActiveTool ? FActiveTool->getId() : tlUndefined);
}

void TToolManager::gotoPreviousTool()
{
    // The switch makes the current tool the previous one, so repeated calls alternate between two
    // tools as long as both accept.
    if (FPreviousTool)
        setActiveTool(FPreviousTool->getId());
}

bool TToolManager::isDrawingToolActive() const
{
    return dynamic_cast<TDrawTool *>(FActiveTool) != nullptr;
}

bool TToolManager::isBrushDrawToolActive() const
{
    return dynamic_cast<TBrushDrawTool *>(getActiveTool(false)) != nullptr;
}

void TToolManager::gotoLastBrushDrawTool(bool preferContinuousPaint)
{
    // Checked first, so preferContinuousPaint does not replace a different brush tool that is
    // already receiving input.
    if (isBrushDrawToolActive())
        return;
    if (preferContinuousPaint)
        setActiveTool(tlPaintContinuous);
    else if (FLastBrushDrawTool)
        setActiveTool(FLastBrushDrawTool->getId());
}

bool TToolManager::isShortCutUsedByCurrentToolForStereoDrawing(TShortCut shortCut) const
{
    auto *drawTool = dynamic_cast<TDrawTool *>(getActiveTool(false));
    if (!drawTool || !drawTool->isStereoDrawingEnabled({tdmCopy, tdmSmartCopy, tdmClone}))
        return false;
    constexpr TShortCut modifiers = scShift | scCtrl | scAlt;
    const TShortCut stereoShortCut = findNamedShortCut(QStringLiteral("shortCutStereoDrawDeltaPlus")).shortCut;
    // Only modifiers count, not the key. If the stereo shortcut held Ctrl+Shift, any shortcut with
    // Ctrl would match, while one without modifiers gives 0 and never does.
    return (shortCut & stereoShortCut & modifiers) != 0;
}

bool TToolManager::isPressureToolActive() const
{
    auto *drawTool = dynamic_cast<TDrawTool *>(getActiveTool(false));
    return drawTool && drawTool->supportsPressure();
}

void TToolManager::dispatchToolChanged(TToolIdentifier toolId)
{
    // Without a queue the change still takes effect, only unannounced.
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::make_unique<TToolEvent>(TToolEventElementsSet{teToolChanged}, toolId));
}

// --- the application's manager ---------------------------------------------------------------------

void initializeToolManager()
{
    // A repeated call keeps the existing manager, so tool pointers already handed out stay valid.
    if (managerInstance())
        return;
    managerInstance() = std::make_unique<TToolManager>();
    // The query looks the manager up on each call instead of capturing it, and answers false when
    // there is none.
    setPenPressureActiveToolQuery([] { return managerInstance() && managerInstance()->isPressureToolActive(); });
    setPenPressureCurrentBrushProvider([]() -> TBitmapBrush * {
        IDrawingFramework *framework = getDrawingFramework();
        // Without a framework the shared bitmapBrush is used.
        return framework ? framework->brush() : bitmapBrush();
    });
}

void finalizeToolManager()
{
    setPenPressureActiveToolQuery({});
    setPenPressureCurrentBrushProvider({});
    // Destroys all tools, so pointers obtained from findTool or getActiveTool must not be used
    // afterwards.
    managerInstance().reset();
}

TToolManager *toolManager()
{
    return managerInstance().get();
}
