#pragma once

// The program's own page for a configurator page that could not be loaded, in the main
// window's control, and its retries. The rule (which failures, after how long, with which
// page) is the core's (LoadRetry.h); this shows the page and runs the countdown:
// - NavigateError of a top-level load of the configurator, for a failure that the rule
//   knows, is cancelled: the control shows no error page of its own. The program's page is
//   written into the blank document (about:blank, IPersistStreamInit::Load, no script in
//   it) and its main button focused.
// - The countdown is the program's own timer, a second at a time, written into the page's
//   live region (getElementById, innerText); when it ends, the failed address is loaded
//   again as it was asked for. A form's request is never sent again unasked.
// - A 503 of a plain GET: its Retry-After, which NavigateError does not give, is read from
//   one request of the program's own (RetryAfterQuery.h); the countdown starts once that
//   has answered, with the wait that it asks (at most two minutes, the core's rule).
// - The page's buttons navigate to the command addresses (RetryCommandOf): BeforeNavigate2
//   cancels them and the program carries them out, only while its page shows.
// - The blank document that holds the page is never handed on as a loaded document: the
//   core neither fills nor exports it, whatever it holds.
// - A refresh key or the menu's "Actualiser" on the page tries the failed address now; on a
//   form's page it asks first, as the refresh of any page that a form gave, and sends the
//   form again once the user agrees. Its button sends it without a question: the button is
//   that request. A try takes the program's page's place in the history (navNoHistory).
// - While a top-level load is on its way, the progress bar over the top of the page's area
//   (LoadProgress.h); a configurator page still on its way after kSlowLoadMs gets the
//   notice beside it, and Échap then stops the load and shows the page for it.
// Other sites' failures, and the failures that the rule leaves alone, keep the control's
// error page.

#include <memory>

#include "WebBrowserHost.h"

namespace native {

class RetryPage {
public:
    explicit RetryPage(Browser& browser);
    ~RetryPage();
    RetryPage(const RetryPage&) = delete;
    RetryPage& operator=(const RetryPage&) = delete;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace native
