// What the window shows when a page could not be loaded, and when it tries again by itself.
// These tests run natively and under Wine, so both platforms follow the same table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoadRetry.h"

namespace {

#define CONFIGURATOR u8"http://" ZELVO_CONFIGURATOR_HOST ":8020"

std::string S(std::u8string_view text)
{
    return std::string(text.begin(), text.end());
}

bool Contains(std::u8string_view text, std::u8string_view part)
{
    return text.find(part) != std::u8string_view::npos;
}

struct AddressCase {
    const char8_t* address;
    bool configurator;
};

const AddressCase kAddresses[] = {
    {CONFIGURATOR u8"/Login", true},
    {CONFIGURATOR u8"/Exporter?x=1", true},
    {CONFIGURATOR, true},
    {u8"HTTP://" ZELVO_CONFIGURATOR_HOST ":8020/Login", true},
    {u8"http://" ZELVO_CONFIGURATOR_HOST ":08020/Login", true},
    {u8"http://user@" ZELVO_CONFIGURATOR_HOST ":8020/Login", true},
    // Another port, scheme or host is another service.
    {u8"http://" ZELVO_CONFIGURATOR_HOST ":8021/Login", false},
    {u8"http://" ZELVO_CONFIGURATOR_HOST "/Login", false},
    {u8"https://" ZELVO_CONFIGURATOR_HOST ":8020/Login", false},
    {u8"http://example.test:8020/Login", false},
    {u8"http://" ZELVO_CONFIGURATOR_HOST ".example.test:8020/Login", false},
    {u8"http://" ZELVO_CONFIGURATOR_HOST ":8020@example.test/Login", false},
    {u8"about:blank", false},
    {u8"", false},
    {u8"file:///tmp/Login", false},
    {u8"http://" ZELVO_CONFIGURATOR_HOST ":80x20/Login", false},
};

TEST(LoadRetry, ConfiguratorIsTheLoginPagesOrigin)
{
    for (const AddressCase& c : kAddresses)
        EXPECT_EQ(IsConfiguratorAddress(c.address), c.configurator) << S(c.address);
}

TEST(LoadRetry, HttpStatusesOfAServiceNotThere)
{
    EXPECT_EQ(FailureOfHttpStatus(502), LoadFailure::BadGateway);
    EXPECT_EQ(FailureOfHttpStatus(503), LoadFailure::Unavailable);
    EXPECT_EQ(FailureOfHttpStatus(504), LoadFailure::GatewayTimeout);
    for (const int status : {200, 404, 500, 501, 505})
        EXPECT_FALSE(FailureOfHttpStatus(status)) << status;
}

struct RetryAfterCase {
    const char* value;
    std::optional<std::int64_t> seconds;
};

// 784111777 is Sun, 06 Nov 1994 08:49:37 GMT.
constexpr std::int64_t kNow = 784111777;

const RetryAfterCase kRetryAfter[] = {
    {"120", 120},
    {" 7 ", 7},
    {"0", 0},
    {"99999999999", 86400},
    {"Sun, 06 Nov 1994 08:49:47 GMT", 10},
    {"Sun, 06 Nov 1994 08:50:37 GMT", 60},
    {"Sun, 06 Nov 1994 08:49:00 GMT", 0},
    {"Mon, 07 Nov 1994 08:49:37 GMT", 86400},
    {"Sun, 06 Nov 1994 08:49:47 UTC", std::nullopt},
    {"Sun, 06 Foo 1994 08:49:47 GMT", std::nullopt},
    {"-5", std::nullopt},
    {"1.5", std::nullopt},
    {"", std::nullopt},
    {"soon", std::nullopt},
};

TEST(LoadRetry, RetryAfterInSecondsOrAsADate)
{
    for (const RetryAfterCase& c : kRetryAfter)
        EXPECT_EQ(RetryAfterSeconds(c.value, kNow), c.seconds) << c.value;
}

struct DelayCase {
    std::int64_t sinceFirstMs;
    std::optional<std::int64_t> retryAfter;
    std::int64_t delayMs;
};

const DelayCase kDelays[] = {
    {0, std::nullopt, 2000},
    {29'999, std::nullopt, 2000},
    {30'000, std::nullopt, 5000},
    {119'999, std::nullopt, 5000},
    {120'000, std::nullopt, 30'000},
    {3'600'000, std::nullopt, 30'000},
    // A 503 is waited as it asks, at most two minutes, at least a second.
    {0, 10, 10'000},
    {200'000, 10, 10'000},
    {0, 600, 120'000},
    {0, 0, 1000},
};

TEST(LoadRetry, Schedule)
{
    for (const DelayCase& c : kDelays)
        EXPECT_EQ(RetryDelayMs(c.sinceFirstMs, c.retryAfter), c.delayMs)
            << c.sinceFirstMs << " ms, Retry-After " << c.retryAfter.value_or(-1);
}

struct PlanCase {
    const char* name;
    FailedLoad load;
    RetryPageKind kind;
    RetryCommand button;
    bool back;
};

const std::u8string kLogin = CONFIGURATOR u8"/Login";
const std::u8string kExport = CONFIGURATOR u8"/Exporter";

const PlanCase kPlans[] = {
    {"refused", {kLogin, LoadFailure::Refused, LoadMethod::Get, false, {}}, RetryPageKind::Countdown,
     RetryCommand::RetryNow, false},
    {"reset mid-session", {kExport, LoadFailure::Reset, LoadMethod::Get, true, {}}, RetryPageKind::Countdown,
     RetryCommand::RetryNow, true},
    {"host not found", {kLogin, LoadFailure::HostNotFound, LoadMethod::Get, false, {}}, RetryPageKind::Countdown,
     RetryCommand::RetryNow, false},
    {"timed out", {kLogin, LoadFailure::TimedOut, LoadMethod::Get, false, {}}, RetryPageKind::Countdown,
     RetryCommand::RetryNow, false},
    {"502", {kLogin, LoadFailure::BadGateway, LoadMethod::Get, false, {}}, RetryPageKind::Countdown,
     RetryCommand::RetryNow, false},
    {"503", {kLogin, LoadFailure::Unavailable, LoadMethod::Get, false, {}}, RetryPageKind::Countdown,
     RetryCommand::RetryNow, false},
    {"504", {kLogin, LoadFailure::GatewayTimeout, LoadMethod::Get, false, {}}, RetryPageKind::Countdown,
     RetryCommand::RetryNow, false},
    // A form is sent again only when the user asks, whatever the failure.
    {"login form cut off", {kLogin, LoadFailure::Reset, LoadMethod::Form, true, {}}, RetryPageKind::Manual,
     RetryCommand::Resend, true},
    {"form to a 503", {kExport, LoadFailure::Unavailable, LoadMethod::Form, false, 1}, RetryPageKind::Manual,
     RetryCommand::Resend, false},
    // What the user stopped, or what does not pass by itself, waits for the user.
    {"stopped", {kLogin, LoadFailure::Stopped, LoadMethod::Get, false, {}}, RetryPageKind::Manual,
     RetryCommand::RetryNow, false},
    {"stopped form", {kLogin, LoadFailure::Stopped, LoadMethod::Form, false, {}}, RetryPageKind::Manual,
     RetryCommand::Resend, false},
    {"other failure", {kLogin, LoadFailure::Other, LoadMethod::Get, false, {}}, RetryPageKind::Manual,
     RetryCommand::RetryNow, false},
    // Only the configurator is tried again by itself.
    {"other site refused", {u8"http://example.test/", LoadFailure::Refused, LoadMethod::Get, true, {}},
     RetryPageKind::OtherSite, RetryCommand::RetryNow, true},
    {"configurator's host, other port",
     {u8"http://" ZELVO_CONFIGURATOR_HOST ":8021/", LoadFailure::Refused, LoadMethod::Get, false, {}},
     RetryPageKind::OtherSite, RetryCommand::RetryNow, false},
};

TEST(LoadRetry, WhatEachFailureGives)
{
    for (const PlanCase& c : kPlans) {
        RetryHistory history;
        const RetryPlan plan = history.Failed(c.load, 1000);
        EXPECT_EQ(plan.kind, c.kind) << c.name;
        EXPECT_EQ(plan.button, c.button) << c.name;
        EXPECT_EQ(plan.backButton, c.back) << c.name;
        EXPECT_EQ(plan.tryNumber, 2) << c.name;
        EXPECT_EQ(plan.delayMs, c.kind == RetryPageKind::Countdown ? 2000 : 0) << c.name;
        EXPECT_FALSE(plan.stillDown) << c.name;
    }
}

TEST(LoadRetry, ARunOfFailuresFollowsTheSchedule)
{
    // A configurator that does not answer for three minutes: each try is counted, the
    // delays grow, and after two minutes the page says the configurator is still down.
    RetryHistory history;
    const FailedLoad load{kLogin, LoadFailure::Refused, LoadMethod::Get, false, {}};
    std::int64_t now = 50'000;
    struct Seen {
        int tryNumber;
        std::int64_t delayMs;
        bool stillDown;
    };
    std::vector<Seen> seen;
    while (now < 50'000 + 180'000) {
        const RetryPlan plan = history.Failed(load, now);
        seen.push_back({plan.tryNumber, plan.delayMs, plan.stillDown});
        now += plan.delayMs + 100; // each try itself takes a moment
    }
    ASSERT_GE(seen.size(), 3u);
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].tryNumber, static_cast<int>(i) + 2);
    EXPECT_EQ(seen.front().delayMs, 2000);
    // 2 s steps up to 30 s, 5 s steps up to 120 s, then 30 s steps.
    const auto count = [&](std::int64_t delay) {
        return std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.delayMs == delay; });
    };
    EXPECT_EQ(count(2000), 15);
    EXPECT_EQ(count(5000), 18);
    EXPECT_EQ(count(30'000), static_cast<long>(seen.size()) - 33);
    for (const Seen& s : seen)
        EXPECT_EQ(s.stillDown, s.delayMs == 30'000) << s.tryNumber;

    // Once a page loads, the next failure is the first of a new run.
    history.Succeeded();
    const RetryPlan fresh = history.Failed(load, now);
    EXPECT_EQ(fresh.tryNumber, 2);
    EXPECT_EQ(fresh.delayMs, 2000);
    EXPECT_FALSE(fresh.stillDown);
}

TEST(LoadRetry, AnotherAddressStartsANewRun)
{
    RetryHistory history;
    history.Failed({kLogin, LoadFailure::Refused, LoadMethod::Get, false, {}}, 0);
    history.Failed({kLogin, LoadFailure::Refused, LoadMethod::Get, false, {}}, 200'000);
    const RetryPlan plan = history.Failed({kExport, LoadFailure::Reset, LoadMethod::Get, true, {}}, 200'500);
    EXPECT_EQ(plan.tryNumber, 2);
    EXPECT_EQ(plan.delayMs, 2000);
    EXPECT_FALSE(plan.stillDown);
}

TEST(LoadRetry, RetryAfterOnlyFromA503)
{
    RetryHistory history;
    EXPECT_EQ(history.Failed({kLogin, LoadFailure::Unavailable, LoadMethod::Get, false, 9}, 0).delayMs, 9000);
    RetryHistory other;
    EXPECT_EQ(other.Failed({kLogin, LoadFailure::BadGateway, LoadMethod::Get, false, 9}, 0).delayMs, 2000);
}

struct CommandCase {
    const char8_t* address;
    RetryCommand command;
};

const CommandCase kCommandCases[] = {
    {u8"zelvo:reessayer", RetryCommand::RetryNow},
    {u8"zelvo:reessayer?", RetryCommand::RetryNow},
    {u8"ZELVO:Reessayer?x=1", RetryCommand::RetryNow},
    {u8"zelvo:renvoyer?", RetryCommand::Resend},
    {u8"zelvo:retour?", RetryCommand::Back},
    {u8"zelvo:retour#", RetryCommand::Back},
    {u8"zelvo:reessayerx", RetryCommand::None},
    {u8"zelvo:", RetryCommand::None},
    {u8"http://zelvo:reessayer", RetryCommand::None},
    {CONFIGURATOR u8"/Login", RetryCommand::None},
    {u8"", RetryCommand::None},
};

TEST(LoadRetry, CommandsOfThePage)
{
    for (const CommandCase& c : kCommandCases)
        EXPECT_EQ(RetryCommandOf(c.address), c.command) << S(c.address);
    for (const RetryCommand command : {RetryCommand::RetryNow, RetryCommand::Resend, RetryCommand::Back})
        EXPECT_EQ(RetryCommandOf(AddressOfCommand(command)), command);
}

TEST(LoadRetry, CountdownTexts)
{
    EXPECT_EQ(S(CountdownText(4, 3)), "Nouvel essai dans 4 s (essai 3).");
    EXPECT_EQ(S(TryingText(3)), "Nouvel essai en cours (essai 3)\xE2\x80\xA6");
    EXPECT_EQ(SecondsShown(2000), 2);
    EXPECT_EQ(SecondsShown(1001), 2);
    EXPECT_EQ(SecondsShown(1000), 1);
    EXPECT_EQ(SecondsShown(1), 1);
    EXPECT_EQ(SecondsShown(0), 0);
    EXPECT_EQ(SecondsShown(-5), 0);
    EXPECT_EQ(S(SlowLoadNotice()),
              "Le configurateur met du temps \xC3\xA0 r\xC3\xA9pondre\xE2\x80\xA6 (\xC3\x89" "chap pour arr\xC3\xAAter)");
}

// The page of a load's first failure: what it holds and what it must not.
struct PageCase {
    const char* name;
    const char8_t* address;
    LoadFailure failure;
    LoadMethod method;
    bool canGoBack;
    std::vector<std::u8string> holds;
    std::vector<std::u8string> lacks;
};

const PageCase kPages[] = {
    {"countdown",
     CONFIGURATOR u8"/Login", LoadFailure::Refused, LoadMethod::Get, true,
     {u8"<title>Connexion au configurateur Zelvo\u2026</title>",
      u8"<p id=\"zelvo-etat\" role=\"status\" aria-live=\"polite\">Nouvel essai dans 2 s (essai 2).</p>",
      u8"action=\"zelvo:reessayer\"><button type=\"submit\" autofocus>R\u00E9essayer maintenant</button>",
      u8"action=\"zelvo:retour\"><button type=\"submit\">Retour</button>",
      u8"<small>" CONFIGURATOR u8"/Login</small>"},
     {u8"<script", u8"toujours pas"}},
    // A form's page has no countdown.
    {"form",
     CONFIGURATOR u8"/Login", LoadFailure::Reset, LoadMethod::Form, false,
     {u8"action=\"zelvo:renvoyer\"><button type=\"submit\" autofocus>Renvoyer le formulaire"},
     {u8"Nouvel essai", u8"zelvo:reessayer", u8"zelvo:retour"}},
    // Another site's page is the one of today.
    {"another site",
     u8"http://example.test/a", LoadFailure::Refused, LoadMethod::Get, false,
     {u8"<title>Page inaccessible</title>",
      u8"La page <b>http://example.test/a</b> n'a pas pu \u00EAtre affich\u00E9e.", u8">R\u00E9essayer</button>"},
     {u8"Nouvel essai", u8"configurateur"}},
};

TEST(LoadRetry, PageOfAFirstFailure)
{
    for (const PageCase& c : kPages) {
        const FailedLoad load{c.address, c.failure, c.method, c.canGoBack, {}};
        RetryHistory history;
        const std::u8string page = RetryPageHtml(load, history.Failed(load, 0));
        for (const std::u8string& part : c.holds)
            EXPECT_TRUE(Contains(page, part)) << c.name << ": " << S(part);
        for (const std::u8string& part : c.lacks)
            EXPECT_FALSE(Contains(page, part)) << c.name << ": " << S(part);
    }
}

TEST(LoadRetry, StatusTextIsWhatThePageFirstShows)
{
    // A page that stays for a new failure is given the text again: it must be the page's own.
    const FailedLoad form{kLogin, LoadFailure::Reset, LoadMethod::Form, false, {}};
    const FailedLoad get{kLogin, LoadFailure::Refused, LoadMethod::Get, false, {}};
    const FailedLoad stopped{kLogin, LoadFailure::Stopped, LoadMethod::Get, false, {}};
    const FailedLoad other{u8"http://example.test/a", LoadFailure::Refused, LoadMethod::Get, false, {}};
    const struct {
        FailedLoad load;
        std::u8string_view text;
    } cases[] = {
        {form, u8"Cette page r\u00E9pond \u00E0 un formulaire : il n'est renvoy\u00E9 que si vous le demandez."},
        {get, u8"Nouvel essai dans 2 s (essai 2)."},
        {stopped, u8""},
        {other, u8""},
    };
    for (const auto& c : cases) {
        RetryHistory history;
        const RetryPlan plan = history.Failed(c.load, 0);
        EXPECT_EQ(S(RetryStatusText(plan)), S(std::u8string(c.text))) << S(c.load.address);
        EXPECT_TRUE(Contains(RetryPageHtml(c.load, plan), u8"aria-live=\"polite\">" + std::u8string(c.text) + u8"</p>"))
            << S(c.load.address);
    }
}

TEST(LoadRetry, PageAfterTwoMinutesSaysSo)
{
    RetryHistory history;
    const FailedLoad load{kLogin, LoadFailure::Refused, LoadMethod::Get, false, {}};
    history.Failed(load, 0);
    const RetryPlan plan = history.Failed(load, 130'000);
    EXPECT_TRUE(Contains(RetryPageHtml(load, plan), u8"ne r\u00E9pond toujours pas"));
    EXPECT_TRUE(Contains(RetryPageHtml(load, plan), u8"Nouvel essai dans 30 s (essai 3)."));
}

TEST(LoadRetry, AddressIsEscaped)
{
    const FailedLoad configurator{CONFIGURATOR u8"/Login?a=<script>alert(1)</script>&b=\"'", LoadFailure::Refused,
                                  LoadMethod::Get, false, {}};
    const FailedLoad other{u8"http://example.test/<img src=x onerror=alert(1)>", LoadFailure::Refused,
                           LoadMethod::Get, false, {}};
    for (const FailedLoad& load : {configurator, other}) {
        RetryHistory history;
        const std::u8string page = RetryPageHtml(load, history.Failed(load, 0));
        EXPECT_FALSE(Contains(page, u8"<script>")) << S(page);
        EXPECT_FALSE(Contains(page, u8"<img")) << S(page);
        EXPECT_TRUE(Contains(page, u8"&lt;")) << S(page);
    }
}

} // namespace
