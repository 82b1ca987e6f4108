// Shared set-up of the network voice service tests: the trunked
// configuration (selection 0, the Tier III network) as database 1, the API
// booted with the peer of slot 1 as network bearer 1, the service's parts
// started with a test configuration, and the call reports, operations and
// application notifications as the tests drive and read them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/nvs_call.h"
#include "api/nvs_control.h"
#include "api/nvs_lists.h"
#include "api/nvs_messages.h"
#include "api/nvs_offers.h"
#include "api/nvs_queue.h"
#include "api/nvs_select.h"
#include "callproc/arbiter/cp_arbiter.h"
#include "api/api_peer_voice.h"
#include "system/be_bytes.h"
#include "tests/api/api_peer_support.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"

namespace nvstest {

using namespace peertest;

constexpr uint32_t kCallId = 12;
constexpr uint32_t kGroup = 9;
constexpr const char* kSession = "p/v0/s3/sessions/12";

inline NVS_Config TestConfig() {
    NVS_Config c{};
    c.loaded = 1;
    c.hang_time_s = 2;
    c.talk_timer_count = 10;
    c.status_a = 98;
    c.status_b = 99;
    c.talk_over_unit = 1;
    c.talk_over_group = 0;
    c.talk_over_emergency = 1;
    return c;
}

class NvsFixture : public trktest::TrunkedDbFixture {};

// Every part back to its power-up state (their timers deleted: done at the
// end of each boot, so that none outlives it).
inline void ResetParts() {
    NVS_CallResetForTest();
    NVS_OffersResetForTest();
    NVS_ListsResetForTest();
    NVS_MessagesResetForTest();
    NVS_QueueResetForTest();
    NVS_SelectResetForTest();
    TRKAPP_EventsResetForTest();
}

// The parts of the service as the service start sets them up, bearer 1
// current with status 3 and talking allowed on it.
inline void StartService(Peer& peer, const NVS_Config& config = TestConfig()) {
    PersThread::Run([&] {
        TRK_ChannelTableResetForTest();
        TRK_LoadNetworkRecord(trktest::kTier3Network);
        ResetParts();
        TRKAPP_PostsResetForTest();
        NVS_SetConfigForTest(&config);
        API_PostVoiceClientStart();
        CP_ArbiterResetForTest();
        CP_ArbiterInit();
        API_SetCurrentSessionUnitForTest(1);
        NVS_OnBearerStatus(1, 1, 3, "net", 5, 0);
        NVS_TalkTimersStart();
        NVS_SetTalkAllowed(1, 1);
        NVS_CallStart();
        NVS_OffersStart();
        NVS_OfferClientRegister();
        NVS_MessagesStart();
    });
    peer.Pump();
}

inline void StopService(Peer& peer) {
    PersThread::Run([] {
        NVS_OffersStop();
        NVS_OfferClientUnregister();
        NVS_TalkTimersStop();
        NVS_CallStopReports();
        NVS_MessagesStop();
    });
    peer.Pump();
    PersThread::Run(ResetParts);
}

inline uint32_t OwnId() { return TRK_GetOwnAddress().value; }

// The trunked call request: descriptor {1, 0, id}, call flags.
inline Bytes CallRequest(uint32_t id, uint16_t flags) {
    Bytes r(NVS_CALL_REQUEST_BYTES, 0);
    be::Put32(r.data(), 1);
    be::Put32(r.data() + 8, id);
    be::Put16(r.data() + NVS_DESCRIPTOR_BYTES, flags);
    return r;
}

inline Bytes Record(uint32_t code, uint32_t call_id = kCallId, uint32_t called_type = 1, uint32_t called_id = kGroup) {
    Bytes r(NVS_CALL_RECORD_BYTES, 0);
    be::Put32(r.data() + NVS_REC_CALL_ID, call_id);
    be::Put32(r.data() + NVS_REC_CALLED_TYPE, called_type);
    be::Put32(r.data() + NVS_REC_CALLED_ID, called_id);
    be::Put32(r.data() + NVS_REC_CODE, code);
    return r;
}

inline void Report(Peer& peer, const Bytes& record, uint32_t bearer = 1) {
    PersThread::Run([&] { NVS_OnCallReport(bearer, record.data()); });
    peer.Pump();
}

inline void Op(Peer& peer, uint32_t (*op)(const void*), const void* arg) {
    PersThread::Run([&] { op(arg); });
    peer.Pump();
}
inline void Talk(Peer& peer, uint32_t value) { Op(peer, NVS_OpTalk, &value); }

// Service events posted to the application: how many since the last look
// and the last one.
class Events {
public:
    std::pair<uint32_t, uint32_t> Take() {
        uint8_t r[TRKAPP_SERVICE_EVENT_SIZE] = {};
        const uint32_t n = TRKAPP_PostsOfKindForTest(TRKAPP_POST_SERVICE_EVENT, r);
        const uint32_t fresh = n - seen_;
        seen_ = n;
        return {fresh, be::Get32(r)};
    }

private:
    uint32_t seen_ = 0;
};

inline uint32_t Posts(TRKAPP_PostKind kind) { return TRKAPP_PostsOfKindForTest(kind, nullptr); }

inline Bytes Party(const std::string& address) { return Str(3, address); }
// A session of the peer: SIP status, call state byte 1.
inline Bytes Session(uint32_t status, uint32_t revision = 1) {
    return Cat({Varint(1, status), Varint(2, 1), Len(3, Party("dmr-unit:7")), Len(4, Party("dmr-group:9")),
                Varint(5, 2), Varint(6, 1), Varint(8, revision)});
}

// An outgoing group call to 9: the dial answered with ".../sessions/12",
// the session answered with status, the talker with nobody talking.
inline void Dial(Peer& peer, uint32_t status) {
    const Bytes request = CallRequest(kGroup, 0x40);
    Op(peer, NVS_OpCall, request.data());
    const cw::Message post = peer.One();
    EXPECT_EQ(post.code, cw::kPost);
    EXPECT_EQ(post.Path(), "p/v0/s3/dialler");
    peer.Answer(post, k201, {}, kSession);
    const auto observed = peer.Take();
    ASSERT_EQ(observed.size(), 2u);
    peer.Answer(observed[0], k205, Session(status));
    peer.Answer(observed[1], k205, Varint(4, 1));
}

// The requests to the peer since the last look as "METHOD path", each
// once (retransmissions left out).
class Fresh {
public:
    std::vector<std::string> Take(Peer& peer) {
        std::vector<std::string> out;
        for (const cw::Message& m : peer.Take()) {
            bool again = false;
            for (uint16_t id : ids_) again = again || id == m.id;
            if (again) continue;
            ids_.push_back(m.id);
            const char* method = m.code == cw::kGet    ? "GET"
                                 : m.code == cw::kPost ? "POST"
                                 : m.code == cw::kPut  ? "PUT"
                                                       : "DELETE";
            out.push_back(std::string(method) + " " + m.Path());
        }
        return out;
    }

private:
    std::vector<uint16_t> ids_;
};

// The requests to the peer since the last look as "METHOD path".
inline std::vector<std::string> Requests(Peer& peer) {
    std::vector<std::string> out;
    for (const cw::Message& m : peer.Take()) {
        const char* method = m.code == cw::kGet ? "GET" : m.code == cw::kPost ? "POST" : m.code == cw::kPut ? "PUT" : "DELETE";
        out.push_back(std::string(method) + " " + m.Path());
    }
    return out;
}

}  // namespace nvstest
