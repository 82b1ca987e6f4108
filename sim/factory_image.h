// The factory contents of the NOR flash of radio-sim's board.
//
// A radio leaves the factory with its identity in flash: the identity block
// in region 0 (board code, serial number, Bluetooth address, identity text),
// the flash's protection register (the device's unique id, the one-time-
// programmable value, the user words locked) and the DSP program in region 8.
// radio-sim writes this image when it finds its flash file blank, as on the
// first run in a new data folder.
//
// Identity block, at byte 256 of region 0 (multi-byte numbers big-endian on
// the flash, a 32-bit number of the record as two 16-bit words, low first):
//   0..9    "*/iBbbEl/*"
//   10..    the board code text and its terminator (within bytes 10..41)
//   R       R = (256 + 18 + board code length) rounded down to a multiple of
//           4: u16 record length in 16-bit words (the length word included)
//   R+2     ten bytes of 0 (factory data this system does not read)
//   R+12    serial number
//   R+16    sixteen bytes of 0 (as R+2)
//   R+32    Bluetooth device address (6 bytes)
//   R+38    identity text (8 characters, no terminator)
//
// Identity text of region 5 (the board's second identity text): at sector
// 0, offset 0x100A, terminated.
//
// Serial flash (16 MiB): the firmware image in both firmware copies at
// 0x580000 and 0xAC0000, an over-the-air image of area 1 (see
// tools/otap/otap_image_lib.h): bytes 0..9 "*/iBbbEl/*", the text
// "<name>_<version>" from byte 10 (the 9-character name ends at byte 18, so
// the start-up reads name and version from it), the section-table address
// and the table, and one section of kFirmwareFillerBytes of filler from
// byte 256 whose check word the table holds. The first identity text lies at
// 0x7FF0A, the end of image area 0; the flag byte before it (0x7FEFF) stays
// erased, so the region-5 text is read too. Store area 1's bank marker
// (0xFFFFC) is 0xFFF8: the current copy.
//
// DSP program, region 8, an image of area 2: bytes 0..9 "*/iBbbEl/*", the
// program's version text from byte 10, the section-table address and the
// table (zero-filled to byte 43); a u32 length at byte 256; the program from
// byte 260 as 32-bit words (the one section, from byte 256). The program
// stands in for the DSP's own: its first word is kDspImageMagic, its second
// the word count, and the 32-bit sum of all its words is 0. Region 8's bank
// marker (0x4FFFC) is 0xFFF8: the current copy; region 9 stays erased.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace plat {
class NorFlash;
class SerialFlash;
}

namespace sim {

// ---- the values written (see also the Configuration section of README.md)

inline constexpr char kFactoryBoardCode[] = "QXDB4-PUC1-K1";  // band "UC" (6), variant 1, kind 1
inline constexpr uint32_t kFactorySerial = 4711001;
inline constexpr std::array<uint8_t, 6> kFactoryBluetoothAddress{0x02, 0x51, 0x58, 0x47, 0xE2, 0x59};
inline constexpr char kFactoryIdentityText[] = "QX471101";
// The device's unique id in the protection register (words 0x102..0x108,
// most significant first).
inline constexpr uint64_t kFactoryUniqueId = 0x5158'4442'0047'E259ull;
// The one-time-programmable value (user words 0x112..0x119): high half 1,
// low half the serial number.
inline constexpr uint64_t kFactoryOtpValue = (1ull << 32) | kFactorySerial;
inline constexpr uint16_t kFactoryLockWord = 0xFFFD;  // user words locked

// The firmware this build stands for, in its header in the serial flash.
inline constexpr char kFirmwareName[] = "QXRADIO01";  // 9 characters: the text runs on to the version
inline constexpr char kFirmwareVersion[] = "1.00.00.0001";  // major.minor.patch.build, as "%u.%02u.%02u.%04u"
// The two identity texts: the first in the serial flash, the second in
// NOR flash region 5.
inline constexpr char kSerialFlashIdentityText[] = "QXDB4-BOOT_1.00.00.0001";
inline constexpr char kNorIdentityText[] = "QXDB4-PUC1-K1_REV_A";
inline constexpr uint32_t kNorIdentityTextRegion = 5;
inline constexpr uint32_t kNorIdentityTextOffset = 0x100A;  // in sector 0
inline constexpr uint32_t kFirmwareHeaderAddresses[2] = {0x580000, 0xAC0000};
inline constexpr uint32_t kSerialFlashTextAddress = 0x7FF0A;
inline constexpr uint32_t kSerialFlashTextFlagAddress = 0x7FEFF;

inline constexpr uint32_t kFactoryBlockOffset = 256;  // in region 0
inline constexpr uint32_t kFactoryRecordWords = 24;
inline constexpr char kDspImageText[] = "QXDSP_1.00.00.0001";
inline constexpr uint32_t kDspImageMagic = 0x51445350;  // "QDSP"
inline constexpr uint32_t kDspImageWords = 64;
inline constexpr uint32_t kDspLengthOffset = 256;  // in region 8
inline constexpr uint32_t kDspImageOffset = 260;
inline constexpr uint32_t kFirmwareFillerBytes = 4096;
inline constexpr uint32_t kFirmwareFillerSeed = 1;
// Bank markers of the current copies (state 3).
inline constexpr uint16_t kFactoryMarker = 0xFFF8;
inline constexpr uint32_t kNorMarkerOffset = 0x4FFFC;        // in region 8
inline constexpr uint32_t kStoreMarkerAddress = 0xFFFFC;     // store area 1's

// Tagged configuration block, at the start of region 1 (below the stun
// record in the region's upper 4 KiB): the tag, kTaggedBlockText, the end
// address, a board entry with kTaggedBoardText, no named entries and the end
// record. It carries no key.
inline constexpr char kTaggedBlockText[] = "QXDB4-CFG";
inline constexpr char kTaggedBoardText[] = "QXDB4";

// ---- the images

// The identity block as it lies from byte kFactoryBlockOffset of region 0.
std::vector<uint8_t> FactoryIdentityBlock();
// The bytes of region 8 from its start to the program's end.
std::vector<uint8_t> DspRegionImage();
// The tagged block as it lies from the start of region 1.
std::vector<uint8_t> TaggedBlockImage();

// The firmware image of this build (area 1, from its start).
std::vector<uint8_t> FirmwareAreaImage();
// Its first 44 bytes: the header as the start-up reads it.
std::vector<uint8_t> FirmwareHeaderImage();
// Writes the identity text of region 5 (directly; the area must be erased).
void WriteNorIdentityText(plat::NorFlash& nor);
// Writes the serial flash's factory contents (directly, onto erased areas).
void WriteSerialFlashFactoryImage(plat::SerialFlash& sflash);
// Writes them when the device is blank (a new or erased file); true when it did.
bool WriteSerialFlashFactoryImageIfBlank(plat::SerialFlash& sflash);

// Whether the array and the protection register are all erased.
bool NorFlashBlank(const plat::NorFlash& nor);
// Writes the whole factory image onto the device (directly, as the factory's
// programmer does; the areas must be erased).
void WriteFactoryImage(plat::NorFlash& nor);
// Writes it when the device is blank; true when it did.
bool WriteFactoryImageIfBlank(plat::NorFlash& nor);

}  // namespace sim
