#pragma once

// Shared set-up of the fill tool tests: the globals the fill tools read, replaced for a test and
// put back after it, and the one-pixel brush they paint with.

#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/ToolSettings.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeSettings.h"

#include <gtest/gtest.h>

#include <memory>

namespace tooltest {

// The presets, the shared UI values (with the given foreground colour), the paint mode settings
// and the fill settings.
class TFillToolGlobals {
public:
    void install(uint8_t foreground)
    {
        FSavedPresets = appPresets;
        FSavedUiValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        sharedGlobalUIValues->setForegroundDrawingColor(foreground);
        FSavedPaintModeSettings = std::move(paintModeSettings);
        paintModeSettings = std::make_unique<TPaintModeSettings>();
        FSavedFillSettings = std::move(shapeFillModeSettings);
        shapeFillModeSettings = std::make_unique<TShapeFillModeSettings>();
    }
    void restore()
    {
        shapeFillModeSettings = std::move(FSavedFillSettings);
        paintModeSettings = std::move(FSavedPaintModeSettings);
        sharedGlobalUIValues = std::move(FSavedUiValues);
        appPresets = FSavedPresets;
    }

private:
    TAppPresets FSavedPresets;
    std::unique_ptr<TSharedGlobalUIValues> FSavedUiValues;
    std::unique_ptr<TPaintModeSettings> FSavedPaintModeSettings;
    std::unique_ptr<TShapeFillModeSettings> FSavedFillSettings;
};

// A one-pixel brush of the ink colour.
inline void makeInkBrush(std::unique_ptr<TBitmapBrush> &brush, uint8_t ink)
{
    brush = std::make_unique<TBitmapBrush>();
    ASSERT_TRUE(brush->resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
    brush->getFrame(fctIndexedColor, 1)->fill(ink);
    brush->setColors(ink, 0);
}

} // namespace tooltest
