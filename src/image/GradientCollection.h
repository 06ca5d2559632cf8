#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "image/FrameContainer.h"
#include "core/GlobalDefinitions.h"

class TCustomIniFile;
class TGradient;

// The gradients of one plane of a project, with the selected one (the gradient that gradient
// tools and paint modes use). It writes and reads itself as keys of one section of an INI-style
// store; the alpha plane's keys carry the prefix "alpha-", so both collections of a project can
// share a section.
class TGradientCollection {
public:
    explicit TGradientCollection(TFrameContainerType planeType);
    ~TGradientCollection();
    TGradientCollection(const TGradientCollection &) = delete;
    TGradientCollection &operator=(const TGradientCollection &) = delete;

    TFrameContainerType planeType() const { return FPlaneType; }
    // Null when none is selected.
    TGradient *selectedGradient() const { return FSelectedGradient; }
    int32_t getCount() const { return static_cast<int32_t>(FGradients.size()); }

    // Copies of the other's gradients (with ids of their own); the copy of its selected gradient
    // is selected. The own plane type stays.
    void assign(const TGradientCollection &other);
    bool equals(const TGradientCollection &other) const;
    void clear();
    bool isEmpty() const { return FGradients.empty(); }
    // Recomputes every gradient's colours from the palette.
    void updateGradients(const TRGBTable8 *rgbTable);
    // A new empty gradient of the collection's plane at the end; the selection stays.
    TGradient *addGradient();
    // A selected gradient passes the selection on first (to none when it was the only one).
    // A gradient that is not in the collection is left alone.
    void removeGradient(TGradient *gradient);
    // Null outside 0 .. count - 1.
    TGradient *getGradient(int32_t idx) const;
    TGradient *getGradientById(const QString &id) const;
    // Position of the first gradient with the same id; 0 when none.
    int32_t getGradientPosition(const TGradient *gradient) const;
    // Ignored for a gradient that is not in the collection.
    void setSelectedGradient(TGradient *gradient);
    // Ignored outside 0 .. count - 1.
    void setGradientIndex(int32_t index);
    void selectNextGradient(bool increase);
    // Takes the gradient at fromPosition out and puts it at toPosition; nothing when either
    // lies outside the list.
    void moveGradient(int32_t fromPosition, int32_t toPosition);
    // Some range gradient cycles (cycling on, speed not 0).
    bool hasGradientWithColorCycling() const;
    bool hasGradientWithMultiShade() const;
    TGradient *findFirstMultiShadeGradientWithColor(int32_t color) const;

    void save(TCustomIniFile &iniFile, const QString &section) const;
    // Replaces the gradients by those of the section; colours follow with updateGradients.
    void load(const TCustomIniFile &iniFile, const QString &section);

private:
    QString keyPrefix() const;
    int32_t indexOf(const TGradient *gradient) const;

    TFrameContainerType FPlaneType;
    TGradient *FSelectedGradient = nullptr;
    std::vector<std::unique_ptr<TGradient>> FGradients;
};
