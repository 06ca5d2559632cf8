/*
 * Asks for the first-run choices once and stores them in the global settings. process is the way
 * in: it skips the dialog when the choices were already made, and saves the preferences after OK.
 * In between, FormShow fills controls from preferences and appPresets, and OKBtnClick writes the
 * controls back to them and to globalMiscToolSettings. Nothing is written to these before OK, so
 * leaving the dialog in another way keeps the old settings.
 */
#include "shell/ui/DlgInitialAppBehaviorDefinition.h"

#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/ToolSettings.h"
#include "shell/PreferencesStorage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

TDlgInitialAppBehaviorDefinition::TDlgInitialAppBehaviorDefinition(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgInitialAppBehaviorDefinition"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Welcome"));

    auto *intro = new QLabel(
        QStringLiteral("Before you start, please choose how the program should behave. You can change every "
                       "choice later in the preferences."),
        this);
    intro->setObjectName(QStringLiteral("LabelIntro"));
    intro->setWordWrap(true);

    auto *keys = new QGroupBox(QStringLiteral("Modifier keys"), this);
    keys->setObjectName(QStringLiteral("GroupBoxModifierKeys"));
    // Both buttons have the group box as their parent, which is what makes them exclude each
    // other.
    radioButtonCtrlAsColorPicker = new QRadioButton(
        QStringLiteral("Ctrl picks colours, Alt moves selections and layers"), keys);
    radioButtonCtrlAsColorPicker->setObjectName(QStringLiteral("radioButtonCtrlAsColorPicker"));
    radioButtonAltAsColorPicker = new QRadioButton(
        QStringLiteral("Alt picks colours, Ctrl moves selections and layers"), keys);
    radioButtonAltAsColorPicker->setObjectName(QStringLiteral("radioButtonAltAsColorPicker"));
    radioButtonCtrlAsColorPicker->setChecked(true);
    auto *keysLayout = new QVBoxLayout(keys);
    keysLayout->addWidget(radioButtonCtrlAsColorPicker);
    keysLayout->addWidget(radioButtonAltAsColorPicker);

    comboBoxDpiSetting = new QComboBox(this);
    comboBoxDpiSetting->setObjectName(QStringLiteral("comboBoxDpiSetting"));
    // Item index = dpiNone, dpiPerMonitor, dpiGdiScaling.
    comboBoxDpiSetting->addItems({QStringLiteral("Disabled"), QStringLiteral("High-resolution mode"),
                                  QStringLiteral("Enlarged")});
    comboBoxSkinning = new QComboBox(this);
    comboBoxSkinning->setObjectName(QStringLiteral("comboBoxSkinning"));
    // The order matters: FormShow and OKBtnClick take index 0 as dark, and FormShow uses 1 for
    // light.
    comboBoxSkinning->addItems({QStringLiteral("Dark"), QStringLiteral("Light")});
    comboBoxSkinning->setCurrentIndex(0);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("High screen resolutions:"), comboBoxDpiSetting);
    form->addRow(QStringLiteral("Appearance:"), comboBoxSkinning);

    // FormShow does not touch this box or the next one, so both start clear, and OK stores false
    // for each one the user does not tick.
    checkBoxPreferAnimPaining = new QCheckBox(
        QStringLiteral("Prefer animated painting: Alt does not call up its temporary tool while painting animated"),
        this);
    checkBoxPreferAnimPaining->setObjectName(QStringLiteral("checkBoxPreferAnimPaining"));
    checkBoxPreferAnimBrushStamping = new QCheckBox(
        QStringLiteral("Prefer stamping animated brushes: Alt and Ctrl do not call up their temporary tools"), this);
    checkBoxPreferAnimBrushStamping->setObjectName(QStringLiteral("checkBoxPreferAnimBrushStamping"));

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TDlgInitialAppBehaviorDefinition::OKBtnClick);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(keys);
    layout->addLayout(form);
    layout->addWidget(checkBoxPreferAnimPaining);
    layout->addWidget(checkBoxPreferAnimBrushStamping);
    layout->addLayout(buttons);
}

TDlgInitialAppBehaviorDefinition::~TDlgInitialAppBehaviorDefinition() = default;

// False means either that the choices had been made before or that the dialog was left without OK.
// In the second case initialAppBehaviorDefined stays false, so the next call asks again.
bool TDlgInitialAppBehaviorDefinition::process(QWidget *parent)
{
    if (appPresets.initialAppBehaviorDefined)
        return false;
    bool confirmed = false;
    {
        // The inner block destroys the dialog before the preferences are saved.
        TDlgInitialAppBehaviorDefinition dialog(parent);
        confirmed = dialog.exec() == mrOk;
    }
    if (confirmed)
        savePreferences();
    return confirmed;
}

void TDlgInitialAppBehaviorDefinition::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // A window restored by the system also gets a show event; loading again then would overwrite
    // choices the user has made but not confirmed.
    if (!event->spontaneous())
        FormShow();
}

void TDlgInitialAppBehaviorDefinition::FormShow()
{
    // The enum value serves directly as the item index, so the items must stay in the order of
    // TDpiAwareness.
    comboBoxDpiSetting->setCurrentIndex(int(preferences.dpiAwareness));
    // Both buttons are set because Qt does not let the checked button of an exclusive group be
    // unchecked directly. If Alt is checked and Ctrl is wanted, the first call has no effect and
    // the second one, by checking Ctrl, clears Alt.
    radioButtonAltAsColorPicker->setChecked(appPresets.altPickColorMode);
    radioButtonCtrlAsColorPicker->setChecked(!appPresets.altPickColorMode);
    comboBoxSkinning->setCurrentIndex(preferences.useDarkSkin ? 0 : 1);
}

void TDlgInitialAppBehaviorDefinition::OKBtnClick()
{
    // A combo box without a selection answers -1, which the clamp turns into 0, that is dpiNone;
    // the upper limit keeps the cast within the listed modes.
    preferences.dpiAwareness = TDpiAwareness(std::clamp(comboBoxDpiSetting->currentIndex(), 0, int(dpiGdiScaling)));
    preferences.useDarkSkin = comboBoxSkinning->currentIndex() == 0;
    appPresets.altPickColorMode = radioButtonAltAsColorPicker->isChecked();
    // Set on every OK, whichever modifier key was chosen.
    appPresets.redefineAltKeyUsage = true;
    // From here on process returns at once without showing the dialog.
    appPresets.initialAppBehaviorDefined = true;
    globalMiscToolSettings.animPainting = checkBoxPreferAnimPaining->isChecked();
    globalMiscToolSettings.stampAnimBrush = checkBoxPreferAnimBrushStamping->isChecked();
    setModalResult(mrOk);
}
