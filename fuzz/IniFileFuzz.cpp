// Feeds arbitrary bytes to the initialization-file reader and the profile checks, and
// holds the reader to two promises: rewriting a file is stable (what we write reads back
// to the same text), and a key just set reads back as set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/IniFile.h"
#include "config/Profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    qm::IniFile ini = qm::IniFile::parse(input);

    const std::string once = ini.text();
    if (qm::IniFile::parse(once).text() != once)
        std::abort();

    qm::Profile profile;
    qm::ProfileProblem problem;
    (void)qm::parseProfile(ini, profile, problem);
    (void)qm::parseIniList(input);
    (void)qm::parseIniInt(input);
    (void)qm::parseIniReal(input);

    ini.set("GLOBALPARAMETER", "GUIROW", "3");
    ini.set("FUZZ", "KEY", "value");
    const qm::IniFile again = qm::IniFile::parse(ini.text());
    if (again.get("globalparameter", "guirow") != "3" || again.get("fuzz", "key") != "value")
        std::abort();
    return 0;
}
