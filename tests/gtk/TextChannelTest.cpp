// What the program accepts as a text sent by its web process, in UTF-8 or in the ANSI code
// page: exactly the announced bytes of a regular file sealed against shrinking, and nothing
// else.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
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

TEST(SentText, InTheAnsiCodePageTheAnnouncedBytesLent)
{
    // Several huge pages long, and not a whole number of them.
    std::string bytes = std::string("d\xE9" "but\0fin", 8);
    while (bytes.size() < (5u << 20) + 12345)
        bytes += "Cl\xE9 \xE0 molette \xAB sp\xE9" "ciale \xBB;3\r\n";
    HeldAnsiText text(AnsiString("avant"));
    {
        Fd file{MemoryFile(bytes)};
        ASSERT_TRUE(ReadSentAnsiText(file.fd, bytes.size(), text));
    }
    EXPECT_TRUE(text == bytes);

    Fd empty{MemoryFile("")};
    EXPECT_TRUE(ReadSentAnsiText(empty.fd, 0, text));
    EXPECT_TRUE(text.empty());
}

TEST(SentText, AnythingElseIsRefused)
{
    // Both readers refuse the same.
    const struct {
        const char* what;
        bool (*read)(int, std::uint64_t);
    } readers[] = {
        {"UTF-8", [](int fd, std::uint64_t size) {
             PageValue::LentText text;
             return ReadSentText(fd, size, text);
         }},
        {"ANSI", [](int fd, std::uint64_t size) {
             HeldAnsiText text;
             return ReadSentAnsiText(fd, size, text);
         }},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.what);
        Fd file{MemoryFile("douze octets")};
        EXPECT_FALSE(reader.read(file.fd, 11)) << "shorter than announced";
        EXPECT_FALSE(reader.read(file.fd, 13)) << "longer than announced";

        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        Fd pipeReader{ends[0]}, writer{ends[1]};
        ASSERT_EQ(write(writer.fd, "abc", 3), 3);
        EXPECT_FALSE(reader.read(pipeReader.fd, 3)) << "a pipe";

        // Its writer could shrink it under the reader.
        Fd unsealed{MemoryFile("douze octets", 0)};
        EXPECT_FALSE(reader.read(unsealed.fd, 12)) << "not sealed";
        Fd growable{MemoryFile("douze octets", F_SEAL_GROW | F_SEAL_WRITE)};
        EXPECT_FALSE(reader.read(growable.fd, 12)) << "not sealed against shrinking";

        Fd folder{open("/", O_RDONLY | O_DIRECTORY)};
        EXPECT_FALSE(reader.read(folder.fd, 0)) << "a folder";
        EXPECT_FALSE(reader.read(-1, 0)) << "no file at all";
    }
}

} // namespace
