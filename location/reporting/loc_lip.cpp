// The Location Information Protocol end of location reporting: short
// location reports out and in, the answers to requests from the air and the
// requests this radio sends to other units. Messages are bit strings packed
// from the most significant bit of the first byte. "PERS task".
#include <cstring>

#include "location/gps/gps_driver.h"
#include "location/reporting/loc_engine.h"
#include "system/os_heap.h"
#include "system/syserr.h"

namespace {

// Turns GPS positions into packed short location reports and answers the requests that reach
// LOC_HandleRequest. The state g ties both together: LOC_RegisterSender installs the sender, loads
// the trigger profile and starts an engine session that is given LOC_SendReport, and requests from
// the air then change the profile or stop and restart the session. Messages leave through Send as
// a heap copy for the sender, so one must be registered before anything goes out. The state has no
// lock, so its users must share one task.
constexpr uint32_t kErrConfigureProfile = 96;
constexpr uint32_t kErrConfigureNone = 104;

constexpr uint32_t kReasonImmediate = 32;
constexpr uint32_t kResultAccepted = 24;
constexpr uint32_t kResultTypeStored = 25;
constexpr uint32_t kResultRefused = 4;
constexpr uint32_t kNoIntervalCode = 127;

// Packs fields into a byte buffer from the most significant bit on.
class BitWriter {
public:
    // Put only sets bits, so the buffer must start as zeros; unused bits at the end stay 0.
    BitWriter(uint8_t* out, uint32_t bytes) : out_(out) { std::memset(out, 0, bytes); }
    // Callers keep the sum of the widths within the buffer. Bits of value above the given width
    // are dropped.
    void Put(uint32_t value, uint32_t bits) {
        for (uint32_t i = bits; i-- > 0;) {
            if (((value >> i) & 1u) != 0) out_[pos_ >> 3] |= static_cast<uint8_t>(0x80u >> (pos_ & 7));
            ++pos_;
        }
    }

private:
    uint8_t* out_;
    uint32_t pos_ = 0;
};

// The velocity thresholds in tenths of a knot: code n is n km/h up to 28,
// 16 x 1.038^(n - 13) km/h above; the last five are the protocol's listed
// values, which stay below the formula's.
struct VelocityTable {
    uint16_t v[126];
};
constexpr VelocityTable MakeVelocityTable() {
    VelocityTable t{};
    constexpr double kTenthsPerKmh = 5.39957;
    for (uint32_t n = 0; n <= 28; ++n) t.v[n] = static_cast<uint16_t>(n * kTenthsPerKmh + 0.5);
    double kmh = 16.0;
    // The factor is applied from code 14 on so that kmh is right when storing begins at 29: 16 x
    // 1.038^16 is 29.06 km/h, stored as 157.
    for (uint32_t n = 14; n <= 125; ++n) {
        kmh *= 1.038;
        if (n > 28) t.v[n] = static_cast<uint16_t>(kmh * kTenthsPerKmh + 0.5);
    }
    const uint16_t listed[5] = {4842, 5026, 5217, 5417, 5622};
    for (uint32_t i = 0; i < 5; ++i) t.v[121 + i] = listed[i];
    return t;
}
constexpr VelocityTable kVelocity = MakeVelocityTable();
// LOC_EncodeVelocity takes the first threshold not below the speed, so the table must rise; this
// checks the seam between formula and listed values.
static_assert(kVelocity.v[10] == 54 && kVelocity.v[120] < kVelocity.v[121]);

struct State {
    LOC_SenderFn* sender;
    LOC_ReportReceiverFn* receiver;
    bool enabled;
    LOC_ReportingProfile profile;  // the trigger profile of the LIP requests
};
State g{};

void ClearProfile() {
    g.profile = LOC_ReportingProfile{};
    g.profile.reportType = LOC_REPORT_TYPE_NONE;
}

const LOC_Session kDefaultSession = {&LOC_SendReport, nullptr, nullptr};

bool StartDefault() { return LOC_StartSession(&kDefaultSession); }

// Hands a copy of the bytes to the sender in a heap block.
void Send(const uint8_t* bytes, uint32_t length, uint32_t destination, uint8_t request_flag, uint8_t answer) {
    if (g.sender == nullptr) return;
    auto* block = static_cast<uint8_t*>(OS_Malloc(length));
    std::memcpy(block, bytes, length);
    LOC_SendRecord r{};
    r.data = block;
    r.length = static_cast<uint16_t>(length);
    r.destination = destination;
    r.requestFlag = request_flag;
    r.answerFlag = answer;
    g.sender(&r);
}

// A request to another unit; without a transport the engine hears event 2.
void Request(const uint8_t* bytes, uint32_t length, uint32_t destination, uint8_t flag) {
    if (g.sender == nullptr) {
        LOC_PostEvent(2);
        return;
    }
    Send(bytes, length, destination, flag, 0);
}

// The record is cleared first, so a report built after a failed read still encodes defined values.
bool CurrentPosition(GPS_Position* p) {
    *p = GPS_Position{};
    const bool fresh = GPS_GetPosition(p);
    return fresh && p->fix_state == GPS_FIX_VALID && p->silent == 0;
}

// Degrees as a fraction of a half circle in n bits (two's complement).
int32_t Scaled(uint16_t deg, uint16_t min, uint16_t frac, bool negative, double range, uint32_t bits) {
    const double degrees = deg + min / 60.0 + frac / 600000.0;
    double v = degrees / range * static_cast<double>(1u << bits);
    if (negative) v = -v;
    return static_cast<int32_t>(v);
}

// The answer to basic location parameters (extensions 5 and 9).
void AnswerParameters(uint8_t first, uint32_t result, uint32_t code, uint32_t destination) {
    uint8_t out[4];
    BitWriter w(out, sizeof out);
    w.Put(first >> 1, 7);
    w.Put(result, 8);
    w.Put(g.enabled ? 1 : 0, 1);
    w.Put(code, 7);
    w.Put(3, 2);
    Send(out, sizeof out, destination, 0, 1);
}

void BasicParameters(const uint8_t* m, uint32_t source) {
    const uint32_t ack = m[0] & 1u;
    const uint32_t code = m[1] >> 1;
    const uint32_t type = ((m[1] & 1u) << 1) | (m[2] >> 7);
    uint32_t result = kResultRefused;
    if (g.enabled) {
        g.profile.periodicInterval = LOC_DecodeInterval(code);
        LOC_StopSession();
        // The engine is configured with no profile, then with the changed one; the chain stops at
        // the first failure, so the session starts only after both succeed.
        const bool ok = LOC_ConfigureReporting(nullptr) && LOC_ConfigureReporting(&g.profile) && StartDefault();
        result = ok ? kResultAccepted : kResultRefused;
    }
    // A type of 0 to 2 replaces the result above with 25; type 3, which LOC_RequestBasicParameters
    // sends, keeps 24 or 4.
    if (type <= 2) {
        g.profile.reportType = type;
        result = kResultTypeStored;
    } else {
        g.profile.reportType = LOC_REPORT_TYPE_NONE;
    }
    // Without the ack bit only a success stays silent; a refusal or a stored type is answered
    // regardless.
    if (result == kResultAccepted && ack == 0) return;
    AnswerParameters(0x56, result, code, source);
}

void EnableOrDisable(const uint8_t* m, uint32_t source) {
    const bool enable = (m[1] & 0x80u) != 0;
    const bool ack = (m[0] & 1u) != 0;
    if (enable) {
        // A repeated enable leaves the running session alone. If the start fails, enabled stays
        // false and the answer, built from the state and not the request, carries 0x6A.
        if (!g.enabled) g.enabled = StartDefault();
    } else if (g.enabled) {
        LOC_StopSession();
        g.enabled = false;
    }
    if (!ack) return;
    const uint8_t out[2] = {static_cast<uint8_t>(g.enabled ? 0x6B : 0x6A), 0x00};
    Send(out, sizeof out, source, 0, 1);
}

// The fewest bytes that hold the fields of a request of this extension.
uint32_t NeededBytes(uint32_t extension) {
    switch (extension) {
        case 1:
        case 10:
            return 2;
        case 5:
            return 3;
        default:
            return 1;
    }
}

}  // namespace

extern "C" {

// Rounds up to the next threshold: 10 knots and 5 tenths make 105, between 103 (code 19) and 108
// (code 20), so the code is 20. Tenths of 10 or more are ignored, a negative speed counts as 0,
// and speeds above the last threshold, 562.2 knots, give 126.
uint32_t LOC_EncodeVelocity(int32_t knots, uint32_t tenths) {
    if (knots > 563) return 126;
    int32_t v = knots * 10;
    if (tenths < 10) v += static_cast<int32_t>(tenths);
    if (v < 0) v = 0;
    for (uint32_t n = 0; n < 126; ++n) {
        if (kVelocity.v[n] >= v) return n;
    }
    return 126;
}

uint32_t LOC_EncodeDirection(int32_t degrees, uint32_t tenths) {
    // (degrees + 11.25) / 22.5 in whole numbers: twice the tenths plus 225, over 450.
    int64_t t = static_cast<int64_t>(degrees) * 10 + tenths;
    if (t < 0) t = 0;
    // The modulo folds the last half sector back to 0: 350 degrees is 3500 tenths, 7225 / 450 is
    // 16, and the code is 0.
    return static_cast<uint32_t>(((2 * t + 225) / 450) % 16);
}

// Steps are 10 s up to 300, 30 s up to 1200 and 60 s beyond, rounded down: 95 s gives 8, which
// LOC_DecodeInterval turns into 90. Less than 10 s shares code 0 with 10 s.
uint32_t LOC_EncodeInterval(uint32_t seconds) {
    if (seconds < 10) return 0;
    if (seconds <= 300) return seconds / 10 - 1;
    if (seconds <= 1200) return (seconds - 300) / 30 + 29;
    if (seconds > 5280) return 127;
    return (seconds - 1200) / 60 + 59;
}

// The ranges join without a gap: code 29 is 300 s, 30 is 330, 59 is 1200, 60 is 1260 and 127 is
// 5280.
uint32_t LOC_DecodeInterval(uint32_t code) {
    if (code <= 29) return code * 10 + 10;
    if (code >= 60) return code * 60 - 2340;
    return code * 30 - 570;
}

// The report holds one reason, so the order of the tests is the priority: 0x12 gives 129, not 0.
uint32_t LOC_ReasonCode(uint32_t reasons) {
    if ((reasons & 0x01) != 0) return 2;
    if ((reasons & 0x10) != 0) return 129;
    if ((reasons & 0x02) != 0) return 0;
    if ((reasons & 0x08) != 0) return 21;
    if ((reasons & 0x40) != 0) return 130;
    return 20;
}

// The fields take 76 bits in a fixed order. An invalid position is encoded all the same and told
// apart only by the 7 in the three-bit field.
void LOC_EncodeShortReport(const GPS_Position* p, bool valid, uint32_t reason, uint8_t* out) {
    BitWriter w(out, LOC_SHORT_REPORT_BYTES);
    w.Put(0, 2);  // short location report
    w.Put(3, 2);  // time elapsed: not known
    const int32_t lon = Scaled(p->lon_degrees, p->lon_minutes, p->lon_minute_fraction,
                               p->lon_hemisphere == GPS_HEMISPHERE_WEST, 360.0, 25);
    const int32_t lat = Scaled(p->lat_degrees, p->lat_minutes, p->lat_minute_fraction,
                               p->lat_hemisphere == GPS_HEMISPHERE_SOUTH, 180.0, 24);
    w.Put(static_cast<uint32_t>(lon) & 0x1FFFFFFu, 25);
    w.Put(static_cast<uint32_t>(lat) & 0xFFFFFFu, 24);
    w.Put(valid ? 1 : 7, 3);
    w.Put(LOC_EncodeVelocity(p->speed_knots, p->speed_tenths), 7);
    w.Put(LOC_EncodeDirection(p->course_degrees, p->course_tenths), 4);
    w.Put(0, 1);  // additional data: reason for sending
    w.Put(reason & 0xFF, 8);
}

void LOC_RegisterSender(uint32_t key, LOC_SenderFn* sender) {
    g.sender = sender;
    // Clearing before the load keeps an earlier key's profile from surviving when the new one has
    // none.
    ClearProfile();
    if (key != 0 && sender != nullptr && LOC_LoadReportingProfile(&g.profile, key, 1, 1) != 0) {
        g.profile.emergency = 0;
        LOC_StopSession();
        if (!LOC_ConfigureReporting(&g.profile) || !StartDefault()) {
            SYSERR_Report(kErrConfigureProfile, SYSERR_HERE(), key, 0);
        }
        g.enabled = true;
        return;
    }
    LOC_StopSession();
    if (!LOC_ConfigureReporting(nullptr)) SYSERR_Report(kErrConfigureNone, SYSERR_HERE(), key, 0);
    g.enabled = false;
}

void LOC_SetReportReceiver(LOC_ReportReceiverFn* receiver) { g.receiver = receiver; }

bool LOC_IsReportingEnabled(void) { return g.enabled; }

void LOC_HandleRequest(const uint8_t* m, uint32_t length, uint32_t source) {
    if (m == nullptr || length < 1) return;
    const uint32_t type = m[0] >> 6;
    if (type == 0) {
        if (length < LOC_SHORT_REPORT_BYTES || g.receiver == nullptr) return;
        // The receiver gets a local copy, cut to the report's size and valid only during the call.
        uint8_t copy[LOC_SHORT_REPORT_BYTES];
        std::memcpy(copy, m, sizeof copy);
        g.receiver(copy, LOC_SHORT_REPORT_BYTES, source);
        return;
    }
    if (type != 1 || (m[0] & 0x02u) != 0) return;  // other types and responses
    // For example, 0x45 splits into type 1, extension 1, response bit 0 and low bit 1.
    const uint32_t extension = (m[0] >> 2) & 0x0Fu;
    if (length < NeededBytes(extension)) return;
    switch (extension) {
        case 1: {
            const uint32_t report_type = ((m[0] & 1u) << 1) | (m[1] >> 7);
            if (report_type != 3 || g.sender == nullptr) return;
            GPS_Position p;
            const bool valid = CurrentPosition(&p);
            uint8_t out[LOC_SHORT_REPORT_BYTES];
            LOC_EncodeShortReport(&p, valid, kReasonImmediate, out);
            Send(out, sizeof out, source, 0, 1);
            return;
        }
        case 5:
            BasicParameters(m, source);
            return;
        case 6: {
            // The first byte repeats type 1 and extension 6 with the response bit 0x02 set; the
            // other fixed answers do the same for their extensions.
            const uint8_t out[3] = {0x5A, 0x35, 0x80};
            Send(out, sizeof out, source, 0, 1);
            return;
        }
        case 7: {
            const uint8_t out[2] = {0x5E, 0x34};
            Send(out, sizeof out, source, 0, 1);
            return;
        }
        case 8: {
            const uint8_t out[4] = {0x62, 0x34, 0x01, 0x80};
            Send(out, sizeof out, source, 0, 1);
            return;
        }
        case 9: {
            const uint32_t interval = g.profile.periodicInterval;
            // Interval 0 means none and must bypass LOC_EncodeInterval, which would return 0, the
            // code for 10 s.
            AnswerParameters(0x66, 0, interval != 0 ? LOC_EncodeInterval(interval) : kNoIntervalCode, source);
            return;
        }
        case 10:
            EnableOrDisable(m, source);
            return;
        case 12: {
            const uint8_t out[2] = {0x72, 0x18};
            Send(out, sizeof out, source, 0, 1);
            return;
        }
        default:
            return;
    }
}

void LOC_SendReport(const LOC_Notice* notice, const GPS_Position* emergency) {
    if (g.sender == nullptr) {
        LOC_PostEvent(2);
        return;
    }
    // The notice is needed even with an emergency position, since its reasons are read below.
    const GPS_Position& p = emergency != nullptr ? *emergency : notice->position;
    const bool valid = p.fix_state == GPS_FIX_VALID && p.silent == 0;
    uint8_t out[LOC_SHORT_REPORT_BYTES];
    LOC_EncodeShortReport(&p, valid, LOC_ReasonCode(notice->reasons), out);
    Send(out, sizeof out, 0, 0, 0);
}

void LOC_RequestImmediateReport(uint32_t destination) {
    // LOC_HandleRequest reads these bytes as extension 1 with report type 3, the one type it
    // answers.
    const uint8_t out[2] = {0x45, 0x80};
    Request(out, sizeof out, destination, 0);
}

void LOC_RequestBasicParameters(uint32_t destination, uint32_t flag, uint32_t interval_s) {
    uint8_t out[3];
    BitWriter w(out, sizeof out);
    w.Put(0x54 >> 1, 7);
    // The ack bit is the inverse of flag: flag 0 asks the other unit to answer a success too.
    w.Put(flag == 0 ? 1 : 0, 1);
    w.Put(LOC_EncodeInterval(interval_s), 7);
    w.Put(3, 2);
    Request(out, sizeof out, destination, static_cast<uint8_t>(flag));
}

void LOC_RequestReportingEnable(uint32_t destination, uint32_t flag, uint32_t enable) {
    const uint8_t out[2] = {static_cast<uint8_t>(0x68 | (flag == 0 ? 1 : 0)),
                            static_cast<uint8_t>(enable != 0 ? 0x80 : 0x00)};
    Request(out, sizeof out, destination, static_cast<uint8_t>(flag));
}

LOC_SenderFn* LOC_GetSenderForTest(void) { return g.sender; }

void LOC_LipResetForTest(void) {
    g = State{};
    ClearProfile();
}

}  // extern "C"
