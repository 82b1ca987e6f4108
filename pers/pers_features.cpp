// Feature switchboard of the "PERS task": each feature kind maps to the
// operation of the module that owns it; queries answer with the feature
// state; every change is announced as a system notice.
#include "pers/pers_features.h"

#include <cstring>

#include "api/standin_features.h"
#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/core/cp_channel_requests.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_features.h"
#include "data_services/rds_data_mode.h"
#include "dmr/voice/dmr_privacy_store.h"
#include "location/standin_clock_lists.h"
#include "pers/pers_clock.h"
#include "pers/pers_requests.h"
#include "pers/pers_host.h"
#include "pers/accessory/acc_alerts.h"
#include "signalling/sig_services.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunked_app/standin_features.h"
#include "trunked_app/trkapp_alerts.h"
#include "trunked_app/trkapp_periodic.h"

namespace {

constexpr uint32_t kAddress = sizeof(OS_Message);  // the node address block
// With an 8-byte header the address block takes bytes 8 to 11 and the body starts at 12.
constexpr uint32_t kBody = kAddress + 4;
constexpr uint32_t kTrunkedState = 2;

uint32_t g_link_flag = 0;  // feature kind 4: set by 0x0C3D, cleared by 0x0C3E

// A heap message addressed to own node sub-address 0 from own node and
// own sub-address; the body is zeroed.
uint8_t* NewOwnMessage(uint32_t length, uint16_t number) {
    const uint8_t own = OS_GetLocalNodeId();
    return PERS_NewHeapRequest(length, number, PERS_NodeAddress{own, 0, own, OS_GetLocalSubAddress()});
}

void Forward(uint8_t* p) {
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

// The fields of 0x1C5B / 0x1C59; fields beyond the message's length read 0.
struct Request {
    uint32_t kind;
    // None of the handlers below reads this; which of them is called decides between set, reset
    // and toggle.
    uint32_t operation;
    uint8_t value;
    // The two address bytes matter only to the set of kinds 24 and 25, which pass them on.
    uint8_t node;
    uint8_t sub_address;
};

// Each field has its own length check, so a short message yields the fields it carries in full.
// One that ends after the kind has operation and value 0, and one too short for the kind is
// handled as kind 0.
Request Read(const OS_Message* msg) {
    const auto* p = reinterpret_cast<const uint8_t*>(msg);
    Request r{};
    if (msg->length >= kBody) {
        r.node = p[kAddress];
        r.sub_address = p[kAddress + 1];
    }
    if (msg->length >= kBody + 4) r.kind = be::Get32(p + kBody);
    if (msg->length >= kBody + 8) r.operation = be::Get32(p + kBody + 4);
    if (msg->length >= kBody + 9) r.value = p[kBody + 8];
    return r;
}

bool Trunked() { return PERS_GetAppState() == kTrunkedState; }

void PostBodiless(uint16_t number) {
    const OS_Message m{sizeof(OS_Message), number, 0};
    OS_PostMessage(OS_TASK_PERS, &m);
}

void PostDmrSetting(uint8_t value) { DMR_PostServiceSetting(&value); }

// SYSERR_HERE() is evaluated in the calling switch, so the report names that place and not this
// helper.
void Report(uint32_t code, uint32_t kind, uint32_t caller) { SYSERR_Report(code, caller, kind, 0); }

// The DMR services answer the kind-13 query in the "CP task"; the answer is
// reported from the "PERS task" with the setting inverted.
void DmrSettingAnswered(void* payload) {
    const uint8_t setting = *static_cast<const uint8_t*>(payload);
    PERS_PostFeatureState(13, setting == 0 ? 1 : 0);
}

// Middle step of the kind-13 query: PERS_FeatureQuery posts the question with this callback, and
// the callback carries the one-byte answer back to the "PERS task", where DmrSettingAnswered sends
// the feature state.
void DmrSettingKnown(uint8_t setting) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &DmrSettingAnswered, 1);
    // Must be filled before the send, because the handler reads the byte from the payload after
    // this function's parameter is gone.
    std::memcpy(p, &setting, 1);
    OS_SendCallMsg(OS_TASK_PERS);
}

void RunListsStep(void*) { LOC_ListsDeferredStep(); }

void PostNoticeCall(void* payload) {
    PERS_NoticeRecord r;
    // Copied into a typed local instead of being read in place, so the payload's alignment does
    // not matter.
    std::memcpy(&r, payload, sizeof r);
    PERS_PostSystemNotice(r.kind, r.value, r.a, r.b);
}

// Any nonzero value counts as on: 0 gives 1, while 1 and 5 both give 0.
uint32_t Not(uint32_t v) { return v == 0 ? 1 : 0; }

}  // namespace

extern "C" {

// The body uses ten bytes, two words and two single bytes; the rest of the message keeps the zeros
// it was built with.
void PERS_PostSystemNotice(uint32_t kind, uint32_t value, uint8_t a, uint8_t b) {
    uint8_t* p = NewOwnMessage(PERS_SYSTEM_NOTICE_BYTES, PERS_MSG_SYSTEM_NOTICE);
    be::Put32(p + kBody, kind);
    be::Put32(p + kBody + 4, value);
    p[kBody + 8] = a;
    p[kBody + 9] = b;
    Forward(p);
}

// The record is copied before the function returns, so the caller may pass a local variable.
void PERS_PostNoticeRecord(const PERS_NoticeRecord* record) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &PostNoticeCall, sizeof *record);
    std::memcpy(p, record, sizeof *record);
    OS_SendCallMsg(OS_TASK_PERS);
}

void PERS_PostFeatureState(uint32_t kind, uint32_t state) {
    uint8_t* p = NewOwnMessage(PERS_FEATURE_STATE_BYTES, PERS_MSG_FEATURE_STATE);
    be::Put32(p + kBody, kind);
    be::Put32(p + kBody + 4, state);
    Forward(p);
}

void PERS_FeatureSet(const OS_Message* request) {
    const Request r = Read(request);
    switch (r.kind) {
        case 0:
            // The application state is read on each request, so the same kind 0 goes to the
            // trunked application in state 2 and to the accessory alerts in the others.
            if (Trunked()) TRKAPP_FeatureKind0Set();
            else PERS_AlertEnable();
            break;
        case 1: RDS_FeatureKind1Set(); break;
        // Kinds 2 and 3 switch on an indication for the current channel and differ only in the
        // first argument; the reset handles both with one call.
        case 2: CP_SetChannelIndicationOn(0, CP_GetCurrentChannel()); break;
        case 3: CP_SetChannelIndicationOn(1, CP_GetCurrentChannel()); break;
        // Does not touch g_link_flag. The queried state follows only when the link-up message
        // arrives, so a query straight after this set can still answer 0.
        case 4: SIG_LinkSwitchOn(); break;
        case 5: TRKAPP_SetIndicationBit2(1, 1); break;
        // These kinds are accepted without effect; listing them keeps them out of the error report
        // below.
        case 6: case 7: case 14: case 15: case 17: break;
        case 8: OS_PostEvent(OS_TASK_PERS, PERS_MSG_FEATURE_ON, r.value); break;
        case 9: RDS_PostFeatureServiceEvent(); break;
        case 10: RDS_DataModeEvent(RDS_DM_START, false, false); break;
        case 11: RDS_SetFeatureMode(1); break;
        // The sense is reversed for this kind: set switches the mode off and reset switches it on.
        case 12: PERS_SetMode35Off(1, 1, 1); break;
        case 13: PostDmrSetting(1); break;
        case 16: PostBodiless(PERS_MSG_RADIO_DATA_ON); break;
        // The first argument tells set (1) from reset (0); the value byte is reduced to 0 or 1, so
        // 5 is passed as 1.
        case 18: API_FeatureSwitch(1, r.value != 0 ? 1 : 0); break;
        case 19: TRKAPP_SetListMode(1, 1, 1); break;
        case 24: API_VoiceSessionSet(r.value, r.node, r.sub_address); break;
        case 25: API_VoiceSessionSetB(r.value, r.node, r.sub_address); break;
        default: Report(PERS_ERR_FEATURE_SET, r.kind, SYSERR_HERE()); break;  // 20..23, 21 and above 25
    }
}

void PERS_FeatureReset(const OS_Message* request) {
    const Request r = Read(request);
    switch (r.kind) {
        case 0:
            // Only the trunked branch uses the value byte, again reduced to 0 or 1.
            if (Trunked()) TRKAPP_FeatureKind0Reset(r.value != 0 ? 1 : 0);
            else PERS_AlertDisable();
            break;
        case 1: RDS_FeatureKind1Reset(1); break;
        case 2: case 3: CP_SetChannelIndicationOff(CP_GetCurrentChannel()); break;
        case 4: SIG_LinkSwitchOff(); break;
        case 5: TRKAPP_SetIndicationBit2(0, 1); break;
        case 6: case 7: case 14: case 15: case 17: break;
        case 8: OS_PostEvent(OS_TASK_PERS, PERS_MSG_FEATURE_OFF, r.value); break;
        case 9: RDS_PostServiceEvent5(1); break;
        case 10: RDS_StopServiceFsm(1, 0); break;
        case 11: RDS_SetFeatureMode(0); break;
        case 12: PERS_SetMode35On(1, 1, 1); break;
        case 13: PostDmrSetting(0); break;
        case 16: PostBodiless(PERS_MSG_RADIO_DATA_OFF); break;
        case 18: API_FeatureSwitch(0, r.value != 0 ? 1 : 0); break;
        case 19: TRKAPP_SetListMode(0, 1, 1); break;
        // Kind 21 can only be reset; set, toggle and query all report it as an error.
        case 21: TRKAPP_SetPeriodicFeatureMode(0); break;
        default: Report(PERS_ERR_FEATURE_RESET, r.kind, SYSERR_HERE()); break;  // 20, 22..25 and above
    }
}

void PERS_FeatureToggle(const OS_Message* request) {
    const Request r = Read(request);
    if (r.kind != 19) {
        Report(PERS_ERR_FEATURE_TOGGLE, r.kind, SYSERR_HERE());
        return;
    }
    // Reads the current mode and writes its inverse, so any nonzero mode becomes 0 and 0 becomes
    // 1.
    TRKAPP_SetListMode(Not(TRKAPP_GetListMode()), 1, 1);
}

// A case that leaves the switch with break is answered with its state at the end; one that returns
// sends nothing from here. A new kind has to choose between the two.
void PERS_FeatureQuery(const OS_Message* query) {
    const Request r = Read(query);
    uint32_t state = 0;
    switch (r.kind) {
        // The trunked status is inverted, but the alert query already asks for "disabled" and is
        // passed on as it is.
        case 0: state = Trunked() ? Not(TRKAPP_GetFeatureKind0Status()) : PERS_AlertIsDisabled(); break;
        case 1: state = Not(RDS_GetServiceFlag()); break;
        // Not inverted, unlike most kinds here: link up answers 1 and link down 0.
        case 4: state = g_link_flag; break;
        // A forced indication answers 0 whatever the bit holds.
        case 5: state = TRKAPP_IsIndicationForced() ? 0 : Not(TRKAPP_GetIndicationBit2()); break;
        case 9: state = Not(RDS_GetServiceState()); break;
        case 10: state = Not(RDS_GetDataModeState()); break;
        case 11: state = Not(RDS_GetFeatureMode()); break;
        case 12: state = Not(PERS_ReadMode35()); break;
        case 13: DMR_PostGetServiceSetting(&DmrSettingKnown); return;  // answered later
        // A constant answer, as set and reset of this kind change nothing.
        case 14: state = 1; break;
        case 16: state = Not(RDS_GetRadioDataFlag()); break;
        // The mode value 1 that the set passes is answered as 0.
        case 19: state = Not(TRKAPP_GetListMode()); break;
        case 2: case 3: case 6: case 7: case 15: case 17: case 20: return;  // no answer
        default: Report(PERS_ERR_FEATURE_QUERY, r.kind, SYSERR_HERE()); return;  // 8, 18, 21 and above
    }
    PERS_PostFeatureState(r.kind, state);
}

// The three link messages become notices of kind 4 with value 1, 0 or 4. Only up and down also
// change the flag and the slot mode bits.
void PERS_HandleLinkUp(const OS_Message*) {
    PERS_PostSystemNotice(4, 1, 0, 1);
    g_link_flag = 1;
    RDS_SetSlotModeBits(2);
}

void PERS_HandleLinkDown(const OS_Message*) {
    PERS_PostSystemNotice(4, 0, 0, 1);
    g_link_flag = 0;
    // Takes the same argument as the set in PERS_HandleLinkUp; the two have to stay equal for link
    // down to undo link up.
    RDS_ClearSlotModeBits(2);
}

void PERS_HandleLinkNote(const OS_Message*) { PERS_PostSystemNotice(4, 4, 0, 1); }

uint32_t PERS_GetLinkFeatureFlag(void) { return g_link_flag; }

void PERS_PostLocationCall(void) { OS_PostCall(OS_TASK_PERS, &RunListsStep); }

// The flag is the only state kept here; settings held by the owning modules are left as they are.
void PERS_FeaturesResetForTest(void) { g_link_flag = 0; }

}  // extern "C"
