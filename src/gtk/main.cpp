#include <cstdio>

#include "BusAddress.h"
#include "Files.h"
#include "GtkPlatform.h"
#include "Project1.h"
#include "Sandbox.h"

int main(int argc, char** argv)
{
    // Before anything opens a descriptor of its own.
    NoteHostDescriptors();
    // Before GTK and the engine read the environment.
    ForgetUnreachableBuses();
    if (!GtkPlatform::Start()) {
        std::fputs("Project1 : impossible d'ouvrir l'affichage.\n", stderr);
        return 0;
    }
    GtkPlatform platform(argc, argv);
    const int status = Project1Main(platform);
    platform.FinishDownloads();
    return status;
}
