// What the program accepts as a text sent by its web process: exactly the announced bytes
// of a regular file, and nothing else.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "TextChannel.h"

namespace {

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

int MemoryFile(const std::string& bytes)
{
    const int fd = memfd_create("test-text", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return fd;
}

TEST(SentText, TheAnnouncedBytesOfARegularFile)
{
    const std::string bytes = std::string("d\xC3\xA9" "but\0fin", 9) + std::string(200000, 'x');
    Fd file{MemoryFile(bytes)};
    UnicodeString text;
    ASSERT_TRUE(ReadSentText(file.fd, bytes.size(), text));
    EXPECT_TRUE(std::string(text.begin(), text.end()) == bytes);

    Fd empty{MemoryFile("")};
    EXPECT_TRUE(ReadSentText(empty.fd, 0, text));
    EXPECT_TRUE(text.empty());
}

TEST(SentText, AnythingElseIsRefused)
{
    Fd file{MemoryFile("douze octets")};
    UnicodeString text;
    EXPECT_FALSE(ReadSentText(file.fd, 11, text)) << "shorter than announced";
    EXPECT_FALSE(ReadSentText(file.fd, 13, text)) << "longer than announced";

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    Fd reader{ends[0]}, writer{ends[1]};
    ASSERT_EQ(write(writer.fd, "abc", 3), 3);
    EXPECT_FALSE(ReadSentText(reader.fd, 3, text)) << "a pipe";

    Fd folder{open("/", O_RDONLY | O_DIRECTORY)};
    EXPECT_FALSE(ReadSentText(folder.fd, 0, text)) << "a folder";
    EXPECT_FALSE(ReadSentText(-1, 0, text)) << "no file at all";
}

} // namespace
