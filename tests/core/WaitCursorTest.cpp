/*
 * Checks that TWaitCursor shows the wait cursor while it lives and on destruction uncovers
 * whatever override was there before, also when nested.
 */
#include "core/WaitCursor.h"

#include "WidgetTestApplication.h"

#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

Qt::CursorShape overrideShape()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    // BlankCursor stands for no override at all; the tests never set it, so it cannot be mistaken
    // for an expected shape.
    return cursor != nullptr ? cursor->shape() : Qt::BlankCursor;
}

TEST(WaitCursorTest, ShowsTheWaitCursorAndGivesBackTheOneBefore)
{
    ASSERT_NE(widgetTestApplication(), nullptr);
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        const TWaitCursor wait;
        EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Inside another busy display that one comes back, not the default cursor.
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    {
        const TWaitCursor outer;
        {
            const TWaitCursor inner;
            EXPECT_EQ(overrideShape(), Qt::WaitCursor);
        }
        EXPECT_EQ(overrideShape(), Qt::WaitCursor);
    }
    EXPECT_EQ(overrideShape(), Qt::BusyCursor);
    // Removes the test's own busy cursor, leaving the override stack empty.
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
