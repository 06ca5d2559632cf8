/*
 * Checks the gradients that a project keeps for its colour plane and its alpha plane. A slot pairs
 * a palette index with a colour taken from a palette, so the checks compare the indices with
 * expected levels and the colours with the palette of the frame concerned. The fixture builds a
 * new project in a temporary home for each test. Palettes, bit depths and the edit mode are then
 * changed through the project, and the gradients are read back to see whether they followed.
 */
#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Slot order is kept, so comparing the result also checks whether a gradient rises or falls.
std::vector<int> indicesOf(const TGradient &gradient)
{
    std::vector<int> result;
    for (int i = 0; i < gradient.getLength(); ++i)
        result.push_back(gradient.getSlot(i)->paletteIndex);
    return result;
}

// Both ends are included when the step lands on them: steps(0, 255, 1) gives 256 values. The sign
// of the step picks the loop condition. A step of 0 with first at or above last would never end.
std::vector<int> steps(int first, int last, int step)
{
    std::vector<int> result;
    for (int i = first; step > 0 ? i <= last : i >= last; i += step)
        result.push_back(i);
    return result;
}

// Every slot with an index shows the palette's colour at that index.
void expectColoursFrom(const TGradientCollection &collection, const TRGBTable8 &palette)
{
    for (int g = 0; g < collection.getCount(); ++g) {
        const TGradient &gradient = *collection.getGradient(g);
        for (int s = 0; s < gradient.getLength(); ++s) {
            const TGradientSlot &slot = *gradient.getSlot(s);
            // A negative index would turn into a huge size_t in the look-up below. The fatal check
            // leaves only this helper; the calling test carries on, marked as failed.
            ASSERT_GE(slot.paletteIndex, 0);
            EXPECT_EQ(slot.colorFromPalette, palette[static_cast<size_t>(slot.paletteIndex)])
                << "gradient " << g << " slot " << s;
        }
    }
}

class ProjectGradientsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        // The home has to be prepared before the project is constructed on the next line.
        prepareProjectTestHome(FHome);
        FProject = std::make_unique<TProject>();
    }

    // Works on a copy, so the project's own palette stays as it is until a test passes the result
    // to setColorPalette.
    TRGBTable8 paletteWith(size_t index, TRGBTableEntry entry) const
    {
        TRGBTable8 table = *FProject->getSelectedFramePlane(fctIndexedColor)->getRgbTablePtr();
        table[index] = entry;
        return table;
    }
    QString layerId() const { return FProject->getLayerStack().getActiveLayer()->id(); }

    // Declared before the project, so it is destroyed after it and the directory outlives the
    // project.
    QTemporaryDir FHome;
    std::unique_ptr<TProject> FProject;
};

TEST_F(ProjectGradientsTest, NewProjectHasTheDefaultGradientsOfBothPlanes)
{
    const TGradientCollection &colour = *FProject->getGradients(fctIndexedColor);
    EXPECT_EQ(colour.planeType(), fctIndexedColor);
    ASSERT_EQ(colour.getCount(), 1);
    const TGradient &all = *colour.getGradient(0);
    // Compares addresses: the selected gradient must be the very object in the collection, not an
    // equal copy.
    EXPECT_EQ(colour.selectedGradient(), &all);
    EXPECT_EQ(all.title, QStringLiteral("0-255"));
    EXPECT_EQ(all.speed, 25);
    EXPECT_TRUE(all.isRangeGradient());
    EXPECT_EQ(indicesOf(all), steps(0, 255, 1));

    const TGradientCollection &alpha = *FProject->getGradients(fctAlpha);
    EXPECT_EQ(alpha.planeType(), fctAlpha);
    ASSERT_EQ(alpha.getCount(), 4);
    // The title comes from the text table, so the expected names follow the loaded text; only the
    // suffixes #1 to #4 are fixed here.
    const QString title = getTextValue(QStringLiteral("STRING_CONST.gradient.alphaTitle"));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(alpha.getGradient(i)->title, title + QStringLiteral(" #") + QString::number(i + 1));
    EXPECT_EQ(alpha.selectedGradient(), alpha.getGradient(0));
    // The colour plane is edited: the main collection is the colour one.
    EXPECT_EQ(FProject->getGradients(), &colour);
}

TEST_F(ProjectGradientsTest, AlphaGradientsFollowTheAlphaBitDepth)
{
    struct Case {
        int bits;
        std::vector<int> levels;
    };
    // An n-bit depth gives 2^n levels spread evenly over 0 to 255. Two bits make four levels, 255
    // / 3 = 85 apart. The three cases share one project, so each pass must also replace the
    // gradients of the pass before.
    const Case cases[] = {
        {2, {0, 85, 170, 255}},
        {1, {0, 255}},
        {8, steps(0, 255, 1)},
    };
    // Seventeen values: multiples of 16 up to 240, then 255 because 256 is no valid palette index.
    // The uneven last step is why steps() can't build the list.
    const std::vector<int> sixteenths = {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 255};
    for (const Case &c : cases) {
        TChannelBitDepthSettings channels = FProject->projectSettings()->channels();
        channels.alphaBits = c.bits;
        // The settings were changed in a local copy and take effect only once written back, which
        // must happen before initAlphaGradients builds from them.
        FProject->projectSettings()->setChannels(channels);
        FProject->initAlphaGradients();

        const TGradientCollection &alpha = *FProject->getGradients(fctAlpha);
        ASSERT_EQ(alpha.getCount(), 4) << c.bits;
        // Gradients 0 and 1 run from 255 down to 0, while 2 and 3 hold the same levels rising.
        const std::vector<int> reversedLevels(c.levels.rbegin(), c.levels.rend());
        const std::vector<int> reversedSixteenths(sixteenths.rbegin(), sixteenths.rend());
        EXPECT_EQ(indicesOf(*alpha.getGradient(0)), reversedLevels) << c.bits;
        EXPECT_EQ(indicesOf(*alpha.getGradient(1)), reversedSixteenths) << c.bits;
        EXPECT_EQ(indicesOf(*alpha.getGradient(2)), c.levels) << c.bits;
        EXPECT_EQ(indicesOf(*alpha.getGradient(3)), sixteenths) << c.bits;
        EXPECT_EQ(alpha.selectedGradient(), alpha.getGradient(0));
        // Coloured from the grey ramp: the ends are black and white, and the ramp rises.
        const TGradient &rising = *alpha.getGradient(2);
        EXPECT_EQ(rising.getFirstSlot()->colorFromPalette, (TRGBTableEntry{0, 0, 0, 0})) << c.bits;
        EXPECT_EQ(rising.getLastSlot()->colorFromPalette, (TRGBTableEntry{255, 255, 255, 0})) << c.bits;
        EXPECT_FALSE(rising.calculationRequired());
    }
    TChannelBitDepthSettings channels = FProject->projectSettings()->channels();
    channels.alphaBits = 8;
    FProject->projectSettings()->setChannels(channels);
    FProject->initAlphaGradients();
    // Slot 5 of the rising sixteenths has index 5 * 16 = 80, and the 8-bit grey ramp holds grey 80
    // there.
    EXPECT_EQ(FProject->getGradients(fctAlpha)->getGradient(3)->getSlot(5)->colorFromPalette,
              (TRGBTableEntry{80, 80, 80, 0}));
}

TEST_F(ProjectGradientsTest, SettingTheColourPaletteRecolours)
{
    const TRGBTable8 palette = paletteWith(5, TRGBTableEntry{1, 2, 3, 0});
    // No updateGradients call follows: setting the palette must recolour the gradients by itself.
    // Slot 5 shows the change because slot i of this gradient has index i.
    FProject->setColorPalette(layerId(), 1, &palette, fpsOverrideBackup, false);
    const TGradient &all = *FProject->getGradients(fctIndexedColor)->getGradient(0);
    EXPECT_EQ(all.getSlot(5)->colorFromPalette, (TRGBTableEntry{1, 2, 3, 0}));
    expectColoursFrom(*FProject->getGradients(fctIndexedColor), palette);
}

TEST_F(ProjectGradientsTest, AlphaPaletteAndBitDepthRecolourTheAlphaGradients)
{
    ASSERT_TRUE(FProject->enableAlpha(true, 8));
    TRGBTable8 alphaPalette = *FProject->getSelectedFramePlane(fctAlpha)->getRgbTablePtr();
    // Index 255 is the last level of the rising gradient 2, hence the last slot is checked below.
    // The entry is a grey, so the alpha plane keeps it unchanged and the whole table can be
    // compared.
    alphaPalette[255] = TRGBTableEntry{7, 7, 7, 0};
    FProject->setAlphaPalette(&alphaPalette);
    EXPECT_EQ(FProject->getGradients(fctAlpha)->getGradient(2)->getLastSlot()->colorFromPalette,
              (TRGBTableEntry{7, 7, 7, 0}));
    expectColoursFrom(*FProject->getGradients(fctAlpha), alphaPalette);

    // A new depth gives the alpha frames a new table; the gradients follow it.
    FProject->setAlphaBitDepth(2);
    expectColoursFrom(*FProject->getGradients(fctAlpha),
                      *FProject->getSelectedFramePlane(fctAlpha)->getRgbTablePtr());
}

TEST_F(ProjectGradientsTest, EachPlaneIsUpdatedFromItsOwnPalette)
{
    ASSERT_TRUE(FProject->enableAlpha(true, 8));
    TRGBTable8 alphaPalette = *FProject->getSelectedFramePlane(fctAlpha)->getRgbTablePtr();
    alphaPalette[0] = TRGBTableEntry{4, 4, 4, 0};
    FProject->setAlphaPalette(&alphaPalette);
    const TRGBTable8 colourPalette = paletteWith(0, TRGBTableEntry{9, 8, 7, 0});
    FProject->setColorPalette(layerId(), 1, &colourPalette, fpsOverrideBackup, false);

    // The colour plane is edited, yet the alpha gradients take the alpha frame's colours (which
    // the alpha plane stores as greys of what it was given).
    FProject->updateGradients(fctAlpha);
    const TRGBTable8 storedAlpha = *FProject->getSelectedFramePlane(fctAlpha)->getRgbTablePtr();
    // If both palettes were equal, the next check would pass even with colours taken from the
    // wrong plane.
    ASSERT_NE(storedAlpha, colourPalette);
    expectColoursFrom(*FProject->getGradients(fctAlpha), storedAlpha);

    // In this mode the call without a plane returns the alpha gradients. The colour gradients must
    // still take the colour frame's palette when named explicitly.
    FProject->getLayerStack().setPlaneEditMode(pemAlphaOnly);
    EXPECT_EQ(FProject->getGradients(), FProject->getGradients(fctAlpha));
    FProject->updateGradients(fctIndexedColor);
    expectColoursFrom(*FProject->getGradients(fctIndexedColor), colourPalette);
}

TEST_F(ProjectGradientsTest, AlphaUpdateWithoutAlphaPlaneKeepsTheGradients)
{
    // Alpha is never enabled in this test, so no alpha frame exists to take colours from. The
    // reference is used again after both calls, which requires that they leave the gradient object
    // in place.
    const TGradient &rising = *FProject->getGradients(fctAlpha)->getGradient(2);
    const TRGBTableEntry before = rising.getSlot(3)->colorFromPalette;
    FProject->setAlphaBitDepth(4);
    FProject->updateGradients(fctAlpha);
    EXPECT_EQ(rising.getSlot(3)->colorFromPalette, before);
    // The new depth is stored in the settings even though the gradients stay as they were.
    EXPECT_EQ(FProject->projectSettings()->channels().alphaBits, 4);
}

} // namespace
