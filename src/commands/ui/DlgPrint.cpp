/*
 * Prints a range of a project's frames as a grid on paper, either to a printer or into a PDF file.
 * updatePrintInfo turns the controls and the paper into a frame size and a page count; paintFrames
 * reads that size later, so updatePrintInfo must run after a change of paper, size or project.
 * Both outputs share paintFrames: printFrames hands it the printer, printIntoPdf a PDF writer on
 * the device that printToFile supplies. FPrinting blocks a second print while one runs. Layout
 * lengths are whole hundredths of a millimetre. showPrintDialog sets the project before the dialog
 * is shown, because FormShow reads it.
 */
#include "commands/ui/DlgPrint.h"

#include "core/DialogService.h"
#include "core/FileWriteHook.h"
#include "core/Folders.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/FramePlanes.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "render/LayerFlattener.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The gap between two frames, in hundredths of a millimetre.
constexpr int64_t frameGap = 200;

QSpinBox *makeSpin(QWidget *parent, const char *name, int32_t minimum, int32_t maximum, int32_t value)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    // The range comes before the value: a new QSpinBox only accepts 0 to 99 and would clamp a
    // larger start value.
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption = QString())
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QRadioButton *makeRadio(QWidget *parent, const char *name, const QString &caption)
{
    auto *radio = new QRadioButton(caption, parent);
    radio->setObjectName(QLatin1String(name));
    return radio;
}

// The hourglass for as long as it lives.
class TBusyCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. The destructor
    // gives it on every way out of the block, and the deleted copy operations prevent a second
    // one.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};

// The PDF file under its temporary name, as the PDF writer fills it. The writer never asks whether
// a write went through, so the device remembers one that did not; it hands the data on in large
// blocks through the program's file layer, where a full disk shows as it does to the other writers.
class TPdfFileDevice : public QIODevice {
public:
    // Borrows the file, which must be open for writing and outlive the device. Nothing is written
    // on destruction, so bytes still held are lost unless finish() is called.
    explicit TPdfFileDevice(QFile &file) : FFile(file) {}

    // Writes what is still held; true when every byte reached the file.
    bool finish()
    {
        writeHeld();
        // The flush comes before the error check, since QFile buffers too and a full disk may only
        // show when its buffer is written out.
        return !FFailed && FFile.flush() && FFile.error() == QFileDevice::NoError;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (FFailed)
            return -1;
        // Data is gathered until at least 65536 bytes are held and then written in one go. A
        // success returned here may therefore only mean that the bytes were accepted; a later
        // block or finish() can still fail.
        FHeld.append(data, size);
        if (FHeld.size() >= blockSize)
            writeHeld();
        return FFailed ? -1 : size;
    }

private:
    static constexpr qsizetype blockSize = 1 << 16;

    void writeHeld()
    {
        if (FHeld.isEmpty() || FFailed)
            return;
        // The permission check runs first, so a refused write never touches the file. A short
        // write counts as a failure as well. Once FFailed is set it stays set, and the held bytes
        // are dropped either way.
        FFailed = !fileWriteAllowed(FFile.fileName()) || FFile.write(FHeld) != FHeld.size();
        FHeld.clear();
    }

    QFile &FFile;
    QByteArray FHeld;
    bool FFailed = false;
};

// Whether the file holds a whole PDF document: its header first and the end-of-file marker last
// (blanks and line breaks may follow it). A writer cut short by the disk leaves no marker.
bool isCompletePdf(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0 || file.read(5) != "%PDF-")
        return false;
    constexpr qint64 tailSize = 1024;
    // Only the end of the file is read: a file of 5000 bytes is read from offset 3976, and one
    // shorter than 1024 bytes from its start, as the negative offset is raised to 0.
    if (!file.seek(std::max<qint64>(file.size() - tailSize, 0)))
        return false;
    const QByteArray tail = file.read(tailSize);
    return file.error() == QFileDevice::NoError && tail.trimmed().endsWith("%%EOF");
}

// The A4 page with 25 mm margins on every side that the dialog starts with.
QPageLayout defaultPageLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(25, 25, 25, 25),
                       QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0));
}

} // namespace

// --- the system's printing -------------------------------------------------------------------------

TQtPrintService::TQtPrintService() = default;
TQtPrintService::~TQtPrintService() = default;

bool TQtPrintService::hasPrinter()
{
    return isPrinterInstalled();
}

// Creates the printer on first use and then returns the same one, so the paper and options chosen
// in one system dialog are still there for the next dialog and for the print itself.
QPrinter &TQtPrintService::printer()
{
    if (!FPrinter) {
        FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        FPrinter->setPageLayout(defaultPageLayout());
    }
    return *FPrinter;
}

bool TQtPrintService::execPrintDialog(QWidget *parent, QPrinter &printer)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool TQtPrintService::execPageSetupDialog(QWidget *parent, QPrinter &printer)
{
    QPageSetupDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool isPrinterInstalled()
{
    return !QPrinterInfo::availablePrinters().isEmpty();
}

// --- the dialog --------------------------------------------------------------------------------------

// The pictures of one print: the flattened frame and what goes onto the paper, both of the
// project's size.
struct TDlgPrint::TPrintBitmaps {
    // Receives the flattened frame with its alpha; paintFrames overwrites it for each frame.
    TBaseBitmap work;
    // The same frame mixed with the background into opaque pixels, which is what the painter
    // draws.
    QImage display;
    // The colour under transparent pixels, as 0xRRGGBB; white until createBitmaps sets it.
    uint32_t background = 0xFFFFFF;
};

// Builds the controls with their start values first and connects the recalculating signals last,
// so no calculation runs on a half-built dialog. A service passed in is kept as a plain pointer
// and must outlive the dialog; with null the dialog creates and owns one.
TDlgPrint::TDlgPrint(QWidget *parent, IPrintService *service) : TBaseForm(parent)
{
    if (!service) {
        FOwnService = std::make_unique<TQtPrintService>();
        service = FOwnService.get();
    }
    FService = service;

    setObjectName(QStringLiteral("DlgPrint"));
    setBorderStyle(bsDialog);
    setWindowTitle(QStringLiteral("Print"));

    auto *groupFrames = new QGroupBox(QStringLiteral("Frames"), this);
    groupFrames->setObjectName(QStringLiteral("groupFrames"));
    spinEditFirstFrame = makeSpin(groupFrames, "spinEditFirstFrame", 1, 9999, 1);
    spinEditLastFrame = makeSpin(groupFrames, "spinEditLastFrame", 1, 9999, 1);
    spinEditLastFrame->setToolTip(QStringLiteral("Double-click for the last frame of the project"));
    auto *framesLayout = new QHBoxLayout(groupFrames);
    framesLayout->addWidget(makeLabel(groupFrames, "lblFirstFrame", QStringLiteral("From")));
    framesLayout->addWidget(spinEditFirstFrame);
    framesLayout->addWidget(makeLabel(groupFrames, "lblLastFrame", QStringLiteral("to")));
    framesLayout->addWidget(spinEditLastFrame);
    framesLayout->addStretch(1);

    auto *groupSize = new QGroupBox(QStringLiteral("Size of a frame"), this);
    groupSize->setObjectName(QStringLiteral("groupSize"));
    radioByWidth = makeRadio(groupSize, "radioByWidth", QStringLiteral("Width in millimetres"));
    radioByWidth->setChecked(true);
    spinEditImageWidth = makeSpin(groupSize, "spinEditImageWidth", 10, 9999, 70);
    radioByResolution = makeRadio(groupSize, "radioByResolution", QStringLiteral("Dots per inch"));
    spinEditDpi = makeSpin(groupSize, "spinEditDpi", 10, 5000, 80);
    radioByFramesPerRow = makeRadio(groupSize, "radioByFramesPerRow", QStringLiteral("Frames per row"));
    spinEditFramesPerRow = makeSpin(groupSize, "spinEditFramesPerRow", 1, 50, 5);
    auto *sizeLayout = new QGridLayout(groupSize);
    sizeLayout->addWidget(radioByWidth, 0, 0);
    sizeLayout->addWidget(spinEditImageWidth, 0, 1);
    sizeLayout->addWidget(radioByResolution, 1, 0);
    sizeLayout->addWidget(spinEditDpi, 1, 1);
    sizeLayout->addWidget(radioByFramesPerRow, 2, 0);
    sizeLayout->addWidget(spinEditFramesPerRow, 2, 1);
    sizeLayout->setColumnStretch(2, 1);

    auto *groupInfo = new QGroupBox(QStringLiteral("Result"), this);
    groupInfo->setObjectName(QStringLiteral("groupInfo"));
    lblImageSize = makeLabel(groupInfo, "lblImageSize");
    lblFramesPerPage = makeLabel(groupInfo, "lblFramesPerPage");
    lblNumPages = makeLabel(groupInfo, "lblNumPages");
    lblPageSize = makeLabel(groupInfo, "lblPageSize");
    auto *infoLayout = new QGridLayout(groupInfo);
    infoLayout->addWidget(makeLabel(groupInfo, "lblImageSizeCaption", QStringLiteral("Frame size (mm):")), 0, 0);
    infoLayout->addWidget(lblImageSize, 0, 1);
    infoLayout->addWidget(makeLabel(groupInfo, "lblFramesPerPageCaption", QStringLiteral("Frames per page:")), 1, 0);
    infoLayout->addWidget(lblFramesPerPage, 1, 1);
    infoLayout->addWidget(makeLabel(groupInfo, "lblNumPagesCaption", QStringLiteral("Pages:")), 2, 0);
    infoLayout->addWidget(lblNumPages, 2, 1);
    infoLayout->addWidget(makeLabel(groupInfo, "lblPageSizeCaption", QStringLiteral("Page size (mm):")), 3, 0);
    infoLayout->addWidget(lblPageSize, 3, 1);
    infoLayout->setColumnStretch(1, 1);

    auto *groupOutput = new QGroupBox(QStringLiteral("Output"), this);
    groupOutput->setObjectName(QStringLiteral("groupOutput"));
    checkPrintToFile = new QCheckBox(QStringLiteral("Print to file (PDF)"), groupOutput);
    checkPrintToFile->setObjectName(QStringLiteral("checkPrintToFile"));
    editPdfFileName = new QLineEdit(groupOutput);
    editPdfFileName->setObjectName(QStringLiteral("editPdfFileName"));
    editPdfFileName->setMinimumWidth(260);
    btnChoosePdfFile = new QPushButton(QStringLiteral("..."), groupOutput);
    btnChoosePdfFile->setObjectName(QStringLiteral("btnChoosePdfFile"));
    auto *outputLayout = new QGridLayout(groupOutput);
    outputLayout->addWidget(checkPrintToFile, 0, 0, 1, 2);
    outputLayout->addWidget(editPdfFileName, 1, 0);
    outputLayout->addWidget(btnChoosePdfFile, 1, 1);
    outputLayout->setColumnStretch(0, 1);
    connect(checkPrintToFile, &QCheckBox::toggled, this, [this] { updateOutputControls(); });
    connect(btnChoosePdfFile, &QPushButton::clicked, this, &TDlgPrint::choosePdfFile);

    btnPageSetup = new QPushButton(QStringLiteral("Page setup..."), this);
    btnPageSetup->setObjectName(QStringLiteral("btnPageSetup"));
    btnPreviewPrint = new QPushButton(QStringLiteral("Preview and print..."), this);
    btnPreviewPrint->setObjectName(QStringLiteral("btnPreviewPrint"));
    btnPreviewPrint->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Close"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnPageSetup, &QPushButton::clicked, this, &TDlgPrint::btnPageSetupClick);
    connect(btnPreviewPrint, &QPushButton::clicked, this, &TDlgPrint::btnPreviewPrintClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnPageSetup);
    buttons->addStretch(1);
    buttons->addWidget(btnPreviewPrint);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(groupFrames);
    layout->addWidget(groupSize);
    layout->addWidget(groupInfo);
    layout->addWidget(groupOutput);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (QRadioButton *radio : {radioByWidth, radioByResolution, radioByFramesPerRow})
        connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
            // Changing the choice toggles two radio buttons, one off and one on. Reacting only to
            // the one switched on recalculates once, when the new choice is already in place.
            if (checked)
                updatePrintInfo();
        });
    for (QSpinBox *spin : {spinEditFirstFrame, spinEditLastFrame, spinEditImageWidth, spinEditDpi, spinEditFramesPerRow})
        connect(spin, &QSpinBox::valueChanged, this, [this] { updatePrintInfo(); });
    for (QSpinBox *spin : {spinEditImageWidth, spinEditDpi, spinEditFramesPerRow})
        spin->installEventFilter(this);
    // A double-click on the number arrives at the line edit inside the spin box, not at the spin
    // box itself, so this inner widget needs the filter too.
    if (auto *edit = spinEditLastFrame->findChild<QLineEdit *>())
        edit->installEventFilter(this);

    // The paper a new dialog starts with.
    FService->printer().setPageLayout(defaultPageLayout());
}

TDlgPrint::~TDlgPrint() = default;

void TDlgPrint::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Running FormShow for them would reset the frame range the user has already
    // entered.
    if (!event->spontaneous())
        FormShow();
}

// Prepares the dialog each time the program shows it. Stored settings are loaded first, and the
// values that depend on the printer, the project and the active frame are then set over them.
void TDlgPrint::FormShow()
{
    const bool printer = FService->hasPrinter();
    // Without a printer the pages can only go into a file; the choice is then not stored
    // (disabled controls are not), so a printer added later is offered again.
    checkPrintToFile->setEnabled(printer);
    loadFromRegistry(QString());
    if (!printer) {
        // Set after loading, so a stored choice of the printer cannot win when there is none.
        checkPrintToFile->setChecked(true);
        FService->printer().setOutputFormat(QPrinter::PdfFormat);
    }
    editPdfFileName->setText(defaultPdfFileName());
    updateOutputControls();
    const int32_t frames = project ? std::max(project->getFrameCount(), 1) : 1;
    // The maximum is set before the value, so the range fits this project even when the dialog was
    // last used with a longer or shorter one.
    spinEditFirstFrame->setMaximum(frames);
    spinEditLastFrame->setMaximum(frames);
    // The frame shown is proposed: a range remembered from another project or another look at
    // this one would print pictures the user is not looking at.
    const int32_t shown = project ? std::clamp(project->getActiveFrameIndex(), 1, frames) : 1;
    spinEditFirstFrame->setValue(shown);
    spinEditLastFrame->setValue(shown);
    // Called explicitly because setValue sends no signal when the value stays the same, although
    // the project or its size may have changed.
    updatePrintInfo();
}

void TDlgPrint::FormClose()
{
    storeToRegistry(QString());
    TBaseForm::FormClose();
}

void TDlgPrint::updateOutputControls()
{
    const bool toFile = checkPrintToFile->isChecked();
    editPdfFileName->setEnabled(toFile);
    btnChoosePdfFile->setEnabled(toFile);
    btnPreviewPrint->setText(toFile ? QStringLiteral("Print to file") : QStringLiteral("Preview and print..."));
}

// Proposes a PDF beside the project file, or in the documents folder for a project without one.
// Only the last suffix is dropped: "walk.v2.png" gives "walk.v2.pdf". A name such as ".walk" has
// an empty base name, so the whole file name is used, and with no name at all the result is
// "print.pdf".
QString TDlgPrint::defaultPdfFileName() const
{
    if (!project)
        return QString();
    const QFileInfo file(project->fileName());
    QString name = file.completeBaseName();
    if (name.isEmpty())
        name = file.fileName();
    if (name.isEmpty())
        name = QStringLiteral("print");
    const QString folder = project->hasProjectFile() ? file.absolutePath() : getDocumentsFolder();
    return QDir(folder).filePath(name + QStringLiteral(".pdf"));
}

void TDlgPrint::choosePdfFile()
{
    TFileDialogRequest request;
    request.title = QStringLiteral("Print to file");
    const QFileInfo current(editPdfFileName->text());
    request.folder = current.absolutePath();
    request.fileName = current.fileName();
    request.filter = QStringLiteral("PDF files (*.pdf);;All files (*)");
    request.defaultExtension = QStringLiteral("pdf");
    request.saveDialog = true;
    // The request carries the proposal in and the chosen name out; if the user cancels, the edit
    // field keeps its text.
    if (dialogService().chooseFileName(request))
        editPdfFileName->setText(request.fileName);
}

// Selects the size mode whose number field gets the focus, so typing a value is enough to make it
// count. Focus events are passed on, since the spin box still needs them.
bool TDlgPrint::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == spinEditImageWidth)
            radioByWidth->setChecked(true);
        else if (watched == spinEditDpi)
            radioByResolution->setChecked(true);
        else if (watched == spinEditFramesPerRow)
            radioByFramesPerRow->setChecked(true);
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == spinEditLastFrame->findChild<QLineEdit *>()) {
        if (project)
            spinEditLastFrame->setValue(project->getFrameCount());
        // The double-click ends here, even without a project; otherwise the line edit would go on
        // to select the number as text.
        return true;
    }
    return TBaseForm::eventFilter(watched, event);
}

void TDlgPrint::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (btnPreviewPrint->isEnabled())
            btnPreviewPrint->click();
        // Enter is used up even while the button is disabled, so it does not reach the base class
        // when there is nothing to print.
        return;
    }
    TBaseForm::keyPressEvent(event);
}

// Reads the printer's current paper each time rather than keeping a copy, so a change made in a
// system dialog is seen at the next call. Lengths are rounded, not cut: 215.9 mm becomes 21590
// even if the product lies a hair below it.
TDlgPrint::TPageGeometry TDlgPrint::pageGeometry() const
{
    const QPageLayout layout = FService->printer().pageLayout();
    const QRectF page = layout.fullRect(QPageLayout::Millimeter);
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    const auto hundredths = [](qreal mm) { return int64_t(std::llround(mm * 100.0)); };
    TPageGeometry result;
    result.pageWidth = hundredths(page.width());
    result.pageHeight = hundredths(page.height());
    result.leftMargin = hundredths(margins.left());
    result.topMargin = hundredths(margins.top());
    result.rightMargin = hundredths(margins.right());
    result.bottomMargin = hundredths(margins.bottom());
    return result;
}

// Asks for a paper only when the printer reports a page without width. False means that the user
// cancelled, and showPrintDialog then does not open the dialog.
bool TDlgPrint::ensureSelectedPaper()
{
    if (pageGeometry().pageWidth > 0)
        return true;
    return FService->execPageSetupDialog(this, FService->printer());
}

// Works out the frame size, the frames per page and the page count, and enables the print button
// only when there is something to print. The print methods refuse to start while FNumberOfPages is
// 0, so this method also decides whether they may run.
void TDlgPrint::updatePrintInfo()
{
    const TPageGeometry page = pageGeometry();
    const int64_t usableWidth = page.pageWidth - page.rightMargin - page.leftMargin;
    const int64_t usableHeight = page.pageHeight - page.bottomMargin - page.topMargin;
    const int64_t width = project ? project->getWidth() : 0;
    const int64_t height = project ? project->getHeight() : 0;

    frameWidth = 0;
    // Each mode gives the width in hundredths of a millimetre. By width, 70 mm is 7000. By
    // resolution, 640 pixels at 80 dpi are 203.2 mm, cut to 203 mm or 20300. By frames per row, a
    // usable width of 16000 and 5 frames give 3200 each, less the gap of 200: 3000.
    if (radioByWidth->isChecked())
        frameWidth = int64_t(spinEditImageWidth->value()) * 100;
    else if (radioByResolution->isChecked())
        frameWidth = int64_t(std::trunc(double(width) / spinEditDpi->value() * 25.4)) * 100;
    else
        frameWidth = int64_t(std::trunc(double(usableWidth) / spinEditFramesPerRow->value() - double(frameGap)));
    // Keeps the picture's proportions: 640 x 480 pixels at a width of 7000 give a height of 5250.
    // Without a project the width is 0, and the test avoids dividing by it.
    frameHeight = width > 0 ? height * frameWidth / width : 0;
    lblImageSize->setText(QString::number(frameWidth / 100) + QLatin1Char('x') + QString::number(frameHeight / 100));

    const int64_t first = spinEditFirstFrame->value();
    const int64_t last = spinEditLastFrame->value();
    // A frame without width or height cannot be placed (the rows would never advance), and an
    // empty range gives nothing to print.
    if (frameWidth < 1 || frameHeight < 1 || !project || last < first) {
        FFramesPerPage = 0;
        FNumberOfPages = 0;
    } else {
        const int64_t columns = std::max<int64_t>(usableWidth, 0) / (frameWidth + frameGap);
        FFramesPerPage = std::max<int64_t>(columns * std::max<int64_t>(usableHeight, 0) / (frameHeight + frameGap), 1);
        // Rounds up, so a partly filled page counts: frames 3 to 7 at 2 per page give (7 - 3 + 2)
        // / 2 = 3 pages.
        FNumberOfPages = (last - first + FFramesPerPage) / FFramesPerPage;
    }
    lblFramesPerPage->setText(QString::number(FFramesPerPage));
    lblNumPages->setText(QString::number(FNumberOfPages));
    lblPageSize->setText(QString::number(page.pageWidth / 100) + QLatin1Char('x') +
                         QString::number(page.pageHeight / 100));
    btnPreviewPrint->setEnabled(FNumberOfPages > 0);
}

void TDlgPrint::btnPageSetupClick()
{
    FService->execPageSetupDialog(this, FService->printer());
    updatePrintInfo();
}

uint32_t TDlgPrint::backgroundColor() const
{
    const TProjectLayerStack &stack = project->getLayerStack();
    if (stack.backGroundMode == lbmColor)
        return stack.backgroundColor & 0xFFFFFFu;
    // The index is looked up in the palette of the active layer with frames and masked to 0 to
    // 255. Without such a layer or palette the result falls through to white, as in the remaining
    // modes.
    if (stack.backGroundMode == lbmPaletteIndex) {
        const TProjectLayer *layer = stack.getActiveLayerWithFrames();
        const TRGBTable8 *table =
            layer && layer->framePlanes() ? layer->framePlanes()->getRootRGBTablePtr() : nullptr;
        if (table) {
            const TRGBTableEntry &entry = (*table)[size_t(stack.backgroundColorIndex & 0xFF)];
            return uint32_t(entry.red) << 16 | uint32_t(entry.green) << 8 | entry.blue;
        }
    }
    return 0xFFFFFFu;
}

// Allocates both pictures once for a whole print, as they are reused for each frame. If either
// fails, the user is told here and null is returned, so callers just stop.
std::unique_ptr<TDlgPrint::TPrintBitmaps> TDlgPrint::createBitmaps()
{
    auto bitmaps = std::make_unique<TPrintBitmaps>();
    const int32_t width = project->getWidth();
    const int32_t height = project->getHeight();
    bitmaps->display = QImage(width, height, QImage::Format_RGB32);
    if (bitmaps->display.isNull() || !bitmaps->work.resize(width, height, true)) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        return nullptr;
    }
    bitmaps->background = backgroundColor();
    return bitmaps;
}

// Paints the frame range once, left to right and then down, as one document from begin() to end().
// The resolution must be the device's own, since it converts millimetres to pixels. False means
// that the painter could not begin or end.
bool TDlgPrint::paintFrames(QPagedPaintDevice &device, int resolution, bool fullPage, TPrintBitmaps &bitmaps)
{
    const TPageGeometry page = pageGeometry();
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    // Without smoothing, enlarged pixels keep hard edges instead of blurring into each other.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Hundredths of a millimetre from the top left corner of the paper.
    if (!fullPage) {
        // The painter's origin is the corner of the printable area, while the layout counts from
        // the corner of the paper. Without this shift the margins would be added twice.
        const QRectF paint = device.pageLayout().paintRectPixels(resolution);
        painter.translate(-paint.topLeft());
    }
    // An inch is 2540 hundredths of a millimetre, so at 600 dpi a frame 7000 wide covers about
    // 1654 device pixels.
    const double scale = resolution / 2540.0;
    painter.scale(scale, scale);

    const TProjectLayerStack &stack = project->getLayerStack();
    const TLayerFlattener::TLayerList layers =
        stack.getLayers(flsVisible, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame}, {});
    TLayerFlattener flattener(*project, layers);
    flattener.flattenEffects = true;
    flattener.renderEffectsOfAllLayers = true;

    const int32_t width = bitmaps.work.getWidth();
    const int32_t height = bitmaps.work.getHeight();
    const uint32_t bg = bitmaps.background;
    std::vector<uint32_t> row(size_t(std::max(width, 0)));
    const int32_t first = spinEditFirstFrame->value();
    // The project may have fewer frames than the range asks for, so the end is limited again here.
    const int32_t last = std::min(spinEditLastFrame->value(), project->getFrameCount());
    int64_t x = page.leftMargin;
    int64_t y = page.topMargin;
    bool pageFull = false;
    for (int32_t frame = first; frame <= last; ++frame) {
        // A new page only for a frame that goes on it: no empty page after the last frame.
        if (pageFull) {
            device.newPage();
            x = page.leftMargin;
            y = page.topMargin;
            pageFull = false;
        }
        flattener.flattenToBitmap(frame, bitmaps.work);
        for (int32_t py = 0; py < height; ++py) {
            bitmaps.work.getPixels(0, py, width, row.data());
            auto *target = reinterpret_cast<uint32_t *>(bitmaps.display.scanLine(py));
            for (int32_t px = 0; px < width; ++px) {
                const uint32_t c = row[size_t(px)];
                const uint32_t a = c >> 24;
                uint32_t mixed = 0xFF000000u;
                for (int shift = 0; shift <= 16; shift += 8) {
                    const uint32_t s = (c >> shift) & 0xFF;
                    const uint32_t b = (bg >> shift) & 0xFF;
                    // Mixes each colour channel by alpha, with 127 added to round to the nearest
                    // value. For a channel of 200 at alpha 128 over 255: (25600 + 32385 + 127) /
                    // 255 = 227. Alpha 255 gives the picture's value and alpha 0 the background's.
                    mixed |= ((s * a + b * (255 - a) + 127) / 255) << shift;
                }
                target[px] = mixed;
            }
        }
        painter.drawImage(QRectF(double(x), double(y), double(frameWidth), double(frameHeight)), bitmaps.display);
        x += frameWidth + frameGap;
        // Tests whether the next frame would cross the right margin. On A4 with 25 mm margins and
        // a width of 7000, x goes from 2500 to 9700, which ends at 16700 and fits within 18500;
        // the third would end at 23900 and starts a new row.
        if (x + frameWidth > page.pageWidth - page.rightMargin) {
            x = page.leftMargin;
            y += frameHeight + frameGap;
            if (y + frameHeight > page.pageHeight - page.bottomMargin)
                pageFull = true;
        }
    }
    return painter.end();
}

// Paints the whole range once per copy and returns how many runs were completed; 0 means nothing
// was printed. A copy count below 1 is treated as 1.
int32_t TDlgPrint::printFrames(QPrinter &printer, int32_t copies)
{
    if (!project || FNumberOfPages <= 0 || FPrinting)
        return 0;
    // Events are processed between copies, so a click on the print button can arrive during a
    // print; the flag makes that second call return at once.
    FPrinting = true;
    int32_t printed = 0;
    {
        const TBusyCursor busy;
        std::unique_ptr<TPrintBitmaps> bitmaps = createBitmaps();
        if (bitmaps) {
            // The system would repeat every run by itself otherwise.
            const int32_t askedCopies = printer.copyCount();
            printer.setCopyCount(1);
            for (int32_t copy = 1; copy <= std::max(copies, 1); ++copy) {
                if (!paintFrames(printer, printer.resolution(), printer.fullPage(), *bitmaps))
                    break;
                ++printed;
                // A key pressed while the run was painted reaches the key tracker now.
                QCoreApplication::processEvents();
                if (TInputUtils::isEscapeDown())
                    break;
            }
            // Puts the user's number of copies back, as the printer object is used again for the
            // next print.
            printer.setCopyCount(askedCopies);
        }
    }
    FPrinting = false;
    return printed;
}

bool TDlgPrint::printWithDialog(QWidget *dialogParent)
{
    if (FPrinting || !project || FNumberOfPages <= 0)
        return false;
    if (checkPrintToFile->isChecked())
        return printToFile();
    QPrinter &printer = FService->printer();
    if (!FService->execPrintDialog(dialogParent ? dialogParent : this, printer))
        return false;
    // The print dialog may have changed the paper, so sizes and page count are worked out again
    // before painting.
    updatePrintInfo();
    if (printFrames(printer, printer.copyCount()) == 0)
        return false;
    setModalResult(mrOk);
    return true;
}

// Writes the PDF in stages: settle the name, ask about overwriting, fill a temporary file, check
// it and only then replace the target. On failure the dialog stays open and the temporary file is
// removed.
bool TDlgPrint::printToFile()
{
    if (FPrinting || !project || FNumberOfPages <= 0)
        return false;
    QString target = editPdfFileName->text().trimmed();
    if (target.isEmpty()) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.print.error.noFileName")), mtError, TMsgDlgButtons{mbOK});
        return false;
    }
    // "scene" becomes "scene.pdf" and "scene.txt" becomes "scene.txt.pdf", while "scene.PDF"
    // stays. This comes before the overwrite question, so the question is about the final name.
    if (!target.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        target += QStringLiteral(".pdf");
    target = QFileInfo(target).absoluteFilePath();
    editPdfFileName->setText(target);
    if (!confirmOverwrite(target))
        return false;
    const QString cannotWrite =
        getTextValueWithArgs(QStringLiteral("STRING_CONST.print.error.cannotWriteFile"), {target});
    // A link is followed: the file it names gets the pages, and the link stays.
    const QString file = saveTargetFileName(target);
    // The pages go under a temporary name beside the file and replace it only when the whole
    // document is there: a print that fails half-way leaves an existing file as it was.
    QTemporaryFile temp(QFileInfo(file).absolutePath() + QStringLiteral("/.") + QFileInfo(file).fileName() +
                        QStringLiteral(".XXXXXX"));
    if (!temp.open()) {
        messageDlg(cannotWrite, mtError, TMsgDlgButtons{mbOK});
        return false;
    }
    const int64_t saidBefore = failureMessagesShownCount();
    bool written = false;
    {
        TPdfFileDevice device(temp);
        device.open(QIODevice::WriteOnly);
        written = printIntoPdf(device) && device.finish();
    }
    temp.close();
    // The order matters: the file is closed before it is read back by name, and && reaches
    // replaceFileWith only after every check has passed.
    written = written && temp.error() == QFileDevice::NoError && isCompletePdf(temp.fileName()) &&
              replaceFileWith(temp.fileName(), file);
    if (!written) {
        // The general message appears only if the count of failure messages has not moved since
        // the print began, so a failure already reported is not reported twice.
        if (failureMessagesShownCount() == saidBefore)
            messageDlg(cannotWrite, mtError, TMsgDlgButtons{mbOK});
        return false;
    }
    temp.setAutoRemove(false);
    setModalResult(mrOk);
    return true;
}

// The device must already be open for writing. True only says that painting ended well; the device
// may still hold data, which is why printToFile calls finish() afterwards.
bool TDlgPrint::printIntoPdf(QIODevice &device)
{
    if (!project || FNumberOfPages <= 0 || FPrinting)
        return false;
    FPrinting = true;
    bool printed = false;
    {
        const TBusyCursor busy;
        std::unique_ptr<TPrintBitmaps> bitmaps = createBitmaps();
        if (bitmaps) {
            // The paper and resolution of the printer, which itself stays the user's choice.
            const QPrinter &printer = FService->printer();
            QPdfWriter writer(&device);
            writer.setResolution(printer.resolution());
            writer.setPageLayout(printer.pageLayout());
            printed = paintFrames(writer, printer.resolution(), false, *bitmaps);
        }
    }
    FPrinting = false;
    return printed;
}

void TDlgPrint::btnPreviewPrintClick()
{
    // Works from the current paper and project, even if they changed without a signal from the
    // controls.
    updatePrintInfo();
    printWithDialog(this);
}

// Shows the dialog modally and returns when it closes. With an owner, one dialog is created as its
// child and found again on later calls; without one, the dialog lives only for this call.
void showPrintDialog(QWidget *owner, TProject *project)
{
    if (!project)
        return;
    std::unique_ptr<TDlgPrint> ownerless;
    TDlgPrint *dialog = owner ? owner->findChild<TDlgPrint *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!dialog && owner)
        dialog = new TDlgPrint(owner); // kept by the owner for later uses
    if (!dialog) {
        ownerless = std::make_unique<TDlgPrint>();
        dialog = ownerless.get();
    }
    // Set on each call, since a reused dialog still points to the project of its last use.
    dialog->project = project;
    if (dialog->ensureSelectedPaper())
        dialog->exec();
}
