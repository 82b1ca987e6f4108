// Diagnostic lines of the vote scan on a serial port.
#include "callproc/scan/cp_vote_trace.h"

#include <cstring>

#include "callproc/scan/cp_vote_members.h"
#include "callproc/scan/cp_vote_mode.h"
#include "drivers/port.h"
#include "radio_hw/rx_status.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Control selectors of 0x1855.
enum : uint32_t {
    kSelCcRt = 0,
    kSelVc = 1,
    kSelVtCt = 2,
    kSelSc = 3,
    kSelSr = 4,
    kSelIc = 5,
    kSelCr = 6,
    kSelVs = 7,
};

// Byte offsets within the body: selector at 0, on/off at 4, period in seconds at 8, port at 12.
// Bytes 5 to 7 are not read.
constexpr uint32_t kControlBody = 16;

// Zero in every field means all kinds of line off, no port and no measurement under way.
struct State {
    PORT_Port* port;
    uint8_t vc, sc, vtct, ccrt, sr, ic, cr, vs;
    uint16_t period_s;
    OS_Timer* period_timer;
    // 1 while the SC lines of the current rotation are being written.
    uint8_t rotation;
    uint8_t sr_open, sr_count;
    uint32_t sr_start;
    uint8_t vt_pending;
    uint32_t vt_start;
    uint8_t ct_armed, ct_ended;
    uint32_t ct_start, ct_end;
    uint32_t rt_start;  // 0 = none
};
State g{};

// Cut to 32 bits. Differences of two such times stay right across the wrap, because the
// subtraction is unsigned: from 0xFFFFFFF0 to 0x10 is 32 ms.
uint32_t Now() { return static_cast<uint32_t>(OS_GetTimeMs()); }

// The period timer's expiry (timer context): a bare event message.
void OnPeriodTimer() {
    // The timer context leaves the state alone; CP_ScanTraceOnPeriod changes it when the task
    // takes this message.
    const OS_Message m{sizeof(OS_Message), CP_EVT_TRACE_PERIOD, OS_MSG_KIND_QUEUED};
    OS_PostMessage(OS_TASK_CP, &m);
}

// Does nothing without a valid timer or with period 0. A period of 30 starts 30000 ms.
void StartPeriod() {
    if (g.period_timer != nullptr && OS_TimerIsValid(g.period_timer) && g.period_s != 0) {
        OS_TimerStart(g.period_timer, uint32_t{g.period_s} * 1000u);
    }
}

// A line in a buffer with room for the carriage return.
template <size_t N>
struct Line {
    // N counts the visible characters; the extra place holds the NUL that CP_ScanTraceWrite turns
    // into the carriage return. A template text of another length does not compile.
    char text[N + 1];
    explicit Line(const char (&tmpl)[N + 1]) { std::memcpy(text, tmpl, sizeof text); }
    void Digits(uint32_t at, uint32_t value, uint32_t n) { UTIL_FormatDecimalFixed(value, n, text + at); }
    void Write() { CP_ScanTraceWrite(text); }
};

char TypeLetter(uint32_t type) {
    switch (type) {
        case 1: return 'A';
        case 2: return 'P';
        case 3: return 'S';
        default: return 'U';
    }
}

// The level's magnitude in whole dBm, rounded half up.
uint32_t LevelDbm(int16_t level) {
    // The level is in tenths of dBm and expected at or below zero: -1034 gives 103 with remainder
    // 4, so 103, while -1035 gives 104.
    const uint16_t magnitude = static_cast<uint16_t>(-static_cast<int32_t>(level));
    return magnitude / 10u + (magnitude % 10u > 4 ? 1u : 0u);
}

// The type of the SC lines: from the detector state, else from the RF state.
uint32_t VoteType() {
    // The mode word goes first: 1 gives type 2 (P) and 2 gives type 3 (S). With any other word, RF
    // state 1 gives type 1 (A), and the rest 0 (U).
    const uint32_t word = CP_VoteModeWord();
    if (word == 1) return 2;
    if (word == 2) return 3;
    return CP_VoteModeRfState() == 1 ? 1 : 0;
}

bool ReadLevel(int16_t* level) { return IOTXRX_ReadSignalLevel(level) == 0; }

}  // namespace

extern "C" {

void CP_ScanTraceControl(const OS_Message* msg) {
    if (msg->length < sizeof(OS_Message) + kControlBody) return;  // too short to name a port
    const auto* body = reinterpret_cast<const uint8_t*>(msg + 1);
    uint32_t selector, period, port;
    std::memcpy(&selector, body, 4);
    const uint8_t on = body[4] != 0 ? 1 : 0;
    std::memcpy(&period, body + 8, 4);
    std::memcpy(&port, body + 12, 4);
    // All kinds of line share this port, and every accepted message replaces it, even one whose
    // selector is unknown.
    g.port = OS_U32ToPtr<PORT_Port>(port);
    switch (selector) {
        case kSelCcRt: g.ccrt = on; break;
        case kSelVc: g.vc = on; break;
        case kSelVtCt: g.vtct = on; break;
        case kSelSc:
            if (on != 0) {
                g.sc = 1;
                g.period_s = static_cast<uint16_t>(period);
                if (g.period_s != 0) {
                    // The timer is created once and reused by later messages. A kept handle that
                    // is no longer valid is reported and then replaced.
                    if (g.period_timer == nullptr || !OS_TimerIsValid(g.period_timer)) {
                        if (g.period_timer != nullptr) {
                            SYSERR_Report(CP_ERR_TRACE_TIMER, SYSERR_HERE(), OS_PtrToU32(g.period_timer), 0);
                        }
                        g.period_timer = OS_TimerCreate(OnPeriodTimer);
                    }
                    StartPeriod();
                }
            } else {
                g.sc = 0;
                // Without this, the next expiry would lead to CP_ScanTraceOnPeriod setting sc back
                // to 1.
                if (g.period_timer != nullptr) OS_TimerDelete(&g.period_timer);
            }
            break;
        case kSelSr: g.sr = on; break;
        case kSelIc: g.ic = on; break;
        case kSelCr: g.cr = on; break;
        case kSelVs:
            g.vs = on;
            // The flag has to be set before this call, which returns at once while it is 0.
            if (on != 0) CP_ScanTraceVotingSystem();
            break;
        default: break;
    }
}

void CP_ScanTraceOnPeriod(const OS_Message* /*msg*/) {
    // Undoes the switch-off that CP_ScanTracePeriodic makes at the end of a rotation, then arms
    // the next period.
    g.sc = 1;
    StartPeriod();
}

void CP_ScanTraceWrite(char* text) {
    // The text must be in writable memory. Seven characters go out as eight bytes, and the NUL is
    // put back so the buffer is a string again.
    const size_t n = std::strlen(text);
    text[n] = '\r';
    if (g.port != nullptr) PORT_Write(g.port, reinterpret_cast<const uint8_t*>(text), static_cast<uint16_t>(n + 1));
    text[n] = '\0';
}

// Fills fixed columns. For sc 1, entry 12, measured and qualified, level -1035, type 2, a
// reference and detector value 15, the line is "SC:12:V:104:P:I:15".
void CP_ScanTraceMember(uint8_t sc, uint16_t entry, bool measured, bool qualified, uint32_t type, int16_t level) {
    Line<18> l("SC:xx:y:zzz:s:i:aa");
    if (sc == 0) l.text[0] = 'V';
    l.Digits(3, entry, 2);
    // An entry without a measurement shows '?' whatever qualified says.
    l.text[6] = !measured ? '?' : (qualified ? 'V' : 'I');
    l.Digits(8, LevelDbm(level), 3);
    l.text[12] = TypeLetter(type);
    l.text[14] = CP_VoteHasReference(entry, nullptr) ? 'I' : 'N';
    l.Digits(16, CP_VoteDetectorValue(entry), 2);
    l.Write();
}

void CP_ScanTraceStatus(uint16_t entry, int16_t level, uint32_t type) {
    if (g.vc != 0) CP_ScanTraceMember(0, entry, true, true, type, level);
}
void CP_ScanTraceStatusUnqualified(uint16_t entry, int16_t level) {
    if (g.vc != 0) CP_ScanTraceMember(0, entry, true, false, CP_TRACE_TYPE_NONE, level);
}
void CP_ScanTraceStatusNone(uint16_t entry, int16_t level) {
    if (g.vc != 0) CP_ScanTraceMember(0, entry, false, false, CP_TRACE_TYPE_NONE, level);
}
void CP_ScanTraceStatusNow(uint16_t entry, uint32_t type) {
    int16_t level = 0;
    // The switch is tested first, so the receiver is not read while these lines are off.
    if (g.vc != 0 && ReadLevel(&level)) CP_ScanTraceMember(0, entry, true, true, type, level);
}
void CP_ScanTraceStatusUnqualifiedNow(uint16_t entry) {
    int16_t level = 0;
    if (g.vc != 0 && ReadLevel(&level)) CP_ScanTraceMember(0, entry, true, false, CP_TRACE_TYPE_NONE, level);
}
void CP_ScanTraceStatusNoneNow(uint16_t entry) {
    int16_t level = 0;
    if (g.vc != 0 && ReadLevel(&level)) CP_ScanTraceMember(0, entry, false, false, CP_TRACE_TYPE_NONE, level);
}

// With a period set, calls for entries 2, 0, 1, 2, 0 write lines for the middle three: the first 2
// comes before a rotation is open, and the second 0 closes it and clears sc.
void CP_ScanTracePeriodic(uint16_t entry, bool measured, bool qualified) {
    if (g.sc == 0) return;
    if (g.period_s != 0) {
        // One rotation per period: entry 0 opens it, the next entry 0 ends
        // the lines until the period timer enables them again.
        if (entry == 0) {
            if (g.rotation == 0) {
                g.rotation = 1;
            } else {
                g.rotation = 0;
                g.sc = 0;
                return;
            }
        }
        if (g.rotation == 0) return;
    }
    int16_t level = 0;
    // An unreadable level costs only this line; the rotation has already moved on.
    if (!ReadLevel(&level)) return;
    CP_ScanTraceMember(1, entry, measured, qualified, VoteType(), level);
}

// Counts the calls after the one that opened the window. Twelve more calls, the last at 1200 ms,
// give 12 * 1000 / 1200 = 10 per second.
void CP_ScanTraceRate(void) {
    if (g.sr == 0) return;
    const uint32_t now = Now();
    if (g.sr_open != 0) {
        ++g.sr_count;
        const uint32_t elapsed = now - g.sr_start;
        if (elapsed > 999) {
            Line<5> l("SR:xx");
            l.Digits(3, uint32_t{g.sr_count} * 1000u / elapsed, 2);
            l.Write();
            g.sr_open = 0;
        }
    }
    // Not an else: the call that closes a window also opens the next at the same time, so no time
    // is lost between them.
    if (g.sr_open == 0) {
        g.sr_open = 1;
        g.sr_count = 0;
        g.sr_start = now;
    }
}

void CP_ScanTraceVoteTime(uint8_t start) {
    if (g.vtct == 0) return;
    if (start != 0) {
        // A repeated start keeps the first time, and a stop without a start writes nothing.
        if (g.vt_pending == 0) {
            g.vt_pending = 1;
            g.vt_start = Now();
        }
    } else if (g.vt_pending != 0) {
        Line<7> l("VT:xxxx");
        l.Digits(3, Now() - g.vt_start, 4);
        l.Write();
        g.vt_pending = 0;
    }
}

// Kind 0 starts a measurement, 1 marks its end, 2 finishes it and 3 drops it. Starting at 100,
// marking at 180 and finishing at 250 gives 80 ms; without the mark it gives 150.
void CP_ScanTraceChannelTime(uint32_t kind) {
    // Runs for ccrt alone too, since the RT line takes its start from here.
    if (g.vtct == 0 && g.ccrt == 0) return;
    const uint32_t now = Now();
    switch (kind) {
        case 0:
            g.ct_start = now;
            g.ct_armed = 1;
            g.ct_ended = 0;
            break;
        case 1:
            g.ct_end = now;
            g.ct_ended = 1;
            break;
        case 2:
            if (g.ct_armed != 0) {
                g.ct_armed = 0;
                if (g.ct_ended == 0) g.ct_end = now;
                if (g.vtct != 0) {
                    Line<7> l("CT:xxxx");
                    l.Digits(3, g.ct_end - g.ct_start, 4);
                    l.Write();
                }
                // The first start is kept until CP_ScanTraceReleaseTime or
                // CP_ScanTraceClearReleaseStart sets it to zero.
                if (g.ccrt != 0 && g.rt_start == 0) g.rt_start = g.ct_end;
            } else if (g.rt_start == 0) {
                g.rt_start = now;
            }
            break;
        case 3:
            g.ct_armed = 0;
            g.ct_ended = 0;
            break;
        default: break;
    }
}

void CP_ScanTraceCurrent(uint16_t entry) {
    if (g.ccrt == 0) return;
    Line<5> l("CC:xx");
    l.Digits(3, entry, 2);
    l.Write();
}

void CP_ScanTraceReleaseTime(void) {
    if (g.ccrt == 0) return;
    Line<9> l("RT:xxxxxx");
    l.Digits(3, Now() - g.rt_start, 6);
    l.Write();
    g.rt_start = 0;
}

void CP_ScanTraceClearReleaseStart(void) { g.rt_start = 0; }

void CP_ScanTraceReferences(void) {
    if (g.ic == 0) return;
    // One column for each of entries 0 to 9, blank without a reference: entries 0 and 3 give "IC:0
    // 3" and six blanks.
    Line<13> l("IC:          ");
    const uint16_t count = CP_ScanGetListCount();
    for (uint16_t i = 0; i < count && i < 10; ++i) {
        if (CP_VoteHasReference(i, nullptr)) l.Digits(3 + i, i, 1);
    }
    l.Write();
}

void CP_ScanTraceRanking(void) {
    if (g.cr == 0) return;
    Line<13> l("CR:          ");
    uint16_t i = 0;
    if (CP_VoteFindBest(&i)) {
        // Best entry first, then down the ranks. The column limit keeps the digits inside the
        // buffer and ends the walk after ten entries; without a best entry the line goes out
        // blank.
        for (uint32_t column = 3; column < 13; ++column) {
            l.Digits(column, i, 1);
            uint16_t next = 0;
            if (!CP_VoteFindNextRank(i, &next)) break;
            i = next;
        }
    }
    l.Write();
}

void CP_ScanTraceVotingSystem(void) {
    if (g.vs == 0) return;
    char text[32];
    switch (CP_VoteSystem()) {
        case 1: std::strcpy(text, "VS:Non Digital Preamble"); break;
        case 2: std::strcpy(text, "VS:Partial Digital Preamble"); break;
        case 3: std::strcpy(text, "VS:Full Digital Preamble"); break;
        default: std::strcpy(text, "VS:Voting System Unknown"); break;
    }
    CP_ScanTraceWrite(text);
}

void CP_ScanTraceResetForTest(void) {
    // The timer goes first, because clearing the state drops its handle.
    if (g.period_timer != nullptr && OS_TimerIsValid(g.period_timer)) OS_TimerDelete(&g.period_timer);
    g = State{};
}

}  // extern "C"
