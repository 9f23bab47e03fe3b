// The entry of the Windows program (GUI subsystem: no console).

#include <exception>

#include "MessageBoxes.h"
#include "Process.h"
#include "Project1.h"
#include "Win32Platform.h"

int main()
{
    try {
        native::OleSession ole;
        Win32Platform platform;
        return Project1Main(platform);
    } catch (const std::exception&) {
        // Without COM or OLE there is no browser: say so, as any error of the start-up.
        native::ShowBox(nullptr, u8"Le navigateur intégré ne peut pas démarrer.", native::ProgramName(),
                        native::BoxKind::Error);
    }
    return 0;
}
