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
// again. Transmit: message 81 with 1 while the transmitter is keyed
// (message 4; 5 dekeys) starts it: kModemLeadUs later the first of word 7's
// preamble bits (alternating, 1 first) of the last level record (message
// 14), then that record's transmit words (count in word 2; each record's
// words are sent once), then the words of message 18 as they come. The
// model asks for more (message 15) when the last queued word starts and
// ends (message 16) after its last bit when nothing more came. The bits go
// to the modem sink as they become known.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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
    void ScriptStore(uint16_t slots, uint32_t slot_bytes);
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
    // Splits a frame into chunks (exposed for tests of the receive side).
    static std::vector<std::vector<uint8_t>> Chunks(const std::vector<uint8_t>& frame);

    // ---- signalling modem (times in us of virtual time)
    static constexpr uint64_t kModemLeadUs = 1000;  // 81(1) to the first bit
    static constexpr uint32_t kModemBitRate = 1200;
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
    // below its low value.
    void ReportLevel(int16_t level);
    // Squelch indication (message 5) when it changes: 1 open, 0 closed.
    // Request 70 starts the squelch reports afresh: the state known is sent
    // again (the host clears its last report before it sends 70, so a
    // receiver already open would otherwise never be reported).
    void ReportSquelch(bool open);

private:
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
    bool program_ok_ = false;
    bool synced_ = false;
    bool stuck_ = false;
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
    std::map<uint16_t, std::function<void(DspModel&, const Request&)>> rules_;

    // signalling modem
    uint16_t modem_config_[10] = {};
    uint16_t modem_level_[9] = {};
    bool level_fresh_ = false;
    bool modem_rx_ = false;
    bool rx_synced_ = false;
    uint16_t rx_shift_ = 0;
    unsigned rx_bits_ = 0;    // bits in the search register / the word being filled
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
    int squelch_ = -1;  // unknown
};

}  // namespace plat
