// Audio client arbitration: the client table, the two condition words, the
// output evaluation, the hooks and the 4 x 5 grant machine.
#include "callproc/audio/cp_audio_arbitration.h"

#include <cstring>

#include "callproc/audio/cp_audio_outputs.h"
#include "callproc/audio/cp_audio_levels.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"

namespace {

// Turns two 16-bit condition words into switched audio outputs and a single granted client.
// Setting a condition ends in CP_EvaluateAudioOutputs, which first lets CP_EvaluateArbiter feed
// the grant machine, then weighs audio against mute and switches the outputs. The evaluation
// writes g_arb.requested, while the machine's entry actions write g_arb.current and call the
// clients' callbacks. Answers from clients and outputs come back as posted calls that become
// machine events. CP_InitAudioConditions must run first: the condition setters do nothing before
// it, and it wipes client callbacks and hooks registered earlier.
constexpr uint32_t kHooks = 4;
constexpr uint32_t kHistory = 50;

// Priority equals the key except for two swapped rows: key 13 has priority 14 and key 14 has
// priority 13. The output column must agree with the bit lists in CP_EvaluateAudioOutputs, which
// are written out separately. Priorities must stay unique, because EnterGranted takes equal
// priorities to mean that the winner has not changed.
constexpr CP_AudioClient kClients[CP_AUDIO_CLIENTS] = {
    {0, 3, 0},   {1, 3, 1},   {2, -2, 2},   {3, 3, 3},   {4, -2, 4},   {5, 3, 5},   {6, -2, 6},  {7, -2, 7},
    {8, -2, 8},  {9, 3, 9},   {10, -2, 10}, {11, -2, 11}, {12, 1, 12}, {13, 0, 14}, {14, 2, 13}, {15, -2, 15},
};

void EnterIdle();
void EnterGranting();
void EnterGranted();
void EnterReleasing();

// A row is a state, a column an event, a cell the next state. Pre-emption runs from granted (2) on
// a higher winner to releasing (3), on done to granting (1), and on output on back to 2. A lower
// winner leads from 2 straight to 1, because the old client withdrew itself and needs no release.
// States 1 and 3 ignore a new winner, but it stays in g_arb.requested, where EnterGranted compares
// it and EnterGranting takes it over.
struct ArbiterFsm {
    static constexpr uint32_t kStates = 4, kEvents = 5;
    static constexpr uint32_t I = 5, X = 6;  // ignore, invalid
    // Events: higher winner, lower winner, done, output on, none left.
    static constexpr uint32_t kNext[4][5] = {
        {1, X, I, I, I},  // 0 idle
        {I, I, I, 2, 0},  // 1 granting
        {3, 1, I, I, 0},  // 2 granted
        {I, I, 1, I, I},  // 3 releasing
    };
    static constexpr FsmAction* kActions[4] = {EnterIdle, EnterGranting, EnterGranted, EnterReleasing};
    static constexpr FsmOptions kOptions{.invalidNumber = CP_ERR_AUDIO_ARB_INVALID, .historySize = kHistory};
};
using Machine = FsmTable<ArbiterFsm>;

uint16_t g_audio;
uint16_t g_mute;
uint16_t g_last_reported;
uint16_t g_active_outputs;
uint32_t g_audible;
uint8_t g_initialised;
CP_AudioClientOps g_ops[CP_AUDIO_CLIENTS];
CP_AudioOutputHook* g_hooks[kHooks];
CP_AudioArbiter g_arb{CP_AUDIO_NO_CLIENT, CP_AUDIO_NO_CLIENT};

int32_t Output(uint32_t row) { return CP_GetAudioClientOutput(row); }
int32_t Priority(uint32_t row) { return CP_GetAudioClientPriority(row); }

void EnterIdle() { g_arb.current = CP_AUDIO_NO_CLIENT; }

void EnterGranting() {
    g_arb.current = g_arb.requested;
    // Reached when the last requester withdrew during a release: releasing ignores the none-left
    // event, so it is raised here once the old client is done.
    if (g_arb.current == CP_AUDIO_NO_CLIENT) {
        Machine::Dispatch(CP_AUDARB_EV_NONE_LEFT);
        return;
    }
    const int32_t output = Output(g_arb.current);
    if (output < 0) return;
    if (CP_AudioClientOp* grant = g_ops[g_arb.current].grant) grant(static_cast<uint32_t>(output));
    // The output may be on already, for example when the previous client used it too. Otherwise
    // the machine stays in granting until CP_PostAudioOutputOn reports this output.
    if (CP_IsAudioOutputOn(static_cast<uint32_t>(output)) != 0) Machine::Dispatch(CP_AUDARB_EV_OUTPUT_ON);
}

void EnterGranted() {
    const int32_t output = Output(g_arb.current);
    // A client that has been overtaken while waiting for its output is not told that it is active;
    // the comparison below moves the machine on instead.
    if (g_arb.current == g_arb.requested && output >= 0) {
        if (CP_AudioClientOp* active = g_ops[g_arb.current].active) active(static_cast<uint32_t>(output));
    }
    // The winner may have changed while the grant was on its way.
    const int32_t requested = Priority(g_arb.requested);
    const int32_t current = Priority(g_arb.current);
    if (requested > current) {
        Machine::Dispatch(CP_AUDARB_EV_HIGHER);
    } else if (requested < current) {
        Machine::Dispatch(CP_AUDARB_EV_LOWER);
    }
}

void EnterReleasing() {
    const int32_t output = Output(g_arb.current);
    // A client without a release callback has nobody to report done, so the event is raised at
    // once; otherwise the machine would stay in releasing.
    CP_AudioClientOp* release = output >= 0 ? g_ops[g_arb.current].release : nullptr;
    if (release != nullptr) {
        release(static_cast<uint32_t>(output));  // then wait for its done
    } else {
        Machine::Dispatch(CP_AUDARB_EV_DONE);
    }
}

// Sets or clears bit key of a condition word; keys beyond the word change
// nothing.
void SetBit(uint16_t* word, uint32_t key, uint32_t on) {
    if (key >= CP_AUDIO_CLIENTS) return;
    // Only the value 1 sets the bit, so an on of 2 clears it just as 0 does. Key 13 gives the bit
    // 0x2000.
    const uint16_t bit = static_cast<uint16_t>(1u << key);
    *word = static_cast<uint16_t>(on == 1 ? *word | bit : *word & ~bit);
}

// The body starts directly behind the OS_Message header. Copying bytes avoids an unaligned read;
// the caller must have checked the length.
uint32_t Word(const OS_Message* msg, uint32_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(msg + 1) + offset, sizeof v);
    return v;
}

bool Has(uint16_t word, uint32_t bit) { return (word >> bit & 1u) != 0; }

template <typename T>
void PostCall(OS_CallFunction* fn, T value) {
    // The send call names only the task, not the message, so allocation, filling and sending
    // belong together in this order. The handler has to read the payload with the same type
    // through Arg.
    void* p = OS_AllocCallMsg(OS_TASK_CP, fn, sizeof value);
    std::memcpy(p, &value, sizeof value);
    OS_SendCallMsg(OS_TASK_CP);
}

template <typename T>
T Arg(const void* payload) {
    T v;
    std::memcpy(&v, payload, sizeof v);
    return v;
}

void ClientDone(void* payload) {
    const uint32_t row = CP_FindAudioClient(Arg<uint32_t>(payload));
    // A done from a client that is no longer current is dropped, so it cannot end another client's
    // release. Row 17 is excluded because it would equal current while nobody is granted.
    if (row != CP_AUDIO_NO_CLIENT && row == g_arb.current) Machine::Dispatch(CP_AUDARB_EV_DONE);
}

void OutputOn(void* payload) {
    if (g_arb.current == CP_AUDIO_NO_CLIENT) return;
    // Only the current client's output counts. Outputs switched on for other requesters raise no
    // event.
    if (Output(g_arb.current) == static_cast<int32_t>(Arg<uint32_t>(payload))) {
        Machine::Dispatch(CP_AUDARB_EV_OUTPUT_ON);
    }
}

void AddHook(void* payload) {
    CP_AudioOutputHook* hook = Arg<CP_AudioOutputHook*>(payload);
    // Looking for a duplicate over the whole table comes first, because RemoveHook leaves gaps and
    // a free slot may lie before the existing entry.
    for (CP_AudioOutputHook* h : g_hooks) {
        if (h == hook) return;
    }
    for (CP_AudioOutputHook*& h : g_hooks) {
        if (h == nullptr) {
            h = hook;
            return;
        }
    }
    // All four slots hold other hooks; a fifth is a fatal error, not a silent loss.
    SYSERR_Fatal(kHooks, 0, SYSERR_HERE());
}

void RemoveHook(void* payload) {
    CP_AudioOutputHook* hook = Arg<CP_AudioOutputHook*>(payload);
    for (CP_AudioOutputHook*& h : g_hooks) {
        if (h == hook) h = nullptr;
    }
}

}  // namespace

extern "C" {

void CP_InitAudioConditions(void) {
    g_audio = g_mute = g_last_reported = 0;
    g_initialised = 1;
    CP_InitAudioArbiter();
    for (CP_AudioOutputHook*& h : g_hooks) h = nullptr;
}

void CP_InitAudioArbiter(void) {
    g_arb.requested = CP_AUDIO_NO_CLIENT;
    for (CP_AudioClientOps& ops : g_ops) ops = CP_AudioClientOps{};
    Machine::Start();  // the first time only: idle, no current client
}

void CP_SetAudioCondition(uint32_t key, uint32_t on) {
    if (g_initialised == 0) return;
    SetBit(&g_audio, key, on);
    CP_EvaluateAudioOutputs();
}

void CP_SetAudioRequestBitA(uint32_t bit, uint32_t on) { CP_SetAudioCondition(bit, on); }
void CP_SetAudioRequestBitB(uint32_t bit, uint32_t on) { CP_SetAudioMuteCondition(bit, on); }

void CP_SetAudioMuteCondition(uint32_t key, uint32_t on) {
    if (g_initialised == 0) return;
    SetBit(&g_mute, key, on);
    CP_EvaluateAudioOutputs();
}

void CP_HandleAudioConditionMsg(const OS_Message* msg) {
    // The length includes the header, so the two body words need 8 bytes more. Shorter messages
    // are ignored.
    if (msg->length >= sizeof(OS_Message) + 8) CP_SetAudioCondition(Word(msg, 0), Word(msg, 4));
}

void CP_HandleAudioMuteConditionMsg(const OS_Message* msg) {
    if (msg->length >= sizeof(OS_Message) + 8) CP_SetAudioMuteCondition(Word(msg, 0), Word(msg, 4));
}

void CP_EvaluateAudioOutputs(void) {
    if (g_initialised == 0) return;
    // Runs before the outputs are switched, so a grant callback may come before its output is on;
    // the output-on event then completes the grant.
    CP_EvaluateArbiter();
    const uint32_t was_audible = g_audible;
    uint16_t mask = 0;
    // Mute wins a tie. Audio key 12 against mute key 10 is audible (10 < 12), audio key 9 against
    // mute key 10 is silent, and two empty words give -1 against -1, which is silent too.
    if (CP_GetAudioWinnerPriority(&g_mute) < CP_GetAudioWinnerPriority(&g_audio)) {
        g_audible = 1;
        // The index is the output number. Every requested output is switched on, not just the
        // winner's: keys 13 and 9 together turn on outputs 0 and 3, mask 0x9.
        const bool on[4] = {Has(g_audio, 13), Has(g_audio, 12), Has(g_audio, 14),
                            (g_audio & (1u << 9 | 1u << 5 | 1u << 3 | 1u << 1 | 1u << 0)) != 0};
        for (uint32_t n = 0; n < 4; ++n) {
            if (on[n]) {
                CP_SwitchAudioOutputOn(n);
                mask = static_cast<uint16_t>(mask | 1u << n);
            } else {
                CP_SwitchAudioOutputOff(n);
            }
        }
    } else {
        g_audible = 0;
        for (uint32_t n = 0; n < 4; ++n) CP_SwitchAudioOutputOff(n);
    }
    g_active_outputs = mask;
    CP_ApplyVolumeStep(mask);
    // A change of the mute word alone is reported only if it flips audibility, whereas any change
    // of the audio word is reported.
    if (g_audible != was_audible || g_audio != g_last_reported) {
        for (CP_AudioOutputHook* hook : g_hooks) {
            if (hook == nullptr) continue;
            const uint16_t audio = g_audio;
            const uint16_t mute = g_mute;
            hook(g_audible, &audio, &mute);
        }
    }
    g_last_reported = g_audio;
}

void CP_EvaluateArbiter(void) {
    const uint32_t winner = CP_SelectAudioWinner(&g_audio);
    // With key 15 set, row 15 wins on priority but has no output. The case is reported and the
    // machine keeps its present state and grant.
    if (winner != CP_AUDIO_NO_CLIENT && Output(winner) == CP_AUDIO_NO_OUTPUT) {
        SYSERR_Report(CP_ERR_AUDIO_WINNER_NO_OUTPUT, SYSERR_HERE(), winner, g_audio);
        return;
    }
    if (winner == g_arb.current) return;
    // Must be stored before the dispatch, because the entry actions read it.
    g_arb.requested = winner;
    if (winner == CP_AUDIO_NO_CLIENT) {
        Machine::Dispatch(CP_AUDARB_EV_NONE_LEFT);
    } else {
        // With no current client its priority is -1, so any winner counts as higher. That matters
        // because idle treats a lower winner as an invalid event.
        Machine::Dispatch(Priority(winner) > Priority(g_arb.current) ? CP_AUDARB_EV_HIGHER : CP_AUDARB_EV_LOWER);
    }
}

void CP_RegisterAudioClient(uint32_t key, const CP_AudioClientOps* ops) {
    const uint32_t row = CP_FindAudioClient(key);
    if (row == CP_AUDIO_NO_CLIENT || Output(row) == CP_AUDIO_NO_OUTPUT || ops == nullptr) return;
    // The callbacks are copied, so the caller's structure need not outlive the call. A second
    // registration replaces the first.
    g_ops[row] = *ops;
}

void CP_UnregisterAudioClient(uint32_t key) {
    const uint32_t row = CP_FindAudioClient(key);
    if (row == CP_AUDIO_NO_CLIENT || Output(row) == CP_AUDIO_NO_OUTPUT) return;
    // Clears the callbacks only; the client's condition bits and a running grant stay as they are.
    g_ops[row] = CP_AudioClientOps{};
}

void CP_ReleaseAudioClient(uint32_t key) { CP_UnregisterAudioClient(key); }

uint32_t CP_IsAudioSilent(void) { return g_audible == 0 ? 1 : 0; }

uint32_t CP_IsGrantedAudioOutput(uint32_t output) {
    const auto o = static_cast<int32_t>(output);
    // Both rows must use the output, so the answer drops to 0 during a hand-over to another output
    // but stays 1 between keys 3 and 9, which share output 3. It is already 1 while the grant
    // still waits for its output.
    return Output(g_arb.current) == o && Output(g_arb.requested) == o ? 1 : 0;
}

void CP_PostAudioClientDone(uint32_t key) { PostCall(ClientDone, key); }
void CP_PostAudioOutputOn(uint32_t output) { PostCall(OutputOn, output); }
void CP_PostAddAudioOutputHook(CP_AudioOutputHook* hook) { PostCall(AddHook, hook); }
void CP_PostRemoveAudioOutputHook(CP_AudioOutputHook* hook) { PostCall(RemoveHook, hook); }

uint32_t CP_FindAudioClient(uint32_t key) {
    for (uint32_t row = 0; row < CP_AUDIO_CLIENTS; ++row) {
        if (kClients[row].key == key) return row;
    }
    SYSERR_Report(CP_ERR_AUDIO_UNKNOWN_CLIENT, SYSERR_HERE(), key, CP_AUDIO_CLIENTS);
    return CP_AUDIO_NO_CLIENT;
}

int32_t CP_GetAudioClientPriority(uint32_t row) { return row < CP_AUDIO_CLIENTS ? kClients[row].priority : -1; }

int32_t CP_GetAudioClientOutput(uint32_t row) {
    return row < CP_AUDIO_CLIENTS ? kClients[row].output : CP_AUDIO_NO_OUTPUT;
}

uint32_t CP_SelectAudioWinner(const uint16_t* word) {
    const uint32_t w = *word;
    // Starting at -1 lets key 0 win with its priority of 0.
    int32_t best = -1;
    uint32_t winner = CP_AUDIO_NO_CLIENT;
    for (int32_t pos = 15; pos >= 0; --pos) {
        // The mask covers bits 0 to pos: pos 3 gives 0xF, pos 15 gives 0xFFFF.
        if ((w & ((2u << pos) - 1)) == 0) break;  // nothing at or below
        if (!Has(static_cast<uint16_t>(w), static_cast<uint32_t>(pos))) continue;
        const uint32_t row = CP_FindAudioClient(static_cast<uint32_t>(pos));
        const int32_t priority = Priority(row);
        // The scan cannot stop at the first set bit, because key order is not priority order. For
        // 0x6000 key 14 comes first with 13, then key 13 beats it with 14.
        if (priority > best) {
            best = priority;
            winner = row;
        }
    }
    return winner;
}

int32_t CP_GetAudioWinnerPriority(const uint16_t* word) { return Priority(CP_SelectAudioWinner(word)); }

uint16_t CP_GetAudioConditionWord(void) { return g_audio; }
uint16_t CP_GetAudioMuteConditionWord(void) { return g_mute; }
uint16_t CP_GetActiveAudioOutputs(void) { return g_active_outputs; }
const CP_AudioArbiter* CP_GetAudioArbiter(void) { return &g_arb; }
const FsmRecord* CP_GetAudioArbiterMachine(void) { return &Machine::Record(); }
uint32_t CP_AudioArbiterHistoryCount(void) { return Machine::HistoryCount(); }
const FsmHistoryEntry* CP_AudioArbiterHistoryAt(uint32_t i) { return &Machine::HistoryAt(i); }

void CP_AudioArbitrationResetForTest(void) {
    g_audio = g_mute = g_last_reported = g_active_outputs = 0;
    g_audible = 0;
    g_initialised = 0;
    for (CP_AudioClientOps& ops : g_ops) ops = CP_AudioClientOps{};
    for (CP_AudioOutputHook*& h : g_hooks) h = nullptr;
    // Unlike CP_InitAudioArbiter, this clears the current client as well, matching the machine
    // reset below.
    g_arb = CP_AudioArbiter{CP_AUDIO_NO_CLIENT, CP_AUDIO_NO_CLIENT};
    Machine::ResetForTest();
}

}  // extern "C"

extern "C" {
void CP_AudioOutputTestStep(void) { STANDIN_Call("CP_AudioOutputTestStep", nullptr, 0); }
void CP_AudioOutputTxStep(void) { STANDIN_Call("CP_AudioOutputTxStep", nullptr, 0); }
}
