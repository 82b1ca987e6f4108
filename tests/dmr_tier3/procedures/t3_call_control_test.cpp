// Tier III call control in a boot with virtual time on the trunked
// configuration's Tier III network: which decoded PDUs reach which state's
// handler (the payload-channel handlers are recording stand-ins, so the
// "Payload" and "TxInterrupt" states show the routing), the call events and
// the outcomes the listeners hear, the consistency reports of state changes,
// numbered offers and their answers, the listener slots, the duplicate filter,
// the re-check timer, the PDU consumer, start and stop.
#include "dmr_tier3/procedures/t3_call_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callproc/arbiter/cp_arbiter.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/services/dmr_tx_svc.h"
#include "dmr_tier3/pdu/t3_data.h"
#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr_tier3/procedures/t3_idle.h"
#include "dmr_tier3/procedures/t3_incoming.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_outgoing.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/procedures/t3_uplink.h"
#include "dmr_tier3/procedures/t3_uplink_send.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/procedures/t3_payload.h"
#include "dmr_tier3/procedures/t3_payload_fsm.h"
#include "system/be_bytes.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/radio_hw/dsp_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "tests/dmr/services/l2_recorder.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"

namespace t3_call_control_test {

namespace {

using drvtest::OnBoard;
using drvtest::RunCalls;

// Address-check results.
constexpr uint8_t kOwn = 1;
constexpr uint8_t kGroup = 2;

// The current call of the payload-channel machine in the cases that have one.
constexpr uint32_t kCallGroup = 0x000500;
constexpr uint16_t kCallChannel = 0x4123;

void WaitMs(uint32_t ms) {
    cyg_thread_delay((ms + OS_TICK_MS - 1) / OS_TICK_MS);
    RunCalls(OS_TASK_CP);
}

// Call control's own reports (the trunking core reports events that arrive
// in acquisition states these cases do not set up).
unsigned OwnReports() {
    static constexpr uint32_t kOwnCodes[] = {
        T3_ERR_CC_ACCEPT_STATE,  T3_ERR_CC_REJECT_STATE,        T3_ERR_CC_KIND4,   T3_ERR_CC_SECOND_CONSUMER,
        T3_ERR_CC_PAYLOAD_KIND,  T3_ERR_CC_GAVE_WAY_NO_RECORD,  T3_ERR_CC_EVENT,   T3_ERR_CC_OUTGOING_FROM,
        T3_ERR_CC_INCOMING_FROM, T3_ERR_CC_PAYLOAD_FROM_STOPPED, T3_ERR_CC_STOP_STATE};
    unsigned k = 0;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        for (uint32_t code : kOwnCodes) k += SYSERR_RecentAt(i)->code == code;
    }
    return k;
}

unsigned Reports(uint32_t code) {
    unsigned k = 0;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) k += SYSERR_RecentAt(i)->code == code;
    return k;
}

// The codes reported, for failure messages.
std::string Codes() {
    std::string s;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) s += std::to_string(SYSERR_RecentAt(i)->code) + " ";
    return s;
}

std::vector<uint32_t> g_outcomes;
void Outcome(uint32_t code) { g_outcomes.push_back(code); }

struct Heard {
    uint8_t sub;
    uint32_t format;
    uint32_t address;
    uint32_t number;
};
std::vector<Heard> g_offers;
void OfferHeard(uint8_t sub, const void* address, uint32_t number) {
    uint32_t pair[2];
    std::memcpy(pair, address, sizeof pair);
    g_offers.push_back({sub, pair[0], pair[1], number});
}

// Listener functions that only take slots.
template <int N>
void Service(uint8_t, const void*, uint32_t) {}
template <int N>
void Outcomes(uint32_t) {}

// The payload-channel machine runs a group call on kCallChannel (running:
// the machine is not idle).
void MachineCall(bool running) {
    T3_CallRecord call{};
    call.target = kCallGroup;
    call.group = 1;
    call.channelWord = kCallChannel;
    T3_CallFsmPlaceForTest(running ? T3_PST_RECEIVING : T3_PST_IDLE, &call);
}

// The payload handlers record themselves in the stand-ins' call log.
void HandlerReached(const char* handler, uint32_t a, uint32_t b) { STANDIN_Call(handler, nullptr, a, b); }

void Forget() {
    T3_CallControlForgetForTest();
    T3_PayloadForgetForTest();
    T3_ForgetIdleForTest();
    T3_IncomingForgetForTest();
    T3_OutgoingForgetForTest();
    T3_UplinkSendForgetForTest();
    T3_RaForgetForTest();
    T3_PduIoForgetForTest();     // an acknowledgement sent by a case
    T3_JobQueueForgetForTest();  // and its transmission job
    CP_ArbiterResetForTest();    // the offer listeners' resource
    T3_DataForgetForTest();
    T3_CallFsmForgetForTest();
}

class T3CallControl : public trktest::TrunkedDbFixture {
protected:
    // On a booted DSP: the payload-channel machine's actions drive the
    // transceiver.
    drvtest::Result Boot(const std::function<void()>& body) {
        return dsptest::OnDsp([&body] {
            SYSERR_ResetForTest();
            trktest::ForgetTrunkingModules();
            TRK_ForgetOptionsForTest();  // the address list the stop frees
            TRK_LoadNetworkRecord(trktest::kTier3Network);
            T3_SiteParamsResetForTest();
            T3_LoadSiteParameters(trktest::kTier3Network);
            Forget();
            TRK_SetInServiceRaw(1);
            STANDIN_Reset();
            g_outcomes.clear();
            g_offers.clear();
            T3_SetPayloadWatchForTest(HandlerReached);
            body();
            T3_SetPayloadWatchForTest(nullptr);
            Forget();
            T3_UnloadSiteParameters();
        });
    }
};

// ---------------------------------------------------------------- routing

// A decoded PDU's field struct: a zeroed buffer that a case fills.
struct Fields {
    alignas(8) uint8_t bytes[64];
};
using Fill = void (*)(uint8_t* f);

void GroupGrantOnCallChannel(uint8_t* f) {
    auto* g = reinterpret_cast<T3_CallRecord*>(f);
    g->channelWord = kCallChannel;
    g->target = 0x000777;
}
void GrantToCallGroup(uint8_t* f) {
    auto* g = reinterpret_cast<T3_CallRecord*>(f);
    g->group = 1;
    g->target = kCallGroup;
}
void ClearOfCallGroup(uint8_t* f) {
    auto* c = reinterpret_cast<T3_PClearFields*>(f);
    c->ig = 1;
    c->target = kCallGroup;
}
void AhoyOfCallGroup(uint8_t* f) {
    auto* a = reinterpret_cast<T3_AhoyFields*>(f);
    a->ig = 1;
    a->target = kCallGroup;
}
void ProtectKind(uint8_t* f, uint8_t kind) { f[4] = kind; }
void Protect2(uint8_t* f) { ProtectKind(f, 2); }
void Protect0(uint8_t* f) { ProtectKind(f, 0); }
void Protect0OfCallGroup(uint8_t* f) {
    f[4] = 0;
    f[5] = 1;
    const uint32_t target = kCallGroup;
    std::memcpy(f + 8, &target, sizeof target);
}
void AckService(uint8_t* f, uint8_t service) { reinterpret_cast<T3_AckdFields*>(f)->reasonCode = service; }
void Ack10(uint8_t* f) { AckService(f, 10); }
void Ack42(uint8_t* f) { AckService(f, 42); }
void Ack43(uint8_t* f) { AckService(f, 43); }

struct RouteCase {
    const char* name;
    uint32_t state;
    uint32_t message;
    Fill fill;
    uint8_t target;
    uint8_t source;
    bool machineRuns;    // the machine has a current call (else it is idle)
    const char* reaches;  // the handler that records the PDU, or null
};

// Each decoded PDU reaches the handler of the state's slot only when it
// concerns the radio; comparisons with the machine's current call hold only
// while the machine runs; a C_ACKD of service 42 or 43 never reaches the
// acknowledgement slot; nothing is routed while stopped.
TEST_F(T3CallControl, DecodedPdusReachTheStatesHandlersWhenTheyConcernTheRadio) {
    const RouteCase cases[] = {
        {"P_CLEAR to a group of the radio", T3_CS_PAYLOAD, T3_MSG_P_CLEAR, nullptr, kGroup, 0, false,
         "T3_OnClearPayload"},
        {"P_CLEAR to nobody", T3_CS_PAYLOAD, T3_MSG_P_CLEAR, nullptr, 0, 0, false, nullptr},
        {"P_CLEAR of the current group call", T3_CS_PAYLOAD, T3_MSG_P_CLEAR, ClearOfCallGroup, 0, 0, true,
         "T3_OnClearPayload"},
        {"P_CLEAR of that group, machine idle", T3_CS_PAYLOAD, T3_MSG_P_CLEAR, ClearOfCallGroup, 0, 0, false,
         nullptr},
        {"C_AHOY from the radio", T3_CS_PAYLOAD, T3_MSG_C_AHOY, nullptr, 0, kOwn, false, "T3_OnAhoyPayload"},
        {"C_AHOY of the current group call", T3_CS_PAYLOAD, T3_MSG_C_AHOY, AhoyOfCallGroup, 0, 0, true,
         "T3_OnAhoyPayload"},
        {"C_AHOY to nobody", T3_CS_PAYLOAD, T3_MSG_C_AHOY, nullptr, 0, 0, true, nullptr},
        {"individual voice grant to the radio", T3_CS_PAYLOAD, T3_MSG_PV_GRANT, nullptr, kOwn, 0, false,
         "T3_OnGrantPayload"},
        {"individual grant with a group result", T3_CS_PAYLOAD, T3_MSG_PV_GRANT, nullptr, kGroup, 0, false,
         nullptr},
        {"individual data grant to the radio", T3_CS_PAYLOAD, T3_MSG_PD_GRANT_ABS, nullptr, kOwn, 0, false,
         "T3_OnGrantPayload"},
        {"talkgroup grant to a group of the radio", T3_CS_PAYLOAD, T3_MSG_TV_GRANT, nullptr, kGroup, 0, false,
         "T3_OnGrantPayload"},
        {"talkgroup grant on the current channel", T3_CS_PAYLOAD, T3_MSG_BTV_GRANT, GroupGrantOnCallChannel, 0, 0,
         true, "T3_OnGrantPayload"},
        {"that grant, machine idle", T3_CS_PAYLOAD, T3_MSG_BTV_GRANT, GroupGrantOnCallChannel, 0, 0, false,
         nullptr},
        {"talkgroup grant to the current group", T3_CS_PAYLOAD, T3_MSG_TD_GRANT, GrantToCallGroup, 0, 0, true,
         "T3_OnGrantPayload"},
        {"P_PROTECT kind 2 to nobody", T3_CS_PAYLOAD, T3_MSG_P_PROTECT, Protect2, 0, 0, false,
         "T3_OnProtectPayload"},
        {"P_PROTECT kind 0 to nobody", T3_CS_PAYLOAD, T3_MSG_P_PROTECT, Protect0, 0, 0, false, nullptr},
        {"P_PROTECT kind 0 to the radio", T3_CS_PAYLOAD, T3_MSG_P_PROTECT, Protect0, kOwn, 0, false,
         "T3_OnProtectPayload"},
        {"P_PROTECT kind 0 of the current group call", T3_CS_PAYLOAD, T3_MSG_P_PROTECT, Protect0OfCallGroup, 0, 0,
         true, "T3_OnProtectPayload"},
        {"C_ACKD to the radio", T3_CS_TX_INTERRUPT, T3_MSG_C_ACKD, Ack10, kOwn, 0, false, "T3_OnReturnAck"},
        {"C_ACKD of service 42", T3_CS_TX_INTERRUPT, T3_MSG_C_ACKD, Ack42, kOwn, 0, false, nullptr},
        {"P_ACKD of service 43", T3_CS_TX_INTERRUPT, T3_MSG_P_ACKD, Ack43, kOwn, 0, false, nullptr},
        {"P_ACKD to a group of the radio", T3_CS_TX_INTERRUPT, T3_MSG_P_ACKD, Ack10, kGroup, 0, false, nullptr},
        {"grant while stopped", T3_CS_STOPPED, T3_MSG_PV_GRANT, nullptr, kOwn, 0, false, nullptr},
    };
    const auto r = Boot([&cases] {
        // A call the machine leaves resets the link layer: it records.
        DMR_L2DataLinkResetForTest();
        l2rec::Install(100, true);
        for (const RouteCase& c : cases) {
            SCOPED_TRACE(c.name);
            STANDIN_Reset();
            T3_ForceCallStateForTest(c.state);
            MachineCall(c.machineRuns);
            Fields f{};
            if (c.fill != nullptr) c.fill(f.bytes);
            const T3_DecodedPdu pdu{c.message, f.bytes, c.target, c.source};
            T3_DispatchDecodedPdu(&pdu);
            static const char* const kHandlers[] = {"T3_OnGrantPayload", "T3_OnClearPayload", "T3_OnAhoyPayload",
                                                    "T3_OnProtectPayload", "T3_OnReturnAck"};
            uint32_t routed = 0;
            for (const char* h : kHandlers) routed += STANDIN_Count(h);
            if (c.reaches != nullptr) {
                EXPECT_EQ(STANDIN_Count(c.reaches), 1u);
                EXPECT_EQ(routed, 1u);
            } else {
                EXPECT_EQ(routed, 0u);
            }
            // Every PDU but those while stopped ends a reception of the
            // machine; a clear or a grant to another target on the channel
            // ends the call (call control back to "Inactive"), a grant to
            // take moves the machine to the granted channel.
            struct After {
                const char* name;
                uint32_t machine, callState;
            };
            static const After kAfter[] = {
                {"P_CLEAR of the current group call", T3_PST_IDLE, T3_CS_INACTIVE},
                {"talkgroup grant on the current channel", T3_PST_IDLE, T3_CS_INACTIVE},
                {"individual voice grant to the radio", T3_PST_GOTO_CHANNEL, T3_CS_PAYLOAD},
                {"talkgroup grant to the current group", T3_PST_GOTO_CHANNEL, T3_CS_PAYLOAD},
            };
            uint32_t machine = !c.machineRuns ? T3_PST_IDLE
                               : c.state == T3_CS_STOPPED ? T3_PST_RECEIVING
                                                          : T3_PST_CHANNEL_HANG;
            uint32_t callState = c.state;
            for (const After& a : kAfter) {
                if (std::string(a.name) == c.name) {
                    machine = a.machine;
                    callState = a.callState;
                }
            }
            EXPECT_EQ(T3_GetCallFsmState(), machine);
            EXPECT_EQ(T3_GetCallState(), callState);
        }
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Out of service (and not sampling) nothing is dispatched; payload events
// and indications reach the "Payload" handlers, a kind above 16 is reported.
TEST_F(T3CallControl, OutOfServiceAndPayloadEntries) {
    const auto r = Boot([] {
        T3_ForceCallStateForTest(T3_CS_PAYLOAD);
        Fields f{};
        const T3_DecodedPdu grant{T3_MSG_PV_GRANT, f.bytes, kOwn, 0};
        TRK_SetInServiceRaw(0);
        T3_DispatchDecodedPdu(&grant);
        Fields lc{};
        const T3_DecodedPdu data_pdu{5, lc.bytes, 0, 0};
        const T3_DecodedPdu* data = &data_pdu;
        T3_DispatchPayloadEvent(5, data);
        EXPECT_EQ(STANDIN_Count(nullptr), 0u);

        TRK_SetInServiceRaw(1);
        T3_DispatchPayloadEvent(5, data);
        EXPECT_EQ(STANDIN_Count("T3_OnDataEventPayload"), 1u);
        EXPECT_EQ(STANDIN_Value(0), 5u);
        T3_DispatchPayloadEvent(17, data);
        EXPECT_EQ(Reports(T3_ERR_CC_PAYLOAD_KIND), 1u);
        EXPECT_EQ(STANDIN_Count("T3_OnDataEventPayload"), 1u);
        T3_DispatchPayloadIndication(4);
        EXPECT_EQ(STANDIN_Count("T3_OnIndicationPayload"), 1u);

        // "Inactive" has neither slot.
        T3_ForceCallStateForTest(T3_CS_INACTIVE);
        STANDIN_Reset();
        T3_DispatchPayloadEvent(5, data);
        T3_DispatchPayloadIndication(4);
        EXPECT_EQ(STANDIN_Count(nullptr), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Data grants are dropped in every state while the network's flag is set;
// voice grants still pass.
class T3CallControlNetFlag : public T3CallControl {
protected:
    void Edit(trktest::TrunkedConfig& c) override { c.Set(0x01820B, trktest::kTier3Network, {0}); }
};

TEST_F(T3CallControlNetFlag, DataGrantsAreDroppedWhileTheNetworkFlagIsSet) {
    const auto r = Boot([] {
        ASSERT_NE(TRK_IsNetFlag57Set(), 0);
        T3_ForceCallStateForTest(T3_CS_PAYLOAD);
        MachineCall(true);
        Fields f{};
        GroupGrantOnCallChannel(f.bytes);
        for (uint32_t id : {T3_MSG_PD_GRANT, T3_MSG_TD_GRANT, T3_MSG_PD_GRANT_MI, T3_MSG_TD_GRANT_MI_ABS}) {
            const T3_DecodedPdu pdu{id, f.bytes, kOwn, kOwn};
            T3_DispatchDecodedPdu(&pdu);
        }
        EXPECT_EQ(STANDIN_Count("T3_OnGrantPayload"), 0u);
        const T3_DecodedPdu voice{T3_MSG_TV_GRANT, f.bytes, kOwn, 0};
        T3_DispatchDecodedPdu(&voice);
        EXPECT_EQ(STANDIN_Count("T3_OnGrantPayload"), 1u);
        EXPECT_EQ(STANDIN_Value(1), 1u) << "as a voice grant";
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- events

struct EventCase {
    const char* name;
    uint32_t from;
    uint32_t event;
    bool withRecord;
    uint32_t state;                 // the state after the event
    std::vector<uint32_t> outcomes;  // what the outcome listeners heard
    uint32_t error;                 // the error reported, 0 none
    const char* payloadCall;        // the payload stand-in called, or null
};

// Call events by state: the state work, the outcome code each gives the
// listeners, and nothing at all while stopped.
TEST_F(T3CallControl, CallEventsMoveTheStateAndTellTheOutcomeListeners) {
    const EventCase cases[] = {
        {"page accepted while idle", T3_CS_INACTIVE, 0, true, T3_CS_INCOMING, {}, 0, nullptr},
        {"data page accepted while outgoing", T3_CS_OUTGOING, 1, true, T3_CS_INCOMING, {}, 0, nullptr},
        {"page accepted on the channel", T3_CS_PAYLOAD, 0, true, T3_CS_PAYLOAD, {}, 0, nullptr},
        {"attempt ended while outgoing", T3_CS_OUTGOING, 2, false, T3_CS_INACTIVE, {2}, 0, nullptr},
        {"attempt ended while incoming", T3_CS_INCOMING, 2, false, T3_CS_INACTIVE, {2}, 0, nullptr},
        {"attempt ended on the payload channel", T3_CS_PAYLOAD, 2, false, T3_CS_PAYLOAD, {2}, 0, nullptr},
        {"voice grant taken while idle", T3_CS_INACTIVE, 3, true, T3_CS_PAYLOAD, {}, 0, "T3_OnGrantPayload"},
        {"data grant taken on the channel", T3_CS_PAYLOAD, 4, true, T3_CS_PAYLOAD, {}, 0, "T3_OnGrantPayload"},
        {"channel left", T3_CS_PAYLOAD, 5, false, T3_CS_INACTIVE, {1}, 0, nullptr},
        {"channel left in a transmit interrupt", T3_CS_TX_INTERRUPT, 5, true, T3_CS_INACTIVE, {1}, 0, nullptr},
        {"channel left while idle", T3_CS_INACTIVE, 5, false, T3_CS_INACTIVE, {1}, 0, nullptr},
        {"quiet end", T3_CS_PAYLOAD, 6, false, T3_CS_INACTIVE, {1}, 0, nullptr},
        {"quiet end in a transmit interrupt", T3_CS_TX_INTERRUPT, 6, false, T3_CS_TX_INTERRUPT, {1}, 0, nullptr},
        {"gave way without the grant", T3_CS_OUTGOING, 7, false, T3_CS_INACTIVE, {}, T3_ERR_CC_GAVE_WAY_NO_RECORD,
         nullptr},
        {"transmit interrupt ended", T3_CS_TX_INTERRUPT, 8, false, T3_CS_PAYLOAD, {0}, 0, nullptr},
        {"transmit interrupt started", T3_CS_PAYLOAD, 9, false, T3_CS_TX_INTERRUPT, {}, 0, nullptr},
        {"unknown event", T3_CS_INACTIVE, 12, false, T3_CS_INACTIVE, {}, T3_ERR_CC_EVENT, nullptr},
        {"attempt ended while stopped", T3_CS_STOPPED, 2, false, T3_CS_STOPPED, {}, 0, nullptr},
        {"grant taken while stopped", T3_CS_STOPPED, 3, true, T3_CS_STOPPED, {}, 0, nullptr},
    };
    const auto r = Boot([&cases] {
        T3_RegisterCallOutcomeListener(Outcome);
        for (const EventCase& c : cases) {
            SCOPED_TRACE(c.name);
            SYSERR_ResetForTest();
            STANDIN_Reset();
            g_outcomes.clear();
            T3_ForceCallStateForTest(c.from);
            T3_HoldCallerRecord(T3_AddressPair{{1, 0x001001}}, 0x0003);
            T3_CallRecord grant{};
            grant.target = 0x000321;
            T3_CallEvent(c.event, c.withRecord ? &grant : nullptr);
            EXPECT_EQ(T3_GetCallState(), c.state);
            EXPECT_EQ(g_outcomes, c.outcomes);
            if (c.error != 0) {
                EXPECT_EQ(Reports(c.error), 1u);
            } else {
                EXPECT_EQ(OwnReports(), 0u) << Codes();
            }
            if (c.payloadCall != nullptr) {
                EXPECT_EQ(STANDIN_Count(c.payloadCall), 1u);
                EXPECT_EQ(STANDIN_Value(0), 0x000321u);
                EXPECT_EQ(STANDIN_Value(1), c.event == 3 ? 1u : 0u) << "voice flag";
            }
            // A call that ended forgets its caller.
            uint8_t caller[T3_CALLER_RECORD_SIZE];
            T3_CopyCallerRecord(caller);
            const bool ended = c.state == T3_CS_INACTIVE && (c.event == 2 || c.event == 5) && c.from != c.state;
            EXPECT_EQ(caller[0], ended ? 0 : 1);
        }
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

struct StateCase {
    uint32_t from;
    uint32_t to;
    uint32_t error;
};

// The application hears of a call's end with the caller of an answered
// call, or with "no caller" codes; of a call on a granted channel with the
// grant's target and source in the own address format.
TEST_F(T3CallControl, TheApplicationHearsOfCallsAndTheirEnd) {
    const auto r = Boot([] {
        TRKAPP_PostsResetForTest();
        uint8_t info[TRKAPP_CALL_INFO_SIZE];
        T3_ForceCallStateForTest(T3_CS_INCOMING);
        T3_HoldCallerRecord(T3_AddressPair{{2, 0x001001}}, 0x0104);
        T3_CallEvent(2, nullptr);
        ASSERT_EQ(TRKAPP_PostsOfKindForTest(TRKAPP_POST_CALL_INFO, info), 1u);
        EXPECT_EQ(be::Get32(info), 0u);
        EXPECT_EQ(be::Get16(info + 4), 0x0104u);
        EXPECT_EQ(be::Get32(info + 8), 2u);
        EXPECT_EQ(be::Get32(info + 12), 0x001001u);
        EXPECT_EQ(be::Get32(info + 16), 0u);

        T3_ForceCallStateForTest(T3_CS_PAYLOAD);
        T3_CallEvent(5, nullptr);
        ASSERT_EQ(TRKAPP_PostsOfKindForTest(TRKAPP_POST_CALL_INFO, info), 2u);
        EXPECT_EQ(be::Get32(info), 2u);
        EXPECT_EQ(be::Get16(info + 4), 0u);
        EXPECT_EQ(be::Get32(info + 12), 0u);
        EXPECT_EQ(be::Get32(info + 16), 3u);

        T3_CallRecord grant{};
        grant.target = 0x000100;
        grant.source = 0x001005;
        grant.data = 1;
        T3_NotifyIncomingCall(&grant, 1);
        uint8_t call[TRKAPP_INCOMING_CALL_SIZE];
        ASSERT_EQ(TRKAPP_PostsOfKindForTest(TRKAPP_POST_INCOMING_CALL, call), 1u);
        const uint32_t format = TRK_GetOwnAddress().format;
        EXPECT_EQ(call[0], 0);
        EXPECT_EQ(call[1], 1) << "data call";
        // The caller's description, big-endian as the application reads it.
        T3_PeerDescription peer{};
        T3_DescribePeer(T3_AddressPair{{format, 0x001005}}, &peer);
        EXPECT_EQ(be::Get32(call + 4), peer.kind) << "call kind";
        EXPECT_EQ(be::Get32(call + 8), format);
        EXPECT_EQ(be::Get32(call + 12), 0x001005u);
        EXPECT_EQ(be::Get32(call + 56), format);
        EXPECT_EQ(be::Get32(call + 60), 0x000100u);
        EXPECT_EQ(call[66], 2);
        EXPECT_EQ(call[67], 1) << "late";
        uint8_t caller[TRKAPP_CALLER_ADDRESS_SIZE];
        ASSERT_EQ(TRKAPP_PostsOfKindForTest(TRKAPP_POST_CALLER_ADDRESS, caller), 1u);
        EXPECT_EQ(be::Get32(caller), format);
        EXPECT_EQ(be::Get32(caller + 4), 0x001005u);
        EXPECT_EQ(caller[8], 8);
        EXPECT_EQ(caller[9], 1);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// State changes the call never takes are reported, and made all the same.
TEST_F(T3CallControl, UnexpectedStateChangesAreReportedAndMade) {
    const StateCase cases[] = {
        {T3_CS_PAYLOAD, T3_CS_OUTGOING, T3_ERR_CC_OUTGOING_FROM},
        {T3_CS_INCOMING, T3_CS_OUTGOING, T3_ERR_CC_OUTGOING_FROM},
        {T3_CS_INACTIVE, T3_CS_OUTGOING, 0},
        {T3_CS_TX_INTERRUPT, T3_CS_INCOMING, T3_ERR_CC_INCOMING_FROM},
        {T3_CS_OUTGOING, T3_CS_INCOMING, 0},
        {T3_CS_STOPPED, T3_CS_PAYLOAD, T3_ERR_CC_PAYLOAD_FROM_STOPPED},
        {T3_CS_INACTIVE, T3_CS_PAYLOAD, 0},
    };
    const auto r = Boot([&cases] {
        for (const StateCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
            SYSERR_ResetForTest();
            T3_ForceCallStateForTest(c.from);
            T3_SetCallState(c.to);
            EXPECT_EQ(T3_GetCallState(), c.to);
            EXPECT_EQ(OwnReports(), c.error != 0 ? 1u : 0u) << Codes();
            if (c.error != 0) {
                EXPECT_EQ(Reports(c.error), 1u);
            }
        }
        // The new state's handlers are the ones in use: "Outgoing" entered
        // from "Payload" no longer hands a P_CLEAR to the payload handler.
        T3_ForceCallStateForTest(T3_CS_PAYLOAD);
        T3_SetCallState(T3_CS_OUTGOING);
        STANDIN_Reset();
        Fields f{};
        const T3_DecodedPdu clear{T3_MSG_P_CLEAR, f.bytes, kOwn, 0};
        T3_DispatchDecodedPdu(&clear);
        EXPECT_EQ(STANDIN_Count("T3_OnClearPayload"), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Broken invariants of the callers are fatal stops.
TEST_F(T3CallControl, MissingRecordsAreFatal) {
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"decoded PDU without fields",
         [] {
             const T3_DecodedPdu pdu{T3_MSG_C_AHOY, nullptr, kOwn, 0};
             T3_DispatchDecodedPdu(&pdu);
         }},
        {"payload event without data", [] { T3_DispatchPayloadEvent(5, nullptr); }},
        {"accepted page without record", [] { T3_CallEvent(0, nullptr); }},
        {"voice grant without record", [] { T3_CallEvent(3, nullptr); }},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        const auto r = Boot([&body = body] {
            T3_ForceCallStateForTest(T3_CS_PAYLOAD);
            body();
            ADD_FAILURE() << "went on";
        });
        EXPECT_TRUE(r.fatal);
    }
}

// ---------------------------------------------------------------- offers

// Offers are numbered from 1 and wrap to 1 (never 0); listeners hear (sub,
// address, number); only an answer to the last offer is taken, posted or not.
// In "Payload" an answer is the state's error, which shows it was taken.
TEST_F(T3CallControl, OnlyAnAnswerToTheLastOfferIsTaken) {
    const auto r = Boot([] {
        T3_ForceCallStateForTest(T3_CS_PAYLOAD);
        T3_RegisterServiceListener(OfferHeard);
        T3_OfferService(T3_OFFER_DATA_CALL, 2, T3_AddressPair{{1, 0x001001}});
        T3_OfferService(T3_OFFER_VOICE_GRANT, 0, T3_AddressPair{{1, 0x000100}});
        ASSERT_EQ(g_offers.size(), 2u);
        EXPECT_EQ(g_offers[0].sub, 2);
        EXPECT_EQ(g_offers[0].format, 1u);
        EXPECT_EQ(g_offers[0].address, 0x001001u);
        EXPECT_EQ(g_offers[0].number, 1u);
        EXPECT_EQ(g_offers[1].number, 2u);
        EXPECT_EQ(T3_GetLastOfferKind(), T3_OFFER_VOICE_GRANT);

        T3_AcceptService(1);
        T3_RejectService(1, 1);
        T3_AcceptService(0);
        EXPECT_EQ(SYSERR_RecentCount(), 0u) << "an earlier offer's answers are ignored";
        T3_AcceptService(2);
        EXPECT_EQ(Reports(T3_ERR_CC_ACCEPT_STATE), 1u);

        // Across the wrap.
        T3_SetOfferNumberForTest(UINT32_MAX - 1);
        T3_OfferService(T3_OFFER_VOICE_CALL, 0, T3_AddressPair{{1, 0x001002}});
        T3_OfferService(T3_OFFER_VOICE_CALL, 0, T3_AddressPair{{1, 0x001003}});
        EXPECT_EQ(g_offers[2].number, UINT32_MAX);
        EXPECT_EQ(g_offers[3].number, 1u);
        SYSERR_ResetForTest();
        T3_AcceptService(UINT32_MAX);
        T3_RejectService(UINT32_MAX, 0);
        T3_AcceptService(2);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);

        // The posted answers, once the "CP task" runs them.
        const T3_OfferAnswer stale{UINT32_MAX, 1};
        const T3_OfferAnswer decline{1, 0};
        const uint32_t number = 1;
        T3_PostAnswerOffer(&stale);
        T3_PostAnswerOffer(&decline);
        T3_PostAcceptContext(&number);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(Reports(T3_ERR_CC_REJECT_STATE), 1u);
        EXPECT_EQ(Reports(T3_ERR_CC_ACCEPT_STATE), 1u);
        EXPECT_EQ(SYSERR_RecentCount(), 2u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Registering a listener twice keeps one slot; the posted registrations take
// effect when the "CP task" runs them; unregistering frees the slot.
TEST_F(T3CallControl, ListenersTakeOneSlotEach) {
    const auto r = Boot([] {
        T3_PostAddDataListener(OfferHeard);
        T3_PostAddDataListener(OfferHeard);
        T3_PostAddStateListener(Outcome);
        EXPECT_EQ(T3_DataListenersForTest(), 0u);
        RunCalls(OS_TASK_CP);
        T3_RegisterCallOutcomeListener(Outcome);
        EXPECT_EQ(T3_DataListenersForTest(), 1u);
        EXPECT_EQ(T3_StateListenersForTest(), 1u);
        T3_OfferService(T3_OFFER_DATA_CALL, 1, T3_AddressPair{{1, 0x001001}});
        EXPECT_EQ(g_offers.size(), 1u) << "heard once";
        T3_ForceCallStateForTest(T3_CS_PAYLOAD);
        T3_CallEvent(6, nullptr);
        EXPECT_EQ(g_outcomes, (std::vector<uint32_t>{1}));

        T3_PostRemoveDataListener(OfferHeard);
        T3_PostRemoveStateListener(Outcome);
        RunCalls(OS_TASK_CP);
        EXPECT_EQ(T3_DataListenersForTest(), 0u);
        EXPECT_EQ(T3_StateListenersForTest(), 0u);
        // Ten other service listeners and three outcome listeners fit.
        for (T3_ServiceListener* fn : {Service<0>, Service<1>, Service<2>, Service<3>, Service<4>, Service<5>,
                                       Service<6>, Service<7>, Service<8>, Service<9>}) {
            T3_RegisterServiceListener(fn);
        }
        for (T3_CallOutcomeListener* fn : {Outcomes<0>, Outcomes<1>, Outcomes<2>}) T3_RegisterCallOutcomeListener(fn);
        EXPECT_EQ(T3_DataListenersForTest(), 10u);
        EXPECT_EQ(T3_StateListenersForTest(), 3u);
        T3_RegisterServiceListener(Service<9>);
        EXPECT_EQ(T3_DataListenersForTest(), 10u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST_F(T3CallControl, AnEleventhServiceListenerOrAFourthOutcomeListenerIsFatal) {
    const auto services = Boot([] {
        for (T3_ServiceListener* fn : {Service<0>, Service<1>, Service<2>, Service<3>, Service<4>, Service<5>,
                                       Service<6>, Service<7>, Service<8>, Service<9>}) {
            T3_RegisterServiceListener(fn);
        }
        T3_RegisterServiceListener(Service<10>);
        ADD_FAILURE() << "an eleventh service listener was taken";
    });
    EXPECT_TRUE(services.fatal);
    const auto outcomes = Boot([] {
        for (T3_CallOutcomeListener* fn : {Outcomes<0>, Outcomes<1>, Outcomes<2>}) T3_RegisterCallOutcomeListener(fn);
        T3_PostAddStateListener(Outcomes<3>);
        RunCalls(OS_TASK_CP);
        ADD_FAILURE() << "a fourth outcome listener was taken";
    });
    EXPECT_TRUE(outcomes.fatal);
}

// Service kinds the bearer may use; kind 4 is reported.
TEST_F(T3CallControl, ServiceKindsAccepted) {
    const auto r = Boot([] {
        const bool expected[] = {false, true, true, true, false, false};
        for (uint32_t kind = 0; kind < 6; ++kind) EXPECT_EQ(T3_IsServiceKindAccepted(kind), expected[kind]) << kind;
        EXPECT_EQ(Reports(T3_ERR_CC_KIND4), 1u);
        EXPECT_EQ(SYSERR_RecentCount(), 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- held data, timers

std::vector<uint32_t> g_consumed;
void ConsumerA(uint32_t w) { g_consumed.push_back(w); }
void ConsumerB(uint32_t w) { g_consumed.push_back(w + 100); }

// A second consumer is reported and replaces the first; the posted forms
// run in the "CP task".
TEST_F(T3CallControl, PduConsumer) {
    const auto r = Boot([] {
        g_consumed.clear();
        T3_CallPduConsumer(1);
        T3_PostSetSendHook(ConsumerA);
        RunCalls(OS_TASK_CP);
        T3_CallPduConsumer(2);
        T3_SetPduConsumer(ConsumerB);
        EXPECT_EQ(Reports(T3_ERR_CC_SECOND_CONSUMER), 1u);
        T3_CallPduConsumer(3);
        T3_PostClearSendHook();
        T3_CallPduConsumer(4);
        RunCalls(OS_TASK_CP);
        T3_CallPduConsumer(5);
        EXPECT_EQ(g_consumed, (std::vector<uint32_t>{2, 103, 104}));
        EXPECT_EQ(T3_SendHookSetForTest(), 0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// An acknowledgement equal to the last one in opcode, bytes 4 and 5 and the
// word at 12 is a duplicate for 90 ms.
TEST_F(T3CallControl, DuplicateAcknowledgementsWithin90Ms) {
    const auto r = Boot([] {
        T3_AckdFields ack{};
        ack.head.opcode = 0x20;
        ack.responseInfo = 3;
        ack.reasonCode = 0x44;
        ack.source = 0x001001;
        T3_AckdFields other = ack;
        other.target = 0x000999;  // word 8: not compared
        EXPECT_EQ(T3_CheckDuplicateAck(&ack), 0);
        EXPECT_EQ(T3_CheckDuplicateAck(&other), 1);
        other.source = 0x001002;
        EXPECT_EQ(T3_CheckDuplicateAck(&other), 0);
        EXPECT_EQ(T3_CheckDuplicateAck(&ack), 0);
        WaitMs(50);
        EXPECT_EQ(T3_CheckDuplicateAck(&ack), 1) << "the timer restarts with every check";
        WaitMs(100);
        EXPECT_EQ(T3_CheckDuplicateAck(&ack), 0);
        T3_ClearDuplicateFilter();
        EXPECT_EQ(T3_CheckDuplicateAck(&ack), 0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The re-check runs 3000 ms from its first start; on the payload channel it
// forgets the caller and abandons the call, while idle it does nothing, and
// entering "Inactive" stops it.
TEST_F(T3CallControl, RecheckOnThePayloadChannel) {
    const auto r = Boot([] {
        T3_ForceCallStateForTest(T3_CS_PAYLOAD);
        T3_HoldCallerRecord(T3_AddressPair{{1, 0x001001}}, 0);
        T3_StartRecheck();
        WaitMs(2000);
        T3_StartRecheck();  // already running: not restarted
        WaitMs(1100);
        EXPECT_EQ(T3_GetLossReason(), 1u) << "the call abandoned";
        T3_SetLossReason(T3_LOSS_NONE);
        uint8_t caller[T3_CALLER_RECORD_SIZE];
        T3_CopyCallerRecord(caller);
        EXPECT_EQ(caller[0], 0);

        T3_StartRecheck();
        T3_SetCallState(T3_CS_INACTIVE);
        T3_ForceCallStateForTest(T3_CS_PAYLOAD);
        WaitMs(4000);
        EXPECT_EQ(T3_GetLossReason(), T3_LOSS_NONE) << "stopped by the change to Inactive";

        T3_ForceCallStateForTest(T3_CS_INACTIVE);
        T3_StartRecheck();
        WaitMs(3100);
        EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
        EXPECT_EQ(T3_GetLossReason(), T3_LOSS_NONE);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// In "Outgoing" the re-check runs the procedure's time-out: out of service
// that ends the attempt (outcome 2, back to "Inactive").
TEST_F(T3CallControl, RecheckWhileOutgoingRunsTheProcedureTimeout) {
    const auto r = Boot([] {
        T3_RegisterCallOutcomeListener(Outcome);
        T3_ForceCallStateForTest(T3_CS_INACTIVE);
        T3_SetCallState(T3_CS_OUTGOING);
        T3_RandomAccessOpen();
        T3_CallRequest request{};
        ASSERT_TRUE(T3_StartVoiceProcedure(&request));
        ASSERT_TRUE(T3_IsProcedureRunning());
        T3_StartRecheck();
        TRK_SetInServiceRaw(0);
        WaitMs(2900);
        EXPECT_EQ(T3_GetCallState(), T3_CS_OUTGOING);
        WaitMs(200);
        EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
        EXPECT_EQ(g_outcomes, (std::vector<uint32_t>{2}));
        EXPECT_FALSE(T3_IsProcedureRunning());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// On a payload channel the receive handler and the channel-event 15 handler
// are installed and the own alias is sent; leaving removes both.
TEST_F(T3CallControl, PayloadChannelRegistrations) {
    const auto r = Boot([] {
        DMR_L2DataLinkResetForTest();
        DMR_L2DataLinkReset();
        T3_RegisterPayloadChannelEvents();
        EXPECT_TRUE(DMR_L2IsSlotRegistered(15));
        EXPECT_EQ(STANDIN_Count("T3_AttachPayloadReceive"), 1u);
        EXPECT_EQ(STANDIN_Count("T3_SendOwnAlias"), 1u);
        T3_UnregisterPayloadChannelEvents();
        EXPECT_FALSE(DMR_L2IsSlotRegistered(15));
        EXPECT_EQ(STANDIN_Count("T3_AttachPayloadReceive"), 2u);
        EXPECT_EQ(STANDIN_Value(0), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- start, stop

uint32_t g_stopped = 0;
uint32_t g_stopResult = 0xFF;
void Stopped(uint32_t result) {
    ++g_stopped;
    g_stopResult = result;
}

// The start clears the registrations, takes the start block's option bytes
// and call mode, and ends in "Inactive"; the stop ends in "Stopped" by way of
// the state's own shutdown and calls its completion once; a stop while
// stopped completes at once.
TEST_F(T3CallControl, StartAndStopByState) {
    struct StopCase {
        uint32_t state;
        bool machineStops;  // the state's shutdown stops the payload-channel machine
    };
    const StopCase cases[] = {
        {T3_CS_INACTIVE, false},
        {T3_CS_OUTGOING, false},
        {T3_CS_INCOMING, false},
        {T3_CS_PAYLOAD, true},
        {T3_CS_TX_INTERRUPT, true},
    };
    const auto r = Boot([&cases] {
        for (const StopCase& c : cases) {
            SCOPED_TRACE(c.state);
            T3_RegisterServiceListener(OfferHeard);
            T3_SetPduConsumer(ConsumerA);
            uint8_t block[20] = {};
            block[16] = 0x5A;
            block[17] = 2;
            block[18] = 0xA5;
            STANDIN_Reset();
            T3_StartCallControl(block);
            EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
            EXPECT_EQ(T3_DataListenersForTest(), 2u) << "the earlier listener gone, the two offer listeners in";
            EXPECT_EQ(T3_SendHookSetForTest(), 0);
            EXPECT_EQ(T3_GetCallFsmState(), T3_PST_IDLE);
            EXPECT_FALSE(T3_CallFsmAboveChannelIdle()) << "the payload-channel machine runs";
            DMR_TxSvcState svc{};
            DMR_TxSvcGetStateForTest(&svc);
            EXPECT_EQ(svc.trunked, 1) << "the PDU service runs for the trunked procedures";
            EXPECT_EQ(svc.max_attempts, T3_GetPduAttempts());
            EXPECT_EQ(svc.answer_wait_ms, T3_GetPduRetryTime());
            EXPECT_EQ(TRK_GetCallMode(), 2);

            T3_ForceCallStateForTest(c.state);
            g_stopped = 0;
            g_stopResult = 0xFF;
            T3_StopCallControl(Stopped);
            RunCalls(OS_TASK_CP);
            EXPECT_EQ(T3_GetCallState(), T3_CS_STOPPED);
            EXPECT_EQ(g_stopped, 1u);
            EXPECT_EQ(g_stopResult, 0u);
            EXPECT_EQ(T3_DataListenersForTest(), 0u) << "the offer listeners left";
            DMR_TxSvcGetStateForTest(&svc);
            EXPECT_EQ(svc.enabled, 0) << "the PDU service stopped";
            EXPECT_EQ(T3_GetCallFsmState(), c.machineStops ? T3_PST_STOPPED : T3_PST_IDLE);
            EXPECT_EQ(T3_CallFsmAboveChannelIdle(), c.machineStops) << "a stopped machine no longer runs";
        }
        DMR_TxSvcInit(1, 1, 0x3E9, 500, 3, 0);
        T3_StopCallControl(Stopped);
        EXPECT_EQ(g_stopped, 2u) << "a stop while stopped completes";
        DMR_TxSvcState svc{};
        DMR_TxSvcGetStateForTest(&svc);
        EXPECT_EQ(svc.enabled, 1) << "and shuts nothing down again";
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Another client of the radio resource: it gives the resource up when a
// higher priority asks for it.
CP_ArbiterClient g_rival{};
void RivalIgnored(uint32_t*) {}
void RivalPreempted(uint32_t*) { CP_ArbiterRelease(&g_rival); }

// The offer listeners that call control's start registers take the radio
// resource from the arbiter before they answer: voice pages (sub-kinds 0 and
// 2) are accepted once the arbiter grants it, never inside the offer, and
// refused as busy while a client of higher priority holds it; data offers
// (sub-kind 1) they leave to the packet-data bearer. After the stop they
// hear no offers.
TEST_F(T3CallControl, OfferListenersAcceptVoicePagesOnceTheResourceIsGranted) {
    struct Case {
        uint8_t sub;
        uint32_t rival;  // priority of a client holding the resource, 0 none
        int answer;      // 1 accepted, 0 refused as busy, -1 none
    };
    const Case cases[] = {
        {0, 0, 1}, {2, 0, 1}, {1, 0, -1}, {0, 30, 0}, {2, 20, 0}, {2, 10, 1},
    };
    const auto r = Boot([&cases] {
        // An accepted page is acknowledged on the air: the link layer records.
        l2rec::Install(100, true);
        T3_StartCallControl(nullptr);
        RunCalls(OS_TASK_CP);
        CP_ArbiterRegister(&g_rival, RivalIgnored, RivalPreempted, RivalIgnored, 0);
        const auto settle = [] {
            while (RunCalls(OS_TASK_PERS) + RunCalls(OS_TASK_CP) != 0) {
            }
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "sub " << int{c.sub} << " rival " << c.rival);
            if (c.rival != 0) {
                CP_ArbiterRequest(&g_rival, c.rival);
                settle();
            }
            const uint32_t before = T3_OfferAnswersForTest(nullptr, nullptr);
            T3_OfferService(T3_OFFER_VOICE_CALL, c.sub, T3_AddressPair{{1, 0x0003EA}});
            const uint32_t number = T3_GetOfferNumberForTest();
            EXPECT_EQ(T3_OfferAnswersForTest(nullptr, nullptr), before) << "no answer inside the offer";
            settle();
            uint32_t lastNumber = 0;
            uint32_t lastAccept = 0;
            const uint32_t after = T3_OfferAnswersForTest(&lastNumber, &lastAccept);
            if (c.answer < 0) {
                EXPECT_EQ(after, before);
            } else {
                EXPECT_EQ(after, before + 1);
                EXPECT_EQ(lastNumber, number);
                EXPECT_EQ(lastAccept, static_cast<uint32_t>(c.answer));
            }
            // The call ends (or never started): every resource goes back.
            T3_DeliverStateForTest(1);
            CP_ArbiterRelease(&g_rival);
            settle();
            EXPECT_EQ(CP_ArbiterState(), 0u) << "the resource is free again";
        }
        T3_StopCallControl(nullptr);
        settle();
        const uint32_t before = T3_OfferAnswersForTest(nullptr, nullptr);
        T3_OfferService(T3_OFFER_VOICE_CALL, 0, T3_AddressPair{{1, 0x0003EA}});
        settle();
        EXPECT_EQ(T3_OfferAnswersForTest(nullptr, nullptr), before) << "unregistered by the stop";
        CP_ArbiterUnregister(&g_rival, nullptr);
        settle();
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace t3_call_control_test
