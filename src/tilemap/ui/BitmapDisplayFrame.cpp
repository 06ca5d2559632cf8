/*
 * Shows a bitmap zoomed and scrolled in a paint box, and reports mouse input to callbacks as
 * bitmap positions. Two rectangles tie the code together: FViewPortBitmap is the part of the
 * bitmap in view, FViewPortScreen its place in the paint box in device pixels. arrangeDrawingArea
 * computes both, and rendering and coordinate conversion rely on them, so it has to run after the
 * bitmap, the zoom or the size changes. render composes into FScreenBitmap and merely requests a
 * repaint; the paint event later copies the picture from there. Scroll bar changes move
 * FViewPortBitmap and render again.
 */
#include "tilemap/ui/BitmapDisplayFrame.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>

#include "core/Preferences.h"
#include "core/ui/UiUtils.h"
#include "image/BaseBitmap.h"
#include "image/ColorProcessing.h"
#include "image/ScreenBitmap.h"
#include "platform/InputUtils.h"

namespace {

// Room around the picture: one row and column for the sunken border and a little air.
constexpr int32_t viewMargin = 8;

// Recognises just the two side buttons. embNone tells the callers to pass the Qt button on by the
// ordinary path instead.
TExtendedMouseButton extraButtonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::XButton1: return embExtra1;
    case Qt::XButton2: return embExtra2;
    default: return embNone;
    }
}

// The paint box: hands its input to the frame and lets the frame draw it.
class TBitmapDisplayPaintBox : public QWidget {
public:
    TBitmapDisplayPaintBox(QWidget *parent, TBitmapDisplayFrame *frame) : QWidget(parent), FFrame(frame)
    {
        setObjectName(QStringLiteral("Paintbox"));
        // Without tracking, Qt would send move events only while a button is held, and the cursor
        // position would go stale.
        setMouseTracking(true);
        // Qt then no longer clears the widget before painting, so paintPaintbox has to cover each
        // exposed pixel itself, margins included.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *event) override { FFrame->paintPaintbox(this, event->rect()); }
    void mousePressEvent(QMouseEvent *event) override { press(event, TShiftState()); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const QPoint p = devicePoint(event);
        // On a release, Qt's buttons() no longer contains the button that went up; that one is
        // passed separately.
        const TShiftState shift = shiftStateOf(event->modifiers(), event->buttons());
        const TExtendedMouseButton extra = extraButtonOf(event->button());
        if (extra != embNone)
            FFrame->PaintboxMouseUpExt(extra, shift, p.x(), p.y());
        else
            FFrame->PaintboxMouseUp(event->button(), shift, p.x(), p.y());
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QPoint p = devicePoint(event);
        FFrame->PaintboxMouseMove(shiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
    }
    // The second press of a double click: the double click first, then a press marked ssDouble.
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // Other buttons report no double click, only the marked press that follows.
        if (event->button() == Qt::LeftButton)
            FFrame->PaintboxDblClick();
        TShiftState extra;
        extra.include(ssDouble);
        press(event, extra);
    }
    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        FFrame->PaintboxMouseLeave();
    }

private:
    QPoint devicePoint(const QMouseEvent *event) const
    {
        // Qt reports logical pixels while the frame counts device pixels: at a ratio of 1.5,
        // position 10.5 becomes 15. Rounding down also keeps a drag just outside the left edge
        // negative, where truncation would turn -0.75 into 0.
        const double ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
        return QPoint(int(std::floor(event->position().x() * ratio)), int(std::floor(event->position().y() * ratio)));
    }
    void press(QMouseEvent *event, TShiftState extra)
    {
        const QPoint p = devicePoint(event);
        TShiftState shift = shiftStateOf(event->modifiers(), event->buttons());
        // Adds ssDouble for the second press of a double click; for a plain press the set is
        // empty.
        shift += extra;
        const TExtendedMouseButton button = extraButtonOf(event->button());
        if (button != embNone)
            FFrame->PaintboxMouseDownExt(button, shift, p.x(), p.y());
        else
            FFrame->PaintboxMouseDown(event->button(), shift, p.x(), p.y());
    }

    TBitmapDisplayFrame *FFrame;
};

} // namespace

TBitmapDisplayFrame::TBitmapDisplayFrame(QWidget *parent)
    : QWidget(parent), FScreenBitmap(std::make_unique<TScreenBitmap>()),
      FCurrentCursorBitmapPos(TFloatPoint::asEmpty())
{
    setObjectName(QStringLiteral("BitmapDisplayFrame"));
    // The paint box and both bars are siblings in this panel, so the bars can lie on top of the
    // picture. Qt's parent ownership deletes them together with the frame.
    PanelPaintbox = new QWidget(this);
    PanelPaintbox->setObjectName(QStringLiteral("PanelPaintbox"));
    Paintbox = new TBitmapDisplayPaintBox(PanelPaintbox, this);
    ScrollBarHorizontal = new QScrollBar(Qt::Horizontal, PanelPaintbox);
    ScrollBarHorizontal->setObjectName(QStringLiteral("ScrollBarHorizontal"));
    // Both bars stay hidden until arrangeDrawingArea finds a picture too large for the view.
    ScrollBarHorizontal->hide();
    ScrollBarVertical = new QScrollBar(Qt::Vertical, PanelPaintbox);
    ScrollBarVertical->setObjectName(QStringLiteral("ScrollBarVertical"));
    ScrollBarVertical->hide();
    // The bars hand the focus back: keys belong to the window around the frame.
    ScrollBarHorizontal->setFocusPolicy(Qt::NoFocus);
    ScrollBarVertical->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);

    // Colour words carry no alpha; the checkerboard is opaque.
    FScreenBitmap->setTransparencyColor1(
        TPixel::fromDword(TColorProcessing::BGRToRGB(preferences.transparencyPatternColor1) | 0xFF000000u));
    FScreenBitmap->setTransparencyColor2(
        TPixel::fromDword(TColorProcessing::BGRToRGB(preferences.transparencyPatternColor2) | 0xFF000000u));

    // valueChanged also fires when code moves a bar. Code that has already set the view port must
    // therefore move the bar with signals blocked, or the picture is rendered twice.
    connect(ScrollBarHorizontal, &QScrollBar::valueChanged, this, [this] { ScrollBarHorizontalChange(); });
    connect(ScrollBarVertical, &QScrollBar::valueChanged, this, [this] { ScrollBarVerticalChange(); });
    // Needs Paintbox to exist, because scrollBarExtent reads the pixel ratio from it.
    FVerticalScrollbarWidth = scrollBarExtent();
}

TBitmapDisplayFrame::~TBitmapDisplayFrame()
{
    // A capture that has since passed to another window is not released here.
    if (FCaptured && getMouseCaptureWindow() == this)
        releaseMouseCapture();
}

double TBitmapDisplayFrame::pixelRatio() const
{
    // Device pixels per logical pixel. The fallback of 1 keeps the divisions by this value
    // defined.
    const double ratio = Paintbox->devicePixelRatioF();
    return ratio > 0 ? ratio : 1.0;
}

int32_t TBitmapDisplayFrame::scrollBarExtent() const
{
    // The style answers in logical pixels, while the layout needs device pixels: 17 at a ratio of
    // 1.25 gives 21.
    return int32_t(std::lround(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) * pixelRatio()));
}

int32_t TBitmapDisplayFrame::paintboxWidth() const
{
    // Device pixels, the unit of FScreenBitmap and FViewPortScreen: 801 logical pixels at a ratio
    // of 1.5 give 1202.
    return int32_t(std::lround(Paintbox->width() * pixelRatio()));
}

int32_t TBitmapDisplayFrame::paintboxHeight() const
{
    return int32_t(std::lround(Paintbox->height() * pixelRatio()));
}

// ---- layout ----------------------------------------------------------------------------------------

void TBitmapDisplayFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panel goes first, since the paint box takes its size from it.
    PanelPaintbox->setGeometry(rect());
    Paintbox->setGeometry(PanelPaintbox->rect());
    // The paint box fills the whole panel, so the bars must be above it to be seen and clicked.
    ScrollBarHorizontal->raise();
    ScrollBarVertical->raise();
    FrameResize();
}

void TBitmapDisplayFrame::FrameResize()
{
    // The layout is not redone here. That is left to the handler, which can choose a new zoom
    // before it calls arrangeDrawingArea.
    if (onDisplayResize)
        onDisplayResize();
}

// Works in a fixed order: the room left by margin and bars, the bars themselves, the part of the
// bitmap in view, then its place on the screen. Each step uses the results of the one before. With
// setScrollBarPos false the bars are not moved to the new view port.
void TBitmapDisplayFrame::arrangeDrawingArea(bool setScrollBarPos)
{
    // Without a picture the previous layout stays in force, and the divisions below are never
    // reached.
    if (FBitmapToDisplay == nullptr || FBitmapToDisplay->getWidth() == 0 || FBitmapToDisplay->getHeight() == 0)
        return;
    const int32_t bitmapWidth = FBitmapToDisplay->getWidth();
    const int32_t bitmapHeight = FBitmapToDisplay->getHeight();
    // Bitmap pixels per device pixel, so 0.5 at zoom 2 with a pixel size of 1.
    const TFloatPoint m = getScreenToBitmapMultiplier();
    const int32_t boxWidth = paintboxWidth();
    const int32_t boxHeight = paintboxHeight();
    const int32_t barExtent = scrollBarExtent();

    // A box of 408 x 308 leaves 400 x 300, which at zoom 2 holds 200 x 150 bitmap pixels. A bitmap
    // of 320 x 100 is too wide, so a bar of 20 cuts the height to 280, or 140 bitmap rows. The 100
    // rows still fit, and the width stays at 200.
    FUsableScreenWidth = boxWidth - viewMargin;
    FUsableScreenHeight = boxHeight - viewMargin;
    if (bitmapWidth > FUsableScreenWidth * m.Fx)
        FUsableScreenHeight -= barExtent;
    // Tested against the height already cut above, because a horizontal bar can take the very room
    // that made a vertical one unnecessary.
    if (bitmapHeight > FUsableScreenHeight * m.Fy)
        FUsableScreenWidth -= FVerticalScrollbarWidth;
    FDisplayableBitmapWidth = int32_t(std::trunc(FUsableScreenWidth * m.Fx));
    FDisplayableBitmapHeight = int32_t(std::trunc(FUsableScreenHeight * m.Fy));

    {
        // A new range can force a bar to another value and emit valueChanged. The handlers would
        // then render from a view port that is only half updated.
        const QSignalBlocker blockHorizontal(ScrollBarHorizontal);
        const QSignalBlocker blockVertical(ScrollBarVertical);
        // The bars count in bitmap pixels, so their values serve directly as the left and top of
        // the view port.
        ScrollBarHorizontal->setMinimum(0);
        ScrollBarHorizontal->setMaximum(bitmapWidth - 1);
        // About 30 screen pixels per step at a pixel size of 1: 15 bitmap pixels at zoom 2. At
        // high zoom the lower bound of 1 keeps the arrows working.
        ScrollBarHorizontal->setSingleStep(std::max(1, int(std::lround(30.0 / FScaleFactor))));
        ScrollBarHorizontal->setPageStep(std::max(0, FDisplayableBitmapWidth));
        ScrollBarHorizontal->setVisible(ScrollBarHorizontal->maximum() > FDisplayableBitmapWidth);
        ScrollBarVertical->setMinimum(0);
        ScrollBarVertical->setMaximum(bitmapHeight - 1);
        ScrollBarVertical->setSingleStep(std::max(1, FDisplayableBitmapHeight / 10));
        ScrollBarVertical->setPageStep(std::max(0, FDisplayableBitmapHeight));
        ScrollBarVertical->setVisible(ScrollBarVertical->maximum() > FDisplayableBitmapHeight);
        // Geometry in the panel's own (logical) pixels.
        const int panelWidth = PanelPaintbox->width();
        const int panelHeight = PanelPaintbox->height();
        const int logicalBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        // isHidden reports the bar's own state. isVisible would also be false while the window
        // around it is not shown yet.
        const bool horizontalShown = !ScrollBarHorizontal->isHidden();
        const bool verticalShown = !ScrollBarVertical->isHidden();
        // Each bar ends before the other one, so the corner where they meet stays free.
        ScrollBarHorizontal->setGeometry(0, panelHeight - logicalBar,
                                         std::max(0, panelWidth - (verticalShown ? logicalBar : 0)), logicalBar);
        ScrollBarVertical->setGeometry(panelWidth - logicalBar, 0, logicalBar,
                                       std::max(0, panelHeight - (horizontalShown ? logicalBar : 0)));
    }

    // Kept for the comparison at the end, which decides whether composing is needed.
    const TRectangle previousScreen = FViewPortScreen;
    const TRectangle previousBitmap = FViewPortBitmap;
    FViewPortBitmap.width = FDisplayableBitmapWidth;
    FViewPortBitmap.height = FDisplayableBitmapHeight;
    // Keeps the view from running past the right or bottom edge: with 320 columns and 200
    // displayable, a left of 150 becomes 120.
    FViewPortBitmap.left = std::min(FViewPortBitmap.left, bitmapWidth - FDisplayableBitmapWidth);
    FViewPortBitmap.top = std::min(FViewPortBitmap.top, bitmapHeight - FDisplayableBitmapHeight);
    // For a bitmap smaller than the view the lines above give a negative origin. With 100 columns
    // and 200 displayable the left is -100, and clipping leaves columns 0 to 99.
    FViewPortBitmap.clip(TRectangle::fromValues(bitmapWidth, bitmapHeight));

    const int32_t verticalBar = ScrollBarVertical->isHidden() ? 0 : FVerticalScrollbarWidth;
    const int32_t horizontalBar = ScrollBarHorizontal->isHidden() ? 0 : barExtent;
    FViewPortScreen.width = int32_t(std::trunc(FViewPortBitmap.width / m.Fx));
    // Centres the picture in the room beside the bar: 200 columns at zoom 2 take 400 of 408
    // pixels, so the left is 4.
    FViewPortScreen.left = (boxWidth - verticalBar - int32_t(std::lround(FViewPortBitmap.width / m.Fx))) / 2;
    FViewPortScreen.height = int32_t(std::trunc(FViewPortBitmap.height / m.Fy));
    FViewPortScreen.top = (boxHeight - horizontalBar - int32_t(std::lround(FViewPortBitmap.height / m.Fy))) / 2;

    if (setScrollBarPos) {
        // The view port already holds this position, so the change handler must not run.
        setScrollBarWithoutEvent(ScrollBarVertical, FViewPortBitmap.top);
        setScrollBarWithoutEvent(ScrollBarHorizontal, FViewPortBitmap.left);
    }
    // Has to precede the render, which draws at coordinates of the new layout.
    resizeScreenBitmap();
    // The margins are filled when the paint box paints; it paints them anew for the new layout.
    Paintbox->update();
    // An unchanged layout is not composed again. After a change of the bitmap's content alone,
    // render has to be called separately.
    if (!(FViewPortScreen == previousScreen) || !(FViewPortBitmap == previousBitmap)) {
        render(FViewPortBitmap);
        drawBorder();
    }
}

bool TBitmapDisplayFrame::resizeScreenBitmap()
{
    const int32_t width = paintboxWidth();
    const int32_t height = paintboxHeight();
    if (FScreenBitmap->getWidth() != width || FScreenBitmap->getHeight() != height)
        FScreenBitmap->resize(width, height, true);
    // Zooming out needs an intermediate bitmap for the smoothed picture; at zoom 1 and above its
    // memory is given back.
    if (FScaleFactor < 1.0f) {
        if (!FShrinkBitmap)
            FShrinkBitmap = std::make_unique<TBaseBitmap>();
        // Same size as the screen bitmap, so one set of coordinates is valid in both.
        FShrinkBitmap->resize(width, height, false);
    } else {
        FShrinkBitmap.reset();
    }
    return true;
}

// ---- composing ---------------------------------------------------------------------------------------

void TBitmapDisplayFrame::render()
{
    if (FBitmapToDisplay == nullptr)
        return;
    // Asks for the whole bitmap; the other overload cuts it down to the part in view.
    render(FBitmapToDisplay->getSizeAsRectangle());
}

void TBitmapDisplayFrame::addShrinkMargin(TRectangle &area) const
{
    // Shrinking blends neighbouring pixels, so a changed pixel also affects screen pixels around
    // it. At zoom 0.25 and pixel size 1 the margin is 12 bitmap pixels, three on the screen.
    const int32_t marginX = int32_t(std::lround(3.0 * FPixelSize.x / FScaleFactor));
    const int32_t marginY = int32_t(std::lround(3.0 * FPixelSize.y / FScaleFactor));
    area.increase(marginX, marginY);
}

void TBitmapDisplayFrame::clipToViewPortBitmap(TRectangle &area) const
{
    // An area wholly outside keeps no width or height.
    area.clip(FViewPortBitmap);
    if (area.isEmpty()) {
        area.width = 0;
        area.height = 0;
    }
}

// Takes an area in bitmap pixels, which may reach beyond the view, and composes it in layers:
// picture, overlays, transparency pattern. Nothing appears at once; the last step asks the paint
// box to repaint.
void TBitmapDisplayFrame::render(TRectangle area)
{
    if (FBitmapToDisplay == nullptr)
        return;
    // Clipped before the margin is added, so that a change outside the view does not cause work
    // just because its margin reaches in.
    area.clip(FViewPortBitmap);
    if (area.isEmpty())
        return;
    if (FScaleFactor < 1.0f)
        addShrinkMargin(area);
    // The margin may have crossed the edge of the view port again.
    clipToViewPortBitmap(area);
    if (area.isEmpty())
        return;
    // In bitmap pixels, after clipping and with any shrink margin included.
    FLatestRenderedArea = area;
    const TRectangle screenArea = bitmapToScreen(area);
    resizeScreenBitmap();

    if (FScaleFactor >= 1.0f) {
        // At zoom 1 with square pixels of size 1 a plain copy is enough; otherwise each bitmap
        // pixel becomes a block of the given width and height.
        if (FScaleFactor == 1.0f && FPixelSize.x == 1 && FPixelSize.y == 1)
            FScreenBitmap->setPixels(screenArea.left, screenArea.top, area.width, area.height, *FBitmapToDisplay,
                                     area.left, area.top);
        else
            FScreenBitmap->setPixels(screenArea.left, screenArea.top, int32_t(FScaleFactor * FPixelSize.x),
                                     int32_t(FScaleFactor * FPixelSize.y), *FBitmapToDisplay, area.left, area.top,
                                     area.width, area.height);
    } else if (FShrinkBitmap) {
        // The origins passed are those of the view port and not of the area, so a partly rendered
        // picture lines up with what a full render left around it.
        FShrinkBitmap->setPixels(screenArea, TPoint(FViewPortScreen.left, FViewPortScreen.top), *FBitmapToDisplay,
                                 TPoint(FViewPortBitmap.left, FViewPortBitmap.top), double(FScaleFactor) * FPixelSize.x,
                                 double(FScaleFactor) * FPixelSize.y, rmAlignedBilinear);
        FScreenBitmap->setPixels(screenArea.left, screenArea.top, screenArea.width, screenArea.height, *FShrinkBitmap,
                                 screenArea.left, screenArea.top);
    }
    // Overlays come after the picture, which would otherwise overwrite them, and before the
    // pattern, which is applied to the composed result.
    for (const auto &renderer : FOverlayRenderers)
        renderer->render(*FScreenBitmap, screenArea, area, *this);
    FScreenBitmap->applyTransparencyPattern(screenArea, 0, 0);
    copyToPaintbox(screenArea);
}

void TBitmapDisplayFrame::copyToPaintbox(const TRectangle &screenArea)
{
    // Both rectangles are in device pixels of the paint box.
    TRectangle area = screenArea;
    area.clip(FViewPortScreen);
    if (area.isEmpty())
        return;
    // Widgets paint later, from the screen bitmap: ask for the logical pixels covering the area.
    const double ratio = pixelRatio();
    // Rounds outwards so that partly covered logical pixels are repainted too: at a ratio of 1.5,
    // device pixels 10 to 20 become logical 6 to 14.
    const int left = int(std::floor(area.left / ratio));
    const int top = int(std::floor(area.top / ratio));
    const int right = int(std::ceil((area.left + area.width) / ratio));
    const int bottom = int(std::ceil((area.top + area.height) / ratio));
    Paintbox->update(QRect(left, top, right - left, bottom - top));
}

void TBitmapDisplayFrame::drawBorder()
{
    // The border lies one pixel around the view port.
    const double ratio = pixelRatio();
    // Only marks the view port and its surroundings for repainting; paintPaintbox draws the lines.
    // The right and bottom edges are excluded, so + 2 takes in the border line at left + width
    // with one pixel to spare.
    const TRectangle &vp = FViewPortScreen;
    const int left = int(std::floor((vp.left - 1) / ratio));
    const int top = int(std::floor((vp.top - 1) / ratio));
    const int right = int(std::ceil((vp.left + vp.width + 2) / ratio));
    const int bottom = int(std::ceil((vp.top + vp.height + 2) / ratio));
    Paintbox->update(QRect(left, top, right - left, bottom - top));
}

void TBitmapDisplayFrame::paintPaintbox(QWidget *target, const QRect &exposed)
{
    QPainter painter(target);
    const QColor window = target->palette().color(QPalette::Window);
    if (FBitmapToDisplay == nullptr || FViewPortScreen.isEmpty()) {
        // The exposed part must be filled even with nothing to show, since Qt does not clear this
        // widget.
        painter.fillRect(exposed, window);
        return;
    }
    const double ratio = pixelRatio();
    // Screen bitmap pixels are device pixels: undo the painter's scaling so that they land 1:1.
    painter.setTransform(QTransform::fromScale(1.0 / ratio, 1.0 / ratio));
    // At 1:1, smoothing could only blur the pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const int32_t width = FScreenBitmap->getWidth();
    const int32_t height = FScreenBitmap->getHeight();
    const int32_t l = FViewPortScreen.left;
    const int32_t t = FViewPortScreen.top;
    const int32_t w = FViewPortScreen.width;
    const int32_t h = FViewPortScreen.height;
    // Margins as (left, top, right, bottom), right and bottom excluded; the row above and the
    // column left of the picture stay for the border.
    const auto fillBand = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        if (x2 > x1 && y2 > y1)
            painter.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), window);
    };
    // With t = 4 this fills rows 0 to 2 and leaves row 3 to the border.
    if (t > 0)
        fillBand(0, 0, width, t - 1);
    if (l > 0)
        fillBand(0, 0, l - 1, height);
    // This band and the one below begin on the border's own column and row; the lines drawn later
    // go over them.
    if (l + w < width)
        fillBand(l + w, 0, width, height);
    if (t + h < height)
        fillBand(0, t + h, width, height);
    // Source and target positions are equal, because the screen bitmap mirrors the paint box pixel
    // for pixel.
    FScreenBitmap->copyToDc(painter, l, t, l, t, w, h);

    // A sunken frame: light at the bottom and right, dark at the top and left.
    QPen pen(target->palette().color(QPalette::Light));
    // A cosmetic pen ignores the painter's scaling, so the border stays one device pixel wide.
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.drawLine(l + w, t, l + w, t + h);
    painter.drawLine(l + w, t + h, l - 1, t + h);
    pen.setColor(target->palette().color(QPalette::Shadow));
    painter.setPen(pen);
    // Drawn after the light lines, so the shared corner at the bottom left ends up dark.
    painter.drawLine(l - 1, t + h, l - 1, t - 1);
    painter.drawLine(l - 1, t - 1, l + w + 1, t - 1);
}

// ---- zoom and scrolling -------------------------------------------------------------------------------

bool TBitmapDisplayFrame::setScaleFactor(float zoom)
{
    // NaN, infinity, zero and negative values are refused and the old zoom stays. Values above 50
    // are accepted but capped. The layout is not touched, so arrangeDrawingArea has to follow.
    if (!std::isfinite(zoom) || zoom <= 0.0f)
        return false;
    FScaleFactor = std::min(zoom, 50.0f);
    return true;
}

void TBitmapDisplayFrame::scaleTo(TRectangle rectangle)
{
    // Picks the largest zoom at which both sides fit, the smaller of the two ratios: a box of 400
    // x 300 and a rectangle of 100 x 100 give 3. A rectangle left without width by the clipping is
    // replaced by the whole bitmap.
    if (FBitmapToDisplay != nullptr) {
        rectangle.clip(FBitmapToDisplay->getSizeAsRectangle());
        if (rectangle.width <= 0)
            rectangle = FBitmapToDisplay->getSizeAsRectangle();
    }
    // A view or rectangle of no size gives 0 or no number: setScaleFactor refuses both.
    setScaleFactor(float(std::min(double(paintboxWidth()) / rectangle.width,
                                  double(paintboxHeight()) / rectangle.height)));
}

void TBitmapDisplayFrame::setOrigin(TPoint bitmapOrigin)
{
    // An origin too far right or down is allowed here, since arrangeDrawingArea pulls it back and
    // moves the bars to match.
    FViewPortBitmap.left = bitmapOrigin.x;
    FViewPortBitmap.top = bitmapOrigin.y;
    arrangeDrawingArea(true);
}

void TBitmapDisplayFrame::ensureVisible(const TRectangle &area)
{
    // Scrolls vertically only, and no further than needed. With rows 100 to 239 in view, an area
    // at row 230 of height 32 ends at 262, so the new top is 262 - 140 = 122. An area already in
    // view moves nothing.
    if (area.isEmpty())
        return;
    if (area.top < FViewPortBitmap.top)
        setScrollPositionClamped(ScrollBarVertical, area.top);
    else if (area.top + area.height > FViewPortBitmap.top + FViewPortBitmap.height)
        setScrollPositionClamped(ScrollBarVertical, area.top + area.height - FViewPortBitmap.height);
}

void TBitmapDisplayFrame::executeWheelUp()
{
    // Half a page per wheel step: 70 rows for a page of 140. The result may be negative here; the
    // clamped setter takes care of the range.
    setScrollPositionClamped(ScrollBarVertical, ScrollBarVertical->value() - ScrollBarVertical->pageStep() / 2);
}

void TBitmapDisplayFrame::executeWheelDown()
{
    setScrollPositionClamped(ScrollBarVertical, ScrollBarVertical->value() + ScrollBarVertical->pageStep() / 2);
}

void TBitmapDisplayFrame::ScrollBarHorizontalChange()
{
    const int32_t limit = ScrollBarHorizontal->maximum() - ScrollBarHorizontal->pageStep();
    // The minimum is applied last, because the limit is negative when the page is larger than the
    // range: maximum 99 and page 200 give -101, and the view starts at 0.
    FViewPortBitmap.left = std::max(std::min(ScrollBarHorizontal->value(), limit), ScrollBarHorizontal->minimum());
    // The bar's last page step shows nothing new: keep the bar where the view is, so that the
    // next step back scrolls at once.
    if (ScrollBarHorizontal->value() != FViewPortBitmap.left)
        setScrollBarWithoutEvent(ScrollBarHorizontal, FViewPortBitmap.left);
    // Scrolling changes which pixels are shown but not where the picture lies, so FViewPortScreen
    // stays valid and no new layout is needed.
    render(FViewPortBitmap);
}

void TBitmapDisplayFrame::ScrollBarVerticalChange()
{
    const int32_t limit = ScrollBarVertical->maximum() - ScrollBarVertical->pageStep();
    FViewPortBitmap.top = std::max(std::min(ScrollBarVertical->value(), limit), ScrollBarVertical->minimum());
    // Signals are blocked for this correction too, since otherwise the handler would call itself.
    if (ScrollBarVertical->value() != FViewPortBitmap.top)
        setScrollBarWithoutEvent(ScrollBarVertical, FViewPortBitmap.top);
    render(FViewPortBitmap);
}

// ---- coordinates -------------------------------------------------------------------------------------

TFloatPoint TBitmapDisplayFrame::getScreenToBitmapMultiplier() const
{
    // The axes differ when pixels are not square: zoom 2 with a pixel size of 2 x 1 gives 0.25 and
    // 0.5.
    return TFloatPoint::from(1.0 / (double(FScaleFactor) * FPixelSize.x), 1.0 / (double(FScaleFactor) * FPixelSize.y));
}

int32_t TBitmapDisplayFrame::getMinDisplayableBitmapWidth() const
{
    // The vertical bar's width is deducted even while the bar is hidden, so the result does not
    // change when it appears.
    return int32_t(std::trunc((paintboxWidth() - FVerticalScrollbarWidth - viewMargin) *
                              getScreenToBitmapMultiplier().Fx));
}

TFloatPoint TBitmapDisplayFrame::paintboxToBitmap(TPoint point) const
{
    // With zoom 2, screen left 4 and bitmap left 120, paint box position 14 gives 10 / 2 + 120 =
    // 125. Fractions are kept and nothing is clamped, so a point beside the picture yields a
    // position outside the view.
    return TFloatPoint::from(
        (point.x - FViewPortScreen.left) / double(FScaleFactor) / FPixelSize.x + FViewPortBitmap.left,
        (point.y - FViewPortScreen.top) / double(FScaleFactor) / FPixelSize.y + FViewPortBitmap.top);
}

TFloatPoint TBitmapDisplayFrame::screenToBitmap(TPoint point) const
{
    // Global positions are logical; they are mapped to the paint box first and scaled to device
    // pixels afterwards.
    const QPoint local = Paintbox->mapFromGlobal(QPoint(point.x, point.y));
    const double ratio = pixelRatio();
    return paintboxToBitmap(TPoint(int32_t(std::floor(local.x() * ratio)), int32_t(std::floor(local.y() * ratio))));
}

TRectangle TBitmapDisplayFrame::bitmapToScreen(const TRectangle &rectangle) const
{
    const double sx = double(FScaleFactor) * FPixelSize.x;
    const double sy = double(FScaleFactor) * FPixelSize.y;
    // The reverse of paintboxToBitmap: column 125 of the example there returns to 14. Position and
    // size are truncated separately.
    return TRectangle::fromValues(int32_t(std::trunc((rectangle.left - FViewPortBitmap.left) * sx + FViewPortScreen.left)),
                                  int32_t(std::trunc((rectangle.top - FViewPortBitmap.top) * sy + FViewPortScreen.top)),
                                  int32_t(std::trunc(rectangle.width * sx)), int32_t(std::trunc(rectangle.height * sy)));
}

TPoint TBitmapDisplayFrame::bitmapToScreen(TPoint position) const
{
    const double sx = double(FScaleFactor) * FPixelSize.x;
    const double sy = double(FScaleFactor) * FPixelSize.y;
    // Points are rounded where areas are truncated: at zoom 0.5, an offset of one column from a
    // screen left of 4 is 4.5, which becomes 5 here but 4 for an area.
    return TPoint(int32_t(std::lround((position.x - FViewPortBitmap.left) * sx + FViewPortScreen.left)),
                  int32_t(std::lround((position.y - FViewPortBitmap.top) * sy + FViewPortScreen.top)));
}

TFloatPoint TBitmapDisplayFrame::getMousePos() const
{
    // Reads where the cursor is now, which may differ from the position in the last mouse event.
    const QPoint global = QCursor::pos();
    return screenToBitmap(TPoint(global.x(), global.y()));
}

// ---- view information ---------------------------------------------------------------------------------

TRectangle TBitmapDisplayFrame::getCanvasArea() const
{
    // The whole paint box in device pixels, margins included, unlike FViewPortScreen.
    return TRectangle::fromValues(FScreenBitmap->getWidth(), FScreenBitmap->getHeight());
}

TRectangle TBitmapDisplayFrame::getVisibleCanvasArea() const
{
    return getCanvasArea();
}

TRectangle TBitmapDisplayFrame::getVisibleProjectArea() const
{
    return FViewPortBitmap;
}

TRectangle TBitmapDisplayFrame::getViewPortCanvas() const
{
    return FViewPortScreen;
}

TRectangle TBitmapDisplayFrame::getViewPortProject() const
{
    return FViewPortBitmap;
}

float TBitmapDisplayFrame::getScale() const
{
    return FScaleFactor;
}

TPoint TBitmapDisplayFrame::getPixelSize() const
{
    return FPixelSize;
}

QString TBitmapDisplayFrame::getCanvasId() const
{
    // Worked out at first use and then kept, so a later renaming of the window has no effect. As
    // long as the frame has no window around it, the id stays empty and the next call tries again.
    if (FCanvasId.isEmpty()) {
        // The name of the window around the frame; a form without one goes by its class name.
        QWidget *root = TDialogUtil::getRootForm(const_cast<TBitmapDisplayFrame *>(this));
        if (root != nullptr && root != this) {
            QString name = root->objectName();
            if (name.isEmpty()) {
                name = QString::fromLatin1(root->metaObject()->className());
                // A class called TMainForm gives the id MainForm.
                if (name.startsWith(QLatin1Char('T')))
                    name.remove(0, 1);
            }
            FCanvasId = name;
        }
    }
    return FCanvasId;
}

bool TBitmapDisplayFrame::isCursorCaptured(bool /*requireMouseDown*/) const
{
    // The cursor is never captured by this display, so this and the two methods below do nothing.
    // The mouse capture in pressed and released is separate from it.
    return false;
}

void TBitmapDisplayFrame::captureCursor() {}

void TBitmapDisplayFrame::releaseCursorCapture() {}

// ---- mouse --------------------------------------------------------------------------------------------

void TBitmapDisplayFrame::pressed(TExtendedMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    // The capture goes to the frame and not to the paint box, which is why the frame has mouse
    // handlers of its own that convert positions. The left button relies on Qt, which keeps
    // sending events to the pressed widget until the release.
    if (button != embLeft) {
        setMouseCapture(this);
        FCaptured = true;
    }
    // Both positions are stored before the callback, so the handler finds them up to date.
    FCurrentCursorPaintboxPos = TPoint(x, y);
    FCurrentCursorBitmapPos = paintboxToBitmap(TPoint(x, y));
    if (onMouseDown)
        onMouseDown(button, shift, FCurrentCursorBitmapPos);
}

void TBitmapDisplayFrame::released(TExtendedMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    // Only a capture this frame took is given up.
    if (button != embLeft && FCaptured) {
        // Cleared even if another window holds the capture by now, so the destructor has nothing
        // left to release.
        FCaptured = false;
        if (getMouseCaptureWindow() == this)
            releaseMouseCapture();
    }
    FCurrentCursorBitmapPos = paintboxToBitmap(TPoint(x, y));
    if (onMouseUp)
        onMouseUp(button, shift, FCurrentCursorBitmapPos);
}

void TBitmapDisplayFrame::PaintboxMouseDown(Qt::MouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    // Ordinary and side buttons meet in pressed, once the Qt button has been turned into the
    // common type.
    pressed(TInputUtils::toExtendedMouseButton(button), shift, x, y);
}

void TBitmapDisplayFrame::PaintboxMouseUp(Qt::MouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    released(TInputUtils::toExtendedMouseButton(button), shift, x, y);
}

void TBitmapDisplayFrame::PaintboxMouseMove(TShiftState shift, int32_t x, int32_t y)
{
    FCurrentCursorPaintboxPos = TPoint(x, y);
    FCurrentCursorBitmapPos = paintboxToBitmap(TPoint(x, y));
    if (onMouseMove)
        onMouseMove(shift, FCurrentCursorBitmapPos);
}

void TBitmapDisplayFrame::PaintboxDblClick()
{
    // The double click is passed on without a position, so the cursor is asked for it.
    FCurrentCursorBitmapPos = getMousePos();
    if (onDoubleClick)
        onDoubleClick(FCurrentCursorBitmapPos);
}

void TBitmapDisplayFrame::PaintboxMouseLeave()
{
    if (onMouseLeave)
        onMouseLeave();
}

void TBitmapDisplayFrame::PaintboxMouseDownExt(TExtendedMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    pressed(button, shift, x, y);
}

void TBitmapDisplayFrame::PaintboxMouseUpExt(TExtendedMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    released(button, shift, x, y);
}

void TBitmapDisplayFrame::FrameMouseDown(Qt::MouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    // The incoming position is in device pixels of the frame, while mapTo answers in logical ones.
    // At a ratio of 1.5, a paint box 10 logical pixels in starts at 15, so x = 40 becomes 25.
    const QPoint origin = Paintbox->mapTo(this, QPoint(0, 0)) * pixelRatio();
    PaintboxMouseDown(button, shift, x - origin.x(), y - origin.y());
}

void TBitmapDisplayFrame::FrameMouseUp(Qt::MouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    const QPoint origin = Paintbox->mapTo(this, QPoint(0, 0)) * pixelRatio();
    PaintboxMouseUp(button, shift, x - origin.x(), y - origin.y());
}

void TBitmapDisplayFrame::FrameMouseMove(TShiftState shift, int32_t x, int32_t y)
{
    const QPoint origin = Paintbox->mapTo(this, QPoint(0, 0)) * pixelRatio();
    // Positions left of or above the paint box become negative and are passed on like that, so a
    // drag can continue outside it.
    PaintboxMouseMove(shift, x - origin.x(), y - origin.y());
}

void TBitmapDisplayFrame::FrameMouseDownExt(TExtendedMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    const QPoint origin = Paintbox->mapTo(this, QPoint(0, 0)) * pixelRatio();
    PaintboxMouseDownExt(button, shift, x - origin.x(), y - origin.y());
}

void TBitmapDisplayFrame::FrameMouseUpExt(TExtendedMouseButton button, TShiftState shift, int32_t x, int32_t y)
{
    const QPoint origin = Paintbox->mapTo(this, QPoint(0, 0)) * pixelRatio();
    PaintboxMouseUpExt(button, shift, x - origin.x(), y - origin.y());
}

QPoint TBitmapDisplayFrame::devicePosition(const QMouseEvent *event) const
{
    const double ratio = pixelRatio();
    // Rounds down as the paint box does, so both routes give the same pixel for one cursor
    // position.
    return QPoint(int32_t(std::floor(event->position().x() * ratio)), int32_t(std::floor(event->position().y() * ratio)));
}

void TBitmapDisplayFrame::mousePressEvent(QMouseEvent *event)
{
    // The paint box accepts the presses it receives, so those arriving here were made outside it
    // or come through the mouse capture.
    const QPoint p = devicePosition(event);
    const TShiftState shift = shiftStateOf(event->modifiers(), event->buttons());
    const TExtendedMouseButton extra = extraButtonOf(event->button());
    if (extra != embNone)
        FrameMouseDownExt(extra, shift, p.x(), p.y());
    else
        FrameMouseDown(event->button(), shift, p.x(), p.y());
}

void TBitmapDisplayFrame::mouseReleaseEvent(QMouseEvent *event)
{
    // Ends a drag begun with a captured button, wherever the cursor is by then.
    const QPoint p = devicePosition(event);
    const TShiftState shift = shiftStateOf(event->modifiers(), event->buttons());
    const TExtendedMouseButton extra = extraButtonOf(event->button());
    if (extra != embNone)
        FrameMouseUpExt(extra, shift, p.x(), p.y());
    else
        FrameMouseUp(event->button(), shift, p.x(), p.y());
}

void TBitmapDisplayFrame::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = devicePosition(event);
    // A move names no single button, so side buttons need no path of their own here.
    FrameMouseMove(shiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
}
