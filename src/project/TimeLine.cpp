/*
 * Keeps an optional key frame, settings and a selection state for each frame of a project,
 * together with a playback range. These lie in parallel lists indexed by frame number; frames
 * count from 1, so the lists have an extra slot 0. Inserting, deleting, swapping or reordering
 * frames has to treat all the lists alike, and inserting and deleting also shift the playback
 * range. The number of key frames is cached and must be dropped whenever one is added or removed.
 * The last getters combine selection, playback range and an optional floating range into the range
 * to play.
 */
#include "project/TimeLine.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/ItemMovement.h"
#include "project/ItemSelection.h"

namespace {

[[noreturn]] void throwRange(int32_t idx)
{
    throw std::out_of_range("Timeline index out of bounds (" + std::to_string(idx) + ")");
}

// Replays the moves on a list of owned entries: the moves shuffle the addresses of the slots, which are
// then gathered in their new order, so no entry is ever without an owner.
template <typename T>
void applyToOwnedList(const TItemMovement &movement, bool reverse, std::vector<std::unique_ptr<T>> &list)
{
    // These addresses point into list, so list must not grow, shrink or be reassigned until every
    // entry has been moved out.
    std::vector<std::unique_ptr<T> *> slotRefs;
    slotRefs.reserve(list.size());
    for (auto &entry : list)
        slotRefs.push_back(&entry);
    if (reverse)
        movement.applyReverse(slotRefs);
    else
        movement.apply(slotRefs);
    std::vector<std::unique_ptr<T>> reordered;
    reordered.reserve(list.size());
    for (auto *slotRef : slotRefs)
        reordered.push_back(std::move(*slotRef));
    list = std::move(reordered);
}

} // namespace

// getKeyFrame hands these out in turn by the number of existing key frames and starts over once
// they are used up.
const uint32_t TTimeLine::keyFrameColors[keyFrameColorCount] = {
    0x5757CF, 0x5785CF, 0x57B5CF, 0x57CFB9, 0x57CF89, 0x57CF59, 0xB5CF57,
    0xCFB957, 0xCF8957, 0xCF5957, 0xCF5785, 0xCF57B5, 0xB957CF,
};

void TTimeLineKeyFrame::assign(const TTimeLineKeyFrame &otherKeyFrame)
{
    title = otherKeyFrame.title;
    color = otherKeyFrame.color;
    isMain = otherKeyFrame.isMain;
}

void TFrameSettings::assign(const TFrameSettings &other)
{
    imageFileName = other.imageFileName;
    imageFileType = other.imageFileType;
}

void TAudioSettings::assign(const TAudioSettings &other)
{
    filePath = other.filePath;
    startFrame = other.startFrame;
    mute = other.mute;
}

TTimeLine::TTimeLine(TProject *project)
    : FProject(project), FSelection(std::make_unique<TItemSelection>()), FAudio(std::make_unique<TAudioSettings>())
{
}

TTimeLine::~TTimeLine() = default;

// -1 marks the key frame count as unknown; getNumberOfKeyFrames counts again at its next call.
void TTimeLine::invalidateCaches()
{
    FNumKeyFrames = -1;
    FLastAutoRangeResetFrame = -1;
}

// Slot 0 passes this test although it is no frame. getKeyFrame is stricter: it refuses 0, and
// answers null instead of throwing.
void TTimeLine::checkSlot(int32_t idx) const
{
    if (idx < 0 || idx >= static_cast<int32_t>(FKeyFrames.size()))
        throwRange(idx);
}

// Removes the slots themselves, slot 0 included. The playback range and the audio settings are
// left alone.
void TTimeLine::clear()
{
    FKeyFrames.clear();
    FFrameSettings.clear();
    FSelection->clear();
    invalidateCaches();
}

void TTimeLine::assign(const TTimeLine &otherTimeLine)
{
    // The order matters: the slots must exist before they are filled, and setFrameCount also
    // resizes the selection and moves the playback end, so selection and range are copied after
    // it. The project and the floating range query are not copied.
    clear();
    const int32_t count = otherTimeLine.getFrameCount();
    setFrameCount(count);
    for (int32_t n = 1; n <= count; ++n) {
        if (const TTimeLineKeyFrame *other = otherTimeLine.getEntry(n)) {
            // Creating the key frame gives it an automatic colour and title, which assign then
            // overwrites with those of the source.
            if (TTimeLineKeyFrame *own = getKeyFrame(otherTimeLine.getKeyFramePosition(other), true))
                own->assign(*other);
        }
        FFrameSettings[static_cast<size_t>(n)]->assign(*otherTimeLine.FFrameSettings[static_cast<size_t>(n)]);
    }
    FSelection->setSelections(otherTimeLine.FSelection->getSelections());
    FPlaybackStartFrame = otherTimeLine.FPlaybackStartFrame;
    FPlaybackEndFrame = otherTimeLine.FPlaybackEndFrame;
    FAudio->assign(*otherTimeLine.FAudio);
}

void TTimeLine::setFrameCount(int32_t numEntries)
{
    // Ten frames need eleven slots, 0 to 10. A count of -1 or less leaves no slot at all.
    const size_t slotCount = static_cast<size_t>(std::max(numEntries + 1, 0));
    while (FKeyFrames.size() < slotCount)
        FKeyFrames.emplace_back();
    while (FFrameSettings.size() < slotCount)
        FFrameSettings.push_back(std::make_unique<TFrameSettings>());
    // The loops above have made both lists long enough, so these calls can only shorten them.
    // Growing FFrameSettings by resize would leave null entries, and a slot must always hold
    // settings.
    FKeyFrames.resize(slotCount);
    FFrameSettings.resize(slotCount);
    invalidateCaches();
    FSelection->resize(numEntries + 1);
    // The end jumps to the last frame whatever it was before; a caller that wants to keep another
    // end has to set it again afterwards.
    FPlaybackEndFrame = numEntries;
}

// The new slot has no key frame and default settings, and everything from position on moves up by
// one. A position equal to the number of slots appends.
void TTimeLine::insertEntry(int32_t position)
{
    if (position < 0 || position > static_cast<int32_t>(FKeyFrames.size()))
        throwRange(position);
    FKeyFrames.insert(FKeyFrames.begin() + position, nullptr);
    FSelection->insert(position);
    FFrameSettings.insert(FFrameSettings.begin() + position, std::make_unique<TFrameSettings>());
    invalidateCaches();
    correctPlaybackFrameRangeOnInsert(position);
}

void TTimeLine::insertEntries(int32_t position, int32_t count)
{
    // With a count of 0 or less no slot is touched, so the position is not checked.
    if (count > 0 && (position < 0 || position > static_cast<int32_t>(FKeyFrames.size())))
        throwRange(position);
    for (int32_t i = 0; i < count; ++i) {
        FKeyFrames.insert(FKeyFrames.begin() + position, nullptr);
        FSelection->insert(position);
        FFrameSettings.insert(FFrameSettings.begin() + position, std::make_unique<TFrameSettings>());
        correctPlaybackFrameRangeOnInsert(position);
    }
    invalidateCaches();
}

void TTimeLine::deleteEntries(int32_t position, int32_t count)
{
    if (count <= 0)
        return;
    // Checked as a whole so that a bad range removes nothing rather than part of it.
    const int32_t oldFrameCount = getFrameCount();
    if (position < 0 || position + count - 1 > oldFrameCount)
        throwRange(position < 0 ? position : position + count - 1);
    for (int32_t i = 0; i < count; ++i) {
        FKeyFrames.erase(FKeyFrames.begin() + position);
        FSelection->remove(position);
        FFrameSettings.erase(FFrameSettings.begin() + position);
    }
    invalidateCaches();
    // The old frame count is passed along because the correction has to know whether the range
    // ended at the last frame before the removal.
    correctPlaybackFrameRangeOnRemove(position, count, oldFrameCount);
}

void TTimeLine::correctPlaybackFrameRangeOnRemove(int32_t position, int32_t count, int32_t oldFrameCount)
{
    const int32_t newFrameCount = getFrameCount();
    // An end at the last frame stays at the last frame. Otherwise an end inside the removed part
    // falls back to the frame before it, and one behind it moves down. Removing frames 5 and 6 of
    // 10 turns the range 3 to 8 into 3 to 6.
    if (FPlaybackEndFrame == oldFrameCount)
        FPlaybackEndFrame = newFrameCount;
    else if (FPlaybackEndFrame >= position && FPlaybackEndFrame <= position + count - 1)
        FPlaybackEndFrame = position - 1;
    else if (FPlaybackEndFrame >= position + count)
        FPlaybackEndFrame -= count;

    if (FPlaybackStartFrame >= position && FPlaybackStartFrame <= position + count)
        FPlaybackStartFrame = position;
    else if (FPlaybackStartFrame > position + count)
        FPlaybackStartFrame -= count;

    // The whole range was removed, so playback covers all that remains. Removing 3 to 8 of 10 with
    // the range 4 to 6 gives start 3 and end 2, which becomes 1 to 4.
    if (FPlaybackEndFrame < FPlaybackStartFrame) {
        FPlaybackStartFrame = 1;
        FPlaybackEndFrame = newFrameCount;
    }
}

void TTimeLine::swap(int32_t idx1, int32_t idx2)
{
    checkSlot(idx1);
    checkSlot(idx2);
    // The number of key frames does not change, so its cached value stays valid.
    std::swap(FKeyFrames[static_cast<size_t>(idx1)], FKeyFrames[static_cast<size_t>(idx2)]);
    std::swap(FFrameSettings[static_cast<size_t>(idx1)], FFrameSettings[static_cast<size_t>(idx2)]);
    FSelection->exchange(idx1, idx2);
}

// The same movement in the same direction goes to all three lists; otherwise key frames, settings
// and selection would end up on different frames.
void TTimeLine::applyMovement(const TItemMovement &movement, bool reverse)
{
    applyToOwnedList(movement, reverse, FKeyFrames);
    applyToOwnedList(movement, reverse, FFrameSettings);
    FSelection->applyMovement(movement, reverse);
}

TTimeLineKeyFrame *TTimeLine::getKeyFrame(int32_t frameIndex, bool createIfMissing)
{
    if (frameIndex < 1 || frameIndex > getFrameCount())
        return nullptr;
    std::unique_ptr<TTimeLineKeyFrame> &slotRef = FKeyFrames[static_cast<size_t>(frameIndex)];
    if (!slotRef && createIfMissing) {
        // Counted before the slot is filled, so the new key frame is not included. With two
        // existing ones it gets colour entry 2 and the title "#3", whatever its frame number.
        const int32_t existing = getNumberOfKeyFrames();
        auto keyFrame = std::make_unique<TTimeLineKeyFrame>();
        keyFrame->color = keyFrameColors[existing % keyFrameColorCount];
        keyFrame->title = QStringLiteral("#") + QString::number(existing + 1);
        slotRef = std::move(keyFrame);
        FNumKeyFrames = -1;
    }
    return slotRef.get();
}

TTimeLineKeyFrame *TTimeLine::getEntry(int32_t idx) const
{
    checkSlot(idx);
    return FKeyFrames[static_cast<size_t>(idx)].get();
}

int32_t TTimeLine::getKeyFramePosition(const TTimeLineKeyFrame *keyFrame) const
{
    if (!keyFrame)
        return -1;
    for (size_t i = 0; i < FKeyFrames.size(); ++i)
        if (FKeyFrames[i].get() == keyFrame)
            return static_cast<int32_t>(i);
    return -1;
}

// Frees the key frame, so pointers to it become invalid; the slot and its frame settings remain. A
// slot without a key frame is accepted and stays empty.
void TTimeLine::removeKeyFrame(int32_t frameIndex)
{
    checkSlot(frameIndex);
    FKeyFrames[static_cast<size_t>(frameIndex)].reset();
    FNumKeyFrames = -1;
}

void TTimeLine::removeKeyFrame(const TTimeLineKeyFrame *keyFrame)
{
    const int32_t position = getKeyFramePosition(keyFrame);
    if (position >= 0)
        removeKeyFrame(position);
}

// Moves only key frames; settings and selection stay with their frames. The slots in between,
// empty ones included, shift by one towards the old place: moving A from 2 to 5 turns A, B, C, D
// into B, C, D, A. A null or unknown key frame throws, whereas removeKeyFrame ignores it.
void TTimeLine::moveKeyFrame(const TTimeLineKeyFrame *keyFrame, int32_t position)
{
    const int32_t from = getKeyFramePosition(keyFrame);
    if (from < 0)
        throwRange(from);
    checkSlot(position);
    auto first = FKeyFrames.begin();
    if (from < position)
        std::rotate(first + from, first + from + 1, first + position + 1);
    else if (from > position)
        std::rotate(first + position, first + from, first + from + 1);
    FNumKeyFrames = -1;
}

// The flag is cleared everywhere first, so no second main key frame remains. Null leaves the
// timeline without one.
void TTimeLine::setMainKeyFrame(TTimeLineKeyFrame *keyFrame)
{
    for (auto &entry : FKeyFrames)
        if (entry)
            entry->isMain = false;
    if (keyFrame)
        keyFrame->isMain = true;
}

int32_t TTimeLine::getMainKeyFrameIndex() const
{
    for (size_t i = 0; i < FKeyFrames.size(); ++i)
        if (FKeyFrames[i] && FKeyFrames[i]->isMain)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t TTimeLine::getNumberOfKeyFrames()
{
    if (FNumKeyFrames == -1)
        FNumKeyFrames = static_cast<int32_t>(
            std::count_if(FKeyFrames.begin(), FKeyFrames.end(), [](const auto &entry) { return entry != nullptr; }));
    return FNumKeyFrames;
}

// Searches forward and wraps from the last frame to the first, without looking at startFrame
// itself. From frame 8 of 10 it tries 9, 10, 1 and so on up to 7; step 5 gives 13, which becomes
// 3. -1 means that no other frame has a key frame.
int32_t TTimeLine::findNextKeyFramedIndex(int32_t startFrame) const
{
    const int32_t count = getFrameCount();
    for (int32_t i = 1; i <= count - 1; ++i) {
        int32_t frame = startFrame + i;
        if (frame > count)
            frame -= count;
        if (frame >= 1 && frame <= count && FKeyFrames[static_cast<size_t>(frame)])
            return frame;
    }
    return -1;
}

// The mirror image of the forward search: from frame 3 of 10 it tries 2, 1, then 10 (0 plus 10)
// and so on down to 4.
int32_t TTimeLine::findPreviousKeyFramedIndex(int32_t startFrame) const
{
    const int32_t count = getFrameCount();
    for (int32_t i = 1; i <= count - 1; ++i) {
        int32_t frame = startFrame - i;
        if (frame <= 0)
            frame += count;
        if (frame >= 1 && frame <= count && FKeyFrames[static_cast<size_t>(frame)])
            return frame;
    }
    return -1;
}

// Each selected frame, and the focused one even if it is not selected, is switched on its own.
// With 2 and 3 selected and a key frame on 2, the key frame on 2 goes and 3 gets a new one.
void TTimeLine::toggleKeyFrames()
{
    for (int32_t frame = 1; frame <= getFrameCount(); ++frame) {
        if (!FSelection->isSelected(frame) && FSelection->focused() != frame)
            continue;
        if (FKeyFrames[static_cast<size_t>(frame)])
            removeKeyFrame(frame);
        else
            getKeyFrame(frame, true);
    }
}

TFrameSettings *TTimeLine::getFrameSettings(int32_t frameIndex) const
{
    checkSlot(frameIndex);
    return FFrameSettings[static_cast<size_t>(frameIndex)].get();
}

void TTimeLine::setFrameSettings(int32_t frameIndex, std::unique_ptr<TFrameSettings> settings)
{
    checkSlot(frameIndex);
    // A slot always holds settings.
    FFrameSettings[static_cast<size_t>(frameIndex)] = settings ? std::move(settings) : std::make_unique<TFrameSettings>();
}

// The end just set wins and the other follows: start 8 on a range 2 to 5 gives 8 to 8. Values are
// limited only from above here; getPlaybackRangeStart and getPlaybackRangeEnd raise theirs to at
// least 1.
void TTimeLine::setPlaybackStartFrame(int32_t value)
{
    FPlaybackStartFrame = std::min(value, getFrameCount());
    if (FPlaybackEndFrame < FPlaybackStartFrame)
        FPlaybackEndFrame = FPlaybackStartFrame;
}

void TTimeLine::setPlaybackEndFrame(int32_t value)
{
    FPlaybackEndFrame = std::min(value, getFrameCount());
    if (FPlaybackStartFrame > FPlaybackEndFrame)
        FPlaybackStartFrame = FPlaybackEndFrame;
}

void TTimeLine::correctPlaybackFrameRange(bool resetEndFrame)
{
    if (resetEndFrame || FPlaybackEndFrame > getFrameCount())
        FPlaybackEndFrame = getFrameCount();
    if (FPlaybackEndFrame < FPlaybackStartFrame)
        FPlaybackStartFrame = FPlaybackEndFrame;
}

// Runs after the insertion, so count includes the new frame. Bounds at or behind the new frame
// move up with their frames. The second condition covers appending: with 10 frames and the end at
// 10, inserting at 11 makes count 11 and the end follows to 11.
void TTimeLine::correctPlaybackFrameRangeOnInsert(int32_t frameToInsertBefore)
{
    const int32_t count = getFrameCount();
    if (FPlaybackStartFrame >= frameToInsertBefore)
        ++FPlaybackStartFrame;
    if (FPlaybackEndFrame >= frameToInsertBefore ||
        (frameToInsertBefore > count - 1 && FPlaybackEndFrame == count - 1))
        ++FPlaybackEndFrame;
}

// A selected range of more than one frame takes precedence over the playback range; a single
// selected frame does not.
int32_t TTimeLine::getSelectedRangeStart() const
{
    if (FSelection->isRange() && FSelection->getNumSelected() > 1)
        return FSelection->getFirstSelected();
    return FPlaybackStartFrame;
}

int32_t TTimeLine::getSelectedRangeEnd() const
{
    if (FSelection->isRange() && FSelection->getNumSelected() > 1)
        return FSelection->getLastSelected();
    return FPlaybackEndFrame;
}

std::vector<int32_t> TTimeLine::getSelectedFrames() const
{
    std::vector<int32_t> frames = FSelection->getSelectionIndexes(false);
    // The focused frame stands in for an empty selection, so callers get at least one entry.
    if (frames.empty())
        frames.push_back(FSelection->focused());
    return frames;
}

// A floating range can only widen the result: start 5 with a floating first frame of 3 gives 3.
// The lower limit is applied last, so an empty timeline gives 1 rather than 0.
int32_t TTimeLine::getPlaybackRangeStart() const
{
    int32_t start = getSelectedRangeStart();
    int32_t first = 0;
    int32_t last = 0;
    if (FFloatingFrameRangeQuery && FFloatingFrameRangeQuery(first, last))
        start = std::min(start, first);
    start = std::min(start, getFrameCount());
    return std::max(start, 1);
}

int32_t TTimeLine::getPlaybackRangeEnd() const
{
    int32_t end = getSelectedRangeEnd();
    int32_t first = 0;
    int32_t last = 0;
    if (FFloatingFrameRangeQuery && FFloatingFrameRangeQuery(first, last))
        end = std::max(end, last);
    // The limit comes after the widening, because a floating range may reach beyond the last
    // frame: end 5 and floating last frame 9 in a timeline of 8 frames give 8.
    end = std::min(end, getFrameCount());
    return std::max(end, 1);
}
