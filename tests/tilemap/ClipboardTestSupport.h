#pragma once

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
#include "core/BooleanMap.h"
#include "core/Notifications.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/FloatingSelectionHooks.h"
#include "tilemap/FrameClipboard.h"

// One GUI application per test program (the clipboard needs one), made on first use under the
// platform the run chose (offscreen in CTest) and kept to the end.
inline QGuiApplication *clipboardTestApplication()
{
    static QGuiApplication *application = [] {
        if (auto *existing = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return existing;
        if (QCoreApplication::instance())
            return static_cast<QGuiApplication *>(nullptr);
        static int argc = 1;
        static char name[] = "karvello-tests";
        static char *argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv); // kept for the whole run
    }();
    return application;
}

inline QClipboard &testSystemClipboard()
{
    return *QGuiApplication::clipboard();
}

// Puts an image on the system clipboard as another program would, optionally with a mark.
inline void putOnSystemClipboard(const QImage &image, const QByteArray &mark = QByteArray())
{
    auto mime = std::make_unique<QMimeData>();
    mime->setImageData(image);
    if (!mark.isNull())
        mime->setData(TFrameClipboard::mimeType, mark);
    testSystemClipboard().setMimeData(mime.release());
}

// Counts the error notifications dispatched while it is installed.
class ErrorNotificationCounter : public TAppEventHandler {
public:
    explicit ErrorNotificationCounter(int *count) : FCount(count) {}
    bool canProcess(TAppEvent &event) override
    {
        auto *notification = dynamic_cast<TNotificationDisplayEvent *>(&event);
        return notification && notification->kind() == nkError;
    }
    void process(TAppEvent &) override { ++*FCount; }

private:
    int *FCount;
};

// Settings in a temporary folder, the event queue, the floating selection hooks (so projects get
// their definition), an empty system clipboard and a count of error notifications.
class ClipboardTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(clipboardTestApplication(), nullptr) << "a non-GUI application object is alive";
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        registerFloatingSelectionHooks();
        FCounter = appEventQueue().addHandler(std::make_unique<ErrorNotificationCounter>(&FErrors));
        testSystemClipboard().clear();
    }
    void TearDown() override
    {
        testSystemClipboard().clear();
        FProjects.clear();
        appEventQueue().removeHandler(FCounter);
        unregisterFloatingSelectionHooks();
    }

    // A project of layerCount animation layers (all selected) whose pixels all differ between
    // positions, frames and layers; colour plane only unless alpha.
    TProject &makeProject(int32_t width, int32_t height, int32_t frameCount, int32_t layerCount, bool alpha = false)
    {
        auto project = std::make_unique<TProject>();
        EXPECT_TRUE(project->setSize(width, height, frameCount));
        TProjectLayerStack &stack = project->getLayerStack();
        while (stack.count() < layerCount)
            stack.appendLayer(TProjectLayer::ltMultiFrame);
        if (alpha)
            EXPECT_TRUE(project->enableAlpha(true, 8));
        for (int32_t k = 0; k < stack.count(); ++k)
            for (int32_t f = 1; f <= frameCount; ++f) {
                TFrame &frame = colorFrame(*stack.layerAt(k), f);
                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < width; ++x)
                        frame.setPixel(x, y, uint8_t(1 + (x + 3 * y + 17 * f + 51 * k) % 250));
            }
        stack.selectAll();
        project->setActiveFrameIndex(1);
        FProjects.push_back(std::move(project));
        return *FProjects.back();
    }

    static TFrame &colorFrame(const TProjectLayer &layer, int32_t frame)
    {
        return *layer.framePlanes()->getFrame(fctIndexedColor, frame);
    }

    static void selectRectangle(TProject &project, const TRectangle &area)
    {
        project.enablePixelSelection(true);
        TBooleanMap &map = *project.pixelSelection()->map();
        map.clear();
        map.fill(area, true);
        project.pixelSelection()->backup();
    }

    QTemporaryDir FHome;
    std::vector<std::unique_ptr<TProject>> FProjects;
    TAppEventHandler *FCounter = nullptr;
    int FErrors = 0;
};
