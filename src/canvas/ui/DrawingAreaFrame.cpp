/*
 * Shows the current project in a zoomable, scrollable canvas view and turns mouse and pen input
 * into calls on the drawing framework. The paint box forwards its events to the frame, which
 * converts positions from logical to canvas to project coordinates and passes them on. FGeometry
 * holds the zoom and the view ports, FRenderer draws the screen bitmap, and the frame repaints the
 * changed part. The zoom and centre methods first call syncProject and end with syncControls, so
 * that the geometry knows the present project and the bars show the result. Application events
 * refresh the status strip below the canvas.
 */
#include "canvas/ui/DrawingAreaFrame.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabletEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "canvas/CanvasDrawingFramework.h"
#include "canvas/CanvasElements.h"
#include "canvas/CanvasWindowState.h"
#include "canvas/DrawingAreaRenderer.h"
#include "canvas/ui/FrameCoordinateDisplay.h"
#include "commands/LayerCommands.h"
#include "core/AppEventQueue.h"
#include "core/ApplicationState.h"
#include "core/AppEvents.h"
#include "core/RectangleList.h"
#include "core/TextTable.h"
#include "core/DrawingTablet.h"
#include "core/ui/UiUtils.h"
#include "core/ui/VisualResources.h"
#include "image/Frame.h"
#include "image/ScreenBitmap.h"
#include "painting/BitmapBrush.h"
#include "painting/StereoDrawProcessor.h"
#include "platform/InputUtils.h"
#include "platform/LongWork.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "tilemap/OpenProjects.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tools/CanvasTool.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"

namespace {

// Canvas coordinates are shifted by this offset against the paint box: canvas pixel canvasMargin
// lies on its left or top edge. Code that goes from the widget to the canvas adds the offset, code
// that goes back subtracts it.
constexpr int32_t canvasMargin = TDrawingAreaGeometry::visibleCanvasOffset;
// With the coordinates shown, the upper half fills rows 0 to 20 and the lower half starts at 54 -
// 29 = 25. Without them initialize cuts the strip down to the 29 rows of the lower half.
constexpr int bottomStripHeight = 54;
constexpr int upperHalfHeight = 21;
constexpr int lowerHalfHeight = 29;
// The status panels' icons in the 13 x 13 sheet.
constexpr int32_t brushDetailsIcon = 1;
constexpr int32_t fontCharacterIcon = 2;
constexpr int32_t stereoDrawingIcon = 11;
constexpr int32_t tileInfoIcon = 12;
constexpr int32_t projectSizeIcon = 0;
// The font panel reads the marker row into a buffer of this many pixels; wider rows are cut.
constexpr int32_t fontMarkerRowCapacity = 32769;

// The static inside the function is made on the first call, so a resolver can be set at any point
// of the start-up. It begins empty, which is why drawingAreaCursor tests it before the call.
std::function<QCursor(int32_t)> &cursorResolver()
{
    static std::function<QCursor(int32_t)> resolver;
    return resolver;
}

// The stock cursors by their negative numbers.
Qt::CursorShape stockCursorShape(int32_t cursor)
{
    // A number without a case, such as -2, falls to the arrow. Some numbers share a shape: -11 and
    // -17 give the wait cursor, -13 and -18 the forbidden one, -5 and -22 the one for all
    // directions.
    switch (cursor) {
    case -1: return Qt::BlankCursor;
    case -3: return Qt::CrossCursor;
    case -4: return Qt::IBeamCursor;
    case -5: return Qt::SizeAllCursor;
    case -6: return Qt::SizeBDiagCursor;
    case -7: return Qt::SizeVerCursor;
    case -8: return Qt::SizeFDiagCursor;
    case -9: return Qt::SizeHorCursor;
    case -10: return Qt::UpArrowCursor;
    case -11: return Qt::WaitCursor;
    case -12: return Qt::DragMoveCursor;
    case -13: return Qt::ForbiddenCursor;
    case -14: return Qt::SplitHCursor;
    case -15: return Qt::SplitVCursor;
    case -16: return Qt::DragCopyCursor;
    case -17: return Qt::WaitCursor;
    case -18: return Qt::ForbiddenCursor;
    case -19: return Qt::BusyCursor;
    case -20: return Qt::WhatsThisCursor;
    case -21: return Qt::PointingHandCursor;
    case -22: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}

TExtendedMouseButton extendedButtonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return embLeft;
    case Qt::RightButton: return embRight;
    case Qt::MiddleButton: return embMiddle;
    case Qt::XButton1: return embExtra1;
    case Qt::XButton2: return embExtra2;
    default: return embNone;
    }
}

// The same five buttons that extendedButtonOf maps. isCursorCaptured masks the held buttons with
// them, so another button does not count as held there.
constexpr Qt::MouseButtons anyMouseButton =
    Qt::LeftButton | Qt::RightButton | Qt::MiddleButton | Qt::XButton1 | Qt::XButton2;

// Null when there is no tool manager, so the result has to be tested before use.
TCanvasTool *activeTool()
{
    TToolManager *manager = toolManager();
    return manager ? manager->getActiveTool(false) : nullptr;
}

// Builds one hidden panel of the lower strip and hands its two labels back through the reference
// parameters; Qt's parent chain owns all three. The 13 pixel icon at y 8 is centred in the 29
// rows, and the panel starts 19 + 40 = 59 pixels wide. showStatusText later shows it and widens it
// to fit its text.
QWidget *makeStatusPanel(QWidget *parent, QLabel *&icon, QLabel *&label)
{
    auto *panel = new QWidget(parent);
    icon = new QLabel(panel);
    icon->setGeometry(2, 8, 13, 13);
    label = new QLabel(panel);
    label->setGeometry(19, 0, 40, lowerHalfHeight);
    label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    panel->resize(label->x() + label->width(), lowerHalfHeight);
    panel->hide();
    return panel;
}

} // namespace

void setDrawingAreaCursorResolver(std::function<QCursor(int32_t cursor)> resolver)
{
    cursorResolver() = std::move(resolver);
}

// Zero is the arrow, a negative number a stock shape, and a positive number goes to the resolver.
// A positive number falls through to the cross as long as no resolver is set.
QCursor drawingAreaCursor(int32_t cursor)
{
    // The resolver knows the program's own cursors; the stock ones are this file's.
    if (cursor > 0 && cursorResolver())
        return cursorResolver()(cursor);
    if (cursor == 0)
        return QCursor(Qt::ArrowCursor);
    if (cursor < 0)
        return QCursor(stockCursorShape(cursor));
    return QCursor(Qt::CrossCursor);
}

// --- the paint box --------------------------------------------------------------------------------

// The drawing surface: hands every input event to the frame and draws the screen bitmap.
class TDrawingAreaPaintBox : public QWidget {
public:
    TDrawingAreaPaintBox(QWidget *parent, TDrawingAreaFrame *frame) : QWidget(parent), FFrame(frame)
    {
        setObjectName(QStringLiteral("Paintbox"));
        // Without tracking, moves would arrive only while a button is down, and the canvas needs
        // them for hovering too; WA_TabletTracking does the same for a pen held over the surface.
        // WA_OpaquePaintEvent stops Qt from erasing the background, so paintBoxPaint has to cover
        // the whole exposed area itself.
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TabletTracking);
    }

protected:
    void paintEvent(QPaintEvent *event) override { FFrame->paintBoxPaint(this, event->rect()); }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (dropDerivedFromPen(event))
            return;
        FFrame->paintBoxMouseDown(event->button(), event->modifiers(), event->buttons(), event->position());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (dropDerivedFromPen(event))
            return;
        FFrame->paintBoxMouseUp(event->button(), event->modifiers(), event->buttons(), event->position());
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (dropDerivedFromPen(event))
            return;
        FFrame->paintBoxMouseMove(event->modifiers(), event->buttons(), event->position());
    }
    // The second press of a double click: the double click first, then the press, as the
    // framework expects (it swallows the press and release that follow a double click).
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (dropDerivedFromPen(event))
            return;
        // A double click of another button skips the double click handler and counts as a plain
        // press.
        if (event->button() == Qt::LeftButton)
            FFrame->paintBoxDoubleClick();
        FFrame->paintBoxMouseDown(event->button(), event->modifiers(), event->buttons(), event->position());
    }
    void enterEvent(QEnterEvent *) override
    {
        // Set before the frame is told, so that isMouseOnCanvas already answers for the new state
        // while the framework handles the enter. The leave below keeps the same order.
        FFrame->FPointerOnPaintBox = true;
        FFrame->paintBoxMouseEnter();
    }
    void leaveEvent(QEvent *) override
    {
        FFrame->FPointerOnPaintBox = false;
        FFrame->paintBoxMouseLeave();
    }
    void tabletEvent(QTabletEvent *event) override
    {
        // Qt offers an ignored tablet event again as a mouse event, so pen input that
        // paintBoxTablet turns down can still arrive that way. An accepted event ends here.
        if (FFrame->paintBoxTablet(event))
            event->accept();
        else
            event->ignore();
    }

private:
    // While a pen stroke runs, mouse events the window system made from the pen are not handled
    // a second time.
    bool dropDerivedFromPen(const QMouseEvent *event) const
    {
        if (!FFrame->FTabletStroke)
            return false;
        const QPointingDevice *device = event->pointingDevice();
        const bool fromMouse = device && (device->type() == QInputDevice::DeviceType::Mouse ||
                                          device->type() == QInputDevice::DeviceType::TouchPad);
        // Kept is an event that was not synthesized and that comes from a mouse or a touch pad, so
        // a real mouse still works during a pen stroke. An event without a device counts as made
        // from the pen and is dropped.
        return event->source() != Qt::MouseEventNotSynthesized || !fromMouse;
    }

    TDrawingAreaFrame *FFrame;
};

// --- application events ---------------------------------------------------------------------------

class TDrawingAreaFrameAppEventHandler : public TAppEventHandler {
public:
    explicit TDrawingAreaFrameAppEventHandler(TDrawingAreaFrame *frame) : FFrame(frame) {}

    // A tool event is taken only for the three elements named here. For the other event types the
    // class is enough, and process finds out which panels are concerned.
    bool canProcess(TAppEvent &event) override
    {
        if (auto *toolEvent = dynamic_cast<TToolEvent *>(&event)) {
            const TToolEventElementsSet elements = toolEvent->elements();
            return elements.contains(teToolChanged) || elements.contains(teToolCanvasOptionsChanged) ||
                   elements.contains(teStereoDrawingSettingsChanged);
        }
        return dynamic_cast<TCursorPositionInfoEvent *>(&event) || dynamic_cast<TBrushRedefinitionEvent *>(&event) ||
               dynamic_cast<TBrushModificationEvent *>(&event) ||
               dynamic_cast<TBrushActiveFrameChangedEvent *>(&event) || dynamic_cast<TUiUpdateEvent *>(&event) ||
               dynamic_cast<TLayerModificationEvent *>(&event);
    }

    void process(TAppEvent &event) override
    {
        if (auto *toolEvent = dynamic_cast<TToolEvent *>(&event)) {
            const TToolEventElementsSet elements = toolEvent->elements();
            // canProcess let the tool event through for one of three elements, so the else branch
            // is reached when only the stereo settings changed.
            if (elements.contains(teToolChanged) || elements.contains(teToolCanvasOptionsChanged))
                FFrame->updateToolSettings();
            else
                FFrame->updateStereoDrawingPanel();
        } else if (auto *cursor = dynamic_cast<TCursorPositionInfoEvent *>(&event)) {
            // An empty position becomes (-1, -1), which lies outside the project: the tile panel
            // then shows a dash and the font panel the character 32. Otherwise the fraction is cut
            // off to get the pixel, so (12.7, 3.2) gives (12, 3).
            const TFloatPoint position = cursor->canvasPosition();
            const TPoint truncated = position.isEmpty() ? TPoint(-1, -1)
                                                        : TPoint(int32_t(std::trunc(position.Fx)),
                                                                 int32_t(std::trunc(position.Fy)));
            FFrame->updateFontCharacterPanel(truncated);
            FFrame->updateTileInfoPanel(truncated);
        } else if (dynamic_cast<TLayerModificationEvent *>(&event)) {
            FFrame->updateToolSettings();
        } else if (auto *brushEvent = dynamic_cast<TBrushEvent *>(&event)) {
            // The panel describes the global bitmapBrush(), so events about another brush are
            // passed over. The first test keeps an event without a brush from matching a missing
            // global one.
            if (brushEvent->brush() && brushEvent->brush() == bitmapBrush())
                FFrame->updateBrushDetailsPanel();
        } else if (auto *ui = dynamic_cast<TUiUpdateEvent *>(&event)) {
            // ueTileMappingEditOptions refreshes both panels, because both texts can be counted in
            // tiles instead of pixels.
            const TUiUpdateElementsSet elements = ui->elements();
            if (elements.contains(ueDimensions) || elements.contains(ueTileMappingEditOptions))
                FFrame->updateProjectSizePanel();
            if (elements.contains(ueTileMappingEditOptions) || elements.contains(ueBrushAttributes))
                FFrame->updateBrushDetailsPanel();
        }
    }

private:
    TDrawingAreaFrame *FFrame; // not owned
};

// --- construction ---------------------------------------------------------------------------------

TDrawingAreaFrame::TDrawingAreaFrame(QWidget *parent, const QString &canvasId)
    : QWidget(parent), FCanvasId(canvasId), FGeometry(canvasId)
{
    setObjectName(QStringLiteral("DrawingAreaFrame"));
    FRenderer = std::make_unique<TDrawingAreaRenderer>(FGeometry, *this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    panelCanvas = new QWidget(this);
    panelCanvas->setObjectName(QStringLiteral("panelCanvas"));
    // Lets eventFilter see the canvas panel's own resizes. They also come when the frame keeps its
    // size, for example when initialize changes the height of the bottom strip.
    panelCanvas->installEventFilter(this);
    layout->addWidget(panelCanvas, 1);
    // The paint box and the scroll bars are children of panelCanvas without a layout: the bars lie
    // on top of the paint box, and frameResize places all three.
    FPaintBox = new TDrawingAreaPaintBox(panelCanvas, this);
    ScrollBarHorizontal = new QScrollBar(Qt::Horizontal, panelCanvas);
    ScrollBarHorizontal->setObjectName(QStringLiteral("ScrollBarHorizontal"));
    ScrollBarVertical = new QScrollBar(Qt::Vertical, panelCanvas);
    ScrollBarVertical->setObjectName(QStringLiteral("ScrollBarVertical"));
    for (QScrollBar *bar : {ScrollBarHorizontal, ScrollBarVertical}) {
        // The frame's bars and buttons take no focus, so a click on one of them leaves the
        // keyboard focus where it was.
        bar->setFocusPolicy(Qt::NoFocus);
        bar->hide();
    }

    panelBottom = new QWidget(this);
    panelBottom->setObjectName(QStringLiteral("panelBottom"));
    panelBottom->setFixedHeight(bottomStripHeight);
    layout->addWidget(panelBottom);
    panelBottomUpperHalf = new QWidget(panelBottom);
    panelBottomUpperHalf->setObjectName(QStringLiteral("panelBottomUpperHalf"));
    panelBottomLowerHalf = new QWidget(panelBottom);
    panelBottomLowerHalf->setObjectName(QStringLiteral("panelBottomLowerHalf"));

    panelBrushDetails = makeStatusPanel(panelBottomLowerHalf, imageBrushDetails, labelBrushDetails);
    panelFontCharacter = makeStatusPanel(panelBottomLowerHalf, imageFontCharacter, labelFontCharacter);
    panelStereoDrawing = makeStatusPanel(panelBottomLowerHalf, imageStereoDrawing, labelStereoDrawing);
    panelTileInfo = makeStatusPanel(panelBottomLowerHalf, imageTileInfo, labelTileInfo);
    panelProjectSize = makeStatusPanel(panelBottomLowerHalf, imageProjectSize, labelProjectSize);
    btnResizeProject = new QPushButton(QStringLiteral("..."), panelProjectSize);
    btnResizeProject->setObjectName(QStringLiteral("btnResizeProject"));
    btnResizeProject->setFocusPolicy(Qt::NoFocus);
    btnResizeProject->setFixedSize(22, 21);
    btnResizeProject->move(labelProjectSize->x() + labelProjectSize->width() + 6, 4);
    connect(btnResizeProject, &QPushButton::clicked, this, [this] { btnResizeProjectClick(); });

    panelZooming = new QWidget(panelBottomLowerHalf);
    panelZooming->setObjectName(QStringLiteral("panelZooming"));
    auto *zoomLayout = new QHBoxLayout(panelZooming);
    zoomLayout->setContentsMargins(0, 2, 0, 2);
    zoomLayout->setSpacing(4);
    ScrollBarZoom = new QScrollBar(Qt::Horizontal, panelZooming);
    ScrollBarZoom->setObjectName(QStringLiteral("ScrollBarZoom"));
    ScrollBarZoom->setRange(0, TDrawingAreaGeometry::zoomMaximum);
    // zoomHalf is the value btnNoZoomClick sets for 1:1 and so fits the label's first text, x1.
    // The signal is connected further down, so setting it here does not reach scrollBarZoomChange.
    ScrollBarZoom->setValue(TDrawingAreaGeometry::zoomHalf);
    ScrollBarZoom->setPageStep(10);
    ScrollBarZoom->setSingleStep(1);
    ScrollBarZoom->setFocusPolicy(Qt::NoFocus);
    ScrollBarZoom->setFixedWidth(140);
    LabelZoomMultiplier = new QLabel(QStringLiteral("x1"), panelZooming);
    LabelZoomMultiplier->setObjectName(QStringLiteral("LabelZoomMultiplier"));
    LabelZoomMultiplier->setMinimumWidth(40);
    btnNoZoom = new QPushButton(QStringLiteral("1:1"), panelZooming);
    btnNoZoom->setObjectName(QStringLiteral("btnNoZoom"));
    btnNoZoom->setFocusPolicy(Qt::NoFocus);
    checkBoxAllowBelowOne = new QCheckBox(QStringLiteral("< 1:1"), panelZooming);
    checkBoxAllowBelowOne->setObjectName(QStringLiteral("checkBoxAllowBelowOne"));
    checkBoxAllowBelowOne->setChecked(true);
    checkBoxAllowBelowOne->setFocusPolicy(Qt::NoFocus);
    zoomLayout->addWidget(ScrollBarZoom);
    zoomLayout->addWidget(LabelZoomMultiplier);
    zoomLayout->addWidget(btnNoZoom);
    zoomLayout->addWidget(checkBoxAllowBelowOne);
    panelZooming->adjustSize();

    // The three scroll bars and the check box also fire when syncControls sets them by code. Their
    // handlers return at once then, because FSyncingControls is set.
    connect(ScrollBarZoom, &QScrollBar::valueChanged, this, [this](int value) { scrollBarZoomChange(value); });
    connect(ScrollBarHorizontal, &QScrollBar::valueChanged, this,
            [this](int value) { scrollBarHorizontalChange(value); });
    connect(ScrollBarVertical, &QScrollBar::valueChanged, this, [this](int value) { scrollBarVerticalChange(value); });
    connect(btnNoZoom, &QPushButton::clicked, this, [this] { btnNoZoomClick(); });
    connect(checkBoxAllowBelowOne, &QCheckBox::toggled, this, [this](bool checked) { checkBoxAllowBelowOneClick(checked); });

    // Escape reaches the framework from anywhere in the frame.
    auto *actionEscape = new QAction(this);
    actionEscape->setObjectName(QStringLiteral("ActionExcape"));
    actionEscape->setShortcut(QKeySequence(Qt::Key_Escape));
    actionEscape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actionEscape);
    connect(actionEscape, &QAction::triggered, this, [] {
        if (TDrawingFramework *framework = canvasDrawingFramework()) {
            uint16_t key = 27;
            framework->keyDown(key, TShiftState());
        }
    });

    // The zoom and scroll methods below do no rendering of their own; FGeometry asks for it
    // through these callbacks. They are set after the renderer and the controls exist, since they
    // lead to both.
    FGeometry.onRememberVisibleProjectArea = [this] { FRenderer->rememberVisibleProjectArea(); };
    FGeometry.onRenderCanvasOnViewPortChanges = [this] { renderCanvasOnViewPortChanges(); };
    FGeometry.onScrolled = [](const TRectangle &visibleProjectArea) {
        if (TDrawingFramework *framework = canvasDrawingFramework())
            framework->repositionViews(visibleProjectArea, false);
    };

    selectionUpdateTimer = new QTimer(this);
    selectionUpdateTimer->setObjectName(QStringLiteral("selectionUpdateTimer"));
    // Ten times a second selectionUpdateTimerTimer gives the renderer a tick and repaints the
    // rectangle it answers. An empty rectangle causes no repaint.
    selectionUpdateTimer->setInterval(100);
    connect(selectionUpdateTimer, &QTimer::timeout, this, [this] { selectionUpdateTimerTimer(); });
    selectionUpdateTimer->start();

    // The queue takes over the handler object, and the frame keeps the pointer that the destructor
    // needs to remove it. Without a queue no events come, and the status panels change only
    // through direct calls.
    if (isAppEventQueueInitialized())
        FAppEventHandler = appEventQueue().addHandler(std::make_unique<TDrawingAreaFrameAppEventHandler>(this));
}

TDrawingAreaFrame::~TDrawingAreaFrame()
{
    selectionUpdateTimer->stop();
    // The handler holds a plain pointer to this frame, so it has to leave the queue before the
    // frame is gone. The second test covers a queue that was shut down first.
    if (FAppEventHandler && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FAppEventHandler);
    FAppEventHandler = nullptr;
    if (getMouseCaptureWindow() == FPaintBox)
        releaseMouseCapture();
    // Nothing may keep pointing at a view that is going.
    if (TDrawingFramework *framework = canvasDrawingFramework()) {
        if (framework->magnifyFrame == this)
            framework->magnifyFrame = nullptr;
        if (framework->animationFrame == this)
            framework->animationFrame = nullptr;
        if (framework->activeDrawingArea() == this)
            framework->setActiveDrawingArea(nullptr);
    }
    // The element stack of each open project may know this view, not just that of the current one.
    // The current project goes in first and can turn up again in the list of open ones; the find
    // keeps it from being added twice.
    std::vector<TProject *> projects;
    if (currentProject)
        projects.push_back(currentProject);
    if (IOpenProjects *open = registeredOpenProjects()) {
        for (int32_t i = 0; i < open->getCount(); ++i) {
            TProject *project = open->getProject(i);
            if (project && std::find(projects.begin(), projects.end(), project) == projects.end())
                projects.push_back(project);
        }
    }
    for (TProject *project : projects)
        if (TCanvasElementStack *stack = project->canvasElementStack())
            stack->forgetCanvasView(this);
}

// --- lifecycle ------------------------------------------------------------------------------------

void TDrawingAreaFrame::initialize()
{
    // The owner sets the public option fields first and then calls initialize, which copies them
    // to the geometry and the renderer. A later change of panAroundCanvas reaches the geometry
    // when rearrangeDrawingArea copies it again.
    FGeometry.panAroundCanvas = panAroundCanvas;
    FGeometry.centerOnFit = centerOnFit;
    FRenderer->showLightTable = showLightTable;
    FRenderer->showAnimationPlayback = showAnimationPlayback;
    {
        // The box is set without its toggled signal, since the geometry gets the flag directly
        // right after this block.
        const QSignalBlocker blocker(checkBoxAllowBelowOne);
        checkBoxAllowBelowOne->setChecked(allowBelowOne);
    }
    FGeometry.allowBelowOne = allowBelowOne;
    loadStatusIcons();

    if (FShowCoordinates) {
        // Made on the first call only, so that initialize can run again without a second display
        // lying over the first.
        if (!FCoordinateDisplayFrame) {
            FCoordinateDisplayFrame = new TFrameCoordinateDisplay(panelBottomUpperHalf);
            FCoordinateDisplayFrame->move(0, 0);
        }
        FCoordinateDisplayFrame->show();
        FCoordinateDisplayFrame->initialize();
        panelBottomUpperHalf->show();
        panelBottom->setFixedHeight(bottomStripHeight);
    } else {
        panelBottomUpperHalf->hide();
        panelBottom->setFixedHeight(lowerHalfHeight);
    }
    syncProject();
    if (FShowCoordinates) {
        updateStereoDrawingPanel();
        updateBrushDetailsPanel();
        updateProjectSizePanel();
    }
    // An empty label means that no brush text has been made yet; the panel then stays hidden
    // instead of showing a lone icon.
    panelBrushDetails->setVisible(FShowExtraAttributes && !labelBrushDetails->text().isEmpty());
    frameResize();
}

void TDrawingAreaFrame::loadStatusIcons()
{
    TDlgVisualResources *resources = visualResources();
    // Without the visual resources or their icons the panels go on with text alone.
    const TIconHandler *icons = resources ? resources->iconHandlerSingle13x13.get() : nullptr;
    if (!icons)
        return;
    const std::pair<QLabel *, int32_t> images[] = {
        {imageBrushDetails, brushDetailsIcon}, {imageFontCharacter, fontCharacterIcon},
        {imageStereoDrawing, stereoDrawingIcon}, {imageTileInfo, tileInfoIcon},
        {imageProjectSize, projectSizeIcon},
    };
    for (const auto &[image, index] : images)
        icons->assignIcon(image, index);
}

void TDrawingAreaFrame::tearDown()
{
    if (FCoordinateDisplayFrame)
        FCoordinateDisplayFrame->tearDown();
}

void TDrawingAreaFrame::resetViewPorts()
{
    // The area the renderer remembers belongs to the old view port and is forgotten together with
    // it. syncProject then hands the geometry the project's size again.
    FGeometry.resetViewPorts();
    FRenderer->forgetVisibleProjectArea();
    syncProject();
}

// The argument is not used: syncProject reads size and settings from the current project.
void TDrawingAreaFrame::applyProjectSettings(TProject *)
{
    resetViewPorts();
}

TProject *TDrawingAreaFrame::project() const
{
    return currentProject;
}

void TDrawingAreaFrame::syncProject()
{
    // Called ahead of the operations on the geometry, so that a project which was switched or
    // resized in the meantime is taken up with the next zoom, scroll or resize. Without a project
    // the geometry is cleared.
    TProject *current = project();
    if (!current) {
        FGeometry.clearProject();
        return;
    }
    // Stands when the project has no settings object. A stored size with one side of zero or less,
    // such as (2, 0), is replaced as a whole by (1, 1).
    TPoint pixelSize{1, 1};
    if (TProjectSettings *settings = current->projectSettings())
        pixelSize = settings->pixelSize();
    // A project without a stored pixel size shows square pixels.
    if (pixelSize.x <= 0 || pixelSize.y <= 0)
        pixelSize = TPoint(1, 1);
    FGeometry.setProject(TPoint(current->getWidth(), current->getHeight()), pixelSize);
}

// --- zoom and centre ------------------------------------------------------------------------------

int32_t TDrawingAreaFrame::getZoomValue() const
{
    return FGeometry.getZoomValue();
}

void TDrawingAreaFrame::setZoomValue(int32_t value)
{
    // The setters of this section share this frame. The project comes first, so that the geometry
    // computes with the present size; the controls come last, because the geometry may settle on
    // another value than the one asked for and the bars have to show that one.
    syncProject();
    FGeometry.setZoomValue(value);
    syncControls();
}

int32_t TDrawingAreaFrame::getNextZoomValue(int32_t delta) const
{
    return FGeometry.getNextZoomValue(delta);
}

int32_t TDrawingAreaFrame::getNextZoomInValue(int32_t delta) const
{
    return FGeometry.getNextZoomInValue(delta);
}

int32_t TDrawingAreaFrame::getPreviousZoomOutValue(int32_t delta) const
{
    return FGeometry.getPreviousZoomOutValue(delta);
}

float TDrawingAreaFrame::zoomFactor() const
{
    return FGeometry.zoomFactor();
}

void TDrawingAreaFrame::setZoomValueAndCenter(int32_t value, const TFloatPoint &center)
{
    syncProject();
    FGeometry.setZoomValueAndCenter(value, center);
    syncControls();
}

void TDrawingAreaFrame::setZoomFactor(float factor)
{
    syncProject();
    FGeometry.setZoomFactor(factor);
    syncControls();
}

void TDrawingAreaFrame::setZoomFactorAndCenter(float factor, const TFloatPoint &center)
{
    syncProject();
    FGeometry.setZoomFactorAndCenter(factor, center);
    syncControls();
}

void TDrawingAreaFrame::setZoomValueAligned(int32_t value, const TPoint &alignedCanvasPosition, bool zoomingIn)
{
    syncProject();
    FGeometry.setZoomValueAligned(value, alignedCanvasPosition, zoomingIn);
    syncControls();
}

void TDrawingAreaFrame::setZoomValueAligned(int32_t value, const TPoint &alignedCanvasPosition,
                                            const TFloatPoint &alignedProjectPosition, bool zoomingIn)
{
    syncProject();
    FGeometry.setZoomValueAligned(value, alignedCanvasPosition, alignedProjectPosition, zoomingIn);
    syncControls();
}

void TDrawingAreaFrame::zoomTo(const TRectangle &rectangle)
{
    syncProject();
    FGeometry.zoomTo(rectangle);
    syncControls();
}

void TDrawingAreaFrame::inflateToArea()
{
    syncProject();
    FGeometry.inflateToArea();
    syncControls();
}

TFloatPoint TDrawingAreaFrame::getZoomCenter() const
{
    return FGeometry.getZoomCenter();
}

void TDrawingAreaFrame::setZoomCenter(const TFloatPoint &centerPoint)
{
    syncProject();
    FGeometry.setZoomCenter(centerPoint);
    syncControls();
}

void TDrawingAreaFrame::centerDrawingArea()
{
    syncProject();
    FGeometry.centerDrawingArea();
    syncControls();
}

void TDrawingAreaFrame::centerDrawingArea(const TFloatPoint &projectCenterPosition)
{
    syncProject();
    FGeometry.centerDrawingArea(projectCenterPosition);
    syncControls();
}

void TDrawingAreaFrame::focusArea(const TRectangle &rectangle)
{
    syncProject();
    FGeometry.focusArea(rectangle);
    syncControls();
}

void TDrawingAreaFrame::rearrangeDrawingArea()
{
    // The owner may have switched panning since initialize.
    FGeometry.panAroundCanvas = panAroundCanvas;
    syncProject();
    FGeometry.rearrangeDrawingArea();
    syncControls();
}

TPoint TDrawingAreaFrame::getMaxSizeNeeded() const
{
    // The geometry counts device pixels; the window is sized in logical ones. The frame has no
    // border of its own; the status strip is added here.
    const double ratio = canvasPixelRatio();
    // Rounded up, so that a fraction does not cost a column: 1001 device pixels at a ratio of 2
    // need 501 logical ones. The strip's height is in logical pixels already and is added after
    // the division.
    const TPoint needed = FGeometry.getMaxSizeNeeded(TPoint(0, 0), 0);
    return TPoint(int32_t(std::ceil(needed.x / ratio)), int32_t(std::ceil(needed.y / ratio)) + panelBottom->height());
}

// --- controls -------------------------------------------------------------------------------------

void TDrawingAreaFrame::syncControls()
{
    // Setting a control by code fires the same signals as the user's hand. The flag makes the
    // handlers ignore them; without it each step here would go back into the geometry and call
    // syncControls again.
    FSyncingControls = true;
    ScrollBarZoom->setValue(FGeometry.getZoomValue());
    LabelZoomMultiplier->setText(FGeometry.zoomLabel());
    // The check box and the public field follow the geometry's flag, whichever way it was changed.
    if (checkBoxAllowBelowOne->isChecked() != FGeometry.allowBelowOne)
        checkBoxAllowBelowOne->setChecked(FGeometry.allowBelowOne);
    allowBelowOne = FGeometry.allowBelowOne;
    // A minimum of 0, a maximum of 99 and a page of 20 give 99 - 20 + 1 = 80 as the last position.
    // A page of 0 counts as 1 and gives 99, and a page longer than the range gives the minimum.
    const auto apply = [](QScrollBar *bar, const TDrawingAreaScrollBarState &state) {
        // The stored maximum counts the page as in a scroll bar with a page size; Qt's maximum is
        // the last position.
        const int32_t last = std::max(state.minimum, state.maximum - std::max(state.pageSize, 1) + 1);
        // The range goes in before the position, because setValue clamps to the range in force: a
        // new position beyond the old range would otherwise be cut.
        bar->setRange(state.minimum, last);
        bar->setPageStep(std::max(state.largeChange, 1));
        bar->setSingleStep(std::max(state.smallChange, 1));
        bar->setValue(state.position);
        bar->setEnabled(state.enabled);
        bar->setVisible(state.visible);
    };
    apply(ScrollBarHorizontal, FGeometry.horizontalScrollBar());
    apply(ScrollBarVertical, FGeometry.verticalScrollBar());
    FSyncingControls = false;
}

void TDrawingAreaFrame::scrollBarZoomChange(int value)
{
    if (FSyncingControls)
        return;
    syncProject();
    FGeometry.zoomBarChanged(value);
    syncControls();
}

void TDrawingAreaFrame::scrollBarHorizontalChange(int value)
{
    if (FSyncingControls)
        return;
    syncProject();
    FGeometry.scrollBarHorizontalChange(value);
    syncControls();
}

void TDrawingAreaFrame::scrollBarVerticalChange(int value)
{
    if (FSyncingControls)
        return;
    syncProject();
    FGeometry.scrollBarVerticalChange(value);
    syncControls();
}

void TDrawingAreaFrame::btnNoZoomClick()
{
    // 1:1 applies to the view in use, which need not be this one.
    TDrawingFramework *framework = canvasDrawingFramework();
    IDrawingArea *active = framework ? framework->activeDrawingArea() : nullptr;
    if (!active)
        active = this;
    // Zoom and centre go to the same view: its own centre is read and handed back, so the middle
    // of the picture stays in place while the zoom changes.
    active->setZoomValueAndCenter(TDrawingAreaGeometry::zoomHalf, active->getZoomCenter());
}

void TDrawingAreaFrame::btnResizeProjectClick()
{
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::make_unique<TSimpleOperationTriggerEvent>(TSimpleOperationTriggerEvent::trResizeProject));
}

void TDrawingAreaFrame::checkBoxAllowBelowOneClick(bool checked)
{
    if (FSyncingControls)
        return;
    // Changes what later zoom calls may do; the present zoom is not touched here.
    allowBelowOne = checked;
    FGeometry.allowBelowOne = checked;
}

void TDrawingAreaFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The zoom panel sits in the middle of the bottom strip.
    panelBottomUpperHalf->setGeometry(0, 0, panelBottom->width(), upperHalfHeight);
    // The upper half also counts when it is wanted but not visible yet, since isVisible answers
    // false until the frame itself has been shown. The lower half then starts below it, otherwise
    // at 0.
    const int lowerTop = panelBottomUpperHalf->isVisible() || FShowCoordinates ? panelBottom->height() - lowerHalfHeight
                                                                               : 0;
    panelBottomLowerHalf->setGeometry(0, lowerTop, width(), lowerHalfHeight);
    // In a frame narrower than the panel the offset would be negative and cut off the panel's left
    // side; the limit of 0 keeps that side in view.
    panelZooming->move(std::max(0, (width() - panelZooming->width()) / 2), 0);
    panelProjectSize->move(std::max(0, width() - panelProjectSize->width()), 0);
    arrangeStatusPanels();
}

void TDrawingAreaFrame::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The device pixel ratio is known once the frame is on a screen.
    frameResize();
}

bool TDrawingAreaFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == panelCanvas && event->type() == QEvent::Resize)
        frameResize();
    return QWidget::eventFilter(watched, event);
}

double TDrawingAreaFrame::canvasPixelRatio() const
{
    // A positive pixelRatioOverride goes before the ratio of the paint box. The result is above
    // zero in each case, which the callers need because they divide by it.
    if (pixelRatioOverride > 0)
        return pixelRatioOverride;
    const double ratio = FPaintBox->devicePixelRatioF();
    return ratio > 0 ? ratio : 1.0;
}

void TDrawingAreaFrame::frameResize()
{
    const int panelWidth = panelCanvas->width();
    const int panelHeight = panelCanvas->height();
    const int barExtent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // Each bar stops short of the corner by the thickness of the other. The paint box still fills
    // the whole panel beneath them, so its origin and size stay the same when a bar comes or goes,
    // and the bars are raised to lie on top.
    ScrollBarHorizontal->setGeometry(0, panelHeight - barExtent, std::max(0, panelWidth - barExtent), barExtent);
    ScrollBarVertical->setGeometry(panelWidth - barExtent, 0, barExtent, std::max(0, panelHeight - barExtent));
    FPaintBox->setGeometry(0, 0, panelWidth, panelHeight);
    ScrollBarHorizontal->raise();
    ScrollBarVertical->raise();

    // The widgets above are placed in logical pixels, while the geometry counts device pixels. A
    // panel 801 wide at a ratio of 1.5 comes to 1201.5, which lround makes 1202.
    const double ratio = canvasPixelRatio();
    const int32_t deviceBar = int32_t(std::lround(barExtent * ratio));
    // The bar sizes and the project go in before the panel size, so that the geometry already
    // knows them when it takes up the new size.
    FGeometry.setScrollBarSizes(deviceBar, deviceBar);
    syncProject();
    FGeometry.setPanelSize(int32_t(std::lround(panelWidth * ratio)), int32_t(std::lround(panelHeight * ratio)));
    if (FGeometry.hasProject())
        syncControls();
}

// --- rendering ------------------------------------------------------------------------------------

void TDrawingAreaFrame::repaintCanvasRect(const TRectangle &canvasRect)
{
    if (canvasRect.isEmpty())
        return;
    const double ratio = canvasPixelRatio();
    // The edges are rounded outwards, so that a logical pixel covered only in part is repainted
    // too. At a ratio of 1.5 an area from 10 to 15 device pixels off the paint box's edge becomes
    // floor(6.67) = 6 to ceil(10) = 10.
    const int left = int(std::floor((canvasRect.left - canvasMargin) / ratio));
    const int top = int(std::floor((canvasRect.top - canvasMargin) / ratio));
    // Added in 64 bits, so that a left edge and a width near the limit do not overflow their 32
    // bits.
    const int right = int(std::ceil((int64_t(canvasRect.left) + canvasRect.width - canvasMargin) / ratio));
    const int bottom = int(std::ceil((int64_t(canvasRect.top) + canvasRect.height - canvasMargin) / ratio));
    // A QRect made of two points includes the second one, hence the minus one: 6 to 10 is passed
    // as 6 and 9. update only schedules the repaint; paintBoxPaint copies the bitmap when Qt sends
    // the paint event.
    FPaintBox->update(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
}

void TDrawingAreaFrame::renderCanvas(const TRectangleList *pixelAreas, const TRectangleList &overlayAreas,
                                     int32_t frameIndex)
{
    // The renderer draws into its own bitmap and answers the canvas area it touched, and that area
    // alone is repainted. The other two render methods below work the same way.
    repaintCanvasRect(FRenderer->renderCanvas(pixelAreas, overlayAreas, frameIndex));
}

void TDrawingAreaFrame::renderCanvas(int32_t frameIndex)
{
    repaintCanvasRect(FRenderer->renderCanvas(frameIndex));
}

void TDrawingAreaFrame::renderCanvasOnViewPortChanges()
{
    repaintCanvasRect(FRenderer->renderCanvasOnViewPortChanges());
}

bool TDrawingAreaFrame::showIndicatorLayer() const
{
    return FRenderer->showIndicatorLayer;
}

void TDrawingAreaFrame::setShowIndicatorLayer(bool value)
{
    // Sets the flag alone; no render is started here.
    FRenderer->showIndicatorLayer = value;
}

void TDrawingAreaFrame::setShowTwinImageAs3d(bool value)
{
    FShowTwinImageAs3d = value;
    FRenderer->showTwinImageAs3d = value;
    // Switching off leaves the zoom alone, and so does switching on without a project or a stereo
    // processor.
    TProject *current = project();
    if (!value || !current || !current->stereoDrawProcessor())
        return;
    // The interleaved 3-D display needs at least two screen rows per project row.
    if (current->stereoDrawProcessor()->settings().displayMode == tdd3dDisplay && zoomFactor() < 2.0f) {
        // The public field and the geometry's flag change together, so that zooms below 1:1 are
        // off from here on. The syncControls inside setZoomFactor then brings the check box into
        // line.
        allowBelowOne = false;
        FGeometry.allowBelowOne = false;
        setZoomFactor(2.0f);
    }
}

void TDrawingAreaFrame::selectionUpdateTimerTimer()
{
    repaintCanvasRect(FRenderer->selectionUpdateTick());
}

void TDrawingAreaFrame::paintBoxPaint(QWidget *target, const QRect &exposed)
{
    QPainter painter(target);
    // Covers the parts of the widget that the bitmap does not reach. It comes before the scaling,
    // because the exposed rectangle is in logical pixels.
    painter.fillRect(exposed, target->palette().window());
    if (!project())
        return;
    const double ratio = canvasPixelRatio();
    // Canvas pixels are device pixels: undo the painter's scaling so that the bitmap lands 1:1.
    painter.setTransform(QTransform::fromScale(1.0 / ratio, 1.0 / ratio));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The exposed rectangle is taken to canvas pixels, rounded outwards. QRect::right is the last
    // pixel inside, hence the + 1: logical 0 to 9 at a ratio of 1.5 ends at ceil(15) = 15, so the
    // last pixel passed to fromDots is 14 plus the margin.
    const int32_t exposedLeft = int32_t(std::floor(exposed.left() * ratio)) + canvasMargin;
    const int32_t exposedTop = int32_t(std::floor(exposed.top() * ratio)) + canvasMargin;
    const int32_t exposedRight = int32_t(std::ceil((exposed.right() + 1) * ratio)) + canvasMargin;
    const int32_t exposedBottom = int32_t(std::ceil((exposed.bottom() + 1) * ratio)) + canvasMargin;
    TRectangle area = FRenderer->paintArea();
    area.clip(TRectangle::fromDots(exposedLeft, exposedTop, exposedRight - 1, exposedBottom - 1));
    if (area.isEmpty())
        return;
    // The place on the painter loses the margin while the place in the bitmap keeps it, so canvas
    // pixel canvasMargin lands on device pixel 0.
    FRenderer->screenBitmap().copyToDc(painter, area.left - canvasMargin, area.top - canvasMargin, area.left,
                                       area.top, area.width, area.height);
}

// --- view information -----------------------------------------------------------------------------

TRectangle TDrawingAreaFrame::getCanvasArea() const
{
    return FGeometry.getCanvasArea();
}

TRectangle TDrawingAreaFrame::getVisibleCanvasArea() const
{
    return FGeometry.getVisibleCanvasArea();
}

TRectangle TDrawingAreaFrame::getVisibleProjectArea() const
{
    return FGeometry.getVisibleProjectArea();
}

TRectangle TDrawingAreaFrame::getViewPortCanvas() const
{
    return FGeometry.getViewPortCanvas();
}

TRectangle TDrawingAreaFrame::getViewPortProject() const
{
    return FGeometry.getViewPortProject();
}

float TDrawingAreaFrame::getScale() const
{
    return FGeometry.getScale();
}

TPoint TDrawingAreaFrame::getPixelSize() const
{
    // (0, 0) stands for no project; with one, syncProject gives the geometry sides of at least 1.
    return project() ? FGeometry.getPixelSize() : TPoint(0, 0);
}

bool TDrawingAreaFrame::isCursorCaptured(bool requireMouseDown) const
{
    if (getMouseCaptureWindow() != FPaintBox)
        return false;
    // With requireMouseDown off, this asks for a capture while no button is held, not for a
    // capture in either state. The two questions therefore cannot both be answered with yes.
    const bool buttonHeld = (FHeldButtons & anyMouseButton) != Qt::NoButton;
    return requireMouseDown ? buttonHeld : !buttonHeld;
}

void TDrawingAreaFrame::captureCursor()
{
    setMouseCapture(FPaintBox);
}

void TDrawingAreaFrame::releaseCursorCapture()
{
    // A capture that another window holds is left alone.
    if (getMouseCaptureWindow() == FPaintBox)
        releaseMouseCapture();
}

// --- coordinates ----------------------------------------------------------------------------------

TFloatPoint TDrawingAreaFrame::canvasToProject(const TPoint &position) const
{
    return FGeometry.canvasToProject(position);
}

TPoint TDrawingAreaFrame::projectToCanvas(const TFloatPoint &position) const
{
    return FGeometry.projectToCanvas(position);
}

TRectangle TDrawingAreaFrame::projectToCanvas(const TRectangle &projectArea) const
{
    return FGeometry.projectToCanvas(projectArea);
}

TRectangle TDrawingAreaFrame::canvasToProject(const TRectangle &rectangle) const
{
    return FGeometry.canvasToProject(rectangle);
}

TPoint TDrawingAreaFrame::toCanvasPos(const QPointF &logicalPosition) const
{
    // Logical to device pixels, then the margin: x 10.5 at a ratio of 1.5 is 15.75 and gives 15
    // plus canvasMargin. A drag can go past the left or top edge, where floor takes -0.75 to -1;
    // cutting the fraction would merge it with pixel 0.
    const double ratio = canvasPixelRatio();
    return TPoint(int32_t(std::floor(logicalPosition.x() * ratio)) + canvasMargin,
                  int32_t(std::floor(logicalPosition.y() * ratio)) + canvasMargin);
}

TPoint TDrawingAreaFrame::desktopScreenPosToCanvasPos(const TPoint &point) const
{
    // The desktop point is first made relative to the paint box, still in logical pixels, and
    // toCanvasPos does the rest. The project position and the mouse position methods below build
    // on this step.
    return toCanvasPos(QPointF(FPaintBox->mapFromGlobal(QPoint(point.x, point.y))));
}

TFloatPoint TDrawingAreaFrame::desktopScreenPosToProject(const TPoint &point) const
{
    return canvasToProject(desktopScreenPosToCanvasPos(point));
}

TPoint TDrawingAreaFrame::getMouseCanvasPos() const
{
    return desktopScreenPosToCanvasPos(getDesktopMousePos());
}

TFloatPoint TDrawingAreaFrame::getMouseProjectPos() const
{
    return canvasToProject(getMouseCanvasPos());
}

TPoint TDrawingAreaFrame::getDesktopMousePos() const
{
    const QPoint position = QCursor::pos(FPaintBox->screen());
    return TPoint(position.x(), position.y());
}

int32_t TDrawingAreaFrame::getScreenWidth() const
{
    const QScreen *screen = FPaintBox->screen();
    return screen ? screen->geometry().width() : 0;
}

void TDrawingAreaFrame::setMouseCursorTo(double x, double y)
{
    // The way of toCanvasPos backwards: the margin is taken off, the ratio divided out and the
    // result rounded down. mapToGlobal then leads from the paint box to the desktop.
    const TPoint canvas = FGeometry.cursorCanvasPosition(x, y);
    const double ratio = canvasPixelRatio();
    const QPoint logical(int(std::floor((canvas.x - canvasMargin) / ratio)),
                         int(std::floor((canvas.y - canvasMargin) / ratio)));
    QCursor::setPos(FPaintBox->screen(), FPaintBox->mapToGlobal(logical));
}

TFloatPoint TDrawingAreaFrame::getCanvasToProjectMultiplier() const
{
    return FGeometry.getCanvasToProjectMultiplier();
}

TFloatPoint TDrawingAreaFrame::getProjectToCanvasMultiplier() const
{
    return FGeometry.getProjectToCanvasMultiplier();
}

TRectangle TDrawingAreaFrame::viewPortProject() const
{
    return FGeometry.viewPortProject();
}

TRectangle TDrawingAreaFrame::visibleProjectArea() const
{
    return FGeometry.visibleProjectArea();
}

TRectangle TDrawingAreaFrame::viewPortScreen() const
{
    return FGeometry.viewPortScreen();
}

QWidget *TDrawingAreaFrame::paintBox() const
{
    return FPaintBox;
}

// --- mouse ----------------------------------------------------------------------------------------

bool TDrawingAreaFrame::inputBlocked() const
{
    // The pointer handlers below ask this first and then use canvasDrawingFramework() without a
    // test of their own, so a new handler has to ask it too. Input also stops while the main
    // window is closing.
    if (!project() || !canvasDrawingFramework())
        return true;
    ICanvasMainWindowSink *sink = canvasMainWindowSink();
    return sink && sink->isClosing();
}

void TDrawingAreaFrame::paintBoxMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                                          Qt::MouseButtons buttons, const QPointF &position)
{
    // Noted before the test for blocked input, so that the field follows the real buttons even
    // when the press is not handled. The pressed button is added whether or not the event's set
    // has it.
    FHeldButtons = buttons | button;
    if (inputBlocked())
        return;
    // With the pen on the tablet, the other button pressed during a stroke is a slip.
    TAbstractDrawingTablet *tablet =
        drawingTabletProvider ? drawingTabletProvider() : TInputUtils::getDrawingTablet(false);
    if (tablet && tablet->isTabletPresent() && tablet->penOnSurface()) {
        if ((button == Qt::LeftButton && buttons.testFlag(Qt::RightButton)) ||
            (button == Qt::RightButton && buttons.testFlag(Qt::LeftButton)))
            return;
    }
    // Several views can share the one framework, so it is told which view the input comes from
    // before it gets a position.
    canvasDrawingFramework()->takeInputFrom(this);
    // Both positions stay in fields because later steps have no event to ask: autoScrollToCursor
    // and releaseHeldButtons read the canvas one.
    FCurrentCursorCanvasPos = toCanvasPos(position);
    FCurrentCursorProjectPos = canvasToProject(FCurrentCursorCanvasPos);
    canvasDrawingFramework()->cursorDown(extendedButtonOf(button), shiftStateOf(modifiers, buttons),
                                         FCurrentCursorProjectPos, FCurrentCursorCanvasPos);
    // The left button's drag is followed by the paint box itself; the others take the capture.
    if (button != Qt::LeftButton)
        captureCursor();
}

void TDrawingAreaFrame::paintBoxMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                                        Qt::MouseButtons buttons, const QPointF &position)
{
    // The released button is taken out of the set here. releaseHeldButtons relies on that, since
    // its loop looks at the field again for each button.
    FHeldButtons = buttons & ~Qt::MouseButtons(button);
    if (inputBlocked())
        return;
    canvasDrawingFramework()->takeInputFrom(this);
    FCurrentCursorCanvasPos = toCanvasPos(position);
    FCurrentCursorProjectPos = canvasToProject(FCurrentCursorCanvasPos);
    canvasDrawingFramework()->cursorUp(extendedButtonOf(button), shiftStateOf(modifiers, buttons),
                                       FCurrentCursorProjectPos, FCurrentCursorCanvasPos);
    // Called whichever button went up. It does nothing when the paint box has no capture, as after
    // a plain left drag.
    releaseCursorCapture();
}

void TDrawingAreaFrame::paintBoxMouseMove(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons,
                                          const QPointF &position)
{
    FHeldButtons = buttons;
    if (inputBlocked())
        return;
    clearActiveControls();
    activateOwnerFormOnHover();
    canvasDrawingFramework()->takeInputFrom(this);
    FCurrentCursorCanvasPos = toCanvasPos(position);
    FCurrentCursorProjectPos = canvasToProject(FCurrentCursorCanvasPos);
    canvasDrawingFramework()->cursorMove(shiftStateOf(modifiers, buttons), FCurrentCursorProjectPos,
                                         FCurrentCursorCanvasPos);
    // Comes last, because the scrolling starts from the position just stored and can lead back
    // into this method through mouseRefresh.
    autoScrollToCursor();
}

namespace {

// The pointer entering the canvas prepares the tool's backups on the project and renders: not
// while long work has the project in hand (a save of a pattern drawing holds it in its cell form).
// The enter is dropped then; the next move of the pointer prepares the backups again.
bool projectInLongWork()
{
    return TLongWork::isRunning() || queuedWorkHeld();
}

} // namespace

void TDrawingAreaFrame::paintBoxMouseEnter()
{
    if (inputBlocked() || projectInLongWork())
        return;
    activateOwnerFormOnHover();
    canvasDrawingFramework()->takeInputFrom(this);
    canvasDrawingFramework()->cursorEnter();
    // The tool can have changed while the pointer was elsewhere, so the hint and the cursor are
    // brought up to date on entering.
    updateToolSettings();
}

void TDrawingAreaFrame::paintBoxMouseLeave()
{
    // A drag that holds the capture goes on outside the paint box.
    if (getMouseCaptureWindow() == FPaintBox || inputBlocked())
        return;
    // The pointer leaves with a button down only when something takes the drag away (a modal
    // window opening over the canvas): the press ends as its release would, before the leave
    // forgets what it was pressed on.
    if ((FHeldButtons & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)) != Qt::NoButton)
        releaseHeldButtons();
    canvasDrawingFramework()->cursorLeave();
}

void TDrawingAreaFrame::paintBoxDoubleClick()
{
    if (inputBlocked())
        return;
    canvasDrawingFramework()->takeInputFrom(this);
    // The paint box passes no position with a double click, so the pointer is asked where it is.
    // The plain press that the paint box sends afterwards carries the position of the event.
    FCurrentCursorCanvasPos = getMouseCanvasPos();
    FCurrentCursorProjectPos = canvasToProject(FCurrentCursorCanvasPos);
    canvasDrawingFramework()->cursorDoubleCick(FCurrentCursorProjectPos, FCurrentCursorCanvasPos);
}

bool TDrawingAreaFrame::paintBoxTablet(QTabletEvent *event)
{
    if (inputBlocked())
        return false;
    TDrawingFramework *framework = canvasDrawingFramework();
    switch (event->type()) {
    case QEvent::TabletPress:
        // Set before the press is handled, so that mouse events made from the pen are dropped from
        // the first one on.
        FTabletStroke = true;
        // The pressure goes in ahead of the press, so that it is in force when the framework
        // handles cursorDown.
        framework->applyPenPressure(event->pressure(), false);
        paintBoxMouseDown(event->button(), event->modifiers(), event->buttons(), event->position());
        return true;
    case QEvent::TabletMove:
        // Without a stroke the pen only hovers: the move is passed on, the pressure is not.
        if (FTabletStroke)
            framework->applyPenPressure(event->pressure(), false);
        paintBoxMouseMove(event->modifiers(), event->buttons(), event->position());
        return true;
    case QEvent::TabletRelease:
        paintBoxMouseUp(event->button(), event->modifiers(), event->buttons(), event->position());
        // Cleared after the release has been handled, so that a mouse event made from the pen that
        // arrives meanwhile is still dropped.
        FTabletStroke = false;
        return true;
    default:
        return false;
    }
}

bool TDrawingAreaFrame::isCursorOverCanvas() const
{
    // Compares positions only, against the whole canvas area. isMouseOnCanvas is stricter: it
    // wants the pointer on the paint box itself and inside the visible part.
    return getCanvasArea().isInArea(getMouseCanvasPos());
}

bool TDrawingAreaFrame::isMouseOnCanvas()
{
    // The window system says which widget the pointer is on (enter and leave): a position test
    // alone would also pass for a window lying over the view, or a scroll bar on top of it.
    return FPointerOnPaintBox && FPaintBox->isVisible() && getVisibleCanvasArea().isInArea(getMouseCanvasPos());
}

void TDrawingAreaFrame::mouseRefresh()
{
    if (!isCursorOverCanvas())
        return;
    // Replays a move at the pointer's real position, so that the tool takes up a view that changed
    // under a resting pointer. autoActivate is off meanwhile, so that a refresh made by the
    // program does not bring the window forward, and gets its old value back at the end.
    const bool keptAutoActivate = autoActivate;
    autoActivate = false;
    if (TCanvasTool *tool = activeTool())
        tool->refreshOperation();
    const double ratio = canvasPixelRatio();
    const TPoint canvas = getMouseCanvasPos();
    // There is no event to take the state from, so the keys are queried and the buttons come from
    // FHeldButtons. paintBoxMouseMove expects a logical position, hence the canvas position
    // without its margin and divided by the ratio.
    paintBoxMouseMove(QGuiApplication::queryKeyboardModifiers(), FHeldButtons,
                      QPointF((canvas.x - canvasMargin) / ratio, (canvas.y - canvasMargin) / ratio));
    updateToolSettings();
    autoActivate = keptAutoActivate;
}

void TDrawingAreaFrame::releaseHeldButtons()
{
    const double ratio = canvasPixelRatio();
    // The press ends at the last position handled and not where the pointer is now, because the
    // pointer has left the canvas by then.
    const QPointF at((FCurrentCursorCanvasPos.x - canvasMargin) / ratio, (FCurrentCursorCanvasPos.y - canvasMargin) / ratio);
    // With left and right held, the left button is released first with the right one still in the
    // set, then the right one with an empty set. paintBoxMouseUp updates FHeldButtons in between.
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
        // As a real release reports it: the buttons still held after it.
        if (FHeldButtons.testFlag(button))
            paintBoxMouseUp(button, Qt::NoModifier, FHeldButtons & ~Qt::MouseButtons(button), at);
}

void TDrawingAreaFrame::updateToolSettings()
{
    TCanvasTool *tool = activeTool();
    if (!tool)
        return;
    const QString hint = tool->getHint();
    // An unchanged hint is not told again, which keeps the status line quiet while this method
    // runs on each refresh.
    if (FPaintBox->statusTip() != hint) {
        FPaintBox->setStatusTip(hint);
        // The toolkit tells a widget's hint when the pointer enters it; a hint that changes while
        // the pointer rests on the canvas (the next phase of a tool) is told the same way.
        if (FPaintBox->underMouse() || isCursorOverCanvas()) {
            QStatusTipEvent tip(hint);
            QCoreApplication::sendEvent(FPaintBox, &tip);
        }
    }
    const QCursor cursor = drawingAreaCursor(tool->getCursor());
    // Equal shapes leave nothing to do, except for bitmap cursors: they all report the shape
    // BitmapCursor, so two different ones cannot be told apart here and the cursor is set again.
    if (FPaintBox->cursor().shape() == cursor.shape() && cursor.shape() != Qt::BitmapCursor)
        return;
    FPaintBox->setCursor(cursor);
    // The refresh is asked for only with the pointer over the canvas, where the new cursor has to
    // show without waiting for a move.
    if (isCursorOverCanvas())
        refreshParentCursor(FPaintBox);
}

void TDrawingAreaFrame::activateOwnerFormOnHover()
{
    QWidget *owner = window();
    // Hovering activates the window only while the program is already the active one, so the
    // pointer crossing the canvas does not take the keyboard from another program.
    if (!owner || !autoActivate || QGuiApplication::applicationState() != Qt::ApplicationActive)
        return;
    if (owner->isActiveWindow())
        return;
    QWidget *active = QApplication::activeWindow();
    // A window that stays on top keeps its activation, so the pointer can pass over the canvas
    // without taking the input from it.
    if (!active || active->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return;
    owner->activateWindow();
}

void TDrawingAreaFrame::clearActiveControls()
{
    // Both the main window and the window this frame sits in are told, since the two need not be
    // the same.
    if (ICanvasMainWindowSink *sink = canvasMainWindowSink())
        sink->clearActiveControl();
    if (QWidget *owner = window())
        if (QWidget *focused = owner->focusWidget())
            focused->clearFocus();
}

void TDrawingAreaFrame::autoScrollToCursor()
{
    TProject *current = project();
    TCanvasTool *tool = activeTool();
    if (!current || !tool || !tool->autoScroll())
        return;
    // Scrolling follows the cursor only during a foreground or background draw action; a move
    // without one leaves the view where it is.
    if (tool->activeDrawAction() != cdaForeground && tool->activeDrawAction() != cdaBackground)
        return;
    if (FAutoScrolling) {
        // Replaying the cursor after a scroll: the outer call decides whether to go on.
        FAutoScrollAgain = true;
        return;
    }
    // mouseRefresh at the end of a round leads through paintBoxMouseMove back into this method.
    // That inner call finds the flag set, asks for one more round and returns, so the scrolling
    // runs as a loop and does not nest deeper.
    FAutoScrolling = true;
    do {
        FAutoScrollAgain = false;
        const TRectangle visible = getVisibleCanvasArea();
        const TPoint cursor = FCurrentCursorCanvasPos;
        const int32_t lastColumn = visible.left + visible.width - 1;
        const int32_t lastRow = visible.top + visible.height - 1;
        // How far the cursor lies beyond the visible edge, with its direction, and 0 inside. With
        // a last column of 500 a cursor at 508 gives 8, and one three pixels left of canvasMargin
        // gives -3.
        const int32_t dx = cursor.x > lastColumn ? cursor.x - lastColumn : (cursor.x < canvasMargin ? cursor.x - canvasMargin : 0);
        const int32_t dy = cursor.y > lastRow ? cursor.y - lastRow : (cursor.y < canvasMargin ? cursor.y - canvasMargin : 0);
        if (dx == 0 && dy == 0)
            break;
        // Remembers where the project's corner lies on the canvas, so that after the centring it
        // can be seen whether the view really moved.
        const TPoint originBefore = projectToCanvas(TFloatPoint::from(0.0, 0.0));
        const TFloatPoint multiplier = getCanvasToProjectMultiplier();
        const TFloatPoint center = getZoomCenter();
        // The distance is in canvas pixels and the centre in project pixels: with a multiplier of
        // 0.5, 8 pixels past the edge move the centre by 4. The geometry may still limit the
        // result.
        centerDrawingArea(TFloatPoint::from(center.Fx + dx * multiplier.Fx, center.Fy + dy * multiplier.Fy));
        renderCanvas(-1);
        // At the project's edge the view stays put, or (magnified) goes back and forth between two
        // places: replaying the cursor would ask for the same scroll again without end. Only a
        // scroll that carries the project towards the other side goes on.
        const TPoint originAfter = projectToCanvas(TFloatPoint::from(0.0, 0.0));
        // Scrolling to the right carries the project to the left, so for a positive dx the
        // corner's x must have become smaller: from 100 to 92 goes on, staying at 100 does not.
        // One direction that moved is enough for another round.
        const bool scrolledX = dx > 0 ? originAfter.x < originBefore.x : dx < 0 && originAfter.x > originBefore.x;
        const bool scrolledY = dy > 0 ? originAfter.y < originBefore.y : dy < 0 && originAfter.y > originBefore.y;
        if (!scrolledX && !scrolledY)
            break;
        // The replay sets FAutoScrollAgain only when it gets as far as the guard above. Once the
        // tool has stopped drawing or the pointer is off the canvas area, the flag stays false and
        // the loop ends.
        mouseRefresh();
    } while (FAutoScrollAgain);
    FAutoScrolling = false;
}

// --- status strip ---------------------------------------------------------------------------------

void TDrawingAreaFrame::showStatusText(QLabel *label, QWidget *panel, const QString &text)
{
    // Shown ahead of the early return, since a panel hidden in the meantime has to come back even
    // when its text is still the same.
    panel->show();
    if (label->text() == text)
        return;
    label->setText(text);
    label->adjustSize();
    // adjustSize fits the height to the text as well; the strip's full height is set again so that
    // the text stays centred beside the icon.
    label->resize(label->width(), lowerHalfHeight);
    label->update();
    // Panels grow in steps of 10 pixels and never shrink, so the strip does not jitter.
    const int needed = label->x() + ((label->width() + 9) / 10) * 10;
    // A label 43 wide counts as 50, so the panel needs 19 + 50 = 69 pixels; a panel that is wider
    // already keeps its width.
    panel->resize(std::max(panel->width(), needed), lowerHalfHeight);
}

void TDrawingAreaFrame::arrangeStatusPanels()
{
    // The three panels share one place directly after the brush panel, or at its left edge while
    // it is hidden. The methods that show a text call this afterwards, because the brush panel may
    // have grown.
    const int left = panelBrushDetails->x() + (panelBrushDetails->isVisible() ? panelBrushDetails->width() : 0);
    panelFontCharacter->move(left, 0);
    panelStereoDrawing->move(left, 0);
    panelTileInfo->move(left, 0);
}

void TDrawingAreaFrame::updateBrushDetailsPanel()
{
    if (!FShowExtraAttributes)
        return;
    TBitmapBrush *brush = bitmapBrush();
    if (!brush)
        return;
    int32_t w = brush->width();
    int32_t h = brush->height();
    TProject *current = project();
    if (current && current->isTileMappingEnabled()) {
        TTileMapEngine *engine = current->tileMapEngine();
        ITileLibrary *library = engine ? engine->getTileLibrary() : nullptr;
        if (engine && library && engine->updateMode() == tmumPlaceTiles && library->getTileWidth() > 0 &&
            library->getTileHeight() > 0) {
            // While tiles are placed the brush is measured in tiles, by whole division: 32 x 16
            // pixels with tiles of 16 x 16 read 2x1. The sizes were tested above, so there is no
            // division by zero.
            w /= library->getTileWidth();
            h /= library->getTileHeight();
        }
    }
    QString text = QStringLiteral("%1x%2").arg(w).arg(h);
    if (brush->getFrameCount() > 1)
        text += QStringLiteral(" [%1/%2]").arg(brush->currentFrameIndex()).arg(brush->getFrameCount());
    const bool shaped = brush->brushType() == BtText || brush->brushType() == BtRectangle || brush->brushType() == BtOval;
    const bool alpha = brush->isAlphaEnabled();
    // S marks a text, rectangle or oval brush and A one with alpha, so a brush that is both ends
    // in SA.
    if (shaped || alpha)
        text += QStringLiteral(" ") + (shaped ? QStringLiteral("S") : QString()) + (alpha ? QStringLiteral("A") : QString());
    showStatusText(labelBrushDetails, panelBrushDetails, text);
    arrangeStatusPanels();
}

void TDrawingAreaFrame::updateFontCharacterPanel(const TPoint &position)
{
    TProject *current = project();
    if (!FShowExtraAttributes || !current || !current->isFontProject()) {
        panelFontCharacter->hide();
        return;
    }
    TProjectLayer *layer = current->getLayerStack().getActiveLayerWithFrames();
    TFrame *frame = layer ? layer->getShownFrame(fctIndexedColor, current->getActiveFrameIndex()) : nullptr;
    // Without a readable frame the panel is left as it was, neither hidden nor changed.
    if (!frame || frame->width() <= 0 || frame->height() <= 0)
        return;
    // The marker row is read into a fixed buffer; a wider project is cut to it.
    const int32_t rowWidth = std::min({current->getWidth(), frame->width(), fontMarkerRowCapacity});
    std::vector<uint8_t> row(size_t(std::max(rowWidth, 2)), 0);
    frame->getPixels(0, 0, row.data(), rowWidth);
    // The first pixel of the top row gives the marker value, and its neighbour has to differ from
    // it. A row that starts with two equal pixels, or has fewer than two, defines no characters
    // and shows the error text.
    if (rowWidth < 2 || row[0] == row[1]) {
        showStatusText(labelFontCharacter, panelFontCharacter,
                       getTextValue(QStringLiteral("STRING_CONST.error.label.invalidFontCharDefintion")));
        arrangeStatusPanels();
        return;
    }
    const uint8_t marker = row[0];
    // Starts at 32 and goes up by one for each marker up to and including the pointer's column.
    // With markers in columns 0, 8 and 16, column 10 has passed two and gives 34, the quotation
    // mark. A position outside the row leaves the 32.
    int32_t code = 32;
    if (position.x >= 0 && position.x < rowWidth) {
        for (int32_t x = 0; x <= position.x; ++x)
            if (row[size_t(x)] == marker)
                ++code;
    }
    labelFontCharacter->setStyleSheet(QStringLiteral("color: palette(button-text); font-weight: normal;"));
    // The row is cut to 32769 pixels, so the code can reach 32 + 32769 = 32801 at the most and
    // fits into 16 bits.
    showStatusText(labelFontCharacter, panelFontCharacter, QString(QChar(char16_t(code))));
    arrangeStatusPanels();
}

void TDrawingAreaFrame::updateStereoDrawingPanel()
{
    TProject *current = project();
    if (!FShowExtraAttributes || !current || !current->isStereoDrawingEnabled() || !current->stereoDrawProcessor()) {
        panelStereoDrawing->hide();
        return;
    }
    TDrawingFramework *framework = canvasDrawingFramework();
    const std::vector<int32_t> empty;
    // A reference needs an object to bind to, so a missing framework is covered by the local empty
    // vector, which then takes the branch for fewer than two values.
    const std::vector<int32_t> &values = framework ? framework->stereoDrawingShiftValues() : empty;
    QString text;
    // With fewer than two shift values the processor's offsetDelta is shown as a single number;
    // otherwise the values are listed, so shifts of 2, 4 and 6 read "2, 4, 6".
    if (values.size() < 2) {
        text = QString::number(current->stereoDrawProcessor()->settings().offsetDelta);
    } else {
        QStringList parts;
        for (int32_t value : values)
            parts << QString::number(value);
        text = parts.join(QStringLiteral(", "));
    }
    showStatusText(labelStereoDrawing, panelStereoDrawing, text);
    arrangeStatusPanels();
}

void TDrawingAreaFrame::updateTileInfoPanel(const TPoint &position)
{
    TProject *current = project();
    if (!FShowExtraAttributes || !current || !current->isTileMappingEnabled()) {
        panelTileInfo->hide();
        return;
    }
    QString text;
    // Takes in the (-1, -1) that the event handler passes for an empty cursor position.
    if (!TRectangle::fromValues(current->getWidth(), current->getHeight()).isInArea(position)) {
        text = QStringLiteral("-");
    } else {
        TTileMapEngine *engine = current->tileMapEngine();
        TProjectLayer *layer = current->getLayerStack().getActiveLayer();
        if (!engine || !layer)
            return;
        // With the animation playback shown, the frame on screen can differ from the active one,
        // and the tile has to be looked up in the frame that is seen.
        const int32_t frameIndex =
            showAnimationPlayback ? current->getActiveFrameIndexWithPlayback() : current->getActiveFrameIndex();
        TTileMap *map = engine->getTileMap(layer->id(), frameIndex);
        if (!map)
            return;
        const TPoint tilePos = engine->getTilePos(position);
        // A cell without a tile leaves the text empty, and the panel is still shown. Tile 12
        // mirrored in both directions reads "12 Mxy", and without mirroring just "12".
        if (PTTileReference reference = map->getTile(tilePos.x, tilePos.y)) {
            text = QString::number(reference->tileIndex);
            if (reference->orientation.isUsed()) {
                text += QStringLiteral(" M");
                if (reference->orientation.mirrorX)
                    text += QStringLiteral("x");
                if (reference->orientation.mirrorY)
                    text += QStringLiteral("y");
            }
        }
    }
    showStatusText(labelTileInfo, panelTileInfo, text);
    arrangeStatusPanels();
}

void TDrawingAreaFrame::updateProjectSizePanel()
{
    TProject *current = project();
    if (!FShowExtraAttributes || !current) {
        panelProjectSize->hide();
        return;
    }
    QString text;
    TTileMapEngine *engine = current->tileMapEngine();
    ITileLibrary *library = engine ? engine->getTileLibrary() : nullptr;
    // Counted in whole tiles when tile mapping is on and the tile size is usable: 320 x 200 pixels
    // with tiles of 16 x 8 and 4 frames read "20x25 [4]". Otherwise the size is given in pixels.
    if (current->isTileMappingEnabled() && library && library->getTileWidth() > 0 && library->getTileHeight() > 0) {
        text = QStringLiteral("%1x%2 [%3]")
                   .arg(current->getWidth() / library->getTileWidth())
                   .arg(current->getHeight() / library->getTileHeight())
                   .arg(current->getFrameCount());
    } else {
        text = QStringLiteral("%1x%2 [%3]")
                   .arg(current->getWidth(current->isPatternDrawingEnabled()))
                   .arg(current->getHeight(current->isPatternDrawingEnabled()))
                   .arg(current->getFrameCount());
    }
    showStatusText(labelProjectSize, panelProjectSize, text);
    // The label's width may just have changed, so the button moves along and the panel is fitted
    // to it: a label 60 wide puts the button at 19 + 60 + 6 = 85 and makes the panel 85 + 22 + 8 =
    // 115 wide. This replaces the stepped width from showStatusText, so this panel can also
    // shrink.
    btnResizeProject->move(labelProjectSize->x() + labelProjectSize->width() + 6, 4);
    panelProjectSize->resize(btnResizeProject->x() + btnResizeProject->width() + 8, lowerHalfHeight);
    // The panel is held at the right edge of the strip, so a new width needs a new position;
    // resizeEvent does the same when the frame changes its size.
    panelProjectSize->move(std::max(0, panelBottomLowerHalf->width() - panelProjectSize->width()), 0);
    arrangeStatusPanels();
}
