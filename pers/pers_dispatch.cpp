// The "PERS task" message dispatchers. PERS_DispatchMessage serves
// conventional operation: the numbers call processing and the radio data
// services exchange with the application, everything else going on to
// PERS_DispatchGroup1C, the dispatcher common to every state but trunked
// operation and power-down. Both are switches on the message number and keep
// only the suspend flag, the two bytes of 0x1CF9 and the channel list that
// DMR layer 2's channel-event slot 9 asks about.
//
// Messages of the 0x1C00, 0x2800 and 0x2C00 families carry the node address
// block {destination node, destination sub-address, source node, source
// sub-address} after the header; their body (big-endian) follows it. The
// 0x0C00 and 0x1400 families have no block: their body starts after the
// header. A field beyond the message's length reads as 0.
#include "pers/pers_dispatch.h"

#include <cstring>

#include "Bluetooth/bt_devmgr.h"
#include "api/api_functions.h"
#include "api/api_text.h"
#include "api/nvs_select.h"
#include "callproc/context/cp_activity.h"
#include "callproc/context/cp_channel_ops.h"
#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_data_session.h"
#include "callproc/context/cp_dial_requests.h"
#include "callproc/context/cp_list_reports.h"
#include "callproc/context/cp_list_select.h"
#include "callproc/context/cp_startup_channel.h"
#include "callproc/core/cp_channel_requests.h"
#include "callproc/core/cp_task_msgs.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "data_services/rds_power_limit.h"
#include "data_services/rds_serial_link.h"
#include "data_services/rds_transfer.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_channel_steps.h"
#include "data_services/rds_datacall.h"
#include "data_services/rds_dialcall.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_emergency.h"
#include "data_services/rds_emg_alarm.h"
#include "data_services/rds_emg_switch.h"
#include "data_services/rds_emg_voice.h"
#include "data_services/rds_hold.h"
#include "data_services/rds_outcall.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_router.h"
#include "data_services/rds_runner.h"
#include "data_services/rds_services25.h"
#include "data_services/rds_session_actions.h"
#include "data_services/rds_session_job.h"
#include "data_services/rds_starters.h"
#include "data_services/rds_status_txn.h"
#include "data_services/sdm_send.h"
#include "data_services/standin_pers_handlers.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/dmr_services.h"
#include "drivers/hal_monitor.h"
#include "drivers/panel_ind.h"
#include "drivers/hal_board.h"
#include "location/zones/loc_linked_send.h"
#include "location/zones/loc_zones.h"
#include "maintenance/sci_session_data.h"
#include "system/os_ptr32.h"
#include "otap/otap_entity.h"
#include "otap/standin_pers_handlers.h"
#include "pers/datalink/mdlink_requests.h"
#include "pers/pers_clock.h"
#include "pers/pers_features.h"
#include "pers/pers_requests.h"
#include "pers/pers_slots.h"
#include "pers/pers_startup.h"
#include "pers/pers_cpmode.h"
#include "pers/pers_radio_status.h"
#include "pers/pers_key_actions.h"
#include "pers/pers_location_query.h"
#include "pers/pers_position_display.h"
#include "pers/pers_revert_reports.h"
#include "pers/pers_services.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/evt_actions.h"
#include "storage/storage_aliases.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_stackmon.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_config.h"
#include "trunked_app/trkapp_periodic.h"

namespace {

constexpr uint32_t kHeader = sizeof(OS_Message);  // 8
// Twelve bytes into the message, so a message shorter than 13 bytes has no body and its body
// fields all read as 0.
constexpr uint32_t kBlockBody = kHeader + 4;       // body after the address block

// Configuration read by the channel-event slots and the channel list.
constexpr DB_ParamId kParamSlotFlag = 0x01091B;   // 1 byte
constexpr DB_ParamId kParamListKey = 0x01154C;    // 16-bit, 0xFFFF none
constexpr DB_ParamId kParamRowValue = 0x01D000;   // 8-bit, appended
constexpr DB_ParamId kParamRowKey = 0x01D001;
constexpr DB_ParamId kParamRowKind = 0x01D003;    // 13, 14: skipped
constexpr DB_ParamId kParamRowType = 0x01D004;    // 2, 3: appended
constexpr uint16_t kNoKey = 0xFFFF;

// DMR layer-2 channel-event slots that 0x2811 configures.
constexpr uint32_t kSlotDbFlagA = 17;
// The only slot answered from the cached list; slots 17 and 6 share DbFlagQuery and are switched
// together by the second byte of 0x2811.
constexpr uint32_t kSlotChannelList = 9;
constexpr uint32_t kSlotDbFlagB = 6;

// Audio condition keys of the 0x182E and 0x182F requests of 0x2838.
constexpr uint32_t kKeyMuteMonitor = 6;
constexpr uint32_t kKeyCondition = 5;

// ConfigureMotion puts this number inside its request, and PERS_DispatchGroup1C takes the answer
// under the same number, so both uses must stay in step.
constexpr uint16_t kMsgMotionReport = 0x0C4B;  // the sensor side's answer
constexpr uint16_t kEvtMotionState = 0x2C5C;
constexpr uint16_t kMsgListRefresh = 0x2C02;

// What the dispatchers remember between messages. Everything starts at 0: received data is not
// suspended, 0x2822 is taken without effect until a 0x1CF9 opens its gate, and the channel list is
// empty.
struct State {
    uint8_t suspend = 0;  // set by 0x2848, cleared by 0x2847 and the conventional start
    uint8_t gate_1cf9 = 0;  // 0x1CF9 body byte 1: gates 0x2822
    uint8_t byte_1cf9 = 0;  // 0x1CF9 body byte 2
    uint8_t db_flag = 0;    // the last 0x01091B read
    // Only the first count entries are valid. Values are kept as 8 bits, and PERS_IsInChannelList
    // compares them with a 32-bit argument, so an argument above 255 never matches.
    uint8_t list[PERS_CHANNEL_LIST_MAX] = {};
    uint32_t count = 0;
};
State g{};

const uint8_t* Raw(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }

// Fields at an offset from the start of the message; 0 beyond its length.
uint8_t U8At(const OS_Message* msg, uint32_t at) { return at + 1 <= msg->length ? Raw(msg)[at] : 0; }
// The whole field must fit, or it reads as 0; a partly present field is not pieced together. With
// a length of 14, the u16 at offset 12 is read (12 + 2 = 14), while the one at offset 14 gives 0.
uint16_t U16At(const OS_Message* msg, uint32_t at) { return at + 2 <= msg->length ? be::Get16(Raw(msg) + at) : 0; }
uint32_t U32At(const OS_Message* msg, uint32_t at) { return at + 4 <= msg->length ? be::Get32(Raw(msg) + at) : 0; }

// Body fields counted from 1, after the address block (families 0x1C00,
// 0x2800, 0x2C00).
uint32_t BodyWord(const OS_Message* msg, uint32_t n) { return U32At(msg, kBlockBody + 4 * (n - 1)); }
// Each accessor counts in units of its own size from the same start. BodyU16 number 3 is at offset
// 12 + 2 * 2 = 16, which is also the first half of BodyWord number 2 and starts at BodyByte number
// 5. Keep this in mind when one message is read with mixed accessors.
uint16_t BodyU16(const OS_Message* msg, uint32_t n) { return U16At(msg, kBlockBody + 2 * (n - 1)); }
uint8_t BodyByte(const OS_Message* msg, uint32_t n) { return U8At(msg, kBlockBody + (n - 1)); }
uint8_t DestNode(const OS_Message* msg) { return U8At(msg, kHeader); }
uint8_t DestSub(const OS_Message* msg) { return U8At(msg, kHeader + 1); }

// Body fields of the families without an address block (0x0C00, 0x1400).
uint32_t PlainWord(const OS_Message* msg, uint32_t n) { return U32At(msg, kHeader + 4 * (n - 1)); }
// Counts from the end of the header, 4 bytes earlier than BodyByte. Using it on a family with an
// address block would return the destination node as byte 1.
uint8_t PlainByte(const OS_Message* msg, uint32_t n) { return U8At(msg, kHeader + (n - 1)); }

// A two-word request to the "CP task" as its audio arbitration reads it
// (native words).
void PostCpWords(uint16_t number, uint32_t w1, uint32_t w2) {
    // The words are stored in the processor's own byte order, unlike the big-endian bodies the
    // accessors above read, so the receiver must not convert them.
    struct {
        OS_Message header;
        uint32_t w1;
        uint32_t w2;
    } m{{sizeof m, number, OS_MSG_KIND_QUEUED}, w1, w2};
    OS_PostMessage(OS_TASK_CP, &m.header);
}

// The completion of the context operation that 0x2800 starts, in the form
// call processing calls it.
void ContextOperationDone(uint32_t result, uint32_t handle, uint32_t owner1, uint32_t owner2, uint32_t /*argument*/) {
    // Adapts the five-argument completion to PERS_OnContextOperationDone; the fifth argument is
    // dropped because HandleChannelRequest has no use for it.
    PERS_OnContextOperationDone(result, handle, owner1, owner2);
}

// Reads the configuration again at each call, so a changed parameter shows in slots 17 and 6
// without another 0x2811. The channel list query below works from a cached copy instead.
uint8_t DbFlagQuery(uint32_t /*argument*/) { return static_cast<uint8_t>(PERS_ReadDbFlag1091B()); }
uint8_t ChannelListQuery(uint32_t value) { return static_cast<uint8_t>(PERS_IsInChannelList(value)); }

// Rebuilds the channel list of slot 9 from the rows of table 0x1D0 whose key
// field matches the current entry's parameter 0x01154C. The list holds 100
// entries: further matching rows are reported once and left out.
void RebuildChannelList() {
    // Emptied before anything can return early, so with no current entry or no key the list
    // answers 0 for each value instead of keeping the rows of an earlier entry.
    std::memset(g.list, 0, sizeof g.list);
    g.count = 0;
    uint16_t index = 0;
    if (RDS_GetFlagAndValue(&index) == 0) return;
    if (!DB_IsLoaded(1)) SYSERR_Fatal(kParamListKey, index, SYSERR_CALLER());
    const auto key = static_cast<uint16_t>(DB_ReadParam(nullptr, kParamListKey, index, 0, 16, 0, 0));
    // Without this test, a current entry that has no key would match any row whose key field also
    // holds 0xFFFF.
    if (key == kNoKey) return;
    const uint16_t rows = DB_GetEntryCount(nullptr, kParamRowKey);
    for (uint16_t row = 0; row < rows; ++row) {
        // The key is tested first, so the kind and type of rows that belong to other keys are not
        // read at all.
        if (DB_ReadParam(nullptr, kParamRowKey, row, 0, 0, 0, 0) != key) continue;
        const uint32_t kind = DB_ReadParam(nullptr, kParamRowKind, row, 0, 0, 0, 0);
        if (kind == 13 || kind == 14) continue;
        const uint32_t type = DB_ReadParam(nullptr, kParamRowType, row, 0, 0, 0, 0);
        // Both filters must pass: a row of kind 5 and type 2 is taken, one of kind 13 and type 2
        // is skipped, and one of kind 5 and type 1 is skipped.
        if (type != 2 && type != 3) continue;
        // Tested before the write, so count cannot pass the array's end. With 103 matching rows
        // the first 100 stay usable, the 101st is reported with its key and row, and the return
        // keeps the last two from being reported as well.
        if (g.count == PERS_CHANNEL_LIST_MAX) {
            SYSERR_Report(PERS_ERR_CHANNEL_LIST_FULL, SYSERR_HERE(), key, row);
            return;
        }
        // Equal values from different rows are not merged; each takes a place of its own and
        // counts towards the limit.
        g.list[g.count++] = static_cast<uint8_t>(DB_ReadParam(nullptr, kParamRowValue, row, 0, 8, 0, 0));
    }
}

// The first body byte switches the list slot, the second both flag slots; a byte missing from a
// short message counts as 0. This is the only place that rebuilds the list, so a change of the
// current entry or of the table's rows is not seen by slot 9 until the next 0x2811 with a nonzero
// first byte. With a zero first byte the old list is left in place.
void ConfigureChannelEventSlots(const OS_Message* msg) {
    const uint8_t list_on = BodyByte(msg, 1);
    const uint8_t flag_on = BodyByte(msg, 2);
    DMR_PostChannelEventSlot(kSlotDbFlagA, flag_on, DbFlagQuery);
    DMR_PostChannelEventSlot(kSlotChannelList, list_on, ChannelListQuery);
    if (list_on != 0) RebuildChannelList();
    DMR_PostChannelEventSlot(kSlotDbFlagB, flag_on, DbFlagQuery);
}

// 0x2844: the motion sensor's direction and thresholds to the "IO_HI task",
// which answers with 0x0C4B.
void ConfigureMotion(const OS_Message* msg) {
    // An unknown mode does not stop the request: mode 7, for example, is reported and then sent as
    // mode 0 together with the thresholds from the message.
    uint32_t mode = BodyWord(msg, 1);
    if (mode > 1) {
        SYSERR_Report(PERS_ERR_OUTPUT_VALUE, SYSERR_HERE(), mode, 0);
        mode = 0;
    }
    // The two thresholds are body bytes 5 and 6, directly after the mode word in bytes 1 to 4.
    const MOT_ConfigMessage m{sizeof(MOT_ConfigMessage), MOT_MSG_CONFIGURE, OS_MSG_KIND_QUEUED, mode,
                              kMsgMotionReport, BodyByte(msg, 5), BodyByte(msg, 6)};
    OS_PostMessage(OS_TASK_IO_HI, reinterpret_cast<const OS_Message*>(&m));
}

// 0x0C4B: the sensor's state (1 or 2, anything else 0) as event 0x2C5C.
void ForwardMotionState(const OS_Message* msg) {
    // Stays 0 when the report is too short, so the event is posted in any case. The word is copied
    // in native byte order, since it comes from inside the radio and not in the big-endian body
    // form. A state of 2 is passed on as 2, a state of 3 becomes 0.
    uint32_t state = 0;
    if (msg->length >= sizeof(MOT_Report)) std::memcpy(&state, Raw(msg) + kHeader, sizeof state);
    OS_PostEvent(OS_TASK_PERS, kEvtMotionState, static_cast<uint8_t>(state == 1 || state == 2 ? state : 0));
}

// Builds a message of header and address block only, 12 bytes. The local node is both destination
// (byte 0) and source (byte 2), and both sub-addresses stay 0.
void PostListRefresh() {
    struct {
        OS_Message header;
        uint8_t address[4];
    } m{{sizeof m, kMsgListRefresh, OS_MSG_KIND_QUEUED}, {}};
    const uint8_t node = OS_GetLocalNodeId();
    m.address[0] = node;
    m.address[2] = node;
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

// The order matters in two places. The operating mode is read before any reload, so the decision
// to start the location controller rests on the mode in force when the request came. The feature
// state is read after the trunked application has reloaded, so the controller starts with the new
// value.
void ReloadConfiguration() {
    const bool conventional = PERS_IsConventionalMode();
    OTAP_ReloadConfig();
    TRKAPP_ReloadFeatureConfig();
    if (conventional) LOC_ControllerStart(static_cast<uint8_t>(TRKAPP_GetFeatureState()));
    BT_LoadConfig();
    API_ReloadTextConfig();
}

// Runs only when the flag in body byte 9 is set. The u16 counted as number 6 covers body bytes 11
// and 12, the length is byte 13 and the text begins at byte 14.
void RecordCallNumber(const OS_Message* msg) {
    // {u32, u32, u8 flag, u8, u16 number, u8 text length, 11 characters, ...}
    if (BodyByte(msg, 9) == 0) return;
    // Twelve zeroed characters for at most 11 copied, so the text stays terminated. A length byte
    // of 20 is cut to 11, and characters beyond the message's end read as 0 and so end the text
    // early.
    char text[12] = {};
    const uint32_t length = BodyByte(msg, 13) < 11 ? BodyByte(msg, 13) : 11;
    for (uint32_t i = 0; i < length; ++i) text[i] = static_cast<char>(BodyByte(msg, 14 + i));
    // The number is taken as signed: 0xFFFF in the message is recorded as -1.
    PERS_RecordCallNumber(static_cast<int16_t>(BodyU16(msg, 6)), text);
}

// Word 1 chooses between 0 (code 6) and 1 (trunked). For trunked, word 2 picks code 7 when nonzero
// and code 5 when 0, with the current database selection. Without a trunked configuration the
// request is answered as if word 1 were 0. Other values are ignored.
void SwitchSystemType(const OS_Message* msg) {
    switch (BodyWord(msg, 1)) {
        case 0: PERS_SendMsg1D38(6, 0, 1); break;
        case 1:
            if (TRKAPP_HasTrunkedConfig()) {
                PERS_SendMsg1D38(BodyWord(msg, 2) != 0 ? 7 : 5, DB_GetSelection(), 1);
            } else {
                PERS_SendMsg1D38(6, 0, 1);
            }
            break;
        default: break;
    }
}

// Reached only when PERS_DispatchGroup1C is entered without the conventional switch, which takes
// 0x1D60 for itself. A zero byte 9 acts only while the feature is held, a nonzero one only while
// it is enabled; in the other cases nothing changes.
void OnPeriodicFeatureNotice(const OS_Message* msg) {
    const uint8_t b = BodyByte(msg, 9);
    if (TRKAPP_IsFeatureHeld() && b == 0) {
        TRKAPP_SetPeriodicFeatureState(1);
    } else if (b != 0 && TRKAPP_IsFeatureEnabled()) {
        TRKAPP_SetPeriodicFeatureMode(2);
    }
}

// 0x2800: a channel request of the radio data services (sub-address 1) runs
// as a context operation of its own; other requesters' go to call processing.
void HandleChannelRequest(OS_Message* msg) {
    // Both address bytes are read before the message is handed on, because the test after the
    // operation has started still needs them.
    const uint8_t node = DestNode(msg);
    const uint8_t sub = DestSub(msg);
    if (sub == 1) {
        CP_StartContextOperation(1, node, 1, 1, nullptr, ContextOperationDone, nullptr, BodyU16(msg, 2),
                                 BodyByte(msg, 5), 0);
    } else {
        CP_StartMessageOperation(msg);
    }
    // The periodic feature's mode is set to 0 only for requesters other than the data services and
    // only when the node is not 6. A request with sub-address 1, or from node 6, leaves the mode
    // as it is.
    if (sub != 1 && node != 6) TRKAPP_SetPeriodicFeatureMode(0);
}

void HandleAudioRequest(const OS_Message* msg) {
    const uint32_t v = BodyWord(msg, 1);
    // Four values cover two conditions: 0 and 1 go out unchanged under key 6, while 2 and 3 become
    // 0 and 1 under key 5. Anything above 3 is ignored.
    if (v <= 1) {
        PostCpWords(CP_MSG_AUDIO_MUTE_CONDITION, kKeyMuteMonitor, v);
    } else if (v <= 3) {
        PostCpWords(CP_MSG_AUDIO_CONDITION, kKeyCondition, v == 3 ? 1 : 0);
    }
}

// Power-down kinds of 0x1C66 by body word 1.
constexpr uint32_t kShutdownKinds[] = {SIG_SHUTDOWN_SWITCH_OFF, SIG_SHUTDOWN_HALT, SIG_SHUTDOWN_MONITOR_QUIET,
                                       SIG_SHUTDOWN_MONITOR, SIG_SHUTDOWN_RESTART};

// Unlike 0x1C66, values 1, 2 and 4 go through PERS_RequestPowerDown: they are dropped while a
// shutdown is running and always ask for a restart, with 4 also recording the reboot reason.
// Values 0 and 3 start their shutdown kind directly.
void HandleNodeShutdown(const OS_Message* msg) {
    switch (BodyWord(msg, 1)) {
        case 0: SIG_StartShutdown(SIG_SHUTDOWN_SWITCH_OFF); break;
        case 1:
        case 2: PERS_RequestPowerDown(0); break;
        case 3: SIG_StartShutdown(SIG_SHUTDOWN_MONITOR); break;
        case 4: PERS_RequestPowerDown(1); break;
        default: break;
    }
}

// Returns true when the number is one of the conventional dispatcher's own.
bool DispatchConventional(OS_Message* msg) {
    // Returning true means the number is consumed, even if its case did nothing because a length,
    // value or gate did not fit; this keeps it from PERS_DispatchGroup1C. Some numbers, such as
    // 0x1420 and 0x1D60, have a case in both switches, and in conventional operation the one here
    // wins. A new case must therefore return true unless the common dispatcher should see the
    // message too.
    const uint16_t n = msg->number;
    switch (n) {
        // ---- call processing
        case 0x0C00: case 0x0C02: case 0x0C03: case 0x0C04: case 0x0C05: case 0x0C07: case 0x0C31:
        case 0x1436: case 0x1437: case 0x1CAC: case 0x1D1A: case 0x1D4E:
            CP_DispatchListMessage(msg);
            return true;
        case 0x0C06: CP_DispatchListMessage(msg); return true;
        case 0x0C10: case 0x0C12: case 0x0C17: case 0x0C18: case 0x0C19: case 0x0C1A: case 0x0C1B: case 0x141C:
            CP_DispatchActivityMessage(msg);
            return true;
        case 0x0C1C: case 0x0C1D: case 0x0C1E: case 0x0C1F: case 0x0C20: case 0x0C21: case 0x0C22: case 0x0C23:
        case 0x1C10: case 0x2801:
            CP_DispatchChannelMessage(msg);
            return true;
        case 0x0C30: case 0x0C32: case 0x2815: case 0x2840:
            CP_DispatchChannelRequest(msg);
            return true;
        case 0x283F:
            // Call processing handles the request first; the data services are then told that
            // service 2 is answered, the same call that 0x1C28 makes on its own.
            CP_DispatchChannelRequest(msg);
            RDS_Service2Answered();
            return true;
        case 0x283E:
            // A data call on a kind-6 unit; every other dial request is the
            // dial operations'.
            if (RDS_HandleDialMessage(msg) == 0) CP_DispatchDialRequest(msg);
            return true;
        case 0x0C45: case 0x1C3C: case 0x1C3E:
            CP_DispatchDialRequest(msg);  // checks each request's length
            return true;
        case 0x1400: CP_DispatchDataSession(msg); return true;
        case 0x1CA9: CP_HandleOperationRequest(msg); return true;
        case 0x1C16:
            // Word 2 decides the owner: 1 is a dial request, any other value starts a location
            // operation.
            if (BodyWord(msg, 2) == 1) {
                CP_DispatchDialRequest(msg);
            } else {
                LOC_OpFromRequest(msg);
            }
            return true;
        case 0x1C43:
            if (msg->length < CP_KEYPAD_MSG_BYTES) return true;  // too short for the key fields
            if (BodyWord(msg, 1) == 0) {
                CP_DtmfKeyDown(msg);
            } else {
                CP_DtmfKeyUp(msg);
            }
            return true;
        case 0x1C7E:
            // Only a first word of 1 is acted on. The third u16 is the first half of word 2 and is
            // reduced to 0 or 1 before it is passed on.
            if (BodyWord(msg, 1) == 1) CP_OnHoldChannelRequest(BodyU16(msg, 3) != 0 ? 1 : 0, DestNode(msg), DestSub(msg));
            return true;
        case 0x1CED:
            if (BodyWord(msg, 1) == 0) CP_DispatchChannelRequest(msg);
            return true;
        case 0x2800: HandleChannelRequest(msg); return true;
        case 0x2814: CP_ChooseStartChannel(PERS_GetItem36Flag()); return true;

        // ---- radio data services
        case 0x0C38: RDS_OnChannelHeld(msg); return true;
        case 0x1402: RDS_OnServiceDone(msg); return true;
        case 0x1403: RDS_OnService1Result(msg); return true;
        case 0x1404: RDS_OnSessionResult0(msg); return true;
        case 0x1405: RDS_OnSessionResult2(msg); return true;
        case 0x1406: RDS_OnSessionResult1(msg); return true;
        // Only the number is passed, so these messages act as plain events and any body they carry
        // is not looked at.
        case 0x1407: case 0x1408: case 0x1409: case 0x140A: RDS_HandleSessionMessage(msg->number); return true;
        case 0x140B: case 0x140C: case 0x140D: case 0x140E: RDS_HandleDataJobMessage(msg->number); return true;
        case 0x1C28: RDS_Service2Answered(); return true;
        case 0x282E: RDS_OnCommandDataRequest(msg); return true;
        case 0x2830:
            // The data call proceeds, and any analog transfer still running ends.
            RDS_Service2Proceed();
            RDS_TransferAbortAll();
            return true;
        case 0x0C40: RDS_OnSignallingEvent(msg); return true;
        case 0x1C15: RDS_HandleSessionAction(msg); return true;
        case 0x1435: RDS_OnStatusRequest(msg); return true;
        case 0x1C49: RDS_OnServiceResult(msg); return true;
        case 0x2803: RDS_HandleDialRequest(msg); return true;
        case 0x2806: RDS_OnStatusSendCommand(msg); return true;
        case 0x0C0F: RDS_OnPowerLimitCleared(msg); return true;
        case 0x2833: RDS_OnLinkOpen(msg); return true;
        case 0x2834: RDS_OnLinkSend(msg); return true;
        case 0x2835: RDS_OnLinkClose(msg); return true;
        case 0x142A: RDS_OnTransferAbort(msg); return true;
        case 0x1C44: RDS_OnTransferPending(1); return true;
        case 0x0C13: SDM_OnChannelDataOff(); return true;
        case 0x0C14: SDM_OnChannelDataOn(); return true;
        case 0x0C33: RDS_OnRfActive(); return true;
        case 0x0C34: RDS_OnRfIdle(); return true;
        case 0x1411: SDM_OnAckTimeout(); return true;
        case 0x1412: RDS_HoldExpired(); return true;
        case 0x2845: RDS_SetHoldModeDirect(); return true;
        case 0x2846: RDS_SetHoldModeTransaction(); return true;
        case 0x283D: return true;  // the players' end: the data services take it without action
        case 0x1C19: RDS_HandlePersMessage(msg); return true;
        case 0x1401: RDS_StartServiceFsm(); return true;
        case 0x141D: RDS_OnPersonalityChange(msg); return true;
        case 0x141F: RDS_OnLatchedDelay(msg); return true;
        case 0x2849: RDS_SetDataGate(1); return true;
        case 0x284A: RDS_SetDataGate(0); return true;
        // Three consumers see this message in turn. The common dispatcher is called explicitly so
        // that its own 0x1C71 case still runs, and true is returned so that PERS_DispatchMessage
        // does not run that case a second time.
        case 0x1C71:
            RDS_HandleSourceRequest1C71(msg);
            PERS_JournalKeyMarker(msg);
            PERS_DispatchGroup1C(msg);
            return true;
        case 0x1C4D: RDS_OnTransferRequest(msg); return true;  // by body word 2 (1, 2)
        case 0x2822:
            if (g.gate_1cf9 != 0) RDS_EmergencyTrigger(BodyWord(msg, 1), DestNode(msg), DestSub(msg));
            return true;

        // ---- conventional emergency
        case 0x0C0D: RDS_EmergencyOnCpReady(); return true;
        case 0x1413: RDS_EmergencyOnStart(); return true;
        case 0x1414: RDS_EmergencyOnChannelReady(); return true;
        case 0x1415: RDS_EmergencyOnStopped(); return true;
        case 0x1416: RDS_AlarmOnTimer(); return true;
        case 0x1417: RDS_VoiceOnPauseTimer(); return true;
        case 0x1418: RDS_VoiceOnCallTimer(); return true;
        case 0x1419: RDS_RevertOnEndedMessage(); return true;
        case 0x141A: RDS_RevertOnStartedMessage(msg); return true;
        case 0x141B: RDS_EmergencyGate(msg); return true;
        case 0x1C88: RDS_HandleEmergencyRequest1C88(msg); return true;
        case 0x2828:
            // Body byte 3 tells a text request of the location side (nonzero) from an ordinary
            // text send of the data services.
            if (BodyByte(msg, 3) != 0) {
                LOC_OpFromTextRequest(msg);
            } else {
                RDS_HandleTextSendRequest(msg);
            }
            return true;
        case 0x282F:
            RDS_HandleServiceStop(0);
            // The state posted is 1 only when the last monitor value is exactly 1; any other value
            // gives 0.
            PERS_PostState2C09(PERS_GetLastMonitorValue() == 1 ? 1 : 0);
            return true;
        // The inner call runs first: the flags are posted, and its result is what the data
        // services receive.
        case 0x2843: RDS_HandleFeatureFlags(PERS_PostFeatureFlags(2)); return true;

        // ---- suspendable while 0x2848 holds
        case 0x0C25:
            // While suspended, the blocks are consumed and discarded, not kept for later. After
            // 0x2847 only newly arriving ones are handled.
            if (g.suspend == 0) FMSG_OnBlock(msg);
            return true;
        case 0x0C37:
            if (g.suspend == 0) RDS_OnReceivedData(msg);
            return true;

        // ---- analog signalling
        case 0x0C26: FMSG_OnReceiveStarted(msg); return true;
        case 0x0C27: FMSG_OnReceiveEnded(msg); return true;
        case 0x2836: FMSG_SendBuffer(msg); return true;

        // ---- storage and configuration
        case 0x140F: EVT_OnDelayedMessage(msg); return true;
        case 0x1C24: case 0x2810: case 0x2841: DB_HandlePersMessage(msg); return true;

        // ---- test and maintenance, location, Bluetooth, trunked application
        case 0x0C24: return true;  // consumed without effect
        case 0x2802: RDS_HandleMsg2802(msg); return true;
        case 0x142C: LOC_OpNextStep(); return true;
        case 0x142D: LOC_OpAbort(); return true;
        case 0x1427: BT_HandlePersMessage(msg); return true;
        case 0x1D60: TRKAPP_HandlePeriodicFeatureRequest(msg); return true;

        // ---- request slots
        case 0x0C08: PERS_SlotReplyFailed(msg); return true;
        case 0x0C09: PERS_SlotReplyDone(msg); return true;
        case 0x0C0A: PERS_SlotReplyResult(msg); return true;
        case 0x0C0B: PERS_SlotReplyAccepted(msg); return true;
        case 0x0C0E: PERS_SlotReplyCancelled(msg); return true;
        case 0x2831: PERS_SetSelectionOwner(msg); return true;
        case 0x2832: PERS_ClearSelectionOwner(msg); return true;
        case 0x2837: PERS_HandleTransactionWindow(msg); return true;

        // ---- system notices
        case 0x0C3D: PERS_HandleLinkUp(msg); return true;
        case 0x0C3E: PERS_HandleLinkDown(msg); return true;
        case 0x0C3F: PERS_HandleLinkNote(msg); return true;

        // ---- armed/engaged call-processing mode
        case 0x0C41: case 0x0C42: PERS_CpModeSequenceEvent(msg); return true;
        case 0x142F: PERS_CpModeOnEvent142F(msg); return true;

        // ---- position reports and remote location query
        case 0x1420: PERS_HandleRequestProgress(msg); return true;
        case 0x1421: case 0x1422: case 0x1423: case 0x1424: case 0x1425: case 0x1426:
            PERS_HandleLocationQueryEvent(msg);
            return true;

        // ---- rows of their own
        case 0x0C01: return true;
        case 0x2847: g.suspend = 0; return true;
        case 0x2848: g.suspend = 1; return true;
        case 0x1CC1: PERS_PostCpRequest182E(BodyWord(msg, 1), BodyWord(msg, 2)); return true;
        case 0x1CF9:
            // The gate is replaced by each 0x1CF9, so a later message with a zero first byte
            // closes it again for 0x2822.
            g.gate_1cf9 = BodyByte(msg, 1);
            g.byte_1cf9 = BodyByte(msg, 2);
            return true;
        case 0x2838: HandleAudioRequest(msg); return true;
        default: return false;
    }
}

}  // namespace

extern "C" {

void PERS_DispatchMessage(OS_Message* msg) {
    // Number 0 skips the conventional switch; it has no case in the common dispatcher either and
    // ends there without effect.
    if (msg->number == 0 || !DispatchConventional(msg)) PERS_DispatchGroup1C(msg);
}

void PERS_DispatchGroup1C(OS_Message* msg) {
    switch (msg->number) {
        case 0x0C0C: {
            // Reorders the reported values: 0 becomes 3, 1 becomes 0, 2 becomes 1 and 3 becomes 2.
            // The test below keeps the index inside the table, so 4 and above post nothing.
            constexpr uint32_t kMap[] = {3, 0, 1, 2};
            const uint32_t v = PlainWord(msg, 1);
            if (v < 4) PERS_PostRadioState1C65(kMap[v]);
            break;
        }
        case 0x0C43: PERS_CpModeStoreLevels(msg); break;
        case 0x0C44: PERS_CpModeSequenceResult(msg); break;
        // The message number itself is passed as the state, which cannot be confused with the
        // mapped values 0 to 3 of 0x0C0C.
        case 0x0C46: case 0x0C47: PERS_PostRadioState1C65(msg->number); break;
        case 0x0C48: PERS_HandleLinkStatus(msg); break;
        // Does what 0x0C48 does and then forwards session data: word 1 is an address carried as 32
        // bits and turned back into a pointer, word 2 goes along unchanged.
        case 0x0C49:
            PERS_HandleLinkStatus(msg);
            PERS_ForwardSessionData(OS_U32ToPtr<void>(PlainWord(msg, 1)), PlainWord(msg, 2));
            break;
        case 0x0C4B: ForwardMotionState(msg); break;
        case 0x141E: PERS_SlotReplyResult(msg); break;
        case 0x1420: PERS_HandleRequestProgress(msg); break;
        case 0x1431: PERS_HandleCpFlag1431(msg); break;
        case 0x1432: PERS_RelayText1432(msg); break;
        case 0x142E: OS_StackMonitorSample(); break;
        case 0x1439: NVS_OnBearerAnnounced(msg); break;
        case 0x143A: NVS_OnLocationList(msg); break;
        case 0x143B: NVS_SetLocationListActive(PlainByte(msg, 1)); break;
        // This case and the next have no break, so they rely on their calls not coming back; a
        // return would run on into the case below.
        case 0x1C01: HAL_RunBoardMonitorMode2();
        case 0x1C02: OS_Reboot();
        case 0x1C07: PERS_HandleClockStart(msg); break;
        case 0x1C08: PERS_HandleRequestAccepted(msg); break;
        case 0x1C71:
            PERS_IgnoreMessage(msg);
            TRKAPP_HandleFeatureEvent(msg);
            break;
        case 0x1C73: PERS_HandleDisplayRequest(msg); break;
        case 0x1C76: PERS_HandleFunctionListRequest(msg); break;
        case 0x1CCB:
            // Dropped unless a request has been accepted. The argument is 1 for a first body word
            // of 3 and 0 for any other value.
            if (PERS_IsRequestAccepted()) PERS_HandleLaunchRequest(U32At(msg, kBlockBody) == 3 ? 1 : 0);
            break;
        case 0x1C0A: PERS_HandleConfirm1C0A(msg); break;
        case 0x1C59: PERS_FeatureQuery(msg); break;
        case 0x1C5B:
            // The operation is in word 2. Both set codes share one handler, which gets the whole
            // message; an unknown code is only reported.
            switch (BodyWord(msg, 2)) {
                case PERS_FEATURE_OP_SET:
                case PERS_FEATURE_OP_SET3: PERS_FeatureSet(msg); break;
                case PERS_FEATURE_OP_RESET: PERS_FeatureReset(msg); break;
                case PERS_FEATURE_OP_TOGGLE: PERS_FeatureToggle(msg); break;
                default: SYSERR_Report(PERS_ERR_FEATURE_OP, SYSERR_HERE(), BodyWord(msg, 2), 0); break;
            }
            break;
        case 0x1C64: SwitchSystemType(msg); break;
        case 0x1C66: {
            const uint32_t v = BodyWord(msg, 1);
            // The range test guards the table index: 0 switches off, 4 restarts, and 5 or more is
            // ignored.
            if (v < 5) SIG_StartShutdown(kShutdownKinds[v]);
            break;
        }
        case 0x1C67: HandleNodeShutdown(msg); break;
        case 0x1C69:
            // Has a meaning only during a shutdown; at other times the message is dropped here.
            if (SIG_ShutdownInProgress()) SIG_ShutdownHandleMessage(msg);
            break;
        case 0x1C78: API_HandleFunctionRequest(msg); break;
        case 0x1D21: case 0x1D52: API_HandlePersMessage(msg); break;
        case 0x1C7D: OS_NodeInfoReceived(msg); break;
        case 0x1C83: RecordCallNumber(msg); break;
        case 0x1CBE:
            switch (BodyWord(msg, 1)) {
                case 2: DMR_SvcAdapterKind2(msg); break;
                case 7: DMR_SvcAdapterKind7(msg); break;
                default: break;
            }
            break;
        case 0x1CBF:
            if (BodyWord(msg, 1) == 0) PERS_HandleSelect1CBF(msg);
            break;
        case 0x1CC1: PERS_PostCpRequest182E(BodyWord(msg, 1), BodyWord(msg, 2)); break;
        case 0x1CD0: PERS_JournalKeyEvent(BodyWord(msg, 1), BodyWord(msg, 2)); break;
        case 0x1CD1: PERS_CpModeRequest(msg); break;
        case 0x1CE5: PERS_HandleStatusQuery(msg); break;
        case 0x1CE7:
            switch (BodyWord(msg, 2)) {
                case 0: PERS_EnableStatusSource(msg); break;
                case 1: PERS_DisableStatusSource(msg); break;
                default: SYSERR_Report(PERS_ERR_STATUS_SOURCE, SYSERR_HERE(), BodyWord(msg, 2), 0); break;
            }
            break;
        case 0x1D02: PERS_HandleClockRead(msg); break;
        case 0x1D04: PERS_HandleClockSet(msg); break;
        case 0x1D06: PERS_HandleClockRefresh(msg); break;
        case 0x1D08:
            // Two modules get the same message one after the other: the board code first, then the
            // Bluetooth device manager.
            HAL_HandleBoardMessage(msg);
            BT_DevMgrAnswerQuery(msg);
            break;
        case 0x1D14: OTAP_HandleRegistration(msg); break;
        case 0x1D23: BT_DevMgrDeviceEvent(msg); break;
        case 0x1D31: case 0x1D45: break;
        case 0x1D40: ReloadConfiguration(); break;
        case 0x1D41: PERS_HandleJournalControl(msg); break;
        case 0x1D60: OnPeriodicFeatureNotice(msg); break;
        case 0x280F: PERS_HandleKeyAction(msg); break;
        case 0x2820: PERS_HandlePositionRequest(msg); break;
        case 0x2811: ConfigureChannelEventSlots(msg); break;
        case 0x281D: PostListRefresh(); break;
        case 0x2842: PERS_RequestPowerDown(1); break;
        case 0x2844: ConfigureMotion(msg); break;
        // Numbers without a case are dropped silently, with no error report.
        default: break;
    }
}

// The two owner values lead both calls and the handle goes last. A refused operation uses the call
// with the extra argument 1; every other result uses the other one.
void PERS_OnContextOperationDone(uint32_t kind, uint32_t a, uint32_t b, uint32_t c) {
    if (kind == CP_OP_REFUSED) {
        CP_SendDisplayText(b, c, 1, a);
    } else {
        CP_SendDisplayText3(b, c, a);
    }
}

uint32_t PERS_ReadDbFlag1091B(void) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(kParamSlotFlag, 0, SYSERR_CALLER());
    // Any nonzero parameter value becomes 1, so a stored 8 and a stored 1 give the same answer.
    g.db_flag = DB_ReadParam(nullptr, kParamSlotFlag, 0, 0, 8, 0, 0) != 0 ? 1 : 0;
    return g.db_flag;
}

uint32_t PERS_IsInChannelList(uint32_t value) {
    // Searches only the filled part of the list. Running over the whole array would find value 0
    // in the cleared rest even though no row supplied it.
    for (uint32_t i = 0; i < g.count; ++i) {
        if (g.list[i] == value) return 1;
    }
    return 0;
}

void PERS_RequestPowerDown(uint32_t flag) {
    // Tested before the reboot reason is set, so a late request neither starts a second shutdown
    // nor changes the reason of the one in progress.
    if (SIG_ShutdownInProgress()) return;
    // The reason has to be recorded before the shutdown starts. With flag 0, as for 0x1C67 values
    // 1 and 2, it is left untouched; 0x2842 and 0x1C67 value 4 pass 1.
    if (flag != 0) OS_SetRebootReasonM();  // reset code 109: requested by the application
    SIG_StartShutdown(SIG_SHUTDOWN_RESTART);
}

// Passes any key and value through unchecked, whereas HandleAudioRequest sends this same request
// only with key 6 and the values 0 and 1.
void PERS_PostCpRequest182E(uint32_t word1, uint32_t word2) { PostCpWords(CP_MSG_AUDIO_MUTE_CONDITION, word1, word2); }

void PERS_ClearSuspendFlag(void) { g.suspend = 0; }

uint8_t PERS_GetSuspendFlag(void) { return g.suspend; }
uint32_t PERS_GetChannelListCount(void) { return g.count; }
// Clears only this module's state; channel-event slots already posted to DMR layer 2 stay as they
// are, and the list slot then finds an empty list.
void PERS_DispatchResetForTest(void) { g = State{}; }

}  // extern "C"
