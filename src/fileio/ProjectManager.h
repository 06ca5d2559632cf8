#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

class TColorTable;
class TProject;
class TProjectPreset;
class TProjectSettings;

// The one program-wide list of open projects. It owns every open project; the order of the list
// is the order of the project tabs. It never changes which project is current: the main window
// decides that.
class TProjectManager {
public:
    TProjectManager();
    ~TProjectManager();
    TProjectManager(const TProjectManager &) = delete;
    TProjectManager &operator=(const TProjectManager &) = delete;

    // Removes and frees every project.
    void clear();

    int32_t getCount() const;
    // Throws std::out_of_range for an index outside 0..count-1.
    TProject *getProject(int32_t idx) const;
    // The projects in tab order (read-only view).
    const std::vector<std::unique_ptr<TProject>> &Projects() const { return FProjects; }

    int32_t indexOf(const TProject *project) const;
    bool exists(const TProject *project) const;
    TProject *findById(int32_t id) const;
    // Null for an empty uid; uids compare case-sensitively.
    TProject *findByUid(const QString &uid) const;
    // The whole path compares case-sensitively.
    TProject *findByFilename(const QString &filename) const;
    // The integer id of the first listed project that is not this one, -1 when none.
    int32_t findIdOfAnyOther(const TProject *project) const;

    // A new listed project of the size a new project has, with the default palette.
    TProject *createNewProject();
    // A new listed project sized and cleared; null when the user declined (ask) or memory or the
    // sizing failed (the half-made project is removed again).
    TProject *createNewProject(int32_t width, int32_t height, int32_t numFrames, bool alpha, bool ask);
    // Applies a preset to a project just made with createNewProject(): size (a tile-map preset
    // counts tiles), alpha, delays, settings (taking the preset's channel bits), name, file types,
    // palette, background, transparency, frames, tile map or bitmap font, grids, pixel size,
    // gradients and colour constraints. False at the first failing step (memory); the caller
    // then deletes the project and reports it.
    bool configure(TProject *project, TProjectPreset &projectPreset, TProjectSettings &settings);
    // Turns the project into a tile map with the preset's tile size, mirroring and background
    // index; with turnCanvasIntoMaps the canvas is cut into tiles and maps. Nothing without a
    // registered tile-map setup (false).
    bool initTileMapProject(TProject *project, const TProjectPreset &projectPreset, bool turnCanvasIntoMaps);
    // A bitmap-font project: pixel (0, 0) of frame 1 the nearest colour to white (alpha 255).
    void initBitmapFontProject(TProject *project, const TColorTable &colorTable);

    // Removes the project and frees it; nothing happens for a project not listed.
    void deleteProject(TProject *project);
    // Removes the project without freeing it and hands it to the caller (null when not listed).
    std::unique_ptr<TProject> extractProject(TProject *project);
    // Moves one project within the tab order; out-of-range positions change nothing.
    void moveBefore(int32_t indexToMove, int32_t destination);
    // Appends a project made elsewhere (the project file reader) and returns it.
    TProject *addProject(std::unique_ptr<TProject> project);

    // Project files (defined with the project file code).
    QString scanType(const QString &Name, QString &error);
    // The new listed project, or null when the file could not be read (the error was shown).
    TProject *load(const QString &projectFileName, bool processTileMapDependencies);
    // An error text, empty on success.
    QString save(TProject *project, const QString &fileName, bool updateProjectFileName);
    void loadAdditionalLayerProjects(TProject *project);
    // The parts of its file a listed project was opened without (damaged ones it can do without,
    // by their member names): writing its file drops them for good, so that is the user's
    // choice. Empty for a project opened whole, and once its own file has been written.
    QStringList partsLeftOut(const TProject *project) const;
    void setPartsLeftOut(const TProject *project, const QStringList &parts);

    // Saves every unsaved project to a new file in the user data folder; never overwrites an
    // earlier backup. Answers how many were written.
    int32_t emergencyBackup();
    // The backups the last emergencyBackup wrote, each with the file name of the project it
    // keeps (a plain name for a project that has no file).
    struct TEmergencyBackup {
        QString backupFile;
        QString projectFileName;
    };
    const std::vector<TEmergencyBackup> &lastEmergencyBackups() const { return FLastEmergencyBackups; }
    // The next load of the backup file opens it as the project it keeps: under that project's
    // file name (a new untitled name for a project without a file, or when a project of that
    // name is open already) and marked changed, so that saving puts the work back where it
    // belongs and never over the backup.
    void openBackupAs(const QString &backupFile, const QString &projectFileName);
    // The project name the backup file is to open as (null when it is no such backup); the
    // entry is used up.
    QString takeBackupProjectName(const QString &backupFile);

    // The memory check before a project is sized: width x height x planes must stay below what is
    // available.
    static bool hasEnoughMemoryFor(int32_t width, int32_t height, int32_t frameCount, bool alpha);
    // The bytes the memory checks weigh against: what the system can still give, or the test
    // override.
    static int64_t availableMemory();
    // Test hook: the bytes the memory check believes available; a negative value restores the
    // real query.
    static void setAvailableMemoryOverride(int64_t bytes);

    // The project's thumbnail as a file in the private temporary folder; empty when none.
    QString createThumbnailFile(TProject *project);
    // The archive stored after a thumbnail, written to a file in the private temporary folder;
    // empty with error set when the file is damaged.
    QString extractArchiveFromThumbnailFile(const QString &fileName, QString &error);

private:
    std::vector<std::unique_ptr<TProject>> FProjects;
    std::map<const TProject *, QStringList> FPartsLeftOut;
    std::vector<TEmergencyBackup> FLastEmergencyBackups;
    std::vector<TEmergencyBackup> FBackupsToOpenAsProjects;
};

// The single instance; null before initializeProjectManager and after finalizeProjectManager.
TProjectManager *projectManager();
// Creates the list (when not there yet) and sets the untitled counter to 1.
void initializeProjectManager();
// Frees the list and every open project.
void finalizeProjectManager();

// The main window refreshes its project tabs and lists through this after projects were added
// behind its back (projects the layers' effects need). Empty removes it.
void setProjectListChangedCallback(std::function<void()> callback);
void notifyProjectListChanged();

// The tile-map part of initTileMapProject (the engine sits above the project manager): the
// tile-map code registers it at start-up; empty removes it. It sets the engine up with the
// preset's tile size, mirroring and background index and either cuts the canvas into maps
// (turnCanvasIntoMaps) or renders the maps onto it.
using TTileMapProjectSetup =
    std::function<bool(TProject &project, const TProjectPreset &projectPreset, bool turnCanvasIntoMaps)>;
void registerTileMapProjectSetup(TTileMapProjectSetup setup);

// The number of the next untitled project's title lives with the project
// (TProject::untitledProjectCounter); initializeProjectManager sets it to 1.
