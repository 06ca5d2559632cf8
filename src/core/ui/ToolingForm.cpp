/*
 * Builds tool windows that draw their own title bar and frame, and handles their activation,
 * pinning, sizing, embedding and window ownership. Mouse events on the header and on four
 * invisible edge strips arrive through the event filter and become moving and sizing calls to the
 * base form. Every window registers itself in a global list, which activation uses to deactivate
 * the others and pinning uses to raise pinned windows. One window may be named the host: while it
 * is exposed on the screen the other top-level tool windows belong to it, otherwise to their
 * parent's window. Showing, hiding or embedding the host recomputes those owners.
 */
#include "core/ui/ToolingForm.h"

#include "core/RegIniFile.h"
#include "core/ui/ReadableColors.h"
#include "core/ui/UiUtils.h"
#include "core/ui/VisualResources.h"
#include "platform/WindowOwner.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <exception>

// Does not own the windows: the constructor adds an entry and the destructor removes it. Loops
// that may run event handlers work on a copy, since a handler can change the list.
std::vector<TToolingForm *> toolingForms;
// Set when a pinned window is activated, and cleared when that window is destroyed.
TToolingForm *lastPinnedToolingForm = nullptr;

namespace {

// Guarded, so it turns null by itself when the host is destroyed.
QPointer<TToolingForm> toolWindowHostForm;

// Tells the tool windows when the host is on the screen: only a window the window manager has
// taken over can be named as another window's owner.
class THostExposureWatch : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Expose events also arrive when a window stops being exposed, hence the isExposed check.
        if (event->type() == QEvent::Expose)
            if (auto *window = qobject_cast<QWindow *>(watched); window && window->isExposed())
                updateToolWindowOwners();
        return false;
    }
};

void watchHostExposure(TToolingForm &host)
{
    // There is no native window while the host is embedded or not yet created; the next showEvent
    // tries again. The handle can also be a new one after a change of parent, so the filter is
    // installed on each show.
    QWindow *handle = host.windowHandle();
    if (!handle)
        return;
    const QString name = QStringLiteral("hostExposureWatch");
    // Looked up by name, so a host gets one watch object however often this runs.
    QObject *watch = host.findChild<QObject *>(name, Qt::FindDirectChildrenOnly);
    if (!watch) {
        watch = new THostExposureWatch(&host); // owned by the host
        watch->setObjectName(name);
    }
    // Installing again only moves it to the front of the window's filters.
    handle->installEventFilter(watch);
}

// The window a tool window belongs to now: the host while it is shown on the screen by itself.
QWindow *ownerWindowFor(const TToolingForm &form)
{
    TToolingForm *host = toolWindowHostForm.data();
    if (host && host != &form && host->isWindow() && host->isVisible() && host->windowHandle() &&
        host->windowHandle()->isExposed())
        return host->windowHandle();
    // The fallback when there is no usable host: the top-level window around the parent, or null
    // without a parent or native window.
    const QWidget *parent = form.parentWidget();
    const QWidget *main = parent ? parent->window() : nullptr;
    return main ? main->windowHandle() : nullptr;
}

void updateOwnerOf(TToolingForm &form)
{
    // The host must not be given itself as owner, and an embedded window has no owner of its own.
    // A window without a native handle is skipped and handled when it is shown.
    if (&form == toolWindowHostForm.data() || !form.isWindow())
        return;
    if (QWindow *handle = form.windowHandle())
        setWindowOwner(*handle, ownerWindowFor(form));
}

} // namespace
// Platform colour words with red in the low byte. updateBorder reads them, so a changed value
// appears when a window next updates its border.
uint32_t activeTitleBarColor = 0xC08600;
uint32_t activeTitleTextColor = 0xFFFFFF;
uint32_t inactiveTitleBarColor = 0x803838;
uint32_t inactiveTitleTextColor = 0xFFFFFF;

namespace {

// Shared by the constructor and updateEmbedding, so a window taken out of its embedding gets the
// same flags it was created with.
constexpr Qt::WindowFlags toolWindowFlags = Qt::Tool | Qt::FramelessWindowHint;
// Both the thickness paintEvent draws and the layout margin that keeps children off the frame. The
// client size functions count it as the literals 2 and 4, so they must change with it.
constexpr int32_t frameWidth = 2;
// A point this close to an edge (inclusive) sizes the window.
constexpr int32_t sizingZone = 6;

QColor platformColor(uint32_t color)
{
    // Example: 0xC08600 gives red 0x00, green 0x86 and blue 0xC0, a blue.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// ---- title bar glyphs --------------------------------------------------------------------------

enum TTitleGlyph : uint8_t { tgPinOff, tgPinOn, tgOptions, tgClose };

// The buttons' four-state pictures in the 16-pixel sheet.
constexpr int32_t pinIconIndex = 36;
constexpr int32_t optionsIconIndex = 40;
constexpr int32_t closeIconIndex = 44;

QPixmap drawTitleGlyph(TTitleGlyph glyph, const QColor &color, qreal devicePixelRatio)
{
    const int side = 16;
    // The glyph is drawn in 16 by 16 logical units. At a pixel ratio of 2 the pixmap has 32 by 32
    // pixels and the painter scales the coordinates, so lines stay sharp.
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    switch (glyph) {
    case tgClose:
        painter.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        painter.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
        break;
    case tgOptions: {
        QPainterPath triangle;
        triangle.moveTo(4.0, 6.5);
        triangle.lineTo(12.0, 6.5);
        triangle.lineTo(8.0, 10.5);
        triangle.closeSubpath();
        painter.fillPath(triangle, color);
        break;
    }
    case tgPinOff:
    case tgPinOn:
        // A push pin: upright when pinned, tilted when not.
        painter.translate(8.0, 8.0);
        // The translations around it move the origin to the centre (8, 8) and back, so the pin
        // tilts about its middle and not about the corner.
        if (glyph == tgPinOff)
            painter.rotate(45.0);
        painter.translate(-8.0, -8.0);
        pen.setWidthF(1.2);
        // The painter keeps its own copy of the pen, so the new width counts only once the pen is
        // set again.
        painter.setPen(pen);
        painter.drawRect(QRectF(5.5, 2.5, 5.0, 6.0));
        painter.drawLine(QPointF(3.5, 8.5), QPointF(12.5, 8.5));
        painter.drawLine(QPointF(8.0, 8.5), QPointF(8.0, 14.0));
        if (glyph == tgPinOn)
            painter.fillRect(QRectF(5.5, 2.5, 5.0, 6.0), color);
        break;
    }
    return pixmap;
}

QIcon titleIcon(TTitleGlyph offGlyph, TTitleGlyph onGlyph, const QColor &color, qreal devicePixelRatio)
{
    // Disabled pictures use the same colour at 40 percent opacity. The On pictures matter for the
    // checkable pin button, which shows onGlyph while checked.
    QColor disabled = color;
    disabled.setAlphaF(0.4f);
    QIcon icon;
    icon.addPixmap(drawTitleGlyph(offGlyph, color, devicePixelRatio), QIcon::Normal, QIcon::Off);
    icon.addPixmap(drawTitleGlyph(offGlyph, disabled, devicePixelRatio), QIcon::Disabled, QIcon::Off);
    icon.addPixmap(drawTitleGlyph(onGlyph, color, devicePixelRatio), QIcon::Normal, QIcon::On);
    icon.addPixmap(drawTitleGlyph(onGlyph, disabled, devicePixelRatio), QIcon::Disabled, QIcon::On);
    return icon;
}

QToolButton *makeTitleButton(QWidget *parent, const char *name, int width, int height)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    // Clicking a title button must not take the keyboard focus away from the window's content.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(width, height);
    button->setIconSize(QSize(16, 16));
    // Transparent: only the glyph shows, with a light wash while hot and a dark one while down.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"
                                         "QToolButton:hover { background: rgba(255, 255, 255, 60); }"
                                         "QToolButton:pressed, QToolButton:checked { "
                                         "background: rgba(0, 0, 0, 60); }"));
    return button;
}

// The title bar paints its own colour, so that no style sheet of the application covers it.
class TTitleBarPanel : public QWidget {
public:
    using QWidget::QWidget;

    const QColor &color() const { return FColor; }
    void setColor(const QColor &color)
    {
        // Returns early to spare a repaint, since updateBorder passes the colour on every
        // activation change.
        if (color == FColor)
            return;
        FColor = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent * /*event*/) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), FColor);
    }

private:
    QColor FColor;
};

// Clicks on an embedded tool window activate it, wherever in the window they land.
class TEmbeddedActivationWatcher : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Installed on the application, so it sees events of every object; this test drops nearly
        // all of them cheaply.
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
            return false;
        // Walks from the clicked widget up to the nearest tool window and stops there, whether or
        // not it gets activated. The false result lets the click reach the widget as usual.
        for (QObject *object = watched; object; object = object->parent())
            if (auto *form = qobject_cast<TToolingForm *>(object)) {
                if (form->embedded() && !form->active()) {
                    form->Activate();
                    form->raise();
                }
                break;
            }
        return false;
    }
};

void installEmbeddedActivationWatcher()
{
    QCoreApplication *application = QCoreApplication::instance();
    const QString name = QStringLiteral("toolingFormActivationWatcher");
    // The name marks the watcher as present, so the many windows that call this share one. Without
    // an application object nothing is installed.
    if (!application || application->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *watcher = new TEmbeddedActivationWatcher(application); // owned by the application
    watcher->setObjectName(name);
    application->installEventFilter(watcher);
}

} // namespace

// ---- construction ------------------------------------------------------------------------------

TToolingForm::TToolingForm(QWidget *parent) : TBaseForm(parent, toolWindowFlags)
{
    // Calls the base directly, because this class's own version also lays out the sizing strips,
    // which are created further down.
    TBaseForm::setBorderStyle(bsNone);
    setMinimumHeight(30);

    const int32_t buttonSide = scaleByMonitorDpi(this, 16);
    const int32_t buttonHeight = scaleByMonitorDpi(this, 18);

    panelTitleBar = new TTitleBarPanel(this);
    panelTitleBar->setObjectName(QStringLiteral("panelTitleBar"));
    // The title bar keeps its own colours under any application style sheet.
    panelTitleBar->setStyleSheet(QStringLiteral("background: transparent;"));

    panelPinIcon = new QWidget(panelTitleBar);
    panelPinIcon->setObjectName(QStringLiteral("panelPinIcon"));
    panelPinIcon->setFixedWidth(scaleByMonitorDpi(this, 20));
    // Hidden until allowPin or setAllowOnTopPin shows it; the layout then gives its space to the
    // caption.
    panelPinIcon->hide();
    btnPinWindow = makeTitleButton(panelPinIcon, "btnPinWindow", buttonSide, buttonSide);
    btnPinWindow->setCheckable(true);
    btnPinWindow->move(scaleByMonitorDpi(this, 2), scaleByMonitorDpi(this, 1));
    btnPinWindow->setToolTip(QStringLiteral("Keep this window on top"));

    panelTitleBarCaption = new QWidget(panelTitleBar);
    panelTitleBarCaption->setObjectName(QStringLiteral("panelTitleBarCaption"));
    labelTitleBarCaption = new QLabel(panelTitleBarCaption);
    labelTitleBarCaption->setObjectName(QStringLiteral("labelTitleBarCaption"));
    labelTitleBarCaption->setTextFormat(Qt::PlainText);
    QFont captionFont = labelTitleBarCaption->font();
    captionFont.setBold(true);
    labelTitleBarCaption->setFont(captionFont);
    // A long caption is cut, it never widens the window.
    labelTitleBarCaption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    labelTitleBarCaption->setMinimumWidth(0);
    auto *captionLayout = new QHBoxLayout(panelTitleBarCaption);
    captionLayout->setContentsMargins(scaleByMonitorDpi(this, 4), 0, 0, 0);
    captionLayout->setSpacing(0);
    captionLayout->addWidget(labelTitleBarCaption, 1, Qt::AlignVCenter);

    panelTitlebarButtons = new QWidget(panelTitleBar);
    panelTitlebarButtons->setObjectName(QStringLiteral("panelTitlebarButtons"));
    btnWindowOptions = makeTitleButton(panelTitlebarButtons, "btnWindowOptions", buttonSide, buttonHeight);
    btnWindowOptions->setToolTip(QStringLiteral("Options"));
    btnWindowOptions->hide();
    btnCloseWindow = makeTitleButton(panelTitlebarButtons, "btnCloseWindow", buttonSide, buttonHeight);
    auto *buttonsLayout = new QHBoxLayout(panelTitlebarButtons);
    buttonsLayout->setContentsMargins(0, 0, scaleByMonitorDpi(this, 2), 0);
    buttonsLayout->setSpacing(scaleByMonitorDpi(this, 6));
    buttonsLayout->addWidget(btnWindowOptions);
    buttonsLayout->addWidget(btnCloseWindow);

    auto *titleLayout = new QHBoxLayout(panelTitleBar);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(0);
    titleLayout->addWidget(panelPinIcon);
    titleLayout->addWidget(panelTitleBarCaption, 1);
    titleLayout->addWidget(panelTitlebarButtons);
    // The bold caption must fit also where fonts are larger than designed.
    const int32_t titleHeight =
        std::max(scaleByMonitorDpi(this, 18), int32_t(QFontMetrics(captionFont).height()) + 2);
    // At a scale of one, a font 15 high gives max(18, 17) = 18 and a font 20 high gives max(18,
    // 22) = 22. The height is fixed, so getHeaderHeight can rely on it.
    panelTitleBar->setFixedHeight(titleHeight);

    FClientArea = new QWidget(this);
    FClientArea->setObjectName(QStringLiteral("clientArea"));

    // The inner margin keeps the frame free of child widgets.
    auto *formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(frameWidth, frameWidth, frameWidth, frameWidth);
    formLayout->setSpacing(0);
    formLayout->addWidget(panelTitleBar);
    // The stretch of 1 gives the content whatever height the fixed title bar leaves.
    formLayout->addWidget(FClientArea, 1);

    // The sizing zones lie over the edges of the title bar and the content, as a system frame's would.
    for (int i = 0; i < 4; ++i) {
        auto *grip = new QWidget(this);
        grip->setObjectName(QStringLiteral("sizingGrip%1").arg(i));
        // Needed to receive moves without a pressed button, which is when gripEvent sets the
        // cursor shape.
        grip->setMouseTracking(true);
        grip->setStyleSheet(QStringLiteral("background: transparent;"));
        grip->installEventFilter(this);
        grip->hide();
        // The strips are not part of the layout; layoutGrips places them by index in the order
        // left, top, right, bottom.
        FSizingGrips.push_back(grip);
    }

    // The caption panel and the label cover most of the title bar, and a press goes to whichever
    // widget lies under the cursor, so all three are watched.
    for (QWidget *header : {panelTitleBar, panelTitleBarCaption, static_cast<QWidget *>(labelTitleBarCaption)})
        header->installEventFilter(this);

    connect(btnCloseWindow, &QToolButton::clicked, this, &TToolingForm::btnCloseWindowClick);
    connect(btnPinWindow, &QToolButton::clicked, this, &TToolingForm::btnPinWindowClick);
    connect(btnWindowOptions, &QToolButton::clicked, this, &TToolingForm::btnWindowOptionsClick);

    // Registered only once the title bar and its buttons exist, since loops over the list call
    // methods that use them.
    toolingForms.push_back(this);
    setCaption(windowTitle());
    setAllowSnapping(true);
    setSnapTarget(true);
    updateBorder();
    installEmbeddedActivationWatcher();
}

TToolingForm::~TToolingForm()
{
    // Must happen here: the list holds plain pointers, and the other windows go through it on
    // their next activation.
    toolingForms.erase(std::remove(toolingForms.begin(), toolingForms.end(), this), toolingForms.end());
    if (lastPinnedToolingForm == this)
        lastPinnedToolingForm = nullptr;
}

int32_t TToolingForm::getPreferredHeight(int32_t /*precalculated*/)
{
    return -1;
}

QWidget *TToolingForm::getEmbedParent()
{
    return applicationMainForm();
}

// ---- title bar ---------------------------------------------------------------------------------

void TToolingForm::setCaption(const QString &caption)
{
    // changeEvent calls this as well, so a later change of the window title replaces a caption set
    // by hand.
    labelTitleBarCaption->setText(caption);
}

void TToolingForm::setCaptionHint(const QString &hint)
{
    labelTitleBarCaption->setToolTip(hint);
}

void TToolingForm::setExtraFunctions(QMenu *popupMenu)
{
    FExtraFunctions = popupMenu;
    // Passing null takes the button away again.
    btnWindowOptions->setVisible(popupMenu != nullptr);
}

void TToolingForm::btnWindowOptionsClick()
{
    if (FExtraFunctions)
        FExtraFunctions->popup(btnWindowOptions->mapToGlobal(QPoint(0, btnWindowOptions->height())));
}

void TToolingForm::btnCloseWindowClick()
{
    close();
}

void TToolingForm::allowPin(bool pinAllowed)
{
    // Affects only whether the pin is offered. A window that is already pinned stays pinned when
    // the button is hidden.
    panelPinIcon->setVisible(pinAllowed);
}

void TToolingForm::setAllowOnTopPin(bool onTopPin)
{
    panelPinIcon->setVisible(onTopPin);
}

// ---- pinning -----------------------------------------------------------------------------------

void TToolingForm::btnPinWindowClick()
{
    // The checkable button has already toggled itself when clicked arrives. The new state is still
    // derived from FPinnedWindow, and the button is then set to match it.
    setPinnedWindow(!FPinnedWindow);
    updatePinButton();
}

void TToolingForm::setPinnedWindow(bool value)
{
    if (value == FPinnedWindow)
        return;
    FPinnedWindow = value;
    updateBorder();
    updatePinButton();
}

void TToolingForm::updatePinButton()
{
    // Keeps setChecked from emitting toggled for a change that did not come from the user.
    const QSignalBlocker blocker(btnPinWindow);
    btnPinWindow->setChecked(FPinnedWindow);
}

void TToolingForm::loadPinnedState()
{
    const auto registry = openDialogsRegistry();
    // The section is the class name of the actual window, so windows of the same class share one
    // stored state.
    const QString section = QString::fromLatin1(metaObject()->className());
    const int32_t formStyle = registry->ReadInteger(section, QStringLiteral("formStyle"), -1);
    // -1 stands for a missing key. A stored formStyle takes precedence over pinnedWindow: 3 means
    // pinned, any other value not. The key is then deleted, so the next load reads pinnedWindow.
    // In the other branch a missing value leaves the current state unchanged.
    if (formStyle != -1) {
        FPinnedWindow = formStyle == 3;
        registry->DeleteKey(section, QStringLiteral("formStyle"));
    } else {
        FPinnedWindow = registry->ReadBool(section, QStringLiteral("pinnedWindow"), FPinnedWindow);
    }
}

void TToolingForm::storePinnedState()
{
    const auto registry = openDialogsRegistry();
    registry->WriteBool(QString::fromLatin1(metaObject()->className()), QStringLiteral("pinnedWindow"),
                        FPinnedWindow);
}

void TToolingForm::topOtherPinnedWindows()
{
    // Only a free, unpinned window needs this, since raising it may have covered the pinned ones.
    // Raising them over a modal window would hide what the user has to answer.
    if (FEmbedded || FPinnedWindow || shownModally())
        return;
    // A copy: raising may run event handlers that create or destroy tool windows.
    const std::vector<TToolingForm *> forms = toolingForms;
    for (TToolingForm *form : forms)
        if (form != this && form->FPinnedWindow)
            form->raise();
}

void TToolingForm::SetFocus()
{
    // Only a top-level window can be raised and activated through the window system; an embedded
    // one just takes the focus inside its parent.
    if (isWindow()) {
        raise();
        activateWindow();
    }
    setFocus(Qt::OtherFocusReason);
    Activate();
    // Activate returns at once when this window is already active, but raise has still put it
    // above the pinned windows, so they are raised again here.
    topOtherPinnedWindows();
}

// ---- activation --------------------------------------------------------------------------------

void TToolingForm::Activate()
{
    // An active window returns here, which also ends the repeated call when an activation event
    // follows an explicit Activate.
    if (FActive)
        return;
    // The others are deactivated before this one turns active, so two title bars do not show the
    // active colour together.
    const std::vector<TToolingForm *> forms = toolingForms;
    for (TToolingForm *form : forms)
        if (form != this && form->FActive)
            form->Deactivate();
    FormActivate();
}

void TToolingForm::Deactivate()
{
    FormDeactivate();
}

void TToolingForm::FormActivate()
{
    FActive = true;
    updateBorder();
    topOtherPinnedWindows();
    // Remembered for focusLastPinnedToolingForm. Pinning alone does not record the window; its
    // next activation does.
    if (FPinnedWindow)
        lastPinnedToolingForm = this;
}

void TToolingForm::FormDeactivate()
{
    FActive = false;
    updateBorder();
}

void TToolingForm::changeEvent(QEvent *event)
{
    TBaseForm::changeEvent(event);
    switch (event->type()) {
    case QEvent::WindowTitleChange: setCaption(windowTitle()); break;
    case QEvent::ActivationChange:
        // An embedded window shares the main window's activation; clicks activate it instead.
        if (isWindow()) {
            // The FActive test avoids a second deactivation when another tool window's Activate
            // has already deactivated this one.
            if (isActiveWindow())
                Activate();
            else if (FActive)
                Deactivate();
        }
        break;
    default: break;
    }
}

void TToolingForm::FormClose()
{
    TBaseForm::FormClose();
    // The pinned state is saved on closing, not each time the pin is clicked.
    storePinnedState();
}

void TToolingForm::keyPressEvent(QKeyEvent *event)
{
    // Escape does nothing in a tool window.
    if (event->key() == Qt::Key_Escape) {
        // Accepting the key keeps it from travelling on to the parent widget, which matters while
        // the window is embedded.
        event->accept();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

// ---- frame -------------------------------------------------------------------------------------

void TToolingForm::updateBorder()
{
    const QColor barColor = platformColor(FActive ? activeTitleBarColor : inactiveTitleBarColor);
    // The caption keeps the style's title text colour where it reads on the bar; on a bar too light
    // for it (the light style's active blue) it turns as dark as reading needs.
    const QColor textColor =
        readableTextColor(platformColor(FActive ? activeTitleTextColor : inactiveTitleTextColor), barColor);

    // The cast relies on the constructor, which creates this panel as a TTitleBarPanel.
    static_cast<TTitleBarPanel *>(panelTitleBar)->setColor(barColor);
    // FIconColor holds the text colour applied last, so the style sheet and icons are rebuilt only
    // when that colour changes, not on every activation.
    if (textColor != FIconColor) {
        // A style sheet of its own: an application style sheet must not recolour the caption.
        labelTitleBarCaption->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: transparent; }").arg(textColor.name()));
        updateTitleIcons(textColor);
    }
    // The frame around the title bar is painted by this window in the bar's colour, so it needs a
    // repaint too.
    update();
}

void TToolingForm::updateTitleIcons(const QColor &color)
{
    // Stored even when the sheet supplies the pictures, because updateBorder compares against it.
    FIconColor = color;
    // The program's icon sheet gives the buttons their pictures; the drawn glyphs stand in only
    // where the sheet is missing (a window made before the resources, or without the sheet file).
    const TIconHandler *sheet = visualResources() ? visualResources()->iconHandlerMulti16x16.get() : nullptr;
    // Each button uses four pictures in a row, so the last one needed is 44 + 3 = 47 and the sheet
    // must hold at least 48.
    if (sheet && sheet->count() > closeIconIndex + 3) {
        sheet->assignIcon(btnPinWindow, pinIconIndex);
        sheet->assignIcon(btnWindowOptions, optionsIconIndex);
        sheet->assignIcon(btnCloseWindow, closeIconIndex);
        return;
    }
    const qreal ratio = std::max<qreal>(devicePixelRatioF(), 1.0);
    btnPinWindow->setIcon(titleIcon(tgPinOff, tgPinOn, color, ratio));
    btnWindowOptions->setIcon(titleIcon(tgOptions, tgOptions, color, ratio));
    btnCloseWindow->setIcon(titleIcon(tgClose, tgClose, color, ratio));
}

void TToolingForm::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    // The frame takes its colour from the title bar, so the two cannot differ. Four bands of 2
    // pixels are filled; the corners are covered twice, which does no harm with one colour.
    const QColor color = static_cast<TTitleBarPanel *>(panelTitleBar)->color();
    const int32_t w = width();
    const int32_t h = height();
    painter.fillRect(0, 0, w, frameWidth, color);
    painter.fillRect(0, 0, frameWidth, h, color);
    painter.fillRect(0, h - frameWidth, w, frameWidth, color);
    painter.fillRect(w - frameWidth, 0, frameWidth, h, color);
}

void TToolingForm::resizeEvent(QResizeEvent *event)
{
    TBaseForm::resizeEvent(event);
    layoutGrips();
    // Repaints the whole window: the right and bottom bands move with the size and would otherwise
    // leave their old pixels behind.
    update();
}

void TToolingForm::showEvent(QShowEvent *event)
{
    TBaseForm::showEvent(event);
    // Before the window reaches the screen: the window manager reads its owner when it maps it.
    if (this == toolWindowHostForm.data()) {
        watchHostExposure(*this);
        // The host may still be on the screen from before it was hidden, so that no exposure
        // follows: once the show is done, the tool windows belong to it again.
        QTimer::singleShot(0, this, [] { updateToolWindowOwners(); });
    } else {
        // Windows that were hidden during updateToolWindowOwners were skipped there and get their
        // owner here.
        updateOwnerOf(*this);
    }
    // The screen may have changed; icons follow its pixel ratio.
    updateTitleIcons(FIconColor);
    layoutGrips();
}

void TToolingForm::hideEvent(QHideEvent *event)
{
    // By now the host no longer counts as visible, so ownerWindowFor falls back to the parent's
    // window for the others.
    TBaseForm::hideEvent(event);
    // Windows must not belong to a window that left the screen.
    if (this == toolWindowHostForm.data())
        updateToolWindowOwners();
}

// ---- sizes -------------------------------------------------------------------------------------

int32_t TToolingForm::getHeaderHeight() const
{
    // The title bar plus the 2 pixels of frame above it.
    return panelTitleBar->height() + 2;
}

int32_t TToolingForm::getClientHeight() const
{
    // Subtracts the header and the 2 pixels of frame below. With a title bar 18 high, a window 200
    // high has a header of 20 and a client height of 178. setClientHeight reverses this: 178 + 20
    // + 2 = 200.
    return height() - getHeaderHeight() - 2;
}

void TToolingForm::setClientHeight(int32_t height)
{
    resize(width(), height + getHeaderHeight() + 2);
}

int32_t TToolingForm::getClientWidth() const
{
    // Two pixels of frame on the left and two on the right; setClientWidth adds the same 4 back.
    return width() - 4;
}

void TToolingForm::setClientWidth(int32_t width)
{
    resize(width + 4, height());
}

// ---- embedding ---------------------------------------------------------------------------------

void TToolingForm::setEmbedding(bool embed)
{
    FEmbedded = embed;
    updateEmbedding();
}

void TToolingForm::updateEmbedding()
{
    // Read before the change of parent, which hides the widget.
    const bool wasVisible = isVisible();
    if (FEmbedded && isWindow()) {
        QWidget *embedParent = getEmbedParent();
        // Without a parent to go into, the window stays free although FEmbedded is set; a later
        // call tries again.
        if (!embedParent)
            return;
        setParent(embedParent, Qt::Widget);
    } else if (!FEmbedded && !isWindow()) {
        // The flags are passed again because setParent replaces the ones the window had as a
        // child.
        setParent(applicationMainForm(), toolWindowFlags);
    } else {
        // The window is already in the wanted state, so repeated calls cost nothing and cause no
        // flicker.
        return;
    }
    // Changing the parent hides a widget; the window stays as visible as it was.
    if (wasVisible)
        show();
    // An embedded host cannot own other windows, so the owners change when it goes in or comes
    // out.
    if (this == toolWindowHostForm.data())
        updateToolWindowOwners();
}

// ---- sizing zones ------------------------------------------------------------------------------

void TToolingForm::setBorderStyle(TFormBorderStyle style)
{
    // Remembers the requested style for the sizing strips alone. Asking for bsNone does not
    // overwrite it, so a sizeable window stays sizeable. The base always gets bsNone, since this
    // class draws the frame itself.
    if (style != bsNone)
        FInitialBorderStyle = style;
    TBaseForm::setBorderStyle(bsNone);
    layoutGrips();
}

TToolingForm::TSizingZone TToolingForm::getSizingZone(int32_t x, int32_t y) const
{
    // Only the two sizeable styles have zones; for the others every point counts as interior.
    if (FInitialBorderStyle != bsSizeable && FInitialBorderStyle != bsSizeToolWin)
        return szNone;
    const bool nearLeft = x <= sizingZone;
    const bool nearTop = y <= sizingZone;
    // In a window 300 wide, x = 294 still counts as right (300 - 294 = 6) and 293 does not. On the
    // left, x = 0 to 6 count.
    const bool nearRight = width() - x <= sizingZone;
    const bool nearBottom = height() - y <= sizingZone;
    // Corners are tested before edges, because a corner point also satisfies both edge tests. In a
    // window so small that opposite zones overlap, the bottom right corner wins.
    if (nearRight && nearBottom)
        return szBottomRight;
    if (nearRight && nearTop)
        return szTopRight;
    if (nearLeft && nearTop)
        return szTopLeft;
    if (nearLeft && nearBottom)
        return szBottomLeft;
    if (nearLeft)
        return szLeft;
    if (nearTop)
        return szTop;
    if (nearRight)
        return szRight;
    if (nearBottom)
        return szBottom;
    return szNone;
}

void TToolingForm::layoutGrips()
{
    const bool sizeable = FInitialBorderStyle == bsSizeable || FInitialBorderStyle == bsSizeToolWin;
    const int32_t w = width();
    const int32_t h = height();
    // Left and top zones reach 6 pixels in from the edge pixel, right and bottom ones 6 pixels
    // including it.
    const QRect areas[4] = {QRect(0, 0, sizingZone + 1, h), QRect(0, 0, w, sizingZone + 1),
                            QRect(w - sizingZone, 0, sizingZone, h), QRect(0, h - sizingZone, w, sizingZone)};
    for (size_t i = 0; i < FSizingGrips.size(); ++i) {
        FSizingGrips[i]->setGeometry(areas[i]);
        FSizingGrips[i]->setVisible(sizeable);
        // Raised above the title bar and content so that they get the mouse first. They overlap at
        // the corners, but it does not matter which one receives an event: gripEvent works out the
        // zone from the position in the window.
        if (sizeable)
            FSizingGrips[i]->raise();
    }
}

namespace {

Qt::CursorShape zoneCursor(TToolingForm::TSizingZone zone)
{
    switch (zone) {
    case TToolingForm::szLeft:
    case TToolingForm::szRight: return Qt::SizeHorCursor;
    case TToolingForm::szTop:
    case TToolingForm::szBottom: return Qt::SizeVerCursor;
    case TToolingForm::szTopLeft:
    case TToolingForm::szBottomRight: return Qt::SizeFDiagCursor;
    case TToolingForm::szTopRight:
    case TToolingForm::szBottomLeft: return Qt::SizeBDiagCursor;
    case TToolingForm::szNone: break;
    }
    return Qt::ArrowCursor;
}

TBaseForm::TFormSides zoneEdges(TToolingForm::TSizingZone zone)
{
    using F = TBaseForm;
    // An edge moves one side of the window, a corner two at once.
    switch (zone) {
    case TToolingForm::szLeft: return F::TFormSides{F::fsLeft};
    case TToolingForm::szTop: return F::TFormSides{F::fsTop};
    case TToolingForm::szRight: return F::TFormSides{F::fsRight};
    case TToolingForm::szBottom: return F::TFormSides{F::fsBottom};
    case TToolingForm::szTopLeft: return F::TFormSides{F::fsTop, F::fsLeft};
    case TToolingForm::szTopRight: return F::TFormSides{F::fsTop, F::fsRight};
    case TToolingForm::szBottomLeft: return F::TFormSides{F::fsBottom, F::fsLeft};
    case TToolingForm::szBottomRight: return F::TFormSides{F::fsBottom, F::fsRight};
    case TToolingForm::szNone: break;
    }
    return F::TFormSides{};
}

} // namespace

bool TToolingForm::eventFilter(QObject *watched, QEvent *event)
{
    // A strip is recognised by its presence in FSizingGrips. Anything that is neither a strip nor
    // part of the header goes to the base class.
    if (auto *grip = qobject_cast<QWidget *>(watched);
        grip && std::find(FSizingGrips.begin(), FSizingGrips.end(), grip) != FSizingGrips.end())
        return gripEvent(grip, event);
    if (watched == panelTitleBar || watched == panelTitleBarCaption || watched == labelTitleBarCaption)
        return headerEvent(watched, event);
    return TBaseForm::eventFilter(watched, event);
}

bool TToolingForm::gripEvent(QWidget *grip, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // The position is relative to the strip, while the zones are defined for the whole window.
        const QPoint local = grip->mapTo(this, mouse->position().toPoint());
        const TSizingZone zone = getSizingZone(local.x(), local.y());
        if (zone == szNone)
            return false;
        // The sides are fixed at the press and kept for the whole drag, even when the cursor
        // leaves the zone it started in.
        FSizingEdges = zoneEdges(zone);
        FSizing = true;
        enterSizeMove(mouse->globalPosition().toPoint());
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (FSizing) {
            // Global coordinates are needed here, since the strip itself moves as the window
            // changes size.
            sizing(FSizingEdges, mouse->globalPosition().toPoint(), mouse->modifiers());
        } else {
            const QPoint local = grip->mapTo(this, mouse->position().toPoint());
            // No drag is running, so the move only picks the cursor; within one strip it changes
            // near the corners.
            grip->setCursor(zoneCursor(getSizingZone(local.x(), local.y())));
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (FSizing) {
            FSizing = false;
            exitSizeMove();
            return true;
        }
        return false;
    default: return false;
    }
}

bool TToolingForm::headerEvent(QObject * /*watched*/, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // An embedded window gets no activation of its own from the system, so the press activates
        // it. The next call is needed as well, because Activate returns early for a window that is
        // already active.
        Activate();
        topOtherPinnedWindows();
        const QPoint local = mouse->position().toPoint();
        FLastHeaderMouseDown = TPoint(local.x(), local.y());
        FHeaderMouseDownGlobal = mouse->globalPosition().toPoint();
        FHeaderSelected = true;
        FDragging = false;
        return true;
    }
    case QEvent::MouseMove: {
        if (!FHeaderSelected)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint local = mouse->position().toPoint();
        // A drag starts with the first real movement, so a plain click never enters the move.
        // After a press at (40, 8) a move event at (40, 8) does nothing and one at (41, 8) starts
        // it. From then on the window follows the cursor and the local point may equal the pressed
        // one again, which is why FDragging is remembered.
        if (!FDragging && (local.x() != FLastHeaderMouseDown.x || local.y() != FLastHeaderMouseDown.y)) {
            // The window follows the cursor from where the button went down.
            FDragging = true;
            enterSizeMove(FHeaderMouseDownGlobal);
        }
        if (FDragging)
            moving(mouse->globalPosition().toPoint(), mouse->modifiers());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // The flags are copied and cleared before exitSizeMove, so code it runs already finds the
        // drag finished.
        const bool wasDragging = FDragging;
        const bool wasSelected = FHeaderSelected;
        FHeaderSelected = false;
        FDragging = false;
        if (wasDragging)
            exitSizeMove();
        // The release is consumed only when the header also took the press.
        return wasSelected;
    }
    default: return false;
    }
}

// ---- application-wide routines -----------------------------------------------------------------

void setToolWindowHost(TToolingForm *host)
{
    toolWindowHostForm = host;
    // A host not yet visible gets its watch in showEvent. Passing null is allowed and returns the
    // tool windows to their parents' windows.
    if (host && host->isVisible())
        watchHostExposure(*host);
    updateToolWindowOwners();
}

TToolingForm *toolWindowHost()
{
    return toolWindowHostForm.data();
}

void updateToolWindowOwners()
{
    // A copy: naming an owner may run event handlers.
    const std::vector<TToolingForm *> forms = toolingForms;
    // Hidden windows are left out; they get their owner when they are shown.
    for (TToolingForm *form : forms)
        if (form->isVisible())
            updateOwnerOf(*form);
}

void raiseToolWindowHost()
{
    // The host is raised first and the others after it, so the tool windows end up above it.
    TToolingForm *host = toolWindowHostForm.data();
    if (host && host->isVisible())
        host->raise();
    const std::vector<TToolingForm *> forms = toolingForms;
    for (TToolingForm *form : forms)
        if (form != host && form->isWindow() && form->isVisible())
            form->raise();
}

void initializeToolingForms()
{
    // Only forgets the windows; none is destroyed, since the list does not own them.
    toolingForms.clear();
    lastPinnedToolingForm = nullptr;
    toolWindowHostForm = nullptr;
}

void finalizeToolingForms()
{
    toolingForms.clear();
    lastPinnedToolingForm = nullptr;
    toolWindowHostForm = nullptr;
}

QWidget *getActiveToolingForm()
{
    // Embedded windows count too. With no active tool window the answer is the main form, hence
    // the plain QWidget result.
    for (TToolingForm *form : toolingForms)
        if (form->active())
            return form;
    return applicationMainForm();
}

bool isLastPinnedToolingFormAvailable()
{
    TToolingForm *form = lastPinnedToolingForm;
    // The pointer is looked up in the list before it is used, so a window no longer registered is
    // not touched. The order of the conditions matters.
    return form && std::find(toolingForms.begin(), toolingForms.end(), form) != toolingForms.end() &&
           form->isVisible() && form->isEnabled();
}

void focusLastPinnedToolingForm()
{
    if (!isLastPinnedToolingFormAvailable())
        return;
    try {
        lastPinnedToolingForm->SetFocus();
    } catch (const std::exception &) {
        // The window may not take the focus at this moment; nothing to do then.
    }
}
