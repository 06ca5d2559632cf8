/*
 * Checks how an INI file is loaded into memory, queried, edited and written back, mostly by
 * comparing exact bytes on disk. A test puts raw bytes into a temporary folder, constructs a
 * TMemIniFile on that path, which loads them, and then reads or edits the image. Edits stay in
 * memory until UpdateFile, or until destruction when auto-save is on, so the input must exist
 * before the object is made and the result is read only after one of those two. Modified() tells
 * whether the image holds unsaved changes. The last test exercises THashedStringList by itself,
 * following its look-ups through each kind of change.
 */
#include <gtest/gtest.h>

#include "core/MemIniFile.h"

#include <QByteArray>
#include <QHash>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Each test gets a fixture object of its own, hence an empty folder that QTemporaryDir removes
// when the test ends. File names such as "a.ini" therefore can't collide between tests.
class MemIniFileFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FFolder.isValid()); }

    QString path(const QString &name) const { return FFolder.path() + "/" + name; }
    // A failed ASSERT leaves just this helper, not the calling test, which goes on with a missing
    // or short file. The QFile destructor closes and flushes the file before the caller loads it.
    void writeBytes(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // A file that can't be opened yields a marker text instead of empty bytes, so a comparison can
    // tell a missing file from an empty one.
    QByteArray readBytes(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir FFolder;
};

// Blanks around names and values, a non-key line, a comment, lines before the first header,
// two headers of one name, a non-ASCII value and a tab after a value.
const QByteArray handWritten = "stray=1\r\n"
                               "; a comment\r\n"
                               "[settings]\n"
                               "   zoomLevel  =  4  \r\n"
                               "name=a=b\r"
                               "not a key\r\n"
                               "; dropped\r\n"
                               "caption=Gr\xC3\xBC\xC3\x9F" "e\t\r\n"
                               "\r\n"
                               "[ Layers ]\r\n"
                               "count=2\r\n"
                               "[SETTINGS]\r\n"
                               "zoomLevel=9\r\n";

// Saving adds the mark, ends lines with CR LF, trims blanks around names, values and headers,
// drops comments and lines before the first header, and puts one blank line after each section.
// Lines without "=" survive, and sections of the same name are not merged. The literal is split
// before "e" because that letter is a hex digit and would otherwise be taken into the \x9F escape.
const QByteArray handWrittenSaved = "\xEF\xBB\xBF"
                                    "[settings]\r\n"
                                    "zoomLevel=4\r\n"
                                    "name=a=b\r\n"
                                    "not a key\r\n"
                                    "caption=Gr\xC3\xBC\xC3\x9F" "e\r\n"
                                    "\r\n"
                                    "[Layers]\r\n"
                                    "count=2\r\n"
                                    "\r\n"
                                    "[SETTINGS]\r\n"
                                    "zoomLevel=9\r\n"
                                    "\r\n";

TEST_F(MemIniFileFixture, ParsesHandWrittenFileAndWritesItBackNormalised)
{
    // Both passes expect the same saved bytes: the mark on input is no part of the text, and with
    // UTF-8 given explicitly it is written whether or not the input had one.
    for (const QByteArray &mark : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        SCOPED_TRACE(mark.isEmpty() ? "without byte-order mark" : "with byte-order mark");
        writeBytes("a.ini", mark + handWritten);
        TMemIniFile ini(path("a.ini"), QStringConverter::Utf8);
        EXPECT_FALSE(ini.Modified());

        struct ReadCase {
            const char *section;
            const char *ident;
            QString expected;
        };
        const std::vector<ReadCase> reads = {
            {"Settings", "ZOOMLEVEL", "4"}, // case-insensitive, the first of two sections wins
            {"settings", "name", "a=b"},     // split at the first "="
            {"settings", "caption", QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e")},
            {"settings", "not a key", "-"},
            {"layers", "count", "2"},
            {"", "stray", "-"}, // lines before the first header are dropped
            {"missing", "count", "-"},
        };
        // "-" is the default handed to ReadString, so an expected "-" means that the key was not
        // found.
        for (const ReadCase &c : reads)
            EXPECT_EQ(ini.ReadString(c.section, c.ident, "-"), c.expected) << c.section << "/" << c.ident;

        QStringList list;
        ini.ReadSections(list);
        EXPECT_EQ(list, QStringList({"settings", "Layers", "SETTINGS"}));
        // The list still holds the section names here, so the expected result also shows that the
        // call replaces the contents instead of appending. Only the first of the two same-named
        // sections is listed, and "not a key" is left out because it has no "=".
        ini.ReadSection("settings", list);
        EXPECT_EQ(list, QStringList({"zoomLevel", "name", "caption"}));
        ini.ReadSectionValues("settings", list);
        EXPECT_EQ(list, QStringList({"zoomLevel=4", "name=a=b", "not a key", QString::fromUtf8("caption=Gr\xC3\xBC\xC3\x9F" "e")}));
        EXPECT_TRUE(ini.SectionExists("SETTINGS"));
        EXPECT_TRUE(ini.ValueExists("settings", "Caption"));
        EXPECT_FALSE(ini.ValueExists("settings", "not a key"));

        // Nothing was changed since loading, yet UpdateFile must write all the same: the file on
        // disk goes from the hand-written form to the normalised one.
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_FALSE(ini.Modified());
        EXPECT_EQ(readBytes("a.ini"), handWrittenSaved);
    }
}

TEST_F(MemIniFileFixture, DetectsEncodingWhenNoneIsGiven)
{
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    const QString expected = QString::fromUtf8("\xC3\xA4\xC3\xB6");
    // The first two cases differ only in the mark. In the third, 0xE4 would have to start a
    // three-byte UTF-8 sequence, which 0xF6 can't continue, so the bytes are invalid as UTF-8 and
    // must be read as Windows-1252. The UTF-16 case copies char16_t units in the byte order of the
    // machine, so it matches its mark only on a little-endian one.
    const std::vector<Case> cases = {
        {"UTF-8 without mark", QByteArray("[s]\r\nk=\xC3\xA4\xC3\xB6\r\n")},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF[s]\r\nk=\xC3\xA4\xC3\xB6\r\n")},
        {"Windows-1252", QByteArray("[s]\r\nk=\xE4\xF6\r\n")},
        {"UTF-16 LE with mark", QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(u"[s]\r\nk=\u00E4\u00F6"), 20)},
    };
    for (const Case &c : cases) {
        writeBytes("e.ini", c.bytes);
        TMemIniFile ini(path("e.ini"));
        EXPECT_EQ(ini.ReadString("s", "k", "-"), expected) << c.what;
    }
}

TEST_F(MemIniFileFixture, WritesChangesAndReadsThemBack)
{
    {
        TMemIniFile ini(path("w.ini"), QStringConverter::Utf8);
        EXPECT_FALSE(ini.Modified()); // a missing file gives an empty, unchanged image
        ini.WriteString("Project", "name", "first");
        ini.WriteString("Project", "NAME", "second"); // replaces, keeps the first spelling's place
        ini.WriteInteger("Project", "layers", -3);
        ini.WriteBool("Project", "alpha", true);
        ini.WriteString("Other", "x", "1");
        ini.WriteString("Gone", "y", "2");
        EXPECT_TRUE(ini.Modified());
        ini.EraseSection("gone");
        // Removes the only key of [Other]. The header is still saved, but SectionExists reports
        // false for a section without keys, as the check after reloading shows.
        ini.DeleteKey("other", "X");
        ASSERT_TRUE(ini.UpdateFile());
    }
    EXPECT_EQ(readBytes("w.ini"), QByteArray("\xEF\xBB\xBF[Project]\r\nNAME=second\r\nlayers=-3\r\nalpha=1\r\n\r\n"
                                             "[Other]\r\n\r\n"));
    TMemIniFile again(path("w.ini"), QStringConverter::Utf8);
    EXPECT_EQ(again.ReadString("project", "name", "-"), "second");
    EXPECT_EQ(again.ReadInteger("project", "layers", 0), -3);
    EXPECT_TRUE(again.ReadBool("project", "alpha", false));
    EXPECT_FALSE(again.SectionExists("other")); // a section without keys
}

TEST_F(MemIniFileFixture, WriteSectionValuesReplacesOrAddsWholeSection)
{
    writeBytes("s.ini", "[a]\r\nold=1\r\nolder=2\r\n[b]\r\nk=v\r\n");
    TMemIniFile ini(path("s.ini"), QStringConverter::Utf8);
    // The section is found despite the other case and keeps its old spelling "[a]" and its place
    // before [b], while both old keys go.
    ini.WriteSectionValues("A", {"f0=x.png", "f1=y.png"});
    // An empty list still creates the section, which GetStrings then shows as a bare header and
    // its blank line.
    ini.WriteSectionValues("new", {});
    ini.WriteSectionValues("newer", {"z=1"});
    EXPECT_TRUE(ini.Modified());
    QStringList lines;
    ini.GetStrings(lines);
    EXPECT_EQ(lines, QStringList({"[a]", "f0=x.png", "f1=y.png", "", "[b]", "k=v", "", "[new]", "", "[newer]", "z=1", ""}));
    EXPECT_EQ(ini.ReadString("a", "f1", "-"), "y.png");
    EXPECT_EQ(ini.ReadString("a", "old", "-"), "-");
}

TEST_F(MemIniFileFixture, EraseSectionRemovesEveryDuplicate)
{
    writeBytes("d.ini", "[s]\r\nk=1\r\n[t]\r\nk=2\r\n[S]\r\nk=3\r\n");
    TMemIniFile ini(path("d.ini"));
    // A look-up takes the first match, so erasing only [s] would bring [S] to light and the next
    // read would return "3" instead of the default.
    ini.EraseSection("s");
    EXPECT_EQ(ini.ReadString("s", "k", "-"), "-");
    QStringList names;
    ini.ReadSections(names);
    EXPECT_EQ(names, QStringList({"t"}));
}

TEST_F(MemIniFileFixture, CaseSensitiveFileTellsNamesApart)
{
    writeBytes("c.ini", "[settings]\r\nzoomLevel=4\r\n");
    TMemIniFile ini(path("c.ini"), QStringConverter::Utf8, true);
    EXPECT_EQ(ini.ReadString("Settings", "zoomLevel", "-"), "-");
    EXPECT_EQ(ini.ReadString("settings", "zoomlevel", "-"), "-");
    EXPECT_EQ(ini.ReadString("settings", "zoomLevel", "-"), "4");
    // Switching the option after loading must also affect names already in the image, so any
    // look-up data built under the old rule can't be reused.
    ini.setCaseSensitive(false);
    EXPECT_EQ(ini.ReadString("SETTINGS", "ZOOMLEVEL", "-"), "4");
}

TEST_F(MemIniFileFixture, ModifiedFlagAutoSaveAndClear)
{
    writeBytes("m.ini", "[s]\r\nk=1\r\n");
    {
        TMemIniFile ini(path("m.ini"));
        ini.WriteString("s", "k", "2"); // without auto-save the change is not written
    }
    EXPECT_EQ(readBytes("m.ini"), QByteArray("[s]\r\nk=1\r\n"));
    {
        TMemIniFile ini(path("m.ini"));
        // With auto-save on, the destructor at the end of this block writes the change; there is
        // no UpdateFile call.
        ini.setAutoSave(true);
        ini.WriteString("s", "k", "3");
    }
    // The added blank line shows that the whole file was written anew. No mark appears, because
    // the encoding was detected from a file without one; the tests that pass Utf8 explicitly do
    // get it.
    EXPECT_EQ(readBytes("m.ini"), QByteArray("[s]\r\nk=3\r\n\r\n"));

    TMemIniFile ini(path("m.ini"));
    // Removing something that isn't there changes nothing, so the flag must stay unset. Clear
    // follows the same rule: it sets the flag only if there was content to drop.
    ini.DeleteKey("s", "missing");
    ini.EraseSection("missing");
    EXPECT_FALSE(ini.Modified());
    ini.Clear();
    EXPECT_TRUE(ini.Modified()); // it held a section
    TMemIniFile empty(path("none.ini"));
    empty.Clear();
    EXPECT_FALSE(empty.Modified());
}

TEST_F(MemIniFileFixture, FailedUpdateKeepsChangesPending)
{
    // The parent folders don't exist and saving doesn't create them, so the write fails and the
    // flag must stay set for a later attempt.
    TMemIniFile ini(path("no/such/folder/x.ini"));
    ini.WriteString("s", "k", "v");
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_TRUE(ini.Modified());
    // Braces are needed: with parentheses this line would declare a function instead of an object.
    TMemIniFile unnamed{QString()};
    unnamed.WriteString("s", "k", "v");
    EXPECT_FALSE(unnamed.UpdateFile());
}

// Reals never follow the running locale: written with ".", read with "." or ",".
TEST_F(MemIniFileFixture, RealsIgnoreTheProcessLocale)
{
    // Holds the current default locale for restoring below, since the default is process-wide and
    // would leak into later tests. The block between uses only EXPECT checks, which don't return
    // early, so a failed check can't skip the restore.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        TMemIniFile ini(path("r.ini"));
        ini.WriteFloat("n", "w", 1.5);
        EXPECT_EQ(ini.ReadString("n", "w", "-"), "1.5");
        struct Case {
            const char *text;
            double expected;
        };
        // A single comma is a decimal separator, never a thousands one: "1,500" gives 1.5. Texts
        // with two separators, no number or no characters at all fall back to the default 7.0.
        const std::vector<Case> cases = {{"2.25", 2.25}, {"2,25", 2.25}, {" -0,5 ", -0.5}, {"1,500", 1.5},
                                         {"1.234,5", 7.0}, {"1,2,3", 7.0}, {"abc", 7.0}, {"", 7.0}};
        for (const Case &c : cases) {
            ini.WriteString("n", "r", c.text);
            EXPECT_DOUBLE_EQ(ini.ReadFloat("n", "r", 7.0), c.expected) << c.text;
        }
    }
    QLocale::setDefault(previous);
}

// A project description with many gradient slots, grid patterns or layer effects writes its keys
// one by one. Two hundred thousand of them, new keys and rewrites of earlier ones (in another
// spelling) spread over sections, with look-ups in between, give exactly the bytes the format
// defines and read back the same.
TEST_F(MemIniFileFixture, ManyKeysWrittenOneByOneGiveTheSameBytesAndReadBack)
{
    constexpr int keyCount = 200000;
    const QString sections[] = {"settings", "layers", "timeline"};
    // What the file must hold: sections in the order of their first write, lines in the order of
    // their key's first write, each with the spelling and value written last.
    struct Line {
        QString name;
        QString value;
    };
    std::vector<std::vector<Line>> expected(3);
    // Per section, maps the upper-cased key name to its index in expected, so that spellings
    // differing only in case share one line.
    std::vector<QHash<QString, size_t>> where(3);
    std::vector<int> sectionOrder;

    TMemIniFile ini(path("many.ini"), QStringConverter::Utf8);
    // Sends each write to the file object and to a simple model of it. A known key has its line
    // overwritten in place, name included; a new one is appended.
    auto write = [&](int section, const QString &name, const QString &value) {
        ini.WriteString(sections[section], name, value);
        if (std::find(sectionOrder.begin(), sectionOrder.end(), section) == sectionOrder.end())
            sectionOrder.push_back(section);
        const QString key = name.toUpper();
        if (const auto it = where[size_t(section)].constFind(key); it != where[size_t(section)].constEnd()) {
            expected[size_t(section)][*it] = {name, value};
        } else {
            where[size_t(section)].insert(key, expected[size_t(section)].size());
            expected[size_t(section)].push_back({name, value});
        }
    };
    int written = 0;
    for (int i = 0; written < keyCount; ++i) {
        // The test for 5 comes first: i = 14 satisfies both conditions and goes to "layers". The
        // first writes reach section 0 at i = 0, section 2 at i = 3 and section 1 at i = 4, so the
        // file order is settings, timeline, layers, unlike the array.
        const int section = (i % 5 == 4) ? 1 : (i % 11 == 3 ? 2 : 0);
        write(section, QStringLiteral("layer%1.effects.option").arg(i), QStringLiteral("v=%1 \u00e4").arg(i));
        ++written;
        // The second condition stops a rewrite from exceeding keyCount, as the loop condition is
        // checked only once per pass.
        if (i % 7 == 6 && written < keyCount) {
            // Rewrites the key written three steps ago, in capitals (the file keeps the new spelling).
            const int j = i - 3;
            // Must repeat the formula used for i, or the rewrite would land in another section and
            // add a new key. For i = 6, j is 3, and LAYER3.EFFECTS.OPTION in "timeline" gets the
            // value "-3".
            const int jSection = (j % 5 == 4) ? 1 : (j % 11 == 3 ? 2 : 0);
            write(jSection, QStringLiteral("LAYER%1.EFFECTS.OPTION").arg(j), QString::number(-j));
            ++written;
        }
        // Reads the key just written, in a third spelling, so look-ups fall between writes instead
        // of all coming after them. The rewrite above touched i - 3, so this value is still the
        // first one.
        if (i % 1000 == 0) {
            ASSERT_EQ(ini.ReadString(sections[section], QStringLiteral("Layer%1.Effects.Option").arg(i), "-"),
                      QStringLiteral("v=%1 \u00e4").arg(i));
        }
    }
    ASSERT_TRUE(ini.UpdateFile());

    QByteArray bytes = "\xEF\xBB\xBF";
    for (const int section : sectionOrder) {
        bytes += "[" + sections[section].toUtf8() + "]\r\n";
        for (const Line &line : expected[size_t(section)])
            bytes += line.name.toUtf8() + "=" + line.value.toUtf8() + "\r\n";
        bytes += "\r\n";
    }
    ASSERT_TRUE(readBytes("many.ini") == bytes); // not printed: megabytes

    TMemIniFile again(path("many.ini"), QStringConverter::Utf8);
    // Lower-case names match neither spelling written, so each look-up depends on case-insensitive
    // matching in the reloaded file.
    for (int section = 0; section < 3; ++section)
        for (const Line &line : expected[size_t(section)])
            ASSERT_EQ(again.ReadString(sections[section], line.name.toLower(), "-"), line.value) << line.name.toStdString();
}

TEST(HashedStringListTest, LookUpsFollowEveryChange)
{
    THashedStringList list;
    list.Add("alpha=1");
    list.Add("no separator");
    list.Add("Alpha=2");
    list.Add("beta=3");
    EXPECT_EQ(list.IndexOfName("ALPHA"), 0); // the first of equal names
    // A line without "=" has no name, so IndexOfName misses it, while IndexOf compares the whole
    // line and finds it.
    EXPECT_EQ(list.IndexOfName("no separator"), -1);
    EXPECT_EQ(list.IndexOf("NO SEPARATOR"), 1);
    // Removing the first "alpha" must both uncover the second one and shift it from index 2 to 1;
    // a stale index would fail on either count.
    list.Delete(0);
    EXPECT_EQ(list.IndexOfName("alpha"), 1);
    // Replacing a line must drop its old name from the look-ups as well as add the new one.
    list.Put(1, "gamma=2");
    EXPECT_EQ(list.IndexOfName("alpha"), -1);
    EXPECT_EQ(list.IndexOfName("gamma"), 1);
    EXPECT_EQ(list.ValueFromIndex(1), "2");
    list.setCaseSensitive(true);
    EXPECT_EQ(list.IndexOfName("GAMMA"), -1);
    EXPECT_EQ(list.IndexOf("beta=3"), 2);
    list.Clear();
    EXPECT_EQ(list.IndexOf("beta=3"), -1);
}

} // namespace
