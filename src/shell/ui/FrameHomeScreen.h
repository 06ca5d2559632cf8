#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QTextBrowser;
class QUrl;

// What the home screen does with the user's choices; a missing function is skipped. The program
// binds them to the main window (installStartupWindowCommands); tests put in their own.
struct THomeScreenActions {
    std::function<void()> newProject;
    std::function<void()> openLoadProjectDialog;
    std::function<void(const QString &fileName)> loadProject;
    std::function<void(const QString &fileName)> loadFile;
    // Answers an error text, "" on success (none while no brush container exists).
    std::function<QString(const QString &fileName)> loadBrushContainer;
    std::function<void(const QString &errorText)> showError;
    // Opens an address in the browser (default: the desktop's handler).
    std::function<void(const QUrl &url)> openUrl;
};
void setHomeScreenActions(THomeScreenActions actions);
THomeScreenActions &homeScreenActions();

// The home screen the canvas window shows while no project is open: buttons for a new project,
// loading one and restoring the last session, the notice of a newer version, the recently used
// projects and other files, and the news of the update check.
class TFrameHomeScreen : public QWidget {
    Q_OBJECT

public:
    explicit TFrameHomeScreen(QWidget *parent = nullptr);
    ~TFrameHomeScreen() override;

    // Refreshes everything: news, version notice, restore button and both lists.
    void initialize();
    // The news and the version notice (after an update check ended).
    void updateNews();
    void updateVersionNotice();
    void fillRecentProjects();
    void fillRecentOtherFiles();
    void loadSelectedProjects();
    void loadSelectedOtherFiles();
    void updateLayout();
    void updateLoadButtons();
    // Opens a link of the news: only http, https and mailto addresses go to the desktop.
    void newsLinkClicked(const QUrl &url);
    void panelNewVersionAvailableClick();
    void btnLoadPreviousSessionClick();

    QWidget *panelTopArea = nullptr;
    QPushButton *btnNewProject = nullptr;
    QPushButton *btnLoadProject = nullptr;
    QPushButton *btnLoadPreviousSession = nullptr;
    QLabel *panelNewVersionAvailable = nullptr;
    QWidget *panelClientArea = nullptr;
    QWidget *panelClientLeftArea = nullptr;
    QWidget *panelClientRightArea = nullptr;
    QWidget *panelRecentProjectsArea = nullptr;
    QWidget *panelRecentOtherFilesArea = nullptr;
    QListWidget *listBoxRecentProjects = nullptr;
    QPushButton *btnLoadSelectedProjects = nullptr;
    QListWidget *listBoxRecentOtherFiles = nullptr;
    QPushButton *btnLoadSelectedOtherFiles = nullptr;
    QTextBrowser *newsDisplay = nullptr;

    // The full names behind the list items, index for index.
    QStringList FRecentProjectFiles;
    QStringList FRecentOtherFiles;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillList(QListWidget *list, QStringList &names, bool projects);
    void loadSelected(QListWidget *list, const QStringList &names, bool projects);
    void showDesignTimeNews();
};

// The home screens that exist (the canvas window makes one).
const std::vector<TFrameHomeScreen *> &homeScreens();
