#include "NavigateErrors.h"

#include <windows.h>
#include <urlmon.h>

namespace native {

std::optional<LoadFailure> FailureOfNavigateError(long status)
{
    // HTTP statuses come as they are, HRESULTs as negative numbers.
    if (status >= 100 && status <= 599)
        return FailureOfHttpStatus(static_cast<int>(status));
    switch (static_cast<HRESULT>(status)) {
    // "Cannot connect" and "the server or proxy was not found": what the control says of an
    // address where nothing listens yet, as well as of a name that does not resolve. The
    // configurator is a local service, so it is taken for a service that is not up yet.
    case INET_E_CANNOT_CONNECT:
    case INET_E_RESOURCE_NOT_FOUND:
        return LoadFailure::Refused;
    // A connection made, then cut before the page came.
    case INET_E_DATA_NOT_AVAILABLE:
    case INET_E_DOWNLOAD_FAILURE:
        return LoadFailure::Reset;
    case INET_E_CONNECTION_TIMEOUT:
        return LoadFailure::TimedOut;
    // The load was ended by another navigation or by a stop: nothing failed.
    case INET_E_TERMINATED_BIND:
    case E_ABORT:
        return std::nullopt;
    default:
        break;
    }
    if (status >= 0)
        return std::nullopt; // no HRESULT of a failure, no HTTP status
    return LoadFailure::Other;
}

} // namespace native
