/*
 * Checks a sorted string-to-string map and its text file form. The in-memory tests pin down
 * ordering, removal by an empty value, lower-casing and merging; the file tests work in a
 * temporary folder and compare loaded entries or exact saved bytes. A saved file has one key=value
 * line per entry, ended by CR LF, with CR LF inside values escaped. Load and save return an empty
 * string on success. contents() lists a map in index order, so comparing two results checks keys,
 * values and order together.
 */
#include <gtest/gtest.h>

#include "core/StringMap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<QString, QString>>;

Pairs contents(const TStringMap &map)
{
    Pairs result;
    for (int32_t i = 0; i < map.getNumberOfItems(); ++i)
        result.emplace_back(map.getKey(i), map.getValue(i));
    return result;
}

// An ASSERT_ macro returns from the function it stands in, which therefore has to be void. A
// failure here ends the helper, and the calling test goes on.
void writeBytes(const QString &fileName, const QByteArray &bytes)
{
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readBytes(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

TEST(StringMapTest, EmptyValueRemovesAndNeverAdds)
{
    TStringMap map;
    map.put("k", "v");
    map.put("k", "");
    EXPECT_EQ(map.getNumberOfItems(), 0);
    map.put("absent", "");
    EXPECT_EQ(map.getNumberOfItems(), 0);
    map.put("k", "v1");
    map.put("k", "v2");
    EXPECT_EQ(contents(map), (Pairs{{"k", "v2"}}));
    EXPECT_EQ(map.get("missing"), QString());
}

TEST(StringMapTest, KeysAreOrderedByUtf16CodeUnits)
{
    TStringMap map;
    // Inserted out of order; code-unit order puts upper case first, a prefix before its
    // extension, and a surrogate pair (0xD83D...) before U+FF01 although its code point is higher.
    const QString emoji = QString::fromUtf16(u"\U0001F600");
    const QString fullwidth = QString::fromUtf16(u"\uFF01");
    for (const QString &k : {QString("a"), fullwidth, QString("B"), QString("ab"), emoji, QString("A"),
                             QString::fromUtf16(u"\u00E9")})
        map.put(k, "x");
    std::vector<QString> keys;
    for (int32_t i = 0; i < map.getNumberOfItems(); ++i)
        keys.push_back(map.getKey(i));
    // The first code units are 0x41, 0x42, 0x61, 0x61, 0xE9, 0xD83D and 0xFF01. Ordered by code
    // point, the emoji at 0x1F600 would come last.
    EXPECT_EQ(keys, (std::vector<QString>{"A", "B", "a", "ab", QString::fromUtf16(u"\u00E9"), emoji, fullwidth}));
    // Finding each key again shows that lookup uses the same order as insertion; a different
    // comparison could miss some of them.
    for (const QString &k : keys)
        EXPECT_EQ(map.get(k), "x") << k.toStdString();
    EXPECT_EQ(map.get("b"), QString()); // case-sensitive
}

TEST(StringMapTest, KeyLowerCaseAppliesToPutOnly)
{
    TStringMap map;
    map.setKeyLowerCase(true);
    map.put("MixedKey", "v");
    EXPECT_EQ(map.getKey(0), "mixedkey");
    EXPECT_EQ(map.get("MixedKey"), QString());
    EXPECT_EQ(map.get("mixedkey"), "v");
    // Put lowers the key before searching, so this removes mixedkey, whereas get takes the key as
    // given.
    map.put("MIXEDKEY", "");
    EXPECT_EQ(map.getNumberOfItems(), 0);
}

TEST(StringMapTest, IndexOutsideTheEntriesThrows)
{
    TStringMap map;
    map.put("a", "1");
    EXPECT_THROW(map.getKey(1), std::out_of_range);
    EXPECT_THROW(map.getValue(-1), std::out_of_range);
    EXPECT_EQ(map.getValue(0), "1");
}

TEST(StringMapTest, GetKeyByValueWalksMatchesFromTheIndex)
{
    TStringMap map;
    map.put("a", "same");
    map.put("b", "other");
    map.put("c", "same");
    // index is both start and result: the search begins at it and sets it to the match position,
    // or to -1. A caller must add one before searching on, or the same entry is found again.
    int32_t index = 0;
    EXPECT_EQ(map.getKeyByValue(index, "same"), "a");
    EXPECT_EQ(index, 0);
    ++index;
    EXPECT_EQ(map.getKeyByValue(index, "same"), "c");
    EXPECT_EQ(index, 2);
    ++index;
    EXPECT_EQ(map.getKeyByValue(index, "same"), QString());
    EXPECT_EQ(index, -1);
    index = 0;
    EXPECT_EQ(map.getKeyByValue(index, "Same"), QString()); // exact match only
    EXPECT_EQ(index, -1);
}

TEST(StringMapTest, IncludeMergesAndOverrides)
{
    TStringMap base;
    base.put("keep", "1");
    base.put("change", "old");
    TStringMap other;
    other.put("change", "new");
    other.put("add", "2");
    base.include(other);
    EXPECT_EQ(contents(base), (Pairs{{"add", "2"}, {"change", "new"}, {"keep", "1"}}));
    // Here source and target are the same map, so the merge must not be upset by changing the
    // entries it reads.
    base.include(base);
    EXPECT_EQ(base.getNumberOfItems(), 3);
}

class StringMapFileTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QTemporaryDir dir;
};

TEST_F(StringMapFileTest, LoadsHandWrittenLines)
{
    const QString file = path("map.txt");
    // The split is at the first equals sign, so eq==x=y gives key eq and value =x=y. A line
    // without the sign is ignored, and spaces belong to the key and value. Lines apply in file
    // order: b ends as override, and gone is removed again.
    writeBytes(file, QByteArray("b=2\r\n"
                                "eq==x=y\r\n"
                                "=empty key\r\n"
                                "no equals sign\r\n"
                                " spaced = v \r\n"
                                "multi=one\\r\\ntwo\r\n"
                                "b=override\r\n"
                                "gone=here\r\n"
                                "gone=\r\n"
                                "last=no line end"));
    TStringMap map;
    map.put("existing", "stays");
    EXPECT_EQ(map.load(file), QString());
    EXPECT_EQ(contents(map), (Pairs{{"", "empty key"},
                                    {" spaced ", " v "},
                                    {"b", "override"},
                                    {"eq", "=x=y"},
                                    {"existing", "stays"},
                                    {"last", "no line end"},
                                    {"multi", "one\r\ntwo"}}));
}

TEST_F(StringMapFileTest, SavesOneEscapedLinePerEntryAsUtf8)
{
    TStringMap map;
    map.put("k", "x\r\ny");
    map.put("A", "1");
    map.put("u", QString::fromUtf16(u"caf\u00E9"));
    const QString file = path("out.txt");
    EXPECT_EQ(map.save(file), QString());
    // The line break in the value is written as four plain characters, which keeps the entry on
    // one line. A comes before k although it was put later, and the accented letter takes the two
    // bytes C3 A9.
    EXPECT_EQ(readBytes(file), QByteArray("A=1\r\nk=x\\r\\ny\r\nu=caf\xC3\xA9\r\n"));
}

TEST_F(StringMapFileTest, RoundTripKeepsEveryEntry)
{
    TStringMap map;
    map.put("plain", "value");
    map.put("breaks", "a\r\nb\r\n\r\nc");
    map.put("equals", "x=y==z");
    map.put(QString::fromUtf16(u"\u00FCml\u00E4ut"), QString::fromUtf16(u"\u20AC \U0001F600"));
    map.put("lone cr", "a\rb");
    const QString file = path("round.txt");
    ASSERT_EQ(map.save(file), QString());
    TStringMap back;
    EXPECT_EQ(back.load(file), QString());
    EXPECT_EQ(contents(back), contents(map));
}

TEST_F(StringMapFileTest, LoneLineFeedInValueSplitsTheLineOnReload)
{
    TStringMap map;
    // Only the CR LF pair is escaped. A line feed alone ends the line on reading, so one entry
    // comes back as two.
    map.put("k", "first\nnext=second");
    const QString file = path("lf.txt");
    ASSERT_EQ(map.save(file), QString());
    TStringMap back;
    back.load(file);
    EXPECT_EQ(contents(back), (Pairs{{"k", "first"}, {"next", "second"}}));
}

TEST_F(StringMapFileTest, DecodesUtf8ElseWindows1252)
{
    struct Case {
        const char *label;
        QByteArray bytes;
        QString expected;
    };
    // In the last row C3 announces a two-byte sequence that is never completed, so the input is
    // not valid UTF-8 and the byte is read as the Windows-1252 character U+00C3. In the row above,
    // E9, 80 and 9F become U+00E9, U+20AC and U+0178 the same way.
    const Case cases[] = {
        {"utf-8", QByteArray("k=caf\xC3\xA9 \xE2\x82\xAC\r\n"), QString::fromUtf16(u"caf\u00E9 \u20AC")},
        {"utf-8 with byte-order mark", QByteArray("\xEF\xBB\xBFk=v\r\n"), QString("v")},
        {"windows-1252", QByteArray("k=caf\xE9 \x80 \x9F\r\n"), QString::fromUtf16(u"caf\u00E9 \u20AC \u0178")},
        {"truncated utf-8 sequence", QByteArray("k=a\xC3"), QString::fromUtf16(u"a\u00C3")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = path("enc.txt");
        writeBytes(file, c.bytes);
        TStringMap map;
        EXPECT_EQ(map.load(file), QString());
        EXPECT_EQ(map.get("k"), c.expected);
        EXPECT_EQ(map.getNumberOfItems(), 1);
    }
}

TEST_F(StringMapFileTest, GarbageInputLoadsWhatLooksLikePairsWithoutCrashing)
{
    // The factor 7919 is odd, so 256 successive steps produce each byte value once, among them
    // NUL, line ends and the equals sign. The input is the same on every run.
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(char((i * 7919 + 13) & 0xFF));
    // The length is given because the literal contains NULs, at which a search for its end would
    // stop.
    garbage.append(QByteArray("\0\0=\0\r\n\r\r\n\\r\\n=\\r\\n", 18));
    const QString file = path("garbage.bin");
    writeBytes(file, garbage);
    TStringMap map;
    EXPECT_EQ(map.load(file), QString());
    // Unescaping applies to the value and not to the key: the key keeps its four characters, while
    // the same four after the equals sign become CR LF.
    EXPECT_EQ(map.get("\\r\\n"), "\r\n");
    for (int32_t i = 0; i < map.getNumberOfItems(); ++i)
        EXPECT_FALSE(map.getValue(i).isEmpty());
}

TEST_F(StringMapFileTest, MissingFileIsNoErrorAndChangesNothing)
{
    TStringMap map;
    map.put("a", "1");
    // The result is the same as for a successful load, so a caller cannot tell from it that the
    // file was absent.
    EXPECT_EQ(map.load(path("does-not-exist.txt")), QString());
    EXPECT_EQ(contents(map), (Pairs{{"a", "1"}}));
}

TEST_F(StringMapFileTest, SaveIntoMissingFolderReportsTheFileName)
{
    TStringMap map;
    map.put("a", "1");
    const QString file = path("no/such/folder/x.txt");
    const QString error = map.save(file);
    EXPECT_TRUE(error.endsWith("(" + file + ")")) << error.toStdString();
    // The 2 accounts for the parentheses, so a greater length means that text stands before them.
    EXPECT_GT(error.size(), file.size() + 2); // the failure's own message comes first
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(StringMapFileTest, SaveReplacesAnExistingFileCompletely)
{
    const QString file = path("replace.txt");
    // The old content is longer than the new, so a save that did not truncate the file would leave
    // a tail behind.
    writeBytes(file, QByteArray("old=1\r\nolder=2\r\n"));
    TStringMap map;
    map.put("new", "3");
    ASSERT_EQ(map.save(file), QString());
    EXPECT_EQ(readBytes(file), QByteArray("new=3\r\n"));
}

// Putting many pairs at once (load, include) gives exactly what putting them one by one gives:
// the last put of a key decides, an empty value removes, a hit keeps the stored key (keys that
// compare equal up to a NUL), and keyLowerCase applies to every put.
TEST(StringMapTest, PutAllMatchesPutsOneByOne)
{
    const QString nul = QString(QChar(0));
    const std::vector<QString> keyPool = {"a", "B", "b", "ab", "a" + nul + "x", "a" + nul + "y", "", "Zeta", "zeta",
                                          QString(QChar(0xFEFF)) + "k", QString::fromUtf16(u"\U0001F600")};
    const std::vector<QString> valuePool = {"", "1", "2", "", "three"};
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t range) {
        // A linear congruential generator that relies on unsigned wraparound; the fixed seed
        // repeats the same lists on each run. The low bits of such a generator have short periods,
        // so the upper 16 are used.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        // Rounds 0, 3, 6 and so on lower the keys, which makes B and b, or Zeta and zeta, fall on
        // one entry.
        const bool lowerCase = round % 3 == 0;
        TStringMap oneByOne;
        TStringMap atOnce;
        oneByOne.setKeyLowerCase(lowerCase);
        atOnce.setKeyLowerCase(lowerCase);
        // Some entries before, so that the puts hit, replace and remove them.
        for (int i = 0; i < 4; ++i) {
            const QString &key = keyPool[next(uint32_t(keyPool.size()))];
            oneByOne.put(key, "old");
            atOnce.put(key, "old");
        }
        TStringMap::TPairs pairs;
        // The count ranges from 0 to 11, so an empty list is possible. Two of the five pool values
        // are empty, which mixes removals in with the additions.
        const int count = int(next(12));
        for (int i = 0; i < count; ++i)
            pairs.emplace_back(keyPool[next(uint32_t(keyPool.size()))], valuePool[next(uint32_t(valuePool.size()))]);
        for (const auto &pair : pairs)
            oneByOne.put(pair.first, pair.second);
        atOnce.putAll(pairs);
        EXPECT_EQ(contents(atOnce), contents(oneByOne));
    }
}

// A large file whose keys are out of order loads in one pass. With an insertion into the middle
// of the lists per line this size would take minutes.
TEST_F(StringMapFileTest, LargeFileOutOfOrderLoadsEveryPair)
{
    constexpr int pairCount = 60000;
    QByteArray bytes;
    // Descending keys, the worst order for inserting one line at a time, and every tenth key
    // removed again by an empty value further down.
    for (int i = pairCount - 1; i >= 0; --i) {
        // The offset keeps the numbers at six digits, so text order equals numeric order.
        bytes += "STRING_CONST.key." + QByteArray::number(100000 + i) + "=text of " + QByteArray::number(i) + "\r\n";
        if (i % 10 == 0 && i + 1 < pairCount)
            bytes += "STRING_CONST.key." + QByteArray::number(100000 + i + 1) + "=\r\n";
    }
    bytes += "STRING_CONST.key.100005=last line wins\r\n";
    const QString file = path("large.lang");
    writeBytes(file, bytes);

    TStringMap map;
    map.put("STRING_CONST.key.100001", "built in"); // removed by the file
    map.put("A.built.in.key", "kept");
    ASSERT_EQ(map.load(file), QString());
    // 60000 keys less the 6000 removed, plus the A key put beforehand, make 54001. The other key
    // put beforehand adds nothing, since the file removes it.
    ASSERT_EQ(map.getNumberOfItems(), pairCount - pairCount / 10 + 1);
    EXPECT_EQ(map.getKey(0), "A.built.in.key");
    EXPECT_EQ(map.getKey(1), "STRING_CONST.key.100000");
    EXPECT_EQ(map.get("STRING_CONST.key.100001"), QString());
    EXPECT_EQ(map.get("STRING_CONST.key.100002"), "text of 2");
    EXPECT_EQ(map.get("STRING_CONST.key.100005"), "last line wins");
    bool ordered = true;
    // Comparing neighbours strictly catches a repeated key as well as a wrong order.
    for (int32_t i = 1; i < map.getNumberOfItems(); ++i)
        ordered = ordered && map.getKey(i - 1) < map.getKey(i);
    EXPECT_TRUE(ordered);

    TStringMap copy;
    copy.include(map);
    EXPECT_EQ(contents(copy), contents(map));
}

// Reading skips one byte-order mark: a first key that itself begins with U+FEFF is written after
// a mark of its own so that it reads back unchanged, in a file with or without a mark.
TEST_F(StringMapFileTest, LeadingByteOrderMarkCharacterOfAKeySurvives)
{
    const QString markedKey = QString(QChar(0xFEFF)) + "k";
    TStringMap map;
    map.put(markedKey, "v");
    const QString file = path("mark.txt");
    ASSERT_EQ(map.save(file), QString());
    // The first three bytes are the mark that reading skips; the next three are the key's own
    // U+FEFF. With only one of them the key would come back as plain k.
    EXPECT_EQ(readBytes(file), QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFk=v\r\n"));
    TStringMap back;
    back.load(file);
    EXPECT_EQ(contents(back), (Pairs{{markedKey, "v"}}));

    map.put("a", "first"); // the mark is only written when the first key needs it
    ASSERT_EQ(map.save(file), QString());
    EXPECT_EQ(readBytes(file), QByteArray("a=first\r\n\xEF\xBB\xBFk=v\r\n"));
}

} // namespace
