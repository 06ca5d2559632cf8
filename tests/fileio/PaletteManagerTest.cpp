#include "fileio/PaletteManager.h"

#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <memory>

namespace {

// A palette folder of raw 768-byte palettes written by hand; the first entry carries a marker so
// a palette can be told from the file it came from.
class PaletteManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        initializeTextTable();
        FAccessors = std::make_unique<TFileAccessorManager>();
        FRoot = FHome.filePath(QStringLiteral("palettes"));
        ASSERT_TRUE(QDir().mkpath(FRoot));
    }
    void TearDown() override
    {
        FAccessors.reset();
        finalizeTextTable();
    }

    // relative: below the palette folder, subfolders created.
    QString writePalette(const QString &relative, uint8_t marker)
    {
        QByteArray bytes(768, '\0');
        bytes[0] = char(marker);
        bytes[1] = char(255 - marker);
        return writeFile(relative, bytes);
    }
    QString writeFile(const QString &relative, const QByteArray &bytes)
    {
        const QString name = FRoot + QLatin1Char('/') + relative;
        QDir().mkpath(name.left(name.lastIndexOf(QLatin1Char('/'))));
        QFile file(name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return name;
    }
    QStringList titles(const TColorPaletteManager &manager) const
    {
        QStringList list;
        for (const auto &palette : manager.colorPalettes())
            list << palette->title;
        return list;
    }

    QTemporaryDir FHome;
    std::unique_ptr<TFileAccessorManager> FAccessors;
    QString FRoot; // without a trailing "/"
};

// Files directly in the folder and one to four subfolders below it.
TEST_F(PaletteManagerTest, DepthRuleCountsSeparatorsOfTheFolderString)
{
    writePalette(QStringLiteral("p0.pal"), 0);
    writePalette(QStringLiteral("a/p1.pal"), 1);
    writePalette(QStringLiteral("a/b/p2.pal"), 2);
    writePalette(QStringLiteral("a/b/c/p3.pal"), 3);
    writePalette(QStringLiteral("a/b/c/d/p4.pal"), 4);

    struct Case {
        const char *suffix;
        QStringList expectedTitles;
    };
    // Without the trailing "/" titles are relative to the folder's parent (the folder part of the
    // string), so they begin with the folder's own name.
    const Case cases[] = {
        {"", {"palettes/a/b/p2.pal", "palettes/a/p1.pal", "palettes/p0.pal"}},
        {"/", {"a/b/c/p3.pal", "a/b/p2.pal", "a/p1.pal", "p0.pal"}},
    };
    for (const Case &c : cases) {
        TColorPaletteManager manager(FAccessors.get());
        manager.loadPalettes(FRoot + QString::fromLatin1(c.suffix), 100);
        manager.sort();
        EXPECT_EQ(titles(manager), c.expectedTitles) << "folder suffix '" << c.suffix << "'";
        for (const auto &palette : manager.colorPalettes()) {
            EXPECT_TRUE(QFile::exists(palette->fileName)) << palette->fileName.toStdString();
            EXPECT_FALSE(palette->fileName.contains(QStringLiteral("//")));
            const int marker = palette->fileName.at(palette->fileName.size() - 5).digitValue();
            EXPECT_EQ(palette->RGBTable[0].red, marker);
            EXPECT_EQ(palette->RGBTable[0].green, 255 - marker);
        }
    }
}

// 150 files: the first 100 in enumeration order are kept, then sorted by full name. A subfolder
// is searched where its name comes, so "a/" files are found before "a.pal" although they sort
// after it ("." below "/").
TEST_F(PaletteManagerTest, StopsAtTheLimitAndSortsOrdinally)
{
    for (int i = 0; i < 150; ++i)
        writePalette(QStringLiteral("p%1.pal").arg(i, 3, 10, QLatin1Char('0')), uint8_t(i));
    writePalette(QStringLiteral("a/x.pal"), 1);
    writePalette(QStringLiteral("a.pal"), 2);
    writePalette(QStringLiteral("Z.pal"), 3);

    TColorPaletteManager manager(FAccessors.get());
    manager.loadPalettes(FRoot, 100);
    ASSERT_EQ(manager.count(), 100);
    // Found: Z.pal, a/x.pal, a.pal, p000 .. p096.
    EXPECT_EQ(titles(manager).first(), QStringLiteral("palettes/Z.pal"));
    EXPECT_EQ(titles(manager).at(1), QStringLiteral("palettes/a/x.pal"));
    EXPECT_EQ(titles(manager).last(), QStringLiteral("palettes/p096.pal"));

    manager.sort();
    const QStringList sorted = titles(manager);
    EXPECT_EQ(sorted.at(0), QStringLiteral("palettes/Z.pal")); // upper case before lower
    EXPECT_EQ(sorted.at(1), QStringLiteral("palettes/a.pal"));
    EXPECT_EQ(sorted.at(2), QStringLiteral("palettes/a/x.pal"));
    EXPECT_FALSE(sorted.contains(QStringLiteral("palettes/p097.pal")));

    // A new load starts from an empty list.
    manager.loadPalettes(FRoot + QStringLiteral("/a"), 100);
    EXPECT_EQ(titles(manager), QStringList{QStringLiteral("a/x.pal")});
}

// Unknown, damaged and non-regular files are skipped without stopping the search; a pipe named
// like a palette must not block the read.
TEST_F(PaletteManagerTest, SkipsWhatNoPaletteAccessorReads)
{
    writeFile(QStringLiteral("notes.txt"), QByteArray("GIMP is not at the start\n"));
    writeFile(QStringLiteral("short.pal"), QByteArray(100, '\1'));
    writeFile(QStringLiteral("broken.gpl"), QByteArray("GIMP but no palette\n"));
    ASSERT_EQ(mkfifo((FRoot + QStringLiteral("/pipe.pal")).toLocal8Bit().constData(), 0600), 0);
    writePalette(QStringLiteral("good.pal"), 7);
    QDir().mkpath(FRoot + QStringLiteral("/empty"));

    TColorPaletteManager manager(FAccessors.get());
    manager.loadPalettes(FRoot + QLatin1Char('/'), 100);
    EXPECT_EQ(titles(manager), QStringList{QStringLiteral("good.pal")});

    for (const QString &folder : {QString(), FHome.filePath(QStringLiteral("missing"))}) {
        manager.loadPalettes(folder, 100);
        EXPECT_EQ(manager.count(), 0);
    }
    manager.loadPalettes(FRoot, 0);
    EXPECT_EQ(manager.count(), 0);
}

} // namespace
