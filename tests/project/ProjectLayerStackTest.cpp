/*
 * Exercises the layer stack: a flat list from top to bottom in which groups exist only through
 * parent ids, with the members placed below their group. Selection is held twice, as flags on the
 * layers and as positions in the stack's selection, and two methods copy one to the other. Tests
 * build small trees with the fixture's helpers, change them and compare the captions in stack
 * order. Later parts cover tree queries, block moves, the overlays' prepare, collect and finalize
 * cycle, and effects that depend on other projects.
 */
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/RectangleList.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FrameFlattener.h"
#include "image/FramePlanes.h"
#include "image/ProjectOverlays.h"
#include "project/ItemSelection.h"
#include "project/LayerEffects.h"
#include "project/LayerUtils.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using L = TProjectLayer;
using S = TProjectLayerStack;

// A stack whose layers are named by caption: captions make failures readable.
class LayerStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        initializeTextTable();
        // The queue is shared by the whole process and outlives a single test, so it is created
        // only when none exists yet.
        if (!isAppEventQueueInitialized())
            initializeAppEventQueue();
        // The queue takes ownership of the handler, and the returned pointer is kept for removing
        // it again. The first lambda lets only project events through to the counter.
        FHandler = appEventQueue().addHandler(std::make_unique<TEmbeddedAppEventHandler>(
            [](TAppEvent &e) { return dynamic_cast<TProjectEvent *>(&e) != nullptr; },
            [this](TAppEvent &) { ++FProjectEvents; }));
        // The first layer's frames are sized but not written (a project clears them next).
        stack.layerAt(0)->framePlanes()->clearFrames(0);
    }
    // The handler's lambda holds this fixture's address, so it must be gone from the queue before
    // the fixture is destroyed.
    void TearDown() override { appEventQueue().removeHandler(FHandler); }

    // Appends a layer captioned name under parent (null: top level).
    L *add(const QString &name, L::TLayerType type, L *parent = nullptr)
    {
        // The layer goes to the bottom, and setting the parent doesn't move it. Members therefore
        // have to be added right after their group to keep the block together.
        L *layer = stack.appendLayer(type);
        layer->setCaption(name);
        if (parent)
            layer->setParentId(parent->id());
        return layer;
    }
    QString order() const
    {
        QStringList names;
        for (const auto &l : stack.layers())
            names << l->caption();
        return names.join(',');
    }
    // A null entry is shown as "-", which makes an id that wasn't found visible in the joined
    // text.
    static QString captions(const S::TLayerList &list)
    {
        QStringList names;
        for (const L *l : list)
            names << (l ? l->caption() : QStringLiteral("-"));
        return names.join(',');
    }

    S stack{nullptr};
    TAppEventHandler *FHandler = nullptr;
    // Building a tree can raise events too, so a test sets this to 0 just before the step it
    // measures.
    int FProjectEvents = 0;
};

TEST_F(LayerStackTest, NewStackHasOneActiveSelectedVisibleAnimationLayer)
{
    ASSERT_EQ(stack.count(), 1);
    L *layer = stack.layerAt(0);
    EXPECT_EQ(layer->layerType(), L::ltMultiFrame);
    EXPECT_TRUE(layer->isVisible());
    EXPECT_TRUE(layer->isActive());
    EXPECT_TRUE(layer->isSelected());
    EXPECT_EQ(stack.getActiveLayer(), layer);
    EXPECT_EQ(layer->caption(), "Layer 1");
    // The braced UUID form: 32 hex digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ(layer->id().size(), 38);
    EXPECT_TRUE(layer->id().startsWith('{') && layer->id().endsWith('}'));
    EXPECT_EQ(layer->id(), layer->id().toUpper());
    EXPECT_EQ(stack.width(), 16);
    EXPECT_EQ(stack.height(), 16);
    EXPECT_EQ(stack.frameCount(), 1);
    EXPECT_TRUE(stack.enabledPlanes() == TPlaneTypeSet{fctIndexedColor});
    EXPECT_EQ(stack.planeEditMode(), pemColorOnly);
    EXPECT_TRUE(stack.isLayerColorPalettesEqual());
    EXPECT_EQ(layer->framePlanes()->width(), 16);
    EXPECT_EQ(layer->framePlanes()->getFrameCount(), 1);
}

TEST_F(LayerStackTest, CaptionsCountLayersAndGroupsTogether)
{
    stack.appendLayer(L::ltMultiFrame);
    stack.appendLayer(L::ltMultiFrame);
    // The number is the total count after the append. With one initial layer and two more, the
    // group is the fourth entry, although it is the first group.
    EXPECT_EQ(stack.appendLayer(L::ltGroup)->caption(), "Group 4");
    EXPECT_EQ(stack.appendLayer(L::ltSingleFrame)->caption(), "Layer 5");
}

TEST_F(LayerStackTest, InsertPlacesLayerByReferenceAndGroupState)
{
    struct Case {
        bool opened;
        bool asSubGroup;
        const char *order;
        bool inGroup;
    };
    // Only an open group combined with asSubGroup takes the new layer in, as its first member.
    // Otherwise the layer lands directly above the group and gets the group's own parent, here
    // none.
    const Case cases[] = {
        {true, true, "Layer 1,G,New,M", true},
        {false, true, "Layer 1,New,G,M", false},
        {true, false, "Layer 1,New,G,M", false},
    };
    for (const Case &c : cases) {
        S s(nullptr);
        L *g = s.appendLayer(L::ltGroup);
        g->setCaption("G");
        L *m = s.appendLayer(L::ltMultiFrame);
        m->setCaption("M");
        m->setParentId(g->id());
        g->setOpened(c.opened);
        L *added = s.insertLayer(g, L::ltMultiFrame, c.asSubGroup);
        added->setCaption("New");
        QStringList names;
        for (const auto &l : s.layers())
            names << l->caption();
        EXPECT_EQ(names.join(','), c.order) << c.opened << c.asSubGroup;
        EXPECT_EQ(added->parentId(), c.inGroup ? g->id() : QString());
    }
    // Without a reference the layer goes to the very bottom at top level, even though asSubGroup
    // is true.
    L *bottom = stack.insertLayer(nullptr, L::ltMultiFrame, true);
    EXPECT_EQ(stack.getLayerPosition(bottom), stack.count() - 1);
    EXPECT_TRUE(bottom->parentId().isEmpty());
}

TEST_F(LayerStackTest, NewLayerTakesReferencePaletteAndTransparentColor)
{
    L *first = stack.layerAt(0);
    TRGBTable8 table{};
    table[5] = {10, 20, 30, 0};
    // Palette and transparent index have to be set before the append, because the new layer takes
    // them over when it is made.
    first->framePlanes()->setPalette(fctIndexedColor, table);
    first->setTransparentColor(5);
    L *added = stack.appendLayer(L::ltMultiFrame);
    EXPECT_EQ(added->transparentColor(), 5);
    TFrame *frame = added->framePlanes()->getFrame(fctIndexedColor, 1);
    // The new frame is filled with the transparent index rather than 0, so an arbitrary pixel
    // reads 5.
    EXPECT_EQ(frame->getPixel(3, 3), 5);
    EXPECT_EQ((*frame->getRgbTablePtr())[5].green, 20);
}

TEST_F(LayerStackTest, RemoveMovesActiveLayerToNeighbourOfRemovedLayer)
{
    L *a = stack.layerAt(0);
    a->setCaption("A");
    L *b = add("B", L::ltMultiFrame);
    L *c = add("C", L::ltMultiFrame);
    // Removing B while A is active shows that the active layer is chosen by the removed position:
    // C moves up into position 1 and becomes active, though A was still there.
    stack.setActiveLayer(a, true);
    stack.removeLayer(b); // not the active one: still C, below B, becomes active
    EXPECT_EQ(stack.getActiveLayer(), c);
    EXPECT_EQ(order(), "A,C");
    stack.removeLayer(c); // bottom layer: its upper neighbour
    EXPECT_EQ(stack.getActiveLayer(), a);
    EXPECT_TRUE(a->isActive());
}

TEST_F(LayerStackTest, DuplicateGoesAboveSourceWithNewIdAndFrames)
{
    L *g = add("G", L::ltGroup);
    L *src = add("Src", L::ltMultiFrame, g);
    src->setLocked(true);
    src->opacity = 40;
    src->framePlanes()->getFrame(fctIndexedColor, 1)->setPixel(2, 3, 77);
    // An impossible start value proves that the call writes the position.
    int32_t position = 99;
    L *copy = stack.duplicateLayer(src, position);
    ASSERT_NE(copy, nullptr);
    // The source was at 2, after Layer 1 and G. The copy takes that place and pushes the source
    // down to 3.
    EXPECT_EQ(position, 2);
    EXPECT_EQ(order(), "Layer 1,G,Src',Src");
    EXPECT_NE(copy->id(), src->id());
    EXPECT_EQ(copy->parentId(), g->id());
    // Opacity and pixels are copied, but the lock is not, so the copy can be edited at once.
    EXPECT_FALSE(copy->isLocked());
    EXPECT_EQ(copy->opacity, 40);
    EXPECT_EQ(copy->framePlanes()->getFrame(fctIndexedColor, 1)->getPixel(2, 3), 77);
    // A real copy: changing it leaves the source alone.
    copy->framePlanes()->getFrame(fctIndexedColor, 1)->setPixel(2, 3, 1);
    EXPECT_EQ(src->framePlanes()->getFrame(fctIndexedColor, 1)->getPixel(2, 3), 77);
}

TEST_F(LayerStackTest, SetActiveLayerEventsSelectionAndParentGroups)
{
    L *g = add("G", L::ltGroup);
    L *m = add("M", L::ltMultiFrame, g);
    L *other = add("O", L::ltMultiFrame);
    int callbacks = 0;
    stack.setOnActiveLayerChangedCallback([&](L *) { ++callbacks; });

    FProjectEvents = 0;
    stack.setActiveLayer(m, false); // selection not empty: stays
    // A real change of the active layer raises two project events but calls the callback once.
    EXPECT_EQ(FProjectEvents, 2);
    EXPECT_EQ(callbacks, 1);
    // With false as second argument a selection that isn't empty is left alone, so the active
    // layer M may be unselected.
    EXPECT_TRUE(stack.selection().isSelected(0));
    EXPECT_FALSE(m->isSelected());

    g->setOpened(false);
    FProjectEvents = 0;
    stack.setActiveLayer(m, false); // already active: no event, but its group opens
    EXPECT_EQ(FProjectEvents, 0);
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(g->isOpened());

    stack.selectNone();
    stack.setActiveLayer(other, false); // empty selection: selects the new layer alone
    EXPECT_EQ(captions(stack.getLayers(flsSelected, {}, {})), "O");
    // Null is ignored: the active layer stays, and it can't be cleared this way.
    stack.setActiveLayer(nullptr, true);
    EXPECT_EQ(stack.getActiveLayer(), other);
}

TEST_F(LayerStackTest, DeselectingActiveLayerActivatesNearestSelected)
{
    L *a = stack.layerAt(0);
    L *b = add("B", L::ltMultiFrame);
    L *c = add("C", L::ltMultiFrame);
    L *d = add("D", L::ltMultiFrame);
    stack.setActiveLayer(b, true);
    for (L *l : {a, b, d})
        l->setIsSelected(true);
    c->setIsSelected(false);
    // The flags were set on the layers directly, so they must be read into the position-based
    // selection before it is edited there. Otherwise the later store would overwrite them with old
    // states.
    stack.readSelectionStatesFromLayers();
    // Deselects B, the active layer, leaving A at 0 and D at 3. A is only one place away and D
    // two, yet D wins: the search goes down to the end before it looks upwards.
    stack.selection().select(1, false);
    stack.storeSelectionStatesToLayers();
    EXPECT_EQ(stack.getActiveLayer(), d); // below first
    stack.selection().select(3, false);
    stack.storeSelectionStatesToLayers();
    EXPECT_EQ(stack.getActiveLayer(), a); // then above
}

TEST_F(LayerStackTest, FilteredListsFollowGroupsVisibilityAndLocks)
{
    // Layer 1, G1 { A, G2 { B } }, C
    L *g1 = add("G1", L::ltGroup);
    add("A", L::ltMultiFrame, g1);
    L *g2 = add("G2", L::ltGroup, g1);
    L *b = add("B", L::ltMultiFrame, g2);
    add("C", L::ltSingleFrame);
    const L::TLayerTypes frames{L::ltMultiFrame, L::ltSingleFrame};

    // Clears the initial selection of Layer 1, which would otherwise show up in the lists of
    // selected layers.
    stack.selectNone();
    g1->setIsSelected(true);
    stack.readSelectionStatesFromLayers();
    // Only G1 is selected. The option adds its descendants at every depth, so B comes in through
    // G2, and the type filter then drops the groups themselves.
    EXPECT_EQ(captions(stack.getLayers(flsSelected, frames, {S::foIncludeLayersOfSelectedGroups})), "A,B");
    // An empty type set means no type filter, so the groups stay in the list.
    EXPECT_EQ(captions(stack.getLayers(flsSelected, {}, {S::foIncludeLayersOfSelectedGroups})), "G1,A,G2,B");
    EXPECT_EQ(captions(stack.getChildLayers(g1, frames, {})), "A,B");

    g2->setVisible(false);
    // B keeps its own visible flag but is left out, since its group G2 is hidden.
    EXPECT_EQ(captions(stack.getLayers(flsVisible, frames, {})), "Layer 1,A,C");
    g1->setLocked(true);
    // The lock on G1 reaches down two levels: A and B are both left out without being locked
    // themselves.
    EXPECT_EQ(captions(stack.getLayers(flsAll, frames, {S::foNotLocked})), "Layer 1,C");
    EXPECT_TRUE(stack.isLayerEffectivelyLocked(b->id()));
    // An unknown id counts as not locked instead of failing.
    EXPECT_FALSE(stack.isLayerEffectivelyLocked("{nope}"));
    // An id without a layer yields a null entry, so the result lines up with the list of ids and
    // callers must expect nulls.
    EXPECT_EQ(captions(stack.getLayers(QStringList{b->id(), "x"})), "B,-");
    EXPECT_EQ(captions(stack.getLayers(flsCurrent, {L::ltGroup}, {})), "");
}

TEST_F(LayerStackTest, SelectedVisibilityAndUnlockReachEnclosingGroups)
{
    L *g = add("G", L::ltGroup);
    L *m = add("M", L::ltMultiFrame, g);
    g->setVisible(false);
    g->setLocked(true);
    g->setOpened(false);
    m->setVisible(false);
    m->setLocked(true);
    // Showing a layer also shows and opens the group around it, as the layer would stay unseen
    // otherwise.
    stack.setSelectedVisible(true, m); // m not selected: acts on m alone
    EXPECT_TRUE(m->isVisible());
    EXPECT_TRUE(g->isVisible());
    EXPECT_TRUE(g->isOpened());
    EXPECT_FALSE(stack.layerAt(0)->isVisible() == false);
    // Unlocking climbs as well: a lock left on G would keep M effectively locked.
    stack.lockSelected(false, m);
    EXPECT_FALSE(m->isLocked());
    EXPECT_FALSE(g->isLocked());
}

TEST_F(LayerStackTest, SoloModeHidesOthersAndRestoresExactlyWhatWasVisible)
{
    L *top = stack.layerAt(0);
    L *g = add("G", L::ltGroup);
    L *solo = add("S", L::ltMultiFrame, g);
    L *sibling = add("Sib", L::ltMultiFrame, g);
    L *hidden = add("H", L::ltMultiFrame);
    // Hides H and the group before solo mode starts, so that the restore has hidden states to
    // bring back as well as visible ones.
    hidden->setVisible(false);
    g->setVisible(false);

    stack.enableSoloMode(solo->id());
    EXPECT_TRUE(stack.isSoloModeEnabled(solo->id()));
    // The group has to be shown for its member to be seen, though it was hidden before.
    EXPECT_TRUE(g->isVisible());
    EXPECT_TRUE(solo->isVisible());
    EXPECT_FALSE(sibling->isVisible());
    EXPECT_FALSE(top->isVisible());

    // A layer hidden by solo mode disappears before the restore, which therefore must cope with a
    // remembered layer that is no longer in the stack.
    stack.removeLayer(sibling);
    stack.restoreSoloModeLayers(solo->id());
    EXPECT_FALSE(stack.isSoloModeEnabled(solo->id()));
    EXPECT_TRUE(top->isVisible());
    EXPECT_TRUE(solo->isVisible());
    // Goes back to hidden, because that was its state before solo mode showed it.
    EXPECT_FALSE(g->isVisible());
    EXPECT_FALSE(hidden->isVisible());
}

TEST_F(LayerStackTest, GotoNextAndPreviousWrapAround)
{
    L *top = stack.layerAt(0);
    L *bottom = add("B", L::ltMultiFrame);
    stack.setActiveLayer(bottom, true);
    // Next means downwards, so from the bottom layer it wraps to the top; previous wraps the other
    // way.
    stack.gotoNextLayer();
    EXPECT_EQ(stack.getActiveLayer(), top);
    stack.gotoPreviousLayer();
    EXPECT_EQ(stack.getActiveLayer(), bottom);
    EXPECT_EQ(captions(stack.getLayers(flsSelected, {}, {})), "B");
}

TEST_F(LayerStackTest, SelectionCoversOnly256Positions)
{
    // Starts at 1 because the stack already holds one layer, so 299 appends make 300.
    for (int i = 1; i < 300; ++i)
        stack.appendLayer(L::ltMultiFrame);
    ASSERT_EQ(stack.count(), 300); // the stack itself sets no limit
    stack.selectAll();
    EXPECT_TRUE(stack.layerAt(255)->isSelected());
    // Positions 0 to 255 can be selected. Position 256 is the first one outside, so selectAll
    // leaves 44 of the 300 layers unselected.
    EXPECT_FALSE(stack.layerAt(256)->isSelected());
    EXPECT_EQ(stack.getLayerCount(flsSelected, {}, {}), 256);
}

TEST_F(LayerStackTest, FrameCountGrowthClearsNewFramesToTransparentColor)
{
    L *a = stack.layerAt(0);
    L *single = add("S", L::ltSingleFrame);
    a->setTransparentColor(4);
    ASSERT_TRUE(stack.setFrameCount(3));
    // Frame numbers start at 1, so 3 is the last frame before the growth. Its fill must survive,
    // while the new frames 4 and 5 get the transparent index 4.
    a->framePlanes()->getFrame(fctIndexedColor, 3)->fill(9);
    single->framePlanes()->getFrame(fctIndexedColor, 1)->fill(6);
    ASSERT_TRUE(stack.setFrameCount(5));
    EXPECT_EQ(stack.frameCount(), 5);
    EXPECT_EQ(a->framePlanes()->getFrame(fctIndexedColor, 3)->getPixel(0, 0), 9);
    EXPECT_EQ(a->framePlanes()->getFrame(fctIndexedColor, 4)->getPixel(0, 0), 4);
    EXPECT_EQ(a->framePlanes()->getFrame(fctIndexedColor, 5)->getPixel(15, 15), 4);
    // A single-frame layer answers every frame number of the stack with its one frame, so frame 5
    // shows the fill of frame 1.
    EXPECT_EQ(single->framePlanes()->getFrame(fctIndexedColor, 5)->getPixel(0, 0), 6);
}

TEST_F(LayerStackTest, AlphaPlaneAddAndRemoveSetEditModeAndTransparency)
{
    L *a = stack.layerAt(0);
    ASSERT_TRUE(stack.addAlphaPlane(8));
    // Adding the alpha plane sets the layer's transparent index to 0 and switches editing to both
    // planes.
    EXPECT_EQ(a->transparentColor(), 0);
    EXPECT_EQ(stack.planeEditMode(), pemColorAndAlpha);
    EXPECT_TRUE(a->framePlanes()->contains(fctAlpha));
    stack.setPlaneEditMode(pemAlphaOnly);
    EXPECT_EQ(stack.getMainEditPlane(), fctAlpha);
    stack.removeAlphaPlane();
    EXPECT_EQ(stack.planeEditMode(), pemColorOnly);
    EXPECT_FALSE(stack.enabledPlanes().contains(fctAlpha));
    // With the alpha plane gone, the request for alpha only isn't taken as given: the mode reads
    // back as colour and alpha.
    stack.setPlaneEditMode(pemAlphaOnly);
    EXPECT_EQ(stack.planeEditMode(), pemColorAndAlpha);
}

// --- the layer's own tree queries ---------------------------------------------------------------

TEST_F(LayerStackTest, EffectiveOpacityTruncatesProductOfFractions)
{
    struct Case {
        std::vector<int32_t> chain; // the layer first, then its ancestors
        int32_t expected;
    };
    // Each opacity is turned into a fraction, the fractions are multiplied and the percentage is
    // cut off, not rounded. In doubles 0.29 * 100 is just below 29, so {29, 100} gives 28, while
    // {29} without a parent stays 29. {33, 33} makes 10.89 and gives 10.
    const Case cases[] = {{{29}, 29}, {{29, 100}, 28}, {{57, 100}, 56}, {{50, 50}, 25}, {{33, 33}, 10}, {{50, 50, 50}, 12}};
    for (const Case &c : cases) {
        S s(nullptr);
        L *parent = nullptr;
        std::vector<L *> made;
        // Builds from the outermost ancestor down to the layer, so a parent exists before its
        // child needs the id. The test in the condition uses i before the decrement, which lets
        // the unsigned index reach 0 without wrapping in the body.
        for (size_t i = c.chain.size(); i-- > 0;) {
            L *l = s.appendLayer(i == 0 ? L::ltMultiFrame : L::ltGroup);
            l->opacity = c.chain[i];
            if (parent)
                l->setParentId(parent->id());
            parent = l;
        }
        // After the last round parent points to the layer itself, chain[0], and no longer to a
        // group.
        EXPECT_EQ(parent->calculateEffectiveOpacity(), c.expected) << c.chain.size() << " " << c.chain[0];
    }
}

TEST_F(LayerStackTest, CyclicParentIdsEndTheWalks)
{
    L *a = add("A", L::ltGroup);
    L *b = add("B", L::ltGroup);
    // Makes A and B each other's parent. A walk up the parents must notice that it has come round,
    // or it would never end.
    a->setParentId(b->id());
    b->setParentId(a->id());
    a->opacity = 50;
    b->opacity = 50;
    // Each layer of the cycle counts once: A to B and back to A is level 2, and the opacity below
    // is 50% of 50%, 25.
    EXPECT_EQ(a->getGroupingLevel(), 2);
    EXPECT_TRUE(a->isEffectivelyVisible());
    EXPECT_FALSE(a->isEffectivelyLocked());
    EXPECT_EQ(a->calculateEffectiveOpacity(), 25);
    TLayerListUtils::openParentGroups(a); // must end
    a->setParentId(a->id());           // refused, level recomputed
    EXPECT_EQ(a->parentId(), b->id());
}

TEST_F(LayerStackTest, ChildrenQueriesAndGroupPositions)
{
    // G { A, H { B }, C }, D
    L *g = add("G", L::ltGroup);
    L *a = add("A", L::ltMultiFrame, g);
    L *h = add("H", L::ltGroup, g);
    add("B", L::ltMultiFrame, h);
    L *c = add("C", L::ltMultiFrame, g);
    L *d = add("D", L::ltMultiFrame);
    // Direct members only; getAllChildren below also descends into H and lists B right after it,
    // in stack order.
    EXPECT_EQ(captions(g->getChildren()), "A,H,C");
    EXPECT_EQ(captions(g->getAllChildren()), "A,H,B,C");
    EXPECT_EQ(g->getVeryLastChild(), c);
    EXPECT_TRUE(a->isFirstLayerOfGroup());
    EXPECT_TRUE(c->isLastLayerOfGroup());
    EXPECT_FALSE(d->isFirstLayerOfGroup());
    EXPECT_TRUE(d->isLastAccessibleLayer());
    g->setOpened(false);
    EXPECT_TRUE(g->isLastAccessibleLayer() == false); // D follows at top level
    int32_t position = 0;
    EXPECT_EQ(TLayerListUtils::getLastLayerOfGroup(stack, h->id(), position)->caption(), "B");
    // Positions count the whole stack from 0: Layer 1, G, A, H, B puts B at 4.
    EXPECT_EQ(position, 4);
    L *tail = add("T", L::ltGroup);
    L *last = add("TM", L::ltMultiFrame, tail); // members run to the end of the stack
    EXPECT_EQ(TLayerListUtils::getLastLayerOfGroup(stack, tail->id(), position), last);
    EXPECT_EQ(position, stack.count() - 1);
    // A isn't a group and has no members. The result is then null and the position is set to -1,
    // not left at its earlier value.
    EXPECT_EQ(TLayerListUtils::getLastLayerOfGroup(stack, a->id(), position), nullptr);
    EXPECT_EQ(position, -1);
}

TEST_F(LayerStackTest, ChangeLayerTypeMakesAndFreesFrames)
{
    L *g = add("G", L::ltGroup);
    EXPECT_FALSE(g->hasFrames());
    g->setTransparentColor(3);
    // A group has no frames and takes no transparent index, so the setter has no effect and -1
    // remains.
    EXPECT_EQ(g->transparentColor(), -1);
    g->changeLayerType(L::ltMultiFrame);
    EXPECT_TRUE(g->hasFrames());
    g->changeLayerType(L::ltGroup);
    EXPECT_FALSE(g->hasFrames());

    L *a = stack.layerAt(0);
    ASSERT_TRUE(stack.setFrameCount(3));
    // Different fills show which frame survives the change to a single frame: the first, with 11,
    // which then answers for frame 3 too.
    a->framePlanes()->getFrame(fctIndexedColor, 1)->fill(11);
    a->framePlanes()->getFrame(fctIndexedColor, 2)->fill(22);
    a->changeLayerType(L::ltSingleFrame);
    EXPECT_EQ(a->layerType(), L::ltSingleFrame);
    EXPECT_EQ(a->framePlanes()->getFrame(fctIndexedColor, 3)->getPixel(0, 0), 11);
}

TEST_F(LayerStackTest, GuessTransparentColorCountsCornerAgreement)
{
    L *a = stack.layerAt(0);
    ASSERT_TRUE(stack.setFrameCount(4));
    // Frames 1 and 2 show 7 in all corners, 3 and 4 show 3: a tie goes to the lower index.
    const uint8_t fills[] = {7, 7, 3, 3};
    for (int i = 0; i < 4; ++i)
        a->framePlanes()->getFrame(fctIndexedColor, i + 1)->fill(fills[i]);
    // With true the guess is also stored as the layer's transparent index.
    EXPECT_EQ(a->guessTransparentColor(true), 3);
    EXPECT_EQ(a->transparentColor(), 3);
    // One corner now differs from the other three in each frame. No frame has four equal corners
    // any more, so there is no candidate and the result is -1.
    for (int i = 1; i <= 4; ++i)
        a->framePlanes()->getFrame(fctIndexedColor, i)->setPixel(0, 0, 200);
    EXPECT_EQ(a->guessTransparentColor(false), -1);
}

// --- moving blocks -----------------------------------------------------------------------------

TEST_F(LayerStackTest, MoveLayersCarriesGroupMembersAndRefusesTargetInsideBlock)
{
    // Layer 1, G { A }, B
    L *g = add("G", L::ltGroup);
    L *a = add("A", L::ltMultiFrame, g);
    add("B", L::ltMultiFrame);
    EXPECT_FALSE(TLayerListUtils::moveLayers(stack, {g}, 2, QString())); // position 2 is A, in the block
    EXPECT_EQ(order(), "Layer 1,G,A,B");
    // The target is counted in the stack as it is before the move, so 4 means behind the last of
    // four layers. A isn't in the list but travels with its group.
    EXPECT_TRUE(TLayerListUtils::moveLayers(stack, {g}, 4, QString()));
    EXPECT_EQ(order(), "Layer 1,B,G,A");
    EXPECT_EQ(a->parentId(), g->id());
    // An empty list moves nothing and is reported as false.
    EXPECT_FALSE(TLayerListUtils::moveLayers(stack, {}, 0, QString()));
}

TEST_F(LayerStackTest, MovingIntoCollapsedGroupActivatesTheGroup)
{
    L *top = stack.layerAt(0);
    L *g = add("G", L::ltGroup);
    add("M", L::ltMultiFrame, g);
    g->setOpened(false);
    stack.setActiveLayer(top, true);
    // Position 3 is behind M, the end of the group. The moved layer was active but now sits in a
    // closed group, so the group takes over as active layer and sole selection.
    EXPECT_TRUE(TLayerListUtils::moveLayers(stack, {top}, 3, g->id()));
    EXPECT_EQ(order(), "G,M,Layer 1");
    EXPECT_EQ(top->parentId(), g->id());
    EXPECT_EQ(stack.getActiveLayer(), g);
    EXPECT_EQ(captions(stack.getLayers(flsSelected, {}, {})), "G");
}

TEST_F(LayerStackTest, ListHelpers)
{
    L *g = add("G", L::ltGroup);
    L *a = add("A", L::ltMultiFrame, g);
    L *b = add("B", L::ltMultiFrame);
    EXPECT_TRUE(TLayerListUtils::containsNonEmptyGroups({b, g}));
    EXPECT_FALSE(TLayerListUtils::haveSameParent({a, b}));
    // An empty list has no differing parents and counts as true.
    EXPECT_TRUE(TLayerListUtils::haveSameParent({}));
    EXPECT_EQ(captions(TLayerListUtils::getDifference({g, a, b}, {a})), "G,B");
    EXPECT_EQ(TLayerListUtils::getIdMap({a, b}).getValue(b->id()), b);
    S::TLayerList list{g, a, b};
    // Drops the entries before A, so the list starts with A afterwards.
    TLayerListUtils::removeTopLayers(list, a);
    EXPECT_EQ(captions(list), "A,B");
    TLayerListUtils::removeOrphanParents(stack, list); // A's group is not listed
    EXPECT_TRUE(a->parentId().isEmpty());
    // The result comes in stack order, not in the order passed. A is missing because the step
    // before cleared its parent, which left G without members.
    EXPECT_EQ(captions(TLayerListUtils::inflateLayersByTouchedGroups(stack, {b, g})), "G,B");
}

// --- overlays and effect dependencies -----------------------------------------------------------

QStringList overlayIds(const S &stack)
{
    QStringList ids;
    for (const auto &overlay : stack.overlays()->overlays())
        ids << overlay->id();
    return ids;
}

// Stands in for the brush preview, which the drawing tools provide.
class StubBrushOverlay : public TProjectOverlay {
public:
    using TProjectOverlay::TProjectOverlay;
    // Empty bodies are enough, as only the ids and types of the overlays are looked at and nothing
    // is rendered.
    void prepareRendering() override {}
    void render(TBaseBitmap &, int32_t, int32_t, int32_t, const TRectangle &, IProjectLayer &, int32_t) override {}
};

TEST_F(LayerStackTest, OverlaysAreMadeInOrderWithTheBrushPreviewFirstOnceRegistered)
{
    const QStringList floating{"commonFloatingPixels", "projectFloatingSelection", "pixelTransformation"};
    // The fixture's stack was made without a brush overlay factory.
    EXPECT_EQ(overlayIds(stack), floating);
    EXPECT_EQ(stack.overlays()->find("brushPreview"), nullptr);
    for (const auto &overlay : stack.overlays()->overlays()) {
        EXPECT_NE(dynamic_cast<TFloatingPixelsOverlay *>(overlay.get()), nullptr);
        EXPECT_FALSE(overlay->visible());
    }

    // A marker that is not null, so that the later null shows the factory was handed the stack's
    // null project. It is compared but never dereferenced.
    TProject *seenProject = reinterpret_cast<TProject *>(0x1);
    int made = 0;
    bool answerNull = false;
    // The factory is global and its lambda refers to locals of this test. The destructor
    // unregisters it even when a fatal assertion leaves the test early, before those locals are
    // gone.
    struct Unregister {
        ~Unregister() { registerBrushOverlayFactory(nullptr); }
    } unregister;
    registerBrushOverlayFactory([&](TProject *project, const QString &id) -> std::unique_ptr<TProjectOverlay> {
        seenProject = project;
        ++made;
        if (answerNull)
            return nullptr;
        return std::make_unique<StubBrushOverlay>(nullptr, id);
    });
    {
        S withBrush(nullptr);
        EXPECT_EQ(made, 1);
        EXPECT_EQ(seenProject, nullptr);
        EXPECT_EQ(overlayIds(withBrush), QStringList{"brushPreview"} + floating);
        EXPECT_NE(dynamic_cast<StubBrushOverlay *>(withBrush.overlays()->find("brushPreview")), nullptr);
    }
    // The lambda holds this flag by reference, so the registered factory now answers null. The
    // stack must skip the brush overlay and still make the other three.
    answerNull = true;
    {
        S refused(nullptr);
        EXPECT_EQ(overlayIds(refused), floating);
    }
    registerBrushOverlayFactory(nullptr);
    S without(nullptr);
    // One call for withBrush and one for refused; the stack made after unregistering added none.
    EXPECT_EQ(made, 2);
    EXPECT_EQ(overlayIds(without), floating);
}

TEST_F(LayerStackTest, RenderPassCollectsOldAndNewOverlayPlacesOnce)
{
    // The shared test image is 3 wide and 2 high with one frame, which gives the size of every
    // rectangle expected below.
    auto frames = std::make_shared<TStandardFrameProvider>();
    auto planes = std::make_unique<TFramePlanes>(false);
    ASSERT_TRUE(planes->setDimensions(TPlaneTypeSet{fctIndexedColor}, 3, 2, 1));
    frames->setSourceFramePlanes(planes.release(), true);
    frames->refresh();
    auto data = std::make_shared<TSingleLayerDataProvider>(frames);
    auto *selection = dynamic_cast<TFloatingPixelsOverlay *>(stack.overlays()->find("projectFloatingSelection"));
    auto *transformation = dynamic_cast<TFloatingPixelsOverlay *>(stack.overlays()->find("pixelTransformation"));
    ASSERT_NE(selection, nullptr);
    ASSERT_NE(transformation, nullptr);

    // Automatic joining is switched off so that touching or overlapping areas stay separate and
    // can be compared one by one, in the order they were added.
    auto collect = [this] {
        TRectangleList areas;
        areas.setAutoJoin(false);
        stack.collectAreasToRender(areas);
        std::vector<TRectangle> list;
        for (int32_t i = 0; i < areas.count(); ++i)
            list.push_back(areas.get(i));
        return list;
    };
    // Nothing shown: nothing to redraw.
    stack.prepareRendering();
    EXPECT_TRUE(collect().empty());
    stack.finalizeRendering();

    selection->setUp(data);
    selection->setPlainModeOffset(TPoint(1, 1));
    stack.prepareRendering();
    EXPECT_EQ(collect(), std::vector<TRectangle>{TRectangle::fromValues(1, 1, 3, 2)});
    // Finalizing closes the pass: it records the current place as drawn. Without it the overlay
    // would still count as changed and the next pass would report it again.
    stack.finalizeRendering();
    EXPECT_FALSE(selection->hasChanged());
    stack.prepareRendering();
    EXPECT_TRUE(collect().empty()); // unchanged since the last pass

    // A move redraws the old and the new place; the second overlay's area follows the first's.
    selection->setPlainModeOffset(TPoint(4, 0));
    transformation->setUp(data);
    stack.prepareRendering();
    // The selection reports its old place at (1, 1) and its new one at (4, 0). The transformation
    // is new and has no old place, so it adds one area, at the default offset (0, 0).
    EXPECT_EQ(collect(), (std::vector<TRectangle>{TRectangle::fromValues(1, 1, 3, 2), TRectangle::fromValues(4, 0, 3, 2),
                                                  TRectangle::fromValues(0, 0, 3, 2)}));
    stack.finalizeRendering();

    // Hidden: its last place once more, then nothing.
    selection->tearDown();
    stack.prepareRendering();
    // The transformation is still shown but hasn't changed since the last pass, so it adds
    // nothing.
    EXPECT_EQ(collect(), std::vector<TRectangle>{TRectangle::fromValues(4, 0, 3, 2)});
    stack.finalizeRendering();
    stack.prepareRendering();
    EXPECT_TRUE(collect().empty());
}

// An effect that may need another project; counts the look-ups of it.
class DependentEffect : public TLayerEffectRenderer {
public:
    DependentEffect(TProjectLayer *layer, TProject *project, int *updates)
        : TLayerEffectRenderer(layer, project), FUpdates(updates)
    {
    }
    QString getTypeIdentifier() const override { return QStringLiteral("testDependentEffect"); }
    QString getCaption() const override { return getTypeIdentifier(); }
    bool requiresOtherProjectToLoad() const override { return requiresProject; }
    void updateDependencies() override { ++*FUpdates; }
    bool requiresProject = false;

private:
    // Borrowed from the test body, whose locals end before the fixture's stack frees its effects.
    // Nothing may use the pointer during destruction.
    int *FUpdates;
};

TEST_F(LayerStackTest, LayerProjectsLoadedAsksEveryEffectEnabledOrNot)
{
    int updates = 0;
    registerLayerEffectType("testDependentEffect", [&updates](TProjectLayer *layer, TProject *project) {
        return std::make_unique<DependentEffect>(layer, project, &updates);
    });
    // The registered factory holds the counter by reference, so the type must be unregistered on
    // every way out of the test.
    struct Unregister {
        ~Unregister() { unregisterLayerEffectType("testDependentEffect"); }
    } unregister;
    L *a = stack.layerAt(0);
    L *b = add("B", L::ltMultiFrame);
    L *g = add("S", L::ltSingleFrame);
    ASSERT_EQ(add("G", L::ltGroup)->effectStack(), nullptr); // groups carry no effects
    // The cast relies on the factory registered above, which makes a DependentEffect for this type
    // name. A null result passes through the cast and is caught by the assertion below.
    auto addEffect = [](L *layer) {
        return static_cast<DependentEffect *>(
            layer->effectStack()->addEffectRenderer("testDependentEffect", nullptr, layer));
    };
    DependentEffect *first = addEffect(a);
    DependentEffect *second = addEffect(b);
    DependentEffect *third = addEffect(g);
    ASSERT_TRUE(first && second && third);
    EXPECT_TRUE(stack.isAllLayerProjectsLoaded());

    // A disabled effect on a hidden layer with its stack switched off still counts.
    second->requiresProject = true;
    b->setVisible(false);
    EXPECT_FALSE(stack.isAllLayerProjectsLoaded());
    // Moves the requirement to another layer, showing that the answer doesn't depend on one
    // particular layer.
    second->requiresProject = false;
    third->requiresProject = true;
    EXPECT_FALSE(stack.isAllLayerProjectsLoaded());

    EXPECT_TRUE(stack.updateLoadedLayerProjects());
    // One update per effect on three layers, including the hidden one.
    EXPECT_EQ(updates, 3);
    // Takes away the one effect that still requires a project, since the flag on the second was
    // reset above.
    g->effectStack()->removeAllEffects();
    EXPECT_TRUE(stack.isAllLayerProjectsLoaded());
}

} // namespace
