#pragma once

#include "commands/PaletteEditArea.h"
#include "core/GlobalDefinitions.h"
#include "core/ui/BaseForm.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QKeyEvent;
class QPushButton;
class QShowEvent;
class QWidget;
class TBitmapStatistics;
class TPaletteEditDisplay;
class TProject;

// Decides where each colour of pixels that bring a palette of their own (a brush, imported tiles)
// goes in the palette of the project's active frame. Colours the project palette holds already
// are matched at once; the others are placed by clicking or dragging over the project palette,
// or by Auto into unused entries. Import replaces the project palette by the result (one undo
// step) and leaves the table that renumbers the source's pixels.
//
// The caller creates the dialog for the project, calls prepare, shows it modally and on OK maps
// its pixels through importToProjectColorMap when getRemapFlag answers true.
//
// The two maps always stay each other's inverse: a source colour is placed on one slot at most.
class TDlgColorImport : public TBaseForm {
    Q_OBJECT

public:
    TDlgColorImport(QWidget *owner, TProject *project);
    ~TDlgColorImport() override;

    // The source palette and the source's colour use (borrowed; with its transparent colour, -1
    // for none); it must live as long as the dialog.
    void prepare(const TRGBTable8 &rgbTableToImport, const TBitmapStatistics &statistics);
    // Whether the caller is to renumber its pixels.
    bool getRemapFlag() const;

    // --- results after Import
    const TRGBTable8 &finalRgbTable() const { return FFinalRgbTable; }
    // For every source index its project index, -1 for none.
    const TIntArray8 &importToProjectColorMap() const { return FImportToProjectColorMap; }
    // For every project index the source index placed there, -1 for none.
    const TIntArray8 &projectToImportColorMap() const { return FProjectToImportColorMap; }
    // Used source indices still without a place, ascending, the source's transparent colour last.
    const std::vector<int32_t> &missingColors() const { return FMissingColors; }
    int32_t requiredColors() const { return FRequiredColors; }
    int32_t presentColors() const { return FPresentColors; }
    int32_t addedColors() const { return FAddedColors; }

    // Hides the remap check box (set before showing).
    bool hideRemapOption = false;
    // False: Import only leaves its results; the caller changes the palette itself, inside an
    // undo step of its own (the tile import, which must change nothing when it is refused).
    bool applyPaletteOnImport = true;
    float paletteEntryWidth = 0;
    float paletteEntryHeight = 0;
    int32_t dragStartColor = 0;
    TColorDragMode colorDragMode = cdmSelect;

    // Places a missing source colour on project slot p (force: the user's choice, which may
    // replace a colour the project uses); nothing when no colour is missing or p is taken.
    void placeColor(int32_t p, bool force);
    // Gives slot p its project colour back and the source colour placed there its place back.
    void freeColor(int32_t p);

    void btnResetClick();
    void btnAutoClick();
    void btnImportClick();

    // The palette grid as last drawn.
    const QImage &paletteImage() const { return FPaletteImage; }
    // The missing-colours strip as last drawn (empty while nothing is missing).
    const QImage &missingColorsImage() const { return FMissingColorsImage; }

    QWidget *PaintboxPalette;
    QLabel *lblColorDetails;
    QFrame *bevelMissingColors;
    QWidget *imageMissingColors;
    QLabel *labelColorsToImportTitle;
    QLabel *labelColorsToImport;
    QLabel *labelColorsPresentTitle;
    QLabel *labelColorsPresent;
    QLabel *labelColorsToAddTitle;
    QLabel *labelColorsToAdd;
    QLabel *labelColorsLostTitle;
    QLabel *labelColorsLost;
    QLabel *labelAllColorsPresent;
    QCheckBox *checkBoxRemapSource;
    QPushButton *btnReset;
    QPushButton *btnAuto;
    QPushButton *btnImport;
    QPushButton *btnCancel;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    class TPaletteBox;
    class TMissingColorsStrip;
    friend class TPaletteBox;
    friend class TMissingColorsStrip;

    void FormShow();
    void resetMapping();
    void automaticMatching();
    void selectTakenSlots();
    void updateMissingColors();
    void updateCounters();
    void renderPalette();
    void renderMissingColors();
    void showDetails(const TRGBTableEntry &color, int32_t index);
    void resizeDisplay();
    int32_t sourceTransparentColor() const;
    bool sourceColorEquals(int32_t sourceIndex, const TRGBTableEntry &color) const;

    void paletteMousePress(Qt::MouseButton button, int32_t x, int32_t y);
    void paletteMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int32_t x, int32_t y);
    void stripMouseMove(int32_t x);

    std::unique_ptr<TPaletteEditDisplay> paletteEditDisplay;
    TProject *FProject;
    std::unique_ptr<TBitmapStatistics> FProjectBitmapStatistics;
    const TBitmapStatistics *FImportBitmapStatistics = nullptr;
    int32_t FProjectTransparentColor = -1;
    TRGBTable8 FRGBTableProject{};
    TRGBTable8 FRGBTableToImport{};
    TBoolArray8 FMatchingProjectColors{};
    // Per project slot: its placed colour counts as present (else as added).
    TBoolArray8 FPlacedAsPresent{};
    std::vector<int32_t> FMissingColors;
    TIntArray8 FImportToProjectColorMap{};
    TIntArray8 FProjectToImportColorMap{};
    int32_t FRequiredColors = 0;
    int32_t FPresentColors = 0;
    int32_t FAddedColors = 0;
    TRGBTable8 FFinalRgbTable{};
    QImage FPaletteImage;
    QImage FMissingColorsImage;
};

// Lets the tile library import run this dialog for the colours of imported tiles; called once
// at start-up (tests call it themselves).
void registerTileColorImportDialog();
