#pragma once

// The set-up of the 3-D animation dialog tests: the draw-tool test project (2 layers x 4 frames of
// 16 x 12, a 3 x 3 brush of colour 200, the test drawing framework), the widget application, a
// settings store in the test's home and the focal length put back afterwards.

#include "../core/WidgetTestApplication.h"
#include "DrawToolTestSupport.h"
#include "core/Geometry3d.h"
#include "tools/ui/DlgCreate3DAnimation.h"

#include <QSettings>

#include <vector>

class Create3DAnimationDialogTest : public DrawToolTestBase {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        DrawToolTestBase::SetUp();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FEnvironment.home().filePath("config"));
        FSavedFocalLength = focalLength;
    }
    void TearDown() override
    {
        freeCreate3DAnimationDialog();
        processEventsUntil([] { return false; }, 3);
        focalLength = FSavedFocalLength;
        DrawToolTestBase::TearDown();
    }

    // The colour indices of one frame of the active layer, row by row.
    std::vector<uint8_t> framePixels(int32_t frame)
    {
        std::vector<uint8_t> result;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                result.push_back(pixel(frame, x, y));
        return result;
    }

private:
    int32_t FSavedFocalLength = 500;
};
