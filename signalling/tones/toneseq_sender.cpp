// Tone sequences: the sender (a send request becomes a transmit list and a
// transmitter request) and the DSP tone encoder's record, built when the
// transmitter is keyed, with the steps of the tone-sequence transmission.
#include <cstring>

#include "callproc/audio/cp_audio_routes.h"
#include "callproc/cp_radio_services.h"
#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_session.h"
#include "drivers/audio_route.h"
#include "pers/pers_toneseq.h"
#include "radio_hw/dsp_messages.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/tones/toneseq.h"
#include "signalling/tones/toneseq_state.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace toneseq {

namespace {

constexpr uint32_t kRecordType = 2, kActivityKind = 5;
constexpr uint32_t kMaskRefused = 0x800, kMaskBusy = 0x1000;
// Word numbers, doubled to give byte offsets: the duration table starts at byte 66, the entry
// count is at byte 82 and the running word at byte 84. The eight words 33 to 40 match the three
// bits an entry has for its duration index.
constexpr uint32_t kWordDurations = 33, kWordCount = 41, kWordRunning = 42;
constexpr uint16_t kMsgGroupCall = 0x0C38;

struct Sender {
    TONESEQ_TxList list;
    // True from an accepted request until its callback; the list must not change in between.
    bool prepared;
    uint8_t argument;
    uint8_t record[TONESEQ_ENCODER_RECORD_BYTES];
};
Sender g;

[[noreturn]] void Fatal(uint32_t code, uint32_t info) { SYSERR_Fatal(code, info, SYSERR_HERE()); }

// Passes on flag bits 11 and 12, the same bits an accepted request puts in key_flag and
// report_tag: flags 0x0800 give 1 and 0.
void Reject(const TONESEQ_SendRecord* r, uint32_t mask) {
    CP_TxRejectRequest(r->slot, r->value, kRecordType, kActivityKind, (r->flags >> 11) & 1, (r->flags >> 12) & 1,
                       mask);
}

// The transmit kind of a digit of a segment; `first` is cleared once the
// first digit of a kind 2, 4, 6, 9 or 10 segment has had kind 0.
uint32_t TxKind(uint32_t segment_kind, bool& first) {
    // Segment kinds 2, 4, 6, 9 and 10 reach the default. The caller keeps `first` for the whole
    // sequence, so segments of kind 0, 9 and 6 with two digits each give 3, 3, 0, 6, 6, 6.
    switch (segment_kind) {
        case 0: return 3;
        case 8: return 1;
        case 1: case 3: case 5: case 7: case 11: return 2;
        case 12: return 5;
        case 13: return 4;
        default:
            if (first) {
                first = false;
                return 0;
            }
            return 6;
    }
}

// What the record builder found beyond the record's room.
struct BuildResult {
    bool group;
    bool too_many_tones;
    bool too_many_durations;
};

// Finds d in the record's duration table or adds it, so equal times share a slot: with 70 and 40
// stored, 40 gives index 1 and a new 100 gets index 2. When the table has no room it sets full and
// returns an index that must not be used. It never clears full, so the caller does that before
// each call.
uint32_t DurationIndex(uint8_t* rec, uint32_t& used, uint16_t d, bool& full) {
    for (uint32_t i = 0; i < used; ++i) {
        if (be::Get16(rec + 2 * (kWordDurations + i)) == d) return i;
    }
    if (used == TONESEQ_ENCODER_DURATIONS) {
        full = true;
        return used;
    }
    be::Put16(rec + 2 * (kWordDurations + used), d);
    return used++;
}

// Entry n is the low byte of word n/2 for even n, the high byte for odd n.
void PutEntry(uint8_t* rec, uint32_t n, uint32_t code, uint32_t index) {
    // The tone code takes the low five bits and the duration index the top three: code 4 with
    // index 3 is 0x64. Entry 2 goes to byte 3 and entry 3 to byte 2.
    rec[2 * (n / 2) + (n % 2 == 0 ? 1 : 0)] = static_cast<uint8_t>((code & 0x1F) | index << 5);
}
uint32_t EntryIndex(const uint8_t* rec, uint32_t n) { return rec[2 * (n / 2) + (n % 2 == 0 ? 1 : 0)] >> 5; }

// Packs the list from scratch behind two opening gap entries, so the stored count includes those
// two. With report false it stays silent about overflow, which lets TONESEQ_Send try a list out
// first; the result flags are set either way.
BuildResult Build(const TONESEQ_TxList* list, bool omit_prefix, uint8_t* rec, bool report) {
    const Params& p = M().p;
    BuildResult out{};
    std::memset(rec, 0, TONESEQ_ENCODER_RECORD_BYTES);
    uint32_t used = 0;
    bool full = false;
    const uint32_t pause = DurationIndex(rec, used, p.digit_spacing, full);
    PutEntry(rec, 0, TONE_GAP, pause);
    PutEntry(rec, 1, TONE_GAP, pause);
    uint32_t n = 2, previous = TONE_NONE;
    bool first_g = true, written = false;
    for (uint32_t i = 0; i < list->count && i < TONESEQ_TX_MAX; ++i) {
        uint32_t w = list->digits[i];
        const uint32_t t = list->kinds[i];
        // An omitted prefix digit leaves no entry. Resetting previous keeps the next digit from
        // being compared with a tone that was not sent.
        if (t == 3 && omit_prefix) {
            previous = TONE_NONE;
            continue;
        }
        // Gaps ahead of the first written tone are dropped; the record already opens with two.
        if (t == 2 && !written) {
            previous = w;
            continue;
        }
        uint32_t d;
        switch (t) {
            case 2: d = p.digit_spacing; break;
            case 0: d = p.multiplier_on ? p.digit_time * p.multiplier : p.digit_time; break;
            case 4: d = 500; break;
            case 5: d = p.code_tone_time; break;
            default: d = p.digit_time; break;
        }
        // Unless plain_group is set, the first group tone lasts two digit times longer: with a
        // digit time of 100, a kind 6 one gets 300 and the next 100. With plain_group even a kind
        // 0 one gets the plain digit time.
        if (w == TONE_G) {
            w = p.group_digit;
            if (p.plain_group) {
                d = p.digit_time;
            } else if (first_g) {
                first_g = false;
                d += 2u * p.digit_time;
            }
        }
        // previous holds the tone as sent, after substitution. With repeat digit 14 the digits 5 5
        // 5 therefore go out as 5 14 5, while a written gap between two fives leaves both as they
        // are. Kind 2 is exempt, so runs of gaps stay gaps.
        if (t != 2 && (w & 0xFF) == previous) w = p.repeat_digit;
        if (w == p.group_digit && (t == 0 || t == 6)) out.group = true;
        // The loop goes on after an overflow, so a later group digit can still set out.group; the
        // flag limits the report to one.
        if (n >= TONESEQ_ENCODER_ENTRIES) {
            // The record holds 64 tones: nothing is written past entry 65.
            if (!out.too_many_tones && report) SYSERR_Report(TONESEQ_ERR_TOO_MANY_TONES, SYSERR_HERE(), n, 0);
            out.too_many_tones = true;
            continue;
        }
        full = false;
        const uint32_t index = DurationIndex(rec, used, static_cast<uint16_t>(d), full);
        if (full) {
            if (!out.too_many_durations && report) SYSERR_Report(TONESEQ_ERR_TOO_MANY_DURATIONS, SYSERR_HERE(), d, 0);
            out.too_many_durations = true;
            continue;
        }
        PutEntry(rec, n, w, index);
        ++n;
        written = true;
        previous = w;
    }
    const uint32_t c = list->count;
    // A list ending in one kind 1 tone right after a gap has that tone's time doubled. If it used
    // 100, then 200 is looked up or added and only this entry's index bits change, so other
    // entries sharing the 100 keep it. n > 2 makes sure there is an entry beyond the opening gaps.
    if (c >= 2 && list->kinds[c - 1] == 1 && list->kinds[c - 2] == 2 && n > 2) {
        const uint16_t last = be::Get16(rec + 2 * (kWordDurations + EntryIndex(rec, n - 1)));
        full = false;
        const uint32_t index = DurationIndex(rec, used, static_cast<uint16_t>(2u * last), full);
        if (full) {
            // The last duration stays single.
            if (report) SYSERR_Report(TONESEQ_ERR_NO_DOUBLE_DURATION, SYSERR_HERE(), last, 0);
        } else {
            const uint32_t at = 2 * ((n - 1) / 2) + ((n - 1) % 2 == 0 ? 1 : 0);
            rec[at] = static_cast<uint8_t>((rec[at] & 0x1F) | index << 5);
        }
    }
    be::Put16(rec + 2 * kWordCount, static_cast<uint16_t>(n));
    return out;
}

// Keeps the list closed with TONE_END after each digit, so digits needs one place more than
// TONESEQ_TX_MAX. A full list is left unchanged and false is returned.
bool Append(TONESEQ_TxList* list, uint32_t code, uint32_t kind) {
    if (list->count >= TONESEQ_TX_MAX) return false;
    list->digits[list->count] = code;
    list->kinds[list->count] = kind;
    ++list->count;
    list->digits[list->count] = TONE_END;
    return true;
}

// Kind-6 send: the text converted; "V" only at the end (at most two), filled
// with the variable part.
bool ListFromText(const TONESEQ_SendRecord* r, TONESEQ_TxList* list, uint32_t expected) {
    const char* text = r->text;
    const uint32_t length = static_cast<uint32_t>(strnlen(text, TONESEQ_TX_MAX + 1));
    if (length > TONESEQ_TX_MAX) Fatal(3, length);
    uint32_t v_count = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t code = 0;
        if (!TONESEQ_DigitFromChar(&code, text[i])) return false;
        if (code == TONE_V) {
            ++v_count;
            continue;
        }
        if (v_count != 0) return false;  // "V" anywhere but at the end
        // Text tones get kind 6 or 2 only, so none is stretched by the multiplier (kind 0) or
        // dropped as a prefix (kind 3).
        if (!Append(list, code, code == TONE_GAP ? 2 : 6)) return false;
    }
    if (v_count > 2) return false;
    if (v_count != 0) {
        uint32_t digits[TONESEQ_SEGMENT_DIGITS + 2];
        if (!TONESEQ_FillVariableSegment(r->a, r->b, digits)) {
            SYSERR_Report(TONESEQ_ERR_VARIABLE, SYSERR_HERE(), r->a, r->b);
        } else {
            for (uint32_t i = 0; digits[i] != TONE_END; ++i) {
                if (!Append(list, digits[i], 1)) return false;  // more tones than the record holds
            }
        }
    }
    return list->count <= expected;
}

// False when the list cannot hold the digits.
bool ListFromSequence(const TONESEQ_Sequence* s, bool skip_prefix, TONESEQ_TxList* list, uint32_t expected) {
    bool first = true, overflow = false;
    uint32_t digits = 0;
    for (uint32_t i = 0; i < s->count && i < TONESEQ_SEGMENTS; ++i) {
        const TONESEQ_Segment* seg = s->segments[i];
        if (seg->kind == 0 && skip_prefix) continue;
        for (uint32_t j = 0; j < TONESEQ_SEGMENT_DIGITS && seg->digits[j] != TONE_END; ++j) {
            // Counted even when Append refuses, so the report gives the full length. Exceeding
            // expected is only reported; a full list makes the function fail.
            ++digits;
            if (!Append(list, seg->digits[j], TxKind(seg->kind, first))) overflow = true;
        }
    }
    if (digits > expected) SYSERR_Report(TONESEQ_ERR_LIST_LONGER, SYSERR_HERE(), digits, expected);
    return !overflow;
}

// Send kind 7: the text must fit the segments digit by digit.
bool TextFits(const TONESEQ_SendRecord* r, TONESEQ_Sequence* s, uint32_t total) {
    if (r->text == nullptr) return false;
    const uint32_t length = static_cast<uint32_t>(strnlen(r->text, TONESEQ_TX_MAX + 1));
    // The walk takes one character per segment digit with no bound of its own, so total must be
    // the number of digits in the segments.
    if (length != total) return false;
    uint32_t at = 0;
    for (uint32_t i = 0; i < s->count; ++i) {
        uint32_t* d = s->segments[i]->digits;
        for (uint32_t j = 0; j < TONESEQ_SEGMENT_DIGITS && d[j] != TONE_END; ++j) {
            uint32_t code = 0;
            if (!TONESEQ_DigitFromChar(&code, r->text[at++])) return false;
            if (d[j] == TONE_V || d[j] == TONE_Q) continue;
            // The text's digit replaces the placeholder in the segment itself, and so reaches the
            // transmit list built from it later.
            if (d[j] == TONE_X) {
                d[j] = code;
            } else if (d[j] != code) {
                return false;
            }
        }
    }
    return true;
}

// Send kind 9: segments from the channel layout and the first template of
// mark 1.
uint32_t BuildForKind9(uint32_t number, TONESEQ_Sequence* s, uint8_t* flag, bool& overflow) {
    const Module& m = M();
    const Template* t = nullptr;
    for (uint32_t i = 0; i < m.template_count && t == nullptr; ++i) {
        if (m.templates[i].mark == 1) t = &m.templates[i];
    }
    uint32_t total = 0;
    s->count = 0;
    for (uint32_t i = 0; i < m.layout_count; ++i) {
        const LayoutEntry& e = m.layout[i];
        // Code 2 makes no segment, a gap run is left out while no digit precedes it, and code 4
        // needs a nonzero number. Codes 0 and 1 need a template of mark 1.
        if (e.code == 2 || (e.code == 3 && total == 0) || (e.code == 4 && number == 0)) continue;
        if ((e.code == 0 || e.code == 1) && t == nullptr) continue;
        if (s->count == TONESEQ_SEGMENTS) {
            SYSERR_Report(TONESEQ_ERR_TOO_MANY_SEGMENTS, SYSERR_HERE(), i, number);
            overflow = true;
            return 0;
        }
        TONESEQ_Segment* seg = s->segments[s->count++];
        uint32_t n = 0;
        if (e.code == 3) {
            seg->kind = 11;
            for (; n < e.count && n < kGapRunMax; ++n) seg->digits[n] = TONE_GAP;
            seg->digits[n] = TONE_END;
        } else if (e.code == 4) {
            seg->kind = 0;
            n = PERS_ToneIdentityDigits(number, seg->digits, 0);
            if (n != 0) *flag = 1;
        } else {
            seg->kind = e.code == 1 ? 9 : 10;
            for (uint32_t rep = 0; rep < e.count; ++rep) {
                for (uint32_t j = 0; j < t->length && n < TONESEQ_SEGMENT_DIGITS; ++j) seg->digits[n++] = t->digits[j];
            }
            seg->digits[n] = TONE_END;
        }
        total += n;
    }
    return total;
}

}  // namespace

// Also clears prepared, so it must not run while a transmitter request is open:
// TONESEQ_SendPrepared treats a callback without a prepared list as fatal.
void ResetSenderState() { g = Sender{}; }
// The record goes with the decoder's buffers; a list waiting for its key
// stays until its completion comes.
void ResetEncoderRecord() { std::memset(g.record, 0, sizeof g.record); }

}  // namespace toneseq

using namespace toneseq;

extern "C" {

// Returns only whether a group digit is sent. Overflow shows up in error reports alone, which is
// why TONESEQ_Send refuses such lists beforehand.
bool TONESEQ_BuildEncoderRecord(const TONESEQ_TxList* list, bool omit_prefix, uint8_t* record) {
    return Build(list, omit_prefix, record, true).group;
}

void TONESEQ_Send(const TONESEQ_SendRecord* r) {
    Module& m = M();
    if (r->kind == 8 || r->kind == 10) return Reject(r, kMaskRefused);
    if (g.prepared) return Reject(r, kMaskBusy);
    // Flag bits used here: 11 key flag, 12 report tag, 13 no start delay, 14 leave out the prefix
    // segments, 15 keep the audio route.
    const bool no_delay = (r->flags >> 13 & 1) != 0;
    // Set after the busy check, so a send refused as busy cannot change the route choice of the
    // one still waiting.
    m.keep_route = static_cast<uint8_t>(r->flags >> 15 & 1);
    uint16_t entry = 0;
    if (SIG_GetCurrentEntry(&entry) == 0) Fatal(4, r->kind);

    TONESEQ_Sequence* s = NewSequence();
    uint8_t flag = 0;
    uint32_t expected = 0;
    bool text_send = false;
    switch (r->kind) {
        case 6: {
            if (r->text == nullptr) return Reject(r, kMaskRefused);
            const uint32_t length = static_cast<uint32_t>(strnlen(r->text, TONESEQ_TX_MAX + 1));
            uint32_t v = 0;
            for (uint32_t i = 0; i < length; ++i) v += r->text[i] == 'V' ? 1 : 0;
            // Each "V" already counts as one place, so only the digits beyond them are added:
            // "123V" with b = 2 gives 4 + 1 = 5.
            expected = length + (v > 0 && v < r->b ? r->b - v : 0);
            text_send = true;
            break;
        }
        case 0:
            // A stored dial text takes the place of the number. n advances only on a converted
            // character, so characters without a tone code are skipped and leave no hole.
            if (m.pending_dial) {
                const uint32_t length = static_cast<uint32_t>(strnlen(m.dial_text, sizeof m.dial_text));
                TONESEQ_Segment* seg = s->segments[0];
                seg->kind = 6;
                uint32_t n = 0;
                for (uint32_t i = 0; i < length && i < TONESEQ_SEGMENT_DIGITS; ++i) {
                    if (TONESEQ_DigitFromChar(&seg->digits[n], m.dial_text[i])) ++n;
                }
                seg->digits[n] = TONE_END;
                s->count = 1;
            } else {
                TONESEQ_BuildFromNumber(r->number, s, &flag);
            }
            expected = TONESEQ_SetVariablePart(r->a, r->b, s);
            break;
        case 1:
            // With this parameter at 1 the call is a single digit of segment kind 13, which
            // becomes transmit kind 4 and a fixed duration of 500; otherwise the number is sent.
            if (DB_IsLoaded(1) && DB_ReadParam(nullptr, 0x011521, entry, 0, 0, 0, 0) == 1) {
                s->segments[0]->kind = 13;
                s->segments[0]->digits[0] = 6;
                s->segments[0]->digits[1] = TONE_END;
                s->count = 1;
                expected = 1;
                break;
            }
            [[fallthrough]];
        case 3:
        case 5:
            TONESEQ_BuildFromNumber(r->number, s, &flag);
            expected = TONESEQ_SetVariablePart(r->a, r->b, s);
            break;
        case 2:
            if (m.p.tx_tone == TONE_NONE) return Reject(r, kMaskRefused);
            s->segments[0]->kind = 12;
            s->segments[0]->digits[0] = m.p.tx_tone;
            s->segments[0]->digits[1] = TONE_END;
            s->count = 1;
            expected = 1;
            break;
        case 4:
        case 7:
            if (r->number != 0) TONESEQ_BuildFromLayout(r->number, s, &flag);
            if (LayoutOverflowed()) return Reject(r, kMaskRefused);
            if (r->kind == 7 && !TextFits(r, s, TONESEQ_SetVariablePart(r->a, r->b, s))) {
                return Reject(r, kMaskRefused);
            }
            expected = TONESEQ_SetVariablePart(r->a, r->b, s);
            break;
        case 9:
        {
            bool overflow = false;
            BuildForKind9(r->number, s, &flag, overflow);
            if (overflow) return Reject(r, kMaskRefused);
        }
            expected = TONESEQ_SetVariablePart(r->a, r->b, s);
            break;
        default: return Reject(r, kMaskRefused);
    }
    if (expected == 0) return Reject(r, kMaskRefused);

    g.list = TONESEQ_TxList{};
    g.list.digits[0] = TONE_END;
    if (text_send) {
        if (!ListFromText(r, &g.list, expected)) {
            SYSERR_Report(TONESEQ_ERR_TEXT, SYSERR_HERE(), r->kind, expected);
            return Reject(r, kMaskRefused);
        }
    } else {
        // Bit 14 drops the prefix segments from the list for good. A prefix left in the list can
        // still be omitted at keying, when Build skips its kind 3 digits.
        if (!ListFromSequence(s, (r->flags >> 14 & 1) != 0, &g.list, expected)) {
            SYSERR_Report(TONESEQ_ERR_TOO_MANY_TONES, SYSERR_HERE(), expected, 0);
            return Reject(r, kMaskRefused);
        }
    }
    // The record is built only when the transmitter is keyed: a call it
    // cannot hold is refused now, before anything is keyed (checked with the
    // prefix kept, which gives the largest record).
    uint8_t scratch[TONESEQ_ENCODER_RECORD_BYTES];
    const BuildResult check = Build(&g.list, false, scratch, false);
    if (check.too_many_tones || check.too_many_durations) return Reject(r, kMaskRefused);

    // Set before the request goes out, so the callback finds a prepared list however soon it
    // comes.
    g.prepared = true;
    g.argument = flag != 0 ? 1 : (m.p.prefix_option ? 1 : 0);
    CP_TxRequestRecord q;
    CP_TxInitRequest(&q);
    q.request_kind = r->value;
    q.slot = r->slot;
    q.record_type = kRecordType;
    q.activity_kind = kActivityKind;
    q.start_delay = no_delay ? 0 : m.p.start_delay;
    q.hang_time = m.p.hang_time;
    q.key_flag = static_cast<uint8_t>(r->flags >> 11 & 1);
    q.route_flag = r->kind == 2 ? 0 : (m.p.receive_tone ? 1 : 0);
    q.report_tag = static_cast<uint8_t>(r->flags >> 12 & 1);
    CP_TxRequest(&q, TONESEQ_SendPrepared, g.argument);
}

void TONESEQ_SendPrepared(uint8_t result) {
    if (!g.prepared) Fatal(5, result);
    if (result == 1) {
        const Module& m = M();
        // Decided at keying and not at the request, because the busy state may have changed while
        // the list waited. Without an rf_busy callback the prefix stays.
        const bool omit = m.rf_busy != nullptr && m.rf_busy() && m.p.prefix_option;
        const bool group = TONESEQ_BuildEncoderRecord(&g.list, omit, g.record);
        TONESEQ_SendEncoderRecord();
        if (group) OS_PostEvent(OS_TASK_PERS, kMsgGroupCall, 0);
    }
    g.prepared = false;
}

// The encoder's audio client (7) belongs to the transmitter-off column, so
// the keying of the transmitter has switched it off by the time the record
// goes out: reported, and the record sent all the same rather than stopping
// the radio on every send.
static void CheckEncoderClient() {
    if (IO_AudioIsClientActive(7) == 0) SYSERR_Report(TONESEQ_ERR_ENCODER_CLIENT, SYSERR_HERE(), 7, 0);
}

void TONESEQ_SendEncoderRecord(void) {
    CheckEncoderClient();
    DSP_SendMsg59(g.record);
}

const uint8_t* TONESEQ_EncoderRecord(void) { return g.record; }
bool TONESEQ_HasPreparedList(void) { return g.prepared; }

void TONESEQ_TxPreStart(void) {
    IO_CodecEnterMode2();
    IO_CodecSelectVariantA();
    IO_CodecApplyMode2Blocks();
}

void TONESEQ_TxStart(void) {
    // The route is switched only if configured and not to be kept, but it is marked in both cases.
    if (M().p.route_flag && M().keep_route == 0) CP_SelectAudioRouteA();
    CP_MarkAudioRouteA();
    // The running word is set before message 58 and cleared in TONESEQ_TxEnd after message 57;
    // Build leaves it at 0.
    be::Put16(g.record + 2 * kWordRunning, 1);
    CheckEncoderClient();
    DSP_SendMsg58();
}

void TONESEQ_TxEnd(void) {
    DSP_SendMsg57();
    IO_CodecApplyMode1Blocks();
    be::Put16(g.record + 2 * kWordRunning, 0);
}

void TONESEQ_TxDone(void) { CP_TxActivityEvent(kActivityKind, 0); }

void TONESEQ_NotifyRouteA(void) { DSP_SendMsg60(static_cast<uint16_t>(M().p.receive_tone_code)); }

uint8_t TONESEQ_RouteFlag(void) { return M().p.route_flag ? 1 : 0; }
uint8_t TONESEQ_KeepsRoute(void) { return M().keep_route; }
void TONESEQ_SetKeepRouteFlag(uint8_t bit) { M().keep_route = bit != 0 ? 1 : 0; }

// Byte 8 of the message says whether a dial text is pending, and bytes 12 to 15 hold its address
// in big-endian order. The old text is emptied first, so a cleared flag or null address cannot
// leave it behind.
void TONESEQ_SetPendingDial(const void* message) {
    const uint8_t* body = static_cast<const uint8_t*>(message);
    Module& m = M();
    m.pending_dial = body[8] != 0;
    const char* text = OS_U32ToPtr<const char>(be::Get32(body + 12));
    m.dial_text[0] = 0;
    if (m.pending_dial && text != nullptr) {
        // Looking one character past the limit is enough to detect a text that is too long; the
        // longest allowed one just leaves room for the terminator.
        const size_t n = strnlen(text, TONESEQ_SEGMENT_DIGITS + 1);
        if (n > TONESEQ_SEGMENT_DIGITS) Fatal(8, static_cast<uint32_t>(n));
        std::memcpy(m.dial_text, text, n);
        m.dial_text[n] = 0;
    }
}

void TONESEQ_RequestEncoderAudio(void) { IO_AudioRequestClient(7); }

void TONESEQ_SetRouteFlagsForTest(uint8_t route, uint8_t keeps) {
    M().p.route_flag = route != 0;
    M().keep_route = keeps;
}

}  // extern "C"
