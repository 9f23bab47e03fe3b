// What the program accepts as a text sent by its web process: exactly the announced bytes
// of a regular file sealed against shrinking, and nothing else.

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

// A memory file with `bytes`, sealed as the web process extension seals it.
int MemoryFile(const std::string& bytes, unsigned seals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL)
{
    const int fd = memfd_create("test-text", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (seals) {
        EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
    }
    return fd;
}

TEST(SentText, TheAnnouncedBytesOfARegularFile)
{
    const std::string bytes = std::string("d\xC3\xA9" "but\0fin", 9) + std::string(200000, 'x');
    PageValue::LentText text;
    {
        Fd file{MemoryFile(bytes)};
        ASSERT_TRUE(ReadSentText(file.fd, bytes.size(), text));
    }
    // Read where it lies, also once the file's descriptor is closed.
    EXPECT_TRUE(std::string(text.text.begin(), text.text.end()) == bytes);

    Fd empty{MemoryFile("")};
    EXPECT_TRUE(ReadSentText(empty.fd, 0, text));
    EXPECT_TRUE(text.text.empty());
}

TEST(SentText, AnythingElseIsRefused)
{
    Fd file{MemoryFile("douze octets")};
    PageValue::LentText text;
    EXPECT_FALSE(ReadSentText(file.fd, 11, text)) << "shorter than announced";
    EXPECT_FALSE(ReadSentText(file.fd, 13, text)) << "longer than announced";

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    Fd reader{ends[0]}, writer{ends[1]};
    ASSERT_EQ(write(writer.fd, "abc", 3), 3);
    EXPECT_FALSE(ReadSentText(reader.fd, 3, text)) << "a pipe";

    // Its writer could shrink it under the reader.
    Fd unsealed{MemoryFile("douze octets", 0)};
    EXPECT_FALSE(ReadSentText(unsealed.fd, 12, text)) << "not sealed";
    Fd growable{MemoryFile("douze octets", F_SEAL_GROW | F_SEAL_WRITE)};
    EXPECT_FALSE(ReadSentText(growable.fd, 12, text)) << "not sealed against shrinking";

    Fd folder{open("/", O_RDONLY | O_DIRECTORY)};
    EXPECT_FALSE(ReadSentText(folder.fd, 0, text)) << "a folder";
    EXPECT_FALSE(ReadSentText(-1, 0, text)) << "no file at all";
}

} // namespace
