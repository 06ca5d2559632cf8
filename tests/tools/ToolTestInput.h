#pragma once

// Keyboard input for the tool tests: a table of named shortcuts to install as the shortcut
// lookup, and a receiver for synthetic key events.

#include "core/KeyboardShortcutLookup.h"
#include "core/ShortCut.h"

#include <QEvent>
#include <QObject>
#include <QString>

#include <map>

namespace tooltest {

class TShortcutTable : public IKeyboardShortcutLookup {
public:
    TShortCut shortCutOfName(const QString &name) const override
    {
        const auto found = table.find(name);
        return found == table.end() ? scNone : found->second;
    }
    std::map<QString, TShortCut> table;
};

// A receiver for key events: sent through the application, they reach the input tracker's filter.
class TKeySink : public QObject {
protected:
    bool event(QEvent *event) override
    {
        return event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ? true : QObject::event(event);
    }
};

} // namespace tooltest
