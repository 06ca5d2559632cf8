// The window layouts and their settings section: loading a section written by hand, the stored
// names as they are spelt, the older form imported once, and the list operations.

#include <gtest/gtest.h>

#include "../ProgramTestHome.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "shell/WindowLayout.h"

namespace {

// These tests drive TWindowLayoutManager against a settings file kept in a test home folder. Text
// goes in through load(), or a list is built with add() and update() and written with save() or
// saveAll(); the outcome is then checked on the manager, on the raw keys, or on a second manager
// that reads the same file. The fixture holds the home, a scripted dialog service and the text
// table, and sets them up before a test creates a manager. The last test needs none of this and
// checks the position records by themselves.
class WindowLayoutManagerTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test goes on with an
    // invalid home folder.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        initializeTextTable();
    }
    void TearDown() override { finalizeTextTable(); }

    // This must be the very file the manager reads and writes. With another path, load() would not
    // see the text written here and storedValue() would not see what was saved.
    QString settingsFileName() const { return FHome.filePath(QStringLiteral("config/Vantrel/Karvello 8.ini")); }

    // The settings file as a user's earlier run left it.
    void writeSettingsFile(const QByteArray &content)
    {
        // QFile does not create missing folders, so the folder has to exist before the open below.
        QDir().mkpath(FHome.filePath(QStringLiteral("config/Vantrel")));
        QFile file(settingsFileName());
        // Truncating matters because some tests write the file several times in a loop, and
        // nothing of the previous round may remain. The ASSERT leaves only this helper, not the
        // calling test. The file is closed when the helper returns, so load() finds the whole
        // text.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // A value as the file holds it now.
    QVariant storedValue(const QString &key) const
    {
        // A missing key gives an invalid QVariant; the tests rely on that, through isValid(), to
        // prove that a key was erased.
        QSettings settings(settingsFileName(), QSettings::IniFormat);
        return settings.value(key);
    }

    // Gives three windows related but different positions, so that mixed-up windows show in a
    // comparison: positions(100) puts main at left 100, layers at 105 and the tile palette at 109.
    // The default size of 800 by 600 is large enough for the layout to be valid.
    static TAppWindowPositions positions(int32_t left, int32_t width = 800, int32_t height = 600)
    {
        TAppWindowPositions p;
        // The values stand in the order state, top, left, width, height, pinned, visible. The
        // three windows differ in their flags: main is visible but not pinned, layers is both, the
        // tile palette is neither.
        p.main = {TWindowPositionSettings::stateMaximized, 10, left, width, height, false, true};
        p.layers = {0, 40, left + 5, 200, 300, true, true};
        p.tilePalette = {0, 70, left + 9, 300, 120, false, false};
        return p;
    }

    // The declaration order counts: the installer takes the address of FDialogs, so it must be
    // built after it, and it is destroyed before it. The home folder outlives both.
    TProgramTestHome FHome;
    TScriptedDialogService FDialogs;
    TDialogServiceInstaller FDialogInstaller{&FDialogs};
};

TEST_F(WindowLayoutManagerTest, LoadsAHandWrittenSectionDroppingAndClampingAsStored)
{
    // The key numberOfLayous is spelt as the manager stores it; correcting the spelling here would
    // leave the count unread.
    writeSettingsFile("[WindowLayouts]\n"
                      "tileMapProjectLayoutName=Tiles\n"
                      "fontProjectLayoutName=Fonts\n"
                      "numberOfLayous=5\n"
                      "layout_0.name=Default\n"
                      "layout_0.shortCut=113\n"
                      "layout_0.window.main.left=-7\n"
                      "layout_0.window.main.top=3\n"
                      "layout_0.window.main.width=10000\n"
                      "layout_0.window.main.height=5000\n"
                      "layout_0.window.main.state=2\n"
                      "layout_0.window.main.visible=1\n"
                      "layout_0.window.layers.width=-20\n"
                      "layout_0.window.layers.height=250\n"
                      "layout_0.window.layers.pinned=1\n"
                      "layout_0.window.tilePalette.left=abc\n"
                      // No name: skipped.
                      "layout_1.window.main.width=900\n"
                      "layout_1.window.main.height=900\n"
                      // A main window of 50 pixels is too small.
                      "layout_2.name=Narrow\n"
                      "layout_2.window.main.width=50\n"
                      "layout_2.window.main.height=400\n"
                      "layout_3.name=Small\n"
                      "layout_3.window.main.width=51\n"
                      "layout_3.window.main.height=51\n"
                      "layout_4.name=Tiles\n"
                      "layout_4.window.main.width=600\n"
                      "layout_4.window.main.height=60\n");
    TWindowLayoutManager manager;
    manager.load();

    // Of the five stored layouts, number 1 has no name and number 2 is only 50 wide, so three
    // remain. The list closes the gaps: layouts()[1] is the stored layout_3 and layouts()[2] is
    // layout_4, whose height of 60 is still enough.
    ASSERT_EQ(manager.layouts().size(), 3u);
    EXPECT_EQ(manager.layouts()[0].name, "Default");
    EXPECT_EQ(manager.layouts()[1].name, "Small");
    EXPECT_EQ(manager.layouts()[2].name, "Tiles");
    EXPECT_EQ(manager.tileMapProjectLayoutName(), "Tiles");
    // No layout is called Fonts, yet the name is kept: loading does not check it against the list.
    EXPECT_EQ(manager.fontProjectLayoutName(), "Fonts");
    const TWindowLayout first = manager.layouts()[0];
    EXPECT_EQ(first.shortCut, 113);
    EXPECT_EQ(first.windowPositions.main.left, -7);
    EXPECT_EQ(first.windowPositions.main.top, 3);
    // Sizes out of range are clamped, not refused: 10000 becomes 8192, 5000 becomes 4096, and the
    // layer window's -20 becomes 0. That zero width does not drop the layout, since the main
    // window's size decides that.
    EXPECT_EQ(first.windowPositions.main.width, 8192);
    EXPECT_EQ(first.windowPositions.main.height, 4096);
    EXPECT_EQ(first.windowPositions.main.state, TWindowPositionSettings::stateMaximized);
    EXPECT_TRUE(first.windowPositions.main.visible);
    EXPECT_EQ(first.windowPositions.layers.width, 0);
    EXPECT_EQ(first.windowPositions.layers.height, 250);
    EXPECT_TRUE(first.windowPositions.layers.pinned);
    EXPECT_FALSE(first.windowPositions.layers.visible);
    // Text that is no number reads as the default.
    EXPECT_EQ(first.windowPositions.tilePalette.left, 0);
    // Loading selects nothing, and an empty selection counts as the default being active.
    EXPECT_TRUE(manager.selectedLayoutName().isEmpty());
    EXPECT_TRUE(manager.isDefaultActive());
}

TEST_F(WindowLayoutManagerTest, ADamagedCountReadsOnlyTheStoredLayouts)
{
    // The huge count must end with the one layout that is really stored, not run on through two
    // billion indexes. The negative count and the word both read as no layouts, although layout_0
    // is there.
    for (const char *text : {"2147483647", "-3", "many"}) {
        const QByteArray count(text);
        writeSettingsFile("[WindowLayouts]\n"
                          "numberOfLayous=" + count + "\n"
                          "layout_0.name=Default\n"
                          "layout_0.window.main.width=800\n"
                          "layout_0.window.main.height=600\n");
        TWindowLayoutManager manager;
        manager.load();
        EXPECT_EQ(manager.layouts().size(), count == "2147483647" ? 1u : 0u) << count.constData();
    }
}

TEST_F(WindowLayoutManagerTest, SavesUnderTheStoredNamesAndReadsBackTheSame)
{
    TWindowLayoutManager manager;
    manager.add(QStringLiteral("Default"), positions(20));
    // The variable is a copy of the record, so the key set on it reaches the manager only through
    // update().
    TWindowLayout second = manager.add(QStringLiteral("Paint"), positions(300));
    second.shortCut = 0x4000 + 'P';
    manager.update(second);
    manager.setTileMapProjectLayoutName(QStringLiteral("Paint"));
    manager.saveAll();

    EXPECT_EQ(storedValue(QStringLiteral("WindowLayouts/numberOfLayous")).toString(), "2");
    EXPECT_EQ(storedValue(QStringLiteral("WindowLayouts/layout_1.name")).toString(), "Paint");
    // The key is stored as a decimal number: 0x4000 + 'P' is 16384 + 80, so the text is 16464.
    EXPECT_EQ(storedValue(QStringLiteral("WindowLayouts/layout_1.shortCut")).toString(), QString::number(0x4000 + 'P'));
    EXPECT_EQ(storedValue(QStringLiteral("WindowLayouts/layout_0.window.main.state")).toString(), "2");
    EXPECT_EQ(storedValue(QStringLiteral("WindowLayouts/layout_0.window.layers.pinned")).toString(), "1");
    EXPECT_EQ(storedValue(QStringLiteral("WindowLayouts/layout_0.window.tilePalette.visible")).toString(), "0");
    EXPECT_EQ(storedValue(QStringLiteral("WindowLayouts/tileMapProjectLayoutName")).toString(), "Paint");
    // A missing key also reads as empty text here, so this holds whether the unset name is written
    // empty or left out.
    EXPECT_EQ(storedValue(QStringLiteral("WindowLayouts/fontProjectLayoutName")).toString(), "");

    TWindowLayoutManager reloaded;
    reloaded.load();
    ASSERT_EQ(reloaded.layouts().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(reloaded.layouts()[i].name, manager.layouts()[i].name);
        EXPECT_EQ(reloaded.layouts()[i].shortCut, manager.layouts()[i].shortCut);
        EXPECT_TRUE(reloaded.layouts()[i].windowPositions.equals(manager.layouts()[i].windowPositions));
        // The state needs its own check because equals() ignores it.
        EXPECT_EQ(reloaded.layouts()[i].windowPositions.main.state, manager.layouts()[i].windowPositions.main.state);
    }
    EXPECT_EQ(reloaded.tileMapProjectLayoutName(), "Paint");
}

TEST_F(WindowLayoutManagerTest, SavingOneLayoutLeavesTheOthersAndAFullSaveRenumbers)
{
    TWindowLayoutManager manager;
    manager.add(QStringLiteral("Default"), positions(20));
    manager.add(QStringLiteral("A"), positions(100));
    manager.add(QStringLiteral("B"), positions(200));
    manager.saveAll();
    // Both layouts change in memory, but only B is saved. The file must then hold 222 for B and
    // still the old 100 for A.
    manager.update(QStringLiteral("B"), positions(222));
    manager.update(QStringLiteral("A"), positions(111));
    manager.save(QStringLiteral("B"));
    EXPECT_EQ(storedValue(QStringLiteral("WindowLayouts/layout_2.window.main.left")).toString(), "222");
    EXPECT_EQ(storedValue(QStringLiteral("WindowLayouts/layout_1.window.main.left")).toString(), "100");

    // With A gone, B moves from index 2 to index 1. The full save must also erase the old layout_2
    // keys, or they would stay behind the new count of 2.
    manager.remove(QStringLiteral("A"));
    manager.saveAll();
    EXPECT_EQ(storedValue(QStringLiteral("WindowLayouts/numberOfLayous")).toString(), "2");
    EXPECT_EQ(storedValue(QStringLiteral("WindowLayouts/layout_1.name")).toString(), "B");
    EXPECT_FALSE(storedValue(QStringLiteral("WindowLayouts/layout_2.name")).isValid());
}

TEST_F(WindowLayoutManagerTest, TheOlderFormIsImportedOnceAndErased)
{
    struct TCase {
        const char *name;
        QByteArray set2;
        std::vector<QString> expected;
    };
    const QByteArray set1 = "main_1.visible=1\nmain_1.left=5\nmain_1.top=6\nmain_1.width=1200\nmain_1.height=900\n"
                            "main_1.windowState=2\nlayers_1.visible=1\nlayers_1.left=7\nlayers_1.width=210\n"
                            "layers_1.height=400\nanimationWindow_1.visible=1\nanimationWindow_1.width=300\n"
                            "animationWindow_1.height=200\nfloatingPalette_1.width=250\nfloatingPalette_1.height=250\n";
    // The second set becomes a layout named Alternative only if its main window is visible and its
    // positions differ from the first set. The third case renames the keys in a copy of set1,
    // which gives two equal sets and so one layout.
    const TCase cases[] = {
        {"second set differs",
         "main_2.visible=1\nmain_2.left=50\nmain_2.width=1000\nmain_2.height=700\n",
         {QStringLiteral("Default"), QStringLiteral("Alternative")}},
        {"second set hidden", "main_2.visible=0\nmain_2.left=50\nmain_2.width=1000\nmain_2.height=700\n",
         {QStringLiteral("Default")}},
        {"second set equal",
         QByteArray(set1).replace("_1.", "_2."),
         {QStringLiteral("Default")}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Writing the whole file anew removes the layouts section left by the previous case, so
        // each case starts from the older form alone. The two Restore keys are spelt differently,
        // and both spellings are needed for the import to find them.
        writeSettingsFile("[Windows]\n" + set1 + c.set2 +
                          "[ShortCuts]\nRestorePrositionSizesZoom1=112\nRestorePositionSizes2=113\nmiUndo=90\n");
        {
            // No save is called in this scope, so the new section and the erased keys checked
            // after it come from loading alone or from the manager's end.
            TWindowLayoutManager manager;
            manager.load();
            ASSERT_EQ(manager.layouts().size(), c.expected.size());
            for (size_t i = 0; i < c.expected.size(); ++i)
                EXPECT_EQ(manager.layouts()[i].name, c.expected[i]);
            const TAppWindowPositions &first = manager.layouts()[0].windowPositions;
            EXPECT_EQ(manager.layouts()[0].shortCut, 112);
            EXPECT_EQ(first.main.left, 5);
            EXPECT_EQ(first.main.width, 1200);
            EXPECT_EQ(first.main.state, TWindowPositionSettings::stateMaximized);
            EXPECT_TRUE(first.layers.visible);
            EXPECT_EQ(first.layers.left, 7);
            // The older animationWindow entries arrive in the preview window's record.
            EXPECT_EQ(first.preview.width, 300);
            // The visible flag defaults to hidden; the older form knows no pin and no tile palette.
            EXPECT_FALSE(first.floatingPalette.visible);
            EXPECT_FALSE(first.layers.pinned);
            EXPECT_EQ(first.tilePalette.width, 0);
            if (c.expected.size() == 2) {
                EXPECT_EQ(manager.layouts()[1].shortCut, 113);
                EXPECT_EQ(manager.layouts()[1].windowPositions.main.left, 50);
            }
        }
        EXPECT_FALSE(storedValue(QStringLiteral("Windows/main_1.visible")).isValid());
        EXPECT_FALSE(storedValue(QStringLiteral("ShortCuts/RestorePrositionSizesZoom1")).isValid());
        // The second key is erased even in the cases where no second layout was made to take it,
        // while miUndo in the same section stays.
        EXPECT_FALSE(storedValue(QStringLiteral("ShortCuts/RestorePositionSizes2")).isValid());
        EXPECT_EQ(storedValue(QStringLiteral("ShortCuts/miUndo")).toString(), "90");
        EXPECT_EQ(storedValue(QStringLiteral("WindowLayouts/numberOfLayous")).toString(),
                  QString::number(c.expected.size()));

        // The next start reads the new form only.
        TWindowLayoutManager next;
        next.load();
        ASSERT_EQ(next.layouts().size(), c.expected.size());
        EXPECT_EQ(next.layouts()[0].windowPositions.main.left, 5);
        EXPECT_EQ(next.layouts()[0].shortCut, 112);
    }
}

TEST_F(WindowLayoutManagerTest, ListOperationsActOnNamesAsTheyAreSpelt)
{
    TWindowLayoutManager manager;
    const QString defaultName = TWindowLayoutManager::getDefaultLayoutName();
    EXPECT_EQ(defaultName, "Default");
    // Nothing selected, no default layout: an empty record.
    EXPECT_TRUE(manager.getSelectedLayout().name.isEmpty());

    // There is no default layout yet, so this creates one; with Paint and Tiles the list then has
    // three.
    manager.setDefaultLayout(positions(20));
    TWindowLayout paint = manager.add(QStringLiteral("Paint"), positions(300));
    paint.shortCut = 0x70;
    manager.update(paint);
    manager.add(QStringLiteral("Tiles"), positions(400));
    manager.setTileMapProjectLayoutName(QStringLiteral("Tiles"));

    // Adding under an existing name takes the positions and keeps the key.
    manager.add(QStringLiteral("Paint"), positions(333));
    EXPECT_EQ(manager.get(QStringLiteral("Paint")).shortCut, 0x70);
    EXPECT_EQ(manager.get(QStringLiteral("Paint")).windowPositions.main.left, 333);
    EXPECT_EQ(manager.layouts().size(), 3u);
    // Names are compared exactly.
    EXPECT_FALSE(manager.exists(QStringLiteral("paint")));

    // An unknown selection falls back to the default layout.
    manager.setSelectedLayoutName(QStringLiteral("Gone"));
    EXPECT_EQ(manager.getSelectedLayout().name, defaultName);
    // Whether the default is active is judged by the selected name, not by the layout that the
    // fallback returns.
    EXPECT_FALSE(manager.isDefaultActive());

    // Renaming follows into the tile-map name; to an existing name or from a missing one: nothing.
    manager.setSelectedLayoutName(QStringLiteral("Tiles"));
    // With two names update() renames; with a name and positions it moves the windows; with a
    // whole record it replaces the layout of that name. The selection follows the renaming as
    // well.
    manager.update(QStringLiteral("Tiles"), QStringLiteral("Map"));
    EXPECT_EQ(manager.tileMapProjectLayoutName(), "Map");
    EXPECT_EQ(manager.selectedLayoutName(), "Map");
    manager.update(QStringLiteral("Map"), QStringLiteral("Paint"));
    manager.update(QStringLiteral("Nothing"), QStringLiteral("Other"));
    EXPECT_TRUE(manager.exists(QStringLiteral("Map")));
    EXPECT_FALSE(manager.exists(QStringLiteral("Other")));
    // update(name, positions) of a missing layout and update with an empty name do nothing.
    manager.update(QStringLiteral("Missing"), positions(1));
    manager.update(TWindowLayout());
    EXPECT_EQ(manager.layouts().size(), 3u);

    // Ten keys for three layouts set three keys.
    std::vector<TShortCut> keys;
    for (int k = 0; k < 10; ++k)
        keys.push_back(TShortCut(0x70 + k));
    manager.updateShortCuts(keys);
    // Keys are handed out by list position, so the third layout gets the third key, 0x70 + 2.
    EXPECT_EQ(manager.layouts()[2].shortCut, 0x72);

    // Removing a layout that is not selected still selects the default.
    manager.setSelectedLayoutName(QStringLiteral("Map"));
    manager.remove(QStringLiteral("Paint"));
    EXPECT_EQ(manager.selectedLayoutName(), defaultName);
    EXPECT_TRUE(manager.isDefaultActive());
    EXPECT_EQ(manager.layouts().size(), 2u);

    // A working copy is independent of its source.
    TWindowLayoutManager copy;
    copy.assign(manager);
    copy.remove(QStringLiteral("Map"));
    EXPECT_TRUE(manager.exists(QStringLiteral("Map")));
    // Removing a layout leaves the tile-map name alone, even when it named that layout.
    EXPECT_EQ(copy.tileMapProjectLayoutName(), "Map");
}

TEST(WindowPositionRecordTest, ValidityAndComparisons)
{
    // 51 by 51 is the smallest valid size; one pixel less in width already fails, the same limit
    // that drops the layout called Narrow on loading.
    TWindowPositionSettings a{0, 10, 20, 51, 51, false, true};
    EXPECT_TRUE(a.isValid());
    TWindowPositionSettings b = a;
    b.width = 50;
    EXPECT_FALSE(b.isValid());
    b = a;
    b.state = TWindowPositionSettings::stateMaximized;
    EXPECT_TRUE(a.equals(b)); // the state is not compared
    b.pinned = true;
    // Here b differs from a in state and pin. positionEquals() passes over both, while equals()
    // takes the pin into account.
    EXPECT_TRUE(a.positionEquals(b));
    EXPECT_FALSE(a.equals(b));
    TAppWindowPositions p;
    p.main = a;
    TAppWindowPositions q = p;
    // Only the main window has been filled in, and that is enough for the whole set to be valid.
    EXPECT_TRUE(p.isValid());
    // A single flag of one tool window makes two sets unequal, as the comparison goes beyond the
    // main window.
    q.tilePalette.visible = true;
    EXPECT_FALSE(p.equals(q));
    q.reset();
    EXPECT_FALSE(q.isValid());
}

} // namespace
