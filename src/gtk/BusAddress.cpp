#include "BusAddress.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib.h>

namespace {

// How long an entry has to answer, from the start of its connection to the end of the
// bus's first line. A bus answers in a few milliseconds.
constexpr gint64 kAnswerTimeoutUs = G_USEC_PER_SEC;
// How long a connection to a Unix socket whose queue is full waits between tries.
constexpr gulong kFullQueueRetryUs = 10000;
// The longest first line that is read from a bus.
constexpr std::size_t kLineMax = 512;
// The length of the secret in a nonce-protected TCP bus's file.
constexpr std::size_t kNonceLength = 16;

// The environment's bus addresses that the engine hands to its D-Bus proxy.
constexpr const char* kBusVariables[] = {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"};

// A value of a D-Bus address, with its %XX escapes undone; false when an escape is bad.
bool Unescape(const std::string& value, std::string& result)
{
    result.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            result += value[i];
            continue;
        }
        if (i + 2 >= value.size())
            return false;
        const int high = g_ascii_xdigit_value(value[i + 1]);
        const int low = g_ascii_xdigit_value(value[i + 2]);
        if (high < 0 || low < 0)
            return false;
        result += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// An entry's transport ("unix", "tcp", ...) and its keys with their values unescaped; false
// when the entry is not well formed: no colon, a pair without '=' or with an empty key, a
// key given twice, or a bad escape.
bool ParseEntry(const std::string& entry, std::string& transport, std::map<std::string, std::string>& keys)
{
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    transport = entry.substr(0, colon);
    keys.clear();
    std::size_t start = colon + 1;
    while (start < entry.size()) {
        std::size_t end = entry.find(',', start);
        if (end == std::string::npos)
            end = entry.size();
        const std::string pair = entry.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        std::string value;
        if (equals == std::string::npos || equals == 0 || !Unescape(pair.substr(equals + 1), value) ||
            !keys.emplace(pair.substr(0, equals), value).second)
            return false;
        start = end + 1;
    }
    return true;
}

// The microseconds left until `deadline`, as poll() takes them; 0 once it has passed.
int MillisecondsLeft(gint64 deadline)
{
    const gint64 left = deadline - g_get_monotonic_time();
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

// Waits until `fd` is ready for `events` or `deadline` has passed; false when it has.
bool WaitFor(int fd, short events, gint64 deadline)
{
    for (;;) {
        pollfd watched{fd, events, 0};
        const int ready = poll(&watched, 1, MillisecondsLeft(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Whether the bus on the connected socket `fd` answers the first step of a client's
// authentication (after `nonce`, which a nonce-protected bus wants first) with a line of
// the protocol's own before `deadline`: an acceptance or a refusal both say that a bus is
// there.
bool BusAnswers(int fd, const std::string& nonce, gint64 deadline)
{
    std::string greeting = nonce;
    greeting += '\0';
    greeting += "AUTH EXTERNAL ";
    for (const char digit : std::to_string(getuid())) {
        static const char kHex[] = "0123456789abcdef";
        greeting += kHex[static_cast<unsigned char>(digit) >> 4];
        greeting += kHex[static_cast<unsigned char>(digit) & 15];
    }
    greeting += "\r\n";
    std::size_t sent = 0;
    while (sent < greeting.size()) {
        if (!WaitFor(fd, POLLOUT, deadline))
            return false;
        const ssize_t n = send(fd, greeting.data() + sent, greeting.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (n > 0)
            sent += static_cast<std::size_t>(n);
    }
    std::string line;
    while (line.find("\r\n") == std::string::npos) {
        if (line.size() > kLineMax || !WaitFor(fd, POLLIN, deadline))
            return false;
        char buffer[128];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (n > 0)
            line.append(buffer, static_cast<std::size_t>(n));
    }
    line.resize(line.find("\r\n"));
    const std::string command = line.substr(0, line.find(' '));
    for (const char* known : {"OK", "REJECTED", "ERROR", "DATA", "AGREE_UNIX_FD"})
        if (command == known)
            return true;
    return false;
}

// Connects a non-blocking socket to `address` and asks the bus there, before `deadline`.
// A Unix socket whose queue is full is tried again until then, as a blocking client waits.
bool AnswersAt(int family, const sockaddr* address, socklen_t length, const std::string& nonce, gint64 deadline)
{
    for (;;) {
        const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        int result = connect(fd, address, length);
        if (result != 0 && errno == EINPROGRESS && WaitFor(fd, POLLOUT, deadline)) {
            int error = 0;
            socklen_t size = sizeof error;
            result = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 ? 0 : -1;
            errno = error;
        }
        const bool full = result != 0 && errno == EAGAIN && family == AF_UNIX;
        const bool answers = result == 0 && BusAnswers(fd, nonce, deadline);
        close(fd);
        if (!full || g_get_monotonic_time() + static_cast<gint64>(kFullQueueRetryUs) >= deadline)
            return answers;
        g_usleep(kFullQueueRetryUs);
    }
}

bool UnixAnswers(const std::map<std::string, std::string>& keys, gint64 deadline)
{
    const auto path = keys.find("path");
    const auto abstract = keys.find("abstract");
    // Neither (tmpdir=, dir=, runtime= are for a server to listen on) or both at once.
    if ((path == keys.end()) == (abstract == keys.end()))
        return false;
    for (const char* serverOnly : {"tmpdir", "dir", "runtime"})
        if (keys.count(serverOnly))
            return false;
    const bool isAbstract = abstract != keys.end();
    const std::string& name = isAbstract ? abstract->second : path->second;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = isAbstract ? 1 : 0;
    if (name.empty() || name.find('\0') != std::string::npos || name.size() + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, name.data(), name.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() + (isAbstract ? 0 : 1));
    return AnswersAt(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, {}, deadline);
}

// The secret of a nonce-protected bus, from its file, which must be a regular file that
// holds it and nothing more; empty otherwise. Read without waiting, and never more than
// one byte past the secret: a device or a pipe named there holds nothing up.
std::string ReadNonce(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st;
    std::string nonce(kNonceLength + 1, '\0');
    std::size_t got = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        for (;;) {
            const ssize_t n = read(fd, nonce.data() + got, nonce.size() - got);
            if (n > 0 && (got += static_cast<std::size_t>(n)) < nonce.size())
                continue;
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
    }
    close(fd);
    if (got != kNonceLength)
        return {};
    nonce.resize(kNonceLength);
    return nonce;
}

// A name look-up in flight, with everything that it reads while it runs.
struct Lookup {
    std::string name;
    std::string service;
    addrinfo hints;
    gaicb request;
};

bool TcpAnswers(const std::map<std::string, std::string>& keys, bool withNonce, gint64 deadline)
{
    const auto host = keys.find("host");
    const auto port = keys.find("port");
    const auto family = keys.find("family");
    if (host == keys.end() || host->second.empty() || port == keys.end())
        return false;
    gchar* end = nullptr;
    const guint64 number = g_ascii_strtoull(port->second.c_str(), &end, 10);
    if (port->second.empty() || *end || number == 0 || number > 65535)
        return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    if (family != keys.end()) {
        if (family->second == "ipv4")
            hints.ai_family = AF_INET;
        else if (family->second == "ipv6")
            hints.ai_family = AF_INET6;
        else
            return false;
    }
    std::string nonce;
    if (withNonce) {
        const auto file = keys.find("noncefile");
        if (file == keys.end() || (nonce = ReadNonce(file->second)).empty())
            return false;
    }
    // A name is looked up within the same bound: a name server that does not answer is no
    // reason to wait longer. A look-up that cannot be cancelled then still uses its
    // request, which is left to it.
    auto* lookup = new Lookup{host->second, port->second, hints, {}};
    lookup->request.ar_name = lookup->name.c_str();
    lookup->request.ar_service = lookup->service.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* requests[] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0) {
        delete lookup;
        return false;
    }
    while (gai_error(&lookup->request) == EAI_INPROGRESS) {
        const gint64 left = deadline - g_get_monotonic_time();
        if (left <= 0)
            break;
        const timespec wait{static_cast<time_t>(left / G_USEC_PER_SEC), static_cast<long>((left % G_USEC_PER_SEC) * 1000)};
        const gaicb* const pending[] = {&lookup->request};
        gai_suspend(pending, 1, &wait);
    }
    if (gai_error(&lookup->request) == EAI_INPROGRESS && gai_cancel(&lookup->request) == EAI_NOTCANCELED)
        return false;
    if (gai_error(&lookup->request) != 0) {
        delete lookup;
        return false;
    }
    addrinfo* result = lookup->request.ar_result;
    delete lookup;
    bool answers = false;
    for (const addrinfo* found = result; found && !answers; found = found->ai_next)
        answers = AnswersAt(found->ai_family, found->ai_addr, found->ai_addrlen, nonce, deadline);
    freeaddrinfo(result);
    return answers;
}

bool EntryAnswers(const std::string& entry)
{
    std::string transport;
    std::map<std::string, std::string> keys;
    if (!ParseEntry(entry, transport, keys))
        return false;
    const gint64 deadline = g_get_monotonic_time() + kAnswerTimeoutUs;
    if (transport == "unix")
        return UnixAnswers(keys, deadline);
    if (transport == "tcp" || transport == "nonce-tcp")
        return TcpAnswers(keys, transport == "nonce-tcp", deadline);
    // autolaunch:, unixexec: and launchd: start a program or ask another system's service.
    return false;
}

} // namespace

std::string ReachableBusEntry(const std::string& address)
{
    std::size_t start = 0;
    while (start < address.size()) {
        std::size_t end = address.find(';', start);
        if (end == std::string::npos)
            end = address.size();
        const std::string entry = address.substr(start, end - start);
        if (!entry.empty() && EntryAnswers(entry))
            return entry;
        start = end + 1;
    }
    return {};
}

void ForgetUnreachableBuses()
{
    for (const char* variable : kBusVariables) {
        const char* address = g_getenv(variable);
        if (!address)
            continue;
        const std::string entry = ReachableBusEntry(address);
        if (entry.empty())
            g_unsetenv(variable);
        else if (entry != address)
            g_setenv(variable, entry.c_str(), TRUE);
    }
}
