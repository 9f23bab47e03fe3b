// Which entry of a bus address the program keeps: the first, in their order, through which a
// client reaches a bus that answers the first step of its authentication.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <cstdio>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <glib.h>

#include "BusAddress.h"

namespace {

// A server on a listening socket of its own, which takes every connection and, by its
// kind, answers as a bus does, closes it at once, or says nothing.
class FakeBus {
public:
    enum class Kind { Accepts, Rejects, Closes, Silent };

    FakeBus(int listening, Kind kind, std::string nonce = {})
        : listening_(listening), kind_(kind), nonce_(std::move(nonce))
    {
        EXPECT_EQ(pipe(stop_), 0);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeBus()
    {
        (void)!write(stop_[1], "x", 1);
        thread_.join();
        for (const int fd : held_)
            close(fd);
        close(stop_[0]);
        close(stop_[1]);
        close(listening_);
    }
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;

    // The greetings that reached this bus: what each client sent before its first line ended.
    std::vector<std::string> Greetings()
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        return greetings_;
    }

private:
    void Serve()
    {
        for (;;) {
            pollfd watched[] = {{listening_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(watched, 2, -1) < 0 || (watched[1].revents & POLLIN))
                return;
            const int fd = accept(listening_, nullptr, nullptr);
            if (fd >= 0)
                Answer(fd);
        }
    }
    void Answer(int fd)
    {
        if (kind_ == Kind::Closes) {
            close(fd);
            return;
        }
        if (kind_ == Kind::Silent) {
            held_.push_back(fd);
            return;
        }
        std::string got;
        char buffer[256];
        while (got.find("\r\n") == std::string::npos) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            greetings_.push_back(got);
        }
        // A server with a nonce drops a client that does not send it first.
        if (got.compare(0, nonce_.size(), nonce_) == 0) {
            const std::string reply = kind_ == Kind::Accepts ? "OK 0123456789abcdef0123456789abcdef\r\n"
                                                             : "REJECTED EXTERNAL DBUS_COOKIE_SHA1\r\n";
            (void)!write(fd, reply.data(), reply.size());
        }
        close(fd);
    }

    int listening_;
    Kind kind_;
    std::string nonce_;
    int stop_[2] = {-1, -1};
    std::vector<int> held_;
    std::vector<std::string> greetings_;
    std::mutex mutex_;
    std::thread thread_;
};

class BusAddress : public ::testing::Test {
protected:
    void SetUp() override
    {
        gchar* folder = g_dir_make_tmp("bus-XXXXXX", nullptr);
        folder_ = folder;
        g_free(folder);
        closed_ = folder_ + "/ferme";
        close(BindUnix(closed_));
    }
    void TearDown() override
    {
        buses_.clear();
        for (const char* name : {"bus", "rejette", "raccroche", "muet", "plein", "ferme", "nonce", "nonce-long"})
            unlink((folder_ + "/" + name).c_str());
        rmdir(folder_.c_str());
    }
    static int BindUnix(const std::string& path)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }
    // A bus of `kind` on a Unix socket named `name` in the test's folder; its address.
    std::string UnixBus(const std::string& name, FakeBus::Kind kind)
    {
        const int fd = BindUnix(folder_ + "/" + name);
        EXPECT_EQ(listen(fd, 8), 0);
        buses_.push_back(std::make_unique<FakeBus>(fd, kind));
        return "unix:path=" + folder_ + "/" + name;
    }
    // A bus of `kind` on the loopback's TCP port that the system gives; the port.
    int TcpBus(FakeBus::Kind kind, std::string nonce = {})
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(fd, 8), 0);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        buses_.push_back(std::make_unique<FakeBus>(fd, kind, std::move(nonce)));
        return ntohs(address.sin_port);
    }
    // A TCP port of the loopback that nothing listens on.
    static int ClosedPort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return ntohs(address.sin_port);
    }

    std::string folder_;
    std::string closed_;
    std::vector<std::unique_ptr<FakeBus>> buses_;
};

TEST_F(BusAddress, KeepsTheFirstEntryThatReachesABus)
{
    using Kind = FakeBus::Kind;
    const std::string bus = UnixBus("bus", Kind::Accepts);
    const std::string rejects = UnixBus("rejette", Kind::Rejects);
    const std::string closes = UnixBus("raccroche", Kind::Closes);
    const std::string silent = UnixBus("muet", Kind::Silent);
    const std::string tcp = "tcp:host=127.0.0.1,port=" + std::to_string(TcpBus(Kind::Rejects));
    const std::string tcpSilent = "tcp:host=127.0.0.1,port=" + std::to_string(TcpBus(Kind::Silent));
    const std::string tcpClosed = "tcp:host=127.0.0.1,port=" + std::to_string(ClosedPort());
    const std::string nonce = "0123456789abcdef";
    const std::string nonceFile = folder_ + "/nonce";
    ASSERT_TRUE(g_file_set_contents(nonceFile.c_str(), nonce.data(), static_cast<gssize>(nonce.size()), nullptr));
    const std::string longNonceFile = folder_ + "/nonce-long";
    ASSERT_TRUE(g_file_set_contents(longNonceFile.c_str(), (nonce + "x").c_str(), -1, nullptr));
    const std::string nonceTcp = "nonce-tcp:host=127.0.0.1,port=" + std::to_string(TcpBus(Kind::Accepts, nonce));
    const struct {
        std::string address;
        std::string kept;
    } cases[] = {
        {bus, bus},
        {bus + ",guid=0123", bus + ",guid=0123"},
        // Either answer says that a bus is there.
        {rejects, rejects},
        {"unix:path=/nonexistent/bus", ""},
        {"unix:path=" + closed_, ""},
        // Taking the connection is not enough: the bus must answer.
        {closes, ""},
        {silent, ""},
        {silent + ";" + bus, bus},
        {"unix:path=/nonexistent/bus;" + bus, bus},
        {"unix:path=" + closed_ + ";unix:path=/nonexistent/bus", ""},
        // The first that answers, whatever follows it.
        {bus + ";" + rejects, bus},
        {rejects + ";" + bus, rejects},
        {"unix:path=/nonexistent/bus;" + silent + ";" + closes + ";" + rejects + ";" + bus, rejects},
        // An escaped value names the same socket.
        {"unix:path=" + folder_ + "/b%75s", "unix:path=" + folder_ + "/b%75s"},
        {"unix:path=" + folder_ + "/b%7", ""},
        {"unix:abstract=zelvo-nobody-listens-here", ""},
        // Only a server listens on these, or they say two things at once.
        {"unix:tmpdir=/tmp", ""},
        {"unix:runtime=yes", ""},
        {bus + ",abstract=zelvo", ""},
        {bus + ",path=/nonexistent/bus", ""},
        // TCP is tried as Unix sockets are, and an entry that answers after it is kept.
        {tcp, tcp},
        {tcp + ",family=ipv4", tcp + ",family=ipv4"},
        {tcp + ",family=ipv6", ""},
        {tcpClosed, ""},
        {tcpSilent, ""},
        {tcpClosed + ";" + bus, bus},
        {tcpSilent + ";" + bus, bus},
        {"tcp:host=127.0.0.1", ""},
        {"tcp:host=127.0.0.1,port=0", ""},
        {"tcp:host=127.0.0.1,port=99999", ""},
        {nonceTcp + ",noncefile=" + nonceFile, nonceTcp + ",noncefile=" + nonceFile},
        {nonceTcp + ",noncefile=" + folder_ + "/absent", ""},
        // A nonce file that is no file, or holds more than the secret.
        {nonceTcp + ",noncefile=/dev/zero", ""},
        {nonceTcp + ",noncefile=" + folder_, ""},
        {nonceTcp + ",noncefile=" + longNonceFile, ""},
        {nonceTcp, ""},
        // Transports that only a program started for them reaches, or none here.
        {"autolaunch:", ""},
        {"unixexec:path=/bin/true", ""},
        {"launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET", ""},
        {"", ""},
        {";;", ""},
        {"garbage", ""},
        {"unix:path", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReachableBusEntry(c.address), c.kept) << c.address;
}

TEST_F(BusAddress, TheGreetingIsTheStartOfAClientsAuthentication)
{
    const std::string bus = UnixBus("bus", FakeBus::Kind::Accepts);
    ASSERT_EQ(ReachableBusEntry(bus), bus);
    std::string expected(1, '\0');
    expected += "AUTH EXTERNAL ";
    for (const char digit : std::to_string(getuid())) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(digit));
        expected += hex;
    }
    expected += "\r\n";
    EXPECT_EQ(buses_.back()->Greetings(), std::vector<std::string>{expected});
}

TEST_F(BusAddress, ASocketWhoseQueueIsFullAndNeverTakenIsNoBus)
{
    // Nothing ever takes the connections of this one.
    const int fd = BindUnix(folder_ + "/plein");
    ASSERT_EQ(listen(fd, 0), 0);
    std::vector<int> waiting;
    for (int i = 0; i < 4; ++i) {
        const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        (folder_ + "/plein").copy(address.sun_path, sizeof address.sun_path - 1);
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        waiting.push_back(client);
    }
    const std::string bus = UnixBus("bus", FakeBus::Kind::Accepts);
    EXPECT_EQ(ReachableBusEntry("unix:path=" + folder_ + "/plein;" + bus), bus);
    for (const int client : waiting)
        close(client);
    close(fd);
}

} // namespace
