// The settings reader and LoadSettings, on any file content.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "Fixture.h"
#include "FuzzCommon.h"
#include "IniFile.h"
#include "SysUtils.h"

namespace {

const std::filesystem::path& SettingsPath()
{
    static const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                              ("zelvo-fuzz-settings-" + std::to_string(getpid()) + ".ini");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const TMemIniFile ini = TMemIniFile::FromBytes(bytes);
    for (const char8_t* section : {u8"General", u8"Utilisateur", u8""}) {
        bool answered = false;
        for (const char8_t* key : {u8"Version", u8"Identifiant", u8"MDP", u8""}) {
            const UnicodeString value = ini.ReadString(section, key, u8"<none>");
            FUZZ_CHECK(IsValidUtf8(value));
            FUZZ_CHECK(value.find(u8'\0') == UnicodeString::npos);
            FUZZ_CHECK(value.find_first_of(u8"\r\n") == UnicodeString::npos);
            // The key is there when the default does not come back, whichever it is.
            answered = answered || value != u8"<none>" || ini.ReadString(section, key, u8"<autre>") != u8"<autre>";
        }
        // A key is a line with '=', a section a line with '[' (in every encoding the file
        // may have, those are bytes of their own). That a section whose first key has no
        // name is not present, although it answers for its keys, the unit tests show.
        if (answered)
            FUZZ_CHECK(bytes.find('=') != std::string::npos && bytes.find('[') != std::string::npos);
        if (ini.SectionExists(section))
            FUZZ_CHECK(bytes.find('[') != std::string::npos);
    }

    {
        std::FILE* file = std::fopen(SettingsPath().c_str(), "wb");
        FUZZ_CHECK(file != nullptr);
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    WindowFixture f;
    f.window->LoadSettings(FileNameOf(SettingsPath()));
    const TIniFile same(FileNameOf(SettingsPath()));
    FUZZ_CHECK(TFrmNavigProbe::VersionRead(*f.window) == UnicodeToAnsi(same.ReadString(u8"General", u8"Version", u8"0")));
    if (!same.SectionExists(u8"Utilisateur"))
        FUZZ_CHECK(TFrmNavigProbe::UserId(*f.window).empty() && TFrmNavigProbe::Password(*f.window).empty());
    // Each input's file goes with it: the fuzzer ends without running exit handlers.
    std::remove(SettingsPath().c_str());
    return 0;
}
