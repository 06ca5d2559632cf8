// Making a new project from a project preset.
#include "fileio/ProjectManager.h"

#include "core/Log.h"
#include "core/Preferences.h"
#include "image/ColorConstraintProcessor.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/GradientCollection.h"
#include "project/GridSettings.h"
#include "project/Project.h"
#include "project/ProjectConfigurations.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"

#include <algorithm>

namespace {

// The slot is a function-local static, built on the first call, so registerTileMapProjectSetup can
// be called from start-up code in whatever order the program's other static objects are built.
TTileMapProjectSetup &tileMapProjectSetup()
{
    static TTileMapProjectSetup setup;
    return setup;
}

// The table is not const because a look-up may change its caches. The mask drops the top byte, so
// that the cast to a signed number can't turn negative.
uint8_t nearest(TColorTable &table, uint32_t rgb)
{
    return table.getNearestColor(int32_t(rgb & 0xFFFFFFu), -1);
}

} // namespace

// Replaces the earlier setup. With an empty one initTileMapProject answers false, and so configure
// fails for a tile-map preset.
void registerTileMapProjectSetup(TTileMapProjectSetup setup)
{
    tileMapProjectSetup() = std::move(setup);
}

// The steps depend on each other: size and alpha come before everything that touches frames, the
// colour table before the background and transparent index, and both before the frames are
// cleared. The arguments change too: settings takes the preset's channel bits, and the preset's
// palette entry 0 and background index may be overwritten. Nothing is rolled back on failure, so
// the project is then half configured.
bool TProjectManager::configure(TProject *project, TProjectPreset &projectPreset, TProjectSettings &settings)
{
    if (!project)
        return false;
    // Making the frames of a large project takes a while: it is a job the user sees.
    static const int32_t progressId = newProgressId();
    const TProgressScope progress(progressId);
    TProjectPreset &p = projectPreset;
    // 1.-2. The size; a tile-map preset counts its canvas in tiles. Sizes are 64-bit here, so a
    // preset of many large tiles is refused rather than wrapped.
    int64_t width = p.canvasWidth;
    int64_t height = p.canvasHeight;
    // A canvas of 40 x 25 tiles of 16 x 16 pixels becomes 640 x 400 pixels; from here on width and
    // height are in pixels.
    if (p.projectType == ptTileMap) {
        width *= p.tileWidth;
        height *= p.tileHeight;
    }
    const int32_t frameCount = p.frameCount;
    const bool alpha = p.transparencyPresetMode == tpmAlpha;
    // These bounds also make the casts to 32 bits below exact. The frame count has to stay below
    // delayCount, not just reach it.
    if (width < 1 || height < 1 || width > TFrame::maxFrameSize || height > TFrame::maxFrameSize ||
        frameCount < 1 || frameCount >= TProject::delayCount)
        return false;
    if (!hasEnoughMemoryFor(int32_t(width), int32_t(height), frameCount, alpha))
        return false;
    if (!project->setSize(int32_t(width), int32_t(height), frameCount))
        return false;
    if (!project->enableAlpha(alpha, p.channelBitDepthSettings.alphaBits))
        return false;

    // 3. Every delay but the last entry's.
    std::fill(project->delays.begin(), project->delays.begin() + (TProject::delayCount - 1), uint16_t(80));

    // 4. The settings with the preset's channel bits.
    settings.setChannels(p.channelBitDepthSettings);
    project->projectSettings()->assign(settings, true);

    // 5. View, playback, name and file types.
    project->timeLine()->setPlaybackStartFrame(1);
    project->timeLine()->setPlaybackEndFrame(frameCount);
    project->ZoomLevel = float(preferences.DefaultZoom);
    project->ZoomValueZSP = float(preferences.DefaultZoom);
    project->ZoomLevelAnimWindow = 1.0f;
    // The middle of the canvas in pixels, after the tile counts were multiplied out: (320, 200)
    // for 640 x 400.
    project->zoomCenter = TFloatPoint{double(width) / 2, double(height) / 2};
    project->setFileName(p.title);
    if (TFrameSettings *frameSettings = project->getActiveFrameSettings())
        frameSettings->imageFileType = p.imageFileType;
    project->animationFileType = p.animationFileType;

    // 6.-7. The colour table.
    if (alpha)
        p.paletteData[0].red = p.paletteData[0].green = p.paletteData[0].blue = 255;
    // Built after entry 0 was made white for alpha and reduced to the preset's channel bits before
    // the first look-up. The indexes found below therefore belong to the palette the project
    // receives in step 10.
    TColorTable table;
    table.setPalette(&p.paletteData);
    if (p.channelBitDepthDefined)
        table.rebitChannels(p.channelBitDepthSettings.redBits, p.channelBitDepthSettings.greenBits,
                            p.channelBitDepthSettings.blueBits);

    // 8. The background.
    TProjectLayerStack &stack = project->getLayerStack();
    // Each case sets mode, colour and index together, so that no value of the earlier background
    // stays behind.
    switch (p.backgroundPresetMode) {
    case bpmBlack:
        stack.backGroundMode = lbmPaletteIndex;
        stack.backgroundColor = 0;
        stack.backgroundColorIndex = nearest(table, 0x000000);
        break;
    case bpmWhite:
        stack.backGroundMode = lbmPaletteIndex;
        stack.backgroundColor = 0xFFFFFF;
        stack.backgroundColorIndex = nearest(table, 0xFFFFFF);
        break;
    case bpmGivenIndex: {
        // The clamp keeps the palette access in range: an index of 300 reads entry 255. The
        // preset's own value is left unclamped.
        const int32_t index = std::clamp(p.backgroundColorIndex, 0, 255);
        const TRGBTableEntry &e = p.paletteData[size_t(index)];
        stack.backGroundMode = lbmPaletteIndex;
        stack.backgroundColorIndex = index;
        // Packed with red in the high byte: red 255, green 128, blue 0 gives 0xFF8000.
        stack.backgroundColor = (uint32_t(e.red) << 16) | (uint32_t(e.green) << 8) | e.blue;
        break;
    }
    case bpmColor:
        stack.backGroundMode = lbmColor;
        stack.backgroundColor = p.backgroundColor & 0xFFFFFFu;
        // The mode shows the exact colour; the index is only its closest palette entry.
        stack.backgroundColorIndex = nearest(table, p.backgroundColor);
        break;
    default:
        stack.backGroundMode = lbmTransparencyPattern;
        stack.backgroundColor = 0;
        stack.backgroundColorIndex = nearest(table, 0x000000);
        break;
    }
    // True just for the backgrounds tied to a palette entry; a free colour or the transparency
    // pattern leaves it off.
    project->frameExportSettings.flattenToBackgroundColor =
        p.backgroundPresetMode == bpmBlack || p.backgroundPresetMode == bpmWhite ||
        p.backgroundPresetMode == bpmGivenIndex;

    // 9. The transparent index.
    int32_t transparent;
    if (p.transparencyPresetMode == tpmGivenIndex) {
        transparent = p.transparencyColorIndex;
    } else if (p.transparencyPresetMode == tpmAlpha) {
        // Without a background the transparent index is entry 0, the one made white above. The
        // preset's background index follows it because initTileMapProject is handed the same
        // preset later.
        if (p.backgroundPresetMode == bpmNoBackground) {
            transparent = 0;
            p.backgroundColorIndex = 0;
        } else {
            transparent = p.backgroundColorIndex;
        }
    } else {
        transparent = p.backgroundPresetMode == bpmGivenIndex ? p.backgroundColorIndex : 0;
    }
    // The indexes come straight from the preset and may be out of range: -1 becomes 0 and 300
    // becomes 255.
    project->setTransparentColorIndex(std::clamp(transparent, 0, 255));

    // 10. The palette, then empty frames.
    TProjectLayer *active = stack.getActiveLayerWithFrames();
    project->setColorPalette(active ? active->id() : QString(), 1, table.rgbTable(), fpsOverrideBackup, true);
    // Cleared to the transparent index (a negative colour names the index), alpha 0.
    const int32_t clearIndex = int32_t(0x80000000u | uint32_t(std::max(project->transparentColorIndex(), 0) & 0xFF));
    // Frames count from 1. For transparent index 5 the clear value is 0x80000005, which is
    // negative as a signed number and so names an index, not a colour.
    for (const auto &layer : stack.layers())
        if (layer->hasFrames())
            for (int32_t i = 1; i <= frameCount; ++i)
                project->clearFrame(layer.get(), i, clearIndex, 0);

    // 11. The kind of project.
    if (p.projectType == ptTileMap) {
        // Runs after the frames were cleared, since the setup works on the canvas. False means the
        // maps are rendered onto it rather than cut from it.
        if (!initTileMapProject(project, p, false))
            return false;
    } else if (p.projectType == ptBitmapFont) {
        initBitmapFontProject(project, table);
    }

    // 12. The drawing grid, first in the list.
    if (p.drawingGridSize.x != 0) {
        TGridSettings &grids = *project->gridSettings();
        // A box grid of this size that exists already is reused where it stands; only a new one
        // goes to the front.
        TGridEntry *entry = grids.findBoxGrid(p.drawingGridSize.x, p.drawingGridSize.y);
        if (!entry) {
            grids.grids.insert(grids.grids.begin(), std::make_unique<TGridEntry>());
            entry = grids.grids.front().get();
        }
        entry->boxWidth = p.drawingGridSize.x;
        entry->boxHeight = p.drawingGridSize.y;
        entry->mode = grBox;
        entry->color = 0x808080;
        entry->horizontalRule = entry->verticalRule = true;
        entry->enabled = true;
        // The switch for all grids is only ever turned on here; without showDrawingGrid it keeps
        // its state.
        if (p.showDrawingGrid)
            grids.enabled = true;
    }
    // 13. Lock grid and pixel size.
    if (p.lockGridSize.x != 0) {
        // A preset width of 0 skips this block, so the project then keeps its lock grid and its
        // enabled state.
        project->lockGrid().setWidth(p.lockGridSize.x);
        project->lockGrid().setHeight(p.lockGridSize.y);
        project->lockGrid().Enabled = p.enableLockGrid;
    }
    if (p.pixelSize.x != 0)
        project->projectSettings()->setPixelSize(p.pixelSize);

    // 14. Gradients and colour constraints.
    if (!p.gradients->isEmpty()) {
        // A preset without gradients leaves the project's own in place. Otherwise they are
        // replaced and the first is selected, as the old selection could point past the new list.
        if (TGradientCollection *gradients = project->getGradients(fctIndexedColor)) {
            gradients->assign(*p.gradients);
            gradients->setGradientIndex(0);
        }
    }
    project->setColorConstraintSettings(*p.colorConstraints);

    // 15.
    project->backupActiveFrameData();
    // Saved as made: declared only now, after every setting the file keeps has been given, so
    // that the stored settings the project is compared with later are the preset's.
    project->setUnsavedChanges(false);
    return true;
}

bool TProjectManager::initTileMapProject(TProject *project, const TProjectPreset &projectPreset, bool turnCanvasIntoMaps)
{
    // An empty std::function would throw when called, so a missing setup is answered with false.
    if (!project || !tileMapProjectSetup())
        return false;
    return tileMapProjectSetup()(*project, projectPreset, turnCanvasIntoMaps);
}

void TProjectManager::initBitmapFontProject(TProject *project, const TColorTable &colorTable)
{
    if (!project)
        return;
    // The type is set even when frame 1 has no plane or no pixels to write to.
    project->projectType = ptBitmapFont;
    // The look-up caches of a table change while it answers: ask a copy.
    TColorTable table;
    table.setPalette(colorTable.rgbTable());
    if (TFrame *color = project->getFramePlane(1, fctIndexedColor))
        if (color->width() > 0 && color->height() > 0)
            color->setPixel(0, 0, nearest(table, 0xFFFFFF));
    // configure cleared the alpha plane to 0, so the pixel needs 255 here to be opaque.
    if (project->isAlphaEnabled())
        if (TFrame *alpha = project->getFramePlane(1, fctAlpha))
            if (alpha->width() > 0 && alpha->height() > 0)
                alpha->setPixel(0, 0, 255);
}
