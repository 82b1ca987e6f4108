// Start-up mode selection of the "PERS task": the start from the boot
// loader's start character, the start-up checks, the handler of application
// state 0, the system type decision, the mode announcement, the mode entry
// with its serial port services and the conventional start.
#include "pers/pers_startup.h"

#include <cstring>

#include <plat/hooks.h>

#include "Bluetooth/bt_devmgr.h"
#include "callproc/audio/cp_audio_arbitration.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "callproc/cp_app_inputs.h"
#include "data_services/rds_arbiter.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_emergency.h"
#include "data_services/rds_hold.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_runner.h"
#include "data_services/rds_session_job.h"
#include "data_services/sdm_messages.h"
#include "data_services/sdm_send.h"
#include "data_services/rds_power_limit.h"
#include "data_services/rds_selected_status.h"
#include "data_services/rds_serial_link.h"
#include "data_services/rds_transfer.h"
#include "data_services/standin_pers_start.h"
#include "drivers/hal_board.h"
#include "drivers/panel_caps.h"
#include "location/gps/gps_driver.h"
#include "maintenance/sicctm_reply.h"
#include "net/dialup.h"
#include "net/ipstack.h"
#include "net/portmgr.h"
#include "otap/otap_entity.h"
#include "otap/otap_activation.h"
#include "pers/pers_clock.h"
#include "pers/pers_dispatch.h"
#include "pers/pers_host.h"
#include "pers/pers_requests.h"
#include "pers/pers_task.h"
#include "pers/pers_cpmode.h"
#include "pers/pers_dmr_client.h"
#include "pers/pers_signal_report.h"
#include "pers/accessory/acc_selector.h"
#include "location/zones/loc_actions.h"
#include "location/zones/loc_linked_send.h"
#include "radio_hw/dsp_messages.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "signalling/sig_services.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/flash.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_crash.h"
#include "system/os_heap.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_bootargs.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/sidata.h"
#include "system/smlog.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_config.h"
#include "trunked_app/trkapp_periodic.h"

namespace {

// Settings items.
constexpr uint32_t kItemStunRecord = 10;
constexpr uint32_t kItemLastMode = 45;
constexpr uint32_t kItemFollowSciPort = 47;
constexpr uint32_t kItemResetReason = 48;
constexpr uint32_t kItemRequestedType = 49;

// Configuration parameters of database 1.
constexpr DB_ParamId kDefaultTrunked = 0x01220A;
constexpr DB_ParamId kUseLastMode = 0x012218;
constexpr DB_ParamId kSelectionParam = 0x012219;
constexpr DB_ParamId kKeepSelection = 0x019103;
constexpr DB_ParamId kSciEnabled = 0x010922;
constexpr DB_ParamId kSciPort = 0x010910;
constexpr DB_ParamId kStreamPort = 0x01EC00;
constexpr DB_ParamId kStreamEnabled = 0x01EC02;
constexpr DB_ParamId kAnswerPings = 0x01EC08;
constexpr DB_ParamId kPowerLimit = 0x012608;

// Error numbers.
constexpr uint32_t kErrDspStatus = 192;
constexpr uint32_t kErrPowerLimitMissing = 366;
constexpr uint32_t kErrSciState = 595;
constexpr uint32_t kErrDigitRecord = 787;
constexpr uint32_t kErrDigitReply = 789;
constexpr uint32_t kErrRefusedMode = 984;
constexpr uint32_t kErrEntryMode = 1124;
constexpr uint32_t kErrRequestedType = 1451;

// Start-up codes.
constexpr uint32_t kCodeNoIdentity = 1;
constexpr uint32_t kCodeDb1Missing = 2;
constexpr uint32_t kCodeDbIncomplete = 3;
constexpr uint32_t kCodeStunRestart = 5;
constexpr uint32_t kCodeActivationPending = 8;
constexpr uint32_t kCodeDspStatus = 10;
constexpr uint32_t kCodeBang = 11;
constexpr uint32_t kCodeAmpersand = 12;

constexpr uint32_t kStateGateCapability = 27;
constexpr uint32_t kGatePollMs = 100;
constexpr uint32_t kConfiguredNone = 12;  // a configured port number meaning none
constexpr uint16_t kMsgLinkState = 0x1D4F;
constexpr uint16_t kMsgIgnored1C6D = 0x1C6D;
constexpr uint32_t kEnteredWord = 7;  // second word of 0x2C30 for an entered radio mode

// State of one start, shared by the message handlers and the getters below. The initial mode is
// PERS_MODE_TEST, so an announcement made before any outcome message has set a mode announces test
// mode.
struct State {
    uint32_t mode = PERS_MODE_TEST;
    uint32_t code = 0;
    uint32_t type = 0;
    bool announced = false;
    uint32_t requested_flag = 0;
    // Stays 1 until PERS_DecideSystemType has completed a decision; after that the function
    // answers from type without reading the settings again.
    uint8_t decision_pending = 1;
    // The raw value of settings item 49. The item itself is cleared by the decision, so this copy
    // is what BindOperatingPorts uses later to recognise a forced start.
    uint16_t requested = 0;
    uint32_t monitor = 0;
};
State g;

// The board and DSP queries the start-up uses (tests replace them).
bool StartGateOpen() { return IO_PanelTestCapability(kStateGateCapability) != 0 && HAL_SupplyFirmlyInBand1(); }
PERS_StartupQueries g_queries = {DSP_QueryValue1, FLASH_GetDeviceUniqueId, StartGateOpen};

// The radio data services' data-message service, as the message layer calls it.
const FMSG_DataService kDataService = {
    SDM_GetSendState,      SDM_GetOwnIdentity,        SDM_GetExpectedAckWord, SDM_NoteAcknowledgement,
    SDM_TakeIdentityBlock, SDM_UnpackBlock,           SDM_DeliverMessage,     SDM_ResetRecord,
    SDM_StartLinkTransaction, SDM_ReportStatus,
};

// ---- settings and configuration

bool ReadItem16(uint32_t item, uint16_t* out) {
    // On a failed read the function returns false and leaves *out untouched, so callers supply
    // their own fallback, as PERS_DecideSystemType does.
    uint8_t b[2] = {};
    if (!NV_ReadItem(item, b, sizeof b)) return false;
    *out = be::Get16(b);
    return true;
}

bool ReadItem32(uint32_t item, uint32_t* out) {
    uint8_t b[4] = {};
    if (!NV_ReadItem(item, b, sizeof b)) return false;
    *out = be::Get32(b);
    return true;
}

void WriteItem16(uint32_t item, uint16_t value) {
    // Best effort: when no write can be begun the value is dropped and the caller is not told.
    if (!NV_Begin()) return;
    uint8_t b[2];
    be::Put16(b, value);
    NV_WriteItem(item, b, sizeof b);
    NV_Commit(nullptr);
}

void WriteItem32(uint32_t item, uint32_t value) {
    if (!NV_Begin()) return;
    uint8_t b[4];
    be::Put32(b, value);
    NV_WriteItem(item, b, sizeof b);
    NV_Commit(nullptr);
}

// The load check comes first, so the parameter lookup is skipped while database 1 is not loaded.
bool Db1Has(DB_ParamId id) { return DB_IsLoaded(1) && DB_ParamExists(nullptr, id, 0); }

// A parameter of database 1, element `element` of entry 0; 0 when the
// database is not loaded or the parameter is not there.
uint32_t Db1(DB_ParamId id, uint32_t element = 0) {
    // A missing parameter and a stored 0 look the same to the caller. Where the difference
    // matters, test Db1Has first, as the power limit and the configured selection do.
    if (!Db1Has(id)) return 0;
    return DB_ReadParam(nullptr, id, 0, element, 0, 0, 0);
}

uint32_t StunState() {
    uint32_t s = 0;
    SIG_ReadStunState(&s);
    return s;
}

// ---- messages

uint8_t OwnNode() { return OS_GetLocalNodeId(); }

// length counts the whole message with its head, and the bodies written below start at byte 12: a
// length of 24 leaves 12 body bytes. The own node number fills both the first and the third
// address field.
uint8_t* NewOwnRequest(uint32_t length, uint16_t number) {
    const uint8_t own = OwnNode();
    return PERS_NewHeapRequest(length, number, PERS_NodeAddress{own, 0, own, 0});
}

void Forward(uint32_t task, uint8_t* p) {
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(task, m->number, m);
}

void PostBodiless(uint32_t task, uint16_t number) { Forward(task, NewOwnRequest(PERS_REQUEST_HEAD_BYTES, number)); }

void PostOutcome(uint16_t number) { PostBodiless(OS_TASK_PERS, number); }

void PostNoMode(uint32_t code) {
    // Stored before the post because the message carries no code: EnterNone reads g.code when the
    // message is handled.
    g.code = code;
    PostOutcome(PERS_MSG_STARTUP_NO_MODE);
}

// 0x1837, 0x1859, 0x1838: heap messages without address block, one u8.
void PostCpStart(uint16_t number, uint8_t flag) {
    // The flag stands at byte 8, directly after the header fields, where the 12-byte head of the
    // other requests still has address data. Calloc leaves bytes 9 to 11 zero.
    auto* p = static_cast<uint8_t*>(OS_Calloc(1, 12));
    auto* m = reinterpret_cast<OS_Message*>(p);
    m->length = 12;
    m->number = number;
    m->kind = OS_MSG_KIND_HEAP_BUILT;
    p[8] = flag;
    OS_ForwardMessage(OS_TASK_CP, number, m);
}

void PostModeEntered(uint32_t state, uint32_t word, uint8_t node) {
    uint8_t* p = NewOwnRequest(24, PERS_MSG_MODE_ENTERED);
    be::Put32(p + 12, state);
    be::Put32(p + 16, word);
    p[20] = node;
    Forward(OS_TASK_PERS, p);
}

void LogState(uint32_t state) {
    static const char* const kLines[] = {"application state 0", "application state 1", "application state 2",
                                         "application state 3", "application state 4", "application state 5"};
    // States above 5 are set without a log line; the bound also keeps the index inside the table.
    if (state < sizeof kLines / sizeof kLines[0]) PLAT_BootLog(kLines[state]);
}

void SetState(uint32_t state) {
    PERS_SetAppState(state);
    LogState(state);
}

// ---- ports

uint32_t BootPort() {
    // Letter 'B' gives function code 1 and 'C' gives 2; any other letter, 'A' included, gives 4.
    // The result is the mapped port, not the code.
    const uint8_t letter = OS_GetBootArgCode();
    return PORTMGR_MapFunctionCode(letter == 'B' ? 1 : letter == 'C' ? 2 : 4);
}

// The operating ports' bindings of one mode entry; two services on one
// port are a fatal stop.
class PortPlan {
public:
    void Bind(uint32_t code, uint32_t port) {
        if (port >= PORTMGR_PORTS) return;  // none configured
        // The check precedes the bind, so the second claimant of a port stops the start before its
        // service is posted. Which service is named in the stop therefore depends on the order of
        // the Bind calls.
        if (used_[port]) SYSERR_Fatal(code, port, SYSERR_CALLER());
        used_[port] = true;
        PERS_BindServicePort(code, port);
    }

private:
    bool used_[PORTMGR_PORTS] = {};
};

void BindTestModePorts() {
    PortPlan plan;
    const uint32_t boot = BootPort();
    plan.Bind(PERS_PORT_CONSOLE, boot);
    uint32_t gps = kConfiguredNone;
    // A failed read is forced back to 12, the number for no port, whatever the call left in the
    // variable.
    if (!GPS_GetPortConfig(&gps)) gps = kConfiguredNone;
    const uint32_t gps_port = PORTMGR_MapFunctionCode(gps);
    // The console has already claimed the boot port, and a second Bind on it would be a fatal
    // stop, so a GPS receiver configured there is left out.
    if (gps_port != boot) plan.Bind(PERS_PORT_GPS, gps_port);
    RDS_SetTestMode(1);
}

// Needs the application state already set to 1 or 2, because the port choice reads it back, and
// g.requested already filled by PERS_DecideSystemType. Each bind goes through one PortPlan, so a
// clash between two of the services is caught here.
void BindOperatingPorts() {
    PortPlan plan;
    const uint32_t state = PERS_GetAppState();
    const bool trunked = state == 2;
    // 1. Serial command interface.
    uint32_t sci_value = 0;
    if (Db1(kSciEnabled) != 0) {
        const uint32_t configured = Db1(kSciPort);
        const uint32_t port = PORTMGR_MapFunctionCode(configured);
        if (state == 1) {
            sci_value = configured;
            plan.Bind(PERS_PORT_SERIAL_COMMAND, port);
        } else if (trunked) {
            // In the trunked mode the serial command interface gives way: if its port equals the
            // MAP27 or the dial-up port it is not bound and sci_value stays 0. The comparison
            // looks at the port numbers alone, before the checks below on whether those two
            // services are configured.
            const uint32_t map27 = PORTMGR_MapFunctionCode(TRKAPP_GetMap27Port());
            const uint32_t dialup = PORTMGR_MapFunctionCode(DIALUP_GetPort());
            if (port != map27 && port != dialup) {
                sci_value = configured;
                plan.Bind(PERS_PORT_SERIAL_COMMAND, port);
            }
        } else {
            SYSERR_Report(kErrSciState, SYSERR_HERE(), state, configured);
        }
    }
    // 2. GPS receiver: port 2, only when GPS is configured (the control head
    // uses port 2 otherwise; a forced GPS never takes the head's port).
    if (DB_IsLoaded(1) && GPS_IsConfigured()) plan.Bind(PERS_PORT_GPS, 2);
    // 3. MAP27 link and 4. dial-up modem, trunked only.
    if (trunked && TRKAPP_IsMap27Configured()) {
        plan.Bind(PERS_PORT_MAP27, PORTMGR_MapFunctionCode(TRKAPP_GetMap27Port()));
    }
    if (trunked && DIALUP_ReadConfigFlag18C00() != 0) {
        plan.Bind(PERS_PORT_DIALUP, PORTMGR_MapFunctionCode(DIALUP_GetPort()));
    }
    // 5. Serial stream.
    if (Db1(kStreamEnabled) != 0) plan.Bind(PERS_PORT_SERIAL_STREAM, PORTMGR_MapFunctionCode(Db1(kStreamPort)));
    // The reset reason follows the serial-command port when item 47 says so.
    uint8_t follow = 0;
    // follow starts at 0, so a missing item 47 leaves the stored reset reason alone.
    NV_ReadItem(kItemFollowSciPort, &follow, 1);
    if (follow != 0) {
        // The configured number is stored, not the mapped port, and then read back to set the
        // letter: 1 gives 'B', 2 gives 'C'. With no serial command port bound, sci_value is 0 and
        // the letter becomes 'A'.
        WriteItem32(kItemResetReason, sci_value);
        PERS_SetResetReasonFromNv();
    }
    // 6. Event-journal download.
    if (SMLOG_GetConfiguredLevel() == 1) {
        plan.Bind(PERS_PORT_JOURNAL, PORTMGR_MapFunctionCode(SMLOG_GetDownloadPort()));
    }
    OS_RefreshNodeData();
    // The start counts as forced when item 49 held a request or the item 36 flag is set. OTAP gets
    // flag 1 only for an unforced start with no crash pending.
    const bool forced = g.requested != 0 || PERS_GetItem36Flag() != 0;
    OTAP_StartWithFlag(forced ? 0 : (SYSERR_CrashPending() ? 0 : 1));
    TRKAPP_PeriodicFeatureInit();
}

// ---- conventional start

void MonitorInPers(void* payload) {
    // Copied bytewise, so the value does not depend on the alignment of the message payload.
    uint32_t value;
    std::memcpy(&value, payload, sizeof value);
    PERS_OnMonitorValue(value);
}

// Call processing's audio-output hook ("CP task"): the audible value goes
// to the "PERS task".
void OnAudioOutput(uint32_t audible, const uint16_t* /*audio*/, const uint16_t* /*mute*/) {
    // The value is copied into the call message because the hook's argument is gone by the time
    // the "PERS task" runs MonitorInPers. Allocation, filling and sending must stay in this order.
    void* p = OS_AllocCallMsg(OS_TASK_PERS, MonitorInPers, sizeof audible);
    std::memcpy(p, &audible, sizeof audible);
    OS_SendCallMsg(OS_TASK_PERS);
}

// The zone actions' levels go out as the output-function request 0x1C9C.
void LevelToOutput(const LOC_LevelRequest* request) { PERS_SendMsg1C9C(request->level, request->flag); }

// Runs the sequencer's continuation in the "PERS task"; a null continuation is skipped.
void ShutdownInPers(void* payload) {
    SIG_ShutdownAck* ack;
    std::memcpy(&ack, payload, sizeof ack);
    if (ack != nullptr) ack();
}

// The power-down sequencer's listener: its continuation runs in the "PERS
// task".
void OnShutdown(SIG_ShutdownAck* ack) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, ShutdownInPers, sizeof ack);
    // Copies the function pointer itself, not what it points to; ShutdownInPers reads the same
    // number of bytes back.
    std::memcpy(p, &ack, sizeof ack);
    OS_SendCallMsg(OS_TASK_PERS);
}

// Brings up the conventional services by direct calls, within the handling of the mode entry. The
// data service table is installed before FMSG_Init, and the state message is posted last, so its
// handlers run after the set-up here has finished.
void StartConventional() {
    FMSG_SetDataService(&kDataService);
    FMSG_Init();
    RDS_InitCpRequests();
    RDS_SlotsInit();
    RDS_PersonalityReset();
    RDS_DataModeInit();
    RDS_ArbiterInit();
    RDS_InitDataServices();
    SDM_ResetSendService();
    RDS_ResetHold();
    RDS_ResetSession();  // the data session runner and job, idle with their timers
    RDS_DataJobInit();
    RDS_EmergencyInit();  // the conventional emergency, idle
    SDM_LoadConfig();  // the message-send service (off unless configured)
    RDS_HoldEnable();
    PERS_DmrClientStart();  // the DMR services' callback table
    uint16_t limit = 0;
    // Tells a missing parameter, which is reported and treated as limit 0, from a stored 0, which
    // is accepted silently. RDS_InitPowerLimit gets just on or off, while BT_SetPowerLimit gets
    // the value itself.
    if (Db1Has(kPowerLimit)) {
        limit = static_cast<uint16_t>(Db1(kPowerLimit));
    } else {
        SYSERR_Report(kErrPowerLimitMissing, SYSERR_HERE(), kPowerLimit, 0);
    }
    RDS_InitPowerLimit(limit != 0);
    PERS_SetLinkTurnListener(RDS_LinkGetOps());  // the serial data link's transaction
    RDS_InitSelectedStatus();  // settings item 111 and the MMI's status lookups
    RDS_TransferInit(0);  // the analog transfer records, all free
    BT_SetPowerLimit(limit);
    PERS_ClearSuspendFlag();
    CP_PostAddAudioOutputHook(OnAudioOutput);
    SIG_AddShutdownListener(OnShutdown);
    LOC_OpReset();  // registers the directory's link handler
    LOC_SetLevelConsumer(LevelToOutput);
    // The application's start-up (0x2C2D) as the trunked start posts it: the
    // list models' start steps and the serial command interface's start.
    PERS_PostAppState();
}

// ---- test digit reporter

char DigitChar(uint32_t digit) {
    // Digits 10 to 15 become 'A' to 'F': 12 gives 'A' + 2, which is 'C'. Values above 16 show as
    // '?' rather than being dropped, so the text keeps one character per digit.
    if (digit <= 9) return static_cast<char>('0' + digit);
    if (digit <= 15) return static_cast<char>('A' + digit - 10);
    if (digit == 16) return '-';
    return '?';
}

void ReportDigits(const SIG_DigitRecord* record) {
    if (record == nullptr) {
        SYSERR_Report(kErrDigitRecord, SYSERR_HERE(), 0, 0);
        return;
    }
    SICCTM_Reply* reply = SICCTM_AllocReply(0);
    // Without a reply buffer the digits are lost; the error report keeps their count.
    if (reply == nullptr) {
        SYSERR_Report(kErrDigitReply, SYSERR_HERE(), record->count, 0);
        return;
    }
    // One text of the digits as received, e.g. "12A-".
    sidata_Init(&reply->body.results, sidata_FLAVOUR_STRING);
    // At most 13 digits go into the text; a record with 15 loses its last two.
    const uint32_t n = record->count < 13 ? record->count : 13;
    for (uint32_t i = 0; i < n; ++i) {
        // The append call takes a terminated string, so each character is wrapped in a two-byte
        // one.
        const char text[2] = {DigitChar(record->digits[i]), '\0'};
        sidata_AppendString(&reply->body.results, text);
    }
    SICCTM_PostReply(reply);
}

// ---- mode entry and announcement

void EnterNone() {
    SetState(4);
    PostModeEntered(4, g.code, 0);
    OTAP_NotifyStartupCode(g.code);
    if (g.code != kCodeActivationPending && g.code != kCodeBang) PERS_BindServicePort(PERS_PORT_PROGRAMMING, BootPort());
}

uint8_t LinkCode() {
    // Indexed by the accessory link state: states 1 and 4 give 1, state 2 gives 2, states 0 and 3
    // give 0, and any state past the table gives 2.
    static constexpr uint8_t kByState[] = {0, 1, 2, 0, 1};
    const uint32_t s = PERS_AccLinkState();
    return s < sizeof kByState ? kByState[s] : 2;
}

// Announces the chosen mode once per start; the announced flag turns later calls into no-ops.
// Conventional, trunked and test mode each send a start message to the "CP task" and are entered
// later, when PERS_MSG_CP_MODE_ANSWER reaches PERS_EnterMode. No mode has no such question to ask,
// so it is entered directly at the end.
void Announce() {
    if (g.announced) return;
    g.announced = true;
    // Comes first because EnterNone, for a start without a mode, follows it with the real code; in
    // the other order the 0 would be the last word.
    OTAP_NotifyStartupCode(0);
    uint8_t b = LinkCode();
    const uint32_t stun = StunState();
    const uint8_t c = stun == 1 ? 1 : stun == 2 ? 2 : 0;
    // The value for a start without a mode; the three cases below replace it with 0 for
    // conventional, 1 for trunked and 5 for test.
    uint8_t mode_code = 3;
    switch (g.mode) {
        case PERS_MODE_CONVENTIONAL:
            PostCpStart(PERS_MSG_CP_START, static_cast<uint8_t>(g.requested_flag));
            mode_code = 0;
            break;
        case PERS_MODE_TRUNKED:
            PostCpStart(PERS_MSG_CP_START_TRUNKED, static_cast<uint8_t>(g.requested_flag));
            mode_code = 1;
            // Trunked mode does not pass on link code 1: link states 1 and 4 are announced as 0,
            // while code 2 goes out unchanged.
            if (b == 1) b = 0;
            break;
        case PERS_MODE_TEST:
            PostCpStart(PERS_MSG_CP_START_TEST, 0);
            mode_code = 5;
            break;
        default:
            break;
    }
    uint8_t* p = NewOwnRequest(20, PERS_MSG_MODE_ANNOUNCE);
    const uint8_t body[7] = {mode_code, b, c, PERS_GetItem36Flag(), OS_GetBootStartFlag(), 1,
                             static_cast<uint8_t>(g.requested_flag)};
    std::memcpy(p + 12, body, sizeof body);
    Forward(OS_TASK_PERS, p);
    if (g.mode == PERS_MODE_CONVENTIONAL || g.mode == PERS_MODE_TRUNKED) {
        PERS_SignalReportInit();
        TRKAPP_SetStartFlag(g.requested_flag);
    } else if (g.mode == PERS_MODE_NONE) {
        EnterNone();
    }
}

// Waits until the panel reports capability 27 and the supply is firmly in
// band 1; the "PERS task" handles nothing before.
void WaitForStartGate() {
    while (!g_queries.gate_open()) OS_SleepMs(kGatePollMs);
}

void OnChecksPassed() {
    // Decided before item 45 is rewritten below, because the decision reads that item as the mode
    // of the previous start. For example, item 49 holding 7 gives type 9, so trunked mode and a
    // new item 45 of 2, provided a trunked configuration exists.
    const uint32_t d = PERS_DecideSystemType();
    uint16_t last = 0;
    if (d <= 2) {
        g.mode = PERS_MODE_CONVENTIONAL;
        last = 1;
    } else if (d == 3 || d == 4 || d == 9) {
        g.mode = PERS_MODE_TRUNKED;
        last = 2;
    } else {
        g.mode = PERS_MODE_NONE;
    }
    WriteItem16(kItemLastMode, last);
    SMLOG_FlushPending();
    Announce();
}

// The start-up checks of an ordinary start.
void RunChecks() {
    // The checks run in a fixed order and the first failure posts its code and ends them, so one
    // outcome message results. A DSP fault thus hides a missing identity or database.
    if ((g_queries.dsp_status() & 1) != 0) {
        SYSERR_Report(kErrDspStatus, SYSERR_HERE(), 0, 0);
        PostNoMode(kCodeDspStatus);
        return;
    }
    if (g_queries.unique_id() == 0) {
        PostNoMode(kCodeNoIdentity);
        return;
    }
    if (!DB_AllLoaded()) {
        // Database 1 missing gives code 2; database 1 present but another one not loaded gives
        // code 3.
        PostNoMode(DB_IsLoaded(1) ? kCodeDbIncomplete : kCodeDb1Missing);
        return;
    }
    // Holds a reference to database 1 until the outcome is posted. The two fatal stops differ in
    // their second argument: 0 when the instance could not be opened, 1 when the database is no
    // longer loaded after DB_SetReleased.
    DB_Version* ref = DB_OpenInstance(1, 0);
    if (ref == nullptr) SYSERR_Fatal(1, 0, SYSERR_CALLER());
    DB_SetReleased();  // the databases' start is complete
    if (!DB_IsLoaded(1)) SYSERR_Fatal(1, 1, SYSERR_CALLER());
    PostOutcome(PERS_MSG_STARTUP_PASSED);
    DB_ReleaseRef(&ref);
}

}  // namespace

extern "C" {

// Turns the boot loader's start character into an outcome message to the "PERS task"; the mode
// itself is set later by PERS_HandleStartupMessage. A pending activation wins over every
// character.
void PERS_StartFromBootMode(void) {
    if (OTAP_IsActivationPending()) {
        PostNoMode(kCodeActivationPending);
        return;
    }
    switch (OS_GetBootArgFlag()) {
        case '!': PostNoMode(kCodeBang); break;
        case '#':
            StunState();
            PostNoMode(OS_GetBootArgOption() == '~' ? kCodeStunRestart : 0);
            break;
        case '&': PostNoMode(kCodeAmpersand); break;
        // Posts no outcome, so the mode stays as it was until some other message selects or
        // announces one.
        case '$': break;
        case '^': SIG_RestartContinuation(); break;
        case '%':
            // This start skips the DSP and identity checks of RunChecks but still needs every
            // database loaded.
            if (DB_AllLoaded()) {
                DB_SetReleased();
                PostOutcome(PERS_MSG_STARTUP_TEST);
            } else {
                PostNoMode(kCodeDbIncomplete);
            }
            break;
        default: RunChecks(); break;
    }
}

void PERS_HandleStartupMessage(OS_Message* msg) {
    // Runs for each message, not just the first, and blocks the whole task in 100 ms steps while
    // the gate is closed. Once the gate is open it costs a single query.
    WaitForStartGate();
    const auto* p = reinterpret_cast<const uint8_t*>(msg);
    switch (msg->number) {
        case PERS_MSG_STARTUP_PASSED: OnChecksPassed(); break;
        case PERS_MSG_STARTUP_TEST:
            g.mode = PERS_MODE_TEST;
            Announce();
            break;
        case PERS_MSG_STARTUP_NO_MODE:
            g.mode = PERS_MODE_NONE;
            Announce();
            // The other modes send this from PERS_EnterMode. A start without a mode is entered
            // inside Announce and gets no answer from call processing, so it is sent here.
            PostBodiless(OS_TASK_IO_HI, PERS_MSG_STARTUP_DONE_IO);
            break;
        case kMsgLinkState:
            // Acts only before the announcement. A first word of 1 selects no mode; a different
            // word or a message too short to hold one announces the mode as it stands.
            if (!g.announced) {
                if (msg->length >= PERS_REQUEST_HEAD_BYTES + 4 && be::Get32(p + PERS_REQUEST_HEAD_BYTES) == 1) {
                    g.mode = PERS_MODE_NONE;
                }
                Announce();
            }
            break;
        // A message too short to contain byte 8 counts as a refusal, the same as a zero there.
        case PERS_MSG_CP_MODE_ANSWER:
            // An event: its u8 stands at byte 8.
            PERS_EnterMode(msg->length > 8 && p[8] != 0 ? 1 : 0);
            break;
        case kMsgIgnored1C6D: break;
        default: PERS_DispatchGroup1C(msg); break;
    }
}

// Carries out the announced mode after call processing has answered. A flag of 0 turns a
// conventional or trunked start into no mode with code 2; test mode and no mode go ahead
// regardless. During a shutdown nothing is done, not even the message to the I/O task.
void PERS_EnterMode(uint32_t flag) {
    if (SIG_ShutdownInProgress()) return;
    PostBodiless(OS_TASK_IO_HI, PERS_MSG_STARTUP_DONE_IO);
    if (flag == 0) {
        if (g.mode == PERS_MODE_CONVENTIONAL || g.mode == PERS_MODE_TRUNKED) {
            g.mode = PERS_MODE_NONE;
            g.code = kCodeDb1Missing;
        } else if (g.mode != PERS_MODE_TEST && g.mode != PERS_MODE_NONE) {
            SYSERR_Report(kErrRefusedMode, SYSERR_HERE(), g.mode, 0);
        }
    }
    // With the parameter or database 1 missing, Db1 gives 0 and ping replies are switched off.
    icmp_set_echo_enabled(Db1(kAnswerPings));
    switch (g.mode) {
        case PERS_MODE_CONVENTIONAL:
            // The state must be set before BindOperatingPorts, which reads it to choose between
            // the conventional and trunked port rules.
            SetState(1);
            PostModeEntered(1, kEnteredWord, OwnNode());
            BindOperatingPorts();
            StartConventional();
            PERS_SetClockStartFlag();
            PERS_CpModeInit();
            break;
        case PERS_MODE_TRUNKED:
            SetState(2);
            PostModeEntered(2, kEnteredWord, OwnNode());
            BindOperatingPorts();
            // Unlike the conventional start, the trunked services are started by a message to this
            // same task, so they come up after this handler has returned.
            PostBodiless(OS_TASK_PERS, PERS_MSG_TRUNKED_START);
            PERS_SetClockStartFlag();
            PERS_CpModeInit();
            break;
        case PERS_MODE_TEST:
            SetState(3);
            PostModeEntered(3, kEnteredWord, OwnNode());
            BindTestModePorts();
            SIG_RegisterDigitReporter(ReportDigits);
            OS_PostEvent(OS_TASK_CP, PERS_EVT_CP_TEST_MODE, 0);
            break;
        case PERS_MODE_NONE: EnterNone(); break;
        default: SYSERR_Report(kErrEntryMode, SYSERR_HERE(), g.mode, 0); break;
    }
}

bool PERS_IsConventionalMode(void) { return g.mode == PERS_MODE_CONVENTIONAL; }
uint32_t PERS_GetRadioMode(void) { return g.mode; }
uint32_t PERS_GetRequestedTypeFlag(void) { return g.requested_flag; }
uint16_t PERS_GetRequestedType(void) { return g.requested; }
uint32_t PERS_GetStartupCode(void) { return g.code; }
void PERS_SetStartupCode(uint32_t code) { g.code = code; }

// Decides the system type once and then answers from g.type. While database 1 is not loaded it
// returns the current type and keeps the decision pending, so a later call can still decide. Types
// 0 to 2 lead to conventional mode, and 3, 4 and 9 to trunked.
uint32_t PERS_DecideSystemType(void) {
    if (g.decision_pending == 0 || !DB_IsLoaded(1)) return g.type;
    uint16_t r = 0;
    if (!ReadItem16(kItemRequestedType, &r)) r = 0;
    uint16_t m = 0;
    // With no stored last mode the configured default stands in: 2 for trunked, 1 for
    // conventional.
    if (!ReadItem16(kItemLastMode, &m)) m = Db1(kDefaultTrunked) == 1 ? 2 : 1;

    // A stunned radio ignores both the request and the configuration: the big-endian word at bytes
    // 4 to 7 of the stun record picks conventional when it is nonzero and trunked when it is 0.
    // The requested item is still cleared below.
    if (SIG_IsStunned()) {
        uint8_t stun[8] = {};
        NV_ReadItem(kItemStunRecord, stun, sizeof stun);
        g.type = be::Get32(stun + 4) != 0 ? 0 : 3;
    } else if (r == 0) {
        g.requested_flag = 0;
        GPS_SetStartFlag(0);
        const uint32_t s = Db1(kUseLastMode, 0);
        // The configured selection counts from 1 (0: none): it is stored as
        // the selection id it names.
        if (Db1(kKeepSelection) == 0 && Db1Has(kSelectionParam)) {
            const uint32_t selection = Db1(kSelectionParam);
            // The test for 0 comes first because 0 - 1 would wrap to the largest unsigned value. A
            // configured 5 is stored as selection id 4, if that id is valid.
            if (selection != 0 && DB_IsSelectionIdValid(selection - 1)) DB_StoreSelection(selection - 1);
        }
        // 0 follows the configured default, 1 the mode of the last start. Any other value leaves
        // g.type at its initial 0, which is conventional.
        if (s == 0) g.type = Db1(kDefaultTrunked) == 1 ? 3 : 0;
        if (s == 1) g.type = m == 2 ? 3 : 0;
    } else {
        g.requested_flag = 1;
        GPS_SetStartFlag(1);
        // Requests 3, 4 and 6 give the conventional types 1, 2 and 0; 5 and 7 give the trunked
        // types 4 and 9. Other values keep type 0, and 255 is reported as well.
        switch (r) {
            case 3: g.type = 1; break;
            case 4: g.type = 2; break;
            case 5: g.type = 4; break;
            case 6: g.type = 0; break;
            case 7: g.type = 9; break;
            case 255: SYSERR_Report(kErrRequestedType, SYSERR_HERE(), r, 0); break;
            default: break;
        }
    }
    // Placed after all branches, so a stunned or requested trunked start also falls back to
    // conventional when there is no trunked configuration.
    if ((g.type == 3 || g.type == 4 || g.type == 9) && !TRKAPP_HasTrunkedConfig()) g.type = 0;

    // Makes the request valid for one start: the next one finds 0 and follows the configuration
    // again.
    WriteItem16(kItemRequestedType, 0);
    // The kind follows the request, not the final type, so it is unchanged by the fallback above.
    // Request 5 or 7 gives 11 when the last mode was trunked and 10 otherwise; 3, 4 and 6 give 9;
    // everything else stays 8.
    uint32_t kind = 8;
    if (r == 3 || r == 4 || r == 6) kind = 9;
    if (r == 5 || r == 7) kind = m == 2 ? 11 : 10;
    CP_ReportStartKind(kind);

    g.requested = r;
    g.decision_pending = 0;
    return g.type;
}

// Reads settings item 48 (a big-endian u32) and, when it is there, sets the
// second boot-loader code letter from it: 'B' for 1, 'C' for 2, 'A' for any
// other value.
void PERS_SetResetReasonFromNv(void) {
    uint32_t reason = 0;
    if (!ReadItem32(kItemResetReason, &reason)) return;  // no stored reason: the letter stays
    OS_SetResetCodeB(reason == 1 ? 'B' : reason == 2 ? 'C' : 'A');
}

void PERS_BindServicePort(uint32_t function_code, uint32_t port) {
    const PORTMGR_ServiceRecord* service = PORTMGR_StartServiceFor(function_code);
    // A function code without a service record is a fatal stop, so callers must pass codes the
    // port manager knows.
    if (service == nullptr) SYSERR_Fatal(function_code, port, SYSERR_CALLER());
    PORTMGR_PostBindService(port, function_code, service);
}

void PERS_PostState2C09(uint32_t value) {
    uint8_t* p = PERS_NewHeapRequest(16, PERS_MSG_MONITOR_STATE, PERS_NodeAddress{4, 2, 0, 0});
    be::Put32(p + 12, value);
    Forward(OS_TASK_PERS, p);
}

// Reached through MonitorInPers in the "PERS task"; each value overwrites the one before, with no
// history kept.
void PERS_OnMonitorValue(uint32_t value) { g.monitor = value; }
uint32_t PERS_GetLastMonitorValue(void) { return g.monitor; }

// Also makes the system type decision pending again and clears the announced flag, so a test can
// run a whole start anew. Queries installed by a test stay in place.
void PERS_StartupResetForTest(void) { g = State{}; }
void PERS_SetRadioModeForTest(uint32_t mode) { g.mode = mode; }

void PERS_StartupSetQueriesForTest(const PERS_StartupQueries* queries) {
    // The table is copied, so the caller's may go out of scope; null restores the real board and
    // DSP queries.
    g_queries = queries != nullptr ? *queries : PERS_StartupQueries{DSP_QueryValue1, FLASH_GetDeviceUniqueId, StartGateOpen};
}
}
