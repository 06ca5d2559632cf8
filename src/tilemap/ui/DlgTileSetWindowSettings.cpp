/*
 * Edits a project's tile palette settings in a modal dialog that touches the engine only when it
 * opens and when OK is clicked. The settings live in two places: the check boxes map to the
 * engine's display settings, while the column number is part of its export settings. Showing the
 * dialog loads both, and OK writes both back, marks the project unsaved if either differs, and
 * then forwards them. The caller has to set the project before the dialog is shown, because the
 * load happens in the show event. Without a project or an engine nothing is loaded, and OK ends as
 * a cancel.
 */
#include "tilemap/ui/DlgTileSetWindowSettings.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/DialogService.h"
#include "project/Project.h"
#include "tilemap/TileMapEngine.h"

TDlgTileSetWindowSettings::TDlgTileSetWindowSettings(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgTileSetWindowSettings"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Tile palette settings"));

    checkBoxUseFixedTileColumns = new QCheckBox(QStringLiteral("Fixed number of tiles per row:"), this);
    checkBoxUseFixedTileColumns->setObjectName(QStringLiteral("checkBoxUseFixedTileColumns"));
    spinEditTileColumns = new QSpinBox(this);
    spinEditTileColumns->setObjectName(QStringLiteral("spinEditTileColumns"));
    // The spin box clamps values given to it to this range, so a stored number outside 1 to 256 is
    // displayed as the nearest limit.
    spinEditTileColumns->setRange(1, 256);
    spinEditTileColumns->setValue(20);
    checkBoxMarkDuplicates = new QCheckBox(QStringLiteral("Mark duplicate tiles"), this);
    checkBoxMarkDuplicates->setObjectName(QStringLiteral("checkBoxMarkDuplicates"));
    checkBoxMarkEmptyTiles = new QCheckBox(QStringLiteral("Mark empty tiles"), this);
    checkBoxMarkEmptyTiles->setObjectName(QStringLiteral("checkBoxMarkEmptyTiles"));
    auto *bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &TDlgTileSetWindowSettings::btnOkClick);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *columns = new QHBoxLayout;
    columns->addWidget(checkBoxUseFixedTileColumns);
    columns->addWidget(spinEditTileColumns);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(checkBoxMarkDuplicates);
    layout->addWidget(checkBoxMarkEmptyTiles);
    layout->addWidget(bevel);
    layout->addLayout(buttons);
    // Ties the dialog to the size its layout asks for, so it cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TDlgTileSetWindowSettings::~TDlgTileSetWindowSettings() = default;

void TDlgTileSetWindowSettings::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window. Loading again then would overwrite edits not yet confirmed.
    if (!event->spontaneous())
        FormShow();
}

void TDlgTileSetWindowSettings::FormShow()
{
    TTileMapEngine *engine = project ? project->tileMapEngine() : nullptr;
    if (!engine)
        return;
    const TTileSetDisplaySettings &display = engine->tileSetDisplaySettings();
    checkBoxUseFixedTileColumns->setChecked(display.useFixedTileColumns);
    spinEditTileColumns->setValue(engine->exportSettings().limitTilesPerLineInLibrary);
    // Read back from the box rather than from the engine, so it holds the clamped number. A stored
    // 400 gives 256 here, which btnOkClick later compares with the box.
    FShownTileColumns = spinEditTileColumns->value();
    checkBoxMarkDuplicates->setChecked(display.markDuplicateTiles);
    checkBoxMarkEmptyTiles->setChecked(display.markEmptyTiles);
}

void TDlgTileSetWindowSettings::btnOkClick()
{
    TTileMapEngine *engine = project ? project->tileMapEngine() : nullptr;
    if (!engine) {
        setModalResult(mrCancel);
        return;
    }
    // Takes over text still being typed, so that value() below returns what the user sees.
    spinEditTileColumns->interpretText();
    // A copy, not a reference: it must keep the old values after the setter has run, for the
    // comparison that decides about unsaved changes.
    const TTileSetDisplaySettings displayBefore = engine->tileSetDisplaySettings();
    TTileSetDisplaySettings display = displayBefore;
    display.useFixedTileColumns = checkBoxUseFixedTileColumns->isChecked();
    display.markDuplicateTiles = checkBoxMarkDuplicates->isChecked();
    display.markEmptyTiles = checkBoxMarkEmptyTiles->isChecked();
    engine->setTileSetDisplaySettings(display);
    // The palette's columns and the export's tiles per line are one value. A stored value the
    // box cannot show (an export setting above its range) stays unless the box was changed.
    const TExportSettings exportBefore = engine->exportSettings();
    TExportSettings exportSettings = exportBefore;
    // With 400 stored and 256 shown, an untouched box leaves 400 in place, while changing it to 30
    // stores 30. The number is stored whether or not the fixed-columns box is checked.
    if (spinEditTileColumns->value() != FShownTileColumns)
        exportSettings.limitTilesPerLineInLibrary = spinEditTileColumns->value();
    engine->setExportSettings(exportSettings);
    // Both are stored in the project file.
    if (!display.equals(displayBefore) || !exportSettings.equals(exportBefore))
        project->setUnsavedChanges(true);
    // Forwarding comes after both setters, so the engine already holds the new values when it
    // passes them on.
    engine->forwardExportSettings();
    engine->forwardSettings();
    setModalResult(mrOk);
}

bool editTileSetWindowSettings(TProject &project, QWidget *parent)
{
    // The dialog lives on the stack and only borrows the project, which must stay alive until exec
    // returns. Cancel, or OK without an engine, gives false.
    TDlgTileSetWindowSettings dialog(parent);
    dialog.project = &project;
    return dialog.exec() == mrOk;
}
