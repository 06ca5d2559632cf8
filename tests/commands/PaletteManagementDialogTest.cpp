/*
 * Drives the palette management dialog with real widgets and hand-made events over raw palette
 * files on disk. The files have to be written before the dialog is shown or its folder is changed,
 * because the checks expect the rows to be there at once. The tests then click rows or buttons and
 * compare the selection, the dialog result and the file name handed back. The last test goes
 * through the installed chooser function instead, where the dialog runs modally and a queued timer
 * has to operate it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include "../core/WidgetTestApplication.h"
#include "HistoryTestSupport.h"
#include "commands/ui/DlgPaletteManagement.h"
#include "commands/ui/EffectRendererOptions.h"
#include "commands/ui/LayerDialogOpener.h"
#include "core/Folders.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/PaletteManager.h"
#include "tools/ui/PaintBox.h"

#include <memory>

namespace {

// The dialog over a folder of raw palettes, with the application's file formats, a home of its
// own (the user's palettes folder lies there) and a scripted folder browser.
class PaletteManagementDialogTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        FEnvironment = std::make_unique<THistoryTestEnvironment>();
        ASSERT_TRUE(FEnvironment->isValid());
        initializeFileAccessorManager();
        // The trailing slash matters: a test appends "sub" to this string directly, and the dialog
        // is expected to report the folder of a preselected file in the same form.
        FFolder = FEnvironment->home().filePath(QStringLiteral("mine/"));
    }
    void TearDown() override
    {
        // The dialog goes first, while the file accessors and the environment it was built over
        // still exist.
        FDialog.reset();
        finalizeFileAccessorManager();
        FEnvironment.reset();
        finalizeAppEventQueue();
        finalizeTextTable();
        WidgetTestFixture::TearDown();
    }

    // Writes 256 entries of three bytes, all zero but the very first byte, so the file differs
    // from others only in the red part of entry 0. Missing folders are created, and the file is
    // closed when the QFile leaves scope, so the dialog can read it as soon as the full path is
    // returned.
    QString writePalette(const QString &folder, const QString &name, uint8_t red)
    {
        QDir().mkpath(folder);
        QByteArray bytes(768, '\0');
        bytes[0] = char(red);
        const QString fileName = joinPath(folder, name);
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return fileName;
    }
    // The preselected name is set before show(), as the tests expect the folder, rows and
    // selection to be settled on return. The reference holds until the next call or TearDown,
    // which destroy the dialog.
    TDlgPaletteManagement &showDialog(const QString &preselected)
    {
        FDialog = std::make_unique<TDlgPaletteManagement>();
        FDialog->selectedPaletteFile = preselected;
        FDialog->show();
        return *FDialog;
    }
    // sendEvent delivers the event before it returns, so a check may follow directly. No release
    // is sent: the press alone has to select a row.
    static void click(QWidget *target, QEvent::Type type = QEvent::MouseButtonPress)
    {
        QMouseEvent event(type, QPointF(3, 3), QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    QStringList shownTitles() const
    {
        QStringList titles;
        for (TFramePaletteManagementEntry *entry : FDialog->entries())
            titles << entry->LabelName->text();
        return titles;
    }

    std::unique_ptr<THistoryTestEnvironment> FEnvironment;
    std::unique_ptr<TDlgPaletteManagement> FDialog;
    QString FFolder;
};

TEST_F(PaletteManagementDialogTest, PreselectedFileOpensItsFolderAndRowsChooseTheFile)
{
    writePalette(FFolder, QStringLiteral("c.pal"), 3);
    const QString b = writePalette(FFolder, QStringLiteral("b.pal"), 2);
    const QString a = writePalette(FFolder + QStringLiteral("sub"), QStringLiteral("a.pal"), 1);
    TDlgPaletteManagement &dialog = showDialog(b);

    EXPECT_EQ(dialog.folder(), FFolder);
    // The files were written as c, b, sub/a and are expected in another order, so this checks the
    // sorting too. A file in a subfolder is listed with that subfolder in front of its name.
    EXPECT_EQ(shownTitles(), (QStringList{"b.pal", "c.pal", "sub/a.pal"}));
    ASSERT_NE(dialog.selectedEntry(), nullptr);
    EXPECT_EQ(dialog.selectedEntry()->managedColorPalette()->fileName, b);
    EXPECT_TRUE(dialog.entries()[0]->selected());
    EXPECT_TRUE(dialog.OKBtn->isEnabled());
    EXPECT_TRUE(dialog.scrollBox->isVisible());
    EXPECT_FALSE(dialog.labelNoPaletteFileFound->isVisible());
    // The row shows its palette's colours in its bar.
    TFramePaletteManagementEntry *third = dialog.entries()[2];
    // Only entry 0 of a.pal has any colour, with red 1, so the point near the left edge of the bar
    // has to show that entry.
    EXPECT_EQ(QColor(third->imagePalettePreview->grab().toImage().pixel(2, 2)).red(), 1);

    // A click on the label, the bar or the row itself selects only that row.
    for (int target = 0; target < 3; ++target) {
        // The counter picks both the row and the kind of widget: 0 clicks the label of row 0, 1
        // the bar of row 1, 2 the row widget of row 2. The loop therefore ends with row 2,
        // sub/a.pal, selected, which the checks after OK rely on.
        TFramePaletteManagementEntry *row = dialog.entries()[size_t(target)];
        QWidget *widgets[] = {row->LabelName, row->imagePalettePreview, row};
        click(widgets[target]);
        EXPECT_EQ(dialog.selectedEntry(), row);
        for (TFramePaletteManagementEntry *other : dialog.entries())
            EXPECT_EQ(other->selected(), other == row);
    }
    EXPECT_EQ(dialog.selectedPaletteFile, b) << "unchanged before OK";
    dialog.OKBtn->click();
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(dialog.selectedPaletteFile, a);
}

TEST_F(PaletteManagementDialogTest, DoubleClickChooses)
{
    writePalette(FFolder, QStringLiteral("x.pal"), 1);
    const QString y = writePalette(FFolder, QStringLiteral("y.pal"), 2);
    TDlgPaletteManagement &dialog = showDialog(joinPath(FFolder, QStringLiteral("x.pal")));
    // No single press comes first, so the double click must both select row 1 and accept. With
    // x.pal preselected, getting y.pal back proves that the clicked row is the one taken.
    click(dialog.entries()[1]->LabelName, QEvent::MouseButtonDblClick);
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(dialog.selectedPaletteFile, y);
}

// A vanished preselection starts in the user's palettes folder with nothing chosen: OK (and
// Enter, through the default button) can't close the dialog until a row is picked.
TEST_F(PaletteManagementDialogTest, MissingPreselectionStartsInThePalettesFolderWithoutSelection)
{
    const QString own = writePalette(getPalettesFolder(), QStringLiteral("own.pal"), 9);
    TDlgPaletteManagement &dialog = showDialog(joinPath(FFolder, QStringLiteral("gone.pal")));
    EXPECT_EQ(dialog.folder(), getPalettesFolder());
    EXPECT_EQ(shownTitles(), QStringList{"own.pal"});
    EXPECT_EQ(dialog.selectedEntry(), nullptr);
    EXPECT_FALSE(dialog.OKBtn->isEnabled());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &enter);
    // Calls the handler directly, past the disabled button, so that its own check for a missing
    // selection is exercised as well.
    dialog.OKBtnClick();
    // QDialog also reports 0 for a rejected dialog, so it is the visibility check that shows it is
    // still open.
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_TRUE(dialog.isVisible());

    click(dialog.entries()[0]);
    QApplication::sendEvent(&dialog, &enter);
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(dialog.selectedPaletteFile, own);
}

TEST_F(PaletteManagementDialogTest, ChosenFolderIsListedAndAnEmptyOneSaysSo)
{
    writePalette(FFolder, QStringLiteral("one.pal"), 1);
    const QString empty = FEnvironment->home().filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    TDlgPaletteManagement &dialog = showDialog(QString());
    ASSERT_EQ(dialog.folder(), getPalettesFolder());

    // Cancelled browsing changes nothing.
    FEnvironment->dialogs().queueFolder(QString());
    // The scripted browser answers from its queue, so each answer is queued before the click that
    // asks for it.
    dialog.btnChooseFolderClick();
    EXPECT_EQ(dialog.folder(), getPalettesFolder());

    // As the browser answers: no trailing "/".
    FEnvironment->dialogs().queueFolder(QDir::cleanPath(FFolder));
    dialog.btnChooseFolderClick();
    EXPECT_EQ(dialog.folder(), QDir::cleanPath(FFolder));
    // Here the folder has no trailing slash and the title carries the folder's own name, unlike
    // the plain "b.pal" seen when the folder ended in one.
    EXPECT_EQ(shownTitles(), QStringList{"mine/one.pal"});
    EXPECT_TRUE(dialog.scrollBox->isVisible());

    FEnvironment->dialogs().queueFolder(empty);
    dialog.btnChooseFolderClick();
    EXPECT_TRUE(dialog.entries().empty());
    EXPECT_FALSE(dialog.scrollBox->isVisible());
    EXPECT_TRUE(dialog.labelNoPaletteFileFound->isVisible());
    EXPECT_FALSE(dialog.OKBtn->isEnabled());
}

// The index-add effect's palette button reaches the dialog through the hook the layer dialogs
// install; the chooser answers the file picked in the modal dialog.
TEST_F(PaletteManagementDialogTest, LayerDialogsInstallTheDialogAsPaletteFileChooser)
{
    const QString p = writePalette(FFolder, QStringLiteral("p.pal"), 5);
    const QString q = writePalette(FFolder, QStringLiteral("q.pal"), 6);
    installLayerDialogs();
    ASSERT_TRUE(static_cast<bool>(paletteFileChooser()));
    bool shown = false;
    // A zero timer fires once an event loop runs, which is the modal loop inside the chooser call
    // below. Capturing by reference works because that call returns while the local variable still
    // exists.
    QTimer::singleShot(0, [&shown] {
        auto *dialog = qobject_cast<TDlgPaletteManagement *>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        // With an unexpected number of rows the dialog is cancelled, which ends the modal loop and
        // lets the checks fail, and row 1 is not touched.
        if (dialog->entries().size() != 2) {
            dialog->CancelBtn->click();
            return;
        }
        // The chooser was given p.pal, so the dialog has to open with row 0 selected.
        shown = dialog->selectedEntry() == dialog->entries()[0];
        dialog->selectEntry(dialog->entries()[1]);
        dialog->OKBtn->click();
    });
    // Serves as both input and output: the preselected file goes in, the picked one comes out.
    QString chosen = p;
    EXPECT_TRUE(paletteFileChooser()(nullptr, chosen));
    EXPECT_TRUE(shown);
    EXPECT_EQ(chosen, q);

    QTimer::singleShot(0, [] {
        if (auto *dialog = qobject_cast<TDlgPaletteManagement *>(QApplication::activeModalWidget()))
            dialog->CancelBtn->click();
    });
    // A cancelled dialog answers false and leaves the name as it was passed in.
    EXPECT_FALSE(paletteFileChooser()(nullptr, chosen));
    EXPECT_EQ(chosen, q);
    uninstallLayerDialogs();
    EXPECT_FALSE(static_cast<bool>(paletteFileChooser()));
}

} // namespace
