// Commands that run out of memory half-way, in the whole program as it starts itself: what the
// user sees afterwards is painted from frames that still hold their pixels.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include <QFileDialog>

#include "core/MemoryAllocationHook.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ImageFileAccessor.h"

namespace {

class LowMemoryTest : public ProgramLifetimeTest {
protected:
    void TearDown() override
    {
        setMemoryAllocationHookForTesting(nullptr);
        ProgramLifetimeTest::TearDown();
    }
};

// The size of the test picture: no other block the commands take has this many bytes.
constexpr int32_t pictureWidth = 61;
constexpr int32_t pictureHeight = 47;

bool refuseFramesOfThePicture(int64_t bytes)
{
    return bytes != int64_t(pictureWidth) * pictureHeight;
}

// Turning an image layer into an animation layer needs a frame for every frame number; when they
// cannot all be had, the layer stays an image layer, the user is told, and every frame shown
// still has its pixels.
TEST_F(LowMemoryTest, AnImageLayerThatCannotGetItsFramesStaysAnImageLayer)
{
    TFrame picture;
    ASSERT_TRUE(picture.resize(pictureWidth, pictureHeight));
    picture.fill(3);
    const QString fileName = FHome.filePath(QStringLiteral("picture.png"));
    TImageFileAccessor *writer = fileAccessorManager()->getImageFileAccessor(QStringLiteral("png"), false, true);
    ASSERT_NE(writer, nullptr);
    writer->setProject(nullptr);
    writer->reset();
    writer->setFilename(fileName);
    ASSERT_EQ(writer->writeImage(&picture, nullptr, QString()), QString());

    TProject *project = open(fileName);
    ASSERT_NE(project, nullptr);
    FForm->triggerItem("miInsertFrame");
    FForm->triggerItem("miInsertFrame");
    FForm->triggerItem("miNewSingleImageLayer");
    letTimePass();
    ASSERT_EQ(project->getFrameCount(), 3);
    TProjectLayer *layer = project->getLayerStack().getActiveLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->layerType(), TProjectLayer::ltSingleFrame);
    project->setActiveFrameIndex(3);
    letTimePass();

    const int seenBefore = int(FAnswerer.seen.size());
    FAnswerer.messageBoxesExpected = true;
    setMemoryAllocationHookForTesting(refuseFramesOfThePicture);
    FForm->triggerItem("miTurnIntoAnimation");
    setMemoryAllocationHookForTesting(nullptr);
    lookAtEverything();

    EXPECT_EQ(layer->layerType(), TProjectLayer::ltSingleFrame);
    EXPECT_EQ(messageBoxesSince(seenBefore), 1) << "the user was not told once: "
                                                << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    for (int32_t f = 1; f <= project->getFrameCount(); ++f) {
        const TFrame *frame = layer->framePlanes()->getFrame(fctIndexedColor, f);
        ASSERT_NE(frame, nullptr) << f;
        EXPECT_EQ(frame->width(), pictureWidth) << f;
        EXPECT_EQ(frame->height(), pictureHeight) << f;
        EXPECT_NE(frame->Picture.Address(), nullptr) << f;
    }

    // With the memory there, the same command turns it.
    FForm->triggerItem("miTurnIntoAnimation");
    lookAtEverything();
    EXPECT_EQ(layer->layerType(), TProjectLayer::ltMultiFrame);
}

} // namespace
