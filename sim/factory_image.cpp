// The factory contents of radio-sim's NOR flash.
#include "sim/factory_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/board/nor_flash.h"
#include "platform/board/serial_flash.h"
#include "radio_hw/synth_bands.h"
#include "storage/cfg_tagged.h"
#include "storage/flash.h"
#include "tools/otap/otap_image_lib.h"

namespace sim {
namespace {

// Builds the flash contents of a new simulated radio as byte images and pokes them into the NOR
// and serial flash models. The identity block and the tagged block are laid out by hand in
// zero-filled vectors through the big-endian Put helpers, while the DSP and firmware images go
// through the image library by way of AreaImage. The image builders write to no device; the Write
// functions place their results at region offsets or fixed addresses. Those writes expect erased
// flash, which the IfBlank forms check first.
constexpr std::string_view kMagic = "*/iBbbEl/*";  // the header words 0x2A2F6942, 0x6262456C, 0x2F2A
constexpr uint32_t kHeaderTextBytes = 34;          // bytes 10..43 of a header
constexpr uint32_t kFactoryRegion = 0;
constexpr uint32_t kDspRegion = 8;

// The board code must name a band of the table, with a variant and a kind.
static_assert(sizeof kFactoryBoardCode - 1 >= 13 && sizeof kFactoryBoardCode - 1 <= 31);
// Characters 7 and 8 of the board code are the band letters: "UC" in "QXDB4-PUC1-K1".
static_assert(SYNTH_BandOfCode(SYNTH_BandCode(kFactoryBoardCode[7], kFactoryBoardCode[8])) !=
              SYNTH_BAND_UNKNOWN);
// FactoryIdentityBlock copies exactly 8 bytes to record offset 38, so the text ends at 46, inside
// the 48-byte record.
static_assert(sizeof kFactoryIdentityText - 1 == 8);
static_assert(sizeof kDspImageText - 1 < kHeaderTextBytes);
static_assert(kFactorySerial != 0 && kFactoryUniqueId != 0);
static_assert(sizeof kFirmwareName - 1 == 9 && kFirmwareName[0] == 'Q');
// Name, underscore and version share the 34 text bytes: 9 + 1 + 23 is 33 at most, which leaves one
// byte for a terminator.
static_assert(sizeof kFirmwareVersion - 1 < 24);
static_assert(kSerialFlashIdentityText[0] == 'Q' && sizeof kSerialFlashIdentityText <= 64);
static_assert(kNorIdentityText[0] == 'Q' && sizeof kNorIdentityText <= 64);
constexpr uint32_t kFirmwareHeaderBytes = 44;
constexpr uint32_t kSectionAt = 256;  // the first byte after a header

// An area image through the image library; a layout it refuses is a fault
// of these constants.
std::vector<uint8_t> AreaImage(const otapimage::Image& image) {
    std::vector<uint8_t> area;
    std::string error;
    // The inputs are compile-time constants, so a refusal can't be handled at run time; the
    // library's message is printed and the process stops rather than writing a partial image.
    if (!otapimage::Build(image, &area, &error)) {
        std::fprintf(stderr, "factory image: %s\n", error.c_str());
        std::abort();
    }
    return area;
}

void PutMarker(uint8_t* b) {
    b[0] = static_cast<uint8_t>(kFactoryMarker >> 8);
    b[1] = static_cast<uint8_t>(kFactoryMarker);
}

// The bounds-checked at() makes a wrong offset throw instead of writing past the image.
void PutBe16(std::vector<uint8_t>& b, uint32_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v >> 8);
    b.at(at + 1) = static_cast<uint8_t>(v);
}
void PutBe32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    PutBe16(b, at, static_cast<uint16_t>(v >> 16));
    PutBe16(b, at + 2, static_cast<uint16_t>(v));
}
// A 32-bit number of the identity record: two 16-bit words, low first.
void PutLowWordFirst(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    // The words are swapped but each stays big-endian: serial 4711001 is 0x0047E259 and lies as E2
    // 59 00 47.
    PutBe16(b, at, static_cast<uint16_t>(v));
    PutBe16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// The magic and a terminated text from byte 10, as a header's first bytes.
void PutHeader(std::vector<uint8_t>& b, std::string_view text) {
    // The vector must already have room for the magic, the text and the terminator, since these
    // copies don't grow it.
    std::memcpy(b.data(), kMagic.data(), kMagic.size());
    std::memcpy(b.data() + kMagic.size(), text.data(), text.size());
    b.at(kMagic.size() + text.size()) = 0;
}

void WriteTaggedBlock(plat::NorFlash& nor) {
    const std::vector<uint8_t> block = TaggedBlockImage();
    nor.PokeBytes(FLASH_GetRegion(CFG_TAGGED_REGION)->device_offset, block.data(),
                  static_cast<uint32_t>(block.size()));
}

// Filler for the program words between the first two and the last. The unsigned product wraps, so
// a given index yields the same word on any host.
uint32_t DspWord(uint32_t i) { return (0x9E3779B9u * (i + 1)) ^ 0xA5A5A5A5u; }

}  // namespace

std::vector<uint8_t> FactoryIdentityBlock() {
    const std::string_view code(kFactoryBoardCode);
    // The rounding is done on the offset within the region, then turned back into one within the
    // block. For the 13-character code: 256 + 18 + 13 = 287, down to 284, so the record starts at
    // block byte 28. The code's terminator is at byte 23; rounding down loses at most 3, so a
    // longer code can't reach the record either.
    const uint32_t record =
        ((kFactoryBlockOffset + 18 + static_cast<uint32_t>(code.size())) & ~3u) - kFactoryBlockOffset;
    // 28 + 48 gives 76 bytes here. The zero fill supplies the record's unused fields and its last
    // two bytes.
    std::vector<uint8_t> b(record + 2 * kFactoryRecordWords, 0);
    PutHeader(b, code);
    PutBe16(b, record, static_cast<uint16_t>(kFactoryRecordWords));
    PutLowWordFirst(b, record + 12, kFactorySerial);
    std::memcpy(&b.at(record + 32), kFactoryBluetoothAddress.data(), kFactoryBluetoothAddress.size());
    std::memcpy(&b.at(record + 38), kFactoryIdentityText, 8);
    return b;
}

std::vector<uint8_t> DspRegionImage() {
    std::vector<uint8_t> program(4 + 4 * kDspImageWords);
    // The length counts the 64 program words, 256 bytes, and leaves out its own four.
    PutBe32(program, 0, 4 * kDspImageWords);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kDspImageWords; ++i) {
        uint32_t w = i == 0 ? kDspImageMagic : i == 1 ? kDspImageWords : DspWord(i);
        // The last word is the negated sum of the 63 before it, so the 32-bit total wraps to 0. It
        // must be replaced before it is added and stored.
        if (i == kDspImageWords - 1) w = 0u - sum;
        sum += w;
        PutBe32(program, 4 + 4 * i, w);
    }
    // The section begins with the length word, so these offsets must be four bytes apart for the
    // program to land at its own address.
    static_assert(kDspLengthOffset == kSectionAt && kDspImageOffset == kSectionAt + 4);
    return AreaImage(otapimage::Image{2, kDspImageText, {{kDspLengthOffset, program}}});
}

std::vector<uint8_t> FirmwareAreaImage() {
    const std::string text = std::string(kFirmwareName) + "_" + kFirmwareVersion;
    return AreaImage(
        otapimage::Image{1, text, {{kSectionAt, otapimage::Filler(kFirmwareFillerBytes, kFirmwareFillerSeed)}}});
}

std::vector<uint8_t> FirmwareHeaderImage() {
    // Cutting the header from the full image keeps it identical to the bytes written to the serial
    // flash, section-table part included.
    std::vector<uint8_t> b = FirmwareAreaImage();
    b.resize(kFirmwareHeaderBytes);
    return b;
}

void WriteNorIdentityText(plat::NorFlash& nor) {
    // sizeof counts the terminator, so 20 bytes are written for the 19-character text.
    nor.PokeBytes(FLASH_GetRegion(kNorIdentityTextRegion)->device_offset + kNorIdentityTextOffset, kNorIdentityText,
                  sizeof kNorIdentityText);
}

void WriteSerialFlashFactoryImage(plat::SerialFlash& sflash) {
    const std::vector<uint8_t> image = FirmwareAreaImage();
    // Both firmware copies get the same bytes, so either one yields the same name and version.
    for (const uint32_t at : kFirmwareHeaderAddresses) {
        sflash.PokeBytes(at, image.data(), static_cast<uint32_t>(image.size()));
    }
    sflash.PokeBytes(kSerialFlashTextAddress, kSerialFlashIdentityText, sizeof kSerialFlashIdentityText);
    uint8_t marker[2];
    PutMarker(marker);
    sflash.PokeBytes(kStoreMarkerAddress, marker, 2);
}

bool WriteSerialFlashFactoryImageIfBlank(plat::SerialFlash& sflash) {
    // A device with anything on it is left as it is, so contents from an earlier run survive.
    if (!sflash.Blank()) return false;
    WriteSerialFlashFactoryImage(sflash);
    return true;
}

bool NorFlashBlank(const plat::NorFlash& nor) {
    // Addresses count bytes while the flash is read in 16-bit words, hence the step of 2. The
    // protection register is a separate space with its own base, and one programmed word there is
    // enough to make the device count as not blank.
    for (uint32_t a = 0; a < plat::NorFlash::kSize; a += 2) {
        if (nor.PeekWord(a) != 0xFFFF) return false;
    }
    for (uint32_t i = 0; i < plat::NorFlash::kProtectionWords; ++i) {
        if (nor.PeekProtection(plat::NorFlash::kProtectionBase + 2 * i) != 0xFFFF) return false;
    }
    return true;
}

void WriteFactoryImage(plat::NorFlash& nor) {
    const std::vector<uint8_t> block = FactoryIdentityBlock();
    nor.PokeBytes(FLASH_GetRegion(kFactoryRegion)->device_offset + kFactoryBlockOffset, block.data(),
                  static_cast<uint32_t>(block.size()));
    const std::vector<uint8_t> dsp = DspRegionImage();
    nor.PokeBytes(FLASH_GetRegion(kDspRegion)->device_offset, dsp.data(), static_cast<uint32_t>(dsp.size()));
    uint8_t marker[2];
    PutMarker(marker);
    nor.PokeBytes(FLASH_GetRegion(kDspRegion)->device_offset + kNorMarkerOffset, marker, 2);
    WriteNorIdentityText(nor);

    for (uint32_t i = 0; i < 4; ++i) {
        // Shifts of 48, 32, 16 and 0 put the most significant word first: 0x5158, 0x4442, 0x0047,
        // 0xE259.
        nor.PokeProtection(FLASH_ID_UNIQUE_ID + 2 * i, static_cast<uint16_t>(kFactoryUniqueId >> (48 - 16 * i)));
    }
    // The value's low half then its high half, each low 16 bits first.
    constexpr uint32_t kOtpValueAt = FLASH_ID_OTP_USER + 8;
    for (uint32_t i = 0; i < 4; ++i) {
        // The opposite order to the unique id: shifts of 0 to 48 give 0xE259, 0x0047, 0x0001,
        // 0x0000.
        nor.PokeProtection(kOtpValueAt + 2 * i, static_cast<uint16_t>(kFactoryOtpValue >> (16 * i)));
    }
    nor.PokeProtection(FLASH_ID_LOCK_WORD, kFactoryLockWord);
    WriteTaggedBlock(nor);
}

bool WriteFactoryImageIfBlank(plat::NorFlash& nor) {
    if (!NorFlashBlank(nor)) return false;
    WriteFactoryImage(nor);
    return true;
}

std::vector<uint8_t> TaggedBlockImage() {
    const std::string_view text(kTaggedBlockText);
    const std::string_view board(kTaggedBoardText);
    static_assert(sizeof kTaggedBlockText - 1 < 20 && sizeof kTaggedBoardText - 1 < 17);
    static_assert(kTaggedBlockText[0] == kFactoryBoardCode[0]);
    // The text starts at byte 12 after three tag words. For 9 characters, 9 + 16 = 25 rounds down
    // to 24, past the terminator at byte 21.
    const uint32_t a = (static_cast<uint32_t>(text.size()) + 16) & ~3u;
    const uint32_t m = 3 + static_cast<uint32_t>(board.size());  // the board text's terminator
    // With a = 24 and m = 3 + 5 = 8, 40 rounds to itself, so b is 40, c is 44 and the image has 52
    // bytes. The board text fills bytes 31 to 35 and its terminator is byte 36.
    const uint32_t b = (a + 8 + m) & ~3u;
    const uint32_t c = b + 4;  // no named entries
    std::vector<uint8_t> image(c + 8, 0);
    for (uint32_t k = 0; k < 3; ++k) PutBe32(image, 4 * k, CFG_TAG_WORDS[k]);
    std::memcpy(&image.at(12), text.data(), text.size());
    // The end address is a device address, not an offset in the block, and points just past the
    // image's last byte.
    PutBe32(image, a, FLASH_GetRegion(CFG_TAGGED_REGION)->device_offset + c + 8);
    std::memcpy(&image.at(a + 4 + 3), board.data(), board.size());
    image.at(b) = 0;                // named entries
    image.at(c) = CFG_RECORD_END;   // typed records
    return image;
}

}  // namespace sim
