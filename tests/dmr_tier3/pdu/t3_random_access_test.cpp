// Tier III random access in a boot with virtual time, on the trunked
// configuration's Tier III network (hunt restart 60 s) with its site
// parameters: timer lengths from the ALOHA parameters, which ALOHA enables
// waiting accesses, the acquisition and service-function gates, the try
// limit and the overall time, answers and layer-2 results, start refusals
// and the trunked address check. Transmissions go to a recording double.
#include "dmr_tier3/pdu/t3_random_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_registration.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/hunting/trk_hunt.h"

namespace t3_random_access_test {

namespace {

using drvtest::RunCalls;

constexpr uint16_t kSystemCode = 0x428C;
constexpr uint16_t kPeer = 0x4000 | 17;  // control channel 17, timeslot 1
// Site parameters of the test network's row.
constexpr uint8_t kAccessSecs = 1;
constexpr uint8_t kNormalTries = 3;
constexpr uint8_t kEmergencyTries = 5;

struct Sent {
    uint16_t peer;
    uint32_t id;
    uint8_t blocks;
    uint8_t serviceKind;  // bits 29-32 of the C_RAND
    uint8_t noRetry;
    uint32_t option;
};
std::vector<Sent> g_sent;
T3_PduSendDoneFn* g_done = nullptr;
std::vector<uint32_t> g_status;

void RecordSend(uint16_t peer, uint32_t id, uint8_t blocks, const uint8_t* bytes, uint8_t noRetry,
                const uint32_t* pair, uint32_t option, T3_PduSendDoneFn* done) {
    EXPECT_TRUE(pair != nullptr && pair[0] == 0 && pair[1] == 0);
    g_sent.push_back({peer, id, blocks, static_cast<uint8_t>(bytes[3] & 0x0F), noRetry, option});
    g_done = done;
}
void RecordStatus(uint32_t* status) { g_status.push_back(*status); }

// Layer 2 reports the transmission done; the completion job runs.
void TxDone(uint32_t status) {
    ASSERT_NE(g_done, nullptr);
    T3_PduSendDoneFn* const done = g_done;
    g_done = nullptr;
    done(kPeer, 1, 0, status);
    RunCalls(OS_TASK_CP);
}

// Virtual time passes; the "CP task" then runs what the timers posted.
void WaitMs(uint32_t ms) {
    cyg_thread_delay((ms + OS_TICK_MS - 1) / OS_TICK_MS);
    RunCalls(OS_TASK_CP);
}

// A C_ALOHA from the site, with the address-check result its MS address got.
void Aloha(uint8_t check, uint8_t nRandWait = 1, uint8_t backoff = 0, uint8_t serviceFunction = 0,
           uint8_t offset = 0, uint16_t code = kSystemCode) {
    T3_AlohaFields f{};
    f.offset = offset;
    f.serviceFunction = serviceFunction;
    f.nRandWait = nRandWait;
    f.backoff = backoff;
    f.systemCode = code;
    T3_DecodedPdu pdu{T3_MSG_C_ALOHA, &f, check, 0};
    T3_RaOnAloha(&pdu, kPeer);
}

T3_RandomAccessFields Request(uint8_t kind, uint8_t options = 0) {
    T3_RandomAccessFields q{};
    q.serviceKind = kind;
    q.serviceOptions = options;
    q.target = 0xFFFEC6;
    q.source = 0x001234;
    return q;
}

uint32_t Start(T3_RaHandle h, uint8_t kind, uint8_t options = 0) {
    const T3_RandomAccessFields q = Request(kind, options);
    return T3_RaStart(&q, RecordStatus, h);
}

unsigned Reports(uint32_t code) {
    unsigned n = 0;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) n += SYSERR_RecentAt(i)->code == code;
    return n;
}

class RaTest : public trktest::TrunkedDbFixture {
protected:
    void Edit(trktest::TrunkedConfig& c) override {
        c.Set(0x01A606, 0, {kAccessSecs});
        c.Set(0x01A605, 0, {kNormalTries});
        c.Set(0x01A604, 0, {kEmergencyTries});
    }

    // A boot on the Tier III network in service, registration not asked
    // for, the job queue open and no ALOHA yet.
    drvtest::Result Run(const std::function<void()>& body) {
        const drvtest::Result r = drvtest::OnBoard([&body] {
            trktest::ForgetTrunkingModules();
            T3_SiteParamsResetForTest();
            T3_JobQueueForgetForTest();
            SYSERR_ResetForTest();
            T3_RaForgetForTest();
            T3_RaSetSendForTest(RecordSend);
            g_sent.clear();
            g_status.clear();
            g_done = nullptr;
            TRK_LoadNetworkRecord(trktest::kTier3Network);
            T3_LoadSiteParameters(trktest::kTier3Network);
            T3_JobQueueOpen();
            TRK_SetSystemCode(kSystemCode);
            TRK_SetAcqStateForTest(9);
            T3_SetRegistrationPermitted(0);
            T3_SetProtocolLevelDefault(2);
            body();
            T3_RaResetAll();
        });
        // Later boots find no record or timer of this one.
        T3_RaForgetForTest();
        T3_RaSetSendForTest(nullptr);
        T3_SiteParamsResetForTest();
        return r;
    }
};

TEST_F(RaTest, TimersRunTheirTableFramesTimesSixtyPlusTwenty) {
    struct Case {
        bool response;  // response timer (else back-off timer)
        uint8_t value;  // nRandWait or backoff
        uint32_t ms;
    };
    const Case cases[] = {
        {true, 0, 320}, {true, 1, 80}, {true, 14, 920}, {true, 15, 1460},
        {false, 0, 20}, {false, 6, 500}, {false, 15, 6020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.response ? "nRandWait " : "backoff ") << int(c.value));
        const auto r = Run([&c] {
            T3_RaHandle h = T3_RaAcquire(0);
            if (c.response) {
                Aloha(T3_ADDR_MASK_ALL, c.value);
                EXPECT_EQ(T3_RaResponseFrames() * T3_RA_FRAME_MS + T3_RA_TIMER_EXTRA_MS, c.ms);
                ASSERT_EQ(Start(h, 0), T3_RA_STARTED);  // overall time: the hunt's 60 s
                T3_RaOnSlot();  // instance 0 goes at the first slot
                ASSERT_EQ(g_sent.size(), 1u);
                TxDone(0);
                WaitMs(c.ms - 10);
                EXPECT_EQ(T3_RaState(h), T3_RA_WAIT_RESP);
                WaitMs(20);
                EXPECT_EQ(T3_RaState(h), T3_RA_WAIT_SLOT) << "retried";
            } else {
                Aloha(T3_ADDR_MASK_ALL, 1, c.value);
                ASSERT_EQ(Start(h, 0), T3_RA_STARTED);
                EXPECT_EQ(T3_RaState(h), T3_RA_WAIT_SLOT);
                WaitMs(c.ms - 10);
                EXPECT_EQ(T3_RaState(h), T3_RA_WAIT_SLOT);
                WaitMs(20);
                EXPECT_EQ(T3_RaState(h), T3_RA_BACKOFF) << "no slot came: waits for the next ALOHA";
            }
            T3_RaRelease(&h);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

TEST_F(RaTest, AlohaEnablesWaitingAccessesOnlyWhenItAddressesThisRadio) {
    struct Case {
        const char* what;
        uint8_t check;
        uint8_t offset;
        uint16_t code;
        bool enables;
    };
    const Case cases[] = {
        {"mask 0: every radio", T3_ADDR_MASK_ALL, 0, kSystemCode, true},
        {"own address under the mask", T3_ADDR_OWN, 0, kSystemCode, true},
        {"another radio's address", 0, 0, kSystemCode, false},
        {"a group match is no permission", T3_ADDR_GROUP, 0, kSystemCode, false},
        {"offset bit set", T3_ADDR_MASK_ALL, 1, kSystemCode, false},
        {"another site", T3_ADDR_MASK_ALL, 0, kSystemCode + 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = Run([&c] {
            T3_RaHandle a = T3_RaAcquire(0);
            T3_RaHandle b = T3_RaAcquire(1);
            ASSERT_EQ(Start(a, T3_RA_KIND_REGISTRATION), T3_RA_STARTED);
            ASSERT_EQ(Start(b, T3_RA_KIND_REGISTRATION), T3_RA_STARTED);
            EXPECT_EQ(T3_RaState(a), T3_RA_BACKOFF) << "no ALOHA yet";
            Aloha(c.check, 1, 0, 0, c.offset, c.code);
            const uint32_t expected = c.enables ? T3_RA_WAIT_SLOT : T3_RA_BACKOFF;
            EXPECT_EQ(T3_RaState(a), expected);
            EXPECT_EQ(T3_RaState(b), expected);
            T3_RaOnSlot();
            // Instance 0 goes at once; instance 1 finds it in flight.
            EXPECT_EQ(g_sent.size(), c.enables ? 1u : 0u);
            if (c.enables) {
                EXPECT_EQ(g_sent[0].peer, kPeer);
                EXPECT_EQ(g_sent[0].id, T3_MSG_C_RAND);
                EXPECT_EQ(g_sent[0].blocks, 1);
                EXPECT_EQ(g_sent[0].serviceKind, T3_RA_KIND_REGISTRATION);
                EXPECT_EQ(g_sent[0].noRetry, 0);
                EXPECT_EQ(g_sent[0].option, 1u);
                EXPECT_EQ(T3_RaState(a), T3_RA_WAIT_RESP);
                EXPECT_EQ(T3_RaState(b), T3_RA_WAIT_SLOT);
                TxDone(0);
            }
            T3_RaRelease(&a);
            T3_RaRelease(&b);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

TEST_F(RaTest, RequestGoesOnlyInAPermittingAcquisitionStateAndServiceFunction) {
    struct Case {
        uint8_t kind;
        uint8_t options;
        uint32_t acqState;
        uint8_t serviceFunction;
        bool sent;
    };
    const Case cases[] = {
        {14, 0, 7, 3, true},     // registration while registering
        {14, 0, 8, 3, true},     // and while deregistering
        {0, 0, 7, 0, false},     // voice waits for service
        {0, 0, 9, 1, true},
        {0, 0, 9, 2, false},     // voice under service function 2
        {0, 0x40, 9, 2, true},   // an emergency always passes
        {8, 0x40, 9, 1, true},
        {7, 0, 9, 1, false},     // status under service function 1
        {7, 0x40, 9, 1, false},  // kind 7 has no emergency form
        {7, 0, 9, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " options " << int(c.options) << " state "
                                        << c.acqState << " function " << int(c.serviceFunction));
        const auto r = Run([&c] {
            TRK_SetAcqStateForTest(c.acqState);
            T3_RaHandle h = T3_RaAcquire(0);
            Aloha(T3_ADDR_MASK_ALL, 1, 0, c.serviceFunction);
            ASSERT_EQ(Start(h, c.kind, c.options), T3_RA_STARTED);
            T3_RaOnSlot();
            EXPECT_EQ(g_sent.size(), c.sent ? 1u : 0u);
            EXPECT_EQ(T3_RaState(h), c.sent ? T3_RA_WAIT_RESP : T3_RA_WAIT_SLOT) << "refusal retries";
            if (c.sent) TxDone(0);
            T3_RaRelease(&h);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

TEST_F(RaTest, TryLimitAndOverallTimeEndTheAccess) {
    // No answer to three tries: the third response time-out completes with 2
    // while the overall time still runs (kind 0: the hunt restart time).
    auto r = Run([] {
        T3_RaHandle h = T3_RaAcquire(0);
        Aloha(T3_ADDR_MASK_ALL, 1);  // 80 ms
        ASSERT_EQ(Start(h, 0), T3_RA_STARTED);
        for (unsigned t = 1; t <= kNormalTries; ++t) {
            T3_RaOnSlot();
            ASSERT_EQ(g_sent.size(), t);
            TxDone(0);
            EXPECT_TRUE(g_status.empty());
            WaitMs(90);
        }
        EXPECT_EQ(g_status, (std::vector<uint32_t>{T3_RA_TRIES_EXHAUSTED}));
        EXPECT_FALSE(T3_RaIsActive(h));
        // An emergency gets its own try count.
        g_sent.clear();
        g_status.clear();
        ASSERT_EQ(Start(h, 0, 0x40), T3_RA_STARTED);
        for (unsigned t = 0; t < 10 && g_status.empty(); ++t) {
            T3_RaOnSlot();
            TxDone(0);
            WaitMs(90);
        }
        EXPECT_EQ(g_sent.size(), kEmergencyTries);
        EXPECT_EQ(g_status, (std::vector<uint32_t>{T3_RA_TRIES_EXHAUSTED}));
        T3_RaRelease(&h);
    });
    EXPECT_FALSE(r.fatal) << r.code;

    // A registration's overall time (1 s) runs out: waiting for an ALOHA it
    // ends with 11 at once; awaiting an answer (1460 ms) it waits for the
    // response time-out and ends with 8.
    r = Run([] {
        T3_RaHandle h = T3_RaAcquire(0);
        ASSERT_EQ(Start(h, T3_RA_KIND_REGISTRATION), T3_RA_STARTED);
        WaitMs(kAccessSecs * 1000 - 10);
        EXPECT_TRUE(g_status.empty());
        WaitMs(20);
        EXPECT_EQ(g_status, (std::vector<uint32_t>{T3_RA_OVERALL_TIMEOUT}));

        g_status.clear();
        Aloha(T3_ADDR_MASK_ALL, 15);
        ASSERT_EQ(Start(h, T3_RA_KIND_REGISTRATION), T3_RA_STARTED);
        T3_RaOnSlot();
        TxDone(0);
        WaitMs(kAccessSecs * 1000 + 10);
        EXPECT_TRUE(g_status.empty());
        EXPECT_EQ(T3_RaState(h), T3_RA_WAIT_RESP);
        WaitMs(1460 - kAccessSecs * 1000);
        EXPECT_EQ(g_status, (std::vector<uint32_t>{T3_RA_NO_ANSWER_IN_TIME}));
        T3_RaRelease(&h);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(RaTest, AnswerLayerTwoResultAndCancel) {
    const auto r = Run([] {
        T3_RaHandle h = T3_RaAcquire(1);
        Aloha(T3_ADDR_MASK_ALL, 1, 0);  // back-off 0: instance 1 waits no slots
        ASSERT_EQ(Start(h, T3_RA_KIND_REGISTRATION), T3_RA_STARTED);

        // Layer 2 could not send: retried at the next slot; status 5 counts
        // as sent.
        T3_RaOnSlot();
        TxDone(2);
        EXPECT_EQ(T3_RaState(h), T3_RA_WAIT_SLOT);
        T3_RaOnSlot();
        EXPECT_EQ(g_sent.size(), 2u);
        TxDone(5);
        EXPECT_EQ(T3_RaState(h), T3_RA_WAIT_RESP);

        // The answer: completion 1 once; the stopped response timer adds
        // nothing.
        T3_RaOnResponse(h);
        EXPECT_EQ(g_status, (std::vector<uint32_t>{T3_RA_ANSWERED}));
        EXPECT_FALSE(T3_RaIsActive(h));
        WaitMs(2000);
        EXPECT_EQ(g_status.size(), 1u);

        // Cancelled while in flight: no completion, and the late layer-2
        // failure leaves the instance idle.
        ASSERT_EQ(Start(h, T3_RA_KIND_REGISTRATION), T3_RA_STARTED);
        T3_RaOnSlot();
        T3_RaCancel(h);
        TxDone(2);
        EXPECT_FALSE(T3_RaIsActive(h));
        WaitMs(2000);
        EXPECT_EQ(g_status.size(), 1u);
        EXPECT_EQ(g_sent.size(), 3u);
        T3_RaRelease(&h);
        EXPECT_EQ(h, nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(RaTest, StartRefusals) {
    const auto r = Run([] {
        T3_RaHandle h = T3_RaAcquire(0);
        const T3_RandomAccessFields q = Request(0);
        EXPECT_EQ(T3_RaStart(&q, nullptr, h), T3_RA_NO_COMPLETION);
        EXPECT_EQ(Reports(T3_ERR_RA_NO_COMPLETION), 1u);

        // Not registered while registration is asked for: only a
        // registration may go.
        TRK_ClearRegisteredSystem();
        T3_SetRegistrationPermitted(1);
        EXPECT_EQ(Start(h, 0), T3_RA_NOT_REGISTERED);
        EXPECT_FALSE(T3_RaIsActive(h));
        EXPECT_EQ(Start(h, T3_RA_KIND_REGISTRATION), T3_RA_STARTED);

        // A second start of a running access is refused and leaves the
        // running one (and its completion) as it was.
        EXPECT_EQ(Start(h, T3_RA_KIND_REGISTRATION), T3_RA_BUSY);
        EXPECT_EQ(T3_RaState(h), T3_RA_BACKOFF);
        Aloha(T3_ADDR_MASK_ALL);
        T3_RaOnSlot();
        T3_RaOnResponse(h);
        EXPECT_EQ(g_status, (std::vector<uint32_t>{T3_RA_ANSWERED}));
        TxDone(0);

        // No hunt time left: nothing but registration starts.
        T3_SetRegistrationPermitted(0);
        TRK_SetHuntRestartExpired(1);
        EXPECT_EQ(Start(h, 0), T3_RA_NO_HUNT_TIME);
        EXPECT_EQ(Start(h, T3_RA_KIND_REGISTRATION), T3_RA_STARTED);
        T3_RaRelease(&h);

        // Released handles are no handles.
        EXPECT_FALSE(T3_RaIsActive(h));
        EXPECT_EQ(Reports(T3_ERR_RA_ACTIVE_HANDLE), 1u);
        T3_RaRelease(&h);
        EXPECT_EQ(Reports(T3_ERR_RA_RELEASE_HANDLE), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;

    // Broken invariants stop the radio.
    const std::pair<const char*, std::function<void()>> fatal[] = {
        {"an instance in use acquired again", [] {
             T3_RaAcquire(1);
             T3_RaAcquire(1);
         }},
        {"no third instance", [] { T3_RaAcquire(2); }},
        {"a back-off above the 4-bit range", [] {
             T3_RaHandle h = T3_RaAcquire(0);
             Aloha(T3_ADDR_MASK_ALL);
             T3_RaSetBackoff(16);
             Start(h, T3_RA_KIND_REGISTRATION);
         }},
    };
    for (const auto& [what, body] : fatal) {
        EXPECT_TRUE(Run(body).fatal) << what;
    }
}

TEST_F(RaTest, TrunkedAddressCheck) {
    const auto r = Run([] {
        const uint32_t own = TRK_GetOwnAddress().value;
        ASSERT_NE(own, 0u);
        constexpr uint32_t kGroupAddress = 0x00A123;
        auto* entries = static_cast<TRK_AddressEntry*>(OS_Calloc(1, sizeof(TRK_AddressEntry)));
        entries[0].address = {2, kGroupAddress};
        entries[0].kind = 2;
        TRK_SetAddressList({entries, 1});

        struct Case {
            uint32_t level;
            uint32_t address;
            uint32_t mask;
            uint32_t kind;
            uint8_t bits;
            uint32_t matched;
            unsigned report88;
        };
        const uint32_t otherHigh = (own ^ 0x800000) & 0xFFFFFF;
        const Case cases[] = {
            {2, own, 25, 0, 0, 0, 1},
            {2, 0x1000000, 24, 0, 0, 0, 1},
            {1, 0xFFFEC8, 24, 1, T3_ADDR_SPECIAL, 0, 0},
            {2, 0xFFFEC8, 24, 1, 0, 0, 0},
            {2, own, 0, 1, T3_ADDR_MASK_ALL, 0, 0},
            {2, 0xFFFED4, 24, 0, T3_ADDR_SPECIAL, 0, 0},
            {2, 0xFFFFFD, 24, 0, T3_ADDR_SPECIAL, 0, 0},
            {2, own, 24, 1, T3_ADDR_OWN, own, 0},
            {2, otherHigh, 23, 1, T3_ADDR_OWN, own, 0},  // only the low 23 bits count
            {2, otherHigh, 24, 1, 0, 0, 0},
            {2, own, 24, 2, 0, 0, 0},                    // a group check ignores the own address
            {2, kGroupAddress, 24, 2, T3_ADDR_GROUP, kGroupAddress, 0},
            {2, kGroupAddress, 24, 1, 0, 0, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.address << " mask " << std::dec << c.mask << " kind "
                                            << c.kind << " level " << c.level);
            SYSERR_ResetForTest();
            T3_SetProtocolLevelDefault(c.level);
            uint32_t matched = 0xDEAD;
            EXPECT_EQ(T3_TrunkAddressCheck(c.address, c.mask, c.kind, &matched, 0), c.bits);
            EXPECT_EQ(matched, c.matched);
            EXPECT_EQ(Reports(T3_ERR_RA_ADDRESS), c.report88);
            EXPECT_EQ(T3_IsSpecialAddress(c.address), c.bits == T3_ADDR_SPECIAL);
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace t3_random_access_test
