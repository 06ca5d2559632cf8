#pragma once

#include "tools/ui/ToolOptionPanel.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class TProject;

// The lock grid (snap grid) of the project being edited. Disabled while no project is known.
class TFrameLockGridSettings : public TFrameOptionPanel {
    Q_OBJECT
public:
    explicit TFrameLockGridSettings(QWidget *parent);
    void initialize() override;
    void loadSettingsFromProject(TProject *project);
    TProject *project() const { return FProject; }

    QSpinBox *spinEditWidth;
    QSpinBox *spinEditHeight;
    QSpinBox *ALeft;
    QSpinBox *ATop;
    QPushButton *FromBrush;
    QCheckBox *CheckBoxDotLines;
    QCheckBox *checkBoxInbound;
    QCheckBox *checkBoxShowGrid;
    QTimer *updateTimer;

    void updateTimerTimer();

private:
    void redrawOverlays();

    TProject *FProject = nullptr;
};

// The symmetry of the project being edited and the program-wide symmetry-axis display.
class TFrameSymmetrySettings : public TFrameOptionPanel {
    Q_OBJECT
public:
    explicit TFrameSymmetrySettings(QWidget *parent);
    void initialize() override;
    void switchProject(TProject *project);
    TProject *project() const { return FProject; }
    // userChange: the user picked the item (else the mode only follows the project).
    void ComboBoxModeChange(bool userChange);

    QPushButton *btnPlaceSymmetryCenter;
    QLineEdit *editSymmetryX;
    QLineEdit *editSymmetryY;
    QComboBox *ComboBoxMode;
    QSpinBox *NumSymmetryDotsSpin;
    QWidget *panelDots;
    QCheckBox *checkBoxShowRulerOnCanvas;

private:
    void editSymmetryChange(bool xCoordinate);
    void redrawProjectOverlays();

    TProject *FProject = nullptr;
};

// The four mouse-wheel assignments of the preferences.
class TFrameMouseControl : public TFrameOptionPanel {
    Q_OBJECT
public:
    explicit TFrameMouseControl(QWidget *parent);
    void initialize() override;

    QComboBox *ComboBoxMouseWheel;
    QComboBox *comboBoxMouseWheelShift;
    QComboBox *comboBoxMouseWheelCtrl;
    QComboBox *comboBoxMouseWheelAlt;
};

class TFrameLockGridSettingsAppEventHandler : public TPanelAppEventHandler {
    using TPanelAppEventHandler::TPanelAppEventHandler;
};
class TFrameSymmetrySettingsAppEventHandler : public TPanelAppEventHandler {
    using TPanelAppEventHandler::TPanelAppEventHandler;
};

// The place-centre button runs the main window's set-symmetry-centre action through this hook
// (null: the button does nothing).
void registerSymmetryCenterPlacementHook(std::function<void()> hook);
