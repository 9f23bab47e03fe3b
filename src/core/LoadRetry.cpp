#include "LoadRetry.h"

#include <algorithm>
#include <array>

#include "Naviguateur.h"
#include "NewWindowRules.h"

namespace {

constexpr std::int64_t kSecond = 1000;

char8_t Lower(char8_t c)
{
    return c >= u8'A' && c <= u8'Z' ? static_cast<char8_t>(c - u8'A' + u8'a') : c;
}

std::u8string Lowered(std::u8string_view text)
{
    std::u8string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    return lower;
}

// "scheme://host:port" of a web address, the port written out; empty for any other address.
std::u8string OriginOf(std::u8string_view address)
{
    const std::u8string host = HostOf(address);
    if (host.empty())
        return {};
    const std::size_t colon = address.find(u8':');
    const std::u8string scheme = Lowered(address.substr(0, colon));
    // The authority ends at the path, the query or the fragment; the port follows the last
    // colon that is not inside an IPv6 host's brackets.
    std::u8string_view authority = address.substr(colon + 3);
    authority = authority.substr(0, std::min(authority.find_first_of(u8"/?#\\"), authority.size()));
    authority = authority.substr(authority.rfind(u8'@') == std::u8string_view::npos ? 0 : authority.rfind(u8'@') + 1);
    const std::size_t bracket = authority.rfind(u8']');
    const std::size_t portColon = authority.rfind(u8':');
    std::u8string_view port;
    if (portColon != std::u8string_view::npos && (bracket == std::u8string_view::npos || portColon > bracket))
        port = authority.substr(portColon + 1);
    // Leading zeros are the same port.
    while (port.size() > 1 && port[0] == u8'0')
        port.remove_prefix(1);
    if (port.empty())
        port = scheme == u8"https" ? u8"443" : u8"80";
    if (!std::all_of(port.begin(), port.end(), [](char8_t c) { return c >= u8'0' && c <= u8'9'; }))
        return {};
    return scheme + u8"://" + host + u8":" + std::u8string(port);
}

// The text of an address, escaped for HTML text and attribute values.
std::u8string Escaped(std::u8string_view text)
{
    std::u8string out;
    for (const char8_t c : text) {
        switch (c) {
        case u8'&': out += u8"&amp;"; break;
        case u8'<': out += u8"&lt;"; break;
        case u8'>': out += u8"&gt;"; break;
        case u8'"': out += u8"&quot;"; break;
        case u8'\'': out += u8"&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::u8string Number(std::int64_t n)
{
    const std::string digits = std::to_string(n);
    return std::u8string(digits.begin(), digits.end());
}

std::u8string_view WhatHappened(LoadFailure failure)
{
    switch (failure) {
    case LoadFailure::Refused:
        return u8"Le configurateur ne r\u00E9pond pas encore : il est peut-\u00EAtre en train de d\u00E9marrer.";
    case LoadFailure::Reset:
        return u8"La connexion au configurateur a \u00E9t\u00E9 interrompue.";
    case LoadFailure::HostNotFound:
        return u8"L'adresse du configurateur est introuvable pour le moment.";
    case LoadFailure::TimedOut:
        return u8"Le configurateur n'a pas r\u00E9pondu \u00E0 temps.";
    case LoadFailure::BadGateway:
    case LoadFailure::GatewayTimeout:
        return u8"Le configurateur n'a pas pu r\u00E9pondre pour le moment.";
    case LoadFailure::Unavailable:
        return u8"Le configurateur est momentan\u00E9ment indisponible.";
    case LoadFailure::Stopped:
        return u8"Le chargement a \u00E9t\u00E9 arr\u00EAt\u00E9 : le configurateur mettait trop de temps \u00E0 r\u00E9pondre.";
    case LoadFailure::Other:
        break;
    }
    return u8"La page du configurateur n'a pas pu \u00EAtre affich\u00E9e.";
}

bool PassesBySelf(LoadFailure failure)
{
    switch (failure) {
    case LoadFailure::Refused:
    case LoadFailure::Reset:
    case LoadFailure::HostNotFound:
    case LoadFailure::TimedOut:
    case LoadFailure::BadGateway:
    case LoadFailure::Unavailable:
    case LoadFailure::GatewayTimeout:
        return true;
    case LoadFailure::Stopped:
    case LoadFailure::Other:
        break;
    }
    return false;
}

constexpr std::u8string_view kStyle =
    u8"<style>body{font-family:sans-serif;margin:2em;color:#222}h1{font-size:1.4em;font-weight:normal}"
    u8"button{font-size:1em;margin:0 .5em .5em 0;padding:.3em 1em}form{display:inline}"
    u8"small{color:#666}</style>";

std::u8string Button(RetryCommand command, std::u8string_view label, bool focused)
{
    std::u8string html = u8"<form method=\"get\" action=\"";
    html += AddressOfCommand(command);
    html += u8"\"><button type=\"submit\"";
    if (focused)
        html += u8" autofocus";
    html += u8">";
    html += label;
    html += u8"</button></form>";
    return html;
}

struct CommandName {
    RetryCommand command;
    std::u8string_view address;
};

constexpr std::array<CommandName, 3> kCommands = {{
    {RetryCommand::RetryNow, u8"zelvo:reessayer"},
    {RetryCommand::Resend, u8"zelvo:renvoyer"},
    {RetryCommand::Back, u8"zelvo:retour"},
}};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", the form that HTTP servers send.
std::optional<std::int64_t> ParseHttpDate(std::string_view v)
{
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (v.size() != 29 || v[3] != ',' || v[4] != ' ' || v[7] != ' ' || v[11] != ' ' || v[16] != ' ' ||
        v[19] != ':' || v[22] != ':' || v.substr(25) != " GMT")
        return std::nullopt;
    for (const std::size_t i : {5, 6, 12, 13, 14, 15, 17, 18, 20, 21, 23, 24})
        if (!IsDigit(v[i]))
            return std::nullopt;
    const auto two = [&](std::size_t i) { return (v[i] - '0') * 10 + (v[i + 1] - '0'); };
    int month = 0;
    while (month < 12 && kMonths[month] != v.substr(8, 3))
        ++month;
    if (month == 12)
        return std::nullopt;
    const int day = two(5), year = two(12) * 100 + two(14), hour = two(17), minute = two(20), second = two(23);
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return DaysFromCivil(year, month + 1, day) * 86400 + hour * 3600 + minute * 60 + second;
}

} // namespace

std::optional<LoadFailure> FailureOfHttpStatus(int status)
{
    switch (status) {
    case 502: return LoadFailure::BadGateway;
    case 503: return LoadFailure::Unavailable;
    case 504: return LoadFailure::GatewayTimeout;
    default: return std::nullopt;
    }
}

std::optional<std::int64_t> RetryAfterSeconds(std::string_view value, std::int64_t nowUnixSeconds)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    if (value.empty())
        return std::nullopt;
    if (std::all_of(value.begin(), value.end(), IsDigit)) {
        // Anything past a day is as good as "a long time": the delay is capped far below it.
        if (value.size() > 6)
            return 86400;
        return std::stoll(std::string(value));
    }
    const std::optional<std::int64_t> date = ParseHttpDate(value);
    if (!date)
        return std::nullopt;
    return std::max<std::int64_t>(0, *date - nowUnixSeconds);
}

bool IsConfiguratorAddress(std::u8string_view address)
{
    const std::u8string origin = OriginOf(address);
    return !origin.empty() && origin == OriginOf(LoginUrlW);
}

RetryCommand RetryCommandOf(std::u8string_view address)
{
    // A form sends its command with a query ("zelvo:reessayer?"); nothing after it counts.
    const std::u8string_view command = address.substr(0, std::min(address.find_first_of(u8"?#"), address.size()));
    const std::u8string lower = Lowered(command);
    for (const CommandName& name : kCommands)
        if (lower == name.address)
            return name.command;
    return RetryCommand::None;
}

std::u8string_view AddressOfCommand(RetryCommand command)
{
    for (const CommandName& name : kCommands)
        if (name.command == command)
            return name.address;
    return {};
}

std::int64_t RetryDelayMs(std::int64_t sinceFirstFailureMs, std::optional<std::int64_t> retryAfterSeconds)
{
    if (retryAfterSeconds)
        return std::clamp<std::int64_t>(*retryAfterSeconds, 1, kStillDownAfterMs / kSecond) * kSecond;
    if (sinceFirstFailureMs < 30 * kSecond)
        return 2 * kSecond;
    if (sinceFirstFailureMs < kStillDownAfterMs)
        return 5 * kSecond;
    return 30 * kSecond;
}

RetryPlan RetryHistory::Failed(const FailedLoad& load, std::int64_t nowMs)
{
    if (failures_ == 0 || load.address != address_) {
        address_ = load.address;
        failures_ = 0;
        firstFailureMs_ = nowMs;
    }
    ++failures_;
    const std::int64_t since = std::max<std::int64_t>(0, nowMs - firstFailureMs_);

    RetryPlan plan;
    plan.tryNumber = failures_ + 1;
    plan.backButton = load.canGoBack;
    plan.button = load.method == LoadMethod::Form ? RetryCommand::Resend : RetryCommand::RetryNow;
    if (!IsConfiguratorAddress(load.address)) {
        plan.kind = RetryPageKind::OtherSite;
        return plan;
    }
    plan.stillDown = since >= kStillDownAfterMs;
    if (load.method == LoadMethod::Form || !PassesBySelf(load.failure)) {
        plan.kind = RetryPageKind::Manual;
        return plan;
    }
    plan.kind = RetryPageKind::Countdown;
    plan.delayMs = RetryDelayMs(since, load.failure == LoadFailure::Unavailable ? load.retryAfterSeconds : std::nullopt);
    return plan;
}

void RetryHistory::Succeeded()
{
    failures_ = 0;
    address_.clear();
}

std::int64_t SecondsShown(std::int64_t msLeft)
{
    return msLeft <= 0 ? 0 : (msLeft + kSecond - 1) / kSecond;
}

std::u8string CountdownText(std::int64_t secondsLeft, int tryNumber)
{
    return u8"Nouvel essai dans " + Number(secondsLeft) + u8" s (essai " + Number(tryNumber) + u8").";
}

std::u8string TryingText(int tryNumber)
{
    return u8"Nouvel essai en cours (essai " + Number(tryNumber) + u8")\u2026";
}

std::u8string_view SlowLoadNotice()
{
    return u8"Le configurateur met du temps \u00E0 r\u00E9pondre\u2026 (\u00C9chap pour arr\u00EAter)";
}

std::u8string RetryStatusText(const RetryPlan& plan)
{
    if (plan.kind == RetryPageKind::Countdown)
        return CountdownText(SecondsShown(plan.delayMs), plan.tryNumber);
    if (plan.button == RetryCommand::Resend)
        return u8"Cette page r\u00E9pond \u00E0 un formulaire : il n'est renvoy\u00E9 que si vous le demandez.";
    return {};
}

std::u8string RetryPageHtml(const FailedLoad& load, const RetryPlan& plan)
{
    const std::u8string address = Escaped(load.address);
    const bool other = plan.kind == RetryPageKind::OtherSite;
    const std::u8string_view title = other ? kUnreachablePageTitle : kRetryPageTitle;

    std::u8string html = u8"<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>";
    html += title;
    html += u8"</title>";
    html += kStyle;
    html += u8"</head><body><h1>";
    html += title;
    html += u8"</h1><p>";
    if (other) {
        html += u8"La page <b>" + address + u8"</b> n'a pas pu \u00EAtre affich\u00E9e.";
    } else {
        html += WhatHappened(load.failure);
    }
    html += u8"</p>";

    html += u8"<p id=\"";
    html += kRetryStatusId;
    html += u8"\" role=\"status\" aria-live=\"polite\">";
    html += RetryStatusText(plan);
    html += u8"</p>";
    if (plan.stillDown && !other)
        html += u8"<p><strong>Le configurateur ne r\u00E9pond toujours pas. V\u00E9rifiez qu'il est bien d\u00E9marr\u00E9 "
                u8"sur cet ordinateur.</strong></p>";

    html += u8"<p>";
    if (plan.button == RetryCommand::Resend)
        html += Button(RetryCommand::Resend, u8"Renvoyer le formulaire", true);
    else
        html += Button(RetryCommand::RetryNow, other ? u8"R\u00E9essayer" : u8"R\u00E9essayer maintenant", true);
    if (plan.backButton)
        html += Button(RetryCommand::Back, u8"Retour", false);
    html += u8"</p>";
    if (!other)
        html += u8"<p><small>" + address + u8"</small></p>";
    html += u8"</body></html>";
    return html;
}
