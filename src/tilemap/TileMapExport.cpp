/*
 * Writes a project's tile set and tile maps to files and can hand the result to an external
 * program. The full export runs in a fixed order: check the settings, create the folder, write the
 * tile set, write the maps, write the list of created files, start the program; the first step
 * that fails ends it. Errors travel as text, and an empty text means success. The tile set goes
 * before the maps because writing it stores the image's name, type and tiles per line in the
 * library, which the map formats may then use. File names are cleaned and checked against the
 * target folder, and programs the user has agreed to are remembered in the settings store.
 */
#include "tilemap/TileMapExport.h"

#include <memory>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include "core/DialogService.h"
#include "core/MessageProcessingTimer.h"
#include "core/Preferences.h"
#include "core/PropertyContainerFacade.h"
#include "core/RegIniFile.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ImageFileAccessor.h"
#include "fileio/TileMapFileAccessor.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/OpenProjects.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileSettingsFileIo.h"

namespace {

// Separates the lines of messages as well as those of the file list.
const QString crlf = QStringLiteral("\r\n");

// The settings-store section of the allowed post-processors: "count", then "1" .. "count".
const QString allowedPostProcessorsSection = QStringLiteral("tileMapExportAllowedPostProcessors");

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The text of key, CR LF and the path in double quotes.
QString errorWithPath(const char *key, const QString &path)
{
    // The key must be plain Latin-1. The path is shown with the platform's own separators, whereas
    // the code itself works with forward slashes.
    return getTextValue(QString::fromLatin1(key)) + crlf + quoted(QDir::toNativeSeparators(path));
}

QString notPossible()
{
    return getTextValue(QStringLiteral("STRING_CONST.general.error.notPossible"));
}

// A map format that names the arranged tile-set image cannot go with one image per tile: its maps
// would name an image this export does not write (or one left from an earlier export, which may
// no longer match the library). Refused before anything is written.
QString checkTileImagesFitMapFormat(const TExportSettings &settings)
{
    // A single tile-set image suits all map formats, so there is nothing to check.
    if (!settings.oneImageFilePerTile)
        return QString();
    TFileAccessorManager *manager = fileAccessorManager();
    const TTileMapFileAccessor *accessor =
        manager != nullptr ? manager->getTileMapFileAccessor(settings.tileMapFileType) : nullptr;
    // A map type without an accessor passes here; exportMaps reports it with its own message.
    if (accessor == nullptr || !accessor->options().contains(tmfaRefersToTileSetImage))
        return QString();
    return getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.export.oneImagePerTileNotForMapFormat"));
}

// The error when path may not be written as part of an export into folder, else empty.
QString checkInside(const QString &folder, const QString &path)
{
    if (exportPathLiesInside(folder, path))
        return QString();
    return errorWithPath("STRING_CONST.tileMapping.error.export.fileOutsideDestination", path);
}

QString relativeTo(const QString &folder, const QString &path)
{
    return QDir(folder).relativeFilePath(path);
}

QString frameNumber(int32_t frame)
{
    // At least three digits: 7 becomes 007, while 1234 keeps its four.
    return QString::asprintf("%.3d", frame);
}

// The project's file name without folder and extension, made fit for a file name.
QString projectNamePart(const TProject &project)
{
    // Only the last extension is dropped, so a file called town.v2.abc gives town.v2.
    return exportFileNamePart(QFileInfo(project.fileName()).completeBaseName());
}

QString absoluteProgramPath(const QString &programFile)
{
    // Brings a program path into the one form in which it is stored and compared: absolute, with
    // forward slashes and without dot segments. A relative path is taken from the current folder.
    return QDir::cleanPath(QFileInfo(programFile).absoluteFilePath());
}

QStringList readAllowedPostProcessors(TRegIniFile &store)
{
    QStringList result;
    // A store without the section gives 0 and so an empty list.
    const int32_t count = store.ReadInteger(allowedPostProcessorsSection, QStringLiteral("count"), 0);
    for (int32_t i = 1; i <= count; ++i) {
        // Entries are numbered from 1. A missing or empty one is left out, so the list can be
        // shorter than the stored count.
        const QString path = store.ReadString(allowedPostProcessorsSection, QString::number(i), QString());
        if (!path.isEmpty())
            result.append(path);
    }
    return result;
}

} // namespace

// Turns free text, such as a layer caption, into one part of a file name that cannot add a folder
// level. For example, a/b..c becomes a_b__c, and .map becomes _map. Different names can end up the
// same, as a/b and a_b do, and an empty name stays empty.
QString exportFileNamePart(const QString &name)
{
    QString result = name;
    for (QChar &c : result)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    // Runs before the test for a leading dot, so that test only meets a single dot: ../x is first
    // .._x and then ___x.
    result.replace(QStringLiteral(".."), QStringLiteral("__"));
    if (result.startsWith(QLatin1Char('.')))
        result[0] = QLatin1Char('_');
    return result;
}

// Compares the cleaned paths as text, with upper and lower case kept apart, and does not ask the
// file system. Dot segments are resolved first, so /out/../x counts as /x and lies outside /out.
// The folder itself does not count as inside, and an empty folder or path gives false.
bool exportPathLiesInside(const QString &folder, const QString &path)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    QString base = QDir::cleanPath(folder);
    // The closing slash makes the comparison end at a folder name; without it, /output/a would
    // pass as lying inside /out. A root folder already ends with one.
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QString cleaned = QDir::cleanPath(path);
    return cleaned.size() > base.size() && cleaned.startsWith(base);
}

// The match is on the whole cleaned path, so the same program in another folder has to be agreed
// to again.
bool isPostProcessorAllowed(const QString &programFile)
{
    if (programFile.isEmpty())
        return false;
    TRegIniFile store(getRegistryBaseKey());
    return readAllowedPostProcessors(store).contains(absoluteProgramPath(programFile));
}

// Adds the program's path to the stored list. An empty path or one already listed changes nothing.
void allowPostProcessor(const QString &programFile)
{
    if (programFile.isEmpty())
        return;
    TRegIniFile store(getRegistryBaseKey());
    QStringList allowed = readAllowedPostProcessors(store);
    const QString path = absoluteProgramPath(programFile);
    if (allowed.contains(path))
        return;
    allowed.append(path);
    // The whole list is written anew, numbered from 1 without gaps, because reading may have
    // skipped empty entries and the new count has to fit the numbers.
    store.WriteInteger(allowedPostProcessorsSection, QStringLiteral("count"), int32_t(allowed.size()));
    for (qsizetype i = 0; i < allowed.size(); ++i)
        store.WriteString(allowedPostProcessorsSection, QString::number(i + 1), allowed[i]);
    store.UpdateFile();
}

// ---------------------------------------------------------------------------------------------

void TTileMapEngine::storeExportSettings(TPropertyContainerFacade &facade, const QString &section) const
{
    // The key names are the file format: loadExportSettings reads the same ones, so a change here
    // must be made there too.
    const TExportSettings &s = FExportSettings;
    facade.WriteString(section, QStringLiteral("tileLibraryFileType"), s.tileLibraryFileType);
    facade.WriteBool(section, QStringLiteral("oneImageFilePerTile"), s.oneImageFilePerTile);
    facade.WriteString(section, QStringLiteral("tileLibraryProjectUid"), s.tileLibraryProjectUid);
    facade.WriteString(section, QStringLiteral("tileMapFileType"), s.tileMapFileType);
    facade.WriteInteger(section, QStringLiteral("limitTilesPerLineInLibrary"), s.limitTilesPerLineInLibrary);
    facade.WriteBool(section, QStringLiteral("exportConnectedProjectMaps"), s.exportConnectedProjectMaps);
    facade.WriteString(section, QStringLiteral("destinationDirectory"), s.destinationDirectory);
    facade.WriteString(section, QStringLiteral("baseFileName"), s.baseFileName);
    facade.WriteString(section, QStringLiteral("tileLibraryFileName"), s.tileLibraryFileName);
    facade.WriteBool(section, QStringLiteral("executePostProcessor"), s.executePostProcessor);
    facade.WriteString(section, QStringLiteral("postProcessorFile"), s.postProcessorFile);
}

// Each read passes the present value as the default, so a key missing from the section leaves that
// setting as it is. Loading over used settings can therefore mix old and new values.
void TTileMapEngine::loadExportSettings(const TPropertyContainerFacade &facade, const QString &section)
{
    TExportSettings &s = FExportSettings;
    s.tileLibraryFileType = facade.ReadString(section, QStringLiteral("tileLibraryFileType"), s.tileLibraryFileType);
    s.oneImageFilePerTile = facade.ReadBool(section, QStringLiteral("oneImageFilePerTile"), s.oneImageFilePerTile);
    s.tileLibraryProjectUid =
        facade.ReadString(section, QStringLiteral("tileLibraryProjectUid"), s.tileLibraryProjectUid);
    s.tileMapFileType = facade.ReadString(section, QStringLiteral("tileMapFileType"), s.tileMapFileType);
    s.limitTilesPerLineInLibrary =
        facade.ReadInteger(section, QStringLiteral("limitTilesPerLineInLibrary"), s.limitTilesPerLineInLibrary);
    s.exportConnectedProjectMaps =
        facade.ReadBool(section, QStringLiteral("exportConnectedProjectMaps"), s.exportConnectedProjectMaps);
    s.destinationDirectory = facade.ReadString(section, QStringLiteral("destinationDirectory"), s.destinationDirectory);
    s.baseFileName = facade.ReadString(section, QStringLiteral("baseFileName"), s.baseFileName);
    s.tileLibraryFileName = facade.ReadString(section, QStringLiteral("tileLibraryFileName"), s.tileLibraryFileName);
    s.executePostProcessor = facade.ReadBool(section, QStringLiteral("executePostProcessor"), s.executePostProcessor);
    s.postProcessorFile = facade.ReadString(section, QStringLiteral("postProcessorFile"), s.postProcessorFile);
    // Older files stored -1 for "as many as fit".
    if (s.limitTilesPerLineInLibrary == -1)
        s.limitTilesPerLineInLibrary = 40;
}

// The keys must stay the same as in loadTileSetDisplaySettings.
void TTileMapEngine::storeTilesSetDisplaySettings(TPropertyContainerFacade &facade, const QString &section) const
{
    const TTileSetDisplaySettings &s = FTileSetDisplaySettings;
    facade.WriteBool(section, QStringLiteral("useFixedTileColumns"), s.useFixedTileColumns);
    facade.WriteBool(section, QStringLiteral("markDuplicateTiles"), s.markDuplicateTiles);
    facade.WriteBool(section, QStringLiteral("markEmptyTiles"), s.markEmptyTiles);
}

// As with the export settings, missing keys keep the present values.
void TTileMapEngine::loadTileSetDisplaySettings(const TPropertyContainerFacade &facade, const QString &section)
{
    TTileSetDisplaySettings &s = FTileSetDisplaySettings;
    s.useFixedTileColumns = facade.ReadBool(section, QStringLiteral("useFixedTileColumns"), s.useFixedTileColumns);
    s.markDuplicateTiles = facade.ReadBool(section, QStringLiteral("markDuplicateTiles"), s.markDuplicateTiles);
    s.markEmptyTiles = facade.ReadBool(section, QStringLiteral("markEmptyTiles"), s.markEmptyTiles);
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TTileMap> TTileMapEngine::createRearrangedTileMap(const QString &layerId, int32_t mapIdx,
                                                                  const THashMap<int32_t, int32_t> *indexMap) const
{
    // A null result has two meanings, no such map or a copy that failed. Callers that need to know
    // which ask getTileMap again.
    const TTileMap *source = getTileMap(layerId, mapIdx);
    if (source == nullptr)
        return nullptr;
    auto map = std::make_unique<TTileMap>();
    if (!map->assign(source))
        return nullptr;
    // Only the copy is renumbered, so the project's own map keeps its library indexes. Without a
    // table the copy stays as it is.
    if (indexMap != nullptr)
        map->relocateTileIndexes(*indexMap, nullptr);
    return map;
}

// Returns an empty text on success, otherwise the first error. Files written before a failure stay
// in the folder, but the file list is written only after tile set and maps have succeeded.
QString TTileMapEngine::exportAll()
{
    const QString destination = QDir::cleanPath(FExportSettings.destinationDirectory);
    // Every name below is joined to the folder; a relative one would depend on the current folder.
    if (FExportSettings.destinationDirectory.isEmpty() || !QDir::isAbsolutePath(destination))
        return errorWithPath("STRING_CONST.tileMapping.error.export.destinationNotAbsolute",
                             FExportSettings.destinationDirectory);
    if (QString refused = checkTileImagesFitMapFormat(FExportSettings); !refused.isEmpty())
        return refused;
    bool created = false;
    try {
        // mkpath also succeeds for a folder that already exists; the second test makes sure that a
        // folder is what lies there. An exception is treated like a folder that could not be
        // created.
        created = QDir().mkpath(destination) && QFileInfo(destination).isDir();
    } catch (...) {
        created = false;
    }
    if (!created)
        return errorWithPath("STRING_CONST.general.error.couldNotCreateFolder", destination);

    // Cleaned once, and exportMaps cleans the same setting in the same way, so tile set, maps and
    // list share one base name.
    const QString base = exportFileNamePart(FExportSettings.baseFileName);
    QStringList createdFiles;
    // The ending .tiles is only there to be cut off: exportTileLibrary drops the last extension
    // and puts the image format's in its place. A base name with dots thus stays whole, as
    // world.v2.tiles leads to world.v2 and not to world.
    QString result = exportTileLibrary(destination + QLatin1Char('/') + base + QStringLiteral(".tiles"), &createdFiles);
    if (result.isEmpty())
        result = exportMaps(createdFiles);
    if (result.isEmpty()) {
        const QString listName = destination + QLatin1Char('/') + base + QStringLiteral(".filelist.txt");
        result = checkInside(destination, listName);
        if (result.isEmpty()) {
            QByteArray text;
            for (const QString &name : createdFiles)
                text += (name + crlf).toUtf8();
            // QSaveFile writes to a temporary file and replaces the target on commit, so a list
            // that fails half way leaves an earlier one untouched.
            QSaveFile file(listName);
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !commitSaveFile(file))
                result = errorWithPath("STRING_CONST.001F", listName);
        }
    }
    // The external program runs only after an export without errors.
    if (!result.isEmpty() || !FExportSettings.executePostProcessor)
        return result;

    // The program gets the folder and the base name as two arguments, without a shell.
    const QString program = FExportSettings.postProcessorFile;
    // The question comes up only for an existing file that is not yet on the list of allowed
    // programs.
    if (!program.isEmpty() && QFileInfo(program).isFile() && !isPostProcessorAllowed(program)) {
        TMessageDlgRequest request;
        request.text = getTextValueWithArgs(QStringLiteral("STRING_CONST.tileMapping.confirm.runPostProcessor"),
                                            {quoted(QDir::toNativeSeparators(absoluteProgramPath(program)))});
        request.dlgType = mtConfirmation;
        request.buttons = TMsgDlgButtons{mbYes, mbNo};
        // Any answer other than Yes ends with an error text, although the exported files are
        // already complete.
        if (dialogService().messageDlg(request) != mrYes)
            return getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.export.postProcessorNotAllowed"));
        // Remembered, so the next export with the same program path does not ask again.
        allowPostProcessor(program);
    }
    // The base name as the files carry it.
    return runExternalProgram(program, {destination, base}, false);
}

// Writes the tile set either as one arranged image or as one image per tile, followed by the tile
// codes if there are any. Only the folder and the base name of fileName are used, while the
// extension comes from the image format. createdFiles may be null and is added to, not cleared.
QString TTileMapEngine::exportTileLibrary(const QString &fileName, QStringList *createdFiles)
{
    TFileAccessorManager *manager = fileAccessorManager();
    TImageFileAccessor *accessor =
        manager != nullptr ? manager->getImageFileAccessor(FExportSettings.tileLibraryFileType, false, true) : nullptr;
    if (accessor == nullptr)
        return getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.export.invalidTileLibraryFileType"));
    if (FProject == nullptr || !hasTileSize() || fileName.isEmpty())
        return notPossible();
    // The first frame supplies the colour table that the exported images get, so a project without
    // that plane cannot be exported.
    TFrame *paletteFrame = FProject->getFramePlane(1, fctIndexedColor);
    if (paletteFrame == nullptr)
        return notPossible();

    // Transparency: with alpha the alpha images carry it, else the main layer's transparent colour.
    const bool alpha = FProject->isAlphaEnabled();
    TByteArray8 grey{};
    if (alpha)
        if (TFrame *alphaPaletteFrame = FProject->getFramePlane(1, fctAlpha))
            grey = *alphaPaletteFrame->getGrayScalePalette();
    // -1 stands for no transparent colour. It is passed when the alpha images carry the
    // transparency or when the main layer is not transparent.
    const int32_t transparentColor =
        !alpha && FProject->isMainLayerTransparent() ? FProject->transparentColorIndex() : -1;
    const TRGBTable8 palette = *paletteFrame->getRgbTablePtr();

    const QFileInfo info(fileName);
    const QString folder = QDir::cleanPath(info.absolutePath());
    const QString extension = accessor->getFileExtension();
    // The common start of the image names: /out/world.tiles gives /out/world, to which a tile
    // number and the extension are added.
    const QString stem = folder + QLatin1Char('/') + info.completeBaseName();
    // The accessor is shared: everything it keeps is set before each write.
    auto writeImage = [&](const QString &name, TFrame &colorFrame, TFrame *alphaFrame) {
        accessor->setProject(FProject);
        accessor->reset();
        accessor->setFilename(name);
        accessor->setTransparentColor(transparentColor);
        const QString error = accessor->writeImage(&colorFrame, alphaFrame, QString());
        // The project is taken out of the shared accessor again before the error is returned, so a
        // failed write does not leave it behind.
        accessor->setProject(nullptr);
        return error;
    };

    QString result;
    if (!FExportSettings.oneImageFilePerTile) {
        const QString name = stem + QLatin1Char('.') + extension;
        result = checkInside(folder, name);
        if (!result.isEmpty())
            return result;
        std::unique_ptr<TFrame> colorImage;
        std::unique_ptr<TFrame> alphaImage;
        // A project chosen to arrange the tiles supplies its first frame as the tile-set image.
        // With none chosen, or with the chosen one not open, the library lays the tiles out
        // itself.
        TProject *arrangement = FExportSettings.tileLibraryProjectUid.isEmpty()
                                    ? nullptr
                                    : findOpenProjectByUid(FExportSettings.tileLibraryProjectUid);
        if (arrangement != nullptr) {
            if (const TFrame *color = arrangement->getFramePlane(1, fctIndexedColor))
                colorImage = std::make_unique<TFrame>(*color);
            if (arrangement->isAlphaEnabled())
                if (const TFrame *alphaFrame = arrangement->getFramePlane(1, fctAlpha))
                    alphaImage = std::make_unique<TFrame>(*alphaFrame);
        } else {
            FTileLibrary->createTileFrames(palette, alpha ? &grey : nullptr, colorImage, alphaImage,
                                           FExportSettings.limitTilesPerLineInLibrary);
        }
        // This also catches an arranging project without a colour plane; the library's own layout
        // is not tried in that case.
        if (colorImage == nullptr)
            return notPossible();
        // The arranging project's alpha plane is left out when the exported project does not use
        // alpha itself.
        result = writeImage(name, *colorImage, alpha ? alphaImage.get() : nullptr);
        if (!result.isEmpty())
            return result;
        // Stored only after the image has been written, so that the library does not name a file
        // that failed.
        FTileLibrary->setImageFileName(name);
        FTileLibrary->setImageFileType(accessor->getFileTypeId());
        // Whole tiles only: an image 250 pixels wide with tiles of 16 gives 15 per line.
        FTileLibrary->setTilesPerLine(colorImage->width() / FTileWidth);
        if (createdFiles != nullptr)
            createdFiles->append(relativeTo(folder, name));
    } else {
        for (int32_t i = 0; i < FTileLibrary->getTileCount(); ++i) {
            TTile *tile = FTileLibrary->getTile(i);
            // Tile numbers start at 0 and have at least four digits, so tile 7 of the stem world
            // becomes world0007 plus the extension.
            const QString name = stem + QString::asprintf("%.4d", i) + QLatin1Char('.') + extension;
            result = checkInside(folder, name);
            if (!result.isEmpty())
                return result;
            if (tile == nullptr)
                return notPossible();
            // Listed by their full names, as the maps of a format without layers are.
            if (createdFiles != nullptr)
                createdFiles->append(name);
            // Works on a copy, because the palette set next must not change the tile in the
            // library.
            TFrame colorImage(tile->colorFrame());
            colorImage.setPalette(&palette, fpsOverrideBackup);
            std::unique_ptr<TFrame> alphaImage;
            if (alpha && tile->alphaFrame() != nullptr) {
                alphaImage = std::make_unique<TFrame>(*tile->alphaFrame());
                alphaImage->setGrayPalette(&grey);
            }
            result = writeImage(name, colorImage, alphaImage.get());
            // The first tile that cannot be written ends the export: the set would be incomplete.
            if (!result.isEmpty())
                return getTextValueWithArgs(QStringLiteral("STRING_CONST.tileMapping.error.export.tileImageFailed"),
                                            {QString::number(i)}) +
                       crlf + result;
        }
    }

    if (!FTileLibrary->getTilesHaveCodes())
        return QString();
    // The codes go into the destination; a tile set exported on its own, without one, keeps them
    // beside the image.
    const QString destination = QDir::cleanPath(FExportSettings.destinationDirectory);
    const QString codeFolder =
        !FExportSettings.destinationDirectory.isEmpty() && QDir::isAbsolutePath(destination) ? destination : folder;
    // The code file takes its name from the project and not from the export's base name.
    const QString codeName = codeFolder + QLatin1Char('/') + projectNamePart(*FProject) + QStringLiteral(".tlc");
    result = checkInside(codeFolder, codeName);
    if (!result.isEmpty())
        return result;
    result = TBaseTileSettingsFileIo().saveToFile(codeName, *FTileLibrary);
    if (result.isEmpty() && createdFiles != nullptr)
        createdFiles->append(relativeTo(folder, codeName));
    return result;
}

// Writes the maps of this project, or of all connected ones, in the chosen format. Formats with
// layers get one file per frame, others one per layer and frame. Names of written files are added
// to createdFiles, and the result is empty on success. The folder is not created here, so it has
// to exist.
QString TTileMapEngine::exportMaps(QStringList &createdFiles)
{
    const QString destination = QDir::cleanPath(FExportSettings.destinationDirectory);
    if (FExportSettings.destinationDirectory.isEmpty() || !QDir::isAbsolutePath(destination))
        return errorWithPath("STRING_CONST.tileMapping.error.export.destinationNotAbsolute",
                             FExportSettings.destinationDirectory);
    if (FProject == nullptr)
        return notPossible();
    // Checked here as well as in exportAll, so that the rule also holds for a direct call.
    if (QString refused = checkTileImagesFitMapFormat(FExportSettings); !refused.isEmpty())
        return refused;

    // Map indexes as the tile-set image of the arranging project shows the tiles.
    std::unique_ptr<TTileIndexRemap> translation;
    // Without an arranging project, or when it is not among the connected ones or has no colour
    // plane, translation stays null and the maps keep the library's indexes.
    if (!FExportSettings.tileLibraryProjectUid.isEmpty())
        if (TProject *arrangement = findConnectedProject(FExportSettings.tileLibraryProjectUid))
            if (const TFrame *color = arrangement->getFramePlane(1, fctIndexedColor)) {
                const TFrame *alphaFrame =
                    arrangement->isAlphaEnabled() ? arrangement->getFramePlane(1, fctAlpha) : nullptr;
                // Leads from a library index to the tile's place in the arranged image: if tile 5
                // is shown at place 2, cells with 5 are written as 2.
                translation = std::make_unique<TTileIndexRemap>();
                for (const auto &[from, to] : FTileLibrary->getArrangedTileIndices(*color, alphaFrame))
                    translation->putValue(from, to);
            }

    TFileAccessorManager *manager = fileAccessorManager();
    TTileMapFileAccessor *accessor =
        manager != nullptr ? manager->getTileMapFileAccessor(FExportSettings.tileMapFileType) : nullptr;
    if (accessor == nullptr)
        return getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.export.invalidTileMapFileType"));
    // The accessor is shared for the whole run: it holds the library only while this export runs.
    struct TLibraryLease {
        // The destructor takes the library out of the accessor on each way out, including the
        // early returns and exceptions.
        TTileMapFileAccessor *accessor;
        ~TLibraryLease() { accessor->setTileLibrary(nullptr); }
    } lease{accessor};
    if (accessor->options().contains(tmfaRequiresLibrary))
        accessor->setTileLibrary(FTileLibrary);
    const bool layered = accessor->options().contains(tmfaSupportsLayers);
    const QString extension = accessor->getFileExtension();
    const QString base = exportFileNamePart(FExportSettings.baseFileName);

    const std::vector<TProject *> projects =
        FExportSettings.exportConnectedProjectMaps ? connectedProjects() : std::vector<TProject *>{FProject};
    QString result;
    for (TProject *project : projects) {
        TTileMapEngine *engine = engineOf(project);
        if (engine == nullptr)
            continue;
        // Each project gets names of its own: base world and project town give world.town as the
        // start, in the destination folder.
        const QString prefix = destination + QLatin1Char('/') + base + QLatin1Char('.') + projectNamePart(*project);
        std::vector<TProjectLayer *> layers;
        // Layers without frames have no maps and are left out. The pointers are borrowed from the
        // project's layer stack.
        for (const auto &layer : project->getLayerStack().layers())
            if (layer->hasFrames())
                layers.push_back(layer.get());
        const int32_t frameCount = project->getFrameCount();
        if (layered) {
            for (int32_t j = 1; j <= frameCount && result.isEmpty(); ++j) {
                // The copies are owned by maps, while list holds plain pointers to them for the
                // accessor. Both must live until saveToFile has returned. Moving a unique_ptr into
                // maps does not move the map itself, so the pointer already in list stays valid.
                std::vector<std::unique_ptr<TTileMap>> maps;
                TTileMapList list;
                for (TProjectLayer *layer : layers) {
                    std::unique_ptr<TTileMap> map = engine->createRearrangedTileMap(layer->id(), j, translation.get());
                    if (map == nullptr) {
                        // A layer without this map has nothing to give; a map that could not be
                        // copied would go missing from the files without a word.
                        if (engine->getTileMap(layer->id(), j) == nullptr)
                            continue;
                        result = getTextValue(QStringLiteral("STRING_CONST.000D"));
                        break;
                    }
                    map->setName(layer->caption());
                    map->setOpacity(layer->opacity);
                    list.push_back(map.get());
                    maps.push_back(std::move(map));
                }
                // The break above leaves only the loop over the layers, so the error has to be
                // tested again before a file is written.
                if (!result.isEmpty())
                    break;
                // Frame 1 of project town with base world becomes world.town.map001 plus the
                // extension.
                const QString name = prefix + QStringLiteral(".map") + frameNumber(j) + QLatin1Char('.') + extension;
                result = checkInside(destination, name);
                if (!result.isEmpty())
                    break;
                // The file is also written when no layer gave a map, and then with an empty list.
                if (!accessor->saveToFile(name, list)) {
                    result = accessor->lastError();
                    break;
                }
                createdFiles.append(relativeTo(destination, name));
            }
        } else {
            for (TProjectLayer *layer : layers) {
                // The caption is free text and is cleaned before it enters the name: a layer
                // called Back/Sky gives world.town.layer-Back_Sky.map.
                const QString layerPrefix =
                    prefix + QStringLiteral(".layer-") + exportFileNamePart(layer->caption()) + QStringLiteral(".map");
                for (int32_t j = 1; j <= frameCount; ++j) {
                    std::unique_ptr<TTileMap> map = engine->createRearrangedTileMap(layer->id(), j, translation.get());
                    if (map == nullptr) {
                        // As in the branch above, a missing map is passed over while a failed copy
                        // is an error.
                        if (engine->getTileMap(layer->id(), j) == nullptr)
                            continue;
                        result = getTextValue(QStringLiteral("STRING_CONST.000D"));
                        break;
                    }
                    const QString mapName = layerPrefix + frameNumber(j);
                    const QString name = mapName + QLatin1Char('.') + extension;
                    // Kept apart from result, which may still hold the error of an earlier layer:
                    // an empty answer here must not wipe it out. A later error does replace it, so
                    // the last one is reported.
                    const QString error = checkInside(destination, name);
                    if (!error.isEmpty()) {
                        result = error;
                        break;
                    }
                    // The map is named like its file, without folder and extension.
                    map->setName(QFileInfo(mapName).fileName());
                    // A failure ends this layer; the other layers are still written.
                    if (!accessor->saveToFile(name, *map)) {
                        result = accessor->lastError();
                        break;
                    }
                    // A file per layer and frame is listed by its full name.
                    createdFiles.append(name);
                }
            }
        }
        // An error in one project ends the export before the next project is begun.
        if (!result.isEmpty())
            break;
    }
    return result;
}
