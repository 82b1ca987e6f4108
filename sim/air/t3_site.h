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
// Call set-up: replies by rule to a radio's C_RAND (by service kind) and to
// its C_ACKU (by reason or reason class): a C_ACKD of any reason, or a
// channel grant (PV, TV, BTV, PD, TD; one block, or two blocks with the
// payload carrier's absolute channel), each after its own delay. A grant
// on a payload carrier the site knows keys that carrier for its hold time.
// Script and API send pages (C_AHOY of any kind, FID 0x00 or 0x58), grants,
// UDT headers with their appended blocks (every format, format-9
// sub-kinds) and the appended data block on its own. Uplink UDT headers
// (C_UDTHU with its blocks) and appended data blocks are decoded and logged
// too; a C_ACKU is logged with its reason class (accept, refuse, queue,
// wait).
// Payload carriers: each is a station of its own (it hears the carrier's
// uplink). A grant on a carrier keys it: while keyed it sends in both
// timeslots, the call's timeslot what is queued for it (idle bursts of a
// new call one every fifth frame until the call's traffic, voice with its
// embedded LCs, P_CLEAR, P_PROTECT, grants and pages), the other timeslot
// idle bursts in every frame; it goes off when its hold time has passed
// after the last burst queued or heard. The radio's voice LC headers,
// terminators, embedded LCs and CSBKs there (P_ACKU, P_MAINT) are decoded
// and logged ("payload 3 ts 1 uplink ...").
//
// Air-file form:
//   t3site freq=HZ system=CODE [uplink=HZ] [id=N] [cc=0..15] [slot=1|2]
//       [level=DBM] [version=0..7] [bcast=FRAMES] [challenge=on|off]
//       [nrand=0..15] [backoff=0..15] [reg=0|1] [seed=N]
//   on radio ADDRESS (key=HEX32 | serial=N) [refuse]
//   on rand KIND REPLY           a reply to every C_RAND of that service
//                                kind (0..15 but 14, registration); a grant
//                                answering a call answer (kind 9) is of the
//                                call from the called party to the radio
//   on acku (accept|refuse|queue|wait|REASON) REPLY
//                                a reply to every C_ACKU of that class or
//                                reason (the called radio's answer)
//     REPLY: (ackd=REASON [info=N] [from=ADDRESS] | grant=PV|TV|BTV|PD|TD
//            lpcn=N [ts=1|2] [blocks=1|2] [emergency] [bit30] [offset] | ahoy)
//            [delay=MS] [status=0..127]
//     (from: the C_ACKD's source instead of the other party, e.g. 0xFFFECA
//     answering a transmit interrupt's status request; status: a rand rule
//     for the status of a status request only, its options' low five bits
//     and appended-block count as the status value)
//     (ahoy: a C_AHOY of the request's kind, options and appended blocks,
//     target the called party, source the radio: the site asks for the
//     request's appended data)
//   on payload LPCN freq=HZ [uplink=HZ] [hold=SECONDS] [idle=N]
//                                a payload carrier (idle: the idle bursts
//                                that start a new call, default 10)
//   at SECONDS csbk HEX          a downlink CSBK of 10 bytes (CRC added)
//   at SECONDS refuse ADDRESS    refuse that radio's registrations from now
//   at SECONDS ahoy ADDRESS challenge=N   a C_AHOY challenge to a radio
//   at SECONDS page ADDRESS from=ADDRESS [kind=0..15] [options=0..127]
//       [group] [flag] [ambient] [blocks=0..3] [fid=0|0x58] [on=LPCN]   a C_AHOY
//   at SECONDS grant PV|TV|BTV|PD|TD ADDRESS from=ADDRESS lpcn=N [ts=1|2]
//       [blocks=1|2] [emergency] [bit30] [offset] [on=LPCN]
//     (on: sent on that payload carrier instead of the control channel)
//   at SECONDS udt ADDRESS from=ADDRESS format=0..11 [sub=N] [group] [ack]
//       [sf] [alt] [flag=0..63] [bits=1..8] (hex=HEX | text=TEXT |
//       digits=DIGITS | values=N,N,... | addresses=A,A,...)
//   at SECONDS appended ADDRESS [kind=0..15] [value=0..3] [raw=HEX12]
// On a payload carrier named before (ts: 1 or 2, default the call's):
//   at SECONDS idle LPCN [count=N] [gap=FRAMES] [ts=1|2]
//   at SECONDS voice LPCN ADDRESS from=ADDRESS [group] [fid=0|0x10|0x58]
//       [options=N] [headers=N] [superframes=N] [alias=TEXT]
//       [alias-format=0..3] [maker-alias=TEXT] [gps=LAT,LON] [gps-error=0..7]
//       [ts=1|2]
//   at SECONDS clear LPCN ADDRESS from=ADDRESS [group] [channel=N] [ts=1|2]
//   at SECONDS protect LPCN ADDRESS from=ADDRESS kind=0..7 [group] [ts=1|2]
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
inline constexpr uint8_t kOpPvGrant = 0x30;
inline constexpr uint8_t kOpTvGrant = 0x31;
inline constexpr uint8_t kOpBtvGrant = 0x32;
inline constexpr uint8_t kOpPdGrant = 0x33;
inline constexpr uint8_t kOpTdGrant = 0x34;
// UDT opcodes (the header's last six bits).
inline constexpr uint8_t kUdtDown = 0x1A;
inline constexpr uint8_t kUdtUp = 0x1B;
inline constexpr uint8_t kUdtDownAlt = 0x24;
inline constexpr uint8_t kUdtUpAlt = 0x25;
// Burst data type of a unified single block (the appended data block on
// its own) and its CRC mask.
inline constexpr uint8_t kUsbd = 11;
inline constexpr uint16_t kMaskUsbd = 0x3333;

// Payload-channel CSBKs.
inline constexpr uint8_t kOpPAckd = 0x22;
inline constexpr uint8_t kOpPAcku = 0x23;
inline constexpr uint8_t kOpPMaint = 0x2A;
inline constexpr uint8_t kOpPClear = 0x2E;
inline constexpr uint8_t kOpPProtect = 0x2F;
// Link-control opcodes (FLCO) of the LCs that travel with voice.
inline constexpr uint8_t kFlcoGroup = 0x00;
inline constexpr uint8_t kFlcoUnit = 0x03;
inline constexpr uint8_t kFlcoAliasHeader = 0x04;
inline constexpr uint8_t kFlcoAliasBlock1 = 0x05;
inline constexpr uint8_t kFlcoGps = 0x08;
inline constexpr uint8_t kFidMaker = 0x58;

inline constexpr uint32_t kRegistrationGateway = 0xFFFEC3;
inline constexpr uint32_t kCallGateway = 0xFFFECA;  // leave requests and the transmit interrupt's answers
inline constexpr uint8_t kReasonRegistered = 0x62;
inline constexpr uint8_t kReasonRefused = 0x2B;
inline constexpr uint8_t kReasonAuthResponse = 0x48;
inline constexpr uint8_t kServiceRegistration = 14;
inline constexpr uint8_t kServiceCallAnswer = 9;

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
// C_AHOY (FID 0x00 or, for the maker's pages, 0x58).
struct Ahoy {
    uint8_t fid = 0;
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

// A channel grant (PV_GRANT .. TD_GRANT). One block: the logical channel.
// Two blocks (an MBC): the absolute channel and its two frequencies
// (first: the site's transmit, second: its receive) in the second block.
struct Grant {
    uint8_t opcode = kOpPvGrant;
    uint16_t lpcn = 0;    // 12 bits; sent as 0xFFF in the two-block form
    uint8_t lcn = 0;      // 0 first timeslot, 1 second
    bool bit30 = false;   // late entry (voice) / high rate (data)
    bool emergency = false;
    bool offset = false;
    uint32_t target = 0;
    uint32_t source = 0;
    bool two_block = false;
    uint8_t code4 = 0;         // 4 bits
    uint8_t channel_kind = 0;  // 2 bits: 0 = the absolute channel follows
    uint16_t abs_lpcn = 0;     // 12 bits (0: lpcn)
    uint32_t first_hz = 0;
    uint32_t second_hz = 0;
};

// P_CLEAR: the call on the payload channel is over; the channel to
// return to, the call's group flag and addresses.
struct PClear {
    uint16_t lpcn = 0;  // 12 bits
    bool group = false;
    uint32_t target = 0;
    uint32_t source = 0;
};
// P_PROTECT: kind (3 bits), group flag, addresses.
struct PProtect {
    uint8_t kind = 0;
    bool group = false;
    uint32_t target = 0;
    uint32_t source = 0;
};
// P_MAINT (the radio's leave request): maintenance kind (3 bits).
struct PMaint {
    uint8_t fid = 0;
    uint8_t kind = 0;
    uint32_t target = 0;
    uint32_t source = 0;
};

// A 72-bit link control: PF, FLCO, FID, seven payload bytes.
using Lc = std::array<uint8_t, 9>;
// The voice channel user LC (FLCO 0 group, 3 unit to unit).
struct VoiceLc {
    bool group = true;
    uint8_t fid = 0;
    uint8_t options = 0;
    uint32_t target = 0;
    uint32_t source = 0;
};
// The GPS information LC: position error code (3 bits: 0 below 2 m .. 6
// above 200 km, 7 unknown), latitude (24 bits, two's complement, 180/2^24
// degrees a step) and longitude (25 bits, 360/2^25 degrees a step).
struct GpsInfo {
    uint8_t error = 7;
    int32_t latitude = 0;
    int32_t longitude = 0;
};
int32_t LatitudeSteps(double degrees);
int32_t LongitudeSteps(double degrees);
double LatitudeDegrees(int32_t steps);
double LongitudeDegrees(int32_t steps);

// A voice call the site carries on a payload channel: `headers` voice LC
// headers, `superframes` superframes of six voice bursts whose embedded
// signalling turns through the voice LC, the talker alias LCs, the
// maker's short alias and the GPS LC (one LC a superframe), and the
// terminator with the voice LC. 0 superframes: the turn twice, at least 3.
struct Voice {
    VoiceLc lc;
    unsigned headers = 2;
    unsigned superframes = 0;
    std::optional<uint8_t> alias_format;  // with alias_text: the talker alias (format 0..3)
    std::string alias_text;
    std::string maker_alias;  // FID 0x58 FLCO 8, up to 7 characters
    std::optional<GpsInfo> gps;
};

// A burst the site puts on the air: its data type and its 12 bytes (CRC
// or parity included).
struct Burst {
    uint8_t data_type = 3;
    std::array<uint8_t, 12> bytes{};
};
using Bursts = std::vector<Burst>;

// A UDT header with its appended blocks. `data` is the appended area: the
// appended blocks one after the other without the last block's CRC (12 x
// blocks - 2 bytes, 1..4 blocks).
struct Udt {
    bool group = false;
    bool ack = false;
    bool emergency = false;
    bool option = false;
    uint8_t sap = 0;      // 4 bits
    uint8_t format = 0;   // 4 bits
    uint32_t destination = 0;
    uint32_t source = 0;
    uint8_t pad_nibbles = 0;  // 5 bits
    bool sf = false;
    bool pf = false;
    uint8_t opcode = kUdtDown;
    std::vector<uint8_t> data;
    unsigned blocks() const { return static_cast<unsigned>((data.size() + 2) / 12); }
};

// The appended data block on its own, as the site sends it: kind (4 bits),
// value (2 bits), raw-follows flag, six raw bytes (bits 9-56) and the
// address (bits 57-80).
struct Appended {
    uint8_t kind = 1;
    uint8_t value = 0;
    bool raw_follows = false;
    std::array<uint8_t, 6> raw{};
    uint32_t address = 0;
};
// The radio's appended data block (kind 0 and its position members).
struct AppendedUp {
    uint8_t kind = 0;
    uint8_t value = 0;
    uint32_t a = 0;  // 25 bits
    uint32_t b = 0;  // 24 bits
    uint8_t c = 0, d = 0, e = 0, f = 0, g = 0;  // 3, 7, 4, 3, 8 bits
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

// Grants: one CSBK, or an MBC header and its last block. The decoder takes
// 10 bytes (one block) or 24 (two blocks as they arrive, CRCs included);
// nullopt unless the opcode is a grant's.
Bursts EncodeGrant(const Grant& g);
std::optional<Grant> DecodeGrant(const uint8_t* p, size_t n);
std::string DescribeGrant(const Grant& g);
// The grant opcode of a name (PV, TV, BTV, PD, TD), 0 for another.
uint8_t GrantOpcode(const std::string& name);

// UDT: the header (data-header CRC) and its appended blocks (rate 1/2, the
// last ending in the CRC over the appended area). The decoder takes the
// header and its blocks as received (12 bytes each) and checks both CRCs.
Bursts EncodeUdt(const Udt& u);
std::optional<Udt> DecodeUdt(const uint8_t* p, size_t n);
std::string DescribeUdt(const Udt& u);

// The appended area and pad nibbles of each format (they set `format`,
// `data` and `pad_nibbles`; false when the content does not fit).
bool UdtBinary(Udt* u, const std::vector<uint8_t>& bytes, unsigned last_bits = 8);
bool UdtAddresses(Udt* u, uint8_t header, const std::vector<uint32_t>& addresses);
bool UdtBcd(Udt* u, const std::string& digits);
bool UdtText7(Udt* u, const std::string& text);
bool UdtText8(Udt* u, const std::string& text);
bool UdtUtf16(Udt* u, const std::u16string& text);
bool UdtIp(Udt* u, const std::vector<uint8_t>& address);  // 4 or 16 bytes
bool UdtBytes(Udt* u, uint8_t format, const std::vector<uint8_t>& bytes);  // formats 8, 11
bool UdtFormat10(Udt* u, bool flag, uint32_t address, const std::vector<uint8_t>& bytes);
// Format 5 (location: 14 members in one block, 16 in two) and the
// format-9 sub-kinds 1, 2, 3, 8, 9 and 11, their members in bit order.
bool UdtMembers(Udt* u, uint8_t format, uint8_t sub, const std::vector<uint32_t>& values);
bool UdtFormat9Text(Udt* u, uint8_t sub, const std::string& text);  // sub-kinds 4-7

Burst EncodeAppended(const Appended& a);
std::optional<Appended> DecodeAppended(const uint8_t* ten);
std::optional<AppendedUp> DecodeAppendedUp(const uint8_t* ten);

Block EncodePAckd(const Ack& a);
Block EncodePAcku(const Ack& a);
std::optional<Ack> DecodePAckd(const uint8_t* ten);
std::optional<Ack> DecodePAcku(const uint8_t* ten);
Block EncodePClear(const PClear& c);
std::optional<PClear> DecodePClear(const uint8_t* ten);
Block EncodePProtect(const PProtect& p);
std::optional<PProtect> DecodePProtect(const uint8_t* ten);
Block EncodePMaint(const PMaint& m);
std::optional<PMaint> DecodePMaint(const uint8_t* ten);

// Link controls. The decoders take 9 bytes; nullopt when the FLCO or FID
// is another LC's.
Lc EncodeVoiceLc(const VoiceLc& v);
std::optional<VoiceLc> DecodeVoiceLc(const uint8_t* nine);
Lc EncodeGpsLc(const GpsInfo& g);
std::optional<GpsInfo> DecodeGpsLc(const uint8_t* nine);
// The talker alias header and its blocks (FLCO 4, 5, 6, 7) for a text of
// that format (0 7-bit, 1 ISO 8-bit, 2 UTF-8, 3 UTF-16 with one byte a
// character): empty when the text is empty or longer than four LCs carry.
std::vector<Lc> EncodeTalkerAlias(uint8_t format, const std::string& text);
// The text of a whole talker alias (header and blocks in order); nullopt
// while incomplete or out of turn.
std::optional<std::string> DecodeTalkerAlias(const std::vector<Lc>& lcs);
// The maker's short alias LC: FID 0x58, FLCO 8, up to 7 characters.
Lc EncodeMakerAlias(const std::string& text);
// A readable line of an LC.
std::string DescribeLc(const uint8_t* nine);
// The embedded LCs of a voice call in the order they turn.
std::vector<Lc> EmbeddedTurn(const Voice& v);
// The bursts of a voice call (28-byte payloads as the air carries them:
// headers and terminator in 12 bytes, voice bursts with the embedded LC
// and its checksum in bytes 0-9 and their place in the superframe in
// byte 27).
std::vector<air::DmrBurst> EncodeVoice(const Voice& v);

// The class of an acknowledgement's reason: "refuse" (0x00..0x3F),
// "accept" (0x40..), "queue" (0x80..), "wait" (0xC0..).
const char* ReasonClass(uint8_t reason);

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
    enum class Kind {
        kCsbk, kRefuse, kAhoy, kPage, kGrant, kUdt, kAppended,
        kIdle, kVoice, kClear, kProtect  // on a payload carrier
    } kind = Kind::kCsbk;
    uint64_t at_us = 0;
    t3::Block csbk{};
    t3::Ahoy page;
    t3::Grant grant;
    t3::Udt udt;
    t3::Appended appended;
    t3::Voice voice;
    t3::PClear clear;
    t3::PProtect protect;
    uint32_t address = 0;
    uint32_t challenge = 0;
    unsigned count = 1;               // kIdle
    unsigned gap = 0;                 // kIdle: frames of the timeslot left silent after each
    std::optional<uint16_t> on;       // the payload carrier (page, grant: on the control channel without)
    std::optional<unsigned> ts;       // its timeslot (0 first, 1 second; default: its call's)
    std::string text;
};

// A reply of the site to the radio's C_RAND (by service kind) or C_ACKU
// (by reason class or exact reason).
struct T3SiteReply {
    enum class On { kRand, kAcku } on = On::kRand;
    uint8_t kind = 0;                   // kRand: the service kind
    int reason_class = -1;              // kAcku: 0 refuse, 1 accept, 2 queue, 3 wait
    std::optional<uint8_t> reason;      // kAcku: this reason only
    enum class Send { kAckd, kGrant, kAhoy } send = Send::kAckd;
    uint8_t ackd_reason = 0;
    uint8_t ackd_info = 0;
    std::optional<uint32_t> ackd_from;  // the C_ACKD's source (default: the other party)
    std::optional<uint8_t> status;      // kRand: only a status request (kind 7) of this status
    t3::Grant grant;   // opcode, lpcn, lcn, flags, two_block; addresses from the request
    uint64_t delay_ms = 0;
};

// A payload carrier: the logical channel a grant names, its frequencies
// (the two-block grant's absolute channel) and how long a grant keys it.
struct T3SitePayload {
    uint16_t lpcn = 0;
    uint32_t freq_hz = 0;
    uint32_t uplink_hz = 0;
    uint64_t hold_ms = 5000;
    // Idle bursts in the call's timeslot after the grant of a new call, one
    // every kIdleGapFrames + 1 frames (at most 7 in 2 s), until the first
    // thing queued for that timeslot.
    unsigned idle = 10;
    static constexpr unsigned kIdleGapFrames = 4;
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
    std::vector<T3SiteReply> replies;
    std::vector<T3SitePayload> payloads;
};

bool ParseT3Site(const std::vector<AirFileLine>& lines, T3SiteConfig* out, std::string* error);

class T3Site {
public:
    using LogFn = std::function<void(const std::string&)>;
    static constexpr uint64_t kLeadUs = 20000;  // a downlink burst is announced this long before its slot
    static constexpr uint64_t kAnswerMs = 2000;  // a challenge is answered within this

    struct Uplink {
        uint64_t time_us = 0;  // air time of the burst (a UDT's: its last block)
        uint32_t sender = 0;
        t3::Block block{};     // a CSBK's or appended data block's 10 bytes; a UDT header's first 10
        uint8_t opcode = 0;    // the CSBK opcode, or the UDT opcode (0 for an appended data block)
        uint8_t data_type = 3; // CSBK 3, UDT header 6, appended data block 11; on a payload
                               // carrier also LC header 1, terminator 2, voice 16 (its embedded LC)
        std::optional<t3::Udt> udt;
        std::optional<uint16_t> payload;  // heard on this payload carrier (else the control channel)
        unsigned timeslot = 0;            // payload: 0 first, 1 second
        t3::Lc lc{};                      // LC header, terminator, embedded LC (opcode: its FLCO)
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
    // Each on the next free frames, its bursts in consecutive frames.
    // With `on`: on that payload carrier, in its call's timeslot.
    void QueueAhoy(const t3::Ahoy& page, std::optional<uint16_t> on = std::nullopt);
    // Keys the carrier of a known lpcn; a new call there starts with the
    // carrier's idle bursts in the granted timeslot.
    void QueueGrant(const t3::Grant& grant, std::optional<uint16_t> on = std::nullopt);
    void QueueUdt(const t3::Udt& udt);
    void QueueAppended(const t3::Appended& block);
    // On a payload carrier (keyed for its hold time after the last burst),
    // in the timeslot given (0 first, 1 second) or its call's.
    // `gap`: frames of the timeslot left silent after each.
    void QueueIdle(uint16_t lpcn, unsigned count, std::optional<unsigned> ts = std::nullopt, unsigned gap = 0);
    void QueueVoice(uint16_t lpcn, const t3::Voice& voice, std::optional<unsigned> ts = std::nullopt);
    void QueueClear(uint16_t lpcn, const t3::PClear& clear, std::optional<unsigned> ts = std::nullopt);
    void QueueProtect(uint16_t lpcn, const t3::PProtect& protect, std::optional<unsigned> ts = std::nullopt);
    bool payload_keyed(uint16_t lpcn) const;
    // The station id the carrier sends and hears as (0: no such carrier).
    uint32_t payload_station(uint16_t lpcn) const;
    // Replies and payload carriers beside the configured ones.
    void AddReply(const T3SiteReply& reply);
    void AddPayload(const T3SitePayload& payload);
    // Grants the site has sent (by script, API or reply), in order.
    const std::vector<t3::Grant>& grants() const { return grants_; }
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
    struct Out {
        t3::Burst burst;
        std::string text;  // logged when sent (the first burst of a PDU)
    };
    void Frame(uint64_t slot_us);
    void QueueBursts(const t3::Bursts& bursts, const std::string& text);
    t3::Block NextBlock();
    void OnUdtBurst(const air::Reception& r);
    void Received(Uplink u);
    void Reply(const T3SiteReply& reply, uint32_t radio, uint32_t other, const std::string& why,
               const t3::Rand* request = nullptr);
    void KeyCarrier(const t3::Grant& grant);
    const T3SitePayload* PayloadOf(uint16_t lpcn) const;
    // A payload carrier: its downlink in both timeslots while keyed (a
    // call's timeslot sends what is queued, the other idle bursts) and its
    // uplink heard as a station of its own.
    struct PayloadOut {
        air::DmrBurst burst;
        std::string text;     // logged when sent
        unsigned gap = 0;     // frames of the timeslot left silent after it
        bool filler = false;  // dropped when something else is queued for the timeslot
    };
    struct Carrier {
        T3SitePayload config;
        uint32_t station = 0;
        bool keyed = false;
        uint64_t until_us = 0;   // keyed up to this air time
        uint64_t emission = 0;   // the carrier between the bursts
        uint64_t generation = 0;
        unsigned call_ts = 0;
        std::array<bool, 2> call{};  // a call's timeslot: silent when nothing is queued
        std::optional<std::pair<uint32_t, uint32_t>> parties;  // the call's target and source
        std::array<std::deque<PayloadOut>, 2> queue;
        std::array<unsigned, 2> silent{};  // frames still left silent
        std::array<bool, 2> after_filler{};  // the silence follows a filler (what is queued ends it)
    };
    Carrier* CarrierOf(uint16_t lpcn);
    const Carrier* CarrierOf(uint16_t lpcn) const;
    void StartCarrier(const T3SitePayload& payload);
    void KeyPayload(Carrier& c);
    void QueuePayload(Carrier& c, std::optional<unsigned> ts, const std::vector<air::DmrBurst>& bursts,
                      const std::string& text, unsigned gap = 0, bool filler = false);
    void QueuePayloadBursts(Carrier& c, std::optional<unsigned> ts, const t3::Bursts& bursts,
                            const std::string& text);
    void PayloadFrame(Carrier* c, uint64_t slot_us, uint64_t generation);
    void OnPayloadReception(Carrier& c, const air::Reception& r);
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
    std::deque<Out> queue_;
    std::vector<t3::Grant> grants_;
    std::vector<uint8_t> udt_rx_;  // an uplink UDT being collected (header first)
    unsigned udt_rx_blocks_ = 0;
    std::vector<std::function<void(const Uplink&)>> hooks_;
    std::vector<Expectation> expectations_;
    std::vector<Uplink> uplinks_;
    std::map<uint32_t, RadioState> radios_;
    uint64_t frames_ = 0;
    unsigned bcast_turn_ = 0;
    uint64_t blocks_sent_ = 0;
    uint64_t carrier_ = 0;  // the downlink's carrier, on for the site's whole life
    std::vector<std::unique_ptr<Carrier>> carriers_;
    std::shared_ptr<bool> token_;
};

}  // namespace sim
