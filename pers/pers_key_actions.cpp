// Function key actions of the "PERS task" (message 0x280F), the
// request-accepted flag (0x1C08) and the key-request mask.
#include "pers/pers_key_actions.h"

#include "callproc/audio/cp_audio_requests.h"
#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/cp_app_inputs.h"
#include "callproc/cp_launch_ops.h"
#include "location/loc_report.h"
#include "pers/pers_out.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Offsets in message 0x280F from its first header byte: a u32 action, the on byte, then two u16
// values.
constexpr uint32_t kActionAt = 8;
constexpr uint32_t kOnAt = 12;
constexpr uint32_t kValueAt = 14;
constexpr uint32_t kSecondValueAt = 16;

// Audio request bits of call processing.
constexpr uint32_t kAudioHold = 0;
constexpr uint32_t kAudioLevel = 1;
constexpr uint32_t kAudioKeyA = 2;
constexpr uint32_t kAudioKeyB = 4;

// Keys of the prepared audio condition (0x182F) and mute condition (0x182E)
// requests.
constexpr uint32_t kConditionKey = 3;
constexpr uint32_t kMuteConditionKey = 4;

// Address of the selections that key actions start, and the final value
// of their call-processing channel requests.
constexpr uint8_t kKeyNode = 6;
constexpr uint8_t kKeySubAddress = 0;
constexpr uint32_t kChannelRequestValue = 16;

// Belongs to the message that PERS_StoreMonitorValue reads, not to a key action; it only has the
// same number as kSecondValueAt.
constexpr uint32_t kMonitorStopValueAt = 16;

// What the key actions remember between messages. A set hold keeps back the audio request of
// PERS_KeyAudioLevel, and a set level keeps back its condition request.
struct State {
    uint16_t key_mask = 0;
    uint8_t hold = 0;
    uint8_t level = 0;
    // Type of the latest level request, stored even when the request was held back.
    // PERS_KEY_NO_LEVEL means that none has come yet, so there is nothing to repeat.
    uint16_t level_value = PERS_KEY_NO_LEVEL;
    uint8_t level_on = 0;
    uint8_t monitor_active = 0;
    uint16_t monitor_value = 0;
    uint32_t monitor_stop_value = 0;
    uint8_t accepted = 0;
};
State g{};

const uint8_t* Raw(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }
// These readers give 0 for a field that lies beyond the message length, so a key action without
// its on byte acts as a release.
uint8_t U8At(const OS_Message* msg, uint32_t at) { return at + 1 <= msg->length ? Raw(msg)[at] : 0; }
uint16_t U16At(const OS_Message* msg, uint32_t at) { return at + 2 <= msg->length ? be::Get16(Raw(msg) + at) : 0; }
uint32_t U32At(const OS_Message* msg, uint32_t at) { return at + 4 <= msg->length ? be::Get32(Raw(msg) + at) : 0; }

// The prepared 16-byte requests to the "CP task": key and on as native
// words, as the audio arbitration reads them.
struct ConditionRequest {
    OS_Message header;
    uint32_t key;
    uint32_t on;
};
static_assert(sizeof(ConditionRequest) == 16);

// Indexed by the on state, so the index must be 0 or 1; On() brings any nonzero byte to 1 first.
const ConditionRequest kCondition[2] = {
    {{16, PERS_MSG_AUDIO_CONDITION, OS_MSG_KIND_QUEUED}, kConditionKey, 0},
    {{16, PERS_MSG_AUDIO_CONDITION, OS_MSG_KIND_QUEUED}, kConditionKey, 1},
};
const ConditionRequest kMuteCondition[2] = {
    {{16, PERS_MSG_AUDIO_MUTE_CONDITION, OS_MSG_KIND_QUEUED}, kMuteConditionKey, 0},
    {{16, PERS_MSG_AUDIO_MUTE_CONDITION, OS_MSG_KIND_QUEUED}, kMuteConditionKey, 1},
};

void PostCp(const ConditionRequest& r) { OS_PostMessage(OS_TASK_CP, &r.header); }

uint8_t On(uint8_t on) { return on != 0 ? 1 : 0; }

using pers::Out;

// Actions 3 and 5: a selection from the channel's list on a channel whose
// linked kind is 6, else a channel request of call processing.
void ChannelSelection(const OS_Message* msg, bool list158) {
    // A press takes its value from byte 14 and a release from byte 16, so one key can select two
    // different values. 0xFFFF means no selection for that edge.
    const uint16_t value = U8At(msg, kOnAt) != 0 ? U16At(msg, kValueAt) : U16At(msg, kSecondValueAt);
    if (value == 0xFFFF) return;
    const uint16_t channel = CP_GetCurrentChannel();
    if (DB_GetLinkedKind(channel) == 6) {
        const uint32_t started = list158 ? PERS_SelectFromList158(kKeyNode, kKeySubAddress, channel, value)
                                         : PERS_SelectFromList157(kKeyNode, kKeySubAddress, channel, value);
        // The selection functions report failure as 0, which is then signalled with a radio event;
        // the channel request path below has no such check.
        if (started == 0) PERS_SendRadioEventOwn(7, 26, 0);
        return;
    }
    PERS_LaunchCallFunction(list158 ? CP_LaunchChannelRequest5 : CP_LaunchChannelRequest3, kKeyNode,
                            kKeySubAddress, channel, value, kChannelRequestValue);
}

// Start and stop are each sent once per change: a second press while active, or a release without
// a start, does nothing.
void Monitor(uint8_t on, uint16_t value) {
    if (on != 0) {
        if (g.monitor_active != 0) return;
        g.monitor_active = 1;
        g.monitor_value = value;
        Out<20> m(PERS_MSG_MONITOR_START);
        m.Address(6, 1, 6, 1);
        be::Put32(m.bytes + 12, value);
        be::Put32(m.bytes + 16, 0xFFFF);
        m.Post();
        return;
    }
    if (g.monitor_active == 0) return;
    g.monitor_active = 0;
    Out<16> m(PERS_MSG_MONITOR_STOP);
    m.Address(3, 1, 3, 1);
    // Carries the low 16 bits of the value last kept by PERS_StoreMonitorValue, or 0 if none has
    // come, not the value of the start.
    be::Put16(m.bytes + 12, static_cast<uint16_t>(g.monitor_stop_value));
    m.Post();
}

// One key edge goes three ways: as a message, as an event to the "CP task" and into the
// key-request mask.
void KeyLine(uint8_t on) {
    Out<20> m(PERS_MSG_KEY_LINE);
    const uint8_t node = OS_GetLocalNodeId();
    m.Address(node, 2, node, 2);
    m.bytes[16] = on;
    m.Post();
    OS_PostEvent(OS_TASK_CP, PERS_EVENT_KEY_REQUEST, on);
    PERS_SetKeyRequestBit(on, PERS_KEY_REQUEST_FUNCTION37);
}

}  // namespace

extern "C" {

void PERS_HandleKeyAction(OS_Message* msg) {
    const uint32_t action = U32At(msg, kActionAt);
    const uint8_t on = U8At(msg, kOnAt);
    const uint16_t value = U16At(msg, kValueAt);
    switch (action) {
        case PERS_KEY_SELECT_157: ChannelSelection(msg, false); break;
        case PERS_KEY_SELECT_158: ChannelSelection(msg, true); break;
        case PERS_KEY_AUDIO_REQUEST: PERS_KeyAudioRequest(value, on); break;
        case PERS_KEY_AUDIO_HOLD: PERS_KeyAudioHold(value, on); break;
        case PERS_KEY_AUDIO_LEVEL: PERS_KeyAudioLevel(value, on); break;
        case PERS_KEY_MONITOR: Monitor(on, value); break;
        case PERS_KEY_POSITION_LINK:
            if (on != 0) GPSLINK_Start(CP_GetCurrentChannel());
            else GPSLINK_Stop(CP_GetCurrentChannel());
            break;
        case PERS_KEY_LINE: KeyLine(on); break;
        default: SYSERR_Report(PERS_ERR_KEY_ACTION, SYSERR_HERE(), action, on); break;
    }
}

void PERS_StoreMonitorValue(OS_Message* msg) {
    // An event-sized message carries no words: nothing to store.
    if (msg->length < kMonitorStopValueAt + 4) return;
    // Other kinds leave the stored value alone, so the next monitor stop still uses the earlier
    // one.
    if (U32At(msg, 8) == PERS_MONITOR_VALUE_KIND) g.monitor_stop_value = U32At(msg, kMonitorStopValueAt);
}

void PERS_HandleRequestAccepted(OS_Message* msg) {
    g.accepted = 1;
    CP_PostAudioFlag(1, U8At(msg, 12));
}

bool PERS_IsRequestAccepted(void) { return g.accepted != 0; }

void PERS_IgnoreMessage(OS_Message* /*msg*/) {}

// Several sources share the mask, and call processing hears only when it changes between empty and
// non-empty. With bit 1 set, adding bit 0 posts nothing; the post with 0 comes once both are
// cleared.
void PERS_SetKeyRequestBit(uint8_t on, uint32_t bit) {
    const uint16_t before = g.key_mask;
    // The bit number wraps at 16 to fit the u16 mask: 17 addresses bit 1.
    const auto mask = static_cast<uint16_t>(1u << (bit & 15));
    if (on != 0) g.key_mask = static_cast<uint16_t>(g.key_mask | mask);
    else g.key_mask = static_cast<uint16_t>(g.key_mask & ~mask);
    if ((before == 0) != (g.key_mask == 0)) CP_PostKeyRequestActive(g.key_mask != 0 ? 1 : 0);
}

void PERS_SetKeyRequestBit1(uint8_t on) { PERS_SetKeyRequestBit(on, PERS_KEY_REQUEST_SESSION); }

void PERS_KeyAudioRequest(uint16_t type, uint8_t on) {
    const uint8_t v = On(on);
    switch (type) {
        case 0: CP_PostAudioRequest(kAudioKeyA, v); break;
        case 3: CP_PostAudioRequest(kAudioKeyB, v); break;
        case 4:
            CP_PostAudioRequest(kAudioKeyA, v);
            CP_PostAudioRequest(kAudioKeyB, v);
            break;
        default: break;
    }
}

// Type 0 drives only the mute condition, type 1 only the audio hold, and other types both. On each
// path, a press returns early and a release goes on to the repeat at the end.
void PERS_KeyAudioHold(uint16_t type, uint8_t on) {
    const uint8_t v = On(on);
    g.level = 0;
    bool repeat_only = false;
    if (type != 0) {
        g.hold = v;
        CP_PostAudioRequest(kAudioHold, v);
        if (type == 1) {
            if (v != 0) return;
            repeat_only = true;
        }
    } else {
        g.hold = 0;
    }
    if (!repeat_only) {
        g.level = v;
        PostCp(kMuteCondition[v]);
        if (v != 0) return;
    }
    // A level request held back while the hold or level was set is carried
    // out again now that both are released.
    if (g.level_value != PERS_KEY_NO_LEVEL) PERS_KeyAudioLevel(g.level_value, g.level_on);
}

// Type 0 sends only the condition request, type 1 only the audio request, and other types both.
// The request is stored before the gates are tested, so PERS_KeyAudioHold can repeat it on
// release.
void PERS_KeyAudioLevel(uint16_t type, uint8_t on) {
    const uint8_t v = On(on);
    g.level_value = type;
    g.level_on = v;
    if (type != 0) {
        if (g.hold == 0) CP_PostAudioRequest(kAudioLevel, v);
        if (type == 1) return;
    }
    if (g.level == 0) PostCp(kCondition[v]);
}

void PERS_LaunchCallFunction(PERS_ChannelRequestFn* request, uint32_t a, uint32_t b, uint16_t channel, uint32_t value,
                             uint32_t e) {
    // The launch function gets the poster of the call record as its first argument, so it sends
    // its result through that callback.
    request(PERS_PostFunctionCallRecord20, a, b, channel, value, e);
}

PERS_KeyActionState PERS_GetKeyActionState(void) {
    // The values are matched by position, so their order must follow the fields of
    // PERS_KeyActionState.
    return PERS_KeyActionState{g.key_mask,    g.hold,           g.level,
                               g.level_value, g.level_on,       g.monitor_active,
                               g.monitor_value, g.monitor_stop_value, g.accepted};
}

// Clears the memory only; nothing is posted, even if key-request bits or a monitor were active.
void PERS_KeyActionsResetForTest(void) { g = State{}; }
}
