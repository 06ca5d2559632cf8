// The about box's web link in the running program: with the maker's web server built in, the
// cursor becomes a hand over the link and a release there opens the maker's site; without one
// the link is not there. A click anywhere closes the box.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include "shell/UpdateChecker.h"
#include "shell/ui/DlgAboutBox.h"

namespace {

class AboutBoxProgramTest : public ProgramLifetimeTest {
protected:
    void TearDown() override
    {
        TUpdateChecker::setServerAddress(QString());
        ProgramLifetimeTest::TearDown();
    }

    static void mouseAt(QWidget &box, QEvent::Type type, QPoint at)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), box.mapToGlobal(QPointF(at)), button,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&box, &event);
    }
};

} // namespace

TEST_F(AboutBoxProgramTest, TheWebLinkOpensTheMakersSiteOnlyWithAServerBuiltIn)
{
    struct TCase {
        const char *name;
        QString server;
        bool onLink; // the click is on the link, else beside it
        Qt::CursorShape cursorOverLink;
        QStringList opened;
    };
    const TCase cases[] = {
        {"server, click on the link", QStringLiteral("https://maker.example"), true, Qt::PointingHandCursor,
         {QStringLiteral("https://maker.example")}},
        {"server, click beside it", QStringLiteral("https://maker.example"), false, Qt::PointingHandCursor, {}},
        {"no server", QString(), true, Qt::ArrowCursor, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TUpdateChecker::setServerAddress(c.server);
        FUrls.opened.clear();
        Qt::CursorShape overLink = Qt::BlankCursor;
        Qt::CursorShape besideLink = Qt::BlankCursor;
        bool shown = false;
        FAnswerer.answerOnce("TDlgAboutBox", [&](QWidget &box) {
            shown = true;
            // The link's middle on the picture, (20, 480) to (190, 500), and a place away from it.
            const double scale = box.width() / double(TDlgAboutBox::designWidth);
            const QPoint link(int(105 * scale), int(490 * scale));
            const QPoint beside(int(420 * scale), int(300 * scale));
            mouseAt(box, QEvent::MouseMove, link);
            overLink = box.cursor().shape();
            mouseAt(box, QEvent::MouseMove, beside);
            besideLink = box.cursor().shape();
            const QPoint click = c.onLink ? link : beside;
            mouseAt(box, QEvent::MouseMove, click);
            mouseAt(box, QEvent::MouseButtonPress, click);
            mouseAt(box, QEvent::MouseButtonRelease, click);
        });
        FForm->triggerItem("miAboutProgram");
        letTimePass();
        ASSERT_TRUE(shown);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the click did not close the box";
        EXPECT_EQ(overLink, c.cursorOverLink);
        EXPECT_EQ(besideLink, Qt::ArrowCursor);
        EXPECT_EQ(FUrls.opened, c.opened);
    }
}
