#include "shell/ui/ApplicationMain.h"

int main(int argc, char *argv[])
{
    return runApplication(argc, argv);
}
