#pragma once

// Layer stacks written as one line, for tests of the layer structure: tokens top to bottom,
// "name" or "name:parent"; a name starting with "G" is a group, with "s" a single-image layer,
// anything else an animation layer; a trailing "*" selects the layer, a trailing "-" collapses
// a group. The first selected layer (else the top one) is active.

#include "HistoryTestSupport.h"

#include <QStringList>

#include <memory>
#include <ostream>

// Layouts read as text in failure messages.
static inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

inline std::unique_ptr<TProject> createLayoutProject(const QString &layout, int32_t frameCount = 2)
{
    auto project = std::make_unique<TProject>();
    if (!project->setSize(4, 4, frameCount))
        return nullptr;
    TProjectLayerStack &stack = project->getLayerStack();
    stack.setLayerColorPalettesEqual(false);
    TProjectLayer *initial = stack.layerAt(0);
    struct TToken {
        QString name, parent;
        bool selected = false, collapsed = false;
        TProjectLayer *layer = nullptr;
    };
    std::vector<TToken> tokens;
    for (QString text : layout.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        TToken token;
        while (text.endsWith(QLatin1Char('*')) || text.endsWith(QLatin1Char('-'))) {
            (text.endsWith(QLatin1Char('*')) ? token.selected : token.collapsed) = true;
            text.chop(1);
        }
        token.name = text.section(QLatin1Char(':'), 0, 0);
        token.parent = text.section(QLatin1Char(':'), 1, 1);
        const TProjectLayer::TLayerType type = token.name.startsWith(QLatin1Char('G'))   ? TProjectLayer::ltGroup
                                               : token.name.startsWith(QLatin1Char('s')) ? TProjectLayer::ltSingleFrame
                                                                                         : TProjectLayer::ltMultiFrame;
        token.layer = stack.appendLayer(type);
        if (!token.layer)
            return nullptr;
        token.layer->setCaption(token.name);
        token.layer->setOpened(!token.collapsed);
        tokens.push_back(token);
    }
    stack.setActiveLayer(tokens.front().layer, true);
    stack.removeLayer(initial);
    int32_t seed = 1;
    TProjectLayer *active = nullptr;
    for (const TToken &token : tokens) {
        for (const TToken &other : tokens)
            if (other.name == token.parent)
                token.layer->setParentId(other.layer->id());
        fillDistinctFrames(*token.layer, seed++);
        if (token.selected && !active)
            active = token.layer;
    }
    stack.setActiveLayer(active ? active : tokens.front().layer, true);
    for (const TToken &token : tokens) {
        // Activating a layer opens its groups; the layout has the last word.
        token.layer->setOpened(!token.collapsed);
        token.layer->setIsSelected(token.selected || (!active && token.layer == tokens.front().layer));
        token.layer->resetGroupingLevel();
    }
    stack.readSelectionStatesFromLayers();
    return project;
}

// The stack in the same notation without flags; layers the layout did not name show as "+".
inline QString layoutOf(const TProject &project, const QStringList &names)
{
    const TProjectLayerStack &stack = project.getLayerStack();
    auto nameOf = [&names](const TProjectLayer *layer) {
        return names.contains(layer->caption()) ? layer->caption() : QStringLiteral("+");
    };
    QStringList parts;
    for (int32_t i = 0; i < stack.count(); ++i) {
        const TProjectLayer *layer = stack.layerAt(i);
        const TProjectLayer *parent = layer->getParent();
        parts << (parent ? nameOf(layer) + QLatin1Char(':') + nameOf(parent) : nameOf(layer));
    }
    return parts.join(QLatin1Char(' '));
}

// The layer names a layout line uses.
inline QStringList namesOf(const QString &layout)
{
    QStringList names;
    for (const QString &token : layout.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        names << token.section(QLatin1Char(':'), 0, 0).remove(QLatin1Char('*')).remove(QLatin1Char('-'));
    return names;
}

inline TProjectLayer *layerNamed(const TProject &project, const QString &name)
{
    const TProjectLayerStack &stack = project.getLayerStack();
    for (int32_t i = 0; i < stack.count(); ++i)
        if (stack.layerAt(i)->caption() == name)
            return stack.layerAt(i);
    return nullptr;
}
