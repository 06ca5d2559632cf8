/*
 * Fills in the colour under fully transparent pixels and runs anti-aliasing over a modified part
 * of a project frame. The area routine copies each row out of both frames, lets the row routine
 * change the copies and writes them back. The row routine asks the project whether its fixed
 * background or its transparent colour index applies. antiAlias gathers the current and backup
 * planes, the modification map and the selection mask and hands them on together.
 */
#include "project/ProjectPixelAlgorithms.h"

#include <algorithm>
#include <vector>

#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/PixelAlgorithms.h"
#include "image/Stencil.h"
#include "project/Project.h"

void applyTransparentColorForZeroAlphaRow(TProject &project, uint8_t *colorRow, uint8_t *alphaRow,
                                          const uint8_t *maskRow, int32_t width, int32_t x, int32_t y)
{
    if (!colorRow || !alphaRow)
        return;
    auto selected = [maskRow](int32_t i) { return !maskRow || maskRow[i] != 0; };
    if (project.isBackgroundFixed()) {
        // Masked, fully transparent pixels take the fixed background's pixels, its alpha among
        // them: an erased pixel brings the background back rather than staying transparent.
        thread_local std::vector<uint8_t> takesBackground;
        // The buffer is kept per thread, so rows after the first seldom allocate. A negative width
        // must become 0 before the cast, or size_t would turn it into a huge size.
        takesBackground.resize(size_t(std::max(width, 0)));
        for (int32_t i = 0; i < width; ++i)
            takesBackground[size_t(i)] = selected(i) && alphaRow[i] == 0;
        project.restoreBackground(x, y, width, takesBackground.data(), 0, colorRow, alphaRow);
        return;
    }
    const int32_t transparent = project.transparentColorIndex();
    if (transparent < 0)
        return;
    // Alpha stays as it is on this path. With alpha 0, 255, 0, mask 1, 1, 0 and transparent index
    // 5, only the first pixel becomes 5.
    for (int32_t i = 0; i < width; ++i)
        if (selected(i) && alphaRow[i] == 0)
            colorRow[i] = static_cast<uint8_t>(transparent);
}

void applyTransparentColorForZeroAlphaArea(TProject &project, TFrame &colorFrame, TFrame &alphaFrame,
                                           const TBooleanMap *mask, TRectangle area)
{
    area.clip(colorFrame.getRectangle());
    area.clip(alphaFrame.getRectangle());
    if (area.isEmpty())
        return;
    const size_t width = size_t(area.width);
    std::vector<uint8_t> colorRow(width);
    std::vector<uint8_t> alphaRow(width);
    std::vector<uint8_t> maskRow(width);
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        alphaFrame.getPixels(area.left, y, alphaRow.data(), area.width);
        colorFrame.getPixels(area.left, y, colorRow.data(), area.width);
        if (mask) {
            // Zeroed for every row, so that a byte getAsBytes might leave alone counts as
            // unselected instead of keeping the previous row's value.
            std::fill(maskRow.begin(), maskRow.end(), uint8_t(0));
            mask->getAsBytes(area.left, y, area.width, maskRow.data());
        }
        applyTransparentColorForZeroAlphaRow(project, colorRow.data(), alphaRow.data(), mask ? maskRow.data() : nullptr,
                                             area.width, area.left, y);
        colorFrame.setPixels(area.left, y, colorRow.data(), area.width);
        // Alpha has to be written back too, because restoring a fixed background can change it.
        alphaFrame.setPixels(area.left, y, alphaRow.data(), area.width);
    }
}

void TProject::antiAlias(int32_t FrameNumber, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    TFrame *colorFrame = getFramePlane(FrameNumber, fctIndexedColor);
    if (!colorFrame || !ensureBackupFrames())
        return;
    TFrame *backupColorFrame = getPlaneBackupFrame(fctIndexedColor);
    if (!backupColorFrame)
        return;
    TFrame *alphaFrame = isAlphaEnabled() ? getFramePlane(FrameNumber, fctAlpha) : nullptr;
    TFrame *backupAlphaFrame = alphaFrame ? getPlaneBackupFrame(fctAlpha) : nullptr;
    // Alpha takes part only as a pair of frame and backup; if either is missing, the colour plane
    // is processed alone.
    if (!backupAlphaFrame)
        alphaFrame = nullptr;
    const TBooleanMap *mask = isPixelSelectionEnabled() ? pixelSelection()->map() : nullptr;
    antiAliasModifiedArea(*colorFrame, alphaFrame, *backupColorFrame, backupAlphaFrame, *modificationMap(), mask,
                          TRectangle::fromDots(x1, y1, x2, y2));
}
