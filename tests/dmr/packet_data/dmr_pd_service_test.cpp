// The packet-data channel service against the arbiter and the Tier III
// double: the main path from request to a completed send, a full client
// table, a request while a context is up, pre-emption through to a later
// grant, a send while one is pending and the offers it takes or ignores.
#include "dmr/packet_data/dmr_pd_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/arbiter/cp_arbiter.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/packet_data/dmr_bearer.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_requests.h"
#include "signalling/sig_services.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/dmr/packet_data/pd_support.h"
#include "tests/drivers/driver_support.h"
#include "tests/radio_hw/rf_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_network.h"

namespace dmr_pd_service_test {

namespace {

using drvtest::OnBoard;

std::string g_log;  // what the clients heard, in order

void Note(const std::string& s) { g_log += s + ' '; }
void OnStatus(const void* a) { Note("S" + std::to_string(static_cast<const DMR_PdStatus*>(a)->result)); }
void OnEnded(const void*) { Note("E"); }
void OnAbort(const void*) { Note("A"); }
void OnYield(const void* a) { Note("Y" + std::to_string(static_cast<const DMR_PdYield*>(a)->slot)); }
void OnSuspend(const void* a) { Note("U" + std::to_string(*static_cast<const uint32_t*>(a))); }
void OnRegistered() { Note("R"); }
void OnSent(uint32_t result) { Note("C" + std::to_string(result)); }

const DMR_PdClientOps kOps{OnStatus, OnEnded, OnAbort, OnYield, OnSuspend};

using pdtest::Report;

// Runs the "PERS task" and "CP task" messages until both are quiet.
std::string Drain() {
    pdtest::Settle();
    std::string s = g_log;
    g_log.clear();
    return s;
}

// Database 1: the trunked configuration, the start option of network 0 set
// or (option < 0) left out.
void LoadConfig(int option) {
    trktest::TrunkedConfig config;
    if (option >= 0) config.Set(0x01A714, 0, {static_cast<uint32_t>(option)});
    pdtest::InstallDatabase1(config);
    TRK_SetCurrentNetwork(trktest::kTier3Network);
}

// The service initialised with the Tier III jobs, layer 2's service slots
// open and one client registered (slot 0).
uint8_t g_slot = DMR_PD_NO_SLOT;
void Begin(int option = 1) {
    LoadConfig(option);
    pdtest::ResetModules();
    g_log.clear();
    const DMR_PdT3Callbacks t3{T3_PdSendJob, T3_PdActivateJob, T3_PdReleaseJob};
    DMR_PdSvcPostInit(&t3);
    const DMR_PdRegistration reg{&g_slot, OnRegistered};
    DMR_PdSvcPostRegister(&kOps, &reg);
    EXPECT_EQ(Drain(), "R ");
    EXPECT_EQ(g_slot, 0);
    EXPECT_EQ(T3_DataListenersForTest(), 1u);
}

void Request(uint8_t slot = 0) {
    DMR_PdRequest r{};
    r.slot = slot;
    DMR_PdSvcPostRequest(&r);
}

DMR_PdSendRequest SendRequest(const uint8_t* data, uint16_t length, DMR_PdSendDoneFn* done = OnSent) {
    DMR_PdSendRequest r{};
    r.kind = 1;
    r.destination = DMR_PD_IP_GATEWAY;
    r.three = 3;
    r.sendOptions = 0x5A;
    r.eight = 8;
    r.data = data;
    r.length = length;
    r.completion = done;
    return r;
}

// Request, grant, activation and the context reported up: connected.
void Connect() {
    Request();
    EXPECT_EQ(Drain(), "");
    EXPECT_EQ(DMR_PdArbGetState(), DMR_PD_ARB_ACTIVE);
    T3_DeliverStateForTest(0);
    EXPECT_EQ(Drain(), "S0 ");
    EXPECT_EQ(DMR_PdT3ContextUp(), 1);
}

TEST(DmrPdService, ConnectsWithTheNetworksOptionAndCompletesASend) {
    struct Case {
        int option;  // -1: field left out
        uint16_t word;
    };
    for (const Case c : {Case{1, 0x200}, Case{0, 0}, Case{-1, 0}}) {
        SCOPED_TRACE(c.option);
        const auto r = OnBoard([c] {
            Begin(c.option);
            Connect();
            // One activation (job 29): event kind 6 and the option bit; the
            // trunked application heard of the data call with the same bit.
            uint8_t event[60];
            ASSERT_EQ(T3_PdJobsForTest(T3_PD_JOB_ACTIVATE, event), 1u);
            EXPECT_EQ(be::Get32(event), DMR_PD_EVENT_ACTIVATE);
            EXPECT_EQ(be::Get16(event + 52), c.word);
            uint8_t posted[60];
            ASSERT_EQ(TRKAPP_PostsOfKindForTest(TRKAPP_POST_PACKET_DATA_START, posted), 1u);
            EXPECT_EQ(be::Get32(posted), 0u);
            EXPECT_EQ(be::Get16(posted + 52), c.word);
            EXPECT_TRUE(DMR_L2IsSlotRegistered(6));
            EXPECT_EQ(T3_SendHookSetForTest(), 1);

            // Send: job 31 gets the request unchanged; its result completes it.
            const uint8_t data[3] = {0x45, 0, 0x1C};
            const DMR_PdSendRequest req = SendRequest(data, sizeof data);
            DMR_PdSvcPostSend(&req);
            EXPECT_EQ(Drain(), "");
            uint8_t job[36];
            ASSERT_EQ(T3_PdJobsForTest(T3_PD_JOB_SEND, job), 1u);
            // The data-message job copies the first 32 bytes of the request.
            EXPECT_EQ(std::memcmp(job, &req, T3_REQLEN_DATA_MESSAGE), 0);
            T3_DeliverSendResultForTest(0);
            EXPECT_EQ(Drain(), "C0 ");
            // A failed result completes with 1.
            DMR_PdSvcPostSend(&req);
            Drain();
            T3_DeliverSendResultForTest(9);
            EXPECT_EQ(Drain(), "C1 ");
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

TEST(DmrPdService, ThirdRegistrationIsRefusedAndUnknownSlotsAreReported) {
    const auto r = OnBoard([] {
        Begin();
        uint8_t second = 77, third = 77;
        const DMR_PdRegistration r2{&second, OnRegistered};
        const DMR_PdRegistration r3{&third, OnRegistered};
        DMR_PdSvcPostRegister(&kOps, &r2);
        DMR_PdSvcPostRegister(&kOps, &r3);
        EXPECT_EQ(Drain(), "R R ");
        EXPECT_EQ(second, 1);
        EXPECT_EQ(third, DMR_PD_NO_SLOT);
        EXPECT_NE(Report(208), nullptr);
        // A request or release from a slot not registered is reported.
        DMR_PdSvcPostUnregister(1);
        Drain();
        Request(1);
        DMR_PdSvcPostRelease(1, 0);
        EXPECT_EQ(Drain(), "");
        EXPECT_NE(Report(278), nullptr);
        EXPECT_NE(Report(347), nullptr);
        EXPECT_EQ(DMR_PdArbGetState(), DMR_PD_ARB_IDLE);
        // The last client leaving detaches from Tier III.
        DMR_PdSvcPostUnregister(0);
        Drain();
        EXPECT_EQ(T3_DataListenersForTest(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DmrPdService, RequestWhileUpConnectsWithoutANewActivation) {
    const auto r = OnBoard([] {
        Begin();
        Connect();
        Request();
        EXPECT_EQ(Drain(), "S0 ");
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_ACTIVATE, nullptr), 1u);
        EXPECT_EQ(T3_StateListenersForTest(), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DmrPdService, PreemptionSuspendsYieldsStopsAndALaterGrantResumes) {
    const auto r = OnBoard([] {
        Begin();
        // A second client (slot 1) hears the resume too.
        uint8_t second = 0;
        const DMR_PdRegistration r2{&second, OnRegistered};
        DMR_PdSvcPostRegister(&kOps, &r2);
        EXPECT_EQ(Drain(), "R ");
        Connect();
        CP_ArbiterClient other{};
        CP_ArbiterRegister(&other, [](uint32_t*) {}, [](uint32_t*) {}, [](uint32_t*) {}, 9);
        CP_ArbiterRequest(&other, 7);
        EXPECT_EQ(Drain(), "U1 ");
        EXPECT_EQ(DMR_PdArbGetState(), DMR_PD_ARB_PREEMPTED);
        DMR_PdSvcPostContinue();
        EXPECT_EQ(Drain(), "Y0 ");
        // The client releases; Tier III ends the context.
        DMR_PdSvcPostRelease(0, 0);
        Drain();
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_RELEASE, nullptr), 1u);
        T3_DeliverStateForTest(1);
        EXPECT_EQ(Drain(), "E ");
        EXPECT_EQ(DMR_PdArbGetState(), DMR_PD_ARB_STOPPING);
        EXPECT_EQ(DMR_PdT3ContextUp(), 0);
        EXPECT_FALSE(DMR_L2IsSlotRegistered(6));
        EXPECT_EQ(T3_SendHookSetForTest(), 0);
        EXPECT_EQ(T3_StateListenersForTest(), 0u);
        EXPECT_TRUE(CP_ArbiterIsOwner(&other));
        // The other owner finishes: the grant resumes every client.
        CP_ArbiterRelease(&other);
        EXPECT_EQ(Drain(), "E U0 U0 ");
        EXPECT_EQ(DMR_PdArbGetState(), DMR_PD_ARB_IDLE);
        EXPECT_EQ(Report(431), nullptr);
        EXPECT_EQ(Report(473), nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DmrPdService, SecondSendWhilePendingFailsAtOnceAndTeardownFailsThePending) {
    const auto r = OnBoard([] {
        Begin();
        const uint8_t data[1] = {0};
        // Before the context is up a send fails at once.
        const DMR_PdSendRequest req = SendRequest(data, 1);
        DMR_PdSvcPostSend(&req);
        EXPECT_EQ(Drain(), "C1 ");
        Connect();
        DMR_PdSvcPostSend(&req);
        DMR_PdSvcPostSend(&req);
        EXPECT_EQ(Drain(), "C1 ");
        EXPECT_NE(Report(258), nullptr);
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_SEND, nullptr), 1u);
        // The first is still pending: the context failing completes it with 1.
        T3_DeliverStateForTest(3);
        EXPECT_EQ(Drain(), "C1 E ");
        T3_DeliverSendResultForTest(0);
        EXPECT_EQ(Drain(), "");
        // A send without completion is only reported.
        const DMR_PdSendRequest bare = SendRequest(data, 1, nullptr);
        DMR_PdSvcPostSend(&bare);
        EXPECT_EQ(Drain(), "");
        EXPECT_NE(Report(259), nullptr);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(DmrPdService, OnlyTheGatewaysOfferIsTakenAndAcceptedAtTheNextStart) {
    const auto r = OnBoard([] {
        Begin();
        struct Offer {
            uint8_t code;
            uint32_t peer;
            uint32_t id;
        };
        for (const Offer o : {Offer{1, 0xFFFEC4, 5}, Offer{2, DMR_PD_IP_GATEWAY, 6}}) {
            T3_DeliverOfferForTest(o.code, 0, o.peer, o.id);
        }
        Drain();
        EXPECT_EQ(T3_OfferAnswersForTest(nullptr, nullptr), 0u);
        EXPECT_EQ(DMR_PdT3OfferedContext(), 0u);
        // The taken offer reaches the bearer, which (closed) declines it.
        T3_DeliverOfferForTest(1, 0, DMR_PD_IP_GATEWAY, 77);
        Drain();
        uint32_t number = 0;
        uint32_t accept = 1;
        EXPECT_EQ(T3_OfferAnswersForTest(&number, &accept), 1u);
        EXPECT_EQ(number, 77u);
        EXPECT_EQ(accept, 0u);
        // The next start takes up the offered context instead of activating.
        Request();
        Drain();
        EXPECT_EQ(T3_OfferAnswersForTest(&number, &accept), 2u);
        EXPECT_EQ(accept, 1u);
        EXPECT_EQ(T3_PdJobsForTest(T3_PD_JOB_ACTIVATE, nullptr), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace dmr_pd_service_test
