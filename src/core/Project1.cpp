#include "Project1.h"

#include "CommandLine.h"
#include "Messages.h"
#include "Naviguateur.h"
#include "SysUtils.h"

int Project1Main(IPlatform& platform)
{
    TApplication Application(platform);
    try {
        std::vector<FileName> given;
        for (int i = 1; i <= platform.ParamCount(); ++i)
            given.push_back(platform.ParamFileName(i));
        const std::vector<FileName> arguments = CountedArguments(std::move(given));
        if (arguments.size() != 2) {
            platform.ShowMessage(Messages::Parameters);
        } else {
            Application.Initialize();
            Application.MainFormOnTaskBar = true;
            Application.CreateForm(FrmNavig);
            FrmNavig->SetTempFilePath(ExpandFileName(arguments[0]));
            FrmNavig->SetSettingsFilePath(ExpandFileName(arguments[1]));
            Application.Run();
        }
    } catch (...) {
        // An Exception with its own message, any other error as an Exception of its own.
        Application.HandleException(std::current_exception());
    }
    return 0;
}
