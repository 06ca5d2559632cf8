/*
 * Builds the option panels for cropping, picking up brushes and colours, painting, spraying,
 * lines, filling and selecting. The constructors create the controls and connect them to shared
 * settings objects, so a change by the user is stored at once. initialize then loads the stored
 * values, and in the panels that listen for changes it also registers a handler that reloads
 * controls when a matching UI update event arrives. Loading is either silent, through signal
 * blockers and the WithoutEvent helpers, or goes through the controls, whose handlers then store
 * the value again. Which way a panel uses matters wherever a handler posts an event or changes
 * another control.
 */
#include "tools/ui/ToolOptionPanels.h"

#include "core/Preferences.h"
#include "core/ToolSettings.h"
#include "core/ui/UiUtils.h"
#include "core/ui/VisualResources.h"
#include "image/Frame.h"
#include "image/HalftonePattern.h"
#include "painting/BitmapBrush.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "tools/CanvasTool.h"
#include "tools/CropTool.h"
#include "tools/ToolManager.h"
#include "tools/ui/DlgHalftonePatternManagement.h"
#include "tools/ui/HalftonePatternSlotRenderer.h"
#include "tools/ui/PaintBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

namespace {

QCheckBox *addCheckBox(QWidget *group, const QString &name, const QString &caption, const QString &hint = {})
{
    auto *box = new QCheckBox(caption, group);
    box->setObjectName(name);
    box->setToolTip(hint);
    // The group must already have a layout, as the groups from addGroup do. The spin boxes from
    // createSpinEdit differ here: they are not placed in a layout, so each caller adds them
    // itself.
    group->layout()->addWidget(box);
    return box;
}

// Creates a button that does not take part in Qt's own exclusion. Panels whose buttons share one
// parent and may be left to Qt switch it on again afterwards; the others clear the remaining
// buttons in their handlers.
QRadioButton *addRadioButton(QWidget *group, const QString &name, const QString &caption)
{
    auto *button = new QRadioButton(caption, group);
    button->setObjectName(name);
    button->setAutoExclusive(false); // exclusion is the handlers' job, as the panels say
    group->layout()->addWidget(button);
    return button;
}

QComboBox *addComboBox(QWidget *group, const QString &name, const QString &caption, const QStringList &items)
{
    if (!caption.isEmpty())
        group->layout()->addWidget(new QLabel(caption, group));
    auto *combo = new QComboBox(group);
    combo->setObjectName(name);
    // Filling an empty box makes its first item current. The panels connect their handlers later,
    // so this first selection does not overwrite a stored setting.
    combo->addItems(items);
    group->layout()->addWidget(combo);
    return combo;
}

void addLabel(QWidget *group, const QString &caption)
{
    group->layout()->addWidget(new QLabel(caption, group));
}

// The small warning icon (icon 9 of the 13 x 13 sheet); a sign when the sheets are not loaded.
void assignWarningIcon(QLabel *label)
{
    TDlgVisualResources *resources = visualResources();
    // Index 9 exists only when the sheet holds at least ten icons, so the count is tested as well
    // as the two pointers.
    if (resources != nullptr && resources->iconHandlerSingle13x13 && resources->iconHandlerSingle13x13->count() > 9) {
        label->setText(QString());
        resources->iconHandlerSingle13x13->assignIcon(label, 9);
    } else {
        label->setText(QStringLiteral("\u26A0"));
    }
}

TPoint currentPixelSize()
{
    if (currentProject != nullptr && currentProject->projectSettings() != nullptr) {
        const TPoint size = currentProject->projectSettings()->pixelSize();
        // Both sides must be at least 1, because the preview multiplies the pattern size by them.
        // A size of 2 x 1 is returned as it is, while 0 x 2 falls through to 1 x 1, as does a
        // missing project or missing settings.
        if (size.x >= 1 && size.y >= 1)
            return size;
    }
    return {1, 1};
}

bool isHalftoneFillMode(TShapeFillMode mode)
{
    // Relies on the enumeration keeping the gradient modes in one unbroken run. A mode inserted
    // between these two counts as a halftone mode and makes the fill panel show its pattern group.
    return mode >= ftCircularGradient && mode <= ftOutlineGradient;
}

bool isFixedPatternFillMode(TShapeFillMode mode)
{
    // For these two modes the pattern dialog offers fixed patterns beside the repeating ones. With
    // another mode a fixed pattern brings up the mismatch warning.
    return mode == ftHorizontalGradient || mode == ftVerticalGradient;
}

} // namespace

// --- crop ---------------------------------------------------------------------------------------

TFrameCropSettings::TFrameCropSettings(QWidget *parent) : TFrameOptionPanel(parent, tr("Crop"))
{
    FHelpContext = 45;
    QWidget *group = addGroup(QStringLiteral("panelSelectMinimum"));
    btnSelectMinimum = new QPushButton(tr("Select minimum"), group);
    btnSelectMinimum->setObjectName(QStringLiteral("btnSelectMinimum"));
    btnSelectMinimum->setToolTip(tr("Selects the smallest visible area according to the layer and frame selection"));
    group->layout()->addWidget(btnSelectMinimum);
    connect(btnSelectMinimum, &QPushButton::clicked, this, &TFrameCropSettings::btnSelectMinimumClick);
}

void TFrameCropSettings::initialize()
{
    resize(10, 10);
}

void TFrameCropSettings::btnSelectMinimumClick()
{
    // A manager set on the panel wins over the application's own. The member hides the function of
    // the same name, so the function needs the leading colons.
    TToolManager *tools = toolManager != nullptr ? toolManager : ::toolManager();
    TCanvasTool *tool = tools != nullptr ? tools->getActiveTool(false) : nullptr;
    // The button does nothing unless the crop tool is the active one. The cast guards against a
    // tool that reports the crop id but is of another class.
    if (tool != nullptr && tool->getId() == tlCrop)
        if (auto *crop = dynamic_cast<TCropTool *>(tool))
            crop->preselectMinArea();
}

// --- brush pick-up ------------------------------------------------------------------------------

TFrameBrushPickup::TFrameBrushPickup(QWidget *parent) : TFrameOptionPanel(parent, tr("Brush pick-up"))
{
    FHelpContext = 45;
    QWidget *layers = addGroup(QStringLiteral("panelLayerSelection"));
    comboboxLayerSelection = addComboBox(layers, QStringLiteral("comboboxLayerSelection"), tr("Layers"), {});
    imageWarning = new QLabel(layers);
    imageWarning->setObjectName(QStringLiteral("imageWarning"));
    imageWarning->setToolTip(tr("The new brush may get another palette, because layers use alpha transparency "
                                "or different palettes, so that its colours may need importing or remapping"));
    assignWarningIcon(imageWarning);
    imageWarning->hide();
    layers->layout()->addWidget(imageWarning);
    QWidget *transparency = addGroup(QStringLiteral("panelTransparency"));
    comboBoxTransparentColorDetection =
        addComboBox(transparency, QStringLiteral("comboBoxTransparentColorDetection"), tr("Transparency"),
                    {tr("Second colour"), tr("Layer"), tr("Auto"), tr("Opaque")});
    QWidget *anim = addGroup(QStringLiteral("panelAnimBrush"));
    checkBoxAnimBrushPickup = addCheckBox(anim, QStringLiteral("checkBoxAnimBrushPickup"), tr("Animated brush"),
                                          tr("With it the selected frames are grabbed as an animated brush while "
                                             "Alt is held, and Alt then serves no other function"));
    addLabel(anim, tr("Frames to grab"));
    spinEditFramesToGrab = createSpinEdit(anim, QStringLiteral("spinEditFramesToGrab"), 2, 9999, 10);
    anim->layout()->addWidget(spinEditFramesToGrab);
    QWidget *trim = addGroup(QStringLiteral("panelTrim"));
    checkBoxTrim = addCheckBox(trim, QStringLiteral("checkBoxTrim"), tr("Trim"),
                               tr("Shrink the brush to its opaque pixels"));
    panelHandle = addGroup(QStringLiteral("panelHandle"));
    checkBoxAutoHandle = addCheckBox(panelHandle, QStringLiteral("checkBoxAutoHandle"), tr("Auto handle"),
                                     tr("The last mouse position becomes the new brush handle"));
    panelAutoClose = addGroup(QStringLiteral("panelAutoClose"));
    checkBoxAutoClose = addCheckBox(panelAutoClose, QStringLiteral("checkBoxAutoClose"), tr("Auto close"),
                                    tr("Close the outline when the mouse button is released"));
    projectRefreshTimer = new QTimer(this);
    // The event handler reloads the controls but does not recheck the warning, so this timer does.
    // A change to the layers or palettes therefore shows in the icon up to 3 seconds later, while
    // a new choice in the layer box is checked at once.
    projectRefreshTimer->setInterval(3000);

    connect(comboBoxTransparentColorDetection, &QComboBox::currentIndexChanged, this, [](int index) {
        // The index is stored as the mode, so the items must stand in the order of the
        // enumeration. An index outside the known modes is ignored.
        if (index >= bptSecondColor && index <= bptNoTransparency)
            brushPickup.brushPickupTransparencyMode = static_cast<TBrushPickupTransparencyMode>(index);
    });
    connect(spinEditFramesToGrab, &QSpinBox::valueChanged, this,
            [](int value) { brushPickup.animBrushFramesToGrab = value; });
    connect(checkBoxAutoHandle, &QCheckBox::toggled, this,
            [](bool on) { brushPickup.assignHandleOnBrushPickup = on; });
    connect(checkBoxTrim, &QCheckBox::toggled, this, [](bool on) { brushPickup.trimOnBrushPickup = on; });
    connect(checkBoxAutoClose, &QCheckBox::toggled, this, [](bool on) { brushPickup.autoClose = on; });
    connect(checkBoxAnimBrushPickup, &QCheckBox::toggled, this, [](bool on) { brushPickup.pickAnimBrush = on; });
    connect(projectRefreshTimer, &QTimer::timeout, this, &TFrameBrushPickup::warningCheck);
}

// Defined here, where the combo box driver's full type is known, because the unique_ptr that holds
// it must be able to delete it.
TFrameBrushPickup::~TFrameBrushPickup() = default;

void TFrameBrushPickup::initialize()
{
    layerComboboxDriver = std::make_unique<TLayerComboboxDriver>(comboboxLayerSelection, false);
    layerComboboxDriver->setSelection(flsCurrent);
    // Connected after the driver has selected the current layer, so that first selection neither
    // writes brushPickupLayerSelection nor runs the warning check. From then on the driver turns
    // the box's state into a selection at each change.
    connect(comboboxLayerSelection, &QComboBox::currentIndexChanged, this, [this] {
        brushPickupLayerSelection = layerComboboxDriver->selection();
        warningCheck();
    });
    refresh();
    registerHandler(std::make_unique<TLocalAppEventHandler>(
        this, [this](TAppEvent &event) { return isUiUpdateWith(event, {ueBrushPickupSettings}, this); },
        [this](TAppEvent &) { refresh(); }));
    resize(10, 10);
    // The icon was hidden by the constructor and stays so until the first tick, unless the layer
    // box changes sooner or warningCheck is called from elsewhere.
    projectRefreshTimer->start();
}

// Applies the two option flags to their groups. Nothing watches the flags, so whoever changes one
// must call this afterwards; until the first call both groups keep the visible state they were
// built with.
void TFrameBrushPickup::updateAllowedControls()
{
    panelAutoClose->setVisible(autoCloseOptionAvailable);
    panelHandle->setVisible(assignBrushHandleOptionAvailable);
}

void TFrameBrushPickup::refresh()
{
    // The blocker lasts to the end of the function and covers only the combo box; the other
    // controls are set through the silent helpers. A refresh therefore writes nothing back to
    // brushPickup.
    const QSignalBlocker blocker(comboBoxTransparentColorDetection);
    comboBoxTransparentColorDetection->setCurrentIndex(brushPickup.brushPickupTransparencyMode);
    setCheckBoxWithoutEvent(checkBoxAutoHandle, brushPickup.assignHandleOnBrushPickup);
    setCheckBoxWithoutEvent(checkBoxTrim, brushPickup.trimOnBrushPickup);
    setCheckBoxWithoutEvent(checkBoxAutoClose, brushPickup.autoClose);
    setCheckBoxWithoutEvent(checkBoxAnimBrushPickup, brushPickup.pickAnimBrush);
    setSpinEditWithoutEvent(spinEditFramesToGrab, brushPickup.animBrushFramesToGrab);
}

void TFrameBrushPickup::warningCheck()
{
    // Without a project there is nothing to compare, and the icon keeps its last state.
    if (currentProject == nullptr)
        return;
    const TProjectLayerStack &stack = currentProject->getLayerStack();
    const TProjectLayer::TLayerList layers =
        stack.getLayers(brushPickupLayerSelection, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
                        {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    // A single layer has nothing to be merged with, so no warning is due. For two or more layers
    // the icon stays hidden only if they are all fully opaque, the stack's palettes are equal and
    // no effects are to be rendered. Two layers with opacities 100 and 80 are enough to show it.
    bool hidden = layers.size() < 2;
    if (!hidden) {
        bool opaque = true;
        for (const TProjectLayer *layer : layers)
            opaque = opaque && layer->opacity >= 100;
        hidden = stack.isLayerColorPalettesEqual() && opaque && !stack.hasEffectsToBeRendered();
    }
    imageWarning->setVisible(!hidden);
}

// --- magic-wand brush pick-up -------------------------------------------------------------------

TFrameMagicWandBrushPickup::TFrameMagicWandBrushPickup(QWidget *parent)
    : TFrameOptionPanel(parent, tr("Magic wand brush pick-up"))
{
    QWidget *limit = addGroup(QStringLiteral("panelLimit"));
    radioButtonTolerance = addRadioButton(limit, QStringLiteral("radioButtonTolerance"), tr("Tolerance"));
    radioButtonBackgroundColor =
        addRadioButton(limit, QStringLiteral("radioButtonBackgroundColor"), tr("Second colour"));
    radioButtonTransparency = addRadioButton(limit, QStringLiteral("radioButtonTransparency"), tr("Transparency"));
    // addRadioButton switched Qt's exclusion off. These three share one parent, so Qt can keep a
    // single one checked and the handlers need not clear the others.
    for (QRadioButton *button : {radioButtonTolerance, radioButtonBackgroundColor, radioButtonTransparency})
        button->setAutoExclusive(true);
    QWidget *tolerance = addGroup(QStringLiteral("panelTolerance"));
    addLabel(tolerance, tr("Tolerance"));
    spinEditTolerance = createSpinEdit(tolerance, QStringLiteral("spinEditTolerance"), 0, 255, 0);
    tolerance->layout()->addWidget(spinEditTolerance);
    checkBoxIsolated = addCheckBox(tolerance, QStringLiteral("checkBoxIsolated"), tr("Isolated"));

    // The numbers are the stored values of limitType. initialize lists the buttons in the same
    // order and uses the position as the value, so both lists must change together.
    const std::pair<QRadioButton *, uint8_t> limits[] = {
        {radioButtonTolerance, 0}, {radioButtonBackgroundColor, 1}, {radioButtonTransparency, 2}};
    // The value is copied into each lambda because the array is gone by the time a button is
    // toggled. A switch toggles two buttons, one off and one on, and only the one going on may
    // store its value, else the other could overwrite it.
    for (const auto &[button, value] : limits)
        connect(button, &QRadioButton::toggled, this, [value = value](bool on) {
            if (on)
                magicWandBrushPickup.limitType = value;
        });
    connect(spinEditTolerance, &QSpinBox::valueChanged, this,
            [](int value) { magicWandBrushPickup.tolerance = value; });
    connect(checkBoxIsolated, &QCheckBox::toggled, this, [](bool on) { magicWandBrushPickup.isolated = on; });
}

// Loads the stored values silently. No event handler is registered, so later changes made
// elsewhere do not reach these controls through the event queue.
void TFrameMagicWandBrushPickup::initialize()
{
    resize(50, 50);
    setSpinEditWithoutEvent(spinEditTolerance, magicWandBrushPickup.tolerance);
    QRadioButton *buttons[] = {radioButtonTolerance, radioButtonBackgroundColor, radioButtonTransparency};
    // The position in the array is compared with limitType: a stored 1 checks
    // radioButtonBackgroundColor and unchecks the other two.
    for (int i = 0; i < 3; ++i)
        setRadioButtonWithoutEvent(buttons[i], magicWandBrushPickup.limitType == i);
    setCheckBoxWithoutEvent(checkBoxIsolated, magicWandBrushPickup.isolated);
}

// --- pipette ------------------------------------------------------------------------------------

TFramePipette::TFramePipette(QWidget *parent) : TFrameOptionPanel(parent, tr("Pipette"))
{
    FHelpContext = 45;
    QWidget *layers = addGroup(QStringLiteral("panelLayerSelection"));
    comboboxLayerSelection = addComboBox(layers, QStringLiteral("comboboxLayerSelection"), tr("Layers"),
                                         {tr("Current layer"), tr("Current layer and below"), tr("All layers")});
    QWidget *mode = addGroup(QStringLiteral("panelPickMode"));
    comboBoxPickMode = addComboBox(mode, QStringLiteral("comboBoxPickMode"), tr("Pick"),
                                   {tr("Colour"), tr("Alpha"), tr("Colour and alpha")});
    QWidget *flags = addGroup(QStringLiteral("panelFlags"));
    checkBoxPickOnce = addCheckBox(flags, QStringLiteral("checkBoxPickOnce"), tr("Pick once"),
                                   tr("Return to the previous tool after one pick"));
    checkBoxDoubleClickToEditLayer =
        addCheckBox(flags, QStringLiteral("checkBoxDoubleClickToEditLayer"), tr("Double click edits the colour"),
                    tr("A double click on a pixel opens the colour editing dialog"));
    // Without a selection the index is -1, which the cast to uint8_t would turn into 255, so
    // negative indexes are dropped here and in the next handler.
    connect(comboboxLayerSelection, &QComboBox::currentIndexChanged, this, [](int index) {
        if (index >= 0)
            pipette.layerSelection = static_cast<uint8_t>(index);
    });
    connect(comboBoxPickMode, &QComboBox::currentIndexChanged, this, [](int index) {
        if (index >= 0)
            pipette.pickMode = static_cast<uint8_t>(index);
    });
    connect(checkBoxPickOnce, &QCheckBox::toggled, this, [](bool on) { pipette.pickOnce = on; });
    connect(checkBoxDoubleClickToEditLayer, &QCheckBox::toggled, this, [this](bool on) {
        pipette.doubleClickToEdit = on;
        // Unchecking the box runs its own handler, which stores the cleared pickOnce. The rule
        // works one way only: checking pick-once later leaves double-click editing as it is.
        if (on)
            checkBoxPickOnce->setChecked(false);
    });
}

void TFramePipette::initialize()
{
    resize(50, 50);
    {
        // The blockers cover only the two combo boxes and end with this block. A stored value
        // above 2 selects the third entry without being rewritten, because the handlers do not
        // run.
        const QSignalBlocker a(comboboxLayerSelection);
        const QSignalBlocker b(comboBoxPickMode);
        comboboxLayerSelection->setCurrentIndex(std::min<int>(pipette.layerSelection, 2));
        comboBoxPickMode->setCurrentIndex(std::min<int>(pipette.pickMode, 2));
    }
    // Through the boxes: a double-click edit on turns pick-once off.
    const bool pickOnce = pipette.pickOnce;
    const bool doubleClick = pipette.doubleClickToEdit;
    // Pick-once must be set first. When both are stored as on, the second line then lets the
    // double-click handler clear pick-once again. In the other order that handler would find the
    // box still unchecked, and both boxes would end up checked.
    checkBoxPickOnce->setChecked(pickOnce);
    checkBoxDoubleClickToEditLayer->setChecked(doubleClick);
}

// --- continuous paint ---------------------------------------------------------------------------

namespace {

// The animated-brush boxes of the continuous and the single-dot painting panels.
void addAnimBrushBoxes(QWidget *group, QCheckBox *&stampAnimBrush, QCheckBox *&animPainting)
{
    // A free function has no class context for translations, hence QObject::tr. Both boxes are
    // handed back through the pointer references, and the calling panel must connect them itself.
    stampAnimBrush = addCheckBox(group, QStringLiteral("checkBoxStampAnimBrush"), QObject::tr("Stamp animated brush"),
                                 QObject::tr("With it, holding Ctrl and Alt stamps several frames of an animated "
                                             "brush, and those keys then serve no other function"));
    animPainting = addCheckBox(group, QStringLiteral("checkBoxAnimPainting"), QObject::tr("Animated painting"),
                               QObject::tr("With it, the frames change while painting with Alt held, and Alt then "
                                           "serves no other function"));
}

// Tells the panels that animated painting changed. The setting is shared, so the event carries the
// elements of the continuous, line and dotted tools together, and the handlers of those panels
// each find one they accept.
void postAnimPaintingChange()
{
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(
        TUiUpdateElementsSet{ueContinuousPaintingToolSettings, ueLineSettings, ueDottedPaintingToolSettings}));
}

} // namespace

TFrameContinuousPaintSettings::TFrameContinuousPaintSettings(QWidget *parent)
    : TFrameOptionPanel(parent, tr("Continuous painting"))
{
    FHelpContext = 45;
    QWidget *pixel = addGroup(QStringLiteral("panelPixelPerfect"));
    checkBoxPixelPerfectDrawing =
        addCheckBox(pixel, QStringLiteral("checkBoxPixelPerfectDrawing"), tr("Pixel perfect"),
                    tr("Removes stray corner pixels when painting with a single-pixel brush"));
    addAnimBrushBoxes(addGroup(QStringLiteral("panelAnimBrush")), checkBoxStampAnimBrush, checkBoxAnimPainting);
    // The line panel has a box for this same setting. Each of the two panels takes over the
    // other's change when it next reloads its controls.
    connect(checkBoxPixelPerfectDrawing, &QCheckBox::toggled, this,
            [](bool on) { continuousPaintingSettings.pixelPerfectDrawingEnabled = on; });
    connect(checkBoxStampAnimBrush, &QCheckBox::toggled, this,
            [](bool on) { globalMiscToolSettings.stampAnimBrush = on; });
    connect(checkBoxAnimPainting, &QCheckBox::toggled, this, [](bool on) {
        globalMiscToolSettings.animPainting = on;
        postAnimPaintingChange();
    });
}

void TFrameContinuousPaintSettings::initialize()
{
    resize(10, 10);
    updateSettings();
    registerHandler(std::make_unique<TFrameToolSettingsAppEventHandler>(
        this, [](TAppEvent &event) { return isUiUpdateWith(event, {ueContinuousPaintingToolSettings}); },
        [this](TAppEvent &) { updateSettings(); }));
}

// Loads silently, which matters for checkBoxAnimPainting: its toggled handler posts an event that
// this panel also receives and that leads back here.
void TFrameContinuousPaintSettings::updateSettings()
{
    setCheckBoxWithoutEvent(checkBoxPixelPerfectDrawing, continuousPaintingSettings.pixelPerfectDrawingEnabled);
    setCheckBoxWithoutEvent(checkBoxStampAnimBrush, globalMiscToolSettings.stampAnimBrush);
    setCheckBoxWithoutEvent(checkBoxAnimPainting, globalMiscToolSettings.animPainting);
}

// --- single dot ---------------------------------------------------------------------------------

TFrameSingleDotSpacing::TFrameSingleDotSpacing(QWidget *parent) : TFrameOptionPanel(parent, tr("Single dots"))
{
    FHelpContext = 1;
    QWidget *space = addGroup(QStringLiteral("panelDotSpace"));
    radioButtonDotSpace = addRadioButton(space, QStringLiteral("radioButtonDotSpace"), tr("Minimum distance"));
    // Stays within 1 to 64 and takes at most 3 typed characters. initialize depends on the
    // starting value 1 when it corrects a stored distance.
    spinEditDotSpace = createSpinEdit(space, QStringLiteral("spinEditDotSpace"), 1, 64, 1, 3);
    space->layout()->addWidget(spinEditDotSpace);
    radioButtonBrushSizeAligned =
        addRadioButton(space, QStringLiteral("radioButtonBrushSizeAligned"), tr("Aligned to the brush size"));
    addAnimBrushBoxes(addGroup(QStringLiteral("panelAnimBrush")), checkBoxStampAnimBrush, checkBoxAnimPainting);

    connect(radioButtonDotSpace, &QRadioButton::toggled, this, [this](bool on) {
        // Only switching on stores a mode. Qt's exclusion is off for this pair, so the handler
        // clears the other button itself, and silently, so that no second handler runs.
        if (!on)
            return;
        dottedPainting.mode = DContinous;
        setRadioButtonWithoutEvent(radioButtonBrushSizeAligned, false);
    });
    connect(radioButtonBrushSizeAligned, &QRadioButton::toggled, this, [this](bool on) {
        if (!on)
            return;
        dottedPainting.mode = DNthPixel;
        setRadioButtonWithoutEvent(radioButtonDotSpace, false);
    });
    connect(spinEditDotSpace, &QSpinBox::valueChanged, this, [](int value) { dottedPainting.dotSpace = value; });
    connect(checkBoxStampAnimBrush, &QCheckBox::toggled, this,
            [](bool on) { globalMiscToolSettings.stampAnimBrush = on; });
    connect(checkBoxAnimPainting, &QCheckBox::toggled, this, [](bool on) {
        globalMiscToolSettings.animPainting = on;
        postAnimPaintingChange();
    });
}

void TFrameSingleDotSpacing::initialize()
{
    resize(50, 50);
    // Through the spin edit: a stored value outside 1 .. 64 is shown and stored limited.
    const int32_t stored = dottedPainting.dotSpace;
    spinEditDotSpace->setValue(stored);
    // The box starts at 1, so a stored 0 is raised to 1 without a valueChanged signal, and only
    // this line corrects the setting. A stored 100 is cut to 64 and has already been stored by the
    // handler; the same value is then written once more.
    if (spinEditDotSpace->value() != stored)
        dottedPainting.dotSpace = spinEditDotSpace->value();
    // A mode other than DNthPixel selects the minimum distance. Checking that button runs its
    // handler, so a stored DNDots is replaced by DContinous.
    const bool aligned = dottedPainting.mode == DNthPixel;
    (aligned ? radioButtonBrushSizeAligned : radioButtonDotSpace)->setChecked(true);
    updateAnimBrushBoxes();
    // An event reloads only the two animation boxes, whose settings are shared with the continuous
    // panel. The distance and the mode are loaded once, above.
    registerHandler(std::make_unique<TLocalAppEventHandler>(
        this, [](TAppEvent &event) { return isUiUpdateWith(event, {ueDottedPaintingToolSettings}); },
        [this](TAppEvent &) { updateAnimBrushBoxes(); }));
}

void TFrameSingleDotSpacing::updateAnimBrushBoxes()
{
    setCheckBoxWithoutEvent(checkBoxStampAnimBrush, globalMiscToolSettings.stampAnimBrush);
    setCheckBoxWithoutEvent(checkBoxAnimPainting, globalMiscToolSettings.animPainting);
}

// --- spray --------------------------------------------------------------------------------------

TFrameSpraySettings::TFrameSpraySettings(QWidget *parent) : TFrameOptionPanel(parent, tr("Spray"))
{
    FHelpContext = 44;
    QWidget *values = addGroup(QStringLiteral("panelValues"));
    addLabel(values, tr("Radius"));
    RadiusSpin = createSpinEdit(values, QStringLiteral("RadiusSpin"), 1, 255, 10, 3);
    values->layout()->addWidget(RadiusSpin);
    addLabel(values, tr("Pressure"));
    PressureSpin = createSpinEdit(values, QStringLiteral("PressureSpin"), 1, 100, 80, 3);
    values->layout()->addWidget(PressureSpin);
    QWidget *type = addGroup(QStringLiteral("panelType"));
    Airbrush = addRadioButton(type, QStringLiteral("Airbrush"), tr("Airbrush"));
    Pixelbrush = addRadioButton(type, QStringLiteral("Pixelbrush"), tr("Current brush"));
    // Both buttons share one parent, so Qt's exclusion is switched back on and AirbrushClick has
    // to look at one of them only.
    Airbrush->setAutoExclusive(true);
    Pixelbrush->setAutoExclusive(true);
    Pixelbrush->setChecked(true);
    checkBoxFlat = addCheckBox(type, QStringLiteral("checkBoxFlat"), tr("Flat"),
                               tr("Dots are spread evenly over the brush shape"));
    connect(RadiusSpin, &QSpinBox::valueChanged, this, [](int value) { appPresets.brushSprayRadius = value; });
    connect(PressureSpin, &QSpinBox::valueChanged, this, [](int value) { appPresets.brushSprayPressure = value; });
    connect(checkBoxFlat, &QCheckBox::toggled, this, [](bool on) { appPresets.brushSprayFlat = on; });
    // clicked reports only what the user does; setChecked from code does not emit it. That is why
    // initialize calls AirbrushClick itself after choosing a button.
    connect(Airbrush, &QRadioButton::clicked, this, &TFrameSpraySettings::AirbrushClick);
    connect(Pixelbrush, &QRadioButton::clicked, this, &TFrameSpraySettings::AirbrushClick);
}

void TFrameSpraySettings::initialize()
{
    resize(50, 50);
    // Every start sprays with the brush, whatever was stored.
    Pixelbrush->setChecked(true);
    // Stores the type that belongs to the button just checked and enables the flat box to match.
    // Without this call the previously stored type would stay in force although the other button
    // may be shown.
    AirbrushClick();
    refresh();
    registerHandler(std::make_unique<TFrameToolSettingsAppEventHandler>(
        this, [](TAppEvent &event) { return isUiUpdateWith(event, {ueSprayToolSettings}); },
        [this](TAppEvent &) { refresh(); }));
}

void TFrameSpraySettings::refresh()
{
    // The three values are read before the first control is set, because setting a control runs
    // the handler that writes its preset. A stored pressure of 150 is cut to 100 by the box, which
    // starts at 80, and its handler then stores the 100.
    const int32_t pressure = appPresets.brushSprayPressure;
    const int32_t radius = appPresets.brushSprayRadius;
    const bool flat = appPresets.brushSprayFlat;
    PressureSpin->setValue(pressure);
    RadiusSpin->setValue(radius);
    checkBoxFlat->setChecked(flat);
}

void TFrameSpraySettings::AirbrushClick()
{
    appPresets.brushSprayType = Airbrush->isChecked() ? stAirBrush : stDots;
    // Flat spreading applies to spraying with the current brush only. For the airbrush the box is
    // greyed out, but brushSprayFlat keeps its value, so the choice returns when the user switches
    // back.
    checkBoxFlat->setEnabled(appPresets.brushSprayType == stDots);
    checkBoxFlat->setChecked(appPresets.brushSprayFlat);
}

// --- line ---------------------------------------------------------------------------------------

TFrameLineSettings::TFrameLineSettings(QWidget *parent) : TFrameOptionPanel(parent, tr("Lines"))
{
    FHelpContext = 43;
    QWidget *continous = addGroup(QStringLiteral("panelContinous"));
    Continous = addRadioButton(continous, QStringLiteral("Continous"), tr("Continuous"));
    // Checked before the handlers are connected, so building the panel does not change the stored
    // dot mode.
    Continous->setChecked(true);
    QWidget *every = addGroup(QStringLiteral("panelEvery"));
    Every = addRadioButton(every, QStringLiteral("Every"), tr("A dot every N pixels"));
    QWidget *total = addGroup(QStringLiteral("panelTotal"));
    Total = addRadioButton(total, QStringLiteral("Total"), tr("N dots in total"));
    QWidget *n = addGroup(QStringLiteral("panelN"));
    addLabel(n, tr("N"));
    NSpinEdit = createSpinEdit(n, QStringLiteral("NSpinEdit"), 2, 256, 8, 4);
    n->layout()->addWidget(NSpinEdit);
    panelExtendedEditMode = addGroup(QStringLiteral("panelExtendedEditMode"));
    checkBoxExtendedEditMode =
        addCheckBox(panelExtendedEditMode, QStringLiteral("checkBoxExtendedEditMode"), tr("Extended editing"));
    panelPixelPerfectDrawing = addGroup(QStringLiteral("panelPixelPerfectDrawing"));
    checkBoxPixelPerfectDrawing =
        addCheckBox(panelPixelPerfectDrawing, QStringLiteral("checkBoxPixelPerfectDrawing"), tr("Pixel perfect"));
    panelEvenStepping = addGroup(QStringLiteral("panelEvenStepping"));
    radioButtonShiftIsomentricLock = addRadioButton(panelEvenStepping, QStringLiteral("radioButtonShiftIsomentricLock"),
                                                    tr("Shift locks isometric angles"));
    radioButtonShiftEvenSegmentsLock = addRadioButton(
        panelEvenStepping, QStringLiteral("radioButtonShiftEvenSegmentsLock"), tr("Shift locks even steps"));
    // This pair shares one group, so Qt can keep it exclusive. The three dot-mode buttons sit in
    // groups of their own, where Qt's exclusion between siblings would not reach, and dotModeClick
    // does the work for them.
    radioButtonShiftIsomentricLock->setAutoExclusive(true);
    radioButtonShiftEvenSegmentsLock->setAutoExclusive(true);

    for (QRadioButton *button : {Continous, Every, Total})
        connect(button, &QRadioButton::toggled, this, [this, button](bool on) {
            // Unchecking a button must not select its mode, so only the button going on is passed
            // to dotModeClick.
            if (on)
                dotModeClick(button);
        });
    connect(NSpinEdit, &QSpinBox::valueChanged, this, [this](int value) {
        // The value is stored before the event goes out, since the event is dispatched at once and
        // its receivers may read the settings straight away.
        lineSettings.dottingSettings.n = std::max(value, NSpinEdit->minimum());
        postUiUpdate({ueLineSettings});
    });
    connect(radioButtonShiftIsomentricLock, &QRadioButton::toggled, this, [](bool on) {
        if (on)
            lineSettings.snapType = stIsometric;
    });
    connect(radioButtonShiftEvenSegmentsLock, &QRadioButton::toggled, this, [](bool on) {
        if (on)
            lineSettings.snapType = stEvenStep;
    });
    connect(checkBoxExtendedEditMode, &QCheckBox::toggled, this,
            [](bool on) { lineSettings.extendedEditMode = on; });
    connect(checkBoxPixelPerfectDrawing, &QCheckBox::toggled, this,
            [](bool on) { continuousPaintingSettings.pixelPerfectDrawingEnabled = on; });
}

void TFrameLineSettings::dotModeClick(QRadioButton *button)
{
    // A button that is neither Continous nor Every counts as Total and gives DNDots. The other two
    // are then cleared silently, and the update is posted last, when the stored mode and the
    // buttons agree.
    lineSettings.dottingSettings.mode = button == Continous ? DContinous : button == Every ? DNthPixel : DNDots;
    for (QRadioButton *other : {Continous, Every, Total})
        if (other != button)
            setRadioButtonWithoutEvent(other, false);
    postUiUpdate({ueLineSettings});
}

void TFrameLineSettings::initialize()
{
    resize(50, 50);
    registerHandler(std::make_unique<TFrameToolSettingsAppEventHandler>(
        this,
        [this](TAppEvent &event) {
            // The continuous element is accepted as well because the pixel-perfect setting belongs
            // to both tools. Updates sent by this panel are left out, as its controls already show
            // them.
            return isUiUpdateWith(event, {ueContinuousPaintingToolSettings, ueLineSettings}, this);
        },
        [this](TAppEvent &) { updateSettings(); }));
    updateSettings();
}

// Sets each control silently from the settings, so a reload neither stores anything nor posts a
// further event. Each dot-mode button is compared with the mode on its own: for DNthPixel, Every
// is checked and Continous and Total are cleared.
void TFrameLineSettings::updateSettings()
{
    setCheckBoxWithoutEvent(checkBoxExtendedEditMode, lineSettings.extendedEditMode);
    setRadioButtonWithoutEvent(radioButtonShiftIsomentricLock, lineSettings.snapType == stIsometric);
    setRadioButtonWithoutEvent(radioButtonShiftEvenSegmentsLock, lineSettings.snapType == stEvenStep);
    setSpinEditWithoutEvent(NSpinEdit, lineSettings.dottingSettings.n);
    setRadioButtonWithoutEvent(Continous, lineSettings.dottingSettings.mode == DContinous);
    setRadioButtonWithoutEvent(Every, lineSettings.dottingSettings.mode == DNthPixel);
    setRadioButtonWithoutEvent(Total, lineSettings.dottingSettings.mode == DNDots);
    setCheckBoxWithoutEvent(checkBoxPixelPerfectDrawing, continuousPaintingSettings.pixelPerfectDrawingEnabled);
}

// Shows or hides three groups by the panel's allow flags. A caller that changes a flag must call
// this for the change to appear; the stored settings are not touched.
void TFrameLineSettings::updateAllowedControls()
{
    panelExtendedEditMode->setVisible(allowExtendedEdit);
    panelEvenStepping->setVisible(allowEvenStepping);
    panelPixelPerfectDrawing->setVisible(allowPixelPerfectDrawing);
}

// --- fill ---------------------------------------------------------------------------------------

TFrameFillSettings::TFrameFillSettings(QWidget *parent, THalftonePatternManager *manager)
    : TFrameOptionPanel(parent, tr("Fill")), FManager(manager)
{
    FHelpContext = 46;
    panelPaintMode = addGroup(QStringLiteral("panelPaintMode"));
    // The items must stand in the order of TShapeFillMode, because the index is cast to a fill
    // mode when the user picks one and is set from the mode in refresh.
    StyleCombo = addComboBox(panelPaintMode, QStringLiteral("StyleCombo"), tr("Fill mode"),
                             {tr("Current paint mode"), tr("Outline"), tr("Circular gradient"),
                              tr("Horizontal gradient"), tr("Vertical gradient"), tr("Linear gradient"),
                              tr("Radial gradient"), tr("Horizontal line contour gradient"),
                              tr("Vertical line contour gradient"), tr("Contour gradient"),
                              tr("Inner outline gradient"), tr("Brush wrap"), tr("Brush pattern"),
                              tr("Aligned brush pattern")});
    // High enough for all 14 entries, so the open list need not scroll.
    StyleCombo->setMaxVisibleItems(20);
    panelTolerance = addGroup(QStringLiteral("panelTolerance"));
    addLabel(panelTolerance, tr("Tolerance"));
    ToleranceSpin = createSpinEdit(panelTolerance, QStringLiteral("ToleranceSpin"), 0, 255, 0, 3);
    panelTolerance->layout()->addWidget(ToleranceSpin);
    panelIsolatedFill = addGroup(QStringLiteral("panelIsolatedFill"));
    checkBoxIsolatedFill = addCheckBox(panelIsolatedFill, QStringLiteral("checkBoxIsolatedFill"), tr("Isolated"),
                                       tr("Fill only the connected area"));
    panelStopOnVisibleLayers = addGroup(QStringLiteral("panelStopOnVisibleLayers"));
    checkBoxStopOnVisibleLayers =
        addCheckBox(panelStopOnVisibleLayers, QStringLiteral("checkBoxStopOnVisibleLayers"),
                    tr("Stop on visible layers"), tr("Decide where the fill stops by all visible layers"));
    panelAutoClose = addGroup(QStringLiteral("panelAutoClose"));
    checkBoxAutoClose = addCheckBox(panelAutoClose, QStringLiteral("checkBoxAutoClose"), tr("Auto close"),
                                    tr("Close the outline when the mouse button is released"));
    panelExtendedEditMode = addGroup(QStringLiteral("panelExtendedEditMode"));
    checkBoxExtendedEditMode =
        addCheckBox(panelExtendedEditMode, QStringLiteral("checkBoxExtendedEditMode"), tr("Extended editing"));
    panelHalftonePattern = addGroup(QStringLiteral("panelHalftonePattern"));
    checkBoxUseHalftone = addCheckBox(panelHalftonePattern, QStringLiteral("checkBoxUseHalftone"), tr("Halftone"));
    auto *patternRow = new QWidget(panelHalftonePattern);
    auto *rowLayout = new QHBoxLayout(patternRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    imageHaftonePattern = new TPaintBox(patternRow);
    imageHaftonePattern->setObjectName(QStringLiteral("imageHaftonePattern"));
    btnSelectHalftonePattern = new QToolButton(patternRow);
    btnSelectHalftonePattern->setObjectName(QStringLiteral("btnSelectHalftonePattern"));
    btnSelectHalftonePattern->setText(QStringLiteral("..."));
    imagePatternMismatchWarning = new QLabel(patternRow);
    assignWarningIcon(imagePatternMismatchWarning);
    imagePatternMismatchWarning->setObjectName(QStringLiteral("imagePatternMismatchWarning"));
    imagePatternMismatchWarning->setToolTip(tr("This pattern does not suit the fill mode"));
    rowLayout->addWidget(imageHaftonePattern);
    rowLayout->addWidget(btnSelectHalftonePattern);
    rowLayout->addWidget(imagePatternMismatchWarning);
    panelHalftonePattern->layout()->addWidget(patternRow);
    auto *spreadRow = new QWidget(panelHalftonePattern);
    auto *spreadLayout = new QHBoxLayout(spreadRow);
    spreadLayout->setContentsMargins(0, 0, 0, 0);
    labelCaptionSpread = new QLabel(tr("Spread"), spreadRow);
    labelCaptionSpread->setObjectName(QStringLiteral("labelCaptionSpread"));
    spinEditHalftoneSpread = createSpinEdit(spreadRow, QStringLiteral("spinEditHalftoneSpread"), 1, 100, 100, 3);
    spreadLayout->addWidget(labelCaptionSpread);
    spreadLayout->addWidget(spinEditHalftoneSpread);
    panelHalftonePattern->layout()->addWidget(spreadRow);
    popupMenuHalftonePatterns = new QMenu(this);
    miUseBrushAsPattern = popupMenuHalftonePatterns->addAction(tr("Use the brush as pattern"));
    miUseBrushAsPattern->setObjectName(QStringLiteral("miUseBrushAsPattern"));
    // The groups start hidden. updateAllowedControls, which refresh calls during initialize, then
    // shows the ones that suit the tool and the fill mode.
    for (QWidget *group : {panelPaintMode, panelTolerance, panelIsolatedFill, panelStopOnVisibleLayers,
                           panelAutoClose, panelExtendedEditMode, panelHalftonePattern})
        group->hide();

    showPatternDialog = [](TDlgHalftonePatternManagement &dialog) { return static_cast<int32_t>(dialog.exec()); };

    // The mode is stored first because the calls after it read it from the settings: the pattern
    // group's visibility and the mismatch warning both depend on it. The preview is sized before
    // it is drawn, since its picture follows the size of the box. The event goes out last, when
    // the panel is up to date.
    connect(StyleCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        shapeFillModeSettings->fillMode = static_cast<TShapeFillMode>(index);
        updateAllowedControls();
        sizePreview();
        renderPreview();
        updateMismatchWarning();
        postUiUpdate({ueFillSettings});
    });
    connect(ToleranceSpin, &QSpinBox::valueChanged, this, [this](int value) {
        shapeFillModeSettings->tolerance = value;
        postUiUpdate({ueFillSettings});
    });
    // Pairs each box with the settings field it controls. The field is a pointer to member that is
    // applied to shapeFillModeSettings when the box is toggled, so one handler body serves all
    // four boxes.
    const std::pair<QCheckBox *, bool TShapeFillModeSettings::*> flags[] = {
        {checkBoxIsolatedFill, &TShapeFillModeSettings::isolated},
        {checkBoxStopOnVisibleLayers, &TShapeFillModeSettings::stopOnVisibleLayers},
        {checkBoxAutoClose, &TShapeFillModeSettings::autoClose},
        {checkBoxUseHalftone, &TShapeFillModeSettings::useHalftonePattern}};
    for (const auto &[box, field] : flags)
        connect(box, &QCheckBox::toggled, this, [this, field = field](bool on) {
            (*shapeFillModeSettings).*field = on;
            postUiUpdate({ueFillSettings});
        });
    connect(checkBoxExtendedEditMode, &QCheckBox::toggled, this,
            [](bool on) { shapeFillModeSettings->extendedEditMode = on; });
    connect(spinEditHalftoneSpread, &QSpinBox::valueChanged, this, [this](int value) {
        // The box shows percent and the pattern holds a fraction: 50 is stored as 0.5. Without a
        // pattern there is nowhere to store the spread, but the preview is still drawn and the
        // event still sent.
        if (THalftonePattern *pattern = shapeFillModeSettings->halftonePattern->pattern())
            pattern->setSpread(value / 100.0);
        renderPreview();
        postUiUpdate({ueFillSettings});
    });
    connect(btnSelectHalftonePattern, &QToolButton::clicked, this, &TFrameFillSettings::btnSelectHalftonePatternClick);
    connect(miUseBrushAsPattern, &QAction::triggered, this, &TFrameFillSettings::miUseBrushAsPatternClick);
    // A paint only draws: asking for another paint from here would paint for ever.
    imageHaftonePattern->onPaint = [this] { drawPreview(); };
    // With this policy Qt emits a signal instead of calling a context-menu event handler. The
    // position arrives in the preview's own coordinates and must be mapped to the screen before a
    // menu can open there.
    imageHaftonePattern->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(imageHaftonePattern, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { openHalftonePatternPopupMenu(imageHaftonePattern->mapToGlobal(pos)); });
}

void TFrameFillSettings::initialize()
{
    resize(50, 50);
    // refresh draws the preview but does not size it, so the size is set here first.
    sizePreview();
    refresh();
    // refresh can itself post ueFillSettings when a control changes. Leaving out the panel's own
    // events keeps such a post from starting refresh again from within.
    registerHandler(std::make_unique<TFrameFillSettingsAppEventHandler>(
        this, [this](TAppEvent &event) { return isUiUpdateWith(event, {ueFilledShapeToolSettings, ueFillSettings}, this); },
        [this](TAppEvent &) { refresh(); }));
}

void TFrameFillSettings::refresh()
{
    TShapeFillModeSettings &s = *shapeFillModeSettings;
    {
        // Only the combo box is blocked, and only in this block. Its handler would otherwise size
        // and draw the preview and post an event in the middle of loading.
        const QSignalBlocker blocker(StyleCombo);
        StyleCombo->setCurrentIndex(s.fillMode);
    }
    // Through the controls: a changed one stores the same value again and tells the others.
    const int32_t tolerance = s.tolerance;
    const bool isolated = s.isolated;
    const bool stop = s.stopOnVisibleLayers;
    const bool autoClose = s.autoClose;
    const bool useHalftone = s.useHalftonePattern;
    const bool extended = s.extendedEditMode;
    // A control that changes posts its event at once, so a receiver may run between two of these
    // lines. The copies taken above keep the values as they were at the start.
    ToleranceSpin->setValue(tolerance);
    checkBoxIsolatedFill->setChecked(isolated);
    checkBoxStopOnVisibleLayers->setChecked(stop);
    checkBoxAutoClose->setChecked(autoClose);
    checkBoxUseHalftone->setChecked(useHalftone);
    checkBoxExtendedEditMode->setChecked(extended);
    // The small addend makes up for rounding before the cast cuts off the fraction: in double
    // arithmetic 0.29 * 100 gives 28.999999999999996, which would show as 28 instead of 29.
    // Without a pattern the box keeps its value.
    if (THalftonePattern *pattern = s.halftonePattern->pattern())
        setSpinEditWithoutEvent(spinEditHalftoneSpread, static_cast<int32_t>(pattern->spread() * 100 + 1e-9));
    renderPreview();
    updateAllowedControls();
    updateSpreadVisibility();
    updateMismatchWarning();
}

// Decides which groups are on show. The tool's flags govern most of them, with tolerance and
// isolated fill both tied to floodFill; the pattern group depends on the stored fill mode alone.
// That is why the function runs after a mode change as well as after a flag change.
void TFrameFillSettings::updateAllowedControls()
{
    panelPaintMode->setVisible(paintModeAvailable);
    panelTolerance->setVisible(floodFill);
    panelIsolatedFill->setVisible(floodFill);
    panelAutoClose->setVisible(autoCloseOptionAvailable);
    panelExtendedEditMode->setVisible(extendedEditModeAvailable);
    panelStopOnVisibleLayers->setVisible(stopOnVisibleLayersOptionAvailable);
    panelHalftonePattern->setVisible(isHalftoneFillMode(shapeFillModeSettings->fillMode));
}

void TFrameFillSettings::updateSpreadVisibility()
{
    THalftonePattern *pattern = shapeFillModeSettings->halftonePattern->pattern();
    // A missing pattern counts as a repeating one, as it does in sizePreview. A fixed pattern has
    // its spread controls hidden.
    const bool repeating = pattern == nullptr || pattern->patternType() == ptRepeating;
    labelCaptionSpread->setVisible(repeating);
    spinEditHalftoneSpread->setVisible(repeating);
}

// The warning can appear without a new pattern being chosen: a fixed pattern picked for a
// horizontal gradient stays assigned when the user switches to a circular one, and only the icon
// changes. No pattern, or a repeating one, hides it.
void TFrameFillSettings::updateMismatchWarning()
{
    THalftonePattern *pattern = shapeFillModeSettings->halftonePattern->pattern();
    imagePatternMismatchWarning->setVisible(pattern != nullptr && pattern->patternType() == ptFixed &&
                                            !isFixedPatternFillMode(shapeFillModeSettings->fillMode));
}

// Gives the preview a fixed size that suits the pattern type and shows the spread controls to
// match. The picture takes on the new size, cleared to black, when canvas is next used, so a
// drawing call has to follow.
void TFrameFillSettings::sizePreview()
{
    THalftonePattern *pattern = shapeFillModeSettings->halftonePattern->pattern();
    const TPoint pixel = currentPixelSize();
    auto s = [this](int32_t v) { return scaleByMonitorDpi(this, v); };
    if (pattern == nullptr || pattern->patternType() == ptRepeating) {
        labelCaptionSpread->setVisible(true);
        spinEditHalftoneSpread->setVisible(true);
        imageHaftonePattern->setFixedSize(s(128), s(32));
    } else {
        labelCaptionSpread->setVisible(false);
        spinEditHalftoneSpread->setVisible(false);
        // Each pattern pixel is shown doubled and stretched by the project's pixel shape, then
        // limited. If s leaves numbers unchanged, a pattern of 16 x 16 with pixels of 2 x 1 gives
        // a width of 64 and a height of 32. One of 100 x 40 with square pixels would give 200 x 80
        // and is cut to 128 x 64.
        const int32_t height = std::clamp(pattern->height() * 2 * pixel.y, s(32), s(64));
        const int32_t width = std::max(1, std::min(pattern->width() * 2 * pixel.x, s(128)));
        imageHaftonePattern->setFixedSize(width, height);
    }
}

void TFrameFillSettings::renderPreview()
{
    // Draws at once and then asks for a paint. That paint runs drawPreview again through onPaint,
    // so what reaches the screen matches the settings at that moment.
    drawPreview();
    imageHaftonePattern->update();
}

void TFrameFillSettings::drawPreview()
{
    // The pattern pointer used below belongs to this local object, which must live until the
    // rendering is done.
    TManagedHalftonePattern copy;
    copy.assign(shapeFillModeSettings->halftonePattern.get());
    QImage &image = imageHaftonePattern->canvas();
    image.fill(Qt::black);
    THalftonePattern *pattern = copy.pattern();
    // A missing pattern also takes the second branch, in line with sizePreview, so that renderer
    // is handed a null pattern in this case.
    if (pattern != nullptr && pattern->patternType() == ptFixed)
        THalftonePatternSlotRenderer::renderFixedTransitionPattern(image, pattern, 0xFFFFFFFFu, 0xFF000000u,
                                                                   currentPixelSize(), 2);
    else
        THalftonePatternSlotRenderer::renderScaledHalftonePattern(image, pattern, 0xFFFFFFFFu, 0xFF000000u, -1, 0,
                                                                  image.width(), currentPixelSize(), 2);
}

void TFrameFillSettings::btnSelectHalftonePatternClick()
{
    TDlgHalftonePatternManagement dialog(this, FManager);
    dialog.pixelSize = currentPixelSize();
    // The dialog starts with the settings' own pattern and hands its result back in the same
    // field, so the two pointers can be compared afterwards to see whether another pattern was
    // chosen.
    dialog.selectedHalftonePattern = shapeFillModeSettings->halftonePattern.get();
    dialog.allowNonMatching = true;
    // Fixed patterns are offered for horizontal and vertical gradients only. For
    // ftCircularGradient the list is limited to repeating ones.
    dialog.patternTypes = isFixedPatternFillMode(shapeFillModeSettings->fillMode) ? TPatternTypes{ptRepeating, ptFixed}
                                                                                  : TPatternTypes{ptRepeating};
    // Cancelling, or confirming without a selection, leaves the pattern, the preview and the other
    // panels untouched.
    if (showPatternDialog(dialog) != mrOk || dialog.selectedHalftonePattern == nullptr)
        return;
    // The same pointer means that the current pattern was kept, and assigning it to itself is
    // skipped. The steps below run in both cases.
    if (dialog.selectedHalftonePattern != shapeFillModeSettings->halftonePattern.get())
        shapeFillModeSettings->halftonePattern->assign(dialog.selectedHalftonePattern);
    sizePreview();
    renderPreview();
    updateSpreadVisibility();
    updateMismatchWarning();
    postUiUpdate({ueFillSettings});
}

void TFrameFillSettings::miUseBrushAsPatternClick()
{
    TBitmapBrush *brush = bitmapBrush();
    // The brush's current frame is asked for in indexed colour. No brush and no such frame end in
    // the same null, and the menu item then does nothing.
    TFrame *frame = brush != nullptr ? brush->getFrame(fctIndexedColor, brush->currentFrameIndex()) : nullptr;
    if (frame == nullptr)
        return;
    // The pattern is built in a temporary object first. If apply refuses the frame, the function
    // returns before the pattern in the settings has been touched.
    TManagedHalftonePattern temporary;
    if (!temporary.pattern()->apply(*frame))
        return;
    temporary.setPatternLoaded(true);
    shapeFillModeSettings->halftonePattern->assign(&temporary);
    // The new pattern may differ in size and type from the old one, so the preview is sized and
    // the spread controls are set before it is drawn.
    sizePreview();
    updateSpreadVisibility();
    renderPreview();
    updateMismatchWarning();
}

void TFrameFillSettings::openHalftonePatternPopupMenu(const QPoint &screenPos)
{
    // popup returns at once, without waiting for a choice. The chosen entry arrives later through
    // its triggered signal.
    popupMenuHalftonePatterns->popup(screenPos);
}

// --- single-flag panels -------------------------------------------------------------------------

TFrameSingleFlagSettings::TFrameSingleFlagSettings(QWidget *parent, const QString &heading,
                                                   const QString &checkBoxName, const QString &caption,
                                                   bool *setting, TUiUpdateElements element)
    : TFrameOptionPanel(parent, heading), FSetting(setting), FElement(element)
{
    FHelpContext = 45;
    // Cuts the 8 letters of checkBox off the name to form the group's name: checkBoxAutoClose
    // gives panelAutoClose. A name passed in must therefore start with that prefix.
    QWidget *group = addGroup(QStringLiteral("panel") + checkBoxName.mid(8));
    checkBox = addCheckBox(group, checkBoxName, caption);
    // Writes through the pointer given to the constructor, so the setting must outlive the panel.
    // The panels below pass addresses of fields in the shared settings objects.
    connect(checkBox, &QCheckBox::toggled, this, [this](bool on) { *FSetting = on; });
}

void TFrameSingleFlagSettings::initialize()
{
    resize(10, 10);
    updateSettings();
    registerHandler(std::make_unique<TFrameToolSettingsAppEventHandler>(
        this, [this](TAppEvent &event) { return isUiUpdateWith(event, {FElement}); },
        [this](TAppEvent &) { updateSettings(); }));
}

void TFrameSingleFlagSettings::updateSettings()
{
    // Goes through the box: if the state differs, the toggled handler writes the same value back.
    // That handler posts no event, so a reload cannot set off another one.
    checkBox->setChecked(*FSetting);
}

// Uses the base panel for one field of selectionToolSettings. It shares its update element with
// the polygon and magic-wand selection panels, so a single event reloads all three.
TFrameShapeSelectionSettings::TFrameShapeSelectionSettings(QWidget *parent)
    : TFrameSingleFlagSettings(parent, tr("Selection"), QStringLiteral("checkBoxExtendedEditMode"),
                               tr("Extended editing"), &selectionToolSettings.extendedEditMode, ueSelectionToolSettings)
{
    // A second name for the box that the base constructor created, not another control.
    checkBoxExtendedEditMode = checkBox;
}

TFramePolygonSelectionSettings::TFramePolygonSelectionSettings(QWidget *parent)
    : TFrameSingleFlagSettings(parent, tr("Polygon selection"), QStringLiteral("checkBoxAutoClose"),
                               tr("Auto close"), &selectionToolSettings.autoClose, ueSelectionToolSettings)
{
    checkBoxAutoClose = checkBox;
}

// Supplies only the texts, the setting and the update element; loading, storing and event handling
// come from the base. The box name also yields the group name, panelRelativeZoom.
TFrameMagnifySettings::TFrameMagnifySettings(QWidget *parent)
    : TFrameSingleFlagSettings(parent, tr("Magnifier"), QStringLiteral("checkBoxRelativeZoom"),
                               tr("Relative zoom (drag right or left)"), &magnifier.relativeZoom,
                               ueMagnifyToolSettings)
{
    checkBoxRelativeZoom = checkBox;
}

TFrameMoveLayerSettings::TFrameMoveLayerSettings(QWidget *parent)
    : TFrameSingleFlagSettings(parent, tr("Move layer"), QStringLiteral("checkBoxAutoSelectLayer"),
                               tr("Select the layer under the cursor"), &moveLayer.autoSelectLayer,
                               ueMoveLayerToolSettings)
{
    // Set in the body because the box exists only after the base constructor has run.
    checkBoxAutoSelectLayer = checkBox;
}

// --- magic-wand selection -----------------------------------------------------------------------

TFrameMagicWandSelectionSettings::TFrameMagicWandSelectionSettings(QWidget *parent)
    : TFrameOptionPanel(parent, tr("Magic wand selection"))
{
    FHelpContext = 46;
    QWidget *group = addGroup(QStringLiteral("panelTolerance"));
    addLabel(group, tr("Tolerance"));
    spinEditTolerance = createSpinEdit(group, QStringLiteral("spinEditTolerance"), 0, 255, 0, 3);
    group->layout()->addWidget(spinEditTolerance);
    checkBoxIsolated = addCheckBox(group, QStringLiteral("checkBoxIsolated"), tr("Isolated"),
                                   tr("Select only the connected area"));
    // Checked before the handler is connected, so this starting state does not reach
    // magicWandSelection; refresh replaces it with the stored one.
    checkBoxIsolated->setChecked(true);
    connect(spinEditTolerance, &QSpinBox::valueChanged, this,
            [](int value) { magicWandSelection.tolerance = value; });
    connect(checkBoxIsolated, &QCheckBox::toggled, this, [](bool on) { magicWandSelection.isolated = on; });
}

void TFrameMagicWandSelectionSettings::initialize()
{
    resize(50, 50);
    refresh();
    // Answers the element shared by the selection panels, except when this panel is the sender.
    registerHandler(std::make_unique<TFrameMagicWandSelectionSettingsAppEventHandler>(
        this, [this](TAppEvent &event) { return isUiUpdateWith(event, {ueSelectionToolSettings}, this); },
        [this](TAppEvent &) { refresh(); }));
}

void TFrameMagicWandSelectionSettings::refresh()
{
    // Both values are read before a control is set, because setting one runs the handler that
    // writes its field. The handlers post no events, so the reload ends here. A tolerance above
    // 255 is cut to 255 by the box, and if that changes the box, the limited value is stored.
    const int32_t tolerance = magicWandSelection.tolerance;
    const bool isolated = magicWandSelection.isolated;
    spinEditTolerance->setValue(tolerance);
    checkBoxIsolated->setChecked(isolated);
}
