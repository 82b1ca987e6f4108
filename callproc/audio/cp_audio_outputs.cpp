// Audio output switching: five machines on one table, the output-state
// announcements, the confirmers and the confirmations.
#include "callproc/audio/cp_audio_outputs.h"

#include "callproc/audio/cp_audio_arbitration.h"
#include "system/os_crash.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Switches five audio outputs on and off, each with its own state record, all driven by one shared
// transition table. A call records the wanted mode and raises an event; the entry action of the
// new state announces the change, starts a timer or raises the next event. Timer expiries come
// back as posted messages, so they reach the machine in the "CP task". Confirmations from
// registered nodes are counted per output, and the init has to run before any output can be
// switched.
void EnterOff();
void EnterSwitchingOn();
void EnterOn();
void EnterSwitchingOff();
void EnterOffAnnounced();

// Rows are the current state, columns the event. Off is ignored while switching on because the
// mode already remembers it and EnterOn acts on it. Late timer events are ignored too: a wait over
// that was posted before the confirmation arrives in state 2 and changes nothing.
struct OutputFsm {
    static constexpr uint32_t kStates = 5, kEvents = 6;
    static constexpr uint32_t I = 6, U = 8;  // ignore, unexpected
    // Events: reset, on, confirmed, wait over, off, hold over.
    static constexpr uint32_t kNext[5][6] = {
        {U, 1, I, I, I, I},  // 0 off
        {U, I, 2, 2, I, I},  // 1 switching on
        {U, I, I, I, 3, I},  // 2 on
        {U, 2, I, I, I, 4},  // 3 switching off
        {0, U, U, U, U, U},  // 4 off announced
    };
    // Indexed by the state being entered, so the order must match the state enum.
    static constexpr FsmAction* kActions[5] = {EnterOff, EnterSwitchingOn, EnterOn, EnterSwitchingOff,
                                               EnterOffAnnounced};
    static constexpr FsmOptions kOptions{.invalidNumber = CP_ERR_AUDIO_OUT_INVALID};
};
using Machine = FsmTable<OutputFsm>;

// The used flag tells a free entry from a registered node 0.
struct Confirmer {
    uint8_t used;
    uint8_t node;
};

CP_AudioOutput g_out[CP_AUDIO_OUTPUTS];
// Bit n is set while output n is switched on by request; pulses leave it alone.
uint16_t g_on_mask;
Confirmer g_confirmers[CP_AUDIO_CONFIRMERS];
uint8_t g_confirmer_count;
uint8_t g_initialised;

void CheckOutput(uint32_t output) {
    if (output >= CP_AUDIO_OUTPUTS) SYSERR_BoundsTrap();
}

// The output whose machine runs the current action (its owner).
CP_AudioOutput* Self() { return OS_U32ToPtr<CP_AudioOutput>(Machine::Current()->running); }

// Before the init there is no machine, and the event is dropped.
void Raise(uint32_t output, uint32_t event) {
    if (g_out[output].machine != nullptr) Machine::Dispatch(g_out[output].machine, event);
}

// An event for an output's machine, through the "CP task".
void PostEvent(uint32_t output, uint32_t event) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(
        OS_TASK_CP, [](void* payload) {
            const auto* b = static_cast<const uint8_t*>(payload);
            Raise(b[0], b[1]);
        },
        2));
    p[0] = static_cast<uint8_t>(output);
    p[1] = static_cast<uint8_t>(event);
    OS_SendCallMsg(OS_TASK_CP);
}

// Unpacks what StartTimer packed: output 2 with event 5 travels as 0x502.
void Expired(uint32_t* arg) { PostEvent(*arg & 0xFF, *arg >> 8); }

void DropTimer(CP_AudioOutput* o) {
    if (o->timer != nullptr) OS_TimerDelete(&o->timer);
}

// Overwrites the timer handle, so the caller must have dropped the old timer first.
void StartTimer(CP_AudioOutput* o, uint32_t ms, uint32_t event) {
    o->timer = OS_TimerCreateWithArg(Expired, o->index | event << 8);
    OS_TimerStart(o->timer, ms);
}

void EnterOff() {
    CP_AudioOutput* o = Self();
    DropTimer(o);
    o->confirmations = 0;
}

void EnterSwitchingOn() {
    CP_AudioOutput* o = Self();
    DropTimer(o);
    // Cleared before the announcement, so only confirmations of this switch-on are counted.
    o->confirmations = 0;
    CP_PostAudioOutputState(o->index, 1, o->wait);
    // Only output 0 waits. If too few nodes answer, or none is registered, the wait-over event
    // brings it on after 600 ms.
    if (o->wait != 0) {
        StartTimer(o, CP_AUDIO_CONFIRM_WAIT_MS, CP_AUDOUT_EV_WAIT_OVER);
    } else {
        Raise(o->index, CP_AUDOUT_EV_CONFIRMED);
    }
}

void EnterOn() {
    CP_AudioOutput* o = Self();
    DropTimer(o);
    CP_PostAudioOutputOn(o->index);
    // Switched off meanwhile, or only pulsed: on to the way off.
    if (o->mode != CP_AUDOUT_MODE_ON) Raise(o->index, CP_AUDOUT_EV_OFF);
}

// A pulse spends its hold time in this state, not in the on state. Another pulse meanwhile goes
// back through EnterOn, which drops the timer, and then starts the hold afresh. A switch-off
// during the hold is ignored by the table, so the timer still runs to its end.
void EnterSwitchingOff() {
    CP_AudioOutput* o = Self();
    DropTimer(o);
    if (o->mode == CP_AUDOUT_MODE_TIMED && o->holdMs != 0) {
        StartTimer(o, o->holdMs, CP_AUDOUT_EV_HOLD_OVER);
    } else {
        // Posted, not raised: a switch-on before it arrives keeps the
        // output on without a new announcement.
        PostEvent(o->index, CP_AUDOUT_EV_HOLD_OVER);
    }
}

void EnterOffAnnounced() {
    CP_AudioOutput* o = Self();
    CP_PostAudioOutputState(o->index, 0, 0);
    // Reset is the one event this state accepts; it leads back to off.
    Raise(o->index, CP_AUDOUT_EV_RESET);
}

int32_t FindConfirmer(uint8_t node) {
    for (uint32_t i = 0; i < CP_AUDIO_CONFIRMERS; ++i) {
        if (g_confirmers[i].used != 0 && g_confirmers[i].node == node) return static_cast<int32_t>(i);
    }
    return -1;
}

CP_AudioNodeBlock Address(uint8_t node, uint8_t sub_address) {
    return CP_AudioNodeBlock{node, sub_address, OS_GetLocalNodeId(), OS_GetLocalSubAddress()};
}

}  // namespace

extern "C" {

void CP_InitAudioOutputs(void) {
    for (uint32_t i = 0; i < CP_AUDIO_OUTPUTS; ++i) {
        CP_AudioOutput& o = g_out[i];
        if (o.timer != nullptr) OS_TimerDelete(&o.timer);
        // Saved because the next line clears the whole record, pointer included.
        FsmRecord* machine = o.machine;  // a second init keeps the block
        o = CP_AudioOutput{};
        o.index = i;
        o.machine = machine != nullptr ? machine : static_cast<FsmRecord*>(OS_Malloc(sizeof(FsmRecord)));
        *o.machine = FsmRecord{};
        // The record's own address is stored as the owner; Self() turns it back into the output
        // inside the entry actions.
        Machine::Start(o.machine, CP_AUDOUT_OFF, true, OS_PtrToU32(&o));
    }
    g_out[0].wait = 1;
    // A second init forgets the confirmers, so the nodes have to register again.
    for (Confirmer& c : g_confirmers) c = Confirmer{};
    g_confirmer_count = 0;
    g_on_mask = 0;
    g_initialised = 1;
}

void CP_SwitchAudioOutputOn(uint32_t output) {
    CheckOutput(output);
    if (g_initialised == 0) return;
    g_on_mask = static_cast<uint16_t>(g_on_mask | 1u << output);
    // Set before the event, since EnterOn reads the mode. During a pulse that is still switching
    // on, the event is ignored but the new mode keeps the output on.
    g_out[output].mode = CP_AUDOUT_MODE_ON;
    Raise(output, CP_AUDOUT_EV_ON);
}

void CP_SwitchAudioOutputOff(uint32_t output) {
    CheckOutput(output);
    if (g_initialised == 0) return;
    g_on_mask = static_cast<uint16_t>(g_on_mask & ~(1u << output));
    g_out[output].mode = CP_AUDOUT_MODE_OFF;
    // In state 1 this has no effect at once: the output still comes on, and EnterOn then sends it
    // off.
    Raise(output, CP_AUDOUT_EV_OFF);
}

void CP_PulseAudioOutput(uint32_t output, uint32_t holdMs) {
    CheckOutput(output);
    CP_AudioOutput& o = g_out[output];
    // A pulse must not turn a lasting switch-on into a timed one.
    if (o.machine == nullptr || o.mode == CP_AUDOUT_MODE_ON) return;
    o.holdMs = holdMs;
    o.mode = CP_AUDOUT_MODE_TIMED;
    Raise(output, CP_AUDOUT_EV_ON);
}

void CP_TriggerAudioOutput(uint32_t output) {
    CheckOutput(output);
    if (g_initialised != 0) CP_PulseAudioOutput(output, 0);
}

uint32_t CP_IsAudioOutputOn(uint32_t output) {
    CheckOutput(output);
    const FsmRecord* m = g_out[output].machine;
    // Gives 0 during a pulse's hold, when the machine is already in switching off.
    return m != nullptr && m->running != 0 && m->state == CP_AUDOUT_ON ? 1 : 0;
}

uint32_t CP_IsAnyAudioOutputRequested(void) { return g_on_mask != 0 ? 1 : 0; }

void CP_RegisterAudioConfirmer(uint8_t node) {
    if (g_initialised == 0) SYSERR_Report(CP_ERR_AUDIO_CONFIRMER_EARLY, SYSERR_HERE(), node, 0);
    // A repeated registration is ignored; counting a node twice would ask for more confirmations
    // than there are nodes.
    if (FindConfirmer(node) >= 0) return;
    for (Confirmer& c : g_confirmers) {
        if (c.used == 0) {
            c = Confirmer{1, node};
            ++g_confirmer_count;
            return;
        }
    }
    SYSERR_Report(CP_ERR_AUDIO_CONFIRMERS_FULL, SYSERR_HERE(), node, g_confirmer_count);
}

void CP_HandleAudioOutputConfirm(const OS_Message* msg) {
    if (g_initialised == 0) SYSERR_Report(CP_ERR_AUDIO_CONFIRM_REFUSED, SYSERR_HERE(), 0, 0);
    // The length is checked before the message is read as the longer type.
    if (msg->length < sizeof(CP_AudioOutputConfirmMsg)) return;
    const auto* m = reinterpret_cast<const CP_AudioOutputConfirmMsg*>(msg);
    if (FindConfirmer(m->address.sourceNode) < 0) return;
    // A registered node naming an output that does not exist: reported and
    // dropped rather than taken as a bounds violation of the whole radio.
    if (m->output >= CP_AUDIO_OUTPUTS) {
        SYSERR_Report(CP_ERR_AUDIO_CONFIRM_REFUSED, SYSERR_HERE(), m->address.sourceNode, m->output);
        return;
    }
    CP_AudioOutput& o = g_out[m->output];
    ++o.confirmations;
    // Equality raises the event once, on the last one needed: with two confirmers, on the second.
    // For an output that is already on, the table ignores it.
    if (o.confirmations == g_confirmer_count) Raise(m->output, CP_AUDOUT_EV_CONFIRMED);
}

void CP_PostAudioConfirmerRegistration(void) {
    const uint8_t node = OS_GetLocalNodeId();
    CP_AudioConfirmerMsg m{};
    m.header = OS_Message{sizeof m, CP_MSG_AUDIO_CONFIRMER, OS_MSG_KIND_QUEUED};
    m.address = CP_AudioNodeBlock{node, 0, node, 0};
    OS_PostMessage(OS_TASK_CP, &m.header);
}

void CP_PostAudioOutputConfirm(uint8_t node, uint32_t output) {
    CP_AudioOutputConfirmMsg m{};
    m.header = OS_Message{sizeof m, CP_MSG_AUDIO_OUTPUT_CONFIRM, OS_MSG_KIND_QUEUED};
    // The parameter is the destination; the node counted as confirming is the local one, sent as
    // the source.
    m.address = CP_AudioNodeBlock{node, 0, OS_GetLocalNodeId(), 0};
    m.output = output;
    OS_PostMessage(OS_TASK_CP, &m.header);
}

void CP_PostAudioOutputState(uint32_t output, uint8_t on, uint8_t wait) {
    CP_AudioOutputStateMsg m{};
    m.header = OS_Message{sizeof m, CP_MSG_AUDIO_OUTPUT_STATE, OS_MSG_KIND_QUEUED};
    m.address = Address(4, 2);
    m.output = output;
    m.on = on;
    m.wait = wait;
    OS_PostMessage(OS_TASK_CP, &m.header);
}

const CP_AudioOutput* CP_GetAudioOutput(uint32_t output) {
    CheckOutput(output);
    // Points at the live record, so its fields change as the machine runs.
    return &g_out[output];
}

uint16_t CP_GetAudioOutputOnMask(void) { return g_on_mask; }
uint32_t CP_GetAudioConfirmerCount(void) { return g_confirmer_count; }

void CP_AudioOutputsResetForTest(void) {
    for (CP_AudioOutput& o : g_out) o = CP_AudioOutput{};
    for (Confirmer& c : g_confirmers) c = Confirmer{};
    g_confirmer_count = 0;
    g_on_mask = 0;
    g_initialised = 0;
    Machine::ResetForTest();
}

}  // extern "C"
