/*
 * Tests the recent-file list, the loading of the plug-in list and the take-over of settings from
 * another program generation. All three work on state shared by the whole process: the recentFiles
 * and pluginSettings globals, the program folder, the QSettings path and an environment variable.
 * For that reason each has a fixture that sets up or saves this state and puts it back or resets
 * it afterwards. The migration tests fill an older store and documents folder, run the take-over,
 * and then read both sides again.
 */
#include "core/MessageProcessingTimer.h"
#include "core/Preferences.h"
#include "core/RecentFiles.h"
#include "core/RegIniFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <optional>

namespace {

// Creates the parent folders first, so nested paths work in an empty temporary folder. A short
// write also counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(bytes) == bytes.size();
}

// The "<missing>" text keeps an absent file apart from an empty one when results are compared.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// recentFiles is a global, so its content is kept before a test and put back after it; otherwise
// one test's list would leak into the next.
class RecentFilesTest : public ::testing::Test {
protected:
    void SetUp() override { FSaved = recentFiles; }
    void TearDown() override { recentFiles = FSaved; }

private:
    QStringList FSaved;
};

// n entries "/f<i>.png" or "/p<i>.klp" (newest first); projects at the given positions.
QStringList makeList(int n, const std::vector<int> &projectPositions)
{
    // makeList(3, {1}) gives "/f0.png", "/p1.klp", "/f2.png". The number in a name is its
    // position, so a wrongly dropped entry can be told from the failure output.
    QStringList list;
    for (int i = 0; i < n; ++i) {
        const bool project = std::find(projectPositions.begin(), projectPositions.end(), i) != projectPositions.end();
        list.append(QStringLiteral("/%1%2.%3").arg(project ? "p" : "f").arg(i).arg(project ? "klp" : "png"));
    }
    return list;
}

// Both ends are included: range(51, 60) gives ten positions.
std::vector<int> range(int first, int last)
{
    std::vector<int> v;
    for (int i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

} // namespace

TEST_F(RecentFilesTest, AddPutsTheFileOnTopAndReplacesAnotherSpelling)
{
    recentFiles = {"/a/One.png", "/a/two.klp", "/a/three.gif"};
    // The match ignores case. The old spelling goes and the new one is put on top, so the list
    // keeps three entries.
    addRecentFile("/A/TWO.KLP");
    EXPECT_EQ(recentFiles, QStringList({"/A/TWO.KLP", "/a/One.png", "/a/three.gif"}));
    addRecentFile("/a/new.flc");
    EXPECT_EQ(recentFiles, QStringList({"/a/new.flc", "/A/TWO.KLP", "/a/One.png", "/a/three.gif"}));
    // An empty name is not added.
    addRecentFile(QString());
    EXPECT_EQ(recentFiles.size(), 4);
}

TEST_F(RecentFilesTest, FullListDropsTheOldestOtherFileWhileProjectsAreFew)
{
    // 61 entries, 10 projects at the bottom: the oldest other file is entry 50.
    recentFiles = makeList(61, range(51, 60));
    QStringList expected = recentFiles;
    // The old entry is removed before the new one is inserted, so 50 is still its position in the
    // original list. The ten projects below it are older but stay.
    expected.removeAt(50);
    expected.insert(0, "/new.png");
    addRecentFile("/new.png");
    EXPECT_EQ(recentFiles, expected);
    EXPECT_EQ(recentFiles.size(), 61);
}

TEST_F(RecentFilesTest, FullListDropsTheOldestProjectOnceThirtyAreListed)
{
    // 61 entries, 30 projects (0 .. 29), the others below them; the new one is an image.
    recentFiles = makeList(61, range(0, 29));
    QStringList expected = recentFiles;
    // Position 29 is the last project. The images at 30 to 60 are older, yet they stay, because
    // with thirty projects listed it is a project's turn to go.
    expected.removeAt(29);
    expected.insert(0, "/new.png");
    addRecentFile("/new.png");
    EXPECT_EQ(recentFiles, expected);

    // 29 projects: an other file goes even though a project is added.
    recentFiles = makeList(61, range(0, 28));
    expected = recentFiles;
    // The projects counted are those listed before the call: 29 here, although the added one makes
    // 30. So the last image, at position 60, goes.
    expected.removeAt(60);
    expected.insert(0, "/new.KLP");
    addRecentFile("/new.KLP");
    EXPECT_EQ(recentFiles, expected);
}

TEST_F(RecentFilesTest, ListGrowsToSixtyOneAndReaddingKeepsTheSize)
{
    recentFiles = makeList(60, {});
    // 61 is the full size, so the 61st entry still pushes nothing out.
    addRecentFile("/new.png");
    EXPECT_EQ(recentFiles.size(), 61);
    EXPECT_EQ(recentFiles.last(), "/f59.png");
    // Already listed: it moves, nothing else goes.
    addRecentFile("/F59.PNG");
    EXPECT_EQ(recentFiles.size(), 61);
    EXPECT_EQ(recentFiles.first(), "/F59.PNG");
    EXPECT_EQ(recentFiles.last(), "/f58.png");
}

TEST_F(RecentFilesTest, CleanRemovesMissingFilesAndExactDuplicates)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString upper = dir.filePath("Pic.png");
    const QString lower = dir.filePath("pic.png");
    const QString project = dir.filePath("work.klp");
    ASSERT_TRUE(writeFile(upper, "1"));
    ASSERT_TRUE(writeFile(lower, "2"));
    ASSERT_TRUE(writeFile(project, "3"));
    // Here the comparison is exact, unlike in addRecentFile: Pic.png and pic.png both stay. Of
    // equal entries the first keeps its place. The folder dir.path() exists but is not a file, so
    // it is dropped like the missing gone.png.
    recentFiles = {upper, dir.filePath("gone.png"), lower, project, upper, dir.path(), lower};
    cleanRecentFiles();
    EXPECT_EQ(recentFiles, QStringList({upper, lower, project}));
}

namespace {

// Points the program folder at a temporary one, where iniPath() names the plugins.ini that the
// loader reads. The list is filled with two entries beforehand, so a load that only adds to it or
// returns early shows up in the count.
class PluginListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        setProgramFolder(FDir.path());
        // Left over from an earlier load: must not survive.
        pluginSettings.pplugincount = 2;
        pluginSettings.pplugins[0] = {"old", "O", "/old"};
        pluginSettings.pplugins[1] = {"old2", "P", "/old2"};
    }
    // Both the folder and the list are process-wide and must not reach later tests.
    void TearDown() override
    {
        setProgramFolder(QString());
        pluginSettings = TPluginSettings();
    }
    QString iniPath() const { return FDir.filePath("plugins.ini"); }

private:
    QTemporaryDir FDir;
};

} // namespace

TEST_F(PluginListTest, KeepsEntriesWithNameAndProgramInNumberOrder)
{
    // Each entry tries one rule. 7 stands before 1, but the result goes by number; 3 has no
    // program and 5 no name, so both are dropped; 1024 is the last number accepted and 1025 is
    // ignored; "02" with its leading zero is not taken as 2; and names outside [plugins] do not
    // count. That leaves 1, 7 and 1024.
    const QByteArray ini = "; plug-in programs\r\n"
                           "[plugins]\r\n"
                           "plugin7_name=Seventh\r\n"
                           "plugin7_exe=/opt/seven\r\n"
                           "plugin1_name=First\r\n"
                           "plugin1_shortcut=F\r\n"
                           "plugin1_exe=/opt/first tool\r\n"
                           "plugin3_name=No program\r\n"
                           "plugin3_shortcut=N\r\n"
                           "plugin5_shortcut=X\r\n"
                           "plugin5_exe=/opt/nameless\r\n"
                           "plugin1024_name=Last\r\n"
                           "plugin1024_exe=/opt/last\r\n"
                           "plugin1025_name=Beyond\r\n"
                           "plugin1025_exe=/opt/beyond\r\n"
                           "plugin02_name=Leading zero\r\n"
                           "plugin02_exe=/opt/zero\r\n"
                           "[other]\r\n"
                           "plugin2_name=Elsewhere\r\n"
                           "plugin2_exe=/opt/elsewhere\r\n";
    ASSERT_TRUE(writeFile(iniPath(), ini));
    loadPluginList();
    ASSERT_EQ(pluginSettings.pplugincount, 3);
    EXPECT_EQ(pluginSettings.pplugins[0].pname, "First");
    EXPECT_EQ(pluginSettings.pplugins[0].pshortcut, "F");
    EXPECT_EQ(pluginSettings.pplugins[0].pexe, "/opt/first tool");
    EXPECT_EQ(pluginSettings.pplugins[1].pname, "Seventh");
    // A shortcut is optional: without one the entry is kept with an empty text.
    EXPECT_EQ(pluginSettings.pplugins[1].pshortcut, "");
    EXPECT_EQ(pluginSettings.pplugins[1].pexe, "/opt/seven");
    EXPECT_EQ(pluginSettings.pplugins[2].pname, "Last");
    EXPECT_EQ(pluginSettings.pplugins[2].pexe, "/opt/last");
    // The entries beyond the count hold nothing.
    EXPECT_TRUE(pluginSettings.pplugins[3].pname.isEmpty());
    EXPECT_TRUE(pluginSettings.pplugins[3].pexe.isEmpty());
}

TEST_F(PluginListTest, MissingOrGarbageFileGivesAnEmptyList)
{
    // No file has been written yet, so the two entries from SetUp must disappear even when there
    // is nothing to read.
    loadPluginList();
    EXPECT_EQ(pluginSettings.pplugincount, 0);
    EXPECT_TRUE(pluginSettings.pplugins[0].pname.isEmpty());

    // 37 is odd, so the sequence 11, 48, 85 and so on passes through all 256 byte values before it
    // repeats, zero bytes and line breaks among them. The content is the same in each run.
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(static_cast<char>((i * 37 + 11) & 0xFF));
    ASSERT_TRUE(writeFile(iniPath(), garbage));
    loadPluginList();
    EXPECT_EQ(pluginSettings.pplugincount, 0);

    // Cut off in the middle of an entry: the complete entry before it still counts.
    ASSERT_TRUE(writeFile(iniPath(), "[plugins]\r\nplugin1_name=A\r\nplugin1_exe=/a\r\nplugin2_name=B\r\nplugin2_ex"));
    loadPluginList();
    ASSERT_EQ(pluginSettings.pplugincount, 1);
    EXPECT_EQ(pluginSettings.pplugins[0].pname, "A");
}

namespace {

const QString key7 = QStringLiteral("\\Software\\Vantrel\\Karvello 7");
const QString key8 = QStringLiteral("\\Software\\Vantrel\\Karvello 8");
const QString keyBeta = QStringLiteral("\\Software\\Vantrel\\Karvello 8 - beta");

// Gives the migration its own settings folder and its own documents folder, and counts in
// FNameMigrations how often the shortcut-name step is called.
class MigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FConfig.isValid());
        ASSERT_TRUE(FDocs.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FConfig.path());
        // An optional holds the old value, so TearDown can tell a variable that was set, even to
        // an empty text, from one that was not set at all.
        if (qEnvironmentVariableIsSet("KL_DOCS_PATH"))
            FOldDocs = qgetenv("KL_DOCS_PATH");
        qputenv("KL_DOCS_PATH", FDocs.path().toUtf8());
        // The callback captures this fixture, so TearDown has to take it out again before the
        // object is destroyed.
        setShortCutNameMigration([this] { ++FNameMigrations; });
    }
    void TearDown() override
    {
        setShortCutNameMigration(nullptr);
        if (FOldDocs)
            qputenv("KL_DOCS_PATH", *FOldDocs);
        else
            qunsetenv("KL_DOCS_PATH");
    }

    // Uses a store of its own and updates the file at once, so the code under test finds the value
    // when it opens the key itself.
    static void write(const QString &key, const QString &section, const QString &name, const QString &value)
    {
        TRegIniFile store(key);
        store.WriteString(section, name, value);
        store.UpdateFile();
    }
    static QString read(const QString &key, const QString &section, const QString &name)
    {
        const TRegIniFile store(key);
        return store.ReadString(section, name, "<none>");
    }
    QString docs(const QString &relative) const { return FDocs.filePath(relative); }

    // The previous generation: values at three depths and two files, one in a subfolder.
    void preparePreviousGeneration()
    {
        write(key7, "Preferences", "DefaultZoom", "4");
        // Comma, semicolon and equals sign check that a text is copied whole and not split on the
        // way.
        write(key7, "Preferences", "text", "a, b; c=d");
        write(key7, "Directories", "RecentFile0", "/x/y.klp");
        write(key7, "Dialogs\\TFormLayers", "Left", "120");
        write(key7, "Dialogs\\TFormLayers\\Columns", "Width", "33");
        ASSERT_TRUE(writeFile(docs("Karvello/palettes/warm.pal"), "PAL"));
        ASSERT_TRUE(writeFile(docs("Karvello/session.cfg"), "CFG"));
    }

    int FNameMigrations = 0;

private:
    QTemporaryDir FConfig;
    QTemporaryDir FDocs;
    std::optional<QByteArray> FOldDocs;
};

} // namespace

TEST_F(MigrationTest, FirstStartTakesOverTheOlderSettingsAndFolder)
{
    preparePreviousGeneration();
    write(key8, "Preferences", "stale", "1"); // written before the take-over: replaced

    migrateOldSettings();

    EXPECT_EQ(read(key8, "Preferences", "DefaultZoom"), "4");
    EXPECT_EQ(read(key8, "Preferences", "text"), "a, b; c=d");
    EXPECT_EQ(read(key8, "Directories", "RecentFile0"), "/x/y.klp");
    EXPECT_EQ(read(key8, "Dialogs\\TFormLayers", "Left"), "120");
    EXPECT_EQ(read(key8, "Dialogs\\TFormLayers\\Columns", "Width"), "33");
    // The new store is replaced, not merged: a value the older one lacks is gone afterwards.
    EXPECT_EQ(read(key8, "Preferences", "stale"), "<none>");
    EXPECT_EQ(readFile(docs("Karvello - V8/palettes/warm.pal")), "PAL");
    EXPECT_EQ(readFile(docs("Karvello - V8/session.cfg")), "CFG");
    EXPECT_EQ(FNameMigrations, 1);
    // The source stays as it was.
    EXPECT_EQ(read(key7, "Preferences", "DefaultZoom"), "4");
    EXPECT_EQ(readFile(docs("Karvello/session.cfg")), "CFG");
}

TEST_F(MigrationTest, LaterStartsLeaveTheSettingsAlone)
{
    preparePreviousGeneration();
    // Unlike in the first-start test, the new store already holds Directories/AppDir, and now
    // nothing is taken over.
    write(key8, "Directories", "AppDir", "/opt/karvello/");
    write(key8, "Preferences", "DefaultZoom", "12");

    migrateOldSettings();

    EXPECT_EQ(read(key8, "Preferences", "DefaultZoom"), "12");
    // Values the new store lacks are not filled in either; the take-over happens as a whole or not
    // at all.
    EXPECT_EQ(read(key8, "Dialogs\\TFormLayers", "Left"), "<none>");
    EXPECT_FALSE(QFileInfo::exists(docs("Karvello - V8/session.cfg")));
    EXPECT_EQ(FNameMigrations, 0);
}

TEST_F(MigrationTest, MissingOlderGenerationLeavesTheNewOneEmpty)
{
    write(key8, "Preferences", "stale", "1");
    migrateOldSettings();
    // With no older store to copy, the new one is still emptied, its documents folder is still
    // created and the name step still runs once.
    EXPECT_EQ(read(key8, "Preferences", "stale"), "<none>");
    EXPECT_TRUE(QFileInfo(docs("Karvello - V8")).isDir());
    EXPECT_EQ(FNameMigrations, 1);
}

TEST_F(MigrationTest, BetaTakesOverTheReleasedSettingsAndFolder)
{
    write(key8, "Preferences", "DefaultZoom", "6");
    write(key8, "Dialogs\\TFormLayers", "Top", "7");
    write(keyBeta, "Preferences", "betaOnly", "1");
    ASSERT_TRUE(writeFile(docs("Karvello - V8/brushes/round.png"), "PNG"));

    migrateBetaSettings();

    EXPECT_EQ(read(keyBeta, "Preferences", "DefaultZoom"), "6");
    EXPECT_EQ(read(keyBeta, "Dialogs\\TFormLayers", "Top"), "7");
    // The beta store is replaced in the same way. Its source is the released generation's key and
    // folder, and the released settings must read the same afterwards.
    EXPECT_EQ(read(keyBeta, "Preferences", "betaOnly"), "<none>");
    EXPECT_EQ(readFile(docs("Karvello - V8 - beta/brushes/round.png")), "PNG");
    EXPECT_EQ(read(key8, "Preferences", "DefaultZoom"), "6");
    EXPECT_EQ(FNameMigrations, 1);
}
