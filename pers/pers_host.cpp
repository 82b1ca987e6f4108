// The "PERS task" host's services as call processing and analog signalling
// call them. The request builders post their words behind the node address
// block; the event service entries hand over to the receive-audio gate; the
// configuration reads are the real ones. Three steps stay least forms that
// record their call in the stand-ins' call log: the reply to a requester
// (named without an effect), the application module's start step (which
// does nothing beyond registering the gate's path-A listener again) and the
// clock's save step at shutdown (its clock register 36 and save step are
// given nowhere else: the clock chip has 16 registers).
#include "pers/pers_host.h"

#include <cstring>

#include "pers/datalink/mdlink_devices.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"

namespace {

PERS_HostState g_s{};
uint32_t g_start_mode = 0;
int g_flag_1093f = -1;  // not read yet

uint32_t ReadIfLoaded(uint32_t id, uint32_t entry, uint32_t fallback) {
    if (!DB_IsLoaded(DB_IdDatabase(id))) return fallback;
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

bool ReadFlagIfPresent(uint32_t id) {
    return DB_IsLoaded(1) && DB_ParamExists(nullptr, id, 0) && DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0) == 1;
}

}  // namespace

extern "C" {

// ---- requests and notices

// The host's replies and its client table are not built: both are recorded.
void PERS_ReplyToRequester(uint8_t node, uint8_t sub_address, uint32_t word1, uint32_t /*word2*/,
                           uint32_t /*kind*/) {
    STANDIN_Call("PERS_ReplyToRequester", nullptr, static_cast<uint32_t>(node << 8 | sub_address), word1);
}

// ---- event services: the receive-audio gate

void PERS_InitEventService(void) { PERS_RxGateInit(); }

void PERS_SetEventPair(uint8_t a, uint8_t b) { PERS_RxGateSetPair(a, b); }

void PERS_RaiseEvent7(uint32_t /*seven*/, uint32_t value, uint32_t, uint32_t, uint32_t, uint32_t) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, [](void* payload) {
        uint32_t v;
        std::memcpy(&v, payload, sizeof v);
        PERS_PostEvent(7, v, 0, 0);
    }, sizeof value);
    std::memcpy(p, &value, sizeof value);
    OS_SendCallMsg(OS_TASK_CP);
}

uint32_t PERS_GetServiceState(void) { return 0; }
bool PERS_IsServiceFlagClear(void) { return true; }
bool PERS_IsStateIdle(void) { return true; }

// ---- hosted handlers

// The serial device service's messages are the modem data link's (run in
// the "CP task").
void PERS_SerialOnMessage105D(const OS_Message* msg) { ++g_s.serial_messages; MDLINK_ProcessDelayed(msg); }
void PERS_SerialOnMessage105F(const OS_Message* msg) { ++g_s.serial_messages; MDLINK_HandleTurnTimer(msg); }
void PERS_SerialOnMessage184E(const OS_Message* msg) { ++g_s.serial_messages; MDLINK_HandleOpen(msg); }
void PERS_SerialOnMessage1850(const OS_Message* msg) { ++g_s.serial_messages; MDLINK_HandleSend(msg); }
void PERS_SerialOnMessage1851(uint32_t word0) { ++g_s.serial_messages; MDLINK_HandleStart(word0); }
void PERS_SerialOnMessage1852(const OS_Message* msg) { ++g_s.serial_messages; MDLINK_HandleClose(msg); }
void PERS_SerialOnMessage1853(const OS_Message* msg) { ++g_s.serial_messages; MDLINK_HandleKey(msg); }

void PERS_AppOnDsp21(const void* payload) {
    ++g_s.app_messages;
    g_s.last_app_value = be::Get32(static_cast<const uint8_t*>(payload));
}

void PERS_AppOnDsp51(uint16_t value) {
    ++g_s.app_messages;
    g_s.last_app_value = value;
}

// ---- start steps

void PERS_StartAppModule(void) {
    STANDIN_Call("PERS_StartAppModule", nullptr);
    // The audio paths' reset of an earlier start step cleared the gate's
    // path-A listener; without it the gate never hears path A.
    PERS_RxGateRegisterPathA();
}

// ---- configuration and state

bool PERS_ReadFlag1450F(void) { return ReadIfLoaded(PERS_PARAM_FLAG_1450F, 0, 0) == 1; }

bool PERS_ReadFlag14514(void) { return ReadFlagIfPresent(PERS_PARAM_FLAG_14514); }
bool PERS_ReadFlag14515(void) { return ReadFlagIfPresent(PERS_PARAM_FLAG_14515); }

bool PERS_ReadFlag1093F(void) {
    if (g_flag_1093f < 0) {
        if (!DB_IsLoaded(1)) SYSERR_Fatal(PERS_PARAM_FLAG_1093F, 0, SYSERR_CALLER());
        g_flag_1093f = DB_ReadParam(nullptr, PERS_PARAM_FLAG_1093F, 0, 0, 0, 0, 0) == 1 ? 1 : 0;
    }
    return g_flag_1093f == 1;
}

void PERS_ReadFlag11500(uint32_t row, uint8_t* out) {
    *out = ReadIfLoaded(PERS_PARAM_EVENT_KEY, row, 0) != 0 ? 1 : 0;
}

uint32_t PERS_GetStartMode(void) { return g_start_mode; }

bool PERS_GetRememberChannel(void) { return ReadIfLoaded(PERS_PARAM_REMEMBER_CHANNEL, 0, 1) == 1; }

void PERS_SetChannelState(uint16_t channel) { g_s.channel = channel; }



void PERS_LoadNetworkBlock3(uint16_t /*network*/, uint8_t* block) { std::memset(block, 0, PERS_TYPE3_BLOCK_BYTES); }
void PERS_LoadChannelBlock3(uint16_t /*channel*/, uint8_t* /*block*/) {}

uint8_t PERS_MapValue3(uint32_t value) {
    static constexpr uint8_t kTable[3] = {1, 2, 3};
    return value >= 1 && value <= 3 ? kTable[value - 1] : 0;
}

void PERS_ClockSaveState(void) { STANDIN_Call("PERS_ClockSaveState", nullptr); }

// ---- least-form state

void PERS_NoteServiceEnd(uint8_t node, uint8_t sub_address, uint8_t byte) {
    ++g_s.service_ends;
    g_s.service_end_node = node;
    g_s.service_end_sub_address = sub_address;
    g_s.service_end_byte = byte;
}

const PERS_HostState* PERS_GetHostState(void) { return &g_s; }

void PERS_SetReceiveHoldForTest(bool on) { PERS_RxGateCallListenersForTest(on ? 1 : 0); }

void PERS_SetStartModeForTest(uint32_t mode) { g_start_mode = mode; }


void PERS_HostResetForTest(void) {
    g_s = PERS_HostState{};
    PERS_SetAppStateForTest(0);
    PERS_RxGateResetForTest();
    g_start_mode = 0;
    g_flag_1093f = -1;
    PERS_RequestsResetForTest();
}

}  // extern "C"
