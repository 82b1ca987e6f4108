// GPS receiver model.
#include "board/gps_receiver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "board/board_control.h"
#include "board/board_devices.h"
#include "kernel_internal.h"
#include "plat/hooks.h"
#include "plat/kernel.h"


namespace plat {
namespace {

// Simulates a GPS receiver on a UART channel. A latch write leads through CheckPower to PowerOn or
// PowerOff, and power-on starts a chain of timed events in which Epoch sends text made from the
// scenario and then books the next one. Bytes from the radio are gathered by OnByte into UBX
// frames, checked by rebuilding them, and passed to HandleFrame, which records, stores and answers
// through Send. Both directions share the generation counter, which makes timers booked in an
// earlier power or sleep state do nothing. Reset fills in the aiding data and leaves the receiver
// unpowered until Attach or a later latch write looks at the supply again.
constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadiusM = 6371000.0;
constexpr double kMetresPerSecondPerKnot = 0.514444;
constexpr uint8_t kSync1 = 0xB5, kSync2 = 0x62;
constexpr size_t kMaxPayload = 1024;  // longer frames are dropped
constexpr uint8_t kClassRxm = 0x02, kClassAck = 0x05, kClassCfg = 0x06, kClassMon = 0x0A,
                  kClassAid = 0x0B;
// Satellites in use, in this order (GPS numbers; GLONASS adds 64).
constexpr unsigned kPrns[12] = {2, 5, 7, 9, 13, 15, 18, 21, 24, 26, 29, 30};

void Log(const std::string& text) { PLAT_BootLog(("gps receiver: " + text).c_str()); }

std::string Hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

// Writes low byte first into bytes that already exist, so the string must be at least at + 4 long;
// 2400 (0x960) becomes 60 09 00 00.
void PutU32(std::string& s, size_t at, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

void PutU16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
}

uint32_t U32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // The inner cast to uint8_t matters where char is signed: a byte such as 0x80 would otherwise
    // extend its sign and set all the higher bits of the result.
    for (unsigned i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}

// The receiver's own aiding data: almanacs of every satellite, ephemerides
// of those in use, a health/UTC/ionosphere block.
std::string MadeAlmanac(unsigned sv) {
    std::string p(40, '\0');
    PutU32(p, 0, sv);
    PutU32(p, 4, 2400);
    // Satellite and word index both go into the value, so a mixed-up answer can be told apart:
    // satellite 5, word 2 holds 0x00A10502.
    for (unsigned w = 0; w < 8; ++w) PutU32(p, 8 + 4 * w, 0x00A10000u + sv * 0x100 + w);
    return p;
}

std::string MadeEphemeris(unsigned sv) {
    // 104 bytes are two leading words and 24 data words: 8 + 24 * 4.
    std::string p(104, '\0');
    PutU32(p, 0, sv);
    PutU32(p, 4, 0x00E10000u + sv);
    for (unsigned w = 0; w < 24; ++w) PutU32(p, 8 + 4 * w, 0x00E20000u + sv * 0x100 + w);
    return p;
}

std::string MadeHui() {
    std::string p(72, '\0');
    PutU32(p, 0, 0xFFFFFFFFu);  // every satellite healthy
    for (size_t i = 4; i < 72; ++i) p[i] = static_cast<char>(i * 7);
    return p;
}

// ddmm.mmmmm / dddmm.mmmmm of an absolute value in degrees.
std::string Coordinate(double degrees, int degree_digits) {
    // Rounding happens once, in units of 0.00001 minute, before degrees and minutes are split.
    // Rounding the minutes alone could print 60.00000 instead of carrying into the degrees. 51.5
    // gives 309000000, which splits into 51 and 3000000 and prints as 5130.00000. The sign is lost
    // here; the caller supplies the hemisphere letter.
    const long long total = std::llround(std::fabs(degrees) * 60.0 * 100000.0);
    const long long deg = total / 6000000, rem = total % 6000000;
    char b[32];
    std::snprintf(b, sizeof b, "%0*lld%02lld.%05lld", degree_digits, deg, rem / 100000, rem % 100000);
    return b;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// Accepts the text only if strtod consumes all of it and the value is finite, so "12x", "nan" and
// an overflowing "1e999" are refused. *out is untouched on failure.
bool Number(const std::string& text, double* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool CheckPoint(const GpsTrackPoint& p, std::string* error, const std::string& where) {
    // The comparisons are written as negated "in range" tests so that a NaN, for which each
    // comparison is false, is refused as well.
    if (!(std::fabs(p.lat) < 90.0) || !(std::fabs(p.lon) <= 180.0)) {
        *error = where + "latitude must lie within -90..90 (exclusive) and longitude within -180..180";
        return false;
    }
    if (!(std::fabs(p.alt) < 100000.0)) {
        *error = where + "altitude out of range (metres, |alt| < 100000)";
        return false;
    }
    return true;
}

}  // namespace

bool ParseGpsFixed(const std::string& text, GpsTrackPoint* point, std::string* error) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, ',')) parts.push_back(Trim(part));
    // getline yields no empty piece after a final comma, so "51,0," would pass as two parts. The
    // added empty part makes it three, and Number then refuses the empty altitude.
    if (!text.empty() && text.back() == ',') parts.push_back("");
    GpsTrackPoint p;
    p.alt = 0;
    if ((parts.size() != 2 && parts.size() != 3) || !Number(parts[0], &p.lat) || !Number(parts[1], &p.lon) ||
        (parts.size() == 3 && !Number(parts[2], &p.alt))) {
        *error = "not LAT,LON[,ALT] in degrees and metres: " + text;
        return false;
    }
    if (!CheckPoint(p, error, "")) return false;
    *point = p;
    return true;
}

// Points collect in a local vector that is moved to the caller only at the end, so a bad line
// leaves the caller's track as it was.
bool ParseGpsTrack(const std::string& text, std::vector<GpsTrackPoint>* track, std::string* error) {
    std::vector<GpsTrackPoint> out;
    std::istringstream in(text);
    std::string line;
    unsigned number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number in a message is the
        // line's place in the file.
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word) w.push_back(word);
        if (w.empty()) continue;
        GpsTrackPoint p;
        // The word count is tested first; the short-circuit keeps the later terms from indexing
        // past the end of w.
        if ((w.size() != 3 && w.size() != 4) || !Number(w[0], &p.t) || !Number(w[1], &p.lat) ||
            !Number(w[2], &p.lon) || (w.size() == 4 && !Number(w[3], &p.alt))) {
            *error = where + "not T LAT LON [ALT]: " + Trim(line);
            return false;
        }
        // Where() relies on this order when it searches for a segment. Equal times are allowed and
        // make a jump: at that instant the later of the two points counts.
        if (p.t < 0 || (!out.empty() && p.t < out.back().t)) {
            *error = where + "times must start at 0 or later and not go back";
            return false;
        }
        if (!CheckPoint(p, error, where)) return false;
        out.push_back(p);
    }
    if (out.empty()) {
        *error = "no track point (lines T LAT LON [ALT])";
        return false;
    }
    *track = std::move(out);
    return true;
}

bool SplitNmeaEpochs(const std::string& text, std::vector<std::string>* epochs, std::string* error) {
    std::vector<std::string> out;
    std::string key;  // formatter of the log's first sentence
    std::string current;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The newline stays part of the line, so the epochs joined together give back the log byte
        // for byte.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        at = end;
        const size_t d = line.find('$');
        std::string formatter;
        // Skips '$' and the two talker letters: "$GPRMC" and "$GNRMC" both give "RMC", so a change
        // of talker does not upset the grouping. Six characters from '$' are needed for that.
        if (d != std::string::npos && line.size() >= d + 6) formatter = line.substr(d + 3, 3);
        if (!formatter.empty()) {
            // The first formatter found becomes the key, and each later line with it closes the
            // epoch gathered so far. RMC, GGA, RMC, GGA thus gives two epochs. Lines before the
            // first sentence stay with the first epoch.
            if (key.empty()) {
                key = formatter;
            } else if (formatter == key && !current.empty()) {
                out.push_back(current);
                current.clear();
            }
        }
        current += line;
    }
    if (key.empty()) {
        *error = "no NMEA sentence in the log";
        return false;
    }
    if (!current.empty()) out.push_back(current);
    *epochs = std::move(out);
    return true;
}

std::string NmeaSentence(const std::string& body) {
    // The checksum is the XOR of the body alone, without '$' and '*': body "A" gives "$A*41".
    uint8_t x = 0;
    for (char c : body) x ^= static_cast<uint8_t>(c);
    return "$" + body + "*" + Hex2(x) + "\r\n";
}

std::string UbxFrame(uint8_t cls, uint8_t id, const std::string& payload) {
    std::string f;
    f.push_back(static_cast<char>(kSync1));
    f.push_back(static_cast<char>(kSync2));
    f.push_back(static_cast<char>(cls));
    f.push_back(static_cast<char>(id));
    // The length is two bytes, low byte first, so a payload must stay below 65536 bytes.
    f.push_back(static_cast<char>(payload.size() & 0xFF));
    f.push_back(static_cast<char>(payload.size() >> 8));
    f += payload;
    // Two running sums modulo 256 over class, id, length and payload, the sync bytes left out. For
    // B5 62 05 01 02 00 06 01 they end as 0F and 38. Both are appended after the loop, so they do
    // not enter their own sums.
    uint8_t a = 0, b = 0;
    for (size_t i = 2; i < f.size(); ++i) {
        a = static_cast<uint8_t>(a + static_cast<uint8_t>(f[i]));
        b = static_cast<uint8_t>(b + a);
    }
    f.push_back(static_cast<char>(a));
    f.push_back(static_cast<char>(b));
    return f;
}

// ---- the receiver

void GpsReceiverModel::Attach() {
    // Releases the sink and latch hook of an earlier Attach first, since the channel may come out
    // differently this time.
    Detach();
    const uint32_t config = BoardControl().Read(BoardControlRegister::kAddress, 4);
    channel_ = (config & BoardControlRegister::kInput11Bit) != 0 ? 2 : 1;
    uart_.SetSink(static_cast<unsigned>(channel_), [this](uint8_t b) { OnByte(b); });
    Board().latch.OnWrite([this] { CheckPower(); });
    // The supply may already be on at this point; without this check the receiver would stay
    // silent until the next latch write.
    CheckPower();
}

void GpsReceiverModel::Detach() {
    if (channel_ < 0) return;
    uart_.SetSink(static_cast<unsigned>(channel_), nullptr);
    Board().latch.OnWrite(nullptr);
    channel_ = -1;
    powered_ = asleep_ = false;
    // Events already booked cannot be taken back here; the new number makes them do nothing when
    // they fire.
    ++generation_;
}

void GpsReceiverModel::Reset() {
    // Counted up, not set to zero as the other counters are: a pending event that holds an old
    // number could otherwise match again.
    ++generation_;
    utc_set_ = false;
    utc_base_ = 0;
    ever_on_ = false;
    first_on_ = on_at_ = 0;
    powered_ = asleep_ = false;
    power_ons_ = epochs_ = epochs_since_on_ = replay_next_ = 0;
    gnss_ = 3;
    antenna_status_ = 2;
    noise_ = 82;
    agc_ = 3200;
    jamming_ = 6;
    nak_.clear();
    for (unsigned sv = 1; sv <= 32; ++sv) {
        alm_[sv - 1] = MadeAlmanac(sv);
        eph_[sv - 1].clear();
    }
    // Only the twelve satellites in use get an ephemeris; the others stay empty and are answered
    // with the short "none" form.
    for (unsigned i = 0; i < 12; ++i) eph_[kPrns[i] - 1] = MadeEphemeris(kPrns[i]);
    hui_ = MadeHui();
    aid_ini_.clear();
    nav5_.fill(0);
    in_.clear();
    frames_.clear();
    bad_frames_ = 0;
    sent_.clear();
}

// The size is not checked here. A payload of any length but 40 is later answered as if the
// satellite had no almanac. SetEphemeris works alike with 104.
void GpsReceiverModel::SetAlmanac(unsigned sv, const std::string& payload40) {
    if (sv >= 1 && sv <= 32) alm_[sv - 1] = payload40;
}

void GpsReceiverModel::SetEphemeris(unsigned sv, const std::string& payload104) {
    if (sv >= 1 && sv <= 32) eph_[sv - 1] = payload104;
}

int64_t GpsReceiverModel::UtcNow() const {
    if (!ever_on_) return utc_set_ ? utc_base_ : Board().rtc.Time();
    // Counted from the first power-on, so the clock runs on through power cycles and sleep. The
    // division drops the fraction: 2500 ms after that moment adds 2 seconds.
    return utc_base_ + static_cast<int64_t>((Now() - first_on_) / (kCountsPerMs * 1000));
}

const char* GpsReceiverModel::talker() const {
    if (gnss_ == 1) return "GP";
    if (gnss_ == 2) return "GL";
    return "GN";
}

unsigned GpsReceiverModel::CountFrames(uint8_t cls, uint8_t id) const {
    return static_cast<unsigned>(
        std::count_if(frames_.begin(), frames_.end(), [cls, id](const Frame& f) { return f.cls == cls && f.id == id; }));
}

// Compares the supply bit with the present state, so a latch write that leaves the bit alone
// neither restarts the receiver nor counts as a power-on.
void GpsReceiverModel::CheckPower() {
    const bool on = (Board().latch.reg(2) & 0x4) != 0;
    if (on && !powered_) PowerOn();
    if (!on && powered_) PowerOff();
}

void GpsReceiverModel::PowerOn() {
    powered_ = true;
    asleep_ = false;
    ++power_ons_;
    ++generation_;
    on_at_ = Now();
    epochs_since_on_ = 0;
    // Only the first power-on fixes the time origin. Tracks and fault windows are measured from it
    // and therefore do not start over after a power cycle, while the wait for a fix does.
    if (!ever_on_) {
        ever_on_ = true;
        first_on_ = on_at_;
        if (!utc_set_) utc_base_ = Board().rtc.Time();
    }
    // The receiver's defaults: GPS and GLONASS, the navigation settings of
    // a portable receiver.
    gnss_ = 3;
    nav5_.fill(0);
    nav5_[0] = nav5_[1] = 0xFF;
    nav5_[3] = 3;                                  // fix mode auto
    // Values of several bytes are stored low byte first: 0x10, 0x27 reads 0x2710 = 10000, and
    // 0x2C, 1 below reads 0x012C = 300.
    nav5_[8] = 0x10, nav5_[9] = 0x27;              // fixed altitude variance 10000
    nav5_[12] = 5;                                 // minimum elevation
    nav5_[14] = 250, nav5_[16] = 250;              // position and time DOP masks
    nav5_[18] = 100, nav5_[20] = 0x2C, nav5_[21] = 1;  // accuracy masks 100 m, 300 m
    nav5_[23] = 60;                                // DGPS time-out
    in_.clear();
    Log("power on");
    ScheduleEpoch(on_at_ + kTalkDelayMs * kCountsPerMs);
}

void GpsReceiverModel::PowerOff() {
    powered_ = false;
    asleep_ = false;
    ++generation_;
    in_.clear();
    Log("power off");
}

void GpsReceiverModel::ScheduleEpoch(uint64_t at) {
    // The event keeps the number current at booking time. If the supply goes off and on again
    // before it fires, the numbers differ and it does nothing; without the test two chains would
    // run and double the epochs. The callback reads members through this, so the model must still
    // exist when it fires.
    const unsigned g = generation_;
    ScheduleEvent(at, [this, g] {
        if (g == generation_) Epoch();
    });
}

bool GpsReceiverModel::InFault(GpsFault::Kind kind, double t) const {
    for (const GpsFault& f : scenario_.faults) {
        // The end is exclusive, so windows 5..10 and 10..15 do not overlap, and one with equal
        // ends never applies.
        if (f.kind == kind && t >= f.from && t < f.to) return true;
    }
    return false;
}

void GpsReceiverModel::Epoch() {
    if (!powered_ || asleep_) return;
    const uint64_t now = Now();
    const double t = static_cast<double>(now - first_on_) / static_cast<double>(kCountsPerMs * 1000);
    // Taken before the count goes up: with ttff_s = 3 the epochs numbered 0, 1 and 2 have no fix
    // and the fourth has one. Silent epochs count too.
    const bool first_ones = epochs_since_on_ < scenario_.ttff_s;
    ++epochs_since_on_;
    if (scenario_.kind == GpsScenario::kReplay) {
        // Returning without booking another epoch ends the chain. A power cycle does not rewind
        // the log; only Reset sets replay_next_ back to 0.
        if (replay_next_ >= scenario_.epochs.size()) return;  // the log has ended: silent
        // The position moves on even in a silent window, so those epochs are lost and the rest of
        // the log keeps its timing.
        const std::string& bytes = scenario_.epochs[replay_next_++];
        if (!InFault(GpsFault::kSilence, t)) {
            Send(bytes);
            ++epochs_;
        }
    } else if (!InFault(GpsFault::kSilence, t)) {
        Send(EpochText(t, UtcNow(), !first_ones));
        ++epochs_;
    }
    ScheduleEpoch(now + kEpochMs * kCountsPerMs);
}

GpsTrackPoint GpsReceiverModel::Where(double t, double* knots, double* course) const {
    *knots = 0;
    *course = 0;
    if (scenario_.kind != GpsScenario::kTrack || scenario_.track.empty()) return scenario_.fixed;
    const std::vector<GpsTrackPoint>& tr = scenario_.track;
    // Before the first point and from the last one on, the receiver stands still at that point
    // with speed and course 0.
    if (t <= tr.front().t) return tr.front();
    if (t >= tr.back().t) return tr.back();
    // Finds the last point at or before t. As t lies before the final point, point i + 1 exists
    // and is later than t, so dt below is greater than zero even when the track holds equal times.
    size_t i = 0;
    while (i + 1 < tr.size() && tr[i + 1].t <= t) ++i;
    const GpsTrackPoint& a = tr[i];
    const GpsTrackPoint& b = tr[i + 1];
    const double dt = b.t - a.t;
    // Fraction of the segment covered: for times 0 and 10, t = 2.5 gives 0.25, and latitudes 10
    // and 11 then give 10.25.
    const double f = (t - a.t) / dt;
    GpsTrackPoint p{t, a.lat + (b.lat - a.lat) * f, a.lon + (b.lon - a.lon) * f, a.alt + (b.alt - a.alt) * f};
    const double north = (b.lat - a.lat) * kPi / 180.0 * kEarthRadiusM;
    // A degree of longitude shrinks with the cosine of the latitude, taken at the middle of the
    // segment; at 60 degrees it is half as long. For a move of 0.001 degree due north in 10 s,
    // about 111.2 m, the speed comes to about 21.61 knots.
    const double east = (b.lon - a.lon) * kPi / 180.0 * kEarthRadiusM * std::cos((a.lat + b.lat) / 2 * kPi / 180.0);
    *knots = std::hypot(north, east) / dt / kMetresPerSecondPerKnot;
    if (*knots > 0) {
        // East comes first so that the angle starts at north and runs clockwise: due east gives
        // 90, due west gives -90 and so 270. A tiny negative angle plus 360 can round to exactly
        // 360, which is turned into 0.
        double c = std::atan2(east, north) * 180.0 / kPi;
        if (c < 0) c += 360.0;
        *course = c >= 360.0 ? 0.0 : c;
    }
    return p;
}

std::string GpsReceiverModel::EpochText(double t, int64_t utc, bool fix) const {
    fix = fix && !InFault(GpsFault::kNoFix, t);
    const bool malformed = InFault(GpsFault::kMalformed, t);
    const bool bad_sum = InFault(GpsFault::kBadChecksum, t);
    const std::string tk = talker();
    const time_t tt = static_cast<time_t>(utc);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char hms[48], date[48];
    // Hour 24 is outside 00..23. The checksum is worked out later over this text, so the sentence
    // still passes the checksum test and only its fields are wrong.
    std::snprintf(hms, sizeof hms, "%02d%02d%02d.00", malformed ? 24 : tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
    std::string rmc, gga, gsa;
    if (fix) {
        double knots = 0, course = 0;
        const GpsTrackPoint p = Where(t, &knots, &course);
        // The impossible latitude of 95 degrees goes into GGA only; RMC below formats the real
        // one.
        const std::string lat = malformed ? std::string("9530.00000") : Coordinate(p.lat, 2);
        const std::string ns = p.lat < 0 ? "S" : "N";
        const std::string lon = Coordinate(p.lon, 3);
        const std::string ew = p.lon < 0 ? "W" : "E";
        char num[64];
        std::snprintf(num, sizeof num, "%.3f,%.2f", knots, course);
        rmc = tk + "RMC," + hms + ",A," + Coordinate(p.lat, 2) + "," + ns + "," + lon + "," + ew + "," + num + "," +
              date + ",,,A";
        // Capped at 12, the number of satellite fields in GSA and of entries in kPrns.
        const unsigned sats = std::min(scenario_.satellites, 12u);
        std::snprintf(num, sizeof num, "%02u,%.2f,%.1f", sats, scenario_.hdop, p.alt);
        gga = tk + "GGA," + hms + "," + lat + "," + ns + "," + lon + "," + ew + ",1," + num + ",M,47.0,M,,";
        std::string used;
        // Writes twelve fields, each with its comma, whether filled or not, so the values after
        // them keep their place. With 8 satellites four fields stay empty.
        for (unsigned i = 0; i < 12; ++i) {
            if (i < sats) {
                // The GLONASS offset applies only when GLONASS is the sole constellation: 2
                // becomes 66.
                std::snprintf(num, sizeof num, "%02u", kPrns[i] + (gnss_ == 2 ? 64 : 0));
                used += num;
            }
            used += ",";
        }
        // The position and vertical figures are scaled from the horizontal one: 1.1 gives 1.76,
        // 1.10 and 1.43.
        std::snprintf(num, sizeof num, "%.2f,%.2f,%.2f", scenario_.hdop * 1.6, scenario_.hdop, scenario_.hdop * 1.3);
        gsa = tk + "GSA,A,3," + used + num;
    } else {
        // Time and date are sent even without a fix; only position, speed and course are left
        // empty.
        rmc = tk + "RMC," + hms + ",V,,,,,,," + date + ",,,N";
        gga = tk + "GGA," + hms + ",,,,,0,00,99.99,,,,,,";
        gsa = tk + "GSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99";
    }
    std::string out;
    for (const std::string* s : {&rmc, &gga, &gsa}) {
        std::string line = NmeaSentence(*s);
        if (bad_sum) {
            const size_t star = line.find('*');
            // XOR with a nonzero constant cannot give back the same value, so the sum is sure to
            // be wrong: 41 becomes 1B. Two digits replace two, so the length stays the same.
            const unsigned wrong = static_cast<unsigned>(std::strtoul(line.substr(star + 1, 2).c_str(), nullptr, 16)) ^ 0x5A;
            line.replace(star + 1, 2, Hex2(wrong));
        }
        out += line;
    }
    return out;
}

void GpsReceiverModel::Send(const std::string& bytes) {
    // Recorded even while no channel is attached, when nothing is injected.
    sent_ += bytes;
    if (channel_ >= 0) uart_.Inject(static_cast<unsigned>(channel_), bytes.data(), bytes.size());
}

void GpsReceiverModel::Sleep(uint32_t ms) {
    asleep_ = true;
    // Drops the epoch already booked, which would otherwise belong to the chain that Wake starts
    // anew.
    ++generation_;
    in_.clear();
    Log(ms == 0 ? "asleep until woken (RXM-PMREQ)" : "asleep for " + std::to_string(ms) + " ms (RXM-PMREQ)");
    if (ms == 0) return;
    const unsigned g = generation_;
    ScheduleEvent(Now() + ms * kCountsPerMs, [this, g] {
        // If a byte has woken the receiver earlier, Wake has changed the number and this timer
        // does nothing.
        if (g == generation_) Wake();
    });
}

void GpsReceiverModel::Wake() {
    asleep_ = false;
    ++generation_;
    Log("awake");
    // The count of epochs since power-on is kept, so once the first fix has been reached, waking
    // does not bring back the wait for it.
    ScheduleEpoch(Now() + kTalkDelayMs * kCountsPerMs);
}

void GpsReceiverModel::OnByte(uint8_t b) {
    if (!powered_) return;  // an unpowered receiver hears nothing
    if (asleep_) {          // the byte wakes it and is lost
        Wake();
        return;
    }
    if (in_.empty()) {
        if (b == kSync1) in_.push_back(static_cast<char>(b));
        return;  // NMEA input and noise are ignored
    }
    // In B5 B5 62 the second B5 is the real start of the frame, so it is kept as a new first byte
    // and not thrown away with the first.
    if (in_.size() == 1 && b != kSync2) {
        in_.clear();
        if (b == kSync1) in_.push_back(static_cast<char>(b));
        return;
    }
    in_.push_back(static_cast<char>(b));
    // Sync, class, id and length take six bytes; the length cannot be read before they are all in.
    if (in_.size() < 6) return;
    const size_t length = static_cast<uint8_t>(in_[4]) | static_cast<size_t>(static_cast<uint8_t>(in_[5])) << 8;
    // Refused as soon as the length is known, so a damaged length field cannot swallow the frames
    // that follow. The bytes after it are searched for a new sync.
    if (length > kMaxPayload) {
        ++bad_frames_;
        in_.clear();
        return;
    }
    // Eight bytes surround the payload: two sync, four header, two checksum. A 36-byte payload
    // makes a 44-byte frame.
    if (in_.size() < 8 + length) return;
    const std::string frame = in_;
    in_.clear();
    // Building the frame again from its class, id and payload and comparing the whole checks both
    // checksum bytes with the same code that sends them.
    const std::string good = UbxFrame(static_cast<uint8_t>(frame[2]), static_cast<uint8_t>(frame[3]), frame.substr(6, length));
    if (good != frame) {
        ++bad_frames_;
        return;
    }
    HandleFrame(static_cast<uint8_t>(frame[2]), static_cast<uint8_t>(frame[3]), frame.substr(6, length));
}

void GpsReceiverModel::Ack(uint8_t cls, uint8_t id) {
    // Must be put together as in NakNext: class 0x06 with id 0x24 gives 0x0624. One matching entry
    // is used up per answer, so two NakNext calls refuse two frames.
    const uint16_t key = static_cast<uint16_t>(cls << 8 | id);
    const auto it = std::find(nak_.begin(), nak_.end(), key);
    const bool nak = it != nak_.end();
    if (nak) nak_.erase(it);
    std::string p;
    p.push_back(static_cast<char>(cls));
    p.push_back(static_cast<char>(id));
    Send(UbxFrame(kClassAck, nak ? 0x00 : 0x01, p));
}

void GpsReceiverModel::HandleFrame(uint8_t cls, uint8_t id, const std::string& payload) {
    // Recorded before any handling, so frames that get no answer appear in the list too.
    frames_.push_back(Frame{cls, id, payload, CountsToUs(Now()) / 1000});
    const size_t n = payload.size();
    if (cls == kClassCfg) {
        if (id == 0x24 && n == 0) {  // CFG-NAV5 poll
            Log("CFG-NAV5 poll");
            Send(UbxFrame(kClassCfg, 0x24, std::string(nav5_.begin(), nav5_.end())));
        } else if (id == 0x24 && n == 36) {
            const uint16_t mask = static_cast<uint16_t>(static_cast<uint8_t>(payload[0]) | static_cast<uint8_t>(payload[1]) << 8);
            // Each row names a mask bit and the bytes it governs; some bits have two rows because
            // their bytes are not adjacent or form separate fields. Mask 0x0005 copies byte 2 and
            // bytes 3 to 11 and leaves the rest alone. The highest byte reached is 23, well inside
            // the 36.
            static constexpr struct {
                uint16_t bit;
                uint8_t from, count;
            } kFields[] = {{0x01, 2, 1}, {0x02, 12, 1}, {0x04, 3, 1}, {0x04, 4, 8}, {0x08, 13, 1},
                           {0x10, 14, 2}, {0x10, 18, 2}, {0x20, 16, 2}, {0x20, 20, 2}, {0x40, 22, 1}, {0x80, 23, 1}};
            for (const auto& f : kFields) {
                if ((mask & f.bit) == 0) continue;
                for (unsigned i = 0; i < f.count; ++i) nav5_[f.from + i] = static_cast<uint8_t>(payload[f.from + i]);
            }
            Log("CFG-NAV5 mask 0x" + Hex2(mask >> 8) + Hex2(mask));
        } else if (id == 0x3E && n >= 4) {  // CFG-GNSS
            unsigned gnss = gnss_;
            // Blocks of eight bytes follow a four-byte head; an incomplete last block is skipped.
            for (size_t at = 4; at + 8 <= n; at += 8) {
                const uint8_t system = static_cast<uint8_t>(payload[at]);
                const bool on = (U32(payload, at + 4) & 1) != 0;
                // System 0 maps to the GPS bit and 6 to the GLONASS bit; others give 0 and change
                // nothing. Starting from 3, a frame with GPS off and GLONASS on leaves 2.
                const unsigned bit = system == 0 ? 1 : system == 6 ? 2 : 0;
                gnss = on ? (gnss | bit) : (gnss & ~bit);
            }
            // A frame that would switch off both systems leaves the former choice in place, so the
            // selection is never empty.
            if (gnss != 0) gnss_ = gnss;
            Log(std::string("CFG-GNSS ") + (gnss_ == 1 ? "GPS" : gnss_ == 2 ? "GLONASS" : "GPS+GLONASS"));
        } else if (id == 0x23 && n == 40) {
            Log("CFG-NAVX5 mask 0x" + Hex2(static_cast<uint8_t>(payload[3])) + Hex2(static_cast<uint8_t>(payload[2])) +
                ", minimum C/No " + std::to_string(static_cast<uint8_t>(payload[12])));
        } else {
            Log("CFG 0x" + Hex2(id) + " (" + std::to_string(n) + " bytes)");
        }
        // Reached from each CFG branch, known or not, and after the poll's data, so the
        // acknowledgement comes last.
        Ack(cls, id);
        return;
    }
    if (cls == kClassMon && id == 0x09 && n == 0) {
        Log("MON-HW poll");
        std::string p(60, '\0');
        PutU16(p, 16, noise_);
        PutU16(p, 18, agc_);
        p[20] = static_cast<char>(antenna_status_);
        p[21] = 1;  // antenna power on
        p[45] = static_cast<char>(jamming_);
        Send(UbxFrame(kClassMon, 0x09, p));
        return;
    }
    if (cls == kClassRxm && id == 0x41 && n >= 8) {
        Sleep(U32(payload, 0));
        return;
    }
    if (cls != kClassAid) return;
    // Aiding: polls answered, data sent to the receiver kept.
    const bool alm = id == 0x30, eph = id == 0x31;
    if (alm || eph) {
        // Almanac and ephemeris share one path; only the array and the full size differ.
        std::string* store = alm ? alm_ : eph_;
        const size_t full = alm ? 40 : 104;
        const auto answer = [&](unsigned sv) {
            std::string p = store[sv - 1];
            // A stored payload of another size, including an empty one, is answered with eight
            // bytes: the satellite number and a zero word.
            if (p.size() != full) {
                p.assign(8, '\0');
                PutU32(p, 0, sv);
            }
            Send(UbxFrame(kClassAid, id, p));
        };
        if (n == 0) {
            for (unsigned sv = 1; sv <= 32; ++sv) answer(sv);
        } else if (n == 1) {
            const unsigned sv = static_cast<uint8_t>(payload[0]);
            if (sv >= 1 && sv <= 32) answer(sv);
        } else if (n >= 8) {
            // The satellite number is the payload's first word. A payload of any size but the full
            // one, such as the eight-byte "none" form, clears the entry. Payloads of 2 to 7 bytes
            // match no branch and change nothing.
            const uint32_t sv = U32(payload, 0);
            if (sv >= 1 && sv <= 32) store[sv - 1] = n == full ? payload : std::string();
        }
        return;
    }
    if (id == 0x02) {  // AID-HUI
        if (n == 0) {
            Send(UbxFrame(kClassAid, 0x02, hui_));
        } else if (n == 72) {
            hui_ = payload;
        }
        return;
    }
    if (id == 0x01 && n == 48) {  // AID-INI
        aid_ini_ = payload;
        // The flags are the last word of the 48 bytes; Hex2 shows just its lowest byte.
        Log("AID-INI flags 0x" + Hex2(U32(payload, 44)));
    }
}

}  // namespace plat
