#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class TBitmapBrush;
class TFrameClipboard;
class TGradientCollection;
class TProject;

// New projects made from what the user already has: the brush, the clipboard, the colour cycling
// of a project's gradients and a project's undo history. Each routine makes a listed project
// through the project manager and leaves showing it to the caller.

// A project of the brush's size and frames with the brush's palette; with an alpha brush the
// project has alpha and its background is the brush's transparent index. Null when the project
// could not be made (memory). The untitled counter names the project and is incremented.
TProject *createProjectFromBrush(const TBitmapBrush &brush);

// A project holding the frame clipboard's frames; null when the clipboard is empty or its data
// cannot be sized into a project (the half-made project is removed again).
TProject *createProjectFromClipboard(TFrameClipboard &clipboard);

// What colour cycling of a gradient collection turns into: one entry per gradient position.
struct TColorCyclingPlan {
    // Gradients that cycle: cycling switched on and a speed above 0.
    std::vector<bool> cycling;
    // Round(length x 100 / speed) for a cycling gradient, else 0.
    std::vector<int64_t> periods;
    // The cycling gradients' titles, each followed by CR LF.
    QString titles;
    int64_t speedSum = 0;
    // The least common multiples of the periods and of the speeds; both saturate at
    // maxMultiple, so a frame count beyond any project's reach stays beyond it.
    int64_t periodMultiple = 1;
    int64_t speedMultiple = 1;
    // Round(periodMultiple x speedMultiple / 100), saturated like the multiples.
    int64_t frameCount = 0;

    static constexpr int64_t maxMultiple = int64_t(1) << 40;
};

// The least common multiple of two positive values, found by stepping multiples of the larger
// until the smaller divides it; results above TColorCyclingPlan::maxMultiple answer that limit.
int64_t saturatedLeastCommonMultiple(int64_t a, int64_t b);
TColorCyclingPlan planColorCycling(const TGradientCollection &gradients);

// Fills a project of N frames (N = plan.frameCount, source's size) with copies of the source's
// selected colour frame, each frame with the palette the cycling reaches at that frame and a
// delay of 1000 / speedMultiple ms. Frame 1 keeps the source's palette. False when the target
// does not have the plan's frame count or the source has no colour frame.
bool renderColorCyclingFrames(const TProject &source, const TGradientCollection &gradients,
                              const TColorCyclingPlan &plan, TProject &target);

// The text key of the first reason the undo history of the project cannot become an animation,
// in the order the user should fix them; empty when it can.
QString undoHistoryAnimationRefusal(const TProject &project);
