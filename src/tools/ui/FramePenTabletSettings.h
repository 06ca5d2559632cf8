#pragma once

#include "tools/ui/ToolOptionPanel.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class TBitmapBrush;

// Which drawing effects follow the pen pressure and over which range, the pressure window the
// pen must cover (dragged on a range bar), a live pressure meter and the eraser end's function.
// Every control writes appPresets.penTabletSettings at once.
class TFramePenTabletSettings : public TFrameOptionPanel {
    Q_OBJECT
public:
    // One row of effects: its check box and its two spin edits.
    struct TEffectRow {
        QCheckBox *checkBox;
        QSpinBox *minimum;
        QSpinBox *maximum;
        bool resetOnCheckAndMinimum;
    };

    explicit TFramePenTabletSettings(QWidget *parent);
    void initialize() override;
    void loadSettings();
    void updatePressure(double pressure);
    void updateLockLabelInfo();
    void updateAnimBrushRange(TBitmapBrush *brush);
    void updateEnabledControls();
    void placePressureRange();
    // A drag on the range track at x (track coordinates) with the left button held.
    void rangeTrackMouseMove(int32_t x);

    QSize minimumSizeHint() const override;

    QTabWidget *pageControl;
    QWidget *tabSheetPressure;
    QWidget *TabSheet1;
    QScrollArea *scrollBox;
    QWidget *Panel1;
    QFrame *shapePressure;
    QFrame *shapeSelectedPressureRangeBackground;
    QFrame *shapeSelectedPressureRange;
    QLabel *labelLockInfo;
    QLabel *labelMaxLockEnabled;
    QCheckBox *checkBoxBrushSize;
    QSpinBox *editMinBrushSize;
    QSpinBox *editMaxBrushSize;
    QCheckBox *checkBoxBrushScale;
    QSpinBox *editMinBrushScale;
    QSpinBox *editMaxBrushScale;
    QCheckBox *checkBoxDither;
    QSpinBox *editMinDitherScale;
    QSpinBox *editMaxDitherScale;
    QCheckBox *checkBoxGradient;
    QSpinBox *editMinGradient;
    QSpinBox *editMaxGradient;
    QCheckBox *checkBoxModeScale;
    QSpinBox *editMinModeScale;
    QSpinBox *editMaxModeScale;
    QCheckBox *checkBoxOpacity;
    QSpinBox *editMinOpacity;
    QSpinBox *editMaxOpacity;
    QCheckBox *checkBoxAnimBrush;
    QSpinBox *editMinAnimBrush;
    QSpinBox *editMaxAnimBrush;
    QCheckBox *checkBoxUseGradientHalftone;
    QComboBox *comboBoxEraser;
    QString intitialLabelLockCaption;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TEffectRow FRows[7];
};

class TDialogAppEventHandler : public TPanelAppEventHandler {
    using TPanelAppEventHandler::TPanelAppEventHandler;
};
