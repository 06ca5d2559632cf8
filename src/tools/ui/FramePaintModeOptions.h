#pragma once

#include "core/Point.h"
#include "core/ui/BaseForm.h"
#include "tools/ui/ToolOptionPanel.h"

#include <cstdint>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class QToolButton;
class TDlgFormulaSettings;
class TDlgHalftonePatternManagement;
class THalftonePattern;
class THalftonePatternManager;
class TPaintBox;

// A borderless pop-up that shows one level slot of the halftone pattern enlarged.
class THalftonePatternZoomWindow : public TBaseForm {
    Q_OBJECT
public:
    explicit THalftonePatternZoomWindow(QWidget *parent = nullptr);

    // Renders the pattern at the level with zoom 2 and moves the window to position (screen); the
    // same pattern and level as shown already change nothing.
    void setPattern(const QPoint &position, THalftonePattern *halftonePattern, int32_t patternScale256,
                    uint32_t foregroundColor, uint32_t backgroundColor, TPoint pixelSize);
    void resetRenderedPattern();
    THalftonePattern *renderedPattern() const { return FRenderedPattern; }
    int32_t renderedPatternScale256() const { return FRenderedPatternScale256; }
    int32_t renderCount() const { return FRenderCount; }

    TPaintBox *imagePatternPreview;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    THalftonePattern *FRenderedPattern = nullptr;
    int32_t FRenderedPatternScale256 = -1;
    int32_t FRenderCount = 0;
};

// Tab 1 of the tool-options window: the transparency lock, the halftone pattern with its eight
// level slots, live halftone drawing and its inversion, and the formulas of the formula paint mode.
// Every change of a paint-mode setting is bracketed by ueBeforePaintModeSettingUpdate and
// uePaintModeSettingUpdate.
class TFramePaintModeOptions : public TFrameOptionPanel {
    Q_OBJECT
public:
    // manager: for the pattern dialog and the level store (null: the application's).
    explicit TFramePaintModeOptions(QWidget *parent, THalftonePatternManager *manager = nullptr);
    ~TFramePaintModeOptions() override;
    void initialize() override;
    void updateSettings();
    void placeDitherPatternSelector();
    void updateHalftonePattern();
    void fillFormulaList();
    // The slot under x of the strip.
    int32_t slotAt(int32_t x) const;
    // The two slot colours (0xAARRGGBB), swapped with ditherInverse.
    void slotColors(uint32_t &first, uint32_t &second) const;

    void imageHalftonePatternsMouseDown(int32_t x);
    void spinEditHalftoneScaleChange();
    void timerPatternSettingsUpdateTimer();
    void btnSelectHalftonePatternClick();
    void miResetHalftonePatternScalesClick();
    void miUseBrushAsPatternClick();
    void btnAddFormulaClick();
    void btnEditFormulaClick();
    void btnDeleteFormulaClick();
    void showSlotInZoomWindow(int32_t slot);

    QWidget *panelPreserveTransparency;
    QCheckBox *checkBoxTransparencyLockEnabled;
    QRadioButton *radioButtonLockTransparency;
    QRadioButton *radioButtonLockImage;
    QWidget *Panel3;
    TPaintBox *imageHalftonePatterns;
    QFrame *shapeDitherSelection;
    QSpinBox *spinEditHalftoneScale;
    QToolButton *btnSelectHalftonePattern;
    QCheckBox *CheckBoxDither;
    QCheckBox *CheckBoxInverseDither;
    QWidget *Panel4;
    QComboBox *comboBoxFormulas;
    QPushButton *btnAddFormula;
    QPushButton *btnEditFormula;
    QPushButton *btnDeleteFormula;
    QMenu *popupMenuHalftonePatterns;
    QAction *miResetHalftonePatternScales;
    QAction *miUseBrushAsPattern;
    QTimer *timerPatternSettingsUpdate;
    QTimer *timerShowPatternZoomWindow;
    QTimer *timerHidePatternZoomWindow;
    THalftonePatternZoomWindow *halftonePatternZoomWindow;

    // Run the modal dialogs; tests replace them. Answer the dialogs' results.
    std::function<int32_t(TDlgHalftonePatternManagement &)> showPatternDialog;
    std::function<int32_t(TDlgFormulaSettings &)> showFormulaDialog;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    THalftonePatternManager *manager() const;
    void bracketed(const std::function<void()> &change);
    TPoint pixelSize() const;

    THalftonePatternManager *FManager;
};

class TFramePaintModeSettingsAppEventHandler : public TPanelAppEventHandler {
    using TPanelAppEventHandler::TPanelAppEventHandler;
};
