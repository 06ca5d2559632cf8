/*
 * Edits a working copy of a gradient as a row of slot shapes and copies it back to the provided
 * gradient on OK. setGradient makes the copy before the dialog is shown; the first show fills the
 * controls and builds the shapes. Mouse events go from a shape to the dialog, which keeps the
 * selection, the cursor index and the drag state. Commands change the slots of the copy, then
 * recalculate their colours from the current palette, rebuild the shapes and redraw the preview,
 * in that order. Shapes only borrow their slots, so they are dropped before the copy is cleared or
 * reassigned. Colour edits made through the palette go to the project at once and do not wait for
 * OK.
 */
#include "commands/ui/DlgEditGradient.h"

#include "commands/GradientPreviewRenderer.h"
#include "commands/ProcessingUtil.h"
#include "commands/ui/DlgColorPalette.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "commands/ui/FrameGradientList.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/RegIniFile.h"
#include "core/StringUtils.h"
#include "core/TextTable.h"
#include "core/ui/BaseForm.h"
#include "core/ui/ReadableColors.h"
#include "core/ui/SelectionHighlight.h"
#include "core/ui/SpinEditTrackBar.h"
#include "core/ui/UiUtils.h"
#include "history/FrameOperation.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/ColorSorter.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/HalftonePattern.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "tilemap/TileMapEngine.h"
#include "tools/PipetteTool.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace {

// The hooks live in a function-local static, so they exist from the first call on, even if that
// comes from another static initialiser.
THalftonePatternDialogHooks &patternHooks()
{
    static THalftonePatternDialogHooks hooks;
    return hooks;
}

// Registry section of the preview options; readPreviewSettings and writePreviewSettings must use
// the same key names and defaults below it.
const QString settingsSection = QStringLiteral("TDlgEditGradient\\settings");
constexpr char slotShapeMimeType[] = "application/x-karvello-gradient-slot";
// Upper limit only: rebuildSlotShapes makes the shapes narrower when the row would not fit the
// panel.
constexpr int32_t maxShapeWidth = 24;
// The mouse must move further than this many pixels from the press, so 3 is still a click and 4
// starts a drag.
constexpr int32_t slotDragThreshold = 3;
constexpr int32_t selectionStripHeight = 7;

// Takes a key of the text table, not the message itself.
void showError(const char *key)
{
    messageDlg(getTextValue(QLatin1String(key)), mtError, TMsgDlgButtons{mbOK});
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

// A shape may be the one whose event handler is running: it goes once the event is done.
void discardShape(TGradientSlotShape *shape)
{
    // Cleared first because the slot may be destroyed before Qt deletes the widget; a late paint
    // or drop then finds null instead of a stale pointer.
    shape->gradientSlot = nullptr;
    shape->hide();
    shape->deleteLater();
}

template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

void registerHalftonePatternDialogHooks(THalftonePatternDialogHooks hooks)
{
    // Replaces the whole set, so a caller that wants to keep some of the hooks has to pass them in
    // again.
    patternHooks() = std::move(hooks);
}

const THalftonePatternDialogHooks &halftonePatternDialogHooks()
{
    return patternHooks();
}

// --- slot shape -----------------------------------------------------------------------------------

TGradientSlotShape::TGradientSlotShape(TDlgEditGradient *editor, QWidget *parent) : QWidget(parent), FEditor(editor)
{
    setAcceptDrops(true);
    // Without tracking, Qt sends move events only while a button is held, and the slot information
    // could not follow the bare mouse.
    setMouseTracking(true);
}

void TGradientSlotShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = rect();
    painter.fillRect(area, palette().color(QPalette::Window));
    // The order matters: the placeholder is told apart first, then slots with a palette colour of
    // their own. What remains is an auto slot, or a shape without a slot, and gets the blue cross
    // hatch.
    if (gradientSlot && gradientSlot->isHiddenSlot()) {
        painter.fillRect(area, QBrush(Qt::gray, Qt::FDiagPattern));
    } else if (gradientSlot && gradientSlot->isKeyIndex) {
        const TRGBTableEntry &c = gradientSlot->colorFromPalette;
        painter.fillRect(area, QColor(c.red, c.green, c.blue));
    } else {
        painter.fillRect(area, QBrush(Qt::blue, Qt::DiagCrossPattern));
    }
    if (selected)
        painter.fillRect(QRect(0, height() - selectionStripHeight, width(), selectionStripHeight),
                         selectionHighlightQColor());
    // A white frame with a black one inside it stays visible on light and dark slot colours alike.
    // The right and bottom edges are pulled in because drawRect with a one-pixel pen covers one
    // pixel more than the rectangle's size.
    if (isCursor) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(Qt::white);
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        painter.setPen(Qt::black);
        painter.drawRect(area.adjusted(1, 1, -2, -2));
    }
}

void TGradientSlotShape::mousePressEvent(QMouseEvent *event)
{
    TShiftState shift;
    if (event->modifiers() & Qt::ShiftModifier)
        shift.include(ssShift);
    if (event->modifiers() & Qt::ControlModifier)
        shift.include(ssCtrl);
    if (event->modifiers() & Qt::AltModifier)
        shift.include(ssAlt);
    // The x coordinate is relative to this shape. Qt keeps sending the moves of a held button to
    // the pressed widget, so slotShapeMouseMove can compare its x with the one stored here.
    FEditor->slotShapeMouseDown(this, event->button(), shift, int32_t(event->position().x()));
}

void TGradientSlotShape::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Keyboard modifiers are left out on purpose of the call: ssDouble makes slotShapeMouseDown
    // put the cursor on this shape without arming a drag, and slotShapeDoubleClick then works on
    // the cursor's slot.
    TShiftState shift;
    shift.include(ssDouble);
    FEditor->slotShapeMouseDown(this, event->button(), shift, int32_t(event->position().x()));
    if (event->button() == Qt::LeftButton)
        FEditor->slotShapeDoubleClick(this);
}

void TGradientSlotShape::mouseMoveEvent(QMouseEvent *event)
{
    FEditor->slotShapeMouseMove(this, event->buttons(), int32_t(event->position().x()));
}

void TGradientSlotShape::leaveEvent(QEvent *)
{
    FEditor->slotShapeMouseLeave();
}

void TGradientSlotShape::dragEnterEvent(QDragEnterEvent *event)
{
    // The source is null when a drag comes from another application, so only shapes of this
    // process are accepted.
    if (event->mimeData()->hasFormat(QLatin1String(slotShapeMimeType)) &&
        qobject_cast<TGradientSlotShape *>(event->source()))
        event->acceptProposedAction();
}

void TGradientSlotShape::dropEvent(QDropEvent *event)
{
    auto *dragged = qobject_cast<TGradientSlotShape *>(event->source());
    if (!dragged)
        return;
    event->acceptProposedAction();
    FEditor->dropSlotShape(dragged, this);
}

// --- dialog ---------------------------------------------------------------------------------------

TDlgEditGradient::TDlgEditGradient(QWidget *owner, TProject *project, bool storeUndoData)
    : TBaseForm(owner), FProject(project), FStoreUndoData(storeUndoData)
{
    if (FProject) {
        const TPoint size = FProject->projectSettings()->pixelSize();
        // At least 1 in both directions, because the preview code multiplies sizes by these
        // values.
        pixelSize = TPoint(std::max(size.x, 1), std::max(size.y, 1));
    }
    // Runs after pixelSize is set and ends by reading the remembered preview options; the gradient
    // itself arrives later through setGradient.
    createControls();
}

// Without a project the palette is the given table. Editing the palette is then not offered, and
// OK stores no undo operation.
TDlgEditGradient::TDlgEditGradient(QWidget *owner, const TRGBTable8 &rgbTable) : TBaseForm(owner), FRGBTable(rgbTable)
{
    createControls();
}

TDlgEditGradient::~TDlgEditGradient()
{
    // Runs for Cancel as well as OK: the preview options are a user preference and no part of the
    // gradient. The controls still exist here, since Qt deletes child widgets only in the base
    // class destructor.
    writePreviewSettings();
    removeSpinEditTrackBar(spinEditFixedPatternSpace);
    removeSpinEditTrackBar(spinEditHalftoneSpread);
}

void TDlgEditGradient::createControls()
{
    setObjectName(QStringLiteral("DlgEditGradient"));
    setBorderStyle(bsSizeable);
    setWindowTitle(QStringLiteral("Edit gradient"));

    // Created before the options are read, because readPreviewSettings stores the remembered file
    // name in it.
    FHalftonePattern = std::make_unique<TManagedHalftonePattern>();
    FHalftonePattern->setFileName(getDefaultHalftonePatternFileName());

    editTitle = named(new QLineEdit(this), "editTitle");
    panelSlotShapes = named(new QWidget(this), "panelSlotShapes");
    panelSlotShapes->setMinimumSize(587, 40);
    panelSlotShapes->setFixedHeight(40);
    labelEntriesCount = named(new QLabel(this), "labelEntriesCount");
    labelDistinctEntries = named(new QLabel(QStringLiteral("Distinct entries"), this), "labelDistinctEntries");
    labelLinearRange = named(new QLabel(QStringLiteral("Linear range"), this), "labelLinearRange");
    labelSlotData = named(new QLabel(this), "labelSlotData");
    labelSlotData->hide();
    labelDuplicateColorsWarning = named(
        new QLabel(QStringLiteral("A colour occurs twice: the gradient cannot serve shading or multi-shade painting."),
                   this),
        "labelDuplicateColorsWarning");
    setSignalTextColor(labelDuplicateColorsWarning, tsBad);
    labelDuplicateColorsWarning->hide();

    btAddPaletteColors = makeButton(this, "btAddPaletteColors", QStringLiteral("Define colors..."));
    btnAddAutoSlot = makeButton(this, "btnAddAutoSlot", QStringLiteral("Insert auto slot"));
    btnRemoveSlot = makeButton(this, "btnRemoveSlot", QStringLiteral("Remove"));
    btnFunctions = named(new QToolButton(this), "btnFunctions");
    btnFunctions->setText(QStringLiteral("Functions"));
    btnFunctions->setPopupMode(QToolButton::MenuButtonPopup);
    popupMenuFunctions = named(new QMenu(this), "popupMenuFunctions");
    miFixateAutoSlots = popupMenuFunctions->addAction(QStringLiteral("Fixate auto slots"));
    miFixateAutoSlots->setObjectName(QStringLiteral("miFixateAutoSlots"));
    miFlip = popupMenuFunctions->addAction(QStringLiteral("Flip"));
    miFlip->setObjectName(QStringLiteral("miFlip"));
    miSort = named(popupMenuFunctions->addMenu(QStringLiteral("Sort")), "miSort");
    miSortByBrightness = miSort->addAction(QStringLiteral("By brightness"));
    miSortByHue = miSort->addAction(QStringLiteral("By hue"));
    miSortBySaturation = miSort->addAction(QStringLiteral("By saturation"));
    miSortByColor = miSort->addAction(QStringLiteral("By color"));
    miReset = popupMenuFunctions->addAction(QStringLiteral("Reset"));
    miReset->setObjectName(QStringLiteral("miReset"));
    miClear = popupMenuFunctions->addAction(QStringLiteral("Clear"));
    miClear->setObjectName(QStringLiteral("miClear"));
    btnFunctions->setMenu(popupMenuFunctions);
    // In this popup mode only the arrow part opens the menu by itself; the connection lets the
    // main part open it too.
    connect(btnFunctions, &QToolButton::clicked, btnFunctions, &QToolButton::showMenu);
    btnEditPalette = makeButton(this, "btnEditPalette", QStringLiteral("Edit palette..."));

    checkBoxMultiShade = named(new QCheckBox(QStringLiteral("Multi-shade painting"), this), "checkBoxMultiShade");
    checkBoxCyclingEnabled = named(new QCheckBox(QStringLiteral("Color cycling"), this), "checkBoxCyclingEnabled");
    speedScrollbar = named(new QScrollBar(Qt::Horizontal, this), "speedScrollbar");
    speedScrollbar->setRange(0, 100);
    labelCycleSpeed = named(new QLabel(QStringLiteral("0"), this), "labelCycleSpeed");
    labelCycleSpeed->setMinimumWidth(28);

    imageFinalGradient = named(new TGradientImageControl(this), "imageFinalGradient");
    imageFinalGradient->setFixedSize(256, 256);
    comboBoxPreviewOrientation = named(new QComboBox(this), "comboBoxPreviewOrientation");
    comboBoxPreviewOrientation->addItems({QStringLiteral("Horizontal"), QStringLiteral("Vertical")});
    checkBoxUsePattern = named(new QCheckBox(QStringLiteral("Use halftone pattern"), this), "checkBoxUsePattern");
    btnSelectHalftonePattern = makeButton(this, "btnSelectHalftonePattern", QStringLiteral("Pattern..."));
    imagePatternPreview = named(new TGradientImageControl(this), "imagePatternPreview");
    imagePatternPreview->setFixedSize(256, 48);
    panelFixedPatternOptions = named(new QWidget(this), "panelFixedPatternOptions");
    checkBoxFitPattern = named(new QCheckBox(QStringLiteral("Fit gradient to pattern"), panelFixedPatternOptions),
                               "checkBoxFitPattern");
    labelCaptionFixedPatternSpace =
        named(new QLabel(QStringLiteral("Extra space per slot"), panelFixedPatternOptions),
              "labelCaptionFixedPatternSpace");
    spinEditFixedPatternSpace = named(new QSpinBox(panelFixedPatternOptions), "spinEditFixedPatternSpace");
    spinEditFixedPatternSpace->setRange(0, 50);
    spinEditFixedPatternSpace->setValue(4);
    panelRepeatingPatternOptions = named(new QWidget(this), "panelRepeatingPatternOptions");
    auto *labelSpread = new QLabel(QStringLiteral("Spread (%)"), panelRepeatingPatternOptions);
    spinEditHalftoneSpread = named(new QSpinBox(panelRepeatingPatternOptions), "spinEditHalftoneSpread");
    spinEditHalftoneSpread->setRange(1, 100);
    spinEditHalftoneSpread->setValue(100);

    OKBtn = makeButton(this, "OKBtn", QStringLiteral("OK"));
    OKBtn->setDefault(true);
    BitBtn2 = makeButton(this, "BitBtn2", QStringLiteral("Cancel"));

    // --- layout
    auto *fixedLayout = new QGridLayout(panelFixedPatternOptions);
    fixedLayout->setContentsMargins(0, 0, 0, 0);
    fixedLayout->addWidget(checkBoxFitPattern, 0, 0, 1, 2);
    fixedLayout->addWidget(labelCaptionFixedPatternSpace, 1, 0);
    fixedLayout->addWidget(spinEditFixedPatternSpace, 1, 1);
    auto *repeatingLayout = new QHBoxLayout(panelRepeatingPatternOptions);
    repeatingLayout->setContentsMargins(0, 0, 0, 0);
    repeatingLayout->addWidget(labelSpread);
    repeatingLayout->addWidget(spinEditHalftoneSpread);
    repeatingLayout->addStretch(1);

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(new QLabel(QStringLiteral("Title"), this));
    titleRow->addWidget(editTitle, 1);
    titleRow->addWidget(labelEntriesCount);
    auto *infoRow = new QHBoxLayout;
    infoRow->addWidget(labelDistinctEntries);
    infoRow->addWidget(labelLinearRange);
    infoRow->addStretch(1);
    infoRow->addWidget(labelSlotData);
    auto *slotButtons = new QHBoxLayout;
    slotButtons->addWidget(btAddPaletteColors);
    slotButtons->addWidget(btnAddAutoSlot);
    slotButtons->addWidget(btnRemoveSlot);
    slotButtons->addWidget(btnFunctions);
    slotButtons->addStretch(1);
    slotButtons->addWidget(btnEditPalette);
    auto *cyclingRow = new QHBoxLayout;
    cyclingRow->addWidget(checkBoxCyclingEnabled);
    cyclingRow->addWidget(speedScrollbar, 1);
    cyclingRow->addWidget(labelCycleSpeed);

    auto *patternColumn = new QVBoxLayout;
    patternColumn->addWidget(comboBoxPreviewOrientation);
    patternColumn->addWidget(checkBoxUsePattern);
    patternColumn->addWidget(btnSelectHalftonePattern);
    patternColumn->addWidget(imagePatternPreview);
    patternColumn->addSpacing(8);
    patternColumn->addWidget(panelFixedPatternOptions);
    patternColumn->addWidget(panelRepeatingPatternOptions);
    patternColumn->addStretch(1);
    auto *previewRow = new QHBoxLayout;
    previewRow->addWidget(imageFinalGradient, 0, Qt::AlignTop);
    previewRow->addLayout(patternColumn, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(BitBtn2);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(titleRow);
    layout->addWidget(panelSlotShapes);
    layout->addLayout(infoRow);
    layout->addWidget(labelDuplicateColorsWarning);
    layout->addLayout(slotButtons);
    layout->addWidget(checkBoxMultiShade);
    layout->addLayout(cyclingRow);
    layout->addLayout(previewRow);
    layout->addLayout(buttons);

    // --- handlers
    connect(btAddPaletteColors, &QPushButton::clicked, this, &TDlgEditGradient::btAddPaletteColorsClick);
    connect(btnAddAutoSlot, &QPushButton::clicked, this, &TDlgEditGradient::btnAddAutoSlotClick);
    connect(btnRemoveSlot, &QPushButton::clicked, this, &TDlgEditGradient::btnRemoveSlotClick);
    connect(btnEditPalette, &QPushButton::clicked, this, &TDlgEditGradient::btnEditPaletteClick);
    connect(miFixateAutoSlots, &QAction::triggered, this, &TDlgEditGradient::miFixateAutoSlotsClick);
    connect(miFlip, &QAction::triggered, this, &TDlgEditGradient::miFlipClick);
    connect(miSortByBrightness, &QAction::triggered, this, [this] { sortSlots(0); });
    connect(miSortByHue, &QAction::triggered, this, [this] { sortSlots(1); });
    connect(miSortBySaturation, &QAction::triggered, this, [this] { sortSlots(2); });
    connect(miSortByColor, &QAction::triggered, this, [this] { sortSlots(3); });
    connect(miReset, &QAction::triggered, this, &TDlgEditGradient::miResetClick);
    connect(miClear, &QAction::triggered, this, &TDlgEditGradient::miClearClick);
    // clicked fires for the user's action only, unlike toggled, so setting the box from code does
    // not write into the gradient.
    connect(checkBoxMultiShade, &QCheckBox::clicked, this, [this](bool checked) {
        if (FGradientToEdit)
            FGradientToEdit->multiShadeEnabled = checked;
    });
    connect(checkBoxCyclingEnabled, &QCheckBox::clicked, this, [this](bool) { checkBoxCyclingEnabledClick(); });
    // Moving the speed also switches colour cycling on and runs the same check as a click on the
    // box. For a gradient that is no range the check reports an error and clears the box, but the
    // new speed stays. FormShow therefore sets the scroll bar without its event.
    connect(speedScrollbar, &QScrollBar::valueChanged, this, [this](int value) {
        if (FGradientToEdit)
            FGradientToEdit->speed = value;
        labelCycleSpeed->setText(QString::number(value));
        checkBoxCyclingEnabled->setChecked(true);
        checkBoxCyclingEnabledClick();
    });
    connect(comboBoxPreviewOrientation, &QComboBox::currentIndexChanged, this, [this](int) { updatePreview(); });
    connect(checkBoxUsePattern, &QCheckBox::toggled, this, [this](bool) { updatePreview(); });
    // The fit option also decides whether the extra space can be edited, so the controls are
    // updated before the preview.
    connect(checkBoxFitPattern, &QCheckBox::toggled, this, [this](bool) {
        updatePatternControls();
        updatePreview();
    });
    connect(spinEditFixedPatternSpace, &QSpinBox::valueChanged, this, [this](int) { updatePreview(); });
    connect(spinEditHalftoneSpread, &QSpinBox::valueChanged, this, [this](int) { updatePreview(); });
    connect(btnSelectHalftonePattern, &QPushButton::clicked, this, &TDlgEditGradient::btnSelectHalftonePatternClick);
    connect(OKBtn, &QPushButton::clicked, this, &TDlgEditGradient::OKBtnClick);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    addSpinEditTrackBar(spinEditFixedPatternSpace);
    addSpinEditTrackBar(spinEditHalftoneSpread);
    // The signals are already connected here, which is why the values are loaded with setters that
    // do not fire them.
    readPreviewSettings();
    updatePatternControls();
}

void TDlgEditGradient::readPreviewSettings()
{
    const auto registry = openDialogsRegistry();
    const QString fileName = registry->ReadString(settingsSection, QStringLiteral("halftonePatternFileName"),
                                                  getDefaultHalftonePatternFileName());
    FHalftonePattern->setFileName(fileName);
    setSpinEditWithoutEvent(spinEditHalftoneSpread,
                            registry->ReadInteger(settingsSection, QStringLiteral("halftonePatternSpread"), 100));
    const int32_t orientation = registry->ReadInteger(settingsSection, QStringLiteral("previewOrientation"), 0);
    // Blocks the combo box until the function returns.
    const QSignalBlocker blockCombo(comboBoxPreviewOrientation);
    // A stored value outside the list is pulled to the nearest entry: -1 gives 0 and 7 gives 1.
    comboBoxPreviewOrientation->setCurrentIndex(std::clamp(orientation, 0, 1));
    setCheckBoxWithoutEvent(checkBoxUsePattern,
                            registry->ReadBool(settingsSection, QStringLiteral("enablePattern"), false));
    setCheckBoxWithoutEvent(checkBoxFitPattern, registry->ReadBool(settingsSection, QStringLiteral("fitPattern"), false));
    setSpinEditWithoutEvent(spinEditFixedPatternSpace,
                            registry->ReadInteger(settingsSection, QStringLiteral("fixedPatternSpace"), 4));
}

void TDlgEditGradient::writePreviewSettings()
{
    const auto registry = openDialogsRegistry();
    registry->WriteString(settingsSection, QStringLiteral("halftonePatternFileName"), FHalftonePattern->fileName());
    registry->WriteInteger(settingsSection, QStringLiteral("halftonePatternSpread"), spinEditHalftoneSpread->value());
    registry->WriteInteger(settingsSection, QStringLiteral("previewOrientation"),
                           comboBoxPreviewOrientation->currentIndex());
    registry->WriteBool(settingsSection, QStringLiteral("enablePattern"), checkBoxUsePattern->isChecked());
    registry->WriteBool(settingsSection, QStringLiteral("fitPattern"), checkBoxFitPattern->isChecked());
    registry->WriteInteger(settingsSection, QStringLiteral("fixedPatternSpace"), spinEditFixedPatternSpace->value());
}

// Makes the working copy. The provided gradient is only borrowed and must outlive the dialog,
// since Reset reads it and OK writes to it. The shapes are built when the dialog is shown, so this
// has to be called before exec().
void TDlgEditGradient::setGradient(TGradient *gradient)
{
    // The shapes point into the old copy, which is replaced below.
    freeSlotShapes();
    FGradientProvided = gradient;
    if (!gradient) {
        FGradientToEdit.reset();
        return;
    }
    FGradientToEdit = std::make_unique<TGradient>(gradient->planeType());
    FGradientToEdit->assign(*gradient);
    // The copy carries the id as well, because OKBtnClick names the gradient by it in the undo
    // operation.
    FGradientToEdit->setId(gradient->id());
    recalculate();
}

// Returns a borrowed pointer: the palette of the active frame in the gradient's plane, or the
// dialog's own table if there is no project, no gradient or no such frame. It is looked up on each
// call and should not be kept, as the active frame or its palette can change.
const TRGBTable8 *TDlgEditGradient::currentPalette() const
{
    if (FProject && FGradientToEdit)
        if (const TFrame *frame =
                FProject->getFramePlane(FProject->getActiveFrameIndex(), FGradientToEdit->planeType()))
            return frame->getRgbTablePtr();
    return &FRGBTable;
}

// Refreshes what the copy derives from its slots and the palette. It must run after each change to
// either and before the shapes and the preview are drawn, since both use the resulting colours.
void TDlgEditGradient::recalculate()
{
    if (FGradientToEdit)
        FGradientToEdit->update(currentPalette());
}

// Gives -1 for a shape that is no longer in the row or belongs to another editor; the mouse and
// drop handlers rely on that to ignore it.
int32_t TDlgEditGradient::indexOfShape(const TGradientSlotShape *shape) const
{
    const auto it = std::find(FSlotShapes.begin(), FSlotShapes.end(), shape);
    return it == FSlotShapes.end() ? -1 : int32_t(it - FSlotShapes.begin());
}

// Brings the row of shapes in line with the slots of the copy. Shapes whose slot still exists are
// reused, which keeps their selected flag and lets a shape survive the command that is running in
// its own event handler. The row has one shape per slot, in slot order, followed by a placeholder,
// so index getLength() means the position after the last slot.
void TDlgEditGradient::rebuildSlotShapes()
{
    TGradient *copy = FGradientToEdit.get();
    std::vector<TGradientSlotShape *> kept;
    for (TGradientSlotShape *shape : FSlotShapes) {
        // Compared by address only: the slot of a removed shape may be gone.
        if (copy && shape->gradientSlot && shape->gradientSlot != copy->hiddenSlot() &&
            copy->indexOfSlot(shape->gradientSlot) >= 0)
            kept.push_back(shape);
        else
            discardShape(shape);
    }
    FSlotShapes.clear();
    const int32_t length = copy ? copy->getLength() : 0;
    for (int32_t j = 0; j < length; ++j) {
        TGradientSlot *slot = copy->getSlot(j);
        // Matched by slot and not by position, so a moved slot takes its shape, and with it the
        // selection, to the new place.
        auto it = std::find_if(kept.begin(), kept.end(),
                               [slot](const TGradientSlotShape *shape) { return shape->gradientSlot == slot; });
        TGradientSlotShape *shape;
        if (it != kept.end()) {
            shape = *it;
            kept.erase(it);
        } else {
            shape = new TGradientSlotShape(this, panelSlotShapes);
            shape->gradientSlot = slot;
        }
        FSlotShapes.push_back(shape);
    }
    for (TGradientSlotShape *shape : kept)
        discardShape(shape);
    // The placeholder is made anew each time and therefore loses its selection; callers that want
    // it selected call selectCursorShape afterwards. It is also there without a gradient, so the
    // count below is never zero.
    auto *placeholder = new TGradientSlotShape(this, panelSlotShapes);
    placeholder->gradientSlot = copy ? copy->hiddenSlot() : nullptr;
    FSlotShapes.push_back(placeholder);

    const int32_t count = int32_t(FSlotShapes.size());
    // A panel 587 pixels wide with 11 shapes would allow 53 pixels each, which the limit cuts to
    // 24; with 30 shapes each gets 587 / 30 = 19.
    const int32_t w = std::min(maxShapeWidth, panelSlotShapes->width() / count);
    const int32_t h = std::max(panelSlotShapes->height() - 2, 1);
    for (int32_t j = 0; j < count; ++j) {
        TGradientSlotShape *shape = FSlotShapes[size_t(j)];
        shape->setGeometry(w * j + 1, 1, w, h);
        // Uses the cursor index as it is now. A command that changes the index after the rebuild
        // has to set these marks again.
        shape->isCursor = j == cursorSlotShapeIdx;
        shape->show();
        shape->update();
    }

    const bool range = copy && copy->isRangeGradient();
    // Without a gradient the entries count as distinct, which keeps the warning hidden.
    const bool distinct = !copy || copy->hasDistinctEntries();
    labelLinearRange->setEnabled(range);
    labelDistinctEntries->setEnabled(distinct);
    labelDuplicateColorsWarning->setVisible(!distinct);
    labelEntriesCount->setText(QStringLiteral("(%1)").arg(length));
}

// Drops every shape at once, and the selection with it. Call it before the slots are destroyed by
// assign or clear.
void TDlgEditGradient::freeSlotShapes()
{
    for (TGradientSlotShape *shape : FSlotShapes)
        discardShape(shape);
    FSlotShapes.clear();
}

void TDlgEditGradient::clearSelections()
{
    for (TGradientSlotShape *shape : FSlotShapes) {
        shape->selected = false;
        shape->update();
    }
}

// Does nothing when there is no cursor (-1) or the index lies beyond the row.
void TDlgEditGradient::selectCursorShape()
{
    if (cursorSlotShapeIdx >= 0 && cursorSlotShapeIdx < int32_t(FSlotShapes.size())) {
        FSlotShapes[size_t(cursorSlotShapeIdx)]->selected = true;
        FSlotShapes[size_t(cursorSlotShapeIdx)]->update();
    }
}

// Common end of the commands that leave the cursor index alone or have already set it. The colours
// must be recalculated before.
void TDlgEditGradient::slotsChanged()
{
    rebuildSlotShapes();
    updatePreview();
}

// Updates selection and cursor for a press. Shift selects from the cursor to the pressed shape,
// and with Ctrl it adds that range to the selection; Ctrl alone toggles one shape. With the cursor
// on 2, Shift and a press on 5 select 2 to 5 and move the cursor to 5, where the next range
// starts.
void TDlgEditGradient::slotShapeMouseDown(TGradientSlotShape *shape, Qt::MouseButton button, const TShiftState &shift,
                                          int32_t x)
{
    const int32_t index = indexOfShape(shape);
    if (index < 0)
        return;
    if (shift.contains(ssShift) && cursorSlotShapeIdx >= 0) {
        if (!shift.contains(ssCtrl))
            clearSelections();
        const int32_t from = std::min(cursorSlotShapeIdx, index);
        const int32_t to = std::min(std::max(cursorSlotShapeIdx, index), int32_t(FSlotShapes.size()) - 1);
        for (int32_t j = from; j <= to; ++j)
            FSlotShapes[size_t(j)]->selected = true;
    } else if (shift.contains(ssCtrl)) {
        shape->selected = !shape->selected;
    } else if (!shape->selected) {
        clearSelections();
        shape->selected = true;
    }
    const bool plain = !shift.contains(ssShift) && !shift.contains(ssCtrl) && !shift.contains(ssDouble);
    // Only a plain left press arms a drag; -1 means that no drag can start.
    FMouseStartDragX = button == Qt::LeftButton && plain ? x : -1;
    cursorSlotShapeIdx = index;
    for (int32_t j = 0; j < int32_t(FSlotShapes.size()); ++j) {
        FSlotShapes[size_t(j)]->isCursor = j == index;
        FSlotShapes[size_t(j)]->update();
    }
}

void TDlgEditGradient::slotShapeMouseMove(TGradientSlotShape *shape, Qt::MouseButtons buttons, int32_t x)
{
    const TGradientSlot *slot = shape->gradientSlot;
    // Only slots with a palette index of their own have something to show; auto slots and the
    // placeholder leave the label empty.
    if (slot && slot->isKeyIndex && !slot->isHiddenSlot()) {
        const TRGBTableEntry &c = slot->colorFromPalette;
        const bool alpha = FGradientToEdit && FGradientToEdit->planeType() == fctAlpha;
        labelSlotData->setText(QStringLiteral("#%1 : ").arg(slot->slotIndex) +
                               getColorInfoText(slot->paletteIndex, c.red, c.green, c.blue, alpha, -1));
    } else {
        labelSlotData->clear();
    }
    labelSlotData->show();
    if ((buttons & Qt::LeftButton) && FMouseStartDragX >= 0 && std::abs(x - FMouseStartDragX) > slotDragThreshold) {
        // Disarmed before exec(), which goes on processing events until the drop: one press starts
        // one drag at most.
        FMouseStartDragX = -1;
        auto *drag = new QDrag(shape);
        auto *data = new QMimeData;
        // The data is empty because the type alone marks the drag; dropEvent finds the dragged
        // shape through the event's source. The drag object takes ownership of the mime data.
        data->setData(QLatin1String(slotShapeMimeType), QByteArray());
        drag->setMimeData(data);
        drag->exec(Qt::MoveAction);
    }
}

void TDlgEditGradient::slotShapeMouseLeave()
{
    labelSlotData->clear();
    labelSlotData->hide();
}

// Moves the selected slots by the distance between the dragged shape and the target. The selection
// moves as a whole and keeps its gaps, so the distance is first limited to what its outermost
// shapes allow.
void TDlgEditGradient::dropSlotShape(TGradientSlotShape *dragged, TGradientSlotShape *target)
{
    TGradient *copy = FGradientToEdit.get();
    const int32_t from = indexOfShape(dragged);
    const int32_t to = indexOfShape(target);
    if (!copy || from < 0 || to < 0)
        return;
    // Index of the first and last selected shape. Without a selection nothing is moved, not even
    // the dragged shape.
    int32_t first = -1;
    int32_t last = -1;
    for (int32_t j = 0; j < int32_t(FSlotShapes.size()); ++j)
        if (FSlotShapes[size_t(j)]->selected) {
            if (first < 0)
                first = j;
            last = j;
        }
    if (first < 0)
        return;
    const int32_t n = copy->getLength();
    int32_t d = to - from;
    // With 5 slots, 1 and 2 selected, and slot 1 dropped on the placeholder at 5, the distance is
    // 4. As 2 + 4 lies beyond the end, it becomes 5 - 2 - 1 = 2, and the slots land on 3 and 4.
    if (last + d >= n)
        d = n - last - 1;
    else if (first + d < 0)
        d = -first;
    if (d == 0 || n == 0)
        return;
    // The slots are collected before the first move, because moves change the slot order while the
    // shapes still stand in the old one.
    std::vector<TGradientSlot *> moving;
    for (TGradientSlotShape *shape : FSlotShapes)
        if (shape->selected && shape->gradientSlot && !shape->gradientSlot->isHiddenSlot())
            moving.push_back(shape->gradientSlot);
    // When moving right the rightmost slot goes first, so the moves do not shift the slots still
    // waiting. In the example above, slot 2 goes to 4 and then slot 1 to 3.
    if (d > 0)
        std::reverse(moving.begin(), moving.end());
    for (TGradientSlot *slot : moving) {
        int32_t position = copy->indexOfSlot(slot) + d;
        // Out of range only when the placeholder was among the selection: wrap round.
        if (position >= n)
            position %= n;
        else if (position < 0)
            position = (n - std::abs(position) - 1) % n;
        copy->moveSlot(slot, position);
    }
    recalculate();
    rebuildSlotShapes();
    // The shape of an ordinary slot survives the rebuild with its slot, whose new index is where
    // the cursor goes.
    cursorSlotShapeIdx = dragged->gradientSlot ? copy->indexOfSlot(dragged->gradientSlot) : -1;
    if (cursorSlotShapeIdx < 0 && dragged->gradientSlot && dragged->gradientSlot->isHiddenSlot())
        cursorSlotShapeIdx = int32_t(FSlotShapes.size()) - 1;
    for (int32_t j = 0; j < int32_t(FSlotShapes.size()); ++j) {
        FSlotShapes[size_t(j)]->isCursor = j == cursorSlotShapeIdx;
        FSlotShapes[size_t(j)]->update();
    }
    updatePreview();
}

// Edits the palette colour behind the cursor's slot. This changes the palette of the active frame
// in the project, with its own undo operation, and so remains after Cancel. It is offered only for
// gradients of the indexed colour plane in a project.
void TDlgEditGradient::slotShapeDoubleClick(TGradientSlotShape *shape)
{
    TGradient *copy = FGradientToEdit.get();
    if (!copy || !FProject || copy->planeType() != fctIndexedColor)
        return;
    if (cursorSlotShapeIdx < 0 || cursorSlotShapeIdx >= int32_t(FSlotShapes.size()))
        return;
    const TGradientSlot *slot = FSlotShapes[size_t(cursorSlotShapeIdx)]->gradientSlot;
    Q_UNUSED(shape);
    // Auto slots have palette index -1 and own no palette entry that could be edited.
    if (!slot || slot->isHiddenSlot() || slot->paletteIndex < 0 || slot->paletteIndex > 255)
        return;
    const auto &editSingleColor = pipetteHooks().editSingleColor;
    if (!editSingleColor)
        return;
    // Index and colour are copied, so the slot pointer is not needed once the colour editor has
    // run.
    const int32_t index = slot->paletteIndex;
    TRGBTableEntry color = slot->colorFromPalette;
    if (!editSingleColor(*FProject, QStringLiteral("colorEdit.picks.general"), index, color, {}))
        return;
    // A tool in progress is ended before the palette changes; layer and frame are looked up only
    // after that.
    TProcessingUtil::cancelAnyTooling(FProject, false, false, false);
    // The palette lives in a layer with frames; a group layer may be the active one.
    const TProjectLayer *layer = FProject->getLayerStack().getActiveLayerWithFrames();
    TFrame *frame = FProject->getFramePlane(FProject->getActiveFrameIndex(), fctIndexedColor);
    if (!layer || !frame)
        return;
    const QString layerId = layer->id();
    const int32_t frameNumber = FProject->getActiveFrameIndex();
    // Has to come before setColorPalette, so that the operation records the old palette.
    TOperationUtil::savePaletteOperation(*FProject, layerId, frameNumber, false);
    // Works on a full copy of the table with one entry replaced, as setColorPalette takes a whole
    // palette.
    TRGBTable8 palette = *frame->getRgbTablePtr();
    palette[size_t(index)] = color;
    FProject->setColorPalette(layerId, frameNumber, &palette, fpsBackupCurrent, true);
    recalculate();
    slotsChanged();
}

// --- commands -------------------------------------------------------------------------------------

void TDlgEditGradient::btAddPaletteColorsClick()
{
    if (!FGradientToEdit)
        return;
    // The picker shows the project's palette or, without a project, the dialog's own table.
    std::unique_ptr<TDlgColorPalette> picker = FProject ? std::make_unique<TDlgColorPalette>(this, FProject)
                                                        : std::make_unique<TDlgColorPalette>(this, FRGBTable);
    picker->planeType = FGradientToEdit->planeType();
    // For a range gradient the picker opens with the range from the first to the last slot; an
    // empty gradient has neither slot, hence the second test.
    if (FGradientToEdit->isRangeGradient() && !FGradientToEdit->isEmpty()) {
        picker->initialRangeStart = FGradientToEdit->getFirstSlot()->paletteIndex;
        picker->initialRangeEnd = FGradientToEdit->getLastSlot()->paletteIndex;
    }
    if (picker->exec() != mrOk)
        return;
    addPaletteColors(picker->getSelectedColors(), picker->replaceSelected);
}

// Adds one key slot per colour, before the cursor's slot, or at the end when the cursor is on the
// placeholder or absent. With replace the gradient is emptied first.
void TDlgEditGradient::addPaletteColors(const std::vector<int32_t> &colors, bool replace)
{
    TGradient *copy = FGradientToEdit.get();
    if (!copy)
        return;
    if (replace) {
        freeSlotShapes();
        copy->clear();
        rebuildSlotShapes();
        clearSelections();
        // On an empty gradient index 0 is the placeholder, so the colours are appended and the
        // cursor ends up behind them.
        cursorSlotShapeIdx = 0;
    }
    // Decided once before the loop: the length grows with each added slot, and a later test could
    // switch from appending to inserting.
    const bool append = cursorSlotShapeIdx < 0 || cursorSlotShapeIdx >= copy->getLength();
    for (std::size_t k = 0; k < colors.size(); ++k) {
        // Adding k keeps the given order: colours 10, 11, 12 with the cursor on 2 become slots 2,
        // 3 and 4.
        TGradientSlot *slot = append ? copy->addSlot() : copy->insertSlot(cursorSlotShapeIdx + int32_t(k));
        slot->isKeyIndex = true;
        slot->paletteIndex = colors[k];
    }
    // Keeps the cursor on the slot it was on, now behind the new ones: from 2 to 5 after three
    // colours. Without a cursor it stays at -1.
    if (cursorSlotShapeIdx >= 0)
        cursorSlotShapeIdx += int32_t(colors.size());
    recalculate();
    rebuildSlotShapes();
    clearSelections();
    updatePreview();
}

// Puts a slot without a palette entry before the cursor's slot, or at the end when the cursor is
// on the placeholder. Needs a cursor and does nothing without one.
void TDlgEditGradient::btnAddAutoSlotClick()
{
    TGradient *copy = FGradientToEdit.get();
    if (!copy || cursorSlotShapeIdx < 0 || cursorSlotShapeIdx >= int32_t(FSlotShapes.size()))
        return;
    FSlotShapes[size_t(cursorSlotShapeIdx)]->selected = false;
    TGradientSlot *slot = cursorSlotShapeIdx >= copy->getLength() ? copy->addSlot()
                                                                  : copy->insertSlot(cursorSlotShapeIdx);
    // The pair of -1 and false marks an auto slot, which recalculate has to handle before it is
    // drawn.
    slot->paletteIndex = -1;
    slot->isKeyIndex = false;
    recalculate();
    // The cursor stays on its old slot or on the placeholder. With 5 slots and the cursor on 5,
    // the new slot gets index 5 and the cursor 6, so pressing the button again appends another
    // one.
    ++cursorSlotShapeIdx;
    rebuildSlotShapes();
    selectCursorShape();
    updatePreview();
}

void TDlgEditGradient::btnRemoveSlotClick()
{
    TGradient *copy = FGradientToEdit.get();
    if (!copy || cursorSlotShapeIdx < 0)
        return;
    // Taken before slots are removed, since it compares the cursor with the old length.
    const bool cursorOnPlaceholder = cursorSlotShapeIdx >= copy->getLength();
    std::vector<TGradientSlot *> removing;
    // The placeholder can be selected too but stands for no real slot, so it is skipped.
    for (TGradientSlotShape *shape : FSlotShapes)
        if (shape->selected && shape->gradientSlot && !shape->gradientSlot->isHiddenSlot())
            removing.push_back(shape->gradientSlot);
    for (TGradientSlot *slot : removing)
        copy->removeSlot(copy->indexOfSlot(slot));
    // With the cursor behind the last slot the button works like a backspace key and takes the
    // last remaining slot, in addition to selected ones.
    if (cursorOnPlaceholder && copy->getLength() > 0)
        copy->removeSlot(copy->getLength() - 1);
    recalculate();
    rebuildSlotShapes();
    // The row has become shorter. With 5 slots and the cursor on the placeholder at 5, removing
    // one leaves 5 shapes, and the cursor goes to 4, again the placeholder. The rebuild marked the
    // cursor from the old index, so the marks are set again below.
    cursorSlotShapeIdx = std::min(cursorSlotShapeIdx, int32_t(FSlotShapes.size()) - 1);
    for (int32_t j = 0; j < int32_t(FSlotShapes.size()); ++j)
        FSlotShapes[size_t(j)]->isCursor = j == cursorSlotShapeIdx;
    selectCursorShape();
    updatePreview();
}

void TDlgEditGradient::btnEditPaletteClick()
{
    if (!FProject || !FGradientToEdit)
        return;
    TDlgColorPalette picker(this, FProject);
    picker.planeType = FGradientToEdit->planeType();
    picker.editOnlyMode = true;
    picker.allowColorModification = true;
    // Without OK nothing is refreshed; with it the slots keep their palette indices and only their
    // colours are read again.
    if (picker.exec() != mrOk)
        return;
    recalculate();
    slotsChanged();
}

void TDlgEditGradient::miFixateAutoSlotsClick()
{
    if (!FGradientToEdit)
        return;
    FGradientToEdit->fixateAutoSlots();
    recalculate();
    slotsChanged();
}

void TDlgEditGradient::miFlipClick()
{
    if (!FGradientToEdit)
        return;
    FGradientToEdit->flip();
    recalculate();
    slotsChanged();
}

// The numbers 0 to 3 come from the sort menu entries connected in createControls: brightness, hue,
// saturation and colour, the last one also serving as the default.
void TDlgEditGradient::sortSlots(int32_t sortKind)
{
    if (!FGradientToEdit)
        return;
    // Auto slots have no palette colour of their own to be sorted by, so the gradient is left as
    // it is and the user is told.
    if (FGradientToEdit->hasAutoSlots()) {
        showError("STRING_CONST.gradient.sortingNotPossibleWithAutoSlots");
        return;
    }
    std::unique_ptr<TColorSorter> sorter;
    switch (sortKind) {
    case 0:
        sorter = std::make_unique<TColorSorterByBrightness>();
        break;
    case 1:
        sorter = std::make_unique<TColorSorterByHue>();
        break;
    case 2:
        sorter = std::make_unique<TColorSorterBySaturation>();
        break;
    default:
        sorter = std::make_unique<TColorSorterByColor>();
        break;
    }
    FGradientToEdit->sort(*sorter);
    recalculate();
    slotsChanged();
}

// Takes the slots back to the provided gradient, which stays unchanged until OK. The cursor is
// dropped: until a shape is pressed, new colours are appended and an auto slot cannot be inserted.
void TDlgEditGradient::miResetClick()
{
    if (!FGradientToEdit || !FGradientProvided)
        return;
    freeSlotShapes();
    FGradientToEdit->assign(*FGradientProvided);
    cursorSlotShapeIdx = -1;
    recalculate();
    rebuildSlotShapes();
    clearSelections();
    updatePreview();
}

void TDlgEditGradient::miClearClick()
{
    if (!FGradientToEdit)
        return;
    // Must come before clear(), which ends the slots the shapes point to.
    freeSlotShapes();
    FGradientToEdit->clear();
    cursorSlotShapeIdx = -1;
    recalculate();
    slotsChanged();
}

// Also called when the speed changes. Cycling is accepted only for a range gradient; otherwise the
// box is cleared before its state is copied, so the gradient never gets the rejected value from
// here.
void TDlgEditGradient::checkBoxCyclingEnabledClick()
{
    if (!FGradientToEdit)
        return;
    if (checkBoxCyclingEnabled->isChecked() && !FGradientToEdit->isRangeGradient()) {
        showError("STRING_CONST.gradient.colorCyclingRequiresRangeGradient");
        setCheckBoxWithoutEvent(checkBoxCyclingEnabled, false);
    }
    FGradientToEdit->cycleEnabled = checkBoxCyclingEnabled->isChecked();
}

// --- preview --------------------------------------------------------------------------------------

bool TDlgEditGradient::patternPreviewAvailable() const
{
    // The selection hook decides for the whole pattern feature: without it the pattern controls
    // are disabled or hidden and the preview is flat, even if the remembered options ask for a
    // pattern.
    return bool(patternHooks().selectPattern);
}

// Draws the gradient into the preview control, through the halftone pattern if one is wanted and
// can be used, otherwise flat. Without a gradient only the window colour is left.
void TDlgEditGradient::updatePreview()
{
    QImage &surface = imageFinalGradient->prepareBitmap();
    surface.fill(palette().color(QPalette::Window));
    if (FGradientToEdit) {
        const TPatternOrientation orientation =
            comboBoxPreviewOrientation->currentIndex() == 1 ? pdVertical : pdHorizontal;
        THalftonePattern *pattern = nullptr;
        if (checkBoxUsePattern->isChecked() && patternPreviewAvailable()) {
            pattern = FHalftonePattern->pattern();
            // A missing or empty pattern falls back to the flat preview.
            if (pattern && pattern->isEmpty())
                pattern = nullptr;
        }
        if (pattern) {
            // The spin box holds percent and the pattern takes a fraction, so 50 becomes 0.5.
            pattern->setSpread(spinEditHalftoneSpread->value() / 100.0);
            TGradientPreviewRenderer::renderPreview(surface, *FGradientToEdit, pattern, orientation,
                                                    TPoint(pixelSize.x * 2, pixelSize.y * 2),
                                                    checkBoxFitPattern->isChecked(),
                                                    spinEditFixedPatternSpace->value());
        } else {
            TGradientPreviewRenderer::printFlatPreview(surface, *FGradientToEdit, orientation);
        }
    }
    imageFinalGradient->update();
}

void TDlgEditGradient::updatePatternControls()
{
    const bool available = patternPreviewAvailable();
    checkBoxUsePattern->setEnabled(available);
    btnSelectHalftonePattern->setEnabled(available);
    imagePatternPreview->setVisible(available);
    const THalftonePattern *pattern = available ? FHalftonePattern->pattern() : nullptr;
    // A missing or empty pattern counts as repeating, so exactly one of the two option panels is
    // shown while patterns are available.
    const bool fixed = pattern && !pattern->isEmpty() && pattern->patternType() == ptFixed;
    panelFixedPatternOptions->setVisible(available && fixed);
    panelRepeatingPatternOptions->setVisible(available && !fixed);
    labelCaptionFixedPatternSpace->setEnabled(checkBoxFitPattern->isChecked());
    spinEditFixedPatternSpace->setEnabled(checkBoxFitPattern->isChecked());
}

// Shows the pattern itself in black and white. The controls are updated first and even when no
// pattern can be chosen, since that is also what hides this preview.
void TDlgEditGradient::updatePatternPreview()
{
    updatePatternControls();
    const THalftonePatternDialogHooks &hooks = patternHooks();
    if (!patternPreviewAvailable())
        return;
    THalftonePattern *pattern = FHalftonePattern->pattern();
    constexpr uint32_t white = 0xFFFFFFFF;
    constexpr uint32_t black = 0xFF000000;
    if (pattern && !pattern->isEmpty() && pattern->patternType() == ptFixed) {
        // A fixed pattern sets the size of the control, at twice its pixel size and within limits:
        // 64 wide with pixel width 1 gives 128, while 200 would give 400 and is cut to 256. The
        // size is set before the bitmap is requested.
        imagePatternPreview->setFixedSize(std::max(1, std::min(256, pattern->width() * 2 * pixelSize.x)),
                                          std::max(1, std::min(128, pattern->height() * 2 * pixelSize.y)));
        QImage &surface = imagePatternPreview->prepareBitmap();
        surface.fill(Qt::black);
        if (hooks.renderFixedTransitionPattern)
            hooks.renderFixedTransitionPattern(surface, pattern, white, black, pixelSize, 2);
    } else {
        // Restores the strip size, which a fixed pattern shown earlier may have changed.
        imagePatternPreview->setFixedSize(256, 48);
        QImage &surface = imagePatternPreview->prepareBitmap();
        surface.fill(Qt::black);
        if (pattern && !pattern->isEmpty() && hooks.renderScaledHalftonePattern)
            hooks.renderScaledHalftonePattern(surface, pattern, white, black, -1, 0, surface.width(), pixelSize, 2);
    }
    imagePatternPreview->update();
}

void TDlgEditGradient::btnSelectHalftonePatternClick()
{
    const auto &select = patternHooks().selectPattern;
    // A false result means that no pattern was taken over, so there is nothing to redraw.
    if (!select || !select(this, pixelSize, *FHalftonePattern))
        return;
    updatePatternPreview();
    updatePreview();
}

// --- show, OK -------------------------------------------------------------------------------------

void TDlgEditGradient::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Only the first kind of show, made by the program, loads the gradient. A restore by the
    // window system must not put the cursor and the controls back.
    if (!event->spontaneous())
        FormShow();
}

void TDlgEditGradient::FormShow()
{
    // From here on resizing rebuilds the shapes.
    FShown = true;
    TGradient *copy = FGradientToEdit.get();
    if (copy) {
        // The setters without events matter here: the speed handler, for one, would switch cycling
        // on just because the dialog opens.
        setEditTextWithoutEvent(editTitle, copy->title);
        setScrollBarWithoutEvent(speedScrollbar, copy->speed);
        labelCycleSpeed->setText(QString::number(copy->speed));
        setCheckBoxWithoutEvent(checkBoxMultiShade, copy->multiShadeEnabled);
        setCheckBoxWithoutEvent(checkBoxCyclingEnabled, copy->cycleEnabled);
        // The cursor starts on the first slot; an empty gradient starts without one.
        cursorSlotShapeIdx = copy->getLength() > 0 ? 0 : -1;
    }
    rebuildSlotShapes();
    selectCursorShape();
    updatePreview();
    // Multi-shade painting and sorting by colour are offered only for the indexed colour plane.
    const bool colorPlane = copy && copy->planeType() == fctIndexedColor;
    checkBoxMultiShade->setVisible(colorPlane);
    miSort->menuAction()->setVisible(colorPlane);
    btnEditPalette->setVisible(FProject != nullptr);
    updatePatternPreview();
}

void TDlgEditGradient::resizeEvent(QResizeEvent *event)
{
    TBaseForm::resizeEvent(event);
    // The shape width depends on the panel width. Resize events before the first show are skipped,
    // as FormShow builds the row anyway.
    if (FShown)
        rebuildSlotShapes();
}

// Checks the copy and writes it to the provided gradient. Order matters: checks that can refuse
// come first, then the undo state is stored, and only then is the gradient overwritten.
void TDlgEditGradient::OKBtnClick()
{
    TGradient *copy = FGradientToEdit.get();
    // Without a gradient to write back the dialog just closes with OK.
    if (!copy || !FGradientProvided) {
        setModalResult(mrOk);
        return;
    }
    // The dialog stays open, so the user can remove the double colour or untick the option.
    if (checkBoxMultiShade->isChecked() && !copy->hasDistinctEntries()) {
        showError("STRING_CONST.gradient.shadePaintModeRequiresUniqueSlots");
        return;
    }
    // The gradient may have stopped being a range since the box was ticked. Unlike the check above
    // this does not refuse OK; cycling is simply switched off.
    if (checkBoxCyclingEnabled->isChecked() && !copy->isRangeGradient()) {
        setCheckBoxWithoutEvent(checkBoxCyclingEnabled, false);
        copy->cycleEnabled = false;
    }
    if (FStoreUndoData && FProject && FProject->operationHistory()) {
        TOperationHistory *history = FProject->operationHistory();
        auto operation = std::make_unique<TGradientOperation>(history, QString(), copy->id(),
                                                              FProject->getGradients()->planeType(), gopModification);
        // Stored while the project still holds the old gradient, so that undo can return to it.
        operation->store();
        history->append(std::move(operation));
    }
    // The title is read only here; until now it existed just in the edit field.
    copy->title = editTitle->text();
    FGradientProvided->assign(*copy);
    // With tile mapping on, the tile map engine has to pass the changed gradients on.
    if (FProject && FProject->isTileMappingEnabled() && FProject->tileMapEngine())
        FProject->tileMapEngine()->forwardGradients();
    setModalResult(mrOk);
}

void TDlgEditGradient::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The title field takes Enter as a confirmation too.
        if (OKBtn->isEnabled())
            OKBtn->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

// Connects this dialog to the floating palette. The present hooks are copied, one is replaced and
// the set is registered again, so that hooks set elsewhere are kept.
void registerGradientEditorHooks()
{
    TFloatingPaletteEditorHooks hooks = floatingPaletteEditorHooks();
    hooks.editGradient = [](QWidget *owner, TProject &project, TGradient &gradient) {
        // With false OK stores no undo operation here, so one that is wanted has to come from the
        // code that calls the hook.
        TDlgEditGradient editor(owner, &project, false);
        editor.setGradient(&gradient);
        return editor.exec() == mrOk;
    };
    registerFloatingPaletteEditorHooks(std::move(hooks));
}
