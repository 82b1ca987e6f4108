// The control-channel message procedures of the "MPT task" on a kernel
// boot: received codewords go through the real decoder and receive actions
// (counted as the dispatcher counts them) and then to the kind handler, as
// the dispatcher's kind step runs it. A "CP task" thread completes the
// modem path's bursts (keeping their codewords: the answers the radio sent)
// and runs the hunt requests with the acquisition machine only counting
// them. The call modules of later work are recording stand-ins; what this
// module asks of them is read from the stand-in log.
#include "mpt1327/procedures/mpt_cc_procedures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "mpt1327/link/mpt_pai.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/procedures/mpt_idle_incoming.h"
#include "mpt1327/procedures/mpt_random_access.h"
#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/procedures/mpt_txqueue.h"
#include "mpt1327/procedures/mpt_out_requests.h"
#include "mpt1327/procedures/mpt_outgoing.h"
#include "mpt1327/procedures/mpt_payload.h"
#include "mpt1327/stack/mpt_actions.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "signalling/sig_services.h"
#include "signalling/stun/sig_stun.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/board_start.h"
#include "tests/drivers/driver_support.h"
#include "tests/mpt1327/procedures/mpt_proc_support.h"
#include "tests/mpt1327/stack/mpt_actions_support.h"
#include "tests/storage/nv_support.h"
#include "tests/trunking/trk_fixture.h"
#include "tests/trunking/trk_support.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_state.h"

namespace mpt_cc_procedures_test {

namespace {

using Info = std::array<uint8_t, 6>;

// The MPT1327 network of the trunked configuration: own address 1/2001.
constexpr uint8_t kOwnPrefix = 1;
constexpr uint16_t kOwnIdent = 2001;
constexpr uint16_t kGroup = 500;     // listed group of the own prefix
constexpr uint16_t kCaller = 345;
constexpr uint16_t kControl = 120;   // the control channel the radio listens to
constexpr uint16_t kTraffic = 130;   // a traffic channel of the table
constexpr uint16_t kOutside = 900;   // a channel the table does not hold

// Kind-table rows of the received messages.
constexpr uint32_t kRowGtc = 2, kRowHead = 3, kRowAloha = 4, kRowAhy = 6, kRowAhyq = 9, kRowAhyc = 10;
constexpr uint32_t kRowAhyk = 12, kRowAhyl = 13, kRowMove = 18;

using mptactions::Cw;
using mptactions::Field;
using mptproc::Bits;
using mptproc::CodewordOf;


Info Gtc(uint8_t prefix, uint16_t ident1, uint16_t ident2, uint16_t channel, uint8_t d = 0) {
    return Cw(kRowGtc, {{2, 7, prefix}, {9, 13, ident1}, {23, 1, d}, {24, 10, channel}, {34, 13, ident2}});
}
Info Ahy(uint16_t ident1, uint16_t ident2, uint8_t d = 0, uint8_t bit45 = 0) {
    return Cw(kRowAhy, {{2, 7, kOwnPrefix}, {9, 13, ident1}, {31, 13, ident2}, {44, 1, d}, {45, 1, bit45}});
}
Info Ahoy(uint32_t row, uint16_t ident1, uint16_t ident2, std::initializer_list<Field> more = {}) {
    Info f = Cw(row, {{2, 7, kOwnPrefix}, {9, 13, ident1}, {31, 13, ident2}});
    for (const Field& m : more) {
        const Info g = Cw(row, {m});
        for (size_t i = 0; i < 6; ++i) f[i] |= g[i];
    }
    return f;
}
Info Aloha(uint16_t ident1, uint8_t function, uint8_t m) {
    // The channel's low bits those of the control channel: no refusal.
    return Cw(kRowAloha,
              {{2, 7, kOwnPrefix}, {9, 13, ident1}, {28, 3, function}, {31, 4, kControl & 0x0Fu}, {40, 5, m}});
}
Info Move(uint16_t ident1, uint16_t back, uint8_t m) {
    return Cw(kRowMove, {{2, 7, kOwnPrefix}, {9, 13, ident1}, {31, 10, back}, {41, 5, m}});
}
Info Head(uint16_t ident1, uint16_t sender = kCaller) {
    return Cw(kRowHead, {{2, 7, kOwnPrefix}, {9, 13, ident1}, {29, 7, kOwnPrefix}, {36, 13, sender}});
}

// ---- what the "CP task" saw

// The first codeword of each burst the modem path sent, and its burst's
// words.
struct Burst {
    Info info;
    uint16_t words;
    uint16_t sync;  // the lead's sync word
};
std::vector<Burst> g_bursts;
uint32_t g_hunt_function = 0;
// The acquisition machine's ForceReg events posted by the registration
// ({code, kind}), kept instead of run.
uint32_t g_force_reg_function = 0;
std::vector<std::array<uint32_t, 2>> g_force_regs;

void CpTask(cyg_addrword_t) {
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    for (;;) {
        OS_Message* m = OS_ReceiveMessage(q);
        if (m->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(m);
            if (call->function == g_hunt_function) {
                reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
            } else if (call->function == g_force_reg_function) {
                const auto* body = static_cast<const uint32_t*>(call->payload.get());
                g_force_regs.push_back({body[0], body[1]});
            }
        } else if (m->number == MPT_MSG_MODEM_TX && m->length == sizeof(MPT_ModemTxRequest)) {
            MPT_ModemTxRequest tx;
            std::memcpy(&tx, m, sizeof tx);
            if (tx.count >= 6) {
                g_bursts.push_back(Burst{CodewordOf(tx.words + 2), tx.count, tx.words[1]});
            }
            tx.done.get()(1);
        }
        OS_FreeMessage(q, m);
    }
}

// An acknowledgement the radio sent, by its fields.
struct Answer {
    uint8_t function;
    uint8_t qualifier;
    uint16_t ident2;
    bool operator==(const Answer&) const = default;
};
constexpr Answer kAck{0, 0, 0}, kAckxQ0{3, 0, 0}, kAckxQ1{3, 1, 0}, kAckvQ1{4, 1, 0}, kAckbQ1{7, 1, 0};

std::string Name(const Answer& a) {
    return "fn " + std::to_string(a.function) + " q" + std::to_string(a.qualifier) + " ident2 " +
           std::to_string(a.ident2);
}

bool IsAcknowledgement(const Info& f) { return (f[2] & 0x07) == 0x04 && (f[3] & 0xE0) == 0x20; }

// Lets the "CP task" take what was posted to it (virtual time).
void LetCpRun() { OS_SleepMs(10); }

// The answers sent since the last look (ident 2 left 0 unless `ident2`).
std::vector<std::string> Answers(bool ident2 = false) {
    LetCpRun();
    std::vector<std::string> out;
    for (const Burst& b : g_bursts) {
        if (!IsAcknowledgement(b.info)) {
            out.push_back("not an acknowledgement");
            continue;
        }
        const Answer a{static_cast<uint8_t>(Bits(b.info, 28, 3)), static_cast<uint8_t>(Bits(b.info, 44, 1)),
                       static_cast<uint16_t>(ident2 ? Bits(b.info, 31, 13) : 0)};
        out.push_back(Name(a));
        EXPECT_EQ(Bits(b.info, 45, 4), 0u) << "N of an answer";
    }
    g_bursts.clear();
    return out;
}
std::vector<std::string> Expect(std::initializer_list<Answer> a) {
    std::vector<std::string> out;
    for (const Answer& x : a) out.push_back(Name(x));
    return out;
}

// The hunt requests since the last look: {type, channel}.
std::vector<std::array<uint32_t, 2>> g_hunts_seen;
std::vector<std::array<uint32_t, 2>> Hunts() {
    LetCpRun();
    static uint32_t seen = 0;
    const uint32_t n = TRK_AcqHuntRequestsForTest(nullptr, nullptr, nullptr);
    std::vector<std::array<uint32_t, 2>> out;
    if (n < seen) seen = 0;
    if (n > seen) {
        uint32_t type = 0;
        uint16_t channel = 0;
        TRK_AcqHuntRequestsForTest(&type, &channel, nullptr);
        // Only the last is kept by the machine; the tests look after each.
        EXPECT_EQ(n, seen + 1) << "more than one hunt request at once";
        out.push_back({type, channel});
    }
    seen = n;
    return out;
}
using HuntList = std::vector<std::array<uint32_t, 2>>;

std::vector<uint32_t> g_radio_events;
void RecordRadioEvent(uint32_t code) { g_radio_events.push_back(code); }

uint32_t Posts(TRKAPP_PostKind kind, uint8_t* out = nullptr) { return TRKAPP_PostsOfKindForTest(kind, out); }

uint32_t Calls(const char* name) { return STANDIN_Count(name); }

// A received codeword counted as the dispatcher counts it, decoded, and
// handed to its kind handler.
void Receive(const Info& f) {
    MPT_Common& c = MPT_CommonState;
    ++c.codewordCounter;
    c.messageReceived = 1;
    MPT_DecodeCodeword(f.data());
    switch (MPT_GetMessageKind()) {
        case 2: MPT_GtcProcedure(); break;
        case 3: MPT_AlohaProcedure(); break;
        case 5: MPT_AhyProcedure(); break;
        case 7: MPT_AhykProcedure(); break;
        case 8: MPT_AhylProcedure(); break;
        case 10: MPT_AhyqProcedure(); break;
        case 11: MPT_AhycProcedure(); break;
        case 15: MPT_MoveProcedure(); break;
        case 24: MPT_HeadProcedure(); break;
        default: break;
    }
}

void NoTimerAction(void) {}

// The traffic channel's entry, recorded as the GTC procedure asks for it.
void RecordEntry(void) { STANDIN_Call("MPT_EnterTrafficChannel", nullptr); }

// A heap group list as the application hands it over.
void SetGroups(std::initializer_list<uint16_t> idents) {
    auto* entries = static_cast<TRK_AddressEntry*>(
        OS_Calloc(static_cast<uint32_t>(idents.size()), sizeof(TRK_AddressEntry)));
    size_t i = 0;
    for (uint16_t ident : idents) {
        entries[i].address = TRK_PackAddress({TRK_ADDRESS_FORMAT_MPT1327, kOwnPrefix, ident});
        entries[i].flags = 1;
        ++i;
    }
    TRK_SetAddressList({entries, static_cast<uint8_t>(idents.size())});
}

class MptCcProcedures : public trktest::TrunkedDbFixture {
protected:
    void TearDown() override {
        Forget();
        TrunkedDbFixture::TearDown();
    }
    static void Forget() {
        MPT_ResetDwell();
        mptproc::ForgetMptStack();
        MPT_ResetOutgoingCall();
        MPT_SetEnterTrafficChannelHookForTest(nullptr);
        MPT_SetPaiActiveForTest(0);
        STANDIN_Reset();
    }

    // Runs body on a storage boot (the stun state is a setting), the test
    // thread standing in for the "MPT task": the network loaded (overlay:
    // configuration lines replacing the trunked configuration's), the
    // personality loaded, the radio on control channel kControl with
    // control-channel procedures enabled, the group kGroup listed, the
    // procedure timers created, the "CP task" running.
    void Run(std::function<void()> body, const char* overlay = "") {
        Reload(trktest::TrunkedConfig(overlay));
        static std::function<void()> run;
        run = std::move(body);
        mptproc::OnStorageBoot([] {
            for (uint32_t id : {OS_TASK_MPT, OS_TASK_MAP27, OS_TASK_CP, OS_TASK_PERS}) boardstart::InitTaskQueue(id);
            Forget();
            MPT_SetEnterTrafficChannelHookForTest(&RecordEntry);
            TRK_ResetOptionsForTest();
            SIG_ResetForTest();
            SIG_InitRadioEventList();
            g_radio_events.clear();
            SIG_AddRadioEventListener(RecordRadioEvent);
            mptproc::LoadMptNetwork();
            MPT_ModemReset();
            TRKAPP_PostsResetForTest();
            TRK_SetOnControlChannel(1);
            TRK_SetCurrentChannelPair(kControl, 0);
            SetGroups({kGroup});
            MPT_Common& c = MPT_CommonState;
            c.ccProceduresEnabled = 1;
            c.frameSlotCounter = 1;
            c.procTimerA = OS_TimerCreateCall(&NoTimerAction);
            c.procTimerB = OS_TimerCreateCall(&NoTimerAction);
            // The hunt requests' call-message function, then the machine
            // set to count them only.
            TRK_PostAcqHuntRequest(0, 0, 0);
            OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
            while (OS_MessageBlock* b = OS_QueueTake(q)) {
                auto* msg = reinterpret_cast<OS_Message*>(b + 1);
                if (msg->number == OS_MSG_CALL) {
                    auto* call = reinterpret_cast<OS_CallMessage*>(msg);
                    g_hunt_function = call->function;
                    OS_MsgDone(q, call->function);
                } else {
                    OS_MsgDone(q, msg->number);
                }
            }
            TRK_PostForceReg(0, 0);
            while (OS_MessageBlock* b = OS_QueueTake(q)) {
                auto* msg = reinterpret_cast<OS_Message*>(b + 1);
                const uint32_t work = msg->number == OS_MSG_CALL
                                          ? reinterpret_cast<OS_CallMessage*>(msg)->function
                                          : msg->number;
                if (msg->number == OS_MSG_CALL) g_force_reg_function = work;
                OS_MsgDone(q, work);
            }
            g_force_regs.clear();
            TRK_SetAcqStateForTest(Huntg_St);
            TRK_AcqKeepHuntRequestsForTest(true);
            g_bursts.clear();
            Hunts();
            SYSERR_ResetForTest();
            drvtest::StartThread(&CpTask, 1, 12);
            run();
            MPT_DeleteDwellTimer();
            TRK_FreeAddressList();  // the list lives on this boot's heap
        });
    }

    static void Stun(bool on) { SIG_SetStunState(on ? 1 : 0, 0); }
    static void Trace(bool on) {
        if (on) {
            TRK_SetOptionBitsD(TRK_OPTION_TRACE);
        } else {
            TRK_ClearOptionBitsD(TRK_OPTION_TRACE);
        }
    }
};

// Option 98836 set to 1 (the inter-prefix wait is two codewords).
constexpr const char* kWaitTwo = "0x018214[1] = 1\n";

// ---------------------------------------------------------------- GTC

// A group GTC whose caller is on another prefix (ident 2 = 8189) waits two
// codewords; a second GTC naming 8189 as ident 1 supplies the caller, and
// without one the all-zero substitute the decoder gives at the limit
// completes the call with the saved fields, as a group call.
TEST_F(MptCcProcedures, InterPrefixGroupCallWaitsForTheCaller) {
    struct Case {
        const char* name;
        bool second;
        uint32_t kind;         // call kind of the incoming-call record
        uint32_t caller;       // its packed caller
        uint8_t callerPrefix;  // saved
        uint16_t ident2;       // saved
    };
    const Case cases[] = {
        {"second GTC", true, 1, TRK_PackAddress({1, 9, kCaller}).value, 9, kCaller},
        {"substitute", false, 2, TRK_PackAddress({1, kOwnPrefix, 8189}).value, kOwnPrefix, 8189},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            MPT_Common& c = MPT_CommonState;
            c.codewordCounter = 40;
            Receive(Gtc(kOwnPrefix, kGroup, 8189, kTraffic));
            EXPECT_EQ(c.limitSwitch, 1);
            EXPECT_EQ(c.codewordCountLimit, 43) << "counter 41 + 2";
            EXPECT_EQ(c.messageReceived, 1);
            EXPECT_EQ(Calls("MPT_EnterTrafficChannel"), 0u) << "waits";
            Receive(Aloha(0, 0, 0));  // codeword 42: below the limit, decoded as it is
            EXPECT_EQ(MPT_GetMessageKind(), 3u);
            EXPECT_EQ(Calls("MPT_EnterTrafficChannel"), 0u);
            if (k.second) {
                Receive(Gtc(9, 8189, kCaller, kOutside));
            } else {
                Receive(Aloha(0, 0, 0));  // codeword 43: the substitute
                EXPECT_EQ(MPT_GetMessageKind(), 2u);
            }
            EXPECT_EQ(c.limitSwitch, 0);
            EXPECT_EQ(Calls("MPT_EnterTrafficChannel"), 1u);
            EXPECT_EQ(c.gtcPrefix, kOwnPrefix);
            EXPECT_EQ(c.gtcIdent1, kGroup);
            EXPECT_EQ(c.gtcChannel, kTraffic);
            EXPECT_EQ(c.callerPrefix, k.callerPrefix);
            EXPECT_EQ(c.gtcIdent2, k.ident2);
            EXPECT_EQ(c.gtcAddressResult, 2);
            EXPECT_EQ(c.addressCheck, 2);
            EXPECT_EQ(MPT_DecodedU16(MPT_D_CHANNEL), kTraffic);
            EXPECT_EQ(c.callFlags, 0x40) << "group";
            uint8_t r[TRKAPP_INCOMING_CALL_SIZE];
            ASSERT_EQ(Posts(TRKAPP_POST_INCOMING_CALL, r), 1u);
            uint8_t want[TRKAPP_INCOMING_CALL_SIZE] = {};
            want[0] = 1;
            be::Put32(want + 4, k.kind);
            be::Put32(want + 8, 1);  // the caller's format: an MPT1327 prefix and ident
            be::Put32(want + 12, k.caller);
            be::Put32(want + 56, 1);
            be::Put32(want + 60, TRK_PackAddress({1, kOwnPrefix, kGroup}).value);
            be::Put16(want + 64, 0x40);
            want[66] = 2;
            EXPECT_EQ(0, std::memcmp(r, want, sizeof r));
            EXPECT_EQ(Hunts(), HuntList{});
        }, kWaitTwo);
    }
}

// The wait is two codewords for option 98836 mode 1, four for mode 2.
TEST_F(MptCcProcedures, InterPrefixWaitLengthByMode) {
    for (const auto& [overlay, wait] : {std::pair<const char*, int>{kWaitTwo, 2}, {"0x018214[1] = 2\n", 4}}) {
        SCOPED_TRACE(wait);
        Run([&, wait = wait] {
            MPT_Common& c = MPT_CommonState;
            c.codewordCounter = 0xFFF0;
            Receive(Gtc(kOwnPrefix, kGroup, 8189, kTraffic));
            EXPECT_EQ(c.limitSwitch, 1);
            EXPECT_EQ(c.codewordCountLimit, static_cast<uint16_t>(0xFFF1 + wait));
            for (int i = 1; i < wait; ++i) Receive(Aloha(0, 0, 0));
            EXPECT_EQ(Calls("MPT_EnterTrafficChannel"), 0u);
            Receive(Aloha(0, 0, 0));
            EXPECT_EQ(Calls("MPT_EnterTrafficChannel"), 1u) << "the substitute at the limit";
        }, overlay);
    }
}

// Option 98836 0 (no wait), an individual GTC or one off the control
// channel: the call is entered at once, 8189 or not.
TEST_F(MptCcProcedures, InterPrefixWaitOnlyForGroupsOnTheControlChannel) {
    struct Case {
        const char* name;
        const char* overlay;
        uint16_t ident1;
        bool control;
    };
    const Case cases[] = {
        {"mask 0", "0x018214[1] = 3\n", kGroup, true},
        {"individual", kWaitTwo, kOwnIdent, true},
        {"traffic channel", kWaitTwo, kGroup, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            TRK_SetOnControlChannel(k.control ? 1 : 0);
            Receive(Gtc(kOwnPrefix, k.ident1, 8189, kTraffic));
            EXPECT_EQ(MPT_CommonState.limitSwitch, 0);
            EXPECT_EQ(Calls("MPT_EnterTrafficChannel"), 1u);
        }, k.overlay);
    }
}

// The acceptance rules in their order, by call state and address.
TEST_F(MptCcProcedures, GtcAcceptanceInOrder) {
    struct Case {
        const char* name;
        uint32_t state;
        uint16_t ident1;
        uint8_t d;
        bool stunned;
        bool timerA;
        bool emergency, gtcForRequest;
        bool callForRadio;
        uint8_t optionA;
        bool trace;
        bool entered;
        const char* overlay = "";
    };
    // 97550 set: a data call is taken even by a stunned radio ("x").
    constexpr const char* x = "0x017D0E[1] = 1\n";
    constexpr uint32_t I = MPT_CALL_INACTIVE, O = MPT_CALL_OUTGOING, N = MPT_CALL_INCOMING, P = MPT_CALL_PAYLOAD;
    const Case cases[] = {
        {"not addressed", I, 77, 0, false, false, false, false, false, 0, false, false},
        {"individual", I, kOwnIdent, 0, false, false, false, false, false, 0, false, true},
        {"individual, stunned", I, kOwnIdent, 0, true, false, false, false, false, 0, false, false},
        {"group while timer A runs", I, kGroup, 0, false, true, false, false, false, 0, false, false},
        {"individual while timer A runs", I, kOwnIdent, 0, false, true, false, false, false, 0, false, true},
        {"group speech", I, kGroup, 0, false, false, false, false, false, 0, false, true},
        {"group speech, option A1", I, kGroup, 0, false, false, false, false, false, 2, false, false},
        {"group data, option 97539, no trace", I, kGroup, 1, false, false, false, false, false, 0, false, false},
        {"group data, option 97539, trace", I, kGroup, 1, false, false, false, false, false, 0, true, true},
        {"group data, option A0, trace", I, kGroup, 1, false, false, false, false, false, 1, true, false},
        {"emergency request, GTC for it", O, kGroup, 0, false, false, true, true, false, 0, false, true},
        {"emergency request, group while timer A runs", O, kGroup, 0, false, true, true, false, false, 0, false, false},
        {"incoming emergency is not an emergency request", N, kGroup, 0, false, false, false, false, false, 0, false,
         false},
        {"emergency request, other GTC", O, kOwnIdent, 0, false, false, true, false, true, 0, false, false},
        {"outgoing, call for radio", O, kGroup, 0, false, false, false, false, true, 0, false, true},
        {"outgoing, other call", O, kGroup, 0, false, false, false, false, false, 0, false, false},
        {"incoming, individual", N, kOwnIdent, 0, false, false, false, false, false, 0, false, true},
        {"incoming, group", N, kGroup, 0, false, false, false, false, false, 0, false, false},
        {"incoming, all-call", N, 8191, 0, false, false, false, false, false, 0, false, true},
        {"incoming, stunned", N, kOwnIdent, 0, true, false, false, false, false, 0, false, false},
        {"payload", P, kGroup, 0, false, false, false, false, false, 0, false, true},
        {"payload, stunned", P, kGroup, 0, true, false, false, false, false, 0, false, false},
        {"incoming data call, stunned, x", N, kOwnIdent, 1, true, false, false, false, false, 0, false, true, x},
        {"incoming speech call, stunned, x set", N, kOwnIdent, 0, true, false, false, false, false, 0, false, false, x},
        {"group data, stunned, x", I, kGroup, 1, true, false, false, false, false, 1, false, true, x},
        {"group data, stunned", I, kGroup, 1, true, false, false, false, false, 0, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            MPT_SetCallState(k.state);
            Stun(k.stunned);
            Trace(k.trace);
            TRK_SetOptionByteA(k.optionA);
            if (k.timerA) OS_TimerStart(MPT_CommonState.procTimerA, 5000);
            // The radio's open request: a GTC for it names the radio as the
            // caller and the ident 1 sent; a group GTC is for the radio when
            // its ident 1 is the ident sent.
            MPT_CommonState.requestFlags = MPT_REQ_OPEN;
            MPT_CommonState.callKind = k.emergency ? MPT_CALL_KIND_EMERGENCY : MPT_CALL_KIND_CALL;
            MPT_CommonState.requestIdent1 = k.callForRadio || k.gtcForRequest ? k.ident1 : kCaller;
            Receive(Gtc(kOwnPrefix, k.ident1, k.gtcForRequest ? kOwnIdent : kCaller, kTraffic, k.d));
            EXPECT_EQ(Calls("MPT_EnterTrafficChannel"), k.entered ? 1u : 0u);
        }, k.overlay);
    }
}

// Entering a call from the Inactive state: service event 0, the incoming
// call record, every request of the control channel dropped, the
// codeword interface out of control-channel mode.
TEST_F(MptCcProcedures, EnteringACallDropsTheControlChannelRequests) {
    Run([] {
        MPT_SetPaiActiveForTest(1);
        const uint8_t before = MPT_PaiLinkFlagsForTest();
        MPT_PaiSetControlChannelMode(1);
        ASSERT_NE(MPT_PaiLinkFlagsForTest(), before);
        MPT_SetTransactionFlags(0x05);
        MPT_GetRegistrationAttempt()->flags = MPT_ATTEMPT_ACTIVE;
        MPT_GetRequestAttempt()->flags = MPT_ATTEMPT_ACTIVE;
        MPT_StartOutgoingAnswerTimer(5000);
        Receive(Gtc(kOwnPrefix, kOwnIdent, kCaller, kTraffic, 1));
        EXPECT_EQ(Calls("MPT_EnterTrafficChannel"), 1u);
        uint8_t word[4];
        ASSERT_EQ(Posts(TRKAPP_POST_SERVICE_EVENT, word), 1u);
        EXPECT_EQ(be::Get32(word), 0u);
        uint8_t r[TRKAPP_INCOMING_CALL_SIZE];
        ASSERT_EQ(Posts(TRKAPP_POST_INCOMING_CALL, r), 1u);
        EXPECT_EQ(r[1], 1) << "data call";
        EXPECT_EQ(be::Get32(r + 4), 1u);
        // The caller as an address pair the application reads as a prefix
        // and ident (format 1), not a bare packed number.
        EXPECT_EQ(be::Get32(r + 8), 1u) << "the caller's address format";
        EXPECT_EQ(be::Get32(r + 12), TRK_PackAddress({1, kOwnPrefix, kCaller}).value);
        EXPECT_EQ(be::Get16(r + 64), 0) << "individual";
        EXPECT_EQ(MPT_GetTransactionFlags(), 0);
        EXPECT_EQ(MPT_PaiLinkFlagsForTest(), before) << "out of control-channel mode";
        MPT_SetPaiActiveForTest(0);
        EXPECT_FALSE(MPT_GetOutgoingCall()->answerTimer);
        EXPECT_FALSE(MPT_GetIncomingCall()->answerTimer);
        EXPECT_EQ(MPT_GetRegistrationAttempt()->flags & MPT_ATTEMPT_STATE_MASK, 0) << "registration request dropped";
        EXPECT_EQ(MPT_GetRequestAttempt()->flags & MPT_ATTEMPT_STATE_MASK, 0) << "call request dropped";
        EXPECT_EQ(MPT_CommonState.gtcDataBit, 1);
        EXPECT_EQ(MPT_CommonState.dataCallMark, 1);
        EXPECT_EQ(Hunts(), HuntList{});
    });
}

// Gateway callers (8101 PABX, 8102 PSTN) carry no caller or called
// address; a call the outgoing request already covers posts no record.
TEST_F(MptCcProcedures, IncomingCallRecordByCaller) {
    struct Case {
        uint16_t ident2;
        bool callForRadio;
        uint32_t posts, kind, word8;
    };
    for (const Case& k : {Case{8101, false, 1, 3, 1}, Case{8102, false, 1, 5, 1}, Case{kCaller, true, 0, 0, 0}}) {
        SCOPED_TRACE(k.ident2);
        Run([&] {
            // A GTC naming the radio during its own request.
            if (k.callForRadio) MPT_SetCallState(MPT_CALL_OUTGOING);
            Receive(Gtc(kOwnPrefix, kOwnIdent, k.ident2, kTraffic));
            EXPECT_EQ(Calls("MPT_EnterTrafficChannel"), 1u);
            uint8_t r[TRKAPP_INCOMING_CALL_SIZE];
            ASSERT_EQ(Posts(TRKAPP_POST_INCOMING_CALL, r), k.posts);
            if (k.posts == 0) return;
            uint8_t want[TRKAPP_INCOMING_CALL_SIZE] = {};
            want[0] = 1;
            be::Put32(want + 4, k.kind);
            be::Put32(want + 8, k.word8);
            want[66] = 2;
            EXPECT_EQ(0, std::memcmp(r, want, sizeof r));
        });
    }
}

// After the radio itself ended a group call, the same GTC within the dwell
// time is not entered and restarts the dwell; another channel is entered
// (and ends the dwell). The dwell's expiry posts timer event 18, whose
// handling zeroes the record.
TEST_F(MptCcProcedures, DwellKeepsTheRadioOutOfTheCallItLeft) {
    Run([] {
        MPT_Common& c = MPT_CommonState;
        Receive(Gtc(kOwnPrefix, kGroup, kCaller, kTraffic));
        ASSERT_EQ(Calls("MPT_EnterTrafficChannel"), 1u);
        MPT_StartGtcDwell();
        const MPT_DwellRecord* d = MPT_GetDwellRecord();
        ASSERT_NE(d->timer.get(), nullptr);
        EXPECT_TRUE(OS_TimerIsRunning(d->timer));
        EXPECT_EQ(d->prefix, kOwnPrefix);
        EXPECT_EQ(d->ident1, kGroup);
        EXPECT_EQ(d->ident2, kCaller);
        EXPECT_EQ(d->channel, kTraffic);
        EXPECT_NEAR(OS_TimerRemainingMs(d->timer), 5000u, 10u) << "98834 = 5 s";

        OS_SleepMs(3000);
        Receive(Gtc(kOwnPrefix, kGroup, kCaller, kTraffic));
        EXPECT_EQ(Calls("MPT_EnterTrafficChannel"), 1u) << "not entered";
        EXPECT_GT(OS_TimerRemainingMs(d->timer), 4900u) << "restarted for 5 s";
        EXPECT_EQ(c.limitSwitch, 0);

        Receive(Gtc(kOwnPrefix, kGroup, kCaller, kTraffic + 1));
        EXPECT_EQ(Calls("MPT_EnterTrafficChannel"), 2u) << "another channel";
        EXPECT_FALSE(OS_TimerIsRunning(d->timer));
        EXPECT_EQ(d->channel, 0);
        EXPECT_EQ(d->ident1, 0);

        // Left again; the dwell runs out.
        MPT_StartGtcDwell();
        EXPECT_EQ(d->channel, kTraffic + 1);
        drvtest::TakeMessages(OS_TASK_MPT, [](OS_Message*) {});
        OS_SleepMs(5100);
        uint32_t events = 0;
        drvtest::TakeMessages(OS_TASK_MPT, [&](OS_Message* m) {
            if (m->number == MPT_MSG_TIMER_EVENT) {
                EXPECT_EQ(be::Get32(reinterpret_cast<uint8_t*>(m) + sizeof(OS_Message)), MPT_EVENT_DWELL);
                ++events;
            }
        });
        EXPECT_EQ(events, 1u);
        MPT_ClearDwell();
        EXPECT_EQ(d->timer.get(), nullptr);
        EXPECT_EQ(d->channel, 0);
        Receive(Gtc(kOwnPrefix, kGroup, kCaller, kTraffic + 1));
        EXPECT_EQ(Calls("MPT_EnterTrafficChannel"), 3u);
    });
}

// No dwell after a call the radio set up (ident 2 its own), an individual
// call, or with 98834 = 0.
TEST_F(MptCcProcedures, NoDwellUnlessAGroupCallOfAnother) {
    struct Case {
        const char* name;
        const char* overlay;
        uint16_t ident1, ident2;
        bool dwell;
    };
    const Case cases[] = {
        {"group call of another", "", kGroup, kCaller, true},
        {"own group call", "", kGroup, kOwnIdent, false},
        {"individual", "", kOwnIdent, kCaller, false},
        {"no dwell time", "0x018212[1] = 0\n", kGroup, kCaller, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            Receive(Gtc(kOwnPrefix, k.ident1, k.ident2, kTraffic));
            ASSERT_EQ(Calls("MPT_EnterTrafficChannel"), 1u);
            MPT_StartGtcDwell();
            const MPT_DwellRecord* d = MPT_GetDwellRecord();
            EXPECT_EQ(d->timer != nullptr && OS_TimerIsRunning(d->timer), k.dwell);
            EXPECT_EQ(d->channel, k.dwell ? kTraffic : 0);
        }, k.overlay);
    }
}

// A GTC naming the current control channel with nothing outstanding asks
// for a hunt (channel event 5), accepted or not, unless the call was entered.
TEST_F(MptCcProcedures, GtcForTheControlChannelItselfHunts) {
    struct Case {
        const char* name;
        uint16_t ident1, channel;
        uint8_t transactions;
        bool dwell;
        bool hunt;
    };
    const Case cases[] = {
        {"not addressed", 77, kControl, 0, false, true},
        {"other channel", 77, kTraffic, 0, false, false},
        {"transaction outstanding", 77, kControl, 1, false, false},
        {"entered", kOwnIdent, kControl, 0, false, false},
        {"held by the dwell", kGroup, kControl, 0, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            if (k.dwell) {
                Receive(Gtc(kOwnPrefix, kGroup, kCaller, kControl));
                MPT_StartGtcDwell();
                STANDIN_Reset();
                Hunts();
            }
            MPT_SetTransactionFlags(k.transactions);
            Receive(Gtc(kOwnPrefix, k.ident1, kCaller, k.channel));
            EXPECT_EQ(Hunts(), (k.hunt ? HuntList{{5, 0}} : HuntList{}));
            EXPECT_EQ(MPT_CommonState.status & 1, k.hunt ? 1 : 0) << "marked hunting";
        });
    }
}

TEST_F(MptCcProcedures, GtcForAChannelOutsideTheTableIsIgnored) {
    Run([] {
        TRK_SetCurrentChannelPair(kOutside, 0);
        Receive(Gtc(kOwnPrefix, kOwnIdent, kCaller, kOutside));
        EXPECT_EQ(Calls("MPT_EnterTrafficChannel"), 0u);
        EXPECT_EQ(MPT_CommonState.gtcChannel, 0) << "not even saved";
        EXPECT_EQ(Hunts(), HuntList{});
    });
}

// ---------------------------------------------------------------- ALOHA

TEST_F(MptCcProcedures, RegistrationAlohaNamingTheRadioRegistersAgain) {
    Run([] {
        MPT_CommonState.wantedCode = 0x1234;
        Receive(Aloha(kOwnIdent, 4, 20));
        LetCpRun();
        // No registration runs: the request goes to the acquisition machine.
        EXPECT_EQ(g_force_regs, (std::vector<std::array<uint32_t, 2>>{{0x1234, 2}}));
        g_force_regs.clear();
        EXPECT_EQ(g_radio_events, (std::vector<uint32_t>{16, 0}));
        STANDIN_Reset();
        g_radio_events.clear();
        Receive(Aloha(kOwnIdent, 4, 13));  // named, but not with M = 20
        Receive(Aloha(kOwnIdent, 0, 20));  // not ALHR
        Receive(Aloha(77, 4, 20));
        LetCpRun();
        EXPECT_TRUE(g_force_regs.empty());
        EXPECT_TRUE(g_radio_events.empty());
    });
}

// ---------------------------------------------------------------- AHY

TEST_F(MptCcProcedures, AhyAnswers) {
    struct Case {
        const char* name;
        const char* overlay;
        uint16_t ident1, ident2;
        uint8_t d, bit45;
        uint8_t optionA;
        bool stunned;
        uint32_t callState;
        std::vector<std::string> answers;
        bool timerA;
    };
    constexpr const char* r0 = "0x017D0D[1] = 0\n";  // 97549 clear: r = 0 for 8188
    const Case cases[] = {
        {"8188, A0, r 0", r0, kOwnIdent, 8188, 0, 0, 1, false, 0, Expect({kAckvQ1}), false},
        {"8188, A0, r 1", "", kOwnIdent, 8188, 0, 0, 1, false, 0, Expect({kAck}), true},
        {"8188 without A0", r0, kOwnIdent, 8188, 0, 0, 0, false, 0, Expect({kAck}), true},
        {"8188, stunned, r 0", r0, kOwnIdent, 8188, 0, 0, 0, true, 0, Expect({kAckxQ0}), false},
        {"8188, stunned, r 1", "", kOwnIdent, 8188, 0, 0, 0, true, 0, Expect({kAck}), true},
        {"ident 2 = 0", "", kOwnIdent, 0, 0, 0, 0, false, 0, Expect({kAck}), false},
        {"ident 2 = 0 with D", "", kOwnIdent, 0, 1, 0, 0, false, 0, Expect({kAckxQ0}), false},
        {"not callable", "", kOwnIdent, 8190, 0, 0, 0, false, 0, Expect({kAckxQ0}), false},
        {"callable other ident", "", kOwnIdent, kCaller, 0, 0, 0, false, 0, {}, false},
        {"other radio", "", 77, 0, 0, 0, 0, false, 0, {}, false},
        {"bit 45 to the caller", "", 77, kOwnIdent, 0, 1, 0, false, 0, Expect({kAckxQ0}), false},
        {"bit 45 while outgoing", "", 77, kOwnIdent, 0, 1, 0, false, MPT_CALL_OUTGOING, {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            Stun(k.stunned);
            TRK_SetOptionByteA(k.optionA);
            MPT_SetCallState(k.callState);
            MPT_CommonState.shortDataFlags = 0x22;
            Receive(Ahy(k.ident1, k.ident2, k.d, k.bit45));
            EXPECT_EQ(Answers(), k.answers);
            const bool marked = !k.answers.empty() && k.bit45 == 0;
            EXPECT_EQ(MPT_CommonState.ahyAnswerMark, marked ? 1 : 0);
            EXPECT_EQ(MPT_IsProcTimerARunning(), k.timerA ? 1u : 0u);
            if (k.timerA) {
                EXPECT_NEAR(OS_TimerRemainingMs(MPT_CommonState.procTimerA), 3000u, 10u) << "92439 = 3 s";
                EXPECT_EQ(MPT_CommonState.shortDataFlags, 0) << "reception prepared";
            }
        }, k.overlay);
    }
}

TEST_F(MptCcProcedures, AhyOffTheControlChannelIsNotAnswered) {
    Run([] {
        TRK_SetOnControlChannel(0);
        Receive(Ahy(kOwnIdent, 0));
        EXPECT_EQ(Answers(), std::vector<std::string>{});
    });
}

// The answer echoes the AHY's idents (ident 2 the message's).
TEST_F(MptCcProcedures, AnswerKeepsTheMessagesIdents) {
    Run([] {
        Receive(Ahy(kOwnIdent, 0));
        LetCpRun();
        ASSERT_EQ(g_bursts.size(), 1u);
        const Info& f = g_bursts[0].info;
        EXPECT_EQ(Bits(f, 2, 7), kOwnPrefix);
        EXPECT_EQ(Bits(f, 9, 13), kOwnIdent);
        EXPECT_EQ(Bits(f, 31, 13), 0u);
        EXPECT_EQ(g_bursts[0].words, 2 + 4 + 1) << "one codeword with the control-channel lead";
        g_bursts.clear();
    });
}

// ---------------------------------------------------------------- AHYK, AHYL

TEST_F(MptCcProcedures, AhykAndAhylAnswerFromTheOwnAddress) {
    struct Case {
        uint32_t row;
        uint16_t ident1, ident2;
        std::vector<std::string> answers;
        uint32_t stunPosts, state;
    };
    const Case cases[] = {
        {kRowAhyk, kOwnIdent, 8190, Expect({Answer{0, 0, 8190}}), 1, 0},
        {kRowAhyk, kOwnIdent, kCaller, Expect({Answer{3, 0, kCaller}}), 0, 0},
        {kRowAhyl, kOwnIdent, 8190, Expect({Answer{0, 0, 8190}}), 1, 1},
        {kRowAhyl, kOwnIdent, 8191, Expect({Answer{3, 0, 8191}}), 0, 0},
        {kRowAhyk, 77, 8190, {}, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.row) + " " + std::to_string(k.ident2));
        Run([&] {
            Receive(Ahoy(k.row, k.ident1, k.ident2));
            LetCpRun();
            for (const Burst& b : g_bursts) {
                EXPECT_EQ(Bits(b.info, 2, 7), kOwnPrefix);
                EXPECT_EQ(Bits(b.info, 9, 13), kOwnIdent);
            }
            EXPECT_EQ(Answers(true), k.answers);
            uint8_t word[4] = {};
            EXPECT_EQ(Posts(TRKAPP_POST_STUN_STATE, word), k.stunPosts);
            if (k.stunPosts != 0) {
                EXPECT_EQ(be::Get32(word), k.state);
            }
        });
    }
}

// ---------------------------------------------------------------- AHYQ

// The sender is the AHYQ's prefix and ident 2; one from the radio's own
// address is ignored, a group AHYQ is answered only when stunned.
TEST_F(MptCcProcedures, AhyqFromOwnAddressOrToAGroup) {
    struct Case {
        const char* name;
        uint16_t ident1, ident2;
        bool stunned;
        std::vector<std::string> answers;
        uint32_t infos;
    };
    const Case cases[] = {
        {"individual", kOwnIdent, kCaller, false, Expect({kAck}), 1},
        {"own address", kGroup, kOwnIdent, false, {}, 0},
        {"own address, stunned", kOwnIdent, kOwnIdent, true, {}, 0},
        {"group", kGroup, kCaller, false, {}, 1},
        {"group, stunned", kGroup, kCaller, true, Expect({kAckxQ0}), 0},
        {"individual, stunned", kOwnIdent, kCaller, true, Expect({kAckxQ0}), 0},
        {"not addressed", 77, kCaller, true, {}, 0},
        {"gateway sender", kOwnIdent, 8150, false, Expect({kAckxQ0}), 0},
        {"lowest gateway ident", kOwnIdent, 8101, false, Expect({kAckxQ0}), 0},
        {"highest ordinary ident", kOwnIdent, 8100, false, Expect({kAck}), 1},
        {"group, gateway sender", kGroup, 8150, false, {}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            Stun(k.stunned);
            Receive(Ahoy(kRowAhyq, k.ident1, k.ident2, {{44, 5, 9}}));
            EXPECT_EQ(Answers(), k.answers);
            uint8_t r[TRKAPP_CALL_INFO_SIZE];
            ASSERT_EQ(Posts(TRKAPP_POST_CALL_INFO, r), k.infos);
            if (k.infos == 0) return;
            uint8_t want[TRKAPP_CALL_INFO_SIZE] = {};
            be::Put32(want, 0);                                    // k
            be::Put16(want + 4, k.ident1 == kGroup ? 0x40 : 0);    // flags
            be::Put32(want + 8, 1);
            be::Put32(want + 12, TRK_PackAddress({1, kOwnPrefix, k.ident2}).value);
            be::Put32(want + 16, 2);                               // v
            want[20] = 9;                                          // the status
            EXPECT_EQ(0, std::memcmp(r, want, sizeof r));
        });
    }
}

// With ident 2 = 8189 the sender comes in the appended codeword.
TEST_F(MptCcProcedures, AhyqSenderFromTheAppendedCodeword) {
    Run([] {
        MPT_DecodeCodeword(Ahoy(kRowAhyq, kOwnIdent, 8189, {{44, 5, 9}}).data());
        ASSERT_EQ(MPT_CommonState.appendedExpected, 1) << "the handler runs once the whole message is in";
        MPT_CommonState.appendedReceived = 1;
        MPT_DecodeCodeword(Cw(44, {{29, 7, 12}, {36, 13, 4321}}).data());
        const MPT_UnpackedAddress s = MPT_GetAhyqSender();
        EXPECT_EQ(s.prefix, 12);
        EXPECT_EQ(s.ident, 4321);
        MPT_AhyqProcedure();
        EXPECT_EQ(Answers(), Expect({kAck}));
        uint8_t r[TRKAPP_CALL_INFO_SIZE];
        ASSERT_EQ(Posts(TRKAPP_POST_CALL_INFO, r), 1u);
        EXPECT_EQ(be::Get32(r + 12), TRK_PackAddress({1, 12, 4321}).value);
    });
}

// Console tracing takes back the call settings' refusals of a status
// message (option B2 barred, call mode 2 refused), not the refusal mark.
TEST_F(MptCcProcedures, AhyqAnswerWithAndWithoutConsoleTrace) {
    struct Case {
        const char* name;
        uint8_t optionA, optionB, callMode;
        uint8_t status;
        std::vector<std::string> off, on;
        uint32_t infosOff, infosOn;
        const char* overlay = "";
    };
    const Case cases[] = {
        {"nothing set", 0, 0, 0, 9, Expect({kAck}), Expect({kAck}), 1, 1},
        {"B2", 0, 4, 0, 9, Expect({kAckvQ1}), Expect({kAck}), 0, 1},
        {"call mode 2", 0, 0, 2, 9, Expect({kAckxQ0}), Expect({kAck}), 0, 1},
        {"A0: refusal mark", 1, 0, 0, 9, Expect({kAckvQ1}), Expect({kAckvQ1}), 0, 0},
        {"B0", 0, 1, 0, 9, Expect({kAckxQ1}), Expect({kAckxQ1}), 0, 0},
        // 98831 clear: status 31 passes option B0 and is told as kind 1.
        {"status 31, B0", 0, 1, 0, 31, Expect({kAckvQ1}), Expect({kAck}), 0, 1, "0x01820F[1] = 0\n"},
        {"status 31, B0, 98831 set", 0, 1, 0, 31, Expect({kAckxQ1}), Expect({kAckxQ1}), 0, 0},
    };
    for (const Case& k : cases) {
        for (const bool trace : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (trace ? ", trace on" : ", trace off"));
            Run([&] {
                Trace(trace);
                TRK_SetOptionByteA(k.optionA);
                TRK_SetOptionByteB(k.optionB);
                TRK_SetCallMode(k.callMode);
                TRK_SetCallParamHigh(0);  // statuses 0 and 31 go on with r = 0
                Receive(Ahoy(kRowAhyq, kOwnIdent, kCaller, {{44, 5, k.status}}));
                EXPECT_EQ(Answers(), trace ? k.on : k.off);
                uint8_t r[TRKAPP_CALL_INFO_SIZE];
                const uint32_t infos = trace ? k.infosOn : k.infosOff;
                ASSERT_EQ(Posts(TRKAPP_POST_CALL_INFO, r), infos);
                if (infos != 0 && k.status == 31) {
                    EXPECT_EQ(be::Get32(r), 1u) << "k for status 31";
                    EXPECT_EQ(be::Get32(r + 16), 0u) << "v";
                }
            }, k.overlay);
        }
    }
}

// A status the network wants anyway (97552 set, status = 97553 = 7, and
// the network option bit 5 or a GPS) is taken from a stunned radio too and
// told as an acknowledgement.
TEST_F(MptCcProcedures, AhyqStatusTheNetworkWantsAnyway) {
    struct Case {
        const char* name;
        const char* overlay;
        uint8_t status;
        std::vector<std::string> answers;
        uint32_t acks;
    };
    const Case cases[] = {
        {"option bit 5", "0x018C06 = 1\n", 7, Expect({kAck}), 1},
        {"other status", "0x018C06 = 1\n", 9, Expect({kAckxQ0}), 0},
        {"no option, no GPS", "", 7, Expect({kAckxQ0}), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            ASSERT_EQ(TRK_IsGpsAvailable(), 0);
            Stun(true);
            Receive(Ahoy(kRowAhyq, kOwnIdent, kCaller, {{44, 5, k.status}}));
            EXPECT_EQ(Answers(), k.answers);
            uint8_t r[TRKAPP_ACK_SIZE];
            ASSERT_EQ(Posts(TRKAPP_POST_ACK, r), k.acks);
            EXPECT_EQ(Posts(TRKAPP_POST_CALL_INFO), 0u);
            if (k.acks == 0) return;
            EXPECT_EQ(be::Get32(r + 4), TRK_PackAddress({1, kOwnPrefix, kCaller}).value);
            EXPECT_EQ(r[12], 7);
        }, k.overlay);
    }
}

// The status as a channel type (table 0x017E): class 1 reports a band
// event, class 3 sends the band indication, class 4 is refused, class 2
// adds the raster to the call flags; a group AHYQ still tells the
// application, unanswered.
TEST_F(MptCcProcedures, AhyqStatusByBandClass) {
    struct Case {
        const char* name;
        uint8_t type, flag;
        uint16_t ident1;
        std::vector<std::string> answers;
        uint32_t bandEvents, indications, infos;
        uint16_t infoFlags;
    };
    const Case cases[] = {
        {"class 1", 1, 1, kOwnIdent, Expect({kAck}), 1, 0, 0, 0},
        {"class 1, group", 1, 1, kGroup, {}, 1, 0, 0, 0},
        {"class 3", 12, 1, kOwnIdent, Expect({kAck}), 0, 1, 0, 0},
        {"class 4", 1, 0, kOwnIdent, Expect({kAckxQ0}), 0, 0, 0, 0},
        {"class 2", 8, 1, kOwnIdent, Expect({kAck}), 0, 0, 1, 4096},
        {"class 2, group", 8, 1, kGroup, {}, 0, 0, 1, 4096 | 0x40},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string overlay = "0x017E00[0] = 9\n0x017E03[0] = " + std::to_string(k.type) +
                                    "\n0x017E04[0] = " + std::to_string(k.flag) + "\n";
        Run([&] {
            Receive(Ahoy(kRowAhyq, k.ident1, kCaller, {{44, 5, 9}}));
            EXPECT_EQ(Answers(), k.answers);
            uint8_t band[TRKAPP_BAND_EVENT_SIZE];
            EXPECT_EQ(TRKAPP_LastBandEventForTest(band), k.bandEvents);
            uint32_t indications = 0;
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) { indications += m->number == 0x1D65 ? 1 : 0; });
            EXPECT_EQ(indications, k.indications);
            uint8_t r[TRKAPP_CALL_INFO_SIZE];
            ASSERT_EQ(Posts(TRKAPP_POST_CALL_INFO, r), k.infos);
            if (k.infos != 0) {
                EXPECT_EQ(be::Get16(r + 4), k.infoFlags);
            }
        }, overlay.c_str());
    }
}

// ---------------------------------------------------------------- AHYC

TEST_F(MptCcProcedures, AhycAnsweredWithTheSerialNumber) {
    struct Case {
        const char* name;
        uint16_t ident2;
        uint8_t field44, slots;
        bool stunned, control, transmitting;
        bool samis;
        uint16_t sync;  // of the burst's lead
    };
    const Case cases[] = {
        {"serial", 8190, 1, 0, false, true, false, true, 0xC4D7},
        {"other ident", kCaller, 1, 0, false, true, false, false, 0xC4D7},
        {"slots", 8190, 1, 2, false, true, false, false, 0xC4D7},
        {"field 44", 8190, 2, 0, false, true, false, false, 0xC4D7},
        {"stunned", 8190, 1, 0, true, true, false, false, 0xC4D7},
        {"traffic channel", 8190, 1, 0, false, false, false, true, 0x3B28},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            Stun(k.stunned);
            TRK_SetOnControlChannel(k.control ? 1 : 0);
            Receive(Ahoy(kRowAhyc, kOwnIdent, k.ident2, {{44, 2, k.field44}, {46, 3, k.slots}}));
            LetCpRun();
            ASSERT_EQ(g_bursts.size(), 1u);
            const Info f = g_bursts[0].info;
            EXPECT_EQ(g_bursts[0].sync, k.sync);
            g_bursts.clear();
            if (k.samis) {
                uint8_t serial[6];
                TRK_GetNetSiteCode(serial);
                EXPECT_EQ(Bits(f, 2, 8), serial[3]);
                EXPECT_EQ(Bits(f, 10, 4), serial[4] & 0x0Fu);
                EXPECT_EQ(Bits(f, 14, 8), serial[5]);
                EXPECT_EQ(Bits(f, 31, 18), (uint32_t{serial[0]} << 16 | serial[1] << 8 | serial[2]) & 0x3FFFF);
                EXPECT_EQ(f[2] & 0x07, 0x04);
                EXPECT_EQ(f[3] & 0xFC, 0x80);
            } else {
                EXPECT_TRUE(IsAcknowledgement(f));
                EXPECT_EQ(Bits(f, 28, 3), 3u);
                EXPECT_EQ(Bits(f, 44, 1), 0u);
            }
        });
    }
}

// ---------------------------------------------------------------- MOVE

TEST_F(MptCcProcedures, MoveToAReturnChannel) {
    struct Case {
        const char* name;
        uint16_t ident1, back;
        uint8_t m;
        HuntList hunts;
        uint8_t received;
        bool event;
    };
    const Case cases[] = {
        {"return 0", kOwnIdent, 0, 20, {{5, 0}}, 1, true},
        {"return in the table", kOwnIdent, kTraffic, 20, {{3, kTraffic}}, 1, true},
        {"return outside the table", kOwnIdent, kOutside & 0x3FF, 20, {}, 0, true},
        {"group", kGroup, 0, 20, {{5, 0}}, 1, true},
        {"not addressed", 77, 0, 20, {}, 0, false},
        {"low 13 bits match", kOwnIdent, 0, 13, {{5, 0}}, 1, true},
        {"group, M below 20", kGroup, 0, 13, {}, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            Receive(Move(k.ident1, k.back, k.m));
            EXPECT_EQ(Hunts(), k.hunts);
            EXPECT_EQ(MPT_CommonState.messageReceived, k.received);
            EXPECT_EQ(g_radio_events, k.event ? std::vector<uint32_t>{17} : std::vector<uint32_t>{});
        });
    }
}

// ---------------------------------------------------------------- HEAD

// The HEAD handler runs with the reception's fields as the short-data
// actions left them: this sets them after the HEAD codeword.
struct Reception {
    uint8_t format = 0;
    uint8_t field6 = 0;
    uint8_t flags = 0x02;  // running
    uint32_t result = 1;
    uint8_t sequence = 0;
    uint8_t bad = 0;
    std::array<uint8_t, 3> data{};
    uint8_t flags2 = 0;  // 0x08: the segment carried a header (a typed message)
};

void ReceiveHead(uint16_t ident1, const Reception& r) {
    MPT_Common& c = MPT_CommonState;
    ++c.codewordCounter;
    c.appendedExpected = 0;
    c.appendedReceived = 0;
    MPT_ResetDecoder();
    MPT_DecodeCodeword(Head(ident1).data());
    c.shortDataFormat = r.format;
    c.shortDataField6 = r.field6;
    c.shortDataFlags = r.flags;
    c.shortDataFlags2 = r.flags2;
    c.shortDataResult = r.result;
    c.shortDataSequence = r.sequence;
    c.badAppended = r.bad;
    c.shortDataState = 4;  // within a segment
    std::memcpy(c.shortDataBuffer, r.data.data(), r.data.size());
    MPT_HeadProcedure();
}

// A group or all-call HEAD is never answered and starts timer B; with
// console tracing off a plain message is refused, with it on delivered.
TEST_F(MptCcProcedures, HeadDeliveryWithAndWithoutConsoleTrace) {
    struct Case {
        const char* name;
        uint16_t ident1;
        bool trace;
        Reception rx;
        std::vector<std::string> answers;
        uint32_t deliveries;
        uint32_t result;
        bool timerA, timerB;
    };
    Reception status;
    status.format = 3;
    Reception wanted;  // a message the network marks acceptable (97549 set)
    wanted.data = {2, 16, 6};
    const Case cases[] = {
        {"individual, trace off", kOwnIdent, false, {}, Expect({kAckxQ0}), 0, 2, false, false},
        {"individual, trace on", kOwnIdent, true, {}, Expect({kAck}), 1, 1, true, false},
        {"status format, trace off", kOwnIdent, false, status, Expect({kAck}), 1, 1, true, false},
        {"wanted data, trace off", kOwnIdent, false, wanted, Expect({kAck}), 1, 1, true, false},
        {"group, trace on", kGroup, true, {}, {}, 1, 1, false, true},
        {"group, trace off", kGroup, false, {}, {}, 0, 2, false, true},
        {"all-call", 8191, true, {}, {}, 1, 1, false, true},
        {"other radio", 77, true, {}, {}, 0, 1, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            Trace(k.trace);
            ReceiveHead(k.ident1, k.rx);
            EXPECT_EQ(Answers(), k.answers);
            EXPECT_EQ(Posts(TRKAPP_POST_DATA_MESSAGE), k.deliveries);
            EXPECT_EQ(MPT_CommonState.shortDataResult, k.result);
            EXPECT_EQ(MPT_IsProcTimerARunning(), k.timerA ? 1u : 0u);
            EXPECT_EQ(OS_TimerIsRunning(MPT_CommonState.procTimerB), k.timerB);
            if (k.timerA) {
                EXPECT_NEAR(OS_TimerRemainingMs(MPT_CommonState.procTimerA), 4000u, 10u) << "97537 = 4 s";
            }
            if (k.timerB) {
                EXPECT_NEAR(OS_TimerRemainingMs(MPT_CommonState.procTimerB), 8000u, 10u) << "97538 = 8 s";
            }
            if (k.answers.empty()) {
                EXPECT_EQ(MPT_GetLastHeadResult(), 0u) << "only an individual HEAD's";
            }
        });
    }
}

// A HEAD repeated while timer A runs gets the previous answer and is not
// delivered again; bad appended codewords are answered ACKB and the
// reassembly starts again.
TEST_F(MptCcProcedures, RepeatedAndBadHeads) {
    Run([] {
        Trace(true);
        ReceiveHead(kOwnIdent, {});
        EXPECT_EQ(Answers(), Expect({kAck}));
        EXPECT_EQ(MPT_GetLastHeadResult(), 1u);
        Reception again;
        again.flags = 0x22;  // delivered already
        again.result = 3;
        ReceiveHead(kOwnIdent, again);
        EXPECT_EQ(Posts(TRKAPP_POST_DATA_MESSAGE), 1u);
        EXPECT_EQ(Answers(), Expect({kAck})) << "the previous result";

        Reception bad;
        bad.bad = 1;
        MPT_CommonState.shortDataTotalBits = 80;
        ReceiveHead(kOwnIdent, bad);
        EXPECT_EQ(Answers(), Expect({kAckbQ1}));
        EXPECT_EQ(MPT_CommonState.shortDataState, 2u);
        EXPECT_EQ(MPT_CommonState.shortDataTotalBits, 0);
        EXPECT_EQ(MPT_CommonState.shortDataJob.destinationBit, 1);

        // Nothing delivered (a typed message of a kind the radio does not
        // deliver): refused. An aborted reception keeps its error result
        // (answered ACKX q1) and the aborted bit is cleared.
        OS_TimerStop(MPT_CommonState.procTimerA);
        Reception undeliverable;
        undeliverable.format = 4;
        undeliverable.flags2 = 0x08;
        ReceiveHead(kOwnIdent, undeliverable);
        EXPECT_EQ(Answers(), Expect({kAckxQ0}));
        Reception aborted;
        aborted.flags = 0x42;
        aborted.result = 3;
        ReceiveHead(kOwnIdent, aborted);
        EXPECT_EQ(Answers(), Expect({kAckxQ1}));
        EXPECT_EQ(MPT_CommonState.shortDataFlags & 0x40, 0);
    });
}

TEST_F(MptCcProcedures, HeadResultsByFormatOptionsAndStun) {
    struct Case {
        const char* name;
        const char* overlay;
        uint8_t optionA;
        bool stunned;
        Reception rx;
        std::vector<std::string> answers;
        uint32_t deliveries;
    };
    Reception wanted;
    wanted.data = {6, 0, 5};
    Reception segmented;  // format 6, its 6-bit field 2
    segmented.format = 6;
    segmented.field6 = 0x22;
    Reception segmented_later = segmented;
    segmented_later.field6 = 0x23;
    Reception segmented_idle = segmented;
    segmented_idle.flags = 0;
    segmented_idle.result = 3;
    // A segment of a message still running: result 1 stays; its 6-bit
    // field at most 2 (low 5 bits) is not acknowledged unless 94990 is 1.
    Reception segment_running = segmented;
    segment_running.flags = 0;
    Reception segment_last = segment_running;
    segment_last.field6 = 0x23;
    constexpr const char* k94990 = "0x01730E[1] = 1\n";
    const Case cases[] = {
        {"option A0", "", 1, false, {}, Expect({kAckvQ1}), 0},
        {"option A0, wanted data", "", 1, false, wanted, Expect({kAck}), 1},
        {"stunned", "", 0, true, {}, Expect({kAckxQ0}), 0},
        {"stunned, wanted data", "", 0, true, wanted, Expect({kAck}), 1},
        {"format 6 without 94990", "", 0, false, segmented, Expect({kAckxQ0}), 0},
        {"format 6", k94990, 0, false, segmented, Expect({kAck}), 1},
        {"format 6, reception not running", k94990, 0, false, segmented_idle, Expect({kAckxQ1}), 0},
        {"format 6, field above 2", k94990, 0, false, segmented_later, Expect({kAck}), 1},
        {"format 6 segment, field 2", "", 0, false, segment_running, {}, 0},
        {"format 6 segment, field 3", "", 0, false, segment_last, Expect({kAck}), 0},
        {"format 6 segment, field 2, 94990", k94990, 0, false, segment_running, Expect({kAck}), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Run([&] {
            Trace(true);
            TRK_SetOptionByteA(k.optionA);
            Stun(k.stunned);
            ReceiveHead(kOwnIdent, k.rx);
            EXPECT_EQ(Answers(), k.answers);
            EXPECT_EQ(Posts(TRKAPP_POST_DATA_MESSAGE), k.deliveries);
        }, k.overlay);
    }
}


}  // namespace

}  // namespace mpt_cc_procedures_test
