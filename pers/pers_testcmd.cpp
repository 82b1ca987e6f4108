// The "PERS task"'s test-command entry: its own command table, the gate, the
// answer for unimplemented commands and the wait for a radio event.
#include "pers/pers_testcmd.h"

#include <array>
#include <cinttypes>

#include "maintenance/cctm_diag.h"
#include "maintenance/cctm_info.h"
#include "maintenance/cctm_lines.h"
#include "maintenance/cctm_record.h"
#include "maintenance/sicctm_reply.h"
#include "maintenance/sicctm_dispatch.h"
#include "otap/otap_console.h"
#include "callproc/context/cp_current_channel.h"
#include "drivers/latch.h"
#include "drivers/mono_lcd.h"
#include "storage/db_image.h"
#include "storage/flash.h"
#include "storage/nv_store.h"
#include "storage/rram.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Commands that wait for a radio event, and the events that answer them.
constexpr uint32_t kAwaitTxEnd = 17;
constexpr uint32_t kAwaitTxStart = 18;
constexpr uint32_t kAwaitChannel = 160;
constexpr uint32_t kAwaitTxRequest = 215;

constexpr uint16_t kMsgTxEnded = 0x0C06;
constexpr uint16_t kMsgTxStarted = 0x0C07;
constexpr uint16_t kMsgTxResult = 0x0C0A;
constexpr uint16_t kMsgChannelClosed = 0x0C10;
constexpr uint16_t kMsgChannelRefused = 0x0C12;

// One formatted number: 20 characters, terminator included.
// The twin's rendering: unsigned values as unsigned, bytes in decimal,
// a command line by its flavour name.
constexpr SICCTM_ParameterRendering kPersRendering{false, "%02u ", 0, SICCTM_FATAL_FLAVOUR};

SICCTM_CommandGate* g_gate = nullptr;
uint32_t g_awaited = 0;

// The path test (17) waits for call processing's 0x0C06, but in its
// operating states call processing hands the request to the transceiver
// controller, which does not answer it. Without an answer the console
// would never take another line: the wait is closed as refused
// (SICCTM_STATUS_REFUSED, "{C03}") after this long.
constexpr uint32_t kPathTestGuardMs = 5000;
OS_Timer* g_path_guard = nullptr;

void PathTestGuardInPers(void*) {
    if (g_awaited != kAwaitTxEnd) return;  // answered in time
    g_awaited = 0;
    SICCTM_Reply* reply = SICCTM_AllocReply(kAwaitTxEnd);
    reply->body.status = SICCTM_STATUS_REFUSED;
    SICCTM_PostReply(reply);
}

// Timer expiry: only posts.
void PathTestGuardExpired(void) { OS_PostCall(OS_TASK_PERS, &PathTestGuardInPers); }

// Command 0: the answer for unimplemented commands, after checking that it
// was meant for id 0.
void Command0(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (request == nullptr) {
        SYSERR_Report(SICCTM_ERR_CMD0_NO_REQUEST, SYSERR_CALLER(), 0, 0);
        return;
    }
    if (request->command != 0) {
        SYSERR_Report(SICCTM_ERR_CMD0_NOT_ZERO, SYSERR_CALLER(), request->command, 0);
        return;
    }
    if (reply == nullptr) {
        SYSERR_Report(SICCTM_ERR_CMD0_NO_REPLY, SYSERR_CALLER(), 0, 0);
        return;
    }
    SICCTM_ReplyNotImplementedPers(request, reply);
}


// Searched in this order. Rows whose handler belongs to a module not built
// yet hold that module's least form.
constexpr std::array<SICCTM_CommandEntry, SICCTM_PERS_TABLE_ROWS> kTable{{
    {0, &Command0},
    {2, &CCTM_ConsoleSpeed},
    {39, &CCTM_FactorySerial},
    {40, &CCTM_RadioSerial},
    {41, &CCTM_IdentityText},
    {42, &CCTM_FirmwareVersion},
    {50, &CCTM_AirInterface},
    {51, &CCTM_Zero},
    {52, &CCTM_Refused},
    {53, &CCTM_BoardInfo},
    {54, &CCTM_FlashPendingStatus},
    {57, &CCTM_UniqueId},
    {58, &CCTM_UniqueIdLock},
    {65, &CCTM_StackStatistics},
    {64, &CCTM_StackStatistics},
    {67, &SICCTM_ReplyNotImplementedPers},
    {66, &SICCTM_ReplyNotImplementedPers},
    {61, &CCTM_ErrorStore},
    {62, &CCTM_Diagnostics},
    {271, &CCTM_DeviceList},
    {63, &CCTM_SettingsReset},
    {79, &SICCTM_ReplyNotImplementedPers},
    {135, &CCTM_PowerLines},
    {174, &CCTM_LastReception},
    {190, &CCTM_StunStatus},
    {191, &CCTM_StunControl},
    {184, &CCTM_KeyFunction},
    {186, &CCTM_NotSupported},
    {187, &CCTM_PlayAnnouncement},
    {188, &CCTM_VoiceStore},
    {189, &CCTM_LastOver},
    {195, &CCTM_FileVolume},
    {196, &CCTM_FileConsole},
    {197, &OTAP_ConsoleCommand},  // over-the-air programming console
    {198, &CCTM_EventLogging},
    {199, &RRAM_ConsoleCommand},  // flash client console
    {200, &CCTM_DeviceList},
    {252, &LATCH_Cmd91},
    {253, &HAL_MonoLcdCmdContrast},
    {254, &HAL_MonoLcdCmdPicture},
}};

const SICCTM_CommandEntry* FindRow(uint32_t command) {
    for (const SICCTM_CommandEntry& row : kTable) {
        if (row.command == command) return &row;
    }
    return nullptr;
}

void PostStatus(uint32_t command, uint32_t status) {
    SICCTM_Reply* reply = SICCTM_AllocReply(command);
    reply->body.status = status;
    SICCTM_PostReply(reply);
}

}  // namespace

extern "C" {

void SICCTM_DispatchPersCommand(const SICCTM_Request* request) {
    const uint32_t command = request->command;
    if (g_gate != nullptr && g_gate(command) == 0) {
        PostStatus(command, SICCTM_STATUS_REFUSED);
        return;
    }
    const SICCTM_CommandEntry* row = FindRow(command);
    if (row == nullptr) {
        SICCTM_ForwardToCp(request);
        return;
    }
    SICCTM_Reply* reply = SICCTM_AllocReply(command);
    reply->body.status = SICCTM_STATUS_UNSET;
    row->handler(request, &reply->body);
    SICCTM_PostReply(reply);
}

void SICCTM_SetCommandGate(SICCTM_CommandGate* gate) {
    if (gate != nullptr && g_gate != nullptr && g_gate != gate) {
        SYSERR_Report(SICCTM_ERR_GATE_REPLACED, SYSERR_CALLER(), 0, 0);
    }
    g_gate = gate;
}

void SICCTM_ReplyNotImplementedPers(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (request == nullptr) {
        SYSERR_Report(SICCTM_ERR_NO_REQUEST, SYSERR_CALLER(), 0, 0);
        return;
    }
    if (reply == nullptr) {
        SYSERR_Report(SICCTM_ERR_NO_REPLY, SYSERR_CALLER(), request->command, 0);
        return;
    }
    reply->status = SICCTM_STATUS_NOT_IMPLEMENTED;
    sidata_SetStringOrFail(&reply->results, SICCTM_NOT_IMPLEMENTED_PREFIX);
    SICCTM_AppendParameters(&request->params, &reply->results, &kPersRendering);
}

const SICCTM_CommandEntry* SICCTM_PersTable(void) { return kTable.data(); }

void SICCTM_SetAwaitedCommand(uint32_t command) {
    g_awaited = command;
    if (command != kAwaitTxEnd) return;
    if (g_path_guard == nullptr) g_path_guard = OS_TimerCreateCall(&PathTestGuardExpired);
    OS_TimerStart(g_path_guard, kPathTestGuardMs);
}

uint32_t SICCTM_GetAwaitedCommand(void) { return g_awaited; }

void SICCTM_CheckAwaitedEvent(uint16_t number) {
    if (g_awaited == 0) return;
    // The reply status for this event, or -1 when it does not answer.
    int32_t status = -1;
    switch (g_awaited) {
        case kAwaitTxEnd:
            if (number == kMsgTxEnded) status = SICCTM_STATUS_REPLY;
            break;
        case kAwaitTxStart:
            CP_CheckAndNotifyContext();
            if (number == kMsgTxResult) status = SICCTM_STATUS_REFUSED;
            if (number == kMsgTxStarted) status = SICCTM_STATUS_REPLY;
            break;
        case kAwaitChannel:
            if (number == kMsgChannelClosed) status = SICCTM_STATUS_REPLY;
            if (number == kMsgChannelRefused) status = SICCTM_STATUS_REFUSED;
            break;
        case kAwaitTxRequest:
            if (number == kMsgTxResult) status = SICCTM_STATUS_REFUSED;
            if (number == kMsgTxEnded || number == kMsgTxStarted) status = SICCTM_STATUS_REPLY;
            break;
        default:
            SYSERR_Fatal(SICCTM_FATAL_AWAITED, g_awaited, SYSERR_CALLER());
    }
    if (status < 0) return;
    if (g_awaited == kAwaitTxEnd && g_path_guard != nullptr) OS_TimerStop(g_path_guard);
    PostStatus(g_awaited, static_cast<uint32_t>(status));
    g_awaited = 0;
}

void SICCTM_PersResetForTest(void) {
    g_gate = nullptr;
    g_awaited = 0;
    g_path_guard = nullptr;  // the timer of an earlier run is forgotten, not freed
}

}  // extern "C"
