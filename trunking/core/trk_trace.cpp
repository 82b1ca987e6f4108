// Trunking trace lines and the trunking quality journal.
#include "trunking/core/trk_trace.h"

#include <cstring>

#include "dmr/l2/dmr_l2_session.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/smlog.h"
#include "system/syserr.h"
#include "trunking/core/trk_level.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_types.h"
#include "trunking/core/trk_acq.h"
#include "trunking/hunting/trk_candidates.h"
#include "trunking/hunting/trk_hunt.h"

namespace {

// ---- hunt events

enum : uint8_t {
    // For rows whose format prints both values, or treats both as meaningful.
    kKeepValues = 0,
    kClearB = 1,     // b := 0
    kClearBoth = 2,  // a, b := 0
};

// One hunt event: its text, the format class that TRK_TraceHuntLine switches on, and which values
// are zeroed before the line is built.
struct HuntEventRow {
    const char* text;
    uint8_t format_class;
    uint8_t clear;
};

// Indexed directly by event type, so the row order is part of the interface with the callers. The
// clear column goes with the class: classes 1 and 2 print a alone and drop b, class 0 prints
// neither value, and the others keep both.
constexpr HuntEventRow kHuntEvents[TRK_HUNT_EVENT_COUNT] = {
    {"SING CH HUNT", 1, kClearB},                    // 0
    {"RESUMING HUNT", 1, kClearB},                   // 1
    {"IN CALL HUNT", 1, kClearB},                    // 2
    {"ADJ HUNT", 1, kClearB},                        // 3
    {"PREF HUNT", 1, kClearB},                       // 4
    {"COMP HUNT", 1, kClearB},                       // 5
    {"BH PRE-HUNT", 4, kKeepValues},                 // 6
    {"VN AVGD LEVEL", 4, kKeepValues},               // 7
    {"MOVE HUNT", 4, kKeepValues},                   // 8
    {"SITE HUNT", 1, kClearB},                       // 9
    {"SITE HUNT END (FORCE REHUNT)", 0, kClearBoth}, // 10
    {"REG ATTEMPT", 2, kClearB},                     // 11
    {"GTC", 1, kClearB},                             // 12
    {"VN BCAST", 1, kClearB},                        // 13
    {"ADJ SITE BCAST", 1, kClearB},                  // 14
    {"SYNTH OUT OF LOCK", 1, kClearB},               // 15
    {"SYNTH IN LOCK", 1, kClearB},                   // 16
    {"SIGNAL", 6, kKeepValues},                      // 17
    {"VN PRE-HUNT", 4, kKeepValues},                 // 18
    {"DEBUG", 7, kKeepValues},                       // 19
    {"BH SAMPLING", 4, kKeepValues},                 // 20
    {"CC uses offset timing", 1, kClearB},           // 21
    {"HUNT SELECTION", 4, kKeepValues},              // 22
    {"VN THRESHOLD", 8, kKeepValues},                // 23
    {"VN ADVICE MARGIN", 8, kKeepValues},            // 24
    {"VN PRIORITIES", 9, kKeepValues},               // 25
};

// The values of the last "SIGNAL" line (any task; a torn pair at worst
// repeats or skips one line).
struct SignalPair {
    // False until the first line is recorded, so a first pair of 0 and 0 is still written.
    bool valid;
    uint32_t a;
    uint32_t b;
};
SignalPair g_signal;

// Indexed by the call state number; the order must follow the state values.
constexpr const char* kCallStateNames[] = {"Inactive", "Outgoing", "Incoming",
                                           "Payload",  "TxInterrupt", "Stopped"};

// ---- gates

bool ConsoleTraceOn() { return TRK_IsTraceEnabled() != 0; }
// Lines need both the trace switch and the general trace enable; the codeword switch alone does
// not open this gate.
bool LineTraceOn() { return TRK_IsTraceSwitch1On() != 0 && ConsoleTraceOn(); }
// Records pass with either switch, but still need the general enable.
bool RecordTraceOn() {
    return (TRK_IsCodewordTraceOn() != 0 || TRK_IsTraceSwitch1On() != 0) && ConsoleTraceOn();
}

// ---- budgeted field writers: each appends its whole field or nothing

char* PutText(char* out, uint32_t* budget, const char* text) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(text));
    // A text that does not fit leaves both position and budget untouched, so a shorter field after
    // it may still go in. No terminator is written.
    if (n > *budget) return out;
    std::memcpy(out, text, n);
    *budget -= n;
    return out + n;
}

char* PutHex4Field(char* out, uint32_t* budget, const char* label, uint32_t value) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(label));
    // The field costs its label plus four digits, checked before the first byte is written so that
    // a label never stands without its value.
    if (n + 4 > *budget) return out;
    std::memcpy(out, label, n);
    *budget -= n + 4;
    return TRK_FormatHex4(out + n, value);
}

// A channel value: a first digit 1, 2 or 3 for the variant bits, then the
// channel number (the word without those bits) in four digits.
char* PutChannelField(char* out, uint32_t* budget, const char* label, uint32_t word) {
    // The two top bits of the 16-bit word choose the leading digit. Word 0x4123 has variant 1 and
    // number 0x123 = 291 and prints as 10291; word 0x0123 prints as 0291.
    const uint32_t variant = (word >> 14) & 3u;
    const uint32_t n = static_cast<uint32_t>(std::strlen(label));
    const uint32_t digits = variant != 0 ? 5u : 4u;
    // The extra variant digit counts against the budget, so a field may fit for a plain channel
    // and be left out for a variant one.
    if (n + digits > *budget) return out;
    std::memcpy(out, label, n);
    out += n;
    if (variant != 0) *out++ = static_cast<char>('0' + variant);
    *budget -= n + digits;
    return TRK_FormatDec4(out, word & 0x3FFFu);
}

// Copies at most max characters of text (stopping at its end); returns the
// position after them.
char* CopyBounded(char* out, const char* text, uint32_t max) {
    // A null text adds nothing, so callers can pass optional parts unchecked.
    if (text == nullptr) return out;
    uint32_t n = 0;
    while (n < max && text[n] != '\0') ++n;
    std::memcpy(out, text, n);
    return out + n;
}

}  // namespace

extern "C" {

// ---- output

void TRK_WriteTraceLine(const char* text, uint32_t length) {
    // An over-long line is dropped whole, not cut.
    if (length > TRK_TRACE_MAX_LINE) return;
    // The text is copied because the message is handled later in another task, when the caller's
    // stack buffer is gone. An empty line still gets a one-byte block, and the copy has no
    // terminator, so the reader must go by the length.
    auto* copy = static_cast<char*>(OS_Malloc(length == 0 ? 1 : length));
    if (length != 0) std::memcpy(copy, text, length);
    auto* msg = static_cast<TRK_TraceLineMsg*>(OS_Malloc(sizeof(TRK_TraceLineMsg)));
    msg->header = OS_Message{sizeof(TRK_TraceLineMsg), TRK_MSG_TRACE_LINE, OS_MSG_KIND_HEAP_BUILT};
    msg->text = copy;
    msg->length = length;
    // Message and text copy are separate heap blocks, and both leave this function's hands here.
    OS_ForwardMessage(OS_TASK_MAP27, TRK_MSG_TRACE_LINE, &msg->header);
}

void TRK_WriteTraceIfAllowed(const char* line, uint32_t length) {
    if (!ConsoleTraceOn()) return;
    // Two limits apply: the fixed maximum and the current length limit, which may be lower.
    if (length > TRK_TRACE_MAX_LINE || length > TRK_GetTraceLengthLimit()) return;
    TRK_WriteTraceLine(line, length);
}

// ---- formatting

char* TRK_FormatTracePrefix(char* out) {
    out[0] = '0';
    out[1] = '5';
    out[2] = ' ';
    return out + 3;
}

char* TRK_FormatTimeStamp(char* out, uint64_t uptime_ms) {
    // The seconds wrap at 10000 to fit four digits. An uptime of 12345678 ms gives 12345 s, which
    // prints as 2345.678 and a space.
    const auto seconds = static_cast<uint32_t>((uptime_ms / 1000u) % 10000u);
    const auto ms = static_cast<uint32_t>(uptime_ms % 1000u);
    out = TRK_FormatDec4(out, seconds);
    *out++ = '.';
    out[0] = static_cast<char>('0' + ms / 100u);
    out[1] = static_cast<char>('0' + ms / 10u % 10u);
    out[2] = static_cast<char>('0' + ms % 10u);
    out[3] = ' ';
    return out + 4;
}

char* TRK_FormatTraceLine(char* buffer) {
    return TRK_FormatTimeStamp(TRK_FormatTracePrefix(buffer), OS_GetTimeMs());
}

// Adds two bytes, which is the room the line builders hold back at the end of their buffers.
char* TRK_FormatTraceEndOfLine(char* end) {
    end[0] = ' ';
    end[1] = '\r';
    return end + 2;
}

char* TRK_FormatHex4(char* out, uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Shifts of 12, 8, 4 and 0 take the highest digit first. 0x1A2F prints as 1a2f, and bits above
    // the low 16 are ignored.
    for (int i = 0; i < 4; ++i) out[i] = kDigits[(value >> (12 - 4 * i)) & 0xFu];
    return out + 4;
}

char* TRK_FormatDec4(char* out, uint32_t value) {
    // Without this, a value of 10000 or more would push the first character past 9. Such a value
    // prints as 0000.
    if (value >= 10000u) value = 0;
    out[0] = static_cast<char>('0' + value / 1000u);
    out[1] = static_cast<char>('0' + value / 100u % 10u);
    out[2] = static_cast<char>('0' + value / 10u % 10u);
    out[3] = static_cast<char>('0' + value % 10u);
    return out + 4;
}

char* TRK_FormatDec4Text(char* out, uint32_t* budget, const char* label, uint32_t value) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(label));
    // The same whole-field rule as the other budgeted writers: label and digits together, or
    // nothing.
    if (n + 4 > *budget) return out;
    std::memcpy(out, label, n);
    *budget -= n + 4;
    return TRK_FormatDec4(out + n, value);
}

// ---- lines

void TRK_TraceHuntEvent(uint32_t type, uint32_t a, uint32_t b) {
    // The range test must come before the table is indexed.
    if (type >= TRK_HUNT_EVENT_COUNT || !LineTraceOn()) return;
    const HuntEventRow& row = kHuntEvents[type];
    if (row.clear != kKeepValues) b = 0;
    if (row.clear == kClearBoth) a = 0;
    if (type == TRK_HUNT_EVENT_SIGNAL) {
        // Repeats of the same signal pair are dropped, so a steady signal does not fill the trace.
        // The pair is stored after the gate above, so events met while tracing is off do not count
        // as the last line.
        if (g_signal.valid && g_signal.a == a && g_signal.b == b) return;
        g_signal = SignalPair{true, a, b};
    }
    TRK_TraceHuntLine(row.text, static_cast<uint32_t>(std::strlen(row.text)), row.format_class, a, b);
}

// Builds the line as head, text, the fields of the format class and the line end. It tests the
// gate itself because it can be called without going through TRK_TraceHuntEvent.
void TRK_TraceHuntLine(const char* text, uint32_t length, uint32_t format_class, uint32_t a,
                       uint32_t b) {
    if (!LineTraceOn()) return;
    char line[TRK_TRACE_BUFFER_BYTES];
    char* p = TRK_FormatTraceLine(line);
    // Room for the text and the line end, whatever the caller hands in.
    constexpr uint32_t kTextRoom = TRK_TRACE_BUFFER_BYTES - TRK_TRACE_HEAD_BYTES - 2;
    if (length > kTextRoom) length = kTextRoom;
    std::memcpy(p, text, length);
    p += length;
    // The fields share what the text leaves of the budget. The test keeps the unsigned subtraction
    // from wrapping when the text alone uses it up; then no field is written.
    uint32_t budget = length < TRK_TRACE_TEXT_BUDGET ? TRK_TRACE_TEXT_BUDGET - length : 0;
    switch (format_class) {
        case 1:
            p = PutChannelField(p, &budget, " CH=", a);
            break;
        case 2:
            p = PutHex4Field(p, &budget, " AREA=", a);
            break;
        case 3:
            p = PutHex4Field(p, &budget, " SYS=", a);
            p = TRK_FormatDec4Text(p, &budget, " RSSI=-", b);
            break;
        case 4:
            // With a = 0x0123 and b = 95 this class adds " CH=0291 RSSI=-0095". The fields cost 8
            // and 11 characters, so with a budget of 15 the channel is written and the level left
            // out.
            p = PutChannelField(p, &budget, " CH=", a);
            // The minus sign belongs to the label, so b is the level's magnitude.
            p = TRK_FormatDec4Text(p, &budget, " RSSI=-", b);
            break;
        case 5:
            p = PutChannelField(p, &budget, " CH=", a);
            p = PutHex4Field(p, &budget, " SYS=", b);
            break;
        case 6:
            p = PutText(p, &budget, a != 0 ? " ABOVE" : " BELOW");
            // Any b other than 1 is shown as the L2 threshold.
            p = PutText(p, &budget, b == 1 ? " L0 THRESHOLD" : " L2 THRESHOLD");
            break;
        case 7:
            p = TRK_FormatDec4Text(p, &budget, " INF1=", a);
            p = TRK_FormatDec4Text(p, &budget, " INF2=", b);
            break;
        case 8:
            p = TRK_FormatDec4Text(p, &budget, " PRI=", a);
            p = TRK_FormatDec4Text(p, &budget, " RSSI=-", b);
            break;
        case 9:
            p = TRK_FormatDec4Text(p, &budget, " CONF=", a);
            p = TRK_FormatDec4Text(p, &budget, " CAND=", b);
            break;
        default:  // class 0 and unknown classes: the text alone
            break;
    }
    p = TRK_FormatTraceEndOfLine(p);
    const auto n = static_cast<uint32_t>(p - line);
    // The length includes head and line end. A line over the limit is reported with its format
    // class, which points at the kind of caller.
    if (n > TRK_TRACE_MAX_LINE) {
        SYSERR_Report(TRK_ERR_HUNT_LINE_TOO_LONG, SYSERR_CALLER(), n, format_class);
        return;
    }
    TRK_WriteTraceIfAllowed(line, n);
}

// Builds a line of label, state and optional parts, bounding each by the room left instead of by a
// shared budget.
void TRK_TraceFsmLine(const char* label, const char* state, const char* extra, uint32_t a,
                      uint32_t b) {
    if (!LineTraceOn()) return;
    char line[TRK_TRACE_BUFFER_BYTES];
    char* const limit = line + TRK_TRACE_BUFFER_BYTES - 2;  // keeps room for the line end
    char* p = TRK_FormatTraceLine(line);
    // Each part is bounded by the room left; a line that needs more than
    // the room is longer than 81 characters anyway and is refused below.
    auto room = [&] { return static_cast<uint32_t>(limit - p); };
    // room is worked out anew from p at each call, so every part sees the space left by those
    // before it.
    p = CopyBounded(p, label, room());
    if (room() != 0) *p++ = ' ';
    p = CopyBounded(p, state, room());
    // A null or empty extra brings no separator either, which avoids a double space.
    if (extra != nullptr && extra[0] != '\0' && room() != 0) {
        *p++ = ' ';
        p = CopyBounded(p, extra, room());
    }
    // A zero value is left out, so the line cannot tell a zero from an absent value. Five is the
    // space plus four hex digits.
    if (a != 0 && room() >= 5) {
        *p++ = ' ';
        p = TRK_FormatHex4(p, a);
    }
    if (b != 0 && room() >= 5) {
        *p++ = ' ';
        p = TRK_FormatHex4(p, b);
    }
    p = TRK_FormatTraceEndOfLine(p);
    const auto n = static_cast<uint32_t>(p - line);
    if (n > TRK_TRACE_MAX_LINE) {
        SYSERR_Report(TRK_ERR_FSM_LINE_TOO_LONG, SYSERR_CALLER(), n, 0);
        return;
    }
    TRK_WriteTraceIfAllowed(line, n);
}

void TRK_TraceCallState(uint32_t new_state, uint32_t old_state) {
    constexpr uint32_t kStates = sizeof kCallStateNames / sizeof kCallStateNames[0];
    // Both numbers index the name table, so a transition with an unknown state on either side
    // writes no line.
    if (new_state >= kStates || old_state >= kStates) return;
    // The arguments arrive new first but are printed old first: new 3 and old 1 give "Outgoing ->
    // Payload".
    TRK_TraceFsmLine(kCallStateNames[old_state], "->", kCallStateNames[new_state], 0, 0);
}

void TRK_TraceServiceMode(uint8_t in_service, uint32_t protocol_index) {
    static constexpr const char* kInService[] = {"SVC MPT mode", "SVC DMR mode", "SVC mode unknown"};
    static constexpr const char* kNoService[] = {"NO SVC MPT mode", "NO SVC DMR mode",
                                                 "NO SVC mode unknown"};
    // Indices of 2 and above share the last entry, the unknown mode.
    const uint32_t i = protocol_index < 2 ? protocol_index : 2;
    const char* text = in_service != 0 ? kInService[i] : kNoService[i];
    TRK_TraceHuntLine(text, static_cast<uint32_t>(std::strlen(text)), 0, 0, 0);
}

}  // extern "C"

namespace {

void WriteTraceRecordCall(void* payload) { TRK_WriteTraceRecord(static_cast<const uint8_t*>(payload)); }

}  // namespace

extern "C" {

void TRK_PostTraceRecord(const uint8_t* record) {
    // Testing the gate first spares the allocation and the message when nothing would be written.
    if (!RecordTraceOn()) return;
    void* payload = OS_AllocCallMsg(OS_TASK_CP, &WriteTraceRecordCall, TRK_TRACE_RECORD_BYTES);
    // A whole record is copied whatever its text length, so the caller must supply all
    // TRK_TRACE_RECORD_BYTES bytes.
    std::memcpy(payload, record, TRK_TRACE_RECORD_BYTES);
    OS_SendCallMsg(OS_TASK_CP);
}

void TRK_WriteTraceRecord(const uint8_t* record) {
    uint32_t n = record[TRK_TRACE_RECORD_BYTES - 1];
    // The gate is tested again because tracing may have been switched off between the post and
    // this call. A length byte above the maximum drops the record, while one within it is cut to
    // the text there is: 40 becomes 31.
    if (n > TRK_TRACE_RECORD_MAX_TEXT || !RecordTraceOn()) return;
    // The text never reaches beyond the record: the length byte may claim
    // up to 65, but only 31 bytes stand before it.
    if (n > TRK_TRACE_RECORD_BYTES - 1) n = TRK_TRACE_RECORD_BYTES - 1;
    char line[TRK_TRACE_BUFFER_BYTES];
    char* p = TRK_FormatTraceLine(line);
    *p++ = 'G';
    *p++ = ' ';
    std::memcpy(p, record, n);
    p = TRK_FormatTraceEndOfLine(p + n);
    TRK_WriteTraceIfAllowed(line, static_cast<uint32_t>(p - line));
}

// ---- QoS journal

void TRK_JournalQosEvent(uint32_t kind) {
    const uint8_t attribute = TRK_GetChannelAttrRaw();
    // Only the two trunking protocols are journalled; on any other channel attribute no record is
    // opened.
    if (attribute != TRK_PROTOCOL_MPT1327 && attribute != TRK_PROTOCOL_DMR_TIER3) return;
    uint8_t* cursor = nullptr;
    SMLOG_RecordBuffer* record = SMLOG_BeginRecord(TRK_QOS_LOG_TYPE, &cursor);
    // With no record buffer the event is skipped.
    if (record == nullptr) return;

    const uint16_t control = TRK_GetControlChannel();
    // Stays 0 when the top bits match neither variant. The variant is stored apart from the
    // channel number, which is masked below.
    uint8_t variant = 0;
    if ((control & 0xC000u) == TRK_CHANNEL_VARIANT_A) variant = 1;
    if ((control & 0xC000u) == TRK_CHANNEL_VARIANT_B) variant = 2;
    // The receive frequency comes from the DMR session on a Tier III channel and from the radio
    // hardware on MPT1327.
    const uint32_t frequency =
        attribute == TRK_PROTOCOL_DMR_TIER3 ? DMR_L2GetRxFrequency() : IOTXRX_GetRxFrequency();

    // The order and width of these writes are the record's layout, since each one moves the cursor
    // on; a reader has to follow the same sequence. The uptime is cut to 32 bits and so wraps
    // after about 49.7 days.
    SMLOG_PutU32(&cursor, static_cast<uint32_t>(OS_GetTimeMs()));
    SMLOG_PutPosition(&cursor);
    SMLOG_PutU8(&cursor, static_cast<uint8_t>(kind));
    // Written as a constant zero; removing it would shift each later field by one byte.
    SMLOG_PutU8(&cursor, 0);
    SMLOG_PutU32(&cursor, TRK_GetOwnAddress().value);
    SMLOG_PutU16(&cursor, TRK_GetSystemCode());
    SMLOG_PutU16(&cursor, static_cast<uint16_t>(TRK_RefreshChannelLevel()));
    SMLOG_PutU32(&cursor, frequency);
    SMLOG_PutU16(&cursor, static_cast<uint16_t>(control & TRK_CHANNEL_NUMBER_MASK));
    SMLOG_PutU8(&cursor, variant);
    SMLOG_PutU16(&cursor, static_cast<uint16_t>(TRK_GetFreshAveragedQuality()));
    SMLOG_PutU16(&cursor, static_cast<uint16_t>(TRK_GetDecodeQuality()));
    SMLOG_PutU8(&cursor, TRK_IsInService() != 0 ? 1 : 0);
    // The sense is opposite to the service byte before it: 0 means on the control channel, 1 means
    // off it.
    SMLOG_PutU8(&cursor, TRK_IsOnControlChannel() != 0 ? 0 : 1);
    SMLOG_PutU8(&cursor, attribute == TRK_PROTOCOL_DMR_TIER3 ? 1 : 0);
    const uint32_t measured = TRK_GetMeasurementCount();
    // The number of entries is fixed, and those beyond the measured count are written as zeros, so
    // this part has the same size in each record. With two measurements present, entries 0 and 1
    // carry data and the rest are zero.
    for (uint32_t i = 0; i < TRK_QOS_MEASUREMENTS; ++i) {
        TRK_Measurement m{};
        if (i < measured) m = TRK_GetMeasurement(static_cast<uint8_t>(i));
        SMLOG_PutU16(&cursor, m.reported);
        SMLOG_PutU16(&cursor, static_cast<uint16_t>(m.level));
    }
    // Committed only after the last field has been written.
    SMLOG_CommitRecord(record);
}

// Forgets the last signal pair, so the next signal event is written even if its values are the
// same.
void TRK_TraceResetForTest(void) { g_signal = SignalPair{}; }

}  // extern "C"
