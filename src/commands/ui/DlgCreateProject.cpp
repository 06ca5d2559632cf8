/*
 * Collects the values of a new project in a modal dialog and, on OK, has the project manager
 * create and configure it. FPresetData is the working copy: a preset or the remembered settings
 * are loaded into it, showPresetData moves it into the controls, and takeValuesInto reads the
 * controls back. Palette, channel bits, colour indices and constraints are edited in FPresetData
 * directly, while sizes, mirror flags and combo choices stay in the controls until takeValuesInto
 * runs. Controls set from code have their signals blocked, so the code then calls the matching
 * change handler itself where the display depends on it.
 */
#include "commands/ui/DlgCreateProject.h"

#include "commands/ui/DlgColorChannels.h"
#include "commands/ui/DlgColorConstraintSettings.h"
#include "commands/ui/DlgCreateColorPalette.h"
#include "commands/ui/DlgPaletteManagement.h"
#include "commands/ui/DlgProjectPresetEdit.h"
#include "commands/ui/DlgProjectPresetManagement.h"
#include "commands/ui/DlgProjectSettings.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/Preferences.h"
#include "core/PropertyContainerFacade.h"
#include "core/RegIniFile.h"
#include "core/TextTable.h"
#include "core/ui/SpinEditTrackBar.h"
#include "core/ui/UiUtils.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/PaletteFileAccessor.h"
#include "fileio/ProjectManager.h"
#include "image/ColorConstraintProcessor.h"
#include "image/ColorProcessing.h"
#include "image/FramePlanes.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectConfigurations.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// Loading and storing both use this section. Changing it or a value name on one side only makes
// the remembered values read as defaults.
const char *const settingsSection = "TDlgCreateProject\\settings";
const QString colorConstraintsPrefix = QStringLiteral("colorConstraints");

// The most frames a project holds.
constexpr int32_t maxFrameCount = 9999;
// The largest canvas side in pixels.
constexpr int64_t maxCanvasSide = 32768;

// Remembered values when none (or one outside its control's range) is stored.
constexpr int32_t defaultCanvasSize = 64;
// Has to lie within 4..256, the range of the tile controls, because readInRange returns the
// default without testing it.
constexpr int32_t defaultTileSize = 16;

// Combo box entries and the preset modes they stand for.
constexpr TTransparencyPresetMode transparencyModes[] = {tpmAutomatic, tpmGivenIndex, tpmAlpha};
// The positions must follow the item order given to the combo boxes in createControls. Several
// methods also test the bare index, for example 1 and 4 for the background, so inserting an entry
// means changing those tests too.
constexpr TBackgroundPresetMode backgroundModes[] = {bpmNoBackground, bpmGivenIndex, bpmBlack, bpmWhite, bpmColor};

// The reverse of transparencyModes: tpmAlpha gives 2. A mode that is not in the table gives 0, so
// the combo box always gets a valid entry.
int32_t transparencyEntry(TTransparencyPresetMode mode)
{
    for (int32_t i = 0; i < int32_t(std::size(transparencyModes)); ++i)
        if (transparencyModes[i] == mode)
            return i;
    return 0;
}

// Works like transparencyEntry: bpmColor gives 4, and a mode without an entry of its own is shown
// as the first one, "None".
int32_t backgroundEntry(TBackgroundPresetMode mode)
{
    for (int32_t i = 0; i < int32_t(std::size(backgroundModes)); ++i)
        if (backgroundModes[i] == mode)
            return i;
    return 0;
}

// The stored integer when it lies in minimum..maximum, else the default.
int32_t readInRange(const TRegIniFile &ini, const QString &section, const char *name, int32_t minimum,
                    int32_t maximum, int32_t defaultValue)
{
    // An out-of-range value is replaced, not clamped: a stored canvas width of 40000 with the
    // range 1..32768 reads as 64, not as 32768.
    const int32_t value = ini.ReadInteger(section, QLatin1String(name), defaultValue);
    return value >= minimum && value <= maximum ? value : defaultValue;
}

// This and the next helpers return a borrowed pointer, as the Qt parent owns the widget. The
// parent also decides visibility: a control created inside a panel disappears with it.
QSpinBox *makeSpin(QWidget *parent, const char *name, int32_t minimum, int32_t maximum, int32_t value)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(minimum, maximum);
    // Must follow setRange. A new QSpinBox accepts 0..99, so an initial 128 would be cut to 99 if
    // it were set first.
    spin->setValue(value);
    return spin;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

QComboBox *makeCombo(QWidget *parent, const char *name, const QStringList &items)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    // Adding the first item moves the current index from -1 to 0 and emits a signal. Nothing is
    // connected at that time, so no change handler runs.
    combo->addItems(items);
    return combo;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

void setComboIndexWithoutEvent(QComboBox *combo, int32_t index)
{
    // The blocker lasts until the function returns, so the combo's change handler does not run. A
    // caller that needs the handler's effects calls it afterwards, which fixes the order and
    // avoids running it twice.
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

// Platform colour words keep red in the low byte; the preset keeps 0xRRGGBB.
uint32_t swapRedBlue(uint32_t color)
{
    // 0x112233 becomes 0x332211. Bits above the low 24 are dropped, and a second swap restores a
    // 24-bit colour, so one function serves both directions.
    return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
}

void showError(const QString &text)
{
    messageDlg(text, mtError, TMsgDlgButtons{mbOK});
}

} // namespace

// A colour swatch that reacts to the release of the left mouse button.
class TDlgCreateProject::TSwatch : public QFrame {
public:
    // The callback captures the dialog. The swatch is a descendant of that dialog and is destroyed
    // with it, so the captured pointer stays valid for as long as clicks can arrive.
    TSwatch(QWidget *parent, const char *name, std::function<void()> onMouseUp)
        : QFrame(parent), FOnMouseUp(std::move(onMouseUp))
    {
        setObjectName(QLatin1String(name));
        setFrameShape(QFrame::Box);
        setAutoFillBackground(true);
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Qt sends the release to the widget that was pressed even when the pointer has left it.
        // The rectangle test therefore lets the user cancel a click by dragging off the swatch
        // before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && FOnMouseUp)
            FOnMouseUp();
    }

private:
    std::function<void()> FOnMouseUp;
};

namespace {

// Draws the dialog's palette data at whatever size it has, so that a change of the screen's
// resolution redraws it from scratch.
class TCreateProjectPalettePreview : public QWidget {
public:
    // The image is requested anew at each paint instead of being kept, so a palette change needs
    // no more than update() on this widget.
    TCreateProjectPalettePreview(QWidget *parent, std::function<QImage()> render)
        : QWidget(parent), FRender(std::move(render))
    {
        setObjectName(QStringLiteral("imagePalettePreview"));
        // 128 divides evenly by the 16 columns and rows, so the palette cells come out 8 pixels
        // wide and high.
        setFixedSize(128, 128);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, FRender());
    }

private:
    std::function<QImage()> FRender;
};

} // namespace

// The order matters. The controls must exist before the caption is read and before findChildren
// looks for number fields. FPresetData is created after them, so no change handler may fire in
// between, since the handlers dereference it.
TDlgCreateProject::TDlgCreateProject(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgCreateProject"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Create project"));
    createControls();

    // loadPalette rewrites this item's text with the file name appended. Keeping the bare caption
    // lets it build the text afresh each time instead of adding name after name.
    FInitialPaletteComboboxFileLabel = comboboxColorPalette->itemText(2);
    FPresetData = std::make_unique<TProjectPreset>();
    FPresetData->id = TProjectPreset::standardPresetId;
    // Starts from the default settings and lives as long as the dialog. Changes confirmed in the
    // settings dialog gather here until OKBtnClick passes them to the project manager.
    FProjectSettings = std::make_unique<TProjectSettings>();
    loadDefaultProjectSettings(*FProjectSettings);
    // The presets themselves are read in FormShow, so a dialog that is only constructed has an
    // empty list.
    FProjectConfigurations = std::make_unique<TProjectConfigurations>();
    // The number is taken only when a project is created.
    EditProjectName->setText(getTextValue(QStringLiteral("STRING_CONST.UNTITLED")) + QLatin1Char(' ') +
                             QString::number(TProject::untitledProjectCounter()));
    // The number fields get the pop-up slider the preset editor's fields have.
    for (QSpinBox *spin : findChildren<QSpinBox *>())
        addSpinEditTrackBar(spin);
}

// Defined here because destroying the owned preset, settings and configurations needs their
// complete types, which this file includes.
TDlgCreateProject::~TDlgCreateProject() = default;

// Works in three steps: create the controls, connect them, lay them out. Connecting after the
// combo boxes are filled keeps the change handlers from running while FPresetData does not exist
// yet.
void TDlgCreateProject::createControls()
{
    EditProjectName = new QLineEdit(this);
    EditProjectName->setObjectName(QStringLiteral("EditProjectName"));
    // The index is cast straight to TProjectType and compared with its constants, so these entries
    // must stay in the order of that enumeration.
    ComboBoxMediaType = makeCombo(this, "ComboBoxMediaType",
                                  {QStringLiteral("Image or animation"), QStringLiteral("Tile map"),
                                   QStringLiteral("Bitmap font")});
    comboBoxPreset = makeCombo(this, "comboBoxPreset", {});
    // Together with the minimum of 24 characters this makes the width independent of the preset
    // titles. Otherwise a long title would widen the whole dialog, whose size follows its layout.
    comboBoxPreset->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    comboBoxPreset->setMinimumContentsLength(24);
    btnSelectPreset = makeButton(this, "btnSelectPreset", QStringLiteral("Presets..."));

    // The empty captions of the size and frame labels are filled by ComboBoxMediaTypeChange,
    // because the wording depends on whether the canvas is counted in pixels or tiles.
    labelCanvasWidth = makeLabel(this, "labelCanvasWidth", QString());
    // The bounds repeat those in loadRememberedSettings and should change together with them. For
    // a tile map the number counts tiles, so the limit in pixels is checked separately in
    // OKBtnClick.
    spinCanvasWidth = makeSpin(this, "spinCanvasWidth", 1, 32768, 128);
    labelCanvasHeight = makeLabel(this, "labelCanvasHeight", QString());
    spinCanvasHeight = makeSpin(this, "spinCanvasHeight", 1, 32768, 128);
    labelFrameCount = makeLabel(this, "labelFrameCount", QString());
    spinFrameCount = makeSpin(this, "spinFrameCount", 1, 9999, 1);
    btnUseBrushDimensions = makeButton(this, "btnUseBrushDimensions", QStringLiteral("Use brush size"));

    // The tile controls are children of this box, so hiding it for the other project types takes
    // them all out of the layout at once.
    panelTileSettings = new QGroupBox(QStringLiteral("Tiles"), this);
    panelTileSettings->setObjectName(QStringLiteral("panelTileSettings"));
    spinTileWidth = makeSpin(panelTileSettings, "spinTileWidth", 4, 256, 16);
    spinTileHeight = makeSpin(panelTileSettings, "spinTileHeight", 4, 256, 16);
    checkBoxTileMirrorX = new QCheckBox(QStringLiteral("Mirror horizontally"), panelTileSettings);
    checkBoxTileMirrorX->setObjectName(QStringLiteral("checkBoxTileMirrorX"));
    checkBoxTileMirrorY = new QCheckBox(QStringLiteral("Mirror vertically"), panelTileSettings);
    checkBoxTileMirrorY->setObjectName(QStringLiteral("checkBoxTileMirrorY"));

    // The positions are used as numbers elsewhere: 0 is the default palette, 1 the current
    // project's and 2 a file. Entry 2 also has its text changed by loadPalette.
    comboboxColorPalette = makeCombo(this, "comboboxColorPalette",
                                     {QStringLiteral("Default palette"),
                                      QStringLiteral("Palette of the current project"),
                                      QStringLiteral("Palette file:")});
    buttonOpenColorPaletteManager = makeButton(this, "buttonOpenColorPaletteManager", QStringLiteral("..."));
    // The callback reads FPresetData, which is still null here. It runs only when the widget
    // paints, and by then the constructor has filled it.
    imagePalettePreview = new TCreateProjectPalettePreview(this, [this] { return previewImage(); });
    labelRGBAChannels = makeLabel(this, "labelRGBAChannels", QStringLiteral("8-8-8-8"));
    btnDefineRGBAChannels = makeButton(this, "btnDefineRGBAChannels", QStringLiteral("Channels..."));

    // The entries must match transparencyModes position by position, as the index is translated
    // through that table in both directions.
    comboboxTransparency = makeCombo(this, "comboboxTransparency",
                                     {QStringLiteral("Automatic"), QStringLiteral("Palette entry"),
                                      QStringLiteral("Alpha transparency")});
    panelTransparentColorIndex = new QWidget(this);
    panelTransparentColorIndex->setObjectName(QStringLiteral("panelTransparentColorIndex"));
    shapeTransparentColorIndex =
        new TSwatch(panelTransparentColorIndex, "shapeTransparentColorIndex", [this] { shapeTransparentColorIndexMouseUp(); });
    labelTransparentColorIndex = makeLabel(panelTransparentColorIndex, "labelTransparentColorIndex", QStringLiteral("0"));
    // The entries must match backgroundModes position by position. Only entries 1 and 4 need a
    // swatch, for a palette index and a free colour.
    ComboBoxBackground = makeCombo(this, "ComboBoxBackground",
                                   {QStringLiteral("None"), QStringLiteral("Palette entry"),
                                    QStringLiteral("Black (nearest palette entry)"),
                                    QStringLiteral("White (nearest palette entry)"), QStringLiteral("Color")});
    panelBackgroundColor = new QWidget(this);
    panelBackgroundColor->setObjectName(QStringLiteral("panelBackgroundColor"));
    shapeBackgroundColor =
        new TSwatch(panelBackgroundColor, "shapeBackgroundColor", [this] { shapeBackgroundColorMouseUp(); });
    labelBackgroundColor = makeLabel(panelBackgroundColor, "labelBackgroundColor", QStringLiteral("0"));

    btnOptions = makeButton(this, "btnOptions", QStringLiteral("Project settings..."));
    btnEditColorConstraints = makeButton(this, "btnEditColorConstraints", QStringLiteral("Color constraints..."));
    btnSaveAsPreset = makeButton(this, "btnSaveAsPreset", QStringLiteral("Save as preset..."));
    OKBtn = makeButton(this, "OKBtn", QStringLiteral("OK"));
    OKBtn->setDefault(true);
    CancelBtn = makeButton(this, "CancelBtn", QStringLiteral("Cancel"));

    // --- reactions
    connect(comboBoxPreset, &QComboBox::currentIndexChanged, this, [this](int) { comboBoxPresetChange(); });
    // The new index is ignored and the handlers read the combo box themselves. That is what lets
    // showPresetData call the same handlers directly after setting an index with signals blocked.
    connect(ComboBoxMediaType, &QComboBox::currentIndexChanged, this, [this](int) { ComboBoxMediaTypeChange(); });
    connect(comboboxColorPalette, &QComboBox::currentIndexChanged, this,
            [this](int) { comboboxColorPaletteChange(); });
    connect(comboboxTransparency, &QComboBox::currentIndexChanged, this,
            [this](int) { comboboxTransparencyChange(); });
    connect(ComboBoxBackground, &QComboBox::currentIndexChanged, this, [this](int) { ComboBoxBackgroundChange(); });
    connect(btnSelectPreset, &QPushButton::clicked, this, &TDlgCreateProject::btnSelectPresetClick);
    connect(btnUseBrushDimensions, &QPushButton::clicked, this, &TDlgCreateProject::btnUseBrushDimensionsClick);
    connect(buttonOpenColorPaletteManager, &QPushButton::clicked, this,
            &TDlgCreateProject::buttonOpenColorPaletteManagerClick);
    connect(btnDefineRGBAChannels, &QPushButton::clicked, this, &TDlgCreateProject::btnDefineRGBAChannelsClick);
    connect(btnOptions, &QPushButton::clicked, this, &TDlgCreateProject::btnOptionsClick);
    connect(btnEditColorConstraints, &QPushButton::clicked, this, &TDlgCreateProject::btnEditColorConstraintsClick);
    connect(btnSaveAsPreset, &QPushButton::clicked, this, &TDlgCreateProject::btnSaveAsPresetClick);
    connect(OKBtn, &QPushButton::clicked, this, &TDlgCreateProject::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    // --- layout
    auto *tileGrid = new QGridLayout(panelTileSettings);
    tileGrid->addWidget(makeLabel(panelTileSettings, "labelTileWidth", QStringLiteral("Tile width")), 0, 0);
    tileGrid->addWidget(spinTileWidth, 0, 1);
    tileGrid->addWidget(checkBoxTileMirrorX, 0, 2);
    tileGrid->addWidget(makeLabel(panelTileSettings, "labelTileHeight", QStringLiteral("Tile height")), 1, 0);
    tileGrid->addWidget(spinTileHeight, 1, 1);
    tileGrid->addWidget(checkBoxTileMirrorY, 1, 2);

    auto *transparentRow = new QHBoxLayout(panelTransparentColorIndex);
    transparentRow->setContentsMargins(0, 0, 0, 0);
    transparentRow->addWidget(makeLabel(panelTransparentColorIndex, "labelTransparentIndexCaption",
                                        QStringLiteral("Transparent index")));
    transparentRow->addWidget(shapeTransparentColorIndex);
    transparentRow->addWidget(labelTransparentColorIndex);
    transparentRow->addStretch(1);
    auto *backgroundRow = new QHBoxLayout(panelBackgroundColor);
    backgroundRow->setContentsMargins(0, 0, 0, 0);
    backgroundRow->addWidget(makeLabel(panelBackgroundColor, "labelBackgroundCaption", QStringLiteral("Background")));
    backgroundRow->addWidget(shapeBackgroundColor);
    backgroundRow->addWidget(labelBackgroundColor);
    backgroundRow->addStretch(1);

    auto *form = new QGridLayout;
    int32_t row = 0;
    form->addWidget(makeLabel(this, "labelProjectName", QStringLiteral("Name")), row, 0);
    form->addWidget(EditProjectName, row++, 1, 1, 2);
    form->addWidget(makeLabel(this, "labelPreset", QStringLiteral("Preset")), row, 0);
    form->addWidget(comboBoxPreset, row, 1);
    form->addWidget(btnSelectPreset, row++, 2);
    form->addWidget(makeLabel(this, "labelMediaType", QStringLiteral("Type")), row, 0);
    form->addWidget(ComboBoxMediaType, row++, 1);
    form->addWidget(labelCanvasWidth, row, 0);
    form->addWidget(spinCanvasWidth, row++, 1);
    form->addWidget(labelCanvasHeight, row, 0);
    form->addWidget(spinCanvasHeight, row, 1);
    form->addWidget(btnUseBrushDimensions, row++, 2);
    form->addWidget(labelFrameCount, row, 0);
    form->addWidget(spinFrameCount, row++, 1);
    form->addWidget(panelTileSettings, row++, 0, 1, 3);

    auto *paletteBox = new QGroupBox(QStringLiteral("Colors"), this);
    paletteBox->setObjectName(QStringLiteral("panelColors"));
    auto *paletteGrid = new QGridLayout(paletteBox);
    auto *paletteRow = new QHBoxLayout;
    paletteRow->addWidget(comboboxColorPalette, 1);
    paletteRow->addWidget(buttonOpenColorPaletteManager);
    paletteGrid->addWidget(makeLabel(paletteBox, "labelColorPalette", QStringLiteral("Palette")), 0, 0);
    paletteGrid->addLayout(paletteRow, 0, 1);
    auto *channelRow = new QHBoxLayout;
    channelRow->addWidget(labelRGBAChannels);
    channelRow->addStretch(1);
    channelRow->addWidget(btnDefineRGBAChannels);
    paletteGrid->addWidget(makeLabel(paletteBox, "labelChannels", QStringLiteral("Channel bits (RGBA)")), 1, 0);
    paletteGrid->addLayout(channelRow, 1, 1);
    paletteGrid->addWidget(makeLabel(paletteBox, "labelTransparency", QStringLiteral("Transparency")), 2, 0);
    paletteGrid->addWidget(comboboxTransparency, 2, 1);
    paletteGrid->addWidget(panelTransparentColorIndex, 3, 1);
    paletteGrid->addWidget(makeLabel(paletteBox, "labelBackground", QStringLiteral("Background")), 4, 0);
    paletteGrid->addWidget(ComboBoxBackground, 4, 1);
    paletteGrid->addWidget(panelBackgroundColor, 5, 1);
    // Spans rows 0 to 5 beside the other colour controls and is aligned to the top, so it keeps
    // its place when the swatch rows in 3 and 5 are hidden.
    paletteGrid->addWidget(imagePalettePreview, 0, 2, 6, 1, Qt::AlignTop);
    form->addWidget(paletteBox, row++, 0, 1, 3);

    auto *extras = new QHBoxLayout;
    extras->addWidget(btnOptions);
    extras->addWidget(btnEditColorConstraints);
    extras->addWidget(btnSaveAsPreset);
    extras->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(extras);
    layout->addLayout(buttons);
    // Ties the dialog to the size its layout asks for. The user cannot resize it, and it shrinks
    // or grows when panels are hidden or shown.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// --- showing -------------------------------------------------------------------------------------

void TDlgCreateProject::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // A spontaneous show event comes from the window system, for instance when a minimized window
    // is restored. Running FormShow then would overwrite what the user has already entered.
    if (!event->spontaneous())
        FormShow();
}

// Builds the starting state in layers: the preset list, the values of its selected entry, then the
// remembered settings on top. The final showPresetData is needed because loadRememberedSettings
// changes only FPresetData and the preset selection.
void TDlgCreateProject::FormShow()
{
    // An unreadable preset file leaves the list empty; the remembered settings serve alone.
    FProjectConfigurations->loadPresets();
    fillPresetList();
    loadRememberedSettings();
    showPresetData();
}

// Looks the preset up by id at each call, so no stale object is kept. The pointer is borrowed from
// FProjectConfigurations and can be null, which callers must test. Do not hold it across a change
// to the preset list.
TProjectPreset *TDlgCreateProject::selectedPreset() const
{
    if (comboBoxPreset->currentIndex() < 0)
        return nullptr;
    return FProjectConfigurations->getById(comboBoxPreset->currentData().toString());
}

// Moves the selection only and does not load the preset's values. Callers follow it with
// comboBoxPresetChange, or assign the preset themselves as loadRememberedSettings does. An unknown
// id returns false and leaves the selection alone.
bool TDlgCreateProject::selectPresetById(const QString &id)
{
    const int32_t index = comboBoxPreset->findData(id);
    if (index < 0)
        return false;
    setComboIndexWithoutEvent(comboBoxPreset, index);
    return true;
}

void TDlgCreateProject::fillPresetList()
{
    // Entries carry the preset's id rather than the object: the management dialog may free
    // presets while the list still shows them.
    const QString remembered = comboBoxPreset->currentIndex() >= 0 ? comboBoxPreset->currentData().toString() : QString();
    {
        // Clearing and refilling would emit several index changes, each loading a preset and its
        // palette. With signals blocked, the single call at the end does that work once, for the
        // final selection.
        const QSignalBlocker blocker(comboBoxPreset);
        comboBoxPreset->clear();
        // The standard preset always leads the list when it exists. The loop below skips it by
        // comparing pointers, so it is not listed twice; without a standard preset the loop adds
        // everything.
        const TProjectPreset *standard = FProjectConfigurations->getById(TProjectPreset::standardPresetId);
        if (standard)
            comboBoxPreset->addItem(standard->title, standard->id);
        for (const auto &preset : FProjectConfigurations->presets())
            if (preset.get() != standard)
                comboBoxPreset->addItem(preset->title, preset->id);
        // The previous selection is found again by id. If that preset is gone, the first entry is
        // taken, and an empty list gets -1, which selectedPreset reports as null.
        const int32_t index = remembered.isEmpty() ? -1 : comboBoxPreset->findData(remembered);
        comboBoxPreset->setCurrentIndex(index >= 0 ? index : (comboBoxPreset->count() > 0 ? 0 : -1));
    }
    comboBoxPresetChange();
}

void TDlgCreateProject::comboBoxPresetChange()
{
    // The values go into FPresetData, and the dialog's later edits are made there rather than on
    // the listed preset. Without a selection the remembered settings take the preset's place.
    if (TProjectPreset *preset = selectedPreset())
        FPresetData->assign(*preset);
    else
        loadRememberedSettings();
    showPresetData();
}

// Applies the remembered preset first and then the stored values over it. A value read here but
// not stored gets this method's default, not the preset's value. Fields that are not read here,
// such as pixelSize, keep what the preset gave them.
void TDlgCreateProject::loadRememberedSettings()
{
    const std::unique_ptr<TRegIniFile> ini = openDialogsRegistry();
    const QString section = QString::fromLatin1(settingsSection);
    QString presetId = ini->ReadString(section, QStringLiteral("presetId"), TProjectPreset::standardPresetId);
    // The default passed to ReadString covers a missing entry; this covers one that was stored as
    // an empty string.
    if (presetId.isEmpty())
        presetId = TProjectPreset::standardPresetId;
    // An id that no longer exists leaves both the selection and FPresetData as they were, and the
    // stored values below are applied all the same.
    if (comboBoxPreset->count() > 0 && selectPresetById(presetId)) {
        if (TProjectPreset *preset = selectedPreset())
            FPresetData->assign(*preset);
    }

    // A value outside the range its control allows reads as the default.
    TProjectPreset &p = *FPresetData;
    p.projectType = TProjectType(readInRange(*ini, section, "projectType", 0, 2, 0));
    p.canvasWidth = readInRange(*ini, section, "canvasWidth", 1, 32768, defaultCanvasSize);
    p.canvasHeight = readInRange(*ini, section, "canvasHeight", 1, 32768, defaultCanvasSize);
    p.frameCount = readInRange(*ini, section, "frameCount", 1, maxFrameCount, 1);
    p.tileWidth = readInRange(*ini, section, "tileWidth", 4, 256, defaultTileSize);
    p.tileHeight = readInRange(*ini, section, "tileHeight", 4, 256, defaultTileSize);
    p.tileMirrorX = ini->ReadBool(section, QStringLiteral("tileMirrorX"), false);
    p.tileMirrorY = ini->ReadBool(section, QStringLiteral("tileMirrorY"), false);
    // An empty folder stands for the standard palettes folder, which paletteFileName fills in when
    // the name is needed.
    p.paletteFolder = ini->ReadString(section, QStringLiteral("paletteFolder"), QString());
    p.paletteFile = ini->ReadString(section, QStringLiteral("paletteFile"), QString());
    p.channelBitDepthSettings.redBits = readInRange(*ini, section, "channelRedBits", 1, 8, 8);
    p.channelBitDepthSettings.greenBits = readInRange(*ini, section, "channelGreenBits", 1, 8, 8);
    p.channelBitDepthSettings.blueBits = readInRange(*ini, section, "channelBlueBits", 1, 8, 8);
    p.channelBitDepthSettings.alphaBits = readInRange(*ini, section, "channelAlphaBits", 1, 8, 8);
    // The undefined mode is accepted as a stored value and kept. transparencyEntry decides which
    // entry the combo box then shows.
    p.transparencyPresetMode =
        TTransparencyPresetMode(readInRange(*ini, section, "transparencyPresetMode", tpmUndefined, tpmAlpha, tpmGivenIndex));
    p.transparencyColorIndex = readInRange(*ini, section, "transparencyColorIndex", 0, 255, 0);
    p.backgroundPresetMode =
        TBackgroundPresetMode(readInRange(*ini, section, "backgroundPresetMode", bpbUndefined, bpmColor, bpmNoBackground));
    p.backgroundColorIndex = readInRange(*ini, section, "backgroundColorIndex", 0, 255, 0);
    // The upper bound of 0xFFFFFF keeps the value to 24 bits in the preset's 0xRRGGBB form. A
    // negative or larger stored number reads as black.
    p.backgroundColor = uint32_t(readInRange(*ini, section, "backgroundColor", 0, 0xFFFFFF, 0));
    // Gives the constraints access to the same open settings object. It borrows the pointer, so
    // ini has to outlive it, which the order of declaration ensures.
    TPropertyContainerFacade facade(ini.get());
    p.colorConstraints->load(facade, section, colorConstraintsPrefix);
}

// Writes from FPresetData and not from the controls, so takeValuesInto has to run first. Value
// names and the constraints prefix must match those in loadRememberedSettings.
void TDlgCreateProject::storeRememberedSettings()
{
    const std::unique_ptr<TRegIniFile> ini = openDialogsRegistry();
    const QString section = QString::fromLatin1(settingsSection);
    // Without a selected preset the id stored earlier stays in place.
    if (const TProjectPreset *preset = selectedPreset())
        ini->WriteString(section, QStringLiteral("presetId"), preset->id);
    const TProjectPreset &p = *FPresetData;
    ini->WriteInteger(section, QStringLiteral("projectType"), p.projectType);
    ini->WriteInteger(section, QStringLiteral("canvasWidth"), p.canvasWidth);
    ini->WriteInteger(section, QStringLiteral("canvasHeight"), p.canvasHeight);
    ini->WriteInteger(section, QStringLiteral("frameCount"), p.frameCount);
    ini->WriteInteger(section, QStringLiteral("tileWidth"), p.tileWidth);
    ini->WriteInteger(section, QStringLiteral("tileHeight"), p.tileHeight);
    ini->WriteBool(section, QStringLiteral("tileMirrorX"), p.tileMirrorX);
    ini->WriteBool(section, QStringLiteral("tileMirrorY"), p.tileMirrorY);
    ini->WriteString(section, QStringLiteral("paletteFolder"), p.paletteFolder);
    ini->WriteString(section, QStringLiteral("paletteFile"), p.paletteFile);
    ini->WriteInteger(section, QStringLiteral("channelRedBits"), p.channelBitDepthSettings.redBits);
    ini->WriteInteger(section, QStringLiteral("channelGreenBits"), p.channelBitDepthSettings.greenBits);
    ini->WriteInteger(section, QStringLiteral("channelBlueBits"), p.channelBitDepthSettings.blueBits);
    ini->WriteInteger(section, QStringLiteral("channelAlphaBits"), p.channelBitDepthSettings.alphaBits);
    ini->WriteInteger(section, QStringLiteral("transparencyPresetMode"), p.transparencyPresetMode);
    ini->WriteInteger(section, QStringLiteral("transparencyColorIndex"), p.transparencyColorIndex);
    ini->WriteInteger(section, QStringLiteral("backgroundPresetMode"), p.backgroundPresetMode);
    ini->WriteInteger(section, QStringLiteral("backgroundColorIndex"), p.backgroundColorIndex);
    ini->WriteInteger(section, QStringLiteral("backgroundColor"), int32_t(p.backgroundColor));
    TPropertyContainerFacade facade(ini.get());
    p.colorConstraints->save(facade, section, colorConstraintsPrefix);
}

// Pushes FPresetData into the controls with signals blocked and then calls the handlers in a fixed
// order. The media type comes first because it sets labels and visible panels, and the palette
// precedes the swatches that show its colours.
void TDlgCreateProject::showPresetData()
{
    const TProjectPreset &p = *FPresetData;
    setComboIndexWithoutEvent(ComboBoxMediaType, std::clamp(int32_t(p.projectType), 0, 2));
    ComboBoxMediaTypeChange();
    // 0 leaves what the control shows.
    if (p.canvasWidth != 0)
        setSpinEditWithoutEvent(spinCanvasWidth, p.canvasWidth);
    if (p.canvasHeight != 0)
        setSpinEditWithoutEvent(spinCanvasHeight, p.canvasHeight);
    if (p.frameCount != 0)
        setSpinEditWithoutEvent(spinFrameCount, p.frameCount);
    // The tile width decides for the mirror flags as well: a preset with width 0 leaves both check
    // boxes as they are, whatever its flags say.
    if (p.tileWidth != 0) {
        setSpinEditWithoutEvent(spinTileWidth, p.tileWidth);
        setCheckBoxWithoutEvent(checkBoxTileMirrorX, p.tileMirrorX);
        setCheckBoxWithoutEvent(checkBoxTileMirrorY, p.tileMirrorY);
    }
    if (p.tileHeight != 0)
        setSpinEditWithoutEvent(spinTileHeight, p.tileHeight);

    // The current project's palette is never restored: it is another project's next time.
    setComboIndexWithoutEvent(comboboxColorPalette, p.paletteFile.isEmpty() ? 0 : 2);
    // Reads the palette combo box to choose its source, so the index must already be set. It also
    // refreshes the preview and the swatches.
    loadPalette();
    updateChannelLabel();

    setComboIndexWithoutEvent(ComboBoxBackground, backgroundEntry(p.backgroundPresetMode));
    ComboBoxBackgroundChange();
    setComboIndexWithoutEvent(comboboxTransparency, transparencyEntry(p.transparencyPresetMode));
    comboboxTransparencyChange();
    updateSwatches();
}

void TDlgCreateProject::fitHeight()
{
    // Showing or hiding a panel only marks the layout as outdated. Activating it first makes
    // adjustSize work with the new size hint instead of the one from before the change.
    if (QLayout *l = layout())
        l->activate();
    adjustSize();
}

void TDlgCreateProject::ComboBoxMediaTypeChange()
{
    const int32_t type = ComboBoxMediaType->currentIndex();
    const bool tileMap = type == ptTileMap;
    panelTileSettings->setVisible(tileMap);
    // The same number means different things: 20 is 20 pixels for an image but 20 tiles for a tile
    // map, which is 320 pixels with tiles 16 wide.
    labelCanvasWidth->setText(getTextValue(tileMap ? QStringLiteral("STRING_CONST.newProject.label.widthAsTiles")
                                                   : QStringLiteral("STRING_CONST.newProject.label.widthAsPixels")));
    labelCanvasHeight->setText(getTextValue(tileMap ? QStringLiteral("STRING_CONST.newProject.label.heightAsTiles")
                                                    : QStringLiteral("STRING_CONST.newProject.label.heightAsPixels")));
    labelFrameCount->setText(getTextValue(tileMap ? QStringLiteral("STRING_CONST.newProject.label.framesAsTileMaps")
                                                  : QStringLiteral("STRING_CONST.newProject.label.framesAsFrames")));
    // A brush is measured in pixels, so its size would be wrong in fields that count tiles.
    btnUseBrushDimensions->setVisible(!tileMap);
    // Disabling keeps the number in the field. takeValuesInto still reads it, and it is available
    // again when another type is chosen.
    spinFrameCount->setEnabled(type != ptBitmapFont);
    fitHeight();
}

void TDlgCreateProject::comboboxTransparencyChange()
{
    panelTransparentColorIndex->setVisible(comboboxTransparency->currentIndex() == 1);
    fitHeight();
}

void TDlgCreateProject::ComboBoxBackgroundChange()
{
    const int32_t entry = ComboBoxBackground->currentIndex();
    // Both entries share one swatch, which shows a palette entry for 1 and a free colour for 4.
    // The swatch is therefore redrawn on a change between them even though the panel stays
    // visible.
    panelBackgroundColor->setVisible(entry == 1 || entry == 4);
    updateSwatches();
    fitHeight();
}

// Must be called after a change to the palette, a colour index or the background entry, since the
// swatches do not follow FPresetData by themselves. The indices are clamped because a preset may
// carry one outside the 256 entries.
void TDlgCreateProject::updateSwatches()
{
    const TProjectPreset &p = *FPresetData;
    if (ComboBoxBackground->currentIndex() == 4)
        TColorDialogUtil::printColor(shapeBackgroundColor, labelBackgroundColor, p.backgroundColor);
    else
        TColorDialogUtil::printColorIndexed(shapeBackgroundColor, labelBackgroundColor, p.paletteData,
                                            std::clamp(p.backgroundColorIndex, 0, 255));
    TColorDialogUtil::printColorIndexed(shapeTransparentColorIndex, labelTransparentColorIndex, p.paletteData,
                                        std::clamp(p.transparencyColorIndex, 0, 255));
}

void TDlgCreateProject::updateChannelLabel()
{
    const TChannelBitDepthSettings &c = FPresetData->channelBitDepthSettings;
    // Channels of 5, 6, 5 and 8 bits read as "5-6-5-8", in the order red, green, blue, alpha.
    labelRGBAChannels->setText(
        QStringLiteral("%1-%2-%3-%4").arg(c.redBits).arg(c.greenBits).arg(c.blueBits).arg(c.alphaBits));
}

// --- palette -------------------------------------------------------------------------------------

QString TDlgCreateProject::paletteFileName() const
{
    // Returns an empty string when no file is chosen, which loadPalette takes as a reason to stay
    // with the default palette.
    const TProjectPreset &p = *FPresetData;
    if (p.paletteFile.isEmpty())
        return QString();
    return joinPath(p.paletteFolder.isEmpty() ? getPalettesFolder() : p.paletteFolder, p.paletteFile);
}

// Rebuilds the palette from its source every time and reduces the channels last. Because it never
// starts from the reduced colours, going from 8 bits to 3 and back to 8 restores the full colours.
void TDlgCreateProject::loadPalette()
{
    TProjectPreset &p = *FPresetData;
    // This is also the result when the chosen source gives nothing: no current project, no layer
    // with frames, no file name, or a file that cannot be read.
    p.paletteData = defaultColorPalette;
    const QString fileName = paletteFileName();
    comboboxColorPalette->setItemText(2, p.paletteFile.isEmpty()
                                             ? FInitialPaletteComboboxFileLabel + QStringLiteral(" ---")
                                             : FInitialPaletteComboboxFileLabel + QLatin1Char(' ') + p.paletteFile);
    const int32_t source = comboboxColorPalette->currentIndex();
    if (source == 1 && currentProject) {
        const TProjectLayer *layer = currentProject->getLayerStack().getActiveLayerWithFrames();
        if (layer && layer->framePlanes())
            if (const TRGBTable8 *table = layer->framePlanes()->getRootRGBTablePtr())
                p.paletteData = *table;
    } else if (source == 2 && !fileName.isEmpty()) {
        QString error;
        TFileAccessorManager *accessors = fileAccessorManager();
        TPaletteFileAccessor *accessor = accessors ? accessors->getMatchingPaletteFileAccessor(fileName, error) : nullptr;
        // The file is read into a separate table, so a load that fails halfway cannot leave a mix
        // of old and new colours in the preset.
        TRGBTable8 table = p.paletteData;
        if (!accessor) {
            // A reason given by the accessor manager is more specific and is kept; the general
            // text is used only when there is none.
            if (error.isEmpty())
                error = getTextValue(QStringLiteral("STRING_CONST.003C"));
        } else if (accessor->loadFromFile(fileName, table)) {
            p.paletteData = table;
            // The search for an accessor shares this variable, so it is emptied to make sure that
            // a successful load shows no message.
            error.clear();
        } else {
            error = accessor->lastError();
            if (error.isEmpty())
                error = getTextValue(QStringLiteral("STRING_CONST.003B"));
        }
        // The dialog goes on with the default palette.
        if (!error.isEmpty())
            showError(error);
    }
    const TChannelBitDepthSettings &c = p.channelBitDepthSettings;
    // With 8 bits in all three colour channels there is nothing to reduce. The alpha depth is not
    // tested, as the reduction takes only red, green and blue.
    if (c.redBits != 8 || c.greenBits != 8 || c.blueBits != 8)
        TColorProcessing::rebitTableChannels(&p.paletteData, c.redBits, c.greenBits, c.blueBits);
    imagePalettePreview->update();
    updateSwatches();
}

QImage TDlgCreateProject::previewImage() const
{
    // Draws at the widget's current size with rounded cell edges. At 128 pixels rounding changes
    // nothing, since column 3 starts at 3 x 128 / 16 = 24 exactly.
    return renderPaletteGridPreview(FPresetData->paletteData, imagePalettePreview->width(),
                                    imagePalettePreview->height(), true);
}

void TDlgCreateProject::comboboxColorPaletteChange()
{
    // Choosing the file entry with no file known asks for one at once. The called method ends with
    // loadPalette itself, so returning here avoids loading twice. If the user cancels, the entry
    // stays selected and the default palette is shown.
    if (comboboxColorPalette->currentIndex() == 2 && FPresetData->paletteFile.isEmpty()) {
        buttonOpenColorPaletteManagerClick();
        return;
    }
    loadPalette();
}

void TDlgCreateProject::buttonOpenColorPaletteManagerClick()
{
    TProjectPreset &p = *FPresetData;
    QString fileName = paletteFileName();
    // fileName carries the current file into the selection dialog and the chosen one out. It is
    // used only after a confirmed choice, so cancelling keeps the preset's file.
    if (selectPaletteFileWithDialog(this, fileName)) {
        const QFileInfo info(fileName);
        QString folder = info.absolutePath();
        // QFileInfo returns a path without a closing slash, except for a root folder such as "/".
        // The test adds one where it is missing without doubling it there.
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        // The standard folder is stored as an empty string, so the preset follows whatever
        // getPalettesFolder returns later instead of fixing today's path.
        p.paletteFolder = folder == getPalettesFolder() ? QString() : folder;
        p.paletteFile = info.fileName();
        // Blocked so that the change handler does not load the palette as well; the call below
        // does it once, for a new choice and for a cancelled one.
        setComboIndexWithoutEvent(comboboxColorPalette, 2);
    }
    loadPalette();
}

// --- buttons -------------------------------------------------------------------------------------

void TDlgCreateProject::btnUseBrushDimensionsClick()
{
    const IDrawingFramework *framework = getDrawingFramework();
    const TBitmapBrush *brush = framework ? framework->brush() : nullptr;
    // Without a drawing framework or a brush the fields keep their values.
    if (!brush)
        return;
    // setValue limits the brush's numbers to the range of each field, so the frame count cannot
    // exceed 9999.
    spinCanvasWidth->setValue(brush->width());
    spinCanvasHeight->setValue(brush->height());
    spinFrameCount->setValue(brush->getFrameCount());
}

void TDlgCreateProject::btnDefineRGBAChannelsClick()
{
    // The dialog edits a local set of depths, so cancelling leaves the preset's values and the
    // palette untouched.
    TChannelBitDepthSettings bits = FPresetData->channelBitDepthSettings;
    if (!editChannelBitDepths(this, bits))
        return;
    FPresetData->channelBitDepthSettings = bits;
    updateChannelLabel();
    // The palette is fetched again from its source, because the table held now may already be
    // reduced and would not regain detail when the depths are raised.
    loadPalette();
}

void TDlgCreateProject::btnOptionsClick()
{
    TDlgProjectSettings dialog(this);
    dialog.projectSettings().assign(*FProjectSettings, false);
    // The pixel size is kept in the preset, not in FProjectSettings, so it has to be put in after
    // assign, which might otherwise replace it. On OK it is taken back the same way.
    dialog.projectSettings().setPixelSize(FPresetData->pixelSize);
    // Lends the dialog the palette held in FPresetData, which outlives this local dialog.
    dialog.projectRGBTable = &FPresetData->paletteData;
    dialog.projectUsesAlphaTransparency = comboboxTransparency->currentIndex() == 2;
    dialog.defaultSettingsMode = false;
    if (dialog.exec() != mrOk)
        return;
    // Reached only after OK; until then the edits exist only in the dialog's own settings.
    FProjectSettings->assign(dialog.projectSettings(), false);
    FPresetData->pixelSize = dialog.projectSettings().pixelSize();
}

void TDlgCreateProject::btnEditColorConstraintsClick()
{
    // Hands over the constraints object held by FPresetData itself, so nothing is copied back
    // here. The same object is later stored with the remembered settings and passed on when the
    // project is configured.
    editColorConstraintSettings(this, *FPresetData->colorConstraints, FPresetData->paletteData);
}

void TDlgCreateProject::btnSelectPresetClick()
{
    TDlgProjectPresetManagement dialog(this);
    dialog.projectConfigurations = FProjectConfigurations.get();
    // Borrowed from the configurations lent on the line above. After exec the preset may be gone,
    // so the code below goes on with ids and does not use this pointer again.
    dialog.preselectedPreset = selectedPreset();
    const int32_t result = dialog.exec();
    QString chosenId;
    if (result == mrOk)
        if (const TProjectPreset *chosen = dialog.getSelectedPreset())
            chosenId = chosen->id;
    // Runs after a cancel too, because the management dialog may have changed the list before it
    // was closed. Refilling also reloads the selected preset's values into the controls.
    fillPresetList();
    // Only a confirmed choice that is still in the list replaces the selection, and
    // comboBoxPresetChange then loads its values.
    if (!chosenId.isEmpty() && selectPresetById(chosenId))
        comboBoxPresetChange();
}

void TDlgCreateProject::btnSaveAsPresetClick()
{
    auto preset = std::make_unique<TProjectPreset>();
    // Collects the current entries into the new preset without writing them to FPresetData. The
    // project name becomes the title offered in the editor.
    takeValuesInto(*preset);
    TDlgProjectPresetEdit editor(this);
    editor.selectedPreset->assign(*preset);
    // The notes came along with the values of the preset the dialog started from and describe that
    // one, not the new preset.
    editor.selectedPreset->notes.clear();
    if (editor.exec() != mrOk)
        return;
    preset->assign(*editor.selectedPreset);
    // Copied before the move below, after which preset is null and its id can no longer be read.
    const QString id = preset->id;
    FProjectConfigurations->add(std::move(preset));
    FProjectConfigurations->sort();
    // A preset that cannot be written stays in the list of this showing.
    FProjectConfigurations->savePresets();
    fillPresetList();
    // Refilling the list keeps the earlier selection, so the new preset has to be selected by id
    // and loaded explicitly.
    if (selectPresetById(id))
        comboBoxPresetChange();
}

void TDlgCreateProject::shapeBackgroundColorMouseUp()
{
    TProjectPreset &p = *FPresetData;
    // Entry 1 picks an index from the palette, and the index is stored only when the selection is
    // confirmed. Otherwise a free colour is picked.
    if (ComboBoxBackground->currentIndex() == 1) {
        int32_t index = std::clamp(p.backgroundColorIndex, 0, 255);
        if (TColorDialogUtil::selectColorPaletteEntry(shapeBackgroundColor, p.paletteData, index))
            p.backgroundColorIndex = index;
    } else {
        // The colour dialog expects red in the low byte, so 0xFF8000 goes in as 0x0080FF and is
        // swapped back afterwards. A colour that returns unchanged survives both swaps as it was.
        uint32_t color = swapRedBlue(p.backgroundColor & 0xFFFFFF);
        TColorDialogUtil::selectColor(color);
        p.backgroundColor = swapRedBlue(color) & 0xFFFFFF;
    }
    updateSwatches();
}

void TDlgCreateProject::shapeTransparentColorIndexMouseUp()
{
    TProjectPreset &p = *FPresetData;
    int32_t index = std::clamp(p.transparencyColorIndex, 0, 255);
    // The local index is written back only when an entry was picked, so cancelling keeps the
    // stored one.
    if (TColorDialogUtil::selectColorPaletteEntry(shapeTransparentColorIndex, p.paletteData, index))
        p.transparencyColorIndex = index;
    updateSwatches();
}

// --- OK ------------------------------------------------------------------------------------------

void TDlgCreateProject::takeValuesInto(TProjectPreset &target)
{
    // Brings over what has no control of its own here, such as the palette, channel bits and
    // constraints. OKBtnClick passes FPresetData itself, and the test avoids assigning an object
    // to itself.
    if (&target != FPresetData.get())
        target.assign(*FPresetData);
    // Commits text still being typed in a field. When Enter triggers OK the field keeps the focus,
    // so its last digits might otherwise not be part of value().
    for (QSpinBox *spin : {spinCanvasWidth, spinCanvasHeight, spinFrameCount, spinTileWidth, spinTileHeight})
        spin->interpretText();
    target.title = EditProjectName->text();
    target.projectType = TProjectType(std::clamp(ComboBoxMediaType->currentIndex(), 0, 2));
    target.canvasWidth = spinCanvasWidth->value();
    target.canvasHeight = spinCanvasHeight->value();
    target.frameCount = spinFrameCount->value();
    target.tileWidth = spinTileWidth->value();
    target.tileHeight = spinTileHeight->value();
    target.tileMirrorX = checkBoxTileMirrorX->isChecked();
    target.tileMirrorY = checkBoxTileMirrorY->isChecked();
    // A file name is kept only while the file entry is selected. showPresetData picks the palette
    // source from this name, so a leftover one would bring the file back next time. The colours in
    // paletteData are not affected.
    if (comboboxColorPalette->currentIndex() != 2) {
        target.paletteFile.clear();
        target.paletteFolder.clear();
    }
    // The clamp turns an index of -1, meaning no selection, into the first entry instead of
    // reading outside the table.
    target.backgroundPresetMode = backgroundModes[std::clamp(ComboBoxBackground->currentIndex(), 0, 4)];
    target.transparencyPresetMode = transparencyModes[std::clamp(comboboxTransparency->currentIndex(), 0, 2)];
    const TChannelBitDepthSettings &c = target.channelBitDepthSettings;
    // Here alpha counts as well, unlike in loadPalette: 8-8-8-1 leaves the palette colours alone
    // but is still a defined channel depth.
    target.channelBitDepthDefined = c.redBits != 8 || c.greenBits != 8 || c.blueBits != 8 || c.alphaBits != 8;
}

// The order is fixed: the controls are read first, since the channels, the stored settings, the
// size check and the configuration all work from FPresetData.
void TDlgCreateProject::OKBtnClick()
{
    takeValuesInto(*FPresetData);
    FProjectSettings->setChannels(FPresetData->channelBitDepthSettings);
    // Comes before the checks, so the entries are remembered even when the size is refused or the
    // project cannot be created.
    storeRememberedSettings();

    const TProjectPreset &p = *FPresetData;
    int64_t width = p.canvasWidth;
    int64_t height = p.canvasHeight;
    // The limit applies to pixels, so tile counts are multiplied out: 128 tiles of 256 pixels give
    // 32768 and pass, while 129 give 33024 and are refused.
    if (p.projectType == ptTileMap) {
        width *= p.tileWidth;
        height *= p.tileHeight;
    }
    if (width > maxCanvasSide || height > maxCanvasSide) {
        showError(getTextValue(QStringLiteral("STRING_CONST.0186")));
        // Returns without a modal result, so the dialog stays open and the size can be corrected.
        return;
    }

    TProjectManager *manager = projectManager();
    TProject *created = manager ? manager->createNewProject() : nullptr;
    // created is non-null only when there is a manager, so the manager needs no test of its own
    // here or in the clean-up below.
    if (created && manager->configure(created, *FPresetData, *FProjectSettings)) {
        // Advances only after success, so a cancelled or failed attempt does not use up a number.
        TProject::setUntitledProjectCounter(TProject::untitledProjectCounter() + 1);
        project = created;
        setModalResult(mrOk);
        return;
    }
    // A half-configured project would stay listed without a window to show it.
    if (created)
        manager->deleteProject(created);
    // Unlike a canvas that is too large, this failure closes the dialog with a cancel result, so
    // the caller receives no project.
    project = nullptr;
    showError(getTextValue(QStringLiteral("STRING_CONST.000D")));
    setModalResult(mrCancel);
}

void TDlgCreateProject::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter that reaches the dialog confirms it through the button's own click path. While OK
        // is disabled the key is swallowed without effect.
        if (OKBtn->isEnabled())
            OKBtn->click();
        // Keeps the key from the base class, whose own handling of Enter could activate a button a
        // second time.
        return;
    }
    TBaseForm::keyPressEvent(event);
}

// Returns null both for a cancel and for a failed creation, which has already been reported. The
// project was created through the project manager, so it outlives this local dialog, and the
// pointer is read before the dialog is destroyed.
TProject *showCreateProjectDialog(QWidget *owner)
{
    TDlgCreateProject dialog(owner);
    if (dialog.exec() != mrOk)
        return nullptr;
    return dialog.project;
}
