#include "Sandbox.h"

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <vector>

#include "compat.h"

namespace {

// A working bubblewrap starts and ends in a few milliseconds; one that hangs is taken as
// failing.
constexpr gint64 kProbeTimeoutUs = 5 * G_USEC_PER_SEC;

// Runs bubblewrap with the namespaces and mounts that the engine asks for, around a
// program that does nothing; its output is discarded.
bool BubblewrapStarts()
{
    if (!g_file_test(kEngineBubblewrap, G_FILE_TEST_IS_EXECUTABLE))
        return false;
    gchar* nothing = g_find_program_in_path("true");
    if (!nothing)
        return false;
    std::vector<const char*> argv{kEngineBubblewrap, "--die-with-parent"};
    for (const char* space : kEngineSandboxNamespaces)
        argv.push_back(space);
    for (const char* mount : {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--"})
        argv.push_back(mount);
    argv.push_back(nothing);
    argv.push_back(nullptr);

    GPid pid = 0;
    const gboolean spawned = g_spawn_async(
        nullptr, const_cast<gchar**>(argv.data()), nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL |
                                 G_SPAWN_STDERR_TO_DEV_NULL),
        nullptr, nullptr, &pid, nullptr);
    g_free(nothing);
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
        std::fputs("Configurateur web Zelvo : le bac \xC3\xA0 sable du navigateur int\xC3\xA9gr\xC3\xA9 ne peut pas "
                   "d\xC3\xA9marrer sur ce syst\xC3\xA8me ; les pages s'ouvrent sans lui.\n",
                   stderr);
    return starts;
}

} // namespace

bool WebProcessSandboxCanStart()
{
    static const bool starts = Probe();
    return starts;
}
