// Key-press timing: key changes become press, release, short, long and hold
// actions (0x8401) on ten timed slots.
#include "mmi/uimmi_keytiming.h"

#include <cstdio>

#include <plat/hooks.h>

#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_handlers.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_progkeys.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Drives a small state machine per slot: a press picks an action mask, reports what is known at
// once and may start the slot's timer, and the release or the expiry, whichever comes first,
// decides between short and long. Expiries return to the engine task as messages, so the timer
// callback itself touches no slot. Keys 23 and 24 use neither masks nor timers and just mark their
// slot down or up. UIMMI_KeyTimingInit has to run before the first press, because it creates the
// timers that presses start.
constexpr uint32_t kUiDb = 2;
constexpr uint32_t kProgTable = 0x0F;
constexpr uint32_t kFirstProgKey = 17;
constexpr uint32_t kProgKeys = 6;
constexpr uint32_t kRegistryRows = 16;
constexpr uint32_t kNoSlot = UIMMI_KEY_TIMER_SLOTS;
constexpr uint32_t kSharedSlot = 2;
constexpr uint8_t kHolderNone = 12;
constexpr uint32_t kHolderFree = 2;

constexpr uint32_t kErrKey23NoSource = 469;
constexpr uint32_t kErrKeyNumber = 521;
constexpr uint32_t kErrReleasedFlag = 522;
constexpr uint32_t kErrMaskKey = 1109;
constexpr uint32_t kFatalNoUiDatabase = 1315;

constexpr uint16_t kEvKeyPressed = 0x8042;
constexpr uint16_t kEvKeyReleased = 0x8043;
constexpr uint16_t kEvKey24Released = 0x8044;
constexpr uint16_t kEvIndicationValue = 0x8046;
constexpr uint16_t kEvNoAction = 0x8400;
constexpr uint16_t kTimerMsgSize = 12;

// key, source and mask outlive the press: ReleaseStep compares against the first two, and MaskFor
// builds on the old mask for registered keys.
struct Slot {
    uint8_t state;
    uint8_t key;
    uint8_t source;
    // Cleared by each new press, so UIMMI_REPEAT_FIRST_MS is used once and UIMMI_REPEAT_NEXT_MS
    // for the repeats after it.
    uint32_t repeat_started;
    OS_Timer* timer;
    uint32_t mask;
};

struct RegistryRow {
    uint32_t key;
    uint8_t active;
};

struct Timing {
    Slot slots[UIMMI_KEY_TIMER_SLOTS];
    RegistryRow registry[kRegistryRows];
    uint8_t prog_enabled = 1;
    // 1 and 2 both count as free: 2 is the start value, 1 is left behind when the holder releases.
    uint32_t holder_state = kHolderFree;  // 0 held by holder_source
    uint32_t holder_source = kHolderNone;
};
Timing g;

const char* const kActionNames[] = {"press", "release", "short press", "long press", "hold"};

// Timer context: the expiry is handled in the engine task.
void SlotTimerExpired(uint32_t* arg) {
    alignas(4) uint8_t m[kTimerMsgSize] = {};
    const OS_Message head{kTimerMsgSize, UIMMI_MSG_KEY_TIMER, OS_MSG_KIND_QUEUED};
    __builtin_memcpy(m, &head, sizeof head);
    // arg points at the slot number given when the timer was created; UIMMI_KeyTimerExpired reads
    // it back from offset 8.
    be::Put16(m + 8, static_cast<uint16_t>(*arg));
    OS_PostMessage(OS_TASK_UIMMI_ENGINE, reinterpret_cast<const OS_Message*>(m));
}

void EngineEvent(uint16_t number) { OS_PostEvent(OS_TASK_UIMMI_ENGINE, number, 0); }

// 0x8401 to the engine's current state, named in the boot log.
void Report(uint32_t key, uint32_t action, uint8_t source, uint8_t extra) {
    alignas(4) uint8_t m[UIMMI_INPUT_SIGNAL_SIZE] = {};
    const OS_Message head{UIMMI_INPUT_SIGNAL_SIZE, UIMMI_MSG_INPUT_SIGNAL, OS_MSG_KIND_QUEUED};
    __builtin_memcpy(m, &head, sizeof head);
    be::Put32(m + UIMMI_INPUT_KEY_AT, key);
    be::Put32(m + UIMMI_INPUT_KIND_AT, action);
    m[UIMMI_INPUT_SOURCE_AT] = source;
    m[UIMMI_INPUT_MARK_AT] = extra;
    OS_PostMessage(OS_TASK_UIMMI_ENGINE, reinterpret_cast<const OS_Message*>(m));
    char line[40];
    std::snprintf(line, sizeof line, "key %u %s", static_cast<unsigned>(key),
                  action < 5 ? kActionNames[action] : "action");
    PLAT_BootLog(line);
}

// Programmable keys get a slot each (17 in slot 4 up to 22 in slot 9) and can therefore be timed
// side by side. Keys 25 to 27 share slot 3, and whatever is not listed shares slot 2, so within
// those groups a second key is ignored while the first is down.
uint32_t SlotOf(uint32_t key) {
    if (key >= kFirstProgKey && key < kFirstProgKey + kProgKeys) return 4 + (key - kFirstProgKey);
    switch (key) {
        case 23: return 0;
        case 24: return 1;
        case 25: case 26: case 27: return 3;
        default: return kSharedSlot;
    }
}

uint32_t ReadProgField(uint32_t entry, uint32_t field) {
    const DB_ParamId id = DB_MakeId(kUiDb, kProgTable, field);
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, id, SYSERR_HERE());
    return DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
}

// The table-0x0F entry of a programmable key, UIMMI_KEY_NONE for others.
uint32_t ProgEntry(uint32_t key) {
    if (UIMMI_IsProgKey(key) == 0) return UIMMI_KEY_NONE;
    return UIMMI_GetKeyEntry(key - kFirstProgKey);
}

// A programmable key's mask: press and release, plus a bit for each press
// type that has a function (fields 0x20F00..0x20F03; 0 and 0xFFFF name none)
// and the programmable press time when field 0x20F06 is set. Without an
// entry the key has no actions at all.
uint32_t ProgMask(uint32_t key) {
    const uint32_t entry = ProgEntry(key);
    if (entry == UIMMI_KEY_NONE) return 0;
    uint32_t mask = UIMMI_KEYMASK_PRESS | UIMMI_KEYMASK_RELEASE;
    if (ReadProgField(entry, 0x06) != 0) mask |= UIMMI_KEYMASK_PROG_TIME;
    constexpr uint32_t kByPressType[4] = {UIMMI_KEYMASK_PRESS, UIMMI_KEYMASK_RELEASE, UIMMI_KEYMASK_SHORT,
                                          UIMMI_KEYMASK_LONG};
    // Example: a short function alone gives 0x07. StartPress finds no timing bit in it and reports
    // short right at the press. With a long function as well the mask is 0x0F, and short has to
    // wait for an early release.
    for (uint32_t type = 0; type < 4; ++type) {
        if (UIMMI_IsKeyFunctionField(ReadProgField(entry, type))) mask |= kByPressType[type];
    }
    return mask;
}

uint32_t ProgPressTimeMs(uint32_t key) {
    const uint32_t entry = ProgEntry(key);
    if (entry == UIMMI_KEY_NONE) return UIMMI_PROG_PRESS_DEFAULT_MS;
    // The low 16 bits count units of 250 ms: 3 gives 750 ms, while 0 selects the 20 ms default.
    const uint32_t units = ReadProgField(entry, 0x07) & 0xFFFF;
    return units == 0 ? UIMMI_PROG_PRESS_DEFAULT_MS : units * UIMMI_PROG_PRESS_UNIT_MS;
}

bool RegistryActive(uint32_t key) {
    for (const RegistryRow& r : g.registry) {
        if (r.active != 0 && r.key == key) return true;
    }
    return false;
}

// 0x0F stands for press, release, short and long; 0x0B leaves out short, 0x03 keeps press and
// release, and 0x13 adds hold to those two. The enable flag is tested before the registry, so
// switching the functions off reduces a registered key to 0x03 as well. An unlisted key, such as
// 0, is reported and keeps the slot's last mask.
uint32_t MaskFor(uint32_t key, uint32_t previous) {
    if (key >= 1 && key <= 12) return 0x0F;
    if (key >= 13 && key <= 16) return 0x0B;
    if (UIMMI_IsProgKey(key) != 0) {
        if (g.prog_enabled == 0) return 0x03;
        // A programmable key has its slot to itself, so previous is its own last mask, and a
        // programmable-time bit from an earlier press stays in force.
        if (RegistryActive(key)) return previous | 0x0F;
        return ProgMask(key);
    }
    if (key == 25) return 0x13;
    if (key >= 23 && key <= 29) return 0x03;
    SYSERR_Report(kErrMaskKey, SYSERR_HERE(), key, 0);
    return previous;
}

// Key 27's press and release reach the illumination only once the screens
// have started (the power switch at start-up is not a key action for it).
bool PostsIlluminationEvents(uint32_t key) { return key != 27 || UIMMI_ScreensStarted() != 0; }

void StopTimer(Slot& s) {
    if (s.timer != nullptr) OS_TimerStop(s.timer);
}

// An expiry that is already queued when the timer is stopped does no harm: it finds state 0 and is
// dropped.
void EndStep(Slot& s) {
    StopTimer(s);
    if ((s.mask & UIMMI_KEYMASK_RELEASE) != 0) Report(s.key, UIMMI_ACTION_RELEASE, s.source, 0);
    s.state = 0;
}

// Reached in three ways: from StartPress when nothing needs timing, from ReleaseStep when the key
// comes up before the expiry, and from an expiry in state 2 as a repeat.
void ShortStep(Slot& s) {
    s.state = 2;
    StopTimer(s);
    if ((s.mask & UIMMI_KEYMASK_SHORT) != 0) Report(s.key, UIMMI_ACTION_SHORT, s.source, 0);
    // With one of these bits the press was being timed, so getting here means the key is already
    // up. No further release will arrive, and the press has to end now. Without them the key is
    // still down, and state 2 waits for its release.
    if ((s.mask & (UIMMI_KEYMASK_LONG | UIMMI_KEYMASK_HOLD | UIMMI_KEYMASK_PROG_TIME)) != 0) {
        EndStep(s);
        return;
    }
    if ((s.mask & UIMMI_KEYMASK_REPEAT) != 0) {
        OS_TimerStart(s.timer, s.repeat_started != 0 ? UIMMI_REPEAT_NEXT_MS : UIMMI_REPEAT_FIRST_MS);
        s.repeat_started = 1;
    }
}

void StartPress(Slot& s, uint32_t key, uint8_t source) {
    s.state = 1;
    s.key = static_cast<uint8_t>(key);
    s.source = source;
    s.mask = MaskFor(key, s.mask);
    s.repeat_started = 0;
    // A programmable key without an entry also has mask 0 but stays silent; its slot is still
    // occupied until the release.
    if (s.mask == 0 && UIMMI_IsProgKey(key) == 0) EngineEvent(kEvNoAction);
    if ((s.mask & UIMMI_KEYMASK_PRESS) != 0) Report(key, UIMMI_ACTION_PRESS, source, 0);
    // One timer serves all three cases, so the order is a priority: hold, then the programmable
    // time, then the long press. With none of them the press cannot turn into anything else later,
    // and the short step follows at once.
    if ((s.mask & UIMMI_KEYMASK_HOLD) != 0) {
        OS_TimerStart(s.timer, UIMMI_LONG_PRESS_MS);
    } else if ((s.mask & UIMMI_KEYMASK_PROG_TIME) != 0) {
        OS_TimerStart(s.timer, ProgPressTimeMs(key));
    } else if ((s.mask & UIMMI_KEYMASK_LONG) != 0) {
        OS_TimerStart(s.timer, UIMMI_LONG_PRESS_MS);
    } else {
        ShortStep(s);
    }
}

void PressStep(uint32_t key, uint8_t source) {
    Slot& s = g.slots[SlotOf(key)];
    // While key 5 is down, a press of key 6 ends here, and its later release fails the key test in
    // ReleaseStep, so key 5 is not disturbed.
    if (s.state != 0) return;
    if (PostsIlluminationEvents(key)) EngineEvent(kEvKeyPressed);
    StartPress(s, key, source);
}

void ReleaseStep(uint32_t key, uint8_t source) {
    Slot& s = g.slots[SlotOf(key)];
    // The source must match too: the same key released from another source leaves the press
    // running.
    if (s.key != key || s.source != source) return;
    if (PostsIlluminationEvents(key)) EngineEvent(kEvKeyReleased);
    if (s.state == 1) {
        ShortStep(s);
    } else if (s.state == 2 || s.state == 3) {
        EndStep(s);
    }
}

// The first source to press becomes the holder, and its release alone frees the key. If source 3
// holds it, a press and release from source 5 change nothing; the release from 3 does. Source 12
// doubles as the no-holder mark and is therefore reported as an error.
void Key23In(uint32_t released, uint8_t extra, uint8_t source) {
    if (source == kHolderNone) SYSERR_Report(kErrKey23NoSource, SYSERR_HERE(), source, released);
    bool changed = false;
    if (g.holder_state == 0) {
        if (released != 0 && source == g.holder_source) {
            g.holder_state = 1;
            g.holder_source = kHolderNone;
            changed = true;
        }
    } else if (released == 0) {
        g.holder_state = 0;
        g.holder_source = source;
        changed = true;
    }
    // A non-zero extra pushes the report through even when the holder did not change.
    if (!changed && extra == 0) return;
    Slot& s = g.slots[0];
    s.source = source;
    s.state = released == 0 ? 1 : 0;
    Report(23, released == 0 ? UIMMI_ACTION_PRESS : UIMMI_ACTION_RELEASE, source, extra);
}

void Key24In(uint32_t released, uint8_t source) {
    if (released != 0) EngineEvent(kEvKey24Released);
    Slot& s = g.slots[1];
    s.source = source;
    s.state = released == 0 ? 1 : 0;
    Report(24, released == 0 ? UIMMI_ACTION_PRESS : UIMMI_ACTION_RELEASE, source, 0);
}

}  // namespace

extern "C" {

void UIMMI_KeyTimingInit(void) {
    for (RegistryRow& r : g.registry) r.active = 0;
    for (uint32_t i = 0; i < UIMMI_KEY_TIMER_SLOTS; ++i) {
        Slot& s = g.slots[i];
        // The timer pointer is carried over the clearing of the slot, so a repeated call reuses
        // the timers. The enable flag and the holder of key 23 are not reset here.
        OS_Timer* timer = s.timer;
        if (timer != nullptr) OS_TimerStop(timer);
        s = Slot{};
        s.timer = timer != nullptr ? timer : OS_TimerCreateWithArg(SlotTimerExpired, i);
    }
    UIMMI_KeysInit();
}

void UIMMI_KeyEventIn(uint32_t key, uint32_t released, uint8_t extra, uint8_t source) {
    if (key == 23) {
        Key23In(released, extra, source);
    } else if (key == 24) {
        Key24In(released, source);
    } else {
        UIMMI_KeyInput(key, released, source);
    }
}

void UIMMI_KeyInput(uint32_t key, uint32_t released, uint8_t source) {
    if (key >= UIMMI_KEY_NUMBERS) SYSERR_Report(kErrKeyNumber, SYSERR_HERE(), key, released);
    if (released > 1) SYSERR_Report(kErrReleasedFlag, SYSERR_HERE(), key, released);
    if (key >= UIMMI_KEY_NUMBERS) return;
    // A released value above 1 causes no step here, although keys 26 and 27 still get the release
    // below.
    if (released <= 1) UIMMI_KeyTimingStep(key, released == 0 ? 1 : 0, source);
    // The power switch's two keys never stay down.
    if (key == 26 || key == 27) UIMMI_KeyTimingStep(key, 0, source);
}

void UIMMI_KeyTimingStep(uint32_t key, uint32_t pressed, uint8_t source) {
    if (pressed != 0) {
        PressStep(key, source);
    } else {
        ReleaseStep(key, source);
    }
}

// ---- engine messages

void UIMMI_KeyTimerExpired(const OS_Message* msg) {
    if (msg->length < kTimerMsgSize) return;
    const uint32_t index = be::Get16(reinterpret_cast<const uint8_t*>(msg) + 8);
    if (index >= UIMMI_KEY_TIMER_SLOTS) return;
    Slot& s = g.slots[index];
    if (s.state == 1) {
        // an expiry posted before the timer was started again
        if (OS_TimerIsRunning(s.timer)) return;
        s.state = 3;
        // Without a long function the programmable time delays the short action instead: mask 0x47
        // with 3 units reports short after 750 ms, while the key is still down. Hold overrides
        // both.
        uint32_t action = UIMMI_ACTION_LONG;
        if ((s.mask & UIMMI_KEYMASK_HOLD) != 0) {
            action = UIMMI_ACTION_HOLD;
        } else if ((s.mask & UIMMI_KEYMASK_PROG_TIME) != 0 && (s.mask & UIMMI_KEYMASK_LONG) == 0) {
            action = UIMMI_ACTION_SHORT;
        }
        Report(s.key, action, s.source, 0);
    } else if (s.state == 2) {
        ShortStep(s);
    }
}

// The code picks the key by ranges: 7 becomes key 19, 12 becomes key 2 and 31 becomes key 14;
// codes in the gaps are ignored. UIMMI_KeyInput expects a released flag, hence the inverted down
// value in the last call.
void UIMMI_InjectPanelKey(const OS_Message* msg) {
    if (msg->length < 13) return;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
    const uint32_t code = be::Get32(b + 8);
    const uint32_t down = b[12] != 0 ? 1 : 0;
    const uint8_t own = OS_GetLocalNodeId();
    uint32_t key = 0;
    if (code == 0 || code == 1) {
        // Codes 0 and 1 (keys 23 and 24) are reported directly, past the holder rule and without
        // marking their slots.
        Report(23 + code, down != 0 ? UIMMI_ACTION_PRESS : UIMMI_ACTION_RELEASE, own, 0);
        return;
    }
    if (code == 2) {
        key = 25;
    } else if (code == 3 || code == 4) {
        key = 15 + (code - 3);
    } else if (code >= 5 && code <= 10) {
        key = 17 + (code - 5);
    } else if (code >= 11 && code <= 22) {
        key = 1 + (code - 11);
    } else if (code == 30 || code == 31) {
        key = 13 + (code - 30);
    } else {
        return;
    }
    UIMMI_KeyInput(key, down != 0 ? 0 : 1, own);
}

// Index 2 registers key 19. The registration gives the key at least mask 0x0F from its next press
// on and lasts until the next init.
void UIMMI_RegisterProgKey(const OS_Message* msg) {
    if (msg->length < 12) return;
    const uint32_t index = be::Get32(reinterpret_cast<const uint8_t*>(msg) + 8);
    if (index >= kProgKeys) return;
    g.registry[index].key = kFirstProgKey + index;
    g.registry[index].active = 1;
}

// msg may be null for the two illumination events and for 0x8046. The last three numbers read the
// message at once and need a real one.
void UIMMI_KeyService(uint16_t number, const OS_Message* msg) {
    switch (number) {
        case kEvKeyPressed: UIMMI_IlluminationKeyPressed(); break;
        case kEvKeyReleased: UIMMI_IlluminationKeyReleased(); break;
        case kEvIndicationValue:
            if (msg != nullptr && msg->length >= 12) {
                UIMMI_RestoreAfterIndication(be::Get32(reinterpret_cast<const uint8_t*>(msg) + 8));
            }
            break;
        case UIMMI_MSG_KEY_TIMER: UIMMI_KeyTimerExpired(msg); break;
        case UIMMI_MSG_PANEL_KEY: UIMMI_InjectPanelKey(msg); break;
        case UIMMI_MSG_PROG_KEY: UIMMI_RegisterProgKey(msg); break;
        default: break;
    }
}

// ---- programmable keys

void UIMMI_RetriggerProgKey(uint32_t index) {
    uint32_t key = 0;
    if (UIMMI_ProgIndexToKey(index, &key) == 0) return;
    Slot& s = g.slots[SlotOf(key)];
    // A running press starts over in place: press is reported again with no release between, the
    // mask is worked out afresh and the time counts from zero. If a timer is started again, an old
    // expiry still in the queue is dropped by the running check in UIMMI_KeyTimerExpired.
    if (s.state != 0) {
        StopTimer(s);
        StartPress(s, key, s.source);
    } else if (UIMMI_KeyLineState(key) == 0) {
        UIMMI_PostKeyEvent(key, 1, 0);
    }
}

uint8_t UIMMI_IsProgKey(uint32_t key) { return key >= kFirstProgKey && key < kFirstProgKey + kProgKeys ? 1 : 0; }

// Answers for the slot, not the key: with key 5 down it is true for key 6 as well.
bool UIMMI_IsKeyTiming(uint32_t key) { return g.slots[SlotOf(key)].state != 0; }

uint8_t UIMMI_ProgIndexToKey(uint32_t index, uint32_t* key) {
    if (index < kProgKeys) {
        *key = kFirstProgKey + index;
        return 1;
    }
    *key = kFirstProgKey;
    return 0;
}

// Takes effect at the next press, since a running press keeps the mask it started with.
void UIMMI_SetProgKeyFunctionsEnabled(uint8_t on) { g.prog_enabled = on; }
uint8_t UIMMI_GetProgKeyFunctionsEnabled(void) { return g.prog_enabled; }

// ---- inspection

UIMMI_KeySlotView UIMMI_KeySlot(uint32_t slot) {
    if (slot >= UIMMI_KEY_TIMER_SLOTS) return UIMMI_KeySlotView{};
    const Slot& s = g.slots[slot];
    return UIMMI_KeySlotView{s.state, s.key, s.source, s.mask};
}

uint32_t UIMMI_KeySlotOf(uint32_t key) { return key < UIMMI_KEY_NUMBERS ? SlotOf(key) : kNoSlot; }

void UIMMI_KeyTimingResetForTest(void) {
    g = Timing{};  // the slot timers lived in the previous run's heap
    UIMMI_KeysResetForTest();
}

}  // extern "C"
