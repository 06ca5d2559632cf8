#include "shell/Thumbnailer.h"
#include "shell/ui/ApplicationMain.h"

int main(int argc, char *argv[])
{
    // The file managers' previews are made without a window and without the running program.
    if (isThumbnailCommand(argc, argv))
        return runThumbnailCommand(argc, argv);
    return runApplication(argc, argv);
}
