// A simulated DMR Tier III site: the control channel of one site as a
// station of the simulated air.
//
// Downlink: one CSBK in every frame of its timeslot on its frequency, with
// its colour code, each announced kLeadUs before its slot: the next queued
// PDU (answers and script PDUs, in order), else a C_BCAST every
// `bcast` frames (the announcements in turn: call timers, then each
// adjacent site, then a mass registration when one is set), else a C_ALOHA
// with the site's system identity code.
// Uplink: every CSBK it hears on its uplink frequency with its colour code
// and a good CRC is decoded with the codecs below and logged with the time
// ("t3site 5: time 3.120000 uplink C_RAND kind 14 options 1 ...").
// Registration (C_RAND service kind 14 from a radio): a radio refused by
// script gets C_ACKD 0x2B at once. Otherwise, with challenges on, the site
// sends a C_AHOY (service kind 14, target the radio, source the 24-bit
// challenge from its seeded generator); the radio's C_ACKU with reason 0x48
// carries the response as its target, checked against the radio's key
// (provisioned, or derived from its factory serial number): a match is
// accepted (C_ACKD 0x62 from 0xFFFEC3), a mismatch or a silent radio
// (kAnswerMs) refused (C_ACKD 0x2B). Options 0 deregisters (C_ACKD 0x62).
//
// Air-file form:
//   t3site freq=HZ system=CODE [uplink=HZ] [id=N] [cc=0..15] [slot=1|2]
//       [level=DBM] [version=0..7] [bcast=FRAMES] [challenge=on|off]
//       [nrand=0..15] [backoff=0..15] [reg=0|1] [seed=N]
//   on radio ADDRESS (key=HEX32 | serial=N) [refuse]
//   at SECONDS csbk HEX          a downlink CSBK of 10 bytes (CRC added)
//   at SECONDS refuse ADDRESS    refuse that radio's registrations from now
//   at SECONDS ahoy ADDRESS challenge=N   a C_AHOY challenge to a radio
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/air/air.h"
#include "sim/air/air_text.h"

namespace sim {

// ---- the site's own codecs of the control-channel blocks (10 bytes:
// LB/PF/opcode, FID, 64 information bits; the CRC is added on the air).
namespace t3 {

inline constexpr uint8_t kOpAloha = 0x19;
inline constexpr uint8_t kOpAhoy = 0x1C;
inline constexpr uint8_t kOpRand = 0x1F;
inline constexpr uint8_t kOpAckd = 0x20;
inline constexpr uint8_t kOpAcku = 0x21;
inline constexpr uint8_t kOpBcast = 0x28;

inline constexpr uint32_t kRegistrationGateway = 0xFFFEC3;
inline constexpr uint8_t kReasonRegistered = 0x62;
inline constexpr uint8_t kReasonRefused = 0x2B;
inline constexpr uint8_t kReasonAuthResponse = 0x48;
inline constexpr uint8_t kServiceRegistration = 14;

using Block = std::array<uint8_t, 10>;

struct Aloha {
    uint8_t reserved = 0;      // 2 bits
    bool ts_sync = false;
    uint8_t version = 0;       // 3 bits
    bool offset = false;
    bool active_connection = false;
    uint8_t mask = 0;          // 5 bits
    uint8_t service_function = 0;  // 2 bits
    uint8_t nrand_wait = 0;    // 4 bits
    bool reg = true;
    uint8_t backoff = 0;       // 4 bits
    uint16_t system_code = 0;
    uint32_t ms_address = 0;   // 24 bits
};
struct Bcast {
    uint8_t type = 0;      // 5 bits
    uint16_t parms1 = 0;   // 14 bits
    bool reg = true;
    uint8_t backoff = 0;   // 4 bits
    uint16_t system_code = 0;
    uint32_t parms2 = 0;   // 24 bits
};
// C_AHOY.
struct Ahoy {
    uint8_t service_options = 0;  // 7 bits
    bool service_kind_flag = false;
    bool ambient_listening = false;
    bool group = false;
    uint8_t appended_blocks = 0;  // 2 bits
    uint8_t service_kind = 0;     // 4 bits
    uint32_t target = 0;
    uint32_t source = 0;
};
// C_ACKD (downlink) and C_ACKU (uplink) share the layout.
struct Ack {
    uint8_t response_info = 0;  // 7 bits
    uint8_t reason = 0;
    uint32_t target = 0;
    uint32_t source = 0;
};
// C_RAND.
struct Rand {
    uint8_t service_options = 0;  // 7 bits
    bool proxy = false;
    uint8_t appended_supplementary = 0;  // 2 bits
    uint8_t appended_blocks = 0;         // 2 bits
    uint8_t service_kind = 0;            // 4 bits
    uint32_t target = 0;
    uint32_t source = 0;
};

Block EncodeAloha(const Aloha& a);
Block EncodeBcast(const Bcast& b);
Block EncodeAhoy(const Ahoy& a);
Block EncodeAckd(const Ack& a);
Block EncodeAcku(const Ack& a);
Block EncodeRand(const Rand& r);
// nullopt when the opcode differs (or the FID is not 0).
std::optional<Aloha> DecodeAloha(const uint8_t* ten);
std::optional<Bcast> DecodeBcast(const uint8_t* ten);
std::optional<Ahoy> DecodeAhoy(const uint8_t* ten);
std::optional<Ack> DecodeAckd(const uint8_t* ten);
std::optional<Ack> DecodeAcku(const uint8_t* ten);
std::optional<Rand> DecodeRand(const uint8_t* ten);
// A readable line of a control block (its name and fields).
std::string Describe(const uint8_t* ten);

// SHA-1 of a byte string (20 bytes).
std::array<uint8_t, 20> Sha1(const uint8_t* p, size_t n);
using Key = std::array<uint8_t, 16>;
// The 24-bit response: ARC4 keyed with the challenge's three bytes (most
// significant first) and the key, 256 keystream bytes dropped, the next
// three bytes.
uint32_t AuthResponse(uint32_t challenge, const Key& key);
// A radio's default key: the first 16 bytes of SHA-1 over its serial number
// (4 bytes, most significant first) and the first 12 characters of the
// system's default-key text.
Key DefaultKey(uint32_t serial, const std::string& text);
// The system's default-key text (the radio's own constant).
const std::string& DefaultKeyText();

}  // namespace t3

struct T3SiteRadio {
    uint32_t address = 0;
    std::optional<t3::Key> key;     // provisioned
    uint32_t serial = 0;            // else the key derived from it
    bool refuse = false;
};

struct T3SiteAction {
    enum class Kind { kCsbk, kRefuse, kAhoy } kind = Kind::kCsbk;
    uint64_t at_us = 0;
    t3::Block csbk{};
    uint32_t address = 0;
    uint32_t challenge = 0;
    std::string text;
};

struct T3SiteConfig {
    unsigned id = 1;
    uint32_t freq_hz = 0;
    uint32_t uplink_hz = 0;  // 0: freq
    uint8_t colour_code = 1;
    unsigned timeslot = 1;
    int level_dbm = -70;
    uint16_t system_code = 0;
    uint8_t version = 0;
    unsigned bcast_frames = 20;  // a C_BCAST every this many frames (0: none)
    bool challenge = true;
    uint8_t nrand_wait = 0;
    uint8_t backoff = 1;
    bool reg = true;
    uint64_t seed = 1;
    uint64_t time_offset_us = 0;  // logged time = air time - this (a boot's run-time offset)
    // C_BCAST contents beside the defaults.
    uint16_t timer_parms1 = 0;   // emergency (9 bits) | packet (5 bits) timer codes
    uint32_t timer_parms2 = 0;   // MS-MS (12 bits) | MS-line (12 bits) timer codes
    std::vector<std::pair<uint16_t, uint32_t>> adjacent;  // type 6 parms1, parms2
    std::optional<std::pair<uint16_t, uint32_t>> mass_registration;  // type 4
    std::vector<T3SiteRadio> radios;
    std::vector<T3SiteAction> actions;
};

bool ParseT3Site(const std::vector<AirFileLine>& lines, T3SiteConfig* out, std::string* error);

class T3Site {
public:
    using LogFn = std::function<void(const std::string&)>;
    static constexpr uint64_t kLeadUs = 20000;  // a downlink burst is announced this long before its slot
    static constexpr uint64_t kAnswerMs = 2000;  // a challenge is answered within this

    struct Uplink {
        uint64_t time_us = 0;  // air time of the burst
        uint32_t sender = 0;
        t3::Block block{};
        uint8_t opcode = 0;
        std::string text;
    };
    struct Expectation {
        uint8_t opcode = 0;
        std::function<bool(const Uplink&)> predicate;
        uint64_t deadline_us = 0;
        std::string name;
        std::optional<uint64_t> met_us;
        bool failed = false;
    };

    T3Site(air::Medium& medium, T3SiteConfig config, LogFn log);
    ~T3Site();
    T3Site(const T3Site&) = delete;
    T3Site& operator=(const T3Site&) = delete;

    uint32_t station() const { return config_.id; }
    const T3SiteConfig& config() const { return config_; }

    // Script API.
    void Queue(const t3::Block& block);                   // next free frames, in order
    void OnUplink(std::function<void(const Uplink&)> hook);  // every decoded uplink CSBK
    // Expects an uplink CSBK of the opcode satisfying the predicate within
    // the time; logged as met or failed.
    size_t Expect(uint8_t opcode, std::function<bool(const Uplink&)> predicate, uint64_t within_ms,
                  std::string name = "");
    const std::vector<Expectation>& expectations() const { return expectations_; }
    void SetRadio(const T3SiteRadio& radio);
    void SetLevel(uint32_t station, double dbm);  // the path level both ways
    void Act(const T3SiteAction& action);

    const std::vector<Uplink>& uplinks() const { return uplinks_; }
    uint64_t blocks_sent() const { return blocks_sent_; }
    bool registered(uint32_t address) const;

private:
    struct RadioState {
        bool registered = false;
        std::optional<uint32_t> challenge;
        uint64_t generation = 0;
    };
    void Frame(uint64_t slot_us);
    t3::Block NextBlock();
    void OnReception(const air::Reception& r);
    void OnRand(const Uplink& u, const t3::Rand& r);
    void OnAcku(const Uplink& u, const t3::Ack& a);
    void Answer(uint32_t radio, uint8_t reason);
    std::optional<t3::Key> KeyOf(uint32_t address) const;
    const T3SiteRadio* RadioOf(uint32_t address) const;
    void Log(uint64_t air_us, const std::string& what);
    void Later(uint64_t time, std::function<void()> fn);

    air::Medium& medium_;
    T3SiteConfig config_;
    LogFn log_;
    std::mt19937_64 random_;
    std::deque<t3::Block> queue_;
    std::vector<std::function<void(const Uplink&)>> hooks_;
    std::vector<Expectation> expectations_;
    std::vector<Uplink> uplinks_;
    std::map<uint32_t, RadioState> radios_;
    uint64_t frames_ = 0;
    unsigned bcast_turn_ = 0;
    uint64_t blocks_sent_ = 0;
    uint64_t carrier_ = 0;  // the downlink's carrier, on for the site's whole life
    std::shared_ptr<bool> token_;
};

}  // namespace sim
