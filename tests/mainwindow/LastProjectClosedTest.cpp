// Once the last project is closed the main window and its tool windows look as they did at the
// start, before any project was opened: nothing of the closed project stays on the screen (its
// tiles in the tile palette, the tile controls of the tool bar, the controls of its alpha plane).

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include "core/ui/ToolingForm.h"
#include "tilemap/ui/DlgTilePalette.h"

#include <map>
#include <string>

namespace {

class LastProjectClosedTest : public ProgramLifetimeTest {
protected:
    // Which of the main window's named controls and which tool windows are shown.
    std::map<std::string, bool> shownControls() const
    {
        std::map<std::string, bool> shown;
        for (QWidget *control : FForm->findChildren<QWidget *>()) {
            if (control->objectName().isEmpty() || control->window() != FForm.get() || qobject_cast<QMenu *>(control))
                continue;
            shown[control->objectName().toStdString()] = control->isVisibleTo(FForm.get());
        }
        for (TToolingForm *tool : toolingForms)
            if (tool->isWindow())
                shown["window " + std::string(tool->metaObject()->className())] = tool->isVisible();
        return shown;
    }

    static std::string differences(const std::map<std::string, bool> &before, const std::map<std::string, bool> &after)
    {
        std::string text;
        for (const auto &[name, shown] : after) {
            const auto was = before.find(name);
            if (was == before.end() || was->second != shown)
                text += name + (shown ? " shown\n" : " hidden\n");
        }
        return text;
    }
};

TEST_F(LastProjectClosedTest, TheWindowsLookAsAtTheStartWithoutAProject)
{
    ASSERT_EQ(projectManager()->getCount(), 0);
    const std::map<std::string, bool> atStart = shownControls();
    struct TCase {
        const char *name;
        bool tileMap;
        bool alpha;
    };
    const TCase cases[] = {{"tile map", true, false}, {"tile map with alpha", true, true}, {"alpha", false, true}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TProject *project = open(writeProject(QStringLiteral("last.klp"), 64, 48, 2, c.alpha));
        ASSERT_NE(project, nullptr);
        TDlgTilePalette *tiles = tilePaletteWindow();
        ASSERT_NE(tiles, nullptr);
        if (c.tileMap) {
            turnIntoTileMap(project);
            if (!tiles->isVisible())
                FForm->triggerItem("miShowTilePaletteWindow");
            letTimePass();
            ASSERT_TRUE(tiles->isVisible());
            ASSERT_EQ(tiles->project(), project);
        }

        closeCurrentProject();
        ASSERT_EQ(projectManager()->getCount(), 0);
        EXPECT_FALSE(tiles->isVisible()) << "the tile palette still shows the closed project's tiles";
        EXPECT_EQ(tiles->project(), nullptr);
        EXPECT_EQ(differences(atStart, shownControls()), "");
        // The show command offers nothing without a tile-map project.
        FForm->triggerItem("miShowTilePaletteWindow");
        letTimePass();
        EXPECT_FALSE(tiles->isVisible());
        lookAtEverything();
    }
}

} // namespace
