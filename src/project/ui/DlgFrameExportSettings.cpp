/*
 * Wraps the export settings panel in a modal dialog and decides whether that dialog is needed at
 * all. The confirm function fills in the project, the frame and the permissions, then runs the
 * dialog; showing it passes these values on to the panel, which loads the project's settings. On
 * OK the panel's finalize step decides whether the dialog may close. The public fields must
 * therefore be set before the dialog is shown.
 */
#include "project/ui/DlgFrameExportSettings.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/DialogService.h"
#include "project/FrameRangeChoice.h"
#include "project/Project.h"
#include "project/ui/FrameFrameExportSettings.h"
#include "project/ui/FrameRangeAndLayerSelection.h"

TDlgFrameExportSettings::TDlgFrameExportSettings(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgFrameExportSettings"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Export settings"));

    frameExportSettingsPanel = new TFrameFrameExportSettings(this);
    // These pointers are aliases of the panel's own controls, so they are valid only as long as
    // the panel, a child of this dialog.
    frameRangeAndLayerSelection = frameExportSettingsPanel->frameRangeAndLayerSelection;
    panelSettings = frameExportSettingsPanel->panelSettings;
    comboBoxLayerMerging = frameExportSettingsPanel->comboBoxLayerMerging;
    CheckBoxFlattenToBackgroundColor = frameExportSettingsPanel->CheckBoxFlattenToBackgroundColor;
    CheckBoxIncludeEffects = frameExportSettingsPanel->CheckBoxIncludeEffects;
    checkBoxScaleToPixelSize = frameExportSettingsPanel->checkBoxScaleToPixelSize;
    labelScaleFactor = frameExportSettingsPanel->labelScaleFactor;
    spinEditZoomScale = frameExportSettingsPanel->spinEditZoomScale;

    panelButtons = new QFrame(this);
    panelButtons->setObjectName(QStringLiteral("panelButtons"));
    OKBtn = new QPushButton(QStringLiteral("OK"), panelButtons);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TDlgFrameExportSettings::OKBtnClick);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), panelButtons);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    auto *buttons = new QHBoxLayout(panelButtons);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(BitBtn2);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frameExportSettingsPanel);
    layout->addWidget(panelButtons);
}

void TDlgFrameExportSettings::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Initialising again then would reload the panel over choices the user has already
    // made.
    if (!event->spontaneous())
        FormShow();
}

void TDlgFrameExportSettings::FormShow()
{
    if (!project)
        return;
    TFrameFrameExportSettings &panel = *frameExportSettingsPanel;
    // The frame and the permissions go in before initialize(), which is called last so that it can
    // rely on them.
    panel.singleFrameIdx = singleFrameIdx;
    panel.allowLayerSelectionChange = allowLayerSelectionChange;
    panel.allowFrameRangeSelectionChange = allowFrameRangeSelectionChange;
    frameRangeAndLayerSelection->setFocus();
    panel.initialize(project);
}

void TDlgFrameExportSettings::OKBtnClick()
{
    if (!project)
        return;
    // When finalize() returns false no modal result is set, so the dialog stays open with its
    // entries.
    if (frameExportSettingsPanel->finalize())
        setModalResult(mrOk);
}

void TDlgFrameExportSettings::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter takes the same path as a click on OK, so finalize() still has its say.
        OKBtn->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool confirmFrameExportSettings(TProject *project, bool askAlways, int32_t frameIndex)
{
    if (!project)
        return false;
    if (!frameExportSettingsNeedDialog(*project, askAlways))
        return true;
    TDlgFrameExportSettings dialog(applicationMainForm());
    dialog.project = project;
    dialog.singleFrameIdx = frameIndex;
    dialog.allowLayerSelectionChange = true;
    // Saving one frame, say 7, locks the range choice; -1 opens it.
    dialog.allowFrameRangeSelectionChange = frameIndex == -1;
    if (dialog.exec() != mrOk)
        return false;
    // Reached only after OK, so cancelling leaves the flag as it was.
    project->frameExportSettings.defined = true;
    return true;
}
