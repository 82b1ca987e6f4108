// The simulated air of one boot: the stations of an air file, the medium
// they share and the radio's attachment, on the boot's platform clock.
//
// Air file: one station per line, its script lines under it up to the next
// station line; '#' starts a comment, blank lines are skipped. A station
// line begins with its kind, then key=value settings; script lines begin
// with `at` or `on`. Kinds:
//   mpt-cc      a scripted MPT1327 control channel (sim/air/mpt_control_channel.h
//               has its settings and script lines)
//   map27-peer  the same settings and script played through the radio's
//               MAP27 codeword interface instead of the air
//               (sim/air/map27_peer_link.h); the link has one peer, so at
//               most one such line
//   ffsk        a scripted sender of FFSK data blocks on an analog channel
//               (sim/air/ffsk_station.h)
//   ffsk-peer   another radio's FFSK message layer: it answers the message
//               frames the radio sends to its address, or stays silent, and
//               sends text frames of its own (sim/ffsk_message_peer.h)
//   dmr-peer    a scripted DMR station: timed bursts in its timeslot, PDUs
//               (CSBKs, voice, data with a response policy) from its own
//               address, and a log of the bursts and PDUs it hears
//               (sim/air/dmr_peer.h)
//   dmr-repeater a DMR repeater: uplink, downlink, woken by a BS activation
//               (sim/air/dmr_repeater.h)
//   t3site      a DMR Tier III site's control channel: ALOHAs, broadcasts,
//               registration with a challenge, call set-up, a log of the
//               uplink; and its payload carriers with the calls granted
//               there (sim/air/t3_site.h)
// Station ids are unique and not kRadioStation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/air/air.h"
#include "sim/air/dmr_peer.h"
#include "sim/air/dmr_repeater.h"
#include "sim/air/ffsk_station.h"
#include "sim/air/map27_peer_link.h"
#include "sim/air/mpt_cc_station.h"
#include "sim/air/mpt_control_channel.h"
#include "sim/air/radio_attachment.h"
#include "sim/air/t3_site.h"
#include "sim/ffsk_message_peer.h"

namespace sim {

// The firmware radio's station id on the air.
inline constexpr uint32_t kRadioStation = 1000;

struct AirFile {
    std::vector<MptControlChannelConfig> mpt_cc;
    std::vector<MptControlChannelConfig> map27_peer;  // at most one
    std::vector<FfskStationConfig> ffsk;
    std::vector<FfskPeerStationConfig> ffsk_peer;
    std::vector<DmrPeerConfig> dmr_peer;
    std::vector<DmrRepeaterConfig> dmr_repeater;
    std::vector<T3SiteConfig> t3site;
};

// Parses an air file's text. On a fault: false, and error names the line
// ("line N: what: text").
bool ParseAirFile(const std::string& text, AirFile* out, std::string* error);
// Reads and parses a file; error then starts with the file's name.
bool ReadAirFile(const std::string& path, AirFile* out, std::string* error);

// The synthesiser constants of the radio's configuration (clock, clock
// corrections, first IF, prescaler), the defaults for those it lacks or
// when its database 0 is not loaded.
SynthParams ConfiguredSynthParams();

class AirWorld {
public:
    using LogFn = std::function<void(const std::string&)>;
    // How often the world looks at the radio: until its configuration is
    // loaded (the attachment then decodes the synthesiser with it), and for
    // changes of its frequencies, which it logs ("air: radio receives on
    // 170012500 Hz, transmits on 165012500 Hz"; 0 = none).
    static constexpr uint64_t kPollUs = 100000;

    // Inside a running boot: air time = offset_us + virtual time.
    AirWorld(const AirFile& file, uint64_t offset_us, LogFn log);
    ~AirWorld();

    air::PlatformClock& clock() { return clock_; }
    air::Medium& medium() { return medium_; }
    RadioAttachment& radio() { return *radio_; }
    // The radio's power is gone at the end of a boot: its emissions end.
    void PowerOff() { radio_->PowerOff(); }
    std::vector<std::unique_ptr<MptCcStation>>& mpt_cc() { return mpt_cc_; }
    Map27PeerLink* map27_peer() { return map27_peer_.get(); }
    std::vector<std::unique_ptr<FfskStation>>& ffsk() { return ffsk_; }
    std::vector<std::unique_ptr<FfskPeerStation>>& ffsk_peer() { return ffsk_peer_; }
    std::vector<std::unique_ptr<DmrPeer>>& dmr_peer() { return dmr_peer_; }
    std::vector<std::unique_ptr<DmrRepeater>>& dmr_repeater() { return dmr_repeater_; }
    std::vector<std::unique_ptr<T3Site>>& t3site() { return t3site_; }

private:
    void Poll();

    air::PlatformClock clock_;
    air::Medium medium_;
    std::unique_ptr<RadioAttachment> radio_;
    std::vector<std::unique_ptr<MptCcStation>> mpt_cc_;
    std::unique_ptr<Map27PeerLink> map27_peer_;
    std::vector<std::unique_ptr<FfskStation>> ffsk_;
    std::vector<std::unique_ptr<FfskPeerStation>> ffsk_peer_;
    std::vector<std::unique_ptr<DmrPeer>> dmr_peer_;
    std::vector<std::unique_ptr<DmrRepeater>> dmr_repeater_;
    std::vector<std::unique_ptr<T3Site>> t3site_;
    LogFn log_;
    bool configured_ = false;
    uint32_t logged_rx_ = 0;
    uint32_t logged_tx_ = 0;
    std::shared_ptr<bool> token_;
};

}  // namespace sim
