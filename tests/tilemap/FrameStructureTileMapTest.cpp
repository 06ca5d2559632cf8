// Deleting, copying and moving frames of a tile-map project: the tile maps go with their frames,
// and undo brings every frame's cells back with its pixels.

#include "TileUndoTestProject.h"

#include <functional>

#include "history/FrameStructureOperation.h"
#include "history/OperationHistory.h"

namespace {

class FrameStructureTileMapTest : public TileUndoTestBase {
protected:
    // Five frames; frame j shows tile j in its first cell and tile 6 - j in its second, the rest
    // empty, so that no two frames have the same cells.
    TProject *makeFramedProject()
    {
        TProject *project = makeProject(QStringLiteral("frames"), 5);
        for (int32_t j = 1; j <= 5; ++j)
            addSolidTile(*project, uint8_t(10 + j));
        for (int32_t j = 1; j <= 5; ++j) {
            map(*project, j).setTile(0, 0, j);
            map(*project, j).setTile(1, 0, 6 - j);
            project->tileMapEngine()->renderMap(layerId(*project), j);
        }
        return project;
    }

    struct TFrameState {
        std::vector<uint32_t> cells;
        std::vector<int> colors;
        bool operator==(const TFrameState &) const = default;
    };
    static std::vector<TFrameState> frames(TProject &project)
    {
        std::vector<TFrameState> result;
        for (int32_t j = 1; j <= project.getFrameCount(); ++j)
            result.push_back({cells(map(project, j)), cellColors(frame(project, j))});
        return result;
    }
};

TEST_F(FrameStructureTileMapTest, MapCellsFollowTheirFramesAndComeBackOnUndo)
{
    struct TCase {
        const char *name;
        std::function<std::unique_ptr<TProcessedOperation>(TOperationHistory &)> run;
        // The old frame numbers in their new order.
        std::vector<int32_t> order;
    };
    const TCase cases[] = {
        {"delete 2 and 4",
         [](TOperationHistory &history) -> std::unique_ptr<TProcessedOperation> {
             auto operation = std::make_unique<TFrameDeleteOperation>(&history);
             if (!operation->execute({2, 4}).isEmpty())
                 return nullptr;
             return operation;
         },
         {1, 3, 5}},
        {"copy 2 and 5 before 1",
         [](TOperationHistory &history) -> std::unique_ptr<TProcessedOperation> {
             auto operation = std::make_unique<TFrameInsertCopyOperation>(&history);
             if (!operation->execute({2, 5}, 1, 3))
                 return nullptr;
             return operation;
         },
         {2, 5, 1, 2, 3, 4, 5}},
        {"move 1 behind 4",
         [](TOperationHistory &history) -> std::unique_ptr<TProcessedOperation> {
             auto operation = std::make_unique<TFrameMoveOperation>(&history);
             if (!operation->execute({1}, 4, 1))
                 return nullptr;
             return operation;
         },
         {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        FOpen.open.clear();
        FProjects.clear();
        TProject *project = makeFramedProject();
        TOperationHistory &history = *project->operationHistory();
        const std::vector<TFrameState> before = frames(*project);
        ASSERT_EQ(project->tileMapEngine()->checkIntegrity(), QString());

        std::unique_ptr<TProcessedOperation> operation = c.run(history);
        ASSERT_NE(operation, nullptr);
        history.append(std::move(operation));
        const std::vector<TFrameState> after = frames(*project);
        // Every cell still shows the pixels of its frame.
        EXPECT_EQ(project->tileMapEngine()->checkIntegrity(), QString());
        if (!c.order.empty()) {
            ASSERT_EQ(after.size(), c.order.size());
            for (size_t i = 0; i < c.order.size(); ++i)
                EXPECT_EQ(after[i], before[size_t(c.order[i] - 1)]) << "frame " << i + 1;
        } else {
            // The same frames in another order.
            EXPECT_NE(after, before);
            ASSERT_EQ(after.size(), before.size());
            for (const TFrameState &state : after)
                EXPECT_EQ(std::count(after.begin(), after.end(), state), std::count(before.begin(), before.end(), state));
        }

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            history.undo();
            EXPECT_EQ(frames(*project), before);
            EXPECT_EQ(project->tileMapEngine()->checkIntegrity(), QString());
            history.redo();
            EXPECT_EQ(frames(*project), after);
        }
    }
}

} // namespace
