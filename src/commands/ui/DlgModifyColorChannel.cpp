/*
 * The preview writes reduced palettes into the project itself, so the constructor first stores the
 * palettes and depths it may touch in a combined operation that is kept out of the undo history.
 * updatePreview, BtnOkClick and a close without OK all begin from restoreChannelState, which keeps
 * reductions from piling up. OK then records the original state in the real history and reduces
 * the palettes of all frames, where the preview changes the active frame only. done() drops the
 * private backup at the end, whatever the result.
 */
#include "commands/ui/DlgModifyColorChannel.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/ui/SpinEditTrackBar.h"
#include "core/ui/UiUtils.h"
#include "history/FrameOperation.h"
#include "history/OperationHistory.h"
#include "history/PaletteOperation.h"
#include "history/ProcessedOperation.h"
#include "image/ColorProcessing.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The colour frame of the layer at the frame number; null when the layer has no such frame.
TFrame *colorFrameAt(const TProjectLayer &layer, int32_t frameNumber)
{
    const TFramePlanes *planes = layer.framePlanes();
    // Frame numbers start at 1, so with 5 frames the numbers 1 to 5 are valid and 0 and 6 give
    // null.
    if (!planes || frameNumber < 1 || frameNumber > planes->frameCount())
        return nullptr;
    return planes->getFrame(fctIndexedColor, frameNumber);
}

QSpinBox *makeBitSpin(QWidget *parent, const char *name)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    // The 8 is only a starting value; FormShow replaces it with the project's depth.
    spin->setRange(1, 8);
    spin->setValue(8);
    return spin;
}

} // namespace

TDlgModifyColorChannel::TDlgModifyColorChannel(QWidget *owner, TProject *project)
    : TBaseForm(owner), FProject(project)
{
    setObjectName(QStringLiteral("DlgModifyColorChannel"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Color channel bit depth"));

    auto *labelInfo = new QLabel(QStringLiteral("Choose 1 to 8 bits per color channel."), this);
    labelInfo->setObjectName(QStringLiteral("labelInfo"));
    RedBitSpin = makeBitSpin(this, "RedBitSpin");
    GreenBitSpin = makeBitSpin(this, "GreenBitSpin");
    BlueBitSpin = makeBitSpin(this, "BlueBitSpin");
    AlphaBitSpin = makeBitSpin(this, "AlphaBitSpin");
    lblAlphaChannel = new QLabel(QStringLiteral("Alpha"), this);
    lblAlphaChannel->setObjectName(QStringLiteral("lblAlphaChannel"));
    CheckBoxAutoUpdate = new QCheckBox(QStringLiteral("Preview"), this);
    CheckBoxAutoUpdate->setObjectName(QStringLiteral("CheckBoxAutoUpdate"));
    CheckBoxAutoUpdate->setChecked(true);
    BtnOk = new QPushButton(QStringLiteral("OK"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

    // Connected after the spin boxes and the switch have their first values, so building the
    // dialog starts no preview.
    for (QSpinBox *spin : {RedBitSpin, GreenBitSpin, BlueBitSpin, AlphaBitSpin})
        connect(spin, &QSpinBox::valueChanged, this, [this](int) { updatePreview(); });
    connect(CheckBoxAutoUpdate, &QCheckBox::toggled, this, [this](bool) { updatePreview(); });
    connect(BtnOk, &QPushButton::clicked, this, &TDlgModifyColorChannel::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *grid = new QGridLayout;
    int32_t row = 0;
    for (auto [caption, spin] : {std::pair{QStringLiteral("Red"), RedBitSpin},
                                 std::pair{QStringLiteral("Green"), GreenBitSpin},
                                 std::pair{QStringLiteral("Blue"), BlueBitSpin}}) {
        auto *label = new QLabel(caption, this);
        grid->addWidget(label, row, 0);
        grid->addWidget(spin, row, 1);
        ++row;
    }
    grid->addWidget(lblAlphaChannel, row, 0);
    grid->addWidget(AlphaBitSpin, row, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CheckBoxAutoUpdate);
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(labelInfo);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // The window follows the size its layout asks for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The private record of what the preview may change: one palette per layer (the layer's
    // shared one, or the active frame's), or a single one when every layer shares it.
    if (FProject) {
        TOperationHistory *history = FProject->operationHistory();
        FPaletteBackup = std::make_unique<TCombinedOperation>(history, QString());
        const TProjectLayerStack &stack = FProject->getLayerStack();
        for (int32_t i = 0; i < stack.count(); ++i) {
            const TProjectLayer *layer = stack.layerAt(i);
            // Layers without frames are passed over here, in the preview and on OK alike; the
            // three loops have to agree, or something would be changed that was not stored.
            if (!layer || !layer->hasFrames())
                continue;
            // One palette serves all frames of such a layer, so it is stored once, under frame 1.
            if (layer->isIndexedColorTablesEqual()) {
                auto operation = std::make_unique<TPaletteOperation>(history, QString(), 1, layer->id());
                operation->store(false);
                FPaletteBackup->addOperation(std::move(operation));
                // When the layers share their palette as well, the first one stored stands for all
                // the others.
                if (stack.isLayerColorPalettesEqual())
                    break;
            } else {
                // With separate palettes only the active frame's is stored, because the preview
                // touches no other. The active frame must therefore not change while the dialog is
                // open.
                auto operation = std::make_unique<TPaletteOperation>(history, QString(),
                                                                     FProject->getActiveFrameIndex(), layer->id());
                operation->store(false);
                FPaletteBackup->addOperation(std::move(operation));
            }
        }
        FChannelBackup = FProject->projectSettings()->channels();
    }
}

TDlgModifyColorChannel::~TDlgModifyColorChannel()
{
    // done() removes the track bars as well; this covers a dialog that is destroyed without having
    // been closed.
    for (QSpinBox *spin : {RedBitSpin, GreenBitSpin, BlueBitSpin, AlphaBitSpin})
        removeSpinEditTrackBar(spin);
}

void TDlgModifyColorChannel::reducePalette(TFrame *frame, int32_t redBits, int32_t greenBits, int32_t blueBits)
{
    if (!frame)
        return;
    // The reduction runs on a local copy, so the frame changes only when setPalette receives the
    // finished table.
    TRGBTable8 table = *frame->getRgbTablePtr();
    TColorProcessing::rebitTableChannels(&table, redBits, greenBits, blueBits);
    frame->setPalette(&table, fpsOverrideBackup);
}

TChannelBitDepthSettings TDlgModifyColorChannel::chosenDepths() const
{
    TChannelBitDepthSettings depths;
    // The spin boxes already keep to this range; the clamp makes the limit hold for the callers
    // even if a spin box is given another range.
    depths.redBits = std::clamp(RedBitSpin->value(), 1, 8);
    depths.greenBits = std::clamp(GreenBitSpin->value(), 1, 8);
    depths.blueBits = std::clamp(BlueBitSpin->value(), 1, 8);
    depths.alphaBits = std::clamp(AlphaBitSpin->value(), 1, 8);
    return depths;
}

void TDlgModifyColorChannel::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Window-system show events are left out: running FormShow again would put the project's
    // depths over the user's choice.
    if (!event->spontaneous())
        FormShow();
}

void TDlgModifyColorChannel::FormShow()
{
    // Reading the stored state can change the controls and fire their signals; the flag makes
    // updatePreview return until they are filled.
    FInitPhase = true;
    // The alpha spin edit must be enabled for its stored state to be read; the project's depths
    // replace the stored ones anyway.
    AlphaBitSpin->setEnabled(true);
    loadFromRegistry(QString());
    // The project's own depths win over those from the last use of the dialog. Without a project
    // the backup still holds its default values.
    const TChannelBitDepthSettings depths = FProject ? FProject->projectSettings()->channels() : FChannelBackup;
    setSpinEditWithoutEvent(RedBitSpin, depths.redBits);
    setSpinEditWithoutEvent(GreenBitSpin, depths.greenBits);
    setSpinEditWithoutEvent(BlueBitSpin, depths.blueBits);
    setSpinEditWithoutEvent(AlphaBitSpin, depths.alphaBits);
    // Without alpha in the project the box is disabled but still filled. chosenDepths reads it all
    // the same, so OK writes the project's alpha depth back unchanged.
    const bool alpha = FProject && FProject->isAlphaEnabled();
    lblAlphaChannel->setEnabled(alpha);
    AlphaBitSpin->setEnabled(alpha);
    FInitPhase = false;
    // The track bars are attached after the values and the alpha box's enabled state are settled;
    // done() takes them off again.
    for (QSpinBox *spin : {RedBitSpin, GreenBitSpin, BlueBitSpin, AlphaBitSpin})
        addSpinEditTrackBar(spin);
    // The values were set without events, so the first preview has to be started by hand.
    if (CheckBoxAutoUpdate->isChecked())
        updatePreview();
}

void TDlgModifyColorChannel::restoreChannelState()
{
    if (!FProject)
        return;
    // The same backup is undone before each preview and again on OK or Cancel, so it has to stay
    // alive until done(). After that only the depths below would be put back.
    if (FPaletteBackup)
        FPaletteBackup->undo();
    // The depths sit in the settings and the alpha depth is also handed to the project, so both
    // are reset.
    FProject->projectSettings()->setChannels(FChannelBackup);
    FProject->setAlphaBitDepth(FChannelBackup.alphaBits);
}

void TDlgModifyColorChannel::updatePreview()
{
    if (FInitPhase || !FProject || !CheckBoxAutoUpdate->isChecked())
        return;
    // Going from 2 bits up to 6 has to start from the original colours; those already cut to 2
    // bits have lost the detail that 6 bits could show.
    restoreChannelState();
    const TChannelBitDepthSettings depths = chosenDepths();
    TProjectLayerStack &stack = FProject->getLayerStack();
    for (int32_t i = 0; i < stack.count(); ++i) {
        const TProjectLayer *layer = stack.layerAt(i);
        // A layer may have fewer frames than the active number; colorFrameAt then gives null and
        // reducePalette does nothing.
        if (layer && layer->hasFrames())
            reducePalette(colorFrameAt(*layer, FProject->getActiveFrameIndex()), depths.redBits, depths.greenBits,
                          depths.blueBits);
    }
    // The preview passes the alpha depth to the layers but leaves the project settings alone; the
    // chosen depths are written there only on OK.
    if (FProject->isAlphaEnabled())
        stack.setAlphaBitDepth(depths.alphaBits);
    // The palettes were changed directly on the frames, so the palette display has to be told to
    // refresh.
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueColorPalettes}));
}

void TDlgModifyColorChannel::BtnOkClick()
{
    if (!FProject) {
        setModalResult(mrOk);
        return;
    }
    const TChannelBitDepthSettings depths = chosenDepths();
    // The preview must be gone before anything is stored below, or undo would bring back the
    // previewed colours instead of the originals.
    restoreChannelState();
    TOperationHistory *history = FProject->operationHistory();
    // All operations appended until closeCombinedOperation form a single undo step.
    history->openCombinedOperation();
    auto channelOperation = std::make_unique<TChannelBitDepthOperation>(history, QString());
    // Stored while the settings still hold the old depths; the new ones are written only after the
    // loop.
    channelOperation->store();
    history->append(std::move(channelOperation));

    TProjectLayerStack &stack = FProject->getLayerStack();
    for (int32_t i = 0; i < stack.count(); ++i) {
        const TProjectLayer *layer = stack.layerAt(i);
        if (!layer || !layer->hasFrames())
            continue;
        const QString layerId = layer->id();
        if (layer->isIndexedColorTablesEqual()) {
            auto operation = std::make_unique<TPaletteOperation>(history, QString(), 1, layerId);
            // Each palette is stored before it is reduced. In the other order the undo step would
            // hold the reduced colours.
            operation->store(false);
            history->append(std::move(operation));
            if (TFrame *frame = colorFrameAt(*layer, 1)) {
                reducePalette(frame, depths.redBits, depths.greenBits, depths.blueBits);
                // The reduced table is copied first, so setColorPalette reads from a table of its
                // own and not from the frame it may be writing to.
                const TRGBTable8 reduced = *frame->getRgbTablePtr();
                FProject->setColorPalette(layerId, 1, &reduced, fpsOverrideBackup, true);
            }
            // One pass is enough when all layers share the palette, as in the constructor. The
            // break ends only the layer loop, so the combined operation is still closed.
            if (stack.isLayerColorPalettesEqual())
                break;
        } else {
            // Each frame with its own palette gets its own operation: a layer with 3 such frames
            // adds 3, all inside the one undo step. The count is the project's, so numbers beyond
            // the layer's last frame come back as null and are skipped.
            for (int32_t f = 1; f <= FProject->getFrameCount(); ++f) {
                TFrame *frame = colorFrameAt(*layer, f);
                if (!frame)
                    continue;
                auto operation = std::make_unique<TPaletteOperation>(history, QString(), f, layerId);
                operation->store(false);
                history->append(std::move(operation));
                reducePalette(frame, depths.redBits, depths.greenBits, depths.blueBits);
            }
        }
    }
    history->closeCombinedOperation();

    // These calls come after the restore and the stored operation, which both need the old depths.
    // done() leaves them in place because the result is mrOk.
    FProject->projectSettings()->setChannels(depths);
    FProject->setAlphaBitDepth(depths.alphaBits);
    FProject->setUnsavedChanges(true);
    setModalResult(mrOk);
}

void TDlgModifyColorChannel::done(int r)
{
    // The controls are remembered after Cancel too, before the result is looked at.
    storeToRegistry(QString());
    // Any result other than OK, including closing the window, takes the preview back. It has to
    // happen before the backup is released below.
    if (r != mrOk)
        restoreChannelState();
    FPaletteBackup.reset();
    for (QSpinBox *spin : {RedBitSpin, GreenBitSpin, BlueBitSpin, AlphaBitSpin})
        removeSpinEditTrackBar(spin);
    TBaseForm::done(r);
}

void TDlgModifyColorChannel::keyPressEvent(QKeyEvent *event)
{
    // Enter acts as a click on OK and goes no further, whichever control has the focus when the
    // key reaches the dialog; other keys keep their usual handling in the base form.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (BtnOk->isEnabled())
            BtnOk->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}
