/*
 * Paints a project's frames as a row of numbered boxes and turns mouse, menu and scroll-bar input
 * into navigation, selection and frame operations. Almost any change ends in redraw, which
 * recomputes the layout, paints FBitmap and asks the image widget to show it. The layout fields
 * set there are what the mouse code uses to convert between pixels and frames. A press, its moves
 * and its release share the clicked frame, the drag mode and the drag target. Frames count from 1,
 * and the scroll position lives in the project's time line, not in the widget. initialize creates
 * the scroll bar and must run once the strip sits in its window.
 */
#include "canvas/ui/FrameTimeLine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include "commands/ProcessingUtil.h"
#include "core/AppEvents.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Preferences.h"
#include "core/ShiftState.h"
#include "core/ShortCut.h"
#include "core/ui/UiUtils.h"
#include "history/FrameSequenceOperation.h"
#include "history/FrameStructureOperation.h"
#include "history/OperationHistory.h"
#include "image/ColorProcessing.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/TimeLine.h"
#include "shell/KeyboardShortcuts.h"
#include "shell/SharedUiColors.h"
#include "tilemap/FloatingPixelDefinition.h"

namespace {

// Fixed colours, red in the low byte.
constexpr uint32_t playbackColor = 0x00C000;
constexpr uint32_t audioStartColor = 0xF7074B;
constexpr uint32_t floatingSelectionColor = 0x00F0F0;
constexpr uint32_t activeFrameColor = 0x40F8FF;
constexpr uint32_t activeFrameDashColor = 0x0050D8;
constexpr uint32_t dragMarkerColor = 0x008000;
constexpr uint32_t mainKeyFrameColor = 0x0000FF;

// In pixels, and horizontal movement alone counts; a drag starts at the sixth pixel.
constexpr int32_t dragThreshold = 5;
constexpr int32_t scrollbarHeight = 20;

// Takes red from the low byte: 0x40F8FF becomes red 255, green 248, blue 64. toPlatformColor is
// the inverse and drops the alpha value.
QColor platformColor(uint32_t value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

uint32_t toPlatformColor(const QColor &color)
{
    return uint32_t(color.red()) | (uint32_t(color.green()) << 8) | (uint32_t(color.blue()) << 16);
}

// A local static is built on first use, so hooks can be registered from other static initialisers
// without depending on their order.
TFrameTimeLineDialogHooks &dialogHooks()
{
    static TFrameTimeLineDialogHooks hooks;
    return hooks;
}

// Delphi's div: truncates toward zero.
int32_t truncDiv(int32_t a, int32_t b)
{
    return a / b;
}

// The surface of the strip: paints the strip's bitmap and hands the mouse to the strip.
class TTimeLineImage : public QWidget {
public:
    TTimeLineImage(TFrameTimeLine *strip) : QWidget(strip), FStrip(strip)
    {
        setObjectName(QStringLiteral("displayImage"));
        // Without tracking, moves would arrive only while a button is held, and the hints could
        // not follow a free cursor.
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        // Copies just the exposed part, pixel for pixel. This relies on the bitmap having the size
        // of the widget, which resizeEvent and updateFromProject see to.
        painter.drawImage(event->rect().topLeft(), FStrip->bitmap(), event->rect());
    }
    void mousePressEvent(QMouseEvent *event) override { FStrip->displayImageMouseDown(event); }
    void mouseMoveEvent(QMouseEvent *event) override { FStrip->displayImageMouseMove(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { FStrip->displayImageMouseUp(event); }
    // Qt sends a double click in place of the second press. Treating it as a press keeps the state
    // that the following release reads up to date.
    void mouseDoubleClickEvent(QMouseEvent *event) override { FStrip->displayImageMouseDown(event); }
    void enterEvent(QEnterEvent *) override { FStrip->displayImageMouseEnter(); }
    void leaveEvent(QEvent *) override { FStrip->displayImageMouseLeave(); }

private:
    TFrameTimeLine *FStrip;
};

// Hides the scroll-bar window when the mouse leaves it for anything but the strip.
class TScrollbarLeaveFilter : public QObject {
public:
    // The decision whether to hide lies in onLeave, which initialize supplies; the filter itself
    // passes the event on, so the scroll bar still handles it.
    TScrollbarLeaveFilter(QObject *parent, std::function<void()> onLeave) : QObject(parent), FOnLeave(std::move(onLeave))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Leave)
            FOnLeave();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FOnLeave;
};

} // namespace

// Replaces the whole set of hooks. A menu entry whose hook is empty does nothing.
void registerFrameTimeLineDialogHooks(TFrameTimeLineDialogHooks hooks)
{
    dialogHooks() = std::move(hooks);
}

// --- event handler -----------------------------------------------------------------------------

bool TFrameTimelineAppEventHandler::canProcess(TAppEvent &event)
{
    // Accepts every project event; process then sorts out those of other projects and those
    // without a change of the floating selection.
    return dynamic_cast<TShortCutDefinitionUpdateEvent *>(&event) || dynamic_cast<TProjectEvent *>(&event);
}

void TFrameTimelineAppEventHandler::process(TAppEvent &event)
{
    if (dynamic_cast<TShortCutDefinitionUpdateEvent *>(&event)) {
        FFrameTimeLine->updateShortcuts();
        return;
    }
    auto *projectEvent = dynamic_cast<TProjectEvent *>(&event);
    if (projectEvent && projectEvent->hasProject() && projectEvent->project() == FFrameTimeLine->project() &&
        projectEvent->elements().contains(peFloatingSelectionStateChanged))
        FFrameTimeLine->redraw();
}

// --- creation ----------------------------------------------------------------------------------

TFrameTimeLine::TFrameTimeLine(QWidget *owner) : QWidget(owner)
{
    setAutoFillBackground(true);
    setAttribute(Qt::WA_Hover, false);
    displayImage = new TTimeLineImage(this); // owned by this widget
    displayImage->hide();
    createMenu();
    // The queue takes ownership, and the strip keeps a plain pointer just to remove the handler
    // later. The queue has to be running before a strip is created, as initialize does not
    // register.
    if (isAppEventQueueInitialized())
        FAppEventHandler = appEventQueue().addHandler(std::make_unique<TFrameTimelineAppEventHandler>(this));
}

TFrameTimeLine::~TFrameTimeLine()
{
    // The handler points at this strip; the queue must not call it any more.
    if (FAppEventHandler && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FAppEventHandler);
    // The scroll-bar window sits in the root form, which may outlive the strip.
    delete FScrollbarForm.data();
}

void TFrameTimeLine::createMenu()
{
    popupMenu = new QMenu(this); // owned by this widget
    popupMenu->setObjectName(QStringLiteral("popupMenu"));
    // Stores the action in the member passed by reference. The members are therefore valid for the
    // connections further down, which must stay behind these calls.
    const auto add = [this](QAction *&action, const char *name, const QString &text) {
        action = new QAction(text, this); // owned by this widget
        action->setObjectName(QString::fromLatin1(name));
        popupMenu->addAction(action);
    };
    add(ActionDelete, "ActionDelete", tr("Delete frames"));
    add(ActionInsertFrameCopy, "ActionInsertFrameCopy", tr("Insert frame copy"));
    add(ActionInsertEmptyFrame, "ActionInsertEmptyFrame", tr("Insert empty frame"));
    popupMenu->addSeparator();
    add(ActionSelectAllFrames, "ActionSelectAllFrames", tr("Select all frames"));
    add(ActionSelectNone, "ActionSelectNone", tr("Select no frames"));
    popupMenu->addSeparator();
    add(ActionSetAsPlaybackLimit, "ActionSetAsPlaybackLimit", tr("Set selection as playback range"));
    add(ActionResetPlaybackLimit, "ActionResetPlaybackLimit", tr("Reset playback range"));
    add(miLimitNavigation, "miLimitNavigation", tr("Limit frame navigation to playback range"));
    add(miAutoRewind, "miAutoRewind", tr("Rewind after playback stops"));
    popupMenu->addSeparator();
    add(ActionReverse, "ActionReverse", tr("Reverse frames"));
    popupMenu->addSeparator();
    add(ActionToggleKeyFrame, "ActionToggleKeyFrame", tr("Toggle key frame"));
    add(ActionKeyFrameProperties, "ActionKeyFrameProperties", tr("Key frame properties..."));
    popupMenu->addSeparator();
    add(actionEditAudio, "actionEditAudio", tr("Audio track..."));
    miLimitNavigation->setCheckable(true);
    miAutoRewind->setCheckable(true);

    connect(popupMenu, &QMenu::aboutToShow, this, [this] { popupMenuPopup(); });
    // The entries' states are for the menu only: the same actions serve the keys, which check
    // the selection for themselves when they come.
    connect(popupMenu, &QMenu::aboutToHide, this, [this] {
        ActionSetAsPlaybackLimit->setEnabled(true);
        ActionReverse->setEnabled(true);
    });
    connect(ActionDelete, &QAction::triggered, this, [this] {
        if (FProject)
            TProcessingUtil::deleteSelectedFrames(*FProject);
        redraw();
    });
    connect(ActionInsertFrameCopy, &QAction::triggered, this, [this] {
        if (FProject)
            TProcessingUtil::insertFramesAfterActiveFrame(*FProject, 1, true);
        redraw();
    });
    connect(ActionInsertEmptyFrame, &QAction::triggered, this, [this] {
        if (FProject)
            TProcessingUtil::insertFramesAfterActiveFrame(*FProject, 1, false);
        redraw();
    });
    connect(ActionSelectAllFrames, &QAction::triggered, this, [this] {
        if (!FProject)
            return;
        TItemSelection &selection = FProject->timeLine()->selection();
        // selectAll may cover index 0, which is no frame, so it is taken out again.
        selection.selectAll();
        selection.select(0, false);
        redraw();
    });
    connect(ActionSelectNone, &QAction::triggered, this, [this] {
        if (!FProject)
            return;
        FProject->timeLine()->selection().clear();
        redraw();
    });
    connect(ActionSetAsPlaybackLimit, &QAction::triggered, this, [this] {
        if (!FProject)
            return;
        const TItemSelection &selection = FProject->timeLine()->selection();
        // A range needs two ends. The menu disables the entry in this case, but its shortcut can
        // still get here.
        if (selection.getNumSelected() < 2)
            return;
        // Gaps in the selection are ignored: frames 3, 5 and 9 give the range 3 to 9. The entry's
        // text becomes the caption of the history operation.
        setPlaybackRange(selection.getFirstSelected(), selection.getLastSelected(), ActionSetAsPlaybackLimit->text());
    });
    connect(ActionResetPlaybackLimit, &QAction::triggered, this, [this] {
        // The full span from 1 to the last frame stands for having no limit.
        if (FProject)
            setPlaybackRange(1, FProject->getFrameCount(), ActionResetPlaybackLimit->text());
    });
    connect(miLimitNavigation, &QAction::triggered, this,
            [](bool checked) { appPresets.limitFrameNavigation = checked; });
    connect(miAutoRewind, &QAction::triggered, this,
            [](bool checked) { appPresets.autoRewindAfterPlaybackStop = checked; });
    connect(ActionReverse, &QAction::triggered, this, [this] {
        // The entry's state is set only when the menu opens, so its shortcut may fire after the
        // selection changed: check again rather than reverse frames that were never chosen.
        if (!canReverse())
            return;
        const TItemSelection &selection = FProject->timeLine()->selection();
        // Has to come before the frames are reversed, so that a tool in progress does not go on
        // working on frames that have changed places.
        TProcessingUtil::cancelAnyTooling(FProject, true, false, false);
        FProject->revertFrames(selection.getFirstSelected(), selection.getLastSelected(), flsAll);
        FProject->operationHistory()->closeCombinedOperation();
        dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(
            TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueAnimationSettings, ueColorPalettes}));
        redraw();
    });
    connect(ActionToggleKeyFrame, &QAction::triggered, this, [this] {
        if (!FProject)
            return;
        FProject->timeLine()->toggleKeyFrames();
        redraw();
    });
    connect(ActionKeyFrameProperties, &QAction::triggered, this, [this] {
        if (!FProject || !dialogHooks().editKeyFrame)
            return;
        dialogHooks().editKeyFrame(this, *FProject);
        redraw();
    });
    connect(actionEditAudio, &QAction::triggered, this, [this] {
        if (!FProject || !dialogHooks().editAudio)
            return;
        dialogHooks().editAudio(this, *FProject);
        redraw();
    });
}

// Call it when the strip has its final window: window() decides where the scroll-bar window lives
// and to what it is positioned. A second call refreshes the root form but keeps the existing
// scroll bar.
void TFrameTimeLine::initialize()
{
    FRootForm = window();
    if (FScrollbarForm)
        return;
    FScrollbarForm = new QWidget(FRootForm); // deleted by the strip's destructor
    FScrollbarForm->setObjectName(QStringLiteral("FScrollbarForm"));
    FScrollbarForm->hide();
    auto *layout = new QHBoxLayout(FScrollbarForm); // owned by the window
    layout->setContentsMargins(0, 0, 0, 0);
    FScrollbar = new QScrollBar(Qt::Horizontal, FScrollbarForm); // owned by the window
    FScrollbar->setObjectName(QStringLiteral("FScrollbar"));
    layout->addWidget(FScrollbar);
    connect(FScrollbar, &QScrollBar::valueChanged, this, [this](int value) { scrollbarChange(value); });
    // Counterpart of displayImageMouseLeave. Each side leaves the scroll-bar window open while the
    // cursor is over the other, so it can cross between them without the window vanishing.
    FScrollbar->installEventFilter(new TScrollbarLeaveFilter(FScrollbar, [this] {
        if (FScrollbarForm && !isUnderCursor(displayImage))
            FScrollbarForm->hide();
    }));
    updateShortcuts();
}

void TFrameTimeLine::updateFromProject(TProject *project)
{
    // A drag belongs to the project it started in.
    if (project != FProject) {
        FDraggingInProgress = false;
        updateCursor();
    }
    // Has to be set before redraw, which reads the project and gives up without one. With no
    // project the image widget is hidden, so an unpainted bitmap is not shown.
    FProject = project;
    displayImage->setGeometry(rect());
    displayImage->setVisible(project != nullptr);
    if (!project && FScrollbarForm)
        FScrollbarForm->hide();
    if (FBitmap.size() != size())
        FBitmap = QImage(size(), QImage::Format_RGB32);
    redraw();
}

void TFrameTimeLine::updateShortcuts()
{
    // Links each action to the name under which its shortcut is looked up. It runs from initialize
    // and again whenever the shortcut definitions change; a new menu action with a shortcut needs
    // a row here.
    const struct {
        QAction *action;
        const char *entryName;
    } table[] = {
        {ActionDelete, "miDeleteFrame"},
        {ActionInsertFrameCopy, "miInsertFrame"},
        {ActionInsertEmptyFrame, "miInsertEmptyFrame"},
        {ActionSelectAllFrames, "shortCutSelectAllFrames"},
        {ActionSelectNone, "shortCutSelectNoFrames"},
        {ActionSetAsPlaybackLimit, "shortCutSetAsPlaybackLimit"},
        {ActionResetPlaybackLimit, "shortCutResetPlaybackLimit"},
        {ActionReverse, "shortCutReverseFrames"},
        {ActionToggleKeyFrame, "miToggleKeyFrame"},
        {ActionKeyFrameProperties, "shortCutKeyFrameProperties"},
        {actionEditAudio, "shortCutAudioTrackSettings"},
    };
    for (const auto &entry : table)
        entry.action->setShortcut(
            shortCutToKeySequence(findNamedShortCut(QString::fromLatin1(entry.entryName)).shortCut));
}

void TFrameTimeLine::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    displayImage->setGeometry(rect());
    // A new QImage has undefined pixels; redraw fills the whole of it, or returns early while the
    // image widget is hidden.
    FBitmap = QImage(size(), QImage::Format_RGB32);
    redraw();
}

// --- layout ------------------------------------------------------------------------------------

int32_t TFrameTimeLine::frameCount() const
{
    return FProject ? FProject->getFrameCount() : 0;
}

// Falls back to 1, the first frame, when there is no project.
int32_t TFrameTimeLine::displayStart() const
{
    return FProject ? FProject->timeLine()->displayStartPosition() : 1;
}

void TFrameTimeLine::setDisplayStart(int32_t value)
{
    if (FProject)
        FProject->timeLine()->setDisplayStartPosition(value);
}

// Neighbouring boxes share one border, so the step is the box width less the border. With boxes 32
// wide, a border of 2, a padding of 4 and frame 5 leftmost, frame 7 starts at 2 * 30 + 4 = 64.
// frameAt is the inverse, and both must use the same step.
int32_t TFrameTimeLine::frameBoxLeft(int32_t frameIndex) const
{
    return (frameIndex - displayStart()) * (FFrameBoxWidth - FFrameBoxBorderThickness) + FLeftPadding;
}

// Tests the window of positions only, not whether the frame exists: with few frames it is true for
// indexes past the last one, so callers may need to check frameCount too.
bool TFrameTimeLine::isFrameVisible(int32_t frameIndex) const
{
    return frameIndex >= displayStart() && frameIndex < displayStart() + FMaxFrameCount;
}

// Positions outside the boxes are clamped to the first or last frame. With allowBehindLast the
// result may be one more than the frame count, which is the place after the last frame for
// inserted copies. Without any frames it returns 0 unless that place is allowed.
int32_t TFrameTimeLine::frameAt(int32_t x, bool allowBehindLast) const
{
    int32_t frame = truncDiv(x - FLeftPadding, FFrameBoxWidth - FFrameBoxBorderThickness) + displayStart();
    if (frame <= 0)
        frame = 1;
    const int32_t last = allowBehindLast ? frameCount() + 1 : frameCount();
    return std::min(frame, last);
}

void TFrameTimeLine::calculateLayout()
{
    const int32_t imageHeight = FBitmap.height();
    // The sizes below are meant for a height of 28 and grow with the bitmap, but do not shrink
    // under it. A height of 42 gives scale 1.5: boxes 48 wide and 33 high, with a top padding of
    // 4, since 4.5 is cut. Borders keep their thickness at any scale.
    const double scale = imageHeight > 28 ? double(imageHeight) / 28.0 : 1.0;
    FOverallHeight = int32_t(std::trunc(28 * scale));
    FTopPadding = int32_t(std::trunc(3 * scale));
    FFrameBoxHeight = int32_t(std::trunc(22 * scale));
    FFrameBoxWidth = int32_t(std::trunc(32 * scale));
    FFrameBoxBorderThickness = 2;
    FPersistentSelectionHeight = 5;
    FActiveFrameBorderThickness = 6;
    // The outline of the active frame reaches 2 pixels beyond its box, so the padding must not
    // fall below that.
    FLeftPadding = 6 - 2;
    // Counts whole boxes only: a bitmap 308 wide holds (308 - 8) / 30 = 10.
    FMaxFrameCount = std::max(0, truncDiv(FBitmap.width() - 2 * FLeftPadding, FFrameBoxWidth - FFrameBoxBorderThickness));

    // Frames deleted while the strip was scrolled far right would leave an empty strip until the
    // active frame changed; show the last page instead.
    if (FProject && (displayStart() < 1 || displayStart() > frameCount()))
        setDisplayStart(std::max(1, frameCount() - FMaxFrameCount + 1));

    FFontSize = 8;
    // The named face is rarely installed here; the fallback keeps the digits' size alike.
    FFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    FFont.setBold(true);
    FFont.setPointSize(FFontSize);
    FFrameNumberTextHeight = QFontMetrics(FFont).height();
    FFrameNumberTextTop = truncDiv(FFrameBoxHeight - FFrameNumberTextHeight, 2) + 3;

    // As the bitmap holds them (8 bits a channel), so that painted pixels compare equal.
    FBorderColor = QColor(palette().color(QPalette::Dark).rgb());
    FBackgroundColor = QColor(palette().color(QPalette::Window).rgb());

    autoRangeReset();
    // Boxes really drawn, fewer than fit when the frames run out: starting at 20 of 25 gives 6. It
    // must follow autoRangeReset, which may move the start, and precede placeScrollbarForm, which
    // takes its width from it.
    FNumFrameBoxes = std::max(0, std::min(FMaxFrameCount, frameCount() - displayStart() + 1));
    placeScrollbarForm();
    if (FScrollbar) {
        FScrollbar->setRange(1, std::max(1, frameCount() - FMaxFrameCount + 1));
        FScrollbar->setPageStep(pageStep());
        FScrollbar->setSingleStep(1);
        // A plain setValue would signal scrollbarChange, which calls redraw and so would enter
        // this layout again.
        setScrollBarWithoutEvent(FScrollbar, displayStart());
    }
}

// Scrolls the active frame into view, but just once for each change of it. The frame handled last
// is remembered in the time line, so that scrolling away by hand is not undone by the next redraw.
void TFrameTimeLine::autoRangeReset()
{
    if (!FProject)
        return;
    TTimeLine &timeLine = *FProject->timeLine();
    const int32_t active = FProject->getActiveFrameIndex();
    if (active == timeLine.lastAutoRangeResetFrame())
        return;
    if (active < timeLine.displayStartPosition())
        timeLine.setDisplayStartPosition(active);
    else if (active >= timeLine.displayStartPosition() + FMaxFrameCount - 1)
        timeLine.setDisplayStartPosition(std::max(1, active - FMaxFrameCount + 1));
    timeLine.setLastAutoRangeResetFrame(active);
}

// --- drawing -----------------------------------------------------------------------------------

void TFrameTimeLine::fill(QPainter &painter, int32_t left, int32_t top, int32_t width, int32_t height,
                          const QColor &color)
{
    // Sizes computed from the layout may be zero or negative, for example when no box fits; these
    // draw nothing.
    if (width <= 0 || height <= 0)
        return;
    painter.fillRect(QRect(left, top, width, height), color);
}

void TFrameTimeLine::redraw()
{
    // isHidden is true when the widget was hidden explicitly, not merely because its window is not
    // on screen yet, so the bitmap can be painted in advance. A strip without area has a null
    // bitmap, which cannot be painted on.
    if (!FProject || displayImage->isHidden() || FBitmap.isNull())
        return;
    calculateLayout();
    {
        // The block ends the painter before the image widget is asked to repaint from the same
        // bitmap.
        QPainter painter(&FBitmap);
        painter.fillRect(FBitmap.rect(), FBackgroundColor);
        FBackgroundColor = QColor(FBitmap.pixel(0, 0));

        const int32_t b = FFrameBoxBorderThickness;
        const int32_t lineLength = FNumFrameBoxes * (FFrameBoxWidth - b);
        fill(painter, FLeftPadding, FTopPadding, lineLength, b, FBorderColor);
        fill(painter, FLeftPadding, FTopPadding + FFrameBoxHeight - b, lineLength, b, FBorderColor);
        fill(painter, FLeftPadding, FTopPadding, b, FFrameBoxHeight, FBorderColor);

        const int32_t last = std::min(frameCount(), displayStart() + FMaxFrameCount - 1);
        for (int32_t f = displayStart(); f <= last; ++f)
            drawFrame(painter, f);
        // Comes after the boxes, as the marks and the outline of the active frame overlap them.
        drawMarks(painter);
    }
    displayImage->update();
}

void TFrameTimeLine::drawFrame(QPainter &painter, int32_t f)
{
    if (!isFrameVisible(f))
        return;
    TTimeLine &timeLine = *FProject->timeLine();
    const int32_t b = FFrameBoxBorderThickness;
    const int32_t l = frameBoxLeft(f);
    const int32_t t = FTopPadding;
    const int32_t w = FFrameBoxWidth;
    const int32_t hb = FFrameBoxHeight;

    // Playback overrides the other states: neither the key frame nor the selection shows on this
    // box.
    const bool playing = f == FProject->playbackFrame();
    QColor boxColor = FBackgroundColor;
    const TTimeLineKeyFrame *keyFrame = playing ? nullptr : timeLine.getKeyFrame(f, false);
    if (playing) {
        boxColor = platformColor(playbackColor);
    } else if (keyFrame) {
        boxColor = platformColor(keyFrame->color);
        // The bar of a main key frame lies in the padding above the box, so the selection colour
        // cannot cover it.
        if (keyFrame->isMain)
            fill(painter, l + b, 0, w - 2 * b, FTopPadding, platformColor(mainKeyFrameColor));
    }
    const QColor selectionColor = platformColor(frameSelectionHighlightColor);
    if (!playing && timeLine.selection().isSelected(f)) {
        if (keyFrame) {
            fill(painter, l + b, t + b, w - 2 * b, hb - 2 * b, boxColor);
            // Leaves a strip of the key frame's colour at the bottom, so that both states can be
            // seen. With a box height of 22 the inside is 18 high and the selection takes 22 - 2 -
            // 7 = 13, which leaves 5.
            fill(painter, l + b, t + b, w - 2 * b, hb - b - 7, selectionColor);
        } else {
            fill(painter, l + b, t + b, w - 2 * b, hb - 2 * b, selectionColor);
        }
        // The text colour below is chosen by boxColor, so it must name the colour that ends up
        // behind the number.
        boxColor = selectionColor;
    } else {
        fill(painter, l + b, t + b, w - 2 * b, hb - 2 * b, boxColor);
    }

    const QString text = QString::number(f);
    const QFontMetrics metrics(FFont);
    const int32_t textWidth = metrics.horizontalAdvance(text);
    const bool darkText = TColorProcessing::getPerceivedBrightness(toPlatformColor(boxColor)) >= 128;
    painter.save();
    // The two corners are inclusive. The clip keeps a number wider than its box off the
    // neighbours, as TextDontClip stops drawText from cutting it.
    painter.setClipRect(QRect(QPoint(l + b, t + b), QPoint(l + w - 2 * b - 1, t + hb - 2 * b - 1)));
    painter.setFont(FFont);
    painter.setPen(darkText ? Qt::black : Qt::white);
    painter.drawText(QRect(l + truncDiv(w - textWidth, 2), FFrameNumberTextTop, textWidth, FFrameNumberTextHeight),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    painter.restore();

    // The borders go on after the fills and the number, so nothing drawn inside the box can cover
    // them.
    fill(painter, l, t, w, b, FBorderColor);
    fill(painter, l, t + hb - b, w, b, FBorderColor);
    fill(painter, l, t, b, hb, FBorderColor);
    fill(painter, l + w - b, t, b, hb, FBorderColor);
}

void TFrameTimeLine::drawMarks(QPainter &painter)
{
    TTimeLine &timeLine = *FProject->timeLine();
    const int32_t b = FFrameBoxBorderThickness;
    // The marks start on the lower border of the boxes and reach below it. They share this place,
    // so later ones cover earlier ones: playback range, floating selection, then audio start.
    const int32_t markTop = FTopPadding + FFrameBoxHeight - b;
    const int32_t lastVisible = displayStart() + FMaxFrameCount - 1;

    if (timeLine.playbackEndFrame() >= displayStart()) {
        const int32_t s = std::max(displayStart(), timeLine.getPlaybackRangeStart());
        const int32_t e = std::min(timeLine.getPlaybackRangeEnd(), lastVisible);
        // The range is cut to the visible frames first, and nothing is left if it lies outside
        // them. Frames 3 to 5 give a width of 2 + 3 * 30 = 92, both outer borders included.
        if (e >= s)
            fill(painter, frameBoxLeft(s), markTop, b + (e - s + 1) * (FFrameBoxWidth - b), FPersistentSelectionHeight,
                 platformColor(playbackColor));
    }

    if (FProject->isFloatingSelectionActive()) {
        const TFloatingPixelData *data = FProject->floatingPixelDefinition()->pixelData();
        // The index i counts the frames of the floating selection from 1; getProjectFrameIndex
        // turns it into a frame of the project. Missing pixel data ends the loop at once.
        for (int32_t i = 1; data && i <= data->frameCount(); ++i) {
            const int32_t f = data->getProjectFrameIndex(i);
            if (isFrameVisible(f))
                fill(painter, frameBoxLeft(f), markTop, FFrameBoxWidth, FPersistentSelectionHeight,
                     platformColor(floatingSelectionColor));
        }
    }

    const TAudioSettings &audio = timeLine.audio();
    // Only on a shown box: elsewhere the mark would sit under empty space.
    if (!audio.filePath.isEmpty() && isFrameVisible(audio.startFrame))
        fill(painter, frameBoxLeft(audio.startFrame), markTop, FFrameBoxWidth, FPersistentSelectionHeight / 2 + 1,
             platformColor(audioStartColor));

    const int32_t active = FProject->getActiveFrameIndex();
    // The second test is needed because isFrameVisible does not look at the number of frames.
    if (isFrameVisible(active) && active <= frameCount()) {
        const int32_t l = frameBoxLeft(active);
        const int32_t t = FTopPadding;
        const int32_t w = FFrameBoxWidth;
        const int32_t hb = FFrameBoxHeight;
        const int32_t a = FActiveFrameBorderThickness;
        const QColor color = platformColor(activeFrameColor);
        // Four bars, 6 thick, form the outline: 2 pixels lie outside the box and 4 inside.
        fill(painter, l - 2, t - 2, w + 4, a, color);
        fill(painter, l - 2, t - 2, a, hb + 4, color);
        fill(painter, l - 2, t + hb - a + 2, w + 4, a, color);
        fill(painter, l + w - a + 2, t - 2, a, hb + 4, color);
        const QColor dash = platformColor(activeFrameDashColor);
        // Dashes 3 high, one every 6 pixels, run down the left and right sides on top of the
        // outline.
        for (int32_t off = -1; off < hb; off += 6) {
            fill(painter, l - 1, t + off, 4, 3, dash);
            fill(painter, l + w - 3, t + off, 4, 3, dash);
        }
    }

    if (FDraggingInProgress) {
        const int32_t l = frameBoxLeft(FDraggingTargetFrame);
        // A move to the right puts the marker at the right edge of the target box, a move to the
        // left at its left edge. Copies are marked at the left edge of the target, which may be
        // the place behind the last frame.
        const bool atRight = FDragMode == dmMove && FLatestFrameClicked < FDraggingTargetFrame;
        fill(painter, atRight ? l + FFrameBoxWidth - b - 2 : l - 1, 0, b + 2, FOverallHeight,
             platformColor(dragMarkerColor));
    }
}

// --- mouse -------------------------------------------------------------------------------------

void TFrameTimeLine::requestFrame(int32_t frameIndex)
{
    // A request for the frame that is already active only redraws, which makes selection changes
    // visible. For another frame the strip does not switch by itself: the callback is told, and
    // without one nothing happens.
    if (!FProject)
        return;
    if (frameIndex == FProject->getActiveFrameIndex())
        redraw();
    else if (frameChangeRequestedCallback)
        frameChangeRequestedCallback(frameIndex);
}

void TFrameTimeLine::displayImageMouseDown(QMouseEvent *event)
{
    // Takes the keyboard focus away from the child widget that holds it, such as an input field,
    // before the click is handled. This happens without a project too.
    if (FRootForm && FRootForm->focusWidget() && FRootForm->focusWidget() != FRootForm)
        FRootForm->setFocus(Qt::MouseFocusReason);
    if (!FProject)
        return;
    const QPoint position = event->position().toPoint();
    const int32_t f = frameAt(position.x(), false);
    FLatestFrameClicked = f;
    FLatestMouseClickPos = position;
    FNavigationDone = false;
    // Must be read before requestFrame, which may change the active frame. The release compares
    // with it, so a first click goes to a frame and another click on it toggles its selection.
    FActiveFrameBeforeMouseDown = FProject->getActiveFrameIndex();
    if (event->button() == Qt::LeftButton) {
        TItemSelection &selection = FProject->timeLine()->selection();
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) {
            // With nothing selected yet, the active frame joins the selection first, so that a
            // Shift or Ctrl click extends from it.
            if (selection.isEmpty() && f != FProject->getActiveFrameIndex())
                selection.select(FProject->getActiveFrameIndex(), true);
            TShiftState shift = shiftStateOf(modifiers);
            shift.exclude(ssAlt);
            selection.processSelectAction(shift, f);
        } else if (!selection.isEmpty() && f != FProject->getActiveFrameIndex() && !selection.isSelected(f)) {
            // Reached only by a plain press on a frame that is neither selected nor active. A
            // press inside the selection keeps it, so that the whole group can be dragged.
            selection.clear();
        }
    }
    requestFrame(f);
}

void TFrameTimeLine::displayImageMouseMove(QMouseEvent *event)
{
    if (!FProject)
        return;
    const QPoint position = event->position().toPoint();
    const int32_t f = frameAt(position.x(), false);
    const Qt::MouseButtons buttons = event->buttons();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (buttons & (Qt::LeftButton | Qt::RightButton)) {
        TItemSelection &selection = FProject->timeLine()->selection();
        const bool moved = std::abs(position.x() - FLatestMouseClickPos.x()) > dragThreshold;
        // A drag needs something to carry: an existing selection, or Alt, which selects the frame
        // first clicked. Without either, the movement just steps through the frames.
        if (!FDraggingInProgress && moved && (!selection.isEmpty() || (modifiers & Qt::AltModifier))) {
            FDraggingInProgress = true;
            if (selection.isEmpty())
                selection.select(FLatestFrameClicked, true);
        }
        if (FDraggingInProgress) {
            // Evaluated on each move, so pressing or releasing Ctrl during the drag switches
            // between moving and copying. The target depends on it, because only copies may go
            // behind the last frame.
            FDragMode = (modifiers & Qt::ControlModifier) || (buttons & Qt::RightButton) ? dmInsertCopy : dmMove;
            FDraggingTargetFrame = frameAt(position.x(), FDragMode == dmInsertCopy);
        }
        if (!FDraggingInProgress && moved)
            FNavigationDone = true;
        requestFrame(f);
    }
    // Checked again because requestFrame may run the callback, and code outside the strip may have
    // taken the project away by then.
    if (!FProject)
        return;
    showHint(f, event->globalPosition().toPoint());
    if (FDraggingInProgress) {
        autoScroll(position.x());
        // Needed for the marker to follow the mouse: requestFrame redraws by itself only when the
        // frame under the cursor is already active.
        redraw();
    }
    updateCursor();
}

void TFrameTimeLine::displayImageMouseUp(QMouseEvent *event)
{
    if (!FProject)
        return;
    const QPoint position = event->position().toPoint();
    const int32_t f = frameAt(position.x(), false);
    if (FDraggingInProgress) {
        // Returning afterwards keeps a drag with the right button from opening the menu at its
        // end.
        finishDrag();
        return;
    }
    TItemSelection &selection = FProject->timeLine()->selection();
    const bool shiftOrCtrl = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    // Toggles only for a plain click that neither moved through frames nor changed the active one.
    // With more than one frame selected, a click leaves the group as it is.
    if (event->button() == Qt::LeftButton && !shiftOrCtrl && !FNavigationDone && f == FActiveFrameBeforeMouseDown &&
        selection.getNumSelected() <= 1) {
        selection.toggle(f);
        redraw();
    }
    if (event->button() == Qt::RightButton)
        popupMenu->popup(event->globalPosition().toPoint());
}

// Carries out the drag as one history operation. The operation is executed first and appended only
// if that succeeded; otherwise it is destroyed here. The drag ends in both cases.
void TFrameTimeLine::finishDrag()
{
    TProject &project = *FProject;
    std::vector<int32_t> frames;
    for (int32_t index : project.timeLine()->selection().getSelectionIndexes(false))
        if (index >= 1 && index <= project.getFrameCount())
            frames.push_back(index);
    TOperationHistory *history = project.operationHistory();
    std::unique_ptr<TProcessedOperation> operation;
    bool executed = false;
    if (FDragMode == dmMove) {
        auto move = std::make_unique<TFrameMoveOperation>(history);
        executed = move->execute(frames, FDraggingTargetFrame, FLatestFrameClicked);
        operation = std::move(move);
    } else {
        auto copy = std::make_unique<TFrameInsertCopyOperation>(history);
        executed = copy->execute(frames, FDraggingTargetFrame, FLatestFrameClicked);
        operation = std::move(copy);
    }
    if (executed) {
        history->append(std::move(operation));
        dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(
            TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueAnimationSettings, ueColorPalettes}));
    }
    FDraggingInProgress = false;
    updateCursor();
    redraw();
}

// To be called after each change of FDraggingInProgress or FDragMode, from which the shape is
// derived. An unchanged shape returns early, as this runs on every mouse move over a project.
void TFrameTimeLine::updateCursor()
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (FDraggingInProgress)
        shape = FDragMode == dmMove ? Qt::DragMoveCursor : Qt::DragCopyCursor;
    if (displayImage->cursor().shape() == shape)
        return;
    displayImage->setCursor(shape);
    refreshParentCursor(displayImage);
}

// Needs a project; the caller checks. A frame with a key frame title that is also the start of the
// audio file shows both, the title first and the file name on a second line.
void TFrameTimeLine::showHint(int32_t frameIndex, const QPoint &globalPosition)
{
    TTimeLine &timeLine = *FProject->timeLine();
    QString hint;
    if (const TTimeLineKeyFrame *keyFrame = timeLine.getKeyFrame(frameIndex, false))
        hint = keyFrame->title;
    if (timeLine.audio().hasAudioFile() && timeLine.audio().startFrame == frameIndex) {
        if (!hint.isEmpty())
            hint += QLatin1Char('\n');
        hint += QFileInfo(timeLine.audio().filePath).fileName();
    }
    FHint = hint;
    if (hint.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(globalPosition, hint, displayImage);
}

// --- scrolling ---------------------------------------------------------------------------------

bool TFrameTimeLine::isUnderCursor(const QWidget *widget) const
{
    const QWidget *under = QApplication::widgetAt(QCursor::pos());
    return widget && under && (under == widget || widget->isAncestorOf(under));
}

void TFrameTimeLine::displayImageMouseEnter()
{
    if (!FScrollbarForm)
        return;
    // The scroll bar appears only when there are more frames than fit, and relies on the layout of
    // the last redraw.
    if (FProject && frameCount() > FMaxFrameCount) {
        placeScrollbarForm();
        FScrollbar->setRange(1, std::max(1, frameCount() - FMaxFrameCount + 1));
        FScrollbar->setPageStep(pageStep());
        FScrollbarForm->show();
        FScrollbarForm->raise();
    } else {
        FScrollbarForm->hide();
    }
}

void TFrameTimeLine::displayImageMouseLeave()
{
    if (FScrollbarForm && !isUnderCursor(FScrollbar))
        FScrollbarForm->hide();
}

// Puts the window directly under the strip, as wide as the drawn boxes: 10 boxes give 2 + 10 * 30
// = 302. mapTo requires the root form to be an ancestor of the image widget, so the strip must not
// be moved to another window without a new initialize.
void TFrameTimeLine::placeScrollbarForm()
{
    if (!FScrollbarForm || !FRootForm)
        return;
    const int32_t width = FFrameBoxBorderThickness + FNumFrameBoxes * (FFrameBoxWidth - FFrameBoxBorderThickness);
    const QPoint topLeft = displayImage->mapTo(FRootForm.data(), QPoint(FLeftPadding, displayImage->height()));
    FScrollbarForm->setGeometry(topLeft.x(), topLeft.y(), std::max(width, 0), scrollbarHeight);
}

// Runs for user input and for autoScroll. The value is the leftmost frame, limited to 1 up to the
// start of the last page, which is 16 for 25 frames with room for 10. The bar is corrected without
// an event, so this method is not entered again.
void TFrameTimeLine::scrollbarChange(int value)
{
    int32_t position = value;
    const int32_t highest = std::max(1, frameCount() - FMaxFrameCount + 1);
    if (position <= 1)
        position = 1;
    else if (position > highest)
        position = highest;
    if (position != value)
        setScrollBarWithoutEvent(FScrollbar, position);
    setDisplayStart(position);
    redraw();
}

// Scrolls during a drag when the mouse is within half a box of either end or beyond, and faster
// the further it goes. With 10 boxes the right zone begins at 300 + 4 - 16 = 288, so x = 300
// advances by 12 / 4 = 3 frames. setValue keeps within the bar's range and leads to
// scrollbarChange, which moves the display and redraws.
void TFrameTimeLine::autoScroll(int32_t x)
{
    if (!FScrollbar)
        return;
    const int32_t b = FFrameBoxBorderThickness;
    const int32_t rightZone = (FFrameBoxWidth - b) * FNumFrameBoxes + FLeftPadding - FFrameBoxWidth / 2;
    const int32_t leftZone = FLeftPadding + FFrameBoxWidth / 2;
    if (x > rightZone && displayStart() < frameCount() - FMaxFrameCount)
        FScrollbar->setValue(FScrollbar->value() + (x - rightZone) / 4);
    else if (x < leftZone && displayStart() > 0)
        FScrollbar->setValue(FScrollbar->value() - (leftZone - x) / 4);
}

// --- menu --------------------------------------------------------------------------------------

bool TFrameTimeLine::canReverse() const
{
    if (!FProject || FProject->isTileMappingEnabled())
        return false;
    const TItemSelection &selection = FProject->timeLine()->selection();
    return selection.getNumSelected() > 1 && selection.isRange();
}

void TFrameTimeLine::popupMenuPopup()
{
    const int32_t selected = FProject ? FProject->timeLine()->selection().getNumSelected() : 0;
    ActionSetAsPlaybackLimit->setEnabled(selected > 1);
    ActionReverse->setEnabled(canReverse());
    // setChecked does not emit triggered, so bringing the check marks up to date does not write
    // the presets back.
    miLimitNavigation->setChecked(appPresets.limitFrameNavigation);
    miAutoRewind->setChecked(appPresets.autoRewindAfterPlaybackStop);
}

// Needs a project; both callers check. The operation is executed before the history takes
// ownership of it, since the pointer is empty after the move.
void TFrameTimeLine::setPlaybackRange(int32_t firstFrame, int32_t lastFrame, const QString &caption)
{
    auto operation = std::make_unique<TFrameRangeSelectionChange>(FProject->operationHistory(), caption);
    operation->execute(firstFrame, lastFrame);
    FProject->operationHistory()->append(std::move(operation));
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueAnimationSettings}));
    redraw();
}
