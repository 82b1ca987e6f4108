// Shared set-up of the outgoing data request tests: the default
// configuration with edits, a radio on channel 1 with the "PERS task"
// served by hand (its data-service messages routed, everything it receives
// recorded), and the outcome of submitted requests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "callproc/context/cp_data_requests.h"
#include "data_services/rds_callreq.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_outcall.h"
#include "data_services/rds_runner.h"
#include "data_services/rds_session_job.h"
#include "data_services/rds_txn_queue.h"
#include "pers/pers_requests.h"
#include "pers/pers_slots.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/syserr.h"
#include "tests/callproc/context/channel_support.h"
#include "tests/callproc/context/job_channel.h"
#include "tests/drivers/pers_pump.h"

namespace rdsout {

inline constexpr uint16_t kChannel = 1;

struct Seen {
    uint16_t number;
    std::vector<uint8_t> bytes;  // the whole message
    uint32_t Word(unsigned at) const { return at + 4 <= bytes.size() ? be::Get32(bytes.data() + at) : 0; }
};

inline std::vector<Seen>& Log() {
    static std::vector<Seen> log;
    return log;
}

// The "PERS task" and the "CP task" served until both are quiet: every
// message the "PERS task" takes is recorded; the data services' own
// numbers (0x14xx) and the request-slot replies are routed.
inline void Pump() {
    bool again = true;
    while (again) {
        again = drvtest::TakeMessages(OS_TASK_PERS, [](OS_Message* msg) {
                    const auto* b = reinterpret_cast<const uint8_t*>(msg);
                    Log().push_back(Seen{msg->number, std::vector<uint8_t>(b, b + msg->length)});
                    if ((msg->number >> 8) == 0x14 || (msg->number >> 8) == 0x0C) drvtest::RoutePers(msg);
                }) != 0;
        again = jobtest::Serve() || again;
    }
}

inline std::vector<Seen> Taken(uint16_t number) {
    std::vector<Seen> out;
    for (const Seen& s : Log()) {
        if (s.number == number) out.push_back(s);
    }
    return out;
}

// Radio events {kind, sub-code} seen (0x1C0F: kind at 12, sub-code at 16).
inline std::vector<std::pair<uint32_t, uint32_t>> RadioEvents() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Seen& s : Taken(PERS_MSG_RADIO_EVENT)) out.emplace_back(s.Word(12), s.Word(16));
    return out;
}

// Posts a 0x14xx message {u32 words} to the "PERS task".
inline void Post(uint16_t number, std::vector<uint32_t> words) {
    std::vector<uint8_t> body(4 * words.size());
    for (size_t i = 0; i < words.size(); ++i) be::Put32(body.data() + 4 * i, words[i]);
    chtest::PostToPers(number, body);
}

// What a request's result function was called with.
struct Outcome {
    uintptr_t user;
    uint32_t result;
    uint32_t word;
    bool operator==(const Outcome&) const = default;
};
inline std::vector<Outcome>& Outcomes() {
    static std::vector<Outcome> o;
    return o;
}
inline void OnResult(void* user, uint32_t result, uint32_t word) {
    Outcomes().push_back(Outcome{reinterpret_cast<uintptr_t>(user), result, word});
}

// Submits an outgoing request of the kind and sub-kind on the channel
// (user data = id).
inline void Submit(uint32_t kind, uint32_t sub_kind, uintptr_t id, uint16_t channel = kChannel) {
    RDS_RequestPayload p{};
    p.kind = 4;
    p.level = 100;
    RDS_SubmitDataRequest(9, 3, channel, &p, kind, sub_kind, nullptr, OnResult, 0, reinterpret_cast<void*>(id));
}

class Fixture : public chtest::ChannelFixture {
protected:
    // A test may end with a call request or an outgoing request in flight:
    // the next suite starts with both idle.
    void TearDown() override {
        RDS_ResetCallRequest();
        RDS_Service1Reset();
        chtest::ChannelFixture::TearDown();
    }
    void Edit(chtest::ConfigEdit& c) override {
        chtest::ChannelFixture::Edit(c);
        if (edit) edit(c);
    }
    static inline std::function<void(chtest::ConfigEdit&)> edit;
};

// One boot with the radio on channel 1 and the data services started.
inline void OnRadio(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    const auto r = drvtest::OnBoard([] {
        chtest::Begin();
        PERS_SlotsResetForTest();
        RDS_InitCpRequests();
        RDS_InitDataServices();
        RDS_ResetTransactionQueue();
        RDS_ResetSession();
        RDS_DataJobInit();
        RDS_SetEmergencyActiveForTest(false);
        DB_SetCachedFlag(0);
        RDS_SetCurrentEntryForTest(0);  // the personality of channel 1
        Log().clear();
        Outcomes().clear();
        jobtest::RadioOn(kChannel);
        Pump();
        Log().clear();
        SYSERR_ResetForTest();
        b();
        jobtest::RadioOff();
        chtest::End();
        RDS_SetCurrentEntryForTest(0xFFFF);
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace rdsout
