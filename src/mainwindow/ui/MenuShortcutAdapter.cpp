/*
 * Walks a menu bar's actions once, recursively, and wraps them in nodes that answer the shortcut
 * list's questions from the live QAction. Captions, visibility, tags and keys are therefore read
 * afresh on each call, while the number and order of children stay as they were at construction.
 * New keys go back through setActionShortCut, so the action's code and its shown key change
 * together. The adapter itself is the nameless root, and an index outside a level's range gives
 * nullptr.
 */
#include "mainwindow/ui/MenuShortcutAdapter.h"

#include "mainwindow/ui/FixedMainMenu.h"
#include "mainwindow/ui/MainMenuDefinition.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

class TMenuShortcutAdapter::TActionItem : public IShortcutMenuItem {
public:
    TActionItem(QAction &action, IShortcutMenuItem &parent) : FAction(&action), FParent(parent)
    {
        // Children keep a reference to this node; it stays valid because nodes live on the heap
        // behind unique_ptr and do not move when a vector of them grows.
        if (QMenu *submenu = action.menu())
            for (QAction *child : submenu->actions())
                FItems.push_back(std::make_unique<TActionItem>(*child, *this));
    }

    QString name() const override { return FAction ? FAction->objectName() : QString(); }
    QString caption() const override
    {
        if (!FAction)
            return QString();
        return FAction->isSeparator() ? QStringLiteral("-") : FAction->text();
    }
    QString hint() const override { return FAction ? FAction->statusTip() : QString(); }
    // A property that was not set on the action reads as 0.
    int32_t tag() const override { return FAction ? FAction->property(menuTagProperty).toInt() : 0; }
    int32_t groupIndex() const override { return FAction ? FAction->property(menuGroupIndexProperty).toInt() : 0; }
    bool isVisible() const override { return FAction && FAction->isVisible(); }
    TShortCut shortCut() const override { return actionShortCut(FAction); }
    void setShortCut(TShortCut shortCut) override
    {
        // Separators and submenus carry no key of their own.
        if (FAction && !FAction->isSeparator() && !FAction->menu())
            setActionShortCut(*FAction, shortCut);
    }
    IShortcutMenuItem *parent() const override { return &FParent; }
    int32_t count() const override { return int32_t(FItems.size()); }
    IShortcutMenuItem *item(int32_t index) const override
    {
        return index >= 0 && size_t(index) < FItems.size() ? FItems[size_t(index)].get() : nullptr;
    }
    QObject *executionElement() const override { return FAction.data(); }

private:
    // An action freed after the adapter was made reads as an empty, invisible item.
    QPointer<QAction> FAction;
    IShortcutMenuItem &FParent;
    std::vector<std::unique_ptr<TActionItem>> FItems;
};

TMenuShortcutAdapter::TMenuShortcutAdapter(QMenuBar &menuBar)
{
    for (QAction *action : menuBar.actions())
        FItems.push_back(std::make_unique<TActionItem>(*action, *this));
}

// Defaulted here because unique_ptr needs the complete TActionItem to delete it, and the header
// only declares that class.
TMenuShortcutAdapter::~TMenuShortcutAdapter() = default;

QString TMenuShortcutAdapter::name() const
{
    return QString();
}

QString TMenuShortcutAdapter::caption() const
{
    return QString();
}

QString TMenuShortcutAdapter::hint() const
{
    return QString();
}

int32_t TMenuShortcutAdapter::tag() const
{
    return 0;
}

int32_t TMenuShortcutAdapter::groupIndex() const
{
    return 0;
}

bool TMenuShortcutAdapter::isVisible() const
{
    return true;
}

TShortCut TMenuShortcutAdapter::shortCut() const
{
    return scNone;
}

// The root has no key to change: the call is ignored and shortCut() goes on answering scNone.
void TMenuShortcutAdapter::setShortCut(TShortCut)
{
}

IShortcutMenuItem *TMenuShortcutAdapter::parent() const
{
    return nullptr;
}

int32_t TMenuShortcutAdapter::count() const
{
    return int32_t(FItems.size());
}

IShortcutMenuItem *TMenuShortcutAdapter::item(int32_t index) const
{
    return index >= 0 && size_t(index) < FItems.size() ? FItems[size_t(index)].get() : nullptr;
}

QObject *TMenuShortcutAdapter::executionElement() const
{
    return nullptr;
}
