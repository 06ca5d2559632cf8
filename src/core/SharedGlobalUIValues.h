#pragma once

#include <cstdint>
#include <memory>

// The drawing state that tools, palette window, paint modes and main window share: the
// foreground and background drawing colours, kept apart for the colour plane and the alpha plane
// so that switching the edited plane swaps the pair without losing the other, the flags that make
// either colour act as transparent, the opacity and the last pen pressure. Not stored between runs.

// What the drawing colours need of the current project. The project subsystem installs an
// implementation that answers for the current project; while none is installed, or while it
// reports no project, the colour plane is edited.
class IDrawingProjectContext {
public:
    virtual ~IDrawingProjectContext() = default;

    virtual bool hasCurrentProject() const = 0;
    // The current project's main edit plane is the alpha plane.
    virtual bool isAlphaPlaneEdited() const = 0;
    // The current project's transparency test of a colour index.
    virtual bool isIndexTransparent(uint8_t index) const = 0;
    // The position of the colour index in the current project's selected gradient (of its main
    // edit plane); -1 when the gradient does not hold it or there is no selected gradient.
    virtual int32_t getSelectedGradientPositionOfColor(uint8_t color) const = 0;
    // Sets the cycle index of the current project's selected gradient.
    virtual void setSelectedGradientCycleIndex(int32_t cycleIndex) = 0;
};

// What the opacity needs of the pen-pressure translator (drawing tools subsystem), which
// implements it; none installed means pressure never drives the opacity.
class IPenOpacitySource {
public:
    virtual ~IPenOpacitySource() = default;

    // Pen pressure may drive the opacity now.
    virtual bool canApplyOpacity() const = 0;
    // The opacity in percent that the current pressure gives for a preset opacity.
    virtual int32_t getOpacityValue(int32_t presetOpacity100) const = 0;
};

class TSharedGlobalUIValues {
public:
    TSharedGlobalUIValues() = default;
    TSharedGlobalUIValues(const TSharedGlobalUIValues &) = delete;
    TSharedGlobalUIValues &operator=(const TSharedGlobalUIValues &) = delete;

    // Borrowed; null removes them.
    void setProjectContext(IDrawingProjectContext *context) { FProjectContext = context; }
    IDrawingProjectContext *projectContext() const { return FProjectContext; }
    void setPenOpacitySource(IPenOpacitySource *source) { FPenOpacitySource = source; }
    IPenOpacitySource *penOpacitySource() const { return FPenOpacitySource; }

    // The drawing colours of the edited plane. Setting one clears its forced transparency; the
    // foreground also moves the selected gradient's cycle index to the colour when it holds it.
    int32_t getForegroundDrawingColor() const;
    void setForegroundDrawingColor(int32_t color);
    int32_t getBackgroundDrawingColor() const;
    void setBackgroundDrawingColor(int32_t color);
    int32_t foregroundDrawingColor() const { return getForegroundDrawingColor(); }
    int32_t backgroundDrawingColor() const { return getBackgroundDrawingColor(); }

    // The colour-plane colours, whatever plane is edited.
    int32_t foregroundColor() const { return FColorPlaneForegroundDrawingColor; }
    int32_t backgroundColor() const { return FColorPlaneBackgroundDrawingColor; }

    bool forceForegroundColorTransparent() const { return FForceForegroundColorTransparent; }
    void setForceForegroundColorTransparent(bool value) { FForceForegroundColorTransparent = value; }
    bool forceBackgroundColorTransparent() const { return FForceBackgroundColorTransparent; }
    void setForceBackgroundColorTransparent(bool value) { FForceBackgroundColorTransparent = value; }

    // Whether the drawing colour acts as transparent in the current project.
    bool isForegroundColorTransparent() const;
    bool isBackgroundColorTransparent() const;

    // The opacity on the scale 0-255; 255 while useOpacity is off. Unless ignorePressure is set,
    // the pen pressure replaces opacity100 where it may drive the opacity.
    int32_t getOpacity255(bool ignorePressure) const;

    // Stores the pressure (0 to 1) and dispatches a pen-pressure event with it at once.
    void penPressureChange(double pressure);
    double getPressure() const { return pressure; }

    int32_t opacity100 = 100; // per cent, 0-100
    bool useOpacity = true;
    double pressure = 0; // the last pen pressure reported

private:
    bool hasProject() const;
    bool isAlphaPlaneEdited() const;
    bool isColorTransparent(int32_t colorPlaneValue, int32_t alphaPlaneValue, bool forced) const;

    int32_t FColorPlaneForegroundDrawingColor = 0;
    int32_t FColorPlaneBackgroundDrawingColor = 0;
    int32_t FAlphaPlaneForegroundDrawingColor = 255;
    int32_t FAlphaPlaneBackgroundDrawingColor = 0;
    bool FForceForegroundColorTransparent = false;
    bool FForceBackgroundColorTransparent = false;
    IDrawingProjectContext *FProjectContext = nullptr;
    IPenOpacitySource *FPenOpacitySource = nullptr;
};

// The application's instance, from initializeSystemPresets to finalizeSystemPresets.
extern std::unique_ptr<TSharedGlobalUIValues> sharedGlobalUIValues;
