/*
 * Tests the home screen twice over: as a frame on its own, and inside a main window with its menu
 * commands. In the first fixture the frame's actions are replaced by recorders, so clicking a
 * button or link adds a line to loaded, errors or opened and no file is really loaded. Its input
 * comes from files written into a temporary home (session, news, version information) and from the
 * global recentFiles. The frame takes these in when initialize is called, so a test writes the
 * file first and then calls initialize again. The second fixture starts the model, builds the form
 * with its tool windows and works through menu items, and takes everything down in the reverse
 * direction.
 */
#include <gtest/gtest.h>

#include "../ProgramEndChecks.h"
#include "ProgramTestHome.h"
#include "TestFiles.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "core/WidgetTestApplication.h"
#include "shell/LastSession.h"
#include "shell/UpdateChecker.h"
#include "shell/ui/FrameHomeScreen.h"
#include "shell/ui/StartupWindows.h"
#include "shell/ui/DlgFrameCount.h"
#include "canvas/CanvasWindowState.h"
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "canvas/ui/MagnifyWindow.h"
#include "core/ApplicationState.h"
#include "fileio/ProjectManager.h"
#include "mainwindow/ui/MainForm.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "shell/ModelStartup.h"

#include <QAction>
#include <QApplication>
#include <QSpinBox>
#include <QTabBar>
#include <QTimer>

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringConverter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QUrl>

namespace {

class HomeScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        FHome.markStartedBefore();
        // The frame's default news text is looked up in this table, so it has to be there before a
        // frame is initialized.
        initializeTextTable();
        QDir().mkpath(getUserDataFolder());
        QDir().mkpath(getSettingsFolder());
        // The recent-files list belongs to the whole program: it is kept aside and emptied here,
        // and put back in TearDown.
        FOldRecent = recentFiles;
        recentFiles.clear();
        THomeScreenActions actions;
        // The prefix records which action was called, so one list shows both the kind of loading
        // and its order.
        actions.loadFile = [this](const QString &name) { loaded << QStringLiteral("file:") + name; };
        actions.loadProject = [this](const QString &name) { loaded << QStringLiteral("project:") + name; };
        // The returned text is the error to report. A test sets brushError beforehand to play a
        // failed load.
        actions.loadBrushContainer = [this](const QString &name) {
            loaded << QStringLiteral("brushes:") + name;
            return brushError;
        };
        actions.showError = [this](const QString &text) { errors << text; };
        actions.openUrl = [this](const QUrl &url) { opened << url.toString(); };
        setHomeScreenActions(actions);
    }
    void TearDown() override
    {
        // The recorders point into this fixture and must not stay installed after it.
        setHomeScreenActions({});
        // The version test leaves its last update checker running; this ends it.
        finalizeUpdateChecker();
        recentFiles = FOldRecent;
        finalizeTextTable();
    }

    // A file that exists in the test folder.
    QString existing(const QString &name)
    {
        const QString path = FHome.filePath(name);
        // One byte is enough: the tests need the file to exist, and its loading is merely
        // recorded.
        writeFileBytes(path, "x");
        return path;
    }
    void writeSession(const QByteArray &ini) { writeFileBytes(getSessionFileName(), ini); }

    TProgramTestHome FHome;
    TScriptedDialogService dialogs;
    // Declared after dialogs, so it is destroyed before the service it points to.
    TDialogServiceInstaller installer{&dialogs};
    QStringList loaded;
    QStringList errors;
    QStringList opened;
    QString brushError;

private:
    QStringList FOldRecent;
};

TEST_F(HomeScreenTest, SessionFileReadsOnlyTheEntriesPresent)
{
    struct Case {
        const char *name;
        QByteArray ini;
        // The count the file states, not the number of files found: with no entry at position 1 it
        // stays 3 for two files. A negative or unreadable count becomes 0.
        int32_t count;
        // In the order of the position numbers, not of the lines: with file.1 written before
        // file.0 the result is still a, b. Positions must be numbers from 0 up to below the count,
        // so 7 with a count of 1, -1 and x are dropped. The huge count shows that reading must not
        // step through every position up to it.
        QStringList files;
    };
    const Case cases[] = {
        {"three projects, the second never saved",
         "[projects]\r\ncount=3\r\nproject.file.0=/p/a.klp\r\nproject.image.2=/p/c.png\r\n", 3,
         {"/p/a.klp", "/p/c.png"}},
        {"the project file wins over the animation",
         "[projects]\r\ncount=2\r\nproject.animation.1=/p/b.gif\r\nproject.file.1=/p/b.klp\r\n"
         "project.animation.0=/p/a.flc\r\n",
         2, {"/p/a.flc", "/p/b.klp"}},
        {"a huge count", "[projects]\r\ncount=2147483647\r\nproject.file.1=/p/b.klp\r\nproject.file.0=/p/a.klp\r\n",
         2147483647, {"/p/a.klp", "/p/b.klp"}},
        {"a negative count", "[projects]\r\ncount=-5\r\nproject.file.0=/p/a.klp\r\n", 0, {}},
        {"a count that is no number", "[projects]\r\ncount=many\r\nproject.file.0=/p/a.klp\r\n", 0, {}},
        {"entries beyond the count", "[projects]\r\ncount=1\r\nproject.file.0=/p/a.klp\r\nproject.file.7=/p/h.klp\r\n",
         1, {"/p/a.klp"}},
        {"damaged position keys",
         "[projects]\r\ncount=3\r\nproject.file.-1=/p/x.klp\r\nproject.file.x=/p/y.klp\r\nproject.file.2=/p/c.klp\r\n", 3,
         {"/p/c.klp"}},
    };
    for (const Case &c : cases) {
        writeSession(c.ini);
        const TSessionContents session = readSessionFile(getSessionFileName());
        EXPECT_EQ(session.count, c.count) << c.name;
        EXPECT_EQ(session.files, c.files) << c.name;
    }
    // A missing file reads like an empty session.
    EXPECT_EQ(readSessionFile(FHome.filePath("missing.cfg")).count, 0);
}

TEST_F(HomeScreenTest, SessionFileWithByteOrderMarkIsReadInItsEncoding)
{
    // The letter outside ASCII shows up a wrong decoding, which plain names would hide.
    const QString text = QStringLiteral("[projects]\r\ncount=1\r\nproject.file.0=/p/\u00e4rger.klp\r\n"
                                        "[brushes]\r\nbrushContainer=/p/b.brc\r\n");
    // The encoder puts the mark in front of the text itself; the UTF-8 case below adds its three
    // bytes by hand.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    writeSession(QByteArray(utf16(text)));
    TSessionContents session = readSessionFile(getSessionFileName());
    EXPECT_EQ(session.files, QStringList{QStringLiteral("/p/\u00e4rger.klp")});
    EXPECT_EQ(session.brushContainer, QStringLiteral("/p/b.brc"));
    writeSession(QByteArray("\xEF\xBB\xBF") + text.toUtf8());
    session = readSessionFile(getSessionFileName());
    EXPECT_EQ(session.files, QStringList{QStringLiteral("/p/\u00e4rger.klp")});
}

TEST_F(HomeScreenTest, RestoringTheSessionLoadsItsFilesAndDeletesIt)
{
    // Position 1 has no entry, as for a project that was never saved; it is passed over.
    writeSession("[projects]\r\ncount=3\r\nproject.file.0=/p/a.klp\r\nproject.animation.2=/p/c.gif\r\n"
                 "[brushes]\r\nbrushContainer=/p/b.brc\r\n");
    // Set before the click, so that the brushes fail while the two files load.
    brushError = QStringLiteral("damaged brushes");
    TFrameHomeScreen home;
    home.initialize();
    EXPECT_TRUE(home.btnLoadPreviousSession->isEnabled());
    home.btnLoadPreviousSession->click();
    // Files come first, by position, then the brushes. The project file goes through loadFile as
    // well, not through loadProject.
    EXPECT_EQ(loaded, (QStringList{"file:/p/a.klp", "file:/p/c.gif", "brushes:/p/b.brc"}));
    EXPECT_EQ(errors, QStringList{"damaged brushes"});
    // The session is used up even though its brushes could not be loaded.
    EXPECT_FALSE(QFile::exists(getSessionFileName()));
    // The button's state is worked out in initialize, so the frame has to look again after the
    // file has gone.
    home.initialize();
    EXPECT_FALSE(home.btnLoadPreviousSession->isEnabled());

    // Nothing to restore: nothing happens.
    loaded.clear();
    // The handler is called directly, because click does nothing on a disabled button.
    home.btnLoadPreviousSessionClick();
    EXPECT_TRUE(loaded.isEmpty());
}

TEST_F(HomeScreenTest, SessionWithCountZeroLoadsNothingAndStays)
{
    // A count of -3 is read as 0, so both cases take the same way in spite of the entry at
    // position 0.
    for (const QByteArray &count : {QByteArray("0"), QByteArray("-3")}) {
        writeSession("[projects]\r\ncount=" + count + "\r\nproject.file.0=/p/a.klp\r\n");
        // Just the file loader is given; the empty functions would throw if they were called.
        loadPreviousSession({[this](const QString &name) { loaded << name; }, {}, {}});
        EXPECT_TRUE(loaded.isEmpty()) << count.constData();
        // With nothing to load the file is kept, unlike after a restore.
        EXPECT_TRUE(QFile::exists(getSessionFileName())) << count.constData();
    }
}

TEST_F(HomeScreenTest, RecentFilesAreSplitIntoProjectsAndOtherFiles)
{
    const QString a = existing("a.klp");
    // The ending is compared without regard to case, so this counts as a project.
    const QString b = existing("B.KLP");
    const QString picture = existing("picture.png");
    // Has klp in its name but not as its ending, so it belongs to the other files.
    const QString named = existing("klp.gif");
    // Six entries: gone.klp does not exist and a appears twice, which leaves two projects and two
    // other files.
    recentFiles = {a, picture, FHome.filePath("gone.klp"), b, named, a};
    TFrameHomeScreen home;
    home.resize(800, 600);
    home.initialize();
    EXPECT_EQ(home.FRecentProjectFiles, (QStringList{a, b}));
    EXPECT_EQ(home.FRecentOtherFiles, (QStringList{picture, named}));
    EXPECT_EQ(home.listBoxRecentProjects->count(), 2);
    EXPECT_EQ(home.listBoxRecentOtherFiles->count(), 2);
    // The missing file and the later copy left the recent-files list.
    EXPECT_EQ(recentFiles, (QStringList{a, picture, b, named}));
    EXPECT_FALSE(home.btnLoadPreviousSession->isEnabled());

    // Selecting enables loading; the selection loads top to bottom.
    EXPECT_FALSE(home.btnLoadSelectedProjects->isEnabled());
    // Selected from the bottom up on purpose: the loading below still follows the order of the
    // list.
    home.listBoxRecentProjects->item(1)->setSelected(true);
    home.listBoxRecentProjects->item(0)->setSelected(true);
    EXPECT_TRUE(home.btnLoadSelectedProjects->isEnabled());
    EXPECT_FALSE(home.btnLoadSelectedOtherFiles->isEnabled());
    home.btnLoadSelectedProjects->click();
    // These go through loadProject, while the other list uses loadFile.
    EXPECT_EQ(loaded, (QStringList{"project:" + a, "project:" + b}));

    // Enter in the other list loads its selection as files.
    loaded.clear();
    home.listBoxRecentOtherFiles->item(1)->setSelected(true);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Delivered straight to the list, so neither the focus nor a visible window is needed.
    QApplication::sendEvent(home.listBoxRecentOtherFiles, &enter);
    EXPECT_EQ(loaded, QStringList{"file:" + named});
}

TEST_F(HomeScreenTest, NewsLinksOpenOnlyWebAndMailAddresses)
{
    TFrameHomeScreen home;
    const std::pair<const char *, bool> cases[] = {
        {"https://example.org/news", true}, {"http://example.org/", true}, {"mailto:news@example.org", true},
        {"HTTPS://example.org/x", true},    {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"ftp://example.org/", false},      {"news.html", false},          {"http:///nohost", false},
        {"smb://server/share", false},
    };
    for (const auto &[address, opens] : cases) {
        // Emptied for each address, so the size is 1 or 0 for this one alone.
        opened.clear();
        home.newsLinkClicked(QUrl(QString::fromLatin1(address)));
        EXPECT_EQ(opened.size(), opens ? 1 : 0) << address;
    }
}

TEST_F(HomeScreenTest, NewsFollowsTheStyleAndFallsBackToTheDesignTimeText)
{
    TFrameHomeScreen home;
    home.initialize();
    const QString none = getTextValue(QStringLiteral("STRING_CONST.homeScreen.news.none"));
    // The home is new and has no news file yet.
    EXPECT_EQ(home.newsDisplay->toPlainText(), none);

    // Colour 1 of the table, 10/10/10, is the placeholder for the style's own text colour; colour
    // 2 is an ordinary red that must be kept.
    writeFileBytes(getNewsFileName(), "{\\rtf1{\\colortbl ;\\red10\\green10\\blue10;\\red200\\green0\\blue0;}"
                                      "\\cf1 Plain \\cf2 red\\par {\\field{\\*\\fldinst{HYPERLINK "
                                      "\"https://example.org/\"}}{\\fldrslt{site}}}}");
    home.initialize();
    QTextDocument *document = home.newsDisplay->document();
    // The space after a control word ends that word and is not text, and the paragraph mark
    // becomes the line break.
    EXPECT_EQ(document->toPlainText(), QStringLiteral("Plain red\nsite"));
    const QColor font = home.newsDisplay->palette().color(QPalette::Text);
    QTextCursor cursor(document);
    // A cursor gives the format of the character before it. In "Plain red", line break, "site",
    // position 2 is the l of Plain, 8 the e of red and 12 the i of site.
    cursor.setPosition(2);
    EXPECT_EQ(cursor.charFormat().foreground().color(), font);
    cursor.setPosition(8);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(200, 0, 0));
    cursor.setPosition(12);
    EXPECT_EQ(cursor.charFormat().anchorHref(), QStringLiteral("https://example.org/"));

    // Without the placeholder the colours stay as written.
    writeFileBytes(getNewsFileName(), "{\\rtf1{\\colortbl ;\\red0\\green0\\blue255;}\\cf1 Blue}");
    home.initialize();
    // Taken anew, since initialize has filled the display with other text.
    cursor = QTextCursor(home.newsDisplay->document());
    cursor.setPosition(2);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(0, 0, 255));

    // A news file that is no rich text leaves the design-time text.
    writeFileBytes(getNewsFileName(), "<html>not rich text</html>");
    home.initialize();
    // The blue text of the step before has to be gone too, not just the unreadable file ignored.
    EXPECT_EQ(home.newsDisplay->toPlainText(), none);
}

TEST_F(HomeScreenTest, VersionNoticeAppearsOnlyWithANewerVersion)
{
    TFrameHomeScreen home;
    home.initialize();
    // The frame is never shown, so isVisible would be false in every case; isVisibleTo asks
    // whether the panel would show along with it.
    EXPECT_FALSE(home.panelNewVersionAvailable->isVisibleTo(&home)); // no update checker

    const QString oldVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("8.2.0.123"));
    struct Case {
        const char *latest;
        const char *url;
        bool shown;
        // Separate from shown: a notice with a file address appears, but clicking it opens
        // nothing.
        int opens;
    };
    const Case cases[] = {{"8.3", "https://example.org/get", true, 1},
                          {"8.3", "file:///tmp/setup", true, 0},
                          {"8.2.0.123", "https://example.org/get", false, 0}};
    for (const Case &c : cases) {
        writeFileBytes(getVersionInfoFileName(), QByteArray("[version]\r\nlatest=") + c.latest +
                                                     "\r\n[config]\r\ndownloadUrl=" + c.url + "\r\n");
        // The checker is ended and started again after the file is written, so that it takes in
        // this case's version and address; only then does the frame ask it.
        finalizeUpdateChecker();
        initializeUpdateChecker();
        home.initialize();
        EXPECT_EQ(home.panelNewVersionAvailable->isVisibleTo(&home), c.shown) << c.latest;
        opened.clear();
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        // The release goes to the panel even when it is hidden, so the last case also shows that a
        // hidden notice opens nothing.
        QApplication::sendEvent(home.panelNewVersionAvailable, &release);
        EXPECT_EQ(opened.size(), c.opens) << c.url;
    }
    QCoreApplication::setApplicationVersion(oldVersion);
}

// The commands in the main window: the home screen item, the number of frames, the tips stage.
class HomeScreenCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        FHome.markStartedBefore();
        // A copy of the program-wide presets, put back in TearDown because tests change them.
        FAppPresets = appPresets;
        // The model has to be up before the form is made, and it is shut down after the form has
        // gone.
        startUpModel();
        // These flags belong to the program and may still be set from an earlier test.
        applicationClosing = false;
        applicationReady = false;
        homeScreenVisible = false;
        registerStartupWindows();
        FForm = std::make_unique<TMainForm>();
        FCanvas = new TmagnifyWindow(FForm.get()); // owned by the form
        auto *preview = new TAnimationWindow(FForm.get()); // owned by the form
        FForm->setToolWindows(FCanvas, preview);
        // Comes after the tool windows are set and adds the menu items that the tests trigger.
        installStartupWindowCommands(*FForm);
        FForm->resize(1000, 760);
        FForm->show();
    }
    void TearDown() override
    {
        // A form that is already closing is not asked a second time.
        if (FForm && !applicationClosing) {
            // Closing may ask questions, for instance about a changed project; each gets a No, up
            // to eight of them.
            for (int i = 0; i < 8; ++i)
                FDialogs.queueMessageResult(mrNo);
            FForm->FormCloseQuery();
        }
        // The form takes the canvas and the preview with it, so FCanvas is not to be used from
        // here on.
        FForm.reset();
        unregisterStartupWindows();
        shutDownModel();
        applicationClosing = false;
        applicationReady = false;
        homeScreenVisible = false;
        appPresets = FAppPresets;
        // Stands last, so that messages which came up during the closing are looked at too.
        FEndChecks.check(FDialogs.unexpectedMessages());
    }

    // Gives null when the canvas holds no home screen; to be called only while the form lives.
    TFrameHomeScreen *homeScreen() const { return FCanvas->FHomeScreenFrame->findChild<TFrameHomeScreen *>(); }

    TProgramTestHome FHome;
    TProgramEndChecks FEndChecks;
    TScriptedDialogService FDialogs;
    // Follows FDialogs, which it points to, and so is destroyed before it.
    TDialogServiceInstaller FInstaller{&FDialogs};
    std::unique_ptr<TMainForm> FForm;
    TmagnifyWindow *FCanvas = nullptr;

private:
    TAppPresets FAppPresets;
};

TEST_F(HomeScreenCommandsTest, HomeScreenItemShowsAndHidesTheHomeTab)
{
    // The frame is already in the canvas before the command shows it.
    ASSERT_NE(homeScreen(), nullptr);
    FForm->triggerItem("miShowHome");
    EXPECT_TRUE(homeScreenVisible);
    // The home screen has a tab of its own although no project is open.
    ASSERT_EQ(FForm->projectTabs()->count(), 1);
    EXPECT_TRUE(FCanvas->isVisible());
    EXPECT_TRUE(homeScreen()->isVisibleTo(FCanvas));
    EXPECT_TRUE(FCanvas->drawingAreaFrame->isHidden());

    // The same item switches back, and its tab goes with it.
    FForm->triggerItem("miShowHome");
    EXPECT_FALSE(homeScreenVisible);
    EXPECT_EQ(FForm->projectTabs()->count(), 0);
}

TEST_F(HomeScreenCommandsTest, NumberOfFramesChangesTheFrameCount)
{
    // The item was registered after the main window locked its project menus; a project unlocks it.
    QAction *item = FForm->menuItem(QStringLiteral("miNumberOfFrames"));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
    TProject *project = projectManager()->createNewProject(16, 16, 3, false, false);
    ASSERT_NE(project, nullptr);
    // Making the project current is what unlocks the item.
    FForm->switchProject(project, false);
    ASSERT_TRUE(item->isEnabled());
    struct Case {
        int typed;
        bool accepted; // out of range: OK refuses and the dialog stays until Cancel
        int32_t frames;
    };
    // The cases build on one another: 7 is taken, 0 and 12000 are refused and leave 7 in place,
    // then 2 is taken. Changing the order changes the expected frames.
    for (const Case c : {Case{7, true, 7}, Case{0, false, 7}, Case{12000, false, 7}, Case{2, true, 2}}) {
        int shownCount = -1;
        bool stayedOpen = false;
        // Set up before the item is triggered, since the modal dialog holds up this function until
        // it closes; the timer fires inside the dialog's own loop.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<TDlgFrameCount *>(QApplication::activeModalWidget());
            // If no dialog came up, shownCount stays at -1 and the comparison below fails.
            if (!dialog)
                return;
            shownCount = dialog->FrameSpin->value();
            dialog->FrameSpin->setValue(c.typed);
            dialog->OKBtnClick();
            stayedOpen = dialog->isVisible();
            // A refused number leaves the dialog open, and without this click the triggered
            // command would not return.
            if (stayedOpen)
                dialog->BitBtn2->click();
        });
        const int32_t before = project->getFrameCount();
        FForm->triggerItem("miNumberOfFrames");
        EXPECT_EQ(shownCount, before) << c.typed;
        EXPECT_EQ(stayedOpen, !c.accepted) << c.typed;
        EXPECT_EQ(project->getFrameCount(), c.frames) << c.typed;
    }
}

TEST_F(HomeScreenCommandsTest, StagedStartUpShowsTheTipsOnlyWhenWanted)
{
    for (const bool wanted : {false, true}) {
        int shown = 0;
        // The hook counts the calls, so a round can tell one showing from none.
        FForm->setStartupTipsHook([&shown] { ++shown; });
        // Both rounds use the same form, so the stage is opened again for the second one.
        FForm->FTipsProcessedOnStartUp = false;
        // The other stages are marked as done, so that a single call gets as far as the tips.
        FForm->FStartupAppStateMigrationDone = true;
        FForm->FStartupShortcutMigrationDone = true;
        FForm->FStartupWindoRearrangementDone = true;
        appPresets.windowRearrangeRequired = false;
        preferences.showStartupTips = wanted;
        preferences.NewOnStartup = false;
        FForm->executeStartupOperation();
        // The stage counts as done even when the tips were not wanted; the number of calls tells
        // the two cases apart.
        EXPECT_TRUE(FForm->FTipsProcessedOnStartUp);
        EXPECT_EQ(shown, wanted ? 1 : 0);
    }
}

} // namespace
