/*
 * Runs updateShortcutsAtStartup on a small menu tree held in memory and checks what it leaves in
 * the key set, in the menu and in the saved settings. The fixture moves the configuration to a
 * temporary home, so keys saved through one TKeyboardShortcuts object can be read back through
 * another. The tests load the defaults from the menu, run the update on an empty set and compare
 * the results. Order matters: a key put into the menu before loadFromMenu counts as a default, one
 * put there afterwards does not.
 */
#include "shell/ShortcutStartup.h"

#include "core/KeyboardShortcutLookup.h"
#include "core/Preferences.h"
#include "core/RegIniFile.h"
#include "shell/KeyboardShortcuts.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

// A shortcut is one number, the key code combined with modifier flags; a plain key such as keyF2
// carries no flag.
constexpr TShortCut ctrlA = 'A' | scCtrl;
constexpr TShortCut ctrlB = 'B' | scCtrl;
constexpr TShortCut keyF2 = 0x71;
constexpr TShortCut keyF5 = 0x74;

// A plain menu tree: the root holds one menu of items.
class TItem : public IShortcutMenuItem {
public:
    TItem(QString name, QString caption, TShortCut shortCut, TItem *parent)
        : FName(std::move(name)), FCaption(std::move(caption)), FShortCut(shortCut), FParent(parent)
    {
    }
    // Uses the name as the caption too. The returned reference stays valid while more items are
    // added, because the vector holds pointers and the items themselves do not move.
    TItem &add(const QString &name, TShortCut shortCut)
    {
        FItems.push_back(std::make_unique<TItem>(name, name, shortCut, this));
        return *FItems.back();
    }

    QString name() const override { return FName; }
    QString caption() const override { return FCaption; }
    QString hint() const override { return QString(); }
    int32_t tag() const override { return 0; }
    int32_t groupIndex() const override { return 0; }
    bool isVisible() const override { return true; }
    TShortCut shortCut() const override { return FShortCut; }
    void setShortCut(TShortCut shortCut) override { FShortCut = shortCut; }
    IShortcutMenuItem *parent() const override { return FParent; }
    int32_t count() const override { return int32_t(FItems.size()); }
    // The index is not checked, so it must lie between 0 and count() - 1.
    IShortcutMenuItem *item(int32_t index) const override { return FItems[size_t(index)].get(); }
    // The const_cast is needed because a const method has to hand out a pointer through which the
    // object can be changed. Since the object is a member, no two items share one.
    QObject *executionElement() const override { return const_cast<QObject *>(&FAction); }

private:
    QString FName;
    QString FCaption;
    TShortCut FShortCut;
    // Not owned: the parent owns this item through its FItems and so outlives it. The root has a
    // null parent.
    TItem *FParent;
    std::vector<std::unique_ptr<TItem>> FItems;
    QObject FAction;
};

class ShortcutStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        // Both variables are read before the test home is prepared, so that TearDown can put back
        // what was there before.
        FOldConfig = qgetenv("XDG_CONFIG_HOME");
        FOldDocs = qgetenv("KL_DOCS_PATH");
        prepareProjectTestHome(FHome);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FHome.filePath("config"));
        FOldPresets = appPresets;

        FMenu = std::make_unique<TItem>(QString(), QString(), scNone, nullptr);
        TItem &edit = FMenu->add(QStringLiteral("miEdit"), scNone);
        edit.add(QStringLiteral("miKept"), ctrlA);
        edit.add(QStringLiteral("miChangedByUser"), 'C');
        edit.add(QStringLiteral("miUseWindowLayout1"), scNone);
        TItem &other = FMenu->add(QStringLiteral("miOtherShortcuts"), scNone);
        other.add(QStringLiteral("shortCutTemporaryPipette"), altKeyShortCut);
        other.add(QStringLiteral("shortCutTemporaryLayerMover"), ctrlKeyShortCut);
    }

    void TearDown() override
    {
        appPresets = FOldPresets;
        restore("XDG_CONFIG_HOME", FOldConfig);
        restore("KL_DOCS_PATH", FOldDocs);
    }

    // qgetenv gives a null array for a variable that was not set. Such a variable is removed
    // again, since writing an empty value would leave it set.
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    // The result of the search is dereferenced unchecked, so the name must exist in the menu. The
    // cast holds because the tree is built from TItem nodes throughout.
    TItem &item(const char *name) const { return *static_cast<TItem *>(findShortcutMenuItem(*FMenu, name)); }

    // The set a later start reads: the defaults with the saved user settings.
    TShortCut storedUserKey(const TKeyboardShortcuts &defaults, const char *name) const
    {
        TKeyboardShortcuts reloaded;
        reloaded.assign(defaults);
        reloaded.updateFromUserSettings();
        return reloaded.findByName(name).shortCut;
    }

    QTemporaryDir FHome;
    QByteArray FOldConfig;
    QByteArray FOldDocs;
    TAppPresets FOldPresets;
    std::unique_ptr<TItem> FMenu;
};

TEST_F(ShortcutStartupTest, NewDefaultsReachUnchangedEntriesAndTheUsersOwnKeysStay)
{
    // The previous start: its defaults, and the user's own key for one command.
    TKeyboardShortcuts previous;
    previous.loadFromMenu(*FMenu);
    // The defaults are stored before the user's key is set. The stored reference therefore has 'C'
    // for miChangedByUser, while the user settings have keyF5, and this difference marks the key
    // as the user's own.
    previous.saveDefault();
    previous.setShortCut(previous.findByName("miChangedByUser").index, keyF5);
    previous.saveAsUserSettings();

    // This version changed both defaults.
    item("miKept").setShortCut(ctrlB);
    // The default moves from 'C' to 'D', but the user's keyF5 has to win over both.
    item("miChangedByUser").setShortCut('D');
    TKeyboardShortcuts defaults;
    defaults.loadFromMenu(*FMenu);

    TKeyboardShortcuts current;
    std::vector<TShortCut> menuKeysSeen;
    // The callback notes the menu's key at the moment it is called. A call made too early would
    // record 'D', and a second call would add a second element.
    updateShortcutsAtStartup(current, defaults, *FMenu, [&] { menuKeysSeen.push_back(item("miChangedByUser").shortCut()); });

    EXPECT_EQ(current.findByName("miKept").shortCut, ctrlB);
    EXPECT_EQ(current.findByName("miChangedByUser").shortCut, keyF5);
    // Stored into the menu before the definitions were distributed, once.
    EXPECT_EQ(menuKeysSeen, std::vector<TShortCut>{keyF5});
    EXPECT_EQ(item("miKept").shortCut(), ctrlB);
    // The override was saved, and this version's defaults are the reference for the next start.
    EXPECT_EQ(storedUserKey(defaults, "miKept"), ctrlB);
    TKeyboardShortcuts nextStart;
    nextStart.loadFromMenu(*FMenu);
    EXPECT_TRUE(nextStart.getUnchangedShortcutsHavingNewDefaults(defaults).empty());
}

TEST_F(ShortcutStartupTest, AltKeyRedefinitionFollowsThePickColourMode)
{
    struct TCase {
        bool altPickColorMode;
        TShortCut pipette;
        TShortCut layerMover;
    };
    // The first case matches the keys the menu starts with; the second needs the two swapped.
    const TCase cases[] = {
        {true, altKeyShortCut, ctrlKeyShortCut},
        {false, ctrlKeyShortCut, altKeyShortCut},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.altPickColorMode);
        TKeyboardShortcuts defaults;
        defaults.loadFromMenu(*FMenu);
        // Set again for each case, because the update clears the flag once it has done the
        // redefinition.
        appPresets.redefineAltKeyUsage = true;
        appPresets.altPickColorMode = c.altPickColorMode;

        TKeyboardShortcuts current;
        updateShortcutsAtStartup(current, defaults, *FMenu, {});

        EXPECT_EQ(current.findByName("shortCutTemporaryPipette").shortCut, c.pipette);
        EXPECT_EQ(current.findByName("shortCutTemporaryLayerMover").shortCut, c.layerMover);
        // Changing only one of the two entries would leave both on the same key, for example both
        // on ctrlKeyShortCut in the second case.
        EXPECT_FALSE(current.hasDuplicate(c.pipette));
        EXPECT_FALSE(appPresets.redefineAltKeyUsage) << "done once";
        EXPECT_EQ(storedUserKey(defaults, "shortCutTemporaryPipette"), c.pipette);
        EXPECT_EQ(item("shortCutTemporaryPipette").shortCut(), c.pipette);
    }
}

TEST_F(ShortcutStartupTest, WindowLayoutItemsTakeTheKeysTheyCarryNow)
{
    TKeyboardShortcuts defaults;
    defaults.loadFromMenu(*FMenu);
    // A saved window layout gave its item a key after the defaults were read.
    item("miUseWindowLayout1").setShortCut(keyF2);

    TKeyboardShortcuts current;
    updateShortcutsAtStartup(current, defaults, *FMenu, {});

    // The defaults still hold scNone for this item, so keyF2 can only have come from the menu.
    EXPECT_EQ(current.findByName("miUseWindowLayout1").shortCut, keyF2);
    EXPECT_EQ(item("miUseWindowLayout1").shortCut(), keyF2);
    // The entry is changed in place; a second entry for the same item would make the set larger.
    EXPECT_EQ(current.shortcuts().size(), defaults.shortcuts().size());
}

} // namespace
