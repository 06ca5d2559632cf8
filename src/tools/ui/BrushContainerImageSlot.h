#pragma once

#include <cstdint>

class QFrame;
class QLabel;
class QWidget;
class TBrushContainerEntry;

// One square slot of the brush-container window: a framed panel holding the thumbnail, the "+"
// of the empty entry, the delete cross and the animated-brush mark. The window owns the slot; the
// panel and its labels are Qt children of the scroll box's content widget.
class TBrushContainerImageSlot {
public:
    TBrushContainerImageSlot(QWidget *parent, int32_t number);
    ~TBrushContainerImageSlot();
    TBrushContainerImageSlot(const TBrushContainerImageSlot &) = delete;
    TBrushContainerImageSlot &operator=(const TBrushContainerImageSlot &) = delete;

    bool selected() const { return FSelected; }
    void setSelected(bool value);
    bool focused() const { return FFocused; }
    void setFocused(bool value);
    bool dragging() const { return FDragging; }
    void setDragging(bool value) { FDragging = value; }
    int32_t number() const { return FNumber; }
    bool isEmpty() const { return FEmpty; }
    bool visible() const;
    void setVisible(bool value);

    QFrame *panel() const { return FPanel; }
    QLabel *image() const { return FImage; }
    QLabel *emptyCaption() const { return FEmptyCaption; }
    QLabel *clearButton() const { return FClearButton; }
    QLabel *animBrushFlag() const { return FAnimBrushFlag; }

    // Takes over the entry's state (empty or not, hint, which marks show); answers whether the
    // image hint changed.
    bool updateDetails(const TBrushContainerEntry &entry);
    // The panel becomes slotSize square, the image slotSize - 14; nothing when the width is that.
    void resize(int32_t slotSize);
    // Draws the entry's thumbnail into the image at (0, 0).
    void drawThumbnail(const TBrushContainerEntry &entry);
    // The panel's colour: focused before selected before the style's button face.
    void updateColor();

private:
    bool FSelected = false;
    bool FFocused = false;
    bool FDragging = false;
    int32_t FNumber;
    bool FEmpty = true;
    QFrame *FPanel;
    QLabel *FEmptyCaption;
    QLabel *FImage;
    QLabel *FClearButton;
    QLabel *FAnimBrushFlag;
};
