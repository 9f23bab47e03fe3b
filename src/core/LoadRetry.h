#pragma once

// What the window shows when a page could not be loaded, and when it tries again by itself.
// The configurator is a local service: right after the computer starts it is often not up
// yet, and it can stop for a moment. A page of the configurator that fails for a reason that
// passes (nothing listens yet, the connection was cut, a gateway answered 502, 503 or 504)
// is tried again on a schedule for as long as the window is open; a page that a form sent is
// never sent again unasked; other sites' pages are only offered again. These are plain
// functions of their inputs, the same on every platform: a platform classifies its engine's
// failure, shows the page that these functions write, runs the countdown on its own timer
// and carries out the page's commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Why a load failed, as far as the program cares.
enum class LoadFailure {
    Refused,        // nothing listens at the address yet
    Reset,          // the connection was cut before the page came
    HostNotFound,   // the host's name could not be resolved
    TimedOut,       // the network layer gave up waiting
    BadGateway,     // an HTTP 502 answer
    Unavailable,    // an HTTP 503 answer
    GatewayTimeout, // an HTTP 504 answer
    Stopped,        // the user stopped a load that took too long
    Other,          // anything else: shown, never tried again by itself
};

// How the failed page was asked for: a form's request (POST) is never repeated unasked.
enum class LoadMethod { Get, Form };

// The failure of an HTTP status, for the statuses that say the service behind is not there
// (502, 503, 504); nullopt for any other status, which is a page like any other.
std::optional<LoadFailure> FailureOfHttpStatus(int status);

// The seconds that a Retry-After header asks for: delta-seconds, or an HTTP date
// ("Sun, 06 Nov 1994 08:49:37 GMT") measured from `nowUnixSeconds`. nullopt when the value
// is neither; a date in the past asks for 0.
std::optional<std::int64_t> RetryAfterSeconds(std::string_view value, std::int64_t nowUnixSeconds);

// An address of the configurator itself: the login page's scheme, host and port (the port
// that the scheme implies when none is written). Case of the scheme and host aside, nothing
// else counts as the configurator.
bool IsConfiguratorAddress(std::u8string_view address);

struct FailedLoad {
    std::u8string address; // the address that failed, as the engine gave it
    LoadFailure failure = LoadFailure::Other;
    LoadMethod method = LoadMethod::Get;
    bool canGoBack = false;                       // there is a page before it to go back to
    std::optional<std::int64_t> retryAfterSeconds; // a 503's Retry-After, when it had one
};

// What the page's buttons ask; each button sends its command's address, which the platform
// recognises with RetryCommandOf, cancels and carries out (only while its own page shows).
enum class RetryCommand {
    None,     // not a command of the program's page
    RetryNow, // load the failed address again, now
    Resend,   // send the failed form again: the user asked for it
    Back,     // go back to the page before the failed one
};

RetryCommand RetryCommandOf(std::u8string_view address);
std::u8string_view AddressOfCommand(RetryCommand command);

enum class RetryPageKind {
    Countdown, // the configurator, tried again by itself when the countdown ends
    Manual,    // the configurator, tried again only when the user asks
    OtherSite, // another site's page, offered again with a button
};

struct RetryPlan {
    RetryPageKind kind = RetryPageKind::OtherSite;
    int tryNumber = 2;       // the number of the next try; the first load was try 1
    std::int64_t delayMs = 0; // Countdown: how long until the next try
    bool stillDown = false;  // the configurator has not answered for two minutes or more
    RetryCommand button = RetryCommand::RetryNow; // what the page's main button does
    bool backButton = false;
};

// The failures of one address in a row, kept by the platform for each browser. A load that
// succeeds, or a failure of another address, starts a new run.
class RetryHistory {
public:
    // Counts the failure at `nowMs` (any clock that only goes forward) and says what to do.
    RetryPlan Failed(const FailedLoad& load, std::int64_t nowMs);
    // A page has loaded: the next failure is the first of a new run.
    void Succeeded();

    int Failures() const { return failures_; }

private:
    std::u8string address_;
    int failures_ = 0;
    std::int64_t firstFailureMs_ = 0;
};

// The schedule alone: how long to wait after a failure that came `sinceFirstFailureMs`
// after the first of its run. Every 2 s for the first 30 s, every 5 s up to two minutes,
// then every 30 s; a 503's Retry-After is waited as asked, at most two minutes (at least a
// second, so that a service that says 0 is not asked in a loop).
std::int64_t RetryDelayMs(std::int64_t sinceFirstFailureMs, std::optional<std::int64_t> retryAfterSeconds);
inline constexpr std::int64_t kStillDownAfterMs = 120'000;

// The program's page for a failed load, a whole HTML document in UTF-8 that needs no script:
// a heading, what happened, the countdown or the try's state in a live region (role status,
// id kRetryStatusId), the buttons (the main one focused), and the address in small type.
std::u8string RetryPageHtml(const FailedLoad& load, const RetryPlan& plan);
inline constexpr std::u8string_view kRetryStatusId = u8"zelvo-etat";
// The page's title: a platform recognises its own page by it together with its blank address.
inline constexpr std::u8string_view kRetryPageTitle = u8"Connexion au configurateur Zelvo\u2026";
inline constexpr std::u8string_view kUnreachablePageTitle = u8"Page inaccessible";

// The live region's text as the page for `plan` first shows it: the countdown, the word that
// a form is sent again only when asked, or nothing. A page that stays for a new failure of
// the same kind shows it again.
std::u8string RetryStatusText(const RetryPlan& plan);
// The live region's text while the countdown runs: "Nouvel essai dans 4 s (essai 3)."
std::u8string CountdownText(std::int64_t secondsLeft, int tryNumber);
// The live region's text once the countdown has ended and the try is on its way.
std::u8string TryingText(int tryNumber);
// The seconds that the countdown shows `msLeft` before the try: rounded up, so that it reads
// 1 s in the last second and never 0 s before the try starts.
std::int64_t SecondsShown(std::int64_t msLeft);

// The notice shown over a configurator page that has been loading for kSlowLoadMs.
inline constexpr std::int64_t kSlowLoadMs = 15'000;
std::u8string_view SlowLoadNotice();
