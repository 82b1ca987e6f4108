// The MPT1327 received-message actions, run through the decoder with
// codewords built from their fields: the ALOHA frame and its addressing,
// acknowledgements and their appended codewords, digit strings, the system
// and channel checks with their refusals, broadcasts, and short-data
// reception with its segments. The dispatcher's counting (appended
// codewords received, slot parity) is done by hand where a case needs it.
#include "mpt1327/stack/mpt_actions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/stack/mpt_address_match.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/mpt1327/stack/mpt_actions_support.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_system_check.h"
#include "trunking/hunting/trk_candidates.h"
#include "trunking/hunting/trk_hunt.h"

namespace mpt_actions_test {

namespace {

using Info = std::array<uint8_t, 6>;

constexpr uint16_t kOwnPrefix = 1;
constexpr uint16_t kOwnIdent = 2001;
constexpr uint16_t kOtherIdent = 2002;

using mptactions::Cw;
using mptactions::Field;

void Decode(const Info& f) { MPT_DecodeCodeword(f.data()); }

// A data codeword of a running message, counted as the dispatcher does.
void DecodeAppended(const Info& f) {
    MPT_CommonState.appendedReceived = static_cast<uint8_t>(MPT_CommonState.appendedReceived + 1);
    Decode(f);
}

Info Aloha(uint16_t ident1, uint8_t function, uint8_t wait, uint8_t m, uint8_t n, uint8_t lowBits = 0) {
    return Cw(4, {{2, 7, kOwnPrefix}, {9, 13, ident1}, {28, 3, function}, {31, 4, lowBits}, {35, 3, wait},
                  {40, 5, m}, {45, 4, n}});
}

Info Ack(uint16_t ident2, uint8_t function, uint8_t qualifier, uint8_t n = 0) {
    return Cw(5, {{2, 7, kOwnPrefix}, {9, 13, 100}, {28, 3, function}, {31, 13, ident2}, {44, 1, qualifier},
                  {45, 4, n}});
}
// ACKT to this radio's request diverted to ident 1 (a gateway names what
// follows).
Info Ackt(uint16_t ident1, uint8_t qualifier = 0) {
    return Cw(5, {{2, 7, kOwnPrefix}, {9, 13, ident1}, {28, 3, 6}, {31, 13, kOwnIdent}, {44, 1, qualifier}});
}

// A digit codeword (after an ACKT for 8101): count field and 11 digits.
Info Digits(uint8_t count, uint64_t digits44) {
    return Cw(44, {{2, 1, 0}, {3, 2, count}, {5, 44, digits44}});
}

std::string DigitText() {
    std::string s;
    for (uint32_t i = 0; i < MPT_CommonState.digitCount; ++i) {
        const uint8_t b = MPT_CommonState.digitBuffer[i / 2];
        s += "0123456789ABCDEF"[i % 2 == 0 ? b >> 4 : b & 0x0F];
    }
    return s;
}

// A channel sample whose identity check heard the code: the sample started
// on a channel of the table (tuned through the codeword interface) and the
// core's identity result handed back to the "MPT task".
void SampleHeard(uint16_t code) {
    MPT_SetPaiActiveForTest(1);
    const TRK_ChannelPair pair{TRK_NextTableChannel(0), 0, TRK_PROTOCOL_MPT1327};
    MPT_StartSample(&pair, 1, 1, 0);
    const TRK_ChannelClass heard{TRK_SYSCHK_ACCEPTED, 0, code, 1, 0};
    MPT_OnSampleIdentityResult(&heard);
    drvtest::TakeMessages(OS_TASK_MPT, [](OS_Message*) {});
    MPT_SetPaiActiveForTest(0);
    EXPECT_EQ(MPT_GetSampleSystemCode(), code);
}

class MptActions : public mptactions::StackFixture {
protected:
    void SetUp() override {
        StackFixture::SetUp();
        TRKAPP_PostsResetForTest();
    }
    void TearDown() override {
        TRK_SetOnControlChannel(0);
        TRKAPP_PostsResetForTest();
        StackFixture::TearDown();
    }
    // On the control channel, not hunting, control-channel procedures enabled.
    static void OnControlChannel() {
        mptactions::ForgetStack();
        TRK_SetOnControlChannel(1);
        MPT_CommonState.ccProceduresEnabled = 1;
        MPT_CommonState.frameSlotCounter = 1;  // no frame runs, as after a sync
    }
};

// ---- ALOHA frame and addressing

TEST_F(MptActions, AlohaOpensAFrameOnlyWhenNoneRuns) {
    struct Case {
        const char* what;
        uint8_t runningLength;  // 0: no frame runs
        uint16_t ident1;
        uint8_t function, wait, m, n;
        uint8_t length, mask, frameAddressed, received, addressBits;
    };
    const Case cases[] = {
        {"N 11 opens a frame of 12 slots, ALHS", 0, kOwnIdent, 1, 6, 13, 11, 12, 0xFD, 1, 0, 0x01},
        {"the all-call ident addresses the frame", 0, 8191, 0, 7, 13, 1, 1, 0xFF, 1, 0, 0x04},
        {"another ident leaves the frame unaddressed", 0, 77, 5, 0, 13, 15, 32, 0xDF, 0, 0, 0x00},
        {"a running frame keeps the access mask", 5, kOwnIdent, 3, 2, 13, 4, 5, 0x55, 0x55, 0, 0x01},
        {"N 0 opens nothing", 0, kOwnIdent, 3, 5, 13, 0, 0, 0x55, 0x55, 0, 0x01},
        {"M 0 takes any ident as the own", 0, 77, 6, 1, 0, 2, 2, 0x00, 1, 0, 0x01},
        {"M 20 naming this radio adds bit 6", 0, kOwnIdent, 0, 0, 20, 0, 0, 0x55, 1, 0, 0x41},
        {"M 20 naming another radio: message received", 0, 77, 0, 0, 20, 0, 0, 0x55, 0x55, 1, 0x00},
        {"M 3 compares the low 3 ident bits", 0, 2001 + 8, 4, 0, 3, 2, 2, 0x30, 1, 0, 0x01},
        {"ALHE to another radio: no normal access", 0, 77, 3, 0, 13, 1, 1, 0x10, 0, 0, 0x00},
    };
    static constexpr uint8_t kWait[8] = {0, 1, 2, 3, 4, 5, 10, 15};
    OnStack([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            OnControlChannel();
            MPT_CommonState.accessMask = 0x55;
            MPT_CommonState.frameAddressed = 0x55;
            MPT_CommonState.normalAccess = 0x55;
            MPT_CommonState.alohaFrameLength = c.runningLength;
            MPT_CommonState.slotCodewordCounter = 7;
            Decode(Aloha(c.ident1, c.function, c.wait, c.m, c.n));
            ASSERT_EQ(MPT_GetMessageKind(), 3u);
            const bool opened = c.runningLength == 0 && c.n != 0;
            EXPECT_EQ(MPT_CommonState.alohaFrameLength, opened ? c.length : c.runningLength);
            EXPECT_EQ(MPT_CommonState.slotCodewordCounter, opened ? 0 : 7);
            EXPECT_EQ(MPT_CommonState.accessMask, c.mask);
            EXPECT_EQ(MPT_CommonState.frameAddressed, c.frameAddressed);
            // Random access of a normal category follows the frame's invitation.
            EXPECT_EQ(MPT_CommonState.normalAccess, c.frameAddressed);
            EXPECT_EQ(MPT_CommonState.randomAccessWait, kWait[c.wait]);
            EXPECT_EQ(MPT_CommonState.frameFunction, c.function);
            EXPECT_EQ(MPT_CommonState.messageReceived, c.received);
            EXPECT_EQ(MPT_CommonState.addressCheck, c.addressBits);
        }
    });
}

// The frame length of a GTC comes from its 2-bit N; a GTC that a held call
// request waits for (same prefix and ident 1) counts as listed and ends the
// wait.
TEST_F(MptActions, GtcFrameAndTheAwaitedCall) {
    OnStack([] {
        const auto gtc = [](uint16_t ident1, uint16_t ident2, uint8_t n) {
            return Cw(2, {{2, 7, kOwnPrefix}, {9, 13, ident1}, {24, 10, 300}, {34, 13, ident2}, {47, 2, n}});
        };
        const uint8_t lengths[4] = {0, 1, 3, 6};
        for (uint8_t n = 0; n < 4; ++n) {
            OnControlChannel();
            Decode(gtc(500, kOwnIdent, n));
            EXPECT_EQ(MPT_CommonState.alohaFrameLength, lengths[n]);
            EXPECT_EQ(MPT_CommonState.addressCheck, MPT_ADDR_IDENT2_OWN);
            EXPECT_EQ(MPT_CommonState.messageReceived, 0);
        }
        OnControlChannel();
        MPT_CommonState.requestFlags = 0x0201;
        MPT_CommonState.requestPrefix = kOwnPrefix;
        MPT_CommonState.requestIdent1 = 500;
        Decode(gtc(501, kOwnIdent, 0));
        EXPECT_EQ(MPT_CommonState.addressCheck, MPT_ADDR_IDENT2_OWN) << "another ident 1";
        EXPECT_EQ(MPT_CommonState.requestFlags, 0x0201);
        Decode(gtc(500, kOwnIdent, 0));
        EXPECT_EQ(MPT_CommonState.addressCheck, MPT_ADDR_IDENT2_OWN | MPT_ADDR_IDENT1_LISTED);
        EXPECT_EQ(MPT_CommonState.requestFlags, 0x0001);
    });
}

// ---- acknowledgements, AHY and their appended codewords

TEST_F(MptActions, AppendedCodewordsNamedByTheAddressCodeword) {
    struct Case {
        const char* what;
        Info cw;
        uint8_t expected;
        const MPT_KindDescriptor* follower;
        uint8_t addressedMark, received;
    };
    const Info ahyData = Cw(6, {{2, 7, kOwnPrefix}, {9, 13, kOwnIdent}, {31, 13, 5}, {48, 1, 1}});
    const Info ahyDataOther = Cw(6, {{2, 7, kOwnPrefix}, {9, 13, 77}, {31, 13, kOwnIdent}, {48, 1, 1}});
    const Info ahyqAppended = Cw(9, {{2, 7, kOwnPrefix}, {9, 13, kOwnIdent}, {31, 13, 8189}});
    const Case cases[] = {
        {"ACKT for 8102: the short digit codeword", Ackt(8102), 1, &MPT_FollowerA, 1, 1},
        {"ACKT for 8189: an address codeword", Ackt(8189), 1, &MPT_FollowerB, 1, 1},
        {"ACKT for 8101: digits, count not yet known", Ackt(8101), 170, &MPT_FollowerC, 1, 1},
        {"ACKT with qualifier 1 has none", Ackt(8101, 1), 0, nullptr, 1, 1},
        {"ACKT with ident 2 8189 has none", Ack(8189, 6, 0), 0, nullptr, 0, 0},
        {"ACK (function 0) has none", Ack(8189, 0, 0), 0, nullptr, 0, 0},
        {"ACK to this radio is addressed", Ack(kOwnIdent, 0, 0), 0, nullptr, 1, 1},
        {"AHY with appended data to this radio", ahyData, 1, &MPT_FollowerD, 1, 1},
        {"AHY with appended data to another", ahyDataOther, 1, &MPT_FollowerD, 0, 0},
        {"AHYQ for 8189", ahyqAppended, 1, &MPT_FollowerE, 1, 1},
    };
    OnStack([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            OnControlChannel();
            MPT_CommonState.messageReceived = 1;
            MPT_CommonState.ahyAnswerMark = 1;
            Decode(c.cw);
            EXPECT_EQ(MPT_CommonState.appendedExpected, c.expected);
            EXPECT_EQ(MPT_CurrentDescriptor(), c.follower);
            EXPECT_EQ(MPT_CommonState.addressedMark, c.addressedMark);
            EXPECT_EQ(MPT_CommonState.messageReceived, c.received);
        }
        // Every AHY clears the answer mark.
        OnControlChannel();
        MPT_CommonState.ahyAnswerMark = 1;
        Decode(ahyData);
        EXPECT_EQ(MPT_CommonState.ahyAnswerMark, 0);
    });
}

// Digit strings after an ACKT for 8101: the first digit codeword's count
// field fixes the number of appended codewords; the digit count runs to the
// first 0xF nibble, or is the number of nibbles held.
TEST_F(MptActions, DigitStrings) {
    struct Case {
        const char* what;
        uint8_t count;
        uint64_t digits;
        std::string text;
        uint8_t expected;  // appended expected afterwards (received is 1)
        const MPT_KindDescriptor* next;
    };
    const Case cases[] = {
        {"terminated string ends the message", 2, 0x123'45FF'FFFF, "12345F", 1, nullptr},
        {"full string, count 0", 0, 0x123'4567'8901, "12345678901", 1, nullptr},
        {"full string, count 1: an address codeword follows", 1, 0x123'4567'8901, "12345678901", 2,
         &MPT_FollowerB},
        {"terminator in the last nibble counts as none", 1, 0x123'4567'890F, "1234567890F", 2, &MPT_FollowerB},
        {"terminator in the first nibble", 3, 0xF00'0000'0000, "F", 1, nullptr},
    };
    OnStack([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            OnControlChannel();
            Decode(Ackt(8101));
            ASSERT_EQ(MPT_CurrentDescriptor(), &MPT_FollowerC);
            DecodeAppended(Digits(c.count, c.digits));
            EXPECT_EQ(DigitText(), c.text);
            EXPECT_EQ(MPT_CommonState.appendedExpected, c.expected);
            EXPECT_EQ(MPT_CurrentDescriptor(), c.next);
        }
        // The short form after an ACKT for 8102: 9 digits when its flag is 0.
        OnControlChannel();
        Decode(Ackt(8102));
        DecodeAppended(Cw(44, {{12, 1, 0}, {13, 36, 0x9'8765'4321}}));
        EXPECT_EQ(DigitText(), "987654321");
        OnControlChannel();
        Decode(Ackt(8102));
        DecodeAppended(Cw(44, {{12, 1, 1}, {13, 36, 0x1'1111'1111}}));
        EXPECT_EQ(MPT_CommonState.digitCount, 0) << "digits flag 1 leaves the buffer";
    });
}

// A message whose appended codewords end at the second codeword of a slot
// takes the first codeword of the next slot as one more, decoded with the
// spare follower; at the first codeword of a slot an unaddressed codeword
// whose first bit is 0 is no message for this radio.
TEST_F(MptActions, AppendedCompleteAtTheSlotBoundary) {
    OnStack([] {
        OnControlChannel();
        MPT_CommonState.appendedExpected = 2;
        MPT_CommonState.appendedReceived = 2;
        MPT_CommonState.slotCodewordCounter = 3;  // second codeword of a slot
        MPT_CheckAppendedComplete();
        EXPECT_EQ(MPT_CommonState.appendedExpected, 3);
        EXPECT_EQ(MPT_CurrentDescriptor(), &MPT_FollowerSpare);

        MPT_CommonState.appendedReceived = 1;
        MPT_CheckAppendedComplete();
        EXPECT_EQ(MPT_CommonState.appendedExpected, 3) << "not all received yet";

        struct Case {
            uint8_t firstBit, addressed, received;
        };
        for (const Case c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{0, 1, 1}}) {
            SCOPED_TRACE("first bit " + std::to_string(c.firstBit) + " addressed " + std::to_string(c.addressed));
            MPT_CommonState.slotCodewordCounter = 4;
            MPT_CommonState.appendedReceived = 3;
            MPT_CommonState.messageReceived = 1;
            MPT_CommonState.addressedMark = c.addressed;
            MPT_SetDecodedU8(MPT_D_FIRST_BIT, c.firstBit);
            MPT_CheckAppendedComplete();
            EXPECT_EQ(MPT_CommonState.messageReceived, c.received);
            EXPECT_EQ(MPT_CommonState.appendedExpected, 3);
        }
    });
}

// ---- system and channel checks

// The national CCSC: the system code with its 3 category bits lowest.
Info Ccsc(uint16_t code15) { return Cw(0, {{2, 15, code15}, {33, 16, 0xAAAA}}); }

TEST_F(MptActions, SystemCodeCheckIgnoresTheCategoryBits) {
    OnStack([] {
        TRK_SetSystemCode(0x1230);
        struct Case {
            const char* what;
            uint16_t code;
            uint8_t flagA0;
        };
        const Case cases[] = {
            {"equal", 0x1230, 0},
            {"only the category bits differ", 0x1237, 0},
            {"the lowest identity bit differs", 0x1238, 1},
            {"a high bit differs", 0x3230, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            OnControlChannel();
            MPT_CommonState.statusFlagsB = 0x04;
            MPT_CommonState.statusFlagsA = 0x01;
            Decode(Ccsc(c.code));
            EXPECT_EQ(MPT_CommonState.statusFlagsA & 0x01, c.flagA0);
            // A mismatch already reported stays reported; a match clears it.
            EXPECT_EQ(MPT_CommonState.statusFlagsB & 0x04, c.flagA0 != 0 ? 0x04 : 0);
        }
        // A first mismatch is reported (the identity check is on for the network).
        OnControlChannel();
        Decode(Ccsc(0x7770));
        EXPECT_EQ(MPT_CommonState.statusFlagsB & 0x04, 0x04);
        // While hunting the code of the channel sample is expected.
        OnControlChannel();
        SampleHeard(0x7770);
        MPT_CommonState.status = 1;
        Decode(Ccsc(0x7772));
        EXPECT_EQ(MPT_CommonState.statusFlagsA & 0x01, 0);
    });
}

// Takes every message queued for the "CP task" without running it; each
// call-message is shown to `take` first.
template <typename Take>
void TakeCp(Take&& take) {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            take(call);
            OS_MsgDone(q, call->function);
        } else {
            OS_MsgDone(q, msg->number);
        }
    }
}

// The hunt requests posted to the "CP task" since the last look (the other
// messages there are dropped), run with the acquisition machine hunting and
// keeping the requests: their types.
std::vector<uint32_t> HuntRequests() {
    static uint32_t hunt_function = 0;
    if (hunt_function == 0) {
        TakeCp([](OS_CallMessage*) {});
        TRK_PostAcqHuntRequest(0, 0, 0);
        TakeCp([](OS_CallMessage* call) { hunt_function = call->function; });
    }
    TRK_SetAcqStateForTest(Huntg_St);
    TRK_AcqKeepHuntRequestsForTest(true);
    std::vector<uint32_t> types;
    TakeCp([&](OS_CallMessage* call) {
        if (call->function != hunt_function) return;
        const uint32_t before = TRK_AcqHuntRequestsForTest(nullptr, nullptr, nullptr);
        reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
        uint32_t type = 0;
        EXPECT_EQ(TRK_AcqHuntRequestsForTest(&type, nullptr, nullptr), before + 1);
        types.push_back(type);
    });
    TRK_AcqKeepHuntRequestsForTest(false);
    return types;
}

// Two refusals in a row, of the category or of the channel's low bits, ask
// for a hunt to the preferred channels (request 5; the stack is marked
// hunting at once) and raise radio event 15; a single one only sets the
// mark, an accepted one clears it.
TEST_F(MptActions, SecondRefusalInARowHuntsAndRaisesRadioEvent15) {
    OnStack([] {
        const auto expect_hunt = [](bool hunt) {
            EXPECT_EQ(MPT_CommonState.status & 0x01, hunt ? 0x01 : 0);
            EXPECT_EQ(HuntRequests(), hunt ? std::vector<uint32_t>{5} : std::vector<uint32_t>{});
            EXPECT_EQ(mptactions::RadioEvents(), hunt ? std::vector<uint32_t>{15} : std::vector<uint32_t>{});
            mptactions::RadioEvents().clear();
            MPT_CommonState.status = 0;
        };
        TRK_SetSystemCode(0x1230);
        OnControlChannel();
        HuntRequests();
        // The network's radio category is 1: category field 0 of a code
        // admits no radio, field 1 every one.
        Decode(Ccsc(0x1230));
        EXPECT_EQ(MPT_CommonState.statusFlagsA & 0x02, 0x02);
        expect_hunt(false);
        Decode(Ccsc(0x1230));
        expect_hunt(true);
        Decode(Ccsc(0x1231));
        EXPECT_EQ(MPT_CommonState.statusFlagsA & 0x02, 0);
        Decode(Ccsc(0x1230));
        expect_hunt(false);  // the mark was cleared in between

        // Channel low bits of ALOHA and MARK against the current channel 0x123.
        OnControlChannel();
        TRK_SetCurrentChannelPair(0x123, 0);
        Decode(Aloha(77, 0, 0, 0, 0, 3));
        EXPECT_EQ(MPT_CommonState.statusFlagsA & 0x04, 0);
        Decode(Aloha(77, 0, 0, 0, 0, 4));
        EXPECT_EQ(MPT_CommonState.statusFlagsA & 0x04, 0x04);
        expect_hunt(false);
        const Info mark = Cw(14, {{2, 4, 5}, {7, 15, 0x1230}});
        Decode(mark);
        expect_hunt(true);
        // Not while hunting, nor with the procedures disabled.
        OnControlChannel();
        MPT_CommonState.statusFlagsA = 0x04;
        MPT_CommonState.status = 1;
        Decode(Aloha(77, 0, 0, 0, 0, 4));
        MPT_CommonState.status = 0;
        MPT_CommonState.ccProceduresEnabled = 0;
        Decode(Aloha(77, 0, 0, 0, 0, 4));
        expect_hunt(false);
    });
}

// A system code unlike this system's, with the identity check on, starts
// the countdown of control-channel slots (the time-out in seconds times 9,
// its low 8 bits) once; a matching code stops it. With the check off
// nothing is counted. (Category field 1 of the codes admits the radio.)
TEST_F(MptActions, SystemMismatchStartsTheCountdownAndAMatchStopsIt) {
    struct Case {
        const char* what;
        const char* overlay;
        uint8_t countdown;
    };
    const Case cases[] = {
        {"time-out 10 s", "", 90},
        {"time-out 30 s: 270 in 8 bits", "0x016902[1] = 30\n", 14},
        {"check off", "0x016C02[1] = 0\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OnStack(
            [&] {
                TRK_SetSystemCode(0x1230);
                OnControlChannel();
                Decode(Ccsc(0x7771));
                EXPECT_EQ(MPT_CommonState.statusFlagsA & 0x01, 0x01);
                EXPECT_EQ(MPT_GetCodewordCountdown(), c.countdown);
                EXPECT_EQ(MPT_CommonState.statusFlagsB & 0x02, c.countdown != 0 ? 0x02 : 0);
                EXPECT_EQ(MPT_CommonState.statusFlagsB & 0x04, c.countdown != 0 ? 0x04 : 0);
                // A second mismatch while it runs does not start it again.
                MPT_CodewordCountdownStep();
                Decode(Ccsc(0x7771));
                EXPECT_EQ(MPT_GetCodewordCountdown(), c.countdown != 0 ? c.countdown - 1 : 0);
                Decode(Ccsc(0x1231));
                EXPECT_EQ(MPT_GetCodewordCountdown(), 0);
                EXPECT_EQ(MPT_CommonState.statusFlagsB & 0x06, 0);
            },
            c.overlay);
    }
}

// ---- broadcasts

// A broadcast of the row with its system code (bits 7-21) and fields.
Info Bcast(uint32_t row, uint16_t code, std::initializer_list<Field> fields) {
    std::vector<Field> all{{7, 15, code}};
    all.insert(all.end(), fields.begin(), fields.end());
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i) v = v << 8 | MPT_CodewordDescriptors[row].match.pattern[i];
    for (const Field& f : all) {
        const uint32_t shift = 49u - f.position - f.width;
        v |= f.value << shift;
    }
    Info out{};
    for (int i = 0; i < 6; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (40 - 8 * i));
    return out;
}

TEST_F(MptActions, CallParametersAndTheCallTime) {
    struct Case {
        uint8_t time;
        uint32_t posts;
        uint32_t value;
    };
    const Case cases[] = {{9, 1, 780}, {1, 1, 300}, {10, 1, 10}, {254, 1, 254}, {255, 1, 0}, {0, 0, 0}};
    OnStack([&] {
        TRK_SetSystemCode(0x1230);
        for (const Case& c : cases) {
            SCOPED_TRACE("call time " + std::to_string(c.time));
            OnControlChannel();
            TRKAPP_PostsResetForTest();
            Decode(Bcast(21, 0x1230, {{31, 1, 0}, {32, 5, 17}, {37, 1, 0}, {38, 1, 1}, {41, 8, c.time}}));
            EXPECT_EQ(MPT_CommonState.callParameter, 17);
            EXPECT_EQ(MPT_CommonState.callBit37Clear, 1);
            EXPECT_EQ(MPT_CommonState.callBit38Set, 1);
            uint8_t record[TRKAPP_POST_MAX_SIZE] = {};
            ASSERT_EQ(TRKAPP_PostsOfKindForTest(TRKAPP_POST_SITE_PARAMS, record), c.posts);
            if (c.posts == 0) continue;
            const uint8_t v[4] = {static_cast<uint8_t>(c.value >> 24), static_cast<uint8_t>(c.value >> 16),
                                  static_cast<uint8_t>(c.value >> 8), static_cast<uint8_t>(c.value)};
            const std::vector<uint8_t> expected = {0,    0,    0,    0,    0,    0,    0,    0,
                                                   v[0], v[1], v[2], v[3], v[0], v[1], v[2], v[3]};
            EXPECT_EQ(std::vector<uint8_t>(record, record + 16), expected);
        }
        // Parameter off gives 0; another system's broadcast changes nothing.
        OnControlChannel();
        Decode(Bcast(21, 0x1230, {{31, 1, 1}, {32, 5, 17}, {37, 1, 1}, {38, 1, 0}}));
        EXPECT_EQ(MPT_CommonState.callParameter, 0);
        EXPECT_EQ(MPT_CommonState.callBit37Clear, 0);
        EXPECT_EQ(MPT_CommonState.callBit38Set, 0);
        MPT_CommonState.callParameter = 9;
        MPT_CommonState.messageReceived = 1;
        Decode(Bcast(21, 0x1238, {{32, 5, 17}, {41, 8, 9}}));
        EXPECT_EQ(MPT_CommonState.callParameter, 9);
        EXPECT_EQ(MPT_CommonState.messageReceived, 0);
    });
}

TEST_F(MptActions, LevelBroadcastsWithinTheirRanges) {
    struct Case {
        uint8_t type, value;
        int16_t field92452;
        uint16_t field93188;
    };
    const Case cases[] = {
        {2, 80, -800, 0}, {2, 110, -1100, 0}, {2, 79, 0, 0}, {2, 111, 0, 0},
        {11, 1, 0, 10},   {11, 15, 0, 150},   {11, 0, 0, 0}, {11, 16, 0, 0}, {3, 90, 0, 0},
    };
    OnStack([&] {
        TRK_SetSystemCode(0x1230);
        for (const Case& c : cases) {
            SCOPED_TRACE("type " + std::to_string(c.type) + " value " + std::to_string(c.value));
            OnControlChannel();
            TRK_SetNetField92452(0);
            TRK_SetNetField93188(0);
            Decode(Bcast(27, 0x1230, {{31, 8, c.type}, {41, 8, c.value}}));
            ASSERT_EQ(MPT_GetMessageKind(), 26u);
            EXPECT_EQ(TRK_GetNetField92452(), c.field92452);
            EXPECT_EQ(TRK_GetNetField93188(), c.field93188);
        }
    });
}

// The serving-site channel records posted to the "CP task" (taken from its
// queue, not run).
std::vector<TRK_BroadcastChannelRecord> PostedChannels() {
    std::vector<TRK_BroadcastChannelRecord> out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* call = reinterpret_cast<OS_CallMessage*>(b + 1);
        EXPECT_EQ(call->header.number, OS_MSG_CALL);
        if (call->payload_size == sizeof(TRK_BroadcastChannelRecord)) {
            TRK_BroadcastChannelRecord r;
            std::memcpy(&r, call->payload.get(), sizeof r);
            out.push_back(r);
        }
        OS_MsgDone(q, call->function);
    }
    return out;
}

// Broadcasts act only with the control-channel procedures enabled, and the
// call and registration parameters only for the current system; every one
// is no message for the radio's procedures.
TEST_F(MptActions, BroadcastsToTheTrunkingCore) {
    OnStack([] {
        TRK_SetSystemCode(0x1230);
        TRK_RebuildCandidateList(0);
        for (const uint8_t enabled : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE("procedures enabled " + std::to_string(enabled));
            OnControlChannel();
            MPT_CommonState.ccProceduresEnabled = enabled;
            (void)PostedChannels();
            MPT_CommonState.messageReceived = 1;
            Decode(Bcast(19, 0x1230, {{31, 10, 20}, {41, 1, 1}}));  // announce (20 is in the channel table)
            EXPECT_EQ(MPT_CommonState.messageReceived, 0);
            EXPECT_EQ(TRK_GetCandidateFlag(20), enabled);
            MPT_CommonState.messageReceived = 1;
            Decode(Bcast(20, 0x1230, {{31, 10, 20}}));  // withdraw
            EXPECT_EQ(MPT_CommonState.messageReceived, 0);
            EXPECT_EQ(TRK_GetCandidateFlag(20), 0);

            // Registration parameters, for the wanted area (5, its kind not
            // yet known as the current pair): three remembered areas, kind 1.
            MPT_CommonState.wantedArea = 5;
            TRK_SystemPair pair = TRK_GetCurrentSystemPair();
            pair.code = 5;
            pair.word = MPT_REG_KIND_UNKNOWN;
            TRK_SetCurrentSystemPair(&pair);
            TRK_SetCurrentSystemHalf2(1);
            Decode(Bcast(22, 0x1230, {{35, 2, 3}, {37, 1, 1}}));
            Decode(Bcast(22, 0x1238, {{35, 2, 2}}));  // another system's
            EXPECT_EQ(TRK_GetSecondSystemHalf(), enabled != 0 ? 3 : 1);
            EXPECT_EQ(TRK_GetCurrentSystemPair().word, enabled != 0 ? 1u : MPT_REG_KIND_UNKNOWN);
            (void)PostedChannels();  // the channel-exclusion update posted with them

            Decode(Bcast(23, 0x1230, {{31, 10, 701}, {41, 1, 1}}));  // adjacent site
            // Channel offer: the current channel, or while hunting the channel
            // tuned for the sample.
            TRK_SetCurrentChannelPair(0x123, 0);
            TRK_SetMptHuntWord(0x456);
            Decode(Bcast(26, 0x1230, {{31, 8, 0}, {42, 1, 0}}));
            // (While hunting the classifier takes no broadcast: the action
            // is run again on the record.)
            Decode(Bcast(26, 0x1230, {{31, 8, 0}, {42, 1, 1}}));
            MPT_CommonState.status = 1;
            (void)MPT_OnBcastChannelOffer();
            MPT_CommonState.status = 0;
            const std::vector<TRK_BroadcastChannelRecord> posted = PostedChannels();
            if (enabled == 0) {
                EXPECT_TRUE(posted.empty());
                continue;
            }
            ASSERT_EQ(posted.size(), 4u);
            EXPECT_EQ(posted[0].channel, 701u);
            EXPECT_EQ(posted[0].preferred, 1u);
            EXPECT_EQ(posted[1].channel, 0x123u);
            EXPECT_EQ(posted[1].preferred, 0u);
            EXPECT_EQ(posted[2].channel, 0x123u);
            EXPECT_EQ(posted[2].preferred, 1u);
            EXPECT_EQ(posted[3].channel, 0x456u);
            EXPECT_EQ(posted[3].preferred, 1u);
        }
    });
}

// ---- short data

Info Head(uint8_t length, uint16_t sender = 300, uint16_t ident1 = kOwnIdent) {
    return Cw(3, {{2, 7, kOwnPrefix}, {9, 13, ident1}, {27, 2, length}, {29, 7, 2}, {36, 13, sender}});
}
Info Data(uint8_t firstBit, uint64_t payload46) { return Cw(44, {{2, 1, firstBit}, {3, 46, payload46}}); }

// The reassembled bits from the first, as a string of '0'/'1'.
std::string Reassembled() {
    std::string s;
    for (uint32_t i = 0; i < MPT_CommonState.shortDataTotalBits; ++i) {
        s += (MPT_CommonState.shortDataBuffer[i / 8] >> (7 - i % 8) & 1) != 0 ? '1' : '0';
    }
    return s;
}
std::string BitsOf(uint64_t v, uint32_t width) {
    std::string s;
    for (uint32_t i = width; i-- > 0;) s += (v >> i & 1) != 0 ? '1' : '0';
    return s;
}

// A HEAD of length L opens a segment of L + 1 codewords; without a header the
// segment's bits are the data codewords' 46 payload bits one after another.
TEST_F(MptActions, HeadLengthGivesTheSegmentCodewords) {
    const uint64_t p[4] = {0x2AAA'AAAA'AAAA, 0x1555'5555'5555, 0x3FFF'0000'FFFF, 0x0123'4567'89AB};
    OnStack([&] {
        for (uint8_t length = 0; length < 4; ++length) {
            SCOPED_TRACE("length " + std::to_string(length));
            OnControlChannel();
            MPT_ResetActions();
            MPT_CommonState.shortDataSequence = 3;
            Decode(Head(length));
            EXPECT_EQ(MPT_CommonState.appendedExpected, length + 1);
            // A segment of one or two codewords carries no sequence: it is 0.
            EXPECT_EQ(MPT_CommonState.shortDataSequence, length <= 1 ? 0 : 3);
            EXPECT_EQ(MPT_CommonState.addressedMark, 1);
            std::string expected;
            for (uint8_t i = 0; i <= length; ++i) {
                EXPECT_EQ(MPT_CommonState.shortDataTotalBits, 0) << "codeword " << int(i);
                DecodeAppended(Data(0, p[i]));
                expected += BitsOf(p[i], 46);
            }
            EXPECT_EQ(MPT_CommonState.shortDataTotalBits, 46u * (length + 1u));
            EXPECT_EQ(Reassembled(), expected);
            EXPECT_EQ(MPT_CommonState.shortDataState, 0u);
            EXPECT_EQ(MPT_CommonState.shortDataResult, 1u);
            EXPECT_EQ(MPT_CurrentDescriptor(), &MPT_CodewordDescriptors[44]);
        }
        // A HEAD for another radio is no message for this one and its data
        // codewords are not collected.
        OnControlChannel();
        MPT_CommonState.messageReceived = 1;
        Decode(Head(0, 300, 77));
        EXPECT_EQ(MPT_CommonState.addressedMark, 0);
        EXPECT_EQ(MPT_CommonState.messageReceived, 0);
        DecodeAppended(Data(0, p[0]));
        EXPECT_EQ(MPT_CommonState.shortDataTotalBits, 0);
        // While the radio's own short-data request runs, no HEAD is addressed.
        OnControlChannel();
        MPT_CommonState.shortDataMark = 1;
        Decode(Head(0));
        EXPECT_EQ(MPT_CommonState.addressCheck, 0);
        EXPECT_EQ(MPT_CommonState.addressedMark, 0);
    });
}

// Payload of a header codeword: 3-bit format, bit 4, bits 13-18; of the
// third codeword: the 2-bit sequence and bit 3.
uint64_t HeaderPayload(uint8_t format, uint8_t bit4, uint8_t field6, uint64_t rest = 0x1234567) {
    return static_cast<uint64_t>(format) << 43 | static_cast<uint64_t>(bit4) << 42 |
           static_cast<uint64_t>(field6) << 28 | rest;
}
uint64_t SequencePayload(uint8_t sequence, uint64_t rest = 0x0ABC'DEF0) {
    return static_cast<uint64_t>(sequence) << 44 | rest;
}

// A message of several segments: each segment's header and sequence number
// (counting down); the same sequence again is a repeated segment (result 1),
// any other than the next one down a gap (result 3); a HEAD from another
// sender aborts (result 3).
TEST_F(MptActions, ShortDataSegmentsRepeatsAndGaps) {
    // One four-codeword segment with a header and the given sequence.
    const auto segment = [](uint8_t sequence, uint16_t sender = 300) {
        Decode(Head(3, sender));
        DecodeAppended(Data(1, HeaderPayload(5, 1, 0x2A)));
        DecodeAppended(Data(0, 0x0F0F'0F0F'0F0F));
        DecodeAppended(Data(0, SequencePayload(sequence)));
        DecodeAppended(Data(0, 0x3000'0000'0001));
    };
    struct Case {
        const char* what;
        uint8_t second;
        uint16_t secondSender;
        uint32_t result;
        bool aborted;
    };
    const Case cases[] = {
        {"the next sequence down is taken", 1, 300, 1, false},
        {"the same sequence is a repeat", 2, 300, 1, true},
        {"a sequence gap is an error", 0, 300, 3, true},
        {"a sequence above is an error", 3, 300, 3, true},
        {"another sender is an error", 1, 301, 3, true},
    };
    OnStack([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            OnControlChannel();
            MPT_ResetActions();
            segment(2);
            EXPECT_EQ(MPT_CommonState.shortDataFormat, 5);
            EXPECT_EQ(MPT_CommonState.shortDataBitA, 1);
            EXPECT_EQ(MPT_CommonState.shortDataField6, 0x2A);
            EXPECT_EQ(MPT_CommonState.shortDataSequence, 2);
            EXPECT_EQ(MPT_CommonState.shortDataFlags & 0x45, 0x01) << "more announced, not aborted";
            EXPECT_EQ(MPT_CommonState.shortDataState, 2u) << "waiting for the next segment";
            EXPECT_EQ(MPT_CommonState.shortDataTotalBits, 42u + 46 + 42 + 46);
            const uint16_t firstBits = MPT_CommonState.shortDataTotalBits;

            MPT_CommonState.appendedExpected = 0;
            MPT_CommonState.appendedReceived = 0;
            segment(c.second, c.secondSender);
            EXPECT_EQ(MPT_CommonState.shortDataResult, c.result);
            EXPECT_EQ((MPT_CommonState.shortDataFlags & 0x40) != 0, c.aborted);
            EXPECT_EQ(MPT_CommonState.shortDataTotalBits, c.aborted ? firstBits : 2 * firstBits);
        }
        // The procedures clear the state; the record of the sender stays
        // until the module reset.
        MPT_ClearShortDataState();
        EXPECT_EQ(MPT_CommonState.shortDataFlags, 0);
        EXPECT_EQ(MPT_CommonState.shortDataState, 0u);
    });
}

// A segment header whose bit 4 is 0 (not a message's first segment) is
// refused at the start of a message: the reception aborts with an error.
TEST_F(MptActions, SegmentHeaderMustFitThePlaceInTheMessage) {
    OnStack([] {
        OnControlChannel();
        Decode(Head(1));
        DecodeAppended(Data(1, HeaderPayload(0, 0, 0)));
        EXPECT_EQ(MPT_CommonState.shortDataResult, 3u);
        EXPECT_NE(MPT_CommonState.shortDataFlags & 0x40, 0);
        DecodeAppended(Data(0, 0x1111));
        EXPECT_EQ(MPT_CommonState.shortDataTotalBits, 0) << "nothing taken once aborted";
    });
}

// A sender that goes on sending segments never writes past the reassembly
// buffer: the segment that does not fit ends the reception with an error.
// (A first segment announcing more, then segments without a header: each
// one 184 bits.)
TEST_F(MptActions, ReassemblyNeverOverrunsItsBuffer) {
    OnStack([] {
        OnControlChannel();
        Decode(Head(3));
        DecodeAppended(Data(1, HeaderPayload(0, 1, 0)));
        DecodeAppended(Data(0, 0x3FFF'FFFF'FFFF));
        DecodeAppended(Data(0, SequencePayload(2)));
        DecodeAppended(Data(0, 0x3FFF'FFFF'FFFF));
        ASSERT_EQ(MPT_CommonState.shortDataTotalBits, 176);
        for (int n = 0; n < 3; ++n) {
            MPT_CommonState.appendedExpected = 0;
            MPT_CommonState.appendedReceived = 0;
            Decode(Head(3));
            for (int i = 0; i < 4; ++i) DecodeAppended(Data(0, 0x3FFF'FFFF'FFFF));
        }
        EXPECT_EQ(MPT_CommonState.shortDataTotalBits, 176 + 3 * 184);
        EXPECT_EQ(MPT_CommonState.shortDataFlags & 0x40, 0);
        MPT_CommonState.appendedExpected = 0;
        MPT_CommonState.appendedReceived = 0;
        Decode(Head(3));
        for (int i = 0; i < 4; ++i) DecodeAppended(Data(0, 0x3FFF'FFFF'FFFF));
        EXPECT_EQ(MPT_CommonState.shortDataTotalBits, 176 + 3 * 184) << "the fifth segment does not fit";
        EXPECT_EQ(MPT_CommonState.shortDataResult, 3u);
        EXPECT_NE(MPT_CommonState.shortDataFlags & 0x40, 0);
    });
}

}  // namespace

}  // namespace mpt_actions_test
