#pragma once

// Shared set-up for tests of undo operations: a temporary home, a scripted dialog service, the
// FLC frame store installed, projects of N layers x M frames with distinct pixels and palettes,
// and snapshots that compare a project's layers exactly.

#include "core/DialogService.h"
#include "fileio/FlcFramePlanesStore.h"
#include "history/FramePlanesStore.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// Lives for one test case: installs the home, the dialogs and the frame store, and puts back
// whatever store was installed before.
class THistoryTestEnvironment {
public:
    THistoryTestEnvironment()
    {
        prepareProjectTestHome(FHome);
        FPreviousStore = framePlanesStore();
        setFramePlanesStore(&FStore);
    }
    ~THistoryTestEnvironment() { setFramePlanesStore(FPreviousStore); }
    THistoryTestEnvironment(const THistoryTestEnvironment &) = delete;
    THistoryTestEnvironment &operator=(const THistoryTestEnvironment &) = delete;

    bool isValid() const { return FHome.isValid(); }
    const QTemporaryDir &home() const { return FHome; }
    TScriptedDialogService &dialogs() { return FDialogs; }
    // Errors shown since the last call (and forgets them).
    std::size_t takeErrorCount()
    {
        const std::size_t n = FDialogs.callCount(TScriptedDialogService::ckMessageDlg) +
                              FDialogs.callCount(TScriptedDialogService::ckShowMessage);
        FDialogs.clearCalls();
        return n;
    }

private:
    QTemporaryDir FHome;
    TScriptedDialogService FDialogs;
    TDialogServiceInstaller FDialogInstaller{&FDialogs};
    TFlcFramePlanesStore FStore;
    IFramePlanesStore *FPreviousStore = nullptr;
};

// Fills every frame of the layer with pixels (and alpha, palettes) that differ per layer, frame
// and position, so that a frame put back in the wrong place or layer shows.
inline void fillDistinctFrames(TProjectLayer &layer, int32_t seed)
{
    TFramePlanes *planes = layer.framePlanes();
    if (!planes)
        return;
    layer.setIndexedColorTablesEqual(false);
    const int32_t last = planes->singleFrameInstance() ? std::min(planes->frameCount(), 1) : planes->frameCount();
    for (int32_t f = 1; f <= last; ++f) {
        TFrame *color = planes->getFrame(fctIndexedColor, f);
        TRGBTable8 table;
        for (int i = 0; i < 256; ++i)
            table[size_t(i)] = TRGBTableEntry{uint8_t(i + seed * 3 + f), uint8_t(i * 7 + seed), uint8_t(f * 29 - i), 0};
        color->setPalette(&table, fpsOverrideBackup);
        TFrame *alpha = planes->getFrame(fctAlpha, f);
        for (int32_t y = 0; y < planes->height(); ++y)
            for (int32_t x = 0; x < planes->width(); ++x) {
                color->setPixel(x, y, uint8_t(seed * 37 + f * 11 + x + y * planes->width()));
                if (alpha)
                    alpha->setPixel(x, y, uint8_t(seed * 13 + f * 7 + x * 3 + y));
            }
    }
}

// A project of layerCount animation layers (top first, captions "L1".."Ln") x frameCount frames
// of width x height, every frame with its own pixels and palette; the top layer is active.
inline std::unique_ptr<TProject> createHistoryTestProject(int32_t layerCount, int32_t frameCount, int32_t width,
                                                          int32_t height, bool withAlpha)
{
    auto project = std::make_unique<TProject>();
    if (!project->setSize(width, height, frameCount))
        return nullptr;
    if (withAlpha && !project->enableAlpha(true, 8))
        return nullptr;
    TProjectLayerStack &stack = project->getLayerStack();
    stack.setLayerColorPalettesEqual(false);
    while (stack.count() < layerCount)
        if (!stack.appendLayer(TProjectLayer::ltMultiFrame))
            return nullptr;
    for (int32_t i = 0; i < stack.count(); ++i) {
        TProjectLayer *layer = stack.layerAt(i);
        layer->setCaption(QStringLiteral("L%1").arg(i + 1));
        fillDistinctFrames(*layer, i + 1);
    }
    stack.setActiveLayer(stack.layerAt(0), true);
    return project;
}

// Everything of a layer stack an undo must bring back: per layer (in order) its id, type,
// parent, flags, settings, frames with both palettes' current tables; the active layer.
class TLayerStackSnapshot {
public:
    explicit TLayerStackSnapshot(const TProject &project)
    {
        const TProjectLayerStack &stack = project.getLayerStack();
        FActiveLayerId = stack.getActiveLayer() ? stack.getActiveLayer()->id() : QString();
        FPalettesEqual = stack.isLayerColorPalettesEqual();
        for (int32_t i = 0; i < stack.count(); ++i) {
            const TProjectLayer *layer = stack.layerAt(i);
            TLayerState state;
            state.id = layer->id();
            state.description = describe(*layer);
            if (layer->framePlanes())
                state.frames = layer->framePlanes()->clone();
            FLayers.push_back(std::move(state));
        }
    }

    // Equal in every recorded respect to the project now; the message names the first difference.
    ::testing::AssertionResult matches(const TProject &project) const
    {
        const TLayerStackSnapshot now(project);
        if (now.FActiveLayerId != FActiveLayerId)
            return ::testing::AssertionFailure()
                   << "active layer " << now.FActiveLayerId.toStdString() << " instead of " << FActiveLayerId.toStdString();
        if (now.FPalettesEqual != FPalettesEqual)
            return ::testing::AssertionFailure() << "global palette flag differs";
        if (now.FLayers.size() != FLayers.size())
            return ::testing::AssertionFailure() << now.FLayers.size() << " layers instead of " << FLayers.size();
        for (std::size_t i = 0; i < FLayers.size(); ++i) {
            const TLayerState &a = FLayers[i];
            const TLayerState &b = now.FLayers[i];
            if (a.description != b.description)
                return ::testing::AssertionFailure() << "layer " << i << ": " << b.description.toStdString()
                                                     << " instead of " << a.description.toStdString();
            if (bool(a.frames) != bool(b.frames))
                return ::testing::AssertionFailure() << "layer " << i << ": frame data present differs";
            if (a.frames && !framesEqual(*a.frames, *b.frames))
                return ::testing::AssertionFailure() << "layer " << i << ": frames differ";
        }
        return ::testing::AssertionSuccess();
    }

    static QString describe(const TProjectLayer &layer)
    {
        return QStringLiteral("%1|%2|%3|o%4v%5l%6s%7|%8|op%9|t%10|b%11|e%12")
            .arg(layer.id(), QString::number(int(layer.layerType())), layer.parentId())
            .arg(int(layer.isOpened()))
            .arg(int(layer.isVisible()))
            .arg(int(layer.isLocked()))
            .arg(int(layer.isSelected()))
            .arg(layer.caption())
            .arg(layer.opacity)
            .arg(layer.transparentColor())
            .arg(layer.blendModeId())
            .arg(int(layer.enableOnionSkin));
    }

    static bool framesEqual(const TFramePlanes &a, const TFramePlanes &b)
    {
        if (a.enabledPlaneTypes() != b.enabledPlaneTypes() || a.frameCount() != b.frameCount() ||
            a.width() != b.width() || a.height() != b.height() || a.singleFrameInstance() != b.singleFrameInstance())
            return false;
        for (int32_t f = 1; f <= a.frameCount(); ++f)
            for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
                const TFrame *fa = a.getFrame(type, f);
                const TFrame *fb = b.getFrame(type, f);
                if (bool(fa) != bool(fb) || (fa && !fa->equals(*fb)))
                    return false;
            }
        return true;
    }

private:
    struct TLayerState {
        QString id;
        QString description;
        std::unique_ptr<TFramePlanes> frames;
    };
    QString FActiveLayerId;
    bool FPalettesEqual = false;
    std::vector<TLayerState> FLayers;
};
