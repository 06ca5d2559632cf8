#pragma once

#include "core/ui/BaseForm.h"
#include "image/Frame.h"

#include <QImage>

#include <cstdint>
#include <functional>

class QLabel;
class QTimer;
class TStretchedImage;

// The about box: a borderless picture whose pixels of colour 0xC1C1C1 are cut out of the window,
// with the version and scrolling credits that name the parts the program is built on. The
// credits start one second after the box opens, move up a pixel every 70 ms and stop at their
// end. A click anywhere closes it; F1 shows the help index. With the maker's web server built in,
// the web link below the picture shows a hand and a release over it opens the maker's site.
class TDlgAboutBox : public TBaseForm {
    Q_OBJECT

public:
    static constexpr QRgb transparentColor = 0xFFC1C1C1;
    static constexpr int32_t designWidth = 840;
    static constexpr int32_t designHeight = 512;
    static constexpr int32_t scrollWindowLeft = 256;
    static constexpr int32_t scrollWindowTop = 230;
    static constexpr int32_t scrollStartDelayMs = 1000;
    static constexpr int32_t scrollStepMs = 70;

    explicit TDlgAboutBox(QWidget *parent = nullptr);
    ~TDlgAboutBox() override;

    // The window of the credits at scrollY, laid into the background.
    void composeScrollScreen();
    // The first delay is over: the credits start moving (not when a picture is missing).
    void scrollTimerTimer();
    // One step of the credits; false once they stopped (at their end, or closing).
    bool scrollStep();

    TStretchedImage *image = nullptr;
    QLabel *labelVersion = nullptr;
    QLabel *ErrorLabel = nullptr;
    QTimer *scrollTimer = nullptr;
    QTimer *stepTimer = nullptr;

    QImage backgroundBitmap;
    TFrame backgroundFrameColor;
    TFrame scrollScreenFrameColor;
    TFrame scrollScreenFrameAlpha;
    TFrame scrollTextFrameColor;
    TFrame scrollTextFrameAlpha;
    int32_t scrollY = 0;
    bool closeRequested = false;

    // What F1 opens (default: the help index).
    static void setHelpIndexHook(std::function<void()> hook);

    // The web link's area in the window (from (20, 480) to (190, 500) of the picture); empty
    // while no web server is built in.
    QRect webLinkArea() const;

protected:
    void showEvent(QShowEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateWindowMask();
    double FScale = 1.0;
};

// Shows the about box modally.
void showAboutBox(QWidget *parent);
