// The serial command interface's extended command groups (see the header).
#include "maintenance/sci_extended.h"

#include <cstdio>
#include <cstring>

#include "Bluetooth/bt_console.h"
#include "callproc/cp_signal_watch.h"
#include "location/gps/gps_driver.h"
#include "maintenance/sci_commands.h"
#include "maintenance/sci_reports.h"
#include "pers/pers_requests.h"
#include "radio_hw/rx_status.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kHeadBytes = PERS_REQUEST_HEAD_BYTES;
constexpr PERS_NodeAddress kAudioAddress{4, 1, 4, 1};
constexpr uint16_t kMsgAudioSource = 0x1CE7;
constexpr uint16_t kMsgStatusQuery = 0x1CE5;
constexpr uint16_t kMsgMonitor = 0x1CDB;
constexpr uint16_t kMsgAudioCode = 0x1D4C;
constexpr uint16_t kMsgAudioSetting = 0x1CB9;
constexpr uint16_t kMsgLinkSetup = 0x1855;   // to the "CP task"
constexpr uint32_t kLinkSetupBytes = 24;
constexpr uint16_t kEvtDataAudioOn = 0x2C56;
constexpr uint16_t kEvtDataAudioOff = 0x2C57;
constexpr uint32_t kUnitDigits = 8;
constexpr uint32_t kReplyBytes = 64;
constexpr uint32_t kStatsGroupReceiver = 1;
constexpr uint32_t kStatsGroupPtt = 2;
constexpr uint32_t kBtHighest = 17;

// The command handlers and the functions ending in InPers work on this state in the "PERS task",
// and other tasks reach it only through call messages. That is why there is no lock, so a new
// access must run in that task too.
struct State {
    SCI_DataLinkHooks hooks;
    bool hooks_registered;
    bool replies;            // group 07 sub-command 1
    // Set by the first 08 command that gets through, and cleared again only by the test reset, so
    // the driver is switched over once.
    bool gps_switched;       // the GPS driver takes external sentences
};
State g{};

bool Dec(const char* s, uint32_t n, uint32_t* out) { return UTIL_ParseDecimalN(n, s, out); }

void PostRequest(uint16_t number, uint32_t length, PERS_NodeAddress address, const uint8_t* body, uint32_t n) {
    SCI_PostRequest(number, length, address, body, n);
}

// The second word is inverted: 1 turns the source off and 0 turns it on.
void PostAudioSource(uint32_t source, uint32_t off) {
    uint8_t body[8];
    be::Put32(body, source);
    be::Put32(body + 4, off);
    PostRequest(kMsgAudioSource, 20, kAudioAddress, body, sizeof body);
}

// The body is two bytes shorter than the one in PostAudioSource, yet both pass a total of 20, so
// the total must not be derived from the body size here.
void PostStatusQuery(uint32_t item, uint16_t value) {
    uint8_t body[6];
    be::Put32(body, item);
    be::Put16(body + 4, value);
    PostRequest(kMsgStatusQuery, 20, kAudioAddress, body, sizeof body);
}

void PostMonitor(uint32_t value) {
    uint8_t body[4];
    be::Put32(body, value);
    PostRequest(kMsgMonitor, kHeadBytes + sizeof body, SCI_PersAddress(), body, sizeof body);
}

// ---- group 00: data-call audio controls

uint32_t DataCallAudio(uint32_t s, uint32_t n, const char* d) {
    // Sub-commands 0 and 1 switch one source each, 2 asks for item 23, and 3 sets three sources
    // together with a value.
    if (s > 3) return SCI_UNKNOWN;
    if (s <= 1) {
        if (n != 1 || (d[0] != '0' && d[0] != '1')) return SCI_BAD_PARAMETER;
        // Sub-command 0 drives source 0 and sub-command 1 drives source 3. The data '0' posts the
        // off word 1 together with event 0x2C56, and '1' posts 0 together with 0x2C57.
        const uint32_t source = s == 0 ? 0 : 3;
        if (d[0] == '0') {
            PostAudioSource(source, 1);
            OS_PostEvent(OS_TASK_PERS, kEvtDataAudioOn, 0);
            return SCI_OK;
        }
        // Only sub-command 0 with '1' is held back while a text is in progress; '0' is accepted at
        // any time. The check comes before the post, so a busy answer leaves the audio unchanged.
        if (s == 0 && SCI_IsTextInProgress()) return SCI_BUSY;
        PostAudioSource(source, 0);
        OS_PostEvent(OS_TASK_PERS, kEvtDataAudioOff, 0);
        return SCI_OK;
    }
    if (s == 2) {
        if (n != 0) return SCI_BAD_PARAMETER;
        PostStatusQuery(23, 0);
        return SCI_OK;
    }
    // Three flag characters and a four-digit value. "1010150" posts 0 for sources 25 and 27, 1 for
    // source 26, and then item 24 with 150 * 10 = 1500. With no flag at '1' the item carries 0,
    // whatever the digits say. The digits are parsed before the first post, so a bad value changes
    // nothing.
    uint32_t v = 0;
    if (n != 7 || !Dec(d + 3, 4, &v)) return SCI_BAD_PARAMETER;
    bool any = false;
    for (uint32_t i = 0; i < 3; ++i) {
        PostAudioSource(25 + i, d[i] != '1' ? 1 : 0);
        any = any || d[i] == '1';
    }
    PostStatusQuery(24, static_cast<uint16_t>(any ? v * 10 : 0));
    return SCI_OK;
}

// ---- group 01: FFSK link set-up (the call-processing reader takes the
// body in the processor's own order: selector, flag, value, port).

uint32_t LinkSetup(SCI_Context* c, uint32_t s, uint32_t n, const char* d) {
    if (!c->conventional) return SCI_NOT_ALLOWED;
    if (s > 7) return SCI_BAD_PARAMETER;
    uint8_t flag = 0;
    uint32_t value = 0;
    // Sub-command 3 alone carries a value: flag, value switch and two decimal digits. "1125" gives
    // flag 1 and value 25, while "1025" gives value 0 because the switch is not '1', and its
    // digits are then not even checked. A flag character other than '1' counts as 0.
    if (s != 3) {
        if (n != 1) return SCI_BAD_PARAMETER;
        flag = d[0] == '1' ? 1 : 0;
    } else {
        if (n != 4) return SCI_BAD_PARAMETER;
        flag = d[0] == '1' ? 1 : 0;
        if (d[1] == '1' && !Dec(d + 2, 2, &value)) return SCI_BAD_PARAMETER;
    }
    // The buffer is zeroed because the body has a gap: the flag fills only byte 4 and the value
    // starts at byte 8, so bytes 5 to 7 go out as 0. The message is handed on below and is not
    // freed here.
    auto* p = static_cast<uint8_t*>(OS_Calloc(1, kLinkSetupBytes));
    auto* m = reinterpret_cast<OS_Message*>(p);
    *m = OS_Message{static_cast<uint16_t>(kLinkSetupBytes), kMsgLinkSetup, OS_MSG_KIND_HEAP_BUILT};
    uint8_t* body = p + sizeof(OS_Message);
    std::memcpy(body, &s, 4);
    body[4] = flag;
    std::memcpy(body + 8, &value, 4);
    const uint32_t port = OS_PtrToU32(c->port);
    std::memcpy(body + 12, &port, 4);
    OS_ForwardMessage(OS_TASK_CP, kMsgLinkSetup, m);
    return SCI_OK;
}

// ---- group 04: signal-change watch

// Data: on (0/1), signal (hex digit), edges (0 both, 1 to level 1, 2 to
// level 0). Signals 1 and 2 are not offered to connected equipment.
uint32_t SignalWatch(uint32_t s, uint32_t n, const char* d) {
    if (s != 2 || n != 3) return SCI_BAD_PARAMETER;
    uint32_t on = 0, signal = 0, edges = 0;
    // Each field is one hex digit. "142" means on, signal 4 and CP_WATCH_TO_LOW, if signal 4 is
    // below CP_WATCH_SIGNALS.
    if (!UTIL_ParseHexN(1, d, &on) || !UTIL_ParseHexN(1, d + 1, &signal) || !UTIL_ParseHexN(1, d + 2, &edges))
        return SCI_BAD_PARAMETER;
    // The limit on edges also keeps the index into kEdges within its three entries.
    if (on > 1 || edges > 2) return SCI_BAD_PARAMETER;
    if (signal == 1 || signal == 2 || (signal >= CP_WATCH_SIGNALS && signal != CP_WATCH_ALL)) return SCI_BAD_PARAMETER;
    static constexpr uint16_t kEdges[3] = {CP_WATCH_BOTH, CP_WATCH_TO_HIGH, CP_WATCH_TO_LOW};
    const CP_SignalWatchRequest r{static_cast<uint16_t>(signal), kEdges[edges], static_cast<uint8_t>(on)};
    CP_PostSignalWatch(&r);
    return SCI_OK;
}

// In the "PERS task": the '0402' report of a watched change.
void SignalChangeInPers(void* payload) {
    CP_SignalChangeRecord r;
    std::memcpy(&r, payload, sizeof r);
    SCI_Context* c = SCI_GetContext();
    if (c == nullptr || !SCI_GetReportSwitches()->extended) return;
    // The bytes the record can hold bound the count, which keeps both the reads from r.bytes and
    // the text below within their arrays. The frame states this limited count, so it agrees with
    // the hex pairs that follow.
    const uint32_t count = r.count <= CP_WATCH_MAX_BYTES ? r.count : CP_WATCH_MAX_BYTES;
    // The terms are the field widths of the format below in order, then two digits per byte and
    // the terminator. A change to the format needs the same change here.
    char text[4 + 8 + 4 + 2 + 2 + 1 + 8 + 8 + 2 + 2 * CP_WATCH_MAX_BYTES + 1];
    // The level is sent inverted: a record with level 0 is reported as 1, and any other level as
    // 0.
    int k = std::snprintf(text, sizeof text, "0402%08x%04x%02x%02x%01x%08x%08x%02x", static_cast<unsigned>(r.time_ms),
                          static_cast<unsigned>(r.sequence), static_cast<unsigned>(r.source & 0xFF),
                          static_cast<unsigned>(r.signal & 0xFF), static_cast<unsigned>(r.level == 0 ? 1 : 0),
                          static_cast<unsigned>(r.value1), static_cast<unsigned>(r.value2),
                          static_cast<unsigned>(count));
    for (uint32_t i = 0; i < count; ++i)
        k += std::snprintf(text + k, sizeof text - static_cast<uint32_t>(k), "%02x", static_cast<unsigned>(r.bytes[i]));
    SCI_SendFrame(c, 'w', static_cast<uint32_t>(k), text);
}

// ---- group 06: report mask and audio settings

// The audio code of an input 1..102; 0 when it has none.
uint32_t AudioCode(uint32_t v) {
    // The accepted inputs map one to one onto the codes 1 to 95, but not in rising order: 69..71
    // become 66..68, while 72..75 become 62..65. Input 44 gives 0 silently, whereas 38 and 46..50
    // give 0 and are also reported as a system error.
    if (v >= 1 && v <= 37) return v;
    if (v >= 39 && v <= 43) return v - 1;
    if (v == 45) return 43;
    if (v >= 51 && v <= 68) return v - 7;
    if (v >= 69 && v <= 71) return v - 3;
    if (v >= 72 && v <= 75) return v - 10;
    if (v >= 76 && v <= 102) return v - 7;
    if (v == 38 || (v >= 46 && v <= 50)) SYSERR_Report(SCI_ERR_AUDIO_CODE, SYSERR_HERE(), v, 0);
    return 0;
}

uint32_t AudioSettings(uint32_t s, uint32_t n, const char* d) {
    uint32_t v = 0;
    // True only for exactly two hex digits; any other length or character counts as no value.
    const bool have = n == 2 && UTIL_ParseHexN(2, d, &v);
    if (s == 1) {
        // For sub-command 1 a missing or unreadable value is no error: it posts monitor value 3
        // and leaves the mask as it was.
        if (!have) {
            PostMonitor(3);
            return SCI_OK;
        }
        // Only bits 1 to 4 may be set. The full mask 0x1E is stored without a monitor post; every
        // smaller one, 0 included, also posts value 2.
        if ((v & ~0x1Eu) != 0) return SCI_BAD_PARAMETER;
        SCI_GetReportSwitches()->d_mask = static_cast<uint8_t>(v);
        if (v != 0x1E) PostMonitor(2);
        return SCI_OK;
    }
    if (s < 2 || s > 7 || !have) return SCI_BAD_PARAMETER;
    if (s == 2) {
        // The value is hex, so "27" is input 39 and becomes code 38. The highest input, 102, is
        // written "66".
        const uint32_t code = v < 103 ? AudioCode(v) : 0;
        if (code == 0) return SCI_BAD_PARAMETER;
        uint8_t body[6];
        be::Put32(body, 4);
        be::Put16(body + 4, static_cast<uint16_t>(code));
        PostRequest(kMsgAudioCode, 20, SCI_PersAddress(), body, sizeof body);
        return SCI_OK;
    }
    // Sub-commands 3 to 7 share one message, and these are the defaults that each case changes in
    // part. The body always has the same 15 bytes, with unused fields sent as 0.
    uint32_t p = 0, q = 6, r = 0;
    uint8_t x = 0;
    int16_t y = 0;
    switch (s) {
        case 3:
            if (v < 1 || v > 3) return SCI_BAD_PARAMETER;
            p = 1;
            x = static_cast<uint8_t>(v);
            break;
        case 4:
            if (v < 1 || v > 16) return SCI_BAD_PARAMETER;
            x = static_cast<uint8_t>(v);
            break;
        // The two differ only in sign: "0A" gives 10 for sub-command 5 and -10, sent as 0xFFF6,
        // for 6.
        case 5: case 6:
            if (v < 1 || v > 99) return SCI_BAD_PARAMETER;
            r = 1;
            y = static_cast<int16_t>(s == 5 ? v : -static_cast<int32_t>(v));
            break;
        // Only sub-command 7 gets here. Its value must parse, but it is not sent.
        default: q = 7; break;
    }
    uint8_t body[15];
    be::Put32(body, p);
    be::Put32(body + 4, q);
    be::Put32(body + 8, r);
    body[12] = x;
    be::Put16(body + 13, static_cast<uint16_t>(y));
    PostRequest(kMsgAudioSetting, 28, SCI_PersAddress(), body, sizeof body);
    return SCI_OK;
}

// ---- group 07: the data-link service

uint32_t DataLink(uint32_t s, uint32_t n, const char* d) {
    // Nothing in this group works, not even the reply switch, until a hook set with a nonzero
    // enabled field has arrived.
    if (!g.hooks_registered || g.hooks.enabled == 0) return SCI_NOT_ALLOWED;
    if (s > 9) return SCI_UNKNOWN;
    uint32_t unit = 0;
    switch (s) {
        case 0: {
            // Eight unit digits, a flag and at least one hex pair, so the length is odd and 11 or
            // more. A length of 13 carries (13 - 9) / 2 = 2 bytes.
            if (n <= 10 || n % 2 == 0 || !Dec(d, kUnitDigits, &unit)) return SCI_BAD_PARAMETER;
            if (g.hooks.send == nullptr) return SCI_NOT_ALLOWED;
            uint8_t bytes[SCI_LINE_BYTES / 2];
            const uint32_t count = (n - 9) / 2;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t b = 0;
                // All pairs are decoded before the hook is called, so one bad pair means nothing
                // is sent.
                if (!UTIL_ParseHexN(2, d + 9 + 2 * i, &b)) return SCI_BAD_PARAMETER;
                bytes[i] = static_cast<uint8_t>(b);
            }
            g.hooks.send(unit, d[8] == '1' ? 1 : 0, bytes, count);
            return SCI_OK;
        }
        case 1:
            // Anything but a leading '1', including empty data, turns replies off; ReplyInPers
            // then drops them.
            g.replies = n != 0 && d[0] == '1';
            return SCI_OK;
        case 2:
            if (n <= 9 || !Dec(d, kUnitDigits, &unit)) return SCI_BAD_PARAMETER;
            if (g.hooks.set_flags == nullptr) return SCI_NOT_ALLOWED;
            g.hooks.set_flags(unit, d[8] == '1' ? 1 : 0, d[9] == '1' ? 1 : 0);
            return SCI_OK;
        case 3: {
            if (n < kUnitDigits || !Dec(d, kUnitDigits, &unit)) return SCI_BAD_PARAMETER;
            if (g.hooks.query == nullptr) return SCI_NOT_ALLOWED;
            // What follows the unit number goes to the hook as terminated text, and it may be
            // empty. The buffer relies on the payload being no longer than a line.
            char text[SCI_LINE_BYTES + 1];
            std::memcpy(text, d + kUnitDigits, n - kUnitDigits);
            text[n - kUnitDigits] = '\0';
            g.hooks.query(unit, text);
            return SCI_OK;
        }
        case 8: {
            uint32_t value = 0;
            if (n <= 12 || !Dec(d, kUnitDigits, &unit) || !Dec(d + 9, 4, &value)) return SCI_BAD_PARAMETER;
            if (g.hooks.configure == nullptr) return SCI_NOT_ALLOWED;
            g.hooks.configure(unit, d[8] == '1' ? 1 : 0, value);
            return SCI_OK;
        }
        // Sub-commands 4 to 7 and 9 are refused as not allowed, while those above 9 were answered
        // as unknown.
        default: return SCI_NOT_ALLOWED;
    }
}

// A later registration replaces the whole set, so hooks left null in it are no longer available.
void HooksInPers(void* payload) {
    std::memcpy(&g.hooks, payload, sizeof g.hooks);
    g.hooks_registered = true;
}

struct Reply {
    uint32_t unit;
    uint32_t count;
    uint8_t bytes[kReplyBytes];
};

void ReplyInPers(void* payload) {
    Reply r;
    std::memcpy(&r, payload, sizeof r);
    SCI_Context* c = SCI_GetContext();
    if (c == nullptr || !g.replies) return;
    // The array holds exactly the longest reply and no terminator, since the frame takes an
    // explicit length. Unit 1234 with bytes 0x01 and 0x20 gives "07000012340120". The count is at
    // most 64 because SCI_PostDataLinkReply limits it.
    char text[2 + kUnitDigits + 2 * kReplyBytes] = {'0', '7'};
    UTIL_FormatDecimalFixed(r.unit % 100000000u, kUnitDigits, text + 2);
    for (uint32_t i = 0; i < r.count; ++i) UTIL_FormatHexFixed(r.bytes[i], 2, text + 2 + kUnitDigits + 2 * i);
    SCI_SendFrame(c, 'w', 2 + kUnitDigits + 2 * r.count, text);
}

// ---- group 08: external GPS sentences

uint32_t ExternalSentence(uint32_t s, uint32_t n, const char* d) {
    if (s != 0) return SCI_BAD_PARAMETER;
    if (n == 0) SYSERR_Report(SCI_ERR_EMPTY_SENTENCE, SYSERR_HERE(), 0, 0);
    // The source is switched before the sentence type is looked at, so the first sentence does
    // this even if it is then rejected. While the driver reports itself available, the command is
    // refused and nothing is switched. Once switched, availability is not asked again.
    if (!g.gps_switched) {
        if (GPS_IsAvailable()) return SCI_NOT_ALLOWED;
        GPS_ReloadTimeouts();
        GPS_SetExternalSource();
        g.gps_switched = true;
    }
    struct Kind {
        const char* tag;
        uint32_t kind;
    };
    static constexpr Kind kKinds[] = {{"$GPRMC", 1}, {"$GPGGA", 2}, {"$GPGSA", 4}};
    for (const Kind& k : kKinds) {
        // The length test comes first so that a short payload is not compared beyond its end. An
        // empty sentence matches no tag and ends as a bad parameter.
        if (n >= 6 && std::memcmp(d, k.tag, 6) == 0) {
            char text[SCI_LINE_BYTES + 1];
            std::memcpy(text, d, n);
            text[n] = '\0';
            GPS_InjectSentence(k.kind, text, 1);
            return SCI_OK;
        }
    }
    return SCI_BAD_PARAMETER;
}

// ---- group 10: receiver-signal statistics

// T1..T5 of a signal's record: the words after its first.
void Timings(const UTIL_TimingPoint* t, uint32_t v[5]) {
    v[0] = t->samples;
    v[1] = t->meanMs;
    v[2] = t->longestMs;
    v[3] = t->shortestMs;
    v[4] = t->currentMs;
}

void SignalFrame(SCI_Context* c, uint32_t group, uint32_t signal, const UTIL_TimingPoint* t) {
    uint32_t v[5];
    Timings(t, v);
    char text[26] = {'1', '0', '0', '1'};
    UTIL_FormatDecimalFixed(group, 3, text + 4);
    UTIL_FormatDecimalFixed(signal, 3, text + 7);
    // Walks the record backwards from T5 to T2: current, shortest, longest, mean. The sample count
    // is not sent. Each value is cut to its low 16 bits to fit four digits, so 300 is sent as 300
    // in hex, 012C, and the frame is 4 + 3 + 3 + 16 = 26 characters.
    for (uint32_t i = 0; i < 4; ++i) UTIL_FormatHexFixed(v[4 - i] & 0xFFFF, 4, text + 10 + 4 * i);
    SCI_SendFrame(c, 'w', sizeof text, text);
}

uint32_t Statistics(SCI_Context* c, uint32_t s, uint32_t n, const char* d) {
    uint32_t group = 0;
    if (n < 3 || !Dec(d, 3, &group) || (group != kStatsGroupReceiver && group != kStatsGroupPtt)) {
        return SCI_BAD_PARAMETER;
    }
    // Only the receiver group keeps statistics; the push-to-talk group's
    // operations are all empty.
    if (group != kStatsGroupReceiver || RXSTAT_Stats.read_all() == nullptr) return SCI_BAD_PARAMETER;
    const RXSTAT_StatsOps& ops = RXSTAT_Stats;
    const uint32_t count = ops.signal_count();
    switch (s) {
        case 0: ops.destroy(); return SCI_OK;
        case 1: ops.create(); return SCI_OK;
        case 2: ops.enable(); return SCI_OK;
        case 3: ops.restart(); return SCI_OK;
        case 4: ops.disable(); return SCI_OK;
        case 5: {
            char text[10] = {'1', '0', '0', '0'};
            UTIL_FormatDecimalFixed(group, 3, text + 4);
            UTIL_FormatDecimalFixed(count % 1000, 3, text + 7);
            SCI_SendFrame(c, 'w', sizeof text, text);
            return SCI_OK;
        }
        case 6: {
            uint32_t signal = 0;
            // The signal number follows the group number: data "001005" asks for signal 5 of group
            // 1.
            if (n < 6 || !Dec(d + 3, 3, &signal) || signal >= count) return SCI_BAD_PARAMETER;
            const UTIL_TimingPoint* t = ops.read(signal);
            if (t == nullptr) return SCI_BAD_PARAMETER;
            SignalFrame(c, group, signal, t);
            return SCI_OK;
        }
        case 7:
            // Sends one frame for each signal that has a record, with no closing frame.
            for (uint32_t i = 0; i < count; ++i) {
                const UTIL_TimingPoint* t = ops.read(i);
                if (t != nullptr) SignalFrame(c, group, i, t);
            }
            return SCI_OK;
        // A readable table written as raw lines instead of 'w' frames. After the name come
        // current, shortest, longest, mean and samples, the current time being printed as signed.
        case 80: {
            char line[96];
            int k = std::snprintf(line, sizeof line, "GRP %3u: %s\n", static_cast<unsigned>(group), "RECEIVER");
            SCI_WriteRaw(c, line, static_cast<uint32_t>(k));
            SCI_WriteLineEnd(c);
            const char* const* names = ops.names();
            for (uint32_t i = 0; i < count; ++i) {
                const UTIL_TimingPoint* t = ops.read(i);
                if (t == nullptr) continue;
                uint32_t v[5];
                Timings(t, v);
                k = std::snprintf(line, sizeof line, ">%20s, %5d, %5u, %5u, %5u, %5u\n", names[i],
                                  static_cast<int>(v[4]), v[3], v[2], v[1], v[0]);
                SCI_WriteRaw(c, line, static_cast<uint32_t>(k));
                SCI_WriteLineEnd(c);
            }
            return SCI_OK;
        }
        case 81: return SCI_OK;
        default: return SCI_BAD_PARAMETER;
    }
}

// ---- group 11: Bluetooth requests

void BtResultInPers(void* payload) {
    BT_ConsoleResponse r;
    std::memcpy(&r, payload, sizeof r);
    // Terminated here whatever the sender put there, because strlen below depends on it.
    r.text[BT_CONSOLE_TEXT_MAX] = '\0';
    SCI_Context* c = SCI_GetContext();
    const uint32_t n = static_cast<uint32_t>(std::strlen(r.text));
    if (c == nullptr || !SCI_GetReportSwitches()->extended || n <= 5) return;
    uint32_t code = 0;
    // The console's text starts with the command number in hex, but the frame carries it in
    // decimal: "0B" becomes "11". Numbers above the highest command are dropped without a report.
    if (!UTIL_ParseHexN(2, r.text, &code) || code > kBtHighest) return;
    char text[8 + BT_CONSOLE_TEXT_MAX] = {'1', '1'};
    UTIL_FormatDecimalFixed(code, 2, text + 2);
    UTIL_FormatHexFixed(r.status & 0xFF, 2, text + 4);
    UTIL_FormatHexFixed(r.final_part, 2, text + 6);
    // The two digits of the command number are left out, as they were already sent in decimal.
    uint32_t k = n - 2;
    if (8 + k > SCI_LINE_BYTES) k = SCI_LINE_BYTES - 8;  // one frame's payload
    std::memcpy(text + 8, r.text + 2, k);
    SCI_SendFrame(c, 'w', 8 + k, text);
}

// Moves the result to the "PERS task", where the report switches and the port are used. The record
// is copied into the call message, so the caller's copy is not needed afterwards.
void OnBtResult(const BT_ConsoleResponse* response) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, BtResultInPers, sizeof *response);
    std::memcpy(p, response, sizeof *response);
    OS_SendCallMsg(OS_TASK_PERS);
}

// Copies one field, at most SCI_BT_FIELD_MAX characters and terminated:
// the Bluetooth console reads its arguments as texts of at most 19.
void CopyField(char (&to)[20], const char* from, uint32_t n) {
    if (n > SCI_BT_FIELD_MAX) n = SCI_BT_FIELD_MAX;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

uint32_t Bluetooth(SCI_Context* c, uint32_t s, uint32_t n, const char* d) {
    // Sub-command 0 is answered here with a fixed frame, and no request goes to the Bluetooth
    // side.
    if (s == 0) {
        SCI_SendFrame(c, 'w', 6, "0B0000");
        return SCI_OK;
    }
    if (s > kBtHighest) return SCI_BAD_PARAMETER;
    BT_RemoteRequest request{};
    request.keyword = s;
    request.callback = OnBtResult;
    // The last data character is not used; a ',' among the last two data
    // characters is an ordinary character.
    const uint32_t usable = n != 0 ? n - 1 : 0;
    auto is_separator = [n, d](uint32_t i) { return d[i] == ',' && i + 2 < n; };
    // Text before the first separator is skipped, and the fields begin after it. "x,AB,CDE;" has 9
    // characters, 8 of them usable, and gives arg1 "AB", arg2 "CDE" and count 2. Without a
    // separator the count stays 0.
    uint32_t i = 0;
    while (i < usable && !is_separator(i)) ++i;
    // At most two fields are taken, and later ones are ignored. Two separators in a row give an
    // empty field, which still counts.
    for (uint32_t field = 0; field < 2 && i < usable; ++field) {
        const uint32_t start = ++i;
        while (i < usable && !is_separator(i)) ++i;
        CopyField(field == 0 ? request.arg1 : request.arg2, d + start, i - start);
        request.count = static_cast<uint8_t>(field + 1);
    }
    BT_PostRemoteCommand(&request);
    return SCI_OK;
}

}  // namespace

extern "C" {

uint32_t SCI_CmdExtended(SCI_Context* c, uint32_t length, const char* payload) {
    // With the extended switch off, the command answers as if it did not exist, before looking at
    // the payload.
    if (c == nullptr || !SCI_GetReportSwitches()->extended) return SCI_UNKNOWN;
    uint32_t group = 0, s = 0;
    // Two decimal digits each for group and sub-command, then the data. "1006001005" is group 10,
    // sub-command 6, with the data "001005".
    if (length < 4 || !Dec(payload, 2, &group) || !Dec(payload + 2, 2, &s)) return SCI_BAD_PARAMETER;
    const uint32_t n = length - 4;
    const char* d = payload + 4;
    switch (group) {
        case 0: return DataCallAudio(s, n, d);
        case 1: return LinkSetup(c, s, n, d);
        case 4: return SignalWatch(s, n, d);
        case 6: return AudioSettings(s, n, d);
        case 7: return DataLink(s, n, d);
        case 8: return ExternalSentence(s, n, d);
        case 10: return Statistics(c, s, n, d);
        case 11: return Bluetooth(c, s, n, d);
        default: return SCI_BAD_PARAMETER;
    }
}

// The structure is copied, so it may be temporary, but the functions it points to must stay
// callable. Commands see the new set only once the "PERS task" has run the message.
void SCI_RegisterDataLinkHooks(const SCI_DataLinkHooks* hooks) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, HooksInPers, sizeof *hooks);
    std::memcpy(p, hooks, sizeof *hooks);
    OS_SendCallMsg(OS_TASK_PERS);
}

void SCI_PostDataLinkReply(uint32_t unit, const uint8_t* bytes, uint32_t count) {
    // Bytes beyond the first 64 are dropped. The count is limited before the copy, which relies on
    // it.
    Reply r{unit, count < kReplyBytes ? count : kReplyBytes, {}};
    std::memcpy(r.bytes, bytes, r.count);
    void* p = OS_AllocCallMsg(OS_TASK_PERS, ReplyInPers, sizeof r);
    std::memcpy(p, &r, sizeof r);
    OS_SendCallMsg(OS_TASK_PERS);
}

void SCI_OnSignalChange(const CP_SignalChangeRecord* record) {
    if (record == nullptr) return;
    void* p = OS_AllocCallMsg(OS_TASK_PERS, SignalChangeInPers, sizeof *record);
    std::memcpy(p, record, sizeof *record);
    OS_SendCallMsg(OS_TASK_PERS);
}

bool SCI_ExtendedGpsSwitchedForTest(void) { return g.gps_switched; }
// Forgets the hooks, the reply switch and the GPS flag, but does not set the GPS driver back.
void SCI_ExtendedResetForTest(void) { g = State{}; }

}  // extern "C"
