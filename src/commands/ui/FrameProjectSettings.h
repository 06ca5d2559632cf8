#pragma once

#include "core/GlobalDefinitions.h"

#include <QFrame>

#include <memory>

class QCheckBox;
class QSpinBox;
class QTabWidget;
class QWidget;
class QPushButton;
class TProjectSettings;

// The option panel that edits one set of project settings: how delays are shown, how images and
// animations are saved, automatic backups, the display pixel size, the cursor hot spot and GIF
// looping. The owner fills projectSettings (and the other inputs), calls initialize(), and after
// confirmation calls finalize() and reads projectSettings. In the mode for default settings (the
// preferences' page of defaults for new projects) the pixel size and the button that stores the
// defaults are hidden.
class TFrameProjectSettings : public QFrame {
    Q_OBJECT

public:
    explicit TFrameProjectSettings(QWidget *parent = nullptr);
    ~TFrameProjectSettings() override;

    // The working copy the controls show and edit (belongs to no project).
    TProjectSettings &projectSettings() { return *FProjectSettings; }
    const TProjectSettings &projectSettings() const { return *FProjectSettings; }
    bool defaultSettingsMode = false;
    // Handed on by the dialog; the panel only keeps them.
    const TRGBTable8 *projectRGBTable = nullptr;
    bool projectUsesAlphaTransparency = false;

    // Shows projectSettings in the controls and brings the general page to the front.
    void initialize();
    // Writes the controls back into projectSettings.
    void finalize();

    QTabWidget *PageControl;
    QWidget *TabSheetGeneral;
    QWidget *TabSheetCursor;
    QWidget *TabSheetGif;
    QCheckBox *CheckBoxUseFps;
    QCheckBox *CheckboxSaveImageWithLeastColors;
    QCheckBox *CheckBoxSaveTrueColorWithPalette;
    QCheckBox *CheckBoxExpandDelayForAVI;
    QCheckBox *checkBoxStoreThumbnailPreview;
    QCheckBox *CheckBoxAutoBackupFiles;
    QSpinBox *SpinEditAutoBackupFiles;
    QSpinBox *SpinEditAutoBackupTime;
    QFrame *panelPixelSize;
    QSpinBox *spinEditPixelWidth;
    QSpinBox *spinEditPixelHeight;
    QSpinBox *CursorHotSpotXSpin;
    QSpinBox *CursorHotSpotYSpin;
    QCheckBox *CheckboxLoopGif;
    QSpinBox *GifLoopSpin;
    QCheckBox *CheckboxOptimizeGifColors;
    QFrame *panelButtons;
    QPushButton *Button1;

public slots:
    // Stores the panel's settings as the defaults of new projects.
    void Button1Click();

private:
    std::unique_ptr<TProjectSettings> FProjectSettings;
};
