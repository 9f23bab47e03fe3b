#include "RetryAfterQuery.h"

#include <wininet.h>

#include <memory>

#include "Utf16.h"

namespace native {

namespace {

constexpr DWORD kTimeoutMs = 10'000; // connecting, sending and receiving, each

struct Query {
    std::wstring url;
    HWND reply;
    UINT message;
    WPARAM tag;
};

class Handle {
public:
    explicit Handle(HINTERNET h) : h_(h) {}
    ~Handle()
    {
        if (h_)
            InternetCloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HINTERNET get() const { return h_; }

private:
    HINTERNET h_;
};

bool IsHttp(const std::wstring& url)
{
    const auto starts = [&](const wchar_t* scheme) {
        const std::wstring prefix(scheme);
        return url.size() > prefix.size() && CompareStringOrdinal(url.c_str(), static_cast<int>(prefix.size()),
                                                                  prefix.c_str(), static_cast<int>(prefix.size()),
                                                                  TRUE) == CSTR_EQUAL;
    };
    return starts(L"http://") || starts(L"https://");
}

// The Retry-After of a 503 answer to a GET of `url`, or null.
std::unique_ptr<std::u8string> RetryAfterOf(const std::wstring& url)
{
    Handle session(InternetOpenW(L"Project1", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session.get())
        return nullptr;
    DWORD timeout = kTimeoutMs;
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOptionW(session.get(), option, &timeout, sizeof timeout);
    // Past every cache, without the user's cookies' prompts or a redirect followed: the
    // answer itself is what counts.
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_CACHE_WRITE |
                        INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTO_REDIRECT;
    Handle request(InternetOpenUrlW(session.get(), url.c_str(), nullptr, 0, flags, 0));
    if (!request.get())
        return nullptr;
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
        status != 503)
        return nullptr;
    wchar_t value[256];
    size = sizeof value;
    if (!HttpQueryInfoW(request.get(), HTTP_QUERY_RETRY_AFTER, value, &size, nullptr))
        return nullptr;
    return std::make_unique<std::u8string>(Utf8FromWide(std::wstring(value, size / sizeof(wchar_t))));
}

DWORD WINAPI Run(void* parameter)
{
    std::unique_ptr<Query> query(static_cast<Query*>(parameter));
    std::unique_ptr<std::u8string> value = RetryAfterOf(query->url);
    if (PostMessageW(query->reply, query->message, query->tag, reinterpret_cast<LPARAM>(value.get())))
        value.release(); // the receiver's now
    return 0;
}

} // namespace

bool AskRetryAfter(const std::wstring& url, HWND reply, UINT message, WPARAM tag)
{
    if (!IsHttp(url))
        return false;
    auto query = std::make_unique<Query>(Query{url, reply, message, tag});
    HANDLE thread = CreateThread(nullptr, 0, &Run, query.get(), 0, nullptr);
    if (!thread)
        return false;
    query.release(); // the thread's now
    CloseHandle(thread);
    return true;
}

} // namespace native
