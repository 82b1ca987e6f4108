// Modem data-link frames: the two frame classes of the modem data link, the
// receive machines that assemble them from the bytes the modem delivered
// after the sync word, and the transmit builders that fill a device's ring.
//   class 0 (stream): sync word, then L data bytes (L 1..128, default 8);
//   class 1 (slotted): sync word, a 12-byte block and a CRC-16/USB check,
//   with a cyclic slot schedule telling the radio when its own slot comes.
// Runs in the "CP task"; the class-1 slot timer's expiry only posts to it.
#pragma once

#include <cstdint>

#include "pers/datalink/mdlink_devices.h"

inline constexpr uint16_t MDLINK_DEFAULT_SYNC = 0xB433;
inline constexpr uint16_t MDLINK_DEFAULT_LENGTH = 8;
inline constexpr uint16_t MDLINK_MAX_LENGTH = 128;
inline constexpr uint32_t MDLINK_SLOT_BLOCK = 12;
inline constexpr uint32_t MDLINK_SLOT_DATA_MAX = 10;
inline constexpr uint32_t MDLINK_SLOT_FIRST_MS = 100;
inline constexpr uint32_t MDLINK_SLOT_REPEAT_MS = 90000;
inline constexpr uint32_t MDLINK_SLOT_DUE_OFFSET_US = 63000;
inline constexpr uint16_t MDLINK_INITIAL_OWN_SLOT = 3;
inline constexpr uint8_t MDLINK_INITIAL_CYCLE = 3;

// An indication record of class 0.
struct MDLINK_IndicationRecord {
    uint32_t code;  // 45 or 44
    uint32_t value;
};
typedef void MDLINK_StreamIndicationFn(const MDLINK_IndicationRecord* record);

extern "C" {
void MDLINK_StreamReceive(MDLINK_Device* device, uint64_t time_us, uint32_t count, const uint8_t* bytes);
void MDLINK_SlotReceive(MDLINK_Device* device, uint64_t time_us, uint32_t count, const uint8_t* bytes);
bool MDLINK_StreamWrite(MDLINK_Device* device, const uint8_t* data, uint32_t length);
bool MDLINK_SlotWrite(MDLINK_Device* device, const uint8_t* data, uint32_t length);
bool MDLINK_RingWrite(MDLINK_Device* device, const uint8_t* bytes, uint32_t count);
uint32_t MDLINK_RingCount(const MDLINK_Device* device);
uint32_t MDLINK_RingRead(MDLINK_Device* device, uint8_t* buffer, uint32_t maximum);
uint16_t MDLINK_GetStreamLength(void);
uint32_t MDLINK_StageReceived(MDLINK_Device* device, const uint8_t* bytes, uint32_t count);

// Class-0 indications.
void MDLINK_StreamIndication45(uint32_t value);
void MDLINK_StreamIndication44(uint32_t value);
// Indication function 3 of class 0: posts status 9 when set.
void MDLINK_StreamIndication3(MDLINK_Device* device, uint32_t value, uint64_t time_us);
void MDLINK_PostSetStreamIndication(MDLINK_StreamIndicationFn* fn);
void MDLINK_SetStreamIndication(MDLINK_StreamIndicationFn* fn);
void MDLINK_SlotIndicationEnd(MDLINK_Device* device, uint32_t value);

// Class state set up by the class create operations.
void MDLINK_StreamSetup(uint16_t length, MDLINK_ReceiveFn* receive);
void MDLINK_SlotSetup(uint16_t own_slot, uint32_t station_value, MDLINK_ReceiveFn* receive);
void MDLINK_SlotTimerStart(void);  // creates the slot timer if needed, 100 ms
void MDLINK_SlotTimerStop(void);
void MDLINK_SlotSetDevice(MDLINK_Device* device);  // the device the slot timer reports for
void MDLINK_SlotTimerFired(void);  // "CP task"

// CRC-16/USB (polynomial 0x8005 reflected, initial 0xFFFF, final XOR 0xFFFF).
uint16_t MDLINK_Crc16(const uint8_t* bytes, uint32_t count);
// Slot timer of a good frame for own slot with cycle length M (slots).
uint32_t MDLINK_SlotPeriodMs(uint32_t cycle_slots);

// ---- tests
struct MDLINK_FramesInfo {
    uint16_t length;        // L
    uint8_t stream_state;
    uint16_t stream_count;
    uint16_t own_slot;      // T
    uint8_t cycle;          // C
    uint16_t cycle_slots;   // M
    uint32_t station_value; // V
    uint8_t slot_state;
    uint32_t slot_timer_ms; // last start of the slot timer, 0 when never
    bool slot_timer_running;
};
void MDLINK_GetFramesInfoForTest(MDLINK_FramesInfo* out);
void MDLINK_FramesResetForTest(void);
}
