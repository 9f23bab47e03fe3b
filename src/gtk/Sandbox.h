#pragma once

// Whether the engine's web process sandbox can start here. The engine ends the program
// when it cannot (unprivileged user namespaces disabled, a restricting security policy,
// a container, bubblewrap missing or failing), so this runs the same bubblewrap once,
// before the first view, and the views then go without the sandbox where it cannot start.
// That is said once on standard error.
bool WebProcessSandboxCanStart();
