#include <gtest/gtest.h>

#include "TestFiles.h"
#include "FileSizeLimit.h"
#include "core/IniFile.h"
#include "core/SaveFile.h"
#include "core/StringMap.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <functional>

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

} // namespace
