/*
 * Checks the main menu's definition table and the menus, actions and shortcut list made from it.
 * The table tests read the rows directly, so they need no widgets. The fixture tests build a menu
 * bar on a plain owner widget and compare its actions with the same rows. Keys pass from the menu
 * into a TKeyboardShortcuts list and back through a TMenuShortcutAdapter, and the later tests
 * examine that list for paths, scopes and shared keys. Rows refer to each other by name, and a
 * menu's row has to come before the rows that name it as parent.
 */
#include "mainwindow/ui/FixedMainMenu.h"
#include "mainwindow/ui/MainMenuDefinition.h"
#include "mainwindow/ui/MenuShortcutAdapter.h"

#include "core/TextTable.h"
#include "core/WidgetTestApplication.h"
#include "shell/KeyboardShortcuts.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace {

// Builds a Ctrl shortcut from a key character, so ctrl('Z') is scCtrl combined with 0x5A.
constexpr TShortCut ctrl(char key)
{
    // The cast to uint8_t keeps a negative char from being sign-extended into the modifier bits.
    return TShortCut(scCtrl | uint8_t(key));
}

// In menu bar order, because the test below compares by position. Index 12 is miOptions, whose
// caption is "&View", and index 14 is the hidden miOtherShortcuts.
const char *const topLevelMenus[] = {
    "miFile",      "miEdit",       "miBrush",       "miPaintMode", "miFrame",
    "miAnimation", "miLayers",     "miColors",      "miSelection", "miProcessing",
    "miTileMapping", "miPlugins",  "miOptions",     "miHelp",      "miOtherShortcuts"};

// Rows below the menu bar (not in a pop-up menu of the window).
std::vector<const TMainMenuItemDefinition *> mainMenuRows()
{
    // Holds pointers into the table rather than copies, so the result relies on the table's
    // storage outliving this call.
    std::vector<const TMainMenuItemDefinition *> rows;
    // Grows while the table is walked: the names of pop-up menus and of the named rows found
    // beneath them. One pass is enough because a parent comes before its children.
    QSet<QString> popupNames;
    for (const TMainMenuItemDefinition &row : mainMenuDefinition()) {
        const QString parent = QString::fromLatin1(row.parentName);
        // A row is left out if it is a pop-up itself or if its parent was already left out, so
        // nested submenus of a pop-up drop out too.
        if ((row.flags & mifPopup) || popupNames.contains(parent)) {
            // An empty name must stay out of the set. Top-level rows have an empty parent name, so
            // one unnamed separator in a pop-up would otherwise make the following top-level menus
            // look like pop-up contents.
            if (row.name[0] != '\0')
                popupNames.insert(QString::fromLatin1(row.name));
            continue;
        }
        rows.push_back(&row);
    }
    return rows;
}

// Names that at least one row gives as its parent. A menu without rows of its own is absent, and
// the empty string is present as soon as there is a top-level row.
QSet<QString> parentNames()
{
    QSet<QString> names;
    for (const TMainMenuItemDefinition &row : mainMenuDefinition())
        names.insert(QString::fromLatin1(row.parentName));
    return names;
}

class MainMenuTest : public WidgetTestFixture {
protected:
    // The menu bar is built afresh for each test, so keys, checks and enabled states changed by
    // one test don't reach the next.
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        initializeTextTable();
        FOwner = std::make_unique<QWidget>();
        // Owned by FOwner through Qt's parent relation, so it must not be deleted separately.
        FMenuBar = new QMenuBar(FOwner.get());
        buildMainMenu(*FMenuBar, *FOwner);
    }

    void TearDown() override
    {
        // Destroys the owner together with the menu bar and the items parented to it while the
        // text table and the base fixture are still up. FMenuBar dangles from here on.
        FOwner.reset();
        finalizeTextTable();
        WidgetTestFixture::TearDown();
    }

    // Searches the menu bar's tree, so a name from a pop-up menu gives null. For a submenu the
    // result is the action that opens it, with menu() set.
    QAction *action(const char *name) const { return findMenuAction(*FMenuBar, QString::fromLatin1(name)); }

    // Fills the list from the menu's present state. The adapter lives just for this call, so the
    // list has to be loaded again to see later changes to the items.
    void loadShortcuts(TKeyboardShortcuts &shortcuts) const
    {
        TMenuShortcutAdapter adapter(*FMenuBar);
        shortcuts.loadFromMenu(adapter);
    }

    std::unique_ptr<QWidget> FOwner;
    QMenuBar *FMenuBar = nullptr;
};

} // namespace

// A single pass in table order. A name enters the seen set at the end of its own turn, so a row
// that names itself or a later row as parent fails.
TEST(MainMenuTableTest, NamesAreUniqueAndEveryParentIsAnEarlierMenu)
{
    QSet<QString> seen;
    QSet<QString> separators;
    const QSet<QString> parents = parentNames();
    for (const TMainMenuItemDefinition &row : mainMenuDefinition()) {
        const QString name = QString::fromLatin1(row.name);
        const QString parent = QString::fromLatin1(row.parentName);
        SCOPED_TRACE(name.toStdString());
        // An empty parent marks a top-level row, which has nothing to look up.
        if (!parent.isEmpty()) {
            EXPECT_TRUE(seen.contains(parent)) << "parent " << row.parentName << " missing or later";
            EXPECT_FALSE(separators.contains(parent));
        }
        const bool separator = (row.flags & mifSeparator) != 0;
        // Checks both directions: a row with the separator flag must have the caption "-", and a
        // row with that caption must have the flag.
        EXPECT_EQ(separator, QString::fromUtf8(row.caption) == QStringLiteral("-"));
        if (separator) {
            EXPECT_EQ(row.shortCut, scNone);
            // The test for an empty name is needed because the parent names include the empty
            // string of the top-level rows, which would make an unnamed separator look like a
            // parent.
            EXPECT_FALSE(parents.contains(name) && !name.isEmpty());
            separators.insert(name);
        } else {
            EXPECT_FALSE(name.isEmpty());
        }
        // Unnamed rows are exempt from uniqueness, as several separators may go without a name.
        if (!name.isEmpty()) {
            EXPECT_FALSE(seen.contains(name)) << "duplicate name";
            seen.insert(name);
        }
    }
}

TEST(MainMenuTableTest, RadioGroupsHoldCheckableItemsWithAtMostOneCheckedAtStart)
{
    // Keyed by parent name and group number together, so group 1 in two different menus counts as
    // two groups.
    std::map<std::pair<QString, int>, int> checkedPerGroup;
    for (const TMainMenuItemDefinition &row : mainMenuDefinition()) {
        if (row.radioGroup == 0)
            continue;
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.flags & mifCheckable);
        // Indexing creates the entry with 0, so a group with nothing checked is compared below as
        // well and passes.
        int &checked = checkedPerGroup[{QString::fromLatin1(row.parentName), row.radioGroup}];
        if (row.flags & mifChecked)
            ++checked;
    }
    for (const auto &[group, checked] : checkedPerGroup)
        EXPECT_LE(checked, 1) << group.first.toStdString();
    // The paint-mode menu is one group of all 29 modes, Paint checked at start.
    const TMainMenuItemDefinition *paint = findMainMenuDefinition(QStringLiteral("miPaintModePaint"));
    ASSERT_NE(paint, nullptr);
    EXPECT_TRUE(paint->flags & mifChecked);
    // Kept in a local so that begin() and end() come from the same object.
    const auto rows = mainMenuDefinition();
    // Matches the parent as well as the group, so an entry of the paint-mode menu outside the
    // radio group would not add to the 29.
    const int paintModes = int(std::count_if(rows.begin(), rows.end(), [&](const TMainMenuItemDefinition &row) {
        return QLatin1String(row.parentName) == QLatin1String("miPaintMode") && row.radioGroup == paint->radioGroup;
    }));
    EXPECT_EQ(paintModes, 29);
}

// Converts each default key to a Qt key sequence and back. The return trip catches a conversion
// that yields some key but loses a modifier or turns it into another key.
TEST(MainMenuTableTest, EveryDefaultKeyHasAQtKey)
{
    for (const TMainMenuItemDefinition &row : mainMenuDefinition()) {
        if (row.shortCut == scNone)
            continue;
        SCOPED_TRACE(row.name);
        // The 102nd key between left Shift and Z has no Qt key of its own.
        if ((row.shortCut & 0xFF) == 0xE2)
            continue;
        EXPECT_FALSE(shortCutToKeySequence(row.shortCut).isEmpty());
        EXPECT_EQ(keySequenceToShortCut(shortCutToKeySequence(row.shortCut)), row.shortCut);
    }
}

// Names other parts of the program look up in the shortcut list, or that carry a command of the
// main window by name; each must be an item, or its lookup answers "no key" for ever.
TEST(MainMenuTableTest, EveryNameLookedUpElsewhereIsAnItem)
{
    // Kept by hand: code that starts to look up another shortcut by name needs an entry here to be
    // covered.
    const char *const names[] = {
        // tools, the drawing framework and the floating selection
        "shortCutCancelOperation", "shortCutFinishOperation", "shortCutRemoveFloatingObject",
        "shortCutToggleObjectTransformationHandles", "shortCutMoveObjectLeft", "shortCutMoveObjectRight",
        "shortCutMoveObjectUp", "shortCutMoveObjectDown", "shortCutMoveObjectLeft10px", "shortCutMoveObjectRight10px",
        "shortCutMoveObjectUp10px", "shortCutMoveObjectDown10px", "shortCutRotateObjectClockwise",
        "shortCutRotateObjectCounterClockwise", "shortCutRotateObjectClockwise5", "shortCutRotateObjectCounterClockwise5",
        "shortCutSendBrushToContainer", "shortCutTemporaryPipette", "shortCutTemporaryLayerMover",
        "shortCutTemporaryCanvasMover", "shortCutTemporaryRelativeZoomTool", "shortCutMovePixelSelection",
        "shortCutCanvasWindowShowAnimationPlayback", "shortCutToggleCanvasWindowTransparency", "shortCutLockPressure",
        "shortCutSimulateRightMouseButton", "miFlipFramesHorizontal", "miFlipFramesVertical", "miRotateFrames90Ccw",
        "miRotateFrames90Cw", "miRotateFrames180",
        // toolbox hints and the frame timeline
        "miSymmetryMode", "miClearFrame", "miCrop", "miUndo", "miRedo", "miDeleteFrame", "miInsertFrame",
        "miInsertEmptyFrame", "miToggleKeyFrame", "shortCutSelectAllFrames", "shortCutSelectNoFrames",
        "shortCutSetAsPlaybackLimit", "shortCutResetPlaybackLimit", "shortCutReverseFrames",
        "shortCutKeyFrameProperties", "shortCutAudioTrackSettings",
        // tool cycles
        "shortCutMagicWandSelection", "shortCutPolygonSelection", "shortCutOvalSelection", "shortCutRectangularSelection",
        "shortCutTileSelectionTool", "shortCutPaintContinuous", "shortCutPaintDotted", "shortCutAirBrush",
        "shortCutDrawLine", "shortCutDrawPolygon", "shortCutDrawCurve", "shortCutDrawFilledPolygon",
        "shortCutDrawRectangle", "shortCutDrawFilledRectangle", "shortCutDrawOval", "shortCutDrawFilledOval",
        "shortCutPickBrushPolygonSelection", "shortCutPickBrushRectangleSelection", "shortCutPickBrushMagicWand",
        // the window-specific keys of the tool windows
        "shortCutBrushContainerDelete", "shortCutBrushContainerInsert", "shortCutBrushContainerCopy",
        "shortCutBrushContainerPaste", "shortCutBrushContainerOverwrite", "shortCutBrushContainerCut",
        "shortCutSortByHue", "shortCutCreateGradientfromSelection", "shortCutDeleteLayer", "miMergeLayerDown",
        "shortCutTileLibraryRemoveSelected",
        // hidden twins and distributed keys of the main window
        "shortCutRound3x3Brush", "shortCut1x1BrushRound", "shortCut1x1BrushSquare", "shortCutToggleTileMappingEditMode",
        "shortCutTileMappingSyncMode", "shortCutTileMappingDuplicateMode", "miUseWindowLayout1", "miUseWindowLayout10",
        "miCloseProject", "miCloseOtherProjects", "miCloseAllProjects", "shortcutFindShortcuts",
        "shortCutOpenHelpTopic", "shortCutBackgroundFixed"};
    // Uses EXPECT rather than ASSERT, so one run reports each missing name instead of stopping at
    // the first.
    for (const char *name : names)
        EXPECT_NE(findMainMenuDefinition(QString::fromLatin1(name)), nullptr) << name;

    // Every current name the stored values of older versions are moved to; the table's lookups
    // ignore case, as the shortcut list does.
    QSet<QString> folded;
    for (const TMainMenuItemDefinition &row : mainMenuDefinition())
        folded.insert(QString::fromLatin1(row.name).toCaseFolded());
    for (const QString &newName : legacyShortcutNameTable()) {
        // The name looked up is the result of finalShortcutName(), not the value stored in the
        // legacy table.
        const QString current = finalShortcutName(newName);
        EXPECT_TRUE(folded.contains(current.toCaseFolded())) << current.toStdString();
    }
}

TEST_F(MainMenuTest, BuildsTheFifteenMenusWithTheHiddenShortcutMenuLast)
{
    const QList<QAction *> menus = FMenuBar->actions();
    // Must stop the test on a mismatch, because the loop below indexes the list up to 14.
    ASSERT_EQ(menus.size(), 15);
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(topLevelMenus[i]);
        EXPECT_EQ(menus[i]->objectName(), QLatin1String(topLevelMenus[i]));
        ASSERT_NE(menus[i]->menu(), nullptr);
        EXPECT_EQ(menus[i]->menu()->objectName(), QLatin1String(topLevelMenus[i]));
        // Visible for indexes 0 to 13 and hidden for 14, the menu that exists to carry shortcuts.
        EXPECT_EQ(menus[i]->isVisible(), i != 14);
    }
    EXPECT_EQ(menus[12]->text(), QStringLiteral("&View"));
}

// The brush menu goes from changing the brush to its animation and its files: loading and saving
// come last.
TEST_F(MainMenuTest, TheBrushMenuEndsWithTheFileEntries)
{
    QAction *brushMenu = nullptr;
    for (QAction *menu : FMenuBar->actions())
        if (menu->objectName() == QLatin1String("miBrush"))
            brushMenu = menu;
    ASSERT_TRUE(brushMenu && brushMenu->menu());
    // Separators are skipped, so regrouping the menu with other lines leaves this test alone while
    // moving an entry near the end breaks it.
    QStringList entries;
    for (const QAction *entry : brushMenu->menu()->actions())
        if (!entry->isSeparator())
            entries << entry->objectName();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first(), QStringLiteral("miRestoreBrush"));
    const QStringList tail{QStringLiteral("miAnimBrushLastFrame"), QStringLiteral("miGrabAllFramesAsBrush"),
                           QStringLiteral("miLoadAnimBrush"), QStringLiteral("miSaveAnimBrush"),
                           QStringLiteral("miChangeBrushTransparentColor"),
                           QStringLiteral("miCurrentBackgroundColorAsBrushTransparentColor"),
                           QStringLiteral("miRemoveBrushAlpha"), QStringLiteral("miLoadBrush"),
                           QStringLiteral("miSaveBrush")};
    // Compares the last nine names as one list, so an entry added after miSaveBrush or between
    // these fails here.
    EXPECT_EQ(entries.mid(entries.size() - tail.size()), tail);
    // Together with the next check this fixes the order miGrabFrameAsBrush, miAnimBrushSettings,
    // miAnimBrushNextFrame, without requiring them to be neighbours.
    EXPECT_LT(entries.indexOf(QStringLiteral("miAnimBrushSettings")), entries.indexOf(QStringLiteral("miAnimBrushNextFrame")));
    EXPECT_LT(entries.indexOf(QStringLiteral("miGrabFrameAsBrush")), entries.indexOf(QStringLiteral("miAnimBrushSettings")));
}

TEST_F(MainMenuTest, ItemsAreDisabledChildrenOfTheOwnerShowingTheirKeys)
{
    for (const TMainMenuItemDefinition *row : mainMenuRows()) {
        // Unnamed separators can't be found by name; an empty name gives null, as checked at the
        // end of this test.
        if (row->name[0] == '\0')
            continue;
        QAction *item = action(row->name);
        ASSERT_NE(item, nullptr) << row->name;
        // Submenus and separators need only exist here. The checks below hold for commands, and a
        // submenu, for one, starts enabled.
        if (item->menu() || item->isSeparator())
            continue;
        SCOPED_TRACE(row->name);
        EXPECT_EQ(item->parent(), FOwner.get());
        EXPECT_FALSE(item->isEnabled());
        // The key is held in two forms, the program's own value and Qt's key sequence, and both
        // must agree with the row.
        EXPECT_EQ(actionShortCut(item), row->shortCut);
        EXPECT_EQ(item->shortcut(), shortCutToKeySequence(row->shortCut));
        EXPECT_EQ(item->text(), QString::fromUtf8(row->caption));
    }

    QAction *undo = action("miUndo");
    EXPECT_EQ(undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    // With this context Qt matches the key only when a widget holding the action has the focus.
    // The default, Qt::WindowShortcut, would let Qt trigger the item from anywhere in the window.
    EXPECT_EQ(undo->shortcutContext(), Qt::WidgetShortcut);
    EXPECT_FALSE(action("miRenderTileMap")->isVisible());

    // The action and the submenu it opens share one object name, so either can be identified by
    // the name in the table.
    QAction *handle = action("miBrushHandle");
    ASSERT_NE(handle->menu(), nullptr);
    EXPECT_EQ(handle->menu()->objectName(), QStringLiteral("miBrushHandle"));
    EXPECT_TRUE(handle->isEnabled());
    EXPECT_EQ(findMenuAction(*FMenuBar, QStringLiteral("noSuchItem")), nullptr);
    EXPECT_EQ(findMenuAction(*FMenuBar, QString()), nullptr);
}

TEST_F(MainMenuTest, RadioItemsExcludeEachOtherOnlyWithinTheirGroup)
{
    QAction *topLeft = action("miBrushHandleTopLeft");
    QAction *center = action("miBrushHandleCenter");
    QAction *paint = action("miPaintModePaint");
    ASSERT_TRUE(center->isChecked());
    ASSERT_TRUE(paint->isChecked());
    // Items start disabled, and trigger() does nothing on a disabled action.
    topLeft->setEnabled(true);
    topLeft->trigger();
    EXPECT_TRUE(topLeft->isChecked());
    EXPECT_FALSE(center->isChecked());
    // Paint belongs to a group in another menu, so it must keep its check when the handle changes.
    EXPECT_TRUE(paint->isChecked());
}

TEST_F(MainMenuTest, PopupMenusAreBuiltByName)
{
    QMenu tips;
    ASSERT_TRUE(buildMainMenuPopup(tips, *FOwner, QStringLiteral("popupMenuBrushTips")));
    EXPECT_EQ(tips.objectName(), QStringLiteral("popupMenuBrushTips"));
    // 5 round, separator, 5 square, separator, 10 history items.
    ASSERT_EQ(tips.actions().size(), 22);
    // Searched in the pop-up itself, since the menu bar doesn't know its items.
    QAction *first = findMenuAction(tips, QStringLiteral("miSinglePixelRound"));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(findMenuAction(tips, QStringLiteral("miBrushHistoryLast"))->isVisible());
    // Pop-up items are not part of the menu bar.
    EXPECT_EQ(action("miSinglePixelRound"), nullptr);

    QMenu notAPopup;
    // A refused name, be it a menu of the bar or an unknown one, must leave the given menu empty;
    // both calls use the same menu to show it.
    EXPECT_FALSE(buildMainMenuPopup(notAPopup, *FOwner, QStringLiteral("miFile")));
    EXPECT_FALSE(buildMainMenuPopup(notAPopup, *FOwner, QStringLiteral("noSuchMenu")));
    EXPECT_TRUE(notAPopup.actions().isEmpty());
}

TEST_F(MainMenuTest, ShortcutListGathersEveryVisibleCommandWithItsKeyAndPath)
{
    TKeyboardShortcuts shortcuts;
    loadShortcuts(shortcuts);

    // Every visible item without items of its own, and nothing else: the menus still empty at
    // this point (plug-ins, recent files) count as commands, as they do for the designed menu.
    const QSet<QString> parents = parentNames();
    // Worked out from the table without the adapter, so an item the adapter skips or adds by
    // mistake shows up as a difference.
    QSet<QString> expected;
    for (const TMainMenuItemDefinition *row : mainMenuRows())
        if (!(row->flags & (mifSeparator | mifHidden)) && !parents.contains(QString::fromLatin1(row->name)))
            expected.insert(QString::fromLatin1(row->name));
    EXPECT_TRUE(expected.contains(QStringLiteral("miPlugins")));
    QSet<QString> gathered;
    for (const TKeyboardShortcut &entry : shortcuts.shortcuts())
        gathered.insert(entry.name);
    EXPECT_EQ(gathered, expected);
    // A set hides repeats, so equal sets alone would accept an item listed twice. Equal sizes rule
    // that out.
    EXPECT_EQ(gathered.size(), qsizetype(shortcuts.shortcuts().size()));

    // Paths start with "Menu " and join the captions with " > ". Mnemonic marks are dropped, so
    // "&View" appears as "View".
    const struct {
        const char *name;
        TShortCut shortCut;
        const char *fullHierarchyCaption;
    } cases[] = {
        {"miUndo", ctrl('Z'), "Menu Edit > Undo"},
        {"miBrushHandleCenter", TShortCut(scAlt | 'C'), "Menu Brush > Handle > Center"},
        {"shortCutFloodFill", TShortCut('F'), "Menu Other shortcuts > Tools > Flood fill"},
        {"shortCutZoom10", ctrl('0'), "Menu Other shortcuts > Zoom levels > Zoom 10"},
        {"miLoadAnimation", scNone, "Menu File > Open animation..."},
        {"shortcutFindShortcuts", TShortCut(scCtrl | scShift | 'P'), "Menu View > Find shortcut..."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TKeyboardShortcut entry = shortcuts.findByName(QString::fromLatin1(c.name));
        // An index of -1 means that no entry has the name.
        ASSERT_NE(entry.index, -1);
        EXPECT_EQ(entry.shortCut, c.shortCut);
        EXPECT_EQ(entry.fullHierarchyCaption, QString::fromUtf8(c.fullHierarchyCaption));
        EXPECT_EQ(entry.groupId, 0);
        EXPECT_EQ(entry.executionElement, action(c.name));
    }
    EXPECT_NE(shortcuts.findByName(QStringLiteral("shortCutPaintDotted")).cycleId, 0);
    // The temporary tools are held with a modifier alone.
    const TKeyboardShortcut pipette = shortcuts.findByName(QStringLiteral("shortCutTemporaryPipette"));
    EXPECT_TRUE(pipette.allowExtraKeyOnly);
    EXPECT_EQ(pipette.shortCut, altKeyShortCut);
    EXPECT_EQ(shortcuts.findByName(QStringLiteral("shortCutTemporaryLayerMover")).shortCut, ctrlKeyShortCut);
}

TEST_F(MainMenuTest, ItemsAddedToTheRecentFilesMenuStayOutOfTheShortcutList)
{
    QAction *recent = action("miRecentFiles");
    ASSERT_NE(recent->menu(), nullptr);
    recent->menu()->addAction(QStringLiteral("/tmp/a.png"))->setObjectName(QStringLiteral("recentFile1"));

    TKeyboardShortcuts shortcuts;
    loadShortcuts(shortcuts);
    // The item is in the menu when the list is loaded and is still not taken up. The next check
    // shows that the list was filled, so the -1 is not the result of an empty list.
    EXPECT_EQ(shortcuts.findByName(QStringLiteral("recentFile1")).index, -1);
    EXPECT_NE(shortcuts.findByName(QStringLiteral("miLoadProject")).index, -1);
}

TEST_F(MainMenuTest, StoringTheListSetsTheKeysTheItemsCarryAndShow)
{
    TKeyboardShortcuts shortcuts;
    loadShortcuts(shortcuts);
    const TShortCut newUndo = TShortCut(scCtrl | scShift | 'Z');
    // setShortCut() takes an index, so the entry is looked up by name right before each change.
    shortcuts.setShortCut(shortcuts.findByName(QStringLiteral("miUndo")).index, newUndo);
    shortcuts.setShortCut(shortcuts.findByName(QStringLiteral("shortCutNudge")).index, ctrl('K'));
    shortcuts.remove(QStringLiteral("miRedo"));
    {
        // The edits above were made to the list; storeToMenu() is the step that carries them over
        // to the items.
        TMenuShortcutAdapter adapter(*FMenuBar);
        shortcuts.storeToMenu(adapter);
    }

    EXPECT_EQ(actionShortCut(action("miUndo")), newUndo);
    EXPECT_EQ(action("miUndo")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    EXPECT_EQ(actionShortCut(action("shortCutNudge")), ctrl('K'));
    EXPECT_EQ(action("shortCutNudge")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    // An item without an entry loses its key.
    EXPECT_EQ(actionShortCut(action("miRedo")), scNone);
    EXPECT_TRUE(action("miRedo")->shortcut().isEmpty());
    // Not edited above, so it shows that storing leaves an unchanged key as it was.
    EXPECT_EQ(actionShortCut(action("miCopySelectionToClipboard")), ctrl('C'));
    // Submenus carry no key.
    EXPECT_EQ(actionShortCut(action("miBrushHandle")), scNone);

    // Reading the menu again gives back what was stored.
    TKeyboardShortcuts again;
    loadShortcuts(again);
    EXPECT_EQ(again.findByName(QStringLiteral("miUndo")).shortCut, newUndo);
    // The removal comes back as an empty key.
    EXPECT_EQ(again.findByName(QStringLiteral("miRedo")).shortCut, scNone);
}

TEST_F(MainMenuTest, KeyPressesOnTheWindowNeverTriggerAnItemByThemselves)
{
    // Qt matches shortcuts against the active window and its focus, so the owner has to be shown,
    // activated and focused before keys are sent.
    FOwner->resize(400, 300);
    FOwner->show();
    FOwner->activateWindow();
    QApplication::setActiveWindow(FOwner.get());
    FOwner->setFocus();

    // A plain window action proves that key presses reach Qt's shortcut matching here.
    QAction probe(FOwner.get());
    // Parented to the owner but local to the test: it is destroyed first and takes itself off the
    // owner, so it isn't deleted twice.
    probe.setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F12));
    // A parent alone doesn't make the shortcut work; the action must also be added to the widget.
    FOwner->addAction(&probe);
    int probeTriggers = 0;
    QObject::connect(&probe, &QAction::triggered, [&] { ++probeTriggers; });

    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"miUndo", Qt::Key_Z, Qt::ControlModifier},
        {"miClearFrame", Qt::Key_Delete, Qt::NoModifier},
        {"miPaintModeErase", Qt::Key_F3, Qt::NoModifier},
        {"shortCutFloodFill", Qt::Key_F, Qt::NoModifier},
        {"shortCutNudge", Qt::Key_N, Qt::NoModifier},
    };
    int triggers = 0;
    for (const auto &c : cases) {
        QAction *item = action(c.name);
        ASSERT_NE(item, nullptr);
        // Confirms that the key sent below really is the item's key. Otherwise a silent item would
        // prove nothing.
        ASSERT_EQ(item->shortcut(), QKeySequence(c.key | c.modifiers)) << c.name;
        // A disabled item would stay silent for that reason alone, so it is enabled before its key
        // is pressed.
        item->setEnabled(true);
        QObject::connect(item, &QAction::triggered, [&] { ++triggers; });
    }
    for (const auto &c : cases)
        QTest::keyClick(FOwner.get(), c.key, c.modifiers);
    QTest::keyClick(FOwner.get(), Qt::Key_F12, Qt::ControlModifier | Qt::ShiftModifier);

    EXPECT_EQ(probeTriggers, 1);
    EXPECT_EQ(triggers, 0);
    // The command itself runs when the main window triggers it.
    action("miUndo")->trigger();
    // Goes from 0 to 1, which also shows that the counter was connected all along.
    EXPECT_EQ(triggers, 1);
}

// Keys the designed menus give to two commands of one group. Most are spread over Parts that each
// name their key, and the key decision asks the user which command to run when one is pressed.
TEST_F(MainMenuTest, DefaultKeysAreSharedOnlyWhereTheDesignSharesThem)
{
    TKeyboardShortcuts shortcuts;
    loadShortcuts(shortcuts);
    // Each pair is stored with the smaller name first, so it reads the same whichever entry comes
    // first in the list.
    std::set<std::pair<QString, QString>> shared;
    const auto &entries = shortcuts.shortcuts();
    // Visits each pair once and keeps those with the same key and scope, unless both belong to one
    // cycle. The oval and rectangular selection share M within a cycle and are skipped as a pair,
    // but each is paired with shortCutZoomTool, which gives two rows.
    for (size_t a = 0; a < entries.size(); ++a)
        for (size_t b = a + 1; b < entries.size(); ++b)
            if (entries[a].shortCut != scNone && entries[a].shortCut == entries[b].shortCut &&
                entries[a].groupId == entries[b].groupId &&
                !(entries[a].cycleId != 0 && entries[a].cycleId == entries[b].cycleId))
                shared.insert(std::minmax(entries[a].name, entries[b].name));

    // New rows need the smaller name first as well, or they won't match the gathered pairs.
    const std::set<std::pair<QString, QString>> designed = {
        {"miCopyBrush", "miCopyMerged"},                               // Ctrl+Shift+C
        {"miGrabFrameAsBrush", "miSelectAll"},                         // Ctrl+A
        {"miDoubleBrushSizeX", "miFlipFramesHorizontal"},              // Shift+X
        {"miDoubleBrushSizeY", "miFlipFramesVertical"},                // Shift+Y
        {"miToggleColorConstraintsIndication", "shortCutGroupSelectedLayers"}, // Ctrl+G
        {"miPaintModeSelection", "shortCutLockPressure"},              // F4
        {"shortCutDrawLine", "shortCutMovePixelSelection"},            // V
        // The two selection tools of one cycle share M with the magnifier.
        {"shortCutOvalSelection", "shortCutZoomTool"},
        {"shortCutRectangularSelection", "shortCutZoomTool"},
    };
    // Exact equality fails for a newly shared key and also for a listed pair that no longer shares
    // one.
    EXPECT_EQ(shared, designed);
}

// The palette window's Q and Shift+I act only while that window is active; in the main window
// they run the main window's commands without asking which one was meant.
TEST_F(MainMenuTest, ToolWindowKeysHaveAScopeApartFromTheMainMenu)
{
    TKeyboardShortcuts shortcuts;
    loadShortcuts(shortcuts);
    const TKeyboardShortcut gradients = shortcuts.findByName(QStringLiteral("miEditGradients"));
    const TKeyboardShortcut fromSelection = shortcuts.findByName(QStringLiteral("shortCutCreateGradientfromSelection"));
    // Both entries must hold Q, or the missing duplicate below would say nothing about scopes.
    ASSERT_EQ(gradients.shortCut, TShortCut('Q'));
    ASSERT_EQ(fromSelection.shortCut, TShortCut('Q'));
    EXPECT_EQ(gradients.groupId, 0);
    EXPECT_NE(fromSelection.groupId, 0);
    // Two entries hold Q, yet they don't count as duplicates because their group ids differ.
    EXPECT_FALSE(shortcuts.hasDuplicate(TShortCut('Q')));
    EXPECT_FALSE(shortcuts.hasDuplicate(TShortCut(scShift | 'I')));

    const char *const toolWindowKeys[] = {"shortCutSortByHue", "shortCutBrushContainerCopy",
                                          "shortCutTileLibraryRemoveSelected"};
    // One key from each of three tool windows; three distinct ids mean that these windows don't
    // share a scope with each other either.
    std::set<int32_t> groups;
    for (const char *name : toolWindowKeys) {
        const TKeyboardShortcut entry = shortcuts.findByName(QString::fromLatin1(name));
        ASSERT_NE(entry.index, -1) << name;
        EXPECT_NE(entry.groupId, 0) << name;
        groups.insert(entry.groupId);
    }
    EXPECT_EQ(groups.size(), 3u);
    // The main window's own hidden keys stay in the main scope.
    EXPECT_EQ(shortcuts.findByName(QStringLiteral("shortCutNextGradient")).groupId, 0);
}
