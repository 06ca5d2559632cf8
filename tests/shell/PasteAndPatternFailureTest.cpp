// Pastes and pattern drawing when the memory or the undo folder fails them, through the menu of
// the running program: either the command does all it says or the project stays as it was, and
// what undo is handed brings back everything the command changed.

#include <gtest/gtest.h>

#include "../AllocationFailure.h"
#include "../ProgramFixture.h"

#include <atomic>
#include <climits>
#include <utility>

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include "commands/ui/DlgPatternDrawSettings.h"
#include "core/BooleanMap.h"
#include "core/Notifications.h"
#include "image/Stencil.h"
#include "history/OperationHistory.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

namespace {

struct TProjectState {
    bool selectionActive = false;
    int32_t selectedPixels = 0;
    int32_t layers = 0;
    bool floating = false;
    bool operator==(const TProjectState &) const = default;
};

std::ostream &operator<<(std::ostream &out, const TProjectState &state)
{
    return out << "selection " << (state.selectionActive ? "on, " : "off, ") << state.selectedPixels
               << " pixels, " << state.layers << " layers" << (state.floating ? ", floating block" : "");
}

// Pixel blocks are handed out while their sum stays within the budget, as on a machine with that
// much memory left; every block asked for meanwhile is counted. Blocks may be asked for on other
// threads (render bands).
class TMemoryBudget {
public:
    explicit TMemoryBudget(int64_t bytes)
    {
        left() = bytes;
        asked() = 0;
        setMemoryAllocationHookForTesting(take);
    }
    ~TMemoryBudget() { setMemoryAllocationHookForTesting(nullptr); }
    TMemoryBudget(const TMemoryBudget &) = delete;
    TMemoryBudget &operator=(const TMemoryBudget &) = delete;

    static int64_t askedFor() { return asked().load(); }

private:
    static std::atomic<int64_t> &left()
    {
        static std::atomic<int64_t> value{0};
        return value;
    }
    static std::atomic<int64_t> &asked()
    {
        static std::atomic<int64_t> value{0};
        return value;
    }
    static bool take(int64_t bytes)
    {
        asked() += bytes;
        int64_t now = left().load();
        do {
            if (bytes > now)
                return false;
        } while (!left().compare_exchange_weak(now, now - bytes));
        return true;
    }
};

// The two pastes of the Edit menu, and the layers each adds.
struct TPasteWay {
    const char *item;
    int32_t newLayers;
};
const TPasteWay pasteWays[] = {{"miPasteToFloatingSelectionFromClipboard", 0}, {"miPasteToNewLayersFromClipboard", 1}};

class PasteAndPatternFailureTest : public ProgramLifetimeTest {
protected:
    static TProjectState stateOf(TProject &project)
    {
        TProjectState state;
        state.selectionActive = project.isPixelSelectionEnabled();
        if (const TBooleanMap *map = project.pixelSelection()->map(); map && state.selectionActive)
            for (int32_t y = 0; y < map->height(); ++y)
                for (int32_t x = 0; x < map->width(); ++x)
                    state.selectedPixels += map->getValue(x, y) ? 1 : 0;
        state.layers = project.getLayerStack().count();
        state.floating = project.isFloatingSelectionActive();
        return state;
    }

    // From now on every message box the program shows is read into FMessages and closed, as the
    // user's Escape would.
    void readMessages()
    {
        FAnswerer.answerOnce("QMessageBox", [this](QWidget &window) {
            auto &box = static_cast<QMessageBox &>(window);
            FMessages << box.text();
            if (QAbstractButton *escape = box.escapeButton())
                escape->click();
            else
                box.reject();
            readMessages();
        });
    }

};

// Paste as new layers that runs out of memory at any allocation either lands its block on the new
// layer or leaves neither a step nor an empty layer, and the selection as it was.
TEST_F(PasteAndPatternFailureTest, APasteToNewLayersWithoutMemoryLeavesNoEmptyLayersBehind)
{
    TProject *project = openProject(32, 24, 1);
    ASSERT_NE(project, nullptr);
    run("miSelectAll");
    run("miCopySelectionToClipboard");
    const TProjectState before = stateOf(*project);
    ASSERT_EQ(before, (TProjectState{true, 32 * 24, 1, false}));
    const int32_t position = project->operationHistory()->getPosition();

    TAllocationFailure failure;
    int32_t refused = 0;
    bool reached = true;
    // A failure is said, once a run.
    FAnswerer.messageBoxesExpected = true;
    for (int32_t n = 0; reached && n < 600; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        const qsizetype seen = FAnswerer.seen.size();
        reached = failure.run(n, [&] { FForm->triggerItem("miPasteToNewLayersFromClipboard"); });
        letTimePass(1);
        EXPECT_LE(messageBoxesSince(seen), 1) << FAnswerer.seen.mid(seen).join(QLatin1Char('\n')).toStdString();
        if (project->operationHistory()->getPosition() == position) {
            ++refused;
            EXPECT_EQ(stateOf(*project), before);
            continue;
        }
        ASSERT_EQ(project->operationHistory()->getPosition(), position + 1);
        EXPECT_TRUE(project->isFloatingSelectionActive());
        EXPECT_EQ(project->getLayerStack().count(), 2);
        run("miUndo");
        ASSERT_EQ(project->operationHistory()->getPosition(), position);
        ASSERT_EQ(stateOf(*project), before);
    }
    EXPECT_FALSE(reached) << "more allocations than the test tries";
    EXPECT_GT(refused, 0);
}

// A paste whose selection cannot be written for undo (the undo folder went away) stops before it
// puts the selection away: the error is shown, nothing is recorded and the selection stays.
TEST_F(PasteAndPatternFailureTest, APasteWhoseSelectionCannotBeBackedUpKeepsTheSelection)
{
    TProject *project = openProject(32, 24, 1);
    ASSERT_NE(project, nullptr);
    run("miSelectAll");
    run("miCopySelectionToClipboard");
    const TProjectState before = stateOf(*project);
    ASSERT_TRUE(before.selectionActive);
    readMessages();
    // The folder's name without its closing separator: renamed, it goes beside itself.
    const QString folder = QDir::cleanPath(project->operationHistory()->saveDirectory());
    const QString away = folder + QStringLiteral(".away");
    ASSERT_TRUE(QDir(folder).exists());

    for (const TPasteWay &way : pasteWays) {
        SCOPED_TRACE(way.item);
        const int32_t position = project->operationHistory()->getPosition();
        ASSERT_TRUE(QDir().rename(folder, away));
        FMessages.clear();
        FForm->triggerItem(way.item);
        letTimePass(1);
        ASSERT_TRUE(QDir().rename(away, folder));
        EXPECT_FALSE(FMessages.isEmpty()) << "the failure is not told";
        EXPECT_EQ(project->operationHistory()->getPosition(), position);
        EXPECT_EQ(stateOf(*project), before);

        // With the folder back the same paste works and its undo brings the selection back.
        run(way.item);
        EXPECT_TRUE(project->isFloatingSelectionActive());
        EXPECT_EQ(project->getLayerStack().count(), 1 + way.newLayers);
        run("miUndo");
        EXPECT_EQ(project->operationHistory()->getPosition(), position);
        EXPECT_EQ(stateOf(*project), before);
    }
}

// A floating block that lies on locked layers only cannot be put down to make room for a paste:
// each paste of the Edit menu keeps the block where it floats, records nothing and says why, once.
// With a layer unlocked the same paste puts the block down and floats the new one.
TEST_F(PasteAndPatternFailureTest, APasteOverABlockOnLockedLayersKeepsTheBlockAndSaysWhy)
{
    TProject *project = openProject(32, 24, 1);
    ASSERT_NE(project, nullptr);
    run("miSelectAll");
    run("miCopySelectionToClipboard");
    run("miPasteToFloatingSelectionFromClipboard");
    ASSERT_TRUE(project->isFloatingSelectionActive());
    for (const std::unique_ptr<TProjectLayer> &layer : project->getLayerStack().layers())
        layer->setLocked(true);
    const TProjectState floating = stateOf(*project);
    QStringList notifications;
    setNotificationDisplay([&notifications](const QString &text, TNotificationKind, bool, const QString &,
                                            const QString &, int32_t) { notifications << text; });
    readMessages();

    for (const TPasteWay &way : pasteWays) {
        SCOPED_TRACE(way.item);
        const int32_t position = project->operationHistory()->getPosition();
        notifications.clear();
        FMessages.clear();
        ASSERT_TRUE(FForm->menuItem(QString::fromLatin1(way.item))->isEnabled());
        run(way.item);
        EXPECT_EQ(project->operationHistory()->getPosition(), position);
        EXPECT_EQ(stateOf(*project), floating);
        EXPECT_EQ(notifications, QStringList{getTextValue(
                                     QStringLiteral("STRING_CONST.clipboard.error.floatingSelectionOnLockedLayers"))});
        EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
    }

    project->getLayerStack().layers().front()->setLocked(false);
    const int32_t position = project->operationHistory()->getPosition();
    notifications.clear();
    run("miPasteToFloatingSelectionFromClipboard");
    EXPECT_GT(project->operationHistory()->getPosition(), position);
    EXPECT_TRUE(project->isFloatingSelectionActive());
    EXPECT_TRUE(notifications.isEmpty()) << notifications.join(QLatin1Char('\n')).toStdString();
    setNotificationDisplay({});
}

// OK in the pattern drawing settings switches the mode on with an enlarged picture. Without the
// memory for that it says so and the project keeps its mode, its size and its saved state, with
// pattern drawing off before as with it on.
TEST_F(PasteAndPatternFailureTest, PatternDrawingSettingsWithoutMemorySayNotEnoughMemoryAndKeepTheProject)
{
    TProject *project = openProject(16, 12, 2);
    ASSERT_NE(project, nullptr);
    const QString noMemory = getTextValue(QStringLiteral("STRING_CONST.000D"));
    QAction *menuSwitch = FForm->menuItem(QStringLiteral("miEnablePatternDrawing"));
    ASSERT_NE(menuSwitch, nullptr);
    run("miEnablePatternDrawing");
    ASSERT_TRUE(project->isPatternDrawingEnabled());
    const int32_t wideWidth = project->getWidth(false);
    const int32_t wideHeight = project->getHeight(false);
    ASSERT_GT(wideWidth, 16);
    run("miEnablePatternDrawing");
    ASSERT_FALSE(project->isPatternDrawingEnabled());

    readMessages();
    TAllocationFailure failure;
    for (const bool enabledBefore : {false, true}) {
        SCOPED_TRACE(enabledBefore ? "mode on before" : "mode off before");
        int32_t refused = 0;
        bool reached = true;
        for (int32_t n = 0; reached && n < 400; ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
            if (project->isPatternDrawingEnabled() != enabledBefore)
                run("miEnablePatternDrawing");
            ASSERT_EQ(project->isPatternDrawingEnabled(), enabledBefore);
            const int32_t width = project->getWidth(false);
            const int32_t height = project->getHeight(false);
            project->setUnsavedChanges(false);
            const int32_t position = project->operationHistory()->getPosition();
            FMessages.clear();
            FAnswerer.answerOnce("TDlgPatternDrawSettings", [&](QWidget &dialog) {
                failure.arm(n);
                static_cast<TDlgPatternDrawSettings &>(dialog).OkBtn->click();
            });
            FForm->triggerItem("miPatternDrawSettings");
            reached = failure.disarm() > n;
            letTimePass(1);
            EXPECT_EQ(project->operationHistory()->getPosition(), position);
            EXPECT_EQ(menuSwitch->isChecked(), project->isPatternDrawingEnabled());
            if (!FMessages.isEmpty()) {
                ++refused;
                EXPECT_EQ(FMessages, QStringList{noMemory});
                EXPECT_EQ(project->isPatternDrawingEnabled(), enabledBefore);
                EXPECT_EQ(project->getWidth(false), width);
                EXPECT_EQ(project->getHeight(false), height);
                EXPECT_FALSE(project->unsavedChanges());
                continue;
            }
            EXPECT_TRUE(project->isPatternDrawingEnabled());
            EXPECT_EQ(project->getWidth(false), wideWidth);
            EXPECT_EQ(project->getHeight(false), wideHeight);
            EXPECT_TRUE(project->unsavedChanges());
        }
        EXPECT_FALSE(reached) << "more allocations than the test tries";
        EXPECT_GT(refused, 0);
    }
}

// A block without alpha pasted into a project with alpha gets alpha planes of its own and asks
// for nothing more: with the memory that pasting the same block with alpha takes, it goes in.
TEST_F(PasteAndPatternFailureTest, ABlockWithoutAlphaFitsWhereTheSameBlockWithAlphaFits)
{
    constexpr int32_t width = 512;
    constexpr int32_t height = 384;
    constexpr int64_t plane = int64_t(width) * height;
    TProject *target = open(writeProject(QStringLiteral("alpha.klp"), width, height, 1, true));
    TProject *plain = open(writeProject(QStringLiteral("plain.klp"), width, height, 1, false));
    ASSERT_TRUE(target && plain);
    ASSERT_TRUE(target->isAlphaEnabled());
    ASSERT_FALSE(plain->isAlphaEnabled());
    readMessages();

    // Copies the whole of source and pastes it into the target within the budget; answers whether
    // it went in (undone again) and the memory it asked for.
    const auto paste = [&](TProject *source, int64_t budget) {
        switchTo(source);
        run("miSelectAll");
        run("miCopySelectionToClipboard");
        switchTo(target);
        const int32_t position = target->operationHistory()->getPosition();
        int64_t asked = 0;
        {
            const TMemoryBudget memory(budget);
            FForm->triggerItem("miPasteToFloatingSelectionFromClipboard");
            asked = TMemoryBudget::askedFor();
        }
        letTimePass(1);
        const bool pasted =
            target->operationHistory()->getPosition() == position + 1 && target->isFloatingSelectionActive();
        if (pasted)
            run("miUndo");
        return std::make_pair(pasted, asked);
    };
    const auto [alphaBlockPasted, alphaBlockAsked] = paste(target, INT64_MAX);
    ASSERT_TRUE(alphaBlockPasted) << FMessages.join(QLatin1Char('\n')).toStdString();
    const auto [plainBlockPasted, plainBlockAsked] = paste(plain, INT64_MAX);
    ASSERT_TRUE(plainBlockPasted) << FMessages.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(plainBlockAsked, alphaBlockAsked + plane / 2) << "with alpha " << alphaBlockAsked;

    const auto [pasted, asked] = paste(plain, alphaBlockAsked + plane / 2);
    EXPECT_TRUE(pasted) << "asked for " << asked << " with alpha " << alphaBlockAsked;
    EXPECT_EQ(FMessages, QStringList());
}

} // namespace
