// The "PERS task" host as call processing and analog signalling use it: the
// request builders of the 0x1C00 family, the event service and the hosted
// modules that run in the "CP task", the start steps, and the host's
// configuration and state.
#pragma once

#include <cstdint>

#include "pers/pers_clock.h"
#include "pers/pers_features.h"
#include "pers/pers_radio_status.h"
#include "pers/pers_requests.h"
#include "pers/pers_revert_reports.h"
#include "pers/pers_rxgate.h"
#include "pers/pers_task.h"

struct OS_Message;

inline constexpr uint16_t PERS_MSG_SYSTEM_NOTICE = 0x1C5C;

inline constexpr uint32_t PERS_PARAM_FLAG_1093F = 0x01093F;
inline constexpr uint32_t PERS_PARAM_FLAG_1450F = 0x01450F;
inline constexpr uint32_t PERS_PARAM_EVENT_KEY = 0x011500;
inline constexpr uint32_t PERS_PARAM_REMEMBER_CHANNEL = 0x019103;
inline constexpr uint32_t PERS_ITEM_MODE_35 = 35;            // 1 byte

inline constexpr uint32_t PERS_EVENT_TYPES = PERS_GATE_EVENT_TYPES;  // 0..18
inline constexpr uint32_t PERS_EVENT_RX_BORROWED = PERS_GATE_EVENT_HOLD;
inline constexpr uint32_t PERS_EVENT_RX_RELEASED = PERS_GATE_EVENT_RELEASE;
inline constexpr uint32_t PERS_CP_LISTENERS = PERS_GATE_LISTENERS;

// A listener of the receive-audio gate.
typedef PERS_GateListener PERS_CpListener;

// What the least forms have done (tests).
struct PERS_HostState {
    uint16_t channel;                 // PERS_SetChannelState
    uint32_t serial_messages;         // the serial device service's handlers
    uint32_t app_messages;            // the application modules' handlers and DSP receivers
    uint32_t last_app_value;
    uint32_t service_ends;            // PERS_NoteServiceEnd
    uint8_t service_end_node;
    uint8_t service_end_sub_address;
    uint8_t service_end_byte;
};

extern "C" {
// ---- requests and notices
// The data services' note that a service transaction ended with reason 6
// (its requester and a byte of the request). Least form: the note is kept
// (the last one and a count); nothing acts on it.
void PERS_NoteServiceEnd(uint8_t node, uint8_t sub_address, uint8_t byte);
void PERS_ReplyToRequester(uint8_t node, uint8_t sub_address, uint32_t word1, uint32_t word2, uint32_t kind);

// ---- event services: the receive-audio gate (pers_rxgate.h)
// The gate's start in the "CP task" init.
void PERS_InitEventService(void);
// Message 0x1802's two bytes for the gate.
void PERS_SetEventPair(uint8_t a, uint8_t b);
// Gate event 7 from the list selection of the "PERS task": posted to the
// "CP task", where the gate runs.
void PERS_RaiseEvent7(uint32_t seven, uint32_t value, uint32_t z1, uint32_t z2, uint32_t z3, uint32_t z4);
uint32_t PERS_GetServiceState(void);
bool PERS_IsServiceFlagClear(void);
bool PERS_IsStateIdle(void);

// ---- hosted handlers of "CP task" messages and DSP ids
void PERS_SerialOnMessage105D(const OS_Message* msg);
void PERS_SerialOnMessage105F(const OS_Message* msg);
void PERS_SerialOnMessage184E(const OS_Message* msg);
void PERS_SerialOnMessage1850(const OS_Message* msg);
void PERS_SerialOnMessage1851(uint32_t word0);
void PERS_SerialOnMessage1852(const OS_Message* msg);
void PERS_SerialOnMessage1853(const OS_Message* msg);
void PERS_AppOnDsp21(const void* payload);  // 4 bytes
void PERS_AppOnDsp51(uint16_t value);

// ---- start steps
void PERS_StartAppModule(void);

// ---- configuration and state
bool PERS_ReadFlag1450F(void);
bool PERS_ReadFlag1093F(void);  // cached; database 1 absent: a fatal stop
// 0 when database 1 is not loaded or holds no such parameter.
bool PERS_ReadFlag14514(void);
bool PERS_ReadFlag14515(void);
void PERS_ReadFlag11500(uint32_t row, uint8_t* out);
uint32_t PERS_GetStartMode(void);
bool PERS_GetRememberChannel(void);
void PERS_SetChannelState(uint16_t channel);
// The signalling type-3 module's part of a channel operating record: the
// network's block, then the channel's over it. Least forms: the module is
// not built, so the block stays empty (all 0).
inline constexpr uint32_t PERS_TYPE3_BLOCK_BYTES = 64;
void PERS_LoadNetworkBlock3(uint16_t network, uint8_t* block);
void PERS_LoadChannelBlock3(uint16_t channel, uint8_t* block);
// Values 1..3 through the host's 3-entry table (least form: unchanged),
// anything else 0.
uint8_t PERS_MapValue3(uint32_t value);
// The clock's state save before a power-off. The board's clock chip keeps
// its time by itself and has no save register, so this only records the call.
void PERS_ClockSaveState(void);

// ---- least-form state (tests)
const PERS_HostState* PERS_GetHostState(void);
// Every registered gate listener is called with 1 (true) or 0, as a change
// of the gate's decision calls them.
void PERS_SetReceiveHoldForTest(bool on);
void PERS_SetStartModeForTest(uint32_t mode);
void PERS_HostResetForTest(void);
}
