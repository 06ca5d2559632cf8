/*
 * Exercises windows built on TToolingForm by sending mouse, key and click events to the form or to
 * child widgets found by object name, then reading back geometry, flags and pixels. ToolWindow is
 * a minimal subclass, and showWindow puts one on screen where a test needs real positions. A drag
 * is a press, moves and a release on the same widget, measured from the press. Pin states pass
 * through the TRegIniFile store. The list of forms, the last pinned form and the main form are
 * globals, so a window has to leave them when it is destroyed.
 */
#include <gtest/gtest.h>

#include "core/WidgetTestApplication.h"

#include "core/ui/ToolingForm.h"
#include "core/RegIniFile.h"

#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace {

// The pin tests read and write below this key, with the class name ToolWindow as the section. It
// has to match the key the form itself uses, or neither side would find the other's values.
const QString dialogsKey = QStringLiteral("\\Software\\Vantrel\\Karvello 8\\Dialogs");

// Red is in the lowest byte, then green, then blue: 0xC08600 becomes QColor(0x00, 0x86, 0xC0).
QColor platformColor(uint32_t color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// The event is delivered directly and handled before the call returns; the real cursor does not
// move. As in Qt's own events, a move names no causing button, while buttons holds those still
// down, so callers pass NoButton there for a release.
void sendMouse(QWidget *receiver, QEvent::Type type, const QPoint &local, const QPoint &global,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), QPointF(global), button, buttons, modifiers);
    QCoreApplication::sendEvent(receiver, &event);
}

// Compares addresses and does not dereference form, which lets a test ask about a window that is
// already destroyed.
bool listed(const TToolingForm *form)
{
    return std::find(toolingForms.begin(), toolingForms.end(), form) != toolingForms.end();
}

} // namespace

// The class name is also the section name in the store, so renaming it means changing the pin
// tests. Q_OBJECT in a .cpp file needs the .moc include at the end of the file.
class ToolWindow : public TToolingForm {
    Q_OBJECT
public:
    explicit ToolWindow(TFormBorderStyle style = bsSizeToolWin)
    {
        setBorderStyle(style);
        // The zone and drag tests compute their coordinates from this size.
        resize(200, 150);
    }
};

class ToolingFormTest : public WidgetTestFixture {
protected:
    void TearDown() override
    {
        // Two tests use a local widget as the main form. It is gone by the time this runs, so the
        // global pointer is cleared before the base fixture does its own work.
        setApplicationMainForm(nullptr);
        WidgetTestFixture::TearDown();
    }

    static std::unique_ptr<ToolWindow> showWindow(const QRect &geometry, TFormBorderStyle style = bsSizeToolWin)
    {
        auto window = std::make_unique<ToolWindow>(style);
        window->setGeometry(geometry);
        window->show();
        // Set a second time because showing a top-level window can move or resize it, and the
        // tests compare exact positions.
        window->setGeometry(geometry);
        return window;
    }
};

// ---- sizing zones ------------------------------------------------------------------------------

TEST_F(ToolingFormTest, EdgesOfASizeableWindowAreSixPixelSizingZones)
{
    ToolWindow window; // 200 x 150
    // On the left and top a zone covers the coordinates 0 to 6; on the right and bottom it starts
    // at the size minus 6, which is 194 for the width and 144 for the height. So x = 6 and x = 194
    // are inside, 7 and 193 are not. Where a horizontal and a vertical zone overlap, the corner is
    // answered: (194, 147) is bottom right.
    struct Case {
        int32_t x, y;
        TToolingForm::TSizingZone zone;
    };
    const Case cases[] = {
        {200 - 6, 150 - 3, TToolingForm::szBottomRight},
        {199, 0, TToolingForm::szTopRight},
        {0, 0, TToolingForm::szTopLeft},
        {6, 149, TToolingForm::szBottomLeft},
        {6, 75, TToolingForm::szLeft},
        {100, 6, TToolingForm::szTop},
        {194, 75, TToolingForm::szRight},
        {100, 144, TToolingForm::szBottom},
        {7, 7, TToolingForm::szNone},
        {193, 143, TToolingForm::szNone},
        {100, 75, TToolingForm::szNone},
    };
    for (const Case &c : cases)
        EXPECT_EQ(window.getSizingZone(c.x, c.y), c.zone) << c.x << "," << c.y;

    // With a border style that does not allow sizing, even the corners belong to no zone.
    ToolWindow fixed(bsSingle);
    EXPECT_EQ(fixed.getSizingZone(0, 0), TToolingForm::szNone);
    EXPECT_EQ(fixed.getSizingZone(199, 149), TToolingForm::szNone);
    // The window itself never has a system frame.
    EXPECT_EQ(window.borderStyle(), bsNone);
    // Code that needs to know whether the window was made sizeable has to ask for the initial
    // style, since borderStyle() answers bsNone even here.
    EXPECT_EQ(window.initialBorderStyle(), bsSizeToolWin);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST_F(ToolingFormTest, DraggingASizingEdgeResizesTheWindow)
{
    const auto window = showWindow(QRect(100, 100, 200, 150));
    QWidget *rightGrip = nullptr;
    // The grips are child widgets told apart by position: the right one starts at x = 194 in a
    // window 200 wide.
    for (QWidget *grip : window->findChildren<QWidget *>(QRegularExpression("^sizingGrip")))
        if (grip->isVisible() && grip->x() == 200 - 6)
            rightGrip = grip;
    ASSERT_NE(rightGrip, nullptr);
    const QPoint local(3, 75); // window x 197: the right zone
    sendMouse(rightGrip, QEvent::MouseButtonPress, local, QPoint(1000, 500), Qt::LeftButton);
    // The local point stays the same while the global one moves, so the new size must come from
    // the global difference: 1030 - 1000 = 30, and 200 + 30 = 230. The 20 rows down change
    // nothing, because the right zone affects the width alone.
    sendMouse(rightGrip, QEvent::MouseMove, local, QPoint(1030, 520), Qt::LeftButton);
    sendMouse(rightGrip, QEvent::MouseButtonRelease, local, QPoint(1030, 520), Qt::NoButton);
    EXPECT_EQ(window->geometry(), QRect(100, 100, 230, 150));

    // A fixed window may own grips, but they must stay hidden; otherwise they would take mouse
    // events along its edges.
    const auto fixed = showWindow(QRect(400, 100, 200, 150), bsSingle);
    for (QWidget *grip : fixed->findChildren<QWidget *>(QRegularExpression("^sizingGrip")))
        EXPECT_FALSE(grip->isVisible());
}

// ---- title bar ---------------------------------------------------------------------------------

TEST_F(ToolingFormTest, DraggingTheTitleBarMovesAndSnapsTheWindow)
{
    const auto target = showWindow(QRect(300, 300, 200, 100));
    const auto window = showWindow(QRect(320, 200, 100, 60));
    auto *caption = window->findChild<QLabel *>("labelTitleBarCaption");
    ASSERT_NE(caption, nullptr);
    const QPoint local(5, 5);
    const QPoint global(2000, 2000);
    sendMouse(caption, QEvent::MouseButtonPress, local, global, Qt::LeftButton);
    // The press alone activates the window, before any movement.
    EXPECT_TRUE(window->active());
    // 35 rows down: the bottom row is 5 rows above the row above the target, and docks on it.
    sendMouse(caption, QEvent::MouseMove, local + QPoint(0, 35), global + QPoint(0, 35), Qt::LeftButton);
    // Unsnapped, the top would be 200 + 35 = 235 and the bottom row 235 + 60 - 1 = 294. The row
    // above the target is 299, so the window is pulled down by 5 to 240.
    EXPECT_EQ(window->pos(), QPoint(320, 240));
    // With Ctrl the window follows the cursor exactly.
    sendMouse(caption, QEvent::MouseMove, local + QPoint(0, 36), global + QPoint(0, 36), Qt::LeftButton,
              Qt::ControlModifier);
    // 200 + 36 = 236: the distance counts from the position at the press. Counting from the docked
    // position would give 241.
    EXPECT_EQ(window->pos(), QPoint(320, 236));
    sendMouse(caption, QEvent::MouseButtonRelease, local, global + QPoint(0, 36), Qt::NoButton);
    EXPECT_TRUE(window->findChild<QTimer *>("ResizeRedrawTimer")->isActive());
    // Moves after the release do nothing.
    sendMouse(caption, QEvent::MouseMove, local + QPoint(50, 50), global + QPoint(50, 50), Qt::NoButton);
    EXPECT_EQ(window->pos(), QPoint(320, 236));
}

TEST_F(ToolingFormTest, CaptionFollowsTheTitleAndShowsAmpersands)
{
    ToolWindow window;
    window.setWindowTitle("Layers & Frames");
    auto *caption = window.findChild<QLabel *>("labelTitleBarCaption");
    EXPECT_EQ(caption->text(), "Layers & Frames");
    // Plain text keeps a title that contains markup characters from being rendered as rich text.
    EXPECT_EQ(caption->textFormat(), Qt::PlainText);
    window.setCaption("Other");
    window.setCaptionHint("hint");
    EXPECT_EQ(caption->text(), "Other");
    EXPECT_EQ(caption->toolTip(), "hint");
}

TEST_F(ToolingFormTest, OptionsButtonIsVisibleExactlyWithAMenu)
{
    ToolWindow window;
    auto *options = window.findChild<QToolButton *>("btnWindowOptions");
    // The window is not shown in this test, so isVisible would be false for the button in either
    // state. isVisibleTo tells whether it would appear together with the window.
    EXPECT_FALSE(options->isVisibleTo(&window));
    // The menu lives on the stack, so the window must not take ownership of it.
    QMenu menu;
    window.setExtraFunctions(&menu);
    EXPECT_TRUE(options->isVisibleTo(&window));
    window.setExtraFunctions(nullptr);
    EXPECT_FALSE(options->isVisibleTo(&window));
}

TEST_F(ToolingFormTest, ClientSizeLeavesOutTitleBarAndFrame)
{
    ToolWindow window;
    window.setClientWidth(48);
    // The frame takes 2 pixels on each side: 48 + 2 + 2 = 52.
    EXPECT_EQ(window.width(), 52);
    EXPECT_EQ(window.getClientWidth(), 48);
    const int32_t titleBar = window.findChild<QWidget *>("panelTitleBar")->height();
    EXPECT_GE(titleBar, 18);
    // The header is the title bar plus the upper frame edge. The full height adds the lower edge
    // as well, hence the 4 further down.
    EXPECT_EQ(window.getHeaderHeight(), titleBar + 2);
    window.setClientHeight(100);
    EXPECT_EQ(window.height(), 100 + titleBar + 4);
    EXPECT_EQ(window.getClientHeight(), 100);
    // ToolWindow overrides nothing, so -1 is the answer of the base class.
    EXPECT_EQ(window.getPreferredHeight(123), -1);
}

// A QDialog is rejected on Escape by default; a tool window has to stay open.
TEST_F(ToolingFormTest, EscapeDoesNothing)
{
    const auto window = showWindow(QRect(10, 10, 200, 150));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &escape);
    EXPECT_TRUE(window->isVisible());
}

// ---- activation and frame ----------------------------------------------------------------------

TEST_F(ToolingFormTest, OneToolWindowIsActiveAndDrawnSo)
{
    const auto first = showWindow(QRect(10, 10, 120, 80));
    const auto second = showWindow(QRect(200, 10, 120, 80));
    first->Activate();
    // Activating the second window must also deactivate the first, without a call to
    // first->Deactivate().
    second->Activate();
    EXPECT_FALSE(first->active());
    EXPECT_TRUE(second->active());
    EXPECT_EQ(getActiveToolingForm(), second.get());

    const QColor active = platformColor(activeTitleBarColor);
    const QColor inactive = platformColor(inactiveTitleBarColor);
    // The literal colours also pin down the byte order that platformColor assumes.
    EXPECT_EQ(active, QColor(0x00, 0x86, 0xC0));
    EXPECT_EQ(inactive, QColor(0x38, 0x38, 0x80));
    for (const auto &[window, colour] : {std::pair{second.get(), active}, std::pair{first.get(), inactive}}) {
        const QImage image = window->grab().toImage();
        // Measured on the image, since grab can yield more pixels than the widget's logical size
        // on a scaled display.
        const int w = image.width();
        const int h = image.height();
        // The 2-pixel frame on every side and the title bar.
        for (const QPoint &p : {QPoint(0, h / 2), QPoint(1, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, h - 2),
                                QPoint(w / 2, 0), QPoint(w / 2, 10)})
            EXPECT_EQ(image.pixelColor(p), colour) << p.x() << "," << p.y();
        // Ten rows above the bottom lies inside the frame, so the frame colour must not reach
        // there.
        EXPECT_NE(image.pixelColor(w / 2, h - 10), colour);
    }

    second->Deactivate();
    QWidget mainWindow;
    setApplicationMainForm(&mainWindow);
    // With no tool window active, the main form is the answer.
    EXPECT_EQ(getActiveToolingForm(), &mainWindow);
}

// The window is not shown here, so being listed depends on construction and destruction, not on
// visibility.
TEST_F(ToolingFormTest, WindowsAreListedFromCreationToDestruction)
{
    auto window = std::make_unique<ToolWindow>();
    ToolWindow *raw = window.get();
    EXPECT_TRUE(listed(raw));
    EXPECT_TRUE(window->snapTarget());
    EXPECT_TRUE(window->allowSnapping());
    window.reset();
    EXPECT_FALSE(listed(raw));
}

// ---- pinning -----------------------------------------------------------------------------------

TEST_F(ToolingFormTest, PinButtonTogglesThePinnedState)
{
    ToolWindow window;
    auto *pin = window.findChild<QToolButton *>("btnPinWindow");
    EXPECT_FALSE(window.findChild<QWidget *>("panelPinIcon")->isVisibleTo(&window));
    // Until pinning is allowed, the panel that holds the pin button stays hidden.
    window.allowPin(true);
    EXPECT_TRUE(window.findChild<QWidget *>("panelPinIcon")->isVisibleTo(&window));
    pin->click();
    EXPECT_TRUE(window.pinnedWindow());
    EXPECT_TRUE(pin->isChecked());
    pin->click();
    EXPECT_FALSE(window.pinnedWindow());
    EXPECT_FALSE(pin->isChecked());
    // The setter updates the button too, so the two agree whichever side starts the change.
    window.setPinnedWindow(true);
    EXPECT_TRUE(pin->isChecked());
}

// loadPinnedState first looks for the older formStyle value, where 3 means pinned, and deletes it
// once read. Later loads therefore find pinnedWindow, which closing the window writes.
TEST_F(ToolingFormTest, OlderFormStyleLoadsOnceAndClosingStoresThePin)
{
    {
        TRegIniFile store(dialogsKey);
        store.WriteInteger("ToolWindow", "formStyle", 3);
    }
    {
        const auto window = showWindow(QRect(10, 10, 200, 150));
        window->loadPinnedState();
        EXPECT_TRUE(window->pinnedWindow());
        TRegIniFile store(dialogsKey);
        EXPECT_FALSE(store.ValueExists("ToolWindow", "formStyle"));
        window->findChild<QToolButton *>("btnCloseWindow")->click();
        EXPECT_FALSE(window->isVisible());
    }
    TRegIniFile store(dialogsKey);
    EXPECT_EQ(store.ReadString("ToolWindow", "pinnedWindow", "?"), "1");

    // Another older style means not pinned; the stored pin is taken otherwise.
    store.WriteInteger("ToolWindow", "formStyle", 0);
    ToolWindow window;
    // Pinned beforehand, so that the false after the first load must come from the stored 0. That
    // load passes over the "1" in pinnedWindow and uses up formStyle; the second finds no
    // formStyle and takes the "1".
    window.setPinnedWindow(true);
    window.loadPinnedState();
    EXPECT_FALSE(window.pinnedWindow());
    window.loadPinnedState();
    EXPECT_TRUE(window.pinnedWindow());
}

TEST_F(ToolingFormTest, TheLastPinnedWindowIsAvailableWhileShown)
{
    EXPECT_FALSE(isLastPinnedToolingFormAvailable());
    auto window = showWindow(QRect(10, 10, 200, 150));
    window->setPinnedWindow(true);
    window->Activate();
    EXPECT_EQ(lastPinnedToolingForm, window.get());
    EXPECT_TRUE(isLastPinnedToolingFormAvailable());
    window->hide();
    EXPECT_FALSE(isLastPinnedToolingFormAvailable());
    focusLastPinnedToolingForm(); // not available: nothing happens
    // Destruction must clear the global pointer, or focusLastPinnedToolingForm would later work on
    // a freed window.
    window.reset();
    EXPECT_EQ(lastPinnedToolingForm, nullptr);
}

// ---- embedding ---------------------------------------------------------------------------------

TEST_F(ToolingFormTest, EmbeddingMovesTheWindowIntoTheMainWindowAndBack)
{
    QWidget mainWindow;
    // The main form must be known before embedding, because it becomes the parent, and shown,
    // because a child of a hidden parent is not visible.
    setApplicationMainForm(&mainWindow);
    mainWindow.show();
    // Declared after mainWindow and so destroyed first. In the reverse order, a window that is
    // still embedded would be deleted by its parent although it lives on the stack.
    ToolWindow window;
    window.show();
    window.setEmbedding(true);
    EXPECT_TRUE(window.embedded());
    EXPECT_FALSE(window.isWindow());
    EXPECT_EQ(window.parentWidget(), &mainWindow);
    // Qt hides a widget when its parent changes, so the form has to show itself again after
    // embedding and after coming back.
    EXPECT_TRUE(window.isVisible());

    window.setEmbedding(false);
    EXPECT_FALSE(window.embedded());
    EXPECT_TRUE(window.isWindow());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(window.isVisible());
}

#include "ToolingFormTest.moc"
