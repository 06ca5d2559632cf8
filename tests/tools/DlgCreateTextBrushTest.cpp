/*
 * Tests the text brush dialog: which fonts it offers, the spacing and sizes it keeps, its preview,
 * and the brush the toolbox makes from it. The fixture supplies a program home, scripted message
 * dialogs and a current project; startFontManager adds font strips where a test needs them. Most
 * tests then click through a dialog owned by the fixture, while the last one lets the toolbox open
 * the installed dialog modally. Managers are started before the dialog that lists their fonts and
 * finalized after it is destroyed.
 */
#include "tools/ui/DlgCreateTextBrush.h"

#include "../core/WidgetTestApplication.h"
#include "DrawToolTestSupport.h"
#include "ProgramTestHome.h"
#include "core/Folders.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/FontManager.h"
#include "fileio/ProjectManager.h"
#include "image/ScreenBitmap.h"
#include "project/CurrentProject.h"
#include "tools/ui/Toolbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// All font files in these tests are copies of this one strip, so they differ by name and not by
// glyphs.
const QString shippedSystemFont =
    QStringLiteral(KARVELLO_TEST_DATA_DIR) + QStringLiteral("/../../data/fonts/system-font.bmp");

class DlgCreateTextBrushTest : public DrawToolTestBase {
protected:
    // Widgets need a running QApplication, so that is checked before anything else. The base
    // set-up has to come before setCurrentProject, which takes the project it provides.
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FProgram.isValid());
        DrawToolTestBase::SetUp();
        initializeFileAccessorManager();
        setCurrentProject(FProject.get());
    }

    // Takes things down in the reverse of their dependencies: first the dialogs, which refer to
    // fonts and the project, then the managers, and the base fixture last.
    void TearDown() override
    {
        FDialog.reset();
        uninstallTextBrushDialog();
        setCurrentProject(nullptr);
        if (projectManager()) {
            // A project handed to the manager is taken back before the manager is finalized, so
            // that the fixture owns it again for the base tear-down.
            if (FListedProject)
                FProject = projectManager()->extractProject(FListedProject);
            finalizeProjectManager();
        }
        finalizeFontManager();
        finalizeFileAccessorManager();
        DrawToolTestBase::TearDown();
    }

    // The font manager with the given strips in the fonts folder (the shipped font's bytes).
    void startFontManager(const QStringList &fontFiles)
    {
        const QString folder = getFontsFolder();
        // QFile::copy does not overwrite, so a name given twice fails here. The files have to be
        // in place before the font manager starts.
        for (const QString &name : fontFiles)
            ASSERT_TRUE(QFile::copy(shippedSystemFont, QDir(folder).filePath(name)));
        initializeFontManager();
        // Drops messages recorded while the fonts were loading, so a test counts only its own.
        FEnvironment.dialogs().clearCalls();
    }

    TDlgCreateTextBrush &openDialog()
    {
        // The new dialog is built before the assignment destroys the old one. A test that needs
        // the first one gone has to reset FDialog beforehand.
        FDialog = std::make_unique<TDlgCreateTextBrush>();
        FDialog->show();
        return *FDialog;
    }

    TProgramTestHome FProgram;
    std::unique_ptr<TDlgCreateTextBrush> FDialog;
    // Not owned: set only while the project manager holds the project, and used to fetch it back.
    TProject *FListedProject = nullptr;
};

TEST_F(DlgCreateTextBrushTest, BlankTextRefusesOk)
{
    TDlgCreateTextBrush &dialog = openDialog();
    for (const char *blank : {"", "  \n\t "}) {
        SCOPED_TRACE(blank);
        // Cleared in each round, so exactly one message is expected and it is the first in the
        // list.
        FEnvironment.dialogs().clearCalls();
        dialog.memoInputText->setPlainText(QString::fromLatin1(blank));
        dialog.btnOk->click();
        ASSERT_EQ(FEnvironment.dialogs().callCount(TScriptedDialogService::ckMessageDlg), 1u);
        EXPECT_EQ(FEnvironment.dialogs().calls()[0].message.text,
                  getTextValue(QStringLiteral("STRING_CONST.dlgCreateTextBrush.error.noTextGiven")));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), mrOk);
    }
    dialog.memoInputText->setPlainText(QStringLiteral("Two\nlines\n"));
    dialog.btnOk->click();
    EXPECT_EQ(dialog.result(), mrOk);
    // The final line break does not add an empty third line.
    EXPECT_EQ(dialog.memoLines(), (QStringList{QStringLiteral("Two"), QStringLiteral("lines")}));
    EXPECT_EQ(dialog.selectedBitmapFont, nullptr);
}

TEST_F(DlgCreateTextBrushTest, WithoutBitmapFontsTheBitmapChoiceIsDisabled)
{
    // No font manager and no bitmap-font project; the choice stored from an earlier run falls
    // back to the screen font.
    {
        TDlgCreateTextBrush &first = openDialog();
        // setChecked works on a disabled button too, which is how the unavailable choice gets
        // stored here.
        first.radioButtonBitmapFont->setChecked(true);
        first.btnCancel->click();
        FDialog.reset();
    }
    TDlgCreateTextBrush &dialog = openDialog();
    EXPECT_EQ(dialog.comboBoxBitmapFonts->count(), 0);
    EXPECT_FALSE(dialog.radioButtonBitmapFont->isEnabled());
    EXPECT_TRUE(dialog.radioButtonSystemFont->isChecked());
    EXPECT_TRUE(dialog.comboBoxTrueTypeFonts->isEnabled());
    EXPECT_FALSE(dialog.comboBoxBitmapFonts->isEnabled());
    EXPECT_FALSE(dialog.panelBitmapFontPreview->isVisible());
}

TEST_F(DlgCreateTextBrushTest, EachFontKeepsItsSpacingWithDefaults2And4)
{
    startFontManager({QStringLiteral("a.bmp"), QStringLiteral("b.bmp")});
    TDlgCreateTextBrush &dialog = openDialog();
    ASSERT_EQ(dialog.comboBoxBitmapFonts->count(), 2);
    dialog.radioButtonBitmapFont->setChecked(true);
    EXPECT_TRUE(dialog.panelBitmapFontPreview->isVisible());

    dialog.comboBoxBitmapFonts->setCurrentIndex(1);
    EXPECT_EQ(dialog.spinEditBitmapFontSpaceSize->value(), 2);
    EXPECT_EQ(dialog.spinEditBitmapFontLineDistance->value(), 4);
    dialog.spinEditBitmapFontSpaceSize->setValue(7);
    // setValue does not emit editingFinished, so the signal is sent by hand, as when the user
    // leaves the field.
    emit dialog.spinEditBitmapFontSpaceSize->editingFinished();
    dialog.spinEditBitmapFontLineDistance->setValue(1);
    emit dialog.spinEditBitmapFontLineDistance->editingFinished();
    // The preview wrote them into the font, which the brush will use.
    EXPECT_EQ(dialog.currentListFont()->spaceWidth(), 7);
    EXPECT_EQ(dialog.currentListFont()->lineDistance(), 1);

    // Going to the other font and back shows that the spacing belongs to the font and not to the
    // spin boxes.
    dialog.comboBoxBitmapFonts->setCurrentIndex(0);
    EXPECT_EQ(dialog.spinEditBitmapFontSpaceSize->value(), 2);
    EXPECT_EQ(dialog.spinEditBitmapFontLineDistance->value(), 4);
    dialog.comboBoxBitmapFonts->setCurrentIndex(1);
    EXPECT_EQ(dialog.spinEditBitmapFontSpaceSize->value(), 7);
    EXPECT_EQ(dialog.spinEditBitmapFontLineDistance->value(), 1);
    // The default of 0 differs from 7, so a missing entry would be noticed.
    EXPECT_EQ(readRegistryInteger(QStringLiteral("Presets"), QStringLiteral("font.b.bmp.space"), 0), 7);
}

// The limit is a lower bound for the preview: 6 is shown as 10, while 12 stays 12. It must not
// reach the brush, so after OK the font has 6 points again.
TEST_F(DlgCreateTextBrushTest, PreviewLimitShows10PointsAndTheBrushGets6)
{
    TDlgCreateTextBrush &dialog = openDialog();
    dialog.spinEditFontSize->setValue(6);
    EXPECT_EQ(dialog.memoFont().pointSize(), 6);
    dialog.checkBoxLimitPreviewFontSize->setChecked(true);
    EXPECT_EQ(dialog.memoFont().pointSize(), 10);
    dialog.spinEditFontSize->setValue(12);
    EXPECT_EQ(dialog.memoFont().pointSize(), 12);
    dialog.spinEditFontSize->setValue(6);
    EXPECT_EQ(dialog.memoFont().pointSize(), 10);
    dialog.btnBold->click();
    dialog.btnRightAligned->click();
    dialog.memoInputText->setPlainText(QStringLiteral("Hello"));
    dialog.btnOk->click();
    ASSERT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(dialog.memoFont().pointSize(), 6);
    EXPECT_TRUE(dialog.memoFont().bold());
    EXPECT_EQ(dialog.memoAlignment(), taRightJustify);
}

TEST_F(DlgCreateTextBrushTest, ConvertedProjectIsListedFirstAndPreviewed)
{
    startFontManager({QStringLiteral("z.bmp")});
    initializeProjectManager();
    // Ownership moves to the project manager; the raw pointer is kept so that the test can inspect
    // the project and TearDown can take it back.
    FListedProject = projectManager()->addProject(std::move(FProject));
    FProject.reset();
    TDlgCreateTextBrush &dialog = openDialog();
    ASSERT_EQ(dialog.comboBoxBitmapFonts->count(), 1);
    ASSERT_TRUE(dialog.btnUseCurrentProjectAsBitmapFont->isEnabled());

    dialog.btnUseCurrentProjectAsBitmapFont->click();
    // Converting marks the project as changed, lists it in front of z.bmp and disables the button,
    // as there is nothing left to convert.
    EXPECT_EQ(FListedProject->projectType, ptBitmapFont);
    EXPECT_TRUE(FListedProject->unsavedChanges());
    EXPECT_FALSE(dialog.btnUseCurrentProjectAsBitmapFont->isEnabled());
    ASSERT_EQ(dialog.comboBoxBitmapFonts->count(), 2);
    EXPECT_EQ(dialog.comboBoxBitmapFonts->itemText(1), QStringLiteral("z.bmp"));
    // The project's font is cut from its current frame: 12 rows make glyphs 11 high.
    dialog.comboBoxBitmapFonts->setCurrentIndex(0);
    ASSERT_NE(dialog.currentListFont(), nullptr);
    EXPECT_EQ(dialog.currentListFont(), FListedProject->bitmapFont());
    // The project is 12 pixels high, so 12 - 1 = 11.
    EXPECT_EQ(dialog.currentListFont()->height(), height - 1);

    // The system font previews "!" in its ink (white) 4 pixels in from the top-left corner.
    dialog.comboBoxBitmapFonts->setCurrentIndex(1);
    dialog.radioButtonBitmapFont->setChecked(true);
    dialog.memoInputText->setPlainText(QStringLiteral("!"));
    dialog.updateBitmapFontPreview();
    const TScreenBitmap &preview = dialog.previewBitmap();
    uint32_t pixel = 0;
    // Column 2 of the glyph is part of the stroke of "!", while its column 0, read below, is
    // opaque black background.
    preview.getPixel(4 + 2, 4, &pixel);
    EXPECT_EQ(pixel, 0xFFFFFFFFu);
    preview.getPixel(4, 4, &pixel);
    EXPECT_EQ(pixel, 0xFF000000u);
}

TEST_F(DlgCreateTextBrushTest, ToolboxMakesTheBrushFromTheDialog)
{
    // The system font is listed like any other font file.
    startFontManager({TFontManager::systemFontFileName()});
    ASSERT_NE(fontManager()->systemFont(), nullptr);
    TToolbox toolbox;
    installTextBrushDialog();
    // The toolbox opens the dialog modally, so the input is queued before the mouse release that
    // opens it.
    QTimer::singleShot(0, [] {
        TDlgCreateTextBrush *dialog = textBrushDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->memoInputText->setPlainText(QStringLiteral("AB\nC"));
        dialog->radioButtonBitmapFont->setChecked(true);
        dialog->spinEditBitmapFontLineDistance->setValue(2);
        dialog->btnOk->click();
    });
    toolbox.btnTextBrushMouseUp(Qt::LeftButton);
    ASSERT_NE(textBrushDialog(), nullptr);
    // The dialog hands out the font manager's own object, not a copy.
    EXPECT_EQ(textBrushDialog()->selectedBitmapFont, fontManager()->fontList()[0].get());
    // Two glyphs of 6 columns; two lines of 8 rows with 2 between them.
    EXPECT_EQ(FBrush->width(), 12);
    // The width comes from the longer line, 2 * 6 = 12, and the height is 8 + 2 + 8 = 18.
    EXPECT_EQ(FBrush->height(), 18);
}

} // namespace
