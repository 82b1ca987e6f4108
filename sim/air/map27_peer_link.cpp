// The scripted control channel played through the MAP27 codeword interface
// of a running boot (see the header).
#include "sim/air/map27_peer_link.h"

#include <cstring>
#include <utility>
#include <vector>

#include "mpt1327/link/mpt_pai.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "trunked_app/map27/map27_task.h"

namespace sim {
namespace {

// The link that owns the "MAP27 task"'s peer hook.
Map27PeerLink* g_hooked = nullptr;

// A block for the "MPT_PAI task": copied to the checked heap, the task
// releases it.
void PostBlock(const std::vector<uint8_t>& bytes) {
    auto* block = static_cast<uint8_t*>(OS_Malloc(static_cast<uint32_t>(bytes.size())));
    std::memcpy(block, bytes.data(), bytes.size());
    MPT_PaiBlockMessage m{};
    m.header = OS_Message{sizeof m, MPT_MSG_PAI_BLOCK, 0};
    m.block = block;
    m.length = static_cast<uint32_t>(bytes.size());
    OS_PostMessage(OS_TASK_MPT_PAI, &m.header);
}

}  // namespace

Map27PeerLink::Map27PeerLink(air::Clock& clock, MptControlChannelConfig config, LogFn log)
    : clock_(clock), id_(config.id), peer_(std::move(config)), log_(std::move(log)),
      token_(std::make_shared<bool>(true)) {
    g_hooked = this;
    MAP27_SetPeerHook(&Hook);
    Poll();
}

Map27PeerLink::~Map27PeerLink() {
    *token_ = false;
    if (g_hooked == this) {
        g_hooked = nullptr;
        MAP27_SetPeerHook(nullptr);
    }
}

void Map27PeerLink::Hook(const uint8_t* block, uint32_t length) {
    if (g_hooked != nullptr) g_hooked->OnRadioBlock(block, length);
}

void Map27PeerLink::Poll() {
    const bool active = MPT_PaiIsActive() != 0;
    if (active != active_) {
        active_ = active;
        if (active) peer_.Restart();
        Say(active ? "codeword interface active" : "codeword interface stopped");
    }
    if (active) {
        for (const std::vector<uint8_t>& block : peer_.Poll(static_cast<int64_t>(clock_.Now()))) {
            PostBlock(block);
            ++posted_;
        }
        Drain();
    }
    std::weak_ptr<bool> token = token_;
    clock_.At(clock_.Now() + kPollUs, id_, [this, token] {
        if (const auto alive = token.lock(); alive && *alive) Poll();
    });
}

void Map27PeerLink::OnRadioBlock(const uint8_t* block, uint32_t length) {
    ++heard_;
    peer_.OnRadioBlock(static_cast<int64_t>(clock_.Now()), std::vector<uint8_t>(block, block + length));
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
