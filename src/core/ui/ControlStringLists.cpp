#include "core/ui/ControlStringLists.h"

#include <QComboBox>
#include <QListWidget>
#include <QPointer>

#include <algorithm>

void controlStringListProperties(QObject *component, std::vector<TStringListProperty> &lists)
{
    if (auto *combo = qobject_cast<QComboBox *>(component)) {
        QPointer<QComboBox> guard(combo);
        lists.push_back({QStringLiteral("Items"),
                         [guard] {
                             QStringList lines;
                             if (guard)
                                 for (int i = 0; i < guard->count(); ++i)
                                     lines << guard->itemText(i);
                             return lines;
                         },
                         [guard](const QStringList &lines) {
                             if (!guard)
                                 return;
                             // Only the texts change: the items keep their data and the selection.
                             const int count = std::min<int>(guard->count(), int(lines.size()));
                             for (int i = 0; i < count; ++i)
                                 guard->setItemText(i, lines.at(i));
                         }});
    } else if (auto *list = qobject_cast<QListWidget *>(component)) {
        QPointer<QListWidget> guard(list);
        lists.push_back({QStringLiteral("Items"),
                         [guard] {
                             QStringList lines;
                             if (guard)
                                 for (int i = 0; i < guard->count(); ++i)
                                     lines << guard->item(i)->text();
                             return lines;
                         },
                         [guard](const QStringList &lines) {
                             if (!guard)
                                 return;
                             const int count = std::min<int>(guard->count(), int(lines.size()));
                             for (int i = 0; i < count; ++i)
                                 guard->item(i)->setText(lines.at(i));
                         }});
    }
}
