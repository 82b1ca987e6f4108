// The factory image of radio-sim's NOR flash: the identity block decoded as
// the settings store reads it, the protection register and the DSP program
// through the flash driver, the blank-flash rule, and radio-sim writing it
// into a new data folder.
#include "sim/factory_image.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/board/board_control.h"
#include "platform/board/nor_flash.h"
#include "platform/board/serial_flash.h"
#include "radio_hw/synth_bands.h"
#include "storage/flash.h"
#include "storage/sflash.h"
#include "system/os_identity.h"
#include "system/os_image_areas.h"
#include "system/os_spine_support.h"
#include "system/os_time.h"

namespace sim {
namespace factory_image_test {
namespace {

namespace fs = std::filesystem;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) { return (static_cast<uint32_t>(Be16(p)) << 16) | Be16(p + 2); }

// ---- the identity block as the start-up reads it

struct Identity {
    uint32_t at = 0;
    std::string board_code;
    std::optional<uint32_t> serial;
    std::optional<std::array<uint8_t, 6>> bluetooth;
    std::optional<std::string> identity_text;
};

// Region 0's bytes: the block at 256, else at 4096; its magic words, the
// board code terminated within bytes 10..41, then the record at R with its
// length in words and the fields it is long enough for.
std::optional<Identity> DecodeIdentityBlock(const std::vector<uint8_t>& region) {
    for (const uint32_t at : {256u, 4096u}) {
        const uint8_t* b = &region.at(at);
        if (Be32(b) != 0x2A2F6942 || Be32(b + 4) != 0x6262456C || Be16(b + 8) != 0x2F2A || b[10] != 'Q') {
            continue;
        }
        Identity id;
        id.at = at;
        const void* end = std::memchr(b + 10, 0, 32);
        if (end == nullptr) return id;
        id.board_code.assign(reinterpret_cast<const char*>(b + 10));
        const uint32_t r = (at + 18 + static_cast<uint32_t>(id.board_code.size())) & ~3u;
        const uint8_t* rec = &region.at(r);
        const int32_t n = 2 * static_cast<int32_t>(Be16(rec)) - 2;
        if (n > 13) id.serial = static_cast<uint32_t>(Be16(rec + 12)) | (static_cast<uint32_t>(Be16(rec + 14)) << 16);
        if (n > 35) {
            std::array<uint8_t, 6> a{};
            std::memcpy(a.data(), rec + 32, a.size());
            id.bluetooth = a;
        }
        if (n > 43) id.identity_text = std::string(reinterpret_cast<const char*>(rec + 38), 8);
        return id;
    }
    return std::nullopt;
}

// The bands that the squelch settings have a row for.
constexpr std::array<uint32_t, 10> kBandsWithSquelchRow{1, 2, 4, 6, 7, 8, 10, 12, 13, 14};

// ---- the image on the device model, read through the driver

struct ReadBack {
    std::array<uint8_t, 8192> region0;
    uint8_t dsp_head[44];
    uint8_t dsp_length[4];
    std::array<uint8_t, 4096> dsp_image;
    bool reads_ok;
    uint64_t unique_id;
    bool otp_locked;
    uint64_t otp_value;
    bool otp_write;
    uint64_t otp_value_after_write;
};
ReadBack g_read;

void ReadThread(cyg_addrword_t) {
    ReadBack& r = g_read;
    r.reads_ok = FLASH_ReadRegion(0, 0, 0, r.region0.size(), r.region0.data()) &&
                 FLASH_ReadRegion(8, 0, 0, sizeof r.dsp_head, r.dsp_head) &&
                 FLASH_ReadRegion(8, 0, 256, 4, r.dsp_length);
    const uint32_t length = Be32(r.dsp_length);
    r.reads_ok = r.reads_ok && length <= r.dsp_image.size() &&
                 FLASH_ReadRegion(8, 0, 260, length, r.dsp_image.data());
    r.unique_id = FLASH_GetDeviceUniqueId();
    r.otp_locked = OS_IsOtpLocked();
    r.otp_value = OS_ReadOtpValue();
    r.otp_write = OS_WriteOtpValue(0, 0);
    r.otp_value_after_write = OS_ReadOtpValue();
    plat::RequestStop();
}

class FactoryImage : public ::testing::Test {
protected:
    void SetUp() override {
        dev_ = plat::MapNorFlashMemory();
        spine::ClearCrash();
    }
    plat::NorFlash* dev_ = nullptr;
};

TEST_F(FactoryImage, BlockDecodesToABoardOfAKnownBandWithSquelchSettings) {
    ASSERT_TRUE(WriteFactoryImageIfBlank(*dev_));
    g_read = ReadBack{};
    spine::Boot([] {
        spine::BareStart();
        OS_TimeBaseInit();
        FLASH_ResetForTest();
        FLASH_Init();
        spine::SpawnThread(&ReadThread, 20);
    });
    ASSERT_TRUE(g_read.reads_ok);

    const std::vector<uint8_t> region(g_read.region0.begin(), g_read.region0.end());
    const std::optional<Identity> id = DecodeIdentityBlock(region);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->at, 256u);
    EXPECT_EQ(id->board_code, kFactoryBoardCode);
    EXPECT_EQ(id->serial, kFactorySerial);
    EXPECT_EQ(id->bluetooth, kFactoryBluetoothAddress);
    EXPECT_EQ(id->identity_text, std::string(kFactoryIdentityText));

    // What the identity module makes of the board code.
    OS_SetBoardCode(id->board_code.c_str());
    EXPECT_EQ(id->board_code.rfind("QXDB", 0), 0u);
    EXPECT_NE(id->board_code, "QXDB4");  // not the fall-back text
    const uint32_t band = SYNTH_BandOfCode(static_cast<uint16_t>(OS_GetBoardBandCode()));
    ASSERT_NE(band, SYNTH_BAND_UNKNOWN) << id->board_code;
    EXPECT_NE(std::find(kBandsWithSquelchRow.begin(), kBandsWithSquelchRow.end(), band),
              kBandsWithSquelchRow.end())
        << band;
    EXPECT_GE(OS_GetBoardVariantNumber(), 1u);
    EXPECT_LE(OS_GetBoardVariantNumber(), 2u);
    EXPECT_GE(OS_GetBoardKindNumber(), 1u);
    EXPECT_LE(OS_GetBoardKindNumber(), 2u);
    EXPECT_NE(*id->serial, 0u);

    // The protection register: the unique id, the value, the user words locked.
    EXPECT_EQ(g_read.unique_id, kFactoryUniqueId);
    EXPECT_NE(g_read.unique_id, 0u);
    EXPECT_TRUE(g_read.otp_locked);
    EXPECT_EQ(g_read.otp_value, kFactoryOtpValue);
    EXPECT_FALSE(g_read.otp_write);
    EXPECT_EQ(g_read.otp_value_after_write, kFactoryOtpValue);
    EXPECT_EQ(dev_->PeekProtection(0x100), 0xFFFD);

    // The DSP program: header text, a length in whole words, the words.
    EXPECT_EQ(std::memcmp(g_read.dsp_head, "*/iBbbEl/*", 10), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(g_read.dsp_head + 10), kDspImageText);
    const uint32_t length = Be32(g_read.dsp_length);
    EXPECT_EQ(length, 4 * kDspImageWords);
    EXPECT_EQ(length % 4, 0u);
    EXPECT_EQ(Be32(&g_read.dsp_image[0]), kDspImageMagic);
    EXPECT_EQ(Be32(&g_read.dsp_image[4]), length / 4);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; i += 4) sum += Be32(&g_read.dsp_image[i]);
    EXPECT_EQ(sum, 0u);
    EXPECT_EQ(dev_->PeekByte(FLASH_GetRegion(8)->device_offset + 260 + length), 0xFF);
}

TEST_F(FactoryImage, OnlyABlankDeviceIsWritten) {
    struct Case {
        const char* name;
        void (*touch)(plat::NorFlash&);
        bool written;
    };
    const Case cases[] = {
        {"blank", [](plat::NorFlash&) {}, true},
        {"a word in the last sector", [](plat::NorFlash& d) { d.PokeWord(plat::NorFlash::kSize - 2, 0xFFFE); }, false},
        {"an error log only", [](plat::NorFlash& d) { d.PokeWord(0x8000, 0x0108); }, false},
        {"a protection word only", [](plat::NorFlash& d) { d.PokeProtection(0x118, 0x1234); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::NorFlash& d = *plat::MapNorFlashMemory();
        c.touch(d);
        EXPECT_EQ(NorFlashBlank(d), c.written);
        EXPECT_EQ(WriteFactoryImageIfBlank(d), c.written);
        EXPECT_EQ(d.PeekByte(256) == '*', c.written);
        EXPECT_EQ(d.PeekProtection(0x100) == kFactoryLockWord, c.written);
        // Written once, the device is no longer blank: a second call keeps it.
        EXPECT_FALSE(WriteFactoryImageIfBlank(d));
    }
}

// ---- radio-sim and its data folder

std::string RunSim(const std::string& args) {
    const std::string cmd = std::string(RADIO_SIM_PATH) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
    return out;
}

std::vector<uint8_t> FileBytes(const fs::path& path, uint32_t offset, uint32_t count) {
    std::vector<uint8_t> v(count);
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(v.data()), count);
    return v;
}

TEST(RadioSimFactoryImage, NewDataFolderGetsTheImageOnceAndTheFirmwareRunsOnIt) {
    std::string pattern = (fs::path(testing::TempDir()) / "radio-factory-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path nor = dir / "nor.bin";

    const std::string first = RunSim("--data " + dir.string() + " --fast --seconds 3");
    EXPECT_NE(first.find("provision: blank NOR flash: factory image written"), std::string::npos)
        << first;
    const std::vector<uint8_t> block = FactoryIdentityBlock();
    EXPECT_EQ(FileBytes(nor, 256, static_cast<uint32_t>(block.size())), block);
    const std::vector<uint8_t> dsp = DspRegionImage();
    EXPECT_EQ(FileBytes(nor, 0x360000, static_cast<uint32_t>(dsp.size())), dsp);
    // The tagged block at the start of region 1, read at start without a report.
    const std::vector<uint8_t> tagged = TaggedBlockImage();
    EXPECT_EQ(FileBytes(nor, 0x2000, static_cast<uint32_t>(tagged.size())), tagged);
    EXPECT_LE(tagged.size(), 0x1000u);
    EXPECT_EQ(first.find("error report"), std::string::npos) << first;
    // The firmware formatted its error log in region 4 beside it.
    const std::vector<uint8_t> header{1, 8, 0, 0, 0x83, 0x50, 0x13, 0xA3};
    EXPECT_EQ(FileBytes(nor, 0x8000, 8), header);

    const std::string second = RunSim("--data " + dir.string() + " --fast --seconds 1");
    EXPECT_EQ(second.find("factory image written"), std::string::npos) << second;
    EXPECT_EQ(FileBytes(nor, 256, static_cast<uint32_t>(block.size())), block);
    fs::remove_all(dir);
}

// ---- the serial flash and the identity texts

// The start-up steps of the serial flash, the image areas and the firmware
// header on the mapped devices, in one boot that then stops.
plat::RunEnd StartSteps() {
    return spine::Boot([] {
        spine::BareStart();
        FLASH_ResetForTest();
        FLASH_Init();
        SF_Init();
        OS_ImageAreasInit();
        OS_ImageAreasReadTexts();
        OS_ReadFirmwareHeader();
        plat::RequestStop();
    });
}

class FactorySerialFlash : public ::testing::Test {
protected:
    void SetUp() override {
        spine::MapRam();
        nor = plat::MapNorFlashMemory();
        sflash = plat::MapSerialFlashMemory();
        WriteFactoryImage(*nor);
        ASSERT_TRUE(WriteSerialFlashFactoryImageIfBlank(*sflash));
        OS_SetFirmwareVersion("Q", "Unknown");
        OS_SetFirmwareSlot(0);
        spine::ClearCrash();
    }
    void ExpectFactoryStart() {
        EXPECT_EQ(StartSteps(), plat::RunEnd::kStopped);
        EXPECT_EQ(spine::Crash().count, 0u);
        EXPECT_EQ(SF_GetSize(), 0x1000000u);
        EXPECT_EQ(std::string(OS_GetFirmwareText()), std::string(kFirmwareName) + "_" + kFirmwareVersion);
        OS_FirmwareVersion v{};
        EXPECT_TRUE(OS_ParseFirmwareVersion(&v));
        EXPECT_EQ(v.kind, OS_FW_VERSION_RELEASE);
        // The text is the one a release's version check asks for, so that a
        // release made for this firmware passes it.
        char want[64];
        std::snprintf(want, sizeof want, "%s_%u.%02u.%02u.%04u", kFirmwareName, static_cast<unsigned>(v.major),
                      static_cast<unsigned>(v.minor), static_cast<unsigned>(v.patch), static_cast<unsigned>(v.build));
        EXPECT_STREQ(OS_GetFirmwareText(), want);
        EXPECT_EQ(OS_GetFirmwareSlot(), 1u);
        EXPECT_STREQ(OS_GetImageAreaText(0), kSerialFlashIdentityText);
        EXPECT_STREQ(OS_GetImageAreaText(1), kNorIdentityText);
        EXPECT_EQ(OS_GetImageAreaTextFlag(), 0u);
    }
    plat::NorFlash* nor = nullptr;
    plat::SerialFlash* sflash = nullptr;
};

TEST_F(FactorySerialFlash, StartReadsTheHeaderAndBothTexts) {
    const std::vector<uint8_t> header = FirmwareHeaderImage();
    for (const uint32_t at : kFirmwareHeaderAddresses) {
        std::vector<uint8_t> got(header.size());
        sflash->PeekBytes(at, got.data(), static_cast<uint32_t>(got.size()));
        EXPECT_EQ(got, header);
    }
    EXPECT_EQ(sflash->PeekByte(kSerialFlashTextFlagAddress), 0xFF);
    EXPECT_FALSE(WriteSerialFlashFactoryImageIfBlank(*sflash));  // written once
    ExpectFactoryStart();
    // The other firmware copy carries the same header.
    plat::BoardControl().SetBootBank(true);
    EXPECT_EQ(StartSteps(), plat::RunEnd::kStopped);
    EXPECT_EQ(OS_GetFirmwareSlot(), 2u);
    EXPECT_EQ(std::string(OS_GetFirmwareText()), std::string(kFirmwareName) + "_" + kFirmwareVersion);
    plat::BoardControl().SetBootBank(false);
}

// A power cut while a serial-flash page program runs: the power-on tears
// it, and the next start probes the device and reads the header and texts
// as before.
TEST_F(FactorySerialFlash, StartAfterAPowerCutDuringAProgram) {
    for (unsigned op = 0; op < 3; ++op) {
        SCOPED_TRACE(op);
        static unsigned left = 0;
        left = op;
        plat::SetSerialFlashOperationStartHook([](const plat::SflashOpRecord& r) {
            if (r.kind == 'P' && left-- == 0) plat::RequestStop();
        });
        const plat::RunEnd end = spine::Boot([] {
            spine::BareStart();
            SF_Init();
            spine::SpawnThread([](cyg_addrword_t) {
                uint8_t data[600];
                std::memset(data, 0x00, sizeof data);
                FLASH_SerialFlashProgram(0x80100, data, sizeof data);  // image area 1
            });
        });
        plat::SetSerialFlashOperationStartHook(nullptr);
        EXPECT_EQ(end, plat::RunEnd::kStopped);
        EXPECT_TRUE(sflash->Busy());
        const std::vector<std::string> torn = sflash->PowerOnAfterCut();
        ASSERT_EQ(torn.size(), 1u);
        EXPECT_EQ(torn[0], "program of page 0x" + std::string(op == 0 ? "080100" : op == 1 ? "080200" : "080300"));
        EXPECT_FALSE(sflash->Busy());
        ExpectFactoryStart();
        EXPECT_EQ(sflash->protocol_faults(), 0u) << sflash->last_fault();
    }
}

TEST(RadioSimFactoryImage, SerialFlashFileGetsItsImageAndTheBootNamesTheFirmware) {
    std::string pattern = (fs::path(testing::TempDir()) / "radio-sflash-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path sflash = dir / "sflash.bin";
    const std::string firmware_line = std::string("firmware ") + kFirmwareName + "_" + kFirmwareVersion + ", slot 1";

    const std::string first = RunSim("--data " + dir.string() + " --fast --seconds 3");
    EXPECT_NE(first.find("provision: blank serial flash: factory image written"), std::string::npos) << first;
    EXPECT_NE(first.find(firmware_line), std::string::npos) << first;
    EXPECT_EQ(first.find("error report"), std::string::npos) << first;
    EXPECT_EQ(fs::file_size(sflash), plat::SerialFlash::kImageBytes);
    const std::vector<uint8_t> header = FirmwareHeaderImage();
    for (const uint32_t at : kFirmwareHeaderAddresses) {
        EXPECT_EQ(FileBytes(sflash, at, static_cast<uint32_t>(header.size())), header);
    }
    const std::vector<uint8_t> text = FileBytes(sflash, kSerialFlashTextAddress, sizeof kSerialFlashIdentityText);
    EXPECT_EQ(0, std::memcmp(text.data(), kSerialFlashIdentityText, sizeof kSerialFlashIdentityText));
    EXPECT_EQ(FileBytes(sflash, kSerialFlashTextFlagAddress, 1), std::vector<uint8_t>{0xFF});
    const std::vector<uint8_t> nor_text = FileBytes(dir / "nor.bin", 0x1100A, sizeof kNorIdentityText);
    EXPECT_EQ(0, std::memcmp(nor_text.data(), kNorIdentityText, sizeof kNorIdentityText));

    // A data folder from before the serial flash: the file appears on the
    // next run, with its contents.
    fs::remove(sflash);
    const std::string second = RunSim("--data " + dir.string() + " --fast --seconds 1");
    EXPECT_NE(second.find("provision: blank serial flash: factory image written"), std::string::npos) << second;
    EXPECT_NE(second.find(firmware_line), std::string::npos) << second;
    EXPECT_EQ(second.find("error report"), std::string::npos) << second;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace factory_image_test
}  // namespace sim
