#include <gtest/gtest.h>

#include "TestFiles.h"
#include "FileSizeLimit.h"
#include "core/IniFile.h"
#include "core/MemIniFile.h"
#include "core/SaveFile.h"
#include "core/StringMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString longText = QString(4000, QLatin1Char('x'));

// Each saver writes far more than the file-size limit lets through; the limit is met while
// the buffer is flushed, which is where a plain commit would not notice it.
struct Saver {
    const char *name;
    std::function<bool(const QString &)> save;
};

const Saver savers[] = {
    {"commitSaveFile",
     [](const QString &fileName) {
         QSaveFile file(fileName);
         if (!file.open(QIODevice::WriteOnly))
             return false;
         file.write(longText.toUtf8());
         return commitSaveFile(file);
     }},
    {"ini file",
     [](const QString &fileName) {
         TIniFile ini(fileName);
         ini.WriteString(QStringLiteral("Section"), QStringLiteral("Key"), longText);
         return ini.UpdateFile();
     }},
    {"string map",
     [](const QString &fileName) {
         TStringMap map;
         map.put(QStringLiteral("key"), longText);
         return map.save(fileName, false).isEmpty();
     }},
};

TEST(SaveFile, AFullDiskLeavesTheOldFileAsItWas)
{
    for (const Saver &saver : savers) {
        SCOPED_TRACE(saver.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString fileName = dir.filePath(QStringLiteral("kept.txt"));
        const QByteArray old("[Section]\r\nKey=old\r\n");
        writeFileBytes(fileName, old);
        bool saved = true;
        {
            FileSizeLimit limit(64);
            ASSERT_TRUE(limit.isActive());
            saved = saver.save(fileName);
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(fileBytes(fileName), old);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.txt")});
        // Without the limit the same save goes through.
        EXPECT_TRUE(saver.save(fileName));
        EXPECT_GE(fileBytes(fileName).size(), 4000);
    }
}

// Writers that put a temporary file in place: QSaveFile (through commitSaveFile) and the calls
// for writers that make their file by other means.
const Saver replacingSavers[] = {
    savers[0],
    {"memory ini file",
     [](const QString &fileName) {
         TMemIniFile ini(fileName, QStringConverter::Utf8);
         ini.WriteString(QStringLiteral("Section"), QStringLiteral("Key"), longText);
         return ini.UpdateFile();
     }},
    {"replaceFileWith",
     [](const QString &fileName) {
         const QString target = saveTargetFileName(fileName);
         const QString temporary = target + QStringLiteral(".new");
         QFile file(temporary);
         if (!file.open(QIODevice::WriteOnly) || file.write(longText.toUtf8()) != longText.size())
             return false;
         file.close();
         ::chmod(QFile::encodeName(temporary).constData(), 0600); // as a private temporary file is made
         return replaceFileWith(temporary, target);
     }},
};

mode_t modeOf(const QString &fileName)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(fileName).constData(), &info) == 0 ? info.st_mode : 0;
}

// A replaced file keeps its permissions, a new one gets the usual ones, and a name that is a
// symbolic link (also to a file not there yet) is saved through: the link stays a link.
TEST(SaveFile, ReplacingKeepsPermissionsAndSavesThroughLinks)
{
    const mode_t savedMask = ::umask(022);
    for (const Saver &saver : replacingSavers) {
        SCOPED_TRACE(saver.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
        const QString kept = dir.filePath(QStringLiteral("real/kept.txt"));
        writeFileBytes(kept, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
        const QString link = dir.filePath(QStringLiteral("link.txt"));
        ASSERT_EQ(::symlink("real/kept.txt", QFile::encodeName(link).constData()), 0);
        const QString dangling = dir.filePath(QStringLiteral("dangling.txt"));
        ASSERT_EQ(::symlink("real/new.txt", QFile::encodeName(dangling).constData()), 0);

        ASSERT_TRUE(saver.save(link));
        EXPECT_TRUE(S_ISLNK(modeOf(link)));
        EXPECT_EQ(modeOf(kept) & 07777, 0640u);
        EXPECT_GE(fileBytes(kept).size(), 4000);

        ASSERT_TRUE(saver.save(dangling));
        EXPECT_TRUE(S_ISLNK(modeOf(dangling)));
        EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("real/new.txt"))) & 07777, 0644u);

        const QString plain = dir.filePath(QStringLiteral("plain.txt"));
        ASSERT_TRUE(saver.save(plain));
        EXPECT_EQ(modeOf(plain) & 07777, 0644u);
        EXPECT_EQ(QDir(dir.filePath(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList({QStringLiteral("kept.txt"), QStringLiteral("new.txt")}));
    }
    ::umask(savedMask);
}

// Files kept together are replaced together: when one of them cannot be put in place, the ones
// already replaced get their old files back (with their permissions) and a new one goes again.
TEST(SaveFile, FilesReplacedTogetherAreAllReplacedOrNoneIs)
{
    const mode_t savedMask = ::umask(022);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto at = [&dir](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    writeFileBytes(at("picture"), "old picture");
    ASSERT_EQ(::chmod(QFile::encodeName(at("picture")).constData(), 0640), 0);
    // The third target cannot take a file: a folder holds its name.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("blocked/inside")));
    for (const char *name : {"picture.new", "palette.new", "blocked.new"}) {
        writeFileBytes(at(name), QByteArray("new ") + name);
        ASSERT_EQ(::chmod(QFile::encodeName(at(name)).constData(), 0600), 0);
    }

    EXPECT_FALSE(replaceFilesWith({{at("picture.new"), at("picture")},
                                   {at("palette.new"), at("palette")},
                                   {at("blocked.new"), at("blocked")}}));
    EXPECT_EQ(fileBytes(at("picture")), "old picture");
    EXPECT_EQ(modeOf(at("picture")) & 07777, 0640u);
    EXPECT_FALSE(QFileInfo::exists(at("palette")));
    EXPECT_TRUE(QFileInfo(at("blocked")).isDir());
    // Only the temporary that was never renamed is left, for its writer to remove.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("blocked.new"), QStringLiteral("picture")}));

    for (const char *name : {"picture.new", "palette.new"}) {
        writeFileBytes(at(name), QByteArray("new ") + name);
        ASSERT_EQ(::chmod(QFile::encodeName(at(name)).constData(), 0600), 0);
    }
    EXPECT_TRUE(replaceFilesWith({{at("picture.new"), at("picture")}, {at("palette.new"), at("palette")}}));
    EXPECT_EQ(fileBytes(at("picture")), "new picture.new");
    EXPECT_EQ(fileBytes(at("palette")), "new palette.new");
    EXPECT_EQ(modeOf(at("picture")) & 07777, 0640u);
    EXPECT_EQ(modeOf(at("palette")) & 07777, 0644u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("blocked.new"), QStringLiteral("palette"), QStringLiteral("picture")}));
    ::umask(savedMask);
}

} // namespace
