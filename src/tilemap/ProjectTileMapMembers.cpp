/*
 * Saves and loads the tile-map state of a project in two halves: numbers and names go into an ini
 * store, while tile pixels, tile settings and maps go into member files in a folder handed in by
 * the caller. One shared instance is registered with the project file code, together with a hook
 * that opens connected projects after a load. Reading follows a fixed order: check the numbers,
 * create the engine, restore its settings, build the tiles from the sheets, load the tile
 * settings, then the maps. Errors travel back as display text, and an empty string means success.
 */
#include "tilemap/ProjectTileMapMembers.h"

#include <memory>

#include <QFileInfo>

#include "core/Folders.h"
#include "core/MemIniFile.h"
#include "core/PropertyContainerFacade.h"
#include "core/TextTable.h"
#include "fileio/ImageFileAccessorBmp.h"
#include "fileio/ProjectFile.h"
#include "fileio/ProjectManager.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapFileAccessors.h"
#include "tilemap/TileSettingsFileIo.h"

namespace {

// These names are the file format. Writing and reading share the constants, so a changed spelling
// makes the value in existing files fall back to its default.
const QString sectionSettings = QStringLiteral("settings");
const QString sectionExport = QStringLiteral("tileMapExport");
const QString sectionDisplay = QStringLiteral("tileSetDisplay");
const QString keyTileWidth = QStringLiteral("tileMapping.tileWidth");
const QString keyTileHeight = QStringLiteral("tileMapping.tileHeight");
const QString keyTilesCount = QStringLiteral("tileMapping.tilesCount");
const QString keyMirrorX = QStringLiteral("tileMapping.allowMirrorX");
const QString keyMirrorY = QStringLiteral("tileMapping.allowMirrorY");
const QString keySyncMode = QStringLiteral("tileMapping.syncModeEnabled");
const QString keyShowIndexes = QStringLiteral("tileMapping.showTileIndexesOnCanvas");
const QString keyConnectedProjects = QStringLiteral("tileMapping.connectedProjects");
// Later additions that older files lack (and older readers pass over): the empty tile's colour
// and the tile image the last export wrote, which the map writers refer to.
const QString keyBackgroundColor = QStringLiteral("tileMapping.backgroundColor");
const QString keyImageFileName = QStringLiteral("tileMapping.imageFileName");
const QString keyImageFileType = QStringLiteral("tileMapping.imageFileType");
const QString keyTilesPerLine = QStringLiteral("tileMapping.tilesPerLine");
const QString memberColorSheet = QStringLiteral("~karvell.tlc");
const QString memberAlphaSheet = QStringLiteral("~karvell.tla");
const QString memberTileSettings = QStringLiteral("~karvell.tls");

// Entries count from 0, so the first one is "tileMapping.connectedProject.0"; the number of
// entries is kept under the separate plural key.
QString connectedProjectKey(int32_t n)
{
    return QStringLiteral("tileMapping.connectedProject.") + QString::number(n);
}

QString invalidText(const QString &detail)
{
    return getTextValue(QStringLiteral("STRING_CONST.general.error.invalidProject")) + QStringLiteral("\r\n\r\n") +
           detail;
}

// Shows the user the offending entry as it would stand in the file, for example "[settings]
// tileMapping.tileWidth=0".
QString outOfRangeText(const QString &key, int64_t value)
{
    return invalidText(QStringLiteral("[settings] ") + key + QLatin1Char('=') + QString::number(value));
}

QString notPossibleText()
{
    return getTextValue(QStringLiteral("STRING_CONST.general.error.notPossible"));
}

QString writeSheet(TProject &project, const QString &fileName, TFrame &frame)
{
    TImageFileAccessorBmp accessor;
    accessor.setProject(&project);
    accessor.setFilename(fileName);
    accessor.setTransparentColor(-1);
    return accessor.writeImage(&frame, nullptr, QString());
}

// The sheet's size from its header, checked before a frame of that size is made.
QString readSheet(const QString &fileName, std::unique_ptr<TFrame> &frame, int32_t expectedWidth,
                  int32_t expectedHeight, bool alpha)
{
    TImageFileAccessorBmp accessor;
    QString error = accessor.getFileInfo(fileName);
    if (!error.isEmpty())
        return error;
    const int32_t width = accessor.getWidth();
    const int32_t height = accessor.getHeight();
    // A negative expected width means that any size from 1 to maxSide is accepted on both sides.
    // Otherwise both sides must match exactly: with 256 x 128 expected, a sheet of 256 x 64 is
    // refused.
    const bool sizeFits = expectedWidth < 0 ? width >= 1 && width <= TProjectFileLimits::maxSide && height >= 1 &&
                                                  height <= TProjectFileLimits::maxSide
                                            : width == expectedWidth && height == expectedHeight;
    if (!sizeFits)
        return invalidText(QFileInfo(fileName).fileName());
    // Asked before the resize, so that a header announcing a huge sheet ends in the same message
    // as a failed resize without the allocation being tried.
    if (!TProjectManager::hasEnoughMemoryFor(width, height, 1, alpha))
        return getTextValue(QStringLiteral("STRING_CONST.000D"));
    frame = std::make_unique<TFrame>();
    if (!frame->resize(width, height))
        return getTextValue(QStringLiteral("STRING_CONST.000D"));
    accessor.setFilename(fileName);
    return accessor.loadImage(frame.get(), nullptr);
}

} // namespace

QString TProjectTileMapMembers::writeSettings(TMemIniFile &ini, const TProject &project, const QString &targetFileName)
{
    // Without an engine and a library there is nothing to describe, and the method leaves before
    // the first key is written.
    const TTileMapEngine *engine = project.tileMapEngine();
    if (!engine || !engine->getTileLibrary())
        return notPossibleText();
    const ITileLibrary &library = *engine->getTileLibrary();

    ini.WriteInteger(sectionSettings, keyTileWidth, engine->tileWidth());
    ini.WriteInteger(sectionSettings, keyTileHeight, engine->tileHeight());
    ini.WriteInteger(sectionSettings, keyTilesCount, library.getTileCount());
    ini.WriteBool(sectionSettings, keyMirrorX, library.getAllowMirrorX());
    ini.WriteBool(sectionSettings, keyMirrorY, library.getAllowMirrorY());
    ini.WriteBool(sectionSettings, keySyncMode, engine->syncModeEnabled());
    ini.WriteInteger(sectionSettings, keyShowIndexes, int32_t(engine->showTileIndexesOnCanvas()));
    ini.WriteInteger(sectionSettings, keyBackgroundColor, library.getBackgroundColor());
    // The tile image is stored relative to the project file, like the connected projects.
    const QString imageFileName = library.getImageFileName();
    // The three image keys are written together as soon as one of them holds something, and left
    // out when all are unset. The reader then falls back to an empty name, an empty type and 0
    // tiles per line.
    if (!imageFileName.isEmpty() || !library.getImageFileType().isEmpty() || library.getTilesPerLine() != 0) {
        ini.WriteString(sectionSettings, keyImageFileName,
                        imageFileName.isEmpty() ? QString() : getRelativeFileName(targetFileName, imageFileName));
        ini.WriteString(sectionSettings, keyImageFileType, library.getImageFileType());
        ini.WriteInteger(sectionSettings, keyTilesPerLine, library.getTilesPerLine());
    }
    TPropertyContainerFacade facade(&ini);
    engine->storeExportSettings(facade, sectionExport);
    engine->storeTilesSetDisplaySettings(facade, sectionDisplay);

    // Only projects that have a file can be found again; their names are stored relative to the
    // project file so that a folder of projects can be moved as a whole.
    int32_t n = 0;
    for (const auto &entry : engine->connectedMapProjects().projects()) {
        // A skipped entry does not advance n, so the written keys stay without gaps. With three
        // projects of which the second is skipped, the keys get the numbers 0 and 1 and the count
        // is 2.
        if (isRelativePath(entry->projectFilename))
            continue;
        ini.WriteString(sectionSettings, connectedProjectKey(n) + QStringLiteral(".file"),
                        getRelativeFileName(targetFileName, entry->projectFilename));
        ++n;
    }
    // Written after the loop because only then is it known how many entries were kept; the reader
    // uses it as the upper end of its key numbers.
    ini.WriteInteger(sectionSettings, keyConnectedProjects, n);
    return QString();
}

QString TProjectTileMapMembers::writeMembers(TProject &project, const TProjectLayersWriteContext &context,
                                             QStringList &memberFiles)
{
    TTileMapEngine *engine = project.tileMapEngine();
    if (!engine || !engine->getTileLibrary())
        return notPossibleText();
    ITileLibrary &library = *engine->getTileLibrary();
    if (context.updateProjectFileName)
        engine->updateProjectFilename();

    // The colour sheet takes its palette from the colour plane of frame 1, so a project without
    // that plane cannot be written.
    TFrame *paletteFrame = project.getFramePlane(1, fctIndexedColor);
    if (!paletteFrame)
        return notPossibleText();
    const bool alpha = project.isAlphaEnabled();
    // Starts out zeroed and stays so when alpha is enabled but frame 1 has no alpha plane; the
    // sheets are still made in that case.
    TByteArray8 grey{};
    if (alpha)
        if (TFrame *alphaFrame = project.getFramePlane(1, fctAlpha))
            grey = *alphaFrame->getGrayScalePalette();
    std::unique_ptr<TFrame> colorSheet;
    std::unique_ptr<TFrame> alphaSheet;
    library.createTileFrames(*paletteFrame->getRgbTablePtr(), alpha ? &grey : nullptr, colorSheet, alphaSheet, -1);
    // Only the colour sheet is compulsory here. The alpha sheet may be null, and its member file
    // is then neither written nor listed.
    if (!colorSheet)
        return getTextValue(QStringLiteral("STRING_CONST.000D"));
    QString result = writeSheet(project, context.folder + memberColorSheet, *colorSheet);
    if (!result.isEmpty())
        return result;
    // Each file is listed only after it was written successfully, so after an error memberFiles
    // names the finished files but not the one that failed.
    memberFiles.append(context.folder + memberColorSheet);
    if (alphaSheet) {
        result = writeSheet(project, context.folder + memberAlphaSheet, *alphaSheet);
        if (!result.isEmpty())
            return result;
        memberFiles.append(context.folder + memberAlphaSheet);
    }

    result = TBaseTileSettingsFileIo().saveToFile(context.folder + memberTileSettings, library);
    if (!result.isEmpty())
        return result;
    memberFiles.append(context.folder + memberTileSettings);

    TProjectLayerStack &stack = project.getLayerStack();
    TSimpleMapFileAccessor mapAccessor;
    // Map files are named by the layer's position in the stack, not by its id. The reader walks
    // the stack in the same way, so the layers must already stand in their saved order when the
    // maps are loaded.
    for (int32_t position = 0; position < stack.count(); ++position) {
        const TProjectLayer &layer = *stack.layerAt(position);
        if (!layer.hasFrames())
            continue;
        for (int32_t frame = 1; frame <= project.getFrameCount(); ++frame) {
            const TTileMap *map = engine->getTileMap(layer.id(), frame);
            // A layer and frame without a map gets no file; the numbering of the others is not
            // affected, since each name is built from position and frame.
            if (!map)
                continue;
            const QString fileName = context.folder + projectTileMapMemberName(position, frame);
            if (!mapAccessor.saveToFile(fileName, *map))
                return mapAccessor.lastError();
            memberFiles.append(fileName);
        }
    }
    return QString();
}

void TProjectTileMapMembers::restoreFileName(TProject &project)
{
    if (TTileMapEngine *engine = project.tileMapEngine())
        engine->updateProjectFilename();
}

QString TProjectTileMapMembers::read(const TMemIniFile &ini, TProject &project, const TProjectLayersReadContext &context)
{
    // Missing keys get defaults that pass the checks below, so a project lacking them still loads:
    // tiles of 16 x 16, no connected projects, and -1 for a tile count or empty-tile colour that
    // was not stored.
    const int32_t tileWidth = ini.ReadInteger(sectionSettings, keyTileWidth, 16);
    const int32_t tileHeight = ini.ReadInteger(sectionSettings, keyTileHeight, 16);
    const int32_t tilesCount = ini.ReadInteger(sectionSettings, keyTilesCount, -1);
    const int32_t connectedCount = ini.ReadInteger(sectionSettings, keyConnectedProjects, 0);
    const int32_t backgroundColor = ini.ReadInteger(sectionSettings, keyBackgroundColor, -1);
    const int32_t tilesPerLine = ini.ReadInteger(sectionSettings, keyTilesPerLine, 0);
    // All range checks come before the engine is created, so a refused number leaves the project's
    // tile mapping as it was.
    if (tileWidth < 1 || tileWidth > TProjectFileLimits::maxSide)
        return outOfRangeText(keyTileWidth, tileWidth);
    if (tileHeight < 1 || tileHeight > TProjectFileLimits::maxSide)
        return outOfRangeText(keyTileHeight, tileHeight);
    if (tilesCount < -1 || tilesCount > TProjectFileLimits::maxTiles)
        return outOfRangeText(keyTilesCount, tilesCount);
    if (connectedCount < 0 || connectedCount > TProjectFileLimits::maxConnectedProjects)
        return outOfRangeText(keyConnectedProjects, connectedCount);
    if (backgroundColor < -1 || backgroundColor > 255)
        return outOfRangeText(keyBackgroundColor, backgroundColor);
    if (tilesPerLine < 0 || tilesPerLine > TProjectFileLimits::maxSide)
        return outOfRangeText(keyTilesPerLine, tilesPerLine);

    // Engine and library are looked up again after the call, because everything below works
    // through references to them.
    if (!project.initTileMappingEnine(tileWidth, tileHeight) || !project.tileMapEngine() ||
        !project.tileMapEngine()->getTileLibrary())
        return getTextValue(QStringLiteral("STRING_CONST.000D"));
    TTileMapEngine &engine = *project.tileMapEngine();
    ITileLibrary &library = *engine.getTileLibrary();
    library.setAllowMirrorX(ini.ReadBool(sectionSettings, keyMirrorX, false));
    library.setAllowMirrorY(ini.ReadBool(sectionSettings, keyMirrorY, false));
    engine.setSyncModeEnabled(ini.ReadBool(sectionSettings, keySyncMode, true));
    // The engine's present mode serves as the default, so a missing key changes nothing. A number
    // outside the known modes is ignored rather than refused, since it only affects the display.
    const int32_t showIndexes =
        ini.ReadInteger(sectionSettings, keyShowIndexes, int32_t(engine.showTileIndexesOnCanvas()));
    if (showIndexes >= tidmNone && showIndexes <= tidmMirrored)
        engine.setShowTileIndexesOnCanvas(TTileIndexDisplayMode(showIndexes));

    // The empty tile keeps the colour it was saved with; files without it take the transparent
    // colour. Filled before the tiles are read: trailing cells of that colour are no tiles.
    const int32_t emptyTileColor = backgroundColor >= 0 ? backgroundColor : project.transparentColorIndex();
    if (emptyTileColor >= 0 && emptyTileColor <= 255)
        if (TTile *emptyTile = library.getTile(0)) {
            emptyTile->colorFrame().fill(uint8_t(emptyTileColor));
            // The fill goes straight to the tile's plane, past the methods that drop cached
            // hashes, so they must be dropped by hand.
            emptyTile->resetHashes();
        }

    QString imageFileName = ini.ReadString(sectionSettings, keyImageFileName, QString());
    // A relative name is resolved against the folder of the project file, not the current
    // directory or the member folder. An absolute name is taken as it stands, and an empty one
    // stays empty.
    if (!imageFileName.isEmpty() && isRelativePath(imageFileName))
        imageFileName =
            collapseParentFolders(joinPath(QFileInfo(context.projectFileName).absolutePath(), imageFileName));
    library.setImageFileName(imageFileName);
    library.setImageFileType(ini.ReadString(sectionSettings, keyImageFileType, QString()));
    library.setTilesPerLine(tilesPerLine);

    // The facade only reads here; it takes the store by pointer for both directions.
    TPropertyContainerFacade facade(const_cast<TMemIniFile *>(&ini));
    engine.loadExportSettings(facade, sectionExport);
    engine.loadTileSetDisplaySettings(facade, sectionDisplay);

    TConnectedMapProjects connected;
    for (int32_t n = 0; n < connectedCount; ++n) {
        // Two key forms are understood: the one ending in ".file", which is what gets written, and
        // the bare numbered key as a fallback. An entry with neither is passed over without ending
        // the load.
        QString name = ini.ReadString(sectionSettings, connectedProjectKey(n) + QStringLiteral(".file"), QString());
        if (name.isEmpty())
            name = ini.ReadString(sectionSettings, connectedProjectKey(n), QString());
        if (name.isEmpty())
            continue;
        if (isRelativePath(name))
            name = collapseParentFolders(joinPath(QFileInfo(context.projectFileName).absolutePath(), name));
        connected.add(QString(), name);
    }
    engine.setConnectedProjects(connected, false);

    const bool alpha = project.isAlphaEnabled();
    std::unique_ptr<TFrame> colorSheet;
    std::unique_ptr<TFrame> alphaSheet;
    // The colour sheet may have any size within the limits. The alpha sheet must then have exactly
    // the same size, as both are cut into the same tiles, and it is only read when the project
    // uses alpha.
    QString error = readSheet(context.folder + memberColorSheet, colorSheet, -1, -1, alpha);
    if (error.isEmpty() && alpha)
        error = readSheet(context.folder + memberAlphaSheet, alphaSheet, colorSheet->width(), colorSheet->height(),
                          alpha);
    if (!error.isEmpty())
        return error;
    // Needs the tile size and the empty tile's colour set above. Without alpha the second argument
    // is null, and a count of -1 is passed on unchanged.
    library.createTilesFromFrames(*colorSheet, alphaSheet.get(), tilesCount);
    library.markAmbiguousTiles();

    // The tile settings are optional: without the file the load goes on, but a file that is
    // present and cannot be loaded ends it. They are read after the tiles have been created in the
    // library they belong to.
    if (QFileInfo::exists(context.folder + memberTileSettings)) {
        error = TBaseTileSettingsFileIo().loadFromToFile(context.folder + memberTileSettings, library);
        if (!error.isEmpty())
            return error;
    }

    TProjectLayerStack &stack = project.getLayerStack();
    TSimpleMapFileAccessor mapAccessor;
    for (int32_t position = 0; position < stack.count(); ++position) {
        const TProjectLayer &layer = *stack.layerAt(position);
        if (!layer.hasFrames())
            continue;
        for (int32_t frame = 1; frame <= project.getFrameCount(); ++frame) {
            // The engine decides which maps exist; this loop only fills them. One file that cannot
            // be loaded ends the whole read with the accessor's message.
            TTileMap *map = engine.getTileMap(layer.id(), frame);
            if (!map)
                continue;
            // Files before version 7 name a map by its frame alone, so the layer position plays no
            // part in finding it. From 7 on, position and frame together select the file, as in
            // writeMembers.
            const QString name = context.fileVersion < 7.0f ? projectOldTileMapMemberName(frame)
                                                            : projectTileMapMemberName(position, frame);
            if (!mapAccessor.loadFromFile(context.folder + name, *map))
                return mapAccessor.lastError();
        }
    }
    return QString();
}

namespace {
TProjectTileMapMembers &members()
{
    // Created on first use and kept until the program ends, so the registered pointer stays valid.
    // Its fixed address also lets the unregistering code recognise its own registration.
    static TProjectTileMapMembers instance;
    return instance;
}
} // namespace

void registerProjectTileMapMembers()
{
    setProjectTileMapMembers(&members());
    // After a load the engine opens the connected map projects that are not open yet.
    registerLoadConnectedTileMapProjects([](TProject &project) {
        // Does nothing for projects without an engine or with tile mapping switched off, and loads
        // only when at least one connected project is still missing.
        if (TTileMapEngine *engine = project.tileMapEngine(); engine && project.isTileMappingEnabled())
            if (!engine->isAllConnectedProjectsLoaded(false))
                engine->loadConnectedProjects();
    });
}

void unregisterProjectTileMapMembers()
{
    // Clears the registration only while it is still this one. If another object has been
    // registered since, both it and the load hook are left alone.
    if (projectTileMapMembers() == &members()) {
        setProjectTileMapMembers(nullptr);
        registerLoadConnectedTileMapProjects({});
    }
}
