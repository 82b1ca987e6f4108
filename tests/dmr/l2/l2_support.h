// Helpers of the layer-2 tests: every layer-2 module at rest over the MAC
// adapter and the DSP model, the "CP task"'s call-messages run to the end,
// and recorders for completions, session events and service deliveries.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dmr/l2/dmr_l2_control.h"
#include "dmr/l2/dmr_l2_data_rx.h"
#include "dmr/l2/dmr_l2_data_tx.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/l2/dmr_l2_link.h"
#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/l2/dmr_l2_session.h"
#include "dmr/l2/dmr_l2_voice.h"
#include "tests/dmr/mac/mac_support.h"

namespace l2test {

using mactest::OnDsp;
using mactest::Result;

// Runs the "CP task"'s call-messages until none is left (a bounded number
// of rounds, so that a machine posting to itself for ever shows as a failure).
inline unsigned RunCp(unsigned max_rounds = 1000) {
    unsigned total = 0;
    for (unsigned i = 0; i < max_rounds; ++i) {
        const unsigned n = dsptest::RunCalls(OS_TASK_CP);
        if (n == 0) return total;
        total += n;
    }
    ADD_FAILURE() << "the CP task's calls did not settle";
    return total;
}

struct Completion {
    uint16_t channel_word;
    uint32_t service_type;
    uint16_t handle;
    uint32_t status;
};
inline std::vector<Completion>& Completions() {
    static std::vector<Completion> v;
    return v;
}
inline void RecordCompletion(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status) {
    Completions().push_back({channel_word, service_type, handle, status});
}

struct Event {
    uint16_t channel_word;
    uint32_t sequence;
    uint32_t bits;
    int16_t level;
    uint32_t argument;
    uint16_t counter;
};
inline std::vector<Event>& Events() {
    static std::vector<Event> v;
    return v;
}
inline void RecordEvent(uint16_t channel_word, uint32_t sequence, uint32_t bits, int16_t level, uint16_t, uint16_t,
                        uint32_t argument, uint16_t counter) {
    Events().push_back({channel_word, sequence, bits, level, argument, counter});
}
// True when some reported event carried exactly these bits.
inline bool Reported(uint32_t bits) {
    for (const Event& e : Events()) {
        if (e.bits == bits) return true;
    }
    return false;
}

struct Delivery {
    uint32_t service_type;
    uint8_t flags;
    uint32_t source;
    uint32_t destination;
    std::vector<uint8_t> bytes;
    uint16_t channel_word;
};
inline std::vector<Delivery>& Deliveries() {
    static std::vector<Delivery> v;
    return v;
}
inline void RecordDelivery(uint32_t type, uint8_t flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain,
                           uint16_t channel_word, const DMR_L2BurstTime*, const DMR_L2DataContext*, uint8_t*) {
    std::vector<uint8_t> bytes(UTIL_PbufLength(chain));
    UTIL_PbufCopyOut(chain, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    UTIL_PbufFreeChain(chain);
    Deliveries().push_back({type, flags, source, destination, bytes, channel_word});
}

// What one burst request to the DSP (110) carried: its six values, the burst
// type and the 28 payload bytes.
struct SentBurst {
    std::vector<uint16_t> values;
    uint16_t type = 0;
    std::array<uint8_t, DMR_L2_BURST_BYTES> bytes{};
};
inline SentBurst SentOf(const plat::DspModel::Request& request) {
    const std::vector<uint16_t> w = dsptest::Words(request);
    SentBurst s;
    if (w.size() < 21) return s;
    s.values.assign(w.begin(), w.begin() + 6);
    for (unsigned i = 0; i < 14; ++i) {
        s.bytes[2 * i] = static_cast<uint8_t>(w[6 + i] >> 8);
        s.bytes[2 * i + 1] = static_cast<uint8_t>(w[6 + i]);
    }
    s.type = w[20];
    return s;
}
// Every burst request so far, in order.
inline std::vector<SentBurst> SentBursts() {
    std::vector<SentBurst> out;
    for (const auto& request : dsptest::Dsp().requests()) {
        if (request.id == 110) out.push_back(SentOf(request));
    }
    return out;
}
// The last burst request (a failure when there is none).
inline SentBurst LastSent() {
    const auto* request = dsptest::Dsp().LastRequest(110);
    EXPECT_NE(request, nullptr);
    return request != nullptr ? SentOf(*request) : SentBurst{};
}

// Every layer-2 module and the adapter at rest, the recorders empty.
inline void Fresh() {
    mactest::Fresh();
    DMR_L2OpsResetForTest();
    DMR_L2DataLinkResetForTest();
    DMR_L2SessionResetForTest();
    DMR_L2ControlReset();
    DMR_L2VoiceReset(0);
    DMR_L2DataReceiversReset();
    DMR_L2DataTxReset();
    DMR_L2LinkResetForTest();
    XLINK_ResetForTest();
    DMR_L2SetVoiceStateForTest(0);
    DMR_L2SetInputTapForTest(nullptr);
    Completions().clear();
    Events().clear();
    Deliveries().clear();
    STANDIN_Reset();
}

}  // namespace l2test
