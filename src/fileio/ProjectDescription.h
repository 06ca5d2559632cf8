#pragma once

#include <QString>

#include <cstdint>

class TMemIniFile;
class TProject;

// The general part of a project description (the INI text stored as "~karvell.klp" in the
// project archive, or as the whole file in the plain form): the version section and the sections
// `settings`, `options`, `lightTable`, `timeline` and `files`. The layers, the tile-map keys and
// the upgrade of older versions are written and read by the layer description code; the project
// file code calls both in the order of the file.
//
// Every function that can fail answers an error text (empty: success). A reader failure never
// leaves a value half set: each value goes through the project's own setter, and a value that is
// missing or does not convert takes the documented default.

// The version every save writes, and the version a description without one has.
inline constexpr float projectDescriptionVersion = 8.0f;
inline constexpr float projectDescriptionDefaultVersion = 2.0f;

// Values of the description that only the layer reading of older files uses.
struct TProjectDescriptionLegacyValues {
    // The older key `backgroundColor` of section `options`; -1 when missing.
    int32_t optionsBackgroundColor = -1;
    // The older key `spareFrame` of section `settings`: frame 1 of the main layer's pixel data
    // is the spare frame.
    bool spareFrame = false;
};

// The members the description announces besides the layers.
struct TProjectDescriptionMemberFlags {
    bool mask = false;          // "~karvell.msk" holds the pixel selection
    bool hasSpareFrame = false; // "~spare-frame.png" holds the spare frame
};

// ---- writer, in the order of the file

// The version and section `settings` up to the colour constraints; the tile-map keys and
// sections follow.
QString writeProjectDescriptionSettings(TMemIniFile &ini, const TProject &project);
// Section `options` and the pixel size (back in `settings`); the section `layers` follows.
QString writeProjectDescriptionOptions(TMemIniFile &ini, const TProject &project);
// Sections `lightTable`, `timeline` and `files` (the last one always present).
QString writeProjectDescriptionTrailer(TMemIniFile &ini, const TProject &project);
// `mask` always; `hasSpareFrame` only when true.
void writeProjectDescriptionMemberFlags(TMemIniFile &ini, const TProjectDescriptionMemberFlags &flags);

// ---- reader, in the order of the load

// The stored version (default 2), rounded to single precision, into version. A version above 8
// (or one that is no number) gives the newer-version message followed by two line breaks and
// projectFileName; no project should be created then.
QString readProjectDescriptionVersion(const TMemIniFile &ini, const QString &projectFileName, float &version);
// Whether the project to create has alpha (`enableAlpha`, default false).
bool readProjectDescriptionAlphaEnabled(const TMemIniFile &ini);
// Everything the description holds before the layers: stores the version, the project type,
// view state, snap grid, symmetry, drawing grids, frame export, options, pixel size, the project
// file name (projectFileName, not the temporary copy) and the animation file; fills legacy.
QString readProjectDescriptionSettings(const TMemIniFile &ini, TProject &project, float version,
                                       const QString &projectFileName, TProjectDescriptionLegacyValues &legacy);
// After the layers: the light table and the timeline (key frames at most one per frame, audio).
QString readProjectDescriptionLightTableAndTimeline(const TMemIniFile &ini, TProject &project);
// After the layer stack's palette scan: the active frame, timeline display start and playback
// range, each frame's image file, the zoom centre.
QString readProjectDescriptionFrameState(const TMemIniFile &ini, TProject &project);
TProjectDescriptionMemberFlags readProjectDescriptionMemberFlags(const TMemIniFile &ini);
// The gradient blocks of versions 7 and above (older versions: the layer description code), then
// the default alpha gradients when the alpha-plane collection stayed empty.
QString readProjectDescriptionGradients(const TMemIniFile &ini, TProject &project);

// ---- errors of a load that goes on

// The pending-error rule of the load: errors after the project exists do not end it; each is
// shown in an error box (button OK) at the next display point and cleared. Answers whether an
// error was shown.
bool showPendingProjectLoadError(QString &pendingError);
// The display point after the layers: without a pending error the layer stack records whether all
// layers use equal palettes; a pending error is shown and cleared.
void finishProjectDescriptionLayers(TProject &project, QString &pendingError);
