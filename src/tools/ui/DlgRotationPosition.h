#pragma once

#include "core/Geometry3d.h"
#include "core/Point.h"
#include "core/ui/BaseForm.h"

#include <QString>

#include <cstdint>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QImage;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPushButton;
class QRadioButton;
class QToolButton;
class TPaintBox;
class TProject;
class TScreenBitmap;

// Texts of the 3-D dialogs' number edits: text that is no number counts as 0.
double parse3dEditValue(const QString &text);
QString format3dEditValue(double value);

// The 3-D dialogs' number edits take 5 typed characters. A value the program writes into one
// (a dragged value, a brush handle, a canvas position, a value handed between the two dialogs)
// is never cut to that: the limit grows to fit it and shrinks back as the user edits.
constexpr int32_t value3dEditTypedLength = 5;
// Gives a new edit its typed limit and lets the limit shrink back after a longer written value.
void init3dValueEdit(QLineEdit *edit);
// Writes the text whole; the edit's change handlers run only with fireEvents.
void set3dEditText(QLineEdit *edit, const QString &text, bool fireEvents);

// Draws a posed brush quad as a wire frame into a box picture showing the project scaled by
// (scaleX, scaleY), the centre of the 3-D space at the picture's centre. Nothing when every
// corner lies behind the eye.
void drawBrushWireFrame(QImage &box, const TBrush3dPos &position, double scaleX, double scaleY);

// The editor of one key state (first or last frame) of the 3-D brush animation: the brush as a
// wire frame over a picture of that frame, its position and rotation typed or dragged with the
// mouse. The caller sets FrameNr, brushHandle3d and the six edit texts, shows it modally and
// reads the texts back on OK. The project and the brush come from the drawing framework.
class TDlgRotationPosition : public TBaseForm {
    Q_OBJECT

public:
    static constexpr int32_t helpContext = 76;

    explicit TDlgRotationPosition(QWidget *parent = nullptr);
    ~TDlgRotationPosition() override;

    // Parses the six edits into FDeltaPosition3d and FDeltaRotation3d.
    void updateedits();
    // Poses the centred brush quad with the handle, the rotation and the position.
    void calculateWireFramePosition();
    // Background (the frame picture or black) and the wire frame.
    void renderPreview();

    // The reactions of the paint box to the mouse, in paint-box pixels.
    void PaintBoxMouseDown(Qt::MouseButton button, int32_t x, int32_t y);
    void PaintBoxMouseMove(Qt::MouseButtons buttons, int32_t x, int32_t y);

    TPoint3 deltaPosition3d() const { return FDeltaPosition3d; }
    TPoint3 deltaRotation3d() const { return FDeltaRotation3d; }
    const TBrush3dPos &finalBrushPosition3d() const { return FFinalBrushPosition3d; }
    double brushWireFrameScaleX() const { return FBrushWireFrameScaleX; }
    double brushWireFrameScaleY() const { return FBrushWireFrameScaleY; }

    // Set by the caller before showing.
    int32_t FrameNr = 1;
    TPoint3 brushHandle3d;

    QWidget *ppanel;
    TPaintBox *PaintBox;
    QWidget *OPanel;
    QWidget *CPanel;
    QRadioButton *PosCheck;
    QLineEdit *editPosX;
    QLineEdit *editPosY;
    QLineEdit *editPosZ;
    QRadioButton *RotCheck;
    QLineEdit *editRotationX;
    QLineEdit *editRotationY;
    QLineEdit *editRotationZ;
    QToolButton *btnControlXY;
    QToolButton *btnControlXZ;
    QToolButton *btnControlZY;
    QToolButton *btnControlX;
    QToolButton *btnControlY;
    QToolButton *btnControlZ;
    QCheckBox *checkBoxShowFrame;
    QPushButton *OkBtn;
    QPushButton *Button1;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void layoutForProject(TProject *project);
    void checkBoxShowFrameClick();
    void editChanged();
    // renderPreview without asking the box to show it (the box's own paint runs it).
    void drawPreview();
    // The frame picture of the paint box's size; made once per dialog.
    void makeFramePicture(TProject &project);

    TPoint3 FDeltaPosition3d;
    TPoint3 FDeltaRotation3d;
    TPoint3 FPositionDragStartValue;
    TPoint3 FRotationDragStartValue;
    TBrush3dPos FCenteredPreviewBrushPos3d;
    TBrush3dPos FFinalBrushPosition3d;
    TPoint FMouseDragStart;
    double FBrushWireFrameScaleX = 1;
    double FBrushWireFrameScaleY = 1;
    std::unique_ptr<TScreenBitmap> FScreenBitmap;
    QButtonGroup *FControlGroup;
};
