// Tone sequences: the digit codes, the sequence builders, the channel's
// parameter block, the DSP decoder and encoder-table records, and the
// layout and template reads of a channel start.
#include <cstring>

#include "data_services/rds_channel.h"
#include "pers/pers_toneseq.h"
#include "radio_hw/dsp_messages.h"
#include "drivers/audio_route.h"
#include "signalling/sig_services.h"
#include "signalling/tones/toneseq.h"
#include "signalling/tones/toneseq_state.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/syserr.h"

namespace toneseq {

namespace {

// Holds the one Module that the tone sequence code shares through M() and fills it for a channel.
// TONESEQ_LoadChannelBlock packs database fields into a big-endian block; TONESEQ_LoadParams
// unpacks such a block, builds the two DSP records and sends them if their audio client is active.
// The layout and template reads prepare what the decoder compares against, while the builders turn
// a number into segments of digits, for which NewSequence supplies one shared sequence.
// TONESEQ_Open must be balanced by TONESEQ_CloseDecoder, as a second opening is fatal.
Module g_module;
TONESEQ_Segment g_segments[TONESEQ_SEGMENTS];
TONESEQ_Sequence g_sequence;
bool g_layout_overflow = false;

[[noreturn]] void Fatal(uint32_t code, uint32_t info) { SYSERR_Fatal(code, info, SYSERR_HERE()); }

// Up to max elements of a field as u32 (0 when absent).
uint32_t ReadList(uint32_t id, uint32_t entry, uint32_t* out, uint32_t max) {
    // out stays untouched on this return, so callers that use the whole array clear it first.
    // Through Read, an absent value looks the same as a stored 0.
    if (!DB_IsLoaded(DB_IdDatabase(id)) || entry >= DB_GetEntryCount(nullptr, id)) return 0;
    return DB_ReadArray(nullptr, id, entry, max, 3, out, 0);
}
uint32_t Read(uint32_t id, uint32_t entry) {
    uint32_t v = 0;
    ReadList(id, entry, &v, 1);
    return v;
}

// The parameter row of a system: the row of 0x11F00 keyed by 0x11D00.
uint16_t ParameterRow(uint32_t system) {
    if (!DB_IsLoaded(1)) Fatal(0, system);
    uint16_t first = 0, end = DB_GetEntryCount(nullptr, 0x011F00);
    // first and end go in as the range to search and come back as the matching rows, of which the
    // first is used.
    if (!DB_FindKeyRange(nullptr, 0x011F00, Read(0x011D00, system), &first, &end)) Fatal(1, system);
    return first;
}

// The first code of a digit list (0x011E02) by its link; false for link 0
// or an empty list.
bool ToneCode(uint32_t link, uint32_t* code) {
    uint32_t codes[13] = {};
    // Link 0 means no list, so entry 0 is not read. On false, code keeps its old value.
    if (link == 0 || ReadList(0x011E02, link, codes, 13) == 0) return false;
    *code = codes[0];
    return true;
}

}  // namespace

Module& M() { return g_module; }
bool LayoutOverflowed() { return g_layout_overflow; }

// There is one sequence with one set of segments, so a new call overwrites what an earlier caller
// may still hold.
TONESEQ_Sequence* NewSequence() {
    g_sequence.count = 0;
    for (uint32_t i = 0; i < TONESEQ_SEGMENTS; ++i) {
        g_segments[i] = TONESEQ_Segment{};
        g_segments[i].digits[0] = TONE_END;
        g_sequence.segments[i] = &g_segments[i];
    }
    return &g_sequence;
}

}  // namespace toneseq

using namespace toneseq;

extern "C" {

// Letters count in upper case only. On false, out is left unchanged.
bool TONESEQ_DigitFromChar(uint32_t* out, char c) {
    uint32_t v;
    if (c >= '0' && c <= '9') {
        v = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
        v = static_cast<uint32_t>(c - 'A') + 10;
    } else if (c == '-') {
        v = TONE_GAP;
    } else if (c == 'G') {
        v = TONE_G;
    } else if (c == 'V') {
        v = TONE_V;
    } else if (c == 'Q') {
        v = TONE_Q;
    } else if (c == 'X') {
        v = TONE_X;
    } else {
        return false;
    }
    *out = v;
    return true;
}

// out needs room for three codes. Type 1 writes one code up to 15; type 2 writes two decimal
// digits, so 47 gives 4 7 and 7 gives 0 7. Values up to 100 that do not fit, 16 to 100 for type 1
// and 100 itself for type 2, return true with an empty list.
bool TONESEQ_FillVariableSegment(uint32_t value, uint32_t type, uint32_t* out) {
    out[0] = TONE_END;
    switch (type) {
        case 0: return true;
        case 1:
            if (value > 100) return false;
            if (value <= 15) {
                out[0] = value;
                out[1] = TONE_END;
            }
            return true;
        case 2:
            if (value > 100) return false;
            if (value < 100) {
                out[0] = value / 10;
                out[1] = value % 10;
                out[2] = TONE_END;
            }
            return true;
        default: return false;
    }
}

uint32_t TONESEQ_CountDigits(const uint32_t* digits, uint32_t limit, uint32_t end_code) {
    // The limit is tested first, so a list without an end code is not read past its end.
    uint32_t n = 0;
    while (n < limit && digits[n] != end_code) ++n;
    return n;
}

uint32_t TONESEQ_SetVariablePart(uint32_t value, uint32_t type, TONESEQ_Sequence* s) {
    uint32_t total = 0;
    bool filled = false;
    for (uint32_t i = 0; i < s->count && i < TONESEQ_SEGMENTS; ++i) {
        TONESEQ_Segment* seg = s->segments[i];
        // Only the first segment of kind 8 takes the value. The total is counted afresh over the
        // sequence, because the new digits replace whatever the builder had counted there.
        if (seg->kind == 8 && !filled) {
            filled = true;
            if (!TONESEQ_FillVariableSegment(value, type, seg->digits)) seg->digits[0] = TONE_END;
        }
        total += TONESEQ_CountDigits(seg->digits, TONESEQ_SEGMENT_DIGITS, TONE_END);
    }
    return total;
}

uint32_t TONESEQ_BuildFromNumber(uint32_t number, TONESEQ_Sequence* s, uint8_t* flag) {
    uint32_t total = 0;
    for (uint32_t kind = 0; kind < TONESEQ_SEGMENTS; ++kind) {
        TONESEQ_Segment* seg = s->segments[kind];
        seg->kind = kind;
        if (kind % 2 == 0) {
            uint32_t n = ReadList(0x013102 + kind, number, seg->digits, TONESEQ_SEGMENT_DIGITS);
            // A full read returns TONESEQ_SEGMENT_DIGITS codes, so digits needs one more element
            // for the end code.
            seg->digits[n] = TONE_END;
        } else {
            PERS_TonePauseRun(number, seg->digits, kind);
        }
        total += TONESEQ_CountDigits(seg->digits, TONESEQ_SEGMENT_DIGITS, TONE_END);
    }
    s->count = TONESEQ_SEGMENTS;
    *flag = s->segments[0]->digits[0] != TONE_END ? 1 : 0;
    return total;
}

uint32_t TONESEQ_BuildFromLayout(uint32_t number, TONESEQ_Sequence* s, uint8_t* flag) {
    // Indexed by layout code. Gaps are handled before the lookup, so the entry for 3 is not used,
    // and TONESEQ_ReadLayout drops codes above 4, which keeps the index in range.
    static constexpr uint32_t kKindOfCode[5] = {10, 9, 8, 0, 0};
    Module& m = M();
    uint32_t total = 0;
    s->count = 0;
    g_layout_overflow = false;
    for (uint32_t i = 0; i < m.layout_count; ++i) {
        const LayoutEntry& e = m.layout[i];
        if (e.code == 3 && total == 0) continue;  // leading gaps are dropped
        if (s->count == TONESEQ_SEGMENTS) {
            // The layout needs more segments than a sequence holds.
            g_layout_overflow = true;
            SYSERR_Report(TONESEQ_ERR_TOO_MANY_SEGMENTS, SYSERR_HERE(), i, number);
            break;
        }
        TONESEQ_Segment* seg = s->segments[s->count++];
        if (e.code == 3) {
            const uint32_t n = e.count < kGapRunMax ? e.count : kGapRunMax;
            seg->kind = 11;
            for (uint32_t k = 0; k < n; ++k) seg->digits[k] = TONE_GAP;
            seg->digits[n] = TONE_END;
            total += n;
            continue;
        }
        seg->kind = kKindOfCode[e.code];
        total += PERS_ToneIdentityDigits(number, seg->digits, seg->kind);
        // The flag is only ever raised here, so the caller has to clear it first. total includes
        // the earlier segments: a code 4 that adds no digits still raises the flag once others
        // exist.
        if (e.code == 4 && total != 0) *flag = 1;
    }
    return total;
}

void TONESEQ_LoadChannelBlock(uint16_t radio_entry, uint16_t channel_entry, uint8_t* b) {
    using namespace toneseq_block;
    std::memset(b, 0, TONESEQ_BLOCK_BYTES);
    const uint32_t k = Read(0x011522, channel_entry);
    const uint16_t r = ParameterRow(k);
    const uint32_t tone_row = Read(0x011F0A, r);
    be::Put16(b + kToneTable, static_cast<uint16_t>(tone_row));
    // The row is stored twice because TONESEQ_LoadParams reads 16 bits of it for the encoder tone
    // table and 32 bits for the decoder configuration.
    be::Put32(b + kToneRow, tone_row);
    const uint32_t time = Read(0x011F04, r), spacing = Read(0x011F05, r);
    if (time == 0) SYSERR_Report(TONESEQ_ERR_TIME_ZERO, SYSERR_HERE(), r, 0);
    if (spacing == 0) SYSERR_Report(TONESEQ_ERR_SPACING_ZERO, SYSERR_HERE(), r, 0);
    be::Put16(b + kDigitTime, static_cast<uint16_t>(time));
    be::Put16(b + kDigitSpacing, static_cast<uint16_t>(spacing));
    b[kGroupDigit] = static_cast<uint8_t>(Read(0x011F02, r));
    uint8_t flags = (Read(0x011F03, r) & 1) != 0 ? 0x80 : 0;
    uint32_t rx_code = 0;
    // Bit 6 says that there is a receive tone, and bits 1 to 5 hold its code: 10 gives 0x40 | 0x14
    // = 0x54. Without bit 6, code 0 could not be told from no tone.
    if (ToneCode(Read(0x01051B, radio_entry), &rx_code)) flags = static_cast<uint8_t>(flags | 0x40 | (rx_code & 0x1F) << 1);
    b[kFlags] = flags;
    be::Put16(b + kStartDelay, static_cast<uint16_t>(Read(0x011F06, r)));
    const uint32_t multiplier = Read(0x011F07, r);
    be::Put16(b + kMultiplier, static_cast<uint16_t>(multiplier));
    be::Put16(b + kHangTime, static_cast<uint16_t>(Read(0x011F08, r)));
    b[kOptions] = static_cast<uint8_t>((Read(0x011D0A, k) != 0 ? 0x80 : 0) | (Read(0x011D08, k) != 0 ? 0x40 : 0) |
                                       (multiplier > 1 ? 1 : 0));
    b[kRepeatDigit] = static_cast<uint8_t>(Read(0x011F01, r));
    b[kClass4] = Read(0x011D09, k) != 0 ? 1 : 0;
    b[kMuteFlags] = static_cast<uint8_t>((Read(0x011508, channel_entry) != 0 ? 1 : 0) |
                                         (Read(0x011507, channel_entry) != 0 ? 2 : 0));
    b[kMuteCount] = static_cast<uint8_t>(Read(0x011527, channel_entry) & 0x0F);
    b[kIdentityLength] = PERS_ToneIdentityLength(static_cast<uint16_t>(k));
    be::Put16(b + kWindow, static_cast<uint16_t>(Read(0x011535, channel_entry)));
    b[kLongMatch] = Read(0x011D05, k) != 0 ? 1 : 0;
    b[kLateMismatch] = Read(0x011D07, k) != 0 ? 1 : 0;
    const uint32_t code_time = Read(0x011F09, r);
    uint32_t tx_code = TONE_NONE;
    // The tone needs both a code and a time; if either is missing, the block holds TONE_NONE.
    if (!ToneCode(Read(0x01051A, radio_entry), &tx_code) || code_time == 0) tx_code = TONE_NONE;
    be::Put32(b + kTxTone, tx_code);
    be::Put16(b + kCodeToneTime, static_cast<uint16_t>(code_time));
}

uint16_t TONESEQ_ConvertTone(uint16_t value, uint16_t reference) {
    // The cast keeps the difference within -32768 to 32767, so the product below fits 32 bits. The
    // factor is 33554 / 4096, about 8.19: 1000 against 900 gives 819, and 899 against 900 gives
    // -9, returned as 0xFFF7.
    const int32_t difference = static_cast<int16_t>(static_cast<uint16_t>(value - reference));
    // An arithmetic shift: negative differences round toward minus infinity.
    return static_cast<uint16_t>((difference * 33554) >> 12);
}

void TONESEQ_LoadParams(const void* block) {
    using namespace toneseq_block;
    const uint8_t* b = static_cast<const uint8_t*>(block);
    Module& m = M();
    Params& p = m.p;
    p.digit_time = be::Get16(b + kDigitTime);
    p.digit_spacing = be::Get16(b + kDigitSpacing);
    p.group_digit = b[kGroupDigit];
    p.repeat_digit = b[kRepeatDigit];
    p.plain_group = (b[kFlags] & 0x80) != 0;
    p.receive_tone = (b[kFlags] & 0x40) != 0;
    p.receive_tone_code = (b[kFlags] >> 1) & 0x1F;
    p.start_delay = be::Get16(b + kStartDelay);
    p.multiplier = be::Get16(b + kMultiplier);
    p.multiplier_on = p.multiplier > 1;
    p.hang_time = be::Get16(b + kHangTime);
    p.prefix_option = (b[kOptions] & 0x80) != 0;
    p.group_report = (b[kOptions] & 0x40) != 0;
    p.class4 = b[kClass4] != 0;
    p.count_mute = (b[kMuteFlags] & 1) != 0;
    p.route_flag = (b[kMuteFlags] & 2) != 0;
    p.mute_count = b[kMuteCount] & 0x0F;
    p.identity_length = b[kIdentityLength] & 0x0F;
    p.window = be::Get16(b + kWindow);
    p.long_match = b[kLongMatch] != 0;
    p.late_mismatch = b[kLateMismatch] != 0;
    p.tx_tone = be::Get32(b + kTxTone);
    p.code_tone_time = be::Get16(b + kCodeToneTime);
    m.loaded = true;

    // Decoder configuration (DSP 54).
    const uint32_t row = be::Get32(b + kToneRow);
    // Cleared because a list may hold fewer than 16 values; a missing value in the converted lists
    // then counts as 0 against the reference.
    uint32_t v2[16] = {}, v3[16] = {}, v4[16] = {};
    ReadList(0x013002, row, v2, 16);
    ReadList(0x013003, row, v3, 16);
    ReadList(0x013004, row, v4, 16);
    const uint16_t reference = static_cast<uint16_t>(Read(0x013006, row));
    uint8_t* r = m.dsp54;
    be::Put16(r + 0, p.digit_time);
    be::Put16(r + 2, p.digit_spacing);
    // The time a whole identity takes: length 5 at a spacing of 70 gives 350.
    be::Put16(r + 4, static_cast<uint16_t>(p.identity_length * p.digit_spacing));
    be::Put16(r + 6, reference);
    be::Put16(r + 8, static_cast<uint16_t>(Read(0x013005, row)));
    // Fills three blocks of 16 words at offsets 10, 42 and 74. The values of 0x013004 go before
    // those of 0x013003, so the record does not follow the order of the fields.
    for (uint32_t i = 0; i < 16; ++i) {
        be::Put16(r + 10 + 2 * i, static_cast<uint16_t>(v2[i]));
        be::Put16(r + 42 + 2 * i, TONESEQ_ConvertTone(static_cast<uint16_t>(v4[i]), reference));
        be::Put16(r + 74 + 2 * i, TONESEQ_ConvertTone(static_cast<uint16_t>(v3[i]), reference));
    }
    m.dsp54_valid = 1;
    // Encoder tone table (DSP 55).
    uint32_t v1[16] = {};
    ReadList(0x013001, be::Get16(b + kToneTable), v1, 16);
    for (uint32_t i = 0; i < 16; ++i) be::Put16(m.dsp55 + 2 * i, static_cast<uint16_t>(v1[i]));
    be::Put16(m.dsp55 + 32, static_cast<uint16_t>(Read(0x003600, 0)));
    m.dsp55_valid = 1;
    // The records are stored in either case; the messages below go out only if the client is
    // active at this moment.
    SIG_StoreHookParameters(6, m.dsp54, sizeof m.dsp54);
    SIG_StoreHookParameters(7, m.dsp55, sizeof m.dsp55);
    if (IO_AudioIsClientActive(6) != 0) {
        DSP_SendMsg54(m.dsp54);
        DSP_SendMsg56();
    }
    if (IO_AudioIsClientActive(7) != 0) DSP_SendMsg55(m.dsp55);
}

const uint8_t* TONESEQ_DecoderConfigRecord(void) { return M().dsp54; }
const uint8_t* TONESEQ_ToneTableRecord(void) { return M().dsp55; }

void TONESEQ_ReadLayout(uint16_t channel_entry) {
    Module& m = M();
    const uint32_t k = Read(0x011522, channel_entry);
    uint32_t codes[kLayoutCodes] = {};
    const uint32_t n = ReadList(0x011D01, k, codes, kLayoutCodes);
    m.layout_count = 0;
    m.layout_twos = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = codes[i];
        if (c > 4) continue;
        LayoutEntry* last = m.layout_count != 0 ? &m.layout[m.layout_count - 1] : nullptr;
        // Code 0 is exempt from merging: 0 0 3 3 2 2 becomes four entries, namely 0, 0, a gap run
        // of 2 and a code 2 with count 2. layout_twos counts runs of 2 and is 1 here.
        if (c != 0 && last != nullptr && last->code == c) {
            // Equal codes merge; a gap run is cut at what a segment holds.
            if (c != 3 || last->count < kGapRunMax) ++last->count;
            continue;
        }
        m.layout[m.layout_count++] = LayoutEntry{static_cast<uint8_t>(c), 1};
        if (c == 2) ++m.layout_twos;
    }
}

void TONESEQ_Open(TONESEQ_Callback0* audio_path, TONESEQ_CallbackU8* scan_hold, TONESEQ_LatchCallback* rf_busy) {
    Module& m = M();
    if (m.open) Fatal(2, 0);
    m.open = true;
    TONESEQ_AllocDecoder();
    m.rf_busy = rf_busy;
    TONESEQ_SetDecoderCallbacks(audio_path, scan_hold);
}

void TONESEQ_SelectEntry(uint16_t entry) {
    Module& m = M();
    // Drops what was collected so far, so that digits from the previous channel are not matched
    // against the new templates. The decode layout and the parameters are loaded by separate
    // calls.
    TONESEQ_ResetDecoder();
    TONESEQ_ResetWindow();
    m.pending_dial = false;
    m.entry_number = entry;
    // The decode templates: marks 1, 2 and 3 over the system's key range.
    m.template_count = 0;
    const uint32_t k = Read(0x011522, entry);
    uint16_t first = 0, end = 0;
    if (DB_IsLoaded(1)) {
        end = DB_GetEntryCount(nullptr, 0x011D00);
        // An unknown key gives an empty range and therefore no templates; the decoder then reports
        // nothing.
        if (!DB_FindKeyRange(nullptr, 0x011D00, Read(0x011D00, k), &first, &end)) first = end = 0;
    }
    static constexpr uint32_t kFields[3] = {0x011D03, 0x011D04, 0x011D06};
    // With the mark as the outer loop, templates of mark 1 come first. This order settles ties in
    // the decoder and also decides which templates are left out once kTemplates is reached.
    for (uint32_t mark = 1; mark <= 3; ++mark) {
        for (uint32_t e = first; e < end && m.template_count < kTemplates; ++e) {
            Template& t = m.templates[m.template_count];
            // Reads straight into the next free slot; an empty list does not raise the count, so
            // the slot is used again.
            const uint32_t n = ReadList(kFields[mark - 1], e, t.digits, TONESEQ_SEGMENT_DIGITS);
            if (n == 0) continue;
            t.mark = static_cast<uint8_t>(mark);
            t.length = static_cast<uint8_t>(n);
            ++m.template_count;
        }
    }
}

void TONESEQ_ReadDecodeLayout(uint16_t channel_entry) {
    const uint32_t k = Read(0x011522, channel_entry);
    uint32_t codes[kDecodeCodes] = {};
    // ReadList fills codes while the arguments are evaluated, so the analysis already sees the
    // finished list.
    TONESEQ_AnalyseDecodeLayout(codes, ReadList(0x011D02, k, codes, kDecodeCodes));
}

// The decoder adds one gap per group end, however long the pause, so a run of gaps shrinks to a
// single 3 in decode. layout_length and longest_gaps keep the original lengths for the timers: 0 0
// 0 3 3 1 1 gives layout_length 7, decode_length 6 and longest_gaps 2.
void TONESEQ_AnalyseDecodeLayout(const uint32_t* codes, uint32_t n) {
    Module& m = M();
    if (n > kDecodeCodes) n = kDecodeCodes;
    m.layout_length = n;
    m.decode_length = 0;
    m.decode_twos = 0;
    m.longest_gaps = 0;
    uint32_t run = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (codes[i] == 3) {
            if (run++ == 0) m.decode[m.decode_length++] = 3;
            if (run > m.longest_gaps) m.longest_gaps = run;
            continue;
        }
        run = 0;
        if (codes[i] == 2) ++m.decode_twos;
        m.decode[m.decode_length++] = codes[i];
    }
}

void TONESEQ_AddTemplateForTest(uint8_t mark, const uint32_t* digits, uint32_t n) {
    Module& m = M();
    if (m.template_count == kTemplates || n > TONESEQ_SEGMENT_DIGITS) return;
    Template& t = m.templates[m.template_count++];
    t.mark = mark;
    t.length = static_cast<uint8_t>(n);
    for (uint32_t i = 0; i < n; ++i) t.digits[i] = digits[i];
}

// The parameters stay loaded, so TONESEQ_GetDecodeWindow goes on returning the last window after
// closing.
void TONESEQ_CloseDecoder(void) {
    TONESEQ_FreeDecoder();
    Module& m = M();
    m.open = false;
    m.template_count = 0;
    m.decode_length = m.layout_length = m.decode_twos = m.longest_gaps = 0;
}

// Clears the sending side only; the decode layout and the templates belong to
// TONESEQ_CloseDecoder.
void TONESEQ_CloseEncoder(void) {
    Module& m = M();
    m.layout_count = m.layout_twos = 0;
    m.dsp54_valid = m.dsp55_valid = 0;
    ResetSenderState();
}

namespace {
// The number of codes 2 in the last run of codes 2 of a list.
uint32_t LastTwoRun(const uint32_t* codes, uint32_t n) {
    uint32_t run = 0, last = 0;
    for (uint32_t i = 0; i < n; ++i) {
        run = codes[i] == 2 ? run + 1 : 0;
        // last keeps its value when a run ends: 0 2 2 3 1 gives 2, while 2 2 3 2 0 gives 1.
        if (run != 0) last = run;
    }
    return last;
}
}  // namespace

uint32_t TONESEQ_LayoutRepeatCount(uint16_t system) {
    if (system == 0xFFFF) {
        SYSERR_Report(20, SYSERR_HERE(), system, 0);
        return 0;
    }
    uint32_t codes[kLayoutCodes] = {};
    const uint32_t run = LastTwoRun(codes, ReadList(0x011D01, system, codes, kLayoutCodes));
    // A run longer than 2 is reported but still returned in full, so callers must expect larger
    // values.
    if (run > 2) SYSERR_Report(53, SYSERR_HERE(), system, run);
    return run;
}

uint32_t TONESEQ_DecodeLayoutRepeatCount(uint16_t system) {
    if (system == 0xFFFF) {
        SYSERR_Report(70, SYSERR_HERE(), system, 0);
        return 0;
    }
    uint32_t codes[kDecodeCodes] = {};
    // The same count over the decode layout. The decoder's matcher keeps at most two codes of
    // group C, which is also the length above which a report is made here.
    const uint32_t run = LastTwoRun(codes, ReadList(0x011D02, system, codes, kDecodeCodes));
    if (run > 2) SYSERR_Report(102, SYSERR_HERE(), system, run);
    return run;
}

// Writes the whole sequence as text, pauses included. If it does not fit, the result is an empty
// string and 0 rather than a shortened number. At exactly limit characters no terminator is
// written: 5 characters with limit 5 return 5, so a caller that needs a terminated string must
// leave one spare place. The shared sequence is rebuilt on the way.
uint32_t TONESEQ_DialDigits(uint16_t channel_entry, uint32_t number, char* out, uint32_t limit) {
    (void)channel_entry;
    TONESEQ_Sequence* s = NewSequence();
    uint8_t flag = 0;
    TONESEQ_BuildFromNumber(number, s, &flag);
    uint32_t n = 0;
    for (uint32_t i = 0; i < s->count; ++i) {
        const uint32_t* d = s->segments[i]->digits;
        for (uint32_t j = 0; j < TONESEQ_SEGMENT_DIGITS && d[j] != TONE_END; ++j) {
            if (n >= limit) {
                if (limit != 0) out[0] = 0;
                return 0;
            }
            out[n++] = TONE_CharFromDigit(d[j]);
        }
    }
    if (n < limit) out[n] = 0;
    return n;
}

uint16_t TONESEQ_GetDecodeWindow(void) { return M().loaded ? M().p.window : 0; }

// Takes the longer of the two times, so that timer A does not run out too early when they differ.
// The result is 0 only if both are 0, and TONESEQ_OnDigitEnd then posts the event without a timer.
uint32_t TONESEQ_DigitPeriod(void) {
    const Params& p = M().p;
    return p.digit_time > p.digit_spacing ? p.digit_time : p.digit_spacing;
}

void TONESEQ_ResetForTest(void) {
    M() = Module{};
    ResetDecoderState();
    ResetSenderState();
}

}  // extern "C"
