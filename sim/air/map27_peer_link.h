// A scripted control channel played into a running boot through the radio's
// MAP27 codeword interface: a Map27CodewordPeer (sim/air/map27_codeword_peer.h)
// behind the MAP27 far end (sim/map27_peer.h) on the line of UART port
// index 1, where a data terminal would be.
//
// - Every kPollUs of air time the link asks the codeword peer for its due
//   blocks and queues each on the far end, which sends it as an LT once the
//   MAP27 link is up (one at a time, each acknowledged before the next);
//   the radio's "MAP27 task" hands it to the "MPT_PAI task" as a codeword
//   block message (0x7000). The far end's frames go onto the line then.
// - The radio's blocks for the peer (0x6800 to the "MAP27 task") come back
//   as LTs on the line; each block the far end takes goes to the peer with
//   the air time its frame ends at.
// - What the peer hears, answers and sends by script goes to the log
//   function, one line each ("map27-peer 1: air ... hear RQR ..."); its
//   periodic stream (CCSC, ALOHA) is left out. The far end's link going up
//   and down is logged too ("map27-peer 1: link up").
//
// The interface takes blocks only while it is active (the configuration's
// external-link field 0x018C00 set and the MPT1327 procedures started), and
// its stop empties every table. The codeword blocks have no handshake of
// their own, so the link watches the interface: the peer plays nothing
// while it is inactive (blocks still queued on the far end are dropped),
// and each time it becomes active the peer starts over with its stream and
// status (its pending script stays).
//
// The link is UART port index 1's far end: it takes the line's bytes while
// it lives, so nothing else may be attached there (radio-sim refuses a
// serial attachment of index 1 beside it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/air/air.h"
#include "sim/air/map27_codeword_peer.h"
#include "sim/map27_peer.h"

namespace sim {

class Map27PeerLink {
public:
    static constexpr uint64_t kPollUs = 10000;
    // The UART port index the link is attached to, and its hardware channel.
    static constexpr unsigned kPortIndex = 1;
    static constexpr unsigned kUartChannel = 0;
    using LogFn = std::function<void(const std::string&)>;

    // Inside a running boot; clock is the boot's air clock.
    Map27PeerLink(air::Clock& clock, MptControlChannelConfig config, LogFn log);
    ~Map27PeerLink();
    Map27PeerLink(const Map27PeerLink&) = delete;
    Map27PeerLink& operator=(const Map27PeerLink&) = delete;

    unsigned station() const { return id_; }
    Map27CodewordPeer& peer() { return peer_; }
    Map27Peer& far_end() { return far_; }
    bool connected() const { return far_.connected(); }
    // Codeword blocks queued on the far end, and those taken from the radio.
    uint64_t blocks_posted() const { return posted_; }
    uint64_t blocks_heard() const { return heard_; }

    // Script: the line is cut from air time from_us to until_us. At from_us
    // the far end starts over (its LR reaches the radio, whose link resets),
    // then nothing passes either way; at until_us it starts over again and
    // the link comes back up. Blocks due meanwhile wait on the far end.
    void CutLine(uint64_t from_us, uint64_t until_us);

private:
    void Poll();
    void OnLineByte(uint8_t byte);
    void OnRadioBlock(const std::vector<uint8_t>& block);
    void Drain();
    void Say(const std::string& text);
    bool Cut(uint64_t now) const { return now >= cut_from_ && now < cut_until_; }

    air::Clock& clock_;
    unsigned id_;
    Map27CodewordPeer peer_;
    Map27Peer far_;
    LogFn log_;
    bool active_ = false;
    bool was_cut_ = false;
    uint64_t cut_from_ = 0, cut_until_ = 0;
    uint64_t posted_ = 0;
    uint64_t heard_ = 0;
    std::shared_ptr<bool> token_;  // scheduled polls of a destroyed link do nothing
};

}  // namespace sim
