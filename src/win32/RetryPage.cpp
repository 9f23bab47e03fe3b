#include "RetryPage.h"

#include <mshtml.h>
#include <objidl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "LoadProgress.h"
#include "LoadRetry.h"
#include "NavigateErrors.h"
#include "RetryAfterQuery.h"
#include "Utf16.h"

namespace native {

namespace {

constexpr wchar_t kTimerWindowClass[] = L"ZelvoRetryTimer";
constexpr UINT kShowPage = WM_APP + 1; // the page is written once the failed load's event is over
constexpr UINT kCommand = WM_APP + 2;  // wParam: the RetryCommand that the page's button sent
constexpr UINT kRetryAfter = WM_APP + 3; // wParam: the query's tag; lParam: its Retry-After or null
constexpr UINT_PTR kCountdown = 1; // at each whole second before the next try
constexpr UINT_PTR kFocus = 2;
constexpr UINT_PTR kSlow = 3; // a configurator page still on its way after kSlowLoadMs
constexpr std::int64_t kSecondMs = 1000;
// The page may be parsed after it is written rather than at once: its button is focused as
// soon as it is there, tried again a few times.
constexpr int kFocusTries = 10;
constexpr UINT kFocusRetryMs = 100;

constexpr std::u8string_view kBlank = u8"about:blank";

std::int64_t Now()
{
    return static_cast<std::int64_t>(GetTickCount64());
}

// The time of day in seconds since 1970, for a Retry-After that names a date.
std::int64_t UnixNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    constexpr std::uint64_t kTicksPerSecond = 10'000'000, kFrom1601To1970 = 11'644'473'600;
    return static_cast<std::int64_t>(ticks.QuadPart / kTicksPerSecond - kFrom1601To1970);
}

// One late-bound member of a document object, with the system default locale, as the core's
// page objects are reached.
HRESULT Invoke(IDispatch* object, const wchar_t* name, WORD flags, VARIANT* arguments, UINT count,
               VARIANT* result)
{
    if (!object)
        return E_POINTER;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT status = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (FAILED(status))
        return status;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{arguments, flags == DISPATCH_PROPERTYPUT ? &put : nullptr, count,
                      flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    return object->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, flags, &params, result, nullptr, nullptr);
}

// The object that a member gives for one text argument, or null.
ComPtr<IDispatch> ObjectOf(IDispatch* object, const wchar_t* name, const wchar_t* argument)
{
    VARIANT text, result;
    VariantInit(&text);
    VariantInit(&result);
    V_VT(&text) = VT_BSTR;
    V_BSTR(&text) = SysAllocString(argument);
    ComPtr<IDispatch> found;
    if (V_BSTR(&text) && SUCCEEDED(Invoke(object, name, DISPATCH_METHOD, &text, 1, &result)) &&
        V_VT(&result) == VT_DISPATCH && V_DISPATCH(&result))
        V_DISPATCH(&result)->QueryInterface(IID_IDispatch, found.OutVoid());
    VariantClear(&text);
    VariantClear(&result);
    return found;
}

ComPtr<IDispatch> ItemOf(IDispatch* collection, int index)
{
    VARIANT position, result;
    VariantInit(&position);
    VariantInit(&result);
    V_VT(&position) = VT_I4;
    V_I4(&position) = index;
    ComPtr<IDispatch> found;
    if (SUCCEEDED(Invoke(collection, L"item", DISPATCH_METHOD | DISPATCH_PROPERTYGET, &position, 1, &result)) &&
        V_VT(&result) == VT_DISPATCH && V_DISPATCH(&result))
        V_DISPATCH(&result)->QueryInterface(IID_IDispatch, found.OutVoid());
    VariantClear(&result);
    return found;
}

} // namespace

struct RetryPage::Impl {
    // A top-level request as the control made it, to make again as it was.
    struct Request {
        UnicodeString url;
        SentForm sent;
    };

    enum class State {
        None,     // a page of the configurator or of another site shows, or loads
        Blanking, // the blank document that is to hold the program's page is on its way
        Showing,  // the program's page shows
    };

    Browser& browser;
    HWND timer = nullptr;
    LoadProgress progress;
    RetryHistory history;
    State state = State::None;
    Request current;      // the last top-level request that the control made
    Request failed;       // the request whose failure the page shows
    FailedLoad load;
    RetryPlan plan;
    UnicodeString back;   // the last page loaded by a plain GET, where "Retour" goes
    std::int64_t dueMs = 0; // when the next try starts, while the countdown runs
    WPARAM asked = 0;       // the tag of the last question of a 503's Retry-After
    bool awaiting = false;  // its answer has not come: the countdown waits for it
    std::int64_t secondsShown = 0;
    bool counting = false;
    int focusTries = 0;

    explicit Impl(Browser& b) : browser(b), progress(b.HostWindow()) {}

    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == WM_NCCREATE) {
            self = static_cast<Impl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        if (!self)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        switch (message) {
        case kShowPage:
            self->ShowBlank();
            return 0;
        case kCommand:
            self->Carry(static_cast<RetryCommand>(wParam));
            return 0;
        case kRetryAfter: {
            std::unique_ptr<std::u8string> value(reinterpret_cast<std::u8string*>(lParam));
            if (wParam == self->asked)
                self->RetryAfter(value.get());
            return 0;
        }
        case WM_TIMER:
            if (wParam == kCountdown)
                self->Tick();
            else if (wParam == kFocus)
                self->FocusButton();
            else if (wParam == kSlow)
                self->Slow();
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            break;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    void CreateTimerWindow()
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kTimerWindowClass;
        RegisterClassExW(&wc); // fails harmlessly once registered
        timer = CreateWindowExW(0, kTimerWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), this);
    }

    // The countdown's timer, set for the next whole second before the try (or the try).
    void ArmCountdown(std::int64_t left)
    {
        const std::int64_t part = left % kSecondMs;
        if (timer)
            SetTimer(timer, kCountdown, static_cast<UINT>(part > 0 ? part : kSecondMs), nullptr);
    }

    void StopTicks()
    {
        if (timer) {
            KillTimer(timer, kCountdown);
            KillTimer(timer, kFocus);
        }
        counting = false;
        focusTries = 0;
    }

    // BeforeNavigate2 of the top-level document: false cancels it.
    bool Navigation(const UnicodeString& url, const SentForm& sent)
    {
        const RetryCommand command = RetryCommandOf(url);
        if (command != RetryCommand::None) {
            // A command of the program's page, carried out once the event is over; from any
            // other page these addresses lead nowhere.
            if (state == State::Showing && timer)
                PostMessageW(timer, kCommand, static_cast<WPARAM>(command), 0);
            return false;
        }
        if (state == State::Blanking && url == kBlank)
            return true;
        // Any other load ends the program's page.
        StopTicks();
        state = State::None;
        current = Request{url, sent};
        progress.Started();
        if (timer) {
            KillTimer(timer, kSlow);
            if (IsConfiguratorAddress(url))
                SetTimer(timer, kSlow, static_cast<UINT>(kSlowLoadMs), nullptr);
        }
        return true;
    }

    // The load has ended, however it did: nothing moves any more.
    void LoadEnded()
    {
        progress.Finished();
        if (timer)
            KillTimer(timer, kSlow);
    }

    // A configurator page still on its way: said over the page, never cut off by a timer.
    void Slow()
    {
        if (timer)
            KillTimer(timer, kSlow);
        if (state == State::None && progress.Loading() && IsConfiguratorAddress(current.url))
            progress.ShowNotice(WideFromUtf8(SlowLoadNotice()));
    }

    // Échap while the notice shows: the load is stopped and the program's page offers it again.
    bool Escape()
    {
        if (state != State::None || !progress.NoticeShown() || !timer)
            return false;
        LoadEnded();
        load = FailedLoad{};
        load.address = current.url;
        load.failure = LoadFailure::Stopped;
        load.method = current.sent.posted ? LoadMethod::Form : LoadMethod::Get;
        load.canGoBack = !back.empty() && back != current.url;
        plan = history.Failed(load, Now());
        failed = current;
        state = State::Blanking;
        if (IWebBrowser2* control = browser.Control())
            control->Stop();
        PostMessageW(timer, kShowPage, 0, 0);
        return true;
    }

    // NavigateError of the top-level document: true cancels the control's error page.
    bool Error(const UnicodeString& url, long status)
    {
        LoadEnded();
        // The load that the user stopped, whatever the control says of it.
        if (state == State::Blanking && url == load.address)
            return true;
        const std::optional<LoadFailure> failure = FailureOfNavigateError(status);
        if (!failure || !IsConfiguratorAddress(url) || !timer)
            return false;
        const bool same = current.url == url;
        load = FailedLoad{};
        load.address = url;
        load.failure = *failure;
        load.method = same && current.sent.posted ? LoadMethod::Form : LoadMethod::Get;
        load.canGoBack = !back.empty() && back != url;
        plan = history.Failed(load, Now());
        failed = same ? current : Request{url, {}};
        state = State::Blanking;
        StopTicks();
        PostMessageW(timer, kShowPage, 0, 0);
        // A 503 may say how long to wait, in a header that the control does not hand on: a
        // plain GET is asked once more by the program itself, and the countdown starts once
        // it has answered (or given up).
        ++asked;
        awaiting = load.failure == LoadFailure::Unavailable && load.method == LoadMethod::Get &&
                   plan.kind == RetryPageKind::Countdown && AskRetryAfter(WideFromUtf8(url), timer, kRetryAfter, asked);
        return true;
    }

    // The answer about the 503 that the page shows (null: no Retry-After, or no answer): the
    // countdown waits what it asks, from now on.
    void RetryAfter(const std::u8string* value)
    {
        if (!awaiting)
            return;
        awaiting = false;
        if (value) {
            const std::string text(value->begin(), value->end());
            if (const std::optional<std::int64_t> seconds = RetryAfterSeconds(text, UnixNow())) {
                load.retryAfterSeconds = seconds;
                plan.delayMs = RetryDelayMs(0, seconds);
            }
        }
        if (state == State::Showing && counting)
            StartCountdown(); // otherwise the page is written with it
    }

    // DocumentComplete of the top-level document: false keeps it from the core.
    bool Complete(const UnicodeString& url)
    {
        if (state == State::Blanking && url == kBlank) {
            state = State::Showing;
            Write();
            return false;
        }
        // The program's page, whatever the control says it holds; or what a stopped load
        // left before the page comes.
        if (state != State::None)
            return false;
        LoadEnded();
        history.Succeeded();
        back = current.url == url && current.sent.posted ? UnicodeString() : url;
        return true;
    }

    bool Refresh()
    {
        if (state == State::Blanking)
            return true;
        if (state != State::Showing)
            return false;
        // The refresh of a form's page sends it again, once the user agrees, as the refresh
        // of any page that a form gave; its own button is that request already.
        if (plan.button != RetryCommand::Resend)
            Carry(RetryCommand::RetryNow);
        else if (browser.AskToSendAgain())
            Carry(RetryCommand::Resend);
        return true;
    }

    void ShowBlank()
    {
        if (state != State::Blanking)
            return;
        const PageValue none(PageValue::Omitted{});
        const PageValue omitted[4] = {none, none, none, none};
        browser.Navigate(UnicodeString(kBlank), omitted);
    }

    ComPtr<IDispatch> Document()
    {
        ComPtr<IDispatch> document;
        if (IWebBrowser2* control = browser.Control())
            control->get_Document(document.Out());
        return document;
    }

    // The page written into the blank document, as a UTF-8 stream with its byte order mark.
    void Write()
    {
        const ComPtr<IDispatch> document = Document();
        ComPtr<IPersistStreamInit> persist;
        if (!document || FAILED(document->QueryInterface(IID_IPersistStreamInit, persist.OutVoid())))
            return;
        std::u8string html = u8"\uFEFF";
        html += RetryPageHtml(load, plan);
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, html.size());
        if (!memory)
            return;
        if (void* bytes = GlobalLock(memory)) {
            CopyMemory(bytes, html.data(), html.size());
            GlobalUnlock(memory);
        }
        ComPtr<IStream> stream;
        if (FAILED(CreateStreamOnHGlobal(memory, TRUE, stream.Out()))) {
            GlobalFree(memory);
            return;
        }
        ULARGE_INTEGER size;
        size.QuadPart = html.size();
        stream->SetSize(size);
        if (SUCCEEDED(persist->InitNew()))
            persist->Load(stream.Get());
        counting = plan.kind == RetryPageKind::Countdown;
        if (counting) {
            secondsShown = SecondsShown(plan.delayMs); // what the page says as written
            if (!awaiting)
                StartCountdown();
        }
        focusTries = kFocusTries;
        FocusButton();
    }

    // The page's main button takes the focus (the control's default document mode does not
    // honour autofocus).
    void FocusButton()
    {
        if (timer)
            KillTimer(timer, kFocus);
        if (state != State::Showing || focusTries <= 0)
            return;
        --focusTries;
        const ComPtr<IDispatch> document = Document();
        const ComPtr<IDispatch> buttons = ObjectOf(document.Get(), L"getElementsByTagName", L"button");
        const ComPtr<IDispatch> main = ItemOf(buttons.Get(), 0);
        if (main && SUCCEEDED(Invoke(main.Get(), L"focus", DISPATCH_METHOD, nullptr, 0, nullptr)))
            focusTries = 0;
        else if (focusTries > 0 && timer)
            SetTimer(timer, kFocus, kFocusRetryMs, nullptr);
    }

    void SetStatus(const std::u8string& text)
    {
        const ComPtr<IDispatch> document = Document();
        const std::wstring id = WideFromUtf8(kRetryStatusId);
        const ComPtr<IDispatch> region = ObjectOf(document.Get(), L"getElementById", id.c_str());
        if (!region)
            return;
        const std::wstring wide = WideFromUtf8(text);
        VARIANT value;
        VariantInit(&value);
        V_VT(&value) = VT_BSTR;
        V_BSTR(&value) = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        if (V_BSTR(&value))
            Invoke(region.Get(), L"innerText", DISPATCH_PROPERTYPUT, &value, 1, nullptr);
        VariantClear(&value);
    }

    void StartCountdown()
    {
        dueMs = Now() + plan.delayMs;
        const std::int64_t seconds = SecondsShown(plan.delayMs);
        if (seconds != secondsShown) {
            secondsShown = seconds;
            SetStatus(CountdownText(seconds, plan.tryNumber));
        }
        ArmCountdown(plan.delayMs);
    }

    void Tick()
    {
        if (timer)
            KillTimer(timer, kCountdown);
        if (state != State::Showing || !counting)
            return;
        const std::int64_t left = dueMs - Now();
        if (left <= 0) {
            Carry(RetryCommand::RetryNow);
            return;
        }
        // A timer that comes a little early shows the same second: the live region changes
        // (and is read out) once a second.
        const std::int64_t seconds = SecondsShown(left);
        if (seconds != secondsShown) {
            secondsShown = seconds;
            SetStatus(CountdownText(seconds, plan.tryNumber));
        }
        ArmCountdown(left);
    }

    // What the page's button, the countdown's end or a refresh asks.
    void Carry(RetryCommand command)
    {
        if (state != State::Showing)
            return;
        const PageValue none(PageValue::Omitted{});
        const PageValue omitted[4] = {none, none, none, none};
        switch (command) {
        case RetryCommand::RetryNow:
        case RetryCommand::Resend:
            // A form's request is sent again only by its own button (or a refresh that the
            // user agreed to), a plain load only by the others.
            if (failed.sent.posted != (command == RetryCommand::Resend))
                return;
            StopTicks();
            SetStatus(TryingText(plan.tryNumber));
            // The try takes the place of the program's page, as a refresh of an error page
            // does: no entry of its own in the history.
            browser.LoadAgain(failed.url, failed.sent, navNoHistory);
            break;
        case RetryCommand::Back:
            if (!load.canGoBack)
                return;
            StopTicks();
            browser.Navigate(back, omitted);
            break;
        case RetryCommand::None:
            break;
        }
    }
};

RetryPage::RetryPage(Browser& browser) : impl_(std::make_unique<Impl>(browser))
{
    Impl& self = *impl_;
    self.CreateTimerWindow();
    browser.OnTopNavigation = [&self](const UnicodeString& url, const SentForm& sent) {
        return self.Navigation(url, sent);
    };
    browser.OnTopNavigateError = [&self](const UnicodeString& url, long status) { return self.Error(url, status); };
    browser.OnTopDocumentComplete = [&self](const UnicodeString& url) { return self.Complete(url); };
    browser.OnRefresh = [&self] { return self.Refresh(); };
    browser.OnProgressChange = [&self](long progress, long most) {
        if (self.progress.Progress(progress, most))
            self.LoadEnded();
    };
    browser.OnEscape = [&self] { return self.Escape(); };
    browser.OnResize = [&self](int, int) { self.progress.Layout(); };
}

RetryPage::~RetryPage()
{
    Impl& self = *impl_;
    self.browser.OnTopNavigation = nullptr;
    self.browser.OnTopNavigateError = nullptr;
    self.browser.OnTopDocumentComplete = nullptr;
    self.browser.OnRefresh = nullptr;
    self.browser.OnProgressChange = nullptr;
    self.browser.OnEscape = nullptr;
    self.browser.OnResize = nullptr;
    if (self.timer) {
        KillTimer(self.timer, kSlow);
        self.StopTicks();
        DestroyWindow(self.timer);
    }
}

} // namespace native
