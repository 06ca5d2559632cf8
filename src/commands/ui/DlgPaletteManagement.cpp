/*
 * Lists the palette files of one folder as clickable rows and hands back the name of the chosen
 * file. Showing the dialog sets the folder, lets rebuild load and sort the palettes and make a row
 * for each, and then selects the row of the file passed in. Rows report clicks through callbacks
 * to selectEntry, which keeps FSelectedEntry, the row colours and the OK button in step. Rows hold
 * plain pointers to palettes that the manager owns, so a new load has to be followed by new rows.
 */
#include "commands/ui/DlgPaletteManagement.h"

#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/LanguageFile.h"
#include "core/ui/SelectionHighlight.h"
#include "fileio/PaletteManager.h"
#include "image/ColorSlotRenderer.h"
#include "tools/ui/PaintBox.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

// The row's minimum width and the minimum width of the scroll area are both derived from this, so
// a wider bar widens the dialog too.
constexpr int32_t barWidth = 512;
constexpr int32_t barHeight = 10;
constexpr int32_t wheelStep = 40; // pixels per notch

// Packs a colour with red in the high byte and drops alpha: (255, 128, 0) becomes 0xFF8000.
uint32_t colorWord(const QColor &color)
{
    return (uint32_t(color.red()) << 16) | (uint32_t(color.green()) << 8) | uint32_t(color.blue());
}

// The folder part of a file name with its final separator ("" when there is none).
QString folderOfFile(const QString &fileName)
{
    // lastIndexOf gives -1 for a missing separator, so the larger result is the last separator of
    // either kind. In "a/b\c.pal" they are at 1 and 3, and left(4) keeps "a/b\".
    const qsizetype slash = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    return slash < 0 ? QString() : fileName.left(slash + 1);
}

// Shows the hourglass while a folder is read.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    // Qt stacks override cursors, and each one set needs exactly one restore. A copy would restore
    // a second time, so copying is ruled out.
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

} // namespace

// --- entry ------------------------------------------------------------------------------------

TFramePaletteManagementEntry::TFramePaletteManagementEntry(QWidget *parent) : QFrame(parent)
{
    // An option panel: its components' language-file keys carry its class name.
    setProperty(languageTextRootProperty, true);
    setObjectName(QStringLiteral("FramePaletteManagementEntry"));
    // Without this the Window colour that setSelected puts in the palette would not be painted
    // behind the row.
    setAutoFillBackground(true);
    LabelName = new QLabel(this);
    LabelName->setObjectName(QStringLiteral("LabelName"));
    LabelName->setGeometry(6, 4, barWidth, 18);
    imagePalettePreview = new TPaintBox(this);
    imagePalettePreview->setObjectName(QStringLiteral("imagePalettePreview"));
    imagePalettePreview->setGeometry(6, 26, barWidth, barHeight);
    // A paint only draws: asking for another paint from here would paint for ever.
    imagePalettePreview->onPaint = [this] { renderBar(); };
    separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setGeometry(0, 43, barWidth + 12, 2);
    setFixedHeight(45);
    setMinimumWidth(barWidth + 12);
    // The label and the bar cover much of the row and get the mouse events there first; the filter
    // turns those into the row's own callbacks.
    LabelName->installEventFilter(this);
    imagePalettePreview->installEventFilter(this);
}

void TFramePaletteManagementEntry::initialize(TManagedColorPalette *managedColorPalette)
{
    FManagedColorPalette = managedColorPalette;
    LabelName->setText(managedColorPalette != nullptr ? managedColorPalette->title : QString());
    // Comes after the palette is stored, because it also draws the bar from it. A null palette
    // gives an empty title and a plain bar.
    setSelected(false);
}

void TFramePaletteManagementEntry::setSelected(bool flag)
{
    FSelected = flag;
    // Starts from the row's current palette so that only the two roles set below change; the
    // colours of an unselected row are read afresh from the application.
    QPalette colors = palette();
    const QPalette style = QApplication::palette();
    if (flag) {
        colors.setColor(QPalette::Window, selectionHighlightQColor());
        colors.setColor(QPalette::WindowText, style.color(QPalette::HighlightedText));
    } else {
        colors.setColor(QPalette::Window, style.color(QPalette::Button));
        colors.setColor(QPalette::WindowText, style.color(QPalette::WindowText));
    }
    setPalette(colors);
    LabelName->setPalette(colors);
    drawBar();
}

void TFramePaletteManagementEntry::drawBar()
{
    // Drawn at once as well as in the paint, so the canvas is already up to date when update()
    // schedules the repaint.
    renderBar();
    imagePalettePreview->update();
}

void TFramePaletteManagementEntry::renderBar()
{
    QImage &canvas = imagePalettePreview->canvas();
    // Taken from the application's palette and not from the row's, so selecting a row does not
    // tint its bar.
    const uint32_t background = colorWord(QApplication::palette().color(QPalette::Window));
    if (FManagedColorPalette != nullptr)
        TColorSlotRenderer::renderMinimalTableBar(FManagedColorPalette->RGBTable, canvas, background,
                                                  canvas.width(), canvas.height());
    else
        canvas.fill(QColor::fromRgb(background));
}

bool TFramePaletteManagementEntry::eventFilter(QObject *watched, QEvent *event)
{
    // Taken here so that the click does not reach the row a second time.
    if (event->type() == QEvent::MouseButtonPress) {
        if (onSelection)
            onSelection(this);
        return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (onDoubleClick)
            onDoubleClick(this);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void TFramePaletteManagementEntry::mousePressEvent(QMouseEvent *event)
{
    // Reached for presses outside the label and the bar. The callback must leave the row alive,
    // since the base class handler still runs on it afterwards.
    if (onSelection)
        onSelection(this);
    QFrame::mousePressEvent(event);
}

void TFramePaletteManagementEntry::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (onDoubleClick)
        onDoubleClick(this);
    // Qt's default double-click handler calls mousePressEvent, so onSelection runs once more here.
    // A selection callback therefore has to bear being repeated for the same row, as selectEntry
    // does.
    QFrame::mouseDoubleClickEvent(event);
}

// --- dialog -----------------------------------------------------------------------------------

TDlgPaletteManagement::TDlgPaletteManagement(QWidget *parent)
    : TBaseForm(parent), FColorPaletteManager(std::make_unique<TColorPaletteManager>())
{
    setObjectName(QStringLiteral("DlgPaletteManagement"));
    setBorderStyle(bsSizeable);
    setWindowTitle(QStringLiteral("Palette files"));
    auto *layout = new QVBoxLayout(this);
    auto *folderRow = new QHBoxLayout;
    LabelFolder = new QLabel(this);
    LabelFolder->setObjectName(QStringLiteral("LabelFolder"));
    LabelFolder->setMinimumWidth(200);
    // An ignored width keeps a long folder path from widening the dialog; showFolder shortens the
    // text to the room there is.
    LabelFolder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    btnChooseFolder = new QPushButton(QStringLiteral("Folder..."), this);
    btnChooseFolder->setObjectName(QStringLiteral("btnChooseFolder"));
    folderRow->addWidget(LabelFolder, 1);
    folderRow->addWidget(btnChooseFolder);
    layout->addLayout(folderRow);

    labelNoPaletteFileFound = new QLabel(QStringLiteral("No palette file was found in this folder."), this);
    labelNoPaletteFileFound->setObjectName(QStringLiteral("labelNoPaletteFileFound"));
    labelNoPaletteFileFound->setAlignment(Qt::AlignCenter);
    labelNoPaletteFileFound->setMinimumHeight(40);
    scrollBox = new QScrollArea(this);
    scrollBox->setObjectName(QStringLiteral("scrollBox"));
    scrollBox->setWidgetResizable(true);
    scrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The horizontal scroll bar is off, so the width has to hold a full row plus the vertical
    // scroll bar, or the bars would be cut with no way to reach the rest.
    scrollBox->setMinimumSize(barWidth + 12 + scrollBox->verticalScrollBar()->sizeHint().width() + 4, 320);
    // Wheel events arrive at the viewport, not at the scroll area itself, so the filter that sets
    // the scroll step goes there.
    scrollBox->viewport()->installEventFilter(this);
    layout->addWidget(labelNoPaletteFileFound);
    layout->addWidget(scrollBox, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    OKBtn->setEnabled(false);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);

    connect(btnChooseFolder, &QPushButton::clicked, this, &TDlgPaletteManagement::btnChooseFolderClick);
    connect(OKBtn, &QPushButton::clicked, this, &TDlgPaletteManagement::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
}

// Defined here, where TColorPaletteManager is complete; the header only declares it, and
// unique_ptr needs the full type to delete it.
TDlgPaletteManagement::~TDlgPaletteManagement() = default;

void TDlgPaletteManagement::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Only a show made by the program loads the list. Restoring a minimized window is spontaneous
    // and keeps the rows and the selection.
    if (!event->spontaneous())
        FormShow();
}

void TDlgPaletteManagement::FormShow()
{
    const QFileInfo preselected(selectedPaletteFile);
    // A name that is not an existing file counts as no preselection for the folder, and the empty
    // string makes setFolder fall back to the palettes folder.
    if (!selectedPaletteFile.isEmpty() && preselected.isFile())
        setFolder(folderOfFile(selectedPaletteFile));
    else
        setFolder(QString());
    // The order matters: rebuild reads the folder set above and clears the selection, so the
    // preselection has to come last.
    rebuild();
    preselect();
}

void TDlgPaletteManagement::setFolder(const QString &folder)
{
    FFolder = !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : getPalettesFolder();
    showFolder();
}

void TDlgPaletteManagement::showFolder()
{
    LabelFolder->setToolTip(FFolder);
    // The middle is cut out so that the drive and the last folder tend to stay readable; the
    // tooltip holds the full path. The floor of 40 pixels covers a label that has hardly any
    // width.
    LabelFolder->setText(
        LabelFolder->fontMetrics().elidedText(FFolder, Qt::ElideMiddle, std::max(LabelFolder->width(), 40)));
}

void TDlgPaletteManagement::resizeEvent(QResizeEvent *event)
{
    TBaseForm::resizeEvent(event);
    // The shortened text fits one width only, so it is made again from FFolder at each resize.
    showFolder();
}

void TDlgPaletteManagement::rebuild()
{
    const TWaitCursor wait;
    FColorPaletteManager->loadPalettes(FFolder, maxPaletteFiles);
    FColorPaletteManager->sort();
    scrollBox->verticalScrollBar()->setValue(0);
    // The pointers to the old rows are dropped before the rows are deleted, so neither the
    // selection nor the list is left pointing at freed widgets.
    FSelectedEntry = nullptr;
    FColorPaletteEntries.clear();
    // takeWidget hands ownership back, which is why the container is deleted here; on the first
    // run there is none and it returns null.
    if (QWidget *old = scrollBox->takeWidget())
        delete old; // the rows go with their container
    auto *container = new QWidget;
    container->setObjectName(QStringLiteral("entryContainer"));
    auto *column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto &palettes = FColorPaletteManager->colorPalettes();
    for (size_t i = 0; i < palettes.size(); ++i) {
        auto *entry = new TFramePaletteManagementEntry(container);
        entry->setObjectName(QStringLiteral("FramePaletteManagementEntry%1").arg(i));
        entry->initialize(palettes[i].get());
        entry->onSelection = [this](TFramePaletteManagementEntry *e) { selectEntry(e); };
        entry->onDoubleClick = [this](TFramePaletteManagementEntry *e) {
            // Selecting comes first because OKBtnClick takes the file from FSelectedEntry.
            selectEntry(e);
            OKBtnClick();
        };
        column->addWidget(entry);
        FColorPaletteEntries.push_back(entry);
    }
    // Takes up the spare height, so a few rows stay together at the top.
    column->addStretch(1);
    // The scroll area now owns the container and, through it, the rows; FColorPaletteEntries only
    // refers to them.
    scrollBox->setWidget(container);
    OKBtn->setEnabled(false);
    scrollBox->setVisible(!FColorPaletteEntries.empty());
    labelNoPaletteFileFound->setVisible(FColorPaletteEntries.empty());
}

void TDlgPaletteManagement::preselect()
{
    if (selectedPaletteFile.isEmpty())
        return;
    // Names are compared as plain strings, so the same file spelled with another separator is not
    // found. Without a match nothing is selected and OK stays disabled.
    for (TFramePaletteManagementEntry *entry : FColorPaletteEntries)
        if (entry->managedColorPalette()->fileName == selectedPaletteFile) {
            selectEntry(entry);
            scrollBox->ensureWidgetVisible(entry);
            return;
        }
}

void TDlgPaletteManagement::selectEntry(TFramePaletteManagementEntry *entry)
{
    // Only rows whose state changes are touched, as setSelected redraws the bar. A null entry
    // matches no row, so it clears the selection and disables OK.
    for (TFramePaletteManagementEntry *e : FColorPaletteEntries)
        if (e->selected() != (e == entry))
            e->setSelected(e == entry);
    FSelectedEntry = entry;
    OKBtn->setEnabled(entry != nullptr);
}

void TDlgPaletteManagement::btnChooseFolderClick()
{
    // Works on a copy, so a cancelled folder choice leaves FFolder and the rows as they were.
    QString folder = FFolder;
    if (!dialogService().selectFolder(QString(), folder))
        return;
    setFolder(folder);
    rebuild();
}

void TDlgPaletteManagement::OKBtnClick()
{
    // Enter reaches here through the default button only while it is enabled.
    if (FSelectedEntry == nullptr || FSelectedEntry->managedColorPalette() == nullptr)
        return;
    selectedPaletteFile = FSelectedEntry->managedColorPalette()->fileName;
    setModalResult(mrOk);
}

void TDlgPaletteManagement::keyPressEvent(QKeyEvent *event)
{
    // Enter means OK, and only while a row is chosen (never another button that has the focus).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (OKBtn->isEnabled())
            OKBtn->click();
        // The key is used up even while OK is disabled, so the base class cannot act on it.
        return;
    }
    TBaseForm::keyPressEvent(event);
}

bool TDlgPaletteManagement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scrollBox->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Qt reports 120 units for one notch of a usual wheel. A delta of 240 is two notches and
        // lowers the scroll value by 80 pixels; the scroll bar itself keeps the value within its
        // range.
        const int notches = wheel->angleDelta().y() / 120;
        QScrollBar *bar = scrollBox->verticalScrollBar();
        bar->setValue(bar->value() - notches * wheelStep);
        return true;
    }
    return TBaseForm::eventFilter(watched, event);
}

bool selectPaletteFileWithDialog(QWidget *parent, QString &fileName)
{
    TDlgPaletteManagement dialog(parent);
    dialog.selectedPaletteFile = fileName;
    // An empty name counts as no choice even after OK, so the caller's fileName changes only
    // together with a true result.
    if (dialog.exec() != mrOk || dialog.selectedPaletteFile.isEmpty())
        return false;
    fileName = dialog.selectedPaletteFile;
    return true;
}
