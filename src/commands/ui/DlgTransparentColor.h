#pragma once

#include "core/ui/BaseForm.h"

#include <cstdint>

class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollBar;
class QShowEvent;
class TFrame;

// Lets the user choose which palette index of a frame counts as transparent (the brush's
// transparent colour). The caller sets colorIndex and frame, shows the dialog modally and reads
// colorIndex after OK; Cancel leaves colorIndex as it was.
class TDlgTransparentColor : public TBaseForm {
    Q_OBJECT

public:
    explicit TDlgTransparentColor(QWidget *parent = nullptr);
    ~TDlgTransparentColor() override;

    // The index shown at opening; the result after OK.
    uint8_t colorIndex = 0;
    // The frame whose palette is shown (borrowed). Without one there is no palette to show: the
    // swatch stays black, the text shows only the index and the swatch offers no pop-up.
    TFrame *frame = nullptr;

    QScrollBar *ColScroll;
    QLabel *LabelDescr;
    QLabel *LabelColorInfo;
    QFrame *ShapeTransparentColor;
    QPushButton *BtnGuess;
    QPushButton *OkBtn;
    QPushButton *Button2;

    void ColScrollChange();
    void BtnGuessClick();
    // The palette pop-up under the swatch; the chosen index moves the scroll bar.
    void ShapeTransparentColorMouseUp();
    void OkBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
};
