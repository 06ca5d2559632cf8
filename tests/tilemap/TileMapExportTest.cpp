/*
 * Exercises the export of tile-map projects to disk: the tile-set image or one image per tile, the
 * map files, the list naming them, and a program that may run afterwards. A typical test builds a
 * project, places tiles, adjusts the settings through setSettings and calls exportAll, where an
 * empty string means success and any other text is the error. It then compares the files found
 * below the test's folder with the expected names and reads some of them back with Qt's own
 * classes or the map reader. Tests that export in a loop empty the output folder between passes,
 * because exact file sets are compared.
 */
#include "tilemap/TileMapExport.h"

#include "TileUndoTestProject.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QXmlStreamReader>

#include "core/MemIniFile.h"
#include "core/PropertyContainerFacade.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/TileMapFileAccessors.h"

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so comparing two
// results also works when neither file exists.
QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file list as written: names separated by CR LF, the last one ended too.
QStringList fileListEntries(const QByteArray &bytes)
{
    // Splitting "a\r\nb\r\n" gives "a", "b" and an empty string. An empty input gives a single
    // empty string, so a file list that is not there ends up as an empty result.
    QStringList result = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    // Only one empty entry is dropped. A blank line in the middle or a doubled line end stays in
    // the result and makes the comparison in the test fail.
    if (!result.isEmpty() && result.back().isEmpty())
        result.removeLast();
    return result;
}

// The name attributes of the TMX layers, in document order.
QStringList tmxLayerNames(const QString &fileName)
{
    QFile file(fileName);
    QStringList names;
    if (!file.open(QIODevice::ReadOnly))
        return names;
    QXmlStreamReader xml(&file);
    // A parse error also makes atEnd() true, so malformed XML ends the loop with the names found
    // so far instead of hanging.
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QStringLiteral("layer"))
            names.append(xml.attributes().value(QStringLiteral("name")).toString());
    return names;
}

// Returns the source of the first image element in the document. An unreadable file, a map without
// an image and an image without the attribute all give an empty string, so compare with a definite
// name.
QString tmxImageSource(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QXmlStreamReader xml(&file);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QStringLiteral("image"))
            return xml.attributes().value(QStringLiteral("source")).toString();
    return QString();
}

} // namespace

// Tile-map projects of two frames with the file formats registered and the settings store in the
// test's own folder.
class TileMapExportTest : public TileUndoTestBase {
protected:
    void SetUp() override
    {
        TileUndoTestBase::SetUp();
        // QSettings applies a changed path only to objects made afterwards, so this has to come
        // before anything that opens the settings store. The folder name matches the "config/"
        // prefix that filesOnDisk() leaves out.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FHome.filePath("config"));
        // The factory is in place before the manager is initialised; TearDown() undoes the two
        // steps in the opposite order.
        setTileMapFileAccessorFactory(registerTileMapFileAccessors);
        initializeFileAccessorManager();
        // Only the path is set. The folder is not created here, so an export has to make both
        // levels itself.
        FDestination = FHome.filePath("out/set");
    }
    void TearDown() override
    {
        // Reverse order of SetUp(): the manager goes while the factory is still set, and the base
        // class cleans up last.
        finalizeFileAccessorManager();
        setTileMapFileAccessorFactory({});
        TileUndoTestBase::TearDown();
    }

    // Two layers with frames ("Ground" below "Top"), two frames, three tiles placed.
    TProject *makeExportProject(const QString &name)
    {
        TProject *project = makeProject(name, 2);
        TProjectLayerStack &stack = project->getLayerStack();
        stack.layers().front()->setCaption(QStringLiteral("Ground"));
        TProjectLayer *top = stack.insertLayer(stack.layers().front().get(), TProjectLayer::ltMultiFrame, false);
        // EXPECT is used rather than ASSERT because the ASSERT macros contain a plain return,
        // which does not compile in a function that returns a value.
        EXPECT_NE(top, nullptr);
        top->setCaption(QStringLiteral("Top"));
        // The inserted layer gets its tile maps by this separate call, so that both layers have
        // maps to export.
        EXPECT_TRUE(engine(*project).addTileMapsForLayer(top->id()));
        return project;
    }
    static TTileMapEngine &engine(TProject &project) { return *project.tileMapEngine(); }
    // Positions count from the top of the stack: in a project from makeExportProject, 0 is "Top"
    // and 1 is "Ground".
    static QString layerIdAt(TProject &project, int32_t position)
    {
        return project.getLayerStack().layerAt(position)->id();
    }
    // Starts from the project's current settings, so what an earlier call changed on the same
    // project stays in force unless it is changed again. A test that calls this twice relies on
    // that.
    void setSettings(TProject &project, const std::function<void(TExportSettings &)> &change)
    {
        TExportSettings settings = engine(project).exportSettings();
        // The folder and base name are put back to the test's defaults before the change is
        // applied, so a change can still override them, as the cases with a bad folder do.
        settings.destinationDirectory = FDestination;
        settings.baseFileName = QStringLiteral("level");
        change(settings);
        engine(project).setExportSettings(settings);
    }
    // Every file below the test's folder, relative to it, except the settings store.
    QStringList filesOnDisk() const
    {
        QStringList result;
        // Hidden files are included so that an export writing a dot file by mistake shows up in
        // the comparison.
        QDirIterator it(FHome.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QDir(FHome.path()).relativeFilePath(it.next());
            // Project files are left out as well as the settings store, so the result holds what
            // an export wrote plus whatever the test itself put there, such as "blocker".
            if (!name.startsWith(QStringLiteral("config/")) && !name.endsWith(QStringLiteral(".klp")))
                result.append(name);
        }
        // QDirIterator promises no order, so the names are sorted here and the expected lists have
        // to be sorted as well.
        result.sort();
        return result;
    }
    QString out(const QString &name) const { return FDestination + QLatin1Char('/') + name; }

    QString FDestination;
};

// --- stored settings -----------------------------------------------------------------------------

TEST_F(TileMapExportTest, SettingsAreStoredInOrderAndReadBack)
{
    TProject *a = makeProject("a");
    TExportSettings settings;
    settings.tileLibraryFileType = QStringLiteral("bmp");
    settings.oneImageFilePerTile = true;
    settings.tileLibraryProjectUid = QStringLiteral("uid-x");
    settings.tileMapFileType = QStringLiteral("stm");
    settings.limitTilesPerLineInLibrary = 7;
    settings.exportConnectedProjectMaps = false;
    settings.destinationDirectory = QStringLiteral("/tmp/d");
    settings.baseFileName = QStringLiteral("b");
    settings.tileLibraryFileName = QStringLiteral("/tmp/t.png");
    settings.executePostProcessor = true;
    settings.postProcessorFile = QStringLiteral("/usr/bin/p");
    engine(*a).setExportSettings(settings);
    engine(*a).setTileSetDisplaySettings(TTileSetDisplaySettings{true, false, true});

    TMemIniFile ini(FHome.filePath("store.ini"));
    TPropertyContainerFacade facade(&ini);
    engine(*a).storeExportSettings(facade, QStringLiteral("tileMapExport"));
    engine(*a).storeTilesSetDisplaySettings(facade, QStringLiteral("tileSetDisplay"));
    // The same list is read into twice. The second comparison, with just three keys, also shows
    // that ReadSection replaces the contents instead of appending to them.
    QStringList keys;
    ini.ReadSection(QStringLiteral("tileMapExport"), keys);
    EXPECT_EQ(keys, QStringList({"tileLibraryFileType", "oneImageFilePerTile", "tileLibraryProjectUid",
                                 "tileMapFileType", "limitTilesPerLineInLibrary", "exportConnectedProjectMaps",
                                 "destinationDirectory", "baseFileName", "tileLibraryFileName",
                                 "executePostProcessor", "postProcessorFile"}));
    // A boolean is stored as "1", not as "true".
    EXPECT_EQ(ini.ReadString(QStringLiteral("tileMapExport"), QStringLiteral("oneImageFilePerTile"), QString()), "1");
    ini.ReadSection(QStringLiteral("tileSetDisplay"), keys);
    EXPECT_EQ(keys, QStringList({"useFixedTileColumns", "markDuplicateTiles", "markEmptyTiles"}));

    TProject *b = makeProject("b");
    engine(*b).loadExportSettings(facade, QStringLiteral("tileMapExport"));
    engine(*b).loadTileSetDisplaySettings(facade, QStringLiteral("tileSetDisplay"));
    EXPECT_TRUE(engine(*b).exportSettings().equals(settings));
    EXPECT_TRUE(engine(*b).tileSetDisplaySettings().equals(TTileSetDisplaySettings{true, false, true}));

    // -1 ("as many as fit") reads as 40; a missing key keeps the current value.
    ini.WriteInteger(QStringLiteral("tileMapExport"), QStringLiteral("limitTilesPerLineInLibrary"), -1);
    ini.DeleteKey(QStringLiteral("tileMapExport"), QStringLiteral("baseFileName"));
    TProject *c = makeProject("c");
    TExportSettings current;
    // The stored name was "b". With its key deleted, loading has to leave this value alone.
    current.baseFileName = QStringLiteral("kept");
    engine(*c).setExportSettings(current);
    engine(*c).loadExportSettings(facade, QStringLiteral("tileMapExport"));
    EXPECT_EQ(engine(*c).exportSettings().limitTilesPerLineInLibrary, 40);
    EXPECT_EQ(engine(*c).exportSettings().baseFileName, "kept");
    // This key is still in the store, which proves that the load did take place and that the name
    // above was not kept merely because nothing was read.
    EXPECT_EQ(engine(*c).exportSettings().tileMapFileType, "stm");
}

// --- names and the file list ---------------------------------------------------------------------

TEST_F(TileMapExportTest, ExportAllNamesEveryFileAndListsThem)
{
    // One map format per case. The map names are given without a folder; listedByFullName tells
    // whether the file list holds them with the full destination path in front.
    struct TCase {
        const char *mapType;
        QStringList maps; // in the order of the file list
        bool listedByFullName;
    };
    const TCase cases[] = {
        // A format with layers holds every layer of a frame in one file, listed by its name.
        {"tmxmap", {"level.a.map001.tmx", "level.a.map002.tmx"}, false},
        // Others get a file per layer and frame, layers in stack order (top first), listed by
        // their full names.
        {"stm",
         {"level.a.layer-Top.map001.stm", "level.a.layer-Top.map002.stm", "level.a.layer-Ground.map001.stm",
          "level.a.layer-Ground.map002.stm"},
         true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.mapType);
        TProject *a = makeExportProject("a");
        // Tile 0 is the empty tile, so the two tiles added here get the indexes 1 and 2.
        const int32_t t1 = addSolidTile(*a, 3);
        const int32_t t2 = addSolidTile(*a, 5);
        map(*a, 1).setTile(0, 0, t1);
        // Both tiles go into "Ground", but into different frames and cells, so mixed-up frames or
        // layers would be noticed when the files are read back.
        engine(*a).getTileMap(layerIdAt(*a, 1), 2)->setTile(3, 1, t2);
        setSettings(*a, [&](TExportSettings &s) { s.tileMapFileType = QString::fromLatin1(c.mapType); });

        ASSERT_EQ(engine(*a).exportAll(), QString());
        QStringList listed{"level.png"};
        for (const QString &name : c.maps)
            listed.append(c.listedByFullName ? out(name) : name);
        // The tile-set image comes first in the list, followed by the maps in the order of the
        // case.
        EXPECT_EQ(fileListEntries(readFile(out("level.filelist.txt"))), listed);
        EXPECT_TRUE(readFile(out("level.filelist.txt")).endsWith("\r\n"));
        const QStringList expected = QStringList{"level.png"} + c.maps;
        QStringList onDisk;
        for (const QString &name : expected)
            onDisk.append("out/set/" + name);
        // The list does not name itself, so it is added here only to the files expected on disk.
        onDisk.append("out/set/level.filelist.txt");
        onDisk.sort();
        EXPECT_EQ(filesOnDisk(), onDisk);

        // The tile set: three tiles in one row, remembered by the library for the map formats.
        const QImage image(out("level.png"));
        // The empty tile and the two added ones stand side by side.
        EXPECT_EQ(image.width(), 3 * tile);
        EXPECT_EQ(image.height(), tile);
        EXPECT_EQ(library(*a).getImageFileName(), out("level.png"));
        EXPECT_EQ(library(*a).getImageFileType(), "png");
        EXPECT_EQ(library(*a).getTilesPerLine(), 3);

        if (QByteArray(c.mapType) == "tmxmap") {
            // TMX stores its layers from the bottom up, the opposite of the top-first order in
            // which the formats with a file per layer are listed.
            EXPECT_EQ(tmxLayerNames(out(c.maps[0])), QStringList({"Ground", "Top"}));
            // The image is named without a folder, so the map finds it only when both lie in the
            // same directory.
            EXPECT_EQ(tmxImageSource(out(c.maps[0])), "level.png");
        } else {
            TSimpleMapFileAccessor reader;
            TTileMap readBack;
            ASSERT_TRUE(readBack.resize(4, 2));
            // Entry 2 is "Ground" in frame 1 and entry 3, read below, is "Ground" in frame 2, the
            // two maps that received a tile.
            ASSERT_TRUE(reader.loadFromFile(out(c.maps[2]), readBack)) << reader.lastError().toStdString();
            EXPECT_EQ(cells(readBack), cells(map(*a, 1)));
            ASSERT_TRUE(reader.loadFromFile(out(c.maps[3]), readBack));
            EXPECT_EQ(readBack.getTile(3, 1)->tileIndex, t2);
        }
        // The next case makes another project called "a" and compares the complete set of files,
        // so neither the old projects nor their output may remain.
        FProjects.clear();
        FOpen.open.clear();
        ASSERT_TRUE(QDir(FHome.filePath("out")).removeRecursively());
    }
}

// A tile with a code is enough to get an additional file. It takes the project's name, "a.tlc",
// not the base name "level", and is listed between the image and the maps.
TEST_F(TileMapExportTest, TileCodesAddTheSettingsFileNamedAfterTheProject)
{
    TProject *a = makeExportProject("a");
    const int32_t coded = addSolidTile(*a, 4);
    library(*a).getTile(coded)->setCode(0x1234);
    setSettings(*a, [](TExportSettings &s) { s.tileMapFileType = QStringLiteral("tmxmap"); });

    ASSERT_EQ(engine(*a).exportAll(), QString());
    EXPECT_EQ(fileListEntries(readFile(out("level.filelist.txt"))),
              QStringList({"level.png", "a.tlc", "level.a.map001.tmx", "level.a.map002.tmx"}));
    // One 16-bit code per tile, tile 0 first.
    const QByteArray codes = readFile(out("a.tlc"));
    ASSERT_EQ(codes.size(), 4);
    // The low byte comes first. The coded tile has index 1, so its code starts at byte 2: 0x34 |
    // 0x12 << 8 gives 0x1234. Two tiles of two bytes each make up the four bytes checked above.
    EXPECT_EQ(uint8_t(codes[2]) | uint8_t(codes[3]) << 8, 0x1234);
}

// The number is the tile index padded to four digits. With two tiles added there are three images,
// and "level0000.png" shows the empty tile.
TEST_F(TileMapExportTest, OneImagePerTileIsNumberedFromTheEmptyTile)
{
    TProject *a = makeExportProject("a");
    addSolidTile(*a, 3);
    addSolidTile(*a, 6);
    // TMX needs one tile-set image, so the maps go into a format without one.
    setSettings(*a, [](TExportSettings &s) {
        s.oneImageFilePerTile = true;
        s.tileMapFileType = QStringLiteral("stm");
    });

    ASSERT_EQ(engine(*a).exportAll(), QString());
    const QStringList list = fileListEntries(readFile(out("level.filelist.txt")));
    // Listed by their full names.
    EXPECT_EQ(list.mid(0, 3), QStringList({out("level0000.png"), out("level0001.png"), out("level0002.png")}));
    // Index 2 is the second tile added, the one filled with colour 6, which is why palette entry 6
    // is looked up below.
    const QImage second(out("level0002.png"));
    ASSERT_EQ(second.size(), QSize(tile, tile));
    // Written with the project's palette.
    const TRGBTableEntry entry = frame(*a).getRgbTableEntry(6);
    EXPECT_EQ(second.pixel(1, 1), qRgb(entry.red, entry.green, entry.blue));
}

// Images are written in index order and the first failure ends the export. What was written before
// it stays on disk, while the later tiles and the file list are not written.
TEST_F(TileMapExportTest, OneImagePerTileStopsAtTheFirstFailingTile)
{
    TProject *a = makeExportProject("a");
    addSolidTile(*a, 3);
    addSolidTile(*a, 6);
    setSettings(*a, [](TExportSettings &s) {
        s.oneImageFilePerTile = true;
        s.tileMapFileType = QStringLiteral("stm");
    });
    // A folder where tile 1's image should go.
    ASSERT_TRUE(QDir().mkpath(out("level0001.png")));

    const QString result = engine(*a).exportAll();
    // Only the beginning is compared, so the message may go on with further details after the tile
    // number.
    EXPECT_TRUE(result.startsWith(getTextValueWithArgs(
        QStringLiteral("STRING_CONST.tileMapping.error.export.tileImageFailed"), {QStringLiteral("1")})))
        << result.toStdString();
    EXPECT_TRUE(QFileInfo::exists(out("level0000.png")));
    EXPECT_FALSE(QFileInfo::exists(out("level0002.png")));
    EXPECT_FALSE(QFileInfo::exists(out("level.filelist.txt")));
}

TEST_F(TileMapExportTest, OneImagePerTileIsRefusedForAMapFormatThatNamesTheTileSetImage)
{
    // Whether a tile-set image was exported before must not matter: the maps would name an image
    // that this export does not write.
    for (const bool arrangedBefore : {false, true}) {
        SCOPED_TRACE(arrangedBefore ? "after an arranged export" : "first export");
        TProject *a = makeExportProject("a");
        addSolidTile(*a, 3);
        setSettings(*a, [](TExportSettings &) {});
        if (arrangedBefore) {
            ASSERT_EQ(engine(*a).exportAll(), QString());
        }
        const QStringList before = filesOnDisk();
        // In the first pass there is no map yet, so this is empty and the later comparison shows
        // that none appeared. In the second pass it holds real content that must stay the same.
        const QByteArray mapBefore = readFile(out("level.a.map001.tmx"));

        setSettings(*a, [](TExportSettings &s) { s.oneImageFilePerTile = true; });
        // The refusal depends on a map format that names the tile-set image. This test never sets
        // the format, so the default is checked before relying on it.
        ASSERT_EQ(engine(*a).exportSettings().tileMapFileType, QStringLiteral("tmxmap"));
        EXPECT_EQ(engine(*a).exportAll(),
                  getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.export.oneImagePerTileNotForMapFormat")));
        QStringList createdFiles;
        // Called directly as well, because exportMaps has to refuse by itself and must not depend
        // on exportAll having checked first.
        EXPECT_EQ(engine(*a).exportMaps(createdFiles),
                  getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.export.oneImagePerTileNotForMapFormat")));
        EXPECT_TRUE(createdFiles.isEmpty());
        // Nothing written, nothing overwritten.
        EXPECT_EQ(filesOnDisk(), before);
        EXPECT_EQ(readFile(out("level.a.map001.tmx")), mapBefore);
        FProjects.clear();
        FOpen.open.clear();
        QDir(FHome.filePath("out")).removeRecursively();
    }
}

// --- failures ------------------------------------------------------------------------------------

TEST_F(TileMapExportTest, FailuresEndTheExportWithTheirText)
{
    // An ordinary file. A folder below it, "blocker/sub", cannot be created. It lies outside
    // "out", so it survives the clean-up between the cases and belongs to the files expected in
    // each of them.
    const QString blocker = FHome.filePath("blocker");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Each case starts from settings that would work and spoils one of them. The files left behind
    // show how far the export came before it stopped.
    struct TCase {
        const char *name;
        std::function<void(TExportSettings &)> change;
        QString expected;
        QStringList left; // files the export leaves behind
    };
    // The folder errors put the folder on a second line, in quotation marks.
    const QString crlf = QStringLiteral("\r\n");
    const TCase cases[] = {
        {"unknown tile-set type", [](TExportSettings &s) { s.tileLibraryFileType = QStringLiteral("nope"); },
         getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.export.invalidTileLibraryFileType")),
         {}},
        {"unknown map type, after the tile set",
         [](TExportSettings &s) { s.tileMapFileType = QStringLiteral("nope"); },
         getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.export.invalidTileMapFileType")),
         {"out/set/level.png"}},
        {"folder that cannot be made", [&](TExportSettings &s) { s.destinationDirectory = blocker + "/sub"; },
         getTextValue(QStringLiteral("STRING_CONST.general.error.couldNotCreateFolder")) + crlf + '"' + blocker +
             "/sub\"",
         {}},
        {"relative folder", [](TExportSettings &s) { s.destinationDirectory = QStringLiteral("out/set"); },
         getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.export.destinationNotAbsolute")) + crlf +
             "\"out/set\"",
         {}},
        {"no folder", [](TExportSettings &s) { s.destinationDirectory.clear(); },
         getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.export.destinationNotAbsolute")) + crlf +
             "\"\"",
         {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TProject *a = makeExportProject("a");
        addSolidTile(*a, 2);
        setSettings(*a, c.change);
        EXPECT_EQ(engine(*a).exportAll(), c.expected);
        // An unknown map type is noticed only after the tile set has been written, so that case
        // leaves "level.png". The other cases leave nothing of the export.
        QStringList left = c.left;
        left.append("blocker");
        left.sort();
        EXPECT_EQ(filesOnDisk(), left);
        FProjects.clear();
        FOpen.open.clear();
        QDir(FHome.filePath("out")).removeRecursively();
    }
}

// Path characters in the base name, the project's file name and the layer captions must not lead
// out of the destination folder. The export still succeeds, with the offending characters
// replaced.
TEST_F(TileMapExportTest, HostileNamesStayInsideTheDestination)
{
    TProject *a = makeExportProject("a");
    a->setFileName(FHome.filePath("..evil\x01.klp"));
    a->getLayerStack().layerAt(0)->setCaption(QStringLiteral("../../escaped"));
    a->getLayerStack().layerAt(1)->setCaption(QStringLiteral("a\\b/c"));
    setSettings(*a, [](TExportSettings &s) {
        s.baseFileName = QStringLiteral("../../up");
        s.tileMapFileType = QStringLiteral("stm");
    });

    ASSERT_EQ(engine(*a).exportAll(), QString());
    const QStringList files = filesOnDisk();
    ASSERT_FALSE(files.isEmpty());
    for (const QString &name : files)
        EXPECT_TRUE(name.startsWith("out/set/")) << name.toStdString();
    // The base name "../../up" becomes "______up": each of the six characters before "up" turns
    // into one underscore.
    for (const QString &entry : fileListEntries(readFile(out("______up.filelist.txt")))) {
        // A name in the destination, or a full name (the maps of a format without layers) there.
        const QString name = QFileInfo(entry).isAbsolute() ? QDir(FDestination).relativeFilePath(entry) : entry;
        // For a full name outside the destination, relativeFilePath would give something starting
        // with "../", so this check and the next one catch that too.
        EXPECT_FALSE(name.contains('/')) << entry.toStdString();
        EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
        EXPECT_TRUE(QFileInfo::exists(out(name))) << name.toStdString();
    }
    // The project name "..evil" with a control character at its end gives "__evil_", and the
    // caption of the layer at position 0 gives "______escaped".
    EXPECT_TRUE(QFileInfo::exists(out("______up.__evil_.layer-______escaped.map001.stm")));
    EXPECT_TRUE(QFileInfo::exists(out("______up.__evil_.layer-a_b_c.map002.stm")));

    // Characters are replaced one for one, so the length stays the same. Leading and doubled dots,
    // slashes and control characters are replaced; a space is kept.
    const struct {
        const char *name;
        const char *expected;
    } parts[] = {{"../x", "___x"}, {".hidden", "_hidden"}, {"a..b", "a__b"}, {"tab\there", "tab_here"},
                 {"plain name", "plain name"}, {"", ""}};
    for (const auto &p : parts)
        EXPECT_EQ(exportFileNamePart(QString::fromLatin1(p.name)), QString::fromLatin1(p.expected)) << p.name;
    EXPECT_TRUE(exportPathLiesInside("/d/e", "/d/e/f.png"));
    // With the dots resolved this is "/d/f.png". The next path shares the text "/d/e" but not the
    // folder, and the last shows that a folder does not lie inside itself.
    EXPECT_FALSE(exportPathLiesInside("/d/e", "/d/e/../f.png"));
    EXPECT_FALSE(exportPathLiesInside("/d/e", "/d/ef.png"));
    EXPECT_FALSE(exportPathLiesInside("/d/e", "/d/e"));
}

// --- connected projects --------------------------------------------------------------------------

TEST_F(TileMapExportTest, ConnectedProjectsExportTheirMapsUnderTheirOwnNames)
{
    TProject *a = makeExportProject("a");
    TProject *b = makeExportProject("b");
    TProject *c = makeExportProject("c");
    // The list is completed before it is applied, so all three projects get the same one, in the
    // order a, b, c.
    TConnectedMapProjects list;
    for (TProject *p : {a, b, c})
        list.add(p->uid(), p->fileName());
    for (TProject *p : {a, b, c})
        engine(*p).connectedMapProjects().apply(list);
    ASSERT_TRUE(engine(*a).isAllConnectedProjectsLoaded(false));
    const int32_t t = addSolidTile(*a, 7);
    // The tile is added through a, but its index is placed in c, in the second frame. That makes
    // c's file for frame 2 the only one that differs from b's.
    engine(*c).getTileMap(layerIdAt(*c, 0), 2)->setTile(2, 0, t);

    for (bool connected : {true, false}) {
        SCOPED_TRACE(connected);
        QDir(FHome.filePath("out")).removeRecursively();
        setSettings(*a, [&](TExportSettings &s) { s.exportConnectedProjectMaps = connected; });
        ASSERT_EQ(engine(*a).exportAll(), QString());
        // The exporting project's maps come first, then those of the others in list order. They
        // all share the base name "level" and are told apart by the project name.
        QStringList expected{"level.png", "level.a.map001.tmx", "level.a.map002.tmx"};
        if (connected)
            expected += QStringList{"level.b.map001.tmx", "level.b.map002.tmx", "level.c.map001.tmx",
                                    "level.c.map002.tmx"};
        EXPECT_EQ(fileListEntries(readFile(out("level.filelist.txt"))), expected);
        if (connected) {
            // Each project's own cells are in its file: b and c differ only in c's placed tile.
            EXPECT_NE(readFile(out("level.c.map002.tmx")), readFile(out("level.b.map002.tmx")));
            // Comparing whole files is possible because the maps do not contain the name of their
            // project.
            EXPECT_EQ(readFile(out("level.c.map001.tmx")), readFile(out("level.b.map001.tmx")));
        }
    }
}

// Another project can fix the order of the tile set. The exported maps then have to use the
// indexes of that arrangement instead of the library's own.
TEST_F(TileMapExportTest, ArrangingProjectRenumbersTheExportedMaps)
{
    TProject *a = makeExportProject("a");
    const int32_t red = addSolidTile(*a, 3);
    const int32_t blue = addSolidTile(*a, 5);
    map(*a, 1).setTile(0, 0, red);
    map(*a, 1).setTile(1, 0, blue);
    // The arranging project shows blue in its first cell after the empty one, then red.
    TProject *sheet = makeProject("sheet");
    TConnectedMapProjects list;
    list.add(a->uid(), a->fileName());
    list.add(sheet->uid(), sheet->fileName());
    engine(*a).connectedMapProjects().apply(list);
    engine(*sheet).connectedMapProjects().apply(list);
    // Colour 0 everywhere leaves the first cell as the empty tile, so the two painted cells get
    // the positions 1 and 2.
    frame(*sheet).fill(0);
    paintCell(frame(*sheet), 1, 0, 5);
    paintCell(frame(*sheet), 2, 0, 3);
    setSettings(*a, [&](TExportSettings &s) {
        s.tileLibraryProjectUid = sheet->uid();
        s.exportConnectedProjectMaps = false;
        s.tileMapFileType = QStringLiteral("stm");
    });

    ASSERT_EQ(engine(*a).exportAll(), QString());
    TSimpleMapFileAccessor reader;
    TTileMap readBack;
    ASSERT_TRUE(readBack.resize(4, 2));
    ASSERT_TRUE(reader.loadFromFile(out("level.a.layer-Ground.map001.stm"), readBack));
    // Red is tile 1 in the library but stands in the sheet's third cell, so it is exported as 2.
    // Blue goes from 2 to 1 in the same way.
    EXPECT_EQ(readBack.getTile(0, 0)->tileIndex, 2);
    EXPECT_EQ(readBack.getTile(1, 0)->tileIndex, 1);
    // The engine's own map is not touched, and the tile set is the sheet's frame.
    EXPECT_EQ(map(*a, 1).getTile(0, 0)->tileIndex, red);
    const QImage image(out("level.png"));
    EXPECT_EQ(image.size(), QSize(16, 8));
    // Without a translation the indexes stay.
    std::unique_ptr<TTileMap> copy = engine(*a).createRearrangedTileMap(layerId(*a), 1, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(cells(*copy), cells(map(*a, 1)));
    // The project has two frames, so there is no map for frame 3 and the result is null rather
    // than an empty map.
    EXPECT_EQ(engine(*a).createRearrangedTileMap(layerId(*a), 3, nullptr), nullptr);
}

// --- the post-processor --------------------------------------------------------------------------

TEST_F(TileMapExportTest, PostProcessorRunsOnlyOnceTheUserAllowedThatProgram)
{
    const QString program = FHome.filePath("tools/post.sh");
    ASSERT_TRUE(QDir().mkpath(FHome.filePath("tools")));
    {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
    }
    // The executable bit is needed to start the script; the last part of the test takes it away
    // from the copy.
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    TProject *a = makeExportProject("a");
    setSettings(*a, [&](TExportSettings &s) {
        s.executePostProcessor = true;
        s.postProcessorFile = program;
    });
    const QString notAllowed = getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.export.postProcessorNotAllowed"));

    // Declined (and a box closed without a choice): not run, not remembered.
    FDialogService.queueMessageResult(mrNo);
    EXPECT_EQ(engine(*a).exportAll(), notAllowed);
    // No answer is queued for this second run, which stands for the closed box. That it asks again
    // shows that the refusal was not stored.
    EXPECT_EQ(engine(*a).exportAll(), notAllowed);
    ASSERT_EQ(errorBoxes(), 2u);
    EXPECT_TRUE(FDialogService.calls()[0].message.text.contains(program));
    // errorBoxes() counts this confirmation too, so below it serves as the number of questions
    // asked.
    EXPECT_EQ(FDialogService.calls()[0].message.dlgType, mtConfirmation);
    EXPECT_FALSE(isPostProcessorAllowed(program));
    // The export itself was done.
    EXPECT_TRUE(QFileInfo::exists(out("level.filelist.txt")));

    // Allowed once: run now and from then on without asking.
    FDialogService.clearCalls();
    FDialogService.queueMessageResult(mrYes);
    EXPECT_EQ(engine(*a).exportAll(), QString());
    EXPECT_EQ(engine(*a).exportAll(), QString());
    // One answer was queued for two exports, and a single question shows that the second run
    // relied on the stored permission.
    EXPECT_EQ(errorBoxes(), 1u);
    EXPECT_TRUE(isPostProcessorAllowed(program));
    // The permission belongs to the resolved path, so a detour through ".." still finds it.
    EXPECT_TRUE(isPostProcessorAllowed(FHome.filePath("tools/../tools/post.sh")));

    // Another program at another path asks again, even with the same name.
    const QString other = FHome.filePath("elsewhere/post.sh");
    ASSERT_TRUE(QDir().mkpath(FHome.filePath("elsewhere")));
    ASSERT_TRUE(QFile::copy(program, other));
    setSettings(*a, [&](TExportSettings &s) {
        s.executePostProcessor = true;
        s.postProcessorFile = other;
    });
    // Clearing the calls makes the next count cover this program only. No answer is queued, so the
    // question ends as a refusal.
    FDialogService.clearCalls();
    EXPECT_EQ(engine(*a).exportAll(), notAllowed);
    EXPECT_EQ(errorBoxes(), 1u);

    // Allowed but not runnable: the start failure is the result.
    allowPostProcessor(other);
    // The permission is already granted, so the export gets past the question and fails only when
    // the program is started.
    ASSERT_TRUE(QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(engine(*a).exportAll(), getTextValue(QStringLiteral("STRING_CONST.01A0")));

    // A failed export runs nothing and asks nothing.
    FDialogService.clearCalls();
    setSettings(*a, [&](TExportSettings &s) {
        s.executePostProcessor = true;
        // This program was never allowed, so reaching the post-processor step would open a box.
        // The count of zero shows that the map error ended the export earlier.
        s.postProcessorFile = FHome.filePath("tools/unknown.sh");
        s.tileMapFileType = QStringLiteral("nope");
    });
    EXPECT_EQ(engine(*a).exportAll(),
              getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.export.invalidTileMapFileType")));
    EXPECT_EQ(errorBoxes(), 0u);
}

// --- transparency of the tile set ----------------------------------------------------------------

TEST_F(TileMapExportTest, TileSetCarriesTheProjectsTransparency)
{
    // The expected alpha values are checked at one pixel in the empty tile and one in the solid
    // tile.
    struct TCase {
        const char *name;
        int32_t transparentColor; // of the main layer; -2: the project has alpha
        int emptyAlpha;           // at a pixel of the empty tile
        int solidAlpha;           // at a pixel of the solid tile
    };
    const TCase cases[] = {
        {"opaque", -1, 255, 255},
        {"transparent colour 0", 0, 0, 255},
        {"alpha plane", -2, 0, 128},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TProject *a = makeExportProject("a");
        // -2 is a marker of this test alone and is never passed on as a colour index.
        if (c.transparentColor == -2) {
            ASSERT_TRUE(a->enableAlpha(true, 8));
            ASSERT_TRUE(library(*a).getIsAlphaEnabled());
        } else {
            a->setTransparentColorIndex(c.transparentColor);
        }
        // The tile has an alpha frame only if the project has alpha; otherwise alphaFrame() is
        // null and just the colour is filled.
        auto solid = std::make_unique<TTile>(tile, tile, c.transparentColor == -2);
        solid->colorFrame().fill(9);
        if (solid->alphaFrame() != nullptr)
            solid->alphaFrame()->fill(128);
        ASSERT_TRUE(library(*a).addTile(std::move(solid)));
        setSettings(*a, [](TExportSettings &) {});

        ASSERT_EQ(engine(*a).exportAll(), QString());
        // Converted to one format so that the pixel checks do not depend on how the PNG was
        // stored.
        const QImage image = QImage(out("level.png")).convertToFormat(QImage::Format_ARGB32);
        // The empty tile is on the left and the solid one on the right, hence the pixels at x = 1
        // and x = tile + 1.
        ASSERT_EQ(image.size(), QSize(2 * tile, tile));
        if (c.transparentColor == -2) {
            // The indexed PNG keeps the alpha plane in a grey image of its own, without a
            // transparent index in the colour image.
            EXPECT_EQ(qAlpha(image.pixel(1, 1)), 255);
            const QImage alpha = QImage(out("level.alpha.png")).convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(alpha.size(), image.size());
            EXPECT_EQ(qGray(alpha.pixel(1, 1)), c.emptyAlpha);
            EXPECT_EQ(qGray(alpha.pixel(tile + 1, 1)), c.solidAlpha);
        } else {
            // The empty tile consists of colour 0, so it turns transparent only when 0 is the
            // transparent index. The solid tile uses colour 9 and stays opaque.
            EXPECT_EQ(qAlpha(image.pixel(1, 1)), c.emptyAlpha);
            EXPECT_EQ(qAlpha(image.pixel(tile + 1, 1)), c.solidAlpha);
        }
        const TRGBTableEntry entry = frame(*a).getRgbTableEntry(9);
        // This holds in the alpha case as well: the solid tile's alpha of 128 is in the separate
        // image and does not change the stored colour.
        EXPECT_EQ(qRed(image.pixel(tile + 1, 1)), entry.red);
        FProjects.clear();
        FOpen.open.clear();
        QDir(FHome.filePath("out")).removeRecursively();
    }
}
