// The conventional DMR services' session: the session on a conventional DMR
// channel (layer 2 opened and a channel session started with the channel's
// parameters), the channel activity and channel state (busy or free), the
// channel-free wait, the carrier watch and level reports, and the hooks the
// other modules and the "PERS task" install. It is the spine of the service
// modules (requests, alerts, status, digits, data): they read the session's
// section and report activity here.
// Everything runs in the "CP task"; the functions whose names contain Post
// copy their argument into a call-message for the "CP task" and return.
#pragma once

#include <cstdint>

#include "callproc/core/cp_channel_activation.h"
#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/services/dmr_svc_config.h"
#include "radio_hw/txrx_handler.h"

// Channel state (DMR_SvcChannelState).
typedef uint32_t DMR_SvcChannelState;
inline constexpr DMR_SvcChannelState DMR_SVC_CHANNEL_FREE = 0;
inline constexpr DMR_SvcChannelState DMR_SVC_CHANNEL_OWN = 1;    // busy with traffic involving this radio
inline constexpr DMR_SvcChannelState DMR_SVC_CHANNEL_OTHER = 2;  // busy with other traffic
inline constexpr DMR_SvcChannelState DMR_SVC_CHANNEL_LOST = 3;

// Activity states 0..6 and owner kinds.
inline constexpr uint32_t DMR_ACT_IDLE = 0;
inline constexpr uint32_t DMR_ACT_IDLE_BURST = 1;   // an idle burst was received
inline constexpr uint32_t DMR_ACT_OWN = 2;          // CSBK or data to or from this radio
inline constexpr uint32_t DMR_ACT_OWN_CALL = 3;     // a call involving this radio
inline constexpr uint32_t DMR_ACT_OTHER = 4;        // CSBK or data for other radios
inline constexpr uint32_t DMR_ACT_OTHER_CALL = 5;   // a call not involving this radio
inline constexpr uint32_t DMR_ACT_UPDATE = 6;       // an activity update on the session's timeslot
inline constexpr uint32_t DMR_OWNER_DATA = 0;
inline constexpr uint32_t DMR_OWNER_VOICE = 1;
inline constexpr uint32_t DMR_OWNER_SIGNALLING = 2;

// Levels (tenths of dBm) reported when the session starts and ends.
inline constexpr int16_t DMR_SVC_NO_LEVEL = -1300;

// Error reports.
inline constexpr uint32_t DMR_ERR_CLOSE_FAILED = 777;
inline constexpr uint32_t DMR_ERR_ACTIVATION = 833;

typedef void DMR_SvcActivityChange(void);

// The channel activity.
struct DMR_SvcActivity {
    uint32_t state;  // DMR_ACT_*
    uint32_t owner;  // DMR_OWNER_*
    uint8_t flag;
    DMR_SvcActivityChange* hook1;
    DMR_SvcActivityChange* hook2;
};

// What the indication hook receives (incoming signalling of the service
// modules). Kinds: 4 check, 5 call alert, 6 status, 8 status short data,
// 9 function 127, 10 function 126.
struct DMR_SvcIndication {
    uint16_t channel;  // CP_GetActiveChannel
    uint32_t first;    // source address
    uint32_t second;   // target or group address
    uint8_t flag;      // group
    uint32_t kind;
    uint16_t value;
};
static_assert(sizeof(DMR_SvcIndication) == 24);

// What the result hook receives: the outcome of a service request.
struct DMR_SvcResult {
    uint32_t result;
    uint32_t address;
    uint32_t zero;
};
static_assert(sizeof(DMR_SvcResult) == 12);

typedef void DMR_SvcIndicationHook(const DMR_SvcIndication* indication);
typedef void DMR_SvcResultHook(const DMR_SvcResult* result);
typedef void DMR_SvcTxStartHook(uint8_t permission);

// The client record of the "PERS task" module: eight 32-bit words. Words
// 1, 2, 3, 6 and 8 go to the call tracker; 4 is the indication hook, 5 the
// result hook, 7 the transmit-start hook (words counted from 1).
struct DMR_SvcClientRecord {
    uint32_t word[8];
};
static_assert(sizeof(DMR_SvcClientRecord) == 32);

// The call-alert filter pair (mode 2: received call alerts are ignored).
struct DMR_SvcAlertFilter {
    uint32_t value;
    uint32_t mode;
};

// The carrier watch: the carrier callback (level, channel frequency, above
// the threshold), the call-activity hook (value in, value out) and the
// channel-free hook (the call-activity hook's result).
typedef void DMR_SvcCarrierCallback(int16_t level, uint32_t frequency, uint8_t above);
typedef uint32_t DMR_SvcCallActivityHook(uint32_t value);
typedef void DMR_SvcChannelFreeHook(uint32_t value);
struct DMR_SvcCarrierWatchArgs {
    DMR_SvcCarrierCallback* carrier;
    DMR_SvcCallActivityHook* call_activity;
    DMR_SvcChannelFreeHook* channel_free;
};

// The filter hook (value in, value out), the channel-busy first-indication
// hook (value out), the channel-lost hook (value in, value out) and the
// level hook ({level, busy}).
typedef uint32_t DMR_SvcFilterHook(uint32_t value);
typedef uint32_t DMR_SvcBusyHook(void);
typedef uint32_t DMR_SvcLostHook(uint32_t value);
struct DMR_SvcLevel {
    int16_t level;
    uint8_t busy;
};
typedef void DMR_SvcLevelHook(const DMR_SvcLevel* level);

// The channel-free wait's callback: 1 go, 0 no permission.
typedef void DMR_SvcChannelFreeCallback(uint8_t go);

// The session parameter {id, value} (value: the call group).
struct DMR_SvcSessionParam {
    uint32_t id;
    uint32_t value;
};

// The layer-2 timing block of a conventional session.
inline constexpr int16_t DMR_SVC_TIMING_SECOND_LEVEL = -1130;

extern "C" {
// ---- registration and call processing's entries
// Slot 3 of the transceiver controller := the mode record; the voice
// transmitter's start and stop go to call processing; the DMR signalling
// request handler is installed.
void DMR_SvcRegisterMode(void);
// The mode record in slot 3 (partner none; activate = session start,
// deactivate = session stop).
const IOTXRX_ProtocolHandler* DMR_SvcModeRecord(void);
// The DMR channel operations record (activation, release).
const CP_ChannelCallbacks* DMR_SvcGetChannelOps(void);
void DMR_SvcChannelActivate(void);
// Reports level -1300 with busy 0 and answers 1.
uint8_t DMR_SvcLevelReleased(IOTXRX_ClientDone* done);

// ---- session (transceiver controller)
void DMR_SvcSessionStart(const IOTXRX_ModeDescriptor* setup);
void DMR_SvcSessionStop(IOTXRX_HandlerArg partner);
// The set-up record's hook B word (0 without a record); forgets the record.
uint32_t DMR_SvcTakeSetupRecord(void);
void DMR_SvcLayer2Event(uint16_t channel_word, uint32_t sequence, uint32_t bits, int16_t level, uint16_t value1,
                        uint16_t value2, uint32_t argument, uint16_t counter);
void DMR_SvcCloseDone(uint32_t result);
// Service slots 0, 10, 11, 13.
void DMR_SvcChannelEvent(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination,
                         UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time,
                         const DMR_L2DataContext* context, uint8_t* answer);
void DMR_SvcActivityFromUpdate(UTIL_Pbuf* chain);

// ---- posting stubs (any task)
void DMR_PostSessionParam(const DMR_SvcSessionParam* param);
void DMR_SvcPostClientRecord(const DMR_SvcClientRecord* record);
void DMR_SvcPostAlertFilter(const DMR_SvcAlertFilter* filter);
void DMR_SvcPostCarrierWatch(const DMR_SvcCarrierWatchArgs* args);
void DMR_SvcPostCarrierWatchStop(void);
void DMR_SvcPostStatusRxOn(void);
void DMR_SvcPostStatusRxOff(void);
// 1: Tier III's text hook forwards received texts to the "PERS task"
// (0x1432, 48 bytes); else the hook is cleared.
void DMR_SvcPostTextHook(uint8_t on);

// ---- activity and channel state
void DMR_SvcResetActivity(void);
void DMR_SvcSetActivity(uint32_t state, uint32_t owner, uint8_t flag);
// Sets the state without running the change hooks (the data-activity end).
void DMR_SvcSetActivityQuiet(uint32_t state);
const DMR_SvcActivity* DMR_SvcGetActivity(void);
// Two hook places; a third is a fatal stop.
void DMR_SvcAddActivityHook(DMR_SvcActivityChange* hook);
void DMR_SvcRemoveActivityHook(DMR_SvcActivityChange* hook);
uint8_t DMR_SvcActivityIdle(void);        // state 0
uint8_t DMR_SvcActivityBusy(void);        // state > 1
uint8_t DMR_SvcActivityVoice(void);       // state >= 2 and owner voice
void DMR_SvcUpdateChannelState(uint8_t own);
DMR_SvcChannelState DMR_SvcGetChannelState(void);
uint8_t DMR_SvcIsOwnTraffic(void);
uint8_t DMR_SvcIsOtherTraffic(void);
uint8_t DMR_SvcIsChannelLost(void);
// 1 go now; 0 waiting (the callback runs later, in the "CP task").
uint8_t DMR_SvcWaitChannelFree(DMR_SvcChannelFreeCallback* callback);
// True while a channel-free wait is armed.
uint8_t DMR_SvcChannelFreeWaiting(void);
// True while a channel-free wait is armed with this callback.
uint8_t DMR_SvcChannelFreePending(DMR_SvcChannelFreeCallback* callback);
uint8_t DMR_SvcChannelIsBusy(void);
uint32_t DMR_SvcChannelBusyQuery(void);

// ---- hooks
void DMR_SvcSetBusyFilter(DMR_SvcFilterHook* hook);
void DMR_SvcClearBusyFilter(void);
void DMR_SvcSetBusyHook(DMR_SvcBusyHook* hook);
void DMR_SvcSetLostHook(DMR_SvcLostHook* hook);
void DMR_SvcClearLostHook(void);
void DMR_SvcSetLevelHook(DMR_SvcLevelHook* hook);
DMR_SvcIndicationHook* DMR_SvcGetIndicationHook(void);
DMR_SvcResultHook* DMR_SvcGetResultHook(void);
DMR_SvcTxStartHook* DMR_SvcGetTxStartHook(void);
// Calls the hook when installed.
void DMR_SvcIndicate(const DMR_SvcIndication* indication);
void DMR_SvcReportResult(uint32_t result, uint32_t address);
void DMR_SvcCallTxStartHook(void);
const DMR_SvcAlertFilter* DMR_SvcGetAlertFilter(void);

// ---- carrier watch and level reports
void DMR_SvcCarrierWatchStart(DMR_SvcCarrierCallback* callback);
void DMR_SvcCarrierWatchStop(void);
void DMR_SvcLevelReport(int16_t level, uint8_t busy);

// ---- emergency
void DMR_SvcSetEmergencyFlag(uint8_t flag);
uint8_t DMR_SvcIsEmergency(void);

// ---- getters (0 or null without a session)
uint32_t DMR_SvcGetOwnAddress(void);
uint32_t DMR_SvcGetCallGroup(void);
uint16_t DMR_SvcGetChannelWord(void);
CP_ChannelOperatingRecord* DMR_SvcGetChannelRecord(void);
// The section of the session's channel record (declared with the channel
// configuration).
uint32_t DMR_SvcGetRxFrequency(void);
uint8_t DMR_SvcIsReceiving(void);
// Forgets the remembered channel (a restart then takes the configured group).
void DMR_SvcForgetChannel(void);
uint8_t DMR_SvcTierThreeLinked(void);

// ---- tests
struct DMR_SvcSessionState {
    const IOTXRX_ModeDescriptor* setup;
    CP_ChannelOperatingRecord* record;
    void* l2_session;
    uint16_t remembered_channel;
    uint32_t remembered_group;
    uint8_t starting;
    uint8_t transmit_grant;
    uint8_t t3_linked;
    DMR_SvcChannelState channel_state;
    uint8_t busy_reported;
    uint8_t emergency;
    int16_t last_level;
    uint8_t last_busy;
};
void DMR_SvcGetSessionStateForTest(DMR_SvcSessionState* out);
void DMR_SvcSessionResetForTest(void);
}
