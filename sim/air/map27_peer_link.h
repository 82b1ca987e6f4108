// A scripted control channel played into a running boot through the radio's
// MAP27 codeword interface: the host side of the serial link, with a
// Map27CodewordPeer (sim/air/map27_codeword_peer.h) at its far end.
//
// - Every kPollUs of air time the link asks the peer for its due blocks;
//   each is copied to the checked heap and posted to the "MPT_PAI task" as
//   a codeword block message (0x7000), which releases it.
// - The radio's blocks for the peer (0x6800 to the "MAP27 task") come in
//   through the task's peer hook and go to the peer with the air time they
//   arrive at.
// - What the peer hears, answers and sends by script goes to the log
//   function, one line each ("map27-peer 1: air ... hear RQR ..."); its
//   periodic stream (CCSC, ALOHA) is left out.
//
// The interface takes blocks only while it is active (the configuration's
// external-link field 0x018C00 set and the MPT1327 procedures started), and
// its stop empties every table. The link has no handshake of its own, so it
// watches the interface: the peer plays nothing while it is inactive, and
// each time it becomes active the peer starts over with its stream and
// status (its pending script stays).
//
// The "MAP27 task" has one peer hook: one link at a time (a second one
// takes the hook over; the hook is cleared when its owner goes).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/air/air.h"
#include "sim/air/map27_codeword_peer.h"

namespace sim {

class Map27PeerLink {
public:
    static constexpr uint64_t kPollUs = 10000;
    using LogFn = std::function<void(const std::string&)>;

    // Inside a running boot; clock is the boot's air clock.
    Map27PeerLink(air::Clock& clock, MptControlChannelConfig config, LogFn log);
    ~Map27PeerLink();
    Map27PeerLink(const Map27PeerLink&) = delete;
    Map27PeerLink& operator=(const Map27PeerLink&) = delete;

    unsigned station() const { return id_; }
    Map27CodewordPeer& peer() { return peer_; }
    uint64_t blocks_posted() const { return posted_; }
    uint64_t blocks_heard() const { return heard_; }

private:
    static void Hook(const uint8_t* block, uint32_t length);
    void Poll();
    void OnRadioBlock(const uint8_t* block, uint32_t length);
    void Drain();
    void Say(const std::string& text);

    air::Clock& clock_;
    unsigned id_;
    Map27CodewordPeer peer_;
    LogFn log_;
    bool active_ = false;
    uint64_t posted_ = 0;
    uint64_t heard_ = 0;
    std::shared_ptr<bool> token_;  // scheduled polls of a destroyed link do nothing
};

}  // namespace sim
