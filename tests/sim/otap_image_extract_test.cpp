// otap-image extract on a data folder: area 1's current copy is the one the
// boot bank bit starts (the folder's "bootbank", a flip under way counted
// once the NOR markers confirm it), the other copy the other one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/sim/host_process.h"

namespace otap_image_extract_test {

namespace {

namespace fs = std::filesystem;

const std::string kOtapImage = (fs::path(RADIO_SIM_PATH).parent_path() / "otap-image").string();

void WriteAt(const fs::path& file, uint32_t offset, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Head(const fs::path& file, size_t n) {
    std::ifstream in(file, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    return s;
}

TEST(OtapImageExtract, AreaOneFollowsTheBootBankBit) {
    const fs::path dir = fs::temp_directory_path() / ("otap_image_extract_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::ofstream(dir / "sflash.bin", std::ios::binary);
        std::ofstream(dir / "nor.bin", std::ios::binary);
    }
    fs::resize_file(dir / "sflash.bin", 0x1000000);
    fs::resize_file(dir / "nor.bin", 0x400000);
    WriteAt(dir / "sflash.bin", 0x580000, "COPY-AT-580000");
    WriteAt(dir / "sflash.bin", 0xAC0000, "COPY-AT-AC0000");
    // NOR marker words of regions 8 and 9: states 1 and 3 (one more than
    // the highest cleared bit of bits 9..0).
    WriteAt(dir / "nor.bin", 0x360000 + 0x4FFFC, std::string("\xFF\xFE", 2));
    WriteAt(dir / "nor.bin", 0x3B0000 + 0x4FFFC, std::string("\xFF\xF8", 2));
    struct Case {
        const char* bootbank;  // nullptr: no file
        const char* current;
    };
    const Case cases[] = {
        {nullptr, "COPY-AT-580000"},
        {"0", "COPY-AT-580000"},
        {"1", "COPY-AT-AC0000"},
        {"0 1 1 3", "COPY-AT-AC0000"},  // a flip the markers confirm
        {"0 1 2 3", "COPY-AT-580000"},  // a flip the markers do not confirm yet
        {"1 0 1 3", "COPY-AT-580000"},
    };
    const fs::path out = dir / "area1.bin";
    for (const Case& c : cases) {
        fs::remove(dir / "bootbank");
        if (c.bootbank != nullptr) std::ofstream(dir / "bootbank") << c.bootbank << "\n";
        for (const char* copy : {"current", "other"}) {
            fs::remove(out);
            const std::string command = kOtapImage + " extract " + dir.string() + " --area 1 --copy " + copy +
                                        " --out " + out.string() + " 2>&1; echo rc=$?";
            const std::string said = simtest::Capture(command);
            ASSERT_NE(said.find("rc=0"), std::string::npos) << said;
            const bool current = std::string(copy) == "current";
            const std::string expected =
                current ? c.current
                        : (std::string(c.current) == "COPY-AT-580000" ? "COPY-AT-AC0000" : "COPY-AT-580000");
            EXPECT_EQ(Head(out, 14), expected) << (c.bootbank ? c.bootbank : "(none)") << " " << copy;
        }
    }
    fs::remove_all(dir);
}

}  // namespace

}  // namespace otap_image_extract_test
