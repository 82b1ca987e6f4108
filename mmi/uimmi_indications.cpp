// Indications: the request path from any task, the chain walk, the
// function requests to the "PERS task" and the seven LED channels with their
// 100 ms refresh. Everything after the call-message runs in the
// "UIMMI_ENGINE task"; senders only build and post records.
#include "mmi/uimmi_indications.h"

#include <cstring>

#include "drivers/panel_ind.h"
#include "mmi/display/uimmi_tones.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_leds.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"

namespace {

constexpr uint16_t kMsgFunctionRequest = 0x1CA0;
constexpr uint16_t kMsgLedChannelState = 0x1CE6;
constexpr uint32_t kFunctionRequestBytes = 28;
constexpr uint32_t kLedStateBytes = 28;
constexpr uint32_t kLedStateKind = 9;
constexpr uint16_t kEvtRestoreDone = 0x8404;

// The indication LED table of the user-interface database (entry = LED code).
constexpr uint32_t kUiDb = 2;
constexpr DB_ParamId kLedClass = 0x20300;     // 16 bits, 0..3
constexpr DB_ParamId kLedUnits = 0x20301;     // 32 bits
constexpr DB_ParamId kLedChannel = 0x20302;   // 16 bits, 0..6
// Upper bound for the class read from the database, because the refresh uses the stored class as
// an index into kClasses without a further check.
constexpr uint32_t kHighestClass = 3;

constexpr uint32_t kRefreshMs = 100;
// One unit keeps a request at the head for 5 refresh periods of 100 ms. With 4 units the countdown
// starts at 20, about 2 s, while the LED itself is given 4 x 250 = 1000 ms.
constexpr uint32_t kPeriodsPerUnit = 5;  // units x 500 ms of channel time
constexpr uint32_t kMsPerUnit = 250;     // units x 250 ms of LED time

// The LED state each channel drives.
constexpr uint32_t kChannelLed[UIMMI_LED_CHANNELS] = {8, 7, 6, 0, 1, 2, 3};

struct PatternClass {
    uint32_t on_ms;
    uint32_t off_ms;
};
// Indexed by class. On and off time add up to 4000, 1700 and 600 ms for classes 1 to 3.
constexpr PatternClass kClasses[kHighestClass + 1] = {{200, 0}, {100, 3900}, {100, 1600}, {100, 500}};

// One queued LED request (heap node).
struct UIMMI_LedRequest {
    OS_Ptr32<UIMMI_LedRequest> next;
    uint32_t id;
    // The full lifetime, which is not counted down here: SetHead copies it to the channel, so a
    // request pushed back by a lower id starts afresh when it returns to the head.
    uint32_t countdown;     // refresh periods, 0 = no expiry
    // The cast in Insert keeps 16 bits, so up to 262 units (65500 ms) fit.
    uint16_t duration_ms;   // for the LED, 0 = lit until switched off
    uint16_t reserved;
    uint32_t pattern_class;
};
static_assert(sizeof(UIMMI_LedRequest) == 20);

// A channel owns the heap nodes in its list. Only the head's lifetime runs; the requests behind it
// wait with theirs untouched.
struct UIMMI_LedChannel {
    UIMMI_LedRequest* head;  // sorted by ascending id; the head is shown
    uint32_t countdown;
    uint8_t reload;
    // Set when the head ran out in this refresh, to tell that case from a switch-off.
    uint8_t expired;
    // The starting 0 differs from the "nothing" value, so the first refresh of an empty channel
    // still switches its LED off and reports it.
    uint32_t shown;  // 203 nothing; 0 until the first refresh
};

struct State {
    UIMMI_LedChannel channels[UIMMI_LED_CHANNELS] = {};
    uint8_t pending_add[UIMMI_INDICATION_COUNT] = {};
    uint8_t pending_remove[UIMMI_INDICATION_COUNT] = {};
    // One bit per reason; the refresh drives LEDs only while all bits are clear.
    uint32_t suppression = 0;
    uint8_t allowed = 0;
    uint8_t gated_open = 1;
    uint8_t report = 0;
    uint32_t exclusive = UIMMI_INDICATION_NONE;
};
State g;
OS_Timer* g_refresh_timer = nullptr;
UIMMI_IndicationRequestObserver* g_observer = nullptr;

bool InGatedGroup(uint32_t id) { return id >= 54 && id <= 61; }

UIMMI_LedRequest* Next(const UIMMI_LedRequest* r) { return r->next.get(); }

// ---- messages to the "PERS task"

void ReportChannel(uint32_t channel, uint32_t state) {
    if (g.report == 0) return;
    uint8_t m[kLedStateBytes] = {};
    auto* head = reinterpret_cast<OS_Message*>(m);
    head->length = kLedStateBytes;
    head->number = kMsgLedChannelState;
    head->kind = 0;
    const uint8_t own = OS_GetLocalNodeId();
    m[8] = own;
    m[9] = 0;
    m[10] = own;
    m[11] = 0;
    be::Put32(m + 12, kLedStateKind);
    be::Put32(m + 16, channel);
    be::Put32(m + 20, state);
    be::Put32(m + 24, 0);
    OS_PostMessage(OS_TASK_PERS, head);
}

// ---- channel lists

void SetHead(UIMMI_LedChannel& c, UIMMI_LedRequest* head) {
    c.head = head;
    // A new head starts with its full lifetime. Freeing the old head is left to the caller.
    c.countdown = head != nullptr ? head->countdown : 0;
    c.reload = 1;
}

// Keeps the list sorted and each id in it once, so the lowest id has priority. If 54 is the head
// and 26 arrives on the same channel, 26 becomes the head and 54 waits behind it.
void Insert(UIMMI_LedChannel& c, uint32_t id, uint32_t units, uint32_t pattern_class) {
    UIMMI_LedRequest* prev = nullptr;
    UIMMI_LedRequest* r = c.head;
    while (r != nullptr && r->id < id) {
        prev = r;
        r = Next(r);
    }
    if (r != nullptr && r->id == id) {
        // Already queued: a head request restarts its lifetime.
        if (r == c.head) c.countdown = r->countdown;
        return;
    }
    auto* n = static_cast<UIMMI_LedRequest*>(OS_Malloc(sizeof(UIMMI_LedRequest)));
    n->next = r;
    n->id = id;
    n->countdown = units * kPeriodsPerUnit;
    n->duration_ms = static_cast<uint16_t>(units * kMsPerUnit);
    n->reserved = 0;
    n->pattern_class = pattern_class;
    if (prev == nullptr) {
        SetHead(c, n);
    } else {
        prev->next = n;
    }
}

bool Holds(const UIMMI_LedChannel& c, uint32_t id) {
    for (const UIMMI_LedRequest* r = c.head; r != nullptr; r = Next(r)) {
        if (r->id == id) return true;
    }
    return false;
}

void Unlink(UIMMI_LedChannel& c, uint32_t id) {
    UIMMI_LedRequest* prev = nullptr;
    UIMMI_LedRequest* r = c.head;
    while (r != nullptr) {
        // Read before OS_Free ends the node's life. prev moves only past nodes that stay.
        UIMMI_LedRequest* next = Next(r);
        if (r->id == id) {
            if (prev == nullptr) {
                SetHead(c, next);
            } else {
                prev->next = next;
            }
            OS_Free(r);
        } else {
            prev = r;
        }
        r = next;
    }
}

// Leaves shown alone, so the next refresh finds an empty channel that still shows an id and,
// unless suppressed, switches the LED off.
void FreeList(UIMMI_LedChannel& c) {
    UIMMI_LedRequest* r = c.head;
    while (r != nullptr) {
        UIMMI_LedRequest* next = Next(r);
        OS_Free(r);
        r = next;
    }
    c.head = nullptr;
    c.countdown = 0;
}

// One period of a channel; true when its head request ran out by itself.
bool ChannelTick(UIMMI_LedChannel& c) {
    if (c.head == nullptr) {
        c.reload = 0;
        return false;
    }
    // A zero countdown means no expiry and has to be tested before the decrement, which would wrap
    // it to the largest value.
    if (c.countdown == 0) return false;
    if (--c.countdown != 0) return false;
    UIMMI_LedRequest* gone = c.head;
    const uint32_t id = gone->id;
    // The node has to be off the list before UIMMI_RestoreAfterIndication runs, as that returns at
    // once for an LED id that is still queued. The id is saved first because the node is gone by
    // then.
    SetHead(c, Next(gone));
    OS_Free(gone);
    UIMMI_RestoreAfterIndication(id);
    return true;
}

void RefreshTimerExpired(void) {
    // The refresh runs in the engine task; the expiry only posts it. The
    // word is unused (an empty call-message is refused).
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, &UIMMI_LedRefreshTick, 4);
    std::memset(p, 0, 4);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

void RunRecord(void* payload) {
    UIMMI_IndicationRecord r;
    std::memcpy(&r, payload, sizeof r);
    UIMMI_OnIndicationRecord(&r);
}

uint32_t ReadLedField(DB_ParamId id, uint32_t code, uint32_t width) {
    return DB_ReadParam(nullptr, id, code, 0, width, 0, 0);
}

}  // namespace

extern "C" {

// ---- any task

void UIMMI_SetIndication(uint8_t on, uint32_t id, uint32_t quiet) {
    // The observer also sees requests that the next line drops because the engine is still
    // starting. Dropped requests are not repeated later.
    if (g_observer != nullptr) g_observer("UIMMI_SetIndication", on, id, quiet);
    if (UIMMI_GetEngineState() == UIMMI_ENGINE_STARTING) return;
    UIMMI_IndicationRecord r{};
    r.kind = UIMMI_IND_KIND_INDICATION;
    r.word8 = id;
    r.on = on;
    r.quiet = quiet;
    UIMMI_PostIndicationRecord(&r);
}

// The record travels by value in the call-message, so the caller's own may live on the stack.
// RunRecord copies out the same number of bytes.
void UIMMI_PostIndicationRecord(const UIMMI_IndicationRecord* record) {
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, &RunRecord, sizeof(UIMMI_IndicationRecord));
    std::memcpy(p, record, sizeof(UIMMI_IndicationRecord));
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

// Switching on an exclusive id first switches off the remembered one: with 149 remembered, a
// request for 152 posts off for 149, then on for 152. The id is remembered when the request is
// made, not when the engine task acts on it. Other ids pass straight through.
void UIMMI_SetExclusiveIndication(uint8_t on, uint32_t id, uint32_t quiet) {
    if (g_observer != nullptr) g_observer("UIMMI_SetExclusiveIndication", on, id, quiet);
    if (UIMMI_IsExclusiveIndication(id) == 0) {
        UIMMI_SetIndication(on, id, quiet);
        return;
    }
    if (on != 0) {
        if (UIMMI_IsExclusiveIndication(g.exclusive) != 0) UIMMI_SetIndication(0, g.exclusive, 1);
        g.exclusive = id;
        UIMMI_SetIndication(1, id, quiet);
    } else {
        // An exclusive switch-off empties the memory even when id is not the remembered one.
        g.exclusive = UIMMI_INDICATION_NONE;
        UIMMI_SetIndication(0, id, quiet);
    }
}

void UIMMI_ClearExclusiveIndication(void) {
    const uint32_t id = g.exclusive;
    g.exclusive = UIMMI_INDICATION_NONE;
    // Ids 168 and 169 are forgotten here but stay on. An empty memory fails the exclusive test, so
    // nothing is posted.
    if (id == 168 || id == 169 || UIMMI_IsExclusiveIndication(id) == 0) return;
    UIMMI_SetIndication(0, id, 1);
}

void UIMMI_IndicationOn(uint32_t id) { UIMMI_SetIndication(1, id, 0); }
void UIMMI_IndicationOff(uint32_t id) { UIMMI_SetIndication(0, id, 0); }

// ---- engine task: records

void UIMMI_OnIndicationRecord(const UIMMI_IndicationRecord* record) {
    switch (record->kind) {
        case UIMMI_IND_KIND_INDICATION: UIMMI_ApplyIndicationRecord(record); break;
        case UIMMI_IND_KIND_TRIGGER: UIMMI_ApplyFunctionTrigger(record); break;
        default: break;
    }
}

void UIMMI_ApplyIndicationRecord(const UIMMI_IndicationRecord* record) {
    const uint32_t id = record->word8;
    const uint8_t on = record->on != 0 ? 1 : 0;
    if (on != 0) {
        // Only switch-on requests are filtered, so an indication lit before a restriction can
        // still be ended. Without permission only id 14 passes. With permission and the gate
        // closed, 55 is dropped and 62 passes.
        const bool pass = g.allowed != 0 ? (!InGatedGroup(id) || g.gated_open != 0) : id == 14;
        if (!pass) return;
    }
    UIMMI_ApplyIndicationChain(id, on, record->quiet);
}

// Applies the request to id and then to the ids after it until a row has kind 0. Kind 1 passes the
// state on, 2 switches the next id off, 3 gives it the opposite of the request: switching 20 on
// switches 21 off, and switching 20 off switches 21 on.
void UIMMI_ApplyIndicationChain(uint32_t id, uint8_t on, uint32_t quiet) {
    uint8_t state = on;
    while (id < UIMMI_INDICATION_COUNT) {
        if (state != 0) {
            UIMMI_IndicationOutputOn(id, quiet);
        } else {
            UIMMI_IndicationOutputOff(id, quiet);
        }
        const uint32_t kind = UIMMI_GetIndicationChain(id);
        if (kind == 0) break;
        if (kind == 2) state = 0;
        // Derived from on and not from state, so two rows of kind 3 in a row do not flip back: 143
        // on switches both 144 and 145 off.
        if (kind == 3) state = on != 0 ? 0 : 1;
        ++id;
    }
}

void UIMMI_ApplyFunctionTrigger(const UIMMI_IndicationRecord* record) {
    uint16_t code1 = 0;
    uint16_t code2 = 0;
    switch (record->sub_kind) {
        case 1:
            code1 = UIMMI_TriggerFirstCode(record);
            code2 = UIMMI_TriggerSecondCode(record);
            break;
        case 2: case 4: case 5: case 6: case 7: case 10:
            code1 = UIMMI_TriggerFirstCode(record);
            break;
        // This sub-kind keeps its only code in the second slot of the record but sends it as the
        // first code.
        case 3: code1 = UIMMI_TriggerSecondCode(record); break;
        case 8:
            // The word at 8 is a 32-bit value here; its low half is the code.
            code1 = static_cast<uint16_t>(record->word8 & 0xFFFF);
            code2 = record->flag;
            break;
        default: break;
    }
    if (record->on != 0) {
        // Any non-zero quiet drops the start of a trigger, while UIMMI_IndicationOutputOn looks
        // for exactly 1. A stop is sent in either case.
        if (g.allowed == 0 || record->quiet != 0) return;
        UIMMI_SendIndicationFunctionRequest(UIMMI_IND_KIND_TRIGGER, record->sub_kind, code1, code2,
                                            UIMMI_IND_ACTION_START);
    } else {
        UIMMI_SendIndicationFunctionRequest(UIMMI_IND_KIND_TRIGGER, record->sub_kind, code1, code2,
                                            UIMMI_IND_ACTION_STOP);
    }
}

void UIMMI_SendIndicationFunctionRequest(uint32_t kind, uint32_t sub_kind, uint16_t code1, uint16_t code2,
                                         uint32_t action) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(kFunctionRequestBytes, kMsgFunctionRequest, PERS_NodeAddress{own, 0, own, 0});
    const UIMMI_ToneRequest request{kind, sub_kind, code1, code2, action};
    UIMMI_EncodeToneRequest(&request, p);
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

// ---- engine task: one id

void UIMMI_IndicationOutputOn(uint32_t id, uint32_t quiet) {
    // quiet silences the function request only; the LED is requested regardless.
    if (quiet != 1) UIMMI_IndicationFunctionStart(id);
    if (UIMMI_GetIndicationOutputFlag(id) == 1) UIMMI_LedRequestAdd(id);
}

// quiet has no effect here: the stop goes out even when the start was silenced.
void UIMMI_IndicationOutputOff(uint32_t id, uint32_t /*quiet*/) {
    UIMMI_IndicationFunctionStop(id);
    if (UIMMI_GetIndicationOutputFlag(id) == 1) UIMMI_LedRequestRemove(id);
}

void UIMMI_IndicationFunctionStart(uint32_t id) {
    // The "none" id is tested first, because looking it up would report an error.
    if (id == UIMMI_INDICATION_NONE || UIMMI_GetIndicationTone(id) == 0) return;
    // The request carries the indication id, not the function number from the table.
    UIMMI_SendIndicationFunctionRequest(UIMMI_IND_KIND_INDICATION, 0, static_cast<uint16_t>(id), 0xFFFF,
                                        UIMMI_IND_ACTION_START);
}

void UIMMI_IndicationFunctionStop(uint32_t id) {
    if (id == UIMMI_INDICATION_NONE || UIMMI_GetIndicationTone(id) == 0) return;
    UIMMI_SendIndicationFunctionRequest(UIMMI_IND_KIND_INDICATION, 0, static_cast<uint16_t>(id), 0xFFFF,
                                        UIMMI_IND_ACTION_STOP);
}

// ---- engine task: LED requests

void UIMMI_LedRequestAdd(uint32_t id) {
    if (id >= UIMMI_INDICATION_COUNT) return;
    const uint16_t code = UIMMI_GetIndicationDisplayRow(id);
    if (code == UIMMI_LED_CODE_NONE || !DB_IsLoaded(kUiDb)) return;
    const uint32_t channel = ReadLedField(kLedChannel, code, 16);
    if (channel >= UIMMI_LED_CHANNELS) return;
    // Ids 11..13 queue even without their LED (one chain that keeps its
    // channel for the requests behind it).
    if (UIMMI_IsLedFitted(kChannelLed[channel]) == 0 && (id < 11 || id > 13)) return;
    const uint32_t pattern_class = ReadLedField(kLedClass, code, 16);
    if (pattern_class > kHighestClass) return;
    // Zero units give a countdown and a duration of 0, so the request stays until it is removed.
    const uint32_t units = ReadLedField(kLedUnits, code, 32);
    if (g.pending_add[id] == 0) Insert(g.channels[channel], id, units, pattern_class);
    // A new switch-on cancels a removal that still waits for the refresh.
    g.pending_remove[id] = 0;
}

void UIMMI_LedRequestRemove(uint32_t id) {
    if (id >= UIMMI_INDICATION_COUNT) return;
    for (UIMMI_LedChannel& c : g.channels) {
        if (!Holds(c, id)) continue;
        // On a dark channel, an on and off between two refreshes would never light the LED if the
        // node went at once. Instead the refresh lights it, its closing loop calls this function
        // again, and as shown now holds an id the node is unlinked; the following refresh switches
        // the LED off.
        if (c.head != nullptr && c.shown == UIMMI_INDICATION_NONE) {
            // Not shown yet: it shows for one refresh and goes at the next.
            g.pending_remove[id] = 1;
            continue;
        }
        Unlink(c, id);
        // The battery alert comes back at the next refresh.
        g.pending_add[id] = id == 134 ? 1 : 0;
    }
}

bool UIMMI_IsLedRequestQueued(uint32_t id) {
    for (const UIMMI_LedChannel& c : g.channels) {
        if (Holds(c, id)) return true;
    }
    return false;
}

void UIMMI_ClearLedRequests(void) { UIMMI_LedChannelsClear(); }

void UIMMI_LedChannelsClear(void) {
    for (UIMMI_LedChannel& c : g.channels) FreeList(c);
}

void UIMMI_LedChannelsRefresh(void) {
    // All channels tick before any LED is driven, because an expiry can queue requests on other
    // channels through the restore step. Those then show in the same pass.
    for (UIMMI_LedChannel& c : g.channels) c.expired = ChannelTick(c) ? 1 : 0;

    for (uint32_t ch = 0; ch < UIMMI_LED_CHANNELS; ++ch) {
        UIMMI_LedChannel& c = g.channels[ch];
        if (c.head != nullptr) {
            // An unchanged head is left alone, so its blink pattern is not restarted every 100 ms.
            if (c.head->id == c.shown) continue;
            c.shown = c.head->id;
            if (g.suppression != 0) continue;
            const PatternClass& pc = kClasses[c.head->pattern_class];
            UIMMI_LedOn(kChannelLed[ch], pc.on_ms, pc.off_ms, c.head->duration_ms);
            // Class plus 1, which leaves 0 free to report a dark channel.
            ReportChannel(ch, c.head->pattern_class + 1);
        } else if (c.shown != UIMMI_INDICATION_NONE) {
            c.shown = UIMMI_INDICATION_NONE;
            if (g.suppression != 0) continue;
            // A request that ran out leaves its LED to stop by itself.
            if (c.expired == 0) UIMMI_LedOff(kChannelLed[ch]);
            c.expired = 0;
            ReportChannel(ch, 0);
        }
    }

    // Runs after the display loop, so that a request waiting for removal has been shown once.
    // Removal comes before the add, which lets 134 leave and return in one pass.
    for (uint32_t id = 0; id < UIMMI_INDICATION_COUNT; ++id) {
        if (g.pending_remove[id] != 0) {
            g.pending_remove[id] = 0;
            UIMMI_LedRequestRemove(id);
        }
        if (g.pending_add[id] != 0) {
            // Cleared before the call, since UIMMI_LedRequestAdd inserts nothing while this flag
            // is set.
            g.pending_add[id] = 0;
            UIMMI_LedRequestAdd(id);
        }
    }
}

void UIMMI_LedRefreshTick(void* /*payload*/) {
    if (IND_GetFlag() == 0) return;  // stays stopped until the next start
    UIMMI_LedChannelsRefresh();
    // The next period is ordered only after the work is done, so slow refreshes do not pile up in
    // the engine's queue.
    OS_TimerStart(g_refresh_timer, kRefreshMs);
}

void UIMMI_RestoreAfterIndication(uint32_t id) {
    if (UIMMI_GetIndicationOutputFlag(id) == 1 && UIMMI_IsLedRequestQueued(id)) return;
    if (UIMMI_GetIndicationChain(id) == 2) {
        // Switch the following ids on quietly; the first whose own kind is
        // not 1 is the last one.
        for (uint32_t next = id + 1; next < UIMMI_INDICATION_COUNT; ++next) {
            UIMMI_IndicationOutputOn(next, 1);
            if (UIMMI_GetIndicationChain(next) != 1) break;
        }
    }
    if (id == 14) OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvtRestoreDone, 0);
}

void UIMMI_SetLedSuppression(uint8_t on, uint32_t bits) {
    if (bits == 0) return;
    if (on == 0) {
        g.suppression &= ~bits;
        return;
    }
    // Only the first reason has LEDs to switch off. The refresh has to run before the mask is set:
    // with a bit set it skips UIMMI_LedOff, and the LEDs would stay lit.
    if (g.suppression == 0) {
        UIMMI_LedChannelsClear();
        UIMMI_LedChannelsRefresh();
    }
    g.suppression |= bits;
}

// ---- engine task: flags

void UIMMI_IndicationsInit(void) {
    // Runs once per start, on a fresh heap: the lists start empty.
    for (UIMMI_LedChannel& c : g.channels) c = UIMMI_LedChannel{};
    std::memset(g.pending_add, 0, sizeof g.pending_add);
    std::memset(g.pending_remove, 0, sizeof g.pending_remove);
    UIMMI_LedsInit();
    for (uint32_t ch = 0; ch < UIMMI_LED_CHANNELS; ++ch) UIMMI_LedOff(kChannelLed[ch]);
    // From here on switch-on requests other than id 14 are dropped until UIMMI_AllowIndications is
    // called.
    g.allowed = 0;
    g.gated_open = 1;
    // The timer is created once; a repeated start reuses it.
    if (g_refresh_timer == nullptr) g_refresh_timer = OS_TimerCreateCall(&RefreshTimerExpired);
    OS_TimerStart(g_refresh_timer, kRefreshMs);
}

void UIMMI_AllowIndications(void) { g.allowed = 1; }
// Filters later switch-on requests only; what is already queued stays lit.
void UIMMI_RestrictIndications(void) { g.allowed = 0; }
uint8_t UIMMI_AreIndicationsAllowed(void) { return g.allowed; }
void UIMMI_OpenGatedIndications(void) { g.gated_open = 1; }
void UIMMI_CloseGatedIndications(void) { g.gated_open = 0; }
uint8_t UIMMI_AreGatedIndicationsOpen(void) { return g.gated_open; }

void UIMMI_SetLedReportEnabled(uint8_t on) { g.report = on; }
uint8_t UIMMI_IsLedReportEnabled(void) { return g.report; }

// Sends the state of each channel's head, even one that is not shown yet or is held back by
// suppression. Enable reporting first, or ReportChannel sends nothing.
void UIMMI_ReportAllLedChannels(void) {
    for (uint32_t ch = 0; ch < UIMMI_LED_CHANNELS; ++ch) {
        const UIMMI_LedChannel& c = g.channels[ch];
        ReportChannel(ch, c.head != nullptr ? c.head->pattern_class + 1 : 0);
    }
}

// ---- inspection

uint32_t UIMMI_GetLedChannelShownId(uint32_t channel) {
    return channel < UIMMI_LED_CHANNELS ? g.channels[channel].shown : UIMMI_INDICATION_NONE;
}
uint32_t UIMMI_GetLedChannelHeadId(uint32_t channel) {
    if (channel >= UIMMI_LED_CHANNELS || g.channels[channel].head == nullptr) return UIMMI_INDICATION_NONE;
    return g.channels[channel].head->id;
}
uint32_t UIMMI_GetLedChannelCountdown(uint32_t channel) {
    return channel < UIMMI_LED_CHANNELS ? g.channels[channel].countdown : 0;
}
uint32_t UIMMI_GetLedSuppressionMask(void) { return g.suppression; }
uint32_t UIMMI_GetRememberedExclusiveIndication(void) { return g.exclusive; }

void UIMMI_IndicationsResetForTest(void) {
    // The heap is reset with the test's boot; the nodes are not freed here.
    g = State{};
    g_refresh_timer = nullptr;
    UIMMI_SelectIndicationTable(1);
}

void UIMMI_SetIndicationObserverForTest(UIMMI_IndicationRequestObserver* observer) { g_observer = observer; }

}  // extern "C"
