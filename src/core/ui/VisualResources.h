#pragma once

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/CursorImage.h"

class QAbstractButton;
class QAction;
class QLabel;
class QObject;
class QPixmap;
class QPushButton;
class QSvgRenderer;
class QTabWidget;
class QToolButton;
class QWidget;

// One sheet of equal square cells (left to right, top to bottom) drawn as SVG, scaled once by the
// monitor's factor. Every picture is rendered from the drawing at the size and device pixel ratio
// it is shown at, so nothing is an enlarged small cell. A "multi" sheet keeps four cells per icon:
// normal, hot, disabled, pressed; an icon's number is that of its normal cell.
class TIconHandler {
public:
    // A missing or unreadable sheet gives a handler without cells: every assignIcon then shows
    // nothing.
    TIconHandler(const QString &sheetFile, int32_t sourceCellSize, double scaling);
    ~TIconHandler();
    TIconHandler(const TIconHandler &) = delete;
    TIconHandler &operator=(const TIconHandler &) = delete;

    // The cell side at a scale factor: unchanged within 0.1 of 1, else truncated side × factor.
    static int32_t scaledCellSize(int32_t sourceCellSize, double scaling);

    int32_t cellSize() const { return FCellSize; }
    int32_t sourceCellSize() const { return FSourceCellSize; }
    double scaling() const { return FScaling; }
    int32_t count() const { return FColumns * FRows; }

    // Cell index at the cell size, rendered for the ratio; null outside 0..count-1.
    QPixmap pixmap(int32_t index, qreal devicePixelRatio = 1.0) const;
    // Cell index as a 32-bit picture of exactly cellSize × ratio pixels (transparent when the
    // index has no cell).
    QImage image(int32_t index, qreal devicePixelRatio = 1.0) const;
    // One cell for every mode and state.
    QIcon icon(int32_t index) const;
    // The four cells from baseIndex on: Normal = base, Active (hot) = base + 1, Disabled = base + 2,
    // Selected and every On state (pressed, down) = base + 3; the disabled cell serves Off and On.
    QIcon multiStateIcon(int32_t baseIndex) const;

    // Speed and transparent buttons: the four states from index on, at the cell size.
    void assignIcon(QToolButton *button, int32_t index) const;
    // Bit buttons: the one picture in every state.
    void assignIcon(QPushButton *button, int32_t index) const;
    // Pictures.
    void assignIcon(QLabel *picture, int32_t index) const;
    // Surfaces: sized to the cell, cleared to transparent black, the picture drawn at (0, 0).
    void assignIcon(QImage &surface, int32_t index, qreal devicePixelRatio = 1.0) const;
    // A page of a tab widget; every tab of one widget draws from one handler.
    void assignIcon(QTabWidget *tabs, int32_t tab, int32_t index) const;
    // Menu items.
    void assignIcon(QAction *item, int32_t index) const;

    // Windows built before the icon sets existed keep an icon number in the dynamic property
    // "iconIndex" on their buttons and menu items. This gives every such button and item under
    // root (root's own actions and its menus' included) its four-state icon, shows buttons as
    // icons, and follows later changes of the property (a tool group switching its member).
    void followIconIndexProperties(QObject *root) const;

    // The ratios every icon is rendered for: 1, 2 and those of the screens present.
    static std::vector<qreal> iconDevicePixelRatios();

private:
    class TIconIndexFollower;
    void applyIndexProperty(QObject *target) const;

    QString FSheetFile;
    std::unique_ptr<QSvgRenderer> FRenderer;
    int32_t FSourceCellSize = 0;
    int32_t FCellSize = 0;
    double FScaling = 1.0;
    int32_t FColumns = 0;
    int32_t FRows = 0;
    // The sheet rendered at a cell side in device pixels.
    mutable std::map<int32_t, QImage> FSheetImages;
    mutable std::map<std::pair<int32_t, int32_t>, QPixmap> FPixmapCache;
    std::unique_ptr<TIconIndexFollower> FFollower;
};

// The program's icon sheets and its mouse cursors 1..59, built once at start-up and kept for the
// whole run (never shown; reached through visualResources()).
class TDlgVisualResources {
public:
    static constexpr int32_t cursorCount = 59;

    // Reads the sheets from folder/icons (missing sheets stay empty). Icons are scaled by scaling,
    // cursors never; cursors are 32 × 32 (64 × 64 with doubleCursorSize) and rendered for
    // cursorDevicePixelRatio (rounded to a whole ratio of at least 1).
    TDlgVisualResources(const QString &programFolder, double scaling, bool doubleCursorSize,
                        qreal cursorDevicePixelRatio = 1.0);
    ~TDlgVisualResources();
    // The program folder, the monitor factor of form (1 without a form) and the preferences.
    static std::unique_ptr<TDlgVisualResources> create(const QWidget *form);

    // File names under the icons folder, in loading order.
    static QString sheetFileName(int32_t sheet);

    std::unique_ptr<TIconHandler> iconHandler32x32;
    std::unique_ptr<TIconHandler> iconHandlerSingle13x13;
    std::unique_ptr<TIconHandler> iconHandlerMulti20x20;
    std::unique_ptr<TIconHandler> iconHandlerSingle16x16;
    std::unique_ptr<TIconHandler> iconHandlerMulti16x16;
    std::unique_ptr<TIconHandler> iconHandlerCursors32x32;

    // Cursor number 1..59; the arrow for any other number.
    QCursor cursor(int32_t number) const;
    // The masks and hot spot cursor number was built from (in device pixels of its picture);
    // empty masks for a number outside 1..59.
    const TCursorMasks &cursorMasks(int32_t number) const;
    int32_t cursorSize() const { return FCursorSize; }

private:
    void buildCursors(bool doubleCursorSize, qreal devicePixelRatio);

    int32_t FCursorSize = 32;
    std::vector<QCursor> FCursors;
    std::vector<TCursorMasks> FCursorMasks;
};

// The application-wide resources; null before setVisualResources and after it is given null.
TDlgVisualResources *visualResources();
void setVisualResources(std::unique_ptr<TDlgVisualResources> resources);

// The program's cursor by number for windows that only know numbers: 0 (and anything without a
// picture) is the arrow; works before the resources exist.
QCursor programCursor(int32_t number);
