// The gradient bar of the upper tool bar with its selection list, stereo drawing and 3-D views,
// and pattern drawing.

#include "mainwindow/ui/MainForm.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>
#include <utility>
#include <cmath>

#include "canvas/CanvasDrawingFramework.h"
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "canvas/ui/MagnifyWindow.h"
#include "commands/GradientPreviewRenderer.h"
#include "commands/ProcessingUtil.h"
#include "commands/ui/DlgEditGradient.h"
#include "commands/ui/DlgGradientSelect.h"
#include "commands/ui/DlgGradients.h"
#include "commands/ui/DlgPatternDrawSettings.h"
#include "commands/ui/DlgStereoDrawSettings.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "core/ui/UiUtils.h"
#include "core/ui/VisualResources.h"
#include "history/OperationHistory.h"
#include "history/PatternDrawingEnableOperation.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/BitmapBrush.h"
#include "painting/PatternDrawProcessor.h"
#include "painting/StereoDrawProcessor.h"
#include "project/CurrentProject.h"
#include "project/GridSettings.h"
#include "project/Project.h"
#include "tools/MouseWheelProcessing.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"
#include "tools/CanvasTool.h"

namespace {

// The label and the picture painted for it share this size, so the picture fits without scaling.
// Without a selected gradient the range 0 to 255 is drawn, and its 256 entries over 256 pixels
// leave one pixel for each.
constexpr int32_t gradientBarWidth = 256;
constexpr int32_t gradientBarHeight = 20;
// The colour picker's cursor of the program's cursor set: clicks on the bar pick colours.
constexpr int32_t gradientBarCursor = 28;

void showErrorText(const char *key)
{
    messageDlg(getTextValue(QString::fromLatin1(key)), mtError, TMsgDlgButtons{mbOK});
}

// Queued delivery: the event is allocated and handed to the queue, so the caller returns before
// the interface is updated. Without an initialised queue the request is dropped silently.
void postUiUpdate(const void *sender, TUiUpdateElementsSet elements)
{
    if (isAppEventQueueInitialized())
        appEventQueue().enqueue(std::make_unique<TUiUpdateEvent>(sender, elements));
}

// Delivered at once, unlike postUiUpdate. The event lives on this function's stack, so it must be
// processed before the return and cannot be put into the queue. Callers therefore store the new
// settings first, because the receivers run inside this call.
void processStereoSettingsChanged()
{
    if (!isAppEventQueueInitialized())
        return;
    TToolEvent event(TToolEventElementsSet{teStereoDrawingSettingsChanged});
    appEventQueue().process(event);
}

void updateDrawingViews()
{
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->updateViews(vumAll);
}

// The selected gradient of the current project's main edit plane when it has slots.
TGradient *usableSelectedGradient()
{
    // A non-null result promises a length of at least 1. gradientIndexAt relies on that, since it
    // divides by the length and clamps to length - 1. A missing project, collection or selection
    // and an empty gradient all give null.
    TProject *project = currentProject;
    TGradientCollection *gradients = project ? project->getGradients() : nullptr;
    TGradient *gradient = gradients ? gradients->selectedGradient() : nullptr;
    return gradient && gradient->getLength() > 0 ? gradient : nullptr;
}

// The slot under x on the bar; bands are equally wide, the last ends at the bar's right edge.
int32_t gradientIndexAt(const TGradient &gradient, int32_t x, int32_t barWidth)
{
    // With 10 slots on 256 pixels a band is 25.6 wide: x = 100 gives 3.9 and so slot 3, x = 255
    // gives 9.96 and so slot 9. The band stays fractional because a whole-number width of 25 would
    // shift the later slots.
    const double band = double(barWidth) / gradient.getLength();
    const int32_t index = int32_t(std::trunc(double(x) / band));
    // While a button is held, Qt keeps sending moves from outside the label, so x can be negative
    // or beyond the width. With 10 slots, x = 300 gives 11 and is brought back to 9, and x = -40
    // gives -1 and becomes 0.
    return std::clamp(index, 0, gradient.getLength() - 1);
}

// Callers must test for a negative result before using it as a palette index: it means either that
// the slot is missing or that the slot itself holds a negative index.
int32_t gradientColorAt(const TGradient &gradient, int32_t index)
{
    const TGradientSlot *slot = gradient.getSlot(index);
    return slot ? slot->paletteIndex : -1;
}

// Mouse work on the gradient bar.
class TGradientBarFilter : public QObject {
public:
    // Owned by the bar, so that it goes with it; the form is only reached for mouse events (other
    // events still arrive while the window is torn down).
    TGradientBarFilter(TMainForm *form, QLabel *bar) : QObject(bar), FForm(form), FBar(bar) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != FBar)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Returning true ends the handling of the press here, so the label does not process it
            // as well. Moves return false and still reach the label after the colour display has
            // been updated.
            FForm->ImageGradientMouseDown(mouse->button(), int32_t(mouse->position().x()));
            return true;
        }
        case QEvent::MouseMove:
            FForm->ImageGradientMouseMove(int32_t(static_cast<QMouseEvent *>(event)->position().x()));
            return false;
        // Qt sends an ordinary press before the double click, so the slot under the pointer has
        // already been picked when the editor opens. The queued call is bound to the form and is
        // discarded if the form is destroyed before it runs.
        case QEvent::MouseButtonDblClick:
            // The editor opens after the click has been processed completely.
            QMetaObject::invokeMethod(FForm, [form = FForm] { form->editSelectedGradient(); }, Qt::QueuedConnection);
            return true;
        default:
            return false;
        }
    }

private:
    TMainForm *FForm;
    QLabel *FBar;
};

// The caption is what the button shows until an icon is assigned, so callers pass a single
// character that fits the fixed 22-pixel square.
QToolButton *makeBarButton(QWidget *parent, const char *name, const QString &caption, const QString &hint,
                           bool checkable)
{
    auto *button = new QToolButton(parent); // owned by the bar
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setCheckable(checkable);
    button->setFixedSize(22, 22);
    return button;
}

} // namespace

// Builds the widgets first, then binds buttons and menu items, and draws the bar last.
// updateGradientBar uses the title label and both check buttons without testing them, so they must
// exist by then. panelUpperControls must exist before the call, and a second call would create a
// second set of widgets.
void TMainForm::connectGradientCommands()
{
    ImageGradient = new QLabel(panelUpperControls); // owned by the bar
    ImageGradient->setObjectName(QStringLiteral("ImageGradient"));
    ImageGradient->setFixedSize(gradientBarWidth, gradientBarHeight);
    // Without tracking, Qt reports moves only while a button is held, and the colour under a
    // hovering pointer would not be shown.
    ImageGradient->setMouseTracking(true);
    ImageGradient->setCursor(programCursor(gradientBarCursor));
    ImageGradient->setToolTip(tr("Gradient: left click picks the foreground colour, right click the background "
                                 "colour, double click edits it"));
    ImageGradient->installEventFilter(new TGradientBarFilter(this, ImageGradient)); // owned by the bar
    labelGradientTitle = new QLabel(QStringLiteral("--"), panelUpperControls);
    labelGradientTitle->setObjectName(QStringLiteral("labelGradientTitle"));
    GradFlipBtn = makeBarButton(panelUpperControls, "GradFlipBtn", QStringLiteral("\u21C6"),
                                tr("Flip gradient direction"), false);
    btnGradientColorCyclingEnabled = makeBarButton(panelUpperControls, "btnGradientColorCyclingEnabled",
                                                   QStringLiteral("C"), tr("Colour cycling"), true);
    btnGradientEnabledForMultiShade = makeBarButton(panelUpperControls, "btnGradientEnabledForMultiShade",
                                                    QStringLiteral("M"), tr("Multi-shade"), true);
    btnSelectGradient = makeBarButton(panelUpperControls, "btnSelectGradient", QStringLiteral("\u25BE"),
                                      tr("Select gradient"), false);
    if (auto *row = qobject_cast<QHBoxLayout *>(panelUpperControls->layout())) {
        // The controls go directly behind the play button, or at the end of the row when that
        // button is missing or not in this layout. With the play button at position 4, the six
        // controls take positions 5 to 10 in the order listed.
        int index = btnPlayColorCycling ? row->indexOf(btnPlayColorCycling) : -1;
        index = index < 0 ? row->count() : index + 1;
        for (QWidget *control :
             {static_cast<QWidget *>(ImageGradient), static_cast<QWidget *>(btnSelectGradient),
              static_cast<QWidget *>(GradFlipBtn), static_cast<QWidget *>(btnGradientColorCyclingEnabled),
              static_cast<QWidget *>(btnGradientEnabledForMultiShade), static_cast<QWidget *>(labelGradientTitle)})
            row->insertWidget(index++, control);
    }
    // Pictures from the 16-pixel sheet; the caption stays for a program run without it.
    if (TDlgVisualResources *resources = visualResources()) {
        const TIconHandler &sheet = *resources->iconHandlerMulti16x16;
        // Each picture is checked against the sheet's size separately. With a sheet of 70
        // pictures, 4, 8 and 68 are assigned, while the button for 72 keeps its caption.
        for (const auto &[button, index] :
             {std::pair{GradFlipBtn, 4}, std::pair{btnGradientColorCyclingEnabled, 8},
              std::pair{btnGradientEnabledForMultiShade, 68}, std::pair{btnSelectGradient, 72}})
            if (sheet.count() > index) {
                sheet.assignIcon(button, index);
                button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            }
    }
    connect(GradFlipBtn, &QToolButton::clicked, this, [this] { GradFlipBtnClick(); });
    // The signal must be clicked and not toggled: setChecked does not emit clicked, so
    // updateGradientBar can set the button without running the handler. Qt flips a checkable
    // button before it emits clicked, so the handler already reads the new state.
    connect(btnGradientColorCyclingEnabled, &QToolButton::clicked, this,
            [this] { btnGradientColorCyclingEnabledMouseUp(); });
    connect(btnGradientEnabledForMultiShade, &QToolButton::clicked, this,
            [this] { btnGradientEnabledForMultiShadeMouseUp(); });
    connect(btnSelectGradient, &QToolButton::clicked, this, [this] { btnSelectGradientClick(); });

    connectItem("miEditGradients", [this] { miEditGradientsClick(); });
    connectItem("shortCutFlipGradientDirection", [this] { GradFlipBtnClick(); });
    connectItem("shortCutNextGradient", [this] { stepGradient(true); });
    connectItem("shortCutPreviousGradient", [this] { stepGradient(false); });
    connectItem("shortCutNextGradientColor", [] { TMouseWheelProcessing::cycleGradientColorSlot(1); });
    connectItem("shortCutPreviousGradientColor", [] { TMouseWheelProcessing::cycleGradientColorSlot(-1); });
    // Clicking the play button itself lets the shortcut take the same path as the mouse, including
    // any change of the button's checked state.
    connectItem("shortCutCycleGradient", [this] {
        if (btnPlayColorCycling && btnPlayColorCycling->isEnabled())
            btnPlayColorCycling->click();
    });

    // Stereo drawing and 3-D views.
    connectItem("miDisable3DStereoDrawing", [this] { setStereoDrawMode(tdmNone, false, true); });
    const std::pair<const char *, TStereoDrawMode> stereoModes[] = {
        {"miEnableStereoDrawingCopy", tdmCopy},
        {"miEnableStereoDrawingSmartCopy", tdmSmartCopy},
        {"miEnableStereoDrawingClone", tdmClone}};
    // The mode is copied into the lambda under its own name because C++17 does not allow a
    // structured binding to be captured directly. The copy also outlives the loop and the local
    // table.
    for (const auto &[name, mode] : stereoModes) {
        connectItem(name, [this, mode = mode] {
            TProject *project = currentProject;
            if (!project)
                return;
            // Stereo and pattern drawing exclude each other, and the pattern commands make the
            // opposite check. After a refusal the menu marks are set again from the stored mode,
            // because the click may have changed the mark of an item.
            if (project->isPatternDrawingEnabled()) {
                showErrorText("STRING_CONST.general.error.disablePatternDrawingBeforeUsingThisFunction");
                checkStereoDrawingItems();
                return;
            }
            TProcessingUtil::cancelAnyTooling(project, false, false, false);
            setStereoDrawMode(mode, true, true);
        });
    }
    connectItem("miDisable3DView", [this] { setStereo3dDisplayMode(tddNone, false, true); });
    connectItem("miEnable3DAnaglyphView", [this] { setStereo3dDisplayMode(tddRedBlueAnaglyph, true, true); });
    connectItem("miEnable3DHorizontalInterlaceView", [this] { setStereo3dDisplayMode(tdd3dDisplay, true, true); });
    connectItem("miStereoDrawSettings", [this] { miStereoDrawSettingsClick(); });
    connectItem("shortCutStereoDrawDeltaPlus", [this] { changeStereoDrawDelta(1); });
    connectItem("shortCutStereoDrawDeltaMinus", [this] { changeStereoDrawDelta(-1); });

    // Pattern drawing.
    connectItem("miPatternDrawSettings", [this] { miPatternDrawSettingsClick(); });
    connectItem("miEnablePatternDrawing", [this] { miEnablePatternDrawingClick(); });
    connectItem("miShowPatternBorderGrid", [this] { miShowPatternBorderGridClick(); });

    // Gives the bar its first picture; until this call the label is empty.
    updateGradientBar();
}

// --- gradient bar ------------------------------------------------------------------------------

void TMainForm::updateGradientBar()
{
    // The bar is still null until connectGradientCommands has run, so earlier calls end here.
    if (FSkipColorPaletteUpdates || !ImageGradient)
        return;
    TProject *project = currentProject;
    // The gradients are brought up to date before anything is read from them. The collection is
    // fetched again afterwards, so the drawing uses what the project holds after the update.
    if (project)
        project->updateGradients(project->getGradients() ? project->getGradients()->planeType() : fctIndexedColor);
    TGradientCollection *gradients = project ? project->getGradients() : nullptr;
    TGradient *gradient = gradients ? gradients->selectedGradient() : nullptr;
    // Palette indices start at 0, so -1 matches no entry when the shared values do not exist.
    const int32_t foreground = sharedGlobalUIValues ? sharedGlobalUIValues->getForegroundDrawingColor() : -1;
    const int32_t background = sharedGlobalUIValues ? sharedGlobalUIValues->getBackgroundDrawingColor() : -1;
    // Drawn at the bar's own size and shown unscaled, so the bands keep hard edges.
    QImage picture(gradientBarWidth, gradientBarHeight, QImage::Format_ARGB32);
    // QImage does not initialise its pixels, so whatever the renderer leaves unpainted would
    // otherwise show random memory.
    picture.fill(Qt::transparent);
    // The colour marks grow with the screen's resolution, like the rest of the bar's controls.
    const int32_t markSize = scaleByMonitorDpi(ImageGradient, 5);
    if (gradient) {
        TGradientPreviewRenderer::printHorizontalFlatPreviewWithIndicators(picture, *gradient, foreground, background,
                                                                   markSize);
        labelGradientTitle->setText(gradient->title);
        btnGradientColorCyclingEnabled->setChecked(gradient->cycleEnabled);
        btnGradientEnabledForMultiShade->setChecked(gradient->multiShadeEnabled);
    } else {
        // Without a gradient the bar shows the whole colour table.
        TGradient whole(fctIndexedColor);
        // This temporary gradient belongs to no collection. The mouse handlers ask the project for
        // its selected gradient and find none, so clicks and moves over this picture have no
        // effect.
        whole.setRange(0, 255);
        whole.update(currentColorTableOrNull());
        TGradientPreviewRenderer::printHorizontalFlatPreviewWithIndicators(picture, whole, foreground, background,
                                                                   markSize);
        labelGradientTitle->setText(QStringLiteral("--"));
        btnGradientColorCyclingEnabled->setChecked(false);
        btnGradientEnabledForMultiShade->setChecked(false);
    }
    ImageGradient->setPixmap(QPixmap::fromImage(picture));
}

// Turns the position into a slot and the slot into a palette colour. The left button sets the
// foreground, the brush and the cycle position; the right button sets the background alone, and
// other buttons do nothing.
void TMainForm::ImageGradientMouseDown(Qt::MouseButton button, int32_t x)
{
    TGradient *gradient = usableSelectedGradient();
    if (!gradient)
        return;
    const int32_t index = gradientIndexAt(*gradient, x, ImageGradient->width());
    const int32_t color = gradientColorAt(*gradient, index);
    // An automatic slot without key slots has no colour to pick.
    if (color < 0)
        return;
    if (button == Qt::LeftButton) {
        selectForegroundColor(color, false);
        // The brush takes the colour from the shared values after the selection, so it follows
        // what is stored there and not the slot that was clicked. Its transparent colour is passed
        // back unchanged.
        if (TBitmapBrush *brush = bitmapBrush(); brush && sharedGlobalUIValues)
            brush->setColors(uint8_t(sharedGlobalUIValues->getForegroundDrawingColor()), brush->transparentColor());
        // The slot is stored, not the colour: when the same palette colour fills slots 2 and 7, a
        // click on slot 7 sets the cycle position to 7.
        gradient->setCycleIndex(index);
    } else if (button == Qt::RightButton) {
        selectBackgroundColor(color, false);
    }
}

// Shows the colour under the pointer without selecting it. Slots without a colour are skipped, so
// the display keeps its previous content there.
void TMainForm::ImageGradientMouseMove(int32_t x)
{
    TGradient *gradient = usableSelectedGradient();
    if (!gradient)
        return;
    const int32_t color = gradientColorAt(*gradient, gradientIndexAt(*gradient, x, ImageGradient->width()));
    if (color >= 0)
        printCurrentColor(color, -1);
}

void TMainForm::GradFlipBtnClick()
{
    TProject *project = currentProject;
    TGradientCollection *gradients = project ? project->getGradients() : nullptr;
    TGradient *gradient = gradients ? gradients->selectedGradient() : nullptr;
    if (!gradient)
        return;
    // The gradient is reversed in place, so the bar and then the cursor have to be refreshed to
    // show the new order. The button and the shortcut both come here.
    gradient->flip();
    updateGradientDisplay();
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->cursorRefresh(true);
}

void TMainForm::stepGradient(bool next)
{
    TProject *project = currentProject;
    TGradientCollection *gradients = project ? project->getGradients() : nullptr;
    // Stepping starts from the current selection, so nothing happens without one, even when the
    // collection holds gradients.
    if (!gradients || gradients->isEmpty() || !gradients->selectedGradient())
        return;
    gradients->selectNextGradient(next);
    updateGradientDisplay();
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->cursorRefresh(true);
}

void TMainForm::btnGradientColorCyclingEnabledMouseUp()
{
    TProject *project = currentProject;
    TGradientCollection *gradients = project ? project->getGradients() : nullptr;
    TGradient *gradient = gradients ? gradients->selectedGradient() : nullptr;
    if (!gradient) {
        btnGradientColorCyclingEnabled->setChecked(false);
        return;
    }
    // The range check applies only to switching on. Switching off passes for a gradient of either
    // kind, so a set flag can be cleared even if the gradient is not a range gradient.
    if (btnGradientColorCyclingEnabled->isChecked() && !gradient->isRangeGradient()) {
        // The button always shows the stored flag.
        btnGradientColorCyclingEnabled->setChecked(false);
        showErrorText("STRING_CONST.gradient.colorCyclingRequiresRangeGradient");
        return;
    }
    gradient->cycleEnabled = btnGradientColorCyclingEnabled->isChecked();
}

void TMainForm::btnGradientEnabledForMultiShadeMouseUp()
{
    TProject *project = currentProject;
    TGradientCollection *gradients = project ? project->getGradients() : nullptr;
    TGradient *gradient = gradients ? gradients->selectedGradient() : nullptr;
    if (!gradient) {
        // Qt has already flipped the button when this runs, so without a gradient the check has to
        // be taken back; otherwise the button would claim a setting that is stored nowhere.
        btnGradientEnabledForMultiShade->setChecked(false);
        return;
    }
    gradient->multiShadeEnabled = btnGradientEnabledForMultiShade->isChecked();
}

void TMainForm::btnSelectGradientClick()
{
    TProject *project = currentProject;
    if (!project || !project->getGradients())
        return;
    // Copies the dialog's wish to open the manager, because the dialog is destroyed at the end of
    // the inner block. It is read only when the result is not mrOk, so choosing a gradient never
    // leads on to the manager.
    bool gotoEditor = false;
    {
        TDlgGradientSelect dialog(this, project);
        const QPoint corner = ImageGradient->mapToGlobal(QPoint(0, 0));
        const int32_t result = dialog.showModal(corner.x(), corner.y());
        if (result == mrOk) {
            if (dialog.selectedGradient) {
                TGradientCollection *gradients = project->getGradients();
                // The collection selects by position, so the chosen gradient is first turned into
                // its index. An mrOk without a chosen gradient leaves the selection alone.
                gradients->setGradientIndex(gradients->getGradientPosition(dialog.selectedGradient));
                updateGradientDisplay();
            }
        } else {
            gotoEditor = dialog.gotoGradientEditor;
        }
    }
    // The gradient manager opens once the list has closed.
    if (gotoEditor)
        miEditGradientsClick();
}

void TMainForm::miEditGradientsClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    {
        TDlgGradients dialog(this, project);
        // The collection is asked for again after the dialog, not kept from before it, since the
        // dialog works on the same project while it is open.
        if (dialog.exec() == mrOk && project->getGradients()) {
            if (TGradient *selected = dialog.getSelectedGradient())
                project->getGradients()->setSelectedGradient(selected);
        }
    }
    // Sent after mrOk and after cancelling alike, so the palettes are redrawn however the dialog
    // was closed. Only the change of selection depends on mrOk.
    postUiUpdate(this, TUiUpdateElementsSet{ueColorPalettes});
}

void TMainForm::editSelectedGradient()
{
    TProject *project = currentProject;
    TGradientCollection *gradients = project ? project->getGradients() : nullptr;
    TGradient *gradient = gradients ? gradients->selectedGradient() : nullptr;
    if (!gradient)
        return;
    {
        TDlgEditGradient editor(this, project, true);
        editor.setGradient(gradient);
        if (editor.exec() == mrOk)
            updateGradientDisplay();
    }
    // Also sent when the editor was cancelled. The direct refresh of the gradient display above is
    // the only part that depends on mrOk.
    postUiUpdate(this, TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueForegroundColorSelector,
                                            ueBackgroundColorSelector, ueColorPalettes, ueTileLibrary});
}

// --- stereo drawing ------------------------------------------------------------------------------

void TMainForm::setStereoDrawMode(int32_t mode, bool toggle, bool updateViews)
{
    TProject *project = currentProject;
    TStereoDrawProcessor *processor = project ? project->stereoDrawProcessor() : nullptr;
    if (!processor)
        return;
    // A reference into the processor, so the assignments below change the stored settings
    // directly. With toggle set and tdmCopy active, tdmCopy again gives tdmNone, while tdmClone
    // replaces it. The number is cast unchecked, so callers must pass a TStereoDrawMode value.
    TStereoDrawSettings &settings = processor->settings();
    // Choosing the active mode again switches stereo drawing off.
    if (toggle && settings.mode != tdmNone && settings.mode == mode)
        settings.mode = tdmNone;
    else
        settings.mode = TStereoDrawMode(mode);
    checkStereoDrawingItems();
    if (updateViews)
        updateDrawingViews();
    // Comes last because the receivers run immediately and must find the new mode, with the menu
    // marks and views already updated.
    processStereoSettingsChanged();
}

void TMainForm::setStereo3dDisplayMode(int32_t displayMode, bool toggle, bool updateViews)
{
    TProject *project = currentProject;
    TStereoDrawProcessor *processor = project ? project->stereoDrawProcessor() : nullptr;
    if (!processor)
        return;
    TStereoDrawSettings &settings = processor->settings();
    if (toggle && settings.displayMode != tddNone && settings.displayMode == displayMode)
        settings.displayMode = tddNone;
    else
        settings.displayMode = TStereoDraw3dDisplayMode(displayMode);
    // The animation window learns only whether a 3-D view is on, not which one. The stored value
    // is passed, not the parameter, because toggling may just have turned the requested view into
    // tddNone.
    if (FAnimationWindow)
        FAnimationWindow->toggle3dDisplayActions(settings.displayMode != tddNone);
    checkStereoDrawingItems();
    if (updateViews)
        updateDrawingViews();
    processStereoSettingsChanged();
}

void TMainForm::checkStereoDrawingItems()
{
    TProject *project = currentProject;
    const TStereoDrawProcessor *processor = project ? project->stereoDrawProcessor() : nullptr;
    // The marks follow the stored settings and not the item that was clicked, so this can be
    // called after a change as well as after a refusal. Without a processor, default settings are
    // used, so the items are still set consistently.
    const TStereoDrawSettings settings = processor ? processor->settings() : TStereoDrawSettings{};
    checkItem("miEnableStereoDrawingMode", settings.mode != tdmNone);
    checkItem("miDisable3DStereoDrawing", settings.mode == tdmNone);
    checkItem("miEnableStereoDrawingCopy", settings.mode == tdmCopy);
    checkItem("miEnableStereoDrawingSmartCopy", settings.mode == tdmSmartCopy);
    checkItem("miEnableStereoDrawingClone", settings.mode == tdmClone);
    checkItem("miEnable3DView", settings.displayMode != tddNone);
    checkItem("miDisable3DView", settings.displayMode == tddNone);
    checkItem("miEnable3DAnaglyphView", settings.displayMode == tddRedBlueAnaglyph);
    checkItem("miEnable3DHorizontalInterlaceView", settings.displayMode == tdd3dDisplay);
}

void TMainForm::changeStereoDrawDelta(int32_t delta)
{
    TProject *project = currentProject;
    TStereoDrawProcessor *processor = project ? project->stereoDrawProcessor() : nullptr;
    if (!processor)
        return;
    // The argument is a step and not a new value: an offset of 3 with -1 becomes 2. The active
    // tool refreshes its operation only after the offset is stored, so it works with the new
    // value.
    processor->setOffsetDelta(processor->offsetDelta() + delta);
    if (TToolManager *tools = toolManager())
        if (TCanvasTool *tool = tools->getActiveTool(false))
            tool->refreshOperation();
    processStereoSettingsChanged();
}

void TMainForm::miStereoDrawSettingsClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    // Nothing is written back here, as the dialog works on the project it is given. After mrOk
    // only the views and the listeners have to be told.
    TDlgStereoDrawSettings dialog(this, project);
    if (dialog.exec() != mrOk)
        return;
    updateDrawingViews();
    processStereoSettingsChanged();
}

// --- pattern drawing -----------------------------------------------------------------------------

void TMainForm::miPatternDrawSettingsClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    if (project->isTileMappingEnabled()) {
        showErrorText("STRING_CONST.general.error.thisFunctionCantBeUsedWithTileMapping");
        return;
    }
    // Confirmed settings switch pattern drawing on, which must not meet stereo drawing.
    if (project->isStereoDrawingEnabled()) {
        showErrorText("STRING_CONST.general.error.disableStereoDrawingBeforeUsingThisFunction");
        return;
    }
    // What the dialog's OK replaces, for a mode that cannot be switched on with the new settings.
    TPatternDrawProcessor *processor = project->patternDrawProcessor();
    // The mode, the settings and the grid values are saved before the dialog opens, since its OK
    // overwrites them and a failed switch-on needs them back. The grid values are placeholders
    // when there is no grid and are then not used.
    const bool wasEnabled = project->isPatternDrawingEnabled();
    const TPatternRepeatSettings oldSettings = processor ? processor->getSettings() : TPatternRepeatSettings{};
    TGridSettings *grid = project->gridSettings();
    const uint32_t oldGridColor = grid ? grid->patternRepeatGridColor : 0;
    const bool oldGridShown = grid && grid->showPatternRepeatGrid;
    {
        TDlgPatternDrawSettings dialog(this, project);
        if (dialog.exec() != mrOk)
            return;
    }
    if (!project->enablePatternDrawing(true)) {
        // Without the memory for the enlarged picture the project keeps what it had: the old
        // settings, and the mode the dialog found (the dialog's OK cropped to the cell).
        if (processor)
            processor->updateSettings(oldSettings, nullptr);
        // Undone together with the pattern settings and before the mode is tried again, so the
        // project is back on its old values when the enlarged picture is rebuilt.
        if (grid) {
            grid->patternRepeatGridColor = oldGridColor;
            grid->showPatternRepeatGrid = oldGridShown;
        }
        // The enlarged picture repeats its cell, so one made again is the one the crop took away.
        const bool restored = !wasEnabled || project->enablePatternDrawing(true);
        project->backupActiveFrameData();
        // If the mode was off before, nothing needs rebuilding and restored is true. If it was on
        // and the second attempt fails too, the project has lost the mode it had, and that counts
        // as a change.
        if (!restored)
            project->setUnsavedChanges(true);
        updatePatternDrawingState();
        // Unlike the success path, this one also reports the canvas overlays, because the grid's
        // colour and visibility have just been set back.
        postUiUpdate(this, TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueAnimationSettings, ueColorPalettes,
                                                ueCanvasOverlaysChanged});
        showErrorText("STRING_CONST.000D");
        return;
    }
    // Reached with pattern drawing switched on under the confirmed settings, also when it was on
    // before. The frame backup is renewed after the switch, so it matches the picture as it is
    // now.
    project->backupActiveFrameData();
    project->setUnsavedChanges(true);
    updatePatternDrawingState();
    postUiUpdate(this, TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueAnimationSettings, ueColorPalettes});
}

void TMainForm::miEnablePatternDrawingClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    if (project->isTileMappingEnabled()) {
        showErrorText("STRING_CONST.general.error.thisFunctionCantBeUsedWithTileMapping");
        // A refused click may already have changed the item's mark, so it is set back to the
        // project's real state.
        checkItem("miEnablePatternDrawing", project->isPatternDrawingEnabled());
        return;
    }
    if (project->isStereoDrawingEnabled()) {
        showErrorText("STRING_CONST.general.error.disableStereoDrawingBeforeUsingThisFunction");
        checkItem("miEnablePatternDrawing", project->isPatternDrawingEnabled());
        return;
    }
    TProcessingUtil::cancelAnyTooling(project, false, false, false);
    // The operation receives the opposite of the current state, so one command serves both
    // directions. A null result leaves the history untouched and sends no events.
    if (auto operation = TPatternDrawingEnableOperation::execute(project, !project->isPatternDrawingEnabled())) {
        // The plain pointer is taken before the move, which empties the unique_ptr but leaves the
        // object where it is. The events are applied through it once the history owns the
        // operation.
        TPatternDrawingEnableOperation *done = operation.get();
        if (TOperationHistory *history = project->operationHistory()) {
            history->append(std::move(operation));
            if (isAppEventQueueInitialized())
                done->applyEvents(appEventQueue(), false);
        }
    }
    // Read from the project after the attempt, so the mark is right whether or not the switch took
    // place.
    checkItem("miEnablePatternDrawing", project->isPatternDrawingEnabled());
}

void TMainForm::miShowPatternBorderGridClick()
{
    TProject *project = currentProject;
    TGridSettings *grid = project ? project->gridSettings() : nullptr;
    if (!grid)
        return;
    // Changes the display only: no history entry is made and the project is not marked as changed.
    // The overlay update is queued after the new value is stored.
    grid->showPatternRepeatGrid = !grid->showPatternRepeatGrid;
    checkItem("miShowPatternBorderGrid", grid->showPatternRepeatGrid);
    postUiUpdate(this, TUiUpdateElementsSet{ueCanvasOverlaysChanged});
}
