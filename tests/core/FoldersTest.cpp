/*
 * Covers file name handling and the folder functions built on it. The name functions work on text
 * alone and are driven by tables that mix slashes and backslashes, because names may come from
 * another system. The rest touches the disk, inside a temporary folder that the fixture makes the
 * documents folder through an environment variable, restored after each test. Functions that ask
 * the user talk to a scripted dialog service, which hands out answers queued beforehand and
 * records each request for checking.
 */
#include <gtest/gtest.h>

#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/TextTable.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace {

struct TextCase {
    QString input;
    QString expected;
};

TEST(FoldersNames, ExtractExtension)
{
    // The last dot after the last separator decides, with two exceptions: a dot at the very end is
    // skipped, so "a.b." has the extension "b.", and a leading dot starts a name, not an
    // extension.
    const std::vector<TextCase> cases = {
        {"image.png", "png"},   {"archive.tar.gz", "gz"}, {"a.b.", "b."}, {".hidden", ""},
        {"name.", ""},          {"C:\\dir.x\\file", ""},  {"/dir.x/file", ""}, {"/dir/file.PNG", "PNG"},
        {"", ""},               {"x", ""},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(extractExtension(c.input), c.expected) << c.input.toStdString();
}

TEST(FoldersNames, RemoveAndChangeFileExtension)
{
    // Removal agrees with extraction for "a.b." but not for a leading dot: ".abc" loses
    // everything, although extractExtension finds no extension in ".hidden".
    const std::vector<TextCase> cases = {
        {"a.b.", "a"}, {".abc", ""}, {"C:\\dir.x\\file", "C:\\dir.x\\file"}, {"/dir.x/file", "/dir.x/file"},
        {"/d/pic.png", "/d/pic"}, {"", ""}, {"name.", "name."},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(removeFileExtension(c.input), c.expected) << c.input.toStdString();
    EXPECT_EQ(changeFileExtension("/d/pic.png", "gif"), "/d/pic.gif");
    // A name without an extension gets one appended; the dot is supplied by the function.
    EXPECT_EQ(changeFileExtension("/d/pic", "gif"), "/d/pic.gif");
}

TEST(FoldersNames, JoinPath)
{
    struct Case {
        QString folder, name, expected;
    };
    // Exactly one separator ends up at the joint. One already on the folder is kept in its own
    // style, otherwise "/" is inserted, even if the name began with a backslash. An empty folder
    // gives an empty result and not the bare name, so callers can take it for a failure.
    const std::vector<Case> cases = {
        {"/data", "/x.png", "/data/x.png"},  {"/data/", "x.png", "/data/x.png"}, {"", "x.png", ""},
        {"data\\", "x.png", "data\\x.png"}, {"/data", "\\x.png", "/data/x.png"}, {"/data", "", "/data/"},
        {"/data/", "/x.png", "/data/x.png"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(joinPath(c.folder, c.name), c.expected) << c.folder.toStdString() << " + " << c.name.toStdString();
}

TEST(FoldersNames, IsRelativePath)
{
    struct Case {
        QString path;
        bool relative;
    };
    // Only a leading "/" or a letter followed by a colon makes a path absolute. A leading
    // backslash does not, not even the double one of a network share, and "1:x" is relative
    // because a digit is no drive letter.
    const std::vector<Case> cases = {
        {"", true},        {"a/b", true},  {"../x", true},      {"\\x", true}, {"\\\\server\\share", true},
        {"/home/x", false}, {"C:\\x", false}, {"c:x", false},   {"1:x", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isRelativePath(c.path), c.relative) << c.path.toStdString();
}

TEST(FoldersNames, GetFolderDepth)
{
    struct Case {
        QString name;
        int32_t depth;
    };
    // The depth matches the number of separators minus one, but not below 0: "/a/b/x.png" has
    // three and gives 2, while "x" has none and gives 0.
    const std::vector<Case> cases = {
        {"C:\\a\\b\\x.png", 2}, {"/a/b/x.png", 2}, {"/x.png", 0}, {"x", 0}, {"ab", 0}, {"a/", 0}, {"/a/b/", 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(getFolderDepth(c.name), c.depth) << c.name.toStdString();
}

TEST(FoldersNames, GetRelativeFileName)
{
    struct Case {
        QString base, file, expected;
    };
    // The base is a file, so comparison starts from its folder, and each folder of it that is not
    // shared becomes "../": from /home/u/a/b to /home/u that makes two. Folders are compared by
    // whole names, which keeps "proj" from matching the start of "projects". Relative results use
    // "/", while a name returned unchanged keeps its own separators.
    const std::vector<Case> cases = {
        {"/home/u/proj/anim.klp", "/home/u/proj/x.png", "x.png"},
        {"/home/u/proj/anim.klp", "/home/u/proj/sub/deep/x.png", "sub/deep/x.png"},
        {"/home/u/proj/anim.klp", "/home/u/other/x.png", "../other/x.png"},
        {"/home/u/proj/anim.klp", "/home/u/projects/x.png", "../projects/x.png"},
        {"/home/u/a/b/anim.klp", "/home/u/x.png", "../../x.png"},
        {"/home/u/proj/sub/anim.klp", "/home/u/proj/x.png", "../x.png"}, // a file in a parent folder
        {"/proj/anim.klp", "/other/x.png", "/other/x.png"},               // only the root in common
        {"/home/u/proj/anim.klp", "sub/x.png", "sub/x.png"},              // relative already
        {"/home/u/proj/anim.klp", "x.png", "x.png"},
        // Names written on another system.
        {"C:\\proj\\anim.klp", "C:\\proj\\sub\\x.png", "sub/x.png"},
        {"C:\\proj\\anim.klp", "C:\\other\\x.png", "../other/x.png"},
        {"C:\\proj\\anim.klp", "D:\\x.png", "D:\\x.png"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(getRelativeFileName(c.base, c.file), c.expected) << c.file.toStdString();
}

TEST(FoldersNames, CollapseParentFolders)
{
    // Each ".." removes the folder before it, so "/a/b/../../c" first becomes "/a/../c" and then
    // "/c". A trailing ".." leaves the separator, giving "/a/". Relative paths such as "a/../x"
    // stay as they are.
    const std::vector<TextCase> cases = {
        {"C:\\a\\b\\..\\c.png", "C:\\a\\c.png"},
        {"/a/b/../c.png", "/a/c.png"},
        {"/a/b/../../c", "/c"},
        {"/a/b/..", "/a/"},
        {"../x", "../x"},
        {"a/../x", "a/../x"},
        {"/x/frame..png", "/x/frame..png"}, // ".." inside a name is part of the name
        {"/x/a..b/../c", "/x/c"},
        {"/plain/path.png", "/plain/path.png"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(collapseParentFolders(c.input), c.expected) << c.input.toStdString();
}

TEST(FoldersNames, SanitizeFileName)
{
    EXPECT_EQ(sanitizeFileName("a:b?c"), "a_b_c");
    // Each of the nine forbidden characters is replaced by one underscore, so the length of the
    // name does not change.
    EXPECT_EQ(sanitizeFileName("\"*/:<>?\\|ok"), "_________ok");
    EXPECT_EQ(sanitizeFileName("keep - this (1).png"), "keep - this (1).png");
}

// Points the documents folder at a temporary folder for one test.
class FoldersFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDocs.isValid());
        // The old value has to be saved before the next statement overwrites it.
        if (qEnvironmentVariableIsSet("KL_DOCS_PATH"))
            FOldDocs = qgetenv("KL_DOCS_PATH");
        qputenv("KL_DOCS_PATH", FDocs.path().toUtf8());
    }
    // The environment belongs to the whole process, so without this step later tests would look
    // for their documents in a deleted folder.
    void TearDown() override
    {
        if (FOldDocs)
            qputenv("KL_DOCS_PATH", *FOldDocs);
        else
            qunsetenv("KL_DOCS_PATH");
    }

    QString path(const QString &name) const { return FDocs.path() + QLatin1Char('/') + name; }

    // Creates missing parent folders, so tests can write nested names directly. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    static void writeFile(const QString &fileName, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }
    // The marker text keeps a missing file apart from an empty one in comparisons.
    static QByteArray readFile(const QString &fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Opening with ReadWrite does not truncate, so the content survives, and setFileTime needs an
    // open file. Call this after the last write to the file, since writing sets a new time.
    static void setWriteTime(const QString &fileName, const QDateTime &time)
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }

    QTemporaryDir FDocs;
    // Stays without a value if the variable was not set, which tells TearDown to remove it instead
    // of leaving it empty.
    std::optional<QByteArray> FOldDocs;
};

TEST_F(FoldersFixture, UserFoldersLieBelowTheDocumentsFolderAndAreCreated)
{
    EXPECT_EQ(getDocumentsFolder(), FDocs.path());
    const QString userData = path("Karvello - V8");
    EXPECT_EQ(getUserDataFolder(), userData);
    EXPECT_EQ(getBetaUserDataFolder(), path("Karvello - V8 - beta"));
    EXPECT_EQ(getSettingsFolder(), userData + "/.settings");
    // The folders for user material end with a slash, while the settings and user data folders do
    // not; code that appends file names depends on the difference.
    EXPECT_EQ(getPalettesFolder(), userData + "/palettes/");
    EXPECT_EQ(getPatternsFolder(), userData + "/patterns/");
    EXPECT_EQ(getFontsFolder(), userData + "/fonts/");
    EXPECT_EQ(getSamplesFolder(), userData + "/samples/");
    // Nothing here creates these folders explicitly: the getter calls above did so, which is why
    // this check has to follow them.
    for (const char *folder : {"Karvello - V8 - beta", "Karvello - V8/.settings", "Karvello - V8/palettes",
                                  "Karvello - V8/patterns", "Karvello - V8/fonts", "Karvello - V8/samples"})
        EXPECT_TRUE(QFileInfo(path(folder)).isDir()) << folder;
    EXPECT_EQ(getNewsFileName(), userData + "/.settings/news.rtf");
    // Only the name is built; asking for it must not create the file.
    EXPECT_FALSE(QFileInfo::exists(getNewsFileName()));
}

TEST_F(FoldersFixture, TempFolderIsPrivateToTheProcess)
{
    const QString folder = getTempFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.endsWith('/'));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_NE(QDir(folder), QDir(QDir::tempPath()));
    // No permission bits remain for the group or others, so other accounts cannot look into the
    // folder.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                 QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFileDevice::Permissions());
    // The folder is chosen once per process, so names built from earlier calls stay valid.
    EXPECT_EQ(getTempFolder(), folder);
}

// One second holds 10,000,000 units of 100 ns, so the 13,222,310,400 seconds below become
// 132,223,104,000,000,000.
TEST_F(FoldersFixture, FileWriteTimeCountsHundredNanosecondsSince1601)
{
    EXPECT_EQ(getFileWriteTime(path("missing.txt")), 0);
    writeFile(path("dated.txt"), "x");
    // A fixed UTC time keeps the result independent of the machine's time zone.
    setWriteTime(path("dated.txt"), QDateTime(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc()));
    // 1601-01-01 to 2020-01-01: 13,222,310,400 s.
    EXPECT_EQ(getFileWriteTime(path("dated.txt")), 132223104000000000LL);
}

TEST_F(FoldersFixture, FileVersionOnlyForTheProgramItself)
{
    EXPECT_EQ(getFileVersion(path("missing.exe")), "");
    // Qt allows one application object at a time, so one is created only if the test program has
    // none yet. Its arguments are static because Qt keeps referring to them for as long as the
    // object lives.
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_core";
        static char *argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    const QString oldVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion("8.1.2");
    // A version of three parts is filled up to four with ".0".
    EXPECT_EQ(getFileVersion(QCoreApplication::applicationFilePath()), "8.1.2.0");
    writeFile(path("other.exe"), "x");
    // The file exists, so the empty result comes from its not being the running program, not from
    // a failed lookup.
    EXPECT_EQ(getFileVersion(path("other.exe")), "");
    // The version is global to the application, so the old one is put back for tests that run
    // later.
    QCoreApplication::setApplicationVersion(oldVersion);
}

TEST_F(FoldersFixture, CopyFolderTakesMatchingNewerFilesOnly)
{
    const QString source = path("source");
    const QString target = path("target");
    writeFile(source + "/a.pal", "A");
    writeFile(source + "/skip.pal", "S");
    writeFile(source + "/b.txt", "B");
    writeFile(source + "/sub/c.pal", "C");     // folder does not match "*.pal"
    writeFile(source + "/more.pal/d.pal", "D"); // folder matches
    writeFile(source + "/more.pal/e.txt", "E");
    QDir().mkpath(target);

    // The mask applies to folder names as well as file names: "sub" is not entered at all, so its
    // c.pal is missed, while "more.pal" is entered and its files are filtered again. The last
    // argument lists names to leave out, separated by semicolons.
    copyFolder(source, "*.pal", target, "skip.pal;other.pal");

    EXPECT_EQ(readFile(target + "/a.pal"), "A");
    EXPECT_FALSE(QFileInfo::exists(target + "/skip.pal"));
    EXPECT_FALSE(QFileInfo::exists(target + "/b.txt"));
    EXPECT_FALSE(QFileInfo::exists(target + "/sub"));
    EXPECT_EQ(readFile(target + "/more.pal/d.pal"), "D");
    EXPECT_FALSE(QFileInfo::exists(target + "/more.pal/e.txt"));
    // The copy carries the source's time, so an unchanged copy is not copied again.
    EXPECT_EQ(getFileWriteTime(target + "/a.pal"), getFileWriteTime(source + "/a.pal"));

    // "*.*" takes every name, also names without a dot, in every folder.
    writeFile(source + "/README", "R");
    // The list of exclusions is empty this time, so skip.pal is now copied too.
    copyFolder(source, "*.*", target, QString());
    EXPECT_EQ(readFile(target + "/README"), "R");
    EXPECT_EQ(readFile(target + "/sub/c.pal"), "C");
    EXPECT_EQ(readFile(target + "/skip.pal"), "S");
}

TEST_F(FoldersFixture, CopyFolderKeepsTargetsThatAreNotOlder)
{
    const QString source = path("source");
    const QString target = path("target");
    // The times are a full day apart, so coarse time stamps of a file system cannot blur which
    // file is newer.
    const QDateTime day1(QDate(2021, 5, 1), QTime(12, 0), QTimeZone::utc());
    const QDateTime day2 = day1.addDays(1);
    writeFile(source + "/changed.pal", "shipped");
    writeFile(source + "/updated.pal", "new default");
    writeFile(target + "/changed.pal", "user's own");
    writeFile(target + "/updated.pal", "old default");
    // The times are set after all four files are written, because each write would replace them.
    setWriteTime(source + "/changed.pal", day1);
    setWriteTime(target + "/changed.pal", day2); // the user changed it later
    setWriteTime(source + "/updated.pal", day2);
    setWriteTime(target + "/updated.pal", day1);

    copyFolder(source, "*.*", target, QString());

    EXPECT_EQ(readFile(target + "/changed.pal"), "user's own");
    EXPECT_EQ(readFile(target + "/updated.pal"), "new default");
}

TEST_F(FoldersFixture, ConcatenateFilesJoinsSourcesInOrder)
{
    writeFile(path("thumb.png"), "THUMB");
    writeFile(path("project.klp"), "ARCHIVE");
    writeFile(path("third"), QByteArray(3 * 1048576 / 2, 'z')); // more than one copy piece

    // The target may be one of its own sources.
    EXPECT_EQ(concatenateFiles(path("project.klp"), {path("thumb.png"), path("project.klp")}), "");
    EXPECT_EQ(readFile(path("project.klp")), "THUMBARCHIVE");

    // A missing target is simply created.
    EXPECT_EQ(concatenateFiles(path("new.bin"), {path("thumb.png"), path("third")}), "");
    EXPECT_EQ(readFile(path("new.bin")), "THUMB" + QByteArray(3 * 1048576 / 2, 'z'));
}

TEST_F(FoldersFixture, ConcatenateFilesFailureLeavesTheTargetAsItWas)
{
    writeFile(path("thumb.png"), "THUMB");
    writeFile(path("project.klp"), "ARCHIVE");
    // Hidden files are listed as well, so a leftover temporary file with a leading dot would show
    // up too.
    const QStringList before = QDir(FDocs.path()).entryList(QDir::Files | QDir::Hidden);

    // The first source is readable and the second is missing, so the failure comes when joining is
    // already under way. A non-empty return value is the error message and names the source.
    const QString error = concatenateFiles(path("project.klp"), {path("thumb.png"), path("gone.bin")});
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(error.contains("gone.bin")) << error.toStdString();
    EXPECT_EQ(readFile(path("project.klp")), "ARCHIVE");
    EXPECT_EQ(QDir(FDocs.path()).entryList(QDir::Files | QDir::Hidden), before); // no temporary left

    const QString missingFolder = path("no/such/folder/out.klp");
    const QString writeError = concatenateFiles(missingFolder, {path("thumb.png")});
    // A target that cannot be written is reported with a text from the table and the target's name
    // on a second line.
    EXPECT_EQ(writeError, getTextValue("STRING_CONST.0286") + "\n" + missingFolder);
}

TEST_F(FoldersFixture, ConfirmOverwriteAsksOnlyForExistingFiles)
{
    TScriptedDialogService dialogs;
    // The installer refers to the service, so it is declared after it and C++ destroys it first.
    // The same order is needed in the next test.
    TDialogServiceInstaller installer(&dialogs);

    EXPECT_TRUE(confirmOverwrite(path("free.png")));
    EXPECT_TRUE(dialogs.calls().empty());

    writeFile(path("taken.png"), "x");
    dialogs.queueMessageResult(mrYes);
    EXPECT_TRUE(confirmOverwrite(path("taken.png")));
    dialogs.queueMessageResult(mrNo);
    EXPECT_FALSE(confirmOverwrite(path("taken.png")));
    // Cancel is not among the buttons offered but is handled like No; only mrYes permits
    // overwriting.
    dialogs.queueMessageResult(mrCancel);
    EXPECT_FALSE(confirmOverwrite(path("taken.png")));

    // Four confirmations led to three questions, as the free name needed none.
    ASSERT_EQ(dialogs.calls().size(), 3u);
    const TMessageDlgRequest &asked = dialogs.calls()[0].message;
    // The expected text is put together from the same table entries as the message, so the check
    // does not depend on their wording.
    EXPECT_EQ(asked.text, path("taken.png") + getTextValue("STRING_CONST.0148") + "\n" +
                              getTextValue("STRING_CONST.0149"));
    EXPECT_EQ(asked.dlgType, mtConfirmation);
    EXPECT_EQ(asked.buttons, TMsgDlgButtons({mbYes, mbNo}));
}

TEST_F(FoldersFixture, BrowseForFolderGoesThroughTheDialogService)
{
    TScriptedDialogService dialogs;
    TDialogServiceInstaller installer(&dialogs);
    // The variable goes in as the starting folder and comes back as the choice; the first recorded
    // request is checked against the starting value below.
    QString folder = FDocs.path();
    dialogs.queueFolder("/chosen");
    EXPECT_TRUE(browseForFolder("Pick", folder));
    EXPECT_EQ(folder, "/chosen");
    // An empty answer stands for cancelling: the function returns false and must leave the earlier
    // choice in place.
    dialogs.queueFolder(QString()); // cancelled
    EXPECT_FALSE(browseForFolder(QString(), folder));
    EXPECT_EQ(folder, "/chosen");
    ASSERT_EQ(dialogs.calls().size(), 2u);
    EXPECT_EQ(dialogs.calls()[0].title, "Pick");
    EXPECT_EQ(dialogs.calls()[0].folder, FDocs.path());
}

} // namespace
