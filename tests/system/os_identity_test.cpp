// Board identity, the one-time-programmable value and the firmware version:
// board code numbers, firmware text and version parsing, the firmware header
// read from the serial flash of the running firmware copy, the OTP value
// through the NOR flash's protection register.
#include "system/os_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "hal/hal_io.h"
#include "os_spine_support.h"
#include "platform/board/board_control.h"
#include "platform/board/serial_flash.h"
#include "storage/flash.h"
#include "storage/sflash.h"
#include "system/os_crash.h"

namespace os_identity_test {

namespace {

// ---------------------------------------------------------------- defaults

TEST(OsIdentity, DefaultsBeforeAnythingIsRead) {
    EXPECT_STREQ(OS_GetBoardInfo(), "QXDB4");
    EXPECT_EQ(OS_GetBoardBandCode(), 0u);  // characters 7 and 8 lie beyond the text
    EXPECT_EQ(OS_GetBoardVariantNumber(), 0u);
    EXPECT_EQ(OS_GetBoardKindNumber(), 0u);
    EXPECT_EQ(OS_GetFactorySerial(), 0u);
    char id[OS_IDENTITY_TEXT_BYTES] = "zzzzzzzz";
    EXPECT_FALSE(OS_GetIdentityText(id));
    EXPECT_STREQ(id, "");
    std::array<uint8_t, 6> bt;
    bt.fill(0xEE);
    OS_GetBluetoothAddress(bt.data());
    EXPECT_EQ(bt, (std::array<uint8_t, 6>{}));

    EXPECT_STREQ(OS_GetFirmwareText(), "QUnknown");
    EXPECT_STREQ(OS_GetFirmwareVersionPart(), "Unknown");
    EXPECT_STREQ(OS_GetFirmwareName(), "Q");
    OS_FirmwareVersion v;
    std::memset(&v, 0xA5, sizeof v);
    EXPECT_FALSE(OS_ParseFirmwareVersion(&v));
    EXPECT_EQ(v.kind, OS_FW_VERSION_NOT_NUMERIC);
    EXPECT_EQ(v.major + v.minor + v.patch + v.build, 0u);

    EXPECT_EQ(OS_ReturnZero(), 0u);
}

// ---------------------------------------------------------------- board code

TEST(OsIdentity, BoardCodeNumbersByCharacterPosition) {
    struct Case {
        const char* code;
        const char* stored;
        uint32_t band, variant, kind;
    } cases[] = {
        {"QXDB4", "QXDB4", 0, 0, 0},
        {"QXDB4--UH1__2", "QXDB4--UH1__2", ('U' << 8) + 'H', 1, 2},
        {"QXDB4--VU07_15", "QXDB4--VU07_15", ('V' << 8) + 'U', 7, 15},
        {"QXDB4--VU12345", "QXDB4--VU12345", ('V' << 8) + 'U', 12345, 45},  // the variant runs on
        {"QXDB4--VUx__y", "QXDB4--VUx__y", ('V' << 8) + 'U', 0, 0},         // no digits
        {"QXDB4--V", "QXDB4--V", 'V' << 8, 0, 0},                           // character 8 missing
        {"QXDB4--", "QXDB4--", 0, 0, 0},  // a shorter code after longer ones: no leftovers
        {"", "", 0, 0, 0},
        {"ABCDEFGHI12_34_xxxxxxxxxxxxxxxxxxxxxxxx", "ABCDEFGHI12_34_xxxxxxxxxxxxxxxx", ('H' << 8) + 'I', 12, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        OS_SetBoardCode(c.code);
        EXPECT_STREQ(OS_GetBoardInfo(), c.stored);
        EXPECT_EQ(OS_GetBoardBandCode(), c.band);
        EXPECT_EQ(OS_GetBoardVariantNumber(), c.variant);
        EXPECT_EQ(OS_GetBoardKindNumber(), c.kind);
        EXPECT_EQ(SYSERR_GetIdentityTexts()->platform, OS_GetBoardInfo());
    }
}

TEST(OsIdentity, SerialIdentityTextAndBluetoothAddress) {
    OS_SetFactorySerial(0xFEDCBA98);
    EXPECT_EQ(OS_GetFactorySerial(), 0xFEDCBA98u);

    struct Case {
        const char* text;
        const char* stored;
        bool present;
    } cases[] = {{"AB12", "AB12", true}, {"12345678", "12345678", true}, {"123456789XYZ", "12345678", true},
                 {"", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OS_SetIdentityText(c.text);
        char out[OS_IDENTITY_TEXT_BYTES + 4];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(OS_GetIdentityText(out), c.present);
        EXPECT_STREQ(out, c.stored);
        EXPECT_EQ(out[OS_IDENTITY_TEXT_BYTES], '#');  // never more than 9 bytes
    }

    const uint8_t address[6] = {0x00, 0x1B, 0xDC, 0x0F, 0xA2, 0xFF};
    OS_SetBluetoothAddress(address);
    uint8_t out[8];
    std::memset(out, 0xEE, sizeof out);
    OS_GetBluetoothAddress(out);
    EXPECT_EQ(0, std::memcmp(out, address, 6));
    EXPECT_EQ(out[6], 0xEE);
}

// ---------------------------------------------------------------- firmware text

TEST(OsIdentity, FirmwareTextIsNameUnderscoreVersionWithin31Characters) {
    const std::string n30(30, 'n'), n31(31, 'n'), n40(40, 'n'), v40(40, 'v');
    struct Case {
        std::string name, version;
        std::string text, part, stored_name;
    } cases[] = {
        {"RADIO", "1.2.3.45", "RADIO_1.2.3.45", "1.2.3.45", "RADIO"},
        {"", "7.1", "_7.1", "7.1", ""},
        {"R", "", "R_", "", "R"},
        {"RADIO", v40, "RADIO_" + std::string(25, 'v'), std::string(25, 'v'), "RADIO"},
        {n30, "1.2", n30 + "_", "", n30},
        // Neither the "_" nor the version fit: the version part is the empty
        // end of the text, not a place beyond it.
        {n31, "1.2", n31, "", n31},
        {n40, "1.2", n31, "", n31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.version);
        OS_SetFirmwareVersion(c.name.c_str(), c.version.c_str());
        EXPECT_EQ(std::string(OS_GetFirmwareText()), c.text);
        EXPECT_EQ(std::string(OS_GetFirmwareVersionPart()), c.part);
        EXPECT_EQ(std::string(OS_GetFirmwareName()), c.stored_name);
        EXPECT_GE(OS_GetFirmwareVersionPart(), OS_GetFirmwareText());
        EXPECT_LE(OS_GetFirmwareVersionPart(), OS_GetFirmwareText() + std::strlen(OS_GetFirmwareText()));
        const SYSERR_CrashTexts* t = SYSERR_GetIdentityTexts();
        EXPECT_STREQ(t->version, OS_GetFirmwareText());
        EXPECT_STREQ(t->deliverable, OS_GetFirmwareName());
    }
}

TEST(OsIdentity, VersionParsing) {
    struct Case {
        const char* version;
        bool ok;
        OS_FirmwareVersion v;
    } cases[] = {
        {"1.2.3.45", true, {OS_FW_VERSION_RELEASE, 1, 2, 3, 45}},
        {"2021.7.19", true, {OS_FW_VERSION_THREE_NUMBER, 2021, 0, 7, 19}},
        {"1.2.3", false, {OS_FW_VERSION_RELEASE, 1, 2, 3, 0}},
        {"Unknown", false, {OS_FW_VERSION_NOT_NUMERIC, 0, 0, 0, 0}},
        {"", false, {0, 0, 0, 0, 0}},  // no first field
        {"99.0.1._7", true, {OS_FW_VERSION_RELEASE, 99, 0, 1, 7}},
        {"100.4._12", true, {OS_FW_VERSION_THREE_NUMBER, 100, 0, 4, 12}},
        {"1.2.3.45.6", true, {OS_FW_VERSION_RELEASE, 1, 2, 3, 45}},  // the rest is the build field
        {"1.2.3.__9", true, {OS_FW_VERSION_RELEASE, 1, 2, 3, 0}},    // one '_' skipped only
        {"1.2.3.", false, {OS_FW_VERSION_RELEASE, 1, 2, 3, 0}},
        {"1", false, {OS_FW_VERSION_RELEASE, 1, 0, 0, 0}},
        {"1.2", false, {OS_FW_VERSION_RELEASE, 1, 2, 0, 0}},
        {"12rc.3.4.5", true, {OS_FW_VERSION_RELEASE, 12, 3, 4, 5}},
        {"dev.17", true, {OS_FW_VERSION_NOT_NUMERIC, 0, 0, 0, 17}},
        {".1.2.3", true, {OS_FW_VERSION_NOT_NUMERIC, 0, 0, 0, 1}},
        {"4294967295.1.2", true, {OS_FW_VERSION_THREE_NUMBER, 4294967295u, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        OS_SetFirmwareVersion("Q", c.version);
        OS_FirmwareVersion v;
        std::memset(&v, 0xA5, sizeof v);
        EXPECT_EQ(OS_ParseFirmwareVersion(&v), c.ok);
        EXPECT_EQ(v.kind, c.v.kind);
        EXPECT_EQ(v.major, c.v.major);
        EXPECT_EQ(v.minor, c.v.minor);
        EXPECT_EQ(v.patch, c.v.patch);
        EXPECT_EQ(v.build, c.v.build);
        EXPECT_STREQ(OS_GetFirmwareVersionPart(), c.version);  // parsing leaves the text alone
    }
}

// ---------------------------------------------------------------- firmware header

// A 44-byte header: the three marks, the name at byte 10, the version at 20.
std::vector<uint8_t> Header(const std::string& name, const std::string& version) {
    std::vector<uint8_t> h(OS_FIRMWARE_HEADER_BYTES, 0);
    const uint8_t marks[10] = {'*', '/', 'i', 'B', 'b', 'b', 'E', 'l', '/', '*'};
    std::memcpy(h.data(), marks, sizeof marks);
    std::memcpy(h.data() + 10, name.data(), std::min<size_t>(name.size(), 34));
    if (version.size() <= 24) std::memcpy(h.data() + 20, version.data(), version.size());
    return h;
}

class OsFirmwareHeader : public ::testing::Test {
protected:
    void SetUp() override {
        // An erased 16 MiB serial flash, probed by its driver.
        PLAT_SerialFlashBoardSetUp();
        plat::MappedSerialFlash()->FillErased();
        SF_Init();
        plat::BoardControl().Reset();
        OS_SetFirmwareSlot(0);
        OS_SetFirmwareVersion("prev", "0.0.0.1");
    }
    static void Put(uint32_t address, const std::vector<uint8_t>& bytes) {
        FLASH_SerialFlashProgram(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
};

TEST_F(OsFirmwareHeader, TheRunningCopyIsChosenByTheBootBankBit) {
    struct Case {
        bool bank;
        bool at_clear, at_set;  // where a header lies
        const char* text;
        uint32_t slot;
    } cases[] = {
        {false, true, false, "RADIOA_1.2.3.45", 1},
        {true, false, true, "RADIOB_2021.7.19", 2},
        {true, true, false, "prev_0.0.0.1", 2},    // only the other copy has a header
        {false, false, true, "prev_0.0.0.1", 1},
        {true, true, true, "RADIOB_2021.7.19", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bank ? "bank set" : "bank clear") + (c.at_clear ? ", header at 0x580000" : "") +
                     (c.at_set ? ", header at 0xAC0000" : ""));
        SetUp();
        if (c.at_clear) Put(OS_FIRMWARE_HEADER_BANK_CLEAR, Header("RADIOA", "1.2.3.45"));
        if (c.at_set) Put(OS_FIRMWARE_HEADER_BANK_SET, Header("RADIOB", "2021.7.19"));
        plat::BoardControl().SetBootBank(c.bank);
        OS_ReadFirmwareHeader();
        EXPECT_STREQ(OS_GetFirmwareText(), c.text);
        EXPECT_EQ(OS_GetFirmwareSlot(), c.slot);
        EXPECT_STREQ(SYSERR_GetIdentityTexts()->version, c.text);
    }
}

TEST_F(OsFirmwareHeader, InvalidHeadersLeaveTheTextsAlone) {
    struct Case {
        const char* what;
        size_t at;      // byte to change (ignored when at >= 44)
        uint8_t value;
        bool no_terminator;
        const char* text;
    } cases[] = {
        {"valid", 99, 0, false, "NAME_3.4.5.6"},
        {"first mark", 0, '+', false, "prev_0.0.0.1"},
        {"first mark, last byte", 3, 'b', false, "prev_0.0.0.1"},
        {"second mark", 4, 'B', false, "prev_0.0.0.1"},
        {"second mark, last byte", 7, 'L', false, "prev_0.0.0.1"},
        {"third mark", 8, '*', false, "prev_0.0.0.1"},
        {"third mark, second byte", 9, '/', false, "prev_0.0.0.1"},
        {"low half of the third word is free", 11, 'X', false, "NXME_3.4.5.6"},
        {"no terminator in bytes 10..43", 99, 0, true, "prev_0.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::vector<uint8_t> h = Header("NAME", "3.4.5.6");
        if (c.at < h.size()) h[c.at] = c.value;
        if (c.no_terminator) {
            for (size_t i = 10; i < h.size(); ++i) h[i] = 'x';
        }
        Put(OS_FIRMWARE_HEADER_BANK_CLEAR, h);
        OS_ReadFirmwareHeader();
        EXPECT_STREQ(OS_GetFirmwareText(), c.text);
    }
}

TEST_F(OsFirmwareHeader, NameIsCutAtByte19AndTheVersionEndsInsideTheHeader) {
    struct Case {
        const char* what;
        std::vector<uint8_t> header;
        std::string name;
        std::string version;
    } cases[] = {
        {"name fills 10..19", Header("ABCDEFGHIJ", "1.2.3.4"), "ABCDEFGHI", "1.2.3.4"},
        {"name runs into the version", Header(std::string(30, 'N'), ""), "NNNNNNNNN", std::string(20, 'N')},
        {"empty name", Header("", "5.6.7.8"), "", "5.6.7.8"},
    };
    // A version filling bytes 20..43 without a terminator (the terminator in
    // the name's bytes makes the header valid): the text stops at the end of
    // the header, within the 31 characters of the firmware text.
    std::vector<uint8_t> full = Header("AB", "");
    for (size_t i = 20; i < full.size(); ++i) full[i] = static_cast<uint8_t>('a' + (i - 20));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Put(OS_FIRMWARE_HEADER_BANK_CLEAR, c.header);
        OS_ReadFirmwareHeader();
        EXPECT_EQ(std::string(OS_GetFirmwareName()), c.name);
        EXPECT_EQ(std::string(OS_GetFirmwareVersionPart()), c.version);
    }
    SetUp();
    Put(OS_FIRMWARE_HEADER_BANK_CLEAR, full);
    OS_ReadFirmwareHeader();
    EXPECT_STREQ(OS_GetFirmwareText(), "AB_abcdefghijklmnopqrstuvwx");
    EXPECT_STREQ(OS_GetFirmwareVersionPart(), "abcdefghijklmnopqrstuvwx");
}

// The start-up step in its place: the application hook reads the header of
// the copy the boot loader started and the version is then known to the
// tasks and to the crash record.
TEST_F(OsFirmwareHeader, ReadAtStartUp) {
    Put(OS_FIRMWARE_HEADER_BANK_SET, Header("RADIO", "2022.3.7"));
    plat::BoardControl().SetBootBank(true);
    static OS_FirmwareVersion parsed;
    static bool ok;
    spine::Boot([] {
        spine::BareStart();
        OS_ReadFirmwareHeader();
        spine::SpawnThread([](cyg_addrword_t) {
            ok = OS_ParseFirmwareVersion(&parsed);
            plat::RequestStop();
            cyg_thread_delay(1);
        });
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(parsed.kind, OS_FW_VERSION_THREE_NUMBER);
    EXPECT_EQ(parsed.major, 2022u);
    EXPECT_EQ(parsed.patch, 3u);
    EXPECT_EQ(parsed.build, 7u);
    EXPECT_EQ(OS_GetFirmwareSlot(), 2u);
    EXPECT_STREQ(SYSERR_GetIdentityTexts()->version, "RADIO_2022.3.7");
    EXPECT_STREQ(SYSERR_GetIdentityTexts()->deliverable, "RADIO");
}

// The slot can be fixed before the header is read (from the configuration
// controller); the header still follows the boot bank bit.
TEST_F(OsFirmwareHeader, AFixedSlotIsKept) {
    Put(OS_FIRMWARE_HEADER_BANK_CLEAR, Header("A", "1.0.0.1"));
    OS_SetFirmwareSlot(2);
    OS_ReadFirmwareHeader();
    EXPECT_EQ(OS_GetFirmwareSlot(), 2u);
    EXPECT_STREQ(OS_GetFirmwareText(), "A_1.0.0.1");
}

TEST(BoardControlModel, OutputsReadBackAndTheBootBankBitIsAnInput) {
    plat::BoardControlRegister& r = plat::BoardControl();
    r.Reset();
    HAL_Write32(OS_BOARD_CONTROL_REGISTER, 0xFFFF1234);
    // Bits 4 and 11 are board inputs as well: a write does not set them.
    EXPECT_EQ(HAL_Read32(OS_BOARD_CONTROL_REGISTER), 0xFFFF1234u & ~(OS_BOOT_BANK_BIT | 0x0810u));
    r.SetBootBank(true);
    HAL_Write32(OS_BOARD_CONTROL_REGISTER, 0x1000);
    EXPECT_EQ(HAL_Read32(OS_BOARD_CONTROL_REGISTER), 0x1000u | OS_BOOT_BANK_BIT);
    EXPECT_EQ(r.outputs(), 0x1000u);
}

// ---------------------------------------------------------------- OTP value

TEST(OsIdentityOtp, ValueRoundTripLayoutAndLock) {
    EXPECT_FALSE(OS_IsOtpLocked());
    EXPECT_EQ(OS_ReadOtpValue(), 0xFFFFFFFFFFFFFFFFull);  // erased
    ASSERT_TRUE(OS_WriteOtpValue(0x01234567, 0x89ABCDEF));
    EXPECT_EQ(OS_ReadOtpValue(), 0x0123456789ABCDEFull);

    // On the device: low half first, each half low 16 bits first, each word
    // high byte first; the first 8 bytes of the user area are not touched.
    uint8_t area[FLASH_OTP_USER_BYTES];
    ASSERT_TRUE(FLASH_OtpRead(0, sizeof area, area));
    const uint8_t expect[FLASH_OTP_USER_BYTES] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xCD, 0xEF, 0x89, 0xAB, 0x45, 0x67, 0x01, 0x23};
    EXPECT_EQ(0, std::memcmp(area, expect, sizeof area));

    EXPECT_TRUE(OS_LockOtp());
    EXPECT_TRUE(OS_IsOtpLocked());
    EXPECT_FALSE(OS_WriteOtpValue(0, 0));
    EXPECT_EQ(OS_ReadOtpValue(), 0x0123456789ABCDEFull);
}

// ---------------------------------------------------------------- helpers

TEST(OsIdentity, ResetLetterFilter) {
    for (uint32_t c = 0; c < 256; ++c) {
        const bool kept = c == 'H' || c == 'S' || c == 'm' || c == 'n' || c == 'q';
        ASSERT_EQ(OS_FilterResetLetter(c), kept ? c : 'H') << c;
    }
    EXPECT_EQ(OS_FilterResetLetter('x'), static_cast<uint32_t>('H'));
    EXPECT_EQ(OS_FilterResetLetter('n'), static_cast<uint32_t>('n'));
    EXPECT_EQ(OS_FilterResetLetter(0x148), static_cast<uint32_t>('H'));  // only the exact letters
}

}  // namespace

}  // namespace os_identity_test
