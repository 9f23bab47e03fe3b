#include "Sandbox.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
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

bool WebProcessSandboxCanStart()
{
    static const bool starts = Probe();
    return starts;
}
