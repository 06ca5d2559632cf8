#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QCursor>
#include <QString>
#include <QWidget>

#include "canvas/DrawingAreaGeometry.h"
#include "core/FloatPoint.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ShiftState.h"
#include "painting/DrawingFramework.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QTabletEvent;
class TAbstractDrawingTablet;
class QTimer;
class TAppEventHandler;
class TDrawingAreaPaintBox;
class TDrawingAreaRenderer;
class TFrameCoordinateDisplay;
class TProject;

// One view of the current project: the paint box that shows it, two scroll bars, the zoom bar with
// its factor label, the "1:1" button, the "< 1:1" box and the status strip. The geometry (zoom,
// view ports, scroll values) lives in a TDrawingAreaGeometry the frame owns, the rendering in a
// TDrawingAreaRenderer; the frame feeds them the widget sizes, copies their results onto the
// controls and hands mouse input to the drawing framework.
//
// Canvas pixels are device pixels: geometry and screen bitmap count device pixels, the bitmap is
// drawn 1:1 and mouse positions are multiplied by the device pixel ratio, so nothing is scaled on a
// high-density screen. The paint box covers the canvas panel; canvas position (50, 50) is the
// panel's top-left device pixel (the 50-pixel margin around the visible area is never shown).
class TDrawingAreaFrame : public QWidget, public IDrawingArea, public ICanvasViewInformation {
public:
    // canvasId: "workWindow", "fullScreenWindow" or "previewWindow".
    TDrawingAreaFrame(QWidget *parent, const QString &canvasId);
    ~TDrawingAreaFrame() override;

    // Settings the hosting window sets before initialize.
    bool panAroundCanvas = false;
    bool autoActivate = false;
    bool allowBelowOne = true;
    bool showLightTable = false;
    bool centerOnFit = false;
    bool showAnimationPlayback = false;

    bool showCoordinates() const { return FShowCoordinates; }
    void setShowCoordinates(bool value) { FShowCoordinates = value; }
    bool showExtraAttributes() const { return FShowExtraAttributes; }
    void setShowExtraAttributes(bool value) { FShowExtraAttributes = value; }

    // Applies the settings to the controls and sets up the status strip.
    void initialize();
    void tearDown();
    // Empties the view rectangles and the zoom centre; the window then sets zoom and centre from
    // the project's stored values.
    void resetViewPorts();
    // The same as resetViewPorts; the project is taken from the current project.
    void applyProjectSettings(TProject *project);

    // --- zoom and centre ---------------------------------------------------------------------------
    int32_t getZoomValue() const override;
    void setZoomValue(int32_t value);
    int32_t getNextZoomValue(int32_t delta) const;
    int32_t getNextZoomInValue(int32_t delta) const;
    int32_t getPreviousZoomOutValue(int32_t delta) const;
    float zoomFactor() const;
    void setZoomValueAndCenter(int32_t value, const TFloatPoint &center) override;
    void setZoomFactor(float factor);
    void setZoomFactorAndCenter(float factor, const TFloatPoint &center);
    void setZoomValueAligned(int32_t value, const TPoint &alignedCanvasPosition, bool zoomingIn);
    void setZoomValueAligned(int32_t value, const TPoint &alignedCanvasPosition,
                             const TFloatPoint &alignedProjectPosition, bool zoomingIn) override;
    void zoomTo(const TRectangle &rectangle) override;
    void inflateToArea();
    TFloatPoint getZoomCenter() const override;
    void setZoomCenter(const TFloatPoint &centerPoint) override;
    void centerDrawingArea();
    void centerDrawingArea(const TFloatPoint &projectCenterPosition) override;
    void focusArea(const TRectangle &rectangle) override;
    void rearrangeDrawingArea() override;
    // The window size (logical pixels) that shows the whole project at the current zoom.
    TPoint getMaxSizeNeeded() const;

    // --- rendering ---------------------------------------------------------------------------------
    void renderCanvas(const TRectangleList *pixelAreas, const TRectangleList &overlayAreas,
                      int32_t frameIndex) override;
    void renderCanvas(int32_t frameIndex) override;
    void renderCanvasOnViewPortChanges();
    bool showIndicatorLayer() const;
    void setShowIndicatorLayer(bool value);
    bool showTwinImageAs3d() const { return FShowTwinImageAs3d; }
    void setShowTwinImageAs3d(bool value);
    // The selection-outline timer's work (every 100 ms).
    void selectionUpdateTimerTimer();

    // --- view information (ICanvasViewInformation) -------------------------------------------------
    TRectangle getCanvasArea() const override;
    TRectangle getVisibleCanvasArea() const override;
    TRectangle getVisibleProjectArea() const override;
    TRectangle getViewPortCanvas() const override;
    TRectangle getViewPortProject() const override;
    float getScale() const override;
    TPoint getPixelSize() const override;
    QString getCanvasId() const override { return FCanvasId; }
    using ICanvasViewInformation::isCursorCaptured;
    bool isCursorCaptured(bool requireMouseDown) const override;
    void captureCursor() override;
    void releaseCursorCapture() override;

    // --- coordinates (IDrawingArea) ----------------------------------------------------------------
    TFloatPoint canvasToProject(const TPoint &position) const;
    TPoint projectToCanvas(const TFloatPoint &position) const override;
    TRectangle projectToCanvas(const TRectangle &projectArea) const;
    TRectangle canvasToProject(const TRectangle &rectangle) const;
    TPoint desktopScreenPosToCanvasPos(const TPoint &point) const override;
    TFloatPoint desktopScreenPosToProject(const TPoint &point) const;
    TPoint getMouseCanvasPos() const override;
    TFloatPoint getMouseProjectPos() const override;
    TPoint getDesktopMousePos() const override;
    int32_t getScreenWidth() const override;
    void setMouseCursorTo(double x, double y) override;
    TFloatPoint getCanvasToProjectMultiplier() const override;
    TFloatPoint getProjectToCanvasMultiplier() const;
    TRectangle viewPortProject() const override;
    TRectangle visibleProjectArea() const override;
    TRectangle viewPortScreen() const;
    ICanvasViewInformation *canvasViewInformation() override { return this; }

    // --- mouse, cursor -----------------------------------------------------------------------------
    bool isCursorOverCanvas() const;
    // The pointer is on the paint box, nothing lying over it (no scroll bar, no other window),
    // within the visible canvas.
    bool isMouseOnCanvas() override;
    void mouseRefresh() override;
    void releaseHeldButtons() override;
    // The paint box takes the active tool's hint and cursor.
    void updateToolSettings();
    // Where the frame reads the pen tablet; empty: the platform's. Tests put a fake here.
    std::function<TAbstractDrawingTablet *()> drawingTabletProvider;
    TFloatPoint currentCursorProjectPos() const { return FCurrentCursorProjectPos; }
    TPoint currentCursorCanvasPos() const { return FCurrentCursorCanvasPos; }

    // --- status strip ------------------------------------------------------------------------------
    // Called by the frame's application event handler.
    void updateBrushDetailsPanel();
    void updateFontCharacterPanel(const TPoint &position);
    void updateStereoDrawingPanel();
    void updateTileInfoPanel(const TPoint &position);
    void updateProjectSizePanel();

    // --- parts -------------------------------------------------------------------------------------
    QWidget *paintBox() const;
    // The view geometry (named so as not to hide QWidget::geometry).
    TDrawingAreaGeometry &viewGeometry() { return FGeometry; }
    const TDrawingAreaGeometry &viewGeometry() const { return FGeometry; }
    TDrawingAreaRenderer &renderer() { return *FRenderer; }
    // Device pixels per logical pixel of the paint box: pixelRatioOverride when set, else the
    // screen's. Tests set the override to act as a high-density screen.
    double canvasPixelRatio() const;
    double pixelRatioOverride = 0;

    // Controls, public for the hosting windows and tests.
    QWidget *panelCanvas = nullptr;
    QScrollBar *ScrollBarHorizontal = nullptr;
    QScrollBar *ScrollBarVertical = nullptr;
    QWidget *panelBottom = nullptr;
    QWidget *panelBottomUpperHalf = nullptr;
    QWidget *panelBottomLowerHalf = nullptr;
    QWidget *panelZooming = nullptr;
    QScrollBar *ScrollBarZoom = nullptr;
    QLabel *LabelZoomMultiplier = nullptr;
    QPushButton *btnNoZoom = nullptr;
    QCheckBox *checkBoxAllowBelowOne = nullptr;
    // The status panels, each with its icon (from the shared 13 x 13 list) and its text.
    QWidget *panelBrushDetails = nullptr;
    QLabel *imageBrushDetails = nullptr;
    QLabel *labelBrushDetails = nullptr;
    QWidget *panelFontCharacter = nullptr;
    QLabel *imageFontCharacter = nullptr;
    QLabel *labelFontCharacter = nullptr;
    QWidget *panelStereoDrawing = nullptr;
    QLabel *imageStereoDrawing = nullptr;
    QLabel *labelStereoDrawing = nullptr;
    QWidget *panelTileInfo = nullptr;
    QLabel *imageTileInfo = nullptr;
    QLabel *labelTileInfo = nullptr;
    QWidget *panelProjectSize = nullptr;
    QLabel *imageProjectSize = nullptr;
    QLabel *labelProjectSize = nullptr;
    QPushButton *btnResizeProject = nullptr;
    QTimer *selectionUpdateTimer = nullptr;
    TFrameCoordinateDisplay *coordinateDisplayFrame() const { return FCoordinateDisplayFrame; }

    // The paint box's input, in logical widget pixels (converted here to canvas pixels).
    void paintBoxMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons,
                           const QPointF &position);
    void paintBoxMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons,
                         const QPointF &position);
    void paintBoxMouseMove(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, const QPointF &position);
    void paintBoxMouseEnter();
    void paintBoxMouseLeave();
    void paintBoxDoubleClick();
    // A pen event on the paint box: handled as the matching mouse event with its pressure; true
    // when it was taken (the window system then derives no mouse event from it).
    bool paintBoxTablet(QTabletEvent *event);
    // The paint box was exposed: draws the screen bitmap's part of the rectangle (logical pixels).
    void paintBoxPaint(QWidget *target, const QRect &exposed);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TDrawingAreaPaintBox;

    TPoint toCanvasPos(const QPointF &logicalPosition) const;
    // Hands the current project's size and pixel size to the geometry (or clears them).
    void syncProject();
    void loadStatusIcons();
    void frameResize();
    void syncControls();
    void repaintCanvasRect(const TRectangle &canvasRect);
    void activateOwnerFormOnHover();
    void clearActiveControls();
    void autoScrollToCursor();
    void showStatusText(QLabel *label, QWidget *panel, const QString &text);
    void arrangeStatusPanels();
    void btnNoZoomClick();
    void btnResizeProjectClick();
    void checkBoxAllowBelowOneClick(bool checked);
    void scrollBarZoomChange(int value);
    void scrollBarHorizontalChange(int value);
    void scrollBarVerticalChange(int value);
    TProject *project() const;
    bool inputBlocked() const;

    QString FCanvasId;
    TDrawingAreaGeometry FGeometry;
    std::unique_ptr<TDrawingAreaRenderer> FRenderer;
    TDrawingAreaPaintBox *FPaintBox = nullptr; // child widget
    TFrameCoordinateDisplay *FCoordinateDisplayFrame = nullptr; // child widget
    TAppEventHandler *FAppEventHandler = nullptr; // owned by the application event queue
    TFloatPoint FCurrentCursorProjectPos = TFloatPoint::asEmpty();
    TPoint FCurrentCursorCanvasPos{0, 0};
    bool FShowCoordinates = false;
    bool FShowExtraAttributes = false;
    bool FShowTwinImageAs3d = false;
    // Set while the frame copies geometry values onto its controls, so their handlers stay quiet.
    bool FSyncingControls = false;
    // A pen stroke is under way: the mouse events the window system derives from it are dropped so
    // that the stroke reaches the tool once.
    bool FTabletStroke = false;
    // Auto-scroll moves the view and replays the cursor, which may ask to scroll again: the
    // outer call repeats while the view moves, the nested ones only ask.
    bool FAutoScrolling = false;
    bool FAutoScrollAgain = false;
    Qt::MouseButtons FHeldButtons;
    // Between the paint box's enter and leave events: the pointer is on it, nothing over it.
    bool FPointerOnPaintBox = false;
};

// Answers the shape of a tool cursor (0 the arrow, negative the stock cursors, positive the
// program's own cursor set). The resolver answers the program's own cursors; until one is
// registered they show as a cross. Null restores the default.
void setDrawingAreaCursorResolver(std::function<QCursor(int32_t cursor)> resolver);
QCursor drawingAreaCursor(int32_t cursor);

