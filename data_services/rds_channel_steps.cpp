// Channel step requests and the data indicator state (see the header).
#include "data_services/rds_channel_steps.h"

#include <cstring>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_current_channel.h"
#include "callproc/core/cp_channel_requests.h"
#include "data_services/rds_callreq.h"
#include "data_services/rds_requests.h"
#include "data_services/rds_sequencer.h"
#include "data_services/rds_dispatch.h"
#include "signalling/sig_services.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

// Posts channel steps to call processing through the request slots and runs the data indicator, a
// machine with the states idle, armed, active and held. Signalling events and channel changes both
// drive the machine; it answers with events to the "PERS task" and a 0 or 1 message to the "CP
// task", and copies its state to the signalling services. A channel change also works out again
// whether channel steps are enabled. When a posted step ends, its slot number decides which
// waiting stage goes on.
constexpr uint32_t kStepPayloadKind = 10;
constexpr uint32_t kRequestValue = 7;
constexpr DB_ParamId kParamDataFlag = 0x010521;
constexpr uint16_t kNoValue = 0xFFFF;

struct State {
    uint32_t state = RDS_INDICATOR_IDLE;
    // Set when armed becomes active and dropped on each return to armed. It survives the move to
    // idle, so that coming back to the same value can be recognised.
    uint16_t value = kNoValue;
    uint8_t step_enabled = 0;
    uint32_t step_mode_code = 0;
};
State g{};

// An unloaded database or a missing parameter reads as 0, so callers see the flag as clear.
uint32_t Param(DB_ParamId id, uint32_t entry) {
    return DB_IsLoaded(1) && DB_ParamExists(nullptr, id, entry) ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}

// The signalling services' copy is what the receive-audio gate reads.
void SetState(uint32_t state) {
    g.state = state;
    SIG_SetDataServiceState(state);
}

void Post(uint16_t number) { OS_PostEvent(OS_TASK_PERS, number, 0); }

void StepDone(uint8_t slot, uint32_t) {
    // The preparation sequencer takes its own steps; any other step that
    // ends is the emergency voice stage's.
    if (!RDS_SeqStepDone(slot) && slot == RDS_VoiceDataStepId()) RDS_VoiceNextStep();
}
void StepDoneFlags(uint8_t slot, uint32_t user, uint32_t) { StepDone(slot, user); }

// Any of the three middle replies ends the step, and the stage that follows is not told which one
// came. The first and last replies have no handler.
constexpr RDS_SlotReplies kStepReplies{nullptr, StepDoneFlags, StepDone, StepDoneFlags, nullptr};

}  // namespace

extern "C" {

// Codes other than 2, 3 and 4 get 0x02. None of the base values has bit 5 set, so the active
// network can be added with an OR: code 3 on the active network gives 0x46 | 0x20 = 0x66.
uint8_t RDS_ChannelStepFlags(uint8_t code, bool active_network) {
    uint8_t flags = 0x02;
    switch (code) {
        case 2: flags = 0x44; break;
        case 3: flags = 0x46; break;
        case 4: flags = 0x48; break;
        default: break;
    }
    return static_cast<uint8_t>(flags | (active_network ? 0x20 : 0));
}

uint8_t RDS_RequestChannelStep(uint8_t flag, uint8_t code, uint8_t* slot) {
    // Cleared before the busy check, so a refused caller reads 0 here. The return value, not the
    // slot, tells whether a request was posted.
    if (slot != nullptr) *slot = 0;
    if (RDS_IsCallRequestBusy()) return 0;
    // Same layout as RDS_CallRequestParams: the call type is at byte 0 and the flags are at byte
    // 18.
    uint8_t p[24] = {};
    be::Put32(p, kStepPayloadKind);
    p[18] = RDS_ChannelStepFlags(code, CP_IsActiveNetworkId(CP_GetContextChannel()) != 0);
    const uint8_t s = RDS_PostCpRequest1809(0, &kStepReplies, 0, p, kRequestValue, flag == 1 ? 1 : 0);
    if (slot != nullptr) *slot = s;
    return 1;
}

bool RDS_IsChannelStepMode(uint32_t code) { return g.step_enabled != 0 && code == g.step_mode_code; }
void RDS_SetChannelStepModeCode(uint32_t code) { g.step_mode_code = code; }

uint8_t RDS_ChannelHasDataFlag(uint16_t channel) { return Param(kParamDataFlag, channel) != 0 ? 1 : 0; }

uint8_t RDS_GetKind1Profile(uint16_t channel, uint16_t* out) {
    if (out != nullptr) *out = kNoValue;
    // Only the presence of the data flag parameter is tested, so an entry whose flag is 0 still
    // passes.
    if (!DB_IsLoaded(1) || !DB_ParamExists(nullptr, kParamDataFlag, channel)) return 0;
    if (DB_GetEntryKindVia0518(channel) != 1) return 0;
    if (out != nullptr) *out = DB_GetParam011522Via0701(channel);
    return 1;
}

void RDS_NotifyCp183C(uint8_t value) {
    uint8_t m[12] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{sizeof m, RDS_MSG_INDICATOR_CP, OS_MSG_KIND_QUEUED};
    m[8] = value;
    OS_PostMessage(OS_TASK_CP, reinterpret_cast<const OS_Message*>(m));
}

void RDS_OnSignallingEvent(const OS_Message* msg) {
    // Eight header bytes and two 32-bit words make 16; a shorter message would be read past its
    // end.
    if (msg == nullptr || msg->length < 16) return;
    const auto* p = reinterpret_cast<const uint8_t*>(msg);
    RDS_OnIndicatorEvent(be::Get32(p + 8), be::Get32(p + 12));
}

// Event 0 with value 0x12 while armed stores 0x12 and goes active; event 1 then goes to held and
// keeps it; event 2 goes back to armed and drops it. In idle, events only inform call processing
// and change no state.
void RDS_OnIndicatorEvent(uint32_t event, uint32_t value) {
    switch (g.state) {
        case RDS_INDICATOR_IDLE:
            if (event == 0) RDS_NotifyCp183C(1);
            if (event == 2) RDS_NotifyCp183C(0);
            break;
        case RDS_INDICATOR_ARMED:
            if (event == 0) {
                RDS_NotifyCp183C(1);
                Post(RDS_EVT_INDICATOR_CHANGE);
                Post(RDS_EVT_INDICATOR_ON);
                g.value = static_cast<uint16_t>(value);
                SetState(RDS_INDICATOR_ACTIVE);
            }
            break;
        case RDS_INDICATOR_ACTIVE:
            // A repeated event 0 announces the change again but keeps the value stored on entry.
            if (event == 0) {
                RDS_NotifyCp183C(1);
                Post(RDS_EVT_INDICATOR_CHANGE);
            } else if (event == 1) {
                Post(RDS_EVT_INDICATOR_OFF);
                SetState(RDS_INDICATOR_HELD);
            } else if (event == 2) {
                Post(RDS_EVT_INDICATOR_OFF);
                RDS_NotifyCp183C(0);
                g.value = kNoValue;
                SetState(RDS_INDICATOR_ARMED);
            }
            break;
        case RDS_INDICATOR_HELD:
            // Held stays held on event 0: the change is announced, but no ON event is posted.
            if (event == 0) {
                RDS_NotifyCp183C(1);
                Post(RDS_EVT_INDICATOR_CHANGE);
            } else if (event == 2) {
                RDS_NotifyCp183C(0);
                g.value = kNoValue;
                SetState(RDS_INDICATOR_ARMED);
            }
            break;
        default: break;
    }
}

void RDS_OnIndicatorChannel(uint16_t value, uint8_t leaving) {
    switch (g.state) {
        case RDS_INDICATOR_IDLE:
            // An empty g.value is also 0xFFFF, so without this check a channel without a value
            // would match it and go to held.
            if (leaving == 1 || value == kNoValue) break;
            // If 5 was active when the channel was left, coming back with 5 resumes in held, while
            // 6 drops the old value and starts armed.
            if (value == g.value) {
                RDS_NotifyCp183C(1);
                SetState(RDS_INDICATOR_HELD);
                Post(RDS_EVT_INDICATOR_CHANGE);
            } else {
                g.value = kNoValue;
                SetState(RDS_INDICATOR_ARMED);
            }
            break;
        case RDS_INDICATOR_ARMED:
            if (leaving != 0) SetState(RDS_INDICATOR_IDLE);
            break;
        case RDS_INDICATOR_ACTIVE:
            // Posted for both ways out of active. Leaving then keeps the value for a later return,
            // while a change of channel drops it and sends 0 to call processing.
            Post(RDS_EVT_INDICATOR_OFF);
            if (leaving != 0) {
                SetState(RDS_INDICATOR_IDLE);
            } else {
                RDS_NotifyCp183C(0);
                g.value = kNoValue;
                SetState(RDS_INDICATOR_ARMED);
            }
            break;
        case RDS_INDICATOR_HELD:
            if (leaving != 0) {
                SetState(RDS_INDICATOR_IDLE);
            } else {
                Post(RDS_EVT_INDICATOR_OFF);
                RDS_NotifyCp183C(0);
                g.value = kNoValue;
                SetState(RDS_INDICATOR_ARMED);
            }
            break;
        default: break;
    }
    // Done on every call, whatever the state. Clearing first leaves steps disabled when there is
    // no channel information or the mode is not 0. The channel is the one call processing reports
    // at this moment, not the value argument.
    g.step_enabled = 0;
    CP_ChannelInfo info{};
    if (CP_GetChannelInfo(&info) && info.mode == 0) g.step_enabled = Param(kParamDataFlag, info.channel) != 0 ? 1 : 0;
}

uint32_t RDS_GetIndicatorState(void) { return g.state; }
uint16_t RDS_GetIndicatorValue(void) { return g.value; }
uint8_t RDS_GetStepEnabled(void) { return g.step_enabled; }

void RDS_ResetChannelSteps(void) {
    g = State{};
    // The reset bypasses SetState, so the signalling copy must be set here or the receive-audio
    // gate would keep the old state. No events or messages are sent.
    SIG_SetDataServiceState(RDS_INDICATOR_IDLE);
}

}  // extern "C"
