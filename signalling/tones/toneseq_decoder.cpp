// Tone sequences: the decoder collects the digits the DSP's tone decoder
// reports into groups, times the end of a call with two timers, and matches
// the received window against the channel's decode layout and templates;
// a recognised call goes to the "PERS task" as a report.
#include <cstring>

#include "callproc/audio/cp_audio_routes.h"
#include "data_services/rds_rxdata_codec.h"
#include "drivers/audio_route.h"
#include "pers/pers_toneseq.h"
#include "callproc/core/cp_dsp_glue.h"
#include "callproc/core/cp_task_msgs.h"
#include "radio_hw/dsp_messages.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/tones/toneseq.h"
#include "signalling/tones/toneseq_state.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace toneseq {

namespace {

// Turns the digit and digit-end events of the tone decoder into groups, the groups into a window
// of codes separated by gaps, and the window into a report. TONESEQ_OnDigit fills d.buffer;
// TONESEQ_OnDigitEnd moves it to d.window and evaluates at once or leaves that to timer A or B.
// TONESEQ_Evaluate calls TONESEQ_Match, which locates the layout's groups by shape and hands their
// digits to Report. What is collected lives in the single Decoder d, whose state decides which
// events count. Parameters, layout and templates come from M(), so they must be loaded before a
// call can be recognised.
constexpr uint16_t kEvtTimerA = CP_EVT_TONESEQ_TIMER_A, kEvtTimerB = CP_EVT_TONESEQ_TIMER_B;
constexpr uint32_t kGroupMax = 12;      // index above 12: the group is full
constexpr uint32_t kWindowCodes = 48;   // before the end code

// state is 2 while a group is collected, 3 after its end, 4 once the window was evaluated, 5 after
// an abandoned call and 6 when the tone that caused this has ended. The 1 set in
// TONESEQ_FinalEvaluate becomes 4 as soon as TONESEQ_Evaluate starts.
struct Decoder {
    bool allocated;
    uint32_t state;
    uint32_t buffer[kDecodeCodes];
    uint8_t index;
    // Tells a continuing tone from a new digit. A digit end sets it to TONE_GAP, so the next group
    // may begin with the digit that ended the last one.
    uint32_t last;
    uint8_t idle;
    uint32_t mute_count;
    uint32_t window[kDecodeCodes];
    uint32_t window_count;
    uint32_t groups;
    uint8_t final;
    uint8_t no_match;
    OS_Timer* timer_a;
    OS_Timer* timer_b;
    uint32_t timer_a_ms, timer_b_ms;  // as last started
    TONESEQ_Callback0* first;
    TONESEQ_CallbackU8* second;
};
Decoder d;

void Second(uint8_t arg) {
    if (d.second != nullptr) d.second(arg);
}

// The timer is created on first use and kept through the reference. TONESEQ_FreeDecoder only stops
// the timers, so the next opening uses them again.
void StartTimer(OS_Timer*& timer, uint16_t event, uint32_t ms) {
    if (timer == nullptr) timer = OS_TimerCreateEventForTask(event, OS_TASK_CP);
    OS_TimerStart(timer, ms);
    (event == kEvtTimerA ? d.timer_a_ms : d.timer_b_ms) = ms;
}
void StopTimer(OS_Timer* timer) {
    if (timer != nullptr) OS_TimerStop(timer);
}

void EmptyWindow() {
    d.window_count = 0;
    d.groups = 0;
    d.final = 0;
    d.window[0] = TONE_END;
}

// A long tone (or a full group) abandons the call.
void Abandon() {
    d.index = 0;
    // State 5 makes TONESEQ_OnDigit drop codes until TONESEQ_OnDigitEnd moves on to 6; the rest of
    // the long tone would otherwise start a new group.
    d.state = 5;
    d.mute_count = 0;
    d.buffer[0] = TONE_END;
    EmptyWindow();
    d.idle = 1;
    Second(0);
}

// ---- the matcher

struct Groups {
    uint32_t a[13], b[13], c[2];
    uint8_t na, nb, nc;
};

// Copies window codes [from, to] into out (at most max).
uint8_t Take(uint32_t from, uint32_t to, uint32_t* out, uint32_t max) {
    uint8_t n = 0;
    for (uint32_t i = from; i <= to && n < max; ++i) out[n++] = d.window[i];
    return n;
}

// Builds the candidate list of a stage; false when it does not fit.
bool Candidate(uint32_t stage, uint32_t* out, uint32_t& n) {
    const Module& m = M();
    const uint32_t* lay = m.decode;
    const uint32_t len = m.decode_length;
    bool touch = false;
    for (uint32_t i = 1; i < len; ++i) {
        if ((lay[i] == 0 && lay[i - 1] == 1) || (lay[i] == 1 && lay[i - 1] == 0)) touch = true;
    }
    int32_t last0 = -1, last1 = -1;
    for (uint32_t i = 0; i < len; ++i) {
        if (lay[i] == 0) last0 = static_cast<int32_t>(i);
        if (lay[i] == 1) last1 = static_cast<int32_t>(i);
    }
    bool drop2 = false, drop1 = false, trim = false;
    int32_t insert_after = -1;  // the code after which a 5 goes
    bool insert_before_2 = true;
    switch (stage) {
        case 0: break;
        case 1: drop2 = trim = true; break;
        case 2: insert_after = 0; break;
        case 3: insert_after = 1; break;
        case 4: insert_after = 0; drop2 = trim = true; break;
        case 5: insert_after = 1; drop2 = trim = true; break;
        case 6:
        case 8:
            // B can be dropped only when it does not touch A. C goes too if A comes before B: 0 0
            // 3 1 1 3 2 leaves 0 0, while 1 1 3 0 0 3 2 leaves 0 0 3 2.
            if (!touch) {
                drop1 = true;
                drop2 = last0 < last1;
            }
            trim = true;
            if (stage == 8) {
                insert_after = 0;
                insert_before_2 = false;
            }
            break;
        case 7:
        case 9:
            drop2 = true;
            drop1 = !touch;
            trim = true;
            if (stage == 9) {
                insert_after = 0;
                insert_before_2 = false;
            }
            break;
        default: return false;
    }
    // The codes kept.
    uint32_t kept[kDecodeCodes];
    uint32_t k = 0;
    for (uint32_t i = 0; i < len; ++i) {
        if ((drop2 && lay[i] == 2) || (drop1 && lay[i] == 1)) continue;
        kept[k++] = lay[i];
    }
    uint32_t begin = 0, end = k;
    if (trim) {
        while (begin < end && kept[begin] == 3) ++begin;
        while (end > begin && kept[end - 1] == 3) --end;
    }
    n = 0;
    for (uint32_t i = begin; i < end; ++i) {
        if (n == kDecodeCodes) return false;
        out[n++] = kept[i];
        if (insert_after < 0 || kept[i] != static_cast<uint32_t>(insert_after)) continue;
        const bool at_end = i + 1 == end;
        const uint32_t next = at_end ? TONE_END : kept[i + 1];
        if (at_end || next == 3 || (insert_before_2 && next == 2)) {
            // A candidate that does not fit the working buffer is not searched.
            if (n == kDecodeCodes) return false;
            out[n++] = 5;
        }
    }
    return true;
}

// Template comparison of group A: the lowest class and its template's mark.
void Compare(const Groups& g, uint32_t& best_class, uint32_t& best_mark) {
    const Module& m = M();
    const Params& p = m.p;
    best_class = 5;
    best_mark = 0;
    for (uint32_t t = 0; t < m.template_count; ++t) {
        const Template& tp = m.templates[t];
        uint32_t cls = 5;
        bool group_seen = false;
        bool mismatch = false;
        for (uint32_t pos = 0; pos < g.na; ++pos) {
            const uint32_t want = pos < tp.length ? tp.digits[pos] : TONE_END;
            const uint32_t got = g.a[pos];
            if (want == TONE_V || want == got) continue;
            if (got == p.group_digit) {
                cls = 1;
                if (!p.plain_group) group_seen = true;
                continue;
            }
            cls = (pos >= 3 && !group_seen && p.late_mismatch) ? 3 : 4;
            mismatch = true;
            break;
        }
        if (!mismatch && cls == 5) cls = 0;
        // The strict comparison lets the first template win among equals. TONESEQ_SelectEntry
        // stores mark 1 before 2 and 3, so the lower mark wins.
        if (cls < best_class) {
            best_class = cls;
            best_mark = tp.mark;
        }
    }
}

// Returns without a report when no entry is current, reports are not permitted or the channel has
// no templates. TONESEQ_Match does not learn of this and still returns true, so the call is used
// up either way.
void Report(const Groups& g, bool c_mark) {
    uint16_t entry = 0;
    if (SIG_GetCurrentEntry(&entry) == 0 || !PERS_ToneReportPermit()) return;
    const Params& p = M().p;
    if (c_mark && !p.group_report) return;
    uint32_t cls = 5, mark = 0;
    Compare(g, cls, mark);
    uint32_t kind;
    switch (cls) {
        case 0: kind = 1; break;
        case 1: kind = 2; break;
        case 3: kind = 4; break;
        case 4: kind = p.class4 ? 5 : 6; break;
        default: return;  // no template: nothing to report
    }
    // The group C codes are the status bytes (their count the coding), B the
    // source digits and A the second digits.
    RDS_ReceivedDataInd ind{};
    ind.call_word = M().entry_number;
    ind.channel = entry;
    ind.address_type = kind;
    ind.address_subtype = c_mark ? 1 : 0;
    uint8_t status[2] = {};
    for (uint32_t i = 0; i < g.nc && i < 2; ++i) status[i] = static_cast<uint8_t>(g.c[i]);
    ind.status_a = status[0];
    ind.status_b = status[1];
    for (uint32_t i = 0; i < g.nb && i < RDS_DIGIT_FIELD_BYTES; ++i) ind.source_digits[i] = static_cast<uint8_t>(g.b[i]);
    for (uint32_t i = 0; i < g.na && i < RDS_DIGIT_FIELD_BYTES; ++i) ind.second_digits[i] = static_cast<uint8_t>(g.a[i]);
    ind.status_coding = g.nc;
    ind.source_count = g.nb;
    ind.second_count = g.na;
    ind.event_type = cls == 3 || cls == 4 ? 0 : mark;
    RDS_PostReceivedData(&ind);
}

}  // namespace

void ResetDecoderState() {
    d = Decoder{};
    d.idle = 1;
    d.last = TONE_NONE;
}

}  // namespace toneseq

using namespace toneseq;

extern "C" {

void TONESEQ_AllocDecoder(void) {
    d.allocated = true;
    d.buffer[0] = TONE_END;
    d.window[0] = TONE_END;
}

void TONESEQ_ResetDecoder(void) {
    d.index = 0;
    d.mute_count = 0;
    d.buffer[0] = TONE_END;
    d.state = 2;
}

void TONESEQ_ResetWindow(void) { EmptyWindow(); }

void TONESEQ_FreeDecoder(void) {
    StopTimer(d.timer_a);
    StopTimer(d.timer_b);
    d.allocated = false;
    d.first = nullptr;
    d.second = nullptr;
    ResetEncoderRecord();
}

void TONESEQ_SetDecoderCallbacks(TONESEQ_Callback0* first, TONESEQ_CallbackU8* second) {
    d.first = first;
    d.second = second;
}

uint32_t TONESEQ_GroupDigit(void) { return M().p.group_digit; }
uint8_t TONESEQ_PlainGroupFlag(void) { return M().p.plain_group ? 1 : 0; }

void TONESEQ_OnDigit(uint16_t code) {
    // Every digit the DSP decodes comes here, on any channel: while the
    // decoder is not open there is nothing to collect into.
    if (!d.allocated || d.state == 1 || d.state == 5) return;
    const Params& p = M().p;
    d.state = 2;
    if (d.idle != 0) {
        d.idle = 0;
        if (d.first != nullptr) d.first();
        Second(1);
    }
    // A new digit cancels the early evaluation by timer A. Timer B keeps running: its expiry in
    // state 2 does not end the call, and the next digit end starts it again.
    StopTimer(d.timer_a);
    CP_StopEventTimer();
    d.buffer[d.index] = code;
    if (p.count_mute && ++d.mute_count == p.mute_count) CP_MuteIfWindowArmed();
    // Indices 0 to 12 hold 13 codes; the next one finds index 13 and abandons the call. It has
    // already been written there, so the buffer needs that element.
    if (d.index > kGroupMax) {
        Abandon();
        return;
    }
    // The same tone is still sounding. Its code was written at index, but index stays, so the next
    // new digit overwrites it: 1 1 2 gives the group 1 2. With two digits stored the call is
    // abandoned, as at the third code of 1 2 2, except for the group digit while plain_group is
    // off.
    if (code == d.last) {
        if (d.index >= 2 && !(code == p.group_digit && !p.plain_group)) Abandon();
        return;
    }
    // The repeat digit stands for the digit before it: with repeat digit 14, the codes 5 14 5 are
    // stored as 5 5 5. d.last keeps the 14, otherwise the second 5 would pass for a continuing
    // tone.
    if (code == p.repeat_digit && d.index > 0) d.buffer[d.index] = d.last;
    ++d.index;
    d.last = code;
}

void TONESEQ_OnDigitEnd(void) {
    if (!d.allocated) return;  // as for digits: the decoder is not open
    const Module& m = M();
    const Params& p = m.p;
    if (d.state == 5) {
        d.state = 6;
        d.last = TONE_GAP;
        return;
    }
    if (d.state != 2) return;
    d.state = 3;
    if (p.count_mute) CP_StartEventTimer(p.identity_length * p.digit_spacing + p.digit_time);
    d.last = TONE_GAP;
    // After TONESEQ_ResetDecoder in the middle of a tone the group is empty and must not leave a
    // lone gap in the window.
    if (d.index == 0) return;
    ++d.groups;
    for (uint32_t i = 0; i < d.index && d.window_count < kWindowCodes; ++i) d.window[d.window_count++] = d.buffer[i];
    if (d.window_count < kWindowCodes) d.window[d.window_count++] = TONE_GAP;
    d.window[d.window_count] = TONE_END;
    d.index = 0;
    d.buffer[0] = TONE_END;

    // Both lengths include gaps. For the layout 0 0 0 3 1 1 1 3 2, of length 9 with one 2, two
    // groups of three give 8 codes. The call may be complete without group C, so timer A waits 9 -
    // 8 + 3 = 4 digit periods. If C arrives, the window has 10 codes and is evaluated at once.
    if (d.window_count >= m.decode_length) {
        if (d.state == 3) TONESEQ_Evaluate();
    } else if (!(m.decode_length - m.decode_twos > d.window_count)) {
        const int32_t factor = static_cast<int32_t>(m.layout_length) - static_cast<int32_t>(d.window_count) + 3;
        const uint32_t ms = TONESEQ_DigitPeriod() * static_cast<uint32_t>(factor > 0 ? factor : 0);
        if (ms == 0) {
            OS_PostEvent(OS_TASK_CP, kEvtTimerA, 0);
        } else {
            StartTimer(d.timer_a, kEvtTimerA, ms);
        }
    }
    // Must come after TONESEQ_Evaluate, which stops timer B; without its expiry the call would not
    // be closed. A longest run of 2 gaps gives 3 digit spacings.
    StartTimer(d.timer_b, kEvtTimerB, (m.longest_gaps + 1) * p.digit_spacing);
}

// Tries the window as it is, then without its oldest groups, so a call is also found behind
// leftover digits. An unmatched window stays for the next group to extend, unless this is the
// final evaluation.
void TONESEQ_Evaluate(void) {
    const Module& m = M();
    d.state = 4;
    StopTimer(d.timer_b);
    if (d.window_count == 0) {
        EmptyWindow();
        return;
    }
    bool matched = false;
    for (;;) {
        matched = TONESEQ_Match();
        if (matched) break;
        if (d.window_count <= m.decode_length) {
            d.no_match = 1;
            break;
        }
        // Drop the oldest group (up to and including its gap) and try again.
        uint32_t cut = 0;
        while (cut < d.window_count && d.window[cut] != TONE_GAP) ++cut;
        // With decode length 3 and window 1 2 gap 4 5 6 gap, cut becomes 3 and leaves 4 5 6 gap,
        // still long enough for another try.
        cut = cut < d.window_count ? cut + 1 : d.window_count;
        std::memmove(d.window, d.window + cut, (d.window_count - cut) * sizeof d.window[0]);
        d.window_count -= cut;
        d.window[d.window_count] = TONE_END;
        if (d.window_count < m.decode_length || d.window_count == 0) {
            d.no_match = 1;
            break;
        }
    }
    if (matched || d.final != 0) EmptyWindow();
    d.no_match = 0;
}

void TONESEQ_FinalEvaluate(void) {
    d.state = 1;
    d.last = TONE_NONE;
    // Has to be set before the evaluation: it lets TONESEQ_Match try partial candidates and makes
    // TONESEQ_Evaluate empty the window, which clears the flag again.
    d.final = 1;
    TONESEQ_Evaluate();
    d.idle = 1;
    Second(0);
}

void TONESEQ_OnTimerA(void) {
    if (d.state == 2 || d.state == 3) TONESEQ_Evaluate();
}

void TONESEQ_OnTimerB(void) {
    // In state 2 another group is arriving, so the call goes on. The mute is released in any
    // state.
    if (d.state == 3 || d.state == 4) TONESEQ_FinalEvaluate();
    TONESEQ_OnMuteTimer();
}

void TONESEQ_OnMuteTimer(void) {
    CP_StopEventTimer();
    CP_ReleaseSignallingMute();
    d.mute_count = 0;
}

// Locates groups by their lengths alone before looking at a digit. The stages run in order, and
// the first occurrence that is not passed over ends the search.
bool TONESEQ_Match(void) {
    const Module& m = M();
    // The window's shape: a start mark, then 2 per digit and 1 per gap.
    uint8_t window_shape[kDecodeCodes + 1];
    const uint32_t wn = d.window_count + 1;
    window_shape[0] = 1;
    uint32_t gaps = 0;
    for (uint32_t i = 0; i < d.window_count; ++i) {
        window_shape[i + 1] = d.window[i] == TONE_GAP ? 1 : 2;
        gaps += d.window[i] == TONE_GAP ? 1 : 0;
    }
    // One gap means a single group. Without long_match, a candidate shorter than the layout is
    // tried only then or at the end of the call; otherwise it could take a call whose groups are
    // still arriving.
    const bool any = d.final != 0 || gaps == 1;
    const uint32_t stages = m.p.long_match ? 10 : 6;
    for (uint32_t stage = 0; stage < stages; ++stage) {
        uint32_t cand[kDecodeCodes];
        uint32_t cn = 0;
        if (!Candidate(stage, cand, cn) || cn == 0 || cn + 2 > PERS_SHAPE_MAX) continue;
        uint8_t shape[PERS_SHAPE_MAX];
        // The 1 at either end makes the candidate cover whole groups: three digits are not found
        // inside a group of five.
        shape[0] = 1;
        bool c_mark = false;
        for (uint32_t i = 0; i < cn; ++i) {
            shape[i + 1] = cand[i] == 3 ? 1 : 2;
            c_mark = c_mark || cand[i] == 5;
        }
        shape[cn + 1] = 1;
        const uint32_t sn = cn + 2;
        const bool fits = wn >= sn && (cn >= m.decode_length || m.p.long_match);
        if (!fits && !any) continue;
        PERS_Occurrences found;
        if (!PERS_FindAllOccurrences(shape, sn, window_shape, wn, &found)) continue;
        for (uint32_t o = 0; o < found.count; ++o) {
            // The leading marks of both shapes cancel out. Window 9 gap 1 2 3 gap has the shape 1
            // 2 1 2 2 2 1; three A digits, 1 2 2 2 1, are found at 2, and d.window[2] is the 1.
            const uint32_t at = found.offsets[o];  // window code of the candidate's first code
            int32_t first[3] = {-1, -1, -1}, last[3] = {-1, -1, -1};
            bool passed_over = false;
            for (uint32_t j = 0; j < cn; ++j) {
                const uint32_t code = d.window[at + j];
                // The place marked 5 accepts only code 12, the C of TONESEQ_DigitFromChar. Another
                // digit there rules out this occurrence, not the whole candidate.
                if (cand[j] == 5 && code != 12) passed_over = true;
                if (cand[j] <= 2) {
                    if (first[cand[j]] < 0) first[cand[j]] = static_cast<int32_t>(at + j);
                    last[cand[j]] = static_cast<int32_t>(at + j);
                }
            }
            if (passed_over) continue;
            Groups g{};
            if (first[0] >= 0) g.na = Take(static_cast<uint32_t>(first[0]), static_cast<uint32_t>(last[0]), g.a, 13);
            if (first[1] >= 0) g.nb = Take(static_cast<uint32_t>(first[1]), static_cast<uint32_t>(last[1]), g.b, 13);
            if (first[2] >= 0) g.nc = Take(static_cast<uint32_t>(first[2]), static_cast<uint32_t>(last[2]), g.c, 2);
            Report(g, c_mark);
            return true;
        }
    }
    return false;
}

void TONESEQ_SetDecoderTiming(uint16_t digit_time, uint16_t digit_spacing) {
    if (digit_spacing == 0) SYSERR_Report(TONESEQ_ERR_DECODER_SPACING, SYSERR_HERE(), digit_time, 0);
    if (digit_time == 0) SYSERR_Report(TONESEQ_ERR_DECODER_TIME, SYSERR_HERE(), digit_spacing, 0);
    // These values hold until TONESEQ_LoadParams runs again. A zero is reported above but is still
    // stored and sent.
    M().p.digit_time = digit_time;
    M().p.digit_spacing = digit_spacing;
    DSP_SendMsg62(digit_time, digit_spacing);
}

void SIG_SetSibtTiming(uint16_t tone, uint16_t gap) { TONESEQ_SetDecoderTiming(tone, gap); }
void SIG_LoadSibtSequence(const uint32_t* codes, uint32_t count) { TONESEQ_AnalyseDecodeLayout(codes, count); }

// Client 6 is the one TONESEQ_LoadParams checks before it sends the decoder configuration.
void TONESEQ_RequestDecoderAudio(void) { IO_AudioRequestClient(6); }
void TONESEQ_ResetAudio(void) { IO_CodecApplyMode1Blocks(); }

void TONESEQ_RestoreCodec(void) {
    IO_CodecApplyMode1Blocks();
    CP_PostCpEvent16(0);
}

void TONESEQ_PrepareDecoder(void) {}

void TONESEQ_GetDecoderInfoForTest(TONESEQ_DecoderInfo* out) {
    out->state = d.state;
    out->index = d.index;
    for (uint32_t i = 0; i < kDecodeCodes; ++i) out->buffer[i] = d.buffer[i];
    out->window_count = d.window_count;
    for (uint32_t i = 0; i <= d.window_count && i < kDecodeCodes; ++i) out->window[i] = d.window[i];
    out->groups = d.groups;
    out->idle = d.idle;
    out->timer_a_ms = d.timer_a != nullptr && OS_TimerIsRunning(d.timer_a) ? d.timer_a_ms : 0;
    out->timer_b_ms = d.timer_b != nullptr && OS_TimerIsRunning(d.timer_b) ? d.timer_b_ms : 0;
}

}  // extern "C"
