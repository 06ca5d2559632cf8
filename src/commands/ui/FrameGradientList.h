#pragma once

#include "core/ShiftState.h"

#include <QFrame>
#include <QImage>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QScrollArea;
class QTimer;
class QToolButton;
class TFrameGradientList;
class TGradient;
class TGradientCollection;

// A control that shows a 32-bit picture, stretched nearest-neighbour to its size. Its owner
// paints into bitmap (prepareBitmap sizes it to the control first) and calls update().
class TGradientImageControl : public QWidget {
    Q_OBJECT

public:
    explicit TGradientImageControl(QWidget *parent = nullptr);

    // Makes bitmap the control's size (contents undefined after a change of size).
    QImage &prepareBitmap();
    QImage bitmap;

protected:
    void paintEvent(QPaintEvent *event) override;
};

using TGradientDoubleClickCallback = std::function<void(TGradient *gradient)>;
using TGradientSelectCallback =
    std::function<void(TGradient *gradient, Qt::MouseButton button, const TShiftState &shift)>;

// The private MIME type that a dragged list entry carries.
inline constexpr char gradientListEntryMimeType[] = "application/x-karvello-gradient-list-entry";

// One row of the gradient list: the title, a flat preview and two toggles for colour cycling and
// multi-shade painting. Clicking it selects its gradient, dragging it up or down moves the
// gradient within the collection.
class TFrameGradientListEntry : public QFrame {
    Q_OBJECT

public:
    static constexpr int32_t designWidth = 352;
    static constexpr int32_t designHeight = 56;

    explicit TFrameGradientListEntry(TFrameGradientList *frameGradientList, QWidget *parent = nullptr);

    TGradient *gradient() const { return FGradient; }
    // Both toggles are enabled only for a gradient of the colour plane.
    void setGradient(TGradient *gradient);
    bool selected() const { return FSelected; }
    void setSelected(bool value) { FSelected = value; }
    const TGradientDoubleClickCallback &onGradientDoubleClickCallback() const
    {
        return FOnGradientDoubleClickCallback;
    }
    void setOnGradientDoubleClickCallback(TGradientDoubleClickCallback value)
    {
        FOnGradientDoubleClickCallback = std::move(value);
    }
    const TGradientSelectCallback &onGradientSelectCallback() const { return FOnGradientSelectCallback; }
    void setOnGradientSelectCallback(TGradientSelectCallback value) { FOnGradientSelectCallback = std::move(value); }
    int32_t mouseStartDragY() const { return FMouseStartDragY; }

    // Title, preview, colours of the selection state and the toggles' states.
    void updateVisualization();
    // The other entry was dropped on this one: its gradient moves to this one's place.
    void dropEntry(TFrameGradientListEntry *dragged);

    QLabel *labelTitle;
    TGradientImageControl *gradientImage;
    QFrame *Bevel1;
    QToolButton *btnGradientColorCyclingEnabled;
    QToolButton *btnGradientEnabledForMultiShade;

    void btnGradientColorCyclingEnabledClick();
    void btnGradientEnabledForMultiShadeClick();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutControls();
    void startDrag();

    TFrameGradientList *FFrameGradientList;
    TGradient *FGradient = nullptr;
    TGradientDoubleClickCallback FOnGradientDoubleClickCallback;
    TGradientSelectCallback FOnGradientSelectCallback;
    int32_t FMouseStartDragY = -1;
    bool FSelected = false;
};

// The scrollable list of the gradients of one collection. One instance is shared by the windows
// that list gradients: a window takes it over (initialize, callbacks, its own layout) and hands it
// back (release).
class TFrameGradientList : public QFrame {
    Q_OBJECT

public:
    static constexpr int32_t scrollStep = 60;

    explicit TFrameGradientList(QWidget *parent = nullptr);
    ~TFrameGradientList() override;

    // The shared list, created on the first call (without owner). Null after finalisation.
    static TFrameGradientList *getInstance();

    // With a collection: remembers it (not owned) and selects its selected gradient. With none:
    // frees every entry and forgets the collection.
    void initialize(TGradientCollection *gradients);
    // Rebuilds the entries from the collection, reusing the ones that exist.
    void redrawList();
    void updateEntryVisualizations();
    void updateEntryArrangements();
    // Brings the selected entry under the mouse pointer when the pointer is over the list, else
    // into view.
    void scrollToActiveGradient();
    // Moves the source entry's gradient to the dest entry's gradient's index in the collection.
    // False when either is missing or both are the same.
    bool move(TFrameGradientListEntry *source, TFrameGradientListEntry *dest);
    // The scroll position moves by delta steps: scrollUpGradients towards the end of the list,
    // scrollDownGradients towards its start.
    void scrollUpGradients(int32_t delta);
    void scrollDownGradients(int32_t delta);
    TFrameGradientListEntry *getSelectedGradientEntry() const;
    TGradient *selectedGradient() const { return FSelectedGradient; }
    void setSelectedGradient(TGradient *gradient);
    // Every entry hidden and given no gradient (the entries are kept).
    void release();

    TGradientCollection *gradients() const { return FGradients; }
    const std::vector<TFrameGradientListEntry *> &entries() const { return FGradientListEntries; }
    int32_t scrollPosition() const;
    void setScrollPosition(int32_t value);
    int32_t entryHeight() const;

    const TGradientDoubleClickCallback &onGradientDoubleClickCallback() const
    {
        return FOnGradientDoubleClickCallback;
    }
    void setOnGradientDoubleClickCallback(TGradientDoubleClickCallback value)
    {
        FOnGradientDoubleClickCallback = std::move(value);
    }
    const TGradientSelectCallback &onGradientSelectCallback() const { return FOnGradientSelectCallback; }
    void setOnGradientSelectCallback(TGradientSelectCallback value) { FOnGradientSelectCallback = std::move(value); }

    QScrollArea *ScrollBoxGradients;
    QTimer *dragScrollTimer;

    // While an entry is dragged over another: scrolls one step when the hovered entry is at the
    // top or near the bottom of the box, at most once per tick of the drag-scroll timer.
    void dragOverEntry(TFrameGradientListEntry *hovered);
    // A tick of the drag-scroll timer: grants the next scroll step.
    void dragScrollTimerTimer() { FDragScrollGranted = true; }
    void beginEntryDrag();
    void endEntryDrag();
    bool dragScrollGranted() const { return FDragScrollGranted; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TFrameGradientListEntry;

    void gradientSelected(TGradient *gradient, Qt::MouseButton button, const TShiftState &shift);
    void placeEntry(TFrameGradientListEntry *entry, int32_t index);
    void freeEntries();
    int32_t clientWidth() const;

    std::vector<TFrameGradientListEntry *> FGradientListEntries;
    TGradientCollection *FGradients = nullptr;
    bool FRefillInProgess = false;
    bool FDragScrollGranted = false;
    TGradient *FSelectedGradient = nullptr;
    TGradientDoubleClickCallback FOnGradientDoubleClickCallback;
    TGradientSelectCallback FOnGradientSelectCallback;
    QWidget *FContainer;
};

// The shared list's life: start-up clears it, shutdown frees it.
void initializeSharedGradientListFrame();
void finalizeSharedGradientListFrame();
