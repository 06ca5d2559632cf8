#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QString>
#include <QWidget>

#include "core/FloatPoint.h"

class QLabel;
class TAppEventHandler;
class TCursorPositionInfoEvent;
class TObjectSizeInfoEvent;
class TObjectStartEndInfoEvent;

// How the current project maps tiles, as the coordinate display needs it.
struct TCoordinateTileMode {
    bool placeTiles = false;
    bool modifyTiles = false;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
};

// The status strip's coordinate panel: the cursor position, the start and end of the object being
// drawn, its size and angle, each in a small sub-panel that is shown only while it has a value.
// The visible sub-panels are packed from the left.
class TFrameCoordinateDisplay : public QWidget {
public:
    explicit TFrameCoordinateDisplay(QWidget *parent = nullptr);
    ~TFrameCoordinateDisplay() override;

    // Loads the sub-panels' icons from the shared 13 x 13 icon list (when the program has one) and
    // registers with the application event queue (when it runs); tearDown unregisters.
    void initialize();
    void tearDown();

    void showCursorPosition(const TCursorPositionInfoEvent &event);
    void showStartEndPositions(const TObjectStartEndInfoEvent &event);
    void showObjectSize(const TObjectSizeInfoEvent &event);

    // The tile mode of the current project; replaceable so that the panel can be driven without one.
    std::function<TCoordinateTileMode()> tileModeQuery;

    QWidget *panelCanvasPosition = nullptr;
    QWidget *panelStartPosition = nullptr;
    QWidget *panelEndPosition = nullptr;
    QWidget *panelObjectSize = nullptr;
    QWidget *panelAngle = nullptr;
    QLabel *imageCanvasPosition = nullptr;
    QLabel *imageStartPosition = nullptr;
    QLabel *imageEndPosition = nullptr;
    QLabel *imageObjectSize = nullptr;
    QLabel *imageAngle = nullptr;
    QLabel *labelCanvasPosition = nullptr;
    QLabel *labelStartPosition = nullptr;
    QLabel *labelEndPosition = nullptr;
    QLabel *labelObjectSize = nullptr;
    QLabel *lableAngle = nullptr;

private:
    void loadIcons();
    QString formatPosition(TFloatPoint position, bool withFraction) const;
    TCoordinateTileMode tileMode() const;
    void showPanelText(QLabel *label, QWidget *panel, const QString &text);
    void arrangePanels();

    std::vector<QWidget *> FPanels;
    TAppEventHandler *FLocalAppEventHandler = nullptr;
};
