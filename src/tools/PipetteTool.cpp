/*
 * Reads the active frame under the cursor and turns a press into a picked colour, a picked
 * opacity, a colour replaced in the frame, a palette selection or a delayed edit of a palette
 * entry. A press runs to its end in doStartDraw: it announces the position, may schedule the
 * colour edit, and calls finish(), which tries the modifier actions in a fixed order before the
 * plain pick. Every read goes through getPipetteAccessLayer(), so the layer settings apply alike
 * to colour, alpha and replacement. A replacement leaves its area and layer in FModifiedArea and
 * FModifiedLayer until postProcessAndStoreChanges() has stored them and reset() clears them. The
 * pending colour edit is kept apart from that state, so it outlives the reset that ends the press.
 */
#include "tools/PipetteTool.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "history/OperationUtil.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tools/ToolManager.h"

#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

constexpr uint16_t vkShift = 0x10;
constexpr uint16_t vkControl = 0x11;
constexpr uint16_t vkMenu = 0x12;

bool isModifierKey(uint16_t key)
{
    return key == vkShift || key == vkControl || key == vkMenu;
}

uint16_t keyOf(TShortCut shortCut)
{
    // Keeps the low eight bits and so drops the modifier flags: a shortcut built as vkMenu | scAlt
    // gives 0x12 again.
    return uint16_t(shortCut & 0xFF);
}

// A modifier held alone as activation shortcut (the key with its own modifier flag).
bool isPlainModifier(TShortCut shortCut, uint16_t key, TShortCut flag)
{
    return shortCut == TShortCut(key | flag);
}

TPipetteHooks &hooksInstance()
{
    // The function-local static is built at the first call, so hooks can be registered or read at
    // any time without depending on the order in which other static objects start.
    static TPipetteHooks hooks;
    return hooks;
}

TFrame *frameOf(TProjectLayer *layer, TFrameContainerType plane, int32_t frameIndex)
{
    // A null layer and a layer without frames both give null, so callers can pass the result of a
    // layer search straight in and test only the frame.
    return layer && layer->hasFrames() ? layer->framePlanes()->getFrame(plane, frameIndex) : nullptr;
}

uint8_t toIndex(int32_t value)
{
    // Keeps a value inside the 256 palette entries: -1 becomes 0 and 300 becomes 255 instead of
    // wrapping round.
    return uint8_t(std::clamp(value, 0, 255));
}

} // namespace

void registerPipetteHooks(TPipetteHooks hooks)
{
    // Replaces the whole set. A caller that wants to fill one member must start from a copy of
    // pipetteHooks(), or the members of the other windows are lost.
    hooksInstance() = std::move(hooks);
}

const TPipetteHooks &pipetteHooks()
{
    return hooksInstance();
}

TPipetteTool::TPipetteTool(IDrawingFramework *drawingFramework) : TDrawTool(drawingFramework)
{
    FRespectLayerVisibility = true;
    FSupportsDoubleClick = true;
    FAllowsTemporaryLayerMover = true;
    FSupportsAlpha = true;
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TCanvasToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
}

// Defined here because the header only forward-declares QTimer, and the unique_ptr needs the
// complete type to delete it.
TPipetteTool::~TPipetteTool() = default;

// --- reading the canvas ----------------------------------------------------------------------------

TProjectLayer *TPipetteTool::getPipetteAccessLayer(TPoint projectPos)
{
    TProject *project = getActiveProject();
    if (!project)
        return nullptr;
    const TProjectLayerStack &stack = project->getLayerStack();
    // The search by transparency needs a real pixel. For an undefined or outside position both
    // searches are skipped and the fallback below decides.
    const bool inside = projectPos != undefinedPoint && project->getSizeAsRectangle(false).isInArea(projectPos);
    TProjectLayer *layer = nullptr;
    if (inside && pipette.layerSelection == 1)
        layer = stack.getFirstNonTransparentLayer(project->getActiveFrameIndex(), projectPos.x, projectPos.y,
                                                  stack.getActiveLayer());
    else if (inside && pipette.layerSelection == 2)
        layer = stack.getFirstNonTransparentLayer(project->getActiveFrameIndex(), projectPos.x, projectPos.y, nullptr);
    // Reached with null in three cases: the setting asks for the active layer, the position is
    // outside, or the search found nothing opaque enough.
    return layer ? layer : stack.getActiveLayerWithFrames();
}

int32_t TPipetteTool::getColorIndexUnderCursor(TPoint discretePosition)
{
    TProject *project = getActiveProject();
    if (!project || !project->getSizeAsRectangle(false).isInArea(discretePosition))
        return -1;
    const TFrame *frame = frameOf(getPipetteAccessLayer(discretePosition), project->getLayerStack().getMainEditPlane(),
                                  project->getActiveFrameIndex());
    return frame ? frame->getPixel(discretePosition.x, discretePosition.y) : -1;
}

int32_t TPipetteTool::getAlphaUnderCursor(TPoint discretePosition)
{
    TProject *project = getActiveProject();
    if (!project || !project->getSizeAsRectangle(false).isInArea(discretePosition))
        return -1;
    const TFrame *frame =
        frameOf(getPipetteAccessLayer(discretePosition), fctAlpha, project->getActiveFrameIndex());
    return frame ? frame->getPixel(discretePosition.x, discretePosition.y) : -1;
}

bool TPipetteTool::canApplyOperation()
{
    // Without a cursor position the undefined point is passed on, so the answer then depends only
    // on whether there is an active layer with frames.
    const TPoint pixel = FCurrentPosition.isEmpty() ? undefinedPoint : FCurrentPosition.intPoint(false);
    return getPipetteAccessLayer(pixel) != nullptr;
}

TProjectLayer *TPipetteTool::getTargetLayer()
{
    // The layer that was read and changed need not be the active one. While a replacement is being
    // stored this override names the changed layer; after reset() the base class decides again.
    return FModifiedLayer ? FModifiedLayer : TDrawTool::getTargetLayer();
}

// --- keys ------------------------------------------------------------------------------------------

bool TPipetteTool::isTemporaryTool() const
{
    TToolManager *manager = toolManager();
    return manager && manager->temporaryTool() == this;
}

bool TPipetteTool::isReplaceKeyDown() const
{
    // Alt would replace at every click while Alt holds the pipette; Ctrl takes its place then.
    if (isTemporaryTool() && isPlainModifier(FTemporaryActivationShortCut, vkMenu, scAlt))
        return TInputUtils::isCtrlDown();
    return TInputUtils::isAltDown();
}

bool TPipetteTool::isPaletteKeyDown() const
{
    // The same exchange as for Alt above: with Shift holding the pipette, every click would
    // otherwise go to the palette, so Ctrl takes its place.
    if (isTemporaryTool() && isPlainModifier(FTemporaryActivationShortCut, vkShift, scShift))
        return TInputUtils::isCtrlDown();
    return TInputUtils::isShiftDown();
}

bool TPipetteTool::isOpacityCombinationDown() const
{
    // The activation key itself is not part of the test, only the two other modifiers are. With an
    // activation shortcut other than plain Alt or plain Ctrl there is no opacity combination at
    // all.
    if (isPlainModifier(FTemporaryActivationShortCut, vkMenu, scAlt))
        return TInputUtils::isShiftDown() && TInputUtils::isCtrlDown();
    if (isPlainModifier(FTemporaryActivationShortCut, vkControl, scCtrl))
        return TInputUtils::isShiftDown() && TInputUtils::isAltDown();
    return false;
}

bool TPipetteTool::isShortCutUsed(TShortCut shortCut)
{
    const uint16_t key = keyOf(shortCut);
    // The test against 0 keeps a shortcut without a key from matching an activation shortcut that
    // is not set.
    return (key != 0 && key == keyOf(FTemporaryActivationShortCut)) || isModifierKey(key);
}

bool TPipetteTool::activateTemporaryOnKeyStroke(TFloatPoint position, uint16_t key)
{
    TToolManager *manager = toolManager();
    TProject *project = getActiveProject();
    if (!manager || !project)
        return false;
    TCanvasTool *active = manager->getActiveTool(false);
    const uint16_t activationKey = keyOf(FTemporaryActivationShortCut);
    if (active == this || activationKey == 0 || activationKey != key)
        return false;
    // A modifier pressed together with another one belongs to a key combination, so only the
    // modifier held alone activates the pipette.
    if (isModifierKey(key) && TInputUtils::isOtherModifierDown(key))
        return false;
    if (position.isEmpty() || !project->getSizeAsRectangle(false).isInArea(position))
        return false;
    // The active tool has precedence: it keeps the key if it uses the shortcut itself, and it is
    // not interrupted while a draw action is running.
    if (active && (active->isShortCutUsed(FTemporaryActivationShortCut) || !active->allowsTemporaryPipette() ||
                   active->activeDrawAction() != cdaNone))
        return false;
    if (manager->isShortCutUsedByCurrentToolForStereoDrawing(FTemporaryActivationShortCut))
        return false;
    IDrawingArea *area = getActiveDrawingArea();
    manager->setTemporaryTool(tlPipette, area ? area->canvasViewInformation() : nullptr, true);
    return true;
}

bool TPipetteTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    if (isTemporaryTool()) {
        TToolManager *manager = toolManager();
        TCanvasTool *underlying = manager->getActiveTool(true);
        // Three things end the temporary pipette: pressing any key that is not a modifier, letting
        // go of the activation key, and pressing a key the underlying tool uses. With Alt as
        // activation key, pressing Shift keeps the pipette for the Shift functions unless the
        // underlying tool needs Shift.
        const bool release = (down && !isModifierKey(key)) || (!down && key == keyOf(FTemporaryActivationShortCut)) ||
                             (down && underlying && underlying != this &&
                              underlying->isShortCutUsed(shortCutOfKey(key, extraKeys)));
        if (release) {
            manager->releaseTemporaryTool();
            return true;
        }
    }
    return processCancelFinishKeys(key, extraKeys, down);
}

// --- the press -------------------------------------------------------------------------------------

void TPipetteTool::doStartDraw(TFloatPoint projectPos)
{
    dispatchNow(TCursorPositionInfoEvent(projectPos, false));
    // For a double click finish() picks nothing, since it acts only on the foreground and
    // background actions. The edit scheduled here is all that such a press does.
    if (FInitialDrawAction == cdaDoubleClick && !projectPos.isEmpty())
        startColorEdit(projectPos.intPoint(false));
    finish();
}

void TPipetteTool::doMove(TFloatPoint projectPos)
{
    // Moves within one pixel would report the same values again, so the position event is sent
    // only when the pixel changes or one of the positions is empty.
    if (!projectPos.isEmpty() && !FPreviousPosition.isEmpty() &&
        projectPos.intPoint(false) == FPreviousPosition.intPoint(false))
        return;
    dispatchNow(TCursorPositionInfoEvent(projectPos, false));
}

void TPipetteTool::doEndDraw(TFloatPoint) {}

void TPipetteTool::finish()
{
    TProject *project = getActiveProject();
    // Without a draw action, a project or a position there is nothing to pick, but the state is
    // still cleared for the next press.
    if (FInitialDrawAction == cdaNone || !project || FCurrentPosition.isEmpty()) {
        reset();
        return;
    }
    FStrokeEndPosition = FCurrentPosition;
    const TPoint pixel = FCurrentPosition.intPoint(false);
    const bool pick = FInitialDrawAction == cdaForeground || FInitialDrawAction == cdaBackground;
    if (pick && project->getSizeAsRectangle(false).isInArea(pixel)) {
        // The order matters because the key tests overlap. With Alt as activation key, Shift+Ctrl
        // means opacity, yet Ctrl alone already means replace for the temporary pipette, so
        // opacity must be asked first. Each function returns true when it has used up the press;
        // false hands it to the next, and the plain pick comes last.
        if (!pickOpacityWithModifiers(pixel) && !replaceColorUnderCursor(pixel) && !selectColorInPalette(pixel))
            pickColor(pixel);
        postProcessAndStoreChanges();
        dispatchNow(TUiUpdateEvent(
            TUiUpdateElementsSet{ueForegroundColorSelector, ueBackgroundColorSelector, ueColorPalettes}));
    }
    // Every press ends here, a double click too, so that the next click picks.
    reset();
    renderPendingViewUpdates(drawingFramework());
}

bool TPipetteTool::pickOpacityWithModifiers(TPoint pixel)
{
    if (!isOpacityCombinationDown())
        return false;
    TProject *project = getActiveProject();
    // Without an alpha plane the combination has nothing to read, and false lets the press go on
    // to the other actions.
    if (!frameOf(getPipetteAccessLayer(pixel), fctAlpha, project->getActiveFrameIndex()))
        return false;
    // Scales 0..255 to per cent with integer division, which rounds down: 128 gives 12800 / 255 =
    // 50, and 1 gives 0.
    setOpacity(getAlphaUnderCursor(pixel) * 100 / 255);
    return true;
}

bool TPipetteTool::replaceColorUnderCursor(TPoint pixel)
{
    if (!isReplaceKeyDown())
        return false;
    TProject *project = getActiveProject();
    TProjectLayer *layer = getPipetteAccessLayer(pixel);
    if (!layer)
        return false;
    // A locked layer is left as it is, but true is returned so that the press does not turn into a
    // pick instead.
    if (layer->isEffectivelyLocked())
        return true;
    const int32_t frameIndex = project->getActiveFrameIndex();
    // Must come before replaceColor(), while the frame still holds the old pixels.
    project->backupFrameData(layer, frameIndex);
    if (project->getLayerStack().getMainEditPlane() != fctIndexedColor)
        return false;
    TFrame *frame = frameOf(layer, fctIndexedColor, frameIndex);
    if (!frame || !sharedGlobalUIValues)
        return false;
    // The button chooses the new colour: the background action writes the background colour, the
    // other one the foreground colour.
    const int32_t replacement = FInitialDrawAction == cdaBackground ? sharedGlobalUIValues->backgroundColor()
                                                                     : sharedGlobalUIValues->foregroundColor();
    TRect changed{};
    if (!frame->replaceColor(frame->getPixel(pixel.x, pixel.y), toIndex(replacement), changed))
        return false;
    // A non-empty area is what makes postProcessAndStoreChanges() store the change, and the layer
    // is what getTargetLayer() then answers. Both are set only after a successful replacement.
    FModifiedArea = TRectangle::fromRect(changed);
    FModifiedLayer = layer;
    planViewUpdate(FModifiedArea);
    return true;
}

bool TPipetteTool::selectColorInPalette(TPoint pixel)
{
    if (!isPaletteKeyDown())
        return false;
    const int32_t index = getColorIndexUnderCursor(pixel);
    // Index 0 is a valid colour, so only a negative value counts as nothing read.
    if (index >= 0 && pipetteHooks().selectColorInPalette)
        pipetteHooks().selectColorInPalette(index, FInitialDrawAction == cdaForeground);
    // True even when nothing was selected: a click with the palette key never falls through to
    // changing the drawing colour.
    return true;
}

void TPipetteTool::pickColor(TPoint pixel)
{
    TProject *project = getActiveProject();
    TProjectLayer *layer = getPipetteAccessLayer(pixel);
    if (!layer || !sharedGlobalUIValues)
        return;
    const bool foreground = FInitialDrawAction == cdaForeground;
    const int32_t alpha = getAlphaUnderCursor(pixel);
    // pickMode 0 takes the colour, 1 the opacity and 2 both.
    if (pipette.pickMode == 0 || pipette.pickMode == 2) {
        const bool hasAlpha = frameOf(layer, fctAlpha, project->getActiveFrameIndex()) != nullptr;
        // The transparent colour is used only when three things hold: the layer has an alpha
        // plane, the indexed colours are being edited, and alpha is exactly 0. An alpha of 1 still
        // picks the pixel's own colour.
        if (!hasAlpha || project->getLayerStack().getMainEditPlane() != fctIndexedColor || alpha != 0) {
            const int32_t index = getColorIndexUnderCursor(pixel);
            if (foreground) {
                sharedGlobalUIValues->setForegroundDrawingColor(index);
                IDrawingFramework *framework = drawingFramework();
                // The current brush holds colours of its own, so the new foreground colour is
                // passed on to it while its transparent colour stays.
                if (TBitmapBrush *brush = framework ? framework->brush() : nullptr)
                    brush->setColors(toIndex(index), brush->transparentColor());
            } else {
                sharedGlobalUIValues->setBackgroundDrawingColor(index);
            }
        } else if (foreground) {
            // A fully transparent pixel gives the layer's transparent colour, marked as such.
            sharedGlobalUIValues->setForegroundDrawingColor(layer->transparentColor());
            sharedGlobalUIValues->setForceForegroundColorTransparent(true);
        } else {
            sharedGlobalUIValues->setBackgroundDrawingColor(layer->transparentColor());
            sharedGlobalUIValues->setForceBackgroundColorTransparent(true);
        }
        dispatchNow(TDrawingColorChangedEvent());
    }
    // A layer without an alpha plane reads -1 and counts as opaque, giving 100. An alpha of 64
    // gives 6400 / 255 = 25.
    if (pipette.pickMode == 1 || pipette.pickMode == 2)
        setOpacity((alpha < 0 ? 255 : alpha) * 100 / 255);
    // Comes last because it leaves this tool. The temporary pipette is excluded, as releasing it
    // is the business of processKeyToggle(). Replacing, selecting in the palette and the opacity
    // combination do not pass here, so they keep the tool active.
    if (pipette.pickOnce && !isTemporaryTool())
        if (TToolManager *manager = toolManager())
            manager->gotoPreviousTool();
}

void TPipetteTool::setOpacity(int32_t opacity100)
{
    // The hook receives the value unchanged, including 0; the limit of 1 to 100 applies only to
    // the fallback below.
    if (pipetteHooks().setOpacity) {
        pipetteHooks().setOpacity(opacity100);
        return;
    }
    if (!sharedGlobalUIValues)
        return;
    // As the main window's command does: a zero opacity would paint nothing.
    sharedGlobalUIValues->opacity100 = std::clamp(opacity100, 1, 100);
    if (isAppEventQueueInitialized())
        appEventQueue().enqueue(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueDrawingTransparencyUpdate}));
}

void TPipetteTool::postProcessAndStoreChanges()
{
    // Only a replacement fills the area, so a press that merely picked stores nothing. The reset
    // has to follow the storing, since it clears the layer that getTargetLayer() returns.
    if (!FModifiedArea.isEmpty())
        storeChanges(true);
    reset();
}

void TPipetteTool::reset()
{
    TDrawTool::reset();
    // The pointer is borrowed from the project, so it is dropped after each press rather than kept
    // while layers may be deleted.
    FModifiedLayer = nullptr;
}

bool TPipetteTool::prepare()
{
    const bool prepared = TDrawTool::prepare();
    // Clears what an earlier use left behind, whether or not the base class could prepare.
    reset();
    return prepared;
}

void TPipetteTool::stop(bool)
{
    reset();
}

TToolIdentifier TPipetteTool::getId()
{
    return tlPipette;
}

QString TPipetteTool::getHint()
{
    const bool temporary = isTemporaryTool();
    // These two tell which key is configured for activation, not whether it is pressed now.
    const bool altHeld = isPlainModifier(FTemporaryActivationShortCut, vkMenu, scAlt);
    const bool shiftHeld = isPlainModifier(FTemporaryActivationShortCut, vkShift, scShift);
    // Names the keys by the same exchange as isReplaceKeyDown() and isPaletteKeyDown(); a change
    // there has to be repeated here, or the hint shows the wrong key.
    const QString replaceKey = shortCutToLocalizedText(shortCutOfKey(temporary && altHeld ? vkControl : vkMenu, {}));
    const QString paletteKey = shortCutToLocalizedText(shortCutOfKey(temporary && shiftHeld ? vkControl : vkShift, {}));
    QString hint =
        getTextValueWithArgs(QStringLiteral("STRING_CONST.tool.pipette.usage.hint"), {replaceKey, paletteKey});
    TProject *project = getActiveProject();
    if (project && project->isAlphaEnabled()) {
        if (altHeld)
            hint += getTextValue(QStringLiteral("STRING_CONST.tool.pipette.shiftAndCtrlPicksOpacity.usage.hint"));
        else if (isPlainModifier(FTemporaryActivationShortCut, vkControl, scCtrl))
            hint += getTextValue(QStringLiteral("STRING_CONST.tool.pipette.shiftAndAltPicksOpacity.usage.hint"));
    }
    return hint;
}

TCursor TPipetteTool::getCursor()
{
    const TCursor cursor = TDrawTool::getCursor();
    // A cursor chosen by the base class wins; the pipette cursor only replaces the default one.
    return cursor != crDefault ? cursor : pipetteCursor;
}

// --- the colour edit of a double click ---------------------------------------------------------------

void TPipetteTool::startColorEdit(TPoint pixel)
{
    TProject *project = getActiveProject();
    const TPipetteHooks &hooks = pipetteHooks();
    if (!project || !hooks.editSingleColor || !pipette.doubleClickToEdit)
        return;
    if (hooks.isAnimationPlaybackRunning && hooks.isAnimationPlaybackRunning())
        return;
    // The alpha plane has no palette colours to edit, and a pixel outside the project names no
    // layer content.
    if (project->getLayerStack().getMainEditPlane() == fctAlpha ||
        !project->getSizeAsRectangle(false).isInArea(pixel))
        return;
    // Created at the first double click and then reused. The timer is also the context object of
    // the connection and belongs to this tool, so the callback cannot run after the tool is gone.
    if (!FColorEditTimer) {
        FColorEditTimer = std::make_unique<QTimer>();
        FColorEditTimer->setSingleShot(true);
        QObject::connect(FColorEditTimer.get(), &QTimer::timeout, FColorEditTimer.get(),
                         [this] { runPendingColorEdit(); });
    }
    FColorEditPixel = pixel;
    FColorEditPending = true;
    // Starting a running timer begins the delay anew, so two quick double clicks open one editor,
    // for the later pixel.
    FColorEditTimer->start(colorEditDelayMs);
}

void TPipetteTool::runPendingColorEdit()
{
    // A direct call may come before the timeout; stopping the timer and checking the flag make
    // sure that each request runs once.
    if (FColorEditTimer)
        FColorEditTimer->stop();
    if (!FColorEditPending)
        return;
    // Cleared before the editor opens, so that a call arriving while it runs finds nothing
    // pending.
    FColorEditPending = false;
    TProject *project = getActiveProject();
    const TPipetteHooks &hooks = pipetteHooks();
    // The layer is looked up now and not at the double click, because the project or its layers
    // may have changed during the delay.
    TProjectLayer *layer = project ? getPipetteAccessLayer(FColorEditPixel) : nullptr;
    const int32_t frameIndex = project ? project->getActiveFrameIndex() : 0;
    TFrame *frame = frameOf(layer, fctIndexedColor, frameIndex);
    if (!frame || !hooks.editSingleColor || !sharedGlobalUIValues)
        return;
    // Both tables are copied by value, since the preview writes into the live table while the
    // editor runs.
    const TRGBTable8 backup = *frame->getRgbTablePtr();
    const TRGBTable8 backupOld = *frame->getBackupRgbTablePtr();
    // The entry edited is the current foreground colour. The stored pixel only decides which
    // layer's palette it is taken from.
    const int32_t index = toIndex(sharedGlobalUIValues->foregroundColor());
    TRGBTableEntry color = backup[size_t(index)];
    // The preview goes into the frame whose table was backed up, so that restoring it takes every
    // trace of the preview away.
    auto preview = [frame, index](const TRGBTableEntry &changed) {
        TRGBTableEntry &entry = (*frame->getRgbTablePtr())[size_t(index)];
        // Only the three colour components are taken over; whatever else the entry holds stays.
        entry.red = changed.red;
        entry.green = changed.green;
        entry.blue = changed.blue;
        if (isAppEventQueueInitialized())
            appEventQueue().process(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueColorPalettes}));
    };
    const bool accepted =
        hooks.editSingleColor(*project, QStringLiteral("colorEdit.picks.general"), index, color, preview);
    *frame->getRgbTablePtr() = backup;
    *frame->getBackupRgbTablePtr() = backupOld;
    // By now both tables are back to their state before the preview, for OK and for cancel. The
    // undo step saved below therefore holds the old colours and not the last previewed ones.
    if (accepted) {
        // A floating selection is settled into the project before the palette step is saved, so
        // the two stay in that order in the history.
        if (const TFloatingPixelDefinition *definition = TFloatingSelectionUtils::activeDefinition(*project))
            TFloatingSelectionUtils::fixate(*project, false, !definition->createdByPaste());
        TOperationUtil::savePaletteOperation(*project, layer->id(), frameIndex, false);
        // Built from the backup, so the new palette differs from the old one in this single entry.
        TRGBTable8 table = backup;
        table[size_t(index)].red = color.red;
        table[size_t(index)].green = color.green;
        table[size_t(index)].blue = color.blue;
        project->setColorPalette(layer->id(), frameIndex, &table, fpsBackupCurrent, true);
    }
    // Sent after a cancel too, because the palette displays may still show the last preview
    // colour.
    dispatchNow(TUiUpdateEvent(TUiUpdateElementsSet{ueColorPalettes}));
    if (isTemporaryTool())
        toolManager()->releaseTemporaryTool();
}
