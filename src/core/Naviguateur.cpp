#include "Naviguateur.h"

#include <string>

#include "Exception.h"
#include "IniFile.h"
#include "LoginForm.h"
#include "Messages.h"
#include "ProgramName.h"
#include "SysUtils.h"

TFrmNavig* FrmNavig = nullptr;

const AnsiString ExpectedVersion = "1";

namespace {
// Both forms of the login page's address are made from this one text (plain ASCII, so
// its bytes are the same in UTF-8).
constexpr char kLoginUrl[] = "http://" ZELVO_CONFIGURATOR_HOST ":8020/Login";
} // namespace

const UnicodeString LoginUrlW(kLoginUrl, kLoginUrl + sizeof kLoginUrl - 1);
const AnsiString LoginUrlA = kLoginUrl;

namespace {

const TFormDescription kWindowDescription{
    .Name = u8"FrmNavig",
    .Caption = UnicodeString(kProgramCaption),
    .ClientWidth = 1442,
    .ClientHeight = 818,
    .ScreenCenter = true,
    .CanMaximize = false,
    .Sizeable = true,
};

const AnsiString kExportMarker = "Exporter";

} // namespace

TFrmNavig::TFrmNavig(TApplication* Owner)
    : TForm(Owner, kWindowDescription),
      browser_(Peer().CreateBrowser()),
      ExportText(),
      VersionRead(std::to_string(0)),
      UserId(),
      Password(),
      TempFilePath(),
      SettingsFilePath()
{
    CppNavig = browser_.get();
    OnActivate = [this](TObject* Sender) { FormActivate(Sender); };
    CppNavig->OnDocumentComplete = [this](TObject* Sender, PageObjectPtr pDisp, const PageValue& URL) {
        CppNavigDocumentComplete(Sender, std::move(pDisp), URL);
    };
}

TFrmNavig::~TFrmNavig()
{
    if (FrmNavig == this)
        FrmNavig = nullptr;
}

void TFrmNavig::SetTempFilePath(const FileName& path) { TempFilePath = path; }
FileName TFrmNavig::GetTempFilePath() const { return TempFilePath; }
void TFrmNavig::SetSettingsFilePath(const FileName& path) { SettingsFilePath = path; }
FileName TFrmNavig::GetSettingsFilePath() const { return SettingsFilePath; }

void TFrmNavig::LoadSettings(FileName path)
{
    if (!FileExists(path, true))
        return;
    const auto reader = std::make_unique<TIniFile>(path);
    VersionRead = UnicodeToAnsi(reader->ReadString(u8"General", u8"Version", u8"0"));
    if (!reader->SectionExists(u8"Utilisateur"))
        return;
    UserId = UnicodeToAnsi(reader->ReadString(u8"Utilisateur", u8"Identifiant", u8""));
    Password = UnicodeToAnsi(reader->ReadString(u8"Utilisateur", u8"MDP", u8""));
}

void TFrmNavig::FormActivate(TObject*)
{
    LoadSettings(GetSettingsFilePath());

    if (AnsiCompareStr(ExpectedVersion, VersionRead) != 0) {
        ShowMessage(Messages::UpdateModule);
        Close();
        // No return: the login page is still requested, after the close request.
    }

    PageValue Flags, TargetFrameName, PostData, Headers;
    for (PageValue* v : {&Flags, &TargetFrameName, &PostData, &Headers})
        *v = PageValue(PageValue::Omitted{});
    CppNavig->Navigate(LoginUrlW, &Flags, &TargetFrameName, &PostData, &Headers);
    for (PageValue* v : {&Headers, &PostData, &TargetFrameName, &Flags})
        v->Clear();
}

void TFrmNavig::CppNavigDocumentComplete(TObject*, PageObjectPtr, const PageValue& URL)
{
    // Once the export has begun, the run is ending: nothing that loads after it (the
    // login page, the export page again) shows a box or starts another export.
    if (Application().ExportBegun())
        return;
    AnsiString address;
    if (const UnicodeString* text = URL.String())
        address = UnicodeToAnsi(text->substr(0, text->find(u8'\0')));

    if (AnsiCompareStr(address, LoginUrlA) == 0) {
        if (!FillLoginForm())
            ShowMessage(Messages::ManualLogin);
        return;
    }
    if (AnsiPos(kExportMarker, address) > 1)
        CaptureExport();
}

bool TFrmNavig::FillLoginForm()
{
    if (UserId.empty() || Password.empty())
        return true;

    const PageValue document(GetTopDocument(*CppNavig));
    if (!document.Object())
        return false;

    // Only the configurator's own login page receives the credentials: a completed frame
    // with the login address inside another page must not make that page a target.
    const PageValue topAddress = OlePropertyGet(document, u8"URL");
    if (!topAddress.String() || AnsiCompareStr(UnicodeToAnsi(*topAddress.String()), LoginUrlA) != 0)
        return true;

    const PageValue firstForm = OleFunction(OlePropertyGet(document, u8"Forms"), u8"item", 0);
    if (!firstForm.Object())
        return false;

    try {
        const PageValue elements = OlePropertyGet(firstForm, u8"All");
        const PageValue identifier = OleFunction(elements, u8"item", LoginForm::IdentifierElement);
        OlePropertySet(identifier, u8"Value", AnsiToUnicode(UserId));
        const PageValue password = OleFunction(elements, u8"item", LoginForm::PasswordElement);
        OlePropertySet(password, u8"Value", AnsiToUnicode(Password));
    } catch (...) {
        return false;
    }
    return true;
}

void TFrmNavig::CaptureExport()
{
    if (!Application().BeginExport())
        return;
    // Until the text has been taken, an error leaves the capture with nothing written or
    // shown; the export has then not happened.
    struct UntilTaken {
        TApplication& application;
        bool taken = false;
        ~UntilTaken()
        {
            if (!taken)
                application.ExportAbandoned();
        }
    } untilTaken{Application()};

    const PageValue document(GetTopDocument(*CppNavig));
    if (document.Object()) {
        const PageValue body = OlePropertyGet(document, u8"Body");
        if (body.Object()) {
            PageValue text = OlePropertyGet(body, u8"InnerText");
            if (std::optional<HeldAnsiText> ansi = text.TakeAnsiText()) {
                // Given already in the ANSI code page: the bytes that the conversion gives,
                // where the platform holds them.
                ExportText = std::move(*ansi);
            } else {
                const std::optional<std::u8string_view> unicode = text.Text();
                if (!unicode)
                    throw Exception(u8"Le texte de la page n'est pas une chaîne.");
                // Converted from where the platform holds it: a long text is not copied first.
                ExportText = UnicodeToAnsi(*unicode);
            }
        }
    }
    untilTaken.taken = true;

    if (ExportText.empty()) {
        ShowMessage(Messages::NoExportData);
    } else {
        bool written = false;
        try {
            // Every line break as CR LF, as the file's own ending: the engines differ in the
            // breaks of a page's text. The breaks are made while the file is written, so the
            // text is not held twice.
            written = ReplaceFileContents(GetTempFilePath(), FileText::WithCrLfLineBreaks(ExportText.View(), "\r\n"));
        } catch (...) {
            written = false;
        }
        if (!written)
            ShowMessage(Messages::ExportNotWritten);
    }
    Close();
}
