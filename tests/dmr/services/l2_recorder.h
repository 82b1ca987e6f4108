// A recording layer 2 for the tests of the request sender, the wake-up
// transmission service and the trunked session functions: after a real
// open, the send, control, configure, end-session and timeslot slots of the
// operations table are replaced by recorders, so that a test sees exactly
// what the services hand to layer 2 and decides itself when (and how) a
// request completes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "dmr/l2/dmr_l2_ops.h"
#include "system/util_pbuf.h"
#include "tests/radio_hw/rf_support.h"

namespace l2rec {

struct Send {
    uint16_t channel_word;
    uint32_t service_type;
    uint8_t data_flags;
    uint32_t destination;
    std::vector<uint8_t> payload;
    bool had_payload;
    uint8_t burst_option;
    DMR_L2BurstTime time;
    uint32_t count;
    uint32_t priority;
    DMR_L2DataContext context;
    bool has_template;
    std::array<uint8_t, DMR_L2_BURST_BYTES> tmpl;
    DMR_L2Completion* completion;
    uint16_t handle;
};

struct Configure {
    uint32_t value1, value2, value3, value4;
    uint8_t byte1, byte2;
    uint16_t channel_word;
    uint32_t channel_mode;
    uint16_t channel_code;
    uint32_t link_type;
    uint8_t radio_value;
    DMR_L2EventCallback* callback;
};

struct Log {
    std::vector<Send> sends;
    std::vector<std::pair<uint16_t, uint32_t>> controls;  // (handle, reason)
    std::vector<Configure> configures;
    std::vector<void*> ended;
    std::vector<uint16_t> added;
    std::vector<uint16_t> removed;
    uint16_t next_handle = 0x20;
    bool refuse = false;  // the send answers 0 and leaves the chain with the caller
};
inline Log& L() {
    static Log log;
    return log;
}

// The session handle the recording configure answers.
inline void* SessionToken() {
    static int token;
    return &token;
}

inline uint16_t RecordSend(uint16_t channel_word, uint32_t service_type, uint8_t data_flags, uint32_t destination,
                           UTIL_Pbuf* payload, uint8_t burst_option, const DMR_L2BurstTime* time, uint32_t count,
                           uint32_t priority, const DMR_L2DataContext* context, DMR_L2Completion* completion) {
    if (L().refuse) return 0;
    Send s{};
    s.channel_word = channel_word;
    s.service_type = service_type;
    s.data_flags = data_flags;
    s.destination = destination;
    s.had_payload = payload != nullptr;
    if (payload != nullptr) {
        s.payload.resize(UTIL_PbufLength(payload));
        UTIL_PbufCopyOut(payload, s.payload.data(), static_cast<uint32_t>(s.payload.size()), 0);
        UTIL_PbufFreeChain(payload);  // layer 2's from now on
    }
    s.burst_option = burst_option;
    s.time = time != nullptr ? *time : DMR_L2BurstTime{0xFFFF, 0xFFFF, 0xFFFF};
    s.count = count;
    s.priority = priority;
    if (context != nullptr) s.context = *context;
    s.has_template = context != nullptr && context->preamble_template.get() != nullptr;
    if (s.has_template) std::memcpy(s.tmpl.data(), context->preamble_template.get(), s.tmpl.size());
    s.completion = completion;
    s.handle = ++L().next_handle;
    L().sends.push_back(s);
    return s.handle;
}

inline uint32_t RecordControl(uint16_t handle, uint32_t reason) {
    L().controls.emplace_back(handle, reason);
    return DMR_L2_STATUS_DONE;
}

inline void* RecordConfigure(uint32_t value1, uint32_t value2, uint32_t value3, uint32_t value4, uint8_t byte1,
                             uint8_t byte2, uint16_t channel_word, uint32_t channel_mode, uint16_t channel_code,
                             uint32_t link_type, uint8_t radio_value, DMR_L2EventCallback* callback) {
    L().configures.push_back(Configure{value1, value2, value3, value4, byte1, byte2, channel_word, channel_mode,
                                       channel_code, link_type, radio_value, callback});
    return SessionToken();
}

inline void RecordEnd(void* session) { L().ended.push_back(session); }
inline void RecordAdd(uint16_t bits) { L().added.push_back(bits); }
inline void RecordRemove(uint16_t bits) { L().removed.push_back(bits); }

// Database 1 of the default configuration (the open reads its
// external-link field 0x018C00, 0 there: implementation A), built once.
inline void LoadDefaultConfig() {
    static const std::vector<uint8_t> image = rftest::Db0(1).Build();
    rftest::NoDatabases();
    DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
    ASSERT_TRUE(DB_IsLoaded(1));
}

// Opens layer 2 for real (conventional mode) and puts the recorders in
// place of its send, control, configure, end-session and timeslot slots.
// Without `keep_databases` database 1 is the default configuration first.
inline void Install(uint32_t own_address = 100, bool keep_databases = false) {
    L() = Log{};
    if (!keep_databases) LoadDefaultConfig();
    ASSERT_EQ(DMR_L2Open(own_address, DMR_L2_MODE_CONVENTIONAL, DMR_L2_DEFAULT_TIMING), 0u);
    auto* ops = const_cast<DMR_L2Ops*>(DMR_L2CurrentOps());
    ops->send = RecordSend;
    ops->control = RecordControl;
    ops->configure = RecordConfigure;
    ops->end_session = RecordEnd;
    ops->add_timeslot = RecordAdd;
    ops->remove_timeslot = RecordRemove;
}

// Layer 2 finishes the recorded send `index` with the status.
inline void Complete(size_t index, uint32_t status) {
    ASSERT_LT(index, L().sends.size());
    const Send& s = L().sends[index];
    ASSERT_NE(s.completion, nullptr);
    s.completion(s.channel_word, s.service_type, s.handle, status);
}

}  // namespace l2rec
