#include <gtest/gtest.h>

#include "LayerTestLayout.h"
#include "history/AddLayerOperation.h"
#include "history/OperationHistory.h"

namespace {

class AddLayerOperationTest : public ::testing::Test {
protected:
    THistoryTestEnvironment env;
};

// Appends the operation and steps it back and forth through the history, checking that undo
// restores the state from before and redo the state from after, with the same layer id.
void expectUndoRedoExact(TProject &project, const TLayerStackSnapshot &before,
                         std::unique_ptr<TAddLayerOperation> operation)
{
    ASSERT_TRUE(operation);
    const QString id = operation->layerId();
    ASSERT_FALSE(id.isEmpty());
    TOperationHistory &history = *project.operationHistory();
    history.append(std::move(operation));
    const TLayerStackSnapshot after(project);
    for (int round = 0; round < 2; ++round) {
        history.undo();
        EXPECT_TRUE(before.matches(project));
        EXPECT_EQ(project.getLayerStack().getLayerById(id), nullptr);
        history.redo();
        EXPECT_TRUE(after.matches(project));
        ASSERT_NE(project.getLayerStack().getLayerById(id), nullptr);
        EXPECT_EQ(project.getLayerStack().getActiveLayer()->id(), id);
    }
}

TEST_F(AddLayerOperationTest, PlainLayerGoesAboveTheActiveLayerAndComesBackWithItsId)
{
    struct TCase {
        const char *layout;
        TProjectLayer::TLayerType type;
        const char *expected;
    };
    const TCase cases[] = {
        {"a b* c", TProjectLayer::ltMultiFrame, "a + b c"},
        {"a b* c", TProjectLayer::ltSingleFrame, "a + b c"},
        // Inside a group the new layer joins it; an opened group takes it as first member.
        {"G a:G* b:G", TProjectLayer::ltMultiFrame, "G +:G a:G b:G"},
        {"a G* b:G", TProjectLayer::ltMultiFrame, "a G +:G b:G"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.layout);
        auto project = createLayoutProject(QString::fromLatin1(c.layout));
        ASSERT_TRUE(project);
        const TLayerStackSnapshot before(*project);
        auto operation = TAddLayerOperation::execute(*project, c.type, false);
        ASSERT_TRUE(operation);
        EXPECT_EQ(layoutOf(*project, namesOf(QString::fromLatin1(c.layout))), QString::fromLatin1(c.expected));
        TProjectLayer *added = project->getLayerStack().getLayerById(operation->layerId());
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->layerType(), c.type);
        EXPECT_EQ(project->getLayerStack().getActiveLayer(), added);
        expectUndoRedoExact(*project, before, std::move(operation));
    }
}

TEST_F(AddLayerOperationTest, GroupTakesInTheSelectedLayers)
{
    struct TCase {
        const char *layout;
        bool force;
        const char *expected;
    };
    const TCase cases[] = {
        // Three selected layers follow the new group in their stack order, as its members.
        {"a* b c* d*", false, "+ a:+ c:+ d:+ b"},
        // A selected layer inside a selected group stays in that group; the whole group moves.
        {"a* G* x:G y:G* b", false, "+ a:+ G:+ x:G y:G b"},
        // Members from another group are taken out of it.
        {"G x:G* y:G c*", false, "G +:G x:+ c:+ y:G"},
        // One layer without forced grouping: the group goes in above it and nothing moves.
        {"a b* c", false, "a + b c"},
        // ... and as first member of a selected opened group.
        {"a G* x:G", false, "a G +:G x:G"},
        // Forced, one layer becomes the group's member.
        {"a b* c", true, "a + b:+ c"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.layout);
        auto project = createLayoutProject(QString::fromLatin1(c.layout));
        ASSERT_TRUE(project);
        const TLayerStackSnapshot before(*project);
        auto operation = TAddLayerOperation::execute(*project, TProjectLayer::ltGroup, c.force);
        ASSERT_TRUE(operation);
        EXPECT_EQ(layoutOf(*project, namesOf(QString::fromLatin1(c.layout))), QString::fromLatin1(c.expected));
        TProjectLayer *group = project->getLayerStack().getLayerById(operation->layerId());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->layerType(), TProjectLayer::ltGroup);
        EXPECT_EQ(project->getLayerStack().getActiveLayer(), group);
        expectUndoRedoExact(*project, before, std::move(operation));
    }
}

TEST_F(AddLayerOperationTest, GroupWithoutSelectionInsertsNothing)
{
    // The stack counts the active layer as selected when nothing else is, so only a stack
    // without layers has nothing to group.
    auto project = createLayoutProject(QStringLiteral("a"));
    ASSERT_TRUE(project);
    TProjectLayerStack &stack = project->getLayerStack();
    stack.removeLayer(stack.layerAt(0));
    ASSERT_EQ(stack.count(), 0);
    EXPECT_EQ(TAddLayerOperation::execute(*project, TProjectLayer::ltGroup, true), nullptr);
    EXPECT_EQ(stack.count(), 0);
}

// Records what the tile-map hook was asked and stands in for the maps' own undo step.
class TRecordingTileMapLayerOperations : public ITileMapLayerOperations {
public:
    class TStep : public TProcessedOperation {
    public:
        TStep(TOperationHistory *history, QStringList &log) : TProcessedOperation(history, QString()), FLog(log) {}
        bool undo() override
        {
            FLog << QStringLiteral("undo");
            return true;
        }
        bool redo() override { return true; }

    private:
        QStringList &FLog;
    };

    std::unique_ptr<TProcessedOperation> executeAddLayer(TProject &project, const QString &layerId) override
    {
        log << QStringLiteral("add ") + layerId;
        return std::make_unique<TStep>(project.operationHistory(), log);
    }
    std::unique_ptr<TProcessedOperation> executeRemoveLayer(TProject &, const QString &) override { return nullptr; }
    std::unique_ptr<TProcessedOperation> executeTurnToMultiMapLayer(TProject &, const QString &) override
    {
        return nullptr;
    }
    std::unique_ptr<TProcessedOperation> executeTurnToSingleMapLayer(TProject &, const QString &, int32_t) override
    {
        return nullptr;
    }

    QStringList log;
};

TEST_F(AddLayerOperationTest, TileMapProjectAddsAndRemovesTheLayersMaps)
{
    TRecordingTileMapLayerOperations tileMaps;
    setTileMapLayerOperations(&tileMaps);
    auto project = createLayoutProject(QStringLiteral("a* b"));
    ASSERT_TRUE(project);
    project->projectType = ptTileMap;
    auto operation = TAddLayerOperation::execute(*project, TProjectLayer::ltMultiFrame, false);
    ASSERT_TRUE(operation);
    const QString id = operation->layerId();
    project->operationHistory()->append(std::move(operation));
    project->operationHistory()->undo();
    project->operationHistory()->redo();
    // A group has no maps.
    project->operationHistory()->append(TAddLayerOperation::execute(*project, TProjectLayer::ltGroup, false));
    setTileMapLayerOperations(nullptr);
    EXPECT_EQ(tileMaps.log, (QStringList{QStringLiteral("add ") + id, QStringLiteral("undo"), QStringLiteral("add ") + id}));
}

} // namespace
