// Tier III registration in a boot with virtual time: commands while a
// request runs, the site's answers by reason and source, challenges, the
// refused-site list, deregistration, re-registration and the in-service
// challenge.
#include "dmr_tier3/procedures/t3_registration.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr/services/dmr_trunk_session.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"

// ---- doubles of the neighbours not yet in this tree (each records what
// registration asked of it)
namespace {
struct Neighbours {
    // random access
    uint32_t startResult = T3_RA_STARTED;
    bool active = false;
    std::vector<T3_RandomAccessFields> starts;
    T3_RaCompletionFn* completion = nullptr;
    unsigned cancels = 0;
    unsigned responses = 0;
    // site parameters
    uint8_t responseSecs = 5;
    uint16_t holdSecs = 3;
    uint8_t reregHours = 0;
    // authentication, core, data services, control channel
    std::vector<uint32_t> answered;
    unsigned registrationRequests = 0;
    bool authenticatedForm = false;
    uint32_t markedAddress = 0x00ABCD;
    unsigned locationDue = 0;
    uint32_t slotUse = 3;
};
Neighbours n;
}  // namespace

struct T3_RaInstance {
    int unused;
};
namespace {
T3_RaInstance g_instance;
}

extern "C" {
T3_RaHandle T3_RaAcquire(uint32_t) { return &g_instance; }
void T3_RaRelease(T3_RaHandle* h) { *h = nullptr; }
uint32_t T3_RaStart(const T3_RandomAccessFields* r, T3_RaCompletionFn* c, T3_RaHandle) {
    n.starts.push_back(*r);
    if (n.startResult == T3_RA_STARTED) {
        n.active = true;
        n.completion = c;
    }
    return n.startResult;
}
void T3_RaCancel(T3_RaHandle) {
    ++n.cancels;
    n.active = false;
    n.completion = nullptr;
}
bool T3_RaIsActive(T3_RaHandle) { return n.active; }
void T3_RaOnResponse(T3_RaHandle) {
    ++n.responses;
    n.active = false;
    T3_RaCompletionFn* c = n.completion;
    n.completion = nullptr;
    uint32_t status = T3_RA_ANSWERED;
    if (c != nullptr) c(&status);
}
uint8_t T3_GetResponseTime(void) { return n.responseSecs; }
uint16_t T3_GetRefusedSiteHoldTime(void) { return n.holdSecs; }
uint8_t T3_GetReRegistrationPeriod(void) { return n.reregHours; }
uint8_t T3_NetworkSiteWidth(uint16_t) { return 0; }
void T3_SendAuthResponse(uint32_t challenge, T3_UplinkDoneFn*) { n.answered.push_back(challenge); }
void TRK_ClearRegisteredSystem(void) {
    TRK_SetSystemUnknown();
    TRK_SetCurrentSystemByte(0xFFFF);
}
void TRK_RequestRegistration(void) { ++n.registrationRequests; }
bool TRK_IsNetMode108One(void) { return n.authenticatedForm; }
bool TRK_GetSoleMarkedAddress(uint32_t* out) {
    if (!n.authenticatedForm) return false;
    out[0] = 2;
    out[1] = n.markedAddress;
    return true;
}
void DMR_SetLocationReportDone(uint8_t) {}
T3_AddressPair T3_GetReplyAddressPair(uint16_t) { return T3_AddressPair{{0, 0}}; }
uint32_t T3_GetControlChannelSlotUse(void) { return n.slotUse; }
void T3_SetLocationReportDue(void) { ++n.locationDue; }
void T3_ClearLocationReportDone(void) {}
}

namespace {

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

void Command(uint32_t kind, uint16_t code) {
    T3_OpStartRegistration(kind, code, Done);
    RunCalls(OS_TASK_CP);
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
        n = Neighbours{};
        g_results.clear();
        SYSERR_ResetForTest();
        STANDIN_Reset();
        trktest::ForgetTrunkingModules();
        TRK_LoadNetworkRecord(trktest::kTier3Network);
        TRK_ClearRegisteredSystem();
        T3_SetProtocolLevelDefault(0);
        T3_RegistrationInit();
        body();
        T3_RegistrationStop();
    }, ms);
}

// The trunked configuration's Tier III network as the current network.
class T3Registration : public trktest::TrunkedDbFixture {};

TEST_F(T3Registration, PlainRequestIsAcceptedAndSetsTheCoreSystem) {
    const auto r = Boot([] {
        Command(T3_REG_KIND_REGISTER, kSite);
        ASSERT_EQ(n.starts.size(), 1u);
        EXPECT_EQ(n.starts[0].serviceOptions, 1);
        EXPECT_EQ(n.starts[0].appendedSupplementary, 0);
        EXPECT_EQ(n.starts[0].serviceKind, 14);
        EXPECT_EQ(n.starts[0].target, kSite);
        EXPECT_EQ(T3_RegistrationState(), T3_REG_REQUEST_SENT);
        EXPECT_FALSE(Registered());

        Ack(T3_REG_REASON_ACCEPTED);
        EXPECT_EQ(g_results, (std::vector<Outcome>{{1, 0}}));
        EXPECT_TRUE(Registered());
        EXPECT_EQ(TRK_GetCurrentSystemPair().code, 3);
        EXPECT_EQ(TRK_GetCurrentSystemHalf(), 5);
        EXPECT_EQ(n.locationDue, 1u);
        EXPECT_EQ(T3_RegistrationState(), T3_REG_IDLE);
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
    for (const Case& c : cases) {
        const auto r = Boot([&c] {
            Command(T3_REG_KIND_REGISTER, kSite);
            Ack(c.reason, c.source, c.info);
            EXPECT_EQ(g_results, c.results);
            EXPECT_EQ(T3_RegistrationState(), c.results.empty() ? T3_REG_REQUEST_SENT : T3_REG_IDLE);
            EXPECT_EQ(T3_IsSiteRefused(kSite), c.refused);
        });
        EXPECT_FALSE(r.fatal) << int(c.reason) << " " << c.source;
    }
}

TEST_F(T3Registration, SecondCommandWhileTheFirstWaits) {
    const auto r = Boot([] {
        Command(T3_REG_KIND_REGISTER, kSite);
        Command(T3_REG_KIND_REGISTER, kOther);  // kind 1: ignored
        EXPECT_FALSE(T3_RegistrationHasPending());
        EXPECT_EQ(n.cancels, 0u);

        Command(T3_REG_KIND_REREGISTER, kOther);  // held until the answer
        EXPECT_TRUE(T3_RegistrationHasPending());
        EXPECT_EQ(n.starts.size(), 1u);
        Ack(T3_REG_REASON_ACCEPTED);
        EXPECT_EQ(g_results, (std::vector<Outcome>{{1, 0}}));
        ASSERT_EQ(n.starts.size(), 2u);
        EXPECT_EQ(n.starts[1].target, kOther);
        EXPECT_EQ(T3_RegistrationKind(), T3_REG_KIND_REREGISTER);
        EXPECT_FALSE(Registered());  // a kind-2 request starts unregistered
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
        WaitMs(n.responseSecs * 1000 - 100);
        EXPECT_TRUE(g_results.empty());
        WaitMs(200);
        EXPECT_EQ(g_results, (std::vector<Outcome>{{2, 0}}));
        ASSERT_EQ(n.starts.size(), 2u);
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
        EXPECT_EQ(n.starts.size(), 1u);
        EXPECT_EQ(g_results.back(), (Outcome{2, 0}));

        WaitMs(n.holdSecs * 1000 - 500);
        EXPECT_TRUE(T3_IsSiteRefused(kSite));
        WaitMs(1000);
        EXPECT_FALSE(T3_IsSiteRefused(kSite));
        EXPECT_EQ(T3_RefusedSiteCount(), 0u);

        // Nine refusals: the oldest falls off, the newest leads.
        n.holdSecs = 600;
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

        // Kind 1 on the site the core holds as registered.
        Command(T3_REG_KIND_REGISTER, kSite);
        Ack(T3_REG_REASON_ACCEPTED);
        Command(T3_REG_KIND_REGISTER, kSite);
        EXPECT_EQ(g_results.back(), (Outcome{1, 0}));
        EXPECT_TRUE(Registered());

        // Registration not permitted: unregistered, result 1.
        T3_SetRegistrationPermitted(0);
        EXPECT_TRUE(T3_RegistrationAllowsService());
        Command(T3_REG_KIND_REGISTER, kOther);
        EXPECT_EQ(g_results.back(), (Outcome{1, 0}));
        EXPECT_FALSE(Registered());
        EXPECT_EQ(n.starts.size(), 1u);

        // Access refused to start: result 2.
        T3_SetRegistrationPermitted(1);
        n.startResult = T3_RA_BUSY;
        Command(T3_REG_KIND_REGISTER, kOther);
        EXPECT_EQ(g_results.back(), (Outcome{2, 0}));
        EXPECT_EQ(T3_RegistrationState(), T3_REG_IDLE);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(T3Registration, DeregistrationEndsOnTheAnswerOrAfterOneSecond) {
    for (const bool answered : {true, false}) {
        const auto r = Boot([answered] {
            Command(T3_REG_KIND_REGISTER, kSite);
            Ack(T3_REG_REASON_ACCEPTED);
            Command(T3_REG_KIND_DEREGISTER, kSite);
            ASSERT_EQ(n.starts.size(), 2u);
            EXPECT_EQ(n.starts[1].serviceOptions, 0);
            EXPECT_EQ(T3_RegistrationState(), T3_REG_DEREGISTRATION_SENT);
            if (answered) {
                Ack(T3_REG_REASON_REFUSED);
            } else {
                WaitMs(T3_DEREGISTRATION_WAIT_MS + 20);
            }
            EXPECT_EQ(g_results, (std::vector<Outcome>{{1, 0}, {1, 0}}));
            EXPECT_FALSE(Registered());
            EXPECT_EQ(T3_RegistrationState(), T3_REG_IDLE);
        });
        EXPECT_FALSE(r.fatal) << answered;
    }
}

TEST_F(T3Registration, ChallengeIsAnsweredAndTheResponseTimerRuns) {
    const auto r = Boot([] {
        n.authenticatedForm = true;
        T3_SetProtocolLevelDefault(3);
        Command(T3_REG_KIND_REGISTER, kSite);
        ASSERT_EQ(n.starts.size(), 1u);
        EXPECT_EQ(n.starts[0].appendedSupplementary, 1);
        EXPECT_EQ(n.starts[0].target, n.markedAddress);

        Challenge(0xFFFEC3);                  // out of range: reported
        Challenge(0xFFFD00, 1);               // out of range, option 1: reported
        Challenge(0xFFFD00);                  // out of range: ignored
        EXPECT_TRUE(n.answered.empty());
        EXPECT_EQ(Reports(T3_ERR_REG_CHALLENGE_GATEWAY), 1u);
        EXPECT_EQ(Reports(T3_ERR_REG_CHALLENGE_OPTION), 1u);

        Challenge(0x123456);
        EXPECT_EQ(n.answered, (std::vector<uint32_t>{0x123456}));
        EXPECT_EQ(T3_RegistrationState(), T3_REG_CHALLENGE_ANSWERED);
        Ack(T3_REG_REASON_ACCEPTED);
        EXPECT_EQ(g_results, (std::vector<Outcome>{{1, 1}}));  // authenticated

        // Answered but never acknowledged: the response time ends it.
        Command(T3_REG_KIND_REREGISTER, kSite);
        Challenge(0x000042);
        WaitMs(n.responseSecs * 1000 + 20);
        EXPECT_EQ(g_results.back(), (Outcome{2, 0}));
        EXPECT_EQ(n.cancels, 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(T3Registration, InServiceChallenge) {
    const auto r = Boot([] {
        Challenge(T3_GW_PLAIN_ACK_CHALLENGE, 0, 9);
        EXPECT_EQ(STANDIN_Count("T3_SendUplinkPdu"), 1u);
        EXPECT_EQ(STANDIN_Value(1), 28u);
        n.slotUse = 2;
        Challenge(T3_GW_PLAIN_ACK_CHALLENGE, 0, 9);
        EXPECT_EQ(STANDIN_Value(1), 29u);
        Challenge(0xFFFCDF, 0, 9);
        Challenge(0xFFFCE0, 0, 9);
        EXPECT_EQ(n.answered, (std::vector<uint32_t>{0xFFFCDF}));
        EXPECT_EQ(STANDIN_Count("T3_SendUplinkPdu"), 2u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(T3Registration, ReRegistrationAfterThePeriod) {
    const auto r = Boot([] {
        n.reregHours = 2;
        Command(T3_REG_KIND_REGISTER, kSite);
        Ack(T3_REG_REASON_ACCEPTED);
        EXPECT_EQ(T3_ReRegistrationHours(), 2);
        WaitMs(T3_REREGISTRATION_HOUR_MS + 100);
        EXPECT_EQ(T3_ReRegistrationHours(), 1);
        EXPECT_EQ(n.registrationRequests, 0u);
        EXPECT_TRUE(Registered());
        WaitMs(T3_REREGISTRATION_HOUR_MS + 100);
        EXPECT_EQ(n.registrationRequests, 1u);
        EXPECT_FALSE(Registered());
    }, 4 * 3600 * 1000);
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(T3Registration, LeavingTheSiteFailsTheRequest) {
    const auto r = Boot([] {
        Command(T3_REG_KIND_REGISTER, kSite);
        T3_RegistrationAbortOnLeave();
        EXPECT_EQ(g_results, (std::vector<Outcome>{{2, 0}}));
        EXPECT_EQ(n.cancels, 1u);
        EXPECT_EQ(T3_RegistrationState(), T3_REG_IDLE);
        Ack(T3_REG_REASON_ACCEPTED);  // too late
        EXPECT_EQ(g_results.size(), 1u);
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
