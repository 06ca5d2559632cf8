/*
 * Fills a combo box or a menu from the project manager's list of projects. Both functions empty
 * the widget first and rebuild it at each call, so it stays empty while there is no project
 * manager.
 */
#include "fileio/ui/ProjectLists.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QMenu>

#include <algorithm>
#include <memory>

#include "fileio/ProjectManager.h"
#include "project/CurrentProject.h"
#include "project/Project.h"

void fillProjectComboBox(QComboBox *comboBox, bool onlyWithFile)
{
    if (!comboBox)
        return;
    comboBox->clear();
    int32_t currentIndex = -1;
    if (TProjectManager *manager = projectManager()) {
        // A contents width of 150 leaves 120 pixels for the text; a width of 60 would leave 30, so
        // 40 is used.
        const QFontMetrics metrics(comboBox->font());
        // The room for the text is the box's client area less its drop-down button.
        const int width = std::max(comboBox->contentsRect().width() - 30, 40);
        for (const std::unique_ptr<TProject> &project : manager->Projects()) {
            if (onlyWithFile && !project->hasProjectFile())
                continue;
            const QString name = project->fileName();
            comboBox->addItem(metrics.elidedText(name, Qt::ElideMiddle, width), project->integerId);
            comboBox->setItemData(comboBox->count() - 1, name, Qt::ToolTipRole);
            if (project.get() == currentProject)
                currentIndex = comboBox->count() - 1;
        }
    }
    // Qt selects the first item added to an empty box by itself, so -1 has to be set to show no
    // selection.
    comboBox->setCurrentIndex(currentIndex);
}

void fillProjectPopupMenu(QMenu *menu, const std::function<void(int32_t projectId)> &clickHandler)
{
    if (!menu)
        return;
    menu->clear();
    TProjectManager *manager = projectManager();
    if (!manager)
        return;
    for (const std::unique_ptr<TProject> &project : manager->Projects()) {
        QAction *item = menu->addAction(project->getFilenameShortLabel(fnlmImageAnimIfNoProject));
        const int32_t id = project->integerId;
        item->setData(id);
        // The lambda copies handler and id, so neither has to outlive this call. An empty handler
        // is not connected, since calling one throws.
        if (clickHandler)
            QObject::connect(item, &QAction::triggered, menu, [clickHandler, id] { clickHandler(id); });
    }
}
