#pragma once

// A 12 x 8 project filled with colour 50 (its backup taken), a paint-mode draw handler and solid
// brushes: the set-up of the tests that stamp brush lines and curves straight into a frame.

#include "core/SharedGlobalUIValues.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeDrawHandler.h"
#include "painting/PaintModeSettings.h"
#include "project/Project.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <vector>

inline std::unique_ptr<TBitmapBrush> solidBrush(int32_t w, int32_t h, uint8_t value, int32_t frames = 1)
{
    auto brush = std::make_unique<TBitmapBrush>();
    EXPECT_TRUE(brush->resize(w, h, frames, TPlaneTypeSet{fctIndexedColor}));
    brush->setColors(value, 0);
    for (int32_t f = 1; f <= frames; ++f)
        brush->getFrame(fctIndexedColor, f)->fill(value);
    brush->handle.handleType = bhtTopLeft;
    return brush;
}

class BrushStrokeTestProject : public ::testing::Test {
protected:
    static constexpr uint8_t backgroundColor = 50;

    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FSavedUiValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(12, 8, 1));
        color()->fill(backgroundColor);
        project->backupActiveFrameData();
        project->clearModificationMap();
    }
    void TearDown() override
    {
        project.reset();
        sharedGlobalUIValues = std::move(FSavedUiValues);
    }

    TFrame *color() const { return project->getSelectedFramePlane(fctIndexedColor); }

    // Loads the handler for painting the brush in PMPaint.
    void prepareHandler(TBitmapBrush &brush)
    {
        handler.setPaintModeSettings(&settings);
        handler.prepare(project.get(), &brush, TPoint(0, 0), PMPaint, false, false);
        handler.prepareStroke();
    }

    // The pixels no longer of the background colour, row by row.
    std::vector<TPoint> paintedPixels() const
    {
        std::vector<TPoint> result;
        for (int32_t y = 0; y < color()->height(); ++y)
            for (int32_t x = 0; x < color()->width(); ++x)
                if (color()->getPixel(x, y) != backgroundColor)
                    result.emplace_back(x, y);
        return result;
    }

    QTemporaryDir FHome;
    std::unique_ptr<TSharedGlobalUIValues> FSavedUiValues;
    std::unique_ptr<TProject> project;
    TPaintModeSettings settings;
    TPaintModeDrawHandler handler;
};
