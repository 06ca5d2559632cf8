/*
 * Moves a project's frameExportSettings into widgets and back. initialize() copies the stored
 * values into the controls and into the embedded range panel, and finalize() checks the choices
 * and writes them to the same project. The range panel is driven through its public fields, which
 * have to be filled before its own initialize() runs and are read back only after its own
 * finalize(). singleFrameIdx and allowFrameRangeSelectionChange are consulted by both passes, so
 * the owner sets them beforehand and leaves them alone in between.
 */
#include "project/ui/FrameFrameExportSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/DialogService.h"
#include "core/LanguageFile.h"
#include "core/TextTable.h"
#include "project/FrameRangeChoice.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/ui/FrameRangeAndLayerSelection.h"

TFrameFrameExportSettings::TFrameFrameExportSettings(QWidget *parent) : QFrame(parent)
{
    // An option panel: its components' language-file keys carry its class name.
    setProperty(languageTextRootProperty, true);
    setObjectName(QStringLiteral("FrameFrameExportSettings"));
    frameRangeAndLayerSelection = new TFrameRangeAndLayerSelection(this);

    panelSettings = new QFrame(this);
    panelSettings->setObjectName(QStringLiteral("panelSettings"));
    comboBoxLayerMerging = new QComboBox(panelSettings);
    comboBoxLayerMerging->setObjectName(QStringLiteral("comboBoxLayerMerging"));
    // The order of the two entries is a contract: initialize() and finalize() translate by
    // position, so an entry inserted ahead of these would change what is stored.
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
    labelScaleFactor->setBuddy(spinEditZoomScale);

    auto *settingsLayout = new QGridLayout(panelSettings);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    settingsLayout->addWidget(comboBoxLayerMerging, 0, 0, 1, 2);
    settingsLayout->addWidget(CheckBoxFlattenToBackgroundColor, 1, 0, 1, 2);
    settingsLayout->addWidget(CheckBoxIncludeEffects, 2, 0, 1, 2);
    settingsLayout->addWidget(checkBoxScaleToPixelSize, 3, 0, 1, 2);
    settingsLayout->addWidget(labelScaleFactor, 4, 0);
    settingsLayout->addWidget(spinEditZoomScale, 4, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frameRangeAndLayerSelection);
    layout->addWidget(panelSettings);
}

// The pointer is stored before the null check, so after a null project finalize() refuses as well;
// the controls then keep what they showed.
void TFrameFrameExportSettings::initialize(TProject *project)
{
    FProject = project;
    if (!project)
        return;
    const TFrameExportSettings &settings = project->frameExportSettings;
    TFrameRangeAndLayerSelection &panel = *frameRangeAndLayerSelection;
    panel.project = project;
    // The starting assumption is that the panel picks the range itself; either preset below
    // switches this off again.
    panel.autoSelectRange = true;
    panel.setLayerSelection(settings.layerSelection);
    panel.allowLayerSelectionChange = allowLayerSelectionChange;
    panel.allowFrameRangeSelectionChange = allowFrameRangeSelectionChange;
    // A preset range is shown as it is: the timeline's range would otherwise replace any preset
    // of one frame, the single frame being saved included.
    if (settings.firstFrame != -1) {
        // A stored first frame of -1 means that no range is stored.
        panel.firstFrame = settings.firstFrame;
        panel.lastFrame = settings.lastFrame;
        panel.autoSelectRange = false;
    }
    if (singleFrameIdx != -1) {
        // Applied after the stored range so that it wins: with 3 to 8 stored and singleFrameIdx 5,
        // the panel shows 5 to 5, locked even if the owner allows range changes.
        panel.allowFrameRangeSelectionChange = false;
        panel.firstFrame = singleFrameIdx;
        panel.lastFrame = singleFrameIdx;
        panel.autoSelectRange = false;
    }
    // Has to follow the assignments above, because the panel reads its fields here to fill and
    // enable its controls.
    panel.initialize();

    comboBoxLayerMerging->setCurrentIndex(settings.flattenLayers ? 0 : 1);
    // An earlier call for a project with the transparency pattern may have left the box disabled.
    CheckBoxFlattenToBackgroundColor->setEnabled(true);
    CheckBoxFlattenToBackgroundColor->setChecked(settings.flattenToBackgroundColor);
    CheckBoxIncludeEffects->setChecked(settings.includeEffects);
    checkBoxScaleToPixelSize->setChecked(settings.scalePixelSize);
    // The spin box clamps to 1 to 10, so a stored 12 shows as 10, and finalize() then stores 10.
    spinEditZoomScale->setValue(settings.zoomValue);
    if (project->getLayerStack().backGroundMode == lbmTransparencyPattern) {
        // finalize() reads the check mark even from a disabled box, so clearing it here also
        // stores false on confirmation.
        CheckBoxFlattenToBackgroundColor->setChecked(false);
        CheckBoxFlattenToBackgroundColor->setEnabled(false);
    }
}

// The checks come before panel.finalize() and before the first write, which is what leaves the
// settings untouched on refusal. A missing project also answers false, but without a message.
bool TFrameFrameExportSettings::finalize()
{
    if (!FProject)
        return false;
    if (!frameExportChoiceValid(CheckBoxIncludeEffects->isChecked(), comboBoxLayerMerging->currentIndex() == 0,
                                FProject->getLayerStack().hasEffectsToBeRendered())) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.error.includingEffectsInExportRequiresFlattenLayers")),
                   mtError, TMsgDlgButtons{mbOK});
        return false;
    }
    TFrameRangeAndLayerSelection &panel = *frameRangeAndLayerSelection;
    // Fills firstFrame and lastFrame from the spin boxes; read earlier, they would still hold the
    // presets.
    panel.finalize();
    TFrameExportSettings &settings = FProject->frameExportSettings;
    // Only a range the user could choose is stored. Otherwise saving single frame 5 would replace
    // a stored range of 3 to 8.
    if (allowFrameRangeSelectionChange && singleFrameIdx == -1)
        storeFrameExportRange(settings, TFrameRange{panel.firstFrame, panel.lastFrame}, FProject->getFrameCount());
    settings.layerSelection = panel.layerSelection();
    settings.flattenLayers = comboBoxLayerMerging->currentIndex() == 0;
    settings.flattenToBackgroundColor = CheckBoxFlattenToBackgroundColor->isChecked();
    settings.includeEffects = CheckBoxIncludeEffects->isChecked();
    settings.scalePixelSize = checkBoxScaleToPixelSize->isChecked();
    // Turns text still being edited into a value before value() is read.
    spinEditZoomScale->interpretText();
    settings.zoomValue = spinEditZoomScale->value();
    return true;
}
