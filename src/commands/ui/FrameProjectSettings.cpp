/*
 * Builds a tabbed option panel and moves values between its controls and a TProjectSettings object
 * that the panel owns. The constructor creates the widgets with starting texts, ranges and values
 * but loads no settings into them. initialize copies the settings into the controls and finalize
 * copies them back, so an edit stays in its widget until finalize runs. The settings and
 * defaultSettingsMode must be in place before initialize, because it reads both. Button1Click
 * calls finalize itself before passing the settings on as defaults.
 */
#include "commands/ui/FrameProjectSettings.h"

#include "core/LanguageFile.h"
#include "project/ProjectSettings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QCheckBox *makeCheckBox(QWidget *parent, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QSpinBox *makeSpin(QWidget *parent, const char *name, int minimum, int maximum, int value)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    // The range goes in before the value because QSpinBox clamps a value to the range in force,
    // which starts as 0 to 99. With the two calls swapped, the loop count's 32000 would end up as
    // 99.
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

// The settings object is created together with the panel, so projectSettings() has something to
// refer to before initialize is ever called.
TFrameProjectSettings::TFrameProjectSettings(QWidget *parent)
    : QFrame(parent), FProjectSettings(std::make_unique<TProjectSettings>())
{
    setObjectName(QStringLiteral("FrameProjectSettings"));
    setProperty(languageTextRootProperty, true);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));

    // --- general
    TabSheetGeneral = new QWidget;
    // The page is created without a parent; addTab further down reparents it into PageControl,
    // which from then on deletes it together with the panel. The other two pages work the same
    // way.
    TabSheetGeneral->setObjectName(QStringLiteral("TabSheetGeneral"));
    CheckBoxUseFps = makeCheckBox(TabSheetGeneral, "CheckBoxUseFps", QStringLiteral("Show frame delays as frames per second"));
    CheckboxSaveImageWithLeastColors =
        makeCheckBox(TabSheetGeneral, "CheckboxSaveImageWithLeastColors",
                     QStringLiteral("Save BMP, PNG, ICO and GIF files with the smallest colour depth"));
    CheckBoxSaveTrueColorWithPalette =
        makeCheckBox(TabSheetGeneral, "CheckBoxSaveTrueColorWithPalette",
                     QStringLiteral("Save a palette file beside true-colour files"));
    CheckBoxExpandDelayForAVI = makeCheckBox(TabSheetGeneral, "CheckBoxExpandDelayForAVI",
                                             QStringLiteral("Expand frame delays into repeated frames in AVI files"));
    checkBoxStoreThumbnailPreview = makeCheckBox(TabSheetGeneral, "checkBoxStoreThumbnailPreview",
                                                 QStringLiteral("Store a thumbnail preview in the project file"));

    auto *backupBox = new QGroupBox(QStringLiteral("Backups"), TabSheetGeneral);
    backupBox->setObjectName(QStringLiteral("GroupBoxBackup"));
    CheckBoxAutoBackupFiles = makeCheckBox(backupBox, "CheckBoxAutoBackupFiles", QStringLiteral("Keep backup files:"));
    // The minimum is 1 because "no backups" is expressed by the cleared check box, which finalize
    // stores as 0. The spin edit itself can't show that 0.
    SpinEditAutoBackupFiles = makeSpin(backupBox, "SpinEditAutoBackupFiles", 1, 5, 1);
    auto *labelBackupTime = makeLabel(backupBox, "LabelAutoBackupTime", QStringLiteral("Save a backup every"));
    SpinEditAutoBackupTime = makeSpin(backupBox, "SpinEditAutoBackupTime", 0, 999, 1);
    auto *labelMinutes = makeLabel(backupBox, "LabelMinutes", QStringLiteral("minutes"));
    auto *backupGrid = new QGridLayout(backupBox);
    backupGrid->addWidget(CheckBoxAutoBackupFiles, 0, 0);
    backupGrid->addWidget(SpinEditAutoBackupFiles, 0, 1);
    backupGrid->addWidget(labelBackupTime, 1, 0);
    backupGrid->addWidget(SpinEditAutoBackupTime, 1, 1);
    backupGrid->addWidget(labelMinutes, 1, 2);
    // Column 3 holds no widget; it takes up the spare width so that the three used columns stay
    // together on the left.
    backupGrid->setColumnStretch(3, 1);

    // The label and both spin edits sit in a frame of their own, so initialize can hide or show
    // the whole row with one call.
    panelPixelSize = new QFrame(TabSheetGeneral);
    panelPixelSize->setObjectName(QStringLiteral("panelPixelSize"));
    auto *labelPixelSize = makeLabel(panelPixelSize, "LabelPixelSize", QStringLiteral("Pixel size on screen:"));
    spinEditPixelWidth = makeSpin(panelPixelSize, "spinEditPixelWidth", 1, 20, 1);
    auto *labelTimes = makeLabel(panelPixelSize, "LabelPixelTimes", QStringLiteral("x"));
    spinEditPixelHeight = makeSpin(panelPixelSize, "spinEditPixelHeight", 1, 20, 1);
    auto *pixelRow = new QHBoxLayout(panelPixelSize);
    pixelRow->setContentsMargins(0, 0, 0, 0);
    pixelRow->addWidget(labelPixelSize);
    pixelRow->addWidget(spinEditPixelWidth);
    pixelRow->addWidget(labelTimes);
    pixelRow->addWidget(spinEditPixelHeight);
    pixelRow->addStretch(1);

    auto *general = new QVBoxLayout(TabSheetGeneral);
    general->addWidget(CheckBoxUseFps);
    general->addWidget(CheckboxSaveImageWithLeastColors);
    general->addWidget(CheckBoxSaveTrueColorWithPalette);
    general->addWidget(CheckBoxExpandDelayForAVI);
    general->addWidget(checkBoxStoreThumbnailPreview);
    general->addWidget(backupBox);
    general->addWidget(panelPixelSize);
    general->addStretch(1);
    PageControl->addTab(TabSheetGeneral, QStringLiteral("General"));

    // --- cursor
    TabSheetCursor = new QWidget;
    TabSheetCursor->setObjectName(QStringLiteral("TabSheetCursor"));
    auto *labelHotSpot = makeLabel(TabSheetCursor, "LabelHotSpot",
                                   QStringLiteral("Hot spot written into cursor files:"));
    // Both coordinates stop at 31. A larger stored value, say 40, would be shown as 31 by
    // initialize and written back as 31 by finalize.
    CursorHotSpotXSpin = makeSpin(TabSheetCursor, "CursorHotSpotXSpin", 0, 31, 0);
    CursorHotSpotYSpin = makeSpin(TabSheetCursor, "CursorHotSpotYSpin", 0, 31, 0);
    // The form layout starts without a parent and is adopted by addLayout below; its labels and
    // spin edits already belong to the page.
    auto *cursorForm = new QFormLayout;
    cursorForm->addRow(makeLabel(TabSheetCursor, "LabelHotSpotX", QStringLiteral("X:")), CursorHotSpotXSpin);
    cursorForm->addRow(makeLabel(TabSheetCursor, "LabelHotSpotY", QStringLiteral("Y:")), CursorHotSpotYSpin);
    auto *cursor = new QVBoxLayout(TabSheetCursor);
    cursor->addWidget(labelHotSpot);
    cursor->addLayout(cursorForm);
    cursor->addStretch(1);
    PageControl->addTab(TabSheetCursor, QStringLiteral("Cursor"));

    // --- GIF
    TabSheetGif = new QWidget;
    TabSheetGif->setObjectName(QStringLiteral("TabSheetGif"));
    // The tick and the loop count are independent here: clearing the box neither disables nor
    // resets the spin edit, and finalize stores both.
    CheckboxLoopGif = makeCheckBox(TabSheetGif, "CheckboxLoopGif", QStringLiteral("Loop the animation"));
    // Five digits; the loop count is not negative.
    GifLoopSpin = makeSpin(TabSheetGif, "GifLoopSpin", 0, 99999, 32000);
    auto *labelLoops = makeLabel(TabSheetGif, "LabelGifLoops", QStringLiteral("Number of loops (0: for ever):"));
    CheckboxOptimizeGifColors = makeCheckBox(TabSheetGif, "CheckboxOptimizeGifColors",
                                             QStringLiteral("Optimise the colours of each image (local colour tables)"));
    auto *loopRow = new QHBoxLayout;
    // Indents the count by 20 pixels to show that it goes with the check box above it.
    loopRow->addSpacing(20);
    loopRow->addWidget(labelLoops);
    loopRow->addWidget(GifLoopSpin);
    loopRow->addStretch(1);
    auto *gif = new QVBoxLayout(TabSheetGif);
    gif->addWidget(CheckboxLoopGif);
    gif->addLayout(loopRow);
    gif->addWidget(CheckboxOptimizeGifColors);
    gif->addStretch(1);
    PageControl->addTab(TabSheetGif, QStringLiteral("GIF"));

    // --- buttons
    panelButtons = new QFrame(this);
    panelButtons->setObjectName(QStringLiteral("panelButtons"));
    Button1 = new QPushButton(QStringLiteral("Use as defaults for new projects"), panelButtons);
    Button1->setObjectName(QStringLiteral("Button1"));
    // In a QDialog, push buttons are auto-default unless told otherwise, so Enter could trigger
    // this one and overwrite the stored defaults.
    Button1->setAutoDefault(false);
    auto *buttonRow = new QHBoxLayout(panelButtons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(Button1);
    buttonRow->addStretch(1);
    connect(Button1, &QPushButton::clicked, this, &TFrameProjectSettings::Button1Click);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives extra height to the pages, while the button row keeps its natural
    // height.
    layout->addWidget(PageControl, 1);
    layout->addWidget(panelButtons);

    // Comes last so that every label, check box, tab and button already exists with its text when
    // the panel is translated.
    translateFormTexts(this);
}

// Defined here because the header only forward-declares TProjectSettings, and unique_ptr needs the
// complete type to delete it.
TFrameProjectSettings::~TFrameProjectSettings() = default;

void TFrameProjectSettings::initialize()
{
    const TProjectSettings &s = *FProjectSettings;
    CheckBoxUseFps->setChecked(s.useFps());
    CheckboxSaveImageWithLeastColors->setChecked(s.saveImageWithLeastColors());
    CheckBoxSaveTrueColorWithPalette->setChecked(s.saveTrueColorWithPalette());
    CheckBoxExpandDelayForAVI->setChecked(s.expandDelayForAVI());
    checkBoxStoreThumbnailPreview->setChecked(s.storeThumbnail());
    // One stored number feeds two controls: 3 ticks the box and shows 3, while 0 clears the box
    // and leaves the spin edit alone.
    CheckBoxAutoBackupFiles->setChecked(s.autoBackupFiles() > 0);
    // Off keeps whatever count the spin edit shows, so switching on again offers it.
    if (s.autoBackupFiles() > 0)
        SpinEditAutoBackupFiles->setValue(s.autoBackupFiles());
    SpinEditAutoBackupTime->setValue(s.autoBackupTime());
    // Each side is clamped to 1 to 20 by its spin edit, so a stored width of 25 appears as 20, and
    // finalize then writes 20.
    spinEditPixelWidth->setValue(s.pixelSize().x);
    spinEditPixelHeight->setValue(s.pixelSize().y);
    CursorHotSpotXSpin->setValue(s.cursorHotSpotX());
    CursorHotSpotYSpin->setValue(s.cursorHotSpotY());
    CheckboxLoopGif->setChecked(s.loopGif());
    GifLoopSpin->setValue(s.gifLoopCount());
    CheckboxOptimizeGifColors->setChecked(s.optimizeGifColors());
    // The mode is only looked at here; changing defaultSettingsMode later has no effect on either
    // panel until initialize runs again.
    panelButtons->setVisible(!defaultSettingsMode);
    panelPixelSize->setVisible(!defaultSettingsMode);
    PageControl->setCurrentWidget(TabSheetGeneral);
}

void TFrameProjectSettings::finalize()
{
    // Typed text that was not confirmed yet counts.
    for (QSpinBox *spin : {SpinEditAutoBackupFiles, SpinEditAutoBackupTime, spinEditPixelWidth, spinEditPixelHeight,
                           CursorHotSpotXSpin, CursorHotSpotYSpin, GifLoopSpin})
        spin->interpretText();
    // Every control is written back whether or not the user touched it, so calling this before
    // initialize would replace the settings with the constructor's starting values.
    TProjectSettings &s = *FProjectSettings;
    s.setUseFps(CheckBoxUseFps->isChecked());
    s.setSaveImageWithLeastColors(CheckboxSaveImageWithLeastColors->isChecked());
    s.setSaveTrueColorWithPalette(CheckBoxSaveTrueColorWithPalette->isChecked());
    s.setExpandDelayForAVI(CheckBoxExpandDelayForAVI->isChecked());
    s.setStoreThumbnail(checkBoxStoreThumbnailPreview->isChecked());
    // With the box ticked and 3 in the spin edit this stores 3; with the box cleared it stores 0.
    // The 3 then survives only in the widget, not in the settings.
    s.setAutoBackupFiles(CheckBoxAutoBackupFiles->isChecked() ? SpinEditAutoBackupFiles->value() : 0);
    s.setAutoBackupTime(SpinEditAutoBackupTime->value());
    // Also written while the row is hidden in default mode, where the spin edits still hold what
    // initialize loaded.
    s.setPixelSize(TPoint{spinEditPixelWidth->value(), spinEditPixelHeight->value()});
    s.setCursorHotSpotX(CursorHotSpotXSpin->value());
    s.setCursorHotSpotY(CursorHotSpotYSpin->value());
    s.setLoopGif(CheckboxLoopGif->isChecked());
    s.setGifLoopCount(GifLoopSpin->value());
    s.setOptimizeGifColors(CheckboxOptimizeGifColors->isChecked());
}

void TFrameProjectSettings::Button1Click()
{
    // Must come first, since the defaults are taken from FProjectSettings and not from the
    // controls. The working copy therefore takes on the current edits too, even if the surrounding
    // dialog is not confirmed afterwards.
    finalize();
    writeProjectSettingDefaults(*FProjectSettings);
}
