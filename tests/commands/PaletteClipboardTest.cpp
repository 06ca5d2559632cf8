/*
 * Checks how palette entries travel as text, first by calling the parser and the writers directly,
 * then through the system clipboard between two TPaletteEditArea objects. Text starts with a fixed
 * prefix, followed by index=#colour pieces separated by semicolons. Copying writes the selected
 * entries in that form, and pasting puts them at the same indexes of the target as a floating
 * selection. Palettes built from different seeds differ in the green channel, so a colour shows
 * which area it came from.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "../core/WidgetTestApplication.h"
#include "commands/ClipboardUtils.h"
#include "commands/PaletteEditArea.h"
#include "commands/PaletteEditDisplay.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "image/ColorTable.h"
#include "ProjectTestHome.h"

namespace {

// Red counts up and blue counts down with the index, while green holds the seed. Entry 17 with
// seed 0x20 is therefore 0x11, 0x20, 0xEE. Within one table no two entries are equal, and two
// tables with different seeds differ at every index.
TRGBTable8 distinctPalette(int seed)
{
    TRGBTable8 table;
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(seed), uint8_t(255 - i), 0};
    return table;
}

TEST(PaletteSelectionTextTest, ParsingSkipsWhatIsNoEntry)
{
    const TRGBTable8 base = distinctPalette(7);
    struct TCase {
        const char *text;
        bool accepted;
        std::vector<std::pair<int32_t, uint32_t>> entries; // index, colour
    };
    // A broken piece is skipped without spoiling its neighbours, and the text is accepted as soon
    // as one usable entry is left. Short colours are padded with zeros on the right, so F00
    // becomes F00000, and characters that are no hex digits count as 0. An empty piece or a
    // missing last semicolon does no harm. The prefix must match exactly, including its case and
    // with no space before it.
    const TCase cases[] = {
        {"PALETTE-SELECTION:3=#FF8000;17=#000000;", true, {{3, 0xFF8000}, {17, 0x000000}}},
        {"PALETTE-SELECTION:3=#FF8000;;17=#000000", true, {{3, 0xFF8000}, {17, 0x000000}}},
        {"PALETTE-SELECTION:5=#F00;", true, {{5, 0xF00000}}},
        {"PALETTE-SELECTION:6=#GG1234;", true, {{6, 0x001234}}},
        {"PALETTE-SELECTION:7=#ff8000;", true, {{7, 0xFF8000}}},
        {"PALETTE-SELECTION:3=#FF=#00;9=#010203;", true, {{9, 0x010203}}},
        {"PALETTE-SELECTION:300=#FFFFFF;-1=#FFFFFF;4=#0A0B0C;", true, {{4, 0x0A0B0C}}},
        {"PALETTE-SELECTION:abc=#FFFFFF;4=;=#FFFFFF;3=#;", false, {}},
        {"PALETTE-SELECTION:300=#FFFFFF;", false, {}},
        {"PALETTE-SELECTION:", false, {}},
        {"palette-selection:3=#FF8000;", false, {}},
        {" PALETTE-SELECTION:3=#FF8000;", false, {}},
        {"", false, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.text);
        TRGBTable8 palette = base;
        TBoolArray8 selection{};
        selection[200] = true; // replaced only on success
        const bool accepted =
            TClipboardUtils::parsePaletteSelection(QString::fromLatin1(c.text), base, palette, selection);
        ASSERT_EQ(accepted, c.accepted);
        // A refused text must leave both outputs alone: the palette still equals the base and the
        // marker at 200 is still set.
        if (!accepted) {
            EXPECT_TRUE(rgbTablesEqual(palette, base));
            EXPECT_TRUE(selection[200]);
            continue;
        }
        // Entries the text doesn't name must show the base colours, and the marker at 200 must be
        // gone because the selection is replaced, not extended.
        TRGBTable8 expected = base;
        TBoolArray8 expectedSelection{};
        for (const auto &[index, color] : c.entries) {
            expected[size_t(index)] = colorRGBToRGBTableEntry(color);
            expectedSelection[size_t(index)] = true;
        }
        EXPECT_TRUE(rgbTablesEqual(palette, expected));
        EXPECT_EQ(selection, expectedSelection);
    }
}

TEST(PaletteSelectionTextTest, WritingGivesIndexAndUpperCaseColour)
{
    // A plain list of colours is numbered from 0 in its own order. Only the low 24 bits are
    // written, so 0x12ABCDEF comes out as ABCDEF.
    EXPECT_EQ(TClipboardUtils::rgbColorsText({0xFF8000, 0x000000, int32_t(0x12ABCDEF)}),
              QStringLiteral("PALETTE-SELECTION:0=#FF8000;1=#000000;2=#ABCDEF;"));
    TRGBTable8 table = distinctPalette(0x10);
    TBoolArray8 selection{};
    // With nothing selected there is no text at all, not even the prefix.
    EXPECT_EQ(TClipboardUtils::paletteSelectionText(table, selection), QString());
    selection[3] = selection[17] = true;
    EXPECT_EQ(TClipboardUtils::paletteSelectionText(table, selection),
              QStringLiteral("PALETTE-SELECTION:3=#0310FC;17=#1110EE;"));
}

// Through the system clipboard, between two windows' editing areas (no project needed for the
// floating selection itself).
class PaletteClipboardTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
    }
    void TearDown() override
    {
        // The clipboard is shared state that outlasts the fixture, so text left in it would be
        // found by the next test.
        QGuiApplication::clipboard()->clear();
        WidgetTestFixture::TearDown();
    }
    // Gives the working palette and the grid the same colours by hand, since no project is loaded
    // here that could supply them.
    static void load(TPaletteEditArea &area, int seed)
    {
        const TRGBTable8 palette = distinctPalette(seed);
        area.currentPalette().setPalette(&palette);
        area.grid().setPaletteColors(&palette);
    }

    QTemporaryDir FHome;
    TScriptedDialogService FDialogs;
    // Declared after FDialogs, so it is destroyed first and the installed pointer doesn't outlive
    // the service it points to.
    TDialogServiceInstaller FInstaller{&FDialogs};
};

TEST_F(PaletteClipboardTest, CopiedEntriesPasteAtTheirIndexesElsewhere)
{
    TPaletteEditArea source;
    load(source, 0x20);
    TBoolArray8 selection{};
    selection[3] = selection[17] = true;
    source.grid().setBooleanSelection(selection);
    source.copyColorsToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("PALETTE-SELECTION:3=#0320FC;17=#1120EE;"));
    EXPECT_TRUE(TClipboardUtils::clipboardHasPaletteSelection());

    // The other seed makes the origin visible: green 0x20 at 3 and 17 was pasted, green 0x99 at 4
    // is the target's own.
    TPaletteEditArea target;
    load(target, 0x99);
    ASSERT_TRUE(target.pasteColorsFromClipboard());
    EXPECT_EQ(target.grid().getBooleanSelection(), selection);
    EXPECT_EQ(target.grid().getTransportMode(), ctmFloating);
    EXPECT_EQ(target.grid().renderPalette().getColorEntry(3), (TRGBTableEntry{0x03, 0x20, 0xFC, 0}));
    EXPECT_EQ(target.grid().renderPalette().getColorEntry(17), (TRGBTableEntry{0x11, 0x20, 0xEE, 0}));
    EXPECT_EQ(target.grid().renderPalette().getColorEntry(4), (TRGBTableEntry{0x04, 0x99, 0xFB, 0}));
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 0u);
}

TEST_F(PaletteClipboardTest, CopyingNothingKeepsTheClipboardAndForeignTextIsRefused)
{
    // Known text is put in first, so a copy that overwrote or emptied the clipboard would be
    // noticed.
    QGuiApplication::clipboard()->setText(QStringLiteral("some other text"));
    TPaletteEditArea area;
    load(area, 0x30);
    area.copyColorsToClipboard(); // nothing selected
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("some other text"));
    EXPECT_FALSE(TClipboardUtils::clipboardHasPaletteSelection());

    // One text lacks the prefix, the other has it but names only an index beyond 255. Both must be
    // refused in the same quiet way.
    for (const QString &text : {QStringLiteral("some other text"), QStringLiteral("PALETTE-SELECTION:300=#FFFFFF;")}) {
        SCOPED_TRACE(text.toStdString());
        QGuiApplication::clipboard()->setText(text);
        FDialogs.clearCalls();
        EXPECT_FALSE(area.pasteColorsFromClipboard());
        // Nothing to paste is no event worth a message box.
        EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 0u);
        EXPECT_FALSE(area.isEditPending());
        EXPECT_FALSE(area.grid().isSelectionActive());
        EXPECT_TRUE(rgbTablesEqual(*area.grid().renderPalette().rgbTable(), distinctPalette(0x30)));
    }
}

} // namespace
