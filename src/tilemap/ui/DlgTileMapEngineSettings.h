#pragma once

#include <cstdint>

#include "core/ui/BaseForm.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QSpinBox;
class TProject;

// The tile-mapping settings of a project: tile size, the colour index that fills tile 0 and the
// mirrored matching of tiles. For a tile-map project it edits the settings (the size is fixed by
// then); for any other project OK turns the project into a tile-map project. The conversion cuts
// the canvas into tiles and maps and clears the history, so it cannot be undone.
class TDlgTileMapEngineSettings : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgTileMapEngineSettings(QWidget *parent = nullptr);
    ~TDlgTileMapEngineSettings() override;

    QLabel *lblTileWidth;
    QLabel *lblTileHeight;
    QSpinBox *spinTileWidth;
    QSpinBox *spinTileHeight;
    QGroupBox *GroupBox1;
    QCheckBox *CheckBoxMirrorX;
    QCheckBox *CheckBoxMirrorY;
    QLabel *label2;
    QFrame *ShapeTransparentColor;
    QLabel *labelTransparentColorIndex;
    QLabel *imageWarning;
    QFrame *bevel2;
    QPushButton *btnOk;
    QPushButton *btnCancel;

    // Set by the caller before showing.
    TProject *project = nullptr;

    int32_t tile0Color() const { return FTile0Color; }
    int32_t initialTile0Color() const { return FInitialTile0Color; }
    // The colour choice a click on the shape opens; tests call setTile0Color instead.
    void ShapeTransparentColorMouseUp();
    void setTile0Color(int32_t colorIndex);
    void btnOkClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void showTile0Color();
    void applyTileMapSettings();
    // False when the canvas could not grow to whole tiles (the message was shown).
    bool convertIntoTileMapProject();

    int32_t FTile0Color = 0;
    int32_t FInitialTile0Color = 0;
};

// Runs the settings dialog for the project (edit, or conversion of a plain project); true when
// OK changed the project.
bool editTileMapEngineSettings(TProject &project, QWidget *parent);
