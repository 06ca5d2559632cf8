#pragma once

#include <QString>
#include <QFrame>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class QTimer;
class TDropShadowEffectRenderer;
class TExternalProjectEffectRenderer;
class TIndexAddEffectRenderer;
class TLayerComboboxDriver;
class TLayerEffectRenderer;
class TProject;
class TStrokeEffectRenderer;

// The option panel of one layer effect: every control writes the effect at once and the views are
// re-rendered shortly after (several changes within 50 ms cause one rendering). The concrete panels
// add the effect's own controls; all share the two common switches.
class TFrameEffectRendererOptions : public QWidget {
    Q_OBJECT
public:
    explicit TFrameEffectRendererOptions(QWidget *parent = nullptr);
    ~TFrameEffectRendererOptions() override;

    // Stores the effect and shows its common options without running the click handlers.
    virtual void initialize(TLayerEffectRenderer *effectRenderer);
    TLayerEffectRenderer *effectRenderer() const { return FEffectRenderer; }

    // (Re)starts the update timer.
    void updateProjectViews();

    QCheckBox *CheckBoxRenderOnFlattening;
    QCheckBox *CheckBoxTopLevel;
    QTimer *updateTimer;

public slots:
    // Stops the timer and re-renders every view of the current project.
    void updateTimerTimer();

protected:
    // Where the concrete panels put their controls (above the common switches).
    QWidget *optionsArea() const { return FOptionsArea; }

    TLayerEffectRenderer *FEffectRenderer = nullptr;

private:
    void CheckBoxTopLevelClick();
    void CheckBoxRenderOnFlatteningClick();

    QWidget *FOptionsArea;
};

// A colour swatch (its background shows the colour): a left-button release emits clicked.
class TColorSwatch : public QFrame {
    Q_OBJECT
public:
    explicit TColorSwatch(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// Colour choosers the effect panels and the light-table dialog use. They are windows of other
// parts of the program, installed at start-up; while one is missing its swatch is disabled.
// Colours are 0x00RRGGBB; a chooser answers true when the user confirmed a colour.
using TLayerColorChooser = std::function<bool(QWidget *parent, uint32_t &rgb, const QString &picksKey)>;
// The palette-file manager: starts at fileName and answers the chosen file on OK.
using TPaletteFileChooser = std::function<bool(QWidget *parent, QString &fileName)>;
void setLayerColorChooser(TLayerColorChooser chooser);
const TLayerColorChooser &layerColorChooser();
void setPaletteFileChooser(TPaletteFileChooser chooser);
const TPaletteFileChooser &paletteFileChooser();

class TFrameStrokeEffectOptions : public TFrameEffectRendererOptions {
    Q_OBJECT
public:
    explicit TFrameStrokeEffectOptions(QWidget *parent = nullptr);
    void initialize(TLayerEffectRenderer *effectRenderer) override;

    QSlider *sizeTracker;
    QSpinBox *spinEditSize;
    QLabel *LabelAlphaTreshold;
    QSlider *alphaTresholdTracker;
    QSpinBox *spinEditAlphaTreshold;
    QSpinBox *spinEditOffsetX;
    QSpinBox *spinEditOffsetY;
    QComboBox *comboBoxMode;
    TColorSwatch *shapeStrokeColor;
    QLabel *labelStrokeColorIndex;
    QLabel *lableMixedPalettesWarning;
    QLabel *LabelFrameTooLargeWarning;
    QLabel *labelLayerNotTransparentWarning;

public slots:
    // Opens the basic palette below the swatch; on OK the chosen entry becomes the stroke colour.
    void shapeStrokeColorClick();

private:
    TStrokeEffectRenderer *effect() const;
    void showStrokeColor();
    void sizeChanged(int32_t value);
    void alphaTresholdChanged(int32_t percent);
    bool FLoading = false;
};

class TFrameIndexAddEffectOptions : public TFrameEffectRendererOptions {
    Q_OBJECT
public:
    explicit TFrameIndexAddEffectOptions(QWidget *parent = nullptr);
    ~TFrameIndexAddEffectOptions() override;
    void initialize(TLayerEffectRenderer *effectRenderer) override;

    QSpinBox *spinEditGroupSize;
    QSpinBox *spinEditGroupStart;
    QCheckBox *checkBoxAddIndices;
    QCheckBox *checkBoxUseGrouping;
    QCheckBox *checkBoxReplacePalette;
    QComboBox *comboBoxColorPalette;
    QWidget *btnOpenColorPaletteManager;
    QLabel *labelPaletteError;

public slots:
    void btnOpenColorPaletteManagerClick();

private:
    TIndexAddEffectRenderer *effect() const;
    void comboBoxColorPaletteChange(int32_t index);
    void updateEnabledStates();
    void showPaletteItem();
    void showError();
    bool FLoading = false;
};

class TFrameDropShadowEffectOptions : public TFrameEffectRendererOptions {
    Q_OBJECT
public:
    explicit TFrameDropShadowEffectOptions(QWidget *parent = nullptr);
    ~TFrameDropShadowEffectOptions() override;
    void initialize(TLayerEffectRenderer *effectRenderer) override;

    QSpinBox *spinEditDisplayOffsetX;
    QSpinBox *spinEditDisplayOffsetY;
    QSpinBox *spinEditOpacity;
    TColorSwatch *shapeColor;
    QLabel *labelColor;

public slots:
    void shapeColorClick();

private:
    TDropShadowEffectRenderer *effect() const;
    void showColor();
    bool FLoading = false;
};

class TFrameExternalProjectEffectOptions : public TFrameEffectRendererOptions {
    Q_OBJECT
public:
    explicit TFrameExternalProjectEffectOptions(QWidget *parent = nullptr);
    ~TFrameExternalProjectEffectOptions() override;
    void initialize(TLayerEffectRenderer *effectRenderer) override;

    QComboBox *ComboBoxProject;
    QLabel *lableProjectNotLoaded;
    QLabel *labelSaveToProjectFileRequired;
    QComboBox *comboboxLayerSelection;
    QComboBox *ComboBoxExternalProjectLayers;
    QSpinBox *spinEditDisplayOffsetX;
    QSpinBox *spinEditDisplayOffsetY;
    QLineEdit *editFrameMultipliedOffsetX;
    QLineEdit *editFrameMultipliedOffsetY;
    QCheckBox *checkBoxRepeatX;
    QCheckBox *checkBoxRepeatY;
    QComboBox *ComboBoxFrameSelection;
    QSpinBox *SpinEditFrameSelectionValue;

    TProject *chosenProject() const { return FChosenProject; }

private:
    TExternalProjectEffectRenderer *effect() const;
    void fillProjectComboBox();
    void ComboBoxProjectChange(int32_t index);
    void refreshProjectDependents();
    void fillLayerComboBox();
    void ComboBoxExternalProjectLayersChange(int32_t index);
    void storeDisplayOffset();
    void storeMultipliedOffset();

    TProject *FChosenProject = nullptr;
    std::unique_ptr<TLayerComboboxDriver> FLayerSelectionDriver;
    bool FLoading = false;
};

// Registers the factory that gives each effect type its panel (once at start-up; tests too).
void registerEffectRendererOptionFrames();
