/*
 * Edits the program's preferences in a tabbed dialog, where a change reaches the global record in
 * one of two ways. Plain controls are loaded from the record while the dialog is built and read
 * back by the OK handler; the transparency pattern and the mouse button settings are written to
 * the record as soon as the user changes them. A backup taken during loading lets done() undo
 * those immediate writes on any result but OK, unless a full reset took place. Project defaults
 * and file type registrations live outside the record, are written by the OK handler and are not
 * covered by the backup.
 */
#include "shell/ui/DlgPreferences.h"

#include "commands/ui/DlgSingleColorEdit.h"
#include "commands/ui/FrameProjectSettings.h"
#include "core/DialogService.h"
#include "core/HostCompatibility.h"
#include "core/RegistryTools.h"
#include "core/TextTable.h"
#include "platform/InputUtils.h"
#include "project/ProjectSettings.h"
#include "shell/PreferencesStorage.h"
#include "shell/ui/Hotkey.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr int patternPreviewWidth = 96;
constexpr int patternPreviewHeight = 48;

// One chooser shared by all instances of the dialog, so it can be set before a dialog exists and
// stays set after it closes. While it is empty, btnTransparencyColorClick falls back to editColor.
TDlgPreferences::TColorChooser &colorChooser()
{
    static TDlgPreferences::TColorChooser chooser;
    return chooser;
}

// The stored colour has red in the lowest byte, then green, then blue, the reverse of the usual
// RRGGBB reading. 0x00FF8000 gives red 0, green 128 and blue 255; the top byte is ignored.
QColor screenColor(uint32_t color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// The parent is passed explicitly because the layout may not be installed on a page yet, as with
// the two columns of the first page. The parent owns the box; the layout only places it.
QCheckBox *addCheckBox(QWidget *parent, QVBoxLayout *layout, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    layout->addWidget(box);
    return box;
}

// The range matters beyond typing: QSpinBox clamps setValue to it, so with the range 1 to 32 a
// stored zoom of 40 shows as 32 and OkBtnClick reads back 32.
QSpinBox *makeSpin(QWidget *parent, const char *name, int minimum, int maximum)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(minimum, maximum);
    return spin;
}

// Sets the box without emitting its signals, so loading a stored value is not taken for a change
// by the user.
void setCheckedQuietly(QCheckBox *box, bool checked)
{
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}

} // namespace

// Maps a square size in pixels to its row in the size box, or -1 when the box has no row for it.
// Sizes between two powers of two go to the lower one: 12 gives index 1 (8x8) and 63 gives index 3
// (32x32).
int32_t transparencyPatternSizeIndex(int32_t squareSize)
{
    if (squareSize < 4 || squareSize >= 64)
        return -1;
    int32_t index = 0;
    // Counts how many doublings starting at 8 still fit. For 16, both 8 and 16 pass and 32 does
    // not, so the index is 2; for 4 not even 8 passes and the index stays 0.
    while ((8 << index) <= squareSize)
        ++index;
    return index;
}

// Builds the pages, then connects the signals, then loads the values through FormShow. The order
// matters: filling a combo box already selects its first row, and comboBoxMouseButtonsChange would
// then reach hot key fields that do not exist yet if it were connected earlier.
TDlgPreferences::TDlgPreferences(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgPreferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    setBorderStyle(bsDialog);
    // Without a compatibility service the pointer is null and the program counts as not running
    // under Wine. The flag is used for the dark style warning.
    wineWrapped = systemCompatibility() && systemCompatibility()->wineWrapped();

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    auto makePage = [this](const char *name, const QString &caption) {
        auto *page = new QWidget(PageControl);
        page->setObjectName(QString::fromLatin1(name));
        PageControl->addTab(page, caption);
        return page;
    };
    TabSheetMisc = makePage("TabSheetMisc", QStringLiteral("Miscellaneous"));
    TabSheetImageExport = makePage("TabSheetImageExport", QStringLiteral("Image export"));
    TabSheetProjectDefaults = makePage("TabSheetProjectDefaults", QStringLiteral("Project defaults"));
    TabSheetFileTypes = makePage("TabSheetFileTypes", QStringLiteral("File types"));
    TabSheetMouseButtons = makePage("TabSheetMouseButtons", QStringLiteral("Mouse buttons"));
    TabSheetTablet = makePage("TabSheetTablet", QStringLiteral("Tablet and pen"));
    TabSheetCompatibility = makePage("TabSheetCompatibility", QStringLiteral("Compatibility"));

    // ---- miscellaneous ----
    {
        QWidget *page = TabSheetMisc;
        DefaultZoomSpin = makeSpin(page, "DefaultZoomSpin", 1, 32);
        BrushScaleSpin = makeSpin(page, "BrushScaleSpin", 1, 50);
        BrushScaleSpin->setSuffix(QStringLiteral(" %"));
        auto *numbers = new QFormLayout;
        numbers->addRow(QStringLiteral("Default zoom:"), DefaultZoomSpin);
        numbers->addRow(QStringLiteral("Brush scaling step:"), BrushScaleSpin);

        auto *left = new QVBoxLayout;
        left->addLayout(numbers);
        SingleDot = addCheckBox(page, left, "SingleDot", QStringLiteral("Single-dot painting after picking a brush"));
        UpdateMagnify = addCheckBox(page, left, "UpdateMagnify", QStringLiteral("Update the canvas while gradients cycle"));
        CheckBoxCoordinatesStartWithOne = addCheckBox(page, left, "CheckBoxCoordinatesStartWithOne",
                                                      QStringLiteral("Coordinates start with 1"));
        CheckBoxStartupTips = addCheckBox(page, left, "CheckBoxStartupTips", QStringLiteral("Show tips at start-up"));
        checkBoxShowSplashScreen =
            addCheckBox(page, left, "checkBoxShowSplashScreen", QStringLiteral("Show the splash window at start-up"));
        autoMove = addCheckBox(page, left, "autoMove", QStringLiteral("Move tool windows with the main window"));
        NewOnStartup = addCheckBox(page, left, "NewOnStartup", QStringLiteral("New-project dialog at start-up"));
        checkBoxCheckForUpdates =
            addCheckBox(page, left, "checkBoxCheckForUpdates", QStringLiteral("Check for updates and news at start-up"));
        left->addStretch(1);

        auto *right = new QVBoxLayout;
        checkBoxUseDarkSkin = addCheckBox(page, right, "checkBoxUseDarkSkin", QStringLiteral("Dark style"));
        checkBoxLargeMouseCursor =
            addCheckBox(page, right, "checkBoxLargeMouseCursor", QStringLiteral("Double-size mouse cursor"));
        checkBoxDisableAltMenu = addCheckBox(page, right, "checkBoxDisableAltMenu",
                                             QStringLiteral("The Alt key does not open the menu"));
        checkBoxEnableMultiThreading = addCheckBox(page, right, "checkBoxEnableMultiThreading",
                                                   QStringLiteral("Multi-threaded canvas rendering"));
        checkBoxPaintModeSelectionToggles = addCheckBox(page, right, "checkBoxPaintModeSelectionToggles",
                                                        QStringLiteral("Choosing the current paint mode again goes back"));
        auto *patternBox = new QGridLayout;
        comboBoxTransparencyPatternSize = new QComboBox(page);
        comboBoxTransparencyPatternSize->setObjectName(QStringLiteral("comboBoxTransparencyPatternSize"));
        // The row order is part of the logic: row n stands for 4 << n pixels, both in
        // transparencyPatternSizeIndex and in comboBoxTransparencyPatternSizeChange. A new size
        // has to keep the doubling sequence or change both.
        comboBoxTransparencyPatternSize->addItems(
            {QStringLiteral("4x4"), QStringLiteral("8x8"), QStringLiteral("16x16"), QStringLiteral("32x32")});
        btnTransparencyColor1 = new QPushButton(QStringLiteral("Colour 1..."), page);
        btnTransparencyColor1->setObjectName(QStringLiteral("btnTransparencyColor1"));
        btnTransparencyColor2 = new QPushButton(QStringLiteral("Colour 2..."), page);
        btnTransparencyColor2->setObjectName(QStringLiteral("btnTransparencyColor2"));
        imageTransparencyPattern = new QLabel(page);
        imageTransparencyPattern->setObjectName(QStringLiteral("imageTransparencyPattern"));
        imageTransparencyPattern->setFixedSize(patternPreviewWidth, patternPreviewHeight);
        imageTransparencyPattern->setFrameShape(QFrame::Box);
        patternBox->addWidget(new QLabel(QStringLiteral("Transparency pattern:"), page), 0, 0, 1, 2);
        patternBox->addWidget(comboBoxTransparencyPatternSize, 1, 0);
        patternBox->addWidget(imageTransparencyPattern, 1, 1, 3, 1);
        patternBox->addWidget(btnTransparencyColor1, 2, 0);
        patternBox->addWidget(btnTransparencyColor2, 3, 0);
        right->addSpacing(8);
        right->addLayout(patternBox);
        right->addStretch(1);

        auto *columns = new QHBoxLayout(page);
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
    }

    // ---- image export ----
    {
        QWidget *page = TabSheetImageExport;
        JPEGQualitySpin = makeSpin(page, "JPEGQualitySpin", 0, 100);
        auto *layout = new QVBoxLayout(page);
        auto *quality = new QFormLayout;
        quality->addRow(QStringLiteral("JPEG quality:"), JPEGQualitySpin);
        layout->addLayout(quality);
        JPEGProgressive = addCheckBox(page, layout, "JPEGProgressive", QStringLiteral("Progressive JPEG"));
        PNGProgressive = addCheckBox(page, layout, "PNGProgressive", QStringLiteral("Interlaced PNG"));
        checkBoxTgaCompressed = addCheckBox(page, layout, "checkBoxTgaCompressed", QStringLiteral("Compressed TGA"));
        layout->addStretch(1);
    }

    // ---- project defaults ----
    {
        QWidget *page = TabSheetProjectDefaults;
        auto *layout = new QVBoxLayout(page);
        layout->addWidget(new QLabel(QStringLiteral("These settings apply to all new projects."), page));
        frameProjectSettings = new TFrameProjectSettings(page);
        frameProjectSettings->setObjectName(QStringLiteral("frameProjectSettings"));
        // The stored defaults and the mode flag are put in place before initialize() runs, so the
        // frame starts from them. OkBtnClick does the counterpart with finalize() and a write.
        loadDefaultProjectSettings(frameProjectSettings->projectSettings());
        frameProjectSettings->defaultSettingsMode = true;
        frameProjectSettings->initialize();
        layout->addWidget(frameProjectSettings, 1);
    }

    // ---- file types ----
    {
        QWidget *page = TabSheetFileTypes;
        auto *layout = new QVBoxLayout(page);
        layout->addWidget(new QLabel(QStringLiteral("Select the file types to open with this program:"), page));
        CheckListBoxFileTypes = new QListWidget(page);
        CheckListBoxFileTypes->setObjectName(QStringLiteral("CheckListBoxFileTypes"));
        // One row for each entry of fileTypeList(), in the same order. fillFileTypes and
        // OkBtnClick find the type of a row by its index, so the list must not be sorted or
        // filtered.
        for (const TRegisteredFileType &type : TRegistryTools::fileTypeList()) {
            auto *item = new QListWidgetItem(type.description + QStringLiteral(" (*.") + type.extension + QLatin1Char(')'),
                                             CheckListBoxFileTypes);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            // Setting a check state is what makes the row show a check box. Unchecked is only a
            // starting value here; the real state is looked up when the page is opened.
            item->setCheckState(Qt::Unchecked);
        }
        layout->addWidget(CheckListBoxFileTypes, 1);
    }

    // ---- mouse buttons ----
    {
        QWidget *page = TabSheetMouseButtons;
        comboBoxMouseButtons = new QComboBox(page);
        comboBoxMouseButtons->setObjectName(QStringLiteral("comboBoxMouseButtons"));
        // The row order must match the cases in getMouseButtonSettingsForSelection.
        comboBoxMouseButtons->addItems({QStringLiteral("Middle button"), QStringLiteral("Extra button 1"),
                                        QStringLiteral("Extra button 2")});
        comboBoxMouseButtonBehavior = new QComboBox(page);
        comboBoxMouseButtonBehavior->setObjectName(QStringLiteral("comboBoxMouseButtonBehavior"));
        // Row 0 is the key stroke and row 1 is disabled; loading, storing and the enabling of the
        // fields below all compare against these two numbers.
        comboBoxMouseButtonBehavior->addItems({QStringLiteral("Send a key stroke"), QStringLiteral("Disabled")});
        auto makeHotkey = [page](const char *name) {
            auto *field = new THotkey(page);
            field->setObjectName(QString::fromLatin1(name));
            return field;
        };
        hotKeyMouseButton = makeHotkey("hotKeyMouseButton");
        hotKeyMouseButtonShift = makeHotkey("hotKeyMouseButtonShift");
        hotKeyMouseButtonCtrl = makeHotkey("hotKeyMouseButtonCtrl");
        hotKeyMouseButtonAlt = makeHotkey("hotKeyMouseButtonAlt");
        hotKeyMouseButtonAltGr = makeHotkey("hotKeyMouseButtonAltGr");
        checkBoxHotKeyAndLBM = new QCheckBox(QStringLiteral("Press the left button with the key stroke"), page);
        checkBoxHotKeyAndLBM->setObjectName(QStringLiteral("checkBoxHotKeyAndLBM"));
        auto *form = new QFormLayout(page);
        form->addRow(QStringLiteral("Button:"), comboBoxMouseButtons);
        form->addRow(QStringLiteral("Action:"), comboBoxMouseButtonBehavior);
        form->addRow(QStringLiteral("Key stroke:"), hotKeyMouseButton);
        form->addRow(QStringLiteral("With Shift held:"), hotKeyMouseButtonShift);
        form->addRow(QStringLiteral("With Ctrl held:"), hotKeyMouseButtonCtrl);
        form->addRow(QStringLiteral("With Alt held:"), hotKeyMouseButtonAlt);
        form->addRow(QStringLiteral("With AltGr held:"), hotKeyMouseButtonAltGr);
        form->addRow(QString(), checkBoxHotKeyAndLBM);
    }

    // ---- tablet and pen ----
    {
        QWidget *page = TabSheetTablet;
        labelPenInfo = new QLabel(
            QStringLiteral("Use the tablet's own settings program to map the pen's buttons to mouse buttons or keys. "
                           "Gestures off and a medium pressure sensitivity are recommended. Pressure ranges and "
                           "actions are set on the brush page of the tool options."),
            page);
        labelPenInfo->setObjectName(QStringLiteral("labelPenInfo"));
        labelPenInfo->setWordWrap(true);
        // Both radio buttons share the page as parent, so Qt makes them exclusive and checking one
        // clears the other.
        radioButtonWinTabTablet = new QRadioButton(QStringLiteral("Tablet driver interface"), page);
        radioButtonWinTabTablet->setObjectName(QStringLiteral("radioButtonWinTabTablet"));
        radioButtonWinApiTablet = new QRadioButton(QStringLiteral("System pointer interface"), page);
        radioButtonWinApiTablet->setObjectName(QStringLiteral("radioButtonWinApiTablet"));
        auto *layout = new QVBoxLayout(page);
        layout->addWidget(labelPenInfo);
        layout->addWidget(radioButtonWinTabTablet);
        layout->addWidget(radioButtonWinApiTablet);
        layout->addStretch(1);
    }

    // ---- compatibility ----
    {
        QWidget *page = TabSheetCompatibility;
        comboBoxDpiSetting = new QComboBox(page);
        comboBoxDpiSetting->setObjectName(QStringLiteral("comboBoxDpiSetting"));
        // The row index is cast straight to TDpiAwareness on OK and back when loading, so the rows
        // must follow the values 0, 1 and 2 of that type.
        comboBoxDpiSetting->addItems({QStringLiteral("Off"), QStringLiteral("Per-monitor high resolution"),
                                      QStringLiteral("Bilinear upscaling")});
        checkBoxUseWebSiteHelp = new QCheckBox(QStringLiteral("Help from the web site in the browser"), page);
        checkBoxUseWebSiteHelp->setObjectName(QStringLiteral("checkBoxUseWebSiteHelp"));
        auto *layout = new QVBoxLayout(page);
        auto *form = new QFormLayout;
        form->addRow(QStringLiteral("High-resolution screens:"), comboBoxDpiSetting);
        layout->addLayout(form);
        layout->addWidget(checkBoxUseWebSiteHelp);
        layout->addStretch(1);
    }

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnResetEntireSettings = new QPushButton(QStringLiteral("Reset all settings..."), this);
    btnResetEntireSettings->setObjectName(QStringLiteral("btnResetEntireSettings"));
    btnResetHints = new QPushButton(QStringLiteral("Reset hints and questions..."), this);
    btnResetHints->setObjectName(QStringLiteral("btnResetHints"));
    // In a QDialog, push buttons are auto-default and take the Enter key when they have the focus.
    // Turning this off keeps Enter on the OK button, so it cannot start a reset or open a colour
    // dialog by accident.
    for (QPushButton *button : {btnCancel, btnResetEntireSettings, btnResetHints, btnTransparencyColor1,
                                btnTransparencyColor2})
        button->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnResetEntireSettings);
    buttons->addWidget(btnResetHints);
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl, 1);
    layout->addLayout(buttons);

    // activated comes from a choice by the user and not from setCurrentIndex, so loading a value
    // does not mark the dialog as needing a restart.
    connect(comboBoxTransparencyPatternSize, &QComboBox::activated, this,
            [this] { comboBoxTransparencyPatternSizeChange(); });
    connect(btnTransparencyColor1, &QPushButton::clicked, this, [this] { btnTransparencyColorClick(true); });
    connect(btnTransparencyColor2, &QPushButton::clicked, this, [this] { btnTransparencyColorClick(false); });
    // This box uses currentIndexChanged, so the fields below follow the selected button even when
    // the index is set from code. FormShow therefore blocks it while loading.
    connect(comboBoxMouseButtons, &QComboBox::currentIndexChanged, this, [this] { comboBoxMouseButtonsChange(); });
    connect(comboBoxMouseButtonBehavior, &QComboBox::activated, this, [this] { comboBoxMouseButtonBehaviorChange(); });
    // All five fields share one handler; the captured pointer tells it which key stroke of the
    // selected button to store.
    for (THotkey *field : {hotKeyMouseButton, hotKeyMouseButtonShift, hotKeyMouseButtonCtrl, hotKeyMouseButtonAlt,
                           hotKeyMouseButtonAltGr})
        connect(field, &THotkey::changed, this, [this, field] { hotKeyChange(field); });
    connect(checkBoxHotKeyAndLBM, &QCheckBox::clicked, this, [this](bool checked) {
        if (TMouseButtonSettings *settings = getMouseButtonSettingsForSelection())
            settings->additionalLMB = checked;
    });
    // itemChanged also fires when code sets a check state. Connecting only after the rows were
    // created, and blocking signals in fillFileTypes, keeps the flag for ticks made by the user.
    connect(CheckListBoxFileTypes, &QListWidget::itemChanged, this, [this] { fileTypesChanged = true; });
    // Registrations are looked up only when their page is opened. If it never is, the rows stay
    // unchecked, but fileTypesChanged stays false too and OK leaves the registrations alone.
    // Comparing the page rather than the index keeps this working when tabs are reordered.
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageControl->widget(index) == TabSheetFileTypes)
            fillFileTypes();
    });
    connect(comboBoxDpiSetting, &QComboBox::activated, this, [this] { changeNeedsRestart = true; });
    connect(checkBoxLargeMouseCursor, &QCheckBox::clicked, this, [this] { changeNeedsRestart = true; });
    // The warning under Wine only informs; the tick stays and is stored on OK.
    connect(checkBoxUseDarkSkin, &QCheckBox::clicked, this, [this](bool checked) {
        changeNeedsRestart = true;
        if (checked && wineWrapped)
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.wine.darkSkinWarning")), mtWarning,
                       TMsgDlgButtons{mbOK});
    });
    connect(OkBtn, &QPushButton::clicked, this, &TDlgPreferences::OkBtnClick);
    connect(btnCancel, &QPushButton::clicked, this, &TDlgPreferences::btnCancelClick);
    connect(btnResetEntireSettings, &QPushButton::clicked, this, &TDlgPreferences::btnResetEntireSettingsClick);
    connect(btnResetHints, &QPushButton::clicked, this, &TDlgPreferences::btnResetHintsClick);

    FormShow();
}

TDlgPreferences::~TDlgPreferences() = default;

// Replaces the colour dialog behind both pattern buttons, for every instance. Passing an empty
// chooser brings editColor back.
void TDlgPreferences::setColorChooser(TColorChooser chooser)
{
    colorChooser() = std::move(chooser);
}

// Adds nothing to the base handler; the constructor has already filled the controls by the time
// the dialog is shown.
void TDlgPreferences::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
}

// Copies the global record into the controls, takes the backup and selects the first mouse button
// and the first page. The controls must exist before it runs, which is why the constructor calls
// it last.
void TDlgPreferences::FormShow()
{
    const TPreferences &p = preferences;
    // Spin edits keep their ranges: stored values outside them show clamped (and are stored so on
    // OK).
    DefaultZoomSpin->setValue(p.DefaultZoom);
    BrushScaleSpin->setValue(p.BrushScale);
    SingleDot->setChecked(p.SingleDot);
    UpdateMagnify->setChecked(p.UpdateMagnify);
    CheckBoxCoordinatesStartWithOne->setChecked(p.coordinatesStartWithOne);
    CheckBoxStartupTips->setChecked(p.showStartupTips);
    setCheckedQuietly(checkBoxShowSplashScreen, p.showSplashScreen);
    autoMove->setChecked(p.autoMove);
    NewOnStartup->setChecked(p.NewOnStartup);
    checkBoxCheckForUpdates->setChecked(p.checkForUpdates);
    setCheckedQuietly(checkBoxUseDarkSkin, p.useDarkSkin);
    setCheckedQuietly(checkBoxLargeMouseCursor, p.doubleCoursorSize);
    checkBoxDisableAltMenu->setChecked(p.disableAltMenu);
    checkBoxEnableMultiThreading->setChecked(p.enableMultiThreading);
    checkBoxPaintModeSelectionToggles->setChecked(p.paintModeSelectionToggles);
    JPEGQualitySpin->setValue(p.JPEGQuality);
    JPEGProgressive->setChecked(p.JPEGProgressive);
    PNGProgressive->setChecked(p.PNGProgressive);
    checkBoxTgaCompressed->setChecked(p.TgaCompressed);
    // Values above 2 have no row and show as Off. A stored 5 selects row 0, and OK then stores 0
    // and treats that as a change of the setting.
    comboBoxDpiSetting->setCurrentIndex(int(p.dpiAwareness) <= 2 ? int(p.dpiAwareness) : 0);
    checkBoxUseWebSiteHelp->setChecked(p.useWebSiteHelp);
    {
        const QSignalBlocker blocker(comboBoxTransparencyPatternSize);
        // A size outside 4 to 63 gives -1 and leaves the box without a selection. OK does not read
        // this box, so such a size stays in the record until the user picks a row.
        comboBoxTransparencyPatternSize->setCurrentIndex(transparencyPatternSizeIndex(p.transparencyPatternSquareSize));
    }
    {
        // Any tablet type other than ttWinApi shows as the driver interface, and OkBtnClick maps
        // it back the same way, to ttWinTab.
        const QSignalBlocker winTab(radioButtonWinTabTablet);
        const QSignalBlocker winApi(radioButtonWinApiTablet);
        (p.tabletType == ttWinApi ? radioButtonWinApiTablet : radioButtonWinTabTablet)->setChecked(true);
    }
    // Must be taken before the user can act, since the pattern and mouse button handlers write
    // straight to preferences. done() restores from this copy, and OkBtnClick compares the tablet
    // type with it.
    preferencesBackup = preferences;
    paintTransparencyPattern();
    {
        // Selecting row 0 emits nothing if that row is already current, so the signal is blocked
        // and the handler called by hand; the fields are then filled exactly once in either case.
        const QSignalBlocker blocker(comboBoxMouseButtons);
        comboBoxMouseButtons->setCurrentIndex(0);
    }
    comboBoxMouseButtonsChange();
    PageControl->setCurrentWidget(TabSheetMisc);
}

// Redraws the preview from the record, not from the controls, so callers have to store the new
// size or colour first.
void TDlgPreferences::paintTransparencyPattern()
{
    // A size of 0 would never advance the loops below, as row * 0 stays under the height; the
    // lower bound of 1 makes them end.
    const int size = std::max(1, preferences.transparencyPatternSquareSize);
    QPixmap pixmap(patternPreviewWidth, patternPreviewHeight);
    QPainter painter(&pixmap);
    const QColor color1 = screenColor(preferences.transparencyPatternColor1);
    const QColor color2 = screenColor(preferences.transparencyPatternColor2);
    // Tiles run until they pass the edge and are clipped there, so the whole pixmap is painted and
    // no uninitialised pixels show. At size 32 that is 3 columns and 2 rows, the second row cut in
    // half. The top left tile has equal parities and gets colour 1.
    for (int row = 0; row * size < patternPreviewHeight; ++row)
        for (int column = 0; column * size < patternPreviewWidth; ++column)
            painter.fillRect(column * size, row * size, size, size, (column % 2) == (row % 2) ? color1 : color2);
    // The painter has to let go of the pixmap before the label takes it.
    painter.end();
    imageTransparencyPattern->setPixmap(pixmap);
}

void TDlgPreferences::comboBoxTransparencyPatternSizeChange()
{
    const int index = comboBoxTransparencyPatternSize->currentIndex();
    if (index < 0)
        return;
    // Inverse of transparencyPatternSizeIndex for the listed sizes: row 0 gives 1 << 2 = 4 and row
    // 3 gives 1 << 5 = 32.
    preferences.transparencyPatternSquareSize = 1 << (index + 2);
    changeNeedsRestart = true;
    paintTransparencyPattern();
}

void TDlgPreferences::btnTransparencyColorClick(bool first)
{
    // A reference into the global record, so the assignment below changes the preference at once;
    // done() takes it back unless the dialog ends with OK.
    uint32_t &color = first ? preferences.transparencyPatternColor1 : preferences.transparencyPatternColor2;
    const uint32_t chosen = colorChooser() ? colorChooser()(color)
                                           : editColor(color, QStringLiteral("colorEdit.picks.rulers"));
    // Getting the same colour back counts as no change and must not raise the restart notice.
    if (chosen == color)
        return;
    color = chosen;
    changeNeedsRestart = true;
    paintTransparencyPattern();
}

// Returns a pointer into the global record, so callers that write through it change the
// preferences immediately. It is null when no button is selected, which each caller checks.
TMouseButtonSettings *TDlgPreferences::getMouseButtonSettingsForSelection()
{
    switch (comboBoxMouseButtons->currentIndex()) {
    case 0:
        return &preferences.mouseButtonSettings.middle;
    case 1:
        return &preferences.mouseButtonSettings.extra1;
    case 2:
        return &preferences.mouseButtonSettings.extra2;
    default:
        return nullptr;
    }
}

// Shows the settings of the newly selected button. Nothing has to be saved for the previous one,
// because its edits were stored as they were made.
void TDlgPreferences::comboBoxMouseButtonsChange()
{
    const TMouseButtonSettings *settings = getMouseButtonSettingsForSelection();
    if (!settings)
        return;
    {
        const QSignalBlocker blocker(comboBoxMouseButtonBehavior);
        // A behaviour without a row shows as no selection. The stored value then stays as it is
        // until the user picks an action.
        if (settings->behavior == mbbKeyStroke)
            comboBoxMouseButtonBehavior->setCurrentIndex(0);
        else if (settings->behavior == mbbDisabled)
            comboBoxMouseButtonBehavior->setCurrentIndex(1);
        else
            comboBoxMouseButtonBehavior->setCurrentIndex(-1);
    }
    // Reads the index of the action box, so it has to come after the block that sets it.
    updateMouseButtonEnabledStates();
    hotKeyMouseButton->setHotKey(settings->keyStroke);
    hotKeyMouseButtonShift->setHotKey(settings->keyStrokeShift);
    hotKeyMouseButtonCtrl->setHotKey(settings->keyStrokeCtrl);
    hotKeyMouseButtonAlt->setHotKey(settings->keyStrokeAlt);
    hotKeyMouseButtonAltGr->setHotKey(settings->keyStrokeAltGr);
    setCheckedQuietly(checkBoxHotKeyAndLBM, settings->additionalLMB);
}

// Key strokes can be edited only while the action is row 0. The check tests the box rather than
// the record, so an empty selection disables the fields as well.
void TDlgPreferences::updateMouseButtonEnabledStates()
{
    const bool keyStroke = comboBoxMouseButtonBehavior->currentIndex() == 0;
    for (QWidget *control : std::initializer_list<QWidget *>{hotKeyMouseButton, hotKeyMouseButtonShift,
                                                             hotKeyMouseButtonCtrl, hotKeyMouseButtonAlt,
                                                             hotKeyMouseButtonAltGr, checkBoxHotKeyAndLBM})
        control->setEnabled(keyStroke);
}

// Stores only the behaviour. The key strokes remain in the record when the button is disabled, so
// switching back brings them up again.
void TDlgPreferences::comboBoxMouseButtonBehaviorChange()
{
    updateMouseButtonEnabledStates();
    TMouseButtonSettings *settings = getMouseButtonSettingsForSelection();
    if (!settings)
        return;
    const int index = comboBoxMouseButtonBehavior->currentIndex();
    if (index == 0)
        settings->behavior = mbbKeyStroke;
    else if (index == 1)
        settings->behavior = mbbDisabled;
}

// Stores the field's key in the matching member of the selected button. The branches must stay in
// line with the fields filled in comboBoxMouseButtonsChange, or a key would load from one member
// and save to another.
void TDlgPreferences::hotKeyChange(THotkey *field)
{
    TMouseButtonSettings *settings = getMouseButtonSettingsForSelection();
    if (!settings)
        return;
    if (field == hotKeyMouseButton)
        settings->keyStroke = field->hotKey();
    else if (field == hotKeyMouseButtonShift)
        settings->keyStrokeShift = field->hotKey();
    else if (field == hotKeyMouseButtonCtrl)
        settings->keyStrokeCtrl = field->hotKey();
    else if (field == hotKeyMouseButtonAlt)
        settings->keyStrokeAlt = field->hotKey();
    else if (field == hotKeyMouseButtonAltGr)
        settings->keyStrokeAltGr = field->hotKey();
}

// Ticks each row according to its current registration. Blocking the list's signals keeps
// fileTypesChanged untouched; the view still repaints, because it listens to the model and not to
// these signals.
void TDlgPreferences::fillFileTypes()
{
    const QSignalBlocker blocker(CheckListBoxFileTypes);
    const std::vector<TRegisteredFileType> &types = TRegistryTools::fileTypeList();
    for (int i = 0; i < CheckListBoxFileTypes->count() && size_t(i) < types.size(); ++i)
        CheckListBoxFileTypes->item(i)->setCheckState(
            TRegistryTools::isFileTypeRegistered(types[size_t(i)].extension) ? Qt::Checked : Qt::Unchecked);
}

// Collects the controls into the record, applies what lies outside it and closes with mrOk, which
// makes done() keep everything. The transparency pattern and the mouse buttons are missing here
// because their handlers have already stored them.
void TDlgPreferences::OkBtnClick()
{
    TPreferences &p = preferences;
    p.DefaultZoom = DefaultZoomSpin->value();
    p.BrushScale = BrushScaleSpin->value();
    p.SingleDot = SingleDot->isChecked();
    p.UpdateMagnify = UpdateMagnify->isChecked();
    p.coordinatesStartWithOne = CheckBoxCoordinatesStartWithOne->isChecked();
    p.showStartupTips = CheckBoxStartupTips->isChecked();
    p.showSplashScreen = checkBoxShowSplashScreen->isChecked();
    p.autoMove = autoMove->isChecked();
    p.NewOnStartup = NewOnStartup->isChecked();
    p.checkForUpdates = checkBoxCheckForUpdates->isChecked();
    p.useDarkSkin = checkBoxUseDarkSkin->isChecked();
    p.doubleCoursorSize = checkBoxLargeMouseCursor->isChecked();
    p.disableAltMenu = checkBoxDisableAltMenu->isChecked();
    p.enableMultiThreading = checkBoxEnableMultiThreading->isChecked();
    p.paintModeSelectionToggles = checkBoxPaintModeSelectionToggles->isChecked();
    p.JPEGQuality = JPEGQualitySpin->value();
    p.JPEGProgressive = JPEGProgressive->isChecked();
    p.PNGProgressive = PNGProgressive->isChecked();
    p.TgaCompressed = checkBoxTgaCompressed->isChecked();
    p.useWebSiteHelp = checkBoxUseWebSiteHelp->isChecked();

    // An empty selection has index -1 and is stored as 0. The comparison has to come before the
    // assignment below, or a change could no longer be seen.
    const auto dpi = TDpiAwareness(std::max(0, comboBoxDpiSetting->currentIndex()));
    if (dpi != p.dpiAwareness)
        appPresets.windowRearrangeRequired = true;
    p.dpiAwareness = dpi;

    p.tabletType = radioButtonWinApiTablet->isChecked() ? ttWinApi : ttWinTab;
    // The record has just been overwritten, so the old type comes from the backup. The call is
    // made only when the type really differs.
    if (p.tabletType != preferencesBackup.tabletType)
        TInputUtils::getDrawingTablet(true);

    // finalize() has to run before the write, which takes its values from the frame's settings.
    frameProjectSettings->finalize();
    writeProjectSettingDefaults(frameProjectSettings->projectSettings());

    // Once any tick has changed, every row is passed on, not just the changed ones.
    if (fileTypesChanged) {
        const std::vector<TRegisteredFileType> &types = TRegistryTools::fileTypeList();
        for (int i = 0; i < CheckListBoxFileTypes->count() && size_t(i) < types.size(); ++i) {
            const bool enable = CheckListBoxFileTypes->item(i)->checkState() == Qt::Checked;
            // The first failure ends the loop, so one message appears instead of one per type.
            // Types handled before it keep their new state, and the dialog still closes with OK.
            if (!TRegistryTools::registerFileType(types[size_t(i)].extension, enable)) {
                messageDlg(getTextValue(QStringLiteral("STRING_CONST.general.error.fileAssociationCouldNotBeStored")),
                           mtError, TMsgDlgButtons{mbOK});
                break;
            }
        }
    }
    if (changeNeedsRestart)
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.warning.preferenceChangeNeedsRestart")), mtWarning,
                   TMsgDlgButtons{mbOK});
    setModalResult(mrOk);
}

void TDlgPreferences::btnCancelClick()
{
    setModalResult(mrCancel);
}

// Restores the record before the base class ends the dialog, so whoever continues after it already
// sees the old values.
void TDlgPreferences::done(int r)
{
    // Cancel, Escape and closing the window all undo the changes made at once; after a reset the
    // record holds the defaults and stays so.
    if (r != mrOk && !FResetDone)
        preferences = preferencesBackup;
    TBaseForm::done(r);
}

// Acts at once after a Yes. It closes with mrCancel rather than mrOk so that OkBtnClick does not
// write the old control values over the fresh defaults; a caller therefore sees a reset as a
// cancel.
void TDlgPreferences::btnResetEntireSettingsClick()
{
    if (messageDlg(getTextValue(QStringLiteral("STRING_CONST.1020")), mtWarning, TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    resetPreferences();
    messageDlg(getTextValue(QStringLiteral("STRING_CONST.1021")), mtInformation, TMsgDlgButtons{mbOK});
    // Has to be set before the modal result, since done() reads it to decide whether the backup
    // goes back into the record.
    FResetDone = true;
    setModalResult(mrCancel);
}

// The removal takes effect at once and lies outside the preferences record, so Cancel does not
// bring the hints data back. The dialog stays open.
void TDlgPreferences::btnResetHintsClick()
{
    if (messageDlg(getTextValue(QStringLiteral("STRING_CONST.102f")), mtWarning, TMsgDlgButtons{mbYes, mbNo}) != mrYes)
        return;
    TRegistryTools::removeData(rkCurrentUser, getRegistryBaseKey() + QStringLiteral("\\Hints"));
}
