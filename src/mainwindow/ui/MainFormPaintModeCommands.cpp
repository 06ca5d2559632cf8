// The paint-mode menu, the paint-mode value, opacity and mix controls of the upper tool bar, and the
// hidden keys that toggle drawing options or pick tools.

#include "mainwindow/ui/MainForm.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>

#include "canvas/CanvasDrawingFramework.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeDrawHandler.h"
#include "painting/PaintModeSettings.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "shell/KeyboardShortcuts.h"
#include "tools/CanvasTool.h"
#include "tools/MouseWheelProcessing.h"
#include "tools/PipetteTool.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"
#include "tools/ui/OverallSettingsPanels.h"
#include "tools/ui/Toolbox.h"

namespace {

// The four modes whose strength the value box edits.
bool isScalablePaintMode(TPaintMode mode)
{
    // Halftone also has a setting that the keys can step, but it is left out here because it is a
    // pattern slot number, not a strength, so the value box stays hidden for it and never writes
    // to it.
    return mode == PMBrighten || mode == PMTranslucent || mode == PMShiftHue || mode == PMShiftSaturation;
}

// The setting the value keys step in a mode, with its limits; null for modes without one.
int32_t *paintModeValueOf(TPaintMode mode, int32_t &minimum, int32_t &maximum)
{
    // On any null return the limits may be left as the caller set them, so callers must test the
    // pointer before they use minimum and maximum.
    if (!paintModeSettings)
        return nullptr;
    TPaintModeSettings &settings = *paintModeSettings;
    switch (mode) {
    // The last valid slot is the count minus one. Callers clamp to these limits, so stepping
    // through this function stops at either end and does not wrap round.
    case PMHalftone:
        minimum = 0;
        maximum = TPaintModeSettings::halftonePatternSlotCount - 1;
        return &settings.halftonePatternSlot;
    case PMBrighten:
        minimum = 0;
        maximum = 100;
        return &settings.Brighten;
    case PMTranslucent:
        minimum = 0;
        maximum = 100;
        return &settings.Translucent;
    // Hue and saturation shifts are signed, unlike brighten and translucent. The value box cannot
    // show their negative half, so those values are reached with the keys.
    case PMShiftHue:
        minimum = -100;
        maximum = 100;
        return &settings.Hue;
    case PMShiftSaturation:
        minimum = -100;
        maximum = 100;
        return &settings.Saturation;
    default:
        return nullptr;
    }
}

TPaintMode currentPaintMode()
{
    // Without a drawing framework the mode counts as plain painting, which has no value setting,
    // so the value box is hidden and the value keys change nothing.
    const TDrawingFramework *framework = canvasDrawingFramework();
    return framework ? framework->getPaintMode() : PMPaint;
}

TShortCut currentShortCutOfItem(const char *name)
{
    // The key is looked up at each call and not stored, so a handler sees the assignment in force
    // at that moment. scNone stands for a missing shortcut table, and callers have to allow for
    // it.
    const TKeyboardShortcuts *shortcuts = keyboardShortcuts();
    return shortcuts ? shortcuts->findByName(QString::fromLatin1(name)).shortCut : scNone;
}

void refreshCursor(bool allowMidOperation)
{
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->cursorRefresh(allowMidOperation);
}

bool currentProjectHasAlpha()
{
    return currentProject && currentProject->isAlphaEnabled();
}

void invertFlag(bool &flag)
{
    flag = !flag;
}

} // namespace

// Sets up the controls first and connects their signals afterwards, so that a value corrected by
// setRange does not run a change handler. Handlers connected here can run long after this method
// has returned, so they capture table entries by value and look up the project, framework and
// settings when they are triggered.
void TMainForm::connectPaintModeCommands()
{
    // The boxes keep the values the paint modes accept; a zero opacity would paint nothing.
    spinEditOpacityForDrawing->setRange(1, 100);
    spinEditPaintModeScale->setRange(1, 100);
    // The label is looked up by its object name first, so the panel does not get a second percent
    // sign if it already has one.
    if (!panelPaintModeScale->findChild<QLabel *>(QStringLiteral("labelPaintModeScalePercent"))) {
        auto *percent = new QLabel(QStringLiteral("%"), panelPaintModeScale); // owned by the panel
        percent->setObjectName(QStringLiteral("labelPaintModeScalePercent"));
        if (panelPaintModeScale->layout())
            panelPaintModeScale->layout()->addWidget(percent);
    }
    {
        const QSignalBlocker blocker(checkBoxUseOpacity);
        checkBoxUseOpacity->setChecked(true);
    }
    // Hidden until setPaintModeOptions finds the plain paint mode in a project with alpha.
    checkBoxMixPaintWhenAlpha->setVisible(false);
    connect(spinEditPaintModeScale, &QSpinBox::valueChanged, this,
            [this](int value) { spinEditPaintModeScaleChange(value); });
    // The clicked signal comes from the user only; setChecked does not emit it. Code that changes
    // this box or the mix box must therefore call the click handler itself, as the toggle keys
    // below do.
    connect(checkBoxUseOpacity, &QCheckBox::clicked, this, [this] { checkBoxUseOpacityClick(); });
    // Unlike clicked, valueChanged is also emitted when code sets a new value. The opacity keys
    // and setOpacity rely on this to get their value into the shared settings.
    connect(spinEditOpacityForDrawing, &QSpinBox::valueChanged, this,
            [this](int value) { spinEditOpacityForDrawingChange(value); });
    connect(checkBoxMixPaintWhenAlpha, &QCheckBox::clicked, this, [this] { checkBoxMixPaintWhenAlphaClick(); });

    // The paint-mode menu.
    struct TModeEntry {
        const char *name;
        TPaintMode mode;
    };
    // Pairs each menu item with its mode. The names do not always match: the soften items select
    // PMLowPass and PMBlur, and miPaintModeBlendHue selects PMHue, while miPaintModeShiftHue
    // selects PMShiftHue.
    const TModeEntry modes[] = {
        {"miPaintModePaint", PMPaint},           {"miPaintModeErase", PMErase},
        {"miPaintModeSelection", PMSelection},   {"miPaintModeHalftone", PMHalftone},
        {"miPaintModeColorize", PMColorize},     {"miPaintModeTranslucent", PMTranslucent},
        {"miPaintModeShade", PMShade},           {"miPaintModeMultiShade", PMMultiShade},
        {"miPaintModeSingleColor", PMSingleColor}, {"miPaintModeReplace", PMReplace},
        {"miPaintModeGray", PMGray},             {"miPaintModeDifference", PMDifference},
        {"miPaintModeInvert", PMInvert},         {"miPaintModeBrighten", PMBrighten},
        {"miPaintModeShiftHue", PMShiftHue},     {"miPaintModeSaturation", PMShiftSaturation},
        {"miPaintModeBlendHue", PMHue},          {"miPaintModeColorCycle", PMCycle},
        {"miPaintModeRubthrough", PMRub},        {"miPaintModeSmear", PMSmear},
        {"miPaintModeBlend", PMBlend},           {"miPaintModeFormula", PMFormula},
        {"miPaintModeHighPass", PMHighPass},     {"miPaintModeSoften", PMLowPass},
        {"miPaintModeSoftenMore", PMBlur},       {"miPaintModeLightEdgesSE", PMLightEdgesSE},
        {"miPaintModeLightEdgesNW", PMLightEdgesNW}, {"miPaintModeEmboss1", PMEmboss},
        {"miPaintModeEmboss2", PMEmboss2},
    };
    // The mode is copied into the handler because the table is local and is gone once this method
    // returns.
    for (const TModeEntry &entry : modes)
        connectItem(entry.name, [this, mode = entry.mode] { selectPaintMode(mode); });

    // Paint-mode value and opacity keys.
    connectItem("shortCutDecreasePaintModeValue", [this] { shortCutDecreasePaintModeValueClick(-1); });
    connectItem("shortCutIncreasePaintModeValue", [this] { shortCutDecreasePaintModeValueClick(1); });
    auto stepOpacity = [this](int32_t step) {
        if (!currentProjectHasAlpha())
            return;
        // The step goes through the box, whose valueChanged handler stores the result. At 100 a
        // step of 1 is clamped back to 100, the box does not change and no update is sent.
        spinEditOpacityForDrawing->setValue(std::clamp(spinEditOpacityForDrawing->value() + step,
                                                       spinEditOpacityForDrawing->minimum(),
                                                       spinEditOpacityForDrawing->maximum()));
    };
    connectItem("shortCutIncreaseDrawingOpacity", [stepOpacity] { stepOpacity(1); });
    connectItem("shortCutDecreaseDrawingOpacity", [stepOpacity] { stepOpacity(-1); });
    connectItem("shortCutToggleUseOpacityOnPainting", [this] {
        // setChecked emits no clicked signal, so the handler is called by hand; without it the box
        // would change but the shared setting and the enabled state of the opacity box would not.
        checkBoxUseOpacity->setChecked(!checkBoxUseOpacity->isChecked());
        checkBoxUseOpacityClick();
    });
    connectItem("shortCutToggleMixPaintWhenAlpha", [this] {
        checkBoxMixPaintWhenAlpha->setChecked(!checkBoxMixPaintWhenAlpha->isChecked());
        checkBoxMixPaintWhenAlphaClick();
    });

    // Paint-mode settings, bracketed by the updates that let the views follow.
    auto paintModeSetting = [this](void (*change)(TPaintModeSettings &)) {
        // The handler keeps a plain function pointer, so the change passed in must be a lambda
        // without captures. It has no access to the form and works only on the settings it is
        // given.
        return [this, change] {
            // Tested before the first update is sent, so the before and after updates go out as a
            // pair or not at all.
            if (!paintModeSettings)
                return;
            handleUiUpdateEvent(TUiUpdateElementsSet{ueBeforePaintModeSettingUpdate});
            change(*paintModeSettings);
            handleUiUpdateEvent(TUiUpdateElementsSet{uePaintModeSettingUpdate});
        };
    };
    connectItem("shortCutEnableRealtimeDitherHalftone",
                paintModeSetting([](TPaintModeSettings &s) { invertFlag(s.ditherWhileDrawing); }));
    connectItem("shortCutInverseDitherHalftone",
                paintModeSetting([](TPaintModeSettings &s) { invertFlag(s.ditherInverse); }));
    connectItem("shortCutPaintTransparencyLockEnabled",
                paintModeSetting([](TPaintModeSettings &s) { invertFlag(s.transparencyLockEnabled); }));
    connectItem("shortCutPaintTransparencyLockTypeTransparent", paintModeSetting([](TPaintModeSettings &s) {
                    // One key both switches the lock on and changes its type. With the lock off
                    // and the type tlImage, a press gives an enabled lock of type tlTransparent;
                    // the next press keeps it enabled and goes back to tlImage.
                    s.transparencyLockEnabled = true;
                    s.transparencyLockType = s.transparencyLockType == tlTransparent ? tlImage : tlTransparent;
                }));
    connectItem("shortCutNextHalftonePatternSlot", [] { TMouseWheelProcessing::switchHalftonePatternSlot(1); });
    connectItem("shortCutPreviousHalftonePatternSlot", [] { TMouseWheelProcessing::switchHalftonePatternSlot(-1); });

    // Tool settings.
    auto stepPreset = [this](int32_t *value, int32_t step, int32_t maximum) {
        // The handler keeps the address of the preset, so the preset must stay in place as long as
        // the command exists. The lower limit is 1 for pressure and radius alike: a pressure of 1
        // stepped down stays 1, and a radius of 255 stepped up stays 255.
        return [this, value, step, maximum] {
            *value = std::clamp(*value + step, 1, maximum);
            handleUiUpdateEvent(TUiUpdateElementsSet{ueSprayToolSettings});
        };
    };
    connectItem("shortCutIncreaseSprayPaintPressure", stepPreset(&appPresets.brushSprayPressure, 1, 100));
    connectItem("shortCutDecreaseSprayPaintPressure", stepPreset(&appPresets.brushSprayPressure, -1, 100));
    connectItem("shortCutIncreaseSprayPaintRadius", stepPreset(&appPresets.brushSprayRadius, 1, 255));
    connectItem("shortCutDecreaseSprayPaintRadius", stepPreset(&appPresets.brushSprayRadius, -1, 255));
    // The fill record is made at start-up, after the window's commands are connected.
    auto stepFillMode = [this](int32_t step) {
        return [this, step] {
            if (!shapeFillModeSettings)
                return;
            // Relies on ftAlignedBrushPattern being the last fill mode and on the values running
            // from 0 without gaps. A mode added after it would not be reached by these keys until
            // this line is changed.
            constexpr int32_t count = ftAlignedBrushPattern + 1;
            // Adding the count before the remainder keeps the sum from going negative: from mode 0
            // a step of -1 gives count - 1, the last mode, and from the last mode a step of 1
            // gives 0.
            shapeFillModeSettings->fillMode = TShapeFillMode((shapeFillModeSettings->fillMode + step + count) % count);
            handleUiUpdateEvent(TUiUpdateElementsSet{ueFillSettings});
        };
    };
    connectItem("shortcutNextFillMode", stepFillMode(1));
    connectItem("shortcutPreviousFillMode", stepFillMode(-1));
    connectItem("shortcutToggleFloodFillIsolationMode", [this] {
        if (!shapeFillModeSettings)
            return;
        invertFlag(shapeFillModeSettings->isolated);
        handleUiUpdateEvent(TUiUpdateElementsSet{ueFillSettings});
    });
    struct TOptionToggle {
        const char *name;
        bool *flag;
        TUiUpdateElementsSet elements;
    };
    // Each row names a flag and the updates that tell the views about it. Only the flag's address
    // is kept, so the settings objects must outlive the commands.
    const TOptionToggle toggles[] = {
        {"shortCutTogglePixelPerfectDrawing", &continuousPaintingSettings.pixelPerfectDrawingEnabled,
         TUiUpdateElementsSet{ueContinuousPaintingToolSettings}},
        {"shortCutToggleAnimBrushPickup", &brushPickup.pickAnimBrush, TUiUpdateElementsSet{ueBrushPickupSettings}},
        {"shortCutTogglStampAnimBrush", &globalMiscToolSettings.stampAnimBrush,
         TUiUpdateElementsSet{ueContinuousPaintingToolSettings, ueDottedPaintingToolSettings}},
        {"shortCutToggleBrushTipSizeOnPressure", &appPresets.penTabletSettings.brushSizePressureSetting.enabled,
         TUiUpdateElementsSet{uePenPressureSettings}},
    };
    for (const TOptionToggle &toggle : toggles)
        connectItem(toggle.name, [this, flag = toggle.flag, elements = toggle.elements] {
            invertFlag(*flag);
            handleUiUpdateEvent(elements);
        });
    connectItem("shortCutToggleEvenLineStepping", [this] {
        // Any snap type other than stIsometric becomes stIsometric, and stIsometric becomes
        // stEvenStep, so after the first press the key alternates between these two.
        lineSettings.snapType = lineSettings.snapType == stIsometric ? stEvenStep : stIsometric;
        handleUiUpdateEvent(TUiUpdateElementsSet{ueLineSettings});
    });

    // The pressure lock acts over the canvas as long as its key is held; the drawing framework
    // sees the release itself.
    connectItem("shortCutLockPressure", [] {
        TDrawingFramework *framework = canvasDrawingFramework();
        const TShortCut shortCut = currentShortCutOfItem("shortCutLockPressure");
        // The framework is told which key was pressed, so without an assigned key there is nothing
        // to hand on, even if the command was triggered in some other way.
        if (!framework || shortCut == scNone)
            return;
        // A shortcut holds the key code in its low byte and the modifiers as separate bits. Ctrl+P
        // is taken apart into the code of P as the key and a shift state holding only ssCtrl.
        uint16_t key = uint16_t(shortCut & 0xFF);
        TShiftState shift;
        if (shortCut & scShift)
            shift.include(ssShift);
        if (shortCut & scCtrl)
            shift.include(ssCtrl);
        if (shortCut & scAlt)
            shift.include(ssAlt);
        framework->keyDown(key, shift);
    });

    // Toolbox options.
    connectItem("shortCutAntiAlias", [this] { toolbox->toggleAntiAliasing(); });
    connectItem("miSymmetryMode", [this] {
        if (currentProject)
            toolbox->toggleSymmetryMode();
    });
    // Shared by the key and by the symmetry panel's hook registered at the end of this method, so
    // both ways select the tool and refresh the cursor alike.
    auto placeSymmetryCenter = [this] {
        if (!currentProject)
            return;
        toolbox->selectTool(tlSetSymmetryCenter);
        refreshCursor(false);
    };
    connectItem("shortCutSetSymmetryCenterTool", placeSymmetryCenter);
    connectItem("shortCutGridSnap", [this] {
        if (!currentProject)
            return;
        // Setting the check mark from code does not emit clicked, so the button's click handler is
        // called directly after it. The order matters if the handler reads the new state.
        toolbox->btnSnapGrid->setChecked(!toolbox->btnSnapGrid->isChecked());
        toolbox->btnSnapGridClick();
    });

    // The stencil: one undo step of the pixel selection it shapes.
    auto changeStencil = [this](bool invert) {
        return [this, invert] {
            TProject *project = currentProject;
            if (!project || !project->stencil())
                return;
            // Without its undo record the stencil stays as it is (the failure was reported). The
            // record joins a combined operation a tool keeps open, which is the tool's to close.
            if (!TOperationUtil::savePixelSelectionData(*project, false, false))
                return;
            // The change comes after the undo record has been saved, because a record taken later
            // would hold the already changed selection.
            if (invert)
                project->stencil()->invert();
            else
                project->stencil()->clear();
            // The mask is brought into line with the changed stencil before the views are told, so
            // that they do not redraw from the old mask.
            project->applyStencilToMask();
            handleUiUpdateEvent(
                TUiUpdateElementsSet{ueCanvasOverlaysChanged, uePixelSelectionChanged, ueEnablePixelSelectionDisplay});
        };
    };
    connectItem("shortCutClearStencil", changeStencil(false));
    connectItem("shortCutInvertStencil", changeStencil(true));

    // Tool keys: a key shared by several tools of a group steps through them.
    auto selectTool = [this](TToolIdentifier tool) {
        return [this, tool] {
            if (currentProject)
                toolbox->selectTool(tool);
        };
    };
    connectItem("shortCutPickStencilFromCanvas", selectTool(tlStencilDefinition));
    connectItem("shortCutFloodFill", selectTool(tlfloodfill));
    enum TToolGroup { tgFreePaint, tgLine, tgRectangle, tgCircle, tgBrushPickup };
    struct TToolKey {
        const char *name;
        TToolGroup group;
    };
    const TToolKey toolKeys[] = {
        {"shortCutPaintContinuous", tgFreePaint},
        {"shortCutPaintDotted", tgFreePaint},
        {"shortCutAirBrush", tgFreePaint},
        {"shortCutDrawLine", tgLine},
        {"shortCutDrawCurve", tgLine},
        {"shortCutDrawPolygon", tgLine},
        {"shortCutDrawFilledPolygon", tgLine},
        {"shortCutDrawRectangle", tgRectangle},
        {"shortCutDrawFilledRectangle", tgRectangle},
        {"shortCutDrawOval", tgCircle},
        {"shortCutDrawFilledOval", tgCircle},
        {"shortCutPickBrushRectangleSelection", tgBrushPickup},
        {"shortCutPickBrushPolygonSelection", tgBrushPickup},
        {"shortCutPickBrushMagicWand", tgBrushPickup},
    };
    // The name can be kept as a pointer because it points to a string literal, which lives as long
    // as the program; the table row itself does not.
    for (const TToolKey &entry : toolKeys)
        connectItem(entry.name, [this, name = entry.name, group = entry.group] {
            if (!currentProject)
                return;
            // The item's present key goes to the toolbox together with the group, which lets it
            // find the tools that answer to the same key. A user who gives two line tools one key
            // can thus switch between them.
            const TShortCut shortCut = currentShortCutOfItem(name);
            switch (group) {
            case tgFreePaint:
                toolbox->selectActiveFreePaintTool(true, shortCut);
                break;
            case tgLine:
                toolbox->selectActiveLineTool(true, shortCut);
                break;
            case tgRectangle:
                toolbox->selectActiveRectangleTool(true, shortCut);
                break;
            case tgCircle:
                toolbox->selectActiveCircleTool(true, shortCut);
                break;
            case tgBrushPickup:
                toolbox->selectActiveBrushPickupTool(true, shortCut);
                break;
            }
        });
    connectItem("shortCutTextBrushTool", [this] {
        if (!currentProject)
            return;
        // Imitates a mouse click on the button: it is pressed down first and then its release
        // handler runs, as if the left button had been let go.
        toolbox->btnTextBrush->setDown(true);
        toolbox->btnTextBrushMouseUp(Qt::LeftButton);
    });

    // The pipette sets the opacity through the box, and the symmetry panel's button places the
    // centre, while this window exists.
    QPointer<TMainForm> form(this);
    // The present hooks are read, one member is replaced and the whole set is registered again, so
    // hooks set elsewhere are kept.
    TPipetteHooks hooks = pipetteHooks();
    hooks.setOpacity = [form](int32_t opacity100) {
        if (form)
            form->setOpacity(opacity100);
    };
    registerPipetteHooks(hooks);
    // The inner function holds a plain pointer to the form, so it may run only while the guarded
    // pointer is still set.
    registerSymmetryCenterPlacementHook([form, placeSymmetryCenter] {
        if (form)
            placeSymmetryCenter();
    });
    // This runs from the QObject destructor, when the form's own part is already gone, so the
    // handler captures nothing of it. The hooks are read afresh because others may have been
    // registered since, and only the opacity hook is removed from them.
    connect(this, &QObject::destroyed, [] {
        TPipetteHooks remaining = pipetteHooks();
        remaining.setOpacity = nullptr;
        registerPipetteHooks(remaining);
        registerSymmetryCenterPlacementHook(nullptr);
    });
}

// Switches the framework to a mode and brings the menu, the upper tool bar and the views into line
// with it. With the toggle preference on, choosing the mode in use returns to the one before: from
// PMPaint, choosing PMSmear stores PMPaint as previous, and choosing PMSmear again goes back to
// PMPaint.
void TMainForm::selectPaintMode(TPaintMode mode)
{
    TDrawingFramework *framework = canvasDrawingFramework();
    if (!framework)
        return;
    const TPaintMode current = framework->getPaintMode();
    // Multi-shade needs a suitable gradient in the project. The test comes before the first update
    // and before the previous mode is stored, so a refused choice leaves both the mode and the
    // toggle history as they were.
    if (mode == PMMultiShade) {
        const TGradientCollection *gradients = currentProject ? currentProject->getGradients() : nullptr;
        if (!gradients || !gradients->hasGradientWithMultiShade()) {
            // The radio item checked itself on the click: the mark goes back to the mode in use.
            if (QAction *item = getPaintModeMenuItem(current))
                item->setChecked(true);
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.gradient.noGradientForMultiShadeAvailable")), mtError,
                       TMsgDlgButtons{mbOK});
            return;
        }
    }
    handleUiUpdateEvent(TUiUpdateElementsSet{ueBeforePaintModeSettingUpdate});
    if (preferences.paintModeSelectionToggles && mode == current && FPreviousPaintMode != PMNone) {
        framework->setPaintMode(FPreviousPaintMode);
    } else {
        FPreviousPaintMode = current;
        framework->setPaintMode(mode);
    }
    // Read back from the framework, because the toggle may have chosen the previous mode and not
    // the requested one. The check mark and the cycling restart must follow the mode really in
    // use.
    const TPaintMode selected = framework->getPaintMode();
    if (QAction *item = getPaintModeMenuItem(selected))
        item->setChecked(true);
    if (selected == PMCycle)
        restartColorCycling();
    // Has to come after the mode change, since it asks the framework for the mode and does not
    // take it from here.
    setPaintModeOptions();
    updateOpacityControls();
    handleUiUpdateEvent(TUiUpdateElementsSet{uePaintModeSettingUpdate});
}

// Puts the selected gradient's colour cycle back to its start and makes that colour the drawing
// colour. It does nothing without a project, a selected gradient or the shared values, and a
// negative index means that no usable colour was found.
void TMainForm::restartColorCycling()
{
    TGradientCollection *gradients = currentProject ? currentProject->getGradients() : nullptr;
    TGradient *gradient = gradients ? gradients->selectedGradient() : nullptr;
    if (!gradient || !sharedGlobalUIValues)
        return;
    int32_t color = gradient->resetCycleIndex();
    // The first slots may have no palette index: the cycle starts at the first slot that has one,
    // and without any the colours stay.
    if (color < 0)
        color = cycleGradientPaletteIndex(*gradient, true, false);
    if (color < 0)
        return;
    // Only the drawing colour of the brush is replaced; its transparent colour is passed back
    // unchanged. The shared foreground colour is set even when there is no brush.
    if (TBitmapBrush *brush = bitmapBrush())
        brush->setColors(uint8_t(color), brush->transparentColor());
    sharedGlobalUIValues->setForegroundDrawingColor(color);
    refreshCursor(false);
    if (isAppEventQueueInitialized()) {
        TDrawingColorChangedEvent event;
        appEventQueue().process(event);
    }
}

// Fits the tool bar to the current mode. It is also what shows or hides the value box and the mix
// box, so it has to run after anything that changes the mode.
void TMainForm::setPaintModeOptions()
{
    const TPaintMode mode = currentPaintMode();
    if (isAppEventQueueInitialized()) {
        TToolManager *tools = toolManager();
        TCanvasTool *tool = tools ? tools->getActiveTool(false) : nullptr;
        // With no tool manager or no active tool the event still goes out, carrying tlUndefined as
        // the tool.
        TToolEvent event(TToolEventElementsSet{teToolCanvasOptionsChanged}, tool ? tool->getId() : tlUndefined);
        appEventQueue().process(event);
    }
    panelPaintModeScale->setVisible(isScalablePaintMode(mode));
    checkBoxMixPaintWhenAlpha->setVisible(mode == PMPaint && currentProjectHasAlpha());
    updatePaintModeValueDisplay();
}

// Copies the settings into the controls, the opposite direction to the change handlers. Signals
// are blocked so that showing a value does not count as the user entering it.
void TMainForm::updatePaintModeValueDisplay()
{
    if (!paintModeSettings)
        return;
    int32_t minimum = 0;
    int32_t maximum = 0;
    const TPaintMode mode = currentPaintMode();
    if (const int32_t *value = paintModeValueOf(mode, minimum, maximum); value && isScalablePaintMode(mode)) {
        // The box holds 1..100: values below it (hue and saturation) show clamped.
        const QSignalBlocker blocker(spinEditPaintModeScale);
        // With a hue of -30 the box shows 1. If its signal were not blocked, the change handler
        // would write that 1 over the stored -30.
        spinEditPaintModeScale->setValue(*value);
    }
    const QSignalBlocker blocker(checkBoxMixPaintWhenAlpha);
    checkBoxMixPaintWhenAlpha->setChecked(paintModeSettings->mixPaintOnAlpha);
}

// Serves both directions: the sign of step decides, whatever the name says. It works on the
// setting and not on the box, so it can go below the box's range: a hue of 1 steps to 0 and then
// to -1 while the box stays at 1. In a mode without a value nothing is changed, but both updates
// are still sent.
void TMainForm::shortCutDecreasePaintModeValueClick(int32_t step)
{
    handleUiUpdateEvent(TUiUpdateElementsSet{ueBeforePaintModeSettingUpdate});
    int32_t minimum = 0;
    int32_t maximum = 0;
    if (int32_t *value = paintModeValueOf(currentPaintMode(), minimum, maximum))
        *value = std::clamp(*value + step, minimum, maximum);
    updatePaintModeValueDisplay();
    handleUiUpdateEvent(TUiUpdateElementsSet{uePaintModeSettingUpdate});
}

void TMainForm::spinEditPaintModeScaleChange(int32_t value)
{
    handleUiUpdateEvent(TUiUpdateElementsSet{ueBeforePaintModeSettingUpdate});
    int32_t minimum = 0;
    int32_t maximum = 0;
    const TPaintMode mode = currentPaintMode();
    // No clamping is needed here, because the box's range of 1 to 100 lies within the limits of
    // all four scalable modes.
    if (int32_t *setting = paintModeValueOf(mode, minimum, maximum); setting && isScalablePaintMode(mode))
        *setting = value;
    handleUiUpdateEvent(TUiUpdateElementsSet{uePaintModeSettingUpdate});
}

// Must be called after the check mark has its new state, because it copies that state to the
// opacity box and to the shared values.
void TMainForm::checkBoxUseOpacityClick()
{
    spinEditOpacityForDrawing->setEnabled(checkBoxUseOpacity->isChecked());
    if (sharedGlobalUIValues)
        sharedGlobalUIValues->useOpacity = checkBoxUseOpacity->isChecked();
    handleUiUpdateEvent(TUiUpdateElementsSet{ueDrawingTransparencyUpdate});
    refreshCursor(true);
}

void TMainForm::spinEditOpacityForDrawingChange(int32_t value)
{
    if (sharedGlobalUIValues)
        sharedGlobalUIValues->opacity100 = value;
    handleUiUpdateEvent(TUiUpdateElementsSet{ueDrawingTransparencyUpdate});
    // Passes true for a refresh in the middle of an operation, as the other opacity and mix
    // handlers do, while changes of tool and cycle colour pass false.
    refreshCursor(true);
}

void TMainForm::setOpacity(int32_t opacityPercent)
{
    // The box keeps the value within its range; an unchanged value still reaches the settings.
    const int32_t value = std::clamp(opacityPercent, spinEditOpacityForDrawing->minimum(),
                                     spinEditOpacityForDrawing->maximum());
    // The box emits valueChanged only when its value really changes, so the handler is called
    // directly for an equal one. Either way it runs once. A request of 0 becomes 1 and one of 150
    // becomes 100 before this comparison.
    if (spinEditOpacityForDrawing->value() == value)
        spinEditOpacityForDrawingChange(value);
    else
        spinEditOpacityForDrawing->setValue(value);
}

void TMainForm::checkBoxMixPaintWhenAlphaClick()
{
    // The mix setting is read back into the box by updatePaintModeValueDisplay. Unlike the value
    // box, this handler sends no paint-mode updates and only refreshes the cursor.
    if (paintModeSettings)
        paintModeSettings->mixPaintOnAlpha = checkBoxMixPaintWhenAlpha->isChecked();
    refreshCursor(true);
}

QString TMainForm::getPaintModeText() const
{
    // The text comes from the label and not from the framework, so it is only as current as the
    // label.
    return lblPaintMode->text();
}
