// The function launcher of the "PERS task": numbered radio functions on
// request of the application API, the configured function list, and the
// channel functions that the key actions share.
#include "pers/pers_launcher.h"

#include <algorithm>
#include <cstring>

#include "Bluetooth/bt_devmgr.h"
#include "api/standin_launch.h"
#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_channel_ops.h"
#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_list_change.h"
#include "callproc/context/cp_list_reports.h"
#include "callproc/core/cp_channel_requests.h"
#include "callproc/cp_launch_ops.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_services.h"
#include "data_services/rds_features.h"
#include "data_services/standin_rds_launch.h"
#include "dmr/voice/dmr_privacy_store.h"
#include "location/gps/gps_driver.h"
#include "mmi_screens/lists/uilist_pers_services.h"
#include "pers/accessory/acc_outputs.h"
#include "pers/pers_clock.h"
#include "pers/pers_cpmode.h"
#include "pers/pers_function_list.h"
#include "pers/pers_out.h"
#include "pers/pers_position_display.h"
#include "pers/pers_requests.h"
#include "pers/pers_slots.h"
#include "pers/pers_task.h"
#include "signalling/sig_services.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/storage_aliases.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunked_app/trkapp_procedure.h"
#include "trunked_app/standin_trkapp_ops.h"
#include "trunked_app/trkapp_periodic.h"

namespace {

constexpr uint32_t kFunction36Kind = 36;
constexpr uint32_t kForwardMarker = 94;  // word 16 of 0x1D51

// Function table modes by application state.
constexpr uint32_t kModeConventional = 1;
constexpr uint32_t kModeTrunked = 2;
constexpr uint32_t kAppTrunked = 2;

constexpr DB_ParamId kList157Key = 0x015700;
constexpr DB_ParamId kList157Index = 0x015701;
constexpr DB_ParamId kList157Value = 0x015702;
constexpr DB_ParamId kList158Key = 0x015800;
constexpr DB_ParamId kList158Index = 0x015801;
constexpr DB_ParamId kList158Value = 0x015802;

// PERS_StartChannelFunction's target words.
constexpr uint32_t kTargetBase = 0x07FF0000;
constexpr uint32_t kTargetSelector = 1u << 31;
constexpr uint8_t kStartLevel = 100;
constexpr uint8_t kNoLevel = 255;

constexpr uint16_t kMsg2C33Value = 0x0402;

struct State {
    uint8_t function36;
};
State g{};

const uint8_t* Raw(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }
uint8_t U8At(const OS_Message* msg, uint32_t at) { return at + 1 <= msg->length ? Raw(msg)[at] : 0; }

using pers::Out;

uint16_t Read16(DB_ParamId id, uint32_t entry) { return static_cast<uint16_t>(DB_ReadParam(nullptr, id, entry, 0, 16, 0, 0)); }

// The first row of a two-key list ([key], then [index]) or 0xFFFF.
uint16_t FindListRow(DB_ParamId key_id, uint32_t key, DB_ParamId index_id, uint32_t index) {
    if (!DB_IsLoaded(1)) return PERS_FUNCTION_NONE;
    uint16_t first = 0;
    uint16_t end = DB_GetEntryCount(nullptr, key_id);
    if (!DB_FindKeyRange(nullptr, key_id, key, &first, &end)) return PERS_FUNCTION_NONE;
    if (!DB_FindKeyRange(nullptr, index_id, index, &first, &end)) return PERS_FUNCTION_NONE;
    return first;
}

// A selection from list 0x0157 or 0x0158 of the channel; false when a
// look-up failed.
bool SelectFromList(uint8_t a, uint8_t b, uint16_t channel, uint32_t index, bool list158) {
    uint16_t entry = 0;
    if (!DB_CheckIndex0105(channel, &entry)) return false;
    const uint32_t key = list158 ? DB_GetEntryNumber011525(channel) : entry;
    const uint16_t row = list158 ? FindListRow(kList158Key, key, kList158Index, index + 1)
                                 : FindListRow(kList157Key, key, kList157Index, index + 1);
    if (row == PERS_FUNCTION_NONE) return false;
    const uint16_t value = Read16(list158 ? kList158Value : kList157Value, row);
    PERS_StartChannelFunction(a, b, channel, list158 ? 1 : 0, 0, value);
    return true;
}

void ChannelSelection(uint8_t a, uint8_t b, uint16_t channel, uint32_t e, bool list158) {
    if (DB_GetLinkedKind(channel) == 6 && SelectFromList(a, b, channel, e, list158)) return;
    PERS_StartChannelFunction(a, b, channel, list158 ? 1 : 0, 1, e);
}

uint32_t LaunchCode1(void) {
    uint16_t index = 0;
    if (CP_GetChannelFlag() != 0 || CP_GetPendingChannelWord() != 0 || RDS_GetFlagAndValue(&index) == 0) {
        return PERS_LAUNCH_REFUSED;
    }
    if (DB_IsEntryKind6(index) == 0) return PERS_ToggleMode35();
    return PERS_LAUNCH_REFUSED;
}

// Codes of both modes; `handled` false for a code outside the table.
uint32_t LaunchEither(uint8_t a, uint8_t b, uint16_t channel, uint32_t code, uint32_t e) {
    switch (code) {
        case 20:
        case 21: PERS_StartChannelFunction(a, b, channel, code == 20 ? 2 : 3, 1, e); return PERS_LAUNCH_DONE;
        case 30: PERS_PositionDisplayToggle(); return PERS_LAUNCH_DONE;
        case 31:
        case 32: return UILIST_LaunchFunction31(a, b, code == 31 ? 0 : 1);
        case 36: PERS_ToggleKeyOutput(0); return PERS_LAUNCH_DONE;
        case 37: return PERS_LAUNCH_DONE;
        case 39: return BT_LaunchFunction39() ? PERS_LAUNCH_DONE : PERS_LAUNCH_FAILED;
        case 40: return BT_LaunchFunction40(0) ? PERS_LAUNCH_DONE : PERS_LAUNCH_FAILED;
        case 41:
        case 42: PERS_PostFunction1D5D(code == 41 ? 0 : 1, 1); return PERS_LAUNCH_DONE;
        case 45:
        case 46: PERS_PostFunction1D5D(code == 45 ? 0 : 1, 2); return PERS_LAUNCH_DONE;
        case 47: TRKAPP_SetPeriodicFeatureState(0); return PERS_LAUNCH_DONE;
        case 52: API_LaunchFunction52(a, b); return PERS_LAUNCH_DONE;
        default: return PERS_LAUNCH_REFUSED;
    }
}

uint32_t LaunchConventional(uint8_t a, uint8_t b, uint16_t channel, uint32_t code, uint32_t e, uint32_t f,
                            uint8_t g, uint16_t h) {
    switch (code) {
        case 1: return LaunchCode1();
        case 2: return RDS_LaunchFunction2(e, a, b, f, 1);
        case 3: RDS_LaunchFunction3(e, a, b, f, 1); return PERS_LAUNCH_DONE;
        case 4:
            CP_StartContextOperation(1, a, b, 1, nullptr, PERS_OnLaunchOperationDone, nullptr,
                                     static_cast<uint16_t>(e), 1, f << 16 | h);
            return PERS_LAUNCH_STARTED;
        case 5: return RDS_LaunchFunction5(e, a, b, f, 1);
        case 6:
            if (CP_IsActiveNetworkId(channel) != 0) CP_SetChannelIndicationOff(channel);
            else CP_SetChannelIndicationOn(0, channel);
            return PERS_LAUNCH_DONE;
        case 7:
            CP_LaunchFunction7(a, b, e, 0);
            TRKAPP_SetPeriodicFeatureMode(0);
            return PERS_LAUNCH_DONE;
        case 8: CP_LaunchFunction8(a, b); return PERS_LAUNCH_DONE;
        case 9: ChannelSelection(a, b, channel, e, true); return PERS_LAUNCH_DONE;
        case 10: ChannelSelection(a, b, channel, e, false); return PERS_LAUNCH_DONE;
        case 11:
            if (CP_GetPendingChannelWord() != 0) return PERS_LAUNCH_REFUSED;
            RDS_LaunchFunction11(e, a, b, f, 1);
            return PERS_LAUNCH_DONE;
        case 12: return RDS_LaunchFunction12(e, a, b, f, 1) ? PERS_LAUNCH_DONE : PERS_LAUNCH_REFUSED;
        case 13:
            RDS_PostServiceEvent5(0);
            RDS_StopServiceFsm(0, 0);
            return PERS_LAUNCH_DONE;
        case 14: return PERS_LAUNCH_DONE;
        case 15: {
            Out<12> m(PERS_MSG_FUNCTION_2C33);
            m.bytes[8] = a;
            m.bytes[9] = b;
            be::Put16(m.bytes + 10, kMsg2C33Value);
            m.Post();
            return PERS_LAUNCH_DONE;
        }
        case 16: CP_LaunchFunction16(PERS_PostFunctionCallRecord, a, b, channel, f); return PERS_LAUNCH_DONE;
        case 17:
            if (CP_IsFunction17Blocked()) return PERS_LAUNCH_DONE;
            return CP_LaunchFunction17(PERS_PostFunctionCallRecord, a, b, channel, f) ? PERS_LAUNCH_DONE
                                                                                      : PERS_LAUNCH_REFUSED;
        case 19: SIG_LaunchFunction19(); return PERS_LAUNCH_DONE;
        case 22: CP_LaunchFunction22(PERS_PostFunctionCallRecord, a, b, channel, f); return PERS_LAUNCH_DONE;
        case 23:
            if (PERS_IsCpModeArmed() != 0) {
                PERS_ReleaseCpMode();
                return PERS_LAUNCH_DONE;
            }
            if (CP_GetChannelFlag() != 0) return PERS_LAUNCH_REFUSED;
            PERS_ArmCpMode(0);
            return PERS_LAUNCH_DONE;
        case 24: PERS_StartChannelFunction(a, b, channel, 4, 0, e); return PERS_LAUNCH_DONE;
        case 29:
            if (CP_GetChannelFlag() != 0 || PERS_HasUsedSlot()) return PERS_LAUNCH_DONE;
            if (TRKAPP_IsFunction29Blocked() == 0) PERS_SendMsg1D38(5, DB_GetSelection(), b != 1 ? 1 : 0);
            return PERS_LAUNCH_DONE;
        case 34:
            if (CP_GetChannelFlag() != 0) return PERS_LAUNCH_REFUSED;
            DMR_PostServiceSettingToggle();
            return PERS_LAUNCH_DONE;
        case 48: {
            CP_ChannelInfo info{};
            if (!CP_GetChannelInfo(&info) || info.scanning != 0) return PERS_LAUNCH_FAILED;
            CP_LaunchFunction48(g, info.channel);
            return PERS_LAUNCH_DONE;
        }
        case 49: {
            const uint16_t value = CP_FindFunction49Value(g);
            if (value == PERS_FUNCTION_NONE) return PERS_LAUNCH_FAILED;
            CP_StartContextOperation(1, a, b, 1, nullptr, PERS_OnLaunch49Done, nullptr, value, 1,
                                     uint32_t{g} << 16 | h);
            return PERS_LAUNCH_STARTED;
        }
        case 50: PERS_SetHold(e != 0 ? 1 : 0); return PERS_LAUNCH_DONE;
        default: return LaunchEither(a, b, channel, code, e);
    }
}

// The copied call record in the "PERS task": 0x1C17 to the record's
// address words 8 and 12 with its words 0 and 4.
void CallRecordArrived(void* payload) {
    const auto* r = static_cast<const uint8_t*>(payload);
    PERS_SendMsg1C17(static_cast<uint8_t>(be::Get32(r + 8)), static_cast<uint8_t>(be::Get32(r + 12)), be::Get32(r),
                     be::Get32(r + 4), 1);
}

void PostCallRecord(const void* record, uint32_t bytes) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, CallRecordArrived, bytes);
    std::memcpy(p, record, bytes);
    OS_SendCallMsg(OS_TASK_PERS);
}

}  // namespace

extern "C" {

uint32_t PERS_LaunchFunction(uint8_t a, uint8_t b, uint16_t channel, uint32_t code, uint32_t e, uint32_t f,
                             uint8_t g, uint16_t h) {
    // Code 50 toggles the selection hold.
    if (code == 50) e = PERS_IsHoldActive() ? 0 : 1;
    if (PERS_GetAppState() == kAppTrunked) {
        uint32_t result = PERS_LAUNCH_REFUSED;
        if (TRKAPP_LaunchFunction(a, b, code, e, f, &result) != 0) return result;
        return LaunchEither(a, b, channel, code, e);
    }
    if (RDS_IsServiceActive()) {
        if (code == 12 && RDS_GetServiceState() != 1) {
            return RDS_LaunchFunction12(e, a, b, f, 1) ? PERS_LAUNCH_DONE : PERS_LAUNCH_REFUSED;
        }
        return PERS_LAUNCH_REFUSED;
    }
    return LaunchConventional(a, b, channel, code, e, f, g, h);
}

uint32_t PERS_LaunchOrForward(uint8_t a, uint8_t b, uint16_t channel, uint32_t code, uint32_t e, uint32_t f,
                              uint8_t g, uint16_t h) {
    if (code != 48) return PERS_LaunchFunction(a, b, channel, code, e, f, g, h);
    Out<32> m(PERS_MSG_FUNCTION_FORWARD);
    const uint8_t node = OS_GetLocalNodeId();
    m.Address(node, 0, node, OS_GetLocalSubAddress());
    be::Put16(m.bytes + 12, channel);
    be::Put32(m.bytes + 16, kForwardMarker);
    m.bytes[20] = g;
    be::Put32(m.bytes + 24, e);
    be::Put32(m.bytes + 28, f);
    m.Post();
    return PERS_LAUNCH_DONE;
}

uint32_t PERS_IsFunctionAllowed(uint32_t code) {
    if (code != 30) return 1;
    // The position function needs the GPS receiver that the configuration
    // enables; without a configuration there is none.
    return DB_IsLoaded(1) && GPS_IsAvailable() ? 1 : 0;
}

void PERS_HandleFunctionListRequest(OS_Message* msg) {
    // The count comes from connected equipment: the answer holds at most 64
    // items and only items the request really carries are read.
    const uint32_t n = PERS_FunctionListRequestCount(msg);
    if (n == 0) return;
    const uint8_t* in = Raw(msg);
    Out<PERS_FUNCTION_LIST_ANSWER_SIZE> m(PERS_MSG_FUNCTION_LIST_ANSWER);
    m.Address(U8At(msg, 8), U8At(msg, 9), OS_GetLocalNodeId(), 2);
    PERS_PutFunctionListCount(m.bytes, n);
    for (uint32_t i = 0; i < n; ++i) {
        const PERS_FunctionListRequestItem item = PERS_GetFunctionListRequestItem(in, i);
        uint16_t kind = 0, value1 = 0, value2 = 0;
        PERS_ReadFunctionEntry(item.code, &kind, &value1, &value2);
        PERS_PutFunctionListAnswerItem(m.bytes, i,
                                       PERS_FunctionListAnswerItem{item.code, item.mode, static_cast<uint8_t>(kind),
                                                                   value1, static_cast<uint8_t>(value2)});
        if (kind == kFunction36Kind) {
            g.function36 = 1;
            OS_PostEvent(OS_TASK_PERS, PERS_EVENT_FUNCTION36, 0);
        }
    }
    m.Post();
}

uint8_t PERS_GetFunction36Flag(void) { return g.function36; }

uint16_t PERS_FindFunctionEntry(uint16_t id) {
    const uint32_t state = PERS_GetAppState();
    uint32_t mode = kModeConventional;
    if (state == kAppTrunked) {
        mode = kModeTrunked;
    } else if (state > kAppTrunked) {
        SYSERR_Report(PERS_ERR_FUNCTION_APP_STATE, SYSERR_HERE(), state, id);
    }
    uint16_t first = 0;
    uint16_t end = DB_GetEntryCount(nullptr, PERS_PARAM_FUNCTION_MODE);
    if (!DB_FindKeyRange(nullptr, PERS_PARAM_FUNCTION_MODE, mode, &first, &end)) return PERS_FUNCTION_NONE;
    if (!DB_FindKeyRange(nullptr, PERS_PARAM_FUNCTION_ID, id, &first, &end)) return PERS_FUNCTION_NONE;
    return first;
}

uint32_t PERS_ReadFunctionEntry(uint16_t id, uint16_t* kind, uint16_t* value1, uint16_t* value2) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(PERS_PARAM_FUNCTION_ID, id, SYSERR_CALLER());
    const uint16_t entry = PERS_FindFunctionEntry(id);
    if (entry == PERS_FUNCTION_NONE) {
        *kind = *value1 = *value2 = 0;
        return 0;
    }
    *kind = Read16(PERS_PARAM_FUNCTION_KIND, entry);
    *value1 = Read16(PERS_PARAM_FUNCTION_VALUE1, entry);
    *value2 = Read16(PERS_PARAM_FUNCTION_VALUE2, entry);
    return 1;
}

void PERS_StartChannelFunction(uint8_t a, uint8_t b, uint16_t channel, uint8_t type, uint8_t d, uint32_t e) {
    uint8_t level = kStartLevel;
    uint32_t target = 0;
    uint8_t flag = 0;
    uint16_t index = 0;
    uint16_t entry = 0;
    if (d == 0) {
        flag = 1;
    } else if (type == 4) {
        // target 0, flag 0
    } else if (DB_CheckIndex0105(channel, &index) && DB_LookupEntry0105(index, &entry)) {
        const uint32_t first = index | kTargetBase | (DB_GetLinkedKind(channel) == 1 ? kTargetSelector : 0);
        target = first;
        flag = 1;
        if (DB_GetEntryKind(entry) == 1 && type != 2 && type != 3) {
            uint16_t element = 0;
            bool found = false;
            if (type == 1) {
                found = DB_GetLinkedEntryElement(entry, e, &element);
                if (found) {
                    UILIST_ReadChainLevel(element, &level);
                    target = index | kTargetBase;
                }
            } else {
                found = DB_GetSelectorChainEntry(index, e, &element);
                if (found) {
                    UILIST_ReadSelectorLevel(element, &level);
                    target = index | kTargetBase | kTargetSelector;
                }
            }
            if (!found) {
                target = first;
                flag = 0;
            }
        }
    }
    PERS_SendMsg1C29(a, b, channel, kNoLevel, type, d, 1, static_cast<uint16_t>(e), 1, level, target, flag);
}

uint32_t PERS_SelectFromList157(uint8_t a, uint8_t b, uint16_t channel, uint32_t index) {
    return SelectFromList(a, b, channel, index, false) ? 1 : 0;
}

uint32_t PERS_SelectFromList158(uint8_t a, uint8_t b, uint16_t channel, uint32_t index) {
    return SelectFromList(a, b, channel, index, true) ? 1 : 0;
}

void PERS_PostFunction1D5D(uint32_t flag, uint32_t kind) {
    Out<20> m(PERS_MSG_FUNCTION_1D5D);
    const uint8_t node = OS_GetLocalNodeId();
    m.Address(node, 0, node, 0);
    be::Put32(m.bytes + 12, flag == 0 ? 1 : 0);
    be::Put32(m.bytes + 16, kind);
    m.Post();
}

void PERS_PostFunction1D53(uint8_t a, uint8_t b, uint32_t c, uint32_t d) {
    Out<20> m(PERS_MSG_FUNCTION_1D53);
    m.Address(a, b, OS_GetLocalNodeId(), 0);
    be::Put32(m.bytes + 12, c);
    be::Put32(m.bytes + 16, d);
    m.Post();
}

void PERS_PostFunctionDone(uint8_t a, uint8_t b, uint16_t value, uint32_t result) {
    Out<20> m(PERS_MSG_FUNCTION_DONE);
    m.Address(a, b, OS_GetLocalNodeId(), 2);
    be::Put16(m.bytes + 12, value);
    be::Put32(m.bytes + 16, result);
    m.Post();
}

void PERS_OnLaunchOperationDone(uint32_t kind, uint32_t /*unused*/, uint32_t p, uint32_t q, uint32_t d) {
    uint32_t result = PERS_LAUNCH_FAILED;
    if (kind != CP_OP_REFUSED) {
        PERS_SendMsg1C7B(static_cast<uint8_t>(p), static_cast<uint8_t>(q), static_cast<uint16_t>(d >> 16 & 0xFF));
        TRKAPP_SetPeriodicFeatureMode(0);
        result = PERS_LAUNCH_DONE;
    }
    const auto value = static_cast<uint16_t>(d);
    if (value != 0) PERS_PostFunctionDone(static_cast<uint8_t>(p), static_cast<uint8_t>(q), value, result);
}

void PERS_OnLaunch49Done(uint32_t kind, uint32_t /*unused*/, uint32_t p, uint32_t q, uint32_t d) {
    const uint32_t result = kind == CP_OP_REFUSED ? PERS_LAUNCH_FAILED : PERS_LAUNCH_DONE;
    const auto value = static_cast<uint16_t>(d);
    if (value != 0) PERS_PostFunctionDone(static_cast<uint8_t>(p), static_cast<uint8_t>(q), value, result);
}

void PERS_PostFunctionCallRecord(const void* record) { PostCallRecord(record, 16); }
void PERS_PostFunctionCallRecord20(const void* record) { PostCallRecord(record, 20); }

void PERS_LauncherResetForTest(void) { g = State{}; }
}
