/*
 * Builds a frameless picture window with credits scrolling in it and closes it on a mouse release.
 * The constructor loads three pictures, and the text of ErrorLabel doubles as the flag for a
 * failed load: while it is not empty, nothing is composed or scrolled. Showing the box draws the
 * first credits position and cuts the window to shape. After that scrollTimer fires once and hands
 * over to stepTimer, and each tick draws the credits at scrollY into backgroundBitmap and passes
 * the result to image. Positions are kept in the coordinates of the unscaled picture and
 * multiplied by FScale where they are used.
 */
#include "shell/ui/DlgAboutBox.h"

#include "core/DialogService.h"
#include "core/Folders.h"
#include "shell/ScrollScreen.h"
#include "shell/UpdateChecker.h"
#include "shell/ui/DlgIntro.h"
#include "shell/ui/HelpViewer.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRegion>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>

namespace {

// Shared by all about boxes; while it is empty, F1 falls back to showHelpIndex.
std::function<void()> helpIndexHook;

// Above this height the box is doubled: 840 x 512 becomes 1680 x 1024, which still fits on a
// screen 1061 high.
constexpr int32_t tallScreenHeight = 1060;
constexpr int32_t versionLeft = 717;
constexpr int32_t versionTop = 488;
// The web link on the picture, both corners inclusive.
constexpr int32_t linkLeft = 20;
constexpr int32_t linkTop = 480;
constexpr int32_t linkRight = 190;
constexpr int32_t linkBottom = 500;

} // namespace

TDlgAboutBox::TDlgAboutBox(QWidget *parent) : TBaseForm(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("DlgAboutBox"));
    setBorderStyle(bsNone);
    setAllowDpiScaling(false);
    setWindowTitle(QStringLiteral("About"));

    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen && screen->geometry().height() > tallScreenHeight)
        FScale = 2.0;
    setFixedSize(int(designWidth * FScale), int(designHeight * FScale));

    image = new TStretchedImage(this);
    image->setObjectName(QStringLiteral("image"));
    image->setGeometry(rect());
    // Clicks go to the box itself.
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The cursor shows the web link while it is over it.
    setMouseTracking(true);
    labelVersion = new QLabel(this);
    labelVersion->setObjectName(QStringLiteral("labelVersion"));
    QFont font = labelVersion->font();
    if (FScale > 1.0)
        font.setPointSizeF(font.pointSizeF() * FScale);
    labelVersion->setFont(font);
    QPalette light = labelVersion->palette();
    light.setColor(QPalette::WindowText, QColor(200, 205, 225));
    labelVersion->setPalette(light);
    labelVersion->move(int(versionLeft * FScale), int(versionTop * FScale));
    ErrorLabel = new QLabel(this);
    ErrorLabel->setObjectName(QStringLiteral("ErrorLabel"));
    ErrorLabel->setWordWrap(true);
    QPalette red = ErrorLabel->palette();
    red.setColor(QPalette::WindowText, QColor(255, 90, 90));
    ErrorLabel->setPalette(red);
    ErrorLabel->setGeometry(int(20 * FScale), int(200 * FScale), int(220 * FScale), int(120 * FScale));

    // All three pictures are tried, but only the first message in the order background, alpha,
    // text is shown. Any one of them is enough to stop the credits.
    QString error = loadIntroPicture(QStringLiteral("about.background.png"), backgroundFrameColor);
    const QString alphaError = loadIntroPicture(QStringLiteral("about.screenalpha.png"), scrollScreenFrameAlpha);
    const QString textError = loadIntroPicture(QStringLiteral("about.scrolltext.png"), scrollTextFrameColor);
    if (error.isEmpty())
        error = alphaError;
    if (error.isEmpty())
        error = textError;
    ErrorLabel->setText(error);
    scrollTextFrameAlpha.resize(scrollTextFrameColor.width(), scrollTextFrameColor.height());
    // The credits window starts as a copy of the background beneath it, so it needs the background
    // picture. The lower limit of 1 keeps the frame from having no size when the alpha picture has
    // none.
    if (backgroundFrameColor.width() > 0) {
        // The window of the credits, sized like the screen alpha picture.
        scrollScreenFrameColor.resize(std::max(scrollScreenFrameAlpha.width(), 1),
                                      std::max(scrollScreenFrameAlpha.height(), 1));
        scrollScreenFrameColor.setPalettes(backgroundFrameColor);
        backgroundFrameColor.copyTo(&scrollScreenFrameColor,
                                    TRectangle::fromValues(scrollWindowLeft, scrollWindowTop,
                                                           scrollScreenFrameColor.width(),
                                                           scrollScreenFrameColor.height()),
                                    0, 0);
        backgroundBitmap = frameToImage(backgroundFrameColor);
    } else {
        // A plain picture of the design size stands in, so that updateWindowMask still has
        // something to show and scale. Its colour differs from transparentColor, so nothing is cut
        // out and the message appears in a full rectangle.
        backgroundBitmap = QImage(designWidth, designHeight, QImage::Format_RGB32);
        backgroundBitmap.fill(QColor(24, 28, 52));
    }

    // The delay counts from construction, since the timer is started at the end of the
    // constructor, but it can only fire once an event loop runs.
    scrollTimer = new QTimer(this);
    scrollTimer->setSingleShot(true);
    scrollTimer->setInterval(scrollStartDelayMs);
    connect(scrollTimer, &QTimer::timeout, this, &TDlgAboutBox::scrollTimerTimer);
    stepTimer = new QTimer(this);
    stepTimer->setInterval(scrollStepMs);
    connect(stepTimer, &QTimer::timeout, this, [this] {
        if (!scrollStep())
            stepTimer->stop();
    });
    scrollTimer->start();
}

TDlgAboutBox::~TDlgAboutBox() = default;

void TDlgAboutBox::setHelpIndexHook(std::function<void()> hook)
{
    helpIndexHook = std::move(hook);
}

// Spontaneous show events come from the window system, for example when a window is restored, and
// need no new set-up. The credits are composed first because the mask is taken from
// backgroundBitmap, which they are drawn into. The label is in no layout, so it has to be resized
// to its new text by hand.
void TDlgAboutBox::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    if (event->spontaneous())
        return;
    composeScrollScreen();
    updateWindowMask();
    labelVersion->setText(getFileVersion(QCoreApplication::applicationFilePath()));
    labelVersion->adjustSize();
}

// The member hides the free function of the same name, so the call needs its leading colons;
// without them it would look up this method.
void TDlgAboutBox::composeScrollScreen()
{
    if (!ErrorLabel->text().isEmpty())
        return;
    ::composeScrollScreen(scrollScreenFrameColor, scrollScreenFrameAlpha, scrollTextFrameColor,
                          scrollTextFrameAlpha, scrollY, backgroundBitmap, QPoint(scrollWindowLeft, scrollWindowTop));
    image->setImage(backgroundBitmap);
}

// Takes the first step at once instead of waiting for another interval, and starts the repeating
// timer only if more steps remain.
void TDlgAboutBox::scrollTimerTimer()
{
    scrollTimer->stop();
    if (!ErrorLabel->text().isEmpty())
        return;
    if (scrollStep())
        stepTimer->start();
}

// Draws before advancing, so the last position is drawn too. With a last position of 3, successive
// calls draw 0, 1, 2 and 3, and the fourth answers false with scrollY still at 3.
bool TDlgAboutBox::scrollStep()
{
    if (closeRequested || !ErrorLabel->text().isEmpty())
        return false;
    composeScrollScreen();
    if (scrollY >= lastScrollPosition(scrollTextFrameColor.height(), scrollScreenFrameColor.height()))
        return false;
    ++scrollY;
    return true;
}

// Adding 1 before scaling and taking it off afterwards keeps the whole last picture pixel inside.
// At scale 2 the columns 20 to 190 become 40 to 381, where plain doubling would end at 380. The
// empty rectangle contains no point, so callers need no check of their own.
QRect TDlgAboutBox::webLinkArea() const
{
    if (TUpdateChecker::serverAddress().isEmpty())
        return QRect();
    return QRect(QPoint(int(linkLeft * FScale), int(linkTop * FScale)),
                 QPoint(int((linkRight + 1) * FScale) - 1, int((linkBottom + 1) * FScale) - 1));
}

void TDlgAboutBox::mouseMoveEvent(QMouseEvent *event)
{
    const bool overLink = webLinkArea().contains(event->position().toPoint());
    // The cursor is set only when the pointer crosses the edge of the link, not on every move.
    if (overLink != (cursor().shape() == Qt::PointingHandCursor))
        setCursor(overLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
    TBaseForm::mouseMoveEvent(event);
}

void TDlgAboutBox::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (webLinkArea().contains(event->position().toPoint()))
        openWebPage(QUrl(TUpdateChecker::serverAddress()));
    // The first delay may still be running, and only stepTimer is stopped here. The flag makes
    // scrollStep answer false, so a late scrollTimerTimer does not start stepTimer again.
    closeRequested = true;
    stepTimer->stop();
    setModalResult(mrOk);
}

void TDlgAboutBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        if (helpIndexHook)
            helpIndexHook();
        else
            showHelpIndex();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

// Sets the image itself because composeScrollScreen sets none when a picture is missing. The fast
// scaling copies pixels unchanged; a smooth one would blend transparentColor with its neighbours,
// and those edge pixels would no longer match and would stay visible. An empty region is not
// applied. The mask is made when the box is shown and not renewed by the scroll steps.
void TDlgAboutBox::updateWindowMask()
{
    image->setImage(backgroundBitmap);
    const QImage shown = backgroundBitmap.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QRegion region(QBitmap::fromImage(shown.createMaskFromColor(transparentColor, Qt::MaskInColor)));
    if (!region.isEmpty())
        setMask(region);
}

void showAboutBox(QWidget *parent)
{
    TDlgAboutBox dialog(parent);
    dialog.exec();
}
