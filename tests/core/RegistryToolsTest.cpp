/*
 * Tests TRegistryTools on temporary folders: the first fixture points the per-user settings there
 * and copies or removes trees of keys, the second redirects the folders of the desktop's file-type
 * entries. Key tests write and read through separate TRegIniFile objects, so what they compare has
 * gone through the store. File-type tests register an extension or run the startup step, then
 * compare the written files with the expected bytes. The folders, the program path and the
 * refresher that records update commands are static settings, set before each test of that fixture
 * and reset after it.
 */
#include "core/RegIniFile.h"
#include "core/RegistryTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces the whole file and creates its folder first. A failed mkpath needs no test of its own,
// because the open then fails and the result is false. The file closes on return, so the bytes are
// there for the next reader.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const QString sourceKey = QStringLiteral("\\Software\\Vantrel\\Karvello 7");
const QString destKey = QStringLiteral("\\Software\\Vantrel\\Karvello 8");

// Each test gets a new fixture object and so a new folder, which QTemporaryDir removes with it; no
// test sees the keys of another.
class RegistryTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failure here skips the test body, so no test goes on to write into the user's real
        // settings. setPath holds for QSettings objects created afterwards, so it has to come
        // before the first store is opened.
        ASSERT_TRUE(FConfig.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FConfig.path());
    }

    static void write(const QString &key, const QString &section, const QString &name, const QVariant &value)
    {
        TRegIniFile store(key);
        store.WriteValue(section, name, value);
        // Writes the change out before the store goes away, so that a new object opened by read or
        // by copyStructure finds it.
        store.UpdateFile();
    }
    static QVariant read(const QString &key, const QString &section, const QString &name)
    {
        const TRegIniFile store(key);
        return store.ReadValue(section, name);
    }

private:
    QTemporaryDir FConfig;
};

} // namespace

TEST_F(RegistryTreeTest, CopyStructureCopiesTextAndBytesButNotLists)
{
    write(sourceKey, "", "top", "1");
    write(sourceKey, "Preferences", "DefaultZoom", "4");
    write(sourceKey, "Preferences", "text", "a, b; c=d");
    write(sourceKey, "Preferences", "list", QStringList{"one", "two"});
    // The length has to be given, because the zero byte in the middle would end a plain C string
    // after one byte.
    write(sourceKey, "Preferences", "bytes", QByteArray("\x01\x00\xff", 3));
    write(sourceKey, "Preferences", "empty", QByteArray());
    // Values of no bytes and of 65537 bytes are both left out of the copy, without stopping the
    // values and subkeys around them.
    write(sourceKey, "Preferences", "large", QByteArray(65537, 'x'));
    // The backslashes make nested subkeys, so this value arrives only if the copy descends through
    // three levels.
    write(sourceKey, "Dialogs\\TFormLayers\\Columns", "Width", "33");
    write(destKey, "Preferences", "kept", "k");

    TRegistryTools::copyStructure(rkCurrentUser, sourceKey, rkCurrentUser, destKey);

    EXPECT_EQ(read(destKey, "", "top").toString(), "1");
    EXPECT_EQ(read(destKey, "Preferences", "DefaultZoom").toString(), "4");
    EXPECT_EQ(read(destKey, "Preferences", "text").toString(), "a, b; c=d");
    EXPECT_FALSE(read(destKey, "Preferences", "list").isValid());
    EXPECT_EQ(read(destKey, "Preferences", "bytes").toByteArray(), QByteArray("\x01\x00\xff", 3));
    EXPECT_FALSE(read(destKey, "Preferences", "empty").isValid());
    EXPECT_FALSE(read(destKey, "Preferences", "large").isValid());
    EXPECT_EQ(read(destKey, "Dialogs\\TFormLayers\\Columns", "Width").toString(), "33");
    // A copy adds to the destination; clearing it first is removeData's part.
    EXPECT_EQ(read(destKey, "Preferences", "kept").toString(), "k");
    // The source stays.
    EXPECT_EQ(read(sourceKey, "Preferences", "DefaultZoom").toString(), "4");
}

TEST_F(RegistryTreeTest, CopyStructureSkipsASubkeyNamedLikeAValueAndMissingSources)
{
    // Shell holds a value and a subkey with the same name, Open. The copy keeps the value and
    // drops the subkey with what it holds; its sibling Edit is still copied.
    write(sourceKey, "Shell", "Open", "value");
    write(sourceKey, "Shell\\Open", "Command", "inner");
    write(sourceKey, "Shell\\Edit", "Command", "edit");
    TRegistryTools::copyStructure(rkCurrentUser, sourceKey, rkCurrentUser, destKey);
    EXPECT_EQ(read(destKey, "Shell", "Open").toString(), "value");
    EXPECT_FALSE(read(destKey, "Shell\\Open", "Command").isValid());
    EXPECT_EQ(read(destKey, "Shell\\Edit", "Command").toString(), "edit");

    // A source that holds nothing, and a destination outside the store, change nothing.
    TRegistryTools::copyStructure(rkCurrentUser, "\\Software\\Vantrel\\Nothing", rkCurrentUser, destKey);
    TRegistryTools::copyStructure(rkCurrentUser, sourceKey, rkCurrentUser, "\\Elsewhere");
    EXPECT_EQ(read(destKey, "Shell\\Edit", "Command").toString(), "edit");
}

TEST_F(RegistryTreeTest, RemoveDataDeletesTheWholeTreeAndIgnoresMissingKeys)
{
    write(destKey, "Dialogs\\A\\B", "x", "1");
    write(destKey, "Dialogs", "y", "2");
    write(destKey, "Other", "z", "3");
    TRegistryTools::removeData(rkCurrentUser, destKey + "\\Dialogs");
    EXPECT_FALSE(read(destKey, "Dialogs\\A\\B", "x").isValid());
    EXPECT_FALSE(read(destKey, "Dialogs", "y").isValid());
    EXPECT_EQ(read(destKey, "Other", "z").toString(), "3");
    TRegistryTools::removeData(rkCurrentUser, destKey + "\\Missing");
    EXPECT_EQ(read(destKey, "Other", "z").toString(), "3");
}

// ---- file types ------------------------------------------------------------------------------

namespace {

class FileTypeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        TRegistryTools::setFileTypeFolders(FHome.filePath("data"), FHome.filePath("config"));
        TRegistryTools::setExecutablePath("/opt/kar vello/bin/karvell");
        // Records the update commands instead of running them. The function holds this, so it must
        // not stay installed longer than the fixture lives.
        TRegistryTools::setDatabaseRefresher(
            [this](const QString &program, const QStringList &arguments) { refreshed << program + " " + arguments.join(' '); });
    }
    // Without this reset, later tests outside this fixture would use a deleted folder, and the
    // recording function would write into a destroyed object.
    void TearDown() override
    {
        TRegistryTools::setFileTypeFolders(QString(), QString());
        TRegistryTools::setExecutablePath(QString());
        TRegistryTools::setDatabaseRefresher({});
    }

    QString path(const QString &relative) const { return FHome.filePath(relative); }
    QString mimeApps() const { return path("config/mimeapps.list"); }

    QStringList refreshed;

private:
    QTemporaryDir FHome;
};

const QString ours = QStringLiteral("karvell.rv.8.desktop");

} // namespace

TEST_F(FileTypeTest, RegisteringWritesTheEntryThePackageAndTheDefault)
{
    ASSERT_TRUE(TRegistryTools::registerFileType("klp", true));

    const QByteArray entry = readAll(path("data/applications/karvell.rv.8.desktop"));
    const QString pngType = TRegistryTools::mimeTypeOfExtension("png");
    EXPECT_EQ(pngType, "image/png");
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\nType=Application\nName=Karvello\n"
                                 "Exec=\"/opt/kar vello/bin/karvell\" %f\n"));
    EXPECT_TRUE(entry.contains("MimeType=application/x-karvello-project;") || entry.contains(";application/x-karvello-project;"));
    EXPECT_TRUE(entry.contains(";image/png;"));
    EXPECT_TRUE(entry.endsWith(";\n"));

    const QByteArray package = readAll(path("data/mime/packages/karvell.rv.8.xml"));
    EXPECT_TRUE(package.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"));
    // The pattern ties *.klp to the type name that the desktop entry and the default-application
    // line refer to, so the three files have to agree on it.
    EXPECT_TRUE(package.contains("  <mime-type type=\"application/x-karvello-project\">\n"
                                 "    <comment>Karvello project</comment>\n"
                                 "    <glob pattern=\"*.klp\"/>\n"
                                 "  </mime-type>\n"));
    // Types the system knows are not redefined.
    EXPECT_FALSE(package.contains("*.png"));
    EXPECT_TRUE(package.endsWith("</mime-info>\n"));

    EXPECT_EQ(readAll(mimeApps()), "[Default Applications]\napplication/x-karvello-project=karvell.rv.8.desktop;\n");
    EXPECT_TRUE(TRegistryTools::isFileTypeRegistered("klp"));
    EXPECT_TRUE(TRegistryTools::isFileTypeRegistered("KLP"));
    // The desktop entry offers image/png as well, but registered means being the default for a
    // type, and only klp was made one.
    EXPECT_FALSE(TRegistryTools::isFileTypeRegistered("png"));
    EXPECT_TRUE(TRegistryTools::isProgIdRegistrationCurrent());
    EXPECT_EQ(refreshed, (QStringList{"update-mime-database " + path("data/mime"),
                                      "update-desktop-database " + path("data/applications")}));
    // No temporary files are left beside the written ones.
    EXPECT_EQ(QDir(path("data/applications")).entryList(QDir::Files), QStringList{"karvell.rv.8.desktop"});
}

TEST_F(FileTypeTest, ExecQuotesThePathByTheDesktopEntryRules)
{
    // The path holds the characters that need special treatment. Quoting puts a backslash before
    // the quote, dollar, backtick and backslash, and escaping the whole as a string value then
    // doubles the backslashes: a quote gets two in front, and one backslash becomes four. The
    // percent sign is doubled so that it is not read as a field code like %f.
    TRegistryTools::setExecutablePath("/a\"b/c$d`e\\f 100%/karvell");
    EXPECT_EQ(TRegistryTools::openCommand(), "\"/a\\\\\"b/c\\\\$d\\\\`e\\\\\\\\f 100%%/karvell\" %f");
}

TEST_F(FileTypeTest, MimeAppsListKeepsOtherLinesAndOtherProgramsDefaults)
{
    const QString type = TRegistryTools::mimeTypeOfExtension("klp");
    struct Case {
        const char *name;
        QByteArray before;
        bool enable;
        QByteArray after;
    };
    const QByteArray other = "[Added Associations]\nimage/png=gimp.desktop;\n\n";
    // In the first row the new line goes below the last entry of its section, before the blank
    // line. In the last row our entry stands second, so another program is the default and
    // unregistering leaves the list as it is.
    const Case cases[] = {
        {"appended to an existing section, other lines kept",
         other + "[Default Applications]\n# comment\ntext/plain=gedit.desktop;\n\n[Removed Associations]\nx/y=z;\n", true,
         other + "[Default Applications]\n# comment\ntext/plain=gedit.desktop;\n" + type.toUtf8() +
             "=karvell.rv.8.desktop;\n\n[Removed Associations]\nx/y=z;\n"},
        {"another program's default moves behind ours",
         "[Default Applications]\n" + type.toUtf8() + "=other.desktop;\n", true,
         "[Default Applications]\n" + type.toUtf8() + "=karvell.rv.8.desktop;other.desktop;\n"},
        {"a section is added when there is none", other, true,
         other + "[Default Applications]\n" + type.toUtf8() + "=karvell.rv.8.desktop;\n"},
        {"unregistering removes only our entry",
         "[Default Applications]\n" + type.toUtf8() + "=karvell.rv.8.desktop;other.desktop;\nimage/png=a.desktop;\n", false,
         "[Default Applications]\n" + type.toUtf8() + "=other.desktop;\nimage/png=a.desktop;\n"},
        {"unregistering our only entry removes the line",
         "[Default Applications]\n" + type.toUtf8() + "=karvell.rv.8.desktop;\nimage/png=a.desktop;\n", false,
         "[Default Applications]\nimage/png=a.desktop;\n"},
        {"another program's default is never removed",
         "[Default Applications]\n" + type.toUtf8() + "=other.desktop;karvell.rv.8.desktop;\n", false,
         "[Default Applications]\n" + type.toUtf8() + "=other.desktop;karvell.rv.8.desktop;\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAll(mimeApps(), c.before));
        EXPECT_TRUE(TRegistryTools::registerFileType("klp", c.enable));
        EXPECT_EQ(readAll(mimeApps()), c.after);
        // Registered means first in the list: the name must follow the equals sign directly, so
        // standing second does not count.
        EXPECT_EQ(TRegistryTools::isFileTypeRegistered("klp"), c.after.contains("=karvell.rv.8.desktop"));
    }
}

TEST_F(FileTypeTest, TheListHasTheTwelveTypesInTheirOrder)
{
    QStringList extensions;
    for (const TRegisteredFileType &type : TRegistryTools::fileTypeList())
        extensions << type.extension;
    EXPECT_EQ(extensions, (QStringList{"flc", "fli", "gif", "iff", "lbm", "cut", "pcx", "png", "klp", "spr", "tga", "bmp"}));
    // Every type the package defines is one of ours, and each of ours is defined by it.
    const QByteArray package = TRegistryTools::mimePackageContent();
    for (const QString &extension : extensions) {
        const QString type = TRegistryTools::mimeTypeOfExtension(extension);
        // Comparing the two answers tests both directions at once: a type of ours missing from the
        // package fails, and so does a system type that it redefines.
        EXPECT_EQ(package.contains(("type=\"" + type + "\"").toUtf8()), TRegistryTools::isOwnMimeType(type)) << extension.toStdString();
    }
}

TEST_F(FileTypeTest, AnUnwritableFolderMakesRegisteringFail)
{
    // A file where the entry's folder should be cannot be written into (also for root).
    ASSERT_TRUE(writeAll(path("data/applications"), "not a folder"));
    EXPECT_FALSE(TRegistryTools::writeProgId());
    EXPECT_FALSE(TRegistryTools::registerFileType("klp", true));
    // The entry comes first; when it fails, neither the default nor a refresh follows, so no type
    // points to an entry that does not exist.
    EXPECT_FALSE(QFileInfo::exists(mimeApps()));
    EXPECT_TRUE(refreshed.isEmpty());

    // A config folder that is a file: the default cannot be stored, and unregistering says so too.
    ASSERT_TRUE(QFile::remove(path("data/applications")));
    // A file can take this name only while no config folder exists, so this step depends on the
    // failed calls above not having created one.
    ASSERT_TRUE(writeAll(path("config"), "not a folder"));
    EXPECT_FALSE(TRegistryTools::registerFileType("klp", true));
    EXPECT_FALSE(TRegistryTools::isFileTypeRegistered("klp"));
}

TEST_F(FileTypeTest, StartupClaimsTheProjectTypeAgainAndFollowsAMovedProgram)
{
    // The startup step also has to delete this entry, which carries 7 instead of 8 in its name.
    ASSERT_TRUE(writeAll(path("data/applications/karvell.rv.7.desktop"), "[Desktop Entry]\n"));
    TRegistryTools::applyDefaultFileTypeRegistration();
    EXPECT_TRUE(TRegistryTools::isFileTypeRegistered("klp"));
    EXPECT_FALSE(QFileInfo::exists(path("data/applications/karvell.rv.7.desktop")));
    EXPECT_EQ(refreshed.size(), 2);

    // Nothing changed: nothing is written again.
    TRegistryTools::applyDefaultFileTypeRegistration();
    EXPECT_EQ(refreshed.size(), 2);

    // The program moved: the entry is rewritten with the new path.
    TRegistryTools::setExecutablePath("/home/u/karvello/karvell");
    // The entry on disk still names the old path, and that difference is what triggers the
    // rewrite.
    EXPECT_FALSE(TRegistryTools::isProgIdRegistrationCurrent());
    TRegistryTools::applyDefaultFileTypeRegistration();
    EXPECT_TRUE(readAll(path("data/applications/karvell.rv.8.desktop")).contains("Exec=\"/home/u/karvello/karvell\" %f\n"));

    // Another program took the type: claimed again.
    const QString type = TRegistryTools::mimeTypeOfExtension("klp");
    ASSERT_TRUE(writeAll(mimeApps(), "[Default Applications]\n" + type.toUtf8() + "=other.desktop;\n"));
    TRegistryTools::applyDefaultFileTypeRegistration();
    EXPECT_TRUE(TRegistryTools::isFileTypeRegistered("klp"));
    // The thumbnailer entry on disk still has the old path, since startup does not replace it, so
    // the command must be built from the current program path and not read from the file.
    EXPECT_EQ(TRegistryTools::getBmpThumbnailHandler(), "\"/home/u/karvello/karvell\" --thumbnail %i %o %s");
}

// The previews of projects come from the program: the start writes the thumbnailer entry where
// there is none, and never changes one that is there (the user's own command stays, also when the
// program moved and its other entries are written anew).
TEST_F(FileTypeTest, StartupWritesAMissingThumbnailerEntryAndLeavesAnExistingOneAlone)
{
    const QString thumbnailer = path("data/thumbnailers/karvell.rv.8.thumbnailer");
    // TryExec takes the bare path, while Exec is a command line and needs the quotes because of
    // the space.
    const QByteArray ours = "[Thumbnailer Entry]\nTryExec=/opt/kar vello/bin/karvell\n"
                            "Exec=\"/opt/kar vello/bin/karvell\" --thumbnail %i %o %s\n"
                            "MimeType=application/x-karvello-project;\n";
    TRegistryTools::applyDefaultFileTypeRegistration();
    EXPECT_EQ(readAll(thumbnailer), ours);
    EXPECT_EQ(TRegistryTools::thumbnailerEntryContent(), ours);
    const QStringList refreshedAtFirst = refreshed;

    const QByteArray users = "[Thumbnailer Entry]\nTryExec=/usr/bin/sandboxed\n"
                             "Exec=/usr/bin/sandboxed karvell --thumbnail %i %o %s\n"
                             "MimeType=application/x-karvello-project;\n";
    ASSERT_TRUE(writeAll(thumbnailer, users));
    TRegistryTools::applyDefaultFileTypeRegistration();
    EXPECT_EQ(readAll(thumbnailer), users);
    EXPECT_EQ(refreshed, refreshedAtFirst) << "nothing else changed, nothing was written";

    TRegistryTools::setExecutablePath("/home/u/karvello/karvell");
    TRegistryTools::applyDefaultFileTypeRegistration();
    EXPECT_TRUE(readAll(path("data/applications/karvell.rv.8.desktop")).contains("Exec=\"/home/u/karvello/karvell\" %f\n"));
    EXPECT_EQ(readAll(thumbnailer), users);

    // By now the desktop entry already has the new path, so the missing file alone is reason
    // enough to write it, with the present program path.
    ASSERT_TRUE(QFile::remove(thumbnailer));
    TRegistryTools::applyDefaultFileTypeRegistration();
    EXPECT_TRUE(readAll(thumbnailer).contains("Exec=\"/home/u/karvello/karvell\" --thumbnail %i %o %s\n"));
}

// A file that cannot be written does not keep the desktop from learning of those that were: the
// database of each file written is refreshed, and the start still claims the project type when
// only the thumbnailer entry failed.
TEST_F(FileTypeTest, WhatWasWrittenIsAnnouncedThoughALaterFileFailed)
{
    const QString mimeRefresh = "update-mime-database " + path("data/mime");
    const QString desktopRefresh = "update-desktop-database " + path("data/applications");
    const struct {
        const char *what;
        const char *blocked; // a file where this folder should be
        // True when both the desktop entry and the MIME package could be written; the package file
        // and the default for klp are expected exactly then.
        bool progIdWritten;
        QStringList refreshes;
    } cases[] = {
        {"the thumbnailer entry fails", "data/thumbnailers", true, {mimeRefresh, desktopRefresh}},
        {"the MIME package fails", "data/mime/packages", false, {desktopRefresh}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one fixture, so the recorded commands, the data folder and the default
        // list are cleared by hand before each.
        refreshed.clear();
        ASSERT_TRUE(QDir(path("data")).removeRecursively() || !QFileInfo::exists(path("data")));
        QFile::remove(mimeApps());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(c.blocked)).absolutePath()));
        ASSERT_TRUE(writeAll(path(c.blocked), "not a folder"));

        TRegistryTools::applyDefaultFileTypeRegistration();
        EXPECT_TRUE(QFileInfo::exists(path("data/applications/karvell.rv.8.desktop")));
        EXPECT_EQ(QFileInfo::exists(path("data/mime/packages/karvell.rv.8.xml")), c.progIdWritten);
        EXPECT_EQ(TRegistryTools::isFileTypeRegistered("klp"), c.progIdWritten);
        // The thumbnailer has no refresh of its own, so its failure leaves both commands, while a
        // failed package drops only the MIME one.
        EXPECT_EQ(refreshed, c.refreshes);
    }
}
