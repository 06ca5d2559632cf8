#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include <QString>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/HashMap.h"
#include "core/Point.h"
#include "project/LayerEffects.h"

class TBaseBitmap;

// The open projects as the external-project effect finds them. The list of open projects (which
// also loads the project files effects depend on) implements it and registers it at start-up.
class IExternalProjectSource {
public:
    virtual ~IExternalProjectSource() = default;
    // The open project with that integer id; null when there is none.
    virtual TProject *findById(int32_t id) const = 0;
    // The open project with that file name; null when there is none.
    virtual TProject *findByFilename(const QString &fileName) const = 0;
    // The integer id of an open project; -1 when it is not open.
    virtual int32_t getProjectId(const TProject &project) const = 0;
};

// Not owned; null (the default) until the open-project list exists, and then no project is found.
void setExternalProjectSource(IExternalProjectSource *source);
IExternalProjectSource *externalProjectSource();

enum TExternalProjectFrameSelection : uint8_t { epfsOffset, epfsSingleFrame };

// Shows a frame of another open project inside the layer, shifted by a static offset and by an
// offset that grows with the frame number, optionally tiled in both directions. The other project
// may show this one in turn: a per-thread nesting count lets each effect be entered only once on a
// thread at a time, so a cycle of projects ends after one turn.
class TExternalProjectEffectRenderer : public TLayerEffectRenderer {
public:
    TExternalProjectEffectRenderer(TProjectLayer *layer, TProject *project);
    ~TExternalProjectEffectRenderer() override;

    QString getTypeIdentifier() const override;
    QString getCaption() const override;
    bool requiresOtherProjectToLoad() const override;
    QString getDependentProjectFile() const override;
    void updateDependencies() override;
    void updateDependentProjectFileName(const TEffectOptionMap &nameMap) override;
    void writeSerializedOptions(TEffectOptionMap &optionList, const QString &baseKey) const override;
    void readSerializedOptions(const TEffectOptionMap &optionList, const QString &baseKey) override;
    void assignSettings(const TLayerEffectRenderer &other) override;
    void applyEffect(TBaseBitmap &destBitmap, int32_t destX, int32_t destY, const TRectangle &areaInProject,
                     int32_t frameIndex, bool useLayerOpacity) override;

    TProject *getExternalProject() const;
    TProjectLayer *getPreselectedLayer() const;
    // Why nothing of the other project is drawn (no project list yet, project not open); empty
    // when it is found.
    QString getUnavailableReason() const;

    // The frame of the external project drawn for frameIndex of this one (1..its frame count).
    int32_t getExternalFrameIndex(int32_t frameIndex) const;
    // The total offset for frame number frameIndex (halves rounded away from zero).
    TPoint getFrameOffset(int32_t frameIndex) const;

    int32_t projectId() const { return FProjectId.load(); }
    void setProjectId(int32_t value) { FProjectId.store(value); }

    QString FProjectFile;
    TPoint FDisplayOffset;
    TFloatPoint FFrameMultipliedOffset;
    bool FRepeatX = false;
    bool FRepeatY = false;
    TExternalProjectFrameSelection FFrameSelection = epfsOffset;
    int32_t FFrameSelectionValue = 0;
    TFrameLayerSelection FLayerSelection = flsVisible;
    QString FPreselectedLayerId;

private:
    // Allowed when the calling thread is not already inside this effect; a refusal changes nothing.
    bool enterNesting();
    void leaveNesting();
    void renderExternalProject(TProject &externalProject, int32_t frameIndex, const TRectangle &rectangle,
                               TBaseBitmap &destination, int32_t x, int32_t y) const;

    // A cache of FProjectFile's project, refreshed by look-ups on the renderer's bands too.
    mutable std::atomic<int32_t> FProjectId{-1};
    THashMap<std::thread::id, int32_t> FNestingCounterMap;
    std::mutex FLock;
};

void registerExternalProjectEffect();
