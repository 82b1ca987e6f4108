// The binding of the trunked application to its protocol provider: the
// start request given to both protocol layers, the installed options record,
// the provider's stop with the switch of protocol and the hand-over to or
// from the API provider, and the wrappers over the record's operation
// tables. All state belongs to the "PERS task"; the providers only post.
#include "trunked_app/trkapp_binding.h"

#include <cstring>

#include "api/nvs_control.h"
#include "callproc/transmit/tx_session.h"
#include "dmr/services/dmr_t3_app.h"
#include "mpt1327/procedures/mpt_request_entry.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "pers/pers_clock.h"
#include "pers/pers_services.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunked_app/dial/trkapp_call_request.h"
#include "trunked_app/standin_trkapp_binding_hooks.h"
#include "trunked_app/standin_trkapp_host_steps.h"
#include "trunked_app/trkapp_call_events.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_gas.h"
#include "trunked_app/trkapp_handles.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_reports.h"
#include "trunked_app/trkapp_requests.h"
#include "trunked_app/trkapp_terminal.h"
#include "trunking/app_interface/trk_requests.h"
#include "trunking/core/trk_options.h"

// The MPT1327 layer's table is installed as the whole request table.
static_assert(sizeof(MPT_RequestOpTable) == sizeof(TRKAPP_RequestOps));

namespace {

// ---- the no-provider record's tables

const TRKAPP_RequestOps kEmptyRequestOps{};

// 4 is also what TRKAPP_CallStatusReportOp0 answers for an empty slot, so a caller sees one
// "absent" value whether the stub or no operation is installed. The stub additionally reports the
// call.
uint32_t NoStatus0(const void*, uint32_t, uint32_t) {
    SYSERR_Report(TRKAPP_ERR_NO_STATUS_OP0, SYSERR_HERE(), 0, 0);
    return 4;
}
uint32_t NoStatus1(const void*) {
    SYSERR_Report(TRKAPP_ERR_NO_STATUS_OP1, SYSERR_HERE(), 0, 0);
    return 4;
}
// The two record answers are cleared as by the wrapper over an absent slot,
// so that the caller never reads what was left in its buffer.
void NoStatus2(const void*, uint8_t* out12) {
    SYSERR_Report(TRKAPP_ERR_NO_STATUS_OP2, SYSERR_HERE(), 0, 0);
    if (out12 != nullptr) std::memset(out12, 0, TRKAPP_STATUS_OUT_SIZE);
}
void NoStatus3(const void*, uint8_t* out12) {
    SYSERR_Report(TRKAPP_ERR_NO_STATUS_OP3, SYSERR_HERE(), 0, 0);
    if (out12 != nullptr) std::memset(out12, 0, TRKAPP_STATUS_OUT_SIZE);
}
void NoStatus4(const void*, void*, uint32_t, uint32_t) {
    SYSERR_Report(TRKAPP_ERR_NO_STATUS_OP4, SYSERR_HERE(), 0, 0);
}
uint32_t NoStatus5(const void*, const void*, void** out, uint32_t, uint32_t) {
    SYSERR_Report(TRKAPP_ERR_NO_STATUS_OP5, SYSERR_HERE(), 0, 0);
    // Cleared so that a caller which tests only the pointer cannot follow an old one.
    if (out != nullptr) *out = nullptr;
    return 0;
}
uint32_t NoStatus6(const void*) {
    SYSERR_Report(TRKAPP_ERR_NO_STATUS_OP6, SYSERR_HERE(), 0, 0);
    return 0;
}
const TRKAPP_StatusReportOps kStubStatusOps{&NoStatus0, &NoStatus1, &NoStatus2, &NoStatus3,
                                            &NoStatus4, &NoStatus5, &NoStatus6};

uint32_t NoReport0(uint32_t, uint8_t*) {
    SYSERR_Report(TRKAPP_ERR_NO_REPORT_OP0, SYSERR_HERE(), 0, 0);
    return 0;
}
uint32_t NoReport1(const void*, uint8_t*) {
    SYSERR_Report(TRKAPP_ERR_NO_REPORT_OP1, SYSERR_HERE(), 0, 0);
    return 0;
}
// Unlike the other stubs it answers 16 without reporting. TRKAPP_CallReportDataOp3 therefore gives
// 16 with this table, but 0 when the table or its slot is missing.
uint32_t NoReport3(uint32_t) { return 16; }
// The null third slot is allowed because TRKAPP_CallReportDataOp2 tests the slot and then does
// nothing.
const TRKAPP_ReportDataOps kStubReportOps{&NoReport0, &NoReport1, nullptr, &NoReport3, 0};

// Posts no finish, so after a stop through this stub the state stays as it was set until
// TRKAPP_FinishStop runs by another way.
void NoStop(uint32_t) {}

// The transmit hook registered with call processing while Tier III runs:
// the alert module asks nothing of it, so it does nothing.
void TxHook(void) {}

// ---- the two protocol layers' starts (the 20-byte image as it is)
void MptStart(const TRKAPP_StartRequest* request) {
    // The MPT1327 layer takes a decoded block, while the Tier III start below passes on the raw 20
    // bytes.
    MPT_StartBlock block{};
    MPT_DecodeStartBlock(request->bytes, &block);
    MPT_ReqStart(&block);
}
void Tier3Start(const TRKAPP_StartRequest* request) { T3_AppPostStart(request->bytes); }

struct State {
    // A TRKAPP_BIND_* value. Zero is TRKAPP_BIND_IDLE, so the zeroed state needs no further setup
    // to count as idle.
    uint32_t state;
    TRKAPP_OptionsRecord record;
    // False until Record() has filled in the stub tables. While it is false, the next Record()
    // call overwrites whatever the record holds.
    bool recordReady;
    // Kept for restarts: a switch changes its protocol, TRKAPP_StopForState its settings, and
    // TRKAPP_FinishStop its mode before it is used again.
    TRKAPP_StartRequest saved;
    // The start last chosen. TRKAPP_StartBinding sets it itself for the two known protocols and
    // relies on the stored one only for another protocol value.
    TRKAPP_StartFunction* start;
    // Set by TRKAPP_StartHandover and used up by the next TRKAPP_InstallOptions; null when no
    // hand-over waits.
    TRKAPP_HandoverCallback* callback;
    // Set to 1 by a protocol switch or a finished hand-over, passed to the event handler at the
    // next install and then cleared.
    uint8_t restarted;
    // isHandoverProvider of the provider being left. TRKAPP_FinishStop uses it as the start flag,
    // so it must survive from the stop request to the finish.
    uint8_t handoverByte;
    uint32_t switches;
    uint8_t switchedTo;
};
State g{};

void Init() {
    g = State{};
    g.start = &MptStart;
}

// Access to the record goes through here so that the stub tables are in place even before a
// provider has bound. The life-cycle functions also call it just for this effect.
TRKAPP_OptionsRecord& Record() {
    if (!g.recordReady) {
        if (g.start == nullptr) g.start = &MptStart;
        g.record = TRKAPP_OptionsRecord{};
        g.record.requestOps = static_cast<const void*>(&kEmptyRequestOps);
        g.record.statusReportOps = static_cast<const void*>(&kStubStatusOps);
        g.record.reportDataOps = static_cast<const void*>(&kStubReportOps);
        g.record.stop = &NoStop;
        g.recordReady = true;
    }
    return g.record;
}

const TRKAPP_RequestOps& RequestOps() {
    // A record without a table has no operations.
    const auto* ops = static_cast<const TRKAPP_RequestOps*>(Record().requestOps.get());
    return ops != nullptr ? *ops : kEmptyRequestOps;
}
// May be null when an installed record carries no table, so each wrapper tests the table before
// the slot.
const TRKAPP_StatusReportOps* StatusOps() {
    return static_cast<const TRKAPP_StatusReportOps*>(Record().statusReportOps.get());
}
const TRKAPP_ReportDataOps* ReportOps() {
    return static_cast<const TRKAPP_ReportDataOps*>(Record().reportDataOps.get());
}

void CallStop(uint32_t argument) {
    TRKAPP_StopFunction* stop = Record().stop.get();
    if (stop != nullptr) stop(argument);
}

// The status module's cleanup: its requests with the trunking core, its
// timer and the location session end.
void StatusCleanup() { TRKAPP_StopPositionReports(); }

// The 1 only says that the slot was filled and called; the operation's own result is dropped.
// TRKAPP_CallRequestOp27 bypasses this function because its result is needed.
uint32_t CallSlot(uint32_t slot, const void* arg) {
    TRKAPP_RequestOp* op = RequestOps().op[slot];
    if (op == nullptr) return 0;
    op(arg);
    return 1;
}
uint32_t CallSlotValue(uint32_t slot, uint32_t value) {
    // The operation gets a pointer to this local, so it must read the value before it returns and
    // must not keep the pointer.
    const uint32_t word = value;
    return CallSlot(slot, &word);
}
uint32_t HasSlot(uint32_t slot) { return RequestOps().op[slot] != nullptr ? 1 : 0; }

// The call-messages of the posting entry points.
void InstallPosted(void* payload) {
    // The local copy is properly aligned for the record whatever the alignment of the message
    // payload.
    TRKAPP_OptionsRecord record;
    std::memcpy(&record, payload, sizeof record);
    TRKAPP_InstallOptions(&record);
}
void FinishPosted(void*) { TRKAPP_FinishStop(); }
void SwitchPosted(void* payload) { TRKAPP_HandleProtocolSwitch(static_cast<const uint8_t*>(payload)); }
void DeferredPosted(void*) { TRKAPP_ListDeferredStep(); }

void PostSwitch(TRKAPP_StartFunction* start, uint32_t protocol) {
    auto* block = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_PERS, &SwitchPosted, 8));
    // The block is two big-endian words, which TRKAPP_HandleProtocolSwitch reads back in the same
    // order. A null start becomes the word 0. For MPT1327 bytes 4 to 7 are 00 00 00 01.
    be::Put32(block, start != nullptr ? OS_FnToU32(start) : 0);
    be::Put32(block + 4, protocol);
    OS_SendCallMsg(OS_TASK_PERS);
}

}  // namespace

extern "C" {

// ---- posting entry points

void TRKAPP_PostOptionsRecord(const TRKAPP_OptionsRecord* record) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &InstallPosted, sizeof(TRKAPP_OptionsRecord));
    // The record is copied into the message before it is sent, so the provider may reuse its own
    // record once this returns.
    std::memcpy(payload, record, sizeof(TRKAPP_OptionsRecord));
    OS_SendCallMsg(OS_TASK_PERS);
}

void TRKAPP_PostOptionsFinished(void) { OS_PostCall(OS_TASK_PERS, &FinishPosted); }

void TRKAPP_PostProtocolSwitch(const uint8_t* block) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &SwitchPosted, 8);
    std::memcpy(payload, block, 8);
    OS_SendCallMsg(OS_TASK_PERS);
}

void TRKAPP_SwitchProtocol(uint8_t kind) {
    // Counted and remembered before the kind is checked, so an unknown kind shows up in the test
    // counters too.
    ++g.switches;
    g.switchedTo = kind;
    if (kind == 1) {
        PostSwitch(&MptStart, TRKAPP_PROTOCOL_MPT1327);
    } else if (kind == 2) {
        // Kind and protocol number differ: kind 2 is posted as protocol 0, kind 1 as protocol 1.
        PostSwitch(&Tier3Start, TRKAPP_PROTOCOL_TIER3);
    } else {
        SYSERR_Report(TRKAPP_ERR_SWITCH_KIND, SYSERR_HERE(), kind, 0);
        // The missing start travels as the word 0, which TRKAPP_HandleProtocolSwitch answers with
        // a fatal error in the "PERS task".
        PostSwitch(nullptr, TRKAPP_PROTOCOL_NONE);
    }
}

void TRKAPP_PostDeferredWork(void) { OS_PostCall(OS_TASK_PERS, &DeferredPosted); }

// ---- the life cycle ("PERS task")

const TRKAPP_OptionsRecord* TRKAPP_GetOptionsRecord(void) { return &Record(); }

// Saves the request, stores its protocol and, if startFlag is not 0, starts the protocol layers.
// The binding then waits in the starting state until a provider's options record arrives and
// TRKAPP_InstallOptions makes it running.
void TRKAPP_StartBinding(const TRKAPP_StartRequest* request, uint32_t startFlag) {
    Record();
    if (g.state != TRKAPP_BIND_IDLE) SYSERR_Report(TRKAPP_ERR_START_NOT_IDLE, SYSERR_HERE(), g.state, 0);
    g.state = TRKAPP_BIND_STARTING;
    // The caller's request may be the saved one (a restart).
    const TRKAPP_StartRequest copy = *request;
    g.saved = copy;
    const uint32_t protocol = be::Get32(copy.bytes + TRKAPP_START_PROTOCOL_AT);
    TRKAPP_StoreProtocol(protocol);  // above 1: error 2301, nothing stored
    // With flag 0 no protocol layer is started. A hand-over to the API provider takes this way:
    // the state is already starting, so that provider's record can be installed.
    if (startFlag == 0) return;

    if (protocol == TRKAPP_PROTOCOL_TIER3) {
        CP_PostTxHookValue(&TxHook);
        // The MPT1327 layer hears of the request first and stands down.
        MptStart(&copy);
        // Remembered before the call, so g.start matches the protocol that is being started.
        g.start = &Tier3Start;
        g.start(&copy);
    } else if (protocol == TRKAPP_PROTOCOL_MPT1327) {
        // The Tier III layer only loads the site parameters of the network.
        Tier3Start(&copy);
        // The PERS mode flag is switched off while MPT1327 runs (item 35:
        // 0 on, 1 off).
        if (PERS_ReadMode35() == 0) PERS_SetMode35Off(1, 1, 1);
        g.start = &MptStart;
        g.start(&copy);
    } else if (g.start != nullptr) {
        // Reached only for a protocol other than 0 and 1. The start function brought by a posted
        // switch is used here; for 0 and 1 the branches above replace it.
        g.start(&copy);
    }
}

void TRKAPP_InstallOptions(const TRKAPP_OptionsRecord* record) {
    // Needed before the copy below: if recordReady were still false, the next Record() would put
    // the stub tables over the provider's record.
    Record();
    if (g.state != TRKAPP_BIND_STARTING) {
        SYSERR_Report(TRKAPP_ERR_RECORD_NOT_STARTING, SYSERR_HERE(), g.state, 0);
    }
    // State and record are in place before the start hooks, so a hook that asks for the state or
    // uses an operation wrapper already meets the new provider.
    g.state = TRKAPP_BIND_RUNNING;
    std::memcpy(&g.record, record, sizeof g.record);
    // Start hooks, in this order: the status reports' start and reset, the
    // alert module, the hand-over byte for the status module, the event
    // handler with the restarted flag.
    TRKAPP_InitPositionReports();
    TRKAPP_ResetGasAndList();
    TRKAPP_StartAlerts();
    TRKAPP_SetStatusHandoverByte(g.record.isHandoverProvider);
    TRKAPP_OnOptionsInstalled(g.restarted);
    // Cleared after the event handler has had it, so a later plain start is not taken for a
    // restart.
    g.restarted = 0;
    if (g.callback != nullptr) {
        TRKAPP_HandoverCallback* callback = g.callback;
        // Cleared before the call. The callback may ask for another hand-over, since the state is
        // already running, and clearing afterwards would lose the callback which that request
        // stores.
        g.callback = nullptr;
        callback();
    }
}

void TRKAPP_RequestStop(void) {
    Record();
    if (g.state != TRKAPP_BIND_RUNNING) SYSERR_Report(TRKAPP_ERR_STOP_NOT_RUNNING, SYSERR_HERE(), g.state, 0);
    // Takes back the transmit hook that a Tier III start registers; null is posted for MPT1327 as
    // well.
    CP_PostTxHookValue(nullptr);
    StatusCleanup();
    // The stop is put off only when all three hold: MPT1327 is stored, the hold-off is set and the
    // status module is busy. Otherwise the shutdown follows at once. While deferred, the provider
    // has not been stopped and its operation tables stay installed.
    if (TRKAPP_GetStoredProtocol() == TRKAPP_PROTOCOL_MPT1327 && TRKAPP_IsStopHoldOff() &&
        TRKAPP_IsStatusModuleBusy() != 0) {
        // The event handler finishes the stop on service event 17.
        g.state = TRKAPP_BIND_STOP_DEFERRED;
        return;
    }
    TRKAPP_Shutdown();
}

// Ends the application's clients and requests first, then stops the provider and last removes its
// request table. The closing steps can thus still reach the provider through the request wrappers.
// The stop is complete only when TRKAPP_FinishStop runs.
void TRKAPP_Shutdown(void) {
    Record();
    TRKAPP_StatusModuleShutdownStep();
    TRKAPP_StopValueWatch();
    TRKAPP_ClosePeriodicRequest();
    TRKAPP_UnregisterArbiterClient();
    TRKAPP_CloseAddressRequest();
    TRKAPP_CancelTextClient();
    TRKAPP_StopGas();
    TRKAPP_CancelRequestClients();
    TRKAPP_DetachAndStop();
    TRKAPP_CloseBlockRequest();
    TRKAPP_StatusModuleStop();
    TRKAPP_TerminalShutdownStep();
    TRK_CloseRequestManager();
    // The call module's periodic step ends the records of the selection
    // replies and the stored calls.
    TRKAPP_CallPeriodicStep(0);
    TRKAPP_CancelSelectionReply();
    TRKAPP_CancelStoredCallRequest();

    // This state makes TRKAPP_FinishStop run the end callback instead of starting again, so it has
    // to be set before the provider is told to stop.
    g.state = TRKAPP_BIND_STOPPING;
    CallStop(0);
    // When MPT1327 was stored but the selection names no protocol, the stored protocol falls back
    // to Tier III. The test follows the stop call, so the stored value is unchanged while the
    // provider's stop function runs.
    if (TRKAPP_GetStoredProtocol() == TRKAPP_PROTOCOL_MPT1327 &&
        TRKAPP_GetSelectionKind() == TRKAPP_PROTOCOL_NONE) {
        TRKAPP_StoreProtocol(TRKAPP_PROTOCOL_TIER3);
    }
    // From here the request wrappers call nothing and answer 0, and the TRKAPP_HasRequestOp
    // functions answer 0 as well, until the next install.
    g.record.requestOps = static_cast<const void*>(&kEmptyRequestOps);
}

// The stop used for a switch or a hand-over, where a start is to follow. The state passed in tells
// TRKAPP_FinishStop which start that is, and argument goes unchanged to the provider's stop
// function.
void TRKAPP_StopForState(uint32_t state, uint32_t argument) {
    Record();
    g.state = state;
    // The trunking core's present settings go into bytes 16 to 18 of the saved request before the
    // provider stops, so the restart carries on with them and not with the values of the first
    // start.
    g.saved.bytes[TRKAPP_START_SETTING_A_AT] = TRK_GetOptionByteA();
    g.saved.bytes[TRKAPP_START_CALL_MODE_AT] = TRK_GetCallMode();
    g.saved.bytes[TRKAPP_START_SETTING_B_AT] = TRK_GetOptionByteB();
    CallStop(argument);
    StatusCleanup();
    // Emptied only after the stop and the status cleanup, which may still need the provider's
    // operations.
    g.record.requestOps = static_cast<const void*>(&kEmptyRequestOps);
}

void TRKAPP_HandleProtocolSwitch(const uint8_t* block) {
    Record();
    if (g.state != TRKAPP_BIND_RUNNING) SYSERR_Report(TRKAPP_ERR_SWITCH_NOT_RUNNING, SYSERR_HERE(), g.state, 0);
    const uint32_t raw = be::Get32(block);
    const uint32_t protocol = be::Get32(block + 4);
    // A zero word means that the switch names no start function, as posted for an unknown kind.
    if (raw == 0) SYSERR_Fatal(TRKAPP_ERR_SWITCH_NO_START, protocol, SYSERR_HERE());
    g.start = OS_U32ToPtr<TRKAPP_StartFunction>(raw);
    // Written into the saved request because TRKAPP_FinishStop restarts from it; the other fields
    // keep the values of the running network.
    be::Put32(g.saved.bytes + TRKAPP_START_PROTOCOL_AT, protocol);
    g.restarted = 1;
    // Only the stop happens here. The new protocol starts when the old provider posts its finish
    // and TRKAPP_FinishStop finds the switching state.
    TRKAPP_StopForState(TRKAPP_BIND_SWITCHING, 0);
}

// Leaves the running provider for the other kind: from a protocol provider to the API provider, or
// back when isHandoverProvider is 1. Returns 0 with nothing changed unless the binding is running.
// A return of 1 means that the stop was asked for; the callback follows after the next install.
uint32_t TRKAPP_StartHandover(TRKAPP_HandoverCallback* callback) {
    Record();
    if (g.state != TRKAPP_BIND_RUNNING) return 0;
    g.callback = callback;
    g.handoverByte = g.record.isHandoverProvider;
    // The provider's stop argument: 1 when the hand-over provider itself is left, 2 when a
    // protocol provider makes way for it.
    uint32_t argument = 1;
    if (g.handoverByte != 1) {
        if (TRKAPP_IsNewCallMarked() != 0) {
            // A call being set up is given up before the provider stops.
            static TRKAPP_CallRequest answer;
            // The request is static and keeps its earlier contents, so it is cleared before each
            // use.
            answer = TRKAPP_CallRequest{};
            answer.type = TRKAPP_REQ_LIST_SELECTION;
            TRKAPP_SendAnswerRequest(&answer);
            PERS_SendStatusNotice(9, OS_GetLocalNodeId(), OS_GetLocalSubAddress());
        }
        argument = 2;
    }
    TRKAPP_StopForState(TRKAPP_BIND_HANDOVER, argument);
    return 1;
}

// Runs when the provider reports that it has stopped, and chooses the next step by the state in
// which the stop was asked for. The state has to be read before it is set to idle, which
// TRKAPP_StartBinding expects.
void TRKAPP_FinishStop(void) {
    Record();
    const uint32_t old = g.state;
    // The accepted states are 3 to 6, from stopping to hand-over, so the order of the enum values
    // matters. State 2, running, is reported.
    if (old < TRKAPP_BIND_STOPPING || old > TRKAPP_BIND_HANDOVER) {
        SYSERR_Report(TRKAPP_ERR_FINISH_NOT_STOPPING, SYSERR_HERE(), old, 0);
    }
    g.state = TRKAPP_BIND_IDLE;
    if (old == TRKAPP_BIND_STOPPING) {
        TRKAPP_RunEndCallback();
        return;
    }
    // Bytes 0 to 3 of the saved request: the mode of the first start is not repeated on a restart.
    be::Put32(g.saved.bytes + TRKAPP_START_MODE_AT, 0);
    if (old != TRKAPP_BIND_HANDOVER) {
        // A switch always starts the layers. TRKAPP_HandleProtocolSwitch has already set the
        // restarted flag and the new protocol.
        TRKAPP_StartBinding(&g.saved, 1);
        return;
    }
    g.restarted = 1;
    // The byte of the provider just left serves as the start flag. With 1 the API provider was
    // left, so the protocol layers start again. With 0 a protocol provider was left: the binding
    // only goes to starting, and the next line asks for the API provider's service instead.
    TRKAPP_StartBinding(&g.saved, g.handoverByte);
    if (g.handoverByte == 0) NVS_PostServiceStart(g.saved.bytes);
}

uint32_t TRKAPP_GetBindingState(void) { return g.state; }
uint32_t TRKAPP_IsRunning(void) { return g.state == TRKAPP_BIND_RUNNING ? 1 : 0; }
uint32_t TRKAPP_IsStopDeferred(void) { return g.state == TRKAPP_BIND_STOP_DEFERRED ? 1 : 0; }

uint32_t TRKAPP_HasNetworkOption(void) {
    const TRKAPP_OptionsRecord& r = Record();
    if (r.netOptionOther != 0 || r.netOptionB4 != 0 || r.netOptionB5 != 0) return 1;
    // Of this byte only bit 0 counts, while any non-zero value of the three bytes above is enough.
    // With those at zero, a B0 of 2 gives 0 and a B0 of 3 gives 1.
    return r.netOptionB0 & 1u;
}

uint32_t TRKAPP_IsRestrictionClear(uint32_t bit) {
    // Only bits 0 to 3 can restrict; a higher number counts as clear and never reaches the shift.
    // With restrictions 0x05, bit 0 answers 0, while bits 1 and 4 answer 1.
    if (bit > 3) return 1;
    return (Record().restrictions & (1u << bit)) == 0 ? 1 : 0;
}

uint32_t TRKAPP_IsReservedStatus(uint32_t status) {
    const TRKAPP_OptionsRecord& r = Record();
    // A non-zero statusFree lifts the reservation of both values.
    if (r.statusFree != 0) return 0;
    return status == r.reservedStatusA || status == r.reservedStatusB ? 1 : 0;
}

// Points at the live copy, which a later start, switch or stop changes; copy it if the values must
// last.
const TRKAPP_StartRequest* TRKAPP_GetSavedStartRequest(void) { return &g.saved; }

// ---- request-operation wrappers

uint32_t TRKAPP_CallRequestOp0(const void* block) { return CallSlot(0, block); }
uint32_t TRKAPP_CallRequestOp1(const void* block) { return CallSlot(1, block); }
uint32_t TRKAPP_CallRequestOp2(const void* block) { return CallSlot(2, block); }
uint32_t TRKAPP_CallRequestOp3(void) { return CallSlot(3, nullptr); }
uint32_t TRKAPP_CallRequestOp4(const void* block) { return CallSlot(4, block); }
uint32_t TRKAPP_CallRequestOp5(const void* block) { return CallSlot(5, block); }
uint32_t TRKAPP_CallRequestOp6(const void* block) { return CallSlot(6, block); }
uint32_t TRKAPP_CallRequestOp7(const void* block) { return CallSlot(7, block); }
uint32_t TRKAPP_CallRequestOp8(const void* block) { return CallSlot(8, block); }
uint32_t TRKAPP_CallRequestOp9(const void* block) { return CallSlot(9, block); }
uint32_t TRKAPP_CallRequestOp10(const void* block) { return CallSlot(10, block); }
uint32_t TRKAPP_CallRequestOp11(const void* addressBlock) { return CallSlot(11, addressBlock); }
uint32_t TRKAPP_CallRequestOp12(const void* requestFrom132) { return CallSlot(12, requestFrom132); }
uint32_t TRKAPP_CallRequestOp13(const void* block) { return CallSlot(13, block); }
uint32_t TRKAPP_CallRequestOp14(const uint8_t* twoBytes) { return CallSlot(14, twoBytes); }
uint32_t TRKAPP_CallRequestOp15(const uint8_t* value) { return CallSlot(15, value); }
uint32_t TRKAPP_CallRequestOp16(const uint8_t* optionBits) { return CallSlot(16, optionBits); }
uint32_t TRKAPP_CallRequestOp17(uint32_t value) { return CallSlotValue(17, value); }
uint32_t TRKAPP_CallRequestOp18(const void* block) { return CallSlot(18, block); }
uint32_t TRKAPP_CallRequestOp19(void) { return CallSlot(19, nullptr); }
uint32_t TRKAPP_CallRequestOp20(uint32_t value) { return CallSlotValue(20, value); }
uint32_t TRKAPP_CallRequestOp21(void) { return CallSlot(21, nullptr); }
uint32_t TRKAPP_CallRequestOp22(const void* identityBlock) { return CallSlot(22, identityBlock); }
uint32_t TRKAPP_CallRequestOp23(const void* block) { return CallSlot(23, block); }
uint32_t TRKAPP_CallRequestOp24(const void* block) { return CallSlot(24, block); }
uint32_t TRKAPP_CallRequestOp25(void) { return CallSlot(25, nullptr); }
uint32_t TRKAPP_CallRequestOp26(const uint8_t* twoBytes) { return CallSlot(26, twoBytes); }
uint8_t TRKAPP_CallRequestOp27(const uint8_t* status) {
    TRKAPP_RequestOp* op = RequestOps().op[27];
    // The low byte of the operation's result, so 0x101 comes back as 1. An empty slot gives 0 too;
    // TRKAPP_HasRequestOp27 tells the two apart.
    return op != nullptr ? static_cast<uint8_t>(op(status)) : 0;
}
uint32_t TRKAPP_CallRequestOp28(uint32_t value) { return CallSlotValue(28, value); }

uint32_t TRKAPP_HasRequestOp1(void) { return HasSlot(1); }
uint32_t TRKAPP_HasRequestOp5(void) { return HasSlot(5); }
uint32_t TRKAPP_HasRequestOp6(void) { return HasSlot(6); }
uint32_t TRKAPP_HasRequestOp7(void) { return HasSlot(7); }
uint32_t TRKAPP_HasRequestOp8(void) { return HasSlot(8); }
uint32_t TRKAPP_HasRequestOp9(void) { return HasSlot(9); }
uint32_t TRKAPP_HasRequestOp10(void) { return HasSlot(10); }
uint32_t TRKAPP_HasRequestOp11(void) { return HasSlot(11); }
uint32_t TRKAPP_HasRequestOp12(void) { return HasSlot(12); }
uint32_t TRKAPP_HasRequestOp13(void) { return HasSlot(13); }
uint32_t TRKAPP_HasRequestOp22(void) { return HasSlot(22); }
uint32_t TRKAPP_HasRequestOp23(void) { return HasSlot(23); }
uint32_t TRKAPP_HasRequestOp27(void) { return HasSlot(27); }

// ---- status-report wrappers

uint32_t TRKAPP_CallStatusReportOp0(const void* block, uint32_t a, uint32_t b) {
    const TRKAPP_StatusReportOps* t = StatusOps();
    // A missing table or slot gives 4 without an error report; the report comes only from the stub
    // that stands in before a provider has bound.
    return t != nullptr && t->op0 != nullptr ? t->op0(block, a, b) : 4;
}
uint32_t TRKAPP_CallStatusReportOp1(const void* block) {
    const TRKAPP_StatusReportOps* t = StatusOps();
    return t != nullptr && t->op1 != nullptr ? t->op1(block) : 4;
}
// out12 must have room for 12 bytes, since they are cleared here when no operation can fill them.
void TRKAPP_CallStatusReportOp2(const void* block, uint8_t* out12) {
    const TRKAPP_StatusReportOps* t = StatusOps();
    if (t != nullptr && t->op2 != nullptr) {
        t->op2(block, out12);
    } else {
        std::memset(out12, 0, TRKAPP_STATUS_OUT_SIZE);
    }
}
void TRKAPP_CallStatusReportOp3(const void* block, uint8_t* out12) {
    const TRKAPP_StatusReportOps* t = StatusOps();
    if (t != nullptr && t->op3 != nullptr) {
        t->op3(block, out12);
    } else {
        std::memset(out12, 0, TRKAPP_STATUS_OUT_SIZE);
    }
}
void TRKAPP_CallStatusReportOp4(const void* block, void* out, uint32_t a, uint32_t b) {
    const TRKAPP_StatusReportOps* t = StatusOps();
    // Without an operation out is left untouched, so the caller must set it beforehand if it reads
    // it afterwards.
    if (t != nullptr && t->op4 != nullptr) t->op4(block, out, a, b);
}
uint32_t TRKAPP_CallStatusReportOp5(const void* block, const void* block2, void** out, uint32_t a, uint32_t b) {
    const TRKAPP_StatusReportOps* t = StatusOps();
    if (t != nullptr && t->op5 != nullptr) return t->op5(block, block2, out, a, b);
    if (out != nullptr) *out = nullptr;
    return 0;
}
uint32_t TRKAPP_CallStatusReportOp6(const void* block) {
    const TRKAPP_StatusReportOps* t = StatusOps();
    return t != nullptr && t->op6 != nullptr ? t->op6(block) : 0;
}

// ---- report-data wrappers

uint8_t TRKAPP_CallReportDataOp0(uint32_t value, uint8_t* out396) {
    // All 396 bytes are cleared first, so a field that the operation does not write, or an absent
    // operation, reads as zero.
    std::memset(out396, 0, TRKAPP_REPORT_DATA_OUT0_SIZE);
    const TRKAPP_ReportDataOps* t = ReportOps();
    // Only the low byte is kept: a result of 256 would read as 0, the same as an absent operation.
    return t != nullptr && t->op0 != nullptr ? static_cast<uint8_t>(t->op0(value, out396)) : 0;
}
uint8_t TRKAPP_CallReportDataOp1(const void* record, uint8_t* out184) {
    std::memset(out184, 0, TRKAPP_REPORT_DATA_OUT1_SIZE);
    const TRKAPP_ReportDataOps* t = ReportOps();
    return t != nullptr && t->op1 != nullptr ? static_cast<uint8_t>(t->op1(record, out184)) : 0;
}
void TRKAPP_CallReportDataOp2(const void* block) {
    const TRKAPP_ReportDataOps* t = ReportOps();
    if (t != nullptr && t->op2 != nullptr) t->op2(block);
}
uint8_t TRKAPP_CallReportDataOp3(void) {
    const TRKAPP_ReportDataOps* t = ReportOps();
    return t != nullptr && t->op3 != nullptr ? static_cast<uint8_t>(t->op3(0)) : 0;
}
// Reads a constant out of the provider's table; no operation is called.
uint8_t TRKAPP_GetReportDataByte(void) {
    const TRKAPP_ReportDataOps* t = ReportOps();
    return t != nullptr ? t->byte4 : 0;
}

// ---- tests

void TRKAPP_ResetBindingForTest(void) { Init(); }
void TRKAPP_ResetOptionsForTest(void) { Init(); }
void TRKAPP_BindRecordForTest(const TRKAPP_OptionsRecord* record) {
    // Marks the record as ready first; otherwise the next wrapper call would put the stub tables
    // over the record bound here.
    Record();
    std::memcpy(&g.record, record, sizeof g.record);
    g.state = TRKAPP_BIND_RUNNING;
}

// Counts TRKAPP_SwitchProtocol calls only; blocks posted through TRKAPP_PostProtocolSwitch are not
// included. last may be null.
uint32_t TRKAPP_SwitchProtocolsForTest(uint8_t* last) {
    if (last != nullptr) *last = g.switchedTo;
    return g.switches;
}
}
