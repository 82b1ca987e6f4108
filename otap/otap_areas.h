// Over-the-air programming: the flash areas it updates, their two copies,
// the bank markers, and the resumable copy and erase jobs.
//
// Areas (kind; offsets are area-relative):
//   0  serial flash store areas 1 and 2 (0x80000, 0x100000), 0x7FFFC usable
//      bytes (the last 4 hold the marker); current copy by the S-Flash rule
//   1  serial flash 0x580000 / 0xAC0000, 0x540000 bytes; current copy by the
//      boot bank bit (bit 15 of the board register 0x80000198, 0 = 0x580000)
//   2  NOR regions 8 (copy 0) and 9 (copy 1), 0x40000 bytes; programming
//      always goes to region 9
// The current copy is only read; new content goes into the other copy.
//
// Markers: kind 0 "P-Flash" is the 16-bit word at 0x4FFFC of NOR region
// 8 + copy, kind 1 "S-Flash" the word 4 bytes before the end of store area
// 1 + copy (copy 0 = the current area of kind 0). A marker's state is 0 when
// bits 9..0 are all 1, else 1 + the highest 0 bit among them.
//
// Jobs: the copy job copies the current copy of an area into the other, 1 KiB
// per step ("/ru/t/copy_state": u32 offset); the erase job blanks the other
// copies of a bank pair ("/ru/t/erase_state": u32 mode, position, end) and
// leaves the other marker in state 1. Both run in the "FS_CLIENT task", one
// call-message per step; sector erases run in the "DATABASE task". Both resume
// from their state files after a restart.
#pragma once

#include <cstdint>

inline constexpr uint32_t OTAP_AREA_KINDS = 3;
inline constexpr uint32_t OTAP_AREA0_SIZE = 0x7FFFC;
inline constexpr uint32_t OTAP_AREA1_SIZE = 0x540000;
inline constexpr uint32_t OTAP_AREA2_SIZE = 0x40000;
inline constexpr uint32_t OTAP_AREA1_BASES[2] = {0x580000, 0xAC0000};
inline constexpr uint32_t OTAP_STORE_AREA_BYTES = 0x80000;
inline constexpr uint32_t OTAP_AREA2_REGIONS[2] = {8, 9};
inline constexpr uint32_t OTAP_PFLASH_MARKER_OFFSET = 0x4FFFC;  // in the region
inline constexpr uint32_t OTAP_BOOT_BANK_BIT = 1u << 15;
inline constexpr uint32_t OTAP_COPY_STEP_BYTES = 1024;

inline constexpr uint32_t OTAP_MARKER_PFLASH = 0;
inline constexpr uint32_t OTAP_MARKER_SFLASH = 1;

// Marker states the program uses.
inline constexpr uint8_t OTAP_MARKER_BLANK = 0;
inline constexpr uint8_t OTAP_MARKER_LOAD_READY = 1;
inline constexpr uint8_t OTAP_MARKER_LOADED = 2;
inline constexpr uint8_t OTAP_MARKER_ACTIVE = 3;
inline constexpr uint8_t OTAP_MARKER_ACCEPTED = 7;
inline constexpr uint8_t OTAP_MARKER_BACKUP = 8;
inline constexpr uint8_t OTAP_MARKER_DISCARDED = 9;
inline constexpr uint8_t OTAP_MARKER_EXHAUSTED = 10;

// Error reports.
inline constexpr uint32_t OTAP_ERR_COPY_NO_STATE = 158;
inline constexpr uint32_t OTAP_ERR_COPY_STATE_WRITE = 178;
inline constexpr uint32_t OTAP_ERR_TRANSITION = 403;
inline constexpr uint32_t OTAP_ERR_MARKER_CURRENT = 411;
inline constexpr uint32_t OTAP_ERR_MARKER_OTHER = 420;
inline constexpr uint32_t OTAP_ERR_ERASE_STATE_WRITE = 473;

inline constexpr char OTAP_COPY_STATE_FILE[] = "/ru/t/copy_state";
inline constexpr char OTAP_ERASE_STATE_FILE[] = "/ru/t/erase_state";

typedef void OTAP_JobCompletion(bool ok);

extern "C" {
// ---- areas (a kind above 2 is a fatal stop)
uint32_t OTAP_AreaSize(uint32_t kind);
// Byte address of the copy (0 = current, 1 = other); 0 for kind 2.
uint32_t OTAP_AreaBase(uint32_t kind, uint32_t copy);
uint32_t OTAP_AreaIsSerial(uint32_t kind);
// Address of the current copy for direct access: 0, 0x580000, or NOR
// region 8's device offset.
uint32_t OTAP_AreaAddress(uint32_t kind);
// 0 with the flag set, else the store-area size less 256 (0x7FF00).
uint32_t OTAP_StoreAreaLimit(uint32_t flag);
uint32_t OTAP_ImageBankBit(void);
// 0 when store area 1 holds the current copy of kind 0, 1 for area 2;
// computed once per run.
uint32_t OTAP_ActiveStoreArea(void);

// ---- byte access; false unless offset <= size and length <= size - offset
bool OTAP_FlashRead(uint32_t copy, uint32_t kind, uint32_t offset, void* buffer, uint32_t length);
// Programs into the other copy (region 9 for kind 2); no erase.
bool OTAP_FlashWrite(uint32_t kind, uint32_t offset, const void* buffer, uint32_t length);
// Current copy -> other copy, same offset, at most 1024 bytes.
bool OTAP_FlashCopy(uint32_t kind, uint32_t offset, uint32_t length);

// ---- markers (a marker kind above 1 is a fatal stop)
uint16_t OTAP_ReadMarker(uint32_t marker, uint32_t copy);
uint32_t OTAP_AdvanceMarker(uint32_t marker, uint32_t copy, uint16_t mask);
uint8_t OTAP_MarkerState(uint16_t word);
bool OTAP_HasBackup(uint32_t marker);
bool OTAP_IsProvisional(uint32_t marker);
bool OTAP_IsLoadReady(uint32_t marker);
bool OTAP_OtherMarkerExhausted(uint32_t marker);
// Transitions 0 loaded, 1 accept, 2 roll back, 3 discard, 4 recycle.
bool OTAP_BankTransition(uint32_t marker, uint32_t transition);

// ---- jobs; completions run in the "FS_CLIENT task"
bool OTAP_CopyJobResume(uint32_t kind, OTAP_JobCompletion* completion);
bool OTAP_EraseJobResume(uint32_t marker, OTAP_JobCompletion* completion);

// Tests: forgets the S-Flash choice and the jobs (as a restart does).
void OTAP_AreasResetForTest(void);
}
