#pragma once

#include "core/ui/BaseForm.h"

#include <cstdint>
#include <memory>

class QCheckBox;
class QImage;
class QIODevice;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPagedPaintDevice;
class QPrinter;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QSpinBox;
class TBaseBitmap;
class TProject;

// What printing needs of the system: the printer, whether there is one at all, and the answers
// of the print and page set-up dialogs. The Qt one asks the system and shows Qt's dialogs; tests
// give a printer that writes a PDF file and answer the dialogs themselves.
class IPrintService {
public:
    virtual ~IPrintService() = default;

    // Whether the system knows at least one printer.
    virtual bool hasPrinter() = 0;
    // The printer pages go to; the service keeps it.
    virtual QPrinter &printer() = 0;
    // The print dialog (printer and number of copies, which it leaves in the printer); true: print.
    virtual bool execPrintDialog(QWidget *parent, QPrinter &printer) = 0;
    // The page set-up dialog; true: the page and margins were confirmed.
    virtual bool execPageSetupDialog(QWidget *parent, QPrinter &printer) = 0;
};

class TQtPrintService : public IPrintService {
public:
    TQtPrintService();
    ~TQtPrintService() override;

    bool hasPrinter() override;
    QPrinter &printer() override;
    bool execPrintDialog(QWidget *parent, QPrinter &printer) override;
    bool execPageSetupDialog(QWidget *parent, QPrinter &printer) override;

private:
    std::unique_ptr<QPrinter> FPrinter;
};

// Whether the system knows at least one printer.
bool isPrinterInstalled();

// Prints a range of frames of a project as a grid of equally sized pictures, 2 mm apart, on as
// many pages as needed. Page geometry and frame sizes are in hundredths of a millimetre, measured
// from the top left corner of the paper. The pages go to the printer or, when the user chooses it
// (always without a printer), into a PDF file.
class TDlgPrint : public TBaseForm {
    Q_OBJECT

public:
    // Without a service the dialog asks the system (and keeps its own printer).
    explicit TDlgPrint(QWidget *parent = nullptr, IPrintService *service = nullptr);
    ~TDlgPrint() override;

    // Set by the caller (borrowed).
    TProject *project = nullptr;
    // The printed size of one frame; below 1 (a page too small for the choice) nothing can be
    // printed. 64 bits: a tall project at a large width passes 32 bits.
    int64_t frameWidth = 0;
    int64_t frameHeight = 0;

    QSpinBox *spinEditFirstFrame;
    QSpinBox *spinEditLastFrame;
    QRadioButton *radioByWidth;
    QSpinBox *spinEditImageWidth;
    QRadioButton *radioByResolution;
    QSpinBox *spinEditDpi;
    QRadioButton *radioByFramesPerRow;
    QSpinBox *spinEditFramesPerRow;
    QLabel *lblImageSize;
    QLabel *lblFramesPerPage;
    QLabel *lblNumPages;
    QLabel *lblPageSize;
    // "Print to file (PDF)" and the file's name; the name starts beside the project, after it.
    QCheckBox *checkPrintToFile;
    QLineEdit *editPdfFileName;
    QPushButton *btnChoosePdfFile;
    QPushButton *btnPageSetup;
    QPushButton *btnPreviewPrint;
    QPushButton *btnCancel;

    // Called before the dialog is shown: true when the page is known; otherwise the answer of the
    // page set-up dialog.
    bool ensureSelectedPaper();
    // The PDF file a print to file writes by default: the project's name with ".pdf", in the
    // project's folder (the documents folder for a project without a file).
    QString defaultPdfFileName() const;
    // Works out the frame size, frames per page and pages from the controls and the page.
    void updatePrintInfo();
    // Frames per page as last worked out (an estimate; 0 when nothing can be printed) and pages.
    int64_t framesPerPage() const { return FFramesPerPage; }
    int64_t numberOfPages() const { return FNumberOfPages; }

    void btnPageSetupClick();
    // Asks the print dialog and prints.
    void btnPreviewPrintClick();
    // The print dialog, then every copy it asked for as a print run of its own; closes the dialog
    // after printing. False when cancelled or nothing could be printed. Printing to a file asks
    // no print dialog: the pages go into the PDF file (see printToFile).
    bool printWithDialog(QWidget *dialogParent);
    // One run into the PDF file named in the dialog, written under a temporary name beside it and
    // put in its place (as every file the program writes: the old file's permissions kept, the
    // data on the disk) once the whole document is there (an existing file only after the user
    // agreed); closes the dialog after printing. The printer is not touched. False, the user
    // told and an existing file as it was, when the file could not be written whole.
    bool printToFile();
    // Prints copies runs of the frames; holding Escape at the end of a run stops before the next
    // one. Answers the number of runs printed (0 after telling the user when the pictures cannot
    // be made).
    int32_t printFrames(QPrinter &printer, int32_t copies);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void FormClose() override;

private:
    struct TPrintBitmaps;
    struct TPageGeometry {
        int64_t pageWidth = 0;
        int64_t pageHeight = 0;
        int64_t leftMargin = 0;
        int64_t topMargin = 0;
        int64_t rightMargin = 0;
        int64_t bottomMargin = 0;
    };

    void FormShow();
    void updateOutputControls();
    void choosePdfFile();
    TPageGeometry pageGeometry() const;
    // One run over the frames onto the device's pages, the same for the printer and the PDF file.
    // Without fullPage the device's origin is the corner of the page's margins.
    bool paintFrames(QPagedPaintDevice &device, int resolution, bool fullPage, TPrintBitmaps &bitmaps);
    // One run into a PDF document on the paper of the printer.
    bool printIntoPdf(QIODevice &device);
    std::unique_ptr<TPrintBitmaps> createBitmaps();
    uint32_t backgroundColor() const;

    std::unique_ptr<IPrintService> FOwnService;
    IPrintService *FService;
    int64_t FFramesPerPage = 0;
    int64_t FNumberOfPages = 0;
    bool FPrinting = false;
};

// The print command: the dialog is made on first use as a child of owner and kept; it is shown
// for the project when a printer and a paper are there.
void showPrintDialog(QWidget *owner, TProject *project);
