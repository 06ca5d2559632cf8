/*
 * Tests packing and unpacking through TZipTools on real files in temporary folders. Archives come
 * from two sources: zipFiles itself for the round trips, and assembleArchive for contents an
 * ordinary packer would not write, such as names with path parts or false sizes. Both zipFiles and
 * unzipFiles report through their return value, where an empty string means success and a failure
 * starts with a text from the text table. The fixture therefore loads that table first, and it
 * registers a progress sink whose recorded values some tests compare.
 */
#include <gtest/gtest.h>

#include "core/Log.h"
#include "core/TextTable.h"
#include "platform/ZipTools.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <zip.h>
#include <zlib.h>

#include <vector>

namespace {

// One member of a hand-assembled archive.
struct TRawMember {
    QByteArray name;
    QByteArray data;          // stored as it is (method 0) unless deflated is set
    bool deflated = false;    // data raw-deflated here
    // Signed 64 bits, so that -1 can mean the real size while any 32-bit size, 0xFFFFFFF0
    // included, can still be declared. The data and its checksum stay true either way.
    int64_t declaredSize = -1; // the uncompressed size written in the headers; -1: the real one
};

// Appends the low 16 bits of v, low byte first as ZIP wants it: 0x0403 becomes the bytes 03 04.
// Higher bits are dropped, so lengths and counts have to stay below 65536.
void put16(QByteArray &b, uint32_t v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray &b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Deflates in one call. The negative window size makes zlib leave out its own header and trailer,
// since a ZIP member holds the bare deflate stream. A failed expectation is recorded but does not
// leave the helper.
QByteArray rawDeflate(const QByteArray &data)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the initialised stream and gives the most a single Z_FINISH call can
    // produce, so the buffer is large enough for that call to reach Z_STREAM_END.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A ZIP archive written byte by byte, so that names and sizes can be anything.
QByteArray assembleArchive(const std::vector<TRawMember> &members)
{
    // Two buffers grow side by side: each member adds header, name and payload to archive and a
    // matching entry to directory, which is appended once all members are in place.
    QByteArray archive;
    QByteArray directory;
    for (const TRawMember &m : members) {
        const QByteArray payload = m.deflated ? rawDeflate(m.data) : m.data;
        // ZIP checks the unpacked bytes, so the checksum is taken over m.data and not over the
        // deflated payload.
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(m.data.constData()), uInt(m.data.size())));
        const uint32_t size = m.declaredSize >= 0 ? uint32_t(m.declaredSize) : uint32_t(m.data.size());
        // Taken before the header is appended, because the directory entry must point at the start
        // of the local header. After a first member ok.txt holding "fine", the next one starts at
        // 30 + 6 + 4 = 40.
        const uint32_t offset = uint32_t(archive.size());
        const uint16_t method = m.deflated ? 8 : 0;
        put32(archive, 0x04034b50);
        put16(archive, 20);
        put16(archive, 0);
        put16(archive, method);
        put16(archive, 0);
        put16(archive, 0x21);
        put32(archive, crc);
        put32(archive, uint32_t(payload.size()));
        put32(archive, size);
        put16(archive, uint32_t(m.name.size()));
        put16(archive, 0);
        archive += m.name + payload;

        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, method);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, uint32_t(payload.size()));
        put32(directory, size);
        put16(directory, uint32_t(m.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory += m.name;
    }
    const uint32_t directoryOffset = uint32_t(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, uint32_t(members.size()));
    put16(archive, uint32_t(members.size()));
    put32(archive, uint32_t(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, 0);
    return archive;
}

// Keeps the second argument of each report in order of arrival, so that a test can compare the
// whole sequence.
class TRecordingProgress : public IProgressSink {
public:
    int32_t progress(int32_t, int32_t value) override
    {
        values.push_back(value);
        return 0;
    }
    std::vector<int32_t> values;
};

class ZipToolsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        initializeTextTable();
        setProgressSink(&FProgress);
    }
    // The registered sink is a member of this fixture, so it has to be withdrawn before the
    // fixture is destroyed.
    void TearDown() override { setProgressSink(nullptr); }

    QString path(const QString &name) const { return FRoot.path() + "/" + name; }
    // Makes missing parent folders first, so a test can name src/sub/big.bin straight away. A
    // failed assertion leaves only this helper, not the calling test.
    void writeBytes(const QString &name, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // The marker keeps a file that cannot be opened apart from an empty one; without it the check
    // of all/empty would pass even if that member had not been extracted.
    QByteArray readBytes(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static QString unzipError() { return getTextValue("STRING_CONST.general.error.unzipFailed"); }
    static QString zipError() { return getTextValue("STRING_CONST.general.error.zipFailed"); }

    QTemporaryDir FRoot;
    TRecordingProgress FProgress;
};

TEST_F(ZipToolsFixture, RoundTripOfAllAndOfNamedMembers)
{
    QByteArray big(300000, '\0');
    for (char &c : big)
        c = char(QRandomGenerator::global()->bounded(256));
    writeBytes("src/a.txt", "hello");
    writeBytes("src/sub/big.bin", big);
    writeBytes("src/empty", QByteArray());
    const QStringList files = {path("src/a.txt"), path("src/sub/big.bin"), path("src/empty")};
    ASSERT_EQ(TZipTools::zipFiles(path("out.zip"), files, false), QString());
    // Two reports for the whole call, first 1 and then -1, although three files were packed.
    EXPECT_EQ(FProgress.values, std::vector<int32_t>({1, -1}));

    // Members are stored under their bare names, deflated.
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path("out.zip")).constData(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(zip_get_num_entries(archive, 0), 3);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(archive, 1, 0, &stat), 0);
    EXPECT_STREQ(stat.name, "big.bin");
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
    zip_close(archive);

    ASSERT_EQ(TZipTools::unzipFiles(path("out.zip"), path("all"), nullptr), QString());
    EXPECT_EQ(readBytes("all/a.txt"), QByteArray("hello"));
    EXPECT_EQ(readBytes("all/big.bin"), big);
    EXPECT_EQ(readBytes("all/empty"), QByteArray());

    const QStringList named = {"big.bin"};
    ASSERT_EQ(TZipTools::unzipFiles(path("out.zip"), path("named"), &named), QString());
    EXPECT_EQ(QDir(path("named")).entryList(QDir::Files), QStringList({"big.bin"}));
    EXPECT_EQ(readBytes("named/big.bin"), big);
    EXPECT_TRUE(QFile::exists(path("src/a.txt"))); // not moved
}

// The missing file stands between two good ones, so the failure must spare a source listed before
// it and one listed after it, and leave no partial m.zip. The same call without the missing file
// then succeeds and removes both sources.
TEST_F(ZipToolsFixture, MoveFilesDeletesSourcesOnlyAfterSuccess)
{
    writeBytes("m/one", "1");
    writeBytes("m/two", "2");
    const QStringList failing = {path("m/one"), path("m/missing"), path("m/two")};
    const QString error = TZipTools::zipFiles(path("m.zip"), failing, true);
    EXPECT_TRUE(error.startsWith(zipError() + QLatin1Char(' '))) << error.toStdString();
    EXPECT_TRUE(error.contains("missing")) << error.toStdString();
    EXPECT_TRUE(QFile::exists(path("m/one")));
    EXPECT_TRUE(QFile::exists(path("m/two")));
    EXPECT_FALSE(QFile::exists(path("m.zip")));

    ASSERT_EQ(TZipTools::zipFiles(path("m.zip"), {path("m/one"), path("m/two")}, true), QString());
    EXPECT_FALSE(QFile::exists(path("m/one")));
    EXPECT_FALSE(QFile::exists(path("m/two")));
    ASSERT_EQ(TZipTools::unzipFiles(path("m.zip"), path("back"), nullptr), QString());
    EXPECT_EQ(readBytes("back/two"), QByteArray("2"));
}

// A failed call must neither overwrite nor remove an archive that was there before. The old file
// needs no valid ZIP content, as it is only compared byte for byte. The closing -1 is reported on
// failure too.
TEST_F(ZipToolsFixture, FailedPackingLeavesOldArchiveUntouched)
{
    writeBytes("old.zip", "previous bytes");
    FProgress.values.clear();
    const QString error = TZipTools::zipFiles(path("old.zip"), {path("nothing/here")}, false);
    EXPECT_TRUE(error.startsWith(zipError()));
    EXPECT_EQ(readBytes("old.zip"), QByteArray("previous bytes"));
    EXPECT_EQ(FProgress.values, std::vector<int32_t>({1, -1}));
}

// Both paths shrink to the bare name same.txt, so the two files compete for one member and the
// later in the list wins.
TEST_F(ZipToolsFixture, SameNameTwiceKeepsTheLaterFile)
{
    writeBytes("x/same.txt", "first");
    writeBytes("y/same.txt", "second");
    ASSERT_EQ(TZipTools::zipFiles(path("s.zip"), {path("x/same.txt"), path("y/same.txt")}, false), QString());
    ASSERT_EQ(TZipTools::unzipFiles(path("s.zip"), path("out"), nullptr), QString());
    EXPECT_EQ(readBytes("out/same.txt"), QByteArray("second"));
}

TEST_F(ZipToolsFixture, EmptyListGivesAnEmptyArchive)
{
    ASSERT_EQ(TZipTools::zipFiles(path("e.zip"), {}, false), QString());
    ASSERT_EQ(TZipTools::unzipFiles(path("e.zip"), path("out"), nullptr), QString());
    EXPECT_TRUE(QDir(path("out")).isEmpty());
}

// A member name that could place a file outside the folder refuses the whole archive before
// anything is written, whether every member or only that one is asked for.
TEST_F(ZipToolsFixture, RefusesNamesThatLeaveTheFolder)
{
    // Colons and backslashes are plain characters in a Linux file name, but they are refused as
    // well, since Windows reads them as drive and folder marks.
    const std::vector<QByteArray> names = {"../x", "/abs", "C:x", "a/b", "a\\b", "..", ".", "sub/", ""};
    for (const QByteArray &name : names) {
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString archive = root.filePath("evil.zip");
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The harmless member comes first, so extracting one by one without checking all names
        // beforehand would leave ok.txt behind.
        file.write(assembleArchive({{"ok.txt", "fine"}, {name, "evil"}}));
        file.close();
        // Two levels below root, so that ../x would land in dest, still inside the tree listed
        // below.
        const QString destination = root.filePath("dest/inner");

        QString error = TZipTools::unzipFiles(archive, destination, nullptr);
        EXPECT_TRUE(error.startsWith(unzipError())) << error.toStdString();
        const QStringList asked = {QString::fromUtf8(name)};
        error = TZipTools::unzipFiles(archive, destination, &asked);
        EXPECT_TRUE(error.startsWith(unzipError())) << error.toStdString();

        QStringList entries;
        // Folders, hidden entries and broken links count too, so even an empty dest made before
        // the refusal would be found.
        QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries.append(QDir(root.path()).relativeFilePath(it.next()));
        EXPECT_EQ(entries, QStringList({"evil.zip"}));
        EXPECT_FALSE(QFile::exists("/abs"));
    }
}

// Writing through the link in dest would change outside.txt, so the link itself has to give way to
// a new plain file.
TEST_F(ZipToolsFixture, ExtractionReplacesLinksInsteadOfFollowingThem)
{
    writeBytes("outside.txt", "keep me");
    writeBytes("a.zip", assembleArchive({{"a.txt", "new"}}));
    ASSERT_TRUE(QDir().mkpath(path("dest")));
    ASSERT_TRUE(QFile::link(path("outside.txt"), path("dest/a.txt")));
    ASSERT_EQ(TZipTools::unzipFiles(path("a.zip"), path("dest"), nullptr), QString());
    EXPECT_EQ(readBytes("outside.txt"), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(path("dest/a.txt")).isSymLink());
    EXPECT_EQ(readBytes("dest/a.txt"), QByteArray("new"));

    // An existing plain file is overwritten.
    writeBytes("b.zip", assembleArchive({{"a.txt", "newer"}}));
    ASSERT_EQ(TZipTools::unzipFiles(path("b.zip"), path("dest"), nullptr), QString());
    EXPECT_EQ(readBytes("dest/a.txt"), QByteArray("newer"));
}

TEST_F(ZipToolsFixture, DamagedArchivesGiveTheUnzipError)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        QStringList members; // empty: extract all
    };
    const QByteArray good = assembleArchive({{"m.txt", "12345", true}});
    // The declared size says 4 GiB; the data inflates to 5 bytes.
    const QByteArray hugeDeclared = assembleArchive({{"m.txt", "12345", true, 0xFFFFFFF0ll}});
    QByteArray badCrc = assembleArchive({{"m.txt", "12345"}});
    // The fixed local header takes 30 bytes and the name m.txt 5, so 12345 becomes X2345: the
    // length still fits and only the checksum can tell.
    badCrc[30 + 5] = 'X'; // first data byte of the stored member
    // The truncated case loses 10 of the 22 bytes of the end record, which a reader needs to find
    // the directory.
    const std::vector<Case> cases = {
        {"garbage", QByteArray(100, 'g'), {}},
        {"empty file", QByteArray(), {}},
        {"truncated", good.left(good.size() - 10), {}},
        {"huge declared size", hugeDeclared, {}},
        {"bad checksum", badCrc, {}},
        {"member not in archive", good, {"other.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QFile file(root.filePath("d.zip"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        const QString error = TZipTools::unzipFiles(root.filePath("d.zip"), root.filePath("out"),
                                                    c.members.isEmpty() ? nullptr : &c.members);
        EXPECT_TRUE(error.startsWith(unzipError() + QLatin1Char(' '))) << error.toStdString();
        EXPECT_TRUE(error.size() > unzipError().size()); // the cause follows
        // No member is left half-written.
        EXPECT_FALSE(QFile::exists(root.filePath("out/m.txt")));
    }
}

// Checks the name rule by itself, without an archive. The name "..x" passes because only the exact
// name ".." means the parent folder.
TEST(ZipToolsNames, SafeMemberNames)
{
    struct Case {
        const char *name;
        bool safe;
    };
    const std::vector<Case> cases = {{"description.ini", true}, {"layer 1.png", true}, {"..x", true},
                                     {"..", false},            {"a/b", false},        {"a\\b", false},
                                     {"C:x", false},           {"/abs", false},       {"", false}};
    for (const Case &c : cases)
        EXPECT_EQ(TZipTools::isSafeMemberName(QString::fromUtf8(c.name)), c.safe) << c.name;
}

} // namespace
