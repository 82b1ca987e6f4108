// Tier III registration in a boot with virtual time, on the trunked
// configuration's Tier III network with its site parameters and the real
// random access (an ALOHA lets it send; the C_RANDs are read from the
// encoded blocks): commands while a request runs, the site's answers by
// reason and source, challenges, the refused-site list, deregistration,
// re-registration and the in-service challenge.
#include "dmr_tier3/procedures/t3_registration.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr_tier3/procedures/t3_control_channel.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "tests/dmr_tier3/t3_support.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"

namespace t3_registration_test {

namespace {

// The site's times (seconds, hours) in the configuration.
constexpr uint8_t kAccessSecs = 30;
constexpr uint8_t kResponseSecs = 5;
constexpr uint16_t kHoldSecs = 3;
constexpr uint8_t kReRegistrationHours = 2;

using drvtest::OnBoard;
using drvtest::RunCalls;

// Model 1 (7-bit network, 5-bit site): network 5, site 3, partition 0.
constexpr uint16_t Code(uint32_t network, uint32_t site) {
    return static_cast<uint16_t>(0x4000u | network << 7 | site << 2);
}
constexpr uint16_t kSite = Code(5, 3);
constexpr uint16_t kOther = Code(5, 4);

struct Outcome {
    uint32_t result;
    uint32_t value;
    bool operator==(const Outcome&) const = default;
};
std::vector<Outcome> g_results;
void Done(uint32_t result, uint32_t value) { g_results.push_back({result, value}); }

void WaitMs(uint32_t ms) {
    cyg_thread_delay((ms + OS_TICK_MS - 1) / OS_TICK_MS);
    RunCalls(OS_TASK_CP);
}

// The C_RANDs the random access sent: {service options, supplementary,
// service kind, target}, read from the encoded block.
struct Sent {
    uint32_t options, supplementary, kind, target;
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> g_sent;
void CaptureSend(uint16_t peer, uint32_t, uint8_t, const uint8_t* blocks, uint8_t, const uint32_t*, uint32_t,
                 T3_PduSendDoneFn* done) {
    g_sent.push_back({t3test::Bits(blocks, 17, 7), t3test::Bits(blocks, 25, 2), t3test::Bits(blocks, 29, 4),
                      t3test::Bits(blocks, 33, 24)});
    done(peer, 1, 0, 0);
}

// A command of the core; the random access then gets its slot on the
// registering site and sends. The job queue is open only meanwhile (for the
// end of the C_RAND's transmission): the radio's other uplink PDUs stay
// queued nowhere, there being no layer 2 here.
void Slot(uint32_t acq = 7) {
    T3_JobQueueOpen();
    TRK_SetAcqStateForTest(acq);
    T3_RaOnSlot();
    RunCalls(OS_TASK_CP);
    T3_JobQueueClose();
}
void Command(uint32_t kind, uint16_t code) {
    T3_OpStartRegistration(kind, code, Done);
    RunCalls(OS_TASK_CP);
    Slot(kind == T3_REG_KIND_DEREGISTER ? 8 : 7);
}

// An ALOHA of the site that lets every radio access.
void Aloha() {
    T3_AlohaFields f{};
    f.systemCode = TRK_GetSystemCode();
    T3_DecodedPdu pdu{2, &f, T3_ADDR_MASK_ALL, 0};
    T3_RaOnAloha(&pdu, 0x4001);
}

// A message addressed to the radio in the given acquisition state.
void Deliver(uint32_t id, void* fields, uint32_t acq = 7) {
    TRK_SetAcqStateForTest(acq);
    T3_DecodedPdu pdu{id, fields, 1, 0};
    T3_OnRegistrationPdu(&pdu);
}
void Ack(uint8_t reason, uint32_t source = T3_GW_REGISTRATION, uint8_t info = 0) {
    T3_AckdFields f{};
    f.reasonCode = reason;
    f.source = source;
    f.responseInfo = info;
    Deliver(26, &f);
}
void Challenge(uint32_t value, uint8_t option = 0, uint32_t acq = 7) {
    T3_AhoyFields f{};
    f.serviceKind = T3_REG_SERVICE_KIND;
    f.serviceKindFlag = option;
    f.source = value;
    Deliver(5, &f, acq);
}

bool Registered() { return T3_IsRegistered(); }

unsigned Reports(uint32_t code) {
    unsigned k = 0;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) k += SYSERR_RecentAt(i)->code == code;
    return k;
}

drvtest::Result Boot(const std::function<void()>& body, uint64_t ms = 3600 * 1000) {
    return OnBoard([&body] {
        g_results.clear();
        g_sent.clear();
        SYSERR_ResetForTest();
        trktest::ForgetTrunkingModules();
        TRK_LoadNetworkRecord(trktest::kTier3Network);
        TRK_ClearRegisteredSystem();
        T3_SetProtocolLevelDefault(0);
        T3_LoadSiteParameters(trktest::kTier3Network);
        T3_JobQueueForgetForTest();
        T3_RegistrationForgetForTest();
        T3_RaResetAll();
        T3_RaSetSendForTest(CaptureSend);
        T3_PduIoReset();
        TRK_SetSystemCode(kSite);
        Aloha();
        T3_RegistrationInit();
        body();
        T3_RegistrationStop();
        T3_PduIoReset();
        T3_RaResetAll();
        T3_RaSetSendForTest(nullptr);
        T3_UnloadSiteParameters();
    }, ms);
}

// The trunked configuration's Tier III network as the current network.
class T3Registration : public trktest::TrunkedDbFixture {
protected:
    void Edit(trktest::TrunkedConfig& c) override {
        for (uint32_t row : {0u, 1u}) {
            c.Set(0x01A606, row, {kAccessSecs});
            c.Set(0x01A607, row, {kHoldSecs});
            c.Set(0x01A608, row, {kResponseSecs});
            c.Set(0x01A60F, row, {kReRegistrationHours});
        }
    }
};

TEST_F(T3Registration, PlainRequestIsAcceptedAndSetsTheCoreSystem) {
    const auto r = Boot([] {
        Command(T3_REG_KIND_REGISTER, kSite);
        EXPECT_EQ(g_sent, (std::vector<Sent>{{1, 0, 14, kSite}}));
        EXPECT_EQ(T3_RegistrationState(), T3_REG_REQUEST_SENT);
        EXPECT_EQ(T3_RegistrationKind(), T3_REG_KIND_REGISTER);
        EXPECT_FALSE(Registered());

        Ack(T3_REG_REASON_ACCEPTED);
        EXPECT_EQ(g_results, (std::vector<Outcome>{{1, 0}}));
        EXPECT_TRUE(Registered());
        EXPECT_EQ(TRK_GetCurrentSystemPair().code, 3);
        EXPECT_EQ(TRK_GetCurrentSystemHalf(), 5);
        EXPECT_EQ(T3_RegistrationState(), T3_REG_IDLE);
        EXPECT_EQ(T3_ReRegistrationHours(), kReRegistrationHours);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The site's acknowledgement by reason and source, while a request waits.
TEST_F(T3Registration, AcknowledgementsByReasonAndSource) {
    struct Case {
        uint8_t reason;
        uint32_t source;
        uint8_t info;
        std::vector<Outcome> results;  // empty: still waiting
        bool refused;
    };
    const Case cases[] = {
        {0x62, T3_GW_REGISTRATION, 0, {{1, 0}}, false},
        {0x62, T3_GW_REGISTRATION_ALT2, 0, {{1, 0}}, false},
        {0x65, T3_GW_REGISTRATION_ALT, 0, {{1, 0}}, false},
        {0x65, T3_GW_REGISTRATION, 0, {}, false},    // not from 0xFFFEC6: ignored
        {0x65, T3_GW_REGISTRATION_ALT, 1, {}, false},
        {0x60, T3_GW_REGISTRATION, 0, {}, false},    // keep waiting
        {0xE0, T3_GW_REGISTRATION, 0, {}, false},    // more time
        {0x2B, T3_GW_REGISTRATION, 0, {{2, 0}}, true},
        {0x11, T3_GW_REGISTRATION, 0, {{2, 0}}, false},  // unlisted reason
        {0x62, 0x000123, 0, {{2, 0}}, false},           // another source
    };
    const auto r = Boot([&cases] {
        for (const Case& c : cases) {
            g_results.clear();
            Command(T3_REG_KIND_REGISTER, kSite);
            Ack(c.reason, c.source, c.info);
            EXPECT_EQ(g_results, c.results) << int(c.reason) << " " << c.source;
            EXPECT_EQ(T3_RegistrationState(), c.results.empty() ? T3_REG_REQUEST_SENT : T3_REG_IDLE);
            EXPECT_EQ(T3_IsSiteRefused(kSite), c.refused);
            // Back to unregistered and idle, the site not refused.
            T3_OpAbortRegistration();
            T3_ClearRefusedSites();
            TRK_ClearRegisteredSystem();
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(T3Registration, SecondCommandWhileTheFirstWaits) {
    const auto r = Boot([] {
        Command(T3_REG_KIND_REGISTER, kSite);
        Command(T3_REG_KIND_REGISTER, kOther);  // kind 1: ignored
        EXPECT_FALSE(T3_RegistrationHasPending());

        Command(T3_REG_KIND_REREGISTER, kOther);  // held until the answer
        EXPECT_TRUE(T3_RegistrationHasPending());
        EXPECT_EQ(T3_RegistrationKind(), T3_REG_KIND_REGISTER);
        Ack(T3_REG_REASON_ACCEPTED);
        EXPECT_EQ(g_results, (std::vector<Outcome>{{1, 0}}));
        EXPECT_EQ(T3_RegistrationKind(), T3_REG_KIND_REREGISTER);
        EXPECT_EQ(T3_RegistrationState(), T3_REG_REQUEST_SENT);
        EXPECT_FALSE(Registered());  // a kind-2 request starts unregistered
        Slot();
        EXPECT_EQ(g_sent, (std::vector<Sent>{{1, 0, 14, kSite}, {1, 0, 14, kOther}}));
        Ack(T3_REG_REASON_ACCEPTED);
        EXPECT_EQ(g_results, (std::vector<Outcome>{{1, 0}, {1, 0}}));
        EXPECT_EQ(TRK_GetCurrentSystemPair().code, 4);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The held command's request, its access cancelled, gets no answer: it ends
// at the site's response time and the held command runs.
TEST_F(T3Registration, HeldCommandRunsWhenTheFirstRequestTimesOut) {
    const auto r = Boot([] {
        Command(T3_REG_KIND_REGISTER, kSite);
        Command(T3_REG_KIND_REREGISTER, kOther);
        WaitMs(kResponseSecs * 1000 - 100);
        EXPECT_TRUE(g_results.empty());
        WaitMs(200);
        EXPECT_EQ(g_results, (std::vector<Outcome>{{2, 0}}));
        EXPECT_EQ(T3_RegistrationKind(), T3_REG_KIND_REREGISTER);
        EXPECT_EQ(T3_RegistrationState(), T3_REG_REQUEST_SENT);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(T3Registration, RefusedSiteIsHeldForItsCountdownAndTheListKeepsEight) {
    const auto r = Boot([] {
        Command(T3_REG_KIND_REGISTER, kSite);
        Ack(T3_REG_REASON_REFUSED);
        EXPECT_TRUE(T3_IsSiteRefused(kSite));
        EXPECT_FALSE(T3_IsSiteRefused(kOther));

        // Refused again at once: no request goes out.
        Command(T3_REG_KIND_REGISTER, kSite);
        EXPECT_EQ(g_results.back(), (Outcome{2, 0}));
        EXPECT_EQ(T3_RegistrationState(), T3_REG_IDLE);

        WaitMs(kHoldSecs * 1000 - 500);
        EXPECT_TRUE(T3_IsSiteRefused(kSite));
        WaitMs(1000);
        EXPECT_FALSE(T3_IsSiteRefused(kSite));
        EXPECT_EQ(T3_RefusedSiteCount(), 0u);

        // Nine refusals: the oldest falls off, the newest leads.
        for (uint32_t site = 1; site <= 9; ++site) {
            Command(T3_REG_KIND_REGISTER, Code(7, site));
            Ack(T3_REG_REASON_REFUSED);
        }
        EXPECT_EQ(T3_RefusedSiteCount(), T3_REFUSED_SITES_MAX);
        EXPECT_FALSE(T3_IsSiteRefused(Code(7, 1)));
        EXPECT_TRUE(T3_IsSiteRefused(Code(7, 2)));
        EXPECT_EQ(T3_RefusedSiteAt(0).site, 9);
        EXPECT_EQ(T3_RefusedSiteAt(7).site, 2);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(T3Registration, RequestsThatSendNothing) {
    const auto r = Boot([] {
        // Deregistration while not registered.
        Command(T3_REG_KIND_DEREGISTER, kSite);
        EXPECT_EQ(g_results, (std::vector<Outcome>{{1, 0}}));
        EXPECT_TRUE(g_sent.empty());
        EXPECT_EQ(T3_RegistrationState(), T3_REG_IDLE);

        // Kind 1 on the site the core holds as registered.
        Command(T3_REG_KIND_REGISTER, kSite);
        Ack(T3_REG_REASON_ACCEPTED);
        Command(T3_REG_KIND_REGISTER, kSite);
        EXPECT_EQ(g_results.back(), (Outcome{1, 0}));
        EXPECT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(T3_RegistrationState(), T3_REG_IDLE);
        EXPECT_TRUE(Registered());

        // Registration not permitted: unregistered, result 1.
        T3_SetRegistrationPermitted(0);
        EXPECT_TRUE(T3_RegistrationAllowsService());
        Command(T3_REG_KIND_REGISTER, kOther);
        EXPECT_EQ(g_results.back(), (Outcome{1, 0}));
        EXPECT_EQ(T3_RegistrationState(), T3_REG_IDLE);
        EXPECT_FALSE(Registered());
        T3_SetRegistrationPermitted(1);
        EXPECT_FALSE(T3_RegistrationAllowsService());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(T3Registration, DeregistrationEndsOnTheAnswerOrAfterOneSecond) {
    const auto r = Boot([] {
        for (const bool answered : {true, false}) {
            g_results.clear();
            Command(T3_REG_KIND_REGISTER, kSite);
            Ack(T3_REG_REASON_ACCEPTED);
            Command(T3_REG_KIND_DEREGISTER, kSite);
            EXPECT_EQ(g_sent.back(), (Sent{0, 0, 14, kSite}));
            EXPECT_EQ(T3_RegistrationState(), T3_REG_DEREGISTRATION_SENT);
            if (answered) {
                Ack(T3_REG_REASON_REFUSED);
            } else {
                WaitMs(T3_DEREGISTRATION_WAIT_MS + 20);
            }
            EXPECT_EQ(g_results, (std::vector<Outcome>{{1, 0}, {1, 0}})) << answered;
            EXPECT_FALSE(Registered());
            EXPECT_EQ(T3_RegistrationState(), T3_REG_IDLE);
            EXPECT_FALSE(T3_IsSiteRefused(kSite));
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(T3Registration, ChallengeIsAnsweredAndTheResponseTimerRuns) {
    const auto r = Boot([] {
        Command(T3_REG_KIND_REGISTER, kSite);
        Challenge(0xFFFEC3);     // out of range: reported
        Challenge(0xFFFD00, 1);  // out of range, option 1: reported
        Challenge(0xFFFD00);     // out of range: ignored
        EXPECT_FALSE(T3_UplinkBusyForTest());
        EXPECT_EQ(Reports(T3_ERR_REG_CHALLENGE_GATEWAY), 1u);
        EXPECT_EQ(Reports(T3_ERR_REG_CHALLENGE_OPTION), 1u);
        EXPECT_EQ(T3_RegistrationState(), T3_REG_REQUEST_SENT);

        Challenge(0x123456);
        EXPECT_TRUE(T3_UplinkBusyForTest());  // the answer is on its way
        EXPECT_EQ(T3_RegistrationState(), T3_REG_CHALLENGE_ANSWERED);
        Ack(T3_REG_REASON_ACCEPTED);
        EXPECT_EQ(g_results, (std::vector<Outcome>{{1, 0}}));

        // Answered but never acknowledged: the response time ends it.
        T3_PduIoReset();
        Command(T3_REG_KIND_REREGISTER, kSite);
        Challenge(0x000042);
        EXPECT_EQ(T3_RegistrationState(), T3_REG_CHALLENGE_ANSWERED);
        WaitMs(kResponseSecs * 1000 - 100);
        EXPECT_EQ(g_results.size(), 1u);
        WaitMs(200);
        EXPECT_EQ(g_results.back(), (Outcome{2, 0}));
        EXPECT_EQ(T3_RegistrationState(), T3_REG_IDLE);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(T3Registration, InServiceChallenge) {
    struct Case {
        uint32_t value;
        bool answered;
    };
    const Case cases[] = {
        {T3_GW_PLAIN_ACK_CHALLENGE, true},  // plain acknowledgement
        {0xFFFCDF, true},                   // response
        {0xFFFCE0, false},
        {0xFFFEC3, false},
    };
    const auto r = Boot([&cases] {
        for (const Case& c : cases) {
            T3_PduIoReset();
            Challenge(c.value, 0, 9);
            EXPECT_EQ(T3_UplinkBusyForTest(), c.answered) << c.value;
        }
        EXPECT_EQ(T3_RegistrationState(), T3_REG_IDLE);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(T3Registration, ReRegistrationAfterThePeriod) {
    const auto r = Boot([] {
        Command(T3_REG_KIND_REGISTER, kSite);
        Ack(T3_REG_REASON_ACCEPTED);
        EXPECT_EQ(T3_ReRegistrationHours(), kReRegistrationHours);
        WaitMs(T3_REREGISTRATION_HOUR_MS + 100);
        EXPECT_EQ(T3_ReRegistrationHours(), 1);
        EXPECT_TRUE(Registered());
        WaitMs(T3_REREGISTRATION_HOUR_MS + 100);
        EXPECT_EQ(T3_ReRegistrationHours(), 0);
        EXPECT_FALSE(Registered());
    }, 4 * 3600 * 1000);
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(T3Registration, LeavingTheSiteFailsTheRequest) {
    const auto r = Boot([] {
        Command(T3_REG_KIND_REGISTER, kSite);
        T3_RegistrationAbortOnLeave();
        EXPECT_EQ(g_results, (std::vector<Outcome>{{2, 0}}));
        EXPECT_EQ(T3_RegistrationState(), T3_REG_IDLE);
        Ack(T3_REG_REASON_ACCEPTED);  // too late
        EXPECT_EQ(g_results.size(), 1u);
        EXPECT_FALSE(Registered());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(T3Registration, NullAccessReportIsFatal) {
    const auto r = Boot([] {
        Command(T3_REG_KIND_REGISTER, kSite);
        T3_OnRegistrationRaDone(nullptr);
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, T3_FATAL_REG_NULL_REPORT);
}

}  // namespace

}  // namespace t3_registration_test
