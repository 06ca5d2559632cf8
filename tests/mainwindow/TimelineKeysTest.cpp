// The main window's keys for the timeline's commands work whatever the timeline's context menu
// showed when it was last opened: the menu greys out what the selection of that moment did not
// allow, and the key asks again when it comes.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include "canvas/ui/FrameTimeLine.h"
#include "mainwindow/ui/MenuShortcutAdapter.h"
#include "project/ItemSelection.h"
#include "project/TimeLine.h"
#include "shell/KeyboardShortcuts.h"

#include <QMouseEvent>

namespace {

class TimelineKeysTest : public ProgramLifetimeTest {
protected:
    // Gives the command a key, as the shortcut editor does.
    void giveKey(const char *name, TShortCut key)
    {
        TKeyboardShortcuts &keys = *keyboardShortcuts();
        ASSERT_EQ(keys.findByShortcut(key, -1).index, -1) << "the key is taken";
        const TKeyboardShortcut entry = keys.findByName(QString::fromLatin1(name));
        ASSERT_GE(entry.index, 0) << name;
        keys.setShortCut(entry.index, key);
        TMenuShortcutAdapter menu(*FForm->mainMenu());
        keys.storeToMenu(menu);
        FForm->updateShortcutDefinitions();
        letTimePass(1);
    }

    // The item's key pressed and let go on the main window's work area.
    void pressKeyOf(const char *name)
    {
        QAction *item = FForm->menuItem(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        const QKeySequence key = item->shortcut();
        ASSERT_FALSE(key.isEmpty()) << name;
        QKeyEvent press(QEvent::KeyPress, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &press);
        QKeyEvent release(QEvent::KeyRelease, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &release);
        letTimePass();
    }

    // The strip's context menu, opened with a right click on the frame's box and closed again.
    void openAndCloseMenu(int32_t frame)
    {
        TFrameTimeLine &strip = *FForm->FFrameTimeLine;
        const QPointF at(strip.frameBoxLeft(frame) + strip.frameBoxWidth() / 2, strip.topPadding() + 8);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, strip.displayImage->mapToGlobal(at), Qt::RightButton,
                              type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(strip.displayImage, &event);
        }
        ASSERT_TRUE(strip.popupMenu->isVisible());
        // The user closes it without choosing anything.
        strip.popupMenu->close();
        letTimePass(1);
    }

    // The number each frame of the first layer carries in its first pixel, in frame order.
    static std::vector<int> frameMarks(TProject &project)
    {
        std::vector<int> marks;
        TFramePlanes &planes = *project.getLayerStack().layers().front()->framePlanes();
        for (int32_t f = 1; f <= project.getFrameCount(); ++f)
            marks.push_back(planes.getFrame(fctIndexedColor, f)->getPixel(0, 0));
        return marks;
    }
};

} // namespace

TEST_F(TimelineKeysTest, KeysWorkAfterTheMenuWasOpenedWithoutAQualifyingSelection)
{
    // Ctrl+Shift+Alt+F7 and F8, keys no command has.
    giveKey("shortCutSetAsPlaybackLimit", TShortCut(scCtrl | scShift | scAlt | 0x76));
    giveKey("shortCutReverseFrames", TShortCut(scCtrl | scShift | scAlt | 0x77));
    TProject *project = openProject(16, 12, 8);
    ASSERT_NE(project, nullptr);
    TFramePlanes &planes = *project->getLayerStack().layers().front()->framePlanes();
    for (int32_t f = 1; f <= 8; ++f)
        planes.getFrame(fctIndexedColor, f)->setPixel(0, 0, uint8_t(f));
    project->backupActiveFrameData();
    TItemSelection &selection = project->timeLine()->selection();

    // One frame selected: the menu offers neither command.
    selection.clear();
    selection.select(3, true);
    openAndCloseMenu(3);
    ASSERT_LT(selection.getNumSelected(), 2);
    EXPECT_FALSE(FForm->FFrameTimeLine->popupMenu->isVisible());

    // Frames 3 to 6 selected, then the keys.
    for (int32_t f = 3; f <= 6; ++f)
        selection.select(f, true);
    pressKeyOf("shortCutSetAsPlaybackLimit");
    EXPECT_EQ(project->timeLine()->playbackStartFrame(), 3);
    EXPECT_EQ(project->timeLine()->playbackEndFrame(), 6);
    pressKeyOf("shortCutReverseFrames");
    EXPECT_EQ(frameMarks(*project), (std::vector<int>{1, 2, 6, 5, 4, 3, 7, 8}));

    // A selection that allows neither: the keys still do nothing.
    selection.clear();
    selection.select(2, true);
    pressKeyOf("shortCutSetAsPlaybackLimit");
    pressKeyOf("shortCutReverseFrames");
    EXPECT_EQ(project->timeLine()->playbackStartFrame(), 3);
    EXPECT_EQ(project->timeLine()->playbackEndFrame(), 6);
    EXPECT_EQ(frameMarks(*project), (std::vector<int>{1, 2, 6, 5, 4, 3, 7, 8}));
}
