#pragma once

#include <cstdint>

class TProject;
class TTimeLine;
struct TFrameExportSettings;

// A run of frames, numbered from 1, first <= last.
struct TFrameRange {
    int32_t first = 1;
    int32_t last = 1;
    bool operator==(const TFrameRange &other) const = default;
};

// The timeline's choice: a contiguous selection of more than one frame, else the playback range.
TFrameRange timelineFrameRange(const TTimeLine &timeLine);

// What the frame range panel is told before it opens.
struct TFrameRangePreset {
    int32_t firstFrame = 0; // 0: no preset
    int32_t lastFrame = 0;
    bool autoSelectRange = true;
    bool preferCurrentFrame = false;
};

// The range the panel opens on, from the values its fields show (shown) and the preset; every end
// lies within 1 .. the project's frame count, as the spin edits keep it.
TFrameRange initialFrameRange(const TProject &project, const TFrameRangePreset &preset, TFrameRange shown);

// The range typed into the panel: an end below 1 counts as 1, a reversed range is swapped.
TFrameRange finalFrameRange(int32_t first, int32_t last);

// Stores the chosen range in the export settings: no range (-1, -1) when it covers every frame,
// else its ends limited to the frame count.
void storeFrameExportRange(TFrameExportSettings &settings, TFrameRange chosen, int32_t frameCount);

// The frames an export with these settings writes: all frames without a stored range, else the
// stored range kept within 1 .. frame count (frames may have been deleted since it was chosen).
TFrameRange frameExportRange(const TFrameExportSettings &settings, int32_t frameCount);

// Effects can be included in an export only when the layers are flattened into one file.
bool frameExportChoiceValid(bool includeEffects, bool flattenLayers, bool stackHasEffects);

// The checks made before the export settings are used: drops a background-colour flattening the
// transparency-pattern background cannot give, and marks the settings confirmed when there is
// nothing to choose (one layer, pixel size 1 by 1, no effects). True when the dialog must be
// shown: askAlways, or the settings not confirmed yet.
bool frameExportSettingsNeedDialog(TProject &project, bool askAlways);
