#pragma once

#include "core/ShortCut.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TCustomIniFile;

// One window's place in a layout. The bounds are the window's geometry without the window
// manager's frame, so that a layout applied and captured again is the same layout.
struct TWindowPositionSettings {
    enum : int32_t { stateNormal = 0, stateMinimized = 1, stateMaximized = 2 };

    int32_t state = stateNormal;
    int32_t top = 0;
    int32_t left = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool pinned = false;
    bool visible = false;

    bool isValid() const { return width > 50 && height > 50; }
    void reset() { *this = TWindowPositionSettings(); }
    bool positionEquals(const TWindowPositionSettings &other) const
    {
        return left == other.left && top == other.top && width == other.width && height == other.height;
    }
    // The state is not compared: a maximised main window is the same arrangement.
    bool equals(const TWindowPositionSettings &other) const
    {
        return positionEquals(other) && visible == other.visible && pinned == other.pinned;
    }
};

// The eight arranged windows, in the stored order.
struct TAppWindowPositions {
    enum TWindowIndex : uint8_t {
        wiMain,
        wiMagnify,
        wiPreview,
        wiFloatingPalette,
        wiLayers,
        wiBrushContainer,
        wiToolOptions,
        wiTilePalette,
        wiCount
    };

    TWindowPositionSettings main;
    TWindowPositionSettings magnify;
    TWindowPositionSettings preview;
    TWindowPositionSettings floatingPalette;
    TWindowPositionSettings layers;
    TWindowPositionSettings brushContainer;
    TWindowPositionSettings toolOptions;
    TWindowPositionSettings tilePalette;

    TWindowPositionSettings &entry(TWindowIndex index);
    const TWindowPositionSettings &entry(TWindowIndex index) const;
    bool isValid() const { return main.isValid(); }
    void reset();
    bool equals(const TAppWindowPositions &other) const;
};

struct TWindowLayout {
    QString name;
    TShortCut shortCut = scNone;
    TAppWindowPositions windowPositions;

    bool isValid() const { return !name.isEmpty() && windowPositions.isValid(); }
    void reset() { *this = TWindowLayout(); }
};

// The named window layouts and their place in the settings store (section "WindowLayouts").
// It neither measures nor moves windows; the main window does.
class TWindowLayoutManager {
public:
    TWindowLayoutManager() = default;

    void assign(const TWindowLayoutManager &other);

    const std::vector<TWindowLayout> &layouts() const { return FLayouts; }
    // The list itself, for the layout-settings dialog's reordering of its working copy.
    std::vector<TWindowLayout> &layoutList() { return FLayouts; }

    const QString &selectedLayoutName() const { return FSelectedLayoutName; }
    void setSelectedLayoutName(const QString &name) { FSelectedLayoutName = name; }
    const QString &tileMapProjectLayoutName() const { return FTileMapProjectLayoutName; }
    void setTileMapProjectLayoutName(const QString &name) { FTileMapProjectLayoutName = name; }
    const QString &fontProjectLayoutName() const { return FFontProjectLayoutName; }
    void setFontProjectLayoutName(const QString &name) { FFontProjectLayoutName = name; }
    TWindowLayout selectedLayout() const { return getSelectedLayout(); }

    TWindowLayout add(const QString &name, const TAppWindowPositions &windowPositions);
    void remove(const QString &name);
    bool exists(const QString &name) const;
    TWindowLayout get(const QString &name) const;

    void load();
    void save(const QString &layoutNameToStore);
    void saveAll() { save(QString()); }

    bool isEmpty() const { return FLayouts.empty(); }
    static QString getDefaultLayoutName();
    TWindowLayout getDefaultLayout() const { return get(getDefaultLayoutName()); }
    static bool matchesDefault(const QString &name);
    bool isDefaultActive() const { return matchesDefault(FSelectedLayoutName); }
    void setDefaultLayout(const TAppWindowPositions &windowPositions);
    TWindowLayout getSelectedLayout() const;

    void update(const TWindowLayout &layout);
    void update(const QString &name, const TAppWindowPositions &positions);
    void update(const QString &name, const QString &newName);
    void updateShortCuts(const std::vector<TShortCut> &shortCuts);

private:
    void importOlderLayouts(TCustomIniFile &registry);

    std::vector<TWindowLayout> FLayouts;
    QString FSelectedLayoutName;
    QString FTileMapProjectLayoutName;
    QString FFontProjectLayoutName;
};

// The application's layouts; null before initializeWindowLayoutManager and after its finalize.
TWindowLayoutManager *windowLayoutManager();
// Creates the instance and loads it from the settings store (start-up order).
void initializeWindowLayoutManager();
void finalizeWindowLayoutManager();

// The tile palette window's part in the default arrangement, set where that window is created
// (empty: the window is only pinned there).
struct TTilePaletteLayoutHooks {
    // Places the window by the canvas window.
    std::function<void(QWidget *canvasWindow)> setDefaultPosition;
};
TTilePaletteLayoutHooks &tilePaletteLayoutHooks();
