/*
 * Shows the layer flattening dialog afresh for three cases, picks a radio button where the case
 * asks for it, closes the dialog with OK or Cancel and checks the modal result and the option left
 * in selectedOption.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>

#include "../core/WidgetTestApplication.h"
#include "commands/LayerMerging.h"
#include "core/DialogService.h"
#include "project/ui/DlgAskLayerFlatteningOptions.h"

namespace {

class DlgAskLayerFlatteningOptionsTest : public WidgetTestFixture {};

TEST_F(DlgAskLayerFlatteningOptionsTest, OkAnswersTheCheckedOptionAndCancelAnswersCancel)
{
    struct TCase {
        bool checkOptimized;
        bool cancel;
        int32_t result;
        TLayerFlatteningOption option;
    };
    // The last row checks the optimized radio button and then cancels: the answer must still be
    // lfoUseDestinationLayerPalette, so a choice that was not confirmed does not leak out.
    const TCase cases[] = {
        {false, false, mrOk, lfoUseDestinationLayerPalette},
        {true, false, mrOk, lfoUseOptimizedPalette},
        {true, true, mrCancel, lfoUseDestinationLayerPalette},
    };
    for (const TCase &c : cases) {
        // Gives the traces 0, 2 and 3 for the three rows.
        SCOPED_TRACE(int(c.checkOptimized) * 2 + int(c.cancel));
        TDlgAskLayerFlatteningOptions dialog;
        dialog.show();
        EXPECT_TRUE(dialog.radioUseDestinationLayerPalette->isChecked());
        EXPECT_TRUE(dialog.OkBtn->isDefault());
        if (c.checkOptimized)
            dialog.radioUseOptimizedPalette->click();
        EXPECT_EQ(dialog.radioUseDestinationLayerPalette->isChecked(), !c.checkOptimized);
        (c.cancel ? dialog.btnCancel : dialog.OkBtn)->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), c.result);
        EXPECT_EQ(dialog.selectedOption, c.option);
    }
}

} // namespace
