/*
 * Writes and reads the layer part of a project: a text section with the settings of the layers and
 * their effects, and one FLC pixel file per layer that has frames. Reading branches on the file
 * version: from version 7 the layers are rebuilt one by one from the description, while an older
 * file becomes a single animation layer whose size and frame count come from its pixel file.
 * Counts and sizes are checked before the project is sized, and sizing must come before pixels are
 * loaded. Tile maps are handed to a registered handler shared by these functions. Errors travel as
 * texts, empty meaning success.
 */
#include "fileio/ProjectLayersDescription.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include "core/Folders.h"
#include "core/MemIniFile.h"
#include "core/TextTable.h"
#include "fileio/AnimationFileAccessorFlc.h"
#include "fileio/ImageFileAccessor.h"
#include "fileio/ProjectManager.h"
#include "image/FramePlanes.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

namespace {

const QString sectionLayers = QStringLiteral("layers");
const QString sectionSettings = QStringLiteral("settings");
const QString sectionLightTable = QStringLiteral("lighttable");

// Plain pointer set by setProjectTileMapMembers and not owned here. While it is null, a project
// with tile mapping on can be neither saved nor loaded through the tile-map functions below: they
// answer an error text.
IProjectTileMapMembers *registeredTileMapMembers = nullptr;

// Builds the key of layer i, counted from 0: layerKey(2, ".opacity") gives "layer2.opacity". The
// light-table section of older files uses the same scheme with an underscore, as in "layer0_name".
QString layerKey(int32_t i, const QString &name)
{
    return QStringLiteral("layer") + QString::number(i) + name;
}

// Nests the effect number in the layer key: effectKey(1, 0, ".identifier") gives
// "layer1.effects0.identifier". The reader and the writer both build their keys here, so a change
// of the scheme breaks existing files.
QString effectKey(int32_t i, int32_t k, const QString &name)
{
    return layerKey(i, QStringLiteral(".effects") + QString::number(k) + name);
}

// The file stores colours as the platform's colour word (red in the low byte); the layer stack
// keeps its background as 0x00RRGGBB, which is what the renderer and the flattener read.
uint32_t swapRedBlue(uint32_t color)
{
    // Swapping twice gives the colour back, so the same function serves reading and writing:
    // 0x00112233 becomes 0x00332211 and the reverse. The top byte is dropped.
    return (color & 0x0000FF00u) | ((color & 0x00FF0000u) >> 16) | ((color & 0x000000FFu) << 16);
}

// A count or size beyond what the program makes means the file is damaged; the text names the
// key so that the user (and a bug report) can tell which one.
QString outOfRangeText(const QString &section, const QString &key, int64_t value)
{
    return getTextValue(QStringLiteral("STRING_CONST.general.error.invalidProject")) + QStringLiteral("\r\n\r\n[") +
           section + QStringLiteral("] ") + key + QLatin1Char('=') + QString::number(value);
}

// A description that contradicts itself: the general text, then what is wrong with it.
QString invalidProjectText(const QString &key, const QStringList &args)
{
    return getTextValue(QStringLiteral("STRING_CONST.general.error.invalidProject")) + QStringLiteral("\r\n\r\n") +
           getTextValueWithArgs(key, args);
}

void reportProgress(const TProjectLayersReadContext &context, int32_t value)
{
    if (context.progress)
        context.progress(value);
}

bool validSide(int32_t value)
{
    return value >= 1 && value <= TProjectFileLimits::maxSide;
}

bool validFrameCount(int32_t value)
{
    return value >= 1 && value <= TProjectFileLimits::maxFrames;
}

// The FLC reader takes the frames it finds: a file of another size or with fewer frames than the
// layer needs would leave frames of the new project blank or cut, so it is refused as damaged.
QString checkFlcMember(TAnimationFileAccessorFlc &accessor, const QString &fileName, int32_t width, int32_t height,
                       int32_t framesNeeded)
{
    // The size and frame count compared below are those that this call reads from the file, so it
    // has to come first.
    const QString error = accessor.getFileInfo(fileName);
    if (!error.isEmpty())
        return error;
    // A file with more frames than needed passes; the caller then loads only the first
    // framesNeeded of them.
    if (accessor.getWidth() != width || accessor.getHeight() != height || accessor.numberOfFrames() < framesNeeded)
        return getTextValue(QStringLiteral("STRING_CONST.general.error.invalidProject")) +
               QStringLiteral("\r\n\r\n") + QFileInfo(fileName).fileName();
    return QString();
}

// Reads framesNeeded frames of the colour member fileName (and its alpha member when planes hold
// an alpha plane) into planes, from their frame 1.
QString readFlcMember(TProject &project, const QString &fileName, TFramePlanes &planes, int32_t framesNeeded)
{
    // One accessor checks the colour member and, where needed, the alpha member before any pixel
    // is loaded, so a bad alpha member is found while planes are still untouched.
    TAnimationFileAccessorFlc accessor;
    accessor.setProject(&project);
    QString error = checkFlcMember(accessor, fileName, planes.width(), planes.height(), framesNeeded);
    if (error.isEmpty() && planes.contains(fctAlpha))
        error = checkFlcMember(accessor, planeFileName(fileName, fctAlpha, QString()), planes.width(),
                               planes.height(), framesNeeded);
    if (!error.isEmpty())
        return error;
    // The last check may have looked at the alpha member, so the colour member is named again as
    // the file to load.
    accessor.setFilename(fileName);
    // The accessor counts frames from 0, whereas the planes count theirs from 1.
    accessor.setFirstFrame(0);
    accessor.setFramesToProcess(framesNeeded);
    accessor.setNumberOfFrames(framesNeeded);
    return accessor.loadAnimation(planes);
}

// The pixel data of one layer; with the older spare-frame layout the file's frame 1 is the spare
// frame and the layer's frames follow it.
QString readLayerPixels(TProject &project, TProjectLayer &layer, const QString &fileName, bool withSpareFrame)
{
    // Without a spare frame the file is read straight into the layer's planes, which must already
    // have the project's size, because the file is checked against their width and height.
    TFramePlanes &planes = *layer.framePlanes();
    const int32_t frameCount = project.getFrameCount();
    if (!withSpareFrame)
        return readFlcMember(project, fileName, planes, frameCount);

    TProjectLayerStack &stack = project.getLayerStack();
    // The file holds one frame more than the layer can take, so it goes through a temporary set of
    // planes. With 10 project frames this holds 11: frame 1 goes to the spare frame, frames 2 to
    // 11 become layer frames 1 to 10. For that time the layer's pixels exist twice in memory.
    TFramePlanes all(false);
    if (!all.setDimensions(stack.enabledPlanes(), project.getWidth(), project.getHeight(), frameCount + 1))
        return getTextValue(QStringLiteral("STRING_CONST.000D"));
    const QString error = readFlcMember(project, fileName, all, frameCount + 1);
    if (!error.isEmpty())
        return error;
    // If no spare frame can be made, its picture is dropped and the layer's own frames are still
    // loaded.
    if (project.createSpareFrame())
        all.copyFrame(1, *project.spareFrame(), 1);
    all.copyFrames(2, frameCount, planes, 1);
    return QString();
}

// Every frame of the stack's layers as a new project's: colour index 0, opaque.
void clearAsNewFrames(TProject &project)
{
    // Layers without frames, such as groups, have no planes to clear and are passed over. Frame
    // numbers run from 1 to the frame count.
    for (const auto &layer : project.getLayerStack().layers())
        if (layer->hasFrames())
            for (int32_t i = 1; i <= project.getFrameCount(); ++i)
                project.clearFrame(layer.get(), i, static_cast<int32_t>(0x80000000u), 0xFFFFFF);
}

// A value outside 0 to maxValue is replaced by the default, not moved to the nearest limit: with a
// maximum of 255 and a default of 0, a stored 300 reads as 0. This keeps the casts to enumerations
// in the callers within their known values. The default itself is not checked.
int32_t readOrdinal(const TMemIniFile &ini, const QString &section, const QString &key, int32_t defaultValue,
                    int32_t maxValue)
{
    const int32_t value = ini.ReadInteger(section, key, defaultValue);
    return value >= 0 && value <= maxValue ? value : defaultValue;
}

// A relative name is resolved against the folder of the project file the user opened, which need
// not be the folder where the description lies during a load. Absolute names pass unchanged.
QString absoluteReference(const QString &projectFileName, const QString &name)
{
    if (!isRelativePath(name))
        return name;
    return collapseParentFolders(joinPath(QFileInfo(projectFileName).absolutePath(), name));
}

// Everything a version-7 description sizes, checked before the project is touched.
QString checkLayerCounts(const TMemIniFile &ini, int32_t &width, int32_t &height, int32_t &frameCount,
                         int32_t &layerCount, int32_t &layersWithFrames)
{
    // The defaults for missing keys are valid values, so a description without them passes as 16 x
    // 16 pixels with one frame. The layer count has no such default: 0 is refused below.
    frameCount = ini.ReadInteger(sectionSettings, QStringLiteral("frameCount"), 1);
    width = ini.ReadInteger(sectionSettings, QStringLiteral("width"), 16);
    height = ini.ReadInteger(sectionSettings, QStringLiteral("height"), 16);
    layerCount = ini.ReadInteger(sectionLayers, QStringLiteral("layerCount"), 0);
    if (!validFrameCount(frameCount))
        return outOfRangeText(sectionSettings, QStringLiteral("frameCount"), frameCount);
    if (!validSide(width))
        return outOfRangeText(sectionSettings, QStringLiteral("width"), width);
    if (!validSide(height))
        return outOfRangeText(sectionSettings, QStringLiteral("height"), height);
    // Every project has a layer and every writer stores the count: without it the file would open
    // as a blank project, and saving that would replace the layers the file really holds.
    if (!ini.ValueExists(sectionLayers, QStringLiteral("layerCount")) || layerCount == 0)
        return invalidProjectText(QStringLiteral("STRING_CONST.general.error.projectWithoutLayers"), {});
    if (layerCount < 0 || layerCount > TProjectFileLimits::maxLayers)
        return outOfRangeText(sectionLayers, QStringLiteral("layerCount"), layerCount);
    // Undo, groups and the active layer find layers by id: an empty id or one given to two layers
    // would make them reach the wrong layer. A missing id key is no fault; the layer keeps the new
    // id it was made with. The texts count layers from 1, as the layers window shows them.
    QHash<QString, int32_t> ids;
    // Maps each id to the position where it was first seen. If layers at positions 0 and 2 share
    // an id, the message names them as 1 and 3.
    for (int32_t j = 0; j < layerCount; ++j) {
        const QString idKey = layerKey(j, QStringLiteral(".id"));
        if (!ini.ValueExists(sectionLayers, idKey))
            continue;
        const QString id = ini.ReadString(sectionLayers, idKey, QString());
        if (id.isEmpty())
            return invalidProjectText(QStringLiteral("STRING_CONST.general.error.projectLayerWithoutId"),
                                      {QString::number(j + 1)});
        if (const auto it = ids.constFind(id); it != ids.constEnd())
            return invalidProjectText(QStringLiteral("STRING_CONST.general.error.projectLayerIdTwice"),
                                      {QString::number(*it + 1), QString::number(j + 1), id});
        ids.insert(id, j);
    }
    // Counts the layers that need storage for pixels; the caller multiplies this by the frame
    // count for its memory check. Three layers, one of them a group, with 20 frames each make 40
    // full-size frames.
    layersWithFrames = 0;
    for (int32_t j = 0; j < layerCount; ++j) {
        // The type must be worked out exactly as in readLayersVersion7, otherwise the memory check
        // would count other layers than those that are created. A true ".singleFrame" takes
        // precedence over ".layerType", and a type beyond ltGroup reads as 0.
        const bool singleFrame = ini.ReadBool(sectionLayers, layerKey(j, QStringLiteral(".singleFrame")), false);
        const int32_t type = singleFrame ? int32_t(TProjectLayer::ltSingleFrame)
                                         : readOrdinal(ini, sectionLayers, layerKey(j, QStringLiteral(".layerType")),
                                                       0, TProjectLayer::ltGroup);
        if (type == TProjectLayer::ltGroup)
            continue;
        ++layersWithFrames;
        const QString countKey = layerKey(j, QStringLiteral(".effects.count"));
        // A negative count is let through, since the loop that adds the effects then simply does
        // not run.
        const int32_t effects = ini.ReadInteger(sectionLayers, countKey, 0);
        if (effects > TProjectFileLimits::maxEffectsPerLayer)
            return outOfRangeText(sectionLayers, countKey, effects);
    }
    return QString();
}

QString noMemoryText(const QString &key)
{
    return getTextValue(key);
}

// Rebuilds the layer stack in file order: background, checks, sizing and clearing, then for each
// layer its type, settings, effects and finally pixels. An error can leave the project half
// filled, so the caller must discard it when the returned text is not empty.
QString readLayersVersion7(const TMemIniFile &ini, TProject &project, const TProjectLayersReadContext &context)
{
    TProjectLayerStack &stack = project.getLayerStack();
    // The fallback is turned into the file's byte order first because the result is swapped back
    // on the next line; a missing key thus leaves the present colour as it is.
    const int32_t fileColor = ini.ReadInteger(sectionLayers, QStringLiteral("backgroundColor"),
                                              int32_t(swapRedBlue(stack.backgroundColor)));
    stack.backgroundColor = swapRedBlue(uint32_t(fileColor)) & 0x00FFFFFFu;
    stack.backgroundColorIndex =
        readOrdinal(ini, sectionLayers, QStringLiteral("backgroundColorIndex"), stack.backgroundColorIndex, 255);
    stack.backGroundMode =
        TLayerBackgroundMode(readOrdinal(ini, sectionLayers, QStringLiteral("backGroundMode"), 0, lbmPaletteIndex));
    // Stands in for a transparent colour the file does not give, and is used only for projects
    // with alpha. When the options hold -1 the background index is taken, so that index has to be
    // read before this line.
    const int32_t fallbackTransparentColor =
        context.optionsBackgroundColor == -1 ? stack.backgroundColorIndex : context.optionsBackgroundColor;

    int32_t width = 0, height = 0, frameCount = 0, layerCount = 0, layersWithFrames = 0;
    QString error = checkLayerCounts(ini, width, height, frameCount, layerCount, layersWithFrames);
    if (!error.isEmpty())
        return error;
    // Every layer with frames holds frameCount frames of the full size.
    if (!TProjectManager::hasEnoughMemoryFor(width, height, frameCount * std::max(layersWithFrames, 1),
                                             project.isAlphaEnabled()) ||
        !project.setSize(width, height, frameCount))
        return noMemoryText(QStringLiteral("STRING_CONST.000D"));
    // Sizing leaves the pixels undefined. A layer the file holds no pixels for (a description that
    // lists no layer keeps the first one) shows the empty frames of a new project instead.
    clearAsNewFrames(project);

    // The whole section is copied into one option map up front; each effect later picks out its
    // own settings by key prefix.
    QStringList lines;
    ini.ReadSectionValues(sectionLayers, lines);
    TEffectOptionMap effectOptions(lines.size());
    for (const QString &line : lines) {
        // The split is at the first equals sign, so a value may contain further ones: "a=b=c"
        // gives the key "a" and the value "b=c". Lines without a key are skipped.
        const int32_t eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            effectOptions.putValue(line.left(eq), line.mid(eq + 1));
    }

    // Position of the layer whose pixel file starts with the spare frame. It matters only when the
    // context says that the file has this layout.
    const int32_t mainLayer = ini.ReadInteger(sectionLayers, QStringLiteral("mainLayer"), 0);
    const bool alpha = project.isAlphaEnabled();
    for (int32_t j = 0; j < layerCount; ++j) {
        const bool singleFrame = ini.ReadBool(sectionLayers, layerKey(j, QStringLiteral(".singleFrame")), false);
        const auto type = TProjectLayer::TLayerType(
            singleFrame ? int32_t(TProjectLayer::ltSingleFrame)
                        : readOrdinal(ini, sectionLayers, layerKey(j, QStringLiteral(".layerType")), 0,
                                      TProjectLayer::ltGroup));
        TProjectLayer *layer = nullptr;
        // The project already owns a first layer, so position 0 converts it to the stored type and
        // the later positions are appended. This keeps stack positions equal to the numbers in the
        // keys and member names.
        if (j == 0) {
            layer = stack.layerAt(0);
            if (layer) {
                // Noted before the type changes, because only planes that existed when the project
                // was sized already have the right dimensions.
                const bool hadFrames = layer->hasFrames();
                if (!layer->changeLayerType(type))
                    return noMemoryText(QStringLiteral("STRING_CONST.000D"));
                // A group turned into a layer with frames gets empty planes; they take the project's size.
                if (layer->hasFrames() && !hadFrames) {
                    // Newly sized planes hold undefined pixels, so they are cleared as well.
                    // Nothing is lost by clearing the whole stack, since no pixel file has been
                    // read at position 0. A failure sets layer to null and ends in the memory
                    // error below.
                    if (layer->framePlanes()->setDimensions(stack.enabledPlanes(), width, height, frameCount))
                        clearAsNewFrames(project);
                    else
                        layer = nullptr;
                }
            }
        } else {
            layer = stack.appendLayer(type);
        }
        if (!layer)
            return noMemoryText(QStringLiteral("STRING_CONST.000D"));

        // With no stored id the layer keeps its own. Duplicate and empty ids were already refused
        // by checkLayerCounts.
        layer->setId(ini.ReadString(sectionLayers, layerKey(j, QStringLiteral(".id")), layer->id()));
        // An opacity outside the range is moved to the nearest limit: 130 becomes 100 and -5
        // becomes 0.
        layer->opacity = std::clamp(ini.ReadInteger(sectionLayers, layerKey(j, QStringLiteral(".opacity")), layer->opacity), 0, 100);
        layer->enableOnionSkin =
            ini.ReadBool(sectionLayers, layerKey(j, QStringLiteral(".enableOnionSkin")), layer->enableOnionSkin);
        layer->setLocked(ini.ReadBool(sectionLayers, layerKey(j, QStringLiteral(".locked")), layer->isLocked()));
        layer->setOpened(ini.ReadBool(sectionLayers, layerKey(j, QStringLiteral(".opened")), layer->isOpened()));
        // A missing key means visible, whatever state the layer was created with.
        layer->setVisible(ini.ReadBool(sectionLayers, layerKey(j, QStringLiteral(".visible")), true));

        const QString transparentKey = layerKey(j, QStringLiteral(".transparentColor"));
        int32_t transparentColor = 0;
        if (alpha) {
            // With alpha, a stored -1 and a missing key are treated alike and both take the
            // fallback. Without alpha, -1 is kept as stored, and a missing key leaves the layer's
            // own value.
            transparentColor = ini.ReadInteger(sectionLayers, transparentKey, -1);
            if (transparentColor == -1)
                transparentColor = fallbackTransparentColor;
        } else {
            transparentColor = ini.ReadInteger(sectionLayers, transparentKey, layer->transparentColor());
        }
        // An index outside the palette would be used to index colour tables.
        if (transparentColor >= -1 && transparentColor <= 255)
            layer->setTransparentColor(transparentColor);

        layer->setCaption(ini.ReadString(sectionLayers, layerKey(j, QStringLiteral(".caption")), layer->caption()));
        layer->setBlendModeId(
            ini.ReadString(sectionLayers, layerKey(j, QStringLiteral(".blendMode")), layer->blendModeId()));
        // The parent is named by its id and not by position, so the text can be stored even when
        // that layer comes later in the file.
        layer->setParentId(ini.ReadString(sectionLayers, layerKey(j, QStringLiteral(".parentId")), layer->parentId()));

        if (layer->supportsEffects()) {
            TLayerEffectStack &effects = *layer->effectStack();
            const int32_t count = ini.ReadInteger(sectionLayers, layerKey(j, QStringLiteral(".effects.count")), 0);
            for (int32_t k = 0; k < count; ++k) {
                // An effect that cannot be created for its identifier is left out and the load
                // goes on. The others are unaffected, as each finds its settings by its number in
                // the file: effect 1 of layer 0 reads the keys starting with
                // "layer0.effects1.settings.".
                const QString identifier = ini.ReadString(sectionLayers, effectKey(j, k, QStringLiteral(".identifier")),
                                                          QString());
                if (TLayerEffectRenderer *effect = effects.addEffectRenderer(identifier, &project, layer))
                    effect->readSerializedOptions(effectOptions, effectKey(j, k, QStringLiteral(".settings.")));
            }
            effects.setEnableEffects(
                ini.ReadBool(sectionLayers, layerKey(j, QStringLiteral(".effects.enabled")), false));
        }

        if (layer->hasFrames()) {
            // The folder and the member name are joined without a separator, so context.folder has
            // to end with one. Only the main layer can carry the spare frame.
            error = readLayerPixels(project, *layer, context.folder + projectLayerMemberName(j),
                                    mainLayer == j && context.spareFrame);
            if (!error.isEmpty())
                return error;
            // The flag is found by scanning the loaded frames, so it must be set after the pixels
            // are in place.
            layer->setIndexedColorTablesEqual(layer->scanIfIndexedColorTablesEqual());
        }
        // Loading layers covers the progress range from 10 to below 90: with 4 layers the values
        // are 10, 30, 50 and 70.
        reportProgress(context, j * 80 / layerCount + 10);
        // A request to stop is looked at between layers only. After the last one it is ignored, as
        // the work is already done.
        if (j + 1 < layerCount && context.stopRequested && context.stopRequested())
            return getTextValue(QStringLiteral("STRING_CONST.101E"));
    }
    return QString();
}

// Turns an older description into one animation layer. Light-table entries without a project file
// name describe the project's own layer; entries with one become external-project effects on that
// layer. Size and frame count are taken from the pixel file, not from the description.
QString readLayersBeforeVersion7(const TMemIniFile &ini, TProject &project, const TProjectLayersReadContext &context)
{
    TProjectLayerStack &stack = project.getLayerStack();
    // Keeping only the low byte stops a channel value from spilling into its neighbour when the
    // three are combined: 256 counts as 0.
    const auto lowByte = [&](const QString &key) {
        return uint32_t(ini.ReadInteger(sectionLightTable, key, 0)) & 0xFFu;
    };
    // Stored as separate channels; the stack keeps 0x00RRGGBB.
    stack.backgroundColor = (lowByte(QStringLiteral("backgroundColorRed")) << 16) |
                            (lowByte(QStringLiteral("backgroundColorGreen")) << 8) |
                            lowByte(QStringLiteral("backgroundColorBlue"));
    if (ini.ReadBool(sectionSettings, QStringLiteral("enableTransparency"), false)) {
        const int32_t index =
            ini.ReadInteger(sectionSettings, QStringLiteral("transparentColor"), project.transparentColorIndex());
        if (index >= -1 && index <= 255)
            project.setTransparentColorIndex(index);
    }
    stack.backGroundMode = ini.ReadBool(sectionLightTable, QStringLiteral("useBackgroundColor"), false)
                               ? lbmColor
                               : lbmTransparencyPattern;

    const int32_t lightTableLayers = ini.ReadInteger(sectionLightTable, QStringLiteral("layerCount"), 0);
    if (lightTableLayers < 0 || lightTableLayers > TProjectFileLimits::maxLayers)
        return outOfRangeText(sectionLightTable, QStringLiteral("layerCount"), lightTableLayers);
    // Entries that name a project file each become an effect, so their number is held to the
    // effect limit and not to the layer limit.
    int32_t references = 0;
    for (int32_t i = 0; i < lightTableLayers; ++i)
        if (!ini.ReadString(sectionLightTable, layerKey(i, QStringLiteral("_projectFilename")), QString()).isEmpty())
            ++references;
    if (references > TProjectFileLimits::maxEffectsPerLayer)
        return outOfRangeText(sectionLightTable, QStringLiteral("layerCount"), lightTableLayers);

    // The pixel data: one FLC named as the description with the extension ".kld".
    const QString pixelFile = changeFileExtension(context.descriptionFileName, QStringLiteral("kld"));
    TAnimationFileAccessorFlc info;
    QString error = info.getFileInfo(pixelFile);
    if (!error.isEmpty())
        return error;
    // A leading spare frame is part of the file but not of the animation: 12 frames in the file
    // give 11 project frames. A file holding nothing but the spare frame gives 0 and is refused.
    const int32_t fileFrames = info.numberOfFrames();
    const int32_t frameCount = fileFrames - (context.spareFrame ? 1 : 0);
    if (!validFrameCount(frameCount))
        return outOfRangeText(sectionSettings, QStringLiteral("frameCount"), frameCount);
    if (!validSide(info.getWidth()) || !validSide(info.getHeight()))
        return outOfRangeText(sectionSettings, QStringLiteral("width"), std::min(info.getWidth(), info.getHeight()));
    // The memory check uses the file's frame count, including the spare frame, while the project
    // is sized without it.
    if (!TProjectManager::hasEnoughMemoryFor(info.getWidth(), info.getHeight(), fileFrames, project.isAlphaEnabled()) ||
        !project.setSize(info.getWidth(), info.getHeight(), frameCount))
        return noMemoryText(QStringLiteral("STRING_CONST.0186"));
    TProjectLayer *animationLayer = stack.getFirstAnimationLayer();
    if (!animationLayer || !animationLayer->hasFrames())
        return noMemoryText(QStringLiteral("STRING_CONST.0186"));
    error = readLayerPixels(project, *animationLayer, pixelFile, context.spareFrame);
    if (!error.isEmpty())
        return error;
    // Both palette flags are derived from the loaded pixels and colour tables, so these scans have
    // to follow readLayerPixels.
    animationLayer->setIndexedColorTablesEqual(animationLayer->scanIfIndexedColorTablesEqual());
    stack.setLayerColorPalettesEqual(stack.scanIfLayerColorPalettesEqual());

    for (int32_t i = 0; i < lightTableLayers; ++i) {
        if (!ini.ReadString(sectionLightTable, layerKey(i, QStringLiteral("_projectFilename")), QString()).isEmpty())
            continue;
        // The entry's transparent colour is used only if the project has no alpha, none was set so
        // far and there is more than one entry; a colour from the settings section therefore wins.
        if (!project.isAlphaEnabled() && project.transparentColorIndex() == -1 && lightTableLayers > 1) {
            const int32_t index = ini.ReadInteger(sectionLightTable, layerKey(i, QStringLiteral("_transparentColor")),
                                                  project.transparentColorIndex());
            if (index >= -1 && index <= 255)
                project.setTransparentColorIndex(index);
        }
        // If several entries lack a project file name, the last one gives the caption. A missing
        // name makes the caption empty.
        animationLayer->setCaption(ini.ReadString(sectionLightTable, layerKey(i, QStringLiteral("_name")), QString()));
    }
    for (int32_t i = 0; i < lightTableLayers; ++i) {
        const QString name =
            ini.ReadString(sectionLightTable, layerKey(i, QStringLiteral("_projectFilename")), QString());
        if (name.isEmpty() || !animationLayer->effectStack())
            continue;
        TLayerEffectRenderer *effect = animationLayer->effectStack()->addEffectRenderer(
            TLayerEffectTypeIds::externalProject, &project, animationLayer);
        if (!effect)
            continue;
        // The effect takes its file through its own options, as from a current file.
        TEffectOptionMap options;
        // Writing out the effect's options first and changing just the file name lets the
        // remaining options keep the values the effect started with.
        effect->writeSerializedOptions(options, QString());
        options.putValue(QStringLiteral("projectFile"), absoluteReference(context.projectFileName, name));
        effect->readSerializedOptions(options, QString());
        effect->FEnabled = ini.ReadBool(sectionLightTable, layerKey(i, QStringLiteral("_enabled")), true);
        // Effects are switched on for the layer as soon as one entry could be added; whether a
        // single effect applies is left to its own flag.
        animationLayer->effectStack()->setEnableEffects(true);
    }
    reportProgress(context, 90);
    return QString();
}

} // namespace

// The position is the layer's place in the stack, counted from 0: position 0 gives
// "~karvell.layer-0.kld". The pattern in isProjectLayersMemberName must accept whatever is built
// here.
QString projectLayerMemberName(int32_t position)
{
    return QStringLiteral("~karvell.layer-") + QString::number(position) + QStringLiteral(".kld");
}

// Gives for example "~karvell.layer-3.alpha.kld". The pixel code above gets its alpha file name
// from planeFileName and the writer from getPlaneFilename, so this form has to stay in step with
// them.
QString projectLayerAlphaMemberName(int32_t position)
{
    return QStringLiteral("~karvell.layer-") + QString::number(position) + QStringLiteral(".alpha.kld");
}

// Layer positions count from 0 and frame numbers from 1: layer 2, frame 15 gives
// "~layer-2~tilemap-15.stm".
QString projectTileMapMemberName(int32_t position, int32_t frameNumber)
{
    return QStringLiteral("~layer-") + QString::number(position) + QStringLiteral("~tilemap-") +
           QString::number(frameNumber) + QStringLiteral(".stm");
}

QString projectOldTileMapMemberName(int32_t frameNumber)
{
    return QStringLiteral("~tilemap-") + QString::number(frameNumber) + QStringLiteral(".stm");
}

bool isProjectLayersMemberName(const QString &name)
{
    // Numbers may have no leading zero, so "~karvell.layer-7.kld" matches and
    // "~karvell.layer-07.kld" does not. Layer positions go up to 999 and tile-map frames from 1 to
    // 9999. No alternative contains a path separator. A new kind of member must be added here as
    // well, or a load would not unpack it. The expression is built once, on first use.
    static const QRegularExpression pattern(QStringLiteral(
        "^(~karvell\\.layer-(0|[1-9][0-9]{0,2})(\\.alpha)?\\.kld"
        "|~karvell(\\.alpha)?\\.kld"
        "|~karvell\\.tl[cas]"
        "|~layer-(0|[1-9][0-9]{0,2})~tilemap-[1-9][0-9]{0,3}\\.stm"
        "|~tilemap-[1-9][0-9]{0,3}\\.stm)$"));
    return pattern.match(name).hasMatch();
}

// Counterpart of readLayersVersion7: what is stored under a key here is read back there under the
// same key. It changes only the description; the pixels are written by writeProjectLayerMembers,
// which must see the same stack order, since both number layers by position.
void writeProjectLayersSection(TMemIniFile &ini, const TProject &project)
{
    TProjectLayerStack &stack = project.getLayerStack();
    ini.WriteInteger(sectionLayers, QStringLiteral("backgroundColor"), int32_t(swapRedBlue(stack.backgroundColor)));
    ini.WriteInteger(sectionLayers, QStringLiteral("backgroundColorIndex"), stack.backgroundColorIndex);
    ini.WriteInteger(sectionLayers, QStringLiteral("backGroundMode"), int32_t(stack.backGroundMode));
    for (int32_t i = 0; i < stack.count(); ++i) {
        const TProjectLayer &layer = *stack.layerAt(i);
        ini.WriteString(sectionLayers, layerKey(i, QStringLiteral(".id")), layer.id());
        ini.WriteInteger(sectionLayers, layerKey(i, QStringLiteral(".layerType")), int32_t(layer.layerType()));
        ini.WriteBool(sectionLayers, layerKey(i, QStringLiteral(".visible")), layer.isVisible());
        ini.WriteInteger(sectionLayers, layerKey(i, QStringLiteral(".transparentColor")), layer.transparentColor());
        ini.WriteString(sectionLayers, layerKey(i, QStringLiteral(".caption")), layer.caption());
        ini.WriteInteger(sectionLayers, layerKey(i, QStringLiteral(".opacity")), layer.opacity);
        ini.WriteBool(sectionLayers, layerKey(i, QStringLiteral(".enableOnionSkin")), layer.enableOnionSkin);
        ini.WriteBool(sectionLayers, layerKey(i, QStringLiteral(".locked")), layer.isLocked());
        ini.WriteBool(sectionLayers, layerKey(i, QStringLiteral(".opened")), layer.isOpened());
        ini.WriteString(sectionLayers, layerKey(i, QStringLiteral(".blendMode")), layer.blendModeId());
        ini.WriteString(sectionLayers, layerKey(i, QStringLiteral(".parentId")), layer.parentId());
        if (!layer.supportsEffects())
            continue;
        const TLayerEffectStack &effects = *layer.effectStack();
        const auto &renderers = effects.getEffectRenderers();
        ini.WriteInteger(sectionLayers, layerKey(i, QStringLiteral(".effects.count")), int32_t(renderers.size()));
        ini.WriteBool(sectionLayers, layerKey(i, QStringLiteral(".effects.enabled")), effects.enableEffects());
        // Collects the settings of this layer's effects together. Their keys carry the effect
        // number, so two effects of the same kind do not overwrite each other.
        TEffectOptionMap options;
        for (int32_t k = 0; k < int32_t(renderers.size()); ++k) {
            ini.WriteString(sectionLayers, effectKey(i, k, QStringLiteral(".identifier")),
                            renderers[k]->getTypeIdentifier());
            renderers[k]->writeSerializedOptions(options, effectKey(i, k, QStringLiteral(".settings.")));
        }
        // Sorted, so that saving the same project twice gives the same text.
        std::vector<std::pair<QString, QString>> pairs(options.begin(), options.end());
        std::sort(pairs.begin(), pairs.end());
        for (const auto &[key, value] : pairs)
            ini.WriteString(sectionLayers, key, value);
    }
    // The reader refuses a description in which this count is missing or 0.
    ini.WriteInteger(sectionLayers, QStringLiteral("layerCount"), stack.count());
    const TProjectLayer *active = stack.getActiveLayer();
    ini.WriteString(sectionLayers, QStringLiteral("activeLayerId"), active ? active->id() : QString());
}

// Writes the pixel files into folder, which has to end with a separator, and lists them in
// memberFiles for packing. It stops at the first error; the list then still names the files of the
// layers written before.
QString writeProjectLayerMembers(TProject &project, const QString &folder, QStringList &memberFiles)
{
    TProjectLayerStack &stack = project.getLayerStack();
    TAnimationFileAccessorFlc accessor;
    accessor.setProject(&project);
    accessor.setFirstFrame(0);
    accessor.setFramesToProcess(0);
    for (int32_t i = 0; i < stack.count(); ++i) {
        TProjectLayer &layer = *stack.layerAt(i);
        if (!layer.hasFrames())
            continue;
        // The number is the stack position, so a group leaves a gap: with a group at position 1,
        // the files are numbered 0 and 2. The reader relies on this.
        const QString fileName = folder + projectLayerMemberName(i);
        accessor.setFilename(fileName);
        // The accessor is shared by the layers, so the transparent colour has to be set again for
        // each.
        accessor.setTransparentColor(layer.transparentColor());
        const QString error = accessor.writeAnimation(*layer.framePlanes(), QString());
        if (!error.isEmpty())
            return error;
        memberFiles.append(fileName);
        // Writing planes with alpha yields a second file beside the colour file. It must be listed
        // too, or the archive would lack it and the layer would be refused on loading.
        if (layer.framePlanes()->contains(fctAlpha))
            memberFiles.append(accessor.getPlaneFilename(fctAlpha, QString()));
    }
    return QString();
}

QString writeProjectTileMapSettings(TMemIniFile &ini, const TProject &project, const QString &targetFileName)
{
    if (!project.isTileMappingEnabled())
        return QString();
    // A save without the handler fails here rather than producing a file that lacks the tile maps.
    // With tile mapping off there is nothing to write, which counts as success.
    if (!registeredTileMapMembers)
        return getTextValue(QStringLiteral("STRING_CONST.general.error.functionUnavailable"));
    return registeredTileMapMembers->writeSettings(ini, project, targetFileName);
}

QString writeProjectTileMapMembers(TProject &project, const TProjectLayersWriteContext &context,
                                   QStringList &memberFiles)
{
    if (!project.isTileMappingEnabled())
        return QString();
    if (!registeredTileMapMembers)
        return getTextValue(QStringLiteral("STRING_CONST.general.error.functionUnavailable"));
    return registeredTileMapMembers->writeMembers(project, context, memberFiles);
}

// Returns nothing, so a missing handler is passed over silently, unlike in the functions that
// write and read.
void restoreProjectTileMapFileName(TProject &project)
{
    if (project.isTileMappingEnabled() && registeredTileMapMembers)
        registeredTileMapMembers->restoreFileName(project);
}

QString readProjectLayers(const TMemIniFile &ini, TProject &project, const TProjectLayersReadContext &context)
{
    // Version 7.0 itself already takes the newer path; 6.9 takes the older one.
    if (context.fileVersion < 7.0f)
        return readLayersBeforeVersion7(ini, project, context);
    return readLayersVersion7(ini, project, context);
}

// Replaces the indexed-colour gradients with those of an older file, numbered from 1. Reading ends
// at the first number without a start value, so entries after a gap are not seen, and at the
// latest after 64.
void readProjectGradientsBeforeVersion7(const TMemIniFile &ini, TProject &project)
{
    TGradientCollection &gradients = *project.getGradients(fctIndexedColor);
    gradients.clear();
    int32_t previousStart = -1;
    int32_t previousEnd = -1;
    for (int32_t n = 1; n <= 64; ++n) {
        const QString prefix = QStringLiteral("gradient_") + QString::number(n);
        const int32_t startValue = ini.ReadInteger(sectionSettings, prefix + QStringLiteral(".start"), -1);
        if (startValue == -1)
            break;
        // Range ends are cut to a byte so that they stay within the 256 palette entries; 256 would
        // become 0.
        const int32_t start = startValue & 0xFF;
        const int32_t end = ini.ReadInteger(sectionSettings, prefix + QStringLiteral(".end"), 16) & 0xFF;
        TGradient *gradient = gradients.addGradient();
        gradient->setRange(start, end);
        gradient->speed = ini.ReadInteger(sectionSettings, prefix + QStringLiteral(".speed"), 25);
        gradient->cycleEnabled = ini.ReadBool(sectionSettings, prefix + QStringLiteral(".enabled"), false);
        // Files of that time repeated the full-palette gradient; the later copy is kept.
        if (gradients.getCount() > 1 && start == 0 && end == 255 && previousStart == 0 && previousEnd == 255) {
            // The gradient just added is the last one, so the earlier copy is at the count less 2:
            // with 3 gradients, index 1 is removed. Nothing is read after this repeat.
            gradients.removeGradient(gradients.getGradient(gradients.getCount() - 2));
            break;
        }
        previousStart = start;
        previousEnd = end;
    }
    // A file without gradients gets the project's initial set, so the collection is filled before
    // the selection is applied.
    if (gradients.isEmpty())
        project.initColorGradients();
    project.getGradients(fctIndexedColor)
        ->setGradientIndex(ini.ReadInteger(sectionSettings, QStringLiteral("gradient.selected"), 0));
}

QString readProjectTileMapData(const TMemIniFile &ini, TProject &project, const TProjectLayersReadContext &context)
{
    if (!project.isTileMappingEnabled())
        return QString();
    // A project with tile maps is refused when no handler is registered, since its tile maps could
    // not be read.
    if (!registeredTileMapMembers)
        return getTextValue(QStringLiteral("STRING_CONST.general.error.functionUnavailable"));
    return registeredTileMapMembers->read(ini, project, context);
}

// Stores the pointer without taking ownership, so the object must live as long as it is
// registered. Passing null takes the handler away, and a second call replaces the first.
void setProjectTileMapMembers(IProjectTileMapMembers *members)
{
    registeredTileMapMembers = members;
}

IProjectTileMapMembers *projectTileMapMembers()
{
    return registeredTileMapMembers;
}
