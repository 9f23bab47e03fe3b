#pragma once

#include <memory>
#include <string>

#include "GtkEventQueue.h"
#include "LoadIndicator.h"
#include "LoadRecovery.h"
#include "PageSession.h"
#include "Popups.h"
#include "browser.h"
#include "compat.h"

// The browser control on WebKitGTK. All access to the page runs in the system's own
// isolated script world; every result is awaited with a bounded wait that also ends when
// the web process dies.
class WebKitBrowser : public TCppWebBrowser {
public:
    explicit WebKitBrowser(GtkEventQueue& queue);
    ~WebKitBrowser() override;

    // The browser component: the view, with what shows a load's progress laid over it.
    GtkWidget* Widget() const { return component_; }
    WebKitWebView* View() const { return view_; }
    // The title of the boxes that the browser raises itself.
    void SetBoxCaption(const std::string& caption)
    {
        recovery_->SetBoxCaption(caption);
        popups_->SetBoxCaption(caption);
    }

    void Navigate(const UnicodeString& URL, PageValue* Flags, PageValue* TargetFrameName, PageValue* PostData,
                  PageValue* Headers) override;
    bool GetDocument(PageObjectPtr& document) override;

private:
    void AddLoadHandling();
    static void OnScriptMessage(WebKitUserContentManager*, ScriptMessage* message, gpointer self);
    static void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self);
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);

    GtkEventQueue& queue_;
    WebKitUserContentManager* content_;
    WebKitWebView* view_;
    GtkWidget* component_;
    std::shared_ptr<PageSession> session_;
    std::unique_ptr<LoadIndicator> indicator_;
    std::unique_ptr<LoadRecovery> recovery_;
    std::unique_ptr<Popups> popups_;
};
