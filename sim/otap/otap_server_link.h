// The scripted OTAP server inside a running boot (radio-sim --otap-server
// FILE): a computer (sim::PppPeer) dials the radio's dial-up networking on
// the line of UART port index 1, the host's IP side (sim::IpHost) runs over
// its PPP link, and the OTAP server (sim/otap/otap_server.h) listens on its
// UDP ports 4000 and 4001. Every datagram crosses the radio's PPP, IP and
// socket layers.
//
// Every kPollMs of virtual time the link moves the computer's bytes onto the
// line, runs the scenario and records progress in the data folder:
//   DATA/otap-server.step  the number of scenario steps done (a restarted
//                          boot continues from there)
//   DATA/otap-server.log   every line of the server and of the computer's
//                          PPP, with the boot and its virtual time in ms
// The server's and the link's lines go to the boot log as well
// ("otap-server: ...").
//
// The link is UART port index 1's far end: nothing else may be attached
// there (radio-sim refuses --serial 1=... and a map27-peer station beside it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/ip_host.h"
#include "sim/otap/otap_server.h"
#include "sim/ppp_peer.h"

namespace sim {

inline constexpr const char* kOtapServerStepFile = "otap-server.step";
inline constexpr const char* kOtapServerLogFile = "otap-server.log";

// A scenario's identity in the step file: a hash of its text (16 hex digits).
std::string OtapScenarioId(const std::string& text);

class OtapServerLink {
public:
    static constexpr uint64_t kPollMs = 10;
    static constexpr unsigned kPortIndex = 1;
    static constexpr unsigned kUartChannel = 0;
    using LogFn = std::function<void(const std::string&)>;

    // Inside a running boot; boot_log gets the lines meant for the boot log.
    // The steps done are kept in DATA/otap-server.step with `scenario` (an
    // OtapScenarioId; "" = none): a restart continues the same scenario,
    // another scenario starts at its first step.
    OtapServerLink(std::vector<OtapServer::Step> steps, const std::string& data_dir, unsigned boot_index,
                   LogFn boot_log, const std::string& scenario = "");
    ~OtapServerLink();
    OtapServerLink(const OtapServerLink&) = delete;
    OtapServerLink& operator=(const OtapServerLink&) = delete;

    OtapServer& server() { return server_; }
    PppPeer& computer() { return ppp_; }

private:
    void Poll();
    void Write(const std::string& line, bool boot_log);
    int64_t NowMs() const;

    std::string data_dir_;
    unsigned boot_;
    LogFn boot_log_;
    PppPeer ppp_;
    IpHost host_;
    OtapServer server_;
    std::vector<uint8_t> line_;  // the computer's bytes not yet taken by the UART
    bool ip_up_ = false;
    size_t icmp_seen_ = 0;
    std::shared_ptr<bool> token_;  // scheduled polls of a destroyed link do nothing
};

}  // namespace sim
