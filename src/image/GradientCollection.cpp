/*
 * Keeps an ordered list of gradients for one plane, with at most one of them selected, and stores
 * that list as key/value pairs. The collection owns its gradients; the selection is a plain
 * pointer into the list, so whatever frees a gradient has to move or drop the selection first.
 * List edits find a gradient by its address, while lookups by id also serve callers holding
 * another object with the same id. save and load share the key builders below and must agree on
 * every key name. Loaded slots carry indices and key flags but no computed colours until
 * updateGradients is run with a palette.
 */
#include "image/GradientCollection.h"

#include <algorithm>

#include <QStringList>

#include "core/IniFile.h"
#include "image/Gradient.h"

namespace {

// Up to this many gradients a count is taken as it stands, keys or not.
constexpr qsizetype claimedGradientsTaken = 1024;

// Numbers are zero-based, so the third gradient's speed in the alpha plane is stored under
// "alpha-gradient_2.speed".
QString gradientKey(const QString &prefix, int32_t n, const char *name)
{
    return prefix + QStringLiteral("gradient_") + QString::number(n) + QLatin1String(name);
}

QString slotKey(const QString &prefix, int32_t n, int32_t s, const char *name)
{
    return prefix + QStringLiteral("gradient_") + QString::number(n) + QStringLiteral(".slot_") +
           QString::number(s) + QLatin1String(name);
}

} // namespace

TGradientCollection::TGradientCollection(TFrameContainerType planeType) : FPlaneType(planeType) {}

TGradientCollection::~TGradientCollection() = default;

// The prefix keeps the alpha plane's keys apart, so its collection can share a section with that
// of another plane.
QString TGradientCollection::keyPrefix() const
{
    return FPlaneType == fctAlpha ? QStringLiteral("alpha-") : QString();
}

// Compares addresses, not ids or contents. Null gives -1, which save relies on when nothing is
// selected.
int32_t TGradientCollection::indexOf(const TGradient *gradient) const
{
    for (size_t i = 0; i < FGradients.size(); ++i)
        if (FGradients[i].get() == gradient)
            return static_cast<int32_t>(i);
    return -1;
}

// The copies get ids of their own, so an id taken from the other collection finds nothing here.
// This collection's own plane type, and with it the key prefix, stays as it was.
void TGradientCollection::assign(const TGradientCollection &other)
{
    // Without this check the clear below would empty the source before it is copied.
    if (&other == this)
        return;
    clear();
    for (const auto &gradient : other.FGradients) {
        auto copy = std::make_unique<TGradient>(gradient->planeType());
        copy->assign(*gradient);
        // The selection is carried over to the matching copy; taking the pointer itself would
        // refer to a gradient owned by the other collection.
        if (gradient.get() == other.FSelectedGradient)
            FSelectedGradient = copy.get();
        FGradients.push_back(std::move(copy));
    }
}

// Order counts, as gradients are compared position by position. The selection is not compared.
bool TGradientCollection::equals(const TGradientCollection &other) const
{
    if (FGradients.size() != other.FGradients.size())
        return false;
    for (size_t i = 0; i < FGradients.size(); ++i)
        if (!FGradients[i]->equals(*other.FGradients[i]))
            return false;
    return true;
}

void TGradientCollection::clear()
{
    FSelectedGradient = nullptr;
    FGradients.clear();
}

void TGradientCollection::updateGradients(const TRGBTable8 *rgbTable)
{
    for (auto &gradient : FGradients)
        gradient->update(rgbTable);
}

TGradient *TGradientCollection::addGradient()
{
    FGradients.push_back(std::make_unique<TGradient>(FPlaneType));
    // The list holds pointers, so the returned address stays valid while the list grows or is
    // reordered, until the gradient is removed. The selection does not change.
    return FGradients.back().get();
}

void TGradientCollection::removeGradient(TGradient *gradient)
{
    // A gradient from elsewhere is ignored. One that is found is destroyed by the erase, so the
    // caller's pointer is dead afterwards.
    const int32_t position = indexOf(gradient);
    if (position < 0)
        return;
    if (gradient == FSelectedGradient) {
        // A sole gradient has to be handled apart: the next of one wraps round to itself, (0 + 1)
        // % 1 = 0, and the selection would point at the gradient about to be freed.
        if (FGradients.size() == 1)
            FSelectedGradient = nullptr;
        else
            selectNextGradient(true);
    }
    FGradients.erase(FGradients.begin() + position);
}

TGradient *TGradientCollection::getGradient(int32_t idx) const
{
    if (idx < 0 || idx >= getCount())
        return nullptr;
    return FGradients[static_cast<size_t>(idx)].get();
}

TGradient *TGradientCollection::getGradientById(const QString &id) const
{
    for (const auto &gradient : FGradients)
        if (gradient->id() == id)
            return gradient.get();
    return nullptr;
}

// Matches by id, so a different object with the same id is found too. 0 also stands for null and
// for not found, so the result alone does not prove membership.
int32_t TGradientCollection::getGradientPosition(const TGradient *gradient) const
{
    if (!gradient)
        return 0;
    for (size_t i = 0; i < FGradients.size(); ++i)
        if (FGradients[i]->id() == gradient->id())
            return static_cast<int32_t>(i);
    return 0;
}

// Null is not in the list either, so this cannot be used to clear the selection.
void TGradientCollection::setSelectedGradient(TGradient *gradient)
{
    if (indexOf(gradient) >= 0)
        FSelectedGradient = gradient;
}

void TGradientCollection::setGradientIndex(int32_t index)
{
    if (TGradient *gradient = getGradient(index))
        FSelectedGradient = gradient;
}

void TGradientCollection::selectNextGradient(bool increase)
{
    const int32_t count = getCount();
    if (count == 0)
        return;
    // Without a selection the position is -1, so stepping forward gives 0 and stepping back gives
    // the last gradient. With three gradients, forward from 2 wraps to 0.
    const int32_t position = indexOf(FSelectedGradient);
    int32_t next;
    if (increase)
        next = (position + 1) % count;
    else
        next = position - 1 < 0 ? count - 1 : position - 1;
    FSelectedGradient = FGradients[static_cast<size_t>(next)].get();
}

void TGradientCollection::moveGradient(int32_t fromPosition, int32_t toPosition)
{
    const int32_t count = getCount();
    if (fromPosition < 0 || fromPosition >= count || toPosition < 0 || toPosition >= count ||
        fromPosition == toPosition)
        return;
    // toPosition is the final index, counted after the removal: moving 0 to 2 in A B C D gives B C
    // D, then B C A D. Only the pointer moves, so the selection stays on the same gradient.
    auto moved = std::move(FGradients[static_cast<size_t>(fromPosition)]);
    FGradients.erase(FGradients.begin() + fromPosition);
    FGradients.insert(FGradients.begin() + toPosition, std::move(moved));
}

bool TGradientCollection::hasGradientWithColorCycling() const
{
    return std::any_of(FGradients.begin(), FGradients.end(), [](const auto &gradient) {
        return gradient->speed != 0 && gradient->cycleEnabled && gradient->isRangeGradient();
    });
}

bool TGradientCollection::hasGradientWithMultiShade() const
{
    return std::any_of(FGradients.begin(), FGradients.end(),
                       [](const auto &gradient) { return gradient->multiShadeEnabled; });
}

TGradient *TGradientCollection::findFirstMultiShadeGradientWithColor(int32_t color) const
{
    for (const auto &gradient : FGradients)
        if (gradient->multiShadeEnabled && gradient->containsColorIndex(color))
            return gradient.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Key/value form

void TGradientCollection::save(TCustomIniFile &iniFile, const QString &section) const
{
    const QString p = keyPrefix();
    iniFile.WriteInteger(section, p + QStringLiteral("gradient.count"), getCount());
    iniFile.WriteInteger(section, p + QStringLiteral("gradient.selected"), indexOf(FSelectedGradient));
    for (int32_t n = 0; n < getCount(); ++n) {
        const TGradient &gradient = *FGradients[static_cast<size_t>(n)];
        const bool isRange = gradient.isRangeGradient();
        iniFile.WriteBool(section, gradientKey(p, n, ".isRange"), isRange);
        iniFile.WriteInteger(section, gradientKey(p, n, ".speed"), gradient.speed);
        iniFile.WriteBool(section, gradientKey(p, n, ".multiShadeEnabled"), gradient.multiShadeEnabled);
        iniFile.WriteBool(section, gradientKey(p, n, ".cycleEnabled"), gradient.cycleEnabled);
        iniFile.WriteString(section, gradientKey(p, n, ".title"), gradient.title);
        if (isRange) {
            // The two ends are enough, since setRange rebuilds the run on loading. Their order
            // keeps the direction: 12 and 9 give 12, 11, 10, 9.
            iniFile.WriteInteger(section, gradientKey(p, n, ".rangeStart"), gradient.getFirstSlot()->paletteIndex);
            iniFile.WriteInteger(section, gradientKey(p, n, ".rangeEnd"), gradient.getLastSlot()->paletteIndex);
            continue;
        }
        iniFile.WriteInteger(section, gradientKey(p, n, ".size"), gradient.getLength());
        for (int32_t s = 0; s < gradient.getLength(); ++s) {
            const TGradientSlot *slot = gradient.getSlot(s);
            iniFile.WriteInteger(section, slotKey(p, n, s, ".paletteIndex"), slot->paletteIndex);
            iniFile.WriteBool(section, slotKey(p, n, s, ".keyIndex"), slot->isKeyIndex);
        }
    }
}

void TGradientCollection::load(const TCustomIniFile &iniFile, const QString &section)
{
    clear();
    const QString p = keyPrefix();
    int32_t count = iniFile.ReadInteger(section, p + QStringLiteral("gradient.count"), 0);
    if (count <= 0)
        return;
    // A stored count is only a claim of the file. Every gradient saved takes keys of its own, so
    // a count beyond a small one is held to the keys the section holds: a damaged or hostile
    // count makes no more gradients than the file could describe, and all that were saved come
    // back.
    QStringList keys;
    iniFile.ReadSection(section, keys);
    // With 40 keys a count of 1000000 becomes 1024, while a count of 5000 in a section of 60000
    // keys stays 5000.
    count = int32_t(std::min<qsizetype>(count, std::max<qsizetype>(keys.size(), claimedGradientsTaken)));
    for (int32_t n = 0; n < count; ++n) {
        const int32_t size = iniFile.ReadInteger(section, gradientKey(p, n, ".size"), 0);
        TGradient *gradient = addGradient();
        gradient->speed = iniFile.ReadInteger(section, gradientKey(p, n, ".speed"), 25);
        gradient->multiShadeEnabled = iniFile.ReadBool(section, gradientKey(p, n, ".multiShadeEnabled"), false);
        gradient->cycleEnabled = iniFile.ReadBool(section, gradientKey(p, n, ".cycleEnabled"), false);
        gradient->title = iniFile.ReadString(section, gradientKey(p, n, ".title"), QString());
        if (iniFile.ReadBool(section, gradientKey(p, n, ".isRange"), false)) {
            // The mask keeps both ends within 0..255, so 300 becomes 44 and -1 becomes 255, and a
            // range never exceeds 256 slots.
            const int32_t rangeStart = iniFile.ReadInteger(section, gradientKey(p, n, ".rangeStart"), 0) & 0xFF;
            const int32_t rangeEnd = iniFile.ReadInteger(section, gradientKey(p, n, ".rangeEnd"), 0) & 0xFF;
            gradient->setRange(rangeStart, rangeEnd);
            continue;
        }
        // Appended one by one as by addSlot, but linked once at the end. Every slot is written
        // with its colour, so the first slot without one ends the list: a stored size alone
        // does not make us look up (and invent) slots the file does not hold.
        for (int32_t s = 0; s < size; ++s) {
            // Read as text because an empty string shows that the key is missing, which a default
            // number could not tell from a stored one.
            const QString paletteIndex = iniFile.ReadString(section, slotKey(p, n, s, ".paletteIndex"), QString());
            if (paletteIndex.isEmpty())
                break;
            auto slot = std::make_unique<TGradientSlot>();
            slot->paletteIndex = iniTextToInt(paletteIndex, slot->paletteIndex);
            slot->isKeyIndex = iniFile.ReadBool(section, slotKey(p, n, s, ".keyIndex"), slot->isKeyIndex);
            gradient->FSlots.push_back(std::move(slot));
        }
        // Pushing straight into the slot list bypasses addSlot, so the recalculation flag and the
        // links are set here. The links need the complete list, as a slot can refer to later ones.
        if (!gradient->FSlots.empty()) {
            gradient->FCalculationRequired = true;
            gradient->updateSlotLinks();
        }
    }
    // Has to come last, as the index is checked against the gradients just loaded. A saved -1
    // matches none and leaves the selection empty, while a missing key selects the first.
    setGradientIndex(iniFile.ReadInteger(section, p + QStringLiteral("gradient.selected"), 0));
}
