/*
 * Tests the pop-up that shows 256 palette entries as a 16 by 16 grid: its painting, its hit test,
 * its label, and choosing by mouse or keyboard. Choosing runs a modal loop that blocks the caller,
 * so a test first queues an action and then makes the blocking call; the action runs inside that
 * loop and closes the pop-up. Tests of painting and of the label show the pop-up directly and need
 * no loop. After a choice they also check that no pop-up is left alive.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

#include "WidgetTestApplication.h"
#include "core/DialogService.h"
#include "core/ui/DlgBasicColorPalette.h"
#include "core/ui/UiUtils.h"

namespace {

// Every entry differs from its neighbours and from black, so a square drawn from the wrong entry
// shows.
TRGBTable8 distinctPalette()
{
    TRGBTable8 table;
    // The blue value is cut to eight bits, but the lowest bit set by "| 1" survives, so no entry
    // can be black. Entry 33 gives 33 * 37 = 1221, which is 197 after the cut, so its colour is
    // (33, 222, 197).
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t((i * 37) | 1), 0};
    return table;
}

TDlgBasicColorPalette *openPopup()
{
    // The modal window is asked for first, as that is how a blocking choice shows the pop-up. The
    // search through all forms finds one that is visible without being modal; null means there is
    // none.
    if (auto *modal = qobject_cast<TDlgBasicColorPalette *>(QApplication::activeModalWidget()))
        return modal;
    for (TBaseForm *form : TBaseForm::allForms())
        if (auto *popup = qobject_cast<TDlgBasicColorPalette *>(form); popup && popup->isVisible())
            return popup;
    return nullptr;
}

// Hidden pop-ups count too, so one that was closed but never destroyed is noticed.
int32_t livePopupCount()
{
    int32_t count = 0;
    for (TBaseForm *form : TBaseForm::allForms())
        count += qobject_cast<TDlgBasicColorPalette *>(form) != nullptr;
    return count;
}

void sendMouse(QWidget *target, QEvent::Type type, const QPoint &local, Qt::MouseButton button = Qt::LeftButton)
{
    // Qt separates the button that changed from the buttons held after the event. A press has the
    // button in both, a release only in the first, and a move in neither. The event goes straight
    // to the target, so positions outside the window arrive as well.
    const bool pressing = type == QEvent::MouseButtonPress;
    const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), changed,
                      pressing ? Qt::MouseButtons(button) : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

void sendKey(QWidget *target, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// Runs the action on the pop-up once its modal loop runs; a pop-up the action leaves open is
// cancelled (and the test fails), so a broken pop-up cannot hang the run.
void whenPopupOpens(std::function<void(TDlgBasicColorPalette &)> action)
{
    // A zero timer fires only when an event loop runs, so this must be called before the blocking
    // call. Whatever the action captures by reference has to live until that call returns.
    QTimer::singleShot(0, [action = std::move(action)] {
        TDlgBasicColorPalette *popup = openPopup();
        if (!popup) {
            ADD_FAILURE() << "the pop-up did not open";
            return;
        }
        action(*popup);
        // The pop-up is used again after the action, so an action may close it but must not delete
        // it.
        if (popup->isVisible()) {
            ADD_FAILURE() << "the pop-up stayed open";
            popup->done(mrCancel);
        }
    });
}

class DlgBasicColorPaletteTest : public WidgetTestFixture {};

TEST_F(DlgBasicColorPaletteTest, ShowsTheWholePaletteAsSixteenPixelSquaresInABlackFrame)
{
    TDlgBasicColorPalette popup;
    popup.palette = distinctPalette();
    popup.show();
    const int labelHeight = popup.LabelColorIdx->height();
    EXPECT_EQ(popup.width(), 256);
    // The height is the 256 pixel grid, the label and 4 spare pixels. The label may sit anywhere
    // below the grid as long as it fits.
    EXPECT_EQ(popup.height(), labelHeight + 260);
    EXPECT_GE(popup.LabelColorIdx->y(), 256);
    EXPECT_LE(popup.LabelColorIdx->y() + labelHeight, popup.height());

    const QImage shot = popup.grab(QRect(0, 0, 256, 256)).toImage();
    // On a scaled screen the grabbed image would be larger than 256 pixels, and the pixel
    // positions below would point into the wrong squares.
    ASSERT_EQ(shot.width(), 256);
    for (int index = 0; index < 256; ++index) {
        const TRGBTableEntry &entry = popup.palette[size_t(index)];
        const QColor expected(entry.red, entry.green, entry.blue);
        // Entry 33 lies in column 1, row 2, so its square starts at (16, 32) and is sampled at
        // (17, 33) and (30, 46). The outermost pixels are left out because the frame covers them
        // on the squares at the edge.
        const int left = (index % 16) * 16;
        const int top = (index / 16) * 16;
        // Inner corners of the square, where a square one pixel off would show its neighbour.
        for (const QPoint p : {QPoint(left + 1, top + 1), QPoint(left + 14, top + 14)})
            ASSERT_EQ(shot.pixelColor(p), expected) << "entry " << index << " at " << p.x() << "," << p.y();
    }
    // Since no entry is black, black at these border pixels can only be the frame.
    for (const QPoint p : {QPoint(0, 0), QPoint(255, 100), QPoint(100, 255), QPoint(0, 200), QPoint(255, 255)})
        EXPECT_EQ(shot.pixelColor(p), QColor(Qt::black)) << p.x() << "," << p.y();
    popup.hide();
}

TEST_F(DlgBasicColorPaletteTest, IndexUnderAPointAndTheLabelFollowThePointer)
{
    struct TCase {
        QPoint position;
        int32_t index;
    };
    // Point (17, 33) is column 17 / 16 = 1 and row 33 / 16 = 2, so 2 * 16 + 1 = 33. The outside
    // points need their own range check: (256, 0) would otherwise give column 16 and index 16, and
    // -1 / 16 rounds to 0 in C++, which would turn (-1, 5) into entry 0.
    const TCase cases[] = {
        {{0, 0}, 0},     {{15, 15}, 0},  {{16, 0}, 1},    {{17, 33}, 33}, {{0, 16}, 16},
        {{255, 255}, 255}, {{256, 0}, -1}, {{0, 256}, -1}, {{-1, 5}, -1},  {{5, -1}, -1},
    };
    TDlgBasicColorPalette popup;
    popup.palette = distinctPalette();
    // One-digit components show that the hex part of the label is padded to two digits each.
    popup.palette[33] = TRGBTableEntry{1, 2, 3, 0};
    popup.show();
    for (const TCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.position.x()).arg(c.position.y()).toStdString());
        EXPECT_EQ(TDlgBasicColorPalette::indexAt(c.position), c.index);
        sendMouse(&popup, QEvent::MouseMove, c.position);
        // The slash belongs to the compared prefix, so a label for entry 16 cannot pass for entry
        // 1.
        if (c.index < 0)
            EXPECT_EQ(popup.LabelColorIdx->text(), QStringLiteral("---"));
        else
            EXPECT_TRUE(popup.LabelColorIdx->text().startsWith(QString::number(c.index) + QLatin1Char('/')))
                << popup.LabelColorIdx->text().toStdString();
    }
    sendMouse(&popup, QEvent::MouseMove, {20, 40});
    EXPECT_EQ(popup.LabelColorIdx->text(), QStringLiteral("33/1,2,3 #010203"));
    popup.hide();
}

TEST_F(DlgBasicColorPaletteTest, AReleaseInsideChoosesAndOneOutsideCancels)
{
    struct TCase {
        const char *name;
        QPoint release;
        bool chosen;
        int32_t result;
    };
    const TCase cases[] = {
        {"last square", {255, 255}, true, 255},
        // Entry 0 often is the transparent one: choosing it is an answer, not a cancel.
        {"entry 0", {0, 0}, true, 0},
        {"row 2, column 1", {17, 33}, true, 33},
        {"right of the grid", {256, 0}, false, 77},
        {"below the grid, on the label", {10, 265}, false, 77},
        // The pop-up holds the mouse, so it also hears releases beyond its own window.
        {"beyond the window", {-40, 900}, false, 77},
    };
    const TRGBTable8 table = distinctPalette();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Set inside the modal loop and checked after it, because the grab is already released
        // when the choice returns.
        bool grabbedWhileOpen = false;
        whenPopupOpens([&](TDlgBasicColorPalette &popup) {
            grabbedWhileOpen = QWidget::mouseGrabber() == &popup;
            sendMouse(&popup, QEvent::MouseButtonPress, c.release);
            sendMouse(&popup, QEvent::MouseButtonRelease, c.release);
        });
        // No case chooses entry 77, so finding it afterwards means that a cancel left the caller's
        // index alone.
        int32_t index = 77;
        EXPECT_EQ(TDlgBasicColorPalette::selectEntry(nullptr, table, QPoint(50, 60), index), c.chosen);
        EXPECT_EQ(index, c.result);
        EXPECT_TRUE(grabbedWhileOpen);
        // The pop-up is gone and has let the mouse go before the answer is read.
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_EQ(livePopupCount(), 0);
    }
}

TEST_F(DlgBasicColorPaletteTest, ArrowKeysMoveFromTheGivenEntryAndEnterChooses)
{
    struct TCase {
        const char *name;
        int32_t start;
        std::vector<int> keys;
        bool chosen;
        int32_t result;
    };
    // Entry 17 is column 1, row 1: right gives 18, down gives 34. From 16, left does not wrap to
    // 15, and the second up stays at 0. From 254, the second right stays at 255 and does not run
    // past the table.
    const TCase cases[] = {
        {"right, down, enter", 17, {Qt::Key_Right, Qt::Key_Down, Qt::Key_Return}, true, 34},
        {"stops at the left and top edges", 16, {Qt::Key_Left, Qt::Key_Up, Qt::Key_Up, Qt::Key_Enter}, true, 0},
        {"stops at the right and bottom edges", 254,
         {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Space}, true, 255},
        {"escape cancels", 17, {Qt::Key_Right, Qt::Key_Escape}, false, 17},
    };
    const TRGBTable8 table = distinctPalette();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        whenPopupOpens([&](TDlgBasicColorPalette &popup) {
            EXPECT_EQ(popup.keyboardIndex(), c.start);
            for (int key : c.keys)
                sendKey(&popup, key);
        });
        int32_t index = c.start;
        EXPECT_EQ(TDlgBasicColorPalette::selectEntry(nullptr, table, QPoint(0, 0), index), c.chosen);
        EXPECT_EQ(index, c.result);
        EXPECT_EQ(livePopupCount(), 0);
    }
}

TEST_F(DlgBasicColorPaletteTest, SelectColorPaletteEntryOpensBelowTheShapeOnACopyOfTheTable)
{
    QWidget window;
    window.setGeometry(100, 120, 200, 150);
    auto *shape = new QWidget(&window);
    shape->setGeometry(30, 40, 24, 18);
    window.show();

    TRGBTable8 table = distinctPalette();
    table[9] = TRGBTableEntry{10, 20, 30, 0};
    QPoint popupPosition;
    QPoint expectedPosition;
    whenPopupOpens([&](TDlgBasicColorPalette &popup) {
        popupPosition = popup.pos();
        // Taken while the pop-up is open, so both positions come from the same moment even if the
        // window system moved the window after showing it. In the window, the point is (30, 40 +
        // 18) = (30, 58), the first row below the shape.
        expectedPosition = shape->mapToGlobal(QPoint(0, shape->height()));
        EXPECT_EQ(popup.palette[9], table[9]);
        // The caller's table is not the one shown: changing it now changes nothing there.
        table[9] = TRGBTableEntry{0, 0, 0, 0};
        EXPECT_NE(popup.palette[9], table[9]);
        // x = 9 * 16 + 3 = 147 falls into column 9 and y = 5 into row 0, which is entry 9. A
        // release without a press before it is enough to choose.
        sendMouse(&popup, QEvent::MouseButtonRelease, {9 * 16 + 3, 5});
    });
    int32_t index = 200;
    EXPECT_TRUE(TColorDialogUtil::selectColorPaletteEntry(shape, table, index));
    EXPECT_EQ(index, 9);
    EXPECT_EQ(popupPosition, expectedPosition);

    // The second round starts from the index chosen in the first, and Escape must leave it at 9.
    whenPopupOpens([](TDlgBasicColorPalette &popup) { sendKey(&popup, Qt::Key_Escape); });
    EXPECT_FALSE(TColorDialogUtil::selectColorPaletteEntry(shape, table, index));
    EXPECT_EQ(index, 9);
    EXPECT_EQ(livePopupCount(), 0);
}

} // namespace
