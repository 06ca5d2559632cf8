// The main window in the running program, started the way the program starts itself: what its
// menus, bars and dialogs offer the user, and that a key or a command reaches what the user meant.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>

#include "canvas/ProjectPlayback.h"
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "core/AppEventQueue.h"
#include "core/Notifications.h"
#include "core/ui/ToolingForm.h"
#include "core/ui/VisualResources.h"
#include "fileio/FileAccessorManager.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeSettings.h"
#include "project/ItemSelection.h"
#include "shell/KeyboardShortcuts.h"
#include "core/ShortCut.h"
#include "tools/PipetteTool.h"
#include "tools/ui/DlgToolOptions.h"
#include "tools/ui/Toolbox.h"

namespace {

// The menus a tool that must be finished first locks, and one it leaves alone.
const char *const lockedMenus[] = {"miFile",   "miEdit",      "miBrush",      "miPaintMode",
                                   "miFrame",  "miAnimation", "miLayers",     "miColors",
                                   "miSelection", "miProcessing", "miTileMapping", "miPlugins"};

// Records the notifications the program posts.
class TNotificationRecorder : public TAppEventHandler {
public:
    explicit TNotificationRecorder(QStringList &texts) : FTexts(texts) {}
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TNotificationDisplayEvent *>(&event); }
    void process(TAppEvent &event) override { FTexts << static_cast<TNotificationDisplayEvent &>(event).text(); }

private:
    QStringList &FTexts;
};

class MainWindowProgramTest : public ProgramLifetimeTest {
protected:
    void TearDown() override
    {
        if (FRecorder && isAppEventQueueInitialized())
            appEventQueue().removeHandler(FRecorder);
        FRecorder = nullptr;
        ProgramLifetimeTest::TearDown();
    }

    bool enabled(const char *item) const
    {
        QAction *action = FForm->menuItem(QString::fromLatin1(item));
        EXPECT_NE(action, nullptr) << item;
        return action && action->isEnabled();
    }

    // Every visible entry of the menus with its enabled state.
    std::map<std::string, bool> entryStates(const char *const *menus, size_t count) const
    {
        std::map<std::string, bool> states;
        for (size_t i = 0; i < count; ++i) {
            QAction *menu = FForm->menuItem(QString::fromLatin1(menus[i]));
            EXPECT_TRUE(menu && menu->menu()) << menus[i];
            if (!menu || !menu->menu())
                continue;
            for (QAction *entry : menu->menu()->actions())
                if (entry->isVisible() && !entry->isSeparator())
                    states[menus[i] + std::string("/") + entry->objectName().toStdString() + "/" +
                           entry->text().toStdString()] = entry->isEnabled();
        }
        return states;
    }
    std::map<std::string, bool> lockedMenuStates() const { return entryStates(lockedMenus, std::size(lockedMenus)); }

    void click(Qt::MouseButton button, double fx, double fy)
    {
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, fx, fy);
        mouse(QEvent::MouseButtonPress, button, button, fx, fy);
        mouse(QEvent::MouseButtonRelease, button, Qt::NoButton, fx, fy);
    }

    // Answers the next file dialog: notes what it offers and which entry it opens on, then picks
    // fileName or cancels.
    void answerFileDialog(const QString &fileName = QString())
    {
        FFilters.clear();
        FSelectedFilter.clear();
        FAnswerer.answerOnce("QFileDialog", [this, fileName](QWidget &window) {
            auto &dialog = static_cast<QFileDialog &>(window);
            FFilters = dialog.nameFilters();
            FSelectedFilter = dialog.selectedNameFilter();
            if (fileName.isEmpty()) {
                dialog.reject();
                return;
            }
            chooseFileIn(dialog, fileName);
        });
    }

    // Answers the next message box: notes its text and presses its default button.
    void answerMessageBox()
    {
        FMessageText.clear();
        FAnswerer.answerOnce("QMessageBox", [this](QWidget &window) {
            auto &box = static_cast<QMessageBox &>(window);
            FMessageText = box.text();
            box.accept();
        });
    }

    bool dialogSeen(const char *className) const
    {
        for (const QString &seen : FAnswerer.seen)
            if (seen.startsWith(QString::fromLatin1(className) + QLatin1Char(' ')))
                return true;
        return false;
    }

    void recordNotifications()
    {
        FRecorder = appEventQueue().addHandler(std::make_unique<TNotificationRecorder>(FNotifications));
    }

    QStringList FFilters;
    QString FSelectedFilter;
    QString FMessageText;
    QStringList FNotifications;
    TAppEventHandler *FRecorder = nullptr; // owned by the event queue
};

// --- a tool that must be finished first ------------------------------------------------------

// A transformation waiting for confirmation locks the File menu and the project menus, and the
// playback controls; the View menu stays. Finishing it gives every entry back the state it had,
// also the entries that were disabled for reasons of their own.
TEST_F(MainWindowProgramTest, MenusWaitWhileATransformationWaitsForConfirmation)
{
    TProject *project = open(writeProject(QStringLiteral("frames.klp"), 48, 32, 3));
    ASSERT_NE(project, nullptr);
    showEveryToolWindow();
    FForm->triggerItem("miSelectAll");
    letTimePass();
    const std::map<std::string, bool> before = lockedMenuStates();
    const char *const viewMenu[] = {"miOptions"};
    const std::map<std::string, bool> viewBefore = entryStates(viewMenu, 1);
    ASSERT_TRUE(enabled("miSaveProject"));
    const auto disabledBefore =
        std::count_if(before.begin(), before.end(), [](const auto &entry) { return !entry.second; });
    ASSERT_GT(disabledBefore, 0) << "some entries are disabled for reasons of their own";
    ASSERT_TRUE(FForm->findChild<QToolButton *>(QStringLiteral("PlayFwdBtn"))->isEnabled());

    FForm->triggerItem("miFreeTransformSelection");
    letTimePass();
    ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlFourPointPixelTransformation);
    ASSERT_TRUE(toolManager()->getActiveTool(true)->mustBeFinishedFirst());
    for (const auto &[entry, state] : lockedMenuStates())
        EXPECT_FALSE(state) << entry << " usable while the transformation waits";
    EXPECT_EQ(entryStates(viewMenu, 1), viewBefore);
    EXPECT_FALSE(FForm->findChild<QToolButton *>(QStringLiteral("PlayFwdBtn"))->isEnabled());
    // A key of a locked command does nothing either.
    const int32_t frames = project->getFrameCount();
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : FForm.get();
    QTest::keyClick(focus, Qt::Key_Insert);
    letTimePass(1);
    EXPECT_EQ(project->getFrameCount(), frames);

    // The user places the pixels with the tool options' button.
    TDlgToolOptions *options = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *found = dynamic_cast<TDlgToolOptions *>(window))
            options = found;
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(options->btnFixateFloatingSelection->isVisible());
    QTest::mouseClick(options->btnFixateFloatingSelection, Qt::LeftButton);
    letTimePass();
    ASSERT_FALSE(toolManager()->getActiveTool(true)->mustBeFinishedFirst());
    const std::map<std::string, bool> after = lockedMenuStates();
    for (const auto &[entry, state] : before) {
        if (entry.find("miUndo") == std::string::npos) {
            EXPECT_EQ(after.at(entry), state) << entry;
        }
    }
    EXPECT_TRUE(enabled("miSaveProject"));
    EXPECT_TRUE(FForm->findChild<QToolButton *>(QStringLiteral("PlayFwdBtn"))->isEnabled());
}

// A polygon being drawn locks the menus until it is ended; closing the project meanwhile leaves
// no locked entry behind for the next project.
TEST_F(MainWindowProgramTest, MenusWaitWhileAPolygonIsEnteredAndComeBackForTheNextProject)
{
    const QString file = writeProject(QStringLiteral("frames.klp"), 48, 32, 3);
    TProject *project = open(file);
    ASSERT_NE(project, nullptr);
    const std::map<std::string, bool> fresh = lockedMenuStates();
    FForm->toolbox->selectTool(tlPolygon);
    letTimePass(1);
    ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlPolygon);

    click(Qt::LeftButton, 0.1, 0.1);
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 0.6, 0.2);
    letTimePass();
    ASSERT_TRUE(toolManager()->getActiveTool(true)->mustBeFinishedFirst());
    EXPECT_FALSE(enabled("miSaveProject"));
    EXPECT_FALSE(enabled("miUndo"));
    EXPECT_FALSE(enabled("miDeleteFrame"));

    // Another corner, and a press of the other button ends the polygon.
    click(Qt::LeftButton, 0.6, 0.2);
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 0.3, 0.7);
    click(Qt::RightButton, 0.3, 0.7);
    letTimePass();
    ASSERT_FALSE(toolManager()->getActiveTool(true)->mustBeFinishedFirst());
    EXPECT_TRUE(enabled("miSaveProject"));
    EXPECT_TRUE(enabled("miUndo")) << "the polygon is a step of the history";

    // Started again, and the project closed through its tab while the menus are locked.
    click(Qt::LeftButton, 0.8, 0.1);
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 0.9, 0.5);
    letTimePass();
    ASSERT_FALSE(enabled("miSaveProject"));
    FAnswerer.answerNo = true;
    emit FForm->projectTabs()->tabCloseRequested(FForm->getProjectTabIndex(project));
    letTimePass();
    FAnswerer.answerNo = false;
    ASSERT_EQ(projectManager()->getCount(), 0);
    EXPECT_TRUE(enabled("miLoadProject"));
    EXPECT_FALSE(enabled("miSaveProject"));

    ASSERT_NE(open(file), nullptr);
    EXPECT_EQ(lockedMenuStates(), fresh);
}

// --- what the main window shows from the start -------------------------------------------------

// The paint mode's "mix paint when alpha" box shows the stored setting from the start.
class StoredMixPaintTest : public MainWindowProgramTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        QDir().mkpath(FHome.filePath("config/Vantrel"));
        QFile file(FHome.filePath("config/Vantrel/Karvello 8.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[Presets]\npaintModeSettings.mixPaintOnAlpha=") + (GetParam() ? "1" : "0") + "\n");
        file.close();
        MainWindowProgramTest::SetUp();
    }
};

TEST_P(StoredMixPaintTest, TheMixBoxShowsTheStoredSetting)
{
    ASSERT_NE(paintModeSettings, nullptr);
    ASSERT_EQ(paintModeSettings->mixPaintOnAlpha, GetParam());
    TProject *project = open(writeProject(QStringLiteral("alpha.klp"), 32, 24, 1));
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(project->isAlphaEnabled());
    ASSERT_TRUE(FForm->checkBoxMixPaintWhenAlpha->isVisible());
    EXPECT_EQ(FForm->checkBoxMixPaintWhenAlpha->isChecked(), GetParam());
    // Painting on goes by the setting still.
    EXPECT_EQ(paintModeSettings->mixPaintOnAlpha, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Stored, StoredMixPaintTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("On") : std::string("Off");
                         });

// The gradient bar shows the colour picker's cursor: its clicks pick colours.
TEST_F(MainWindowProgramTest, TheGradientBarShowsThePickerCursor)
{
    ASSERT_NE(FForm->ImageGradient, nullptr);
    const QCursor shown = FForm->ImageGradient->cursor();
    const QCursor picker = programCursor(28);
    ASSERT_EQ(picker.shape(), Qt::BitmapCursor);
    EXPECT_EQ(shown.shape(), Qt::BitmapCursor);
    EXPECT_EQ(shown.hotSpot(), picker.hotSpot());
    EXPECT_EQ(shown.pixmap().toImage(), picker.pixmap().toImage());
}

// --- file dialogs --------------------------------------------------------------------------------

// Load palette offers every supported file at once and opens on that entry; each format follows
// once, the palette formats first.
TEST_F(MainWindowProgramTest, LoadPaletteOpensOnAllSupportedFiles)
{
    ASSERT_NE(open(writePicture(QStringLiteral("picture.png"))), nullptr);
    answerFileDialog();
    FForm->triggerItem("miLoadColorPalette");
    letTimePass();
    ASSERT_GE(FFilters.size(), 4);
    EXPECT_TRUE(FFilters[0].startsWith(QStringLiteral("All files"))) << FFilters[0].toStdString();
    EXPECT_TRUE(FFilters[1].startsWith(QStringLiteral("All supported files"))) << FFilters[1].toStdString();
    EXPECT_EQ(FSelectedFilter, FFilters[1]);
    EXPECT_EQ(FFilters.filter(QStringLiteral("All ")).size(), 2) << FFilters.join(QLatin1Char('\n')).toStdString();
    TFileAccessorManager *manager = fileAccessorManager();
    ASSERT_NE(manager, nullptr);
    int32_t imageFormats = 0;
    for (const TImageFileAccessor *accessor : manager->imageReadFileAccessors())
        imageFormats += accessor->canLoadPalette() ? 1 : 0;
    EXPECT_EQ(FFilters.size(), 2 + manager->getPaletteFileAccessorCount() + imageFormats);
    // Every entry's patterns are among the supported ones.
    const QString all = FFilters[1];
    for (qsizetype i = 2; i < FFilters.size(); ++i) {
        const QString patterns = FFilters[i].section(QLatin1Char('('), -1).chopped(1);
        for (const QString &pattern : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            EXPECT_TRUE(all.contains(pattern)) << pattern.toStdString();
    }
    EXPECT_TRUE(all.contains(QStringLiteral("*.pal")));
    EXPECT_TRUE(all.contains(QStringLiteral("*.png")));
}

// Import tiles offers the formats a tile set can come from, all of them at first.
TEST_F(MainWindowProgramTest, ImportTilesOpensOnTheTileSetFormats)
{
    TProject *project = open(writeProject(QStringLiteral("tiles.klp"), 64, 48, 1));
    ASSERT_NE(project, nullptr);
    turnIntoTileMap(project);
    answerFileDialog();
    FForm->triggerItem("miImportTiles");
    letTimePass();
    TFileAccessorManager *manager = fileAccessorManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_FALSE(FFilters.isEmpty()) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(FFilters.size(), 2 + qsizetype(manager->tileLibraryReadFileAccessors().size()));
    ASSERT_GE(FFilters.size(), 2);
    EXPECT_TRUE(FFilters[1].startsWith(QStringLiteral("All supported files")));
    EXPECT_EQ(FSelectedFilter, FFilters[1]);
}

// --- a group layer active ------------------------------------------------------------------------

// With a group active the commands that work on the active layer's frames are not offered, and
// run anyway they change nothing: no neighbouring layer takes the frames.
TEST_F(MainWindowProgramTest, WithAGroupActiveTheFrameCommandsOfTheLayerDoNothing)
{
    TProject *project = open(writeProject(QStringLiteral("frames.klp"), 48, 32, 2));
    ASSERT_NE(project, nullptr);
    const char *const layerItems[] = {"miLoadAnimationAsSingleImages", "miImportImage", "miAppedAnimationFile",
                                      "miCreate3dAnimation", "miEnableSpareFrame", "miLoadColorPalette",
                                      "miSaveColorPalette", "miGenerateColorPalette"};
    for (const char *item : layerItems)
        EXPECT_TRUE(enabled(item)) << item << " with a layer of frames active";

    FForm->triggerItem("miNewLayerGroup");
    letTimePass();
    TProjectLayerStack &stack = project->getLayerStack();
    ASSERT_EQ(stack.getActiveLayer()->layerType(), TProjectLayer::ltGroup);
    for (const char *item : layerItems)
        EXPECT_FALSE(enabled(item)) << item << " with a group active";

    const int32_t frames = project->getFrameCount();
    const int32_t steps = project->operationHistory()->getPosition();
    const QString animation = QStringLiteral(KARVELLO_TEST_DATA_DIR "/fileio/gif/anim-local.gif");
    const qsizetype answered = FAnswerer.seen.size();
    for (const char *item : {"miAppedAnimationFile", "miLoadAnimationAsSingleImages"}) {
        answerFileDialog(animation);
        FForm->triggerItem(item);
        letTimePass();
    }
    // Reached some other way, the commands refuse as well.
    answerFileDialog(animation);
    FForm->fileCommands().appendAnimationFile();
    FForm->miLoadAnimationAsSingleImagesClick();
    letTimePass();
    EXPECT_EQ(project->getFrameCount(), frames);
    EXPECT_EQ(project->operationHistory()->getPosition(), steps);
    EXPECT_EQ(FAnswerer.seen.size(), answered) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
}

// --- commands and a running playback ---------------------------------------------------------------

// With the tool windows following the main window, a hidden one moves with the work area as the
// shown ones do: shown again, it is where the others went, not left behind outside the work area.
TEST_F(MainWindowProgramTest, HiddenToolWindowsFollowTheWorkAreaAsTheShownOnesDo)
{
    const bool autoMoveBefore = preferences.autoMove;
    preferences.autoMove = true;
    // A maximised window does not move; the first change after the start is the main window
    // taking the place its layout gave it.
    FForm->showNormal();
    FForm->move(FForm->pos() + QPoint(1, 1));
    letTimePass();
    std::vector<TToolingForm *> floating;
    for (TToolingForm *window : toolingForms)
        if (window && window->isVisible() && window->isWindow())
            floating.push_back(window);
    ASSERT_GE(floating.size(), 2u);
    TToolingForm *shown = floating[0];
    TToolingForm *hidden = floating[1];
    hidden->hide();
    const QPoint shownBefore = shown->pos();
    const QPoint hiddenBefore = hidden->pos();

    FForm->move(FForm->pos() + QPoint(40, 30));
    letTimePass();
    const QPoint shift = shown->pos() - shownBefore;
    EXPECT_EQ(shift, QPoint(40, 30)) << "the shown window did not follow";
    EXPECT_EQ(hidden->pos() - hiddenBefore, shift) << hidden->objectName().toStdString();
    preferences.autoMove = autoMoveBefore;
}

// A playback that ends by itself (its range played once) gives the preview window back as Stop
// does: its playback view ends with it, Faster and Slower go off, and the next playback starts the
// view again.
TEST_F(MainWindowProgramTest, APlaybackThatEndsByItselfEndsThePreviewsPlaybackView)
{
    TProject *project = open(writeProject(QStringLiteral("frames.klp"), 32, 24, 3));
    ASSERT_NE(project, nullptr);
    TAnimationWindow *preview = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<TAnimationWindow *>(window))
            preview = found;
    ASSERT_NE(preview, nullptr);
    preview->show();
    letTimePass();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        bool viewDuringPlayback = false;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] { viewDuringPlayback |= preview->playBackViewStarted; });
        watch.start();
        FForm->triggerItem("miPlayAnimationForward");
        watch.stop();
        letTimePass();
        EXPECT_TRUE(viewDuringPlayback) << "the playback view never started";
        ASSERT_FALSE(project->playback()->isAnimationRunning());
        EXPECT_FALSE(preview->playBackViewStarted);
        EXPECT_FALSE(preview->btnFaster->isEnabled());
        EXPECT_FALSE(preview->btnSlower->isEnabled());
    }
}

// Number of frames stops the playback before its dialog asks.
TEST_F(MainWindowProgramTest, NumberOfFramesStopsThePlaybackFirst)
{
    TProject *project = open(writeProject(QStringLiteral("frames.klp"), 32, 24, 4));
    ASSERT_NE(project, nullptr);
    ASSERT_NE(project->playback(), nullptr);
    bool asked = false;
    bool playingWhileAsked = true;
    int32_t playbackFrameWhileAsked = 0;
    FAnswerer.answerOnce("TDlgFrameCount", [&](QWidget &dialog) {
        asked = true;
        playingWhileAsked = project->playback()->playMode() == apmLoopForward;
        playbackFrameWhileAsked = project->playbackFrame();
        static_cast<QDialog &>(dialog).reject();
        // Whatever the command did, the loop ends here.
        QTimer::singleShot(0, FForm.get(), [this] { FForm->StopBtnClick(); });
    });
    bool playingWhenCommanded = false;
    QTimer::singleShot(0, FForm.get(), [&] {
        playingWhenCommanded = project->playback()->playMode() == apmLoopForward;
        FForm->triggerItem("miNumberOfFrames");
    });
    FForm->triggerItem("miLoopAnimationForward");
    letTimePass();
    ASSERT_TRUE(playingWhenCommanded);
    ASSERT_TRUE(asked);
    EXPECT_FALSE(playingWhileAsked);
    EXPECT_EQ(playbackFrameWhileAsked, -1) << "the playback shows no frame of its own any more";
    EXPECT_FALSE(project->playback()->isAnimationRunning());
}

// Closing the program while an animation plays is refused with its own message, and the program
// goes on playing; once stopped, it closes.
TEST_F(MainWindowProgramTest, ClosingWhileAnAnimationPlaysIsRefusedWithItsMessage)
{
    TProject *project = open(writeProject(QStringLiteral("frames.klp"), 32, 24, 4));
    ASSERT_NE(project, nullptr);
    ASSERT_NE(project->playback(), nullptr);
    bool closed = true;
    bool playingAfterwards = false;
    answerMessageBox();
    QTimer::singleShot(0, FForm.get(), [&] {
        closed = FForm->close();
        playingAfterwards = project->playback()->isAnimationRunning();
        FForm->StopBtnClick();
    });
    FForm->triggerItem("miLoopAnimationForward");
    letTimePass();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(playingAfterwards);
    EXPECT_EQ(FMessageText, getTextValue(QStringLiteral("STRING_CONST.general.error.animationRunningWhileClosingProgram")));
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_EQ(currentProject, project);
    EXPECT_FALSE(project->playback()->isAnimationRunning());
    EXPECT_TRUE(FForm->close());
}

// While a looping playback runs, closing all projects does nothing, and closing one only stops the
// playback: nothing asks, and the project stays.
TEST_F(MainWindowProgramTest, ClosingDuringALoopingPlaybackOnlyStopsIt)
{
    TProject *other = open(writeProject(QStringLiteral("other.klp"), 32, 24, 2));
    TProject *project = open(writeProject(QStringLiteral("frames.klp"), 32, 24, 4));
    ASSERT_NE(other, nullptr);
    ASSERT_NE(project, nullptr);
    ASSERT_NE(project->playback(), nullptr);
    // A stop ends the loop at its next check: the mode tells at once.
    struct TSeen {
        bool looping = false;
        bool closeItemsEnabled = false;
        int32_t projects = 0;
        bool stillOpen = false;
        qsizetype windowsAsked = 0;
    };
    TSeen beforeClosing, afterClosingAll, afterClosingOne;
    const auto look = [&](TSeen &seen) {
        seen.looping = project->playback()->playMode() == apmLoopForward;
        seen.closeItemsEnabled = enabled("miCloseAllProjects") && enabled("miCloseProject");
        seen.projects = projectManager()->getCount();
        seen.stillOpen = projectManager()->exists(project);
    };
    QTimer::singleShot(0, FForm.get(), [&] {
        look(beforeClosing);
        FForm->triggerItem("miCloseAllProjects");
        look(afterClosingAll);
        // Changes that closing would ask about.
        project->setUnsavedChanges(true);
        const qsizetype seenBefore = FAnswerer.seen.size();
        FForm->triggerItem("miCloseProject");
        look(afterClosingOne);
        afterClosingOne.windowsAsked = FAnswerer.seen.size() - seenBefore;
        // A loop nothing stopped ends here.
        if (projectManager()->exists(project) && project->playback()->playMode() == apmLoopForward)
            FForm->StopBtnClick();
    });
    FForm->triggerItem("miLoopAnimationForward");
    letTimePass();
    ASSERT_TRUE(beforeClosing.looping);
    ASSERT_TRUE(beforeClosing.closeItemsEnabled);
    EXPECT_TRUE(afterClosingAll.looping);
    EXPECT_EQ(afterClosingAll.projects, 2);
    EXPECT_FALSE(afterClosingOne.looping);
    EXPECT_TRUE(afterClosingOne.stillOpen);
    EXPECT_EQ(afterClosingOne.projects, 2);
    EXPECT_EQ(afterClosingOne.windowsAsked, 0) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(projectManager()->exists(project));
    EXPECT_FALSE(project->playback()->isAnimationRunning());
    EXPECT_EQ(currentProject, project);
    EXPECT_TRUE(project->unsavedChanges());
}

// --- closing, and the user changing their mind ----------------------------------------------------

enum TCloseWay { cwMainWindow, cwProjectTab, cwAllProjects };
enum TCloseAnswer { caEscape, caCancel };
// What the user has on the canvas when closing: the tool chosen and a change made with it, a
// polygon begun, or pixels waiting in a free transformation.
enum TToolState { tsChosen, tsPolygonBegun, tsTransformationWaiting };

struct TCancelledCloseCase {
    const char *name;
    TCloseWay way;
    TCloseAnswer answer;
    TToolState tool;
};

void PrintTo(const TCancelledCloseCase &row, std::ostream *out)
{
    *out << row.name;
}

class CancelledCloseTest : public MainWindowProgramTest, public ::testing::WithParamInterface<TCancelledCloseCase> {
protected:
    int activeTool() const { return int(toolManager()->getActiveTool(true)->getId()); }
};

// Closing asks about the unsaved change; Escape or Cancel leaves everything as the user had it:
// the project open and changed, the tool chosen, and what the tool was in the middle of.
TEST_P(CancelledCloseTest, KeepsTheToolAndWhatItWasDoing)
{
    const TCancelledCloseCase &row = GetParam();
    TProject *project = open(writeProject(QStringLiteral("work.klp"), 48, 32, 1, false));
    ASSERT_NE(project, nullptr);
    showWhole(*project);
    chooseTool(tlFilledRectangle);
    drag(TPoint(4, 4), TPoint(12, 9));
    letTimePass(1);
    ASSERT_TRUE(project->unsavedChanges());
    switch (row.tool) {
    case tsChosen:
        break;
    case tsPolygonBegun:
        chooseTool(tlPolygon);
        click(Qt::LeftButton, 0.1, 0.1);
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 0.6, 0.2);
        letTimePass(1);
        break;
    case tsTransformationWaiting:
        FForm->triggerItem("miSelectAll");
        FForm->triggerItem("miFreeTransformSelection");
        letTimePass();
        break;
    }
    const int tool = activeTool();
    const bool midOperation = toolManager()->getActiveTool(true)->mustBeFinishedFirst();
    ASSERT_EQ(midOperation, row.tool != tsChosen);

    QString question;
    FAnswerer.answerOnce("QMessageBox", [&question, answer = row.answer](QWidget &window) {
        auto &box = static_cast<QMessageBox &>(window);
        question = box.text();
        if (answer == caCancel) {
            if (QAbstractButton *cancel = box.button(QMessageBox::Cancel))
                cancel->click();
            return;
        }
        QWidget *target = box.focusWidget() ? box.focusWidget() : &box;
        QTest::keyClick(target, Qt::Key_Escape);
    });
    switch (row.way) {
    case cwMainWindow: {
        // As the window system asks when the user clicks the close box.
        QCloseEvent close;
        close.setAccepted(true);
        QCoreApplication::sendEvent(FForm.get(), &close);
        EXPECT_FALSE(close.isAccepted());
        break;
    }
    case cwProjectTab:
        emit FForm->projectTabs()->tabCloseRequested(FForm->getProjectTabIndex(project));
        break;
    case cwAllProjects:
        FForm->triggerItem("miCloseAllProjects");
        break;
    }
    letTimePass();

    EXPECT_FALSE(question.isEmpty()) << "closing did not ask";
    EXPECT_FALSE(applicationClosing);
    EXPECT_TRUE(FForm->isVisible());
    ASSERT_TRUE(projectManager()->exists(project));
    EXPECT_EQ(currentProject, project);
    EXPECT_TRUE(project->unsavedChanges());
    EXPECT_EQ(activeTool(), tool);
    EXPECT_EQ(toolManager()->getActiveTool(true)->mustBeFinishedFirst(), midOperation);
}

INSTANTIATE_TEST_SUITE_P(
    Closing, CancelledCloseTest,
    ::testing::Values(TCancelledCloseCase{"MainWindowEscape", cwMainWindow, caEscape, tsChosen},
                      TCancelledCloseCase{"MainWindowCancel", cwMainWindow, caCancel, tsChosen},
                      TCancelledCloseCase{"MainWindowEscapeMidPolygon", cwMainWindow, caEscape, tsPolygonBegun},
                      TCancelledCloseCase{"MainWindowCancelMidPolygon", cwMainWindow, caCancel, tsPolygonBegun},
                      TCancelledCloseCase{"MainWindowCancelMidTransformation", cwMainWindow, caCancel,
                                          tsTransformationWaiting},
                      TCancelledCloseCase{"ProjectTabEscape", cwProjectTab, caEscape, tsChosen},
                      TCancelledCloseCase{"ProjectTabCancel", cwProjectTab, caCancel, tsChosen},
                      TCancelledCloseCase{"ProjectTabCancelMidPolygon", cwProjectTab, caCancel, tsPolygonBegun},
                      TCancelledCloseCase{"AllProjectsEscape", cwAllProjects, caEscape, tsChosen},
                      TCancelledCloseCase{"AllProjectsCancel", cwAllProjects, caCancel, tsChosen}),
    [](const ::testing::TestParamInfo<TCancelledCloseCase> &info) { return std::string(info.param.name); });

// --- brush pick-up without a layer to take from -------------------------------------------------

// Grabbing the frame with an empty group active says there is nothing to take, not that memory ran
// out, and the brush stays.
TEST_F(MainWindowProgramTest, GrabbingFromAnEmptyGroupSaysThereIsNothingToTake)
{
    TProject *project = open(writeProject(QStringLiteral("frames.klp"), 32, 24, 1));
    ASSERT_NE(project, nullptr);
    FForm->triggerItem("miNewLayerGroup");
    letTimePass();
    ASSERT_EQ(project->getLayerStack().getActiveLayer()->layerType(), TProjectLayer::ltGroup);
    TBitmapBrush *brush = bitmapBrush();
    ASSERT_NE(brush, nullptr);
    const TBrushType type = brush->brushType();
    const int32_t width = brush->width();

    answerMessageBox();
    FForm->triggerItem("miGrabFrameAsBrush");
    letTimePass();
    EXPECT_EQ(FMessageText, getTextValue(QStringLiteral("STRING_CONST.error.noLayersToProcess")));
    EXPECT_EQ(brush->brushType(), type);
    EXPECT_EQ(brush->width(), width);
}

// The pick-up tool on an empty group with another layer selected beside it: the notification
// says there is nothing to take, and the brush stays.
TEST_F(MainWindowProgramTest, PickingUpFromAnEmptyGroupSaysThereIsNothingToTake)
{
    TProject *project = open(writeProject(QStringLiteral("frames.klp"), 32, 24, 1));
    ASSERT_NE(project, nullptr);
    FForm->triggerItem("miNewLayerGroup");
    letTimePass();
    TProjectLayerStack &stack = project->getLayerStack();
    ASSERT_EQ(stack.getActiveLayer()->layerType(), TProjectLayer::ltGroup);
    // The picture's layer stays selected beside the group (a Ctrl click in the layers window).
    for (int32_t i = 0; i < stack.count(); ++i)
        if (stack.layerAt(i)->hasFrames())
            stack.selection().select(i, true);
    stack.storeSelectionStatesToLayers();
    ASSERT_EQ(brushPickupLayerSelection, flsCurrent);
    TBitmapBrush *brush = bitmapBrush();
    ASSERT_NE(brush, nullptr);
    const TBrushType type = brush->brushType();
    const int32_t width = brush->width();
    FForm->toolbox->selectTool(tlRectangularBrushPickup);
    letTimePass(1);
    ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlRectangularBrushPickup);
    ASSERT_TRUE(toolManager()->getActiveTool(true)->canApplyOperation());
    recordNotifications();

    mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 0.1, 0.1);
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 0.1, 0.1);
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, 0.5, 0.5);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 0.5, 0.5);
    letTimePass();
    EXPECT_TRUE(FNotifications.contains(getTextValue(QStringLiteral("STRING_CONST.error.noLayersToProcess"))))
        << FNotifications.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(FNotifications.contains(getTextValue(QStringLiteral("STRING_CONST.0016"))));
    EXPECT_EQ(brush->brushType(), type);
    EXPECT_EQ(brush->width(), width);
}

// --- keys typed into a text field ------------------------------------------------------------------

// The palette's colour field keeps its own editing keys, also Ctrl+A, which two commands of the
// main window share: nothing asks which command gets it, and nothing runs.
TEST_F(MainWindowProgramTest, ATextFieldKeepsItsOwnEditingKeys)
{
    TProject *project = open(writePicture(QStringLiteral("picture.png")));
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(keyboardShortcuts()->hasDuplicate(TShortCut(scCtrl | 'A')));
    TDlgFloatingPalette *palette = TDlgFloatingPalette::instance();
    ASSERT_NE(palette, nullptr);
    if (!palette->isVisible())
        FForm->triggerItem("miShowPaletteWindow");
    letTimePass();
    palette->activateWindow();
    processEventsUntil([palette] { return palette->isActiveWindow(); });
    QLineEdit *field = palette->editWebColor;
    ASSERT_TRUE(field->isVisible() && field->isEnabled());
    field->setFocus();
    ASSERT_TRUE(processEventsUntil([field] { return field->hasFocus(); }));
    TBitmapBrush *brush = bitmapBrush();
    ASSERT_NE(brush, nullptr);
    const TBrushType type = brush->brushType();
    // Whoever asks gets the Enter the user types next.
    FAnswerer.answerOnce("TDlgChooseDuplicatedKeyboardShortcut", [](QWidget &dialog) {
        QTest::keyClick(&dialog, Qt::Key_Return);
    });

    field->clear();
    QTest::keyClicks(field, QStringLiteral("12ab34"));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    letTimePass(1);
    EXPECT_EQ(field->selectedText(), field->text());
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    // The field shows what is typed in upper case.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("12AB34"));
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(field->text().isEmpty());
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("12AB34"));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(field->text().isEmpty());
    QTest::keyClick(field, Qt::Key_Return);
    letTimePass();

    EXPECT_FALSE(dialogSeen("TDlgChooseDuplicatedKeyboardShortcut"))
        << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(brush->brushType(), type);
    EXPECT_FALSE(project->isPixelSelectionEnabled());
    EXPECT_TRUE(keyboardShortcuts()->hasDuplicate(TShortCut(scCtrl | 'A'))) << "the keys stay as the user set them";
}

// --- keys changed by the user ----------------------------------------------------------------------

// Keys given in the shortcut editor reach the parts of the program that keep a copy of their own:
// the pipette's temporary key and the hint of the playback button of the changed command.
TEST_F(MainWindowProgramTest, KeysChangedInTheEditorReachTheTemporaryPipetteAndTheButtonHints)
{
    TKeyboardShortcuts *shortcuts = keyboardShortcuts();
    ASSERT_NE(shortcuts, nullptr);
    constexpr uint16_t vkF9 = 0x78;
    constexpr uint16_t vkF11 = 0x7A;
    struct TAssignment {
        const char *command;
        Qt::Key key;
        TShortCut shortCut;
    };
    const TAssignment assignments[] = {
        {"shortCutTemporaryPipette", Qt::Key_F9, TShortCut(scCtrl | scShift | scAlt | vkF9)},
        {"miStopAnimation", Qt::Key_F11, TShortCut(scCtrl | scShift | scAlt | vkF11)},
    };
    for (const TAssignment &a : assignments)
        for (const TKeyboardShortcut &entry : shortcuts->shortcuts())
            ASSERT_NE(entry.shortCut, a.shortCut) << "taken by " << entry.name.toStdString();

    // Options, Keyboard shortcuts: each row picked, its key pressed on the list, then OK.
    int assigned = 0;
    FAnswerer.answerOnce("TDlgKeyboardShortCuts", [&](QWidget &window) {
        auto &dialog = static_cast<TDlgKeyboardShortCuts &>(window);
        for (const TAssignment &a : assignments) {
            const int32_t index = shortcuts->findByName(QString::fromLatin1(a.command)).index;
            QTreeWidget *list = dialog.ListViewShortCuts;
            for (int row = 0; row < list->topLevelItemCount(); ++row)
                if (list->topLevelItem(row)->data(0, Qt::UserRole).toInt() == index) {
                    list->setCurrentItem(list->topLevelItem(row));
                    list->setFocus();
                    QTest::keyClick(list, a.key, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
                    ++assigned;
                    break;
                }
        }
        dialog.OkBtn->click();
    });
    FForm->triggerItem("miKeyboradShortCuts");
    letTimePass();
    ASSERT_EQ(assigned, 2) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(shortcuts->findByName(QStringLiteral("shortCutTemporaryPipette")).shortCut, assignments[0].shortCut);
    ASSERT_EQ(shortcuts->findByName(QStringLiteral("miStopAnimation")).shortCut, assignments[1].shortCut);

    auto *pipette = dynamic_cast<TPipetteTool *>(toolManager()->findTool(tlPipette));
    ASSERT_NE(pipette, nullptr);
    EXPECT_EQ(pipette->temporaryActivationShortCut(), assignments[0].shortCut);
    QToolButton *stop = FForm->findChild<QToolButton *>(QStringLiteral("StopBtn"));
    ASSERT_NE(stop, nullptr);
    const QString shown = QLatin1Char('(') + shortCutToText(assignments[1].shortCut) + QLatin1Char(')');
    EXPECT_TRUE(stop->toolTip().contains(shown)) << stop->toolTip().toStdString() << " lacks " << shown.toStdString();
    EXPECT_EQ(stop->toolTip().count(QLatin1Char('(')), 1) << stop->toolTip().toStdString();
}

} // namespace
