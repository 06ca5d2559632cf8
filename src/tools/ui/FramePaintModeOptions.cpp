/*
 * Runs the options page for the transparency lock, the halftone pattern and the formulas, plus the
 * small window that enlarges a pattern slot. Controls write straight into the shared
 * paintModeSettings, mostly through bracketed, which sends one event before and one after the
 * change. initialize fills the controls and registers a handler that redraws strip, selection
 * frame and controls on such events. Mouse events on the strip come in through eventFilter, which
 * selects slots and drives the timers of the zoom window. Level edits reach the pattern manager
 * only after a pause, while formula edits go to the math library and then rebuild the combo box.
 */
#include "tools/ui/FramePaintModeOptions.h"

#include "core/DialogService.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "core/ui/UiUtils.h"
#include "fileio/HalftonePatternManager.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/HalftonePattern.h"
#include "painting/BitmapBrush.h"
#include "painting/MathLib.h"
#include "painting/PaintModeSettings.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectSettings.h"
#include "tools/ui/DlgFormulaSettings.h"
#include "tools/ui/DlgHalftonePatternManagement.h"
#include "tools/ui/HalftonePatternSlotRenderer.h"
#include "tools/ui/PaintBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

// --- zoom window --------------------------------------------------------------------------------

THalftonePatternZoomWindow::THalftonePatternZoomWindow(QWidget *parent)
    : TBaseForm(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("HalftonePatternZoomWindow"));
    setBorderStyle(bsNone);
    setAllowSnapping(true);
    setFixedSize(128, 128);
    setStyleSheet(QStringLiteral("background-color: rgb(48, 48, 48)"));
    imagePatternPreview = new TPaintBox(this);
    imagePatternPreview->setObjectName(QStringLiteral("imagePatternPreview"));
    imagePatternPreview->setGeometry(0, 0, 128, 128);
    resetRenderedPattern();
}

// Forgets what the preview shows, so that the next setPattern draws again even for the same
// pattern and level. The -1 lies outside the 1 to 256 that the level spin box accepts.
void THalftonePatternZoomWindow::resetRenderedPattern()
{
    FRenderedPattern = nullptr;
    FRenderedPatternScale256 = -1;
}

// setPattern compares only the pattern pointer and the level. Forgetting both when the window
// hides makes the next hover render afresh, with the colours and pixel size of that moment.
void THalftonePatternZoomWindow::hideEvent(QHideEvent *event)
{
    TBaseForm::hideEvent(event);
    resetRenderedPattern();
}

// Runs on mouse moves over the strip, so it draws only when the pattern pointer or the level
// differs from the last drawing. Moves within one slot repeat both values and return at once.
void THalftonePatternZoomWindow::setPattern(const QPoint &position, THalftonePattern *halftonePattern,
                                            int32_t patternScale256, uint32_t foregroundColor,
                                            uint32_t backgroundColor, TPoint pixelSize)
{
    if (halftonePattern == FRenderedPattern && patternScale256 == FRenderedPatternScale256)
        return;
    QImage &image = imagePatternPreview->canvas();
    // The canvas still holds the last rendering. Filling it with the background colour of the
    // window clears that away first.
    image.fill(QColor(48, 48, 48));
    THalftonePatternSlotRenderer::renderScaledHalftonePattern(image, halftonePattern, foregroundColor,
                                                              backgroundColor, patternScale256, 0, image.width(),
                                                              pixelSize, 2);
    imagePatternPreview->update();
    move(position);
    FRenderedPattern = halftonePattern;
    FRenderedPatternScale256 = patternScale256;
    ++FRenderCount;
}

// --- panel --------------------------------------------------------------------------------------

TFramePaintModeOptions::TFramePaintModeOptions(QWidget *parent, THalftonePatternManager *manager)
    : TFrameOptionPanel(parent, tr("Paint mode")), FManager(manager)
{
    FHelpContext = 20;
    panelPreserveTransparency = addGroup(QStringLiteral("panelPreserveTransparency"));
    checkBoxTransparencyLockEnabled = new QCheckBox(tr("Transparency lock"), panelPreserveTransparency);
    checkBoxTransparencyLockEnabled->setObjectName(QStringLiteral("checkBoxTransparencyLockEnabled"));
    checkBoxTransparencyLockEnabled->setToolTip(tr("Prevents changing opaque pixels or transparent areas"));
    radioButtonLockTransparency = new QRadioButton(tr("Keep transparent areas"), panelPreserveTransparency);
    radioButtonLockTransparency->setObjectName(QStringLiteral("radioButtonLockTransparency"));
    radioButtonLockImage = new QRadioButton(tr("Keep the image"), panelPreserveTransparency);
    radioButtonLockImage->setObjectName(QStringLiteral("radioButtonLockImage"));
    for (QWidget *w : std::initializer_list<QWidget *>{checkBoxTransparencyLockEnabled, radioButtonLockTransparency,
                                                       radioButtonLockImage})
        panelPreserveTransparency->layout()->addWidget(w);

    Panel3 = addGroup(QStringLiteral("Panel3"));
    // The holder has no layout, so the selection frame can lie on top of the strip at coordinates
    // set by hand. The strip is 256 pixels wide for eight slots, which makes a slot, and the
    // frame, 32 by 32.
    auto *stripHolder = new QWidget(Panel3);
    stripHolder->setFixedSize(256, 32);
    imageHalftonePatterns = new TPaintBox(stripHolder);
    imageHalftonePatterns->setObjectName(QStringLiteral("imageHalftonePatterns"));
    imageHalftonePatterns->setGeometry(0, 0, 256, 32);
    // Without tracking, move events would arrive only while a button is held, and hovering could
    // not feed the zoom window.
    imageHalftonePatterns->setMouseTracking(true);
    // A sibling of the strip created after it, so it is stacked above and receives the mouse
    // events over the selected slot. That is why eventFilter has to watch both widgets.
    shapeDitherSelection = new QFrame(stripHolder);
    shapeDitherSelection->setObjectName(QStringLiteral("shapeDitherSelection"));
    shapeDitherSelection->setGeometry(0, 0, 32, 32);
    shapeDitherSelection->setStyleSheet(QStringLiteral("border: 2px solid palette(highlight); background: transparent"));
    shapeDitherSelection->setMouseTracking(true);
    Panel3->layout()->addWidget(stripHolder);
    auto *row = new QWidget(Panel3);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    spinEditHalftoneScale = createSpinEdit(row, QStringLiteral("spinEditHalftoneScale"), 1, 256, 10, 3);
    btnSelectHalftonePattern = new QToolButton(row);
    btnSelectHalftonePattern->setObjectName(QStringLiteral("btnSelectHalftonePattern"));
    btnSelectHalftonePattern->setText(QStringLiteral("..."));
    CheckBoxDither = new QCheckBox(tr("Halftone while drawing"), row);
    CheckBoxDither->setObjectName(QStringLiteral("CheckBoxDither"));
    CheckBoxInverseDither = new QCheckBox(tr("Inverse"), row);
    CheckBoxInverseDither->setObjectName(QStringLiteral("CheckBoxInverseDither"));
    for (QWidget *w : std::initializer_list<QWidget *>{spinEditHalftoneScale, btnSelectHalftonePattern,
                                                       CheckBoxDither, CheckBoxInverseDither})
        rowLayout->addWidget(w);
    Panel3->layout()->addWidget(row);

    Panel4 = addGroup(QStringLiteral("Panel4"));
    comboBoxFormulas = new QComboBox(Panel4);
    comboBoxFormulas->setObjectName(QStringLiteral("comboBoxFormulas"));
    Panel4->layout()->addWidget(comboBoxFormulas);
    auto *formulaButtons = new QWidget(Panel4);
    auto *buttonsLayout = new QHBoxLayout(formulaButtons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    btnAddFormula = new QPushButton(tr("Add"), formulaButtons);
    btnAddFormula->setObjectName(QStringLiteral("btnAddFormula"));
    btnEditFormula = new QPushButton(tr("Edit"), formulaButtons);
    btnEditFormula->setObjectName(QStringLiteral("btnEditFormula"));
    btnDeleteFormula = new QPushButton(tr("Delete"), formulaButtons);
    btnDeleteFormula->setObjectName(QStringLiteral("btnDeleteFormula"));
    for (QWidget *w : std::initializer_list<QWidget *>{btnAddFormula, btnEditFormula, btnDeleteFormula})
        buttonsLayout->addWidget(w);
    Panel4->layout()->addWidget(formulaButtons);

    popupMenuHalftonePatterns = new QMenu(this);
    miResetHalftonePatternScales = popupMenuHalftonePatterns->addAction(tr("Reset the levels"));
    miUseBrushAsPattern = popupMenuHalftonePatterns->addAction(tr("Use the brush as pattern"));
    // None of the three timers is single-shot, so each timeout handler has to stop its own timer
    // or it would fire again after every interval. The 100 ms for hiding leave time to cross
    // between the strip and the selection frame.
    timerPatternSettingsUpdate = new QTimer(this);
    timerPatternSettingsUpdate->setInterval(1000);
    timerShowPatternZoomWindow = new QTimer(this);
    timerShowPatternZoomWindow->setInterval(1000);
    timerHidePatternZoomWindow = new QTimer(this);
    timerHidePatternZoomWindow->setInterval(100);
    // Created in initialize. Until then showSlotInZoomWindow returns on the null pointer.
    halftonePatternZoomWindow = nullptr;

    showPatternDialog = [](TDlgHalftonePatternManagement &dialog) { return static_cast<int32_t>(dialog.exec()); };
    showFormulaDialog = [](TDlgFormulaSettings &dialog) { return static_cast<int32_t>(dialog.exec()); };

    connect(checkBoxTransparencyLockEnabled, &QCheckBox::toggled, this, [this](bool on) {
        bracketed([on] { paintModeSettings->transparencyLockEnabled = on; });
    });
    // A switch makes both radio buttons emit toggled, one going off and one going on. Only the one
    // going on writes, so a switch gives a single pair of events.
    connect(radioButtonLockTransparency, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            bracketed([] { paintModeSettings->transparencyLockType = tlTransparent; });
    });
    connect(radioButtonLockImage, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            bracketed([] { paintModeSettings->transparencyLockType = tlImage; });
    });
    connect(spinEditHalftoneScale, &QSpinBox::valueChanged, this, [this] { spinEditHalftoneScaleChange(); });
    connect(CheckBoxDither, &QCheckBox::toggled, this,
            [this](bool on) { bracketed([on] { paintModeSettings->ditherWhileDrawing = on; }); });
    // The inversion swaps the two slot colours, so the strip is redrawn inside the bracket, before
    // the closing event goes out.
    connect(CheckBoxInverseDither, &QCheckBox::toggled, this, [this](bool on) {
        bracketed([this, on] {
            paintModeSettings->ditherInverse = on;
            updateHalftonePattern();
        });
    });
    connect(btnSelectHalftonePattern, &QToolButton::clicked, this,
            &TFramePaintModeOptions::btnSelectHalftonePatternClick);
    connect(miResetHalftonePatternScales, &QAction::triggered, this,
            &TFramePaintModeOptions::miResetHalftonePatternScalesClick);
    connect(miUseBrushAsPattern, &QAction::triggered, this, &TFramePaintModeOptions::miUseBrushAsPatternClick);
    connect(timerPatternSettingsUpdate, &QTimer::timeout, this,
            &TFramePaintModeOptions::timerPatternSettingsUpdateTimer);
    connect(timerShowPatternZoomWindow, &QTimer::timeout, this, [this] {
        timerShowPatternZoomWindow->stop();
        halftonePatternZoomWindow->show();
    });
    connect(timerHidePatternZoomWindow, &QTimer::timeout, this, [this] {
        timerHidePatternZoomWindow->stop();
        halftonePatternZoomWindow->hide();
    });
    // activated fires only when the user picks an entry, so setCurrentIndex in fillFormulaList
    // does not change the formula of the library. The item data is a raw pointer into the
    // library's list and is valid only while that list keeps the formula.
    connect(comboBoxFormulas, &QComboBox::activated, this, [this](int index) {
        if (TMathLib *lib = mathLib(); lib != nullptr && index >= 0)
            lib->setFormula(static_cast<TFormula *>(comboBoxFormulas->itemData(index).value<void *>()));
    });
    connect(btnAddFormula, &QPushButton::clicked, this, &TFramePaintModeOptions::btnAddFormulaClick);
    connect(btnEditFormula, &QPushButton::clicked, this, &TFramePaintModeOptions::btnEditFormulaClick);
    connect(btnDeleteFormula, &QPushButton::clicked, this, &TFramePaintModeOptions::btnDeleteFormulaClick);
    imageHalftonePatterns->installEventFilter(this);
    shapeDitherSelection->installEventFilter(this);
}

// The timer is a child object and still exists here, because QObject deletes its children after
// this body has run.
TFramePaintModeOptions::~TFramePaintModeOptions()
{
    // The levels changed last must not be lost when the panel goes before the save timer fired.
    if (timerPatternSettingsUpdate->isActive())
        timerPatternSettingsUpdateTimer();
}

// A manager given to the constructor takes precedence over the application's. Callers test the
// result for null before they use it.
THalftonePatternManager *TFramePaintModeOptions::manager() const
{
    return FManager != nullptr ? FManager : halftonePatternManagerInstance();
}

// Gives the renderers the pixel proportions of the project. Without a project or its settings, or
// when a side is below 1, such as 0 by 2, the answer is 1 by 1, so the renderers get no zero or
// negative size.
TPoint TFramePaintModeOptions::pixelSize() const
{
    if (currentProject != nullptr && currentProject->projectSettings() != nullptr) {
        const TPoint size = currentProject->projectSettings()->pixelSize();
        if (size.x >= 1 && size.y >= 1)
            return size;
    }
    return {1, 1};
}

// The change runs at once, between the two events, and is not stored, so a lambda may capture
// locals. It has to be complete when it returns, since the second event announces it as done.
void TFramePaintModeOptions::bracketed(const std::function<void()> &change)
{
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(this, TUiUpdateElementsSet{ueBeforePaintModeSettingUpdate}));
    change();
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(this, TUiUpdateElementsSet{uePaintModeSettingUpdate}));
}

// The controls are filled before the handler is registered, so events sent during this first fill
// do not come back to this panel.
void TFramePaintModeOptions::initialize()
{
    resize(50, 50);
    halftonePatternZoomWindow = new THalftonePatternZoomWindow(this);
    updateSettings();
    placeDitherPatternSelector();
    updateHalftonePattern();
    fillFormulaList();
    registerHandler(std::make_unique<TFramePaintModeSettingsAppEventHandler>(
        this,
        [](TAppEvent &event) {
            return isUiUpdateWith(event, {uePaintModeSettingUpdate, ueForegroundColorSelector,
                                          ueBackgroundColorSelector, ueColorPalettes}) ||
                   dynamic_cast<TDrawingColorChangedEvent *>(&event) != nullptr;
        },
        [this](TAppEvent &event) {
            // A settings change can concern the slot, the pattern and the controls, so all of them
            // are refreshed. The other accepted events are about colours, and for those redrawing
            // the strip is enough.
            if (isUiUpdateWith(event, {uePaintModeSettingUpdate})) {
                placeDitherPatternSelector();
                updateHalftonePattern();
                updateSettings();
            } else {
                updateHalftonePattern();
            }
        }));
}

// Copies the settings into the controls. The spin box and the check boxes are set without events,
// because their handlers would treat the values as edits and announce them as changes.
void TFramePaintModeOptions::updateSettings()
{
    TPaintModeSettings &s = *paintModeSettings;
    setSpinEditWithoutEvent(spinEditHalftoneScale, s.getActiveHalfToneLevel256());
    setCheckBoxWithoutEvent(CheckBoxInverseDither, s.ditherInverse);
    setCheckBoxWithoutEvent(CheckBoxDither, s.ditherWhileDrawing);
    setCheckBoxWithoutEvent(checkBoxTransparencyLockEnabled, s.transparencyLockEnabled);
    // The radio buttons keep their signals. A real switch runs the toggled handler, which stores
    // the type that is already set. A repeated call then finds the button checked, emits nothing
    // and so cannot go round in circles.
    if (s.transparencyLockType == tlTransparent)
        radioButtonLockTransparency->setChecked(true);
    else
        radioButtonLockImage->setChecked(true);
}

// On the 256 pixel strip a slot is 32 wide, so x 100 gives slot 3. The clamp turns x 256 and
// beyond into 7 and negative values into 0. The minimum width of 1 avoids a division by zero on a
// strip narrower than eight pixels.
int32_t TFramePaintModeOptions::slotAt(int32_t x) const
{
    const int32_t slotWidth = std::max(1, imageHalftonePatterns->width() / 8);
    return std::clamp(x / slotWidth, 0, 7);
}

// Slot 3 puts the frame at x 96. The clamp keeps the frame on the strip even when the stored slot
// lies outside 0 to 7.
void TFramePaintModeOptions::placeDitherPatternSelector()
{
    const int32_t slot = std::clamp(paintModeSettings->halftonePatternSlot, 0, 7);
    shapeDitherSelection->move(slot * (imageHalftonePatterns->width() / 8), 0);
}

void TFramePaintModeOptions::slotColors(uint32_t &first, uint32_t &second) const
{
    auto colorOf = [](int32_t index, bool transparent) -> uint32_t {
        uint32_t rgb = 0;
        try {
            rgb = static_cast<uint32_t>(getCurrentColorTable()->getColorRGB(static_cast<uint8_t>(index))) & 0xFFFFFFu;
        } catch (const std::exception &) {
            rgb = index != 0 ? 0xFFFFFFu : 0; // no colour table: black and white
        }
        // A transparent colour keeps its RGB part and gets alpha 0, so red becomes 0x00FF0000
        // instead of 0xFFFF0000.
        return (transparent ? 0u : 0xFF000000u) | rgb;
    };
    // Both colours stay opaque black when there are no shared colour values to read.
    first = second = 0xFF000000u;
    if (sharedGlobalUIValues) {
        first = colorOf(sharedGlobalUIValues->getForegroundDrawingColor(),
                        sharedGlobalUIValues->isForegroundColorTransparent());
        second = colorOf(sharedGlobalUIValues->getBackgroundDrawingColor(),
                         sharedGlobalUIValues->isBackgroundColorTransparent());
    }
    // The swap comes last and in this one place, so the strip and the zoom window, which both take
    // their colours from here, follow the inversion alike.
    if (paintModeSettings->ditherInverse)
        std::swap(first, second);
}

// Draws the strip anew from the active pattern, the current colours and the pixel size. It changes
// no setting and sends no event, so the event handler can call it without starting another round.
void TFramePaintModeOptions::updateHalftonePattern()
{
    uint32_t first = 0;
    uint32_t second = 0;
    slotColors(first, second);
    QImage &image = imageHalftonePatterns->canvas();
    image.fill(Qt::black);
    THalftonePatternSlotRenderer::renderHalftonePattern(image, first, second, *paintModeSettings->halftonePattern,
                                                        pixelSize(), 1);
    imageHalftonePatterns->update();
}

// Rebuilds the combo box from the library. It has to run after the formula list has changed,
// because the old items may hold pointers to formulas that are gone.
void TFramePaintModeOptions::fillFormulaList()
{
    comboBoxFormulas->clear();
    TMathLib *lib = mathLib();
    if (lib == nullptr) {
        btnDeleteFormula->setEnabled(false);
        return;
    }
    int active = -1;
    for (const auto &formula : lib->formulas()) {
        comboBoxFormulas->addItem(formula->title, QVariant::fromValue<void *>(formula.get()));
        // The item just added is the last one, so its index is the count less one: the third
        // formula gives 2.
        if (formula.get() == lib->formula())
            active = comboBoxFormulas->count() - 1;
    }
    // Without an active formula the first entry is displayed, and an empty list leaves the box at
    // -1.
    comboBoxFormulas->setCurrentIndex(active >= 0 ? active : (comboBoxFormulas->count() > 0 ? 0 : -1));
    // One formula must remain, so deleting needs at least two. btnDeleteFormulaClick checks the
    // same limit again.
    btnDeleteFormula->setEnabled(lib->formulas().size() > 1);
}

// Selects the slot under x, measured on the strip. The slot is stored before the level is read,
// because the active level belongs to the active slot. The spin box takes that level without an
// event, as showing it is not an edit.
void TFramePaintModeOptions::imageHalftonePatternsMouseDown(int32_t x)
{
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(this, TUiUpdateElementsSet{ueBeforePaintModeSettingUpdate}));
    paintModeSettings->halftonePatternSlot = slotAt(x);
    setSpinEditWithoutEvent(spinEditHalftoneScale, paintModeSettings->getActiveHalfToneLevel256());
    placeDitherPatternSelector();
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(this, TUiUpdateElementsSet{uePaintModeSettingUpdate}));
}

void TFramePaintModeOptions::spinEditHalftoneScaleChange()
{
    // While a number is being retyped the field can be empty for a moment. That is not a level
    // yet, so the old one stays.
    if (spinEditHalftoneScale->cleanText().trimmed().isEmpty())
        return;
    const int32_t value = spinEditHalftoneScale->value();
    // A level equal to the stored one sends no events and leaves a pending save undisturbed.
    if (value == paintModeSettings->getActiveHalfToneLevel256())
        return;
    // Each change restarts the wait, so the save happens once a second has passed without another
    // one. Stepping quickly from 10 to 20 sends events for each step but saves only once.
    timerPatternSettingsUpdate->stop();
    bracketed([value] { paintModeSettings->setActiveHalftoneLevel256(value); });
    timerPatternSettingsUpdate->start();
}

// Stopping first makes the repeating timer act once per series of edits. The pattern is handed to
// the manager before saveSettings, which receives no pattern of its own. The destructor calls this
// too.
void TFramePaintModeOptions::timerPatternSettingsUpdateTimer()
{
    timerPatternSettingsUpdate->stop();
    if (THalftonePatternManager *patterns = manager()) {
        patterns->updateSettings(*paintModeSettings->halftonePattern);
        patterns->saveSettings();
    }
}

void TFramePaintModeOptions::btnSelectHalftonePatternClick()
{
    TDlgHalftonePatternManagement dialog(this, FManager);
    dialog.pixelSize = pixelSize();
    // This pointer works both ways: it brings the current pattern into the dialog and carries the
    // choice out. Null after mrOk means that nothing was chosen.
    dialog.selectedHalftonePattern = paintModeSettings->halftonePattern.get();
    // Limits the dialog to repeating patterns, in line with miUseBrushAsPatternClick, which
    // refuses a fixed one.
    dialog.patternTypes = TPatternTypes{ptRepeating};
    if (showPatternDialog(dialog) != mrOk || dialog.selectedHalftonePattern == nullptr)
        return;
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(this, TUiUpdateElementsSet{ueBeforePaintModeSettingUpdate}));
    // If the dialog returns the object it was given, there is nothing to take over and assigning
    // the pattern to itself is avoided. The dialog is still alive here, so its pointer can be
    // read.
    if (dialog.selectedHalftonePattern != paintModeSettings->halftonePattern.get())
        paintModeSettings->halftonePattern->assign(dialog.selectedHalftonePattern);
    setSpinEditWithoutEvent(spinEditHalftoneScale, paintModeSettings->getActiveHalfToneLevel256());
    updateHalftonePattern();
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(this, TUiUpdateElementsSet{uePaintModeSettingUpdate}));
}

void TFramePaintModeOptions::miResetHalftonePatternScalesClick()
{
    paintModeSettings->halftonePattern->resetScales();
    if (THalftonePatternManager *patterns = manager())
        patterns->updateSettings(*paintModeSettings->halftonePattern);
    updateHalftonePattern();
}

// Builds the pattern from the current brush frame in a temporary object. The active pattern
// therefore stays as it is when there is no frame, when apply fails or when the result is fixed.
void TFramePaintModeOptions::miUseBrushAsPatternClick()
{
    TBitmapBrush *brush = bitmapBrush();
    TFrame *frame = brush != nullptr ? brush->getFrame(fctIndexedColor, brush->currentFrameIndex()) : nullptr;
    if (frame == nullptr)
        return;
    TManagedHalftonePattern temporary;
    temporary.setPatternLoaded(true);
    if (!temporary.pattern()->apply(*frame))
        return;
    // Frame and pattern could be made, but the outcome does not repeat. This is the one refusal
    // the user is told about; the two earlier ones end silently.
    if (temporary.pattern()->patternType() == ptFixed) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.paintModeSettings.error.brushDoesNotContainHalftonePattern")),
                   mtError, {mbOK});
        return;
    }
    paintModeSettings->halftonePattern->assign(&temporary);
    updateHalftonePattern();
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(this, TUiUpdateElementsSet{uePaintModeSettingUpdate}));
}

// The new formula belongs to this function until the dialog is accepted, and the dialog only
// borrows the pointer. After mrOk the ownership moves into the library's list, and the formula
// becomes the active one before saving.
void TFramePaintModeOptions::btnAddFormulaClick()
{
    TMathLib *lib = mathLib();
    if (lib == nullptr)
        return;
    auto formula = std::make_unique<TFormula>();
    TDlgFormulaSettings dialog(this);
    dialog.formula = formula.get();
    if (showFormulaDialog(dialog) != mrOk)
        return; // the new formula goes with its owner
    lib->formulas().push_back(std::move(formula));
    // The local pointer is empty after the move, so the address has to come from the list.
    lib->setFormula(lib->formulas().back().get());
    lib->saveData();
    fillFormulaList();
}

// The dialog gets the library's own formula, not a copy made here. After mrOk the data is saved
// and the combo box rebuilt, as the title may have changed.
void TFramePaintModeOptions::btnEditFormulaClick()
{
    TMathLib *lib = mathLib();
    if (lib == nullptr || lib->formula() == nullptr)
        return;
    TDlgFormulaSettings dialog(this);
    dialog.formula = lib->formula();
    if (showFormulaDialog(dialog) != mrOk)
        return;
    lib->saveData();
    fillFormulaList();
}

// Deletes the active formula once the user has agreed. At least two are required, so that one is
// left to take over: with A, B and C and B active, A and C remain and A becomes active.
void TFramePaintModeOptions::btnDeleteFormulaClick()
{
    TMathLib *lib = mathLib();
    if (lib == nullptr || lib->formulas().size() <= 1 || lib->formula() == nullptr)
        return;
    if (messageDlg(getTextValue(QStringLiteral("STRING_CONST.paintModeSettings.confirm.deleteFormula")),
                   mtConfirmation, {mbYes, mbNo}) != mrYes)
        return;
    auto &formulas = lib->formulas();
    // Needed for comparing addresses only. The erase destroys the formula, so this pointer must
    // not be followed afterwards.
    TFormula *active = lib->formula();
    formulas.erase(std::remove_if(formulas.begin(), formulas.end(),
                                  [active](const std::unique_ptr<TFormula> &f) { return f.get() == active; }),
                   formulas.end());
    // Until this call the library's active formula is the destroyed one, so it has to be replaced
    // before saving and before the list is filled.
    lib->setFormula(formulas.empty() ? nullptr : formulas.front().get());
    lib->saveData();
    fillFormulaList();
}

// The window goes to the lower left corner of the slot in screen coordinates; slot 3 starts from
// the strip point 96, 32. The slot indexes the levels unchecked and must lie in 0 to 7, which both
// calls in eventFilter ensure by clamping.
void TFramePaintModeOptions::showSlotInZoomWindow(int32_t slot)
{
    if (halftonePatternZoomWindow == nullptr)
        return;
    uint32_t first = 0;
    uint32_t second = 0;
    slotColors(first, second);
    const QPoint position =
        imageHalftonePatterns->mapToGlobal(QPoint(slot * (imageHalftonePatterns->width() / 8), imageHalftonePatterns->height()));
    halftonePatternZoomWindow->setPattern(position, paintModeSettings->halftonePattern->pattern(),
                                          paintModeSettings->halftonePattern->levels[static_cast<size_t>(slot)], first,
                                          second, pixelSize());
}

// Enter, leave and move events are only observed and still reach the base class. A left press and
// a right release are consumed.
bool TFramePaintModeOptions::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != imageHalftonePatterns && watched != shapeDitherSelection)
        return TFrameOptionPanel::eventFilter(watched, event);
    switch (event->type()) {
    // Going from the strip to the selection frame sends a leave and then an enter. The hide timer
    // started by the first is stopped by the second, so the window stays open.
    case QEvent::Enter:
        timerShowPatternZoomWindow->start();
        timerHidePatternZoomWindow->stop();
        break;
    case QEvent::Leave:
        timerShowPatternZoomWindow->stop();
        timerHidePatternZoomWindow->start();
        break;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The preview is prepared during moves even while the window is hidden, so it is ready
        // when the timer shows it.
        if (watched == imageHalftonePatterns) {
            showSlotInZoomWindow(slotAt(static_cast<int32_t>(mouse->position().x())));
        } else {
            // Here x would be relative to the frame, which covers just the selected slot, so the
            // slot is taken from the settings instead.
            showSlotInZoomWindow(std::clamp(paintModeSettings->halftonePatternSlot, 0, 7));
            // Each move restarts the wait while the window is hidden, so over the frame it appears
            // a second after the mouse has come to rest.
            if (halftonePatternZoomWindow != nullptr && !halftonePatternZoomWindow->isVisible())
                timerShowPatternZoomWindow->start();
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // The press may come from the frame, whose own x starts at 0. The way through screen
            // coordinates turns it into an x of the strip: 10 inside the frame on slot 3 becomes
            // 106, again slot 3.
            const int32_t x = static_cast<int32_t>(
                imageHalftonePatterns->mapFromGlobal(mouse->globalPosition().toPoint()).x());
            imageHalftonePatternsMouseDown(x);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            // popup returns at once, and the menu entries act later through their triggered
            // signals.
            popupMenuHalftonePatterns->popup(mouse->globalPosition().toPoint());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return TFrameOptionPanel::eventFilter(watched, event);
}
