/*
 * Asks for a new canvas size and a method, either scaling the image or keeping its pixels at one
 * of nine anchors, and carries out the resize from its own OK handler. The size edits count units,
 * which are pixels normally and tiles in a tile map; tileWidth and tileHeight convert between the
 * two. Width, height, percentages and the remembered ratio depend on each other, so the handlers
 * update the other edits without events, while menu adjustments through setWidth and setHeight let
 * the events run. The project must be set before the dialog is shown, because FormShow takes the
 * starting size from it.
 */
#include "commands/ui/DlgResizeProject.h"

#include <new>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "commands/ProcessingUtil.h"
#include "core/DialogService.h"
#include "core/RegIniFile.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "core/ui/UiUtils.h"
#include "history/OperationHistory.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"

namespace {

// A canvas side holds at most this many pixels.
constexpr int64_t maxCanvasSide = 32768;
// Far above maxCanvasSide on purpose of display: an oversized entry stays visible with OK disabled
// instead of being cut down while it is typed.
constexpr int32_t maxSpinValue = 100000000;

const QString settingsSection = QStringLiteral("TDlgResizeProject");
const QString repositionModeKey = QStringLiteral("repositionMode");

// Rounded half away from zero, kept within what a spin edit can show.
int64_t roundedSpinValue(double value)
{
    // NaN and both infinities all become the maximum, even negative infinity. For finite values
    // the clamp comes before llround, so the rounded result always fits; 2.5 becomes 3.
    if (!std::isfinite(value))
        return maxSpinValue;
    return std::llround(std::clamp(value, double(-maxSpinValue), double(maxSpinValue)));
}

int32_t toSpin(int64_t value)
{
    // Clamping happens in 64 bits before the narrowing, so 3000000000 becomes 100000000 rather
    // than wrapping, and negative values become 0.
    return int32_t(std::clamp<int64_t>(value, 0, maxSpinValue));
}

TBitmapBrush *currentBrush()
{
    // Null when there is no drawing framework or it has no brush; the callers test for it each
    // time.
    IDrawingFramework *framework = getDrawingFramework();
    return framework ? framework->brush() : nullptr;
}

QSpinBox *createSizeSpin(QWidget *parent, const char *name, int32_t minimum, int32_t value)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    // The range has to precede the value: a new QSpinBox allows only 0 to 99 and would cut the
    // initial 128 down to 99.
    spin->setRange(minimum, maxSpinValue);
    spin->setValue(value);
    spin->setMinimumWidth(100);
    return spin;
}

} // namespace

TDlgResizeProject::TDlgResizeProject(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgResizeProject"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Resize"));

    // --- size
    auto *sizeBox = new QGroupBox(QStringLiteral("New size"), this);
    labelProjectWidth = new QLabel(QStringLiteral("Width:"), sizeBox);
    labelProjectWidth->setObjectName(QStringLiteral("labelProjectWidth"));
    labelProjectHeight = new QLabel(QStringLiteral("Height:"), sizeBox);
    labelProjectHeight->setObjectName(QStringLiteral("labelProjectHeight"));
    // 0 can be typed so that an empty size shows as such (OK is disabled) instead of turning into 1.
    spinEditWidth = createSizeSpin(sizeBox, "spinEditWidth", 0, 128);
    spinEditHeight = createSizeSpin(sizeBox, "spinEditHeight", 0, 128);
    spinEditWidthPercent = createSizeSpin(sizeBox, "spinEditWidthPercent", 1, 1);
    spinEditHeightPercent = createSizeSpin(sizeBox, "spinEditHeightPercent", 1, 1);
    spinEditWidthPercent->setSuffix(QStringLiteral(" %"));
    spinEditHeightPercent->setSuffix(QStringLiteral(" %"));
    labelXabsolute = new QLabel(QStringLiteral("pixels"), sizeBox);
    labelXabsolute->setObjectName(QStringLiteral("labelXabsolute"));
    labelYabsolute = new QLabel(QStringLiteral("pixels"), sizeBox);
    labelYabsolute->setObjectName(QStringLiteral("labelYabsolute"));
    checkBoxAspectRatio = new QCheckBox(QStringLiteral("Keep the aspect ratio"), sizeBox);
    checkBoxAspectRatio->setObjectName(QStringLiteral("checkBoxAspectRatio"));
    btnAdjust = new QToolButton(sizeBox);
    btnAdjust->setObjectName(QStringLiteral("btnAdjust"));
    btnAdjust->setText(QStringLiteral("Adjust"));
    btnAdjust->setToolTip(QStringLiteral("Quick adjustments of the size"));
    // Without this a click could move the focus to the button, and btnAdjustClick could no longer
    // tell which size the user was editing.
    btnAdjust->setFocusPolicy(Qt::NoFocus);

    auto *sizeLayout = new QGridLayout(sizeBox);
    sizeLayout->addWidget(labelProjectWidth, 0, 0);
    sizeLayout->addWidget(spinEditWidth, 0, 1);
    sizeLayout->addWidget(labelXabsolute, 0, 2);
    sizeLayout->addWidget(spinEditWidthPercent, 0, 3);
    sizeLayout->addWidget(labelProjectHeight, 1, 0);
    sizeLayout->addWidget(spinEditHeight, 1, 1);
    sizeLayout->addWidget(labelYabsolute, 1, 2);
    sizeLayout->addWidget(spinEditHeightPercent, 1, 3);
    sizeLayout->addWidget(checkBoxAspectRatio, 2, 0, 1, 3);
    sizeLayout->addWidget(btnAdjust, 2, 3, Qt::AlignRight);

    popupMenuAdjustments = new QMenu(this);
    popupMenuAdjustments->setObjectName(QStringLiteral("popupMenuAdjustments"));
    auto addItem = [this](const char *name, const QString &caption) {
        QAction *action = popupMenuAdjustments->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    menuItemSetFrameSize = addItem("menuItemSetFrameSize", QStringLiteral("Size of the frame"));
    menuItemSetBrushSize = addItem("menuItemSetBrushSize", QStringLiteral("Size of the brush"));
    popupMenuAdjustments->addSeparator();
    menuItemDouble = addItem("menuItemDouble", QStringLiteral("Double"));
    menuItemTriple = addItem("menuItemTriple", QStringLiteral("Triple"));
    menuItemHalf = addItem("menuItemHalf", QStringLiteral("Half"));
    menuItemDivideByThree = addItem("menuItemDivideByThree", QStringLiteral("Divide by three"));
    popupMenuAdjustments->addSeparator();
    menuItemAddBrushWidth = addItem("menuItemAddBrushWidth", QStringLiteral("Add the brush width"));
    menuItemAddBrushHeight = addItem("menuItemAddBrushHeight", QStringLiteral("Add the brush height"));
    menuItemAddFrameWidth = addItem("menuItemAddFrameWidth", QStringLiteral("Add the frame width"));
    menuItemAddFrameHeight = addItem("menuItemAddFrameHeight", QStringLiteral("Add the frame height"));

    // --- scaling
    auto *modeBox = new QGroupBox(QStringLiteral("Method"), this);
    radioScaleImage = new QRadioButton(QStringLiteral("Scale the image"), modeBox);
    radioScaleImage->setObjectName(QStringLiteral("radioScaleImage"));
    radioScaleImage->setChecked(true);
    ComboboxScaleMode = new QComboBox(modeBox);
    ComboboxScaleMode->setObjectName(QStringLiteral("ComboboxScaleMode"));
    ComboboxScaleMode->addItems({QStringLiteral("Simple (drop or repeat pixels)"),
                                 QStringLiteral("Resample, keep the palette"),
                                 QStringLiteral("Resample, one optimised palette"),
                                 QStringLiteral("Resample, optimised palette per frame")});
    comboBoxResampleAlgorithm = new QComboBox(modeBox);
    comboBoxResampleAlgorithm->setObjectName(QStringLiteral("comboBoxResampleAlgorithm"));
    comboBoxResampleAlgorithm->addItems({QStringLiteral("Bilinear"), QStringLiteral("Bicubic"),
                                         QStringLiteral("Lanczos")});
    // Hidden, with dithering disabled below, to match the first scale mode, which does not
    // resample.
    comboBoxResampleAlgorithm->setVisible(false);
    CheckBoxDither = new QCheckBox(QStringLiteral("Dither"), modeBox);
    CheckBoxDither->setObjectName(QStringLiteral("CheckBoxDither"));
    CheckBoxDither->setEnabled(false);
    RadioReposition = new QRadioButton(QStringLiteral("Keep the pixels, place them at:"), modeBox);
    RadioReposition->setObjectName(QStringLiteral("RadioReposition"));

    FAnchorGroup = new QButtonGroup(this);
    // Tool buttons are not exclusive by themselves; the group is what unchecks the previous anchor
    // when another is checked.
    FAnchorGroup->setExclusive(true);
    auto *anchorGrid = new QGridLayout;
    anchorGrid->setSpacing(2);
    static const char *const anchorNames[9] = {"btnTopLeft",    "btnTopCenter", "btnTopRight",
                                               "btnLeftCenter", "btnCenter",    "btnRightCenter",
                                               "btnBottomLeft", "btnBottomCenter", "btnBottomRight"};
    static const char16_t anchorGlyphs[9] = {u'\u2196', u'\u2191', u'\u2197', u'\u2190', u'\u25CF',
                                             u'\u2192', u'\u2199', u'\u2193', u'\u2198'};
    for (int i = 0; i < 9; ++i) {
        auto *button = new QToolButton(modeBox);
        button->setObjectName(QString::fromLatin1(anchorNames[i]));
        button->setText(QString(QChar(anchorGlyphs[i])));
        button->setCheckable(true);
        button->setFixedSize(26, 26);
        button->setFocusPolicy(Qt::NoFocus);
        // The nine anchor modes must be consecutive values from rsmTopLeft, ordered row by row
        // like the names and glyphs. Index 5, for example, lands in row 1, column 2 as
        // btnRightCenter and stands for rsmTopLeft + 5.
        FAnchorGroup->addButton(button, TScaling::rsmTopLeft + i);
        anchorGrid->addWidget(button, i / 3, i % 3);
        FAnchorButtons[size_t(i)] = button;
        // clicked comes from the user, not from setChecked, so restoring an anchor in
        // setRepositionMode does not switch the method to repositioning.
        connect(button, &QToolButton::clicked, this, [this] { RadioReposition->setChecked(true); });
    }
    // These members are further names for the buttons in FAnchorButtons, so the indices here must
    // follow the order of anchorNames.
    btnTopLeft = FAnchorButtons[0];
    btnTopCenter = FAnchorButtons[1];
    btnTopRight = FAnchorButtons[2];
    btnLeftCenter = FAnchorButtons[3];
    btnCenter = FAnchorButtons[4];
    btnRightCenter = FAnchorButtons[5];
    btnBottomLeft = FAnchorButtons[6];
    btnBottomCenter = FAnchorButtons[7];
    btnBottomRight = FAnchorButtons[8];
    btnCenter->setChecked(true);

    auto *modeLayout = new QGridLayout(modeBox);
    modeLayout->addWidget(radioScaleImage, 0, 0, 1, 2);
    modeLayout->addWidget(ComboboxScaleMode, 1, 0, 1, 2);
    modeLayout->addWidget(comboBoxResampleAlgorithm, 2, 0);
    modeLayout->addWidget(CheckBoxDither, 2, 1);
    modeLayout->addWidget(RadioReposition, 3, 0, 1, 2);
    modeLayout->addLayout(anchorGrid, 4, 0, 1, 2, Qt::AlignLeft);

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(BitBtn2);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(sizeBox);
    layout->addWidget(modeBox);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The connections are made after the initial values are set, so building the dialog does not
    // run handlers that expect every control and a valid ratio.
    connect(spinEditWidth, &QSpinBox::valueChanged, this, [this](int) { spinEditWidthChange(); });
    connect(spinEditHeight, &QSpinBox::valueChanged, this, [this](int) { spinEditHeightChange(); });
    connect(spinEditWidthPercent, &QSpinBox::valueChanged, this, [this](int) { spinEditWidthPercentChange(); });
    connect(spinEditHeightPercent, &QSpinBox::valueChanged, this, [this](int) { spinEditHeightPercentChange(); });
    connect(checkBoxAspectRatio, &QCheckBox::toggled, this, [this](bool) { checkBoxAspectRatioClick(); });
    connect(ComboboxScaleMode, &QComboBox::currentIndexChanged, this, [this](int) { ComboboxScaleModeChange(true); });
    connect(comboBoxResampleAlgorithm, &QComboBox::currentIndexChanged, this,
            [this](int) { ComboboxScaleModeChange(false); });
    connect(btnAdjust, &QToolButton::clicked, this, &TDlgResizeProject::btnAdjustClick);
    connect(btnOk, &QPushButton::clicked, this, &TDlgResizeProject::btnOkClick);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    connect(menuItemSetFrameSize, &QAction::triggered, this, [this] {
        if (project)
            setPixelSize(project->getWidth(), project->getHeight());
    });
    connect(menuItemSetBrushSize, &QAction::triggered, this, [this] {
        // The brush is fetched again when the item is triggered rather than kept from the time the
        // menu was built.
        if (TBitmapBrush *brush = currentBrush())
            setPixelSize(brush->width(), brush->height());
    });
    connect(menuItemDouble, &QAction::triggered, this, [this] { scaleDimension(2.0); });
    connect(menuItemTriple, &QAction::triggered, this, [this] { scaleDimension(3.0); });
    connect(menuItemHalf, &QAction::triggered, this, [this] { scaleDimension(0.5); });
    // The result is rounded to whole units: a width of 100 becomes 33.
    connect(menuItemDivideByThree, &QAction::triggered, this, [this] { scaleDimension(1.0 / 3.0); });
    connect(menuItemAddBrushWidth, &QAction::triggered, this, [this] {
        if (TBitmapBrush *brush = currentBrush())
            addWidth(brush->width());
    });
    connect(menuItemAddBrushHeight, &QAction::triggered, this, [this] {
        if (TBitmapBrush *brush = currentBrush())
            addHeight(brush->height());
    });
    connect(menuItemAddFrameWidth, &QAction::triggered, this, [this] {
        if (project)
            addWidth(project->getWidth());
    });
    connect(menuItemAddFrameHeight, &QAction::triggered, this, [this] {
        if (project)
            addHeight(project->getHeight());
    });
}

TDlgResizeProject::~TDlgResizeProject() = default;

// --- units -------------------------------------------------------------------------------------

bool TDlgResizeProject::isTileMap() const
{
    return project && project->isTileMappingEnabled();
}

int32_t TDlgResizeProject::tileWidth() const
{
    // A unit of 1 means pixels, which makes the conversions by tileWidth neutral for ordinary
    // projects. The lower bound of 1 also keeps a reported tile size of 0 from causing a division
    // by zero.
    if (!isTileMap() || !commandTileMapHooks().tileSize)
        return 1;
    return std::max(commandTileMapHooks().tileSize(*project).x, 1);
}

int32_t TDlgResizeProject::tileHeight() const
{
    // Same rule as for the width: 1 without a tile map or without the hook, and never less than 1.
    if (!isTileMap() || !commandTileMapHooks().tileSize)
        return 1;
    return std::max(commandTileMapHooks().tileSize(*project).y, 1);
}

int64_t TDlgResizeProject::currentWidth() const
{
    // Measured in units, not always pixels. The integer division drops an incomplete tile: 100
    // pixels with tiles 16 wide count as 6. Without a project the answer is 0, which callers test
    // before dividing.
    return project ? project->getWidth() / tileWidth() : 0;
}

int64_t TDlgResizeProject::currentHeight() const
{
    return project ? project->getHeight() / tileHeight() : 0;
}

// --- helpers -----------------------------------------------------------------------------------

void TDlgResizeProject::updateOkButton()
{
    // The 64-bit type matters, since the spin maximum times a tile size of 32 exceeds 32 bits.
    // With tiles 16 wide, 2048 units give exactly 32768 pixels and pass, while 2049 give 32784 and
    // disable OK.
    const int64_t w = spinEditWidth->value();
    const int64_t h = spinEditHeight->value();
    btnOk->setEnabled(w > 0 && h > 0 && w * tileWidth() <= maxCanvasSide && h * tileHeight() <= maxCanvasSide);
}

void TDlgResizeProject::updateAspectRatio()
{
    const int32_t h = spinEditHeight->value();
    // A height of 0 yields the neutral ratio 1. A width of 0 yields the ratio 0, which is why code
    // dividing by FAspectRatio first checks that it is positive.
    FAspectRatio = h == 0 ? 1.0 : double(spinEditWidth->value()) / double(h);
}

void TDlgResizeProject::updatePercentages()
{
    // The percentages are relative to the project's present size. They are set without events
    // because their handlers would derive the size from the rounded figure: 333 of 1000 shows as
    // 33 %, which would turn the width into 330.
    const int64_t cw = currentWidth();
    const int64_t ch = currentHeight();
    if (cw > 0)
        setSpinEditWithoutEvent(spinEditWidthPercent,
                                toSpin(roundedSpinValue(double(spinEditWidth->value()) * 100.0 / double(cw))));
    if (ch > 0)
        setSpinEditWithoutEvent(spinEditHeightPercent,
                                toSpin(roundedSpinValue(double(spinEditHeight->value()) * 100.0 / double(ch))));
}

void TDlgResizeProject::setSize(int64_t w, int64_t h)
{
    // Both edits are set silently, so a locked ratio cannot change one side while the other is
    // being set. What the handlers would have done is then done here, and the ratio is taken from
    // the new size.
    setSpinEditWithoutEvent(spinEditWidth, toSpin(w));
    setSpinEditWithoutEvent(spinEditHeight, toSpin(h));
    updatePercentages();
    updateAspectRatio();
    updateOkButton();
}

void TDlgResizeProject::setPixelSize(int64_t w, int64_t h)
{
    // Divides downwards, so a brush narrower than one tile gives a width of 0 and OK is disabled.
    setSize(w / tileWidth(), h / tileHeight());
}

void TDlgResizeProject::setWidth(int64_t w)
{
    // An unchanged value would emit no signal and leave nothing to update.
    if (toSpin(w) == spinEditWidth->value())
        return;
    // Unlike setSize this lets the event run: spinEditWidthChange adapts the height to a locked
    // ratio and updates OK. It does not touch the percentages, so they are refreshed afterwards,
    // when both sides are final.
    spinEditWidth->setValue(toSpin(w));
    updatePercentages();
}

void TDlgResizeProject::setHeight(int64_t h)
{
    if (toSpin(h) == spinEditHeight->value())
        return;
    // The event runs here as well, so a locked ratio changes the width before the percentages are
    // computed.
    spinEditHeight->setValue(toSpin(h));
    updatePercentages();
}

void TDlgResizeProject::addWidth(int64_t n)
{
    const int64_t tile = tileWidth();
    // The pixels to add are rounded up to whole tiles so that the added part fits: 20 pixels with
    // tiles 16 wide give (20 + 15) / 16 = 2 tiles. In pixel units n is added as it is.
    setWidth(spinEditWidth->value() + (n + tile - 1) / tile);
}

void TDlgResizeProject::addHeight(int64_t n)
{
    const int64_t tile = tileHeight();
    setHeight(spinEditHeight->value() + (n + tile - 1) / tile);
}

TScaling::TResizeMode TDlgResizeProject::getRepositionMode() const
{
    // The position in the array gives the mode, the reverse of the numbering used when the buttons
    // were created.
    for (size_t i = 0; i < FAnchorButtons.size(); ++i)
        if (FAnchorButtons[i]->isChecked())
            return TScaling::TResizeMode(TScaling::rsmTopLeft + int(i));
    return TScaling::rsmCenter;
}

void TDlgResizeProject::setRepositionMode(TScaling::TResizeMode mode)
{
    // The centre is checked first as the fallback; a mode outside the nine anchors, such as one of
    // the scaling modes, leaves it checked. For a valid mode the exclusive group then unchecks it.
    btnCenter->setChecked(true);
    if (mode >= TScaling::rsmTopLeft && mode <= TScaling::rsmBottomRight)
        FAnchorButtons[size_t(mode - TScaling::rsmTopLeft)]->setChecked(true);
}

void TDlgResizeProject::loadSettings()
{
    // Restoring the scale mode can emit currentIndexChanged, whose handler would check
    // radioScaleImage and so override a remembered choice to reposition. The flag suppresses that.
    FRestoring = true;
    loadFromRegistry(QString());
    FRestoring = false;
    const auto registry = openDialogsRegistry();
    // When no value is stored, the anchor checked now serves as the default. The clamp runs before
    // the cast, and setRepositionMode maps what lies below the anchors to the centre.
    const int32_t mode = registry->ReadInteger(settingsSection, repositionModeKey, getRepositionMode());
    setRepositionMode(TScaling::TResizeMode(std::clamp(mode, 0, int32_t(TScaling::rsmBottomRight))));
}

void TDlgResizeProject::storeSettings()
{
    storeToRegistry(QString());
    const auto registry = openDialogsRegistry();
    registry->WriteInteger(settingsSection, repositionModeKey, getRepositionMode());
}

// --- handlers ----------------------------------------------------------------------------------

void TDlgResizeProject::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Only a show made by the program initialises the controls; one from the window system must
    // keep what the user has entered.
    if (!event->spontaneous())
        FormShow();
}

void TDlgResizeProject::FormShow()
{
    ComboboxScaleMode->setCurrentIndex(0);
    comboBoxResampleAlgorithm->setCurrentIndex(0);
    loadSettings();
    // Called directly because no signal arrives when the restored index equals the one already
    // set. Passing false leaves the restored method alone.
    ComboboxScaleModeChange(false);
    if (isTileMap()) {
        // This follows loadSettings so that it overrides a remembered choice to scale: a tile map
        // can only be repositioned here, and its sizes are labelled as tiles.
        RadioReposition->setChecked(true);
        for (QWidget *control : {static_cast<QWidget *>(radioScaleImage), static_cast<QWidget *>(CheckBoxDither),
                                 static_cast<QWidget *>(ComboboxScaleMode),
                                 static_cast<QWidget *>(comboBoxResampleAlgorithm)})
            control->setEnabled(false);
        const QString tiles = getTextValue(QStringLiteral("STRING_CONST.dlgResizeProject.label.dimensionAsTiles"));
        labelXabsolute->setText(tiles);
        labelYabsolute->setText(tiles);
    }
    // Set after the settings are loaded, so the edits start from this project's size whatever was
    // restored.
    if (project)
        setPixelSize(project->getWidth(), project->getHeight());
    // Repeated for the case without a project, where setPixelSize has not run and the edits hold
    // other values.
    updateAspectRatio();
    updatePercentages();
    spinEditWidth->setFocus();
    spinEditWidth->selectAll();
}

void TDlgResizeProject::spinEditWidthChange()
{
    // The ratio is used but not recomputed, so rounding does not pile up over several edits. With
    // a start of 200 by 150, a width of 100 gives a height of 75.
    if (checkBoxAspectRatio->isChecked() && FAspectRatio > 0)
        setSpinEditWithoutEvent(spinEditHeight,
                                toSpin(roundedSpinValue(double(spinEditWidth->value()) / FAspectRatio)));
    updateOkButton();
}

void TDlgResizeProject::spinEditHeightChange()
{
    // Multiplying needs no check for a zero ratio, unlike the division in the width handler.
    if (checkBoxAspectRatio->isChecked())
        setSpinEditWithoutEvent(spinEditWidth,
                                toSpin(roundedSpinValue(double(spinEditHeight->value()) * FAspectRatio)));
    updateOkButton();
}

void TDlgResizeProject::spinEditWidthPercentChange()
{
    // Computed in 64 bits and rounded down: 50 % of 101 gives 50. The width is set without an
    // event, so the follow-up work is done below.
    setSpinEditWithoutEvent(spinEditWidth, toSpin(currentWidth() * spinEditWidthPercent->value() / 100));
    // Only the other side's percentage is recomputed, from its rounded height; the one being typed
    // is left as it is, so the text does not change under the user.
    if (checkBoxAspectRatio->isChecked() && FAspectRatio > 0) {
        setSpinEditWithoutEvent(spinEditHeight,
                                toSpin(roundedSpinValue(double(spinEditWidth->value()) / FAspectRatio)));
        const int64_t ch = currentHeight();
        if (ch > 0)
            setSpinEditWithoutEvent(
                spinEditHeightPercent,
                toSpin(roundedSpinValue(double(spinEditHeight->value()) * 100.0 / double(ch))));
    }
    updateOkButton();
}

void TDlgResizeProject::spinEditHeightPercentChange()
{
    // Mirrors the width handler: the height is rounded down from the percentage, and the width
    // follows by the ratio.
    setSpinEditWithoutEvent(spinEditHeight, toSpin(currentHeight() * spinEditHeightPercent->value() / 100));
    if (checkBoxAspectRatio->isChecked()) {
        setSpinEditWithoutEvent(spinEditWidth,
                                toSpin(roundedSpinValue(double(spinEditHeight->value()) * FAspectRatio)));
        const int64_t cw = currentWidth();
        if (cw > 0)
            setSpinEditWithoutEvent(
                spinEditWidthPercent,
                toSpin(roundedSpinValue(double(spinEditWidth->value()) * 100.0 / double(cw))));
    }
    updateOkButton();
}

void TDlgResizeProject::checkBoxAspectRatioClick()
{
    // The ratio is fixed at the moment of ticking, from the sizes shown then and not from the
    // project's size.
    if (checkBoxAspectRatio->isChecked())
        updateAspectRatio();
}

void TDlgResizeProject::ComboboxScaleModeChange(bool fromScaleMode)
{
    // Index 0 is the simple mode; the others resample and so offer an algorithm and dithering.
    // Dithering stays disabled for a tile map even then.
    const bool resampling = ComboboxScaleMode->currentIndex() > 0;
    CheckBoxDither->setEnabled(resampling && !isTileMap());
    comboBoxResampleAlgorithm->setVisible(resampling);
    // Choosing a scale mode implies the wish to scale, so the method switches with it, except
    // while settings are being restored.
    if (fromScaleMode && !FRestoring)
        radioScaleImage->setChecked(true);
}

void TDlgResizeProject::scaleDimension(double factor)
{
    // A percentage edit counts as its side. When no size had the focus but the ratio is locked,
    // the larger side is scaled and the other follows: doubling 300 by 200 gives 600 by 400. Equal
    // sides go by the height. With the ratio unlocked there is no way to choose, so the user is
    // asked to select a size.
    QSpinBox *target = adjustmentTarget;
    if (target == spinEditWidth || target == spinEditWidthPercent) {
        setWidth(roundedSpinValue(double(spinEditWidth->value()) * factor));
    } else if (target == spinEditHeight || target == spinEditHeightPercent) {
        setHeight(roundedSpinValue(double(spinEditHeight->value()) * factor));
    } else if (checkBoxAspectRatio->isChecked()) {
        if (spinEditWidth->value() > spinEditHeight->value())
            setWidth(roundedSpinValue(double(spinEditWidth->value()) * factor));
        else
            setHeight(roundedSpinValue(double(spinEditHeight->value()) * factor));
    } else {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.dlgResizeProject.selectDimensionToAdjust")), mtError,
                   TMsgDlgButtons{mbOK});
    }
}

void TDlgResizeProject::btnAdjustClick()
{
    // The menu takes the focus while it is open: remember which size the user was editing.
    adjustmentTarget = nullptr;
    QWidget *focused = QApplication::focusWidget();
    // The focus may lie on the spin edit or on a widget inside it, so both are accepted.
    for (QSpinBox *spin : {spinEditWidth, spinEditHeight, spinEditWidthPercent, spinEditHeightPercent})
        if (focused && (focused == spin || spin->isAncestorOf(focused)))
            adjustmentTarget = spin;
    const bool hasBrush = currentBrush() != nullptr;
    // The brush items have nothing to work with when there is no brush; the others stay enabled.
    for (QAction *action : {menuItemSetBrushSize, menuItemAddBrushWidth, menuItemAddBrushHeight})
        action->setEnabled(hasBrush);
    popupMenuAdjustments->exec(btnAdjust->mapToGlobal(QPoint(0, btnAdjust->height())));
}

void TDlgResizeProject::btnOkClick()
{
    if (!project)
        return;
    // Values typed but not yet taken by the spin edits count.
    for (QSpinBox *spin : {spinEditWidth, spinEditHeight})
        spin->interpretText();
    // Read only after both edits have interpreted their text, since taking over a typed width can
    // also change the height through the ratio.
    const int64_t w = spinEditWidth->value();
    const int64_t h = spinEditHeight->value();
    // The same limit as the OK button shows: in tiles the canvas must stay within its pixel limit too.
    updateOkButton();
    // The button's state covers the limit in pixels, whereas w and h are units and are compared
    // directly as well.
    if (!btnOk->isEnabled() || w < 1 || h < 1 || w > maxCanvasSide || h > maxCanvasSide)
        return;
    // An unchanged size counts as a cancel, even if another method was chosen: nothing is resized
    // and the choices are not stored.
    if (w == currentWidth() && h == currentHeight()) {
        setModalResult(mrCancel);
        return;
    }
    // mrOk is set before the resize is tried, so it does not mean success; showResizeProjectDialog
    // therefore also asks resized().
    setModalResult(mrOk);
    if (radioScaleImage->isChecked() && !isTileMap()) {
        // The entries of both combo boxes must keep the order of their enums: the first list
        // supplies modes 0 to 3, the second counts up from smBilinear, so index 2 becomes
        // smBilinear + 2.
        resizeMode = TScaling::TResizeMode(std::clamp(ComboboxScaleMode->currentIndex(), 0, 3));
        sampleMode = TSampleMode(smBilinear + std::clamp(comboBoxResampleAlgorithm->currentIndex(), 0, 2));
    } else {
        resizeMode = getRepositionMode();
        sampleMode = smNone;
    }
    // Stored before the resize, so the choices are remembered even if it fails.
    storeSettings();

    // Override cursors stack, so this call needs the restoreOverrideCursor at the end; a return
    // added in between would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TProcessingUtil::cancelAnyTooling(project, true, false, false);
    const int32_t fill = sharedGlobalUIValues ? sharedGlobalUIValues->backgroundColor() : 0;
    // A failed resize leaves the project as it was.
    bool failureShown = false;
    // Running out of memory must not leave through the dialog's event loop: the resize makes
    // everything aside before it changes the project, so it is simply not done.
    try {
        // Units are turned back into pixels here. The check above limits both products to 32768,
        // so they fit the narrower type.
        FResized = TProcessingUtil::resize(*project, int32_t(w * tileWidth()), int32_t(h * tileHeight()),
                                           resizeMode, sampleMode, CheckBoxDither->isChecked(), fill, true,
                                           &failureShown);
    } catch (const std::bad_alloc &) {
        FResized = false;
        project->backupActiveFrameData();
    }
    // The general error message appears only if the resize has not already reported the failure
    // itself.
    if (FResized)
        project->setUnsavedChanges(true);
    else if (!failureShown)
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.0016")), mtError, TMsgDlgButtons{mbOK});
    // The combined operation is closed after success and failure alike, so later edits are not
    // added to it.
    if (TOperationHistory *history = project->operationHistory())
        history->closeCombinedOperation();
    QApplication::restoreOverrideCursor();
}

void TDlgResizeProject::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Calls the handler directly, which checks the limits again after taking over typed text.
        // The key is consumed even if OK is disabled.
        if (btnOk->isEnabled())
            btnOkClick();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool showResizeProjectDialog(QWidget *parent, TProject *project)
{
    if (!project)
        return false;
    TDlgResizeProject dialog(parent);
    dialog.project = project;
    // True only if the canvas was really resized; a cancel, an unchanged size and a failed resize
    // all answer false.
    return dialog.exec() == mrOk && dialog.resized();
}
