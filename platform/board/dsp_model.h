// Model of the DSP behind the host link (data register 0x800000E0, control
// and status 0x800000E4, interrupt 13).
//
// Boot: while board control bit 9 holds the DSP in reset, words written to
// the data register fill the transmit FIFO (status bits 24-31 count them, at
// most 255). Once released the DSP takes the FIFO's words as its program:
// the first word must be the program magic, the second the word count, and
// the 32-bit sum of all words zero. A good program raises status bit 2; a bad
// one never does. The first block committed after that (the synchronisation
// block) is echoed back as it was written (status bit 1, no interrupt).
//
// Link: every committed block (8 words, then 2 to the control register) is a
// 32-byte chunk; chunks are assembled into request frames, logged, and
// answered from the script. Blocks to the host are presented one at a time:
// status bit 1 set and one rising edge of interrupt 13 per block, the next
// block's edge only after the host has read the 8 words of the previous one.
//
// The model never waits: it answers at once, or at a virtual time through
// the kernel's event queue.
//
// Signalling modem (FFSK, 1200 bit/s). Receive: a configuration record
// (message 13, ten u16: tone value, sync word count, sync word 1, sync word
// 2, three constants, start mark, word format, modem mode) with its start
// mark set starts the receiver; a mode-1 codec flush (message 25 with a
// mode-1 register and no mode-2 one) that leaves out the modem-receive
// register (6 with modem mode 1, else 17) stops it. While it runs, the bits
// heard (ModemHear, fed by the radio's attachment to the air) are searched
// bit by bit for the sync word(s); from a match on, the sync word and every
// following 16 bits go to the host as message 74 {u16 byte count, words}:
// one {4, word, level} per word when the record's word 8 is 1, else the
// words completed by one hearing, up to 6 a message. A gap in the heard
// bits (a hearing that does not follow the last one) starts the search
// again. In data-packet mode (the record's modem mode 2) the bits after
// the sync word are freed of their differential coding (sent bit
// NOT(b(n) XOR b(n-1)), b(-1) = 1) before they make words. Transmit: message 81 with 1 while the transmitter is keyed
// (message 4; 5 dekeys) starts it: kModemLeadUs later the first of word 7's
// preamble bits (alternating, 1 first) of the last level record (message
// 14), then that record's transmit words (count in word 2; each record's
// words are sent once), then the words of message 18 as they come. The
// model asks for more (message 15) when the last queued word starts and
// ends (message 16) after its last bit when nothing more came. The bits go
// to the modem sink as they become known.
//
// DMR (the model's DMR side; ids and u16 big-endian fields as the host's
// DSP message set has them). Time runs on one TDMA grid of air time (=
// virtual time + the DMR air offset): 30 ms slots, burst number = the slot
// index wrapping at 16 bits, timeslot code 0 = even burst numbers, 1 = odd.
//   104 (timing block) is taken; 105 (channel stop) deactivates both
//   timeslots and answers 65 {0} kDmrStopAnswerUs later; 106 {code, not
//   mode 2, channel code, link type, mode 3, missing} activates the
//   timeslot(s) of the code (2 = both) with the channel code as colour
//   code; 107 {code} deactivates them. A timeslot activated in repeater
//   operation ("not mode 2" set, "mode 3" clear) is a repeater channel: there a burst request is answered 62 {slot,
//   6} (no channel access) at the end of its slot and nothing is sent
//   while no downlink burst has been heard on the receive frequency for
//   kDmrIdleUs, except a BS activation CSBK (type 3, opcode 0x38), which
//   is what wakes the repeater.
//   110 {code, option, burst number, 3 values, 28 bytes, type}: one burst in
//   the next slot of the timeslot that starts at least kDmrLeadUs later
//   (option non-zero: the slot with the given burst number, at least that
//   late), handed to the DMR sink when it is placed; 62 {slot, 0} at the
//   end of its slot.
//   108 {code, 2 values}: 61 {slot, 0}, then voice superframes of six bursts
//   (type kDmrVoiceType; A with voice sync) on the timeslot, each burst's
//   payload carrying the embedded LC of the last 111 {code, 10 bytes,
//   companion word} in bytes 0-9, the companion in 10-11 and its position
//   in the superframe in byte 27; 64 {slot, burst number of A, 0} asks for
//   the LC as each superframe is placed. 109 {code}: the superframe under
//   way is finished, then 63 {slot} at its end.
// Privacy (direction 1 transmit, 0 receive): 115 {direction, key type, key
// id, 16 key words} loads the direction's key and is answered 87
// {direction, error}; 116 {direction, IV high, IV low} loads its IV, answered
// 88 {direction, error}; 117 {direction} turns it off, no answer. Both
// answers follow kPrivacyAnswerUs later with error 0 unless a test set one.
// 100 {u16 4, code byte, 0} asks for a fresh 32-bit IV: 93 {error 0, code
// (1 when the request's is 0), 0, IV} kPrivacyAnswerUs later, the IV from
// the model's seeded generator. The key words are held, never logged: the
// request log keeps 115 with its key words zeroed, and the privacy log
// shows each request's kind, direction, key type and id (or the IV).
// The DMR sink takes every burst placed, keyed or not: the radio's
// attachment puts it on the air only while the transmitter is keyed; the
// answers come either way.
// Receive (DmrHear, fed by the attachment): bursts on an active timeslot
// with its colour code, not garbled: 60 {slot, kind, 1, burst counter, 0}
// when the slot's state changes (kind 0 voice sync, 1 data sync), 69
// {slot, level, 0, 0, 0}, then 68 {slot, 3 words} for a short LC burst
// (type 13), else 66 {slot, burst number, 14 words, type, 0} (voice bursts
// type kDmrVoiceType), and 67 {slot, burst number, 5 words, 0} with the
// last burst of a voice superframe. A timeslot that hears nothing for
// kDmrIdleUs after a burst goes idle: 60 {slot, 2, 0, counter, 0}, then 59
// {slot}; one that hears nothing for kDmrIdleUs after its activation reports
// 60 {slot, 2, 0, counter, 0}.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "plat/board.h"

namespace plat {

class DspModel final : public Device {
public:
    static constexpr uint32_t kData = 0x800000E0;
    static constexpr uint32_t kControl = 0x800000E4;
    static constexpr unsigned kVector = 13;
    static constexpr uint32_t kMagic = 0x51445350;  // "QDSP"

    struct Item {
        uint16_t size;
        std::vector<uint8_t> bytes;
        uint16_t direction;
    };
    // One request frame as the host sent it.
    struct Request {
        uint64_t time;  // virtual time (counts) of its last chunk
        uint16_t id;
        uint16_t reply_length;
        std::vector<Item> items;
        std::vector<uint8_t> frame;  // the assembled bytes
    };
    // How the model answers one request id.
    struct Reply {
        bool withheld = false;        // never answered
        uint64_t delay_us = 0;        // answered this long after the request
        std::vector<uint8_t> value;   // the trailing reply bytes (zeros when shorter)
        std::vector<uint8_t> raw;     // when set: this whole frame instead
    };

    void Reset();  // power-on: held in reset, empty FIFO, empty script and log
    uint32_t Read(uint32_t address, unsigned size) override;
    void Write(uint32_t address, uint32_t value, unsigned size) override;
    bool ReadAdvancesTime(uint32_t address) const override { return address == kControl; }

    // ---- state
    bool program_ok() const { return program_ok_; }
    bool linked() const { return synced_; }
    // How often the DSP was let out of reset, and the words waiting in its
    // FIFO the last time.
    unsigned releases() const { return releases_; }
    size_t fifo_at_release() const { return fifo_at_release_; }
    const std::vector<Request>& requests() const { return requests_; }
    // Chunk headers of every committed link block, in order.
    const std::vector<uint16_t>& chunk_headers() const { return chunk_headers_; }
    unsigned interrupts_raised() const { return irqs_; }
    // Incoming messages (SendMessage) as they were queued for the host.
    struct Sent {
        uint64_t time;  // virtual time (counts) when queued
        uint16_t id;
        std::vector<uint8_t> payload;
    };
    const std::vector<Sent>& sent() const { return sent_; }
    void ClearLog() {
        requests_.clear();
        chunk_headers_.clear();
        sent_.clear();
        privacy_log_.clear();
    }
    // Long runs: each log keeps at least its last `entries` entries (the
    // older half goes when one grows past twice that); 0 = keep everything.
    void SetLogLimit(size_t entries) { log_limit_ = entries; }

    // ---- script
    void SetReply(uint16_t id, const Reply& reply) { replies_[id] = reply; }
    // Incoming message (type 3 frame) after delay_us; the payload length
    // field may be given apart from the bytes (-1 = their count).
    void SendMessage(uint16_t id, const std::vector<uint8_t>& payload, uint64_t delay_us = 0,
                     int length_field = -1);
    // A raw frame, split into chunks as the link does.
    void SendFrame(const std::vector<uint8_t>& frame, uint64_t delay_us = 0);
    // A raw 32-byte block as it is (for malformed chunks).
    void SendBlock(const std::vector<uint8_t>& block32, uint64_t delay_us = 0);
    // A rule: after each request with this id, the function may send more
    // (it runs when the request has arrived).
    void OnRequest(uint16_t id, std::function<void(DspModel&, const Request&)> fn) { rules_[id] = std::move(fn); }
    // Ready-made scripts of the DSP's own behaviour:
    // the tone generator: message 13 once each tone step (message 10, then
    // 11) has lasted its duration; a step of kind 1 (a voice prompt) gets
    // message 14 after prompt_us instead;
    void ScriptToneGenerator(uint64_t prompt_us = 100000);
    // the link test: the echo (message 76, each value + 255) after delay_us;
    void ScriptEcho(uint64_t delay_us);
    // the annunciation store: slots of slot_bytes each; play answers status
    // 0, check status 5 (1), reads send the slot in 1024-byte windows of
    // message-82 data (118 bytes a message) and status 6 at the end, and
    // programming answers 8, 3 per 256 bytes, and 4 after the end command.
    // A slot that has been programmed reads back the bytes written to it.
    void ScriptStore(uint16_t slots, uint32_t slot_bytes);
    // The bytes programmed into a slot (null: never programmed); tests may
    // change them, as a damaged store would.
    std::vector<uint8_t>* StoredSlot(uint16_t slot);
    // The store of the radio's own DSP (the board as radio-sim runs it):
    // 64 slots, the last of them the one the console's store test ("517 T")
    // programs and checks, 1000 bytes in a slot never programmed.
    static constexpr uint16_t kBoardStoreSlots = 64;
    static constexpr uint32_t kBoardSlotBytes = 1000;
    void ScriptBoardStore() { ScriptStore(kBoardStoreSlots, kBoardSlotBytes); }
    // The radio side's answers, used unless a reply for the id is scripted:
    // 35 returns `level` in its item and answers `level_status` (0 = valid);
    // 38 returns the pair in its two items; 71 answers the signed frequency
    // error, 72 and 130 their values; 131 is answered by incoming message 77
    // {u16 dev_reply_value} after dev_reply_delay_us, or never when
    // dev_reply is false. 4 keys and 5 dekeys the transmitter; 67, 73, 74
    // and 101 are taken (see the log).
    struct RfSide {
        uint16_t level = 0;
        uint16_t level_status = 0;
        uint16_t pair_first = 0;
        uint16_t pair_second = 0;
        int16_t frequency_error = 0;
        uint16_t value72 = 0;
        uint16_t value130 = 0;
        bool dev_reply = true;
        uint64_t dev_reply_delay_us = 1000;
        uint16_t dev_reply_value = 0;
    };
    RfSide& rf() { return rf_; }
    // The tone path: a pattern record (22) is played and its end reported
    // (20) once its half-steps' durations have passed.
    unsigned patterns_played() const { return patterns_played_; }
    bool transmitter_on() const { return transmitter_on_; }
    // The logged requests of one id: how many, and the last (null: none).
    unsigned CountRequests(uint16_t id) const;
    const Request* LastRequest(uint16_t id) const;
    // The transmit side never accepts a block (status bit 2 stays clear).
    void SetTransmitStuck(bool stuck) { stuck_ = stuck; }
    // The synchronisation echo comes back with word `index` (0-7) inverted,
    // as a link that garbles one word would deliver it; -1: echoed intact.
    void SetEchoWordCorrupt(int index) { corrupt_echo_word_ = index; }
    // Splits a frame into chunks (exposed for tests of the receive side).
    static std::vector<std::vector<uint8_t>> Chunks(const std::vector<uint8_t>& frame);

    // ---- signalling modem (times in us of virtual time)
    static constexpr uint64_t kModemLeadUs = 1000;  // 81(1) to the first bit
    static constexpr uint32_t kModemBitRate = 1200;
    static constexpr uint16_t kModemModePackets = 2;  // the record's modem mode of analog data packets
    static uint64_t ModemBitsUs(uint64_t bits) { return bits * 1000000 / kModemBitRate; }
    // Bits heard: count (1..16) bits, first most significant of the
    // right-aligned value, the first one starting at first_bit_us; level in
    // tenths of dBm (carried with MPT1327 words).
    void ModemHear(uint64_t first_bit_us, uint16_t bits, unsigned count, int16_t level);
    bool modem_receiving() const { return modem_rx_; }
    bool modem_in_sync() const { return rx_synced_; }
    bool modem_transmitting() const { return tx_active_; }
    struct ModemTx {
        enum class Kind : uint8_t { kStart, kBits, kEnd } kind;
        uint64_t time_us;  // start: the first bit; bits: the chunk's first bit; end: after the last bit
        uint16_t bits;     // right-aligned, first bit most significant
        uint8_t count;
    };
    // A silent modem transmitter takes its messages but never starts: no
    // bits, no request for more (15), no end (16); for tests that play those
    // events by hand. Power-on makes it answer again.
    void SetModemTransmitSilent(bool silent) { tx_silent_ = silent; }
    // Where the transmitted bits go (the attachment); none: they are dropped.
    void SetModemTxSink(std::function<void(const ModemTx&)> sink) { tx_sink_ = std::move(sink); }
    const uint16_t* modem_config() const { return modem_config_; }

    // ---- received level and squelch (the attachment's reports)
    // The level (tenths of dBm) becomes the answer to message 35 and goes to
    // the host as level report 1 {state bits, level}: bit n set above the
    // high value of the n-th threshold pair of the last message 41, cleared
    // below its low value. Once a level is known, the DMR receiver set-up
    // (message 90, its bandwidth) measures afresh and reports it again: the
    // level of the channel a DMR session tunes to, although unchanged.
    void ReportLevel(int16_t level);
    // What the receiver measures with no signal (tenths of dBm). With noise
    // floor reports on (a board with no air attached: nothing else would
    // ever give a level), the DMR receiver set-up and the load of a receive
    // object (message 76) report it, the level query (35) answers it until
    // a level is reported, and the squelch is closed: request 70 reports it
    // closed. Off (tests that give the levels themselves), it stays silent.
    static constexpr int16_t kNoiseFloorLevel = -1300;
    void SetNoiseFloorReports(bool on) { noise_floor_reports_ = on; }
    // Squelch indication (message 5) when it changes: 1 open, 0 closed.
    // Request 70 starts the squelch reports afresh: the state known is sent
    // again (the host clears its last report before it sends 70, so a
    // receiver already open would otherwise never be reported).
    void ReportSquelch(bool open);

    // ---- DMR
    static constexpr uint64_t kDmrSlotUs = 30000;
    static constexpr uint64_t kDmrBurstUs = 27500;
    static constexpr uint64_t kDmrLeadUs = 1000;           // the air's announcement lead
    static constexpr uint64_t kDmrStopAnswerUs = 10000;    // 105 -> 65
    static constexpr uint64_t kDmrIdleUs = 6 * kDmrSlotUs;  // silence after a burst -> idle
    static constexpr uint8_t kDmrVoiceType = 16;
    static constexpr unsigned kDmrSuperframe = 6;
    enum class DmrSync : uint8_t { kNone, kVoice, kData };
    struct DmrBurst {
        uint64_t time_us = 0;  // virtual time of the slot's start
        uint16_t burst_number = 0;
        uint8_t data_type = 0;
        DmrSync sync = DmrSync::kNone;
        uint8_t colour_code = 0;
        std::array<uint8_t, 28> payload{};
    };
    // Air time = virtual time (us) + offset: the grid every station shares.
    void SetDmrAirOffset(uint64_t offset_us) { dmr_offset_us_ = offset_us; }
    void SetDmrTxSink(std::function<void(const DmrBurst&)> sink) { dmr_sink_ = std::move(sink); }
    // A burst heard (time_us: the slot's start in virtual time).
    void DmrHear(const DmrBurst& burst, bool garbled, int16_t level);
    bool dmr_slot_active(unsigned slot) const { return slot < 2 && dmr_[slot].active; }
    uint8_t dmr_colour_code(unsigned slot) const { return slot < 2 ? dmr_[slot].colour_code : 0; }
    bool dmr_voice(unsigned slot) const { return slot < 2 && dmr_[slot].voice; }
    // Every burst placed for sending, in order (kept like the other logs).
    const std::vector<DmrBurst>& dmr_sent() const { return dmr_sent_; }

    // ---- privacy
    static constexpr uint64_t kPrivacyAnswerUs = 1000;
    struct PrivacyEntry {
        uint16_t kind;  // request id: 115, 116, 117 or 100
        uint16_t direction;
        uint16_t key_type;  // 115
        uint16_t key_id;    // 115
        uint32_t iv;        // 116: the IV loaded; 100: the IV answered
    };
    const std::vector<PrivacyEntry>& privacy_log() const { return privacy_log_; }
    // The error the next answers to 115 (87) or 116 (88) carry; 0 = none.
    void SetPrivacyError(uint16_t request_id, uint16_t error);
    void SeedIv(uint32_t seed) { iv_state_ = seed != 0 ? seed : 1; }
    // Whether the direction's loaded key has these words, and its state.
    bool PrivacyKeyIs(unsigned direction, const std::array<uint16_t, 16>& words) const;
    bool privacy_on(unsigned direction) const { return direction < 2 && privacy_on_[direction]; }

private:
    void PrivacyTake(Request& r);  // before the request is logged
    void Poll();  // follows board control bit 9
    void TakeProgram();
    void Commit();
    void LinkChunk(const std::vector<uint8_t>& chunk);
    void HandleFrame();
    std::vector<uint8_t> DefaultReply(const Request& r) const;
    void RfReply(const Request& r, std::vector<uint8_t>& reply) const;
    void RfTake(const Request& r);
    void PatternTake(const Request& r);
    void QueueBlocks(std::vector<std::vector<uint8_t>> blocks, uint64_t delay_us);
    void Present();
    void ModemTake(const Request& r);
    void ModemRxWord(uint16_t word, int16_t level, std::vector<uint16_t>& out);
    void ModemTxStart();
    void ModemTxStop();
    void ModemTxQueue(const std::vector<uint16_t>& words, unsigned preamble_bits);
    void AtUs(uint64_t us, std::function<void()> fn);

    bool released_ = false;
    unsigned releases_ = 0;
    std::map<uint16_t, std::vector<uint8_t>> stored_;  // the annunciation store's programmed slots
    size_t fifo_at_release_ = 0;
    bool program_ok_ = false;
    bool synced_ = false;
    bool stuck_ = false;
    int corrupt_echo_word_ = -1;
    std::vector<uint32_t> fifo_;
    std::vector<uint32_t> program_;
    uint32_t program_words_ = 0;
    // receive side of the DSP (frames from the host)
    std::vector<uint8_t> frame_;
    bool collecting_ = false;
    // blocks for the host
    std::deque<std::vector<uint8_t>> out_;
    bool presenting_ = false;
    unsigned read_index_ = 0;
    std::vector<uint32_t> echo_;
    unsigned echo_index_ = 0;
    unsigned irqs_ = 0;
    uint64_t generation_ = 0;  // scheduled events of an older power-on do nothing

    RfSide rf_;
    bool transmitter_on_ = false;
    unsigned patterns_played_ = 0;
    std::vector<Request> requests_;
    std::vector<uint16_t> chunk_headers_;
    std::vector<Sent> sent_;
    size_t log_limit_ = 0;
    template <typename T>
    void Trim(std::vector<T>& log) {
        if (log_limit_ != 0 && log.size() > 2 * log_limit_) {
            log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(log_limit_));
        }
    }
    std::map<uint16_t, Reply> replies_;
    std::vector<PrivacyEntry> privacy_log_;
    std::array<std::array<uint16_t, 16>, 2> privacy_key_{};
    std::array<bool, 2> privacy_on_{};
    uint16_t key_error_ = 0;
    uint16_t iv_error_ = 0;
    uint32_t iv_state_ = 0x2545F491u;
    std::map<uint16_t, std::function<void(DspModel&, const Request&)>> rules_;

    // signalling modem
    uint16_t modem_config_[10] = {};
    uint16_t modem_level_[9] = {};
    bool level_fresh_ = false;
    bool modem_rx_ = false;
    bool rx_synced_ = false;
    uint16_t rx_shift_ = 0;
    unsigned rx_bits_ = 0;    // bits in the search register / the word being filled
    unsigned rx_prev_bit_ = 1;  // data-packet mode: the last bit freed of its differential coding
    uint64_t rx_next_us_ = 0;  // where the next heard bit should start
    bool tx_wanted_ = false;   // 81(1) seen
    bool tx_silent_ = false;
    bool tx_active_ = false;
    uint64_t tx_start_us_ = 0;  // the bit clock: bit n starts n bit times after this
    uint64_t tx_bits_ = 0;
    uint64_t tx_end_us_ = 0;   // after the last queued bit
    uint64_t tx_token_ = 0;    // the ask and end events of older queues do nothing
    std::function<void(const ModemTx&)> tx_sink_;
    // level reports
    int16_t pairs_[5][2] = {};
    unsigned pair_count_ = 0;
    uint16_t level_bits_ = 0;
    bool level_reported_ = false;  // a level came from the attachment since power-on
    bool noise_floor_reports_ = false;
    int squelch_ = -1;  // unknown

    // DMR
    struct DmrSlot {
        bool active = false;
        bool repeater = false;      // activated not in direct mode
        uint8_t colour_code = 0;
        int state = -1;             // 0 voice sync, 1 data sync, -1/2 idle
        uint16_t counter = 0;       // bursts heard since the state changed
        uint64_t last_heard_us = 0;
        uint64_t busy_until_us = 0;  // air time after the last slot taken for sending
        bool voice = false;
        bool voice_stop = false;
        uint64_t voice_token = 0;
        uint64_t counter_tx = 0;     // voice bursts placed since the voice started
        std::array<uint8_t, 12> lc{};  // embedded LC and its companion
    };
    void DmrTake(const Request& r);
    uint64_t DmrAirNow() const;
    uint64_t DmrPlace(unsigned slot, std::optional<uint16_t> number);
    void DmrEmit(unsigned slot, uint64_t air_start, uint8_t type, DmrSync sync, const uint8_t* payload28);
    void DmrSuperframe(unsigned slot, uint64_t token, uint64_t air_start);
    void DmrSend(uint16_t id, std::initializer_list<uint16_t> words, uint64_t at_air_us = 0);
    void AtAirUs(uint64_t air_us, std::function<void()> fn);
    DmrSlot dmr_[2];
    uint64_t dmr_offset_us_ = 0;
    std::optional<uint64_t> dmr_downlink_us_;  // air time of the last clean burst heard
    std::function<void(const DmrBurst&)> dmr_sink_;
    std::vector<DmrBurst> dmr_sent_;
};

}  // namespace plat
