// MPT1327 registration on a kernel boot with the MPT1327 network of the
// trunked configuration (own address prefix 1, ident 2001; personality
// format 1 with system-code field widths 4, 2 and 3, so the area of code
// 0x0058 is 11). Received codewords are decoded by the real decoder and
// handed to the registration's message handler as the dispatcher does; the
// control channel's random-access fields are set by hand (every slot a
// one-slot frame unless a test says otherwise). What goes to the "CP task"
// waits in its queue until a test looks at it or runs it.
#include "mpt1327/procedures/mpt_registration.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "mpt1327/procedures/mpt_random_access.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/stack/mpt_actions.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "signalling/sig_services.h"
#include "signalling/stun/sig_stun.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_random.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/mpt1327/stack/mpt_actions_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_trace.h"
#include "trunked_app/map27/map27_task.h"

namespace mpt_registration_test {

namespace {

using Info = std::array<uint8_t, 6>;

constexpr uint16_t kOwnPrefix = 1;
constexpr uint16_t kOwnIdent = 2001;
constexpr uint16_t kCode = 0x0058;  // area 11
constexpr uint16_t kArea = 11;
constexpr uint16_t kRqrParameter = 0x1A2B;
constexpr uint32_t kRepeats = 3;      // RQR transmissions
constexpr uint32_t kResponseSecs = 5;
constexpr uint32_t kAnswerSecs = 4;
constexpr uint32_t kLifetimeSecs = 60;  // one minute

// Rows of the kind table.
constexpr uint32_t kRowAck = 5, kRowAhy = 6, kRowAhyc = 10, kRowMove = 18, kRowRegPars = 22;
constexpr uint32_t kRowRqr = 36, kRowSamis = 43;

using mptactions::Cw;
using mptactions::Field;

// The acknowledgement family from the registration ident to the radio.
Info Ack(uint8_t function, uint8_t bit44, uint16_t ident1 = MPT_REGISTRATION_IDENT, uint16_t ident2 = kOwnIdent) {
    return Cw(kRowAck, {{2, 7, kOwnPrefix}, {9, 13, ident1}, {28, 3, function}, {31, 13, ident2}, {44, 1, bit44}});
}
Info Ahy(uint16_t ident1, uint16_t ident2, uint8_t bit45) {
    return Cw(kRowAhy, {{2, 7, kOwnPrefix}, {9, 13, ident1}, {31, 13, ident2}, {45, 1, bit45}});
}
Info Rqr() { return Cw(kRowRqr, {{2, 7, kOwnPrefix}, {9, 13, kOwnIdent}, {31, 15, kRqrParameter}}); }
// The answer to an AHY: its addresses echoed, FUNC 0 or 3, bit 44 and N 0.
Info Answer(uint16_t ident1, uint16_t ident2, uint8_t function) {
    return Cw(kRowAck, {{2, 7, kOwnPrefix}, {9, 13, ident1}, {28, 3, function}, {31, 13, ident2}});
}

std::vector<Info> g_sent;  // every codeword the radio sent, in order
std::vector<uint32_t> g_results;
std::vector<uint32_t> g_radio_events;

void RecordBurst(uint8_t) {
    Info w{};
    while (MPT_UnqueueCodeword(w.data()) != 0) g_sent.push_back(w);
}
void Done(uint32_t result, uint32_t detail) {
    EXPECT_EQ(detail, 0u);
    g_results.push_back(result);
}
void RecordRadioEvent(uint32_t code) { g_radio_events.push_back(code); }

// One call-message of the "CP task".
struct CpCall {
    uint32_t function;
    std::vector<uint8_t> payload;
};
uint32_t g_force_reg = 0;  // the function of TRK_PostForceReg's call-message
uint32_t g_hunt = 0;       // the function of a hunt request's call-message

std::vector<CpCall> TakeCp(bool run) {
    std::vector<CpCall> out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            const auto* p = static_cast<const uint8_t*>(call->payload.get());
            out.push_back({call->function, std::vector<uint8_t>(p, p + call->payload_size)});
            if (run) reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
            OS_MsgDone(q, call->function);
        } else {
            OS_MsgDone(q, msg->number);
        }
    }
    return out;
}

// The function code of the call-message a poster sends.
uint32_t FunctionOf(const std::function<void()>& post) {
    TakeCp(false);
    post();
    const std::vector<CpCall> calls = TakeCp(false);
    return calls.size() == 1 ? calls[0].function : 0;
}

// The {value, kind} pairs of the ForceReg events posted, and the {type,
// channel} of the hunt requests.
std::vector<std::pair<uint32_t, uint32_t>> ForceRegs(const std::vector<CpCall>& calls) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const CpCall& c : calls) {
        if (c.function != g_force_reg || c.payload.size() < 8) continue;
        uint32_t w[2];
        std::memcpy(w, c.payload.data(), sizeof w);
        out.emplace_back(w[0], w[1]);
    }
    return out;
}
std::vector<std::pair<uint32_t, uint16_t>> Hunts(const std::vector<CpCall>& calls) {
    std::vector<std::pair<uint32_t, uint16_t>> out;
    for (const CpCall& c : calls) {
        if (c.function != g_hunt || c.payload.size() < 6) continue;
        uint32_t type;
        uint16_t channel;
        std::memcpy(&type, c.payload.data(), sizeof type);
        std::memcpy(&channel, c.payload.data() + 4, sizeof channel);
        out.emplace_back(type, channel);
    }
    return out;
}

// A received codeword as the dispatcher hands it on: decoded first, at an
// even (first codeword of a slot) or odd codeword count.
void Deliver(const Info& info, bool even = true) {
    MPT_Common& c = MPT_CommonState;
    c.slotCodewordCounter = static_cast<uint8_t>(even ? 2 : 3);
    MPT_DecodeCodeword(info.data());
    OS_Message msg{MPT_MSG_RX_CODEWORD_BYTES, MPT_MSG_RX_CODEWORD, 0};
    MPT_RegistrationOnMessage(&msg);
}

// A slot whose codeword is none the registration answers (a control-channel
// system codeword).
void Slot(bool even = true) {
    MPT_Common& c = MPT_CommonState;
    c.slotCodewordCounter = static_cast<uint8_t>(even ? 2 : 3);
    MPT_SetMessageKind(1);
    OS_Message msg{MPT_MSG_RX_CODEWORD_BYTES, MPT_MSG_RX_CODEWORD, 0};
    MPT_RegistrationOnMessage(&msg);
}

// Lets virtual time pass and hands the timer events that reach the "MPT
// task" on as the dispatcher does (event 8 is the tick).
void Pass(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 100) {
        cyg_thread_delay(100 / OS_TICK_MS);
        drvtest::TakeMessages(OS_TASK_MPT, [](OS_Message* m) {
            if (m->number != MPT_MSG_TIMER_EVENT) return;
            if (be::Get32(reinterpret_cast<const uint8_t*>(m) + 8) == MPT_REG_TICK_TIMER_EVENT) {
                MPT_RegistrationTick();
            } else {
                MPT_RegistrationOnMessage(m);
            }
        });
    }
}

bool Registering() { return (MPT_CommonState.status & 0x02) != 0; }
const MPT_RegistrationRecord& Rec() { return *MPT_RegistrationStateForTest(); }

void SetPair(uint16_t area, uint32_t kind) {
    TRK_SystemPair p = TRK_GetCurrentSystemPair();
    p.code = area;
    p.word = kind;
    TRK_SetCurrentSystemPair(&p);
}

class MptRegistration : public trktest::TrunkedDbFixture {
protected:
    void Edit(trktest::TrunkedConfig& c) override {
        c.Apply(
            "0x016911[1] = 3\n"   // RQR transmissions
            "0x016912[1] = 5\n"   // response time, s
            "0x016913[1] = 1\n"   // registration lifetime, min
            "0x016914[1] = 4\n");  // answer time, s
    }

    void Run(const std::function<void()>& body) {
        static std::function<void()> run;
        run = body;
        const drvtest::Result r = drvtest::OnBoard([] {
            trktest::ForgetTrunkingModules();
            TRK_ResetOptionsForTest();
            MPT_ForgetPersonalityForTest();
            SIG_ResetForTest();
            SIG_InitRadioEventList();
            SIG_AddRadioEventListener(RecordRadioEvent);
            boardstart::InitTaskQueue(OS_TASK_MPT);
            TRK_LoadNetworkRecord(trktest::kMptNetwork);
            TRK_SetServiceKind(TRK_PROTOCOL_MPT1327);
            MPT_LoadPersonality(trktest::kMptNetwork);
            MPT_CommonState = MPT_Common{};
            MPT_ResetDecoder();
            MPT_ResetActions();
            MPT_ResetRandomAccess();
            MPT_CreateRepeatWindow();
            MPT_ResetTxQueue();
            MPT_SetTransactionFlags(0);
            SYSERR_ResetForTest();
            g_force_reg = FunctionOf([] { TRK_PostForceReg(0, 0); });
            g_hunt = FunctionOf([] { TRK_PostAcqHuntRequest(0, 0, 0); });
            TRK_SetOnControlChannel(1);
            TRK_SetSystemCode(kCode);
            MPT_RegistrationForgetForTest();
            MPT_StartRegistrationModule(1, 0);
            TRK_SetCurrentSystemHalf2(2);  // two remembered areas
            TRK_SetCurrentSystemByte(0);   // the system bits 7..13 of kCode
            // Every slot a one-slot frame open to every category.
            MPT_Common& c = MPT_CommonState;
            c.normalAccess = 1;
            c.alohaFrameLength = 1;
            c.frameSlotCounter = 1;
            c.accessMask = 0xFF;
            c.randomAccessWait = 1;
            c.ccProceduresEnabled = 1;
            MPT_SetAttemptTransmitForTest(&RecordBurst);
            MPT_SetRegistrationTransmitForTest(&RecordBurst);
            g_sent.clear();
            g_results.clear();
            g_radio_events.clear();
            UTIL_SeedRandom(3);
            run();
            MPT_SetAttemptTransmitForTest(nullptr);
            MPT_SetRegistrationTransmitForTest(nullptr);
            MPT_StopRegistrationModule();
            MPT_DeleteRandomAccessTimers();
        });
        EXPECT_FALSE(r.fatal) << "fatal stop " << r.code << " " << r.info;
        MPT_RegistrationForgetForTest();
        MPT_ResetRandomAccess();
        MPT_ForgetPersonalityForTest();
        trktest::ForgetTrunkingModules();
    }

    // A kind-1 registration of kCode on a pending area, stepped until its
    // RQR went out once.
    static void RegisterUntilSent(uint16_t code = kCode) {
        MPT_StartRegistration(1, code, &Done);
        for (int i = 0; i < 4 && (Rec().flags & MPT_REG_RQR_SENT) == 0; ++i) Slot();
        ASSERT_NE(Rec().flags & MPT_REG_RQR_SENT, 0) << "RQR sent";
    }
};

// ---------------------------------------------------------------- start

// Kind 1 on the current, confirmed area is settled at once with result 1
// and nothing is sent; on a pending area (bit 15) a registration starts:
// the in-progress bit, the RQR as a random-access attempt sent in the first
// stepped slot, the answer timer and transaction flag bit 2.
TEST_F(MptRegistration, KindOneOnTheConfirmedAreaIsSettledAtOnce) {
    struct Case {
        uint16_t pair_area;
        bool settled;
    };
    for (const Case c : {Case{kArea, true}, Case{kArea | MPT_AREA_PENDING, false}}) {
        SCOPED_TRACE(c.pair_area);
        Run([&] {
            SetPair(c.pair_area, 1);
            MPT_StartRegistration(1, kCode, &Done);
            if (c.settled) {
                EXPECT_EQ(g_results, std::vector<uint32_t>{MPT_REG_REGISTERED});
                EXPECT_FALSE(Registering());
                Slot();
                EXPECT_TRUE(g_sent.empty());
                return;
            }
            EXPECT_TRUE(g_results.empty());
            EXPECT_TRUE(Registering());
            EXPECT_EQ(Rec().area, kArea);
            EXPECT_EQ(MPT_CommonState.wantedCode, kCode);
            EXPECT_EQ(MPT_GetTransactionFlags() & 4, 0) << "not before the RQR went out";
            Slot();
            EXPECT_EQ(g_sent, std::vector<Info>{Rqr()});
            EXPECT_EQ(Rec().flags, MPT_REG_RQR_STARTED | MPT_REG_RQR_SENT);
            EXPECT_EQ(MPT_GetTransactionFlags() & 4, 4);
        });
    }
}

// The attempt is stepped only at the first codeword of a slot (an even
// codeword count), and not while a multi-codeword message is incomplete or
// had codewords out of place.
TEST_F(MptRegistration, StepsOnlyAtEvenCountsOfCompleteMessages) {
    Run([] {
        SetPair(kArea | MPT_AREA_PENDING, 2);
        MPT_StartRegistration(1, kCode, &Done);
        Slot(false);
        EXPECT_TRUE(g_sent.empty()) << "odd count";
        MPT_CommonState.appendedExpected = 2;
        MPT_CommonState.appendedReceived = 1;
        Slot();
        EXPECT_TRUE(g_sent.empty()) << "incomplete";
        MPT_CommonState.appendedReceived = 2;
        MPT_CommonState.badAppended = 1;
        Slot();
        EXPECT_TRUE(g_sent.empty()) << "out of place";
        MPT_CommonState.badAppended = 0;
        Slot();
        EXPECT_EQ(g_sent.size(), 1u);
    });
}

// ---------------------------------------------------------------- answers

// The answers to the sent RQR. ACK: the area confirmed in the current pair
// and the registered list, timers stopped, the call procedure's attempt
// current again, result 1. ACKX bit 44 clear: the area refused, result 2.
// ACKX bit 44 set: result 2, the area not listed. ACK with bit 44 set, an
// ACK from another ident or to another radio: ignored.
TEST_F(MptRegistration, AnswersToTheRqr) {
    struct Case {
        const char* name;
        Info answer;
        std::vector<uint32_t> results;
        bool refused;
    };
    const Case cases[] = {
        {"ACK", Ack(0, 0), {MPT_REG_REGISTERED}, false},
        {"ACKX q0", Ack(3, 0), {MPT_REG_REFUSED}, true},
        {"ACKX q1", Ack(3, 1), {MPT_REG_REFUSED}, false},
        {"ACK q1", Ack(0, 1), {}, false},
        {"ACK from another ident", Ack(0, 0, 8186), {}, false},
        {"ACK to another radio", Ack(0, 0, MPT_REGISTRATION_IDENT, 2002), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] {
            SetPair(kArea | MPT_AREA_PENDING, 2);
            RegisterUntilSent();
            Deliver(c.answer);
            EXPECT_EQ(g_results, c.results);
            EXPECT_EQ(MPT_IsRefusedSystem(kArea), c.refused ? 1u : 0u);
            if (c.results.empty()) {
                EXPECT_TRUE(Registering());
                return;
            }
            EXPECT_FALSE(Registering());
            EXPECT_EQ(MPT_GetTransactionFlags() & 4, 0);
            EXPECT_EQ(Rec().attempt.flags & 1, 0) << "attempt dropped";
            const bool accepted = c.results[0] == MPT_REG_REGISTERED;
            EXPECT_EQ(TRK_GetCurrentSystemPair().code, accepted ? kArea : (kArea | MPT_AREA_PENDING));
            EXPECT_EQ(MPT_IsRegisteredArea(kArea), accepted ? 1u : 0u);
            // Neither timer reports later.
            Pass(8000);
            EXPECT_EQ(g_results.size(), 1u);
            if (accepted) {
                // The attempt made current again is the call procedure's:
                // stepping it sends nothing of the registration.
                EXPECT_EQ(MPT_RandomAccessStateForTest()->current.get(), MPT_GetRequestAttempt());
            }
        });
    }
}

// ACKX with bit 44 clear twice for one area lists it once; nine refused
// areas leave the last eight, newest first.
TEST_F(MptRegistration, RefusedList) {
    Run([] {
        SetPair(kArea | MPT_AREA_PENDING, 2);
        for (int i = 0; i < 2; ++i) {
            RegisterUntilSent();
            Deliver(Ack(3, 0));
        }
        EXPECT_EQ(Rec().refusedCount, 1);
        EXPECT_EQ(Rec().refused[0], kArea);

        // Areas 1..9: codes with field 1 = n (bits 3..6), system bits 7..13
        // as the core's, so none is a foreign regional code.
        for (uint16_t n = 1; n <= 9; ++n) {
            const auto code = static_cast<uint16_t>(n << 3);
            SetPair(n | MPT_AREA_PENDING, 2);
            RegisterUntilSent(code);
            Deliver(Ack(3, 0));
        }
        ASSERT_EQ(Rec().refusedCount, MPT_REFUSED_MAX);
        for (uint32_t i = 0; i < MPT_REFUSED_MAX; ++i) EXPECT_EQ(Rec().refused[i], 9 - i) << i;
        EXPECT_EQ(MPT_IsRefusedSystem(1), 0u);
        EXPECT_EQ(MPT_IsRefusedSystem(kArea), 0u);
        EXPECT_EQ(MPT_IsRefusedSystem(2), 1u);
    });
}

// ACKI with bit 44 set: the system answers later; the attempt stops, the
// response timer no longer reports, the answer timer still does (result 0).
TEST_F(MptRegistration, AckiWaitsForTheAnswerTimer) {
    Run([] {
        SetPair(kArea | MPT_AREA_PENDING, 2);
        RegisterUntilSent();
        Deliver(Ack(1, 1));
        EXPECT_EQ(Rec().attempt.flags & 1, 0);
        EXPECT_EQ(MPT_GetTransactionFlags() & 4, 4);
        Pass(kAnswerSecs * 1000 - 200);
        EXPECT_TRUE(g_results.empty());
        Pass(400);
        EXPECT_EQ(g_results, std::vector<uint32_t>{MPT_REG_NO_ANSWER});
        EXPECT_FALSE(Registering());
    });
}

// No slot offered before the response time: result 2, nothing sent.
TEST_F(MptRegistration, ResponseTimeBeforeTheRqrWentOutRefuses) {
    Run([] {
        SetPair(kArea | MPT_AREA_PENDING, 2);
        MPT_CommonState.alohaFrameLength = 0;  // no random access
        MPT_StartRegistration(1, kCode, &Done);
        for (int i = 0; i < 10; ++i) Slot();
        Pass(kResponseSecs * 1000 + 200);
        EXPECT_EQ(g_results, std::vector<uint32_t>{MPT_REG_REFUSED});
        EXPECT_TRUE(g_sent.empty());
        EXPECT_FALSE(Registering());
    });
}

// Three transmissions without an answer: on the slot that finds the attempt
// exhausted, radio event 23 and no result; result 0 when the answer timer
// (restarted by the last transmission) runs out.
TEST_F(MptRegistration, ExhaustedRqrEndsWithTheAnswerTimer) {
    Run([] {
        SetPair(kArea | MPT_AREA_PENDING, 2);
        MPT_CommonState.randomAccessWait = 1;
        MPT_StartRegistration(1, kCode, &Done);
        int exhausted_at = -1;
        for (int slot = 1; slot <= 12 && exhausted_at < 0; ++slot) {
            Slot();
            if (!g_radio_events.empty()) exhausted_at = slot;
        }
        EXPECT_EQ(g_sent, (std::vector<Info>{Rqr(), Rqr(), Rqr()}));
        // Sent in slots 1, 3 and 5 (a wait of one slot each); the step of
        // slot 7 ends the wait after the third and finds the limit, slot 8
        // sees the exhausted attempt.
        EXPECT_EQ(exhausted_at, 8);
        EXPECT_EQ(g_radio_events, std::vector<uint32_t>{MPT_RADIO_EVENT_RQR_EXHAUSTED});
        EXPECT_TRUE(g_results.empty());
        EXPECT_TRUE(Registering());
        Pass(kAnswerSecs * 1000 + 200);
        EXPECT_EQ(g_results, std::vector<uint32_t>{MPT_REG_NO_ANSWER});
        EXPECT_FALSE(Registering());
        EXPECT_EQ(g_radio_events.size(), 1u);
    });
}

// AHY with bit 45 to the radio (as ident 2): ACK when the RQR went out and
// ident 1 is the registration ident (answer timer restarted), ACKX
// otherwise; without bit 45 or to another radio no answer.
TEST_F(MptRegistration, AvailabilityCheck) {
    struct Case {
        const char* name;
        bool sent;
        Info ahy;
        std::vector<Info> answer;
    };
    const Case cases[] = {
        {"after the RQR", true, Ahy(MPT_REGISTRATION_IDENT, kOwnIdent, 1),
         {Answer(MPT_REGISTRATION_IDENT, kOwnIdent, 0)}},
        {"before the RQR", false, Ahy(MPT_REGISTRATION_IDENT, kOwnIdent, 1),
         {Answer(MPT_REGISTRATION_IDENT, kOwnIdent, 3)}},
        {"other ident 1", true, Ahy(300, kOwnIdent, 1), {Answer(300, kOwnIdent, 3)}},
        {"bit 45 clear", true, Ahy(MPT_REGISTRATION_IDENT, kOwnIdent, 0), {}},
        {"another radio", true, Ahy(MPT_REGISTRATION_IDENT, 2002, 1), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] {
            SetPair(kArea | MPT_AREA_PENDING, 2);
            if (c.sent) {
                RegisterUntilSent();
            } else {
                MPT_CommonState.alohaFrameLength = 0;
                MPT_StartRegistration(1, kCode, &Done);
            }
            g_sent.clear();
            Pass(kAnswerSecs * 1000 - 1000);
            Deliver(c.ahy);
            EXPECT_EQ(g_sent, c.answer);
            EXPECT_TRUE(g_results.empty());
            if (c.name == cases[0].name) {
                // The answer timer runs again from the ACK.
                Pass(kAnswerSecs * 1000 - 500);
                EXPECT_TRUE(g_results.empty());
                Pass(1000);
                EXPECT_EQ(g_results, std::vector<uint32_t>{MPT_REG_NO_ANSWER});
            }
        });
    }
}

// AHYC to the radio (ident 1) from 8190 with bits 44..45 = 1 and 46..48 = 0
// after the RQR: SAMIS with the six site-code bytes (02 A5 C3 12 34 56:
// the first three as the 18-bit payload, then the byte, nibble and byte
// fields); any other AHYC to the radio: ACKX.
TEST_F(MptRegistration, SerialNumberCheck) {
    const Info samis =
        Cw(kRowSamis, {{2, 8, 0x12}, {10, 4, 0x4}, {14, 8, 0x56}, {28, 3, 0}, {31, 18, 0x2A5C3}});
    struct Case {
        const char* name;
        uint16_t ident2;
        uint8_t field44;
        uint8_t slots;
        std::vector<Info> answer;
    };
    const Case cases[] = {
        {"serial asked", 8190, 1, 0, {samis}},
        {"other ident", 8189, 1, 0, {Answer(kOwnIdent, 8189, 3)}},
        {"field 44 = 2", 8190, 2, 0, {Answer(kOwnIdent, 8190, 3)}},
        {"slots = 1", 8190, 1, 1, {Answer(kOwnIdent, 8190, 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] {
            SetPair(kArea | MPT_AREA_PENDING, 2);
            RegisterUntilSent();
            g_sent.clear();
            Deliver(Cw(kRowAhyc, {{2, 7, kOwnPrefix},
                                  {9, 13, kOwnIdent},
                                  {31, 13, c.ident2},
                                  {44, 2, c.field44},
                                  {46, 3, c.slots}}));
            EXPECT_EQ(g_sent, c.answer);
            EXPECT_EQ(Rec().attempt.flags & 1, c.answer[0] == samis ? 0 : 1);
        });
    }
}

// MOVE to the radio: the attempt and both timers stop; a known channel is
// hunted as a single channel (3), channel 0 or an unknown one by the
// preferred hunt (5). A MOVE to another radio changes nothing.
TEST_F(MptRegistration, MoveHuntsTheGivenChannel) {
    struct Case {
        const char* name;
        uint16_t ident;
        uint16_t channel;
        std::vector<std::pair<uint32_t, uint16_t>> hunts;
    };
    constexpr uint16_t kKnown = 0xFFFF;  // stands for a channel of the table
    const Case cases[] = {
        {"known channel", kOwnIdent, kKnown, {{3, kKnown}}},
        {"channel 0", kOwnIdent, 0, {{5, 0}}},
        {"unknown channel", kOwnIdent, 1023, {{5, 0}}},
        {"another radio", 2002, 0, {}},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] {
            TRK_LoadChannelTable(trktest::kMptNetwork);
            ASSERT_FALSE(TRK_FindChannel12(1023));
            if (c.channel == kKnown) {
                c.channel = TRK_NextTableChannel(0) & 0x3FF;
                ASSERT_TRUE(TRK_FindChannel12(c.channel));
                c.hunts[0].second = c.channel;
            }
            SetPair(kArea | MPT_AREA_PENDING, 2);
            RegisterUntilSent();
            TakeCp(false);
            Deliver(Cw(kRowMove, {{2, 7, kOwnPrefix}, {9, 13, c.ident}, {31, 10, c.channel}, {41, 5, 20}}));
            EXPECT_EQ(Hunts(TakeCp(false)), c.hunts);
            EXPECT_EQ(Rec().attempt.flags & 1, c.hunts.empty() ? 1 : 0);
            if (!c.hunts.empty()) {
                EXPECT_EQ(MPT_GetTransactionFlags() & 4, 0);
                Pass(kResponseSecs * 1000 + 500);
                EXPECT_TRUE(g_results.empty()) << "both timers stopped";
            }
        });
    }
}

// ---------------------------------------------------------------- kind 2

// Kind 2: the RQR goes out at once, not through random access; with a
// response wait of 3 the result 1 comes at the fourth following slot. A
// kind 2 arriving while a kind 1 runs wants a repeat: one slot later.
TEST_F(MptRegistration, KindTwoSendsAtOnceAndSettlesAfterTheWait) {
    struct Case {
        bool kind1_running;
        int result_slot;
    };
    for (const Case c : {Case{false, 4}, Case{true, 5}}) {
        SCOPED_TRACE(c.kind1_running);
        Run([&] {
            SetPair(kArea | MPT_AREA_PENDING, 2);
            MPT_CommonState.alohaFrameLength = 0;  // no random-access slots at all
            if (c.kind1_running) MPT_StartRegistration(1, kCode, &Done);
            MPT_StartRegistration(2, kCode, &Done);
            EXPECT_EQ(g_sent, std::vector<Info>{Rqr()});
            EXPECT_EQ(Rec().repeatWanted, c.kind1_running ? 1 : 0);
            MPT_CommonState.randomAccessWait = 3;
            int at = -1;
            for (int slot = 1; slot <= 8 && at < 0; ++slot) {
                Slot();
                if (!g_results.empty()) at = slot;
            }
            EXPECT_EQ(at, c.result_slot);
            EXPECT_EQ(g_results, std::vector<uint32_t>{MPT_REG_REGISTERED});
            EXPECT_FALSE(Registering());
            EXPECT_EQ(g_sent.size(), 1u);
        });
    }
}

// A request for a registration: while none runs, the ForceReg event {code,
// kind} to the acquisition machine; while one runs, a start at once that
// reports to the running one's done callback.
TEST_F(MptRegistration, RequestRegistration) {
    Run([] {
        MPT_RequestRegistration(1, kCode);
        EXPECT_EQ(ForceRegs(TakeCp(false)), (std::vector<std::pair<uint32_t, uint32_t>>{{kCode, 1}}));
        EXPECT_FALSE(Registering());

        SetPair(kArea | MPT_AREA_PENDING, 2);
        MPT_CommonState.alohaFrameLength = 0;  // the kind 1 waits for a slot
        MPT_StartRegistration(1, kCode, &Done);
        MPT_RequestRegistration(2, kCode);
        EXPECT_TRUE(ForceRegs(TakeCp(false)).empty());
        EXPECT_EQ(g_sent, std::vector<Info>{Rqr()});
        EXPECT_EQ(Rec().runningKind, 2u);
        MPT_CommonState.randomAccessWait = 0;
        Slot();  // the repeat the kind 1 wanted
        EXPECT_TRUE(g_results.empty());
        Slot();
        EXPECT_EQ(g_results, std::vector<uint32_t>{MPT_REG_REGISTERED});
    });
}

// ---------------------------------------------------------------- lifetime

// Each registered area lives the configured minutes: at the tick that ends
// it radio event 22, the refused list is emptied and the entry removed;
// the current pair is entered again unless the last result was 1.
TEST_F(MptRegistration, AreaLifetimeEnds) {
    for (const uint32_t last : {MPT_REG_REFUSED, MPT_REG_REGISTERED}) {
        SCOPED_TRACE(last);
        Run([&] {
            SetPair(kArea | MPT_AREA_PENDING, 2);
            RegisterUntilSent();
            Deliver(Ack(3, 0));  // refused: the list holds the area
            ASSERT_EQ(Rec().refusedCount, 1);
            SetPair(7, 1);
            MPT_PushCurrentPair();
            ASSERT_EQ(Rec().registeredCount, 1);
            EXPECT_EQ(Rec().registered[0].lifetime, kLifetimeSecs);
            if (last == MPT_REG_REGISTERED) MPT_ReportRegistration(MPT_REG_REGISTERED);
            g_radio_events.clear();
            for (uint32_t s = 1; s < kLifetimeSecs; ++s) MPT_RegistrationTick();
            EXPECT_TRUE(g_radio_events.empty());
            EXPECT_EQ(Rec().refusedCount, 1);
            MPT_RegistrationTick();
            EXPECT_EQ(g_radio_events, std::vector<uint32_t>{MPT_RADIO_EVENT_AREA_EXPIRED});
            EXPECT_EQ(Rec().refusedCount, 0);
            if (last == MPT_REG_REGISTERED) {
                EXPECT_EQ(Rec().registeredCount, 0);
            } else {
                ASSERT_EQ(Rec().registeredCount, 1);
                EXPECT_EQ(Rec().registered[0].lifetime, kLifetimeSecs);
                EXPECT_EQ(Rec().registered[0].pair.code, 7);
            }
        });
    }
}

// The module's tick timer posts timer event 8 every second.
TEST_F(MptRegistration, TickTimerPostsEventEight) {
    Run([] {
        uint32_t ticks = 0;
        for (int i = 0; i < 25; ++i) {
            cyg_thread_delay(100 / OS_TICK_MS);
            drvtest::TakeMessages(OS_TASK_MPT, [&](OS_Message* m) {
                if (m->number == MPT_MSG_TIMER_EVENT &&
                    be::Get32(reinterpret_cast<const uint8_t*>(m) + 8) == MPT_REG_TICK_TIMER_EVENT) {
                    ++ticks;
                }
            });
        }
        EXPECT_EQ(ticks, 2u);
    });
}

// ---------------------------------------------------------------- broadcast

// BCAST REG PARS for the wanted area. Kind 2 over a registered kind 1: the
// area is pending again and a registration of kind 1 is asked for (the
// ForceReg event while none runs). Kind 1 over kind 2 only with the
// configured second field (3). An unknown kind takes the new one.
TEST_F(MptRegistration, RegistrationParametersChangeTheAreaKind) {
    struct Case {
        const char* name;
        uint32_t old_kind;
        uint8_t bit37;  // 1: kind 1
        uint16_t second;
        uint16_t pair_area;
        uint32_t pair_kind;
        std::vector<std::pair<uint32_t, uint32_t>> force;
    };
    const Case cases[] = {
        {"1 -> 2", 1, 0, 3, kArea | MPT_AREA_PENDING, 2, {{kCode, 1}}},
        {"2 -> 1, second field 3", 2, 1, 3, kArea, 1, {}},
        {"2 -> 1, second field 1", 2, 1, 1, kArea, 2, {}},
        {"unknown -> 1", MPT_REG_KIND_UNKNOWN, 1, 0, kArea, 1, {}},
        {"unknown -> 2", MPT_REG_KIND_UNKNOWN, 0, 0, kArea, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] {
            MPT_Common& m = MPT_CommonState;
            m.wantedCode = kCode;
            m.wantedArea = kArea;
            m.wantedField2 = c.second;
            SetPair(kArea, c.old_kind);
            TakeCp(false);
            Deliver(Cw(kRowRegPars, {{7, 15, kCode}, {35, 2, 0}, {37, 1, c.bit37}}));
            EXPECT_EQ(TRK_GetCurrentSystemPair().code, c.pair_area);
            EXPECT_EQ(TRK_GetCurrentSystemPair().word, c.pair_kind);
            EXPECT_EQ(Rec().areaKind, c.bit37 != 0 ? 1u : 2u);
            EXPECT_EQ(ForceRegs(TakeCp(false)), c.force);
        });
    }
}

// The same for a registered-area entry: kind 2 over kind 1 removes it.
// A broadcast for another system code changes nothing.
TEST_F(MptRegistration, RegistrationParametersForAListedArea) {
    Run([] {
        MPT_Common& m = MPT_CommonState;
        m.wantedCode = kCode;
        m.wantedArea = kArea;
        SetPair(kArea, 1);
        MPT_PushCurrentPair();
        SetPair(5, 2);
        ASSERT_EQ(MPT_IsRegisteredArea(kArea), 1u);
        Deliver(Cw(kRowRegPars, {{7, 15, kCode + 1}, {37, 1, 0}}));
        EXPECT_EQ(MPT_IsRegisteredArea(kArea), 1u) << "other system";
        TakeCp(false);
        Deliver(Cw(kRowRegPars, {{7, 15, kCode}, {37, 1, 0}}));
        EXPECT_EQ(MPT_IsRegisteredArea(kArea), 0u);
        EXPECT_EQ(TRK_GetCurrentSystemPair().code, 5);
        EXPECT_EQ(ForceRegs(TakeCp(false)), (std::vector<std::pair<uint32_t, uint32_t>>{{kCode, 1}}));
    });
}

// The count field: non-zero sets the remembered-area count and cuts the
// list to count - 1 entries.
TEST_F(MptRegistration, RememberedAreaCount) {
    Run([] {
        TRK_SetCurrentSystemHalf2(3);
        SetPair(1, 1);
        MPT_PushCurrentPair();
        SetPair(2, 1);
        MPT_PushCurrentPair();
        ASSERT_EQ(Rec().registeredCount, 2);
        // The list holds two entries whatever the remembered count.
        MPT_PushCurrentPair();
        ASSERT_EQ(Rec().registeredCount, 2);
        MPT_SetRememberedAreas(0);
        EXPECT_EQ(TRK_GetSecondSystemHalf(), 3);
        EXPECT_EQ(Rec().registeredCount, 2);
        MPT_SetRememberedAreas(2);
        EXPECT_EQ(TRK_GetSecondSystemHalf(), 2);
        EXPECT_EQ(Rec().registeredCount, 1);
        EXPECT_EQ(Rec().registered[0].pair.code, 2) << "the newest stays";
    });
}

// Kind 1 for the serving control channel enters it in the exclusion list
// and the acquisition machine hears NoActConn (flag 0: the preferred hunt);
// a later kind 2 takes it off again (flag 1, traced as "ActConn"). Both are
// posted to the "CP task": nothing changes before it runs them.
TEST_F(MptRegistration, RegistrationParametersExcludeTheServingChannel) {
    Run([] {
        boardstart::InitTaskQueue(OS_TASK_MAP27);
        MAP27_ResetForTest();
        TRK_TraceResetForTest();
        TRK_SetTraceSwitches(TRK_TRACE_CHANNEL_STATUS);
        TRK_SetOptionBitsD(0x04);  // console trace on
        TRK_SetTraceLengthLimit(81);
        trktest::TraceReader trace;
        (void)trace.Texts();
        constexpr TRK_ChannelWord kChannel = 0x0155;
        MPT_CommonState.wantedArea = kArea;
        TRK_SetControlChannel(kChannel, 1, 0, 0);
        TRK_SetCurrentChannelPair(kChannel, TRK_PROTOCOL_MPT1327);
        TRK_AcqKeepHuntRequestsForTest(true);
        TRK_SetAcqStateForTest(Svc_St);
        struct Step {
            uint8_t bit37;
            bool allowed;
        };
        for (const Step s : {Step{1, false}, Step{0, true}}) {
            SCOPED_TRACE(int{s.bit37});
            TRK_SetAllowedFlag(s.allowed ? 0 : 1);  // as the machine left it
            const uint32_t hunts = TRK_AcqHuntRequestsForTest(nullptr, nullptr, nullptr);
            Deliver(Cw(kRowRegPars, {{7, 15, kCode}, {37, 1, s.bit37}}));
            EXPECT_TRUE(TRK_IsChannelAllowed(kChannel) != s.allowed) << "not yet: posted";
            TakeCp(true);
            EXPECT_EQ(TRK_IsChannelAllowed(kChannel), s.allowed);
            uint32_t type = 0;
            EXPECT_EQ(TRK_AcqHuntRequestsForTest(&type, nullptr, nullptr), hunts + 1);
            EXPECT_EQ(type, 5u);
            std::vector<std::string> lines = trace.Texts();
            if (lines.size() > 2) lines.resize(2);  // the hunt writes its own after them
            const std::string second = s.allowed ? "ActConn Svc_St" : "NoActConn Svc_St";
            EXPECT_EQ(lines, (std::vector<std::string>{"NoActConn Svc_St", second}));
        }
    });
}

// ---------------------------------------------------------------- lists

// The current pair and the registered list as the call procedures change
// them, and the registered-area query.
TEST_F(MptRegistration, AreaChangesAndQueries) {
    Run([] {
        SetPair(4, 1);
        MPT_ChangeArea(6);  // 4 is kept in the list, 6 becomes current
        EXPECT_EQ(TRK_GetCurrentSystemPair().code, 6);
        EXPECT_EQ(TRK_GetCurrentSystemPair().word, 1u);
        EXPECT_EQ(MPT_IsRegisteredArea(4), 1u);
        MPT_SetConfirmedArea(6);  // already the area: nothing
        EXPECT_EQ(MPT_IsPairPendingFor(6), 0u);
        MPT_SetConfirmedArea(9);
        EXPECT_EQ(MPT_IsPairPendingFor(9), 1u);
        EXPECT_EQ(MPT_IsRegisteredArea(9), 0u) << "pending is not registered";
        EXPECT_EQ(MPT_IsRegisteredArea(6), 1u) << "pushed";
        MPT_ForgetArea(6);
        EXPECT_EQ(MPT_IsRegisteredArea(6), 0u);
        EXPECT_EQ(MPT_IsRegisteredArea(0), 1u) << "no area";
        MPT_ReportRegistration(MPT_REG_REFUSED);  // no callback: reported
        EXPECT_TRUE(drvtest::Reported(MPT_ERR_REG_NO_CALLBACK));
        EXPECT_EQ(MPT_IsRegisteredArea(4), 0u) << "after a refusal nothing counts";
    });
}

// ---------------------------------------------------------------- lifecycle

// Operation 11: timers and attempt stopped, no callback, the in-progress
// bit left as it is.
TEST_F(MptRegistration, StopLeavesNoCallback) {
    Run([] {
        SetPair(kArea | MPT_AREA_PENDING, 2);
        RegisterUntilSent();
        MPT_StopRegistration();
        EXPECT_EQ(Rec().attempt.flags & 1, 0);
        EXPECT_EQ(MPT_GetTransactionFlags() & 4, 0);
        EXPECT_TRUE(Registering());
        Pass(kResponseSecs * 1000 + 500);
        EXPECT_TRUE(g_results.empty());
    });
}

// The module start: a fresh start, or any start with the network's flag
// 93191 set, marks the wanted area pending with one remembered area and the
// system halfword unknown; every start empties both lists and makes an
// unknown kind of the current pair 2.
TEST_F(MptRegistration, ModuleStart) {
    struct Case {
        uint32_t net_flag;
        uint32_t fresh;
        bool marks;
        uint16_t remembered, remembered_after;  // the core's remembered-area count
    };
    for (const Case c : {Case{0, 0, false, 3, 3}, Case{0, 0, false, 4, 1}, Case{0, 0, false, 0, 1},
                         Case{0, 1, true, 3, 1}, Case{1, 0, true, 3, 1}}) {
        SCOPED_TRACE(testing::Message() << c.net_flag << c.fresh);
        trktest::TrunkedConfig cfg;
        Edit(cfg);
        cfg.Apply(c.net_flag != 0 ? "0x016C07[1] = 1\n" : "0x016C07[1] = 0\n");
        Reload(cfg);
        Run([&] {
            MPT_CommonState.wantedArea = kArea;
            SetPair(kArea | MPT_AREA_PENDING, 2);
            RegisterUntilSent();
            Deliver(Ack(3, 0));
            SetPair(3, MPT_REG_KIND_UNKNOWN);
            MPT_PushCurrentPair();
            TRK_SetCurrentSystemHalf2(c.remembered);
            MPT_StartRegistrationModule(c.fresh, 0);
            EXPECT_EQ(Rec().registeredCount, 0);
            EXPECT_EQ(Rec().refusedCount, 0);
            EXPECT_EQ(Rec().areaKind, MPT_REG_KIND_UNKNOWN);
            EXPECT_EQ(TRK_GetCurrentSystemPair().word, 2u) << "unknown kind becomes 2";
            EXPECT_EQ(TRK_GetCurrentSystemPair().code, c.marks ? (kArea | MPT_AREA_PENDING) : 3);
            EXPECT_EQ(TRK_GetSecondSystemHalf(), c.remembered_after);
            EXPECT_EQ(TRK_GetCurrentSystemHalf(), c.marks ? 0xFFFF : 0);
        });
    }
}

// Keep mode 2 after a refusal: the start keeps everything, and neither the
// stop nor the module reset removes the state or the timers; another keep
// mode starts afresh.
TEST_F(MptRegistration, KeepModeTwoKeepsTheState) {
    Run([] {
        SetPair(kArea | MPT_AREA_PENDING, 2);
        RegisterUntilSent();
        Deliver(Ack(3, 0));
        MPT_StartRegistrationModule(1, 2);
        EXPECT_EQ(Rec().refusedCount, 1);
        MPT_StopRegistrationModule();
        MPT_ResetRegistration();
        EXPECT_EQ(Rec().refusedCount, 1);
        EXPECT_TRUE(Rec().tickTimer);
        MPT_StartRegistrationModule(1, 0);
        EXPECT_EQ(Rec().refusedCount, 0);
        MPT_StopRegistrationModule();
        EXPECT_FALSE(Rec().tickTimer);
        MPT_ResetRegistration();
        EXPECT_EQ(Rec().area, 0);
    });
}

// The registration state after a link loss: lists emptied; value 1 also
// marks the wanted area pending as a fresh start does.
TEST_F(MptRegistration, InitRegistrationState) {
    for (const uint32_t value : {0u, 1u}) {
        SCOPED_TRACE(value);
        Run([&] {
            MPT_CommonState.wantedArea = kArea;
            SetPair(kArea | MPT_AREA_PENDING, 2);
            RegisterUntilSent();
            Deliver(Ack(3, 0));
            SetPair(4, 1);
            MPT_PushCurrentPair();
            MPT_InitRegistrationState(value);
            EXPECT_EQ(Rec().refusedCount, 0);
            EXPECT_EQ(Rec().registeredCount, 0);
            EXPECT_EQ(MPT_IsPairPendingFor(kArea), value);
            EXPECT_EQ(TRK_GetCurrentSystemPair().code, value == 1 ? (kArea | MPT_AREA_PENDING) : 4);
        });
    }
}

}  // namespace

}  // namespace mpt_registration_test
