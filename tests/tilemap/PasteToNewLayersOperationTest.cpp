#include <gtest/gtest.h>

#include <string>

#include "FloatingTestProject.h"
#include "core/TextTable.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/FrameClipboard.h"
#include "tilemap/PasteToNewLayersOperation.h"

namespace {

class PasteToNewLayersOperationTest : public FrameTransformTestBase {
protected:
    // Copies a 3 x 2 block of every layer of a fresh project of `layers` layers; the project is
    // then replaced by the caller's.
    void fillClipboard(int32_t layers)
    {
        makeProject(8, 8, 1, layers);
        selectRectangle(TRectangle::fromValues(1, 1, 3, 2));
        ASSERT_TRUE(FClipboard.copySelectedPixels(*FProject, false, false));
    }
    // Top to bottom, joined so that a mismatch reads well.
    std::string layerIds() const
    {
        QStringList ids;
        for (const auto &layer : FProject->getLayerStack().layers())
            ids << layer->id();
        return ids.join(' ').toStdString();
    }
    QStringList floatingLayerIds() const { return definition().pixelData()->getLayerIds(); }
    QStringList stackIds() const
    {
        return QString::fromStdString(layerIds()).split(' ');
    }
    std::size_t messageBoxes() { return dialogs().callCount(TScriptedDialogService::ckMessageDlg); }

    void TearDown() override
    {
        // The copied block is a definition of its own, listening to the event queue.
        FClipboard.clear();
        FrameTransformTestBase::TearDown();
    }

    TFrameClipboard FClipboard;
};

// Two clipboard layers land in two new layers, in order, as one undoable step; redo brings the
// same layers back in the same places.
TEST_F(PasteToNewLayersOperationTest, PastesEachClipboardLayerIntoANewLayer)
{
    fillClipboard(2);
    makeProject(8, 8, 1, 2);
    const std::string idsBefore = layerIds();
    const QString activeBefore = FProject->getLayerStack().getActiveLayer()->id();

    std::unique_ptr<TPasteToNewLayersOperation> operation =
        TPasteToNewLayersOperation::execute(*FProject, FClipboard, FProject->getSizeAsRectangle());
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->addedLayerCount(), 2);
    history().append(std::move(operation));
    history().closeCombinedOperation();

    const std::string idsAfter = layerIds();
    const QStringList stackAfter = stackIds();
    ASSERT_EQ(stackAfter.size(), 4);
    ASSERT_TRUE(definition().isActive());
    const QStringList floating = floatingLayerIds();
    ASSERT_EQ(floating.size(), 2);
    for (const QString &id : floating)
        EXPECT_EQ(idsBefore.find(id.toStdString()), std::string::npos) << id.toStdString();
    // The first clipboard layer goes to the upper new layer, the second to the one below it.
    EXPECT_EQ(stackAfter.indexOf(floating[1]), stackAfter.indexOf(floating[0]) + 1);
    EXPECT_EQ(definition().offset(), TPoint(1, 1));

    history().undo();
    EXPECT_EQ(layerIds(), idsBefore);
    EXPECT_FALSE(definition().isActive());
    EXPECT_EQ(FProject->getLayerStack().getActiveLayer()->id(), activeBefore);

    history().redo();
    EXPECT_EQ(layerIds(), idsAfter);
    ASSERT_TRUE(definition().isActive());
    EXPECT_EQ(floatingLayerIds().join(' ').toStdString(), floating.join(' ').toStdString());

    // Anchored, each new layer holds its clipboard layer's pixels where they were copied from.
    TFloatingSelectionUtils::fixate(*FProject, false, false);
    TProjectLayerStack &stack = FProject->getLayerStack();
    for (int32_t i = 0; i < 2; ++i) {
        const TFrame &target = *stack.getLayerById(floating[i])->framePlanes()->getFrame(fctIndexedColor, 1);
        EXPECT_EQ(target.getPixel(1, 1), seed(i, 1, 1, 1)) << i;
        EXPECT_EQ(target.getPixel(3, 2), seed(i, 1, 3, 2)) << i;
    }
}

// A project holds at most 256 layers: the paste is refused, with a message and nothing changed,
// when the new layers would pass that.
TEST_F(PasteToNewLayersOperationTest, RefusedPastTheLayerLimit)
{
    struct TCase {
        int32_t clipboardLayers;
        bool pasted;
    };
    for (const TCase c : {TCase{1, true}, TCase{2, false}}) {
        SCOPED_TRACE(c.clipboardLayers);
        fillClipboard(c.clipboardLayers);
        makeProject(2, 2, 1, 255);
        dialogs().clearCalls();

        std::unique_ptr<TPasteToNewLayersOperation> operation =
            TPasteToNewLayersOperation::execute(*FProject, FClipboard, FProject->getSizeAsRectangle());

        EXPECT_EQ(operation != nullptr, c.pasted);
        EXPECT_EQ(FProject->getLayerStack().count(), c.pasted ? 256 : 255);
        EXPECT_EQ(definition().isActive(), c.pasted);
        if (c.pasted) {
            EXPECT_EQ(messageBoxes(), 0u);
            continue;
        }
        // Only the history's starting entry.
        EXPECT_EQ(history().getCount(), 1);
        EXPECT_FALSE(history().isCombinedOperationOpen());
        ASSERT_EQ(messageBoxes(), 1u);
        EXPECT_EQ(dialogs().calls().back().message.text,
                  getTextValue("STRING_CONST.layers.error.tooMuchLayers"));
    }
}

TEST_F(PasteToNewLayersOperationTest, EmptyClipboardPastesNothing)
{
    makeProject(4, 4, 1, 2);
    const std::string idsBefore = layerIds();

    EXPECT_EQ(TPasteToNewLayersOperation::execute(*FProject, FClipboard, FProject->getSizeAsRectangle()), nullptr);

    EXPECT_EQ(layerIds(), idsBefore);
    EXPECT_FALSE(definition().isActive());
    EXPECT_EQ(messageBoxes(), 0u);
}

} // namespace
