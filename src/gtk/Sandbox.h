#pragma once

#include <string>

// The session bus and accessibility bus addresses that the environment gives, reduced to
// the first of their entries that answers: a bus whose socket is gone or refuses is no
// bus, and the address goes. The engine's sandbox runs a D-Bus proxy that mounts the
// folder of each bus socket and ends the program when it cannot, so this runs once,
// before GTK and the engine read the environment.
void ForgetUnreachableBuses();

// The first entry of a D-Bus address (entries separated by ';') that a client can use:
// a Unix socket (path= or abstract=) that accepts a connection, or an entry of another
// transport, which is taken as it stands; empty when there is none.
std::string ReachableBusEntry(const std::string& address);

// Whether the engine's web process sandbox can start here. The engine ends the program
// when it cannot (unprivileged user namespaces disabled, a restricting security policy,
// a container, bubblewrap or the D-Bus proxy missing or failing, a bus folder that cannot
// be mounted), so this runs the same bubblewrap once, before the first view, around the
// proxy and with the folders of the buses, and the views then go without the sandbox
// where it cannot start. That is said once on standard error.
bool WebProcessSandboxCanStart();
