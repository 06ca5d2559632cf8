/*
 * Runs the program's start-up steps singly and then as a whole, inside a temporary home. The
 * fixture points the settings, documents and program folders there and swaps in a dialog service
 * that records message boxes. The tests put files into the shipped and the user's folders, run a
 * step, then judge it by the files on disk, the recorded dialogs and the global objects. As those
 * globals outlive a test, the fixture saves what it changes and puts it back after shutting the
 * application down.
 */
#include <gtest/gtest.h>

#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/Log.h"
#include "core/MessageProcessingTimer.h"
#include "core/Preferences.h"
#include "core/RegIniFile.h"
#include "core/TextTable.h"
#include "fileio/ProjectManager.h"
#include "project/ProjectConfigurations.h"
#include "shell/ApplicationStartup.h"
#include "shell/ModelStartup.h"
#include "tools/ToolManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Settings, documents and the program folder in a temporary folder; a scripted dialog service.
class ApplicationStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FHome.filePath("config"));
        // Both variables are read before they are overwritten below. An unset variable gives a
        // null byte array, which restore() later tells apart from a variable set to an empty
        // value.
        FOldConfig = qgetenv("XDG_CONFIG_HOME");
        FOldDocs = qgetenv("KL_DOCS_PATH");
        qputenv("XDG_CONFIG_HOME", FHome.filePath("config").toUtf8());
        qputenv("KL_DOCS_PATH", FHome.filePath("docs").toUtf8());
        // Both folders start empty, so a test has no user's file and no shipped file until it
        // writes one.
        QDir().mkpath(FHome.filePath("docs"));
        QDir().mkpath(FHome.filePath("program"));
        setProgramFolder(FHome.filePath("program"));
        // A copy by value of the global preferences. The update check test changes them directly
        // and through the code it calls.
        FPreferences = preferences;
        FLogging = loggingEnabled;
        // The scripted service is a member of the fixture, so the global must stop pointing at it
        // before the fixture is destroyed. The service it replaces is kept for TearDown.
        FPreviousDialogs = setDialogService(&FDialogs);
    }

    // Shutting down comes first, while the temporary folders and the scripted dialogs are still in
    // place. Some tests have already called finalizeApplication() themselves and others started
    // just the first model stage, so it runs here a second time or after a partial start.
    void TearDown() override
    {
        finalizeApplication();
        // Drops hooks that refer to local variables of a test that has ended.
        registerUpdateCheckerHooks({});
        setDialogService(FPreviousDialogs);
        preferences = FPreferences;
        loggingEnabled = FLogging;
        setProgramFolder(QString());
        restore("XDG_CONFIG_HOME", FOldConfig);
        restore("KL_DOCS_PATH", FOldDocs);
    }

    // Null means the variable did not exist before the test. Writing it back as an empty value
    // would leave it defined for the tests that follow.
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QString programFile(const QString &name) const { return FHome.filePath("program/" + name); }
    QString userFile(const QString &name) const { return joinPath(getUserDataFolder(), name); }

    // Writes a file (with its folders) and gives it a last-write time.
    static void writeFile(const QString &fileName, const QByteArray &content, const QDateTime &time)
    {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        QFile file(fileName);
        // A failed fatal assertion leaves this helper alone; the calling test carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // The file is closed first so that buffered data is on disk and no later write moves the
        // time again. Setting a time needs an open file, and ReadWrite, unlike WriteOnly, opens it
        // without truncating.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }

    static QByteArray readFile(const QString &fileName)
    {
        QFile file(fileName);
        // The marker keeps a missing file distinct from an empty one when contents are compared.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // The user data folder cannot be made: a file stands where it belongs.
    void blockUserDataFolder()
    {
        writeFile(FHome.filePath("docs/Karvello - V8"), "in the way", QDateTime::currentDateTime());
    }

    // A preset file of the given version holding presets "preset_<id>" with their titles.
    static QByteArray presetFile(int version, const QStringList &ids)
    {
        // The version argument goes into the .info section; each preset carries its own fixed
        // version=1. The same arguments give the same bytes, so tests can compare a whole file
        // with a fresh call. The id "mine" becomes the section preset_mine, which is also the id
        // seen after loading.
        QByteArray text = "[.info]\nversion=" + QByteArray::number(version) + "\n";
        for (const QString &id : ids)
            text += "\n[preset_" + id.toUtf8() + "]\nversion=1\ntitle=" + id.toUtf8() +
                    "\ntype=0\ncanvas.width=64\ncanvas.height=48\nframeCount=1\n";
        return text;
    }

    // Loads through a new object, so the ids reflect what is on disk at this moment. They are
    // sorted so that a comparison does not depend on the order in the file.
    static QStringList presetIds()
    {
        TProjectConfigurations configurations;
        // An empty result means the load succeeded. EXPECT is needed here, as a fatal assertion
        // cannot be used in a function that returns a value.
        EXPECT_EQ(configurations.loadPresets(), QString());
        QStringList ids;
        for (const auto &preset : configurations.presets())
            ids << preset->id;
        ids.sort();
        return ids;
    }

    QTemporaryDir FHome;
    QByteArray FOldConfig;
    QByteArray FOldDocs;
    TPreferences FPreferences;
    bool FLogging = false;
    TScriptedDialogService FDialogs;
    IDialogService *FPreviousDialogs = nullptr;
};

TEST(CommandLine, LoggingSwitchAndFileArgument)
{
    struct Case {
        QStringList arguments;
        bool logging;
        QString file;
    };
    // The switch is l or L after a dash or a slash, at any position. A slash alone does not make a
    // switch: "/l/b.klp" is a file. "-log" and "-x" are neither logging switch nor file, so with
    // "-log", "l", "/l" the file is "l", made absolute against the current folder.
    const Case cases[] = {
        {{"karvell"}, false, ""},
        {{"karvell", "-l"}, true, ""},
        {{"karvell", "/L"}, true, ""},
        {{"karvell", "/home/anna/a.png", "-L"}, true, "/home/anna/a.png"},
        {{"karvell", "-l", "/home/anna/a.png"}, true, "/home/anna/a.png"},
        {{"karvell", "-log", "l", "/l"}, true, QDir::current().absoluteFilePath("l")},
        {{"karvell", "-x", "/l/b.klp"}, false, "/l/b.klp"},
        // The program name is not an argument.
        {{"-l"}, false, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hasLoggingSwitch(c.arguments), c.logging) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(firstFileArgument(c.arguments), c.file) << c.arguments.join(' ').toStdString();
    }
}

TEST_F(ApplicationStartupTest, UserFolderWriteCheck)
{
    startUpModelStage(msBeforeUserFolderCheck); // the texts of the error box

    EXPECT_TRUE(checkUserFolderWritable());
    EXPECT_TRUE(FDialogs.calls().empty());
    // The check may leave no probe file behind in the user's folder.
    EXPECT_FALSE(QFileInfo::exists(userFile("writeCheck.txt")));

    // The folder has to go first, because the blocking file takes exactly its path.
    QDir(getUserDataFolder()).removeRecursively();
    blockUserDataFolder();
    EXPECT_FALSE(checkUserFolderWritable());
    // Fatal, because the lines below index the first call.
    ASSERT_EQ(FDialogs.calls().size(), 1u);
    EXPECT_EQ(FDialogs.calls()[0].message.dlgType, mtError);
    EXPECT_TRUE(FDialogs.calls()[0].message.text.contains(FHome.filePath("docs/Karvello - V8")))
        << FDialogs.calls()[0].message.text.toStdString();
}

TEST_F(ApplicationStartupTest, ShippedFilesAreCopiedWhereTheUsersAreMissingOrOlder)
{
    // Ten days against one: newer_at_user.pal is shipped at -10 and the user's is at -1, so the
    // user's stays. older_at_user.pal has the times the other way round and is replaced.
    const QDateTime old = QDateTime::currentDateTime().addDays(-10);
    const QDateTime recent = QDateTime::currentDateTime().addDays(-1);
    writeFile(programFile("palettes/newer_at_user.pal"), "shipped", old);
    writeFile(programFile("palettes/older_at_user.pal"), "shipped", recent);
    writeFile(programFile("palettes/missing_at_user.pal"), "shipped", old);
    writeFile(programFile("palettes/win256.pal"), "built in", old);
    writeFile(programFile("palettes/readme.txt"), "not a palette", old);
    writeFile(programFile("fonts/small.bmp"), "font", old);
    writeFile(programFile("samples/walk/walk.klp"), "sample", old);
    writeFile(programFile("patterns/dots.png"), "pattern", old);
    writeFile(programFile("project.presets.cfg"), presetFile(1, {"shipped"}), old);
    writeFile(userFile("palettes/newer_at_user.pal"), "user's", recent);
    writeFile(userFile("palettes/older_at_user.pal"), "user's", old);

    installUserDataFiles();

    EXPECT_EQ(readFile(userFile("palettes/newer_at_user.pal")), "user's");
    EXPECT_EQ(readFile(userFile("palettes/older_at_user.pal")), "shipped");
    EXPECT_EQ(readFile(userFile("palettes/missing_at_user.pal")), "shipped");
    // Missing at the user, yet not copied: this palette is left out by name, and readme.txt below
    // because it is no palette file.
    EXPECT_FALSE(QFileInfo::exists(userFile("palettes/win256.pal")));
    EXPECT_FALSE(QFileInfo::exists(userFile("palettes/readme.txt")));
    EXPECT_EQ(readFile(userFile("fonts/small.bmp")), "font");
    EXPECT_EQ(readFile(userFile("samples/walk/walk.klp")), "sample");
    EXPECT_EQ(readFile(userFile("patterns/dots.png")), "pattern");
    EXPECT_EQ(readFile(userFile("project.presets.cfg")), presetFile(1, {"shipped"}));

    // The user's own preset file is never replaced, even by a newer shipped one.
    writeFile(userFile("project.presets.cfg"), presetFile(1, {"mine"}), old);
    // Newer by nine days and higher in version, so a copy by either rule would show up as a
    // changed file.
    writeFile(programFile("project.presets.cfg"), presetFile(2, {"shipped"}), recent);
    installUserDataFiles();
    EXPECT_EQ(readFile(userFile("project.presets.cfg")), presetFile(1, {"mine"}));
}

TEST_F(ApplicationStartupTest, ShippedPresetsAreMergedIntoTheUsers)
{
    writeFile(userFile("project.presets.cfg"), presetFile(1, {"mine", "both"}), QDateTime::currentDateTime());
    writeFile(programFile("project.presets.cfg"), presetFile(2, {"both", "shipped"}), QDateTime::currentDateTime());

    updateProjectPresets();
    // "both" stands in the two files and must come out once: two ids and two ids make three.
    EXPECT_EQ(presetIds(), (QStringList{"preset_both", "preset_mine", "preset_shipped"}));
    EXPECT_TRUE(checkProjectPresets());
    EXPECT_TRUE(FDialogs.calls().empty());

    // Merged once: a second start adds nothing.
    updateProjectPresets();
    EXPECT_EQ(presetIds().size(), 3);
}

// A preset file that cannot be read is kept aside under a free name, the user is told, and the
// shipped presets take its place.
TEST_F(ApplicationStartupTest, UnreadablePresetFileIsKeptAside)
{
    QByteArray broken = presetFile(1, {"mine"});
    // The trailing zero byte is what makes the otherwise valid text unreadable.
    broken.append('\0');
    writeFile(userFile("project.presets.cfg"), broken, QDateTime::currentDateTime());
    // Occupies the first choice of name, so the broken file has to go to "-2"; in the second round
    // below both names are taken and "-3" follows.
    writeFile(userFile("project.presets.damaged.cfg"), "an earlier one", QDateTime::currentDateTime());
    writeFile(programFile("project.presets.cfg"), presetFile(2, {"shipped"}), QDateTime::currentDateTime());

    updateProjectPresets();
    EXPECT_EQ(readFile(userFile("project.presets.damaged-2.cfg")), broken);
    EXPECT_EQ(readFile(userFile("project.presets.damaged.cfg")), "an earlier one");
    EXPECT_EQ(presetIds(), QStringList{"preset_shipped"});
    EXPECT_TRUE(checkProjectPresets());
    ASSERT_EQ(FDialogs.calls().size(), 1u);
    EXPECT_EQ(FDialogs.calls()[0].message.dlgType, mtError);
    EXPECT_TRUE(FDialogs.calls()[0].message.text.contains(userFile("project.presets.damaged-2.cfg")));

    // Something unreadable where the file belongs (a folder) is moved aside whole, too.
    FDialogs.clearCalls();
    // The first round left a good preset file here, which must make way for a folder of the same
    // name.
    QFile::remove(userFile("project.presets.cfg"));
    QDir().mkpath(userFile("project.presets.cfg/x"));
    updateProjectPresets();
    // The inner folder x shows that the original was moved with its contents.
    EXPECT_TRUE(QFileInfo(userFile("project.presets.damaged-3.cfg/x")).isDir());
    EXPECT_EQ(presetIds(), QStringList{"preset_shipped"});
    EXPECT_EQ(FDialogs.calls().size(), 1u);
}

TEST_F(ApplicationStartupTest, FailedPresetSaveIsShown)
{
    startUpModelStage(msBeforeUserFolderCheck);
    writeFile(programFile("project.presets.cfg"), presetFile(2, {"shipped"}), QDateTime::currentDateTime());
    // The user's preset file is a link into a folder that does not exist: nothing to read, and
    // the save cannot write there.
    ASSERT_TRUE(QFile::link(FHome.filePath("nowhere/presets.cfg"), userFile("project.presets.cfg")));

    updateProjectPresets();

    ASSERT_EQ(FDialogs.calls().size(), 1u);
    EXPECT_EQ(FDialogs.calls()[0].message.dlgType, mtError);
    EXPECT_FALSE(FDialogs.calls()[0].message.text.isEmpty());
}

TEST_F(ApplicationStartupTest, NoPresetMeansNoStart)
{
    startUpModelStage(msBeforeUserFolderCheck);
    EXPECT_FALSE(checkProjectPresets());
    ASSERT_EQ(FDialogs.calls().size(), 1u);
    EXPECT_TRUE(FDialogs.calls()[0].message.text.contains(getUserDataFolder()));

    // An empty preset file holds no preset either.
    writeFile(userFile("project.presets.cfg"), presetFile(1, {}), QDateTime::currentDateTime());
    // The file exists but has just its .info section, so the check depends on presets loaded and
    // not on the file being there.
    EXPECT_FALSE(checkProjectPresets());
}

TEST_F(ApplicationStartupTest, StartUpInstallsFilesAndMakesEveryObject)
{
    writeFile(programFile("project.presets.cfg"), presetFile(1, {"shipped"}), QDateTime::currentDateTime());
    writeFile(programFile("palettes/pastel.pal"), "palette", QDateTime::currentDateTime());

    ASSERT_TRUE(initializeApplication({"karvell", "/L"}));
    EXPECT_TRUE(loggingEnabled);
    EXPECT_TRUE(FDialogs.calls().empty());
    EXPECT_EQ(presetIds(), QStringList{"preset_shipped"});
    EXPECT_TRUE(QFileInfo::exists(userFile("palettes/pastel.pal")));
    EXPECT_NE(projectManager(), nullptr);
    EXPECT_NE(toolManager(), nullptr);

    finalizeApplication();
    // The global pointers must be null after shutdown and not merely refer to deleted objects,
    // since later tests start the application again in the same process.
    EXPECT_EQ(projectManager(), nullptr);
    EXPECT_EQ(toolManager(), nullptr);
    EXPECT_FALSE(isAppEventQueueInitialized());
    EXPECT_EQ(textTable(), nullptr);
}

// A failed check ends the start before the objects of the later steps exist.
TEST_F(ApplicationStartupTest, FailedChecksEndTheStartEarly)
{
    blockUserDataFolder();
    EXPECT_FALSE(initializeApplication({"karvell"}));
    EXPECT_EQ(FDialogs.calls().size(), 1u);
    EXPECT_FALSE(isAppEventQueueInitialized());
    EXPECT_EQ(messageProcessingTimer(), nullptr);
    // Cleans up after a start that stopped halfway, so the second start below begins from nothing.
    finalizeApplication();
    EXPECT_EQ(textTable(), nullptr);

    // Writable now, but no preset anywhere.
    QFile::remove(FHome.filePath("docs/Karvello - V8"));
    FDialogs.clearCalls();
    EXPECT_FALSE(initializeApplication({"karvell"}));
    ASSERT_EQ(FDialogs.calls().size(), 1u);
    // The text can still be looked up, because a failed start leaves the text table loaded until
    // finalizeApplication() runs.
    EXPECT_EQ(FDialogs.calls()[0].message.text,
              getTextValueWithArgs("STRING_CONST.error.cantReadProjectSettings", {getUserDataFolder()}));
    // This start got further than the first: the event queue exists but the project manager does
    // not, which places the preset check between the two.
    EXPECT_TRUE(isAppEventQueueInitialized());
    EXPECT_EQ(projectManager(), nullptr);
}

TEST_F(ApplicationStartupTest, UpdateCheckAsksOnlyAfterPermanentFailures)
{
    struct Case {
        const char *name;
        bool checkForUpdates;
        bool refreshSucceeds;
        bool permanent;
        int32_t answer; // 0: no question expected
        bool checksAfterwards;
    };
    // "checks off" reports a permanent failure on purpose: with the preference off, even that must
    // lead to no refresh and no question. "early failure" refreshes once, fails, and stays silent
    // because the failure is not yet permanent.
    const Case cases[] = {
        {"checks off", false, false, true, 0, false},
        {"check succeeds", true, true, true, 0, true},
        {"early failure", true, false, false, 0, true},
        {"permanent, keep", true, false, true, mrNo, true},
        {"permanent, switch off", true, false, true, mrYes, false},
    };
    startUpModelStage(msBeforeUserFolderCheck);
    for (const Case &c : cases) {
        int refreshes = 0;
        // Replaces the hooks of the previous round, whose counter has gone out of scope. The first
        // hook does the refresh, the second tells whether failures are permanent.
        registerUpdateCheckerHooks({[&] {
                                        ++refreshes;
                                        return c.refreshSucceeds;
                                    },
                                    [&] { return c.permanent; }});
        preferences.checkForUpdates = c.checkForUpdates;
        FDialogs.clearCalls();
        // An answer is queued just for the cases that expect a question.
        if (c.answer)
            FDialogs.queueMessageResult(c.answer);

        checkUpdaterFailure();

        EXPECT_EQ(refreshes, c.checkForUpdates ? 1 : 0) << c.name;
        EXPECT_EQ(FDialogs.calls().size(), c.answer ? 1u : 0u) << c.name;
        EXPECT_EQ(preferences.checkForUpdates, c.checksAfterwards) << c.name;
    }
    // Switched off and saved.
    const TRegIniFile store(getRegistryBaseKey());
    EXPECT_EQ(store.ReadString(QStringLiteral("Preferences"), QStringLiteral("checkForUpdates"), QString()),
              QStringLiteral("0"));

    // Without an update checker nothing happens.
    registerUpdateCheckerHooks({});
    // The last case left this off; without turning it on again, the silence below would prove
    // nothing about the missing hooks.
    preferences.checkForUpdates = true;
    FDialogs.clearCalls();
    checkUpdaterFailure();
    EXPECT_TRUE(FDialogs.calls().empty());
}

} // namespace
