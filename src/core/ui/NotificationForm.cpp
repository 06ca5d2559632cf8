/*
 * Builds, lays out and closes a notification window that owns itself. The constructor creates the
 * widgets without measuring anything; show() first asks whether the notification may appear, then
 * sets colours and text, and the first show event runs FormShow, which sizes the window around the
 * text, places it and starts the timer. The timer, the keys and the clicks caught by eventFilter
 * all end in close(), which deletes the window through WA_DeleteOnClose. The link and Enter record
 * an acknowledgement before that.
 */
#include "core/ui/NotificationForm.h"

#include "core/ui/ReadableColors.h"
#include "core/ui/UiUtils.h"

#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

namespace {

// Platform colour words (red in the low byte), as the colours of the kinds are given.
QColor platformColor(uint32_t color)
{
    // The lowest byte is red, the reverse of the usual RRGGBB reading: 0xF0CAA6 gives red 0xA6,
    // green 0xCA, blue 0xF0.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

const QColor silver = platformColor(0xC0C0C0);
const QColor skyBlue = platformColor(0xF0CAA6);

void setBackground(QWidget *widget, const QColor &color)
{
    // Works on a copy of the widget's present palette and changes one role, so that a text colour
    // set separately survives.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    // A child widget does not paint its Window colour by itself; without this the panel's colour
    // would not show.
    widget->setAutoFillBackground(true);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// The window's own light palette: it keeps its look under the program's dark style, whose light
// texts would stand on its light panels.
QPalette notificationPalette()
{
    // Qt derives the remaining roles from this one button colour. The loops then fix the roles
    // that matter here, in all colour groups, so the window looks the same when inactive.
    QPalette palette(QColor(0xF0, 0xF0, 0xF0));
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
        palette.setColor(role, Qt::white);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, Qt::black);
    return palette;
}

QLabel *makeLinkLabel(QWidget *parent, const char *name, const QString &caption)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    // The label only looks like a link; a click does something only if the caller installs the
    // event filter on it.
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

} // namespace

TDlgNotification::TDlgNotification(const QString &text, TNotificationKind kind, bool oncePerSession,
                                   const QString &moreInfoPage, const QString &regId, int32_t closeTimeMs)
    : TBaseForm(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), FText(text), FKind(kind),
      FMoreInfoPage(moreInfoPage), FRegId(regId), FOncePerSession(oncePerSession)
{
    setObjectName(QStringLiteral("DlgNotification"));
    setBorderStyle(bsNone);
    // Makes every successful close() delete the window, so it has to be created with new and no
    // pointer to it may be used after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setPalette(notificationPalette());

    panelBorder = new QFrame(this);
    panelBorder->setObjectName(QStringLiteral("panelBorder"));
    panelBorder->setFrameShape(QFrame::NoFrame);

    panelContent = new QFrame(panelBorder);
    panelContent->setObjectName(QStringLiteral("panelContent"));
    panelContent->setFrameShape(QFrame::NoFrame);

    textArea = new QLabel(panelContent);
    textArea->setObjectName(QStringLiteral("textArea"));
    textArea->setTextFormat(Qt::PlainText);
    textArea->move(8, 13);

    closeTimer = new QTimer(this);
    closeTimer->setObjectName(QStringLiteral("closeTimer"));
    // Only the interval is set here; FormShow starts the timer, so the time counts from when the
    // window is shown.
    closeTimer->setInterval(closeTimeMs);
    connect(closeTimer, &QTimer::timeout, this, &TDlgNotification::closeTimerTimer);

    labelGotIt = makeLinkLabel(panelContent, "labelGotIt", QStringLiteral("Got it"));
    labelGotIt->installEventFilter(this);
    // Kept with the window; what it would open is not decided, so it stays hidden.
    labelMoreInfo = makeLinkLabel(panelContent, "labelMoreInfo", QStringLiteral("More information"));
    labelMoreInfo->hide();

    Label1 = new QLabel(QStringLiteral("X"), panelContent);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->installEventFilter(this);
}

bool TDlgNotification::show()
{
    if (!shouldShowNotification(FRegId, FOncePerSession)) {
        // Deferred, since the object is still running its own method. The caller gets false and
        // must drop its pointer.
        deleteLater();
        return false;
    }
    applyKindColors();
    textArea->setWordWrap(true);
    // The text has to be in place before QDialog::show(), whose show event measures the label.
    textArea->setText(FText);
    QDialog::show();
    return true;
}

void TDlgNotification::applyKindColors()
{
    // Every kind sets its panels and all of its texts (the close mark among them), each text made
    // readable on the kind's panel where the kind's colour alone would not be.
    QColor content = Qt::white;
    QColor border = silver;
    QColor text = Qt::black;
    QColor link = skyBlue;
    // nkInfo keeps the defaults above. For a warning, 0x90FFFF is a pale yellow panel (255, 255,
    // 144) and 0x4868 a dark brown text (104, 72, 0).
    switch (FKind) {
    case nkInfo: break;
    case nkWarning:
        content = platformColor(0x90FFFF);
        border = platformColor(0x38A9FF);
        text = link = platformColor(0x4868);
        break;
    case nkError:
        content = platformColor(0xC0C0FF);
        border = platformColor(0x0000FF);
        text = platformColor(0x0000FF);
        link = Qt::black;
        break;
    }
    setBackground(panelBorder, border);
    setBackground(panelContent, content);
    setTextColor(textArea, readableTextColor(text, content));
    setTextColor(Label1, readableTextColor(text, content));
    for (QLabel *label : {labelMoreInfo, labelGotIt})
        setTextColor(label, readableTextColor(link, content));
}

void TDlgNotification::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Show events can come again, for instance after the window was hidden; a repeated layout
    // would move it back and restart its closing time.
    if (!FShownOnce) {
        FShownOnce = true;
        FormShow();
    }
}

void TDlgNotification::FormShow()
{
    // The text wraps at its maximum width and takes the height it needs.
    const int32_t maxTextWidth = scaleByMonitorDpi(this, 600);
    const QFontMetrics metrics(textArea->font());
    // The height of 1 << 20 is merely a bound too large to matter, so that the width alone decides
    // where the text wraps.
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, maxTextWidth, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, FText);
    // At least 1 pixel for an empty text, and never above the maximum even if one unbreakable word
    // measures wider.
    const int32_t textWidth = std::min(std::max(bounds.width(), 1), maxTextWidth);
    // The label's own layout and the font metrics can differ slightly; the larger height keeps the
    // last line from being cut.
    const int32_t textHeight = std::max(textArea->heightForWidth(textWidth), bounds.height());
    textArea->resize(textWidth, textHeight);

    labelGotIt->adjustSize();
    labelMoreInfo->adjustSize();
    Label1->adjustSize();

    // If scaling leaves the numbers unchanged, a text of 200 x 40 gives a width of 8 + 200 + 20 =
    // 228 and a height of 13 + 40 + 30 = 83.
    int32_t width = textArea->x() + textArea->width() + scaleByMonitorDpi(this, 20);
    const int32_t height = textArea->y() + textArea->height() + scaleByMonitorDpi(this, 30);
    // Room for the close mark and the link also beside a short text.
    width = std::max(width, labelGotIt->width() + Label1->width() + scaleByMonitorDpi(this, 40));
    resize(width, height);

    panelBorder->setGeometry(0, 0, width, height);
    // Inset by 2 pixels on each side, which leaves the border panel visible as a frame. The labels
    // below are placed relative to this inner panel.
    panelContent->setGeometry(2, 2, width - 4, height - 4);
    const int32_t contentWidth = panelContent->width();
    const int32_t contentHeight = panelContent->height();
    Label1->move(contentWidth - Label1->width() - 6, 2);
    labelGotIt->move(contentWidth - labelGotIt->width() - 8, contentHeight - labelGotIt->height() - 4);
    labelMoreInfo->move(8, contentHeight - labelMoreInfo->height() - 4);

    if (const QScreen *monitor = screen()) {
        const QRect workArea = monitor->availableGeometry();
        // Centred horizontally at the top of the available area: 228 pixels wide on an area from 0
        // to 1920 gives x = 960 - 114 = 846.
        move(workArea.x() + workArea.width() / 2 - width / 2, workArea.y());
    }

    raise();
    activateWindow();
    closeTimer->start();
}

void TDlgNotification::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    // Closes without acknowledging, unlike Enter.
    case Qt::Key_Escape: close(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: labelGotItClick(); return;
    default: TBaseForm::keyPressEvent(event); return;
    }
}

bool TDlgNotification::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        auto *label = qobject_cast<QLabel *>(watched);
        // A release is also delivered to the label after the pointer was dragged off it, so the
        // position is tested: pressing the link and letting go elsewhere does nothing.
        if (label && mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
            if (label == labelGotIt) {
                labelGotItClick();
                return true;
            }
            if (label == Label1) {
                Label1Click();
                return true;
            }
        }
    }
    return TBaseForm::eventFilter(watched, event);
}

void TDlgNotification::closeTimerTimer()
{
    // The timer repeats by default; stopping it prevents a second timeout before the window is
    // deleted.
    closeTimer->stop();
    close();
}

void TDlgNotification::labelGotItClick()
{
    // Recorded before closing, while the window and its id still exist. The close mark and the
    // timer skip this step.
    acknowledgeNotification(FRegId);
    close();
}

void TDlgNotification::Label1Click()
{
    close();
}

// The id and the page stand in the opposite order to the constructor's parameters. Both are
// strings, so the compiler would not notice a mix-up in the call below.
void showNotificationWindow(const QString &text, TNotificationKind kind, bool oncePerSession, const QString &regId,
                            const QString &moreInfoPage, int32_t closeTimeMs)
{
    // The window owns itself: it is deleted when it closes, or at once when it is suppressed.
    auto *window = new TDlgNotification(text, kind, oncePerSession, moreInfoPage, regId, closeTimeMs);
    window->show();
}
