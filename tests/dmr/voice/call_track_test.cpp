// The conventional DMR voice call tracker on a running direct-mode session:
// voice LC delivered through layer 2's voice link-control handler, the call
// state and channel activity it sets, the call reports to the "PERS task",
// the client's hooks, the hang time on virtual time, the talkback
// destination and the radio's own transmissions.
#include "pers/pers_rxgate.h"
#include "dmr/voice/dmr_call_track.h"

#include <gtest/gtest.h>

#include <vector>

#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/voice/dmr_voice_tx.h"
#include "dmr_tier3/pdu/t3_lc.h"
#include "pers/pers_services.h"
#include "pers/pers_host.h"
#include "signalling/stun/sig_stun.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "tests/dmr/services/svc_support.h"

namespace call_track_test {

namespace {

using namespace svctest;

constexpr uint32_t kListed = 500;   // a group of the channel's group list
constexpr uint32_t kPeer = 55;
constexpr uint32_t kOther = 77;
constexpr uint32_t kAll = 0xFFFFFF;
constexpr uint8_t kGroupHangUnits = 20;  // callOption2
constexpr uint8_t kUnitHangUnits = 30;   // callOption1

// ---- what the "PERS task" and the client's hooks see

struct CallReport {
    uint32_t event, kind, urgency, from, to;
    bool operator==(const CallReport&) const = default;
};

std::vector<CallReport> TakeReports() {
    std::vector<CallReport> v;
    drvtest::TakeMessages(OS_TASK_PERS, [&v](OS_Message* m) {
        if (m->number != DMR_MSG_SIGNAL_INDICATION) return;
        const auto* b = reinterpret_cast<const uint8_t*>(m);
        EXPECT_EQ(m->length, DMR_SIGNAL_INDICATION_BYTES);
        v.push_back({be::Get32(b + 68), be::Get32(b + 20), be::Get32(b + 24), be::Get32(b + 60), be::Get32(b + 64)});
    });
    return v;
}

struct Hooked {
    std::vector<DMR_CallRecord> starts;
    std::vector<DMR_CallRecord> updates;
    std::vector<DMR_TxStatus> status;
    unsigned state_calls = 0;
};
Hooked& H() {
    static Hooked h;
    return h;
}

void InstallHooks() {
    H() = Hooked{};
    DMR_SvcClientRecord rec{};
    rec.word[0] = OS_FnToU32<DMR_CallRecordHook>([](const DMR_CallRecord* r) { H().starts.push_back(*r); });
    rec.word[1] = OS_FnToU32<DMR_CallRecordHook>([](const DMR_CallRecord* r) { H().updates.push_back(*r); });
    rec.word[2] = OS_FnToU32<DMR_TxStatusHook>([](const DMR_TxStatus* s) { H().status.push_back(*s); });
    rec.word[5] = OS_FnToU32<DMR_CallStateHook>([] { ++H().state_calls; });
    DMR_SvcPostClientRecord(&rec);
    RunCp();
}

std::vector<std::pair<uint8_t, uint8_t>> Status() {
    std::vector<std::pair<uint8_t, uint8_t>> v;
    for (const DMR_TxStatus& s : H().status) v.emplace_back(s.failed, s.ended);
    return v;
}

DMR_CallTrkStateForTest Trk() {
    DMR_CallTrkStateForTest s{};
    DMR_CallTrkGetStateForTest(&s);
    return s;
}

uint32_t Events(uint32_t type) { return PERS_RxGateGetStateForTest()->events[type]; }

// ---- the air: a voice LC as layer 2 hands it over

enum Burst : uint32_t { kHeader = 1, kTerminator = 2, kEmbedded = 12 };

void Lc(Burst burst, bool group, uint32_t source, uint32_t destination, uint8_t options = 0) {
    T3_LcVoiceFields f{};
    f.flco = group ? 0 : 3;
    f.serviceOptions = options;
    f.destination = destination;
    f.source = source;
    uint8_t* bytes = nullptr;
    T3_EncodeShortPdu46(&f, &bytes);
    ASSERT_NE(bytes, nullptr);
    UTIL_Pbuf* chain = UTIL_PbufAllocCopy(bytes, T3_LC_BYTES);
    OS_Free(bytes);
    DMR_L2CallVoiceLcHandler(burst == kTerminator ? 1 : 0, chain, kWordTs1, burst);
}

void PrivacyHeader(bool group, uint32_t destination) {
    const T3_PrivacyHeaderFields ph{group ? uint8_t{1} : uint8_t{0}, 1, 7, 0x11223344, 0x10, destination};
    uint8_t* bytes = nullptr;
    ASSERT_EQ(T3_EncodePrivacyHeader(&ph, &bytes), 1u);
    DMR_L2CallVoiceLcHandler(0, UTIL_PbufAllocCopy(bytes, T3_PRIVACY_HEADER_BYTES), kWordTs1, 0);
    OS_Free(bytes);
}

// A running direct-mode session: own 100, default group 200, group list
// {500}, hang times 3 s (individual) and 2 s (group); the hooks installed.
struct Session {
    Channel ch;
    Session() {
        svctest::Fresh();
        NV_ResetForTest();
        DMR_CallTrkResetForTest();
        PERS_SetAppRecordForTest(nullptr);
        ch.cfg().groupList[0] = kListed;
        ch.cfg().groupCount = 1;
        ch.cfg().callOption1 = kUnitHangUnits;
        ch.cfg().callOption2 = kGroupHangUnits;
        StartSession(ch);
        InstallHooks();
        TakeReports();
    }
    ~Session() {
        StopSession();
        NV_ResetForTest();
        PERS_SetAppRecordForTest(nullptr);
        DMR_SvcSetEmergencyFlag(0);
    }
};

// A group call to a listed group: state 1 with the activity of a call
// involving this radio, the call report twice (first, then other), event
// 14; embedded LC add nothing; the terminator gives state 3 and the group
// hang time, whose end returns to idle and tells the client.
TEST(DmrCallTrack, GroupCallToAListedGroupReportsTwiceAndHangsTheGroupTime) {
    const Result r = OnDsp([] {
        Session s;
        static const uint8_t app_record = 1;
        PERS_SetAppRecordForTest(&app_record);
        const uint32_t ev14 = Events(14);
        const uint32_t ev15 = Events(15);

        Lc(kHeader, true, kPeer, kListed);
        EXPECT_EQ(Trk().state, DMR_TRK_OURS);
        EXPECT_EQ(Trk().party, kPeer);
        EXPECT_EQ(DMR_SvcGetActivity()->state, DMR_ACT_OWN);
        EXPECT_EQ(DMR_SvcGetActivity()->owner, DMR_OWNER_VOICE);
        EXPECT_EQ(TakeReports(), (std::vector<CallReport>{{2, 2, 0, kPeer, kListed}, {0, 2, 0, kPeer, kListed}}));
        EXPECT_EQ(Events(14), ev14 + 1);

        Lc(kEmbedded, true, kPeer, kListed);
        EXPECT_TRUE(TakeReports().empty());
        EXPECT_EQ(Events(14), ev14 + 1);

        Lc(kTerminator, true, kPeer, kListed);
        EXPECT_EQ(Trk().state, DMR_TRK_HANG_OURS);
        EXPECT_EQ(DMR_SvcGetActivity()->state, DMR_ACT_OWN_CALL);
        EXPECT_EQ(Trk().hang_running, 1u);
        EXPECT_EQ(Trk().hang_ms, kGroupHangUnits * 100u);
        EXPECT_EQ(Trk().party, 0u);
        EXPECT_EQ(Events(15), ev15 + 1);
        EXPECT_EQ(PERS_RxGateGetStateForTest()->last_word, DMR_TRK_HANG_OURS * 4);
        EXPECT_EQ(H().state_calls, 1u);
        EXPECT_TRUE(TakeReports().empty());

        WaitMs(kGroupHangUnits * 100 - 100);
        EXPECT_EQ(Trk().state, DMR_TRK_HANG_OURS);
        WaitMs(200);
        EXPECT_EQ(Trk().state, DMR_TRK_IDLE);
        EXPECT_EQ(DMR_SvcGetActivity()->state, DMR_ACT_IDLE_BURST);
        EXPECT_EQ(Status(), (std::vector<std::pair<uint8_t, uint8_t>>{{0, 1}}));
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The report's call kind and urgency; calls for others and the stray
// all-call terminator.
TEST(DmrCallTrack, NewCallsByAddressAndServiceOptions) {
    const Result r = OnDsp([] {
        struct Case {
            const char* what;
            Burst burst;
            bool group;
            uint32_t from, to;
            uint8_t options;
            uint32_t state;
            std::vector<CallReport> reports;
        };
        const Case cases[] = {
            {"individual to us", kHeader, false, kPeer, kOwn, 0, DMR_TRK_OURS, {{2, 1, 0, kPeer, kOwn}}},
            {"emergency group", kHeader, true, kPeer, kGroup, 0x80, DMR_TRK_OURS,
             {{2, 2, 2, kPeer, kGroup}, {0, 2, 2, kPeer, kGroup}}},
            {"all call", kHeader, true, kPeer, kAll, 0, DMR_TRK_OURS, {{2, 3, 0, kPeer, kAll}, {0, 3, 0, kPeer, kAll}}},
            {"all-call terminator from idle", kTerminator, true, kPeer, kAll, 0, DMR_TRK_IDLE, {}},
            {"group terminator heard late", kTerminator, true, kPeer, kListed, 0, DMR_TRK_HANG_OURS,
             {{2, 2, 0, kPeer, kListed}, {0, 2, 0, kPeer, kListed}}},
            {"other group", kHeader, true, kPeer, 999, 0, DMR_TRK_OTHERS, {}},
            {"other radio", kTerminator, false, kPeer, kOther, 0, DMR_TRK_HANG_OTHERS, {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Session s;
            const uint32_t activity = DMR_SvcGetActivity()->state;
            const uint32_t events = Events(14) + Events(15);
            Lc(c.burst, c.group, c.from, c.to, c.options);
            EXPECT_EQ(Trk().state, c.state);
            EXPECT_EQ(TakeReports(), c.reports);
            if (c.state == DMR_TRK_IDLE) {
                EXPECT_EQ(DMR_SvcGetActivity()->state, activity);
                EXPECT_EQ(Trk().destination, 0u);
                EXPECT_EQ(Events(14) + Events(15), events);
            }
            if (c.options == 0x80) {
                EXPECT_EQ(Trk().priority, 4u);
            }
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The radio's own individual call heard back: state 3 and the call-start
// hook, no report. The reply (addresses swapped) continues the call and is
// reported as a later report; an LC of anyone else ends the call (the
// client told) and starts a new one.
TEST(DmrCallTrack, OwnCallHeardBackThenReplyContinuesAndAnotherCallStartsAnew) {
    const Result r = OnDsp([] {
        Session s;
        Lc(kHeader, false, kOwn, kPeer, 0x02);
        EXPECT_EQ(Trk().state, DMR_TRK_HANG_OURS);
        ASSERT_EQ(H().starts.size(), 1u);
        EXPECT_EQ(H().starts[0].channel, kChannel);
        EXPECT_EQ(H().starts[0].group, 0u);
        EXPECT_EQ(H().starts[0].address, kPeer);
        EXPECT_EQ(H().starts[0].priority, 2u);
        EXPECT_TRUE(TakeReports().empty());

        Lc(kHeader, false, kPeer, kOwn);
        EXPECT_EQ(Trk().state, DMR_TRK_OURS);
        EXPECT_EQ(Trk().talker, kOwn);  // the call is still the one this radio began
        EXPECT_EQ(TakeReports(), (std::vector<CallReport>{{0, 1, 0, kPeer, kOwn}}));
        EXPECT_TRUE(H().status.empty());
        Lc(kTerminator, false, kPeer, kOwn);
        EXPECT_EQ(Trk().state, DMR_TRK_HANG_OURS);
        EXPECT_EQ(Trk().hang_ms, kUnitHangUnits * 100u);
        const unsigned state_calls = H().state_calls;

        Lc(kHeader, false, kOther, kOwn);
        EXPECT_EQ(Status(), (std::vector<std::pair<uint8_t, uint8_t>>{{0, 0}}));
        EXPECT_EQ(H().state_calls, state_calls + 1);
        EXPECT_EQ(Trk().state, DMR_TRK_OURS);
        EXPECT_EQ(Trk().talker, kOther);
        EXPECT_EQ(Trk().hang_running, 0u);
        EXPECT_EQ(TakeReports(), (std::vector<CallReport>{{2, 1, 0, kOther, kOwn}}));
        // This radio's own reply continues the call without a report.
        Lc(kHeader, false, kOwn, kOther);
        EXPECT_EQ(Trk().state, DMR_TRK_OURS);
        EXPECT_EQ(Trk().talker, kOther);
        EXPECT_TRUE(TakeReports().empty());
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A new talker in a group call involving this radio is taken over and
// reported; a privacy header of the call keeps it, one of another kind of
// call ends the tracking.
TEST(DmrCallTrack, NewGroupTalkerIsReportedAndAForeignPrivacyHeaderEndsTheCall) {
    const Result r = OnDsp([] {
        Session s;
        Lc(kHeader, true, kPeer, kGroup);
        TakeReports();
        Lc(kHeader, true, kOther, kGroup);
        EXPECT_EQ(Trk().talker, kOther);
        EXPECT_EQ(TakeReports(), (std::vector<CallReport>{{0, 2, 0, kOther, kGroup}}));
        EXPECT_TRUE(H().status.empty());

        // The call's own privacy header (no privacy profile here: taken
        // without a key) keeps it; the privacy notification tells the
        // application the call is active again.
        const uint32_t ev14 = Events(14);
        PrivacyHeader(true, kGroup);
        EXPECT_EQ(Trk().state, DMR_TRK_OURS);
        EXPECT_EQ(Events(14), ev14 + 1);
        PrivacyHeader(false, kOwn);
        EXPECT_EQ(Trk().state, DMR_TRK_IDLE);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The talkback destination by call; during an emergency always the default
// group, recorded as this radio's own emergency transmission.
TEST(DmrCallTrack, TalkbackDestination) {
    const Result r = OnDsp([] {
        struct Case {
            const char* what;
            bool group;
            uint32_t from, to;
            bool emergency;
            uint8_t answer;
            uint32_t destination;
            uint8_t as_group;
        };
        const Case cases[] = {
            {"individual call", false, kPeer, kOwn, false, 1, kPeer, 0},
            {"own individual call", false, kOwn, kPeer, false, 1, kPeer, 0},
            {"group call", true, kPeer, kListed, false, 1, kListed, 1},
            {"all call", true, kPeer, kAll, false, 0, 0, 0},
            {"others' call", false, kPeer, kOther, false, 0, 0, 0},
            {"emergency, individual call", false, kPeer, kOwn, true, 1, kGroup, 1},
            {"emergency, all call", true, kPeer, kAll, true, 1, kGroup, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Session s;
            DMR_SvcSetEmergencyFlag(c.emergency ? 1 : 0);
            Lc(kHeader, c.group, c.from, c.to);
            uint32_t destination = 0;
            uint8_t group = 9;
            EXPECT_EQ(DMR_CallTrkTalkback(&destination, &group), c.answer);
            if (c.answer != 0) {
                EXPECT_EQ(destination, c.destination);
                EXPECT_EQ(group, c.as_group);
            }
            if (c.emergency) {
                EXPECT_EQ(Trk().own_destination, kGroup);
                EXPECT_EQ(Trk().own_source, kOwn);
                EXPECT_EQ(Trk().own_emergency, 4u);
            }
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A talkback started by a signalling request: planned with the individual
// hang time; the transmission takes it (call-start hook, mark used), its end
// hangs, and the hang's end closes the call. A talkback never transmitted
// ends with its hang (the client told it did not run). A failure is told
// to the client with the failed byte.
TEST(DmrCallTrack, OwnTransmissionsAndTalkbackRequests) {
    const Result r = OnDsp([] {
        Session s;
        DMR_CallTrkStartTalkback(kPeer);
        EXPECT_EQ(Trk().own_destination, kPeer);
        EXPECT_EQ(Trk().own_source, kOwn);
        EXPECT_EQ(Trk().talkback_mark, 1u);
        EXPECT_EQ(Trk().hang_ms, kUnitHangUnits * 100u);
        uint32_t destination = 0;
        uint8_t group = 9;
        EXPECT_EQ(DMR_CallTrkTalkback(&destination, &group), 1u);
        EXPECT_EQ(destination, kPeer);
        EXPECT_EQ(group, 0u);

        DMR_CallTrkTxEvent(0, 0);
        EXPECT_EQ(Trk().state, DMR_TRK_OURS);
        EXPECT_EQ(Trk().hang_running, 0u);
        EXPECT_EQ(Trk().talkback_mark, 2u);
        EXPECT_EQ(Trk().own_destination, 0u);
        ASSERT_EQ(H().starts.size(), 1u);
        EXPECT_EQ(H().starts[0].address, kPeer);
        DMR_CallTrkTxEnded(0);
        EXPECT_EQ(Trk().state, DMR_TRK_HANG_OURS);
        EXPECT_EQ(Trk().hang_ms, kUnitHangUnits * 100u);
        // The next press talks back to the same party: the update hook.
        DMR_CallTrkTxEvent(0, 0);
        ASSERT_EQ(H().updates.size(), 1u);
        EXPECT_EQ(H().updates[0].address, kPeer);
        DMR_CallTrkTxEnded(0);
        WaitMs(kUnitHangUnits * 100 + 100);
        EXPECT_EQ(Trk().state, DMR_TRK_IDLE);
        EXPECT_EQ(Trk().talkback_mark, 0u);
        EXPECT_EQ(Status(), (std::vector<std::pair<uint8_t, uint8_t>>{{0, 1}}));

        H().status.clear();
        const uint8_t record[20] = {0, 0, 0, 0, 0, 0, 0, kOther, 1};
        DMR_CallTrkPostPrepare(record);
        RunCp();
        EXPECT_EQ(Trk().own_destination, kOther);
        EXPECT_EQ(Trk().setup_answered, 1u);
        WaitMs(kUnitHangUnits * 100 + 100);
        EXPECT_EQ(Trk().own_destination, 0u);
        EXPECT_EQ(Status(), (std::vector<std::pair<uint8_t, uint8_t>>{{0, 0}}));

        // A plan dropped with destination 0 stops its hang time with it:
        // nothing is left to run out.
        H().status.clear();
        DMR_CallTrkPostPrepare(record);
        RunCp();
        EXPECT_EQ(Trk().hang_running, 1u);
        DMR_CallTrkPrepareTalkback(0, 0);
        EXPECT_EQ(Trk().own_destination, 0u);
        EXPECT_EQ(Trk().hang_running, 0u);
        WaitMs(kUnitHangUnits * 100 + 100);
        EXPECT_TRUE(Status().empty());

        H().status.clear();
        DMR_CallTrkOwnTxRecord(kOwn, kGroup, 1);
        DMR_CallTrkTxEvent(DMR_VTX_FAIL_BUSY, 1);
        EXPECT_EQ(Status(), (std::vector<std::pair<uint8_t, uint8_t>>{{1, 0}}));
        EXPECT_EQ(Trk().own_destination, 0u);
        EXPECT_EQ(Trk().state, DMR_TRK_IDLE);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Stunned, nothing heard is tracked; the session's stop forgets a call and
// its hang.
TEST(DmrCallTrack, StunnedRadioIgnoresEverythingAndTheStopForgetsTheCall) {
    const Result r = OnDsp([] {
        {
            Session s;
            Stun(true);
            Lc(kHeader, true, kPeer, kGroup);
            Lc(kHeader, false, kPeer, kOwn);
            DMR_L2CallVoiceLcHandler(1, nullptr, kWordTs1, 255);
            EXPECT_EQ(Trk().state, DMR_TRK_IDLE);
            EXPECT_TRUE(TakeReports().empty());
            EXPECT_TRUE(H().starts.empty());
            Stun(false);
            Lc(kHeader, true, kPeer, kGroup);
            EXPECT_EQ(Trk().state, DMR_TRK_OURS);
            TakeReports();
            // Reception lost with the call: its end, then the hang.
            DMR_L2CallVoiceLcHandler(1, nullptr, kWordTs1, 255);
            EXPECT_EQ(Trk().state, DMR_TRK_HANG_OURS);
            EXPECT_EQ(Trk().hang_running, 1u);
            // Dropping a talkback plan leaves a call's hang alone.
            DMR_CallTrkPrepareTalkback(0, 0);
            EXPECT_EQ(Trk().hang_running, 1u);
        }
        EXPECT_EQ(Trk().state, DMR_TRK_IDLE);
        EXPECT_EQ(Trk().hang_running, 0u);
        EXPECT_EQ(Trk().destination, 0u);
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace call_track_test
