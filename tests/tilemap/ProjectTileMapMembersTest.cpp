/*
 * Writes a tile-map project's settings into an ini and its tile sheets and maps into a folder,
 * then reads them into another project. makeSource() builds the data, write() stores it,
 * reparsed() turns the ini into text and back, and makeTarget() supplies the layers that must
 * exist before readProjectTileMapData() can fill them. Layer ids tie the maps of both projects
 * together. The functions report through a string: empty means success, anything else is the
 * error. Further tests change the stored data between writing and reading.
 */
#include "tilemap/ProjectTileMapMembers.h"

#include "TileUndoTestProject.h"

#include "core/MemIniFile.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/TileMapFileAccessors.h"

#include <QDir>
#include <QFile>

namespace {

// Tile-map projects written into a member folder and read back into a fresh project of the
// same size, as the project file does around the layers.
class ProjectTileMapMembersTest : public TileUndoTestBase {
protected:
    void SetUp() override
    {
        TileUndoTestBase::SetUp();
        ASSERT_TRUE(FMembers.isValid());
    }

    // The slash at the end is needed, because member paths are made by plain concatenation of
    // folder and name.
    QString folder() const { return FMembers.path() + QLatin1Char('/'); }

    // Two frames, two layers with frames; tiles in several colours, placed mirrored and plain.
    TProject *makeSource()
    {
        TProject *project = makeProject(QStringLiteral("a"), 2);
        TProjectLayerStack &stack = project->getLayerStack();
        // The group sits at index 1 and gets no tile maps, so the layers with maps are 0 and 2;
        // the member names used in the tests depend on this.
        EXPECT_NE(stack.appendLayer(TProjectLayer::ltGroup), nullptr);
        TProjectLayer *second = stack.appendLayer(TProjectLayer::ltMultiFrame);
        // The maps for the added layer must exist before getTileMap() on it is dereferenced
        // further down.
        EXPECT_TRUE(project->tileMapEngine()->addTileMapsForLayer(second->id()));
        const int32_t red = addSolidTile(*project, 5);
        const int32_t green = addSolidTile(*project, 9);
        // A single-coloured tile looks the same when mirrored; one odd corner pixel makes the
        // mirrored placements below differ from plain ones.
        library(*project).getTile(green)->colorFrame().setPixel(0, 0, 1); // not symmetric
        library(*project).getTile(red)->setCode(0x1234);
        TTileMap &firstMap = map(*project, 1);
        firstMap.setTile(0, 0, red);
        firstMap.setTile(1, 1, green, TTileOrientation{1, 0});
        map(*project, 2).setTile(3, 1, green, TTileOrientation{1, 1});
        // Makes the second layer differ from the first in frame 2, so maps read for the wrong
        // layer are noticed.
        project->tileMapEngine()->getTileMap(second->id(), 2)->setTile(2, 0, red);
        return project;
    }

    // What the load has made before the tile maps: a project of the source's size and layers.
    TProject *makeTarget(const TProject &source)
    {
        auto project = std::make_unique<TProject>();
        EXPECT_TRUE(project->setSize(source.getWidth(), source.getHeight(), source.getFrameCount()));
        project->setUid(QStringLiteral("uid-target"));
        // Starts at 1 because a new project already has its first layer. For the three source
        // layers, two are appended.
        for (int32_t i = 1; i < source.getLayerStack().count(); ++i)
            EXPECT_NE(project->getLayerStack().appendLayer(source.getLayerStack().layerAt(i)->layerType()), nullptr);
        // Ids are copied for all layers, the first included, since tile maps are looked up by
        // layer id and would not be found under the new project's own ids.
        for (int32_t i = 0; i < source.getLayerStack().count(); ++i)
            project->getLayerStack().layerAt(i)->setId(source.getLayerStack().layerAt(i)->id());
        project->projectType = ptTileMap;
        // Taken before the move. The vector owns the project from then on, and the pointer stays
        // valid when the vector grows because the project itself does not move.
        TProject *result = project.get();
        FProjects.push_back(std::move(project));
        return result;
    }

    QString write(TProject &source, TMemIniFile &ini, QStringList &members)
    {
        TProjectLayersWriteContext context;
        context.folder = folder();
        context.targetFileName = source.fileName();
        // Settings go first; if they are refused, no member is written and the list stays as the
        // caller passed it.
        const QString settings = writeProjectTileMapSettings(ini, source, context.targetFileName);
        if (!settings.isEmpty())
            return settings;
        return writeProjectTileMapMembers(source, context, members);
    }

    TProjectLayersReadContext readContext(const TProject &source, float version = 8.0f) const
    {
        TProjectLayersReadContext context;
        context.folder = folder();
        // The source's file name is used, as relative paths in the settings were made against it
        // and have to be resolved against the same folder.
        context.projectFileName = source.fileName();
        // The version chooses the map layout: the default of 8 reads one map per layer and frame,
        // a value below 7 reads one per frame.
        context.fileVersion = version;
        return context;
    }

    static void expectSameMaps(TProject &expected, TProject &actual)
    {
        TProjectLayerStack &stack = expected.getLayerStack();
        for (int32_t i = 0; i < stack.count(); ++i) {
            const QString id = stack.layerAt(i)->id();
            for (int32_t f = 1; f <= expected.getFrameCount(); ++f) {
                const TTileMap *want = expected.tileMapEngine()->getTileMap(id, f);
                const TTileMap *got = actual.tileMapEngine()->getTileMap(id, f);
                // A group has no map on either side, which counts as equal. A failure here leaves
                // only this helper, and the calling test goes on.
                ASSERT_EQ(want == nullptr, got == nullptr);
                if (want) {
                    SCOPED_TRACE(testing::Message() << "layer " << i << " frame " << f);
                    EXPECT_EQ(cells(*got), cells(*want));
                }
            }
        }
    }

    static std::unique_ptr<TMemIniFile> reparsed(const TMemIniFile &ini)
    {
        // Passing through text lines gives the reader what a stored file would hold, rather than
        // values that live on in the ini object.
        QStringList text;
        ini.GetStrings(text);
        auto result = std::make_unique<TMemIniFile>(QString(), QStringConverter::Utf8);
        result->SetStrings(text);
        return result;
    }

    // One folder per test, deleted with the fixture. Repeated writes within a test go to the same
    // member names.
    QTemporaryDir FMembers;
};

TEST_F(ProjectTileMapMembersTest, TilesMapsAndSettingsComeBack)
{
    TProject *source = makeSource();
    TTileMapEngine &engine = *source->tileMapEngine();
    // Only X is switched on, and the test later expects Y to be off, so mixing up the two keys
    // would show.
    library(*source).setAllowMirrorX(true);
    engine.setSyncModeEnabled(false);
    engine.setShowTileIndexesOnCanvas(tidmDuplicates);
    TExportSettings exportSettings;
    exportSettings.baseFileName = QStringLiteral("hero");
    exportSettings.limitTilesPerLineInLibrary = 7;
    engine.setExportSettings(exportSettings);
    TTileSetDisplaySettings display;
    display.markEmptyTiles = true;
    engine.setTileSetDisplaySettings(display);
    // A saved neighbour is stored relative to the project file; an unsaved one has no file to store.
    const QString neighbour = FHome.filePath(QStringLiteral("maps/b.klp"));
    // Three projects are connected: the source itself, a neighbour with a file and one without.
    // Two of them are expected in the settings.
    TConnectedMapProjects connected;
    connected.add(source->uid(), source->fileName());
    connected.add(QStringLiteral("uid-b"), neighbour);
    connected.add(QStringLiteral("uid-c"), QStringLiteral("Untitled 3"));
    engine.setConnectedProjects(connected, false);
    // The empty tile's own colour, and the tile image an export wrote beside the project file.
    library(*source).setBackgroundColor(6);
    const QString image = FHome.filePath(QStringLiteral("sheets/level.png"));
    library(*source).setImageFileName(image);
    library(*source).setImageFileType(QStringLiteral("png"));
    library(*source).setTilesPerLine(12);

    auto ini = std::make_unique<TMemIniFile>(QString(), QStringConverter::Utf8);
    QStringList members;
    ASSERT_EQ(write(*source, *ini, members), QString());
    // The expected order is part of the check: the two library members, then the maps by layer and
    // by frame. No name has layer index 1, which is the group.
    const QStringList names = {QStringLiteral("~karvell.tlc"), QStringLiteral("~karvell.tls"),
                               projectTileMapMemberName(0, 1), projectTileMapMemberName(0, 2),
                               projectTileMapMemberName(2, 1), projectTileMapMemberName(2, 2)};
    QStringList expectedMembers;
    for (const QString &name : names)
        expectedMembers << folder() + name;
    EXPECT_EQ(members, expectedMembers);
    // The default of -1 can't pass for a count, so a missing key fails as well. Entries count from
    // 0, which puts the neighbour at 1, behind the project itself.
    EXPECT_EQ(ini->ReadInteger(QStringLiteral("settings"), QStringLiteral("tileMapping.connectedProjects"), -1), 2);
    EXPECT_EQ(ini->ReadString(QStringLiteral("settings"), QStringLiteral("tileMapping.connectedProject.1.file"), {}),
              QStringLiteral("maps/b.klp"));
    // Stored relative to the project file; after reading, the test expects the full path again.
    EXPECT_EQ(ini->ReadString(QStringLiteral("settings"), QStringLiteral("tileMapping.imageFileName"), {}),
              QStringLiteral("sheets/level.png"));

    auto readIni = reparsed(*ini);
    TProject *target = makeTarget(*source);
    // Chosen to differ from the stored background colour 6. If the reader fell back on the
    // transparent colour, the empty tile would come back as 3.
    target->setTransparentColorIndex(3);
    ASSERT_EQ(readProjectTileMapData(*readIni, *target, readContext(*source)), QString());

    TTileMapEngine &back = *target->tileMapEngine();
    EXPECT_EQ(back.tileWidth(), tile);
    EXPECT_EQ(back.tileHeight(), tile);
    ASSERT_EQ(library(*target).getTileCount(), library(*source).getTileCount());
    // Tile 0 is the empty tile and is checked by itself below, so the comparison of stored images
    // and codes starts at 1.
    for (int32_t i = 1; i < library(*source).getTileCount(); ++i) {
        SCOPED_TRACE(testing::Message() << "tile " << i);
        EXPECT_TRUE(library(*target).getTile(i)->colorFrame().equals(library(*source).getTile(i)->colorFrame()));
        EXPECT_EQ(library(*target).getTile(i)->code(), library(*source).getTile(i)->code());
    }
    // Tile 0 keeps its colour, whatever the project's transparent colour.
    EXPECT_EQ(library(*target).getTile(0)->colorFrame().getPixel(1, 1), 6);
    EXPECT_EQ(library(*target).getBackgroundColor(), 6);
    EXPECT_EQ(library(*target).getImageFileName(), image);
    EXPECT_EQ(library(*target).getImageFileType(), QStringLiteral("png"));
    EXPECT_EQ(library(*target).getTilesPerLine(), 12);
    expectSameMaps(*source, *target);
    EXPECT_TRUE(library(*target).getAllowMirrorX());
    EXPECT_FALSE(library(*target).getAllowMirrorY());
    EXPECT_FALSE(back.syncModeEnabled());
    EXPECT_EQ(back.showTileIndexesOnCanvas(), tidmDuplicates);
    EXPECT_TRUE(back.exportSettings().equals(exportSettings));
    EXPECT_TRUE(back.tileSetDisplaySettings().equals(display));
    const QStringList files = back.connectedMapProjects().getFileNames(false);
    EXPECT_TRUE(files.contains(neighbour)) << files.join(QLatin1Char(',')).toStdString();
    // The unsaved project was left out when writing, so it must not reappear, not even by name.
    EXPECT_FALSE(files.contains(QStringLiteral("Untitled 3")));
}

// Files written before the empty tile's colour and the tile image were kept read as they always
// did: the empty tile in the project's transparent colour (or as it is without one), no tile image.
TEST_F(ProjectTileMapMembersTest, FilesWithoutTheEmptyTileColourOrTileImageReadAsBefore)
{
    TProject *source = makeSource();
    // These values are set although their keys get deleted below: if one of them still turned up
    // after reading, it would have come from some other place than its key.
    library(*source).setBackgroundColor(6);
    library(*source).setImageFileName(FHome.filePath(QStringLiteral("level.png")));
    library(*source).setImageFileType(QStringLiteral("png"));
    library(*source).setTilesPerLine(12);
    auto ini = std::make_unique<TMemIniFile>(QString(), QStringConverter::Utf8);
    QStringList members;
    ASSERT_EQ(write(*source, *ini, members), QString());
    // Just these keys are removed. Everything else stays in the current layout, so tiles and maps
    // must still load in full.
    for (const char *key : {"tileMapping.backgroundColor", "tileMapping.imageFileName", "tileMapping.imageFileType",
                            "tileMapping.tilesPerLine"})
        ini->DeleteKey(QStringLiteral("settings"), QString::fromLatin1(key));
    for (const int32_t transparentColor : {3, -1}) {
        SCOPED_TRACE(testing::Message() << "transparent colour " << transparentColor);
        TProject *target = makeTarget(*source);
        // Has to precede the read, which takes the fallback colour for the empty tile from the
        // project at that moment.
        target->setTransparentColorIndex(transparentColor);
        ASSERT_EQ(readProjectTileMapData(*reparsed(*ini), *target, readContext(*source)), QString());
        // A transparent colour of 3 gives background 3; -1, meaning none, gives 0 and not -1.
        EXPECT_EQ(library(*target).getBackgroundColor(), transparentColor < 0 ? 0 : transparentColor);
        EXPECT_EQ(library(*target).getImageFileName(), QString());
        EXPECT_EQ(library(*target).getImageFileType(), QString());
        EXPECT_EQ(library(*target).getTilesPerLine(), 0);
        ASSERT_EQ(library(*target).getTileCount(), library(*source).getTileCount());
        expectSameMaps(*source, *target);
    }
}

// Files of versions below 7 kept one map file per frame, read for every layer with frames.
TEST_F(ProjectTileMapMembersTest, OlderFilesShareOneMapPerFrame)
{
    TProject *source = makeSource();
    auto ini = std::make_unique<TMemIniFile>(QString(), QStringConverter::Utf8);
    QStringList members;
    ASSERT_EQ(write(*source, *ini, members), QString());
    for (int32_t f = 1; f <= 2; ++f) {
        // The first layer's map becomes the shared file of its frame, while the second layer's own
        // file is removed so that it can't be the source of what is read.
        ASSERT_TRUE(QFile::rename(folder() + projectTileMapMemberName(0, f), folder() + projectOldTileMapMemberName(f)));
        ASSERT_TRUE(QFile::remove(folder() + projectTileMapMemberName(2, f)));
    }
    TProject *target = makeTarget(*source);
    // Version 6 makes the reader look for the old member names; with the default version it would
    // miss the files renamed above.
    ASSERT_EQ(readProjectTileMapData(*reparsed(*ini), *target, readContext(*source, 6.0f)), QString());
    const QString firstId = source->getLayerStack().layerAt(0)->id();
    const QString secondId = source->getLayerStack().layerAt(2)->id();
    // The target's second layer is compared with the source's first, because the shared files came
    // from there. In frame 2 the source's two layers differ, so the layer's former map would not
    // pass.
    for (int32_t f = 1; f <= 2; ++f)
        EXPECT_EQ(cells(*target->tileMapEngine()->getTileMap(secondId, f)),
                  cells(*source->tileMapEngine()->getTileMap(firstId, f)));
}

// Values beyond the limits, and missing or damaged members, refuse the tile maps.
TEST_F(ProjectTileMapMembersTest, DamagedTileMapDataIsRefused)
{
    struct Case {
        const char *name;
        QString key;   // a settings key to overwrite, or empty
        QString value;
        QString removedMember;
        QString damagedMember; // replaced by a few bytes
    };
    // A case spoils one thing only, so a refusal can be put down to it. The missing map is the
    // last member written and the damaged one the first map, which means that the reader has to
    // check the maps from end to end.
    const QList<Case> cases = {
        {"tooManyTiles", QStringLiteral("tileMapping.tilesCount"), QStringLiteral("16385"), {}, {}},
        {"zeroTileWidth", QStringLiteral("tileMapping.tileWidth"), QStringLiteral("0"), {}, {}},
        {"hugeTileHeight", QStringLiteral("tileMapping.tileHeight"), QStringLiteral("40000"), {}, {}},
        {"tooManyConnectedProjects", QStringLiteral("tileMapping.connectedProjects"), QStringLiteral("257"), {}, {}},
        {"negativeEmptyTileColour", QStringLiteral("tileMapping.backgroundColor"), QStringLiteral("-2"), {}, {}},
        {"emptyTileColourBeyondThePalette", QStringLiteral("tileMapping.backgroundColor"), QStringLiteral("256"), {}, {}},
        {"negativeTilesPerLine", QStringLiteral("tileMapping.tilesPerLine"), QStringLiteral("-1"), {}, {}},
        {"missingColourSheet", {}, {}, QStringLiteral("~karvell.tlc"), {}},
        {"damagedColourSheet", {}, {}, {}, QStringLiteral("~karvell.tlc")},
        {"missingMap", {}, {}, projectTileMapMemberName(2, 2), {}},
        {"damagedMap", {}, {}, {}, projectTileMapMemberName(0, 1)},
    };
    TProject *source = makeSource();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto ini = std::make_unique<TMemIniFile>(QString(), QStringConverter::Utf8);
        QStringList members;
        // Written anew in every round, which puts back the member that the previous case removed
        // or damaged; otherwise the damage would add up and hide which case was refused.
        ASSERT_EQ(write(*source, *ini, members), QString());
        if (!c.key.isEmpty())
            ini->WriteString(QStringLiteral("settings"), c.key, c.value);
        if (!c.removedMember.isEmpty()) {
            ASSERT_TRUE(QFile::remove(folder() + c.removedMember));
        }
        if (!c.damagedMember.isEmpty()) {
            QFile file(folder() + c.damagedMember);
            // Truncating discards the old content, so the member is left three bytes long. The
            // file closes at the end of this block, which gets the bytes to disk before the reader
            // opens it.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("BMxx", 3);
        }
        TProject *target = makeTarget(*source);
        // Only the presence of an error is checked, not its wording. The target is a new project,
        // so nothing loaded in an earlier round can play a part.
        EXPECT_NE(readProjectTileMapData(*reparsed(*ini), *target, readContext(*source)), QString());
    }
}

// Without the tile-map code a tile-map project is neither written nor read; other projects
// need nothing of it.
TEST_F(ProjectTileMapMembersTest, UnregisteredMembersGiveAnError)
{
    TProject *source = makeSource();
    // The registration is shared by the whole test program and has to be restored at the end. The
    // checks in between are EXPECT and not ASSERT, since a fatal one would return early and leave
    // later tests without tile-map members.
    unregisterProjectTileMapMembers();
    auto ini = std::make_unique<TMemIniFile>(QString(), QStringConverter::Utf8);
    QStringList members;
    EXPECT_NE(write(*source, *ini, members), QString());
    EXPECT_TRUE(members.isEmpty());
    EXPECT_NE(readProjectTileMapData(*ini, *source, readContext(*source)), QString());
    // The same project with its maps still in place, but no longer typed as a tile map: the type
    // alone decides whether the missing registration is an error.
    source->projectType = ptUnspecified;
    EXPECT_EQ(write(*source, *ini, members), QString());
    registerProjectTileMapMembers();
}

} // namespace
