#pragma once

#include <cstdint>

#include "core/ui/BaseForm.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;
class QSpinBox;
class TFrameFrameExportSettings;
class TFrameRangeAndLayerSelection;
class TProject;

// Edits a project's frame export settings: which frames and layers an image or animation file
// receives, whether layers are flattened into one file or written one file per layer, and how.
// OK writes the choices into the project; Cancel leaves them as they were.
class TDlgFrameExportSettings : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgFrameExportSettings(QWidget *parent = nullptr);

    // The panel that shows and stores the settings; the controls below are its own.
    TFrameFrameExportSettings *frameExportSettingsPanel;
    TFrameRangeAndLayerSelection *frameRangeAndLayerSelection;
    QFrame *panelSettings;
    QComboBox *comboBoxLayerMerging; // 0: flatten the layers, 1: one file per layer
    QCheckBox *CheckBoxFlattenToBackgroundColor;
    QCheckBox *CheckBoxIncludeEffects;
    QCheckBox *checkBoxScaleToPixelSize;
    QLabel *labelScaleFactor;
    QSpinBox *spinEditZoomScale;
    QFrame *panelButtons;
    QPushButton *OKBtn;
    QPushButton *BitBtn2;

    TProject *project = nullptr; // set by the caller, not owned
    int32_t singleFrameIdx = -1; // the frame being saved; -1: a range may be chosen
    bool allowFrameRangeSelectionChange = false;
    bool allowLayerSelectionChange = false;

public slots:
    void OKBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
};

// Decides whether the project's export settings may be used as they are or must be asked for
// (askAlways, or not confirmed yet and something to choose), asking with the dialog when needed.
// frameIndex is the single frame being saved, or -1 for an animation. True when the settings may
// be used; false when the user cancelled.
bool confirmFrameExportSettings(TProject *project, bool askAlways, int32_t frameIndex);
