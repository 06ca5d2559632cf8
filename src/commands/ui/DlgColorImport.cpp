/*
 * Assigns the colours a source image uses to the 256 slots of a project palette. prepare must run
 * before the dialog is shown; it finds the colours that match, and showing the dialog then resets
 * the mapping and places those. Mouse input and the Auto button go through placeColor and
 * freeColor, which keep two index maps, the final palette and the counters in step. The missing
 * colours are derived from the maps after each change, and the drawing and counters follow from
 * them. Import can write the final palette to the project and give leftover colours their nearest
 * entry.
 */
#include "commands/ui/DlgColorImport.h"

#include "commands/PaletteEditDisplay.h"
#include "commands/ProcessingUtil.h"
#include "core/DialogService.h"
#include "core/ui/ReadableColors.h"
#include "core/ui/VisualResources.h"
#include "history/OperationUtil.h"
#include "image/BitmapStatistics.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/ui/DlgImportTileLibrary.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The palette is drawn as 16 by 16 slots, so 384 pixels give each slot 24.
constexpr int32_t gridPixels = 384;
constexpr int32_t stripHeight = 16;
constexpr int32_t paletteCursor = 25;
constexpr int32_t moveCursor = 26;

const QColor orange(255, 128, 39);
const QColor orangeOutline(191, 90, 22);

// Only red, green and blue decide; whatever else an entry may hold is ignored.
bool sameColor(const TRGBTableEntry &a, const TRGBTableEntry &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

QColor qColor(const TRGBTableEntry &e)
{
    return QColor(e.red, e.green, e.blue);
}

// Pads with zeros but does not shorten: hex(10, 2) gives 0A, and a value that needs more digits
// keeps them all.
QString hex(int32_t value, int digits)
{
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption = QString())
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

// The project palette as the dialog draws it; its mouse input goes to the dialog.
class TDlgColorImport::TPaletteBox : public QWidget {
public:
    TPaletteBox(TDlgColorImport *dialog, QWidget *parent) : QWidget(parent), FDialog(dialog)
    {
        // Without tracking, move events arrive only while a button is held, and the colour details
        // under a resting hand would not follow the mouse.
        setMouseTracking(true);
        // Qt does not clear the background of an opaque widget, so paintEvent has to fill the
        // whole rectangle before it draws the image.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(gridPixels, gridPixels);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.drawImage(0, 0, FDialog->FPaletteImage);
    }
    void resizeEvent(QResizeEvent *) override { FDialog->resizeDisplay(); }
    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint p = event->position().toPoint();
        FDialog->paletteMousePress(event->button(), p.x(), p.y());
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QPoint p = event->position().toPoint();
        FDialog->paletteMouseMove(event->buttons(), event->modifiers(), p.x(), p.y());
    }
    // A double click is no press of its own.
    void mouseDoubleClickEvent(QMouseEvent *) override {}
    // The details describe the slot under the mouse, so they go when it leaves.
    void leaveEvent(QEvent *) override { FDialog->lblColorDetails->clear(); }

private:
    TDlgColorImport *FDialog;
};

// The source colours that have no place yet, one band each.
class TDlgColorImport::TMissingColorsStrip : public QWidget {
public:
    TMissingColorsStrip(TDlgColorImport *dialog, QWidget *parent) : QWidget(parent), FDialog(dialog)
    {
        setMouseTracking(true);
        setFixedSize(gridPixels, stripHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The image is null when no colour is missing; the fill then leaves a plain background.
        painter.fillRect(rect(), palette().window());
        painter.drawImage(0, 0, FDialog->FMissingColorsImage);
    }
    void mouseMoveEvent(QMouseEvent *event) override { FDialog->stripMouseMove(event->position().toPoint().x()); }
    void leaveEvent(QEvent *) override { FDialog->lblColorDetails->clear(); }

private:
    TDlgColorImport *FDialog;
};

// Takes a snapshot of the project's palette, transparent index and used colours. Later steps
// compare with this snapshot and restore from it, so the project is left alone until Import.
TDlgColorImport::TDlgColorImport(QWidget *owner, TProject *project)
    : TBaseForm(owner), paletteEditDisplay(std::make_unique<TPaletteEditDisplay>()), FProject(project),
      FProjectBitmapStatistics(std::make_unique<TBitmapStatistics>())
{
    setObjectName(QStringLiteral("DlgColorImport"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Import colours"));

    // A null project is accepted: the palette and statistics then keep their initial state, and
    // Import skips writing.
    if (FProject) {
        if (const TFrame *frame = FProject->getFramePlane(FProject->getActiveFrameIndex(), fctIndexedColor))
            FRGBTableProject = *frame->getRgbTablePtr();
        FProjectTransparentColor = FProject->transparentColorIndex();
        FProjectBitmapStatistics->update(FProject);
    }
    FFinalRgbTable = FRGBTableProject;
    // In both maps -1 means that the entry has no partner.
    FImportToProjectColorMap.fill(-1);
    FProjectToImportColorMap.fill(-1);

    PaintboxPalette = new TPaletteBox(this, this);
    PaintboxPalette->setObjectName(QStringLiteral("PaintboxPalette"));
    PaintboxPalette->setCursor(programCursor(paletteCursor));
    bevelMissingColors = new QFrame(this);
    bevelMissingColors->setObjectName(QStringLiteral("bevelMissingColors"));
    bevelMissingColors->setFrameShape(QFrame::Panel);
    bevelMissingColors->setFrameShadow(QFrame::Sunken);
    // The strip is a child of the frame, so hiding the frame when nothing is missing hides both.
    imageMissingColors = new TMissingColorsStrip(this, bevelMissingColors);
    imageMissingColors->setObjectName(QStringLiteral("imageMissingColors"));
    auto *bevelLayout = new QVBoxLayout(bevelMissingColors);
    bevelLayout->setContentsMargins(1, 1, 1, 1);
    bevelLayout->addWidget(imageMissingColors);
    lblColorDetails = makeLabel(this, "lblColorDetails");
    lblColorDetails->setMinimumWidth(gridPixels);

    auto *counters = new QWidget(this);
    counters->setObjectName(QStringLiteral("panelCounters"));
    labelColorsToImportTitle = makeLabel(counters, "labelColorsToImportTitle", QStringLiteral("Colours to import:"));
    labelColorsToImport = makeLabel(counters, "labelColorsToImport");
    labelColorsPresentTitle = makeLabel(counters, "labelColorsPresentTitle", QStringLiteral("Already in the palette:"));
    labelColorsPresent = makeLabel(counters, "labelColorsPresent");
    labelColorsToAddTitle = makeLabel(counters, "labelColorsToAddTitle", QStringLiteral("Added to the palette:"));
    labelColorsToAdd = makeLabel(counters, "labelColorsToAdd");
    labelColorsLostTitle = makeLabel(counters, "labelColorsLostTitle", QStringLiteral("Without a place:"));
    labelColorsLost = makeLabel(counters, "labelColorsLost");
    labelAllColorsPresent =
        makeLabel(counters, "labelAllColorsPresent", QStringLiteral("All colours are in the palette already."));
    labelAllColorsPresent->setWordWrap(true);
    auto *countersLayout = new QGridLayout(counters);
    countersLayout->setContentsMargins(0, 0, 0, 0);
    countersLayout->addWidget(labelColorsToImportTitle, 0, 0);
    countersLayout->addWidget(labelColorsToImport, 0, 1);
    countersLayout->addWidget(labelColorsPresentTitle, 1, 0);
    countersLayout->addWidget(labelColorsPresent, 1, 1);
    countersLayout->addWidget(labelColorsToAddTitle, 2, 0);
    countersLayout->addWidget(labelColorsToAdd, 2, 1);
    countersLayout->addWidget(labelColorsLostTitle, 3, 0);
    countersLayout->addWidget(labelColorsLost, 3, 1);
    countersLayout->addWidget(labelAllColorsPresent, 4, 0, 1, 2);
    countersLayout->setColumnStretch(1, 1);

    auto *hint = makeLabel(this, "lblHint",
                           QStringLiteral("Click or drag over the palette to place the missing colours; "
                                          "the right button frees a place."));
    hint->setWordWrap(true);
    checkBoxRemapSource =
        new QCheckBox(QStringLiteral("Map colours without a place to the nearest colours"), this);
    checkBoxRemapSource->setObjectName(QStringLiteral("checkBoxRemapSource"));
    checkBoxRemapSource->setChecked(true);

    btnReset = makeButton(this, "btnReset", QStringLiteral("Reset"));
    btnAuto = makeButton(this, "btnAuto", QStringLiteral("Auto"));
    btnAuto->setToolTip(QStringLiteral("Place the missing colours into unused palette entries"));
    btnImport = makeButton(this, "btnImport", QStringLiteral("Import"));
    btnImport->setDefault(true);
    btnCancel = makeButton(this, "btnCancel", QStringLiteral("Cancel"));
    connect(btnReset, &QPushButton::clicked, this, &TDlgColorImport::btnResetClick);
    connect(btnAuto, &QPushButton::clicked, this, &TDlgColorImport::btnAutoClick);
    connect(btnImport, &QPushButton::clicked, this, &TDlgColorImport::btnImportClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *left = new QVBoxLayout;
    left->addWidget(PaintboxPalette);
    left->addWidget(bevelMissingColors);
    left->addWidget(lblColorDetails);
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addWidget(counters);
    right->addSpacing(8);
    right->addWidget(hint);
    right->addWidget(checkBoxRemapSource);
    right->addStretch(1);
    right->addWidget(btnReset);
    right->addWidget(btnAuto);
    right->addSpacing(8);
    right->addWidget(btnImport);
    right->addWidget(btnCancel);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Comes last because it also renders, which needs the palette box, the frame and the strip to
    // exist.
    resizeDisplay();
}

// Defined here, where the types held by the unique_ptr members are complete, as their deletion
// requires.
TDlgColorImport::~TDlgColorImport() = default;

// Copies the palette but keeps only a pointer to the statistics, so the caller must keep those
// alive as long as the dialog is used. Marks the project slots whose colour the source needs; the
// placing itself happens when the dialog is shown.
void TDlgColorImport::prepare(const TRGBTable8 &rgbTableToImport, const TBitmapStatistics &statistics)
{
    FImportBitmapStatistics = &statistics;
    FRGBTableToImport = rgbTableToImport;
    FProjectBitmapStatistics->detectedUnusedBlocks();
    FMatchingProjectColors.fill(false);
    FRequiredColors = 0;
    const int32_t sourceTransparent = sourceTransparentColor();
    for (int32_t i = 0; i < 256; ++i) {
        if (!statistics.usedColors()[size_t(i)])
            continue;
        // Counts used source entries, not distinct colours. If entries 3 and 7 are both white,
        // they count as two and mark the same project slot; only one of them can be placed there,
        // and the other needs a slot of its own.
        ++FRequiredColors;
        const TRGBTableEntry &color = FRGBTableToImport[size_t(i)];
        if (i == sourceTransparent) {
            // The transparent colour matches only the project's transparent slot, and only with
            // the same index and colour.
            if (i == FProjectTransparentColor && sameColor(FRGBTableProject[size_t(i)], color))
                FMatchingProjectColors[size_t(i)] = true;
            continue;
        }
        for (int32_t p = 0; p < 256; ++p)
            if (sameColor(FRGBTableProject[size_t(p)], color)) {
                FMatchingProjectColors[size_t(p)] = true;
                // Only the first slot with this colour is marked, so later duplicates in the
                // project palette do not count as matches.
                break;
            }
    }
    updateMissingColors();
}

bool TDlgColorImport::getRemapFlag() const
{
    return checkBoxRemapSource->isChecked();
}

// Without statistics the result is -1, which equals no palette index, so callers can compare
// without a separate test.
int32_t TDlgColorImport::sourceTransparentColor() const
{
    return FImportBitmapStatistics ? FImportBitmapStatistics->transparentColor() : -1;
}

bool TDlgColorImport::sourceColorEquals(int32_t sourceIndex, const TRGBTableEntry &color) const
{
    return sameColor(FRGBTableToImport[size_t(sourceIndex)], color);
}

// --- placing ------------------------------------------------------------------------------------------

void TDlgColorImport::placeColor(int32_t p, bool force)
{
    // Puts one missing source colour into project slot p. With force false it leaves used slots of
    // another colour alone; a user's click passes true. A slot that is already taken has to be
    // freed first, so dragging over it changes nothing.
    if (p < 0 || p > 255 || FMissingColors.empty() || FProjectToImportColorMap[size_t(p)] != -1)
        return;
    const int32_t sourceTransparent = sourceTransparentColor();
    // The comparison uses the project's original colour, not the final table, so earlier
    // placements do not influence what counts as a match.
    const TRGBTableEntry &slotColor = FRGBTableProject[size_t(p)];
    const bool slotUsed = FProjectBitmapStatistics->usedColors()[size_t(p)];
    int32_t source = -1;
    bool present = false;
    // Only while the transparent colour has no place: it must never sit on two slots.
    const bool transparentMissing =
        sourceTransparent >= 0 &&
        std::find(FMissingColors.begin(), FMissingColors.end(), sourceTransparent) != FMissingColors.end();
    // The transparent source colour takes precedence on the project's transparent slot. It counts
    // as present even if the two colours differ, because that slot keeps its own colour below.
    if (p == FProjectTransparentColor && transparentMissing) {
        source = sourceTransparent;
        present = true;
    } else {
        // A marked slot looks for the missing colour it equals, wherever that stands in the list.
        // With red in the slot and blue, red missing, it takes red and not the first entry.
        if (FMatchingProjectColors[size_t(p)]) {
            for (int32_t candidate : FMissingColors)
                if (sourceColorEquals(candidate, slotColor)) {
                    source = candidate;
                    present = true;
                    break;
                }
            // The equal colour already has a place elsewhere. Automatic placing then leaves a used
            // slot as it is; otherwise the slot takes the next missing colour.
            if (source < 0) {
                if (slotUsed && !force)
                    return;
                source = FMissingColors.front();
            }
        } else {
            // The front is the missing colour with the lowest index, because the list is built in
            // index order with the transparent one at the end.
            source = FMissingColors.front();
            // An unmarked slot can still hold the same colour, for instance a second red slot
            // after the first was marked. Placing red there counts as present, not as added.
            present = sourceColorEquals(source, slotColor);
        }
        // Automatic placing never changes the colour of pixels the project has.
        if (!force && slotUsed && !sourceColorEquals(source, slotColor))
            return;
    }

    // Both maps are written together so that they stay inverse to each other; freeColor relies on
    // this to find and clear both ends.
    FImportToProjectColorMap[size_t(source)] = p;
    FProjectToImportColorMap[size_t(p)] = source;
    // The project's transparent slot keeps its colour whatever is mapped to it.
    if (p != FProjectTransparentColor)
        FFinalRgbTable[size_t(p)] = FRGBTableToImport[size_t(source)];
    // Remembered per slot so that freeColor takes the colour off the same counter that was raised
    // here.
    FPlacedAsPresent[size_t(p)] = present;
    if (present)
        ++FPresentColors;
    else
        ++FAddedColors;
    updateMissingColors();
}

// Undoes placeColor for one slot: the project's colour returns, both map entries are cleared and
// the source colour becomes missing again. A slot that was not taken has nothing to undo.
void TDlgColorImport::freeColor(int32_t p)
{
    if (p < 0 || p > 255)
        return;
    const int32_t source = FProjectToImportColorMap[size_t(p)];
    if (source >= 0) {
        FFinalRgbTable[size_t(p)] = FRGBTableProject[size_t(p)];
        FImportToProjectColorMap[size_t(source)] = -1;
        FProjectToImportColorMap[size_t(p)] = -1;
        if (FPlacedAsPresent[size_t(p)])
            --FPresentColors;
        else
            --FAddedColors;
        FPlacedAsPresent[size_t(p)] = false;
    }
    updateMissingColors();
}

// Rebuilds the list from the used colours and the map, so it cannot drift from them. With entries
// 0, 2 and 5 used, none placed and 0 transparent, the list is 2, 5, 0.
void TDlgColorImport::updateMissingColors()
{
    FMissingColors.clear();
    if (!FImportBitmapStatistics)
        return;
    const int32_t sourceTransparent = sourceTransparentColor();
    bool transparentMissing = false;
    for (int32_t i = 0; i < 256; ++i) {
        if (!FImportBitmapStatistics->usedColors()[size_t(i)] || FImportToProjectColorMap[size_t(i)] != -1)
            continue;
        if (i == sourceTransparent)
            transparentMissing = true;
        else
            FMissingColors.push_back(i);
    }
    // Being last, the transparent colour is handed to an ordinary slot only when no other colour
    // is waiting.
    if (transparentMissing)
        FMissingColors.push_back(sourceTransparent);
}

// Places what fits without changing the colours of used slots. The transparent slot is tried even
// when it is not marked as a match, since the transparent source colour belongs there whatever its
// colour.
void TDlgColorImport::automaticMatching()
{
    for (int32_t p = 0; p < 256; ++p)
        if (p == FProjectTransparentColor ||
            (FMatchingProjectColors[size_t(p)] && FProjectToImportColorMap[size_t(p)] == -1))
            placeColor(p, false);
}

// Returns to the state right after opening. The maps must be cleared before updateMissingColors
// reads them, and that list must be filled before automaticMatching, because placeColor does
// nothing while it is empty.
void TDlgColorImport::resetMapping()
{
    paletteEditDisplay->clearSelection();
    FImportToProjectColorMap.fill(-1);
    FProjectToImportColorMap.fill(-1);
    FPlacedAsPresent.fill(false);
    FPresentColors = 0;
    FAddedColors = 0;
    FFinalRgbTable = FRGBTableProject;
    updateMissingColors();
    automaticMatching();
}

// The selection frames in the palette display stand for taken slots, so they are set from the map.
void TDlgColorImport::selectTakenSlots()
{
    TBoolArray8 taken{};
    for (size_t p = 0; p < 256; ++p)
        taken[p] = FProjectToImportColorMap[p] != -1;
    paletteEditDisplay->setBooleanSelection(taken);
}

void TDlgColorImport::btnResetClick()
{
    resetMapping();
    selectTakenSlots();
    updateCounters();
    renderPalette();
}

void TDlgColorImport::btnAutoClick()
{
    // Auto starts over, so placements made by hand are lost before the unused slots are filled.
    resetMapping();
    for (const TRange &block : FProjectBitmapStatistics->unusedBlocks()) {
        // endIndex belongs to the block. With slots 10 to 12 unused and not taken and two colours
        // missing, 10 and 11 are filled and the loop stops. Slots that the matching has already
        // taken are passed over by placeColor.
        for (int32_t p = block.startIndex; p <= block.endIndex && !FMissingColors.empty(); ++p)
            placeColor(p, false);
        if (FMissingColors.empty())
            break;
    }
    selectTakenSlots();
    updateCounters();
    renderPalette();
}

// Finishes the import: writes the palette if asked to, completes the map and closes with mrOk.
void TDlgColorImport::btnImportClick()
{
    if (FProject && applyPaletteOnImport) {
        // There may be no active layer with frames; the id is then left empty instead of being
        // read through a null pointer.
        TProjectLayer *layer = FProject->getLayerStack().getActiveLayerWithFrames();
        const QString layerId = layer ? layer->id() : QString();
        const int32_t frameIndex = FProject->getActiveFrameIndex();
        // The order matters: running tools are cancelled first, then the palette operation is
        // saved for undo while the old palette is still in place, and only then is the palette
        // replaced.
        TProcessingUtil::cancelAnyTooling(FProject, false, false, false);
        TOperationUtil::savePaletteOperation(*FProject, layerId, frameIndex, false);
        FProject->setColorPalette(layerId, frameIndex, &FFinalRgbTable, fpsBackupCurrent, true);
    }
    // Each leftover colour gets the nearest entry of the final palette, so several source colours
    // may now share a slot and the two maps are no longer inverse. Without the option these
    // colours keep -1 in the map.
    if (getRemapFlag() && !FMissingColors.empty()) {
        TColorTable finalTable;
        finalTable.setPalette(&FFinalRgbTable);
        for (int32_t source : FMissingColors)
            FImportToProjectColorMap[size_t(source)] =
                finalTable.getNearestColor(&FRGBTableToImport[size_t(source)], -1);
    }
    setModalResult(mrOk);
}

// --- showing -----------------------------------------------------------------------------------------

void TDlgColorImport::showEvent(QShowEvent *event)
{
    // A restored window also gets a show event, but a spontaneous one. Running FormShow for it
    // would reset the user's placements.
    TBaseForm::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// Starts each program-made show from the automatic matching; placements from an earlier show are
// dropped.
void TDlgColorImport::FormShow()
{
    paletteEditDisplay->setSelectionMode(csmSingle);
    resizeDisplay();
    resetMapping();
    selectTakenSlots();
    updateCounters();
    renderPalette();
    // Hiding the check box does not uncheck it, so the remapping stays on for callers that hide
    // the option.
    checkBoxRemapSource->setVisible(!hideRemapOption);
}

void TDlgColorImport::resizeDisplay()
{
    // Kept as floating point so that a size that is no multiple of 16 does not lose its fraction;
    // 384 pixels give 24.0.
    paletteEntryWidth = float(PaintboxPalette->width()) / 16.0f;
    paletteEntryHeight = float(PaintboxPalette->height()) / 16.0f;
    paletteEditDisplay->resize(PaintboxPalette->width(), PaintboxPalette->height());
    renderPalette();
}

void TDlgColorImport::updateCounters()
{
    // Each required colour is present, added or missing, so the numbers add up: 10 to import can
    // be 6 present, 3 added and 1 without a place.
    labelColorsToImport->setText(QString::number(FRequiredColors));
    labelColorsPresent->setText(QString::number(FPresentColors));
    labelColorsToAdd->setText(QString::number(FAddedColors));
    labelColorsLost->setText(QString::number(FMissingColors.size()));
    // Also true when the source uses no colours, as both numbers are then 0.
    labelAllColorsPresent->setVisible(FPresentColors == FRequiredColors);
    // The counter and its title say in the style's own green, orange or red whether colours are lost.
    TTextSignal signal = tsBad;
    // Nothing missing is good, only the transparent colour missing is a warning, and anything else
    // is bad.
    if (FMissingColors.empty())
        signal = tsGood;
    else if (FMissingColors.size() == 1 && FMissingColors.front() == sourceTransparentColor())
        signal = tsWarning;
    setSignalTextColor(labelColorsLost, signal);
    setSignalTextColor(labelColorsLostTitle, signal);
}

// Redraws the palette from the current mapping, then the strip below it. It is called after each
// change of the maps, since the images are kept and not built while painting.
void TDlgColorImport::renderPalette()
{
    TPaletteEditDisplay &display = *paletteEditDisplay;
    // A click can select a slot in which nothing was placed. Dropping the selection of such slots
    // keeps the frames equal to the taken ones.
    for (int32_t p = 0; p < 256; ++p)
        if (FProjectToImportColorMap[size_t(p)] == -1 && display.inSelection(p))
            display.selectSingle(TShiftState{}, false, p);
    display.setPaletteColors(&FFinalRgbTable);
    display.setRenderOptions(TRenderOptions{roSelection});
    display.render();
    // A deep copy, so the marks are painted on the dialog's image and not on the display's own
    // bitmap.
    FPaletteImage = display.bitmap().copy();

    if (!FPaletteImage.isNull()) {
        QPainter painter(&FPaletteImage);
        // Draws a 4 by 4 square with a 2 by 2 centre in the middle of the slot. In a slot 24
        // pixels wide it starts (24 - 4) / 2 = 10 pixels from the edge.
        const auto mark = [&](int32_t p, const QColor &fill, const QColor &outline) {
            const QRect slot = display.getColorSlotRect(p);
            const int32_t left = slot.x() + int32_t(std::trunc((paletteEntryWidth - 4) / 2));
            const int32_t top = slot.y() + int32_t(std::trunc((paletteEntryHeight - 4) / 2));
            painter.fillRect(left, top, 4, 4, outline);
            painter.fillRect(left + 1, top + 1, 2, 2, fill);
        };
        const TBoolArray8 &used = FProjectBitmapStatistics->usedColors();
        // The marks share one position, so the later one covers the earlier: green for a match
        // hides red for a used slot, and the orange mark of the transparent slot, drawn after the
        // loop, hides both.
        for (int32_t p = 0; p < 256; ++p) {
            if (used[size_t(p)])
                mark(p, Qt::red, QColor(128, 0, 0));
            // The match mark disappears while a placed colour has changed the slot, because it
            // would no longer be true.
            if (FMatchingProjectColors[size_t(p)] && sameColor(FFinalRgbTable[size_t(p)], FRGBTableProject[size_t(p)]))
                mark(p, QColor(0, 255, 0), QColor(0, 128, 0));
        }
        if (FProjectTransparentColor >= 0 && FProjectTransparentColor <= 255)
            mark(FProjectTransparentColor, orange, orangeOutline);
    }
    PaintboxPalette->update();
    renderMissingColors();
}

// Draws the missing colours as bands in list order, the same order in which placeColor takes
// colours from the front.
void TDlgColorImport::renderMissingColors()
{
    const int32_t n = int32_t(FMissingColors.size());
    bevelMissingColors->setVisible(n > 0);
    if (n == 0) {
        FMissingColorsImage = QImage();
        imageMissingColors->update();
        return;
    }
    const int32_t w = imageMissingColors->width();
    const int32_t h = imageMissingColors->height();
    FMissingColorsImage = QImage(w, h, QImage::Format_RGB32);
    FMissingColorsImage.fill(Qt::black);
    QPainter painter(&FMissingColorsImage);
    const int32_t sourceTransparent = sourceTransparentColor();
    for (int32_t k = 0; k < n; ++k) {
        // Each band ends where the next begins, so rounding leaves no gaps. Five colours on 384
        // pixels start at 0, 76, 153, 230 and 307, and the last ends at 384. stripMouseMove uses
        // the same formula and must change together with this one.
        const int32_t left = int32_t(int64_t(k) * w / n);
        const int32_t right = int32_t(int64_t(k + 1) * w / n);
        const int32_t source = FMissingColors[size_t(k)];
        painter.fillRect(left, 0, right - left, h, qColor(FRGBTableToImport[size_t(source)]));
        // An orange bar of 3 pixels at the bottom tells the transparent colour from an ordinary
        // one of the same shade.
        if (source == sourceTransparent)
            painter.fillRect(left, h - 3, right - left, 3, orange);
    }
    painter.end();
    imageMissingColors->update();
}

// Index 10 with red 255, green 128 and blue 0 reads 10/$0A=255,128,0 #FF8000.
void TDlgColorImport::showDetails(const TRGBTableEntry &color, int32_t index)
{
    lblColorDetails->setText(QString::number(index) + QStringLiteral("/$") + hex(index, 2) + QLatin1Char('=') +
                             QString::number(color.red) + QLatin1Char(',') + QString::number(color.green) +
                             QLatin1Char(',') + QString::number(color.blue) + QStringLiteral(" #") +
                             hex(color.red, 2) + hex(color.green, 2) + hex(color.blue, 2));
}

// --- mouse ---------------------------------------------------------------------------------------------

void TDlgColorImport::paletteMousePress(Qt::MouseButton button, int32_t x, int32_t y)
{
    // The left button places the next colour in the slot, the right button frees it.
    TPaletteEditDisplay &display = *paletteEditDisplay;
    const int32_t slot = display.getColorIndex(x, y, true);
    if (button == Qt::LeftButton) {
        colorDragMode = cdmSelect;
        dragStartColor = slot;
        if (display.getSelectionMode() == csmFloating || display.getSelectionMode() == csmRectangle)
            display.selectRange(slot, slot);
        else if (!display.inSelection(slot))
            display.selectSingle(TShiftState{ssCtrl}, true, slot);
        // A click is a deliberate choice, so it may replace the colour of a slot whose pixels the
        // project uses.
        placeColor(slot, true);
    } else if (button == Qt::RightButton) {
        display.selectSingle(TShiftState{}, false, slot);
        freeColor(slot);
    } else {
        // Other buttons change nothing, so the counters and the drawing are left as they are.
        return;
    }
    updateCounters();
    renderPalette();
}

// Dragging repeats the action of the press for each slot a move event reports. Slots that are
// already taken or already free stay as they are, so lingering on one is harmless.
void TDlgColorImport::paletteMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int32_t x,
                                       int32_t y)
{
    TPaletteEditDisplay &display = *paletteEditDisplay;
    const int32_t slot = display.getColorIndex(x, y, true);
    PaintboxPalette->setCursor(programCursor(display.isMovementActive() ? moveCursor : paletteCursor));
    // The details show the slot as it is after this move.
    const auto showSlot = [this, slot] { showDetails(FFinalRgbTable[size_t(slot)], slot); };
    if (buttons & Qt::LeftButton) {
        const bool select = !(modifiers & Qt::ControlModifier);
        if (display.inSelection(slot) != select)
            display.selectSingle(TShiftState{ssCtrl}, select, slot);
        placeColor(slot, true);
    } else if (buttons & Qt::RightButton) {
        display.selectSingle(TShiftState{}, false, slot);
        freeColor(slot);
    } else {
        // Hovering without a button changes no mapping, so it updates the details and skips the
        // costlier redraw.
        showSlot();
        return;
    }
    showSlot();
    updateCounters();
    renderPalette();
}

// Shows the details of the source colour whose band lies under the mouse; the index shown is the
// source's, not a project slot.
void TDlgColorImport::stripMouseMove(int32_t x)
{
    const int32_t n = int32_t(FMissingColors.size());
    const int32_t w = imageMissingColors->width();
    if (n == 0 || w <= 0)
        return;
    // The band whose span holds x (band k starts at k * w / n, rounded down).
    int32_t k = 0;
    // With five colours on 384 pixels, x = 153 passes the starts 76 and 153 but not 230, so k ends
    // at 2. The first condition stops at the last band for an x beyond the right edge.
    while (k + 1 < n && int64_t(k + 1) * w / n <= x)
        ++k;
    const int32_t source = FMissingColors[size_t(k)];
    showDetails(FRGBTableToImport[size_t(source)], source);
}

// Enter stands for Import wherever the focus is, even on Reset or Cancel, if the key reaches the
// form; it is consumed also when Import is disabled.
void TDlgColorImport::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (btnImport->isEnabled())
            btnImport->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

// Hands the tile library import a function that runs this dialog, so that code can use it without
// creating the class itself. It has to be called before such an import needs the dialog.
void registerTileColorImportDialog()
{
    registerTileColorImportRunner([](TProject &project, QWidget *owner, const TRGBTable8 &colorsToImport,
                                     const TBitmapStatistics &statistics, TRGBTable8 &finalRgbTable,
                                     TIntArray8 &importToProjectColorMap) {
        TDlgColorImport dialog(owner, &project);
        dialog.hideRemapOption = true;
        // The project's palette is left unchanged by this run; the caller receives the table and
        // the map instead.
        dialog.applyPaletteOnImport = false;
        dialog.prepare(colorsToImport, statistics);
        if (dialog.exec() != mrOk)
            return false;
        // Both results are copied out before the dialog is destroyed, and only after OK, so
        // cancelling leaves the caller's objects untouched. Source entries that the image does not
        // use stay -1 in the map.
        finalRgbTable = dialog.finalRgbTable();
        importToProjectColorMap = dialog.importToProjectColorMap();
        return true;
    });
}
