#include "LoadRecovery.h"

#include <algorithm>
#include <ctime>
#include <libsoup/soup.h>

#include "FormResubmission.h"
#include "PageSession.h"

namespace {

std::u8string_view Utf8(const gchar* text)
{
    return text ? std::u8string_view(reinterpret_cast<const char8_t*>(text)) : std::u8string_view();
}

const char* Chars(const std::u8string& text)
{
    return reinterpret_cast<const char*>(text.c_str());
}

gint64 NowMs()
{
    return g_get_monotonic_time() / 1000;
}

// What the network layer's error says of the configurator.
LoadFailure FailureOf(const GError* error)
{
    if (error->domain == G_RESOLVER_ERROR)
        return LoadFailure::HostNotFound;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return LoadFailure::Refused;
        case G_IO_ERROR_TIMED_OUT:
            return LoadFailure::TimedOut;
        case G_IO_ERROR_CONNECTION_CLOSED:
        case G_IO_ERROR_NOT_CONNECTED:
        case G_IO_ERROR_PARTIAL_INPUT:
            return LoadFailure::Reset;
        default:
            return LoadFailure::Other;
        }
    }
    // A connection that ends before its answer is whole reaches the engine as an answer it
    // cannot read.
    if (error->domain == SOUP_SESSION_ERROR && error->code == SOUP_SESSION_ERROR_PARSING)
        return LoadFailure::Reset;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT))
        return LoadFailure::Reset;
    return LoadFailure::Other;
}

constexpr const char* kSetStatus =
    "const e = document.getElementById(id); if (e && e.textContent !== text) e.textContent = text;";

} // namespace

LoadRecovery::LoadRecovery(WebKitWebView* view) : view_(view), form_(view)
{
    g_signal_connect(view_, "load-failed", G_CALLBACK(&LoadRecovery::OnLoadFailed), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&LoadRecovery::OnLoadChanged), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&LoadRecovery::OnDecidePolicy), this);
}

LoadRecovery::~LoadRecovery()
{
    g_signal_handlers_disconnect_by_data(view_, this);
    CancelCountdown();
    if (commandSource_)
        g_source_remove(commandSource_);
    if (before_)
        g_object_unref(before_);
}

gboolean LoadRecovery::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data)
{
    auto& self = *static_cast<LoadRecovery*>(data);
    const bool cancelled = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    const bool refused =
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (self.ownPageLoading_ || !uri)
        return FALSE;
    if (refused && self.httpFailure_) {
        const HttpFailure failure = *self.httpFailure_;
        self.httpFailure_.reset();
        self.Failed(uri, failure.failure, failure.retryAfterSeconds);
        return TRUE;
    }
    if (cancelled && self.stoppedByUser_) {
        self.stoppedByUser_ = false;
        // Only the configurator's page says what was stopped; another site's page stays as
        // the stop left it.
        if (!IsConfiguratorAddress(Utf8(uri)))
            return FALSE;
        self.Failed(uri, LoadFailure::Stopped, std::nullopt);
        return TRUE;
    }
    // A load that the system stopped, or that another load took the place of, needs no page.
    if (cancelled || refused)
        return FALSE;
    self.Failed(uri, FailureOf(error), std::nullopt);
    return TRUE;
}

void LoadRecovery::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto& self = *static_cast<LoadRecovery*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        const bool ours = self.retrying_ || self.ownPageLoading_;
        self.retrying_ = false;
        self.stoppedByUser_ = false;
        self.httpFailure_.reset();
        // The user went elsewhere: the countdown would take the view from that page.
        if (!ours)
            self.CancelCountdown();
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        self.ownPageShown_ = self.ownPageLoading_;
        self.ownPageLoading_ = false;
        if (!self.ownPageShown_) {
            self.CancelCountdown();
            self.history_.Succeeded();
            // The form went through, or the user went elsewhere.
            self.form_.Forget();
        }
    }
}

gboolean LoadRecovery::OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data)
{
    auto& self = *static_cast<LoadRecovery*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
            return FALSE;
        WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
        const std::optional<LoadFailure> failure = FailureOfHttpStatus(static_cast<int>(webkit_uri_response_get_status_code(answer)));
        if (!failure || !IsConfiguratorAddress(Utf8(webkit_uri_response_get_uri(answer))))
            return FALSE;
        std::optional<std::int64_t> retryAfter;
        if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(answer))
            if (const char* value = soup_message_headers_get_one(headers, "Retry-After"))
                retryAfter = RetryAfterSeconds(value, static_cast<std::int64_t>(std::time(nullptr)));
        // The service's own page for it is not shown: the load fails, and the program's page
        // takes its place.
        self.httpFailure_ = HttpFailure{*failure, retryAfter};
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri)
        return FALSE;
    RetryCommand command = RetryCommandOf(Utf8(uri));
    // A reload of the own page (its context menu's) is its main button.
    if (self.ownPageShown_ && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD)
        command = self.plan_.button;
    if (command != RetryCommand::None) {
        // The own page's buttons; an address of this form from any other page does nothing.
        webkit_policy_decision_ignore(decision);
        if (self.ownPageShown_ && !self.commandSource_) {
            self.pendingCommand_ = command;
            self.commandSource_ = g_idle_add(&LoadRecovery::OnCommand, &self);
        }
        return TRUE;
    }
    if (g_strcmp0(webkit_uri_request_get_http_method(request), "POST") == 0)
        self.formAddress_ = uri;
    else if (self.formAddress_ == uri)
        self.formAddress_.clear();
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED) {
        AskBeforeSendingAgain(view, decision, self.boxCaption_.c_str());
        return TRUE;
    }
    return FALSE;
}

gboolean LoadRecovery::OnCommand(gpointer data)
{
    auto& self = *static_cast<LoadRecovery*>(data);
    self.commandSource_ = 0;
    const RetryCommand command = self.pendingCommand_;
    self.pendingCommand_ = RetryCommand::None;
    if (self.ownPageShown_)
        self.Carry(command);
    return G_SOURCE_REMOVE;
}

void LoadRecovery::Failed(const std::string& uri, LoadFailure failure, std::optional<std::int64_t> retryAfter)
{
    FailedLoad load;
    load.address = std::u8string(Utf8(uri.c_str()));
    load.failure = failure;
    load.method = uri == formAddress_ ? LoadMethod::Form : LoadMethod::Get;
    load.retryAfterSeconds = retryAfter;
    // The form is kept only while its button may send it again.
    if (load.method != LoadMethod::Form || !form_.SentTo(uri))
        form_.Forget();

    const bool newRun = history_.Failures() == 0 || load.address != load_.address;
    if (newRun) {
        if (before_)
            g_object_unref(before_);
        before_ = webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_));
        // The own page of an earlier run is no page to go back to.
        if (before_ && ownPageShown_)
            before_ = nullptr;
        if (before_)
            g_object_ref(before_);
    }
    // After a form, the page before is the form itself: its button goes there, so "Retour"
    // would only say the same again.
    load.canGoBack = before_ && load.method == LoadMethod::Get;

    const RetryPlan plan = history_.Failed(load, NowMs());
    const bool samePage = ownPageShown_ && !newRun && plan.kind == plan_.kind && plan.stillDown == plan_.stillDown &&
                          plan.button == plan_.button && plan.backButton == plan_.backButton;
    load_ = load;
    plan_ = plan;
    CancelCountdown();
    if (samePage) {
        // The page stays, so that the focus stays on its button and a screen reader hears
        // only its live region change.
        SetStatus(RetryStatusText(plan));
    } else {
        ownPageLoading_ = true;
        webkit_web_view_load_html(view_, Chars(RetryPageHtml(load, plan)), nullptr);
    }
    if (plan.kind == RetryPageKind::Countdown)
        CountDown(plan.delayMs);
}

void LoadRecovery::CountDown(std::int64_t ms)
{
    deadlineUs_ = g_get_monotonic_time() + ms * 1000;
    // Each tick falls where the seconds shown change.
    const std::int64_t next = ms <= 0 ? 0 : (ms - 1) % 1000 + 1;
    timer_ = g_timeout_add(static_cast<guint>(next), &LoadRecovery::OnTick, this);
}

void LoadRecovery::CancelCountdown()
{
    if (timer_)
        g_source_remove(timer_);
    timer_ = 0;
}

gboolean LoadRecovery::OnTick(gpointer data)
{
    auto& self = *static_cast<LoadRecovery*>(data);
    self.timer_ = 0;
    const std::int64_t left = (self.deadlineUs_ - g_get_monotonic_time()) / 1000;
    if (left <= 0) {
        self.TryAgain();
        return G_SOURCE_REMOVE;
    }
    self.SetStatus(CountdownText(SecondsShown(left), self.plan_.tryNumber));
    self.CountDown(left);
    return G_SOURCE_REMOVE;
}

void LoadRecovery::TryAgain()
{
    CancelCountdown();
    SetStatus(TryingText(plan_.tryNumber));
    retrying_ = true;
    // The same address in the same frame, as the failed load asked for it.
    webkit_web_view_load_uri(view_, Chars(load_.address));
}

void LoadRecovery::GoBefore()
{
    CancelCountdown();
    if (before_)
        webkit_web_view_go_to_back_forward_list_item(view_, before_);
}

void LoadRecovery::Carry(RetryCommand command)
{
    switch (command) {
    case RetryCommand::RetryNow:
        TryAgain();
        break;
    case RetryCommand::Resend:
        // The same form, from the own page, as the user sent it.
        if (form_.SentTo(std::string(reinterpret_cast<const char*>(load_.address.c_str())))) {
            form_.SendAgain();
            break;
        }
        // A form that could not be kept (one with a file, one sent from a frame): its page
        // comes back, and the form goes again when the user sends it from there.
        if (before_)
            GoBefore();
        else
            TryAgain();
        break;
    case RetryCommand::Back:
        GoBefore();
        break;
    case RetryCommand::None:
        break;
    }
}

void LoadRecovery::SetStatus(const std::u8string& text)
{
    if (!ownPageShown_ && !ownPageLoading_)
        return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "id", "s", Chars(std::u8string(kRetryStatusId)));
    g_variant_dict_insert(&arguments, "text", "s", Chars(text));
    webkit_web_view_call_async_javascript_function(view_, kSetStatus, -1, g_variant_dict_end(&arguments), kWorldName,
                                                   nullptr, nullptr, nullptr, nullptr);
}

void LoadRecovery::Reload(bool pastTheCache)
{
    if (ownPageShown_) {
        Carry(plan_.button);
        return;
    }
    if (pastTheCache)
        webkit_web_view_reload_bypass_cache(view_);
    else
        webkit_web_view_reload(view_);
}

void LoadRecovery::GoInHistory(int direction)
{
    // The own pages of earlier failures are passed over: they say nothing any more.
    WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_);
    for (int step = direction;; step += direction) {
        WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(list, step);
        if (!item)
            return;
        if (g_strcmp0(webkit_back_forward_list_item_get_uri(item), "about:blank") != 0) {
            CancelCountdown();
            webkit_web_view_go_to_back_forward_list_item(view_, item);
            return;
        }
    }
}

void LoadRecovery::GoBack()
{
    if (ownPageShown_ && before_)
        GoBefore();
    else
        GoInHistory(-1);
}

void LoadRecovery::GoForward()
{
    GoInHistory(1);
}

bool LoadRecovery::Stop()
{
    if (webkit_web_view_is_loading(view_) && !ownPageLoading_) {
        stoppedByUser_ = true;
        webkit_web_view_stop_loading(view_);
        return true;
    }
    if (timer_) {
        // The same page, waiting for the user's button now.
        CancelCountdown();
        plan_.kind = RetryPageKind::Manual;
        plan_.delayMs = 0;
        ownPageLoading_ = true;
        webkit_web_view_load_html(view_, Chars(RetryPageHtml(load_, plan_)), nullptr);
        return true;
    }
    return false;
}
