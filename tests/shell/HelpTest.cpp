/*
 * Drives the help system from the lookup of a page for a window down to what the user gets to see.
 * A class name leads to a page name, and that page goes either to the help window or to the
 * browser, depending on preferences.useWebSiteHelp and the server address. Both are program-wide
 * settings, so a test sets what it depends on before asking for help. The fixture reads the
 * shipped pages and puts a recorder in place of the browser, so expected addresses are compared in
 * the list opened.
 */
#include <gtest/gtest.h>

#include "ProgramTestHome.h"
#include "core/MessageProcessingTimer.h"
#include "core/Preferences.h"
#include "core/WidgetTestApplication.h"
#include "mainwindow/ui/MainForm.h"
#include "shell/ModelStartup.h"
#include "shell/HelpTopics.h"
#include "shell/UpdateChecker.h"
#include "shell/ui/DlgKeyboardShortCuts.h"
#include "shell/ui/HelpViewer.h"
#include "shell/ui/ShellServices.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTextBrowser>

namespace {

// The macro has to be a plain string literal, since it is joined to the rest of the path at
// compile time.
const QString shippedFolder = QStringLiteral(KARVELLO_TEST_DATA_DIR "/../../data");

// A file that cannot be opened gives an empty string, just as an empty file does, so callers check
// for content.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class HelpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        FHome.markStartedBefore();
        setProgramFolder(shippedFolder);
        // The recorder holds a pointer to this fixture, so TearDown has to take it out again
        // before the fixture goes.
        setHelpUrlOpener([this](const QUrl &url) { opened << url; });
    }
    void TearDown() override
    {
        // The viewer is shared by all requests and would outlive the test; the web site test
        // expects to find none.
        closeHelpViewer();
        setHelpUrlOpener({});
        TUpdateChecker::setServerAddress(QString());
        // The condition never becomes true, so the wait ends by its limit and pending events are
        // handled in the meantime.
        processEventsUntil([] { return false; }, 3);
    }

    QList<QUrl> opened;

private:
    TProgramTestHome FHome;
};

} // namespace

TEST_F(HelpTest, TheTableFindsPagesWithoutRegardToCase)
{
    // Counts entries, not distinct pages: the main form and TmagnifyWindow share workspace.htm.
    // Adding or removing an entry means changing this number.
    EXPECT_EQ(helpPageTable().size(), 75);
    struct Case {
        const char *className;
        const char *page;
    };
    // Names differ from the table in case only, or are not known at all; an unknown name and an
    // empty one both end at the contents page, main.htm.
    const Case cases[] = {
        {"TDlgLayers", "layersPrimer.htm"},
        {"tdlglayers", "layersPrimer.htm"},
        {"TMAINFORM", "workspace.htm"},
        {"TmagnifyWindow", "workspace.htm"},
        {"TDlgEditAudioFile", "audioTrackSettingsDlg.htm"},
        {"TDlgKeyboardShortCuts", "keyboardShortcutsDlg.htm"},
        {"TDlgShortcutChangedInfo", "keyboardShortcuts.htm"},
        {"TDlgNumberEdit", "main.htm"},
        {"TDlgSomethingNew", "main.htm"},
        {"", "main.htm"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(getHelpTopicForClassName(c.className), c.page) << c.className;

    // A window's class is its class as Qt names it; a widget inside asks for its window.
    QWidget plain;
    // A bare QWidget has no entry of its own and gets the contents page.
    EXPECT_EQ(getHelpTopicForForm(&plain), "main.htm");
    TDlgEditKeyboardShortcut editor;
    EXPECT_EQ(getHelpTopicForForm(&editor), "keyboardShortcutsDlg.htm");
    EXPECT_EQ(getHelpTopicForForm(editor.checkBoxCtrl), "keyboardShortcutsDlg.htm");
    // No widget at all is allowed too.
    EXPECT_EQ(getHelpTopicForForm(nullptr), "main.htm");
}

TEST_F(HelpTest, EveryPageOfTheTableIsShippedAndReachableFromTheContents)
{
    // A set, so a page that several classes share is read and checked once.
    QSet<QString> pages;
    for (const QString &page : helpPageTable())
        pages.insert(page);
    pages.insert("main.htm");
    const QString contents = readText(shippedFolder + "/help/main.htm");
    const QString index = readText(shippedFolder + "/help/index.htm");
    ASSERT_FALSE(contents.isEmpty());
    ASSERT_FALSE(index.isEmpty());
    for (const QString &page : pages) {
        const QString text = readText(shippedFolder + "/help/" + page);
        EXPECT_TRUE(text.contains("<h1>")) << page.toStdString();
        // The contents page needs no link to itself, nor one from the index.
        if (page == "main.htm")
            continue;
        EXPECT_TRUE(contents.contains("href=\"" + page + "\"")) << page.toStdString();
        EXPECT_TRUE(index.contains("href=\"" + page + "\"")) << page.toStdString();
    }
    // Every link of the pages leads to a shipped page.
    const QRegularExpression link("href=\"([^\"]+)\"");
    for (const QString &file : QDir(shippedFolder + "/help").entryList({"*.htm"})) {
        auto matches = link.globalMatch(readText(shippedFolder + "/help/" + file));
        while (matches.hasNext()) {
            // The whole text between the quotes is taken as a file name, so a link with an anchor
            // or a web address in a page would fail here.
            const QString target = matches.next().captured(1);
            EXPECT_TRUE(QFile::exists(shippedFolder + "/help/" + target)) << file.toStdString() << " -> " << target.toStdString();
        }
    }
}

TEST_F(HelpTest, TheHelpWindowShowsPagesAndGoesBackAndForward)
{
    preferences.useWebSiteHelp = false;
    showHelpTopic("layersPrimer.htm");
    THelpViewer *viewer = helpViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->currentTopic(), "layersPrimer.htm");
    EXPECT_TRUE(viewer->browser->toPlainText().contains("Layers"));
    // The first page shown has nothing before it in the history.
    EXPECT_FALSE(viewer->btnBack->isEnabled());

    viewer->btnContents->click();
    EXPECT_EQ(viewer->currentTopic(), "main.htm");
    EXPECT_TRUE(viewer->btnBack->isEnabled());
    viewer->btnBack->click();
    EXPECT_EQ(viewer->currentTopic(), "layersPrimer.htm");
    EXPECT_TRUE(viewer->btnForward->isEnabled());
    viewer->btnForward->click();
    EXPECT_EQ(viewer->currentTopic(), "main.htm");
    viewer->btnIndex->click();
    EXPECT_EQ(viewer->currentTopic(), "index.htm");

    // One window for all requests; a missing page or a path out of the folder shows the contents.
    showHelpIndex();
    EXPECT_EQ(helpViewer(), viewer);
    showHelpTopic("noSuchPage.htm");
    EXPECT_EQ(viewer->currentTopic(), "main.htm");
    // This path leaves the folder and comes back into it, so it is accepted and the topic is the
    // bare page name. The next one ends outside and falls back to the contents.
    showHelpTopic("../help/preferencesDlg.htm");
    EXPECT_EQ(viewer->currentTopic(), "preferencesDlg.htm");
    showHelpTopic("../../etc/passwd");
    EXPECT_EQ(viewer->currentTopic(), "main.htm");
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(HelpTest, WebSiteHelpOpensTheBrowserForTopicContentsAndIndex)
{
    preferences.useWebSiteHelp = true;
    // The address ends in a slash, yet the expected links have a single one before the path.
    TUpdateChecker::setServerAddress("https://www.example.org/");
    showHelpTopic("layersPrimer.htm");
    showHelpContents();
    showHelpIndex();
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0].toString(), "https://www.example.org/karvello/docs/onlinehelp/layersPrimer.htm");
    EXPECT_EQ(opened[1].toString(), "https://www.example.org/karvello/docs/onlinehelp/main.htm");
    // On the web the index request opens the contents page, unlike the help window, which has
    // index.htm.
    EXPECT_EQ(opened[2], opened[1]);
    EXPECT_EQ(helpViewer(), nullptr);

    // Without a web server the local page opens in the browser.
    TUpdateChecker::setServerAddress(QString());
    // The preference is still on, so the request goes to the browser and not to the help window.
    showHelpContents();
    ASSERT_EQ(opened.size(), 4);
    EXPECT_TRUE(opened[3].isLocalFile());
    EXPECT_EQ(opened[3].toLocalFile(), helpPageFileName("main.htm"));
}

// The maker's support, tutorial and news pages are on the web server the program is built with;
// without one the three items cannot be used.
TEST_F(HelpTest, WebPageItemsOpenTheMakersPagesOnlyWithAServerAddress)
{
    startUpModel();
    // The address is set before the form is made and its commands are connected, and each round
    // has a new form. The form is gone at the end of the round, before the model is shut down.
    for (const bool withServer : {false, true}) {
        SCOPED_TRACE(withServer);
        TUpdateChecker::setServerAddress(withServer ? QStringLiteral("https://maker.example") : QString());
        TMainForm form;
        connectShellCommands(form);
        for (const char *name : {"miSupport", "miTutorialVideos", "miNews"}) {
            QAction *item = form.menuItem(QString::fromLatin1(name));
            ASSERT_NE(item, nullptr) << name;
            EXPECT_EQ(item->isEnabled(), withServer) << name;
            if (item->isEnabled())
                item->trigger();
        }
    }
    shutDownModel();
    // The round without a server adds nothing, so the three addresses come from the second round.
    ASSERT_EQ(opened.size(), 3);
    QSet<QString> pages;
    for (const QUrl &url : opened) {
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
        EXPECT_EQ(url.host(), QStringLiteral("maker.example"));
        pages.insert(url.path());
    }
    EXPECT_EQ(pages.size(), 3) << "one page each";
}
