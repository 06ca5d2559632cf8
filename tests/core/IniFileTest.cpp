/*
 * Exercises TIniFile against real files in a temporary folder that each test gets afresh. A test
 * writes raw bytes or starts from an absent file, lets a TIniFile read and change the content in
 * memory, saves through UpdateFile or the destructor, and then compares the bytes on disk or reads
 * them with a new TIniFile. The inner blocks matter: they end the life of the first object, and
 * with it a pending save, before the file is examined. The modified flag tells whether changes are
 * still unsaved.
 */
#include <gtest/gtest.h>

#include "core/IniFile.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

class IniFileFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FFolder.isValid()); }

    QString path(const QString &name) const { return FFolder.path() + "/" + name; }
    // The helper returns void because the ASSERT macros need that. The file is opened without text
    // mode, so the CR and LF bytes reach the disk exactly as given.
    void writeBytes(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QByteArray readBytes(const QString &name) const
    {
        QFile file(path(name));
        // The marker tells a file that cannot be opened from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Removed with the fixture, after the TIniFile objects of the test body have been destroyed
    // and have saved their last changes.
    QTemporaryDir FFolder;
};

const QByteArray handWritten = "; made by hand\r\n"
                               "stray=1\r\n"
                               "[Settings]\r\n"
                               "  zoomLevel =  4 \r\n"
                               "name=a=b\r\n"
                               "not a key\r\n"
                               "\r\n"
                               "[Numbers]\n" // a lone LF ends a line as well
                               "hex=0x1F\r\n"
                               "dollar=$FF\r\n"
                               "neg=-12\r\n"
                               "bad=12x\r\n"
                               "big=2147483648\r\n"
                               "small=-2147483648\r\n"
                               "allBits=$FFFFFFFF\r\n"
                               "flag=7\r\n"
                               "off=0\r\n"
                               "real=1.5\r\n";

TEST_F(IniFileFixture, ReadsHandWrittenFile)
{
    writeBytes("a.ini", handWritten);
    const TIniFile ini(path("a.ini"));

    EXPECT_EQ(ini.ReadString("settings", "ZOOMLEVEL", "-"), "4"); // names without regard to case, trimmed
    EXPECT_EQ(ini.ReadString("Settings", "name", "-"), "a=b");     // split at the first "="
    EXPECT_EQ(ini.ReadString("Settings", "not a key", "-"), "-");
    EXPECT_EQ(ini.ReadString("", "stray", "-"), "-"); // lines before the first section are no keys
    EXPECT_EQ(ini.ReadString("Missing", "name", "dflt"), "dflt");

    struct IntCase {
        const char *ident;
        int32_t expected;
    };
    // Both 0x and $ introduce hex: 0x1F is 31 and $FF is 255. 2147483648 is one above the largest
    // int32_t and 12x is no number, so both give the default 99, while -2147483648 just fits.
    // $FFFFFFFF is taken as a bit pattern and becomes -1.
    const std::vector<IntCase> ints = {{"hex", 31},          {"dollar", 255},  {"neg", -12},
                                       {"bad", 99},          {"big", 99},      {"small", INT32_MIN},
                                       {"allBits", -1},      {"missing", 99}};
    for (const IntCase &c : ints)
        EXPECT_EQ(ini.ReadInteger("Numbers", c.ident, 99), c.expected) << c.ident;
    // The defaults for flag and off are the opposite of the expected results, so they cannot hide
    // a failed read; bad is no number and falls back to its default.
    EXPECT_TRUE(ini.ReadBool("Numbers", "flag", false));
    EXPECT_FALSE(ini.ReadBool("Numbers", "off", true));
    EXPECT_TRUE(ini.ReadBool("Numbers", "bad", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Numbers", "real", 0.0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Numbers", "bad", 2.5), 2.5);

    QStringList list;
    ini.ReadSection("Settings", list);
    EXPECT_EQ(list, QStringList({"zoomLevel", "name"}));
    ini.ReadSections(list);
    EXPECT_EQ(list, QStringList({"Settings", "Numbers"}));
    ini.ReadSectionValues("Settings", list);
    EXPECT_EQ(list, QStringList({"zoomLevel=4", "name=a=b"}));
    EXPECT_TRUE(ini.ValueExists("SETTINGS", "name"));
    EXPECT_FALSE(ini.ValueExists("Settings", "not a key"));
    EXPECT_TRUE(ini.SectionExists("numbers"));
    EXPECT_FALSE(ini.SectionExists("Missing"));
    EXPECT_FALSE(ini.modified());
}

TEST_F(IniFileFixture, WritesTheExactFileForm)
{
    {
        TIniFile ini(path("new.ini"));
        ini.WriteInteger("a", "x", -8355712);
        ini.WriteString("a", "y", "text");
        ini.WriteBool("b", "flag", false);
        ini.WriteBool("b", "on", true);
        ini.WriteFloat("b", "real", 0.25);
        // It matches the existing x, so the value changes in place: the first spelling and
        // position stay, and -8355712 becomes 1.
        ini.WriteString("A", "X", "1"); // the same key, spelled otherwise
        EXPECT_TRUE(ini.modified());
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_FALSE(ini.modified());
    }
    // Booleans are written as 0 and 1, lines end in CR LF, and a blank line follows each section.
    EXPECT_EQ(readBytes("new.ini"), QByteArray("[a]\r\nx=1\r\ny=text\r\n\r\n"
                                               "[b]\r\nflag=0\r\non=1\r\nreal=0.25\r\n\r\n"));
}

TEST_F(IniFileFixture, RewriteKeepsCommentsAndOtherLines)
{
    writeBytes("a.ini", handWritten);
    {
        TIniFile ini(path("a.ini"));
        ini.WriteInteger("Settings", "zoomLevel", 5);
        ini.EraseSection("numbers");
        ini.WriteString("Settings", "added", "new");
        ASSERT_TRUE(ini.UpdateFile());
    }
    // The changed line loses its spaces, the new key goes after the section's last non-blank line,
    // and the lines before the first section stay although they hold no readable key.
    EXPECT_EQ(readBytes("a.ini"), QByteArray("; made by hand\r\nstray=1\r\n"
                                             "[Settings]\r\nzoomLevel=5\r\nname=a=b\r\nnot a key\r\nadded=new\r\n\r\n"));
}

TEST_F(IniFileFixture, RoundTripAndDeletion)
{
    {
        TIniFile ini(path("r.ini"));
        ini.WriteString("s", "unicode", QString::fromUtf8("Grüße €"));
        ini.WriteString("s", "path", "C:\\data\\x.png");
        ini.WriteString("s", "gone", "1");
        ini.WriteString("t", "k", "v");
        ini.DeleteKey("s", "gone");
        // Not written explicitly: destruction writes what changed.
    }
    TIniFile ini(path("r.ini"));
    EXPECT_EQ(ini.ReadString("s", "unicode", ""), QString::fromUtf8("Grüße €"));
    EXPECT_EQ(ini.ReadString("s", "path", ""), "C:\\data\\x.png");
    EXPECT_FALSE(ini.ValueExists("s", "gone"));
    EXPECT_EQ(ini.ReadString("t", "k", ""), "v");
    ini.EraseSection("t");
    EXPECT_TRUE(ini.modified());
    EXPECT_FALSE(ini.SectionExists("t"));
}

TEST_F(IniFileFixture, ReadsByteOrderMarksAndWindows1252)
{
    writeBytes("bom8.ini", QByteArray("\xEF\xBB\xBF[s]\r\nk=\xC3\xBC\r\n"));
    EXPECT_EQ(TIniFile(path("bom8.ini")).ReadString("s", "k", ""), QString(QChar(0xFC)));

    // FF FE is the little-endian UTF-16 mark; each ASCII character then becomes its byte followed
    // by a zero byte.
    QByteArray utf16("\xFF\xFE");
    for (char c : QByteArray("[s]\r\nk=v\r\n")) {
        utf16.append(c);
        utf16.append('\0');
    }
    writeBytes("bom16.ini", utf16);
    EXPECT_EQ(TIniFile(path("bom16.ini")).ReadString("s", "k", ""), "v");

    // E9 followed by a space is not valid UTF-8, so the text has to be read as Windows-1252, where
    // E9 is é and 80 is €; in Latin-1, 80 would be a control character.
    writeBytes("ansi.ini", QByteArray("[s]\r\nk=caf\xE9 \x80\r\n"));
    EXPECT_EQ(TIniFile(path("ansi.ini")).ReadString("s", "k", ""), QString::fromUtf8("café €"));
}

TEST_F(IniFileFixture, TruncatedAndGarbageInputDoNotCrash)
{
    writeBytes("cut.ini", "[sec");
    {
        const TIniFile ini(path("cut.ini"));
        QStringList sections;
        ini.ReadSections(sections);
        EXPECT_TRUE(sections.isEmpty());
    }
    writeBytes("cut2.ini", "[sec]\r\nkey");
    EXPECT_EQ(TIniFile(path("cut2.ini")).ReadString("sec", "key", "d"), "d");

    QByteArray garbage(4096, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. The line feed
    // put before [after] ends the last garbage line, which would otherwise swallow the header.
    QRandomGenerator random(1234);
    for (char &c : garbage)
        c = static_cast<char>(random.bounded(256));
    garbage.append("\n[after]\nk=v\n");
    writeBytes("garbage.ini", garbage);
    const TIniFile ini(path("garbage.ini"));
    EXPECT_EQ(ini.ReadString("after", "k", ""), "v");
    EXPECT_EQ(ini.ReadInteger("nothing", "k", 5), 5);
}

TEST_F(IniFileFixture, MissingFileAndFailedUpdate)
{
    // A file that cannot be read gives no error here, just defaults. The failed save keeps both
    // the value in memory and the modified flag, so a later save can try again.
    TIniFile ini(path("no/such/folder/x.ini"));
    EXPECT_EQ(ini.ReadString("s", "k", "d"), "d");
    ini.WriteString("s", "k", "v");
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_TRUE(ini.modified()); // still unsaved
    EXPECT_EQ(ini.ReadString("s", "k", "d"), "v");
}

TEST_F(IniFileFixture, UnchangedFileIsNotRewritten)
{
    writeBytes("keep.ini", "[s]\nk = v\n");
    {
        TIniFile ini(path("keep.ini"));
        // The stored value reads as "v" without its spaces, so nothing counts as changed. A save
        // would have turned the line into "k=v" with CR LF, and the byte comparison below would
        // show it.
        ini.WriteString("s", "k", "v"); // the same value
        EXPECT_FALSE(ini.modified());
    }
    EXPECT_EQ(readBytes("keep.ini"), QByteArray("[s]\nk = v\n"));
}

// Large sections: every key is found through a hash, and a key that is not there costs no scan.
// At these sizes a look-up that walked the section would take minutes.
TEST_F(IniFileFixture, LargeSectionsFindEveryKeyAndSaveThemInOrder)
{
    constexpr int keyCount = 60000;
    {
        // Big is written first, so it heads the section list; the 2000 sections after it make
        // 2001.
        TIniFile ini(path("big.ini"));
        for (int i = 0; i < keyCount; ++i)
            ini.WriteInteger("Big", QStringLiteral("key.%1").arg(i), i);
        for (int i = 0; i < 2000; ++i)
            ini.WriteString(QStringLiteral("section-%1").arg(i), "k", QString::number(i));
        ASSERT_TRUE(ini.UpdateFile());
    }
    const TIniFile ini(path("big.ini"));
    // Mismatches are counted, so a broken look-up gives one failure instead of up to 120000.
    int wrong = 0;
    for (int i = 0; i < keyCount; ++i) {
        // The names are in capitals, unlike the stored spelling, so the hash has to ignore case
        // just as the comparison does.
        if (ini.ReadInteger("BIG", QStringLiteral("KEY.%1").arg(i), -1) != i)
            ++wrong;
        if (ini.ValueExists("Big", QStringLiteral("absent.%1").arg(i)))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    QStringList names;
    ini.ReadSection("big", names);
    ASSERT_EQ(names.size(), keyCount);
    EXPECT_EQ(names.front(), "key.0");
    EXPECT_EQ(names.back(), QStringLiteral("key.%1").arg(keyCount - 1));
    ini.ReadSections(names);
    ASSERT_EQ(names.size(), 2001);
    EXPECT_EQ(names.at(1), "section-0");
    EXPECT_EQ(ini.ReadString("SECTION-1999", "K", "-"), "1999");
}

// The hashes answer exactly as a walk through the file would: the first of two sections or keys
// of the same name, names compared without regard to case (beyond ASCII too), and after keys or
// sections are removed the remaining ones are still found.
TEST_F(IniFileFixture, DuplicateNamesAndRemovalsAnswerLikeAWalk)
{
    writeBytes("dup.ini", QByteArray("[Straße]\r\n"
                                     "Größe=1\r\n"
                                     "größe=2\r\n"
                                     "other=3\r\n"
                                     "[ΣΟΦΊΑ]\r\n"
                                     "a=first\r\n"
                                     "[straße]\r\n"
                                     "größe=4\r\n"
                                     "late=5\r\n"));
    TIniFile ini(path("dup.ini"));
    EXPECT_EQ(ini.ReadString(QString::fromUtf8("STRASSE"), QString::fromUtf8("größe"), "-"), "-"); // no full folding
    // Größe and größe are the same name here, and the first line wins: 1, not 2.
    EXPECT_EQ(ini.ReadString(QString::fromUtf8("STRAßE"), QString::fromUtf8("GRÖßE"), "-"), "1");
    EXPECT_EQ(ini.ReadString(QString::fromUtf8("σοφία"), "A", "-"), "first"); // Σ and σ, Ί and ί
    EXPECT_EQ(ini.ReadString(QString::fromUtf8("σοφίας"), "a", "-"), "-");
    // The second section of the name is written back but not read.
    EXPECT_EQ(ini.ReadString(QString::fromUtf8("straße"), "late", "-"), "-");
    EXPECT_FALSE(ini.ValueExists(QString::fromUtf8("straße"), "late"));

    ini.DeleteKey(QString::fromUtf8("STRASSE"), "other"); // no such section: nothing happens
    EXPECT_FALSE(ini.modified());
    // Deleting just the first line would uncover größe=2. The größe=4 in the second section of the
    // name stays hidden and untouched, as the saved bytes below show.
    ini.DeleteKey(QString::fromUtf8("Straße"), QString::fromUtf8("GRÖßE")); // both lines of the name
    EXPECT_EQ(ini.ReadString(QString::fromUtf8("Straße"), QString::fromUtf8("größe"), "-"), "-");
    EXPECT_EQ(ini.ReadString(QString::fromUtf8("Straße"), "other", "-"), "3");
    ini.WriteString(QString::fromUtf8("Straße"), QString::fromUtf8("größe"), "6");

    // This section lies between the two of the other name, so removing it moves the later one up;
    // look-ups must still lead to the first Straße.
    ini.EraseSection(QString::fromUtf8("σοφία"));
    EXPECT_FALSE(ini.SectionExists(QString::fromUtf8("ΣΟΦΊΑ")));
    EXPECT_EQ(ini.ReadString(QString::fromUtf8("Straße"), "other", "-"), "3");
    EXPECT_EQ(ini.ReadString(QString::fromUtf8("Straße"), QString::fromUtf8("größe"), "-"), "6");
    ini.WriteString("new", "k", "v"); // appended after both sections of the old name
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(readBytes("dup.ini"), QByteArray("[Straße]\r\nother=3\r\ngröße=6\r\n\r\n"
                                               "[straße]\r\ngröße=4\r\nlate=5\r\n\r\n"
                                               "[new]\r\nk=v\r\n\r\n"));

    // Erasing removes every section of the name; the name then starts afresh at the end.
    ini.EraseSection(QString::fromUtf8("STRAßE"));
    ini.WriteString(QString::fromUtf8("straße"), "again", "1");
    QStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections, QStringList({"new", QString::fromUtf8("straße")}));
    EXPECT_EQ(ini.ReadString(QString::fromUtf8("Straße"), "late", "-"), "-");
}

// Reading skips one byte-order mark. A file that begins with two keeps the second as the first
// character of its first line, and so must the file written back: it gets a mark of its own.
TEST_F(IniFileFixture, LeadingByteOrderMarkCharacterSurvivesSaveAndLoad)
{
    const QByteArray mark("\xEF\xBB\xBF");
    writeBytes("mark.ini", mark + mark + "x=1\r\n[s]\r\nk=v\r\n");
    // The first round adds the key and the second replaces its value. Both times the file has to
    // hold exactly two marks; otherwise marks would be lost or pile up over repeated saves.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TIniFile ini(path("mark.ini"));
        EXPECT_EQ(ini.ReadString("s", "k", "-"), "v");
        ini.WriteInteger("s", "round", round);
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_EQ(readBytes("mark.ini"),
                  mark + mark + "x=1\r\n[s]\r\nk=v\r\nround=" + QByteArray::number(round) + "\r\n\r\n");
    }
    // A character U+FEFF later in the text needs no mark.
    {
        TIniFile ini(path("inner.ini"));
        ini.WriteString("s", QString(QChar(0xFEFF)) + "k", "v");
        ASSERT_TRUE(ini.UpdateFile());
    }
    // The file begins with "[", so the character is written where it stands, as part of the key
    // name, and no mark is added at the front.
    EXPECT_EQ(readBytes("inner.ini"), QByteArray("[s]\r\n") + mark + "k=v\r\n\r\n");
    EXPECT_EQ(TIniFile(path("inner.ini")).ReadString("s", QString(QChar(0xFEFF)) + "K", "-"), "v");
}

} // namespace
