// MPT1327 outgoing call start and end, and the request composition, timer
// events and cancel of the outgoing requests, on a kernel boot.
//
// The test body is the "MPT task": the application's request messages go to
// the procedure of the call state (the idle procedure hands them to the
// outgoing start), and the messages posted to the "MPT task" (timer events,
// the cancel the settle timer posts again) are taken and handed over the
// same way. The other tasks' queues are emptied without running them.
#include "mpt1327/procedures/mpt_outgoing.h"
#include "mpt1327/procedures/mpt_short_data.h"
#include "mpt1327/procedures/mpt_out_requests.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/procedures/mpt_idle_incoming.h"
#include "mpt1327/procedures/mpt_random_access.h"
#include "mpt1327/procedures/mpt_request_entry.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/mpt1327/procedures/mpt_proc_support.h"
#include "tests/mpt1327/stack/mpt_actions_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"
#include "trunking/hunting/trk_hunt.h"

namespace mpt_outgoing_test {

namespace {

using Info = std::array<uint8_t, 6>;
using mptactions::Cw;
using mptproc::Drain;

// The own address of the trunked configuration's MPT1327 network, and the
// other parties.
constexpr uint16_t kPrefix = 1;
constexpr uint16_t kOwn = 2001;
constexpr uint16_t kCalled = 1234;
constexpr uint16_t kOtherPrefix = 5;

// Personality values of the trunked configuration.
constexpr uint8_t kRqeTransmissions = 6;  // 0x016910
constexpr uint8_t kTransmissions = 4;     // 0x016911
constexpr uint32_t kCancelTimerMs = 8000;  // 0x016912
constexpr uint32_t kLateMs = 20;  // a 10 ms timer tick may expire this late

uint32_t Packed(uint16_t prefix, uint16_t ident) { return uint32_t{prefix} << 13 | ident; }

// ---- request messages (record offsets + 8)

using Msg = std::vector<uint8_t>;

Msg Message(uint16_t number, uint16_t length) {
    Msg m(length);
    const OS_Message header{length, number, OS_MSG_KIND_QUEUED};
    std::memcpy(m.data(), &header, sizeof header);
    return m;
}

uint8_t* Rec(Msg& m) { return m.data() + sizeof(OS_Message); }

void Address(Msg& m, uint32_t kind, uint16_t prefix, uint16_t ident) {
    be::Put32(Rec(m) + MPT_REQ_ADDRESS_KIND_AT, kind);
    be::Put32(Rec(m) + MPT_REQ_ADDRESS_AT, 1);
    be::Put32(Rec(m) + MPT_REQ_ADDRESS_AT + 4, Packed(prefix, ident));
}

void Digits(Msg& m, const char* digits) {
    const size_t n = std::strlen(digits);
    Rec(m)[MPT_REQ_DIGIT_COUNT_AT] = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) {
        uint8_t& b = Rec(m)[MPT_REQ_DIGITS_AT + i / 2];
        const auto d = static_cast<uint8_t>(digits[i] - '0');
        b = static_cast<uint8_t>(i % 2 == 0 ? d << 4 : (b | d));
    }
}

struct CallSpec {
    uint32_t kind = MPT_ADDRESS_INDIVIDUAL;
    uint16_t prefix = kPrefix;
    uint16_t ident = kCalled;
    uint16_t word = 0;    // call flags / option word
    uint8_t option = 0;   // call option byte
    uint8_t level = 0;
    uint8_t alternate = 0;  // byte 68
    const char* digits = "";
    uint16_t shortNumber = 0;
    uint8_t shortFlags = 0;
};

Msg CallRequest(const CallSpec& s) {
    Msg m = Message(MPT_MSG_CALL_REQUEST, MPT_CALL_REQUEST_MSG_BYTES);
    Address(m, s.kind, s.prefix, s.ident);
    be::Put16(m.data() + MPT_CALL_MSG_FLAGS_AT, s.word);
    m[MPT_CALL_MSG_OPTION_AT] = s.option;
    Rec(m)[MPT_REQ_LEVEL_AT] = s.level;
    m[MPT_CALL_MSG_ALTERNATE_AT] = s.alternate;
    Digits(m, s.digits);
    be::Put16(Rec(m) + MPT_REQ_SHORT_NUMBER_AT, s.shortNumber);
    Rec(m)[MPT_REQ_SHORT_FLAGS_AT] = s.shortFlags;
    return m;
}

Msg DataRequest() {
    Msg m = Message(MPT_MSG_DATA_REQUEST, MPT_DATA_REQUEST_MSG_BYTES);
    Address(m, MPT_ADDRESS_INDIVIDUAL, kPrefix, kCalled);
    return m;
}

Msg StatusRequest(uint8_t status) {
    Msg m = Message(MPT_MSG_STATUS_REQUEST, MPT_STATUS_REQUEST_MSG_BYTES);
    Address(m, MPT_ADDRESS_INDIVIDUAL, kPrefix, kCalled);
    Rec(m)[MPT_REQ_OPTION_BYTE_AT] = status;
    return m;
}

Msg SystemStatus(uint32_t selector) {
    Msg m = Message(MPT_MSG_SYSTEM_STATUS, MPT_SYSTEM_STATUS_MSG_BYTES);
    be::Put32(Rec(m) + MPT_REQ_FIRST_WORD_AT, selector);
    Address(m, MPT_ADDRESS_INDIVIDUAL, kPrefix, 8190);
    return m;
}

Msg DiversionByte(uint8_t type) {
    Msg m = Message(MPT_MSG_DIVERSION_BYTE, MPT_SMALL_REQUEST_MSG_BYTES);
    Rec(m)[0] = type;
    return m;
}

Msg Cancel(uint8_t byte = 0) {
    Msg m = Message(MPT_MSG_END_REQUEST, MPT_SMALL_REQUEST_MSG_BYTES);
    Rec(m)[0] = byte;
    return m;
}

// ---- the "MPT task" side

void ToProcedure(OS_Message* msg) {
    switch (MPT_GetCallState()) {
        case MPT_CALL_INACTIVE: MPT_IdleOnMessage(msg); return;
        case MPT_CALL_OUTGOING: MPT_OutgoingOnMessage(msg); return;
        default: return;
    }
}

void Handle(Msg m) {
    ToProcedure(reinterpret_cast<OS_Message*>(m.data()));
    Drain(OS_TASK_CP);
    Drain(OS_TASK_PERS);
}

// The messages queued for the "MPT task", copied.
std::vector<Msg> TakeMpt() {
    std::vector<Msg> out;
    drvtest::TakeMessages(OS_TASK_MPT, [&](OS_Message* m) {
        Msg copy(m->length);
        std::memcpy(copy.data(), m, m->length);
        out.push_back(copy);
    });
    return out;
}

// Lets ms of virtual time pass; what was posted to the "MPT task" goes to
// the procedure.
void Pass(uint32_t ms) {
    OS_SleepMs(ms);
    for (Msg& m : TakeMpt()) Handle(m);
    Drain(OS_TASK_CP);
}

void TimerEvent(uint32_t code) {
    Msg m = Message(MPT_MSG_TIMER_EVENT, sizeof(OS_Message) + 4);
    be::Put32(Rec(m), code);
    Handle(m);
}

uint32_t Posts(TRKAPP_PostKind kind, uint8_t* last = nullptr) { return TRKAPP_PostsOfKindForTest(kind, last); }

// The service events posted since the last call (only the last one's
// value is known: earlier ones show as 0xFFFFFFFF).
uint32_t g_service_seen = 0;
std::vector<uint32_t> ServiceEvents() {
    uint8_t r[TRKAPP_POST_MAX_SIZE];
    const uint32_t n = Posts(TRKAPP_POST_SERVICE_EVENT, r);
    std::vector<uint32_t> out;
    for (uint32_t i = g_service_seen; i < n; ++i) out.push_back(i + 1 == n ? be::Get32(r) : 0xFFFFFFFFu);
    g_service_seen = n;
    return out;
}

// The address event values to the application since the last call.
uint32_t g_address_seen = 0;
std::vector<uint32_t> AddressEvents() {
    std::vector<uint32_t> out;
    uint8_t r[TRKAPP_POST_MAX_SIZE];
    const uint32_t n = Posts(TRKAPP_POST_ADDRESS_EVENT, r);
    if (n > g_address_seen) {
        EXPECT_EQ(n, g_address_seen + 1) << "one address event at a time";
        EXPECT_EQ(be::Get32(r + 4), Packed(kPrefix, kOwn)) << "the own address";
        out.push_back(be::Get32(r + 8));
    }
    g_address_seen = n;
    return out;
}

std::vector<uint32_t> g_radio_events;
void RecordRadioEvent(uint32_t code) { g_radio_events.push_back(code); }

const MPT_OutgoingCall& Out() { return *MPT_GetOutgoingCall(); }
const MPT_AttemptRecord& Attempt() { return *MPT_GetRequestAttempt(); }
bool AttemptActive() { return (Attempt().flags & MPT_ATTEMPT_STATE_MASK) == MPT_ATTEMPT_ACTIVE; }
Info AttemptCodeword() {
    Info w{};
    std::memcpy(w.data(), Attempt().codeword, w.size());
    return w;
}
bool Runs(const OS_Ptr32<OS_Timer>& t) { return t && OS_TimerIsRunning(t); }
bool RequestTimerRuns() { return Runs(MPT_RandomAccessStateForTest()->requestTimer); }

// The request codewords the radio sends.
Info Rqs(uint16_t ident1, uint8_t b44, uint8_t b45, uint8_t b46, uint8_t b47, uint8_t b48) {
    return Cw(32, {{2, 7, kPrefix}, {9, 13, ident1}, {31, 13, kOwn}, {44, 1, b44}, {45, 1, b45}, {46, 1, b46},
                   {47, 1, b47}, {48, 1, b48}});
}
Info Rqx(uint16_t ident1) { return Cw(33, {{2, 7, kPrefix}, {9, 13, ident1}, {31, 13, kOwn}}); }

class MptOutgoing : public trktest::TrunkedDbFixture {
protected:
    void TearDown() override {
        Forget();
        TrunkedDbFixture::TearDown();
    }

    static void Forget() {
        trktest::ForgetTrunkingModules();
        MPT_ForgetPersonalityForTest();
        MPT_ResetStartState();
        MPT_ResetRandomAccess();
        MPT_ResetIdle();
        MPT_ResetOutgoingCall();
        MPT_CommonState = MPT_Common{};
        MPT_ResetDecoder();
        TRKAPP_PostsResetForTest();
        STANDIN_Reset();
    }

    // Runs body as the "MPT task" of a boot with the MPT1327 network and
    // its personality loaded. overlay: configuration lines replacing the
    // trunked configuration's.
    void Run(const std::function<void()>& body, const char* overlay = "") {
        Reload(trktest::TrunkedConfig(overlay));
        static std::function<void()> run;
        run = body;
        mptproc::OnMptTask(&Forget, [] {
            MPT_SetPaiActiveForTest(0);
            MPT_CreateRepeatWindow();
            SYSERR_ResetForTest();
            g_service_seen = 0;
            g_address_seen = 0;
            g_radio_events.clear();
            SIG_ResetForTest();
            SIG_InitRadioEventList();
            SIG_AddRadioEventListener(&RecordRadioEvent);
            Drain(OS_TASK_PERS);
            run();
            SIG_RemoveRadioEventListener(&RecordRadioEvent);
            MPT_AbortOutgoingCall();
            mptproc::DropAttempts();
        });
    }

    // A call request to kCalled on the own prefix, started.
    static void StartCall() {
        Handle(CallRequest({}));
        ASSERT_EQ(MPT_GetCallState(), MPT_CALL_OUTGOING);
        ServiceEvents();
        AddressEvents();
    }
};

// ---------------------------------------------------------------- start

// Each request message makes its request codeword the call's attempt with
// the call kind as its category, and enters the Outgoing state with the
// request timer and the settle time running; service event 1.
TEST_F(MptOutgoing, EachRequestMessageStartsItsRequest) {
    struct Case {
        const char* name;
        std::function<Msg()> message;
        uint8_t callKind;
        uint8_t transmissions;
        Info codeword;
        uint8_t dataCallMark;
        uint8_t shortDataMark;
    };
    const Case cases[] = {
        {"call", [] { return CallRequest({.alternate = 1}); }, MPT_CALL_KIND_CALL, kTransmissions,
         Rqs(kCalled, 0, 1, 0, 0, 0), 1, 0},
        {"call, byte 68 clear", [] { return CallRequest({}); }, MPT_CALL_KIND_CALL, kTransmissions,
         Rqs(kCalled, 0, 1, 0, 0, 0), 0, 0},
        // Bit 13 of the call flags: an emergency call, never a data call.
        {"emergency", [] { return CallRequest({.word = 0x2000, .alternate = 1}); }, MPT_CALL_KIND_EMERGENCY,
         kRqeTransmissions, Cw(35, {{2, 7, kPrefix}, {9, 13, kCalled}, {31, 13, kOwn}}), 0, 0},
        // Option bit 6 repeats the request to the previous address (none
        // yet): an emergency call too; bit 44 the level.
        {"emergency by the option byte", [] { return CallRequest({.option = 0x40, .level = 1}); },
         MPT_CALL_KIND_EMERGENCY, kRqeTransmissions,
         Cw(35, {{2, 7, kPrefix}, {9, 13, 0}, {31, 13, kOwn}, {44, 1, 1}}), 0, 0},
        // An empty octet message: the short form, size class 2 in bits 44..45.
        {"data", [] { return DataRequest(); }, MPT_CALL_KIND_DATA, kTransmissions,
         Cw(38, {{2, 7, kPrefix}, {9, 13, kCalled}, {31, 13, kOwn}, {44, 2, 2}}), 0, 1},
        {"status", [] { return StatusRequest(7); }, MPT_CALL_KIND_STATUS, kTransmissions,
         Cw(37, {{2, 7, kPrefix}, {9, 13, kCalled}, {31, 13, kOwn}, {44, 5, 7}}), 0, 0},
        {"status to the system, highest", [] { return SystemStatus(1); }, MPT_CALL_KIND_STATUS, kTransmissions,
         Cw(37, {{2, 7, kPrefix}, {9, 13, 8190}, {31, 13, kOwn}, {44, 5, 31}}), 0, 0},
        {"status to the system, lowest", [] { return SystemStatus(0); }, MPT_CALL_KIND_STATUS, kTransmissions,
         Cw(37, {{2, 7, kPrefix}, {9, 13, 8190}, {31, 13, kOwn}, {44, 5, 0}}), 0, 0},
        // Type bits 1..2 = 2: diversion type field 0.
        {"diversion byte", [] { return DiversionByte(0x04); }, MPT_CALL_KIND_DIVERSION, kTransmissions,
         Cw(34, {{2, 7, kPrefix}, {9, 13, 8187}, {31, 13, kOwn}, {44, 2, 0}, {46, 1, 1}}), 0, 0},
        {"diversion byte, type 0", [] { return DiversionByte(0x00); }, MPT_CALL_KIND_DIVERSION, kTransmissions,
         Cw(34, {{2, 7, kPrefix}, {9, 13, 8187}, {31, 13, kOwn}, {44, 2, 1}, {46, 1, 1}}), 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            MPT_CommonState.dataCallMark = 1;  // left from an earlier call
            Handle(k.message());
            const MPT_Common& c = MPT_CommonState;
            EXPECT_EQ(MPT_GetCallState(), MPT_CALL_OUTGOING);
            EXPECT_EQ(c.callKind, k.callKind);
            EXPECT_EQ(c.requestFlags, MPT_REQ_OPEN);
            EXPECT_TRUE(AttemptActive());
            EXPECT_EQ(Attempt().categoryMask, k.callKind);
            EXPECT_EQ(Attempt().maxTransmissions, k.transmissions);
            EXPECT_EQ(AttemptCodeword(), k.codeword);
            EXPECT_EQ(std::memcmp(c.requestCodeword, k.codeword.data(), 6), 0);
            EXPECT_EQ(c.requestIdent2, kOwn);
            EXPECT_EQ(c.dataCallMark, k.dataCallMark);
            EXPECT_EQ(c.shortDataMark, k.shortDataMark);
            EXPECT_TRUE(RequestTimerRuns());
            EXPECT_EQ(MPT_IsSettling(), 1u);
            EXPECT_EQ(ServiceEvents(), std::vector<uint32_t>{1});
            EXPECT_EQ(AddressEvents(), std::vector<uint32_t>{});
        });
    }
}

// The call flags and option byte of a call request are kept for the call;
// a data request's record is read and encoded before the address.
TEST_F(MptOutgoing, CallFieldsAndDataEncoding) {
    Run([] {
        Handle(CallRequest({.word = 0x0043, .option = 0x05}));
        EXPECT_EQ(MPT_CommonState.callFlags, 0x0043);
        EXPECT_EQ(MPT_CommonState.callOptions, 0x05);
        MPT_EndOutgoingCall(9);
        // Three BCD digits: read from the record and encoded.
        Msg data = DataRequest();
        be::Put32(Rec(data) + 56, 1);
        Rec(data)[60] = 0x12;
        Rec(data)[61] = 0x3F;
        be::Put16(Rec(data) + 60 + MPT_APP_DATA_BYTES, 3);
        Handle(std::move(data));
        EXPECT_EQ(MPT_ShortDataKind(), 1u);
        EXPECT_EQ(MPT_ShortDataIsLongForm(), 0u);
        // An individual RQC names the message's format in bits 44..45.
        EXPECT_EQ(MPT_DecodedU8(MPT_D_SEND_FIELD44), MPT_ShortDataSizeClass());
        EXPECT_EQ(MPT_CommonState.dataKind8Mark, 0);
        MPT_EndOutgoingCall(9);
        // 30 octets of kind 8: the long form (format 3) and the kind-8 mark.
        Msg octets = DataRequest();
        be::Put32(Rec(octets) + 56, 8);
        std::memset(Rec(octets) + 60, 0x5A, 30);
        be::Put16(Rec(octets) + 60 + MPT_APP_DATA_BYTES, 30);
        Rec(octets)[62 + MPT_APP_DATA_BYTES] = 8;
        Handle(std::move(octets));
        EXPECT_EQ(MPT_ShortDataIsLongForm(), 1u);
        EXPECT_EQ(MPT_DecodedU8(MPT_D_SEND_FIELD44), 3);
        EXPECT_EQ(MPT_CommonState.dataKind8Mark, 1);
    });
}

// Other messages, short ones, and requests while an addressed short data
// message is being received, are dropped.
TEST_F(MptOutgoing, OnlyCompleteRequestsStartWhenNoShortDataArrives) {
    Run([] {
        Handle(Cancel());
        Handle(Message(0x1034, MPT_SMALL_REQUEST_MSG_BYTES));
        Handle(Message(MPT_MSG_CALL_REQUEST, 20));
        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_INACTIVE);
        MPT_CommonState.shortDataState = 2;
        MPT_CommonState.addressedMark = 1;
        Handle(CallRequest({}));
        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_INACTIVE);
        EXPECT_EQ(ServiceEvents(), std::vector<uint32_t>{});
        MPT_CommonState.addressedMark = 0;  // a message for another radio
        Handle(CallRequest({}));
        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_OUTGOING);
    });
}

// While hunting is suspended (restart time 0) a request is refused at once
// and leaves no timer, attempt or state behind; a data request does not
// keep the short-data mark set.
TEST_F(MptOutgoing, RequestWhileHuntingIsSuspendedIsRefused) {
    for (const bool data : {false, true}) {
        SCOPED_TRACE(data ? "data" : "call");
        Run([&] {
            TRK_SetHuntRestartExpired(1);
            ASSERT_EQ(TRK_GetHuntRestartMs(), 0u);
            Handle(data ? DataRequest() : CallRequest({}));
            EXPECT_EQ(MPT_GetCallState(), MPT_CALL_INACTIVE);
            EXPECT_EQ(AddressEvents(), std::vector<uint32_t>{2});
            EXPECT_EQ(ServiceEvents(), std::vector<uint32_t>{16});
            EXPECT_FALSE(AttemptActive());
            EXPECT_EQ(MPT_RandomAccessStateForTest()->requestTimer.get(), nullptr);
            EXPECT_EQ(MPT_RandomAccessStateForTest()->current.get(), nullptr);
            EXPECT_EQ(Out().settleTimer.get(), nullptr);
            EXPECT_EQ(MPT_CommonState.requestFlags, 0);
            EXPECT_EQ(MPT_CommonState.shortDataMark, 0);
            TRK_SetHuntRestartExpired(0);
        });
    }
}

// During a registration the request waits: its attempt is not made current.
TEST_F(MptOutgoing, RegistrationKeepsTheAttemptWaiting) {
    Run([] {
        MPT_CommonState.status = 0x02;
        Handle(CallRequest({}));
        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_OUTGOING);
        EXPECT_TRUE(AttemptActive());
        EXPECT_EQ(MPT_RandomAccessStateForTest()->current.get(), nullptr);
    });
}

// ---------------------------------------------------------------- composition

// The ident sent and the request's bits by address kind and options.
TEST_F(MptOutgoing, RequestComposition) {
    struct Case {
        const char* name;
        CallSpec spec;
        uint16_t ident1;
        uint16_t flags;  // request flags besides bit 0
        Info codeword;
        uint8_t calledPrefix;
        uint16_t calledIdent;
    };
    const Case cases[] = {
        // Another prefix: 8189, the called address follows as SAMIS.
        {"other prefix", {.prefix = kOtherPrefix}, 8189, MPT_REQ_EXTENDED, Rqs(8189, 0, 1, 0, 0, 0), kOtherPrefix,
         kCalled},
        {"all-call", {.word = 0x0080}, 8191, 0, Rqs(8191, 0, 1, 0, 0, 0), kPrefix, 8191},
        {"level 1, call type 1", {.word = 0x0001, .level = 1}, kCalled, 0, Rqs(kCalled, 1, 0, 0, 0, 0), kPrefix,
         kCalled},
        {"priority with its level", {.word = 0x0140}, kCalled, MPT_REQ_PRIORITY, Rqs(kCalled, 0, 1, 0, 1, 0),
         kPrefix, kCalled},
        {"priority, level 0", {.word = 0x0040}, kCalled, MPT_REQ_PRIORITY, Rqs(kCalled, 0, 1, 0, 0, 0), kPrefix,
         kCalled},
        {"PABX, 10 digits", {.kind = MPT_ADDRESS_PABX, .digits = "0123456789"}, 8101, MPT_REQ_EXTENDED,
         Rqs(8101, 0, 1, 0, 1, 0), kPrefix, 8101},
        {"PABX, 9 digits", {.kind = MPT_ADDRESS_PABX, .digits = "012345678"}, 8101, MPT_REQ_EXTENDED,
         Rqs(8101, 0, 1, 0, 0, 0), kPrefix, 8101},
        {"short PSTN number", {.kind = MPT_ADDRESS_SHORT_PSTN, .shortNumber = 4321, .shortFlags = 0x01}, 4321,
         MPT_REQ_SHORT_PSTN, Rqs(4321, 0, 1, 1, 0, 1), kPrefix, 4321},
        {"short PSTN number, flag bit 1", {.kind = MPT_ADDRESS_SHORT_PSTN, .shortNumber = 7, .shortFlags = 0x02}, 7,
         MPT_REQ_SHORT_PSTN, Rqs(7, 0, 1, 1, 1, 0), kPrefix, 7},
        {"PSTN", {.kind = MPT_ADDRESS_PSTN, .digits = "0044123"}, 8102, MPT_REQ_EXTENDED,
         Rqs(8102, 0, 1, 0, 0, 0), kPrefix, 8102},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            Handle(CallRequest(k.spec));
            const MPT_Common& c = MPT_CommonState;
            EXPECT_EQ(c.requestIdent1, k.ident1);
            EXPECT_EQ(c.requestFlags, MPT_REQ_OPEN | k.flags);
            EXPECT_EQ(AttemptCodeword(), k.codeword);
            EXPECT_EQ(c.requestPrefix, k.calledPrefix);
            EXPECT_EQ(c.calledIdent, k.calledIdent);
            EXPECT_EQ(MPT_IsCalledAddress(k.calledPrefix, k.ident1), 1u);
            EXPECT_EQ(MPT_IsCalledAddress(k.calledPrefix, k.ident1 + 1), 0u);
        });
    }
}

// A repeated emergency request (option bit 6) keeps the previous address;
// with a level in the option byte's low bits, bit 44 is its bit 0 inverted
// and bit 47 set above 2.
TEST_F(MptOutgoing, RepeatedRequestKeepsThePreviousAddress) {
    Run([] {
        Handle(CallRequest({.prefix = kOtherPrefix}));
        MPT_EndOutgoingCall(9);
        Handle(CallRequest({.ident = 77, .option = 0x43}));
        const MPT_Common& c = MPT_CommonState;
        EXPECT_EQ(c.callKind, MPT_CALL_KIND_EMERGENCY);
        EXPECT_EQ(c.requestIdent1, 8189);
        EXPECT_EQ(c.requestPrefix, kOtherPrefix);
        EXPECT_EQ(c.calledIdent, kCalled);
        EXPECT_EQ(c.requestFlags, MPT_REQ_OPEN | MPT_REQ_EXTENDED);
        EXPECT_EQ(AttemptCodeword(), Cw(35, {{2, 7, kPrefix}, {9, 13, 8189}, {31, 13, kOwn}, {44, 1, 0}, {47, 1, 1}}));
        MPT_EndOutgoingCall(9);
        Handle(CallRequest({.option = 0x42}));
        EXPECT_EQ(AttemptCodeword(), Cw(35, {{2, 7, kPrefix}, {9, 13, 8189}, {31, 13, kOwn}, {44, 1, 1}, {47, 1, 0}}));
    });
}

// The digits are stored two per byte, 0xF after an odd last digit, the rest
// 0xFF.
TEST_F(MptOutgoing, DialledDigitsAreStored) {
    Run([] {
        Handle(CallRequest({.kind = MPT_ADDRESS_PSTN, .digits = "1234567890123456789012345"}));
        const MPT_Common& c = MPT_CommonState;
        EXPECT_EQ(c.requestDigitCount, 25);
        const uint8_t want[16] = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56,
                                  0x78, 0x90, 0x12, 0x34, 0x5F, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(std::memcmp(c.requestDigits, want, sizeof want), 0);
        MPT_EndOutgoingCall(9);
        Handle(CallRequest({.kind = MPT_ADDRESS_PABX, .digits = "4711"}));
        EXPECT_EQ(c.requestDigitCount, 4);
        const uint8_t even[16] = {0x47, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(std::memcmp(c.requestDigits, even, sizeof even), 0);
    });
}

// The diversion request: by its first word and type byte the target, the
// own-side address kept as the extended address, and the type field.
TEST_F(MptOutgoing, DiversionRequestComposition) {
    struct Case {
        const char* name;
        uint32_t first;
        uint8_t type;
        uint32_t kind;
        uint16_t prefix;
        uint16_t ident1;
        uint16_t flags;
        Info codeword;
    };
    const Case cases[] = {
        // With data (first word 0), the own side kept: bit 48, flag bits 2 and 8.
        {"with data, other prefix", 0, 0x02, MPT_ADDRESS_INDIVIDUAL, kOtherPrefix, 8189,
         MPT_REQ_DIVERSION_DATA | MPT_REQ_EXTENDED | MPT_REQ_DIVERSION_TARGET,
         Cw(34, {{2, 7, kPrefix}, {9, 13, 8189}, {31, 13, kOwn}, {44, 2, 2}, {48, 1, 1}})},
        {"with data, to self", 0, 0x01, MPT_ADDRESS_INDIVIDUAL, kPrefix, kCalled, MPT_REQ_DIVERSION_DATA,
         Cw(34, {{2, 7, kPrefix}, {9, 13, kCalled}, {31, 13, kOwn}, {44, 2, 1}})},
        {"with data, short PSTN", 0, 0x05, MPT_ADDRESS_SHORT_PSTN, kPrefix, 8102,
         MPT_REQ_DIVERSION_DATA | MPT_REQ_EXTENDED | MPT_REQ_SHORT_PSTN,
         Cw(34, {{2, 7, kPrefix}, {9, 13, 8102}, {31, 13, kOwn}, {44, 2, 0}})},
        {"plain, to the address", 1, 0x00, MPT_ADDRESS_INDIVIDUAL, kPrefix, kCalled, 0,
         Cw(34, {{2, 7, kPrefix}, {9, 13, kCalled}, {31, 13, kOwn}, {44, 2, 1}, {46, 1, 1}})},
        {"plain, to the radio itself", 1, 0x01, MPT_ADDRESS_INDIVIDUAL, kOtherPrefix, kOwn, 0,
         Cw(34, {{2, 7, kPrefix}, {9, 13, kOwn}, {31, 13, kOwn}, {44, 2, 1}, {46, 1, 1}})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            Msg m = Message(MPT_MSG_DIVERSION, MPT_DIVERSION_MSG_BYTES);
            be::Put32(Rec(m) + MPT_REQ_FIRST_WORD_AT, k.first);
            Rec(m)[MPT_REQ_DIVERSION_TYPE_AT] = k.type;
            Address(m, k.kind, k.prefix, kCalled);
            be::Put32(Rec(m) + MPT_REQ_OWN_SIDE_AT, 1);
            be::Put32(Rec(m) + MPT_REQ_OWN_SIDE_AT + 4, Packed(kPrefix, 1500));
            Handle(m);
            const MPT_Common& c = MPT_CommonState;
            EXPECT_EQ(c.callKind, MPT_CALL_KIND_DIVERSION);
            EXPECT_EQ(c.requestIdent1, k.ident1);
            EXPECT_EQ(c.requestFlags, MPT_REQ_OPEN | k.flags);
            EXPECT_EQ(AttemptCodeword(), k.codeword);
            if ((k.flags & MPT_REQ_DIVERSION_TARGET) != 0) {
                EXPECT_EQ(c.diversionPrefix, kPrefix);
                EXPECT_EQ(c.diversionIdent, 1500);
            }
        });
    }
}

// ---------------------------------------------------------------- ends

// End of a request attempt: without a transmission the call ends (8 when
// exhausted, 16 on the response timer); with a transmission and a cancel
// wanted, or on the response timer, the state stays; exhausted with one of
// them, the re-hunt setting decides.
TEST_F(MptOutgoing, RequestAttemptEnds) {
    struct Case {
        const char* name;
        uint32_t reason;
        uint16_t flags;
        const char* overlay;
        std::vector<uint32_t> service;  // empty: the call stays
        bool hunt;
    };
    constexpr uint16_t T = MPT_REQ_TRANSMITTED, W = MPT_REQ_CANCEL_WANTED, S = MPT_REQ_CANCEL_SENT;
    const char* rehunt0 = "0x016C08[0..1] = 0\n";
    const Case cases[] = {
        {"exhausted without a transmission", 0, 0, "", {8}, false},
        {"response timer without a transmission", 1, 0, "", {16}, false},
        {"exhausted, transmitted with a cancel wanted", 0, T | W | S, "", {}, false},
        {"response timer, transmitted", 1, T, "", {}, false},
        {"response timer, cancel wanted", 1, W | S, "", {}, false},
        {"exhausted, transmitted, re-hunt", 0, T, "", {8}, true},
        {"exhausted, cancel wanted, re-hunt", 0, W, "", {8}, true},
        {"exhausted, transmitted, no re-hunt", 0, T | S, rehunt0, {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            StartCall();
            MPT_CommonState.requestFlags = static_cast<uint16_t>(MPT_REQ_OPEN | k.flags);
            MPT_EndRequestAttempt(k.reason);
            EXPECT_EQ(g_radio_events, std::vector<uint32_t>{23});
            EXPECT_FALSE(AttemptActive());
            EXPECT_FALSE(RequestTimerRuns());
            EXPECT_EQ(ServiceEvents(), k.service);
            EXPECT_EQ((MPT_CommonState.status & 0x01) != 0, k.hunt) << "preferred hunt";
            if (k.service.empty()) {
                EXPECT_EQ(MPT_GetCallState(), MPT_CALL_OUTGOING);
                EXPECT_EQ(MPT_CommonState.requestFlags, MPT_REQ_OPEN | (k.flags & T));
                EXPECT_EQ(AddressEvents(), std::vector<uint32_t>{});
            } else {
                EXPECT_EQ(MPT_GetCallState(), MPT_CALL_INACTIVE);
                EXPECT_EQ(AddressEvents(), std::vector<uint32_t>{1});
            }
        }, k.overlay);
    }
}

// The end of the call undoes the start and clears the short-data mark (set
// by a data request until then) and the held flag.
TEST_F(MptOutgoing, EndOfTheCall) {
    Run([] {
        Handle(DataRequest());
        MPT_Common& c = MPT_CommonState;
        ASSERT_EQ(c.shortDataMark, 1);
        Pass(1000 + kLateMs);  // the settle time over
        EXPECT_EQ(c.shortDataMark, 1);
        MPT_StartCallAnswerWait();
        MPT_StartCancelGuard();
        c.requestFlags = static_cast<uint16_t>(c.requestFlags | MPT_REQ_HELD);
        ServiceEvents();
        MPT_EndOutgoingCall(17);
        EXPECT_EQ(ServiceEvents(), std::vector<uint32_t>{17});
        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_INACTIVE);
        EXPECT_EQ(c.shortDataMark, 0);
        EXPECT_EQ(c.requestFlags & MPT_REQ_HELD, 0);
        EXPECT_EQ(MPT_GetTransactionFlags() & 0x01, 0);
        EXPECT_FALSE(AttemptActive());
        EXPECT_FALSE(RequestTimerRuns());
        EXPECT_EQ(Out().answerTimer.get(), nullptr);
        EXPECT_EQ(Out().cancelGuardTimer.get(), nullptr);
        EXPECT_EQ(MPT_IsSettling(), 0u);
        EXPECT_TRUE(TakeMpt().empty()) << "no cancel was pending";
    });
}

// The request's timer events: the answer timer ends the call with 8, the
// cancel guard with 10, the response timer ends the attempt.
TEST_F(MptOutgoing, TimerEvents) {
    struct Case {
        uint32_t event;
        std::vector<uint32_t> service;
    };
    for (const Case& k : {Case{3, {8}}, Case{4, {10}}, Case{2, {16}}, Case{7, {}}}) {
        SCOPED_TRACE(k.event);
        Run([&] {
            StartCall();
            TimerEvent(k.event);
            EXPECT_EQ(ServiceEvents(), k.service);
            EXPECT_EQ(AddressEvents(), k.service.empty() ? std::vector<uint32_t>{} : std::vector<uint32_t>{1});
            EXPECT_EQ(MPT_GetCallState(), k.service.empty() ? MPT_CALL_OUTGOING : MPT_CALL_INACTIVE);
        });
    }
}

// The answer wait: the speech and emergency timer (10 s) for calls, the
// call procedures' (20 s) for the others; expiry posts timer event 3.
TEST_F(MptOutgoing, AnswerWaitByCallKind) {
    struct Case {
        std::function<Msg()> message;
        uint32_t ms;
    };
    const Case cases[] = {{[] { return CallRequest({}); }, 10000},
                          {[] { return CallRequest({.word = 0x2000}); }, 10000},
                          {[] { return StatusRequest(1); }, 20000}};
    for (const Case& k : cases) {
        Run([&] {
            Handle(k.message());
            MPT_StartCallAnswerWait();
            EXPECT_EQ(MPT_GetTransactionFlags() & 0x01, 0x01);
            ASSERT_TRUE(Runs(Out().answerTimer));
            EXPECT_NEAR(OS_TimerRemainingMs(Out().answerTimer), k.ms, kLateMs);
            OS_SleepMs(k.ms - 100);
            EXPECT_TRUE(TakeMpt().empty());
            OS_SleepMs(100 + kLateMs);
            const std::vector<Msg> posted = TakeMpt();
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(reinterpret_cast<const OS_Message*>(posted[0].data())->number, MPT_MSG_TIMER_EVENT);
            EXPECT_EQ(be::Get32(posted[0].data() + sizeof(OS_Message)), 3u);
        });
    }
}

// Accepted: the attempt and the response timer go, the settle time ends at
// once (posting a pending cancel), flag bit 6.
TEST_F(MptOutgoing, RequestAccepted) {
    Run([] {
        StartCall();
        MPT_CommonState.requestFlags = static_cast<uint16_t>(MPT_CommonState.requestFlags | MPT_REQ_TRANSMITTED);
        Handle(Cancel());
        MPT_RequestAccepted();
        EXPECT_FALSE(AttemptActive());
        EXPECT_FALSE(RequestTimerRuns());
        EXPECT_EQ(MPT_IsSettling(), 0u);
        EXPECT_NE(MPT_CommonState.requestFlags & MPT_REQ_ACKNOWLEDGED, 0);
        const std::vector<Msg> posted = TakeMpt();
        ASSERT_EQ(posted.size(), 1u) << "the pending cancel";
        EXPECT_EQ(reinterpret_cast<const OS_Message*>(posted[0].data())->number, MPT_MSG_END_REQUEST);
        EXPECT_EQ(posted[0][sizeof(OS_Message)], 0);
    });
}

// ---------------------------------------------------------------- cancel

// A cancel before the request went out ends the call at once with 10 and
// sends no RQX; a byte other than 0 is not a cancel.
TEST_F(MptOutgoing, CancelBeforeTheFirstTransmission) {
    Run([] {
        StartCall();
        Handle(Cancel(1));
        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_OUTGOING);
        Handle(Cancel());
        EXPECT_EQ(ServiceEvents(), std::vector<uint32_t>{10});
        EXPECT_EQ(AddressEvents(), std::vector<uint32_t>{1});
        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_INACTIVE);
        EXPECT_FALSE(AttemptActive());
        EXPECT_EQ(AttemptCodeword(), Rqs(kCalled, 0, 1, 0, 0, 0)) << "no RQX";
        EXPECT_EQ(Out().cancelGuardTimer.get(), nullptr);
    });
}

// A cancel 200 ms after the start is held for the settle time and sent
// (RQX, category 4) only when the first second has passed; the cancel guard
// runs from the cancel; a second cancel changes nothing.
TEST_F(MptOutgoing, CancelIsSentAfterTheFirstSecond) {
    for (const bool pstn : {false, true}) {
        SCOPED_TRACE(pstn ? "short PSTN" : "call");
        Run([&] {
            Handle(pstn ? CallRequest({.kind = MPT_ADDRESS_SHORT_PSTN, .shortNumber = 42}) : CallRequest({}));
            MPT_Common& c = MPT_CommonState;
            const Info request = AttemptCodeword();
            ServiceEvents();
            c.requestFlags = static_cast<uint16_t>(c.requestFlags | MPT_REQ_TRANSMITTED);
            Pass(200);
            Handle(Cancel());
            EXPECT_EQ(c.requestFlags & MPT_REQ_CANCEL_WANTED, 0);
            EXPECT_TRUE(Runs(Out().cancelGuardTimer));
            EXPECT_EQ(Out().cancelPending, 1);
            Pass(790);
            EXPECT_EQ(AttemptCodeword(), request);
            EXPECT_EQ(c.requestFlags & MPT_REQ_CANCEL_WANTED, 0);
            Pass(10 + kLateMs);
            EXPECT_NE(c.requestFlags & MPT_REQ_CANCEL_WANTED, 0);
            EXPECT_EQ(AttemptCodeword(), Rqx(pstn ? 8102 : kCalled));
            EXPECT_TRUE(AttemptActive());
            EXPECT_EQ(Attempt().categoryMask, MPT_CATEGORY_CANCEL);
            EXPECT_EQ(Attempt().maxTransmissions, kTransmissions);
            EXPECT_EQ(Attempt().transmissions, 0);
            EXPECT_EQ(MPT_RandomAccessStateForTest()->current.get(), MPT_GetRequestAttempt());
            ASSERT_TRUE(RequestTimerRuns());
            EXPECT_GE(OS_TimerRemainingMs(MPT_RandomAccessStateForTest()->requestTimer), kCancelTimerMs - kLateMs);
            EXPECT_EQ(Out().cancelPending, 0);
            Handle(Cancel());
            EXPECT_EQ(Attempt().categoryMask, MPT_CATEGORY_CANCEL);
            EXPECT_EQ(ServiceEvents(), std::vector<uint32_t>{});
            // The guard, 3 s from the first cancel (at 200 ms), ends the call.
            Pass(2100);
            EXPECT_EQ(MPT_GetCallState(), MPT_CALL_OUTGOING);
            Pass(100 + kLateMs);
            EXPECT_EQ(ServiceEvents(), std::vector<uint32_t>{10});
            EXPECT_EQ(AddressEvents(), std::vector<uint32_t>{1});
            EXPECT_EQ(MPT_GetCallState(), MPT_CALL_INACTIVE);
        });
    }
}

// The call ending during the settle time still posts the held cancel.
TEST_F(MptOutgoing, EndDuringTheSettleTimePostsTheHeldCancel) {
    Run([] {
        StartCall();
        MPT_CommonState.requestFlags = static_cast<uint16_t>(MPT_CommonState.requestFlags | MPT_REQ_TRANSMITTED);
        Handle(Cancel());
        MPT_EndOutgoingCall(9);
        EXPECT_EQ(Out().settleTimer.get(), nullptr);
        const std::vector<Msg> posted = TakeMpt();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(reinterpret_cast<const OS_Message*>(posted[0].data())->number, MPT_MSG_END_REQUEST);
    });
}

// The procedures' reset in the Outgoing state takes the timers and posts the
// call end; outside it nothing happens.
TEST_F(MptOutgoing, AbortTakesTheTimers) {
    Run([] {
        MPT_AbortOutgoingCall();
        StartCall();
        MPT_CommonState.requestFlags = static_cast<uint16_t>(MPT_CommonState.requestFlags | MPT_REQ_TRANSMITTED);
        Handle(Cancel());
        MPT_StartCallAnswerWait();
        MPT_AbortOutgoingCall();
        EXPECT_EQ(Out().answerTimer.get(), nullptr);
        EXPECT_EQ(Out().settleTimer.get(), nullptr);
        EXPECT_EQ(Out().cancelGuardTimer.get(), nullptr);
        Pass(4000);
        EXPECT_EQ(ServiceEvents(), std::vector<uint32_t>{}) << "no timer ends a later call";
    });
}

// ---------------------------------------------------------------- predicates

// Whether a GTC names the radio's call, by the address-check result bits
// (0 ident 1 own, 1 ident 1 a group of the radio, 2 ident 1 = 8191, 3
// ident 2 own) and the request.
TEST_F(MptOutgoing, GtcPredicates) {
    struct Case {
        const char* name;
        uint32_t state;
        uint16_t flags;
        uint16_t gtcIdent1;
        uint8_t result;
        uint32_t forRadio, forRequest;
    };
    constexpr uint32_t O = MPT_CALL_OUTGOING, I = MPT_CALL_INACTIVE;
    constexpr uint16_t A = MPT_REQ_ACKNOWLEDGED, X = MPT_REQ_EXTENDED;
    const Case cases[] = {
        {"ident 1 own", O, 0, 300, 0x01, 1, 0},
        {"all-call", O, 0, 300, 0x04, 1, 0},
        {"ident 2 own, the ident sent", O, 0, kCalled, 0x08, 1, 1},
        {"ident 2 own, another ident", O, 0, 300, 0x08, 1, 0},
        {"ident 2 own, extended address", O, X, kCalled, 0x08, 1, 0},
        {"group, the ident sent", O, 0, kCalled, 0x02, 1, 0},
        {"group, another ident", O, 0, 300, 0x02, 0, 0},
        {"acknowledged, ident 1 own", O, A, 300, 0x01, 1, 1},
        {"acknowledged, ident 2 own, extended", O, A | X, 300, 0x08, 1, 1},
        {"acknowledged, group", O, A, kCalled, 0x02, 1, 0},
        {"not outgoing", I, 0, kCalled, 0x0F, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            MPT_Common& c = MPT_CommonState;
            MPT_SetCallState(k.state);
            c.requestIdent1 = kCalled;
            c.requestFlags = static_cast<uint16_t>(MPT_REQ_OPEN | k.flags);
            c.gtcIdent1 = k.gtcIdent1;
            EXPECT_EQ(MPT_IsCallForRadio(k.result), k.forRadio);
            EXPECT_EQ(MPT_IsGtcForRequest(k.result), k.forRequest);
            MPT_SetCallState(MPT_CALL_INACTIVE);
        });
    }
}

// An emergency request is open only in the Outgoing state with flag bit 0.
TEST_F(MptOutgoing, EmergencyRequestOpen) {
    Run([] {
        Handle(CallRequest({.word = 0x2000}));
        EXPECT_EQ(MPT_IsEmergencyRequestOpen(), 1u);
        MPT_CommonState.requestFlags = 0;
        EXPECT_EQ(MPT_IsEmergencyRequestOpen(), 0u);
        MPT_EndOutgoingCall(9);
        Handle(CallRequest({}));
        EXPECT_EQ(MPT_IsEmergencyRequestOpen(), 0u);
        MPT_EndOutgoingCall(9);
        MPT_CommonState.callKind = MPT_CALL_KIND_EMERGENCY;
        MPT_CommonState.requestFlags = MPT_REQ_OPEN;
        EXPECT_EQ(MPT_IsEmergencyRequestOpen(), 0u) << "Inactive";
    });
}

}  // namespace

}  // namespace mpt_outgoing_test
