/*
 * Shows help pages in a single reusable window, or sends the topic to the web browser when the
 * preference asks for online help. The public show functions make that choice first. The local way
 * runs through ensureViewer, which keeps, replaces or creates the window, and then showPage, which
 * reduces the topic to the name of an existing page. The guarded pointer to the window is the
 * shared state; it becomes null by itself when the window is deleted, so callers must expect to
 * find none.
 */
#include "shell/ui/HelpViewer.h"

#include "core/Preferences.h"
#include "shell/HelpTopics.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <utility>

namespace {

QPointer<THelpViewer> openViewer;
// While this is empty, openWebPage uses the desktop's handler.
std::function<void(const QUrl &)> urlOpener;

// The window the help is shown for: while a modal dialog runs, other windows take no input, so
// the help window belongs to the dialog then.
QWidget *viewerOwner()
{
    return QApplication::activeModalWidget();
}

THelpViewer *ensureViewer()
{
    QWidget *owner = viewerOwner();
    // A window opened without an owner cannot serve a modal dialog that asks for help later: null
    // differs from the dialog, so the window is closed and a new one is made as the dialog's
    // child.
    if (openViewer && openViewer->parentWidget() != owner) {
        openViewer->close();
        // Delete-on-close only takes effect later, from the event loop. Deleting here empties
        // openViewer at once, so the next test creates the new window.
        delete openViewer.data();
    }
    if (!openViewer) {
        openViewer = new THelpViewer(owner); // owned by its owner, or deleted when closed
        // With no owner nothing else would free the window. An owned one is only hidden by closing
        // and is used again until its dialog is destroyed.
        if (!owner)
            openViewer->setAttribute(Qt::WA_DeleteOnClose);
        openViewer->loadPosition();
    }
    return openViewer;
}

void showInViewer(const QString &topic)
{
    THelpViewer *viewer = ensureViewer();
    viewer->showPage(topic);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

} // namespace

THelpViewer::THelpViewer(QWidget *parent) : TBaseForm(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Karvello help"));
    setBorderStyle(bsSizeable);
    setModal(false);

    btnBack = new QPushButton(QStringLiteral("Back"), this);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnForward = new QPushButton(QStringLiteral("Forward"), this);
    btnForward->setObjectName(QStringLiteral("btnForward"));
    btnContents = new QPushButton(QStringLiteral("Contents"), this);
    btnContents->setObjectName(QStringLiteral("btnContents"));
    btnIndex = new QPushButton(QStringLiteral("Index"), this);
    btnIndex->setObjectName(QStringLiteral("btnIndex"));
    for (QPushButton *button : {btnBack, btnForward, btnContents, btnIndex}) {
        // Otherwise Enter in the dialog could press one of these buttons. With focus by Tab only,
        // a mouse click on them leaves the keyboard with the page.
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::TabFocus);
    }
    browser = new QTextBrowser(this);
    browser->setObjectName(QStringLiteral("browser"));
    // Links to the web go to the desktop's browser; the pages themselves are local files.
    browser->setOpenExternalLinks(true);
    browser->setSearchPaths({helpFolder()});

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnBack);
    buttons->addWidget(btnForward);
    buttons->addSpacing(12);
    buttons->addWidget(btnContents);
    buttons->addWidget(btnIndex);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser, 1);
    resize(720, 560);

    connect(btnBack, &QPushButton::clicked, browser, &QTextBrowser::backward);
    connect(btnForward, &QPushButton::clicked, browser, &QTextBrowser::forward);
    connect(btnContents, &QPushButton::clicked, this, [this] { showPage(helpContentsPage()); });
    connect(btnIndex, &QPushButton::clicked, this, [this] { showPage(helpIndexPage()); });
    // Both signals lead to updateButtons, which ignores the flag and reads the two states from the
    // browser.
    connect(browser, &QTextBrowser::backwardAvailable, this, [this](bool) { updateButtons(); });
    connect(browser, &QTextBrowser::forwardAvailable, this, [this](bool) { updateButtons(); });
    updateButtons();
}

THelpViewer::~THelpViewer() = default;

void THelpViewer::showPage(const QString &topic)
{
    // Only a page name of the help folder: no path may lead out of it.
    QString page = QFileInfo(topic).fileName();
    // An empty or unknown topic falls back to the contents page. A topic like "../other/page.html"
    // has already been cut to "page.html" and must exist in the help folder under that name.
    if (page.isEmpty() || !QFileInfo::exists(helpPageFileName(page)))
        page = helpContentsPage();
    const QUrl url = QUrl::fromLocalFile(helpPageFileName(page));
    // A page already on show is not set again, so the reader's place in it is kept.
    if (browser->source() != url)
        browser->setSource(url);
    updateButtons();
}

QString THelpViewer::currentTopic() const
{
    return browser->source().isEmpty() ? QString() : QFileInfo(browser->source().toLocalFile()).fileName();
}

void THelpViewer::FormClose()
{
    // Saved before the base class does its part of the closing.
    savePosition();
    TBaseForm::FormClose();
}

void THelpViewer::updateButtons()
{
    btnBack->setEnabled(browser->isBackwardAvailable());
    btnForward->setEnabled(browser->isForwardAvailable());
}

QString getHelpTopicForForm(const QWidget *form)
{
    if (!form)
        return helpContentsPage();
    // Goes up to the top-level window, so a control inside a dialog yields the dialog's topic.
    const QWidget *window = form->window();
    return getHelpTopicForClassName(QString::fromLatin1(window->metaObject()->className()));
}

void showHelpTopic(const QString &topic)
{
    if (preferences.useWebSiteHelp) {
        showOnlineHelp(topic);
        return;
    }
    showInViewer(topic);
}

void showHelpContents()
{
    if (preferences.useWebSiteHelp) {
        showOnlineHelp(helpContentsPage());
        return;
    }
    showInViewer(helpContentsPage());
}

void showHelpIndex()
{
    // The web site has no index page of its own: its contents page leads everywhere.
    if (preferences.useWebSiteHelp) {
        showOnlineHelp(helpContentsPage());
        return;
    }
    showInViewer(helpIndexPage());
}

void openWebPage(const QUrl &url)
{
    if (urlOpener)
        urlOpener(url);
    else
        QDesktopServices::openUrl(url); // a browser that cannot start reports nothing
}

void showOnlineHelp(const QString &topic)
{
    openWebPage(onlineHelpUrl(QFileInfo(topic).fileName()));
}

void showHelpForActiveWindow()
{
    QWidget *window = QApplication::activeModalWidget();
    // A modal dialog comes first, as it is the one taking input. If no window is active either,
    // the null pointer leads to the contents page.
    if (!window)
        window = QApplication::activeWindow();
    // The help window itself asks for the page it shows.
    if (window && window == openViewer.data())
        return;
    showHelpTopic(getHelpTopicForForm(window));
}

THelpViewer *helpViewer()
{
    // Null when no window exists. One owned by a dialog may be returned although it is closed,
    // since closing only hides it.
    return openViewer.data();
}

void closeHelpViewer()
{
    if (openViewer) {
        // Closing comes first so that the window goes through its normal close handling before it
        // is deleted.
        openViewer->close();
        delete openViewer.data();
    }
}

void setHelpUrlOpener(std::function<void(const QUrl &url)> opener)
{
    // An empty function brings back the desktop's handler.
    urlOpener = std::move(opener);
}
