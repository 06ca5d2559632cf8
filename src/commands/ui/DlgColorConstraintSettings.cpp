/*
 * Edits colour constraints through two settings objects, so that nothing leaks out before OK.
 * Showing the dialog copies FSettings into FWorking and fills the controls from it; the colour
 * picker changes only FWorking. OK reads the controls into FWorking and then copies that back to
 * FSettings. The two free functions wrap this for a plain settings object and for a project, and
 * write their target only after mrOk.
 */
#include "commands/ui/DlgColorConstraintSettings.h"

#include "commands/ui/DlgColorPalette.h"
#include "core/DialogService.h"
#include "core/ui/SpinEditTrackBar.h"
#include "image/ColorConstraintProcessor.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "tilemap/TileMapEngine.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QCheckBox *makeCheckBox(QWidget *parent, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// The range has to be set before the value: a new QSpinBox runs from 0 to 99, so a start value of
// 256 would be cut to 99.
QSpinBox *makeSpin(QWidget *parent, const char *name, int32_t minimum, int32_t maximum, int32_t value)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

// The start values given to the controls here last only until FormShow loads the caller's
// settings.
TDlgColorConstraintSettings::TDlgColorConstraintSettings(QWidget *parent)
    : TBaseForm(parent), FSettings(std::make_unique<TColorConstraintSettings>()),
      FWorking(std::make_unique<TColorConstraintSettings>())
{
    setObjectName(QStringLiteral("DlgColorConstraintSettings"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Color constraints"));

    auto *globalBox = new QGroupBox(QStringLiteral("Global colors"), this);
    checkBoxAllowGlobalColors =
        makeCheckBox(globalBox, "checkBoxAllowGlobalColors", QStringLiteral("Colors allowed everywhere:"));
    labelColorsAllowedEveryWhere = makeLabel(globalBox, "labelColorsAllowedEveryWhere", QStringLiteral("---"));
    labelColorsAllowedEveryWhere->setWordWrap(true);
    labelColorsAllowedEveryWhere->setMinimumWidth(220);
    btnSelectGlobalColors = new QPushButton(QStringLiteral("Select..."), globalBox);
    btnSelectGlobalColors->setObjectName(QStringLiteral("btnSelectGlobalColors"));

    auto *frameBox = new QGroupBox(QStringLiteral("Whole frame"), this);
    checkBoxLimitOverallColors =
        makeCheckBox(frameBox, "checkBoxLimitOverallColors", QStringLiteral("Limit the number of colors to"));
    spinEditMaxOverallColors = makeSpin(frameBox, "spinEditMaxOverallColors", 2, 256, 256);
    checkBoxLimitMaxPaletteIndex =
        makeCheckBox(frameBox, "checkBoxLimitMaxPaletteIndex", QStringLiteral("Highest palette index allowed"));
    // This is an index and not a count, so it ends at 255, while the number of colours above goes
    // up to 256.
    spinEditMaxPaletteEntry = makeSpin(frameBox, "spinEditMaxPaletteEntry", 3, 255, 255);

    auto *tileBox = new QGroupBox(QStringLiteral("Tiles"), this);
    checkBoxLimitOnTiles = makeCheckBox(tileBox, "checkBoxLimitOnTiles", QStringLiteral("Check the colors per tile"));
    labelTileSize = makeLabel(tileBox, "labelTileSize", QStringLiteral("Tile size (width x height):"));
    spinEditTileWidth = makeSpin(tileBox, "spinEditTileWidth", 1, 256, 8);
    spinEditTileHeight = makeSpin(tileBox, "spinEditTileHeight", 1, 256, 8);
    labelLimitColorsPerTile = makeLabel(tileBox, "labelLimitColorsPerTile", QStringLiteral("Colors per tile:"));
    spinEditColorsPerTile = makeSpin(tileBox, "spinEditColorsPerTile", 2, 64, 64);
    checkBoxUseTilePalettes = makeCheckBox(tileBox, "checkBoxUseTilePalettes",
                                           QStringLiteral("Use tile palettes (consecutive palette entries)"));
    checkBoxUseColor0InsteadOfTilePaletteColor0 =
        makeCheckBox(tileBox, "checkBoxUseColor0InsteadOfTilePaletteColor0",
                     QStringLiteral("Use color 0 instead of the first color of each tile palette"));

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    auto *globalLayout = new QGridLayout(globalBox);
    globalLayout->addWidget(checkBoxAllowGlobalColors, 0, 0, 1, 2);
    globalLayout->addWidget(labelColorsAllowedEveryWhere, 1, 0);
    globalLayout->addWidget(btnSelectGlobalColors, 1, 1, Qt::AlignTop);
    globalLayout->setColumnStretch(0, 1);

    auto *frameLayout = new QGridLayout(frameBox);
    frameLayout->addWidget(checkBoxLimitOverallColors, 0, 0);
    frameLayout->addWidget(spinEditMaxOverallColors, 0, 1);
    frameLayout->addWidget(checkBoxLimitMaxPaletteIndex, 1, 0);
    frameLayout->addWidget(spinEditMaxPaletteEntry, 1, 1);
    frameLayout->setColumnStretch(0, 1);

    auto *tileLayout = new QGridLayout(tileBox);
    tileLayout->addWidget(checkBoxLimitOnTiles, 0, 0, 1, 3);
    tileLayout->addWidget(labelTileSize, 1, 0);
    tileLayout->addWidget(spinEditTileWidth, 1, 1);
    tileLayout->addWidget(spinEditTileHeight, 1, 2);
    tileLayout->addWidget(labelLimitColorsPerTile, 2, 0);
    tileLayout->addWidget(spinEditColorsPerTile, 2, 1);
    tileLayout->addWidget(checkBoxUseTilePalettes, 3, 0, 1, 3);
    tileLayout->addWidget(checkBoxUseColor0InsteadOfTilePaletteColor0, 4, 0, 1, 3);
    tileLayout->setColumnStretch(0, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(globalBox);
    layout->addWidget(frameBox);
    layout->addWidget(tileBox);
    layout->addLayout(buttons);
    // The window follows the size its contents ask for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (QSpinBox *spin : {spinEditMaxOverallColors, spinEditMaxPaletteEntry, spinEditTileWidth, spinEditTileHeight,
                           spinEditColorsPerTile})
        addSpinEditTrackBar(spin);

    // clicked is emitted for user clicks but not for setChecked, so FormShow has to call
    // updateEnabling itself. The check box for color 0 is left out because no other control
    // depends on it.
    for (QCheckBox *box : {checkBoxAllowGlobalColors, checkBoxLimitOverallColors, checkBoxLimitMaxPaletteIndex,
                           checkBoxLimitOnTiles, checkBoxUseTilePalettes})
        connect(box, &QCheckBox::clicked, this, [this] { updateEnabling(); });
    connect(btnSelectGlobalColors, &QPushButton::clicked, this, [this] { btnSelectGlobalColorsClick(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
}

// The spin boxes still exist here, since the child widgets are deleted later by the QWidget base
// destructor. The list must match the one given to addSpinEditTrackBar in the constructor.
TDlgColorConstraintSettings::~TDlgColorConstraintSettings()
{
    for (QSpinBox *spin : {spinEditMaxOverallColors, spinEditMaxPaletteEntry, spinEditTileWidth, spinEditTileHeight,
                           spinEditColorsPerTile})
        removeSpinEditTrackBar(spin);
}

// Only a show made by the program loads the controls. Restoring a minimised window is spontaneous
// and must not overwrite edits in progress.
void TDlgColorConstraintSettings::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TDlgColorConstraintSettings::FormShow()
{
    // A fresh copy at each show drops colours that were picked in an earlier run and then
    // cancelled.
    FWorking->assign(*FSettings);
    const TColorConstraintSettings &s = *FWorking;
    // The settings hold no flag for global colours: a list with entries means the option is on, an
    // empty list means it is off.
    checkBoxAllowGlobalColors->setChecked(!s.globalColors.isEmpty());
    checkBoxLimitOverallColors->setChecked(s.limitOverallColors);
    // Values outside a control's range (settings made in code or by hand) show clamped.
    spinEditMaxOverallColors->setValue(s.overallColors);
    checkBoxLimitMaxPaletteIndex->setChecked(s.limitMaxPaletteEntry);
    spinEditMaxPaletteEntry->setValue(s.maxPaletteEntry);
    checkBoxLimitOnTiles->setChecked(s.limitOnTiles);
    spinEditTileWidth->setValue(s.tileWidth);
    spinEditTileHeight->setValue(s.tileHeight);
    spinEditColorsPerTile->setValue(s.colorsPerTile);
    checkBoxUseTilePalettes->setChecked(s.useTilePalettes);
    checkBoxUseColor0InsteadOfTilePaletteColor0->setChecked(s.useColor0InsteadOfTilePaletteColor0);
    // Both calls come last because they read what was just loaded: the label uses FWorking, the
    // enabling uses the check boxes.
    updateLabel();
    updateEnabling();
}

void TDlgColorConstraintSettings::updateLabel()
{
    const QList<int32_t> &colors = FWorking->globalColors;
    if (colors.isEmpty())
        labelColorsAllowedEveryWhere->setText(QStringLiteral("---"));
    else
        labelColorsAllowedEveryWhere->setText(QString::number(colors.size()) + QStringLiteral(": ") +
                                              TColorConstraintSettings::globalColorsText(colors));
}

// Makes each dependent control follow its check box. Disabled controls keep their values, and OK
// stores those as well, so a limit that is switched off and on again still has its number.
void TDlgColorConstraintSettings::updateEnabling()
{
    const bool global = checkBoxAllowGlobalColors->isChecked();
    labelColorsAllowedEveryWhere->setEnabled(global);
    btnSelectGlobalColors->setEnabled(global);
    const bool tiles = checkBoxLimitOnTiles->isChecked();
    // The list needs its type spelled out, because labels, spin boxes and a check box have no
    // common pointer type that could be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{labelTileSize, spinEditTileWidth, spinEditTileHeight,
                                                      spinEditColorsPerTile, labelLimitColorsPerTile,
                                                      checkBoxUseTilePalettes})
        w->setEnabled(tiles);
    // This must follow the loop above, which decides whether the tile palette box is enabled. With
    // tile palettes checked but the tile check off, isChecked is true and isEnabled is false, so
    // the color 0 option is disabled.
    checkBoxUseColor0InsteadOfTilePaletteColor0->setEnabled(checkBoxUseTilePalettes->isChecked() &&
                                                            checkBoxUseTilePalettes->isEnabled());
    spinEditMaxPaletteEntry->setEnabled(checkBoxLimitMaxPaletteIndex->isChecked());
    spinEditMaxOverallColors->setEnabled(checkBoxLimitOverallColors->isChecked());
}

// Lets the user pick the global colours from rgbTable, starting with the current list. The result
// goes into FWorking only, so cancelling the main dialog still discards it.
void TDlgColorConstraintSettings::btnSelectGlobalColorsClick()
{
    TDlgColorPalette picker(this, rgbTable);
    picker.planeType = fctIndexedColor;
    // The picker serves only to choose indexes here; the palette itself must not be edited through
    // it.
    picker.allowColorModification = false;
    picker.editOnlyMode = true;
    picker.forceSingleSelection = true;
    std::vector<int32_t> current;
    for (int32_t index : FWorking->globalColors)
        current.push_back(index);
    picker.setSelectedColors(current);
    if (picker.exec() == mrOk) {
        QList<int32_t> picked;
        // Keeps the picker's order but drops indexes outside 0 to 255 and repeats: 5, 300, 5, 7
        // becomes 5, 7. The later comparison of the list's size with the overall limit relies on
        // each colour being counted once.
        for (int32_t index : picker.getSelectedColors())
            if (index >= 0 && index <= 255 && !picked.contains(index))
                picked.append(index);
        // Cancelling the picker skips this and keeps the old list. Accepting with nothing chosen
        // leaves an empty list, which shows as the option switched off the next time the settings
        // are loaded.
        FWorking->globalColors = picked;
    }
    updateLabel();
}

// Collects the controls into FWorking, adjusts the overall limit and only then publishes the
// result to FSettings.
void TDlgColorConstraintSettings::OKBtnClick()
{
    TColorConstraintSettings &s = *FWorking;
    // Clearing the list is how the unchecked option is stored. It comes before the limit is
    // compared with the list's size, so discarded colours do not raise the limit.
    if (!checkBoxAllowGlobalColors->isChecked())
        s.globalColors.clear();
    // Text still being typed when Enter triggers OK has to become a value before value() is read
    // below.
    for (QSpinBox *spin : {spinEditMaxOverallColors, spinEditMaxPaletteEntry, spinEditTileWidth, spinEditTileHeight,
                           spinEditColorsPerTile})
        spin->interpretText();
    // Each number is stored whether or not its limit is switched on; the flags beside them say
    // which limits apply.
    s.limitOverallColors = checkBoxLimitOverallColors->isChecked();
    s.overallColors = spinEditMaxOverallColors->value();
    s.limitMaxPaletteEntry = checkBoxLimitMaxPaletteIndex->isChecked();
    s.maxPaletteEntry = spinEditMaxPaletteEntry->value();
    s.limitOnTiles = checkBoxLimitOnTiles->isChecked();
    s.tileWidth = spinEditTileWidth->value();
    s.tileHeight = spinEditTileHeight->value();
    s.colorsPerTile = spinEditColorsPerTile->value();
    s.useTilePalettes = checkBoxUseTilePalettes->isChecked();
    s.useColor0InsteadOfTilePaletteColor0 = checkBoxUseColor0InsteadOfTilePaletteColor0->isChecked();
    // The global colours are allowed anyway: a lower overall limit could never be met.
    if (s.limitOverallColors && s.overallColors < int32_t(s.globalColors.size()))
        s.overallColors = int32_t(s.globalColors.size());
    // The limit has been adjusted by now: with 20 global colours and a limit of 16, the stored
    // limit is 20. The caller reads FSettings after exec returns, so the copy is made before the
    // dialog is ended.
    FSettings->assign(s);
    setModalResult(mrOk);
}

// Enter anywhere in the form stands for OK and goes no further, even while OK is disabled.
void TDlgColorConstraintSettings::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (OKBtn->isEnabled())
            OKBtn->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

// Works on the dialog's own copies of settings and palette. The caller's settings are assigned
// only after OK, so a false result means they are unchanged.
bool editColorConstraintSettings(QWidget *owner, TColorConstraintSettings &settings, const TRGBTable8 &rgbTable)
{
    TDlgColorConstraintSettings dialog(owner);
    dialog.settings().assign(settings);
    dialog.rgbTable = rgbTable;
    if (dialog.exec() != mrOk)
        return false;
    settings.assign(dialog.settings());
    return true;
}

// Edits a local copy of the project's constraints, so the project is touched only through its
// setter and only after OK.
bool editProjectColorConstraints(QWidget *owner, TProject &project)
{
    // Without an indexed-colour frame the dialog still opens, with this zeroed palette to pick
    // from. Otherwise the frame's table is copied by value, so no pointer into the frame is held
    // while the dialog runs.
    TRGBTable8 palette{};
    if (const TFrame *frame = project.getSelectedFramePlane(fctIndexedColor))
        palette = *frame->getRgbTablePtr();
    TColorConstraintSettings settings;
    settings.assign(*project.colorConstraintSettings());
    if (!editColorConstraintSettings(owner, settings, palette))
        return false;
    // The constraints are stored before they are forwarded below, because forwardColorConstraints
    // is given none of its own.
    project.setColorConstraintSettings(settings);
    project.setUnsavedChanges(true);
    // Both conditions are needed: tile mapping must be switched on, and the engine pointer can
    // still be null.
    if (project.isTileMappingEnabled())
        if (TTileMapEngine *engine = project.tileMapEngine())
            engine->forwardColorConstraints();
    return true;
}
