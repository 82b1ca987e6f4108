// The serial command interface's unsolicited output (see the header).
#include "maintenance/sci_reports.h"

#include <cstdio>
#include <cstring>

#include "callproc/context/cp_current_channel.h"
#include "drivers/port.h"
#include "maintenance/sci_commands.h"
#include "maintenance/sci_datasend.h"
#include "maintenance/sci_services.h"
#include "maintenance/sci_session_data.h"
#include "net/portmgr.h"
#include "pers/pers_requests.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Turns messages and hook calls into the frames, event frames and raw lines of the serial
// interface. SCI_HandlePersMessage picks a formatter by message number; the formatters read the
// body through bounded accessors and send through Frame. Entry points that take plain values copy
// them into a call message, so formatting happens in the PERS task. State g remembers what was
// last reported, to drop repeats, and follows the data call and the rest of a long frame. Each
// path tests its own conditions, such as report switches, mask bits, input flags or stun, before
// it sends.
constexpr uint32_t kBody = PERS_REQUEST_HEAD_BYTES;  // body offset of the family's messages
constexpr DB_ParamId kAlternativeStart = 0x010910;
constexpr uint32_t kTextMax = 130;
constexpr uint32_t kStatusTextMax = 176;    // 'p' '2E' text
constexpr uint32_t kBroadcastTextMax = 172; // 'r' '6011' text
constexpr uint32_t kCallTextPartMax = 35;   // name and text of a call text
constexpr uint64_t kRepeatWindowMs = 1000;
// Start value of last_channel_value, chosen outside the four-digit values so that the first one
// read counts as a change.
constexpr uint32_t kNoChannelValue = 0xFFFFFFFFu;
constexpr DB_ParamId kChannelValue = 0x010704;
constexpr DB_ParamId kChannelNameEntry = 0x010703;
constexpr DB_ParamId kTextPool = 0x014900;
constexpr uint32_t kChannelNameMax = 20;
constexpr uint32_t kNoSessionGroup = 20;

// The unsent rest of one long frame. length counts the characters in buffer including the leading
// '~', offset is where the next piece begins, and length 0 means nothing is waiting.
struct LongState {
    char buffer[SCI_LONG_BUFFER + 1];  // zero-terminated
    uint32_t length;
    uint32_t offset;
    char type;
};

// The data call as the interface reports it.
enum : uint8_t { kCallNone = 0, kCallDown = 1, kCallUp = 2 };
constexpr DB_ParamId kDataCallPortValue = 0x01092D;
constexpr uint8_t kNoAudioReport = 0;  // no audio-output letter reported yet

struct State {
    LongState long_frame;
    // Starts as kCallNone, which differs from kCallDown: an end that comes before any call was up
    // is still reported once.
    uint8_t data_call;        // kCall*
    // Once set it stays set until the state is reset, so later ends are reported without waiting.
    bool start_seen;          // 0x2C2E seen
    bool end_pending;         // a data-call end arrived before the start
    bool text_in_progress;    // 0x1C0F with 2..5 until the text ends
    uint32_t message_key;     // body word 4 of 0x1C13
    uint32_t last_connection; // the last value of event 0x3B (initially 3)
    char last_audio;          // the last audio-output letter of 0x1CCB
    // The received-text memory: the last status text (0x1C20 type 3) and
    // when it came, so a repeat within 1000 ms is dropped.
    char last_text[kStatusTextMax];
    uint32_t last_text_length;
    uint64_t last_text_ms;
    bool last_text_valid;
    bool channel_changed;          // the changed memory of the channel reports
    uint32_t last_channel_value;   // the value of the last channel report
};
// The values follow the member order of State, so a new member needs its value at the same place
// here.
constexpr State kInitial{{}, kCallNone, false, false, false, 0, 3, kNoAudioReport, {}, 0, 0, false, false, kNoChannelValue};
State g = kInitial;

// ---- message bodies, bounded by the message's length

uint32_t BodyWord(const OS_Message* m, uint32_t i) {
    const uint32_t at = kBody + 4 * i;
    if (m->length < at + 4) return 0;
    return be::Get32(reinterpret_cast<const uint8_t*>(m) + at);
}
// i counts 16-bit units, so half 4 is bytes 8 and 9.
uint16_t BodyHalf(const OS_Message* m, uint32_t i) {
    const uint32_t at = kBody + 2 * i;
    if (m->length < at + 2) return 0;
    return be::Get16(reinterpret_cast<const uint8_t*>(m) + at);
}
// Here at is a plain byte offset, unlike the indexes of BodyWord and BodyHalf.
uint8_t BodyByte(const OS_Message* m, uint32_t at) {
    if (m->length < kBody + at + 1) return 0;
    return reinterpret_cast<const uint8_t*>(m)[kBody + at];
}
uint8_t SourceSub(const OS_Message* m) {
    if (m->length < kBody) return 0;
    return reinterpret_cast<const PERS_Request*>(m)->address.source_sub_address;
}
// The zero-terminated text at a body offset, at most max characters and
// never past the message.
uint32_t BodyText(const OS_Message* m, uint32_t at, uint32_t max, const char** text) {
    const auto* b = reinterpret_cast<const char*>(m);
    *text = b + kBody + at;
    // The length is tested before the subtraction below, which would wrap for a short message.
    if (m->length <= kBody + at) return 0;
    const uint32_t room = m->length - kBody - at;
    uint32_t n = 0;
    while (n < room && n < max && (*text)[n] != '\0') ++n;
    return n;
}

// Sends a frame and then the prompt. The few frames that go out without a prompt call
// SCI_SendFrame directly.
void Frame(SCI_Context* c, char type, const char* text, uint32_t n) {
    SCI_SendFrame(c, type, n, text);
    SCI_WritePrompt(c);
}

// ---- status lines

void TxRxInPers(void* payload) {
    uint32_t v[2];
    std::memcpy(v, payload, sizeof v);
    char line[48];
    const int n = std::snprintf(line, sizeof line, "TxRx:%3u.%6u:%3u.%6u\r", v[1] / 1000000u, v[1] % 1000000u,
                                v[0] / 1000000u, v[0] % 1000000u);
    SCI_WriteRaw(SCI_GetContext(), line, static_cast<uint32_t>(n));
}

void DecodeInPers(void* payload) {
    uint16_t v[3];
    std::memcpy(v, payload, sizeof v);
    // The level arrives complemented: 65435 prints as 100. 0xFFFF is kept as 65535 instead of
    // becoming 0.
    const unsigned d = v[0] == 0xFFFF ? 65535u : 65535u - v[0];
    const unsigned a = v[1];
    const unsigned b = v[2];
    char line[48];
    int n = 0;
    // Each quality has its own unknown mark, printed as dashes, which gives four line forms. Known
    // values are in hundredths: a of 325 prints 3.25, b of 4200 prints 42 with its fraction
    // dropped.
    if (a == SCI_QUALITY_A_UNKNOWN && b == SCI_QUALITY_B_UNKNOWN) {
        n = std::snprintf(line, sizeof line, "D:%03u:----:--\r", d);
    } else if (a == SCI_QUALITY_A_UNKNOWN) {
        n = std::snprintf(line, sizeof line, "D:%03u:----:%02u\r", d, b / 100);
    } else if (b == SCI_QUALITY_B_UNKNOWN) {
        n = std::snprintf(line, sizeof line, "D:%03u:%d.%d:--\r", d, a / 100, a % 100);
    } else {
        n = std::snprintf(line, sizeof line, "D:%03u:%d.%d:%02u\r", d, a / 100, a % 100, b / 100);
    }
    SCI_WriteRaw(SCI_GetContext(), line, static_cast<uint32_t>(n));
}

void OtapInPers(void* payload) {
    SCI_OtapEvent e;
    std::memcpy(&e, payload, sizeof e);
    // Needs the extended switch, which parameter 0 sets with 61 and clears with 60. The file id is
    // cut to its low 12 bits.
    if (SCI_GetReportSwitches()->extended) SCI_SendEventFrame(SCI_EVENT_OTAP, e.phase, e.file_id & 0xFFF);
}

// Copies the value into the call message, so the caller's local array may go out of scope before
// the PERS task runs fn. The copy is bytewise, so T must be trivially copyable, and fn must read
// back the same type.
template <typename T>
void PostToPers(OS_CallFunction* fn, const T& value) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, fn, sizeof value);
    std::memcpy(p, &value, sizeof value);
    OS_SendCallMsg(OS_TASK_PERS);
}

// ---- long frames

void ContinueInPers(void*);
// Leaves the notification's context at once; the long-frame state is advanced in the PERS task.
void OnTxSpace(uint32_t) { OS_PostCall(OS_TASK_PERS, ContinueInPers); }

void RequestSpace(SCI_Context* c) { PORT_NotifyTxSpace(c->port, SCI_LONG_PIECE, OnTxSpace); }

// Sends the next piece each time the port has room, until the rest is shorter than a piece. Inner
// pieces begin and end with '~' to show that text precedes and follows; the last one only begins
// with it.
void ContinueInPers(void*) {
    LongState& l = g.long_frame;
    SCI_Context* c = SCI_GetContext();
    // A notification that comes after the frame has ended finds length 0 and does nothing.
    if (c == nullptr || l.length == 0) return;
    const uint32_t remaining = l.length - l.offset;
    if (remaining < SCI_LONG_PIECE) {
        Frame(c, l.type, l.buffer + l.offset, remaining);
        l.offset = 0;
        l.length = 0;
        return;
    }
    char piece[SCI_LONG_PIECE];
    std::memcpy(piece, l.buffer + l.offset, SCI_LONG_PIECE);
    // Overwrites a character only in the copy; it stays in the buffer and is the first text of the
    // next piece.
    piece[SCI_LONG_PIECE - 1] = '~';
    Frame(c, l.type, piece, SCI_LONG_PIECE);
    // Steps back onto the last character already sent and replaces it with '~' to open the next
    // piece. Were a piece 10 long, offset 0 would send buffer characters 1 to 8, and the next
    // piece would start at 8 with '~' followed by character 9.
    l.offset += SCI_LONG_PIECE - 2;
    l.buffer[l.offset] = '~';
    RequestSpace(c);
}

// ---- message 0x1D20

struct CodeRow {
    uint16_t first;
    uint16_t last;
    uint16_t report;  // the report code of the first event code
    bool single;      // every event code of the row has this one report code
};
// Codes between the rows, such as 220, 260 or 308 to 313, have no report code and end in the error
// path of SCI_TranslateEventCode.
constexpr CodeRow kCodeRows[] = {
    {0, 133, 0, false},     {134, 204, 135, false}, {205, 205, 208, false}, {206, 209, 320, false},
    {210, 210, 209, false}, {211, 214, 324, false}, {215, 215, 210, false}, {216, 216, 328, false},
    {217, 219, 211, false}, {221, 236, 215, false}, {237, 238, 306, false}, {239, 241, 331, false},
    {242, 259, 231, false}, {261, 281, 249, false}, {282, 293, 271, false}, {295, 296, 283, false},
    {297, 297, 284, false}, {298, 302, 286, false}, {303, 303, 294, false}, {304, 304, 303, false},
    {305, 307, 291, false}, {314, 321, 295, false}, {322, 323, 304, false}, {325, 335, 309, false},
    {337, 338, 329, false},
};

// Builds '5', three digits of report code, two of position, body bytes 8 to 10 as two digits each,
// then the text from byte 12. Event code 207 at position 4 starts with 514100, since 207 becomes
// 321 (hex 141) and position 4 becomes 0.
void ReportEvent1D20(SCI_Context* c, const OS_Message* m) {
    // A set bit in d_mask suppresses the report; the other 'd' reports that test the mask use the
    // same sense.
    if ((SCI_GetReportSwitches()->d_mask & (1u << 3)) != 0) return;
    char text[16 + kTextMax];
    text[0] = '5';
    char* p = UTIL_FormatHexFixed(SCI_TranslateEventCode(BodyWord(m, 0)), 3, text + 1);
    p = UTIL_FormatHexFixed(SCI_TranslatePosition(BodyWord(m, 1)), 2, p);
    for (uint32_t i = 8; i <= 10; ++i) p = UTIL_FormatHexFixed(BodyByte(m, i), 2, p);
    const char* t = nullptr;
    const uint32_t n = BodyText(m, 12, kTextMax, &t);
    std::memcpy(p, t, n);
    p += n;
    Frame(c, 'd', text, static_cast<uint32_t>(p - text));
}

// Values above 15 show as 'X', so a byte that is no digit stays visible in the frame.
char Nibble(uint8_t v) { return v <= 9 ? static_cast<char>('0' + v) : v <= 15 ? static_cast<char>('A' + v - 10) : 'X'; }

// An identity of a received data message: count byte, then characters.
char* PutIdentity(const OS_Message* m, uint32_t count_at, bool nibbles, char* p) {
    uint32_t n = BodyByte(m, count_at);
    // Bounds what one identity may add to the caller's buffer, whatever count the message claims.
    if (n > 13) n = 13;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t b = BodyByte(m, count_at + 1 + i);
        *p++ = nibbles ? Nibble(b) : static_cast<char>(b);
    }
    return p;
}

// Message 0x2C49: a received data message as an 'r' frame.
void ReportDataMessage(const OS_Message* m) {
    static constexpr uint8_t kClasses[] = {0, 3, 2, 1, 5, 6};
    static constexpr uint8_t kAddressTypes[] = {1, 2, 4, 3};
    const uint32_t w0 = BodyWord(m, 0);
    const uint32_t w1 = BodyWord(m, 1);
    const uint32_t w3 = BodyWord(m, 3);
    // Translates the message's numbering into the frame's: 0, 1, 2, 3, 4, 5 become 0, 3, 2, 1, 5,
    // 6, and larger numbers become 1.
    const uint32_t cls = w0 < sizeof kClasses ? kClasses[w0] : 1;
    uint32_t kind = 0;
    switch (w1) {
        case 1: kind = 2; break;
        case 2: kind = 5; break;
        case 3: kind = 3; break;
        case 4: kind = 4; break;
        case 5: kind = 6; break;
        case 7: kind = 7; break;
        case 6: return;  // no report
        default: kind = 0; break;
    }
    // The last two types are swapped: word value 3 gives type 4, and 4 gives type 3. Others
    // outside 1 to 4 give 0.
    const uint32_t type = w3 >= 1 && w3 <= 4 ? kAddressTypes[w3 - 1] : 0;
    SCI_ReportSwitches* sw = SCI_GetReportSwitches();
    // Type 3 needs its own switch besides the general one; parameter 0 sets it with 31 and clears
    // it with 30.
    if (!sw->enabled || (type == 3 && !sw->kind3_data)) return;
    char text[SCI_LONG_MAX + 64];
    char* p = text;
    *p++ = static_cast<char>('0' + cls);
    *p++ = static_cast<char>('0' + kind);
    *p++ = BodyWord(m, 2) == 1 || BodyWord(m, 2) == 2 ? '1' : '0';
    *p++ = static_cast<char>('0' + type);
    *p++ = '0';
    // Two characters follow the five leading ones: bytes 21 and 22 as digits, '0' and one
    // hexadecimal digit, or FF. With another selector nothing is written, so the frame is two
    // characters shorter.
    switch (BodyByte(m, 20)) {
        case 2:
            *p++ = static_cast<char>('0' + BodyByte(m, 21));
            *p++ = static_cast<char>('0' + BodyByte(m, 22));
            break;
        case 1:
            *p++ = '0';
            *p++ = Nibble(BodyByte(m, 21) & 0xF);
            break;
        case 0:
            *p++ = 'F';
            *p++ = 'F';
            break;
        default: break;
    }
    const bool first_present = type == 3 || type == 4 || (cls == 5 && (type == 1 || type == 2));
    const bool first_written = first_present && (cls == 0 || cls == 5 || kind == 7);
    const bool second_present = BodyByte(m, 23) != 0;
    // The identity at byte 44 goes before the one at byte 23. It is written only for some types
    // and classes, and '-' separates the two only if the second is not empty.
    if (first_written) p = PutIdentity(m, 44, cls == 0, p);
    if (first_written && second_present) *p++ = '-';
    p = PutIdentity(m, 23, !(cls == 4 || cls == 5 || kind == 4), p);
    if (kind == 7) {
        // The remote party's string, bounded by the message body.
        *p++ = '-';
        const char* t = nullptr;
        // Limits the text to what is left of the buffer after the head and the identities.
        const uint32_t room = static_cast<uint32_t>(text + sizeof text - p);
        const uint32_t n = BodyText(m, 86, room, &t);
        std::memcpy(p, t, n);
        p += n;
    }
    SCI_SendLongFrame('r', text, static_cast<uint32_t>(p - text));
}

// The counted text of a body: its length byte at len_at, the characters
// after it; at most max characters and never past the message.
uint32_t CountedText(const OS_Message* m, uint32_t len_at, uint32_t max, const char** text) {
    const auto* b = reinterpret_cast<const char*>(m);
    *text = b + kBody + len_at + 1;
    if (m->length <= kBody + len_at + 1) return 0;
    uint32_t n = BodyByte(m, len_at);
    const uint32_t room = m->length - kBody - len_at - 1;
    if (n > room) n = room;
    return n < max ? n : max;
}

// 0x1C42 / 0x2C4F and over-long status texts: the call-text 'r' frame.
void ReportCallText(const OS_Message* m, bool force_class1) {
    static constexpr uint8_t kF[] = {6, 2, 5, 1, 9, 7, 8, 3, 4};
    uint32_t cls = 1;
    if (!force_class1) {
        const uint32_t w70 = BodyWord(m, 70);
        if (w70 == 4) {
            cls = 5;
        } else if (w70 != 3) {
            // An unexpected kind is logged, but the report still goes out as class 1.
            SYSERR_Report(SCI_ERR_TEXT_TOO_LONG, SYSERR_HERE(), w70, 0);
        }
    }
    const uint32_t w = BodyWord(m, 0);
    // Defined for 2 to 10: a word of 6 gives f = 9 and also sets e to 1, while a word outside the
    // range gives f = 0.
    const uint32_t f = w >= 2 && w <= 10 ? kF[w - 2] : 0;
    const uint32_t e = w == 6 ? 1 : 0;
    const uint8_t name_flag = BodyByte(m, 280);
    char text[7 + 2 * kCallTextPartMax + 1];
    char* p = text;
    *p++ = static_cast<char>('0' + cls);
    *p++ = '7';
    *p++ = static_cast<char>('0' + e);
    *p++ = static_cast<char>('0' + (name_flag & 0xF));
    *p++ = static_cast<char>('0' + f);
    UTIL_FormatHexFixed(BodyHalf(m, 2) & 0xFF, 2, p);
    p += 2;
    const char* name = "";
    const char* body_text = "";
    const uint32_t name_n = cls == 5 && name_flag != 0 ? CountedText(m, 236, kCallTextPartMax, &name) : 0;
    // Class 1 takes no text from the body, so its frame consists of the seven head characters
    // alone.
    const uint32_t text_n = cls == 4 || cls == 5 ? CountedText(m, 152, kCallTextPartMax, &body_text) : 0;
    std::memcpy(p, name, name_n);
    p += name_n;
    if (name_n != 0 && text_n != 0) *p++ = '-';
    std::memcpy(p, body_text, text_n);
    p += text_n;
    if (SCI_GetReportSwitches()->enabled) SCI_SendLongFrame('r', text, static_cast<uint32_t>(p - text));
}

// 0x1C20: a received status or short message.
void ReportStatusText(SCI_Context* c, const OS_Message* m) {
    const uint32_t t = BodyWord(m, 95);
    const char* src = nullptr;
    if (t == 5 && BodyByte(m, 380) != 0) {
        const uint32_t n = CountedText(m, 64, kBroadcastTextMax, &src);
        char text[7 + kBroadcastTextMax] = {'6', '0', '1', '1', '0', 'F', 'F'};
        std::memcpy(text + 7, src, n);
        Frame(c, 'r', text, 7 + n);
        return;
    }
    // Kind 6 produces no output at all.
    if (t == 6) return;
    // The digit after 2E: kind 3 becomes 4, kind 4 becomes 5, 0 stays 0 and the rest become 1.
    const uint32_t h = t == 3 ? 4 : t == 4 ? 5 : t == 0 ? 0 : 1;
    const uint32_t full = CountedText(m, 64, 255, &src);
    // The count was read with a limit of 255 so that an over-long text is noticed here. Past this
    // point full fits both last_text and the frame buffer.
    if (full > kStatusTextMax) {
        SYSERR_Report(SCI_ERR_TEXT_TOO_LONG, SYSERR_HERE(), full, 0);
        ReportCallText(m, true);
        return;
    }
    if (t == 3) {
        const uint64_t now = OS_GetTimeMs();
        // The lengths must match before the bytes are compared, and the comparison must come
        // before the memory is overwritten below.
        const bool repeat = g.last_text_valid && g.last_text_length == full &&
                            std::memcmp(g.last_text, src, full) == 0 && now - g.last_text_ms < kRepeatWindowMs;
        std::memcpy(g.last_text, src, full);
        g.last_text_length = full;
        // A dropped repeat also renews the time. The same text at 0, 800 and 1600 ms is therefore
        // reported once, because each gap is below 1000 ms.
        g.last_text_ms = now;
        g.last_text_valid = true;
        if (repeat) return;
    }
    char text[3 + kStatusTextMax] = {'2', 'E', static_cast<char>('0' + h)};
    for (uint32_t i = 0; i < full; ++i) {
        const auto b = static_cast<uint8_t>(src[i]);
        // For digit 0 the body holds digit values and not characters, so they are converted; the
        // other kinds are copied as they are.
        text[3 + i] = h == 0 ? Nibble(b) : static_cast<char>(b);
    }
    Frame(c, 'p', text, 3 + full);
}

void ResultFrame(SCI_Context* c, uint32_t code) {
    SCI_SendResult(c, 0, code);
    SCI_WritePrompt(c);
}


// A context, reports allowed and the reports-enabled switch.
bool Allowed() { return SCI_GetContext() != nullptr && SCI_ReportsAllowed() && SCI_GetReportSwitches()->enabled; }

bool MaskClear(uint32_t bit) { return (SCI_GetReportSwitches()->d_mask & (1u << bit)) == 0; }

// Appends n hexadecimal digits of v.
uint32_t Hex(char* at, uint32_t v, uint32_t n) {
    UTIL_FormatHexFixed(v, n, at);
    return n;
}
// Returns the digit count so that callers can add it to their position. They reduce the value to n
// digits beforehand.
uint32_t Dec(char* at, uint32_t v, uint32_t n) {
    UTIL_FormatDecimalFixed(v, n, at);
    return n;
}

// Reports the end of a data call once: a second end finds kCallDown and sends nothing. The port
// value goes back to 0 along with the state.
void DataCallDown() {
    if (g.data_call == kCallDown) return;
    SCI_SendEventFrame(0x06, SCI_ABSENT, SCI_ABSENT);
    g.data_call = kCallDown;
    SCI_SetDataCallPortValue(false);
}

// 0x1C0F: the radio's text events.
void TextEvent(const OS_Message* m) {
    const uint32_t w0 = BodyWord(m, 0);
    const uint32_t w1 = BodyWord(m, 1);
    // These combinations end the text. The remembered status text is forgotten with it, so the
    // same text is reported again even within the 1000 ms window.
    if (w0 == 0 || w0 == 7 || (w0 == 1 && (w1 == 4 || w1 == 5 || w1 == 25))) {
        g.text_in_progress = false;
        g.last_text_valid = false;  // the received-text memory
        SCI_SendEventFrame(0x3A, SCI_ABSENT, SCI_ABSENT);
    } else if (w0 == 1 && w1 == 6) {
        SCI_SendEventFrame(0x00, SCI_ABSENT, SCI_ABSENT);
    } else if (w0 >= 2 && w0 <= 5) {
        // Only sets the mark; no event is sent until one of the ending combinations arrives.
        g.text_in_progress = true;
    }
}

// 0x1C82: the connection value U, reported as event 0x3B when it changes.
void ConnectionEvent(const OS_Message* m) {
    // A zero in byte 114 means the message is ignored and the last value stays.
    if (BodyByte(m, 114) == 0) return;
    // Stays 3 unless word 27 is not zero, which gives 2, or word 3 is 3, which takes byte 112. As
    // last_connection starts at 3, a first value of 3 is not reported.
    uint32_t u = 3;
    if (BodyWord(m, 27) != 0) {
        u = 2;
    } else if (BodyWord(m, 3) == 3) {
        u = BodyByte(m, 112);
    }
    if (u == g.last_connection) return;
    g.last_connection = u;
    SCI_SendEventFrame(0x3B, u, SCI_ABSENT);
}

// 0x1CCB: the audio outputs as one letter.
void AudioLetter(SCI_Context* c, const OS_Message* m) {
    // Needs audio_output, which parameter 0 switches with 44 and 45, on top of the general
    // conditions. While blocked, last_audio stays untouched, so a changed letter is reported with
    // the first message after release.
    if (!SCI_GetReportSwitches()->audio_output || !Allowed()) return;
    static constexpr char kLetters[] = "312X564";
    const uint32_t w1 = BodyWord(m, 1);
    // Word 0 with the value 3 overrides the table and gives '0'. Otherwise word 1 is the index: 0
    // gives '3', 4 gives '5', and 3 or anything above 6 gives 'X'.
    const char d = BodyWord(m, 0) == 3 ? '0' : (w1 <= 6 ? kLetters[w1] : 'X');
    if (d == g.last_audio) return;
    g.last_audio = d;
    const char text[3] = {'3', '9', d};
    Frame(c, 'p', text, 3);
}

// 0x1CD0: a status source's state as event 0x23.
void StatusEvent(const OS_Message* m) {
    if (!SCI_GetReportSwitches()->status) return;
    const uint32_t k = BodyWord(m, 0);
    const uint32_t i = BodyWord(m, 1);
    // Source 2 is reported only in state 3; the other sources only in states 0 and 1.
    if (i == 2) {
        if (k == 3) SCI_SendEventFrame(0x23, 2, 3);
        return;
    }
    if (k > 1) return;
    // Sources outside 0 to 22 and 30 to 33 share the index 34.
    const uint32_t index = i <= 22 || (i >= 30 && i <= 33) ? i : 34;
    SCI_SendEventFrame(0x23, index, k);
}

// 0x1CDF: a decoded text, kind 1 or 4.
void DecodedText(SCI_Context* c, const OS_Message* m) {
    char text[16 + kTextMax];
    uint32_t n = 0;
    const uint16_t kind = BodyHalf(m, 0);
    // Each form has its own mask bit: bit 1 for the one starting with '1' and three values of
    // three digits, bit 4 for the one with the fixed head 400000. If the bit is set or the kind is
    // another, nothing is sent.
    if (kind == 0 && MaskClear(1)) {
        text[n++] = '1';
        for (uint32_t i = 1; i <= 3; ++i) n += Hex(text + n, BodyHalf(m, i) & 0xFFF, 3);
    } else if (kind == 1 && MaskClear(4)) {
        std::memcpy(text, "400000", 6);
        n = 6;
    } else {
        return;
    }
    const char* t = nullptr;
    const uint32_t k = BodyText(m, 9, kTextMax, &t);
    std::memcpy(text + n, t, k);
    Frame(c, 'd', text, n + k);
}

// 0x1CF7: the packet-data link's state.
void LinkState(SCI_Context* c, const OS_Message* m) {
    if (!Allowed()) return;
    const uint32_t w0 = BodyWord(m, 0);
    const uint32_t w1 = BodyWord(m, 1);
    if (w1 > 1 || w0 > 1) return;
    // The third character tells word 1 and the fourth word 0, so 29PA means that both are 1.
    char text[24] = {'2', '9', w1 == 0 ? 'C' : 'P', w0 == 0 ? 'I' : 'A'};
    uint32_t n = 4;
    // Only the active state carries the address, written as four decimal bytes with the highest
    // first. At most 15 characters and the terminator follow the head, which fits the 24 bytes.
    if (w0 == 1) {
        const uint32_t a = BodyWord(m, 2);
        n += static_cast<uint32_t>(std::snprintf(text + n, sizeof text - n, "%u.%u.%u.%u", a >> 24, a >> 16 & 0xFF,
                                                 a >> 8 & 0xFF, a & 0xFF));
    }
    Frame(c, 'p', text, n);
}

// 0x2C01: the channel check's values as frame 'p' '3C'.
void ChannelValues(SCI_Context* c, const OS_Message* m) {
    char text[24] = {'3', 'C'};
    uint32_t n = 2;
    // Every field has a fixed width, and the remainder keeps larger values from exceeding it: 1234
    // in three digits becomes 234. The frame is always 21 characters long and goes out without a
    // prompt.
    n += Dec(text + n, BodyHalf(m, 0) % 1000, 3);
    n += Dec(text + n, BodyHalf(m, 1) % 1000, 3);
    n += Dec(text + n, BodyHalf(m, 2) % 100000, 5);
    n += Dec(text + n, BodyByte(m, 6) % 100, 2);
    n += Dec(text + n, BodyHalf(m, 4) % 10000, 4);
    n += Dec(text + n, BodyWord(m, 3) % 10, 1);
    n += Dec(text + n, BodyWord(m, 4) % 10, 1);
    SCI_SendFrame(c, 'p', n, text);
}

// A key report hook record, in the "PERS task".
void KeyReportInPers(void* payload) {
    UIMMI_KeyReportRecord r;
    std::memcpy(&r, payload, sizeof r);
    SCI_Context* c = SCI_GetContext();
    if (c == nullptr || !SCI_ReportsAllowed()) return;
    char text[8];
    // Keys and values have separate input flags, B and E. A key value of 0x2A gives 022A; a value
    // of 5 with second 0x12 gives 20000512.
    if (r.kind == UIMMI_KEY_REPORT_KEY && SCI_InputFlag(SCI_INPUT_B)) {
        text[0] = '0';
        text[1] = '2';
        Hex(text + 2, r.value & 0xFF, 2);
        Frame(c, 'i', text, 4);
    } else if (r.kind == UIMMI_KEY_REPORT_VALUE && SCI_InputFlag(SCI_INPUT_E)) {
        text[0] = '2';
        text[1] = '0';
        Hex(text + 2, r.value, 4);
        Hex(text + 6, r.second, 2);
        Frame(c, 'i', text, 8);
    }
}

// 0x2C09 / 0x2C3B: an input line's report with input flag D.
void InputLine(SCI_Context* c, const OS_Message* m, const char* head) {
    if (!SCI_ReportsAllowed() || !SCI_InputFlag(SCI_INPUT_D)) return;
    char text[6];
    std::memcpy(text, head, 4);
    Hex(text + 4, BodyWord(m, 0) & 0xFF, 2);
    Frame(c, 'i', text, 6);
}

// 0x2C42: the body's zero-terminated text written raw.
void RawText(SCI_Context* c, const OS_Message* m) {
    const char* t = nullptr;
    // The limit is the whole message length, so in effect the text ends at its zero or at the end
    // of the message.
    const uint32_t k = BodyText(m, 0, m->length, &t);
    SCI_WriteRaw(c, t, k);
    SCI_WriteLineEnd(c);
    SCI_WritePrompt(c);
}

}  // namespace

extern "C" {

// Takes receive first and transmit second, the order in which SCI_PostFrequencyFrame passes them
// on.
void SCI_ReportTxRx(uint32_t first, uint32_t second) {
    const uint32_t v[2] = {first, second};
    PostToPers(TxRxInPers, v);
}

void SCI_ReportDecode(uint16_t level, uint16_t quality_a, uint16_t quality_b) {
    const uint16_t v[3] = {level, quality_a, quality_b};
    PostToPers(DecodeInPers, v);
}

void SCI_PostOtapEvent(const SCI_OtapEvent* event) { PostToPers(OtapInPers, *event); }

void SCI_OnKeyReport(const UIMMI_KeyReportRecord* record) { PostToPers(KeyReportInPers, *record); }

void SCI_PostStatusFrame(uint16_t level, uint16_t average1, uint16_t average2) {
    SCI_ReportDecode(level, average1, average2);
}

void SCI_PostFrequencyFrame(uint32_t rx, uint32_t tx) { SCI_ReportTxRx(rx, tx); }

// Text shorter than a piece goes out as one frame. Otherwise the first piece is sent here and the
// rest is kept for ContinueInPers. There is one buffer, so a new long frame replaces the rest of
// an earlier one.
void SCI_SendLongFrame(char type, const char* text, uint32_t length) {
    SCI_Context* c = SCI_GetContext();
    if (c == nullptr) return;
    if (length < SCI_LONG_PIECE) {
        Frame(c, type, text, length);
        return;
    }
    if (length > SCI_LONG_MAX) {
        // The continuation buffer holds the rest of at most 537 characters.
        SYSERR_Report(SCI_ERR_TEXT_TOO_LONG, SYSERR_HERE(), length, 0);
        // Cut after it is logged: the start of the text is still reported, and the copy below
        // stays within the buffer.
        length = SCI_LONG_MAX;
    }
    LongState& l = g.long_frame;
    std::memset(l.buffer, 0, sizeof l.buffer);
    l.buffer[0] = '~';
    // The first piece takes SCI_LONG_PIECE - 1 characters and a '~', so the rest starts at that
    // index. A text of exactly one piece leaves a single character for the second frame.
    std::memcpy(l.buffer + 1, text + SCI_LONG_PIECE - 1, length - (SCI_LONG_PIECE - 1));
    l.length = 1 + length - (SCI_LONG_PIECE - 1);
    l.offset = 0;
    l.type = type;
    char piece[SCI_LONG_PIECE];
    std::memcpy(piece, text, SCI_LONG_PIECE - 1);
    piece[SCI_LONG_PIECE - 1] = '~';
    Frame(c, type, piece, SCI_LONG_PIECE);
    // The port is asked for room only after the state is complete, because the answer leads to
    // ContinueInPers, which reads it.
    RequestSpace(c);
}

// Adds the distance from the row's start to its report code: 137 lies 3 above 134 and gives 135 +
// 3 = 138. A code without a row is logged and gives 0, the same result as event code 0.
uint32_t SCI_TranslateEventCode(uint32_t event_code) {
    for (const CodeRow& r : kCodeRows) {
        if (event_code >= r.first && event_code <= r.last) return r.single ? r.report : r.report + event_code - r.first;
    }
    SYSERR_Report(SCI_ERR_EVENT_CODE, SYSERR_HERE(), event_code, 0);
    return 0;
}

// Position 4 gives 0, and from 7 on the result is one higher: 7 gives 8 and 13 gives 14. Positions
// outside 1 to 13 also give 0.
uint32_t SCI_TranslatePosition(uint32_t position) {
    static constexpr uint8_t kPositions[] = {1, 2, 3, 0, 5, 6, 8, 9, 10, 11, 12, 13, 14};
    return position >= 1 && position <= 13 ? kPositions[position - 1] : 0;
}

// Dispatches one message of the PERS task; numbers without a case are ignored. Conditions are
// tested here or in the formatter, so a new case must bring its own. The order of arrival matters
// for the data call and the channel reports, which depend on what earlier messages left in g.
void SCI_HandlePersMessage(SCI_Context* c, OS_Message* m) {
    if (c == nullptr) return;
    switch (m->number) {
        case 0x1C0B:
            if (BodyWord(m, 0) == 2 || BodyWord(m, 0) == 3) {
                SCI_SendEventFrame(BodyWord(m, 2) == 1 ? 0x17 : 0x18, SCI_ABSENT, SCI_ABSENT);
            }
            break;
        case 0x1C0F: TextEvent(m); break;
        case 0x1C13: g.message_key = BodyWord(m, 4); break;
        case 0x1C82: ConnectionEvent(m); break;
        case 0x1CCB: AudioLetter(c, m); break;
        case 0x1CD0: StatusEvent(m); break;
        case 0x1CDE:
            if (MaskClear(2)) {
                // Exactly filled: '2', three values of three digits and two more digits make 12
                // characters.
                char text[12] = {'2'};
                uint32_t n = 1;
                for (uint32_t i = 0; i < 3; ++i) n += Hex(text + n, BodyHalf(m, i) & 0xFFF, 3);
                n += Hex(text + n, BodyByte(m, 6), 2);
                Frame(c, 'd', text, n);
            }
            break;
        case 0x1CDF: DecodedText(c, m); break;
        case 0x1CE6:
            if (BodyWord(m, 0) == 9 && SCI_ReportsAllowed() && SCI_InputFlag(SCI_INPUT_A)) {
                char text[6] = {'0', '1'};
                Hex(text + 2, BodyWord(m, 1) & 0xFF, 2);
                Hex(text + 4, BodyWord(m, 2) & 0xFF, 2);
                Frame(c, 'i', text, 6);
            }
            break;
        case 0x1CF7: LinkState(c, m); break;
        case 0x2C01: ChannelValues(c, m); break;
        case 0x2C09: InputLine(c, m, "1000"); break;
        case SCI_MSG_QUERY_VALUE: case SCI_MSG_QUERY_END: SCI_OnQueryAnswer(c, m); break;
        case 0x2C3B: InputLine(c, m, "1001"); break;
        case SCI_MSG_STARTED:
            // Only the first start counts. An end that came before it was held back and is
            // reported now, so the event follows the start.
            if (!g.start_seen) {
                g.start_seen = true;
                if (g.end_pending) {
                    g.end_pending = false;
                    DataCallDown();
                }
            }
            break;
        case 0x2C36:
            // The deferred action is cancelled on each 0x2C36, even if the call is already up and
            // no event is sent.
            SCI_CancelDeferredAction();
            if (g.data_call != kCallUp) {
                SCI_SendEventFrame(0x05, SCI_ABSENT, SCI_ABSENT);
                g.data_call = kCallUp;
                SCI_SetDataCallPortValue(true);
            }
            break;
        case 0x2C37:
            // Before the start the end is only noted, unless the call is already down; the start
            // then delivers it.
            if (g.start_seen) {
                DataCallDown();
            } else if (g.data_call != kCallDown) {
                g.end_pending = true;
            }
            break;
        case 0x2C42: RawText(c, m); break;
        case 0x2C57:
            SCI_SendEventFrame(0x08, SCI_ABSENT, SCI_ABSENT);
            if (g.data_call != kCallDown) g.end_pending = true;
            break;
        case 0x1C1D: SCI_SendEventFrame(0x1C, BodyByte(m, 0) != 0 ? 1 : 0, SCI_ABSENT); break;
        case 0x1C6D:
            if (BodyWord(m, 0) == 1 && DB_ReadParam(nullptr, kAlternativeStart, 0, 0, 0, 0, 0) == 0 &&
                c->mode == SCI_MODE_COMMAND) {
                SCI_SendEventFrame(0x1F, 0, SCI_ABSENT);
            }
            break;
        case 0x1C80:
            // Only a message from sub-address 1 leads to a result frame.
            if (SourceSub(m) == 1 && BodyWord(m, 2) == 1) ResultFrame(c, 5);
            break;
        case 0x1C89:
            switch (BodyWord(m, 0)) {
                // These states are what SCI_ParamCallState tests: 0 and 1 set call state 1, 2 and
                // 4 set 0, and 3 sets 2 without an event.
                case 0: case 1: SCI_SendEventFrame(0x03, SCI_ABSENT, SCI_ABSENT); SCI_SetCallState(1); break;
                case 2: case 4: SCI_SendEventFrame(0x04, SCI_ABSENT, SCI_ABSENT); SCI_SetCallState(0); break;
                case 3: SCI_SetCallState(2); break;
                default: break;
            }
            break;
        case 0x1CAA:
            if (SourceSub(m) == 1 && BodyWord(m, 1) == 1 && BodyWord(m, 2) == 1) ResultFrame(c, 5);
            break;
        case 0x1CDC: Frame(c, 'd', "0", 1); break;
        case 0x1CDD: {
            const char text[2] = {'F', static_cast<char>('0' + BodyByte(m, 0))};
            Frame(c, 'd', text, 2);
            SCI_SetMonitorStopped();
            break;
        }
        case 0x1D20: ReportEvent1D20(c, m); break;
        case 0x1D28:
            // The result is sent only for a zero, but the prompt follows in either case.
            if (BodyHalf(m, 0) == 0) SCI_SendResult(c, 0, 3);
            SCI_WritePrompt(c);
            break;
        case 0x2C02: {
            char text[8] = {'0', 'C'};
            UTIL_FormatDecimalFixed(BodyByte(m, 0), 3, text + 2);
            UTIL_FormatDecimalFixed(BodyByte(m, 1), 3, text + 5);
            // Bytes as three decimal digits each: 5 and 20 give 0C005020.
            SCI_SendFrame(c, 'q', 8, text);
            break;
        }
        case 0x2C05: SCI_SendEventFrame(0x02, SCI_ABSENT, SCI_ABSENT); break;
        case SCI_MSG_SESSION_DATA: {
            uint32_t count = 0;
            const uint8_t* block = SCI_SessionDataBlock(m, &count);
            if (block == nullptr) break;
            // Each byte becomes two characters, so the count is capped before text is filled;
            // further bytes of the block are not reported.
            const uint32_t n = count < SCI_SESSION_FRAME_BYTES ? count : SCI_SESSION_FRAME_BYTES;
            char text[2 * SCI_SESSION_FRAME_BYTES];
            for (uint32_t i = 0; i < n; ++i) UTIL_FormatHexFixed(block[i], 2, text + 2 * i);
            Frame(c, 'z', text, 2 * n);
            break;
        }
        case 0x2C08: SCI_OnSessionStatus(BodyWord(m, 0), BodyWord(m, 1)); break;
        case 0x2C38: {
            const uint32_t n = BodyHalf(m, 0);
            // Guards against a message without room for the count, where the subtraction would
            // wrap. The copied length is the smallest of the count, the bytes present and
            // SCI_LINE_BYTES.
            const uint32_t room = m->length > kBody + 2 ? m->length - kBody - 2 : 0;
            const uint32_t k = n < room ? n : room;
            Frame(c, 's', reinterpret_cast<const char*>(m) + kBody + 2, k < SCI_LINE_BYTES ? k : SCI_LINE_BYTES);
            break;
        }
        case 0x2C3A: ResultFrame(c, 5); break;
        case 0x2C49:
            if (SCI_ReportsAllowed() && !SIG_IsFullyStunned()) ReportDataMessage(m);
            break;
        case 0x2C00: case 0x2C16: case 0x2C19: case 0x2C1A:
            SCI_ReportChannel(SourceSub(m) == 1, false);
            // Remembered for 0x2C0D, the report requested by 52 of parameter 0, which repeats the
            // last known changed state.
            g.channel_changed = false;
            break;
        case 0x2C03:
            SCI_ReportChannel(SourceSub(m) == 1, true);
            g.channel_changed = true;
            break;
        case 0x2C0D: SCI_ReportChannel(true, g.channel_changed); break;
        case 0x2C0E: SCI_ReportChannelName(true); break;
        case 0x2C1E: SCI_ReportChannel(false, false); break;
        case 0x1C20:
            // Tests the enabled switch here through Allowed, whereas ReportDataMessage and
            // ReportCallText test it themselves.
            if (Allowed() && !SIG_IsFullyStunned()) ReportStatusText(c, m);
            break;
        case 0x1C42: case 0x2C4F:
            if (SCI_ReportsAllowed() && !SIG_IsFullyStunned()) ReportCallText(m, false);
            break;
        case 0x2C4E: SCI_SendEventFrame(0x2C, BodyWord(m, 0), SCI_ABSENT); break;
        case 0x2C50: SCI_SendEventFrame(0x19, SCI_ABSENT, SCI_ABSENT); break;
        case 0x2C54: SCI_SendEventFrame(0x20, SCI_ABSENT, SCI_ABSENT); break;
        case 0x2C55:
            SCI_SendEventFrame(0x1E, 1, SCI_ABSENT);
            SCI_ReportShortData();
            break;
        case 0x2C56:
            SCI_CancelDeferredAction();
            SCI_SendEventFrame(0x07, SCI_ABSENT, SCI_ABSENT);
            break;
        default: break;
    }
}

// Acts only for a transparent context whose port still has the interface's function. Switching off
// writes 0, switching on writes the database value.
void SCI_SetDataCallPortValue(bool on) {
    SCI_Context* c = SCI_GetContext();
    if (c == nullptr || !c->transparent) return;
    if (PORTMGR_GetPortFunction(c->port_index) != SCI_FUNCTION) return;
    const uint32_t value = DB_ReadParam(nullptr, kDataCallPortValue, 0, 0, 0, 0, 0);
    // A database value of 0 means the port is left alone, for on and off alike.
    if (value == 0) return;
    PORTMGR_PostSetSettingsTail(c->port_index, SCI_FUNCTION, on ? static_cast<uint16_t>(value) : 0);
}

// Finds the channel's state, number and value and sends them as a 'p' frame: state 0, number 7 and
// value 1234 give 210071234. State 9 remains if no case applies. A forced report is sent
// regardless of the channel switch and of whether the value changed.
void SCI_ReportChannel(bool force, bool changed) {
    SCI_Context* c = SCI_GetContext();
    if (c == nullptr || !Allowed() || SIG_IsFullyStunned()) return;
    // Trunked operation has no conventional channel to report.
    if (!c->conventional) return;
    uint32_t state = 9, number = 0, value = 0;
    CP_ChannelInfo info{};
    if (CP_GetChannelInfo(&info)) {
        const bool has_value = info.mode == 0 && DB_ParamExists(nullptr, kChannelValue, info.channel);
        const uint32_t channel_value =
            has_value ? DB_ReadParam(nullptr, kChannelValue, info.channel, 0, 0, 0, 0) : 0;
        if (info.scanning != 0 && info.mode == 0) {
            // A channel of a scan list.
            number = DB_GetParam010700(info.channel);
            if (has_value) {
                state = 2;
                value = channel_value;
            }
        } else if (info.scanning == 0 && info.mode == 1 && SCI_GetSessionGroup() != kNoSessionGroup) {
            state = 4;
            value = SCI_GetSessionGroup();
        } else if (info.scanning == 0 && info.mode == 0 && has_value) {
            number = DB_GetParam010700(info.channel);
            if (changed) {
                // A changed channel is reported with its number but value 0.
                state = 3;
            } else {
                state = 0;
                value = channel_value;
            }
        }
    }
    bool send = true;
    // States 0 and 2 carry a channel value and are sent only if it differs and the channel switch
    // is on, or if forced. States 3, 4 and 9 are always sent and leave the remembered value alone.
    if (state <= 2) {
        const bool differs = value != g.last_channel_value;
        // Updated even when nothing is sent, so switching the reports on later does not bring up
        // an old change.
        g.last_channel_value = value;
        send = force || (differs && SCI_GetReportSwitches()->channel);
    }
    if (send) {
        char text[2 + 1 + 2 + 4] = {'2', '1'};
        UTIL_FormatHexFixed(state, 1, text + 2);
        UTIL_FormatDecimalFixed(number % 100, 2, text + 3);
        UTIL_FormatDecimalFixed(value % 10000, 4, text + 5);
        Frame(c, 'p', text, sizeof text);
    }
    // The name follows every unforced report, even if the channel frame was held back; its own
    // switch decides. A forced request asks for one of the two only.
    if (!force) SCI_ReportChannelName(false);
}

// Two lookups lead to the name: the channel's entry gives an index, and the text pool is read at
// that index. The frame is 311 and the name, or 3100 if there is none.
void SCI_ReportChannelName(bool force) {
    SCI_Context* c = SCI_GetContext();
    if (!(force || SCI_GetReportSwitches()->channel_name)) return;
    if (c == nullptr || !Allowed() || SIG_IsFullyStunned()) return;
    CP_ChannelInfo info{};
    if (!CP_GetChannelInfo(&info) || info.channel == 0xFFFF) return;
    char text[3 + kChannelNameMax] = {'3', '1', '1'};
    uint32_t n = 0;
    if (DB_ParamExists(nullptr, kChannelNameEntry, info.channel)) {
        const uint32_t entry = DB_ReadParam(nullptr, kChannelNameEntry, info.channel, 0, 0, 0, 0);
        n = DB_ReadBytes(nullptr, kTextPool, entry, kChannelNameMax, 0, reinterpret_cast<uint8_t*>(text + 3), 0);
        // A count above the buffer's size is treated as no name. Trailing zeros are then removed,
        // so an entry of zeros alone also counts as no name.
        if (n > kChannelNameMax) n = 0;
        while (n > 0 && text[3 + n - 1] == '\0') --n;
    }
    if (n == 0) {
        Frame(c, 'p', "3100", 4);
        return;
    }
    Frame(c, 'p', text, 3 + n);
}

// True from a 0x1C0F with word 0 of 2 to 5 until a combination that ends the text.
bool SCI_IsTextInProgress(void) { return g.text_in_progress; }
uint32_t SCI_GetMessageKey(void) { return g.message_key; }
bool SCI_IsDataCallUp(void) { return g.data_call == kCallUp; }
// Tells that an end has been noted but not yet reported by DataCallDown.
bool SCI_IsDataCallEndPending(void) { return g.end_pending; }

void SCI_ReportsResetForTest(void) { g = kInitial; }

}  // extern "C"
