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
    void ClearLog() {
        requests_.clear();
        chunk_headers_.clear();
    }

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
    std::map<uint16_t, Reply> replies_;
    std::map<uint16_t, std::function<void(DspModel&, const Request&)>> rules_;
};

}  // namespace plat
