#pragma once

#include <memory>
#include <string>

#include "EventQueue.h"
#include "PageSession.h"
#include "Popups.h"
#include "browser.h"
#include "compat.h"

// The browser control on WebKitGTK. All access to the page runs in the system's own
// isolated script world; every result is awaited with a bounded wait that also ends when
// the web process dies.
class WebKitBrowser : public TCppWebBrowser {
public:
    explicit WebKitBrowser(EventQueue& queue);
    ~WebKitBrowser() override;

    GtkWidget* Widget() const { return GTK_WIDGET(view_); }

    void Navigate(const UnicodeString& URL, PageValue* Flags, PageValue* TargetFrameName, PageValue* PostData,
                  PageValue* Headers) override;
    bool GetDocument(PageObjectPtr& document) override;

private:
    static void OnScriptMessage(WebKitUserContentManager*, ScriptMessage* message, gpointer self);
    static void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self);
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);

    EventQueue& queue_;
    WebKitUserContentManager* content_;
    WebKitWebView* view_;
    std::shared_ptr<PageSession> session_;
    std::unique_ptr<Popups> popups_;
};
