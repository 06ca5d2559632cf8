#pragma once

#include "core/ui/BaseForm.h"
#include "image/BitmapFont.h"

#include <QFont>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTextEdit;
class QTimer;
class QToolButton;
class QWidget;
class TPaintBox;
class TScreenBitmap;

// The text of a text brush and how it is drawn: in a screen font (name, size, style) or in one
// of the bitmap fonts (the font files and the open bitmap-font projects), with the lines'
// alignment; a bitmap font shows a live preview. One instance lives for the whole run, so the
// typed text stays between openings. On OK the caller reads the memo's lines, font and alignment,
// selectedBitmapFont and remapBrushColors.
class TDlgCreateTextBrush : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgCreateTextBrush(QWidget *parent = nullptr);
    ~TDlgCreateTextBrush() override;

    // --- what the caller reads after OK
    // One brush line per memo line.
    QStringList memoLines() const;
    QFont memoFont() const;
    TAlignment memoAlignment() const { return FAlignment; }
    // The chosen bitmap font (borrowed: from the font list or a bitmap-font project); null for a
    // screen font.
    TBitmapFont *selectedBitmapFont = nullptr;
    bool remapBrushColors = false;

    // --- the steps the form runs, public for the window's callers and tests
    void refreshBitmapFonts();
    void fillBitmapFontList();
    void updateFontTypeControls();
    void applyPreviewFontSize();
    void updateBitmapFontPreview();
    void loadBitmapFontSpacing();
    void storeBitmapFontSpacing();
    // The bitmap font of the selected list entry; null when none is selected.
    TBitmapFont *currentListFont() const;

    // Opens the screen-font chooser on a font; true with the chosen font on OK. Tests replace it.
    std::function<bool(QFont &font, QWidget *parent)> chooseFont;

    // Components, named as the settings store and the tests know them.
    QTextEdit *memoInputText = nullptr;
    QToolButton *btnLeftAligned = nullptr;
    QToolButton *btnCenter = nullptr;
    QToolButton *btnRightAligned = nullptr;
    QToolButton *btnBold = nullptr;
    QToolButton *btnItalic = nullptr;
    QToolButton *btnUnderlined = nullptr;
    QRadioButton *radioButtonSystemFont = nullptr;
    QComboBox *comboBoxTrueTypeFonts = nullptr;
    QSpinBox *spinEditFontSize = nullptr;
    QPushButton *btnSelectFontByDialog = nullptr;
    QRadioButton *radioButtonBitmapFont = nullptr;
    QComboBox *comboBoxBitmapFonts = nullptr;
    QSpinBox *spinEditBitmapFontSpaceSize = nullptr;
    QSpinBox *spinEditBitmapFontLineDistance = nullptr;
    QCheckBox *checkBoxTransparentBackground = nullptr;
    QCheckBox *checkBoxRemapColors = nullptr;
    QPushButton *btnUseCurrentProjectAsBitmapFont = nullptr;
    QCheckBox *checkBoxLimitPreviewFontSize = nullptr;
    QPushButton *btnClearText = nullptr;
    QWidget *panelBitmapFontPreview = nullptr;
    TPaintBox *PaintBoxPreview = nullptr;
    QTimer *previewTimer = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

    // The preview as last drawn (the paint box's size).
    const TScreenBitmap &previewBitmap() const { return *FPreviewBitmap; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void FormClose() override;

private:
    bool bitmapFontChosen() const;
    void setMemoAlignment(TAlignment alignment);
    void styleButtonClick(QToolButton *button, void (QFont::*setter)(bool));
    void btnSelectFontByDialogClick();
    void btnUseCurrentProjectAsBitmapFontClick();
    void btnOkClick();
    void paintPreview();

    std::unique_ptr<TScreenBitmap> FPreviewBitmap;
    TAlignment FAlignment = taLeftJustify;
    // The spin edits are being set from the stored spacing: their change is no user edit.
    bool FLoadingSpacing = false;
};

// Registers the dialog with the toolbox's text-brush button. The dialog is made at its first use,
// owned by the window the toolbox sits in, and kept.
void installTextBrushDialog();
// Unregisters it and frees the dialog.
void uninstallTextBrushDialog();
// The dialog while it exists (for tests and the window's callers).
TDlgCreateTextBrush *textBrushDialog();
