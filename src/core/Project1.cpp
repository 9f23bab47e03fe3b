#include "Project1.h"

#include "Messages.h"
#include "Naviguateur.h"
#include "SysUtils.h"
#include "Utf.h"

int Project1Main(IPlatform& platform)
{
    TApplication Application(platform);
    try {
        if (platform.ParamCount() != 2) {
            platform.ShowMessage(Utf8FromWindows1252(Messages::Parameters));
        } else {
            Application.Initialize();
            Application.MainFormOnTaskBar = true;
            Application.CreateForm(FrmNavig);
            FrmNavig->SetTempFilePath(ExpandFileName(platform.ParamFileName(1)));
            FrmNavig->SetSettingsFilePath(ExpandFileName(platform.ParamFileName(2)));
            Application.Run();
        }
    } catch (...) {
        // An Exception with its own message, any other error as an Exception of its own.
        Application.HandleException(std::current_exception());
    }
    return 0;
}
