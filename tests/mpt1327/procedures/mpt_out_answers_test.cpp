// MPT1327 outgoing request answers on a kernel boot: the ahoys (AHY, AHYQ,
// AHYX, AHYC) to a request in the Outgoing call state, the extended address
// (SAMIS with its data codewords) an AHYC asks for, the acknowledgements by
// call kind with the record to the application, the diversion reported on
// ACKT, and the stepping of the request attempt.
//
// The test body is the "MPT task": received codewords are decoded as the
// dispatcher decodes them and handed to the Outgoing state's codeword
// handling. A "CP task" thread completes each burst the modem path sends and
// keeps its codewords. The request's start and end are set up through the
// common state; where the start and end procedures are still placeholders,
// a call-log hook gives them their documented effects (the service event,
// the attempt dropped, the acknowledged flag), so the cases read the same
// state whichever is linked.
#include "mpt1327/procedures/mpt_out_requests.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/procedures/mpt_outgoing.h"
#include "mpt1327/procedures/mpt_random_access.h"
#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/procedures/mpt_short_data.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_random.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/mpt1327/procedures/mpt_proc_support.h"
#include "tests/mpt1327/stack/mpt_actions_support.h"
#include "tests/trunking/trk_fixture.h"
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"

namespace mpt_out_answers_test {

namespace {

using Info = std::array<uint8_t, 6>;
using mptactions::Cw;

// The own address of the trunked configuration's MPT1327 network, and the
// called party in another prefix.
constexpr uint16_t kPrefix = 1;
constexpr uint16_t kOwn = 2001;
constexpr uint16_t kCalledPrefix = 5;
constexpr uint16_t kCalled = 1234;

constexpr uint16_t kPabx = 8101, kPstn = 8102, kDiversion = 8187, kData = 8188, kOtherPrefix = 8189;
constexpr uint8_t kAck = 0, kAcki = 1, kAckq = 2, kAckx = 3, kAckv = 4, kAcke = 5, kAckt = 6, kAckb = 7;

// ---- codewords to the radio (from the system, ident 2 the radio)

Info Ahyc(uint16_t ident1, uint8_t field44, uint8_t slots, uint16_t ident2 = kOwn) {
    return Cw(10, {{2, 7, kPrefix}, {9, 13, ident1}, {31, 13, ident2}, {44, 2, field44}, {46, 3, slots}});
}
Info Ahy(uint16_t ident1, uint8_t b45, uint8_t b47 = 0) {
    return Cw(6, {{2, 7, kPrefix}, {9, 13, ident1}, {31, 13, kOwn}, {45, 1, b45}, {47, 1, b47}});
}
Info Ahyq(uint16_t ident1) { return Cw(9, {{2, 7, kPrefix}, {9, 13, ident1}, {31, 13, kOwn}}); }
Info Ahyx(uint16_t ident1) { return Cw(7, {{2, 7, kPrefix}, {9, 13, ident1}, {31, 13, kOwn}}); }
Info AckFamily(uint8_t function, uint8_t b44, uint16_t ident1, uint16_t ident2 = kOwn, uint16_t prefix = kPrefix) {
    return Cw(5, {{2, 7, prefix}, {9, 13, ident1}, {28, 3, function}, {31, 13, ident2}, {44, 1, b44}});
}

// ---- codewords from the radio

// The acknowledgement echoing the AHY or AHYC (prefix, ident 1, ident 2).
Info Answer(uint8_t function, uint16_t ident1) {
    return Cw(5, {{2, 7, kPrefix}, {9, 13, ident1}, {28, 3, function}, {31, 13, kOwn}, {44, 1, 0}, {45, 4, 0}});
}
Info SamisAddress(uint16_t prefix, uint16_t ident) { return Cw(39, {{2, 7, prefix}, {9, 13, ident}}); }

// Digits as the request keeps them: two a byte, an odd last one followed
// by 0xF, the rest 0xFF.
void StoreDigits(const std::string& digits) {
    MPT_Common& c = MPT_CommonState;
    std::memset(c.requestDigits, 0xFF, sizeof c.requestDigits);
    for (size_t i = 0; i < digits.size(); ++i) {
        const uint8_t d = static_cast<uint8_t>(digits[i] - '0');
        uint8_t& b = c.requestDigits[i / 2];
        b = i % 2 == 0 ? static_cast<uint8_t>(d << 4 | 0x0F) : static_cast<uint8_t>((b & 0xF0) | d);
    }
    c.requestDigitCount = static_cast<uint8_t>(digits.size());
}

// Digits first..first+n-1 of the text as BCD, 0xF past its end.
uint64_t Bcd(const std::string& digits, size_t first, size_t n) {
    uint64_t v = 0;
    for (size_t i = first; i < first + n; ++i) v = v << 4 | (i < digits.size() ? uint64_t(digits[i] - '0') : 0xFu);
    return v;
}

// ---- the "CP task": the codewords of each burst

std::vector<std::vector<Info>> g_bursts;

void CpTask(cyg_addrword_t) {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    for (;;) {
        OS_Message* m = OS_ReceiveMessage(q);
        if (m->number == MPT_MSG_MODEM_TX) {
            auto* tx = reinterpret_cast<MPT_ModemTxRequest*>(m);
            // Preamble and sync word (2 words), 4 words per codeword (the
            // last its check bits), the 1-bit tail.
            std::vector<Info> burst;
            for (size_t at = 2; at + 4 <= tx->count; at += 4) burst.push_back(mptproc::CodewordOf(tx->words + at));
            if (tx->count != 0) g_bursts.push_back(burst);
            tx->done.get()(1);
        }
        OS_FreeMessage(q, m);
    }
}

constexpr uint32_t kTickMs = 10;

std::vector<std::vector<Info>> Bursts() {
    OS_SleepMs(kTickMs);
    std::vector<std::vector<Info>> out;
    out.swap(g_bursts);
    return out;
}

void DrainPers() { mptproc::Drain(OS_TASK_PERS); }

// ---- the request

struct Request {
    uint8_t kind = MPT_CALL_KIND_CALL;
    uint16_t flags = MPT_REQ_OPEN | MPT_REQ_TRANSMITTED;
    uint8_t prefix = kPrefix;  // called prefix
    uint16_t ident1 = kCalled;  // ident 1 sent
    uint16_t called = kCalled;
};

void Open(const Request& r) {
    MPT_Common& c = MPT_CommonState;
    c.callKind = r.kind;
    c.requestFlags = r.flags;
    c.requestPrefix = r.prefix;
    c.requestIdent1 = r.ident1;
    c.requestIdent2 = kOwn;
    c.calledIdent = r.called;
    MPT_SetCallState(MPT_CALL_OUTGOING);
}

uint16_t Flags() { return MPT_CommonState.requestFlags; }

void Receive(const Info& info) {
    MPT_Common& c = MPT_CommonState;
    if (c.appendedExpected != 0) ++c.appendedReceived;
    MPT_DecodeCodeword(info.data());
    uint8_t m[sizeof(OS_Message)];
    const OS_Message header{sizeof(OS_Message), MPT_MSG_RX_CODEWORD, OS_MSG_KIND_QUEUED};
    std::memcpy(m, &header, sizeof header);
    MPT_OutgoingOnCodeword(reinterpret_cast<OS_Message*>(m));
    if (c.appendedExpected != 0 && c.appendedReceived == c.appendedExpected) {
        c.appendedExpected = 0;
        c.appendedReceived = 0;
        c.badAppended = 0;
    }
}

// A control-channel slot with nothing for the radio.
void Slot() {
    MPT_SetMessageKind(MPT_KIND_NONE);
    uint8_t m[sizeof(OS_Message)];
    const OS_Message header{sizeof(OS_Message), MPT_MSG_RX_CODEWORD, OS_MSG_KIND_QUEUED};
    std::memcpy(m, &header, sizeof header);
    MPT_OutgoingOnCodeword(reinterpret_cast<OS_Message*>(m));
}

// ---- what the application was told

uint32_t Posts(TRKAPP_PostKind kind, uint8_t* last = nullptr) { return TRKAPP_PostsOfKindForTest(kind, last); }

// Service events since the reset (the records are counted by the poster;
// the last one is kept).
struct Events {
    uint32_t count;
    uint32_t last;
};
Events ServiceEvents() {
    uint8_t r[TRKAPP_POST_MAX_SIZE] = {};
    const uint32_t n = Posts(TRKAPP_POST_SERVICE_EVENT, r);
    return Events{n, n != 0 ? be::Get32(r) : 0};
}

bool Accepted() { return (Flags() & MPT_REQ_ACKNOWLEDGED) != 0; }
bool AnswerWaitStarted() { return (MPT_GetTransactionFlags() & 0x01) != 0; }
uint32_t Packed(uint16_t prefix, uint16_t ident) { return uint32_t{prefix} << 13 | ident; }

// The documented effects of the start and end procedures while they are
// placeholders that only log their calls.
void EndCall(uint32_t event) {
    TRK_NotifyServiceEvent(event);
    MPT_DropAttempt(MPT_GetRequestAttempt());
    MPT_SetTransactionFlags(static_cast<uint8_t>(MPT_GetTransactionFlags() & ~0x01));
    MPT_SetCallState(MPT_CALL_INACTIVE);
}

void EmulateOutgoing(const char* name, const OS_Message*) {
    const std::string n = name;
    MPT_Common& c = MPT_CommonState;
    if (n == "MPT_EndOutgoingCall") {
        EndCall(STANDIN_Value(0));
    } else if (n == "MPT_RequestAccepted") {
        MPT_DropAttempt(MPT_GetRequestAttempt());
        c.requestFlags = static_cast<uint16_t>(c.requestFlags | MPT_REQ_ACKNOWLEDGED);
    } else if (n == "MPT_StartCallAnswerWait") {
        MPT_SetTransactionFlags(static_cast<uint8_t>(MPT_GetTransactionFlags() | 0x01));
    } else if (n == "MPT_EndRequestAttempt") {
        // Neither transmitted nor cancelled: the call ends (16 after the
        // response timer, 8 when the transmissions ran out).
        MPT_DropAttempt(MPT_GetRequestAttempt());
        if ((c.requestFlags & (MPT_REQ_TRANSMITTED | MPT_REQ_CANCEL_WANTED)) == 0) {
            EndCall(STANDIN_Value(0) == 1 ? 16 : 8);
        }
    }
}

class MptOutAnswers : public trktest::TrunkedDbFixture {
protected:
    void TearDown() override {
        Forget();
        TrunkedDbFixture::TearDown();
    }

    static void Forget() {
        trktest::ForgetTrunkingModules();
        TRK_ResetOptionsForTest();
        MPT_ForgetPersonalityForTest();
        MPT_ResetStartState();
        MPT_ResetRandomAccess();
        MPT_ResetRegistration();
        MPT_ResetOutgoingCall();
        MPT_CommonState = MPT_Common{};
        MPT_ResetDecoder();
        TRKAPP_PostsResetForTest();
        STANDIN_SetHook(nullptr);
        STANDIN_Reset();
    }

    // Runs body as the "MPT task" of a boot with the MPT1327 network and its
    // personality loaded, on the control channel of an ALOHA frame of one
    // slot that admits every category (response wait 2 slots). The current
    // system pair's area differs from the registration's, so an area change
    // shows.
    void Run(const std::function<void()>& body) {
        Reload(trktest::TrunkedConfig(""));
        static std::function<void()> run;
        run = body;
        mptproc::OnMptTask(&Forget, [] {
            MPT_ModemReset();
            MPT_SetPaiActiveForTest(0);
            MPT_CreateRepeatWindow();
            UTIL_SeedRandom(3);
            mptproc::OpenAlohaFrame();
            TRK_SystemPair pair = TRK_GetCurrentSystemPair();
            pair.code = kOtherArea;
            TRK_SetCurrentSystemPair(&pair);
            SYSERR_ResetForTest();
            STANDIN_SetHook(&EmulateOutgoing);
            DrainPers();
            g_bursts.clear();
            drvtest::StartThread(&CpTask, 1, 12);
            run();
            DrainPers();
            MPT_DeleteOutgoingAnswerTimer();
            mptproc::DropAttempts();
        });
    }

    static constexpr uint16_t kOtherArea = 0x0ABC;
    static bool AreaChanged() { return TRK_GetCurrentSystemPair().code == MPT_GetRegistrationArea(); }
};

// ---------------------------------------------------------------- AHYC

// A call to another prefix goes out with ident 1 8189: the AHYC asking for
// the extended address (bits 46..48 = 0, 44..45 = 1) is answered at once by
// SAMIS with the called prefix and ident; the request is then accepted and
// waits for the answer. Any other AHYC to it is refused with ACKX, and
// AHYCs that are not for this request are ignored.
TEST_F(MptOutAnswers, AhycForTheExtendedAddressIsAnsweredWithSamis) {
    const Request other{.flags = MPT_REQ_OPEN | MPT_REQ_TRANSMITTED | MPT_REQ_EXTENDED,
                        .prefix = kCalledPrefix,
                        .ident1 = kOtherPrefix};
    struct Case {
        const char* name;
        Request request;
        Info ahyc;
        std::vector<Info> sent;  // one burst, or nothing
        bool samis;
    };
    const Case cases[] = {
        {"asks for the extended address", other, Ahyc(kOtherPrefix, 1, 0), {SamisAddress(kCalledPrefix, kCalled)}, true},
        {"bits 46..48 not 0", other, Ahyc(kOtherPrefix, 1, 2), {Answer(kAckx, kOtherPrefix)}},
        {"bits 44..45 not 1", other, Ahyc(kOtherPrefix, 2, 0), {Answer(kAckx, kOtherPrefix)}},
        {"another ident 1", other, Ahyc(kPstn, 1, 0), {Answer(kAckx, kPstn)}},
        {"ident 2 another radio's", other, Ahyc(kOtherPrefix, 1, 0, kOwn + 1), {}},
        {"request not yet transmitted",
         Request{.flags = MPT_REQ_OPEN | MPT_REQ_EXTENDED, .prefix = kCalledPrefix, .ident1 = kOtherPrefix},
         Ahyc(kOtherPrefix, 1, 0),
         {}},
        {"no extended address pending", Request{}, Ahyc(kCalled, 1, 0), {}},
        {"emergency not yet acknowledged",
         Request{.kind = MPT_CALL_KIND_EMERGENCY,
                 .flags = MPT_REQ_OPEN | MPT_REQ_TRANSMITTED | MPT_REQ_EXTENDED,
                 .prefix = kCalledPrefix,
                 .ident1 = kOtherPrefix},
         Ahyc(kOtherPrefix, 1, 0),
         {}},
        {"acknowledged emergency",
         Request{.kind = MPT_CALL_KIND_EMERGENCY,
                 .flags = MPT_REQ_OPEN | MPT_REQ_TRANSMITTED | MPT_REQ_EXTENDED | MPT_REQ_ACKNOWLEDGED,
                 .prefix = kCalledPrefix,
                 .ident1 = kOtherPrefix},
         Ahyc(kOtherPrefix, 1, 0),
         {SamisAddress(kCalledPrefix, kCalled)},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] {
            Open(c.request);
            Receive(c.ahyc);
            const auto bursts = Bursts();
            if (c.sent.empty()) {
                EXPECT_TRUE(bursts.empty());
            } else {
                ASSERT_EQ(bursts.size(), 1u);
                EXPECT_EQ(bursts[0], c.sent);
            }
            const bool samis = c.samis;
            EXPECT_EQ((Flags() & MPT_REQ_EXTENDED_SENT) != 0, samis);
            EXPECT_EQ(Accepted(), samis || (c.request.flags & MPT_REQ_ACKNOWLEDGED) != 0);
            EXPECT_EQ(AnswerWaitStarted(), samis);
            EXPECT_EQ(MPT_GetCallState(), MPT_CALL_OUTGOING);
        });
    }
}

// Numbers through a gateway: the SAMIS carries the first nine digits and a
// count field (0 up to 9 digits, 1 up to 20, 2 above), and one data codeword
// follows per further eleven digits; the SAMIS form follows the AHYC's bits
// 46..48 (1 for the PABX gateway, 2 for the PSTN gateway).
TEST_F(MptOutAnswers, GatewayNumbersGoOutAsSamisAndDataCodewords) {
    struct Case {
        const char* name;
        uint16_t gateway;
        std::string digits;
        uint8_t field44, slots;
        uint32_t samisRow;
        uint8_t countField;
    };
    const Case cases[] = {
        {"25-digit PSTN number", kPstn, "0123456789012345678901234", 1, 2, 41, 2},
        {"12-digit PSTN number", kPstn, "987654321098", 1, 2, 41, 1},
        {"9-digit PSTN number", kPstn, "555123456", 1, 2, 41, 0},
        {"20-digit PSTN number", kPstn, "12345678901234567890", 1, 2, 41, 1},
        {"21-digit PSTN number", kPstn, "123456789012345678901", 1, 2, 41, 2},
        {"7-digit PABX number", kPabx, "4711234", 1, 1, 40, 0},
        {"12-digit PABX number", kPabx, "471123456789", 2, 1, 40, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] {
            Open(Request{.flags = MPT_REQ_OPEN | MPT_REQ_TRANSMITTED | MPT_REQ_EXTENDED, .ident1 = c.gateway});
            StoreDigits(c.digits);
            Receive(Ahyc(c.gateway, c.field44, c.slots));
            std::vector<Info> expected{Cw(c.samisRow, {{2, 20, Bcd(c.digits, 0, 5)},
                                                       {31, 2, c.countField},
                                                       {33, 16, Bcd(c.digits, 5, 4)}})};
            for (uint8_t k = 0; k < c.countField; ++k) {
                expected.push_back(Cw(44, {{1, 1, 0},
                                           {2, 1, 0},
                                           {3, 2, uint64_t(c.countField - 1 - k)},
                                           {5, 44, Bcd(c.digits, 9 + 11u * k, 11)}}));
            }
            const auto bursts = Bursts();
            ASSERT_EQ(bursts.size(), 1u);
            EXPECT_EQ(bursts[0], expected);
            EXPECT_TRUE(Accepted());
            EXPECT_NE(Flags() & MPT_REQ_EXTENDED_SENT, 0);
        });
    }
    // A PABX AHYC must name the digit count's form: 2 with more than 9.
    Run([] {
        Open(Request{.flags = MPT_REQ_OPEN | MPT_REQ_TRANSMITTED | MPT_REQ_EXTENDED, .ident1 = kPabx});
        StoreDigits("471123456789");
        Receive(Ahyc(kPabx, 1, 1));
        EXPECT_EQ(Bursts(), (std::vector<std::vector<Info>>{{Answer(kAckx, kPabx)}}));
        EXPECT_FALSE(Accepted());
    });
}

// The other extended addresses: a short-form PSTN number (SAMIS with the
// number and its flags) and a diversion target (SAMIS with its address).
TEST_F(MptOutAnswers, ShortNumbersAndDiversionTargetsGoOutAsSamis) {
    Run([] {
        Open(Request{.kind = MPT_CALL_KIND_DIVERSION,
                     .flags = MPT_REQ_OPEN | MPT_REQ_TRANSMITTED | MPT_REQ_EXTENDED | MPT_REQ_SHORT_PSTN,
                     .ident1 = kPstn});
        MPT_CommonState.requestShortNumber = 345;
        MPT_CommonState.requestShortFlags = 2;
        Receive(Ahyc(kPstn, 1, 2));
        EXPECT_EQ(Bursts(), (std::vector<std::vector<Info>>{{Cw(42, {{7, 2, 2}, {9, 13, 345}})}}));
        EXPECT_TRUE(Accepted());
    });
    Run([] {
        Open(Request{.kind = MPT_CALL_KIND_DIVERSION,
                     .flags = MPT_REQ_OPEN | MPT_REQ_TRANSMITTED | MPT_REQ_EXTENDED | MPT_REQ_DIVERSION_TARGET,
                     .ident1 = kDiversion});
        MPT_CommonState.diversionPrefix = 3;
        MPT_CommonState.diversionIdent = 777;
        Receive(Ahyc(kDiversion, 1, 0));
        EXPECT_EQ(Bursts(), (std::vector<std::vector<Info>>{{SamisAddress(3, 777)}}));
        EXPECT_TRUE(Accepted());
    });
}

// A data request's AHYC: one whose data format differs from the request's
// tells the application the address {1, prefix, 8188} and is refused; one
// with an ident 1 other than 8188 or 8189 is refused.
TEST_F(MptOutAnswers, DataAhycWithAnotherFormatIsRefused) {
    Run([] {
        Open(Request{.kind = MPT_CALL_KIND_DATA});
        Receive(Ahyc(kData, 1, 4));
        EXPECT_EQ(Bursts(), (std::vector<std::vector<Info>>{{Answer(kAckx, kData)}}));
        uint8_t r[TRKAPP_POST_MAX_SIZE];
        ASSERT_EQ(Posts(TRKAPP_POST_PACKED_ADDRESS, r), 1u);
        EXPECT_EQ(be::Get32(r), 1u);
        EXPECT_EQ(be::Get32(r + 4), Packed(kPrefix, kData));
        EXPECT_FALSE(Accepted());

        Receive(Ahyc(kPstn, 1, 4));
        EXPECT_EQ(Bursts(), (std::vector<std::vector<Info>>{{Answer(kAckx, kPstn)}}));
        EXPECT_EQ(Posts(TRKAPP_POST_PACKED_ADDRESS), 1u);
    });
    // Data to another prefix: the AHYC for 8189 with bits 44..45 = 1 asks
    // for the called address first.
    Run([] {
        Open(Request{.kind = MPT_CALL_KIND_DATA,
                     .flags = MPT_REQ_OPEN | MPT_REQ_TRANSMITTED | MPT_REQ_EXTENDED,
                     .prefix = kCalledPrefix,
                     .ident1 = kOtherPrefix});
        Receive(Ahyc(kOtherPrefix, 1, 0));
        EXPECT_EQ(Bursts(), (std::vector<std::vector<Info>>{{SamisAddress(kCalledPrefix, kCalled)}}));
        EXPECT_TRUE(Accepted());
        EXPECT_NE(Flags() & MPT_REQ_EXTENDED_SENT, 0);
    });
}

// The AHYC for the data of a short-data request (ident 1 8188, bits 44..45
// the size class the RQC stated) is answered with the HEAD and the data
// codewords at once; once all is sent, the same AHYC is refused. Needs the
// short-data module's encoding and segments (enabled once it is linked).
TEST_F(MptOutAnswers, DataAhycIsAnsweredWithTheMessage) {
    Run([] {
        Open(Request{.kind = MPT_CALL_KIND_DATA, .prefix = kPrefix});
        MPT_AppDataRecord record{};
        record.kind = 0;
        const uint8_t data[] = {0x11, 0x22, 0x33, 0x44, 0x55};
        std::memcpy(record.data, data, sizeof data);
        record.length = sizeof data;
        record.validBits = 8;
        MPT_EncodeDataMessage(&record);
        Receive(Ahyc(kData, 2, 0));
        const Info head = Cw(3, {{2, 7, kPrefix}, {9, 13, kCalled}, {27, 2, 0}, {29, 7, kPrefix}, {36, 13, kOwn}});
        const Info codeword = Cw(44, {{1, 1, 0}, {2, 1, 0}, {3, 40, 0x1122334455}});
        EXPECT_EQ(Bursts(), (std::vector<std::vector<Info>>{{head, codeword}}));
        EXPECT_TRUE(Accepted());
        EXPECT_NE(Flags() & MPT_REQ_EXTENDED_SENT, 0);
        EXPECT_TRUE(AnswerWaitStarted());

        Receive(Ahyc(kData, 2, 0));
        EXPECT_EQ(Bursts(), (std::vector<std::vector<Info>>{{Answer(kAckx, kData)}}));
        // Bit 2 of bits 46..48 asks for the message again.
        Receive(Ahyc(kData, 2, 4));
        EXPECT_EQ(Bursts(), (std::vector<std::vector<Info>>{{head, codeword}}));
    });
}

// ---------------------------------------------------------------- ahoys

TEST_F(MptOutAnswers, AhoysAcceptCheckAndCancelTheRequest) {
    // The system checks that the caller is still there: ACK, accepted, the
    // answer wait starts; for another ident 1, ACKX.
    Run([] {
        Open(Request{});
        Receive(Ahy(kCalled, 1));
        EXPECT_EQ(Bursts(), (std::vector<std::vector<Info>>{{Answer(kAck, kCalled)}}));
        EXPECT_TRUE(Accepted());
        EXPECT_TRUE(AnswerWaitStarted());
    });
    Run([] {
        Open(Request{});
        Receive(Ahy(kCalled + 1, 1));
        EXPECT_EQ(Bursts(), (std::vector<std::vector<Info>>{{Answer(kAckx, kCalled + 1)}}));
        EXPECT_FALSE(Accepted());
    });
    // An emergency request's check needs bit 47.
    Run([] {
        Open(Request{.kind = MPT_CALL_KIND_EMERGENCY});
        Receive(Ahy(kCalled, 1, 0));
        EXPECT_EQ(Bursts(), (std::vector<std::vector<Info>>{{Answer(kAckx, kCalled)}}));
        Receive(Ahy(kCalled, 1, 1));
        EXPECT_EQ(Bursts(), (std::vector<std::vector<Info>>{{Answer(kAck, kCalled)}}));
        EXPECT_TRUE(Accepted());
    });
    // The called party is ahoyed: accepted without an answer, unless an
    // extended address is still to be sent.
    Run([] {
        Open(Request{});
        Receive(Ahy(kCalled, 0));
        EXPECT_TRUE(Bursts().empty());
        EXPECT_TRUE(Accepted());
    });
    Run([] {
        Open(Request{.flags = MPT_REQ_OPEN | MPT_REQ_TRANSMITTED | MPT_REQ_EXTENDED, .ident1 = kOtherPrefix});
        Receive(Ahy(kCalled, 0));
        EXPECT_FALSE(Accepted());
    });
    // AHYQ accepts a status request.
    Run([] {
        Open(Request{.kind = MPT_CALL_KIND_STATUS});
        Receive(Ahyq(kCalled));
        EXPECT_TRUE(Accepted());
    });
    // AHYX after the cancel went out ends the call with 10; before, nothing.
    Run([] {
        Open(Request{});
        Receive(Ahyx(kCalled));
        EXPECT_EQ(ServiceEvents().count, 0u);
        MPT_CommonState.requestFlags |= MPT_REQ_CANCEL_SENT;
        Receive(Ahyx(kCalled));
        EXPECT_EQ(ServiceEvents().count, 1u);
        EXPECT_EQ(ServiceEvents().last, 10u);
        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_INACTIVE);
    });
}

// ---------------------------------------------------------------- ACK family

// The handlers by call kind and function, with the request's state that
// decides, and the record each acknowledgement leaves with the application
// ({call type, outcome, the ACK's address, the called address}).
TEST_F(MptOutAnswers, AcknowledgementsActByCallKind) {
    constexpr uint16_t open = MPT_REQ_OPEN | MPT_REQ_TRANSMITTED;
    constexpr uint16_t cancelled = open | MPT_REQ_CANCEL_WANTED | MPT_REQ_CANCEL_SENT;
    constexpr uint16_t held = open | MPT_REQ_EXTENDED;
    constexpr uint16_t acked = open | MPT_REQ_ACKNOWLEDGED;
    enum Suppress : uint32_t { kOpen = MPT_SUPPRESS_OPEN, kLast = MPT_SUPPRESS_LAST_ADDRESS };
    struct Case {
        const char* name;
        uint8_t kind;
        uint16_t flags;
        uint8_t function, b44;
        uint32_t end;  // service event that ends the call, 0 none
        bool accepted;
        bool area;
        uint32_t suppression;
        uint16_t type;
        uint32_t outcome;
        uint32_t extraEvent;  // raised with the outcome, 0 none
    };
    const Case cases[] = {
        // kind 0x01
        {"call ACK q0, cancel sent", 0x01, cancelled, kAck, 0, 0, false, false, kLast, 1, 0, 0},
        {"call ACK q1, cancel sent", 0x01, cancelled, kAck, 1, 10, false, true, kOpen, 1, 1, 0},
        {"call ACK q1, no cancel", 0x01, open, kAck, 1, 0, false, false, kOpen, 1, 1, 0},
        {"call ACKI q0", 0x01, open, kAcki, 0, 0, true, false, kOpen, 1, 2, 3},
        {"call ACKI q0, held", 0x01, held, kAcki, 0, 0, false, false, kOpen, 1, 2, 3},
        {"call ACKI q1, held", 0x01, held, kAcki, 1, 0, true, false, kOpen, 1, 3, 0},
        {"call ACKQ", 0x01, open, kAckq, 0, 0, true, false, kOpen, 1, 4, 2},
        {"call ACKQ q1, held", 0x01, held, kAckq, 1, 0, false, false, kOpen, 1, 5, 2},
        {"call ACKX q0", 0x01, open, kAckx, 0, 9, false, false, kLast, 1, 6, 0},
        {"call ACKX q1", 0x01, open, kAckx, 1, 12, false, false, kLast, 1, 7, 0},
        {"call ACKV q0", 0x01, open, kAckv, 0, 8, false, true, kLast, 1, 8, 0},
        {"call ACKV q1", 0x01, open, kAckv, 1, 11, false, true, kLast, 1, 9, 0},
        {"call ACKV q1, held", 0x01, held, kAckv, 1, 0, false, false, kOpen, 1, 9, 0},
        // A priority request waits for the system's call back (the
        // network's option set): accepted, nothing ends.
        {"call ACKV q1, priority", 0x01, open | MPT_REQ_PRIORITY, kAckv, 1, 0, true, true, kOpen, 1, 9, 0},
        {"call ACKE (no handler)", 0x01, open, kAcke, 0, 0, false, false, kOpen, 1, 10, 2},
        {"call ACKB q0", 0x01, open, kAckb, 0, 19, false, true, kLast, 1, 11, 0},
        {"call ACKB q1", 0x01, open, kAckb, 1, 0, false, false, kOpen, 1, 12, 0},
        // kind 0x10
        {"emergency ACK q1, cancel sent", 0x10, cancelled | MPT_REQ_ACKNOWLEDGED, kAck, 1, 10, true, true, kOpen,
         0x80, 1, 0},
        {"emergency ACK q0, cancel sent", 0x10, cancelled, kAck, 0, 0, false, false, kOpen, 0x80, 0, 0},
        {"emergency ACKI, unacknowledged", 0x10, open, kAcki, 0, 0, false, false, kOpen, 0x80, 2, 3},
        {"emergency ACKI, acknowledged", 0x10, acked, kAcki, 0, 0, true, false, kOpen, 0x80, 2, 3},
        {"emergency ACKX, unacknowledged", 0x10, open, kAckx, 0, 0, false, false, kOpen, 0x80, 6, 0},
        {"emergency ACKX, acknowledged", 0x10, acked, kAckx, 0, 9, true, false, kOpen, 0x80, 6, 0},
        {"emergency ACKE q0", 0x10, open, kAcke, 0, 0, true, true, kOpen, 0x80, 10, 2},
        {"emergency ACKE q1", 0x10, open, kAcke, 1, 0, false, false, kOpen, 0x80, 10, 2},
        {"emergency ACKB, acknowledged", 0x10, acked, kAckb, 0, 19, true, true, kOpen, 0x80, 11, 0},
        // kind 0x40
        {"status ACK q0", 0x40, open, kAck, 0, 18, false, true, kOpen, 8, 0, 0},
        {"status ACK q0, held", 0x40, held, kAck, 0, 0, false, false, kOpen, 8, 0, 0},
        {"status ACK q1, cancel sent", 0x40, cancelled, kAck, 1, 10, false, true, kOpen, 8, 1, 0},
        {"status ACKI q1", 0x40, open, kAcki, 1, 0, true, false, kOpen, 8, 3, 0},
        {"status ACKI q0", 0x40, open, kAcki, 0, 0, false, false, kOpen, 8, 2, 3},
        {"status ACKB (no handler)", 0x40, open, kAckb, 0, 0, false, false, kOpen, 8, 11, 0},
        // kind 0x08
        {"diversion ACK q0", 0x08, open, kAck, 0, 21, false, true, kOpen, 0x20, 0, 0},
        {"diversion with data ACK q0", 0x08, open | MPT_REQ_DIVERSION_DATA, kAck, 0, 20, false, true, kOpen,
         0x20, 0, 0},
        {"diversion ACKV q0", 0x08, open, kAckv, 0, 8, false, true, kOpen, 0x20, 8, 0},
        {"diversion ACKV q1", 0x08, open, kAckv, 1, 0, false, false, kOpen, 0x20, 9, 0},
        // kind 0x80
        {"data ACK q0", 0x80, open, kAck, 0, 17, false, true, kOpen, 2, 0, 0},
        {"data ACK q1", 0x80, open, kAck, 1, 0, false, false, kOpen, 2, 1, 0},
        {"data ACKV q1", 0x80, open, kAckv, 1, 11, false, true, kOpen, 2, 9, 0},
        // kinds without handlers still report
        {"kind 0x20 ACK", 0x20, open, kAck, 0, 0, false, false, kOpen, 0x400, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] {
            Open(Request{.kind = c.kind, .flags = c.flags, .prefix = kCalledPrefix});
            Receive(AckFamily(c.function, c.b44, kCalled));
            const Events ev = ServiceEvents();
            EXPECT_EQ(ev.count, (c.end != 0 ? 1u : 0u) + (c.extraEvent != 0 ? 1u : 0u));
            if (c.extraEvent != 0) {
                EXPECT_EQ(ev.last, c.extraEvent);
            } else if (c.end != 0) {
                EXPECT_EQ(ev.last, c.end);
            }
            EXPECT_EQ(MPT_GetCallState(), c.end != 0 ? MPT_CALL_INACTIVE : MPT_CALL_OUTGOING);
            EXPECT_EQ(Accepted(), c.accepted);
            EXPECT_EQ(AreaChanged(), c.area);
            EXPECT_EQ(MPT_RandomAccessStateForTest()->suppression, c.suppression);
            EXPECT_TRUE(Bursts().empty()) << "acknowledgements are not answered";
            uint8_t r[TRKAPP_POST_MAX_SIZE];
            ASSERT_EQ(Posts(TRKAPP_POST_ADDRESS_PAIRS, r), 1u);
            EXPECT_EQ(be::Get16(r), c.type);
            EXPECT_EQ(be::Get32(r + 4), c.outcome);
            EXPECT_EQ(be::Get32(r + 8), 1u);
            EXPECT_EQ(be::Get32(r + 12), Packed(kPrefix, kCalled));
            EXPECT_EQ(be::Get32(r + 16), 1u);
            EXPECT_EQ(be::Get32(r + 20), Packed(kCalledPrefix, kCalled));
        });
    }
}

// ACKX with bit 44 clear to an individual call ends it with 9, and the same
// request made at once is not transmitted until the repeat window ends.
TEST_F(MptOutAnswers, RejectedCallIsHeldBackForTheRepeatWindow) {
    Run([] {
        Open(Request{});
        Receive(AckFamily(kAckx, 0, kCalled));
        EXPECT_EQ(ServiceEvents().last, 9u);
        ASSERT_EQ(MPT_GetCallState(), MPT_CALL_INACTIVE);

        // The same request again: its attempt finds no slot.
        const uint8_t rqs[6] = {0x80, 0x01, 0x02, 0x03, 0x04, 0x05};
        MPT_InitAttempt(MPT_CALL_KIND_CALL, 3, rqs, MPT_GetRequestAttempt());
        MPT_SetCurrentAttempt(MPT_GetRequestAttempt());
        Open(Request{.flags = MPT_REQ_OPEN});
        for (int i = 0; i < 4; ++i) Slot();
        EXPECT_TRUE(Bursts().empty());
        EXPECT_EQ(Flags() & MPT_REQ_TRANSMITTED, 0);

        // Another called party goes out.
        MPT_CommonState.requestIdent1 = kCalled + 1;
        Slot();
        EXPECT_EQ(Bursts().size(), 1u);
        EXPECT_NE(Flags() & MPT_REQ_TRANSMITTED, 0);
    });
}

// ACKT: without codewords and naming the radio itself (or for a data
// request of kind 8) the call ends with 9; otherwise with 13 and the
// diversion target goes to the application with the call type. An
// individual call also blocks all requests for the repeat window.
TEST_F(MptOutAnswers, DiversionAcknowledgementReportsTheTarget) {
    Run([] {
        Open(Request{});
        Receive(AckFamily(kAckt, 0, kOwn));
        EXPECT_EQ(ServiceEvents().last, 9u);
        EXPECT_EQ(Posts(TRKAPP_POST_LIST_EVENT), 0u);
        EXPECT_EQ(Posts(TRKAPP_POST_ADDRESS_PAIRS), 0u);
        EXPECT_EQ(MPT_RandomAccessStateForTest()->suppression, MPT_SUPPRESS_ALL);
    });
    Run([] {
        Open(Request{.kind = MPT_CALL_KIND_DATA});
        MPT_CommonState.dataKind8Mark = 1;
        Receive(AckFamily(kAckt, 0, 1500));
        EXPECT_EQ(ServiceEvents().last, 9u);
        EXPECT_EQ(Posts(TRKAPP_POST_LIST_EVENT), 0u);
        EXPECT_EQ(MPT_RandomAccessStateForTest()->suppression, MPT_SUPPRESS_OPEN);
    });
    Run([] {
        Open(Request{});
        Receive(AckFamily(kAckt, 0, 1500));
        EXPECT_EQ(ServiceEvents().last, 13u);
        EXPECT_TRUE(AreaChanged());
        uint8_t r[TRKAPP_POST_MAX_SIZE];
        ASSERT_EQ(Posts(TRKAPP_POST_LIST_EVENT, r), 1u);
        EXPECT_EQ(be::Get16(r), 1u);
        EXPECT_EQ(be::Get32(r + 4), 1u) << "target kind: an address";
        EXPECT_EQ(be::Get32(r + 8), 1u);
        EXPECT_EQ(be::Get32(r + 12), Packed(kPrefix, 1500));
    });
    // Bit 44 set, or a request still holding its extended address: nothing.
    for (const auto& [flags, b44] : {std::pair<uint16_t, uint8_t>{MPT_REQ_OPEN | MPT_REQ_TRANSMITTED, 1},
                                     {MPT_REQ_OPEN | MPT_REQ_TRANSMITTED | MPT_REQ_EXTENDED, 0}}) {
        Run([&, flags = flags, b44 = b44] {
            Open(Request{.flags = flags});
            Receive(AckFamily(kAckt, b44, 1500));
            EXPECT_EQ(ServiceEvents().count, 0u);
            EXPECT_EQ(MPT_GetCallState(), MPT_CALL_OUTGOING);
        });
    }
}

// The target when codewords followed the ACKT (their fields as the
// receive actions leave them): by the ACKT's ident 1.
TEST_F(MptOutAnswers, DiversionTargetFromTheFollowingCodewords) {
    struct Case {
        const char* name;
        uint16_t ident1;
        std::function<void()> fields;
        std::vector<uint8_t> target;  // the descriptor's first bytes
        uint8_t value;
    };
    const Case cases[] = {
        {"other prefix", kOtherPrefix,
         [] {
             MPT_SetDecodedU8(MPT_D_APPENDED_FLAG, 1);
             MPT_SetDecodedU8(MPT_D_APPENDED_PREFIX, 3);
             MPT_SetDecodedU16(MPT_D_APPENDED_IDENT, 4321);
         },
         {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0x70, 0xE1},
         1},
        {"short PSTN number", kPstn,
         [] {
             MPT_SetDecodedU8(MPT_D_DIGITS_FLAG, 1);
             MPT_SetDecodedU8(MPT_D_FIELD7, 2);
             MPT_SetDecodedU16(MPT_D_SERIAL_IDENT, 345);
         },
         {0, 0, 0, 4, 0x01, 0x59, 2},
         0},
        {"PSTN digits", kPstn,
         [] {
             MPT_CommonState.digitCount = 7;
             const uint8_t d[] = {0x01, 0x23, 0x45, 0x6F};
             std::memcpy(MPT_CommonState.digitBuffer, d, sizeof d);
         },
         {0, 0, 0, 5, 7, 0x01, 0x23, 0x45, 0x6F, 0},
         0},
        {"PABX digits", kPabx,
         [] {
             MPT_CommonState.digitCount = 4;
             const uint8_t d[] = {0x47, 0x11};
             std::memcpy(MPT_CommonState.digitBuffer, d, sizeof d);
         },
         {0, 0, 0, 3, 4, 0x47, 0x11, 0},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] {
            Open(Request{});
            MPT_ClearDecoded();
            MPT_SetMessageKind(4);
            MPT_SetDecodedU8(MPT_D_PREFIX, kPrefix);
            MPT_SetDecodedU16(MPT_D_IDENT1, c.ident1);
            MPT_SetDecodedU8(MPT_D_FUNCTION, kAckt);
            MPT_SetDecodedU16(MPT_D_IDENT2, kOwn);
            c.fields();
            MPT_Common& s = MPT_CommonState;
            s.ackFunction = kAckt;
            s.appendedExpected = s.appendedReceived = 1;
            uint8_t m[sizeof(OS_Message)];
            const OS_Message header{sizeof(OS_Message), MPT_MSG_RX_CODEWORD, OS_MSG_KIND_QUEUED};
            std::memcpy(m, &header, sizeof header);
            MPT_OutgoingOnCodeword(reinterpret_cast<OS_Message*>(m));
            EXPECT_EQ(ServiceEvents().last, 13u);
            uint8_t r[TRKAPP_POST_MAX_SIZE];
            ASSERT_EQ(Posts(TRKAPP_POST_LIST_EVENT, r), 1u);
            EXPECT_EQ(be::Get16(r), 1u);
            EXPECT_EQ(std::vector<uint8_t>(r + 4, r + 4 + c.target.size()), c.target);
            EXPECT_EQ(r[56], c.value);
        });
    }
    // Through the decoder: an ACKT naming 8189 waits for its address
    // codeword, and only the whole message acts.
    Run([] {
        Open(Request{});
        Receive(AckFamily(kAckt, 0, kOtherPrefix));
        EXPECT_EQ(ServiceEvents().count, 0u);
        Receive(Cw(44, {{1, 1, 0}, {28, 1, 1}, {29, 7, 3}, {36, 13, 4321}}));
        EXPECT_EQ(ServiceEvents().last, 13u);
        uint8_t r[TRKAPP_POST_MAX_SIZE];
        ASSERT_EQ(Posts(TRKAPP_POST_LIST_EVENT, r), 1u);
        EXPECT_EQ(be::Get32(r + 4), 1u);
        EXPECT_EQ(be::Get32(r + 12), Packed(3, 4321));
        EXPECT_EQ(r[56], 1);
    });
}

// Acknowledgements count only when ident 2 is the radio and ident 1 the
// ident sent (8102 for a short-form PSTN request).
TEST_F(MptOutAnswers, AcknowledgementsForOtherRequestsAreIgnored) {
    struct Case {
        const char* name;
        uint16_t flags;
        Info ack;
        bool counts;
    };
    constexpr uint16_t open = MPT_REQ_OPEN | MPT_REQ_TRANSMITTED;
    const Case cases[] = {
        {"ident 1 sent", open, AckFamily(kAckx, 0, kCalled), true},
        {"another ident 1", open, AckFamily(kAckx, 0, kCalled + 1), false},
        {"another radio's ident 2", open, AckFamily(kAckx, 0, kCalled, kOwn + 1), false},
        {"short PSTN, ident 1 8102", open | MPT_REQ_SHORT_PSTN, AckFamily(kAckx, 0, kPstn), true},
        {"short PSTN, ident 1 sent", open | MPT_REQ_SHORT_PSTN, AckFamily(kAckx, 0, kCalled), false},
        {"nothing transmitted yet", MPT_REQ_OPEN, AckFamily(kAckx, 0, kCalled), false},
        {"only the cancel transmitted", MPT_REQ_OPEN | MPT_REQ_CANCEL_SENT, AckFamily(kAckx, 0, kCalled), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] {
            Open(Request{.flags = c.flags});
            Receive(c.ack);
            EXPECT_EQ(Posts(TRKAPP_POST_ADDRESS_PAIRS), c.counts ? 1u : 0u);
            EXPECT_EQ(ServiceEvents().count, c.counts ? 1u : 0u);
        });
    }
    // Nothing at all while the channel is held (hunting or registering).
    for (const uint8_t status : {0x01, 0x02}) {
        Run([&] {
            Open(Request{});
            MPT_CommonState.status = status;
            Receive(AckFamily(kAckx, 0, kCalled));
            EXPECT_EQ(Posts(TRKAPP_POST_ADDRESS_PAIRS), 0u);
        });
    }
}

// ---------------------------------------------------------------- attempt

// After each codeword the request attempt steps: its transmission marks the
// request transmitted and starts the answer wait, or marks the cancel
// transmitted when one is wanted; an exhausted attempt ends the request.
TEST_F(MptOutAnswers, TheRequestAttemptStepsWithEachCodeword) {
    const uint8_t rqs[6] = {0x80, 0x01, 0x02, 0x03, 0x04, 0x05};
    Run([&] {
        Open(Request{.flags = MPT_REQ_OPEN});
        MPT_InitAttempt(MPT_CALL_KIND_CALL, 1, rqs, MPT_GetRequestAttempt());
        MPT_SetCurrentAttempt(MPT_GetRequestAttempt());
        Slot();
        const auto bursts = Bursts();
        ASSERT_EQ(bursts.size(), 1u);
        EXPECT_EQ(bursts[0], (std::vector<Info>{Info{0x80, 0x01, 0x02, 0x03, 0x04, 0x05}}));
        EXPECT_EQ(Flags(), MPT_REQ_OPEN | MPT_REQ_TRANSMITTED);
        EXPECT_TRUE(AnswerWaitStarted());
    });
    Run([&] {
        Open(Request{.flags = MPT_REQ_OPEN | MPT_REQ_TRANSMITTED | MPT_REQ_CANCEL_WANTED});
        MPT_InitAttempt(0x04, 1, rqs, MPT_GetRequestAttempt());
        MPT_SetCurrentAttempt(MPT_GetRequestAttempt());
        Slot();
        EXPECT_EQ(Bursts().size(), 1u);
        EXPECT_NE(Flags() & MPT_REQ_CANCEL_SENT, 0);
        EXPECT_FALSE(AnswerWaitStarted());
    });
    // Not while the channel is held; exhausted without a transmission: 8.
    Run([&] {
        Open(Request{.flags = MPT_REQ_OPEN});
        MPT_InitAttempt(MPT_CALL_KIND_CALL, 0, rqs, MPT_GetRequestAttempt());
        MPT_SetCurrentAttempt(MPT_GetRequestAttempt());
        MPT_CommonState.status = 0x02;
        for (int i = 0; i < 3; ++i) Slot();
        EXPECT_EQ(MPT_GetRequestAttempt()->flags & MPT_ATTEMPT_STATE_MASK, MPT_ATTEMPT_ACTIVE);
        MPT_CommonState.status = 0;
        MPT_GetRequestAttempt()->flags = static_cast<uint8_t>(
            (MPT_GetRequestAttempt()->flags & ~MPT_ATTEMPT_STATE_MASK) | MPT_ATTEMPT_EXHAUSTED);
        Slot();
        EXPECT_EQ(ServiceEvents().last, 8u);
        EXPECT_EQ(MPT_GetCallState(), MPT_CALL_INACTIVE);
        EXPECT_TRUE(Bursts().empty());
    });
}

}  // namespace

}  // namespace mpt_out_answers_test
