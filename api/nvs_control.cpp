// Network voice service control (see the header). "PERS task".
#include "api/nvs_control.h"

#include <cstring>

#include "api/nvs_call.h"
#include "api/nvs_lists.h"
#include "api/nvs_messages.h"
#include "api/nvs_offers.h"
#include "api/nvs_queue.h"
#include "callproc/arbiter/cp_arbiter.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "pers/pers_clock.h"
#include "pers/pers_cpmode.h"
#include "pers/pers_features.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_options.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_options.h"

namespace {

// Starts and stops the network voice service, answers requests to change the bearer, and keeps the
// configuration and the saved selections. Set-up comes first and registers the listeners, the
// arbiter client and the access hook. A posted start request then starts the parts of the service
// and posts an options record whose operation table leads the application back here. An access
// request waits in g.access until an arbiter callback, the handover or the hook itself answers it.
// A grant suspends the per-bearer activities; a release resumes them and updates the saved
// selections in memory, which are written out at shutdown.
constexpr uint32_t kErrAccessType0 = 319;
constexpr uint32_t kErrGrantUnasked = 246;
constexpr uint32_t kSelections = 4;
constexpr uint32_t kSessionListeners = 4;
constexpr uint32_t kSystemNoticeService = 13;
constexpr uint32_t kRestrictions = 14;
constexpr uint32_t kMaxTextChars = 100;
constexpr uint32_t kMaxDataBits = 176 * 8;
constexpr uint32_t kTextUnitCharacters = 1;
constexpr uint32_t kQueryMessageKind = 16;

// Configuration fields.
constexpr DB_ParamId kKeySite = 0x01A600;
constexpr DB_ParamId kKeyNetwork = 0x017314;  // table 0x01A8 is read at its row
constexpr DB_ParamId kKeyAlias = 0x01780A;
constexpr DB_ParamId kKeyDial = 0x018213;
constexpr DB_ParamId kKeyPersonality = 0x016922;
constexpr DB_ParamId kHangTime = 0x01A60A;
constexpr DB_ParamId kTalkTimer = 0x01A609;
constexpr DB_ParamId kTalkOverUnit = 0x01A801;
constexpr DB_ParamId kTalkOverGroup = 0x01A802;
constexpr DB_ParamId kTalkOverEmergency = 0x01A803;
constexpr DB_ParamId kTalkOverType11 = 0x01A804;
constexpr DB_ParamId kOfferFlag = 0x01A805;
constexpr DB_ParamId kStatusA = 0x01A808;
constexpr DB_ParamId kStatusB = 0x01A809;
constexpr DB_ParamId kTalkConfirm = 0x01A80C;
constexpr DB_ParamId kDisplayText = 0x017801;
constexpr DB_ParamId kStatusOnly = 0x01820F;
constexpr DB_ParamId kMptHangTime = 0x01691A;
constexpr DB_ParamId kMptTalkTimer = 0x016916;
// Used instead of the configured status pair when the protocol or the selection kind is 1.
constexpr uint8_t kMptStatusA = 0, kMptStatusB = 31;

// The one request of the bearer selection that still waits for its result. Type 0 means that none
// is pending, which is why Answer resets the whole record and the access hook tests the type
// before it takes a new request.
struct Access {
    uint32_t type;
    uint32_t kind;
    NVS_AccessAnswerFunction* answer;
};

struct State {
    uint8_t setup_done;
    uint8_t running;
    uint8_t suspended;
    // Set at the first read attempt, even if that fails, so a later read cannot overwrite
    // selections already updated in memory.
    uint8_t saved_read;
    uint8_t coverage;  // the current bearer's remembered out-of-coverage byte
    NVS_Config config;
    Access access;
    CP_ArbiterClient client;
    // Working copy of the settings item, with selection i at i * NVS_SAVED_SELECTION_BYTES.
    // RefreshSaved changes it and SavedShutdown writes it out.
    uint8_t saved_image[NVS_SAVED_ITEM_BYTES];
    TRKAPP_OptionsRecord record;
    uint8_t param_set;     // a voice service parameter 25 was given (slot 17)
    uint32_t param_value;  // its value, restored when a bearer change ends
    NVS_LocationListener* location;
    API_SessionCallback* session;
    TRKAPP_SessionListener* listeners[kSessionListeners];
    uint32_t hooks_installed;
    uint32_t hooks_removed;
    uint32_t starts;
    uint8_t last_start[NVS_START_REQUEST_BYTES];
};
State g{};
bool g_shutdown_registered = false;

// ---- configuration

uint32_t Read(DB_ParamId id, uint16_t row) {
    // Row 0xFFFF stands for no row. A missing row or parameter reads as 0, so callers cannot tell
    // it from a stored 0.
    if (row == 0xFFFF || !DB_ParamExists(nullptr, id, row)) return 0;
    return DB_ReadParam(nullptr, id, row, 0, 0, 0, 0);
}

// ---- saved selections (settings item 51)

// The shutdown hook: the saved selections written back when a settings
// transaction can be opened, then the continuation.
void SavedShutdown(SIG_ShutdownAck* ack) {
    // If no settings transaction can be opened, the selections are not written, but the
    // acknowledgement below still runs so that the shutdown sequence can go on.
    if (NV_Begin()) {
        NV_WriteItem(NVS_SAVED_ITEM, g.saved_image, sizeof g.saved_image);
        NV_Commit(nullptr);
    }
    if (ack != nullptr) ack();
}

void ReadSaved() {
    if (g.saved_read != 0) return;
    g.saved_read = 1;
    if (!NV_ReadItem(NVS_SAVED_ITEM, g.saved_image, sizeof g.saved_image)) {
        std::memset(g.saved_image, 0, sizeof g.saved_image);
        NVS_SavedSelection none{};
        // Each slot gets an explicit record without a bearer, so that nothing depends on how
        // zeroed bytes would decode.
        none.bearer = NVS_BEARER_NONE;
        for (uint32_t i = 0; i < kSelections; ++i) {
            NVS_EncodeSavedSelection(&none, g.saved_image + i * NVS_SAVED_SELECTION_BYTES);
        }
    }
    // The listener is added only after the image has been filled, so the shutdown sequence cannot
    // write back an image that was neither read nor given defaults.
    if (!g_shutdown_registered) {
        g_shutdown_registered = true;
        SIG_AddShutdownListener(&SavedShutdown);
    }
}

// Replaces only the slot of the present configuration selection. The image has to be read first,
// or the other three slots would lose their stored content at the next shutdown. A selection of 4
// or more has no slot and changes nothing.
void RefreshSaved() {
    ReadSaved();
    const uint32_t selection = DB_GetSelection();
    if (selection >= kSelections) return;
    NVS_SavedSelection current{};
    NVS_CurrentAsSaved(&current);
    NVS_EncodeSavedSelection(&current, g.saved_image + selection * NVS_SAVED_SELECTION_BYTES);
}

// ---- access

void Answer(uint32_t result) {
    // The record is copied and cleared before the callback runs, because the callback may hand in
    // a new access request. That request would be refused while the old one was still in place, or
    // wiped if the clearing came afterwards. With nothing pending the call has no effect.
    const Access a = g.access;
    g.access = Access{};
    if (a.answer != nullptr) a.answer(a.type, result);
}

// A bearer change: the per-bearer activities of the old bearer stop.
void Suspend() {
    // Set by a granted acquire, at service start and by the first stop job. Apart from the test
    // reset, only Resume clears it.
    g.suspended = 1;
    NVS_ReceiveStopBearer();
    NVS_StatusStop();
    NVS_GroupListStop();
}

void ApplyCallParam(uint32_t value);

// The change is over: they follow the current bearer again.
void Resume() {
    // Cleared before the activities restart, so that code which asks NVS_IsSuspended on the way
    // already sees the new state.
    g.suspended = 0;
    // The voice service parameter the application gave is the one in
    // force again (the own protocol may have set another meanwhile).
    if (g.param_set != 0) ApplyCallParam(g.param_value);
    NVS_ReselectOffer();
    NVS_ReceiveFollowBearer();
    NVS_StatusStart();
    NVS_GroupListFollow();
}

// Arbiter callback for a grant. It is expected only while an acquire is pending; otherwise the
// error is reported, a pending request of another type is answered with 0, and nothing is
// suspended.
void OnGrant(uint32_t*) {
    if (g.access.type != NVS_ACCESS_ACQUIRE) {
        SYSERR_Report(kErrGrantUnasked, SYSERR_CALLER(), g.access.type, 0);
        Answer(0);
        return;
    }
    // Asks again at the explicit priority, so that a request made at 20 for an automatic or plain
    // acquire is raised to 34 once it has been granted.
    CP_ArbiterRequest(&g.client, NVS_ACCESS_PRIORITY_EXPLICIT);
    Answer(1);
    Suspend();
}

// A request still pending fails when the arbiter preempts the client. If none is pending, Answer
// does nothing and only the new evaluation takes place.
void OnPreempt(uint32_t*) {
    Answer(0);
    CP_ArbiterReevaluate(&g.client);
}

// An automatic acquire stays pending here and can still be granted later. Other kinds do not wait:
// they fail with 0 once the arbiter has been asked to evaluate the client again.
void OnWait(uint32_t*) {
    if (g.access.kind == NVS_KIND_AUTOMATIC) return;
    CP_ArbiterReevaluate(&g.client);
    Answer(0);
}

// The type test ignores a completion whose request has since been answered or replaced, so that a
// late handover cannot answer a pending acquire.
void HandoverDone() {
    if (g.access.type == NVS_ACCESS_HANDOVER || g.access.type == NVS_ACCESS_TO_LOCAL) Answer(1);
}

// ---- listeners set up for the bearer selection

void SignalListener(uint32_t bearer, uint32_t, int16_t, const char*, uint16_t, uint16_t, uint8_t out_of_coverage) {
    // Reports for other bearers and repeats of the known byte are dropped, so a mode request goes
    // out only on a change: 0 when coverage is lost, 1 when it is back.
    if (bearer != API_GetCurrentSessionUnit() || out_of_coverage == g.coverage) return;
    g.coverage = out_of_coverage;
    TRK_NotifyModeRequest(out_of_coverage != 0 ? 0 : 1);
}

// The bearer status reports: the selection keeps what it needs itself.
void StatusListener(uint32_t, uint32_t, const char*, uint32_t, uint32_t) {}

// Results of the application's own status sends (slot 8) go to its
// voice-session listeners as session events of the current unit, as the
// application reads them (1 started, 18 sent, others ended).
void StatusResultToSession(uint32_t result, uint32_t) {
    // Read once before the loop, so that all listeners get the same unit even if one of them
    // causes a bearer change.
    const uint32_t unit = API_GetCurrentSessionUnit();
    for (TRKAPP_SessionListener* l : g.listeners) {
        if (l != nullptr) l(result, unit);
    }
}

// ---- operations of the options record

bool MachineRunning() { return NVS_GetCallState() != NVS_CALL_STOPPED; }

// The parameter operations reach the trunking core through jobs like this one, so that a change
// takes its turn among the other jobs of the service.
void ParamJob26(void* data, uint32_t) {
    const auto* b = static_cast<const uint8_t*>(data);
    TRK_UpdateOptionBitsA(TRK_OptionBitsUpdate{b[0], b[1]});
}
void ParamJob23(void* data, uint32_t) { TRK_SetCallMode(*static_cast<const uint8_t*>(data)); }
void ParamJob24(void* data, uint32_t) { TRK_SetOptionByteB(*static_cast<const uint8_t*>(data)); }
// Splits the value over two 16-bit setters. For example, 0x00120034 gives 0x12 as the high part
// and 0x34 as the low part.
void ApplyCallParam(uint32_t value) {
    TRK_SetCallParamHigh(value >> 16);
    TRK_SetCallParamLow(value & 0xFFFF);
}
void ParamJob25(void* data, uint32_t) {
    // Remembered as well as applied, because Resume sets this value again after a bearer change.
    g.param_value = be::Get32(static_cast<const uint8_t*>(data));
    g.param_set = 1;
    ApplyCallParam(g.param_value);
}

// The result 1 means that the job was submitted, not that the parameter is already in force. A
// null argument or a stopped call machine gives 0. The size passed on has to match what the job
// reads, here two bytes.
uint32_t OpParam26(const void* arg) {
    if (arg == nullptr || !MachineRunning()) return 0;
    NVS_SubmitJob(NVS_JOB_PARAM_26, &ParamJob26, arg, 2);
    return 1;
}
uint32_t OpParam23(const void* arg) {
    if (arg == nullptr || !MachineRunning()) return 0;
    NVS_SubmitJob(NVS_JOB_PARAM_23, &ParamJob23, arg, 1);
    return 1;
}
uint32_t OpParam24(const void* arg) {
    if (arg == nullptr || !MachineRunning()) return 0;
    NVS_SubmitJob(NVS_JOB_PARAM_24, &ParamJob24, arg, 1);
    return 1;
}
uint32_t OpParam25(const void* arg) {
    if (arg == nullptr || !MachineRunning()) return 0;
    uint32_t value;
    std::memcpy(&value, arg, sizeof value);  // the wrapper hands a pointer to its native value
    uint8_t image[4];
    // Converted to big-endian because ParamJob25 reads the value with be::Get32.
    be::Put32(image, value);
    NVS_SubmitJob(NVS_JOB_PARAM_25, &ParamJob25, image, sizeof image);
    return 1;
}
uint32_t OpDisplayText(const void* arg) {
    if (arg == nullptr) return 0;
    const auto* text = static_cast<const char*>(arg);
    uint32_t n = 0;
    while (n < NVS_DISPLAY_TEXT_SET_CHARS && text[n] != '\0') ++n;
    // At most 32 characters are taken and the array holds 33, so the terminator fits even when the
    // text is cut. The text replaces the configured one in memory and survives later starts, since
    // NVS_LoadConfig does not load twice.
    std::memcpy(g.config.display_text, text, n);
    g.config.display_text[n] = '\0';
    return 1;
}

// Indexed by the application's slot number; slots not set here stay null. Slot and parameter
// numbers differ: slot 14 carries parameter 26, and slots 15 to 17 carry 23 to 25. The table has
// to outlive the start, because the options record holds only a reference to it.
const TRKAPP_RequestOps g_ops = [] {
    TRKAPP_RequestOps ops{};
    ops.op[0] = &NVS_OpCall;
    ops.op[2] = &NVS_OpAnswerOffer;
    ops.op[3] = &NVS_OpCancel;
    ops.op[5] = &NVS_OpSendMessage;
    ops.op[8] = &NVS_OpSendStatus;
    ops.op[9] = &NVS_OpSendStatus2;
    ops.op[18] = &NVS_OpTalk;
    ops.op[19] = &NVS_OpCancel;
    ops.op[23] = &NVS_OpLocationReport;
    ops.op[14] = &OpParam26;
    ops.op[15] = &OpParam23;
    ops.op[16] = &OpParam24;
    ops.op[17] = &OpParam25;
    ops.op[22] = &OpDisplayText;
    return ops;
}();

// Of the query functions only the fourth is supplied, and it gives the same message kind whatever
// its argument is.
const TRKAPP_ReportDataOps kQueries = {nullptr, nullptr, nullptr, [](uint32_t) -> uint32_t { return kQueryMessageKind; },
                                       0};

// ---- start and stop

void PostStatusSignal(uint16_t number, uint16_t length) {
    // Sized for the longer of the two signals. The body begins at byte 8, so the 0xFFFF of signal
    // B lands in bytes 44 and 45, beyond the 36 bytes that signal A uses.
    uint8_t m[48] = {};
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = length;
    h->number = number;
    h->kind = OS_MSG_KIND_QUEUED;
    m[8] = 4;
    m[9] = 2;
    m[10] = OS_GetLocalNodeId();
    m[11] = 2;
    if (number == NVS_MSG_STATUS_SIGNAL_B) be::Put16(m + 8 + 36, 0xFFFF);
    OS_PostMessage(OS_TASK_PERS, h);
}

// Builds the record from scratch at each start, so no value of an earlier start is carried over.
void CompleteRecord(uint32_t mode) {
    TRKAPP_OptionsRecord& r = g.record;
    r = TRKAPP_OptionsRecord{};
    const uint32_t flags = TRK_GetNetOptionFlags();
    r.netOptionB4 = (flags >> 4) & 1;
    r.netOptionB0 = flags & 1;
    r.netOptionB5 = (flags >> 5) & 1;
    // The mask 0x31 covers bits 0, 4 and 5, which have fields of their own. Flags of 0x12, for
    // example, give netOptionB4 = 1, netOptionB0 = 0 and, because of bit 1, netOptionOther = 1.
    r.netOptionOther = (flags & ~uint32_t{0x31}) != 0 ? 1 : 0;
    r.statusFree = TRK_IsNetFlag98831Set() ? 1 : 0;
    r.maxDataBits = kMaxDataBits;
    r.maxTextSize = kMaxTextChars;
    r.textSizeUnit = kTextUnitCharacters;
    r.maxStatus = 31;
    r.reservedStatusA = mode == 1 ? kMptStatusA : g.config.status_a;
    r.reservedStatusB = mode == 1 ? kMptStatusB : g.config.status_b;
    r.isHandoverProvider = 1;
    r.restrictions = kRestrictions;
    r.requestOps = OS_Ptr32<const void>(&g_ops);
    r.statusReportOps = OS_Ptr32<const void>(nullptr);
    r.reportDataOps = OS_Ptr32<const void>(&kQueries);
    r.stop = OS_Fn32<TRKAPP_StopFunction>(&NVS_ServiceStop);
}

// Runs in the "PERS task" with the posted request as its payload. The protocol and the option
// bytes are set before the call, offer, message and receive parts start. The options record is
// posted last, so the application gets the operation table only when those parts are up.
void StartService(void* payload) {
    const auto* request = static_cast<const uint8_t*>(payload);
    ++g.starts;
    std::memcpy(g.last_start, request, NVS_START_REQUEST_BYTES);
    const uint32_t mode = be::Get32(request + TRKAPP_START_PROTOCOL_AT);
    // Protocol 1 selects service kind 1, and each other value selects kind 2.
    TRK_SetServiceKind(mode == 1 ? 1 : 2);
    if (PERS_IsCpModeArmed() != 0) PERS_ReleaseCpMode();
    if (PERS_ReadMode35() == 1) PERS_SetMode35On(0, 0, 0);
    // The service begins suspended. Its per-bearer activities come back with the Resume of an
    // access release.
    Suspend();
    TRK_SetOptionByteA(request[TRKAPP_START_SETTING_A_AT]);
    TRK_SetOptionByteB(request[TRKAPP_START_SETTING_B_AT]);
    TRK_SetCallMode(request[TRKAPP_START_CALL_MODE_AT]);
    NVS_TalkTimersStart();
    CP_PostVoiceAudioOn();
    NVS_CallStart();
    NVS_OffersStart();
    NVS_OfferClientRegister();
    NVS_MessagesStart();
    NVS_ReceiveStart();
    g.running = 1;
    // Has to come before CompleteRecord, which takes the two reserved status values from the
    // configuration unless the mode is 1. It does nothing when set-up has already loaded the
    // configuration.
    NVS_LoadConfig();
    CompleteRecord(mode);
    PostStatusSignal(NVS_MSG_STATUS_SIGNAL_A, 36);
    PostStatusSignal(NVS_MSG_STATUS_SIGNAL_B, 48);
    PERS_PostSystemNotice(kSystemNoticeService, 1, 0, 0);
    TRKAPP_PostOptionsRecord(&g.record);
}

// First of the three stop jobs. It ends the per-bearer activities, the talk timers and the offers,
// and stops talking while the call reports and the messages are still active; those end in the
// third job.
void StopJob18(void*, uint32_t) {
    Suspend();
    NVS_TalkTimersStop();
    NVS_OfferClientUnregister();
    NVS_OffersStop();
    TRK_FreeAddressList();
    NVS_CallStopTalking();
}
void StopJob19(void*, uint32_t) { NVS_CallAbort(); }
// The finished notice is posted at the very end, so the application hears of it only after
// reports, messages and reception have been stopped.
void StopJob20(void*, uint32_t) {
    NVS_CallStopReports();
    NVS_MessagesStop();
    NVS_ReceiveStop();
    g.running = 0;
    TRKAPP_PostOptionsFinished();
}

}  // namespace

extern "C" {

void NVS_ServiceSetup(const char* local_bearer_name) {
    // After the first call only the name may change. Running the rest again would register the
    // arbiter client a second time and reset the queue under a running service.
    if (g.setup_done != 0) {
        NVS_SetLocalBearerName(local_bearer_name);
        return;
    }
    g.setup_done = 1;
    NVS_SetSignalListener(&SignalListener);
    NVS_SetStatusListener(&StatusListener);
    NVS_SetStatusResultListener(1, &StatusResultToSession);
    NVS_SetLocalBearerName(local_bearer_name);
    NVS_SubscriptionStart();
    g.access = Access{};
    NVS_LoadConfig();
    // The client has to be registered before the access hook is installed, because the hook passes
    // it to the arbiter.
    CP_ArbiterRegister(&g.client, &OnGrant, &OnPreempt, &OnWait, 0);
    NVS_ResetQueue();
    ReadSaved();
    NVS_SavedSelection saved{};
    NVS_GetSavedSelection(DB_GetSelection(), &saved);
    // Installed last, when the queue, the arbiter client and the saved image are ready for a
    // request. The hook comes with the saved selection of the present configuration entry; without
    // a loaded database its flag is 0.
    NVS_SetAccessHook(&NVS_AccessHook, DB_IsLoaded(1) ? DB_GetFlag01821CForSelection() : 0, &saved);
}

void NVS_PostServiceStart(const uint8_t* request) {
    // The request is copied into the message before it is sent, so the caller's buffer has to last
    // only for this call. It must hold the full 20 bytes.
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &StartService, NVS_START_REQUEST_BYTES);
    std::memcpy(payload, request, NVS_START_REQUEST_BYTES);
    OS_SendCallMsg(OS_TASK_PERS);
}

// The end of the service is signalled by the last of these jobs, not by the return from this
// function. Their order matters, as each job relies on what the one before has stopped.
void NVS_ServiceStop(uint32_t) {
    NVS_SubmitJob(NVS_JOB_STOP_1, &StopJob18, nullptr, 0);
    NVS_SubmitJob(NVS_JOB_STOP_2, &StopJob19, nullptr, 0);
    NVS_SubmitJob(NVS_JOB_STOP_3, &StopJob20, nullptr, 0);
}

// Takes one request at a time. The result comes through the answer function, either before this
// call returns or later from an arbiter callback or HandoverDone, so callers have to be ready for
// both.
void NVS_AccessHook(uint32_t type, uint32_t kind, NVS_AccessAnswerFunction* answer) {
    if (g.access.type != 0) {
        // A release gets past a pending request, and an explicit acquire displaces an automatic
        // one. The answer function of the displaced request is not called. Anything else is
        // refused with 0 and leaves the pending request untouched.
        const bool release = type == NVS_ACCESS_RELEASE;
        const bool explicit_over_automatic =
            type == NVS_ACCESS_ACQUIRE && kind == NVS_KIND_EXPLICIT && g.access.kind == NVS_KIND_AUTOMATIC;
        if (!release && !explicit_over_automatic) {
            if (answer != nullptr) answer(type, 0);
            return;
        }
    }
    g.access = Access{type, kind, answer};
    switch (type) {
        case NVS_ACCESS_ACQUIRE:
            if (kind == NVS_KIND_EXPLICIT || kind == NVS_KIND_RESTORE) {
                // Explicit and restoring acquires ask at priority 34, the automatic and plain ones
                // below at 20. None is answered here; the request stays pending for OnGrant,
                // OnPreempt or OnWait.
                CP_ArbiterRequest(&g.client, NVS_ACCESS_PRIORITY_EXPLICIT);
            } else if (kind == NVS_KIND_AUTOMATIC || kind == NVS_KIND_PLAIN) {
                CP_ArbiterRequest(&g.client, NVS_ACCESS_PRIORITY_OTHER);
            } else {
                Answer(0);
            }
            return;
        case NVS_ACCESS_RELEASE:
            // The arbiter is given up first, then the selection is recorded and the activities
            // restart. The answer goes out last, so its callback finds the service resumed.
            CP_ArbiterRelease(&g.client);
            RefreshSaved();
            Resume();
            Answer(1);
            return;
        case NVS_ACCESS_REFRESH:
            RefreshSaved();
            Answer(1);
            return;
        case NVS_ACCESS_TO_LOCAL:
        case NVS_ACCESS_HANDOVER:
            // The handover is not tried unless this client owns the arbiter. If it starts, the
            // request stays pending until HandoverDone answers it.
            if (CP_ArbiterIsOwner(&g.client) == 0 || TRKAPP_StartHandover(&HandoverDone) == 0) Answer(0);
            return;
        case 0:
            SYSERR_Report(kErrAccessType0, SYSERR_CALLER(), kind, 0);
            Answer(1);
            return;
        default: Answer(0); return;
    }
}

void NVS_SetSecondStatusListener(NVS_StatusResultListener* listener) { NVS_SetStatusResultListener(2, listener); }
void NVS_SetLocationListener(NVS_LocationListener* listener) {
    g.location = listener;
    NVS_MessagesSetLocationListener(listener);
}
NVS_LocationListener* NVS_GetLocationListener(void) { return g.location; }

const NVS_Config* NVS_GetConfig(void) { return &g.config; }
void NVS_SetConfigForTest(const NVS_Config* config) { g.config = *config; }

void NVS_LoadConfig(void) {
    if (g.config.loaded != 0) return;
    NVS_Config& c = g.config;
    c = NVS_Config{};
    // Marked before the lookups, so an early return below leaves a zeroed record that counts as
    // loaded.
    c.loaded = 1;
    if (!DB_IsLoaded(1)) return;
    const uint8_t selection = DB_GetSelection();
    if (!DB_IsSelectionIdValid(selection)) return;
    TRK_SetCurrentNetwork(selection);
    const uint16_t dial = TRK_FindNetworkFieldRow(kKeyDial, 0);
    c.status_only = Read(kStatusOnly, dial) != 0 ? 1 : 0;
    // Selection kind 1 reads only the two times from its own row; the status pair is fixed and the
    // talk_over fields are all set to 1. The branch returns before the alias lookup, so
    // display_text stays empty.
    if (DB_GetSelectionKind() == 1) {
        const uint16_t row = TRK_FindNetworkFieldRow(kKeyPersonality, 0);
        c.hang_time_s = static_cast<uint8_t>(Read(kMptHangTime, row));
        c.talk_timer_count = static_cast<uint16_t>(Read(kMptTalkTimer, row));
        c.status_a = kMptStatusA;
        c.status_b = kMptStatusB;
        c.talk_over_unit = c.talk_over_group = c.talk_over_emergency = c.talk_over_type11 = 1;
        c.talk_confirm = 1;
        c.offer_flag = 0;
        return;
    }
    const uint16_t site = TRK_FindNetworkFieldRow(kKeySite, 0);
    const uint16_t network = TRK_FindNetworkFieldRow(kKeyNetwork, 0);
    c.hang_time_s = static_cast<uint8_t>(Read(kHangTime, site));
    c.talk_timer_count = static_cast<uint16_t>(Read(kTalkTimer, site));
    c.status_a = static_cast<uint8_t>(Read(kStatusA, network));
    c.status_b = static_cast<uint8_t>(Read(kStatusB, network));
    c.talk_over_unit = Read(kTalkOverUnit, network) != 0 ? 1 : 0;
    c.talk_over_group = Read(kTalkOverGroup, network) != 0 ? 1 : 0;
    c.talk_over_emergency = Read(kTalkOverEmergency, network) != 0 ? 1 : 0;
    c.talk_over_type11 = Read(kTalkOverType11, network) != 0 ? 1 : 0;
    c.offer_flag = Read(kOfferFlag, network) != 0 ? 1 : 0;
    c.talk_confirm = Read(kTalkConfirm, network) != 0 ? 1 : 0;
    const uint16_t alias = TRK_FindNetworkFieldRow(kKeyAlias, 0);
    if (alias != 0xFFFF && DB_ParamExists(nullptr, kDisplayText, alias)) {
        DB_ReadArray(nullptr, kDisplayText, alias, NVS_DISPLAY_TEXT_CHARS, 0, c.display_text, 0);
        // The array read may fill all 31 characters, so the end is set by hand.
        c.display_text[NVS_DISPLAY_TEXT_CHARS] = '\0';
    }
}

bool NVS_IsSuspended(void) { return g.suspended != 0; }
void NVS_ClearCoverageMode(void) {
    // Acts only on a remembered byte of exactly 1. Clearing the byte also lets SignalListener
    // treat the next out-of-coverage report as a change again.
    if (g.coverage != 1) return;
    g.coverage = 0;
    TRK_NotifyModeRequest(1);
}
const void* NVS_GetOptionsRecord(void) { return &g.record; }

// Reads the settings item on demand, so it does not depend on set-up having run. A selection
// without a slot gives an empty record instead of a read past the image.
void NVS_GetSavedSelection(uint32_t selection, NVS_SavedSelection* out) {
    ReadSaved();
    if (selection >= kSelections) {
        *out = NVS_SavedSelection{};
        out->bearer = NVS_BEARER_NONE;
        return;
    }
    NVS_DecodeSavedSelection(g.saved_image + selection * NVS_SAVED_SELECTION_BYTES, out);
}

void API_SetSessionCallback(API_SessionCallback* callback) { g.session = callback; }

void API_AddSessionListener(TRKAPP_SessionListener* listener) {
    // All slots are searched before a free one is taken, because a removal can leave a gap ahead
    // of an existing entry, and filling that gap would register the listener twice. When all four
    // slots are in use, a new listener is not stored.
    for (auto*& l : g.listeners) {
        if (l == listener) return;
    }
    for (auto*& l : g.listeners) {
        if (l == nullptr) {
            l = listener;
            return;
        }
    }
}

void API_RemoveSessionListener(TRKAPP_SessionListener* listener) {
    for (auto*& l : g.listeners) {
        if (l == listener) l = nullptr;
    }
}

void API_SetTrunkedListName(const char* name) { NVS_ServiceSetup(name); }
void API_SetTrunkedLocationResultHook(NVS_LocationListener* listener) {
    // The conditional picks the counter to raise: installations for a listener, removals for null.
    ++(listener != nullptr ? g.hooks_installed : g.hooks_removed);
    NVS_SetLocationListener(listener);
}
uint8_t API_IsVoiceSessionUnitCurrent(void) { return API_GetCurrentSessionUnit() != 0 ? 1 : 0; }
// Relies on the order of the call states: those up to NVS_CALL_IDLE count as no call.
uint8_t API_IsVoiceSessionSlotFree(void) { return NVS_GetCallState() <= NVS_CALL_IDLE ? 1 : 0; }

API_SessionCallback* API_GetSessionCallbackForTest(void) { return g.session; }
TRKAPP_SessionListener* TRKAPP_SessionListenerForTest(void) { return g.listeners[0]; }

void API_TrunkedLocationHookCallsForTest(uint32_t* installed, uint32_t* removed) {
    *installed = g.hooks_installed;
    *removed = g.hooks_removed;
}

void API_TrkappLinksResetForTest(void) {
    g.session = nullptr;
    for (auto*& l : g.listeners) l = nullptr;
    g.location = nullptr;
    g.hooks_installed = 0;
    g.hooks_removed = 0;
}

uint32_t NVS_ServiceStartsForTest(uint8_t* last20) {
    if (last20 != nullptr) std::memcpy(last20, g.last_start, NVS_START_REQUEST_BYTES);
    return g.starts;
}

void NVS_RunShutdownHookForTest(void (*ack)(void)) { SavedShutdown(ack); }

void NVS_ControlResetForTest(void) {
    // Kept outside State, so it needs its own reset. The next ReadSaved then adds the shutdown
    // listener again.
    g_shutdown_registered = false;
    g = State{};
    g.client.slot = CP_ARBITER_NO_SLOT;
}
}
