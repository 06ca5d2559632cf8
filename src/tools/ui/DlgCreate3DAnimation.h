#pragma once

#include "core/Geometry3d.h"
#include "core/ui/BaseForm.h"

#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TBitmapBrush;
class TDlgRotationPosition;
class TFourPointTransformation;
class TPaintBox;
class TPaintModeDrawHandler;
class TProject;

// Renders the current brush into a range of frames of the current project while it flies and
// turns from a start state (position and rotation, on the first frame) to an end state (on the
// last frame), linearly, accelerating or decelerating, optionally as a loop. Every frame's brush
// image is a four-point transformation of the brush, stamped with the current paint mode; the
// whole render is one undo step. Made once and reused, so the values stay between openings.
class TDlgCreate3DAnimation : public TBaseForm {
    Q_OBJECT

public:
    static constexpr int32_t helpContext = 101;
    // Frame numbers above this disable preview and render.
    static constexpr int32_t maxFrameNumber = 9999;

    explicit TDlgCreate3DAnimation(QWidget *parent = nullptr);
    ~TDlgCreate3DAnimation() override;

    // Fills the box black.
    static void clearDisplayBox(TPaintBox *PBox);

    // Reads the frame numbers (enabling preview and render) and the fifteen edits.
    void readValues();
    // Poses the start and end quads from the values read.
    void poseStates();
    // The start and end boxes with their wire frames, shown at once.
    void drawStates();
    // Opens the state editor for the start (or end) state.
    void StartBoxClick();
    void EndBoxClick();
    // Starts the preview, or asks a running one to stop.
    void btnPreviewClick();
    // Renders into the frames and closes; stays open when the project cannot take the frames.
    void btnRenderClick();

    bool previewIsRunning() const { return FPreviewIsRunning; }
    TPoint3 startPosition3d() const { return FStartPosition3d; }
    TPoint3 startRotation3d() const { return FStartRotation3d; }
    TPoint3 endPosition3d() const { return FEndPosition3d; }
    TPoint3 endRotation3d() const { return FEndRotation3d; }
    TPoint3 brushHandle3d() const { return FBrushHandle3d; }
    const TBrush3dPos &startFrameBrushPos3d() const { return FStartFrameBrushPos3d; }
    const TBrush3dPos &endFrameBrushPos3d() const { return FEndFrameBrushPos3d; }

    TPaintBox *StartBox;
    TPaintBox *EndBox;
    TPaintBox *PreviewBox;
    QLabel *labelFirstFrame;
    QLabel *labelLastFrame;
    QLabel *labelPreview;
    QSpinBox *spinEditFirstFrame;
    QSpinBox *spinEditLastFrame;
    QLineEdit *px1edit;
    QLineEdit *py1edit;
    QLineEdit *pz1edit;
    QLineEdit *rx1edit;
    QLineEdit *ry1edit;
    QLineEdit *rz1edit;
    QLineEdit *px2edit;
    QLineEdit *py2edit;
    QLineEdit *pz2edit;
    QLineEdit *rx2edit;
    QLineEdit *ry2edit;
    QLineEdit *rz2edit;
    QLineEdit *editBrushHandleX;
    QLineEdit *editBrushHandleY;
    QLineEdit *editBrushHandleZ;
    QPushButton *btnClearStartPosition;
    QPushButton *btnClearStartRotation;
    QPushButton *btnClearEndPosition;
    QPushButton *btnClearEndRotation;
    QPushButton *btnClearBrushHandle;
    QPushButton *btnSwapStartEndPosition;
    QPushButton *btnSwapRotation;
    QPushButton *btnGetLastCanvasBrushUsePositionForStart;
    QPushButton *btnGetLastCanvasBrushUsePositionForEnd;
    QRadioButton *radioLinear;
    QRadioButton *radioAccelerate;
    QRadioButton *radioDecelerate;
    QCheckBox *checkBoxCycle;
    QCheckBox *checkBoxClearFrames;
    QComboBox *comboBoxPreProcessing;
    QComboBox *comboBoxPostProcessing;
    QSpinBox *spinEditFocalLength;
    QCheckBox *checkBoxPerspectiveRendering;
    QPushButton *btnPreview;
    QPushButton *btnRender;
    QPushButton *btnCancel;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void FormClose() override;

private:
    void FormShow();
    TAnimationMovement movement() const;
    void valuesChanged();
    void editState(bool start);
    void takeLastCanvasPosition(bool start);
    void drawPreviewState(const TBrush3dPos &position);
    // Draws the two states into the boxes' pictures (inside a paint of a box).
    void paintStates();
    // The brush copy transformed for one frame into the render brush; false when nothing of it
    // lies in the project or its quad passes the transformation size limit, and (noted in
    // FRenderOutOfMemory) without the memory for its map or its frames. topLeft: where the
    // render brush goes.
    bool renderTransformedBrush(TProject &project, TFourPointTransformation &transformation,
                                TBitmapBrush &renderBrush, TPoint &topLeft);

    bool FRenderOutOfMemory = false;
    bool FStopPreviewRequested = false;
    bool FPreviewIsRunning = false;
    TBrush3dPos FCenteredPreviewBrushPos3d;
    TBrush3dPos FStartFrameBrushPos3d;
    TBrush3dPos FEndFrameBrushPos3d;
    TPoint3 FStartPosition3d;
    TPoint3 FStartRotation3d;
    TPoint3 FEndPosition3d;
    TPoint3 FEndRotation3d;
    TPoint3 FBrushHandle3d;
    std::unique_ptr<TBitmapBrush> FBrush;
    float FBrushWireFrameScaleX = 1;
    float FBrushWireFrameScaleY = 1;
    TProject *FProject = nullptr;
    std::unique_ptr<TPaintModeDrawHandler> FPaintModeDrawHandler;
};

// The state editor while it is open (null otherwise).
extern TDlgRotationPosition *dlgRotationPosition;
// The 3-D animation dialog once it has been opened (made on first use, kept for the run).
extern TDlgCreate3DAnimation *dlgCreate3DAnimation;

// What the main window's command does, until the main window offers it: with a current project
// whose active layer has frames, ends any running tool action, shows the dialog modally (made
// once), then backs up the active frame's data and asks for a display update. Answers the
// dialog's result, mrNone without a project or frames.
int32_t showCreate3DAnimationDialog();
// Frees the kept dialog (shutdown, tests).
void freeCreate3DAnimationDialog();
