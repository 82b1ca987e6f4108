// The "MPT task": the start, the routing of its messages by protocol, the
// received-codeword path (sync, slot positions, failed and misplaced
// codewords, the kind handlers), the module reset and the hardware
// condition. Messages go straight into the task's handler; the test thread
// stands in for the "MPT task" and drains the other tasks' queues itself.
#include "mpt1327/stack/mpt_dispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callproc/context/cp_list_reports.h"
#include "callproc/core/cp_task_msgs.h"
#include "mpt1327/link/mpt_chanops.h"
#include "mpt1327/link/mpt_modem_tx.h"
#include "mpt1327/link/mpt_tune.h"
#include "mpt1327/mpt_task.h"
#include "mpt1327/procedures/mpt_random_access.h"
#include "mpt1327/procedures/mpt_cc_procedures.h"
#include "mpt1327/procedures/mpt_idle_incoming.h"
#include "mpt1327/procedures/mpt_outgoing.h"
#include "mpt1327/procedures/mpt_protocol_ops.h"
#include "mpt1327/procedures/mpt_registration.h"
#include "mpt1327/stack/mpt_common.h"
#include "mpt1327/stack/mpt_kinds.h"
#include "mpt1327/stack/mpt_personality.h"
#include "mpt1327/stack/mpt_procstart.h"
#include "radio_hw/rh_services.h"
#include "signalling/codeword/sig_codeword.h"
#include "system/be_bytes.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "tests/drivers/driver_support.h"
#include "tests/mpt1327/mpt_task_threads.h"
#include "mpt1327/procedures/mpt_payload.h"
#include "tests/mpt1327/stack/mpt_actions_support.h"
#include "tests/trunking/trk_support.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_channel_table.h"
#include "trunking/core/trk_error_check.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_ops.h"
#include "trunking/core/trk_options.h"
#include "trunking/core/trk_paced.h"
#include "trunking/core/trk_state.h"

namespace mpt_dispatch_test {

namespace {

using Info = std::array<uint8_t, 6>;

constexpr uint8_t kMpt = 1;
constexpr uint8_t kTier3 = 2;
constexpr uint16_t kControlSync = 0xC4D7;  // the MPT1327 network's control-channel sync word

// An ALOHA with every field 0 (no frame opened) and a control-channel
// system codeword (bits 33-48 0xAAAA).
constexpr Info kAloha = {0x80, 0x00, 0x04, 0x00, 0x00, 0x00};
constexpr Info kCcsc = {0x40, 0x12, 0x34, 0x00, 0xAA, 0xAA};
// An ALOHA asking this radio (1/2001, M = 20) to register: its handler
// raises radio event 16, which shows that the handler ran.
constexpr Info kAlhr = {0x81, 0x3E, 0x8C, 0x10, 0x01, 0x40};
constexpr uint32_t kRadioEventRegister = 16;

std::vector<uint32_t> g_radio_events;
void RecordRadioEvent(uint32_t code) { g_radio_events.push_back(code); }

// The ALOHA handler's runs since the last look.
uint32_t AlohasHandled() {
    uint32_t n = 0;
    for (uint32_t e : g_radio_events) n += e == kRadioEventRegister ? 1u : 0u;
    g_radio_events.clear();
    return n;
}

std::vector<uint8_t> Message(uint16_t number, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> m(sizeof(OS_Message) + body.size());
    const OS_Message header{static_cast<uint16_t>(m.size()), number, OS_MSG_KIND_QUEUED};
    std::memcpy(m.data(), &header, sizeof header);
    if (!body.empty()) std::memcpy(m.data() + sizeof header, body.data(), body.size());
    return m;
}

void Send(uint16_t number, const std::vector<uint8_t>& body = {}) {
    std::vector<uint8_t> m = Message(number, body);
    MPT_TaskHandleMessage(reinterpret_cast<OS_Message*>(m.data()));
}

std::vector<uint8_t> Word(uint32_t w) {
    std::vector<uint8_t> b(4);
    be::Put32(b.data(), w);
    return b;
}

void SendStart(uint32_t full_start, uint8_t personality = trktest::kMptNetwork) {
    MPT_StartBlock block{1, personality, full_start, 0, 0, 0, 0};
    std::vector<uint8_t> image(MPT_START_BLOCK_BYTES);
    MPT_EncodeStartBlock(&block, image.data());
    Send(MPT_MSG_START, image);
}

// The registration's registered-area list as a probe: one entry (area
// 0x11, lifetime 0 as no module start set one) with the current pair then
// 0x22. A registration tick finds the entry expired and enters the current
// pair in its place; re-initialising the registration state empties the
// list.
void ArmRegisteredArea() {
    TRK_SetCurrentSystemHalf2(2);
    TRK_SystemPair pair = TRK_GetCurrentSystemPair();
    pair.code = 0x11;
    TRK_SetCurrentSystemPair(&pair);
    MPT_PushCurrentPair();
    pair.code = 0x22;
    TRK_SetCurrentSystemPair(&pair);
}
bool RegistrationTicked() {
    const MPT_RegistrationRecord* r = MPT_RegistrationStateForTest();
    return r->registeredCount == 1 && r->registered[0].pair.code == 0x22;
}
bool RegisteredAreasForgotten() { return MPT_RegistrationStateForTest()->registeredCount == 0; }

// A received codeword: its check word is the codeword's own unless given.
void SendCodeword(uint8_t flags, const Info& info, int32_t check = -1) {
    MPT_RxCodeword cw{};
    cw.flags = flags;
    cw.checkWord = check >= 0 ? static_cast<uint16_t>(check) : SIG_CodewordCheckBits(info.data());
    for (int16_t& l : cw.levels) l = -600;
    cw.source = MPT_SOURCE_RECEIVER;
    std::memcpy(cw.info, info.data(), info.size());
    std::vector<uint8_t> body(MPT_MSG_RX_CODEWORD_BYTES - 8);
    MPT_EncodeRxCodeword(&cw, body.data());
    Send(MPT_MSG_RX_CODEWORD, body);
}

void SendSync() {
    MPT_RxCodeword cw{};
    cw.flags = MPT_CW_CONTROL_SYNC;
    cw.source = MPT_SOURCE_RECEIVER;
    std::vector<uint8_t> body(MPT_MSG_RX_CODEWORD_BYTES - 8);
    MPT_EncodeRxCodeword(&cw, body.data());
    Send(MPT_MSG_RX_CODEWORD, body);
}

// The function of the call-messages that carry a quality sample.
uint32_t g_sample_function = 0;

struct CpQueue {
    std::vector<uint32_t> samples;  // quality samples posted (1 bad, 2 good)
    unsigned calls = 0;             // other call-messages
    std::vector<uint16_t> numbers;  // other messages
};

// Takes what the "CP task" was sent; `run` runs its call-messages.
CpQueue TakeCp(bool run = false) {
    CpQueue out;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            if (call->function == g_sample_function) {
                uint32_t sample;
                std::memcpy(&sample, call->payload.get(), sizeof sample);
                out.samples.push_back(sample);
            } else {
                ++out.calls;
                if (run) {
                    auto* fn = reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function));
                    fn(call->payload.get());
                }
            }
            OS_MsgDone(q, call->function);
        } else {
            out.numbers.push_back(msg->number);
            OS_MsgDone(q, msg->number);
        }
    }
    return out;
}

std::vector<uint16_t> TakePers() {
    std::vector<uint16_t> numbers;
    drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* m) { numbers.push_back(m->number); });
    return numbers;
}

// The queues of the tasks the stack posts to besides the "CP task" and the
// "PERS task": its own, the codeword interface's and the trace link's.
void InitQueues() {
    for (const uint32_t task : {OS_TASK_MPT, OS_TASK_MPT_PAI, OS_TASK_MAP27}) boardstart::InitTaskQueue(task);
}

class MptDispatch : public trktest::TrunkedDbFixture {
protected:
    // Runs body in a kernel boot with the MPT1327 network loaded and the
    // stack started (a restart: no timers, hunt or options record).
    static void OnStartedStack(const std::function<void()>& body) {
        const drvtest::Result r = drvtest::OnBoard([&] {
            InitQueues();
            SYSERR_ResetForTest();
            STANDIN_Reset();
            SIG_StunResetForTest();
            SIG_InitRadioEventList();
            SIG_AddRadioEventListener(RecordRadioEvent);
            g_radio_events.clear();
            TRK_ForgetNetworkForTest();
            TRK_ChannelTableResetForTest();
            TRK_AcqResetForTest();
            TRK_StateResetForTest();
            TRK_ErrorCheckResetForTest();
            TRK_LoadNetworkRecord(trktest::kMptNetwork);
            TRK_LoadChannelTable(trktest::kMptNetwork);
            TRK_SetServiceKind(kMpt);
            TRK_ClearPacedSignalling();
            MPT_ForgetPersonalityForTest();
            MPT_CommonState = MPT_Common{};
            MPT_ResetRandomAccess();
            MPT_ResetModules();
            TakeCp(true);  // the paced-signalling clear of the reset
            TRK_PostErrorCheckSample(0);
            const auto* call = reinterpret_cast<const OS_CallMessage*>(
                reinterpret_cast<const OS_MessageBlock*>(OS_QueueTake(OS_GetTaskQueue(OS_TASK_CP))) + 1);
            g_sample_function = call->function;
            OS_MsgDone(OS_GetTaskQueue(OS_TASK_CP), call->function);

            MPT_TaskInit();
            SendStart(0);
            TakeCp();
            TakePers();
            STANDIN_Reset();
            mpttest::RunAsTask(OS_TASK_MPT, body, 10);
            MPT_ForgetPersonalityForTest();
            TRK_ForgetNetworkForTest();
            TRK_ChannelTableResetForTest();
            TRK_AcqResetForTest();
            TRK_SetServiceKind(0);
            MPT_CommonState = MPT_Common{};
            MPT_ResetRandomAccess();
        });
        EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
    }

    // On the control channel, not hunting, procedures enabled, the
    // carrier present, awaiting the sync word.
    static void OnControlChannel() {
        TRK_SetOnControlChannel(1);
        TRK_AcqRegistrationNotNeeded();
        MPT_CommonState.status = 0;
        MPT_CommonState.ccProceduresEnabled = 1;
        MPT_CommonState.receiveMode = 1;
        Send(MPT_MSG_CARRIER, {1});
    }
};

// ---- images

TEST(MptDispatchImages, TheMessagesAreBigEndianImages) {
    const uint8_t start[MPT_START_BLOCK_BYTES] = {0x01, 0x02, 0x03, 0x04, 0x05, 0xEE, 0xEE, 0xEE, 0x00, 0x00,
                                                  0x00, 0x01, 0x0A, 0x0B, 0x0C, 0x0D, 0x11, 0x12, 0x13, 0xEE};
    MPT_StartBlock b;
    MPT_DecodeStartBlock(start, &b);
    EXPECT_EQ(b.startKind, 0x01020304u);
    EXPECT_EQ(b.personality, 5);
    EXPECT_EQ(b.fullStart, 1u);
    EXPECT_EQ(b.parameter, 0x0A0B0C0Du);
    EXPECT_EQ((std::vector<int>{b.optionA, b.callMode, b.optionB}), (std::vector<int>{0x11, 0x12, 0x13}));
    uint8_t again[MPT_START_BLOCK_BYTES];
    MPT_EncodeStartBlock(&b, again);
    uint8_t expected[MPT_START_BLOCK_BYTES];
    std::memcpy(expected, start, sizeof expected);
    for (int i : {5, 6, 7, 19}) expected[i] = 0;  // not read, written as 0
    EXPECT_EQ(0, std::memcmp(again, expected, sizeof again));

    const uint8_t rx[MPT_MSG_RX_CODEWORD_BYTES - 8] = {0x0D, 0xEE, 0xC4, 0xD7, 0xFF, 0x38, 0x00, 0x01, 0x80,
                                                       0x00, 0x7F, 0xFF, 0x04, 0x80, 0x01, 0x02, 0x03, 0x04,
                                                       0x05, 0xEE};
    MPT_RxCodeword cw;
    MPT_DecodeRxCodeword(rx, &cw);
    EXPECT_EQ(cw.flags, 0x0D);
    EXPECT_EQ(cw.checkWord, 0xC4D7);
    EXPECT_EQ((std::vector<int>{cw.levels[0], cw.levels[1], cw.levels[2], cw.levels[3]}),
              (std::vector<int>{-200, 1, -32768, 32767}));
    EXPECT_EQ(cw.source, MPT_SOURCE_RECEIVER);
    EXPECT_EQ((Info{cw.info[0], cw.info[1], cw.info[2], cw.info[3], cw.info[4], cw.info[5]}),
              (Info{0x80, 0x01, 0x02, 0x03, 0x04, 0x05}));
}

// ---- start

TEST_F(MptDispatch, MessagesBeforeTheStartAreDroppedAndTheStartIsAlwaysTaken) {
    const drvtest::Result r = drvtest::OnBoard([] {
        InitQueues();
        STANDIN_Reset();
        TRK_ForgetNetworkForTest();
        TRK_AcqResetForTest();
        TRK_SetAcqStateForTest(2);  // the acquisition machine runs: no hunt at the start
        MPT_ForgetPersonalityForTest();
        MPT_CommonState = MPT_Common{};
        MPT_ResetRandomAccess();
        MPT_ResetModules();
        STANDIN_Reset();
        MPT_TaskInit();
        ArmRegisteredArea();
        Send(MPT_MSG_TIMER_EVENT, Word(8));  // the registration tick acts under any protocol
        EXPECT_FALSE(RegistrationTicked());

        SendStart(0);
        EXPECT_EQ(MPT_GetControlSyncWord(), kControlSync);  // the personality is loaded
        Send(MPT_MSG_TIMER_EVENT, Word(8));
        EXPECT_TRUE(RegistrationTicked());

        // A further start while running is a start, not a dispatched message.
        MPT_FreePersonality();
        SendStart(0);
        EXPECT_EQ(MPT_GetControlSyncWord(), kControlSync);
        MPT_ForgetPersonalityForTest();
        TRK_AcqResetForTest();
        MPT_CommonState = MPT_Common{};
        MPT_ResetRandomAccess();
    });
    EXPECT_FALSE(r.fatal) << std::hex << r.code << " " << r.info;
}

// The word at offset 8: 1 waits 200 ms and makes MPT1327 the service kind
// before the start; any other value does neither.
TEST_F(MptDispatch, StartAfterAModeChangeWaitsAndSetsTheServiceKind) {
    struct Case {
        uint32_t full_start;
        bool waits;
    };
    for (const Case c : {Case{1, true}, Case{0, false}, Case{2, false}}) {
        const drvtest::Result r = drvtest::OnBoard([&] {
            InitQueues();
            TRK_ForgetNetworkForTest();
            TRK_AcqResetForTest();
            TRK_SetAcqStateForTest(2);
            TRK_SetServiceKind(kTier3);
            MPT_ForgetPersonalityForTest();
            MPT_CommonState = MPT_Common{};
            MPT_ResetRandomAccess();
            MPT_ResetModules();
            MPT_TaskInit();
            const uint64_t before = OS_GetTimeMs();
            SendStart(c.full_start);
            const uint64_t took = OS_GetTimeMs() - before;
            EXPECT_EQ(took >= 200, c.waits) << c.full_start << ": " << took << " ms";
            EXPECT_LT(took, 300u) << c.full_start;
            EXPECT_EQ(TRK_GetActiveProtocol(), c.waits ? kMpt : kTier3) << c.full_start;
            EXPECT_EQ(MPT_GetControlSyncWord(), kControlSync);
            MPT_ForgetPersonalityForTest();
            TRK_AcqResetForTest();
            TRK_SetServiceKind(0);
            MPT_CommonState = MPT_Common{};
            MPT_ResetRandomAccess();
        });
        EXPECT_FALSE(r.fatal) << c.full_start << ": " << std::hex << r.code << " " << r.info;
    }
}

// ---- routing

// Each message with its effect: the MPT1327-only ones act only while
// MPT1327 is the active protocol, the others under DMR Tier III as well.
TEST_F(MptDispatch, MptOnlyMessagesActOnlyUnderMpt1327) {
    struct Case {
        const char* name;
        bool mpt_only;
        std::function<void()> send;
        std::function<bool()> acted;
    };
    const std::vector<Case> cases = {
        {"0x1034 option bits A", true, [] { Send(0x1034, {1, 3}); }, [] { return (TRK_GetOptionByteA() & 3) == 3; }},
        {"0x1035 option bit D1", true, [] { Send(0x1035, {1}); }, [] { return TRK_IsOptionD1Set(); }},
        {"0x1036 option bit D0", true, [] { Send(0x1036, Word(0)); }, [] { return TRK_IsOptionD0Set(); }},
        {"0x103C unknown channel", true,
         [] {
             std::vector<uint8_t> body = Word(0);
             const std::vector<uint8_t> channel = Word(0x0FFF);
             body.insert(body.end(), channel.begin(), channel.end());
             Send(MPT_MSG_SITE_LOCK, body);
         },
         [] { return drvtest::Reported(1690); }},
        {"0x1042 call mode", true, [] { Send(0x1042, {2}); }, [] { return TRK_GetCallMode() == 2; }},
        {"0x1043 option byte B", true, [] { Send(0x1043, {0x55}); }, [] { return TRK_GetOptionByteB() == 0x55; }},
        {"0x1044 call parameter", true, [] { Send(0x1044, Word(9)); }, [] { return TRK_GetCallParamLow() == 9; }},
        {"0x6C00 link cleared", true,
         [] {
             ArmRegisteredArea();
             Send(MPT_MSG_LINK_CLEARED);
         },
         [] { return RegisteredAreasForgotten() && (MPT_CommonState.status & 1) != 0; }},
        {"0x1045 code 18", true,
         [] {
             MPT_StartDwellTimer(5);
             Send(MPT_MSG_TIMER_EVENT, Word(18));
         },
         [] {
             const bool cleared = MPT_GetDwellRecord()->timer == nullptr;
             MPT_DeleteDwellTimer();
             return cleared;
         }},
        {"0x1045 code 8", false,
         [] {
             MPT_InitRegistrationState(0);
             ArmRegisteredArea();
             Send(MPT_MSG_TIMER_EVENT, Word(8));
         },
         [] { return RegistrationTicked(); }},
        {"0x1047 modem word", false,
         [] {
             // The sync word of a running search starts the codeword assembly.
             MPT_ModemStartSyncSearch(1, 0x1234, 0);
             TakeCp();
             MPT_ModemWordMessage word{};
             word.word = 0x1234;
             std::vector<uint8_t> body(sizeof word - sizeof(OS_Message));
             std::memcpy(body.data(), reinterpret_cast<const uint8_t*>(&word) + sizeof(OS_Message), body.size());
             Send(MPT_MSG_MODEM_WORD, body);
         },
         [] {
             const bool assembling = MPT_ModemRxStateForTest() == 2;
             drvtest::TakeMessages(OS_TASK_MPT, [](OS_Message*) {});
             MPT_ModemReset();
             return assembling;
         }},
        {"0x104A carrier", false, [] { Send(MPT_MSG_CARRIER, {1}); }, [] { return MPT_HasCarrier() == 1; }},
        {"0x104C tune failed", false, [] { Send(MPT_MSG_TUNE_FAILED); },
         [] { return MPT_GetTuneOutcome() == MPT_TUNE_FAILED_MARK; }},
        {"0x102E channel state", false, [] { Send(MPT_MSG_CHANNEL_STATE, Word(1)); },
         [] { return MPT_GetTuneOutcome() == MPT_TUNE_CHANNEL_MARK; }},
        {"0x102F signal item", false,
         [] {
             TRK_SignalRequest request;
             TRK_BuildSignalRequest(&request, '5', nullptr, nullptr);
             MPT_TaskHandleMessage(&request.header);
         },
         [] { return TakeCp().calls == 1; }},
        {"0x1030 signal end", false, [] { Send(TRK_MSG_SIGNAL_END, {0, 0, 0, 0}); },
         [] { return TakeCp().calls == 1; }},
        {"0x1054 signal timer", false, [] { Send(0x1054, {0, 0, 0, 0}); }, [] { return TakeCp().calls == 1; }},
        {"0x1057 signal timer", false, [] { Send(0x1057, {0, 0, 0, 0}); }, [] { return TakeCp().calls == 1; }},
    };
    OnStartedStack([&] {
        TRK_SetCallPhase(2);
        for (const uint8_t protocol : {kMpt, kTier3}) {
            for (const Case& c : cases) {
                TRK_SetServiceKind(protocol);
                TRK_SetOptionByteA(0);
                TRK_ClearOptionBitsD(TRK_OPTION_D0 | TRK_OPTION_D1);
                TRK_SetCallMode(0);
                TRK_SetOptionByteB(0);
                TRK_SetCallParamLow(1);
                MPT_SetModemCarrier(0);
                MPT_SetTuneOutcome(MPT_TUNE_NONE);
                MPT_CommonState.status = 0;
                TakeCp();
                SYSERR_ResetForTest();
                STANDIN_Reset();
                c.send();
                const bool expected = protocol == kMpt || !c.mpt_only;
                EXPECT_EQ(c.acted(), expected) << c.name << " protocol " << int{protocol};
            }
        }
        TRK_SetCallPhase(0);
        TakeCp();
    });
}

// A site lock names a channel of the table: hunt request 10 for it, the
// stack marked hunting; a release re-hunts (11).
TEST_F(MptDispatch, SiteLockRequestsTheChannelOrAReHunt) {
    OnStartedStack([] {
        const uint16_t channel = TRK_NextTableChannel(0);
        std::vector<uint8_t> body = Word(0);
        const std::vector<uint8_t> second = Word(0x3000u | channel);
        body.insert(body.end(), second.begin(), second.end());
        TRK_SetAcqStateForTest(2);  // hunting starts: requests are taken
        TRK_AcqKeepHuntRequestsForTest(true);
        Send(MPT_MSG_SITE_LOCK, body);
        EXPECT_FALSE(drvtest::Reported(1690));
        EXPECT_EQ(MPT_CommonState.status & 1, 1);
        TakeCp(true);
        uint32_t type = 0;
        uint16_t ch = 0, s = 0;
        EXPECT_EQ(TRK_AcqHuntRequestsForTest(&type, &ch, &s), 1u);
        EXPECT_EQ(type, 10u);
        EXPECT_EQ(ch, channel);

        MPT_CommonState.status = 0;
        ArmRegisteredArea();
        Send(MPT_MSG_SITE_LOCK, Word(1));
        EXPECT_EQ(MPT_CommonState.status & 1, 1);
        EXPECT_TRUE(RegisteredAreasForgotten());
        TakeCp(true);
        EXPECT_EQ(TRK_AcqHuntRequestsForTest(&type, nullptr, nullptr), 2u);
        EXPECT_EQ(type, 11u);
    });
}

// ---- the received-codeword path

TEST_F(MptDispatch, TheSyncReportIsNeitherCountedNorDecoded) {
    OnStartedStack([] {
        OnControlChannel();
        // The sync word found while awaiting it, carrying a codeword too.
        SendCodeword(MPT_CW_CONTROL_SYNC | MPT_CW_CODEWORD, kAlhr);
        EXPECT_EQ(MPT_CommonState.receiveMode, 2);  // synchronised
        EXPECT_EQ(MPT_CommonState.codewordCounter, 0);
        EXPECT_EQ(MPT_CommonState.slotCodewordCounter, 1);
        EXPECT_EQ(MPT_GetMessageKind(), 0u);
        EXPECT_EQ(AlohasHandled(), 0u);
        EXPECT_TRUE(TakeCp().samples.empty());

        // The next codeword is the first of a slot.
        SendCodeword(MPT_CW_CODEWORD, kAlhr);
        EXPECT_EQ(MPT_CommonState.codewordCounter, 1);
        EXPECT_EQ(MPT_GetMessageKind(), 3u);
        EXPECT_EQ(AlohasHandled(), 1u);
        EXPECT_EQ(TakeCp().samples, std::vector<uint32_t>{2});
    });
}

// A slot holds an address codeword and then, in its second half, only a
// control-channel system codeword whose check word is the sync word; the
// kind handlers see only the first codeword of the slot.
TEST_F(MptDispatch, SlotPositionsDecideWhatGoesOn) {
    struct Case {
        const char* name;
        Info first;
        Info second;
        int32_t second_check;  // -1: the codeword's own
        bool restarted;        // reception restarted by the second codeword
        uint32_t alohas;       // ALOHA handler runs
    };
    const Case cases[] = {
        {"ALOHA + CCSC", kAlhr, kCcsc, kControlSync, false, 1},
        {"ALOHA + CCSC, own check word", kAlhr, kCcsc, -1, true, 1},
        {"ALOHA + ALOHA", kAlhr, kAlhr, -1, true, 1},
        {"ALOHA + ALOHA, sync check word", kAlhr, kAlhr, kControlSync, true, 1},
    };
    OnStartedStack([&] {
        for (const Case& c : cases) {
            OnControlChannel();
            STANDIN_Reset();
            AlohasHandled();
            SendSync();
            SendCodeword(MPT_CW_CODEWORD, c.first);
            EXPECT_EQ(MPT_CommonState.receiveMode, 2) << c.name;
            SendCodeword(MPT_CW_CODEWORD, c.second, c.second_check);
            EXPECT_EQ(MPT_CommonState.receiveMode, c.restarted ? 1 : 2) << c.name;
            EXPECT_EQ(AlohasHandled(), c.alohas) << c.name;
            EXPECT_EQ(MPT_CommonState.codewordCounter % 2, 0) << c.name;
            TakeCp();
        }
        // A CCSC at the start of a slot is out of place.
        OnControlChannel();
        SendSync();
        SendCodeword(MPT_CW_CODEWORD, kCcsc, kControlSync);
        EXPECT_EQ(MPT_CommonState.receiveMode, 1);
        TakeCp();

        // A random-access frame of two slots counts its slots at their first
        // codewords and ends once the count passes its length.
        OnControlChannel();
        SendSync();
        MPT_CommonState.alohaFrameLength = 2;
        const Info ahy = mptactions::Cw(6, {{2, 7, 1}, {9, 13, 345}, {31, 13, 346}});
        SendCodeword(MPT_CW_CODEWORD, ahy);
        SendCodeword(MPT_CW_CODEWORD, kCcsc, kControlSync);
        EXPECT_EQ(MPT_CommonState.frameSlotCounter, 2);
        EXPECT_EQ(MPT_CommonState.alohaFrameLength, 2) << "its second slot";
        SendCodeword(MPT_CW_CODEWORD, ahy);
        EXPECT_EQ(MPT_CommonState.alohaFrameLength, 0) << "past its end";
        TakeCp();
    });
}

// A codeword that failed its check bits on the control channel: not
// decoded, a bad quality sample, a bad appended codeword when one was
// expected; alone it restarts reception.
TEST_F(MptDispatch, AFailedCodewordIsCountedAsBad) {
    OnStartedStack([] {
        for (const uint8_t expected : {0, 2}) {
            OnControlChannel();
            SendSync();
            MPT_SetMessageKind(0);
            MPT_CommonState.appendedExpected = expected;
            MPT_CommonState.limitSwitch = 1;
            SendCodeword(MPT_CW_CODEWORD | MPT_CW_FAILED, kAlhr);
            EXPECT_EQ(MPT_GetMessageKind(), 0u) << int{expected};
            EXPECT_EQ(MPT_CommonState.limitSwitch, 0) << int{expected};
            EXPECT_EQ(MPT_CommonState.codewordCounter % 2, 1) << int{expected};
            EXPECT_EQ(TakeCp().samples, std::vector<uint32_t>{1}) << int{expected};
            EXPECT_EQ(MPT_CommonState.badAppended, expected != 0 ? 1 : 0) << int{expected};
            if (expected == 0) {
                EXPECT_EQ(MPT_CommonState.receiveMode, 1);
            }
            EXPECT_EQ(AlohasHandled(), 0u);
            MPT_CommonState.appendedExpected = 0;
            MPT_CommonState.appendedReceived = 0;
            MPT_CommonState.badAppended = 0;
            MPT_CommonState.codewordCounter = 0;
        }
    });
}

// An ACKT for 8101 and its digit codeword through the task: the digits
// fill the buffer; the message ends with the first codeword of the next
// slot, taken as its last appended codeword (no kind handler sees it), and
// the slot after that is handled as usual.
TEST_F(MptDispatch, DigitStringThroughTheReceivedCodewordPath) {
    OnStartedStack([] {
        OnControlChannel();
        MPT_CommonState.statusFlagsB |= 4;  // no system-mismatch countdown
        SendSync();
        const Info ackt = mptactions::Cw(5, {{2, 7, 1}, {9, 13, 8101}, {28, 3, 6}, {31, 13, 100}, {44, 1, 0}});
        SendCodeword(MPT_CW_CODEWORD, ackt);
        EXPECT_EQ(MPT_CommonState.appendedExpected, 170);
        SendCodeword(MPT_CW_CODEWORD, mptactions::Cw(44, {{2, 1, 0}, {3, 2, 0}, {5, 44, 0x123'45FF'FFFF}}));
        EXPECT_EQ(MPT_CommonState.digitCount, 6);
        EXPECT_EQ((std::vector<int>{MPT_CommonState.digitBuffer[0], MPT_CommonState.digitBuffer[1],
                                    MPT_CommonState.digitBuffer[2]}),
                  (std::vector<int>{0x12, 0x34, 0x5F}));
        EXPECT_NE(MPT_CommonState.appendedExpected, 0) << "the message ends with the slot";

        SendCodeword(MPT_CW_CODEWORD, kAlhr);
        EXPECT_EQ(MPT_CommonState.appendedExpected, 0);
        EXPECT_EQ(MPT_CommonState.appendedReceived, 0);
        EXPECT_EQ(MPT_CommonState.badAppended, 0);
        EXPECT_EQ(AlohasHandled(), 0u);
        EXPECT_EQ(MPT_CommonState.digitCount, 6);

        SendCodeword(MPT_CW_CODEWORD, kCcsc, kControlSync);
        SendCodeword(MPT_CW_CODEWORD, kAlhr);
        EXPECT_EQ(AlohasHandled(), 1u);
        EXPECT_EQ(MPT_CommonState.receiveMode, 2);  // never restarted
        TakeCp();
    });
}

// Without a carrier nothing is received; while the countdown runs no
// quality samples are given.
TEST_F(MptDispatch, NoCarrierRestartsReceptionAndTheCountdownSuppressesSamples) {
    OnStartedStack([] {
        OnControlChannel();
        SendSync();
        Send(MPT_MSG_CARRIER, {0});
        SendCodeword(MPT_CW_CODEWORD, kAloha);
        EXPECT_EQ(MPT_CommonState.receiveMode, 1);
        EXPECT_EQ(MPT_CommonState.codewordCounter, 0);

        OnControlChannel();
        SendSync();
        // The CCSC's system code is not this system's: with the mismatch
        // already reported it does not start the countdown again.
        MPT_CommonState.statusFlagsB |= 4;
        MPT_StartCodewordCountdown(2);
        SendCodeword(MPT_CW_CODEWORD, kAloha);                // first of a slot: 2 -> 1
        SendCodeword(MPT_CW_CODEWORD, kCcsc, kControlSync);  // second
        EXPECT_TRUE(TakeCp().samples.empty());
        EXPECT_NE(MPT_CommonState.statusFlagsB & 2, 0);
        SendCodeword(MPT_CW_CODEWORD, kAloha);  // 1 -> 0: the countdown ends
        EXPECT_EQ(MPT_CommonState.statusFlagsB & 2, 0);
        EXPECT_EQ(TakeCp().samples, std::vector<uint32_t>{2});
    });
}

// The kind step: before registration is settled on the control channel an
// unregistered area asks for a registration instead of the handler; while
// a registration runs only the ALOHA goes on; with procedures disabled or
// another protocol active no handler runs.
TEST_F(MptDispatch, KindStepGates) {
    struct Case {
        const char* name;
        bool registration_required;
        uint32_t registered_area;
        uint8_t status;
        uint8_t procedures;
        uint8_t protocol;
        uint32_t alohas;
        uint32_t registrations;
    };
    const Case cases[] = {
        {"settled", false, 1, 0, 1, kMpt, 1, 0},
        {"registered area", true, 1, 0, 1, kMpt, 1, 0},
        {"area to register", true, 0, 0, 1, kMpt, 0, 1},
        {"registration running", true, 0, 2, 1, kMpt, 1, 0},
        {"procedures disabled", false, 1, 0, 0, kMpt, 0, 0},
        {"DMR Tier III", false, 1, 0, 1, kTier3, 0, 0},
    };
    OnStartedStack([&] {
        // The request for a registration while none runs is the ForceReg
        // event posted to the "CP task" (its call-message's function is
        // learnt here). The current system's code 0x0058 has area 11.
        TRK_PostForceReg(0, 0);
        const auto* learnt = reinterpret_cast<const OS_CallMessage*>(
            reinterpret_cast<const OS_MessageBlock*>(OS_QueueTake(OS_GetTaskQueue(OS_TASK_CP))) + 1);
        const uint32_t force_reg = learnt->function;
        OS_MsgDone(OS_GetTaskQueue(OS_TASK_CP), force_reg);
        TRK_SetSystemCode(0x0058);
        for (const Case& c : cases) {
            OnControlChannel();
            if (c.registration_required) TRK_AcqRequireRegistration();
            TRK_SystemPair pair = TRK_GetCurrentSystemPair();
            pair.code = c.registered_area != 0 ? 11 : (11 | MPT_AREA_PENDING);
            TRK_SetCurrentSystemPair(&pair);
            MPT_CommonState.ccProceduresEnabled = c.procedures;
            TRK_SetServiceKind(c.protocol);
            SendSync();
            STANDIN_Reset();
            MPT_CommonState.status = c.status;
            // The kind step's own request is a kind 1 ForceReg posted to the
            // "CP task"; the ALHR's handler asks for kind 2.
            AlohasHandled();
            // (a running registration sends its RQR at once: not transmitted here)
            MPT_SetRegistrationTransmitForTest(+[](uint8_t) {});
            SendCodeword(MPT_CW_CODEWORD, kAlhr);
            MPT_SetRegistrationTransmitForTest(nullptr);
            EXPECT_EQ(AlohasHandled(), c.alohas) << c.name;
            uint32_t force_regs = 0;
            OS_Queue* q = OS_GetTaskQueue(OS_TASK_CP);
            while (OS_MessageBlock* b = OS_QueueTake(q)) {
                auto* msg = reinterpret_cast<OS_Message*>(b + 1);
                const uint32_t work = msg->number == OS_MSG_CALL
                                          ? reinterpret_cast<OS_CallMessage*>(msg)->function
                                          : msg->number;
                if (msg->number == OS_MSG_CALL && work == force_reg) {
                    const auto* body = static_cast<const uint32_t*>(reinterpret_cast<OS_CallMessage*>(msg)->payload.get());
                    if (body[1] == 1) ++force_regs;
                }
                OS_MsgDone(q, work);
            }
            EXPECT_EQ(force_regs, c.registrations) << c.name;
            TRK_SetServiceKind(kMpt);
        }

        // Without registration asked for only the site's own kinds (ALOHA,
        // the broadcasts) reach their handlers: a GTC for the radio on a
        // traffic channel of the table goes to its procedure only once
        // registration is asked for (the area registered).
        static uint32_t entries;
        entries = 0;
        MPT_SetEnterTrafficChannelHookForTest(+[] { ++entries; });
        const Info gtc = mptactions::Cw(2, {{2, 7, 1}, {9, 13, 2001}, {24, 10, 130}, {34, 13, 345}});
        for (const bool required : {false, true}) {
            SCOPED_TRACE(required ? "registration asked for" : "no registration");
            OnControlChannel();
            if (required) TRK_AcqRequireRegistration();
            TRK_SystemPair pair = TRK_GetCurrentSystemPair();
            pair.code = 11;
            TRK_SetCurrentSystemPair(&pair);
            SendSync();
            SendCodeword(MPT_CW_CODEWORD, gtc);
            EXPECT_EQ(entries, required ? 1u : 0u);
            entries = 0;
            TakeCp();
        }
        MPT_SetEnterTrafficChannelHookForTest(nullptr);
    });
}

// ---- module reset

// The 24 rows in order (the stand-ins of the modules still to come record
// themselves; the link modules' rows are seen in their state); the last
// hands the clear of the paced-signalling block to the "CP task".
TEST_F(MptDispatch, ModuleResetRunsTheRowsInOrder) {
    OnStartedStack([] {
        static std::string trace;
        STANDIN_SetHook([](const char* name, const OS_Message*) { trace += std::string(name) + " "; });
        TRK_SetCallPhase(2);
        TRK_SignalRequest request;
        TRK_BuildSignalRequest(&request, '5', nullptr, [](uint32_t) {});
        MPT_TaskHandleMessage(&request.header);
        TakeCp(true);
        ASSERT_NE(TRK_GetPacedSignalling()->end, nullptr);
        // The link modules away from their reset state: a tune request
        // kept, the modem searching a sync word.
        MPT_ChanRegister(5, 3, 0);
        MPT_ModemStartSyncSearch(1, 0xC4D7, 0);
        TakeCp();
        ASSERT_EQ(MPT_ChanGetInfoForTest().channel, 5);
        ASSERT_EQ(MPT_ModemRxStateForTest(), 1u);
        trace.clear();
        MPT_MarkCancelPending();
        MPT_CommonState.presselOnEnable = 0;

        MPT_ResetModules();
        STANDIN_SetHook(nullptr);
        EXPECT_EQ(trace,
                  "");
        EXPECT_EQ(MPT_GetOutgoingCall()->cancelPending, 0) << "the outgoing call's reset";
        EXPECT_EQ(MPT_CommonState.presselOnEnable, 1) << "the traffic channel's reset";
        const MPT_ChanInfo chan = MPT_ChanGetInfoForTest();
        EXPECT_EQ(chan.channel, 0);
        EXPECT_EQ(chan.tune_flag, 1) << "the channel operations' reset";
        EXPECT_EQ(MPT_IsLent(), 0u);
        EXPECT_EQ(MPT_ModemRxStateForTest(), 0u) << "the modem's reset";
        EXPECT_EQ(MPT_TxGetState(), MPT_TXS_IDLE);
        EXPECT_NE(TRK_GetPacedSignalling()->end, nullptr);  // cleared in the "CP task" only
        EXPECT_EQ(TakeCp(true).calls, 1u);
        EXPECT_EQ(TRK_GetPacedSignalling()->end, nullptr);
        TRK_SetCallPhase(0);
    });
}

// ---- hardware condition ("CP task")

TEST_F(MptDispatch, HardwareConditionReachesTheApplicationUnlessClearedWithin100Ms) {
    struct Case {
        const char* name;
        uint8_t front_end;
        int clear_after_ticks;  // -1: not cleared
        std::vector<uint16_t> pers_at_once;
        std::vector<uint16_t> cp_later;
    };
    const std::vector<Case> cases = {
        {"flag clear", 0, -1, {CP_MSG_RADIO_STATE_CLEAR}, {}},
        {"flag set, cleared after 50 ms", 1, 5, {}, {}},
        {"flag set, not cleared", 1, -1, {}, {CP_MSG_MPT_104B}},
    };
    OnStartedStack([&] {
        for (const Case& c : cases) {
            IOTXRX_SetFrontEndFlagForTest(c.front_end);
            MPT_OnHwConditionRaised();
            EXPECT_EQ(TakePers(), c.pers_at_once) << c.name;
            if (c.clear_after_ticks >= 0) {
                cyg_thread_delay(c.clear_after_ticks);
                MPT_OnHwConditionCleared();
            }
            cyg_thread_delay(15);
            EXPECT_EQ(TakeCp().numbers, c.cp_later) << c.name;
            EXPECT_TRUE(TakePers().empty()) << c.name;
        }
        MPT_DeleteHwNotifyTimer();
        IOTXRX_SetFrontEndFlagForTest(1);
    });
}

TEST_F(MptDispatch, TimerEventsReachTheMptTask) {
    OnStartedStack([] {
        MPT_StartDwellTimer(5);
        MPT_PostTimerEvent(18);
        std::vector<uint16_t> numbers;
        drvtest::TakeMessages(OS_TASK_MPT, [&](OS_Message* m) {
            numbers.push_back(m->number);
            MPT_TaskHandleMessage(m);
        });
        EXPECT_EQ(numbers, std::vector<uint16_t>{MPT_MSG_TIMER_EVENT});
        EXPECT_EQ(MPT_GetDwellRecord()->timer.get(), nullptr) << "event 18 deletes the dwell timer";
    });
}

}  // namespace

}  // namespace mpt_dispatch_test
