#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/GlobalDefinitions.h"
#include "core/ShortCut.h"

class ICanvasViewInformation;
class IDrawingFramework;
class TCanvasTool;
class TProject;

// Makes one tool for the framework (borrowed; null follows the installed framework).
using TToolFactory = std::function<std::unique_ptr<TCanvasTool>(IDrawingFramework *drawingFramework)>;

// One row of the creation table: the tool's identifier and how to make it; a row without a
// factory (its tool is not built) makes nothing.
struct TToolCreationRow {
    TToolIdentifier id;
    TToolFactory create;
};

// Every tool identifier once, in the order the tools are created (and findTool searches).
const std::vector<TToolCreationRow> &toolCreationTable();

// The canvas element that lets presses reach a temporary tool belongs to the canvas, above the
// tools. The canvas registers this to switch it for a project (enable true while a temporary tool
// is set; on false it also clears the stack's capturing element); until then nothing is switched.
using TTemporaryToolInteroperatorSwitch = std::function<void(TProject &project, bool enable)>;
void setTemporaryToolInteroperatorSwitch(TTemporaryToolInteroperatorSwitch hook);

// Owns one object of every canvas tool and decides which receives the canvas input: the active
// tool, or for a key stroke or drag a temporary tool standing in for it. Remembers the previous
// tool and the last tool that painted with the brush, and announces every change of tool with a
// TToolEvent dispatched at once. UI thread only.
class TToolManager {
public:
    // Every tool of the creation table. drawingFramework is borrowed (null: the installed one).
    explicit TToolManager(IDrawingFramework *drawingFramework = nullptr);
    // The tools of the given table, in its order (tests make managers of their own tools).
    TToolManager(IDrawingFramework *drawingFramework, const std::vector<TToolCreationRow> &table);
    ~TToolManager();
    TToolManager(const TToolManager &) = delete;
    TToolManager &operator=(const TToolManager &) = delete;

    // The first tool whose getId is id; null when none.
    TCanvasTool *findTool(TToolIdentifier id) const;
    void setToolShortCut(TToolIdentifier id, TShortCut shortCut);
    // The temporary tool while one is set (unless omitTemporary), else the active tool. Null only
    // when the table built no continuous-painting tool and no tool was activated yet.
    TCanvasTool *getActiveTool(bool omitTemporary) const;
    void setActiveTool(TToolIdentifier newToolId);
    // Prepares the active tool again; a refusal switches to continuous painting.
    void reprepareActiveTool();
    // Releases a temporary tool, then cancels the active tool's operation.
    void stopActiveTool();
    // Releases a temporary tool when one is set; else completes the active tool's operation.
    void finishActiveTool();
    // canvasView is borrowed until releaseTemporaryTool: the canvas releases the temporary tool
    // before freeing the view. An identifier without a tool does nothing.
    void setTemporaryTool(TToolIdentifier newToolId, ICanvasViewInformation *canvasView, bool stopCurrentTool);
    void releaseTemporaryTool();
    bool isTemporaryToolActive() const { return FTemporaryTool != nullptr; }
    // The active or the temporary tool is inside an operation: a draw action runs, or work waits
    // for its finish or cancel. Meanwhile the frame may show what the tool has not stored yet.
    bool isOperationRunning() const;
    void gotoPreviousTool();
    // The active tool (never the temporary one) changes pixels with undo.
    bool isDrawingToolActive() const;
    // The tool receiving input (the temporary one included) stamps the brush.
    bool isBrushDrawToolActive() const;
    void gotoLastBrushDrawTool(bool preferContinuousPaint);
    // A draw tool with stereo copies is active and the shortcut shares a modifier with the stereo
    // offset shortcut ("shortCutStereoDrawDeltaPlus"); such keys move the stereo offset.
    bool isShortCutUsedByCurrentToolForStereoDrawing(TShortCut shortCut) const;
    // The tool receiving input is a draw tool that works with pen pressure.
    bool isPressureToolActive() const;

    TCanvasTool *previousTool() const { return FPreviousTool; }
    TCanvasTool *lastBrushDrawTool() const { return FLastBrushDrawTool; }
    TToolIdentifier toolToActivate() const { return FToolToActivate; }
    TCanvasTool *temporaryTool() const { return FTemporaryTool; }
    const std::vector<std::unique_ptr<TCanvasTool>> &tools() const { return FTools; }

private:
    void createTools(IDrawingFramework *drawingFramework, const std::vector<TToolCreationRow> &table);
    // fallbackStage: where a refused prepare hands over (to the tool before, then once to
    // continuous painting, then nowhere), so that a chain of refusals ends.
    void activateTool(TToolIdentifier newToolId, uint8_t fallbackStage);
    void dispatchToolChanged(TToolIdentifier toolId);

    std::vector<std::unique_ptr<TCanvasTool>> FTools;
    TCanvasTool *FActiveTool = nullptr;
    TCanvasTool *FPreviousTool = nullptr;
    TCanvasTool *FLastBrushDrawTool = nullptr;
    TToolIdentifier FToolToActivate = tlUndefined;
    TCanvasTool *FTemporaryTool = nullptr;
    ICanvasViewInformation *FTemporaryToolPreviouslyLockedCanvas = nullptr; // borrowed
    bool FTemporaryToolStoppedPrevious = false;
    bool FTemporaryStoppedBrushPreview = false;
};

// The application-wide manager, from initializeToolManager to finalizeToolManager; null outside
// that time. Initializing also connects the pen-pressure translator's active-tool and
// current-brush questions; finalizing disconnects them first.
void initializeToolManager();
void finalizeToolManager();
TToolManager *toolManager();
