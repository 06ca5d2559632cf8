/*
 * Checks how a cursor action travels through a list of processors. dispatchCursorAction visits
 * them in list order, passes over those that support a different action, and gives each the
 * position as the previous one left it. Test processors write to a shared log, so one comparison
 * shows who was called, in which order and with what position.
 */
#include "core/CursorActionProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/FloatPoint.h"

namespace {

// Records what it received and optionally moves the position by a fixed offset.
class TRecordingProcessor : public TCursorActionProcessor {
public:
    TRecordingProcessor(std::string name, std::vector<std::string> &log, double shiftX = 0)
        : FName(std::move(name)), FLog(log), FShiftX(shiftX)
    {
    }
    TRecordingProcessor(TCursorAction action, std::string name, std::vector<std::string> &log, double shiftX = 0)
        : TCursorActionProcessor(action), FName(std::move(name)), FLog(log), FShiftX(shiftX)
    {
    }

    void process(TCursorAction cursorAction, TCursorDrawAction drawAction, TFloatPoint &projectPos) override
    {
        // The entry is made before the shift, so it shows the position as received. Its format is
        // name, action number, draw action number and x cut to a whole number: "start:2:1:5".
        FLog.push_back(FName + ":" + std::to_string(int(cursorAction)) + ":" + std::to_string(int(drawAction)) + ":"
                       + std::to_string(int(projectPos.Fx)));
        projectPos = projectPos.addX(FShiftX);
    }

private:
    std::string FName;
    // A reference shared by the processors of a test, so the log has to outlive them.
    std::vector<std::string> &FLog;
    double FShiftX;
};

} // namespace

TEST(CursorActionProcessor, OnlySupportedActionsReachAProcessor)
{
    std::vector<std::string> log;
    TCursorActionProcessorList list;
    list.push_back(std::make_unique<TRecordingProcessor>(caStartDraw, "start", log));
    list.push_back(std::make_unique<TRecordingProcessor>("any", log));
    EXPECT_EQ(list[0]->supportedCursorAction(), caStartDraw);
    // A processor built without an action reports caAny and receives every action dispatched here.
    EXPECT_EQ(list[1]->supportedCursorAction(), caAny);

    TFloatPoint pos = TFloatPoint::from(5, 6);
    dispatchCursorAction(list, caMove, cdaNone, pos);
    dispatchCursorAction(list, caStartDraw, cdaForeground, pos);
    dispatchCursorAction(list, caEndDraw, cdaBackground, pos);
    EXPECT_EQ(log, (std::vector<std::string>{"any:1:0:5", "start:2:1:5", "any:2:1:5", "any:3:2:5"}));
}

TEST(CursorActionProcessor, PositionChangesReachLaterProcessorsAndTheCaller)
{
    std::vector<std::string> log;
    TCursorActionProcessorList list;
    list.push_back(std::make_unique<TRecordingProcessor>("lock", log, 10));
    // It supports only caEndDraw, so a move must pass it by; its large shift would be obvious in
    // the result.
    list.push_back(std::make_unique<TRecordingProcessor>(caEndDraw, "skipped", log, 1000));
    list.push_back(std::make_unique<TRecordingProcessor>("info", log, 1));

    TFloatPoint pos = TFloatPoint::from(2, 3);
    dispatchCursorAction(list, caMove, cdaNone, pos);
    // The x of 2 becomes 12 after the first processor, which is what the last one sees, and 13
    // after its own shift. The caller's variable ends with that value.
    EXPECT_EQ(log, (std::vector<std::string>{"lock:1:0:2", "info:1:0:12"}));
    EXPECT_DOUBLE_EQ(pos.Fx, 13);
    EXPECT_DOUBLE_EQ(pos.Fy, 3);
}

TEST(CursorActionProcessor, ProxyForwardsToItsTargetWhichOutlivesTheList)
{
    std::vector<std::string> log;
    auto target = std::make_unique<TRecordingProcessor>(caMove, "lock", log, 4);
    {
        TCursorActionProcessorList list;
        // The proxy gets a bare pointer and does not own the target, so the target must live
        // longer than the list.
        list.push_back(std::make_unique<TCursorActionProcessorProxy>(target.get()));
        list.push_back(std::make_unique<TRecordingProcessor>("after", log));
        // The proxy answers with its target's action, so dispatching filters it as it would the
        // target: the start action below reaches only the second processor.
        EXPECT_EQ(list[0]->supportedCursorAction(), caMove);

        TFloatPoint pos = TFloatPoint::from(1, 1);
        dispatchCursorAction(list, caStartDraw, cdaForeground, pos);
        dispatchCursorAction(list, caMove, cdaDoubleClick, pos);
        EXPECT_DOUBLE_EQ(pos.Fx, 5);
        EXPECT_EQ(log, (std::vector<std::string>{"after:2:1:1", "lock:1:3:1", "after:1:3:5"}));
    }
    // The list freed only the proxy; the tool's own processor is still usable.
    TFloatPoint pos = TFloatPoint::from(0, 0);
    target->process(caMove, cdaNone, pos);
    EXPECT_DOUBLE_EQ(pos.Fx, 4);
}

TEST(CursorActionProcessor, ProxyNeedsATarget)
{
    EXPECT_THROW(TCursorActionProcessorProxy(nullptr), std::invalid_argument);
}
