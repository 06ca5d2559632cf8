#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QString>

class TItemMovement;
class TItemSelection;
class TProject;

// A named, coloured bookmark on one frame; one of them may be the main key frame.
class TTimeLineKeyFrame {
public:
    void assign(const TTimeLineKeyFrame &otherKeyFrame);

    QString title;
    uint32_t color = 0; // colour word, red in the low byte
    bool isMain = false;
};

// The image file a frame came from (kept in the project file).
class TFrameSettings {
public:
    void assign(const TFrameSettings &other);
    bool hasImageFile() const { return !imageFileName.isEmpty() && !imageFileType.isEmpty(); }

    QString imageFileName;
    QString imageFileType; // a file type id
};

// The sound played along with the animation.
class TAudioSettings {
public:
    void assign(const TAudioSettings &other);
    bool hasAudioFile() const { return !filePath.isEmpty(); }

    QString filePath;
    int32_t startFrame = 1; // the frame at which the sound starts
    bool mute = false;
};

// Answers the first and last project frame of the active floating selection; false while none
// is active.
using TFloatingFrameRangeQuery = std::function<bool(int32_t &firstFrame, int32_t &lastFrame)>;

// What a project keeps per frame besides pixels and delays: key frames, frame settings, the
// frame selection of the timeline bar (its focused item is the active frame), the playback range
// and the audio track. Per-frame lists have a slot for every frame number 0 .. frame count; slot
// 0 is never used.
class TTimeLine {
public:
    // Colours given to new key frames in turn.
    static constexpr int32_t keyFrameColorCount = 13;
    static const uint32_t keyFrameColors[keyFrameColorCount];

    // No slots, one unselected item in the selection, playback range 1 .. 1. The owner sets the
    // frame count afterwards. project is not owned and may be null.
    explicit TTimeLine(TProject *project);
    ~TTimeLine();
    TTimeLine(const TTimeLine &) = delete;
    TTimeLine &operator=(const TTimeLine &) = delete;

    TProject *project() const { return FProject; }

    // Empties both lists and the selection flags; the caller sets the frame count afterwards.
    void clear();
    // Key frames, frame settings, selection flags (not the focus), playback range and audio.
    void assign(const TTimeLine &otherTimeLine);

    // --- frame count and entries
    int32_t getFrameCount() const { return static_cast<int32_t>(FKeyFrames.size()) - 1; }
    // Grows or shrinks to numEntries + 1 slots; the playback end becomes numEntries.
    void setFrameCount(int32_t numEntries);
    // A new empty frame with number position (0 .. frame count + 1); std::out_of_range beyond.
    void insertEntry(int32_t position);
    void insertEntries(int32_t position, int32_t count);
    // Removes frames position .. position + count - 1 (all within 0 .. frame count, else
    // std::out_of_range and nothing changes) and corrects the playback range.
    void deleteEntries(int32_t position, int32_t count);
    void deleteEntry(int32_t position) { deleteEntries(position, 1); }
    void swap(int32_t idx1, int32_t idx2);
    // Replays recorded item moves on the key frames, the frame settings and the selection.
    void applyMovement(const TItemMovement &movement, bool reverse);

    // --- key frames
    // Null outside 1 .. frame count. A missing key frame is made when createIfMissing is set.
    TTimeLineKeyFrame *getKeyFrame(int32_t frameIndex, bool createIfMissing);
    // The slot's key frame or null; std::out_of_range outside 0 .. frame count.
    TTimeLineKeyFrame *getEntry(int32_t idx) const;
    // -1 when the key frame is not in the list.
    int32_t getKeyFramePosition(const TTimeLineKeyFrame *keyFrame) const;
    // std::out_of_range outside 0 .. frame count.
    void removeKeyFrame(int32_t frameIndex);
    // Nothing for a key frame that is not in the list.
    void removeKeyFrame(const TTimeLineKeyFrame *keyFrame);
    // Takes the key frame's slot to position; the slots between shift towards the vacated one.
    // std::out_of_range for a key frame not in the list or a position outside the slots.
    void moveKeyFrame(const TTimeLineKeyFrame *keyFrame, int32_t position);
    // Null clears the main flag everywhere.
    void setMainKeyFrame(TTimeLineKeyFrame *keyFrame);
    int32_t getMainKeyFrameIndex() const;
    int32_t getNumberOfKeyFrames();
    // The next (previous) frame with a key frame, wrapping around, the start frame itself not
    // examined; -1 when none.
    int32_t findNextKeyFramedIndex(int32_t startFrame) const;
    int32_t findPreviousKeyFramedIndex(int32_t startFrame) const;
    // Every selected or focused frame loses its key frame or gets a new one.
    void toggleKeyFrames();

    // --- frame settings (std::out_of_range outside 0 .. frame count)
    TFrameSettings *getFrameSettings(int32_t frameIndex) const;
    void setFrameSettings(int32_t frameIndex, std::unique_ptr<TFrameSettings> settings);

    // --- ranges
    int32_t playbackStartFrame() const { return FPlaybackStartFrame; }
    // Capped at the frame count; pulls the end frame along when it lies before.
    void setPlaybackStartFrame(int32_t value);
    int32_t playbackEndFrame() const { return FPlaybackEndFrame; }
    // Capped at the frame count; pulls the start frame along when it lies after.
    void setPlaybackEndFrame(int32_t value);
    void correctPlaybackFrameRange(bool resetEndFrame);
    // The frame count already includes the frame inserted before frameToInsertBefore.
    void correctPlaybackFrameRangeOnInsert(int32_t frameToInsertBefore);
    // A contiguous selection of more than one frame, else the playback range.
    int32_t getSelectedRangeStart() const;
    int32_t getSelectedRangeEnd() const;
    int32_t getSelectedFrameCount() const { return getSelectedRangeEnd() - getSelectedRangeStart() + 1; }
    // Ascending; with nothing selected the focused frame alone (-1 when none is focused).
    std::vector<int32_t> getSelectedFrames() const;
    // The selected range widened to the frames of an active floating selection, within
    // 1 .. frame count.
    int32_t getPlaybackRangeStart() const;
    int32_t getPlaybackRangeEnd() const;

    // --- plain properties
    TItemSelection &selection() const { return *FSelection; }
    TAudioSettings &audio() const { return *FAudio; }
    int32_t displayStartPosition() const { return FDisplayStartPosition; }
    void setDisplayStartPosition(int32_t value) { FDisplayStartPosition = value; }
    int32_t lastAutoRangeResetFrame() const { return FLastAutoRangeResetFrame; }
    void setLastAutoRangeResetFrame(int32_t value) { FLastAutoRangeResetFrame = value; }
    // The project installs this once it has a floating selection; unset means none is active.
    void setFloatingFrameRangeQuery(TFloatingFrameRangeQuery query) { FFloatingFrameRangeQuery = std::move(query); }

private:
    void invalidateCaches();
    void checkSlot(int32_t idx) const;
    void correctPlaybackFrameRangeOnRemove(int32_t position, int32_t count, int32_t oldFrameCount);

    TProject *FProject = nullptr; // not owned
    std::vector<std::unique_ptr<TTimeLineKeyFrame>> FKeyFrames;
    std::vector<std::unique_ptr<TFrameSettings>> FFrameSettings;
    int32_t FNumKeyFrames = -1;
    int32_t FDisplayStartPosition = 1;
    int32_t FLastAutoRangeResetFrame = -1;
    std::unique_ptr<TItemSelection> FSelection;
    int32_t FPlaybackStartFrame = 1;
    int32_t FPlaybackEndFrame = 1;
    std::unique_ptr<TAudioSettings> FAudio;
    TFloatingFrameRangeQuery FFloatingFrameRangeQuery;
};
