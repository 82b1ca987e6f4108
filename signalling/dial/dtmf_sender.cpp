// The DTMF senders (see the header).
#include "signalling/dial/dtmf_sender.h"

#include <cstring>

#include "callproc/audio/cp_audio_requests.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/core/cp_patterns.h"
#include "callproc/core/cp_sig_adapter.h"
#include "callproc/core/cp_tone_path.h"
#include "callproc/transmit/tx_access.h"
#include "radio_hw/rf_control.h"
#include "signalling/dial/sig_dial_caps.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Accepts DTMF digits and strings for two senders and hands each one to the transmit control,
// which calls back once it is granted or refused. One set of templates serves both senders,
// picking its half of the shared state `g` through the address of a Kind constant. A granted
// single digit arms the paced timers, and later digits are queued into them; a granted string is
// built into a pattern record and played, and the report that it was played ends the activity.
// Timing starts as zeros, so the channel activation steps have to store it before a request uses
// it.
constexpr uint32_t kU32 = 3;  // DB_ReadArray: 32-bit elements
constexpr uint32_t kRecordType = 2;
// These four are bits of SIG_SendRecord::flags, read in DTMF_SendChannel. For example, flags
// 0x2800 has bits 13 and 11 set, which gives a start delay of 0 and a key flag of 1.
constexpr uint32_t kFlagKeepRoute = 1u << 15;
constexpr uint32_t kFlagNoStartDelay = 1u << 13;
constexpr uint32_t kFlagReportTag = 1u << 12;
constexpr uint32_t kFlagKey = 1u << 11;

// What differs between the two instances.
struct Kind {
    uint32_t single_kind;
    uint32_t string_kind;
    uint32_t pattern_mode;  // CP_StartDspPattern's second argument and the tone path's mode
    uint32_t pattern_error;
};
// The templates take these objects by reference and compare their addresses, so each must keep
// static storage and stay a distinct object.
constexpr Kind kRequest = {DTMF_KIND_REQUEST_SINGLE, DTMF_KIND_REQUEST_STRING, CP_PATTERN_A,
                           DTMF_ERR_REQUEST_PATTERN};
constexpr Kind kChannel = {DTMF_KIND_CHANNEL_SINGLE, DTMF_KIND_CHANNEL_STRING, CP_PATTERN_B,
                           DTMF_ERR_CHANNEL_PATTERN};

// Filled by positional initialisers in DTMF_ApplyRequestTiming and DTMF_StoreChannelParams, with
// t4 coming after t6. Changing the member order without changing those two would silently swap
// values. For strings, t3 is the start delay and t5 the hang time.
struct Timing {
    uint16_t t0, t1, t2, t3, t5, t6;
    uint8_t t4;
    uint16_t level;
};

struct Instance {
    // Set while a single digit is pending or active. A request string sets it too, from submission
    // until its callback; a channel string leaves it alone.
    uint8_t busy;
    uint8_t playing;  // the instance's record plays a string
    // Owned by the instance from SendString until OnStringDone, and null otherwise. A non-null
    // pointer therefore means that a string still waits for its grant.
    DTMF_DigitList* list;
    Timing timing;
};

struct State {
    Instance request;
    Instance channel;
    uint8_t request_flag;  // 0x014301 of the channel's key
    uint8_t route_a;       // the channel's 0x011507
    uint8_t keep_route;    // the last channel request asked to keep the route
};
State g{};

// A request's common fields: value, slot and the two transmit flags.
struct Submit {
    uint32_t value;
    uint8_t slot;
    uint8_t key_flag;
    uint8_t report_tag;
};

[[noreturn]] void Fatal(uint32_t code, uint32_t info) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

// Leaves the instance untouched, so refusing a second request does not disturb the one in
// progress.
void Reject(const Submit& s, uint32_t kind, uint32_t mask) {
    CP_SigTx()->reject(s.slot, s.value, kRecordType, kind, s.key_flag, s.report_tag, mask);
}

// `request_kind` carries the caller's value, while `activity_kind` carries the sender's own kind,
// the one later passed to activityEnded. Record fields not named here stay zero.
void Request(const Submit& s, uint32_t kind, uint16_t start_delay, uint16_t hang_time, CP_TxResultCallback* done) {
    CP_TxRequestRecord q{};
    q.request_kind = s.value;
    q.slot = s.slot;
    q.record_type = kRecordType;
    q.activity_kind = kind;
    q.start_delay = start_delay;
    q.hang_time = hang_time;
    q.key_flag = s.key_flag;
    q.route_flag = 0;
    q.report_tag = s.report_tag;
    CP_SigTx()->request(&q, done, 0);
}

// ---- the paced sender's operations of each instance

template <const Kind& K>
void StartDigit(uint32_t code) {
    // Timer 2 starts only when the pattern is accepted. A refused code is reported with the
    // instance's own error number and starts no timer.
    if (CP_StartDspPattern(code, K.pattern_mode) == 0) {
        SYSERR_Report(K.pattern_error, SYSERR_CALLER(), code, 0);
        return;
    }
    IOTXRX_StartSignalTimer2(code);
}

void EndDigit() {
    CP_StopDspPattern();
    IOTXRX_StartSignalTimers34();
}

// Only posts the event: `busy` stays set until DTMF_StopRequest or DTMF_StopChannel clears it.
void SequenceDone() { OS_PostEvent(OS_TASK_PERS, DTMF_EVT_SEQUENCE_DONE, 0); }

const IOTXRX_SignalOps kChannelOps = {StartDigit<kChannel>, EndDigit, SequenceDone};

// ---- single digits

template <const Kind& K>
Instance& Of() {
    return &K == &kRequest ? g.request : g.channel;
}

// The transmit control's answer to SendSingle. A refusal frees the instance for the next request;
// a grant prepares the audio and then arms the timers, so the path is set up before the first
// tone.
template <const Kind& K>
void OnSingleGranted(uint8_t granted) {
    Instance& in = Of<K>();
    if (granted == 0) {
        in.busy = 0;
        return;
    }
    in.busy = 1;
    // Keying applied the transmitter-on audio column, which leaves the tone
    // path (audio client 8) off: its transmit step brings it back for the
    // digits' patterns.
    IOTXRX_AudioTransmitStep();
    // The request sender's audio requests are reset again in DTMF_StopRequest. The channel sender
    // switches to route A only if the channel's parameters ask for it.
    if (&K == &kRequest) {
        CP_SetAudioRequests4And2();
    } else if (g.route_a != 0) {
        CP_SelectAudioRouteA();
        CP_MarkAudioRouteA();
    }
    const Timing& t = in.timing;
    // Positional, with t3 ahead of t0. SendSingle submits with delays of 0, so t3 reaches a single
    // digit here and not through the transmit request as it does for a string.
    const IOTXRX_SignalTiming timing = {OS_TASK_CP, t.t3, t.t0, t.t1, t.t2, t.t6};
    IOTXRX_ArmSignalTimers(&timing, &K == &kRequest ? &DTMF_RequestOps : &kChannelOps, 0);
}

template <const Kind& K>
void SendSingle(const Submit& s) {
    Instance& in = Of<K>();
    if (in.busy != 0) {
        Reject(s, K.single_kind, DTMF_RESULT_BUSY);
        return;
    }
    // Set before the request goes out, so that a refusal delivered during the call clears it and
    // is not overwritten afterwards.
    in.busy = 1;
    Request(s, K.single_kind, 0, 0, OnSingleGranted<K>);
}

// ---- strings

// Fills the list from a configured array of digit codes: false when the
// entry has no readable, non-empty array of at most DTMF_MAX_DIGITS codes
// (a short read is `*short_read`).
bool FillFromArray(uint32_t id, uint32_t entry, DTMF_DigitList* list, bool* short_read) {
    *short_read = false;
    // The entry comes with the request (or through another table): one
    // beyond the array's table is no array.
    if (entry >= DB_GetEntryCount(nullptr, id)) return false;
    const uint32_t length = DB_GetParamLength(nullptr, id, entry);
    // This limit keeps the read inside `codes` and the loop inside the list's two arrays, all of
    // which hold 32 entries.
    if (length == 0 || length > DTMF_MAX_DIGITS) return false;
    uint8_t codes[DTMF_MAX_DIGITS] = {};
    if (DB_ReadArray(nullptr, id, entry, length, 0, codes, 0) != length) {
        *short_read = true;
        return false;
    }
    // Only array 0x014202 gets the normal classes; the others, 0x014102 included, get the long
    // ones.
    const bool normal = id == DTMF_PARAM_ARRAY_TEXT;
    bool first = true;
    for (uint32_t i = 0; i < length; ++i) {
        // Codes above 16 become pauses, and a pause does not use up the "first digit" class. With
        // array 0x014202, the bytes 5, 16, 200, 14 become codes 5, 16, 16, 14 with classes 2, 4,
        // 4, 0; another array would give classes 3, 4, 4, 1.
        const uint32_t code = codes[i] > DTMF_CODE_PAUSE ? DTMF_CODE_PAUSE : codes[i];
        list->codes[i] = code;
        if (code == DTMF_CODE_PAUSE) {
            list->classes[i] = DTMF_CLASS_PAUSE;
        } else if (first) {
            list->classes[i] = normal ? DTMF_CLASS_FIRST : DTMF_CLASS_FIRST_LONG;
            first = false;
        } else {
            list->classes[i] = normal ? DTMF_CLASS_NORMAL : DTMF_CLASS_LONG;
        }
    }
    list->count = static_cast<uint16_t>(length);
    return true;
}

// The transmit control's answer to SendString. The list is detached first, so a new string can be
// submitted from here on, and it is freed whether the string was granted or refused. From a grant
// onwards `playing`, not `busy`, marks the string.
template <const Kind& K>
void OnStringDone(uint8_t result) {
    Instance& in = Of<K>();
    in.busy = 0;
    DTMF_DigitList* list = in.list;
    // SendString stores the list before it asks for the transmitter, so an answer without a list
    // matches no submitted string.
    if (list == nullptr) Fatal(K.string_kind, result);
    in.list = nullptr;
    if (result != 0) {
        IOTXRX_AudioTransmitStep();  // the tone path under the transmitter-on column (see OnSingleGranted)
        const CP_PatternInput input = {list->count, list->codes, list->classes};
        // A failed build skips the play call, and either failure stops the system. The list is
        // freed right after this, so nothing may hold on to the pointers in `input`.
        const bool played = &K == &kRequest ? CP_BuildPatternA(&input) && CP_PlayPatternA()
                                            : CP_BuildPatternB(&input) && CP_PlayPatternB();
        if (!played) Fatal(K.string_kind, list->count);
        in.playing = 1;
    }
    DTMF_FreeList(list);
}

// Where a string comes from: a text, or a configured array at an entry
// (`entry_valid` false: no array to read).
struct Source {
    const char* text;
    bool from_array;
    uint32_t array_id;
    uint32_t entry;
    bool entry_valid;
};

template <const Kind& K>
void SendString(const Submit& s, const Source& src, uint16_t start_delay, uint16_t hang_time) {
    Instance& in = Of<K>();
    if (&K == &kRequest) IOTXRX_AudioTransmitStep();  // the DTMF path for the request
    // Tests the list and not `busy`: a string is refused while another waits for its grant, but
    // not because an earlier one is still playing.
    if (in.list != nullptr) {
        Reject(s, K.string_kind, DTMF_RESULT_BUSY);
        return;
    }
    DTMF_DigitList* list = DTMF_NewList();
    bool filled = false;
    if (!src.from_array) {
        // A null text is fatal, while an empty one is an ordinary refusal. A text of more than 32
        // characters is refused with the same result as an empty one, 0x800.
        if (src.text == nullptr) Fatal(K.string_kind, 0);
        filled = DTMF_FillFromText(src.text, list) && list->count != 0;
    } else if (src.entry_valid) {
        bool short_read = false;
        filled = FillFromArray(src.array_id, src.entry, list, &short_read);
        // The channel sender treats an array that reads short as fatal; the request sender refuses
        // it like a missing array, with 0x80000.
        if (short_read && &K == &kChannel) Fatal(src.array_id, src.entry);
    }
    if (!filled) {
        // The list was never stored in the instance, so it has to be freed here.
        DTMF_FreeList(list);
        Reject(s, K.string_kind, src.from_array ? DTMF_RESULT_NO_ARRAY : DTMF_RESULT_EMPTY);
        return;
    }
    // Must precede Request, because OnStringDone treats a null list as fatal.
    in.list = list;
    if (&K == &kRequest) in.busy = 1;
    Request(s, K.string_kind, start_delay, hang_time, OnStringDone<K>);
}

// Selector 1 is the one that leads to normal digit classes in FillFromArray. A value above 2 stops
// the system, with the selector itself as the error code.
uint32_t ArrayOfSelector(uint32_t selector) {
    switch (selector) {
        case 0: return DTMF_PARAM_ARRAY_CALL;
        case 1: return DTMF_PARAM_ARRAY_TEXT;
        case 2: return DTMF_PARAM_ARRAY_OTHER;
        default: Fatal(selector, 0);
    }
}

// ---- configuration

uint32_t Read(uint32_t id, uint32_t entry, bool* ok) {
    uint32_t v = 0;
    if (DB_ReadArray(nullptr, id, entry, 1, kU32, &v, 0) != 1) *ok = false;
    return v;
}

uint32_t ReadOrStop(uint32_t id, uint32_t entry) {
    bool ok = true;
    const uint32_t v = Read(id, entry, &ok);
    if (!ok) Fatal(id, entry);
    return v;
}

// The seven values sit in consecutive parameter ids of one row: with first id 0x014800, t5 comes
// from 0x014805. Values are cut to 16 bits, t4 to 8, and `level` is left for the caller to fill.
void ReadTiming(uint32_t first_id, uint32_t row, Timing* t, bool* ok) {
    t->t0 = static_cast<uint16_t>(Read(first_id + 0, row, ok));
    t->t1 = static_cast<uint16_t>(Read(first_id + 1, row, ok));
    t->t2 = static_cast<uint16_t>(Read(first_id + 2, row, ok));
    t->t3 = static_cast<uint16_t>(Read(first_id + 3, row, ok));
    t->t5 = static_cast<uint16_t>(Read(first_id + 5, row, ok));
    t->t6 = static_cast<uint16_t>(Read(first_id + 6, row, ok));
    t->t4 = static_cast<uint8_t>(Read(first_id + 4, row, ok));
}

// The tone-pattern record's parameter block: t0, t1, t2, t4, a spare byte,
// the level (then, for record B, the mute values).
void PatternBlock(const Timing& t, uint8_t* out) {
    // Writes exactly 10 bytes, big-endian: a t0 of 300 is stored as 01 2C. DTMF_StoreChannelParams
    // appends its own values from byte 10.
    be::Put16(out + 0, t.t0);
    be::Put16(out + 2, t.t1);
    be::Put16(out + 4, t.t2);
    out[6] = t.t4;
    out[7] = 0;
    be::Put16(out + 8, t.level);
}

}  // namespace

extern "C" {

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be local to its source file.
const IOTXRX_SignalOps DTMF_RequestOps = {DTMF_StartDigit, DTMF_EndDigit, DTMF_SequenceDone};

void DTMF_StartDigit(uint32_t code) { StartDigit<kRequest>(code); }
void DTMF_EndDigit(void) { EndDigit(); }
void DTMF_SequenceDone(void) { SequenceDone(); }

// ---- transaction records

void DTMF_EncodeTransaction(const DTMF_Transaction* t, uint8_t out[DTMF_TRANSACTION_BYTES]) {
    be::Put32(out + 0, t->mode);
    be::Put32(out + 4, t->selector);
    be::Put32(out + 8, t->key);
    // Only the address travels in the record, so the text must stay valid until DTMF_SendRequest
    // has turned it into digit codes. After that it is no longer read.
    be::Put32(out + 12, t->text != nullptr ? OS_PtrToU32(t->text) : 0);
    out[16] = t->flags;
    out[17] = out[18] = out[19] = 0;
}

void DTMF_DecodeTransaction(const uint8_t in[DTMF_TRANSACTION_BYTES], DTMF_Transaction* t) {
    t->mode = be::Get32(in + 0);
    t->selector = be::Get32(in + 4);
    t->key = be::Get32(in + 8);
    t->text = OS_U32ToPtr<const char>(be::Get32(in + 12));
    t->flags = in[16];
}

// ---- requests

void DTMF_SendRequest(const OS_Message* msg) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
    // The low byte is the handle, bit 22 the key flag and bit 23 the report tag. For example,
    // 0x00C00005 means handle 5 with both flags set.
    const uint32_t handle_word = be::Get32(b + 12);
    Submit s{};
    s.value = be::Get32(b + 8);
    // The slot is obtained before anything is checked because a refusal has to name it as well.
    s.slot = CP_SigTx()->allocSlot(static_cast<uint8_t>(handle_word));
    s.key_flag = static_cast<uint8_t>(handle_word >> 22 & 1u);
    s.report_tag = static_cast<uint8_t>(handle_word >> 23 & 1u);
    DTMF_Transaction t{};
    DTMF_DecodeTransaction(b + DTMF_TRANSACTION_AT, &t);
    if (t.mode == DTMF_MODE_SINGLE) {
        SendSingle<kRequest>(s);
        return;
    }
    Source src{};
    if (t.mode == DTMF_MODE_TEXT) {
        src.text = t.text;
    } else {
        src.from_array = true;
        src.array_id = ArrayOfSelector(t.selector);
        uint16_t channel = 0;
        uint16_t row = 0;
        // The row depends on both the key and the current channel. If either lookup fails,
        // `entry_valid` is false and SendString refuses the request with DTMF_RESULT_NO_ARRAY.
        src.entry_valid = SIG_GetCurrentEntry(&channel) != 0 && DB_FindEntry0144(t.key, channel, &row);
        src.entry = row;
    }
    const Timing& tm = g.request.timing;
    SendString<kRequest>(s, src, tm.t3, tm.t5);
}

void DTMF_SendChannel(const SIG_SendRecord* r) {
    Submit s{};
    s.value = r->value;
    s.slot = r->slot;
    s.key_flag = (r->flags & kFlagKey) != 0 ? 1 : 0;
    s.report_tag = (r->flags & kFlagReportTag) != 0 ? 1 : 0;
    // Stored ahead of every check, so it reflects the latest channel request even if that one is
    // refused. DTMF_WantsRouteA reads it.
    g.keep_route = (r->flags & kFlagKeepRoute) != 0 ? 1 : 0;
    if (r->kind == DTMF_SEND_KIND_SINGLE) {
        SendSingle<kChannel>(s);
        return;
    }
    Source src{};
    switch (r->kind) {
        case DTMF_SEND_KIND_TEXT: src.text = OS_U32ToPtr<const char>(r->word2); break;
        case 0: case 1: case 3: case 5:
        case DTMF_SEND_KIND_ARRAY_B:
            src.from_array = true;
            src.array_id = r->kind == DTMF_SEND_KIND_ARRAY_B ? DTMF_PARAM_ARRAY_B : DTMF_PARAM_ARRAY_TEXT;
            src.entry = r->number;
            // Tells only that the database is loaded; FillFromArray checks the entry number
            // against the size of the table.
            src.entry_valid = DB_IsLoaded(1);
            break;
        default:
            // A send kind this sender has no digits for: an empty string.
            Reject(s, kChannel.string_kind, DTMF_RESULT_EMPTY);
            return;
    }
    const Timing& tm = g.channel.timing;
    const uint16_t start_delay = (r->flags & kFlagNoStartDelay) != 0 ? 0 : tm.t3;
    SendString<kChannel>(s, src, start_delay, tm.t5);
}

void DTMF_QueueDigit(const OS_Message* msg) {
    const char c = static_cast<char>(reinterpret_cast<const uint8_t*>(msg)[8]);
    // The paced sender stops the radio on a character it cannot dial; the
    // byte comes from the keypad's request, so a bad one is reported and
    // dropped here.
    const bool dialable = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'D') || c == '#' || c == '*' || c == '-';
    if (!dialable) {
        // The cast to uint8_t prevents sign extension, so byte 0xF1 is reported as 0xF1 and not as
        // 0xFFFFFFF1 where char is signed.
        SYSERR_Report(DTMF_ERR_BAD_DIGIT, SYSERR_HERE(), static_cast<uint8_t>(c), 0);
        return;
    }
    IOTXRX_QueueSignalItem(c);
}

void DTMF_QueueEnd(const OS_Message* /*msg*/) { IOTXRX_QueueSignalEnd(); }

void DTMF_Abort(const OS_Message* /*msg*/) {
    // Asks the transmit control to end the activity but leaves `busy` set; the stop steps clear
    // it.
    if (g.request.busy != 0) CP_SigTx()->activityEnded(kRequest.single_kind, 1);
    if (g.channel.busy != 0) CP_SigTx()->activityEnded(kChannel.single_kind, 1);
}

void DTMF_OnPatternPlayed(uint32_t mode) {
    if (mode != CP_PATTERN_A && mode != CP_PATTERN_B) return;
    Instance& in = mode == CP_PATTERN_A ? g.request : g.channel;
    // The flag is cleared before the activity is ended, so a repeated report for the same mode
    // takes the release path below.
    if (in.playing != 0) {
        // The string activity ends; its end step releases the record.
        in.playing = 0;
        CP_SigTx()->activityEnded(mode == CP_PATTERN_A ? kRequest.string_kind : kChannel.string_kind, 0);
        return;
    }
    // A record played without a string of ours: released at once.
    if (mode == CP_PATTERN_A) {
        CP_OnPatternDoneA();
    } else {
        CP_OnPatternDoneB();
    }
}

// ---- channel activation

void DTMF_ReadRequestTiming(uint32_t entry, DTMF_RequestTiming* out) {
    // With the flags at zero, both early returns hand back a block without DTMF_TIMING_FOUND,
    // which DTMF_ApplyRequestTiming ignores.
    std::memset(out, 0, sizeof *out);
    if (!DB_IsLoaded(1)) return;
    uint16_t first = 0;
    if (!DTMF_FindProfileRow(static_cast<uint16_t>(entry), &first)) return;
    bool ok = true;
    // The lookup is indirect. If the channel entry holds key 9 and the first row with key 9 is 2,
    // row 2 of 0x014302 names the timing row, and t0 to t6 are read from that one.
    const uint32_t row = Read(DTMF_PARAM_TIMING_ROW, first, &ok);
    const bool flag = Read(DTMF_PARAM_REQUEST_FLAG, first, &ok) != 0;
    Timing t{};
    ReadTiming(DTMF_PARAM_REQUEST_T0, row, &t, &ok);
    t.level = static_cast<uint16_t>(ReadOrStop(DTMF_PARAM_LEVEL, 0));
    // A channel without a profile is normal and returns quietly, but a profile that cannot be read
    // in full stops the system.
    if (!ok) Fatal(DTMF_PARAM_REQUEST_T0, row);
    // Copied member by member because DTMF_RequestTiming places `level` before t4 and Timing
    // places it after.
    out->t0 = t.t0;
    out->t1 = t.t1;
    out->t2 = t.t2;
    out->t3 = t.t3;
    out->t5 = t.t5;
    out->t6 = t.t6;
    out->t4 = t.t4;
    out->level = t.level;
    out->flags = static_cast<uint8_t>(DTMF_TIMING_FOUND | (flag ? DTMF_TIMING_FLAG : 0));
}

void DTMF_ApplyRequestTiming(const DTMF_RequestTiming* timing) {
    // Without a profile, the timing, flag and pattern parameters of the previous channel stay in
    // force.
    if ((timing->flags & DTMF_TIMING_FOUND) == 0) return;
    Timing& t = g.request.timing;
    t = Timing{timing->t0, timing->t1, timing->t2, timing->t3, timing->t5, timing->t6, timing->t4, timing->level};
    g.request_flag = (timing->flags & DTMF_TIMING_FLAG) != 0 ? 1 : 0;
    uint8_t block[10];
    PatternBlock(t, block);
    CP_SetPatternParamsA(block);
}

void DTMF_ReadChannelParams(uint32_t entry, void* type_block) {
    if (!DB_IsLoaded(1) || !DB_IsLoaded(0)) Fatal(DTMF_PARAM_SYSTEM, entry);
    // Parameters come from three levels: the channel entry, the system row `s` it names, and the
    // timing row `r` that `s` names. Any unreadable value is fatal.
    const uint32_t s = ReadOrStop(DTMF_PARAM_SYSTEM, entry);
    const uint32_t r = ReadOrStop(DTMF_PARAM_SYSTEM_ROW, s);
    DTMF_ChannelParams p{};
    bool ok = true;
    Timing t{};
    ReadTiming(DTMF_PARAM_CHANNEL_T0, r, &t, &ok);
    if (!ok) Fatal(DTMF_PARAM_CHANNEL_T0, r);
    p.t0 = t.t0;
    p.t1 = t.t1;
    p.t2 = t.t2;
    p.t3 = t.t3;
    p.t5 = t.t5;
    p.t6 = t.t6;
    p.t4 = t.t4;
    p.level = static_cast<uint16_t>(ReadOrStop(DTMF_PARAM_LEVEL, 0));
    p.route_a = ReadOrStop(DTMF_PARAM_ROUTE_A, entry) != 0 ? 1 : 0;
    p.count_mute = ReadOrStop(DTMF_PARAM_COUNT_MUTE, entry) != 0 ? 1 : 0;
    p.mute_count = static_cast<uint8_t>(ReadOrStop(DTMF_PARAM_MUTE_COUNT, entry));
    p.word = static_cast<uint16_t>(ReadOrStop(DTMF_PARAM_WORD, entry));
    p.system_flag = ReadOrStop(DTMF_PARAM_SYSTEM_FLAG, s) != 0 ? 1 : 0;
    // The caller must provide at least sizeof(DTMF_ChannelParams) bytes. Copying through a local
    // makes no demand on the block's alignment; DTMF_StoreChannelParams reads it back the same
    // way.
    std::memcpy(type_block, &p, sizeof p);
}

void DTMF_StoreChannelParams(const void* type_block) {
    DTMF_ChannelParams p;
    std::memcpy(&p, type_block, sizeof p);
    g.channel.timing = Timing{p.t0, p.t1, p.t2, p.t3, p.t5, p.t6, p.t4, p.level};
    g.route_a = p.route_a;
    uint8_t block[14];
    PatternBlock(g.channel.timing, block);
    // Bytes 10 to 13 exist only in record B's block, hence 14 bytes here against 10 for record A.
    block[10] = p.count_mute;
    block[11] = p.mute_count;
    be::Put16(block + 12, p.word);
    CP_SetPatternParamsB(block);
}

void DTMF_OpenRequest(void) { CP_AllocPatternA(); }

void DTMF_OpenChannel(void) {
    // A record left from an earlier activation is reported and freed before the new one is
    // allocated.
    if (CP_GetPatternRecord(CP_PATTERN_B) != nullptr) {
        SYSERR_Report(DTMF_ERR_CHANNEL_RECORD, SYSERR_HERE(), 0, 0);
        CP_FreePatternB();
    }
    CP_AllocPatternB();
}

void DTMF_CloseRequest(void) { CP_FreePatternA(); }
void DTMF_CloseChannel(void) { CP_FreePatternB(); }

void DTMF_ResetChannelAudio(void) {
    // Unholding needs an existing record; the release that follows is called either way.
    if (CP_GetPatternRecord(CP_PATTERN_B) != nullptr) CP_UnholdPatternB();
    CP_ReleasePatternB();
}

// ---- transmit session steps

void DTMF_StopRequest(void) {
    g.request.busy = 0;
    // The stop call names no sender: it stops the paced timers whichever of the two armed them.
    IOTXRX_StopSignalTimers();
    CP_ResetAudioRequests();
}

void DTMF_StopChannel(void) {
    g.channel.busy = 0;
    IOTXRX_StopSignalTimers();
}

uint8_t DTMF_RequestBusy(void) { return g.request.busy; }
uint8_t DTMF_ChannelBusy(void) { return g.channel.busy; }
uint8_t DTMF_GetRequestFlag(void) { return g.request_flag; }
// Route A is wanted only if the channel is configured for it and the last channel request left bit
// 15 clear; flags of 0x8000 give 0.
uint8_t DTMF_WantsRouteA(void) { return g.route_a != 0 && g.keep_route == 0 ? 1 : 0; }

bool DTMF_FindKeyRow(uint32_t key_id, uint32_t key, uint16_t* row) {
    uint16_t end = DB_GetEntryCount(nullptr, key_id);
    *row = 0;
    if (end == 0 || !DB_ParamExists(nullptr, key_id, 0)) return false;
    // `row` and `end` enter as the search bounds, 0 and the row count, and `row` comes back as the
    // match.
    return DB_FindKeyRange(nullptr, key_id, key, row, &end);
}

bool DTMF_FindProfileRow(uint16_t entry, uint16_t* row) {
    *row = 0;
    bool ok = true;
    const uint32_t key = Read(DTMF_PARAM_CHANNEL_KEY, entry, &ok);
    return ok && DTMF_FindKeyRow(DTMF_PARAM_KEY, key, row);
}

// ---- digit lists

uint32_t DTMF_CodeOf(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    // 'C' lies 2 after 'A' and so gives code 12.
    if (c >= 'A' && c <= 'D') return static_cast<uint32_t>(c - 'A') + 10;
    if (c == '#') return DTMF_CODE_HASH;
    if (c == '*') return DTMF_CODE_STAR;
    return DTMF_CODE_PAUSE;
}

bool DTMF_FillFromText(const char* text, DTMF_DigitList* list) {
    // Looks at no more than 33 characters: a result of 33 already proves the text too long, while
    // exactly 32 is accepted.
    const size_t n = strnlen(text, DTMF_MAX_DIGITS + 1);
    if (n > DTMF_MAX_DIGITS) return false;
    // Lives outside the loop because SIG_ClassifyDigit takes its address and it carries state from
    // one digit to the next.
    uint8_t first = 1;
    for (size_t i = 0; i < n; ++i) {
        list->codes[i] = DTMF_CodeOf(text[i]);
        list->classes[i] = SIG_ClassifyDigit(list->codes[i], &first);
    }
    list->count = static_cast<uint16_t>(n);
    return true;
}

DTMF_DigitList* DTMF_NewList(void) {
    auto* list = static_cast<DTMF_DigitList*>(OS_Malloc(sizeof(DTMF_DigitList)));
    list->count = 0;
    // Both arrays always have the full 32 entries, so the fill functions need no resizing. The
    // caller owns the list and gives it back through DTMF_FreeList.
    list->codes = static_cast<uint32_t*>(OS_Calloc(DTMF_MAX_DIGITS, sizeof(uint32_t)));
    list->classes = static_cast<uint32_t*>(OS_Calloc(DTMF_MAX_DIGITS, sizeof(uint32_t)));
    return list;
}

void DTMF_FreeList(DTMF_DigitList* list) {
    if (list == nullptr) return;
    OS_Free(list->codes);
    OS_Free(list->classes);
    OS_Free(list);
}

void DTMF_ResetForTest(void) { g = State{}; }  // lists of an earlier boot's heap are forgotten

}  // extern "C"
