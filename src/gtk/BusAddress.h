#pragma once

#include <string>

// The session bus and accessibility bus addresses that the environment gives, reduced to
// the first of their entries through which a bus answers: a bus whose socket is gone,
// refuses, or takes the connection and then says nothing is no bus, and the address goes,
// so that the program runs without that bus rather than waiting on it for good. The
// engine's sandbox runs a D-Bus proxy that mounts the folder of the bus socket named at the
// start of the address and ends the program when it cannot, so one entry is kept, not a
// list. This runs once, before GTK and the engine read the environment.
void ForgetUnreachableBuses();

// The first entry of a D-Bus address (entries separated by ';'), tried in their order as a
// client tries them, through which a bus answers the first step of a client's
// authentication within about a second; empty when there is none. A Unix socket (path= or
// abstract=), TCP (host=, port=, family=) and nonce-protected TCP (with noncefile=) are
// tried; an entry that only a server can use, that names a program to start, or that a
// client would refuse is no bus.
std::string ReachableBusEntry(const std::string& address);
