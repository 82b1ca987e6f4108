// Alert patterns of the "PERS task": two heap players, each with an outer
// machine (start delay, playing for a duration) and an inner machine (on,
// off and pause phases of the pattern). Their timers' expiries come back as
// call-messages; every operation checks the player's magic first.
#include "pers/accessory/acc_alerts.h"

#include <cstring>

#include "data_services/rds_indications.h"
#include "pers/accessory/acc_inputs.h"
#include "pers/accessory/acc_outputs.h"
#include "pers/pers_features.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Each operation reports a bad player with a code of its own.
constexpr uint32_t kErrSetOuter = 184;        // fatal
constexpr uint32_t kErrSetOuterTimer = 209;   // fatal
constexpr uint32_t kErrSetInner = 210;        // fatal
constexpr uint32_t kErrSetInnerTimer = 211;   // fatal
constexpr uint32_t kErrStart = 259;
constexpr uint32_t kErrStartTimer = 261;
constexpr uint32_t kErrOuterExpiry = 262;
constexpr uint32_t kErrInnerExpiry = 274;
constexpr uint32_t kErrStop = 275;
constexpr uint32_t kErrIsRunning = 308;
constexpr uint32_t kErrDone = 322;
constexpr uint32_t kErrRestart = 339;
constexpr uint32_t kErrInitTwice = 359;       // fatal
constexpr uint32_t kErrPatternDb = 367;       // fatal: database 1 not loaded

constexpr uint16_t kDoneNode = 3;
constexpr uint32_t kNoticeKind = 0;

// Configuration (database 1).
constexpr DB_ParamId kTimingOutput = 0x013400;
// Whole seconds in the table. ReadTiming adds 500 ms when it converts the delay, so a configured 0
// still gives a 500 ms wait.
constexpr DB_ParamId kTimingDelay = 0x013401;
constexpr DB_ParamId kTimingDuration = 0x013402;
constexpr DB_ParamId kHookCheck = 0x012216;
constexpr DB_ParamId kPatternTable = 0x0147FF;
constexpr DB_ParamId kPatternOutput = 0x014700;
constexpr DB_ParamId kPatternId = 0x014701;
// The on, off and pause times are stored in units of 10 ms: LookUp turns a stored 25 into 250 ms.
constexpr DB_ParamId kPatternOn = 0x014702;
constexpr DB_ParamId kPatternOff = 0x014703;
constexpr DB_ParamId kPatternRepetitions = 0x014704;
constexpr DB_ParamId kPatternPause = 0x014705;
// Limit on the rows LookUp searches, whatever entry count the table reports.
constexpr uint32_t kPatternRows = 10;

struct Player;
typedef void DoneCallback(Player* player);

// One heap block per output, zeroed and filled by Create. Its address travels as a 32-bit number
// through the timers and their call-messages, so the magic is checked each time that number is
// turned back into a pointer.
struct Player {
    uint16_t magic;
    OS_Timer* outer_timer;
    OS_Timer* inner_timer;
    // The outer state says whether the player is idle, waiting or playing; the inner one says
    // which phase of the pattern the output is in. SetOuter drives SetInner, and it switches the
    // inner machine off before it records idle.
    uint32_t outer;
    uint32_t inner;
    uint32_t function;
    DoneCallback* done;
    uint32_t delay_ms;
    // 0 means no time limit: the pattern then repeats until something stops it.
    uint32_t duration_ms;
    uint16_t on_ms;
    uint16_t off_ms;
    uint16_t repetitions;
    // On/off pairs still to play before the pause, reloaded from repetitions when playing starts
    // and after each pause.
    uint16_t left;
    uint16_t pause_ms;
    // The pattern's id doubles as its priority in Start, where the lower number wins.
    uint16_t id;
    uint8_t hook_check;
};

struct Pattern {
    uint16_t id;
    uint16_t on_ms;
    uint16_t off_ms;
    uint16_t repetitions;
    uint16_t pause_ms;
};

struct Module {
    Player* players[2];
    uint8_t enabled;
    uint8_t event_flag;  // 0x1C0F kind 1 sub-code 5 or 25, kind 2
    uint8_t wake_flag;   // 0x1C04
};

Module g{};

bool Valid(const Player* p) { return p != nullptr && p->magic == PERS_ALERT_MAGIC; }

// A bad player: a report (the operation then does nothing more).
bool Bad(const Player* p, uint32_t code, uint32_t caller) {
    if (Valid(p)) return false;
    // The magic of a null player cannot be read, so 0 is reported in its place.
    SYSERR_Report(code, caller, OS_PtrToU32(p), p != nullptr ? p->magic : 0);
    return true;
}

// A bad player: a fatal stop.
void Require(const Player* p, uint32_t code, uint32_t caller) {
    if (!Valid(p)) SYSERR_Fatal(code, OS_PtrToU32(p), caller);
}

// Only the switch of function 2 counts here. When no pin carries that function its state is
// unconfigured, which is not active, so alerts play even with the hook check set.
bool HookActive() { return PERS_AccHookState(2) == PERS_HOOK_ACTIVE; }

// ---------------------------------------------------------------- machines

void SetInner(Player* p, uint32_t state) {
    // A bad player is fatal here and in SetOuter, while the operations that call them report it
    // and return. They check first, so a stop here means a caller skipped that check.
    Require(p, kErrSetInner, SYSERR_CALLER());
    if (p->inner_timer == nullptr) SYSERR_Fatal(kErrSetInnerTimer, OS_PtrToU32(p), SYSERR_CALLER());
    switch (state) {
        case PERS_ALERT_ON_PHASE:
            OS_TimerStart(p->inner_timer, p->on_ms);
            PERS_OutRequest(p->function, 1);
            break;
        case PERS_ALERT_OFF_PHASE:
            OS_TimerStart(p->inner_timer, p->off_ms);
            PERS_OutRequest(p->function, 0);
            break;
        // No output request is needed: the pause follows an off phase, which has already switched
        // the output off.
        case PERS_ALERT_PAUSE: OS_TimerStart(p->inner_timer, p->pause_ms); break;
        default:
            OS_TimerStop(p->inner_timer);
            PERS_OutRequest(p->function, 0);
            // A state outside the three phases is stored as PERS_ALERT_OFF, so the expiry step
            // does not meet a number it has no case for.
            state = PERS_ALERT_OFF;
            break;
    }
    p->inner = state;
}

void SetOuter(Player* p, uint32_t state) {
    Require(p, kErrSetOuter, SYSERR_CALLER());
    if (p->outer_timer == nullptr) SYSERR_Fatal(kErrSetOuterTimer, OS_PtrToU32(p), SYSERR_CALLER());
    switch (state) {
        case PERS_ALERT_DELAY:
            OS_TimerStart(p->outer_timer, p->delay_ms);
            p->outer = PERS_ALERT_DELAY;
            break;
        case PERS_ALERT_PLAYING:
            // With a duration, the outer timer's expiry ends the alert. Without one the timer is
            // stopped instead, so that no earlier run of it can cut the pattern short.
            if (p->duration_ms != 0) {
                OS_TimerStart(p->outer_timer, p->duration_ms);
            } else {
                OS_TimerStop(p->outer_timer);
            }
            p->outer = PERS_ALERT_PLAYING;
            // The count must be loaded before the first phase starts, because the end of each off
            // phase counts it down.
            p->left = p->repetitions;
            SetInner(p, PERS_ALERT_ON_PHASE);
            break;
        default:
            OS_TimerStop(p->outer_timer);
            // Stops the phase timer and switches the output off; without this the pattern would go
            // on blinking with the outer machine idle.
            SetInner(p, PERS_ALERT_OFF);
            p->outer = PERS_ALERT_IDLE;
            break;
    }
}

bool IsRunning(const Player* p) {
    if (Bad(p, kErrIsRunning, SYSERR_CALLER())) return false;
    // A player still waiting out its start delay counts as running, although its output is not yet
    // blinking.
    return p->outer != PERS_ALERT_IDLE;
}

void Stop(Player* p) {
    // Stopping does not run the done callback, so a stop alone sends no 0x283D. The paths that
    // need the notice call CallDone or PostDone themselves.
    if (Bad(p, kErrStop, SYSERR_CALLER())) return;
    SetOuter(p, PERS_ALERT_IDLE);
}

void CallDone(Player* p) {
    if (Bad(p, kErrDone, SYSERR_CALLER())) return;
    if (p->done != nullptr) p->done(p);
}

bool AnyRunning() {
    // Before PERS_AlertInit both entries are null and are passed over, so the answer is false and
    // no bad player is reported.
    for (const Player* p : g.players) {
        if (p != nullptr && IsRunning(p)) return true;
    }
    return false;
}

void StopBoth() {
    for (Player* p : g.players) {
        if (p != nullptr) Stop(p);
    }
}

// 0x283D: no body, to node 3 sub-address 0.
void PostDone() {
    PERS_Request m{};
    m.header = OS_Message{sizeof m, PERS_MSG_ALERT_DONE, OS_MSG_KIND_QUEUED};
    m.address = PERS_NodeAddress{kDoneNode, 0, OS_GetLocalNodeId(), OS_GetLocalSubAddress()};
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

// The players' done callback: once neither runs, both stop and 0x283D goes.
void Done(Player*) {
    // Callers set their own player idle before CallDone, so this test sees only the other player.
    // If player 0 times out while player 1 still plays, nothing is sent; player 1's own end then
    // sends the one notice.
    if (AnyRunning()) return;
    StopBoth();
    PostDone();
}

// Returns whether the pattern was taken.
bool Start(Player* p, const Pattern& pattern, uint32_t delay_ms) {
    if (Bad(p, kErrStart, SYSERR_CALLER())) return false;
    if (p->outer_timer == nullptr || p->inner_timer == nullptr) {
        SYSERR_Report(kErrStartTimer, SYSERR_HERE(), OS_PtrToU32(p), 0);
        return false;
    }
    // A busy player gives way only to an equal or lower id. While id 4 plays, a request for id 7
    // is refused and ids 4 and 2 replace it. The id left in an idle player is not looked at.
    if (p->outer != PERS_ALERT_IDLE && p->id < pattern.id) return false;
    // Both timers stop before the pattern fields change, so that no phase of the old pattern is
    // timed with the new values.
    OS_TimerStop(p->outer_timer);
    OS_TimerStop(p->inner_timer);
    p->id = pattern.id;
    p->on_ms = pattern.on_ms;
    p->off_ms = pattern.off_ms;
    p->repetitions = pattern.repetitions;
    p->pause_ms = pattern.pause_ms;
    // With a delay, the hook switch is not looked at now but when the delay ends, in
    // OuterExpiredInTask, so its position at that moment decides.
    if (delay_ms != 0) {
        p->delay_ms = delay_ms;
        SetOuter(p, PERS_ALERT_DELAY);
        return true;
    }
    if (p->hook_check != 0 && HookActive()) {
        // With the hook active the alert is ended unplayed, but still through CallDone, so that
        // whoever waits for 0x283D gets it.
        SetOuter(p, PERS_ALERT_IDLE);
        CallDone(p);
    } else {
        SetOuter(p, PERS_ALERT_PLAYING);
    }
    return p->duration_ms == 0 || p->duration_ms > 1000;
}

// ---------------------------------------------------------------- timers

struct TimerCall {
    uint32_t player;
};

void OuterExpiredInTask(void* payload) {
    TimerCall c;
    std::memcpy(&c, payload, sizeof c);
    auto* p = OS_U32ToPtr<Player>(c.player);
    if (Bad(p, kErrOuterExpiry, SYSERR_HERE())) return;
    if (OS_TimerIsRunning(p->outer_timer)) return;  // restarted after this expiry was posted
    switch (p->outer) {
        case PERS_ALERT_DELAY:
            if (p->hook_check != 0 && HookActive()) {
                // Idle must be recorded before CallDone. Otherwise Done would still find this
                // player running and send no notice.
                SetOuter(p, PERS_ALERT_IDLE);
                CallDone(p);
            } else {
                SetOuter(p, PERS_ALERT_PLAYING);
            }
            break;
        case PERS_ALERT_PLAYING:
            SetOuter(p, PERS_ALERT_IDLE);
            CallDone(p);
            break;
        // A stop that came between the expiry and this call has left the player idle, and there is
        // nothing to do.
        default: break;
    }
}

void InnerExpiredInTask(void* payload) {
    TimerCall c;
    std::memcpy(&c, payload, sizeof c);
    auto* p = OS_U32ToPtr<Player>(c.player);
    if (Bad(p, kErrInnerExpiry, SYSERR_HERE())) return;
    // The same guard as for the outer timer: a running timer means a newer phase has started, and
    // this expiry belongs to the one before.
    if (OS_TimerIsRunning(p->inner_timer)) return;
    switch (p->inner) {
        case PERS_ALERT_ON_PHASE:
            // With an off time of 0 nothing follows the on phase: the output stays on, with no
            // phase timer running, until the outer machine stops it.
            if (p->off_ms != 0) SetInner(p, PERS_ALERT_OFF_PHASE);
            break;
        case PERS_ALERT_OFF_PHASE:
            // With 3 repetitions, left goes 3, 2, 1, 0 at the ends of the off phases, giving three
            // on/off pairs and then the pause. With 0 repetitions the else branch is taken each
            // time, and the pattern blinks on without a pause.
            if (p->left != 0) {
                --p->left;
                SetInner(p, p->left == 0 ? PERS_ALERT_PAUSE : PERS_ALERT_ON_PHASE);
            } else {
                SetInner(p, PERS_ALERT_ON_PHASE);
            }
            break;
        case PERS_ALERT_PAUSE:
            p->left = p->repetitions;
            SetInner(p, PERS_ALERT_ON_PHASE);
            break;
        default: break;
    }
}

// Timer context: only posts.
void PostExpiry(OS_CallFunction* fn, uint32_t player) {
    auto* c = static_cast<TimerCall*>(OS_AllocCallMsg(OS_TASK_PERS, fn, sizeof(TimerCall)));
    // The payload is filled between allocating and sending. OS_SendCallMsg takes only the task,
    // not the block, so the two calls belong together as a pair.
    c->player = player;
    OS_SendCallMsg(OS_TASK_PERS);
}
void OuterExpired(uint32_t* player) { PostExpiry(OuterExpiredInTask, *player); }
void InnerExpired(uint32_t* player) { PostExpiry(InnerExpiredInTask, *player); }

// ---------------------------------------------------------------- configuration

uint32_t Param(DB_ParamId id, uint32_t entry) {
    // A missing value reads as 0, which the lookups take as "no pattern".
    if (!DB_ParamExists(nullptr, id, entry)) return 0;
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

// Start delay and duration of an output from table 0x0134 (entries 0 and 1).
void ReadTiming(uint32_t output, uint32_t* delay_ms, uint32_t* duration_ms) {
    *delay_ms = PERS_ALERT_DEFAULT_DELAY_MS;
    *duration_ms = PERS_ALERT_DEFAULT_DURATION_MS;
    if (!DB_IsLoaded(1)) return;
    for (uint32_t entry = 0; entry < 2; ++entry) {
        // Existence is tested apart from the value because Param gives 0 for a missing entry, and
        // 0 is also the number of the first output. The delay is 500 ms longer than configured: 2
        // seconds become 2500 ms.
        if (!DB_ParamExists(nullptr, kTimingOutput, entry) || Param(kTimingOutput, entry) != output) continue;
        *delay_ms = Param(kTimingDelay, entry) * 1000 + 500;
        *duration_ms = Param(kTimingDuration, entry) * 1000;
        return;
    }
}

// The link parameter (table 0x0115) naming the pattern entry of a kind.
DB_ParamId KindLink(uint32_t kind) {
    switch (kind) {
        case 3: case 18: return 0x011530;
        case 4: case 6: return 0x01152D;
        case 5: return 0x01152F;
        case 11: return 0x01152C;
        case 12: return 0x01152E;
        default: return 0x01152B;
    }
}

uint32_t PatternIdOf(uint32_t kind, uint32_t entry, uint32_t output) {
    switch (kind) {
        // Kinds 1 and 2 hold the pattern id directly, one parameter per output.
        case 1: return Param(output == 0 ? 0x011565 : 0x011566, entry);
        case 2: return Param(output == 0 ? 0x011567 : 0x011568, entry);
        // These kinds use the fixed id 1. As 0 means no pattern, it is the lowest id in use and
        // replaces whatever is playing.
        case 14: case 15: case 16: return 1;
        default: {
            // The remaining kinds take two steps: the entry's link parameter gives a row of table
            // 0x0133, and that row holds one pattern id per output.
            const uint32_t link = Param(KindLink(kind), entry);
            return Param(output == 0 ? 0x013302 : 0x013303, link);
        }
    }
}

// The pattern of (kind, entry, output); false when there is none.
bool LookUp(uint32_t kind, uint32_t entry, uint32_t output, Pattern* out) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(kErrPatternDb, kind, SYSERR_CALLER());
    const uint32_t id = PatternIdOf(kind, entry, output);
    // This must come before the search: a row whose id is missing reads as 0 and would otherwise
    // match.
    if (id == 0) return false;
    uint32_t rows = DB_GetEntryCount(nullptr, kPatternTable);
    if (rows > kPatternRows) rows = kPatternRows;
    for (uint32_t j = 0; j < rows; ++j) {
        // The first row with this output and id wins; later duplicates are ignored.
        if (Param(kPatternOutput, j) != output || Param(kPatternId, j) != id) continue;
        out->id = static_cast<uint16_t>(id);
        // The times are kept in 16 bits, so stored values up to 6553 (65530 ms) fit.
        out->on_ms = static_cast<uint16_t>(Param(kPatternOn, j) * 10);
        out->off_ms = static_cast<uint16_t>(Param(kPatternOff, j) * 10);
        out->repetitions = static_cast<uint16_t>(Param(kPatternRepetitions, j));
        out->pause_ms = static_cast<uint16_t>(Param(kPatternPause, j) * 10);
        return true;
    }
    return false;
}

Player* Create(uint32_t output, uint32_t function, uint8_t hook_check) {
    auto* p = static_cast<Player*>(OS_Malloc(sizeof(Player)));
    // Zeroing also sets the states, since idle and off are both 0.
    std::memset(p, 0, sizeof *p);
    p->magic = PERS_ALERT_MAGIC;
    p->function = function;
    p->done = Done;
    p->hook_check = hook_check;
    ReadTiming(output, &p->delay_ms, &p->duration_ms);
    p->outer_timer = OS_TimerCreateWithArg(OuterExpired, OS_PtrToU32(p));
    p->inner_timer = OS_TimerCreateWithArg(InnerExpired, OS_PtrToU32(p));
    return p;
}

// ---------------------------------------------------------------- requests

// The configured start delays, kept apart from the delay a start stores.
uint32_t g_delay[2] = {PERS_ALERT_DEFAULT_DELAY_MS, PERS_ALERT_DEFAULT_DELAY_MS};

void Request(uint32_t kind, uint32_t entry, uint32_t order) {
    // Both flags start afresh with each request, so only events that arrive after it can count
    // towards stopping the new alert.
    g.event_flag = 0;
    g.wake_flag = 0;
    bool started = false;
    Pattern pattern{};
    // Kind 15 leaves out output 0 and kind 14 leaves out output 1; kind 16 may use both.
    if (kind != 15 && g.players[0] != nullptr && LookUp(kind, entry, 0, &pattern)) {
        uint32_t delay = g_delay[0];
        if (kind >= 14 && kind <= 16 && order == 2) {
            // Order 2 shortens output 0's wait by output 1's delay, with 500 ms left over: delays
            // of 3500 and 1500 ms give 2500 ms. The comparison keeps the unsigned difference from
            // wrapping when output 1's delay is the longer one.
            delay = g_delay[1] < g_delay[0] ? g_delay[0] - g_delay[1] + 500 : 500;
        }
        started = Start(g.players[0], pattern, delay) || started;
    }
    if (kind != 14 && g.players[1] != nullptr && LookUp(kind, entry, 1, &pattern)) {
        // Start stands before the `||` so that it runs even when player 0 has already started.
        started = Start(g.players[1], pattern, g_delay[1]) || started;
    }
    if (started) RDS_AnnounceAlertEvent();
}

const uint8_t* Raw(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }

// 0x2C04 and 0x2C34 carry their words in the sender's byte order, after the
// address block.
uint32_t NativeU32(const OS_Message* msg, uint32_t at) {
    uint32_t v = 0;
    if (at + 4 <= msg->length) std::memcpy(&v, Raw(msg) + at, 4);
    return v;
}
uint16_t NativeU16(const OS_Message* msg, uint32_t at) {
    uint16_t v = 0;
    if (at + 2 <= msg->length) std::memcpy(&v, Raw(msg) + at, 2);
    return v;
}
uint32_t U32At(const OS_Message* msg, uint32_t at) { return at + 4 <= msg->length ? be::Get32(Raw(msg) + at) : 0; }

void StopRule(const OS_Message* msg) {
    // With nothing playing, events are ignored and leave the flags alone.
    if (!AnyRunning()) return;
    switch (msg->number) {
        case PERS_MSG_RADIO_EVENT: {
            if (msg->length < 20) break;
            const uint32_t kind = U32At(msg, 12);
            const uint32_t sub = U32At(msg, 16);
            if (kind == 0 || kind == 4 || kind == 7) {
                StopBoth();
            } else if (kind == 1 && (sub == 5 || sub == 25)) {
                // These events do not stop the alert by themselves: a 0x1C04 must also arrive,
                // before or after. The last line of this function acts once both flags are set.
                g.event_flag = 1;
            } else if (kind == 1 && sub == 6) {
                StopBoth();
            } else if (kind == 2) {
                g.event_flag = 1;
            } else if (kind == 6 && sub != 32) {
                StopBoth();
            }
            break;
        }
        case 0x1C49:
            if (msg->length >= 20 && U32At(msg, 16) == 16) StopBoth();
            break;
        case 0x1C04: g.wake_flag = 1; break;
        default: break;
    }
    if (g.event_flag != 0 && g.wake_flag != 0) StopBoth();
}

}  // namespace

extern "C" {

void PERS_AlertInit(void) {
    // A second call without a reset would replace the players while timers still refer to the
    // first pair.
    if (g.players[0] != nullptr || g.players[1] != nullptr) SYSERR_Fatal(kErrInitTwice, 0, SYSERR_CALLER());
    const uint8_t hook_check = DB_IsLoaded(1) ? static_cast<uint8_t>(Param(kHookCheck, 0) & 1) : 0;
    g.players[0] = Create(0, PERS_ALERT_OUTPUT0_FUNCTION, hook_check);
    g.players[1] = Create(1, PERS_ALERT_OUTPUT1_FUNCTION, hook_check);
    // Saved here because Start overwrites a player's own delay_ms with the delay of each request.
    g_delay[0] = g.players[0]->delay_ms;
    g_delay[1] = g.players[1]->delay_ms;
    g.enabled = 0;
}

void PERS_AlertHandleMessage(const OS_Message* msg) {
    switch (msg->number) {
        case PERS_MSG_ALERT_TOGGLE:
            if (g.enabled != 0) {
                PERS_AlertDisable();
            } else {
                PERS_AlertEnable();
            }
            break;
        case PERS_MSG_ALERT_REQUEST:
            // The request is dropped while alerts are disabled. PERS_MSG_ALERT_PLAY below has no
            // such condition, and carries its entry at byte 20 instead of 24.
            if (g.enabled != 0 && msg->length >= 26) {
                Request(NativeU32(msg, 12), NativeU16(msg, 24), NativeU32(msg, 16));
            }
            break;
        case PERS_MSG_ALERT_PLAY:
            if (msg->length >= 22) Request(NativeU32(msg, 12), NativeU16(msg, 20), NativeU32(msg, 16));
            break;
        case PERS_MSG_ALERT_CALL_INDICATION: {
            if (g.enabled == 0 || msg->length < 420) break;
            const uint32_t cls = U32At(msg, 8);
            const uint32_t type = U32At(msg, 12);
            const uint32_t status = U32At(msg, 20);
            if (cls != 3 || status != 0 || (type != 0 && type != 6)) break;
            // Type 0 becomes kind 1 and type 6 kind 2. The entry is taken from the last two bytes
            // of the message, wherever its length puts them.
            Request(type == 0 ? 1 : 2, be::Get16(Raw(msg) + msg->length - 2), U32At(msg, 16));
            break;
        }
        default: break;
    }
    StopRule(msg);
    // A request that started nothing (disabled, too short, no pattern) is answered at once, so its
    // sender is not left waiting. When a player runs, the notice is left to Done.
    if (msg->number == PERS_MSG_ALERT_REQUEST && !AnyRunning()) PostDone();
}

void PERS_AlertEnable(void) {
    g.enabled = 1;
    PERS_PostSystemNotice(kNoticeKind, 0, 0, 1);
    // PERS_AccStartupIndications reads this item at the next start and enables the alerts again if
    // it is set.
    NV_SaveItem53(1);
}

void PERS_AlertDisable(void) {
    g.enabled = 0;
    // A running alert is cut off at once, without a 0x283D.
    StopBoth();
    PERS_PostSystemNotice(kNoticeKind, 1, 0, 1);
    NV_SaveItem53(0);
}

uint32_t PERS_AlertIsDisabled(void) { return g.enabled == 0 ? 1 : 0; }

void PERS_AlertRestartAll(uint32_t active) {
    if (active == 0) return;
    for (Player* p : g.players) {
        if (p == nullptr) continue;
        if (Bad(p, kErrRestart, SYSERR_HERE())) continue;
        // A player still in its start delay is left alone: it checks the hook switch itself when
        // the delay ends.
        if (p->outer != PERS_ALERT_PLAYING || p->hook_check == 0) continue;
        SetOuter(p, PERS_ALERT_IDLE);
        CallDone(p);
    }
}

void PERS_AlertStopAll(void) { StopBoth(); }

// ---- tests

uint32_t PERS_AlertOuterForTest(uint32_t player, uint32_t* inner) {
    // An index above 1 gives a null player, which then reads as 0 for both states.
    const Player* p = player < 2 ? g.players[player] : nullptr;
    if (inner != nullptr) *inner = Valid(p) ? p->inner : 0;
    return Valid(p) ? p->outer : 0;
}

// The players belonged to an earlier boot's heap: forgotten, not freed.
void PERS_AlertResetForTest(void) {
    g = Module{};
    g_delay[0] = PERS_ALERT_DEFAULT_DELAY_MS;
    g_delay[1] = PERS_ALERT_DEFAULT_DELAY_MS;
}

}  // extern "C"
