/*
 * Works out frame ranges counted from 1 for a range panel and for frame export, and decides
 * whether export settings must be confirmed first. storeFrameExportRange and frameExportRange are
 * two halves of one convention: a range covering every frame is stored as -1, -1 and read back as
 * the whole animation. The functions keep no state; only storing a range and the dialog check
 * change what they are given.
 */
#include "project/FrameRangeChoice.h"

#include <algorithm>
#include <utility>

#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"

namespace {

int32_t withinFrames(int32_t value, int32_t frameCount)
{
    // std::clamp needs its low bound at or below its high one, so a frame count of 0 is raised to
    // 1 and every value then becomes 1.
    return std::clamp(value, 1, std::max(frameCount, 1));
}

} // namespace

TFrameRange timelineFrameRange(const TTimeLine &timeLine)
{
    return {timeLine.getSelectedRangeStart(), timeLine.getSelectedRangeEnd()};
}

TFrameRange initialFrameRange(const TProject &project, const TFrameRangePreset &preset, TFrameRange shown)
{
    const int32_t frameCount = project.getFrameCount();
    TFrameRange range = shown;
    if (preset.firstFrame > 0)
        range.first = preset.firstFrame;
    if (preset.lastFrame > 0)
        range.last = preset.lastFrame;
    const TTimeLine *timeLine = project.timeLine();
    if (preset.autoSelectRange && timeLine) {
        const TItemSelection &selection = timeLine->selection();
        const bool wholeAnimation =
            timeLine->getSelectedRangeStart() == 1 && timeLine->getSelectedRangeEnd() == frameCount;
        const bool singleOrScattered = selection.getNumSelected() == 1 || !selection.isRange();
        // Tested first, because an empty preset would otherwise also match the next case and take
        // the whole animation.
        if (preset.preferCurrentFrame && wholeAnimation && singleOrScattered) {
            range.first = range.last = project.getActiveFrameIndex();
        } else if ((preset.firstFrame <= 1 && (preset.lastFrame < 1 || preset.lastFrame == frameCount)) ||
                   preset.firstFrame == preset.lastFrame) {
            // Reached by an open preset (0, 0), one spanning the animation or one with equal ends;
            // a preset of 3 to 7 in 10 frames is kept.
            range = timelineFrameRange(*timeLine);
        }
    }
    return {withinFrames(range.first, frameCount), withinFrames(range.last, frameCount)};
}

TFrameRange finalFrameRange(int32_t first, int32_t last)
{
    // Raising comes before swapping: 7 and -2 become 7 and 1, then 1 and 7.
    TFrameRange range{std::max(first, 1), std::max(last, 1)};
    if (range.last < range.first)
        std::swap(range.first, range.last);
    return range;
}

void storeFrameExportRange(TFrameExportSettings &settings, TFrameRange chosen, int32_t frameCount)
{
    if (chosen.first > 1 || chosen.last < frameCount) {
        settings.firstFrame = chosen.first > 0 ? std::min(chosen.first, frameCount) : 1;
        // Comparing with the already limited first end keeps the order: 12 to 15 in 10 frames is
        // stored as 10 to 10.
        settings.lastFrame =
            chosen.last >= settings.firstFrame ? std::min(chosen.last, frameCount) : settings.firstFrame;
    } else {
        // Without fixed ends, a later export follows the frame count of that moment.
        settings.firstFrame = -1;
        settings.lastFrame = -1;
    }
}

TFrameRange frameExportRange(const TFrameExportSettings &settings, int32_t frameCount)
{
    if (!settings.hasIndivdualFrameRange())
        return {1, std::max(frameCount, 1)};
    const int32_t first = withinFrames(settings.firstFrame, frameCount);
    // A stored 8 to 12 gives 5 to 5 once only 5 frames remain.
    return {first, std::max(first, withinFrames(settings.lastFrame, frameCount))};
}

bool frameExportChoiceValid(bool includeEffects, bool flattenLayers, bool stackHasEffects)
{
    return !(includeEffects && !flattenLayers && stackHasEffects);
}

bool frameExportSettingsNeedDialog(TProject &project, bool askAlways)
{
    // A reference, so both changes below stay in the project, even when askAlways forces the
    // dialog.
    TFrameExportSettings &settings = project.frameExportSettings;
    const TProjectLayerStack &stack = project.getLayerStack();
    if (settings.flattenToBackgroundColor && stack.backGroundMode == lbmTransparencyPattern)
        settings.flattenToBackgroundColor = false;
    const TPoint pixelSize = project.projectSettings()->pixelSize();
    if (pixelSize.x == 1 && pixelSize.y == 1 && !stack.hasEffectsToBeRendered() && stack.count() == 1)
        settings.defined = true;
    return askAlways || !settings.defined;
}
