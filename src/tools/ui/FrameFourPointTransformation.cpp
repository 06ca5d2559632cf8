/*
 * Edits the shared transformationSettings and sends commands to the running transformation. A
 * changed control writes its setting and posts an event; the panel listens to the same event and
 * reloads its controls with setters that raise no new one, so the exchange ends there. Reference
 * point, flip and rotation buttons change nothing here but dispatch an operation, and the
 * reference buttons follow the dock that the transformation reports back. The constructor builds
 * all groups, initialize() must follow to load values and start listening, and setOptions picks
 * the groups in view.
 */
#include "tools/ui/FrameFourPointTransformation.h"

#include "core/ToolSettings.h"
#include "core/ui/UiUtils.h"
#include "history/FourPointTransformationOperation.h"
#include "shell/KeyboardShortcuts.h"
#include "tools/FourPointTransformationHandler.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QToolButton>

TFrameFourPointTransformation::TFrameFourPointTransformation(QWidget *parent)
    : TFrameOptionPanel(parent, tr("Transformation"))
{
    FHelpContext = 45;
    // Each group is a widget of its own, so setOptions can hide it as a whole. The two radio
    // buttons share this parent, which makes Qt treat them as mutually exclusive.
    panelTransformationMode = addGroup(QStringLiteral("panelTransformationMode"));
    radioButtonLinear = new QRadioButton(tr("Linear"), panelTransformationMode);
    radioButtonLinear->setObjectName(QStringLiteral("radioButtonLinear"));
    radioButtonPerspective = new QRadioButton(tr("Perspective"), panelTransformationMode);
    radioButtonPerspective->setObjectName(QStringLiteral("radioButtonPerspective"));
    panelTransformationMode->layout()->addWidget(radioButtonLinear);
    panelTransformationMode->layout()->addWidget(radioButtonPerspective);

    panelProcessing = addGroup(QStringLiteral("panelProcessing"));
    comboBoxPreProcessing = new QComboBox(panelProcessing);
    comboBoxPreProcessing->setObjectName(QStringLiteral("comboBoxPreProcessing"));
    // The position of an item is its value: index 1 is stored as tprScale3x, and loadFromSettings
    // uses the stored value as the index. New items must keep the two in step; the same holds for
    // post-processing below.
    comboBoxPreProcessing->addItems({tr("No pre-processing"), tr("Scale3x")});
    comboBoxPostProcessing = new QComboBox(panelProcessing);
    comboBoxPostProcessing->setObjectName(QStringLiteral("comboBoxPostProcessing"));
    comboBoxPostProcessing->addItems({tr("No post-processing"), tr("Bilinear")});
    checkBoxPreviewProcessing = new QCheckBox(tr("Preview processing"), panelProcessing);
    checkBoxPreviewProcessing->setObjectName(QStringLiteral("checkBoxPreviewProcessing"));
    checkBoxPreviewProcessing->setToolTip(tr("Apply the processing while transforming, which is slower"));
    // The casts give the list a single element type, which the loop needs to deduce it.
    for (QWidget *w : {static_cast<QWidget *>(comboBoxPreProcessing), static_cast<QWidget *>(comboBoxPostProcessing),
                       static_cast<QWidget *>(checkBoxPreviewProcessing)})
        panelProcessing->layout()->addWidget(w);

    panelReferencePoint = addGroup(QStringLiteral("panelReferencePoint"));
    auto *grid = new QWidget(panelReferencePoint);
    auto *gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(1);
    // Row by row from the top left. The index i sets the name, the grid cell, the operation and
    // the dock number i + 1, so the order must not change. For i = 5, btnRightCenter sits in row
    // 1, column 2 and stands for dock 6.
    const char *names[9] = {"btnTopLeft",    "btnTopCenter", "btnTopRight",    "btnLeftCenter",  "btnCenter",
                            "btnRightCenter", "btnBottomLeft", "btnBottomCenter", "btnBottomRight"};
    for (int i = 0; i < 9; ++i) {
        auto *button = new QToolButton(grid);
        button->setObjectName(QString::fromLatin1(names[i]));
        button->setCheckable(true); // a group that may be all up: exclusion is done by hand
        button->setFixedSize(18, 18);
        gridLayout->addWidget(button, i / 3, i % 3);
        referenceButtons[i] = button;
        // Relies on the nine reference point operations having consecutive values in the order of
        // the names.
        const auto operation = static_cast<TTransformationOperationTriggered::TOperation>(
            TTransformationOperationTriggered::opSetReferencePointTopLeft + i);
        // A checkable button has already toggled itself when clicked arrives, so the flip restores
        // its former state. setChecked does not emit clicked, so the slot is not entered again.
        connect(button, &QToolButton::clicked, this, [this, button, operation] {
            // The button shows the dock only once the transformation announces it.
            button->setChecked(!button->isChecked());
            dispatchAppEventIfRunning(std::make_unique<TTransformationOperationTriggered>(operation));
        });
    }
    panelReferencePoint->layout()->addWidget(grid);
    checkBoxRelativeReferencePoint = new QCheckBox(tr("Relative"), panelReferencePoint);
    checkBoxRelativeReferencePoint->setObjectName(QStringLiteral("checkBoxRelativeReferencePoint"));
    checkBoxRelativeReferencePoint->setToolTip(tr("The reference point moves with the object"));
    panelReferencePoint->layout()->addWidget(checkBoxRelativeReferencePoint);

    panelMetaTransform = addGroup(QStringLiteral("panelMetaTransform"));
    auto *meta = new QWidget(panelMetaTransform);
    auto *metaLayout = new QHBoxLayout(meta);
    metaLayout->setContentsMargins(0, 0, 0, 0);
    // The first entry is the address of the member pointer, so the loop below can create each
    // button and store it in its member.
    const std::tuple<QToolButton **, const char *, QString, TTransformationOperationTriggered::TOperation> ops[] = {
        {&btnXFlip, "btnXFlip", tr("Flip X"), TTransformationOperationTriggered::opFlipX},
        {&btnYFlip, "btnYFlip", tr("Flip Y"), TTransformationOperationTriggered::opFlipY},
        {&btnRotate90Cw, "btnRotate90Cw", tr("90° cw"), TTransformationOperationTriggered::opRotate90Cw},
        {&btnRotate90Ccw, "btnRotate90Ccw", tr("90° ccw"), TTransformationOperationTriggered::opRotate90Ccw}};
    for (const auto &[button, name, caption, operation] : ops) {
        *button = new QToolButton(meta);
        (*button)->setObjectName(QString::fromLatin1(name));
        (*button)->setText(caption);
        metaLayout->addWidget(*button);
        // The operation is copied into the slot, because ops is gone once the constructor returns.
        connect(*button, &QToolButton::clicked, this, [operation = operation] {
            dispatchAppEventIfRunning(std::make_unique<TTransformationOperationTriggered>(operation));
        });
    }
    panelMetaTransform->layout()->addWidget(meta);

    panelExtra = addGroup(QStringLiteral("panelExtra"));
    checkBoxShowHandles = new QCheckBox(tr("Show handles"), panelExtra);
    checkBoxShowHandles->setObjectName(QStringLiteral("checkBoxShowHandles"));
    panelExtra->layout()->addWidget(checkBoxShowHandles);

    // A mode change toggles both radio buttons, one off and one on. Reacting to the one switched
    // on posts a single event per change.
    connect(radioButtonLinear, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            radioButtonModeClick();
    });
    connect(radioButtonPerspective, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            radioButtonModeClick();
    });
    // activated is emitted for a choice by the user and not for setCurrentIndex, so
    // loadFromSettings can set the index without posting an event.
    connect(comboBoxPreProcessing, &QComboBox::activated, this, [this](int index) {
        transformationSettings.preprocessing = index == 1 ? tprScale3x : tprNone;
        postSettingsChange(tsPreprocessing);
    });
    connect(comboBoxPostProcessing, &QComboBox::activated, this, [this](int index) {
        transformationSettings.postprocessing = index == 1 ? tpoBilinear : tpoNone;
        postSettingsChange(tsPostprocessing);
    });
    // Unlike activated, toggled also fires when code changes the box, which is why
    // loadFromSettings goes through setCheckBoxWithoutEvent.
    connect(checkBoxPreviewProcessing, &QCheckBox::toggled, this, [this](bool on) {
        transformationSettings.previewProcessing = on;
        postSettingsChange(tsPreviewProcessing);
    });
    // This flag is announced as tsReferencePoint; it has no element of its own.
    connect(checkBoxRelativeReferencePoint, &QCheckBox::toggled, this, [this](bool on) {
        transformationSettings.relativeReferencePoint = on;
        postSettingsChange(tsReferencePoint);
    });
    connect(checkBoxShowHandles, &QCheckBox::toggled, this, [this](bool on) {
        transformationSettings.showHandles = on;
        postSettingsChange(tsHandlesVisibility);
    });
}

// To be called once after construction. The controls are filled before the handler is registered,
// and from then on events keep them current.
void TFrameFourPointTransformation::initialize()
{
    resize(50, 50);
    loadFromSettings();
    registerHandler(std::make_unique<TLocalAppEventHandler>(
        this,
        [](TAppEvent &event) {
            // The three event types this panel reacts to. The last branch of the callback below
            // relies on the list, so a type added here needs its own branch there.
            return dynamic_cast<TShortCutDefinitionUpdateEvent *>(&event) != nullptr ||
                   dynamic_cast<TTransformationChanged *>(&event) != nullptr ||
                   dynamic_cast<TTransformationSettingsChangedEvent *>(&event) != nullptr;
        },
        [this](TAppEvent &event) {
            if (dynamic_cast<TShortCutDefinitionUpdateEvent *>(&event) != nullptr) {
                updateShortcuts();
            } else if (auto *changed = dynamic_cast<TTransformationChanged *>(&event)) {
                // A change without a four-point handler leaves the reference buttons as they are.
                if (TFourPointTransformationHandler *handler = changed->fourPointTransformationHandler())
                    showReferencePointDock(handler->transformation().referencePointDock());
            } else {
                // Settings changes end here, those posted by this panel included.
                loadFromSettings();
            }
        }));
    updateShortcuts();
}

// Shows exactly the groups in the set and hides the others. Hidden groups keep their values, and
// the settings are not touched. An empty set hides all five.
void TFrameFourPointTransformation::setOptions(TOptions options)
{
    FOptions = options;
    panelTransformationMode->setVisible(options.contains(fptoTransformationMode));
    panelProcessing->setVisible(options.contains(fptoProcessing));
    panelReferencePoint->setVisible(options.contains(fptoReferencePoint));
    panelMetaTransform->setVisible(options.contains(fptoMetaTransform));
    panelExtra->setVisible(options.contains(fptoExtra));
}

void TFrameFourPointTransformation::loadFromSettings()
{
    // Both buttons are set from the one stored mode, without the toggled slots that would write it
    // back and post again.
    setRadioButtonWithoutEvent(radioButtonLinear, transformationSettings.transformationMode == ttLinear);
    setRadioButtonWithoutEvent(radioButtonPerspective, transformationSettings.transformationMode == ttPerspective);
    setCheckBoxWithoutEvent(checkBoxPreviewProcessing, transformationSettings.previewProcessing);
    setCheckBoxWithoutEvent(checkBoxRelativeReferencePoint, transformationSettings.relativeReferencePoint);
    setCheckBoxWithoutEvent(checkBoxShowHandles, transformationSettings.showHandles);
    // The enum value serves directly as the item index: 0 for no processing, 1 for the filter.
    comboBoxPreProcessing->setCurrentIndex(transformationSettings.preprocessing);
    comboBoxPostProcessing->setCurrentIndex(transformationSettings.postprocessing);
}

// Docks count from 1, row by row: 1 is btnTopLeft, 5 is btnCenter and 9 is btnBottomRight. Any
// other value, such as 0, leaves all nine buttons up. As at most one matches, this loop also does
// the exclusion that the buttons lack.
void TFrameFourPointTransformation::showReferencePointDock(int32_t dock)
{
    for (int i = 0; i < 9; ++i)
        referenceButtons[i]->setChecked(dock == i + 1);
}

// Called from the toggled slots of both radio buttons, so it reads which one is checked instead of
// being told.
void TFrameFourPointTransformation::radioButtonModeClick()
{
    if (radioButtonLinear->isChecked())
        transformationSettings.transformationMode = ttLinear;
    else if (radioButtonPerspective->isChecked())
        transformationSettings.transformationMode = ttPerspective;
    postSettingsChange(tsTransformationMode);
}

// Callers write the new value into transformationSettings first, as the event is built from the
// settings as they stand. The element becomes a set of one, which tells listeners what changed.
void TFrameFourPointTransformation::postSettingsChange(uint8_t element)
{
    dispatchAppEventIfRunning(std::make_unique<TTransformationSettingsChangedEvent>(
        transformationSettings,
        TTransformationSettingsElements{static_cast<TTransformationSettingsElement>(element)}));
}
