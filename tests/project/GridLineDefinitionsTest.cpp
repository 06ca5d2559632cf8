/*
 * Tests how a project derives grid lines from repeating patterns. For each cell two flags say
 * whether its left and its top neighbour hold another value, with neighbours wrapping round the
 * pattern's edges. The tests look at the patterns of a new project, then replace the grid entries,
 * recalculate and compare the flags.
 */
#include "project/GridSettings.h"
#include "project/Project.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

class GridLineDefinitionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        project = std::make_unique<TProject>();
    }
    void TearDown() override { project.reset(); }

    // Flags of the first cells, two per cell: left edge, top edge.
    static std::vector<uint8_t> flags(const TGridEntry &entry, int32_t cells)
    {
        return std::vector<uint8_t>(entry.patternGridLines.begin(), entry.patternGridLines.begin() + 2 * cells);
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> project;
};

// A new project derives the lines of its default isometric patterns at once.
TEST_F(GridLineDefinitionsTest, NewProjectHasTheLinesOfItsDefaultPatterns)
{
    const TGridSettings &grids = *project->gridSettings();
    ASSERT_EQ(grids.grids.size(), 10u);
    const TGridEntry &small = *grids.grids[1];
    ASSERT_EQ(small.mode, grPattern);
    // With 32 cells to a row, the cells 0 to 8 used below all lie in the first row, and cell i has
    // its flags at 2 * i and 2 * i + 1.
    ASSERT_EQ(small.patternWidth, 32);
    // The first row starts 00 00 00 00 00 00 03: a left edge where the 03 region begins, and the
    // top neighbours of row 0 are in the last row, "00 ... 01".
    EXPECT_EQ(small.patternGridLines[2 * 6], 1);
    EXPECT_EQ(small.patternGridLines[2 * 5], 0);
    EXPECT_EQ(small.patternGridLines[2 * 6 + 1], 1);  // 03 below 00
    EXPECT_EQ(small.patternGridLines[2 * 0 + 1], 0);  // 00 below 00
    EXPECT_EQ(small.patternGridLines[2 * 8 + 1], 1);  // 03 below 01
}

TEST_F(GridLineDefinitionsTest, FlagsFollowTheWrappingNeighbours)
{
    struct TCase {
        const char *name;
        int32_t width, height;
        std::vector<uint8_t> cells;
        std::vector<uint8_t> expected;
    };
    // In the row 1, 1, 2 the first cell's left neighbour wraps to the 2, so it gets a left edge.
    // The row is its own top neighbour, so no top edge appears: {1, 0, 0, 0, 1, 0}.
    const TCase cases[] = {
        {"all cells equal", 3, 2, {7, 7, 7, 7, 7, 7}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"1 x 1: every cell its own neighbour", 1, 1, {9}, {0, 0}},
        {"checker", 2, 2, {1, 2, 2, 1}, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"one row", 3, 1, {1, 1, 2}, {1, 0, 0, 0, 1, 0}},
    };
    TGridSettings &grids = *project->gridSettings();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        grids.grids.clear();
        auto entry = std::make_unique<TGridEntry>();
        entry->mode = grPattern;
        entry->patternWidth = c.width;
        entry->patternHeight = c.height;
        for (size_t i = 0; i < c.cells.size(); ++i)
            entry->pattern[i] = c.cells[i];
        // Stale flags from an earlier pattern must go.
        entry->patternGridLines.fill(1);
        // The list takes ownership here and the local pointer is empty afterwards, so the check
        // reads the entry through the list.
        grids.grids.push_back(std::move(entry));
        project->calculateGridLineDefinitions();
        EXPECT_EQ(flags(*grids.grids[0], c.width * c.height), c.expected);
    }
}

TEST_F(GridLineDefinitionsTest, BoxEntriesAndPatternsThatDoNotFitAreLeftAlone)
{
    TGridSettings &grids = *project->gridSettings();
    grids.grids.clear();
    auto box = std::make_unique<TGridEntry>();
    box->mode = grBox;
    // The mode decides, not the content: a box entry gets no lines even with a pattern cell set.
    box->pattern[0] = 1;
    grids.grids.push_back(std::move(box));
    auto huge = std::make_unique<TGridEntry>();
    huge->mode = grPattern;
    // 200 by 200 asks for 40000 cells; such an entry is skipped as a whole, not filled in part.
    huge->patternWidth = 200;
    huge->patternHeight = 200;
    huge->pattern[1] = 1;
    grids.grids.push_back(std::move(huge));
    project->calculateGridLineDefinitions();
    for (const auto &entry : grids.grids)
        EXPECT_EQ(flags(*entry, 4), std::vector<uint8_t>(8, 0));
}

} // namespace
