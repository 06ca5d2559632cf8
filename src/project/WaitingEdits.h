#pragma once

class TProject;

// A window may hold a change of a project that is not yet a step of the project's history: a
// colour written into the frame while its bar is dragged, a value typed into a field that becomes
// a step when the field is left or a moment later. Such a window registers here for as long as it
// exists. Whatever reads or moves the history or the project's state (undo, redo, a save, closing,
// quitting, the backup at the program's end, a switch of frame or project, a command) settles the
// waiting edits first: an edit becomes its own step before the next one is taken or undone, is in
// the file it is saved with, and is asked about before it could be lost.
class IWaitingEditHolder {
public:
    virtual ~IWaitingEditHolder() = default;
    // An edit of project waits here that settling keeps (a preview settling drops is none).
    virtual bool holdsWaitingEdit(const TProject &project) const = 0;
    // Makes the waiting edit of project (null: of whatever project) a step of its history; a
    // preview still waiting for the user's OK is dropped. Nothing when nothing waits.
    virtual void settleWaitingEdit(TProject *project) = 0;
};

// Holders are asked in the order they registered; a holder registered twice counts once.
void registerWaitingEditHolder(IWaitingEditHolder &holder);
// A holder not registered is ignored; one removed while edits are settled is not asked.
void unregisterWaitingEditHolder(IWaitingEditHolder &holder);

// Settles what every registered holder keeps for project (null: for every project). A settlement
// started while one runs (a step recorded by a holder switching the frame) does nothing: the
// running one asks every holder.
void settleWaitingEdits(TProject *project = nullptr);
// Some holder keeps an edit of project that settling would make a step.
bool holdsWaitingEdit(const TProject &project);

// Registers its holder for the lifetime of its owner (a member of the window that holds edits).
class TWaitingEditRegistration {
public:
    explicit TWaitingEditRegistration(IWaitingEditHolder &holder) : FHolder(holder)
    {
        registerWaitingEditHolder(holder);
    }
    ~TWaitingEditRegistration() { unregisterWaitingEditHolder(FHolder); }
    TWaitingEditRegistration(const TWaitingEditRegistration &) = delete;
    TWaitingEditRegistration &operator=(const TWaitingEditRegistration &) = delete;

private:
    IWaitingEditHolder &FHolder;
};
