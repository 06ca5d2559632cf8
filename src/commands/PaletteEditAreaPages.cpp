// The palette window's single-colour edits (pick mode, the RGB and HSL pages, the colour field,
// the quick actions and the colour editor's live updates), the remap, removal and gradient
// commands of the edit page, and the stencil commands.
#include <algorithm>
#include <cstdlib>

#include "canvas/CanvasDrawingFramework.h"
#include "commands/ColorRemover.h"
#include "commands/PaletteEditArea.h"
#include "commands/PaletteEditDisplay.h"
#include "commands/ProjectCommands.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "fileio/StencilFileAccessor.h"
#include "history/FrameOperation.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/BitmapStatistics.h"
#include "image/ColorProcessing.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

namespace {

void postUpdate(const void *sender, TUiUpdateElementsSet elements)
{
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(sender, elements));
}

void updateAllViews()
{
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->updateViews(vumAll);
}

void showError(const QString &text)
{
    TMessageDlgRequest request;
    request.text = text;
    request.dlgType = mtError;
    dialogService().messageDlg(request);
}

// Expects upper-case digits. Any other character, a lower-case letter included, counts as 0
// instead of raising an error.
int32_t hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return 0;
}

} // namespace

// Reads exactly six digits as a number with red in the highest byte. Short text is padded with
// zeros on the right, text past the sixth character is ignored, and a character that is not a hex
// digit counts as 0. So "12g" becomes "12G000" and gives 0x120000.
int32_t parseWebColorText(const QString &text)
{
    // hexDigit knows only capital letters, so the text is raised first.
    QString upper = text.toUpper();
    while (upper.length() < 6)
        upper += QLatin1Char('0');
    int32_t value = 0;
    for (int32_t i = 0; i < 6; ++i)
        value = value * 16 + hexDigit(upper.at(i));
    return value;
}

// --- single-colour edits

int32_t TPaletteEditArea::foregroundIndex() const
{
    // The clamp makes the result usable as a table index and keeps the casts to uint8_t in the
    // callers from wrapping: -1 gives 0, not 255.
    return std::clamp(FGrid->getForegroundColor(), 0, 255);
}

// Channel 0 is red, 1 is green and any other value is blue. The position is clamped to 0..255 and
// then brought to that channel's bit depth, so the stored value can differ from the one passed in.
void TPaletteEditArea::setForegroundChannel(int32_t channel, int32_t position)
{
    const uint8_t index = uint8_t(foregroundIndex());
    const TChannelBitDepthSettings &bits = FCurrentPalette->channelBitDepthSettings();
    const int32_t depth = channel == 0 ? bits.redBits : channel == 1 ? bits.greenBits : bits.blueBits;
    const int32_t value = TColorProcessing::rebit(std::clamp(position, 0, 255), depth);
    int32_t r, g, b;
    // The entry is written as a whole, so the two channels that stay must be read first.
    FCurrentPalette->getColorRGB(index, r, g, b);
    (channel == 0 ? r : channel == 1 ? g : b) = value;
    FCurrentPalette->setColorRGB(index, r, g, b);
    // Set before applyLiveColorChange runs, and only with a project. Without one, just the
    // palette, the grid and the preview take the new colour.
    FLiveEditWaiting = FProject != nullptr;
    applyLiveColorChange();
    FGrid->setPaletteColors(FCurrentPalette->rgbTable());
    notifyPreview();
}

// Works like setForegroundChannel but replaces the whole colour. The three values go to the
// palette as they come, with no clamp or change of bit depth here.
void TPaletteEditArea::setForegroundHSL(int32_t hue, int32_t saturation, int32_t lightness)
{
    FCurrentPalette->setColorHSL(uint8_t(foregroundIndex()), hue, saturation, lightness);
    FLiveEditWaiting = FProject != nullptr;
    applyLiveColorChange();
    FGrid->setPaletteColors(FCurrentPalette->rgbTable());
    notifyPreview();
}

// Returns false only when there is no project. Malformed text is still applied, with the zeros
// parseWebColorText puts in. Unlike the channel and HSL edits, this one leaves the live edit
// waiting and does not call applyLiveColorChange itself.
bool TPaletteEditArea::applyWebColorText(const QString &text)
{
    if (!FProject)
        return false;
    const int32_t value = parseWebColorText(text);
    const TChannelBitDepthSettings &bits = FCurrentPalette->channelBitDepthSettings();
    // Splits the number into its bytes: 0xFF8000 gives red 255, green 128 and blue 0, each then
    // fitted to its channel's bit depth.
    FCurrentPalette->setColorRGB(uint8_t(foregroundIndex()), TColorProcessing::rebit((value >> 16) & 255, bits.redBits),
                                 TColorProcessing::rebit((value >> 8) & 255, bits.greenBits),
                                 TColorProcessing::rebit(value & 255, bits.blueBits));
    FLiveEditWaiting = true;
    FGrid->setPaletteColors(FCurrentPalette->rgbTable());
    notifyPreview();
    return true;
}

// Edits the entry the caller names, which need not be the foreground one, and writes it straight
// to the selected frame. An index outside 0..255 is ignored.
void TPaletteEditArea::colorEditorUpdate(int32_t red, int32_t green, int32_t blue, int32_t index)
{
    if (index < 0 || index > 255)
        return;
    FCurrentPalette->setColorRGB(uint8_t(index), red, green, blue);
    FGrid->setPaletteColors(FCurrentPalette->rgbTable());
    FLiveEditWaiting = FProject != nullptr;
    if (FProject) {
        if (TFrame *frame = FProject->getSelectedFramePlane(editedPlane())) {
            // Works on a copy of the frame's own table and replaces one entry, so the other 255
            // keep the frame's colours even where the current palette differs from them.
            TRGBTable8 table = *frame->getRgbTablePtr();
            // Read back from the palette, not built from the arguments, so the frame gets the
            // entry exactly as the palette holds it.
            table[size_t(index)] = FCurrentPalette->getColorEntry(uint8_t(index));
            frame->setPalette(&table, fpsOnlyWriteCurrent);
        }
        updateAllViews();
    }
    notifyPreview();
}

// Uses the foreground colour as one end and the given slot as the other. The result is that of
// commitPaletteChange, or false if nothing was pending or the slot is out of range.
bool TPaletteEditArea::applyQuickAction(int32_t slot)
{
    const TQuickPaletteAction action = FQuickActionPending;
    // Cleared before the checks, so a pending action is good for one call and an invalid slot
    // cancels it too.
    FQuickActionPending = qpaNone;
    if (action == qpaNone || slot < 0 || slot > 255)
        return false;
    const int32_t f = foregroundIndex();
    // Two slots in the same grid column are joined down the column, others along the index order.
    // Foreground 5 and slot 53 are both in column 5, so the step is 16; 5 and 20 are not, so it is
    // 1.
    const int32_t step = f % 16 == slot % 16 ? 16 : 1;
    const int32_t first = std::min(f, slot);
    // The length spans the indexes with both ends included, whatever the step: 5 to 53 gives 49,
    // although a step of 16 touches only 5, 21, 37 and 53.
    const int32_t length = std::abs(slot - f) + 1;
    switch (action) {
    case qpaRampRGB:
        FCurrentPalette->ramp(first, length, step);
        break;
    case qpaRampHSL:
        FCurrentPalette->RampHSL(first, length, step);
        break;
    case qpaSwap:
        // Swap and copy get the foreground slot first even if it is the higher index, while the
        // ramps start from the lower one.
        FCurrentPalette->swap(f, slot);
        break;
    case qpaCopy:
        FCurrentPalette->copy(f, slot);
        break;
    default:
        break;
    }
    return commitPaletteChange();
}

// --- remapping, removal, reduction and gradients

std::unique_ptr<TGradient> TPaletteEditArea::createSelectionGradient() const
{
    if (!FProject || !FGrid->isSelectionActive())
        return nullptr;
    auto gradient = std::make_unique<TGradient>(FProject->getLayerStack().getMainEditPlane());
    const TBoolArray8 selection = FGrid->getBooleanSelection();
    for (int32_t i = 0; i < 256; ++i) {
        if (!selection[size_t(i)])
            continue;
        TGradientSlot *slot = gradient->addSlot();
        slot->isKeyIndex = true;
        slot->paletteIndex = i;
    }
    // Called once the slots are in place, since it works from their palette indexes.
    gradient->update(FCurrentPalette->rgbTable());
    return gradient;
}

void TPaletteEditArea::remapProjectToSelection()
{
    std::unique_ptr<TGradient> gradient = createSelectionGradient();
    if (!gradient)
        return;
    remapProjectColors(FProject, false, gradient.get());
    postUpdate(this, TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueTileLibrary});
}

void TPaletteEditArea::remapBrushToSelection()
{
    std::unique_ptr<TGradient> gradient = createSelectionGradient();
    TBitmapBrush *brush = bitmapBrush();
    // A missing project also ends here, because createSelectionGradient then returns null.
    if (!gradient || !brush)
        return;
    brush->remapColors(*gradient, *FCurrentPalette->rgbTable());
}

void TPaletteEditArea::remapColorsToPalette()
{
    finalizePendingOperations();
    if (!FProject)
        return;
    // Null takes the place of the gradient that remapProjectToSelection passes, so the colour
    // selection plays no part here.
    remapProjectColors(FProject, false, nullptr);
    postUpdate(nullptr, TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueTileLibrary});
    FBitmapStatistics->reset();
    updateAllViews();
}

void TPaletteEditArea::removePaletteColors(TColorRemovalMethod removal, TColorRemovalDetection detection)
{
    if (!FProject)
        return;
    // Pending work is finished before the removal starts, and stays finished even if the removal
    // is then refused.
    finalizePendingOperations();
    // A removal that is done marks the project itself; a refused one leaves the mark and the
    // history's saved point as they were.
    if (!removeProjectPaletteColors(*FProject, removal, detection))
        return;
    postUpdate(nullptr, TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueForegroundColorSelector,
                                             ueBackgroundColorSelector, ueColorPalettes, ueTileLibrary});
}

void TPaletteEditArea::reduceColors()
{
    if (!FProject)
        return;
    finalizePendingOperations();
    reduceProjectColors(flsAll, 0, 0, true, true, true);
    postUpdate(nullptr, TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueQuickSigns, ueColorPalettes});
}

// The new gradient joins the project's collection before the callback sees it. The callback's
// answer decides whether it stays, and is also the return value.
bool TPaletteEditArea::createGradientFromSelection(const std::function<bool(TProject &, TGradient &)> &edit)
{
    if (!FProject || !FGrid->isSelectionActive() || !edit)
        return false;
    TGradientCollection *gradients = FProject->getGradients();
    if (!gradients)
        return false;
    // Checked before anything is added: with 63 gradients one more is allowed, with 64 the command
    // stops with a message.
    if (gradients->getCount() >= 64) {
        showError(getTextValue(QStringLiteral("STRING_CONST.gradient.maxReached")));
        return false;
    }
    // Cannot be null, since the project and the selection were checked above. The collection makes
    // its own gradient, so only the palette indexes are carried over and this one is dropped at
    // the end.
    std::unique_ptr<TGradient> filled = createSelectionGradient();
    TGradient *gradient = gradients->addGradient();
    for (int32_t i = 0; i < filled->getLength(); ++i) {
        TGradientSlot *slot = gradient->addSlot();
        slot->isKeyIndex = true;
        slot->paletteIndex = filled->getSlot(i)->paletteIndex;
    }
    gradient->update(FCurrentPalette->rgbTable());
    bool kept = edit(*FProject, *gradient);
    if (kept) {
        // Recorded only after the callback has accepted, so a cancelled gradient leaves no undo
        // step and the step is stored with the finished gradient. store() must come before
        // append(), which takes the operation away.
        if (TOperationHistory *history = FProject->operationHistory()) {
            auto operation = std::make_unique<TGradientOperation>(history, QString(), gradient->id(),
                                                                  gradients->planeType(), gopAdd);
            operation->store();
            history->append(std::move(operation));
        }
        gradients->setSelectedGradient(gradient);
        TGradientOperation::forwardProjectGradients(*FProject);
    } else {
        // The pointer must not be used after this.
        gradients->removeGradient(gradient);
    }
    postUpdate(this, TUiUpdateElementsSet{ueColorPalettes});
    return kept;
}

// --- stencil

namespace {

void announceStencilSelection()
{
    postUpdate(nullptr, TUiUpdateElementsSet{ueCanvasOverlaysChanged, ueQuickSigns, uePixelSelectionChanged,
                                             ueEnablePixelSelectionDisplay});
}

// The stencil into a newly enabled pixel selection of the selected frame.
void applyStencilToSelection(TProject &project)
{
    // Enabled first, so that the selection and its map can be there for the check below.
    project.enablePixelSelection(true);
    const TFrame *frame = project.getSelectedFramePlane();
    if (frame && project.pixelSelection() && project.pixelSelection()->map()) {
        project.stencil()->applyToMask(*project.pixelSelection()->map(), *frame);
        // Done only when the mask was really rewritten, as a backup from before no longer matches
        // it.
        project.invalidatePixelSelectionBackup();
    }
}

} // namespace

void TPaletteEditArea::invertStencil()
{
    if (!FProject || !FProject->stencil())
        return;
    // A change that cannot be undone is not made; the record said why.
    if (!TOperationUtil::savePixelSelectionData(*FProject, false, false))
        return;
    FProject->stencil()->invert();
}

void TPaletteEditArea::clearStencil()
{
    if (!FProject || !FProject->stencil())
        return;
    // A change that cannot be undone is not made; the record said why.
    if (!TOperationUtil::savePixelSelectionData(*FProject, false, false))
        return;
    FProject->stencil()->clear();
    // An active pixel selection goes together with the stencil; an inactive one is left alone.
    if (FProject->pixelSelection() && FProject->pixelSelection()->active()) {
        FProject->pixelSelection()->clear();
        FProject->enablePixelSelection(false);
    }
}

void TPaletteEditArea::applyColorSelectionToStencil()
{
    if (!FProject || !FProject->stencil())
        return;
    // A change that cannot be undone is not made; the record said why.
    if (!TOperationUtil::savePixelSelectionData(*FProject, false, false))
        return;
    // Replaces all 256 flags instead of adding to them, so an empty colour selection gives an
    // empty stencil.
    FProject->stencil()->setStencil(FGrid->getBooleanSelection());
    applyStencilToSelection(*FProject);
    announceStencilSelection();
}

// The reverse of applyColorSelectionToStencil. Only the grid's selection changes, so no undo
// record is made.
void TPaletteEditArea::applyStencilToColorSelection()
{
    if (!FProject || !FProject->stencil())
        return;
    const TStencil &stencil = *FProject->stencil();
    if (stencil.isEmpty()) {
        FGrid->clearSelection();
        return;
    }
    TBoolArray8 table{};
    for (int32_t i = 0; i < 256; ++i)
        table[size_t(i)] = stencil.getStencil(uint8_t(i));
    FGrid->setBooleanSelection(table);
}

// Returns the error text. An empty result means success, or that there was no project or stencil
// to load into.
QString TPaletteEditArea::loadStencil(const QString &fileName)
{
    if (!FProject || !FProject->stencil())
        return QString();
    TBoolArray8 table{};
    uint8_t bytes[TStencilFileAccessor::stencilFileSize] = {};
    QString error;
    TStencilFileAccessor().load(bytes, fileName, error);
    // Leaves before the stencil is touched, so a failed load keeps the old one.
    if (!error.isEmpty())
        return error;
    // Any non-zero byte selects the colour, while saveStencil writes only 0 and 1. Both loops need
    // the file size to be at least 256 bytes.
    for (int32_t i = 0; i < 256; ++i)
        table[size_t(i)] = bytes[i] != 0;
    FProject->stencil()->setStencil(table);
    applyStencilToSelection(*FProject);
    announceStencilSelection();
    return QString();
}

QString TPaletteEditArea::saveStencil(const QString &fileName) const
{
    if (!FProject || !FProject->stencil())
        return QString();
    uint8_t bytes[TStencilFileAccessor::stencilFileSize] = {};
    for (int32_t i = 0; i < 256; ++i)
        bytes[i] = FProject->stencil()->getStencil(uint8_t(i)) ? 1 : 0;
    QString error;
    TStencilFileAccessor().save(bytes, fileName, error);
    return error;
}
