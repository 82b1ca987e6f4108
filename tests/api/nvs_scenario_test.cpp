// The network voice service end to end in one boot, on the bearer
// configuration (trunked, network bearers allowed): the trunked application
// installs the service, a peer becomes bearer 1, an explicit request selects
// it (arbiter, hand-over, service start, join), and a group call runs
// through the installed operation table: dial, connection, a talk turn and
// the release. The call machine's trace lines are the record; a second run
// writes the same.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "api/nvs_audio_link.h"
#include "callproc/audio/cp_audio_routes.h"
#include "callproc/shutdown/cp_shutdown.h"
#include "storage/db_accessors.h"
#include "tests/api/nvs_support.h"
#include "tests/drivers/board_start.h"
#include "tests/system/os_queue_drop.h"
#include "tests/test_paths.h"
#include "tests/trunked_app/trkapp_config_support.h"
#include "tests/trunking/trk_fixture.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_options.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"

namespace nvs_scenario_test {

namespace {

using namespace nvstest;

// bearers.overlay without its base line: applied to the trunked
// configuration it is bearers.cfg.
std::string BearersOverlay() {
    std::ifstream in(std::string(RADIO_TESTS_DIR) + "/../../tools/codeplug/bearers.overlay");
    EXPECT_TRUE(in.good()) << "tools/codeplug/bearers.overlay";
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("base ", 0) == 0) continue;
        out += line + "\n";
    }
    return out;
}

// The trunked application's own protocol: it stops when asked (the
// hand-over) and says so.
void LocalStop(uint32_t) { TRKAPP_PostOptionsFinished(); }
const TRKAPP_RequestOps kLocalOps{};

// What one run saw.
struct Record {
    std::vector<std::string> trace;             // call-state lines, texts only
    std::vector<std::vector<uint32_t>> events;  // 0x1D5F {event, value, bearer}
    std::vector<uint32_t> cp_bearers;           // 0x183B bearer (profile 3)
    std::vector<uint32_t> voice_audio;          // 0x1CC6 flags
    std::vector<std::string> requests;          // the peer's requests, "METHOD path"
};

class Radio {
public:
    explicit Radio(Peer& peer) : peer_(peer) {}

    // The radio's queued work until quiet; what leaves it is recorded.
    void Pump() {
        for (int round = 0; round < 1000; ++round) {
            unsigned ran = drvtest::TakeMessages(OS_TASK_CP, [this](OS_Message* m) {
                if (m->number != NVS_MSG_CP_BEARER) return;
                uint32_t profile = 0, bearer = 0;
                std::memcpy(&profile, reinterpret_cast<uint8_t*>(m) + 8, 4);
                std::memcpy(&bearer, reinterpret_cast<uint8_t*>(m) + 12, 4);
                if (profile == 3) rec.cp_bearers.push_back(bearer);
            });
            PersThread::Run([&] {
                ran += drvtest::TakeMessages(OS_TASK_PERS, [this](OS_Message* m) {
                    const auto* b = reinterpret_cast<const uint8_t*>(m);
                    if (m->number == NVS_MSG_BEARER_INDICATION) rec.events.push_back({be::Get32(b + 12), be::Get32(b + 16), be::Get32(b + 20)});
                    if (m->number == CP_MSG_VOICE_AUDIO) rec.voice_audio.push_back(b[16]);
                    API_OfferMessage(m);
                });
                ran += drvtest::RunCalls(OS_TASK_BUSY_BEE);  // the API's longer work, deferred
            });
            spine::DropQueued(OS_TASK_MPT);
            peer_.Collect();
            for (const cw::Message& m : peer_.Take()) Keep(m);
            if (ran == 0) break;
        }
        for (const std::string& line : trace_.Texts()) rec.trace.push_back(line);
    }
    // The latest request for a path (kept until answered).
    cw::Message Latest(const std::string& method, const std::string& path) {
        for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
            if (Method(*it) == method && it->Path() == path) return *it;
        }
        ADD_FAILURE() << "no " << method << " " << path;
        return cw::Message{};
    }
    // The peer's answers and notifications, run by this pump.
    void Answer(const cw::Message& request, uint8_t code, const Bytes& payload = {},
                const std::string& location = "") {
        Inject(AnswerTo(request, code, payload, location));
    }
    void Notify(const cw::Message& request, uint32_t sequence, const Bytes& payload) {
        Inject(NotificationTo(request, next_id_++, sequence, payload));
    }
    void Pers(std::function<void()> f) {
        PersThread::Run(std::move(f));
        Pump();
    }
    void Trace() { trace_.Restart(); }

    Record rec;

private:
    void Inject(const cw::Message& m) {
        peer_.net.wire.Inject(nettest::Udp(kPeer, kPeerPort, kRadio, API_PORT, cw::Encode(m)));
        Pump();
    }
    static std::string Method(const cw::Message& m) {
        return m.code == cw::kGet ? "GET" : m.code == cw::kPost ? "POST" : m.code == cw::kPut ? "PUT" : "DELETE";
    }
    void Keep(const cw::Message& m) {
        for (uint16_t id : ids_) {
            if (id == m.id) return;  // a retransmission
        }
        ids_.push_back(m.id);
        kept_.push_back(m);
        rec.requests.push_back(Method(m) + " " + m.Path());
    }
    Peer& peer_;
    trktest::TraceReader trace_;
    std::vector<cw::Message> kept_;
    std::vector<uint16_t> ids_;
    uint16_t next_id_ = 0x7000;
};

bool Has(const std::vector<std::string>& all, const std::string& one) {
    for (const std::string& s : all) {
        if (s == one) return true;
    }
    return false;
}

Bytes Announce() {
    Bytes m(68, 0);
    *reinterpret_cast<OS_Message*>(m.data()) = OS_Message{68, 0x1439, OS_MSG_KIND_QUEUED};
    be::Put32(&m[12], kBearer);
    std::memcpy(&m[16], "radio_2", 7);
    m[67] = 1;
    return m;
}

// Steps 1 to 3: the trunked application runs its own protocol and names
// the local bearer; the peer becomes bearer 1 (event 1); 0x1C5B code 25
// for it acquires, hands over, starts the service with its options record
// and joins it at the peer; bearer 1 is current, the "CP task" told, the
// audio link open.
void SelectBearerOne(Radio& run) {
    PersThread::Run([] {
        boardstart::InitTaskQueue(OS_TASK_MAP27);
        boardstart::InitTaskQueue(OS_TASK_MPT);
        boardstart::InitTaskQueue(OS_TASK_BUSY_BEE);
        MAP27_ResetForTest();
        TRK_TraceResetForTest();
        TRK_ResetOptionsForTest();
        TRK_ChannelTableResetForTest();
        TRK_LoadNetworkRecord(trktest::kTier3Network);
        ResetParts();
        NVS_ControlResetForTest();
        SIG_ShutdownResetForTest();  // the service registers its shutdown hook afresh
        NVS_AudioLinkResetForTest();
        TRKAPP_PostsResetForTest();
        TRKAPP_ResetBindingForTest();
        CP_ArbiterResetForTest();
        CP_ArbiterInit();
        // Trace lines of the call machine: switch 1, console tracing,
        // whole lines.
        TRK_SetTraceSwitches(0x0002);
        TRK_SetOptionBitsD(0x04);
        TRK_SetTraceLengthLimit(TRK_TRACE_MAX_LINE);
        TRKAPP_StartRequest start{};
        be::Put32(start.bytes + TRKAPP_START_PROTOCOL_AT, 1);
        TRKAPP_StartBinding(&start, 0);
        TRKAPP_OptionsRecord own{};
        own.requestOps = static_cast<const void*>(&kLocalOps);
        own.stop = &LocalStop;
        TRKAPP_InstallOptions(&own);
        NVS_Init();
        API_SetTrunkedListName("local");
    });
    run.Trace();
    run.Pump();

    static Bytes announce;
    announce = Announce();
    run.Pers([] { NVS_OnBearerAnnounced(reinterpret_cast<OS_Message*>(announce.data())); });
    run.Answer(run.Latest("PUT", "p/v0/s4"), k204);
    run.Answer(run.Latest("GET", "p/v0/s2"), k205, Cat({Varint(3, 1), Varint(4, 5), Str(5, "net-a")}));
    run.Answer(run.Latest("GET", "p/v0/s1"), k205,
               Cat({Varint(3, 1), Varint(4, static_cast<uint64_t>(int64_t{-80})), Varint(5, 70), Varint(8, 40),
                    Str(9, "ok")}));
    EXPECT_TRUE(NVS_IsBearerUsable(kBearer));

    run.Pers([] { NVS_RequestBearerExplicit(kBearer, 0, 0); });
    EXPECT_EQ(TRKAPP_GetBindingState(), TRKAPP_BIND_RUNNING);
    EXPECT_EQ(TRKAPP_GetOptionsRecord()->stop.get(), &NVS_ServiceStop) << "the service's record installed";
    EXPECT_EQ(NVS_GetCallState(), NVS_CALL_IDLE);
    run.Answer(run.Latest("PUT", "p/v0/s4"), k204);

    EXPECT_EQ(API_GetCurrentSessionUnit(), kBearer);
    EXPECT_EQ(run.rec.cp_bearers, (std::vector<uint32_t>{kBearer}));
    EXPECT_TRUE(NVS_IsAudioLinkRegistered());
}

void StopAll() {
    PersThread::Run([] {
        NVS_OffersStop();
        NVS_OfferClientUnregister();
        NVS_TalkTimersStop();
        NVS_CallStopReports();
        NVS_MessagesStop();
        ResetParts();
        TRKAPP_ResetBindingForTest();
        NVS_ControlResetForTest();
        NVS_AudioLinkResetForTest();
        TRK_ResetOptionsForTest();
    });
}

Record Scenario() {
    static Record out;
    out = Record{};
    OnPeer([](Peer& peer) {
        Radio run(peer);
        SelectBearerOne(run);

        // 4. An outgoing group call through slot 0: the dial, 2.01 (set-up),
        // the session's 200 (connected).
        static Bytes request;
        request = CallRequest(kGroup, 0x40);
        run.Pers([] { TRKAPP_CallRequestOp0(request.data()); });
        run.Answer(run.Latest("POST", "p/v0/s3/dialler"), k201, {}, kSession);
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_SET_UP);
        const cw::Message session = run.Latest("GET", kSession);
        run.Answer(session, k205, Session(100));
        run.Answer(run.Latest("GET", std::string(kSession) + "/talker"), k205, {});
        run.Notify(session, 3, Session(200, 2));
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_CONNECTED);

        // 5. Talk through slot 18: the intent, then talk state 3.
        static uint32_t press;
        press = 0;
        run.Pers([] { TRKAPP_CallRequestOp18(&press); });
        run.Answer(run.Latest("PUT", "p/v0/s3/talk/intent"), k204);
        run.Notify(run.Latest("GET", "p/v0/s3/talk"), 5, Varint(1, 3));
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_TALKING);
        // The service start's flag 1, then the talking state's 0.
        EXPECT_EQ(run.rec.voice_audio, (std::vector<uint32_t>{1, 0}));

        // 6. The release through slot 3: the talk turn ends first (talk
        // state 1), then the membership is deleted; code 22.
        run.Pers([] { TRKAPP_CallRequestOp3(); });
        run.Answer(run.Latest("DELETE", "p/v0/s3/talk/intent"), k202);
        run.Notify(run.Latest("GET", "p/v0/s3/talk"), 6, Varint(1, 1));
        run.Answer(run.Latest("DELETE", std::string(kSession) + "/membership"), k202);
        EXPECT_EQ(NVS_GetCallState(), NVS_CALL_IDLE);

        out = run.rec;
        StopAll();
    });
    return out;
}

// The application's voice-session listener: the events it hears.
std::vector<std::pair<uint32_t, uint32_t>> g_session_events;
void SessionListener(uint32_t event, uint32_t unit) { g_session_events.push_back({event, unit}); }
void NoAnswer(uint32_t, uint32_t) {}

}  // namespace

// The configuration accessors with call processing in state 3 (the
// trunked channel's state the selection's flags are read in).
const DB_AccessorServices kServices = {
    [] { return uint32_t{3}; }, [] { return true; }, [] {},
    [](uint32_t, uint8_t*, uint32_t) { return false; }, [](uint32_t, const uint8_t*, uint32_t) {},
};

class NvsScenario : public trkapptest::TrunkedDbFixture {
protected:
    void SetUp() override {
        TrunkedDbFixture::SetUp();
        LoadTrunked(BearersOverlay());
        DB_SetAccessorServices(&kServices);
    }
    void TearDown() override {
        DB_SetAccessorServices(nullptr);
        DB_ResetAccessors();
        TrunkedDbFixture::TearDown();
    }
};

TEST_F(NvsScenario, BearerSelectedByTheApplicationCarriesACallTwiceAlike) {
    const Record first = Scenario();
    // Bearer 0 named, automatic selection available, bearer 1 complete, its
    // explicit selection started and done.
    using Event = std::vector<uint32_t>;
    EXPECT_EQ(first.events, (std::vector<Event>{{1, 1, 0}, {6, 1, 4}, {1, 1, 1}, {5, 1, 1}, {3, 1, 1}}));
    // The default membership (not joined), then the join.
    const std::vector<std::string> memberships = [&] {
        std::vector<std::string> m;
        for (const std::string& r : first.requests) {
            if (r == "PUT p/v0/s4") m.push_back(r);
        }
        return m;
    }();
    EXPECT_EQ(memberships.size(), 2u);
    EXPECT_TRUE(Has(first.requests, "DELETE p/v0/s3/sessions/12/membership"));
    EXPECT_EQ(first.trace, (std::vector<std::string>{"Inactive -> Outgoing", "Outgoing -> Payload",
                                                     "Payload -> Inactive"}));
    const Record second = Scenario();
    EXPECT_EQ(second.trace, first.trace);
    EXPECT_EQ(second.requests, first.requests);
}

// With the service installed: the application's status request (slot 8)
// is heard by its voice-session listener (1 on the send, then its end);
// the voice service parameter it gave (slot 17)
// is in force again when the next bearer change ends.
TEST_F(NvsScenario, StatusResultsReachTheSessionListenerAndABearerChangeRestoresTheParameter) {
    OnPeer([](Peer& peer) {
        Radio run(peer);
        SelectBearerOne(run);
        g_session_events.clear();
        PersThread::Run([] { API_AddSessionListener(&SessionListener); });

        static Bytes block;
        block = Bytes(NVS_STATUS_REQUEST_BYTES, 0);
        be::Put32(block.data(), 1);
        be::Put32(block.data() + 8, 44);
        block[54] = 5;
        be::Put32(block.data() + 60, 7);
        run.Pers([] { TRKAPP_CallRequestOp8(block.data()); });
        EXPECT_EQ(g_session_events, (std::vector<std::pair<uint32_t, uint32_t>>{{1, kBearer}}));
        EXPECT_EQ(NVS_StatusBusy(), 1u);
        // The peer refuses it (4.00: result 2, event 8): the send ends.
        run.Answer(run.Latest("POST", "p/v0/s7/messages/send"), k400);
        EXPECT_EQ(g_session_events, (std::vector<std::pair<uint32_t, uint32_t>>{{1, kBearer}, {8, kBearer}}));
        EXPECT_EQ(NVS_StatusBusy(), 0u);

        run.Pers([] { TRKAPP_CallRequestOp17(0x00050006); });
        EXPECT_FALSE(TRK_IsCallParamHighZero());
        EXPECT_EQ(TRK_GetCallParamLow(), 6u);
        PersThread::Run([] {
            TRK_SetCallParamHigh(0);  // the own protocol's value, meanwhile
            TRK_SetCallParamLow(1);
            NVS_AccessHook(NVS_ACCESS_RELEASE, NVS_KIND_EXPLICIT, &NoAnswer);
        });
        EXPECT_FALSE(TRK_IsCallParamHighZero());
        EXPECT_EQ(TRK_GetCallParamLow(), 6u);

        PersThread::Run([] { API_RemoveSessionListener(&SessionListener); });
        StopAll();
    });
}

}  // namespace nvs_scenario_test
