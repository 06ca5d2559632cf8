/*
 * Edits one TProjectPreset in a modal form and turns web and mail addresses in its notes into
 * links. FormShow copies the preset into the controls; OKBtnClick copies them back, where a zero
 * size, an empty string or an undefined mode stands for an unticked group. Palette file, channel
 * bits, colors, gradients and constraints are written to selectedPreset as soon as they are
 * chosen, and Cancel only sets the modal result without putting them back. loadPalette rebuilds
 * the palette that the preview bar, the swatches and the sub-dialogs work on, so it has to run
 * after each change to the file or the channel bits.
 */
#include "commands/ui/DlgProjectPresetEdit.h"

#include "commands/ui/DlgColorChannels.h"
#include "commands/ui/DlgColorConstraintSettings.h"
#include "commands/ui/DlgGradients.h"
#include "commands/ui/DlgPaletteManagement.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "core/ui/SpinEditTrackBar.h"
#include "core/ui/UiUtils.h"
#include "fileio/AnimationFileAccessor.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ImageFileAccessor.h"
#include "fileio/PaletteFileAccessor.h"
#include "image/ColorConstraintProcessor.h"
#include "image/ColorProcessing.h"
#include "image/ColorSlotRenderer.h"
#include "image/GradientCollection.h"
#include "project/ProjectConfigurations.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QSpinBox>
#include <QTextBlock>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

// ---- links in notes

namespace {

// Holds the one opener of the whole process as a function-local static. The reference serves both
// sides: setPresetNotesLinkOpener assigns through it, openPresetNotesLink tests and calls it. It
// starts empty, which means the desktop opens the link.
std::function<void(const QUrl &)> &linkOpener()
{
    static std::function<void(const QUrl &)> opener;
    return opener;
}

// Web addresses with a scheme or "www.", and mail addresses.
const QRegularExpression &linkPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:(?:https?|mailto):[^\s<>"]+|www\.[^\s<>"]+|[\w.+-]+@[\w-]+(?:\.[\w-]+)+))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Completes the text of a match to a URL with a scheme, which openPresetNotesLink insists on. Only
// text from linkPattern is expected here.
QUrl linkUrl(const QString &text)
{
    if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return QUrl(QStringLiteral("http://") + text);
    if (text.contains(QLatin1Char('@')) && !text.contains(QLatin1Char(':')))
        return QUrl(QStringLiteral("mailto:") + text);
    return QUrl(text);
}

} // namespace

// Hands a link to the opener that was set, or else to the desktop. True means the URL was passed
// on, not that a program really opened it: the answer of openUrl is not looked at.
bool openPresetNotesLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // Notes are free text, so only web and mail schemes go out; a file: URL or an address without
    // a scheme is refused here before the opener is reached.
    if (!url.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")))
        return false;
    if (linkOpener())
        linkOpener()(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}

// Replaces the opener for every later click in the process; an empty function brings back the
// desktop's own handling.
void setPresetNotesLinkOpener(std::function<void(const QUrl &)> opener)
{
    linkOpener() = std::move(opener);
}

// Builds the HTML in one pass over the matches: the plain text before a match is escaped and
// added, then the link, and the rest follows after the last match. Matching runs on the raw text,
// since escaping first would change characters such as & inside the addresses.
QString presetNotesToHtml(const QString &notes)
{
    QString text = notes;
    // The pair goes first; replacing the single carriage return before it would turn one Windows
    // line end into two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString html;
    qsizetype last = 0;
    auto it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        html += text.mid(last, m.capturedStart() - last).toHtmlEscaped();
        html += QStringLiteral("<a href=\"") + linkUrl(m.captured()).toString(QUrl::FullyEncoded).toHtmlEscaped() +
                QStringLiteral("\">") + m.captured().toHtmlEscaped() + QStringLiteral("</a>");
        last = m.capturedEnd();
    }
    html += text.mid(last).toHtmlEscaped();
    // Done after the loop, because escaping would have made the break tags visible. A match holds
    // no white space, so no link is cut by this.
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<html><body>") + html + QStringLiteral("</body></html>");
}

TPresetNotesEdit::TPresetNotesEdit(QWidget *parent) : QTextEdit(parent)
{
    // Pasted text loses its formatting; the notes are stored as plain text and could not keep it.
    setAcceptRichText(false);
    // Without tracking, move events come only while a button is down, and the pointer would not
    // change when it merely passes over a link. It is set on the viewport because that widget
    // receives the mouse events.
    viewport()->setMouseTracking(true);
}

// Takes notes with any of the three line ends and gives the editor line feeds. setPlainText emits
// textChanged, so the length limit connected in createControls applies to loaded notes as well.
void TPresetNotesEdit::setNotes(const QString &notes)
{
    QString text = notes;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    setPlainText(text);
}

// Returns the text with single carriage returns, the form in which this dialog stores line ends.
// Notes set as "a\r\nb" therefore come back as "a\rb".
QString TPresetNotesEdit::notes() const
{
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return text;
}

// Finds the address under a viewport position by searching only the text block there, as a match
// cannot reach over a line break. Returns the text as typed, to be completed by linkUrl, or an
// empty string when there is none.
QString TPresetNotesEdit::linkAt(const QPoint &viewportPos) const
{
    const QTextCursor cursor = cursorForPosition(viewportPos);
    const QTextBlock block = cursor.block();
    // The cursor counts from the start of the document but the matches from the start of the
    // block, so the block's position is taken off.
    const qsizetype column = cursor.position() - block.position();
    auto it = linkPattern().globalMatch(block.text());
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (column >= m.capturedStart() && column < m.capturedEnd())
            return m.captured();
    }
    return QString();
}

void TPresetNotesEdit::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class goes first, so that the selection checked below is the one left after this
    // release.
    QTextEdit::mouseReleaseEvent(event);
    // A click (not the end of a drag that selected text) on an address opens it.
    if (event->button() == Qt::LeftButton && !textCursor().hasSelection()) {
        const QString link = linkAt(event->position().toPoint());
        if (!link.isEmpty())
            openPresetNotesLink(linkUrl(link));
    }
}

void TPresetNotesEdit::mouseMoveEvent(QMouseEvent *event)
{
    QTextEdit::mouseMoveEvent(event);
    // Set after the base handler, so that this shape has the last word, and computed anew on each
    // move, so that leaving a link restores the text cursor.
    viewport()->setCursor(linkAt(event->position().toPoint()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}

// ---- the editor

namespace {

// Counted in QChars, as QString does: a line break takes one, a character outside the basic plane
// two.
constexpr int32_t maxNotesLength = 4096;

// Combo entries to modes and back.
constexpr TBackgroundPresetMode backgroundModes[] = {bpmNoBackground, bpmGivenIndex, bpmBlack, bpmWhite, bpmColor};
// The position in each table is the combo entry, so the tables and the item lists in
// createControls must keep the same order. The handlers also test entries by number: background 1
// and 4, transparency 1.
constexpr TTransparencyPresetMode transparencyModes[] = {tpmAutomatic, tpmGivenIndex, tpmAlpha};

// Looks the mode up in the table, for example bpmColor gives 4. A mode that is not listed gives
// entry 0; FormShow relies on this for an undefined mode, where the box is unticked and the combo
// merely needs something to show.
int32_t backgroundEntry(TBackgroundPresetMode mode)
{
    for (int32_t i = 0; i < 5; ++i)
        if (backgroundModes[i] == mode)
            return i;
    return 0;
}

// Works like backgroundEntry: tpmAlpha gives 2, and a mode outside the table falls back to entry
// 0, the automatic one.
int32_t transparencyEntry(TTransparencyPresetMode mode)
{
    for (int32_t i = 0; i < 3; ++i)
        if (transparencyModes[i] == mode)
            return i;
    return 0;
}

QSpinBox *makeSpin(QWidget *parent, const char *name, int32_t minimum, int32_t maximum, int32_t value)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    // The range comes before the value, as a new QSpinBox allows only 0 to 99 and would cut a
    // larger start value down.
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

QCheckBox *makeCheckBox(QWidget *parent, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QComboBox *makeCombo(QWidget *parent, const char *name, const QStringList &items)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->addItems(items);
    return combo;
}

// A QFrame has no clicked signal, so whoever makes a swatch must also install the dialog's event
// filter on it, as the end of createControls does.
QWidget *makeSwatch(QWidget *parent, const char *name)
{
    auto *shape = new QFrame(parent);
    shape->setObjectName(QString::fromLatin1(name));
    shape->setFrameShape(QFrame::Box);
    shape->setFixedSize(20, 20);
    // Lets the frame paint its own background, without which a color set in its palette would not
    // show.
    shape->setAutoFillBackground(true);
    shape->setCursor(Qt::PointingHandCursor);
    return shape;
}

// The colour word 0x00RRGGBB and the platform colour word (red in the low byte) swap red and blue.
uint32_t swapRedBlue(uint32_t color)
{
    // Green stays, the outer two bytes change places and the top byte is dropped: 0x00FF8000
    // becomes 0x000080FF. A second call gives the first value back, so one function serves both
    // directions.
    return ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}

} // namespace

// The palette as a bar of colour slots on the window colour.
class TDlgProjectPresetEdit::TPalettePreview : public QWidget {
public:
    // Keeps a reference to the table, not a copy. The owner changes the table in place and calls
    // update(); no setter is needed.
    TPalettePreview(QWidget *parent, const TRGBTable8 &palette) : QWidget(parent), FPalette(palette)
    {
        setObjectName(QStringLiteral("imagePalettePreview"));
        setFixedHeight(12);
        setMinimumWidth(200);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The bar is drawn afresh for each paint at the current size, so a resize needs no
        // handling of its own.
        QImage image(width(), height(), QImage::Format_RGB32);
        const QColor window = palette().color(QPalette::Window);
        // Packs the window color as 0x00RRGGBB, the layout of a pixel in a Format_RGB32 image, so
        // that the background blends with the dialog.
        const uint32_t background = (uint32_t(window.red()) << 16) | (uint32_t(window.green()) << 8) | window.blue();
        TColorSlotRenderer::renderMinimalTableBar(FPalette, image, background, width(), height());
        QPainter(this).drawImage(0, 0, image);
    }

private:
    // Refers to the dialog's FPreviewPalette, which loadPalette fills.
    const TRGBTable8 &FPalette;
};

// Starts with a fresh preset, so selectedPreset can be used at once. Its contents have to be set
// before the dialog is shown, since FormShow reads them at that moment.
TDlgProjectPresetEdit::TDlgProjectPresetEdit(QWidget *parent)
    : TBaseForm(parent), selectedPreset(std::make_unique<TProjectPreset>())
{
    setObjectName(QStringLiteral("DlgProjectPresetEdit"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Edit project preset"));
    createControls();
}

// Undoes the addSpinEditTrackBar calls of createControls while the spin boxes still exist; as
// children of the dialog they are deleted only afterwards, by the base class.
TDlgProjectPresetEdit::~TDlgProjectPresetEdit()
{
    for (QSpinBox *spin : findChildren<QSpinBox *>())
        removeSpinEditTrackBar(spin);
}

// Creates the controls, lays them out and only then connects the signals, so that filling the
// combos here starts no handler. Values from the preset come later, in FormShow.
void TDlgProjectPresetEdit::createControls()
{
    shapeBuiltInPresetWarning = new QFrame(this);
    shapeBuiltInPresetWarning->setObjectName(QStringLiteral("shapeBuiltInPresetWarning"));
    // The rule names the frame, so the border and background do not spread to the label inside it.
    shapeBuiltInPresetWarning->setStyleSheet(
        QStringLiteral("#shapeBuiltInPresetWarning { background: #FFF4C0; border: 1px solid #C8A000; }"));
    labelBuiltInPresetWarning = new QLabel(
        QStringLiteral("This is a built-in preset: a program update may undo your changes. Consider working on a "
                       "copy (duplicate it in the preset management)."),
        shapeBuiltInPresetWarning);
    labelBuiltInPresetWarning->setObjectName(QStringLiteral("labelBuiltInPresetWarning"));
    // The panel's light yellow stays in the dark style as well; its text is dark with it.
    QPalette warningColors = labelBuiltInPresetWarning->palette();
    warningColors.setColor(QPalette::WindowText, QColor(0x40, 0x30, 0x00));
    labelBuiltInPresetWarning->setPalette(warningColors);
    labelBuiltInPresetWarning->setWordWrap(true);
    (new QVBoxLayout(shapeBuiltInPresetWarning))->addWidget(labelBuiltInPresetWarning);
    // An explicit hide keeps the panel away when the dialog is shown; FormShow makes it visible
    // for built-in presets.
    shapeBuiltInPresetWarning->hide();

    editPresetName = new QLineEdit(this);
    editPresetName->setObjectName(QStringLiteral("editPresetName"));
    ComboBoxMediaType = makeCombo(this, "ComboBoxMediaType",
                                  {QStringLiteral("Image or animation"), QStringLiteral("Tile map"),
                                   QStringLiteral("Bitmap font")});
    lblTileSize = new QLabel(QStringLiteral("(canvas size counted in tiles)"), this);
    lblTileSize->setObjectName(QStringLiteral("lblTileSize"));

    checkBoxCanvasSize = makeCheckBox(this, "checkBoxCanvasSize", QStringLiteral("Canvas size"));
    spinCanvasWidth = makeSpin(this, "spinCanvasWidth", 1, 32768, 64);
    spinCanvasHeight = makeSpin(this, "spinCanvasHeight", 1, 32768, 64);
    checkBoxFrameCount = makeCheckBox(this, "checkBoxFrameCount", QStringLiteral("Frames"));
    spinEditFrameCount = makeSpin(this, "spinEditFrameCount", 1, 9999, 1);
    checkBoxTileSize = makeCheckBox(this, "checkBoxTileSize", QStringLiteral("Tile size"));
    spinTileWidth = makeSpin(this, "spinTileWidth", 4, 256, 16);
    spinTileHeight = makeSpin(this, "spinTileHeight", 4, 256, 16);
    checkBoxTileMirrorX = makeCheckBox(this, "checkBoxTileMirrorX", QStringLiteral("Mirror X"));
    checkBoxTileMirrorY = makeCheckBox(this, "checkBoxTileMirrorY", QStringLiteral("Mirror Y"));

    checkBoxColorPalette = makeCheckBox(this, "checkBoxColorPalette", QStringLiteral("Palette"));
    comboboxColorPalette =
        makeCombo(this, "comboboxColorPalette", {QStringLiteral("Default palette"), QStringLiteral("Palette file:")});
    // Kept before a file name is appended. loadPalette builds the entry from this text each time;
    // taking the current text instead would add one name after the other.
    FInitialPaletteComboboxFileLabel = comboboxColorPalette->itemText(1);
    buttonOpenColorPaletteManager = new QPushButton(QStringLiteral("..."), this);
    buttonOpenColorPaletteManager->setObjectName(QStringLiteral("buttonOpenColorPaletteManager"));
    imagePalettePreview = new TPalettePreview(this, FPreviewPalette);

    checkBoxRGBAChannels = makeCheckBox(this, "checkBoxRGBAChannels", QStringLiteral("Channel bits (RGBA)"));
    labelRGBAChannels = new QLabel(QStringLiteral("8-8-8-8"), this);
    labelRGBAChannels->setObjectName(QStringLiteral("labelRGBAChannels"));
    btnDefineRGBAChannels = new QPushButton(QStringLiteral("Define..."), this);
    btnDefineRGBAChannels->setObjectName(QStringLiteral("btnDefineRGBAChannels"));

    checkBoxBackground = makeCheckBox(this, "checkBoxBackground", QStringLiteral("Background"));
    ComboBoxBackground = makeCombo(this, "ComboBoxBackground",
                                   {QStringLiteral("None"), QStringLiteral("Palette entry"),
                                    QStringLiteral("Black (nearest palette entry)"),
                                    QStringLiteral("White (nearest palette entry)"), QStringLiteral("Color")});
    panelBackgroundColor = new QWidget(this);
    panelBackgroundColor->setObjectName(QStringLiteral("panelBackgroundColor"));
    shapeBackgroundColor = makeSwatch(panelBackgroundColor, "shapeBackgroundColor");
    labelBackgroundColor = new QLabel(panelBackgroundColor);
    labelBackgroundColor->setObjectName(QStringLiteral("labelBackgroundColor"));
    auto *backgroundRow = new QHBoxLayout(panelBackgroundColor);
    backgroundRow->setContentsMargins(0, 0, 0, 0);
    backgroundRow->addWidget(shapeBackgroundColor);
    backgroundRow->addWidget(labelBackgroundColor, 1);

    checkBoxTransparency = makeCheckBox(this, "checkBoxTransparency", QStringLiteral("Transparency"));
    comboboxTransparency =
        makeCombo(this, "comboboxTransparency",
                  {QStringLiteral("Automatic"), QStringLiteral("Palette entry"), QStringLiteral("Alpha transparency")});
    panelTransparentColorIndex = new QWidget(this);
    panelTransparentColorIndex->setObjectName(QStringLiteral("panelTransparentColorIndex"));
    shapeTransparentColorIndex = makeSwatch(panelTransparentColorIndex, "shapeTransparentColorIndex");
    labelTransparentColorIndex = new QLabel(panelTransparentColorIndex);
    labelTransparentColorIndex->setObjectName(QStringLiteral("labelTransparentColorIndex"));
    auto *transparencyRow = new QHBoxLayout(panelTransparentColorIndex);
    transparencyRow->setContentsMargins(0, 0, 0, 0);
    transparencyRow->addWidget(shapeTransparentColorIndex);
    transparencyRow->addWidget(labelTransparentColorIndex, 1);

    checkBoxDrawingGrid = makeCheckBox(this, "checkBoxDrawingGrid", QStringLiteral("Drawing grid"));
    spinEditDrawingGridWidth = makeSpin(this, "spinEditDrawingGridWidth", 4, 64, 16);
    spinEditDrawingGridHeight = makeSpin(this, "spinEditDrawingGridHeight", 4, 64, 16);
    checkBoxShowDrawingGrid = makeCheckBox(this, "checkBoxShowDrawingGrid", QStringLiteral("Show"));
    checkBoxLockGrid = makeCheckBox(this, "checkBoxLockGrid", QStringLiteral("Lock grid"));
    spinEditLockGridWidth = makeSpin(this, "spinEditLockGridWidth", 4, 64, 16);
    spinEditLockGridHeight = makeSpin(this, "spinEditLockGridHeight", 4, 64, 16);
    checkBoxEnableLockGrid = makeCheckBox(this, "checkBoxEnableLockGrid", QStringLiteral("Enable"));

    checkBoxImageFileType = makeCheckBox(this, "checkBoxImageFileType", QStringLiteral("Image file type"));
    filterComboBoxImageFileType = makeCombo(this, "filterComboBoxImageFileType", {});
    checkBoxAnimationFileType = makeCheckBox(this, "checkBoxAnimationFileType", QStringLiteral("Animation file type"));
    filterComboBoxAnimationFileType = makeCombo(this, "filterComboBoxAnimationFileType", {});
    // The combos stay empty without a manager. Each entry carries the accessor's type id as its
    // data: FormShow finds the entry by that id and OKBtnClick stores it, so the visible text may
    // change freely.
    if (TFileAccessorManager *accessors = fileAccessorManager()) {
        for (TImageFileAccessor *a : accessors->imageWriteFileAccessors())
            filterComboBoxImageFileType->addItem(a->getFileBoxDescription() + QStringLiteral(" (*.") +
                                                     a->getFileExtension() + QLatin1Char(')'),
                                                 a->getFileTypeId());
        for (TAnimationFileAccessor *a : accessors->animationWriteFileAccessors())
            filterComboBoxAnimationFileType->addItem(a->getFileBoxDescription() + QStringLiteral(" (*.") +
                                                         a->getFileExtension() + QLatin1Char(')'),
                                                     a->getFileTypeId());
    }

    checkBoxPixelRatio = makeCheckBox(this, "checkBoxPixelRatio", QStringLiteral("Pixel size"));
    spinEditPixelWidth = makeSpin(this, "spinEditPixelWidth", 1, 20, 1);
    spinEditPixelHeight = makeSpin(this, "spinEditPixelHeight", 1, 20, 1);

    checkBoxGradients = makeCheckBox(this, "checkBoxGradients", QStringLiteral("Gradients"));
    btnEditGradients = new QPushButton(QStringLiteral("Edit..."), this);
    btnEditGradients->setObjectName(QStringLiteral("btnEditGradients"));
    checkBoxColorConstraints = makeCheckBox(this, "checkBoxColorConstraints", QStringLiteral("Color constraints"));
    btnEditColorConstraints = new QPushButton(QStringLiteral("Edit..."), this);
    btnEditColorConstraints->setObjectName(QStringLiteral("btnEditColorConstraints"));

    editNotes = new TPresetNotesEdit(this);
    editNotes->setObjectName(QStringLiteral("editNotes"));
    editNotes->setMinimumHeight(70);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    // --- layout: one row per group, the check box first
    auto *grid = new QGridLayout;
    int32_t row = 0;
    // Puts one or two widgets in a row, with a label between two and a stretch at the end. The
    // insertWidget calls below count on these positions: a single widget has its stretch at 1, a
    // pair (widget, label, widget) at 3, so inserting there places extra controls before the
    // stretch.
    const auto pair = [](QWidget *a, QWidget *b, const QString &between = QStringLiteral("x")) {
        auto *box = new QHBoxLayout;
        box->addWidget(a);
        if (b) {
            box->addWidget(new QLabel(between));
            box->addWidget(b);
        }
        box->addStretch(1);
        return box;
    };
    grid->addWidget(new QLabel(QStringLiteral("Name")), row, 0);
    // The row number moves on with the second cell, so label and field share one row.
    grid->addWidget(editPresetName, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Type")), row, 0);
    auto *typeRow = pair(ComboBoxMediaType, nullptr);
    typeRow->insertWidget(1, lblTileSize);
    grid->addLayout(typeRow, row++, 1);
    grid->addWidget(checkBoxCanvasSize, row, 0);
    grid->addLayout(pair(spinCanvasWidth, spinCanvasHeight), row++, 1);
    grid->addWidget(checkBoxFrameCount, row, 0);
    grid->addLayout(pair(spinEditFrameCount, nullptr), row++, 1);
    grid->addWidget(checkBoxTileSize, row, 0);
    auto *tileRow = pair(spinTileWidth, spinTileHeight);
    tileRow->insertWidget(3, checkBoxTileMirrorX);
    tileRow->insertWidget(4, checkBoxTileMirrorY);
    grid->addLayout(tileRow, row++, 1);
    grid->addWidget(checkBoxColorPalette, row, 0);
    auto *paletteRow = new QHBoxLayout;
    paletteRow->addWidget(comboboxColorPalette, 1);
    paletteRow->addWidget(buttonOpenColorPaletteManager);
    grid->addLayout(paletteRow, row++, 1);
    grid->addWidget(imagePalettePreview, row++, 1);
    grid->addWidget(checkBoxRGBAChannels, row, 0);
    auto *channelRow = pair(labelRGBAChannels, nullptr);
    channelRow->insertWidget(1, btnDefineRGBAChannels);
    grid->addLayout(channelRow, row++, 1);
    grid->addWidget(checkBoxBackground, row, 0);
    auto *backgroundLine = pair(ComboBoxBackground, nullptr);
    backgroundLine->insertWidget(1, panelBackgroundColor);
    grid->addLayout(backgroundLine, row++, 1);
    grid->addWidget(checkBoxTransparency, row, 0);
    auto *transparencyLine = pair(comboboxTransparency, nullptr);
    transparencyLine->insertWidget(1, panelTransparentColorIndex);
    grid->addLayout(transparencyLine, row++, 1);
    grid->addWidget(checkBoxDrawingGrid, row, 0);
    auto *gridRow = pair(spinEditDrawingGridWidth, spinEditDrawingGridHeight);
    gridRow->insertWidget(3, checkBoxShowDrawingGrid);
    grid->addLayout(gridRow, row++, 1);
    grid->addWidget(checkBoxLockGrid, row, 0);
    auto *lockRow = pair(spinEditLockGridWidth, spinEditLockGridHeight);
    lockRow->insertWidget(3, checkBoxEnableLockGrid);
    grid->addLayout(lockRow, row++, 1);
    grid->addWidget(checkBoxImageFileType, row, 0);
    grid->addWidget(filterComboBoxImageFileType, row++, 1);
    grid->addWidget(checkBoxAnimationFileType, row, 0);
    grid->addWidget(filterComboBoxAnimationFileType, row++, 1);
    grid->addWidget(checkBoxPixelRatio, row, 0);
    grid->addLayout(pair(spinEditPixelWidth, spinEditPixelHeight), row++, 1);
    grid->addWidget(checkBoxGradients, row, 0);
    grid->addLayout(pair(btnEditGradients, nullptr), row++, 1);
    grid->addWidget(checkBoxColorConstraints, row, 0);
    grid->addLayout(pair(btnEditColorConstraints, nullptr), row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Notes")), row, 0, Qt::AlignTop);
    grid->addWidget(editNotes, row++, 1);
    grid->setColumnStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    // Installing this layout on the dialog also gives the nested layouts an owner and the labels
    // made without a parent their parent.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(shapeBuiltInPresetWarning);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setMinimumWidth(520);

    // Runs after the last spin box is made, because it takes those that exist by now. The
    // destructor removes the track bars in the same way.
    for (QSpinBox *spin : findChildren<QSpinBox *>())
        addSpinEditTrackBar(spin);

    // clicked comes from the user and not from setChecked, so FormShow can tick boxes without a
    // call for each and updates the enabling once at its end. The mirror, show and enable boxes
    // are left out, as no other control depends on them.
    for (QCheckBox *box : {checkBoxCanvasSize, checkBoxFrameCount, checkBoxTileSize, checkBoxColorPalette,
                           checkBoxRGBAChannels, checkBoxBackground, checkBoxTransparency, checkBoxDrawingGrid,
                           checkBoxLockGrid, checkBoxImageFileType, checkBoxAnimationFileType, checkBoxPixelRatio,
                           checkBoxGradients, checkBoxColorConstraints})
        connect(box, &QCheckBox::clicked, this, [this] { updateEnabling(); });
    // The channel reduction of the preview follows its check box.
    connect(checkBoxRGBAChannels, &QCheckBox::clicked, this, [this] { loadPalette(); });
    // currentIndexChanged also fires when FormShow sets an entry, so these three handlers must
    // cope with a half-filled dialog; FUpdating is there for that.
    connect(ComboBoxMediaType, &QComboBox::currentIndexChanged, this, [this] { mediaTypeChange(); });
    connect(ComboBoxBackground, &QComboBox::currentIndexChanged, this, [this] { backgroundChange(); });
    connect(comboboxTransparency, &QComboBox::currentIndexChanged, this, [this] { transparencyChange(); });
    // activated reports only choices by the user, even of the entry already shown. Thus the file
    // entry can be picked again to choose a file, and setCurrentIndex in the code does not open
    // the file dialog.
    connect(comboboxColorPalette, &QComboBox::activated, this, [this] { comboboxColorPaletteChange(); });
    connect(buttonOpenColorPaletteManager, &QPushButton::clicked, this, [this] { buttonOpenColorPaletteManagerClick(); });
    connect(btnDefineRGBAChannels, &QPushButton::clicked, this, [this] { btnDefineRGBAChannelsClick(); });
    connect(btnEditGradients, &QPushButton::clicked, this, [this] { btnEditGradientsClick(); });
    connect(btnEditColorConstraints, &QPushButton::clicked, this, [this] { btnEditColorConstraintsClick(); });
    connect(editNotes, &QTextEdit::textChanged, this, [this] {
        // The notes hold at most 4096 characters.
        if (editNotes->toPlainText().size() > maxNotesLength) {
            // The anchor goes to the end and the position to the limit, so the surplus is selected
            // and removed: of 4100 characters the last four go. The removal emits textChanged
            // again, but that nested call finds 4096 characters and does nothing.
            QTextCursor cursor = editNotes->textCursor();
            cursor.movePosition(QTextCursor::End);
            cursor.setPosition(maxNotesLength, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    shapeBackgroundColor->installEventFilter(this);
    shapeTransparentColorIndex->installEventFilter(this);
}

// Turns a mouse release on a swatch into a click and consumes the event. Everything else goes on
// to the base class.
bool TDlgProjectPresetEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == shapeBackgroundColor) {
            shapeBackgroundColorClick();
            return true;
        }
        if (watched == shapeTransparentColorIndex) {
            shapeTransparentColorIndexClick();
            return true;
        }
    }
    return TBaseForm::eventFilter(watched, event);
}

void TDlgProjectPresetEdit::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimized window is
    // restored. Filling the controls then would overwrite what the user has entered.
    if (!event->spontaneous())
        FormShow();
}

// Fills the controls from selectedPreset. Groups the preset does not define are unticked, and most
// of their fields keep the values they had. The closing calls bring visibility, palette, swatches
// and enabling in line with the new values.
void TDlgProjectPresetEdit::FormShow()
{
    const TProjectPreset &p = *selectedPreset;
    // Setting the combos below runs their change handlers while the preview palette is not yet
    // loaded for this preset; the flag makes updateSwatches skip these calls.
    FUpdating = true;
    shapeBuiltInPresetWarning->setVisible(p.isBuiltIn());
    editPresetName->setText(p.title);
    // The entry number is the numeric project type, and OKBtnClick casts it back; the clamp keeps
    // a value outside 0 to 2 from leaving the combo without a selection.
    ComboBoxMediaType->setCurrentIndex(std::clamp(int32_t(p.projectType), 0, 2));

    // Zero means not defined, and the size counts only when both sides are set.
    checkBoxCanvasSize->setChecked(p.canvasWidth != 0 && p.canvasHeight != 0);
    if (checkBoxCanvasSize->isChecked()) {
        spinCanvasWidth->setValue(p.canvasWidth);
        spinCanvasHeight->setValue(p.canvasHeight);
    }
    checkBoxFrameCount->setChecked(p.frameCount != 0);
    if (p.frameCount != 0)
        spinEditFrameCount->setValue(p.frameCount);
    // A tile size stored with another project type is ignored, just as OKBtnClick stores one only
    // for tile maps.
    checkBoxTileSize->setChecked(p.projectType == ptTileMap && p.tileWidth != 0 && p.tileHeight != 0);
    if (checkBoxTileSize->isChecked()) {
        spinTileWidth->setValue(p.tileWidth);
        spinTileHeight->setValue(p.tileHeight);
        checkBoxTileMirrorX->setChecked(p.tileMirrorX);
        checkBoxTileMirrorY->setChecked(p.tileMirrorY);
    }
    checkBoxColorPalette->setChecked(!p.paletteFile.isEmpty());
    comboboxColorPalette->setCurrentIndex(p.paletteFile.isEmpty() ? 0 : 1);
    checkBoxRGBAChannels->setChecked(p.channelBitDepthDefined);
    checkBoxBackground->setChecked(p.backgroundPresetMode != bpbUndefined);
    ComboBoxBackground->setCurrentIndex(backgroundEntry(p.backgroundPresetMode));
    checkBoxTransparency->setChecked(p.transparencyPresetMode != tpmUndefined);
    comboboxTransparency->setCurrentIndex(transparencyEntry(p.transparencyPresetMode));
    // Testing x is enough for the grids and the pixel size, because OKBtnClick writes either both
    // values, each at least 1, or a zero point.
    checkBoxDrawingGrid->setChecked(p.drawingGridSize.x != 0);
    if (p.drawingGridSize.x != 0) {
        spinEditDrawingGridWidth->setValue(p.drawingGridSize.x);
        spinEditDrawingGridHeight->setValue(p.drawingGridSize.y);
        checkBoxShowDrawingGrid->setChecked(p.showDrawingGrid);
    }
    checkBoxLockGrid->setChecked(p.lockGridSize.x != 0);
    if (p.lockGridSize.x != 0) {
        spinEditLockGridWidth->setValue(p.lockGridSize.x);
        spinEditLockGridHeight->setValue(p.lockGridSize.y);
        checkBoxEnableLockGrid->setChecked(p.enableLockGrid);
    }
    checkBoxPixelRatio->setChecked(p.pixelSize.x != 0);
    if (p.pixelSize.x != 0) {
        spinEditPixelWidth->setValue(p.pixelSize.x);
        spinEditPixelHeight->setValue(p.pixelSize.y);
    }

    // These entries are only a starting choice for a user who ticks the box; a type stored in the
    // preset replaces them just below.
    filterComboBoxImageFileType->setCurrentIndex(filterComboBoxImageFileType->findData(QStringLiteral("png")));
    filterComboBoxAnimationFileType->setCurrentIndex(filterComboBoxAnimationFileType->findData(QStringLiteral("flc")));
    checkBoxImageFileType->setChecked(!p.imageFileType.isEmpty());
    if (!p.imageFileType.isEmpty())
        filterComboBoxImageFileType->setCurrentIndex(filterComboBoxImageFileType->findData(p.imageFileType));
    checkBoxAnimationFileType->setChecked(!p.animationFileType.isEmpty());
    if (!p.animationFileType.isEmpty())
        filterComboBoxAnimationFileType->setCurrentIndex(
            filterComboBoxAnimationFileType->findData(p.animationFileType));

    editNotes->setNotes(p.notes);
    checkBoxGradients->setChecked(!p.gradients->isEmpty());
    checkBoxColorConstraints->setChecked(!p.colorConstraints->isEmpty());
    // Cleared before the calls below, or the swatches would not be drawn.
    FUpdating = false;

    // Called directly because a combo that already stood on the right entry sent no signal.
    // loadPalette needs the palette entry and the channel box as set above; a palette file that
    // cannot be read is reported here, while the dialog opens.
    mediaTypeChange();
    backgroundChange();
    transparencyChange();
    loadPalette();
    updateChannelLabel();
    updateEnabling();
}

void TDlgProjectPresetEdit::mediaTypeChange()
{
    lblTileSize->setVisible(ComboBoxMediaType->currentIndex() == ptTileMap);
    updateEnabling();
}

// Only entry 1, a palette index, and entry 4, a free color, have something to pick, so the swatch
// is shown for these two alone. It is redrawn because the same frame serves both.
void TDlgProjectPresetEdit::backgroundChange()
{
    const int32_t entry = ComboBoxBackground->currentIndex();
    panelBackgroundColor->setVisible(entry == 1 || entry == 4);
    updateSwatches();
}

void TDlgProjectPresetEdit::transparencyChange()
{
    // Entry 1 is the only one that needs a palette index.
    panelTransparentColorIndex->setVisible(comboboxTransparency->currentIndex() == 1);
    updateSwatches();
}

// Derives the enabled state of the fields from the check boxes and the media type, without
// remembering anything. It never changes a tick, so going from tile map to image and back finds
// the tile settings again.
void TDlgProjectPresetEdit::updateEnabling()
{
    const int32_t type = ComboBoxMediaType->currentIndex();
    spinCanvasWidth->setEnabled(checkBoxCanvasSize->isChecked());
    spinCanvasHeight->setEnabled(checkBoxCanvasSize->isChecked());
    checkBoxFrameCount->setEnabled(type != ptBitmapFont);
    // A box disabled by the media type keeps its tick, so the tick alone would leave the field
    // open; the same holds for the tile fields below.
    spinEditFrameCount->setEnabled(checkBoxFrameCount->isChecked() && checkBoxFrameCount->isEnabled());
    checkBoxTileSize->setEnabled(type == ptTileMap);
    const bool tiles = checkBoxTileSize->isChecked() && checkBoxTileSize->isEnabled();
    // The list type is written out because spin boxes and check boxes are different pointer types,
    // from which the compiler cannot deduce a common one.
    for (QWidget *w : std::initializer_list<QWidget *>{spinTileWidth, spinTileHeight, checkBoxTileMirrorX,
                                                      checkBoxTileMirrorY})
        w->setEnabled(tiles);
    comboboxColorPalette->setEnabled(checkBoxColorPalette->isChecked());
    buttonOpenColorPaletteManager->setEnabled(checkBoxColorPalette->isChecked());
    labelRGBAChannels->setEnabled(checkBoxRGBAChannels->isChecked());
    btnDefineRGBAChannels->setEnabled(checkBoxRGBAChannels->isChecked());
    ComboBoxBackground->setEnabled(checkBoxBackground->isChecked());
    panelBackgroundColor->setEnabled(checkBoxBackground->isChecked());
    comboboxTransparency->setEnabled(checkBoxTransparency->isChecked());
    panelTransparentColorIndex->setEnabled(checkBoxTransparency->isChecked());
    spinEditDrawingGridWidth->setEnabled(checkBoxDrawingGrid->isChecked());
    spinEditDrawingGridHeight->setEnabled(checkBoxDrawingGrid->isChecked());
    spinEditLockGridWidth->setEnabled(checkBoxLockGrid->isChecked());
    spinEditLockGridHeight->setEnabled(checkBoxLockGrid->isChecked());
    filterComboBoxImageFileType->setEnabled(checkBoxImageFileType->isChecked());
    filterComboBoxAnimationFileType->setEnabled(checkBoxAnimationFileType->isChecked());
    spinEditPixelWidth->setEnabled(checkBoxPixelRatio->isChecked());
    spinEditPixelHeight->setEnabled(checkBoxPixelRatio->isChecked());
    btnEditGradients->setEnabled(checkBoxGradients->isChecked());
    btnEditColorConstraints->setEnabled(checkBoxColorConstraints->isChecked());
}

// Shows the bits in the order red, green, blue, alpha, for example 5-6-5-8. Called after each
// change of the settings, as the label does not follow them by itself.
void TDlgProjectPresetEdit::updateChannelLabel()
{
    const TChannelBitDepthSettings &c = selectedPreset->channelBitDepthSettings;
    labelRGBAChannels->setText(QStringLiteral("%1-%2-%3-%4").arg(c.redBits).arg(c.greenBits).arg(c.blueBits).arg(
        c.alphaBits));
}

// Rebuilds the preset's palette: default colors, then the file if the file entry is chosen, then
// the channel reduction, and last the copy for the preview. An unreadable file is reported and
// leaves the default colors.
void TDlgProjectPresetEdit::loadPalette()
{
    TProjectPreset &p = *selectedPreset;
    // Starting over each time keeps reductions from piling up: going from 8 bits to 4 and back to
    // 8 gives the full colors again, which could not be regained from the reduced table.
    p.paletteData = defaultColorPalette;
    // An empty folder stands for the palettes folder, the convention
    // buttonOpenColorPaletteManagerClick writes by.
    const QString fileName =
        p.paletteFile.isEmpty() ? QString()
                                : joinPath(p.paletteFolder.isEmpty() ? getPalettesFolder() : p.paletteFolder, p.paletteFile);
    comboboxColorPalette->setItemText(1, p.paletteFile.isEmpty()
                                             ? FInitialPaletteComboboxFileLabel + QStringLiteral(" ---")
                                             : FInitialPaletteComboboxFileLabel + QLatin1Char(' ') + p.paletteFile);
    // With the default entry chosen the file name stays in the preset, so switching back to the
    // file entry loads it without asking.
    if (comboboxColorPalette->currentIndex() == 1 && !fileName.isEmpty()) {
        QString error;
        TFileAccessorManager *accessors = fileAccessorManager();
        TPaletteFileAccessor *accessor = accessors ? accessors->getMatchingPaletteFileAccessor(fileName, error) : nullptr;
        // The accessor reads into a copy, so a load that fails midway cannot leave a half-read
        // palette in the preset.
        TRGBTable8 table = p.paletteData;
        if (!accessor) {
            if (error.isEmpty())
                error = getTextValueWithArgs(QStringLiteral("STRING_CONST.presetManagement.error.unknownPaletteFile"),
                                             {fileName});
        } else if (accessor->loadFromFile(fileName, table)) {
            p.paletteData = table;
            // Drops any text left by the search for an accessor, which would otherwise be shown
            // although the load succeeded.
            error.clear();
        } else {
            error = accessor->lastError();
        }
        if (!error.isEmpty())
            messageDlg(error, mtError, TMsgDlgButtons{mbOK});
    }
    // The preset's own palette data is reduced, not only the preview: the gradients and the
    // colour constraints are edited over it and must see the colours a new project will have.
    const TChannelBitDepthSettings &c = p.channelBitDepthSettings;
    // The check box is asked and not channelBitDepthDefined, which is written only on OK. Alpha
    // plays no part: at 8-8-8 the table stays as it is, whatever the alpha bits.
    if (checkBoxRGBAChannels->isChecked() && (c.redBits != 8 || c.greenBits != 8 || c.blueBits != 8))
        TColorProcessing::rebitTableChannels(&p.paletteData, c.redBits, c.greenBits, c.blueBits);
    // The bar, the swatches and the palette pickers read this copy, so it must be taken after the
    // reduction and before they are redrawn.
    FPreviewPalette = p.paletteData;
    imagePalettePreview->update();
    updateSwatches();
}

// Redraws both swatches from the preset and the preview palette. Needed after a new palette too,
// as the same index may then show another color.
void TDlgProjectPresetEdit::updateSwatches()
{
    if (FUpdating)
        return;
    const TProjectPreset &p = *selectedPreset;
    // Entry 4 shows the free color. The other entries take the indexed branch, though the panel is
    // visible only for entry 1.
    if (ComboBoxBackground->currentIndex() == 4)
        TColorDialogUtil::printColor(shapeBackgroundColor, labelBackgroundColor, p.backgroundColor);
    else
        TColorDialogUtil::printColorIndexed(shapeBackgroundColor, labelBackgroundColor, FPreviewPalette,
                                            std::clamp(p.backgroundColorIndex, 0, 255));
    TColorDialogUtil::printColorIndexed(shapeTransparentColorIndex, labelTransparentColorIndex, FPreviewPalette,
                                        std::clamp(p.transparencyColorIndex, 0, 255));
}

// Choosing the file entry while no file is known asks for one. The button's handler loads the
// palette itself, even after a cancel, hence the early return.
void TDlgProjectPresetEdit::comboboxColorPaletteChange()
{
    if (comboboxColorPalette->currentIndex() == 1 && selectedPreset->paletteFile.isEmpty()) {
        buttonOpenColorPaletteManagerClick();
        return;
    }
    loadPalette();
}

// Lets the user choose a palette file, starting from the current one, and stores its name and
// folder in the preset at once.
void TDlgProjectPresetEdit::buttonOpenColorPaletteManagerClick()
{
    TProjectPreset &p = *selectedPreset;
    QString fileName;
    if (!p.paletteFile.isEmpty())
        fileName = joinPath(p.paletteFolder.isEmpty() ? getPalettesFolder() : p.paletteFolder, p.paletteFile);
    if (selectPaletteFileWithDialog(this, fileName)) {
        const QFileInfo info(fileName);
        QString folder = info.absolutePath();
        // absolutePath gives no slash at the end except for a root folder. One is added because
        // the next line compares plain text with getPalettesFolder().
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        // Files in the palettes folder are stored without a folder, so a later load looks wherever
        // getPalettesFolder() points at that time. Other files keep their full folder.
        p.paletteFolder = folder == getPalettesFolder() ? QString() : folder;
        p.paletteFile = info.fileName();
        comboboxColorPalette->setCurrentIndex(1);
    }
    // Runs after a cancel too: the file entry may just have been selected without a file, and the
    // label and preview must then show that.
    loadPalette();
}

void TDlgProjectPresetEdit::btnDefineRGBAChannelsClick()
{
    // Edited as a copy, so a cancelled dialog leaves the preset's bits untouched.
    TChannelBitDepthSettings bits = selectedPreset->channelBitDepthSettings;
    if (!editChannelBitDepths(this, bits))
        return;
    selectedPreset->channelBitDepthSettings = bits;
    updateChannelLabel();
    // Comes after the new bits are stored, because loadPalette reads them from the preset to
    // reduce the colors.
    loadPalette();
}

void TDlgProjectPresetEdit::btnEditGradientsClick()
{
    TProjectPreset &p = *selectedPreset;
    // The palette may have been reloaded or reduced since the gradients were last worked on, so
    // they are updated over the current colors before the dialog opens. The dialog gets the
    // preset's own collection, and its result is not looked at.
    p.gradients->updateGradients(&p.paletteData);
    TDlgGradients dialog(this, p.gradients.get(), p.paletteData, nullptr);
    dialog.exec();
}

void TDlgProjectPresetEdit::btnEditColorConstraintsClick()
{
    editColorConstraintSettings(this, *selectedPreset->colorConstraints, selectedPreset->paletteData);
}

void TDlgProjectPresetEdit::shapeBackgroundColorClick()
{
    TProjectPreset &p = *selectedPreset;
    // The filter passes on every release over the swatch, so the tick is checked here instead of
    // relying on the panel being disabled.
    if (!checkBoxBackground->isChecked())
        return;
    if (ComboBoxBackground->currentIndex() == 1) {
        // The picker works on a clamped copy; the preset's index changes only when a choice is
        // confirmed.
        int32_t index = std::clamp(p.backgroundColorIndex, 0, 255);
        if (TColorDialogUtil::selectColorPaletteEntry(shapeBackgroundColor, FPreviewPalette, index))
            p.backgroundColorIndex = index;
    } else {
        // Reached for entry 4, as the panel is hidden for the others. The preset holds red in the
        // high byte while the color dialog takes it in the low one, so the value is swapped on the
        // way in and again on the way out.
        uint32_t color = swapRedBlue(p.backgroundColor);
        TColorDialogUtil::selectColor(color);
        p.backgroundColor = swapRedBlue(color) & 0xFFFFFFu;
    }
    updateSwatches();
}

// Picks the transparent palette index in the same way as the background index, from the reduced
// colors of the preview.
void TDlgProjectPresetEdit::shapeTransparentColorIndexClick()
{
    TProjectPreset &p = *selectedPreset;
    if (!checkBoxTransparency->isChecked())
        return;
    int32_t index = std::clamp(p.transparencyColorIndex, 0, 255);
    if (TColorDialogUtil::selectColorPaletteEntry(shapeTransparentColorIndex, FPreviewPalette, index))
        p.transparencyColorIndex = index;
    updateSwatches();
}

// Writes the controls to the preset. Unticked groups get the empty value that FormShow reads as
// not defined; what the sub-dialogs and swatches changed is already there.
void TDlgProjectPresetEdit::OKBtnClick()
{
    // OK can be triggered by Enter while a spin box still has the focus. A text such as 2 in a
    // field that starts at 4 is not yet a value, and this call settles it before the values are
    // read.
    for (QSpinBox *spin : findChildren<QSpinBox *>())
        spin->interpretText();
    TProjectPreset &p = *selectedPreset;
    p.title = editPresetName->text();
    // Set before the tile size, whose condition below reads the new project type.
    p.projectType = TProjectType(std::clamp(ComboBoxMediaType->currentIndex(), 0, 2));

    if (checkBoxCanvasSize->isChecked()) {
        p.canvasWidth = spinCanvasWidth->value();
        p.canvasHeight = spinCanvasHeight->value();
    } else {
        p.canvasWidth = p.canvasHeight = 0;
    }
    p.frameCount = checkBoxFrameCount->isChecked() ? spinEditFrameCount->value() : 0;
    if (checkBoxTileSize->isChecked() && p.projectType == ptTileMap) {
        p.tileWidth = spinTileWidth->value();
        p.tileHeight = spinTileHeight->value();
        p.tileMirrorX = checkBoxTileMirrorX->isChecked();
        p.tileMirrorY = checkBoxTileMirrorY->isChecked();
    } else {
        p.tileWidth = p.tileHeight = 0;
    }
    // The file chosen stays with the preset only while the file entry is checked.
    if (!checkBoxColorPalette->isChecked() || comboboxColorPalette->currentIndex() != 1) {
        p.paletteFile.clear();
        p.paletteFolder.clear();
    }
    p.channelBitDepthDefined = checkBoxRGBAChannels->isChecked();
    // The mode comes from the table by entry number. The color and the index were stored when they
    // were picked, and they stay in the preset whatever the mode.
    p.backgroundPresetMode =
        checkBoxBackground->isChecked() ? backgroundModes[std::clamp(ComboBoxBackground->currentIndex(), 0, 4)]
                                        : bpbUndefined;
    p.transparencyPresetMode =
        checkBoxTransparency->isChecked() ? transparencyModes[std::clamp(comboboxTransparency->currentIndex(), 0, 2)]
                                          : tpmUndefined;
    if (checkBoxDrawingGrid->isChecked()) {
        p.drawingGridSize = TPoint(spinEditDrawingGridWidth->value(), spinEditDrawingGridHeight->value());
    } else {
        p.drawingGridSize = TPoint(0, 0);
    }
    p.showDrawingGrid = checkBoxShowDrawingGrid->isChecked();
    if (checkBoxLockGrid->isChecked()) {
        p.lockGridSize = TPoint(spinEditLockGridWidth->value(), spinEditLockGridHeight->value());
    } else {
        p.lockGridSize = TPoint(0, 0);
    }
    p.enableLockGrid = checkBoxEnableLockGrid->isChecked();
    p.pixelSize = checkBoxPixelRatio->isChecked() ? TPoint(spinEditPixelWidth->value(), spinEditPixelHeight->value())
                                                  : TPoint(0, 0);
    // Stores the accessor's type id held as the entry's data, not the description on screen; an
    // empty string means no type is defined.
    p.imageFileType = checkBoxImageFileType->isChecked() ? filterComboBoxImageFileType->currentData().toString()
                                                         : QString();
    p.animationFileType = checkBoxAnimationFileType->isChecked()
                              ? filterComboBoxAnimationFileType->currentData().toString()
                              : QString();
    // Gradients and constraints are emptied only now, so unticking a box and ticking it again
    // before OK loses nothing.
    if (!checkBoxGradients->isChecked())
        p.gradients->clear();
    if (!checkBoxColorConstraints->isChecked())
        p.colorConstraints->reset();
    p.notes = editNotes->notes();
    setModalResult(mrOk);
}

// Enter in either form clicks OK and goes no further, so the base class cannot act on the same key
// press a second time. Other keys reach the base class.
void TDlgProjectPresetEdit::keyPressEvent(QKeyEvent *event)
{
    // Enter belongs to the notes while they have the focus.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !editNotes->hasFocus()) {
        if (OKBtn->isEnabled())
            OKBtn->click();
        return;
    }
    TBaseForm::keyPressEvent(event);
}
