#pragma once

#include <memory>

class TMainForm;
class TTerminationSignals;
class TWindowSystemLoss;

// The program's end when the system asks for it (SIGTERM at a logout or shutdown, SIGHUP, SIGINT):
// the changed projects go into emergency backups at once, open dialogs are dismissed and the main
// form closes without a question, as nobody is there to answer one. Lives around the main loop.
// The window system going away (the X server ending with the desktop session) makes the same
// backups before the process ends.
class TProgramEndHandling {
public:
    explicit TProgramEndHandling(TMainForm &form);
    ~TProgramEndHandling();
    TProgramEndHandling(const TProgramEndHandling &) = delete;
    TProgramEndHandling &operator=(const TProgramEndHandling &) = delete;

    // False when the signals still end the process by themselves.
    bool isInstalled() const;

private:
    std::unique_ptr<TTerminationSignals> FSignals;
    std::unique_ptr<TWindowSystemLoss> FDisplayLoss;
};

// What a termination signal makes the program do; a second request while the first is handled
// changes nothing.
void endProgramOnRequest(TMainForm &form);

// When the last end left emergency backups, the start asks once its start-up stages are through
// whether to open them.
void installTerminationBackupOffer(TMainForm &form);
