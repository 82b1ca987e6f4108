// The tone-sequence module's state shared by its model, sender and decoder
// files (module-internal).
// The "CP task", with the rest of the tone-sequence module.
#pragma once

#include <cstdint>

#include "signalling/tones/toneseq.h"

namespace toneseq {

inline constexpr uint32_t kLayoutCodes = 64;
inline constexpr uint32_t kDecodeCodes = 49;
inline constexpr uint32_t kTemplates = 24;
inline constexpr uint32_t kGapRunMax = 12;  // a segment holds 12 gap codes

struct LayoutEntry {
    uint8_t code;   // 0..4
    uint8_t count;  // repeat count (gap codes for code 3)
};

struct Template {
    uint8_t mark;  // 1, 2 or 3
    uint8_t length;
    uint32_t digits[TONESEQ_SEGMENT_DIGITS];
};

struct Params {
    uint16_t digit_time, digit_spacing;
    uint32_t group_digit, repeat_digit;
    bool plain_group, receive_tone, multiplier_on, prefix_option, group_report;
    uint32_t receive_tone_code;
    uint16_t start_delay, multiplier, hang_time, code_tone_time, window;
    bool class4, count_mute, route_flag, long_match, late_mismatch;
    uint32_t mute_count, identity_length, tx_tone;
};

struct Module {
    bool loaded;
    Params p;
    LayoutEntry layout[kLayoutCodes];
    uint32_t layout_count, layout_twos;
    Template templates[kTemplates];
    uint32_t template_count;
    uint32_t decode[kDecodeCodes];  // analysed decode layout
    uint32_t decode_length, layout_length, decode_twos, longest_gaps;
    uint8_t dsp54[TONESEQ_DECODER_CONFIG_BYTES];
    uint8_t dsp55[TONESEQ_TONE_TABLE_BYTES];
    uint8_t dsp54_valid, dsp55_valid;
    bool open;
    TONESEQ_Callback0* audio_path;
    TONESEQ_CallbackU8* scan_hold;
    TONESEQ_LatchCallback* rf_busy;
    uint32_t entry_number;
    bool pending_dial;
    char dial_text[TONESEQ_SEGMENT_DIGITS + 1];
    uint8_t keep_route;
};

Module& M();
// The sequence buffers of the sender (one send at a time).
TONESEQ_Sequence* NewSequence();
// True when the last layout build needed more than nine segments.
bool LayoutOverflowed();
void ResetDecoderState();
void ResetSenderState();
void ResetEncoderRecord();

}  // namespace toneseq
