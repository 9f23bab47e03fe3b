#pragma once

// What a failed load of the WebBrowser control means to the program: the status that its
// NavigateError event gives (an HRESULT of the URL moniker, INET_E_*, or the HTTP status
// that the server answered) as a failure of the core's rule for failed loads.

#include <optional>

#include "LoadRetry.h"

namespace native {

// The failure of a NavigateError status; nullopt when the status is a page like any other
// (an HTTP answer other than 502, 503 and 504: the server is up and said what it had to
// say) or no failure of the load itself (a load that another navigation replaced), which
// the control shows as it does.
std::optional<LoadFailure> FailureOfNavigateError(long status);

} // namespace native
