#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "history/CanvasOperation.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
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
        project = std::make_unique<TProject>();
        TProjectLayerStack &stack = project->getLayerStack();
        layers.push_back(stack.getActiveLayer());
        layers.push_back(stack.appendLayer(L::ltMultiFrame));
        ASSERT_NE(layers[1], nullptr);
        ASSERT_TRUE(project->setSize(projectWidth, projectHeight, 2));
        ASSERT_TRUE(project->enableAlpha(true, 8));
        for (int32_t l = 0; l < 2; ++l)
            for (int32_t f = 1; f <= 2; ++f)
                for (int32_t y = 0; y < projectHeight; ++y)
                    for (int32_t x = 0; x < projectWidth; ++x) {
                        TFrame *alpha = layers[size_t(l)]->framePlanes()->getFrame(fctAlpha, f);
                        frameOf(l, f)->setPixel(x, y, uint8_t(1 + x + y * projectWidth + 20 * f + 50 * l));
                        alpha->setPixel(x, y, uint8_t(255 - x - 7 * y - l));
                    }
        ASSERT_TRUE(project->createSpareFrame());
        project->getSpareFrame(fctIndexedColor)->setPixel(4, 0, 99);
        ASSERT_TRUE(project->enablePixelSelection(true));
        project->pixelSelection()->map()->clear();
        project->pixelSelection()->map()->setValue(0, 0);
        project->pixelSelection()->map()->setValue(1, 0);
        project->pixelSelection()->map()->setValue(4, 2);
        project->setActiveFrameIndex(1);
        project->operationHistory()->clear();
    }
    void TearDown() override
    {
        layers.clear();
        project.reset();
    }

    TFrame *frameOf(int32_t layer, int32_t frame) const
    {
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
        return TPoint(-1, -1);
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> project;
    std::vector<L *> layers;
};

struct TCanvasCase {
    const char *name;
    std::function<std::unique_ptr<TProcessedOperation>(TProject *project)> execute;
    TPoint size;
    // Where pixel (x, y) of the old canvas lands; null where the direction is the project's concern.
    std::function<TPoint(TPoint)> destination;
    TUiUpdateElementsSet events;
};

void PrintTo(const TCanvasCase &c, std::ostream *os)
{
    *os << c.name;
}

class CanvasRoundTripTest : public CanvasOperationTest, public ::testing::WithParamInterface<TCanvasCase> {};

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
    if (c.destination) {
        const TPoint to = c.destination(TPoint(2, 0));
        EXPECT_EQ(frameOf(1, 2)->getPixel(to.x, to.y), 1 + 2 + 20 * 2 + 50);
        EXPECT_TRUE(project->pixelSelection()->map()->getValue(c.destination(TPoint(4, 2)).x,
                                                               c.destination(TPoint(4, 2)).y));
        EXPECT_EQ(sparePixel(), c.destination(spareBefore));
    }
    std::vector<TUiUpdateElementsSet> updates;
    class TRecorder : public TAppEventHandler {
    public:
        explicit TRecorder(std::vector<TUiUpdateElementsSet> *updates) : FUpdates(updates) {}
        bool canProcess(TAppEvent &event) override { return dynamic_cast<TUiUpdateEvent *>(&event) != nullptr; }
        void process(TAppEvent &event) override
        {
            FUpdates->push_back(static_cast<TUiUpdateEvent &>(event).elements());
        }

    private:
        std::vector<TUiUpdateElementsSet> *FUpdates;
    };
    TAppEventQueue queue;
    queue.addHandler(std::make_unique<TRecorder>(&updates));
    operation->applyEvents(queue, false);
    EXPECT_EQ(updates, std::vector<TUiUpdateElementsSet>{c.events});
    history->append(std::move(operation));

    const std::string after = projectStateDump(*project);
    ASSERT_NE(after, before);
    history->undo();
    EXPECT_EQ(projectStateDump(*project), before);
    EXPECT_EQ(sparePixel(), spareBefore);
    history->redo();
    EXPECT_EQ(projectStateDump(*project), after);
    history->undo();
    EXPECT_EQ(projectStateDump(*project), before);
    EXPECT_EQ(history->getPosition(), 0);
}

const TUiUpdateElementsSet rotateEvents{ueAllProjectElements};
const TUiUpdateElementsSet flipEvents{ueActiveFramePixelDisplay, uePixelSelectionChanged, ueTileLibrary};

std::unique_ptr<TProcessedOperation> rotateBy(TProject *project, TRotationMode mode)
{
    return TCanvasRotateOperation::execute(project, mode);
}

std::unique_ptr<TProcessedOperation> flipBy(TProject *project, TFlipMode mode)
{
    return TCanvasFlipOperation::execute(project, mode);
}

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

TEST_F(CanvasOperationTest, ExecuteWithoutAProjectGivesNoOperation)
{
    EXPECT_EQ(TCanvasRotateOperation::execute(nullptr, rm90), nullptr);
    EXPECT_EQ(TCanvasFlipOperation::execute(nullptr, fmVertical), nullptr);
}

} // namespace
