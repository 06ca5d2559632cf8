/*
 * Lists the halftone patterns of a manager as rows with a title and a preview, and lets the user
 * pick one. The dialog's rebuild makes a row for each pattern that passes the type filter; the
 * rows report clicks through callbacks, and selectEntry keeps one of them highlighted and enables
 * OK. OK or a double click puts the row's pattern into selectedHalftonePattern and closes the
 * window. Rows hold pointers to the manager's patterns, so each reload of a folder here is
 * followed by a rebuild. The function at the end wraps all this in one modal call that copies the
 * choice into the caller's pattern.
 */
#include "tools/ui/DlgHalftonePatternManagement.h"

#include "core/DialogService.h"
#include "core/LanguageFile.h"
#include "fileio/HalftonePatternManager.h"
#include "painting/PaintModeSettings.h"
#include "tools/ui/HalftonePatternSlotRenderer.h"
#include "tools/ui/PaintBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// The highlight of the selected row of the pattern, gradient and palette-file lists.
const QColor selectionHighlight(0x37, 0x84, 0xA8);

} // namespace

// --- entry ------------------------------------------------------------------------------------

TFrameHalftonePatternManagementEntry::TFrameHalftonePatternManagementEntry(QWidget *parent) : QFrame(parent)
{
    // An option panel: its components' language-file keys carry its class name.
    setProperty(languageTextRootProperty, true);
    // Needed for the selection colour: without it Qt would not fill the row with the Window colour
    // that setSelected changes.
    setAutoFillBackground(true);
    resize(540, 82);
    LabelName = new QLabel(this);
    LabelName->setObjectName(QStringLiteral("LabelName"));
    LabelName->setGeometry(8, 4, 520, 18);
    imagePatternPreview = new TPaintBox(this);
    imagePatternPreview->setObjectName(QStringLiteral("imagePatternPreview"));
    imagePatternPreview->move(8, 24);
    // A paint only draws: asking for another paint from here would paint for ever.
    imagePatternPreview->onPaint = [this] { drawPattern(); };
    separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    // Clicks on the label and the preview go to those children first; the filter lets them select
    // the row as well.
    LabelName->installEventFilter(this);
    imagePatternPreview->installEventFilter(this);
}

// Has to run once after construction. The layout comes first because loadError is read after it. A
// null pattern gives an empty label and a black preview.
void TFrameHalftonePatternManagementEntry::initialize(TManagedHalftonePattern *managedHalftonePattern,
                                                      TPoint pixelSize)
{
    FPattern = managedHalftonePattern;
    FPixelSize = pixelSize;
    layoutEntry();
    // The layout loaded the pattern: a pattern that could not be taken says why.
    QString label = FPattern != nullptr ? FPattern->title() : QString();
    // The error follows the title: a pattern "Dots" with the error "bad size" reads "Dots: bad
    // size".
    if (FPattern != nullptr && !FPattern->loadError().isEmpty())
        label += QStringLiteral(": ") + FPattern->loadError();
    LabelName->setText(label);
    draw();
    setSelected(false);
}

// Sizes the row around its preview. A fixed pattern of 16 x 8 with pixel size 2 x 1 gets a preview
// of 64 x 16; starting at y 24 it ends at 40, the separator lies at 47 and the row is 50 high.
// Other patterns, and a missing one, use 512 x 48, which gives a row 82 high.
void TFrameHalftonePatternManagementEntry::layoutEntry()
{
    THalftonePattern *pattern = FPattern != nullptr ? FPattern->pattern() : nullptr;
    // The limits keep the preview at least 1 x 1, and a pixel size of zero or less counts as 1.
    if (pattern != nullptr && pattern->patternType() == ptFixed)
        imagePatternPreview->resize(std::max(1, pattern->width() * 2 * std::max(1, FPixelSize.x)),
                                    std::max(1, pattern->height() * 2 * std::max(1, FPixelSize.y)));
    else
        imagePatternPreview->resize(512, 48);
    const int bottom = imagePatternPreview->y() + imagePatternPreview->height();
    // The line spans the row or the preview with its margins, whichever is wider: 540 for a row of
    // 540 with a 512 preview, since 512 + 16 is only 528.
    separator->setGeometry(0, bottom + 8 - 1, std::max(width(), imagePatternPreview->width() + 16), 2);
    setFixedHeight(bottom + 10);
    setMinimumWidth(imagePatternPreview->width() + 16);
}

// For changes from outside a paint: renders into the canvas and then asks for a repaint. The paint
// handler calls drawPattern instead, which leaves out that request.
void TFrameHalftonePatternManagementEntry::draw()
{
    drawPattern();
    imagePatternPreview->update();
}

// Renders white on black into the preview's canvas. The fill comes first, so a row without a
// pattern stays black and nothing of an earlier drawing remains.
void TFrameHalftonePatternManagementEntry::drawPattern()
{
    QImage &image = imagePatternPreview->canvas();
    image.fill(Qt::black);
    THalftonePattern *pattern = FPattern != nullptr ? FPattern->pattern() : nullptr;
    if (pattern == nullptr)
        return;
    if (pattern->patternType() == ptFixed)
        THalftonePatternSlotRenderer::renderFixedTransitionPattern(image, pattern, 0xFFFFFFFFu, 0xFF000000u,
                                                                   FPixelSize, 2);
    else
        THalftonePatternSlotRenderer::renderScaledHalftonePattern(image, pattern, 0xFFFFFFFFu, 0xFF000000u, -1, 0,
                                                                  image.width(), FPixelSize, 2);
}

// The unselected colours come from the application's palette, not from the row's own, which may
// still hold the highlight. The label gets the same palette so that its text changes with the
// background.
void TFrameHalftonePatternManagementEntry::setSelected(bool value)
{
    FSelected = value;
    QPalette palette = this->palette();
    if (value) {
        palette.setColor(QPalette::Window, selectionHighlight);
        palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::HighlightedText));
    } else {
        palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
        palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
    }
    setPalette(palette);
    LabelName->setPalette(palette);
}

// Only listens: the event is passed on, so a press that the child ignores may reach
// mousePressEvent too. The second call just selects the same row again.
bool TFrameHalftonePatternManagementEntry::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && onSelection)
        onSelection(this);
    else if (event->type() == QEvent::MouseButtonDblClick && onDoubleClick)
        onDoubleClick(this);
    return QFrame::eventFilter(watched, event);
}

// Receives presses on the row's bare area. The mouse button is not checked, so a right click
// selects too.
void TFrameHalftonePatternManagementEntry::mousePressEvent(QMouseEvent *event)
{
    if (onSelection)
        onSelection(this);
    QFrame::mousePressEvent(event);
}

// The base class is called after the callback, so a handler must not delete the row. The dialog's
// handler only selects it and sets the modal result.
void TFrameHalftonePatternManagementEntry::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (onDoubleClick)
        onDoubleClick(this);
    QFrame::mouseDoubleClickEvent(event);
}

// --- dialog -----------------------------------------------------------------------------------

TDlgHalftonePatternManagement::TDlgHalftonePatternManagement(QWidget *parent, THalftonePatternManager *manager)
    : TBaseForm(parent), FManager(manager)
{
    setObjectName(QStringLiteral("DlgHalftonePatternManagement"));
    setWindowTitle(tr("Halftone patterns"));
    auto *layout = new QVBoxLayout(this);
    auto *folderRow = new QHBoxLayout;
    LabelFolder = new QLabel(this);
    LabelFolder->setObjectName(QStringLiteral("LabelFolder"));
    LabelFolder->setMinimumWidth(300);
    btnChooseFolder = new QPushButton(tr("Folder..."), this);
    btnChooseFolder->setObjectName(QStringLiteral("btnChooseFolder"));
    btnRefresh = new QPushButton(tr("Refresh"), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnOpenExplorerFolder = new QPushButton(tr("Open folder"), this);
    btnOpenExplorerFolder->setObjectName(QStringLiteral("btnOpenExplorerFolder"));
    folderRow->addWidget(LabelFolder, 1);
    folderRow->addWidget(btnChooseFolder);
    folderRow->addWidget(btnRefresh);
    folderRow->addWidget(btnOpenExplorerFolder);
    layout->addLayout(folderRow);
    checkBoxOnlyShowMatching = new QCheckBox(tr("Only show patterns that suit"), this);
    checkBoxOnlyShowMatching->setObjectName(QStringLiteral("checkBoxOnlyShowMatching"));
    // Ticked from the start, so even when non-matching patterns are allowed they appear only after
    // the user clears the box.
    checkBoxOnlyShowMatching->setChecked(true);
    layout->addWidget(checkBoxOnlyShowMatching);
    labelNoPaletteFileFound = new QLabel(tr("No pattern file was found in this folder."), this);
    labelNoPaletteFileFound->setObjectName(QStringLiteral("labelNoPaletteFileFound"));
    labelNoPaletteFileFound->setAlignment(Qt::AlignCenter);
    scrollBox = new QScrollArea(this);
    scrollBox->setObjectName(QStringLiteral("scrollBox"));
    scrollBox->setWidgetResizable(true);
    scrollBox->setMinimumSize(560, 300);
    // The wheel is handled in eventFilter, with a fixed step per notch.
    scrollBox->viewport()->installEventFilter(this);
    layout->addWidget(labelNoPaletteFileFound);
    layout->addWidget(scrollBox, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OKBtn = new QPushButton(tr("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(tr("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);

    connect(btnChooseFolder, &QPushButton::clicked, this, &TDlgHalftonePatternManagement::btnChooseFolderClick);
    connect(btnRefresh, &QPushButton::clicked, this, &TDlgHalftonePatternManagement::btnRefreshClick);
    connect(btnOpenExplorerFolder, &QPushButton::clicked, this,
            &TDlgHalftonePatternManagement::btnOpenExplorerFolderClick);
    connect(OKBtn, &QPushButton::clicked, this, &TDlgHalftonePatternManagement::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    // Uses clicked, not toggled, so only the user's action rebuilds the list. The rebuild drops
    // the selection; preselect brings back the row of selectedHalftonePattern, not one that was
    // merely clicked.
    connect(checkBoxOnlyShowMatching, &QCheckBox::clicked, this, [this] {
        rebuild();
        preselect();
    });
}

TDlgHalftonePatternManagement::~TDlgHalftonePatternManagement() = default;

// The manager given to the constructor goes before the shared one. It is looked up at each use and
// may be null, so callers have to check.
THalftonePatternManager *TDlgHalftonePatternManagement::manager() const
{
    return FManager != nullptr ? FManager : halftonePatternManagerInstance();
}

void TDlgHalftonePatternManagement::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // A window restored from minimised keeps its rows and the row the user chose.
    if (!event->spontaneous())
        prepareShow();
}

// Shortened in the middle, so the start and the end of the path stay readable; the tool tip holds
// it in full. The label may not have its final width yet, hence the lower limit of 300, its
// minimum width.
void TDlgHalftonePatternManagement::showFolder()
{
    const QString folder = manager() != nullptr ? manager()->folder() : QString();
    LabelFolder->setToolTip(folder);
    LabelFolder->setText(LabelFolder->fontMetrics().elidedText(folder, Qt::ElideMiddle,
                                                                std::max(LabelFolder->width(), 300)));
}

// The caller's settings (pattern types, pixel size, allowNonMatching, the current pattern) must be
// in place by now. The rows are made before preselect, which searches them.
void TDlgHalftonePatternManagement::prepareShow()
{
    showFolder();
    checkBoxOnlyShowMatching->setVisible(allowNonMatching);
    rebuild();
    preselect();
}

// Replaces all rows and leaves none selected. It deletes the old rows at once, so it must not be
// called from a row's own callback.
void TDlgHalftonePatternManagement::rebuild()
{
    scrollBox->verticalScrollBar()->setValue(0);
    // The pointers to the rows are dropped before the container that owns the rows is deleted.
    FSelectedEntry = nullptr;
    FEntries.clear();
    // After takeWidget the scroll area no longer owns the container, so it has to be deleted here.
    if (QWidget *old = scrollBox->takeWidget())
        delete old; // the entries go with their container
    FEntryContainer = new QWidget;
    FEntryContainer->setObjectName(QStringLiteral("entryContainer"));
    auto *column = new QVBoxLayout(FEntryContainer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    THalftonePatternManager *patterns = manager();
    const int32_t count = patterns != nullptr ? patterns->count() : 0;
    for (int32_t j = 0; j < count; ++j) {
        TManagedHalftonePattern *pattern = patterns->pattern(j);
        THalftonePattern *matrix = pattern->pattern();
        // A file that gave no pattern counts as repeating. It is listed when repeating patterns
        // are wanted, and its row can then show the load error.
        const TPatternType type = matrix != nullptr ? matrix->patternType() : ptRepeating;
        // A type outside patternTypes gets through only if allowNonMatching is set and the box is
        // cleared. With only ptFixed wanted and allowNonMatching false, a repeating pattern is
        // skipped whatever the box says.
        if (!patternTypes.contains(type) && !(allowNonMatching && !checkBoxOnlyShowMatching->isChecked()))
            continue;
        auto *entry = new TFrameHalftonePatternManagementEntry(FEntryContainer);
        // The number is the pattern's index in the manager, not the row's position: if pattern 0
        // is filtered out, the first row ends in 1.
        entry->setObjectName(QStringLiteral("FrameHalftonePatternManagementEntry%1").arg(j));
        entry->initialize(pattern, pixelSize);
        entry->onSelection = [this](TFrameHalftonePatternManagementEntry *e) { selectEntry(e); };
        // The row is selected first because OKBtnClick takes the pattern from FSelectedEntry.
        entry->onDoubleClick = [this](TFrameHalftonePatternManagementEntry *e) {
            selectEntry(e);
            OKBtnClick();
        };
        column->addWidget(entry);
        FEntries.push_back(entry);
    }
    // Keeps a few rows together at the top instead of spreading them over the height.
    column->addStretch(1);
    scrollBox->setWidget(FEntryContainer);
    // Stays off until selectEntry runs, from preselect or a click.
    OKBtn->setEnabled(false);
    // Either the list or the notice is visible; the notice also appears when the filter leaves no
    // row.
    scrollBox->setVisible(!FEntries.empty());
    labelNoPaletteFileFound->setVisible(FEntries.empty());
}

// Compares file names, not pointers, because the caller's pattern may be an object of its own and
// not one of the manager's. Without a match nothing is selected and OK stays disabled.
void TDlgHalftonePatternManagement::preselect()
{
    if (selectedHalftonePattern == nullptr)
        return;
    for (TFrameHalftonePatternManagementEntry *entry : FEntries)
        if (entry->managedHalftonePattern()->fileName() == selectedHalftonePattern->fileName()) {
            selectEntry(entry);
            scrollBox->ensureWidgetVisible(entry);
            return;
        }
}

// Goes over all rows, so the earlier highlight is cleared in the same pass. A null entry would
// clear every row and disable OK.
void TDlgHalftonePatternManagement::selectEntry(TFrameHalftonePatternManagementEntry *entry)
{
    for (TFrameHalftonePatternManagementEntry *e : FEntries)
        e->setSelected(e == entry);
    FSelectedEntry = entry;
    OKBtn->setEnabled(entry != nullptr);
}

void TDlgHalftonePatternManagement::btnChooseFolderClick()
{
    THalftonePatternManager *patterns = manager();
    if (patterns == nullptr)
        return;
    // Passed in as the starting folder and overwritten with the choice; when the user cancels,
    // neither the manager nor the settings change.
    QString folder = patterns->folder();
    if (!dialogService().selectFolder(tr("Halftone pattern folder"), folder))
        return;
    patterns->loadPatterns(folder);
    if (paintModeSettings)
        paintModeSettings->halftonePatternsFolder = folder;
    showFolder();
    // No row is preselected after a change of folder, so OK waits for a new choice.
    rebuild();
}

// The list is rebuilt even without a manager and is then empty. The selection is not restored.
void TDlgHalftonePatternManagement::btnRefreshClick()
{
    if (THalftonePatternManager *patterns = manager())
        patterns->loadPatterns(QString());
    rebuild();
}

void TDlgHalftonePatternManagement::btnOpenExplorerFolderClick()
{
    THalftonePatternManager *patterns = manager();
    // Only an existing directory is handed to the desktop; otherwise the click does nothing.
    if (patterns == nullptr || patterns->folder().isEmpty() || !QFileInfo(patterns->folder()).isDir())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(patterns->folder()));
}

// The only place that changes selectedHalftonePattern, so a cancelled dialog leaves the caller's
// value. The result is borrowed from the manager.
void TDlgHalftonePatternManagement::OKBtnClick()
{
    if (FSelectedEntry == nullptr)
        return;
    selectedHalftonePattern = FSelectedEntry->managedHalftonePattern();
    setModalResult(mrOk);
}

bool TDlgHalftonePatternManagement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scrollBox->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // Qt reports 120 units per wheel notch, positive when turned away from the user. A value
        // of 240 is 2 notches and moves the list up by 80 pixels; the scroll bar itself limits the
        // value at both ends.
        const int notches = wheel->angleDelta().y() / 120;
        QScrollBar *bar = scrollBox->verticalScrollBar();
        bar->setValue(bar->value() - notches * 40);
        // Ends the event here, or the scroll area would scroll a second time by its own step.
        return true;
    }
    return TBaseForm::eventFilter(watched, event);
}

// The pattern is both input and output: it picks the preselected row and receives the choice on
// OK. On cancel it is unchanged and the answer is false. The dialog's type filter keeps its
// default.
bool selectHalftonePatternWithDialog(QWidget *owner, TPoint pixelSize, TManagedHalftonePattern &pattern)
{
    TDlgHalftonePatternManagement dialog(owner);
    dialog.pixelSize = pixelSize;
    dialog.selectedHalftonePattern = &pattern;
    if (dialog.exec() != mrOk || dialog.selectedHalftonePattern == nullptr)
        return false;
    // Copies the manager's pattern into the caller's object, which then needs no pointer into the
    // list. The test avoids assigning a pattern to itself when the caller passed the manager's
    // own.
    if (dialog.selectedHalftonePattern != &pattern)
        pattern.assign(dialog.selectedHalftonePattern);
    return true;
}
