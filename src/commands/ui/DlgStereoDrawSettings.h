#pragma once

#include <cstdint>

#include "core/ui/BaseForm.h"

class QCheckBox;
class QPushButton;
class QSpinBox;
class TColorSwatch;
class TProject;

// Edits the offsets and the ruler of the project's stereo drawing; the drawing mode and the 3-D
// view stay as they are. OK stores the settings.
class TDlgStereoDrawSettings : public TBaseForm {
    Q_OBJECT

public:
    TDlgStereoDrawSettings(QWidget *owner, TProject *project);
    ~TDlgStereoDrawSettings() override;

    void getDataFromProject();
    void storeSettings();
    void ShapeRulerColorMouseUp();
    void OkBtnClick();
    // The swatch's colour (platform colour word, 0x00BBGGRR).
    uint32_t rulerColor() const { return FRulerColor; }
    void setRulerColor(uint32_t color);

    QSpinBox *SpinEditStereoDrawingOffset;
    QSpinBox *SpinEditTwinOffsetDelta;
    QCheckBox *checkBoxShowOffsetRuler;
    TColorSwatch *ShapeRulerColor;
    QPushButton *OkBtn;
    QPushButton *CancelBtn;

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TProject *FProject;
    uint32_t FRulerColor = 0;
};
