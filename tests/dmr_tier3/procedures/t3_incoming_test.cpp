// The incoming individual call in call control's "Incoming" state: the page
// alerts the application once and is acknowledged; the user's answer or the
// answer timer sends the call answer; the network's acknowledgements of it;
// the grant that ends the state; a page of the other kind replacing the one
// offered; the caller's cancel; rejection and the out-of-service answer.
#include "dmr_tier3/procedures/t3_incoming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dmr/l2/dmr_l2_ops.h"
#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_jobs.h"
#include "dmr_tier3/procedures/t3_registration.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/procedures/t3_uplink_send.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/procedures/t3_payload.h"
#include "dmr_tier3/procedures/t3_payload_fsm.h"
#include "system/be_bytes.h"
#include "tests/dmr_tier3/procedures/t3_cc_support.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"

namespace t3_incoming_test {

namespace {

using namespace cctest;

constexpr uint32_t kCaller = 0x000777;
constexpr uint32_t kOther = 0x000888;
// Timers run out some ticks after their time: waits for an expiry add this.
constexpr uint32_t kMargin = 100;

// ---- layer 2: control messages recorded (reason, target), completed by
// Flush.

struct Ack {
    uint8_t reason;
    uint32_t target;
    bool operator==(const Ack&) const = default;
};
struct Pending {
    uint16_t peer;
    uint32_t type;
    DMR_L2Completion* completion;
    uint16_t handle;
};
std::vector<Ack> g_acks;
std::vector<Pending> g_pending;

uint16_t RecordSend(uint16_t peer, uint32_t type, uint8_t, uint32_t, UTIL_Pbuf* payload, uint8_t,
                    const DMR_L2BurstTime*, uint32_t, uint32_t, const DMR_L2DataContext*,
                    DMR_L2Completion* completion) {
    uint8_t b[12] = {};
    UTIL_PbufCopyOut(payload, b, sizeof b, 0);
    UTIL_PbufFreeChain(payload);
    if ((b[0] & 0x3F) == 0x21) {
        g_acks.push_back({static_cast<uint8_t>(t3test::Bits(b, 24, 8)), t3test::Bits(b, 33, 24)});
    }
    const uint16_t handle = static_cast<uint16_t>(g_pending.size() + 100);
    g_pending.push_back({peer, type, completion, handle});
    return handle;
}

// The random access's C_RANDs: (service kind, appended blocks, target).
struct Rand {
    uint32_t kind;
    uint32_t appended;
    uint32_t target;
    bool operator==(const Rand&) const = default;
};
std::vector<Rand> g_rand;
T3_PduSendDoneFn* g_randDone = nullptr;
void RecordRand(uint16_t, uint32_t, uint8_t, const uint8_t* blocks, uint8_t, const uint32_t*, uint32_t,
                T3_PduSendDoneFn* done) {
    g_rand.push_back({t3test::Bits(blocks, 29, 4), t3test::Bits(blocks, 27, 2), t3test::Bits(blocks, 33, 24)});
    g_randDone = done;
}

void RunCp() {
    while (drvtest::RunCalls(OS_TASK_CP) != 0) {
    }
}

// Layer 2's result for the control messages it holds (0: sent).
uint32_t g_l2Status = 0;

// Every transmission layer 2 holds is completed.
void Flush() {
    RunCp();
    while (!g_pending.empty() || g_randDone != nullptr) {
        if (!g_pending.empty()) {
            const Pending p = g_pending.front();
            g_pending.erase(g_pending.begin());
            p.completion(p.peer, p.type, p.handle, g_l2Status);
        }
        if (g_randDone != nullptr) {
            T3_PduSendDoneFn* const done = g_randDone;
            g_randDone = nullptr;
            done(kCc, 1, 0, 0);
        }
        RunCp();
    }
}

void Aloha() {
    T3_AlohaFields f{};
    f.nRandWait = 1;
    f.systemCode = kSystemCode;
    T3_DecodedPdu pdu{T3_MSG_C_ALOHA, &f, T3_ADDR_MASK_ALL, 0};
    T3_RaOnAloha(&pdu, kCc);
}

// Control-channel slots, each with the site's C_ALOHA, pass until a waiting random access has sent its
// C_RAND (at most two seconds).
void Slots() {
    const size_t before = g_rand.size();
    for (unsigned i = 0; i < 33 && g_rand.size() == before; ++i) {
        WaitMs(60);
        Aloha();
        T3_RaOnSlot();
        Flush();
    }
}

// The C_RANDs sent, repeats of one request counted once.
std::vector<Rand> Requests() {
    std::vector<Rand> out;
    for (const Rand& r : g_rand) {
        if (out.empty() || !(out.back() == r)) out.push_back(r);
    }
    return out;
}


// ---- listeners
std::vector<uint32_t> g_outcomes;
struct Offer {
    uint8_t sub;
    uint32_t address;
    bool operator==(const Offer&) const = default;
};
std::vector<Offer> g_offers;
uint32_t g_offerNumber = 0;
void Outcome(uint32_t o) { g_outcomes.push_back(o); }
void Offered(uint8_t sub, const void* address, uint32_t number) {
    uint32_t pair[2];
    std::memcpy(pair, address, sizeof pair);
    g_offers.push_back({sub, pair[1]});
    g_offerNumber = number;
}

// ---- the application's posts
uint32_t Posts(TRKAPP_PostKind kind, uint8_t* out = nullptr) { return TRKAPP_PostsOfKindForTest(kind, out); }
uint32_t LastWord(TRKAPP_PostKind kind, uint32_t at) {
    uint8_t r[TRKAPP_POST_MAX_SIZE] = {};
    Posts(kind, r);
    return be::Get32(r + at);
}
uint32_t LastServiceEvent() { return LastWord(TRKAPP_POST_SERVICE_EVENT, 0); }

uint32_t OwnAddress() { return TRK_GetOwnAddress().value; }

T3_AhoyFields Page(uint8_t kind, uint32_t source = kCaller) {
    T3_AhoyFields f{};
    f.serviceKind = kind;
    f.target = OwnAddress();
    f.source = source;
    return f;
}

T3_AckdFields Acknowledgement(uint8_t reason, uint32_t target) {
    T3_AckdFields f{};
    f.reasonCode = reason;
    f.target = target;
    f.source = kCaller;
    return f;
}

T3_CallRecord Grant(uint8_t group, uint32_t source = kCaller) {
    T3_CallRecord g{};
    g.lpcn = 4095;  // absolute: always a known channel
    g.channelWord = 0x4000 | 0x0FFF;
    g.group = group;
    g.source = source;
    g.target = group != 0 ? 0x000100 : OwnAddress();
    return g;
}

uint32_t AnswerMs() { return static_cast<uint32_t>(TRK_GetNetByte33TimerSecs()) * 1000u; }

// Call control idle with an offered individual page (kind 0 or 1 of the
// idle services) accepted: it enters "Incoming" with the page.
void EnterIncoming(const T3_AhoyFields& page, uint32_t offerKind = T3_OFFER_VOICE_CALL) {
    T3_ForceCallStateForTest(T3_CS_INACTIVE);
    T3_OfferService(offerKind, 0, T3_AddressPair{{1, page.source}});
    g_offers.clear();
    T3_CallEvent(offerKind == T3_OFFER_VOICE_CALL ? T3_CEV_VOICE_ACCEPTED : T3_CEV_DATA_ACCEPTED, &page);
    Flush();
}

// The site's individual voice offer flag, in both rows of its table.
std::string VoiceOffer(bool on) {
    const std::string v = on ? "1" : "0";
    return "0x01A805[0] = " + v + "\n0x01A805[1] = " + v + "\n";
}

drvtest::Result OnSite(const std::function<void()>& body, const std::string& overlay = VoiceOffer(false)) {
    static std::function<void()> b;
    b = body;
    return Boot(
        [] {
        T3_UplinkSendForgetForTest();
        T3_IncomingForgetForTest();
        T3_CallControlForgetForTest();
        T3_JobQueueOpen();
        DMR_L2OpsResetForTest();
        const_cast<DMR_L2Ops*>(DMR_L2CurrentOps())->send = RecordSend;
        T3_RaSetSendForTest(RecordRand);
        T3_SetRegistrationPermitted(0);
        g_acks.clear();
        g_pending.clear();
        g_l2Status = 0;
        g_rand.clear();
        g_randDone = nullptr;
        g_outcomes.clear();
        g_offers.clear();
        T3_RandomAccessOpen();
        T3_RegisterCallOutcomeListener(Outcome);
        T3_RegisterServiceListener(Offered);
        Aloha();
        ASSERT_GE(AnswerMs(), 2000u);  // the tests wait a second either side
        b();
        T3_ResetIncoming();
        T3_RandomAccessClose();
        T3_CallControlForgetForTest();
        T3_RaSetSendForTest(nullptr);
        T3_PduIoForgetForTest();
        T3_JobQueueForgetForTest();
        DMR_L2OpsResetForTest();
        },
        3, false, overlay);
}

// ---------------------------------------------------------------- paging

// The first page alerts the application and is acknowledged with 68; a
// second page of the same call is acknowledged again but alerts nobody and
// restarts the answer timer.
TEST(T3Incoming, RepeatedPageAlertsOnceAndRestartsTheAnswerTimer) {
    const auto r = OnSite([] {
        EnterIncoming(Page(0));
        EXPECT_EQ(T3_GetCallState(), T3_CS_INCOMING);
        EXPECT_EQ(Posts(TRKAPP_POST_INCOMING_CALL), 1u);
        EXPECT_EQ(g_acks, (std::vector<Ack>{{68, kCaller}}));
        EXPECT_EQ(T3_GetIncomingFlags(), T3_IN_PAGED | T3_IN_ACKNOWLEDGED);
        EXPECT_EQ(T3_GetIncomingCaller().word[1], kCaller);
        EXPECT_EQ(T3_GetIncomingCalled().word[1], OwnAddress());

        WaitMs(AnswerMs() - 1000);
        const T3_AhoyFields again = Page(0);
        T3_OnAhoyIncoming(&again);
        Flush();
        EXPECT_EQ(Posts(TRKAPP_POST_INCOMING_CALL), 1u);
        EXPECT_EQ(g_acks.size(), 2u);
        WaitMs(2000);  // the first page's time is over, the second's is not
        Flush();
        EXPECT_TRUE(g_rand.empty());
        EXPECT_EQ(T3_GetCallState(), T3_CS_INCOMING);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// How a voice page is acknowledged: ambient listening with 68 (and no held
// caller); a page asking the user to decide, on a network that lets it,
// with 70 and not marked acknowledged; any other with 68, the caller held
// for the call information. The alert's wait flag follows the network's
// setting, except for ambient listening.
TEST(T3Incoming, VoicePageAcknowledgements) {
    struct Case {
        const char* name;
        bool userDecides;  // the network lets the user decide (0x01730C = 0)
        uint8_t ambient;
        uint8_t kindFlag;
        uint8_t reason;
        uint8_t flags;
        uint8_t held;
        uint8_t alertWait;
    };
    const Case cases[] = {
        {"plain", false, 0, 0, 68, T3_IN_PAGED | T3_IN_ACKNOWLEDGED, 1, 0},
        {"ambient", true, 1, 1, 68, T3_IN_PAGED | T3_IN_ACKNOWLEDGED, 0, 0},
        {"user decides", true, 0, 1, 70, T3_IN_PAGED, 0, 1},
        {"decision not asked", true, 0, 0, 68, T3_IN_PAGED | T3_IN_ACKNOWLEDGED, 1, 1},
        {"network does not let the user decide", false, 0, 1, 68, T3_IN_PAGED | T3_IN_ACKNOWLEDGED, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string overlay = VoiceOffer(false);
        for (int row = 0; row < 4; ++row) {
            overlay += "0x01730C[" + std::to_string(row) + "] = " + (c.userDecides ? "0" : "1") + "\n";
        }
        const auto r = OnSite([&c] {
            ASSERT_EQ(TRK_IsNetField94988Set(), c.userDecides ? 1 : 0);
            T3_AhoyFields page = Page(0);
            page.ambientListening = c.ambient;
            page.serviceKindFlag = c.kindFlag;
            EnterIncoming(page);
            EXPECT_EQ(g_acks, (std::vector<Ack>{{c.reason, kCaller}}));
            EXPECT_EQ(T3_GetIncomingFlags(), c.flags);
            uint8_t caller[T3_CALLER_RECORD_SIZE] = {};
            T3_CopyCallerRecord(caller);
            EXPECT_EQ(caller[0], c.held);
            uint8_t alert[TRKAPP_POST_MAX_SIZE] = {};
            ASSERT_EQ(Posts(TRKAPP_POST_INCOMING_CALL, alert), 1u);
            EXPECT_EQ(alert[66], c.alertWait);
            EXPECT_EQ(be::Get32(alert + 4), 1u);        // the caller described: a unit
            EXPECT_EQ(be::Get32(alert + 12), kCaller);
        }, overlay);
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// Unanswered, the answer timer answers on its own (with data), reports the
// page's end to the application and supervises the answer; no grant within
// 4000 ms ends the call with address code 5 and service event 10.
TEST(T3Incoming, AnswerTimerAnswersOnItsOwnAndTheSupervisionEndsIt) {
    const auto r = OnSite([] {
        EnterIncoming(Page(0));
        const uint32_t infos = Posts(TRKAPP_POST_CALL_INFO);
        WaitMs(AnswerMs() + kMargin);
        Slots();
        EXPECT_EQ(Requests(), (std::vector<Rand>{{9, 2, kCaller}}));
        EXPECT_EQ(Posts(TRKAPP_POST_CALL_INFO), infos + 1);
        EXPECT_TRUE(T3_IsIncomingAnswering());
        EXPECT_TRUE(T3_IsIncomingAnswerSent());

        WaitMs(T3_IN_SUPERVISION_MS + kMargin);
        Flush();
        EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
        EXPECT_EQ(T3_GetIncomingFlags(), 0);
        EXPECT_EQ(LastWord(TRKAPP_POST_ADDRESS_EVENT, 8), T3_IN_ADDR_ENDED);
        EXPECT_EQ(LastServiceEvent(), 10u);
        EXPECT_EQ(T3_GetIncomingAutoAnswer(), 1);
        EXPECT_FALSE(T3_IsRandomAccessPending());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The user's answer goes at once (word 1: with appended data; 0: without,
// and no supervision); after an answer of 0 the answer timer ends the call
// with service event 8 instead of answering.
TEST(T3Incoming, UserAnswersAndTheTimerAfterAPlainAcknowledgement) {
    struct Case {
        uint32_t word;
        uint32_t appended;
        uint8_t flags;
    };
    for (const Case c : {Case{1, 2, T3_IN_PAGED | T3_IN_ACKNOWLEDGED | T3_IN_ANSWERING | T3_IN_ANSWER_SENT},
                         Case{0, 0, T3_IN_PAGED | T3_IN_ACKNOWLEDGED | T3_IN_ANSWER_SENT}}) {
        SCOPED_TRACE(c.word);
        const auto r = OnSite([&c] {
            EnterIncoming(Page(0));
            T3_AnswerIncomingCall(c.word);
            Slots();
            EXPECT_EQ(Requests(), (std::vector<Rand>{{9, c.appended, kCaller}}));
            EXPECT_EQ(T3_GetIncomingFlags(), c.flags);
            EXPECT_EQ(T3_GetIncomingAutoAnswer(), 0);
            if (c.word != 0) return;
            WaitMs(AnswerMs() + kMargin);
            Flush();
            EXPECT_EQ(Requests().size(), 1u);
            EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
            EXPECT_EQ(LastWord(TRKAPP_POST_ADDRESS_EVENT, 8), T3_IN_ADDR_REFUSED);
            EXPECT_EQ(LastServiceEvent(), 8u);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// The user answers at once, while the page's acknowledgement is still with
// the layer 2: the acknowledgement going out afterwards leaves the answer
// standing, and the call answer is sent.
TEST(T3Incoming, AnswerBeforeThePageAcknowledgementWentOutStands) {
    const auto r = OnSite([] {
        const T3_AhoyFields page = Page(0);
        T3_ForceCallStateForTest(T3_CS_INACTIVE);
        T3_OfferService(T3_OFFER_VOICE_CALL, 0, T3_AddressPair{{1, page.source}});
        T3_CallEvent(T3_CEV_VOICE_ACCEPTED, &page);
        RunCp();
        ASSERT_EQ(g_pending.size(), 1u) << "the acknowledgement waits for the layer 2";
        T3_AnswerIncomingCall(1);
        Flush();
        EXPECT_EQ(g_acks, (std::vector<Ack>{{68, kCaller}}));
        EXPECT_EQ(T3_GetCallState(), T3_CS_INCOMING);
        Slots();
        EXPECT_EQ(Requests(), (std::vector<Rand>{{9, 2, kCaller}}));
        EXPECT_EQ(T3_GetIncomingFlags(), T3_IN_PAGED | T3_IN_ACKNOWLEDGED | T3_IN_ANSWERING | T3_IN_ANSWER_SENT);
        EXPECT_TRUE(g_outcomes.empty());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// Answering while out of service ends the call at once with service event
// 16; an answer before any page is ignored.
TEST(T3Incoming, AnswerOutOfServiceEndsTheCall) {
    const auto r = OnSite([] {
        T3_AnswerIncomingCall(1);
        Flush();
        EXPECT_TRUE(g_rand.empty());
        EnterIncoming(Page(0));
        TRK_SetInServiceRaw(0);
        T3_AnswerIncomingCall(1);
        Flush();
        EXPECT_TRUE(g_rand.empty());
        EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
        EXPECT_EQ(LastServiceEvent(), 16u);
        EXPECT_EQ(g_outcomes.empty(), false);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- acknowledgements of the answer

// Acknowledgements count only once the answer went and only for the called
// address; the class of the reason decides.
TEST(T3Incoming, AcknowledgementsOfTheAnswer) {
    struct Case {
        const char* name;
        uint32_t word;         // the user's answer
        uint8_t reason;
        bool toCalled;
        bool sentFirst;        // the acknowledgement comes after the answer
        int notice;            // address-pair notice code, -1 none
        int callStatus;        // call status posted, -1 none
        bool ends;
    };
    const Case cases[] = {
        {"refused 41", 1, 41, true, true, 6, -1, false},
        {"refused other", 1, 12, true, true, -1, -1, false},
        {"wait 224", 1, 224, true, true, 4, 2, false},
        {"accepted 96 while answering", 1, 96, true, true, 0, -1, true},
        {"accepted without answering", 0, 96, true, true, -1, -1, false},
        {"another target", 1, 96, false, true, -1, -1, false},
        {"before the answer", 1, 96, true, false, -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = OnSite([&c] {
            EnterIncoming(Page(0));
            if (c.sentFirst) {
                T3_AnswerIncomingCall(c.word);
                Slots();
                ASSERT_EQ(Requests().size(), 1u);
            }
            const uint32_t pairs = Posts(TRKAPP_POST_ADDRESS_PAIRS);
            const uint32_t statuses = Posts(TRKAPP_POST_CALL_STATUS);
            const T3_AckdFields k = Acknowledgement(c.reason, c.toCalled ? OwnAddress() : kOther);
            T3_OnAckIncoming(&k);
            Flush();
            EXPECT_EQ(Posts(TRKAPP_POST_ADDRESS_PAIRS), pairs + (c.notice >= 0 ? 1 : 0));
            if (c.notice >= 0) {
                EXPECT_EQ(LastWord(TRKAPP_POST_ADDRESS_PAIRS, 4), static_cast<uint32_t>(c.notice));
            }
            EXPECT_EQ(Posts(TRKAPP_POST_CALL_STATUS), statuses + (c.callStatus >= 0 ? 1 : 0));
            if (c.callStatus >= 0) {
                EXPECT_EQ(LastWord(TRKAPP_POST_CALL_STATUS, 8), static_cast<uint32_t>(c.callStatus));
            }
            EXPECT_EQ(T3_GetCallState(), c.ends ? T3_CS_INACTIVE : T3_CS_INCOMING);
            if (c.ends) {
                EXPECT_EQ(LastWord(TRKAPP_POST_ADDRESS_EVENT, 8), T3_IN_ADDR_ENDED);
                EXPECT_EQ(LastServiceEvent(), 10u);
            }
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// After a refusal the answer timer starts again: the call stays until it
// runs out (a refused answer is not answered again: auto-answer is off).
TEST(T3Incoming, RefusalRestartsTheAnswerTimer) {
    const auto r = OnSite([] {
        EnterIncoming(Page(0));
        T3_AnswerIncomingCall(0);
        Slots();
        WaitMs(AnswerMs() - 1000);
        const T3_AckdFields k = Acknowledgement(41, OwnAddress());
        T3_OnAckIncoming(&k);
        WaitMs(2000);
        Flush();
        EXPECT_EQ(T3_GetCallState(), T3_CS_INCOMING);
        WaitMs(AnswerMs() + kMargin);
        Flush();
        EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
        EXPECT_EQ(LastServiceEvent(), 8u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- grants

// An individual grant for the acknowledged page ends "Incoming" with the
// grant (voice: event 3, data: event 4) and no address event; a group
// voice grant while a data page is offered is offered as kind 3 instead; a
// data grant while a voice page is offered is ignored.
TEST(T3Incoming, GrantsEndTheStateOrAreOffered) {
    struct Case {
        const char* name;
        uint32_t offerKind;
        bool voice;
        uint8_t group;
        uint32_t state;
        uint32_t callerFlags;  // caller-address flag byte, or 0xFF: none posted
        size_t offers;
    };
    const Case cases[] = {
        {"voice page, individual voice grant", T3_OFFER_VOICE_CALL, true, 0, T3_CS_PAYLOAD, 0, 0},
        {"data page, individual data grant", T3_OFFER_DATA_CALL, false, 0, T3_CS_PAYLOAD, 8, 0},
        {"data page, group voice grant", T3_OFFER_DATA_CALL, true, 1, T3_CS_INCOMING, 0xFF, 1},
        {"voice page, individual data grant", T3_OFFER_VOICE_CALL, false, 0, T3_CS_INCOMING, 0xFF, 0},
        {"voice page, group voice grant", T3_OFFER_VOICE_CALL, true, 1, T3_CS_INCOMING, 0xFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = OnSite([&c] {
            EnterIncoming(Page(c.offerKind == T3_OFFER_VOICE_CALL ? 0 : 2), c.offerKind);
            const uint32_t callers = Posts(TRKAPP_POST_CALLER_ADDRESS);
            const uint32_t addressEvents = Posts(TRKAPP_POST_ADDRESS_EVENT);
            const T3_CallRecord g = Grant(c.group);
            if (c.voice) {
                T3_OnVoiceGrantIncoming(&g);
            } else {
                T3_OnDataGrantIncoming(&g);
            }
            Flush();
            EXPECT_EQ(T3_GetCallState(), c.state);
            EXPECT_EQ(Posts(TRKAPP_POST_ADDRESS_EVENT), addressEvents);
            EXPECT_EQ(g_offers.size(), c.offers);
            if (c.offers != 0) {
                EXPECT_EQ(T3_GetLastOfferKind(), T3_OFFER_VOICE_GRANT);
                EXPECT_EQ(g_offers[0], (Offer{0, kCaller}));
                ASSERT_NE(T3_GetHeldCallRecord(), nullptr);
                EXPECT_EQ(T3_GetHeldCallRecord()->target, g.target);
            }
            if (c.callerFlags == 0xFF) {
                EXPECT_EQ(Posts(TRKAPP_POST_CALLER_ADDRESS), callers);
                return;
            }
            uint8_t rec[TRKAPP_POST_MAX_SIZE] = {};
            EXPECT_EQ(Posts(TRKAPP_POST_CALLER_ADDRESS, rec), callers + 1);
            EXPECT_EQ(LastServiceEvent(), 4u);
            EXPECT_EQ(T3_GetIncomingFlags(), 0);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// ---------------------------------------------------------------- pages of the other kind

// A voice page while a data page is offered ends the data page (outcome 2,
// service event 10, call status 4) and offers the voice call (sub-kind 2
// for ambient listening); ambient listening with the site's individual
// voice offer off is refused with reason 0 instead. A data page while a
// voice page is offered is offered as kind 1, sub-kind 1.
TEST(T3Incoming, PageOfTheOtherKindReplacesTheOfferedOne) {
    struct Case {
        const char* name;
        uint32_t offered;
        uint8_t newKind;
        uint8_t ambient;
        bool offerFlag;     // site field of the individual voice offer
        std::vector<Offer> offers;
        uint32_t offerKind;
        std::vector<Ack> lastAcks;  // acknowledgements after the first
    };
    const Case cases[] = {
        {"voice over data", T3_OFFER_DATA_CALL, 0, 0, false, {{0, kOther}}, T3_OFFER_VOICE_CALL, {}},
        {"ambient voice over data, offer on", T3_OFFER_DATA_CALL, 0, 1, true, {{2, kOther}}, T3_OFFER_VOICE_CALL, {}},
        {"ambient voice over data, offer off", T3_OFFER_DATA_CALL, 0, 1, false, {}, T3_OFFER_DATA_CALL,
         {{0, kOther}}},
        {"data over voice", T3_OFFER_VOICE_CALL, 2, 0, false, {{1, kOther}}, T3_OFFER_DATA_CALL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = OnSite([&c] {
            ASSERT_EQ(T3_GetIndividualVoiceOffer(), c.offerFlag ? 1 : 0);
            EnterIncoming(Page(c.offered == T3_OFFER_VOICE_CALL ? 0 : 2), c.offered);
            ASSERT_EQ(g_acks.size(), 1u);
            const uint32_t statuses = Posts(TRKAPP_POST_CALL_STATUS);
            T3_AhoyFields page = Page(c.newKind, kOther);
            page.ambientListening = c.ambient;
            T3_OnAhoyIncoming(&page);
            Flush();
            EXPECT_EQ(g_outcomes, std::vector<uint32_t>{T3_CEV_ATTEMPT_ENDED});
            EXPECT_EQ(LastServiceEvent(), 10u);
            EXPECT_EQ(Posts(TRKAPP_POST_CALL_STATUS), statuses + 1);
            EXPECT_EQ(LastWord(TRKAPP_POST_CALL_STATUS, 8), 4u);
            EXPECT_EQ(T3_GetIncomingFlags(), 0);
            EXPECT_EQ(g_offers, c.offers);
            EXPECT_EQ(T3_GetLastOfferKind(), c.offerKind);
            EXPECT_EQ(std::vector<Ack>(g_acks.begin() + 1, g_acks.end()), c.lastAcks);
            if (c.offers.empty()) return;
            // Accepting the new offer pages it: alerted and acknowledged.
            const uint32_t alerts = Posts(TRKAPP_POST_INCOMING_CALL);
            T3_AcceptService(g_offerNumber);
            Flush();
            EXPECT_EQ(Posts(TRKAPP_POST_INCOMING_CALL), alerts + 1);
            EXPECT_EQ(g_acks.back(), (Ack{68, kOther}));
            EXPECT_TRUE(T3_IsIncomingPaged());
        }, VoiceOffer(c.offerFlag));
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// ---------------------------------------------------------------- cancel and reject

// The caller's cancel (kind 15) of a paged call is reported and
// acknowledged with 68; that acknowledgement ends the call (address code 6),
// also when it could not be sent, and no answer follows even once the
// answer timer has run out. Without a page the cancel is ignored.
TEST(T3Incoming, CallerCancelEndsThePagedCall) {
    for (const uint32_t l2 : {0u, 2u}) {
        SCOPED_TRACE(l2);
        const auto r = OnSite([l2] {
            EnterIncoming(Page(0));
            const T3_AhoyFields cancel = Page(15);
            const uint32_t statuses = Posts(TRKAPP_POST_CALL_STATUS);
            const uint32_t infos = Posts(TRKAPP_POST_CALL_INFO);
            g_l2Status = l2;
            T3_OnAhoyIncoming(&cancel);
            Flush();
            g_l2Status = 0;
            EXPECT_EQ(Posts(TRKAPP_POST_CALL_STATUS), statuses + 1);
            EXPECT_EQ(LastWord(TRKAPP_POST_CALL_STATUS, 8), 4u);
            EXPECT_GE(Posts(TRKAPP_POST_CALL_INFO), infos + 1);
            EXPECT_EQ(g_acks.back(), (Ack{68, kCaller}));
            EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
            EXPECT_EQ(LastWord(TRKAPP_POST_ADDRESS_EVENT, 8), T3_IN_ADDR_REFUSED_ANSWERING);
            WaitMs(AnswerMs() + T3_IN_SUPERVISION_MS + kMargin);
            Slots();
            EXPECT_TRUE(g_rand.empty());
            EXPECT_EQ(g_outcomes, std::vector<uint32_t>{T3_CEV_ATTEMPT_ENDED});

            // Not paged: nothing.
            T3_ForceCallStateForTest(T3_CS_INCOMING);
            const size_t acks = g_acks.size();
            T3_OnAhoyIncoming(&cancel);
            Flush();
            EXPECT_EQ(g_acks.size(), acks);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// Rejecting an offered page sends the reason (20 when busy) to the offer's
// source and ends the call with address code 1.
TEST(T3Incoming, RejectedOfferIsAcknowledgedWithTheReason) {
    for (const uint8_t busy : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(int(busy));
        const auto r = OnSite([busy] {
            EnterIncoming(Page(2), T3_OFFER_DATA_CALL);
            T3_AhoyFields voice = Page(0, kOther);
            T3_OnAhoyIncoming(&voice);
            Flush();
            ASSERT_EQ(g_offers.size(), 1u);
            T3_RejectService(g_offerNumber, busy);
            Flush();
            EXPECT_EQ(g_acks.back(), (Ack{static_cast<uint8_t>(busy != 0 ? 20 : 0), kOther}));
            EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
            EXPECT_EQ(LastWord(TRKAPP_POST_ADDRESS_EVENT, 8), T3_IN_ADDR_REFUSED);
            EXPECT_EQ(LastServiceEvent(), 10u);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

// A data page while the network refuses packet data is refused with reason
// 20 and call status 5; the voice call being paged goes on.
TEST(T3Incoming, DataPageRefusedByTheNetworkFlag) {
    std::string overlay = VoiceOffer(false);
    for (int row = 0; row < 4; ++row) overlay += "0x01820B[" + std::to_string(row) + "] = 0\n";
    const auto r = OnSite([] {
        ASSERT_NE(TRK_IsNetFlag57Set(), 0);
        EnterIncoming(Page(0));
        const uint32_t statuses = Posts(TRKAPP_POST_CALL_STATUS);
        const T3_AhoyFields data = Page(2, kOther);
        T3_OnAhoyIncoming(&data);
        Flush();
        EXPECT_EQ(g_acks.back(), (Ack{20, kOther}));
        EXPECT_EQ(Posts(TRKAPP_POST_CALL_STATUS), statuses + 1);
        EXPECT_EQ(LastWord(TRKAPP_POST_CALL_STATUS, 8), 5u);
        EXPECT_EQ(T3_GetCallState(), T3_CS_INCOMING);
        EXPECT_EQ(T3_GetIncomingFlags(), T3_IN_PAGED | T3_IN_ACKNOWLEDGED);
        EXPECT_TRUE(g_offers.empty());
    }, overlay);
    EXPECT_FALSE(r.fatal) << r.code;
}

// The other ends: the stop (address code 5, its completion called), the
// request cancel (1), and an answer whose random access is refused (busy:
// another access is outstanding; 1, after the current message).
uint32_t g_stopped = 0;
TEST(T3Incoming, StopCancelAndRefusedAnswerEndTheCall) {
    struct Case {
        const char* name;
        std::function<void()> act;
        uint32_t addressCode;
        uint32_t stopped;
    };
    const Case cases[] = {
        {"stop", [] { T3_StopIncoming([](uint32_t) { ++g_stopped; }); }, T3_IN_ADDR_ENDED, 1},
        {"cancel", [] { T3_CancelIncoming(); }, T3_IN_ADDR_REFUSED, 0},
        {"answer refused",
         [] {
             T3_RandomAccessFields other{};
             other.serviceKind = 4;
             T3_RandomAccess(&other, T3_SendResultIgnored);
             T3_AnswerIncomingCall(1);
             EXPECT_EQ(T3_GetCallState(), T3_CS_INCOMING);  // the busy answer comes later
         },
         T3_IN_ADDR_REFUSED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = OnSite([&c] {
            g_stopped = 0;
            EnterIncoming(Page(0));
            c.act();
            Flush();
            EXPECT_EQ(T3_GetCallState(), T3_CS_INACTIVE);
            EXPECT_EQ(LastWord(TRKAPP_POST_ADDRESS_EVENT, 8), c.addressCode);
            EXPECT_EQ(LastServiceEvent(), 10u);
            EXPECT_EQ(g_outcomes, std::vector<uint32_t>{T3_CEV_ATTEMPT_ENDED});
            EXPECT_EQ(g_stopped, c.stopped);
            EXPECT_EQ(T3_GetIncomingFlags(), 0);
            EXPECT_EQ(T3_GetIncomingAutoAnswer(), 1);
            // No timer of the ended call is left to act.
            WaitMs(AnswerMs() + T3_IN_SUPERVISION_MS + kMargin);
            Flush();
            EXPECT_EQ(g_outcomes.size(), 1u);
        });
        EXPECT_FALSE(r.fatal) << r.code;
    }
}

}  // namespace

}  // namespace t3_incoming_test
