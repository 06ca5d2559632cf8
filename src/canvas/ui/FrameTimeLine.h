#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/AppEventQueue.h"

class QAction;
class QMenu;
class QMouseEvent;
class QScrollBar;
class TFrameTimeLine;
class TProject;

enum TDragMode : uint8_t { dmInsertCopy, dmMove };

// Asks the owner to make another frame active.
using TFrameChangeRequestedCallback = std::function<void(int32_t frameIndex)>;

// The key-frame and audio-track dialogs live with the other dialogs, far above this strip; they
// register here. A missing dialog leaves its menu entry without effect.
struct TFrameTimeLineDialogHooks {
    // Edits the key frame of the project's active frame, modally, owned by owner.
    std::function<void(QWidget *owner, TProject &project)> editKeyFrame;
    // Edits the project's audio track, modally.
    std::function<void(QWidget *owner, TProject &project)> editAudio;
};
// Replaces the hooks; empty hooks remove them.
void registerFrameTimeLineDialogHooks(TFrameTimeLineDialogHooks hooks);

// Serves one strip: shortcut changes and floating-selection changes of its project.
class TFrameTimelineAppEventHandler : public TAppEventHandler {
public:
    explicit TFrameTimelineAppEventHandler(TFrameTimeLine *frameTimeLine) : FFrameTimeLine(frameTimeLine) {}

    bool canProcess(TAppEvent &event) override;
    void process(TAppEvent &event) override;

private:
    TFrameTimeLine *FFrameTimeLine;
};

// The one-row strip of numbered frame boxes under the canvas: key frames, selection, playback
// range, audio start, floating-selection frames and the active frame; clicks make frames active
// or select them, drags move frames or insert copies, and a context menu holds frame commands.
// Frames are numbered from 1.
class TFrameTimeLine : public QWidget {
public:
    // Registers its event handler with the application event queue when the queue runs.
    explicit TFrameTimeLine(QWidget *owner);
    ~TFrameTimeLine() override;

    // Once, after the strip sits in its window: the scroll-bar window and the shortcuts.
    void initialize();
    // Null shows nothing. The project is not owned; the owner calls again with null before it goes.
    void updateFromProject(TProject *project);
    // Copies the main window's shortcuts of the menu entries into the actions.
    void updateShortcuts();
    // The strip's full rendering; nothing without a project.
    void redraw();

    TProject *project() const { return FProject; }

    // --- read access for the owner and the checks
    // The drawn strip, the size of the panel.
    const QImage &bitmap() const { return FBitmap; }
    int32_t overallHeight() const { return FOverallHeight; }
    int32_t frameBoxHeight() const { return FFrameBoxHeight; }
    int32_t frameBoxWidth() const { return FFrameBoxWidth; }
    int32_t frameBoxBorderThickness() const { return FFrameBoxBorderThickness; }
    int32_t topPadding() const { return FTopPadding; }
    int32_t persistentSelectionHeight() const { return FPersistentSelectionHeight; }
    int32_t activeFrameBorderThickness() const { return FActiveFrameBorderThickness; }
    int32_t leftPadding() const { return FLeftPadding; }
    int32_t maxFrameCount() const { return FMaxFrameCount; }
    int32_t numFrameBoxes() const { return FNumFrameBoxes; }
    int32_t frameNumberTextTop() const { return FFrameNumberTextTop; }
    // Left edge of frame f's box at the current display start.
    int32_t frameBoxLeft(int32_t frameIndex) const;
    bool draggingInProgress() const { return FDraggingInProgress; }
    TDragMode dragMode() const { return FDragMode; }
    int32_t draggingTargetFrame() const { return FDraggingTargetFrame; }
    // The hint of the frame last under the cursor (key-frame title, audio file name).
    QString hint() const { return FHint; }
    QWidget *scrollbarForm() const { return FScrollbarForm; }
    QScrollBar *scrollbar() const { return FScrollbar; }
    QColor backgroundColor() const { return FBackgroundColor; }
    QColor borderColor() const { return FBorderColor; }

    TFrameChangeRequestedCallback frameChangeRequestedCallback;

    // --- components
    // Fills the panel, shows the bitmap and takes the mouse; hidden without a project.
    QWidget *displayImage = nullptr;
    QMenu *popupMenu = nullptr;
    QAction *ActionDelete = nullptr;
    QAction *ActionInsertFrameCopy = nullptr;
    QAction *ActionInsertEmptyFrame = nullptr;
    QAction *ActionSelectAllFrames = nullptr;
    QAction *ActionSelectNone = nullptr;
    QAction *ActionSetAsPlaybackLimit = nullptr;
    QAction *ActionResetPlaybackLimit = nullptr;
    QAction *miLimitNavigation = nullptr;
    QAction *miAutoRewind = nullptr;
    QAction *ActionReverse = nullptr;
    QAction *ActionToggleKeyFrame = nullptr;
    QAction *ActionKeyFrameProperties = nullptr;
    QAction *actionEditAudio = nullptr;

    // --- input of displayImage (public so that the image can hand them over)
    void displayImageMouseDown(QMouseEvent *event);
    void displayImageMouseMove(QMouseEvent *event);
    void displayImageMouseUp(QMouseEvent *event);
    void displayImageMouseEnter();
    void displayImageMouseLeave();
    // Sets the enabled and check states of the menu entries (run when the menu pops up).
    void popupMenuPopup();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void calculateLayout();
    void autoRangeReset();
    void drawFrame(QPainter &painter, int32_t frameIndex);
    void drawMarks(QPainter &painter);
    void fill(QPainter &painter, int32_t left, int32_t top, int32_t width, int32_t height, const QColor &color);
    // The frame under x; behind the last frame only when allowed.
    int32_t frameAt(int32_t x, bool allowBehindLast) const;
    bool isFrameVisible(int32_t frameIndex) const;
    int32_t frameCount() const;
    // A click in the scroll bar's trough moves a page with one frame of overlap.
    int32_t pageStep() const { return std::max(1, FMaxFrameCount - 1); }
    int32_t displayStart() const;
    void setDisplayStart(int32_t value);
    void requestFrame(int32_t frameIndex);
    void finishDrag();
    void placeScrollbarForm();
    void scrollbarChange(int value);
    void autoScroll(int32_t x);
    void updateCursor();
    void showHint(int32_t frameIndex, const QPoint &globalPosition);
    bool isUnderCursor(const QWidget *widget) const;
    void setPlaybackRange(int32_t firstFrame, int32_t lastFrame, const QString &caption);
    bool canReverse() const;
    void createMenu();

    QImage FBitmap;
    QFont FFont;
    QColor FBorderColor;
    QColor FBackgroundColor;

    int32_t FOverallHeight = 28;
    int32_t FFrameBoxHeight = 22;
    int32_t FFrameBoxWidth = 32;
    int32_t FFrameBoxBorderThickness = 2;
    int32_t FTopPadding = 3;
    int32_t FPersistentSelectionHeight = 5;
    int32_t FMaxFrameCount = 0;
    int32_t FFontSize = 8;
    int32_t FFrameNumberTextHeight = 0;
    int32_t FFrameNumberTextTop = 0;
    int32_t FActiveFrameBorderThickness = 6;
    int32_t FLeftPadding = 4;
    int32_t FNumFrameBoxes = 0;

    int32_t FLatestFrameClicked = -1;
    QPoint FLatestMouseClickPos{0, 0};
    bool FNavigationDone = false;
    int32_t FActiveFrameBeforeMouseDown = 0;
    bool FDraggingInProgress = false;
    int32_t FDraggingTargetFrame = 0;
    TDragMode FDragMode = dmMove;

    TProject *FProject = nullptr; // not owned
    QPointer<QWidget> FScrollbarForm;
    QScrollBar *FScrollbar = nullptr;
    QPointer<QWidget> FRootForm;
    QString FHint;
    TAppEventHandler *FAppEventHandler = nullptr; // owned by the queue
};
