#pragma once

#include <cstdint>

#include <QString>

#include "image/FrameContainer.h"

class TFramePlanes;
class TPixelSelection;

// What the image code reads of the project model. The project's own classes (the project, its
// layer stack and its layers) implement these, so that frame providers and overlays can work on
// a project without depending on the whole project subsystem.

// One layer of a project.
class IProjectLayer {
public:
    virtual ~IProjectLayer() = default;

    // Unique within its project.
    virtual QString id() const = 0;
    // False for a group layer, which holds no frames.
    virtual bool hasFrames() const = 0;
    // The layer's opacity in percent (0..100) with the opacities of its parent groups applied.
    virtual int32_t calculateEffectiveOpacity() const = 0;
    // The layer's frames, numbered like the project's frames; null for a layer without frames.
    virtual TFramePlanes *framePlanes() const = 0;
};

// The layers of a project.
class IProjectLayerStack {
public:
    virtual ~IProjectLayerStack() = default;

    // Null when no layer is active.
    virtual IProjectLayer *activeLayer() const = 0;
    // The planes the canvas shows.
    virtual TPlaneTypeSet visiblePlanes() const = 0;
};

// One open project.
class IProject {
public:
    virtual ~IProject() = default;

    virtual IProjectLayerStack *layerStack() const = 0;
    virtual TPixelSelection *pixelSelection() const = 0;
    // Sets the pixel selection's active state; answers whether it is active afterwards.
    virtual bool enablePixelSelection(bool enable) = 0;
    // Keeps the pixel selection's current state as its backup.
    virtual void backupPixelSelection() = 0;
};
