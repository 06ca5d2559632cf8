/*
 * Checks how a layer's stack of effects creates, queries, copies and stores its effect renderers,
 * using a fake renderer in place of the real types. The fixture registers one factory per type
 * identifier before each test and removes it afterwards; addEffectRenderer then reaches the fake
 * through that registry. Effects start out disabled, so tests switch FEnabled on where a query
 * depends on it. Options travel through a string map whose keys are a caller-given prefix followed
 * by the option name.
 */
#include "project/LayerEffects.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Stands in for the four effect types: the flags each type fixes, an area growth, and a
// dependent project file for the external-project type.
class TFakeEffect : public TLayerEffectRenderer {
public:
    // The three flags belong to the base class, so they can only be assigned in the body, after
    // the base constructor has run. FEnabled is left as the base sets it, which the tests rely on
    // being false.
    TFakeEffect(TProjectLayer *layer, TProject *project, QString id, bool topLevel, bool renderOnFlatten, bool skip,
                bool exceed)
        : TLayerEffectRenderer(layer, project), FId(std::move(id)), FExceed(exceed)
    {
        FTopLevel = topLevel;
        FRenderOnFlatten = renderOnFlatten;
        FSkipLayerRendering = skip;
    }
    QString getTypeIdentifier() const override { return FId; }
    QString getCaption() const override { return FId; }
    bool mayExceedBaseArea() const override { return FExceed; }
    TRectangle getRequiredArea(const TRectangle &baseArea) const override
    {
        // Grows by 2 on the left and right and by 3 at the top and bottom, so position and size
        // must change together: (10, 20, 5, 5) becomes (8, 17, 9, 11).
        return TRectangle::fromValues(baseArea.left - 2, baseArea.top - 3, baseArea.width + 4, baseArea.height + 6);
    }
    // The answer depends on the type alone and not on FEnabled, which lets a test ask about
    // loading while the effect is disabled.
    bool requiresOtherProjectToLoad() const override { return FId == TLayerEffectTypeIds::externalProject; }
    QString getDependentProjectFile() const override
    {
        return FId == TLayerEffectTypeIds::externalProject ? QStringLiteral("other.klp") : QString();
    }

private:
    QString FId;
    // Kept apart from getRequiredArea, which grows the area for every type. A type with false here
    // therefore shows whether the stack asks mayExceedBaseArea before it uses the larger area.
    bool FExceed;
};

// Gives each test the same four registered types and two placeholder pointers. Stacks are made
// inside the tests, so no effects carry over from one test to the next.
class LayerEffectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct Type {
            QString id;
            bool top, flatten, skip, exceed;
        };
        // No two rows have the same mix of flags. The external project is the one type that does
        // not render on flattening, and indexAdd the one that skips layer rendering.
        const Type types[] = {
            {TLayerEffectTypeIds::externalProject, false, false, false, false},
            {TLayerEffectTypeIds::stroke, true, true, false, true},
            {TLayerEffectTypeIds::indexAdd, true, true, true, false},
            {TLayerEffectTypeIds::dropShadow, false, true, false, true},
        };
        // The factory takes its row by copy, because it is called from the tests, when this local
        // array is already gone.
        for (const Type &t : types)
            registerLayerEffectType(t.id, [t](TProjectLayer *layer, TProject *project) {
                return std::make_unique<TFakeEffect>(layer, project, t.id, t.top, t.flatten, t.skip, t.exceed);
            });
    }
    // The registry lives outside the fixture, so factories left in it would still be there for
    // later tests in the same program.
    void TearDown() override
    {
        for (const QString &id : {TLayerEffectTypeIds::externalProject, TLayerEffectTypeIds::stroke,
                                  TLayerEffectTypeIds::indexAdd, TLayerEffectTypeIds::dropShadow})
            unregisterLayerEffectType(id);
    }
    // Joins the identifiers in stack order, so one string comparison checks both which effects are
    // present and how they are ordered.
    static QString ids(const TLayerEffectStack &stack)
    {
        QStringList list;
        for (const auto &r : stack.getEffectRenderers())
            list << r->getTypeIdentifier();
        return list.join(',');
    }

    // These are not real objects. The tests pass them on and compare them, so code reached from
    // here may store the pointers but must not follow them.
    TProjectLayer *FLayer = reinterpret_cast<TProjectLayer *>(0x10);
    TProject *FProject = reinterpret_cast<TProject *>(0x20);
};

TEST_F(LayerEffectsTest, CreatesOnlyExactTypeIdentifiers)
{
    TLayerEffectStack stack(FLayer);
    // Identifiers are matched by exact case: here the first letter is small where the registered
    // name has a capital, and the next line has it the other way round. A failed creation returns
    // null and leaves the stack empty.
    EXPECT_EQ(stack.addEffectRenderer(QStringLiteral("indexAddEffectRenderer"), FProject, FLayer), nullptr);
    EXPECT_EQ(stack.addEffectRenderer(QStringLiteral("StrokeEffectRenderer"), FProject, FLayer), nullptr);
    EXPECT_TRUE(stack.getEffectRenderers().empty());

    TLayerEffectRenderer *added = stack.addEffectRenderer(TLayerEffectTypeIds::indexAdd, FProject, FLayer);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->layer(), FLayer);
    EXPECT_EQ(added->layerProject(), FProject);
    EXPECT_EQ(stack.getEffectRendererById(QStringLiteral("IndexAddEffectRenderer")), added);
    // stroke is registered but was not added to this stack; the lookup searches the stack's own
    // effects, not the known types.
    EXPECT_EQ(stack.getEffectRendererById(TLayerEffectTypeIds::stroke), nullptr);
}

TEST_F(LayerEffectsTest, EnabledQueriesLookOnlyAtEnabledEffects)
{
    TLayerEffectStack stack(FLayer);
    TLayerEffectRenderer *external = stack.addEffectRenderer(TLayerEffectTypeIds::externalProject, FProject, FLayer);
    TLayerEffectRenderer *stroke = stack.addEffectRenderer(TLayerEffectTypeIds::stroke, FProject, FLayer);
    const TRectangle base = TRectangle::fromValues(10, 20, 5, 5);

    // Nothing enabled: the external project still has to be loaded.
    EXPECT_FALSE(stack.isAnyEffectEnabled());
    // Loading is asked about for disabled effects too, unlike the other questions in this test.
    EXPECT_TRUE(stack.isExternalProjectRequiredToLoad());
    EXPECT_FALSE(stack.effectsEnabledForFlattening());
    EXPECT_TRUE(stack.getEnabledEffectRenderers().empty());

    external->FEnabled = true;
    // The fake would report a grown area here as well, but it says it may not exceed the base, so
    // the base rectangle has to come back unchanged.
    const TRectangle onlyExternal = stack.getMaximumRequiredArea(base);
    EXPECT_EQ(onlyExternal.left, 10);
    EXPECT_EQ(onlyExternal.top, 20);
    EXPECT_EQ(onlyExternal.width, 5);
    EXPECT_EQ(onlyExternal.height, 5);
    EXPECT_FALSE(stack.enabledEffectsMayExceedBaseArea());
    // Being enabled is not enough: the external project has FRenderOnFlatten off, and the answer
    // turns true only when stroke joins in.
    EXPECT_FALSE(stack.effectsEnabledForFlattening());

    stroke->FEnabled = true;
    const TRectangle grown = stack.getMaximumRequiredArea(base);
    EXPECT_EQ(grown.left, 8);
    EXPECT_EQ(grown.top, 17);
    EXPECT_EQ(grown.width, 9);
    EXPECT_EQ(grown.height, 11);
    EXPECT_TRUE(stack.enabledEffectsMayExceedBaseArea());
    EXPECT_TRUE(stack.effectsEnabledForFlattening());
    const auto enabled = stack.getEnabledEffectRenderers();
    ASSERT_EQ(enabled.size(), 2u);
    EXPECT_EQ(enabled[0], external);
    EXPECT_EQ(enabled[1], stroke);

    // The list starts with an entry to show that names are appended, not replaced. stroke returns
    // an empty file name and adds nothing.
    QStringList dependent{QStringLiteral("first.klp")};
    stack.getDependentProjects(dependent);
    EXPECT_EQ(dependent, (QStringList{QStringLiteral("first.klp"), QStringLiteral("other.klp")}));
}

TEST_F(LayerEffectsTest, CopiesFilterAndOrderEffects)
{
    TLayerEffectStack source(FLayer);
    source.addEffectRenderer(TLayerEffectTypeIds::externalProject, FProject, FLayer);
    source.addEffectRenderer(TLayerEffectTypeIds::stroke, FProject, FLayer)->FRenderOnFlatten = false;
    // Renders on flattening but disabled: still left out by the flattening filter.
    source.addEffectRenderer(TLayerEffectTypeIds::dropShadow, FProject, FLayer);
    source.getEffectRenderers()[0]->FEnabled = true;
    source.setEnableEffects(true);

    TProjectLayer *otherLayer = reinterpret_cast<TProjectLayer *>(0x30);
    TLayerEffectStack target(otherLayer);
    target.addEffectRenderer(TLayerEffectTypeIds::indexAdd, FProject, otherLayer);

    // The filter goes by FRenderOnFlatten: the external project and the altered stroke have it off
    // and are copied, one enabled and the other not.
    target.appendEffectRenderers(source, esmFlatteningNotEnabled);
    EXPECT_EQ(ids(target), "IndexAddEffectRenderer,externalProjectEffectRenderer,strokeEffectRenderer");
    // Prepended effects keep the order they had in the source; they are not reversed by being put
    // in front one after another.
    target.prependEffectRenderers(source, esmAll);
    EXPECT_EQ(ids(target), "externalProjectEffectRenderer,strokeEffectRenderer,DropShadowEffectRenderer,"
                           "IndexAddEffectRenderer,externalProjectEffectRenderer,strokeEffectRenderer");
    // Adding copies leaves the target's own switch alone, although the source has its effects
    // enabled.
    EXPECT_FALSE(target.enableEffects());
    // Copies belong to the target's layer, carry the settings and keep the source's project.
    const TLayerEffectRenderer *copy = target.getEffectRenderers()[0].get();
    EXPECT_EQ(copy->layer(), otherLayer);
    EXPECT_EQ(copy->layerProject(), FProject);
    EXPECT_TRUE(copy->FEnabled);
    // A freshly made stroke would have this flag on, so false proves that the changed setting was
    // copied along.
    EXPECT_FALSE(target.getEffectRenderers()[1]->FRenderOnFlatten);

    // Unlike append and prepend, this replaces the six effects with the source's three and takes
    // over the enable switch. Pointers to the old effects must not be used after it.
    target.assignSettings(source);
    EXPECT_EQ(ids(target), "externalProjectEffectRenderer,strokeEffectRenderer,DropShadowEffectRenderer");
    EXPECT_TRUE(target.enableEffects());
    // Removing the effects also turns the switch off, which was on just before.
    target.removeAllEffects();
    EXPECT_TRUE(target.getEffectRenderers().empty());
    EXPECT_FALSE(target.enableEffects());
}

TEST_F(LayerEffectsTest, WritesBaseOptionsUnderTheBaseKey)
{
    TLayerEffectStack stack(FLayer);
    TLayerEffectRenderer *effect = stack.addEffectRenderer(TLayerEffectTypeIds::indexAdd, FProject, FLayer);
    effect->FEnabled = true;
    effect->FRenderOnFlatten = false;
    TEffectOptionMap map;
    // The prefix is used exactly as given, so the caller supplies the closing dot. The count of 4
    // shows that no further keys are written.
    effect->writeSerializedOptions(map, QStringLiteral("layer2.effects0.settings."));
    EXPECT_EQ(map.Count(), 4);
    EXPECT_EQ(map.getValue(QStringLiteral("layer2.effects0.settings.enabled")), "True");
    EXPECT_EQ(map.getValue(QStringLiteral("layer2.effects0.settings.toplevel")), "True");
    EXPECT_EQ(map.getValue(QStringLiteral("layer2.effects0.settings.renderOnFlatten")), "False");
    EXPECT_EQ(map.getValue(QStringLiteral("layer2.effects0.settings.skipLayerRendering")), "True");
}

// Text is matched without regard to case, and numbers count as false when zero, so "0.0" reads as
// false. Text that cannot be read, an empty value and a missing key leave the current value alone.
// The present field tells an empty value from a key that is not there.
TEST_F(LayerEffectsTest, ReadsBooleansAsTheOptionFilesHoldThem)
{
    struct Case {
        const char *text;
        bool present, expected;
    };
    // Current value true: only a readable false changes it.
    const Case cases[] = {{"False", true, false}, {"false", true, false}, {"FALSE", true, false},
                          {"0", true, false},     {"0.0", true, false},   {"True", true, true},
                          {"-1", true, true},     {"7", true, true},      {"nope", true, true},
                          {"", true, true},       {"", false, true}};
    for (const Case &c : cases) {
        TLayerEffectStack stack(FLayer);
        TLayerEffectRenderer *effect = stack.addEffectRenderer(TLayerEffectTypeIds::dropShadow, FProject, FLayer);
        effect->FEnabled = true;
        TEffectOptionMap map;
        if (c.present)
            map.putValue(QStringLiteral("k.enabled"), QString::fromLatin1(c.text));
        effect->readSerializedOptions(map, QStringLiteral("k."));
        EXPECT_EQ(effect->FEnabled, c.expected) << c.text;
    }
}

TEST_F(LayerEffectsTest, ReadingKeepsTheTypesSkipFlag)
{
    TLayerEffectStack stack(FLayer);
    TLayerEffectRenderer *effect = stack.addEffectRenderer(TLayerEffectTypeIds::stroke, FProject, FLayer);
    TEffectOptionMap map;
    map.putValue(QStringLiteral("p.enabled"), QStringLiteral("True"));
    map.putValue(QStringLiteral("p.toplevel"), QStringLiteral("False"));
    map.putValue(QStringLiteral("p.renderOnFlatten"), QStringLiteral("False"));
    // stroke has this flag off. The stored "True" must not change it, while the other three
    // options are taken from the map.
    map.putValue(QStringLiteral("p.skipLayerRendering"), QStringLiteral("True"));
    effect->readSerializedOptions(map, QStringLiteral("p."));
    EXPECT_TRUE(effect->FEnabled);
    EXPECT_FALSE(effect->FTopLevel);
    EXPECT_FALSE(effect->FRenderOnFlatten);
    EXPECT_FALSE(effect->FSkipLayerRendering);

    // Round trip through the backup.
    effect->backupOptions();
    // Both fields are set to the opposite of what was backed up, so a restore that did nothing
    // would fail the checks below.
    effect->FEnabled = false;
    effect->FTopLevel = true;
    effect->restoreOptions();
    EXPECT_TRUE(effect->FEnabled);
    EXPECT_FALSE(effect->FTopLevel);
}

} // namespace
