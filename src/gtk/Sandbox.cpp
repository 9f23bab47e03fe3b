#include "Sandbox.h"

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ProgramName.h"
#include "compat.h"

namespace {

// A working bubblewrap starts and ends in a few milliseconds; one that hangs is taken as
// failing.
constexpr gint64 kProbeTimeoutUs = 5 * G_USEC_PER_SEC;

// The environment's bus addresses that the engine hands to its D-Bus proxy.
constexpr const char* kBusVariables[] = {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"};

// A value of a D-Bus address, with its %XX escapes undone; false when an escape is bad.
bool Unescape(const std::string& value, std::string& result)
{
    result.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            result += value[i];
            continue;
        }
        if (i + 2 >= value.size())
            return false;
        const int high = g_ascii_xdigit_value(value[i + 1]);
        const int low = g_ascii_xdigit_value(value[i + 2]);
        if (high < 0 || low < 0)
            return false;
        result += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// Whether a Unix socket at `name` (a path, or an abstract name) accepts a connection. A
// listening socket whose queue is full is still there.
bool SocketAnswers(const std::string& name, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (name.empty() || name.find('\0') != std::string::npos || name.size() + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 || errno == EAGAIN ||
                         errno == EINPROGRESS;
    close(fd);
    return answers;
}

bool EntryAnswers(const std::string& entry)
{
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos)
        return false;
    if (entry.compare(0, colon, "unix") != 0)
        return true;
    std::size_t start = colon + 1;
    while (start <= entry.size()) {
        std::size_t end = entry.find(',', start);
        if (end == std::string::npos)
            end = entry.size();
        const std::string pair = entry.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        std::string value;
        if (equals != std::string::npos && Unescape(pair.substr(equals + 1), value)) {
            const std::string key = pair.substr(0, equals);
            if (key == "path" || key == "abstract")
                return SocketAnswers(value, key == "abstract");
        }
        start = end + 1;
    }
    // A Unix entry with neither is one that only a server can listen on.
    return false;
}

// The folder of the socket of a bus address as the engine mounts it for its proxy: the
// text after "unix:path=" up to the first comma, taken as it stands, relative to the
// working folder; empty for an address of another kind.
std::string BusFolder(const char* address)
{
    constexpr const char kPrefix[] = "unix:path=";
    if (!address || !g_str_has_prefix(address, kPrefix))
        return {};
    std::string path = address + sizeof kPrefix - 1;
    path = path.substr(0, path.find(','));
    gchar* absolute = g_canonicalize_filename(path.c_str(), nullptr);
    gchar* folder = g_path_get_dirname(absolute);
    std::string result = folder;
    g_free(folder);
    g_free(absolute);
    return result;
}

// Runs bubblewrap with the namespaces and mounts that the engine asks for and with the
// folders of the buses, around the engine's D-Bus proxy asked for its version; its output
// is discarded. Every program is named by its absolute path: the search path may lack
// them, the engine does not use it.
bool BubblewrapStarts()
{
    if (!g_file_test(kEngineBubblewrap, G_FILE_TEST_IS_EXECUTABLE) ||
        !g_file_test(kEngineDBusProxy, G_FILE_TEST_IS_EXECUTABLE))
        return false;
    std::vector<std::string> folders;
    for (const char* variable : kBusVariables) {
        const std::string folder = BusFolder(g_getenv(variable));
        if (!folder.empty())
            folders.push_back(folder);
    }
    std::vector<const char*> argv{kEngineBubblewrap, "--die-with-parent"};
    for (const char* space : kEngineSandboxNamespaces)
        argv.push_back(space);
    for (const char* mount : {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc"})
        argv.push_back(mount);
    for (const std::string& folder : folders)
        for (const char* word : {"--ro-bind", folder.c_str(), folder.c_str()})
            argv.push_back(word);
    for (const char* word : {"--", kEngineDBusProxy, "--version"})
        argv.push_back(word);
    argv.push_back(nullptr);

    GPid pid = 0;
    const gboolean spawned = g_spawn_async(
        nullptr, const_cast<gchar**>(argv.data()), nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL |
                                 G_SPAWN_STDERR_TO_DEV_NULL),
        nullptr, nullptr, &pid, nullptr);
    if (!spawned)
        return false;

    const gint64 deadline = g_get_monotonic_time() + kProbeTimeoutUs;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && g_get_monotonic_time() < deadline)
        g_usleep(2000);
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }
    return ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Probe()
{
    const bool starts = BubblewrapStarts();
    if (!starts)
        std::fprintf(stderr,
                     "%.*s : le bac \xC3\xA0 sable du navigateur int\xC3\xA9gr\xC3\xA9 ne peut pas "
                     "d\xC3\xA9marrer sur ce syst\xC3\xA8me ; les pages s'ouvrent sans lui.\n",
                     static_cast<int>(kProgramCaption.size()), reinterpret_cast<const char*>(kProgramCaption.data()));
    return starts;
}

} // namespace

std::string ReachableBusEntry(const std::string& address)
{
    std::size_t start = 0;
    while (start < address.size()) {
        std::size_t end = address.find(';', start);
        if (end == std::string::npos)
            end = address.size();
        const std::string entry = address.substr(start, end - start);
        if (!entry.empty() && EntryAnswers(entry))
            return entry;
        start = end + 1;
    }
    return {};
}

void ForgetUnreachableBuses()
{
    for (const char* variable : kBusVariables) {
        const char* address = g_getenv(variable);
        if (!address)
            continue;
        const std::string entry = ReachableBusEntry(address);
        if (entry.empty())
            g_unsetenv(variable);
        else if (entry != address)
            g_setenv(variable, entry.c_str(), TRUE);
    }
}

bool WebProcessSandboxCanStart()
{
    static const bool starts = Probe();
    return starts;
}
