/*
 * Lets the user choose how colours are reduced and hands the choices back to the command that
 * asked. FormShow merges three sources in a fixed order: the caller's palette mode, then the
 * remembered control states, then the caller's limit and the tile-map restriction. OkBtnClick
 * stores the control states and copies them into the public fields. The command reaches the dialog
 * through a hook, whose function moves values between a request and those fields and changes the
 * request only after OK.
 */
#include "commands/ui/DlgReduceColors.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "commands/ProjectCommands.h"
#include "core/DialogService.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ui/FrameRangeAndLayerSelection.h"
#include "tools/ui/DialogHooks.h"

namespace {

constexpr int32_t helpContextReduceColors = 76;

QRadioButton *makeRadio(QWidget *parent, const char *name, const QString &caption)
{
    auto *radio = new QRadioButton(caption, parent);
    radio->setObjectName(QString::fromLatin1(name));
    return radio;
}

} // namespace

TDlgReduceColors::TDlgReduceColors(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgReduceColors"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Reduce colors"));

    frameRangeAndLayerSelection = new TFrameRangeAndLayerSelection(this);

    panelOptions = new QFrame(this);
    panelOptions->setObjectName(QStringLiteral("panelOptions"));
    radioCurrentPalette = makeRadio(panelOptions, "radioCurrentPalette", QStringLiteral("Use the current palette"));
    radioCurrentPalette->setChecked(true);
    radioOptimizedSinglePalette = makeRadio(panelOptions, "radioOptimizedSinglePalette",
                                            QStringLiteral("Create one optimized palette for all frames"));
    radioOptimizedIndividualPalettes = makeRadio(panelOptions, "radioOptimizedIndividualPalettes",
                                                 QStringLiteral("Create an optimized palette for each frame"));
    checkBoxReduceColors = new QCheckBox(QStringLiteral("Reduce to at most"), panelOptions);
    checkBoxReduceColors->setObjectName(QStringLiteral("checkBoxReduceColors"));
    // The limit starts disabled to agree with the current-palette radio button, which is checked
    // before any signal is connected.
    checkBoxReduceColors->setEnabled(false);
    spinEditMaxColors = new QSpinBox(panelOptions);
    spinEditMaxColors->setObjectName(QStringLiteral("spinEditMaxColors"));
    spinEditMaxColors->setRange(2, 255);
    spinEditMaxColors->setValue(128);
    spinEditMaxColors->setEnabled(false);
    checkBoxDither = new QCheckBox(QStringLiteral("Dither"), panelOptions);
    checkBoxDither->setObjectName(QStringLiteral("checkBoxDither"));
    checkBoxDither->setChecked(true);
    // Connected only after all option controls exist, because updateEnabling uses the radio
    // buttons, the check box and the spin edit. Switching from one radio button to another toggles
    // both, so the update runs twice, which is harmless as it only derives states.
    for (QRadioButton *radio : {radioCurrentPalette, radioOptimizedSinglePalette, radioOptimizedIndividualPalettes})
        connect(radio, &QRadioButton::toggled, this, [this](bool) { updateEnabling(); });

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, &TDlgReduceColors::OkBtnClick);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *limitRow = new QHBoxLayout;
    limitRow->addWidget(checkBoxReduceColors);
    limitRow->addWidget(spinEditMaxColors);
    limitRow->addStretch(1);
    auto *options = new QVBoxLayout(panelOptions);
    options->addWidget(radioCurrentPalette);
    options->addWidget(radioOptimizedSinglePalette);
    options->addWidget(radioOptimizedIndividualPalettes);
    options->addLayout(limitRow);
    options->addWidget(checkBoxDither);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frameRangeAndLayerSelection);
    layout->addWidget(panelOptions);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TProject *TDlgReduceColors::targetProject() const
{
    // The fallback is looked up at each call, so a null project follows whatever currentProject is
    // at that moment.
    return project ? project : currentProject;
}

void TDlgReduceColors::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // A spontaneous show, such as restoring the minimised window, must not reset the choices the
    // user has made since the dialog opened.
    if (!event->spontaneous())
        FormShow();
}

void TDlgReduceColors::updateEnabling()
{
    // Only the optimized modes offer a colour limit. Disabling leaves the tick and the number in
    // place, so they are back when the user returns to an optimized mode.
    const bool optimized = radioOptimizedSinglePalette->isChecked() || radioOptimizedIndividualPalettes->isChecked();
    checkBoxReduceColors->setEnabled(optimized);
    // The limit follows whether it can be chosen, not whether it is ticked.
    spinEditMaxColors->setEnabled(checkBoxReduceColors->isEnabled());
}

void TDlgReduceColors::FormShow()
{
    // This comes before the stored states are loaded: they skip disabled controls, so a remembered
    // per-frame choice is not applied where it is not allowed.
    radioOptimizedIndividualPalettes->setEnabled(allowIndividualPalettes);
    switch (colorPaletteSelectionMode) {
    case cpsCurrent:
        radioCurrentPalette->setChecked(true);
        break;
    // A request for individual palettes falls back to the single optimized one when they are not
    // allowed, so a disabled radio button is not checked.
    case cpsIndividualOptimized:
        (allowIndividualPalettes ? radioOptimizedIndividualPalettes : radioOptimizedSinglePalette)->setChecked(true);
        break;
    case cpsSingleOptimized:
        radioOptimizedSinglePalette->setChecked(true);
        break;
    }
    updateEnabling();

    // The stored states skip disabled controls, and the limit's enabling depends on the radio
    // buttons restored with it: let the limit be read, then enable by the restored radios.
    checkBoxReduceColors->setEnabled(true);
    spinEditMaxColors->setEnabled(true);
    loadFromRegistry(QString());
    updateEnabling();

    const TProject *p = targetProject();
    // Done after loading so that a remembered tick cannot survive in a tile-mapped project;
    // OkBtnClick then returns dither as false.
    if (p && p->isTileMappingEnabled()) {
        checkBoxDither->setChecked(false);
        checkBoxDither->setEnabled(false);
    }
    // A limit given by the caller wins over the remembered one. The spin edit keeps it within 2 to
    // 255, so 300 would show as 255.
    if (numColorsToReduceTo != -1) {
        checkBoxReduceColors->setChecked(true);
        spinEditMaxColors->setValue(numColorsToReduceTo);
    }
    TFrameRangeAndLayerSelection &panel = *frameRangeAndLayerSelection;
    panel.project = targetProject();
    // With 0 the panel's own range fields are left alone, and autoSelectRange below tells the
    // panel that no range was preset.
    if (firstFrame != 0) {
        panel.firstFrame = firstFrame;
        panel.lastFrame = lastFrame;
    }
    if (allowFrameRangeChange) {
        panel.autoSelectRange = firstFrame == 0;
        panel.setLayerSelection(layerSelection);
        panel.allowLayerSelectionChange = allowLayerSelectionChange;
        panel.initialize();
        panel.show();
    } else {
        // OkBtnClick tests the same flag and skips the panel, so the caller's range and layer
        // selection come back unchanged.
        panel.hide();
    }
}

void TDlgReduceColors::OkBtnClick()
{
    storeToRegistry(QString());
    if (allowFrameRangeChange) {
        TFrameRangeAndLayerSelection &panel = *frameRangeAndLayerSelection;
        // The panel must be finalized before its range and layer selection are read.
        panel.finalize();
        firstFrame = panel.firstFrame;
        lastFrame = panel.lastFrame;
        layerSelection = panel.layerSelection();
    }
    if (radioOptimizedIndividualPalettes->isChecked())
        colorPaletteSelectionMode = cpsIndividualOptimized;
    else if (radioOptimizedSinglePalette->isChecked())
        colorPaletteSelectionMode = cpsSingleOptimized;
    else
        colorPaletteSelectionMode = cpsCurrent;
    dither = checkBoxDither->isChecked();
    // OK can be triggered by Return while the spin edit still has the focus, so typed text is
    // turned into a value before value() is read.
    spinEditMaxColors->interpretText();
    numColorsToReduceTo = checkBoxReduceColors->isChecked() ? spinEditMaxColors->value() : -1;
    setModalResult(mrOk);
}

void TDlgReduceColors::keyPressEvent(QKeyEvent *event)
{
    // Both Enter keys go through the button's click and are consumed, so a disabled OK makes them
    // do nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (OkBtn->isEnabled())
            OkBtn->click();
        return;
    }
    if (event->key() == Qt::Key_F1) {
        showHelpContext(helpContextReduceColors);
        return;
    }
    TBaseForm::keyPressEvent(event);
}

// --- the command's dialog ----------------------------------------------------------------------

namespace {

int32_t showReduceColorsDialog(TReduceColorsDialogRequest &request)
{
    TDlgReduceColors dialog(applicationMainForm());
    // The limit, dithering and palette mode are results only: the request's values for them are
    // not passed in, so the dialog starts from its defaults and the remembered states. The project
    // field also stays null, which selects the current project.
    dialog.layerSelection = request.layerSelection;
    dialog.allowLayerSelectionChange = request.allowLayerSelectionChange;
    dialog.allowFrameRangeChange = request.allowFrameRangeChange;
    dialog.allowIndividualPalettes = request.allowIndividualPalettes;
    dialog.firstFrame = request.firstFrame;
    dialog.lastFrame = request.lastFrame;
    const int32_t result = dialog.exec();
    if (result != mrOk)
        return result;
    request.layerSelection = dialog.layerSelection;
    request.firstFrame = dialog.firstFrame;
    request.lastFrame = dialog.lastFrame;
    // A hidden range panel without a preset range means every frame, not none.
    if (request.firstFrame <= 0 && currentProject) {
        // Frames count from 1, so a project with 24 frames yields the range 1 to 24.
        request.firstFrame = 1;
        request.lastFrame = currentProject->getFrameCount();
    }
    request.numColorsToReduceTo = dialog.numColorsToReduceTo;
    request.dither = dialog.dither;
    request.colorPaletteSelectionMode = dialog.colorPaletteSelectionMode;
    return result;
}

} // namespace

void registerReduceColorsDialog()
{
    // The present set is copied, one entry changed and the whole set registered again; starting
    // from an empty set would lose the other hooks.
    TProjectCommandHooks hooks = projectCommandHooks();
    hooks.showReduceColorsDialog = showReduceColorsDialog;
    registerProjectCommandHooks(std::move(hooks));
}

void unregisterReduceColorsDialog()
{
    TProjectCommandHooks hooks = projectCommandHooks();
    // A null entry takes the dialog out while the rest of the set is registered as it was.
    hooks.showReduceColorsDialog = nullptr;
    registerProjectCommandHooks(std::move(hooks));
}
