#pragma once

#include <cstdint>

#include "core/GlobalDefinitions.h"
#include "core/ui/BaseForm.h"

class QCheckBox;
class QFrame;
class QKeyEvent;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QSpinBox;
class TFrameRangeAndLayerSelection;
class TProject;

// Asks how the colours of a frame range and a layer selection are reduced: to the current
// palette, to one optimised palette for all frames or to an optimised palette per frame,
// optionally limited to a number of colours and dithered. The caller fills the public fields,
// shows the dialog modally and reads them after OK. The last choices are remembered.
class TDlgReduceColors : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgReduceColors(QWidget *parent = nullptr);

    QFrame *panelOptions;
    QRadioButton *radioCurrentPalette;
    QRadioButton *radioOptimizedSinglePalette;
    QRadioButton *radioOptimizedIndividualPalettes;
    QCheckBox *checkBoxReduceColors;
    QSpinBox *spinEditMaxColors;
    QCheckBox *checkBoxDither;
    QPushButton *OkBtn;
    QPushButton *Button2;
    TFrameRangeAndLayerSelection *frameRangeAndLayerSelection;

    // --- in and out
    TFrameLayerSelection layerSelection = flsAll;
    bool allowLayerSelectionChange = true;
    bool allowFrameRangeChange = true;
    bool allowIndividualPalettes = true;
    int32_t firstFrame = 0; // 0: no preset range
    int32_t lastFrame = 0;
    int32_t numColorsToReduceTo = -1; // -1: no limit
    bool dither = false;
    TColorPaletteSelectionMode colorPaletteSelectionMode = cpsCurrent;
    // The project whose frames are offered; null means the current project.
    TProject *project = nullptr;

public slots:
    void OkBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    void updateEnabling();
    TProject *targetProject() const;
};

// Makes the reduce-colours command show this dialog (over the main window); the unregistration
// takes it back. Other command hooks are kept.
void registerReduceColorsDialog();
void unregisterReduceColorsDialog();
