// The scripted MPT1327 control channel played through the radio's MAP27
// codeword interface instead of the air: the peer on the serial link that
// hands the radio the content of its channels as blocks, and takes the
// blocks of codewords the radio sends.
//
// Blocks to the radio (each becomes one codeword block message to the
// radio's codeword-interface task):
// - at the start: the control channel's stream, a type 2 segment of two
//   items, the CCSC (item 0, played before every address codeword) and an
//   ALOHA (the cycling item); then a status-only type 3 insert segment that
//   sets the channel's carrier, data and level;
// - every scripted message and answer: a type 3 insert segment of mark 2
//   (its address codeword stands in for an ALOHA, its data codewords for the
//   CCSCs after it). Inserts are paced, one at most every 100 ms per item
//   plus 50 ms, so that the radio's four insert places do not overflow;
// - every message sent on a traffic channel (tc=): a type 3 traffic
//   segment of that channel with the traffic-channel sync word (the inverse
//   of sync), paced one at most every 50 ms per item plus 50 ms;
// - the carrier of a traffic channel: a status-only traffic segment of it
//   with the carrier set, when a GTC assigns the channel and again once a
//   traffic block sent on it has played (the radio drops a traffic block's
//   carrier when it ends); without it a radio listening on the channel
//   would count the carrier as lost and leave.
// Items are 8 bytes: the 48 information bits and the 16 check bits, most
// significant byte first, from the station's own coder.
//
// Blocks from the radio: a type 3 block of codewords (12-byte header, 8
// bytes a codeword) is heard codeword by codeword and answered by the
// script (a block on a declared traffic channel, by its header's channel,
// is heard on that channel's uplink and answered on the channel); a 5-byte
// transmitter state block is ignored. The radio hands a
// block over as it goes on the air and stays on the air for the block's
// air time (Map27BlockAirUs); an answer comes no earlier than that end
// plus the turn-around, as the control channel answers in a later slot
// (a radio does not hear its channel while it transmits).
//
// The script and settings are those of an `mpt-cc` station line
// (sim/air/mpt_control_channel.h); freq, uplink and start name the log's
// frequencies and the first block's time.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/air/mpt_control_channel.h"

namespace sim {

// The level byte of the link: dB above -120 dBm, 0..63.
uint8_t Map27LevelByte(int level_dbm);

// Air time in us of a type 3 block from the radio, from its header: none
// without codewords; 50 ms a codeword for a later segment (byte 4 bits
// 4-5 set); else byte 7 ms of set-up, 14 ms per leading preamble word
// (byte 8), 14 ms per trailing word (byte 9; none: 1 ms), 50 ms per
// codeword after the first and 14 ms for the last.
int64_t Map27BlockAirUs(const std::vector<uint8_t>& block);

class Map27CodewordPeer {
public:
    explicit Map27CodewordPeer(MptControlChannelConfig config);

    // The blocks due at now_us (times only grow).
    std::vector<std::vector<uint8_t>> Poll(int64_t now_us);

    // A block the radio sent on the link at now_us.
    void OnRadioBlock(int64_t now_us, const std::vector<uint8_t>& block);

    // The radio's interface started over with empty tables: the next Poll
    // at or after the start time sends the stream and its status again
    // (what the script still has to send stays pending).
    void Restart() { started_ = false; }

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

    std::vector<uint8_t> Header3(int chan, uint8_t flags, size_t items) const;
    // The earliest due message for the control channel (traffic = false) or
    // a traffic channel; pending_.end() when none.
    std::vector<Pending>::iterator Due(int64_t now_us, bool traffic);
    void Log(MptCcLogEntry::Kind kind, int64_t time_us, uint32_t freq, uint64_t field);

    MptControlChannelConfig config_;
    bool started_ = false;
    int64_t next_insert_us_ = 0;
    int64_t next_traffic_us_ = 0;
    std::vector<Pending> pending_;
    uint64_t seq_ = 0;
    std::vector<uint32_t> answer_seen_;  // matches per answer line
    std::vector<MptCcLogEntry> log_;
    int carrier_chan_ = -1;       // a traffic channel whose carrier status is due
    int64_t carrier_at_us_ = 0;   // when it is due
};

}  // namespace sim
