// The scripted MPT1327 control channel as a station of the simulated air.
//
// MptControlChannel produces its downlink as words at air times and takes
// its uplink as bits; this station carries both over the medium, driven by
// the medium's clock:
//   - every kTickUs it asks the channel for the words whose first bit lies
//     before now + kAnnounceLeadUs + kTickUs, so each word is known at least
//     kAnnounceLeadUs before it goes on the air. The control channel's
//     downlink is one open FFSK emission, announced before its first word and
//     appended word by word; a traffic-channel burst is an emission of its
//     own on the traffic channel's frequency, closed after its last word;
//   - it listens on the uplink frequency, and on every declared traffic
//     channel's uplink (as further receivers of the medium, ids
//     kTrafficListenerBase + 1024 x station + channel), and hands every bit
//     it hears to the channel (garbled chunks as bits of its own seeded
//     noise);
//   - after each step it drains the channel's log: what it hears, answers
//     and sends by script go to the log function, one line each; the
//     periodic downlink (CCSCs, free-slot ALOHAs) is left out.
// A station made when air time is already past the channel's start begins
// on the air at the first word after now + kAnnounceLeadUs; what the script
// would have sent before is not sent (nor logged).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sim/air/air.h"
#include "sim/air/mpt_control_channel.h"

namespace sim {

class MptCcStation {
public:
    static constexpr uint64_t kTickUs = 26667;  // two downlink words
    static constexpr uint32_t kTrafficListenerBase = 0x40000000;
    using LogFn = std::function<void(const std::string&)>;

    MptCcStation(air::Medium& medium, MptControlChannelConfig config, LogFn log, uint64_t noise_seed = 1);
    ~MptCcStation();
    MptCcStation(const MptCcStation&) = delete;
    MptCcStation& operator=(const MptCcStation&) = delete;

    uint32_t station() const { return channel_.config().id; }
    MptControlChannel& channel() { return channel_; }
    // Words put on the air so far (all frequencies).
    uint64_t words_sent() const { return words_sent_; }

private:
    struct Open {
        uint64_t id = 0;
        bool appended = false;  // words appended in this step
    };
    void Step();
    void Drain();
    void OnReception(const air::Reception& r);

    air::Medium& medium_;
    MptControlChannel channel_;
    LogFn log_;
    std::mt19937_64 noise_;
    std::map<uint32_t, Open> open_;  // open emission per frequency
    std::vector<MptCcWord> words_;
    uint64_t words_sent_ = 0;
    std::vector<uint32_t> listeners_;  // the traffic channels' receivers
    std::shared_ptr<bool> token_;  // scheduled steps of a destroyed station do nothing
};

}  // namespace sim
