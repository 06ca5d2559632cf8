/*
 * Checks how tile-map projects linked into a group find each other, share one tile library and
 * pass settings, renames and undo checks between members. The first tests use the bare list; the
 * rest run on a fixture that gives each project an engine and registers a fake set of open
 * projects, through which members are looked up or loaded. Tests link members either with
 * setConnectedProjects, which carries the side effects of a user's change, or with the fixture's
 * connect, which avoids them. Effects are read back from the engines, the projects, the fake and
 * events caught on the application's queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "history/OperationHistory.h"
#include "history/ProcessedOperation.h"
#include "image/ColorConstraintProcessor.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/OpenProjects.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapEngineEvents.h"

namespace {

// --- the list on its own -----------------------------------------------------------------------

TEST(ConnectedMapProjectsListTest, AddRefusesSharedIdsOrFileNamesAndIndexOfIgnoresEmptyKeys)
{
    TConnectedMapProjects list;
    list.add("a", "/p/a.klp");
    list.add("", "/p/b.klp");
    // The second entry has an empty id, so a plain comparison would match the empty key at index
    // 1. An empty id or file name must match nothing.
    EXPECT_EQ(list.indexOf("", ""), -1);
    EXPECT_TRUE(list.isUsed());

    // The rows run on one list, so countAfter is a running total and their order matters: three
    // refusals leave it at 2, then "c" makes it 3.
    struct TCase {
        const char *id;
        const char *file;
        int32_t countAfter;
    } cases[] = {
        {"a", "/p/other.klp", 2}, // id present
        {"z", "/p/b.klp", 2},     // file present
        {"", "/p/b.klp", 2},
        {"c", "/p/c.klp", 3},
    };
    for (const TCase &c : cases) {
        list.add(c.id, c.file);
        EXPECT_EQ(list.count(), c.countAfter) << c.id << " " << c.file;
    }
    // One matching key is enough. Entry 1 still has no id and is found by its path alone.
    EXPECT_EQ(list.indexOf("c", ""), 2);
    EXPECT_EQ(list.indexOf("", "/p/b.klp"), 1);
    // With true the names come without their directories; with false they are full paths.
    EXPECT_EQ(list.getFileNames(true), QStringList({"a.klp", "b.klp", "c.klp"}));

    // Takes the entry at index 2 out and puts it at index 0, so a, b, c becomes c, a, b.
    list.move(2, 0);
    EXPECT_EQ(list.getFileNames(true), QStringList({"c.klp", "a.klp", "b.klp"}));
    list.move(0, 7); // out of range: nothing
    list.remove(9);
    EXPECT_EQ(list.count(), 3);
    // The entry is found by its file name and its empty id is filled in. After the move it sits at
    // index 2.
    list.setProjectId("/p/b.klp", "b");
    EXPECT_EQ(list.entry(2)->projectId, "b");
}

TEST(ConnectedMapProjectsListTest, ApplyReportsWhetherTheListsWereEqualAndCopiesEitherWay)
{
    TConnectedMapProjects a;
    a.add("1", "/x/1.klp");
    a.add("2", "/x/2.klp");
    TConnectedMapProjects same;
    same.add("1", "/x/1.klp");
    same.add("2", "/x/2.klp");
    // Same entries in another order. Order is part of equality, so this list must count as
    // different.
    TConnectedMapProjects reordered;
    reordered.add("2", "/x/2.klp");
    reordered.add("1", "/x/1.klp");

    // The result describes the lists as they were before the copy: true means nothing changed,
    // false means the old content was replaced.
    EXPECT_TRUE(a.apply(same));
    EXPECT_EQ(a.getFileNames(false), QStringList({"/x/1.klp", "/x/2.klp"}));
    EXPECT_FALSE(a.apply(reordered));
    EXPECT_EQ(a.getFileNames(false), QStringList({"/x/2.klp", "/x/1.klp"}));

    TConnectedMapProjects hostOnly;
    TProject host;
    host.setUid("h");
    hostOnly.setHostProject(&host);
    // A reset list with a host keeps one entry for the host itself. That single entry does not
    // make the list "used", unlike the two entries in the test above.
    hostOnly.reset();
    EXPECT_EQ(hostOnly.count(), 1);
    EXPECT_FALSE(hostOnly.isUsed());
}

// --- groups of open projects -------------------------------------------------------------------

class TFakeOpenProjects final : public IOpenProjects {
public:
    // Borrowed pointers: the fixture's FMembers owns the projects, so this list must be emptied
    // whenever they are destroyed. The order here is the index order of getProject.
    std::vector<TProject *> open;
    // Projects "on disk": load opens them.
    std::map<QString, TProject *> onDisk;
    // Names passed to load, in call order and including those that failed, so a test can also
    // prove that no load was tried.
    QStringList loaded;

    bool exists(const TProject *project) const override
    {
        // Compares addresses only and never dereferences the argument, so it can be asked about a
        // project that has already been destroyed.
        return std::find(open.begin(), open.end(), project) != open.end();
    }
    TProject *findByUid(const QString &uid) const override
    {
        for (TProject *project : open)
            if (project->uid() == uid)
                return project;
        return nullptr;
    }
    TProject *findByFilename(const QString &fileName) const override
    {
        // Exact string comparison without path clean-up: a caller has to spell the path just as
        // the project does.
        for (TProject *project : open)
            if (project->fileName() == fileName)
                return project;
        return nullptr;
    }
    TProject *load(const QString &fileName, bool processTileMapDependencies) override
    {
        // Loads are expected with the flag off. A call with true fails the test but still goes on
        // to load.
        EXPECT_FALSE(processTileMapDependencies);
        loaded.append(fileName);
        auto it = onDisk.find(fileName);
        if (it == onDisk.end())
            return nullptr;
        // A loaded project counts as open from here on, so later lookups by uid or file name find
        // it.
        open.push_back(it->second);
        return it->second;
    }
    int32_t getCount() const override { return int32_t(open.size()); }
    // at() throws for an index outside the list. A negative index becomes a huge size_t and throws
    // as well.
    TProject *getProject(int32_t index) const override { return open.at(size_t(index)); }
};

// An operation with a chosen creation time, so that the undo check does not depend on the clock.
class TTimedOperation final : public TProcessedOperation {
public:
    TTimedOperation(TOperationHistory *history, uint32_t creationTime) : TProcessedOperation(history, QString())
    {
        // Replaces whatever time the base class set, so tests can place operations before or after
        // each other at will.
        FCreationTime = creationTime;
        FContainsChanges = true;
    }
    // The operation holds no data, so there is nothing to restore and both directions simply
    // report success.
    bool undo() override { return true; }
    bool redo() override { return true; }
};

// Builds projects with engines on top of the fake registry. Table-driven tests call TearDown and
// SetUp themselves before each row, so both must leave the fixture ready for another round. Only
// FHome and the files in it live on between rounds.
class ConnectedMapProjectsTest : public ::testing::Test {
protected:
    // The engine keeps working on the project it was initialized with. It is declared last so that
    // it is destroyed first.
    struct TMember {
        std::unique_ptr<TProject> project;
        std::unique_ptr<TTileMapEngine> engine;
    };

    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // mkpath also succeeds when the directory exists, which it does from the second round on.
        ASSERT_TRUE(QDir().mkpath(FHome.filePath("host")));
        registerOpenProjects(&FOpen);
        // The queue takes ownership of the handler; FHandler is only the key for removing it. The
        // first lambda accepts any event, the second records popup texts and counts engine events.
        FHandler = appEventQueue().addHandler(std::make_unique<TEmbeddedAppEventHandler>(
            [](TAppEvent &) { return true; },
            [this](TAppEvent &e) {
                if (auto *popup = dynamic_cast<TMessagePopupEvent *>(&e))
                    FPopups.push_back(popup->text());
                else if (dynamic_cast<TTileMapEngineEvent *>(&e) != nullptr)
                    ++FEngineEvents;
            }));
    }
    void TearDown() override
    {
        // Delivers what is still queued while the projects and the handler exist. Anything this
        // adds to the popups or the counter is wiped below.
        appEventQueue().processQueuedEvents();
        appEventQueue().removeHandler(FHandler);
        // All engines go before any project. Clearing FMembers directly would destroy member by
        // member, leaving later engines alive after a project in their group is gone.
        for (TMember &m : FMembers)
            m.engine.reset();
        FMembers.clear();
        // Unregistered only after the engines are gone, so a lookup during their destruction still
        // has a registry to ask.
        registerOpenProjects(nullptr);
        // Drops pointers that dangle since FMembers was cleared, along with the record of loaded
        // names.
        FOpen = TFakeOpenProjects();
        FPopups.clear();
        FEngineEvents = 0;
    }

    // A tile-map project with its engine; open unless told otherwise.
    TProject *make(const QString &name, bool open = true)
    {
        TMember m;
        m.project = std::make_unique<TProject>();
        EXPECT_TRUE(m.project->setSize(16, 8, 1));
        m.project->projectType = ptTileMap;
        m.project->setUid("uid-" + name);
        m.project->setFileName(FHome.filePath("host/" + name + ".klp"));
        m.engine = std::make_unique<TTileMapEngine>();
        // Two by one tiles of 8 by 8 pixels exactly cover the 16 by 8 project.
        EXPECT_TRUE(m.engine->initialize(m.project.get(), 2, 1, 8, 8, false));
        TProject *project = m.project.get();
        // A project that is not open still has a living engine here; it is merely hidden from the
        // registry lookups. That lets tests compare its tile library before and after it joins.
        if (open)
            FOpen.open.push_back(project);
        else
            FOpen.onDisk[project->fileName()] = project;
        // Moving the member moves only the smart pointers. The project stays at its address, so
        // the returned pointer remains valid when FMembers grows.
        FMembers.push_back(std::move(m));
        return project;
    }
    // Dereferences the lookup without a check, so the project must come from make and its engine
    // must still exist.
    TTileMapEngine &engine(TProject *project) const { return *findTileMapEngineOfProject(project); }
    static void touch(const QString &fileName)
    {
        // Creates an empty file, or empties an existing one. Its presence is all the tests need.
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    static std::unique_ptr<TConnectedMapProjects> listOf(std::initializer_list<TProject *> projects)
    {
        // List order follows argument order, which matters because the lists compare by order and
        // one test relies on the order in which members are visited.
        auto list = std::make_unique<TConnectedMapProjects>();
        for (TProject *p : projects)
            list->add(p->uid(), p->fileName());
        return list;
    }
    // Connects without the side effects of a change made by the user (histories stay).
    void connect(std::initializer_list<TProject *> projects)
    {
        // Each engine gets its own copy of the same list. The final call is more than a query: it
        // also makes the loaded members share one tile library. The argument must not be empty,
        // since its first project is dereferenced.
        auto list = listOf(projects);
        for (TProject *p : projects)
            engine(p).connectedMapProjects().apply(*list);
        ASSERT_TRUE(engine(*projects.begin()).isAllConnectedProjectsLoaded(false));
    }
    static void clearUnsaved(std::initializer_list<TProject *> projects)
    {
        // Call this as the last step of a set-up, because building and connecting projects can
        // raise the flag too.
        for (TProject *p : projects)
            p->setUnsavedChanges(false);
    }

    // Declared before the projects and therefore destroyed after them. The directory is removed
    // with this object.
    QTemporaryDir FHome;
    TFakeOpenProjects FOpen;
    std::vector<TMember> FMembers;
    TAppEventHandler *FHandler = nullptr;
    std::vector<QString> FPopups;
    int32_t FEngineEvents = 0;
};

TEST_F(ConnectedMapProjectsTest, FreshEngineListsOnlyItsOwnProject)
{
    TProject *a = make("a");
    const TConnectedMapProjects &list = engine(a).connectedMapProjects();
    // A new engine does not start with an empty list: it already contains its own project, and
    // such a group of one counts as fully loaded.
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.entry(0)->projectId, "uid-a");
    EXPECT_EQ(list.entry(0)->projectFilename, a->fileName());
    EXPECT_TRUE(engine(a).isAllConnectedProjectsLoaded(true));
    EXPECT_EQ(engine(a).findConnectedProject("uid-a"), a);
    EXPECT_EQ(engine(a).findConnectedProject("uid-x"), nullptr);
}

// Takes one group through joining, leaving and renaming. The steps build on each other, and the
// unsaved flags are cleared before each so that a raised flag belongs to that step alone.
TEST_F(ConnectedMapProjectsTest, GroupAddRemoveAndRename)
{
    TProject *a = make("a");
    TProject *b = make("b");
    TProject *c = make("c");
    TExportSettings exportSettings;
    exportSettings.baseFileName = "level";
    engine(a).setExportSettings(exportSettings);
    // Gives B the opposite of A's mirror setting, so the equality checked after joining can only
    // come from taking over A's value.
    engine(b).setMirrorX(!engine(a).isAllowMirrorX());
    b->operationHistory()->append(std::make_unique<TTimedOperation>(b->operationHistory(), 5));
    clearUnsaved({a, b, c});

    // Add: B and C join A's group.
    engine(a).setConnectedProjects(*listOf({a, b, c}), true);
    for (TProject *p : {a, b, c}) {
        SCOPED_TRACE(p->uid().toStdString());
        // Compares which library object is used, not its content: the members must work on the
        // very same one.
        EXPECT_EQ(engine(p).tileLibrary(), engine(a).tileLibrary());
        EXPECT_EQ(engine(p).connectedMapProjects().getFileNames(true), QStringList({"a.klp", "b.klp", "c.klp"}));
        EXPECT_TRUE(p->unsavedChanges());
    }
    EXPECT_EQ(engine(b).exportSettings().baseFileName, "level");
    EXPECT_EQ(engine(b).isAllowMirrorX(), engine(a).isAllowMirrorX());
    EXPECT_EQ(b->operationHistory()->getCount(), 1); // only entry 0: undo cannot span projects
    EXPECT_TRUE(engine(a).connectedMapProjects().isUsed());

    // Remove: B leaves with a library copy of its own.
    const int32_t tilesBefore = engine(a).getTileLibrary()->getTileCount();
    clearUnsaved({a, b, c});
    engine(a).setConnectedProjects(*listOf({a, c}), true);
    EXPECT_NE(engine(b).tileLibrary(), engine(a).tileLibrary());
    // A map refers to tiles by index, so the copy B leaves with must hold as many tiles as the
    // shared library did.
    EXPECT_EQ(engine(b).getTileLibrary()->getTileCount(), tilesBefore);
    EXPECT_EQ(engine(b).connectedMapProjects().getFileNames(true), QStringList({"b.klp"}));
    EXPECT_TRUE(b->unsavedChanges());
    EXPECT_EQ(engine(c).tileLibrary(), engine(a).tileLibrary());
    for (TProject *p : {a, c})
        EXPECT_EQ(engine(p).connectedMapProjects().getFileNames(true), QStringList({"a.klp", "c.klp"}));

    // Rename: saving A under a new name reaches every member's list.
    clearUnsaved({a, b, c});
    // Setting the name on the project does not by itself update the group; updateProjectFilename
    // carries it into the lists.
    a->setFileName(FHome.filePath("host/renamed.klp"));
    engine(a).updateProjectFilename();
    for (TProject *p : {a, c}) {
        // The entry is renamed in place and keeps index 0, so the group's order stays as it was.
        EXPECT_EQ(engine(p).connectedMapProjects().getFileNames(true), QStringList({"renamed.klp", "c.klp"}));
        EXPECT_TRUE(p->unsavedChanges());
    }
    // B left the group in the step before, so the rename must not touch it.
    EXPECT_FALSE(b->unsavedChanges());
    // A second call finds nothing to change.
    clearUnsaved({a, c});
    engine(a).updateProjectFilename();
    EXPECT_FALSE(c->unsavedChanges());
}

TEST_F(ConnectedMapProjectsTest, SettingTheSameListAgainChangesNothing)
{
    TProject *a = make("a");
    TProject *b = make("b");
    engine(a).setConnectedProjects(*listOf({a, b}), true);
    // Appended only after joining, because joining cuts B's history back to entry 0.
    b->operationHistory()->append(std::make_unique<TTimedOperation>(b->operationHistory(), 5));
    clearUnsaved({a, b});
    engine(a).setConnectedProjects(*listOf({a, b}), true);
    EXPECT_FALSE(a->unsavedChanges());
    EXPECT_FALSE(b->unsavedChanges());
    // Entry 0 plus the appended operation. A count of 1 would mean the unchanged list was handled
    // as a new connection and cost B its undo steps.
    EXPECT_EQ(b->operationHistory()->getCount(), 2);
    // An empty list is ignored.
    TConnectedMapProjects empty;
    engine(a).setConnectedProjects(empty, true);
    EXPECT_EQ(engine(a).connectedMapProjects().count(), 2);
}

TEST_F(ConnectedMapProjectsTest, ForwardingMarksUnsavedOnlyWhenItCopiedSomething)
{
    // change edits project A alone, forward pushes A's state to the group, and same tells whether
    // B now agrees with A.
    struct TCase {
        const char *name;
        std::function<void(TProject *a, TTileMapEngine &ea)> change; // null: nothing differs
        std::function<void(TTileMapEngine &ea)> forward;
        std::function<bool(TProject *a, TProject *b)> same;
    };
    const auto gradientsSame = [](TProject *a, TProject *b) {
        return a->getGradients(fctIndexedColor)->equals(*b->getGradients(fctIndexedColor));
    };
    // Engines are looked up at call time, so the lambda keeps working although the projects are
    // rebuilt for each round.
    const auto exportSame = [this](TProject *a, TProject *b) {
        return engine(a).exportSettings().equals(engine(b).exportSettings());
    };
    const auto displaySame = [this](TProject *a, TProject *b) {
        return engine(a).tileSetDisplaySettings().equals(engine(b).tileSetDisplaySettings());
    };
    const auto settingsSame = [](TProject *a, TProject *b) {
        return a->projectSettings()->equals(*b->projectSettings());
    };
    const TCase cases[] = {
        {"gradients", [](TProject *a, TTileMapEngine &) { a->getGradients(fctIndexedColor)->addGradient()->setRange(3, 9); },
         [](TTileMapEngine &e) { e.forwardGradients(); }, gradientsSame},
        {"export",
         [](TProject *, TTileMapEngine &e) {
             // Edits a copy and hands it back through the setter, so only A's settings differ
             // until forward runs.
             TExportSettings s = e.exportSettings();
             s.baseFileName = "out";
             e.setExportSettings(s);
         },
         [](TTileMapEngine &e) { e.forwardExportSettings(); }, exportSame},
        {"display",
         [](TProject *, TTileMapEngine &e) {
             TTileSetDisplaySettings s = e.tileSetDisplaySettings();
             s.markEmptyTiles = !s.markEmptyTiles;
             e.setTileSetDisplaySettings(s);
         },
         [](TTileMapEngine &e) { e.forwardSettings(); }, displaySame},
        {"colour constraints", [](TProject *a, TTileMapEngine &) { a->colorConstraintSettings()->globalColors = {4}; },
         [](TTileMapEngine &e) { e.forwardColorConstraints(); },
         [](TProject *a, TProject *b) { return a->colorConstraintSettings()->equals(*b->colorConstraintSettings()); }},
        {"layout", [](TProject *a, TTileMapEngine &) { a->windowLayoutName = "wide"; },
         [](TTileMapEngine &e) { e.forwardWindowLayoutName(); },
         [](TProject *a, TProject *b) { return a->windowLayoutName == b->windowLayoutName; }},
        // The settings event forwards on its own; the explicit call then finds them equal.
        {"settings", [](TProject *a, TTileMapEngine &) { a->projectSettings()->setAutoBackupTime(17); },
         [](TTileMapEngine &e) { e.forwardProjectSettings(); }, settingsSame},
    };
    for (const TCase &c : cases) {
        for (bool differs : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (differs ? " changed" : " equal"));
            // The framework has already run SetUp once, so each round first tears down. The
            // framework's own TearDown then cleans up after the last round.
            TearDown();
            SetUp();
            TProject *a = make("a");
            TProject *b = make("b");
            connect({a, b});
            // Start equal.
            c.forward(engine(a));
            // The first forward may have marked B. Clearing here, before the change and not after
            // it, matters for the settings row, where the change itself already reaches B and
            // raises the flag.
            clearUnsaved({a, b});
            if (differs)
                c.change(a, engine(a));
            c.forward(engine(a));
            EXPECT_TRUE(c.same(a, b));
            // Forwarding equal values must leave the flag down, otherwise B would ask to be saved
            // for nothing.
            EXPECT_EQ(b->unsavedChanges(), differs);
        }
    }
}

TEST_F(ConnectedMapProjectsTest, EditModesAreCopiedWithoutMarkingUnsaved)
{
    TProject *a = make("a");
    TProject *b = make("b");
    connect({a, b});
    clearUnsaved({a, b});
    engine(a).setSyncModeEnabled(false);
    engine(a).setDuplicateModeEnabled(true);
    engine(a).setNewTilesEditMode(ntemReuseMatching);
    engine(a).setExistingTilesEditMode(etemDuplicateAndModify);
    // A single call carries all four attributes set above to the other members.
    engine(a).forwardEditModeAttributes();
    EXPECT_FALSE(engine(b).syncModeEnabled());
    EXPECT_TRUE(engine(b).duplicateModeEnabled());
    EXPECT_EQ(engine(b).newTilesEditMode(), ntemReuseMatching);
    EXPECT_EQ(engine(b).existingTilesEditMode(), etemDuplicateAndModify);
    EXPECT_FALSE(b->unsavedChanges());
}

TEST_F(ConnectedMapProjectsTest, TakingEqualSettingsKeepsAnUnsavedFlagAlreadyRaised)
{
    TProject *a = make("a");
    TProject *b = make("b");
    // B is already unsaved for some other reason. Taking equal settings copies nothing, and that
    // outcome must not be written over the raised flag.
    b->setUnsavedChanges(true);
    engine(b).takeSettingsFromProject(a);
    EXPECT_TRUE(b->unsavedChanges());
    // The same call with the flag down must leave it down. Together the two checks show that the
    // flag is only ever raised here, and only for a real difference such as the colour index
    // below.
    b->setUnsavedChanges(false);
    engine(b).takeSettingsFromProject(a);
    EXPECT_FALSE(b->unsavedChanges());
    a->getLayerStack().backgroundColorIndex = 7;
    engine(b).takeSettingsFromProject(a);
    EXPECT_EQ(b->getLayerStack().backgroundColorIndex, 7);
    EXPECT_TRUE(b->unsavedChanges());
}

TEST_F(ConnectedMapProjectsTest, JoiningProjectTakesTheGroupsSharedSettings)
{
    struct TCase {
        const char *name;
        std::function<void(TProject *a)> change;
        std::function<bool(TProject *a, TProject *b)> same;
    };
    const TCase cases[] = {
        {"colour constraints",
         [](TProject *a) {
             a->colorConstraintSettings()->globalColors = {2, 5};
             a->colorConstraintSettings()->tileWidth = 4;
         },
         [](TProject *a, TProject *b) { return a->colorConstraintSettings()->equals(*b->colorConstraintSettings()); }},
        {"gradients", [](TProject *a) { a->getGradients(fctIndexedColor)->addGradient()->setRange(3, 9); },
         [](TProject *a, TProject *b) {
             return a->getGradients(fctIndexedColor)->equals(*b->getGradients(fctIndexedColor));
         }},
        {"background", [](TProject *a) { a->getLayerStack().backgroundColorIndex = 12; },
         [](TProject *a, TProject *b) {
             return a->getLayerStack().backgroundColorIndex == b->getLayerStack().backgroundColorIndex;
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        TProject *a = make("a");
        TProject *b = make("b");
        c.change(a);
        // Guards the test itself: if A and B already agreed, the check after joining would prove
        // nothing.
        ASSERT_FALSE(c.same(a, b));
        clearUnsaved({a, b});

        // B joins A's group through the connected-projects list, as the dialog does it.
        engine(a).setConnectedProjects(*listOf({a, b}), true);
        EXPECT_TRUE(c.same(a, b));
        EXPECT_TRUE(b->unsavedChanges());
    }
}

TEST_F(ConnectedMapProjectsTest, RefusedUndoLeavesEveryRedoListIntact)
{
    TProject *a = make("a");
    TProject *c = make("c");
    TProject *b = make("b");
    // C and B each hold one applied and one undone step (set up before they were connected).
    struct TSetup {
        TProject *project;
        uint32_t applied;
    } setups[] = {{c, 100}, {b, 400}};
    for (const TSetup &s : setups) {
        TOperationHistory *history = s.project->operationHistory();
        // Entry 0 always counts, so two appended steps give a count of 3. Undoing one leaves
        // position 1 and one step that can be redone.
        history->append(std::make_unique<TTimedOperation>(history, s.applied));
        history->append(std::make_unique<TTimedOperation>(history, s.applied + 1));
        history->undo();
        ASSERT_EQ(history->getPosition(), 1);
        ASSERT_EQ(history->getCount(), 3);
    }
    connect({a, c, b}); // C is visited before the blocking B

    // A's step of time 300 is newer than C's applied step (100) but older than B's (400), so B
    // blocks the undo. At 500 it is newer than both and passes. The refused case must run first,
    // because the accepted one shortens the histories.
    struct TCase {
        uint32_t undoneCreationTime;
        bool refused;
    } cases[] = {{300, true}, {500, false}};
    for (const TCase &k : cases) {
        SCOPED_TRACE(k.undoneCreationTime);
        FPopups.clear();
        // The operation lives on the stack and is not appended to A's history; the event only
        // needs it for its creation time.
        TTimedOperation undone(a->operationHistory(), k.undoneCreationTime);
        TOperationHistoryEvent event(a, &undone, oetBeforeUndo);
        // Processed at once instead of queued, so the handlers' verdict can be read from the event
        // on the next line.
        appEventQueue().process(event);
        EXPECT_EQ(event.abortOperation(), k.refused);
        EXPECT_EQ(FPopups.size(), k.refused ? 1u : 0u);
        // Refused, both histories keep their 3 entries. Accepted, the redo step is dropped,
        // leaving 2. C comes first in the group, so dropping its redo step before B has been asked
        // would show here as a 2.
        const int32_t expectedCount = k.refused ? 3 : 2;
        EXPECT_EQ(c->operationHistory()->getCount(), expectedCount);
        EXPECT_EQ(b->operationHistory()->getCount(), expectedCount);
    }
}

TEST_F(ConnectedMapProjectsTest, MissingMemberIsReportedUntilItIsOpen)
{
    TProject *a = make("a");
    TProject *b = make("b", false);
    auto list = listOf({a, b});
    engine(a).setConnectedProjects(*list, false);
    EXPECT_FALSE(engine(a).isAllConnectedProjectsLoaded(true));
    // The report about the missing member is queued, so it has to be delivered before it can be
    // counted.
    appEventQueue().processQueuedEvents();
    EXPECT_EQ(FEngineEvents, 1);
    EXPECT_NE(engine(b).tileLibrary(), engine(a).tileLibrary());
    // Being listed is not enough: a member that is not open is not found.
    EXPECT_EQ(engine(a).findConnectedProject("uid-b"), nullptr);

    // Opens B behind the engine's back, without load. The next check has to notice this and
    // connect the libraries by itself.
    FOpen.open.push_back(b);
    EXPECT_TRUE(engine(a).isAllConnectedProjectsLoaded(true));
    EXPECT_EQ(engine(b).tileLibrary(), engine(a).tileLibrary());
    EXPECT_EQ(engine(a).findConnectedProject("uid-b"), b);
}

TEST_F(ConnectedMapProjectsTest, LoadingOffersAMemberMovedNextToTheHost)
{
    // answer is the scripted reply to the question about the new location; mrNone means no
    // question is expected. kept tells whether the entry survives under its new path.
    struct TCase {
        const char *name;
        bool fileNextToHost;
        int32_t answer;
        bool kept;
    } cases[] = {
        {"moved, yes", true, mrYes, true},
        {"moved, no", true, mrNo, false},
        {"gone", false, mrNone, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        TScriptedDialogService dialogs;
        // Declared after the service, so it is destroyed first and the service outlives its
        // installation.
        TDialogServiceInstaller installer(&dialogs);
        TProject *a = make("a");
        TProject *b = make("b", false);
        const QString moved = b->fileName();
        // Files survive from one round to the next, so the "gone" case must delete what the
        // earlier cases created.
        if (c.fileNextToHost)
            touch(moved);
        else
            QFile::remove(moved);
        // Nothing exists at this path. Only the bare name b.klp links it to the file beside the
        // host.
        const QString old = FHome.filePath("old/b.klp");
        TConnectedMapProjects stored; // as a project file holds it: file names only
        stored.add("", a->fileName());
        stored.add("", old);
        engine(a).setConnectedProjects(stored, false);
        // As project loading does: the open members get their ids first.
        EXPECT_FALSE(engine(a).isAllConnectedProjectsLoaded(false));
        if (c.answer != mrNone)
            dialogs.queueMessageResult(c.answer);

        engine(a).loadConnectedProjects();

        const auto &calls = dialogs.calls();
        // Yes gives one question. No gives the question and then a warning, so two calls. With the
        // file gone there is nothing to ask, and only the warning remains.
        ASSERT_EQ(calls.size(), c.kept ? 1u : (c.fileNextToHost ? 2u : 1u));
        if (c.fileNextToHost) {
            EXPECT_EQ(calls[0].message.dlgType, mtConfirmation);
            EXPECT_TRUE(calls[0].message.text.contains("\r\nOld file: " + old + "\r\nNew file: " + moved));
        }
        if (!c.kept) {
            EXPECT_EQ(calls.back().message.dlgType, mtWarning);
            EXPECT_TRUE(calls.back().message.text.contains(old));
        }
        const TConnectedMapProjects &list = engine(a).connectedMapProjects();
        if (c.kept) {
            // Only the new path is loaded; the old one is not even tried.
            EXPECT_EQ(FOpen.loaded, QStringList({moved}));
            ASSERT_EQ(list.count(), 2);
            EXPECT_EQ(list.entry(1)->projectFilename, moved);
            // The stored entry had no id, so this one was taken from the loaded project.
            EXPECT_EQ(list.entry(1)->projectId, "uid-b");
            EXPECT_TRUE(engine(a).isAllConnectedProjectsLoaded(false));
            EXPECT_EQ(engine(b).tileLibrary(), engine(a).tileLibrary());
        } else {
            EXPECT_TRUE(FOpen.loaded.isEmpty());
            EXPECT_EQ(list.getFileNames(true), QStringList({"a.klp"}));
        }
    }
}

TEST_F(ConnectedMapProjectsTest, OrphansAreEntriesNeitherOpenNorOnDisk)
{
    // A is kept because it is open, although make writes no file for it. The second entry is
    // neither open nor on disk and goes. The third has no id and is not open, but its file exists,
    // so it stays.
    TProject *a = make("a");
    touch(FHome.filePath("host/ondisk.klp"));
    TConnectedMapProjects list;
    list.add(a->uid(), a->fileName());
    list.add("uid-gone", FHome.filePath("host/gone.klp"));
    list.add("", FHome.filePath("host/ondisk.klp"));
    engine(a).setConnectedProjects(list, false);
    engine(a).removeOrphanConnectedProjects();
    EXPECT_EQ(engine(a).connectedMapProjects().getFileNames(true), QStringList({"a.klp", "ondisk.klp"}));
}

} // namespace
