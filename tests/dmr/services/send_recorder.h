// Layer 2's send operation replaced by a recorder, for the tests of the
// services that send through the running session (data and digit strings):
// the session runs for real, only its sends are recorded, so that a test
// sees exactly what went to layer 2 and decides the completion itself.
//
//   svctest::StartSession(ch);
//   sendrec::Install(77);                  // sends answered with handle 77
//   ... the service sends ...
//   ASSERT_EQ(sendrec::SentLog().size(), 1u);
//   sendrec::FinishSend(DMR_L2_STATUS_DONE);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dmr/l2/dmr_l2_ops.h"
#include "dmr/services/dmr_svc_session.h"
#include "system/util_pbuf.h"
#include "tests/dmr/l2/l2_support.h"

namespace sendrec {

struct Sent {
    uint32_t service_type;
    uint8_t flags;
    uint32_t destination;
    std::vector<uint8_t> bytes;
    uint32_t priority;
    DMR_L2DataContext context;  // its preamble template cleared (the request sender's to free)
    bool preamble_template;     // whether the context carried one
    DMR_L2Completion* completion;
    uint16_t handle;  // what the send answered
};
inline std::vector<Sent>& SentLog() {
    static std::vector<Sent> v;
    return v;
}
// The handle the recorded send answers; 0 refuses (the chain stays the
// sender's, nothing is recorded).
inline uint16_t& SendAnswer() {
    static uint16_t handle = 0;
    return handle;
}

inline uint16_t RecordSend(uint16_t, uint32_t service_type, uint8_t data_flags, uint32_t destination,
                           UTIL_Pbuf* payload, uint8_t, const DMR_L2BurstTime*, uint32_t, uint32_t priority,
                           const DMR_L2DataContext* context, DMR_L2Completion* completion) {
    if (SendAnswer() == 0) return 0;
    Sent s{service_type, data_flags, destination, {}, priority, *context, context->preamble_template.raw() != 0,
           completion, SendAnswer()};
    if (payload != nullptr) {
        s.bytes.resize(UTIL_PbufLength(payload));
        UTIL_PbufCopyOut(payload, s.bytes.data(), static_cast<uint32_t>(s.bytes.size()), 0);
        UTIL_PbufFreeChain(payload);  // layer 2's from now on
    }
    s.context.preamble_template = nullptr;
    SentLog().push_back(s);
    return s.handle;
}

// Puts the recorder in place of the running layer 2's send operation,
// answering `handle`; the log empty.
inline void Install(uint16_t handle) {
    const_cast<DMR_L2Ops*>(DMR_L2CurrentOps())->send = RecordSend;
    SentLog().clear();
    SendAnswer() = handle;
}

// Layer 2 finishes the last recorded send with the status, then the
// "CP task" runs.
inline void FinishSend(uint32_t status) {
    ASSERT_FALSE(SentLog().empty());
    const Sent& s = SentLog().back();
    s.completion(DMR_SvcGetChannelWord(), s.service_type, s.handle, status);
    l2test::RunCp();
}

}  // namespace sendrec
