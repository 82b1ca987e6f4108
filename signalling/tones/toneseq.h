// Selective-call tone sequences on analog channels (signalling system 1):
// the digit codes and sequence structure, the channel's parameter block and
// the DSP records built from it (model), the sender and the DSP tone
// encoder's record (sender), and the decoder that collects received digits
// and matches them against the channel's decode layout (decoder). Everything
// runs in the "CP task".
#pragma once

#include <cstdint>

// ---- digit codes
inline constexpr uint32_t TONE_GAP = 16;    // "-"
inline constexpr uint32_t TONE_G = 17;      // the group digit placeholder
inline constexpr uint32_t TONE_V = 18;      // any digit / variable digit
inline constexpr uint32_t TONE_Q = 19;
inline constexpr uint32_t TONE_X = 20;
inline constexpr uint32_t TONE_END = 21;    // end of a digit list
inline constexpr uint32_t TONE_NONE = 22;   // no digit / no tone

// ---- sequences: up to 9 segments of a kind and up to 12 digits + end code
inline constexpr uint32_t TONESEQ_SEGMENTS = 9;
inline constexpr uint32_t TONESEQ_SEGMENT_DIGITS = 12;
struct TONESEQ_Segment {
    uint32_t kind;
    uint32_t digits[TONESEQ_SEGMENT_DIGITS + 2];  // ended by TONE_END
};
struct TONESEQ_Sequence {
    uint32_t count;
    TONESEQ_Segment* segments[TONESEQ_SEGMENTS];
};

// ---- the channel's parameter block (big-endian image, in the channel's
// operating record)
inline constexpr uint32_t TONESEQ_BLOCK_BYTES = 36;
namespace toneseq_block {
inline constexpr uint32_t kToneTable = 0;      // u16
inline constexpr uint32_t kDigitTime = 2;      // u16 (0x11F04)
inline constexpr uint32_t kToneRow = 4;        // u32 (0x11F0A)
inline constexpr uint32_t kDigitSpacing = 8;   // u16 (0x11F05)
inline constexpr uint32_t kGroupDigit = 10;    // u8 (0x11F02)
inline constexpr uint32_t kFlags = 11;         // u8: 7 plain group, 6 receive tone, 1..5 its code
inline constexpr uint32_t kStartDelay = 12;    // u16 (0x11F06)
inline constexpr uint32_t kMultiplier = 14;    // u16 (0x11F07)
inline constexpr uint32_t kHangTime = 16;      // u16 (0x11F08)
inline constexpr uint32_t kOptions = 18;       // u8: 7 prefix option, 6 group report, 0 multiplier > 1
inline constexpr uint32_t kRepeatDigit = 19;   // u8 (0x11F01)
inline constexpr uint32_t kClass4 = 20;        // u8 (0x11D09)
inline constexpr uint32_t kMuteFlags = 21;     // u8: 0 count mute (0x11508), 1 route flag (0x11507)
inline constexpr uint32_t kMuteCount = 22;     // u8 (0x11527)
inline constexpr uint32_t kIdentityLength = 23;  // u8
inline constexpr uint32_t kWindow = 24;        // u16 (0x11535)
inline constexpr uint32_t kLongMatch = 26;     // u8 (0x11D05)
inline constexpr uint32_t kLateMismatch = 27;  // u8 (0x11D07)
inline constexpr uint32_t kTxTone = 28;        // u32
inline constexpr uint32_t kCodeToneTime = 32;  // u16 (0x11F09)
}  // namespace toneseq_block

// ---- DSP records (byte images of big-endian u16 words)
inline constexpr uint32_t TONESEQ_DECODER_CONFIG_BYTES = 106;  // DSP 54
inline constexpr uint32_t TONESEQ_TONE_TABLE_BYTES = 34;       // DSP 55
inline constexpr uint32_t TONESEQ_ENCODER_RECORD_BYTES = 86;   // DSP 59
inline constexpr uint32_t TONESEQ_ENCODER_ENTRIES = 66;
inline constexpr uint32_t TONESEQ_ENCODER_DURATIONS = 8;

// ---- the transmit list: digit codes with a transmit kind each
inline constexpr uint32_t TONESEQ_TX_MAX = 64;
struct TONESEQ_TxList {
    uint32_t digits[TONESEQ_TX_MAX + 1];  // ended by TONE_END
    uint32_t count;
    uint32_t kinds[TONESEQ_TX_MAX];
};

// A send request of the switchboard.
struct TONESEQ_SendRecord {
    uint32_t kind;
    uint32_t value;   // the transmit request kind
    uint8_t slot;
    uint32_t a, b;    // the variable part: value and type
    uint32_t number;
    const char* text;
    uint32_t flags;   // 11 key flag, 12 report tag, 13 no start delay, 14 skip prefix, 15 keep route
};

// What the decoder holds (for tests).
struct TONESEQ_DecoderInfo {
    uint32_t state;
    uint32_t index;
    uint32_t buffer[49];
    uint32_t window_count;
    uint32_t window[49];
    uint32_t groups;
    uint8_t idle;
    uint32_t timer_a_ms, timer_b_ms;  // as started; 0 when not running
};

typedef void TONESEQ_Callback0(void);
typedef void TONESEQ_CallbackU8(uint8_t arg);
typedef bool TONESEQ_LatchCallback(void);

// Errors reported (the operation goes on).
inline constexpr uint32_t TONESEQ_ERR_SPACING_ZERO = 854;
inline constexpr uint32_t TONESEQ_ERR_TIME_ZERO = 855;
inline constexpr uint32_t TONESEQ_ERR_TOO_MANY_TONES = 748;
inline constexpr uint32_t TONESEQ_ERR_TOO_MANY_DURATIONS = 749;
inline constexpr uint32_t TONESEQ_ERR_NO_DOUBLE_DURATION = 759;
inline constexpr uint32_t TONESEQ_ERR_LIST_LONGER = 827;
inline constexpr uint32_t TONESEQ_ERR_TEXT = 820;
inline constexpr uint32_t TONESEQ_ERR_VARIABLE = 1044;
inline constexpr uint32_t TONESEQ_ERR_TOO_MANY_SEGMENTS = 2651;  // a layout that needs a tenth segment
inline constexpr uint32_t TONESEQ_ERR_ENCODER_CLIENT = 2652;  // the encoder's audio client not active
inline constexpr uint32_t TONESEQ_ERR_DECODER_SPACING = 2646;
inline constexpr uint32_t TONESEQ_ERR_DECODER_TIME = 2647;

extern "C" {
// ---- model
bool TONESEQ_DigitFromChar(uint32_t* out, char c);
bool TONESEQ_FillVariableSegment(uint32_t value, uint32_t type, uint32_t* out);  // out: 14 codes
uint32_t TONESEQ_SetVariablePart(uint32_t value, uint32_t type, TONESEQ_Sequence* sequence);
uint32_t TONESEQ_CountDigits(const uint32_t* digits, uint32_t limit, uint32_t end_code);
uint32_t TONESEQ_BuildFromNumber(uint32_t number, TONESEQ_Sequence* sequence, uint8_t* flag);
uint32_t TONESEQ_BuildFromLayout(uint32_t number, TONESEQ_Sequence* sequence, uint8_t* flag);
void TONESEQ_LoadChannelBlock(uint16_t radio_entry, uint16_t channel_entry, uint8_t* block);
void TONESEQ_LoadParams(const void* block);
void TONESEQ_ReadLayout(uint16_t channel_entry);
void TONESEQ_Open(TONESEQ_Callback0* audio_path, TONESEQ_CallbackU8* scan_hold, TONESEQ_LatchCallback* rf_busy);
void TONESEQ_SelectEntry(uint16_t channel_entry);
void TONESEQ_ReadDecodeLayout(uint16_t channel_entry);
// The analysis of a decode layout (runs of codes 3 collapsed to one).
void TONESEQ_AnalyseDecodeLayout(const uint32_t* codes, uint32_t n);
void TONESEQ_CloseDecoder(void);
void TONESEQ_CloseEncoder(void);
uint32_t TONESEQ_LayoutRepeatCount(uint16_t system);
uint32_t TONESEQ_DecodeLayoutRepeatCount(uint16_t system);
uint32_t TONESEQ_DialDigits(uint16_t channel_entry, uint32_t number, char* out, uint32_t limit);
uint16_t TONESEQ_GetDecodeWindow(void);
uint32_t TONESEQ_DigitPeriod(void);
// The record images as last built (for the hooks of audio clients 6 and 7).
const uint8_t* TONESEQ_DecoderConfigRecord(void);
const uint8_t* TONESEQ_ToneTableRecord(void);
// One converted value of the decoder record: ((s16)(value - reference) x 33554) >> 12.
uint16_t TONESEQ_ConvertTone(uint16_t value, uint16_t reference);

// ---- sender
void TONESEQ_Send(const TONESEQ_SendRecord* record);
void TONESEQ_SendPrepared(uint8_t result);
bool TONESEQ_BuildEncoderRecord(const TONESEQ_TxList* list, bool omit_prefix, uint8_t* record);
void TONESEQ_SendEncoderRecord(void);
const uint8_t* TONESEQ_EncoderRecord(void);
bool TONESEQ_HasPreparedList(void);
void TONESEQ_TxPreStart(void);
void TONESEQ_TxStart(void);
void TONESEQ_TxEnd(void);
void TONESEQ_TxDone(void);
void TONESEQ_NotifyRouteA(void);
uint8_t TONESEQ_RouteFlag(void);
uint8_t TONESEQ_KeepsRoute(void);
void TONESEQ_SetKeepRouteFlag(uint8_t bit);
void TONESEQ_SetPendingDial(const void* message);  // flag byte at 8, text pointer at 12
void TONESEQ_RequestEncoderAudio(void);

// ---- decoder
void TONESEQ_OnDigit(uint16_t code);
void TONESEQ_OnDigitEnd(void);
void TONESEQ_OnTimerA(void);   // event 0x1010
void TONESEQ_OnTimerB(void);   // event 0x1011
void TONESEQ_OnMuteTimer(void);  // event 0x102D
void TONESEQ_AllocDecoder(void);
void TONESEQ_ResetDecoder(void);
void TONESEQ_ResetWindow(void);
void TONESEQ_FreeDecoder(void);
void TONESEQ_SetDecoderCallbacks(TONESEQ_Callback0* first, TONESEQ_CallbackU8* second);
uint32_t TONESEQ_GroupDigit(void);
uint8_t TONESEQ_PlainGroupFlag(void);
void TONESEQ_SetDecoderTiming(uint16_t digit_time, uint16_t digit_spacing);
// The test console's names: the decoder's digit time and spacing (a zero
// value is reported), and a code list (0..3 per code, 3 a gap) made the
// current decode layout as a configured one is.
void SIG_SetSibtTiming(uint16_t tone, uint16_t gap);            // = TONESEQ_SetDecoderTiming
void SIG_LoadSibtSequence(const uint32_t* codes, uint32_t count);  // = TONESEQ_AnalyseDecodeLayout
void TONESEQ_RequestDecoderAudio(void);
void TONESEQ_ResetAudio(void);
void TONESEQ_RestoreCodec(void);
void TONESEQ_PrepareDecoder(void);
bool TONESEQ_Match(void);
void TONESEQ_Evaluate(void);
void TONESEQ_FinalEvaluate(void);

// ---- tests
void TONESEQ_ResetForTest(void);
void TONESEQ_AddTemplateForTest(uint8_t mark, const uint32_t* digits, uint32_t n);
void TONESEQ_GetDecoderInfoForTest(TONESEQ_DecoderInfo* out);
void TONESEQ_SetRouteFlagsForTest(uint8_t route, uint8_t keeps);
}
