#pragma once

#include <cstdint>

#include <QFrame>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class TFrameRangeAndLayerSelection;
class TProject;

// The option panel for exporting frames as images: the frame range and layer choice on top, and
// below it whether the layers are flattened into one file or written one file per layer, and how.
// Every dialog that edits a project's export settings embeds it, so that they all show and store
// the settings by the same rules. The owner calls initialize() when it is shown and finalize() when
// it is confirmed.
class TFrameFrameExportSettings : public QFrame {
    Q_OBJECT

public:
    explicit TFrameFrameExportSettings(QWidget *parent = nullptr);

    TFrameRangeAndLayerSelection *frameRangeAndLayerSelection;
    QFrame *panelSettings;
    QComboBox *comboBoxLayerMerging; // 0: flatten the layers, 1: one file per layer
    QCheckBox *CheckBoxFlattenToBackgroundColor;
    QCheckBox *CheckBoxIncludeEffects;
    QCheckBox *checkBoxScaleToPixelSize;
    QLabel *labelScaleFactor;
    QSpinBox *spinEditZoomScale;

    int32_t singleFrameIdx = -1; // the frame being saved; -1: a range may be chosen
    bool allowFrameRangeSelectionChange = false;
    bool allowLayerSelectionChange = false;

    TProject *project() const { return FProject; }
    // Shows the project's export settings (the project is borrowed; null shows nothing).
    void initialize(TProject *project);
    // Stores the choices in the project's export settings. False, with an error box and nothing
    // changed, when the choices contradict each other (effects with one file per layer).
    bool finalize();

private:
    TProject *FProject = nullptr;
};
