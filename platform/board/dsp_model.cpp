// The DSP model: program load, synchronisation echo and the link protocol.
#include "board/dsp_model.h"

#include <algorithm>
#include <memory>

#include "board/board_control.h"
#include "hal/hal_dsp_sync.h"
#include "plat/kernel.h"

namespace plat {
namespace {

// Answers the host's accesses to a control and a data register as a DSP would. Poll follows the
// reset line, TakeProgram accepts the loaded program, and commits then exchange a sync pattern
// until it matches. After that, committed 32-byte chunks are joined into frames, and HandleFrame
// answers them and passes them to the radio, pattern, modem and DMR parts. Replies and messages go
// back through out_, one block at a time, with an interrupt from Present. Delayed work carries a
// generation or token and does nothing once that has moved on.
constexpr uint32_t kResetBit = 1u << 9;  // board control: 1 = DSP running
// The fill count is reported in the top eight bits of the status word, so 255 is the largest depth
// that can be shown.
constexpr uint32_t kFifoWords = 255;

// Big-endian read. A position past the end gives 0, so a short record parses as zeros instead of
// reading outside the vector.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return at + 1 < b.size() ? static_cast<uint16_t>(b[at] << 8 | b[at + 1]) : 0;
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

}  // namespace

void DspModel::Reset() {
    // Events already scheduled cannot be taken back here; they compare the generation they
    // captured with this one and return when it differs.
    ++generation_;
    released_ = program_ok_ = synced_ = stuck_ = false;
    releases_ = 0;
    fifo_at_release_ = 0;
    stored_.clear();
    corrupt_echo_word_ = -1;
    fifo_.clear();
    program_.clear();
    program_words_ = 0;
    frame_.clear();
    collecting_ = false;
    out_.clear();
    presenting_ = false;
    read_index_ = 0;
    echo_.clear();
    echo_index_ = 0;
    irqs_ = 0;
    requests_.clear();
    chunk_headers_.clear();
    sent_.clear();
    replies_.clear();
    rules_.clear();
    privacy_log_.clear();
    for (auto& key : privacy_key_) key.fill(0);
    privacy_on_ = {};
    key_error_ = iv_error_ = 0;
    iv_state_ = 0x2545F491u;
    rf_ = RfSide{};
    transmitter_on_ = false;
    patterns_played_ = 0;
    // The modem's state; its sink is the host's wiring and stays.
    std::fill(std::begin(modem_config_), std::end(modem_config_), 0);
    std::fill(std::begin(modem_level_), std::end(modem_level_), 0);
    level_fresh_ = modem_rx_ = rx_synced_ = tx_wanted_ = tx_active_ = tx_silent_ = false;
    rx_shift_ = 0;
    rx_bits_ = 0;
    rx_next_us_ = tx_end_us_ = 0;
    ++tx_token_;
    pair_count_ = 0;
    level_bits_ = 0;
    level_reported_ = false;
    squelch_ = -1;
    // The DMR side's state; its sink and air offset are the host's wiring.
    for (DmrSlot& d : dmr_) {
        // The token survives the wipe and moves forward, so a value captured before the reset does
        // not match the fresh slot.
        const uint64_t token = d.voice_token + 1;
        d = DmrSlot{};
        d.voice_token = token;
    }
    dmr_sent_.clear();
    dmr_downlink_us_.reset();
}

// Nothing pushes the reset line into the model. Read and Write call this first, so a change of the
// line takes effect no later than the next register access, and only a change does any work.
void DspModel::Poll() {
    const bool running = (BoardControl().outputs() & kResetBit) != 0;
    if (!running) {
        if (released_) {
            // Held in reset again: the DSP forgets its program and the link,
            // and its modem stops.
            ModemTxStop();
            tx_wanted_ = modem_rx_ = rx_synced_ = false;
            for (DmrSlot& d : dmr_) {
                d.active = d.voice = d.voice_stop = false;
                ++d.voice_token;
            }
            released_ = program_ok_ = synced_ = false;
            program_.clear();
            out_.clear();
            presenting_ = false;
            echo_.clear();
        }
        return;
    }
    if (!released_) {
        released_ = true;
        ++releases_;
        // The fill level has to be taken before TakeProgram, which empties the FIFO.
        fifo_at_release_ = fifo_.size();
        TakeProgram();
    }
}

// Word 1 of the program is its total length in words, itself included. Words move from the FIFO
// until that length is reached, over several calls if need be, because a program may be longer
// than the FIFO. It is accepted when word 0 is kMagic and the 32-bit sum of all words wraps to 0,
// so the host has to include a balancing word.
void DspModel::TakeProgram() {
    if (program_ok_) return;
    for (uint32_t w : fifo_) {
        // The length can be read only once two words are in; words beyond it are dropped with the
        // FIFO below.
        if (program_.size() >= 2 && program_.size() >= program_[1]) break;
        program_.push_back(w);
    }
    fifo_.clear();
    if (program_.size() >= 2 && program_.size() == program_[1]) {
        uint32_t sum = 0;
        for (uint32_t w : program_) sum += w;
        program_ok_ = program_[0] == kMagic && sum == 0;
    }
}

uint32_t DspModel::Read(uint32_t address, unsigned) {
    Poll();
    if (address == kControl) {
        const bool echo = echo_index_ < echo_.size();
        uint32_t status = static_cast<uint32_t>(fifo_.size()) << 24;
        if (presenting_ || echo) status |= 2;
        // Before synchronisation an accepted program is enough for the write-ready bit. Afterwards
        // a whole eight-word block must fit: with 247 words queued 8 are free and the bit is set,
        // with 248 it is clear.
        if (program_ok_ && !stuck_ && (!synced_ || kFifoWords - fifo_.size() >= 8)) status |= 4;
        return status;
    }
    if (address != kData) return 0;
    // The sync echo is read out ahead of any queued block.
    if (echo_index_ < echo_.size()) return echo_[echo_index_++];
    if (!presenting_) return 0;
    const std::vector<uint8_t>& b = out_.front();
    // Four bytes per word, high byte first: read index 3 takes bytes 12 to 15. Blocks in out_ must
    // therefore hold 32 bytes.
    const unsigned i = read_index_ * 4;
    const uint32_t word = uint32_t{b[i]} << 24 | uint32_t{b[i + 1]} << 16 | uint32_t{b[i + 2]} << 8 | b[i + 3];
    if (++read_index_ == 8) {
        out_.pop_front();
        presenting_ = false;
        read_index_ = 0;
        // The next block's edge comes after this one is read, outside the
        // host's interrupt routine.
        const uint64_t gen = generation_;
        // If another call presents the next block before this event runs, Present finds
        // presenting_ set and raises no second interrupt.
        ScheduleEvent(Now(), [this, gen] {
            if (gen == generation_) Present();
        });
    }
    return word;
}

void DspModel::Write(uint32_t address, uint32_t value, unsigned) {
    Poll();
    if (address == kData) {
        // A word written to a full FIFO is lost.
        if (fifo_.size() < kFifoWords) fifo_.push_back(value);
        // After release the program may still be arriving. Taking each word at once keeps the FIFO
        // empty, which lets a load exceed 255 words.
        if (released_ && !program_ok_) TakeProgram();
        return;
    }
    if (address != kControl) return;
    switch (value) {
        case 1:
            // While the DSP is held in reset, 1 discards the program so a new load can start. Once
            // it is released the same value empties the FIFO and leaves the program and the link
            // state alone.
            if (!released_) {  // a program load begins
                fifo_.clear();
                program_.clear();
                program_ok_ = synced_ = false;
            } else {
                fifo_.clear();
            }
            break;
        case 4: fifo_.clear(); break;
        case 2: Commit(); break;
        default: break;
    }
}

// Takes the first eight words as one block and leaves the rest for the next commit. With fewer
// than eight, or with no accepted program, the FIFO is emptied and nothing is handled.
void DspModel::Commit() {
    if (!program_ok_ || fifo_.size() < 8) {
        fifo_.clear();
        return;
    }
    std::vector<uint32_t> words(fifo_.begin(), fifo_.begin() + 8);
    fifo_.erase(fifo_.begin(), fifo_.begin() + 8);
    if (!synced_) {
        // The program checks the pattern and echoes its own copy: a host
        // that wrote other words reads back words it does not expect.
        echo_.clear();
        bool same = true;
        // The loop indexes the eight committed words, so HAL_DSP_SYNC_WORDS must not exceed 8.
        for (uint32_t i = 0; i < HAL_DSP_SYNC_WORDS; ++i) {
            echo_.push_back(HAL_DspSyncWord(i));
            same = same && words[i] == HAL_DspSyncWord(i);
        }
        // Only the echo is altered. synced_ still follows what the host wrote, so a test can have
        // the host see a bad echo while this side counts as synchronised.
        if (corrupt_echo_word_ >= 0 && corrupt_echo_word_ < static_cast<int>(HAL_DSP_SYNC_WORDS)) {
            echo_[static_cast<size_t>(corrupt_echo_word_)] ^= 0xFFFFFFFFu;
        }
        echo_index_ = 0;
        // After a mismatch synced_ stays false, and the next commit is taken as another attempt at
        // the pattern.
        synced_ = same;
        return;
    }
    std::vector<uint8_t> chunk;
    for (uint32_t w : words) {
        for (int s = 24; s >= 0; s -= 8) chunk.push_back(static_cast<uint8_t>(w >> s));
    }
    LinkChunk(chunk);
}

// The header has the chunk type in bits 0-3, the last-chunk flag in bit 7 and the byte count in
// bits 8-12. A single-chunk frame of 12 bytes has header 0x0C80. The count is capped at 30, the
// room left after the two header bytes.
void DspModel::LinkChunk(const std::vector<uint8_t>& chunk) {
    const uint16_t h = Get16(chunk, 0);
    chunk_headers_.push_back(h);
    Trim(chunk_headers_);
    const unsigned type = h & 0xF;
    const bool last = (h & 0x80) != 0;
    const unsigned count = std::min(30u, (h >> 8) & 0x1Fu);
    const auto data = chunk.begin() + 2;
    // A type 0 chunk starts a new frame and drops an unfinished one. A type 3 chunk with no open
    // frame is logged in chunk_headers_ and otherwise ignored.
    if (type == 0) {
        frame_.assign(data, data + count);
        collecting_ = !last;
        if (last) HandleFrame();
    } else if (type == 3 && collecting_) {
        frame_.insert(frame_.end(), data, data + count);
        if (last) {
            collecting_ = false;
            HandleFrame();
        }
    }
}

// Parses the frame, records it, queues the reply and then lets the model's parts react. An
// undelayed reply enters out_ before any message those parts send, so the host reads the answer
// first. The scripted rule runs last and sees the state the others have left.
void DspModel::HandleFrame() {
    Request r;
    r.time = Now();
    r.frame = frame_;
    r.id = Get16(frame_, 2);
    r.reply_length = Get16(frame_, 4);
    const unsigned n = Get16(frame_, 6);
    size_t at = 8;
    bool expects = r.reply_length != 0;
    for (unsigned i = 0; i < n && at + 2 <= frame_.size(); ++i) {
        Item it;
        it.size = Get16(frame_, at);
        at += 2;
        // An item that claims more bytes than the frame holds is cut at the frame's end; it.size
        // keeps the claimed value.
        const size_t end = std::min(frame_.size(), at + it.size);
        it.bytes.assign(frame_.begin() + static_cast<long>(at), frame_.begin() + static_cast<long>(end));
        // Item data is padded to an even length. An item of size 3 at offset 8 has its bytes at 10
        // to 12, padding at 13 and its direction at 14; the next item starts at 16.
        at += (it.size + 1u) & ~1u;
        it.direction = Get16(frame_, at);
        at += 2;
        expects = expects || it.direction == 1;
        r.items.push_back(std::move(it));
    }
    PrivacyTake(r);
    requests_.push_back(r);
    Trim(requests_);
    Reply how;
    const auto scripted = replies_.find(r.id);
    if (scripted != replies_.end()) how = scripted->second;
    // A reply is due when the request names a reply length or has an item of direction 1. A
    // scripted raw reply goes out even if neither holds.
    if (!how.withheld && (expects || !how.raw.empty())) {
        std::vector<uint8_t> reply = how.raw;
        if (reply.empty()) {
            reply = DefaultReply(r);
            // Any script for this id, even one that only sets a delay, keeps the radio values out
            // of the reply.
            if (scripted == replies_.end()) RfReply(r, reply);
            for (size_t i = 0; i < how.value.size() && i < r.reply_length; ++i) {
                // The reply value is the last reply_length bytes, so the scripted bytes overlay it
                // from there; extra ones are ignored.
                reply[reply.size() - r.reply_length + i] = how.value[i];
            }
        }
        QueueBlocks(Chunks(reply), how.delay_us);
    }
    RfTake(r);
    PatternTake(r);
    ModemTake(r);
    // A withheld reply also keeps the DMR side from answering the request
    // (tests of a DSP that stays silent).
    if (!how.withheld) DmrTake(r);
    if (auto f = rules_.find(r.id); f != rules_.end()) f->second(*this, r);
}

void DspModel::RfReply(const Request& r, std::vector<uint8_t>& reply) const {
    auto put = [&reply](size_t at, uint16_t v) {
        if (at + 1 >= reply.size()) return;
        reply[at] = static_cast<uint8_t>(v >> 8);
        reply[at + 1] = static_cast<uint8_t>(v);
    };
    // DefaultReply starts with a 16-bit word, so the size is at least 2 and the subtraction cannot
    // wrap. Offsets 2 and 4 used below are the first two words after that one.
    const size_t last = reply.size() - 2;  // a u16 reply value
    switch (r.id) {
        case 35: {
            // With no air and no level reported yet the receiver measures
            // its own noise, not a level of 0 dBm.
            const bool floor = noise_floor_reports_ && !level_reported_;
            put(2, floor ? static_cast<uint16_t>(kNoiseFloorLevel) : rf_.level), put(4, rf_.level_status);
            break;
        }
        case 38: put(2, rf_.pair_first), put(4, rf_.pair_second); break;
        case 71: put(last, static_cast<uint16_t>(rf_.frequency_error)); break;
        case 72: put(last, rf_.value72); break;
        case 130: put(last, rf_.value130); break;
        default: break;
    }
}

void DspModel::RfTake(const Request& r) {
    // On a board with no air nothing ever opens the squelch: it is known
    // closed, and request 70 reports it so, as a receiver on an empty
    // channel does (a receiver set-up waits for that report).
    if (r.id == 70 && squelch_ < 0 && noise_floor_reports_) squelch_ = 0;
    // While the squelch state is still unknown (-1) the request gets no message.
    if (r.id == 70 && squelch_ >= 0) SendMessage(5, {0, static_cast<uint8_t>(squelch_)});
    // The DMR receiver set-up measures the channel: the level known. On a
    // board with no air (noise floor reports on) the receiver measures its
    // own noise there and again once a receive object is loaded (its
    // injection side, message 76): the host sends 90 before it tunes, and
    // takes a level as the new frequency's only after the load.
    if (noise_floor_reports_) {
        if (r.id == 90 || r.id == 76) ReportLevel(kNoiseFloorLevel);
    } else if (r.id == 90 && level_reported_) {
        ReportLevel(static_cast<int16_t>(rf_.level));
    }
    // Level sampling started or stopped (request 37): the host forgets its
    // last level then, and the receiver, measuring on, reports the level it
    // has now (a steady signal would otherwise never be reported again).
    if (r.id == 37 && level_reported_) ReportLevel(static_cast<int16_t>(rf_.level));
    if (r.id == 4) transmitter_on_ = true;
    if (r.id == 5) transmitter_on_ = false;
    // Item 1 holds five pairs of signed thresholds, four bytes each, hence the 20 bytes. Item 3
    // says how many are in use. ReportLevel clears a bit below the first value of a pair and sets
    // it from the second upward.
    if (r.id == 41 && r.items.size() >= 4 && r.items[1].bytes.size() >= 20) {
        pair_count_ = std::min(5u, unsigned{Get16(r.items[3].bytes, 0)});
        for (unsigned i = 0; i < 5; ++i) {
            pairs_[i][0] = static_cast<int16_t>(Get16(r.items[1].bytes, 4 * i));
            pairs_[i][1] = static_cast<int16_t>(Get16(r.items[1].bytes, 4 * i + 2));
        }
        // The bits belonged to the old thresholds, so they start again from 0.
        level_bits_ = 0;
    }
    if (r.id == 131 && rf_.dev_reply) {
        std::vector<uint8_t> p;
        Put16(p, rf_.dev_reply_value);
        SendMessage(77, p, rf_.dev_reply_delay_us);
    }
}

// A tone-pattern record (22): 32 step words of two half-steps (duration
// index in bits 5-7 and 13-15), 8 durations in ms at 64, the half-step
// count at 80. The end (20) follows once all half-steps have sounded.
void DspModel::PatternTake(const Request& r) {
    // 84 bytes cover the fields used here, the last being the count at 80.
    if (r.id != 22 || r.items.empty() || r.items[0].bytes.size() < 84) return;
    const std::vector<uint8_t>& rec = r.items[0].bytes;
    const unsigned count = std::min(64u, unsigned{Get16(rec, 80)});
    uint64_t ms = 0;
    for (unsigned i = 0; i < count; ++i) {
        const uint16_t word = Get16(rec, 2 * (i / 2));
        // Even half-steps use the low byte of the word and odd ones the high byte. Half-step 3
        // reads the word at offset 2; if that is 0x4000 its index is 2 and the duration comes from
        // offset 68.
        const unsigned index = (i % 2 == 0 ? word >> 5 : word >> 13) & 7u;
        ms += Get16(rec, 64 + 2 * index);
    }
    ++patterns_played_;
    SendMessage(20, {0, 0}, ms * 1000);
}

// Counts what requests_ holds at this moment, which is trimmed as frames arrive.
unsigned DspModel::CountRequests(uint16_t id) const {
    return static_cast<unsigned>(
        std::count_if(requests_.begin(), requests_.end(), [id](const Request& q) { return q.id == id; }));
}

// The newest match wins. The pointer refers into requests_, so use it before another request is
// recorded.
const DspModel::Request* DspModel::LastRequest(uint16_t id) const {
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
        if (it->id == id) return &*it;
    }
    return nullptr;
}

// Builds a reply of the shape the request asks for: the word 1, the bytes of each direction 1 item
// as received, then the reply value. One such item of size 3 and a reply length of 2 give 2 + 4 +
// 2 = 8 bytes.
std::vector<uint8_t> DspModel::DefaultReply(const Request& r) const {
    std::vector<uint8_t> reply;
    Put16(reply, 1);
    for (const Item& it : r.items) {
        if (it.direction != 1) continue;
        reply.insert(reply.end(), it.bytes.begin(), it.bytes.end());
        // Fills up bytes that a cut-off frame left out, then pads an odd size to even.
        reply.resize(reply.size() + (it.size - it.bytes.size()) + (it.size & 1u), 0);
    }
    // The ready value of message 0 is 1; other replies are zeros unless scripted.
    const size_t at = reply.size();
    reply.resize(at + r.reply_length, 0);
    if (r.id == 0 && r.reply_length >= 2) reply[at + 1] = 1;
    return reply;
}

// Splits a frame into 32-byte blocks in the format LinkChunk reads, 30 data bytes in each. A
// 70-byte frame becomes 30, 30 and 10 bytes with headers 0x1E00, 0x1E03 and 0x0A83. An empty frame
// still gives one block, marked as last.
std::vector<std::vector<uint8_t>> DspModel::Chunks(const std::vector<uint8_t>& frame) {
    std::vector<std::vector<uint8_t>> chunks;
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(30, frame.size() - at);
        const bool last = at + n == frame.size();
        std::vector<uint8_t> c(32, 0);
        const uint16_t h = static_cast<uint16_t>((at == 0 ? 0 : 3) | (last ? 0x80 : 0) | n << 8);
        c[0] = static_cast<uint8_t>(h >> 8);
        c[1] = static_cast<uint8_t>(h);
        std::copy(frame.begin() + static_cast<long>(at), frame.begin() + static_cast<long>(at + n), c.begin() + 2);
        chunks.push_back(std::move(c));
        at += n;
    } while (at < frame.size());
    return chunks;
}

// A message starts with 3 where a default reply starts with 1, followed by 0, the id, the length
// and the payload. A length_field of 0 or more replaces the true payload size, so a test can send
// a length that does not match.
void DspModel::SendMessage(uint16_t id, const std::vector<uint8_t>& payload, uint64_t delay_us, int length_field) {
    // Logged at the call with the time it is due, so sent_ can list messages the host has not
    // received yet.
    sent_.push_back(Sent{Now() + UsToCounts(delay_us), id, payload});
    Trim(sent_);
    std::vector<uint8_t> f;
    Put16(f, 3);
    Put16(f, 0);
    Put16(f, id);
    Put16(f, static_cast<uint16_t>(length_field < 0 ? payload.size() : static_cast<size_t>(length_field)));
    f.insert(f.end(), payload.begin(), payload.end());
    SendFrame(f, delay_us);
}

void DspModel::SendFrame(const std::vector<uint8_t>& frame, uint64_t delay_us) { QueueBlocks(Chunks(frame), delay_us); }

void DspModel::SendBlock(const std::vector<uint8_t>& block32, uint64_t delay_us) {
    std::vector<uint8_t> b = block32;
    // Read fetches eight words from a block, so a shorter one is filled with zeros and a longer
    // one is cut.
    b.resize(32, 0);
    QueueBlocks({b}, delay_us);
}

// The blocks of one frame are appended in one go, which keeps two frames from mixing in out_. A
// delayed frame takes its place in the queue when its time comes, not when it is requested.
void DspModel::QueueBlocks(std::vector<std::vector<uint8_t>> blocks, uint64_t delay_us) {
    if (delay_us == 0) {
        for (auto& b : blocks) out_.push_back(std::move(b));
        Present();
        return;
    }
    const uint64_t gen = generation_;
    ScheduleEvent(Now() + UsToCounts(delay_us), [this, gen, blocks = std::move(blocks)]() mutable {
        if (gen != generation_) return;
        for (auto& b : blocks) out_.push_back(std::move(b));
        Present();
    });
}

void DspModel::ScriptToneGenerator(uint64_t prompt_us) {
    struct Step {
        uint16_t kind = 0;
        uint16_t duration = 0;
    };
    // Both rules share this record and keep it alive: request 10 fills it and request 11 acts on
    // it.
    auto step = std::make_shared<Step>();
    OnRequest(10, [step](DspModel&, const Request& q) {
        if (q.items.empty() || q.items[0].bytes.size() < 12) return;
        step->kind = Get16(q.items[0].bytes, 0);
        step->duration = Get16(q.items[0].bytes, 10);
    });
    OnRequest(11, [step, prompt_us](DspModel& dsp, const Request&) {
        // Kind 1 finishes with message 14 after prompt_us. Other kinds finish with message 13
        // after the recorded duration in ms, so 250 gives 250000 us.
        if (step->kind == 1) {
            dsp.SendMessage(14, {0, 0}, prompt_us);
        } else {
            dsp.SendMessage(13, {0, 0}, uint64_t{step->duration} * 1000);
        }
    });
}

void DspModel::ScriptEcho(uint64_t delay_us) {
    OnRequest(97, [delay_us](DspModel& dsp, const Request& q) {
        if (q.items.empty()) return;
        std::vector<uint8_t> echo;
        for (size_t i = 0; i + 1 < q.items[0].bytes.size(); i += 2) {
            // The sum wraps at 16 bits: 0xFFFF comes back as 0x00FE. An odd last byte is left out.
            Put16(echo, static_cast<uint16_t>(Get16(q.items[0].bytes, i) + 255));
        }
        dsp.SendMessage(76, echo, delay_us);
    });
}

// Request 134 carries commands and request 135 the data to program. Command 1 opens a slot for
// writing, 135 appends to it and 2 files the bytes in stored_. Commands 4 and 6 start reading a
// slot and 5 continues it. The rules share one Store, so reading and writing keep separate slot
// numbers.
void DspModel::ScriptStore(uint16_t slots, uint32_t slot_bytes) {
    SetReply(136, Reply{.value = {static_cast<uint8_t>(slots >> 8), static_cast<uint8_t>(slots)}});
    struct Store {
        uint32_t sent = 0;
        uint32_t programmed = 0;
        uint16_t reading = 0;              // the slot being read
        uint16_t writing = 0;              // the slot being programmed
        std::vector<uint8_t> written;      // its bytes so far
    };
    auto st = std::make_shared<Store>();
    auto status = [](DspModel& dsp, uint16_t code, uint16_t value) {
        std::vector<uint8_t> p;
        Put16(p, code);
        Put16(p, value);
        dsp.SendMessage(81, p, 100);
    };
    OnRequest(134, [st, slot_bytes, status](DspModel& dsp, const Request& q) {
        if (q.items.size() < 2) return;
        const uint16_t command = Get16(q.items[0].bytes, 0);
        const uint16_t arg = Get16(q.items[1].bytes, 0);
        switch (command) {
            case 0: status(dsp, 0, 0); break;
            case 1:
                st->programmed = 0;
                st->writing = arg;
                st->written.clear();
                status(dsp, 8, 0);
                break;
            case 2:
                dsp.stored_[st->writing] = st->written;
                status(dsp, 4, 0);
                break;
            case 3: status(dsp, 5, 1); break;
            case 4:
            case 6:
                st->sent = 0;
                st->reading = arg;
                [[fallthrough]];
            case 5: {
                // A programmed slot holds what was written; any other the
                // running byte index.
                const std::vector<uint8_t>* data = dsp.StoredSlot(st->reading);
                const uint32_t size = data != nullptr ? static_cast<uint32_t>(data->size()) : slot_bytes;
                // The inner min keeps the subtraction from wrapping once everything is sent. A
                // slot of 2500 bytes goes out in windows of 1024, 1024 and 452, and the third also
                // brings status 6.
                const uint32_t window = std::min<uint32_t>(1024, size - std::min(size, st->sent));
                // A full window of 1024 bytes takes nine messages, eight of 118 bytes and one of
                // 80.
                for (uint32_t at = 0; at < window; at += 118) {
                    const uint32_t n = std::min<uint32_t>(118, window - at);
                    std::vector<uint8_t> p;
                    Put16(p, static_cast<uint16_t>(n));
                    for (uint32_t i = 0; i < n; ++i) {
                        const uint32_t k = st->sent + at + i;
                        p.push_back(data != nullptr ? (*data)[k] : static_cast<uint8_t>(k));
                    }
                    dsp.SendMessage(82, p, 100);
                }
                st->sent += window;
                if (st->sent >= size) status(dsp, 6, 0);
                break;
            }
            case 7: status(dsp, 7, arg); break;
            default: break;
        }
    });
    OnRequest(135, [st, status](DspModel& dsp, const Request& q) {
        if (q.items.empty()) return;
        const uint16_t count = Get16(q.items[0].bytes, 0);
        if (q.items.size() > 1) {
            const std::vector<uint8_t>& bytes = q.items[1].bytes;
            st->written.insert(st->written.end(), bytes.begin(), bytes.begin() + std::min<size_t>(count, bytes.size()));
        }
        st->programmed += count;
        // The remainder carries over: three writes of 100 bytes reach 300, send one status 3 and
        // leave 44.
        if (st->programmed >= 256) {
            st->programmed -= 256;
            status(dsp, 3, 0);
        }
    });
}

// Null means the slot was never programmed; ScriptStore then sends generated bytes instead.
std::vector<uint8_t>* DspModel::StoredSlot(uint16_t slot) {
    const auto it = stored_.find(slot);
    return it == stored_.end() ? nullptr : &it->second;
}

// ---- signalling modem

void DspModel::AtUs(uint64_t us, std::function<void()> fn) {
    // The first count not earlier than the wanted time.
    const uint64_t counts = std::max(Now(), (us * kCountsPerMs + 999) / 1000);
    const uint64_t gen = generation_;
    ScheduleEvent(counts, [this, gen, fn = std::move(fn)] {
        if (gen == generation_) fn();
    });
}

void DspModel::ModemTake(const Request& r) {
    const auto word = [&r](size_t item) -> uint16_t {
        return item < r.items.size() ? Get16(r.items[item].bytes, 0) : 0;
    };
    switch (r.id) {
        case 13:
            if (r.items.empty() || r.items[0].bytes.size() < 20) return;
            for (unsigned i = 0; i < 10; ++i) modem_config_[i] = Get16(r.items[0].bytes, 2 * i);
            // A 1 in word 7 opens the receiver and restarts the sync search. Another value stores
            // the settings and leaves a running receiver on.
            if (modem_config_[7] == 1) {
                modem_rx_ = true;
                rx_synced_ = false;
                rx_shift_ = 0;
                rx_bits_ = 0;
            }
            break;
        case 14:
            if (r.items.empty() || r.items[0].bytes.size() < 18) return;
            for (unsigned i = 0; i < 9; ++i) modem_level_[i] = Get16(r.items[0].bytes, 2 * i);
            level_fresh_ = true;
            break;
        case 25: {
            if (r.items.size() < 2) return;
            const std::vector<uint8_t>& list = r.items[1].bytes;
            const unsigned modem_register = modem_config_[9] == 1 ? 6 : 17;
            bool mode1 = false, mode2 = false, modem = false;
            // The odd bytes of the list are register numbers. The receiver stops when the list
            // touches 1 to 23 but neither 24 to 46 nor the modem's own register, which is 6 or 17
            // depending on the mode word.
            for (size_t i = 1; i < list.size(); i += 2) {
                const unsigned reg = list[i];
                mode1 = mode1 || (reg >= 1 && reg <= 23);
                mode2 = mode2 || (reg >= 24 && reg <= 46);
                modem = modem || reg == modem_register;
            }
            if (mode1 && !mode2 && !modem) modem_rx_ = rx_synced_ = false;
            break;
        }
        // Requests 4 and 81 may come in either order; the second one starts the transmission.
        // RfTake has already updated transmitter_on_ for this request, and ModemTxStart depends on
        // that.
        case 4:
            ModemTxStart();
            break;
        case 5:
            ModemTxStop();
            break;
        case 81:
            tx_wanted_ = word(0) == 1;
            if (tx_wanted_) {
                ModemTxStart();
            } else {
                ModemTxStop();
            }
            break;
        case 18: {
            // Words that arrive with no transmission running are dropped.
            if (!tx_active_ || r.items.empty()) return;
            const unsigned n = std::min<size_t>(word(1), r.items[0].bytes.size() / 2);
            std::vector<uint16_t> words;
            for (unsigned i = 0; i < n; ++i) words.push_back(Get16(r.items[0].bytes, 2 * i));
            ModemTxQueue(words, 0);
            break;
        }
        default:
            break;
    }
}

// Takes up to 16 bits, the highest of the count first, and shifts them through rx_shift_. The
// state persists between calls, so a word may span two hearings as long as the second starts
// within half a bit of where the first ended.
void DspModel::ModemHear(uint64_t first_bit_us, uint16_t bits, unsigned count, int16_t level) {
    if (!modem_rx_ || count == 0 || count > 16) return;
    // A hearing that does not follow the last one: the search starts again.
    const uint64_t tolerance = ModemBitsUs(1) / 2;
    if (first_bit_us + tolerance < rx_next_us_ || first_bit_us > rx_next_us_ + tolerance) {
        rx_synced_ = false;
        rx_shift_ = 0;
        rx_bits_ = 0;
    }
    rx_next_us_ = first_bit_us + ModemBitsUs(count);
    const unsigned syncs = modem_config_[1] >= 2 ? 2 : 1;
    std::vector<uint16_t> words;
    // In data-packet mode the bits after the sync word are differentially
    // coded (sent NOT(b(n) ^ b(n-1)), b(-1) = 1): the words go to the host
    // free of that coding.
    const bool packets = modem_config_[9] == kModemModePackets;
    for (unsigned i = count; i-- > 0;) {
        unsigned bit = (bits >> i) & 1u;
        if (rx_synced_ && packets) {
            // This undoes the coding: after a previous bit of 1, a received 0 gives (0 ^ 1) ^ 1 =
            // 0 and a received 1 gives 1.
            bit = (bit ^ 1u) ^ rx_prev_bit_;
            rx_prev_bit_ = bit;
        }
        rx_shift_ = static_cast<uint16_t>(rx_shift_ << 1 | bit);
        ++rx_bits_;
        if (!rx_synced_) {
            // Sixteen bits must have come in since the search began, otherwise the zeros left in
            // the cleared register could complete a false match.
            if (rx_bits_ >= 16 && (rx_shift_ == modem_config_[2] || (syncs == 2 && rx_shift_ == modem_config_[3]))) {
                rx_synced_ = true;
                rx_bits_ = 0;
                rx_prev_bit_ = 1;
                // The sync word itself is passed to the host as the first word.
                ModemRxWord(rx_shift_, level, words);
            }
        } else if (rx_bits_ == 16) {
            rx_bits_ = 0;
            ModemRxWord(rx_shift_, level, words);
        }
    }
    for (size_t at = 0; at < words.size(); at += 6) {
        std::vector<uint8_t> p;
        const size_t n = std::min<size_t>(6, words.size() - at);
        Put16(p, static_cast<uint16_t>(2 * n));
        for (size_t i = 0; i < n; ++i) Put16(p, words[at + i]);
        SendMessage(74, p);
    }
}

// With word 8 of the settings at 1, a word goes out at once in its own message together with its
// level. Otherwise it is collected in out for the caller to send.
void DspModel::ModemRxWord(uint16_t word, int16_t level, std::vector<uint16_t>& out) {
    if (modem_config_[8] != 1) {
        out.push_back(word);
        return;
    }
    std::vector<uint8_t> p;
    Put16(p, 4);
    Put16(p, word);
    Put16(p, static_cast<uint16_t>(level));
    SendMessage(74, p);
}

void DspModel::ModemTxStart() {
    // Each request that could start the modem calls this, so it returns quietly until all
    // conditions hold, and again when a transmission is already running.
    if (tx_active_ || !tx_wanted_ || !transmitter_on_ || tx_silent_) return;
    tx_active_ = true;
    tx_start_us_ = tx_end_us_ = CountsToUs(Now()) + kModemLeadUs;
    tx_bits_ = 0;
    if (tx_sink_) tx_sink_(ModemTx{ModemTx::Kind::kStart, tx_end_us_, 0, 0});
    std::vector<uint16_t> words;
    if (level_fresh_) {
        // The record has room for four opening words, at 3 to 6; word 7 is the preamble length.
        // The words are used once per record, the preamble at every start.
        const unsigned n = std::min(4u, unsigned{modem_level_[2]});
        for (unsigned i = 0; i < n; ++i) words.push_back(modem_level_[3 + i]);
        level_fresh_ = false;
    }
    // Called even with nothing to send, because it also schedules the request for data and the end
    // of the transmission.
    ModemTxQueue(words, modem_level_[7]);
}

void DspModel::ModemTxStop() {
    if (!tx_active_) return;
    tx_active_ = false;
    // Voids the pending data request and end event of ModemTxQueue, so the sink gets one end.
    ++tx_token_;
    const uint64_t now = CountsToUs(Now());
    // Cut off: the bits not yet on the air are not sent.
    if (tx_sink_) tx_sink_(ModemTx{ModemTx::Kind::kEnd, std::min(now, tx_end_us_), 0, 0});
}

void DspModel::ModemTxQueue(const std::vector<uint16_t>& words, unsigned preamble_bits) {
    const uint64_t now = CountsToUs(Now());
    if (tx_end_us_ < now) {  // a late word follows a gap: the bit clock starts again
        tx_start_us_ = tx_end_us_ = now;
        tx_bits_ = 0;
    }
    auto emit = [this](uint16_t bits, unsigned count) {
        // Times come from the total bit count since the start, so rounding in ModemBitsUs does not
        // build up from word to word.
        const uint64_t t = tx_start_us_ + ModemBitsUs(tx_bits_);
        if (tx_sink_) tx_sink_(ModemTx{ModemTx::Kind::kBits, t, bits, static_cast<uint8_t>(count)});
        tx_bits_ += count;
    };
    for (unsigned done = 0; done < preamble_bits;) {
        const unsigned n = std::min(16u, preamble_bits - done);
        uint16_t bits = 0;
        // The preamble alternates from 1 and continues across pieces: 20 bits go out as 0xAAAA and
        // then the four bits 1010.
        for (unsigned i = 0; i < n; ++i) bits = static_cast<uint16_t>(bits << 1 | ((done + i) % 2 == 0 ? 1 : 0));
        emit(bits, n);
        done += n;
    }
    for (uint16_t w : words) emit(w, 16);
    tx_end_us_ = tx_start_us_ + ModemBitsUs(tx_bits_);
    // A new token cancels the events of the previous call, so queueing more words in time moves
    // the end back.
    const uint64_t token = ++tx_token_;
    // The host is asked for more (message 15) one word before the bits run out, or immediately if
    // no more than 16 bits remain.
    const uint64_t ask = tx_end_us_ > now + ModemBitsUs(16) ? tx_end_us_ - ModemBitsUs(16) : now;
    AtUs(ask, [this, token] {
        if (token == tx_token_ && tx_active_) SendMessage(15, {0, 0});
    });
    // No further words came in time: the transmission ends by itself and message 16 tells the
    // host.
    AtUs(tx_end_us_, [this, token] {
        if (token != tx_token_ || !tx_active_) return;
        tx_active_ = false;
        ++tx_token_;
        if (tx_sink_) tx_sink_(ModemTx{ModemTx::Kind::kEnd, tx_end_us_, 0, 0});
        SendMessage(16, {0, 0});
    });
}

void DspModel::ReportLevel(int16_t level) {
    rf_.level = static_cast<uint16_t>(level);
    rf_.level_status = 0;
    level_reported_ = true;
    for (unsigned i = 0; i < pair_count_; ++i) {
        // Between the two thresholds a bit keeps its value. For the pair -100, -90 a level of -89
        // sets it, -95 leaves it and -101 clears it.
        if (level >= pairs_[i][1]) level_bits_ = static_cast<uint16_t>(level_bits_ | 1u << i);
        if (level < pairs_[i][0]) level_bits_ = static_cast<uint16_t>(level_bits_ & ~(1u << i));
    }
    std::vector<uint8_t> p;
    Put16(p, level_bits_);
    Put16(p, static_cast<uint16_t>(level));
    SendMessage(1, p);
}

void DspModel::ReportSquelch(bool open) {
    // squelch_ starts at -1, so the first report is sent whether open or closed; repeats of the
    // same state are not.
    if (squelch_ == (open ? 1 : 0)) return;
    squelch_ = open ? 1 : 0;
    SendMessage(5, {0, static_cast<uint8_t>(open ? 1 : 0)});
}

void DspModel::Present() {
    // One block is on offer at a time and raises one interrupt. The rest wait until Read has taken
    // all eight words.
    if (presenting_ || out_.empty()) return;
    presenting_ = true;
    ++irqs_;
    RaiseIrq(kVector);
}

}  // namespace plat
