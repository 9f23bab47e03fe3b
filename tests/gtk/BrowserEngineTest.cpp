// The browser seam against the real engine: document-complete events, late-bound access
// and the isolation of the system's script world, on pages of the stand-in configurator.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Exception.h"
#include "GtkPlatform.h"
#include "LoginForm.h"
#include "browser.h"

extern char** environ;

namespace {

const int kPort = 8021; // apart from the program's tests, which hold 8020
const std::string kHost = ZELVO_CONFIGURATOR_HOST;
const std::string kBase = "http://" + kHost + ":" + std::to_string(kPort);

std::string Narrow(const UnicodeString& text)
{
    return std::string(text.begin(), text.end());
}
UnicodeString Wide(const std::string& text)
{
    return UnicodeString(text.begin(), text.end());
}

struct Server {
    pid_t pid = 0;
    std::filesystem::path dir;
    std::filesystem::path record;

    void Start()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-seam-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        record = dir / "requests.jsonl";
        const std::string ready = (dir / "ready").string();
        const std::string port = std::to_string(kPort);
        const std::string recordPath = record.string();
        std::vector<const char*> argv{"/usr/bin/python3", ZELVO_CONFIGURATOR_SCRIPT, "--host", kHost.c_str(), "--port", port.c_str(),
                                      "--record", recordPath.c_str(), "--ready-file", ready.c_str(),
                                      "--lifetime", "300", nullptr};
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ), 0);
        for (int i = 0; i < 200 && !std::filesystem::exists(ready); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(std::filesystem::exists(ready)) << "the stand-in configurator did not start";
    }
    void Stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(dir);
    }
    std::string Requests() const
    {
        std::ifstream in(record);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

Server server;

// The engine's web processes that descend from this process.
std::vector<pid_t> WebProcesses()
{
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> command;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid;
        rest >> state >> ppid;
        const pid_t pid = std::stoi(name);
        parent[pid] = ppid;
        std::ifstream cmd(entry.path() / "cmdline");
        command[pid] = std::string(std::istreambuf_iterator<char>(cmd), std::istreambuf_iterator<char>());
    }
    std::vector<pid_t> found;
    for (const auto& [pid, cmd] : command) {
        if (cmd.find("WebKitWebProcess") == std::string::npos)
            continue;
        for (pid_t p = parent[pid]; p > 1; p = parent[p])
            if (p == getpid()) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

class BrowserEngine : public testing::Test {
protected:
    static void SetUpTestSuite() { server.Start(); }
    static void TearDownTestSuite() { server.Stop(); }

    void SetUp() override
    {
        static char name[] = "browser_engine_tests";
        static char* argv[] = {name, nullptr};
        platform = std::make_unique<GtkPlatform>(1, argv);
        TFormDescription description;
        description.Caption = u8"Essai";
        description.ClientWidth = 800;
        description.ClientHeight = 600;
        peer = platform->CreateFormPeer(description);
        browser = peer->CreateBrowser();
        browser->OnDocumentComplete = [this](TObject*, PageObjectPtr, const PageValue& url) {
            events.push_back(url.String() ? Narrow(*url.String()) : "<no string>");
        };
        peer->Show();
    }

    void TearDown() override
    {
        browser.reset();
        peer.reset();
        platform.reset();
    }

    template <typename Predicate>
    bool Spin(Predicate done, double seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    void Load(const std::string& path)
    {
        PageValue f(PageValue::Omitted{}), t(PageValue::Omitted{}), p(PageValue::Omitted{}), h(PageValue::Omitted{});
        const std::string url = kBase + path;
        const std::size_t before = events.size();
        browser->Navigate(Wide(url), &f, &t, &p, &h);
        ASSERT_TRUE(Spin([&] { return std::find(events.begin() + before, events.end(), url) != events.end(); }, 30))
            << "no document-complete for " << url;
    }

    PageValue Document() { return PageValue(GetTopDocument(*browser)); }

    std::unique_ptr<GtkPlatform> platform;
    std::unique_ptr<IFormPeer> peer;
    std::unique_ptr<TCppWebBrowser> browser;
    std::vector<std::string> events;
};

TEST_F(BrowserEngine, FramesCompleteBeforeThePageThatHoldsThem)
{
    Load("/DeuxCadres");
    Spin([] { return false; }, 0.5); // nothing more is to come
    ASSERT_EQ(events.size(), 3u);
    std::vector<std::string> frames(events.begin(), events.begin() + 2);
    std::sort(frames.begin(), frames.end());
    EXPECT_EQ(frames, (std::vector<std::string>{kBase + "/Accueil?cadre=1", kBase + "/Accueil?cadre=2"}));
    EXPECT_EQ(events[2], kBase + "/DeuxCadres");
}

TEST_F(BrowserEngine, LateBoundAccessByNameWithoutRegardToCase)
{
    Load("/Login");
    const PageValue document = Document();
    EXPECT_EQ(Narrow(*OlePropertyGet(document, u8"url").String()), kBase + "/Login");
    for (const char8_t* forms : {u8"Forms", u8"forms", u8"FORMS"}) {
        const PageValue form = OleFunction(OlePropertyGet(document, forms), u8"ITEM", 0);
        const PageValue all = OlePropertyGet(form, u8"All");
        // The login button is the last element, after the password.
        const int length = LoginForm::PasswordElement + 2;
        EXPECT_EQ(std::get<std::int32_t>(OlePropertyGet(all, u8"Length").value), length);
        EXPECT_EQ(Narrow(*OlePropertyGet(OleFunction(all, u8"item", LoginForm::IdentifierElement), u8"NAME").String()),
                  "identifiant");
        EXPECT_EQ(Narrow(*OlePropertyGet(OleFunction(all, u8"item", LoginForm::PasswordElement), u8"name").String()), "mdp");
        EXPECT_TRUE(std::holds_alternative<PageValue::Null>(OleFunction(all, u8"item", length).value));
    }
    const PageValue body = OlePropertyGet(document, u8"Body");
    EXPECT_NE(Narrow(*OlePropertyGet(body, u8"InnerText").String()).find("Connexion"), std::string::npos);
}

TEST_F(BrowserEngine, LateBoundErrors)
{
    Load("/Login");
    const PageValue document = Document();
    auto message = [](const std::function<void()>& access) {
        try {
            access();
        } catch (const Exception& e) {
            return Narrow(e.Message());
        }
        return std::string("<no error>");
    };
    EXPECT_NE(message([&] { OlePropertyGet(document, u8"Inexistant"); }).find("Inexistant"), std::string::npos);
    const PageValue absent = OleFunction(OlePropertyGet(document, u8"forms"), u8"item", 7);
    EXPECT_NE(message([&] { OlePropertySet(absent, u8"Value", u8"x"); }).find("absent"), std::string::npos);
    EXPECT_NE(message([&] { OlePropertyGet(PageValue(), u8"Body"); }).find("absent"), std::string::npos);
    // The page's own description of the failure comes with the error.
    EXPECT_NE(message([&] { OleFunction(document, u8"querySelector", 5); }).find("valid selector"), std::string::npos);
    EXPECT_NE(message([&] { OleFunction(document, u8"title", 5); }).find("title"), std::string::npos);
}

TEST_F(BrowserEngine, ValuesGoInExactlyAsArguments)
{
    Load("/Login");
    const PageValue field = OleFunction(OlePropertyGet(OleFunction(OlePropertyGet(Document(), u8"Forms"), u8"item", 0), u8"All"),
                                        u8"item", LoginForm::IdentifierElement);
    const std::string tricky = "a\"b'c\\d`${x}</script><b>;\xC3\xA9\xE2\x82\xAC" + std::string(100000, 'p');
    const std::string withNul("avant\0apr\xC3\xA8s", 13);
    for (const std::string& value : {tricky, withNul, std::string()}) {
        OlePropertySet(field, u8"Value", Wide(value));
        EXPECT_EQ(Narrow(*OlePropertyGet(field, u8"value").String()), value);
    }
}

TEST_F(BrowserEngine, PageScriptsCannotForgeOrTamper)
{
    Load("/Hostile");
    Spin([] { return false; }, 0.5);
    EXPECT_EQ(events, std::vector<std::string>{kBase + "/Hostile"});

    const PageValue document = Document();
    EXPECT_NE(Narrow(*OlePropertyGet(OlePropertyGet(document, u8"Body"), u8"InnerText").String()).find("Texte r\xC3\xA9" "el"),
              std::string::npos);
    const PageValue form = OleFunction(OlePropertyGet(document, u8"Forms"), u8"item", 0);
    const PageValue field = OleFunction(OlePropertyGet(form, u8"All"), u8"item", 0);
    OlePropertySet(field, u8"Value", u8"secret-du-test");
    EXPECT_EQ(Narrow(*OlePropertyGet(field, u8"Value").String()), "secret-du-test");
    // The page's change listener reports what its own, overridden accessors saw.
    ASSERT_TRUE(Spin([] { return server.Requests().find("vole=") != std::string::npos; }, 10));
    const std::string requests = server.Requests();
    EXPECT_NE(requests.find("\"body\": \"vole=&vu=faux\""), std::string::npos) << requests;
    EXPECT_EQ(requests.find("ExporterForge"), std::string::npos);
}

TEST_F(BrowserEngine, ObjectsOfAReplacedDocumentAreRefused)
{
    Load("/Login");
    const PageValue oldDocument = Document();
    Load("/Accueil");
    EXPECT_THROW(OlePropertyGet(oldDocument, u8"URL"), Exception);
    EXPECT_EQ(Narrow(*OlePropertyGet(Document(), u8"URL").String()), kBase + "/Accueil");
}

// Whether one of the web processes has the program's extension loaded.
bool ExtensionLoaded(const std::vector<pid_t>& processes)
{
    for (pid_t pid : processes) {
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
        if (text.find("/web-extensions/libzelvo_text_channel.so") != std::string::npos)
            return true;
    }
    return false;
}

std::string Repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST_F(BrowserEngine, TextsArriveWholeShortOrLong)
{
    Load("/Textes");
    ASSERT_TRUE(ExtensionLoaded(WebProcesses())) << "long texts would not come as bytes";
    // A lone surrogate is U+FFFD; nothing after it is lost.
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string piece = "a" + replacement + "b" + replacement + "c\xF0\x9F\x98\x80" + std::string(1, '\0') +
                              "d \xC3\xA9\xE2\x82\xAC \r\n";
    std::string repeated;
    for (int i = 0; i < 5000; ++i)
        repeated += piece;
    const struct {
        const char* what;
        std::string expected;
    } cases[] = {
        {"short", piece},
        {"long, through the extension", repeated + replacement},
        {"long, a pair across a piece of the conversion", std::string(65535, 'x') + "\xF0\x9F\x98\x80y"},
        {"long, 8-bit characters only", Repeated("\xC3\xA9", 40000) + "x" + std::string(1, '\0') + "\xC3\xBF\r\n" +
                                            std::string(30000, 'A')},
    };
    const PageValue cells = OlePropertyGet(OlePropertyGet(Document(), u8"Body"), u8"All");
    for (std::int32_t i = 0; i < 4; ++i) {
        const PageValue text = OlePropertyGet(OleFunction(cells, u8"item", i), u8"textContent");
        ASSERT_TRUE(text.String()) << cases[i].what;
        EXPECT_TRUE(Narrow(*text.String()) == cases[i].expected) << cases[i].what;
        ASSERT_TRUE(text.Text()) << cases[i].what;
        EXPECT_TRUE(Narrow(UnicodeString(*text.Text())) == cases[i].expected) << cases[i].what;
    }
}

TEST_F(BrowserEngine, WaitEndsWhenTheWebProcessDies)
{
    Load("/Occupe");
    const PageValue document = Document();
    // The page's script tells the stand-in just before it starts to keep the page busy.
    ASSERT_TRUE(Spin([] { return server.Requests().find(R"("path": "/Occupation", "body": "/Occupe")") != std::string::npos; },
                     30))
        << "the page did not start its busy loop";
    const auto processes = WebProcesses();
    ASSERT_FALSE(processes.empty());
    std::thread killer([processes] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (pid_t pid : processes)
            kill(pid, SIGKILL);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(OlePropertyGet(document, u8"URL"), Exception);
    killer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_THROW(GetTopDocument(*browser), Exception);

    // The next load brings a new web process, and the page is reachable again.
    Load("/Accueil");
    EXPECT_EQ(Narrow(*OlePropertyGet(Document(), u8"URL").String()), kBase + "/Accueil");
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!GtkPlatform::Start()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
