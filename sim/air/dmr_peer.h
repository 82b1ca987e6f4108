// A raw scripted DMR station: it sends given bursts in its timeslot on the
// air's TDMA grid and logs the bursts it hears.
//
// Air-file form:
//   dmr-peer freq=HZ [id=N] [cc=0..15] [slot=1|2] [level=DBM]
//   at SECONDS send [type=N] [sync=data|voice|none] HEX
//   burst NUMBER send [type=N] [sync=data|voice|none] HEX
// `at` sends in the first slot of the peer's timeslot (slot 1 = even burst
// numbers, slot 2 = odd) that starts at or after the air time; `burst`
// sends in the first slot with that burst number (0..65535) that starts at
// or after the station is made. The payload is up to 28 bytes in hex (the
// rest zeros); type defaults to 3, sync to data. Every burst goes with the
// peer's colour code on its frequency.
// Each burst is announced kPrepareUs before its slot (at least
// kAnnounceLeadUs: a booted radio's clock runs its entries up to a kernel
// tick late). Bursts whose slot starts less than kAnnounceLeadUs after the
// station is made are passed over; one that can no longer be announced in
// time is not sent, and that is logged.
// It hears on its frequency the bursts of other stations in its timeslot
// with its colour code (others are not its channel: nothing is logged),
// each logged with its burst number, type, sync kind, sender, level and
// payload; a garbled burst is logged as such, without its contents.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/air/air.h"
#include "sim/air/mpt_control_channel.h"

namespace sim {

struct DmrPeerSend {
    std::optional<uint64_t> at_us;         // `at`: air time
    std::optional<uint16_t> burst_number;  // `burst`: the burst number
    air::DmrBurst burst;                   // its number is set when it is placed
    std::string text;                      // the script line
};

struct DmrPeerConfig {
    unsigned id = 1;
    uint32_t freq_hz = 0;
    uint8_t colour_code = 1;
    unsigned timeslot = 1;  // 1 or 2
    int level_dbm = -70;
    std::vector<DmrPeerSend> sends;
};

// Parses a `dmr-peer` station: its station line and the script lines under
// it. On a fault: false, and error names the line ("line N: what: text").
bool ParseDmrPeer(const std::vector<AirFileLine>& lines, DmrPeerConfig* out, std::string* error);

class DmrPeer {
public:
    using LogFn = std::function<void(const std::string&)>;
    static constexpr uint64_t kPrepareUs = 50000;

    struct Heard {
        uint64_t time_us = 0;  // the slot's start
        uint32_t sender = 0;
        bool garbled = false;
        double level_dbm = 0;
        air::DmrBurst burst;
    };

    DmrPeer(air::Medium& medium, DmrPeerConfig config, LogFn log);
    ~DmrPeer();
    DmrPeer(const DmrPeer&) = delete;
    DmrPeer& operator=(const DmrPeer&) = delete;

    uint32_t station() const { return config_.id; }
    const DmrPeerConfig& config() const { return config_; }
    uint64_t bursts_sent() const { return bursts_sent_; }
    const std::vector<Heard>& heard() const { return heard_; }

private:
    void Send(uint64_t slot_us, const DmrPeerSend& send);
    void OnReception(const air::Reception& r);

    air::Medium& medium_;
    DmrPeerConfig config_;
    LogFn log_;
    uint64_t bursts_sent_ = 0;
    std::vector<Heard> heard_;
    std::shared_ptr<bool> token_;  // scheduled sends of a destroyed station do nothing
};

// "data", "voice" or "none".
const char* DmrSyncName(air::DmrSync sync);
// The air time in seconds with six decimals.
std::string AirSeconds(uint64_t us);

}  // namespace sim
