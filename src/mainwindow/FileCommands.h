#pragma once

#include <cstdint>
#include <set>

#include <QString>
#include <QStringList>

class TImageFileAccessor;
class TProject;
struct TFileDialogRequest;
struct TFrameExportSettings;

// How untitled projects are saved when everything unsaved is saved at once.
enum TSaveProjectOption : uint8_t { spCreateProject, spCreateProjectIfNeeded, spNoProjects };

// True while the file queue is being worked through; guards against a nested message loop (a
// loader's dialog) starting it again.
extern bool fileQueueProcessing;

// What the file commands need of the main window. Every member has a default that does what a
// window-less program would, so a test host overrides only what it watches; hooks for dialogs that
// do not exist yet answer as if the stored presets were confirmed.
class IMainFormFileHost {
public:
    virtual ~IMainFormFileHost() = default;

    // Makes the project the visible one (null: none). The default only sets the current project.
    virtual void switchProject(TProject *project, bool force);
    // The project list changed (tabs, lists).
    virtual void updateProjectList() {}
    // Rebuilds the recent-files submenu from these entries (at most 25, newest first).
    virtual void rebuildRecentFilesMenu(const QStringList &entries) { (void)entries; }
    // Stores the canvas views' zoom and centre in the project before it is saved or left.
    virtual void storeViewStateInProject(TProject *project) { (void)project; }
    // Blocks (true) or allows (false) input to the main window.
    virtual void setMainFormDisabled(bool disabled) { (void)disabled; }
    virtual void refreshCanvasCursor() {}
    // The hourglass while a file is read.
    virtual void setBusyCursor(bool busy) { (void)busy; }
    // The export settings dialog (or its decision that no question is needed); false: cancelled.
    // The default takes the settings as they stand.
    virtual bool confirmFrameExportSettings(TProject *project, bool askAlways, int32_t frameIndex);
    // Restores the window from the minimised state and brings it to the front.
    virtual void bringToFront() {}
    virtual bool isAnyMouseButtonDown() { return false; }
    // The colour-quantisation dialog over the stored presets; false: cancelled. The default keeps
    // the presets as they stand.
    virtual bool confirmColorQuantization(bool showAlphaImportSetting)
    {
        (void)showAlphaImportSetting;
        return true;
    }
    // How untitled projects are saved; false: cancelled. The default saves them as project files.
    virtual bool askSaveAllOption(TSaveProjectOption &option)
    {
        option = spCreateProject;
        return true;
    }
    // The dialog of the single-image export: edits the project's export settings and answers the
    // chosen image writer, null when cancelled or not available (the default).
    virtual TImageFileAccessor *askSaveAnimationAsSingleImages(TProject *project)
    {
        (void)project;
        return nullptr;
    }
    // The brush container window: saves the container when it has unsaved changes and the user
    // agrees. The default has no container to save.
    virtual void saveModifiedBrushContainer() {}
    // The file the brush container was last loaded from or saved to; empty when none.
    virtual QString brushContainerFileName() { return QString(); }
};

// One file chooser of the main window: what it remembers between uses while the program runs.
struct TMainFormFileDialog {
    QString title;
    QString folder;
    QString fileName;
    QString filter; // Qt's form
    int32_t filterIndex = 1;
    QString defaultExtension;
    bool saveDialog = false;

    TFileDialogRequest request() const;
};

// "desc|mask;mask|desc|mask|" as the file-format registry writes filters, in Qt's form
// ("desc (mask mask);;desc (mask)"). A last unpaired element is dropped.
QString qtFileDialogFilter(const QString &pattern);

class TFileAccessorManager;
// The Load palette dialog's filter in the registry's form: "All files", then one entry for every
// supported extension, then each palette format and each image format that can give a palette.
QString paletteLoadFileFilter(const TFileAccessorManager &manager);

// Writes frames of the project into one image file each, as the series part of the export
// settings names them (folder, prefix, start index, range). The number counts up from the start
// index, padded with "0" to its length. Before the first file that is written, an existing file is
// only replaced after the user agreed; after that existing files are replaced silently. Each
// written frame remembers its file. Answers false when nothing more was written because the user
// declined or a write failed (shown).
bool writeFramesAsSingleImages(TProject &project, TImageFileAccessor &accessor,
                               const TFrameExportSettings &settings);
// The file name of the series' n-th number (the start index's text decides the padding).
QString singleImageFileName(const TFrameExportSettings &settings, int64_t number, const QString &extension);

// Opening and saving files and projects, the recent files, the file queue and the session file:
// the main window's file commands, without widgets. The main window owns one and passes itself
// as the host.
class TMainFormFileCommands {
public:
    explicit TMainFormFileCommands(IMainFormFileHost &host);
    TMainFormFileCommands(const TMainFormFileCommands &) = delete;
    TMainFormFileCommands &operator=(const TMainFormFileCommands &) = delete;

    // Fills the dialogs' filters from the file-format registry and their folders from the presets.
    void initializeFileDialogs();
    // Writes the dialogs' current folders back into the presets they came from (saved with the
    // preferences at shutdown).
    void storeFileDialogFolders() const;

    // --- opening
    // Opens any file by its kind: animation, image or project; failures are shown.
    void loadFile(const QString &fileName);
    void loadProject(const QString &fileName);
    void openLoadProjectDialog();
    bool switchToOpenProject(const QString &fileName);
    // prompt: ask for the file first (else openImageFileDialog's file name is used); newProject:
    // open as a new project, else import into the active frame of the current project.
    bool LoadImage(bool prompt, bool newProject);
    bool LoadAnimation(bool prompt);
    // Appends the frames of an animation file to the current project.
    void appendAnimationFile();
    // Imports an image into the active frame of the current project.
    void importImage();
    void loadSelection();

    // --- saving
    bool saveProject(const QString &fileName, TProject *project, bool assignFileNameToProject);
    bool saveProjectWithDialog(TProject *project, bool saveAs, bool assignFileNameToProject);
    // True when the image was written.
    bool saveImageFile(TProject *project, bool withDialog);
    bool saveAnimationFile(TProject *project, bool withDialog);
    // False when the user cancelled or a project is still unsaved afterwards.
    bool saveModifiedProjects(bool askFirst);
    void saveAnimationAsSingleImages(TProject *project);
    void saveSelection();
    bool confirmAlphaNotSupported();
    // Yes unless the project was opened without damaged parts and the user keeps its file as it is.
    bool confirmSaveWithoutPartsLeftOut(const TProject &project);

    // --- the menu commands of opening and saving, on the current project
    void Load1Click() { LoadImage(true, true); }
    void OpenAnimation1Click() { LoadAnimation(true); }
    void miLoadProjectClick() { openLoadProjectDialog(); }
    void miSaveProjectClick();
    void miSaveProjectasClick();
    void miSaveProjectCopyClick();
    // Save image as: always asks for the file.
    void SaveFrame1Click();
    // Writes back to the active frame's image file; asks only when it has none with a folder.
    void miSaveImageClick();
    void miSaveAnimationAsClick();
    void miSaveAnimationClick();
    void miSaveModifiedProjectsClick() { saveModifiedProjects(false); }

    // --- recent files
    // Cleans the list and hands its first 25 entries to the menu.
    void updateRecentFilesMenu();
    // The entry at that position of the menu.
    void recentFileMenuItemClick(int32_t index);
    static constexpr int32_t maxRecentFilesInMenu = 25;

    // --- file queue and session
    // Files to open, in arrival order (command line, drops, a second instance).
    QStringList filesToLoad;
    void processFileQueue();
    // The open projects into "session.cfg" of the user data folder (deleted when nothing to list).
    void writeSessionFile();
    static QString sessionFileName();

    // --- the dialogs
    TMainFormFileDialog openProjectFileDialog;
    TMainFormFileDialog openImageFileDialog;
    TMainFormFileDialog openAnimationFileDialog;
    TMainFormFileDialog openAnimationFileToAppendDialog;
    TMainFormFileDialog openSelectionFileDialog;
    TMainFormFileDialog saveProjectFileDialog;
    TMainFormFileDialog saveImageFileDialog;
    TMainFormFileDialog saveAnimationFileDialog;
    TMainFormFileDialog saveSelectionFileDialog;

private:
    // Shows the chooser; true and its fileName/filterIndex set on confirmation.
    static bool execute(TMainFormFileDialog &dialog);
    // The dialog's file name; the dialog then starts in that file's folder, without a name.
    static QString takeFileName(TMainFormFileDialog &dialog);
    // A chosen project file name with the project extension.
    static QString withProjectExtension(const QString &fileName);
    // The file holds every frame and either the only layer or all layers flattened into it.
    static bool exportHoldsWholeProject(const TProject &project, const TFrameExportSettings &settings,
                                        bool allFrames);
    // The export goes into one file (flattened, or a single layer selected).
    static bool exportIsSingleFile(const TProject &project, const TFrameExportSettings &settings);
    // Recomputes a layer's equal-colour-tables flag; warns when it was on and is not any more.
    static void recheckIndexedColorTables(TProject &project, bool wereEqual);

    IMainFormFileHost &FHost;
    // The projects a save and the saves of its connected projects have tried so far.
    std::set<TProject *> FConnectedSaveRound;
    // Those of them saved, and those saved once more because a project saved after them got its
    // first file name.
    std::set<TProject *> FConnectedSaved;
    std::set<TProject *> FConnectedSavedAgain;
};
