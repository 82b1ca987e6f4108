// The application's channel requests in the "PERS task": selecting and
// releasing a channel activity (0x283F, 0x2840), holding the radio's data
// channel (CP_OnHoldChannelRequest; the PERS dispatcher reads 0x1C7E's body
// after its address block and calls it), a few translated requests (0x1CED, 0x0C30, 0x0C32,
// 0x2815), the per-channel location-reporting profile with its 2000 ms
// reporting hold, and the channel indication: a two-state switch of the
// transmit frequency (done by the "CP task" through CP_IoRequest) with its
// notices on the display.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t CP_MSG_SELECT_CHANNEL = 0x283F;
inline constexpr uint16_t CP_MSG_RELEASE_CHANNEL = 0x2840;
inline constexpr uint16_t CP_MSG_HOLD_CHANNEL = 0x1C7E;
inline constexpr uint16_t CP_MSG_SCAN_VALUE = 0x1CED;
inline constexpr uint16_t CP_MSG_SCAN_REPORT_A = 0x0C30;
inline constexpr uint16_t CP_MSG_SCAN_REPORT_C = 0x0C32;
inline constexpr uint16_t CP_MSG_SIGNALLING_QUERY = 0x2815;
inline constexpr uint32_t CP_REPORTING_HOLD_MS = 2000;
inline constexpr uint32_t CP_HANDLE_NONE = 5;

inline constexpr uint32_t CP_IND_OFF = 0, CP_IND_SWITCHING_ON = 1, CP_IND_ON = 2, CP_IND_SWITCHING_OFF = 3;
inline constexpr uint32_t CP_ERR_IND_OFF_NO_ID = 236;
inline constexpr uint32_t CP_ERR_IND_TRANSITIONAL = 479;
inline constexpr uint32_t CP_ERR_CHANNEL_CHECK = 660;
inline constexpr uint32_t CP_ERR_REPORTING_START = 112;
inline constexpr uint32_t CP_ERR_REPORTING_CLEAR = 120;

// The answer of CP_IoRequest ({0} done, {1} the transceiver's hook holds
// the radio); runs in the "CP task".
typedef void CP_IoCallback(uint32_t result);
struct CP_IoRequestRecord {
    uint32_t flag;  // 1: transmit on the active channel word; 0: on the receive frequency
    CP_IoCallback* callback;
};

extern "C" {
// ---- requests ("PERS task")
// Routes this module's message numbers; answers whether it took the message.
bool CP_DispatchChannelRequest(OS_Message* msg);
void CP_OnSelectChannelRequest(const OS_Message* msg);
void CP_OnReleaseChannelRequest(const OS_Message* msg);
void CP_OnHoldChannelRequest(uint32_t on, uint32_t owner1, uint32_t owner2);
// The same hold as the list models ask for it (sub-command 1 of 0x1C7E),
// the requester's node and sub-address as the owner words.
void CP_ListRequestToggle(uint32_t on, uint8_t node, uint8_t sub_address);

// ---- location reporting ("PERS task")
void CP_ApplyChannelReportingProfile(uint16_t channel, uint32_t mode);
void CP_OnReportingContextEnd(uint8_t flag);
void CP_StartReportingRequest(void);
void CP_SetReportingHold(uint32_t on, uint32_t value);
void CP_OnReportingHoldExpired(void);

// ---- channel indication ("PERS task")
void CP_SetChannelIndicationOn(uint32_t kind, uint16_t id);
void CP_SetChannelIndicationOff(uint16_t id);
bool CP_IndicationAllowed(void);
bool CP_IsChannelCheckEnabled(void);
void CP_IndicationSwitchOn(void);
void CP_IndicationSwitchOff(void);
void CP_IndicationSwitchResult(uint32_t result);
void CP_IndicationReissue(void);
void CP_IndicationRefresh(void);
void CP_IndicationOnChannelEvent(uint32_t event);
uint8_t CP_IsActiveNetworkId(uint16_t id);
// Whether the head activity runs.
bool CP_IsChannelActivityRunning(void);

// Posts the request to the "CP task", which sets the transmit frequency and
// path B's signalling (unless the transceiver's hook answers) and calls back.
void CP_IoRequest(const CP_IoRequestRecord* request);

// ---- tests
struct CP_ChannelRequestInfo {
    uint8_t select_busy;
    uint32_t hold_handle;
    uint8_t ind_active;
    uint32_t ind_kind;
    uint16_t ind_id;
    uint8_t channel_event;
    uint32_t switch_state;
    uint8_t last_profile;
    uint8_t reporting_started;
    uint32_t reporting_on, reporting_value;
    uint16_t pending_scan_value;
};
CP_ChannelRequestInfo CP_GetChannelRequestInfo(void);
void CP_ChannelRequestsResetForTest(void);
}
