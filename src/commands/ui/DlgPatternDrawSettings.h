#pragma once

#include <cstdint>
#include <memory>

#include "core/ui/BaseForm.h"
#include "painting/DrawingFramework.h"
#include "painting/PatternDrawProcessor.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TColorSwatch;
class TProject;
class TScreenBitmap;

// Sets up pattern drawing of a project: how often the tile repeats across and down (the enlarged
// canvas stays within 4000 pixels each way), how rows or columns of tiles are shifted, and the
// tile border grid; a preview shows the arrangement. OK collapses the canvas to one tile and
// stores the settings; the caller switches pattern drawing on again.
class TDlgPatternDrawSettings : public TBaseForm, public ICanvasViewInformation {
    Q_OBJECT

public:
    static constexpr int32_t maxCanvasSize = 4000;
    static constexpr int32_t previewTileWidth = 64;
    static constexpr int32_t previewTileHeight = 32;

    TDlgPatternDrawSettings(QWidget *owner, TProject *project);
    ~TDlgPatternDrawSettings() override;

    void loadSettings();
    TPatternRepeatSettings readSettings() const;
    void updatePreviewSize();
    void renderPreview();
    void SpinEditHorizontalRepeatChange();
    void SpinEditVerticalRepeatChange();
    void ComboBoxShiftModeChange(bool withSender);
    void ComboBoxShiftDeltaPresetsChange(bool withSender);
    void GridColorShapeMouseUp();
    void OkBtnClick();
    uint32_t gridColor() const { return FGridColor; }
    void setGridColor(uint32_t color);

    // --- the preview's view: the whole preview picture at scale 1
    using ICanvasViewInformation::isCursorCaptured;
    TRectangle getCanvasArea() const override { return previewArea(); }
    TRectangle getVisibleCanvasArea() const override { return previewArea(); }
    TRectangle getVisibleProjectArea() const override { return previewArea(); }
    TRectangle getViewPortCanvas() const override { return previewArea(); }
    TRectangle getViewPortProject() const override { return previewArea(); }
    float getScale() const override { return 1.0f; }
    TPoint getPixelSize() const override { return TPoint(1, 1); }
    QString getCanvasId() const override { return QStringLiteral("patternDrawSettings"); }
    bool isCursorCaptured(bool) const override { return false; }
    void captureCursor() override {}
    void releaseCursorCapture() override {}

    QSpinBox *SpinEditHorizontalRepeat;
    QSpinBox *SpinEditVerticalRepeat;
    QLabel *LabelPreviewSize;
    QComboBox *ComboBoxShiftMode;
    QComboBox *ComboBoxShiftDeltaPresets;
    QSpinBox *SpinEditShiftValue;
    TColorSwatch *GridColorShape;
    QCheckBox *CheckBox1ShowGrid;
    QLabel *imagePreview;
    QPushButton *OkBtn;
    QPushButton *CancelBtn;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TRectangle previewArea() const;
    void limitRepeat(QSpinBox *box, int32_t tileSize);

    TProject *FProject;
    uint32_t FGridColor = 0;
    std::unique_ptr<TScreenBitmap> screenBitmap;
};
