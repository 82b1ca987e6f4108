// The serial command interface's unsolicited output (see the header).
#include "maintenance/sci_reports.h"

#include <cstdio>
#include <cstring>

#include "drivers/port.h"
#include "maintenance/sci_commands.h"
#include "maintenance/sci_session_data.h"
#include "pers/pers_requests.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kBody = PERS_REQUEST_HEAD_BYTES;  // body offset of the family's messages
constexpr DB_ParamId kAlternativeStart = 0x010910;
constexpr uint32_t kTextMax = 130;

struct LongState {
    char buffer[SCI_LONG_BUFFER + 1];  // zero-terminated
    uint32_t length;
    uint32_t offset;
    char type;
};

struct State {
    LongState long_frame;
};
State g{};

// ---- message bodies, bounded by the message's length

uint32_t BodyWord(const OS_Message* m, uint32_t i) {
    const uint32_t at = kBody + 4 * i;
    if (m->length < at + 4) return 0;
    return be::Get32(reinterpret_cast<const uint8_t*>(m) + at);
}
uint16_t BodyHalf(const OS_Message* m, uint32_t i) {
    const uint32_t at = kBody + 2 * i;
    if (m->length < at + 2) return 0;
    return be::Get16(reinterpret_cast<const uint8_t*>(m) + at);
}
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
    if (m->length <= kBody + at) return 0;
    const uint32_t room = m->length - kBody - at;
    uint32_t n = 0;
    while (n < room && n < max && (*text)[n] != '\0') ++n;
    return n;
}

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
    const unsigned d = v[0] == 0xFFFF ? 65535u : 65535u - v[0];
    const unsigned a = v[1];
    const unsigned b = v[2];
    char line[48];
    int n = 0;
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
    if (SCI_GetReportSwitches()->extended) SCI_SendEventFrame(SCI_EVENT_OTAP, e.phase, e.file_id & 0xFFF);
}

template <typename T>
void PostToPers(OS_CallFunction* fn, const T& value) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, fn, sizeof value);
    std::memcpy(p, &value, sizeof value);
    OS_SendCallMsg(OS_TASK_PERS);
}

// ---- long frames

void ContinueInPers(void*);
void OnTxSpace(uint32_t) { OS_PostCall(OS_TASK_PERS, ContinueInPers); }

void RequestSpace(SCI_Context* c) { PORT_NotifyTxSpace(c->port, SCI_LONG_PIECE, OnTxSpace); }

void ContinueInPers(void*) {
    LongState& l = g.long_frame;
    SCI_Context* c = SCI_GetContext();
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
    piece[SCI_LONG_PIECE - 1] = '~';
    Frame(c, l.type, piece, SCI_LONG_PIECE);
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
constexpr CodeRow kCodeRows[] = {
    {0, 133, 0, false},     {134, 204, 135, false}, {205, 205, 208, false}, {206, 209, 320, false},
    {210, 210, 209, false}, {211, 214, 324, false}, {215, 215, 210, false}, {216, 216, 328, false},
    {217, 219, 211, false}, {221, 236, 215, false}, {237, 238, 306, false}, {239, 241, 331, false},
    {242, 259, 231, false}, {261, 281, 249, false}, {282, 293, 271, false}, {295, 296, 283, false},
    {297, 297, 284, false}, {298, 302, 286, false}, {303, 303, 294, false}, {304, 304, 303, false},
    {305, 307, 291, false}, {314, 321, 295, false}, {322, 323, 304, false}, {325, 335, 309, false},
    {337, 338, 329, false},
};

void ReportEvent1D20(SCI_Context* c, const OS_Message* m) {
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

char Nibble(uint8_t v) { return v <= 9 ? static_cast<char>('0' + v) : v <= 15 ? static_cast<char>('A' + v - 10) : 'X'; }

// An identity of a received data message: count byte, then characters.
char* PutIdentity(const OS_Message* m, uint32_t count_at, bool nibbles, char* p) {
    uint32_t n = BodyByte(m, count_at);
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
    const uint32_t type = w3 >= 1 && w3 <= 4 ? kAddressTypes[w3 - 1] : 0;
    SCI_ReportSwitches* sw = SCI_GetReportSwitches();
    if (!sw->enabled || (type == 3 && !sw->kind3_data)) return;
    char text[SCI_LONG_MAX + 64];
    char* p = text;
    *p++ = static_cast<char>('0' + cls);
    *p++ = static_cast<char>('0' + kind);
    *p++ = BodyWord(m, 2) == 1 || BodyWord(m, 2) == 2 ? '1' : '0';
    *p++ = static_cast<char>('0' + type);
    *p++ = '0';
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
    if (first_written) p = PutIdentity(m, 44, cls == 0, p);
    if (first_written && second_present) *p++ = '-';
    p = PutIdentity(m, 23, !(cls == 4 || cls == 5 || kind == 4), p);
    if (kind == 7) {
        // The remote party's string, bounded by the message body.
        *p++ = '-';
        const char* t = nullptr;
        const uint32_t room = static_cast<uint32_t>(text + sizeof text - p);
        const uint32_t n = BodyText(m, 86, room, &t);
        std::memcpy(p, t, n);
        p += n;
    }
    SCI_SendLongFrame('r', text, static_cast<uint32_t>(p - text));
}

void ResultFrame(SCI_Context* c, uint32_t code) {
    SCI_SendResult(c, 0, code);
    SCI_WritePrompt(c);
}

}  // namespace

extern "C" {

void SCI_ReportTxRx(uint32_t first, uint32_t second) {
    const uint32_t v[2] = {first, second};
    PostToPers(TxRxInPers, v);
}

void SCI_ReportDecode(uint16_t level, uint16_t quality_a, uint16_t quality_b) {
    const uint16_t v[3] = {level, quality_a, quality_b};
    PostToPers(DecodeInPers, v);
}

void SCI_PostOtapEvent(const SCI_OtapEvent* event) { PostToPers(OtapInPers, *event); }

void SCI_PostStatusFrame(uint16_t level, uint16_t average1, uint16_t average2) {
    SCI_ReportDecode(level, average1, average2);
}

void SCI_PostFrequencyFrame(uint32_t rx, uint32_t tx) { SCI_ReportTxRx(rx, tx); }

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
        length = SCI_LONG_MAX;
    }
    LongState& l = g.long_frame;
    std::memset(l.buffer, 0, sizeof l.buffer);
    l.buffer[0] = '~';
    std::memcpy(l.buffer + 1, text + SCI_LONG_PIECE - 1, length - (SCI_LONG_PIECE - 1));
    l.length = 1 + length - (SCI_LONG_PIECE - 1);
    l.offset = 0;
    l.type = type;
    char piece[SCI_LONG_PIECE];
    std::memcpy(piece, text, SCI_LONG_PIECE - 1);
    piece[SCI_LONG_PIECE - 1] = '~';
    Frame(c, type, piece, SCI_LONG_PIECE);
    RequestSpace(c);
}

uint32_t SCI_TranslateEventCode(uint32_t event_code) {
    for (const CodeRow& r : kCodeRows) {
        if (event_code >= r.first && event_code <= r.last) return r.single ? r.report : r.report + event_code - r.first;
    }
    SYSERR_Report(SCI_ERR_EVENT_CODE, SYSERR_HERE(), event_code, 0);
    return 0;
}

uint32_t SCI_TranslatePosition(uint32_t position) {
    static constexpr uint8_t kPositions[] = {1, 2, 3, 0, 5, 6, 8, 9, 10, 11, 12, 13, 14};
    return position >= 1 && position <= 13 ? kPositions[position - 1] : 0;
}

void SCI_HandlePersMessage(SCI_Context* c, OS_Message* m) {
    if (c == nullptr) return;
    switch (m->number) {
        case 0x1C1D: SCI_SendEventFrame(0x1C, BodyByte(m, 0) != 0 ? 1 : 0, SCI_ABSENT); break;
        case 0x1C6D:
            if (BodyWord(m, 0) == 1 && DB_ReadParam(nullptr, kAlternativeStart, 0, 0, 0, 0, 0) == 0 &&
                c->mode == SCI_MODE_COMMAND) {
                SCI_SendEventFrame(0x1F, 0, SCI_ABSENT);
            }
            break;
        case 0x1C80:
            if (SourceSub(m) == 1 && BodyWord(m, 2) == 1) ResultFrame(c, 5);
            break;
        case 0x1C89:
            switch (BodyWord(m, 0)) {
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
            if (BodyHalf(m, 0) == 0) SCI_SendResult(c, 0, 3);
            SCI_WritePrompt(c);
            break;
        case 0x2C02: {
            char text[8] = {'0', 'C'};
            UTIL_FormatDecimalFixed(BodyByte(m, 0), 3, text + 2);
            UTIL_FormatDecimalFixed(BodyByte(m, 1), 3, text + 5);
            SCI_SendFrame(c, 'q', 8, text);
            break;
        }
        case 0x2C05: SCI_SendEventFrame(0x02, SCI_ABSENT, SCI_ABSENT); break;
        case SCI_MSG_SESSION_DATA: {
            uint32_t count = 0;
            const uint8_t* block = SCI_SessionDataBlock(m, &count);
            if (block == nullptr) break;
            const uint32_t n = count < SCI_SESSION_FRAME_BYTES ? count : SCI_SESSION_FRAME_BYTES;
            char text[2 * SCI_SESSION_FRAME_BYTES];
            for (uint32_t i = 0; i < n; ++i) UTIL_FormatHexFixed(block[i], 2, text + 2 * i);
            Frame(c, 'z', text, 2 * n);
            break;
        }
        case 0x2C08: SCI_OnSessionStatus(BodyWord(m, 0), BodyWord(m, 1)); break;
        case 0x2C38: {
            const uint32_t n = BodyHalf(m, 0);
            const uint32_t room = m->length > kBody + 2 ? m->length - kBody - 2 : 0;
            const uint32_t k = n < room ? n : room;
            Frame(c, 's', reinterpret_cast<const char*>(m) + kBody + 2, k < SCI_LINE_BYTES ? k : SCI_LINE_BYTES);
            break;
        }
        case 0x2C3A: ResultFrame(c, 5); break;
        case 0x2C49:
            if (SCI_ReportsAllowed() && !SIG_IsFullyStunned()) ReportDataMessage(m);
            break;
        case 0x2C4E: SCI_SendEventFrame(0x2C, BodyWord(m, 0), SCI_ABSENT); break;
        case 0x2C50: SCI_SendEventFrame(0x19, SCI_ABSENT, SCI_ABSENT); break;
        case 0x2C54: SCI_SendEventFrame(0x20, SCI_ABSENT, SCI_ABSENT); break;
        case 0x2C55: SCI_SendEventFrame(0x1E, 1, SCI_ABSENT); break;
        case 0x2C56: SCI_SendEventFrame(0x07, SCI_ABSENT, SCI_ABSENT); break;
        default: break;
    }
}

void SCI_ReportsResetForTest(void) { g = State{}; }

}  // extern "C"
