#include "Project1.h"

#include "Messages.h"
#include "Naviguateur.h"
#include "SysUtils.h"

int Project1Main(IPlatform& platform)
{
    TApplication Application(platform);
    try {
        if (platform.ParamCount() != 2) {
            platform.ShowMessage(AnsiToUnicode(Messages::Parameters));
        } else {
            Application.Initialize();
            Application.MainFormOnTaskBar = true;
            Application.CreateForm(FrmNavig);
            FrmNavig->SetTempFilePath(platform.ParamFileName(1));
            FrmNavig->SetSettingsFilePath(platform.ParamFileName(2));
            Application.Run();
        }
    } catch (const Exception& error) {
        Application.ShowException(error);
    } catch (...) {
        Application.ShowException(Exception(u8""));
    }
    return 0;
}
