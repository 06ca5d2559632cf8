#include "commands/ui/DlgPrint.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include <sys/stat.h>

#include "FileWriteFailure.h"
#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "core/WidgetTestApplication.h"
#include "image/Frame.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

namespace {

// A printer that writes a PDF file, with the print and page set-up dialogs answered by the test.
class PdfPrintService : public IPrintService {
public:
    explicit PdfPrintService(const QString &file)
    {
        FPrinter.setOutputFormat(QPrinter::PdfFormat);
        FPrinter.setOutputFileName(file);
    }
    bool hasPrinter() override { return printerPresent; }
    QPrinter &printer() override { return FPrinter; }
    bool execPrintDialog(QWidget *, QPrinter &printer) override
    {
        ++printDialogs;
        if (printAnswer)
            printer.setCopyCount(copies);
        return printAnswer;
    }
    bool execPageSetupDialog(QWidget *, QPrinter &printer) override
    {
        ++pageSetups;
        if (pageLayout.isValid())
            printer.setPageLayout(pageLayout);
        return pageLayout.isValid();
    }

    bool printerPresent = true;
    bool printAnswer = true;
    int copies = 1;
    int printDialogs = 0;
    int pageSetups = 0;
    // What the page set-up dialog confirms; invalid: cancelled.
    QPageLayout pageLayout;

private:
    QPrinter FPrinter{QPrinter::HighResolution};
};

QPageLayout layoutOf(double widthMm, double heightMm, double marginMm)
{
    return QPageLayout(QPageSize(QSizeF(widthMm, heightMm), QPageSize::Millimeter), QPageLayout::Portrait,
                       QMarginsF(marginMm, marginMm, marginMm, marginMm), QPageLayout::Millimeter, QMarginsF());
}

QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

TRGBTable8 paletteWith(int32_t index, uint8_t r, uint8_t g, uint8_t b)
{
    TRGBTable8 table{};
    table.fill(TRGBTableEntry{255, 255, 255});
    table[size_t(index)] = TRGBTableEntry{r, g, b};
    return table;
}

class DlgPrintTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        qputenv("XDG_CONFIG_HOME", FConfig.path().toLocal8Bit());
        FService = std::make_unique<PdfPrintService>(pdfFile());
        FDialogInstaller = std::make_unique<TDialogServiceInstaller>(&FDialogs);
    }
    void TearDown() override
    {
        FDialog.reset();
        FDialogInstaller.reset();
        FProject.reset();
        FService.reset();
        finalizeAppEventQueue();
        finalizeTextTable();
        WidgetTestFixture::TearDown();
    }

    QString pdfFile() const { return FHome.filePath(QStringLiteral("print.pdf")); }

    // A project of w x h with frames frames; frame f is filled with palette index f, whose
    // colour is given per frame (the rest of each palette white).
    TProject &makeProject(int32_t w, int32_t h, int32_t frames)
    {
        FProject = std::make_unique<TProject>();
        EXPECT_TRUE(FProject->setSize(w, h, frames));
        return *FProject;
    }
    void colorFrame(int32_t frame, uint8_t r, uint8_t g, uint8_t b)
    {
        TFrame *plane = FProject->getFramePlane(frame, fctIndexedColor);
        ASSERT_NE(plane, nullptr);
        const TRGBTable8 table = paletteWith(frame, r, g, b);
        plane->setPalette(&table, fpsOverrideBackup);
        plane->fill(uint8_t(frame));
    }
    TDlgPrint &makeDialog()
    {
        FDialog = std::make_unique<TDlgPrint>(nullptr, FService.get());
        FDialog->project = FProject.get();
        return *FDialog;
    }

    static int pdfPageCount(const QString &file)
    {
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {file});
        if (!info.waitForFinished(60000))
            return -1;
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromLatin1(info.readAllStandardOutput()));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }
    // The first page at 254 dots per inch: one pixel is a tenth of a millimetre.
    QImage firstPage(const QString &file) const
    {
        const QString prefix = FHome.filePath(QStringLiteral("page"));
        QProcess render;
        render.start(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-r"), QStringLiteral("254"), QStringLiteral("-f"), QStringLiteral("1"),
                      QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), QStringLiteral("-png"),
                      file, prefix});
        if (!render.waitForFinished(60000) || render.exitCode() != 0)
            return QImage();
        return QImage(prefix + QStringLiteral(".png"));
    }

    QTemporaryDir FHome;
    std::unique_ptr<PdfPrintService> FService;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TDlgPrint> FDialog;
    TScriptedDialogService FDialogs;
    std::unique_ptr<TDialogServiceInstaller> FDialogInstaller;
};

TEST_F(DlgPrintTest, PrintInfoFollowsSizeChoiceAndPage)
{
    enum Mode { byWidth, byDpi, perRow };
    struct Case {
        const char *name;
        int32_t width, height, frames;
        QPageLayout page;
        Mode mode;
        int32_t value;
        int32_t first, last;
        int64_t frameWidth, frameHeight;
        const char *imageSize;
        int64_t framesPerPage, pages;
        const char *pageSize;
    };
    const QPageLayout a4 = layoutOf(210, 297, 25);
    const std::vector<Case> cases = {
        // trunc(64 / 80 x 25.4) = 20 mm; 7 columns x 24,700 div 1,200.
        {"80 dpi", 64, 32, 2, a4, byDpi, 80, 1, 2, 2000, 1000, "20x10", 144, 1, "210x297"},
        // trunc(16,000 / 5 - 200) = 3,000.
        {"five per row", 64, 32, 100, a4, perRow, 5, 1, 100, 3000, 1500, "30x15", 72, 2, "210x297"},
        {"70 mm", 64, 32, 13, a4, byWidth, 70, 1, 13, 7000, 3500, "70x35", 13, 1, "210x297"},
        {"one frame of a range", 64, 32, 13, a4, byWidth, 70, 13, 13, 7000, 3500, "70x35", 13, 1, "210x297"},
        // 999,900 x 32,768 does not fit 32 bits; the frame is larger than the page: one a page.
        {"tall project", 1, 32768, 1, a4, byWidth, 9999, 1, 1, 999900, 32764723200, "9999x327647232", 1, 1,
         "210x297"},
        // Degenerate sizes print nothing instead of dividing by zero or never advancing.
        {"no frame width", 64, 32, 2, layoutOf(30, 30, 10), perRow, 5, 1, 2, 0, 0, "0x0", 0, 0, "30x30"},
        {"no frame height", 2000, 1, 2, a4, byWidth, 10, 1, 2, 1000, 0, "10x0", 0, 0, "210x297"},
        {"resolution too high", 64, 32, 2, a4, byDpi, 5000, 1, 2, 0, 0, "0x0", 0, 0, "210x297"},
        {"empty range", 64, 32, 4, a4, byWidth, 70, 3, 2, 7000, 3500, "70x35", 0, 0, "210x297"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(c.width, c.height, c.frames);
        TDlgPrint &dialog = makeDialog();
        // The page comes through the page set-up dialog, which refreshes the figures.
        FService->pageLayout = c.page;
        dialog.btnPageSetup->click();
        dialog.spinEditFirstFrame->setValue(c.first);
        dialog.spinEditLastFrame->setValue(c.last);
        QRadioButton *radio = c.mode == byWidth ? dialog.radioByWidth
                              : c.mode == byDpi ? dialog.radioByResolution
                                                : dialog.radioByFramesPerRow;
        QSpinBox *spin = c.mode == byWidth ? dialog.spinEditImageWidth
                         : c.mode == byDpi ? dialog.spinEditDpi
                                           : dialog.spinEditFramesPerRow;
        radio->setChecked(true);
        spin->setValue(c.value);
        EXPECT_EQ(dialog.frameWidth, c.frameWidth);
        EXPECT_EQ(dialog.frameHeight, c.frameHeight);
        EXPECT_EQ(dialog.lblImageSize->text(), QLatin1String(c.imageSize));
        EXPECT_EQ(dialog.lblFramesPerPage->text(), QString::number(c.framesPerPage));
        EXPECT_EQ(dialog.lblNumPages->text(), QString::number(c.pages));
        EXPECT_EQ(dialog.lblPageSize->text(), QLatin1String(c.pageSize));
        EXPECT_EQ(dialog.btnPreviewPrint->isEnabled(), c.pages > 0);
        if (c.pages == 0) {
            EXPECT_EQ(dialog.printFrames(FService->printer(), 1), 0);
        }
    }
}

TEST_F(DlgPrintTest, WithoutPrinterTheDialogPrintsIntoAPdfFile)
{
    makeProject(64, 32, 2);
    FService->printerPresent = false;
    TDlgPrint &dialog = makeDialog();
    EXPECT_TRUE(dialog.ensureSelectedPaper());
    EXPECT_EQ(FService->pageSetups, 0);
    dialog.show();
    EXPECT_TRUE(dialog.checkPrintToFile->isChecked());
    EXPECT_FALSE(dialog.checkPrintToFile->isEnabled());
    EXPECT_TRUE(dialog.editPdfFileName->isEnabled());
    // A project without a file prints into the documents folder, after its name.
    EXPECT_TRUE(dialog.editPdfFileName->text().endsWith(".pdf"));

    // Written under a temporary name and renamed: an earlier file is replaced only when the user
    // agrees, and no print dialog is asked.
    const QString target = FHome.filePath(QStringLiteral("pages.pdf"));
    ASSERT_TRUE(writeFile(target, "earlier"));
    dialog.editPdfFileName->setText(FHome.filePath(QStringLiteral("pages")));
    FDialogs.queueMessageResult(mrNo);
    dialog.btnPreviewPrint->click();
    EXPECT_EQ(readFile(target), "earlier");
    EXPECT_TRUE(dialog.isVisible());
    FDialogs.queueMessageResult(mrYes);
    dialog.btnPreviewPrint->click();
    EXPECT_TRUE(readFile(target).startsWith("%PDF"));
    EXPECT_EQ(FService->printDialogs, 0);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(QDir(FHome.path()).entryList({QStringLiteral(".pages.pdf*")}, QDir::Files | QDir::Hidden), QStringList());

    // With a printer the choice is the user's, and the paper is known from the start.
    FService->printerPresent = true;
    TDlgPrint &again = makeDialog();
    EXPECT_TRUE(again.ensureSelectedPaper());
    again.show();
    EXPECT_TRUE(again.checkPrintToFile->isEnabled());
    EXPECT_EQ(FService->pageSetups, 0);
}

// Printing into a file goes through the program's own file writing: a disk that fills up is said
// and leaves an existing file as it was, a written file gets the permissions every file the program
// writes gets (or keeps those of the file it replaces), and the printer stays as the user set it.
TEST_F(DlgPrintTest, PrintIntoAFileIsCheckedBeforeItReplacesAnything)
{
    const mode_t savedMask = ::umask(022);
    makeProject(64, 32, 1);
    colorFrame(1, 255, 0, 0);
    QPrinter &printer = FService->printer();
    printer.setPageLayout(layoutOf(210, 297, 25));
    const QString printerFile = printer.outputFileName();
    const QString printerName = printer.printerName();
    const int printerResolution = printer.resolution();
    const QString target = FHome.filePath(QStringLiteral("pages.pdf"));
    const auto modeOf = [](const QString &file) {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    };
    const auto leftovers = [this] {
        return QDir(FHome.path()).entryList({QStringLiteral(".pages.pdf*")}, QDir::Files | QDir::Hidden);
    };
    const auto printIntoFile = [&](bool replacing) {
        TDlgPrint &dialog = makeDialog();
        EXPECT_TRUE(dialog.ensureSelectedPaper());
        dialog.show();
        dialog.checkPrintToFile->setChecked(true);
        dialog.editPdfFileName->setText(target);
        if (replacing)
            FDialogs.queueMessageResult(mrYes);
        dialog.btnPreviewPrint->click();
        return dialog.isVisible();
    };

    struct Case {
        const char *name;
        bool fromThenOn;
    };
    const Case fullDisks[] = {{"the first block fails", false}, {"the disk stays full", true}};
    for (const Case &c : fullDisks) {
        SCOPED_TRACE(c.name);
        // Neither an earlier file nor no file at all is replaced by a cut document.
        for (const bool earlier : {true, false}) {
            QFile::remove(target);
            if (earlier) {
                ASSERT_TRUE(writeFile(target, "earlier"));
            }
            FDialogs.clearCalls();
            TFileWriteFailure failure;
            failure.arm(0, c.fromThenOn);
            EXPECT_TRUE(printIntoFile(earlier)) << "the dialog stays open";
            EXPECT_GT(failure.disarm(), 0);
            EXPECT_EQ(QFile::exists(target), earlier);
            if (earlier) {
                EXPECT_EQ(readFile(target), "earlier");
            }
            EXPECT_EQ(leftovers(), QStringList());
            const QString said =
                getTextValueWithArgs(QStringLiteral("STRING_CONST.print.error.cannotWriteFile"), {target});
            int errors = 0;
            for (const TScriptedDialogService::TCall &call : FDialogs.calls())
                errors += call.kind == TScriptedDialogService::ckMessageDlg && call.message.text == said;
            EXPECT_EQ(errors, 1) << "said once";
            EXPECT_EQ(FDialogs.unexpectedMessages(), QStringList());
        }
    }

    // A new file as every file the program writes; a replaced one keeps its permissions.
    QFile::remove(target);
    EXPECT_FALSE(printIntoFile(false));
    EXPECT_EQ(modeOf(target), 0644u);
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    EXPECT_FALSE(printIntoFile(true));
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_EQ(FDialogs.unexpectedMessages(), QStringList());
    // The whole page, on the printer's paper, with the frame inside its margins.
    ASSERT_EQ(pdfPageCount(target), 1);
    const QImage page = firstPage(target);
    ASSERT_FALSE(page.isNull());
    EXPECT_NEAR(page.width(), 2100, 1);
    EXPECT_NEAR(page.height(), 2970, 1);
    const auto redAt = [&page](int x, int y) {
        const QColor c(page.pixel(x, y));
        return c.red() > 215 && c.green() < 40 && c.blue() < 40;
    };
    EXPECT_TRUE(redAt(252, 252));
    EXPECT_TRUE(redAt(447, 347));
    EXPECT_FALSE(redAt(247, 300));
    EXPECT_FALSE(redAt(300, 247));

    // The printer chosen earlier is the one the next print uses.
    EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(printer.outputFileName(), printerFile);
    EXPECT_EQ(printer.printerName(), printerName);
    EXPECT_EQ(printer.resolution(), printerResolution);
    EXPECT_FALSE(QFile::exists(printerFile));
    ::umask(savedMask);
}

TEST_F(DlgPrintTest, ControlsRememberTheirStatesAndFollowTheProject)
{
    makeProject(64, 32, 6);
    {
        TDlgPrint &dialog = makeDialog();
        dialog.show();
        EXPECT_EQ(dialog.spinEditLastFrame->maximum(), 6);
        // Entering a size spin edit chooses its way of sizing.
        QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(dialog.spinEditDpi, &focus);
        EXPECT_TRUE(dialog.radioByResolution->isChecked());
        dialog.spinEditDpi->setValue(100);
        // Double-clicking the last frame takes the project's last frame.
        auto *edit = dialog.spinEditLastFrame->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(edit, &click);
        EXPECT_EQ(dialog.spinEditLastFrame->value(), 6);
        dialog.btnCancel->click();
    }
    makeProject(64, 32, 3).setActiveFrameIndex(2);
    TDlgPrint &again = makeDialog();
    again.show();
    EXPECT_TRUE(again.radioByResolution->isChecked());
    EXPECT_EQ(again.spinEditDpi->value(), 100);
    // The frames go up to this project's; the frame it shows is proposed, not the range
    // remembered.
    EXPECT_EQ(again.spinEditLastFrame->maximum(), 3);
    EXPECT_EQ(again.spinEditFirstFrame->value(), 2);
    EXPECT_EQ(again.spinEditLastFrame->value(), 2);
    EXPECT_EQ(again.frameWidth, 1600); // trunc(64 / 100 x 25.4) = 16 mm
    again.btnCancel->click();
}

TEST_F(DlgPrintTest, FramesLandOnThePaperWhereTheFiguresSay)
{
    makeProject(64, 32, 2);
    colorFrame(1, 255, 0, 0);
    colorFrame(2, 0, 0, 255);
    TDlgPrint &dialog = makeDialog();
    dialog.radioByResolution->setChecked(true);
    dialog.spinEditDpi->setValue(80);
    dialog.spinEditLastFrame->setValue(2);
    ASSERT_EQ(dialog.lblImageSize->text(), QStringLiteral("20x10"));

    ASSERT_TRUE(dialog.printWithDialog(nullptr));
    EXPECT_EQ(FService->printDialogs, 1);
    EXPECT_EQ(dialog.result(), mrOk);
    ASSERT_EQ(pdfPageCount(pdfFile()), 1);
    const QImage page = firstPage(pdfFile());
    ASSERT_FALSE(page.isNull());
    // A4 at a tenth of a millimetre a pixel.
    EXPECT_NEAR(page.width(), 2100, 1);
    EXPECT_NEAR(page.height(), 2970, 1);
    const auto colorAt = [&page](int x, int y) { return QColor(page.pixel(x, y)); };
    const auto isColor = [](const QColor &c, int r, int g, int b) {
        return std::abs(c.red() - r) < 40 && std::abs(c.green() - g) < 40 && std::abs(c.blue() - b) < 40;
    };
    // Frame 1 fills 250..450 x 250..350 (25 mm margins, 20 x 10 mm); frame 2 starts 2 mm to its
    // right; white between and around.
    struct Probe {
        int x, y, r, g, b;
    };
    const Probe probes[] = {
        {252, 252, 255, 0, 0},   {447, 347, 255, 0, 0},   {350, 300, 255, 0, 0},
        {247, 300, 255, 255, 255}, {350, 247, 255, 255, 255}, {350, 353, 255, 255, 255},
        {453, 300, 255, 255, 255}, {460, 300, 255, 255, 255}, {467, 300, 255, 255, 255},
        {472, 252, 0, 0, 255},   {667, 347, 0, 0, 255},   {673, 300, 255, 255, 255},
    };
    for (const Probe &p : probes) {
        const QColor c = colorAt(p.x, p.y);
        EXPECT_TRUE(isColor(c, p.r, p.g, p.b)) << p.x << "," << p.y << " is " << c.name().toStdString();
    }
}

// The print button asks the print dialog and prints the pages the figures give.
TEST_F(DlgPrintTest, ThePrintButtonAsksThePrintDialogAndPrintsThePages)
{
    // At 70 mm twelve frames fill an A4 page: the twelfth ends it without an empty page after it.
    struct Case {
        int32_t frames;
        int pages;
    };
    for (const Case c : {Case{12, 1}, Case{13, 2}}) {
        SCOPED_TRACE(c.frames);
        QFile::remove(pdfFile());
        makeProject(64, 32, c.frames);
        TDlgPrint &dialog = makeDialog();
        dialog.spinEditLastFrame->setValue(c.frames);
        dialog.btnPreviewPrint->click();
        EXPECT_EQ(FService->printDialogs, 1);
        EXPECT_EQ(dialog.result(), mrOk);
        EXPECT_EQ(pdfPageCount(pdfFile()), c.pages);
        FService->printDialogs = 0;
    }
    // Cancelled, the print dialog prints nothing and the dialog stays.
    QFile::remove(pdfFile());
    makeProject(64, 32, 2);
    TDlgPrint &dialog = makeDialog();
    FService->printAnswer = false;
    dialog.btnPreviewPrint->click();
    EXPECT_EQ(FService->printDialogs, 1);
    EXPECT_FALSE(QFile::exists(pdfFile()));
    EXPECT_NE(dialog.result(), mrOk);
}

TEST_F(DlgPrintTest, CancelledPrintDialogPrintsNothing)
{
    makeProject(64, 32, 2);
    TDlgPrint &dialog = makeDialog();
    FService->printAnswer = false;
    EXPECT_FALSE(dialog.printWithDialog(nullptr));
    EXPECT_FALSE(QFile::exists(pdfFile()));
    EXPECT_NE(dialog.result(), mrOk);
}

TEST_F(DlgPrintTest, EscapeHeldStopsBeforeTheNextCopy)
{
    makeProject(64, 32, 2);
    TDlgPrint &dialog = makeDialog();
    dialog.updatePrintInfo();
    initializeInputUtils();
    QObject target;
    EXPECT_EQ(dialog.printFrames(FService->printer(), 3), 3);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &press);
    EXPECT_EQ(dialog.printFrames(FService->printer(), 3), 1);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &release);
    finalizeInputUtils();
    // The copies asked for stay the printer's setting.
    FService->printer().setCopyCount(2);
    EXPECT_EQ(dialog.printFrames(FService->printer(), 2), 2);
    EXPECT_EQ(FService->printer().copyCount(), 2);
}

} // namespace
