// The order in which a moved window meets the snap targets: front to back, the window activated
// last first, whatever order the windows were made in.

#include <gtest/gtest.h>

#include "core/WidgetTestApplication.h"

#include "core/ui/BaseForm.h"

#include <QApplication>

#include <memory>

namespace {

class BaseFormSnapOrderTest : public WidgetTestFixture {
protected:
    static std::unique_ptr<TBaseForm> showForm(const TRectangle &area, bool snapTarget)
    {
        auto form = std::make_unique<TBaseForm>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        form->setBorderStyle(bsNone);
        form->setSnapTarget(snapTarget);
        form->setPosition(area);
        form->show();
        form->setPosition(area);
        return form;
    }

    static void activate(TBaseForm &form)
    {
        form.activateWindow();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(processEventsUntil([&form] { return form.isActiveWindow(); }));
    }
};

TEST_F(BaseFormSnapOrderTest, TargetsAreMetFromTheFrontmostWindowBackwards)
{
    // Both targets end within the snap distance left of the moved window: each alone would take
    // its left edge to its own right edge, so the result tells which was met last.
    const auto left = showForm(TRectangle::fromValues(0, 300, 100, 100), true);  // right edge 100
    const auto right = showForm(TRectangle::fromValues(5, 300, 100, 100), true); // right edge 105
    const auto moving = showForm(TRectangle::fromValues(600, 600, 50, 50), false);
    const TBaseForm::TFormSides sides{TBaseForm::fsRight};
    const TRectangle dropped = TRectangle::fromValues(103, 320, 50, 50);

    // The window activated last is at the front and met first; the one behind it has the last
    // word.
    activate(*right);
    EXPECT_EQ(moving->getSnapPosOnMove(dropped, sides).left, 100);
    activate(*left);
    EXPECT_EQ(moving->getSnapPosOnMove(dropped, sides).left, 105);
    activate(*right);
    EXPECT_EQ(moving->getSnapPosOnMove(dropped, sides).left, 100);
}

} // namespace
