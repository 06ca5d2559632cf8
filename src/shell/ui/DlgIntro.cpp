/*
 * Builds and runs the start-up splash from two pictures of equal size: the logo and the picture on
 * show. runAnimation changes the shown picture strip by strip, and after each step hands it to the
 * control and recuts the window mask to match. start returns once the reveal is done; from then on
 * a timer polls applicationReady, and the tick that finds it set plays the hiding wave, closes the
 * window and schedules its deletion. splashWindowExists is true from construction until the dialog
 * finishes or is destroyed.
 */
#include "shell/ui/DlgIntro.h"

#include "core/ApplicationState.h"
#include "core/MessageProcessingTimer.h"
#include "image/Frame.h"
#include "shell/ScrollScreen.h"

#include <QBitmap>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QTimer>

namespace {

QPointer<TDlgIntro> theSplash;
TDlgIntro::TStepWait stepWaitHook;

constexpr int32_t logoWidth = 480;
constexpr int32_t logoHeight = 86;
constexpr int32_t wideScreenWidth = 1280;
constexpr int32_t hideTimerInterval = 100;
constexpr int32_t messageInterval = 30;

int32_t ceilDiv(int32_t a, int32_t b)
{
    // Rounds up for positive operands: 480 over 16 gives 30, while 481 would give 31.
    return (a + b - 1) / b;
}

} // namespace

TStretchedImage::TStretchedImage(QWidget *parent) : QWidget(parent)
{
    // Tells Qt that paintEvent covers the whole control, so no background is drawn first and the
    // steps do not flicker; this holds once an image is set.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TStretchedImage::setImage(const QImage &image)
{
    FImage = image;
    update();
}

void TStretchedImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!FImage.isNull())
        painter.drawImage(rect(), FImage);
}

TDlgIntro::TDlgIntro(QWidget *parent)
    : TBaseForm(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("DlgIntro"));
    splashWindowExists = true;
    setBorderStyle(bsNone);
    setAllowDpiScaling(false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    int32_t width = logoWidth;
    int32_t height = logoHeight;
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Strictly wider: 1280 keeps 480 x 86, while 1920 gives 960 x 172.
    if (screen && screen->geometry().width() > wideScreenWidth) {
        width *= 2;
        height *= 2;
    }
    setFixedSize(width, height);

    imageLogo = new QLabel(this);
    imageLogo->setObjectName(QStringLiteral("imageLogo"));
    imageLogo->setGeometry(0, 0, width, height);
    // Created after imageLogo, so it lies on top and hides it; the wave is seen on this control.
    imageMasked = new TStretchedImage(this);
    imageMasked->setObjectName(QStringLiteral("imageMasked"));
    imageMasked->setGeometry(0, 0, width, height);

    // The logo at the size of its control, stretched without smoothing; a missing picture leaves
    // a dark plate, so the splash still shows where the program is.
    TFrame logoFrame;
    QImage logo;
    if (loadIntroPicture(QStringLiteral("splash.logo.png"), logoFrame).isEmpty())
        logo = frameToImage(logoFrame);
    if (logo.isNull()) {
        logo = QImage(logoWidth, logoHeight, QImage::Format_RGB32);
        logo.fill(QColor(16, 20, 40));
    }
    FLogo = logo.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                .convertToFormat(QImage::Format_RGB32);
    imageLogo->setPixmap(QPixmap::fromImage(FLogo));
    FMasked = QImage(width, height, QImage::Format_RGB32);
    FMasked.fill(transparentColor);
    imageMasked->setImage(FMasked);

    HideTimer = new QTimer(this);
    HideTimer->setInterval(hideTimerInterval);
    connect(HideTimer, &QTimer::timeout, this, &TDlgIntro::HideTimerTimer);
    // The start is over once the splash has closed, whenever its deletion comes: the main
    // window waits for this to accept closing and to run its start-up stages.
    connect(this, &QDialog::finished, this, [] { splashWindowExists = false; });
}

TDlgIntro::~TDlgIntro()
{
    splashWindowExists = false;
}

void TDlgIntro::setStepWaitHook(TStepWait hook)
{
    stepWaitHook = std::move(hook);
}

void TDlgIntro::start()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    FMasked.fill(transparentColor);
    imageMasked->setImage(FMasked);
    // The mask is cut before show(), otherwise the black window would be visible for a moment.
    updateWindowMask();
    show();
    runAnimation(true);
    HideTimer->start();
}

void TDlgIntro::runAnimation(bool reveal)
{
    const int32_t n = ceilDiv(imageLogo->width(), columnWidth);
    const int32_t columns = ceilDiv(FMasked.width(), columnWidth);
    int32_t step = 0;
    TMessageProcessingTimer timer;
    // Column i shows its rightmost min(s - i, 16) pixels, so each column lags one pixel behind its
    // left neighbour. At width 480, n is 30 and s ends at 45, where the last column (29) reaches
    // exactly 16; at width 960 it ends at 75 for column 59. Both ends are multiples of 3; another
    // width or step must still reach n + 15, or the last columns stay incomplete.
    for (int32_t s = 0; s < n + columnWidth; s += 3, ++step) {
        timer.start();
        {
            // The inner block ends the painter before FMasked is handed to the control, which
            // shares its pixels.
            QPainter painter(&FMasked);
            for (int32_t i = 0; i <= columns; ++i) {
                if (s - i <= 0)
                    continue;
                const int32_t right = columnWidth * (i + 1);
                const int32_t left = right - std::min(s - i, columnWidth);
                const QRect area(left, 0, right - left, FMasked.height());
                if (reveal)
                    painter.drawImage(area.topLeft(), FLogo, area);
                else
                    painter.fillRect(area, QColor::fromRgb(transparentColor));
            }
        }
        imageMasked->setImage(FMasked);
        updateWindowMask();
        if (stepWaitHook)
            stepWaitHook(step);
        else
            timer.waitUntil(uint32_t(stepMs), false, messageInterval);
    }
}

void TDlgIntro::HideTimerTimer()
{
    if (!applicationReady)
        return;
    // Stopped first, because the wave handles events while it waits and another tick would start a
    // second wave inside this one.
    HideTimer->stop();
    runAnimation(false);
    close();
    // deleteLater leaves the object alive for a while, so the pointer is cleared here for
    // dlgIntro() to return null at once.
    if (theSplash == this)
        theSplash = nullptr;
    deleteLater();
}

void TDlgIntro::changeEvent(QEvent *event)
{
    TBaseForm::changeEvent(event);
    // The splash stays in front of the windows that start-up opens.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
        raise();
}

void TDlgIntro::updateWindowMask()
{
    const QImage shown = FMasked.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QRegion region(QBitmap::fromImage(shown.createMaskFromColor(transparentColor, Qt::MaskInColor)));
    // An empty region would clear the mask and show the whole window.
    setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

TDlgIntro *dlgIntro()
{
    return theSplash.data();
}

void showSplashWindow()
{
    if (theSplash)
        return;
    // Assigned before start(), which handles events: a nested call then finds the window and
    // creates no second one.
    theSplash = new TDlgIntro(); // deletes itself when it closes
    theSplash->start();
}
