// The commands on the current brush: the brush menu, the brush entries of the edit and colour
// menus and of the hidden shortcut menu, the tip button's press and release, the size box.
// Nearly every command changes the brush in place and announces it at once, so that the preview,
// the restore store, the tool options and this window's controls follow.

#include "mainwindow/ui/MainForm.h"
#include "mainwindow/WriteErrors.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QSpinBox>
#include <QToolButton>

#include <memory>

#include "canvas/CanvasDrawingFramework.h"
#include "commands/BrushCommands.h"
#include "commands/ProcessingUtil.h"
#include "commands/ui/DlgAnimBrushSettings.h"
#include "commands/ui/DlgColorImport.h"
#include "commands/ui/DlgTransparentColor.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/Notifications.h"
#include "core/Preferences.h"
#include "core/RecentFiles.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "core/ui/DelayedSubMenu.h"
#include "core/ToolSettings.h"
#include "fileio/AnimationFileAccessor.h"
#include "fileio/BrushContainer.h"
#include "fileio/BrushUtils.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ImageFileAccessor.h"
#include "fileio/QuantizationPresets.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/BitmapStatistics.h"
#include "image/ColorProcessing.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeDrawHandler.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "tilemap/FrameClipboard.h"
#include "tools/SetBrushHandleTool.h"
#include "tools/ToolManager.h"

namespace {

// The shape code that decodeBrushTip hands back for a round tip. spinEditBrushSizeChange compares
// with it and treats each other code as a rectangle.
constexpr int32_t tipRound = 2;
constexpr int32_t importBrushColorsHintMs = 20000;

// The event is passed by reference and lives on the caller's stack, so it must be dealt with
// before this returns; work that may wait goes through enqueue with an event on the heap instead.
// Before the queue exists the event is dropped silently.
void processEvent(TAppEvent &event)
{
    if (isAppEventQueueInitialized())
        appEventQueue().process(event);
}

// The brush changed in place; an explicit change becomes the reference of later size steps.
void announceModification(TBitmapBrush *brush)
{
    // The flag marks the change as explicit. brushSizeStepClick builds the same event with false,
    // so that a merely stepped size does not take the place of the reference.
    TBrushModificationEvent event(brush, true);
    processEvent(event);
}

// For a brush whose content was replaced as a whole, by a grab, a paste or a loaded file, where
// announceModification stands for a change to the brush already there.
void announceRedefinition(TBitmapBrush *brush)
{
    TBrushRedefinitionEvent event(brush);
    processEvent(event);
}

// For a step to another frame of the same brush: the frames themselves stay as they are, so this
// is neither a modification nor a redefinition.
void announceActiveFrameChanged(TBitmapBrush *brush)
{
    TBrushActiveFrameChangedEvent event(brush);
    processEvent(event);
}

// The event carries no colour, so callers store the new one in the shared values first and
// announce it afterwards.
void processDrawingColorChanged()
{
    TDrawingColorChangedEvent event;
    processEvent(event);
}

void refreshBrushCursor()
{
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->cursorRefresh(false);
}

// Called before a command switches tools or opens a dialog that works on the project, so that a
// half-finished tool action does not run on into it. Without a project there is nothing to cancel.
void cancelTooling()
{
    if (currentProject)
        TProcessingUtil::cancelAnyTooling(currentProject, false, false, false);
}

void activateTool(TToolIdentifier tool)
{
    if (TToolManager *manager = toolManager())
        manager->setActiveTool(tool);
}

void showErrorText(const QString &text)
{
    messageDlg(text, mtError, TMsgDlgButtons{mbOK});
}

void showErrorKey(const char *key)
{
    showErrorText(getTextValue(QString::fromLatin1(key)));
}

// Gives 0 when the shared values do not exist. Callers narrow the result to uint8_t because brush
// pixels are palette indices from 0 to 255.
int32_t foregroundColor()
{
    return sharedGlobalUIValues ? sharedGlobalUIValues->getForegroundDrawingColor() : 0;
}

// Null stands for no project, no gradient collection and no selection alike, so callers need to
// test only the result.
TGradient *selectedColorPlaneGradient(TProject *project)
{
    TGradientCollection *gradients = project ? project->getGradients(fctIndexedColor) : nullptr;
    return gradients ? gradients->selectedGradient() : nullptr;
}

// A result other than null also proves that the project is not null;
// miGetColorPalettefromBrushClick and miImportColorsfromBrushClick rely on this and do not test
// the project again.
TProjectLayer *activeLayerWithFrames(TProject *project)
{
    TProjectLayer *layer = project ? project->getLayerStack().getActiveLayer() : nullptr;
    return layer && layer->hasFrames() ? layer : nullptr;
}

// The set-brush-handle tool reports a placed handle through this; it goes with the window.
class TBrushHandleCustomPositionCommand : public QObject, public IBrushHandleCustomPositionCommand {
public:
    // The object registers itself as the one global receiver and has the window as its parent, so
    // nobody has to keep the pointer or delete it.
    explicit TBrushHandleCustomPositionCommand(TMainForm *form) : QObject(form), FForm(form)
    {
        setBrushHandleCustomPositionCommand(this);
    }
    ~TBrushHandleCustomPositionCommand() override
    {
        // Unregisters only itself: if another instance has registered meanwhile, that one stays in
        // place. FForm must not be used here, because as a child this object is normally deleted
        // by the window's QObject destructor, when the TMainForm part is already gone.
        if (brushHandleCustomPositionCommand() == this)
            setBrushHandleCustomPositionCommand(nullptr);
    }
    void brushHandleCustomPosition() override { FForm->miBrushHandleCustomPositionClick(); }

private:
    TMainForm *FForm;
};

// Press and release on the tip button: a held press opens the tips menu.
class TBrushTipButtonFilter : public QObject {
public:
    TBrushTipButtonFilter(TMainForm *form, QToolButton *button) : QObject(button), FForm(form), FButton(button) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter is installed on the one button; the test keeps it harmless should it ever be
        // installed on another object too.
        if (watched != FButton)
            return false;
        // The press is passed on whichever mouse button caused it, while the release hands its
        // button over, as brushTipBtnMouseUp acts on the left one only. The cast is valid because
        // the event type has just been tested.
        if (event->type() == QEvent::MouseButtonPress)
            FForm->brushTipBtnMouseDown();
        else if (event->type() == QEvent::MouseButtonRelease)
            FForm->brushTipBtnMouseUp(static_cast<QMouseEvent *>(event)->button());
        // False lets the event go on to the button, which still does its own pressing and
        // clicking; the filter only watches.
        return false;
    }

private:
    TMainForm *FForm;
    QToolButton *FButton;
};

// Ties a menu item's name to the handle type it stands for.
struct THandleItem {
    const char *name;
    TBrushHandleType type;
};
// Read in both directions: connectBrushCommands goes from the item to the type,
// updateBrushHandleMenu from the type back to the item. A new handle type needs one entry here to
// get both.
const THandleItem handleItems[] = {
    {"miBrushHandleTopLeft", bhtTopLeft},       {"miBrushHandleTopRight", bhtTopRight},
    {"miBrushHandleCenter", bhtCenter},         {"miBrushHandleBottomLeft", bhtBottomLeft},
    {"miBrushHandleBottomRight", bhtBottomRight}, {"miBrushHandleCustomPosition", bhtCustom},
};

} // namespace

// To be called once, after the menus, the tip button and the size box have been created and the
// presets loaded: the chooser folders are copied from the presets here. A second call would
// install another event filter and connect the size box twice, so that one change would be handled
// two times.
void TMainForm::connectBrushCommands()
{
    // Brush menu.
    connectItem("miRestoreBrush", [] {
        TBitmapBrush *brush = bitmapBrush();
        if (!brush)
            return;
        // The stored brush is written into the current object, not put in its place, so pointers
        // to the current brush stay valid. Without a store the brush keeps its state.
        if (TBrushProcessingStorage *storage = brushProcessingStorage())
            storage->getRestoreBrush(*brush);
        announceModification(brush);
        refreshBrushCursor();
    });
    connectItem("miResizeBrush", [] {
        // Running tool work is ended before the switch, so the resize tool does not start in the
        // middle of another tool's action. The skew, free rotation and free transform entries keep
        // the same order.
        cancelTooling();
        activateTool(tlResizeBrush);
    });
    for (const THandleItem &item : handleItems) {
        // Copied into a local so that the lambda captures the value; it runs long after the loop
        // has ended.
        const TBrushHandleType type = item.type;
        connectItem(item.name, [this, type] {
            if (type == bhtCustom)
                miBrushHandleCustomPositionClick();
            else
                setBrushHandleType(type);
        });
    }
    // The mark is brought up to date each time the submenu opens, because the handle also changes
    // without it: brushTipBtnMouseUp sets the centre handle and does not touch the menu.
    if (QAction *handleMenu = menuItem(QStringLiteral("miBrushHandle")); handleMenu && handleMenu->menu())
        connect(handleMenu->menu(), &QMenu::aboutToShow, this, [this] { updateBrushHandleMenu(); });
    connectItem("miSetBrushHandlePosition", [] {
        activateTool(tlSetBrushHandle);
        refreshBrushCursor();
    });
    connectItem("miBrushFreeTransform", [] {
        cancelTooling();
        activateTool(tlFourPointBrushTransformation);
    });
    connectItem("miSkewBrush", [] {
        cancelTooling();
        activateTool(tlSkewBrush);
    });
    // The rotation modes count counterclockwise, so the quarter turn clockwise in the next entry
    // is the three-quarter turn rm270.
    connectItem("miRotateBrush90CCW", [this] { rotateBrushClick(rm90); });
    connectItem("miRotateBrush90CW", [this] { rotateBrushClick(rm270); });
    connectItem("miRotateBrush180", [this] { rotateBrushClick(rm180); });
    connectItem("miRotateBrushFree", [] {
        cancelTooling();
        activateTool(tlRotateBrush);
        refreshBrushCursor();
    });
    // The first entry, though named vertical, is the horizontal bend.
    connectItem("miBendBrushVertical", [] {
        activateTool(tlBendBrushHorizontal);
        refreshBrushCursor();
    });
    connectItem("miBendBrushHorizontal", [] {
        activateTool(tlBendBrushVertical);
        refreshBrushCursor();
    });
    // The direction goes to the brush unchanged: 1 mirrors horizontally, 0 vertically.
    connectItem("miMirrorBrushHorizontal", [this] { mirrorBrushClick(1); });
    connectItem("miMirrorBrushVertical", [this] { mirrorBrushClick(0); });
    // The arguments are: double instead of halve, change the width, change the height. An axis
    // given as false keeps its size.
    connectItem("miHalveBrushSizeX", [this] { halveOrDoubleBrushSize(false, true, false); });
    connectItem("miHalveBrushSizeY", [this] { halveOrDoubleBrushSize(false, false, true); });
    connectItem("miHalveBrushSizeXAndY", [this] { halveOrDoubleBrushSize(false, true, true); });
    connectItem("miDoubleBrushSizeX", [this] { halveOrDoubleBrushSize(true, true, false); });
    connectItem("miDoubleBrushSizeY", [this] { halveOrDoubleBrushSize(true, false, true); });
    connectItem("miDoubleBrushSizeXAndY", [this] { halveOrDoubleBrushSize(true, true, true); });
    connectItem("miAddBrushOutline", [this] { addBrushOutlineClick(false); });
    connectItem("miAddBrushOutlineAndWipe", [this] { addBrushOutlineClick(true); });
    connectItem("miAddBrushInlineStroke", [] {
        if (TBitmapBrush *brush = bitmapBrush()) {
            brush->inlineEdges(uint8_t(foregroundColor()), false);
            // With a stroke in it the brush is no longer a plain shape. Left as BtRectangle or
            // BtOval, the next size step would draw it anew with createRectangle or createCircle
            // and lose the stroke; as BtPicture it is scaled with its pixels.
            brush->setBrushType(BtPicture);
        }
        refreshBrushCursor();
    });
    connectItem("miAddBrushInlineStrokeAndWipe", [this] {
        if (TBitmapBrush *brush = bitmapBrush()) {
            setBusyCursor(true);
            // The guard gives the normal cursor back however the block is left, by an exception
            // too.
            const auto busyEnd = qScopeGuard([this] { setBusyCursor(false); });
            brush->inlineEdges(uint8_t(foregroundColor()), true);
            brush->setBrushType(BtPicture);
        }
        refreshBrushCursor();
    });
    connectItem("miShadeBrushUp", [this] { shadeBrushClick(true); });
    connectItem("miShadeBrushDown", [this] { shadeBrushClick(false); });
    connectItem("miShrinkBrush", [] {
        TBitmapBrush *brush = bitmapBrush();
        // Both sides must be at least 3 pixels: a 3x3 brush is shrunk, a 2x10 brush is left alone
        // without a message.
        if (!brush || brush->width() <= 2 || brush->height() <= 2)
            return;
        if (!brush->shrink())
            showErrorKey("STRING_CONST.0016");
        announceModification(brush);
        refreshBrushCursor();
    });
    connectItem("miMakeBrushSingleColored", [] {
        TBitmapBrush *brush = bitmapBrush();
        if (!brush)
            return;
        brush->turnSingleColored();
        // The brush's own transparent colour is handed back to it, so only the drawing colour
        // changes, to the current foreground.
        brush->setColors(uint8_t(foregroundColor()), brush->transparentColor());
        announceModification(brush);
        refreshBrushCursor();
    });
    connectItem("miMinimizeBrush", [] {
        TBitmapBrush *brush = bitmapBrush();
        if (!brush)
            return;
        brush->trim();
        refreshBrushCursor();
        announceModification(brush);
    });
    connectItem("miGrabFrameAsBrush", [this] { miGrabFrameAsBrushClick(); });
    connectItem("miAnimBrushSettings", [] { editAnimBrushSettings(nullptr); });
    connectItem("miAnimBrushNextFrame", [this] { stepAnimBrushFrame(1); });
    connectItem("miAnimBrushPreviousFrame", [this] { stepAnimBrushFrame(-1); });
    connectItem("miAnimBrushFirstFrame", [] {
        if (TBitmapBrush *brush = bitmapBrush()) {
            // Frame indices of a brush start at 1, so the last frame is getFrameCount() itself and
            // not one less. stepAnimBrushFrame counts in the same way.
            brush->setCurrentFrameIndex(1);
            announceActiveFrameChanged(brush);
        }
        refreshBrushCursor();
    });
    connectItem("miAnimBrushLastFrame", [] {
        if (TBitmapBrush *brush = bitmapBrush()) {
            brush->setCurrentFrameIndex(brush->getFrameCount());
            announceActiveFrameChanged(brush);
        }
        refreshBrushCursor();
    });
    connectItem("miGrabAllFramesAsBrush", [] {
        if (TBitmapBrush *brush = bitmapBrush(); brush && currentProject)
            TBrushUtils::grabSelectedFramesAsBrush(*brush, *currentProject);
        refreshBrushCursor();
    });
    connectItem("miLoadAnimBrush", [this] { miLoadAnimBrushClick(); });
    connectItem("miSaveAnimBrush", [this] { miSaveAnimBrushClick(true); });
    connectItem("miChangeBrushTransparentColor", [this] { miChangeBrushTransparentColorClick(); });
    connectItem("miCurrentBackgroundColorAsBrushTransparentColor", [] {
        TBitmapBrush *brush = bitmapBrush();
        // A transparent colour index is set only on a brush without alpha. The entry that removes
        // the alpha has the opposite test, so for a given brush just one of the two does
        // something.
        if (!brush || brush->isAlphaEnabled())
            return;
        if (sharedGlobalUIValues)
            brush->setTransColor(uint8_t(sharedGlobalUIValues->backgroundColor()));
        refreshBrushCursor();
        announceModification(brush);
    });
    connectItem("miRemoveBrushAlpha", [] {
        TBitmapBrush *brush = bitmapBrush();
        if (!brush || !brush->isAlphaEnabled())
            return;
        brush->disableAlpha();
        refreshBrushCursor();
        announceModification(brush);
    });
    connectItem("miLoadBrush", [this] { miLoadBrushClick(); });
    connectItem("miSaveBrush", [this] { miSaveBrushClick(); });

    // Edit and colour menus.
    connectItem("miCopyBrush", [this] {
        TBitmapBrush *brush = bitmapBrush();
        TFrameClipboard *clipboard = frameClipboard();
        if (!brush || !clipboard)
            return;
        setBusyCursor(true);
        const auto busyEnd = qScopeGuard([this] { setBusyCursor(false); });
        clipboard->copyFrames(*brush);
    });
    connectItem("miGetBrushfromClipboard", [this] { miGetBrushfromClipboardClick(); });
    connectItem("miGetColorPalettefromBrush", [this] { miGetColorPalettefromBrushClick(); });
    connectItem("miImportColorsfromBrush", [this] { miImportColorsfromBrushClick(); });
    connectItem("miRemapColorsOfBrushToGradient", [] {
        TBitmapBrush *brush = bitmapBrush();
        TProject *project = currentProject;
        TGradient *gradient = selectedColorPlaneGradient(project);
        // The colour table comes from the project's selected frame, not from the brush, because
        // the gradient belongs to the project and its entries refer to the project's palette.
        const TFrame *frame = project ? project->getSelectedFramePlane(fctIndexedColor) : nullptr;
        if (!brush || !gradient || !frame)
            return;
        brush->remapColors(*gradient, *frame->getRgbTablePtr());
        announceModification(brush);
        refreshBrushCursor();
    });
    connectItem("miSwapFgBgColorsOfBrush", [] {
        TBitmapBrush *brush = bitmapBrush();
        if (!brush || !sharedGlobalUIValues)
            return;
        brush->swapColors(uint8_t(sharedGlobalUIValues->foregroundColor()),
                          uint8_t(sharedGlobalUIValues->backgroundColor()));
        refreshBrushCursor();
    });

    // Hidden shortcut items (the single-pixel tips and the round 3x3 tip are the window's own).
    struct TPlayModeItem {
        const char *name;
        TAnimBrushPlaybackMode mode;
    };
    // Static, as the table never changes; each lambda still takes its own copy of the mode and
    // looks the brush up when the shortcut is used, so it acts on the brush current at that time.
    static const TPlayModeItem playModeItems[] = {
        {"shortCutPlayAnimBrushForward", abpForward}, {"shortCutPlayAnimBrushBackward", abpBackward},
        {"shortCutPlayAnimBrushPingPong", abpPingPong}, {"shortCutStopAnimBrushPlayback", abpNone},
        {"shortCutRandomAnimBrushPlayback", abpRandom},
    };
    for (const TPlayModeItem &item : playModeItems) {
        const TAnimBrushPlaybackMode mode = item.mode;
        connectItem(item.name, [mode] {
            if (TBitmapBrush *brush = bitmapBrush())
                brush->setPlaybackMode(mode);
        });
    }
    connectItem("shortCutIncreaseBrushSize", [this] { brushSizeStepClick(true); });
    connectItem("shortCutDecreaseBrushSize", [this] { brushSizeStepClick(false); });
    // Goes through the menu item, so that the shortcut and the menu share one handler and cannot
    // drift apart.
    connectItem("shortCutRound2x2Brush", [this] { triggerItem("miRoundBrush2x2"); });
    connectItem("shortCutSelectCurrentShapeBrushTip", [this] { applyBrushTipButton(); });
    connectItem("shortCutSendBrushToContainer", [] {
        // This shortcut and the next send the same event and differ only in the flag.
        TBrushAddToCurrentContainerEvent event(bitmapBrush(), false);
        processEvent(event);
    });
    connectItem("shortCutSendBrushToContainerAfterFocused", [] {
        TBrushAddToCurrentContainerEvent event(bitmapBrush(), true);
        processEvent(event);
    });
    connectItem("shortCutAppendBrushAsProjectFrame", [] {
        if (TBitmapBrush *brush = bitmapBrush())
            TProcessingUtil::appendBrushAsFrameToActiveProject(*brush);
    });

    // Tip button and size box.
    brushTipBtn->installEventFilter(new TBrushTipButtonFilter(this, brushTipBtn)); // owned by the button
    // The range is set before the signal is connected, so a value clamped by it does not reach the
    // brush during setup. The box can show 0, which spinEditBrushSizeChange ignores.
    spinEditBrushSize->setRange(0, 50);
    connect(spinEditBrushSize, &QSpinBox::valueChanged, this, [this](int value) { spinEditBrushSizeChange(value); });
    new TBrushHandleCustomPositionCommand(this); // owned by the window

    // File choosers.
    if (TFileAccessorManager *manager = fileAccessorManager()) {
        openBrushImageDialog.filter = qtFileDialogFilter(manager->imageReadFileFilter());
        // Filter indices start at 1, so 2 preselects the second filter of the list. The save
        // choosers get theirs from the remembered file type just before they open.
        openBrushImageDialog.filterIndex = 2;
        saveBrushImageDialog.filter = qtFileDialogFilter(manager->imageWriteFileFilter());
        saveBrushImageDialog.saveDialog = true;
        openBrushAnimationDialog.filter = qtFileDialogFilter(manager->animationReadFileFilter());
        openBrushAnimationDialog.filterIndex = 2;
        saveBrushAnimationDialog.filter = qtFileDialogFilter(manager->animationWriteFileFilter());
        saveBrushAnimationDialog.saveDialog = true;
    }
    // The folders are set even without an accessor manager. From here on takeChosenFile keeps the
    // chooser's folder and the preset in step.
    openBrushImageDialog.folder = appPresets.brushLoadFolder;
    saveBrushImageDialog.folder = appPresets.brushSaveFolder;
    openBrushAnimationDialog.folder = appPresets.animBrushLoadFolder;
    saveBrushAnimationDialog.folder = appPresets.animBrushSaveFolder;
}

// --- handle ------------------------------------------------------------------------------------

void TMainForm::updateBrushHandleMenu()
{
    TBitmapBrush *brush = bitmapBrush();
    if (!brush)
        return;
    // The first entry with the brush's handle type is checked. A type that is not in the table
    // leaves the marks as they are.
    for (const THandleItem &item : handleItems)
        if (item.type == brush->handle.handleType) {
            checkItem(item.name, true);
            return;
        }
}

void TMainForm::setBrushHandleType(TBrushHandleType handleType)
{
    // Only the handle is touched, not the pixels, so no modification is announced; the menu mark
    // and the cursor are brought up to date directly. Both are refreshed without a brush too, as
    // updateBrushHandleMenu tests for one itself.
    if (TBitmapBrush *brush = bitmapBrush())
        brush->handle.handleType = handleType;
    updateBrushHandleMenu();
    refreshBrushCursor();
}

void TMainForm::miBrushHandleCustomPositionClick()
{
    // The stored offset is kept: the tool or an earlier placement set it.
    setBrushHandleType(bhtCustom);
}

// --- shape -------------------------------------------------------------------------------------

void TMainForm::rotateBrushClick(TRotationMode mode)
{
    TBitmapBrush *brush = bitmapBrush();
    if (!brush || !brush->framePlanes())
        return;
    // The frame planes are turned directly, so all frames of an animated brush are meant to turn
    // together. A quarter turn swaps the sides: 10x4 becomes 4x10. After a failure nothing is
    // announced.
    if (!brush->framePlanes()->rotateFrames(mode)) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        return;
    }
    announceModification(brush);
    refreshBrushCursor();
}

void TMainForm::mirrorBrushClick(uint8_t direction)
{
    TBitmapBrush *brush = bitmapBrush();
    if (!brush)
        return;
    brush->mirror(direction);
    announceModification(brush);
    refreshBrushCursor();
}

void TMainForm::brushSizeStepClick(bool up)
{
    TBitmapBrush *brush = bitmapBrush();
    if (!brush)
        return;
    // Size and type are read before the restore event, which may change both. They describe the
    // brush the user sees, while the values read afterwards describe the reference.
    const int32_t w0 = brush->width();
    const int32_t h0 = brush->height();
    const TBrushType t0 = brush->brushType();
    if (t0 == BtText || t0 == BtPicture) {
        // Every step scales the reference, never an earlier step's result.
        TBrushPenTipRestoreRequiredEvent restore(brush);
        processEvent(restore);
    }
    // The step is worked out from the size shown and the reference size together. If a text brush
    // reduced to 20x10 has a 40x20 reference, w0 is 20 and width() is 40 after the restore, and
    // the 40x20 pixels are scaled to the new size; repeated steps so add no blur upon blur.
    const TPoint size = calculateBrushSizeStep(w0, h0, brush->width(), brush->height(), preferences.BrushScale, up);
    // The type is read again, as the restore may have changed it. Rectangles and ovals are drawn
    // anew at the new size and keep clean edges, which is why they need no reference.
    switch (brush->brushType()) {
    case BtRectangle:
        brush->createRectangle(size.x, size.y);
        break;
    case BtOval:
        brush->createCircle(size.x, size.y);
        break;
    default:
        brush->scale(size.x, size.y);
        break;
    }
    // A text brush that has become a picture on the way is reduced to a single colour again, so
    // that it still behaves like text when the drawing colour changes.
    if (t0 == BtText && brush->brushType() == BtPicture)
        brush->turnSingleColored();
    // False keeps the reference: a stepped size is a passing result, and the next step must start
    // from the same original pixels.
    TBrushModificationEvent event(brush, false);
    processEvent(event);
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->cursorRefresh(true);
}

void TMainForm::halveOrDoubleBrushSize(bool doubleSize, bool inX, bool inY)
{
    TBitmapBrush *brush = bitmapBrush();
    if (!brush)
        return;
    int32_t width = brush->width();
    int32_t height = brush->height();
    bool run = true;
    if (doubleSize) {
        width = inX ? 2 * width : width;
        height = inY ? 2 * height : height;
        // Doubling is refused when the result would exceed the permitted size, and the size guard
        // tells the user so itself.
        run = TBitmapBrush::checkBrushSize(width, height);
    } else {
        // Only the axes to be halved must be larger than 1, because integer division would turn 1
        // into 0. A 1x8 brush can be halved in height to 1x4 but not in width. Odd sizes round
        // down: 5 becomes 2, and doubling that gives 4.
        run = (!inX || width > 1) && (!inY || height > 1);
        width = inX ? width / 2 : width;
        height = inY ? height / 2 : height;
    }
    if (run) {
        bool done = false;
        // Plain shapes are drawn anew at the new size and stay exact; other brushes have their
        // pixels scaled.
        if (brush->brushType() == BtOval)
            done = brush->createCircle(width, height);
        else if (brush->brushType() == BtRectangle)
            done = brush->createRectangle(width, height);
        else
            done = brush->scale(width, height);
        if (!done)
            showErrorKey("STRING_CONST.0016");
        announceModification(brush);
    }
    refreshBrushCursor();
}

void TMainForm::addBrushOutlineClick(bool deleteOriginal)
{
    TBitmapBrush *brush = bitmapBrush();
    if (!brush)
        return;
    // The outline adds one pixel on each side, so a 10x6 brush needs room for 12x8. The test comes
    // first, so a brush that would grow too large is not touched.
    if (!TBitmapBrush::checkBrushSize(brush->width() + 2, brush->height() + 2)) {
        if (!deleteOriginal)
            refreshBrushCursor();
        return;
    }
    if (!brush->addOutline(uint8_t(foregroundColor()), deleteOriginal))
        showErrorKey("STRING_CONST.0016");
    TDrawingFramework *framework = canvasDrawingFramework();
    // In cycle mode the colour moves along the selected gradient after the outline has been drawn.
    // This outline so has the old foreground colour and the next one gets the following colour,
    // which gives a banded edge when the command is repeated.
    if (framework && framework->paintMode() == PMCycle) {
        if (TGradient *gradient = selectedColorPlaneGradient(currentProject); gradient && gradient->getLength() > 0) {
            // Slots without a palette index are passed over; without any the colours stay.
            if (const int32_t color = cycleGradientPaletteIndex(*gradient, true, true); color >= 0) {
                // The brush and the shared foreground colour get the same index, so that what the
                // brush paints and what the colour controls show do not part.
                brush->setColors(uint8_t(color), brush->transparentColor());
                if (sharedGlobalUIValues)
                    sharedGlobalUIValues->setForegroundDrawingColor(color);
                processDrawingColorChanged();
            }
        }
    }
    announceModification(brush);
    refreshBrushCursor();
}

void TMainForm::shadeBrushClick(bool up)
{
    TBitmapBrush *brush = bitmapBrush();
    TProject *project = currentProject;
    if (!brush || !project)
        return;
    TGradientCollection *gradients = project->getGradients(fctIndexedColor);
    // A custom brush holds many colours, so it can be shaded only if some gradient is marked for
    // multi-shade. Plain brushes skip this test, as only their one drawing colour moves.
    if (brush->isCustom() && (!gradients || !gradients->hasGradientWithMultiShade())) {
        showErrorKey("STRING_CONST.gradient.noGradientForMultiShadeAvailable");
        return;
    }
    TBrushUtils::shade(*project, *brush, up);
    refreshMouseCursor();
    // Shading a plain brush has changed its drawing colour, which becomes the foreground colour
    // too. A custom brush has no single colour to pass on.
    if (!brush->isCustom()) {
        if (sharedGlobalUIValues)
            sharedGlobalUIValues->setForegroundDrawingColor(brush->color());
        processDrawingColorChanged();
    }
}

void TMainForm::stepAnimBrushFrame(int32_t direction)
{
    TBitmapBrush *brush = bitmapBrush();
    if (brush && brush->getFrameCount() > 1) {
        const int32_t count = brush->getFrameCount();
        const int32_t index = brush->currentFrameIndex();
        // Wraps at both ends with indices from 1 to count. With 4 frames, index 2 gives 2 % 4 + 1
        // = 3 and index 4 gives 4 % 4 + 1 = 1; going back, 1 gives 4 and 3 gives 2.
        if (direction > 0)
            brush->setCurrentFrameIndex(index % count + 1);
        else
            brush->setCurrentFrameIndex(index == 1 ? count : index - 1);
        announceActiveFrameChanged(brush);
    }
    refreshBrushCursor();
}

// --- from the project and the clipboard ----------------------------------------------------------

void TMainForm::miGrabFrameAsBrushClick()
{
    TBitmapBrush *brush = bitmapBrush();
    TProject *project = currentProject;
    if (!brush || !project)
        return;
    // A group without layers (or a layer without frames) gives nothing to grab: that is no lack
    // of memory.
    if (!TBrushUtils::hasFramesToPickUp(*project, flsCurrent)) {
        showErrorKey("STRING_CONST.error.noLayersToProcess");
        return;
    }
    const TPixelSelection *selection = project->pixelSelection();
    // The mask stays null unless a selection is active, and then the whole project area is
    // grabbed.
    const TBooleanMap *mask = selection && selection->active() ? selection->map() : nullptr;
    const bool includeAlpha = project->getLayerStack().planeEditMode() == pemColorAndAlpha;
    // Grabbed into a copy, so that a grab that fails leaves the brush as it was.
    TBitmapBrush grabbed;
    // The copy starts with the current brush's settings; otherwise assigning it back would bring
    // in those of a fresh brush.
    grabbed.assignSettings(*brush);
    // One frame is taken, starting at the active one. The assignment is tried only after a
    // successful grab, and a failure of either ends in the same message.
    if (TBrushUtils::getFromRectangleArea(grabbed, *project, project->getSizeAsRectangle(false),
                                          project->getActiveFrameIndex(), 1, includeAlpha, mask, bptLayer,
                                          flsCurrent) &&
        brush->assign(grabbed))
        announceRedefinition(brush);
    else
        showErrorKey("STRING_CONST.0016");
    refreshBrushCursor();
}

void TMainForm::miGetBrushfromClipboardClick()
{
    TBitmapBrush *brush = bitmapBrush();
    TFrameClipboard *clipboard = frameClipboard();
    if (!brush || !clipboard || clipboard->isEmpty())
        return;
    // Pasted into a copy: data the brush cannot take leaves it as it was.
    TBitmapBrush pasted;
    pasted.assignSettings(*brush);
    // Either failure ends the command silently and before the announcement, so the rest of the
    // program never hears of a paste that did not happen.
    if (!clipboard->pasteTo(pasted) || !brush->assign(pasted))
        return;
    const TFrame *brushFrame = brush->getCurrentFrame(fctIndexedColor);
    const TFrame *projectFrame = currentProject ? currentProject->getSelectedFramePlane(fctIndexedColor) : nullptr;
    // Pixels are palette indices, so with different tables the same index shows another colour in
    // the project than in the source. The paste stands all the same; the hint only points the user
    // to importing the brush's colours.
    if (brushFrame && projectFrame && !rgbTablesEqual(*brushFrame->getRgbTablePtr(), *projectFrame->getRgbTablePtr()))
        showNotification(getTextValue(QStringLiteral("STRING_CONST.hint.importBrushColors")), nkInfo, false,
                         QStringLiteral("importBrushColors"), QString(), importBrushColorsHintMs);
    announceRedefinition(brush);
}

void TMainForm::miGetColorPalettefromBrushClick()
{
    TBitmapBrush *brush = bitmapBrush();
    TProject *project = currentProject;
    TProjectLayer *layer = activeLayerWithFrames(project);
    const TFrame *brushFrame = brush ? brush->getCurrentFrame(fctIndexedColor) : nullptr;
    if (!layer || !brushFrame)
        return;
    // A copy, taken before the tooling is cancelled, so the palette no longer depends on the
    // brush's frame from here on.
    const TRGBTable8 palette = *brushFrame->getRgbTablePtr();
    TProcessingUtil::cancelAnyTooling(project, true, false, false);
    const int32_t frame = project->getActiveFrameIndex();
    // The old palette is saved for undo before setColorPalette overwrites it, and the combined
    // operation is closed only afterwards, so that both belong to one undo step.
    TOperationUtil::savePaletteOperation(*project, layer->id(), frame, false);
    project->setColorPalette(QString(), frame, &palette, fpsBackupCurrent, true);
    if (TOperationHistory *history = project->operationHistory())
        history->closeCombinedOperation();
    project->setUnsavedChanges(true);
    // Queued and not processed at once, so the event lives on the heap and the queue takes
    // ownership of it.
    if (isAppEventQueueInitialized())
        appEventQueue().enqueue(std::make_unique<TUiUpdateEvent>(this, TUiUpdateElementsSet{ueColorPalettes}));
}

void TMainForm::miImportColorsfromBrushClick()
{
    TBitmapBrush *brush = bitmapBrush();
    TProject *project = currentProject;
    const TFrame *brushFrame = brush ? brush->getCurrentFrame(fctIndexedColor) : nullptr;
    if (!activeLayerWithFrames(project) || !brushFrame)
        return;
    cancelTooling();
    // A copy, because the channel conversion below changes the table in place and must not reach
    // the brush's own palette.
    TRGBTable8 colors = *brushFrame->getRgbTablePtr();
    // Colours are converted only for a project with its own channel depths, so that the dialog
    // compares brush and project colours at the same precision.
    if (const TProjectSettings *settings = project->projectSettings(); settings && !settings->channels().isDefault())
        TColorProcessing::rebitTableChannels(&colors, settings->channels());
    TBitmapStatistics statistics(brush->transparentColor());
    if (const TFramePlanes *planes = brush->framePlanes())
        statistics.update(planes->getPlane(fctIndexedColor));
    TDlgColorImport dialog(this, project);
    dialog.prepare(colors, statistics);
    // Cancelling leaves the brush as it was: the dialog worked on the copied colour table and the
    // statistics.
    if (dialog.exec() != mrOk)
        return;
    // The brush's indices still refer to its old palette. The map leads them to the places the
    // colours have in the final table, so the brush keeps its look under the project's palette.
    if (dialog.getRemapFlag())
        brush->remapColors(dialog.importToProjectColorMap(), dialog.finalRgbTable());
    project->backupActiveFrameData();
    announceModification(brush);
    if (isAppEventQueueInitialized())
        appEventQueue().enqueue(std::make_unique<TUiUpdateEvent>(
            this, TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueColorPalettes}));
}

void TMainForm::miChangeBrushTransparentColorClick()
{
    TBitmapBrush *brush = bitmapBrush();
    if (!brush)
        return;
    TDlgTransparentColor dialog(this);
    // The field serves both ways: it presets the dialog with the present index and holds the
    // chosen one after OK. After a cancel it is not read.
    dialog.colorIndex = brush->transparentColor();
    dialog.frame = brush->getCurrentFrame(fctIndexedColor);
    if (dialog.exec() == mrOk) {
        brush->setTransColor(dialog.colorIndex);
        announceModification(brush);
    }
    refreshBrushCursor();
}

// --- files -------------------------------------------------------------------------------------

namespace {

bool chooseFile(TMainFormFileDialog &dialog)
{
    // The chooser works on a request of its own; name and filter are copied back only after a
    // confirmed choice, so a cancel leaves the dialog's state untouched.
    TFileDialogRequest request = dialog.request();
    if (!dialogService().chooseFileName(request))
        return false;
    dialog.fileName = request.fileName;
    dialog.filterIndex = request.filterIndex;
    return true;
}

// The chosen name; the chooser starts in its folder next time, without a name.
QString takeChosenFile(TMainFormFileDialog &dialog, QString &presetFolder)
{
    // Kept before the field is cleared. For /art/brushes/leaf.png the folder and the preset become
    // /art/brushes; an empty name leaves both as they were.
    const QString name = dialog.fileName;
    if (!name.isEmpty()) {
        dialog.folder = QFileInfo(name).absolutePath();
        presetFolder = dialog.folder;
    }
    dialog.fileName.clear();
    return name;
}

} // namespace

void TMainForm::miLoadBrushClick()
{
    if (!chooseFile(openBrushImageDialog))
        return;
    loadBrushImage(takeChosenFile(openBrushImageDialog, appPresets.brushLoadFolder));
}

// Takes the name as an argument, so it works without the chooser. True means that the brush has
// been replaced and announced; each failure and a declined quantization give false.
bool TMainForm::loadBrushImage(const QString &fileName)
{
    TBitmapBrush *brush = bitmapBrush();
    TFileAccessorManager *manager = fileAccessorManager();
    if (!brush || !manager)
        return false;
    QString error;
    TImageFileAccessor *accessor = manager->getMatchingImageFileAccessor(fileName, error);
    if (!accessor) {
        showErrorKey("STRING_CONST.102c");
        return false;
    }
    accessor->setProject(nullptr);
    // Accessors belong to the manager and serve one file after another, so what is left from the
    // previous one is cleared before the new name is set.
    accessor->reset();
    accessor->setFilename(fileName);
    error = accessor->getFileInfo();
    // More than 8 bits per pixel do not fit a palette of 256 entries, so the colours must be
    // reduced, which the user confirms first. An image with a separate palette file is spared the
    // question. Declining returns before the brush is touched.
    if (error.isEmpty() && accessor->getColorBitDepth() > 8 && !accessor->separatePaletteFileExists()) {
        if (!confirmColorQuantization(true))
            return false;
        // With alpha one entry stays free for the transparent colour.
        applyColorQuantizationPresets(*accessor, 256, accessor->isAlphaEnabled());
    }
    if (error.isEmpty()) {
        setBusyCursor(true);
        const auto busyEnd = qScopeGuard([this] { setBusyCursor(false); });
        error = loadBrushImageFromAccessor(*brush, *accessor, appPresets.colorQuantizationPresets.importAlphaData);
    }
    if (!error.isEmpty()) {
        showErrorText(error);
        refreshBrushCursor();
        return false;
    }
    // The announcement and the switch to the painting tool come only after a complete load, so a
    // failed one leaves the user's tool as it was.
    announceRedefinition(brush);
    activateTool(tlPaintDotted);
    return true;
}

void TMainForm::miSaveBrushClick()
{
    TBitmapBrush *brush = bitmapBrush();
    TFileAccessorManager *manager = fileAccessorManager();
    if (!brush || !manager)
        return;
    const TImageFileAccessorList &writers = manager->imageWriteFileAccessors();
    const int32_t typeIndex = manager->getImageFileWriteAccessorIndex(appPresets.defaultImageFileType);
    // The writer list counts from 0 and the filters from 1, so writer 3 is filter 4; after the
    // choice 1 is taken off again. A file type without a writer keeps the filter used last.
    if (typeIndex >= 0)
        saveBrushImageDialog.filterIndex = typeIndex + 1;
    if (!chooseFile(saveBrushImageDialog)) {
        refreshBrushCursor();
        return;
    }
    const int32_t index = saveBrushImageDialog.filterIndex - 1;
    if (index < 0 || index >= int32_t(writers.size())) {
        refreshBrushCursor();
        return;
    }
    TImageFileAccessor *accessor = writers[size_t(index)];
    QString name = takeChosenFile(saveBrushImageDialog, appPresets.brushSaveFolder);
    // The chosen filter decides the format, so the extension follows it and not what was typed:
    // leaf.png saved with a bmp writer becomes leaf.bmp.
    name = changeFileExtension(name, accessor->getFileExtension());
    accessor->setProject(nullptr);
    accessor->reset();
    accessor->setFilename(name);
    appPresets.defaultImageFileType = accessor->getFileTypeId();
    // Asked here and for the changed name, because the new extension may lead to another file than
    // the one the chooser showed.
    if (!confirmOverwrite(name))
        return;
    accessor->setTransparentColor(brush->transparentColor());
    // Only the current frame is written. The alpha plane goes along only if the brush uses alpha;
    // null stands for none.
    const QString error = accessor->writeImage(brush->getCurrentFrame(fctIndexedColor),
                                               brush->isAlphaEnabled() ? brush->getCurrentFrame(fctAlpha) : nullptr,
                                               QString());
    if (!error.isEmpty()) {
        showErrorText(error);
    } else {
        // Only a file that was really written enters the recent files.
        addRecentFile(name);
        updateRecentFilesMenu();
    }
    refreshBrushCursor();
}

void TMainForm::miLoadAnimBrushClick()
{
    if (!chooseFile(openBrushAnimationDialog))
        return;
    loadAnimBrush(takeChosenFile(openBrushAnimationDialog, appPresets.animBrushLoadFolder));
}

bool TMainForm::loadAnimBrush(const QString &fileName)
{
    TBitmapBrush *brush = bitmapBrush();
    TFileAccessorManager *manager = fileAccessorManager();
    if (!brush || !manager)
        return false;
    QString error;
    TAnimationFileAccessor *accessor = manager->getMatchingAnimationFileAccessor(fileName, false, error);
    if (!accessor) {
        showErrorKey("STRING_CONST.018D");
        refreshBrushCursor();
        return false;
    }
    accessor->reset();
    // Unlike the image loader, which clears the project, animation accessors are given the current
    // one, here and when saving.
    accessor->setProject(currentProject);
    accessor->setFilename(fileName);
    error = accessor->getFileInfo();
    // Remembered as soon as the accessor is known, even if the file then fails to load;
    // miSaveAnimBrushClick preselects its filter from it.
    appPresets.defaultAnimationFileType = accessor->getFileTypeId();
    if (error.isEmpty() && accessor->getColorBitDepth() > 8) {
        if (!confirmColorQuantization(true))
            return false;
        applyColorQuantizationPresets(*accessor, 256, accessor->isAlphaEnabled());
    }
    // The size guard says itself why the file cannot become a brush.
    if (error.isEmpty() && !TBitmapBrush::checkBrushSize(accessor->getWidth(), accessor->getHeight())) {
        refreshBrushCursor();
        return false;
    }
    if (error.isEmpty()) {
        {
            // The inner block ends the busy cursor before the brush is announced or an error box
            // opens, so the box does not appear under a waiting cursor.
            setBusyCursor(true);
            const auto busyEnd = qScopeGuard([this] { setBusyCursor(false); });
            error = loadAnimBrushFromAccessor(*brush, *accessor, appPresets.colorQuantizationPresets.importAlphaData);
        }
        if (error.isEmpty())
            announceRedefinition(brush);
    }
    if (!error.isEmpty())
        showErrorText(error);
    refreshBrushCursor();
    return error.isEmpty();
}

void TMainForm::miSaveAnimBrushClick(bool fromControl)
{
    refreshBrushCursor();
    TBitmapBrush *brush = bitmapBrush();
    TFileAccessorManager *manager = fileAccessorManager();
    // The frame planes are tested before the chooser opens, as writeAnimation is given all of them
    // and not just the current frame.
    if (!brush || !manager || !brush->framePlanes())
        return;
    const TAnimationFileAccessorList &writers = manager->animationWriteFileAccessors();
    const int32_t typeIndex = TFileAccessorManager::getAnimationFilterIndex(writers, appPresets.defaultAnimationFileType);
    if (typeIndex >= 0)
        saveBrushAnimationDialog.filterIndex = typeIndex + 1;
    if (!chooseFile(saveBrushAnimationDialog))
        return;
    const int32_t index = saveBrushAnimationDialog.filterIndex - 1;
    if (index < 0 || index >= int32_t(writers.size()))
        return;
    TAnimationFileAccessor *accessor = writers[size_t(index)];
    QString name = takeChosenFile(saveBrushAnimationDialog, appPresets.animBrushSaveFolder);
    name = changeFileExtension(name, accessor->getFileExtension());
    accessor->reset();
    accessor->setProject(currentProject);
    accessor->setFilename(name);
    appPresets.defaultAnimationFileType = accessor->getFileTypeId();
    // The menu passes true and gets the overwrite question; a caller that passes false has the
    // file replaced without being asked.
    if (fromControl && !confirmOverwrite(name))
        return;
    accessor->setTransparentColor(brush->transparentColor());
    const QString error = accessor->writeAnimation(*brush->framePlanes(), QString());
    // A cancel during writing comes back as an error text as well, but the user knows of it, so no
    // message is shown.
    if (!error.isEmpty() && !isCancelledByUser(error))
        showErrorText(error);
    refreshBrushCursor();
}

// --- tip button and size box -------------------------------------------------------------------

void TMainForm::spinEditBrushSizeChange(int32_t value)
{
    TBitmapBrush *brush = bitmapBrush();
    // 0 lies within the box's range but is no brush size, so it leaves the brush alone.
    if (value <= 0 || !brush)
        return;
    int32_t shape = 0, width = 0, height = 0;
    // The button's tag holds shape and size packed into one number. Only the shape is used; the
    // size comes from the box. With a round tip and 7 in the box the brush becomes a 7x7 circle,
    // with another shape a 7x7 square.
    decodeBrushTip(brushTipBtn->property("tag").toInt(), shape, width, height);
    if (shape == tipRound)
        brush->createCircle(value, value);
    else
        brush->createRectangle(value, value);
    brush->handle.handleType = bhtCenter;
    // The button gets the new size with its old shape, so that it shows the tip the brush now has.
    updateBrushTipButton(shape, value, value);
    updateBrushHandleMenu();
    announceModification(brush);
}

void TMainForm::brushTipBtnMouseDown()
{
    // Only starts the delayed opening of the tips menu; a release of the left button before the
    // delay has passed calls it off.
    if (FDelayedSubMenuHandler)
        FDelayedSubMenuHandler->enableSubMenuDelayedOpen(brushTipBtn, popupMenuBrushTips);
}

void TMainForm::brushTipBtnMouseUp(Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return;
    // Called off first, so that a short click does not open the menu after the button has been let
    // go.
    if (FDelayedSubMenuHandler)
        FDelayedSubMenuHandler->disableSubMenuDelayedOpen();
    int32_t shape = 0, width = 0, height = 0;
    decodeBrushTip(brushTipBtn->property("tag").toInt(), shape, width, height);
    // The tip is recorded as the tag holds it, shape and size together, so the history has what
    // the button stands for at the release.
    addBrushTipToHistory(shape, width, height);
    if (TBitmapBrush *brush = bitmapBrush())
        brush->handle.handleType = bhtCenter;
}
