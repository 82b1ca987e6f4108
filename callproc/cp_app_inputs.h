// The application side's inputs to call processing: the bytes the trunked
// application, the key actions and the function launcher post to the
// "CP task" (the trunked-mode flag, the request-accepted audio flags, the
// key-request state), the status bits of the accessory inputs with their
// listeners, and the values the "PERS task" hands over at start and from
// the radio status service (the start kind, the audio output arbitration
// switch, the channel mode of the MPT1327 channel-record operations).
//
// The posting functions may be called from any task; what they post is
// taken into the call-processing record by the "CP task". The other calls
// run in the caller's task.
#pragma once

#include <cstdint>

// Highest status bit number of the accessory inputs.
inline constexpr uint32_t CP_STATUS_BIT_LAST = 8;
inline constexpr uint32_t CP_ERR_STATUS_BIT = 211;
inline constexpr uint32_t CP_STATUS_LISTENERS = 4;

// Called with (bit number, level, word) for every status bits notice.
typedef void CP_StatusListener(uint32_t bit, uint32_t level, uint32_t word);

// What call processing keeps of these inputs.
struct CP_AppInputsRecord {
    uint8_t trunked_mode;        // 1 while the application is in trunked mode
    uint8_t key_request_active;  // 1 while a key request is held
    uint8_t audio_flags[256];    // request-accepted audio flags by flag byte
    uint32_t status_word;        // last word of the status bits
    uint32_t start_kind;         // 8, 9, 10 or 11 (0 before the report)
    uint32_t audio_arbitration;  // status kind 17: 0 enabled, 1 disabled
    uint32_t channel_mode;       // last channel mode argument (0 after reset)
    uint8_t channel_mode_set;    // 1 between set and reset
    uint32_t posts_taken;        // call-messages the "CP task" took
};

extern "C" {
// ---- posted to the "CP task"
// Stores the byte as the trunked-mode flag.
void CP_PostTrunkedModeFlag(uint8_t flag);
// Stores the value under the flag byte.
void CP_PostAudioFlag(uint8_t flag, uint8_t value);
// Stores the key-request state.
void CP_PostKeyRequestActive(uint8_t active);
// The trunked-mode flag the "CP task" last took (0 at start).
uint8_t CP_GetTrunkedModeFlag(void);

// ---- status bits of the accessory inputs
// Stores the word and calls every registered listener with (bit, level,
// word); a bit number above 8 is reported (error 211) and goes no further.
void CP_NotifyStatusBits(uint32_t bit, uint32_t level, uint32_t word);
// False when the listener table is full (or the listener is already in it).
bool CP_AddStatusListener(CP_StatusListener* listener);
void CP_RemoveStatusListener(CP_StatusListener* listener);

// ---- values handed over by the "PERS task"
void CP_ReportStartKind(uint32_t kind);
// Status source kind 17: 0 when enabled, 1 when disabled.
void CP_SetAudioOutputArbitration(uint32_t value);
void CP_SetChannelMode(uint32_t argument);
void CP_ResetChannelMode(void);

const CP_AppInputsRecord* CP_GetAppInputsRecord(void);
void CP_AppInputsResetForTest(void);
}
