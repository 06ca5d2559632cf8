// The main window's colour controls and colour commands: the drawing-colour swatches, swap and
// default colours, the transparency swatch, stepping through the palette, colour cycling, the
// palette commands of the colour menu, fills with a drawing colour, colour-plane visibility and
// the semi-transparent canvas.
#include "mainwindow/ui/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QRegion>
#include <QScopeGuard>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <utility>

#include "canvas/CanvasWindowState.h"
#include "canvas/ProjectPlayback.h"
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/MagnifyWindow.h"
#include "commands/ColorRemover.h"
#include "commands/ProcessingUtil.h"
#include "commands/ProjectCommands.h"
#include "commands/ui/DlgColorConstraintSettings.h"
#include "commands/ui/DlgCreateColorPalette.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "core/ui/ToolingForm.h"
#include "core/ui/UiUtils.h"
#include "core/ui/VisualResources.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ImageFileAccessor.h"
#include "fileio/PaletteFileAccessor.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/ColorConstraintProcessor.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/FrameUtils.h"
#include "image/GradientCollection.h"
#include "painting/BitmapBrush.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ui/FrameRangeAndLayerSelection.h"
#include "tilemap/TileMapEngine.h"

namespace {

// Used after a command that may have changed the palette itself, such as generating or loading
// one: both drawing colour selectors and the palette windows show palette entries, so they must be
// redrawn along with the pixels.
const TUiUpdateElementsSet paletteRefresh{ueActiveFramePixelDisplay, ueForegroundColorSelector,
                                          ueBackgroundColorSelector, ueColorPalettes, ueTileLibrary};
// Used when only pixels or their colour indices changed and the palette stayed as it was, so the
// colour selectors are left out.
const TUiUpdateElementsSet pixelsAndTiles{ueActiveFramePixelDisplay, ueTileLibrary};

void showError(const QString &text)
{
    messageDlg(text, mtError, TMsgDlgButtons{mbOK});
}

void showKeyError(const char *key)
{
    showError(getTextValue(QString::fromLatin1(key)));
}

// The active layer with frames, or null.
TProjectLayer *layerWithFrames(TProject *project)
{
    // A non-null result also proves that the project is non-null. Several commands below rely on
    // this and use the project after testing only the layer.
    TProjectLayer *layer = project ? project->getLayerStack().getActiveLayer() : nullptr;
    return layer && layer->hasFrames() ? layer : nullptr;
}

// The palette of the selected colour frame; null without one.
const TRGBTable8 *selectedPalette(TProject *project)
{
    // The returned pointer belongs to the frame and is only borrowed, so callers use it at once or
    // copy the table.
    const TFrame *frame = project ? project->getSelectedFramePlane(fctIndexedColor) : nullptr;
    return frame ? frame->getRgbTablePtr() : nullptr;
}

// Copies the current foreground drawing colour into the bitmap brush and keeps the brush's own
// transparent colour. It reads the shared value, so it has to run after selectForegroundColor;
// called before, it would hand the brush the old colour. The cast keeps the low eight bits, which
// fits palette indices 0 to 255.
void giveBrushForegroundColor()
{
    TBitmapBrush *brush = bitmapBrush();
    if (brush && sharedGlobalUIValues)
        brush->setColors(uint8_t(sharedGlobalUIValues->getForegroundDrawingColor()), brush->transparentColor());
}

// The transparent colour the transparency swatch stands for: the active layer's, else the layer
// stack's background colour index.
int32_t transparencySwatchColor(TProject &project)
{
    const TProjectLayer *layer = project.getLayerStack().getActiveLayer();
    // The value -1 means that the layer has no transparent colour of its own. With a layer value
    // of 12 the result is 12; with -1, or with no active layer, it is the stack's background
    // index.
    if (layer && layer->transparentColor() != -1)
        return layer->transparentColor();
    return project.getLayerStack().backgroundColorIndex;
}

// The swatches have no click signal of their own.
class TColorControlsFilter : public QObject {
public:
    explicit TColorControlsFilter(TMainForm *form) : QObject(form), FForm(form) {}

    // Turns raw mouse events of the three swatches into commands. Returning true swallows the
    // release once it has been handled; returning false lets the swatch process the event as
    // usual. Moves are passed on, because they only report the colour under the pointer.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!sharedGlobalUIValues)
            return false;
        if (event->type() == QEvent::MouseMove) {
            if (watched == FForm->FG)
                FForm->printCurrentColor(sharedGlobalUIValues->getForegroundDrawingColor(), -1);
            else if (watched == FForm->BG)
                FForm->printCurrentColor(sharedGlobalUIValues->getBackgroundDrawingColor(), -1);
            return false;
        }
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Qt delivers the release to the widget that received the press, even when the pointer has
        // left it. Testing the position lets the user cancel a click by dragging off the swatch.
        // The cast to QWidget holds because connectColorCommands installs this filter on widgets
        // only.
        const bool inside = static_cast<QWidget *>(watched)->rect().contains(mouse->position().toPoint());
        if (!inside)
            return false;
        if (watched == FForm->FG && mouse->button() == Qt::LeftButton) {
            FForm->FGClick();
            return true;
        }
        if (watched == FForm->BG) {
            if (mouse->button() == Qt::LeftButton) {
                FForm->BGClick();
                return true;
            }
            if (mouse->button() == Qt::RightButton) {
                // The brush command that takes the background colour as its transparent colour.
                FForm->triggerItem("miCurrentBackgroundColorAsBrushTransparentColor");
                return true;
            }
        }
        // The handler sorts out the buttons itself: left sets the foreground, right the
        // background, and others do nothing. The release counts as handled in each case.
        if (watched == FForm->imageTransparency) {
            FForm->imageTransparencyMouseUp(mouse->button());
            return true;
        }
        return false;
    }

private:
    TMainForm *FForm;
};

// Follows the monitor the main window is on and that monitor's resolution, as the scaling
// helpers read it, and tells the window when the resolution it is shown at changed.
class TMonitorDpiWatcher : public QObject {
public:
    explicit TMonitorDpiWatcher(TMainForm *form) : QObject(form), FForm(form)
    {
        // The watcher filters the window's own events to learn of a move to another screen. A
        // resolution change on the same screen arrives through the signal that followScreen
        // connects, so both routes are needed and both end in checkScale.
        form->installEventFilter(this);
        followScreen();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // What the toolkit sends a window that moved to another screen.
        if (watched == FForm && event->type() == QEvent::ScreenChangeInternal) {
            followScreen();
            checkScale();
        }
        // The watcher only observes. Returning true here would keep the event from the window.
        return false;
    }

private:
    // Moves the resolution signal from the old screen to the current one. Without the disconnect,
    // a change on a monitor the window has left would still trigger checks. On the first call the
    // connection is empty and disconnecting it does nothing.
    void followScreen()
    {
        QScreen *current = FForm->screen();
        if (current == FScreen)
            return;
        disconnect(FDpiConnection);
        FScreen = current;
        if (current)
            FDpiConnection = connect(current, &QScreen::logicalDotsPerInchChanged, this, [this] { checkScale(); });
    }

    // Compares the scale with the last one seen and reports only a real difference. A move between
    // two monitors of equal scale therefore causes no redraw, and neither does a second
    // notification for a change already handled.
    void checkScale()
    {
        const float scale = getMonitorDpiScale(FForm);
        if (scale == FScale)
            return;
        FScale = scale;
        FForm->FormAfterMonitorDpiChanged();
    }

    TMainForm *FForm;
    // A QPointer becomes null by itself when the screen object is destroyed, for example when a
    // monitor is unplugged, so the comparison in followScreen never meets a dangling pointer.
    QPointer<QScreen> FScreen;
    QMetaObject::Connection FDpiConnection;
    // The initializer reads FForm, so FForm has to stay declared above this member: members are
    // initialized in the order of their declaration. Starting with the present scale keeps the
    // first check from reporting a change that did not happen.
    float FScale = getMonitorDpiScale(FForm);
};

// The default-colours button's picture in the 13-pixel sheet.
constexpr int32_t defaultColorsIconIndex = 7;

// Builds a small flat button that shows its caption as text. connectColorCommands switches it to
// icon only once a picture is available. The object name is the given name, so the widget can be
// found by it.
QToolButton *makeSwatchButton(QWidget *parent, const char *name, const QString &caption, const QString &hint)
{
    auto *button = new QToolButton(parent); // owned by the bar
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setFixedSize(22, 22);
    return button;
}

} // namespace

// Creates the extra swatch controls, places them next to the drawing colours and binds the colour
// shortcuts and menu items to their handlers. The buttons must exist before the layout, icon and
// connect steps that use them. It allocates new widgets and filters on each call, so it is meant
// to run once per window.
void TMainForm::connectColorCommands()
{
    // The swatch buttons beside the drawing colours.
    FlipColorsBtn = makeSwatchButton(panelUpperControls, "FlipColorsBtn", QStringLiteral("\u21C4"),
                                     tr("Swap foreground and background color"));
    DefColors = makeSwatchButton(panelUpperControls, "DefColors", QStringLiteral("\u25D1"),
                                 tr("Default colors: white and black"));
    imageTransparency = new QLabel(panelUpperControls); // owned by the bar
    imageTransparency->setObjectName(QStringLiteral("imageTransparency"));
    imageTransparency->setFixedSize(16, 24);
    imageTransparency->setToolTip(tr("Transparent color (left: foreground, right: background)"));
    imageTransparency->setPixmap(drawColorSwatch(imageTransparency->size(), 0, true));
    btnPlayColorCycling = makeSwatchButton(panelUpperControls, "btnPlayColorCycling", QStringLiteral("\u25CE"),
                                           tr("Color cycling"));
    if (auto *row = qobject_cast<QHBoxLayout *>(panelUpperControls->layout())) {
        // The controls go directly behind the background swatch in the order listed: with BG at
        // position 3 they take 4, 5, 6 and 7. If BG is not in the row, indexOf gives -1 and they
        // start at position 0.
        int index = row->indexOf(BG) + 1;
        for (QWidget *control : {static_cast<QWidget *>(FlipColorsBtn), static_cast<QWidget *>(DefColors),
                                 static_cast<QWidget *>(imageTransparency),
                                 static_cast<QWidget *>(btnPlayColorCycling)})
            row->insertWidget(index++, control);
    }
    // Pictures from the icon sheets; the caption stays for a program run without them.
    if (TDlgVisualResources *resources = visualResources()) {
        // Each index is checked against the size of the sheet before use, so index 64 needs at
        // least 65 pictures. A button whose picture is not there keeps its text caption.
        for (const auto &[button, index] : {std::pair{FlipColorsBtn, 0}, std::pair{btnPlayColorCycling, 64}})
            if (resources->iconHandlerMulti16x16->count() > index) {
                resources->iconHandlerMulti16x16->assignIcon(button, index);
                button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            }
        const TIconHandler &single = *resources->iconHandlerSingle13x13;
        if (single.count() > defaultColorsIconIndex) {
            DefColors->setIcon(single.icon(defaultColorsIconIndex));
            DefColors->setIconSize(QSize(single.cellSize(), single.cellSize()));
            DefColors->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
    }
    connect(FlipColorsBtn, &QToolButton::clicked, this, [this] { FlipColorsBtnClick(); });
    connect(DefColors, &QToolButton::clicked, this, [this] { DefColorsClick(); });
    connect(btnPlayColorCycling, &QToolButton::clicked, this, [this] { btnPlayColorCyclingClick(); });
    new TMonitorDpiWatcher(this); // owned by the window
    auto *filter = new TColorControlsFilter(this); // owned by the window
    for (QWidget *swatch : {static_cast<QWidget *>(FG), static_cast<QWidget *>(BG),
                            static_cast<QWidget *>(imageTransparency)}) {
        // Without mouse tracking Qt sends move events only while a button is held, and the filter
        // could not report the colour under a hovering pointer.
        swatch->setMouseTracking(true);
        swatch->installEventFilter(filter);
    }

    // Palette navigation and swatch keys.
    connectItem("shortCutSelectPreviousColor", [this] { Cyclebackward1Click(); });
    connectItem("shortCutSelectNextColor", [this] { Cycleforward1Click(); });
    // A step of 16 moves one row up or down in a palette laid out 16 colours wide, while the
    // column stays the same.
    connectItem("shortCutSelectColorOfPreviousRow", [this] { cycleColorSlot(-16); });
    connectItem("shortCutSelectColorNextRow", [this] { cycleColorSlot(16); });
    connectItem("shortCutSwapForegroungBackgroundColor", [this] { FlipColorsBtnClick(); });
    // Reuses the swatch's handler with the right button, so the key and the mouse click cannot
    // drift apart.
    connectItem("shortCutSelectTransparencyAsBackgroundColor", [this] { imageTransparencyMouseUp(Qt::RightButton); });
    connectItem("shortCutFillWithForegroundColor", [this] { fillWithDrawingColor(true); });
    connectItem("shortCutFillwithBackgroundColor", [this] { fillWithDrawingColor(false); });
    connectItem("shortCutToggleColorPlaneVisibility", [this] { toggleColorPlaneVisibility(); });
    connectItem("shortCutToggleCanvasWindowTransparency", [this] {
        // The preference has to be flipped first, because updateCanvasTransparency reads it to
        // decide which windows become transparent.
        appPresets.semiTransparentCanvas = !appPresets.semiTransparentCanvas;
        updateCanvasTransparency();
    });

    // The colour menu.
    connectItem("miResetColorPaletteToDefault", [this] { miResetColorPaletteToDefaultClick(); });
    connectItem("miGenerateColorPalette", [this] {
        TProject *project = currentProject;
        if (!layerWithFrames(project))
            return;
        TProcessingUtil::cancelAnyTooling(project, false, false, false);
        if (showCreateColorPaletteDialog(this, project))
            handleUiUpdateEvent(paletteRefresh);
    });
    connectItem("miCountColorsUsed", [this] { miCountColorsUsedClick(); });
    // Shared body of the three remap items. The gradient stays null unless toGradient is set, and
    // it is taken from the project at the time of the call, so a later change of the selected
    // gradient is respected.
    auto remap = [this](bool dither, bool toGradient) {
        TProject *project = currentProject;
        if (!project)
            return;
        const TGradientCollection *gradients = toGradient ? project->getGradients() : nullptr;
        remapProjectColors(project, dither, gradients ? gradients->selectedGradient() : nullptr);
        handleUiUpdateEvent(pixelsAndTiles);
        refreshCanvasCursor();
    };
    // The lambda is captured by value because the local remap is gone when connectColorCommands
    // returns, while the menu items go on calling it.
    connectItem("miRemapFrameRangeColors", [remap] { remap(false, false); });
    connectItem("miRemapFramesToGradient", [remap] { remap(false, true); });
    connectItem("miResampleFrameColors", [remap] { remap(true, false); });
    connectItem("miRemapColorsOfBrush", [this] {
        TBitmapBrush *brush = bitmapBrush();
        const TRGBTable8 *palette = selectedPalette(currentProject);
        if (!brush || !palette)
            return;
        brush->remapColors(*palette);
        // The brush is changed in place, so the event is what tells its listeners that the pixels
        // they show are out of date.
        dispatchAppEventIfRunning(std::make_unique<TBrushModificationEvent>(brush, true));
        refreshCanvasCursor();
    });
    connectItem("miSwapForegrondBackgroundColorPixels", [this] { miSwapForegrondBackgroundColorPixelsClick(); });
    connectItem("miReduceColors", [this] {
        if (!currentProject)
            return;
        // Frames are counted from 1, so the range 1 to getFrameCount covers the whole project,
        // here for all layers.
        reduceProjectColors(flsAll, 1, currentProject->getFrameCount(), false, true, true);
        handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueQuickSigns, ueColorPalettes});
        refreshCanvasCursor();
    });
    connectItem("miRemoveDuplicateColorsByBlacken", [this] { removeColorsClick(crmBlacken, crdDuplicates); });
    connectItem("miRemoveDuplicateColorsByCompacting", [this] { removeColorsClick(crmCompact, crdDuplicates); });
    connectItem("miRemoveUnusedColorsByBlacken", [this] { removeColorsClick(crmBlacken, crdUnused); });
    connectItem("miRemoveUnusedColorsByCompact", [this] { removeColorsClick(crmCompact, crdUnused); });
    connectItem("miColorConstraintSettings", [this] { miColorConstraintSettingsClick(); });
    connectItem("miToggleColorConstraintsIndication", [this] { miToggleColorConstraintsIndicationClick(); });
    connectItem("miLoadColorPalette", [this] { miLoadColorPaletteClick(); });
    connectItem("miSaveColorPalette", [this] { miSaveColorPaletteClick(); });

    openColorTableFileDialog.title = tr("Load palette");
    saveColorTableFileDialog.title = tr("Save palette");
    saveColorTableFileDialog.saveDialog = true;
}

// --- drawing colours ---------------------------------------------------------------------------

void TMainForm::selectForegroundColor(int32_t colorIndex, bool transparent)
{
    if (!sharedGlobalUIValues)
        return;
    sharedGlobalUIValues->setForegroundDrawingColor(colorIndex);
    sharedGlobalUIValues->setForceForegroundColorTransparent(transparent);
    if (isAppEventQueueInitialized()) {
        TDrawingColorChangedEvent event;
        appEventQueue().process(event);
    }
}

// Works as selectForegroundColor does, for the background pair of values. The brush needs no
// update afterwards, since it paints with the foreground colour.
void TMainForm::selectBackgroundColor(int32_t colorIndex, bool transparent)
{
    if (!sharedGlobalUIValues)
        return;
    sharedGlobalUIValues->setBackgroundDrawingColor(colorIndex);
    sharedGlobalUIValues->setForceBackgroundColorTransparent(transparent);
    if (isAppEventQueueInitialized()) {
        TDrawingColorChangedEvent event;
        appEventQueue().process(event);
    }
}

void TMainForm::FGClick()
{
    const TRGBTable8 *palette = selectedPalette(currentProject);
    if (palette && sharedGlobalUIValues) {
        // The index goes in as the present colour and comes back as the one chosen. It is a local
        // copy, so a cancelled dialog leaves the shared colour alone.
        int32_t index = sharedGlobalUIValues->getForegroundDrawingColor();
        if (TColorDialogUtil::selectColorPaletteEntry(FG, *palette, index)) {
            selectForegroundColor(index, false);
            giveBrushForegroundColor();
        }
    }
    handleUiUpdateEvent(TUiUpdateElementsSet{ueForegroundColorSelector, ueColorPalettes});
}

void TMainForm::BGClick()
{
    const TRGBTable8 *palette = selectedPalette(currentProject);
    if (palette && sharedGlobalUIValues) {
        int32_t index = sharedGlobalUIValues->getBackgroundDrawingColor();
        if (TColorDialogUtil::selectColorPaletteEntry(BG, *palette, index))
            selectBackgroundColor(index, false);
    }
    // The refresh also runs when the dialog was cancelled or no palette was found; it only redraws
    // and does no harm then.
    handleUiUpdateEvent(TUiUpdateElementsSet{ueBackgroundColorSelector, ueColorPalettes});
}

void TMainForm::imageTransparencyMouseUp(Qt::MouseButton button)
{
    if (!currentProject)
        return;
    // The colour is read at the moment of the click, so the swatch follows the layer that is
    // active now. Passing true below marks the chosen drawing colour as transparent, whereas the
    // normal colour choices pass false.
    const int32_t color = transparencySwatchColor(*currentProject);
    if (button == Qt::LeftButton) {
        selectForegroundColor(color, true);
        giveBrushForegroundColor();
    } else if (button == Qt::RightButton) {
        selectBackgroundColor(color, true);
    }
}

// Throws away the swatch pictures drawn for the former resolution and has both selectors drawn
// again at the new one. A hidden window has nothing to redraw and is skipped.
void TMainForm::FormAfterMonitorDpiChanged()
{
    if (!isVisible())
        return;
    BG->clear();
    FG->clear();
    imageColorUnderCursor->clear();
    updateColorSelectors(true, true);
}

void TMainForm::FlipColorsBtnClick()
{
    if (!sharedGlobalUIValues)
        return;
    // Both values are read before either is written. With foreground 5 and background 9, setting
    // the background first and reading it afterwards would leave 5 in both places. The swap also
    // drops the forced transparency of both colours.
    const int32_t foreground = sharedGlobalUIValues->getForegroundDrawingColor();
    const int32_t background = sharedGlobalUIValues->getBackgroundDrawingColor();
    selectBackgroundColor(foreground, false);
    selectForegroundColor(background, false);
    giveBrushForegroundColor();
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->cursorRefresh(true);
}

void TMainForm::DefColorsClick()
{
    const TRGBTable8 *palette = selectedPalette(currentProject);
    if (!palette)
        return;
    // White and black are looked up in the current palette instead of using fixed indices, because
    // any slot may hold any colour. A palette without pure white or black gives its closest
    // entries. The result is a foreground near white and a background near black.
    TColorTable table;
    table.setPalette(palette);
    selectForegroundColor(table.getNearestColor(255, 255, 255, -1), false);
    selectBackgroundColor(table.getNearestColor(0, 0, 0, -1), false);
    giveBrushForegroundColor();
}

// Moves the foreground colour by delta slots and wraps once at the ends of the palette. From 250,
// a step of 16 gives 266 and wraps to 10; from 5, a step of -16 gives -11 and wraps to 245. The
// clamp catches what one wrap cannot bring back, so a step of -300 from 10 ends at 0 and the index
// stays within 0 to 255.
void TMainForm::cycleColorSlot(int32_t delta)
{
    if (!sharedGlobalUIValues)
        return;
    int32_t color = sharedGlobalUIValues->getForegroundDrawingColor() + delta;
    // One wrap in the direction of the move.
    if (delta > 0 && color > 255)
        color -= 256;
    else if (delta < 0 && color < 0)
        color += 256;
    selectForegroundColor(std::clamp(color, 0, 255), false);
    giveBrushForegroundColor();
    refreshCanvasCursor();
}

void TMainForm::btnPlayColorCyclingClick()
{
    TProject *project = currentProject;
    if (!project || !project->playback())
        return;
    // The button works as a toggle: while an animation runs, a click stops it and starts nothing
    // new.
    if (project->playback()->isAnimationRunning()) {
        StopBtnClick();
        return;
    }
    const TGradientCollection *gradients = project->getGradients(fctIndexedColor);
    if (gradients && gradients->hasGradientWithColorCycling()) {
        // The button is shown pressed for the duration of the playback call and released below.
        // The release also covers the path on which no gradient cycles and the user is offered the
        // gradient editor instead.
        btnPlayColorCycling->setDown(true);
        project->playback()->playColorCycling();
    } else if (messageDlg(getTextValue(QStringLiteral("STRING_CONST.01B2")), mtConfirmation,
                          TMsgDlgButtons{mbYes, mbNo}) == mrYes) {
        triggerItem("miEditGradients");
    }
    btnPlayColorCycling->setDown(false);
}

// Derives the state of all windows from the preference, the presence of a project and the
// full-screen window. With the preference on and no full-screen window, only the work area is cut
// out. With a visible full-screen window the whole main window and the tool windows vanish. With
// the preference off, both flags are false and everything returns. The two flags are never true
// together.
void TMainForm::updateCanvasTransparency()
{
    if (FCanvasWindow)
        FCanvasWindow->updateTransparency();
    const bool fullScreenOpen = FFullScreenWindow && FFullScreenWindow->isVisible();
    if (fullScreenOpen)
        FFullScreenWindow->updateTransparency();
    const bool on = currentProject != nullptr && appPresets.semiTransparentCanvas;
    const bool full = on && fullScreenOpen;
    FWorkAreaSeeThrough = on && !full;
    FMainWindowFullyTransparent = full;
    // Has to follow the two assignments above, as the mask is chosen from these flags.
    applyMainWindowMask();
    for (TToolingForm *window : toolingForms)
        if (window)
            window->setFullyTransparent(full);
}

// Applies the mask that the two transparency flags ask for. FMainWindowMasked remembers that a
// mask was set here, so clearMask runs once on the way back and not on each update. The first case
// uses a one-pixel region outside the window because Qt takes an empty region as having no mask at
// all.
void TMainForm::applyMainWindowMask()
{
    if (FMainWindowFullyTransparent) {
        // A mask outside the window: nothing of it is drawn and the mouse passes through.
        setMask(QRegion(-1, -1, 1, 1));
        FMainWindowMasked = true;
    } else if (FWorkAreaSeeThrough) {
        // The work area is cut out of the window, so the desktop shows between the tool windows
        // that float over it; the menu, the bars and the tabs stay.
        const QRect workArea(panelAppWorkSpace->mapTo(this, QPoint(0, 0)), panelAppWorkSpace->size());
        setMask(QRegion(rect()).subtracted(QRegion(workArea)));
        FMainWindowMasked = true;
    } else if (FMainWindowMasked) {
        clearMask();
        FMainWindowMasked = false;
    }
}

// --- the colour menu ---------------------------------------------------------------------------

void TMainForm::miResetColorPaletteToDefaultClick()
{
    TProject *project = currentProject;
    TProjectLayer *layer = layerWithFrames(project);
    if (!layer)
        return;
    const int32_t frame = project->getActiveFrameIndex();
    // Tooling is ended before the history record is made, so that an unfinished tool action does
    // not get mixed up with the palette change.
    TProcessingUtil::cancelAnyTooling(project, true, false, false);
    // The palette is recorded before it is replaced. In the reverse order the history would hold
    // the new palette and undo would have nothing to go back to.
    TOperationUtil::savePaletteOperation(*project, layer->id(), frame, false);
    project->setColorPalette(layer->id(), frame, &defaultColorPalette, fpsBackupCurrent, true);
    project->operationHistory()->closeCombinedOperation();
    project->setUnsavedChanges(true);
    handleUiUpdateEvent(TUiUpdateElementsSet{ueColorPalettes});
}

void TMainForm::miCountColorsUsedClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    TDlgFrameRange dialog(this);
    dialog.project = project;
    dialog.allowLayerSelectionChange = true;
    const int32_t selected = project->getLayerStack().getLayerCount(
        flsSelected, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
        {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    // With fewer than two selected layers the dialog starts on the current layer, otherwise on the
    // selection. This is only a preset: the user may change it, and the count reads the choice
    // back from the dialog.
    dialog.layerSelection = selected < 2 ? flsCurrent : flsSelected;
    dialog.registryClassifier = QStringLiteral("countColors");
    // A modal dialog keeps events running, so the current project may have been switched or closed
    // meanwhile. The stored pointer is used only if it still is the current one.
    if (dialog.ShowModal() != mrOk || currentProject != project)
        return;
    const int32_t count = project->countColors(dialog.layerSelection, dialog.firstFrame, dialog.lastFrame);
    messageDlg(getTextValue(QStringLiteral("STRING_CONST.01B3")) + QString::number(count), mtInformation,
               TMsgDlgButtons{mbOK});
}

void TMainForm::miSwapForegrondBackgroundColorPixelsClick()
{
    TProject *project = currentProject;
    if (!project || !sharedGlobalUIValues)
        return;
    TProcessingUtil::cancelAnyTooling(project, true, false, false);
    const int32_t job = 0x0C5A;
    bool swapped = false;
    {
        progress(job, 1);
        // The guard reports the end of progress under the same job number when the block is left,
        // by an exception too, so the progress display cannot stay open.
        const auto progressEnd = qScopeGuard([this] { progress(job, -1); });
        swapped = TFrameUtils::swapForegroundBackgroundColors(project, uint8_t(sharedGlobalUIValues->foregroundColor()),
                                                              uint8_t(sharedGlobalUIValues->backgroundColor()));
    }
    // The combined operation is closed before the result is tested, so it does not stay open when
    // nothing was swapped.
    project->operationHistory()->closeCombinedOperation();
    if (!swapped)
        return;
    project->setUnsavedChanges(true);
    dispatchAppEventIfRunning(TFrameModificationEvent::createForActiveFrame(project));
    handleUiUpdateEvent(pixelsAndTiles);
}

// The menu items pass the crm and crd constants as plain integers, and they are cast back to their
// enums here without a range check. Callers must pass only values of those enums.
void TMainForm::removeColorsClick(int32_t method, int32_t detection)
{
    TProject *project = currentProject;
    if (!project)
        return;
    TProcessingUtil::cancelAnyTooling(project, false, false, false);
    removeProjectPaletteColors(*project, TColorRemovalMethod(method), TColorRemovalDetection(detection));
}

void TMainForm::miColorConstraintSettingsClick()
{
    TProject *project = currentProject;
    const TRGBTable8 *palette = selectedPalette(project);
    if (!project || !palette || !project->colorConstraintSettings())
        return;
    // The dialog edits a copy, so cancelling leaves the project's settings unchanged. The copy is
    // written back only when the dialog was accepted and the same project is still current.
    TColorConstraintSettings settings;
    settings.assign(*project->colorConstraintSettings());
    if (!editColorConstraintSettings(this, settings, *palette) || currentProject != project)
        return;
    project->setColorConstraintSettings(settings);
    project->setUnsavedChanges(true);
    // The tile map engine is told separately, since with tile mapping on it has to work with the
    // new constraints as well.
    if (project->isTileMappingEnabled() && project->tileMapEngine())
        project->tileMapEngine()->forwardColorConstraints();
}

// Switches the constraint check off if it is on. Otherwise it switches it on, provided that there
// are settings to check against; without any, the user gets an error and the menu mark is cleared,
// as the check remains off.
void TMainForm::miToggleColorConstraintsIndicationClick()
{
    TProject *project = currentProject;
    if (!layerWithFrames(project))
        return;
    TProcessingUtil::cancelAnyTooling(project, false, false, false);
    if (project->isColorConstraintsErrorDetectionEnabled()) {
        project->updateColorConstraintsErrorDetection(false, true);
    } else if (!project->colorConstraintSettings() || project->colorConstraintSettings()->isEmpty()) {
        showKeyError("STRING_CONST.colorConstraints.warning.noSettings");
        checkItem("miToggleColorConstraintsIndication", false);
        return;
    } else {
        project->updateColorConstraintsErrorDetection(true, true);
    }
    // The mark is taken from the project's actual state rather than from the state that was asked
    // for, so the menu cannot disagree with the project.
    checkItem("miToggleColorConstraintsIndication", project->isColorConstraintsErrorDetectionEnabled());
    dispatchAppEventIfRunning(std::make_unique<TIndicatorLayerEvent>(this));
}

// --- palette files -----------------------------------------------------------------------------

void TMainForm::miLoadColorPaletteClick()
{
    TProject *project = currentProject;
    TFileAccessorManager *manager = fileAccessorManager();
    if (!layerWithFrames(project) || !manager)
        return;
    TMainFormFileDialog &dialog = openColorTableFileDialog;
    dialog.folder = appPresets.userPaletteFolder;
    // Opens on "All supported files": a palette is found whatever format it comes in.
    dialog.filter = qtFileDialogFilter(paletteLoadFileFilter(*manager));
    dialog.filterIndex = 2;
    TFileDialogRequest request = dialog.request();
    if (dialogService().chooseFileName(request) && !request.fileName.isEmpty()) {
        dialog.fileName.clear();
        loadColorPalette(request.fileName);
        dialog.folder = QFileInfo(request.fileName).absolutePath();
    }
    handleUiUpdateEvent(paletteRefresh);
}

// Reads the palette into a local table, first through an image accessor that can supply palettes,
// otherwise through a palette accessor. The project is changed only after the read has succeeded,
// so a failure leaves the old palette in place. It returns false if nothing was loaded. Redrawing
// is left to the caller, as miLoadColorPaletteClick does.
bool TMainForm::loadColorPalette(const QString &fileName)
{
    TProject *project = currentProject;
    TProjectLayer *layer = layerWithFrames(project);
    TFileAccessorManager *manager = fileAccessorManager();
    if (!layer || !manager)
        return false;
    TOperationUtil::cancelAnyTooling(*project, false, false, false);
    appPresets.userPaletteFolder = QFileInfo(fileName).absolutePath();
    TRGBTable8 palette{};
    QString error;
    if (TImageFileAccessor *image = manager->getMatchingImageFileAccessor(fileName, error);
        image && image->canLoadPalette()) {
        // The accessor comes from the manager and may carry data of an earlier file, so it is
        // reset and given the new name before the file information is read.
        image->setProject(project);
        image->reset();
        image->setFilename(fileName);
        error = image->getFileInfo(fileName);
        if (!error.isEmpty()) {
            showError(error);
            return false;
        }
        if (!image->isPaletteFilled()) {
            showKeyError("STRING_CONST.noPaletteData");
            return false;
        }
        palette = *image->getColorPalette();
    } else {
        TPaletteFileAccessor *accessor = manager->getMatchingPaletteFileAccessor(fileName, error);
        if (!accessor) {
            showKeyError("STRING_CONST.noPaletteData");
            return false;
        }
        if (!accessor->loadFromFile(fileName, palette)) {
            showError(accessor->lastError());
            return false;
        }
        // A palette holds 256 colours: the user learns that the file's others did not come along.
        if (const int32_t leftOut = accessor->entriesLeftOut(); leftOut > 0)
            messageDlg(getTextValueWithArgs(QStringLiteral("STRING_CONST.palette.warning.entriesLeftOut"),
                                            {fileName, QString::number(256 + leftOut), QString::number(leftOut)}),
                       mtWarning, TMsgDlgButtons{mbOK});
    }
    const int32_t frame = project->getActiveFrameIndex();
    // The old palette goes into the history before setColorPalette overwrites it, as undo needs
    // the former state.
    TOperationUtil::savePaletteOperation(*project, layer->id(), frame, false);
    project->setColorPalette(layer->id(), frame, &palette, fpsBackupCurrent, true);
    project->setUnsavedChanges(true);
    return true;
}

void TMainForm::miSaveColorPaletteClick()
{
    TProject *project = currentProject;
    TFileAccessorManager *manager = fileAccessorManager();
    const TRGBTable8 *palette = selectedPalette(project);
    if (!layerWithFrames(project) || !manager || !palette)
        return;
    const TPaletteFileAccessorList &accessors = manager->paletteFileAccessors();
    TMainFormFileDialog &dialog = saveColorTableFileDialog;
    dialog.filter = qtFileDialogFilter(manager->paletteFileFilter());
    // Filter indices of the dialog start at 1, list positions at 0. An unknown default type that
    // gives -1 is raised to 0 and becomes filter 1, the first type. The way back is the
    // subtraction of 1 below.
    dialog.filterIndex =
        std::max(TFileAccessorManager::getPaletteFilterIndex(accessors, appPresets.defaultPaletteFileType), 0) + 1;
    dialog.folder = appPresets.userPaletteFolder;
    TFileDialogRequest request = dialog.request();
    if (!dialogService().chooseFileName(request) || request.fileName.isEmpty())
        return;
    dialog.filterIndex = request.filterIndex;
    appPresets.userPaletteFolder = QFileInfo(request.fileName).absolutePath();
    dialog.folder = appPresets.userPaletteFolder;
    const int32_t index = request.filterIndex - 1;
    // The chosen filter is checked against the list before it is used as an index, so a filter
    // without an accessor ends the command without writing.
    if (index < 0 || index >= int32_t(accessors.size()) || !accessors[size_t(index)])
        return;
    TPaletteFileAccessor *accessor = accessors[size_t(index)];
    // The file takes the extension of the type chosen, whatever the name said.
    const QString fileName = changeFileExtension(request.fileName, accessor->getFileExtension());
    appPresets.defaultPaletteFileType = accessor->getFileTypeId();
    // The question concerns the final name. Changing the extension can turn a new name into that
    // of an existing file, which the file dialog did not ask about.
    if (QFileInfo::exists(fileName) && !confirmOverwrite(fileName))
        return;
    if (!accessor->saveToFile(fileName, *palette))
        showError(accessor->lastError());
}

// --- pixels and planes -------------------------------------------------------------------------

void TMainForm::fillWithDrawingColor(bool foreground)
{
    TProject *project = currentProject;
    TProjectLayer *layer = layerWithFrames(project);
    if (!layer || !sharedGlobalUIValues)
        return;
    if (layer->isEffectivelyLocked()) {
        showKeyError("STRING_CONST.layers.error.functionSkippedBecauseLayerIsLocked");
        return;
    }
    // Restored further down by a single call. The code between has no early return; adding one
    // would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TProjectLayerStack &stack = project->getLayerStack();
    const int32_t frame = project->getActiveFrameIndex();
    // A value with the top bit set names a palette index.
    auto marked = [](int32_t index) { return int32_t(0x80000000u | uint32_t(uint8_t(index))); };
    const int32_t drawing = foreground ? sharedGlobalUIValues->getForegroundDrawingColor()
                                       : sharedGlobalUIValues->getBackgroundDrawingColor();
    const int32_t colorPlane = foreground ? sharedGlobalUIValues->foregroundColor()
                                          : sharedGlobalUIValues->backgroundColor();
    // The record compares against the backup of the frame as it was.
    project->backupFrameData(layer, frame);
    if (stack.getMainEditPlane() == fctAlpha)
        project->clearFrame(layer, frame, -1, marked(drawing));
    else if (stack.planeEditMode() == pemColorOnly)
        project->clearFrame(layer, frame, marked(drawing), -1);
    else
        project->clearFrame(layer, frame, marked(colorPlane), sharedGlobalUIValues->getOpacity255(false));
    // The alpha plane joins the record only when the project has one; without it in the set, undo
    // would bring back the colours but not the opacity.
    TPlaneTypeSet planes{fctIndexedColor};
    if (project->isAlphaEnabled())
        planes.include(fctAlpha);
    if (!TOperationUtil::saveBitmapData(*project, frame, project->getSizeAsRectangle(), planes, true)) {
        // Reported; without its record the fill is taken back.
        project->restoreFramePlanes(project->getSizeAsRectangle());
    } else {
        project->setUnsavedChanges(true);
    }
    QApplication::restoreOverrideCursor();
    // Runs after success and after a rollback alike, so the next drawing operation starts from a
    // backup that matches the frame.
    project->backupActiveFrameData();
    dispatchAppEventIfRunning(TFrameModificationEvent::createForActiveFrame(project));
    handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay});
}

void TMainForm::toggleColorPlaneVisibility()
{
    if (!currentProject || !currentProject->isAlphaEnabled())
        return;
    TProjectLayerStack &stack = currentProject->getLayerStack();
    // This is a local copy that takes effect only through setVisiblePlanes. With both planes
    // shown, the first call leaves alpha alone and the next one shows both again, so at least one
    // plane stays visible.
    TPlaneTypeSet visible = stack.visiblePlanes();
    // The colour plane hides only while the alpha plane shows.
    if (!visible.contains(fctAlpha))
        return;
    if (visible.contains(fctIndexedColor))
        visible.exclude(fctIndexedColor);
    else
        visible.include(fctIndexedColor);
    stack.setVisiblePlanes(visible);
    handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueLayers});
}
