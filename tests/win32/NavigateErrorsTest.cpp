#include <gtest/gtest.h>

#include <windows.h>
#include <urlmon.h>

#include "NavigateErrors.h"

namespace {

struct StatusCase {
    const char* name;
    long status;
    std::optional<LoadFailure> failure;
};

// NavigateError's StatusCode: an HTTP status as the server answered it, or an HRESULT of the
// URL moniker; each as the rule of failed loads takes it.
const StatusCase kStatuses[] = {
    {"nothing listens", INET_E_CANNOT_CONNECT, LoadFailure::Refused},
    {"server or proxy not found", INET_E_RESOURCE_NOT_FOUND, LoadFailure::Refused},
    {"connection cut, no data", INET_E_DATA_NOT_AVAILABLE, LoadFailure::Reset},
    {"download failed midway", INET_E_DOWNLOAD_FAILURE, LoadFailure::Reset},
    {"network layer's timeout", INET_E_CONNECTION_TIMEOUT, LoadFailure::TimedOut},
    {"bad gateway", 502, LoadFailure::BadGateway},
    {"service unavailable", 503, LoadFailure::Unavailable},
    {"gateway timeout", 504, LoadFailure::GatewayTimeout},
    {"security problem: shown, never tried by itself", INET_E_SECURITY_PROBLEM, LoadFailure::Other},
    {"unknown protocol", INET_E_UNKNOWN_PROTOCOL, LoadFailure::Other},
    {"redirect failed", INET_E_REDIRECT_FAILED, LoadFailure::Other},
    {"another failure", E_FAIL, LoadFailure::Other},
    // The server answered: its page, or the control's, as for any page.
    {"not found", 404, std::nullopt},
    {"forbidden", 403, std::nullopt},
    {"server error", 500, std::nullopt},
    {"not implemented", 501, std::nullopt},
    {"version not supported", 505, std::nullopt},
    // No failure of the load itself: another navigation or a stop ended it.
    {"ended by another navigation", INET_E_TERMINATED_BIND, std::nullopt},
    {"aborted", E_ABORT, std::nullopt},
    {"no status", 0, std::nullopt},
    {"a success code", 1, std::nullopt},
};

TEST(NavigateErrors, EachStatusAsTheRuleTakesIt)
{
    for (const StatusCase& c : kStatuses) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(native::FailureOfNavigateError(c.status), c.failure);
    }
}

} // namespace
