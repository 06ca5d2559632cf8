#pragma once

#include <array>
#include <cstdint>

#include "core/ui/BaseForm.h"
#include "project/LightTableSettings.h"

class IDrawingFramework;
class QCheckBox;
class QPushButton;
class QScrollBar;
class QTimer;
class QToolButton;
class TColorSwatch;
class TProject;

// Edits the project's light-table settings live: which of the ten preceding and following frames
// are shown and how opaque, the active frame's opacity, the colours of both directions and three
// switches. The views are re-rendered shortly after each change; Cancel restores the settings.
class TDlgLightTableSettings : public TBaseForm {
    Q_OBJECT
public:
    static constexpr int32_t frameControlCount = 10;

    explicit TDlgLightTableSettings(QWidget *parent = nullptr);
    ~TDlgLightTableSettings() override;

    // Both set by the opener before showing; neither owned.
    TProject *project = nullptr;
    IDrawingFramework *drawingFramework = nullptr;

    std::array<QScrollBar *, frameControlCount> backwardFrameScrollbars{};
    std::array<QToolButton *, frameControlCount> backwardFrameSpeedButtons{};
    std::array<QScrollBar *, frameControlCount> forwardFrameScrollbars{};
    std::array<QToolButton *, frameControlCount> forwardFrameSpeedButtons{};
    QToolButton *SpeedButtonActiveFrame;
    QScrollBar *ScrollBarActiveFrame;
    QCheckBox *CheckBoxBackwardColor;
    TColorSwatch *ShapeBackwardColor;
    QCheckBox *CheckBoxForwardColor;
    TColorSwatch *ShapeForwardColor;
    QCheckBox *CheckBoxKeyFramesOnly;
    QCheckBox *CheckBoxTint;
    QCheckBox *CheckBoxLimit;
    QPushButton *OKBtn;
    QPushButton *BtnCancel;
    QTimer *screenUpdateTimer;
    QTimer *timerShowScrollbars;

    const TLightTableSettings &settingsBackup() const { return FSettingsBackup; }

public slots:
    void ShapeBackwardColorClick();
    void ShapeForwardColorClick();
    void screenUpdateTimerTimer();
    void timerShowScrollbarsTimer();
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setControlsFromSettings();
    void frameScrollBarChange(bool forward, int32_t index);
    void frameButtonClick(bool forward, int32_t index);
    void editDirectionColor(bool forward);
    void startScreenUpdate();
    TLightTableSettings *settings() const;

    TLightTableSettings FSettingsBackup;
    bool FSettingControls = false;
};

// The light-table dialog while one is open (null otherwise): other windows reach it through this.
extern TDlgLightTableSettings *openLightTableSettingsDialog;

// Opens the dialog modally on the project with the framework, keeps openLightTableSettingsDialog
// set while it is open, and answers its modal result. With postLayerViewUpdate (the main window's
// command) the views and the layer windows are told afterwards, whatever the result.
int32_t showLightTableSettingsDialog(QWidget *parent, TProject *project, IDrawingFramework *drawingFramework,
                                     bool postLayerViewUpdate = false);
