#pragma once

#include "core/GlobalDefinitions.h"
#include "core/ui/BaseForm.h"

#include <QPoint>

#include <cstdint>

class QLabel;

// A small borderless pop-up that shows a 256-entry palette as a 16 x 16 grid of 16-pixel squares
// and answers the entry the user clicks. While it is shown it grabs the mouse, so a release
// anywhere on the screen reaches it: inside the grid it chooses, outside it cancels.
//
// The pop-up never deletes itself; its owner reads colorIndex after exec() returns and then
// destroys it (selectEntry does all of that).
class TDlgBasicColorPalette : public TBaseForm {
    Q_OBJECT

public:
    static constexpr int32_t cellSize = 16;
    static constexpr int32_t gridSize = 16 * cellSize;

    explicit TDlgBasicColorPalette(QWidget *parent = nullptr);
    ~TDlgBasicColorPalette() override;

    // The colour text of the square under the pointer.
    QLabel *LabelColorIdx;
    // The chosen index (the result). Set before showing, it is the square the arrow keys start at.
    uint8_t colorIndex = 0;
    // The palette to show; set before showing.
    TRGBTable8 palette{};

    // The entry under a point of the pop-up; -1 when x or y lies outside 0..255.
    static int32_t indexAt(const QPoint &position);

    // Shows the pop-up modally with its top-left corner at the screen position, on a copy of the
    // table. On OK the chosen index (0..255) goes to colorIndex and the answer is true; otherwise
    // colorIndex stays as it was. The pop-up is gone when this returns.
    static bool selectEntry(QWidget *parent, const TRGBTable8 &rgbTable, const QPoint &screenTopLeft,
                            int32_t &colorIndex);

    // The square the arrow keys have reached (framed once they were used).
    int32_t keyboardIndex() const { return FKeyboardIndex; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showColorInfo(int32_t index);
    void choose(int32_t index);

    int32_t FKeyboardIndex = -1;
    bool FKeyboardUsed = false;
};
