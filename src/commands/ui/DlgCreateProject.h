#pragma once

#include "core/GlobalDefinitions.h"
#include "core/ui/BaseForm.h"

#include <QString>

#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QImage;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QSpinBox;
class QWidget;
class TProject;
class TProjectConfigurations;
class TProjectPreset;
class TProjectSettings;

// Creates a new project by hand or from a project preset: name, type, canvas and tile size,
// frames, palette, channel bit depths, transparency, background, project settings and colour
// constraints. The last values are remembered per user. On OK the project manager creates the
// project and configures it from the dialog's preset and settings; the caller then finds it in
// project (null when none was created) and switches to it.
class TDlgCreateProject : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgCreateProject(QWidget *parent = nullptr);
    ~TDlgCreateProject() override;

    // Out: the created project (listed by the project manager), null when none was created.
    TProject *project = nullptr;

    // The working preset the controls show and edit.
    const TProjectPreset &presetData() const { return *FPresetData; }
    // The settings the new project gets.
    const TProjectSettings &settings() const { return *FProjectSettings; }
    TProjectConfigurations &projectConfigurations() const { return *FProjectConfigurations; }

    QLineEdit *EditProjectName;
    QComboBox *ComboBoxMediaType;
    QComboBox *comboBoxPreset;
    QPushButton *btnSelectPreset;
    QLabel *labelCanvasWidth;
    QSpinBox *spinCanvasWidth;
    QLabel *labelCanvasHeight;
    QSpinBox *spinCanvasHeight;
    QLabel *labelFrameCount;
    QSpinBox *spinFrameCount;
    QPushButton *btnUseBrushDimensions;
    QWidget *panelTileSettings;
    QSpinBox *spinTileWidth;
    QSpinBox *spinTileHeight;
    QCheckBox *checkBoxTileMirrorX;
    QCheckBox *checkBoxTileMirrorY;
    QComboBox *comboboxColorPalette;
    QPushButton *buttonOpenColorPaletteManager;
    QWidget *imagePalettePreview;
    QLabel *labelRGBAChannels;
    QPushButton *btnDefineRGBAChannels;
    QComboBox *comboboxTransparency;
    QWidget *panelTransparentColorIndex;
    QWidget *shapeTransparentColorIndex;
    QLabel *labelTransparentColorIndex;
    QComboBox *ComboBoxBackground;
    QWidget *panelBackgroundColor;
    QWidget *shapeBackgroundColor;
    QLabel *labelBackgroundColor;
    QPushButton *btnOptions;
    QPushButton *btnEditColorConstraints;
    QPushButton *btnSaveAsPreset;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

    // The reactions of the controls (a change made by the program does not run them).
    void comboBoxPresetChange();
    void ComboBoxMediaTypeChange();
    void comboboxColorPaletteChange();
    void comboboxTransparencyChange();
    void ComboBoxBackgroundChange();
    void buttonOpenColorPaletteManagerClick();
    void btnUseBrushDimensionsClick();
    void btnDefineRGBAChannelsClick();
    void btnOptionsClick();
    void btnEditColorConstraintsClick();
    void btnSelectPresetClick();
    void btnSaveAsPresetClick();
    void shapeBackgroundColorMouseUp();
    void shapeTransparentColorIndexMouseUp();
    void OKBtnClick();

    // Fills the palette data from the chosen source, reduces it to the channel bits and redraws
    // the preview and the swatches.
    void loadPalette();
    // The preview as drawn at the preview's current size.
    QImage previewImage() const;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    class TSwatch;

    void createControls();
    void FormShow();
    void fillPresetList();
    // Selects the listed preset of that id (nothing when it is not listed); false when none.
    bool selectPresetById(const QString &id);
    TProjectPreset *selectedPreset() const;
    void loadRememberedSettings();
    void storeRememberedSettings();
    void showPresetData();
    void takeValuesInto(TProjectPreset &target);
    void updateChannelLabel();
    void updateSwatches();
    QString paletteFileName() const;
    void fitHeight();

    std::unique_ptr<TProjectPreset> FPresetData;
    std::unique_ptr<TProjectSettings> FProjectSettings;
    std::unique_ptr<TProjectConfigurations> FProjectConfigurations;
    QString FInitialPaletteComboboxFileLabel;
};

// The main window's new-project command: the dialog over the main window; the created project
// (listed, not yet current) or null.
TProject *showCreateProjectDialog(QWidget *owner);
