/*
 * Exercises TKeyboardShortcuts together with its free functions for lookup, renaming and extra
 * keys, against a settings store in a temporary folder. A test typically builds a small menu tree,
 * loads it into a shortcut list, changes or reloads keys, and then checks the list, the menu or
 * the stored values. The list numbers its entries by position, so the tests look an entry up by
 * name again after removals and replacements. The fixture redirects the settings location before a
 * test body runs and puts the environment back afterwards, which keeps stored keys from leaking
 * between tests.
 */
#include <gtest/gtest.h>

#include "core/IniFile.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Preferences.h"
#include "core/RecentFiles.h"
#include "core/RegIniFile.h"
#include "shell/KeyboardShortcuts.h"
#include "ProjectTestHome.h"

#include <QFile>
#include <QObject>
#include <QSettings>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// A key and its modifiers share one number: '1' is 49 and the Ctrl bit adds 16384, giving 16433,
// the decimal text that the store and the exported files use.
constexpr TShortCut ctrl1 = '1' | scCtrl;
constexpr TShortCut keyA = 'A';
constexpr TShortCut keyB = 'B';

// A plain menu tree standing in for the main window's menus.
class TTestMenuItem : public IShortcutMenuItem {
public:
    TTestMenuItem() = default;
    TTestMenuItem(QString name, QString caption, TShortCut shortCut = scNone)
        : FName(std::move(name)), FCaption(std::move(caption)), FShortCut(shortCut)
    {
    }

    // Returns the new child, not the receiver, so a chained add goes one level deeper:
    // root->add(a).add(b) puts b below a. The with... methods and hidden() return the item itself
    // and can be chained without changing level.
    TTestMenuItem &add(const QString &name, const QString &caption, TShortCut shortCut = scNone)
    {
        // Children live behind unique_ptr, so the references handed out and the parent pointers
        // stay valid when the vector grows and moves its elements.
        FItems.push_back(std::make_unique<TTestMenuItem>(name, caption, shortCut));
        FItems.back()->FParent = this;
        return *FItems.back();
    }
    TTestMenuItem &withTag(int32_t tag) { FTag = tag; return *this; }
    TTestMenuItem &withGroup(int32_t group) { FGroup = group; return *this; }
    TTestMenuItem &hidden() { FVisible = false; return *this; }
    TTestMenuItem &withHint(const QString &hint) { FHint = hint; return *this; }
    // Searches this item and everything below it, and throws when the name is absent, so a
    // misspelt name ends the test instead of yielding a null reference.
    TTestMenuItem &find(const QString &name)
    {
        if (TTestMenuItem *found = findItem(name))
            return *found;
        throw std::runtime_error("no such test menu item");
    }

    QString name() const override { return FName; }
    QString caption() const override { return FCaption; }
    QString hint() const override { return FHint; }
    int32_t tag() const override { return FTag; }
    int32_t groupIndex() const override { return FGroup; }
    bool isVisible() const override { return FVisible; }
    TShortCut shortCut() const override { return FShortCut; }
    void setShortCut(TShortCut shortCut) override { FShortCut = shortCut; }
    IShortcutMenuItem *parent() const override { return FParent; }
    int32_t count() const override { return int32_t(FItems.size()); }
    // There is no range check: callers must keep index between 0 and count() - 1.
    IShortcutMenuItem *item(int32_t index) const override { return FItems[size_t(index)].get(); }
    // The address of the member object serves as the item's identity. The interface wants a
    // mutable pointer from a const method, hence the const_cast.
    QObject *executionElement() const override { return const_cast<QObject *>(&FAction); }

private:
    // Depth-first, parent before children, comparing case exactly. With repeated names the first
    // one in menu order wins.
    TTestMenuItem *findItem(const QString &name)
    {
        if (FName == name)
            return this;
        for (auto &child : FItems)
            if (TTestMenuItem *found = child->findItem(name))
                return found;
        return nullptr;
    }

    QString FName;
    QString FCaption;
    QString FHint;
    TShortCut FShortCut = scNone;
    // The tests rely on two special values: loading and storing skip what lies below a -1 item,
    // and a level tagged 1 is passed through without adding its caption or group.
    int32_t FTag = 0;
    // 0 means no group of its own: an entry then takes the group of the nearest level above that
    // has one, or stays in group 0.
    int32_t FGroup = 0;
    // Hiding a single command keeps it out of the list, while the commands below the hidden
    // miOtherShortcuts menu are still gathered.
    bool FVisible = true;
    // Not owning; the parent owns this item through FItems and therefore outlives it. Null for the
    // root.
    TTestMenuItem *FParent = nullptr;
    std::vector<std::unique_ptr<TTestMenuItem>> FItems;
    QObject FAction;
};

// One command for menuOf(). The name doubles as the caption, so an entry for miOne gets the path
// "Menu Group > miOne".
struct TEntrySpec {
    const char *name;
    int32_t group;
    TShortCut shortCut;
};

// One top-level menu per group (its group index), holding the entries of that group.
std::unique_ptr<TTestMenuItem> menuOf(const std::vector<TEntrySpec> &entries)
{
    // Entries are collected group by group, in the order in which the groups first appear. With
    // groups 0, 4, 0 the third command comes before the second in the loaded list, so positions
    // need not match the order of the specs.
    auto root = std::make_unique<TTestMenuItem>();
    std::map<int32_t, TTestMenuItem *> groups;
    for (const TEntrySpec &spec : entries) {
        // operator[] inserts a null pointer for an unseen group. Because this is a reference into
        // the map, the assignment below also records the new menu for later entries of the same
        // group.
        TTestMenuItem *&group = groups[spec.group];
        if (!group)
            group = &root->add(QStringLiteral("miGroup%1").arg(spec.group), QStringLiteral("Group")).withGroup(spec.group);
        group->add(QString::fromLatin1(spec.name), QString::fromLatin1(spec.name), spec.shortCut);
    }
    return root;
}

std::vector<QString> namesOf(const std::vector<TKeyboardShortcut> &entries)
{
    std::vector<QString> result;
    for (const TKeyboardShortcut &entry : entries)
        result.push_back(entry.name);
    return result;
}

// Gives each test its own home folder and settings location, plus helpers that access the
// ShortCuts section directly, so a test can check stored values without going through the class
// under test.
class KeyboardShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        // Both variables are read before prepareProjectTestHome() runs, so TearDown() can put back
        // what was there before the test home was set up.
        FOldConfig = qgetenv("XDG_CONFIG_HOME");
        FOldDocs = qgetenv("KL_DOCS_PATH");
        prepareProjectTestHome(FHome);
        // QSettings applies a new path only to objects created afterwards, so this must come
        // before a test opens its settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FHome.filePath("config"));
    }

    void TearDown() override
    {
        // Runs after tests that never called initializeKeyboardShortcuts() too, and a second time
        // after the one that finalizes by itself, so finalizing has to tolerate having nothing to
        // release.
        finalizeKeyboardShortcuts();
        restore("XDG_CONFIG_HOME", FOldConfig);
        restore("KL_DOCS_PATH", FOldDocs);
    }

    static void restore(const char *name, const QByteArray &value)
    {
        // qgetenv gives a null array for a variable that was not set, and an empty one is not
        // null. Testing isNull() keeps "unset" apart from "set to nothing".
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    static void writeStored(const QString &name, const QString &value)
    {
        // Writing and reading use separate TRegIniFile objects, so a value seen by readStored()
        // has passed through the store and not merely through an object still in memory.
        TRegIniFile registry(getRegistryBaseKey());
        registry.WriteString(QStringLiteral("ShortCuts"), name, value);
        registry.UpdateFile();
    }

    static QString readStored(const QString &name)
    {
        const TRegIniFile registry(getRegistryBaseKey());
        // The default text cannot be mistaken for a stored key, which lets tests tell an absent
        // value from one holding 0 or -1.
        return registry.ReadString(QStringLiteral("ShortCuts"), name, QStringLiteral("<missing>"));
    }

    QTemporaryDir FHome;
    QByteArray FOldConfig;
    QByteArray FOldDocs;
};

// File > Open, a separator, an invisible item, File > Export > Tiles; a hidden list of shortcut
// items; a plug-in menu tagged -1; a level tagged 1; nested group indices.
std::unique_ptr<TTestMenuItem> mainMenuFixture()
{
    auto root = std::make_unique<TTestMenuItem>();
    TTestMenuItem &file = root->add("miFile", "&File");
    file.add("miLoadProject", "&Open...", 'O' | scCtrl).withHint("Opens a project");
    // The caption "-" marks a separator, which must not become an entry.
    file.add("N1", "-");
    file.add("miInvisible", "Invisible").hidden();
    file.add("miExport", "E&xport").add("miExportTiles", "&Tiles", 'T' | scShift);
    TTestMenuItem &other = root->add("miOtherShortcuts", "Other").hidden();
    other.add("shortCutTemporaryPipette", "Temporary pipette", altKeyShortCut);
    other.add("shortCutZoomIn", "Zoom in", 187);
    // The tag sits on the menu, not on miPlugin1, so this checks that a whole branch is left out.
    TTestMenuItem &plugins = root->add("miPlugins", "Plug-ins").withTag(-1);
    plugins.add("miPlugin1", "A plug-in", 'P');
    TTestMenuItem &layouts = root->add("miWindow", "&Window");
    // Group 7 is set on the same level as tag 1 to show that the group is ignored together with
    // the caption: the entry ends up in group 0 below "Menu Window".
    layouts.add("miWindowLayouts", "Layouts").withTag(1).withGroup(7).add("miUseWindowLayout1", "Layout 1", 112);
    TTestMenuItem &tiles = root->add("miTileMapping", "Tile &map").withGroup(3);
    tiles.add("miTileEdit", "Edit").add("shortCutTileMappingSyncMode", "Sync", keyA);
    // Group 5 lies inside group 3 and the inner one wins, whereas the Edit level beside it has
    // none and passes group 3 on.
    tiles.add("miTileInner", "Inner").withGroup(5).add("shortCutTileMappingDuplicateMode", "Duplicate", keyB);
    return root;
}

TEST_F(KeyboardShortcutsTest, GatheringFromMenuBuildsEntriesWithPathsGroupsAndExtraKeyFlag)
{
    auto menu = mainMenuFixture();
    TKeyboardShortcuts shortcuts;
    shortcuts.loadFromMenu(*menu);

    // Seven entries remain in menu order. The separator, the hidden command, the plug-in and the
    // menus that merely hold other items are absent.
    const std::vector<QString> expectedNames = {"miLoadProject", "miExportTiles", "shortCutTemporaryPipette",
                                                "shortCutZoomIn", "miUseWindowLayout1", "shortCutTileMappingSyncMode",
                                                "shortCutTileMappingDuplicateMode"};
    ASSERT_EQ(namesOf(shortcuts.shortcuts()), expectedNames);

    struct TExpected {
        const char *name;
        const char *caption;
        const char *parentPath;
        int32_t groupId;
        bool extraKeyOnly;
    };
    // A path starts with "Menu " and joins the captions of the levels above the command with " >
    // ". The ampersands that mark access keys are removed, so "E&xport" below "&File" gives "Menu
    // File > Export".
    const TExpected expected[] = {
        {"miLoadProject", "Open...", "Menu File", 0, false},
        {"miExportTiles", "Tiles", "Menu File > Export", 0, false},
        {"shortCutTemporaryPipette", "Temporary pipette", "Menu Other", 0, true},
        {"shortCutZoomIn", "Zoom in", "Menu Other", 0, false},
        // The level tagged 1 gives neither its caption nor its group.
        {"miUseWindowLayout1", "Layout 1", "Menu Window", 0, false},
        {"shortCutTileMappingSyncMode", "Sync", "Menu Tile map > Edit", 3, false},
        {"shortCutTileMappingDuplicateMode", "Duplicate", "Menu Tile map > Inner", 5, false},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const TKeyboardShortcut &entry = shortcuts.shortcuts()[i];
        // The index has to equal the position in the list, since setShortCut() and redefine()
        // address entries by it.
        EXPECT_EQ(entry.index, int32_t(i));
        EXPECT_EQ(entry.caption, QString::fromUtf8(expected[i].caption));
        EXPECT_EQ(entry.parentHierarchyCaption, QString::fromUtf8(expected[i].parentPath));
        EXPECT_EQ(entry.fullHierarchyCaption,
                  QString::fromUtf8(expected[i].parentPath) + " > " + QString::fromUtf8(expected[i].caption));
        EXPECT_EQ(entry.groupId, expected[i].groupId);
        EXPECT_EQ(entry.allowExtraKeyOnly, expected[i].extraKeyOnly);
        // The entry refers to the menu item's own QObject, so the pointers are compared and not
        // some copied property.
        EXPECT_EQ(entry.executionElement, menu->find(entry.name).executionElement());
    }
    EXPECT_EQ(shortcuts.shortcuts()[0].hint, "Opens a project");
    EXPECT_EQ(shortcuts.shortcuts()[0].shortCut, 'O' | scCtrl);
}

TEST_F(KeyboardShortcutsTest, AddingWithDeleteExistingReplacesTheEntryAndKeepsIndicesInOrder)
{
    auto menu = mainMenuFixture();
    TKeyboardShortcuts shortcuts;
    shortcuts.loadFromMenu(*menu);
    TTestMenuItem &layout = menu->find("miUseWindowLayout1");
    layout.setShortCut(113);

    // The entry was at position 4. Replacing removes it and appends a new one at 6, so the two
    // entries behind it move from 5 and 6 to 4 and 5 and must be renumbered.
    shortcuts.addFromMenuItem(layout, true);

    ASSERT_EQ(shortcuts.shortcuts().size(), 7u);
    EXPECT_EQ(shortcuts.shortcuts().back().name, "miUseWindowLayout1");
    EXPECT_EQ(shortcuts.shortcuts().back().shortCut, 113);
    for (size_t i = 0; i < shortcuts.shortcuts().size(); ++i)
        EXPECT_EQ(shortcuts.shortcuts()[i].index, int32_t(i));
    // The copy keeps entries, menu references and indices.
    TKeyboardShortcuts copy;
    copy.assign(shortcuts);
    EXPECT_EQ(copy.shortcuts(), shortcuts.shortcuts());
}

TEST_F(KeyboardShortcutsTest, StoringToMenuSetsEveryItemsKeyButNotBelowATagMinusOne)
{
    auto menu = mainMenuFixture();
    TKeyboardShortcuts shortcuts;
    shortcuts.loadFromMenu(*menu);
    shortcuts.setShortCut(shortcuts.findByName("miExportTiles").index, keyA);
    // Set after loading, on an item that has no entry, so that storing has a stale key to clear.
    menu->find("miFile").setShortCut('F' | scAlt);

    shortcuts.storeToMenu(*menu);

    EXPECT_EQ(menu->find("miExportTiles").shortCut(), keyA);
    EXPECT_EQ(menu->find("miLoadProject").shortCut(), 'O' | scCtrl);
    // Not an entry: no key.
    EXPECT_EQ(menu->find("miFile").shortCut(), scNone);
    // Below the plug-in menu nothing is touched.
    EXPECT_EQ(menu->find("miPlugin1").shortCut(), 'P');
}

TEST_F(KeyboardShortcutsTest, FindingByNameKeyAndText)
{
    auto menu = mainMenuFixture();
    TKeyboardShortcuts shortcuts;
    shortcuts.loadFromMenu(*menu);

    // Names are found whatever their case. A failed search returns an entry with index -1 and no
    // key instead of an error, so callers must check the index.
    EXPECT_EQ(shortcuts.findByName("SHORTCUTZOOMIN").index, 3);
    const TKeyboardShortcut missing = shortcuts.findByName("shortCutNowhere");
    EXPECT_EQ(missing.index, -1);
    EXPECT_EQ(missing.shortCut, scNone);

    // A group of -1 searches all groups; any other number limits the search to that group. keyA
    // belongs to an entry of group 3, so asking for group 0 finds nothing.
    EXPECT_EQ(shortcuts.findByShortcut(keyA, -1).name, "shortCutTileMappingSyncMode");
    EXPECT_EQ(shortcuts.findByShortcut(keyA, 3).name, "shortCutTileMappingSyncMode");
    EXPECT_EQ(shortcuts.findByShortcut(keyA, 0).index, -1);

    // The text is split at blanks and every word has to occur, in any case and in any place.
    // "tile" alone would also match the Tiles and Duplicate entries; "sync" narrows it to one.
    EXPECT_EQ(namesOf(shortcuts.findByText("  tile   SYNC ")), std::vector<QString>{"shortCutTileMappingSyncMode"});
    // The word occurs only in the hint "Opens a project", not in the caption "Open...", so hints
    // are searched as well.
    EXPECT_EQ(namesOf(shortcuts.findByText("opens")), std::vector<QString>{"miLoadProject"});
    EXPECT_EQ(shortcuts.findByText("").size(), shortcuts.shortcuts().size());
    // "file" alone would match, but one word without a match is enough to reject an entry.
    EXPECT_TRUE(shortcuts.findByText("file nothing").empty());

    // Removing counts case.
    shortcuts.remove("SHORTCUTZOOMIN");
    EXPECT_EQ(shortcuts.shortcuts().size(), 7u);
    shortcuts.remove("shortCutZoomIn");
    EXPECT_EQ(shortcuts.shortcuts().size(), 6u);
    // It was at 4 before shortCutZoomIn at 3 was removed; the entries behind a removed one move up
    // and are renumbered.
    EXPECT_EQ(shortcuts.findByName("miUseWindowLayout1").index, 3);
}

TEST_F(KeyboardShortcutsTest, MatchingNamedShortcuts)
{
    auto menu = mainMenuFixture();
    TKeyboardShortcuts shortcuts;
    shortcuts.loadFromMenu(*menu);

    EXPECT_TRUE(shortcuts.matches("miLoadProject", 'O', TShiftState{ssCtrl}));
    // The modifiers must agree exactly: an additional Shift makes Ctrl+O a different key.
    EXPECT_FALSE(shortcuts.matches("miLoadProject", 'O', TShiftState{ssCtrl, ssShift}));
    EXPECT_TRUE(shortcuts.matches("shortCutTemporaryPipette", altKeyShortCut));
    // A name without an entry has the key 0.
    EXPECT_FALSE(shortcuts.matches("shortCutNowhere", keyA));
    // As a consequence, comparing an unknown name with "no key" succeeds. Callers that can pass
    // scNone must not take a match as proof that the name exists.
    EXPECT_TRUE(shortcuts.matches("shortCutNowhere", scNone));
    // One matching name is enough, and an unknown name in the list does not spoil the result.
    EXPECT_TRUE(shortcuts.matchesAny({"shortCutNowhere", "shortCutTileMappingSyncMode"}, keyA));
    EXPECT_FALSE(shortcuts.matchesAny({"shortCutZoomIn", "miLoadProject"}, keyA));
}

// Two entries collide when they have the same key, not scNone, in the same group, unless both
// belong to the same tool cycle. PaintContinuous and PaintDotted form one cycle; DrawLine belongs
// to another.
TEST_F(KeyboardShortcutsTest, DuplicatesRespectGroupsAndToolCycles)
{
    struct TCase {
        const char *title;
        std::vector<TEntrySpec> entries;
        std::set<QString> withDuplicate;
    };
    // withDuplicate names the entries for which getDuplicate() must find a partner. In the first
    // case two entries hold 16433 and report each other, while miThree with 65 reports nothing. An
    // empty set means that sharing the key is allowed or that there is no key to share.
    const TCase cases[] = {
        {"same key in group 0", {{"miOne", 0, ctrl1}, {"miTwo", 0, ctrl1}, {"miThree", 0, keyA}}, {"miOne", "miTwo"}},
        {"three alike", {{"miOne", 0, keyA}, {"miTwo", 0, keyA}, {"miThree", 0, keyA}}, {"miOne", "miTwo", "miThree"}},
        {"one cycle shares", {{"shortCutPaintContinuous", 0, keyA}, {"shortCutPaintDotted", 0, keyA}}, {}},
        {"cycle and plain entry",
         {{"shortCutPaintContinuous", 0, keyA}, {"miOne", 0, keyA}},
         {"shortCutPaintContinuous", "miOne"}},
        {"two cycles", {{"shortCutPaintContinuous", 0, keyA}, {"shortCutDrawLine", 0, keyA}},
         {"shortCutPaintContinuous", "shortCutDrawLine"}},
        {"other group", {{"miOne", 0, keyA}, {"miTwo", 4, keyA}}, {}},
        {"no key", {{"miOne", 0, scNone}, {"miTwo", 0, scNone}}, {}},
    };
    for (const TCase &testCase : cases) {
        SCOPED_TRACE(testCase.title);
        auto menu = menuOf(testCase.entries);
        TKeyboardShortcuts shortcuts;
        shortcuts.loadFromMenu(*menu);
        std::set<QString> withDuplicate;
        for (const TKeyboardShortcut &entry : shortcuts.shortcuts()) {
            const TKeyboardShortcut other = shortcuts.getDuplicate(entry);
            if (other.index == -1)
                continue;
            withDuplicate.insert(entry.name);
            // An entry must never be reported as its own duplicate, although it trivially has the
            // same key and group.
            EXPECT_NE(other.index, entry.index);
            EXPECT_EQ(other.shortCut, entry.shortCut);
            EXPECT_TRUE(shortcuts.hasDuplicate(entry.shortCut));
            EXPECT_EQ(shortcuts.findInDuplicated(entry.shortCut).shortCut, entry.shortCut);
        }
        EXPECT_EQ(withDuplicate, testCase.withDuplicate);
        // The set itself: a key is in it only through entries that really collide.
        for (const TKeyboardShortcut &entry : shortcuts.shortcuts())
            EXPECT_EQ(shortcuts.hasDuplicate(entry.shortCut), testCase.withDuplicate.count(entry.name) > 0)
                << entry.name.toStdString();
        // Unassigned entries all hold scNone, so this value must stay out of the set or every pair
        // of them would count as a collision.
        EXPECT_FALSE(shortcuts.hasDuplicate(scNone));
        EXPECT_EQ(shortcuts.findInDuplicated(scNone).index, -1);
    }
}

// The commands a shared key could be given to: every other entry of the group with the key,
// those of the first one's tool cycle too, in list order.
TEST_F(KeyboardShortcutsTest, EveryCommandSharingAKeyIsListedWithIt)
{
    struct TCase {
        const char *title;
        std::vector<TEntrySpec> entries;
        QStringList others; // of the first entry with keyA
    };
    // A cycle partner is listed once the key has a real collision: with miOne also on keyA,
    // PaintContinuous gets both PaintDotted and miOne. Without such an outsider, as in the last
    // case, the list is empty although two entries share the key.
    const TCase cases[] = {
        {"three alike", {{"miOne", 0, keyA}, {"miTwo", 0, keyA}, {"miThree", 0, keyA}}, {"miTwo", "miThree"}},
        {"a cycle's pair and a plain entry",
         {{"shortCutPaintContinuous", 0, keyA}, {"shortCutPaintDotted", 0, keyA}, {"miOne", 0, keyA}},
         {"shortCutPaintDotted", "miOne"}},
        {"a plain entry and a cycle's pair",
         {{"miOne", 0, keyA}, {"shortCutPaintContinuous", 0, keyA}, {"shortCutPaintDotted", 0, keyA}},
         {"shortCutPaintContinuous", "shortCutPaintDotted"}},
        {"another group", {{"miOne", 0, keyA}, {"miTwo", 0, keyA}, {"miThree", 4, keyA}}, {"miTwo"}},
        {"a cycle alone", {{"shortCutPaintContinuous", 0, keyA}, {"shortCutPaintDotted", 0, keyA}}, {}},
    };
    for (const TCase &testCase : cases) {
        SCOPED_TRACE(testCase.title);
        auto menu = menuOf(testCase.entries);
        TKeyboardShortcuts shortcuts;
        shortcuts.loadFromMenu(*menu);
        const TKeyboardShortcut first = shortcuts.findByName(QString::fromLatin1(testCase.entries.front().name));
        QStringList others;
        for (const TKeyboardShortcut &entry : shortcuts.getDuplicates(first))
            others << entry.name;
        EXPECT_EQ(others, testCase.others);
        EXPECT_EQ(shortcuts.hasDuplicate(keyA), !testCase.others.isEmpty());
        if (!testCase.others.isEmpty()) {
            // Of the colliding entries, the first in list order is returned.
            EXPECT_EQ(shortcuts.findInDuplicated(keyA).index, first.index);
        }
    }
}

TEST_F(KeyboardShortcutsTest, DuplicateSetFollowsRemovedAndClearedEntries)
{
    auto menu = menuOf({{"miOne", 0, keyA}, {"miTwo", 0, keyA}, {"miThree", 0, keyB}, {"miFour", 0, keyB}});
    TKeyboardShortcuts shortcuts;
    shortcuts.loadFromMenu(*menu);
    ASSERT_TRUE(shortcuts.hasDuplicate(keyA));
    ASSERT_TRUE(shortcuts.hasDuplicate(keyB));

    // Only miOne is left with keyA, so the key must leave the duplicate set without a reload of
    // the list.
    shortcuts.remove("miTwo");
    EXPECT_FALSE(shortcuts.hasDuplicate(keyA));
    shortcuts.resetAllMatching(0, 0, keyB);
    EXPECT_FALSE(shortcuts.hasDuplicate(keyB));

    // A refreshed item that now collides is found at its new position.
    menu->find("miOne").setShortCut(ctrl1);
    menu->find("miThree").setShortCut(ctrl1);
    // Reads the key from the menu item again and moves the entry to the end, so the list is now
    // miOne, miFour, miThree. miOne is not refreshed, and changing its menu item alone does not
    // affect its entry.
    shortcuts.addFromMenuItem(menu->find("miThree"), true);
    const TKeyboardShortcut duplicate = shortcuts.getDuplicate(shortcuts.findByName("miThree"));
    EXPECT_EQ(duplicate.index, -1); // miOne's entry still has keyA
    // Unlike redefine(), setShortCut() leaves other holders of the key alone. Both entries now
    // have Ctrl+1 and the collision must show up from either side.
    shortcuts.setShortCut(shortcuts.findByName("miOne").index, ctrl1);
    EXPECT_EQ(shortcuts.getDuplicate(shortcuts.findByName("miThree")).name, "miOne");
    EXPECT_EQ(shortcuts.getDuplicate(shortcuts.findByName("miOne")).index, shortcuts.findByName("miThree").index);
}

// redefine() assigns a key and takes it away from entries it would collide with, using the same
// group and cycle rules as the duplicate check. Entries that may share the key keep it.
TEST_F(KeyboardShortcutsTest, RedefineClearsCollisionsOnlyInItsGroupAndOutsideItsCycle)
{
    auto menu = menuOf({{"miOne", 0, keyA},
                        {"miTwo", 0, keyB},
                        {"miElsewhere", 4, keyA},
                        {"shortCutPaintContinuous", 0, 'P'},
                        {"shortCutPaintDotted", 0, 'D'},
                        {"shortCutDrawLine", 0, 'L'}});
    TKeyboardShortcuts shortcuts;
    shortcuts.loadFromMenu(*menu);
    // Looks the entry up anew on each call, so it shows the state after the latest redefine().
    const auto keyOf = [&](const char *name) { return shortcuts.findByName(name).shortCut; };

    // miOne loses keyA because it is in group 0 like miTwo; miElsewhere in group 4 keeps it.
    shortcuts.redefine(shortcuts.findByName("miTwo").index, keyA);
    EXPECT_EQ(keyOf("miTwo"), keyA);
    EXPECT_EQ(keyOf("miOne"), scNone);
    EXPECT_EQ(keyOf("miElsewhere"), keyA);
    EXPECT_FALSE(shortcuts.hasDuplicate(keyA));

    // A tool of the same cycle keeps the shared key; a tool of another cycle loses it.
    shortcuts.redefine(shortcuts.findByName("shortCutPaintDotted").index, 'P');
    EXPECT_EQ(keyOf("shortCutPaintContinuous"), 'P');
    // DrawLine is outside the paint cycle, so both paint tools lose 'P', not just the first one
    // found.
    shortcuts.redefine(shortcuts.findByName("shortCutDrawLine").index, 'P');
    EXPECT_EQ(keyOf("shortCutPaintContinuous"), scNone);
    EXPECT_EQ(keyOf("shortCutPaintDotted"), scNone);

    // Positions outside the list change nothing.
    const std::vector<TKeyboardShortcut> before = shortcuts.shortcuts();
    shortcuts.redefine(-1, keyA);
    shortcuts.redefine(int32_t(before.size()), keyA);
    // Six entries make 0 to 5 the valid positions; -1, 6 and 99 must be ignored without an error.
    shortcuts.setShortCut(99, keyA);
    EXPECT_EQ(shortcuts.shortcuts(), before);
}

TEST_F(KeyboardShortcutsTest, UserSettingsAndDefaultsGoToTheirOwnValues)
{
    auto menu = menuOf({{"miOne", 0, keyA}, {"miTwo", 0, keyB}, {"", 0, 'C'}});
    TKeyboardShortcuts shortcuts;
    shortcuts.loadFromMenu(*menu);
    // Defaults are stored under the name with "D_" in front, user keys under the plain name.
    // Saving the defaults before changing the key makes the two differ for miOne: 65 against
    // 16433.
    shortcuts.saveDefault();
    shortcuts.setShortCut(0, ctrl1);
    shortcuts.saveAsUserSettings();

    EXPECT_EQ(readStored("miOne"), QString::number(ctrl1));
    EXPECT_EQ(readStored("D_miOne"), QString::number(keyA));
    EXPECT_EQ(readStored("miTwo"), QString::number(keyB));
    QStringList stored;
    TRegIniFile(getRegistryBaseKey()).ReadSection("ShortCuts", stored);
    // Two named entries with one user value and one default each make four.
    EXPECT_EQ(stored.size(), 4); // nothing for the entry without a name

    TKeyboardShortcuts loaded;
    loaded.loadFromMenu(*menu);
    // The menu still carries 65, so finding 16433 afterwards proves that the key came from the
    // store. Loading the stored defaults then replaces it with 65 again.
    loaded.updateFromUserSettings();
    EXPECT_EQ(loaded.findByName("miOne").shortCut, ctrl1);
    loaded.loadStoredDefaultsForExistingShortcuts();
    EXPECT_EQ(loaded.findByName("miOne").shortCut, keyA);
}

TEST_F(KeyboardShortcutsTest, ReadingStoredKeysKeepsTheCurrentKeyForUnusableValues)
{
    struct TCase {
        const char *stored; // nullptr: no value
        TShortCut expected;
    };
    // Usable values are whole numbers from 0 to 65535, and 0 is a real choice meaning "no key",
    // not a missing value. If 70000 were cut to 16 bits it would turn into 4464, an unrelated key;
    // instead the current key stays.
    const TCase cases[] = {
        {nullptr, keyA},
        {"66", keyB},
        {"0", scNone},
        {"65535", 0xFFFF},
        {"abc", keyA},
        {"", keyA},
        {"-5", keyA},
        // A 16-bit key never comes from a larger number.
        {"70000", keyA},
    };
    for (const TCase &testCase : cases) {
        SCOPED_TRACE(testCase.stored ? testCase.stored : "<none>");
        // The store lasts for the whole test, so the previous case's value has to go first;
        // otherwise the case without a value would read a leftover.
        TRegIniFile(getRegistryBaseKey()).EraseSection("ShortCuts");
        if (testCase.stored)
            writeStored("miOne", QString::fromLatin1(testCase.stored));
        auto menu = menuOf({{"miOne", 0, keyA}});
        TKeyboardShortcuts shortcuts;
        shortcuts.loadFromMenu(*menu);
        shortcuts.updateFromUserSettings();
        EXPECT_EQ(shortcuts.findByName("miOne").shortCut, testCase.expected);
    }
}

// The stored spelling ends in "left", the entry's name in "Left". The renaming table produces the
// first form, so an exact comparison would lose the user's key.
TEST_F(KeyboardShortcutsTest, StoredNameDifferingInCaseStillFindsItsEntry)
{
    // What the renaming of older names leaves for the view-moving key.
    writeStored("shortCutMoveViewleft", QString::number(keyB));
    auto menu = menuOf({{"shortCutMoveViewLeft", 0, keyA}});
    TKeyboardShortcuts shortcuts;
    shortcuts.loadFromMenu(*menu);
    shortcuts.updateFromUserSettings();
    EXPECT_EQ(shortcuts.findByName("shortCutMoveViewLeft").shortCut, keyB);
}

TEST_F(KeyboardShortcutsTest, UnchangedUserKeysFollowNewDefaults)
{
    // The previous version's defaults, as it stored them.
    writeStored("D_miKept", QString::number(keyA));
    writeStored("D_miChangedByUser", QString::number(keyA));
    writeStored("D_miDefaultRemoved", QString::number(keyA));
    writeStored("D_miSameDefault", QString::number(keyA));

    // These are the defaults of the running program. They differ from the stored "D_" values for
    // miKept, miChangedByUser and miDefaultRemoved, and miNew has no stored default at all.
    auto defaultsMenu = menuOf({{"miKept", 0, keyB},
                                {"miChangedByUser", 0, keyB},
                                {"miDefaultRemoved", 0, scNone},
                                {"miSameDefault", 0, keyA},
                                {"miNew", 0, keyB}});
    TKeyboardShortcuts defaults;
    defaults.loadFromMenu(*defaultsMenu);

    // These are the keys in use. Comparing them with the stored old defaults tells whether the
    // user ever changed them: miChangedByUser has 16433 instead of 65, the entries that still hold
    // 65 count as unchanged.
    auto userMenu = menuOf({{"miKept", 0, keyA},
                            {"miChangedByUser", 0, ctrl1},
                            {"miDefaultRemoved", 0, keyA},
                            {"miSameDefault", 0, keyA},
                            {"miNew", 0, 'N'}});
    TKeyboardShortcuts user;
    user.loadFromMenu(*userMenu);

    // An entry is listed if its key equals the stored old default and the new default is a
    // different, real key. miKept qualifies with 65, 65 and 66. A default that was removed does
    // not take the key away, and without a stored old default nothing can be concluded, so miNew
    // keeps its key.
    const std::vector<TModifiedDefaultShortcut> modified = user.getUnchangedShortcutsHavingNewDefaults(defaults);
    ASSERT_EQ(modified.size(), 1u);
    EXPECT_EQ(modified[0].name, "miKept");
    EXPECT_EQ(modified[0].fullHierarchyCaption, "Menu Group > miKept");
    EXPECT_EQ(modified[0].previousShortCut, keyA);
    EXPECT_EQ(modified[0].newShortCut, keyB);

    EXPECT_TRUE(user.overrideUnchangedWithNewDefaults(defaults));
    EXPECT_EQ(user.findByName("miKept").shortCut, keyB);
    EXPECT_EQ(user.findByName("miChangedByUser").shortCut, ctrl1);
    EXPECT_EQ(user.findByName("miDefaultRemoved").shortCut, keyA);
    EXPECT_EQ(user.findByName("miNew").shortCut, 'N');
    // miKept already has its new default, so a second run finds nothing to change and reports
    // false.
    EXPECT_FALSE(user.overrideUnchangedWithNewDefaults(defaults));
}

TEST_F(KeyboardShortcutsTest, ExportWritesEveryEntryInOrder)
{
    auto menu = menuOf({{"miOne", 0, ctrl1}, {"miTwo", 0, scNone}});
    TKeyboardShortcuts shortcuts;
    shortcuts.loadFromMenu(*menu);
    const QString fileName = FHome.filePath("keys.scc");

    // Export and import return an error text; an empty string means success.
    ASSERT_EQ(shortcuts.exportToFile(fileName), QString());

    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The format is fixed byte for byte: CRLF line ends, decimal keys, and a blank line closing
    // the section. An entry without a key is written as 0, so importing the file can clear that
    // key elsewhere.
    EXPECT_EQ(file.readAll(), QByteArray("[ShortCuts]\r\nmiOne=" + QByteArray::number(ctrl1) + "\r\nmiTwo=0\r\n\r\n"));
    // A missing folder is not created but reported as an error.
    EXPECT_FALSE(shortcuts.exportToFile(FHome.filePath("missing/folder/keys.scc")).isEmpty());
}

TEST_F(KeyboardShortcutsTest, ImportTakesCurrentAndOlderNamesAndKeepsKeysForBadValues)
{
    const QString fileName = FHome.filePath("hand-written.scc");
    {
        // The inner block closes the file, which flushes the text to disk before importFromFile()
        // opens it.
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Only the ShortCuts section counts: miOne=1 in the other section must not reach the
        // entry. The lines after it cover a name in another case, a value that is no number, older
        // names and a name that no entry has.
        file.write("; written by hand\r\n"
                   "[Other]\r\nmiOne=1\r\n"
                   "[ShortCuts]\r\n"
                   "MIONE=16433\r\n"          // Ctrl+1, name in capitals
                   "miTwo=not a number\r\n"
                   "Paintfull1=80\r\n"        // two renamings ago
                   "miToolsLine=76\r\n"       // one renaming ago
                   "miUnknown=65\r\n");
    }
    auto menu = menuOf({{"miOne", 0, keyA},
                        {"miTwo", 0, keyB},
                        {"shortCutPaintContinuous", 0, scNone},
                        {"shortCutDrawLine", 0, scNone},
                        {"miThree", 0, 'L'}});
    TKeyboardShortcuts shortcuts;
    shortcuts.loadFromMenu(*menu);

    // A line that cannot be used is skipped and does not fail the import, so the result is still
    // empty.
    ASSERT_EQ(shortcuts.importFromFile(fileName), QString());

    EXPECT_EQ(shortcuts.findByName("miOne").shortCut, ctrl1);
    EXPECT_EQ(shortcuts.findByName("miTwo").shortCut, keyB);
    EXPECT_EQ(shortcuts.findByName("shortCutPaintContinuous").shortCut, 'P');
    EXPECT_EQ(shortcuts.findByName("shortCutDrawLine").shortCut, 'L');
    // miUnknown=65 must not create an entry; import changes keys of loaded entries only.
    EXPECT_EQ(shortcuts.shortcuts().size(), 5u);
    // The duplicate set follows the imported keys.
    EXPECT_TRUE(shortcuts.hasDuplicate('L'));
}

// The error has to be distinguishable from a file without usable lines, which counts as success.
TEST_F(KeyboardShortcutsTest, ImportOfAFileThatCannotBeReadIsAnErrorAndChangesNothing)
{
    auto menu = menuOf({{"miOne", 0, keyA}});
    TKeyboardShortcuts shortcuts;
    shortcuts.loadFromMenu(*menu);
    EXPECT_FALSE(shortcuts.importFromFile(FHome.filePath("nothing.scc")).isEmpty());
    EXPECT_EQ(shortcuts.findByName("miOne").shortCut, keyA);
}

TEST_F(KeyboardShortcutsTest, LegacyNameTableFollowsChainsToTheCurrentName)
{
    const QHash<QString, QString> &table = legacyShortcutNameTable();
    // The exact count fails the test when a row is lost or added. It also catches an old name
    // entered twice, because the hash keeps one value per key.
    EXPECT_EQ(table.size(), 325);
    const std::pair<const char *, const char *> rows[] = {
        {"Paintfull1", "shortCutPaintContinuous"},
        {"PaintSingle1", "shortCutPaintDotted"},
        {"Line1", "shortCutDrawLine"},
        {"LighttableOn1", "shortCutToggleLightTable"},
        {"AdjustLighttable1", "shortCutLightTableSettings"},
        {"LoopBackward1", "miLoopBackward"},
        {"menuItemShadeBrushUp", "miShadeBrushUp"},
        {"Play1", "miPlayAnimationForward"},
        {"LastFrame2", "miLastFrame"},
        {"miShowMaskSelection", "miShowSelection"},
        {"MoveViewleft", "shortCutMoveViewleft"},
        {"Open2", "miLoadBrush"},
        {"Save2", "miSaveBrush"},
        {"menuEdit", "miEdit"},
        {"Help1", "miHelp"},
        {"shortCutZoomIn", "shortCutZoomIn"},
    };
    // finalShortcutName() goes from row to row until it reaches a name that has no row. A name
    // without a row, such as shortCutZoomIn, comes back unchanged.
    for (const auto &[oldName, newName] : rows)
        EXPECT_EQ(finalShortcutName(QString::fromLatin1(oldName)), QString::fromLatin1(newName)) << oldName;
    // No row leads back into a chain of its own.
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        EXPECT_FALSE(table.contains(finalShortcutName(it.key()))) << it.key().toStdString();
}

TEST_F(KeyboardShortcutsTest, MigrationRenamesStoredValuesOnce)
{
    // An older generation's settings, taken over at the first start of this one.
    {
        // Written under the older settings key, while readStored() looks under the current one, so
        // the checks below cover both the takeover and the renaming.
        TRegIniFile previous(QStringLiteral("\\Software\\Vantrel\\Karvello 7"));
        const QString section = QStringLiteral("ShortCuts");
        previous.WriteString(section, "Paintfull1", "80");
        previous.WriteString(section, "D_Paintfull1", "81");
        previous.WriteString(section, "miShowMaskSelection", "77");
        previous.WriteString(section, "Line1", "-1"); // counts as missing
        previous.WriteString(section, "shortCutZoomIn", "187");
        previous.UpdateFile();
    }

    initializeKeyboardShortcuts();
    migrateOldSettings();

    EXPECT_EQ(readStored("shortCutPaintContinuous"), "80");
    // The stored default has to move along with the user's key. Otherwise the comparison that
    // spots unchanged keys would find no old default under the new name.
    EXPECT_EQ(readStored("D_shortCutPaintContinuous"), "81");
    EXPECT_EQ(readStored("Paintfull1"), "<missing>");
    EXPECT_EQ(readStored("D_Paintfull1"), "<missing>");
    // No value is left under this spelling either; the 80 is found at the end of the chain alone.
    EXPECT_EQ(readStored("miToolsPaintConinuous"), "<missing>");
    EXPECT_EQ(readStored("miShowSelection"), "77");
    // A value of -1 is not carried to the new name but stays where it was, so DrawLine gets no
    // stored key.
    EXPECT_EQ(readStored("Line1"), "-1");
    EXPECT_EQ(readStored("shortCutDrawLine"), "<missing>");
    EXPECT_EQ(readStored("shortCutZoomIn"), "187");
    // Kept in the same section as the keys, so code that lists this section also meets a value
    // that is not a shortcut.
    EXPECT_EQ(readStored("Version"), "1");

    // Later starts leave the store alone.
    writeStored("Paintfull1", "90");
    TKeyboardShortcuts::migrateNames();
    // Renaming again would have put 90 in place of the user's 80.
    EXPECT_EQ(readStored("Paintfull1"), "90");
    EXPECT_EQ(readStored("shortCutPaintContinuous"), "80");
}

// The free functions in core reach the shortcut list through an installed lookup. They have to
// work while it is installed and answer harmlessly once it is gone.
TEST_F(KeyboardShortcutsTest, InitializeInstallsTheNamedShortcutLookup)
{
    initializeKeyboardShortcuts();
    ASSERT_NE(keyboardShortcuts(), nullptr);
    ASSERT_NE(defaultKeyboardShortcuts(), nullptr);
    auto menu = menuOf({{"shortCutZoomIn", 0, keyA}});
    // Loaded after the installation, so the lookup must consult the live list and not a snapshot
    // taken at start.
    keyboardShortcuts()->loadFromMenu(*menu);

    EXPECT_TRUE(matchesNamedShortCut("SHORTCUTZOOMIN", 'A', TShiftState{}));
    EXPECT_EQ(findNamedShortCut("shortCutZoomIn").shortCut, keyA);

    finalizeKeyboardShortcuts();
    EXPECT_EQ(keyboardShortcuts(), nullptr);
    EXPECT_EQ(keyboardShortcutLookup(), nullptr);
    // Without a lookup the answer is simply "no match", so key handling may still ask during
    // shutdown.
    EXPECT_FALSE(matchesNamedShortCut("shortCutZoomIn", 'A', TShiftState{}));
}

// Covers two steps: translating Qt keys to the codes 91, 92 and 93, where 0 stands for "not an
// extra key", and deciding whether the program claims such a key for itself.
TEST_F(KeyboardShortcutsTest, ExtraKeysAreTakenOnlyWhileRegisteredAndInUse)
{
    EXPECT_EQ(extraKeyOfQtKey(Qt::Key_Super_L), 91);
    EXPECT_EQ(extraKeyOfQtKey(Qt::Key_Super_R), 92);
    EXPECT_EQ(extraKeyOfQtKey(Qt::Key_Menu), 93);
    EXPECT_EQ(extraKeyOfQtKey(Qt::Key_A), 0);
    // On X11 either Super key comes as the Meta key; its key symbol tells which.
    EXPECT_EQ(extraKeyOfKeyEvent(Qt::Key_Meta, 0xFFEB), 91);
    EXPECT_EQ(extraKeyOfKeyEvent(Qt::Key_Meta, 0xFFEC), 92);
    EXPECT_EQ(extraKeyOfKeyEvent(Qt::Key_Meta, 0xFFE7), 0); // the Meta key itself
    EXPECT_EQ(extraKeyOfKeyEvent(Qt::Key_Menu, 0xFF67), 93);
    // The key symbol matters only together with the Meta key; a letter is not turned into an extra
    // key by it.
    EXPECT_EQ(extraKeyOfKeyEvent(Qt::Key_A, 0xFFEB), 0);

    auto menu = menuOf({{"miOne", 0, keyA}});
    TKeyboardShortcuts shortcuts;
    shortcuts.loadFromMenu(*menu);
    shortcuts.registerWindowsKeyboardHook();
    shortcuts.storeToMenu(*menu);
    // Registering alone is not enough: as long as no entry uses an extra key, they are all left to
    // the system.
    EXPECT_FALSE(shortcuts.requiresExtraKeyUsage());
    EXPECT_FALSE(shortcuts.handlesExtraKey(91));

    // The modifier must not hide the key: 92 with Ctrl still counts as use of an extra key.
    shortcuts.setShortCut(0, 92 | scCtrl);
    shortcuts.storeToMenu(*menu);
    EXPECT_TRUE(shortcuts.requiresExtraKeyUsage());
    // One entry on 92 makes the program take 91 and 93 as well; the decision covers the three keys
    // together, not the assigned one alone.
    EXPECT_TRUE(shortcuts.handlesExtraKey(91));
    EXPECT_TRUE(shortcuts.handlesExtraKey(93));
    EXPECT_FALSE(shortcuts.handlesExtraKey('A'));
    shortcuts.unregisterWindowsKeyboardHook();
    // The entry still uses 92, so it is the missing registration that gives the key back to the
    // system.
    EXPECT_FALSE(shortcuts.handlesExtraKey(92));
}

} // namespace
