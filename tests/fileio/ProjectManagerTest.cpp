/*
 * Tests the list of open projects: its order, lookups and ownership, the creation of sized
 * projects, the memory check, emergency backups and the loading of projects that layer effects
 * show. Many tests use a manager of their own; those that need the registered project source or
 * layer effects start the global one and shut it down again. Message boxes go to a scripted dialog
 * service, which hands out queued answers and records what was shown. Default palette, zoom and
 * memory override are process-wide and are restored after each test.
 */
#include "fileio/ProjectManager.h"

#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "render/ExternalProjectEffect.h"

#include "ProjectTestHome.h"
#include "ClearedFrames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <climits>
#include <stdexcept>
#include <vector>

namespace {

class ProjectManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Tests below write to the default palette and the default zoom, so the values found here
        // are kept for TearDown.
        FSavedPalette = defaultColorPalette;
        FSavedZoom = preferences.DefaultZoom;
        TProjectManager::setAvailableMemoryOverride(-1);
    }
    void TearDown() override
    {
        // This also runs after tests that never started the global manager and after those that
        // have already shut it down, so it must cope with there being none.
        finalizeProjectManager();
        TProjectManager::setAvailableMemoryOverride(-1);
        defaultColorPalette = FSavedPalette;
        preferences.DefaultZoom = FSavedZoom;
    }

    // The projects' order as letters: A, B, C are the first three made.
    QString order(const TProjectManager &manager) const
    {
        // Projects are compared by address, so nothing is read from them; a listed project that
        // makeThree did not create adds no letter.
        QString letters;
        for (int32_t i = 0; i < manager.getCount(); ++i)
            for (size_t k = 0; k < FMade.size(); ++k)
                if (manager.getProject(i) == FMade[k])
                    letters += QChar('A' + int(k));
        return letters;
    }
    void makeThree(TProjectManager &manager)
    {
        // Called once per case with a new manager, so the pointers of the previous, destroyed
        // manager have to go first.
        FMade.clear();
        for (int i = 0; i < 3; ++i)
            FMade.push_back(manager.createNewProject());
    }

    QTemporaryDir FHome;
    TScriptedDialogService FDialogs;
    // Declared after FDialogs so that it is destroyed before it: the installer never outlives the
    // service it points to.
    TDialogServiceInstaller FInstaller{&FDialogs};
    TRGBTable8 FSavedPalette{};
    int32_t FSavedZoom = 0;
    // Plain pointers for comparison; the manager owns the projects.
    std::vector<TProject *> FMade;
};

// The destination is a position in the list after the project has been taken out.
TEST_F(ProjectManagerTest, MoveBeforeReordersTabsAndIgnoresPositionsOutsideTheList)
{
    struct Case {
        int32_t indexToMove;
        int32_t destination;
        const char *expected;
    };
    // In {0, 2}, taking A out leaves BC, and position 2 is the end of that: BCA. A destination of
    // 3, the full count, is accepted and gives the same, while 4 is ignored. As the index to move,
    // 3 is already out of range.
    const Case cases[] = {
        {0, 2, "BCA"}, {2, 0, "CAB"}, {1, 0, "BAC"}, {1, 1, "ABC"},
        {-1, 0, "ABC"}, {0, -1, "ABC"}, {0, 4, "ABC"}, {4, 0, "ABC"},
        // One past the end names no project: nothing moves rather than reading past the list.
        {3, 0, "ABC"},
        // Destination at the end of the shortened list.
        {0, 3, "BCA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.indexToMove << " -> " << c.destination);
        // A new manager per case means that every move starts from ABC.
        TProjectManager manager;
        makeThree(manager);
        manager.moveBefore(c.indexToMove, c.destination);
        EXPECT_EQ(order(manager), QString::fromLatin1(c.expected));
    }
}

TEST_F(ProjectManagerTest, LookupsFindTheFirstExactMatch)
{
    TProjectManager manager;
    makeThree(manager);
    TProject *a = FMade[0];
    TProject *b = FMade[1];
    TProject *c = FMade[2];
    // These two uids, like the two file names below, differ only in case, so a lookup that ignored
    // case would return the wrong project for one of them.
    a->setUid(QStringLiteral("uid-x"));
    b->setUid(QStringLiteral("UID-X"));
    c->setUid(QString());
    a->setFileName(QStringLiteral("/work/a.klp"));
    b->setFileName(QStringLiteral("/work/A.klp"));

    EXPECT_EQ(manager.findById(b->integerId), b);
    EXPECT_EQ(manager.findById(-7), nullptr);
    EXPECT_EQ(manager.findByUid(QStringLiteral("UID-X")), b);
    EXPECT_EQ(manager.findByUid(QStringLiteral("uid-x")), a);
    // An empty uid matches nothing, although a listed project has one.
    EXPECT_EQ(manager.findByUid(QString()), nullptr);
    EXPECT_EQ(manager.findByFilename(QStringLiteral("/work/A.klp")), b);
    EXPECT_EQ(manager.findByFilename(QStringLiteral("/WORK/a.klp")), nullptr);
    // Returns the first listed project that is not the one given: B when asked about A, and A when
    // asked about B.
    EXPECT_EQ(manager.findIdOfAnyOther(a), b->integerId);
    EXPECT_EQ(manager.findIdOfAnyOther(b), a->integerId);
    EXPECT_EQ(manager.indexOf(c), 2);
    // An index outside the list throws instead of reading past it, on either side.
    EXPECT_THROW(manager.getProject(3), std::out_of_range);
    EXPECT_THROW(manager.getProject(-1), std::out_of_range);

    // With A alone in the list there is no other project, and the answer is -1.
    manager.deleteProject(b);
    manager.deleteProject(c);
    EXPECT_EQ(manager.getCount(), 1);
    EXPECT_EQ(manager.findIdOfAnyOther(a), -1);
}

TEST_F(ProjectManagerTest, ExtractHandsOverOwnershipAndDeleteIgnoresUnlistedProjects)
{
    TProjectManager manager;
    makeThree(manager);
    // From here the test owns the project; the manager has given up its entry without destroying
    // it.
    std::unique_ptr<TProject> extracted = manager.extractProject(FMade[1]);
    ASSERT_EQ(extracted.get(), FMade[1]);
    EXPECT_EQ(order(manager), QStringLiteral("AC"));
    EXPECT_FALSE(manager.exists(extracted.get()));
    // Neither a second extraction nor a delete touches a project the list no longer owns.
    EXPECT_EQ(manager.extractProject(extracted.get()), nullptr);
    // Deleting a project the list does not hold must do nothing: the unique_ptr still owns this
    // one, and it would be destroyed twice.
    manager.deleteProject(extracted.get());
    manager.deleteProject(nullptr);
    EXPECT_EQ(manager.getCount(), 2);
    // Writing to the project and reading it back uses its memory, which would show if one of the
    // calls above had freed it.
    extracted->setUid(QStringLiteral("still alive"));
    EXPECT_EQ(extracted->uid(), QStringLiteral("still alive"));
    manager.clear();
    EXPECT_EQ(manager.getCount(), 0);
}

TEST_F(ProjectManagerTest, NewProjectTakesTheDefaultPalette)
{
    // The first and the last entry are set, so a palette copied only in part would be noticed.
    defaultColorPalette[0] = TRGBTableEntry{1, 2, 3, 0};
    defaultColorPalette[255] = TRGBTableEntry{250, 251, 252, 0};
    TProjectManager manager;
    TProject *project = manager.createNewProject();
    ASSERT_TRUE(manager.exists(project));
    const TFrame *frame = project->getFramePlane(1, fctIndexedColor);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getRgbTableEntry(0).green, 2);
    EXPECT_EQ(frame->getRgbTableEntry(255).blue, 252);
}

// The last two arguments ask for an alpha plane and for a confirmation before the project is made.
TEST_F(ProjectManagerTest, SizedProjectIsClearedTimedAndMarkedSaved)
{
    // The zoom is read while the project is created, so it has to be set first.
    preferences.DefaultZoom = 6;
    TProjectManager manager;
    // The answer must be queued before the call that asks, because the dialog is answered inside
    // createNewProject.
    FDialogs.queueMessageResult(mrYes);
    TProject *project = manager.createNewProject(7, 5, 3, true, true);
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(FDialogs.calls().size(), 1u);
    EXPECT_TRUE(FDialogs.calls()[0].message.text.contains(QStringLiteral("7x5")));
    EXPECT_EQ(FDialogs.calls()[0].message.dlgType, mtConfirmation);
    EXPECT_TRUE(manager.exists(project));
    EXPECT_EQ(project->getWidth(), 7);
    EXPECT_EQ(project->getHeight(), 5);
    EXPECT_EQ(project->getFrameCount(), 3);
    EXPECT_TRUE(project->isAlphaEnabled());
    for (int32_t i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        // A project made this way starts with a delay of 40, unlike one made from a preset, which
        // gets 80.
        EXPECT_EQ(project->delays[size_t(i)], 40);
        const TFrame *color = project->getFramePlane(i, fctIndexedColor);
        const TFrame *alpha = project->getFramePlane(i, fctAlpha);
        ASSERT_TRUE(color && alpha);
        // Pixel (6, 4) is the last of a 7 x 5 frame, so clearing must have reached the end of the
        // plane.
        EXPECT_EQ(color->getPixel(6, 4), 0);
        // New frames are opaque: index 0 everywhere, with full alpha.
        EXPECT_EQ(alpha->getPixel(6, 4), 255);
    }
    EXPECT_EQ(project->timeLine()->playbackStartFrame(), 1);
    EXPECT_EQ(project->timeLine()->playbackEndFrame(), 3);
    EXPECT_FLOAT_EQ(project->ZoomLevel, 6.0f);
    EXPECT_FLOAT_EQ(project->ZoomValueZSP, 6.0f);
    // The default zoom applies to the editor's zoom values but not to the animation window, which
    // starts at 1.
    EXPECT_FLOAT_EQ(project->ZoomLevelAnimWindow, 1.0f);
    EXPECT_FALSE(project->unsavedChanges());
}

// Two kinds of failure are told apart by their message: a question answered with No or Cancel, and
// a size that cannot be made. Both return null and leave the list empty.
TEST_F(ProjectManagerTest, DeclinedOrImpossibleSizesLeaveNoProject)
{
    struct Case {
        const char *name;
        int32_t width, height, frames;
        int32_t answer; // mrNone: not asked
        int64_t availableMemory;
        const char *messageKey;
    };
    // The memory case allows 8 x 8 x 3 = 192, exactly what two frames need when one more is
    // counted in. The check wants more than that, so equality is refused. The last row asks for as
    // many frames as there are delays, which is one too many.
    const Case cases[] = {
        {"declined", 8, 8, 2, mrNo, -1, "STRING_CONST.01D1"},
        {"dismissed", 8, 8, 2, mrCancel, -1, "STRING_CONST.01D1"},
        {"too little memory", 8, 8, 2, mrNone, 8 * 8 * 3, "STRING_CONST.000D"},
        {"negative width", -1, 8, 2, mrNone, -1, "STRING_CONST.000D"},
        {"no frames", 8, 8, 0, mrNone, -1, "STRING_CONST.000D"},
        {"more frames than delays", 2, 2, TProject::delayCount, mrNone, -1, "STRING_CONST.000D"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProjectManager manager;
        // The dialog service is shared by the cases, so calls recorded by the previous one are
        // dropped.
        FDialogs.clearCalls();
        TProjectManager::setAvailableMemoryOverride(c.availableMemory);
        const bool ask = c.answer != mrNone;
        if (ask)
            FDialogs.queueMessageResult(c.answer);
        EXPECT_EQ(manager.createNewProject(c.width, c.height, c.frames, false, ask), nullptr);
        EXPECT_EQ(manager.getCount(), 0);
        // Calling back() on an empty list would be undefined. In the cases that ask, the size
        // question is recorded too, so only the last message is compared.
        ASSERT_FALSE(FDialogs.calls().empty());
        EXPECT_EQ(FDialogs.calls().back().message.text, getTextValue(QString::fromLatin1(c.messageKey)));
    }
}

// The need is width x height x (frames + 1), doubled with alpha, and must be less than the memory
// available.
TEST_F(ProjectManagerTest, MemoryCheckIsStrictAndDoesNotOverflow)
{
    struct Case {
        int32_t width, height, frames;
        bool alpha;
        int64_t available;
        bool expected;
    };
    // With alpha, four frames need 10 x 10 x 5 x 2 = 1000 and fail against 1000. The INT32_MAX row
    // exceeds 64 bits; a product that wrapped round could look small enough to pass. With -5
    // frames the product would be negative, hence below any limit, so such counts need a refusal
    // of their own.
    const Case cases[] = {
        {10, 10, 4, false, 1000, true},  // 10 x 10 x 5 = 500
        {10, 10, 9, false, 1000, false}, // 10 x 10 x 10 = 1000: equality fails
        {10, 10, 4, true, 1000, false},  // 10 x 10 x 10 with alpha
        {10, 10, 3, true, 1000, true},   // 10 x 10 x 8
        {INT32_MAX, INT32_MAX, 9999, true, INT64_MAX, false},
        {1, 1, -5, false, INT64_MAX, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.frames << " alpha " << c.alpha);
        TProjectManager::setAvailableMemoryOverride(c.available);
        EXPECT_EQ(TProjectManager::hasEnoughMemoryFor(c.width, c.height, c.frames, c.alpha), c.expected);
    }
}

TEST_F(ProjectManagerTest, StartUpRegistersTheListAndShutdownRemovesIt)
{
    // An arbitrary count other than 1 proves that starting up resets it.
    TProject::setUntitledProjectCounter(9);
    initializeProjectManager();
    ASSERT_NE(projectManager(), nullptr);
    EXPECT_EQ(TProject::untitledProjectCounter(), 1);
    IExternalProjectSource *source = externalProjectSource();
    ASSERT_NE(source, nullptr);
    TProject *listed = projectManager()->createNewProject();
    listed->setFileName(QStringLiteral("/work/listed.klp"));
    // A project outside the list has an id of its own, but the source answers -1 for it, so an
    // effect cannot refer to a project the manager could not find again.
    TProject unlisted;
    EXPECT_EQ(source->findById(listed->integerId), listed);
    EXPECT_EQ(source->findByFilename(QStringLiteral("/work/listed.klp")), listed);
    EXPECT_EQ(source->getProjectId(*listed), listed->integerId);
    EXPECT_EQ(source->getProjectId(unlisted), -1);

    finalizeProjectManager();
    EXPECT_EQ(projectManager(), nullptr);
    // The source is withdrawn together with the manager; otherwise its users would keep a pointer
    // to a destroyed list.
    EXPECT_EQ(externalProjectSource(), nullptr);
}

TEST_F(ProjectManagerTest, EmergencyBackupWritesNewFilesForUnsavedProjectsOnly)
{
    TProjectManager manager;
    const QDir folder(getUserDataFolder());
    const QStringList pattern{QStringLiteral("emergency_backup_*.klp")};
    // Files already in the folder are counted first, so the checks below compare differences.
    const qsizetype before = folder.entryList(pattern, QDir::Files).size();

    // Nothing unsaved: nothing written, nothing shown.
    TProject *saved = manager.createNewProject();
    saved->setUnsavedChanges(false);
    EXPECT_EQ(manager.emergencyBackup(), 0);
    EXPECT_EQ(folder.entryList(pattern, QDir::Files).size(), before);
    EXPECT_TRUE(FDialogs.calls().empty());

    TProject *first = manager.createNewProject();
    // This one gets no file name, the other does; both have to be backed up.
    TProject *second = manager.createNewProject();
    // Bare projects: their frames are sized but never written.
    clearProjectFrames(*first);
    clearProjectFrames(*second);
    first->setFileName(QStringLiteral("/work/first.klp"));
    first->setUnsavedChanges(true);
    second->setUnsavedChanges(true);
    EXPECT_EQ(manager.emergencyBackup(), 2);
    EXPECT_EQ(folder.entryList(pattern, QDir::Files).size(), before + 2);
    // Two backups are reported in one message.
    ASSERT_EQ(FDialogs.calls().size(), 1u);
    EXPECT_EQ(FDialogs.calls()[0].message.dlgType, mtError);
    EXPECT_TRUE(FDialogs.calls()[0].message.text.contains(getUserDataFolder()));
    // The backups are not the projects' own saves.
    EXPECT_EQ(first->fileName(), QStringLiteral("/work/first.klp"));
    // The projects stay unsaved under their own names, so a backup does not pass for a proper
    // save.
    EXPECT_TRUE(first->unsavedChanges());
    EXPECT_TRUE(second->unsavedChanges());
    EXPECT_FALSE(saved->unsavedChanges());

    // A second backup within the same second keeps the first ones.
    EXPECT_EQ(manager.emergencyBackup(), 2);
    // Two runs in the same second must find different names, which makes four files; overwriting
    // would leave two.
    const QStringList written = folder.entryList(pattern, QDir::Files);
    EXPECT_EQ(written.size(), before + 4);

    // A backup is a project file that opens.
    ASSERT_FALSE(written.isEmpty());
    // Loading also adds the project to the manager's list, as the check of exists shows.
    TProject *restored = manager.load(folder.filePath(written.first()), false);
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(manager.exists(restored));
}

// A project saved by a user whose numbers have a decimal comma opens with the same offsets of
// its layer effects for a user with a decimal point, and the other way round.
TEST_F(ProjectManagerTest, EffectOffsetsSurviveAChangeOfTheNumberFormat)
{
    // The effect type has to be known before addEffectRenderer or load can create such an effect.
    registerExternalProjectEffect();
    initializeProjectManager();
    TProjectManager &manager = *projectManager();
    // A default-constructed QLocale is the current default, kept here because setDefault changes
    // it for the whole process.
    const QLocale saved;
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        QLocale writer;
        QLocale reader;
    } cases[] = {{german, english}, {english, german}, {german, QLocale::c()}};
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.writer.name().toStdString() + " to " + c.reader.name().toStdString());
        QLocale::setDefault(c.writer);
        TProject *project = manager.createNewProject();
        TProjectLayer *layer = project->getLayerStack().getActiveLayer();
        auto *effect = dynamic_cast<TExternalProjectEffectRenderer *>(
            layer->effectStack()->addEffectRenderer(TLayerEffectTypeIds::externalProject, project, layer));
        ASSERT_NE(effect, nullptr);
        // Both numbers are exact in binary, so rounding cannot blur the comparison. The second
        // would read -1.000,125 in German style, which covers the sign, the decimal comma and the
        // thousands separator.
        effect->FFrameMultipliedOffset.Fx = 2.5;
        effect->FFrameMultipliedOffset.Fy = -1000.125;
        const QString fileName = work.filePath(QStringLiteral("offsets.klp"));
        // save returns an error text, so an empty string means success.
        ASSERT_EQ(manager.save(project, fileName, true), QString());
        // The project is closed so that the offsets checked below can come only from the file.
        manager.deleteProject(project);

        // The switch has to fall between saving and loading: the file is then written under one
        // number format and read under the other.
        QLocale::setDefault(c.reader);
        TProject *opened = manager.load(fileName, false);
        ASSERT_NE(opened, nullptr);
        TProjectLayer *openedLayer = opened->getLayerStack().getActiveLayer();
        ASSERT_TRUE(openedLayer && openedLayer->effectStack());
        ASSERT_EQ(openedLayer->effectStack()->getEffectRenderers().size(), 1u);
        const auto *read =
            dynamic_cast<const TExternalProjectEffectRenderer *>(openedLayer->effectStack()->getEffectRenderers()[0].get());
        ASSERT_NE(read, nullptr);
        EXPECT_DOUBLE_EQ(read->FFrameMultipliedOffset.Fx, 2.5);
        EXPECT_DOUBLE_EQ(read->FFrameMultipliedOffset.Fy, -1000.125);
        manager.deleteProject(opened);
    }
    QLocale::setDefault(saved);
    // The manager and its projects go before the effect type they use is unregistered.
    finalizeProjectManager();
    unregisterLayerEffectType(TLayerEffectTypeIds::externalProject);
}

// A layer effect that shows another project names its file; a file that has moved is looked for
// beside the project, loaded once, and the effect is pointed at the file found.
TEST_F(ProjectManagerTest, LayerEffectsPullInTheProjectsTheyShow)
{
    registerExternalProjectEffect();
    initializeProjectManager();
    TProjectManager &manager = *projectManager();
    int32_t listRefreshes = 0;
    // The callback refers to a local variable, so it is removed again before the test ends.
    setProjectListChangedCallback([&listRefreshes] { ++listRefreshes; });

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString otherFile = work.filePath(QStringLiteral("other.klp"));
    TProject *other = manager.createNewProject();
    ASSERT_EQ(manager.save(other, otherFile, true), QString());
    // The file remains but the project is no longer listed, so the effect can get it only by
    // loading it.
    manager.deleteProject(other);

    TProject *project = manager.createNewProject();
    // This file is never written; its folder alone matters, as the place where moved files are
    // looked for.
    project->setFileName(work.filePath(QStringLiteral("main.klp")));
    TProjectLayer *layer = project->getLayerStack().getActiveLayer();
    ASSERT_TRUE(layer && layer->effectStack());
    auto *moved = dynamic_cast<TExternalProjectEffectRenderer *>(
        layer->effectStack()->addEffectRenderer(TLayerEffectTypeIds::externalProject, project, layer));
    auto *missing = dynamic_cast<TExternalProjectEffectRenderer *>(
        layer->effectStack()->addEffectRenderer(TLayerEffectTypeIds::externalProject, project, layer));
    ASSERT_TRUE(moved && missing);
    // The folder does not exist, but a file of the same name lies beside the project. The second
    // effect names a file that is in neither place.
    moved->FProjectFile = QStringLiteral("/nowhere/else/other.klp");
    missing->FProjectFile = QStringLiteral("/nowhere/else/missing.klp");

    manager.loadAdditionalLayerProjects(project);
    TProject *loaded = manager.findByFilename(otherFile);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(manager.getCount(), 2);
    EXPECT_EQ(moved->FProjectFile, otherFile);
    // The effect is tied to the opened project by its id as well as by the corrected file name.
    EXPECT_EQ(moved->projectId(), loaded->integerId);
    // The file found nowhere is reported by the load and adds nothing; its name stays.
    EXPECT_EQ(missing->FProjectFile, QStringLiteral("/nowhere/else/missing.klp"));
    EXPECT_FALSE(FDialogs.calls().empty());
    // One refresh of the project list follows the whole pass, in which one project was added.
    EXPECT_EQ(listRefreshes, 1);

    // Open already: not loaded a second time.
    manager.loadAdditionalLayerProjects(project);
    // The count stays at the main project and the one it shows, as the corrected name now matches
    // a listed project.
    EXPECT_EQ(manager.getCount(), 2);

    setProjectListChangedCallback({});
    finalizeProjectManager();
    unregisterLayerEffectType(TLayerEffectTypeIds::externalProject);
}

} // namespace
