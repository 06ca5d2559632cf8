/*
 * Checks the shared drawing state: the foreground and background values, their transparency, the
 * opacity and the pen pressure. Two fakes stand in for the project and the pen, and the tests
 * change their public fields to steer what the state sees. Colours are kept as one pair per edited
 * plane, and the project context decides which pair the drawing colours read and write. The last
 * tests follow pen pressure events through the application's event queue, including which waiting
 * events a newer one replaces.
 */
#include <gtest/gtest.h>

#include "core/AppEventQueue.h"
#include "core/SharedGlobalUIValues.h"
#include "core/PenPressureEvents.h"

#include <map>
#include <set>
#include <vector>

namespace {

// A current project as the drawing state sees it.
class FakeProjectContext : public IDrawingProjectContext {
public:
    bool hasCurrentProject() const override { return projectOpen; }
    bool isAlphaPlaneEdited() const override { return alphaEdited; }
    bool isIndexTransparent(uint8_t index) const override { return transparentIndices.count(index) > 0; }
    int32_t getSelectedGradientPositionOfColor(uint8_t color) const override
    {
        // A colour outside the gradient is reported as -1, which must not lead to a cycle index
        // being written.
        const auto it = gradientPositions.find(color);
        return it == gradientPositions.end() ? -1 : it->second;
    }
    void setSelectedGradientCycleIndex(int32_t cycleIndex) override { cycleIndexWrites.push_back(cycleIndex); }

    bool projectOpen = true;
    bool alphaEdited = false;
    std::set<uint8_t> transparentIndices;
    std::map<uint8_t, int32_t> gradientPositions;
    // Keeps every write in order, so that a test can tell no write from a repeated write of the
    // same value.
    std::vector<int32_t> cycleIndexWrites;
};

class FakePenOpacity : public IPenOpacitySource {
public:
    bool canApplyOpacity() const override { return canApply; }
    int32_t getOpacityValue(int32_t presetOpacity100) const override
    {
        askedFor = presetOpacity100;
        return pressureOpacity;
    }

    bool canApply = true;
    int32_t pressureOpacity = 40;
    // Records the argument of the last call and is mutable because the overridden method is const.
    // It stays at -1 until the first call.
    mutable int32_t askedFor = -1;
};

TEST(SharedGlobalUIValues, WithoutProjectTheColourPlaneIsEdited)
{
    TSharedGlobalUIValues values;
    EXPECT_EQ(values.getForegroundDrawingColor(), 0);
    EXPECT_EQ(values.getBackgroundDrawingColor(), 0);
    values.setForegroundDrawingColor(5);
    values.setBackgroundDrawingColor(9);
    EXPECT_EQ(values.foregroundDrawingColor(), 5);
    EXPECT_EQ(values.backgroundDrawingColor(), 9);
    EXPECT_EQ(values.foregroundColor(), 5);
    EXPECT_EQ(values.backgroundColor(), 9);

    // A context that reports no project behaves the same, and its gradient is never touched.
    FakeProjectContext context;
    // The alpha flag and the gradient entry for colour 12 would both have an effect if a project
    // were open, so the checks below show that they are ignored.
    context.projectOpen = false;
    context.alphaEdited = true;
    context.gradientPositions[12] = 1;
    values.setProjectContext(&context);
    values.setForegroundDrawingColor(12);
    EXPECT_EQ(values.foregroundColor(), 12);
    EXPECT_TRUE(context.cycleIndexWrites.empty());
}

TEST(SharedGlobalUIValues, SwitchingTheEditedPlaneSwapsTheColourPairs)
{
    FakeProjectContext context;
    TSharedGlobalUIValues values;
    values.setProjectContext(&context);
    values.setForegroundDrawingColor(7);
    values.setBackgroundDrawingColor(9);

    context.alphaEdited = true;
    // The alpha pair has its own starting values, 255 in front and 0 behind, untouched by the 7
    // and 9 set for the colour plane.
    EXPECT_EQ(values.getForegroundDrawingColor(), 255);
    EXPECT_EQ(values.getBackgroundDrawingColor(), 0);
    values.setForegroundDrawingColor(128);
    values.setBackgroundDrawingColor(30);
    EXPECT_EQ(values.getForegroundDrawingColor(), 128);
    EXPECT_EQ(values.getBackgroundDrawingColor(), 30);
    // The colour-plane properties are not those of the edited plane.
    EXPECT_EQ(values.foregroundColor(), 7);
    EXPECT_EQ(values.backgroundColor(), 9);

    context.alphaEdited = false;
    EXPECT_EQ(values.getForegroundDrawingColor(), 7);
    EXPECT_EQ(values.getBackgroundDrawingColor(), 9);
    context.alphaEdited = true;
    EXPECT_EQ(values.getForegroundDrawingColor(), 128);
    EXPECT_EQ(values.getBackgroundDrawingColor(), 30);
}

TEST(SharedGlobalUIValues, SettingAColourClearsOnlyItsOwnForcedTransparency)
{
    TSharedGlobalUIValues values;
    values.setForceForegroundColorTransparent(true);
    values.setForceBackgroundColorTransparent(true);
    // Setting a colour also cancels the forcing on its own side, so forcing has to be switched on
    // after the colour is set.
    values.setForegroundDrawingColor(3);
    EXPECT_FALSE(values.forceForegroundColorTransparent());
    EXPECT_TRUE(values.forceBackgroundColorTransparent());
    values.setForceForegroundColorTransparent(true);
    values.setBackgroundDrawingColor(4);
    EXPECT_TRUE(values.forceForegroundColorTransparent());
    EXPECT_FALSE(values.forceBackgroundColorTransparent());
}

TEST(SharedGlobalUIValues, TransparencyFollowsTheEditedPlaneAndTheProjectsTest)
{
    struct Case {
        const char *name;
        bool project;
        bool alphaEdited;
        bool forced;
        int32_t colorIndex;
        int32_t alphaValue;
        bool expected;
    };
    // The project treats index 5 (colour plane) and 0 (alpha plane) as transparent.
    const Case cases[] = {
        {"no project, not forced", false, false, false, 5, 0, false},
        {"no project, forced", false, false, true, 1, 255, true},
        {"colour plane, forced", true, false, true, 1, 255, true},
        {"colour plane, transparent index", true, false, false, 5, 255, true},
        {"colour plane, low byte decides", true, false, false, 0x105, 255, true},
        {"colour plane, opaque index", true, false, false, 6, 0, false},
        {"alpha plane, alpha 0", true, true, false, 6, 0, true},
        {"alpha plane, forcing is not consulted", true, true, true, 5, 200, false},
        {"alpha plane, low byte decides", true, true, false, 6, 0x300, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProjectContext context;
        context.transparentIndices = {0, 5};
        TSharedGlobalUIValues values;
        values.setProjectContext(&context);

        // Set both planes' values through the setters, foreground and background alike.
        context.alphaEdited = false;
        values.setForegroundDrawingColor(c.colorIndex);
        values.setBackgroundDrawingColor(c.colorIndex);
        context.alphaEdited = true;
        values.setForegroundDrawingColor(c.alphaValue);
        values.setBackgroundDrawingColor(c.alphaValue);
        // This has to come after the setters above, since each of them clears the forcing of its
        // side.
        values.setForceForegroundColorTransparent(c.forced);
        values.setForceBackgroundColorTransparent(c.forced);

        // The case's own state is applied last. The project had to be open until now, or the alpha
        // values would not have reached the alpha pair.
        context.projectOpen = c.project;
        context.alphaEdited = c.alphaEdited;
        EXPECT_EQ(values.isForegroundColorTransparent(), c.expected);
        EXPECT_EQ(values.isBackgroundColorTransparent(), c.expected);
    }
}

TEST(SharedGlobalUIValues, ForegroundColourMovesTheGradientCycleIndex)
{
    FakeProjectContext context;
    context.gradientPositions[17] = 2;
    TSharedGlobalUIValues values;
    values.setProjectContext(&context);

    values.setForegroundDrawingColor(17);
    EXPECT_EQ(context.cycleIndexWrites, std::vector<int32_t>({2}));
    values.setForegroundDrawingColor(18); // not in the gradient
    values.setBackgroundDrawingColor(17); // the background never moves it
    EXPECT_EQ(context.cycleIndexWrites, std::vector<int32_t>({2}));
    values.setForegroundDrawingColor(0x111); // the colour index is the low byte: 17
    // 0x111 is 256 + 17. The index is written again although it is already 2; an equal value is
    // not skipped.
    EXPECT_EQ(context.cycleIndexWrites, std::vector<int32_t>({2, 2}));
}

TEST(SharedGlobalUIValues, Opacity255RoundsHalvesAwayFromZero)
{
    const struct {
        int32_t opacity100;
        int32_t expected;
    } cases[] = {{100, 255}, {50, 128}, {1, 3}, {0, 0}, {2, 5}, {99, 252}};
    TSharedGlobalUIValues values;
    for (const auto &c : cases) {
        values.opacity100 = c.opacity100;
        EXPECT_EQ(values.getOpacity255(true), c.expected) << c.opacity100;
        EXPECT_EQ(values.getOpacity255(false), c.expected) << c.opacity100;
    }
    // With opacity switched off the percentage is ignored; 10 % would otherwise have given 26.
    values.useOpacity = false;
    values.opacity100 = 10;
    EXPECT_EQ(values.getOpacity255(false), 255);
    EXPECT_EQ(values.getOpacity255(true), 255);
}

TEST(SharedGlobalUIValues, PenPressureDrivesTheOpacityUnlessIgnored)
{
    FakePenOpacity pen;
    TSharedGlobalUIValues values;
    values.setPenOpacitySource(&pen);
    values.opacity100 = 80;

    EXPECT_EQ(values.getOpacity255(false), 102); // 40 % of 255 = 102
    // The preset percentage is handed to the pen source, whose answer of 40 then replaces it.
    EXPECT_EQ(pen.askedFor, 80);
    EXPECT_EQ(values.getOpacity255(true), 204); // 80 % of 255 = 204
    pen.canApply = false;
    // A source that cannot apply opacity right now is passed over, and the preset of 80 % counts
    // again.
    EXPECT_EQ(values.getOpacity255(false), 204);
}

class PenPressureEventFixture : public ::testing::Test {
protected:
    // Each test gets a fresh application-wide queue, so handlers and waiting events do not carry
    // over to the next test.
    void SetUp() override { initializeAppEventQueue(); }
    void TearDown() override { finalizeAppEventQueue(); }
};

TEST_F(PenPressureEventFixture, PressureChangeIsStoredAndDispatchedAtOnce)
{
    std::vector<double> seen;
    // The first function picks the events and the second handles them, so the static_cast only
    // meets events of the tested type.
    appEventQueue().addHandler(std::make_unique<TEmbeddedAppEventHandler>(
        [](TAppEvent &event) { return dynamic_cast<TPenPressureChangeEvent *>(&event) != nullptr; },
        [&seen](TAppEvent &event) { seen.push_back(static_cast<TPenPressureChangeEvent &>(event).pressure()); }));

    TSharedGlobalUIValues values;
    values.penPressureChange(0.75);
    EXPECT_EQ(values.getPressure(), 0.75);
    EXPECT_EQ(seen, std::vector<double>({0.75}));
    // The handler has run without processQueuedEvents() being called, and nothing is left waiting.
    EXPECT_EQ(appEventQueue().queuedEventCount(), 0);
}

TEST_F(PenPressureEventFixture, QueuedPressureEventsKeepEveryPenLift)
{
    TAppEventQueue &queue = appEventQueue();
    queue.enqueue(std::make_unique<TPenPressureChangeEvent>(0.5));
    queue.enqueue(std::make_unique<TPenPressureChangeEvent>(0.0)); // drops 0.5
    queue.enqueue(std::make_unique<TPenPressureChangeEvent>(0.7)); // keeps the 0
    queue.enqueue(std::make_unique<TPenPressureSettingsResetEvent>());
    queue.enqueue(std::make_unique<TPenPressureSettingsResetEvent>()); // drops the first reset
    // Left over are the pressures 0 and 0.7 and one reset. The reset did not displace the 0.7,
    // since events only replace their own kind.
    EXPECT_EQ(queue.queuedEventCount(), 3);

    std::vector<double> pressures;
    int resets = 0;
    queue.addHandler(std::make_unique<TEmbeddedAppEventHandler>([](TAppEvent &) { return true; },
                                                                [&](TAppEvent &event) {
                                                                    if (auto *p = dynamic_cast<TPenPressureChangeEvent *>(&event))
                                                                        pressures.push_back(p->pressure());
                                                                    else if (dynamic_cast<TPenPressureSettingsResetEvent *>(&event))
                                                                        ++resets;
                                                                }));
    queue.processQueuedEvents();
    EXPECT_EQ(pressures, std::vector<double>({0.0, 0.7}));
    EXPECT_EQ(resets, 1);
}

TEST(PenPressureEvents, DismissalRules)
{
    const TPenPressureChangeEvent newer(0.3);
    // The newer event is asked whether it may replace the older one. A pressure of 0 is the pen
    // being lifted and has to survive, whatever follows it.
    EXPECT_TRUE(newer.canDismiss(TPenPressureChangeEvent(0.9)));
    EXPECT_FALSE(newer.canDismiss(TPenPressureChangeEvent(0.0)));
    EXPECT_FALSE(newer.canDismiss(TPenPressureSettingsResetEvent()));
    const TPenPressureSettingsResetEvent reset;
    EXPECT_TRUE(reset.canDismiss(TPenPressureSettingsResetEvent()));
    EXPECT_FALSE(reset.canDismiss(TPenPressureChangeEvent(0.5)));
}

} // namespace
