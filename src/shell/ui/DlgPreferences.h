#pragma once

#include "core/Preferences.h"
#include "core/ui/BaseForm.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QWidget;
class TFrameProjectSettings;
class THotkey;

// The application's preferences on seven pages. The dialog works on the preference record itself:
// it copies the record when shown; the transparency pattern and the mouse buttons change the
// record at once, the other controls are written on OK, and Cancel puts the copy back. Only the
// default project settings, the file types (on OK) and the resets (at once) reach the settings
// store from here; the record is stored at shutdown.
class TDlgPreferences : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgPreferences(QWidget *parent = nullptr);
    ~TDlgPreferences() override;

    // The settings of the button chosen in comboBoxMouseButtons inside the preference record;
    // null for no choice.
    TMouseButtonSettings *getMouseButtonSettingsForSelection();

    // Whether the program runs wrapped by a compatibility layer (set from the host at creation).
    bool wineWrapped = false;

    TFrameProjectSettings *frameProjectSettings;
    TPreferences preferencesBackup;
    bool changeNeedsRestart = false;
    bool fileTypesChanged = false;

    QTabWidget *PageControl;
    QWidget *TabSheetMisc;
    QWidget *TabSheetImageExport;
    QWidget *TabSheetProjectDefaults;
    QWidget *TabSheetFileTypes;
    QWidget *TabSheetMouseButtons;
    QWidget *TabSheetTablet;
    QWidget *TabSheetCompatibility;

    QSpinBox *DefaultZoomSpin;
    QSpinBox *BrushScaleSpin;
    QCheckBox *SingleDot;
    QCheckBox *UpdateMagnify;
    QCheckBox *CheckBoxCoordinatesStartWithOne;
    QCheckBox *CheckBoxStartupTips;
    QCheckBox *checkBoxShowSplashScreen;
    QCheckBox *autoMove;
    QCheckBox *NewOnStartup;
    QCheckBox *checkBoxCheckForUpdates;
    QCheckBox *checkBoxUseDarkSkin;
    QCheckBox *checkBoxLargeMouseCursor;
    QCheckBox *checkBoxDisableAltMenu;
    QCheckBox *checkBoxEnableMultiThreading;
    QCheckBox *checkBoxPaintModeSelectionToggles;
    QComboBox *comboBoxTransparencyPatternSize;
    QPushButton *btnTransparencyColor1;
    QPushButton *btnTransparencyColor2;
    QLabel *imageTransparencyPattern;

    QSpinBox *JPEGQualitySpin;
    QCheckBox *JPEGProgressive;
    QCheckBox *PNGProgressive;
    QCheckBox *checkBoxTgaCompressed;

    QListWidget *CheckListBoxFileTypes;

    QComboBox *comboBoxMouseButtons;
    QComboBox *comboBoxMouseButtonBehavior;
    THotkey *hotKeyMouseButton;
    THotkey *hotKeyMouseButtonShift;
    THotkey *hotKeyMouseButtonCtrl;
    THotkey *hotKeyMouseButtonAlt;
    THotkey *hotKeyMouseButtonAltGr;
    QCheckBox *checkBoxHotKeyAndLBM;

    QLabel *labelPenInfo;
    QRadioButton *radioButtonWinTabTablet;
    QRadioButton *radioButtonWinApiTablet;

    QComboBox *comboBoxDpiSetting;
    QCheckBox *checkBoxUseWebSiteHelp;

    QPushButton *OkBtn;
    QPushButton *btnCancel;
    QPushButton *btnResetEntireSettings;
    QPushButton *btnResetHints;

    // The colour chooser of the pattern buttons (default: the colour editor); for tests.
    using TColorChooser = std::function<uint32_t(uint32_t color)>;
    static void setColorChooser(TColorChooser chooser);

public slots:
    void OkBtnClick();
    void btnCancelClick();
    void btnResetEntireSettingsClick();
    void btnResetHintsClick();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int r) override;

private:
    void FormShow();
    void paintTransparencyPattern();
    void comboBoxTransparencyPatternSizeChange();
    void btnTransparencyColorClick(bool first);
    void comboBoxMouseButtonsChange();
    void updateMouseButtonEnabledStates();
    void comboBoxMouseButtonBehaviorChange();
    void hotKeyChange(THotkey *field);
    void fillFileTypes();

    bool FResetDone = false;
};

// The pattern box's entry for a square size: log2 of the largest power of two not above it,
// minus 2; -1 below 4 and from 64 on.
int32_t transparencyPatternSizeIndex(int32_t squareSize);
