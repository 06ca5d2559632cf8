#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/ShiftState.h"

class QFrame;
class QLabel;
class QMenu;
class QScrollArea;
class QTimer;
class QToolButton;
class TFrameLayerList;
class TProject;
class TProjectLayer;
class TProjectLayerStack;

// projectChanged: the change is one the project file keeps and no undo step records, so the
// project counts as changed; false where the settings are back as they were, where an undo step
// already marks the project, or where the change is one a project does not count (a lock).
using TLayerSettingsChangedCallback = std::function<void(TProjectLayer *layer, bool projectChanged)>;
using TSelectedLayerChangedCallback = std::function<void(TProjectLayer *layer)>;
using TRenderingRequiredCallback = std::function<void()>;

// The MIME type of a dragged layer row; the data is the dragging list's address, so that only rows
// of the same list are accepted.
inline constexpr const char *layerRowMimeType = "application/x-karvello-layer-row";

// Where a drop on a row puts the dragged layers and where the indicator shows it.
struct TLayerDropTarget {
    int32_t targetPosition = 0;
    QString parentId;
    bool indicatorOnTopEdge = false;
    int32_t indicatorLevel = 0;
};

// One row of the layer list: the visibility toggle, the caption with opacity, blend mode and type,
// and the lock, effects, light-table and shared-palette toggles; a group row has a fold button.
class TFrameLayerListEntry : public QWidget {
    Q_OBJECT
public:
    static constexpr int32_t rowHeight = 28;
    // The right edge of the visibility toggle plus 2.
    static constexpr int32_t contentLeft = 25;
    // The fold button's width plus 2.
    static constexpr int32_t groupIndent = 22;
    // A vertical move of more than this many pixels with the left button starts a drag.
    static constexpr int32_t dragThreshold = 7;

    TFrameLayerListEntry(TFrameLayerList *frameLayerList, QWidget *parent);
    ~TFrameLayerListEntry() override;

    // The layer the row shows, looked up on the list's stack; null once it has left the stack
    // (the row is rebuilt when the list is told).
    TProjectLayer *layerEntry() const;
    void setLayerEntry(TProjectLayer *layer);
    // The row stands for this layer (which must be alive).
    bool shows(const TProjectLayer &layer) const;
    void setOnLayerSettingsChangedCallback(TLayerSettingsChangedCallback callback)
    {
        FOnLayerSettingsChangedCallback = std::move(callback);
    }

    void updateVisualization();
    void showDropIndicator(bool showOnTopEdge, int32_t targetGroupingLevel);

    // The drop zones of a row (y in row coordinates).
    TLayerDropTarget dropTargetAt(int32_t y) const;
    // A drag from source over this row at y: the indicator shows where a drop would go.
    void dragOverAt(int32_t y);
    // A drop of the layers dragged from source at y of this row.
    void dragDropAt(int32_t y, TFrameLayerListEntry *source);
    bool dragCreatesCopies() const { return FDragCreatesCopies; }

    // Mouse handling of the hit area and the options panel's background (row coordinates).
    void hitAreaMouseDown(Qt::MouseButton button, TShiftState shift, int32_t y, bool doubleClick);
    void hitAreaMouseMove(Qt::MouseButtons buttons, TShiftState shift, int32_t y);
    void hitAreaMouseUp(Qt::MouseButton button, TShiftState shift);
    void hitAreaContextMenu(const QPoint &globalPosition);

    // The toggles (a release with the shift state and button of the release).
    void visibilityMouseUp(Qt::MouseButton button, TShiftState shift, bool inactiveButton);
    void lockClick(bool inactiveButton);
    void lightTableClick();
    void groupMouseUp();
    void effectsClick();
    void globalPaletteClick();

    QToolButton *btnToggleVisibility;
    QFrame *bevelBottom;
    QLabel *labelTitle;
    QLabel *labelAdditionalInfo;
    QWidget *labelDummyForOverallAccess;
    QWidget *panelOptions;
    QToolButton *btnLightTable;
    QToolButton *btnGlobalPalette;
    QToolButton *btnEffects;
    QToolButton *btnLock;
    QToolButton *btnGroup;
    QToolButton *btnToggleVisibilityInactive;
    QToolButton *btnLockInactive;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TProject *project() const;
    TProjectLayerStack *layerStack() const;
    void layoutTitle();
    void notifySettingsChanged(TProjectLayer *layer, bool projectChanged = true);

    TFrameLayerList *FFrameLayerList;
    // The layer's identity: its id, or the object itself for a layer without one. The object is
    // only read once the stack shows it is still there.
    TProjectLayer *FLayer = nullptr;
    QString FLayerId;
    TLayerSettingsChangedCallback FOnLayerSettingsChangedCallback;
    int32_t FMouseStartDragY = -1;
    bool FDragCreatesCopies = false;
};

// The scrolling list of layer rows. Rows are recycled: a rebuild keeps the row of each layer,
// takes missing rows from a pool of idle ones and gives rows no longer needed back to it.
class TFrameLayerList : public QWidget {
    Q_OBJECT
public:
    // One drag scroll step.
    static constexpr int32_t dragScrollStep = 16;

    explicit TFrameLayerList(QWidget *parent = nullptr);
    ~TFrameLayerList() override;

    void initialize(TProject *project);
    void redrawList();
    void updateEntryVisualizations();
    void updateEntryArrangements();
    void selectLayer(TShiftState shift, TFrameLayerListEntry *layerListEntry);
    void scrollToActiveLayer();
    TFrameLayerListEntry *getActiveLayer() const;
    int32_t getPosition(const TFrameLayerListEntry *layerListEntry) const;
    void showDropIndicator(TFrameLayerListEntry *atEntry, bool showOnTopEdge, int32_t left);
    void removeDropIndicator();
    bool isUpperLayerVisibleInScrollbox(const TFrameLayerListEntry *entry) const;
    bool isLowerLayerVisibleInScrollbox(const TFrameLayerListEntry *entry) const;
    void scrollDownOneLayerForDragging();
    void scrollUpOneLayerForDragging();
    // A click on the empty part of the list: nothing selected.
    void emptyAreaClick();

    TProject *project() const { return FProject; }
    TProjectLayerStack *layerStack() const { return FProjectLayerStack; }
    const std::vector<TFrameLayerListEntry *> &entries() const { return FLayerListEntries; }
    // The row showing the layer; null when none.
    TFrameLayerListEntry *findEntry(const TProjectLayer *layer) const;
    int32_t scrollPosition() const;
    void setScrollPosition(int32_t position);
    // Rows made since the list was created (pooled and in use).
    int32_t createdEntryCount() const { return FCreatedEntryCount; }
    int32_t pooledEntryCount() const { return int32_t(FListEntryCache.size()); }

    void setPopupMenu(QMenu *menu) { FPopupMenu = menu; }
    QMenu *popupMenu() const { return FPopupMenu; }
    const TLayerSettingsChangedCallback &onLayerSettingsChangedCallback() const
    {
        return FOnLayerSettingsChangedCallback;
    }
    void setOnLayerSettingsChangedCallback(TLayerSettingsChangedCallback callback);
    const TSelectedLayerChangedCallback &onSelectedLayerChangedCallback() const
    {
        return FOnSelectedLayerChangedCallback;
    }
    void setOnSelectedLayerChangedCallback(TSelectedLayerChangedCallback callback)
    {
        FOnSelectedLayerChangedCallback = std::move(callback);
    }
    const TRenderingRequiredCallback &onRenderingRequiredCallback() const { return FOnRenderingRequiredCallback; }
    void setOnRenderingRequiredCallback(TRenderingRequiredCallback callback)
    {
        FOnRenderingRequiredCallback = std::move(callback);
    }

    // Starting a drag runs the platform's drag loop; a test replaces it by a hook that receives
    // the dragged row and whether the drop copies.
    using TDragStartHook = std::function<void(TFrameLayerListEntry *entry, bool copy)>;
    void setDragStartHookForTesting(TDragStartHook hook) { FDragStartHook = std::move(hook); }
    void startDrag(TFrameLayerListEntry *entry, bool copy);

    // The rows' area.
    QScrollArea *ScrollBoxLayers;
    QTimer *dragScrollTimer;
    QWidget *panelDropIndicator;

public slots:
    void dragScrollTimerTimer() { FDragScrollGranted = true; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refillEntries();
    void releaseEntries();
    TFrameLayerListEntry *takeEntry();
    void updateContentSize(int32_t visibleRows);

    std::vector<TFrameLayerListEntry *> FLayerListEntries;
    std::vector<TFrameLayerListEntry *> FListEntryCache;
    TProjectLayerStack *FProjectLayerStack = nullptr;
    TProject *FProject = nullptr;
    QWidget *FContent;
    QMenu *FPopupMenu = nullptr;
    bool FRefillInProgess = false;
    bool FDragScrollGranted = false;
    TFrameLayerListEntry *FLayerListEntryDropIndicatorTarget = nullptr;
    TLayerSettingsChangedCallback FOnLayerSettingsChangedCallback;
    TSelectedLayerChangedCallback FOnSelectedLayerChangedCallback;
    TRenderingRequiredCallback FOnRenderingRequiredCallback;
    TDragStartHook FDragStartHook;
    int32_t FCreatedEntryCount = 0;
};

