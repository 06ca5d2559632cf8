// Printing in the running program on a system without a printer: File > Print stays available and
// the print dialog prints into a PDF file, named after the project and beside it by default.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include "commands/ui/DlgPrint.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

using PrintToFileProgramTest = ProgramLifetimeTest;

QByteArray fileBytes(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(PrintToFileProgramTest, WithoutAPrinterTheDialogPrintsIntoAPdfFile)
{
    TProject *project = open(writeProject(QStringLiteral("work.klp"), 24, 16, 3, false));
    ASSERT_NE(project, nullptr);
    const bool printer = isPrinterInstalled();
    FForm->miFileClick();
    QAction *item = FForm->menuItem(QStringLiteral("miPrint"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());

    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString pdf = out.filePath(QStringLiteral("frames.pdf"));
    bool shown = false;
    QString offered;
    FAnswerer.answerOnce("TDlgPrint", [&](QWidget &window) {
        shown = true;
        auto &dialog = static_cast<TDlgPrint &>(window);
        // Without a printer a file is the only way out; with one the user ticks it.
        EXPECT_EQ(dialog.checkPrintToFile->isEnabled(), printer);
        dialog.checkPrintToFile->setChecked(true);
        offered = dialog.editPdfFileName->text();
        dialog.editPdfFileName->setText(pdf);
        dialog.btnPreviewPrint->click();
    });
    FForm->triggerItem("miPrint");
    letTimePass();
    ASSERT_TRUE(shown) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(offered, FHome.filePath(QStringLiteral("work.pdf")));
    EXPECT_TRUE(fileBytes(pdf).startsWith("%PDF")) << pdf.toStdString();
    // Nothing but the file is left in the folder.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("frames.pdf")});
    const auto *dialog = FForm->findChild<TDlgPrint *>();
    EXPECT_TRUE(dialog && !dialog->isVisible());
}
