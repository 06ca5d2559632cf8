/*
 * Runs preset lists through real files in a temporary folder: reading, writing, merging by
 * version, importing and exporting. Most tests put exact bytes on disk, load them into a
 * TProjectConfigurations and compare single presets or the order of titles; others save a list and
 * check the bytes or load them into a second list. File operations report through a returned
 * string, where an empty one means success, hence the many comparisons with QString(). The
 * constant handWritten serves several tests as a known file of version 3 with two presets.
 */
#include "project/ProjectConfigurations.h"

#include "core/Folders.h"
#include "image/ColorConstraintProcessor.h"
#include "image/GradientCollection.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// GoogleTest builds a new fixture object for each test, so each gets a folder of its own and names
// such as p.cfg can be used again without clashing.
class ProjectConfigurationsTest : public ::testing::Test {
protected:
    // A fatal failure in here makes GoogleTest skip the test body, so no test runs with a folder
    // that could not be created.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
    }

    // Joins the name to the temporary folder without looking whether the file exists, so it also
    // serves for files that are still to be written or are meant to be missing.
    QString path(const QString &name) const { return FHome.filePath(name); }

    // Opens without text mode, so CR LF, NUL bytes and broken UTF-8 reach the disk as given on
    // every platform. Opening for writing only also empties an existing file, which lets a loop
    // reuse one name. The return type has to be void because of the ASSERT macros, and a failed
    // one leaves just this helper, not the calling test.
    static void writeBytes(const QString &fileName, const QByteArray &bytes)
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Uses EXPECT because ASSERT cannot stand in a function that returns a value; if opening
    // fails, the failure is recorded and an empty array comes back.
    static QByteArray readBytes(const QString &fileName)
    {
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Keeps the order of the list and does not sort, so that a test sees the order left by
    // loading, saving or sort(). A preset without a title gives an empty string.
    static QStringList titles(const TProjectConfigurations &c)
    {
        QStringList result;
        for (const auto &p : c.presets())
            result.append(p->title);
        return result;
    }

    // Deletes the folder with its contents when the fixture is destroyed.
    QTemporaryDir FHome;
};

// Written by hand: a byte-order mark, CR LF, keys out of the writer's order, omitted keys, a
// section without keys, notes with an escaped break and a backslash.
const QByteArray handWritten = "\xEF\xBB\xBF[.info]\r\nversion=3\r\n\r\n"
                               "[preset_default_1]\r\n"
                               "title=Standard\r\n"
                               "version=2\r\n"
                               "type=1\r\n"
                               "canvas.width=40\r\ncanvas.height=25\r\n"
                               "tile.width=16\r\ntile.height=8\r\ntile.mirrorX=1\r\n"
                               "channel.alpha.bits=4\r\n"
                               "background.mode=6\r\nbackground.color=0x123456\r\n"
                               "notes=first\\nC:\\\\new\\\\x\r\n"
                               "colorConstraints.globalColors=3,x,300,3\r\n"
                               "colorConstraints.tileWidth=0\r\n"
                               "Title=ignored, names compare exactly\r\n"
                               "\r\n"
                               "[empty]\r\n";

// Covers the reader's tolerance: keys may come in another order or be missing, and a wrong entry
// costs that entry and not the file.
TEST_F(ProjectConfigurationsTest, LoadsAHandWrittenFile)
{
    writeBytes(path("p.cfg"), handWritten);
    TProjectConfigurations c;
    ASSERT_EQ(c.loadFromFile(path("p.cfg")), QString());
    EXPECT_EQ(c.fileVersion(), 3);
    ASSERT_EQ(c.presets().size(), 2u);
    EXPECT_EQ(titles(c), (QStringList{QString(), "Standard"})); // sorted by title

    // The section name is the preset's id. This one counts as built in, while the section named
    // "empty" below does not.
    const TProjectPreset &p = *c.getById("preset_default_1");
    EXPECT_TRUE(p.isBuiltIn());
    EXPECT_EQ(p.version, 2);
    EXPECT_EQ(p.projectType, ptTileMap);
    EXPECT_EQ(p.canvasWidth, 40);
    EXPECT_EQ(p.canvasHeight, 25);
    // The file has no frameCount key, so the field stays 0.
    EXPECT_EQ(p.frameCount, 0);
    EXPECT_EQ(p.tileWidth, 16);
    EXPECT_EQ(p.tileHeight, 8);
    EXPECT_TRUE(p.tileMirrorX);
    EXPECT_FALSE(p.tileMirrorY);
    EXPECT_EQ(p.channelBitDepthSettings.alphaBits, 4);
    // Only the alpha depth is in the file; a channel without a key keeps 8 bits.
    EXPECT_EQ(p.channelBitDepthSettings.redBits, 8);
    EXPECT_EQ(p.backgroundPresetMode, bpmColor);
    // The reader takes hexadecimal with a 0x prefix, although the writer puts out decimal numbers.
    EXPECT_EQ(p.backgroundColor, 0x123456u);
    // An escaped n becomes a carriage return and a doubled backslash a single one. The pairs must
    // be decoded from left to right: in the path, the n of "new" follows an escaped backslash and
    // so must not turn into a line break.
    EXPECT_EQ(p.notes, QStringLiteral("first\rC:\\new\\x"));
    // From "3,x,300,3" the entry that is no number and the one too large for a colour index are
    // dropped, while the repeated 3 stays.
    EXPECT_EQ(p.colorConstraints->globalColors, (QList<int32_t>{3, 3}));
    // A tile width of 0 is refused, leaving 8, the value that the writer test below shows for
    // untouched constraints.
    EXPECT_EQ(p.colorConstraints->tileWidth, 8);

    // A section without a single key still yields a preset, filled with defaults; its channel
    // depths even count as defined.
    const TProjectPreset &e = *c.getById("empty");
    EXPECT_FALSE(e.isBuiltIn());
    EXPECT_TRUE(e.channelBitDepthDefined);
    EXPECT_TRUE(e.channelBitDepthSettings.equals(TChannelBitDepthSettings{8, 8, 8, 8}));
    EXPECT_TRUE(e.colorConstraints->isEmpty());
}

// A value outside its range does not fail the load. It falls back by itself: a type of 9 becomes
// unspecified, a canvas width of -4 becomes 0, and channel depths of 0 and 9 both become 8.
TEST_F(ProjectConfigurationsTest, OutOfRangeValuesReadAsUndefinedOrDefault)
{
    writeBytes(path("p.cfg"), "[x]\r\ntype=9\r\ncanvas.width=-4\r\ncanvas.height=99999\r\nframeCount=-1\r\n"
                              "tile.width=40000\r\nchannel.red.bits=0\r\nchannel.green.bits=9\r\n"
                              "transparency.mode=4\r\ntransparency.colorIndex=256\r\n"
                              "background.mode=-1\r\nbackground.colorIndex=-2\r\n"
                              "pixel.width=21\r\npixel.height=2\r\ndrawingGrid.width=-8\r\n"
                              "[y]\r\nframeCount=10000\r\n");
    TProjectConfigurations c;
    ASSERT_EQ(c.loadFromFile(path("p.cfg")), QString());
    const TProjectPreset &p = *c.getById("x");
    EXPECT_EQ(p.projectType, ptUnspecified);
    EXPECT_EQ(p.canvasWidth, 0);
    EXPECT_EQ(p.canvasHeight, 0);
    EXPECT_EQ(p.frameCount, 0);
    EXPECT_EQ(p.tileWidth, 0);
    EXPECT_EQ(p.channelBitDepthSettings.redBits, 8);
    EXPECT_EQ(p.channelBitDepthSettings.greenBits, 8);
    EXPECT_EQ(p.transparencyPresetMode, tpmUndefined);
    // 256 is one past the last index of a 256-entry palette.
    EXPECT_EQ(p.transparencyColorIndex, 0);
    EXPECT_EQ(p.backgroundPresetMode, bpbUndefined);
    EXPECT_EQ(p.backgroundColorIndex, 0);
    // Width and height go together here: next to the refused width of 21, the height of 2 reads as
    // 0 too.
    EXPECT_EQ(p.pixelSize.x, 0);
    EXPECT_EQ(p.pixelSize.y, 0);
    EXPECT_EQ(p.drawingGridSize.x, 0);
    EXPECT_EQ(c.getById("y")->frameCount, 0); // beyond the 9,999 frames of a project
}

// Sets nearly every group of keys to a value other than its default, so that a key lost on writing
// or reading shows as a difference.
TEST_F(ProjectConfigurationsTest, SaveAndLoadRoundTrip)
{
    TProjectConfigurations c;
    auto preset = std::make_unique<TProjectPreset>();
    // This reference outlives the move below: moving the unique_ptr hands over ownership but
    // leaves the preset at its address, so p can still be compared after c has taken it.
    TProjectPreset &p = *preset;
    p.title = "Console";
    p.version = 4;
    p.projectType = ptBitmapFont;
    p.canvasWidth = 256;
    p.canvasHeight = 224;
    p.frameCount = 3;
    p.paletteFile = "nes.pal";
    p.paletteFolder = "/pal/";
    p.channelBitDepthSettings = TChannelBitDepthSettings{5, 6, 5, 1};
    p.transparencyPresetMode = tpmGivenIndex;
    p.transparencyColorIndex = 17;
    p.backgroundPresetMode = bpmGivenIndex;
    // In the given-index mode the index is what gets stored; the colour belongs to another mode
    // and must not appear in the file.
    p.backgroundColorIndex = 200;
    p.drawingGridSize = TPoint(8, 16);
    p.showDrawingGrid = true;
    p.lockGridSize = TPoint(4, 4);
    p.enableLockGrid = true;
    p.pixelSize = TPoint(2, 1);
    p.animationFileType = "gif";
    p.imageFileType = "png";
    // Holds the three kinds of line break, CR LF, CR and LF, and a backslash before an n, which
    // must not be mistaken for an escaped break.
    p.notes = "line one\r\nline two\rC:\\new\nlast";
    p.colorConstraints->limitOnTiles = true;
    p.colorConstraints->globalColors = {0, 15};
    // Ids are how a preset is found again after loading, since its position changes with sorting.
    const QString id = p.id;
    c.add(std::move(preset));
    auto second = std::make_unique<TProjectPreset>();
    second->title = "apple";
    c.add(std::move(second));
    ASSERT_EQ(c.saveToFile(path("p.cfg")), QString());

    // The given index and no colour; notes on one line.
    const QString text = QString::fromUtf8(readBytes(path("p.cfg")));
    EXPECT_TRUE(text.contains("background.colorIndex=200\r\n"));
    EXPECT_FALSE(text.contains("background.color="));
    EXPECT_TRUE(text.contains("notes=line one\\nline two\\nC:\\\\new\\nlast\r\n"));

    // A second, empty list, so that the checks can only be met by what the file holds.
    TProjectConfigurations back;
    ASSERT_EQ(back.loadFromFile(path("p.cfg")), QString());
    EXPECT_EQ(titles(back), (QStringList{"Console", "apple"})); // "C" before "a"
    const TProjectPreset &q = *back.getById(id);
    EXPECT_EQ(q.version, 4);
    EXPECT_EQ(q.projectType, ptBitmapFont);
    EXPECT_EQ(q.canvasWidth, 256);
    EXPECT_EQ(q.canvasHeight, 224);
    EXPECT_EQ(q.frameCount, 3);
    EXPECT_EQ(q.paletteFile, "nes.pal");
    EXPECT_EQ(q.paletteFolder, "/pal/");
    EXPECT_TRUE(q.channelBitDepthSettings.equals(p.channelBitDepthSettings));
    EXPECT_EQ(q.transparencyPresetMode, tpmGivenIndex);
    EXPECT_EQ(q.transparencyColorIndex, 17);
    EXPECT_EQ(q.backgroundColorIndex, 200);
    EXPECT_EQ(q.drawingGridSize.y, 16);
    EXPECT_TRUE(q.showDrawingGrid);
    EXPECT_EQ(q.lockGridSize.x, 4);
    EXPECT_TRUE(q.enableLockGrid);
    EXPECT_EQ(q.pixelSize.x, 2);
    EXPECT_EQ(q.animationFileType, "gif");
    EXPECT_EQ(q.imageFileType, "png");
    // The CR LF counts as one break, and all three kinds come back as a single CR.
    EXPECT_EQ(q.notes, QStringLiteral("line one\rline two\rC:\\new\rlast"));
    EXPECT_TRUE(q.colorConstraints->equals(*p.colorConstraints));
}

// The folder returned by getPalettesFolder() is left out on saving and reads back as empty,
// whereas another folder such as "/pal/" in the test above is kept.
TEST_F(ProjectConfigurationsTest, PaletteFolderOfTheUserIsNotStored)
{
    TProjectConfigurations c;
    // The list owns the preset; add() hands back a plain pointer through which it can still be
    // changed before saving.
    TProjectPreset *p = c.add(std::make_unique<TProjectPreset>());
    p->paletteFolder = getPalettesFolder();
    ASSERT_EQ(c.saveToFile(path("p.cfg")), QString());
    TProjectConfigurations back;
    ASSERT_EQ(back.loadFromFile(path("p.cfg")), QString());
    EXPECT_EQ(back.presets().front()->paletteFolder, QString());
}

// Each damaged file is loaded over a list that already holds two presets, which shows that a
// failed load, import or update takes over nothing, not even the file version.
TEST_F(ProjectConfigurationsTest, DamagedFileGivesAnErrorAndKeepsTheList)
{
    writeBytes(path("good.cfg"), handWritten);
    // The length is given because the literal contains NUL bytes, at which a conversion from a
    // plain C string would stop: 5 bytes of header, 9 of title line and 3 NULs make 17.
    writeBytes(path("binary.cfg"), QByteArray("[a]\r\ntitle=x\r\n\0\0\0", 17));
    // The byte E9 starts a three-byte sequence in UTF-8, but a plain "t" follows, so the text
    // cannot be decoded.
    writeBytes(path("latin1.cfg"), "[a]\r\ntitle=\xE9t\xE9\r\n");
    writeBytes(path("unreadable.cfg"), "[a]\r\n");
    // Empty permissions take reading away from everyone, including the owner.
    QFile::setPermissions(path("unreadable.cfg"), QFileDevice::Permissions());
    // Tries the file directly, as some users can open it whatever its permissions say; the case is
    // then skipped below.
    const bool canReadAnyway = QFile(path("unreadable.cfg")).open(QIODevice::ReadOnly); // running as root

    for (const char *name : {"binary.cfg", "latin1.cfg", "unreadable.cfg"}) {
        if (QLatin1String(name) == QLatin1String("unreadable.cfg") && canReadAnyway)
            continue;
        SCOPED_TRACE(name);
        TProjectConfigurations c;
        ASSERT_EQ(c.loadFromFile(path("good.cfg")), QString());
        const QString error = c.loadFromFile(path(name));
        EXPECT_FALSE(error.isEmpty());
        // The message has to name the file so that the user can tell which one failed.
        EXPECT_TRUE(error.contains(path(name)));
        EXPECT_EQ(c.presets().size(), 2u);
        EXPECT_EQ(c.fileVersion(), 3);
        // Importing and updating read files too, and must refuse the same damage before they add a
        // preset.
        EXPECT_FALSE(c.importFromFile(path(name)).isEmpty());
        EXPECT_FALSE(c.update(path(name)).isEmpty());
        EXPECT_EQ(c.presets().size(), 2u);
    }
}

// A file cut off part-way: in a section header, in a key, or inside a multi-byte character.
TEST_F(ProjectConfigurationsTest, TruncatedFileGivesAnErrorAndLeavesListAndFile)
{
    writeBytes(path("good.cfg"), handWritten);
    // The accented letter takes two bytes, C3 A9, which gives a place to cut within a character.
    const QByteArray whole = "[.info]\r\nversion=5\r\n[a]\r\ntitle=caf\xC3\xA9\r\nframeCount=2\r\n[preset_b]\r\ntitle=b\r\n";
    // The second value is the number of bytes kept. The first cut ends in "[prese", the second in
    // "frame", and the third keeps C3 but loses the A9 that completes it.
    const std::vector<std::pair<const char *, qsizetype>> cuts = {
        {"in a section header", whole.indexOf("[preset_b]") + 6},
        {"in a key", whole.indexOf("frameCount") + 5},
        {"inside a character", whole.indexOf("\xA9")},
    };
    for (const auto &[name, length] : cuts) {
        SCOPED_TRACE(name);
        const QByteArray cut = whole.left(length);
        writeBytes(path("cut.cfg"), cut);
        TProjectConfigurations c;
        ASSERT_EQ(c.loadFromFile(path("good.cfg")), QString());
        // The presets before the cut are readable, yet none may be taken over: the list must stay
        // as good.cfg left it.
        const QString error = c.loadFromFile(path("cut.cfg"));
        EXPECT_TRUE(error.contains(path("cut.cfg"))) << error.toStdString();
        EXPECT_EQ(titles(c), (QStringList{QString(), "Standard"}));
        EXPECT_EQ(c.fileVersion(), 3);
        // Loading must not write: the damaged file keeps its bytes, so nothing more of the user's
        // data is lost.
        EXPECT_EQ(readBytes(path("cut.cfg")), cut);
    }
    // The whole file reads.
    writeBytes(path("cut.cfg"), whole);
    // Shows that the cuts alone caused the errors above, not the contents of the sample.
    TProjectConfigurations c;
    ASSERT_EQ(c.loadFromFile(path("cut.cfg")), QString());
    EXPECT_EQ(c.getById("a")->title, QStringLiteral("caf\u00E9"));
}

// The writer against bytes written by hand from the format: keys in their order, only those whose
// group is defined, the eleven constraint keys always, CR LF line ends; "Z" sorts before "a".
TEST_F(ProjectConfigurationsTest, WriterProducesTheKeysInTheirOrder)
{
    // The presets are added in the opposite order to the expected one, so the result also proves
    // that saving sorts by title.
    TProjectConfigurations c;
    TProjectPreset *a = c.add(std::make_unique<TProjectPreset>());
    // The id becomes the section header, so it is set to a fixed text that the expected bytes can
    // contain.
    a->id = "{A}";
    a->title = "apple";
    // Without defined depths the four channel keys are missing from this section, as the expected
    // text shows.
    a->channelBitDepthDefined = false;
    a->transparencyPresetMode = tpmAutomatic;
    a->backgroundPresetMode = bpmWhite;
    TProjectPreset *z = c.add(std::make_unique<TProjectPreset>());
    z->id = "{Z}";
    z->title = "Zebra";
    z->version = 7;
    z->projectType = ptTileMap;
    z->canvasWidth = 10;
    z->canvasHeight = 9;
    z->tileWidth = 8;
    z->tileHeight = 16;
    z->tileMirrorY = true;
    z->paletteFile = "x.pal";
    z->channelBitDepthSettings = TChannelBitDepthSettings{5, 6, 5, 8};
    z->transparencyPresetMode = tpmGivenIndex;
    z->transparencyColorIndex = 4;
    z->backgroundPresetMode = bpmColor;
    // Written in decimal: 0x10 * 65536 + 0x20 * 256 + 0x30 = 1048576 + 8192 + 48 = 1056816.
    z->backgroundColor = 0x102030;
    z->pixelSize = TPoint(2, 3);
    z->imageFileType = "png";
    // The backslash is doubled and the CR LF shortened to one escaped n, which keeps the notes on
    // a single line of the file.
    z->notes = "a\\b\r\nc";
    ASSERT_EQ(c.saveToFile(path("p.cfg")), QString());

    // Neither preset changes its constraints, so the same block of defaults closes both sections.
    const QByteArray constraints = "colorConstraints.globalColors=\r\n"
                                   "colorConstraints.useTilePalettes=0\r\n"
                                   "colorConstraints.useColor0InsteadOfTilePaletteColor0=1\r\n"
                                   "colorConstraints.limitOnTiles=0\r\n"
                                   "colorConstraints.tileWidth=8\r\n"
                                   "colorConstraints.tileHeight=8\r\n"
                                   "colorConstraints.colorsPerTile=4\r\n"
                                   "colorConstraints.limitMaxPaletteEntry=0\r\n"
                                   "colorConstraints.maxPaletteEntry=255\r\n"
                                   "colorConstraints.limitOverallColors=0\r\n"
                                   "colorConstraints.overallColors=256\r\n";
    // The list was never loaded from a file, so its version is 0. Zero sizes, empty texts and
    // undefined modes give no key, which is why {A} is so short.
    const QByteArray expected = "[.info]\r\nversion=0\r\n"
                                "[{Z}]\r\nversion=7\r\ntitle=Zebra\r\ntype=1\r\n"
                                "canvas.width=10\r\ncanvas.height=9\r\n"
                                "tile.width=8\r\ntile.height=16\r\ntile.mirrorX=0\r\ntile.mirrorY=1\r\n"
                                "colors.paletteFile=x.pal\r\n"
                                "channel.red.bits=5\r\nchannel.green.bits=6\r\nchannel.blue.bits=5\r\n"
                                "channel.alpha.bits=8\r\n"
                                "transparency.mode=2\r\ntransparency.colorIndex=4\r\n"
                                "background.mode=6\r\nbackground.color=1056816\r\n"
                                "pixel.width=2\r\npixel.height=3\r\n"
                                "image.fileType=png\r\n"
                                "notes=a\\\\b\\nc\r\n" +
                                constraints +
                                "[{A}]\r\nversion=0\r\ntitle=apple\r\ntype=0\r\n"
                                "transparency.mode=1\r\nbackground.mode=4\r\n" +
                                constraints;
    const QByteArray written = readBytes(path("p.cfg"));
    // Blank lines between sections are the INI writer's own; compare without them.
    QByteArray compact = written;
    // Two line ends in a row become one, which removes a single blank line between sections.
    compact.replace("\r\n\r\n", "\r\n");
    EXPECT_EQ(compact, expected) << written.toStdString();
    // Saving sorts the list in memory as well, not just the output.
    EXPECT_EQ(titles(c), (QStringList{"Zebra", "apple"}));
}

// A file that is not there counts as a first start and gives no error, unlike one that exists but
// cannot be read.
TEST_F(ProjectConfigurationsTest, MissingFileIsAnEmptyList)
{
    TProjectConfigurations c;
    EXPECT_EQ(c.loadFromFile(path("none.cfg")), QString());
    EXPECT_TRUE(c.presets().empty());
    EXPECT_EQ(c.fileVersion(), 0);
}

// A save that fails must report it and leave the previous file byte for byte as it was.
TEST_F(ProjectConfigurationsTest, FailedSaveLeavesTheOldFile)
{
    writeBytes(path("p.cfg"), handWritten);
    TProjectConfigurations c;
    c.add(std::make_unique<TProjectPreset>())->title = "new";
    // The folder cannot take the temporary file.
    ASSERT_TRUE(QFile::setPermissions(FHome.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString error = c.saveToFile(path("p.cfg"));
    const bool refused = !error.isEmpty();
    // Write permission comes back before the checks, because the rest of the test creates folders
    // here and the temporary folder has to be removable at the end.
    QFile::setPermissions(FHome.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // (A user who may write anywhere, such as root, is not refused; the old file is then replaced.)
    if (refused) {
        EXPECT_EQ(readBytes(path("p.cfg")), handWritten);
    }

    // A folder in place of the file, or a missing folder, cannot be written: an error, and the
    // folder keeps what it held.
    ASSERT_TRUE(QDir(FHome.path()).mkpath("dir.cfg/inner"));
    // The folder has content, so a save that tried to clear the way by deleting it would show in
    // the next check.
    EXPECT_FALSE(c.saveToFile(path("dir.cfg")).isEmpty());
    EXPECT_TRUE(QDir(path("dir.cfg/inner")).exists());
    EXPECT_FALSE(c.saveToFile(path("missing/p.cfg")).isEmpty());
}

// One situation for update(): how the user's list compares with an update file of version 3 whose
// standard preset has version 2.
struct TMergeCase {
    const char *name;
    // Compared with the 3 of the update file; only a lower number lets the merge go ahead.
    int32_t userFileVersion;
    // Compared with the 2 of the preset in the update file, once the file itself is newer.
    int32_t userPresetVersion;
    QStringList expectedTitles; // sorted
};

TEST_F(ProjectConfigurationsTest, UpdateMergesByVersions)
{
    // The update file: version 3, preset_default_1 at version 2 titled "Standard", plus [empty].
    writeBytes(path("update.cfg"), handWritten);
    // With 3 against 3 nothing happens, even though the preset is older. With 2 against 3, a
    // preset of version 1 is replaced by "Standard", and one of version 2 stays "old"; in both
    // cases the missing untitled preset is added.
    const std::vector<TMergeCase> cases = {
        {"same file version changes nothing", 3, 1, {"mine", "old"}},
        {"newer file, older preset: replaced and missing added", 2, 1, {QString(), "Standard", "mine"}},
        {"newer file, preset as new: kept", 2, 2, {QString(), "mine", "old"}},
    };
    for (const TMergeCase &m : cases) {
        SCOPED_TRACE(m.name);
        TProjectConfigurations c;
        const QByteArray user = "[.info]\r\nversion=" + QByteArray::number(m.userFileVersion) +
                                "\r\n[preset_default_1]\r\ntitle=old\r\nversion=" +
                                QByteArray::number(m.userPresetVersion) + "\r\n[{MINE}]\r\ntitle=mine\r\n";
        writeBytes(path("user.cfg"), user);
        ASSERT_EQ(c.loadFromFile(path("user.cfg")), QString());
        ASSERT_EQ(c.update(path("update.cfg")), QString());
        // Needed because the expected titles are listed in sorted order.
        c.sort();
        EXPECT_EQ(titles(c), m.expectedTitles);
        EXPECT_EQ(c.fileVersion(), 3);
        // The user's own preset does not occur in the update file and must survive each kind of
        // merge.
        EXPECT_NE(c.getById("{MINE}"), nullptr);
        ASSERT_NE(c.getById("preset_default_1"), nullptr);
    }
}

// Import always adds, even if the same presets are already there, so it has to give new ids to
// keep them apart.
TEST_F(ProjectConfigurationsTest, ImportTwiceGivesCopiesWithNewIdsAndExportWritesASubset)
{
    writeBytes(path("p.cfg"), handWritten);
    TProjectConfigurations c;
    ASSERT_EQ(c.importFromFile(path("p.cfg")), QString());
    ASSERT_EQ(c.importFromFile(path("p.cfg")), QString());
    ASSERT_EQ(c.presets().size(), 4u);
    // Import takes presets only; the version of the file is not carried over, as loadFromFile()
    // would do.
    EXPECT_EQ(c.fileVersion(), 0);
    EXPECT_EQ(c.getById("preset_default_1"), nullptr);
    QStringList ids;
    for (const auto &p : c.presets())
        ids.append(p->id);
    // Works in place: if two presets shared an id, fewer than four would remain.
    ids.removeDuplicates();
    EXPECT_EQ(ids.size(), 4);

    c.sort();
    // After sorting, the two untitled presets come first and the two called "Standard" last. The
    // pointer stays owned by the list.
    TProjectPreset *standard = c.presets().back().get();
    ASSERT_EQ(standard->title, "Standard");
    ASSERT_EQ(c.exportToFile({standard}, path("out.cfg")), QString());
    TProjectConfigurations back;
    ASSERT_EQ(back.loadFromFile(path("out.cfg")), QString());
    ASSERT_EQ(back.presets().size(), 1u);
    // Loading keeps the id stored in the file, in contrast to importing.
    EXPECT_EQ(back.presets().front()->id, standard->id);
    EXPECT_EQ(back.presets().front()->notes, standard->notes);

    // The list owned the preset, so the pointer must not be used after this call.
    c.remove(standard);
    EXPECT_EQ(c.presets().size(), 3u);
}

// Guards the data file delivered with the program: it must parse, hold the standard preset and
// contain built-in ids only.
TEST_F(ProjectConfigurationsTest, ShippedFileHoldsTheStandardPreset)
{
    TProjectConfigurations c;
    ASSERT_EQ(c.loadFromFile(QStringLiteral(KARVELLO_TEST_DATA_DIR "/../../data/project.presets.cfg")), QString());
    ASSERT_NE(c.getById(TProjectPreset::standardPresetId), nullptr);
    // A list that has loaded nothing has version 0, and an update needs a higher version to take
    // effect.
    EXPECT_GT(c.fileVersion(), 0);
    for (const auto &p : c.presets())
        EXPECT_TRUE(p->isBuiltIn()) << p->id.toStdString();
}

// Two presets with one id could not be told apart by getById(), so a copy differs from its source
// in exactly that.
TEST(ProjectPresetTest, CopyTakesANewIdAndAssignKeepsTheOwnOne)
{
    TProjectPreset a;
    a.title = "a";
    a.paletteData[5].red = 9;
    a.colorConstraints->globalColors = {1};
    TProjectPreset b(a);
    EXPECT_NE(b.id, a.id);
    EXPECT_EQ(b.title, "a");
    EXPECT_EQ(b.paletteData[5].red, 9);
    EXPECT_TRUE(b.colorConstraints->equals(*a.colorConstraints));
    // Changing the source after copying would show through in b if both pointed to the same
    // constraints.
    a.colorConstraints->globalColors = {2};
    EXPECT_EQ(b.colorConstraints->globalColors, QList<int32_t>{1}); // a copy, not shared
    const QString id = b.id;
    // Clears the title and the constraints but leaves the id and the palette data, so references
    // to the preset by id stay good.
    b.reset();
    EXPECT_EQ(b.id, id);
    EXPECT_EQ(b.paletteData[5].red, 9);
    EXPECT_TRUE(b.title.isEmpty());
    EXPECT_TRUE(b.colorConstraints->isEmpty());
}

} // namespace
