/*
 * Shows a 256-colour palette as a 16 by 16 grid in a dialog, where slots are selected and, when
 * modification is allowed, edited or filled with ramps. The first show takes a snapshot of the
 * active frame's palettes and loads a working palette, or loads the table given at construction
 * when there is no frame. The grid widget hands mouse input to the dialog, which changes the
 * shared selection and then requests a repaint. Edits touch the working palette alone until the
 * dialog is confirmed; confirming stores them as an undoable palette operation, and cancelling
 * writes the snapshots back.
 */
#include "commands/ui/DlgColorPalette.h"
#include "core/ui/UiUtils.h"

#include "commands/ProcessingUtil.h"
#include "core/DialogService.h"
#include "core/RegIniFile.h"
#include "core/StringUtils.h"
#include "core/ui/VisualResources.h"
#include "history/OperationUtil.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tools/PipetteTool.h"

#include <QButtonGroup>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// 384 is 16 slots of 24 pixels. The grid and the info line below it fill the client height
// exactly: 384 + 22 = 406.
constexpr int32_t gridPixels = 384;
constexpr int32_t infoHeight = 22;
constexpr int32_t clientWidth = 507;
constexpr int32_t clientHeight = 406;
constexpr int32_t gridCursor = 25;

// Icons of the 20 x 20 multi-state sheet.
constexpr int32_t iconSingleSelect = 64;
constexpr int32_t iconRangeSelect = 68;
constexpr int32_t iconRectangleSelect = 72;
constexpr int32_t iconRampRgb = 100;
constexpr int32_t iconRampHsl = 104;

// FormClose writes the selection mode under these two names and FormShow reads it back, so both
// must keep using the same pair.
const QString settingsSection = QStringLiteral("TDlgColorPalette\\settings");
const QString selectionModeValue = QStringLiteral("selectionMode");

QToolButton *makeToolButton(QWidget *parent, const char *name, const QString &caption, int32_t icon)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setToolTip(caption);
    // Windows pick up their icons from this property when the icon sheets are loaded later.
    button->setProperty("iconIndex", icon);
    // Both the resources and the icon sheet may be absent here; the button then simply shows its
    // caption.
    if (TDlgVisualResources *resources = visualResources(); resources && resources->iconHandlerMulti20x20)
        resources->iconHandlerMulti20x20->assignIcon(button, icon);
    return button;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

// The grid: the working palette's colours with the selected slots framed. It hands its mouse
// input to the dialog.
class TDlgColorPalette::TPaletteGrid : public QWidget {
public:
    TPaletteGrid(TDlgColorPalette *dialog, QWidget *parent) : QWidget(parent), FDialog(dialog)
    {
        // Without tracking, Qt sends move events only while a button is held, and the colour
        // details would not follow a hovering mouse.
        setMouseTracking(true);
        // Qt no longer clears the background with this attribute, so paintEvent has to cover the
        // whole widget itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // Both edges are cut to whole pixels from the same products, so neighbouring slots share an
    // edge without gap or overlap even when the width is no multiple of 16. With 24-pixel slots,
    // index 35 is column 3, row 2, and its rectangle starts at 72, 48. With a slot width of 24.5,
    // column 1 runs from 24 to 49 and column 2 starts at 49.
    QRect slotRect(int32_t index) const
    {
        const float w = FDialog->paletteEntryWidth;
        const float h = FDialog->paletteEntryHeight;
        const int32_t column = index % 16;
        const int32_t row = index / 16;
        const int32_t left = int32_t(std::trunc(column * w));
        const int32_t top = int32_t(std::trunc(row * h));
        const int32_t right = int32_t(std::trunc((column + 1) * w));
        const int32_t bottom = int32_t(std::trunc((row + 1) * h));
        return QRect(left, top, right - left, bottom - top);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Covers any strip that the truncated slot edges leave free at the right and bottom.
        painter.fillRect(rect(), palette().window());
        // This is the working palette, so edits not yet stored in the project are visible at once.
        const TRGBTable8 &table = FDialog->currentPalette();
        for (int32_t index = 0; index < 256; ++index) {
            const TRGBTableEntry &entry = table[size_t(index)];
            painter.fillRect(slotRect(index), QColor(entry.red, entry.green, entry.blue));
        }
        painter.setBrush(Qt::NoBrush);
        for (int32_t index = 0; index < 256; ++index) {
            if (!FDialog->FSelection->isSelected(index))
                continue;
            const QRect slot = slotRect(index);
            painter.setPen(Qt::white);
            // A one-pixel pen draws one pixel beyond the rectangle's width and height, hence the
            // -1 that keeps the frame inside its slot. The white ring with a black one inside it
            // stays visible on light and dark colours alike.
            painter.drawRect(slot.adjusted(0, 0, -1, -1));
            painter.setPen(Qt::black);
            painter.drawRect(slot.adjusted(1, 1, -2, -2));
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint p = event->position().toPoint();
        FDialog->gridMousePress(event->button(), shiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QPoint p = event->position().toPoint();
        // A move event carries no single button of its own, so the set of held buttons is passed
        // on, unlike in the press handler.
        FDialog->gridMouseMove(event->buttons(), shiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
    }

    // Qt delivers the second press of a double click here instead of to mousePressEvent. As the
    // base handler is not called, that press does not change the selection again; the first press
    // has already recorded the slot to edit.
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            FDialog->gridDoubleClick();
    }

private:
    // Borrowed: the dialog is also the parent widget and deletes the grid.
    TDlgColorPalette *FDialog;
};

// ---- construction --------------------------------------------------------------------------------

TDlgColorPalette::TDlgColorPalette(QWidget *owner, TProject *project)
    : TBaseForm(owner), FProject(project), FCurrentPalette(std::make_unique<TColorTable>()),
      FSelection(std::make_unique<TItemSelection>(256))
{
    allowColorModification = true;
    createControls();
}

// Shows a fixed table for picking only: with modification off, the ramp buttons are hidden and a
// double click edits nothing.
TDlgColorPalette::TDlgColorPalette(QWidget *owner, const TRGBTable8 &rgbTable)
    : TBaseForm(owner), FRGBTable(rgbTable), FCurrentPalette(std::make_unique<TColorTable>()),
      FSelection(std::make_unique<TItemSelection>(256))
{
    allowColorModification = false;
    createControls();
}

// Defined here because the unique_ptr members need the complete types of the palette and the
// selection to delete them.
TDlgColorPalette::~TDlgColorPalette() = default;

void TDlgColorPalette::createControls()
{
    setObjectName(QStringLiteral("DlgColorPalette"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Palette"));
    setFixedSize(clientWidth, clientHeight);
    // Gives the working palette a table before the dialog is shown; loadPalette replaces it when a
    // frame is there to read from.
    FCurrentPalette->setPalette(&FRGBTable);

    auto *grid = new TPaletteGrid(this, this);
    grid->setObjectName(QStringLiteral("PaintboxPalette"));
    grid->setGeometry(0, 0, gridPixels, gridPixels);
    grid->setCursor(programCursor(gridCursor));
    PaintboxPalette = grid;

    panelColorInfo = new QWidget(this);
    panelColorInfo->setObjectName(QStringLiteral("panelColorInfo"));
    panelColorInfo->setGeometry(0, gridPixels, gridPixels, infoHeight);
    lblColorDetails = new QLabel(panelColorInfo);
    lblColorDetails->setObjectName(QStringLiteral("lblColorDetails"));
    lblColorDetails->setGeometry(4, 0, gridPixels - 8, infoHeight);

    PanelButtons = new QWidget(this);
    PanelButtons->setObjectName(QStringLiteral("PanelButtons"));
    PanelButtons->setGeometry(gridPixels, 0, clientWidth - gridPixels, clientHeight);
    const int32_t panelWidth = clientWidth - gridPixels;

    btnSingleSelectCE = makeToolButton(PanelButtons, "btnSingleSelectCE", QStringLiteral("Single"), iconSingleSelect);
    btnRangeSelectionCE =
        makeToolButton(PanelButtons, "btnRangeSelectionCE", QStringLiteral("Range"), iconRangeSelect);
    btnRectangleSelectionCE =
        makeToolButton(PanelButtons, "btnRectangleSelectionCE", QStringLiteral("Rectangle"), iconRectangleSelect);
    FSelectionButtons = new QButtonGroup(this);
    // Exactly one mode button is checked at a time once FormShow has clicked one; FormClose and
    // updateRampButtons read the mode from the check state.
    FSelectionButtons->setExclusive(true);
    int32_t left = 8;
    for (QToolButton *button : {btnSingleSelectCE, btnRangeSelectionCE, btnRectangleSelectionCE}) {
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setGeometry(left, 8, 32, 28);
        left += 36;
        FSelectionButtons->addButton(button);
    }
    // The clicked signal also fires for click() calls from code, which is how FormShow switches
    // modes. Using setChecked there would move the check mark without changing FSelectionMode.
    connect(btnSingleSelectCE, &QToolButton::clicked, this, [this] { setSelectionMode(csmSingle); });
    connect(btnRangeSelectionCE, &QToolButton::clicked, this, [this] { setSelectionMode(csmFloating); });
    connect(btnRectangleSelectionCE, &QToolButton::clicked, this, [this] { setSelectionMode(csmRectangle); });

    btnRampColorsRgb = makeToolButton(PanelButtons, "btnRampColorsRgb", QStringLiteral("Ramp RGB"), iconRampRgb);
    btnRampColorsHSL = makeToolButton(PanelButtons, "btnRampColorsHSL", QStringLiteral("Ramp HSL"), iconRampHsl);
    btnRampColorsRgb->setGeometry(8, 44, 50, 28);
    btnRampColorsHSL->setGeometry(62, 44, 50, 28);
    connect(btnRampColorsRgb, &QToolButton::clicked, this, [this] { btnRampColorsClick(false); });
    connect(btnRampColorsHSL, &QToolButton::clicked, this, [this] { btnRampColorsClick(true); });

    OKBtn = makeButton(PanelButtons, "OKBtn", QStringLiteral("OK"));
    OKBtn->setDefault(true);
    btnAdd = makeButton(PanelButtons, "btnAdd", QStringLiteral("Add"));
    btnReplace = makeButton(PanelButtons, "btnReplace", QStringLiteral("Replace"));
    BitBtn2 = makeButton(PanelButtons, "BitBtn2", QStringLiteral("Cancel"));
    // Four rows of 32 pixels and a margin of 8 end at the bottom: 406 - 128 - 8 = 270, so the
    // buttons start at 270, 302, 334 and 366.
    int32_t top = clientHeight - 4 * 32 - 8;
    for (QPushButton *button : {OKBtn, btnAdd, btnReplace, BitBtn2}) {
        button->setGeometry(8, top, panelWidth - 16, 28);
        top += 32;
    }
    // The OK button passes no flag; Add and Replace each pass the flag that records which of them
    // closed the dialog.
    connect(OKBtn, &QPushButton::clicked, this, [this] { storeAndClose(nullptr); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { storeAndClose(&addSelected); });
    connect(btnReplace, &QPushButton::clicked, this, [this] { storeAndClose(&replaceSelected); });
    connect(BitBtn2, &QPushButton::clicked, this, &TDlgColorPalette::BitBtn2Click);
}

// ---- showing and closing ------------------------------------------------------------------------

void TDlgColorPalette::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Qt sends a show event each time the window appears again. Running FormShow again would take
    // new snapshots and reset the mode, so only the first show initialises.
    if (FShownBefore)
        return;
    FShownBefore = true;
    const TPoint position = getDefaultPosition();
    move(position.x, position.y);
    FormShow();
}

void TDlgColorPalette::FormShow()
{
    // Edits are stored into the colour plane's palette; an alpha palette shown here must never
    // end up there, so it is only picked from.
    if (planeType != fctIndexedColor)
        allowColorModification = false;
    btnRampColorsRgb->setVisible(allowColorModification);
    btnRampColorsHSL->setVisible(allowColorModification);
    // Single is the starting point, so a missing or unknown stored word leaves the dialog in
    // single mode.
    btnSingleSelectCE->click();

    const QString mode = openDialogsRegistry()->ReadString(settingsSection, selectionModeValue, QString());
    if (mode == QLatin1String("rangeSelect"))
        btnRangeSelectionCE->click();
    else if (mode == QLatin1String("rectangleSelect"))
        btnRectangleSelectionCE->click();
    // Comes after the stored mode has been applied, so that it overrides it.
    if (forceSingleSelection)
        btnSingleSelectCE->click();

    OKBtn->setVisible(editOnlyMode);
    btnAdd->setVisible(!editOnlyMode);
    btnReplace->setVisible(!editOnlyMode);

    loadPalette();

    // A start of -1 means no initial range. The range button must be clicked first, because
    // selectRange only clears the selection in single mode.
    if (initialRangeStart != -1) {
        btnRangeSelectionCE->click();
        selectRange(initialRangeStart, initialRangeEnd);
        refreshGrid();
    }
    // The mode clicks above updated the ramp buttons before the initial range was selected, so
    // they are updated once more.
    updateRampButtons();
}

void TDlgColorPalette::FormClose()
{
    QString mode = QStringLiteral("singleSelect");
    if (btnRangeSelectionCE->isChecked())
        mode = QStringLiteral("rangeSelect");
    else if (btnRectangleSelectionCE->isChecked())
        mode = QStringLiteral("rectangleSelect");
    openDialogsRegistry()->WriteString(settingsSection, selectionModeValue, mode);
    TBaseForm::FormClose();
}

// Copies the frame's current and backup palettes as the state to return to, then fills the working
// palette. storeAndClose calls it again after storing, which makes the stored palette the new
// reference.
void TDlgColorPalette::loadPalette()
{
    const TFrame *frame = FProject ? FProject->getFramePlane(FProject->getActiveFrameIndex(), planeType) : nullptr;
    if (frame) {
        FUndoPalette = *frame->getRgbTablePtr();
        FUndoBackupPalette = *frame->getBackupRgbTablePtr();
        FCurrentPalette->setPalette(&FUndoPalette);
    } else {
        FCurrentPalette->setPalette(&FRGBTable);
    }
    paletteEntryWidth = float(PaintboxPalette->width()) / 16.0f;
    paletteEntryHeight = float(PaintboxPalette->height()) / 16.0f;
    refreshGrid();
}

// ---- selection -------------------------------------------------------------------------------------

const TRGBTable8 &TDlgColorPalette::currentPalette() const
{
    return *FCurrentPalette->rgbTable();
}

std::vector<int32_t> TDlgColorPalette::getSelectedColors() const
{
    return FSelection->getSelectionIndexes(false);
}

// Adds to the present selection; slots selected before stay selected.
void TDlgColorPalette::setSelectedColors(const std::vector<int32_t> &colors)
{
    for (int32_t color : colors)
        FSelection->select(color, true);
    refreshGrid();
}

// The reverse of slotRect. Positions outside the grid are clamped, so a drag that leaves the
// widget still hits the nearest edge slot. At 384 pixels, x = 80 and y = 50 give column 3 and row
// 2, index 35; x = 400 is treated as 383, column 15.
int32_t TDlgColorPalette::getColorIndex(int32_t x, int32_t y) const
{
    // The minimum of 16 keeps the slot size used as divisor at one pixel or more.
    const int32_t width = std::max(PaintboxPalette->width(), 16);
    const int32_t height = std::max(PaintboxPalette->height(), 16);
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    const int32_t column = int32_t(float(x) / (float(width) / 16.0f));
    const int32_t row = int32_t(float(y) / (float(height) / 16.0f));
    return std::clamp(row, 0, 15) * 16 + std::clamp(column, 0, 15);
}

// Replaces the selection by the span between two slots, given in either order. From 18 to 35,
// floating mode selects all 18 indexes in between, while rectangle mode selects columns 2 to 3 of
// rows 1 and 2: 18, 19, 34 and 35. In single mode nothing is selected afterwards.
void TDlgColorPalette::selectRange(int32_t first, int32_t last)
{
    FSelection->clear();
    if (first > last)
        std::swap(first, last);
    first = std::clamp(first, 0, 255);
    last = std::clamp(last, 0, 255);
    switch (FSelectionMode) {
    case csmFloating: FSelection->select(first, last, true); break;
    case csmRectangle: {
        // The lower index may lie further right, so the columns need their own ordering: 19 to 34
        // runs from column 3 to column 2 and still has to cover both.
        const int32_t left = std::min(first % 16, last % 16);
        const int32_t right = std::max(first % 16, last % 16);
        for (int32_t row = first / 16; row <= last / 16; ++row)
            for (int32_t column = left; column <= right; ++column)
                FSelection->select(row * 16 + column, true);
        break;
    }
    case csmSingle: break;
    }
}

void TDlgColorPalette::setSelectionMode(TColorSelectionMode mode)
{
    // The selection made so far is kept; the mode governs only the clicks and drags that follow.
    FSelectionMode = mode;
    refreshGrid();
    // Also on the rectangle button: a ramp over a rectangle's first to last index would
    // overwrite the unselected colours between its rows.
    updateRampButtons();
}

void TDlgColorPalette::updateRampButtons()
{
    // The dialog never moves colours, so no movement is ever pending here.
    const bool enabled = btnRangeSelectionCE->isChecked() && !FSelection->isEmpty();
    btnRampColorsRgb->setEnabled(enabled);
    btnRampColorsHSL->setEnabled(enabled);
}

void TDlgColorPalette::refreshGrid()
{
    // Only schedules a repaint, so several calls in a row cost one; the grid reads the palette and
    // selection when it is painted.
    PaintboxPalette->update();
}

// Index 35 holding red 255, green 128, blue 0 reads 35/$23=255,128,0 #FF8000.
void TDlgColorPalette::showColorDetails(int32_t index)
{
    const TRGBTableEntry &entry = currentPalette()[size_t(index)];
    lblColorDetails->setText(QStringLiteral("%1/$%2=%3,%4,%5 #%6")
                                 .arg(index)
                                 .arg(intToHexText(index, 1).toUpper())
                                 .arg(entry.red)
                                 .arg(entry.green)
                                 .arg(entry.blue)
                                 .arg(intToHexText((entry.red << 16) | (entry.green << 8) | entry.blue, 3).toUpper()));
}

// ---- mouse on the grid -------------------------------------------------------------------------

void TDlgColorPalette::gridMousePress(Qt::MouseButton button, const TShiftState &shift, int32_t x, int32_t y)
{
    const int32_t slot = getColorIndex(x, y);
    // Remembered for any button, since gridDoubleClick edits this slot.
    FLatestColorClicked = slot;
    if (button == Qt::LeftButton) {
        // The fixed end of a drag: gridMouseMove spans the range from here to the slot under the
        // mouse.
        dragStartColor = slot;
        if (FSelectionMode == csmSingle)
            FSelection->processSelectAction(shift, slot);
        else
            selectRange(slot, slot);
    } else if (button == Qt::RightButton) {
        // The right button takes away: one slot in single mode, the whole selection in the other
        // modes.
        if (FSelectionMode == csmSingle)
            FSelection->select(slot, false);
        else
            FSelection->clear();
    }
    refreshGrid();
    updateRampButtons();
}

void TDlgColorPalette::gridMouseMove(Qt::MouseButtons buttons, const TShiftState &shift, int32_t x, int32_t y)
{
    const int32_t slot = getColorIndex(x, y);
    showColorDetails(slot);
    if (buttons & Qt::LeftButton) {
        // In single mode a left drag paints slots into the selection, or out of it while Ctrl is
        // held. The other modes rebuild the span from its start at each move, so dragging back
        // shrinks it.
        if (FSelectionMode == csmSingle)
            FSelection->select(slot, !shift.contains(ssCtrl));
        else
            selectRange(dragStartColor, slot);
    } else if ((buttons & Qt::RightButton) && FSelectionMode == csmSingle) {
        FSelection->select(slot, false);
    } else {
        // Plain hovering changes only the colour details and needs no repaint.
        return;
    }
    refreshGrid();
    updateRampButtons();
}

void TDlgColorPalette::gridDoubleClick()
{
    const auto &editSingleColor = pipetteHooks().editSingleColor;
    if (!allowColorModification || !FProject || !editSingleColor)
        return;
    const int32_t index = std::clamp(FLatestColorClicked, 0, 255);
    // The editor works on this copy; when it answers false, the working palette is left as it was.
    TRGBTableEntry color = currentPalette()[size_t(index)];
    // The palette changes only when the dialog is confirmed: no preview in the project.
    if (!editSingleColor(*FProject, QStringLiteral("colorEdit.picks.general"), index, color,
                         [](const TRGBTableEntry &) {}))
        return;
    FCurrentPalette->setColorEntry(uint8_t(index), color);
    refreshGrid();
}

// ---- buttons ---------------------------------------------------------------------------------------

void TDlgColorPalette::btnRampColorsClick(bool hsl)
{
    // Repeats the condition that enables the ramp buttons, and adds the modification flag, before
    // any colour is overwritten.
    if (!allowColorModification || !btnRangeSelectionCE->isChecked() || FSelection->isEmpty())
        return;
    const int32_t first = FSelection->getFirstSelected();
    const int32_t last = FSelection->getLastSelected();
    // Both ends of the selection belong to the ramp: 10 to 20 gives a count of 11.
    if (hsl)
        FCurrentPalette->RampHSL(first, last - first + 1, 1);
    else
        FCurrentPalette->ramp(first, last - first + 1, 1);
    refreshGrid();
}

void TDlgColorPalette::storeAndClose(bool *flag)
{
    // Confirming without a changed colour adds no undo step. A palette of another plane is not
    // written, as the calls below store into the colour palette.
    if (FProject && planeType == fctIndexedColor && !rgbTablesEqual(currentPalette(), FUndoPalette)) {
        // Copied before the project is touched, as currentPalette returns a reference into the
        // working palette.
        const TRGBTable8 changed = currentPalette();
        TProjectLayer *layer = FProject->getLayerStack().getActiveLayerWithFrames();
        const QString layerId = layer ? layer->id() : QString();
        const int32_t frameIndex = FProject->getActiveFrameIndex();
        // The undo record must hold the palettes as they were when the dialog opened.
        FProject->setColorPalette(layerId, frameIndex, &FUndoBackupPalette, fpsOverrideBackup, true);
        FProject->setColorPalette(layerId, frameIndex, &FUndoPalette, fpsOnlyWriteCurrent, true);
        TProcessingUtil::cancelAnyTooling(FProject, false, false, false);
        // Has to run between the two writes: after the opening state is back in the project, and
        // before the changed palette replaces it.
        TOperationUtil::savePaletteOperation(*FProject, layerId, frameIndex, false);
        FProject->setColorPalette(layerId, frameIndex, &changed, fpsBackupCurrent, true);
        loadPalette();
    }
    // Set whether or not a colour changed, because Add and Replace also report a mere selection.
    if (flag)
        *flag = true;
    setModalResult(mrOk);
}

// Puts both palettes back as they were when last loaded, in the same order as storeAndClose but
// without an undo record. The Add and Replace flags stay untouched.
void TDlgColorPalette::BitBtn2Click()
{
    if (FProject && planeType == fctIndexedColor) {
        TProjectLayer *layer = FProject->getLayerStack().getActiveLayerWithFrames();
        const QString layerId = layer ? layer->id() : QString();
        const int32_t frameIndex = FProject->getActiveFrameIndex();
        FProject->setColorPalette(layerId, frameIndex, &FUndoBackupPalette, fpsOverrideBackup, true);
        FProject->setColorPalette(layerId, frameIndex, &FUndoPalette, fpsOnlyWriteCurrent, true);
        // Drops the unsaved edits from the working palette too, so currentPalette agrees with the
        // project after cancelling.
        FCurrentPalette->setPalette(&FUndoPalette);
    }
    setModalResult(mrCancel);
}
