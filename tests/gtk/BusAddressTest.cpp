// Which entry of a bus address the program keeps: the first that a client can use. A Unix
// socket counts only when something accepts a connection on it.

#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib.h>

#include "Sandbox.h"

namespace {

// A listening socket, and one that nothing listens on any more, in a folder of their own.
class BusAddress : public ::testing::Test {
protected:
    void SetUp() override
    {
        gchar* folder = g_dir_make_tmp("bus-XXXXXX", nullptr);
        folder_ = folder;
        g_free(folder);
        listening_ = Bind(folder_ + "/bus", true);
        closed_ = folder_ + "/ferme";
        close(Bind(closed_, false));
    }
    void TearDown() override
    {
        close(listening_);
        unlink((folder_ + "/bus").c_str());
        unlink(closed_.c_str());
        rmdir(folder_.c_str());
    }
    static int Bind(const std::string& path, bool listen)
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (listen) {
            EXPECT_EQ(::listen(fd, 1), 0);
        }
        return fd;
    }

    std::string folder_;
    std::string closed_;
    int listening_ = -1;
};

TEST_F(BusAddress, TheFirstEntryThatAnswers)
{
    const std::string bus = "unix:path=" + folder_ + "/bus";
    const struct {
        std::string address;
        std::string kept;
    } cases[] = {
        {bus, bus},
        {bus + ",guid=0123", bus + ",guid=0123"},
        {"unix:path=/nonexistent/bus", ""},
        {"unix:path=" + closed_, ""},
        {"unix:path=/nonexistent/bus;" + bus, bus},
        {"unix:path=" + closed_ + ";unix:path=/nonexistent/bus", ""},
        // An escaped value names the same socket.
        {"unix:path=" + folder_ + "/b%75s", "unix:path=" + folder_ + "/b%75s"},
        {"unix:path=" + folder_ + "/b%7", ""},
        {"unix:abstract=zelvo-nobody-listens-here", ""},
        // Only a server listens on these.
        {"unix:tmpdir=/tmp", ""},
        {"unix:runtime=yes", ""},
        // Other transports are kept as they stand.
        {"tcp:host=127.0.0.1,port=1", "tcp:host=127.0.0.1,port=1"},
        {"unix:path=/nonexistent/bus;tcp:host=h,port=2", "tcp:host=h,port=2"},
        {"", ""},
        {";;", ""},
        {"garbage", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReachableBusEntry(c.address), c.kept) << c.address;
}

} // namespace
