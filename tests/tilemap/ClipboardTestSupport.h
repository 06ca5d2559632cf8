#pragma once

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <memory>
#include <vector>

#include "FloatingTestProject.h"
#include "core/WidgetTestApplication.h"
#include "tilemap/FrameClipboard.h"

// One GUI application per test program (the clipboard needs one), made on first use under the
// platform the run chose (offscreen in CTest) and kept to the end. A widget application, as the
// window tests of this program need one too.
inline QGuiApplication *clipboardTestApplication()
{
    return widgetTestApplication();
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

// A floating-selection test with the GUI application and an empty system clipboard.
class ClipboardTestBase : public FloatingTestProject {
protected:
    void SetUp() override
    {
        ASSERT_NE(clipboardTestApplication(), nullptr) << "a non-GUI application object is alive";
        FloatingTestProject::SetUp();
        testSystemClipboard().clear();
    }
    void TearDown() override
    {
        testSystemClipboard().clear();
        FloatingTestProject::TearDown();
    }

    // A project of layerCount animation layers (all selected) whose pixels all differ between
    // positions, frames and layers; colour plane only unless alpha.
    TProject &makeProject(int32_t width, int32_t height, int32_t frameCount, int32_t layerCount, bool alpha = false)
    {
        TProject &project = FloatingTestProject::makeProject(layerCount, frameCount, width, height, alpha);
        fillPixels(project, [](int32_t k, int32_t f, int32_t x, int32_t y) {
            return uint8_t(1 + (x + 3 * y + 17 * f + 51 * k) % 250);
        });
        return project;
    }

    static TFrame &colorFrame(const TProjectLayer &layer, int32_t frame)
    {
        return *layer.framePlanes()->getFrame(fctIndexedColor, frame);
    }

    static void selectRectangle(TProject &project, const TRectangle &area)
    {
        FloatingTestProject::selectRectangle(project, area);
        project.pixelSelection()->backup();
    }

    // Error notifications dispatched so far.
    int errors() const { return FRecorder->count(nkError); }
};
