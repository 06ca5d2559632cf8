/*
 * Checks that rotating and flipping the whole canvas can be undone and redone exactly, and that a
 * turn which runs out of memory changes nothing. The fixture builds a project whose pixels,
 * selection and spare frame show where they went. execute() turns the canvas at once and returns
 * an operation, which is then appended to the project's own history. States are compared as text
 * dumps taken before and after. The memory test repeats each kind of turn on a fresh project,
 * refusing a later allocation each time until none is refused any more.
 */
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "history/CanvasOperation.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "AllocationFailure.h"
#include "ProjectStateDump.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using L = TProjectLayer;

// A quarter turn makes this 3 by 5, so a size that was not swapped shows.
constexpr int32_t projectWidth = 5;
constexpr int32_t projectHeight = 3;

// A non-square canvas of two layers with two frames each, alpha on, every pixel of every plane
// distinct; a pixel selection and a spare frame, which rotate and flip with the canvas.
class CanvasOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        buildProject();
    }
    // The project afresh (after any earlier one went).
    void buildProject()
    {
        // The layer pointers belong to the project and would dangle once it goes, so they are
        // dropped first. The old project is destroyed before the new one is made, so that the two
        // never exist side by side.
        layers.clear();
        project.reset();
        project = std::make_unique<TProject>();
        TProjectLayerStack &stack = project->getLayerStack();
        layers.push_back(stack.getActiveLayer());
        layers.push_back(stack.appendLayer(L::ltMultiFrame));
        ASSERT_NE(layers[1], nullptr);
        // Set after the second layer was added, so that both layers get this size and two frames.
        ASSERT_TRUE(project->setSize(projectWidth, projectHeight, 2));
        ASSERT_TRUE(project->enableAlpha(true, 8));
        for (int32_t l = 0; l < 2; ++l)
            for (int32_t f = 1; f <= 2; ++f)
                for (int32_t y = 0; y < projectHeight; ++y)
                    for (int32_t x = 0; x < projectWidth; ++x) {
                        TFrame *alpha = layers[size_t(l)]->framePlanes()->getFrame(fctAlpha, f);
                        // A frame spans 15 consecutive values and frames lie 20 apart, layers 50:
                        // layer 0 holds 21 to 35 and 41 to 55, layer 1 holds 71 to 85 and 91 to
                        // 105. A value thus names its layer, frame and place.
                        frameOf(l, f)->setPixel(x, y, uint8_t(1 + x + y * projectWidth + 20 * f + 50 * l));
                        // Since x stays below 7, the values are distinct within a frame, and the
                        // two layers differ by 1. They run from 255 down to 236.
                        alpha->setPixel(x, y, uint8_t(255 - x - 7 * y - l));
                    }
        ASSERT_TRUE(project->createSpareFrame());
        // A corner pixel moves under every turn: from (4, 0) a half turn takes it to (0, 2), a
        // horizontal flip to (0, 0) and a vertical flip to (4, 2).
        project->getSpareFrame(fctIndexedColor)->setPixel(4, 0, 99);
        ASSERT_TRUE(project->enablePixelSelection(true));
        project->pixelSelection()->map()->clear();
        project->pixelSelection()->map()->setValue(0, 0);
        // Breaks the symmetry: with only (0, 0) and (4, 2) set, the selection would look the same
        // after a half turn.
        project->pixelSelection()->map()->setValue(1, 0);
        project->pixelSelection()->map()->setValue(4, 2);
        project->setActiveFrameIndex(1);
        // Drops whatever the setup may have recorded, so that positions count from 0 and undo
        // meets only the operation under test.
        project->operationHistory()->clear();
    }
    void TearDown() override
    {
        layers.clear();
        project.reset();
    }

    TFrame *frameOf(int32_t layer, int32_t frame) const
    {
        // Layers count from 0 here, frames from 1.
        return layers[size_t(layer)]->framePlanes()->getFrame(fctIndexedColor, frame);
    }
    // Where the spare frame's marked pixel is.
    TPoint sparePixel() const
    {
        const TFrame *spare = project->getSpareFrame(fctIndexedColor);
        for (int32_t y = 0; y < spare->height(); ++y)
            for (int32_t x = 0; x < spare->width(); ++x)
                if (spare->getPixel(x, y) == 99)
                    return TPoint(x, y);
        // Lies outside the canvas and so never equals an expected destination; a lost mark fails
        // the comparison.
        return TPoint(-1, -1);
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> project;
    std::vector<L *> layers;
};

// One canvas operation with what it should lead to. execute turns the canvas and returns the
// operation, size is the canvas afterwards, and events is the complete set of elements that
// applyEvents() has to announce.
struct TCanvasCase {
    const char *name;
    std::function<std::unique_ptr<TProcessedOperation>(TProject *project)> execute;
    TPoint size;
    // Where pixel (x, y) of the old canvas lands; null where the direction is the project's concern.
    std::function<TPoint(TPoint)> destination;
    TUiUpdateElementsSet events;
};

// gtest finds this through the namespace of its argument, so it has to stay in the same namespace
// as the struct.
void PrintTo(const TCanvasCase &c, std::ostream *os)
{
    *os << c.name;
}

class CanvasRoundTripTest : public CanvasOperationTest, public ::testing::WithParamInterface<TCanvasCase> {};

// Checks the turned canvas first, then the announced events, and last that undo and redo switch
// exactly between the two dumped states.
TEST_P(CanvasRoundTripTest, UndoAndRedoGiveBackExactCanvas)
{
    const TCanvasCase &c = GetParam();
    const std::string before = projectStateDump(*project);
    const TPoint spareBefore = sparePixel();
    TOperationHistory *history = project->operationHistory();

    std::unique_ptr<TProcessedOperation> operation = c.execute(project.get());
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(TPoint(project->getWidth(), project->getHeight()), c.size);
    EXPECT_EQ(project->pixelSelection()->size(), c.size);
    // An empty function tests as false, so quarter turns skip these checks and are judged by size,
    // events and round trip.
    if (c.destination) {
        const TPoint to = c.destination(TPoint(2, 0));
        // The pixel (2, 0) of layer 1, frame 2 holds 1 + 2 + 0 + 40 + 50 = 93. A horizontal flip
        // leaves it in the middle column, so there the selection and the spare frame are what show
        // the movement.
        EXPECT_EQ(frameOf(1, 2)->getPixel(to.x, to.y), 1 + 2 + 20 * 2 + 50);
        EXPECT_TRUE(project->pixelSelection()->map()->getValue(c.destination(TPoint(4, 2)).x,
                                                               c.destination(TPoint(4, 2)).y));
        EXPECT_EQ(sparePixel(), c.destination(spareBefore));
    }
    // Declared before the queue, which owns the recorder that writes here, so the list outlives
    // its writer.
    std::vector<TUiUpdateElementsSet> updates;
    class TRecorder : public TAppEventHandler {
    public:
        explicit TRecorder(std::vector<TUiUpdateElementsSet> *updates) : FUpdates(updates) {}
        bool canProcess(TAppEvent &event) override { return dynamic_cast<TUiUpdateEvent *>(&event) != nullptr; }
        void process(TAppEvent &event) override
        {
            // The static cast relies on canProcess() having accepted the event by its dynamic
            // type.
            FUpdates->push_back(static_cast<TUiUpdateEvent &>(event).elements());
        }

    private:
        std::vector<TUiUpdateElementsSet> *FUpdates;
    };
    TAppEventQueue queue;
    queue.addHandler(std::make_unique<TRecorder>(&updates));
    operation->applyEvents(queue, false);
    // Exactly one update event, with no element missing and none too many.
    EXPECT_EQ(updates, std::vector<TUiUpdateElementsSet>{c.events});
    history->append(std::move(operation));

    const std::string after = projectStateDump(*project);
    // If the turn had changed nothing, the comparisons after undo and redo would prove nothing.
    ASSERT_NE(after, before);
    history->undo();
    EXPECT_EQ(projectStateDump(*project), before);
    EXPECT_EQ(sparePixel(), spareBefore);
    history->redo();
    EXPECT_EQ(projectStateDump(*project), after);
    // A second undo, after the redo, shows that the operation can go back and forth more than
    // once.
    history->undo();
    EXPECT_EQ(projectStateDump(*project), before);
    EXPECT_EQ(history->getPosition(), 0);
}

// canvasCases copies these two sets while the file's statics are set up in order of definition, so
// they have to stand above it. A half turn announces the full set too, although its size stays the
// same.
const TUiUpdateElementsSet rotateEvents{ueAllProjectElements};
const TUiUpdateElementsSet flipEvents{ueActiveFramePixelDisplay, uePixelSelectionChanged, ueTileLibrary};

// Converts the result to the base operation type, the type that the table's functions return.
std::unique_ptr<TProcessedOperation> rotateBy(TProject *project, TRotationMode mode)
{
    return TCanvasRotateOperation::execute(project, mode);
}

std::unique_ptr<TProcessedOperation> flipBy(TProject *project, TFlipMode mode)
{
    return TCanvasFlipOperation::execute(project, mode);
}

// Mirroring maps x to width - 1 - x, so column 4 goes to column 0; a half turn mirrors both axes.
// These formulas use the old size, which holds because neither flips nor half turns change it.
const TCanvasCase canvasCases[] = {
    {"Rotate90", [](TProject *p) { return rotateBy(p, rm90); }, {3, 5}, nullptr, rotateEvents},
    {"Rotate270", [](TProject *p) { return rotateBy(p, rm270); }, {3, 5}, nullptr, rotateEvents},
    {"Rotate180", [](TProject *p) { return rotateBy(p, rm180); }, {5, 3},
     [](TPoint p) { return TPoint(projectWidth - 1 - p.x, projectHeight - 1 - p.y); }, rotateEvents},
    {"FlipHorizontal", [](TProject *p) { return flipBy(p, fmHorizontal); }, {5, 3},
     [](TPoint p) { return TPoint(projectWidth - 1 - p.x, p.y); }, flipEvents},
    {"FlipVertical", [](TProject *p) { return flipBy(p, fmVertical); }, {5, 3},
     [](TPoint p) { return TPoint(p.x, projectHeight - 1 - p.y); }, flipEvents},
};

INSTANTIATE_TEST_SUITE_P(Operations, CanvasRoundTripTest, ::testing::ValuesIn(canvasCases),
                         [](const ::testing::TestParamInfo<TCanvasCase> &info) { return info.param.name; });

// What a canvas turn must leave whole: the project's state, and what has the project's size
// beside the layers.
std::string turnedState(TProject &project)
{
    // A text that can be compared between projects built separately. rfind with position 0 tests
    // whether the line starts with the given word; such a line is cut down to that word, which
    // removes the id.
    std::string state;
    // Layers are told apart by their place: each project made afresh gives them new ids.
    for (const std::string &line : projectStateLines(project))
        state += (line.rfind("layer ", 0) == 0 ? std::string("layer") : line) + '\n';
    const TFrame *spare = project.getSpareFrame(fctIndexedColor);
    state += "spare " + std::to_string(spare->width()) + "x" + std::to_string(spare->height()) + ":";
    for (int32_t y = 0; y < spare->height(); ++y)
        for (int32_t x = 0; x < spare->width(); ++x)
            state += " " + std::to_string(spare->getPixel(x, y));
    const TBooleanMap *modified = project.modificationMap();
    // For this map and the selection backup only the sizes are compared, not the contents. The
    // backup may be absent, which counts as a state of its own.
    state += "\nmodification map " + std::to_string(modified->width()) + "x" + std::to_string(modified->height());
    const TBooleanMap *kept = project.pixelSelection()->mapBackup();
    state += "\nselection backup " + (kept ? std::to_string(kept->width()) + "x" + std::to_string(kept->height())
                                             : std::string("none"));
    return state + '\n';
}

// Each way a canvas turn is made, run with every allocation failing in turn: it either completes
// or reports that it could not and leaves everything as it was; the undo step tells the user once.
TEST_F(CanvasOperationTest, TurnsAreAllOrNothingWhenTheMemoryRunsOut)
{
    // The installer gets a pointer to this object, so it is declared after it and destroyed before
    // it.
    TScriptedDialogService dialogs;
    TDialogServiceInstaller installDialogs(&dialogs);
    // One level at which a turn can be started, from the bare layer stack up to the history. For
    // the undo and redo steps, "turned" means that the step itself went through.
    struct Step {
        const char *name;
        // Made before the step runs, without failures.
        std::function<void(TProject &, TRotationMode)> prepare;
        // Whether the step reports that it turned the canvas.
        std::function<bool(TProject &, TRotationMode)> run;
        // The step tells the user itself when it fails.
        bool reports;
    };
    // Returns nothing, so that the ASSERT inside is allowed and the lambda fits the prepare
    // function.
    const auto record = [](TProject &p, TRotationMode r) {
        std::unique_ptr<TCanvasRotateOperation> operation = TCanvasRotateOperation::execute(&p, r);
        ASSERT_NE(operation, nullptr);
        p.operationHistory()->append(std::move(operation));
    };
    const Step steps[] = {
        {"layer stack", nullptr, [](TProject &p, TRotationMode r) { return p.getLayerStack().rotate(r); }, false},
        {"project", nullptr, [](TProject &p, TRotationMode r) { return p.rotate(r); }, false},
        {"operation",
         nullptr,
         [](TProject &p, TRotationMode r) {
             std::unique_ptr<TCanvasRotateOperation> operation = TCanvasRotateOperation::execute(&p, r);
             if (!operation)
                 return false;
             // This runs under the failing allocations too, so memory refused while the history
             // grows is covered as well.
             p.operationHistory()->append(std::move(operation));
             return true;
         },
         true},
        {"undo", record,
         [](TProject &p, TRotationMode) {
             p.operationHistory()->undo();
             // The outcome is read from the position: 0 means that the undo went through, 1 that
             // it was refused. For redo it is the other way round.
             return p.operationHistory()->getPosition() == 0;
         },
         true},
        {"redo",
         [&record](TProject &p, TRotationMode r) {
             // Recording and undoing leaves the canvas as it was, with one operation waiting to be
             // redone.
             record(p, r);
             p.operationHistory()->undo();
         },
         [](TProject &p, TRotationMode) {
             p.operationHistory()->redo();
             return p.operationHistory()->getPosition() == 1;
         },
         true},
    };
    TAllocationFailure failure;
    for (TRotationMode rotation : {rm90, rm180, rm270}) {
        for (const Step &step : steps) {
            SCOPED_TRACE(::testing::Message() << step.name << ", rotation " << int(rotation));
            // The step once without failures gives what a completed turn leaves.
            buildProject();
            if (step.prepare)
                step.prepare(*project, rotation);
            ASSERT_TRUE(step.run(*project, rotation));
            const std::string completed = turnedState(*project);
            dialogs.clearCalls();

            int32_t refusals = 0;
            // There is no upper bound, as the number of allocations is not known beforehand. The
            // loop ends with the first n that the step never reaches, and that last pass runs
            // without a failure.
            for (int32_t n = 0;; ++n) {
                SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
                // A new project each time, so that a turn that went through does not carry over
                // into the next pass.
                buildProject();
                if (step.prepare)
                    step.prepare(*project, rotation);
                // Taken after the preparation: for the undo step this is the turned canvas, not
                // the one just built.
                const std::string before = turnedState(*project);
                bool turned = false;
                const bool reached = failure.run(n, [&] { turned = step.run(*project, rotation); });
                // Counted and cleared before the checks, so that a message belongs to this pass
                // alone.
                const std::size_t told = dialogs.callCount(TScriptedDialogService::ckMessageDlg);
                dialogs.clearCalls();
                if (!reached) {
                    EXPECT_TRUE(turned);
                }
                // A refused allocation need not stop the turn. If the step reports success all the
                // same, the result has to equal that of a run without failures, and no message may
                // appear.
                if (turned) {
                    EXPECT_EQ(turnedState(*project), completed);
                    EXPECT_EQ(told, 0u);
                } else {
                    ++refusals;
                    EXPECT_EQ(turnedState(*project), before);
                    EXPECT_EQ(told, step.reports ? 1u : 0u);
                }
                if (!reached)
                    break;
            }
            // Only a half turn of the layers alone needs no memory (the pixels reverse in place).
            const bool needsMemory = rotation != rm180 || std::string(step.name) != "layer stack";
            // Guards against a test that proves nothing: where memory is needed, at least one
            // refusal must have been seen.
            EXPECT_EQ(refusals > 0, needsMemory);
        }
    }
}

// A null project gives a null operation and no crash, so callers have to check the result before
// they append it.
TEST_F(CanvasOperationTest, ExecuteWithoutAProjectGivesNoOperation)
{
    EXPECT_EQ(TCanvasRotateOperation::execute(nullptr, rm90), nullptr);
    EXPECT_EQ(TCanvasFlipOperation::execute(nullptr, fmVertical), nullptr);
}

} // namespace
