// The DTMF call transaction runner: each callback in each state it can be
// met in (next state, result to the client, report 276 or 269), the 0x180B
// request it has posted, a full registry, and a start while one runs.
#include "signalling/dial/dcall_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_services/rds_channel.h"
#include "system/syserr.h"
#include "tests/callproc/context/channel_support.h"

namespace dcall_runner_test {

namespace {

using chtest::ChannelFixture;

// Client log: "P" progress, "C<result>" completion.
std::string g_log;
// Raised by the completion while the machine is in state 3 or 4.
void (*g_inside_completion)() = nullptr;

void Progress(void*) { g_log += "P "; }
void Complete(void*, uint32_t result) {
    g_log += "C" + std::to_string(result) + " ";
    if (g_inside_completion != nullptr) g_inside_completion();
}
constexpr DTR_ClientOps kOps = {Progress, Complete};
int g_client = 0;

std::vector<uint32_t> Reports() {
    std::vector<uint32_t> out;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) out.push_back(SYSERR_RecentAt(i)->code);
    return out;
}

void Reset() {
    chtest::Begin();
    DTR_ResetForTest();
    SYSERR_ResetForTest();
    g_log.clear();
    g_inside_completion = nullptr;
    DTR_Init();
}

void StartOne(uint32_t type = 0, uint32_t kind = 0) { DTR_Start(type, 9, kind, "123", &kOps, &g_client, 0); }

enum Callback { kStarted, kDone, kFailed, kRefused, kCancelled };
void Fire(Callback c) {
    switch (c) {
        case kStarted: DTR_OnStarted(0); break;
        case kDone: DTR_OnDone(0); break;
        case kFailed: DTR_OnFailed(0, 0x1234); break;
        case kRefused: DTR_OnFailed(0, 0x800); break;
        case kCancelled: DTR_OnCancelled(0); break;
    }
}

using RunnerTest = ChannelFixture;

TEST_F(RunnerTest, CallbacksByState) {
    struct Case {
        uint32_t state;  // 0 idle, 1 starting, 2 running
        Callback callback;
        uint32_t next;
        const char* client;  // what the client heard after the setup
        uint32_t report;     // 0 none
    };
    const Case cases[] = {
        {0, kStarted, 0, "", 276},   {0, kDone, 0, "", 276},        {0, kFailed, 0, "", 276},
        {0, kRefused, 0, "", 276},   {1, kStarted, 2, "P ", 0},     {1, kDone, 1, "", 269},
        {1, kFailed, 0, "C0 ", 0},   {1, kRefused, 0, "C1 ", 0},    {1, kCancelled, 0, "C0 ", 0},
        {2, kStarted, 2, "", 269},   {2, kDone, 0, "C2 ", 0},       {2, kFailed, 0, "C0 ", 0},
        {2, kRefused, 2, "", 276},   {2, kCancelled, 0, "C0 ", 0},
    };
    const auto r = drvtest::OnBoard([&] {
        for (const Case& c : cases) {
            Reset();
            if (c.state >= 1) StartOne();
            if (c.state >= 2) DTR_OnStarted(0);
            g_log.clear();
            SYSERR_ResetForTest();
            Fire(c.callback);
            const std::string where = std::to_string(c.state) + "/" + std::to_string(c.callback);
            EXPECT_EQ(DTR_GetState(), c.next) << where;
            EXPECT_EQ(g_log, c.client) << where;
            const std::vector<uint32_t> reports = Reports();
            if (c.report == 0) {
                EXPECT_TRUE(reports.empty()) << where;
            } else {
                ASSERT_EQ(reports.size(), 1u) << where;
                EXPECT_EQ(reports[0], c.report) << where;
                EXPECT_EQ(SYSERR_RecentAt(0)->aux1, c.state) << where;
            }
            // Back at rest the result reads 2 and the handle 6 again.
            if (c.next == 0) {
                EXPECT_EQ(DTR_GetResult(), DTR_RESULT_COMPLETED) << where;
                EXPECT_EQ(DTR_GetHandle(), DTR_NO_HANDLE) << where;
            }
            chtest::End();
        }
    });
    EXPECT_FALSE(r.fatal);
}

// Callbacks arriving while the completion is reported (states 3 and 4) are
// all unexpected (269) or invalid (276) and change nothing.
TEST_F(RunnerTest, CallbacksDuringTheCompletionAreRefused) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        StartOne();
        DTR_OnStarted(0);
        g_inside_completion = [] {
            EXPECT_EQ(DTR_GetState(), 3u);
            DTR_OnStarted(0);
            DTR_OnDone(0);
            DTR_OnFailed(0, 0x800);
        };
        DTR_OnDone(0);
        EXPECT_EQ(Reports(), (std::vector<uint32_t>{269, 269, 269}));
        EXPECT_EQ(DTR_GetState(), 0u);

        Reset();
        StartOne();
        g_inside_completion = [] {
            EXPECT_EQ(DTR_GetState(), 4u);
            DTR_OnStarted(0);
            DTR_OnFailed(0, 1);
        };
        DTR_OnFailed(0, 0x80000);
        EXPECT_EQ(g_log, "C1 ");
        EXPECT_EQ(Reports(), (std::vector<uint32_t>{269, 276}));
        EXPECT_EQ(DTR_GetState(), 0u);
        chtest::End();
    });
    EXPECT_FALSE(r.fatal);
}

// The request the registry posts: value 7, the handle, and the 20-byte
// record (kind 0 -> 0 for a clear-down with its text, 2 otherwise).
TEST_F(RunnerTest, RequestCarriesTheTransactionRecord) {
    const auto r = drvtest::OnBoard([] {
        struct Case {
            uint32_t type, kind, record_kind;
            bool text;
        };
        for (const Case c : {Case{1, 0, 0, true}, Case{0, 0, 2, false}, Case{2, 0, 2, false}, Case{1, 3, 3, false}}) {
            Reset();
            StartOne(c.type, c.kind);
            const std::vector<chtest::Sent> sent = chtest::CpSent();
            ASSERT_EQ(sent.size(), 1u);
            ASSERT_EQ(sent[0].number, RDS_MSG_DTMF_TRANSACTION);
            const uint8_t* b = sent[0].body.data();
            EXPECT_EQ(be::Get32(b), DTR_REQUEST_VALUE);
            EXPECT_EQ(be::Get32(b + 4) & 0xFF, DTR_GetHandle());
            EXPECT_EQ(be::Get32(b + 8), c.record_kind) << c.type << "/" << c.kind;
            EXPECT_EQ(be::Get32(b + 12), c.type);
            EXPECT_EQ(be::Get32(b + 16), 9u);
            EXPECT_EQ(be::Get32(b + 20) != 0, c.text) << c.type << "/" << c.kind;
            chtest::End();
        }
    });
    EXPECT_FALSE(r.fatal);
}

// A second start while a transaction runs keeps the running one (its
// client still gets its own result) and tells the new client at once that
// its start failed; before it, the second client would have taken over
// the running transaction's result and the first would never have ended.
TEST_F(RunnerTest, StartWhileRunningFailsOnlyTheNewClient) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        StartOne();
        DTR_OnStarted(0);
        int other = 0;
        std::string other_log;
        static std::string* s_other_log;
        s_other_log = &other_log;
        static constexpr DTR_ClientOps kOther = {
            [](void*) { *s_other_log += "P "; },
            [](void*, uint32_t result) { *s_other_log += "C" + std::to_string(result) + " "; }};
        DTR_Start(2, 77, 0, nullptr, &kOther, &other, 3);
        EXPECT_EQ(other_log, "C0 ");
        EXPECT_EQ(Reports(), std::vector<uint32_t>{269});
        EXPECT_EQ(DTR_GetState(), 2u);
        DTR_OnDone(0);
        EXPECT_EQ(g_log, "P C2 ");
        EXPECT_EQ(other_log, "C0 ");
        chtest::End();
    });
    EXPECT_FALSE(r.fatal);
}

// With the registry full nothing is posted and no callback would come: the
// client hears a refusal instead of waiting for ever. Each finished
// transaction gives its registry entry back.
TEST_F(RunnerTest, FullRegistryRefusesAndEntriesComeBack) {
    const auto r = drvtest::OnBoard([] {
        Reset();
        for (int i = 0; i < 6; ++i) {
            StartOne();
            DTR_OnStarted(0);
            DTR_OnDone(0);
        }
        EXPECT_EQ(g_log, "P C2 P C2 P C2 P C2 P C2 P C2 ");
        for (uint32_t i = 0; i < RDS_DTMF_CLIENTS; ++i) {
            ASSERT_NE(RDS_StartDtmfTransaction(0, DTR_RegistryCallbacks(), 0, std::vector<uint8_t>(20).data(), 7, 0),
                      RDS_NO_HANDLE);
        }
        chtest::CpSent();
        g_log.clear();
        StartOne();
        EXPECT_EQ(g_log, "C1 ");
        EXPECT_EQ(DTR_GetState(), 0u);
        EXPECT_TRUE(chtest::CpSent().empty());
        chtest::End();
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dcall_runner_test
