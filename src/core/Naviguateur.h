#pragma once

#include <memory>

#include "AnsiString.h"
#include "FileName.h"
#include "Forms.h"
#include "browser.h"

// The configurator window: the embedded browser and the whole state of a run.
class TFrmNavig : public TForm {
public:
    explicit TFrmNavig(TApplication* Owner);
    ~TFrmNavig() override;

    TCppWebBrowser* CppNavig = nullptr;

    void FormActivate(TObject* Sender);
    void CppNavigDocumentComplete(TObject* Sender, PageObjectPtr pDisp, const PageValue& URL);

    void LoadSettings(FileName path);
    bool FillLoginForm();
    void CaptureExport();

    void SetTempFilePath(const FileName& path);
    FileName GetTempFilePath() const;
    void SetSettingsFilePath(const FileName& path);
    FileName GetSettingsFilePath() const;

private:
    friend struct TFrmNavigProbe; // read access for the tests

    std::unique_ptr<TCppWebBrowser> browser_;

    // The export's text in the ANSI code page, held where the platform gave it when it came
    // in that code page (a long text is not copied), or else converted.
    HeldAnsiText ExportText;
    AnsiString VersionRead;
    AnsiString UserId;
    AnsiString Password;
    // The two paths as the system gave them, never through the code page.
    FileName TempFilePath;
    FileName SettingsFilePath;
};

extern TFrmNavig* FrmNavig;

// The only settings version that this build accepts.
extern const AnsiString ExpectedVersion;

// The configurator's login page, in the form that is opened and the form that is compared.
extern const UnicodeString LoginUrlW;
extern const AnsiString LoginUrlA;
