#include "core/ui/ControlStringLists.h"

#include <QComboBox>
#include <QListWidget>
#include <QPointer>

#include <algorithm>

namespace {

// The "Items" list of a control with count() items, read and written an item text at a time.
// Only the texts change: the items keep their data and the selection.
template <class Control, class Text, class SetText>
TStringListProperty itemsProperty(Control *control, Text text, SetText setText)
{
    QPointer<Control> guard(control);
    return {QStringLiteral("Items"),
            [guard, text] {
                QStringList lines;
                if (guard)
                    for (int i = 0; i < guard->count(); ++i)
                        lines << text(*guard, i);
                return lines;
            },
            [guard, setText](const QStringList &lines) {
                if (!guard)
                    return;
                const int count = std::min<int>(guard->count(), int(lines.size()));
                for (int i = 0; i < count; ++i)
                    setText(*guard, i, lines.at(i));
            }};
}

} // namespace

void controlStringListProperties(QObject *component, std::vector<TStringListProperty> &lists)
{
    if (auto *combo = qobject_cast<QComboBox *>(component))
        lists.push_back(itemsProperty(
            combo, [](const QComboBox &box, int i) { return box.itemText(i); },
            [](QComboBox &box, int i, const QString &line) { box.setItemText(i, line); }));
    else if (auto *list = qobject_cast<QListWidget *>(component))
        lists.push_back(itemsProperty(
            list, [](const QListWidget &box, int i) { return box.item(i)->text(); },
            [](QListWidget &box, int i, const QString &line) { box.item(i)->setText(line); }));
}
