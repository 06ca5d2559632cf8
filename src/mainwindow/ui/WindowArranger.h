#pragma once

#include "core/Rectangle.h"

#include <vector>

class TBaseForm;
class TToolingForm;

// Lays tool windows out in up to three columns (left, middle, right) that fill a target area on
// the screen, and snaps windows against the main window and each other. It borrows the windows.
class TWindowArranger {
public:
    // mainWindow: the snap target standing for the main window's work area (may be null).
    explicit TWindowArranger(TBaseForm *mainWindow = nullptr) : FMainWindow(mainWindow) {}

    // The columns are given.
    void registerWindows(const std::vector<TToolingForm *> &left, const std::vector<TToolingForm *> &middle,
                         const std::vector<TToolingForm *> &right, bool ignorePinned);
    // The columns are decided from the windows' positions when arranging.
    void registerWindows(const std::vector<TToolingForm *> &windows, bool ignorePinned);
    void arrangeWindows(const TRectangle &targetAreaAtScreen);
    void autoSnapWindows(const std::vector<TToolingForm *> &windowsToSnap);

    const std::vector<TToolingForm *> &leftWindows() const { return FLeftWindowList; }
    const std::vector<TToolingForm *> &middleWindows() const { return FMiddleWindowList; }
    const std::vector<TToolingForm *> &rightWindows() const { return FRightWindowList; }
    const std::vector<TToolingForm *> &allWindows() const { return FAllWindowList; }

private:
    // Brings windows that reach past the main window's work area back into it (after snapping).
    void keepInsideWorkArea(const std::vector<TToolingForm *> &windows);
    void layoutColumn(const std::vector<TToolingForm *> &column, int32_t x, int32_t width);

    TBaseForm *FMainWindow;
    std::vector<TToolingForm *> FLeftWindowList;
    std::vector<TToolingForm *> FMiddleWindowList;
    std::vector<TToolingForm *> FRightWindowList;
    std::vector<TToolingForm *> FAllWindowList;
    TRectangle FTargetAreaAtScreen;
};
