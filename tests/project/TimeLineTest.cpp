/*
 * Exercises TTimeLine, which keeps three lists in step, with the key frames, the settings and the
 * selection flags of each frame, and holds a playback range and audio data beside them. Frames
 * count from 1 and the lists have an unused slot 0, so a timeline of n frames has a selection of
 * size n + 1. The tests build a timeline with a given number of frames, insert, delete, move, swap
 * or copy entries, and check that key frames, settings, selection and playback range follow their
 * frames. Positions beyond the lists make the accessors throw std::out_of_range, while creating a
 * key frame there gives null.
 */
#include "project/TimeLine.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include <QStringList>

#include "core/ItemMovement.h"
#include "project/ItemSelection.h"

namespace {

// A timeline of frameCount frames as a project sets it up.
std::unique_ptr<TTimeLine> makeTimeLine(int32_t frameCount)
{
    auto timeLine = std::make_unique<TTimeLine>(nullptr);
    // This also sets the end of the playback range to the last frame, so the tests start from the
    // range 1 .. frameCount.
    timeLine->setFrameCount(frameCount);
    return timeLine;
}

// The key-frame titles per frame 1 .. count, "" where there is none.
std::vector<QString> keyFrameTitles(const TTimeLine &timeLine)
{
    // Index 0 of the result is frame 1. A null QString compares equal to an empty one, so the
    // expected lists can use "" for frames without a key frame. A key frame with an empty title
    // would look the same, so the tests give theirs a text.
    std::vector<QString> titles;
    for (int32_t i = 1; i <= timeLine.getFrameCount(); ++i)
        titles.push_back(timeLine.getEntry(i) ? timeLine.getEntry(i)->title : QString());
    return titles;
}

} // namespace

TEST(TimeLine, NewTimeLineHasOneFrameNoKeyFramesAndRangeOneToOne)
{
    auto timeLine = makeTimeLine(1);
    EXPECT_EQ(timeLine->getFrameCount(), 1);
    EXPECT_EQ(timeLine->getNumberOfKeyFrames(), 0);
    EXPECT_EQ(timeLine->playbackStartFrame(), 1);
    EXPECT_EQ(timeLine->playbackEndFrame(), 1);
    // One flag for the single frame plus the unused slot 0.
    EXPECT_EQ(timeLine->selection().getSize(), 2);
    EXPECT_EQ(timeLine->displayStartPosition(), 1);
    EXPECT_EQ(timeLine->lastAutoRangeResetFrame(), -1);
    EXPECT_EQ(timeLine->audio().startFrame, 1);
    EXPECT_FALSE(timeLine->audio().hasAudioFile());
    EXPECT_NE(timeLine->getFrameSettings(1), nullptr);
}

TEST(TimeLine, KeyFramesAreNumberedAndColouredByTheCountBeforeThem)
{
    auto timeLine = makeTimeLine(20);
    // The colour is picked by the number of key frames that exist before the new one, 0, 1 and 2
    // here, and the title is that number plus one. The frame the key frame sits on plays no part.
    const uint32_t expected[3] = {0x5757CF, 0x5785CF, 0x57B5CF};
    for (int32_t i = 1; i <= 3; ++i) {
        TTimeLineKeyFrame *keyFrame = timeLine->getKeyFrame(i, true);
        ASSERT_NE(keyFrame, nullptr);
        EXPECT_EQ(keyFrame->title, QString("#%1").arg(i));
        EXPECT_EQ(keyFrame->color, expected[i - 1]);
        EXPECT_FALSE(keyFrame->isMain);
    }
    // The same slot asked again gives the same key frame.
    EXPECT_EQ(timeLine->getKeyFrame(2, true), timeLine->getEntry(2));

    // "#2" goes; two remain, so the next one is "#3" in the third colour.
    timeLine->removeKeyFrame(2);
    EXPECT_EQ(timeLine->getNumberOfKeyFrames(), 2);
    // Frame 3 still has its own "#3", so titles may occur twice; they are labels and cannot serve
    // to identify a key frame.
    TTimeLineKeyFrame *again = timeLine->getKeyFrame(10, true);
    EXPECT_EQ(again->title, "#3");
    EXPECT_EQ(again->color, 0x57B5CFu);

    // The fourteenth key frame wraps round to the first colour.
    for (int32_t i = 11; i <= 20 && timeLine->getNumberOfKeyFrames() < 13; ++i)
        timeLine->getKeyFrame(i, true);
    // Frames 1, 3 and 10 hold three key frames, and frames 11 to 20 add ten more. With thirteen
    // before it, the next one has the title "#14" and wraps to the first colour, so the palette
    // has thirteen entries. It goes into frame 2, which was freed above.
    ASSERT_EQ(timeLine->getNumberOfKeyFrames(), 13);
    TTimeLineKeyFrame *fourteenth = timeLine->getKeyFrame(2, true);
    EXPECT_EQ(fourteenth->title, "#14");
    EXPECT_EQ(fourteenth->color, 0x5757CFu);
}

// Five frames mean slots 0 to 5. getKeyFrame accepts frames 1 to 5 and answers null outside them,
// without creating anything. getEntry reads raw slots: slot 0 exists and is empty, so it gives
// null, while 6 and -1 throw.
TEST(TimeLine, KeyFrameAccessOutsideTheFrames)
{
    auto timeLine = makeTimeLine(5);
    EXPECT_EQ(timeLine->getKeyFrame(0, true), nullptr);
    EXPECT_EQ(timeLine->getKeyFrame(6, true), nullptr);
    EXPECT_EQ(timeLine->getNumberOfKeyFrames(), 0);
    EXPECT_EQ(timeLine->getEntry(0), nullptr);
    EXPECT_THROW(timeLine->getEntry(6), std::out_of_range);
    EXPECT_THROW(timeLine->getEntry(-1), std::out_of_range);
    EXPECT_THROW(timeLine->getFrameSettings(6), std::out_of_range);
    EXPECT_THROW(timeLine->removeKeyFrame(6), std::out_of_range);
}

// Both searches move one frame at a time, wrap at the ends and stop before they get back to the
// start, whose own key frame never counts. If it is the only one, as with start 2, the result is
// -1.
TEST(TimeLine, FindKeyFramesWrapsAroundAndSkipsTheStart)
{
    auto timeLine = makeTimeLine(5);
    timeLine->getKeyFrame(2, true);
    struct Case {
        int32_t start;
        int32_t next;
        int32_t previous;
    } cases[] = {
        {4, 2, 2}, // next: 5, 1, 2; previous: 3, 2
        {2, -1, -1},
        {1, 2, 2}, // previous: 5, 4, 3, 2
        {3, 2, 2}, // next: 4, 5, 1, 2
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(timeLine->findNextKeyFramedIndex(c.start), c.next);
        EXPECT_EQ(timeLine->findPreviousKeyFramedIndex(c.start), c.previous);
    }
    timeLine->getKeyFrame(5, true);
    // Key frames now sit on 2 and 5. Forward from 2 the search passes 3 and 4 and finds 5;
    // backward it passes 1 and wraps straight to 5.
    EXPECT_EQ(timeLine->findNextKeyFramedIndex(2), 5);
    EXPECT_EQ(timeLine->findPreviousKeyFramedIndex(2), 5);
    EXPECT_EQ(timeLine->findNextKeyFramedIndex(3), 5);
}

TEST(TimeLine, MainKeyFrameIsUnique)
{
    auto timeLine = makeTimeLine(5);
    TTimeLineKeyFrame *a = timeLine->getKeyFrame(2, true);
    TTimeLineKeyFrame *b = timeLine->getKeyFrame(4, true);
    EXPECT_EQ(timeLine->getMainKeyFrameIndex(), -1);
    timeLine->setMainKeyFrame(b);
    EXPECT_EQ(timeLine->getMainKeyFrameIndex(), 4);
    // Marking another key frame must take the flag off the old one, since the index lookup reports
    // a single frame. Passing null takes the flag off without marking a new one, and the lookup
    // goes back to -1.
    timeLine->setMainKeyFrame(a);
    EXPECT_EQ(timeLine->getMainKeyFrameIndex(), 2);
    EXPECT_FALSE(b->isMain);
    timeLine->setMainKeyFrame(nullptr);
    EXPECT_EQ(timeLine->getMainKeyFrameIndex(), -1);
}

TEST(TimeLine, MoveKeyFrameShiftsTheSlotsBetween)
{
    auto timeLine = makeTimeLine(5);
    TTimeLineKeyFrame *first = timeLine->getKeyFrame(1, true);  // #1
    timeLine->getKeyFrame(3, true);                              // #2
    // The key frame is taken out of slot 1 and put in at slot 4, so slots 2 to 4 close up by one
    // and "#2" goes from 3 to 2. Moving it back shifts them the other way. The object itself
    // moves, so the pointer stays usable throughout.
    timeLine->moveKeyFrame(first, 4);
    EXPECT_EQ(keyFrameTitles(*timeLine), (std::vector<QString>{"", "#2", "", "#1", ""}));
    EXPECT_EQ(timeLine->getKeyFramePosition(first), 4);
    timeLine->moveKeyFrame(first, 1);
    EXPECT_EQ(keyFrameTitles(*timeLine), (std::vector<QString>{"#1", "", "#2", "", ""}));
    EXPECT_THROW(timeLine->moveKeyFrame(first, 6), std::out_of_range);
    // Key frames are recognised by their address. One that is not in the list has position -1, and
    // removing it must neither throw nor alter the two that are there.
    TTimeLineKeyFrame stranger;
    EXPECT_EQ(timeLine->getKeyFramePosition(&stranger), -1);
    timeLine->removeKeyFrame(&stranger); // not ours: nothing happens
    EXPECT_EQ(timeLine->getNumberOfKeyFrames(), 2);
}

TEST(TimeLine, ToggleKeyFramesOnSelectedAndFocusedFrames)
{
    auto timeLine = makeTimeLine(5);
    timeLine->getKeyFrame(2, true); // #1
    timeLine->selection().select(2, true);
    timeLine->selection().select(3, true);
    timeLine->selection().setFocused(5);
    // Acts on the selected frames and the focused one together: 2, 3 and 5. The order shows in the
    // titles: frame 2 is cleared before frame 3 is filled. The other way round, one key frame
    // would still exist and frame 3 would get "#2".
    timeLine->toggleKeyFrames();
    // Frame 2 loses its key frame, 3 gets "#1" (none existed), 5 gets "#2".
    EXPECT_EQ(keyFrameTitles(*timeLine), (std::vector<QString>{"", "", "#1", "", "#2"}));
}

TEST(TimeLine, InsertEntryMovesLaterFramesUp)
{
    auto timeLine = makeTimeLine(5);
    timeLine->getKeyFrame(1, true)->title = "A";
    timeLine->getKeyFrame(2, true)->title = "B";
    timeLine->getKeyFrame(3, true)->title = "C";
    timeLine->getFrameSettings(3)->imageFileName = "three.png";
    timeLine->selection().select(3, true);

    // The new frame goes in before frame 3 and starts without key frame, image or selection. What
    // belonged to frame 3, including its selection flag, is now at 4.
    timeLine->insertEntry(3);

    EXPECT_EQ(timeLine->getFrameCount(), 6);
    EXPECT_EQ(keyFrameTitles(*timeLine), (std::vector<QString>{"A", "B", "", "C", "", ""}));
    EXPECT_EQ(timeLine->getFrameSettings(4)->imageFileName, "three.png");
    EXPECT_TRUE(timeLine->getFrameSettings(3)->imageFileName.isEmpty());
    EXPECT_FALSE(timeLine->selection().isSelected(3));
    EXPECT_TRUE(timeLine->selection().isSelected(4));
    EXPECT_EQ(timeLine->selection().getSize(), 7);
    // With six frames, 7 would still be accepted and append a frame at the end; 8 is the first
    // position beyond that.
    EXPECT_THROW(timeLine->insertEntry(8), std::out_of_range);
}

// Playback ranges after inserting count frames before position into a five-frame timeline.
TEST(TimeLine, PlaybackRangeAfterInserts)
{
    // An insert at or before the start moves both ends; one after the start and up to the end
    // moves the end only. An insert behind the range leaves it alone, except when a frame is
    // appended and the range ended on the last frame. For 2..4, position 2 gives 3..5, position 3
    // gives 2..5, and position 5 changes nothing.
    struct Case {
        int32_t start, end, position, count;
        int32_t expectedStart, expectedEnd;
    } cases[] = {
        {2, 4, 3, 1, 2, 5}, // inside the range: the end moves
        {2, 4, 2, 1, 3, 5}, // before the start: both move
        {2, 4, 5, 1, 2, 4}, // after the end: nothing moves
        {1, 5, 6, 1, 1, 6}, // appended behind a range that ended on the last frame: it grows
        {1, 4, 6, 1, 1, 4}, // appended behind a shorter range: it stays
        {2, 4, 3, 2, 2, 6},
        {1, 5, 6, 2, 1, 7}, // appended twice: the end follows both times
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " insert " << c.count << " at " << c.position);
        auto timeLine = makeTimeLine(5);
        timeLine->setPlaybackStartFrame(c.start);
        timeLine->setPlaybackEndFrame(c.end);
        // A count of one goes through the single-frame method and larger counts through the block
        // method, so the table covers both. The same holds for the removals below.
        if (c.count == 1)
            timeLine->insertEntry(c.position);
        else
            timeLine->insertEntries(c.position, c.count);
        EXPECT_EQ(timeLine->getFrameCount(), 5 + c.count);
        EXPECT_EQ(timeLine->playbackStartFrame(), c.expectedStart);
        EXPECT_EQ(timeLine->playbackEndFrame(), c.expectedEnd);
    }
}

// Playback ranges after removing count frames from position of a six-frame timeline.
TEST(TimeLine, PlaybackRangeAfterRemoves)
{
    // The range follows the frames of it that survive. Removing 2 and 3 from 3..5 leaves the old
    // frames 4 and 5, which are now 2 and 3. If none survives, the range is not left empty but
    // becomes all remaining frames: 2..3 without frames 2 and 3 gives 1..4.
    struct Case {
        int32_t start, end, position, count;
        int32_t expectedStart, expectedEnd;
    } cases[] = {
        {1, 6, 2, 2, 1, 4}, // the end was the last frame: it stays the last
        {2, 3, 2, 2, 1, 4}, // the whole range went: reset to every frame
        {3, 5, 2, 2, 2, 3}, // start inside the removed block, end behind it
        {4, 5, 2, 2, 2, 3}, // start right behind the block
        {5, 5, 2, 2, 3, 3}, // both behind the block
        {1, 4, 5, 2, 1, 4}, // both before the block
        {5, 6, 5, 2, 1, 4}, // the range was the removed tail
        {1, 1, 1, 1, 1, 5}, // end before start after the removal: reset
        {2, 5, 3, 1, 2, 4}, // end inside
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " remove " << c.count << " at " << c.position);
        auto timeLine = makeTimeLine(6);
        timeLine->setPlaybackStartFrame(c.start);
        timeLine->setPlaybackEndFrame(c.end);
        if (c.count == 1)
            timeLine->deleteEntry(c.position);
        else
            timeLine->deleteEntries(c.position, c.count);
        EXPECT_EQ(timeLine->getFrameCount(), 6 - c.count);
        EXPECT_EQ(timeLine->playbackStartFrame(), c.expectedStart);
        EXPECT_EQ(timeLine->playbackEndFrame(), c.expectedEnd);
    }
}

TEST(TimeLine, DeleteEntriesRemovesKeyFramesSettingsAndFlags)
{
    auto timeLine = makeTimeLine(6);
    for (int32_t i = 1; i <= 6; ++i) {
        timeLine->getKeyFrame(i, true)->title = QString::number(i);
        timeLine->getFrameSettings(i)->imageFileName = QString("f%1").arg(i);
    }
    timeLine->selection().select(5, true);
    // Frames 2 and 3 go, so old frame 5 becomes frame 3 and takes its image name and selection
    // flag along. Four frames remain, which makes the selection size 5.
    timeLine->deleteEntries(2, 2);
    EXPECT_EQ(keyFrameTitles(*timeLine), (std::vector<QString>{"1", "4", "5", "6"}));
    EXPECT_EQ(timeLine->getFrameSettings(3)->imageFileName, "f5");
    EXPECT_TRUE(timeLine->selection().isSelected(3));
    EXPECT_EQ(timeLine->selection().getSize(), 5);
    EXPECT_EQ(timeLine->getNumberOfKeyFrames(), 4);
}

TEST(TimeLine, DeleteBeyondTheFramesChangesNothing)
{
    auto timeLine = makeTimeLine(4);
    timeLine->getKeyFrame(4, true);
    // Frames 3 to 5 would be needed, but there are only four. The whole block has to be checked
    // before the first entry is removed: the key frame on 4 and the playback end must be untouched
    // after the exception.
    EXPECT_THROW(timeLine->deleteEntries(3, 3), std::out_of_range);
    EXPECT_THROW(timeLine->deleteEntries(-1, 1), std::out_of_range);
    EXPECT_EQ(timeLine->getFrameCount(), 4);
    EXPECT_NE(timeLine->getEntry(4), nullptr);
    EXPECT_EQ(timeLine->playbackEndFrame(), 4);
}

TEST(TimeLine, SetFrameCountResetsTheEndOnly)
{
    auto timeLine = makeTimeLine(10);
    timeLine->setPlaybackStartFrame(3);
    timeLine->getKeyFrame(9, true);
    // The end is set to the new last frame whether the count falls or rises, to 5 here and to 7
    // below, while the start stays at 3. The key frame on frame 9 goes with its frame.
    timeLine->setFrameCount(5);
    EXPECT_EQ(timeLine->playbackStartFrame(), 3);
    EXPECT_EQ(timeLine->playbackEndFrame(), 5);
    EXPECT_EQ(timeLine->getNumberOfKeyFrames(), 0);
    EXPECT_EQ(timeLine->selection().getSize(), 6);
    timeLine->setFrameCount(7);
    // Frames added by growing have no key frame but do get a settings object, so getFrameSettings
    // need not be checked for null on them.
    EXPECT_EQ(timeLine->getEntry(7), nullptr);
    EXPECT_NE(timeLine->getFrameSettings(7), nullptr);
    EXPECT_EQ(timeLine->playbackEndFrame(), 7);
}

TEST(TimeLine, PlaybackSettersCapAndPullTheOtherEnd)
{
    auto timeLine = makeTimeLine(5);
    // The value 9 is capped at the last frame, 5, which is also the current end. Setting the end
    // to 2 would then put it before the start, so the start is pulled down to 2 as well: the range
    // never runs backwards here.
    timeLine->setPlaybackStartFrame(9);
    EXPECT_EQ(timeLine->playbackStartFrame(), 5);
    EXPECT_EQ(timeLine->playbackEndFrame(), 5);

    timeLine->setPlaybackEndFrame(2);
    EXPECT_EQ(timeLine->playbackStartFrame(), 2);
    EXPECT_EQ(timeLine->playbackEndFrame(), 2);

    timeLine->setPlaybackEndFrame(4);
    timeLine->setFrameCount(8);
    // Set once more because setFrameCount has just moved the end to 8. With false the shorter
    // range 2..4 is valid and stays; with true the end is taken to the last frame, but the start
    // is kept.
    timeLine->setPlaybackEndFrame(4);
    timeLine->correctPlaybackFrameRange(false);
    EXPECT_EQ(timeLine->playbackEndFrame(), 4);
    timeLine->correctPlaybackFrameRange(true);
    EXPECT_EQ(timeLine->playbackEndFrame(), 8);
    EXPECT_EQ(timeLine->playbackStartFrame(), 2);
}

TEST(TimeLine, SelectedRangeIsAContiguousRunOfMoreThanOneFrame)
{
    auto timeLine = makeTimeLine(8);
    timeLine->setPlaybackStartFrame(2);
    timeLine->setPlaybackEndFrame(7);

    timeLine->selection().select(4, true); // a single frame is no range
    // Without a usable selection these methods give the playback range, 2..7. The same happens
    // below once frame 5 is deselected, where the count is the 6 frames of that range and not the
    // 2 that are selected. getSelectedFrames knows no such rule and lists the selected frames, gap
    // or not.
    EXPECT_EQ(timeLine->getSelectedRangeStart(), 2);
    EXPECT_EQ(timeLine->getSelectedRangeEnd(), 7);

    timeLine->selection().select(5, true);
    timeLine->selection().select(6, true);
    EXPECT_EQ(timeLine->getSelectedRangeStart(), 4);
    EXPECT_EQ(timeLine->getSelectedRangeEnd(), 6);
    EXPECT_EQ(timeLine->getSelectedFrameCount(), 3);

    timeLine->selection().select(5, false); // a gap: no range
    EXPECT_EQ(timeLine->getSelectedRangeStart(), 2);
    EXPECT_EQ(timeLine->getSelectedFrameCount(), 6);
    EXPECT_EQ(timeLine->getSelectedFrames(), (std::vector<int32_t>{4, 6}));
}

TEST(TimeLine, SelectedFramesFallBackToTheFocusedFrame)
{
    auto timeLine = makeTimeLine(5);
    // With neither a selection nor a focus the result is one entry, -1, and not an empty list, so
    // a caller must test for it before using the value as a frame number.
    EXPECT_EQ(timeLine->getSelectedFrames(), std::vector<int32_t>{-1});
    timeLine->selection().setFocused(3);
    EXPECT_EQ(timeLine->getSelectedFrames(), std::vector<int32_t>{3});
}

TEST(TimeLine, PlaybackRangeWidensToTheFloatingSelection)
{
    auto timeLine = makeTimeLine(10);
    timeLine->setPlaybackStartFrame(4);
    timeLine->setPlaybackEndFrame(6);
    EXPECT_EQ(timeLine->getPlaybackRangeStart(), 4);
    EXPECT_EQ(timeLine->getPlaybackRangeEnd(), 6);

    // The result runs from the smaller start to the larger end, held within 1..10. For 4..6 and a
    // floating selection of 2..8 it is 2..8; for -3..40 it is 1..10. The last case gets 4..6
    // again, which shows that the widening is worked out on request and the stored range is not
    // altered.
    struct Case {
        bool active;
        int32_t first, last;
        int32_t expectedStart, expectedEnd;
    } cases[] = {
        {true, 2, 8, 2, 8},
        {true, 5, 5, 4, 6},   // inside: the range stays
        {true, -3, 40, 1, 10}, // held within the frames
        {false, 2, 8, 4, 6},  // inactive: ignored
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        // The case is captured by value, so the query stays valid while the timeline holds it,
        // even after the loop has gone on. Setting a new query replaces the one before.
        timeLine->setFloatingFrameRangeQuery([c](int32_t &first, int32_t &last) {
            first = c.first;
            last = c.last;
            return c.active;
        });
        EXPECT_EQ(timeLine->getPlaybackRangeStart(), c.expectedStart);
        EXPECT_EQ(timeLine->getPlaybackRangeEnd(), c.expectedEnd);
    }
}

TEST(TimeLine, ApplyMovementAndItsReverse)
{
    auto timeLine = makeTimeLine(5);
    timeLine->getKeyFrame(1, true)->title = "A";
    timeLine->getKeyFrame(4, true)->title = "D";
    for (int32_t i = 1; i <= 5; ++i)
        timeLine->getFrameSettings(i)->imageFileName = QString::number(i);
    timeLine->selection().select(1, true);

    TItemMovement movement;
    // The movements apply in the order they were added, and the positions of each refer to the
    // result of the one before. The second therefore takes the frame that is at 5 after the first
    // move, not before it.
    movement.addMovement(1, 3);
    movement.addMovement(5, 2);
    timeLine->applyMovement(movement, false);
    // 1 2 3 4 5 -> 2 3 1 4 5 -> 2 5 3 1 4
    EXPECT_EQ(keyFrameTitles(*timeLine), (std::vector<QString>{"", "", "", "A", "D"}));
    QStringList names;
    for (int32_t i = 1; i <= 5; ++i)
        names << timeLine->getFrameSettings(i)->imageFileName;
    EXPECT_EQ(names.join(','), "2,5,3,1,4");
    EXPECT_TRUE(timeLine->selection().isSelected(4));
    EXPECT_FALSE(timeLine->selection().isSelected(1));

    // The reverse runs the movements last to first with from and to exchanged: moving 2 to 5 turns
    // 2 5 3 1 4 into 2 3 1 4 5, and moving 3 to 1 then gives 1 2 3 4 5. Undoing them in their
    // original order would not restore the list.
    timeLine->applyMovement(movement, true);
    EXPECT_EQ(keyFrameTitles(*timeLine), (std::vector<QString>{"A", "", "", "D", ""}));
    for (int32_t i = 1; i <= 5; ++i)
        EXPECT_EQ(timeLine->getFrameSettings(i)->imageFileName, QString::number(i));
    EXPECT_TRUE(timeLine->selection().isSelected(1));
}

TEST(TimeLine, SwapExchangesAllThreeLists)
{
    auto timeLine = makeTimeLine(4);
    timeLine->getKeyFrame(1, true)->title = "A";
    timeLine->getFrameSettings(1)->imageFileName = "a";
    timeLine->selection().select(1, true);
    // Frame 3 was blank, so frame 1 must end up without key frame, image name and selection flag,
    // while the frames between stay as they are.
    timeLine->swap(1, 3);
    EXPECT_EQ(keyFrameTitles(*timeLine), (std::vector<QString>{"", "", "A", ""}));
    EXPECT_EQ(timeLine->getFrameSettings(3)->imageFileName, "a");
    EXPECT_TRUE(timeLine->selection().isSelected(3));
    EXPECT_FALSE(timeLine->selection().isSelected(1));
}

TEST(TimeLine, AssignCopiesEverythingButTheFocus)
{
    auto source = makeTimeLine(6);
    source->getKeyFrame(2, true)->title = "two";
    TTimeLineKeyFrame *main = source->getKeyFrame(5, true);
    main->color = 0x123456;
    source->setMainKeyFrame(main);
    source->getFrameSettings(3)->imageFileName = "x.gif";
    source->getFrameSettings(3)->imageFileType = "gif";
    source->selection().select(4, true);
    source->selection().setFocused(4);
    source->setPlaybackStartFrame(2);
    source->setPlaybackEndFrame(5);
    source->audio().filePath = "sound.wav";
    source->audio().startFrame = 3;
    source->audio().mute = true;

    auto copy = makeTimeLine(2);
    // The target has a key frame and a selection of its own and fewer frames than the source. The
    // copy must drop the first two and grow to six frames.
    copy->getKeyFrame(1, true);
    copy->selection().select(1, true);
    copy->assign(*source);

    EXPECT_EQ(copy->getFrameCount(), 6);
    EXPECT_EQ(keyFrameTitles(*copy), (std::vector<QString>{"", "two", "", "", "#2", ""}));
    // The key frames are copies, not shared objects, so changing one timeline later does not reach
    // into the other.
    EXPECT_NE(copy->getEntry(5), source->getEntry(5));
    EXPECT_EQ(copy->getEntry(5)->color, 0x123456u);
    EXPECT_EQ(copy->getMainKeyFrameIndex(), 5);
    EXPECT_TRUE(copy->getFrameSettings(3)->hasImageFile());
    EXPECT_EQ(copy->getFrameSettings(3)->imageFileType, "gif");
    EXPECT_FALSE(copy->selection().isSelected(1));
    EXPECT_TRUE(copy->selection().isSelected(4));
    // -1 means that no frame has the focus, although the source had it on frame 4. The selection
    // flag of that frame is copied.
    EXPECT_EQ(copy->selection().focused(), -1);
    EXPECT_EQ(copy->playbackStartFrame(), 2);
    EXPECT_EQ(copy->playbackEndFrame(), 5);
    EXPECT_EQ(copy->audio().filePath, "sound.wav");
    EXPECT_EQ(copy->audio().startFrame, 3);
    EXPECT_TRUE(copy->audio().mute);
}

TEST(TimeLine, SetFrameSettingsReplacesTheEntry)
{
    auto timeLine = makeTimeLine(3);
    auto settings = std::make_unique<TFrameSettings>();
    settings->imageFileName = "b.png";
    // Taken before the move, because settings is empty afterwards. The comparison below shows that
    // the timeline keeps the very object it is given, not a copy.
    TFrameSettings *raw = settings.get();
    timeLine->setFrameSettings(2, std::move(settings));
    EXPECT_EQ(timeLine->getFrameSettings(2), raw);
    // An image name alone is not enough for hasImageFile; the type has to be set as well, as it is
    // for frame 3 in the assign test.
    EXPECT_FALSE(raw->hasImageFile()); // no type
    EXPECT_THROW(timeLine->setFrameSettings(4, std::make_unique<TFrameSettings>()), std::out_of_range);
}
