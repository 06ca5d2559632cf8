#pragma once

#include "core/GlobalDefinitions.h"
#include "core/PlaneTypes.h"
#include "core/ShiftState.h"
#include "core/ui/BaseForm.h"

#include <cstdint>
#include <memory>
#include <vector>

class QButtonGroup;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;
class TColorTable;
class TItemSelection;
class TProject;

// A modal dialog that shows a 256-entry palette as a 16 x 16 grid and lets the user select
// entries, optionally ramp them and edit single colours. Opened on a project it shows (and on
// OK, Add or Replace stores, as one undo step) the palette of the active frame; opened on a
// table it shows a copy and writes nothing anywhere.
//
// The caller creates the dialog, sets the public fields, shows it modally and reads the results
// (getSelectedColors, addSelected, replaceSelected) after OK.
class TDlgColorPalette : public TBaseForm {
    Q_OBJECT

public:
    // Shows and edits the palette of the project's frame of planeType at the active frame index.
    TDlgColorPalette(QWidget *owner, TProject *project);
    // Shows a copy of the table; ramps and the colour editor are not offered.
    TDlgColorPalette(QWidget *owner, const TRGBTable8 &rgbTable);
    ~TDlgColorPalette() override;

    // --- inputs (set before showing) ---------------------------------------------------------
    bool allowColorModification = false;
    // Only OK is offered instead of Add and Replace.
    bool editOnlyMode = false;
    // A range to preselect (range selection mode); -1 for none.
    int32_t initialRangeStart = -1;
    int32_t initialRangeEnd = -1;
    bool forceSingleSelection = false;
    TFrameContainerType planeType = fctIndexedColor;

    // --- results -------------------------------------------------------------------------------
    bool addSelected = false;
    bool replaceSelected = false;

    // The selected indices, ascending.
    std::vector<int32_t> getSelectedColors() const;
    // Adds each index (0..255; others are passed over) to the selection.
    void setSelectedColors(const std::vector<int32_t> &colors);

    // --- state a caller or test may look at ----------------------------------------------------
    const TRGBTable8 &currentPalette() const;
    TColorSelectionMode selectionMode() const { return FSelectionMode; }
    // The slot under a point of the grid, clamped into the grid.
    int32_t getColorIndex(int32_t x, int32_t y) const;
    float paletteEntryWidth = 0;
    float paletteEntryHeight = 0;

    // --- controls ------------------------------------------------------------------------------
    QWidget *PaintboxPalette;
    QWidget *panelColorInfo;
    QLabel *lblColorDetails;
    QWidget *PanelButtons;
    QToolButton *btnSingleSelectCE;
    QToolButton *btnRangeSelectionCE;
    QToolButton *btnRectangleSelectionCE;
    QToolButton *btnRampColorsRgb;
    QToolButton *btnRampColorsHSL;
    QPushButton *OKBtn;
    QPushButton *btnAdd;
    QPushButton *btnReplace;
    QPushButton *BitBtn2;

protected:
    void showEvent(QShowEvent *event) override;
    void FormClose() override;

private:
    class TPaletteGrid;
    friend class TPaletteGrid;

    void createControls();
    void FormShow();
    void loadPalette();
    void selectRange(int32_t first, int32_t last);
    void setSelectionMode(TColorSelectionMode mode);
    void updateRampButtons();
    void refreshGrid();
    void showColorDetails(int32_t index);

    void gridMousePress(Qt::MouseButton button, const TShiftState &shift, int32_t x, int32_t y);
    void gridMouseMove(Qt::MouseButtons buttons, const TShiftState &shift, int32_t x, int32_t y);
    void gridDoubleClick();

    void btnRampColorsClick(bool hsl);
    void storeAndClose(bool *flag);
    void BitBtn2Click();

    TProject *FProject = nullptr;
    TRGBTable8 FRGBTable{};
    TRGBTable8 FUndoPalette{};
    TRGBTable8 FUndoBackupPalette{};
    std::unique_ptr<TColorTable> FCurrentPalette;
    std::unique_ptr<TItemSelection> FSelection;
    TColorSelectionMode FSelectionMode = csmSingle;
    int32_t FLatestColorClicked = 0;
    int32_t dragStartColor = 0;
    bool FShownBefore = false;
    QButtonGroup *FSelectionButtons;
};
