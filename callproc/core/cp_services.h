// Small services of the "CP task" core: a list of listeners told about a
// 16-bit radio value whenever it changes (usable from any task, guarded by a
// kernel mutex that is held while listeners run), one outstanding DSP
// request whose answer (DSP message 93) goes to a completion hook, a watch
// that stops the radio 10 s after the DSP last reported a status other than
// 1 (DSP message 91), the revert channel of a configured channel, the
// scan/vote side's busy query and a copy of the DSP's identification text.
#pragma once

#include <cstdint>

// What a value listener is handed.
struct CP_ValueNotice {
    uint8_t kind;  // 0..8
    uint8_t second;
    uint16_t value;
};
typedef void CP_ValueListener(const CP_ValueNotice* notice);

// The completion hook of a DSP request: the answer's data after its head.
typedef void CP_DspRequestHook(const uint8_t* data);

inline constexpr uint32_t CP_DSP_MSG_REQUEST = 100;
inline constexpr uint32_t CP_DSP_MSG_ENABLE_STATUS = 114;
inline constexpr uint32_t CP_DSP_STATUS_WATCH_MS = 10000;
inline constexpr uint32_t CP_VALUE_LISTENERS_START = 2;  // capacity, grows by 2
inline constexpr uint32_t CP_PARAM_REVERT_MODE = 0x010532;
inline constexpr uint32_t CP_PARAM_REVERT_CHANNEL = 0x010533;
inline constexpr uint32_t CP_ERR_VALUE_KIND = 211;
inline constexpr uint32_t CP_ERR_VALUE_HOOKS_LISTENER = 67;  // the radio-event listener was refused
inline constexpr uint32_t CP_VALUE_HOOKS = 2;

// A value hook, told the code of every radio event.
typedef void CP_ValueHook(uint32_t code);

extern "C" {
// ---- value listeners (any task)
void CP_InitValueListeners(void);
// The same, as the "PERS task" start names it.
void CP_InitListenerList(void);
bool CP_AddValueListener(CP_ValueListener* fn);
void CP_RemoveValueListener(CP_ValueListener* fn);
void CP_NotifyValueListeners(uint8_t kind, uint8_t second, uint16_t value);
uint16_t CP_GetListenedValue(void);

// ---- value hooks ("PERS task" start)
// Registers call processing's radio-event listener (error 67 when the list
// refuses it) and clears both value hooks; the listener hands each radio
// event's code to the hooks that are set.
void CP_InitValueHooks(void);
void CP_SetValueHook(uint32_t index, CP_ValueHook* hook);  // index 0..1; null clears

// ---- DSP request hook and status watch ("CP task")
void CP_InitDspRequest(void);
// record: 4 bytes, sent as the one item of DSP message 100 unless byte 2 is 0.
void CP_DspRequestWithHook(const uint8_t* record, CP_DspRequestHook* hook);
void CP_OnDspRecordList(const uint8_t* answer);  // DSP message 93
// The privacy IV request: record 00 04 01 00 (u16 4, then the answer code 1)
// through the request above; the hook gets the IV as a big-endian u32.
void CP_RequestDspValue(const uint8_t record[4], CP_DspRequestHook* hook);
// Forgets the outstanding request: its answer, when it still comes, is
// dropped (neither given to a later hook nor taken as unrequested).
void CP_ResetDspValueRequest(void);
void CP_OnDspStatus(uint16_t status);            // DSP message 91
void CP_DspStatusExpired(void);

// ---- queries
bool CP_GetRevertChannel(uint16_t channel, uint16_t* out);
bool CP_IsScanSideBusy(void);
void CP_CopyDspIdText(uint8_t out[27]);

// ---- tests
uint32_t CP_ValueListenerCapacityForTest(void);
uint32_t CP_ValueListenerCountForTest(void);
uint16_t CP_DspLastStatusForTest(void);
bool CP_DspRequestPendingForTest(void);
void CP_ServicesResetForTest(void);

// Call processing's refresh when the clock service starts (0x1C07) in
// conventional operation. Least form: the refresh is named without an
// effect; the call is recorded in the stand-ins' call log. "PERS task".
void CP_ClockStartRefresh(void);
}
