// Network call offers: which offer of a bearer's call list is presented,
// offers on a bearer that is not current, and the radio's own call in the
// list.
#include "api/nvs_offers.h"

#include <gtest/gtest.h>

#include "system/os_heap.h"
#include "tests/api/nvs_support.h"

namespace nvs_offers_test {

namespace {

using namespace nvstest;

struct Offer {
    uint32_t id;
    uint32_t type;
    uint32_t called;
    uint8_t emergency;
    uint8_t priority;
    uint32_t revision = 1;
    uint32_t code = 2;
};

Bytes OfferRecord(const Offer& o) {
    Bytes r = Record(o.code, o.id, o.type, o.called);
    r[NVS_REC_EMERGENCY] = o.emergency;
    r[NVS_REC_PRIORITY] = o.priority;
    be::Put32(r.data() + NVS_REC_REVISION, o.revision);
    return r;
}

// The peer's call list of a bearer, as the peer layer hands it over.
void CallList(Peer& peer, const std::vector<Offer>& offers, uint32_t bearer = 1) {
    PersThread::Run([&] {
        auto* records = static_cast<uint8_t*>(OS_Malloc(static_cast<uint32_t>(offers.size()) * NVS_CALL_RECORD_BYTES + 1));
        for (size_t i = 0; i < offers.size(); ++i) {
            const Bytes r = OfferRecord(offers[i]);
            std::memcpy(records + i * NVS_CALL_RECORD_BYTES, r.data(), r.size());
        }
        NVS_OnCallList(bearer, records, static_cast<uint32_t>(offers.size()));
    });
    peer.Pump();
}

uint32_t OfferedCallId() {
    uint8_t record[NVS_CALL_RECORD_BYTES] = {};
    uint32_t bearer = 0;
    NVS_GetCall(&bearer, record);
    return be::Get32(record + NVS_REC_CALL_ID);
}

}  // namespace

class NvsOffers : public nvstest::NvsFixture {};

// The presented offer by priority: ties keep the earlier entry; an emergency
// call to the radio's own unit id (515) beats an emergency all-call (514),
// which beats any ordinary offer (at most 260: the own unit id at priority 3).
TEST_F(NvsOffers, PriorityPicksThePresentedOffer) {
    struct Row {
        const char* what;
        std::vector<Offer> offers;
        uint32_t presented;
    };
    const uint32_t own = 0;  // replaced by the radio's own id in the boot
    const std::vector<Row> rows = {
        {"equal priority", {{21, 5, 0xFFFFFF, 0, 2}, {22, 5, 0xFFFFFF, 0, 2}}, 21},
        {"higher priority later", {{21, 5, 0xFFFFFF, 0, 1}, {22, 5, 0xFFFFFF, 0, 2}}, 22},
        {"own unit emergency first", {{23, 2, own, 1, 0}, {24, 5, 0xFFFFFF, 1, 3}, {25, 2, own, 0, 3}}, 23},
        {"own unit emergency last", {{25, 2, own, 0, 3}, {24, 5, 0xFFFFFF, 1, 3}, {23, 2, own, 1, 0}}, 23},
        {"emergency all-call over ordinary", {{25, 2, own, 0, 3}, {26, 5, 0xFFFFFF, 0, 3}, {24, 5, 0xFFFFFF, 1, 0}}, 24},
        {"another unit is not for this radio", {{27, 2, 4242, 1, 3}, {21, 5, 0xFFFFFF, 0, 0}}, 21},
    };
    for (const Row& row : rows) {
        OnPeer([&row](Peer& peer) {
            StartService(peer);
            std::vector<Offer> offers = row.offers;
            for (Offer& o : offers) {
                if (o.type == 2 && o.called == 0) o.called = OwnId();
            }
            const uint32_t incoming = Posts(TRKAPP_POST_INCOMING_CALL);
            CallList(peer, offers);
            EXPECT_EQ(OfferedCallId(), row.presented) << row.what;
            EXPECT_EQ(Posts(TRKAPP_POST_INCOMING_CALL), incoming + 1) << row.what;
            EXPECT_FALSE(NVS_IsOfferHeld()) << row.what;
            StopService(peer);
        });
    }
}

// An offer on a bearer that is not current is answered 4 once; it is asked
// again 2000 ms after an answer that did not come, and when its revision
// changes, never while the answer is awaited or after it came.
TEST_F(NvsOffers, OfferOnAnotherBearerIsAnsweredOnce) {
    OnPeer([](Peer& peer) {
        StartService(peer);
        PersThread::Run([] { API_SetCurrentSessionUnitForTest(2); });
        const Offer offer{31, 5, 0xFFFFFF, 0, 1};
        CallList(peer, {offer});
        auto asked = peer.Take();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].Path(), "p/v0/s3/sessions/31/membership");
        NVS_Offer o{};
        ASSERT_TRUE(NVS_GetOffer(0, &o));
        EXPECT_EQ(o.state, NVS_OFFER_ASKED);
        EXPECT_EQ(o.value, NVS_ANSWER_NOT_HERE);

        peer.Wait(1500, 500);
        CallList(peer, {offer});
        for (const cw::Message& m : peer.Take()) EXPECT_EQ(m.id, asked[0].id) << "asked again too early";

        peer.Wait(600, 300);
        peer.Take();
        CallList(peer, {offer});
        const auto again = peer.Take();
        ASSERT_EQ(again.size(), 1u) << "the answer was lost: asked again";
        EXPECT_NE(again[0].id, asked[0].id);
        peer.Answer(again[0], k204);
        ASSERT_TRUE(NVS_GetOffer(0, &o));
        EXPECT_NE(o.state, NVS_OFFER_ASKED);

        peer.Wait(2100, 700);
        peer.Take();
        CallList(peer, {offer});
        EXPECT_TRUE(peer.Take().empty()) << "answered: not asked again";

        Offer changed = offer;
        changed.revision = 2;
        CallList(peer, {changed});
        const auto revised = peer.Take();
        ASSERT_EQ(revised.size(), 1u) << "a new revision is asked";
        EXPECT_EQ(revised[0].Path(), "p/v0/s3/sessions/31/membership");
        peer.Answer(revised[0], k204);
        StopService(peer);
    });
}

// An offer presented and answered: a call to the radio's own unit rings
// (the ringing answer to the peer) when the network presents unit calls so,
// else it is accepted at once; the application's accept sends the accept
// and the peer's 2.04 connects the call.
TEST_F(NvsOffers, PresentedOfferIsAnsweredAndConnects) {
    OnPeer([](Peer& peer) {
        StartService(peer);
        Events events;
        // The membership answers among the requests (the answered call's
        // session and talker are observed as well).
        auto answers = [&peer] {
            std::vector<cw::Message> puts;
            for (const cw::Message& m : peer.Take()) {
                if (m.code == cw::kPut) puts.push_back(m);
            }
            return puts;
        };
        CallList(peer, {{41, 2, OwnId(), 0, 1}});
        auto asked = answers();
        if (NVS_GetCallState() == NVS_CALL_OFFERED) {
            EXPECT_EQ(events.Take(), (std::pair<uint32_t, uint32_t>{1, 0}));  // offered
            ASSERT_EQ(asked.size(), 1u) << "the ringing answer";
            EXPECT_EQ(asked[0].Path(), "p/v0/s3/sessions/41/membership");
            peer.Answer(asked[0], k204);
            const uint8_t accept = 0;
            Op(peer, NVS_OpAnswerOffer, &accept);
            asked = answers();
        }
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_ANSWERING);
        if (asked.size() == 1) {
            EXPECT_EQ(asked[0].Path(), "p/v0/s3/sessions/41/membership");
            events.Take();
            peer.Answer(asked[0], k204);
            EXPECT_EQ(NVS_GetCallState(), NVS_CALL_CONNECTED);
            EXPECT_EQ(events.Take().second, TRK_IsNetField94988Set() != 0 ? 7u : 4u);
            EXPECT_EQ(NVS_GetQueueOwner(), 0u);
        } else {
            ADD_FAILURE() << "the accept: " << asked.size() << " membership requests";
        }
        StopService(peer);
    });
}

// The radio's own running call in the list is marked handled and never
// presented.
TEST_F(NvsOffers, OwnCallIsNeverPresented) {
    OnPeer([](Peer& peer) {
        StartService(peer);
        Dial(peer, 100);
        peer.Take();
        ASSERT_EQ(NVS_GetCallState(), NVS_CALL_SET_UP);
        const uint32_t incoming = Posts(TRKAPP_POST_INCOMING_CALL);
        CallList(peer, {{kCallId, 5, 0xFFFFFF, 1, 3, 1, 5}});
        NVS_Offer o{};
        ASSERT_TRUE(NVS_GetOffer(0, &o));
        EXPECT_EQ(o.state, NVS_OFFER_HANDLED);
        EXPECT_FALSE(NVS_IsOfferHeld());
        EXPECT_EQ(Posts(TRKAPP_POST_INCOMING_CALL), incoming);
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_SET_UP);
        EXPECT_TRUE(peer.Take().empty());
        StopService(peer);
    });
}

}  // namespace nvs_offers_test
