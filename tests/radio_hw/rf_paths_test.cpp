// The receive and transmit path sequencers, the RF control module's keying,
// users and reduced-power hold, the power-row entry points and the
// transceiver controller, on the board models (FPGA sequencer timing, DSP)
// with the "IO_HI task" and "CP task" queues run by the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rf_seq_support.h"
#include "system/os_time.h"

namespace rf_paths_test {

namespace {

using namespace rftest;
using namespace seqtest;

// Counts the whole bank write log of the FPGA model with no filter for receive banks. A test
// clears the log first, so a count of zero then means that nothing at all was loaded.
size_t RxBankWrites() { return plat::Fpga().bank_writes().size(); }

// ---------------------------------------------------------------- receive path

TEST(RfPaths, ReceiveOnTwiceLoadsOnceAndRunsAgain) {
    const Result r = OnRadio([] {
        StartRadio();
        IOTXRX_SequenceObject* a = RxObject();
        // A post queues the request and Settle lets it run to its end. Record adds the answer to
        // g_seen as object, kind and reason. Kind 3 with reason 0 is the normal answer to a
        // receive on.
        IOTXRX_PostSequence(a, Record);
        Settle();
        EXPECT_EQ(g_seen, (std::vector<Seen>{{a, 3, 0}}));
        EXPECT_EQ(plat::Fpga().rx_state(), 2u);
        EXPECT_EQ(IOTXRX_CurrentRxObjectPtr(), a);
        plat::Fpga().ClearBankWrites();
        // The object is still the current one and has not changed since its load, so the second
        // request goes through the receiver sequence again but skips the bank load. The answer is
        // the same as the first time.
        IOTXRX_PostSequence(a, Record);
        Settle();
        EXPECT_EQ(g_seen, (std::vector<Seen>{{a, 3, 0}, {a, 3, 0}}));
        EXPECT_EQ(RxBankWrites(), 0u);  // current and clean: nothing loaded
        IOTXRX_PathState s{};
        IOTXRX_GetPathStateForTest(&s);
        // The counter reaches 2 because the second request really ran a sequence. An answer given
        // without asking the FPGA would have left it at 1.
        EXPECT_EQ(s.rx_completions[IOTXRX_RX_DONE_ON], 2u);
        EXPECT_EQ(s.rx_busy, 0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RfPaths, RedundantAndRefusedReceiveRequests) {
    const Result r = OnRadio([] {
        StartRadio();
        IOTXRX_SequenceObject* a = RxObject();
        IOTXRX_SequenceObject* m = RxObject(kHz + 25000);
        // Four requests that end without a receiver sequence, told apart by kind and reason. An
        // off on an idle path is redundant and gives 6 with reason 4, while the requests that
        // cannot be used at all give kind 9.
        IOTXRX_PostRxOff(a, Record);  // idle already
        IOTXRX_PostSequence(nullptr, Record);
        // An object made without a record is still a real pool object, so it passes the null check
        // that answers reason 1 and is turned away later with reason 7.
        IOTXRX_SequenceObject* zero = IOTXRX_CreateRxObject(nullptr);
        IOTXRX_PostSequence(zero, Record);
        Settle();
        EXPECT_EQ(g_seen, (std::vector<Seen>{{a, 6, 4}, {nullptr, 9, 1}, {zero, 9, 7}}));
        g_seen.clear();
        IOTXRX_PostSequence(a, Record);
        Settle();
        // Receiving is on but m was not put into measurement, so its off is redundant. It gets the
        // same 6 and 4 as a receive off on an idle path.
        IOTXRX_PostMeasureOff(m, Record);  // measurement not on
        Settle();
        EXPECT_EQ(g_seen, (std::vector<Seen>{{a, 3, 0}, {m, 6, 4}}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RfPaths, ReceiveOnRefusedWhileMeasuringResumesAfterMeasurementOff) {
    const Result r = OnRadio([] {
        StartRadio();
        IOTXRX_SequenceObject* a = RxObject();
        IOTXRX_SequenceObject* m = RxObject(kHz + 25000);
        // Measurement on makes m the current receive object. The receive on for a then has to be
        // refused with reason 5, because running it would replace m during the measurement.
        IOTXRX_PostMeasureOn(m, Record);
        Settle();
        EXPECT_EQ(IOTXRX_CurrentRxObjectPtr(), m);
        IOTXRX_PostSequence(a, Record);
        Settle();
        EXPECT_EQ(g_seen, (std::vector<Seen>{{m, 3, 0}, {a, 6, 5}}));
        // The refused request still set receive-on: measurement off leads
        // back to receiving with the receive object loaded again.
        IOTXRX_PathState s{};
        IOTXRX_GetPathStateForTest(&s);
        EXPECT_EQ(s.rx_on, 1);
        g_seen.clear();
        IOTXRX_PostMeasureOff(m, Record);
        Settle();
        // The list holds m's completion alone: the path goes back to a by itself and tells nobody
        // about it. The kind is 3 and not 0 because the path ends up receiving, not off.
        EXPECT_EQ(g_seen, (std::vector<Seen>{{m, 3, 0}}));
        EXPECT_EQ(IOTXRX_CurrentRxObjectPtr(), a);
        EXPECT_EQ(plat::Fpga().rx_state(), 2u);
        IOTXRX_GetPathStateForTest(&s);
        EXPECT_EQ(s.rx_mode, 1u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// In RF mode 1 (DMR) the mode change loads the receive object and the
// FPGA's receiver sequencing is off: a receive on (the DMR tune's last step)
// and a receive off complete at once instead of being refused and leaving
// the path busy; back in RF mode 0 the FPGA runs the receiver again.
TEST(RfPaths, ReceiveRequestsInADigitalRfModeCompleteAtOnce) {
    const Result r = OnRadio([] {
        StartRadio();
        IOTXRX_SequenceObject* a = RxObject();
        IOTXRX_SequenceObject* t = TxObject();
        // The fields are the RF mode, the transmit object, the receive object and an optional
        // callback for the result.
        const IOTXRX_Request dmr{1, t, a, nullptr};
        ASSERT_EQ(IOTXRX_RunRequest(&dmr), 0u);
        ASSERT_EQ(FPGA_GetRfMode(), 1u);
        // The state is read after the mode change, so the later comparison holds whatever that
        // change left behind and a difference could come from the receive requests alone.
        const uint32_t rx_state = plat::Fpga().rx_state();
        IOTXRX_PostSequence(a, Record);
        Settle();
        // The off is answered with kind 0 straight away, and the next on with kind 3. The path
        // keeps track of the requested state although no FPGA sequence confirms it.
        IOTXRX_PostRxOff(a, Record);
        Settle();
        IOTXRX_PostSequence(a, Record);
        Settle();
        EXPECT_EQ(g_seen, (std::vector<Seen>{{a, 3, 0}, {a, 0, 0}, {a, 3, 0}}));
        EXPECT_EQ(plat::Fpga().rx_state(), rx_state);  // the FPGA was not asked
        IOTXRX_PathState s{};
        IOTXRX_GetPathStateForTest(&s);
        EXPECT_EQ(s.rx_busy, 0);
        g_seen.clear();
        // Returning to mode 0 takes null objects. The same post that was answered at once in mode
        // 1 now has to bring the FPGA model to receiver state 2, which shows that the shortcut
        // depends on the mode and not on the object.
        const IOTXRX_Request idle{0, nullptr, nullptr, nullptr};
        ASSERT_EQ(IOTXRX_RunRequest(&idle), 0u);
        IOTXRX_PostSequence(a, Record);
        Settle();
        EXPECT_EQ(g_seen, (std::vector<Seen>{{a, 3, 0}}));
        EXPECT_EQ(plat::Fpga().rx_state(), 2u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// In RF mode 1 the DSP keys the transmitter for its bursts: the host's
// prepare, ready, key and off steps complete at once as the state they asked
// for (a DMR voice transmission's transmitter machine follows them), the path
// is free after each, and the FPGA's keying is left alone.
TEST(RfPaths, TransmitRequestsInADigitalRfModeCompleteAtOnce) {
    const Result r = OnRadio([] {
        StartRadio();
        IOTXRX_SequenceObject* a = RxObject();
        IOTXRX_SequenceObject* t = TxObject();
        const IOTXRX_Request dmr{1, t, a, nullptr};
        ASSERT_EQ(IOTXRX_RunRequest(&dmr), 0u);
        ASSERT_EQ(FPGA_GetRfMode(), 1u);
        // Taken after the switch to mode 1, as the reference for checking that the four transmit
        // steps leave the FPGA's keying untouched.
        const uint32_t tx_state = plat::Fpga().tx_state();
        // A Settle follows every post, so each step is answered on its own. Without it the key
        // could absorb a ready that is still running, and the list would be shorter or hold other
        // kinds.
        IOTXRX_PostTxPrepare(t, Record);
        Settle();
        IOTXRX_PostTxReady(t, Record);
        Settle();
        IOTXRX_PostTxKey(t, Record);
        Settle();
        IOTXRX_PostTxOff(t, Record);
        Settle();
        // Prepare and ready both report kind 3, key reports 5 and off reports 0. A caller cannot
        // tell prepare from ready by the answer alone.
        EXPECT_EQ(g_seen, (std::vector<Seen>{{t, 3, 0}, {t, 3, 0}, {t, 5, 0}, {t, 0, 0}}));
        EXPECT_EQ(plat::Fpga().tx_state(), tx_state);  // the FPGA was not asked
        IOTXRX_PathState s{};
        IOTXRX_GetPathStateForTest(&s);
        EXPECT_EQ(s.tx_busy, 0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RfPaths, ThreeQuickRequestsSupersedeTheWaitingOne) {
    const Result r = OnRadio([] {
        StartRadio();
        IOTXRX_SequenceObject* a = RxObject();
        IOTXRX_SequenceObject* b = RxObject(kHz + 12500);
        IOTXRX_SequenceObject* c = RxObject(kHz + 25000);
        // Three posts with no Settle between them: a starts, b has to wait, and c takes b's place
        // because the path keeps one waiting request.
        IOTXRX_PostSequence(a, Record);
        IOTXRX_PostSequence(b, Record);
        IOTXRX_PostSequence(c, Record);
        // This runs the queued calls without waiting for a's FPGA sequence to finish. So b's
        // answer, 7 with reason 5, arrives before a has completed, and b's owner is told that its
        // request will not run.
        RunCalls(OS_TASK_IO_HI);
        EXPECT_EQ(g_seen, (std::vector<Seen>{{b, 7, 5}}));
        Settle();
        EXPECT_EQ(g_seen, (std::vector<Seen>{{b, 7, 5}, {a, 3, 0}, {c, 3, 0}}));
        EXPECT_EQ(IOTXRX_CurrentRxObjectPtr(), c);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RfPaths, PoolsHoldTenObjectsEach) {
    const Result r = OnRadio([] {
        std::vector<IOTXRX_SequenceObject*> made;
        // The loop empties the receive pool. Pool objects can be made before the radio is started,
        // which is why StartRadio is not called here.
        for (uint32_t i = 0; i < IOTXRX_POOL_OBJECTS; ++i) made.push_back(IOTXRX_CreateRxObject(nullptr));
        for (IOTXRX_SequenceObject* o : made) EXPECT_NE(o, nullptr);
        EXPECT_EQ(IOTXRX_CreateRxObject(nullptr), nullptr);
        EXPECT_NE(IOTXRX_CreateTxObject(nullptr), nullptr);  // the other pool
        // Deleting makes the pointer invalid at once. The slot is then the one free place in the
        // pool, so the next create must return the same address. An old pointer kept after a
        // delete would therefore pass as valid again and refer to the new owner's object.
        IOTXRX_DeleteObject(made[4]);
        EXPECT_FALSE(IOTXRX_ObjectValid(made[4]));
        EXPECT_EQ(IOTXRX_CreateRxObject(nullptr), made[4]);
        // A pointer that is not a pool object is invalid, not read.
        uint32_t fake = IOTXRX_OBJECT_MAGIC;
        // The fake word holds the right magic value and still fails, so validity rests on the
        // address lying in a pool and not on the contents found there.
        EXPECT_FALSE(IOTXRX_ObjectValid(reinterpret_cast<IOTXRX_SequenceObject*>(&fake)));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(RfPaths, RestartReportMakesTheNextRequestStartWithAnOff) {
    const Result r = OnRadio([] {
        StartRadio();
        IOTXRX_SequenceObject* a = RxObject();
        IOTXRX_PostSequence(a, Record);
        Settle();
        // The restart report is fed in directly, as if the receiver had asked for it, while the
        // path is on and idle.
        IOTXRX_RxStatusCompletion(IOTXRX_RX_DONE_RESTART);
        g_seen.clear();
        IOTXRX_PostSequence(a, Record);
        // The longer wait covers two sequences, the added off and then the on that was asked for.
        Settle(100);
        IOTXRX_PathState s{};
        IOTXRX_GetPathStateForTest(&s);
        // The off shows up in the completion counter but not in g_seen, so the caller gets one
        // answer for its one request. The flag that asked for the off is cleared afterwards.
        EXPECT_EQ(s.rx_completions[IOTXRX_RX_DONE_OFF], 1u);
        EXPECT_EQ(g_seen, (std::vector<Seen>{{a, 3, 0}}));
        EXPECT_EQ(s.restart_first, 0);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- transmit path

TEST(RfPaths, KeyWhileReadyRunsAbsorbsTheReadyRequest) {
    const Result r = OnRadio([] {
        StartRadio();
        IOTXRX_SequenceObject* t = TxObject();
        IOTXRX_PostTxReady(t, Record);
        // The key is posted while the ready step has not finished. Instead of waiting behind it or
        // being refused, it takes the ready request over. The ready's owner hears 4 with reason 0
        // at once, and the sequence goes on to keyed and reports 5.
        IOTXRX_PostTxKey(t, Record);
        RunCalls(OS_TASK_IO_HI);
        ASSERT_FALSE(g_seen.empty());
        EXPECT_EQ(g_seen[0], (Seen{t, 4, 0}));
        Settle();
        EXPECT_EQ(g_seen, (std::vector<Seen>{{t, 4, 0}, {t, 5, 0}}));
        EXPECT_EQ(plat::Fpga().tx_state(), 2u);
        EXPECT_EQ(IOTXRX_TxPathKeyed(), 1);
        EXPECT_NE(IOTXRX_LastKeyTime(), 0u);
        EXPECT_EQ(IOTXRX_LimiterRampedForTest(), 1u);  // the limiter's step, 2 ms after keyed

        // Another object while this one is in force.
        IOTXRX_SequenceObject* other = TxObject(kHz + 12500);
        g_seen.clear();
        // While t is in force, a request for another object is refused with 8 and 8, and that goes
        // for an off too. The transmitter has to be switched off with the object that keyed it.
        IOTXRX_PostTxReady(other, Record);
        IOTXRX_PostTxOff(other, Record);
        Settle();
        EXPECT_EQ(g_seen, (std::vector<Seen>{{other, 8, 8}, {other, 8, 8}}));
        EXPECT_EQ(IOTXRX_LastKeyTime(), 0u);  // cleared by the posts

        g_seen.clear();
        // The off with the right object is accepted although the refused posts came in between. It
        // brings the FPGA to transmitter state 1 and clears the limiter that was ramped after
        // keying.
        IOTXRX_PostTxOff(t, Record);
        Settle();
        EXPECT_EQ(g_seen, (std::vector<Seen>{{t, 0, 0}}));
        EXPECT_EQ(plat::Fpga().tx_state(), 1u);
        EXPECT_EQ(IOTXRX_LimiterClearedForTest(), 1u);
        g_seen.clear();
        // A second off finds no object in force and is answered as redundant, kind 6 with reason
        // 7. The receive path gives reason 4 for the same situation.
        IOTXRX_PostTxOff(t, Record);  // nothing in force
        Settle();
        EXPECT_EQ(g_seen, (std::vector<Seen>{{t, 6, 7}}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RfPaths, TransmitRequestsRefusedBeforeStartOrWithoutFrequency) {
    const Result r = OnRadio([] {
        IOTXRX_SequenceObject* t = TxObject();
        // The list checked at the end has no entry for this post, so nobody may wait for the
        // answer to a request made before the start.
        IOTXRX_PostTxPrepare(t, Record);  // path not started
        Settle(0);
        StartRadio();
        // A frequency of 0 is refused with reason 10 on the transmit path. The null object gets 9
        // and 1, as it does on the receive path.
        IOTXRX_SequenceObject* zero = TxObject(0);
        IOTXRX_PostTxPrepare(zero, Record);
        IOTXRX_PostTxKey(nullptr, Record);
        Settle(0);
        EXPECT_EQ(g_seen, (std::vector<Seen>{{zero, 9, 10}, {nullptr, 9, 1}}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- keying

TEST(RfKeying, FreshStartEnablesKeyingAndAKindZeroKeyKeys) {
    const Result r = OnRadio([] {
        // The reset has to come before the start, so that the start itself must enable keying and
        // clear the external hold. Otherwise a state left by an earlier test could make the checks
        // pass.
        IOTXRX_ControlResetForTest();  // no user set yet, as at power-on
        StartRadio();
        EXPECT_EQ(FPGA_TxKeyingEnabled, 1);
        EXPECT_EQ(FPGA_GetRfMode(), 0u);
        EXPECT_EQ(FPGA_TxHoldReasons() & FPGA_HOLD_EXTERNAL, 0u);
        IOTXRX_SequenceObject* t = TxObject();
        // The key is posted without a prepare or ready before it, and the path still goes all the
        // way to keyed. An external hold left over from the start would stop it here.
        IOTXRX_PostTxKey(t, Record);
        Settle();
        EXPECT_EQ(g_seen, (std::vector<Seen>{{t, 5, 0}}));
        EXPECT_EQ(plat::Fpga().tx_state(), 2u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RfKeying, KeyAndDekeyOperationsSendTheirDspRequests) {
    const Result r = OnRadio([] {
        StartRadio();
        // Clearing the log drops the requests sent while the radio started, so the list below
        // comes from the key and dekey calls.
        Dsp().ClearLog();
        EXPECT_EQ(IOTXRX_KeyTransmitter(), 1u);
        IOTXRX_PowerState p{};
        IOTXRX_GetPowerStateForTest(&p);
        EXPECT_EQ(p.restore_mode, 1u);
        EXPECT_EQ(IOTXRX_DekeyTransmitter(), 2u);
        IOTXRX_GetPowerStateForTest(&p);
        EXPECT_EQ(p.restore_mode, 2u);
        std::vector<uint16_t> ids;
        // Other requests may be logged in between, so four ids are picked out and their order is
        // checked. Swapping any two of them would fail the comparison.
        for (const auto& q : Dsp().requests()) {
            if (q.id == 4 || q.id == 5 || q.id == 67 || q.id == 74) ids.push_back(q.id);
        }
        EXPECT_EQ(ids, (std::vector<uint16_t>{4, 74, 67, 5}));
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RfKeying, TransmitUsersHoldTheTransmitter) {
    const Result r = OnRadio([] {
        StartRadio();
        uint8_t a = IOTXRX_NO_USER, b = IOTXRX_NO_USER, none = IOTXRX_NO_USER;
        // A take writes the slot number through the pointer, and IOTXRX_NO_USER stands for having
        // no slot. Two users get different slots, and the external hold is on while at least one
        // of them remains.
        IOTXRX_TakeTxUser(&a);
        IOTXRX_TakeTxUser(&b);
        EXPECT_NE(a, b);
        EXPECT_NE(FPGA_TxHoldReasons() & FPGA_HOLD_EXTERNAL, 0u);
        IOTXRX_ReleaseTxUser(&none, 1);  // no slot: nothing, not even the prepare hold
        EXPECT_EQ(FPGA_TxHoldReasons() & FPGA_HOLD_PREPARE, 0u);
        // The release sets the caller's variable back to IOTXRX_NO_USER, so releasing it again is
        // harmless. The hold stays because b still has its slot.
        IOTXRX_ReleaseTxUser(&a, 0);
        EXPECT_EQ(a, IOTXRX_NO_USER);
        EXPECT_NE(FPGA_TxHoldReasons() & FPGA_HOLD_EXTERNAL, 0u);
        // The last release clears the external hold. Its second argument of 1 also sets the
        // prepare hold, which the release of a with 0 did not need.
        IOTXRX_ReleaseTxUser(&b, 1);
        EXPECT_EQ(FPGA_TxHoldReasons() & FPGA_HOLD_EXTERNAL, 0u);
        EXPECT_NE(FPGA_TxHoldReasons() & FPGA_HOLD_PREPARE, 0u);

        // All 32 taken: the off wait fails at once, without polling.
        uint8_t users[IOTXRX_TX_USERS];
        for (uint8_t& u : users) {
            u = IOTXRX_NO_USER;
            IOTXRX_TakeTxUser(&u);
            EXPECT_NE(u, IOTXRX_NO_USER);
        }
        uint8_t extra = IOTXRX_NO_USER;
        // A full table is not reported by a return value here. The caller sees it from the
        // variable, which still reads IOTXRX_NO_USER.
        IOTXRX_TakeTxUser(&extra);
        EXPECT_EQ(extra, IOTXRX_NO_USER);
        const uint64_t before = OS_GetTimeUs();
        EXPECT_FALSE(IOTXRX_WaitTxOff());
        // Less than 1000 us means that not even one 1 ms poll interval went by.
        EXPECT_LT(OS_GetTimeUs() - before, 1000u);
        for (uint8_t& u : users) IOTXRX_ReleaseTxUser(&u, 0);
        EXPECT_TRUE(IOTXRX_WaitTxOff());
        // A keyed transmitter does not read off: 50 polls 1 ms apart.
        IOTXRX_SequenceObject* t = TxObject();
        IOTXRX_PostTxKey(t, Record);
        Settle();
        ASSERT_EQ(plat::Fpga().tx_state(), 2u);
        const uint64_t start = OS_GetTimeUs();
        EXPECT_FALSE(IOTXRX_WaitTxOff());
        // Fifty polls have 49 gaps of 1 ms between them, so the lower limit is 49000 us and not
        // 50000.
        EXPECT_GE(OS_GetTimeUs() - start, 49000u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RfKeying, RekeyOnlyWhileAKeyRequestIsInForce) {
    const Result r = OnRadio([] {
        StartRadio();
        IOTXRX_SequenceObject* t = TxObject();
        IOTXRX_PostTxReady(t, Record);
        Settle();
        // With a ready in force there is nothing to key again, so the call queues nothing:
        // RunCalls finds 0 calls and the pending flag stays clear.
        IOTXRX_RekeyTransmitter(1);
        EXPECT_EQ(RunCalls(OS_TASK_IO_HI), 0u);
        IOTXRX_ControlState c{};
        IOTXRX_GetControlStateForTest(&c);
        EXPECT_EQ(c.rekey_pending, 0);

        IOTXRX_PostTxKey(t, Record);
        Settle();
        EXPECT_EQ(plat::Fpga().tx_state(), 2u);
        // The flag is set at the call and cleared when the transmitter has been keyed again, so a
        // caller can see the gap in between.
        IOTXRX_RekeyTransmitter(0);
        IOTXRX_GetControlStateForTest(&c);
        EXPECT_EQ(c.rekey_pending, 1);
        Settle(100);
        IOTXRX_GetControlStateForTest(&c);
        EXPECT_EQ(c.rekey_pending, 0);
        // The required kind numbers the requests and not the answers: a key is 4 here, while its
        // completion is reported to the callback as 5.
        EXPECT_EQ(IOTXRX_TxRequiredKind(), 4u);  // keyed again
        EXPECT_EQ(plat::Fpga().tx_state(), 2u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RfKeying, HoldExpiryWithResumeWantedAfterAnOffRestoresTheFullCap) {
    const Result r = OnRadio([] {
        StartRadio();
        IOTXRX_SequenceObject* t = TxObject();
        IOTXRX_PostTxKey(t, Record);
        Settle();
        // The hold lowers the cap to 2 and keeps the frequency of the object in force, which is
        // checked below as kHz.
        EXPECT_EQ(IOTXRX_HoldTxFrequency(2, 1), 1);
        EXPECT_EQ(IOTXRX_GetPowerCap(), 2u);
        IOTXRX_RekeyTransmitter(1);
        Settle(100);
        IOTXRX_ControlState c{};
        IOTXRX_GetControlStateForTest(&c);
        EXPECT_EQ(c.resume_wanted, 1);
        EXPECT_EQ(c.hold_frequency, kHz);
        IOTXRX_PostTxOff(t, Record);
        Settle();
        IOTXRX_GetControlStateForTest(&c);
        EXPECT_EQ(c.hold_timer, 1);  // the timer still runs: no resume yet
        EXPECT_EQ(IOTXRX_GetPowerCap(), 2u);
        // The full hold time is waited out once more although part of it has gone by, so the timer
        // is certain to have expired. The expiry clears the hold and the wish to resume and puts
        // the cap back to 5.
        Settle(IOTXRX_HOLD_MS);
        IOTXRX_GetControlStateForTest(&c);
        EXPECT_EQ(c.hold_timer, 0);
        EXPECT_EQ(c.held, 0);
        EXPECT_EQ(c.resume_wanted, 0);
        EXPECT_EQ(IOTXRX_GetPowerCap(), 5u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(RfKeying, HeldCapEndsOnlyForAnotherFrequency) {
    const Result r = OnRadio([] {
        StartRadio();
        HoldAtReducedPower(2, kHz);
        IOTXRX_ControlState c{};
        IOTXRX_GetControlStateForTest(&c);
        EXPECT_EQ(c.held, 1);
        // No object was in force at the hold: the remembered frequency is 0.
        EXPECT_FALSE(IOTXRX_CheckFrequencyHold(0));
        // True means that this call ended the hold, not simply that the frequency differs. The
        // next check uses yet another frequency and gets false because there is no hold left to
        // end.
        EXPECT_TRUE(IOTXRX_CheckFrequencyHold(kHz));
        EXPECT_FALSE(IOTXRX_CheckFrequencyHold(kHz + 1));  // no longer held
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- entry points

TEST(RfEntryPoints, ReceiveFlagsAndSwitchByteAreWrittenLiveIntoTheCurrentObject) {
    const Result r = OnRadio([] {
        StartRadio();
        // The live setters need a current receive object to write into. Without one they answer
        // false and the switch byte reads 0.
        EXPECT_FALSE(IOTXRX_SpurFlagOn());  // no current receive object
        EXPECT_FALSE(IOTXRX_SetRxSwitchByte(7));
        EXPECT_EQ(IOTXRX_GetRxSwitchByte(), 0u);
        IOTXRX_SequenceObject* a = RxObject();
        IOTXRX_PostSequence(a, Record);
        Settle();
        uint32_t bank = 0;
        ASSERT_EQ(FPGA_RxSlotBank(FPGA_RxActiveSlot(), &bank), 1u);
        EXPECT_TRUE(IOTXRX_SpurFlagOn());
        EXPECT_TRUE(IOTXRX_SecondFlagOn());
        EXPECT_TRUE(IOTXRX_SetRxSwitchByte(0x5A));
        // Word 14 carries the switch byte in bits 0-7, the second flag in bit 16 and the spur flag
        // in bit 18. With both flags on and a byte of 0x5A these bits together give 0x5005A.
        const uint32_t live = plat::Fpga().bank(bank, 14);
        EXPECT_EQ(live >> 18 & 1, 1u);
        EXPECT_EQ(live >> 16 & 1, 1u);
        EXPECT_EQ(live & 0xFF, 0x5Au);
        EXPECT_EQ(IOTXRX_ObjectRxImage(a)->word[14], live);  // the next load keeps them
        EXPECT_EQ(IOTXRX_ObjectRxRecord(a)->spur, 1);
        EXPECT_EQ(IOTXRX_GetRxSwitchByte(), 0x5Au);
        EXPECT_TRUE(IOTXRX_SpurFlagOff());
        EXPECT_EQ(plat::Fpga().bank(bank, 14) >> 18 & 1, 0u);
        // A new divider rebuilds the profile and marks the object for a load.
        EXPECT_EQ(IOTXRX_SetRxSynth(64), 0u);
        EXPECT_EQ(IOTXRX_SetRxSynth(15), 1u);
        EXPECT_EQ(IOTXRX_GetRxDivider(), 15u);
        plat::Fpga().ClearBankWrites();
        EXPECT_EQ(IOTXRX_LoadRxObject(a), 1u);
        EXPECT_FALSE(plat::Fpga().bank_writes().empty());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The callback captures nothing and hands its result over through this global. The value 99 means
// that it has not been called yet.
uint32_t g_pulse_result = 99;

TEST(RfEntryPoints, PulseOutputsEndAfterSixtyMilliseconds) {
    const Result r = OnRadio([] {
        StartRadio();
        ASSERT_TRUE(IOTXRX_HasRfClass2());  // the factory board
        g_pulse_result = 99;
        EXPECT_TRUE(IOTXRX_PulseOutputs(500, [](uint32_t ok) { g_pulse_result = ok; }));
        EXPECT_EQ(FPGA_GetAnalogControl(10), 500u);
        EXPECT_EQ(FPGA_GetAnalogControl(9), 0u);  // 1023, then 0
        // The two waits of 40 ms lie on either side of the 60 ms pulse: at 40 ms the callback has
        // not run, and at 80 ms it has reported 1 and output 10 is back at 0.
        Settle(40);
        EXPECT_EQ(g_pulse_result, 99u);
        Settle(40);
        EXPECT_EQ(g_pulse_result, 1u);
        EXPECT_EQ(FPGA_GetAnalogControl(10), 0u);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// ---------------------------------------------------------------- power rows

TEST(RfRows, LevelsAboveFiveAreRefusedByTheRowEntries) {
    const Result r = OnRadio([] {
        StartRadio();
        IOTXRX_InitController();
        IOTXRX_SequenceObject* t = IOTXRX_GetState();
        IOTXRX_SetTxFrequency(kHz);
        Settle(0);
        EXPECT_EQ(IOTXRX_SetTxPowerEntry1(77, t), 1u);  // level 0: a valid row
        EXPECT_EQ(IOTXRX_GetTxPowerEntry1(t), 77);
        // The raw setter stores 7 unchanged in the object. The row tables have six entries, 0 to
        // 5, so the row functions have to check the level themselves before using it as an index.
        IOTXRX_SetTxPowerRaw(7);
        Settle(0);
        ASSERT_EQ(IOTXRX_TxObjectPower(t), 7u);
        IOTXRX_PowerState before{};
        IOTXRX_GetPowerStateForTest(&before);
        // Saved as the last valid row next to the refused level, to show below that a write for
        // level 7 did not land on it.
        const uint16_t level5 = IOTXRX_ObjectLevels(t)->level[5];
        plat::Fpga().ClearBankWrites();
        EXPECT_EQ(IOTXRX_SetTxPowerEntry1(1, t), 0u);
        EXPECT_EQ(IOTXRX_SetTxPowerEntry2(2, t), 0u);
        EXPECT_EQ(IOTXRX_SetTxPowerTrim3(3, t), 0u);
        EXPECT_EQ(IOTXRX_SetTxPowerRow(IOTXRX_DefaultRamp(0), 0, t), 0u);
        // The same getter returned 77 at level 0. Here 0 means that there is no such row, so a
        // caller cannot tell it from a row that really holds 0.
        EXPECT_EQ(IOTXRX_GetTxPowerEntry1(t), 0);
        EXPECT_EQ(IOTXRX_GetTxPowerEntry2(t), 0);
        EXPECT_EQ(IOTXRX_GetTxPowerTrim3(t), 0);
        IOTXRX_PowerState after{};
        IOTXRX_GetPowerStateForTest(&after);
        EXPECT_EQ(std::vector<uint8_t>(after.a, after.a + 6), std::vector<uint8_t>(before.a, before.a + 6));
        EXPECT_EQ(std::vector<uint8_t>(after.b, after.b + 6), std::vector<uint8_t>(before.b, before.b + 6));
        EXPECT_EQ(IOTXRX_ObjectLevels(t)->level[5], level5);
        EXPECT_TRUE(plat::Fpga().bank_writes().empty());
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

}  // namespace

}  // namespace rf_paths_test
