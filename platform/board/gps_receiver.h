// Model of the internal u-blox GPS receiver on UART port 2's hardware
// channel (channel 1 while board control input bit 11 reads 0, else
// channel 2), in place of the control head model.
//
// Power: the supply is latch register 2 bit 2. Unpowered the receiver sends
// nothing and drops what it receives; about 1 s after power-on it starts to
// talk. Each second (an epoch) it sends RMC, GGA and GSA with the talker of
// its constellation (GP, GL or GN) from a scenario: a fixed point or a timed
// track (speed and course from the track's segment), with windows of fix
// loss, silence, bad checksums and malformed fields; or a replayed NMEA log,
// one epoch a second, its bytes as recorded. UTC comes from the board clock
// chip's time at the first power-on (or a time a test sets) and runs on in
// virtual time.
//
// UBX in: sync bytes and checksum checked (a bad frame is dropped), other
// bytes ignored. CFG-* frames are acknowledged (ACK-ACK, or ACK-NAK when a
// test asks for it); a CFG-NAV5 poll is answered with the 36-byte CFG-NAV5
// (then the ACK), a CFG-NAV5 set stores the fields its mask names, CFG-GNSS
// chooses the constellation; MON-HW poll -> 60 bytes (noise at 16, AGC at
// 18, antenna status at 20, jamming indicator at 45); AID-ALM and AID-EPH
// polls -> 40 and 104 bytes per satellite (8 bytes {SV, 0} when it has
// none); AID-HUI poll -> 72 bytes; AID-ALM/EPH/HUI/INI sent to it are kept.
// RXM-PMREQ puts it to sleep (for its duration, or until a byte arrives when
// that is 0). Every frame received is recorded; the boot log names the
// power changes, the set-up frames (CFG-*, AID-INI, MON-HW polls) and sleep.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "uart.h"

namespace plat {

struct GpsTrackPoint {
    double t = 0;    // seconds since the receiver's first power-on
    double lat = 0;  // degrees, negative south
    double lon = 0;  // degrees, negative west
    double alt = 0;  // metres above mean sea level
};

struct GpsFault {
    enum Kind { kNoFix, kSilence, kBadChecksum, kMalformed };
    Kind kind = kNoFix;
    double from = 0;  // seconds since the first power-on, from <= t < to
    double to = 0;
};

struct GpsScenario {
    enum Kind { kFixed, kTrack, kReplay };
    Kind kind = kFixed;
    GpsTrackPoint fixed{0, 51.5, -0.12, 35.0};  // kFixed
    std::vector<GpsTrackPoint> track;           // kTrack: times nondecreasing
    std::vector<std::string> epochs;            // kReplay: the bytes of each epoch
    std::vector<GpsFault> faults;
    unsigned ttff_s = 3;       // epochs without a fix after each power-on (not for replay)
    unsigned satellites = 8;   // satellites in use with a fix
    double hdop = 1.1;
};

// Text forms of the scenario sources (radio-sim --gps and tests). Each
// returns false with a one-line message naming the line that is wrong.
// "LAT,LON[,ALT]": degrees (|LAT| < 90, |LON| <= 180), metres.
bool ParseGpsFixed(const std::string& text, GpsTrackPoint* point, std::string* error);
// A track file: one point a line, "T LAT LON [ALT]" (seconds since the first
// power-on, nondecreasing; degrees; metres), '#' starts a comment.
bool ParseGpsTrack(const std::string& text, std::vector<GpsTrackPoint>* track, std::string* error);
// An NMEA log: lines as recorded; an epoch starts at each line whose
// sentence formatter is that of the log's first sentence.
bool SplitNmeaEpochs(const std::string& text, std::vector<std::string>* epochs, std::string* error);

// "$...*HH": the NMEA sentence for a body (without '$' and '*'), CR LF.
std::string NmeaSentence(const std::string& body);
// A UBX frame (sync, class, id, length, payload, checksum).
std::string UbxFrame(uint8_t cls, uint8_t id, const std::string& payload);

class GpsReceiverModel {
public:
    struct Frame {
        uint8_t cls = 0, id = 0;
        std::string payload;
        uint64_t at_ms = 0;  // virtual time received
    };
    static constexpr uint64_t kTalkDelayMs = 1000;  // first epoch after power-on
    static constexpr uint64_t kEpochMs = 1000;

    explicit GpsReceiverModel(UartModel& uart) : uart_(uart) {}

    // Connects the receiver to UART port 2's channel and to the supply latch.
    void Attach();
    void Detach();
    bool attached() const { return channel_ >= 0; }
    int channel() const { return channel_; }
    // Back to the state of a receiver never powered, with its own aiding
    // data and default answers (the scenario is kept).
    void Reset();

    void SetScenario(const GpsScenario& scenario) { scenario_ = scenario; }
    const GpsScenario& scenario() const { return scenario_; }
    // UTC (seconds since 1970) at the first power-on; without it the board
    // clock chip's time then.
    void SetUtc(int64_t seconds) { utc_base_ = seconds; utc_set_ = true; }
    // The receiver's UTC now (whole seconds).
    int64_t UtcNow() const;

    // Answers.
    void set_antenna_status(uint8_t s) { antenna_status_ = s; }
    void set_noise(uint16_t n) { noise_ = n; }
    void set_agc(uint16_t a) { agc_ = a; }
    void set_jamming(uint8_t j) { jamming_ = j; }
    // The next CFG frame of this class and id is answered ACK-NAK.
    void NakNext(uint8_t cls, uint8_t id) { nak_.push_back(static_cast<uint16_t>(cls << 8 | id)); }
    // Aiding data the receiver holds (SV 1..32): an empty payload = none.
    void SetAlmanac(unsigned sv, const std::string& payload40);
    void SetEphemeris(unsigned sv, const std::string& payload104);
    void SetHui(const std::string& payload72) { hui_ = payload72; }
    const std::string& almanac(unsigned sv) const { return alm_[(sv - 1) & 31]; }
    const std::string& ephemeris(unsigned sv) const { return eph_[(sv - 1) & 31]; }
    const std::string& hui() const { return hui_; }
    const std::string& aid_ini() const { return aid_ini_; }
    const std::array<uint8_t, 36>& nav5() const { return nav5_; }
    // "GP", "GL" or "GN".
    const char* talker() const;

    // What happened.
    bool powered() const { return powered_; }
    bool asleep() const { return asleep_; }
    unsigned power_ons() const { return power_ons_; }
    unsigned epochs_sent() const { return epochs_; }
    unsigned bad_frames() const { return bad_frames_; }
    const std::vector<Frame>& frames() const { return frames_; }
    unsigned CountFrames(uint8_t cls, uint8_t id) const;
    void ClearFrames() { frames_.clear(); }
    // Every byte the receiver put on the line.
    const std::string& sent() const { return sent_; }
    void ClearSent() { sent_.clear(); }

    // Host side: a byte from the radio (the channel's sink calls it).
    void OnByte(uint8_t b);
    // The NMEA epoch of a generated scenario at second t (since the first
    // power-on) and UTC time utc, with or without a fix (fault windows of
    // t applied).
    std::string EpochText(double t, int64_t utc, bool fix) const;

private:
    void CheckPower();
    void PowerOn();
    void PowerOff();
    void ScheduleEpoch(uint64_t at_counts);
    void Epoch();
    void Send(const std::string& bytes);
    void HandleFrame(uint8_t cls, uint8_t id, const std::string& payload);
    void Ack(uint8_t cls, uint8_t id);
    void Sleep(uint32_t ms);
    void Wake();
    bool InFault(GpsFault::Kind kind, double t) const;
    GpsTrackPoint Where(double t, double* knots, double* course) const;

    UartModel& uart_;
    int channel_ = -1;
    GpsScenario scenario_;
    int64_t utc_base_ = 0;
    bool utc_set_ = false;
    uint64_t first_on_ = 0;   // counts at the first power-on
    bool ever_on_ = false;
    uint64_t on_at_ = 0;      // counts at the last power-on
    bool powered_ = false;
    bool asleep_ = false;
    unsigned generation_ = 0;  // epochs and wake-ups of an earlier state are ignored
    unsigned power_ons_ = 0;
    unsigned epochs_ = 0;
    unsigned epochs_since_on_ = 0;
    unsigned replay_next_ = 0;
    unsigned gnss_ = 3;  // bit 0 GPS, bit 1 GLONASS
    uint8_t antenna_status_ = 2;  // OK
    uint16_t noise_ = 82;
    uint16_t agc_ = 3200;
    uint8_t jamming_ = 6;
    std::vector<uint16_t> nak_;
    std::array<uint8_t, 36> nav5_{};
    std::string alm_[32], eph_[32], hui_, aid_ini_;
    // UBX reader.
    std::string in_;
    std::vector<Frame> frames_;
    unsigned bad_frames_ = 0;
    std::string sent_;
};

}  // namespace plat
