// Factory identity block: radio-sim's factory image decoded into the board
// identity, the fall-back offset, missing and damaged blocks, and records too
// short for some fields.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "sim/factory_image.h"
#include "storage/nv_factory.h"
#include "storage/nv_support.h"

namespace nv_factory_test {

namespace {

// Checks which identity fields a stored block can supply, by planting hand-built blocks in
// simulated flash and booting once per table row. Within each boot a thread presets the identity,
// reads the block and copies the resulting fields into one static structure. The test body
// compares that structure with the row only after the boot has stopped. Rows are independent
// because the flash and the structure are both reset before every boot.
struct Seen {
    char board[OS_BOARD_CODE_BYTES];
    uint32_t serial;
    uint8_t bluetooth[6];
    char identity[OS_IDENTITY_TEXT_BYTES];
};
Seen g_seen;

// Runs as the thread of each boot. The presets make a field the block did not supply recognisable:
// it still reads QXDB4, 0, an empty text or six zero bytes, which is what the "no block" row
// expects. The stop request comes last, so the copy is complete when the boot returns.
void ReadBlock(cyg_addrword_t) {
    OS_SetBoardCode("QXDB4");
    OS_SetFactorySerial(0);
    OS_SetIdentityText("");
    const uint8_t zero[6] = {};
    OS_SetBluetoothAddress(zero);
    NV_ReadFactoryBlock();
    // Copies one byte less than the array holds; the last byte stays zero from the reset before
    // the boot, so the text is terminated.
    std::strncpy(g_seen.board, OS_GetBoardInfo(), sizeof g_seen.board - 1);
    g_seen.serial = OS_GetFactorySerial();
    OS_GetBluetoothAddress(g_seen.bluetooth);
    OS_GetIdentityText(g_seen.identity);
    plat::RequestStop();
}

// A block at offset 'at' with a board code and a record of 'words' words.
std::vector<uint8_t> Block(const std::string& code, uint16_t words, uint32_t at) {
    std::vector<uint8_t> b(128, 0);
    std::memcpy(b.data(), "*/iBbbEl/*", 10);
    std::memcpy(b.data() + 10, code.data(), code.size());
    // The record starts 4 bytes past the terminated code rounded up to a word. With 13 letters at
    // 256, the terminator is at 279 and the record at 284, so r is 28; with "QX1" r is 20.
    const uint32_t r = ((at + 18 + static_cast<uint32_t>(code.size())) & ~3u) - at;
    b[r] = static_cast<uint8_t>(words >> 8);
    b[r + 1] = static_cast<uint8_t>(words);
    const uint8_t serial[4] = {0x56, 0x78, 0x12, 0x34};  // 0x12345678, low word first
    // Field ends decide the word counts in the table: the serial ends at byte 16 (8 words), the
    // address at 38 (19 words) and the text at 46 (23 words).
    std::memcpy(&b[r + 12], serial, 4);
    const uint8_t bt[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(&b[r + 32], bt, 6);
    std::memcpy(&b[r + 38], "ABCDEFGH", 8);
    return b;
}

TEST(NvFactoryBlock, FieldsAsFarAsTheBlockAndItsRecordGo) {
    struct Case {
        const char* what;
        std::vector<uint8_t> at256;
        std::vector<uint8_t> at4096;
        std::string board;
        uint32_t serial;
        bool bluetooth;
        std::string identity;
    };
    const std::string code = "QXDB4-PUC2-K1";
    std::vector<uint8_t> unterminated = Block(code, 24, 256);
    // Overwrites bytes 10 to 41, including the terminator and the record's word count. The next
    // zero is at byte 44, after the serial's last two bytes, so the code would run to 34
    // characters.
    std::memset(&unterminated[10], 'Q', 32);
    std::vector<uint8_t> wrong_letter = Block("PXDB4", 24, 256);
    const Case cases[] = {
        {"factory image", sim::FactoryIdentityBlock(), {}, sim::kFactoryBoardCode, sim::kFactorySerial,
         true, sim::kFactoryIdentityText},
        {"no block", {}, {}, "QXDB4", 0, false, ""},
        {"block at 4096", {}, Block(code, 24, 4096), code, 0x12345678, true, "ABCDEFGH"},
        {"256 wins over 4096", Block(code, 24, 256), Block("QZZ", 24, 4096), code, 0x12345678, true,
         "ABCDEFGH"},
        {"board code letter not Q", wrong_letter, {}, "QXDB4", 0, false, ""},
        {"board code not terminated", unterminated, {}, "QXDB4", 0, false, ""},
        {"record of 7 words: nothing more", Block(code, 7, 256), {}, code, 0, false, ""},
        {"record of 0 words", Block(code, 0, 256), {}, code, 0, false, ""},
        {"record of 8 words: the serial", Block(code, 8, 256), {}, code, 0x12345678, false, ""},
        {"record of 18 words: still the serial only", Block(code, 18, 256), {}, code, 0x12345678, false, ""},
        {"record of 19 words: the address", Block(code, 19, 256), {}, code, 0x12345678, true, ""},
        {"record of 22 words: no text yet", Block(code, 22, 256), {}, code, 0x12345678, true, ""},
        {"record of 23 words: the text", Block(code, 23, 256), {}, code, 0x12345678, true, "ABCDEFGH"},
        {"odd code length", Block("QX1", 24, 256), {}, "QX1", 0x12345678, true, "ABCDEFGH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::NorFlash* dev = nvtest::FreshDevice();
        // Removes the previous row's blocks; an empty vector below then leaves its offset erased.
        dev->FillErased();
        if (!c.at256.empty()) dev->PokeBytes(256, c.at256.data(), static_cast<uint32_t>(c.at256.size()));
        if (!c.at4096.empty()) dev->PokeBytes(4096, c.at4096.data(), static_cast<uint32_t>(c.at4096.size()));
        g_seen = Seen{};
        spine::ClearCrash();
        ASSERT_EQ(spine::Boot([] {
                      spine::BareStart();
                      FLASH_ResetForTest();
                      FLASH_Init();
                      spine::SpawnThread(&ReadBlock, 20);
                  }),
                  plat::RunEnd::kStopped);
        EXPECT_EQ(std::string(g_seen.board), c.board);
        EXPECT_EQ(g_seen.serial, c.serial);
        // The factory image carries its own address, while blocks from the helper carry 1 to 6.
        // Without an address the preset zeros must survive.
        const std::array<uint8_t, 6> bt = c.bluetooth
                                              ? (c.at256 == sim::FactoryIdentityBlock()
                                                     ? sim::kFactoryBluetoothAddress
                                                     : std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6})
                                              : std::array<uint8_t, 6>{};
        EXPECT_EQ(std::vector<uint8_t>(g_seen.bluetooth, g_seen.bluetooth + 6),
                  std::vector<uint8_t>(bt.begin(), bt.end()));
        EXPECT_EQ(std::string(g_seen.identity), c.identity);
    }
}

}  // namespace

}  // namespace nv_factory_test
