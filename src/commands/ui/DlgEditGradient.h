#pragma once

#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/ShiftState.h"
#include "core/ui/BaseForm.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QImage;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QToolButton;
class TDlgEditGradient;
class TGradient;
class TGradientImageControl;
class TGradientSlot;
class THalftonePattern;
class TManagedHalftonePattern;
class TProject;

// What the gradient editor needs of the halftone-pattern dialog and its slot renderer, which the
// program registers at start-up. Until selectPattern is registered the editor offers no pattern
// preview: its pattern controls are disabled and the preview is flat.
struct THalftonePatternDialogHooks {
    // Shows the pattern dialog (both pattern types, the pattern preselected, pixelSize); on OK
    // copies the chosen pattern into pattern and answers true.
    std::function<bool(QWidget *owner, TPoint pixelSize, TManagedHalftonePattern &pattern)> selectPattern;
    // Draw into the picture at its size: a fixed transition pattern, resp. a repeating pattern over
    // the columns left .. left + width - 1 at a level in 256ths (-1: a level ramp).
    std::function<void(QImage &image, THalftonePattern *pattern, uint32_t foregroundColor, uint32_t backgroundColor,
                       TPoint pixelSize, int32_t zoomScale)>
        renderFixedTransitionPattern;
    std::function<void(QImage &image, THalftonePattern *pattern, uint32_t foregroundColor, uint32_t backgroundColor,
                       int32_t halftoneScale256, int32_t left, int32_t width, TPoint pixelSize, int32_t zoomScale)>
        renderScaledHalftonePattern;
};
// Replaces the hooks; empty hooks remove them.
void registerHalftonePatternDialogHooks(THalftonePatternDialogHooks hooks);
const THalftonePatternDialogHooks &halftonePatternDialogHooks();

// One slot of the gradient editor's slot row: a key slot shows its colour, an automatic slot a
// blue cross-hatch, the placeholder after the last slot a grey hatch. A selected slot has a strip
// of the selection colour at its bottom; the cursor slot a white and a black frame.
class TGradientSlotShape : public QWidget {
    Q_OBJECT

public:
    TGradientSlotShape(TDlgEditGradient *editor, QWidget *parent);

    TGradientSlot *gradientSlot = nullptr;
    bool selected = false;
    bool isCursor = false;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    TDlgEditGradient *FEditor;
};

// Edits one gradient: its title, its key and automatic slots, multi-shade use and colour cycling
// with its speed, with a preview (optionally through a halftone pattern). It works on a copy and
// writes it into the given gradient only on OK, then recording the change in the project's history
// when asked to.
class TDlgEditGradient : public TBaseForm {
    Q_OBJECT

public:
    // Works on the palettes of the project (null: none); with storeUndoData OK records the change.
    TDlgEditGradient(QWidget *owner, TProject *project, bool storeUndoData);
    // Without a project, on a copy of the palette; nothing is recorded.
    TDlgEditGradient(QWidget *owner, const TRGBTable8 &rgbTable);
    ~TDlgEditGradient() override;

    // The gradient to edit (borrowed; it receives the edit on OK).
    TGradient *gradient() const { return FGradientProvided; }
    void setGradient(TGradient *gradient);
    // The working copy.
    TGradient *gradientToEdit() const { return FGradientToEdit.get(); }
    // The palette of the gradient's plane at the project's active frame, else the dialog's own.
    const TRGBTable8 *currentPalette() const;
    TPoint pixelSize{1, 1};

    // --- slot shapes
    const std::vector<TGradientSlotShape *> &slotShapes() const { return FSlotShapes; }
    int32_t cursorSlotShapeIdx = -1;
    int32_t indexOfShape(const TGradientSlotShape *shape) const;
    // Frees the shapes of slots that are gone, places one shape per slot and the placeholder.
    void rebuildSlotShapes();
    void slotShapeMouseDown(TGradientSlotShape *shape, Qt::MouseButton button, const TShiftState &shift, int32_t x);
    void slotShapeMouseMove(TGradientSlotShape *shape, Qt::MouseButtons buttons, int32_t x);
    void slotShapeMouseLeave();
    // The selected slots move by the distance from the dragged shape to the target, limited to the
    // ends of the gradient.
    void dropSlotShape(TGradientSlotShape *dragged, TGradientSlotShape *target);
    void slotShapeDoubleClick(TGradientSlotShape *shape);
    int32_t mouseStartDragX() const { return FMouseStartDragX; }

    // --- commands
    void btAddPaletteColorsClick();
    // Inserts the palette indices as key slots at the cursor (see btAddPaletteColors); with
    // replace the gradient is emptied first.
    void addPaletteColors(const std::vector<int32_t> &colors, bool replace);
    void btnAddAutoSlotClick();
    void btnRemoveSlotClick();
    void btnEditPaletteClick();
    void miFixateAutoSlotsClick();
    void miFlipClick();
    // 0 brightness, 1 hue, 2 saturation, 3 colour.
    void sortSlots(int32_t sortKind);
    void miResetClick();
    void miClearClick();
    void btnSelectHalftonePatternClick();
    void OKBtnClick();

    // Redraws the preview with the current settings.
    void updatePreview();
    void updatePatternPreview();
    TManagedHalftonePattern *halftonePattern() const { return FHalftonePattern.get(); }

    QLineEdit *editTitle;
    QWidget *panelSlotShapes;
    QLabel *labelEntriesCount;
    QLabel *labelDistinctEntries;
    QLabel *labelLinearRange;
    QLabel *labelSlotData;
    QLabel *labelDuplicateColorsWarning;
    QPushButton *btAddPaletteColors;
    QPushButton *btnAddAutoSlot;
    QPushButton *btnRemoveSlot;
    QToolButton *btnFunctions;
    QMenu *popupMenuFunctions;
    QAction *miFixateAutoSlots;
    QAction *miFlip;
    QMenu *miSort;
    QAction *miSortByBrightness;
    QAction *miSortByHue;
    QAction *miSortBySaturation;
    QAction *miSortByColor;
    QAction *miReset;
    QAction *miClear;
    QPushButton *btnEditPalette;
    QCheckBox *checkBoxMultiShade;
    QCheckBox *checkBoxCyclingEnabled;
    QScrollBar *speedScrollbar;
    QLabel *labelCycleSpeed;
    TGradientImageControl *imageFinalGradient;
    QComboBox *comboBoxPreviewOrientation;
    QCheckBox *checkBoxUsePattern;
    QPushButton *btnSelectHalftonePattern;
    TGradientImageControl *imagePatternPreview;
    QWidget *panelFixedPatternOptions;
    QCheckBox *checkBoxFitPattern;
    QLabel *labelCaptionFixedPatternSpace;
    QSpinBox *spinEditFixedPatternSpace;
    QWidget *panelRepeatingPatternOptions;
    QSpinBox *spinEditHalftoneSpread;
    QPushButton *OKBtn;
    QPushButton *BitBtn2;

    void checkBoxCyclingEnabledClick();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createControls();
    void FormShow();
    void readPreviewSettings();
    void writePreviewSettings();
    void recalculate();
    // Rebuild of shapes and preview after a change of the slots.
    void slotsChanged();
    // Before the slots are replaced: shapes must not outlive their slots.
    void freeSlotShapes();
    void clearSelections();
    void selectCursorShape();
    void updatePatternControls();
    bool patternPreviewAvailable() const;

    std::vector<TGradientSlotShape *> FSlotShapes;
    TGradient *FGradientProvided = nullptr;
    std::unique_ptr<TGradient> FGradientToEdit;
    TProject *FProject = nullptr;
    bool FStoreUndoData = false;
    TRGBTable8 FRGBTable{};
    int32_t FMouseStartDragX = -1;
    std::unique_ptr<TManagedHalftonePattern> FHalftonePattern;
    bool FShown = false;
};

// Lets the palette window's "gradient from the selection" command open this editor (keeping the
// window's other editor hooks).
void registerGradientEditorHooks();
