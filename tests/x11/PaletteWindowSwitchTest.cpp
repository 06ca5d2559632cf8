// The palette window editing colours stays whole on the screen of the virtual X server when the
// user switches to another project (also to or from one whose alpha palette is edited, with the
// window made small, at the screen's edge or closed meanwhile): its first colour cells and its tab
// rows lie inside the window, and the screen shows the window's left part as the window renders it.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "ServerInput.h"
#include "commands/PaletteEditDisplay.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "commands/ui/DlgLayers.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>

namespace {

struct TSwitchCase {
    const char *name;
    bool firstHasAlpha;   // the project the window is sized in edits its alpha palette
    bool otherHasAlpha;   // the project switched to edits its alpha palette
    bool editAfterSwitch; // the Edit mode is switched on only once the other project is active
    bool smallWindow;     // the user made the window as small as it goes first
    bool atRightEdge;     // the window sits at the screen's right edge
    bool closedMeanwhile; // the window is closed while the other project is chosen, then shown
};

class PaletteWindowSwitchTest : public ProgramLifetimeTest, public ::testing::WithParamInterface<TSwitchCase> {
protected:
    void SetUp() override
    {
        ProgramLifetimeTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    // What of the window's content lies left or right of the window, above it or scrolled out of
    // its own widget, named; empty when all is inside. A window the user made lower than its
    // content is cut at the bottom, as the user chose.
    static QStringList outside(TDlgFloatingPalette &palette)
    {
        QStringList names;
        const QRect area = palette.rect();
        const auto check = [&](QWidget *widget, const QRect &local, const char *name) {
            if (!widget->isVisible())
                return;
            const QRect inWindow(widget->mapTo(&palette, local.topLeft()), local.size());
            const bool inside = inWindow.left() >= 0 && inWindow.right() <= area.right() && inWindow.top() >= 0;
            const bool inWidget = local.left() >= 0 && local.right() < widget->width() && local.top() >= 0;
            if (!inside || !inWidget)
                names << QStringLiteral("%1 at %2,%3 %4x%5 (in its widget at %6,%7 of %8x%9) in %10x%11")
                             .arg(QString::fromLatin1(name))
                             .arg(inWindow.x())
                             .arg(inWindow.y())
                             .arg(inWindow.width())
                             .arg(inWindow.height())
                             .arg(local.x())
                             .arg(local.y())
                             .arg(widget->width())
                             .arg(widget->height())
                             .arg(area.width())
                             .arg(area.height());
        };
        const QRect firstCell = palette.editArea().grid().getColorSlotRect(0);
        check(palette.PaintboxPalette, firstCell, "first colour cell");
        check(palette.PaintboxPalette, palette.PaintboxPalette->rect(), "grid");
        QTabBar *pages = palette.PageControlModes->tabBar();
        for (QTabBar *tabs : {palette.tabControlOverallEditSwitch, pages}) {
            check(tabs, tabs->rect(), "tab row");
            if (tabs->count() > 0)
                check(tabs, tabs->tabRect(0), "first tab");
        }
        return names;
    }

    // Where the screen shows the window's left part (the first cells' column and the start of
    // the tab rows) otherwise than the window renders it, as "x,y"; the first few only.
    static QStringList shownOtherwise(TDlgFloatingPalette &palette)
    {
        const QImage drawn = palette.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint at = palette.mapToGlobal(QPoint(0, 0));
        const int32_t width = std::min(palette.width(), 48);
        const QImage shown = palette.screen()->grabWindow(0, at.x(), at.y(), width, palette.height()).toImage();
        if (shown.size() != QSize(width, palette.height()) || drawn.height() < palette.height())
            return {QStringLiteral("no screen image")};
        QStringList different;
        // The title bar's caption changes with the pages: below it only.
        const int32_t top = palette.PaintboxPalette->mapTo(&palette, QPoint(0, 0)).y();
        for (int32_t y = top; y < palette.height() && different.size() < 8; ++y)
            for (int32_t x = 0; x < width && different.size() < 8; ++x)
                if ((shown.pixel(x, y) & 0xFFFFFFu) != (drawn.pixel(x, y) & 0xFFFFFFu))
                    different << QStringLiteral("%1,%2").arg(x).arg(y);
        return different;
    }

    void switchOnEdit(TDlgFloatingPalette &palette)
    {
        // The user clicks the switch's "Edit" tab, then the "Edit" page.
        palette.tabControlOverallEditSwitch->setCurrentIndex(1);
        letTimePass(1);
        if (palette.PageControlModes->isVisible())
            palette.PageControlModes->setCurrentIndex(TDlgFloatingPalette::pgEdit);
        letTimePass();
    }
};

} // namespace

TEST_P(PaletteWindowSwitchTest, TheEditModeStaysInsideTheWindowAfterAProjectSwitch)
{
    const TSwitchCase &row = GetParam();
    // A project with alpha is edited on its alpha plane only: the window shows the alpha palette.
    const auto openProject = [this](const QString &name, int32_t width, bool alpha) {
        TProject *project = open(writeProject(name, width, 40, 1, alpha));
        if (project && alpha) {
            // The layers window's plane box: "alpha only", as the user picks it.
            if (!FForm->menuItem(QStringLiteral("miShowLayerWindow"))->isChecked())
                FForm->triggerItem("miShowLayerWindow");
            letTimePass();
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *layers = qobject_cast<TDlgLayers *>(window)) {
                    QComboBox *planes = layers->ComboBoxLayerEditSelect;
                    planes->setCurrentIndex(2);
                    emit planes->activated(2);
                }
            letTimePass();
        }
        return project;
    };
    TProject *first = openProject(QStringLiteral("first.klp"), 64, row.firstHasAlpha);
    TProject *second = openProject(QStringLiteral("second.klp"), 80, row.otherHasAlpha);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    switchTo(first);

    TDlgFloatingPalette *palette = TDlgFloatingPalette::instance();
    ASSERT_NE(palette, nullptr);
    if (!palette->isVisible())
        FForm->triggerItem("miShowPaletteWindow");
    letTimePass();
    ASSERT_TRUE(palette->isVisible());
    ASSERT_TRUE(serveUntil([palette] { return palette->windowHandle() && palette->windowHandle()->isExposed(); }));
    palette->raise();
    if (row.smallWindow) {
        palette->resize(1, 1);
        letTimePass();
    }
    if (row.atRightEdge) {
        const QRect area = palette->screen()->availableGeometry();
        palette->move(area.right() + 1 - palette->frameGeometry().width(), area.top() + 40);
        letTimePass();
    }
    if (!row.editAfterSwitch)
        switchOnEdit(*palette);
    ASSERT_TRUE(outside(*palette).isEmpty()) << outside(*palette).join(QLatin1Char('\n')).toStdString();

    if (row.closedMeanwhile) {
        FForm->triggerItem("miShowPaletteWindow");
        letTimePass();
        ASSERT_FALSE(palette->isVisible());
    }
    ASSERT_EQ(palette->editArea().alphaPaletteMode(), row.firstHasAlpha);
    // Through the project's tab, as a click on it.
    switchTo(second);
    ASSERT_EQ(palette->editArea().alphaPaletteMode(), row.otherHasAlpha);
    if (row.closedMeanwhile) {
        FForm->triggerItem("miShowPaletteWindow");
        letTimePass();
        ASSERT_TRUE(palette->isVisible());
    }
    if (row.editAfterSwitch)
        switchOnEdit(*palette);
    palette->raise();
    letTimePass();
    EXPECT_TRUE(serveUntil([palette] { return outside(*palette).isEmpty(); }))
        << outside(*palette).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(serveUntil([palette] { return shownOtherwise(*palette).isEmpty(); }))
        << "shown otherwise than drawn at " << shownOtherwise(*palette).join(QLatin1Char(' ')).toStdString();

    // And back again, through the next-project command.
    FForm->triggerItem("shortCutNextProject");
    letTimePass();
    ASSERT_EQ(currentProject, first);
    EXPECT_TRUE(serveUntil([palette] { return outside(*palette).isEmpty(); }))
        << outside(*palette).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(serveUntil([palette] { return shownOtherwise(*palette).isEmpty(); }))
        << "shown otherwise than drawn at " << shownOtherwise(*palette).join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, PaletteWindowSwitchTest,
                         ::testing::Values(TSwitchCase{"editThenSwitch", false, false, false, false, false, false},
                                           TSwitchCase{"editAfterSwitch", false, false, true, false, false, false},
                                           TSwitchCase{"smallWindow", false, false, false, true, false, false},
                                           TSwitchCase{"smallWindowEditAfterSwitch", false, false, true, true, false, false},
                                           TSwitchCase{"toAlphaProject", false, true, false, false, false, false},
                                           TSwitchCase{"toAlphaProjectSmall", false, true, false, true, false, false},
                                           TSwitchCase{"fromAlphaProjectSmall", true, false, false, true, false, false},
                                           TSwitchCase{"fromAlphaProjectSmallEditAfterSwitch", true, false, true, true, false, false},
                                           TSwitchCase{"atRightEdge", false, false, true, true, true, false},
                                           TSwitchCase{"toAlphaProjectAtRightEdge", false, true, false, false, true, false},
                                           TSwitchCase{"fromAlphaProjectSmallAtRightEdge", true, false, false, true, true, false},
                                           TSwitchCase{"closedMeanwhile", false, false, false, false, false, true},
                                           TSwitchCase{"closedMeanwhileToAlpha", false, true, false, false, false, true},
                                           TSwitchCase{"closedMeanwhileSmall", false, false, false, true, true, true}),
                         [](const ::testing::TestParamInfo<TSwitchCase> &info) {
                             return std::string(info.param.name);
                         });
