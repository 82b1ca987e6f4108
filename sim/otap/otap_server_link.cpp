// The scripted OTAP server behind a dial-up computer on UART port index 1's
// line, in a running boot (see the header).
#include "sim/otap/otap_server_link.h"

#include <cstdio>
#include <fstream>
#include <utility>

#include "otap/otap_bearer.h"
#include "plat/kernel.h"
#include "platform/board/board_devices.h"

namespace sim {
namespace {

// The step file: the number of steps done and the scenario they belong to
// ("" in a file that names none).
struct StepsDone {
    size_t done = 0;
    std::string scenario;
};

StepsDone ReadStepsDone(const std::string& path) {
    std::ifstream f(path);
    unsigned long long n = 0;
    StepsDone d;
    if (!(f >> n)) return d;
    d.done = static_cast<size_t>(n);
    f >> d.scenario;
    return d;
}

}  // namespace

std::string OtapScenarioId(const std::string& text) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char c : text) {
        h ^= static_cast<uint8_t>(c);
        h *= 1099511628211ull;
    }
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(h));
    return id;
}

OtapServerLink::OtapServerLink(std::vector<OtapServer::Step> steps, const std::string& data_dir, unsigned boot_index,
                               LogFn boot_log, const std::string& scenario)
    : data_dir_(data_dir), boot_(boot_index), boot_log_(std::move(boot_log)), host_(ppp_),
      server_(OtapServer::Options{},
              [this](uint16_t from_port, uint32_t to_address, uint16_t to_port, const OtapServer::Bytes& datagram) {
                  return host_.SendUdp(to_address, from_port, to_port, datagram);
              },
              [this](const std::string& line) { Write(line, true); }),
      token_(std::make_shared<bool>(true)) {
    ppp_.OnLog([this](const std::string& line) { Write("ppp: " + line, false); });
    const OtapServer::Options o;
    for (const uint16_t port : {o.port, o.file_port}) {
        host_.BindUdp(port, [this, port](uint32_t from, uint16_t from_port, const OtapServer::Bytes& payload) {
            server_.OnDatagram(NowMs(), port, from, from_port, payload);
        });
    }
    server_.OnAction([this](const std::string& action) {
        const int64_t us = NowMs() * 1000;
        if (action == "hangup") ppp_.Close(us);
        if (action == "redial") ppp_.Restart(us);
        if (action == "shared-channel") {
            // The radio's PPP bearer goes down and comes back with the
            // packet-data bearer's record: the shared channel's rules (R
            // flag, window, 172-byte datagrams, 4800 bit/s pacing) then run
            // over this link.
            const uint32_t radio = ppp_.remote_address();
            const OTAP_BearerRecord shared{1, 200, 4800, 3, 0};
            OTAP_PostBearerDown(radio);
            OTAP_PostBearerUp(radio, &shared);
        }
    });
    const std::string step_file = data_dir_ + "/" + kOtapServerStepFile;
    server_.OnProgress([step_file, scenario](size_t done) {
        std::ofstream f(step_file, std::ios::trunc);
        f << done << (scenario.empty() ? "" : " " + scenario) << "\n";
    });
    // The steps done of another scenario (a second scenario run on the same
    // data folder) are not this one's: it starts at its first step.
    StepsDone kept = ReadStepsDone(step_file);
    if (kept.done != 0 && !scenario.empty() && !kept.scenario.empty() && kept.scenario != scenario) {
        Write("the steps done in " + step_file + " are another scenario's: this one starts at its first step", true);
        kept.done = 0;
    }
    server_.SetScenario(std::move(steps), kept.done);
    if (kept.done != 0) {
        Write("continuing the scenario after step " + std::to_string(server_.steps_done()) + " (the steps done are" +
                  " kept in " + step_file + "; delete it to start the scenario over)",
              true);
    }
    plat::Board().uart.SetSink(kUartChannel, [this](uint8_t byte) { ppp_.OnBytes(NowMs() * 1000, &byte, 1); });
    Poll();
}

OtapServerLink::~OtapServerLink() {
    *token_ = false;
    plat::Board().uart.SetSink(kUartChannel, nullptr);
}

int64_t OtapServerLink::NowMs() const { return static_cast<int64_t>(plat::CountsToUs(plat::Now()) / 1000); }

void OtapServerLink::Write(const std::string& line, bool boot_log) {
    std::ofstream f(data_dir_ + "/" + kOtapServerLogFile, std::ios::app);
    f << "boot " << boot_ << " " << NowMs() << " ms " << line << "\n";
    if (boot_log && boot_log_) boot_log_("otap-server: " + line);
}

void OtapServerLink::Poll() {
    const int64_t now = NowMs();
    const std::vector<uint8_t> due = ppp_.Poll(now * 1000);
    line_.insert(line_.end(), due.begin(), due.end());
    if (!line_.empty()) {
        const size_t taken = plat::Board().uart.Inject(kUartChannel, line_.data(), line_.size());
        line_.erase(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(taken));
    }
    if (ppp_.ip_up() != ip_up_) {
        ip_up_ = ppp_.ip_up();
        if (ip_up_) {
            Write("link up: computer " + pppwire::AddressText(ppp_.local_address()) + ", radio " +
                      pppwire::AddressText(ppp_.remote_address()),
                  true);
            if (server_.radio_address() == 0) server_.SetRadioAddress(ppp_.remote_address(), OtapServer::Options{}.radio_port);
        } else {
            Write("link down", true);
        }
    }
    // What the radio's IP stack refused (no socket on the port, ...).
    for (; icmp_seen_ < host_.icmp_errors().size(); ++icmp_seen_) {
        const IpHost::IcmpError& e = host_.icmp_errors()[icmp_seen_];
        Write("ICMP type " + std::to_string(e.type) + " code " + std::to_string(e.code) + " from " +
                  pppwire::AddressText(e.from),
              true);
    }
    server_.Poll(now);
    std::weak_ptr<bool> token = token_;
    plat::ScheduleEvent(plat::Now() + kPollMs * plat::kCountsPerMs, [this, token] {
        if (const auto alive = token.lock(); alive && *alive) Poll();
    });
}

}  // namespace sim
