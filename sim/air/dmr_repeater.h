// A scripted DMR repeater on the simulated air: it listens on its uplink
// frequency and transmits on its downlink.
//
// Air-file form:
//   dmr-repeater freq=UPLINK_HZ downlink=HZ [id=N] [cc=0..15] [slot=1|2]
//                [address=N] [hang=SECONDS] [level=DBM]
//   at SECONDS wake        wakes it as a BS activation would
// Asleep it sends nothing and waits for a BS activation CSBK (opcode 0x38,
// good CRC, its colour code) on the uplink. Awake it repeats each clean
// uplink burst with its colour code (either timeslot) on the downlink in
// the same timeslot of the next frame (the activation included: its sender
// hears its own burst repeated). In the slots of its own timeslot that
// carry no repeat it sends a short-LC activity update while the uplink is
// busy (an uplink burst within the last four frames), then idle bursts;
// `hang` seconds (default 3) after the last uplink burst it falls asleep.
// Every burst it decodes on the uplink is logged with its air time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/air/air.h"
#include "sim/air/mpt_control_channel.h"

namespace sim {

struct DmrRepeaterConfig {
    unsigned id = 1;
    uint32_t uplink_hz = 0;
    uint32_t downlink_hz = 0;
    uint8_t colour_code = 1;
    unsigned timeslot = 1;
    uint32_t address = 0;
    uint64_t hang_us = 3000000;
    int level_dbm = -60;
    std::vector<uint64_t> wake_at_us;
};

bool ParseDmrRepeater(const std::vector<AirFileLine>& lines, DmrRepeaterConfig* out, std::string* error);

class DmrRepeater {
public:
    using LogFn = std::function<void(const std::string&)>;
    static constexpr uint64_t kLeadUs = 20000;  // a downlink burst is announced this long before its slot

    DmrRepeater(air::Medium& medium, DmrRepeaterConfig config, LogFn log);
    ~DmrRepeater();
    DmrRepeater(const DmrRepeater&) = delete;
    DmrRepeater& operator=(const DmrRepeater&) = delete;

    uint32_t station() const { return config_.id; }
    bool awake() const { return awake_; }
    uint64_t repeated() const { return repeated_; }
    uint64_t wakes() const { return wakes_; }
    // Downlink bursts sent, by data type.
    const std::map<uint8_t, uint64_t>& sent_by_type() const { return sent_by_type_; }
    // Wakes it now (the script's `wake`).
    void Wake();

private:
    void OnReception(const air::Reception& r);
    void Tick(uint64_t slot_us);
    void Later(uint64_t time, std::function<void()> fn);
    void Log(uint64_t t, const std::string& what);

    air::Medium& medium_;
    DmrRepeaterConfig config_;
    LogFn log_;
    bool awake_ = false;
    bool ticking_ = false;
    uint64_t last_uplink_us_ = 0;
    uint64_t repeated_ = 0;
    uint64_t wakes_ = 0;
    std::map<uint16_t, air::DmrBurst> repeats_;  // by downlink burst number
    std::map<uint8_t, uint64_t> sent_by_type_;
    std::shared_ptr<bool> token_;
};

}  // namespace sim
