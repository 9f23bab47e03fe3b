#pragma once

// Whether the engine's web process sandbox can start here. The engine ends the program
// when it cannot (unprivileged user namespaces disabled, a restricting security policy,
// a container, bubblewrap or the D-Bus proxy missing or failing, a bus folder that cannot
// be mounted), so this runs the same bubblewrap once, before the first view, around the
// proxy and with the folders of the buses, and the views then go without the sandbox
// where it cannot start. That is said once on standard error.
bool WebProcessSandboxCanStart();
