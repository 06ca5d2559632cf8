#pragma once

#include "core/ui/BaseForm.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QTimer;

// A picture stretched over its control without smoothing, so that pixel art stays crisp.
class TStretchedImage : public QWidget {
    Q_OBJECT

public:
    explicit TStretchedImage(QWidget *parent = nullptr);
    void setImage(const QImage &image);
    const QImage &image() const { return FImage; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage FImage;
};

// The splash window: a borderless window that stays on top and reveals the logo in a wave of
// 16-pixel columns from left to right. Magenta pixels of the shown picture are cut out of the
// window (its mask), so nothing of the window shows before the wave reaches it. It closes itself,
// with the reverse wave, once the application is ready.
class TDlgIntro : public TBaseForm {
    Q_OBJECT

public:
    static constexpr QRgb transparentColor = 0xFFFF00FF;
    static constexpr int32_t columnWidth = 16;
    static constexpr int32_t stepMs = 40;

    explicit TDlgIntro(QWidget *parent = nullptr);
    ~TDlgIntro() override;

    // Centres the window on the screen, shows it with nothing visible, reveals the logo (returns
    // when the wave is complete) and starts waiting for the application to be ready.
    void start();
    // One wave: reveal copies the logo into the shown picture column by column, hide fills it
    // with the transparent colour again.
    void runAnimation(bool reveal);
    // Once the application is ready: stops the timer, hides the logo and closes the window.
    void HideTimerTimer();

    // The picture as shown (magenta where the window is cut out).
    const QImage &maskedBitmap() const { return FMasked; }
    const QImage &logoBitmap() const { return FLogo; }

    QLabel *imageLogo = nullptr;
    TStretchedImage *imageMasked = nullptr;
    QTimer *HideTimer = nullptr;

    // How a wave waits after each step (default: until stepMs after the step began, handling
    // events); tests count the steps instead of waiting.
    using TStepWait = std::function<void(int32_t step)>;
    static void setStepWaitHook(TStepWait hook);

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateWindowMask();

    QImage FLogo;   // the logo at the size of its control
    QImage FMasked; // what the window shows
};

// The splash window while it exists (null before start and after it closed).
TDlgIntro *dlgIntro();
// Creates the splash window and starts it.
void showSplashWindow();
