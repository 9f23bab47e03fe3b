#include <gtest/gtest.h>

#include "CodePage.h"
#include "Fixture.h"
#include "SysUtils.h"

namespace {

const std::string kNotWritten = "message: Erreur : le fichier d'export n'a pas pu \xC3\xAAtre \xC3\xA9" "crit.";

struct CaptureCase {
    const char* name;
    std::string bodyText; // UTF-8
    InCodePages fileBytes;
};
PRINT_CASE_BY_NAME(CaptureCase)

// The same bytes in every code page.
InCodePages Same(const std::string& bytes)
{
    return {bytes, bytes, bytes};
}

const CaptureCase kCaptures[] = {
    {"three_letters", "abc", Same("abc\r\n")},
    {"spaces_only", "   ", Same("   \r\n")},
    // Each engine's own line breaks, and those of a page's text itself, all as CR LF.
    {"crlf_lines", "l1\r\nl2\r\nl3", Same("l1\r\nl2\r\nl3\r\n")},
    {"lf_lines", "l1\nl2\nl3\n", Same("l1\r\nl2\r\nl3\r\n\r\n")},
    {"mixed_line_breaks", "l1\nl2\r\nl3\rl4\r\r\n", Same("l1\r\nl2\r\nl3\r\nl4\r\n\r\n\r\n")},
    {"accents_and_euro", "caf\xC3\xA9 \xE2\x82\xAC", {"caf\xE9 \x80\r\n", "caf\xC3\xA9 \xE2\x82\xAC\r\n", "caf? ?\r\n"}},
    {"characters_the_code_page_loses",
     "\xE6\x97\xA5\xE6\x9C\xAC abc\n\xF0\x9F\x98\x80",
     {"?? abc\r\n?\r\n", "\xE6\x97\xA5\xE6\x9C\xAC abc\r\n\xF0\x9F\x98\x80\r\n", "\x93\xFA\x96{ abc\r\n?\r\n"}},
};

class Capture : public testing::TestWithParam<CaptureCase> {};

TEST_P(Capture, WritesTheTextThenCrLfAndCloses)
{
    const auto& c = GetParam();
    const std::optional<std::string> fileBytes = ForCodePageUnderTest(c.fileBytes);
    if (!fileBytes)
        GTEST_SKIP() << "no expectations for code page " << AnsiCodePageUnderTest();
    WindowFixture f;
    TempDir dir;
    const auto target = dir / "export.txt";
    WriteBytes(target, std::string(5000, 'x')); // an earlier, longer export
    f.window->SetTempFilePath(FileNameOf(target));
    f.browser().document = MakeTextDocument(c.bodyText);
    f.journal().clear();

    f.window->CaptureExport();

    EXPECT_EQ(ReadBytes(target), *fileBytes);
    // The window keeps the text as the page gave it: only the file has CR LF throughout.
    EXPECT_EQ(TFrmNavigProbe::ExportText(*f.window), UnicodeToAnsi(U(c.bodyText)));
    EXPECT_EQ(NamesIn(dir.path), std::vector<std::string>{"export.txt"});
    EXPECT_EQ(f.journal(), std::vector<std::string>{"close"});
}

INSTANTIATE_TEST_SUITE_P(Export, Capture, testing::ValuesIn(kCaptures),
                         [](const auto& info) { return std::string(info.param.name); });

// A platform may give a long text already in the ANSI code page, where that holds each of
// its characters exactly: the export takes those bytes as they are, where the platform
// holds them (a long text is not copied), its line breaks made CR LF in the file only; the
// text read as Unicode is the same text.
TEST(CaptureInAnsi, ATextGivenInTheAnsiCodePageIsTakenAsItIs)
{
    const std::string text = "caf\xE9 \x80\nl2\r\nl3";
    const auto lent = std::make_shared<const std::string>(text);
    WindowFixture f;
    TempDir dir;
    const auto target = dir / "export.txt";
    f.window->SetTempFilePath(FileNameOf(target));
    auto body = std::make_shared<FakeObject>("body");
    body->OnGet("innerText", [lent] {
        return PageValue(PageValue::AnsiText{HeldAnsiText(lent, *lent), nullptr});
    });
    auto document = std::make_shared<FakeObject>("document");
    document->OnGet("body", [body] { return PageValue(PageObjectPtr(body)); });
    f.browser().document = document;
    f.journal().clear();

    f.window->CaptureExport();

    EXPECT_EQ(ReadBytes(target), "caf\xE9 \x80\r\nl2\r\nl3\r\n");
    EXPECT_EQ(TFrmNavigProbe::ExportText(*f.window), text);
    EXPECT_EQ(TFrmNavigProbe::ExportText(*f.window).data(), lent->data()) << "copied instead of held";
    EXPECT_EQ(f.journal(), std::vector<std::string>{"close"});

    // Shared by its copies, each of which reads it as Unicode.
    PageValue given(PageValue::AnsiText{HeldAnsiText(text), nullptr});
    const PageValue copy = given;
    ASSERT_TRUE(copy.Text());
    EXPECT_EQ(UnicodeString(*copy.Text()), AnsiToUnicode(text));
    EXPECT_EQ(given.TakeAnsiText(), text);
    EXPECT_TRUE(given.IsEmpty());
    EXPECT_EQ(*copy.String(), AnsiToUnicode(text));
}

TEST(CaptureNothing, EmptyTextLeavesTheFileAndCloses)
{
    WindowFixture f;
    TempDir dir;
    WriteBytes(dir / "export.txt", "ancien");
    f.window->SetTempFilePath(FileNameOf(dir / "export.txt"));
    f.browser().document = MakeTextDocument("");
    f.journal().clear();
    f.window->CaptureExport();
    EXPECT_EQ(ReadBytes(dir / "export.txt"), "ancien");
    EXPECT_EQ(f.journal(), (std::vector<std::string>{kNoData, "close"}));
}

TEST(CaptureNothing, NoDocumentOrNoBodyKeepsTheEarlierText)
{
    {
        WindowFixture f;
        TempDir dir;
        f.window->SetTempFilePath(FileNameOf(dir / "export.txt"));
        f.browser().document = nullptr;
        f.journal().clear();
        f.window->CaptureExport();
        EXPECT_FALSE(std::filesystem::exists(dir / "export.txt"));
        EXPECT_EQ(f.journal(), (std::vector<std::string>{kNoData, "close"}));
    }
    WindowFixture f;
    TempDir dir;
    f.window->SetTempFilePath(FileNameOf(dir / "export.txt"));
    TFrmNavigProbe::SetExportText(*f.window, "plus t\xF4t");
    auto bodyless = std::make_shared<FakeObject>();
    bodyless->OnGet("body", [] { return PageValue(PageValue::Null{}); });
    f.browser().document = bodyless;
    f.journal().clear();
    f.window->CaptureExport();
    EXPECT_EQ(ReadBytes(dir / "export.txt"), "plus t\xF4t\r\n");
    EXPECT_EQ(f.journal(), std::vector<std::string>{"close"});
}

struct WriteFailure {
    const char* name;
    std::function<std::filesystem::path(const TempDir&)> target;
};
PRINT_CASE_BY_NAME(WriteFailure)

class CaptureWriteFails : public testing::TestWithParam<WriteFailure> {};

TEST_P(CaptureWriteFails, ReportsAndLeavesNothingBehind)
{
    WindowFixture f;
    TempDir dir;
    std::filesystem::create_directory(dir / "dossier");
    const auto target = GetParam().target(dir);
    f.window->SetTempFilePath(FileNameOf(target));
    f.browser().document = MakeTextDocument("abc");
    f.journal().clear();

    f.window->CaptureExport();

    EXPECT_EQ(f.journal(), (std::vector<std::string>{kNotWritten, "close"}));
    EXPECT_EQ(NamesIn(dir.path), std::vector<std::string>{"dossier"});
    EXPECT_TRUE(std::filesystem::is_empty(dir / "dossier"));
}

INSTANTIATE_TEST_SUITE_P(
    Export, CaptureWriteFails,
    testing::Values(WriteFailure{"missing_folder", [](const TempDir& d) { return d / "absent" / "export.txt"; }},
                    WriteFailure{"path_is_a_folder", [](const TempDir& d) { return d / "dossier"; }},
                    WriteFailure{"empty_path", [](const TempDir&) { return std::filesystem::path(); }},
                    // Nobody, not even root, can create a file there.
                    WriteFailure{"folder_not_writable", [](const TempDir&) { return std::filesystem::path("/proc/zelvo-export.txt"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureErrors, ReadingTheDocumentFailsLeavesTheHandler)
{
    WindowFixture f;
    TempDir dir;
    f.window->SetTempFilePath(FileNameOf(dir / "export.txt"));
    f.browser().documentGiven = false;
    EXPECT_THROW(f.window->CaptureExport(), Exception);

    auto broken = std::make_shared<FakeObject>();
    broken->OnGet("body", []() -> PageValue { throw Exception(u8"page partie"); });
    f.browser().documentGiven = true;
    f.browser().document = broken;
    EXPECT_THROW(f.window->CaptureExport(), Exception);

    EXPECT_EQ(f.peer().closeCount, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

// One export per run: once it has begun, nothing that loads under its box, or after it,
// begins another, shows another box or writes again.
struct ReentryCase {
    const char* name;
    std::string bodyText;      // UTF-8; empty for the no-data box
    bool unwritable;           // the export path leads nowhere: the not-written box
    std::string boxOfTheFirst; // what the journal holds of the first export's box, if any
};
PRINT_CASE_BY_NAME(ReentryCase)

class CaptureReentry : public testing::TestWithParam<ReentryCase> {};

TEST_P(CaptureReentry, SecondCaptureWhileTheMessageIsOpen)
{
    const ReentryCase& c = GetParam();
    WindowFixture f;
    TempDir dir;
    const auto target = c.unwritable ? dir / "absent" / "export.txt" : dir / "export.txt";
    f.window->SetTempFilePath(FileNameOf(target));
    TFrmNavigProbe::SetCredentials(*f.window, "id", "mdp");
    f.browser().document = MakeTextDocument(c.bodyText);
    int boxes = 0;
    f.platform.whileMessageShown = [&](const std::string&) {
        if (++boxes > 3)
            return; // boxes within boxes, without end: enough to fail

        // The page loads the export page again, a frame of it, then the login page, under
        // the box: another text that would be written.
        f.browser().document = MakeTextDocument("autre texte");
        f.browser().Complete(u8"http://h/Exporter");
        f.browser().Complete(u8"http://h/cadre?Exporter");
        f.browser().Complete(LoginUrlW);
        f.window->CaptureExport();
    };
    f.journal().clear();

    f.window->CaptureExport();
    // After it, too.
    f.browser().document = MakeTextDocument("autre texte");
    f.browser().Complete(u8"http://h/Exporter");
    f.window->CaptureExport();

    std::vector<std::string> expected;
    if (!c.boxOfTheFirst.empty())
        expected.push_back(c.boxOfTheFirst);
    expected.push_back("close");
    EXPECT_EQ(f.journal(), expected);
    EXPECT_EQ(boxes, c.boxOfTheFirst.empty() ? 0 : 1);
    EXPECT_EQ(TFrmNavigProbe::ExportText(*f.window), UnicodeToAnsi(U(c.bodyText)));
    if (c.unwritable) {
        EXPECT_TRUE(std::filesystem::is_empty(dir.path));
    } else if (!c.bodyText.empty()) {
        EXPECT_EQ(ReadBytes(target), c.bodyText + "\r\n");
    }
    EXPECT_TRUE(f.platform.ExportBegun());
}

INSTANTIATE_TEST_SUITE_P(Export, CaptureReentry,
                         testing::Values(ReentryCase{"no_data_box", "", false, kNoData},
                                         ReentryCase{"not_written_box", "abc", true, kNotWritten},
                                         ReentryCase{"written", "abc", false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// An error that leaves the capture before the text was taken is no export: the window
// stays open, and the next export page exports.
TEST(CaptureReentry, AFailedReadLeavesTheExportToTheNextPage)
{
    WindowFixture f;
    TempDir dir;
    f.window->SetTempFilePath(FileNameOf(dir / "export.txt"));
    f.browser().documentGiven = false;
    EXPECT_THROW(f.browser().Complete(u8"http://h/Exporter"), Exception);
    EXPECT_FALSE(f.platform.ExportBegun());

    f.browser().documentGiven = true;
    f.browser().document = MakeTextDocument("abc");
    f.journal().clear();
    f.browser().Complete(u8"http://h/Exporter");
    EXPECT_EQ(ReadBytes(dir / "export.txt"), "abc\r\n");
    EXPECT_EQ(f.journal(), std::vector<std::string>{"close"});
}

} // namespace
