#include "project/ui/DlgFrameExportSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "project/FrameRangeChoice.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "project/ui/FrameRangeAndLayerSelection.h"

TDlgFrameExportSettings::TDlgFrameExportSettings(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgFrameExportSettings"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Export settings"));

    frameRangeAndLayerSelection = new TFrameRangeAndLayerSelection(this);

    panelSettings = new QFrame(this);
    panelSettings->setObjectName(QStringLiteral("panelSettings"));
    comboBoxLayerMerging = new QComboBox(panelSettings);
    comboBoxLayerMerging->setObjectName(QStringLiteral("comboBoxLayerMerging"));
    comboBoxLayerMerging->addItem(QStringLiteral("Flatten the layers into one file"));
    comboBoxLayerMerging->addItem(QStringLiteral("Create one file per layer"));
    CheckBoxFlattenToBackgroundColor = new QCheckBox(QStringLiteral("Flatten onto the background colour"), panelSettings);
    CheckBoxFlattenToBackgroundColor->setObjectName(QStringLiteral("CheckBoxFlattenToBackgroundColor"));
    CheckBoxIncludeEffects = new QCheckBox(QStringLiteral("Include layer effects"), panelSettings);
    CheckBoxIncludeEffects->setObjectName(QStringLiteral("CheckBoxIncludeEffects"));
    checkBoxScaleToPixelSize = new QCheckBox(QStringLiteral("Scale to the pixel size"), panelSettings);
    checkBoxScaleToPixelSize->setObjectName(QStringLiteral("checkBoxScaleToPixelSize"));
    labelScaleFactor = new QLabel(QStringLiteral("Scale factor:"), panelSettings);
    labelScaleFactor->setObjectName(QStringLiteral("labelScaleFactor"));
    spinEditZoomScale = new QSpinBox(panelSettings);
    spinEditZoomScale->setObjectName(QStringLiteral("spinEditZoomScale"));
    spinEditZoomScale->setRange(1, 10);
    spinEditZoomScale->setValue(1);

    auto *settingsLayout = new QGridLayout(panelSettings);
    settingsLayout->addWidget(comboBoxLayerMerging, 0, 0, 1, 2);
    settingsLayout->addWidget(CheckBoxFlattenToBackgroundColor, 1, 0, 1, 2);
    settingsLayout->addWidget(CheckBoxIncludeEffects, 2, 0, 1, 2);
    settingsLayout->addWidget(checkBoxScaleToPixelSize, 3, 0, 1, 2);
    settingsLayout->addWidget(labelScaleFactor, 4, 0);
    settingsLayout->addWidget(spinEditZoomScale, 4, 1);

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
    layout->addWidget(frameRangeAndLayerSelection);
    layout->addWidget(panelSettings);
    layout->addWidget(panelButtons);
}

void TDlgFrameExportSettings::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TDlgFrameExportSettings::FormShow()
{
    if (!project)
        return;
    const TFrameExportSettings &settings = project->frameExportSettings;
    TFrameRangeAndLayerSelection &panel = *frameRangeAndLayerSelection;
    panel.project = project;
    panel.setFocus();
    panel.autoSelectRange = true;
    panel.setLayerSelection(settings.layerSelection);
    panel.allowLayerSelectionChange = allowLayerSelectionChange;
    panel.allowFrameRangeSelectionChange = allowFrameRangeSelectionChange;
    // A preset range is shown as it is: the timeline's range would otherwise replace any preset
    // of one frame, the single frame being saved included.
    if (settings.firstFrame != -1) {
        panel.firstFrame = settings.firstFrame;
        panel.lastFrame = settings.lastFrame;
        panel.autoSelectRange = false;
    }
    if (singleFrameIdx != -1) {
        panel.allowFrameRangeSelectionChange = false;
        panel.firstFrame = singleFrameIdx;
        panel.lastFrame = singleFrameIdx;
        panel.autoSelectRange = false;
    }
    panel.initialize();

    comboBoxLayerMerging->setCurrentIndex(settings.flattenLayers ? 0 : 1);
    CheckBoxFlattenToBackgroundColor->setChecked(settings.flattenToBackgroundColor);
    CheckBoxIncludeEffects->setChecked(settings.includeEffects);
    checkBoxScaleToPixelSize->setChecked(settings.scalePixelSize);
    spinEditZoomScale->setValue(settings.zoomValue);
    if (project->getLayerStack().backGroundMode == lbmTransparencyPattern) {
        CheckBoxFlattenToBackgroundColor->setChecked(false);
        CheckBoxFlattenToBackgroundColor->setEnabled(false);
    }
}

void TDlgFrameExportSettings::OKBtnClick()
{
    if (!project)
        return;
    if (!frameExportChoiceValid(CheckBoxIncludeEffects->isChecked(), comboBoxLayerMerging->currentIndex() == 0,
                                project->getLayerStack().hasEffectsToBeRendered())) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.error.includingEffectsInExportRequiresFlattenLayers")),
                   mtError, TMsgDlgButtons{mbOK});
        return;
    }
    TFrameRangeAndLayerSelection &panel = *frameRangeAndLayerSelection;
    panel.finalize();
    TFrameExportSettings &settings = project->frameExportSettings;
    if (allowFrameRangeSelectionChange && singleFrameIdx == -1)
        storeFrameExportRange(settings, TFrameRange{panel.firstFrame, panel.lastFrame}, project->getFrameCount());
    settings.layerSelection = panel.layerSelection();
    settings.flattenLayers = comboBoxLayerMerging->currentIndex() == 0;
    settings.flattenToBackgroundColor = CheckBoxFlattenToBackgroundColor->isChecked();
    settings.includeEffects = CheckBoxIncludeEffects->isChecked();
    settings.scalePixelSize = checkBoxScaleToPixelSize->isChecked();
    spinEditZoomScale->interpretText();
    settings.zoomValue = spinEditZoomScale->value();
    setModalResult(mrOk);
}

void TDlgFrameExportSettings::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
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
    dialog.allowFrameRangeSelectionChange = frameIndex == -1;
    if (dialog.exec() != mrOk)
        return false;
    project->frameExportSettings.defined = true;
    return true;
}
