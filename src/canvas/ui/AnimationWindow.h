#pragma once

#include <cstdint>
#include <functional>

#include <QColor>

#include "core/FloatPoint.h"
#include "core/ui/ToolingForm.h"

class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class TDrawingAreaFrame;
class TProject;

// The preview window: a floating tool window with its own drawing area that shows the project at
// its own zoom and the playback frame while an animation plays. For a playback it may pop up
// centred on the screen; its faster and slower buttons change the frame delays during playback,
// and its title shows the frame shown and the playback range. The drawing framework knows its
// drawing area as animationFrame while the window is shown.
class TAnimationWindow : public TToolingForm {
    Q_OBJECT

public:
    explicit TAnimationWindow(QWidget *parent = nullptr);
    ~TAnimationWindow() override;

    // Called by the main window around a playback.
    void startPlayBackView();
    void stopPlayBackView();
    // Centres the window for a playback, or puts it back where it was.
    void toggleCenterView();
    // The preview, or the label asking for a project.
    void enableForUse(bool enable);
    void applyProjectSettings(TProject *project);
    // The caption: frame shown / frame count and the selected range.
    void updateTitle();
    void toggle3dDisplayActions(bool enable);
    int32_t getPreferredHeight(int32_t precalculated) override;

    QLabel *LabelCreateProject = nullptr;
    QTimer *StereoDrawing3dDisplayCorrectionTimer = nullptr;
    QMenu *PopupMenuExtra = nullptr;
    QAction *FitWindow = nullptr;
    QAction *FitCanvas1 = nullptr;
    QAction *miCenterOnPlayback = nullptr;
    QAction *miFollowMagnify = nullptr;
    QAction *miShowGrid = nullptr;
    QAction *miShowTileIndices = nullptr;
    QToolButton *btnSlower = nullptr;
    QToolButton *btnFaster = nullptr;

    int32_t normalTop = 0;
    int32_t normalLeft = 0;
    int32_t normalWidth = 0;
    int32_t normalHeight = 0;
    bool normalVisible = false;
    // Stay-on-top before a playback view started (the form style).
    bool normalFormStyle = false;
    TFloatPoint normalCanvasCenter{0, 0};
    bool normalPin = false;
    bool centerViewEnabled = false;
    bool playBackViewStarted = false;
    TDrawingAreaFrame *drawingAreaFrame = nullptr;

    // The colour the caption is drawn in (red for a one-frame range).
    QColor captionColor() const { return FCaptionColor; }

    void FitWindowClick();
    void Fitcanvas1Click();
    void miCenterOnPlaybackClick();
    void miFollowMagnifyClick();
    void miShowGridClick();
    void miShowTileIndicesClick();
    void btnFasterClick();
    void btnSlowerClick();
    void StereoDrawing3dDisplayCorrectionTimerTimer();

protected:
    void FormActivate() override;
    void FormDeactivate() override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void applyCaptionColor();
    void setStayOnTop(bool stayOnTop);

    QColor FCaptionColor = Qt::white;
};

// The main window's "show preview window" item follows the window's visibility through this;
// empty until the main window registers it.
void setAnimationWindowVisibilityHook(std::function<void(bool visible)> hook);
bool animationWindowVisibilityHookInstalled();
