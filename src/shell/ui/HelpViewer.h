#pragma once

#include "core/ui/BaseForm.h"

#include <QString>
#include <QUrl>

#include <functional>

class QPushButton;
class QTextBrowser;

// The help window: the program's own HTML pages (program folder "help/") with back, forward,
// contents and index. One window for the whole program; it reads local files only.
class THelpViewer : public TBaseForm {
    Q_OBJECT

public:
    explicit THelpViewer(QWidget *parent = nullptr);
    ~THelpViewer() override;

    // Shows the page (a page name such as "layersPrimer.htm"); the contents when it is missing.
    void showPage(const QString &topic);
    // The page shown ("" before the first).
    QString currentTopic() const;

    QPushButton *btnBack;
    QPushButton *btnForward;
    QPushButton *btnContents;
    QPushButton *btnIndex;
    QTextBrowser *browser;

protected:
    void FormClose() override;

private:
    void updateButtons();
};

// The page of the window's class (the window the widget is in); "main.htm" for other windows.
QString getHelpTopicForForm(const QWidget *form);
// The page in the help window, or in the browser when the preferences ask for help from the web
// site.
void showHelpTopic(const QString &topic);
void showHelpContents();
void showHelpIndex();
// Opens the page's address in the desktop's browser (the local page while no web server is set).
void showOnlineHelp(const QString &topic);
// The help page of the window the user works in (the active window).
void showHelpForActiveWindow();

// The open help window; null when none is open.
THelpViewer *helpViewer();
void closeHelpViewer();
// How an address is opened in the browser (default: the desktop's services); for tests.
void setHelpUrlOpener(std::function<void(const QUrl &url)> opener);
// Opens a web page of the maker in the browser (through the opener when one is set).
void openWebPage(const QUrl &url);
