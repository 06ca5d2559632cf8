#pragma once

#include "core/ui/BaseForm.h"

#include <cstdint>

class QCheckBox;
class QPushButton;
class QShowEvent;
class QSpinBox;
class TProject;

// The tile palette's display settings. The fixed number of tiles per row is the same value as
// the export's limit of tiles per line in the tile library image.
class TDlgTileSetWindowSettings : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgTileSetWindowSettings(QWidget *parent = nullptr);
    ~TDlgTileSetWindowSettings() override;

    QCheckBox *checkBoxUseFixedTileColumns;
    QSpinBox *spinEditTileColumns;
    QCheckBox *checkBoxMarkDuplicates;
    QCheckBox *checkBoxMarkEmptyTiles;
    QPushButton *btnOk;
    QPushButton *btnCancel;

    // Set by the caller before showing.
    TProject *project = nullptr;

    void btnOkClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();

    // What the columns box showed of the stored value, which may lie outside its range.
    int32_t FShownTileColumns = -1;
};

// Runs the dialog for the tile-map project; true after OK (the settings were written and
// forwarded to the connected projects; the caller re-renders the tile palette).
bool editTileSetWindowSettings(TProject &project, QWidget *parent);
