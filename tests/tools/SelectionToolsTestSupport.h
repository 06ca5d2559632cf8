#pragma once

// The selection tool tests: the view-tool set-up (tool manager, key tracker, shortcut table) plus
// the drawing processors (pattern drawing) and the selection tool settings, put back afterwards.

#include "core/BooleanMap.h"
#include "core/ToolSettings.h"
#include "image/Stencil.h"
#include "painting/DrawingProcessorHooks.h"
#include "tools/ViewToolTestSupport.h"

#include <string>
#include <vector>

class SelectionToolTestBase : public ViewToolTestBase {
protected:
    void SetUp() override
    {
        // Before the project is made: it takes its pattern processor from them.
        registerDrawingProcessorHooks();
        ViewToolTestBase::SetUp();
        FSavedSelectionSettings = selectionToolSettings;
        FSavedMagicWand = magicWandSelection;
        selectionToolSettings = TSelectionToolSettings{};
        magicWandSelection = TMagicWandSelectionSettings{};
        magicWandSelection.isolated = true;
    }

    void TearDown() override
    {
        ViewToolTestBase::TearDown();
        selectionToolSettings = FSavedSelectionSettings;
        magicWandSelection = FSavedMagicWand;
        unregisterDrawingProcessorHooks();
    }

    template <typename T>
    T &activate(TToolIdentifier id)
    {
        toolManager()->setActiveTool(id);
        return tool<T>(id);
    }

    // The selection becomes exactly the given areas, backed up, with nothing recorded.
    void select(std::initializer_list<TRectangle> areas)
    {
        project->enablePixelSelection(true);
        TBooleanMap &map = *project->pixelSelection()->map();
        map.clear();
        for (const TRectangle &area : areas)
            map.fill(area, true);
        project->backupPixelSelection(project->getSizeAsRectangle(false));
    }

    // The selection of the top-left 16 x 12 pixels as rows of '#' and '.'; all '.' while it is off.
    std::vector<std::string> selectionRows() const
    {
        std::vector<std::string> rows;
        const bool on = project->isPixelSelectionEnabled();
        for (int32_t y = 0; y < height; ++y) {
            std::string row;
            for (int32_t x = 0; x < width; ++x)
                row += on && project->pixelSelection()->map()->getValue(x, y) ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }
    // Rows of the given areas set, for comparing with selectionRows.
    static std::vector<std::string> rowsOf(std::initializer_list<TRectangle> set,
                                           std::initializer_list<TRectangle> cleared = {})
    {
        std::vector<std::string> rows(height, std::string(width, '.'));
        auto paint = [&rows](const TRectangle &area, char c) {
            for (int32_t y = area.top; y < area.top + area.height; ++y)
                for (int32_t x = area.left; x < area.left + area.width; ++x)
                    if (x >= 0 && y >= 0 && x < width && y < height)
                        rows[size_t(y)][size_t(x)] = c;
        };
        for (const TRectangle &area : set)
            paint(area, '#');
        for (const TRectangle &area : cleared)
            paint(area, '.');
        return rows;
    }

    // A drag the way the canvas delivers it: the cursor arrives, presses, moves, releases.
    static void drag(TCanvasTool &tool, TFloatPoint from, TFloatPoint to, TCursorDrawAction action = cdaForeground)
    {
        tool.cursorMove(from);
        tool.cursorStartDraw(action, from);
        tool.cursorMove(to);
        tool.cursorEndDraw(to);
    }
    // A key goes to the tracker first, then to the tool receiving input (as the canvas does).
    bool toolKey(uint16_t vk, Qt::Key qtKey, bool down)
    {
        key(qtKey, down);
        TShiftState state;
        if (TInputUtils::isShiftDown())
            state.include(ssShift);
        if (TInputUtils::isCtrlDown())
            state.include(ssCtrl);
        if (TInputUtils::isAltDown())
            state.include(ssAlt);
        return toolManager()->getActiveTool(false)->processKeyToggle(vk, state, down);
    }
    int32_t historyPosition() const { return project->operationHistory()->getPosition(); }

private:
    TSelectionToolSettings FSavedSelectionSettings;
    TMagicWandSelectionSettings FSavedMagicWand;
};
