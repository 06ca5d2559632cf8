// The colour editor as the palette window opens it in the running program: what the user
// confirms is what the palette keeps.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include "commands/ui/DlgSingleColorEdit.h"

#include <QLineEdit>

namespace {

using PaletteColorEditorTest = ProgramLifetimeTest;

// A double click on a palette entry opens the editor; a colour typed and confirmed with OK at once
// (before the editor's live preview has passed it on) is the entry's colour afterwards, and
// Cancel gives the old colour back.
TEST_F(PaletteColorEditorTest, OkRightAfterAnEditGivesTheEntryTheConfirmedColour)
{
    TProject *project = open(writePicture(QStringLiteral("picture.png")));
    ASSERT_NE(project, nullptr);
    TDlgFloatingPalette *palette = TDlgFloatingPalette::instance();
    ASSERT_NE(palette, nullptr);
    if (!palette->isVisible())
        FForm->triggerItem("miShowPaletteWindow");
    letTimePass();
    ASSERT_TRUE(palette->isVisible());
    const auto entry = [project](int32_t index) {
        const TFramePlanes &planes = *project->getLayerStack().layerAt(0)->framePlanes();
        return planes.getFrame(fctIndexedColor, project->getActiveFrameIndex())->getRgbTablePtr()->at(size_t(index));
    };
    const TRGBTableEntry before = entry(5);

    struct TCase {
        bool ok;
        const char *typed;
        TRGBTableEntry expected;
    };
    const TCase cases[] = {{true, "A0B0C0", {0xA0, 0xB0, 0xC0, 0}},
                           {false, "102030", {0xA0, 0xB0, 0xC0, 0}},
                           {true, "0A0B0C", {0x0A, 0x0B, 0x0C, 0}}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.typed);
        bool answered = false;
        int32_t editedIndex = -1;
        FAnswerer.answerOnce("TDlgSingleColorEdit", [&](QWidget &window) {
            auto &editor = static_cast<TDlgSingleColorEdit &>(window);
            editedIndex = editor.connectedProjectPaletteIndex();
            editor.EditRGB->setText(QString::fromLatin1(c.typed));
            (c.ok ? editor.OKBtn : editor.CancelBtn)->click();
            answered = true;
        });
        // The first click of the double click picks the entry, the second opens the editor; the
        // button comes up at the end as a user's does.
        const QPoint at = palette->editArea().grid().getColorSlotRect(5).center();
        QTest::mouseClick(palette->PaintboxPalette, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(palette->PaintboxPalette, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(palette->PaintboxPalette, Qt::LeftButton, Qt::NoModifier, at);
        letTimePass();
        ASSERT_TRUE(answered);
        ASSERT_EQ(editedIndex, 5);
        const TRGBTableEntry after = entry(5);
        EXPECT_EQ(after.red, c.expected.red);
        EXPECT_EQ(after.green, c.expected.green);
        EXPECT_EQ(after.blue, c.expected.blue);
    }
    EXPECT_FALSE(entry(5) == before);
    EXPECT_TRUE(project->unsavedChanges());
}

} // namespace
