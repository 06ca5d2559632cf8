#pragma once

#include "core/GlobalDefinitions.h"
#include "core/ui/BaseForm.h"

#include <memory>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QSpinBox;
class TColorConstraintSettings;
class TProject;

// Edits a copy of a set of colour constraints. The caller assigns settings and the palette the
// global colours are picked from, shows the dialog modally and, after OK, reads settings back.
class TDlgColorConstraintSettings : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgColorConstraintSettings(QWidget *parent = nullptr);
    ~TDlgColorConstraintSettings() override;

    // --- in and out
    TColorConstraintSettings &settings() { return *FSettings; }
    const TColorConstraintSettings &settings() const { return *FSettings; }
    TRGBTable8 rgbTable{};

    // The working copy the controls show (the picked global colours live here until OK).
    const TColorConstraintSettings &workingSettings() const { return *FWorking; }

    QCheckBox *checkBoxAllowGlobalColors;
    QLabel *labelColorsAllowedEveryWhere;
    QPushButton *btnSelectGlobalColors;
    QCheckBox *checkBoxLimitOverallColors;
    QSpinBox *spinEditMaxOverallColors;
    QCheckBox *checkBoxLimitMaxPaletteIndex;
    QSpinBox *spinEditMaxPaletteEntry;
    QCheckBox *checkBoxLimitOnTiles;
    QLabel *labelTileSize;
    QSpinBox *spinEditTileWidth;
    QSpinBox *spinEditTileHeight;
    QLabel *labelLimitColorsPerTile;
    QSpinBox *spinEditColorsPerTile;
    QCheckBox *checkBoxUseTilePalettes;
    QCheckBox *checkBoxUseColor0InsteadOfTilePaletteColor0;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

    void btnSelectGlobalColorsClick();
    void OKBtnClick();
    // The label of the global colours: "count: i,j,..." or "---".
    void updateLabel();
    void updateEnabling();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();

    std::unique_ptr<TColorConstraintSettings> FSettings;
    std::unique_ptr<TColorConstraintSettings> FWorking;
};

// The dialog on settings and a palette; true (settings changed to the result) on OK.
bool editColorConstraintSettings(QWidget *owner, TColorConstraintSettings &settings, const TRGBTable8 &rgbTable);

// The project's constraints with the palette of its active frame; on OK they are stored, the
// project is marked changed and a tile-map project passes them on to its connected projects (no
// undo step). True on OK.
bool editProjectColorConstraints(QWidget *owner, TProject &project);
