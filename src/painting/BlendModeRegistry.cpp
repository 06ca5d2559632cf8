/*
 * Builds blend-mode objects from a table of id and formula pairs, adds four modes that have
 * classes of their own, and installs the filled manager as the application-wide one. Each mode
 * takes its title from the text table, looked up by its id. The manager is handed over last, so it
 * is complete by the time it is installed.
 */
#include "painting/BlendModeRegistry.h"

#include "core/TextTable.h"
#include "image/ColorBlend.h"

#include <memory>

namespace {

struct TChannelModeDefinition {
    const char *id;
    // Formula text passed to the mode object, so the C++ compiler does not check it. Bounds such
    // as max(0.000001, b) keep divisors above zero. Results can leave 0..1: "add" gives 1.5 for
    // 0.75 and 0.75.
    const char *formula;
};

// a: the base channel (the colour below), b: the blend channel (the colour laid over it),
// both 0..1.
constexpr TChannelModeDefinition channelModes[] = {
    {"add", "a + b"},
    {"subtract", "a - b"},
    {"subtractAndHalf", "(a - b)/2"},
    {"difference", "abs(a - b)"},
    {"average", "(a + b)/2"},
    {"multiply", "a * b"},
    {"divide", "if( b > 0, a / max(0.000001, b), a)"},
    {"darken", "min(a, b)"},
    {"brighten", "max(a, b)"},
    {"hardLight", "if( b <= 0.5, 2*a*b, 1 - 2*(1-b)*(1-a) )"},
    {"softLight", "if( b <= 0.5, (2*b-1)*(a-a*a)+a, (2*b-1)*(sqrt(a)-a)+a )"},
    {"vividLight", "if( b <= 0.5, 1-(1-a)/(2*max(0.000001,b)), a/(2*(1-min(0.999999,b))) )"},
    {"linearLight", "a+2*b-1"},
    {"pinLight", "if( a < (2*b-1), 2*b-1, if( a > 2*b, 2*b, a ) )"},
    {"screen", "1-(1-b)*(1-a)"},
    {"overlay", "if(a<=0.5, 2*b*a, 1-2*(1-b)*(1-a))"},
    {"hardMix", "if(a<(1-b),0,1)"},
    {"colorDodge", "a / ( 1 - min(0.999999, b ) )"},
    {"colorBurn", "1-(1-a)/max(0.000001,b)"},
    {"linearBurn", "a + b - 1"},
    {"exclusion", "b+a-2*b*a"},
};

// The id completes the text key, so "multiply" reads STRING_CONST.layers.blendMode.multiply; a new
// or renamed id needs a matching text.
QString blendModeTitle(const QString &id)
{
    return getTextValue(QStringLiteral("STRING_CONST.layers.blendMode.") + id);
}

template <typename Mode>
void addComponentMode(TColorBlendManager &manager, const char *id)
{
    const QString modeId = QString::fromLatin1(id);
    manager.blendModes().add(std::make_unique<Mode>(modeId, blendModeTitle(modeId)));
}

} // namespace

void registerBlendModes()
{
    auto manager = std::make_unique<TColorBlendManager>();
    for (const TChannelModeDefinition &definition : channelModes) {
        const QString id = QString::fromLatin1(definition.id);
        manager->blendModes().add(std::make_unique<TChannelColorBlendMode>(id, blendModeTitle(id),
                                                                           QString::fromLatin1(definition.formula)));
    }
    addComponentMode<THueBlendMode>(*manager, "hue");
    addComponentMode<TSaturationBlendMode>(*manager, "saturation");
    addComponentMode<TColorBlendMode>(*manager, "color");
    addComponentMode<TLuminanceBlendMode>(*manager, "luminance");
    setColorBlendManager(std::move(manager));
}

void finalizeBlendModes()
{
    setColorBlendManager(nullptr);
}
