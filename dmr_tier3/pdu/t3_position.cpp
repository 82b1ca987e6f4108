/*
 * Turns a position and link-quality figures into a pair of link-control blocks and queues them in
 * layer 2 as embedded LCs. A trigger fixes the report kind, flags and signal figures in the shared
 * state `g`, sends the first report and registers a GPS client, whose notices then repeat the
 * report with each new position. Signal samples, a cached quality record, an address list and a
 * parameter record feed the same state. What arrives in another task is copied into a call message
 * and stored in the "CP task". A trigger has to come before any send, because a send without a
 * kind is refused.
 */
#include "dmr_tier3/pdu/t3_position.h"

#include <cstring>

#include "callproc/core/cp_services.h"
#include "data_services/ds_value_listener.h"
#include "dmr/l2/dmr_l2_ops.h"
#include "dmr_tier3/pdu/t3_lc.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_trace.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "location/gps/gps_clients.h"
#include "pers/pers_requests.h"
#include "signalling/stun/sig_stun.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_network.h"

namespace {
// The reports follow every fix, its loss and the receiver falling silent.
constexpr uint32_t kPositionTriggers = GPS_TRIG_PERIODIC | GPS_TRIG_VALIDITY | GPS_TRIG_SILENT;


constexpr uint32_t kErrUnknownKind = 239;
constexpr uint32_t kErrNoKind = 303;
constexpr uint32_t kErrReversedTime = 512;

constexpr uint16_t kNoRssi = 0xFFFF;
constexpr uint32_t kBerValidMax = 10000;
// The test is made before adding a sample and passes only above 32, so an average can cover 33
// samples before it starts afresh.
constexpr uint32_t kRestartAfter = 32;
// A sample 9999 ms old still counts; at 10000 ms the level falls to 0 and the error rate becomes
// unknown.
constexpr uint64_t kSampleFreshMs = 9999;
constexpr uint16_t kBerUnknown = 1001;
// A second marking of an unknown rate, possible in a cached record; BuildKind3 tests for it beside
// 1001, while BuildKind2 reaches 1001 by its cap.
constexpr uint16_t kBerUnknownWord = 0xF0FF;
constexpr uint8_t kFid58 = 0x58;
constexpr uint32_t kLinkModeNoRssi = 3;
constexpr uint32_t kModeDefaultPosition = 1;

// The quality values a report carries.
struct Values {
    // Stays 0 in quality mode; otherwise it comes from the cached record, and only its lowest bit
    // is sent.
    uint8_t a;
    uint8_t rssiLevel;
    uint8_t c;
    uint8_t d;
    uint8_t e;
    uint16_t ber;  // tenths of a percent, 1001 unknown
    uint16_t f;
};

// Everything the reports are built from. The samples, the trigger's settings and the records live
// side by side, and stopping the reports clears only the client handle.
struct State {
    // Samples.
    int32_t rssiSum;
    uint32_t rssiCount;
    uint16_t rssiAverage;  // tenths of a dBm (two's complement), 0xFFFF none
    uint64_t rssiTime;
    uint32_t berSum;
    uint32_t berCount;
    uint32_t berAverage;  // hundredths of a percent
    uint64_t berTime;
    // Derived at the last trigger.
    uint8_t rssiLevel;
    uint16_t ber;
    // Quality mode and the values it takes from elsewhere.
    uint8_t qualityMode;
    uint32_t qualityValue;
    uint32_t dsValue;     // from the radio data services' listener
    uint16_t cpValue;     // from call processing
    uint8_t battery;      // posted back by the "PERS task"
    // The report as the last trigger set it.
    uint32_t kind;
    uint8_t value;
    uint32_t linkMode;
    // Only bit 0 is sent, and inverted: a set bit goes out as 0.
    uint32_t flag;
    // Carried from the trigger's context into each repeated report's context; the builders here do
    // not encode it.
    uint32_t word;
    uint32_t client;  // position client handle, 0 none
    void (*endHook)(void);
    // Records.
    T3_QualityRecord cache;
    // Guards every read of the cache: while false, getters return zeros whatever the record still
    // holds.
    bool cacheValid;
    // Bit 0 selects the fixed default position, which also lets reports go out without a receiver.
    uint32_t posMode;
    uint32_t addresses[T3_ADDRESS_LIST_ENTRIES];
    uint8_t params[T3_PARAMS_BYTES];
};
State g{};

// What the status reporting was handed, for tests.
struct Handed {
    uint32_t radioStatuses;
    uint32_t statusPdus;
    uint8_t radioStatus[T3_QUALITY_RECORD_BYTES];
    uint8_t statusPdu[T3_PARAMS_BYTES];
};
Handed g_handed{};

// The fixed default position (mode bit 0): 0°0.0000'N 0°0.0000'E with a
// fix.
GPS_Position DefaultPosition() {
    GPS_Position p{};
    p.sentence_kind = 1;
    p.rmc_valid = 1;
    p.fix_state = GPS_FIX_VALID;
    p.lat_hemisphere = GPS_HEMISPHERE_NORTH;
    p.lon_hemisphere = GPS_HEMISPHERE_EAST;
    return p;
}
const GPS_Position kDefaultPosition = DefaultPosition();

// Writes `width` bits of value at LC bit `first` (bit 1 is the top bit of
// byte 0).
void Put(uint8_t* lc, uint32_t first, uint32_t width, uint32_t value) {
    // Goes from the value's top bit down, so value 4 in 6 bits at bit 3 gives byte 0 = 0x04. Zeros
    // are written as well as ones, so a field can be overwritten. Bits of value above `width` are
    // dropped silently, which is why callers cap what could overflow.
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t bit = first - 1 + i;
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
        if ((value >> (width - 1 - i)) & 1u) lc[bit / 8] |= mask;
        else lc[bit / 8] &= static_cast<uint8_t>(~mask);
    }
}

// Clears the whole block, so it must run before any other field is put; it also marks the block as
// filled.
void Head(T3_LcBlock* b, uint32_t flco, uint8_t fid) {
    std::memset(b->lc, 0, sizeof b->lc);
    Put(b->lc, 3, 6, flco);
    Put(b->lc, 9, 8, fid);
    b->kind = T3_LC_BLOCK_FILLED;
}

uint32_t Min(uint32_t v, uint32_t cap) { return v < cap ? v : cap; }

uint8_t RssiLevel(uint64_t now) {
    // Level 0 stands for no sample, no measurement or a stale one, as well as for a signal too
    // weak to rate.
    if (g.rssiCount == 0 || g.rssiAverage == kNoRssi || now - g.rssiTime > kSampleFreshMs) return 0;
    // An average of -1000 (-100.0 dBm) gives -999 / 10 = -99 and so level 21. The steps run from
    // -119 (1) to -58 (62), and anything stronger is 63, the most that fits the 6-bit field. The
    // cast restores the sign that the unsigned storage hides.
    const int32_t d = (static_cast<int16_t>(g.rssiAverage) + 1) / 10;  // toward zero
    if (d < -119) return 0;
    if (d <= -58) return static_cast<uint8_t>(d + 120);
    return 63;
}

uint16_t BerTenths(uint64_t now) {
    if (g.berCount == 0 || now - g.berTime > kSampleFreshMs) return kBerUnknown;
    // Hundredths become tenths: an average of 250 (2.5 %) gives 25. The cap makes an oversized raw
    // value read as unknown.
    return static_cast<uint16_t>(Min(g.berAverage / 10, kBerUnknown));
}

Values CurrentValues() {
    Values v{};
    // In quality mode the radio's own measurements are used, with the signal level and error rate
    // as the last trigger left them; otherwise the cached record supplies everything. With
    // neither, all values are 0 except the error rate, which must say unknown, since 0 would claim
    // an error-free link.
    if (g.qualityMode != 0) {
        v.rssiLevel = g.rssiLevel;
        v.ber = g.ber;
        v.c = static_cast<uint8_t>(Min(g.dsValue, 15));
        v.d = static_cast<uint8_t>(g.cpValue & 0x0F);
        v.e = g.battery;
        return v;
    }
    if (!g.cacheValid) {
        v.ber = kBerUnknown;
        return v;
    }
    const T3_QualityRecord& r = g.cache;
    v.a = r.valueA;
    v.rssiLevel = static_cast<uint8_t>(Min(r.rssiLevel, 63));
    v.c = static_cast<uint8_t>(Min(r.valueC, 15));
    v.d = static_cast<uint8_t>(r.valueD & 0x0F);
    v.e = r.valueE;
    v.ber = r.ber;
    v.f = r.valueF;
    return v;
}

// The members every FID-0x58 report shares.
struct Common {
    uint8_t a, fix, b, north, east, speed, notFlag, age, direction;
};

// Reduces a position to the small fields the builders share. A hemisphere that is not set counts
// as south but as east, because one test asks for north and the other for not west.
Common CommonOf(const GPS_Position& p, uint32_t flag, const Values& v, uint64_t now) {
    Common c{};
    c.a = v.a & 1;
    c.fix = p.fix_state == GPS_FIX_VALID ? 1 : 0;
    c.b = g.value != 0 ? 1 : 0;
    c.north = p.lat_hemisphere == GPS_HEMISPHERE_NORTH ? 1 : 0;
    c.east = p.lon_hemisphere != GPS_HEMISPHERE_WEST ? 1 : 0;
    // Knots, capped at 126 so that the value fits 7 bits; negative speeds become 0.
    c.speed = static_cast<uint8_t>(p.speed_knots <= 0 ? 0 : Min(static_cast<uint32_t>(p.speed_knots), 126));
    c.notFlag = (flag & 1) != 0 ? 0 : 1;
    // Without a fix the fix time means nothing, so the oldest class, 3, is sent.
    c.age = c.fix != 0 ? T3_AgeClass(static_cast<uint32_t>(p.fix_time_ms >> 32), static_cast<uint32_t>(p.fix_time_ms),
                                     static_cast<uint32_t>(now >> 32), static_cast<uint32_t>(now))
                       : 3;
    const uint32_t course = p.course_degrees < 0 ? 0 : static_cast<uint32_t>(p.course_degrees);
    c.direction = T3_DirectionCode(course);
    return c;
}

// The first LC of FLCO 5 and 6: the position to a fifth of a ten-thousandth
// of a minute.
void LongPosition(T3_LcBlock* b, uint32_t flco, const GPS_Position& p, const Common& c) {
    Head(b, flco, kFid58);
    Put(b->lc, 17, 1, 0);
    Put(b->lc, 18, 1, c.a);
    Put(b->lc, 19, 1, c.fix);
    Put(b->lc, 20, 1, c.b);
    Put(b->lc, 21, 1, c.north);
    Put(b->lc, 22, 1, c.east);
    Put(b->lc, 23, 7, p.lat_degrees);
    Put(b->lc, 30, 6, p.lat_minutes);
    // The fraction goes in steps of five: 4567 gives 913, and the largest, 9999, gives 1999, which
    // fits 11 bits.
    Put(b->lc, 36, 11, p.lat_minute_fraction / 5u);
    Put(b->lc, 47, 8, p.lon_degrees);
    Put(b->lc, 55, 6, p.lon_minutes);
    Put(b->lc, 61, 11, p.lon_minute_fraction / 5u);
}

// The shorter position form: the fraction is divided by 10, so 9999 gives 999 and fits 10 bits. No
// quality values are carried. Bits 17-18 tell the two blocks apart, 0 in the first and 1 in the
// second.
void BuildKind1(const GPS_Position& p, const Common& c, T3_LcBlock* first, T3_LcBlock* second) {
    Head(first, 4, kFid58);
    Put(first->lc, 17, 2, 0);
    Put(first->lc, 19, 1, c.fix);
    Put(first->lc, 20, 1, c.north);
    Put(first->lc, 21, 7, p.lat_degrees);
    Put(first->lc, 28, 6, p.lat_minutes);
    Put(first->lc, 34, 10, p.lat_minute_fraction / 10u);
    Put(first->lc, 44, 1, c.east);
    Put(first->lc, 45, 8, p.lon_degrees);
    Put(first->lc, 53, 6, p.lon_minutes);
    Put(first->lc, 59, 10, p.lon_minute_fraction / 10u);
    Head(second, 4, kFid58);
    Put(second->lc, 17, 2, 1);
    Put(second->lc, 19, 1, c.fix);
    Put(second->lc, 20, 9, p.course_degrees < 0 ? 0u : static_cast<uint32_t>(p.course_degrees));
    // Knots to whole km/h: 50 gives 92, and the capped 126 gives 233, which still fits 8 bits.
    Put(second->lc, 29, 8, c.speed * 1852u / 1000u);
}

// Both blocks share an FLCO, so bit 17 tells them apart: LongPosition writes 0 there and the
// second block writes 1. The fields common to both stand at the same bits, 18 to 20.
void BuildKind2(const GPS_Position& p, const Common& c, const Values& v, T3_LcBlock* first, T3_LcBlock* second) {
    LongPosition(first, 5, p, c);
    Head(second, 5, kFid58);
    Put(second->lc, 17, 1, 1);
    Put(second->lc, 18, 1, c.a);
    Put(second->lc, 19, 1, c.fix);
    Put(second->lc, 20, 1, c.b);
    Put(second->lc, 21, 6, c.direction);
    Put(second->lc, 27, 7, c.speed);
    Put(second->lc, 34, 6, v.rssiLevel);
    Put(second->lc, 40, 4, Min(v.c, 15));
    Put(second->lc, 44, 4, v.d);
    // Steps of five, rounded up: 83 gives 17, 100 gives 20, and 1 still gives 1, so only a true 0
    // is sent as 0.
    Put(second->lc, 48, 5, Min((v.e + 4u) / 5u, 20));
    Put(second->lc, 53, 1, 1);
    Put(second->lc, 54, 1, c.notFlag);
    Put(second->lc, 55, 2, c.age);
    Put(second->lc, 57, 10, Min(v.ber, kBerUnknown));
}

// Pairs like BuildKind2 but under FLCO 6, with altitude added and the error rate in coarser units.
void BuildKind3(const GPS_Position& p, const Common& c, const Values& v, T3_LcBlock* first, T3_LcBlock* second) {
    LongPosition(first, 6, p, c);
    Head(second, 6, kFid58);
    Put(second->lc, 17, 1, 1);
    Put(second->lc, 18, 1, c.a);
    Put(second->lc, 19, 1, c.fix);
    Put(second->lc, 20, 1, c.b);
    Put(second->lc, 21, 6, c.direction);
    Put(second->lc, 27, 7, c.speed);
    // Link mode 3, given to the trigger, sends level 0 whatever was measured or cached.
    Put(second->lc, 34, 6, g.linkMode == kLinkModeNoRssi ? 0u : v.rssiLevel);
    Put(second->lc, 40, 1, c.notFlag);
    // Only 0 to 255 m can be expressed: heights below zero go as 0 and greater ones as 255.
    Put(second->lc, 41, 8, p.altitude_m <= 0 ? 0u : Min(static_cast<uint32_t>(p.altitude_m), 255));
    Put(second->lc, 49, 2, c.age);
    Put(second->lc, 53, 10, v.f <= 1000 ? v.f : 0u);
    // An unknown rate stays unknown; a known one goes in whole percent.
    const uint32_t ber = (v.ber == kBerUnknown || v.ber == kBerUnknownWord) ? kBerUnknown : Min(v.ber / 10u, kBerUnknown);
    // The unknown markers had to be caught before dividing: 1001 / 10 would give 100 and pass for
    // a known 100 %. A known 25 (2.5 %) goes as 2.
    Put(second->lc, 63, 10, ber);
}

// Hands over both blocks together, even when the second is absent, as in the GPS info report.
// Tracing is left out in quality mode, and an absent block is not traced.
void Queue(const T3_LcBlock& first, const T3_LcBlock& second) {
    DMR_L2EmbeddedLc lcs[2]{};
    const T3_LcBlock* blocks[2] = {&first, &second};
    for (uint32_t i = 0; i < 2; ++i) {
        lcs[i].kind = blocks[i]->kind;
        std::memcpy(lcs[i].lc, blocks[i]->lc, sizeof lcs[i].lc);
    }
    DMR_L2QueueEmbeddedLc(&lcs[0], &lcs[1]);
    if (g.qualityMode != 0) return;
    for (const T3_LcBlock* b : blocks) {
        if (b->kind == T3_LC_BLOCK_FILLED) T3_TraceEsTxData(TRK_GetControlChannel(), b->lc, T3_LC_BYTES);
    }
}

// ---- call-messages

void StoreBattery(uint8_t level) {
    // Answered in the "PERS task": the level comes back to the "CP task".
    void* p = OS_AllocCallMsg(OS_TASK_CP, [](void* payload) { g.battery = *static_cast<uint8_t*>(payload); }, 1);
    std::memcpy(p, &level, 1);
    OS_SendCallMsg(OS_TASK_CP);
}

// Only posts the value on, so that `g.dsValue` is written in the "CP task", where the reports read
// it.
void OnDataServicesValue(uint32_t value) {
    // Heard in the "PERS task".
    void* p = OS_AllocCallMsg(OS_TASK_CP, [](void* payload) { std::memcpy(&g.dsValue, payload, sizeof g.dsValue); },
                              sizeof value);
    std::memcpy(p, &value, sizeof value);
    OS_SendCallMsg(OS_TASK_CP);
}

// A repeated report takes only the position from the notice; flag and word come from the last
// trigger. The signal level and error rate are not derived again either.
void SendUpdate(void* payload) {
    T3_PosReportContext context{};
    std::memcpy(&context.position, payload, sizeof context.position);
    context.flag = g.flag;
    context.word = g.word;
    T3_PosReportSend(&context);
}

void OnPositionUpdate(const GPS_ClientNotice* notice) {
    if (notice == nullptr) return;
    const GPS_Position* position = &notice->position;
    void* p = OS_AllocCallMsg(OS_TASK_CP, SendUpdate, sizeof *position);
    std::memcpy(p, position, sizeof *position);
    OS_SendCallMsg(OS_TASK_CP);
}

// The acquisition state is read when the message runs, not when the record was posted. States 9,
// 11 and 12 take a record, the listed others drop the cache, and the rest leave it alone.
void StoreCache(void* payload) {
    switch (TRK_GetAcqState()) {
        case 9:
        case 11:
        case 12: {
            T3_QualityRecord r{};
            std::memcpy(&r, payload, sizeof r);
            // A record not marked for acceptance is ignored, and an earlier valid one stays in
            // use.
            if (r.accept == 0) return;
            g.cache = r;
            g.cacheValid = true;
            return;
        }
        case 0:
        case 1:
        case 2:
        case 3:
        case 8:
        case 10:
            g.cacheValid = false;
            return;
        default:
            return;
    }
}

void StoreAddresses(void* payload) { std::memcpy(g.addresses, payload, sizeof g.addresses); }
void StoreParams(void* payload) { std::memcpy(g.params, payload, sizeof g.params); }

// Copies the value into the message before returning, so the caller's buffer need not outlive the
// call. The stored copy changes only once the "CP task" runs the message.
void Post(OS_CallFunction* run, const void* value, uint32_t size) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, run, size);
    std::memcpy(p, value, size);
    OS_SendCallMsg(OS_TASK_CP);
}

// Maps the configured number to a kind. An unknown number is reported and still yields a usable
// kind, so a report goes out regardless.
uint32_t KindOf(uint32_t configured) {
    switch (configured) {
        case 0:
            return T3_POS_KIND_FLCO4;
        case 1:
            return T3_POS_KIND_FLCO5;
        case 2:
            return T3_POS_KIND_FLCO6;
        case 3:
            return T3_POS_KIND_GPS_INFO;
        default:
            SYSERR_Report(kErrUnknownKind, SYSERR_HERE(), configured, 0);
            return T3_POS_KIND_GPS_INFO;
    }
}

}  // namespace

extern "C" {

void T3_PosReportSend(const T3_PosReportContext* context) {
    if (context == nullptr) return;
    if (g.qualityMode != 0) {
        // The answer comes back later as a call message, so this report carries the level from an
        // earlier answer, or 0 before the first one.
        PERS_PostBatteryLevelQuery(StoreBattery);
        g.cpValue = CP_GetListenedValue();
    }
    const uint64_t now = OS_GetTimeMs();
    const Values v = CurrentValues();
    const GPS_Position& p = context->position;
    const Common c = CommonOf(p, context->flag, v, now);
    T3_LcBlock first{T3_LC_BLOCK_ABSENT, {}};
    T3_LcBlock second{T3_LC_BLOCK_ABSENT, {}};
    switch (g.kind) {
        case T3_POS_KIND_FLCO4:
            BuildKind1(p, c, &first, &second);
            break;
        case T3_POS_KIND_FLCO5:
            BuildKind2(p, c, v, &first, &second);
            break;
        case T3_POS_KIND_FLCO6:
            BuildKind3(p, c, v, &first, &second);
            break;
        case T3_POS_KIND_GPS_INFO: {
            // Built from the position alone; `second` stays absent.
            const T3_LcGpsInfo info{0, 8, 0, GPS_PositionErrorCode(&p), GPS_EncodeLongitude25(&p),
                                    GPS_EncodeLatitude24(&p)};
            T3_EncodeGpsInfoLc(&info, &first);
            break;
        }
        // Reached when no trigger has run yet, since KindOf never yields 0; nothing is queued.
        case 0:
            SYSERR_Report(kErrNoKind, SYSERR_HERE(), g.kind, 0);
            return;
        default:
            SYSERR_Report(kErrUnknownKind, SYSERR_HERE(), g.kind, 0);
            return;
    }
    Queue(first, second);
}

void T3_PosReportTrigger(uint32_t mode, uint8_t value, uint32_t reportKind, const T3_PosReportContext* context,
                         bool force) {
    if (context == nullptr) return;
    // While a client is registered, further triggers are ignored, and so is one without a
    // receiver. `force` passes both tests: it renews the settings and sends at once.
    if (!force && (g.client != 0 || !GPS_IsAvailable())) return;
    g.kind = KindOf(reportKind);
    g.value = value;
    g.linkMode = mode;
    g.flag = context->flag;
    g.word = context->word;
    const uint64_t now = OS_GetTimeMs();
    // Derived before the send below, which reads both values in quality mode.
    g.rssiLevel = RssiLevel(now);
    g.ber = BerTenths(now);
    T3_PosReportSend(context);
    // An existing client is kept on a forced trigger, so repeats are not registered twice.
    if (g.client == 0) g.client = GPS_AddPositionClient(OnPositionUpdate, kPositionTriggers, 0);
}

// May be called repeatedly; the cleared handle also lets the next unforced trigger through.
void T3_PosReportStop(void) {
    if (g.client != 0) GPS_RemovePositionClient(g.client);
    g.client = 0;
}

void T3_PosReportEnd(void) {
    // Stops first, so a hook that triggers a new report finds no client and registers one.
    T3_PosReportStop();
    if (g.endHook != nullptr) g.endHook();
}

void T3_SetPosReportEndHook(void (*hook)(void)) { g.endHook = hook; }

void T3_PosReportStartOnTx(const GPS_Position* position) {
    if (position == nullptr) return;
    T3_PosReportContext context{};
    context.position = *position;
    // With the fixed default position a report goes out without a receiver.
    T3_PosReportTrigger(0, 0, T3_GetReportKindOnTx(), &context, (g.posMode & kModeDefaultPosition) != 0);
}

bool T3_PosReportOption(void) { return g.qualityMode != 0; }

void T3_AddRssiSample(uint16_t rssi) {
    if (g.qualityMode != 0 && rssi != kNoRssi) {
        // Sum and count restart together, so the average follows recent signal instead of the
        // whole past.
        if (g.rssiCount > kRestartAfter) {
            g.rssiSum = 0;
            g.rssiCount = 0;
        }
        g.rssiSum += static_cast<int16_t>(rssi);
        ++g.rssiCount;
        // The count is cast to signed because dividing a negative sum by an unsigned count would
        // turn the sum into a huge positive number. For example, -2000 over 2 samples gives -1000,
        // or -100.0 dBm.
        g.rssiAverage = static_cast<uint16_t>(static_cast<int16_t>(g.rssiSum / static_cast<int32_t>(g.rssiCount)));
    } else {
        // Outside quality mode the latest sample stands unaveraged. The "no measurement" value
        // also lands here, and RssiLevel turns it into 0.
        g.rssiAverage = rssi;
        ++g.rssiCount;
    }
    g.rssiTime = OS_GetTimeMs();
}

void T3_AddBerSample(uint32_t ber) {
    // Only rates up to 10000 (100 %) enter the average; a larger value replaces it as it is.
    if (g.qualityMode != 0 && ber <= kBerValidMax) {
        if (g.berCount > kRestartAfter) {
            g.berSum = 0;
            g.berCount = 0;
        }
        g.berSum += ber;
        ++g.berCount;
        g.berAverage = g.berSum / g.berCount;
    } else {
        g.berAverage = ber;
        ++g.berCount;
    }
    g.berTime = OS_GetTimeMs();
}

void T3_SetQualityMode(uint8_t on, uint32_t value) {
    g.qualityValue = value;
    g.qualityMode = on != 0 ? 1 : 0;
    // Turning the mode off replaces the listener with one that has no function, so no further
    // values are asked for.
    const DS_ValueListener listener = on != 0 ? DS_ValueListener{value, OnDataServicesValue}
                                              : DS_ValueListener{0xFFFFFFFFu, nullptr};
    DS_SetValueListener(&listener);
}

void T3_ClearQualityMode(void) { T3_SetQualityMode(0, 0xFFFFFFFFu); }

void T3_GetPosition(GPS_Position* out) {
    if (out == nullptr) return;
    if ((g.posMode & kModeDefaultPosition) == 0) {
        GPS_GetPosition(out);
        return;
    }
    *out = kDefaultPosition;
    const uint64_t now = OS_GetTimeMs();
    // Stamped with the current time, so the fixed position always passes as fresh, age class 0,
    // when reported straight away.
    out->sentence_time_ms = now;
    out->fix_time_ms = now;
}

// Needs 80 readable bytes. Posting does not ensure storing: StoreCache decides by the acquisition
// state and the record's accept mark.
void T3_PosCachePost(const void* record80) {
    if (record80 != nullptr) Post(StoreCache, record80, T3_QUALITY_RECORD_BYTES);
}

void T3_PosCacheGet(void* out80) {
    if (out80 == nullptr) return;
    if (g.cacheValid) std::memcpy(out80, &g.cache, T3_QUALITY_RECORD_BYTES);
    else std::memset(out80, 0, T3_QUALITY_RECORD_BYTES);
}

uint8_t T3_PosCacheByte10(void) { return g.cacheValid ? g.cache.byte10 : 0; }

// Drops the cached record even if the mode is unchanged, so quality values are missing until a new
// record is accepted.
void T3_SetPosMode(uint32_t mode) {
    g.posMode = mode;
    g.cacheValid = false;
}

uint32_t T3_GetPosMode(void) { return g.posMode; }

// The network flag is required in every case; after it, either a receiver or the fixed default
// position is enough.
bool T3_PosAllowed(void) {
    if (TRK_IsNetFlag62Set() == 0) return false;
    if (GPS_IsAvailable()) return true;
    return (g.posMode & kModeDefaultPosition) != 0;
}

// Takes two 64-bit millisecond times in halves. 1999 ms gives 0, 2000 gives 1, 10000 gives 2, and
// 100000 gives 3. Times in reverse order are reported and classed as oldest, since the unsigned
// difference would wrap.
uint8_t T3_AgeClass(uint32_t earlierHigh, uint32_t earlierLow, uint32_t laterHigh, uint32_t laterLow) {
    const uint64_t earlier = uint64_t{earlierHigh} << 32 | earlierLow;
    const uint64_t later = uint64_t{laterHigh} << 32 | laterLow;
    if (later < earlier) {
        SYSERR_Report(kErrReversedTime, SYSERR_HERE(), laterLow, earlierLow);
        return 3;
    }
    const uint64_t age = later - earlier;
    if (age < 2000) return 0;
    if (age < 10000) return 1;
    if (age <= 99999) return 2;
    return 3;
}

uint8_t T3_DirectionCode(uint32_t bearing) {
    // Bearings fall into 6-degree sectors centred on multiples of six: 357 to 2 give 0, 3 to 8
    // give 1, and 356 gives 59. The four diagonals lie on sector edges (45 would give 8, centred
    // on 48), so they have exact codes of their own, 60 to 63.
    switch (bearing) {
        case 45:
            return 60;
        case 135:
            return 61;
        case 225:
            return 62;
        case 315:
            return 63;
        default:
            return static_cast<uint8_t>(((bearing + 3) % 360) / 6);
    }
}

// Replaces the whole list, so the caller must supply every entry and fill unused ones with 0.
void T3_SetAddressList16(const uint32_t* addresses16) {
    if (addresses16 != nullptr) Post(StoreAddresses, addresses16, sizeof g.addresses);
}

bool T3_InAddressList16(uint32_t address) {
    // Unused entries hold 0, which is no address.
    if (address == 0) return false;
    for (const uint32_t a : g.addresses) {
        if (a == address) return true;
    }
    return false;
}

void T3_ParamsPost(const void* record184) {
    if (record184 != nullptr) Post(StoreParams, record184, sizeof g.params);
}

// Returns what the "CP task" last stored; a record posted just before may not be in it yet.
void T3_ParamsGet(uint8_t* out184) {
    if (out184 != nullptr) std::memcpy(out184, g.params, sizeof g.params);
}

// Setting the mode also marks the emptied cache invalid. Running reports and collected samples are
// left as they are.
void T3_PosInit(uint32_t mode, uint32_t defaultLevel) {
    std::memset(g.params, 0, sizeof g.params);
    g.cache = T3_QualityRecord{};
    T3_SetProtocolLevelDefault(defaultLevel);
    T3_SetPosMode(mode);
}

bool T3_IsStunned(void) { return SIG_IsStunned(); }

bool T3_LevelAtLeast3AndAbove99(uint8_t status) { return T3_ProtocolLevelAtLeast3() && status > 99; }

// The test copy is taken at once and unconditionally, while the cache may later refuse the same
// record.
void T3_PostRadioStatus(const void* radioStatus80) {
    if (radioStatus80 == nullptr) return;
    ++g_handed.radioStatuses;
    std::memcpy(g_handed.radioStatus, radioStatus80, sizeof g_handed.radioStatus);
    T3_PosCachePost(radioStatus80);
}

void T3_PostStatusPdu(const void* statusPdu184) {
    if (statusPdu184 == nullptr) return;
    ++g_handed.statusPdus;
    std::memcpy(g_handed.statusPdu, statusPdu184, sizeof g_handed.statusPdu);
    T3_ParamsPost(statusPdu184);
}

// Clears the same records as T3_PosInit but leaves the protocol level default alone.
void T3_ResetStatusReportState(uint32_t optionBits) {
    std::memset(g.params, 0, sizeof g.params);
    g.cache = T3_QualityRecord{};
    T3_SetPosMode(optionBits);
}

void T3_PositionForgetForTest(void) {
    // The client must be removed before the state is cleared, because the handle would be lost
    // with it and the notices would go on.
    if (g.client != 0) GPS_RemovePositionClient(g.client);
    g = State{};
    g_handed = Handed{};
}

uint32_t T3_RadioStatusForTest(uint8_t* out80) {
    if (out80 != nullptr) std::memcpy(out80, g_handed.radioStatus, sizeof g_handed.radioStatus);
    return g_handed.radioStatuses;
}

void T3_StatusHandedResetForTest(void) { g_handed = Handed{}; }

uint32_t T3_StatusPduForTest(uint8_t* out184) {
    if (out184 != nullptr) std::memcpy(out184, g_handed.statusPdu, sizeof g_handed.statusPdu);
    return g_handed.statusPdus;
}
}
