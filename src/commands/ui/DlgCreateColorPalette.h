#pragma once

#include "core/GlobalDefinitions.h"
#include "core/ui/BaseForm.h"

#include "image/PaletteGenerator.h"

#include <QImage>

#include <array>
#include <cstdint>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QSpinBox;
class TProject;

// The 16 x 16 grid of a palette, entry 16 x row + column in each cell, in an image of the given
// size with a black frame around it. The cell edges of column j lie at j x width / 16, truncated,
// or rounded half away from zero with roundEdges (rows likewise with the height).
QImage renderPaletteGridPreview(const TRGBTable8 &rgbTable, int32_t width, int32_t height, bool roundEdges);

// Generates a palette from greys and hue ramps with a live preview and, on OK, makes it the
// palette of the project's active frame (of the active layer with frames), optionally with a
// gradient per ramp, as one undo step. The caller sets project, shows the dialog modally and
// refreshes the palette views after OK.
class TDlgCreateColorPalette : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgCreateColorPalette(QWidget *parent = nullptr);
    ~TDlgCreateColorPalette() override;

    // In: the project whose palette is replaced (borrowed).
    TProject *project = nullptr;

    QSpinBox *spinEditNumGraysWanted;
    QSpinBox *SpinEditRedBits;
    QSpinBox *SpinEditGreenBits;
    QSpinBox *SpinEditBlueBits;
    QSpinBox *spinEditSaturation;
    QSpinBox *spinEditMinLuminosity;
    QSpinBox *spinEditMaxLuminosity;
    QSpinBox *spinEditLuminositySteps;
    QSpinBox *spinEditMinHue;
    QSpinBox *spinEditMaxHue;
    QSpinBox *SpinEditHueSteps;
    QCheckBox *checkBoxPreventDuplicates;
    QLabel *labelHueDelta;
    QSpinBox *spinEditHueDelta;
    QLabel *labelSaturationDelta;
    QSpinBox *spinEditSaturationDelta;
    QCheckBox *checkBoxAddGradientsToManager;
    QWidget *imagePalettePreview;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

    // A generator with the controls' values, its palette and ramps kept; redraws the preview.
    void generate();
    void updateEnabling();
    void OKBtnClick();

    const TRGBTable8 &rgbTable() const { return FRgbTable; }
    const TGradientRangesArray &gradientRanges() const { return FGradientRanges; }
    int32_t numGradients() const { return FNumGradients; }
    // The preview as drawn at the preview's current size.
    QImage previewImage() const;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    class TPreview;

    void FormShow();
    std::array<QSpinBox *, 13> spinEdits() const;
    // Writes the palette, and the gradients when asked, into the project as one undo step.
    void applyToProject();

    TRGBTable8 FRgbTable{};
    TGradientRangesArray FGradientRanges;
    int32_t FNumGradients = 0;
    bool FInitPhase = false;
};

// The palette-generator command's dialog over the project (the main window's item, which ends
// any tool action first and refreshes the palette views after): true when the palette was
// replaced; false at once for a project whose active layer has no frames.
bool showCreateColorPaletteDialog(QWidget *owner, TProject *project);
