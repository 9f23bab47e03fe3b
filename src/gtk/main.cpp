#include <cstdio>

#include "GtkPlatform.h"
#include "Project1.h"

int main(int argc, char** argv)
{
    if (!GtkPlatform::Start()) {
        std::fputs("Project1 : impossible d'ouvrir l'affichage.\n", stderr);
        return 0;
    }
    GtkPlatform platform(argc, argv);
    const int status = Project1Main(platform);
    platform.FinishDownloads();
    return status;
}
