#pragma once

#include "core/GlobalDefinitions.h"
#include "core/ui/BaseForm.h"

#include <QTextEdit>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QSpinBox;
class QUrl;
class TProjectPreset;

// Links in preset notes come from files anyone may hand out, so only these schemes are opened:
// http, https and mailto. True when the link was handed to the opener.
bool openPresetNotesLink(const QUrl &url);
// Test hook: receives the links that would be opened; empty restores the desktop's opener.
void setPresetNotesLinkOpener(std::function<void(const QUrl &)> opener);
// The notes as HTML with every web or mail address made a link (for showing them).
QString presetNotesToHtml(const QString &notes);

// The notes of a preset: plain text whose web and mail addresses open on a click.
class TPresetNotesEdit : public QTextEdit {
    Q_OBJECT

public:
    explicit TPresetNotesEdit(QWidget *parent = nullptr);
    // The notes (line breaks as CR) in and out; shown with their addresses as links.
    void setNotes(const QString &notes);
    QString notes() const;
    // The address under a point of the viewport; empty when none.
    QString linkAt(const QPoint &viewportPos) const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
};

// Edits one project preset. Every group of settings has a check box: only checked groups are
// defined by the preset. The caller copies a preset into selectedPreset before showing the dialog
// modally and copies it back after OK.
class TDlgProjectPresetEdit : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgProjectPresetEdit(QWidget *parent = nullptr);
    ~TDlgProjectPresetEdit() override;

    // In and out; owned, created empty with a new id.
    std::unique_ptr<TProjectPreset> selectedPreset;

    QLabel *labelBuiltInPresetWarning;
    QWidget *shapeBuiltInPresetWarning;
    QLineEdit *editPresetName;
    QComboBox *ComboBoxMediaType;
    QLabel *lblTileSize;
    QCheckBox *checkBoxCanvasSize;
    QSpinBox *spinCanvasWidth;
    QSpinBox *spinCanvasHeight;
    QCheckBox *checkBoxFrameCount;
    QSpinBox *spinEditFrameCount;
    QCheckBox *checkBoxTileSize;
    QSpinBox *spinTileWidth;
    QSpinBox *spinTileHeight;
    QCheckBox *checkBoxTileMirrorX;
    QCheckBox *checkBoxTileMirrorY;
    QCheckBox *checkBoxColorPalette;
    QComboBox *comboboxColorPalette;
    QPushButton *buttonOpenColorPaletteManager;
    QWidget *imagePalettePreview;
    QCheckBox *checkBoxRGBAChannels;
    QLabel *labelRGBAChannels;
    QPushButton *btnDefineRGBAChannels;
    QCheckBox *checkBoxBackground;
    QComboBox *ComboBoxBackground;
    QWidget *panelBackgroundColor;
    QWidget *shapeBackgroundColor;
    QLabel *labelBackgroundColor;
    QCheckBox *checkBoxTransparency;
    QComboBox *comboboxTransparency;
    QWidget *panelTransparentColorIndex;
    QWidget *shapeTransparentColorIndex;
    QLabel *labelTransparentColorIndex;
    QCheckBox *checkBoxDrawingGrid;
    QSpinBox *spinEditDrawingGridWidth;
    QSpinBox *spinEditDrawingGridHeight;
    QCheckBox *checkBoxShowDrawingGrid;
    QCheckBox *checkBoxLockGrid;
    QSpinBox *spinEditLockGridWidth;
    QSpinBox *spinEditLockGridHeight;
    QCheckBox *checkBoxEnableLockGrid;
    QCheckBox *checkBoxImageFileType;
    QComboBox *filterComboBoxImageFileType;
    QCheckBox *checkBoxAnimationFileType;
    QComboBox *filterComboBoxAnimationFileType;
    QCheckBox *checkBoxPixelRatio;
    QSpinBox *spinEditPixelWidth;
    QSpinBox *spinEditPixelHeight;
    QCheckBox *checkBoxGradients;
    QPushButton *btnEditGradients;
    QCheckBox *checkBoxColorConstraints;
    QPushButton *btnEditColorConstraints;
    TPresetNotesEdit *editNotes;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

    void updateEnabling();
    // Loads the palette the controls name into the preset's palette data and redraws the preview.
    void loadPalette();
    void buttonOpenColorPaletteManagerClick();
    void btnDefineRGBAChannelsClick();
    void btnEditGradientsClick();
    void btnEditColorConstraintsClick();
    void shapeBackgroundColorClick();
    void shapeTransparentColorIndexClick();
    void OKBtnClick();

    // The palette of the preview (after the channel reduction).
    const TRGBTable8 &previewPalette() const { return FPreviewPalette; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class TPalettePreview;

    void createControls();
    void FormShow();
    void mediaTypeChange();
    void backgroundChange();
    void transparencyChange();
    void updateChannelLabel();
    void updateSwatches();
    void comboboxColorPaletteChange();

    QString FInitialPaletteComboboxFileLabel;
    TRGBTable8 FPreviewPalette{};
    bool FUpdating = false;
};

