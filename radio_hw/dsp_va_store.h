// The DSP's voice annunciation store: play, check, read out and program its
// slots (stream command 134, data 135 out and 82 in, status reports 81), one
// operation at a time; and the over-recording feature (repeat of the last
// received over). The machines and all callbacks run in the "CP task".
#pragma once

#include <cstdint>

enum IOAPAS_VA_Error : uint32_t {
    IOAPAS_VA_SUCCESS = 0,
    IOAPAS_VA_ERROR_DATA_OVER_RUN = 1,
    IOAPAS_VA_ERROR_INVALID_SLOT_NUM = 2,
    IOAPAS_VA_ERROR_BUSY = 3,
    IOAPAS_VA_ERROR_PROGRAMMING_TRANSATION_NOT_ACTIVE = 4,
    IOAPAS_VA_ERROR_CREATE_TIMER = 5,
    IOAPAS_VA_ERROR_NOT_PROGRAMMING = 6,
    IOAPAS_VA_ERROR_NOT_READING = 7,
    IOAPAS_VA_ERROR_READ_COMPLETE = 8,
    IOAPAS_VA_ERROR_NO_STORAGE_AVAILABLE = 9,
};

// Callback results.
inline constexpr uint32_t IOAPAS_VA_CB_MODE_OK = 1;
inline constexpr uint32_t IOAPAS_VA_CB_MODE_DIFFERS = 2;
inline constexpr uint32_t IOAPAS_VA_CB_PLAYED = 3;
inline constexpr uint32_t IOAPAS_VA_CB_PROGRAMMED = 4;
inline constexpr uint32_t IOAPAS_VA_CB_ROOM = 5;
inline constexpr uint32_t IOAPAS_VA_CB_CHECK_OK = 6;
inline constexpr uint32_t IOAPAS_VA_CB_CHECK_BAD = 7;
inline constexpr uint32_t IOAPAS_VA_CB_DATA = 8;
inline constexpr uint32_t IOAPAS_VA_CB_READ_END = 9;
inline constexpr uint32_t IOAPAS_VA_CB_TIMEOUT = 10;
inline constexpr uint32_t IOAPAS_VA_CB_READ_REFUSED = 11;
inline constexpr uint32_t IOAPAS_VA_CB_PROGRAM_REFUSED = 12;
inline constexpr uint32_t IOAPAS_VA_CB_OVERRUN = 13;
inline constexpr uint32_t IOAPAS_VA_CB_UNEXPECTED = 14;

inline constexpr uint32_t IOAPAS_VA_READ_RING = 2048;
inline constexpr uint32_t IOAPAS_VA_WRITE_RING = 1024;
inline constexpr uint32_t IOAPAS_VA_WINDOW = 1024;

typedef void IOAPAS_VA_Callback(const uint32_t* result);
// The status handler of the operation that owns the store.
typedef void IOAPAS_VA_StatusHandler(uint16_t code, uint16_t value);

extern "C" {
uint16_t IOAPAS_VA_GetSlotCount(void);
uint32_t IOAPAS_VA_StartRead(IOAPAS_VA_Callback* callback);
uint32_t IOAPAS_VA_StartProgramming(IOAPAS_VA_Callback* callback);
bool IOAPAS_VA_IsFree(void);
uint32_t IOAPAS_VA_PlaySlot(uint16_t slot, IOAPAS_VA_Callback* callback);
uint32_t IOAPAS_VA_CheckSlot(uint16_t slot, IOAPAS_VA_Callback* callback);
uint32_t IOAPAS_VA_OpenSlotRead(uint16_t slot, IOAPAS_VA_Callback* callback);
uint32_t IOAPAS_VA_OpenSlotReadAlt(uint16_t slot, IOAPAS_VA_Callback* callback);
uint32_t IOAPAS_VA_GetReadCount(uint16_t slot, uint32_t* count);
uint32_t IOAPAS_VA_RequestRead(uint16_t slot, uint32_t count);
uint16_t IOAPAS_VA_ReadData(uint16_t slot, uint8_t* buffer, uint32_t length);
uint32_t IOAPAS_VA_BeginSlotWrite(uint16_t slot, const uint8_t* data, uint32_t length, IOAPAS_VA_Callback* callback);
uint32_t IOAPAS_VA_GetWriteSpace(uint16_t slot, uint32_t* room);
uint32_t IOAPAS_VA_CheckWriteSpace(uint16_t slot, uint32_t count);
uint16_t IOAPAS_VA_WriteData(uint16_t slot, const uint8_t* data, uint32_t length);
uint32_t IOAPAS_VA_EndSlotWrite(uint16_t slot);

// Ownership, for the voice-prompt player of the audio controller.
bool IOAPAS_VA_Claim(IOAPAS_VA_StatusHandler* owner);
void IOAPAS_VA_Release(IOAPAS_VA_StatusHandler* owner);
IOAPAS_VA_StatusHandler* IOAPAS_VA_Owner(void);

// "CP task" handlers of incoming DSP messages 80..85.
void IOAPAS_VA_OnDspMessage80(void* bytes);
void IOAPAS_VA_OnDspMessage81(void* bytes);
void IOAPAS_VA_OnDspMessage82(void* bytes);
void DSP_OverRecordOnDspMessage83(void* bytes);
void DSP_OverRecordOnDspMessage84(void* bytes);
void DSP_OverRecordOnDspMessage85(void* bytes);

// ---- over recording
uint32_t DSP_OverRecordSupported(void);
uint32_t DSP_OverRecordTimeAvailable(void);
void DSP_OverRecordStart(void);  // "CP task" init: timer and use count
void DSP_OverRecordPlay(void);
void DSP_OverRecordStop(void);
void DSP_OverRecordMark(void);
void DSP_OverRecordAcquire(int32_t* handle);
void DSP_OverRecordRelease(int32_t* handle);
uint32_t DSP_OverRecordLength(void);
uint32_t DSP_OverRecordTimeStamp(uint8_t out[36]);
uint32_t DSP_OverRecordState(void);

void IOAPAS_VA_ResetForTest(void);
}
