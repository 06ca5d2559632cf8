// The pen panel's rules that depend on the rest of the program: which rows the current brush and
// project allow, the lock labels, and what switching brush scaling off tells the others.

#include "ToolOptionsTestSupport.h"

#include "canvas/CanvasDrawingFramework.h"
#include "core/PenPressureEvents.h"
#include "core/TextTable.h"
#include "painting/BitmapBrush.h"
#include "painting/PenPressureTranslator.h"
#include "shell/KeyboardShortcuts.h"
#include "tools/ui/FramePenTabletSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>

#include <string>
#include <vector>

using namespace tooloptionstest;

namespace {

// The order of the events that matter here, with the brush they name.
class TOrderLog : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &event) override
    {
        return dynamic_cast<TPenPressureSettingsResetEvent *>(&event) != nullptr ||
               dynamic_cast<TBrushPenTipRestoreRequiredEvent *>(&event) != nullptr ||
               dynamic_cast<TUiUpdateEvent *>(&event) != nullptr;
    }
    void process(TAppEvent &event) override
    {
        if (dynamic_cast<TPenPressureSettingsResetEvent *>(&event)) {
            seen.push_back("reset");
        } else if (auto *restore = dynamic_cast<TBrushPenTipRestoreRequiredEvent *>(&event)) {
            seen.push_back("restore");
            restoredBrush = restore->brush();
        } else if (auto *update = dynamic_cast<TUiUpdateEvent *>(&event)) {
            if (update->elements().contains(ueBrushAttributes))
                seen.push_back("brush attributes");
        }
    }
    std::vector<std::string> seen;
    TBitmapBrush *restoredBrush = nullptr;
};

class PenTabletPanelRulesTest : public ToolOptionsTestBase {
protected:
    void SetUp() override
    {
        ToolOptionsTestBase::SetUp();
        appPresets.penTabletSettings = defaultPenTabletSettings();
        FOwnBrush = bitmapBrush() == nullptr;
        if (FOwnBrush)
            initializeBitmapBrush();
        FOwnTranslator = penPressureTranslator() == nullptr;
        if (FOwnTranslator)
            initializePenPressureTranslator();
        FPreviousFramework = getDrawingFramework();
        FOwnFramework = canvasDrawingFramework() == nullptr;
        if (FOwnFramework)
            initializeDrawingFramework();
        ASSERT_NE(canvasDrawingFramework(), nullptr);
        canvasDrawingFramework()->setLockPressureShortCut(TShortCut(0x4000 + 'L'));
        FOrder = static_cast<TOrderLog *>(appEventQueue().addHandler(std::make_unique<TOrderLog>()));
        FPanel = std::make_unique<TFramePenTabletSettings>(nullptr);
        FPanel->initialize();
        FOrder->seen.clear();
    }
    void TearDown() override
    {
        FPanel.reset();
        appEventQueue().removeHandler(FOrder);
        if (penPressureTranslator())
            penPressureTranslator()->setLockPressure(false);
        if (FOwnFramework)
            finalizeDrawingFramework();
        setDrawingFramework(FPreviousFramework);
        if (FOwnTranslator)
            finalizePenPressureTranslator();
        if (FOwnBrush)
            finalizeBitmapBrush();
        ToolOptionsTestBase::TearDown();
    }

    std::unique_ptr<TFramePenTabletSettings> FPanel;
    TOrderLog *FOrder = nullptr;
    bool FOwnBrush = false;
    bool FOwnTranslator = false;
    bool FOwnFramework = false;
    IDrawingFramework *FPreviousFramework = nullptr;
};

// Brush size follows rectangle and oval brushes only, the animated-brush row brushes of several
// frames (limited to their frame count), opacity a project with alpha; each row's spin edits
// follow its box.
TEST_F(PenTabletPanelRulesTest, RowsFollowTheBrushAndTheProject)
{
    struct TCase {
        TBrushType type;
        int32_t frames;
        bool alpha;
        bool size;
        bool anim;
    };
    const TCase cases[] = {
        {BtRectangle, 1, false, true, false}, {BtOval, 1, true, true, false},  {BtPicture, 12, false, false, true},
        {BtText, 1, true, false, false},      {BtPicture, 2, true, false, true}, {BtPicture, 1, false, false, false},
    };
    TBitmapBrush &brush = *bitmapBrush();
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << ", " << c.frames << " frames, alpha " << c.alpha);
        ASSERT_TRUE(brush.resize(3, 3, c.frames, TPlaneTypeSet{fctIndexedColor}));
        brush.setBrushType(c.type);
        FProject->enableAlpha(c.alpha, 8);
        ASSERT_EQ(FProject->isAlphaEnabled(), c.alpha);
        dispatch(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueProjectAttributes}));
        dispatch(std::make_unique<TBrushRedefinitionEvent>(&brush));
        for (QWidget *control : {static_cast<QWidget *>(FPanel->checkBoxBrushSize), static_cast<QWidget *>(FPanel->editMinBrushSize),
                                 static_cast<QWidget *>(FPanel->editMaxBrushSize)})
            EXPECT_EQ(control->isEnabled(), c.size) << control->objectName().toStdString();
        for (QWidget *control : {static_cast<QWidget *>(FPanel->checkBoxAnimBrush), static_cast<QWidget *>(FPanel->editMinAnimBrush),
                                 static_cast<QWidget *>(FPanel->editMaxAnimBrush)})
            EXPECT_EQ(control->isEnabled(), c.anim) << control->objectName().toStdString();
        for (QWidget *control : {static_cast<QWidget *>(FPanel->checkBoxOpacity), static_cast<QWidget *>(FPanel->editMinOpacity),
                                 static_cast<QWidget *>(FPanel->editMaxOpacity)})
            EXPECT_EQ(control->isEnabled(), c.alpha) << control->objectName().toStdString();
        if (c.anim) {
            EXPECT_EQ(FPanel->editMinAnimBrush->maximum(), c.frames);
            EXPECT_EQ(FPanel->editMaxAnimBrush->maximum(), c.frames);
        }
        // Rows the brush and project do not touch stay available.
        EXPECT_TRUE(FPanel->checkBoxGradient->isEnabled());
        EXPECT_TRUE(FPanel->editMinBrushScale->isEnabled());
    }
    // A project switched to without alpha takes the opacity row away again.
    FProject->enableAlpha(true, 8);
    dispatch(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peProjectChanged}, FProject.get()));
    EXPECT_TRUE(FPanel->checkBoxOpacity->isEnabled());
    setCurrentProject(nullptr);
    dispatch(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peProjectChanged}, nullptr));
    EXPECT_FALSE(FPanel->checkBoxOpacity->isEnabled());
    EXPECT_FALSE(FPanel->editMaxOpacity->isEnabled());
    setCurrentProject(FProject.get());
}

// The hint names the pressure-lock key and follows a new key without repeating itself; it shows
// while the pen presses beyond the window's start and the lock is off, and the locked label
// shows exactly while the lock is on.
TEST_F(PenTabletPanelRulesTest, LockLabelsNameTheKeyAndFollowTheLock)
{
    const QString caption = FPanel->intitialLabelLockCaption;
    ASSERT_FALSE(caption.isEmpty());
    EXPECT_EQ(FPanel->labelLockInfo->text(), shortCutToLocalizedText(TShortCut(0x4000 + 'L')) + QLatin1Char(' ') + caption);
    canvasDrawingFramework()->setLockPressureShortCut(TShortCut(0x2000 + 'K'));
    dispatch(std::make_unique<TShortCutDefinitionUpdateEvent>());
    EXPECT_EQ(FPanel->labelLockInfo->text(), shortCutToLocalizedText(TShortCut(0x2000 + 'K')) + QLatin1Char(' ') + caption);
    EXPECT_NE(shortCutToLocalizedText(TShortCut(0x2000 + 'K')), shortCutToLocalizedText(TShortCut(0x4000 + 'L')));

    struct TCase {
        double pressure;
        int32_t minPressure;
        bool locked;
        bool hint;
    };
    const TCase cases[] = {
        {0.5, 10, false, true}, {0.1, 10, false, false}, {0.11, 10, false, true},
        {0.5, 60, false, false}, {0.5, 10, true, false}, {0.0, 10, true, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pressure << " over " << c.minPressure << (c.locked ? ", locked" : ""));
        appPresets.penTabletSettings.minPressure = c.minPressure;
        penPressureTranslator()->setLockPressure(c.locked);
        dispatch(std::make_unique<TPenPressureChangeEvent>(c.pressure));
        EXPECT_EQ(!FPanel->labelLockInfo->isHidden(), c.hint);
        EXPECT_EQ(!FPanel->labelMaxLockEnabled->isHidden(), c.locked);
    }
}

// Switching brush scaling off asks for the brush's unscaled tip and new brush attributes before
// the pressure settings are applied again; switching it on only applies them.
TEST_F(PenTabletPanelRulesTest, BrushScaleOffRestoresTheBrushBeforeTheReset)
{
    FPanel->checkBoxBrushScale->setChecked(true);
    EXPECT_EQ(FOrder->seen, (std::vector<std::string>{"reset"}));
    EXPECT_TRUE(appPresets.penTabletSettings.brushScalePressureSetting.enabled);
    FOrder->seen.clear();
    FPanel->checkBoxBrushScale->setChecked(false);
    EXPECT_EQ(FOrder->seen, (std::vector<std::string>{"restore", "brush attributes", "reset"}));
    EXPECT_EQ(FOrder->restoredBrush, bitmapBrush());
    EXPECT_FALSE(appPresets.penTabletSettings.brushScalePressureSetting.enabled);
    // Other rows switched off restore nothing.
    FPanel->checkBoxBrushSize->setChecked(true);
    FOrder->seen.clear();
    FPanel->checkBoxBrushSize->setChecked(false);
    EXPECT_EQ(FOrder->seen, (std::vector<std::string>{"reset"}));
}

} // namespace
