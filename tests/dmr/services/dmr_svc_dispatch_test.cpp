// The DMR services' dispatch: received CSBKs (the activity they set, what
// is dispatched and what a stunned radio still answers, the radio's own
// echo), call processing's signalling requests (the send record's mapping,
// the types served, the channel-free wait, the busy channel, the
// transmitter's answer and the hand-over by type) and the answers that reach
// the requester's completion slot.
#include "dmr/services/dmr_svc_dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callproc/transmit/tx_access.h"
#include "dmr/services/dmr_svc_session.h"
#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr/voice/dmr_call_setup.h"
#include "radio_hw/rh_services.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "dmr/services/dmr_svc_alert.h"
#include "dmr/voice/dmr_call_track.h"
#include "signalling/stun/sig_stun.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/util_pbuf.h"
#include "system/util_standin_log.h"
#include "storage/db_image.h"
#include "tests/dmr/services/l2_recorder.h"
#include "tests/dmr/services/svc_support.h"
#include "tests/radio_hw/rf_support.h"

namespace dmr_svc_dispatch_test {

namespace {

using namespace l2test;
using svctest::Channel;
using svctest::StartSession;
using svctest::Stun;

constexpr uint32_t kOwn = 100;
constexpr uint32_t kGroup = 200;
constexpr uint32_t kPeer = 300;
constexpr uint32_t kOther = 400;
constexpr uint8_t kTag = 0x21;

// ---- the requester: what reaches its completion slot

struct Seen {
    std::string op;  // "result", "started", "done"
    uint32_t kind;   // the request kind (the answer tag)
    uint32_t record_type;
    uint32_t activity;
    uint8_t key_flag;
    uint32_t mask;
};
std::vector<Seen>& Slot() {
    static std::vector<Seen> v;
    return v;
}
void Record(const char* op, const CP_TxRequestRecord* r, uint32_t mask) {
    Slot().push_back({op, r != nullptr ? r->request_kind : 0, r != nullptr ? r->record_type : 0,
                      r != nullptr ? r->activity_kind : 0, r != nullptr ? r->key_flag : uint8_t{0}, mask});
}
void OnResult(const CP_TxRequestRecord* r, uint8_t, uint8_t, uint32_t mask) { Record("result", r, mask); }
void OnStarted(const CP_TxRequestRecord* r, uint8_t, uint8_t, uint32_t) { Record("started", r, 0); }
void OnDone(const CP_TxRequestRecord* r, uint8_t, uint8_t, uint32_t) { Record("done", r, 0); }
const CP_TxCompletionOps kRequester{OnResult, OnStarted, OnDone, nullptr, nullptr};

// The masks of the "result" reports, in order.
std::vector<uint32_t> Results() {
    std::vector<uint32_t> v;
    for (const Seen& s : Slot()) {
        if (s.op == "result") v.push_back(s.mask);
    }
    return v;
}
std::vector<std::string> Ops() {
    std::vector<std::string> v;
    for (const Seen& s : Slot()) v.push_back(s.op);
    return v;
}

// The radio's identities for the address checks of the decoders.
void Identities() {
    T3_IdentityRecord id{};
    id.ownId = kOwn;
    id.primaryGroup = kGroup;
    id.secondId = 0x00ABCD;
    T3_SetOwnIdentities(&id, nullptr);
    T3_SetAddressCheckHook(T3_AddressCheck);
}

void Fresh() {
    NV_ResetForTest();  // not stunned
    // Layer 2's open reads the configuration (database 1).
    if (!DB_IsLoaded(1)) {
        rftest::NoDatabases();
        rftest::Db0(1).Load();
    }
    svctest::Fresh();
    DMR_SvcDispatchResetForTest();
    CP_TxAccessResetForTest();
    IOTXRX_SetChannelAccessModeForTest(0);
    Identities();
    Slot().clear();
    // The channel known free: an idle burst was seen.
    DMR_SvcSetActivity(DMR_ACT_IDLE_BURST, DMR_OWNER_SIGNALLING, 0);
}

// Every module at rest again before the board goes: what they hold on the
// heap (the request in layer 2, timers) belongs to this boot.
void Leave() { svctest::Fresh(); }

// ---- received CSBKs

// Delivers a CSBK built by the registry to service slot 1; a FID other than
// the message's own is written over the built one.
template <typename Fields>
void Receive(uint32_t id, Fields fields, int fid = -1) {
    uint8_t* block = nullptr;
    ASSERT_EQ(T3_EncodePdu(id, &fields, &block), 1u);
    if (fid >= 0) T3_PutBits(block, 12, 9, 8, static_cast<uint32_t>(fid));
    UTIL_Pbuf* chain = UTIL_PbufAllocCopy(block, 12);
    OS_Free(block);
    uint8_t answer = 1;
    DMR_SvcCsbkReceived(1, 0, 0, 0, chain, 0x4001, nullptr, nullptr, &answer);
    EXPECT_EQ(answer, 0u);
}

T3_UuVoiceRequest VoiceRequest(uint32_t target, uint32_t source) {
    T3_UuVoiceRequest f{};
    f.target = target;
    f.source = source;
    return f;
}

T3_NackResponse Nack(uint8_t service_type, uint32_t to) {
    T3_NackResponse f{};
    f.sourceType = 1;
    f.serviceType = service_type;
    f.reasonCode = 0x21;
    f.firstAddress = kPeer;
    f.secondAddress = to;
    return f;
}

// The unit-to-unit call set-up where its effects show: layer 2 open with
// its sends recorded, the request sender and the set-up ready, and a
// request of this radio's own to kPeer waiting for its answer.
std::vector<uint32_t>& SetupResults() {
    static std::vector<uint32_t> v;
    return v;
}
void SetupDone(uint32_t result, uint32_t, uint32_t) { SetupResults().push_back(result); }
void SetupReady() {
    l2rec::Install(kOwn, true);
    DMR_SvcInitRequests(kOwn, 0x4001);
    DMR_CallSetupInit(kOwn, 600, 2);
    SetupResults().clear();
    ASSERT_EQ(DMR_CallSetupStart(kPeer, 0, SetupDone), 1u);
    l2rec::Complete(0, DMR_L2_STATUS_DONE);
    RunCp();
    l2rec::L().sends.clear();
}
// The answers (UU_Ans_Rsp) the set-up gave since SetupReady, by answer code.
std::vector<uint8_t> SetupAnswers() {
    std::vector<uint8_t> codes;
    for (const l2rec::Send& s : l2rec::L().sends) {
        if (s.payload.size() >= 4 && (s.payload[0] & 0x3F) == 0x05) codes.push_back(s.payload[3]);
    }
    return codes;
}
// What reached the set-up: its answers and the end of its own request.
size_t SetupCalls() { return SetupAnswers().size() + SetupResults().size(); }

const DMR_SvcActivity& Activity() {
    static DMR_SvcActivity none{};
    const DMR_SvcActivity* a = DMR_SvcGetActivity();
    return a != nullptr ? *a : none;
}

// What the received CSBKs do to the activity: addressed to this radio (or
// sent by it) state 2, else 4; the owner kind by message.
TEST(DmrSvcDispatch, ReceivedCsbkSetsTheActivityByAddressAndMessage) {
    const Result r = OnDsp([] {
        struct Case {
            const char* what;
            uint32_t id;
            uint32_t target, source;
            uint8_t data_follows;  // preambles only
            uint32_t state, owner;
            uint8_t flag;
        };
        const Case cases[] = {
            {"voice request to this radio", T3_MSG_UU_V_REQ, kOwn, kPeer, 0, DMR_ACT_OWN, DMR_OWNER_VOICE, 0},
            {"voice request for others", T3_MSG_UU_V_REQ, kOther, kPeer, 0, DMR_ACT_OTHER, DMR_OWNER_VOICE, 0},
            {"own voice request echoed", T3_MSG_UU_V_REQ, kPeer, kOwn, 0, DMR_ACT_OWN, DMR_OWNER_VOICE, 1},
            {"answer response to this radio", T3_MSG_UU_ANS_RSP, kOwn, kPeer, 0, DMR_ACT_OWN, DMR_OWNER_VOICE, 0},
            {"preamble before CSBKs", T3_MSG_PREAMBLE, kOwn, kPeer, 0, DMR_ACT_OWN, DMR_OWNER_SIGNALLING, 0},
            {"preamble before data", T3_MSG_PREAMBLE, kOther, kPeer, 1, DMR_ACT_OTHER, DMR_OWNER_DATA, 0},
            {"call alert to the group", T3_MSG_CALL_ALERT, kGroup, kPeer, 0, DMR_ACT_OWN, DMR_OWNER_SIGNALLING, 0},
            {"call alert for others", T3_MSG_CALL_ALERT, kOther, kPeer, 0, DMR_ACT_OTHER, DMR_OWNER_SIGNALLING, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Fresh();
            SetupReady();  // a request to this radio is answered
            switch (c.id) {
                case T3_MSG_UU_V_REQ: Receive(c.id, VoiceRequest(c.target, c.source)); break;
                case T3_MSG_UU_ANS_RSP: {
                    T3_UuAnswerResponse f{};
                    f.target = c.target;
                    f.source = c.source;
                    Receive(c.id, f);
                    break;
                }
                case T3_MSG_PREAMBLE: {
                    T3_PreambleCsbk f{};
                    f.dataFollows = c.data_follows;
                    f.target = c.target;
                    f.source = c.source;
                    Receive(c.id, f);
                    break;
                }
                default: {
                    T3_CallAlertFields f{};
                    f.target = c.target;
                    f.source = c.source;
                    Receive(c.id, f);
                    break;
                }
            }
            EXPECT_EQ(Activity().state, c.state);
            EXPECT_EQ(Activity().owner, c.owner);
            EXPECT_EQ(Activity().flag, c.flag);
        }
        Leave();
    });
    EXPECT_FALSE(r.fatal);
}

// Only a CSBK addressed to this radio and not sent by it reaches the
// unit-to-unit call set-up; the radio's own request heard back is not
// dispatched although it counts as activity.
TEST(DmrSvcDispatch, OnlyCsbksAddressedToThisRadioAreDispatchedNeverItsOwnEcho) {
    const Result r = OnDsp([] {
        struct Case {
            const char* what;
            uint32_t target, source;
            uint32_t calls;
        };
        const Case cases[] = {
            {"to this radio", kOwn, kPeer, 1},
            {"to others", kOther, kPeer, 0},
            {"own echo", kPeer, kOwn, 0},
            {"own echo to itself", kOwn, kOwn, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Fresh();
            SetupReady();
            Receive(T3_MSG_UU_V_REQ, VoiceRequest(c.target, c.source));
            // Without a handler the set-up denies a request it receives.
            EXPECT_EQ(SetupAnswers(), std::vector<uint8_t>(c.calls, DMR_CALLSETUP_DENY));
        }
        Leave();
    });
    EXPECT_FALSE(r.fatal);
}

// A NACK goes by its service type: 0x04 to the call set-up; the alert's,
// check's and function's types and a digit string's NACK (FID 0x58) do not.
TEST(DmrSvcDispatch, NackGoesToTheCallSetUpOnlyForItsServiceType) {
    const Result r = OnDsp([] {
        struct Case {
            uint8_t service_type;
            int fid;
            uint32_t calls;
        };
        const Case cases[] = {{0x04, -1, 1}, {0x04, 0x58, 1}, {0x1F, -1, 0}, {0x1D, -1, 0},
                              {0x24, -1, 0}, {0x2D, 0x58, 0}, {0x2D, -1, 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "service type " << int(c.service_type) << " fid " << c.fid);
            Fresh();
            SetupReady();
            Receive(T3_MSG_NACK_RSP, Nack(c.service_type, kOwn), c.fid);
            // The NACK ends the set-up's own request as refused.
            EXPECT_EQ(SetupResults(), std::vector<uint32_t>(c.calls, DMR_SETUP_REFUSED));
        }
        Leave();
    });
    EXPECT_FALSE(r.fatal);
}

// A stunned radio ignores unit-to-unit set-up CSBKs and NACKs addressed to
// it; the same CSBKs reach the call set-up once the stun is lifted.
TEST(DmrSvcDispatch, StunnedRadioIgnoresCallSetUpAndNacks) {
    const Result r = OnDsp([] {
        Fresh();
        SetupReady();
        NV_ResetForTest();
        Stun(true);
        Receive(T3_MSG_UU_V_REQ, VoiceRequest(kOwn, kPeer));
        Receive(T3_MSG_NACK_RSP, Nack(0x04, kOwn));
        EXPECT_EQ(SetupCalls(), 0u);
        EXPECT_EQ(Activity().state, DMR_ACT_OWN);  // the activity is still tracked
        Stun(false);
        Receive(T3_MSG_UU_V_REQ, VoiceRequest(kOwn, kPeer));
        Receive(T3_MSG_NACK_RSP, Nack(0x04, kOwn));
        EXPECT_EQ(SetupAnswers(), (std::vector<uint8_t>{DMR_CALLSETUP_DENY}));
        EXPECT_EQ(SetupResults(), (std::vector<uint32_t>{DMR_SETUP_REFUSED}));
        NV_ResetForTest();
        Leave();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// ---- what reaches the digit, alert and status modules

std::vector<uint32_t>& Indications() {
    static std::vector<uint32_t> v;
    return v;
}
void OnIndication(const DMR_SvcIndication* i) { Indications().push_back(i->kind); }

// A session on a direct-mode channel that answers function requests 126,
// with the "PERS task" module's indication hook installed.
void SessionWithHooks(Channel& ch) {
    ch.cfg().monitorAnswer126 = 1;
    StartSession(ch);
    DMR_SvcClientRecord client{};
    client.word[3] = OS_FnToU32(OnIndication);
    DMR_SvcPostClientRecord(&client);
    RunCp();
    Indications().clear();
}

// Stunned, the radio still answers checks and function (monitor) requests;
// call alerts and group status are ignored (NACKs: see above). The same
// CSBKs without the stun show that each one does reach its module.
TEST(DmrSvcDispatch, StunnedRadioServesChecksAndMonitorRequestsOnly) {
    const Result r = OnDsp([] {
        enum class What { kAlert, kFunction, kStatus, kCheck };
        struct Case {
            const char* what;
            What kind;
            bool stunned;
            bool served;
        };
        const Case cases[] = {
            {"call alert", What::kAlert, false, true},     {"call alert", What::kAlert, true, false},
            {"function 126", What::kFunction, false, true}, {"function 126", What::kFunction, true, true},
            {"group status", What::kStatus, false, true},  {"group status", What::kStatus, true, false},
            {"check", What::kCheck, false, true},          {"check", What::kCheck, true, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (c.stunned ? ", stunned" : ""));
            Fresh();
            NV_ResetForTest();
            Channel ch;
            SessionWithHooks(ch);
            Stun(c.stunned);
            switch (c.kind) {
                case What::kAlert: {
                    T3_CallAlertFields f{};
                    f.target = kOwn;
                    f.source = kPeer;
                    Receive(T3_MSG_CALL_ALERT, f);
                    EXPECT_EQ(Indications(), c.served ? std::vector<uint32_t>{5} : std::vector<uint32_t>{});
                    break;
                }
                case What::kFunction: {
                    T3_FunctionFields f{};
                    f.code = 126;
                    f.target = kOwn;
                    f.source = kPeer;
                    Receive(T3_MSG_FUNCTION, f);
                    EXPECT_EQ(Indications(), c.served ? std::vector<uint32_t>{10} : std::vector<uint32_t>{});
                    break;
                }
                case What::kStatus: {
                    T3_GroupStatusFields f{};
                    f.code = 3;
                    f.target = kGroup;
                    f.source = kPeer;
                    Receive(T3_MSG_GROUP_STATUS, f);
                    EXPECT_EQ(Indications(), c.served ? std::vector<uint32_t>{6} : std::vector<uint32_t>{});
                    break;
                }
                case What::kCheck: {
                    T3_CheckFields f{};
                    f.firstAddress = kPeer;
                    f.secondAddress = kOwn;
                    Receive(T3_MSG_CHECK, f);
                    DMR_AlertState a{};
                    DMR_AlertGetStateForTest(&a);
                    EXPECT_EQ(a.check_pending, c.served ? 1u : 0u);  // its acknowledgement is on its way
                    break;
                }
            }
            NV_ResetForTest();
            Leave();
        }
    });
    EXPECT_FALSE(r.fatal);
}

std::vector<DMR_SvcResult>& ServiceResults() {
    static std::vector<DMR_SvcResult> v;
    return v;
}
void OnServiceResult(const DMR_SvcResult* r) { ServiceResults().push_back(*r); }

// Acknowledgements go by the opcode they acknowledge, NACKs of the alert's
// requests to the alert module: a call alert of this radio under way ends
// answered by its acknowledgement (0x1F), refused by a NACK, and is not
// ended by a check's acknowledgement (0x1D).
TEST(DmrSvcDispatch, AnswersToACallAlertReachTheAlertModuleByOpcode) {
    const Result r = OnDsp([] {
        struct Case {
            const char* what;
            uint32_t id;
            uint8_t code;  // acknowledged opcode or NACK service type
            std::vector<uint32_t> results;
        };
        const Case cases[] = {
            {"call alert acknowledged", T3_MSG_ACK, DMR_OPCODE_CALL_ALERT, {DMR_ALERT_ANSWERED}},
            {"check acknowledged", T3_MSG_ACK, DMR_OPCODE_CHECK, {}},
            {"status acknowledged", T3_MSG_ACK, DMR_OPCODE_STATUS, {}},
            {"call alert refused", T3_MSG_NACK_RSP, DMR_OPCODE_CALL_ALERT, {DMR_ALERT_REFUSED}},
            {"call set-up refused", T3_MSG_NACK_RSP, 0x04, {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Fresh();
            Channel ch;
            StartSession(ch);
            DMR_SvcClientRecord client{};
            client.word[4] = OS_FnToU32(OnServiceResult);
            DMR_SvcPostClientRecord(&client);
            RunCp();
            ASSERT_EQ(DMR_AlertStart(kPeer, DMR_ALERT_CALL_ALERT, 0), 1u);
            DMR_AlertSendDone(0, 0, 0, DMR_L2_STATUS_DONE);  // sent: the answer is awaited
            RunCp();
            ServiceResults().clear();
            if (c.id == T3_MSG_ACK) {
                T3_AckFields f{};
                f.flag = 1;
                f.code = c.code;
                f.target = kOwn;
                f.source = kPeer;
                Receive(T3_MSG_ACK, f);
            } else {
                Receive(T3_MSG_NACK_RSP, Nack(c.code, kOwn));
            }
            std::vector<uint32_t> results;
            for (const DMR_SvcResult& x : ServiceResults()) results.push_back(x.result);
            EXPECT_EQ(results, c.results);
            Leave();
        }
    });
    EXPECT_FALSE(r.fatal);
}

// A digit string's negative answer is a NACK of FID 0x58 and service type
// 0x2D; the same service type in the standard feature set is not one.
TEST(DmrSvcDispatch, OnlyTheFid58NackEndsADigitString) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_DigitSendDone(0, 0, 0, DMR_L2_STATUS_DONE);  // the digit string went out
        ASSERT_EQ(DMR_DigitIsWaiting(), 1u);
        Receive(T3_MSG_NACK_RSP, Nack(DMR_NACK_DIGITS, kOwn));
        EXPECT_EQ(DMR_DigitIsWaiting(), 1u);
        Receive(T3_MSG_NACK_RSP, Nack(DMR_NACK_DIGITS, kOther), DMR_POLL_FID);  // another radio's
        EXPECT_EQ(DMR_DigitIsWaiting(), 1u);
        Receive(T3_MSG_NACK_RSP, Nack(DMR_NACK_DIGITS, kOwn), DMR_POLL_FID);
        EXPECT_EQ(DMR_DigitIsWaiting(), 0u);
        Leave();
    });
    EXPECT_FALSE(r.fatal);
}

// Blocks that are not CSBKs of the registry, or no payload at all, change
// nothing and leak nothing; a short chain is read as zeros past its end.
TEST(DmrSvcDispatch, UndecodableOrShortBlocksAreDropped) {
    const Result r = OnDsp([] {
        Fresh();
        SetupReady();
        uint8_t answer = 1;
        DMR_SvcCsbkReceived(1, 0, 0, 0, nullptr, 0x4001, nullptr, nullptr, &answer);
        EXPECT_EQ(answer, 0u);
        DMR_SvcCsbkReceived(1, 0, 0, 0, nullptr, 0x4001, nullptr, nullptr, nullptr);

        const uint8_t unknown[12] = {0x80 | 0x3F, 0x00};  // opcode 0x3F: no such CSBK
        DMR_SvcCsbkReceived(1, 0, 0, 0, UTIL_PbufAllocCopy(unknown, 12), 0x4001, nullptr, nullptr, &answer);
        EXPECT_EQ(Activity().state, DMR_ACT_IDLE_BURST);

        // The first five bytes of a voice request to this radio: both
        // addresses are cut off and read as 0 (nobody's).
        uint8_t* block = nullptr;
        T3_UuVoiceRequest f = VoiceRequest(kOwn, kPeer);
        ASSERT_EQ(T3_EncodePdu(T3_MSG_UU_V_REQ, &f, &block), 1u);
        DMR_SvcCsbkReceived(1, 0, 0, 0, UTIL_PbufAllocCopy(block, 5), 0x4001, nullptr, nullptr, &answer);
        OS_Free(block);
        EXPECT_EQ(Activity().state, DMR_ACT_OTHER);
        EXPECT_EQ(SetupCalls(), 0u);
        Leave();
    });
    EXPECT_FALSE(r.fatal);
}

// ---- signalling requests

DMR_SvcRequest Request(uint32_t type, uint32_t target = kPeer) {
    DMR_SvcRequest q{};
    q.type = type;
    q.tag = kTag;
    q.slot = CP_TxAllocSlot(kTag, &kRequester);
    q.target = target;
    q.flags = DMR_REQ_FLAG_ANSWER;
    return q;
}

// The transmitter granted. No channel runs in these tests, so the transmit
// access has refused at once and freed the requester's slot: the requester
// takes it again, then the grant arrives ahead of the posted refusal (which
// then finds nothing to serve).
void Grant(const DMR_SvcRequest& q) {
    ASSERT_EQ(CP_TxAllocSlot(kTag, &kRequester), q.slot);
    Slot().clear();
    DMR_SvcSignalGranted(1);
}

// The send record of 0x1809 as the switchboard builds it, onto the request.
TEST(DmrSvcDispatch, SendRecordMapsOntoTheRequest) {
    static const char kText[] = "1234";
    SIG_SendRecord s{};
    s.kind = 11;
    s.value = 0x5A;
    s.slot = 3;
    s.a = 7;
    s.b = 8;
    s.number = 0x1234;
    s.word1 = 0x00ABCDEF;
    s.word2 = OS_PtrToU32(kText);
    s.word3 = 0x11223344;
    s.flags = (1u << 11) | (1u << 15) | (1u << 7);  // answer flag, and bits the services do not read
    DMR_SvcRequest q{};
    q.value2 = 0xFFFFFFFF;
    DMR_SvcMapSendRecord(&s, &q);
    EXPECT_EQ(q.type, 11u);
    EXPECT_EQ(q.tag, 0x5Au);
    EXPECT_EQ(q.slot, 3u);
    EXPECT_EQ(q.a, 7u);
    EXPECT_EQ(q.b, 8u);
    EXPECT_EQ(q.number, 0x34);  // the option byte
    EXPECT_EQ(q.target, 0x00ABCDEFu);
    EXPECT_EQ(q.text.get(), kText);
    EXPECT_EQ(q.value, 0x11223344u);
    EXPECT_EQ(q.flags, DMR_REQ_FLAG_ANSWER);
    EXPECT_EQ(q.value2, 0u);

    s.flags = 1u << 12;  // the group flag alone
    DMR_SvcMapSendRecord(&s, &q);
    EXPECT_EQ(q.flags, DMR_REQ_FLAG_GROUP);
}

// Types the services do not serve are answered 2048 at once through the
// requester's slot (record 2, activity 15, the answer flag as key flag);
// nothing is asked of the transmitter and the services stay free.
TEST(DmrSvcDispatch, TypesNotServedAreAnswered2048AtOnce) {
    const Result r = OnDsp([] {
        for (uint32_t type : {0u, 1u, 3u, 4u, 6u, 8u, 9u, 10u, 15u, 16u}) {
            SCOPED_TRACE(type);
            Fresh();
            DMR_SvcRequest q = Request(type);
            DMR_SvcSignalRequest(&q);
            ASSERT_EQ(Slot().size(), 1u);
            EXPECT_EQ(Slot()[0].op, "result");
            EXPECT_EQ(Slot()[0].mask, DMR_ANS_NOT_SERVED);
            EXPECT_EQ(Slot()[0].kind, kTag);
            EXPECT_EQ(Slot()[0].record_type, 2u);
            EXPECT_EQ(Slot()[0].activity, DMR_SVC_TX_ACTIVITY);
            EXPECT_EQ(Slot()[0].key_flag, 1u);
            EXPECT_EQ(DMR_SvcIsSignalBusy(), 0u);
            CP_TxAccessState a{};
            CP_TxGetAccessStateForTest(&a);
            EXPECT_EQ(a.current.request_kind, CP_TX_KIND_NONE);
        }
    });
    EXPECT_FALSE(r.fatal);
}

// With the channel free a served request asks call processing for the
// transmitter: kind = the tag, the request's slot, record 2, activity 15,
// the answer flag as key flag. The transmitter refusing (here: no channel
// runs) reaches the requester from call processing, and the services are
// free again once its answer came through the "CP task".
TEST(DmrSvcDispatch, ServedRequestAsksForTheTransmitterAndARefusalFreesTheServices) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_SvcRequest q = Request(DMR_REQ_ALERT);
        DMR_SvcSignalRequest(&q);
        EXPECT_EQ(DMR_SvcIsSignalBusy(), 1u);
        ASSERT_NE(DMR_SvcKeptRequest(), nullptr);
        EXPECT_EQ(DMR_SvcKeptRequest()->target, kPeer);
        ASSERT_EQ(Slot().size(), 1u);
        EXPECT_EQ(Slot()[0].kind, kTag);
        EXPECT_EQ(Slot()[0].record_type, 2u);
        EXPECT_EQ(Slot()[0].activity, DMR_SVC_TX_ACTIVITY);
        EXPECT_EQ(Slot()[0].key_flag, 1u);
        EXPECT_EQ(Slot()[0].mask, CP_TXERR_NOT_READY);
        // A newer requester takes the freed slot before the refusal comes
        // through: it hears nothing of the old request.
        ASSERT_EQ(CP_TxAllocSlot(kTag, &kRequester), q.slot);
        RunCp();  // the transmitter's answer is posted into the "CP task"
        EXPECT_EQ(CP_TxGetSlot(q.slot)->free, 0u);
        CP_TxReportCancel(q.slot);
        EXPECT_EQ(DMR_SvcIsSignalBusy(), 0u);
        EXPECT_EQ(DMR_SvcKeptRequest(), nullptr);
        EXPECT_EQ(Results(), (std::vector<uint32_t>{CP_TXERR_NOT_READY}));

        // The next request is served, not refused as a second one.
        DMR_SvcRequest next = Request(DMR_REQ_DIGITS);
        DMR_SvcSignalRequest(&next);
        EXPECT_EQ(Results(), (std::vector<uint32_t>{CP_TXERR_NOT_READY, CP_TXERR_NOT_READY}));
        RunCp();
    });
    EXPECT_FALSE(r.fatal);
}

// The busy test: with channel access mode 1 or 2 a busy channel answers 32;
// a poll during this radio's own voice call goes out all the same, a digit
// string does not; mode 0 transmits regardless of the channel.
TEST(DmrSvcDispatch, BusyChannelAnswers32ButAPollDuringOwnVoiceIsServed) {
    const Result r = OnDsp([] {
        struct Case {
            const char* what;
            uint32_t access_mode;
            uint32_t state, owner;
            uint32_t type;
            bool served;
        };
        const Case cases[] = {
            {"poll, own voice call", 1, DMR_ACT_OWN, DMR_OWNER_VOICE, DMR_REQ_POLL, true},
            {"poll, own call seen", 2, DMR_ACT_OWN_CALL, DMR_OWNER_VOICE, DMR_REQ_POLL, true},
            {"digits, own voice call", 1, DMR_ACT_OWN, DMR_OWNER_VOICE, DMR_REQ_DIGITS, false},
            {"poll, other radios' voice", 1, DMR_ACT_OTHER, DMR_OWNER_VOICE, DMR_REQ_POLL, false},
            {"poll, own signalling", 1, DMR_ACT_OWN, DMR_OWNER_SIGNALLING, DMR_REQ_POLL, false},
            {"alert, busy, mode 0", 0, DMR_ACT_OTHER, DMR_OWNER_VOICE, DMR_REQ_ALERT, true},
            {"alert, idle burst, mode 1", 1, DMR_ACT_IDLE_BURST, DMR_OWNER_SIGNALLING, DMR_REQ_ALERT, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Fresh();
            IOTXRX_SetChannelAccessModeForTest(c.access_mode);
            DMR_SvcSetActivity(c.state, c.owner, 0);
            DMR_SvcRequest q = Request(c.type);
            DMR_SvcSignalRequest(&q);
            ASSERT_FALSE(Slot().empty());
            // Served: the transmit access saw the request (and refused it,
            // no channel running); else the services answered 32 themselves.
            EXPECT_EQ(Slot()[0].mask, c.served ? CP_TXERR_NOT_READY : DMR_ANS_BUSY);
            EXPECT_EQ(DMR_SvcIsSignalBusy(), c.served ? 1u : 0u);
            RunCp();
        }
    });
    EXPECT_FALSE(r.fatal);
}

// Nothing known about the channel: the request waits (1000 ms) for the
// channel, a second one is refused with 32 meanwhile; the wait's end serves
// it with access mode 0 and answers 32 with mode 1.
TEST(DmrSvcDispatch, RequestWaitsForTheChannelAndASecondIsRefused) {
    const Result r = OnDsp([] {
        for (uint32_t mode : {0u, 1u}) {
            SCOPED_TRACE(mode);
            Fresh();
            DMR_SvcResetActivity();
            IOTXRX_SetChannelAccessModeForTest(mode);
            DMR_SvcRequest first = Request(DMR_REQ_STATUS);
            DMR_SvcSignalRequest(&first);
            EXPECT_TRUE(Slot().empty());
            EXPECT_EQ(DMR_SvcIsSignalBusy(), 1u);
            EXPECT_EQ(DMR_SvcChannelFreeWaiting(), 1u);

            DMR_SvcRequest second = Request(DMR_REQ_ALERT);
            DMR_SvcSignalRequest(&second);
            EXPECT_EQ(Results(), (std::vector<uint32_t>{DMR_ANS_BUSY}));
            Slot().clear();

            cyg_thread_delay(110);  // ticks of 10 ms: past the 1000 ms wait
            RunCp();
            EXPECT_EQ(DMR_SvcChannelFreeWaiting(), 0u);
            ASSERT_FALSE(Slot().empty());
            EXPECT_EQ(Slot()[0].mask, mode == 0 ? CP_TXERR_NOT_READY : DMR_ANS_BUSY);
            RunCp();
            EXPECT_EQ(DMR_SvcIsSignalBusy(), 0u);
        }
    });
    EXPECT_FALSE(r.fatal);
}

// Activity seen while a request waits ends the wait: the request is served
// at once.
TEST(DmrSvcDispatch, ActivityEndsTheWaitAndServesTheRequest) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_SvcResetActivity();
        DMR_SvcRequest q = Request(DMR_REQ_ALERT);
        DMR_SvcSignalRequest(&q);
        EXPECT_TRUE(Slot().empty());
        Receive(T3_MSG_UU_V_REQ, VoiceRequest(kOther, kPeer));  // other radios' CSBK
        RunCp();
        ASSERT_FALSE(Slot().empty());
        EXPECT_EQ(Slot()[0].mask, CP_TXERR_NOT_READY);  // asked for the transmitter
    });
    EXPECT_FALSE(r.fatal);
}

// The transmitter granted, by type: a talkback to the decimal address of
// the text, or a planned one to the target with the group flag; both run
// inside the transmit request's bracket (started, done). A text that is
// not an address is answered 2048 and nothing is started.
TEST(DmrSvcDispatch, GrantedTalkbacksRunInsideTheBracket) {
    const Result r = OnDsp([] {
        struct Case {
            const char* text;
            uint32_t type;
            uint32_t flags;
            const char* call;
            uint32_t address;
            uint32_t second;
        };
        const Case cases[] = {
            {"4711", DMR_REQ_TALKBACK, 0, "DMR_CallTrkStartTalkback", 4711, 0},
            {"16777215", DMR_REQ_TALKBACK, 0, "DMR_CallTrkStartTalkback", 16777215, 0},
            {nullptr, DMR_REQ_PLAN_TALKBACK, DMR_REQ_FLAG_GROUP, "DMR_CallTrkPrepareTalkback", kPeer, 1},
            {nullptr, DMR_REQ_PLAN_TALKBACK, 0, "DMR_CallTrkPrepareTalkback", kPeer, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.call);
            Fresh();
            Channel ch;
            StartSession(ch);
            DMR_SvcSetActivity(DMR_ACT_IDLE_BURST, DMR_OWNER_SIGNALLING, 0);
            DMR_SvcRequest q = Request(c.type);
            q.text = c.text;
            q.flags |= c.flags;
            DMR_SvcSignalRequest(&q);
            Grant(q);
            // The call tracker plans the talkback: its destination, the
            // answered flag, pending (mark 1) when it is a started one.
            DMR_CallTrkStateForTest trk{};
            DMR_CallTrkGetStateForTest(&trk);
            EXPECT_EQ(trk.own_destination, c.address);
            EXPECT_EQ(trk.setup_answered, c.second);
            EXPECT_EQ(trk.talkback_mark, c.type == DMR_REQ_TALKBACK ? 1u : 0u);
            EXPECT_EQ(Ops(), (std::vector<std::string>{"started", "done"}));
            EXPECT_EQ(DMR_SvcIsSignalBusy(), 0u);
            RunCp();
            EXPECT_EQ(Ops(), (std::vector<std::string>{"started", "done"}));
        }
        for (const char* text : {"", "12a", "-5", "16777216", "123456789", " 12"}) {
            SCOPED_TRACE(text);
            Fresh();
            DMR_SvcRequest q = Request(DMR_REQ_TALKBACK);
            q.text = text;
            DMR_SvcSignalRequest(&q);
            Grant(q);
            DMR_CallTrkStateForTest trk{};
            DMR_CallTrkGetStateForTest(&trk);
            EXPECT_EQ(trk.talkback_mark, 0u);  // no talkback started
            EXPECT_EQ(Ops(), (std::vector<std::string>{"result"}));
            EXPECT_EQ(Results(), (std::vector<uint32_t>{DMR_ANS_NOT_SERVED}));
            RunCp();
        }
        SCOPED_TRACE("no text");
        Fresh();
        DMR_SvcRequest q = Request(DMR_REQ_TALKBACK);
        DMR_SvcSignalRequest(&q);
        Grant(q);
        EXPECT_EQ(Results(), (std::vector<uint32_t>{DMR_ANS_NOT_SERVED}));
        RunCp();
    });
    EXPECT_FALSE(r.fatal);
}

// The transmitter granted, by type: a status, a digit string and a poll
// reach their modules with the request's slot and tag; a call alert the
// alert module refuses (one of this radio's is still under way) is
// answered 256.
TEST(DmrSvcDispatch, GrantedRequestsReachTheirModules) {
    const Result r = OnDsp([] {
        for (uint32_t type : {DMR_REQ_STATUS, DMR_REQ_DIGITS, DMR_REQ_POLL, DMR_REQ_ALERT}) {
            SCOPED_TRACE(type);
            Fresh();
            Channel ch;
            StartSession(ch);
            DMR_SvcSetActivity(DMR_ACT_IDLE_BURST, DMR_OWNER_SIGNALLING, 0);
            if (type == DMR_REQ_ALERT) {
                ASSERT_EQ(DMR_AlertStart(kOther, DMR_ALERT_CALL_ALERT, 0), 1u);
            }
            DMR_SvcRequest q = Request(type);
            q.text = "12";
            q.value = DMR_ALERT_CALL_ALERT;
            DMR_SvcSignalRequest(&q);
            Grant(q);
            DMR_StatusState st{};
            DMR_StatusGetStateForTest(&st);
            DMR_DigitState dg{};
            DMR_DigitGetStateForTest(&dg);
            switch (type) {
                case DMR_REQ_STATUS:
                    EXPECT_EQ(st.busy, 1u);
                    EXPECT_EQ(st.slot, q.slot);
                    EXPECT_EQ(st.tag, kTag);
                    break;
                case DMR_REQ_DIGITS:
                    EXPECT_EQ(dg.slot, q.slot);
                    EXPECT_EQ(dg.tag, kTag);
                    EXPECT_EQ(dg.poll_busy, 0u);
                    break;
                case DMR_REQ_POLL:
                    EXPECT_EQ(dg.slot, q.slot);
                    EXPECT_EQ(dg.poll_busy, 1u);
                    break;
                default: EXPECT_EQ(Results(), (std::vector<uint32_t>{DMR_ANS_FAILED})); break;
            }
            EXPECT_EQ(DMR_SvcIsSignalBusy(), 0u);
            EXPECT_EQ(DMR_SvcKeptRequest(), nullptr);
            RunCp();
            Leave();
        }
    });
    EXPECT_FALSE(r.fatal);
}

// The session stopping while a request waits for the channel: the request
// is answered and the next one is served.
TEST(DmrSvcDispatch, ResetAnswersTheWaitingRequest) {
    const Result r = OnDsp([] {
        Fresh();
        DMR_SvcResetActivity();
        DMR_SvcRequest q = Request(DMR_REQ_ALERT);
        DMR_SvcSignalRequest(&q);
        DMR_SvcDispatchReset();
        EXPECT_EQ(Results(), (std::vector<uint32_t>{DMR_ANS_BUSY}));
        EXPECT_EQ(DMR_SvcIsSignalBusy(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// A session stop ends the channel-free wait: the request that waited is
// answered 32 at the stop, and the next one is served.
TEST(DmrSvcDispatch, RequestLeftWaitingByASessionStopIsAnsweredAtTheStop) {
    const Result r = OnDsp([] {
        Fresh();
        Channel ch;
        StartSession(ch);
        DMR_SvcResetActivity();
        DMR_SvcRequest first = Request(DMR_REQ_STATUS);
        DMR_SvcSignalRequest(&first);
        ASSERT_EQ(DMR_SvcChannelFreeWaiting(), 1u);
        svctest::StopSession();
        ASSERT_EQ(DMR_SvcChannelFreeWaiting(), 0u);
        EXPECT_EQ(Results(), (std::vector<uint32_t>{DMR_ANS_BUSY}));
        EXPECT_EQ(DMR_SvcIsSignalBusy(), 0u);

        DMR_SvcSetActivity(DMR_ACT_IDLE_BURST, DMR_OWNER_SIGNALLING, 0);
        DMR_SvcRequest next = Request(DMR_REQ_ALERT);
        DMR_SvcSignalRequest(&next);
        EXPECT_EQ(Results(), (std::vector<uint32_t>{DMR_ANS_BUSY, CP_TXERR_NOT_READY}));
        RunCp();
        Leave();
    });
    EXPECT_FALSE(r.fatal);
}

// ---- through the switchboard: 0x1809 on a DMR channel

// A send request 0x1809 as call processing writes it: tag in byte 12 (the
// registry slot's tag; bit 22 of that word the answer flag), kind 16,
// number 20, target 24, text 28, value 36.
std::vector<uint8_t> SendMessage(uint32_t kind, uint8_t tag, uint32_t target, uint32_t value, uint16_t number) {
    std::vector<uint8_t> m(40, 0);
    const OS_Message header{40, SIG_MSG_SEND, 0};
    std::memcpy(m.data(), &header, sizeof header);
    be::Put32(m.data() + 8, tag);
    be::Put32(m.data() + 12, static_cast<uint32_t>(tag) << 24 | 1u << 22);
    be::Put32(m.data() + 16, kind);
    be::Put16(m.data() + 20, number);
    be::Put32(m.data() + 24, target);
    be::Put32(m.data() + 36, value);
    return m;
}

// The results 0x0C0A the "PERS task" got: {tag, mask}.
std::vector<std::pair<uint8_t, uint32_t>> PersResults() {
    std::vector<std::pair<uint8_t, uint32_t>> v;
    drvtest::TakeMessages(OS_TASK_PERS, [&v](const OS_Message* msg) {
        const auto* b = reinterpret_cast<const uint8_t*>(msg);
        if (msg->number == CP_TX_MSG_RESULT) v.emplace_back(b[8], be::Get32(b + 12));
    });
    return v;
}

void OnDmrChannel() {
    SIG_SwitchboardResetForTest();
    SIG_SetType(SIG_TYPE_EXTERNAL);
    SIG_SetExternalSender(DMR_SvcOnSendRecord);
}

// Type 3 is not served on DMR: call processing's requester hears 2048 with
// its tag.
TEST(DmrSvcDispatch, SwitchboardRequestOfTypeThreeIsAnswered2048) {
    const Result r = OnDsp([] {
        Fresh();
        OnDmrChannel();
        const std::vector<uint8_t> m = SendMessage(3, 0x42, kPeer, 0, 0);
        SIG_SendRequest(reinterpret_cast<const OS_Message*>(m.data()));
        RunCp();
        EXPECT_EQ(PersResults(), (std::vector<std::pair<uint8_t, uint32_t>>{{0x42, DMR_ANS_NOT_SERVED}}));
    });
    EXPECT_FALSE(r.fatal);
}

// Type 11 (call alert) granted: the alert module gets the mapped target,
// the request value as its type and the option byte.
TEST(DmrSvcDispatch, SwitchboardCallAlertReachesTheAlertModuleWithTheMappedTarget) {
    const Result r = OnDsp([] {
        Fresh();
        Channel ch;
        StartSession(ch);
        OnDmrChannel();
        const std::vector<uint8_t> m = SendMessage(DMR_REQ_ALERT, 0x42, 0x00ABCDEF, DMR_ALERT_CALL_ALERT, 0x7700);
        SIG_SendRequest(reinterpret_cast<const OS_Message*>(m.data()));
        ASSERT_NE(DMR_SvcKeptRequest(), nullptr);
        EXPECT_EQ(DMR_SvcKeptRequest()->target, 0x00ABCDEFu);
        EXPECT_EQ(DMR_SvcKeptRequest()->flags, DMR_REQ_FLAG_ANSWER);
        DMR_SvcSignalGranted(1);  // ahead of the transmit access's refusal (no channel runs here)
        DMR_AlertState a{};
        DMR_AlertGetStateForTest(&a);
        EXPECT_EQ(a.target, 0x00ABCDEFu);
        EXPECT_EQ(a.request_type, DMR_ALERT_CALL_ALERT);
        RunCp();
        Leave();
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace dmr_svc_dispatch_test
