// The conventional DMR voice transmitter on a running direct-mode session:
// layer 2's voice start and stop are recorded (and complete inside the
// call, as layer 2 may), the request sender's sends are recorded, the call
// tracker and the call set-up are the real ones.
#include "dmr/voice/dmr_voice_tx.h"

#include <gtest/gtest.h>

#include <vector>

#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_machine.h"
#include "dmr/voice/dmr_call_setup.h"
#include "callproc/core/cp_services.h"
#include "dmr/voice/dmr_call_track.h"
#include "dmr/voice/dmr_privacy.h"
#include "dmr/voice/dmr_privacy_store.h"
#include "storage/nv_store.h"
#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_lc.h"
#include "drivers/audio_route.h"
#include "system/be_bytes.h"
#include "tests/dmr/services/send_recorder.h"
#include "tests/dmr/services/svc_support.h"

namespace voice_tx_test {

namespace {

using namespace svctest;

constexpr uint32_t kPeer = 55;
constexpr uint8_t kHeaders = 3;  // callOption3: voice LC headers before voice

// ---- layer 2's voice transmission, recorded

struct L2Tx {
    struct Start {
        uint16_t headers;
        std::vector<uint8_t> lc;
        bool with_pi;
        std::vector<uint8_t> pi;
        uint32_t bursts;
        uint32_t user;
    };
    std::vector<Start> starts;
    std::vector<uint32_t> stops;  // user words
    uint32_t start_status = DMR_L2_STATUS_DONE;
};
L2Tx& L2() {
    static L2Tx t;
    return t;
}

void RecordStartTx(uint16_t headers, UTIL_Pbuf* lc, UTIL_Pbuf* pi, uint32_t burst_count, DMR_L2Completion* done,
                   uint32_t user) {
    L2Tx::Start s{headers, {}, pi != nullptr, {}, burst_count, user};
    if (lc != nullptr) {
        s.lc.resize(UTIL_PbufLength(lc));
        UTIL_PbufCopyOut(lc, s.lc.data(), static_cast<uint32_t>(s.lc.size()), 0);
        UTIL_PbufFreeChain(lc);
    }
    if (pi != nullptr) {
        s.pi.resize(UTIL_PbufLength(pi));
        UTIL_PbufCopyOut(pi, s.pi.data(), static_cast<uint32_t>(s.pi.size()), 0);
        UTIL_PbufFreeChain(pi);
    }
    L2().starts.push_back(s);
    done(static_cast<uint16_t>(user), 0, 0, L2().start_status);  // inside the call
}

void RecordStopTx(DMR_L2Completion* done, uint32_t user) {
    L2().stops.push_back(user);
    done(static_cast<uint16_t>(user), 0, 0, DMR_L2_STATUS_DONE);
}

// A status-data transaction of the data services under way.
void DataTransaction() {
    auto* value = static_cast<uint16_t*>(OS_Calloc(1, 2));
    auto* message = static_cast<uint8_t*>(OS_Calloc(1, DMR_DATA_MESSAGE_BYTES));
    DMR_SvcDataRecord record{};
    record.kind = DMR_DATA_STATUS;
    record.data = reinterpret_cast<const uint8_t*>(value);
    record.destination = kPeer;
    DMR_SvcEncodeDataRecord(5, &record, message);
    DMR_SvcDataRequest(reinterpret_cast<const OS_Message*>(message));
    OS_Free(message);
    OS_Free(value);
    ASSERT_EQ(DMR_SvcDataBusy(), 1u);
}

// What the client's transmit-status hook heard.
std::vector<DMR_TxStatus>& Status() {
    static std::vector<DMR_TxStatus> v;
    return v;
}
void OnTxStatus(const DMR_TxStatus* s) { Status().push_back(*s); }

DMR_VoiceTxStateForTest State() {
    DMR_VoiceTxStateForTest s{};
    DMR_VoiceTxGetStateForTest(&s);
    return s;
}

// A session on a direct-mode channel; `setup_mode` 1: individual calls need
// the unit-to-unit set-up.
void Session(Channel& ch, uint8_t setup_mode = 0) {
    Fresh();
    CP_TxAccessResetForTest();
    CP_TxMachineResetForTest();
    ch.cfg().callOption3 = kHeaders;
    ch.cfg().personalityFlag2 = setup_mode;
    StartSession(ch);
    // The identities the decoders check received CSBKs against.
    T3_IdentityRecord id{};
    id.ownId = kOwn;
    id.primaryGroup = kGroup;
    T3_SetOwnIdentities(&id, nullptr);
    T3_SetAddressCheckHook(T3_AddressCheck);
    sendrec::Install(0x31);
    auto* ops = const_cast<DMR_L2Ops*>(DMR_L2CurrentOps());
    ops->start_tx = RecordStartTx;
    ops->stop_tx = RecordStopTx;
    L2() = L2Tx{};
    Status().clear();
    DMR_SvcClientRecord client{};
    client.word[2] = OS_FnToU32(OnTxStatus);
    DMR_SvcPostClientRecord(&client);
    RunCp();
    SYSERR_ResetForTest();
}

// The LC layer 2 was given, decoded.
T3_LcVoiceFields Lc(const std::vector<uint8_t>& bytes) {
    T3_LcVoiceFields f{};
    if (bytes.size() < T3_LC_BYTES) return f;
    f.flco = bytes[0] & 0x3F;
    f.fid = bytes[1];
    f.serviceOptions = bytes[2];
    f.destination = static_cast<uint32_t>(bytes[3]) << 16 | bytes[4] << 8 | bytes[5];
    f.source = static_cast<uint32_t>(bytes[6]) << 16 | bytes[7] << 8 | bytes[8];
    return f;
}

// The UU_V_Req CSBKs sent, by target.
std::vector<uint32_t> Requests() {
    std::vector<uint32_t> v;
    for (const sendrec::Sent& s : sendrec::SentLog()) {
        if (s.bytes.size() >= 12 && (s.bytes[0] & 0x3F) == 0x04) v.push_back(T3_GetBits(s.bytes.data(), 12, 33, 24));
    }
    return v;
}

// The events the transmit machine received: it is started and kept in its
// starting state, where events 1 and 2 are reported as invalid with the
// event number.
std::vector<uint32_t> MachineEvents() {
    std::vector<uint32_t> v;
    for (unsigned i = 0; i < SYSERR_RecentCount(); ++i) {
        if (SYSERR_RecentAt(i)->code == CP_TXM_ERR_INVALID) v.push_back(SYSERR_RecentAt(i)->aux2);
    }
    return v;
}

// A group call to the default group: the LC, layer 2's start with the
// headers count, two bursts and the channel word; the start and the end
// reach call processing's transmit machine as its events 1 and 2 (the
// machine is never started from here), the release stops layer 2 and the
// tracker hears the transmission and its end.
TEST(VoiceTx, GroupCallStartsAndStopsLayer2) {
    const Result r = OnDsp([] {
        Channel ch;
        Session(ch);
        CP_TxMachineStart();  // the machine waits in its starting state
        SYSERR_ResetForTest();
        CP_TxMachineInfo before{};
        CP_TxGetMachineInfoForTest(&before);

        DMR_VoiceTxStart();
        ASSERT_EQ(L2().starts.size(), 1u);
        const L2Tx::Start& s = L2().starts[0];
        EXPECT_EQ(s.headers, kHeaders);
        EXPECT_EQ(s.bursts, 2u);
        EXPECT_EQ(s.user, kWordTs1);
        EXPECT_FALSE(s.with_pi);
        const T3_LcVoiceFields lc = Lc(s.lc);
        EXPECT_EQ(lc.flco, 0u);
        EXPECT_EQ(lc.fid, 0u);
        EXPECT_EQ(lc.serviceOptions, 0u);
        EXPECT_EQ(lc.destination, kGroup);
        EXPECT_EQ(lc.source, kOwn);
        EXPECT_EQ(State().state, DMR_VTX_PREPARING);  // the start result is posted
        RunCp();
        EXPECT_EQ(State().state, DMR_VTX_TRANSMITTING);
        EXPECT_EQ(DMR_CallTrkGetState(), DMR_TRK_OURS);
        EXPECT_EQ(State().has_lc_chain, 0u);  // layer 2's now

        DMR_VoiceTxStop();
        EXPECT_EQ(L2().stops, (std::vector<uint32_t>{kWordTs1}));
        EXPECT_EQ(State().state, DMR_VTX_STOP_REQUESTED);
        RunCp();
        EXPECT_EQ(State().state, DMR_VTX_IDLE);
        EXPECT_EQ(DMR_CallTrkGetState(), DMR_TRK_HANG_OURS);
        EXPECT_EQ(MachineEvents(), (std::vector<uint32_t>{CP_TXM_EV_START_TX, CP_TXM_EV_STOP_TX}));
        CP_TxMachineInfo after{};
        CP_TxGetMachineInfoForTest(&after);
        EXPECT_EQ(after.state, before.state);
        EXPECT_EQ(CP_TxGetErrorMask(), 0u);
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The service options of the LC: the broadcast bit for a group call to all
// units, the emergency bit while the emergency flag is set.
TEST(VoiceTx, ServiceOptionsOfTheLc) {
    const Result r = OnDsp([] {
        const struct {
            uint32_t group;
            uint8_t emergency;
            uint8_t options;
        } cases[] = {{0xFFFFFF, 0, 0x08}, {kGroup, 1, 0x80}, {0xFFFFFF, 1, 0x88}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.group);
            Channel ch;
            ch.cfg().defaultGroup = c.group;
            Session(ch);
            DMR_SvcSetEmergencyFlag(c.emergency);
            DMR_VoiceTxStart();
            ASSERT_EQ(L2().starts.size(), 1u);
            const T3_LcVoiceFields lc = Lc(L2().starts[0].lc);
            EXPECT_EQ(lc.flco, 0u);
            EXPECT_EQ(lc.serviceOptions, c.options);
            EXPECT_EQ(lc.destination, c.group);
            RunCp();
            DMR_VoiceTxStop();
            RunCp();
            DMR_SvcSetEmergencyFlag(0);
            StopSession();
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// A release while the transmitter prepares without a set-up (the start
// result still to come): layer 2 is asked to stop as soon as it reports
// the start, and the transmission ends.
TEST(VoiceTx, ReleaseBeforeTheStartResultStopsLayer2AtOnce) {
    const Result r = OnDsp([] {
        Channel ch;
        Session(ch);
        DMR_VoiceTxStart();
        ASSERT_EQ(L2().starts.size(), 1u);
        DMR_VoiceTxStop();
        EXPECT_EQ(State().state, DMR_VTX_STOP_REQUESTED);
        EXPECT_TRUE(L2().stops.empty());
        RunCp();
        EXPECT_EQ(L2().stops, (std::vector<uint32_t>{kWordTs1}));
        EXPECT_EQ(State().state, DMR_VTX_IDLE);
        EXPECT_EQ(State().stop_pending, 0u);
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Nothing known about the channel yet: the start waits for the channel and
// runs when it is free; a release during the wait leaves the channel
// unused.
TEST(VoiceTx, StartWaitsForTheChannelAndAReleaseCancelsIt) {
    const Result r = OnDsp([] {
        for (const bool released : {false, true}) {
            SCOPED_TRACE(released ? "released" : "held");
            Channel ch;
            Session(ch);
            DMR_SvcResetActivity();
            DMR_VoiceTxStart();
            EXPECT_TRUE(DMR_SvcChannelFreePending(DMR_VoiceTxChannelReady));
            EXPECT_TRUE(L2().starts.empty());
            if (released) DMR_VoiceTxStop();
            DMR_SvcSetActivity(DMR_ACT_IDLE_BURST, DMR_OWNER_SIGNALLING, 0);
            RunCp();
            EXPECT_EQ(L2().starts.size(), released ? 0u : 1u);
            EXPECT_EQ(State().state, released ? DMR_VTX_IDLE : DMR_VTX_TRANSMITTING);
            if (!released) {
                DMR_VoiceTxStop();
                RunCp();
            }
            EXPECT_EQ(CP_TxGetErrorMask(), 0u);
            StopSession();
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Failures: a data transaction under way (type 2), layer 2 refusing the
// start (its status, type 2's bits); each frees the chains, sets its
// failure bits, reports the failure to the tracker's client and leaves the
// transmitter stopping until the next release, which ends it.
TEST(VoiceTx, FailuresSetTheirBitsAndTheNextReleaseEndsThem) {
    const Result r = OnDsp([] {
        for (const bool data_busy : {true, false}) {
            SCOPED_TRACE(data_busy ? "data busy" : "layer 2 refuses");
            Channel ch;
            Session(ch);
            if (data_busy) {
                DataTransaction();
            } else {
                L2().start_status = DMR_L2_STATUS_FAILED;
            }
            DMR_VoiceTxStart();
            RunCp();
            EXPECT_EQ(State().state, DMR_VTX_STOPPING);
            EXPECT_EQ(State().has_lc_chain, 0u);
            EXPECT_EQ(CP_TxGetErrorMask() & CP_TXERR_DMR_OTHER, CP_TXERR_DMR_OTHER);
            EXPECT_EQ(L2().starts.size(), data_busy ? 0u : 1u);
            const uint32_t steps = IO_AudioRoutingStepsRun('A');
            DMR_VoiceTxStop();
            EXPECT_EQ(State().state, DMR_VTX_IDLE);
            EXPECT_TRUE(L2().stops.empty());
            drvtest::RunCalls(OS_TASK_IO_HI);
            EXPECT_EQ(IO_AudioRoutingStepsRun('A'), steps + 1);
            StopSession();
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// On a repeater the channel is woken first (the LC as the wake-up block);
// other traffic starting meanwhile releases the transmission: the wake-up
// is cancelled and the transmitter fails with type 12.
TEST(VoiceTx, WakeupAbandonedWhenOtherTrafficStarts) {
    const Result r = OnDsp([] {
        Channel ch;
        ch.Repeater();
        Session(ch);
        ASSERT_EQ(DMR_TxSvcEnabled(), 1u);
        DMR_VoiceTxStart();
        EXPECT_EQ(State().state, DMR_VTX_WAKING);
        DMR_TxSvcState ts{};
        DMR_TxSvcGetStateForTest(&ts);
        EXPECT_EQ(ts.running, 1u);
        EXPECT_EQ(ts.kind, 1u);  // the block
        EXPECT_TRUE(L2().starts.empty());
        DMR_SvcSetActivity(DMR_ACT_OTHER_CALL, DMR_OWNER_VOICE, 0);
        EXPECT_EQ(State().state, DMR_VTX_STOPPING);
        DMR_TxSvcGetStateForTest(&ts);
        EXPECT_EQ(ts.running, 0u);
        EXPECT_EQ(CP_TxGetErrorMask() & CP_TXERR_KEY1, CP_TXERR_KEY1);
        EXPECT_EQ(State().has_lc_chain, 0u);
        DMR_VoiceTxStop();
        EXPECT_EQ(State().state, DMR_VTX_IDLE);
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The session stopping during the wake-up (a channel change, say): the
// transmission fails as an abandoned channel wait and its LC is freed, so
// the next session starts clean.
TEST(VoiceTx, SessionStopDuringTheWakeupFreesTheTransmission) {
    const Result r = OnDsp([] {
        Channel ch;
        ch.Repeater();
        Session(ch);
        DMR_VoiceTxStart();
        ASSERT_EQ(State().state, DMR_VTX_WAKING);
        ASSERT_EQ(State().has_lc_chain, 1u);
        StopSession();
        EXPECT_EQ(State().has_lc_chain, 0u);
        EXPECT_EQ(State().state, DMR_VTX_STOPPING);
        EXPECT_EQ(CP_TxGetErrorMask() & CP_TXERR_KEY1, CP_TXERR_KEY1);
        DMR_VoiceTxStop();  // the release
        EXPECT_EQ(State().state, DMR_VTX_IDLE);
        Session(ch);
        EXPECT_EQ(State().state, DMR_VTX_IDLE);
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Privacy on (conventional profile 0 with key index 2, that key in the
// store): the LC carries FID 0x10 and the privacy bit, layer 2 gets the
// privacy header once the privacy machine holds key and IV; the header
// names the key and the IV the DSP gave. The end stops transmit privacy.
TEST(VoiceTx, PrivacyCallCarriesItsHeader) {
    const Result r = OnDsp([] {
        constexpr uint32_t kIndex = 2;
        constexpr uint16_t kKeyId = 0x2A;
        constexpr uint32_t kKeyType = 4;
        Channel ch;
        Session(ch);
        rftest::Db0(1).Set(0x01B801, 0, {1u}).Set(0x01B803, 0, {kIndex}).Load();
        const OS_TaskRecord* row = OS_GetTaskRecord(OS_TASK_DATABASE);
        OS_QueueInit(OS_GetTaskQueue(OS_TASK_DATABASE), row->pool.get(), row->pool_units, 0, 0, 0);
        NV_ResetForTest();
        NV_Load();
        DMR_PrivacyKey keys[DMR_PRIVACY_KEYS] = {};
        keys[kIndex].type = kKeyType;
        keys[kIndex].id = kKeyId;
        for (uint32_t i = 0; i < 16; ++i) keys[kIndex].material[i] = static_cast<uint8_t>(0x31 + i);
        std::vector<uint8_t> image(DMR_PRIVACY_KEYS * DMR_KEY_RECORD_BYTES);
        DMR_EncodeKeyStore(keys, image.data());
        ASSERT_TRUE(NV_Begin());
        NV_WriteItem(DMR_ITEM_KEY_STORE, image.data(), static_cast<uint32_t>(image.size()));
        NV_Commit(nullptr);
        CP_InitDspRequest();
        DMR_ReadPrivacyProfile(0, 0);
        ASSERT_EQ(DMR_GetServiceFlag(), 1u);

        DMR_VoiceTxStart();
        EXPECT_EQ(State().state, DMR_VTX_PREPARING);
        for (int i = 0; i < 10 && L2().starts.empty(); ++i) WaitMs(10);
        ASSERT_EQ(L2().starts.size(), 1u);
        EXPECT_TRUE(L2().starts[0].with_pi);
        const T3_LcVoiceFields lc = Lc(L2().starts[0].lc);
        EXPECT_EQ(lc.fid, 0x10u);
        EXPECT_EQ(lc.serviceOptions, 0x40u);
        const std::vector<uint8_t>& pi = L2().starts[0].pi;
        ASSERT_EQ(pi.size(), T3_PRIVACY_HEADER_BYTES);
        EXPECT_EQ(T3_GetBits(pi.data(), 10, 3, 1), 1u);  // a group call
        EXPECT_EQ(T3_GetBits(pi.data(), 10, 6, 3), kKeyType);
        EXPECT_EQ(T3_GetBits(pi.data(), 10, 9, 8), 0x10u);
        EXPECT_EQ(T3_GetBits(pi.data(), 10, 17, 8), kKeyId);
        DMR_PrivacyMachineState pm{};
        DMR_PrivacyGetStateForTest(&pm);
        EXPECT_EQ(pm.state, DMR_PRIV_TX_RUNNING);
        EXPECT_NE(pm.tx_iv, 0u);
        EXPECT_EQ(T3_GetBits(pi.data(), 10, 25, 32), pm.tx_iv);
        EXPECT_EQ(T3_GetBits(pi.data(), 10, 57, 24), kGroup);
        RunCp();
        EXPECT_EQ(State().state, DMR_VTX_TRANSMITTING);
        DMR_VoiceTxStop();
        RunCp();
        DMR_PrivacyGetStateForTest(&pm);
        EXPECT_EQ(pm.tx_active, 0u);
        EXPECT_EQ(State().state, DMR_VTX_IDLE);
        StopSession();
        NV_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// ---- with the unit-to-unit set-up (mode 1) to the talkback party kPeer

void TalkbackToPeer() {
    DMR_CallTrkStartTalkback(kPeer);
    sendrec::SentLog().clear();
}

// Unanswered: two requests, each followed by the answer wait, then the
// transmitter fails as refused (type 10) and nothing goes on the air.
TEST(VoiceTx, UnansweredSetupSendsTwoRequestsThenFails) {
    const Result r = OnDsp([] {
        Channel ch;
        Session(ch, 1);
        TalkbackToPeer();
        DMR_VoiceTxStart();
        EXPECT_EQ(State().state, DMR_VTX_PREPARING);
        EXPECT_EQ(Requests(), (std::vector<uint32_t>{kPeer}));
        sendrec::FinishSend(DMR_L2_STATUS_DONE);
        WaitMs(590);
        EXPECT_EQ(Requests().size(), 1u);  // still within the answer wait
        WaitMs(20);
        EXPECT_EQ(Requests(), (std::vector<uint32_t>{kPeer, kPeer}));
        sendrec::FinishSend(DMR_L2_STATUS_DONE);
        EXPECT_EQ(State().state, DMR_VTX_PREPARING);
        WaitMs(610);
        EXPECT_EQ(Requests().size(), 2u);
        EXPECT_EQ(State().state, DMR_VTX_STOPPING);
        EXPECT_EQ(CP_TxGetErrorMask() & CP_TXERR_DMR_REASON_10, CP_TXERR_DMR_REASON_10);
        EXPECT_TRUE(L2().starts.empty());
        DMR_VoiceTxStop();
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The answer decides at once: proceed -> a unit-to-unit call with the
// party; deny or a NACK -> refused (type 10); the request completing with
// status 8 -> type 8.
TEST(VoiceTx, SetupOutcomes) {
    const Result r = OnDsp([] {
        enum class Answer { kProceed, kDeny, kNack, kStatus8 };
        const struct {
            Answer answer;
            uint32_t state;
            uint32_t bits;
        } cases[] = {
            {Answer::kProceed, DMR_VTX_TRANSMITTING, 0},
            {Answer::kDeny, DMR_VTX_STOPPING, CP_TXERR_DMR_REASON_10},
            {Answer::kNack, DMR_VTX_STOPPING, CP_TXERR_DMR_REASON_10},
            {Answer::kStatus8, DMR_VTX_STOPPING, CP_TXERR_KEY_WARNING},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(static_cast<int>(c.answer));
            Channel ch;
            Session(ch, 1);
            TalkbackToPeer();
            DMR_VoiceTxStart();
            ASSERT_EQ(Requests().size(), 1u);
            if (c.answer == Answer::kStatus8) {
                sendrec::FinishSend(DMR_L2_STATUS_NO_ACCESS);
            } else {
                sendrec::FinishSend(DMR_L2_STATUS_DONE);
                if (c.answer == Answer::kNack) {
                    T3_NackResponse n{};
                    n.serviceType = 0x04;
                    n.reasonCode = 0x21;
                    n.firstAddress = kPeer;
                    n.secondAddress = kOwn;
                    DeliverPdu(T3_MSG_NACK_RSP, n);
                } else {
                    T3_UuAnswerResponse a{};
                    a.answerResponse = c.answer == Answer::kProceed ? DMR_CALLSETUP_PROCEED : DMR_CALLSETUP_DENY;
                    a.target = kOwn;
                    a.source = kPeer;
                    DeliverPdu(T3_MSG_UU_ANS_RSP, a);
                }
            }
            RunCp();
            EXPECT_EQ(State().state, c.state);
            EXPECT_EQ(CP_TxGetErrorMask(), c.bits);
            EXPECT_EQ(Requests().size(), 1u);
            if (c.answer == Answer::kProceed) {
                ASSERT_EQ(L2().starts.size(), 1u);
                const T3_LcVoiceFields lc = Lc(L2().starts[0].lc);
                EXPECT_EQ(lc.flco, 3u);
                EXPECT_EQ(lc.destination, kPeer);
            } else {
                EXPECT_TRUE(L2().starts.empty());
            }
            DMR_VoiceTxStop();
            RunCp();
            EXPECT_EQ(State().state, DMR_VTX_IDLE);
            StopSession();
        }
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// Released during the set-up: the proceed answer starts nothing, the end is
// reported.
TEST(VoiceTx, ReleaseDuringTheSetupEndsWithoutTransmitting) {
    const Result r = OnDsp([] {
        Channel ch;
        Session(ch, 1);
        TalkbackToPeer();
        DMR_VoiceTxStart();
        sendrec::FinishSend(DMR_L2_STATUS_DONE);
        DMR_VoiceTxStop();
        EXPECT_EQ(State().state, DMR_VTX_STOP_REQUESTED);
        Status().clear();
        T3_UuAnswerResponse a{};
        a.answerResponse = DMR_CALLSETUP_PROCEED;
        a.target = kOwn;
        a.source = kPeer;
        DeliverPdu(T3_MSG_UU_ANS_RSP, a);
        RunCp();
        EXPECT_TRUE(L2().starts.empty());
        EXPECT_EQ(State().state, DMR_VTX_IDLE);
        ASSERT_EQ(Status().size(), 1u);
        EXPECT_EQ(Status()[0].failed, 0u);
        EXPECT_EQ(Status()[0].ended, 1u);
        EXPECT_EQ(CP_TxGetErrorMask(), 0u);
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// With the skip flag (posted by the data services) the call goes without a
// set-up.
TEST(VoiceTx, SkipFlagLeavesTheSetupOut) {
    const Result r = OnDsp([] {
        Channel ch;
        Session(ch, 1);
        DMR_VoiceTxPostSkipSetup();
        RunCp();
        TalkbackToPeer();
        DMR_VoiceTxStart();
        EXPECT_TRUE(Requests().empty());
        ASSERT_EQ(L2().starts.size(), 1u);
        EXPECT_EQ(Lc(L2().starts[0].lc).destination, kPeer);
        RunCp();
        DMR_VoiceTxStop();
        RunCp();
        DMR_VoiceTxPostAllowSetup();
        RunCp();
        EXPECT_EQ(State().skip_setup, 0u);
        StopSession();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

}  // namespace

}  // namespace voice_tx_test
