// The scripted control channel played through the MAP27 codeword interface
// of a running boot, over the serial line of UART port index 1 (see the
// header).
#include "sim/air/map27_peer_link.h"

#include <utility>

#include "mpt1327/link/mpt_pai.h"
#include "platform/board/board_devices.h"

namespace sim {

Map27PeerLink::Map27PeerLink(air::Clock& clock, MptControlChannelConfig config, LogFn log)
    : clock_(clock), id_(config.id), peer_(std::move(config)), log_(std::move(log)),
      token_(std::make_shared<bool>(true)) {
    far_.OnBlock([this](const std::vector<uint8_t>& block) { OnRadioBlock(block); });
    far_.OnLog([this](const std::string& line) {
        // Each block is logged by the peer as what it hears.
        if (line.rfind("block in:", 0) != 0) Say(line);
    });
    plat::Board().uart.SetSink(kUartChannel, [this](uint8_t byte) { OnLineByte(byte); });
    Poll();
}

Map27PeerLink::~Map27PeerLink() {
    *token_ = false;
    plat::Board().uart.SetSink(kUartChannel, nullptr);
}

void Map27PeerLink::CutLine(uint64_t from_us, uint64_t until_us) {
    cut_from_ = from_us;
    cut_until_ = until_us;
}

void Map27PeerLink::Poll() {
    const uint64_t now = clock_.Now();
    const bool active = MPT_PaiIsActive() != 0;
    if (active != active_) {
        active_ = active;
        if (active) {
            peer_.Restart();
        } else {
            far_.DropQueued();  // the interface's tables are empty: start again with the stream
        }
        Say(active ? "codeword interface active" : "codeword interface stopped");
    }
    if (active) {
        for (std::vector<uint8_t>& block : peer_.Poll(static_cast<int64_t>(now))) {
            far_.Send(std::move(block));
            ++posted_;
        }
    }
    const bool cut = Cut(now);
    if (cut != was_cut_) {
        // The far end starts over at both ends of the cut: its LR as the
        // line goes resets the radio's link, its LR as the line comes back
        // starts the handshake again.
        was_cut_ = cut;
        far_.Restart(static_cast<int64_t>(now));
        const std::vector<uint8_t> lr = far_.Poll(static_cast<int64_t>(now));
        if (!lr.empty()) plat::Board().uart.Inject(kUartChannel, lr.data(), lr.size());
        Say(cut ? "line cut" : "line restored");
    }
    if (!cut) {
        const std::vector<uint8_t> bytes = far_.Poll(static_cast<int64_t>(now));
        if (!bytes.empty()) plat::Board().uart.Inject(kUartChannel, bytes.data(), bytes.size());
    }
    Drain();
    std::weak_ptr<bool> token = token_;
    clock_.At(now + kPollUs, id_, [this, token] {
        if (const auto alive = token.lock(); alive && *alive) Poll();
    });
}

void Map27PeerLink::OnLineByte(uint8_t byte) {
    const uint64_t now = clock_.Now();
    if (Cut(now)) return;  // lost on the cut line
    far_.OnBytes(static_cast<int64_t>(now), &byte, 1);
}

void Map27PeerLink::OnRadioBlock(const std::vector<uint8_t>& block) {
    ++heard_;
    peer_.OnRadioBlock(static_cast<int64_t>(clock_.Now()), block);
    Drain();
}

void Map27PeerLink::Drain() {
    for (const MptCcLogEntry& e : peer_.TakeLog()) {
        if (e.periodic()) continue;
        Say(FormatMptCcLogEntry(e));
        if (const std::string read = FormatMptCcReadLine(e); !read.empty()) Say(read);
    }
}

void Map27PeerLink::Say(const std::string& text) {
    if (log_) log_("map27-peer " + std::to_string(id_) + ": " + text);
}

}  // namespace sim
