// A release through radio-sim --otap-server, made by the host tools'
// libraries against a new data folder's factory images: the manifest, a
// BZDIFF40 patch for area 1 (the firmware), a zlib image for area 2 (the
// DSP) and a raw image for area 0, delivered over dial-up. The radio's
// scheduler applies each file to its area's other copy, copies and checks
// the rest, and leaves both bank pairs' other copies ready to activate.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/flash.h"
#include "tests/sim/run_sim.h"
#include "tools/otap/otap_diff.h"
#include "tools/otap/otap_image_lib.h"
#include "tools/otap/otap_pack.h"

namespace otap_release_test {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadAt(const fs::path& p, uint32_t offset, uint32_t n) { return simtest::ReadFileAt(p.string(), offset, n); }

void Write(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

uint16_t Marker(const fs::path& p, uint32_t offset) {
    const Bytes b = ReadAt(p, offset, 2);
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

}  // namespace

TEST(OtapRelease, PatchZlibAndRawImagesReachTheOtherCopies) {
    const fs::path dir = fs::temp_directory_path() / ("otap-release-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path data = dir / "data";
    const std::string cfg = std::string(CODEPLUG_SOURCE_DIR) + "/otap.cfg";
    const simtest::Result first = simtest::RunSim("--fast --seconds 3 --data " + data.string() + " --codeplug " + cfg);
    ASSERT_EQ(first.exit_code, 0) << first.out;

    // Area 1's current copy (the boot bank bit is clear: 0x580000) is the
    // patch's old content; the new firmware keeps most of its section.
    const Bytes old1 = ReadAt(data / "sflash.bin", 0x580000, 0x540000);
    Bytes payload(old1.begin() + 256, old1.begin() + 256 + 0x10000);
    for (size_t i = 100; i < payload.size(); i += 997) payload[i] ^= 0x5A;
    payload.insert(payload.begin() + 0x4000, 512, 0x42);
    Bytes new1, new2, new0;
    std::string error;
    ASSERT_TRUE(otapimage::Build({1, "QXRADIO01_1.0.0.2", {{256, payload}}}, &new1, &error)) << error;
    ASSERT_TRUE(otapimage::Build({2, "QXDSP_1.0.0.2", {{256, otapimage::Filler(8192, 9)}}}, &new2, &error)) << error;
    ASSERT_TRUE(otapimage::Build({0, "QXSTORE_1.0.0.2", {{0x7E000, otapimage::Filler(2048, 5)}}}, &new0, &error))
        << error;
    Bytes patch;
    ASSERT_TRUE(otapdiff::MakePatch(old1, new1, patch, error)) << error;
    EXPECT_LT(patch.size(), 8000u);

    // Area 0's raw component carries only the bytes from 0x7E000 on: the
    // rest of the erased copy stays as it is.
    const Bytes tail0(new0.begin() + 0x7E000, new0.end());
    const struct {
        uint32_t sufi;
        uint8_t encoding, area;
        uint32_t offset;
        Bytes payload;
    } files[] = {
        {0x3001, otappack::kPatch, 1, 0, patch},
        {0x3002, otappack::kZlib, 2, 0, new2},
        {0x3003, otappack::kRaw, 0, 0x7E000, tail0},
    };
    otappack::Manifest m;
    std::vector<uint32_t> sufis;
    for (const auto& f : files) {
        Write(dir / otappack::DatName(f.sufi),
              otappack::File(f.sufi, 0, otappack::ComponentData(f.encoding, f.area, f.offset, f.payload)));
        m.entries.push_back({f.sufi, {}});
        sufis.push_back(f.sufi);
    }
    Write(dir / otappack::DatName(0x2000), otappack::File(0x2000, 2, otappack::ManifestBody(m)));
    const std::string scenario = otappack::Scenario(0x2000, sufis, 512, 10, 0) + "wait 30\nsay end\n";
    Write(dir / "release.otap", Bytes(scenario.begin(), scenario.end()));

    const simtest::Result run = simtest::RunSim("--fast --seconds 90 --data " + data.string() + " --otap-server " +
                                                (dir / "release.otap").string());
    ASSERT_EQ(run.exit_code, 0) << run.out;
    for (const char* sufi : {"00002000", "00003001", "00003002", "00003003"}) {
        EXPECT_NE(run.out.find(std::string("scenario: file ") + sufi + " delivered"), std::string::npos) << sufi;
    }
    EXPECT_NE(run.out.find("otap-server: scenario: end"), std::string::npos) << run.out;

    // The other copies hold the new images: area 1 at 0xAC0000, area 2 in
    // NOR region 9, area 0 in store area 2.
    EXPECT_EQ(ReadAt(data / "sflash.bin", 0xAC0000, uint32_t(new1.size())), new1);
    const uint32_t region9 = FLASH_GetRegion(9)->device_offset;
    EXPECT_EQ(ReadAt(data / "nor.bin", region9, uint32_t(new2.size())), new2);
    EXPECT_EQ(ReadAt(data / "sflash.bin", 0x100000 + 0x7E000, uint32_t(tail0.size())), tail0);
    std::string why;
    EXPECT_TRUE(otapimage::Check(1, ReadAt(data / "sflash.bin", 0xAC0000, 0x540000), &why)) << why;
    // Both other markers load-ready (state 1): the release is ready to
    // activate.
    EXPECT_EQ(otapimage::MarkerState(Marker(data / "nor.bin", region9 + 0x4FFFC)), 1);
    EXPECT_EQ(otapimage::MarkerState(Marker(data / "sflash.bin", 0x100000 + 0x7FFFC)), 1);
    fs::remove_all(dir);
}

}  // namespace otap_release_test
