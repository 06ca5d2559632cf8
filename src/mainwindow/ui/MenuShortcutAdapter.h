#pragma once

#include "core/KeyboardShortcutLookup.h"

#include <QPointer>

#include <memory>
#include <vector>

class QAction;
class QMenuBar;

// The main menu as the shortcut list reads and writes it: the menu bar is the root (no name), its
// menus and their items the children, a submenu's items below its menuAction. The tree is taken
// when the adapter is made; make a new one after the menus were rebuilt.
class TMenuShortcutAdapter : public IShortcutMenuItem {
public:
    explicit TMenuShortcutAdapter(QMenuBar &menuBar);
    ~TMenuShortcutAdapter() override;
    TMenuShortcutAdapter(const TMenuShortcutAdapter &) = delete;
    TMenuShortcutAdapter &operator=(const TMenuShortcutAdapter &) = delete;

    QString name() const override;
    QString caption() const override;
    QString hint() const override;
    int32_t tag() const override;
    int32_t groupIndex() const override;
    bool isVisible() const override;
    TShortCut shortCut() const override;
    void setShortCut(TShortCut shortCut) override;
    IShortcutMenuItem *parent() const override;
    int32_t count() const override;
    IShortcutMenuItem *item(int32_t index) const override;
    QObject *executionElement() const override;

private:
    class TActionItem;
    std::vector<std::unique_ptr<TActionItem>> FItems;
};
