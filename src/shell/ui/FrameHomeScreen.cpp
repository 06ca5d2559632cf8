/*
 * Builds the start panel and connects its buttons, lists and links to replaceable callbacks. A
 * call to initialize brings the panel up to date in one pass: news, version notice, session
 * button, then a clean-up of the recent files before both list boxes are filled from them. The
 * list items show shortened text, so each box has a parallel list of full names that loading looks
 * up by row. The callbacks sit in one static record shared by the panels, and constructor and
 * destructor keep a registry of the living panels.
 */
#include "shell/ui/FrameHomeScreen.h"

#include "core/Folders.h"
#include "core/LanguageFile.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "core/RecentFiles.h"
#include "core/RtfReader.h"
#include "core/TextTable.h"
#include "shell/LastSession.h"
#include "shell/UpdateChecker.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// Holds plain pointers and owns nothing: the constructor adds a panel and the destructor takes it
// out, so an entry does not outlive its panel.
std::vector<TFrameHomeScreen *> liveHomeScreens;

// Must stay in lower case, because fillList compares it with the lowered file name; that way
// "A.KLP" counts as a project too.
const QString projectExtension = QStringLiteral(".klp");
// The news names this colour where the text colour of the style belongs.
const QString newsTextColorEntry = QStringLiteral("\\red10\\green10\\blue10");
// Pixels kept free beside the text when fillList shortens a name to the width of the list.
constexpr int listNameMargin = 30;

THomeScreenActions &currentActions()
{
    // Created on the first call, so the callbacks can be set before a panel exists and do not
    // depend on the order in which static objects are built.
    static THomeScreenActions current;
    return current;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

void setHomeScreenActions(THomeScreenActions value)
{
    // Replaces the whole record: a function left empty in the new value is cleared, not kept from
    // the old one. Existing panels follow at once, since their handlers read the record at the
    // time of the click.
    currentActions() = std::move(value);
}

THomeScreenActions &homeScreenActions()
{
    return currentActions();
}

const std::vector<TFrameHomeScreen *> &homeScreens()
{
    // This is the live list, not a copy. Creating or deleting a panel while looping over it
    // invalidates the iterators.
    return liveHomeScreens;
}

TFrameHomeScreen::TFrameHomeScreen(QWidget *parent) : QWidget(parent)
{
    // An option panel: its components' language-file keys carry its class name.
    setProperty(languageTextRootProperty, true);
    setObjectName(QStringLiteral("FrameHomeScreen"));
    // From here on homeScreens() lists this panel, although its child widgets do not exist until
    // the constructor has gone on.
    liveHomeScreens.push_back(this);

    panelTopArea = new QWidget(this);
    panelTopArea->setObjectName(QStringLiteral("panelTopArea"));
    btnNewProject = new QPushButton(QStringLiteral("New project..."), panelTopArea);
    btnNewProject->setObjectName(QStringLiteral("btnNewProject"));
    btnLoadProject = new QPushButton(QStringLiteral("Load project..."), panelTopArea);
    btnLoadProject->setObjectName(QStringLiteral("btnLoadProject"));
    btnLoadPreviousSession = new QPushButton(QStringLiteral("Restore last session"), panelTopArea);
    btnLoadPreviousSession->setObjectName(QStringLiteral("btnLoadPreviousSession"));
    panelNewVersionAvailable = new QLabel(QStringLiteral("A new version is available. Click here to download it."),
                                          panelTopArea);
    panelNewVersionAvailable->setObjectName(QStringLiteral("panelNewVersionAvailable"));
    panelNewVersionAvailable->setAutoFillBackground(true);
    QPalette green = panelNewVersionAvailable->palette();
    // Deep enough for its white text to read.
    green.setColor(QPalette::Window, QColor(30, 122, 50));
    green.setColor(QPalette::WindowText, Qt::white);
    panelNewVersionAvailable->setPalette(green);
    panelNewVersionAvailable->setMargin(6);
    panelNewVersionAvailable->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter turns a mouse release on it into the click
    // handler.
    panelNewVersionAvailable->installEventFilter(this);
    // Stays hidden until updateVersionNotice finds a checker that reports a newer version.
    panelNewVersionAvailable->hide();
    auto *top = new QHBoxLayout(panelTopArea);
    top->addWidget(btnNewProject);
    top->addWidget(btnLoadProject);
    top->addWidget(btnLoadPreviousSession);
    top->addStretch(1);
    top->addWidget(panelNewVersionAvailable);

    panelClientArea = new QWidget(this);
    panelClientArea->setObjectName(QStringLiteral("panelClientArea"));
    panelClientLeftArea = new QWidget(panelClientArea);
    panelClientLeftArea->setObjectName(QStringLiteral("panelClientLeftArea"));
    panelClientRightArea = new QWidget(panelClientArea);
    panelClientRightArea->setObjectName(QStringLiteral("panelClientRightArea"));

    panelRecentProjectsArea = new QWidget(panelClientLeftArea);
    panelRecentProjectsArea->setObjectName(QStringLiteral("panelRecentProjectsArea"));
    listBoxRecentProjects = new QListWidget(panelRecentProjectsArea);
    listBoxRecentProjects->setObjectName(QStringLiteral("listBoxRecentProjects"));
    // Several rows may be selected, and loadSelected opens them all in one go.
    listBoxRecentProjects->setSelectionMode(QAbstractItemView::ExtendedSelection);
    btnLoadSelectedProjects = new QPushButton(QStringLiteral("Load selected projects"), panelRecentProjectsArea);
    btnLoadSelectedProjects->setObjectName(QStringLiteral("btnLoadSelectedProjects"));
    // Nothing is selected yet; updateLoadButtons takes over as soon as the selection changes or a
    // list is filled.
    btnLoadSelectedProjects->setEnabled(false);
    auto *projects = new QVBoxLayout(panelRecentProjectsArea);
    projects->addWidget(caption(QStringLiteral("Recent projects"), panelRecentProjectsArea));
    projects->addWidget(listBoxRecentProjects, 1);
    projects->addWidget(btnLoadSelectedProjects, 0, Qt::AlignLeft);

    panelRecentOtherFilesArea = new QWidget(panelClientLeftArea);
    panelRecentOtherFilesArea->setObjectName(QStringLiteral("panelRecentOtherFilesArea"));
    listBoxRecentOtherFiles = new QListWidget(panelRecentOtherFilesArea);
    listBoxRecentOtherFiles->setObjectName(QStringLiteral("listBoxRecentOtherFiles"));
    listBoxRecentOtherFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    btnLoadSelectedOtherFiles = new QPushButton(QStringLiteral("Load selected files"), panelRecentOtherFilesArea);
    btnLoadSelectedOtherFiles->setObjectName(QStringLiteral("btnLoadSelectedOtherFiles"));
    btnLoadSelectedOtherFiles->setEnabled(false);
    auto *others = new QVBoxLayout(panelRecentOtherFilesArea);
    others->addWidget(caption(QStringLiteral("Other recent files"), panelRecentOtherFilesArea));
    others->addWidget(listBoxRecentOtherFiles, 1);
    others->addWidget(btnLoadSelectedOtherFiles, 0, Qt::AlignLeft);

    auto *left = new QVBoxLayout(panelClientLeftArea);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(panelRecentProjectsArea, 1);
    left->addWidget(panelRecentOtherFilesArea, 1);

    newsDisplay = new QTextBrowser(panelClientRightArea);
    newsDisplay->setObjectName(QStringLiteral("newsDisplay"));
    newsDisplay->setReadOnly(true);
    // Links open only through newsLinkClicked, never inside the box.
    newsDisplay->setOpenLinks(false);
    newsDisplay->setOpenExternalLinks(false);
    auto *right = new QVBoxLayout(panelClientRightArea);
    right->addWidget(caption(QStringLiteral("News"), panelClientRightArea));
    right->addWidget(newsDisplay, 1);

    auto *client = new QHBoxLayout(panelClientArea);
    client->setContentsMargins(0, 0, 0, 0);
    client->addWidget(panelClientLeftArea, 1);
    client->addWidget(panelClientRightArea, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panelTopArea);
    layout->addWidget(panelClientArea, 1);

    // The callback is tested on each click rather than when connecting, so a function set later
    // still works and a missing one makes the button do nothing.
    connect(btnNewProject, &QPushButton::clicked, this, [] {
        if (currentActions().newProject)
            currentActions().newProject();
    });
    connect(btnLoadProject, &QPushButton::clicked, this, [] {
        if (currentActions().openLoadProjectDialog)
            currentActions().openLoadProjectDialog();
    });
    connect(btnLoadPreviousSession, &QPushButton::clicked, this, &TFrameHomeScreen::btnLoadPreviousSessionClick);
    connect(btnLoadSelectedProjects, &QPushButton::clicked, this, &TFrameHomeScreen::loadSelectedProjects);
    connect(btnLoadSelectedOtherFiles, &QPushButton::clicked, this, &TFrameHomeScreen::loadSelectedOtherFiles);
    // The filter lets Enter load the selection, and the signal keeps the load buttons in step with
    // it. Both lists need both, as the handlers tell them apart by pointer.
    for (QListWidget *list : {listBoxRecentProjects, listBoxRecentOtherFiles}) {
        list->installEventFilter(this);
        connect(list, &QListWidget::itemSelectionChanged, this, &TFrameHomeScreen::updateLoadButtons);
    }
    // The item passed by the signal is ignored: loading goes by the selection, so a double click
    // takes the same path as the button and the Enter key.
    connect(listBoxRecentProjects, &QListWidget::itemDoubleClicked, this, [this] { loadSelectedProjects(); });
    connect(listBoxRecentOtherFiles, &QListWidget::itemDoubleClicked, this, [this] { loadSelectedOtherFiles(); });
    connect(newsDisplay, &QTextBrowser::anchorClicked, this, &TFrameHomeScreen::newsLinkClicked);
    // Gives the box a text until the first updateNews; the same text serves later whenever the
    // news cannot be shown.
    showDesignTimeNews();
}

TFrameHomeScreen::~TFrameHomeScreen()
{
    // Must happen before the object is gone, or callers of homeScreens() would reach a deleted
    // panel. remove only shifts the other entries forward; erase then cuts off the left-over end.
    liveHomeScreens.erase(std::remove(liveHomeScreens.begin(), liveHomeScreens.end(), this), liveHomeScreens.end());
}

void TFrameHomeScreen::showDesignTimeNews()
{
    newsDisplay->setPlainText(getTextValue(QStringLiteral("STRING_CONST.homeScreen.news.none")));
}

void TFrameHomeScreen::initialize()
{
    updateNews();
    updateVersionNotice();
    // Checked anew on each refresh, because the session file comes and goes: a restore deletes it,
    // and the button must then turn grey.
    btnLoadPreviousSession->setEnabled(QFileInfo::exists(getSessionFileName()));
    // Has to come before the two fills, which copy from the recent files; cleaned afterwards, the
    // lists would still show the old entries.
    cleanRecentFiles();
    fillRecentProjects();
    fillRecentOtherFiles();
    updateLayout();
}

// Can be called again at any time, as each run sets the colours and reads the file afresh. Every
// failure ends in the fallback text, so old news does not stay in the box.
void TFrameHomeScreen::updateNews()
{
    // The news follows the style: its window colour as background, its text colour as font.
    QPalette colors = newsDisplay->palette();
    colors.setColor(QPalette::Base, palette().color(QPalette::Window));
    colors.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    newsDisplay->setPalette(colors);
    const QColor font = colors.color(QPalette::Text);

    const QString fileName = getNewsFileName();
    // A missing file simply means no news and is not logged; a file that exists but cannot be
    // opened is.
    if (!QFileInfo::exists(fileName)) {
        showDesignTimeNews();
        return;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        writeLogLine(QStringLiteral("The news file cannot be read: ") + file.errorString());
        showDesignTimeNews();
        return;
    }
    // The file is read up to a size that holds far more than the box shows.
    QByteArray data = file.read(qint64(maxRtfCharacters) * 16);
    // The entry is exchanged in the raw bytes before parsing, and only an exact match is found.
    // With white text, 255 for each part, it becomes \red255\green255\blue255, so text using that
    // colour stays readable on a dark style.
    data.replace(newsTextColorEntry.toLatin1(), QStringLiteral("\\red%1\\green%2\\blue%3")
                                                    .arg(font.red())
                                                    .arg(font.green())
                                                    .arg(font.blue())
                                                    .toLatin1());
    // The reader gets the box's own document, so no further step is needed to show the result.
    QTextDocument *document = newsDisplay->document();
    const TRtfReadResult result = readRtf(data, *document);
    // The fallback text also replaces whatever the reader may have left in the document.
    if (!result.isRtf) {
        writeLogLine(QStringLiteral("The news file holds no rich text: ") + fileName);
        showDesignTimeNews();
    }
}

void TFrameHomeScreen::updateVersionNotice()
{
    const TUpdateChecker *checker = updateChecker();
    // Having no checker counts as having no newer version, so the notice is hidden then as well.
    panelNewVersionAvailable->setVisible(checker && checker->newerVersionAvailable());
}

// Splits the one list of recent files in two: with projects true it takes the names ending in the
// project extension, otherwise all the rest. Each entry thus lands in exactly one of the two
// boxes, in its original order.
void TFrameHomeScreen::fillList(QListWidget *list, QStringList &names, bool projects)
{
    list->clear();
    names.clear();
    // Measured at the time of filling. A viewport of 300 pixels leaves 270 for the text; one of 50
    // would leave 20, so the lower limit of 40 applies.
    const int width = std::max(list->viewport()->width() - listNameMargin, 40);
    for (const QString &entry : recentFiles) {
        const bool isProject = QFileInfo(entry).fileName().toLower().endsWith(projectExtension);
        if (isProject != projects)
            continue;
        // The full name and the shortened item must be added together, because loadSelected uses
        // the row as the index into names.
        names.append(entry);
        list->addItem(list->fontMetrics().elidedText(entry, Qt::ElideMiddle, width));
    }
    // Clearing the list dropped its selection, so the buttons are worked out again here without
    // relying on a selection signal.
    updateLoadButtons();
}

void TFrameHomeScreen::fillRecentProjects()
{
    fillList(listBoxRecentProjects, FRecentProjectFiles, true);
}

void TFrameHomeScreen::fillRecentOtherFiles()
{
    fillList(listBoxRecentOtherFiles, FRecentOtherFiles, false);
}

void TFrameHomeScreen::loadSelected(QListWidget *list, const QStringList &names, bool projects)
{
    // The names are taken first: loading changes the recent-files list and may refill the lists.
    QStringList selected;
    // Goes by row, so files load in list order and not in the order they were clicked. The size
    // check guards the lookup should the box ever hold more rows than names.
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->isSelected() && row < names.size())
            selected.append(names.at(row));
    // Works on the local copy only, so a callback may refill the boxes and the name lists in the
    // middle of the loop. Without a matching callback the names are passed over.
    for (const QString &name : selected) {
        if (projects && currentActions().loadProject)
            currentActions().loadProject(name);
        else if (!projects && currentActions().loadFile)
            currentActions().loadFile(name);
    }
}

void TFrameHomeScreen::loadSelectedProjects()
{
    loadSelected(listBoxRecentProjects, FRecentProjectFiles, true);
}

void TFrameHomeScreen::loadSelectedOtherFiles()
{
    loadSelected(listBoxRecentOtherFiles, FRecentOtherFiles, false);
}

void TFrameHomeScreen::updateLoadButtons()
{
    // Each button depends on its own list alone; a selection in one does not enable the other.
    btnLoadSelectedProjects->setEnabled(!listBoxRecentProjects->selectedItems().isEmpty());
    btnLoadSelectedOtherFiles->setEnabled(!listBoxRecentOtherFiles->selectedItems().isEmpty());
}

void TFrameHomeScreen::updateLayout()
{
    // Two columns of half the width each; the two lists share the left column's height.
    if (auto *client = qobject_cast<QHBoxLayout *>(panelClientArea->layout())) {
        // Index 0 is the left column and 1 the right one, in the order the constructor added them.
        // Equal factors share the width evenly.
        client->setStretch(0, 1);
        client->setStretch(1, 1);
    }
    if (auto *left = qobject_cast<QVBoxLayout *>(panelClientLeftArea->layout())) {
        // Here 0 is the projects area and 1 the area of the other files below it.
        left->setStretch(0, 1);
        left->setStretch(1, 1);
    }
}

void TFrameHomeScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

// Watches the notice label and the two lists. Returning true ends the event here, so the widget
// itself no longer sees it; whatever is not handled goes on to the base class.
bool TFrameHomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == panelNewVersionAvailable && event->type() == QEvent::MouseButtonRelease) {
        panelNewVersionAvailableClick();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Return is the key of the main block and Enter that of the number pad; Qt reports them as
        // different keys.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == listBoxRecentProjects) {
                loadSelectedProjects();
                return true;
            }
            if (watched == listBoxRecentOtherFiles) {
                loadSelectedOtherFiles();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFrameHomeScreen::newsLinkClicked(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // A web link needs a host, so one with only a scheme and a path is dropped. A mailto link has
    // no host and is therefore tested by its scheme alone. Other schemes, such as file, are
    // ignored without a message.
    const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
    if (!url.isValid() || !(web || scheme == QLatin1String("mailto")))
        return;
    if (currentActions().openUrl)
        currentActions().openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

void TFrameHomeScreen::panelNewVersionAvailableClick()
{
    const TUpdateChecker *checker = updateChecker();
    // Asked again at the click, because the checker's state may have changed since the notice was
    // shown.
    if (!checker || !checker->newerVersionAvailable())
        return;
    const QString address = checker->downloadUrl();
    // The address comes from the checker and must pass this test before it reaches the browser; if
    // it fails, the click does nothing.
    if (!isOpenableDownloadUrl(address))
        return;
    const QUrl url(address);
    if (currentActions().openUrl)
        currentActions().openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

void TFrameHomeScreen::btnLoadPreviousSessionClick()
{
    // The loader gets copies of the callbacks as they are at this click. Only loadFile is handed
    // over for opening files, so loadProject plays no part in a restore.
    TSessionLoader loader;
    loader.loadFile = currentActions().loadFile;
    loader.loadBrushContainer = currentActions().loadBrushContainer;
    loader.showError = currentActions().showError;
    loadPreviousSession(loader);
    // The restore deleted the session file; the panel may still be shown when nothing opened.
    if (isVisible())
        initialize();
}
