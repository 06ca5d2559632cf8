/*
 * Lets the user type text and choose a screen font or a bitmap font, and hands both over as a
 * request for a text brush. The memo's own font and block alignment carry the screen-font choice,
 * while a bitmap font is rendered into a preview bitmap and copied to the paint box. Fonts of open
 * projects and of the font manager share one list, which is rebuilt at every show because it holds
 * plain addresses. Spacing is kept in the preferences per font name. The toolbox reaches the
 * dialog through a registered handler that creates it on first use, runs it modally and reads the
 * results after OK.
 */
#include "tools/ui/DlgCreateTextBrush.h"

#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "fileio/FontManager.h"
#include "fileio/ProjectManager.h"
#include "image/BitmapFontRenderer.h"
#include "image/Frame.h"
#include "image/ScreenBitmap.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "tools/ui/PaintBox.h"
#include "tools/ui/Toolbox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int32_t previewPadding = 4;
// In points. Sizes below it are only displayed larger; btnOkClick puts the real size back.
constexpr int32_t previewFontSizeLimit = 10;
// Spacing in pixels for a font that has nothing stored under its name yet; see
// loadBitmapFontSpacing.
constexpr int32_t defaultSpaceWidth = 2;
constexpr int32_t defaultLineGap = 4;

const QString presetsSection = QStringLiteral("Presets");

// The key is built from the font's name alone, so a font listed as "Small" uses
// "font.Small.space", and two fonts with the same name share one stored value.
QString spaceValueName(const QString &fontName)
{
    return QStringLiteral("font.") + fontName + QStringLiteral(".space");
}

QString lineGapValueName(const QString &fontName)
{
    return QStringLiteral("font.") + fontName + QStringLiteral(".lineGap");
}

QToolButton *makeToolButton(const char *name, const QString &text, const QString &hint, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolTip(hint);
    button->setCheckable(true);
    return button;
}

QSpinBox *makeSpinEdit(const char *name, int minimum, int maximum, int value, QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    // The range has to come before the value: a new QSpinBox only takes 0 to 99 and would clamp a
    // larger start value.
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

// Horizontal alignment only; whatever is neither right nor centre shows as left.
Qt::Alignment qtAlignment(TAlignment alignment)
{
    switch (alignment) {
    case taRightJustify:
        return Qt::AlignRight;
    case taCenter:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

// A QPointer turns null when the dialog's parent deletes it, so the next request makes a new
// dialog instead of using a dangling one.
QPointer<TDlgCreateTextBrush> theTextBrushDialog;

} // namespace

// Works in a fixed order: build the widgets, fill the font list, connect the signals, load the
// stored state. The initial setChecked, setValue and setCurrentIndex calls therefore run no
// handler, as nothing is connected yet.
TDlgCreateTextBrush::TDlgCreateTextBrush(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DlgCreateTextBrush"));
    setWindowTitle(tr("Create text brush"));
    setBorderStyle(bsSizeable);
    setMinimumSize(480, 400);
    resize(560, 520);
    // Writes to the font only when the user accepts, so a cancelled choice leaves the caller's
    // font as it was. Held in a member so that another chooser can take its place;
    // btnSelectFontByDialogClick also copes with an empty one.
    chooseFont = [](QFont &font, QWidget *owner) {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, font, owner);
        if (ok)
            font = chosen;
        return ok;
    };

    auto *layout = new QVBoxLayout(this);

    // The line: alignment, style, clearing and the preview limit.
    auto *toolRow = new QHBoxLayout;
    btnLeftAligned = makeToolButton("btnLeftAligned", tr("Left"), tr("Align the lines left"), this);
    btnCenter = makeToolButton("btnCenter", tr("Centre"), tr("Centre the lines"), this);
    btnRightAligned = makeToolButton("btnRightAligned", tr("Right"), tr("Align the lines right"), this);
    auto *alignmentGroup = new QButtonGroup(this);
    // One alignment is checked at a time. The three style buttons below stay out of the group
    // because bold, italic and underlined combine freely.
    alignmentGroup->setExclusive(true);
    for (QToolButton *button : {btnLeftAligned, btnCenter, btnRightAligned}) {
        alignmentGroup->addButton(button);
        toolRow->addWidget(button);
    }
    btnLeftAligned->setChecked(true);
    toolRow->addSpacing(12);
    btnBold = makeToolButton("btnBold", tr("B"), tr("Bold"), this);
    btnItalic = makeToolButton("btnItalic", tr("I"), tr("Italic"), this);
    btnUnderlined = makeToolButton("btnUnderlined", tr("U"), tr("Underlined"), this);
    for (QToolButton *button : {btnBold, btnItalic, btnUnderlined})
        toolRow->addWidget(button);
    toolRow->addSpacing(12);
    btnClearText = new QPushButton(tr("Clear text"), this);
    btnClearText->setObjectName(QStringLiteral("btnClearText"));
    toolRow->addWidget(btnClearText);
    checkBoxLimitPreviewFontSize = new QCheckBox(tr("Show at least 10 points"), this);
    checkBoxLimitPreviewFontSize->setObjectName(QStringLiteral("checkBoxLimitPreviewFontSize"));
    checkBoxLimitPreviewFontSize->setToolTip(tr("Small fonts are shown in 10 points while typing"));
    toolRow->addWidget(checkBoxLimitPreviewFontSize);
    toolRow->addStretch(1);
    layout->addLayout(toolRow);

    memoInputText = new QTextEdit(this);
    memoInputText->setObjectName(QStringLiteral("memoInputText"));
    // Pasted text loses its formatting, so the memo's single font describes the whole text, which
    // is what memoFont hands on.
    memoInputText->setAcceptRichText(false);
    // Without wrapping, each row on screen is one line of the brush, and the alignment shown
    // matches the lines that memoLines returns.
    memoInputText->setLineWrapMode(QTextEdit::NoWrap);
    memoInputText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoInputText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(memoInputText, 2);

    panelBitmapFontPreview = new QWidget(this);
    panelBitmapFontPreview->setObjectName(QStringLiteral("panelBitmapFontPreview"));
    auto *previewLayout = new QVBoxLayout(panelBitmapFontPreview);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    PaintBoxPreview = new TPaintBox(panelBitmapFontPreview);
    PaintBoxPreview->setObjectName(QStringLiteral("PaintBoxPreview"));
    PaintBoxPreview->setMinimumHeight(60);
    previewLayout->addWidget(PaintBoxPreview);
    layout->addWidget(panelBitmapFontPreview, 1);

    auto *fonts = new QGridLayout;
    radioButtonSystemFont = new QRadioButton(tr("Screen font"), this);
    radioButtonSystemFont->setObjectName(QStringLiteral("radioButtonSystemFont"));
    radioButtonSystemFont->setChecked(true);
    comboBoxTrueTypeFonts = new QComboBox(this);
    comboBoxTrueTypeFonts->setObjectName(QStringLiteral("comboBoxTrueTypeFonts"));
    spinEditFontSize = makeSpinEdit("spinEditFontSize", 4, 300, 8, this);
    spinEditFontSize->setToolTip(tr("Font size in points"));
    btnSelectFontByDialog = new QPushButton(tr("Font..."), this);
    btnSelectFontByDialog->setObjectName(QStringLiteral("btnSelectFontByDialog"));
    fonts->addWidget(radioButtonSystemFont, 0, 0);
    fonts->addWidget(comboBoxTrueTypeFonts, 0, 1);
    fonts->addWidget(spinEditFontSize, 0, 2);
    fonts->addWidget(btnSelectFontByDialog, 0, 3);

    radioButtonBitmapFont = new QRadioButton(tr("Bitmap font"), this);
    radioButtonBitmapFont->setObjectName(QStringLiteral("radioButtonBitmapFont"));
    comboBoxBitmapFonts = new QComboBox(this);
    comboBoxBitmapFonts->setObjectName(QStringLiteral("comboBoxBitmapFonts"));
    spinEditBitmapFontSpaceSize = makeSpinEdit("spinEditBitmapFontSpaceSize", 0, 32, 0, this);
    spinEditBitmapFontSpaceSize->setToolTip(tr("Width of a space in pixels"));
    spinEditBitmapFontLineDistance = makeSpinEdit("spinEditBitmapFontLineDistance", 0, 32, 0, this);
    spinEditBitmapFontLineDistance->setToolTip(tr("Gap between lines in pixels"));
    fonts->addWidget(radioButtonBitmapFont, 1, 0);
    fonts->addWidget(comboBoxBitmapFonts, 1, 1);
    auto *spacing = new QHBoxLayout;
    spacing->addWidget(new QLabel(tr("Space"), this));
    spacing->addWidget(spinEditBitmapFontSpaceSize);
    spacing->addWidget(new QLabel(tr("Line gap"), this));
    spacing->addWidget(spinEditBitmapFontLineDistance);
    fonts->addLayout(spacing, 1, 2, 1, 2);
    checkBoxTransparentBackground = new QCheckBox(tr("Transparent background"), this);
    checkBoxTransparentBackground->setObjectName(QStringLiteral("checkBoxTransparentBackground"));
    btnUseCurrentProjectAsBitmapFont = new QPushButton(tr("Use current project as bitmap font"), this);
    btnUseCurrentProjectAsBitmapFont->setObjectName(QStringLiteral("btnUseCurrentProjectAsBitmapFont"));
    fonts->addWidget(checkBoxTransparentBackground, 2, 1);
    fonts->addWidget(btnUseCurrentProjectAsBitmapFont, 2, 2, 1, 2);
    fonts->setColumnStretch(1, 1);
    layout->addLayout(fonts);

    auto *bottom = new QHBoxLayout;
    checkBoxRemapColors = new QCheckBox(tr("Remap colours to the current palette"), this);
    checkBoxRemapColors->setObjectName(QStringLiteral("checkBoxRemapColors"));
    bottom->addWidget(checkBoxRemapColors);
    bottom->addStretch(1);
    btnOk = new QPushButton(tr("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    layout->addLayout(bottom);

    previewTimer = new QTimer(this);
    previewTimer->setSingleShot(true);
    previewTimer->setInterval(200);

    // FormCreate: the screen fonts with the memo's selected, the preview bitmap, the stored states.
    comboBoxTrueTypeFonts->addItems(QFontDatabase::families());
    // findText gives -1 for a family that is not in the list, which leaves the combo box without a
    // selection.
    comboBoxTrueTypeFonts->setCurrentIndex(comboBoxTrueTypeFonts->findText(memoInputText->font().family()));
    FPreviewBitmap = std::make_unique<TScreenBitmap>();
    FPreviewBitmap->resize(std::max(1, PaintBoxPreview->width()), std::max(1, PaintBoxPreview->height()), true);

    // Switching fonts toggles both radio buttons. Each handler acts only when its own button
    // becomes checked, so the controls are updated once per switch.
    connect(radioButtonSystemFont, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            updateFontTypeControls();
    });
    connect(radioButtonBitmapFont, &QRadioButton::toggled, this, [this](bool checked) {
        if (!checked)
            return;
        updateFontTypeControls();
        updateBitmapFontPreview();
    });
    // Starts from the memo's current font and replaces the family alone, which keeps the size and
    // style. An index of -1 means that nothing is selected and must not set an empty family.
    connect(comboBoxTrueTypeFonts, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        QFont font = memoInputText->font();
        font.setFamily(comboBoxTrueTypeFonts->itemText(index));
        memoInputText->setFont(font);
    });
    connect(spinEditFontSize, &QSpinBox::valueChanged, this, [this] { applyPreviewFontSize(); });
    connect(checkBoxLimitPreviewFontSize, &QCheckBox::toggled, this, [this] { applyPreviewFontSize(); });
    // toggled also fires when code changes the button, not only on a click, so the memo follows
    // either way. btnSelectFontByDialogClick has to block it for that reason.
    connect(btnBold, &QToolButton::toggled, this, [this] { styleButtonClick(btnBold, &QFont::setBold); });
    connect(btnItalic, &QToolButton::toggled, this, [this] { styleButtonClick(btnItalic, &QFont::setItalic); });
    connect(btnUnderlined, &QToolButton::toggled, this,
            [this] { styleButtonClick(btnUnderlined, &QFont::setUnderline); });
    connect(btnLeftAligned, &QToolButton::clicked, this, [this] { setMemoAlignment(taLeftJustify); });
    connect(btnCenter, &QToolButton::clicked, this, [this] { setMemoAlignment(taCenter); });
    connect(btnRightAligned, &QToolButton::clicked, this, [this] { setMemoAlignment(taRightJustify); });
    // Clearing also drops the block format, so the alignment is applied again to the one empty
    // line left; lines typed after it inherit it.
    connect(btnClearText, &QPushButton::clicked, this, [this] {
        memoInputText->clear();
        setMemoAlignment(FAlignment);
        memoInputText->setFocus();
    });
    connect(btnSelectFontByDialog, &QPushButton::clicked, this, [this] { btnSelectFontByDialogClick(); });
    // Every change restarts the single-shot timer, so fast typing renders once, 200 ms after the
    // last key: changes at 0, 100 and 150 ms give one preview at 350 ms.
    connect(memoInputText, &QTextEdit::textChanged, previewTimer, qOverload<>(&QTimer::start));
    connect(previewTimer, &QTimer::timeout, this, [this] {
        if (bitmapFontChosen())
            updateBitmapFontPreview();
    });
    PaintBoxPreview->onPaint = [this] {
        if (bitmapFontChosen())
            paintPreview();
    };
    connect(checkBoxTransparentBackground, &QCheckBox::toggled, this, [this] {
        if (bitmapFontChosen())
            updateBitmapFontPreview();
    });
    // Each step of the value is previewed at once, but the preferences are written only when
    // editing finishes (Enter or loss of focus). Values set by loadBitmapFontSpacing are thus not
    // written straight back.
    for (QSpinBox *spin : {spinEditBitmapFontSpaceSize, spinEditBitmapFontLineDistance}) {
        connect(spin, &QSpinBox::valueChanged, this, [this] {
            if (bitmapFontChosen())
                updateBitmapFontPreview();
        });
        connect(spin, &QSpinBox::editingFinished, this, [this] { storeBitmapFontSpacing(); });
    }
    // The first preview still uses the spacing in the spin edits. Loading the new font's spacing
    // then redraws through valueChanged wherever a value really differs.
    connect(comboBoxBitmapFonts, &QComboBox::currentIndexChanged, this, [this] {
        if (bitmapFontChosen())
            updateBitmapFontPreview();
        loadBitmapFontSpacing();
    });
    connect(btnUseCurrentProjectAsBitmapFont, &QPushButton::clicked, this,
            [this] { btnUseCurrentProjectAsBitmapFontClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    // Comes after the connects so that a widget changed by the stored state runs the same handler
    // as user input does.
    loadFromRegistry(QString());
    loadPosition();
    memoInputText->setFocus();
}

// Defined here because deleting FPreviewBitmap needs the complete type TScreenBitmap.
TDlgCreateTextBrush::~TDlgCreateTextBrush() = default;

QStringList TDlgCreateTextBrush::memoLines() const
{
    const QString text = memoInputText->toPlainText();
    if (text.isEmpty())
        return {};
    // Just one trailing empty entry is dropped below: "AB\n" gives one line, while "A\n\n" splits
    // into "A", "" and "" and keeps the first two. The size check leaves a list of one entry
    // alone.
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line break ends the last line; it starts no new one.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QFont TDlgCreateTextBrush::memoFont() const
{
    return memoInputText->font();
}

bool TDlgCreateTextBrush::bitmapFontChosen() const
{
    return radioButtonBitmapFont->isChecked();
}

// Turns the address kept as item data back into a pointer, or gives null when nothing is selected.
// The list does not own the font: the pointer holds only as long as the project or font manager
// behind it keeps that font.
TBitmapFont *TDlgCreateTextBrush::currentListFont() const
{
    const int index = comboBoxBitmapFonts->currentIndex();
    if (index < 0)
        return nullptr;
    return reinterpret_cast<TBitmapFont *>(comboBoxBitmapFonts->itemData(index).value<quintptr>());
}

// The list is refreshed first because that may switch the choice back to the screen font, and
// updateFontTypeControls has to see the final choice. applyPreviewFontSize then enlarges a small
// font again that the last OK had set to its real size.
void TDlgCreateTextBrush::showEvent(QShowEvent *event)
{
    refreshBitmapFonts();
    updateFontTypeControls();
    applyPreviewFontSize();
    TBaseForm::showEvent(event);
}

void TDlgCreateTextBrush::resizeEvent(QResizeEvent *event)
{
    TBaseForm::resizeEvent(event);
    // The bitmap is null until the constructor has made it. The lower bound of 1 keeps a paint box
    // squeezed to nothing from asking for an empty bitmap.
    if (FPreviewBitmap)
        FPreviewBitmap->resize(std::max(1, PaintBoxPreview->width()), std::max(1, PaintBoxPreview->height()), true);
}

void TDlgCreateTextBrush::FormClose()
{
    storeToRegistry(QString());
    savePosition();
    TBaseForm::FormClose();
}

// Reads the font files if that has not happened yet, rebuilds the list and selects the previous
// font again, or the first entry if that font is gone. Call it whenever projects or their type may
// have changed, since old entries can point to fonts that no longer exist.
void TDlgCreateTextBrush::refreshBitmapFonts()
{
    if (TFontManager *manager = fontManager(); manager && !manager->fontsLoaded())
        manager->readFontFiles();
    // Must be read before the list is cleared. Afterwards it is only compared as an address and
    // never dereferenced, because the font may have been freed in the meantime.
    TBitmapFont *remembered = currentListFont();
    fillBitmapFontList();
    const bool anyFont = comboBoxBitmapFonts->count() > 0;
    radioButtonBitmapFont->setEnabled(anyFont);
    if (!anyFont) {
        // A choice that cannot be made any more must not stay chosen: OK would silently fall
        // back to a screen font.
        if (radioButtonBitmapFont->isChecked())
            radioButtonSystemFont->setChecked(true);
    } else {
        int index = 0;
        for (int i = 0; i < comboBoxBitmapFonts->count(); ++i)
            if (remembered && comboBoxBitmapFonts->itemData(i).value<quintptr>() == reinterpret_cast<quintptr>(remembered))
                index = i;
        // Restoring the selection is no choice by the user, so it must not set off the preview and
        // the loading of stored spacing.
        const QSignalBlocker blocker(comboBoxBitmapFonts);
        comboBoxBitmapFonts->setCurrentIndex(index);
    }
    btnUseCurrentProjectAsBitmapFont->setEnabled(currentProject && !currentProject->isFontProject());
}

void TDlgCreateTextBrush::fillBitmapFontList()
{
    // clear and the first addItem both change the current index. Unblocked, the handler would run
    // in the middle of the rebuild.
    const QSignalBlocker blocker(comboBoxBitmapFonts);
    comboBoxBitmapFonts->clear();
    if (TProjectManager *projects = projectManager()) {
        // Project fonts come before those of the font manager, so the fallback to index 0 in
        // refreshBitmapFonts prefers an open font project.
        for (const std::unique_ptr<TProject> &project : projects->Projects()) {
            TBitmapFont *font = project->bitmapFont();
            const TFrame *colorFrame = project->getSelectedFramePlane(fctIndexedColor);
            if (project->projectType != ptBitmapFont || !font || !colorFrame)
                continue;
            // Cut afresh: the user may have drawn on the font since. A font whose glyphs could
            // not all be cut is left out rather than listed short of its later characters.
            if (!font->setData(*colorFrame, project->getSelectedFramePlane(fctAlpha)))
                continue;
            const QString name = project->getFilenameShortLabel(fnlmImageAnimIfNoProject);
            // The name follows the project's label, and the spacing keys are built from it; a
            // project listed under another label therefore uses other stored spacing.
            font->setName(name);
            comboBoxBitmapFonts->addItem(name, QVariant::fromValue(reinterpret_cast<quintptr>(font)));
        }
    }
    if (TFontManager *manager = fontManager())
        for (const std::unique_ptr<TBitmapFont> &font : manager->fontList())
            comboBoxBitmapFonts->addItem(font->name(), QVariant::fromValue(reinterpret_cast<quintptr>(font.get())));
}

// Enables the controls of the chosen font kind and shows the preview panel for bitmap fonts only.
// The memo needs no panel for screen fonts, as it displays them itself.
void TDlgCreateTextBrush::updateFontTypeControls()
{
    const bool system = radioButtonSystemFont->isChecked();
    const bool bitmap = radioButtonBitmapFont->isChecked();
    for (QWidget *control : std::initializer_list<QWidget *>{comboBoxTrueTypeFonts, spinEditFontSize, btnBold,
                                                            btnItalic, btnUnderlined, btnSelectFontByDialog})
        control->setEnabled(system);
    for (QWidget *control : std::initializer_list<QWidget *>{comboBoxBitmapFonts, spinEditBitmapFontSpaceSize,
                                                            spinEditBitmapFontLineDistance})
        control->setEnabled(bitmap);
    panelBitmapFontPreview->setVisible(bitmap);
}

// With the limit on, a size of 8 is shown as 10, while 24 stays 24. The spin edit keeps the real
// size, so the memo's point size must not be taken as the user's choice before btnOkClick has
// restored it.
void TDlgCreateTextBrush::applyPreviewFontSize()
{
    QFont font = memoInputText->font();
    const int size = spinEditFontSize->value();
    font.setPointSize(checkBoxLimitPreviewFontSize->isChecked() && size < previewFontSizeLimit ? previewFontSizeLimit
                                                                                                 : size);
    memoInputText->setFont(font);
}

// The setter is a QFont member function, so one method serves all three buttons. It changes a copy
// of the memo's font and leaves the other attributes as they are.
void TDlgCreateTextBrush::styleButtonClick(QToolButton *button, void (QFont::*setter)(bool))
{
    QFont font = memoInputText->font();
    (font.*setter)(button->isChecked());
    memoInputText->setFont(font);
}

// FAlignment is what the bitmap renderer uses, and the block format is only its display in the
// memo. Both are set here together so that they cannot drift apart.
void TDlgCreateTextBrush::setMemoAlignment(TAlignment alignment)
{
    FAlignment = alignment;
    // Every line of the memo shows the alignment the brush will have.
    QTextCursor cursor(memoInputText->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(qtAlignment(alignment));
    // Merging sets the alignment alone and keeps the other block properties.
    cursor.mergeBlockFormat(format);
    if (bitmapFontChosen())
        updateBitmapFontPreview();
}

void TDlgCreateTextBrush::btnSelectFontByDialogClick()
{
    QFont font = memoInputText->font();
    if (!chooseFont || !chooseFont(font, this))
        return;
    memoInputText->setFont(font);
    memoInputText->setFocus();
    {
        // Unblocked, the first setChecked would run styleButtonClick while the other buttons still
        // show the old style. The three calls at the end apply the styles once all buttons agree
        // with the chosen font.
        const QSignalBlocker bold(btnBold);
        const QSignalBlocker italic(btnItalic);
        const QSignalBlocker underlined(btnUnderlined);
        btnBold->setChecked(font.bold());
        btnItalic->setChecked(font.italic());
        btnUnderlined->setChecked(font.underline());
    }
    // pointSize is -1 for a font sized in pixels; the spin edit then keeps its value. Sizes
    // outside 4 to 300 are clamped by the spin edit.
    if (font.pointSize() > 0)
        spinEditFontSize->setValue(font.pointSize());
    // Called even though valueChanged does the same, because setValue emits nothing when the
    // number stays equal, and the memo has just taken the dialog's font without the preview limit.
    applyPreviewFontSize();
    styleButtonClick(btnBold, &QFont::setBold);
    styleButtonClick(btnItalic, &QFont::setItalic);
    styleButtonClick(btnUnderlined, &QFont::setUnderline);
}

void TDlgCreateTextBrush::btnUseCurrentProjectAsBitmapFontClick()
{
    if (!currentProject)
        return;
    // The type has to be set before the refresh, as fillBitmapFontList lists only projects of type
    // ptBitmapFont.
    currentProject->projectType = ptBitmapFont;
    currentProject->setUnsavedChanges(true);
    refreshBitmapFonts();
}

// Draws at once and then queues a repaint, which puts the result on screen. Callers make sure
// first that a bitmap font is chosen.
void TDlgCreateTextBrush::updateBitmapFontPreview()
{
    paintPreview();
    PaintBoxPreview->update();
}

// Serves both the paint box's onPaint and updateBitmapFontPreview. Without a selected font the
// canvas is left untouched.
void TDlgCreateTextBrush::paintPreview()
{
    TBitmapFont *font = currentListFont();
    if (!font)
        return;
    // The spacing is set on the listed font object itself, not on a copy, so it stays in force
    // after the preview.
    font->setSpaceWidth(spinEditBitmapFontSpaceSize->value());
    font->setLineDistance(spinEditBitmapFontLineDistance->value());
    const int32_t width = std::max(1, PaintBoxPreview->width());
    const int32_t height = std::max(1, PaintBoxPreview->height());
    if (!FPreviewBitmap->resize(width, height, true) && FPreviewBitmap->getWidth() != width)
        return;
    // Stays black unless the font has a colour table and a transparent colour. Otherwise the entry
    // is packed as red, green, blue from the high byte down: 255, 128, 0 becomes 0xFF8000.
    uint32_t background = 0;
    if (font->RGBTable() && font->transparentColor() >= 0) {
        const TRGBTableEntry &entry = (*font->RGBTable())[size_t(font->transparentColor())];
        background = (uint32_t(entry.red) << 16) | (uint32_t(entry.green) << 8) | entry.blue;
    }
    if (checkBoxTransparentBackground->isChecked()) {
        // The top byte stays 0 here, so the pattern shows through wherever no glyph is drawn; the
        // other branch sets it to 0xFF for an opaque background. The pattern has to go in before
        // the text, or it would be applied to the glyphs as well.
        FPreviewBitmap->fill(TPixel::fromDword(background));
        FPreviewBitmap->applyTransparencyPattern(FPreviewBitmap->getSizeAsRectangle(), 0, 0);
    } else {
        FPreviewBitmap->fill(TPixel::fromDword(0xFF000000u | background));
    }
    TBitmapFontRenderer::renderText(*font, *FPreviewBitmap, previewPadding, memoLines(), FAlignment);
    QImage &canvas = PaintBoxPreview->canvas();
    QPainter painter(&canvas);
    FPreviewBitmap->copyToDc(painter, 0, 0, 0, 0, width, height);
}

// Falls back to a space of 2 and a line gap of 4 when nothing is stored. The spin edits clamp
// stored values to 0 to 32, and each value that changes triggers a preview.
void TDlgCreateTextBrush::loadBitmapFontSpacing()
{
    const QString name = comboBoxBitmapFonts->currentText();
    if (comboBoxBitmapFonts->currentIndex() < 0)
        return;
    spinEditBitmapFontSpaceSize->setValue(readRegistryInteger(presetsSection, spaceValueName(name), defaultSpaceWidth));
    spinEditBitmapFontLineDistance->setValue(
        readRegistryInteger(presetsSection, lineGapValueName(name), defaultLineGap));
}

void TDlgCreateTextBrush::storeBitmapFontSpacing()
{
    if (comboBoxBitmapFonts->currentIndex() < 0)
        return;
    const QString name = comboBoxBitmapFonts->currentText();
    writeRegistryInteger(presetsSection, spaceValueName(name), spinEditBitmapFontSpaceSize->value());
    writeRegistryInteger(presetsSection, lineGapValueName(name), spinEditBitmapFontLineDistance->value());
}

// Publishes the results in members and in the memo's font, then ends the modal loop. Text of
// nothing but white space only brings up the message; no modal result is set, so the dialog stays
// open with the input intact.
void TDlgCreateTextBrush::btnOkClick()
{
    if (memoInputText->toPlainText().trimmed().isEmpty()) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.dlgCreateTextBrush.error.noTextGiven")), mtError,
                   TMsgDlgButtons{mbOK});
        return;
    }
    // Null tells the receiver that the brush is to be made from the screen font in memoFont.
    selectedBitmapFont = bitmapFontChosen() ? currentListFont() : nullptr;
    if (selectedBitmapFont) {
        // The brush is made with the spacing the user sees, previewed or not.
        selectedBitmapFont->setSpaceWidth(spinEditBitmapFontSpaceSize->value());
        selectedBitmapFont->setLineDistance(spinEditBitmapFontLineDistance->value());
    }
    remapBrushColors = checkBoxRemapColors->isChecked();
    // The brush takes the real size, not the enlarged one shown while typing.
    QFont font = memoInputText->font();
    // For example, a size of 8 shown as 10 goes back to 8. This must happen before the dialog
    // closes, because the toolbox handler reads memoFont right after exec returns.
    font.setPointSize(spinEditFontSize->value());
    memoInputText->setFont(font);
    setModalResult(mrOk);
}

// --- the toolbox's text-brush button ---------------------------------------------------------------

TDlgCreateTextBrush *textBrushDialog()
{
    return theTextBrushDialog.data();
}

// The handler creates the dialog on the first request and reuses it, so text and choices survive
// between openings; the owner passed in counts only when a dialog is created. Any result other
// than mrOk returns false and leaves the request unchanged.
void installTextBrushDialog()
{
    registerToolboxTextBrushDialog([](QWidget *owner, TTextBrushRequest &request) {
        if (!theTextBrushDialog)
            theTextBrushDialog = new TDlgCreateTextBrush(owner);
        TDlgCreateTextBrush *dialog = theTextBrushDialog.data();
        if (dialog->exec() != mrOk)
            return false;
        request.memoInputText = dialog->memoLines();
        request.memoFont = dialog->memoFont();
        request.memoAlignment = dialog->memoAlignment();
        // A borrowed pointer into the project or font manager that owns the font; the request does
        // not take it over.
        request.selectedBitmapFont = dialog->selectedBitmapFont;
        request.remapBrushColors = dialog->remapBrushColors;
        return true;
    });
}

// Unregisters first, so that no later request can reach the handler and create the dialog anew.
// Deleting is harmless if the dialog was never opened, and the QPointer turns null by itself.
void uninstallTextBrushDialog()
{
    registerToolboxTextBrushDialog({});
    delete theTextBrushDialog.data();
}
