/*
 * Keeps named window arrangements in a list and moves that list to and from the settings store.
 * Layouts are looked up by name, while the stored keys are numbered by place in the list. Start-up
 * creates the one manager and loads it: loading first converts settings kept in an older form, and
 * reads the current section only when there was nothing to convert. The add and get methods hand
 * out copies, so a change to such a copy counts only after update, and reaches the store only
 * through save.
 */
#include "shell/WindowLayout.h"

#include "core/Preferences.h"
#include "core/RegIniFile.h"
#include "core/TextTable.h"

#include <QStringList>

#include <algorithm>
#include <utility>

namespace {

const QString layoutSection = QStringLiteral("WindowLayouts");
const QString olderSection = QStringLiteral("Windows");
const QString shortCutSection = QStringLiteral("ShortCuts");
// These texts are looked up letter by letter in the store, so changing the spelling would lose the
// shortcuts held under them.
const QString olderKey1 = QStringLiteral("RestorePrositionSizesZoom1");
const QString olderKey2 = QStringLiteral("RestorePositionSizes2");

// The stored window names, in the order they are written.
struct TStoredWindow {
    // Part of the stored key, as in "layout_0.window.main.left"; renaming one makes the values
    // already stored under it unreachable.
    const char *name;
    TAppWindowPositions::TWindowIndex index;
};
constexpr TStoredWindow storedWindows[] = {
    {"main", TAppWindowPositions::wiMain},
    {"magnify", TAppWindowPositions::wiMagnify},
    {"preview", TAppWindowPositions::wiPreview},
    {"floatingPalette", TAppWindowPositions::wiFloatingPalette},
    {"layers", TAppWindowPositions::wiLayers},
    {"brushContainer", TAppWindowPositions::wiBrushContainer},
    {"tilePalette", TAppWindowPositions::wiTilePalette},
    {"toolOptions", TAppWindowPositions::wiToolOptions},
};

// The older form's names; it knew neither the tile palette nor pinned windows.
constexpr TStoredWindow olderWindows[] = {
    {"main", TAppWindowPositions::wiMain},
    {"magnify", TAppWindowPositions::wiMagnify},
    {"animationWindow", TAppWindowPositions::wiPreview},
    {"layers", TAppWindowPositions::wiLayers},
    {"brushContainer", TAppWindowPositions::wiBrushContainer},
    {"toolOptions", TAppWindowPositions::wiToolOptions},
    {"floatingPalette", TAppWindowPositions::wiFloatingPalette},
};

// Index 3 gives "layout_3."; highestStoredLayoutIndex takes the same form apart, so the two must
// change together.
QString layoutPrefix(size_t index)
{
    return QStringLiteral("layout_%1.").arg(index);
}

// Each value already in s serves as the default, so a missing key leaves that field as it was.
void readWindow(const TCustomIniFile &registry, const QString &prefix, TWindowPositionSettings &s)
{
    s.left = registry.ReadInteger(layoutSection, prefix + QStringLiteral("left"), s.left);
    s.top = registry.ReadInteger(layoutSection, prefix + QStringLiteral("top"), s.top);
    // Limits damaged sizes before they reach a window. Zero is let through here; load later drops
    // a layout whose main window is not larger than 50 in both directions.
    s.width = std::clamp(registry.ReadInteger(layoutSection, prefix + QStringLiteral("width"), s.width), 0, 8192);
    s.height = std::clamp(registry.ReadInteger(layoutSection, prefix + QStringLiteral("height"), s.height), 0, 4096);
    s.state = registry.ReadInteger(layoutSection, prefix + QStringLiteral("state"), s.state);
    s.visible = registry.ReadBool(layoutSection, prefix + QStringLiteral("visible"), s.visible);
    s.pinned = registry.ReadBool(layoutSection, prefix + QStringLiteral("pinned"), s.pinned);
}

void writeWindow(TCustomIniFile &registry, const QString &prefix, const TWindowPositionSettings &s)
{
    registry.WriteInteger(layoutSection, prefix + QStringLiteral("left"), s.left);
    registry.WriteInteger(layoutSection, prefix + QStringLiteral("top"), s.top);
    registry.WriteInteger(layoutSection, prefix + QStringLiteral("width"), s.width);
    registry.WriteInteger(layoutSection, prefix + QStringLiteral("height"), s.height);
    registry.WriteInteger(layoutSection, prefix + QStringLiteral("state"), s.state);
    registry.WriteBool(layoutSection, prefix + QStringLiteral("visible"), s.visible);
    registry.WriteBool(layoutSection, prefix + QStringLiteral("pinned"), s.pinned);
}

// Reads one of the older form's numbered sets, with keys such as "main_2.top". Windows and fields
// the older form lacks keep their defaults, so the tile palette stays hidden and nothing is
// pinned.
TAppWindowPositions readOlderSet(const TCustomIniFile &registry, int set)
{
    TAppWindowPositions positions;
    for (const TStoredWindow &window : olderWindows) {
        TWindowPositionSettings &s = positions.entry(window.index);
        const QString prefix = QStringLiteral("%1_%2.").arg(QLatin1String(window.name)).arg(set);
        s.top = registry.ReadInteger(olderSection, prefix + QStringLiteral("top"), s.top);
        s.left = registry.ReadInteger(olderSection, prefix + QStringLiteral("left"), s.left);
        s.width = registry.ReadInteger(olderSection, prefix + QStringLiteral("width"), s.width);
        s.height = registry.ReadInteger(olderSection, prefix + QStringLiteral("height"), s.height);
        s.state = registry.ReadInteger(olderSection, prefix + QStringLiteral("windowState"), s.state);
        // Visibility is a number in this form, and a missing key means hidden.
        s.visible = registry.ReadInteger(olderSection, prefix + QStringLiteral("visible"), 0) != 0;
    }
    return positions;
}

// Finds the largest index that has a name key, or -1 when there is none, so that the result plus
// one bounds the number of layouts worth reading.
int32_t highestStoredLayoutIndex(const TCustomIniFile &registry)
{
    QStringList names;
    registry.ReadSection(layoutSection, names);
    int32_t highest = -1;
    for (const QString &name : names) {
        if (!name.startsWith(QLatin1String("layout_")) || !name.endsWith(QLatin1String(".name")))
            continue;
        bool ok = false;
        // Cuts off the 7 characters of "layout_" and the 5 of ".name": "layout_12.name" has 14, so
        // 14 - 12 = 2 characters remain, "12". Anything that is not a number is passed over.
        const int32_t index = name.mid(7, name.size() - 12).toInt(&ok);
        if (ok && index > highest)
            highest = index;
    }
    return highest;
}

// Returns the holder itself by reference, so that initialize can fill it and finalize can empty
// it.
std::unique_ptr<TWindowLayoutManager> &instance()
{
    static std::unique_ptr<TWindowLayoutManager> manager;
    return manager;
}

} // namespace

// --- records ------------------------------------------------------------------------------------

TWindowPositionSettings &TAppWindowPositions::entry(TWindowIndex index)
{
    // Shares the switch of the const overload. The cast only takes away the const added on this
    // line, since this overload runs on an object that is not const.
    return const_cast<TWindowPositionSettings &>(std::as_const(*this).entry(index));
}

const TWindowPositionSettings &TAppWindowPositions::entry(TWindowIndex index) const
{
    switch (index) {
    case wiMagnify: return magnify;
    case wiPreview: return preview;
    case wiFloatingPalette: return floatingPalette;
    case wiLayers: return layers;
    case wiBrushContainer: return brushContainer;
    case wiToolOptions: return toolOptions;
    case wiTilePalette: return tilePalette;
    // Covers wiMain, and also wiCount or any value out of range, so a reference to an existing
    // member is returned in every case.
    default: return main;
    }
}

void TAppWindowPositions::reset()
{
    *this = TAppWindowPositions();
}

// Compares window by window through TWindowPositionSettings::equals, so two sets that differ only
// in a window's state count as equal.
bool TAppWindowPositions::equals(const TAppWindowPositions &other) const
{
    for (int i = 0; i < wiCount; ++i)
        if (!entry(TWindowIndex(i)).equals(other.entry(TWindowIndex(i))))
            return false;
    return true;
}

// --- manager ------------------------------------------------------------------------------------

void TWindowLayoutManager::assign(const TWindowLayoutManager &other)
{
    // Copies the list and all three held names in memory; the store is not touched until save is
    // called.
    FLayouts = other.FLayouts;
    FSelectedLayoutName = other.FSelectedLayoutName;
    FTileMapProjectLayoutName = other.FTileMapProjectLayoutName;
    FFontProjectLayoutName = other.FFontProjectLayoutName;
}

TWindowLayout TWindowLayoutManager::add(const QString &name, const TAppWindowPositions &windowPositions)
{
    // A known name keeps its entry, with its shortcut and place in the list, and only takes the
    // new positions. This keeps names unique when adding.
    if (exists(name)) {
        TWindowLayout layout = get(name);
        layout.windowPositions = windowPositions;
        update(layout);
        return get(name);
    }
    TWindowLayout layout;
    layout.name = name;
    layout.windowPositions = windowPositions;
    FLayouts.push_back(layout);
    return layout;
}

void TWindowLayoutManager::remove(const QString &name)
{
    std::erase_if(FLayouts, [&name](const TWindowLayout &layout) { return layout.name == name; });
    // The selection returns to the default after every removal, whichever layout was selected
    // before.
    FSelectedLayoutName = getDefaultLayoutName();
}

bool TWindowLayoutManager::exists(const QString &name) const
{
    return std::any_of(FLayouts.begin(), FLayouts.end(), [&name](const TWindowLayout &l) { return l.name == name; });
}

TWindowLayout TWindowLayoutManager::get(const QString &name) const
{
    for (const TWindowLayout &layout : FLayouts)
        if (layout.name == name)
            return layout;
    // An unknown name gives an empty layout, for which isValid is false; callers that must tell
    // the difference can ask exists first.
    return TWindowLayout();
}

QString TWindowLayoutManager::getDefaultLayoutName()
{
    // The default layout is recognised by this caption alone. It is looked up at each call, so a
    // layout stored under a different caption is not taken for the default.
    return getTextValue(QStringLiteral("STRING_CONST.layout.entry.default.caption"));
}

bool TWindowLayoutManager::matchesDefault(const QString &name)
{
    // An empty name means that nothing was selected, which counts as the default.
    return name.isEmpty() || name == getDefaultLayoutName();
}

void TWindowLayoutManager::setDefaultLayout(const TAppWindowPositions &windowPositions)
{
    add(getDefaultLayoutName(), windowPositions);
}

TWindowLayout TWindowLayoutManager::getSelectedLayout() const
{
    // The selected name may belong to no layout, for instance before one is stored under it. The
    // default then stands in, and if that is absent too the result is an empty layout.
    if (exists(FSelectedLayoutName))
        return get(FSelectedLayoutName);
    return getDefaultLayout();
}

void TWindowLayoutManager::update(const TWindowLayout &layout)
{
    if (layout.name.isEmpty())
        return;
    // The add call sets only name and positions; the loop below then copies the whole layout,
    // shortcut included. The two methods do not call each other endlessly, because add calls
    // update only for a name that exists.
    if (!exists(layout.name))
        add(layout.name, layout.windowPositions);
    for (TWindowLayout &entry : FLayouts)
        if (entry.name == layout.name)
            entry = layout;
}

// Unlike the overload taking a layout, this one adds nothing for an unknown name, and it leaves
// the shortcut alone.
void TWindowLayoutManager::update(const QString &name, const TAppWindowPositions &positions)
{
    for (TWindowLayout &entry : FLayouts)
        if (entry.name == name)
            entry.windowPositions = positions;
}

void TWindowLayoutManager::update(const QString &name, const QString &newName)
{
    // Refuses a name already in use, including the layout's own, so that a lookup by name stays
    // unambiguous.
    if (!exists(name) || exists(newName))
        return;
    TWindowLayout renamed = get(name);
    renamed.name = newName;
    for (TWindowLayout &entry : FLayouts)
        if (entry.name == name)
            entry = renamed;
    // These refer to layouts by name, so they must follow the renaming or they would point to a
    // layout that no longer exists.
    for (QString *held : {&FSelectedLayoutName, &FTileMapProjectLayoutName, &FFontProjectLayoutName})
        if (*held == name)
            *held = newName;
}

// Matches by place, not by name, so the shortcuts must be in the list's order. With three
// shortcuts and two layouts the third is ignored; with fewer shortcuts the remaining layouts keep
// theirs.
void TWindowLayoutManager::updateShortCuts(const std::vector<TShortCut> &shortCuts)
{
    for (size_t k = 0; k < shortCuts.size() && k < FLayouts.size(); ++k)
        FLayouts[k].shortCut = shortCuts[k];
}

void TWindowLayoutManager::load()
{
    TRegIniFile registry(getRegistryBaseKey());
    // Must come first: a successful import fills the list and has already saved it in the current
    // form, so there is nothing left to read.
    importOlderLayouts(registry);
    if (!FLayouts.empty())
        return;
    FLayouts.clear();
    FTileMapProjectLayoutName = registry.ReadString(layoutSection, QStringLiteral("tileMapProjectLayoutName"), QString());
    FFontProjectLayoutName = registry.ReadString(layoutSection, QStringLiteral("fontProjectLayoutName"), QString());
    // A damaged count must not make loading read billions of absent layouts: nothing lies beyond
    // the highest stored name.
    int32_t count = registry.ReadInteger(layoutSection, QStringLiteral("numberOfLayous"), 0);
    // With a stored count of 2000000000 and "layout_2.name" as the highest name, the count becomes
    // 3 and indexes 0 to 2 are read. Without any name it is at most 0 and the loop does not run.
    count = std::min(count, highestStoredLayoutIndex(registry) + 1);
    for (int32_t i = 0; i < count; ++i) {
        const QString prefix = layoutPrefix(size_t(i));
        TWindowLayout layout;
        layout.name = registry.ReadString(layoutSection, prefix + QStringLiteral("name"), QString());
        // Gaps in the numbering are skipped, so later layouts move up in the list and get lower
        // indexes at the next full save.
        if (layout.name.isEmpty())
            continue;
        layout.shortCut = TShortCut(registry.ReadInteger(layoutSection, prefix + QStringLiteral("shortCut"), 0));
        for (const TStoredWindow &window : storedWindows)
            readWindow(registry, prefix + QStringLiteral("window.%1.").arg(QLatin1String(window.name)),
                       layout.windowPositions.entry(window.index));
        if (layout.isValid())
            FLayouts.push_back(layout);
    }
}

void TWindowLayoutManager::save(const QString &layoutNameToStore)
{
    TRegIniFile registry(getRegistryBaseKey());
    // A full save clears the section first; otherwise the keys of removed layouts would remain
    // behind the shorter list.
    if (layoutNameToStore.isEmpty())
        registry.EraseSection(layoutSection);
    registry.WriteString(layoutSection, QStringLiteral("tileMapProjectLayoutName"), FTileMapProjectLayoutName);
    registry.WriteString(layoutSection, QStringLiteral("fontProjectLayoutName"), FFontProjectLayoutName);
    // The key must be spelled exactly as load reads it.
    registry.WriteInteger(layoutSection, QStringLiteral("numberOfLayous"), int32_t(FLayouts.size()));
    for (size_t i = 0; i < FLayouts.size(); ++i) {
        const TWindowLayout &layout = FLayouts[i];
        if (!layoutNameToStore.isEmpty() && layoutNameToStore != layout.name)
            continue;
        // The index is the place in the whole list, even when one layout is stored, so its keys
        // replace the right ones only while the order matches the stored one.
        const QString prefix = layoutPrefix(i);
        registry.WriteString(layoutSection, prefix + QStringLiteral("name"), layout.name);
        registry.WriteInteger(layoutSection, prefix + QStringLiteral("shortCut"), int32_t(layout.shortCut));
        for (const TStoredWindow &window : storedWindows)
            writeWindow(registry, prefix + QStringLiteral("window.%1.").arg(QLatin1String(window.name)),
                        layout.windowPositions.entry(window.index));
    }
    registry.UpdateFile();
}

void TWindowLayoutManager::importOlderLayouts(TCustomIniFile &registry)
{
    // This key doubles as the sign that older settings exist. The section is erased after the
    // import, so the next start finds 0 and does not import again.
    if (registry.ReadInteger(olderSection, QStringLiteral("main_1.visible"), 0) == 0)
        return;
    const TAppWindowPositions set1 = readOlderSet(registry, 1);
    TWindowLayout layout = add(getDefaultLayoutName(), set1);
    layout.shortCut = TShortCut(registry.ReadInteger(shortCutSection, olderKey1, 0));
    // The layout returned by add is a copy, so the shortcut must be written back.
    update(layout);

    const TAppWindowPositions set2 = readOlderSet(registry, 2);
    // The second set becomes a layout of its own only if its main window was visible and it
    // differs from the first in more than window states.
    if (set2.main.visible && !set2.equals(set1)) {
        TWindowLayout alternative =
            add(getTextValue(QStringLiteral("STRING_CONST.layout.entry.alternative.caption")), set2);
        alternative.shortCut = TShortCut(registry.ReadInteger(shortCutSection, olderKey2, 0));
        update(alternative);
    }
    registry.EraseSection(olderSection);
    registry.DeleteKey(shortCutSection, olderKey1);
    registry.DeleteKey(shortCutSection, olderKey2);
    // Written out before saveAll, which opens a registry object of its own.
    registry.UpdateFile();
    saveAll();
}

// --- the application's instance -----------------------------------------------------------------

TWindowLayoutManager *windowLayoutManager()
{
    return instance().get();
}

TTilePaletteLayoutHooks &tilePaletteLayoutHooks()
{
    // The function inside is empty until set, and calling an empty std::function throws, so test
    // it before use.
    static TTilePaletteLayoutHooks hooks;
    return hooks;
}

void initializeWindowLayoutManager()
{
    // A second call keeps the existing manager and its unsaved changes instead of loading again.
    if (instance())
        return;
    instance() = std::make_unique<TWindowLayoutManager>();
    instance()->load();
}

void finalizeWindowLayoutManager()
{
    // Frees the manager without saving; changes not stored by then are lost, and pointers from
    // windowLayoutManager become invalid.
    instance().reset();
}
