#pragma once

#include <optional>
#include <string>

#include "LoadRetry.h"
#include "SentForm.h"
#include "compat.h"

// What the main view does when a page cannot be loaded: it shows the program's own page
// (LoadRetry.h) in place of the engine's, tries the configurator's pages again on the
// schedule while the countdown on that page moves each second, carries out the page's
// buttons, and never sends a form again unasked: its button sends the same form again. The own page is a blank document, so that
// its address is never taken for the page that failed. It also asks before a page that
// came from a form is loaded again (a reload or a return in the history).
// Its policy handler must be connected before the browser's own.
class LoadRecovery {
public:
    explicit LoadRecovery(WebKitWebView* view);
    ~LoadRecovery();
    LoadRecovery(const LoadRecovery&) = delete;
    LoadRecovery& operator=(const LoadRecovery&) = delete;

    // The keys of a browser. On the program's own page a reload is its main button and a
    // return goes to the page before the failed one.
    void Reload(bool pastTheCache);
    void GoBack();
    void GoForward();
    // Stops a load, or the countdown, and then shows the page with its button alone; false
    // when there was nothing to stop.
    bool Stop();

    // The title of the program's boxes, for the question before a form is sent again.
    void SetBoxCaption(const std::string& caption) { boxCaption_ = caption; }

private:
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static gboolean OnTick(gpointer self);
    static gboolean OnCommand(gpointer self);

    void Failed(const std::string& uri, LoadFailure failure, std::optional<std::int64_t> retryAfter);
    void Carry(RetryCommand command);
    void TryAgain();
    void GoBefore();
    void CountDown(std::int64_t ms);
    void CancelCountdown();
    void SetStatus(const std::u8string& text);
    void GoInHistory(int direction);

    WebKitWebView* view_;
    std::string boxCaption_ = "Project1";
    RetryHistory history_;
    FailedLoad load_;
    RetryPlan plan_;
    // The page shown before the run of failures began: where "Retour" goes.
    WebKitBackForwardListItem* before_ = nullptr;
    bool ownPageLoading_ = false; // the own page is on its way
    bool ownPageShown_ = false;   // the own page is the view's document
    bool retrying_ = false;       // the next load to start is the program's own try
    bool stoppedByUser_ = false;
    // The address of the last navigation that sent a form, until a plain load of it.
    std::string formAddress_;
    // The form itself, while its sending may still be asked for again.
    SentForm form_;
    // A configurator's answer that says it is not there (502, 503, 504), refused in the
    // response's policy, so that its load fails.
    struct HttpFailure {
        LoadFailure failure;
        std::optional<std::int64_t> retryAfterSeconds;
    };
    std::optional<HttpFailure> httpFailure_;
    guint timer_ = 0;
    gint64 deadlineUs_ = 0;
    guint commandSource_ = 0;
    RetryCommand pendingCommand_ = RetryCommand::None;
};
