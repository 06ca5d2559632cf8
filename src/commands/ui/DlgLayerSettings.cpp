/*
 * Binds three controls straight to the fields of one layer, so the layer itself holds the
 * half-finished edit while the dialog is open. The opener sets the layer first; the first
 * showEvent then copies its settings and fills the controls from them. Opacity and colour changes
 * also start a 100 ms timer, whose tick refreshes the canvas once for a burst of changes. Closing
 * goes through done(), which either turns the edit into an undo step by way of recordOk() or
 * writes the copy back.
 */
#include "commands/ui/DlgLayerSettings.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "commands/CommandEvents.h"
#include "commands/ui/EffectRendererOptions.h"
#include "core/DialogService.h"
#include "core/ui/SpinEditTrackBar.h"
#include "core/ui/UiUtils.h"
#include "history/LayerOperation.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

TDlgLayerSettings::TDlgLayerSettings(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgLayerSettings"));
    setWindowTitle(tr("Layer settings"));
    setBorderStyle(bsDialog);
    resize(391, 158);

    editLayerName = new QLineEdit(this);
    editLayerName->setObjectName(QStringLiteral("editLayerName"));
    editLayerName->setMaxLength(100);
    SpinEditOpacity = new QSpinBox(this);
    SpinEditOpacity->setObjectName(QStringLiteral("SpinEditOpacity"));
    SpinEditOpacity->setRange(0, 100);
    SpinEditOpacity->setValue(100);

    panelTransparentColor = new QWidget(this);
    panelTransparentColor->setObjectName(QStringLiteral("panelTransparentColor"));
    ShapeTransparentColor = new TColorSwatch(panelTransparentColor);
    ShapeTransparentColor->setObjectName(QStringLiteral("ShapeTransparentColor"));
    ShapeTransparentColor->setFixedSize(16, 16);
    labelTransparentColorIndex = new QLabel(panelTransparentColor);
    labelTransparentColorIndex->setObjectName(QStringLiteral("labelTransparentColorIndex"));
    BtnGuess = new QPushButton(tr("Guess"), panelTransparentColor);
    BtnGuess->setObjectName(QStringLiteral("BtnGuess"));
    BtnOpaque = new QPushButton(tr("Opaque"), panelTransparentColor);
    BtnOpaque->setObjectName(QStringLiteral("BtnOpaque"));
    auto *transparency = new QHBoxLayout(panelTransparentColor);
    transparency->setContentsMargins(0, 0, 0, 0);
    transparency->addWidget(new QLabel(tr("Transparent colour:"), panelTransparentColor));
    transparency->addWidget(ShapeTransparentColor);
    transparency->addWidget(labelTransparentColorIndex, 1);
    transparency->addWidget(BtnGuess);
    transparency->addWidget(BtnOpaque);

    OKBtn = new QPushButton(tr("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    BtnCancel = new QPushButton(tr("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

    auto *form = new QFormLayout;
    form->addRow(tr("Name:"), editLayerName);
    form->addRow(tr("Opacity (%):"), SpinEditOpacity);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(BtnCancel);
    auto *main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(panelTransparentColor);
    main->addStretch(1);
    main->addLayout(buttons);

    UpdateTimer = new QTimer(this);
    UpdateTimer->setInterval(100);

    // Paired with removeSpinEditTrackBar in the destructor.
    addSpinEditTrackBar(SpinEditOpacity);

    // The layer pointer is null until the opener sets it, so the handlers check it. A new name
    // starts no canvas refresh, unlike opacity and colour.
    connect(editLayerName, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (layer)
            layer->setCaption(text);
    });
    connect(SpinEditOpacity, &QSpinBox::valueChanged, this, [this](int value) {
        if (value < 0) {
            setSpinEditWithoutEvent(SpinEditOpacity, 0);
            value = 0;
        }
        if (!layer)
            return;
        layer->opacity = value;
        armUpdateTimer();
    });
    connect(ShapeTransparentColor, &TColorSwatch::clicked, this, &TDlgLayerSettings::ShapeTransparentColorClick);
    connect(BtnGuess, &QPushButton::clicked, this, &TDlgLayerSettings::BtnGuessClick);
    connect(BtnOpaque, &QPushButton::clicked, this, &TDlgLayerSettings::BtnOpaqueClick);
    connect(UpdateTimer, &QTimer::timeout, this, &TDlgLayerSettings::UpdateTimerTimer);
    // Both buttons go through done(), because that is where the edit is recorded or taken back.
    connect(OKBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

TDlgLayerSettings::~TDlgLayerSettings()
{
    removeSpinEditTrackBar(SpinEditOpacity);
}

// Resolved at each call, so without a project from the opener the dialog follows the current one.
// The result can be null, and callers check for it.
TProject *TDlgLayerSettings::targetProject() const
{
    return project ? project : currentProject;
}

void TDlgLayerSettings::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // A dialog can get more than one show event. The copy from the first one must stay, or a later
    // show would take the edited values as the state that Cancel restores.
    if (!layer || layerCopyFromStartup)
        return;
    layerCopyFromStartup = std::make_unique<TProjectLayer>(nullptr, layer->layerType());
    layerCopyFromStartup->assignSettings(*layer, true);
    // Filling the controls without their signals keeps the handlers from writing the same values
    // back and starting the refresh timer.
    setEditTextWithoutEvent(editLayerName, layer->caption());
    setSpinEditWithoutEvent(SpinEditOpacity, layer->opacity);
    showTransparentColor();
    TProject *target = targetProject();
    panelTransparentColor->setVisible(layer->hasFrames());
    const bool guessing = target && !target->isAlphaEnabled() && !target->isTileMappingEnabled();
    BtnGuess->setVisible(guessing);
    BtnOpaque->setVisible(guessing);
}

void TDlgLayerSettings::showTransparentColor()
{
    // The index -1 stands for no transparent colour. It gives a white swatch and a dash, as does a
    // missing project or colour frame; 0 to 255 is looked up in the palette of the active frame.
    const int32_t index = layer ? layer->transparentColor() : -1;
    TProject *target = targetProject();
    const TFrame *frame = target ? target->getFramePlane(target->getActiveFrameIndex(), fctIndexedColor) : nullptr;
    if (index < 0 || index > 255 || !frame) {
        TColorDialogUtil::printColor(ShapeTransparentColor, nullptr, 0xFFFFFF);
        labelTransparentColorIndex->setText(QStringLiteral("-"));
        return;
    }
    TColorDialogUtil::printColorIndexed(ShapeTransparentColor, labelTransparentColorIndex, *frame->getRgbTablePtr(),
                                        index);
}

void TDlgLayerSettings::armUpdateTimer()
{
    // Starting a running timer would set it back to zero. With changes at 0, 40 and 80 ms the
    // refresh comes at 100 ms; with restarts it would slip to 180 ms, and a steady drag would show
    // nothing until it stopped.
    if (!UpdateTimer->isActive())
        UpdateTimer->start();
}

void TDlgLayerSettings::ShapeTransparentColorClick()
{
    TProject *target = targetProject();
    if (!layer || !target)
        return;
    if (target->isTileMappingEnabled() && target->getLayerStack().count() > 1) {
        showCommandError("STRING_CONST.tileMapping.error.noTransparencySettingPerLayer");
        return;
    }
    const TFrame *frame = target->getFramePlane(target->getActiveFrameIndex(), fctIndexedColor);
    if (frame) {
        // An opaque layer holds -1, which opens the chooser at entry 0. The layer takes the index
        // only when the chooser returns true, so backing out leaves it opaque.
        int32_t index = std::clamp(layer->transparentColor(), 0, 255);
        if (TColorDialogUtil::selectColorPaletteEntry(ShapeTransparentColor, *frame->getRgbTablePtr(), index))
            layer->setTransparentColor(index);
    }
    showTransparentColor();
    armUpdateTimer();
}

void TDlgLayerSettings::BtnGuessClick()
{
    if (!layer)
        return;
    layer->guessTransparentColor(true);
    showTransparentColor();
    armUpdateTimer();
}

void TDlgLayerSettings::BtnOpaqueClick()
{
    if (!layer)
        return;
    layer->setTransparentColor(-1);
    showTransparentColor();
    armUpdateTimer();
}

void TDlgLayerSettings::UpdateTimerTimer()
{
    // The timer repeats by itself; stopping it here makes each start yield one refresh.
    UpdateTimer->stop();
    if (TProject *target = targetProject())
        target->backupActiveFrameData();
    dispatchUiUpdate(TUiUpdateElementsSet{ueActiveFramePixelDisplay});
}

// The operation stores the layer as it stands at store(), so the startup settings are put back for
// that moment. With opacity changed from 100 to 40, the edited copy keeps 40, the layer is stored
// at 100, then gets 40 again, and undo leads to 100. Without a history the edits stay, with no
// step.
void TDlgLayerSettings::recordOk()
{
    TProject *target = targetProject();
    TOperationHistory *history = target ? target->operationHistory() : nullptr;
    if (!layer || !layerCopyFromStartup || !history)
        return;
    // With alpha the step needs the complete backup, since the recolouring at the end changes
    // pixels and not just settings.
    const bool alpha = target->isAlphaEnabled();
    TProjectLayer edited(nullptr, TProjectLayer::ltMultiFrame);
    edited.assignSettings(*layer, true);
    layer->assignSettings(*layerCopyFromStartup, true);
    auto operation =
        std::make_unique<TLayerOperation>(history, QString(), layer, alpha ? lotCompleteBackup : lotChangeSettings);
    const bool stored = operation->store();
    // The edits stay even when the undo data could not be written (that failure was reported).
    layer->assignSettings(edited, true);
    if (!stored)
        return;
    history->append(std::move(operation));
    // Repainting the hidden colours rewrites every frame: only with the backup that undoes it, so
    // without one they are left as they are.
    if (alpha && layer->hasFrames())
        layer->framePlanes()->setColorForZeroAlpha(uint8_t(layer->transparentColor() & 0xFF));
}

// The timer stops first, so no refresh fires for a closed dialog. Any result other than mrOk
// counts as a cancel; the edits were already on the canvas, hence the update after restoring.
void TDlgLayerSettings::done(int r)
{
    UpdateTimer->stop();
    if (r == mrOk) {
        recordOk();
    } else if (layerCopyFromStartup && layer) {
        layer->assignSettings(*layerCopyFromStartup, true);
        dispatchUiUpdate(TUiUpdateElementsSet{ueActiveFramePixelDisplay});
    }
    TBaseForm::done(r);
}
