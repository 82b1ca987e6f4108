// A scripted MPT1327 control channel: a station of the simulated air that
// plays a trunking system controller's control channel and answers what it
// hears by a small script.
//
// Downlink. FFSK at 1200 bit/s, one continuous transmission: a lead-in
// control-channel system codeword (CCSC), then slots of two codewords,
// [address codeword][CCSC], 9.375 slots a second (128 bits, 106 2/3 ms). The
// CCSC carries the system code in bits 2-16, the CCS field in bits 17-32 and
// the preamble 1010.. in bits 33-48; the CCS is solved so that the 16 check
// bits come out as the control-channel sync word, so every slot's address
// codeword follows a preamble and a sync word. A slot's address codeword is
// the next due scripted message or answer, else an ALOHA (ALH) inviting
// random access. Appended data codewords of a message take the codeword
// positions after it, CCSC positions included.
//
// Uplink. The bits the station hears are searched bit by bit for the sync
// word (any offset); the 64 bits after it are one codeword, followed by any
// data codewords that pass their check. Heard codewords trigger the
// script's answers.
//
// The codeword coder here is the station's own (the simulated world does
// not share the radio's code): 48 information bits, 15 check bits of the
// (63,48) cyclic code with generator x^15+x^14+x^13+x^11+x^4+x^2+1, the last
// of them inverted, and an even parity bit over the 63 bits before it.
//
// Air file form of one station (the lines under a station line up to the
// next station line are its script; '#' starts a comment; blank lines are
// skipped):
//
//   mpt-cc freq=HZ sys=N [key=value ...]
//     at SECONDS send MESSAGE      # send from this air time on, next free slot
//     on PATTERN send MESSAGE      # answer every heard codeword matching
//
// Station keys: id (station number, default 1), freq (downlink Hz, needed),
// uplink (Hz, default freq), sys (15-bit system code, needed), chan
// (control channel number, default 0), sync (default 0xC4D7), level (dBm of
// the emission, default -70), start (air time of the first downlink bit in
// seconds, default 0), frame / wait / m (the ALOHAs' N, WT and M fields,
// defaults 1, 0, 0), turn (least milliseconds from a heard codeword's end to
// its answer's start, default 0), traffic=CHAN:HZ[:UPHZ] (a traffic
// channel the script may send on, its downlink frequency and the frequency
// radios send on there, by default HZ shifted as the control channel's
// uplink is from its downlink; repeatable), dsync (the data sync word of
// standard data on traffic channels, none by default). Numbers are decimal
// or 0x hexadecimal.
//
// MESSAGE is a name with fields: ALH ALHS ALHD ALHE ALHR ALHX ALHF; ACK
// ACKI ACKQ ACKX ACKV ACKE ACKT ACKB; AHY AHYI AHYX AHYK AHYL AHYP AHYQ AHYC;
// GTC; MARK MAINT CLEAR MOVE BCAST BCAST-REG; HEAD; SITHN DACKDN SACKDN;
// DATA. Fields by name
// (prefix, ident1, ident2, chan, rchan, wait, m, n, qual, d, e, status,
// slots, oper, sys, sysdef, payload, where the message has them; the AHOY
// family's single bits b45, b46, b47 and ad (bit 48, appended data, also
// called e); MOVE's k (bit 48); BCAST-REG, the broadcast of registration
// parameters (SYSDEF 3): areas (bits 35-36, the areas a radio keeps
// registered) and reg (bit 37, registration needed before calls); HEAD, the
// short-data header: prefix, ident1, len (bits 27-28), prefix2 (29-35),
// ident2 (36-48); MAINT's oper (41-43: 0 pressel on, 1 pressel off, 2
// periodic, 3 disconnect, 6 clear, 7 disable transmitter); the standard
// data of traffic channels: SITHN, the data header: addr (bits 2-11, the
// call's data address), first (12-21, 1), alt (35, the alternating bit),
// last (36-41, bits in the last data codeword), count (42-47, data
// codewords), ans (48, answer wanted); DACKDN, the whole-message answer:
// addr, code (45-48: 0 send again, 1, 2, 4 refused, 8 accepted); SACKDN,
// the selective answer: addr, map (30-48, bit 30 asks for the first data
// codeword again, bit 31 the second, ...)) or by place, fP.W=V (V in the W
// bits from bit P, bits counted 1..48 from the first sent). data=0xHEX (up
// to 4 times, a SITHN up to 19) appends a data codeword (48 bits, first bit
// 0). A SITHN's octets=HEX appends the data codewords of those bytes (47
// bits each, most significant first, the last one's bits left-aligned) and
// sets count and last unless given. tc=CHAN sends the message on that
// traffic channel instead: a burst of preamble, the traffic-channel sync
// word (the inverse of sync; for SITHN, DACKDN and SACKDN the data sync
// word when dsync is set) and the codewords, on the channel's frequency,
// once due and once the channel's last burst ended. An answer copies
// prefix, ident1 and ident2 from the heard codeword unless given, and a
// SITHN, DACKDN or SACKDN answering one of those its addr; an answer to
// what was heard on a traffic channel goes on that channel unless tc= says
// otherwise; ALOHA
// channel, MARK channel and system, BCAST and BCAST-REG system default to
// the station's. An answer to an RQR (a radio's registration request: its
// prefix and ident in ident1, a parameter in bits 31-45) is the system's
// registration answer: an acknowledgement (ACK, ACKI, ACKX, ...) or an AHY
// availability check comes from the registration ident 8185 (ident1) to the
// radio (ident2 = the RQR's ident1; the AHY with b45 = 1), an AHYC
// serial-number check goes to the radio (ident1) from the system's ident
// 8190 (ident2) with bits 44-45 = 1 and slots 0; MOVE goes to the radio.
// Fields given still win.
//
// PATTERN is a name (the uplink requests RQS RQX RQT RQE RQR RQQ RQC, the
// single-address message SAMIS, or any MESSAGE name) with optional fields
// that must match, e.g. `on RQR send ACK`, `on RQS ident2=200 send AHY`,
// `on ACK ident1=8185 send ACK`, two counts: skip=N (the first N matches
// are not answered) and times=N (only N matches are answered, after those
// skipped), and delay=MS (the answer waits that much longer than turn).
// Every matching line answers, in script order.
//
// The station listens on its uplink (the control channel, searched for
// sync) and on the uplink of every declared traffic channel (searched for
// the traffic-channel sync word and the data sync word). Heard codewords
// are logged as heard, and each then read by its fields (see
// FormatMptCcReadLine); a MAINT's read line ends with its kind by oper,
// e.g. "oper=0 (pressel on)", "oper=1 (pressel off)", "oper=3 (disconnect)".
//
// Random access. An ALOHA (or acknowledgement) in slot k whose 4-bit N is
// not 0, or a GTC whose 2-bit N is not 0, opens a frame of uplink slots
// when no frame runs (N 1..15 -> 1-10, 12, 15, 19, 25, 32 slots; the GTC's
// 1..3 -> 1, 3, 6); what comes while it runs opens none. Its first uplink
// slot runs from the end of the opener's address codeword (the CCSC half
// of slot k, where a radio answers at once) to the same point of slot k+1,
// and so on. An address codeword heard is logged with the place of its
// sync word in the frame ("in random-access slot 1 of 1 (ALH in slot 46)"),
// or as "outside random access".
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "sim/air/air_text.h"

namespace sim {

// ---- the station's own MPT1327 codeword coder (48-bit fields in the low
// bits of a uint64_t, bit 1 = the most significant of the 48)
constexpr uint16_t kMptControlSync = 0xC4D7;
constexpr int kMptBitRate = 1200;
constexpr int kMptSlotBits = 128;
// Idents of the system: the registration ident and the trunking system
// controller's.
constexpr uint16_t kMptRegistrationIdent = 8185;
constexpr uint16_t kMptSystemIdent = 8190;

// The 16 check bits of a 48-bit information field.
uint16_t MptCheckWord(uint64_t info);
// The 64-bit codeword (information field, then check bits).
uint64_t MptEncode(uint64_t info);
// Whether a 64-bit codeword passes its check bits.
bool MptCodewordValid(uint64_t codeword);
// The CCS field that makes the CCSC of system code sys (15 bits) end in
// check bits equal to sync; false when none does.
bool MptSolveCcs(uint16_t sys, uint16_t sync, uint16_t* ccs);
// The CCSC information field of a system (its CCS solved for sync).
uint64_t MptCcscField(uint16_t sys, uint16_t sync);
// Air time (us) of bit n of a stream whose first bit is at start_us.
int64_t MptBitTime(int64_t start_us, int64_t n);

// ---- script
struct MptCcField {
    uint8_t pos = 0;    // 1..48
    uint8_t width = 0;  // 1..48
    uint64_t value = 0;
};

// A message to send: a template built against the heard codeword (answers)
// or against nothing (timed lines).
struct MptCcMessage {
    std::string name;
    uint64_t base = 0;                 // the message's fixed bits
    std::vector<MptCcField> fields;    // fields given, and the station's defaults (they win over copies)
    bool has_idents = false;           // prefix 2/7, ident1 9/13 are copied into answers
    uint8_t ident2_pos = 0;            // where ident2 (13 bits) goes, 0 = none
    std::vector<uint64_t> data;        // appended data codewords
    int traffic_chan = -1;             // sent on this traffic channel (-1 = the control channel)
    // The message's codewords; heard = the codeword answered (nullptr: none).
    std::vector<uint64_t> Build(const uint64_t* heard) const;
};

struct MptCcTimed {
    int64_t at_us = 0;
    MptCcMessage message;
    std::string text;  // the script line
};

struct MptCcAnswer {
    uint64_t mask = 0;   // heard field matches when (field & mask) == value
    uint64_t value = 0;
    MptCcMessage message;
    std::string text;
    uint32_t skip = 0;          // matches passed over first
    uint32_t times = UINT32_MAX;  // matches answered after them
    int64_t delay_us = 0;         // added to the station's turn
    // Whether a heard field is answered by this line; *seen counts the
    // line's matches so far (the caller keeps it).
    bool Answers(uint64_t field, uint32_t* seen) const;
};

struct MptCcTrafficChannel {
    uint16_t chan = 0;
    uint32_t freq_hz = 0;
    uint32_t uplink_hz = 0;  // where radios send on it
};

struct MptControlChannelConfig {
    unsigned id = 1;
    uint32_t freq_hz = 0;
    uint32_t uplink_hz = 0;
    uint16_t sys = 0;
    uint16_t chan = 0;
    uint16_t sync = kMptControlSync;
    int level_dbm = -70;
    int64_t start_us = 0;
    uint8_t frame = 1;
    uint8_t wait = 0;
    uint8_t m = 0;
    int64_t turn_us = 0;
    int32_t data_sync = -1;  // the data sync word of standard data (-1 = none)
    std::vector<MptCcTimed> timed;
    std::vector<MptCcAnswer> answers;
    std::vector<MptCcTrafficChannel> traffic;

    // The downlink frequency of a traffic channel (0 = not declared).
    uint32_t TrafficFreq(int chan) const;
    // The traffic channel whose uplink is on this frequency (-1 = none).
    int TrafficChannelHeardOn(uint32_t uplink_hz) const;
    // The sync word of a burst on a traffic channel that starts with this
    // codeword: the data sync word for standard data when set, else the
    // inverse of the control channel's.
    uint16_t TrafficSync(uint64_t first_field) const;
};

// Parses an `mpt-cc` station: its station line and the script lines under
// it. On a fault: false, and error names the line ("line N: what: text").
// kind is the station line's first word (other kinds share the settings and
// the script, e.g. `map27-peer`).
bool ParseMptControlChannel(const std::vector<AirFileLine>& lines, MptControlChannelConfig* out,
                            std::string* error, const std::string& kind = "mpt-cc");

// The name of a 48-bit field as the station logs it ("ALH", "RQR", "CCSC",
// "DATA", "GTC", ...; "?" when unknown); uplink = a codeword from a radio.
std::string MptCodewordName(uint64_t field, bool uplink);

// The ALOHA the station sends in free slots: its channel's low bits and
// the configured wait, M and frame length.
uint64_t MptFreeSlotAloha(const MptControlChannelConfig& config);

// The named fields of a codeword ("prefix=1 ident1=2001 ...", by its
// family; "" when it has none); uplink as for MptCodewordName.
std::string MptDescribeCodeword(uint64_t field, bool uplink);

// Whether a field is one of the standard-data kinds (SITHN, DACKDN, SACKDN).
bool MptIsStandardData(uint64_t field);

// Standard data: bytes as 47-bit data codewords (first bit 0, the bits from
// bit 2 on, most significant first; the last codeword's bits left-aligned,
// the rest 0) and the bits used in the last one; and back, from the data
// codewords' fields and the last one's bit count (whole bytes).
std::vector<uint64_t> MptStandardDataCodewords(const std::vector<uint8_t>& bytes, int* last_bits);
std::vector<uint8_t> MptStandardDataBytes(const std::vector<uint64_t>& fields, int last_bits);

// ---- station
struct MptCcWord {
    int64_t time_us = 0;  // air time of the first bit
    uint16_t bits = 0;    // first bit on air = bit 15
    uint32_t freq_hz = 0; // the control channel's, or a traffic channel's for a burst
};

struct MptCcLogEntry {
    enum class Kind { kCcsc, kAloha, kTimed, kAnswer, kData, kHeard, kHeardBad };
    Kind kind = Kind::kCcsc;
    int64_t time_us = 0;   // first bit of the codeword (heard: of its sync word)
    int64_t slot = 0;      // slot of that time (-1 = the lead-in)
    uint32_t freq_hz = 0;  // downlink or uplink frequency
    uint64_t field = 0;    // 48 information bits (heard-bad: the 64 bits' first 48)
    // Heard address codewords on a channel with slots: the place in the
    // random-access frame (1..N; 0 = outside any frame; -1 = not told), the
    // frame's length in slots and the codeword that opened it with its slot.
    int access_slot = -1;
    int access_frame = 0;
    uint64_t aloha_field = 0;
    int64_t aloha_slot = -1;
    // CCSCs and free-slot ALOHAs: the periodic downlink a log may leave out.
    bool periodic() const { return kind == Kind::kCcsc || kind == Kind::kAloha; }
};

// "air 1.234567 slot 11 freq 170012500 answer ACK 80 12 34 20 00 00"; a
// heard address codeword ends with its random-access place:
// "... hear RQR 81 23 44 54 00 00 in random-access slot 1 of 1 (ALH in slot 46)"
std::string FormatMptCcLogEntry(const MptCcLogEntry& entry);
// The line that reads a heard codeword by its fields, logged after its
// "hear" line: "air 1.234567 slot 11 freq 165012500 read SAMIS prefix=2
// ident1=300 func=0"; "" for other entries and codewords without fields.
std::string FormatMptCcReadLine(const MptCcLogEntry& entry);

class MptControlChannel {
public:
    explicit MptControlChannel(MptControlChannelConfig config);

    const MptControlChannelConfig& config() const { return config_; }

    // Appends the downlink words whose first bit is before until_us and not
    // given yet, in time order (each frequency's words in order). A slot's
    // content is fixed when its first word is given, so answers go into
    // slots not yet given; a traffic burst starts no earlier than the
    // until_us of the call before.
    void ProduceDownlink(int64_t until_us, std::vector<MptCcWord>* out);

    // Bits heard on the uplink: count (1..16) bits from bit 15 of bits
    // down, the first on air at time_us. Calls come in air-time order (per
    // frequency). freq_hz names the uplink: 0 or the control channel's, or
    // a traffic channel's; bits on other frequencies are not heard.
    void HearBits(int64_t time_us, uint16_t bits, int count = 16, uint32_t freq_hz = 0);

    // Air time of the start of slot n (its address codeword).
    int64_t SlotStart(int64_t slot) const;
    // The slot whose span holds time_us (-1 before slot 0).
    int64_t SlotAt(int64_t time_us) const;

    // The log since the last take.
    std::vector<MptCcLogEntry> TakeLog();
    const std::vector<MptCcLogEntry>& log() const { return log_; }

private:
    struct Pending {
        int64_t not_before_us;
        uint64_t seq;
        std::vector<uint64_t> codewords;
        MptCcLogEntry::Kind kind;
        int traffic_chan;
    };
    struct Burst {
        uint32_t freq_hz;
        int64_t start_us;
        std::vector<uint16_t> words;
        size_t next;
    };

    // One uplink: the control channel's or a traffic channel's.
    struct Uplink {
        uint32_t freq_hz = 0;
        int traffic_chan = -1;          // -1 = the control channel
        std::vector<uint16_t> syncs;    // the sync words searched
        int max_data = 4;               // appended data codewords taken
        std::vector<uint8_t> bits;
        std::vector<int64_t> times;
        size_t scan = 0;          // where the sync search goes on
        bool in_message = false;  // a sync word was found
        bool got_address = false; // its first codeword passed
        size_t codeword_at = 0;   // first bit of the next codeword of the message
        int data_count = 0;
        int64_t sync_time = 0;
    };

    void NextPosition();
    void Queue(int64_t not_before_us, const MptCcMessage& message, const uint64_t* heard, MptCcLogEntry::Kind kind,
               int traffic_chan);
    void StartBursts(int64_t until_us);
    void Scan(Uplink& up);
    void OnHeard(const Uplink& up, uint64_t field, int64_t sync_time_us, int64_t end_us, bool address);
    // Notes an address codeword placed in a slot: an ALOHA, acknowledgement
    // or GTC with N > 0 opens a random-access frame when none runs.
    void NoteFrameOpener(int64_t slot, uint64_t field);
    // The random-access place of a sync word at time_us, into the entry.
    void PlaceInFrame(int64_t time_us, MptCcLogEntry* entry) const;
    void Log(MptCcLogEntry::Kind kind, int64_t time_us, uint32_t freq, uint64_t field);

    MptControlChannelConfig config_;
    uint64_t ccsc_ = 0;
    uint64_t aloha_ = 0;

    // downlink
    int64_t position_ = 0;        // next codeword position (0 = lead-in, then 2 a slot)
    std::deque<uint64_t> carry_;  // appended codewords still to place
    uint16_t words_[4] = {};      // words of the current codeword not given yet
    int words_left_ = 0;
    int64_t word_index_ = 0;      // downlink word number of words_[4 - words_left_]
    std::vector<Pending> pending_;
    uint64_t seq_ = 0;
    int64_t given_until_ = INT64_MIN;  // until_us of the last ProduceDownlink
    std::vector<Burst> bursts_;         // traffic bursts with words still to give
    std::vector<std::pair<int, int64_t>> traffic_free_;  // channel, end of its last burst
    struct Frame {
        int64_t slot;     // of the codeword that opened it
        int length;       // slots
        uint64_t opener;  // that codeword
    };
    std::deque<Frame> frames_;  // the recent random-access frames, oldest first

    // uplinks: the control channel's first, then the traffic channels'
    std::vector<Uplink> uplinks_;
    std::vector<uint32_t> answer_seen_;  // matches per answer line

    std::vector<MptCcLogEntry> log_;
};

}  // namespace sim
