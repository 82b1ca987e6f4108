// The signalling-channel adapter: the transmit buffer and its four-word
// feeding, the claim through the owner, the hooks' states and forwarding,
// the 0x1008 completion message and the kind-2 transmit request.
#include "callproc/core/cp_sig_adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/driver_support.h"
#include "signalling/codeword/sig_owner.h"
#include "signalling/modem_recorder.h"
#include "signalling/tx_recorder.h"
#include "system/be_bytes.h"
#include "system/os_task.h"

namespace cp_sig_adapter_test {

namespace {

using drvtest::OnBoard;

// Shared trace of client calls, one letter per call in call order. It is a global because the
// slots are plain function pointers and have no context of their own to write to.
std::string g_client;
uint16_t g_rx_word;
// The words pointer stays null until Client() points it at g_rx_word, so Client() has to run
// before received words are delivered.
SIG_RxBuffer g_rx = {0, 1, nullptr};

// The letter is a template argument so that each slot gets a distinct function with the same plain
// signature.
template <char C>
void Slot() { g_client += C; }

// Every client slot set: each records its slot as a letter ('a' + slot).
SIG_OwnerOps Client() {
    SIG_OwnerOps ops;
    ops.onTxDataWanted = Slot<'a'>;
    ops.onTxEnded = Slot<'b'>;
    // This slot takes a pointer argument, so Slot cannot serve it; the unary plus turns the lambda
    // into an ordinary function pointer.
    ops.onRxWords = +[](uint16_t*) { g_client += 'c'; };
    g_rx.words = &g_rx_word;
    // Slot 3 is a data pointer and not a hook, so the letter 'd' never appears in a trace.
    ops.rxBuffer = &g_rx;
    ops.onTxReady = Slot<'e'>;
    ops.onTxStop = Slot<'f'>;
    ops.spare6 = Slot<'g'>;
    ops.onRxArmed = Slot<'h'>;
    ops.onModemOff = Slot<'i'>;
    ops.spare9 = Slot<'j'>;
    ops.onRxComplete = Slot<'k'>;
    return ops;
}

// Every test that uses the owner, the adapter or the modem recorder starts here, because their
// state and the trace are global and would otherwise carry over from the test before.
void Fresh() {
    SIG_OwnerResetForTest();
    CP_SigAdapterResetForTest();
    modemrec::Install();
    g_client.clear();
}

// Copies the loaded buffer so it can be compared by value. A null buffer gives an empty vector,
// which is how a test sees that the buffer has been forgotten.
std::vector<uint16_t> Loaded() {
    uint32_t length = 0;
    const uint16_t* b = CP_SigGetTxBuffer(&length, nullptr);
    return b ? std::vector<uint16_t>(b, b + length) : std::vector<uint16_t>{};
}

TEST(CpSigAdapter, OddTransmitIsPaddedAndFedAtOnce) {
    const auto r = OnBoard([] {
        Fresh();
        modemrec::S().option = 0x1234;
        const uint8_t data[] = {0xA1, 0xB2, 0xC3};
        CP_SigLoadTxBuffer(data, sizeof data);
        // Three bytes make two data words, high byte first: A1 B2 becomes 0xA1B2, and the lone C3
        // is filled up with 0x55 to 0xC355. The preamble and the recorder's option word go in
        // front, four words in all.
        EXPECT_EQ(Loaded(), (std::vector<uint16_t>{0xAAAA, 0x1234, 0xA1B2, 0xC355}));
        CP_SigStartTx();
        // Four words fit in the first feeding, so no separate send step is recorded.
        EXPECT_EQ(modemrec::Take(), "params2:4 enterTx ");
        EXPECT_EQ(modemrec::S().sent, Loaded());
        EXPECT_EQ(CP_SigGetState(), CP_SIG_TRANSMITTING);
        modemrec::Remove();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CpSigAdapter, TwentyWordsGoFourAtATimeThenTheClientIsAskedForMore) {
    const auto r = OnBoard([] {
        Fresh();
        const SIG_OwnerOps client = Client();
        ASSERT_EQ(CP_ClaimSignallingChannel(3, &client), 3u);
        // 36 bytes are 18 data words; with the two leading words the buffer holds 20, which is
        // five feedings of four.
        std::vector<uint8_t> data(36);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
        CP_SigLoadTxBuffer(data.data(), static_cast<uint32_t>(data.size()));
        ASSERT_EQ(Loaded().size(), 20u);
        CP_SigStartTx();
        // The start has already fed words 1 to 4, so four requests carry the remaining 16 and
        // leave nothing over.
        for (int i = 0; i < 4; ++i) SIG_NotifyTxDataWanted();  // the modem asks through the owner
        EXPECT_EQ(modemrec::Take(), "params2:4 enterTx send:4 send:4 send:4 send:4 ");
        EXPECT_EQ(modemrec::S().sent, Loaded());
        EXPECT_EQ(g_client, "");
        // The fifth request finds the buffer empty: it goes on to the client, the state becomes
        // drained and the modem gets nothing.
        SIG_NotifyTxDataWanted();
        EXPECT_EQ(g_client, "a");
        EXPECT_EQ(CP_SigGetState(), CP_SIG_TX_DRAINED);
        EXPECT_EQ(modemrec::Take(), "");
        SIG_NotifyTxEnded();  // complete: the buffer is forgotten
        EXPECT_EQ(g_client, "ab");
        EXPECT_EQ(CP_SigGetState(), CP_SIG_TX_COMPLETE);
        EXPECT_TRUE(Loaded().empty());
        modemrec::Remove();
    });
    EXPECT_FALSE(r.fatal);
}

// The trunked network's signalling parameter is taken while no buffer is
// being sent and refused (kept as it was) while one is; the drained and
// completed states take it again.
TEST(CpSigAdapter, SignalParameterIsRefusedWhileABufferIsSent) {
    const auto r = OnBoard([] {
        Fresh();
        const SIG_OwnerOps client = Client();
        ASSERT_EQ(CP_ClaimSignallingChannel(3, &client), 3u);
        EXPECT_EQ(CP_GetSignalParameter(), 0);
        uint16_t value = 8000;
        EXPECT_TRUE(CP_SetSignalParameter(&value));
        EXPECT_EQ(CP_GetSignalParameter(), 8000);
        // Again 20 words, so 16 are still waiting after the start and the adapter is certain to be
        // transmitting when the parameter is tried.
        std::vector<uint8_t> data(36, 1);
        CP_SigLoadTxBuffer(data.data(), static_cast<uint32_t>(data.size()));
        CP_SigStartTx();
        ASSERT_EQ(CP_SigGetState(), CP_SIG_TRANSMITTING);
        value = 9000;
        EXPECT_FALSE(CP_SetSignalParameter(&value));
        EXPECT_EQ(CP_GetSignalParameter(), 8000);
        // Four requests use up the 16 waiting words; the fifth one brings the drained state.
        for (int i = 0; i < 5; ++i) SIG_NotifyTxDataWanted();
        ASSERT_EQ(CP_SigGetState(), CP_SIG_TX_DRAINED);
        EXPECT_TRUE(CP_SetSignalParameter(&value));
        EXPECT_EQ(CP_GetSignalParameter(), 9000);
        modemrec::Remove();
    });
    EXPECT_FALSE(r.fatal);
}

// The signalling audio: DMR Tier III's preparation is a flag, the MPT1327
// transmitter's handles a count that never goes below zero.
TEST(CpSigAdapter, SignalAudioAndAudioHandles) {
    const auto r = OnBoard([] {
        Fresh();
        CP_SignalAudioOn();
        EXPECT_EQ(CP_IsSignalAudioOn(), 1);
        CP_SignalAudioOff();
        EXPECT_EQ(CP_IsSignalAudioOn(), 0);
        CP_TakeAudioHandle();
        CP_TakeAudioHandle();
        EXPECT_EQ(CP_AudioHandlesHeld(), 2u);
        CP_ReleaseAudioHandle();
        CP_ReleaseAudioHandle();
        // One release more than was taken: the count must stay at zero and not wrap round.
        CP_ReleaseAudioHandle();
        EXPECT_EQ(CP_AudioHandlesHeld(), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CpSigAdapter, NothingLoadedNothingSent) {
    const auto r = OnBoard([] {
        Fresh();
        // Without a loaded buffer the start must touch neither the modem nor the state.
        CP_SigStartTx();
        EXPECT_EQ(modemrec::Take(), "");
        EXPECT_EQ(CP_SigGetState(), CP_SIG_IDLE);
        const uint8_t none[1] = {};
        CP_SigLoadTxBuffer(none, 0);  // only the preamble and the option word
        CP_SigStartTx();
        // Empty data is still a loaded buffer, so the transmitter is entered with two words.
        EXPECT_EQ(modemrec::Take(), "params2:2 enterTx ");
        modemrec::Remove();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CpSigAdapter, LongDataIsCutTo1022Words) {
    const auto r = OnBoard([] {
        Fresh();
        // 2045 bytes would need 1023 data words, the last one padded. The limit keeps 1022 words,
        // or 2044 bytes, and the two leading words bring the buffer to 1024.
        std::vector<uint8_t> data(2045, 0x11);
        CP_SigLoadTxBuffer(data.data(), static_cast<uint32_t>(data.size()));
        const auto b = Loaded();
        ASSERT_EQ(b.size(), 1024u);
        EXPECT_EQ(b.back(), 0x1111);  // a whole word: the cut leaves no pad
        modemrec::Remove();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CpSigAdapter, ClaimKeepsAnOwnerAndRoutesTheOwnersSlotsToTheClient) {
    const auto r = OnBoard([] {
        Fresh();
        const SIG_OwnerOps client = Client();
        SIG_ClaimChannel(1, nullptr);
        EXPECT_EQ(CP_ClaimSignallingChannel(3, &client), 1u);  // owned: its id, nothing changes
        EXPECT_EQ(SIG_GetChannelOwner(), 1u);
        // Channel owner 1 has no hooks. An empty trace shows that the refused claim did not
        // install the client either.
        SIG_NotifyTxEnded();
        EXPECT_EQ(g_client, "");
        SIG_ReleaseChannel(1);
        EXPECT_EQ(CP_ClaimSignallingChannel(0, &client), 0u);  // refused by the owner
        EXPECT_EQ(CP_ClaimSignallingChannel(3, &client), 3u);

        // Each owner slot: the adapter's state, the client's slot, the modem step.
        struct Case {
            void (*notify)();
            uint32_t state;
            const char* client;
            const char* modem;
        };
        // The rows share one claim and run in order, each starting from the state the previous row
        // left. Both idle rows follow a busy one, so reaching idle is a real change.
        const Case cases[] = {
            {SIG_NotifyTxReady, CP_SIG_TRANSMITTING, "e", ""},
            {SIG_CallOwnerHookA, CP_SIG_IDLE, "f", "leaveTx "},
            {SIG_NotifyRxArmed, CP_SIG_RECEIVING, "h", "enterRx "},
            {SIG_CallOwnerHookB, CP_SIG_IDLE, "i", "off "},
            {SIG_NotifyRxComplete, CP_SIG_RECEIVING, "k", "rxDone "},
        };
        for (const Case& c : cases) {
            g_client.clear();
            // Drops the steps recorded so far, so that the check below sees only this row's modem
            // step.
            modemrec::Take();
            c.notify();
            EXPECT_EQ(CP_SigGetState(), c.state) << c.client;
            EXPECT_EQ(g_client, c.client);
            EXPECT_EQ(modemrec::Take(), c.modem) << c.client;
        }
        // Received words land in the client's buffer and reach its slot 2.
        g_client.clear();
        // The received word follows the two leading bytes and is read high byte first, so BE EF is
        // stored as 0xBEEF.
        const uint8_t body[] = {0x00, 0x02, 0xBE, 0xEF};
        SIG_DeliverRxWords(const_cast<uint8_t*>(body));
        EXPECT_EQ(g_rx_word, 0xBEEF);
        EXPECT_EQ(g_client, "c");
        EXPECT_EQ(CP_SigGetState(), CP_SIG_DATA_RECEIVED);

        // The slots 6 and 9 the owner never calls still switch the outputs.
        g_client.clear();
        CP_SigHook6();
        CP_SigHook9();
        EXPECT_EQ(g_client, "gj");
        EXPECT_EQ(modemrec::Take(), "out5 out4 ");
        modemrec::Remove();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CpSigAdapter, TxStartWithoutAClientSlotStaysArmed) {
    const auto r = OnBoard([] {
        Fresh();
        // All slots are null, so there is no client hook to call when the transmitter is ready.
        // The state then stops at armed, whereas the same notification with a client slot ends in
        // transmitting.
        const SIG_OwnerOps none{};
        ASSERT_EQ(CP_ClaimSignallingChannel(3, &none), 3u);
        SIG_NotifyTxReady();
        EXPECT_EQ(CP_SigGetState(), CP_SIG_TX_ARMED);
        modemrec::Remove();
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CpSigAdapter, CompletionMessageLayout) {
    const auto r = OnBoard([] {
        CP_PostTxCompletion(0x01020304, 7);
        std::vector<uint8_t> got;
        drvtest::TakeMessages(OS_TASK_CP, [&](OS_Message* msg) {
            EXPECT_EQ(msg->number, CP_MSG_TX_COMPLETION);
            EXPECT_EQ(msg->length, 16u);
            const uint8_t* b = reinterpret_cast<const uint8_t*>(msg);
            // The body starts after the 8-byte message header, so a length of 16 leaves 8 body
            // bytes.
            got.assign(b + 8, b + 16);
        });
        ASSERT_EQ(got.size(), 8u);
        EXPECT_EQ(be::Get32(got.data()), 0x01020304u);
        EXPECT_EQ(got[4], 7);
        // Read high byte first, bits 16 to 23 of this word are body byte 5, so record type 2 in
        // bits 18 to 21 appears there as 0x08.
        EXPECT_EQ(be::Get32(got.data() + 4) >> 18 & 0xF, 2u);  // record type in bits 18..21
        // The mask 0xC3 covers the bits of that byte outside the record type; they must stay
        // clear.
        EXPECT_EQ(got[5] & 0xC3, 0);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(CpSigAdapter, Kind2RequestAndModemLevelDefault) {
    const auto r = OnBoard([] {
        txrec::Install();
        auto cb = +[](uint8_t) {};
        // The first four arguments differ from one another, so a mix-up between delay, hang time,
        // request kind and slot would show in the record.
        CP_TxRequestKind2(120, 2000, 5, 3, cb, 1);
        const CP_TxRequestRecord& q = txrec::S().last;
        EXPECT_EQ(q.request_kind, 5u);
        EXPECT_EQ(q.slot, 3);
        // The value 2 is not among the arguments: the request function sets the record type
        // itself.
        EXPECT_EQ(q.record_type, 2u);
        EXPECT_EQ(q.activity_kind, 1u);
        EXPECT_EQ(q.start_delay, 120);
        EXPECT_EQ(q.hang_time, 2000);
        EXPECT_EQ(q.key_flag, 1);
        EXPECT_EQ(q.route_flag, 0);
        EXPECT_EQ(q.report_tag, 0);
        EXPECT_EQ(txrec::S().callback, cb);
        EXPECT_EQ(txrec::S().argument, 0);
        txrec::Remove();

        uint16_t level = 0;
        // The call returns 0 here and must still leave the default level in the caller's variable.
        EXPECT_EQ(CP_ReadSigParam3602(&level), 0u);
        EXPECT_EQ(level, CP_SIG_DEFAULT_LEVEL);  // no database on this board
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace cp_sig_adapter_test
