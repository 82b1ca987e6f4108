// The trunked call views: the records sent at call end by phase and reason,
// the records held back while a low-priority owner holds the resource, the
// incoming call's record with its two trailing fields, the network view's
// indication type, the outcome view and the API call records with their
// radio events.
#include "trunked_app/trkapp_callviews.h"

#include <gtest/gtest.h>

#include <utility>

#include <string>
#include <vector>

#include "callproc/arbiter/cp_arbiter.h"
#include "mmi/api_call_record.h"
#include "pers/pers_requests.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tests/trunked_app/trkapp_app_support.h"
#include "tests/trunking/trk_support.h"
#include "storage/db_accessors.h"
#include "trunked_app/dial/trkapp_number_display.h"
#include "trunked_app/trkapp_procedure.h"
#include "trunked_app/standin_trkapp_view_links.h"
#include "trunked_app/trkapp_alerts.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_handles.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_posts.h"
#include "trunked_app/trkapp_requests.h"
#include "trunked_app/trkapp_terminal.h"

namespace trkapp_callviews_test {

namespace {

using perstest::Bytes;

std::vector<Bytes> Drain() { return trkapptest::DrainPers(); }

// The arbiter owned at a priority (a client of this test).
void OwnAt(uint32_t priority) {
    static CP_ArbiterClient client{};
    CP_ArbiterRegister(
        &client, [](uint32_t*) {}, [](uint32_t*) {}, [](uint32_t*) {}, 0);
    CP_ArbiterRequest(&client, priority);
    Drain();
    ASSERT_EQ(CP_ArbiterGetOwnerPriority(), priority);
}

// Another owner (id 7) holds the PERS pending token while this lives: a
// pending-kind radio event frees it and that owner takes it, so the call
// views (owner 0) find it held and report. The token goes back to owner 0
// at the end (the PERS state outlives the test).
struct TokenHeldByAnother {
    static void TakeFor(uint32_t owner) {
        const PERS_RadioEvent pending{1, 5, 0};
        PERS_SendRadioEvent(6, 2, &pending, 0, 0);
        uint8_t taken = 0;
        EXPECT_EQ(PERS_TakePendingFlag(owner, &taken), 1);
        Drain();
    }
    TokenHeldByAnother() { TakeFor(7); }
    ~TokenHeldByAnother() { TakeFor(0); }
};

// A 68-byte incoming call block.
Bytes IncomingCall(uint8_t kind_byte, uint32_t call_kind, uint16_t flags, uint8_t options, uint8_t byte67) {
    Bytes b(TRKAPP_INCOMING_CALL_SIZE, 0);
    b[0] = kind_byte;
    b[1] = 7;
    be::Put32(b.data() + 4, call_kind);
    be::Put32(b.data() + 8, 1);
    be::Put32(b.data() + 12, 0x0C0123);
    be::Put16(b.data() + 64, flags);
    b[66] = options;
    b[67] = byte67;
    return b;
}

class TrkappCallViews : public trkapptest::TrunkedAppFixture {
protected:
    static void Run(void (*body)()) {
        static void (*s_body)();
        s_body = body;
        perstest::WithStore([] {
            CP_ArbiterResetForTest();
            TRKAPP_RequestsResetForTest();
            TRKAPP_EventsResetForTest();
            TRKAPP_AlertsResetForTest();
            TRKAPP_CallViewsResetForTest();
            TRKAPP_ViewLinksResetForTest();
            TRKAPP_ClearCallFlags(0xFF);
            TRKAPP_SetCallPhase(0);
            Drain();
            s_body();
            TRKAPP_StopAlertChannels();
            TRKAPP_EventsResetForTest();
            // The next boot starts a new heap: the timers are forgotten.
            TRKAPP_AlertsResetForTest();
        });
    }
};

TEST_F(TrkappCallViews, CallEndByPhaseAndReason) {
    struct Case {
        uint32_t phase;
        uint32_t reason;
        uint16_t number;  // the call view record (0: none)
        uint32_t a12, b16;
        uint16_t small;   // the small view that follows (0: none)
        uint8_t small12, small13;
    };
    const Case cases[] = {
        {3, 14, 0x2C21, 3, 0, 0x2C28, 0, 14},
        {4, 15, 0x2C21, 5, 1, 0x2C28, 0, 15},
        {4, 10, 0x2C21, 3, 1, 0x2C28, 1, 10},
        {4, 9, 0x2C21, 3, 1, 0, 0, 0},
        {2, 20, 0x2C1F, 18, 0, 0x2C26, 1, 20},
        {2, 17, 0x2C1F, 15, 0, 0x2C26, 0, 17},
        {2, 40, 0x2C1F, 11, 0, 0x2C26, 1, 40},
        {1, 10, 0x2C20, 5, 0, 0, 0, 0},
        {1, 12, 0x2C20, 3, 0, 0, 0, 0},
        {1, 13, 0x2C20, 4, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " reason " << c.reason);
        static Case s_case;
        s_case = c;
        Run([] {
            TRKAPP_SetCallPhase(s_case.phase);
            TRKAPP_ShowCallEnd(s_case.reason);
            EXPECT_EQ(TRKAPP_GetCallPhase(), 0u);
            const auto all = Drain();
            const auto views = perstest::Numbered(all, s_case.number);
            ASSERT_EQ(views.size(), 1u);
            const Bytes& v = views[0];
            EXPECT_EQ(v.size(), s_case.number == 0x2C21 ? 276u : 280u);
            EXPECT_EQ(v[8], 4) << "the list model's node";
            EXPECT_EQ(be::Get32(v.data() + 12), s_case.a12);
            EXPECT_EQ(be::Get32(v.data() + 16), s_case.b16);
            if (s_case.small != 0) {
                const auto small = perstest::Numbered(all, s_case.small);
                ASSERT_EQ(small.size(), 1u);
                EXPECT_EQ(small[0].size(), 16u);
                EXPECT_EQ(small[0][12], s_case.small12);
                EXPECT_EQ(small[0][13], s_case.small13);
            }
            for (uint16_t n : {0x2C26, 0x2C28}) {
                if (n != s_case.small) {
                    EXPECT_TRUE(perstest::Numbered(all, n).empty()) << n;
                }
            }
        });
    }
}

TEST_F(TrkappCallViews, PhaseZeroEndsAnswerTheRequester) {
    Run([] {
        TRKAPP_ShowCallEnd(16);
        TRKAPP_ShowCallEnd(22);
        TRKAPP_ShowCallEnd(9);
        std::vector<uint32_t> codes;
        for (const Bytes& m : perstest::Numbered(Drain(), PERS_MSG_1C4A)) codes.push_back(be::Get32(m.data() + 12));
        EXPECT_EQ(codes, (std::vector<uint32_t>{10, 30}));
    });
}

TEST_F(TrkappCallViews, LowPriorityOwnerHoldsTheViewsBackButNotTheOfferAndItsEnd) {
    Run([] {
        OwnAt(5);
        TRKAPP_ShowIncomingCall(IncomingCall(0, 2, 0, 0, 0).data());
        EXPECT_EQ(TRKAPP_GetCallPhase(), 1u);
        TRKAPP_ShowCallConnected();
        TRKAPP_ShowCallEnd(14);
        auto all = Drain();
        for (uint16_t n : {0x2C1F, 0x2C20, 0x2C21, 0x2C26, 0x2C28}) {
            EXPECT_TRUE(perstest::Numbered(all, n).empty()) << std::hex << n;
        }
        // The offer and the phase-1 end record are always sent, and say who
        // holds the resource (+272 = 3).
        TRKAPP_ShowCallOffer();
        EXPECT_EQ(TRKAPP_GetCallPhase(), 2u);
        all = Drain();
        auto offers = perstest::Numbered(all, 0x2C1F);
        ASSERT_EQ(offers.size(), 1u);
        EXPECT_EQ(be::Get32(offers[0].data() + 12), 1u);
        EXPECT_EQ(be::Get32(offers[0].data() + 16), 1u);
        EXPECT_EQ(be::Get32(offers[0].data() + 272), 3u);
        // So is the offer's end, its state record (reason 17: state 15),
        // which takes the offered call's picture away; the outcome view
        // that follows it stays held back.
        TRKAPP_ShowCallEnd(17);
        all = Drain();
        const auto ends = perstest::Numbered(all, 0x2C1F);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(be::Get32(ends[0].data() + 12), 15u);
        EXPECT_EQ(be::Get32(ends[0].data() + 272), 3u);
        EXPECT_TRUE(perstest::Numbered(all, 0x2C26).empty());
        TRKAPP_SetCallPhase(1);
        TRKAPP_ShowCallEnd(10);
        all = Drain();
        ASSERT_EQ(perstest::Numbered(all, 0x2C20).size(), 1u);
    });
}

// The party 0x0C0123 (prefix 96, ident 291) as the number display gives it
// in the test's dialling plan: the number the user would dial, not the
// packed value "786723".
std::string PartyDigits() {
    char text[16] = "";
    TRKAPP_AddressToDigitText(TRK_PackedAddress{1, 0x0C0123}, 1, text, sizeof text);
    return text[0] != '\0' ? text : "096-0291";
}

TEST_F(TrkappCallViews, IncomingCallRecordCarriesItsTrailingFields) {
    Run([] {
        // Flags bit 6 (attribute bit 5) and bit 11 (urgency 1); options bit 0.
        const uint16_t flags = (1u << 6) | (1u << 11);
        TRKAPP_SetAlertChannelConfigForTest(0, 0, 0, 1);
        TRKAPP_InitAlertChannels();
        TRKAPP_RegisterArbiterClient(0);  // the kind byte asks the arbiter
        TRKAPP_ShowIncomingCall(IncomingCall(1, 1, flags, 1, 0x5A).data());
        const auto views = perstest::Numbered(Drain(), 0x2C20);
        ASSERT_EQ(views.size(), 1u);
        const Bytes& v = views[0];
        ASSERT_EQ(v.size(), TRKAPP_INCOMING_VIEW_SIZE) << "room for +300 and +316";
        EXPECT_EQ(perstest::Msg(v)->length, TRKAPP_INCOMING_VIEW_SIZE) << "and the length says so";
        EXPECT_EQ(be::Get32(v.data() + 300), 0u);
        EXPECT_EQ(v[316], 0x5A);
        EXPECT_EQ(be::Get32(v.data() + 12), 1u) << "options bit 0: kind 1";
        EXPECT_EQ(be::Get32(v.data() + 20), 0u) << "view kind 1 with its address text";
        EXPECT_EQ(be::Get32(v.data() + 24), 1u);
        EXPECT_EQ(be::Get32(v.data() + 28), 0x0C0123u);
        EXPECT_EQ(be::Get32(v.data() + 40), 1u) << "no second party";
        EXPECT_EQ(be::Get16(v.data() + 264), (1u << 0) | (1u << 5) | (1u << 14));
        EXPECT_EQ(v[195], PartyDigits().size()) << "the address as text";
        EXPECT_TRUE(TRKAPP_IsAlertChannelActive()) << "urgency 1 starts channel 0";
        EXPECT_TRUE(TRKAPP_HasCallAttributeBit0());
        EXPECT_EQ(TRKAPP_GetViewKind(), 1u);
        // A kind-1 call whose address gives no text shows as kind 2.
        TRKAPP_ViewLinksAnswersForTest()->formatFails = 1;
        TRKAPP_SetCallPhase(0);
        TRKAPP_ShowIncomingCall(IncomingCall(0, 1, 0, 0, 0).data());
        const auto again = perstest::Numbered(Drain(), 0x2C20);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(be::Get32(again[0].data() + 20), 3u);
        EXPECT_EQ(TRKAPP_GetViewKind(), 2u);
        // Call flags mask 1: nothing happens.
        TRKAPP_SetCallFlags(1);
        TRKAPP_ShowIncomingCall(IncomingCall(0, 1, 0, 0, 0).data());
        EXPECT_TRUE(perstest::Numbered(Drain(), 0x2C20).empty());
    });
}

TEST_F(TrkappCallViews, ViewCodeOfEachViewKind) {
    Run([] {
        // Kind 6 shows as an address without a name; kinds above 7 as none.
        const std::pair<uint32_t, uint32_t> cases[] = {{0, 5}, {2, 3}, {3, 2}, {4, 1}, {5, 1},
                                                       {6, 3}, {7, 6}, {8, 5}, {200, 5}};
        for (auto [kind, code] : cases) {
            SCOPED_TRACE(kind);
            TRKAPP_SetCallPhase(0);
            TRKAPP_ShowIncomingCall(IncomingCall(0, kind, 0, 0, 0).data());
            const auto views = perstest::Numbered(Drain(), 0x2C20);
            ASSERT_EQ(views.size(), 1u);
            EXPECT_EQ(be::Get32(views[0].data() + 20), code);
        }
    });
}

TEST_F(TrkappCallViews, NetworkViewIndicationType) {
    struct Case {
        uint32_t type;
        uint32_t value;
        bool reported;
    };
    const Case cases[] = {{0, 3, false}, {1, 0, false}, {2, 1, false}, {3, 2, false}, {4, 4, false}, {5, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Configure("0x018211[0..1] = " + std::to_string(c.type) + "\n");
        static Case s_case;
        s_case = c;
        Run([] {
            TRKAPP_SetCallPhase(3);
            TRKAPP_SendNetworkView(1);
            EXPECT_EQ(TRKAPP_GetCallPhase(), 0u);
            const auto views = perstest::Numbered(Drain(), 0x2C2B);
            ASSERT_EQ(views.size(), 1u);
            EXPECT_EQ(views[0].size(), 32u);
            EXPECT_EQ(views[0][12], 1);
            EXPECT_EQ(be::Get32(views[0].data() + 16), s_case.value);
            EXPECT_EQ(perstest::Reported(295), s_case.reported);
        });
    }
}

TEST_F(TrkappCallViews, OutcomeViewQuietCodes) {
    Run([] {
        const std::pair<uint32_t, uint8_t> cases[] = {{14, 0}, {15, 0}, {17, 0}, {18, 0}, {19, 0},
                                                      {5, 1},  {16, 1}, {20, 1}};
        for (auto [code, flag] : cases) {
            SCOPED_TRACE(code);
            TRKAPP_SendOutcomeView(code);
            const auto views = perstest::Numbered(Drain(), 0x2C26);
            ASSERT_EQ(views.size(), 1u);
            EXPECT_EQ(views[0][12], flag);
            EXPECT_EQ(views[0][13], code);
        }
    });
}

// The radio events (kind, sub-code, value) sent.
std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> RadioEvents(const std::vector<Bytes>& all) {
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> out;
    for (const Bytes& m : perstest::Numbered(all, PERS_MSG_RADIO_EVENT)) {
        out.emplace_back(be::Get32(m.data() + 12), be::Get32(m.data() + 16), be::Get32(m.data() + 20));
    }
    return out;
}

TEST_F(TrkappCallViews, CallRecordsAndRadioEvents) {
    Run([] {
        // A state record of a view: +12 the state, call block from +16
        // (its address pair at +8: the view's party at +24 and +28, after
        // the view code at +20), flags at +264, class at +268.
        Bytes view(280, 0);
        be::Put32(view.data() + 12, 6);
        be::Put32(view.data() + 20, 3);  // view code: an address without a name
        be::Put32(view.data() + 24, 1);
        be::Put32(view.data() + 28, 0x0C0123);
        be::Put16(view.data() + 264, 0x20);
        be::Put32(view.data() + 268, 4);
        SYSERR_ResetForTest();
        const TokenHeldByAnother held;
        TRKAPP_RecordCallState(view.data());
        auto all = Drain();
        EXPECT_TRUE(perstest::Reported(310)) << "token held by another owner: reported, the record sent anyway";
        const auto records = perstest::Numbered(all, PERS_MSG_CALL_RECORD);
        ASSERT_EQ(records.size(), 1u);
        API_CallRecord r{};
        std::memcpy(r.raw, records[0].data() + 12, sizeof r.raw);
        EXPECT_EQ(callrec::Word(r, callrec::kClass), 4u) << "flag 0x20 without 0x10";
        EXPECT_EQ(callrec::Word(r, callrec::kState), 6u);
        EXPECT_EQ(callrec::Word(r, callrec::kRecordType), 4u);
        EXPECT_EQ(callrec::Half(r, callrec::kUnitField), 0xFFFEu);
        EXPECT_EQ(callrec::Word(r, callrec::kOtherParty + 4), 0x0C0123u);
        EXPECT_EQ(callrec::Text61(r), PartyDigits());
            EXPECT_STRNE(callrec::Text61(r), "786723") << "not the packed value";
        EXPECT_EQ(RadioEvents(all), (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{7, 18, 0}}));

        // Outcomes: 1 and 2 first send (1, 5) when a record is pending.
        Bytes outcome(280, 0);
        be::Put32(outcome.data() + 12, 3);
        TRKAPP_RecordCallOutcome(outcome.data());
        all = Drain();
        EXPECT_EQ(perstest::Numbered(all, PERS_MSG_CALL_RECORD).size(), 1u);
        EXPECT_EQ(RadioEvents(all), (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{7, 20, 0}}));

        // Events take a record but send none; event 5 -> (1, 5, 9), 4 -> nothing.
        Bytes event(276, 0);
        be::Put32(event.data() + 12, 5);
        TRKAPP_RecordCallEvent(event.data());
        be::Put32(event.data() + 12, 4);
        TRKAPP_RecordCallEvent(event.data());
        all = Drain();
        EXPECT_TRUE(perstest::Numbered(all, PERS_MSG_CALL_RECORD).empty());
        EXPECT_EQ(RadioEvents(all), (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{1, 5, 9}}));
        // With a record pending an outcome of 1 first sends (1, 5, 8) for its
        // end flag: that call is over, and the new call gets a record of its
        // own (trunked form, call state 1) before its (5, 0).
        be::Put32(outcome.data() + 12, 1);
        outcome[16] = 1;
        TRKAPP_RecordCallOutcome(outcome.data());
        all = Drain();
        const auto next = perstest::Numbered(all, PERS_MSG_CALL_RECORD);
        ASSERT_EQ(next.size(), 1u);
        std::memcpy(r.raw, next[0].data() + 12, sizeof r.raw);
        EXPECT_EQ(callrec::Form(r), 1u);
        EXPECT_EQ(callrec::State(r), 1u);
        EXPECT_EQ(RadioEvents(all), (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{1, 5, 8}, {5, 0, 0}}));
    });
}

// The records the MMI shows a trunked call from: a call that is up (an
// incoming call's outcome 1 or 2, also while it waits for its answer in
// phase 1, an offer's state 1..3) is of the trunked form 1 with the call
// state 1; the party's texts carry their present bytes and flag word A says
// the party is known. Records of ended calls keep form 0 and their state.
TEST_F(TrkappCallViews, CallRecordsOfACallThatIsUpAreShownByTheMmi) {
    Run([] {
        struct Case {
            bool outcome;
            uint32_t value;
            uint32_t form, state;
            uint32_t phase = 0;
        };
        // An incoming call waiting for its answer (phase 1) is up too: the
        // MMI shows it and answers it.
        const Case cases[] = {{true, 1, 1, 1},  {true, 2, 1, 1},  {true, 3, 0, 3},    {true, 5, 0, 5},
                              {false, 1, 1, 1}, {false, 3, 1, 1}, {false, 6, 0, 6},   {false, 12, 0, 12},
                              {true, 1, 1, 1, 1}, {true, 2, 1, 1, 1}, {false, 3, 1, 1, 1}, {false, 1, 1, 1, 4}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (c.outcome ? "outcome " : "state ") << c.value << " phase " << c.phase);
            TRKAPP_CallViewsResetForTest();
            TRKAPP_SetCallPhase(c.phase);
            Bytes view(280, 0);
            be::Put32(view.data() + 12, c.value);
            be::Put32(view.data() + 20, 3);
            be::Put32(view.data() + 24, 1);
            be::Put32(view.data() + 28, 0x0C0123);
            if (c.outcome) {
                TRKAPP_RecordCallOutcome(view.data());
            } else {
                TRKAPP_RecordCallState(view.data());
            }
            const auto records = perstest::Numbered(Drain(), PERS_MSG_CALL_RECORD);
            ASSERT_EQ(records.size(), 1u);
            API_CallRecord r{};
            std::memcpy(r.raw, records[0].data() + 12, sizeof r.raw);
            EXPECT_EQ(callrec::Form(r), c.form);
            EXPECT_EQ(callrec::State(r), c.state);
            if (c.outcome) continue;
            // The state record's party: its name (here its number) at 61
            // and its number at 113 and 297, each with its length before it.
            EXPECT_EQ(callrec::Text61(r), PartyDigits());
            EXPECT_STRNE(callrec::Text61(r), "786723") << "not the packed value";
            EXPECT_EQ(r.raw[callrec::kText61 - 1], PartyDigits().size());
            EXPECT_EQ(r.raw[callrec::kText113 - 1], std::strlen(callrec::Text113(r)));
            EXPECT_NE(r.raw[callrec::kText113 - 1], 0u);
            EXPECT_STREQ(callrec::NumberText(r), callrec::Text113(r));
            EXPECT_EQ(callrec::NumberLen(r), std::strlen(callrec::NumberText(r)));
            EXPECT_TRUE(callrec::FlagABit(r, 6)) << "the party is known";
        }
        // The call connecting (event 2) or ending (event 3) sends no
        // further record: the one the MMI has is already of the call-up form.
        const uint32_t ends[] = {2, 3};
        for (uint32_t end : ends) {
            SCOPED_TRACE(end);
            TRKAPP_CallViewsResetForTest();
            TRKAPP_SetCallPhase(1);
            Bytes view(280, 0);
            be::Put32(view.data() + 12, 1);
            be::Put32(view.data() + 16, 1);
            be::Put32(view.data() + 20, 0x0C0123);
            TRKAPP_RecordCallOutcome(view.data());
            ASSERT_EQ(perstest::Numbered(Drain(), PERS_MSG_CALL_RECORD).size(), 1u);
            TRKAPP_SetCallPhase(3);
            Bytes event(276, 0);
            be::Put32(event.data() + 12, end);
            TRKAPP_RecordCallEvent(event.data());
            EXPECT_TRUE(perstest::Numbered(Drain(), PERS_MSG_CALL_RECORD).empty());
        }
        TRKAPP_SetCallPhase(0);
    });
}

TEST_F(TrkappCallViews, PrivacyPairOfARecord) {
    Run([] {
        struct Case {
            uint8_t codeplug_found;
            uint8_t list_found;
            uint16_t flags;
            bool list_asked;
        };
        // The codeplug's pair first; then, for a call with flag 0x20, the list
        // layer's; otherwise the options' defaults.
        const Case cases[] = {{1, 0, 0x20, false}, {0, 1, 0x20, true}, {0, 1, 0, false}};
        for (const Case& c : cases) {
            TRKAPP_ViewLinksAnswersForTest()->codeplugFound = c.codeplug_found;
            TRKAPP_ViewLinksAnswersForTest()->listFound = c.list_found;
            STANDIN_Reset();
            Bytes view(280, 0);
            be::Put32(view.data() + 12, 2);
            be::Put16(view.data() + 264, c.flags);
            TRKAPP_RecordCallState(view.data());
            Drain();
            EXPECT_EQ(STANDIN_Count("TRKAPP_LookupCodeplugPair"), 1u);
            EXPECT_EQ(STANDIN_Count("TRKAPP_ListLookupAddress"), c.list_asked ? 1u : 0u);
        }
    });
}

// A 200-byte call info block: u32 +0, party pair at +4, flags at +12, info
// kind at +16, its bytes from +20.
// The call info record as the trunking layers post it (TRK_NotifyCallInfo):
// u32 at +0, the call flags at +4, the party's address pair at +8 (format
// 1, value 0x0C0123: prefix 96, ident 291), the info kind at +16.
Bytes CallInfo(uint32_t first, uint16_t flags, uint32_t kind, uint8_t byte20) {
    Bytes b(TRKAPP_CALL_INFO_SIZE, 0);
    be::Put32(b.data(), first);
    be::Put16(b.data() + 4, flags);
    be::Put32(b.data() + 8, 1);
    be::Put32(b.data() + 12, 0x0C0123);
    be::Put32(b.data() + 16, kind);
    b[20] = byte20;
    return b;
}

// The last message the terminal got: (type, last byte), {0, 0} when none.
std::pair<uint8_t, uint8_t> LastToTerminal() {
    uint32_t n = 0;
    const uint8_t* b = TRKAPP_LastTerminalBytesForTest(&n);
    return n == 0 ? std::pair<uint8_t, uint8_t>{0, 0} : std::pair<uint8_t, uint8_t>{b[0], b[n - 1]};
}

void TerminalListens() {
    boardstart::InitTaskQueue(OS_TASK_MAP27);
    TRKAPP_TerminalResetForTest();
    TRKAPP_SetTerminalLinkUpForTest(true);
}

TEST_F(TrkappCallViews, CallInfoTellsTheMmiTheListsAndTheTerminal) {
    Run([] {
        STANDIN_Reset();
        TerminalListens();
        TRKAPP_ShowCallInfo(CallInfo(0, 1u << 7, 2, 0x33).data());
        const auto all = Drain();
        const auto notices = perstest::Numbered(all, 0x1D5E);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].size(), 56u);
        EXPECT_EQ(notices[0][12], 0x33);
        EXPECT_EQ(be::Get32(notices[0].data() + 48), 3u) << "flags bit 7: urgency 3";
        EXPECT_EQ(be::Get16(notices[0].data() + 52), 0xFFFEu);
        const auto views = perstest::Numbered(all, 0x2C29);
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0].size(), 224u);
        EXPECT_EQ(views[0][16], 1) << "first word 0";
        EXPECT_EQ(be::Get32(views[0].data() + 20), 2u);
        EXPECT_EQ(views[0][24], 0x33);
        EXPECT_EQ(be::Get32(views[0].data() + 208), 4u) << "flags bit 7";
        // The party's address, unpacked: format 1, prefix 96, ident 291.
        EXPECT_EQ(be::Get32(views[0].data() + 8), 1u);
        EXPECT_EQ(be::Get16(views[0].data() + 12), 96u);
        EXPECT_EQ(be::Get16(views[0].data() + 14), 291u);
        EXPECT_EQ(LastToTerminal(), (std::pair<uint8_t, uint8_t>{0x80, 0x33})) << "0x80 with the byte";
        EXPECT_EQ(STANDIN_Count("TRKAPP_ListRaiseCallCounter"), 1u);
        // Kind 1: the MMI text request 0x1D5C and the text in the view.
        TRKAPP_ShowCallInfo(CallInfo(1, 0, 1, 'h').data());
        const auto again = Drain();
        ASSERT_EQ(perstest::Numbered(again, 0x1D5C).size(), 1u);
        EXPECT_EQ(perstest::Numbered(again, 0x1D5C)[0].size(), 172u);
        ASSERT_EQ(perstest::Numbered(again, 0x2C29).size(), 1u);
        EXPECT_EQ(perstest::Numbered(again, 0x2C29)[0][16], 0);
        TRKAPP_TerminalResetForTest();
    });
}

TEST_F(TrkappCallViews, PeerEventSendsARecordEvenWhenTheTokenIsHeld) {
    Run([] {
        STANDIN_Reset();
        SYSERR_ResetForTest();
        TerminalListens();
        const TokenHeldByAnother held;
        Bytes e(TRKAPP_PEER_EVENT_SIZE, 0);
        e[0] = 1;
        be::Put32(e.data() + 4, 1);
        be::Put32(e.data() + 8, 0x0C0123);
        TRKAPP_ShowPeerEvent(e.data());
        const auto all = Drain();
        EXPECT_TRUE(perstest::Reported(2050));
        const auto records = perstest::Numbered(all, PERS_MSG_CALL_RECORD);
        ASSERT_EQ(records.size(), 1u);
        API_CallRecord r{};
        std::memcpy(r.raw, records[0].data() + 12, sizeof r.raw);
        EXPECT_EQ(callrec::Word(r, callrec::kClass), 17u);
        EXPECT_EQ(callrec::Word(r, callrec::kKind), 2u);
        EXPECT_EQ(callrec::Word(r, callrec::kDirection), 6u);
        EXPECT_EQ(RadioEvents(all), (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{3, 12, 0}}));
        EXPECT_EQ(LastToTerminal(), (std::pair<uint8_t, uint8_t>{0x80, 126})) << "a peer event: code 126";
        EXPECT_EQ(perstest::Numbered(all, 0x1D5E).size(), 1u);
        TRKAPP_TerminalResetForTest();
    });
}

TEST_F(TrkappCallViews, TextViewOnlyForACallWithAttributeBit5) {
    Run([] {
        // A 52-byte text: text from +0, text flag +32, sender at +36, flags
        // +44, coding +48.
        auto text = [](uint8_t flag, uint32_t value, uint32_t coding) {
            Bytes b(TRKAPP_TEXT_MESSAGE_SIZE, 0);
            std::memcpy(b.data(), "hello", 5);
            b[32] = flag;
            be::Put32(b.data() + 36, 1);
            be::Put32(b.data() + 40, value);
            be::Put32(b.data() + 48, coding);
            return b;
        };
        TRKAPP_ShowTextMessage(text(1, 5, 3).data());
        EXPECT_TRUE(perstest::Numbered(Drain(), 0x2C22).empty()) << "no call with attribute bit 5";
        // A call whose flags have bit 6 (attribute bit 5), kind byte 0.
        TRKAPP_ShowIncomingCall(IncomingCall(0, 2, 1u << 6, 0, 0).data());
        Drain();
        STANDIN_Reset();
        // The terminal hears each text message.
        boardstart::InitTaskQueue(OS_TASK_MAP27);
        TRKAPP_TerminalResetForTest();
        TRKAPP_SetTerminalLinkUpForTest(true);
        TRKAPP_ShowTextMessage(text(1, 5, 3).data());
        auto views = perstest::Numbered(Drain(), 0x2C22);
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0].size(), 172u);
        EXPECT_EQ(views[0][28], 5);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(views[0].data() + 29), 5), "hello");
        EXPECT_EQ(views[0][167], 1);
        // Coding 1 with the text flag: the terminal hears, no view.
        TRKAPP_ShowTextMessage(text(1, 5, 1).data());
        EXPECT_TRUE(perstest::Numbered(Drain(), 0x2C22).empty());
        // Address 0: no text in the view.
        TRKAPP_ShowTextMessage(text(0, 0, 3).data());
        views = perstest::Numbered(Drain(), 0x2C22);
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0][28], 0);
        EXPECT_EQ(TRKAPP_TerminalSentCountForTest(), 3u);
        TRKAPP_TerminalResetForTest();
    });
}

TEST_F(TrkappCallViews, IdentityReportWithAndWithoutProviderSlot22) {
    Run([] {
        struct Case {
            bool slot22;
            uint32_t coding;
        };
        for (const Case c : {Case{false, 255}, Case{true, 0}}) {
            SCOPED_TRACE(c.slot22);
            static uint32_t s_named;
            s_named = 0;
            static const TRKAPP_RequestOps kWith = [] {
                TRKAPP_RequestOps o{};
                o.op[22] = [](const void*) -> uint32_t { return ++s_named, 0; };
                return o;
            }();
            static const TRKAPP_RequestOps kWithout{};
            TRKAPP_ResetBindingForTest();
            TRKAPP_OptionsRecord r{};
            r.requestOps = static_cast<const void*>(c.slot22 ? &kWith : &kWithout);
            TRKAPP_BindRecordForTest(&r);
            TRKAPP_SendIdentityReport(1, 0);
            const auto reports = perstest::Numbered(Drain(), 0x1D4B);
            ASSERT_EQ(reports.size(), 1u);
            const Bytes& m = reports[0];
            ASSERT_EQ(m.size(), 52u);
            EXPECT_EQ(m[8], 8);
            EXPECT_EQ(m[10], 8);
            EXPECT_EQ(m[12], 1) << "outcome";
            EXPECT_LE(m[15], 32);
            EXPECT_EQ(be::Get32(m.data() + 48), c.coding);
            if (!c.slot22) {
                EXPECT_EQ(m[13], 0);
                EXPECT_EQ(m[14], 0);
            }
            EXPECT_EQ(s_named, c.slot22 ? 1u : 0u) << "slot 22 is given the name";
        }
        TRKAPP_ResetBindingForTest();
    });
}

}  // namespace

}  // namespace trkapp_callviews_test
