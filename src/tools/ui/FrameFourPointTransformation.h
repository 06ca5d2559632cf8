#pragma once

#include "core/Set.h"
#include "tools/ui/ToolOptionPanel.h"

#include <cstdint>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QRadioButton;
class QToolButton;

// The options of the four-point transformation tools: mode, processing, the reference point
// (nine buttons that may all be up), flips and quarter turns. Settings changes are announced with
// a TTransformationSettingsChangedEvent; the buttons post TTransformationOperationTriggered.
class TFrameFourPointTransformation : public TFrameOptionPanel {
    Q_OBJECT
public:
    enum TOption : uint8_t { fptoTransformationMode, fptoProcessing, fptoReferencePoint, fptoMetaTransform, fptoExtra };
    using TOptions = TSet<TOption, 5>;

    explicit TFrameFourPointTransformation(QWidget *parent);
    void initialize() override;
    void setOptions(TOptions options);
    TOptions options() const { return FOptions; }
    void loadFromSettings();
    // Presses the button of the dock (0: none, 1..9: top-left .. bottom-right); the others go up.
    void showReferencePointDock(int32_t dock);
    void updateShortcuts() {}

    QWidget *panelTransformationMode;
    QWidget *panelProcessing;
    QWidget *panelReferencePoint;
    QWidget *panelMetaTransform;
    QWidget *panelExtra;
    QRadioButton *radioButtonLinear;
    QRadioButton *radioButtonPerspective;
    QComboBox *comboBoxPreProcessing;
    QComboBox *comboBoxPostProcessing;
    QCheckBox *checkBoxPreviewProcessing;
    QCheckBox *checkBoxRelativeReferencePoint;
    QCheckBox *checkBoxShowHandles;
    // Top-left, top-centre, top-right, left-centre, centre, right-centre, bottom-left, bottom-centre,
    // bottom-right.
    QToolButton *referenceButtons[9];
    QToolButton *btnXFlip;
    QToolButton *btnYFlip;
    QToolButton *btnRotate90Cw;
    QToolButton *btnRotate90Ccw;

private:
    void radioButtonModeClick();
    void postSettingsChange(uint8_t element);

    TOptions FOptions;
};
