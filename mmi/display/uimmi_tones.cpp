// Key tones, alert tones and the tone queue.
//
// A request names a kind (1 key or indication tone, 2 alert-source tone), a
// source and an id. Whether it may sound depends on the tone option word
// (set by the MMI's option requests and state snapshots), the enables of
// its configuration row, the mute flag and the tone-block mark. Pending
// requests wait in five slots; the current entry plays through one
// audio-feature record of the DSP's audio controller, whose completion comes
// back as a step report (0x1CA2) and ends the entry.
#include "mmi/display/uimmi_tones.h"

#include <cstring>

#include "callproc/audio/cp_audio_levels.h"
#include "mmi/uimmi_indications.h"
#include "pers/pers_requests.h"
#include "radio_hw/dsp_audioctl.h"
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

// ---- configuration (database 1)
constexpr DB_ParamId kKeySet = 0x01710B;
// UIMMI_IsToneAllowed returns this field's value as its answer for a key tone that passes the
// option checks, so 0 here silences the row whatever the options say.
constexpr DB_ParamId kRowEnable = 0x010400;
constexpr DB_ParamId kRowFirstStep = 0x010401;
constexpr DB_ParamId kRowInterruptible = 0x010402;
constexpr DB_ParamId kRowKeySet = 0x010403;
constexpr DB_ParamId kRowKey = 0x010404;
constexpr DB_ParamId kRowEnableB = 0x010405;
constexpr DB_ParamId kRowEnableA = 0x010406;
constexpr DB_ParamId kRowToneKind = 0x010407;
constexpr DB_ParamId kRowPriority = 0x010408;
constexpr DB_ParamId kRowStepCount = 0x010409;
constexpr DB_ParamId kRowKindMode0 = 0x01040A;
constexpr DB_ParamId kRowKindMode1 = 0x01040B;
constexpr DB_ParamId kRowLevel = 0x01040C;
constexpr DB_ParamId kRowTable = 0x0104FF;
constexpr DB_ParamId kDefaultKind0 = 0x01260F;
constexpr DB_ParamId kDefaultKind1 = 0x012610;
constexpr DB_ParamId kDefaultLevel = 0x012209;
constexpr DB_ParamId kStepBits = 0x013C00;
constexpr DB_ParamId kStepCount = 0x013C01;
constexpr DB_ParamId kStepFreq1 = 0x013C02;
constexpr DB_ParamId kStepDuration = 0x013C03;
constexpr DB_ParamId kStepFreq2 = 0x013C04;
constexpr DB_ParamId kAlertInterruptible = 0x01F400;
constexpr DB_ParamId kAlertEnableB = 0x01F402;
constexpr DB_ParamId kAlertEnableA = 0x01F403;
constexpr DB_ParamId kAlertToneKind = 0x01F404;
constexpr DB_ParamId kAlertPriority = 0x01F405;
constexpr DB_ParamId kPatternOnce = 0x010B01;
constexpr DB_ParamId kPatternSeconds = 0x010B03;

constexpr uint32_t kDefaultKindValue = 6;  // "use the default" and the fallback
// A row level of 21 selects the configured default level, which is used as it stands and not
// passed through UIMMI_ToneLevelToDsp.
constexpr uint32_t kLevelDefault = 21;
constexpr uint32_t kLevelWithoutDb = 2;
constexpr uint32_t kToneKindAlt = 4;
constexpr uint32_t kKeyConfirm = 81;
constexpr uint32_t kKeyBlock = 78;
constexpr uint32_t kKeyNoSetting = 98;
constexpr uint32_t kAlertPatternId = 9;  // alert source 10
// Bit k tells whether a stop may cut key tone k, and it is consulted for ids 1..10 alone. Bits 1,
// 5, 6, 7 and 8 are set in that range, so ids 2, 3, 4, 9 and 10 run to their own end.
constexpr uint32_t kDigitStopMask = 0x101E3;
constexpr uint32_t kHoldMs = 50;
constexpr uint32_t kUnmuteDelayMs = 300;
constexpr uint32_t kReportBytes = 24;
constexpr uint32_t kReportKindKeyTone = 1;
constexpr uint32_t kReportKindSequence = 2;
constexpr uint32_t kStatusStep = 0xFFFFFFFFu;  // a step, not the end
constexpr uint32_t kAudioKindKeySteps = 1;
constexpr uint32_t kAudioKindAlert = 3;
constexpr uint32_t kAudioKindNone = 0;

// Frequencies in tenths of Hz by index.
constexpr uint16_t kFrequencies[12] = {0, 3000, 5000, 8000, 10000, 15000, 20000, 6000, 8200, 9000, 11000, 12000};
// Alert tone id by alert source 1..10.
constexpr uint8_t kAlertIds[11] = {0, 1, 2, 4, 12, 13, 11, 10, 6, 8, 9};

// One request, used both for a queue slot and for the current tone. busy 0 marks it empty; done
// and user travel with the entry so that it can be queued again after an interruption and still
// answer its requester.
struct Entry {
    uint32_t kind;
    uint32_t source;
    uint32_t id;
    uint8_t busy;
    uint32_t priority;
    UIMMI_ToneDone* done;
    uint16_t user;
    uint32_t tone_kind;
    uint8_t interruptible;
};

// The module's whole state. A tone moves from slots to current, and playing is set once the
// controller has taken its record; current is cleared when the tone finishes, not when a stop is
// asked.
struct State {
    Entry slots[UIMMI_TONE_QUEUE_SLOTS];
    Entry current;
    uint8_t playing;      // the current entry's record is with the controller
    uint8_t stopping;     // a stop of the current entry was asked
    uint8_t requeue;      // the current entry was stopped for a higher one
    uint8_t busy;         // any slot queued
    uint8_t muted;
    // Set when key 78 is queried in UIMMI_IsToneAllowed. From then on each query answers 0 until
    // UIMMI_ClearToneBlockMark.
    uint8_t block_mark;
    // Non-zero silences all but key tones 81, 82, 34 and 35, and makes UIMMI_UpdateToneAudio
    // choose the restricted path.
    uint8_t override;
    // Bits read here: 6..7 the selector, 8..9 the alternative key-tone mode, 10 the switch for
    // tone kind 4, 11..12 the key-tone mode, 13..15 the switches tested in UIMMI_IsToneAllowed.
    uint16_t options;
    // Step records owned by this module. The controller's record carries their address, so they
    // must stay allocated until the tone has finished.
    DSP_TonePattern* sequence;
    // A mute or unmute request has been accepted but not yet applied; UIMMI_ApplyToneMute does
    // nothing without it.
    uint8_t mute_waiting;
    uint32_t mute_target;
    UIMMI_ToneAction* mute_done;
    UIMMI_ToneAction* confirm_action;
    UIMMI_ToneStartHook* start_hook;
    UIMMI_KeyToneHook* key_hook;
};
State g{};
OS_Timer* g_unmute_timer = nullptr;  // created once
UIMMI_ToneQueueFn* g_queue = DSP_QueueAudioFeatureRecords;

void InPers() { OS_AssertTask(OS_TASK_PERS); }

// A database-1 read the queue cannot do without: a fatal stop without it.
void NeedDb1(DB_ParamId id) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(id, 1, SYSERR_CALLER());
}
// The value of a field of an entry, 0 for an entry or field the image lacks.
uint32_t Read(DB_ParamId id, uint32_t entry) {
    if (!DB_ParamExists(nullptr, id, entry)) return 0;
    return DB_ReadParam(nullptr, id, entry, 0, 32, 0, 0);
}

uint32_t Bit(uint32_t n) { return (g.options >> n) & 1u; }
uint32_t Selector() { return (g.options >> 6) & 3u; }
uint32_t KeyToneMode() { return (g.options >> 11) & 3u; }
uint32_t AltKeyToneMode() { return (g.options >> 8) & 3u; }

const uint8_t* Bytes(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }
// A field that reaches past the message length reads as 0, so a short snapshot counts as having
// its missing options off.
uint32_t U32(const OS_Message* msg, uint32_t at) { return at + 4 <= msg->length ? be::Get32(Bytes(msg) + at) : 0; }
uint8_t U8(const OS_Message* msg, uint32_t at) { return at + 1 <= msg->length ? Bytes(msg)[at] : 0; }

uint16_t FindRow(uint32_t set, uint32_t key) {
    const uint16_t count = DB_GetEntryCount(nullptr, kRowTable);
    if (count == 0) return 0xFFFF;
    uint16_t first = 0, end = count;
    // The bounds left by the set search are the bounds the key search starts from, so the set must
    // be searched first. The first row of the final range is the answer, and 0xFFFF means no row.
    if (!DB_FindKeyRange(nullptr, kRowKeySet, set, &first, &end)) return 0xFFFF;
    if (!DB_FindKeyRange(nullptr, kRowKey, key, &first, &end)) return 0xFFFF;
    return first;
}

// Starting goes through a message instead of a direct call because Queue also runs inside
// UIMMI_OnToneFinished and under done callbacks, where a nested UIMMI_PlayNextTone would change
// the current entry under its caller.
void PostPlayNext() {
    auto* m = static_cast<OS_Message*>(OS_Calloc(1, sizeof(OS_Message)));
    m->length = sizeof(OS_Message);
    m->number = UIMMI_MSG_PLAY_NEXT_TONE;
    m->kind = OS_MSG_KIND_HEAP_BUILT;
    OS_ForwardMessage(OS_TASK_PERS, UIMMI_MSG_PLAY_NEXT_TONE, m);
}

// The two words land at bytes 16 and 20, where UIMMI_OnToneMessage reads them back as the status
// and the report kind.
void PostReport(uint16_t id, uint32_t word16, uint32_t word20) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(kReportBytes, UIMMI_MSG_TONE_REPORT, PERS_NodeAddress{own, 0, own, 0});
    be::Put16(p + 12, id);
    be::Put32(p + 16, word16);
    be::Put32(p + 20, word20);
    OS_ForwardMessage(OS_TASK_PERS, UIMMI_MSG_TONE_REPORT, reinterpret_cast<OS_Message*>(p));
}

void RunDone(const Entry& e) {
    // The callback takes the id before the kind, the reverse of the order used by the request
    // functions.
    if (e.done != nullptr) e.done(e.id, e.kind, e.user);
}

void FreeSequence() {
    if (g.sequence != nullptr) OS_Free(g.sequence);
    // The pointer must return to null because BuildToneSequence refuses to build while an older
    // sequence is still held.
    g.sequence = nullptr;
}

// The key's step records from table 0x13C; false when none can be built.
bool BuildToneSequence(uint16_t row) {
    if (g.muted != 0 || g.sequence != nullptr || row == 0xFFFF) return false;
    const uint32_t first = Read(kRowFirstStep, row);
    uint32_t count = Read(kRowStepCount, row);
    const uint32_t steps = DB_GetEntryCount(nullptr, kStepBits | 0xFF);
    // This check also keeps the subtraction below from wrapping. With 10 steps in the table, a row
    // starting at 8 that asks for 5 steps is cut to 2.
    if (first >= steps) return false;
    if (count > steps - first) count = steps - first;
    if (count == 0) return false;
    g.sequence = static_cast<DSP_TonePattern*>(OS_Calloc(count, sizeof(DSP_TonePattern)));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = first + i;
        DSP_TonePattern& s = g.sequence[i];
        s.bits = static_cast<uint16_t>(Read(kStepBits, e));
        s.count = static_cast<uint8_t>(Read(kStepCount, e));
        s.freq_a = UIMMI_ToneFrequency(Read(kStepFreq1, e));
        s.freq_b = UIMMI_ToneFrequency(Read(kStepFreq2, e));
        s.bit_ms = static_cast<uint16_t>(Read(kStepDuration, e));
        // Counts the steps still to come, so the final record holds 0: three steps get 2, 1, 0.
        s.last = static_cast<uint8_t>(count - 1 - i);
    }
    return true;
}

// Sends the key-tone setting of the current entry: `alt` selects the
// alternative mode bits (tone kind 4).
void SendKeyToneSetting(bool alt) {
    // Key 98 plays with whatever setting was sent before it.
    if (g.current.id == kKeyNoSetting) return;
    const uint32_t mode = alt ? AltKeyToneMode() : KeyToneMode();
    uint32_t kind = kDefaultKindValue;
    uint8_t level = 0;
    uint16_t key = 0;
    // Without a current key tone, as on an option change while idle, the setting goes out with key
    // 0, kind 6 and the default level.
    if (g.current.busy != 0 && g.current.kind == UIMMI_TONE_KIND_KEY) {
        const uint16_t row = UIMMI_GetKeyToneRow(g.current.id);
        if (row == 0xFFFF) {
            SYSERR_Report(UIMMI_ERR_TONE_NO_ROW, SYSERR_HERE(), g.current.id, 0);
            return;
        }
        kind = Read(mode == 0 ? kRowKindMode0 : kRowKindMode1, row);
        // A row value of 6 stands for the configured default of the same mode; 6 is also what is
        // sent when the database is not loaded.
        if (kind == kDefaultKindValue) {
            kind = DB_IsLoaded(1) ? Read(mode == 0 ? kDefaultKind0 : kDefaultKind1, 0) : kDefaultKindValue;
        }
        level = UIMMI_GetKeyToneLevel(row);
        key = static_cast<uint16_t>(g.current.id);
    } else {
        level = static_cast<uint8_t>(DB_IsLoaded(1) ? Read(kDefaultLevel, 0) : kLevelWithoutDb);
    }
    uint8_t setting[12] = {};
    // The first word is 0 for mode 1 alone; modes 0, 2 and 3 all send 1.
    be::Put32(setting, mode == 1 ? 0 : 1);
    be::Put32(setting + 4, 1);
    be::Put16(setting + 8, key);
    setting[10] = static_cast<uint8_t>(kind);
    // A hook that returns non-zero takes the setting over: neither the DSP setting nor the level
    // is sent then.
    if (g.key_hook != nullptr && g.key_hook(setting) != 0) return;
    DSP_SetToneLevel(setting);  // the key-tone setting call-message to the "CP task"
    CP_SetKeyToneLevel(level);
}

// Queues the request; false when it was not taken (muted, no row, dropped).
bool Queue(uint32_t kind, uint32_t source, uint32_t id, UIMMI_ToneDone* done, uint16_t user) {
    // On false the request's own done has not been called; ConfirmCall and UIMMI_OnToneFinished
    // rely on that and complete the request themselves.
    InPers();
    if (g.muted != 0) return false;
    // A radio started without its configuration (the no-configuration
    // display) still lights indications: without the tone tables there is
    // nothing to queue.
    if (!DB_IsLoaded(1)) return false;
    Entry e{kind, source, id, 1, 0, done, user, 0, 0};
    if (kind == UIMMI_TONE_KIND_KEY) {
        const uint16_t row = UIMMI_GetKeyToneRow(id);
        if (row == 0xFFFF) return false;
        e.priority = Read(kRowPriority, row);
        e.tone_kind = Read(kRowToneKind, row);
        e.interruptible = static_cast<uint8_t>(Read(kRowInterruptible, row));
        // The confirmation tone clears the queue first. This has to come before the slot search,
        // so that it finds the slots empty.
        if (id == kKeyConfirm) UIMMI_StopTones();
        // A key tone of kind 4 is dropped, not queued, while another key tone is with the
        // controller. A tone that has been asked to stop still counts until its completion report
        // arrives.
        if (e.tone_kind == kToneKindAlt && g.playing != 0 && g.current.kind == UIMMI_TONE_KIND_KEY) return false;
    } else {
        const uint32_t alert = UIMMI_AlertToneId(source);
        // A source outside 1..10 has no alert tone id, so it gets the lowest fixed priority and
        // cannot be interrupted.
        if (alert == 0) {
            e.priority = 1;
        } else {
            e.priority = Read(kAlertPriority, alert);
            e.tone_kind = Read(kAlertToneKind, alert);
            e.interruptible = static_cast<uint8_t>(Read(kAlertInterruptible, alert));
            // For alert source 10, a pattern with either of these fields set may be interrupted
            // even when the alert's own configuration says otherwise.
            if (alert == kAlertPatternId && (Read(kPatternOnce, id) != 0 || Read(kPatternSeconds, id) != 0)) {
                e.interruptible = 1;
            }
        }
    }
    int32_t slot = -1;
    for (uint32_t i = 0; i < UIMMI_TONE_QUEUE_SLOTS && slot < 0; ++i) {
        if (g.slots[i].busy == 0) slot = static_cast<int32_t>(i);
    }
    // With all slots taken, the newcomer replaces the queued entry of lowest priority, but only
    // when its own is strictly higher. With priorities 4, 2, 6, 2, 5 a request of priority 3 takes
    // slot 1, while one of priority 2 is refused.
    if (slot < 0) {
        uint32_t lowest = 0;
        for (uint32_t i = 1; i < UIMMI_TONE_QUEUE_SLOTS; ++i) {
            if (g.slots[i].priority < g.slots[lowest].priority) lowest = i;
        }
        if (e.priority <= g.slots[lowest].priority) return false;
        slot = static_cast<int32_t>(lowest);
    }
    g.slots[slot] = e;
    g.busy = 1;
    // Posted even while a tone plays, because UIMMI_PlayNextTone also decides whether the new
    // entry interrupts the current one.
    PostPlayNext();
    return true;
}

// Covers the slots alone: busy can be 0 while the current tone is still sounding.
void RecomputeBusy() {
    g.busy = 0;
    for (const Entry& s : g.slots) {
        if (s.busy != 0) g.busy = 1;
    }
}

void StopThroughController() {
    // One stop per tone is enough. playing stays set after it, and the entry ends when the
    // controller's report reaches UIMMI_OnToneMessage.
    if (g.stopping != 0) return;
    g.stopping = 1;
    DSP_PostAudioCtlRequest(nullptr);
}

// Starts the current entry; false when it ended without sounding.
bool StartCurrent() {
    Entry& c = g.current;
    uint16_t row = 0xFFFF;
    if (c.kind == UIMMI_TONE_KIND_KEY) {
        row = UIMMI_GetKeyToneRow(c.id);
        // On this and the later failures the caller runs UIMMI_OnToneFinished, which frees
        // whatever sequence was built and completes the entry.
        if (!BuildToneSequence(row)) return false;
    }
    // Permission is checked at the start and not in Queue, so an option changed while the entry
    // waited still counts.
    if (UIMMI_IsToneAllowed(c.kind, c.source, c.id) == 0) return false;
    // The setting must go out before the record is queued, so that the tone starts with its own
    // kind and level. Each of the two refresh functions skips the other's tone kind.
    if (c.tone_kind == kToneKindAlt) {
        UIMMI_RefreshKeyToneAlt();
    } else {
        UIMMI_RefreshKeyTone();
    }
    DSP_AudioFeatureRecord r{};
    r.kind = kAudioKindNone;
    if (c.kind == UIMMI_TONE_KIND_KEY) {
        r.kind = kAudioKindKeySteps;
        r.callback = UIMMI_KeyToneStep;
        // The controller gets the address as a 32-bit number, not a copy, which is why the
        // sequence is freed only after the tone has ended.
        r.param = OS_PtrToU32(g.sequence);
    } else if (c.kind == UIMMI_TONE_KIND_ALERT) {
        r.kind = kAudioKindAlert;
        r.callback = UIMMI_ToneSequenceStep;
        r.param = UIMMI_AlertToneId(c.source) & 0xFFFF;
    }
    r.short_release = c.kind == UIMMI_TONE_KIND_KEY && c.id == kKeyConfirm ? 1 : 0;
    r.hold_ms = kHoldMs;
    // A non-zero answer means the record was not taken. playing is set only after this, since
    // otherwise the queue would wait for a report that never comes.
    if (g_queue(&r, 1) != 0) return false;
    g.playing = 1;
    g.stopping = 0;
    g.requeue = 0;
    if (g.start_hook != nullptr) {
        const bool key = c.kind == UIMMI_TONE_KIND_KEY;
        // The hook sees the id for a key tone, but the user value and the source for an alert
        // tone; the fields that do not apply are 0.
        const UIMMI_ToneStartInfo info{c.kind, key ? c.id : 0, static_cast<uint16_t>(key ? 0 : c.user),
                                       key ? 0 : c.source};
        g.start_hook(&info, &r);
    }
    return true;
}

void ApplyMuteCall(void*) { UIMMI_ApplyToneMute(); }
// The timer callback changes no state itself. It posts to the PERS task, where the rest of the
// mute handling runs.
void UnmuteExpiry() { OS_PostCall(OS_TASK_PERS, ApplyMuteCall); }
void ClearMarkCall(void*) { UIMMI_ClearToneBlockMark(); }

void ConfirmCall(void* payload) {
    UIMMI_ToneAction* fn = nullptr;
    std::memcpy(&fn, payload, sizeof fn);
    // When the tone may not sound, the action runs at once, so the caller's follow-up does not
    // depend on tones being enabled.
    if (UIMMI_IsToneAllowed(UIMMI_TONE_KIND_KEY, 0, kKeyConfirm) == 0) {
        if (fn != nullptr) fn();
        return;
    }
    g.confirm_action = fn;
    // A request that Queue refuses would never complete, so the completion is called directly and
    // the action still runs.
    if (!Queue(UIMMI_TONE_KIND_KEY, 0, kKeyConfirm, UIMMI_OnConfirmToneDone, 0)) UIMMI_OnConfirmToneDone(0, 1, 0);
}

void MuteCall(void* payload) {
    UIMMI_ToneMuteRequest r{};
    std::memcpy(&r, payload, sizeof r);
    UIMMI_OnToneMuteRequest(&r);
}

void SetOptionBits(uint16_t mask, uint16_t value) {
    g.options = static_cast<uint16_t>((g.options & ~mask) | (value & mask));
}

// Re-selects the audio path when bits 13..15 changed.
void AfterChange(uint16_t before) {
    if (((before ^ g.options) & 0xE000) != 0) UIMMI_UpdateToneAudio();
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- any task

char UIMMI_KeyPositionToChar(uint32_t position) {
    static constexpr char kChars[] = "0123456789*#";
    // Position 1 gives '0', 10 gives '9', 11 gives '*' and 12 gives '#'; others give 0.
    return position >= 1 && position <= 12 ? kChars[position - 1] : 0;
}

void UIMMI_PostKeyChar(uint32_t /*ignored*/, uint32_t position, uint32_t repeat) {
    // Only the first press is posted; auto-repeats are ignored.
    if (repeat != 0) return;
    constexpr uint32_t kBytes = 12;
    auto* p = static_cast<uint8_t*>(OS_Calloc(1, kBytes));
    auto* m = reinterpret_cast<OS_Message*>(p);
    m->length = kBytes;
    m->number = 0x8011;
    m->kind = OS_MSG_KIND_HEAP_BUILT;
    p[8] = static_cast<uint8_t>(UIMMI_KeyPositionToChar(position));
    p[9] = 1;
    p[10] = 1;
    OS_ForwardMessage(OS_TASK_UIMMI_ENGINE, m->number, m);
}

void UIMMI_RunAfterConfirmTone(UIMMI_ToneAction* function) {
    // The payload holds the function pointer itself, which ConfirmCall copies back out in the PERS
    // task.
    std::memcpy(OS_AllocCallMsg(OS_TASK_PERS, ConfirmCall, sizeof function), &function, sizeof function);
    OS_SendCallMsg(OS_TASK_PERS);
}

void UIMMI_SetToneMute(const UIMMI_ToneMuteRequest* request) {
    // The request is copied into the call message, so the caller's structure need not outlive this
    // call.
    std::memcpy(OS_AllocCallMsg(OS_TASK_PERS, MuteCall, sizeof *request), request, sizeof *request);
    OS_SendCallMsg(OS_TASK_PERS);
}

void UIMMI_PostClearToneBlockMark(void) { OS_PostCall(OS_TASK_PERS, ClearMarkCall); }

// ---------------------------------------------------------------- codec

bool UIMMI_DecodeToneRequest(const OS_Message* msg, UIMMI_ToneRequest* out) {
    constexpr uint32_t kBytes = 28;
    // The last field ends at byte 27, so anything shorter is refused and *out is left untouched.
    if (msg == nullptr || msg->length < kBytes) return false;
    const uint8_t* p = Bytes(msg);
    out->kind = be::Get32(p + 12);
    out->source = be::Get32(p + 16);
    out->id = be::Get16(p + 20);
    out->sub_id = be::Get16(p + 22);
    out->stop = be::Get32(p + 24);
    return true;
}

// Writes bytes 12 to 27 only; the 12-byte header is left to the caller.
void UIMMI_EncodeToneRequest(const UIMMI_ToneRequest* request, uint8_t* message28) {
    be::Put32(message28 + 12, request->kind);
    be::Put32(message28 + 16, request->source);
    be::Put16(message28 + 20, request->id);
    be::Put16(message28 + 22, request->sub_id);
    be::Put32(message28 + 24, request->stop);
}

// ---------------------------------------------------------------- message entries

void UIMMI_OnToneRequestMessage(const OS_Message* msg) {
    InPers();
    UIMMI_ToneRequest r{};
    if (!UIMMI_DecodeToneRequest(msg, &r)) return;
    // Stop value 2 ends all tones whatever kind, source and id say, so it is handled before any
    // lookup.
    if (r.stop == 2) {
        UIMMI_StopTones();
        return;
    }
    // 0 means there is no tone to play. It stays 0 for an unknown source or kind, for a failed
    // lookup, and for source 1 with id 0xFFFF.
    uint32_t tone = 0;
    if (r.kind == UIMMI_TONE_KIND_KEY) {
        tone = UIMMI_GetIndicationTone(r.id);
    } else if (r.kind == UIMMI_TONE_KIND_ALERT && !(r.source == 1 && r.id == 0xFFFF)) {
        NeedDb1(kRowTable);  // the sources' tone ids are configuration
        switch (r.source) {
            case 1: {
                const uint16_t row = DB_FindEntry0107(r.sub_id, r.id, 0);
                if (row != 0xFFFF) {
                    tone = Read(0x01052D, row);
                } else {
                    // The second table is searched only when the first has no matching entry.
                    const uint16_t rec = DB_FindEntry0110(r.sub_id, r.id);
                    if (rec != 0xFFFF) tone = Read(0x011031, rec);
                }
                break;
            }
            // Ids of this source count from 1 and table entries from 0, so id 5 reads entry 4. Id
            // 0 is caught first, as it would wrap.
            case 2: tone = r.id != 0 ? Read(0x01F100, r.id - 1u) : 0; break;
            case 3: tone = r.id != 0 ? Read(0x010803, r.id - 1u) : 0; break;
            case 4: tone = Read(0x019C05, r.id); break;
            case 5: tone = Read(0x01AA09, r.id); break;
            case 6: tone = Read(0x017F04, r.id); break;
            case 7: {
                const uint16_t n = DB_GetEntryCount(nullptr, 0x016AFF);
                // The id is a stored field here, not an entry number, so the table is scanned and
                // the first match is used.
                for (uint32_t e = 0; e < n; ++e) {
                    if (Read(0x016A04, e) == r.id) {
                        tone = Read(0x016A06, e);
                        break;
                    }
                }
                break;
            }
            case 8:
                if (r.id == 49) tone = Read(r.sub_id != 0 ? 0x01F800 : 0x01F801, 0);
                break;
            case 9: tone = Read(0x012625, 0); break;
            case 10: tone = Read(0x010B00, r.id); break;
            default: break;
        }
    }
    if (r.stop == 0) {
        // The message's id is passed as the user value and so comes back in the report. With tone
        // 0 the report is posted at once, without anything being queued.
        UIMMI_RequestTypedTone(r.kind, r.source, tone, UIMMI_RequestToneDone, r.id);
    } else {
        // Cancelling compares the kind and the looked-up tone, not the source the request came
        // from.
        UIMMI_CancelTone(r.kind, tone);
    }
}

void UIMMI_OnToneOptionRequest(const OS_Message* msg) {
    InPers();
    UIMMI_SetToneOptionRequest(U32(msg, 12));
}

void UIMMI_ApplyToneOptions(const OS_Message* snapshot) {
    InPers();
    const uint16_t before = g.options;
    // Only the selector survives from the old word; every other option is rebuilt from the
    // snapshot, so an option the snapshot does not set is cleared.
    uint16_t w = static_cast<uint16_t>(g.options & UIMMI_TONE_OPT_SELECTOR_MASK);
    if (U8(snapshot, 12) != 0) w |= UIMMI_TONE_OPT_ON;
    if (U8(snapshot, 29) != 0) w |= UIMMI_TONE_OPT_QUIET;
    if (U8(snapshot, 28) != 0) w |= UIMMI_TONE_OPT_ENABLE_B;
    if (U8(snapshot, 20) != 0) w |= UIMMI_TONE_OPT_ALT_ON;
    // The alternative mode keeps its two bits, so a value of 2 becomes 0x0200, while the normal
    // mode below is reduced to 0 or 1, giving 0x0800 for any non-zero word.
    w |= static_cast<uint16_t>((U32(snapshot, 24) & 3u) << 8);
    w |= static_cast<uint16_t>((U32(snapshot, 16) != 0 ? 1u : 0u) << 11);
    g.options = w;
    AfterChange(before);
}

void UIMMI_OnToneMessage(const OS_Message* msg) {
    InPers();
    const uint32_t status = U32(msg, 16);
    const uint32_t kind = U32(msg, 20);
    // Only a final status for a playing tone goes further. This also drops the reports posted by
    // UIMMI_RequestToneDone, which arrive under the same message number.
    if (status == UIMMI_TONE_REPORT_DONE || status == kStatusStep || g.playing == 0) return;
    const uint32_t expected = g.current.kind == UIMMI_TONE_KIND_KEY ? kReportKindKeyTone : kReportKindSequence;
    // A report of the other record type does not belong to the current tone and must not end it.
    if (kind != expected) return;
    // Finishing comes first because UIMMI_PlayNextTone starts nothing while playing is still set.
    UIMMI_OnToneFinished();
    UIMMI_PlayNextTone();
}

void UIMMI_PlayNextTone(void) {
    InPers();
    if (g.playing != 0) {
        const int32_t top = UIMMI_TopQueuedTone();
        // Interruption needs a strictly higher priority, so equal tones play one after the other.
        // The higher entry stays in its slot and starts when the stopped tone's report arrives.
        if (g.stopping == 0 && top >= 0 && g.slots[top].priority > g.current.priority &&
            g.current.interruptible != 0) {
            // Tells UIMMI_OnToneFinished that this stop is an interruption, so the entry is queued
            // again instead of completed.
            g.requeue = 1;
            StopThroughController();
        }
        return;
    }
    // Entries that cannot sound are finished at once and the next one is tried, so one blocked
    // tone does not hold up those behind it.
    for (;;) {
        const int32_t top = UIMMI_TopQueuedTone();
        if (top < 0) break;
        g.current = g.slots[top];
        // The slot is emptied before the start, so the entry cannot be picked a second time and
        // its place is free for new requests.
        g.slots[top] = Entry{};
        RecomputeBusy();
        if (StartCurrent()) return;
        UIMMI_OnToneFinished();
    }
}

// ---------------------------------------------------------------- queue

void UIMMI_RequestKeyTone(uint32_t key, UIMMI_ToneDone* done, uint16_t user) {
    // Key 0 means no tone: the callback runs right here, before the function returns, and nothing
    // is queued.
    if (key == 0) {
        if (done != nullptr) done(0, UIMMI_TONE_KIND_KEY, user);
        return;
    }
    UIMMI_QueueTone(UIMMI_TONE_KIND_KEY, 0, key, done, user);
}

void UIMMI_RequestTypedTone(uint32_t kind, uint32_t source, uint32_t id, UIMMI_ToneDone* done, uint16_t user) {
    if (id == 0) {
        if (done != nullptr) done(0, kind, user);
        return;
    }
    // Kinds other than key and alert are ignored.
    if (kind == UIMMI_TONE_KIND_KEY || kind == UIMMI_TONE_KIND_ALERT) UIMMI_QueueTone(kind, source, id, done, user);
}

void UIMMI_QueueTone(uint32_t kind, uint32_t source, uint32_t id, UIMMI_ToneDone* done, uint16_t user) {
    (void)Queue(kind, source, id, done, user);
}

void UIMMI_RequestToneDone(uint32_t /*id*/, uint32_t kind, uint16_t user) {
    // The status written here is the one UIMMI_OnToneMessage skips, so this report informs the
    // requester without ending the tone that is playing.
    PostReport(user, UIMMI_TONE_REPORT_DONE, kind);
}

uint32_t UIMMI_IsToneAllowed(uint32_t kind, uint32_t source, uint32_t id) {
    uint32_t answer = 0;
    if (g.muted == 0 && DB_IsLoaded(1)) {
        uint32_t enable_a = 0, enable_b = 0, tone_kind = 0, pass = 0;
        bool known = false;
        if (kind == UIMMI_TONE_KIND_KEY) {
            const uint16_t row = UIMMI_GetKeyToneRow(id);
            if (row != 0xFFFF) {
                known = true;
                enable_a = Read(kRowEnableA, row);
                enable_b = Read(kRowEnableB, row);
                tone_kind = Read(kRowToneKind, row);
                // A key tone's answer is this row value and not a plain 1, so callers should test
                // for non-zero.
                pass = Read(kRowEnable, row);
            }
        } else if (kind == UIMMI_TONE_KIND_ALERT) {
            const uint32_t alert = UIMMI_AlertToneId(source);
            known = true;
            enable_a = Read(kAlertEnableA, alert);
            enable_b = Read(kAlertEnableB, alert);
            tone_kind = Read(kAlertToneKind, alert);
            pass = 1;
        }
        if (known) {
            // Tone kind 4 has its own switch in bit 10, unless the selector is 2; then it follows
            // bit 13 like the other tones.
            const uint32_t option = tone_kind == kToneKindAlt && Selector() != 2 ? Bit(10) : Bit(13);
            bool ok = false;
            // Bit 15 takes precedence over bit 14. For an ordinary tone, options 0x2000 need no
            // further enable, 0x6000 also need enable B, and 0xA000 or 0xE000 need enable A.
            if (Bit(15) != 0) {
                ok = option != 0 && enable_a != 0;
            } else if (Bit(14) != 0) {
                ok = option != 0 && enable_b != 0;
            } else {
                ok = option != 0;
            }
            answer = ok ? pass : 0;
        }
        // These four key tones pass the override, but not the block mark.
        const bool exempt = kind == UIMMI_TONE_KIND_KEY && (id == 81 || id == 82 || id == 34 || id == 35);
        if (g.block_mark != 0 || (g.override != 0 && !exempt)) answer = 0;
    }
    // The mark is set after the answer is formed, so key 78 is not blocked by its own query. A
    // second query for it gets 0 until the mark is cleared.
    if (kind == UIMMI_TONE_KIND_KEY && id == kKeyBlock) g.block_mark = 1;
    return answer;
}

int32_t UIMMI_TopQueuedTone(void) {
    int32_t top = -1;
    for (uint32_t i = 0; i < UIMMI_TONE_QUEUE_SLOTS; ++i) {
        // The comparison is strict, so among equal priorities the lowest slot wins, whatever the
        // order of arrival: priorities 3, 5, 5 give slot 1. The result is -1 when nothing is
        // queued.
        if (g.slots[i].busy != 0 && (top < 0 || g.slots[i].priority > g.slots[top].priority)) {
            top = static_cast<int32_t>(i);
        }
    }
    return top;
}

void UIMMI_OnToneFinished(void) {
    InPers();
    FreeSequence();
    // The entry is copied and the state cleared before anything is queued or called back, so a
    // callback that requests another tone finds no tone playing.
    const Entry e = g.current;
    const bool requeue = g.requeue != 0;
    g.current = Entry{};
    g.playing = 0;
    g.stopping = 0;
    g.requeue = 0;
    if (e.busy != 0) {
        // A tone stopped for a higher one plays again later when it still may.
        const bool again = requeue && e.id != 0 && e.interruptible != 0 &&
                           UIMMI_IsToneAllowed(e.kind, e.source, e.id) != 0 &&
                           Queue(e.kind, e.source, e.id, e.done, e.user);
        // An entry queued again keeps its callback for its later end, so the requester is not told
        // of the interruption. If it cannot be queued, it is completed now.
        if (!again) RunDone(e);
    }
    RecomputeBusy();
    // A mute that had to wait for this tone is applied through a posted call, after the current
    // handler has finished.
    if (g.muted != 0 && g.mute_waiting != 0) OS_PostCall(OS_TASK_PERS, ApplyMuteCall);
}

void UIMMI_CancelTone(uint32_t kind, uint32_t id) {
    InPers();
    for (Entry& s : g.slots) {
        if (s.busy != 0 && s.kind == kind && s.id == id) {
            // The slot is cleared before the callback runs, so the callback may queue a new tone
            // into it.
            const Entry e = s;
            s = Entry{};
            RunDone(e);
        }
    }
    RecomputeBusy();
    // The playing tone is only asked to stop; its callback follows with the completion report.
    if (g.playing != 0 && g.current.kind == kind && g.current.id == id) UIMMI_StopCurrentTone();
}

void UIMMI_StopTones(void) {
    InPers();
    for (Entry& s : g.slots) {
        if (s.busy != 0) {
            const Entry e = s;
            s = Entry{};
            RunDone(e);
        }
    }
    g.busy = 0;
    UIMMI_StopCurrentTone();
}

void UIMMI_StopCurrentTone(void) {
    if (g.playing == 0) return;
    // Withdraws a pending interruption, so a tone stopped on request does not come back later. It
    // applies even to the tones that are left to run out below.
    g.requeue = 0;
    if (g.current.kind == UIMMI_TONE_KIND_KEY) {
        const uint32_t k = g.current.id;
        // These key tones are never cut: the function returns and they end by themselves.
        if (k == 84 || k == 86 || (k >= 92 && k <= 94)) return;
        if (k >= 1 && k <= 10 && ((kDigitStopMask >> k) & 1u) == 0) return;
    }
    StopThroughController();
}

void UIMMI_OnConfirmToneDone(uint32_t /*id*/, uint32_t /*kind*/, uint16_t /*user*/) {
    UIMMI_ToneAction* fn = g.confirm_action;
    // Cleared before the call, so the action runs once.
    g.confirm_action = nullptr;
    if (fn != nullptr) fn();
}

void UIMMI_OnToneMuteRequest(const UIMMI_ToneMuteRequest* request) {
    InPers();
    // A new request replaces one that is still waiting, including its callback; the report records
    // that this happened.
    if (g.mute_waiting != 0) SYSERR_Report(UIMMI_ERR_TONE_MUTE_PENDING, SYSERR_HERE(), request->mute, 0);
    g.mute_waiting = 1;
    g.mute_target = request->mute != 0 ? 1 : 0;
    g.mute_done = request->done;
    if (request->mute != 0) {
        // Stops a pending unmute timer, whose expiry would otherwise apply this mute request
        // before the playing tone has ended.
        if (g_unmute_timer != nullptr) OS_TimerStop(g_unmute_timer);
        // Set before the tones are stopped, so callbacks run by the stop cannot queue new ones.
        g.muted = 1;
        UIMMI_StopTones();
        // With no tone playing, no completion will arrive to apply the mute, so the call is posted
        // here.
        if (g.playing == 0) OS_PostCall(OS_TASK_PERS, ApplyMuteCall);
        return;
    }
    if (g_unmute_timer == nullptr) g_unmute_timer = OS_TimerCreate(UnmuteExpiry);
    // The module stays muted for the 300 ms; the flag and the callback follow in
    // UIMMI_ApplyToneMute after the expiry.
    OS_TimerStart(g_unmute_timer, kUnmuteDelayMs);
}

void UIMMI_ApplyToneMute(void) {
    if (g.mute_waiting == 0) return;
    g.muted = static_cast<uint8_t>(g.mute_target);
    g.mute_waiting = 0;
    UIMMI_ToneAction* done = g.mute_done;
    // The request is cleared before its callback runs, so a callback that makes a new mute request
    // does not have it wiped out.
    g.mute_done = nullptr;
    if (done != nullptr) done();
}

void UIMMI_ClearToneBlockMark(void) { g.block_mark = 0; }

void UIMMI_SetToneOptionRequest(uint32_t kind) {
    const uint16_t before = g.options;
    switch (kind) {
        case 0:
            g.options |= UIMMI_TONE_OPT_QUIET;
            CP_PostToneRestrictOn();
            // Returns without AfterChange: the restriction has just been posted, and deriving the
            // path again from the option bits could post a second, different one.
            return;
        case 1: g.options &= static_cast<uint16_t>(~UIMMI_TONE_OPT_QUIET); break;
        case 2: g.options |= UIMMI_TONE_OPT_ENABLE_B; break;
        case 3: g.options &= static_cast<uint16_t>(~UIMMI_TONE_OPT_ENABLE_B); break;
        case 4: g.options |= UIMMI_TONE_OPT_ON; break;
        case 5:
            g.options &= static_cast<uint16_t>(~UIMMI_TONE_OPT_ON);
            // Switching tones off also ends what is queued or playing, since permission is
            // otherwise checked only when a tone starts.
            UIMMI_StopTones();
            break;
        case 6: g.options |= UIMMI_TONE_OPT_ALT_ON; break;
        case 7: g.options &= static_cast<uint16_t>(~UIMMI_TONE_OPT_ALT_ON); break;
        case 8:
        case 9:
            // Kind 8 gives mode 0 and kind 9 gives mode 1, that is 0x0100 in the option word.
            SetOptionBits(UIMMI_TONE_OPT_ALT_MODE_MASK, static_cast<uint16_t>((kind - 8) << 8));
            UIMMI_RefreshKeyToneAlt();
            break;
        case 10:
        case 11:
            SetOptionBits(UIMMI_TONE_OPT_MODE_MASK, static_cast<uint16_t>((kind - 10) << 11));
            UIMMI_RefreshKeyTone();
            // With selector 2 the alternative mode follows the normal one: kind 11 sets 0x0800 and
            // also 0x0100.
            if (Selector() == 2) {
                SetOptionBits(UIMMI_TONE_OPT_ALT_MODE_MASK, static_cast<uint16_t>((kind - 10) << 8));
                UIMMI_RefreshKeyToneAlt();
            }
            break;
        default: SYSERR_Report(UIMMI_ERR_TONE_OPTION, SYSERR_HERE(), kind, 0); return;
    }
    AfterChange(before);
}

void UIMMI_UpdateToneAudio(void) {
    // The path is unrestricted only with bit 13 set, bit 15 clear and no override: 0x2000 lifts
    // the restriction, 0xA000 imposes it.
    if (Bit(15) != 0 || g.override != 0 || Bit(13) == 0) {
        CP_PostToneRestrictOn();
    } else {
        CP_PostToneRestrictOff();
    }
}

void UIMMI_RefreshKeyTone(void) {
    // While a tone of kind 4 is current its own setting must stand; the normal setting is sent
    // again when the next ordinary tone starts.
    if (g.current.busy != 0 && g.current.tone_kind == kToneKindAlt) return;
    SendKeyToneSetting(false);
}

void UIMMI_RefreshKeyToneAlt(void) {
    if (g.current.busy == 0 || g.current.tone_kind != kToneKindAlt) return;
    SendKeyToneSetting(true);
}

// A null hook removes it, since both hooks are tested before use.
void UIMMI_SetToneStartHook(UIMMI_ToneStartHook* hook) { g.start_hook = hook; }
void UIMMI_SetKeyToneHook(UIMMI_KeyToneHook* hook) { g.key_hook = hook; }

// The controller's callback only posts the status; the state is changed later by
// UIMMI_OnToneMessage in the PERS task.
void UIMMI_KeyToneStep(const uint32_t* status) { PostReport(0, *status, kReportKindKeyTone); }
void UIMMI_ToneSequenceStep(const uint32_t* status) { PostReport(0, *status, kReportKindSequence); }

// ---------------------------------------------------------------- configuration

uint16_t UIMMI_GetKeyToneRow(uint32_t key) {
    NeedDb1(kRowTable);
    const uint32_t set = Read(kKeySet, 0);
    uint16_t row = FindRow(set, key);
    // A key missing from the selected set falls back to set 0, so a set needs rows only where it
    // differs. The result is 0xFFFF when neither has the key.
    if (row == 0xFFFF && set != 0) row = FindRow(0, key);
    return row;
}

uint8_t UIMMI_GetKeyToneLevel(uint16_t row) {
    const uint32_t level = Read(kRowLevel, row);
    if (level == kLevelDefault) return static_cast<uint8_t>(DB_IsLoaded(1) ? Read(kDefaultLevel, 0) : kLevelWithoutDb);
    return UIMMI_ToneLevelToDsp(level);
}

uint8_t UIMMI_ToneLevelToDsp(uint32_t level) {
    // A level above 20 is reported but still converted, and the limit below keeps the result
    // within a byte.
    if (level > 20) SYSERR_Report(UIMMI_ERR_TONE_LEVEL, SYSERR_HERE(), level, 0);
    // Level 1 gives 53 / 4 = 13, level 10 gives 512 / 4 = 128 and level 20 gives 1022 / 4 = 255,
    // the full scale.
    const uint32_t dsp = (level * 51 + 2) / 4;  // x 12.75, rounded
    return static_cast<uint8_t>(dsp > 255 ? 255 : dsp);
}

// Index 8 gives 8200, which is 820 Hz; an index outside the table gives 0.
uint16_t UIMMI_ToneFrequency(uint32_t index) { return index < 12 ? kFrequencies[index] : 0; }

// Source 4 gives tone id 12. Sources outside 1..10 give 0, which Queue treats as an alert without
// configuration.
uint32_t UIMMI_AlertToneId(uint32_t source) { return source >= 1 && source <= 10 ? kAlertIds[source] : 0; }

// ---------------------------------------------------------------- tests

uint16_t UIMMI_GetToneOptions(void) { return g.options; }
void UIMMI_SetToneOverrideForTest(uint8_t on) { g.override = on; }
// Replaces the word directly, without the audio path update that the option requests make.
void UIMMI_SetToneOptionsForTest(uint16_t word) { g.options = word; }
uint8_t UIMMI_IsToneMuted(void) { return g.muted; }
uint8_t UIMMI_IsToneQueueBusy(void) { return g.busy; }
uint8_t UIMMI_IsTonePlaying(void) { return g.playing; }
uint8_t UIMMI_IsToneStopping(void) { return g.stopping; }
uint32_t UIMMI_GetCurrentToneId(void) { return g.playing != 0 ? g.current.id : 0; }
uint32_t UIMMI_GetQueuedToneId(uint32_t slot) {
    return slot < UIMMI_TONE_QUEUE_SLOTS && g.slots[slot].busy != 0 ? g.slots[slot].id : 0;
}
uint8_t UIMMI_GetToneBlockMark(void) { return g.block_mark; }
void UIMMI_TonesResetForTest(void) {
    g = State{};
    g_unmute_timer = nullptr;
}
// Null restores the real controller queue. UIMMI_TonesResetForTest leaves this pointer alone, so a
// test must restore it itself.
void UIMMI_SetToneQueueForTest(UIMMI_ToneQueueFn* queue) {
    g_queue = queue != nullptr ? queue : DSP_QueueAudioFeatureRecords;
}

}  // extern "C"
