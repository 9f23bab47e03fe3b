#include "RetryPage.h"

#include <mshtml.h>
#include <objidl.h>

#include <string>
#include <vector>

#include "LoadProgress.h"
#include "LoadRetry.h"
#include "NavigateErrors.h"
#include "Utf16.h"

namespace native {

namespace {

constexpr wchar_t kTimerWindowClass[] = L"ZelvoRetryTimer";
constexpr UINT kShowPage = WM_APP + 1; // the page is written once the failed load's event is over
constexpr UINT kCommand = WM_APP + 2;  // wParam: the RetryCommand that the page's button sent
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

// The bytes of a request's body (VT_ARRAY | VT_UI1, as BeforeNavigate2 gives it), through
// references to variants.
std::vector<BYTE> BytesOf(const VARIANT* v)
{
    while (v && V_VT(v) == (VT_BYREF | VT_VARIANT))
        v = V_VARIANTREF(v);
    std::vector<BYTE> bytes;
    if (!v || V_VT(v) != (VT_ARRAY | VT_UI1) || !V_ARRAY(v))
        return bytes;
    SAFEARRAY* array = V_ARRAY(v);
    LONG low = 0, high = -1;
    void* data = nullptr;
    if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &low)) ||
        FAILED(SafeArrayGetUBound(array, 1, &high)) || high < low || FAILED(SafeArrayAccessData(array, &data)))
        return bytes;
    const BYTE* first = static_cast<const BYTE*>(data);
    bytes.assign(first, first + (high - low + 1));
    SafeArrayUnaccessData(array);
    return bytes;
}

bool IsForm(const VARIANT* v)
{
    while (v && V_VT(v) == (VT_BYREF | VT_VARIANT))
        v = V_VARIANTREF(v);
    return v && V_VT(v) == (VT_ARRAY | VT_UI1) && V_ARRAY(v);
}

std::wstring TextOf(const VARIANT* v)
{
    while (v && V_VT(v) == (VT_BYREF | VT_VARIANT))
        v = V_VARIANTREF(v);
    if (!v || V_VT(v) != VT_BSTR || !V_BSTR(v))
        return {};
    return std::wstring(V_BSTR(v), SysStringLen(V_BSTR(v)));
}

} // namespace

struct RetryPage::Impl {
    // A top-level request as the control made it, to make again as it was.
    struct Request {
        UnicodeString url;
        bool form = false;
        std::vector<BYTE> body;
        std::wstring headers;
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
    bool Navigation(const UnicodeString& url, const VARIANT* postData, const VARIANT* headers)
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
        current = Request{url, IsForm(postData), BytesOf(postData), TextOf(headers)};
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
        load.method = current.form ? LoadMethod::Form : LoadMethod::Get;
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
        load.method = same && current.form ? LoadMethod::Form : LoadMethod::Get;
        load.canGoBack = !back.empty() && back != url;
        plan = history.Failed(load, Now());
        failed = same ? current : Request{url, false, {}, {}};
        state = State::Blanking;
        StopTicks();
        PostMessageW(timer, kShowPage, 0, 0);
        return true;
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
        back = current.url == url && current.form ? UnicodeString() : url;
        return true;
    }

    bool Refresh()
    {
        if (state == State::Blanking)
            return true;
        if (state != State::Showing)
            return false;
        // The refresh of a form's page would send it again: its button does that when asked.
        if (plan.button != RetryCommand::Resend)
            Carry(RetryCommand::RetryNow);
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
            dueMs = Now() + plan.delayMs;
            secondsShown = SecondsShown(plan.delayMs); // what the page says as written
            ArmCountdown(plan.delayMs);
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
            // A form's request is sent again only by its own button.
            if (failed.form)
                return;
            StopTicks();
            SetStatus(TryingText(plan.tryNumber));
            browser.Navigate(failed.url, omitted);
            break;
        case RetryCommand::Resend:
            if (!failed.form)
                return;
            StopTicks();
            SetStatus(TryingText(plan.tryNumber));
            Resend();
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

    // The form's request again, with its body and headers, as the user asked.
    void Resend()
    {
        IWebBrowser2* control = browser.Control();
        if (!control)
            return;
        VARIANT flags, target, body, headers;
        for (VARIANT* v : {&flags, &target, &body, &headers})
            VariantInit(v);
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(failed.body.size()));
        if (array) {
            void* data = nullptr;
            if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
                if (!failed.body.empty())
                    CopyMemory(data, failed.body.data(), failed.body.size());
                SafeArrayUnaccessData(array);
            }
            V_VT(&body) = VT_ARRAY | VT_UI1;
            V_ARRAY(&body) = array;
        }
        if (!failed.headers.empty()) {
            V_VT(&headers) = VT_BSTR;
            V_BSTR(&headers) = SysAllocStringLen(failed.headers.data(), static_cast<UINT>(failed.headers.size()));
        }
        const std::wstring wide = WideFromUtf8(failed.url);
        BSTR address = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        if (address)
            control->Navigate(address, &flags, &target, &body, &headers);
        SysFreeString(address);
        for (VARIANT* v : {&flags, &target, &body, &headers})
            VariantClear(v);
    }
};

RetryPage::RetryPage(Browser& browser) : impl_(std::make_unique<Impl>(browser))
{
    Impl& self = *impl_;
    self.CreateTimerWindow();
    browser.OnTopNavigation = [&self](const UnicodeString& url, const VARIANT* postData, const VARIANT* headers) {
        return self.Navigation(url, postData, headers);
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
