// The RF FPGA driver against the FPGA model: banks and fields, profiles and
// their commits, hardware timers, analog controls, tuning words, start, the
// status interrupt and the transmitter and receiver sequencing.
#include <gtest/gtest.h>

#include "radio_hw/fpga_support.h"
#include "rf_support.h"
#include "system/os_msg.h"

namespace fpga_test {

namespace {

using namespace fpgatest;

// Each test passes a lambda to OnFpga, which resets the model and the driver state before the body
// runs, so no bank, hold reason or pending timer carries over between tests. The bodies call the
// driver and then check two sides: what it returned, and what reached the model as control
// registers, bank contents, logged bank writes or DAC words. The bank, profile and timer tests set
// up just the banks they need, while the interrupt and sequencing tests need the full FPGA_Start.
// Completions travel from the interrupt as calls queued for OS_TASK_IO_HI, so a counter moves only
// once RunCalls has run them. The helper here reads a control register straight from the model.
uint32_t Ctl(uint32_t n) { return Model().control(n); }

// ---------------------------------------------------------------- banks

TEST(FpgaBanks, AllocationFreeAndBankZero) {
    const Result r = OnFpga([] {
        FPGA_ResetBanks();
        // Bank 0 is marked as taken by the reset, so sixteen banks give fifteen allocations,
        // handed out in rising order. The sixteenth request gets FPGA_NO_BANK.
        for (uint32_t want = 1; want <= 15; ++want) EXPECT_EQ(FPGA_AllocBank(), want);
        EXPECT_EQ(FPGA_AllocBank(), FPGA_NO_BANK);
        // With the map full, a wrongly accepted free of bank 0 or of bank 16, one past the last,
        // would show as a changed bit.
        const uint32_t full = FPGA_BankMap;
        FPGA_FreeBank(0);
        FPGA_FreeBank(16);
        EXPECT_EQ(FPGA_BankMap, full);
        FPGA_FreeBank(7);
        EXPECT_EQ(FPGA_AllocBank(), 7u);
        // Writes to bank 0 through the bank form, to a free bank or to
        // register 16 are refused and touch nothing.
        FPGA_FreeBank(9);
        // Empties the write log so that the check below sees just the three refused writes.
        Model().ClearBankWrites();
        EXPECT_EQ(FPGA_WriteBankRegister(0, 1, 5), 0u);
        EXPECT_EQ(FPGA_WriteBankRegister(9, 1, 5), 0u);
        EXPECT_EQ(FPGA_WriteBankRegister(3, 16, 5), 0u);
        EXPECT_TRUE(Model().bank_writes().empty());
        // Register 15 is the last one of a bank. An accepted write also updates the driver's
        // shadow, indexed as bank * 16 + register, here 63.
        EXPECT_EQ(FPGA_WriteBankRegister(3, 15, 0xCAFEF00D), 1u);
        EXPECT_EQ(Model().bank(3, 15), 0xCAFEF00Du);
        EXPECT_EQ(FPGA_Shadow[3 * 16 + 15], 0xCAFEF00Du);
        // Releasing every bank clears bank 0's mark too; it is still never
        // handed out.
        FPGA_ReleaseAllBanks();
        EXPECT_EQ(FPGA_BankMap, 0u);
        EXPECT_EQ(FPGA_AllocBank(), 1u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(FpgaBanks, FieldCrossingBit31IsCutOnWriteAndRefusedOnRead) {
    const Result r = OnFpga([] {
        FPGA_ResetBanks();
        // The low half is seeded so that later writes to the upper half can be seen to leave it
        // alone.
        ASSERT_EQ(FPGA_WriteCommonRegister(2, 0x0000ABCD), 1u);
        uint32_t out = 77;
        // A field of 20 bits at shift 16 would reach bit 35. The read refuses it and sets the
        // output to 0, so the 77 put there beforehand must not survive.
        EXPECT_EQ(FPGA_ReadField(0, 2, 20, 16, &out), 0u);
        EXPECT_EQ(out, 0u);
        // The same field is accepted for writing, cut to the 16 bits that fit: 0xFFFFF becomes
        // 0xFFFF in the upper half and 0xABCD stays below.
        EXPECT_EQ(FPGA_WriteField(0, 2, 20, 16, 0xFFFFF), 1u);
        EXPECT_EQ(Model().bank(0, 2), 0xFFFFABCDu);
        // Width 16 at shift 16 ends exactly on bit 31 and is therefore a valid read.
        EXPECT_EQ(FPGA_ReadField(0, 2, 16, 16, &out), 1u);
        EXPECT_EQ(out, 0xFFFFu);
        // Width 32 is the whole word; value bits beyond the width are dropped.
        EXPECT_EQ(FPGA_WriteField(0, 2, 32, 0, 0x12345678), 1u);
        // Of 0x1F only the low four bits go in at bits 11 to 8, which turns 0x12345678 into
        // 0x12345F78.
        EXPECT_EQ(FPGA_WriteField(0, 2, 4, 8, 0x1F), 1u);
        EXPECT_EQ(Model().bank(0, 2), 0x12345F78u);
        // The top three bits are the edge where a mask built by shifting could go wrong. Inserting
        // 0 clears just them, and extracting them from 0xA0000000 gives binary 101, which is 5.
        EXPECT_EQ(FPGA_InsertField(0xFFFFFFFF, 0, 3, 29, 0), 0x1FFFFFFFu);
        EXPECT_EQ(FPGA_ExtractField(0xA0000000, 0, 3, 29), 5u);
        FPGA_RegisterImage image{};
        EXPECT_EQ(FPGA_SetImageField(3, 0, 8, 0, 1, &image), 0u);  // only the image pseudo-bank
        // An image has 16 words, so register 16 is refused even with the right pseudo-bank.
        EXPECT_EQ(FPGA_SetImageField(FPGA_IMAGE_BANK, 16, 8, 0, 1, &image), 0u);
        EXPECT_EQ(FPGA_SetImageField(FPGA_IMAGE_BANK, 4, 8, 8, 0xAB, &image), 1u);
        EXPECT_EQ(image.word[4], 0xAB00u);
    });
    EXPECT_FALSE(r.fatal);
}

// The receiver and transmitter chains after the start: two slots each.
void StartChains() {
    // The order fixes the bank numbers the profile tests expect: from an empty map the receive
    // slots take banks 1 and 2, and the transmit side then gets its slots in banks 5 and 6.
    FPGA_ResetBanks();
    FPGA_RxSlotsInit();
    FPGA_TxSlotsInit();
}

// Gives each field a different value, so that a word landing in the wrong register of an image
// shows up. The flags describe a receive, high-side setting; the transmit layout test turns both
// round.
SYNTH_Record SampleSynth() {
    SYNTH_Record s{};
    s.word7 = 0x730C87;
    s.word13 = 0x3C0010D;  // bit 24 beyond the 24-bit register field
    s.word11 = 0xFFC56B;
    s.word9 = 0x20C549;
    s.word5 = 0x83C285;
    s.word3 = 0x5FFD3;
    s.word0 = 0x8430;
    s.reference = 0x41D89117;
    s.fine = 0xBEEF;
    s.deviation = 0x1234;
    s.high_side = 1;
    s.transmit = 0;
    return s;
}

TEST(FpgaProfiles, SlotsCarryTagAndMarkerAndImagesTheirLayout) {
    const Result r = OnFpga([] {
        StartChains();
        uint32_t rx0 = 0, rx1 = 0, tx0 = 0, tx1 = 0;
        ASSERT_EQ(FPGA_RxSlotBank(0, &rx0), 1u);
        ASSERT_EQ(FPGA_RxSlotBank(1, &rx1), 1u);
        ASSERT_EQ(FPGA_TxSlotBank(0, &tx0), 1u);
        ASSERT_EQ(FPGA_TxSlotBank(1, &tx1), 1u);
        // Banks 3 and 4 hold the two default ramp shapes the transmitter's
        // power data load takes first.
        EXPECT_EQ((std::vector<uint32_t>{rx0, rx1, tx0, tx1}), (std::vector<uint32_t>{1, 2, 5, 6}));
        // Common registers 0 and 1 map slots to banks with four bits per slot, slot 0 lowest: 0x21
        // is slot 0 in bank 1 and slot 1 in bank 2, and 0x65 is the same for transmit banks 5 and
        // 6.
        EXPECT_EQ(Model().bank(0, 0), 0x21u);
        EXPECT_EQ(Model().bank(0, 1), 0x65u);
        // Register 15 carries a marker in its top byte and a tag in bits 23 and 22, which is 1 for
        // receive and 2 for transmit. The marker is 240 until a commit has completed and 42
        // afterwards.
        EXPECT_EQ(Model().bank(rx0, 15), (240u << 24) | (1u << 22));
        EXPECT_EQ(Model().bank(tx1, 15), (240u << 24) | (2u << 22));
        EXPECT_EQ(FPGA_RxSlotAlloc(0), 0u);  // taken
        // Slots run from 0 to 7. A refused lookup also zeroes its output, so rx0 no longer holds
        // the bank of slot 0 from here on.
        EXPECT_EQ(FPGA_RxSlotBank(8, &rx0), 0u);
        EXPECT_EQ(rx0, 0u);

        // This byte in common register 14 is not part of the record. The build copies it into word
        // 13 of the receive image, where 0x5A is expected below.
        ASSERT_EQ(FPGA_WriteField(0, 14, 8, 0, 0x5A), 1u);
        FPGA_RxProfileRecord rx{};
        rx.switch_a = 1;
        rx.switch_b = 1;
        rx.switch_c = 0;
        rx.front_end = 0x9C;
        rx.synth = SampleSynth();
        FPGA_RegisterImage image;
        ASSERT_EQ(FPGA_BuildRxProfile(&rx, &image), 1u);
        // The synthesiser words go in by position: word7 to register 0, word13 to register 1 and
        // so on to word0 in register 6, then fine in 7, deviation in 9 and reference in 10. word13
        // loses what lies above 24 bits, so 0x3C0010D becomes 0xC0010D. Register 14 has front_end
        // in its low byte, with bits 16 to 18 set above it.
        const uint32_t want_rx[16] = {0x730C87, 0xC0010D, 0xFFC56B, 0x20C549, 0x83C285, 0x5FFD3, 0x8430, 0xBEEF,
                                      0,        0x1234,   0x41D89117, 0,     0,        0x5A,    0x7009C,
                                      (240u << 24) | (1u << 22)};
        for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(image.word[i], want_rx[i]) << "register " << i;

        FPGA_TxProfileRecord tx{};
        tx.level_byte0 = 0x11;
        tx.level_byte1 = 0x22;
        tx.byte_a = 0x33;
        tx.byte_b = 0x44;
        tx.level = 0x7FF;  // 10 bits kept
        tx.ramp_bank = 6;
        tx.synth = SampleSynth();
        tx.synth.transmit = 1;
        tx.synth.high_side = 0;
        ASSERT_EQ(FPGA_BuildTxProfile(&tx, &image), 1u);
        // From the top: ramp bank 6 in bits 31 to 28, the level in bits 25 to 16, then byte_b and
        // byte_a. The level 0x7FF is cut to 0x3FF and must not spill into the ramp bank.
        EXPECT_EQ(image.word[12], 0x63FF4433u);
        EXPECT_EQ(image.word[13], 0x22u);
        EXPECT_EQ(image.word[14], 0x11u);
        // Unlike the receive image, the transmit image already carries marker 42 when it is built.
        // Bit 21 is set here and was clear there, the two synthesiser flags being turned round.
        EXPECT_EQ(image.word[15], (42u << 24) | (2u << 22) | (1u << 21));
    });
    EXPECT_FALSE(r.fatal);
}

TEST(FpgaProfiles, ReceiveCommitWithOneWriteRefusedWritesTheRestAndDoesNotSwitch) {
    const Result r = OnFpga([] {
        StartChains();
        FPGA_RxProfileRecord rx{};
        rx.synth = SampleSynth();
        FPGA_RegisterImage image;
        ASSERT_EQ(FPGA_BuildRxProfile(&rx, &image), 1u);
        uint32_t standby = 0;
        ASSERT_EQ(FPGA_RxSlotBank(FPGA_RxStandbySlot(), &standby), 1u);
        // Control register 4 holds the active receive slot in bits 6 to 4, so an unchanged value
        // proves that no switch was made.
        const uint32_t ctl4 = Ctl(4);
        Model().ClearBankWrites();
        // The refusal works once, which is why the second commit below can succeed with the same
        // image.
        FPGA_FailBankWriteForTest(standby, 5);
        EXPECT_EQ(FPGA_CommitRxProfile(&image), 0u);
        std::vector<uint32_t> written;
        for (const auto& w : Model().bank_writes()) {
            // A log index is bank * 16 + register. Writes to other banks are left out, so the list
            // shows purely the order within the standby bank.
            if (w.index / 16 == standby) written.push_back(w.index % 16);
        }
        // The marker first, then every register but 5.
        EXPECT_EQ(written, (std::vector<uint32_t>{15, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
        // The bank keeps the marker of an incomplete profile, although all its other registers
        // were written.
        EXPECT_EQ(Model().bank(standby, 15) >> 24, 240u);
        EXPECT_EQ(Ctl(4), ctl4);
        EXPECT_EQ(FPGA_RxActiveSlot(), 0u);

        // The next commit completes: marker 42 and the standby slot active.
        EXPECT_EQ(FPGA_CommitRxProfile(&image), 1u);
        EXPECT_EQ(Model().bank(standby, 15) >> 24, 42u);
        EXPECT_EQ(Model().bank(standby, 6), 0x8430u);
        EXPECT_EQ(FPGA_RxActiveSlot(), 1u);
        EXPECT_EQ(Ctl(4) >> 4 & 7, 1u);
    });
    EXPECT_FALSE(r.fatal);
}

// The transmit side behaves differently from the receive side: the first refused write ends the
// commit, and the later registers are not tried.
TEST(FpgaProfiles, TransmitCommitStopsAtTheFirstRefusal) {
    const Result r = OnFpga([] {
        StartChains();
        FPGA_TxProfileRecord tx{};
        tx.synth = SampleSynth();
        FPGA_RegisterImage image;
        ASSERT_EQ(FPGA_BuildTxProfile(&tx, &image), 1u);
        uint32_t standby = 0;
        ASSERT_EQ(FPGA_TxSlotBank(FPGA_TxStandbySlot(), &standby), 1u);
        Model().ClearBankWrites();
        FPGA_FailBankWriteForTest(standby, 3);
        EXPECT_EQ(FPGA_CommitTxProfile(&image), 0u);
        // This count is not filtered by bank, so it also shows that nothing was written elsewhere.
        EXPECT_EQ(Model().bank_writes().size(), 4u);  // marker, registers 0..2
        EXPECT_EQ(FPGA_TxActiveSlot(), 0u);
        EXPECT_EQ(FPGA_CommitTxProfile(&image), 1u);
        EXPECT_EQ(Ctl(1) >> 4 & 7, 1u);
        // A live change goes to the active bank and the image.
        image.word[12] = 0;
        // After the commit the two slots have changed places, so standby now names the active
        // bank. Clearing word 12 of the image first shows that the 0x9D00 found there comes from
        // this call.
        EXPECT_EQ(FPGA_TxSetByteB(0x9D, &image), 1u);
        EXPECT_EQ(Model().bank(standby, 12) & 0xFF00, 0x9D00u);
        EXPECT_EQ(image.word[12], 0x9D00u);
    });
    EXPECT_FALSE(r.fatal);
}

// ---------------------------------------------------------------- timers

TEST(FpgaTimers, RangesCodesAndReadBack) {
    const Result r = OnFpga([] {
        FPGA_ResetBanks();
        // The hardware counts 12.288 steps per microsecond in 16 bits: 5333 us gives 65531 after
        // truncation, while 5334 us would give 65544 and is refused with the old value kept. This
        // function returns 1 for success, whereas the calls by code return 0.
        EXPECT_EQ(FPGA_SetHardwareTimer(104, 5333), 1u);
        EXPECT_EQ(Model().bank(0, 4) & 0xFFFF, 65531u);
        EXPECT_EQ(FPGA_SetHardwareTimer(104, 5334), 0u);
        EXPECT_EQ(Model().bank(0, 4) & 0xFFFF, 65531u);
        struct Case {
            uint32_t code, us, result;
        };
        // The hundreds digit of a code picks the half of a bank 0 register, 1 for the low and 2
        // for the high, and the rest is the register: 104 is the low half of register 4, 212 the
        // high half of register 12. Result 3 marks a time beyond the limit of that timer, such as
        // 4001 for 204. Result 4 covers codes 213 and 103 and the 5334 that does not fit the
        // counter.
        const Case cases[] = {
            {104, 4000, 0}, {204, 4000, 0}, {204, 4001, 3}, {205, 5334, 3},
            {212, 100, 0},  {112, 5333, 0}, {213, 100, 4},  {103, 1, 4}, {212, 5334, 4},
        };
        for (const Case& c : cases) EXPECT_EQ(FPGA_SetTimerByCode(c.code, c.us), c.result) << c.code << " " << c.us;
        int16_t us = 0;
        EXPECT_EQ(FPGA_GetTimerByCode(104, &us), 0u);
        EXPECT_EQ(us, 4000);
        // Setting 112 to 5333 in between must not have touched 212, which shares its register. The
        // 1228 counts stored for 100 us are really 99.93 us, so the read must round to give 100
        // back.
        EXPECT_EQ(FPGA_GetTimerByCode(212, &us), 0u);
        EXPECT_EQ(us, 100);
        EXPECT_EQ(Model().bank(0, 12) >> 16, 100u * 12288 / 1000);
        // The raw read shows an unknown code both by its result 0 and by the value -1, which no
        // valid time can be.
        EXPECT_EQ(FPGA_GetHardwareTimer(300, &us), 0u);
        EXPECT_EQ(us, -1);
        EXPECT_EQ(FPGA_GetTimerByCode(104, nullptr), 5u);
        EXPECT_TRUE(Reported(FPGA_ERR_NULL_OUT));
        // The table has rows 0 to 9, so row 10 is the first one refused.
        EXPECT_EQ(FPGA_SetTimerRow(10, 0), 1u);

        EXPECT_EQ(FPGA_LoadDefaultTimers(), 0u);
        const int16_t defaults[10] = {4000, 4000, 500, 4000, 12, 0, 0, 0, 1000, 200};
        for (uint32_t row = 0; row < 10; ++row) {
            EXPECT_EQ(FPGA_GetTimerByCode(FPGA_TimerRowCode(row), &us), 0u);
            EXPECT_EQ(us, defaults[row]) << FPGA_TimerRowName(row);
        }
    });
    EXPECT_FALSE(r.fatal);
}

// ---------------------------------------------------------------- analog

TEST(FpgaAnalog, ControlsRefuseAndWriteTheirTargets) {
    const Result r = OnFpga([] {
        OS_SetBoardCode("QXDB4-PUC3-K1");  // variant 3: not RF class 2
        struct Case {
            uint32_t control, raw, result;
        };
        // Result 1 means the control is not available, 2 that the raw value is out of range: 256
        // is one too many for the 8-bit control 0, and 1024 for the 10-bit control 7. Controls 9
        // and 10 are refused here because of the board variant.
        const Case cases[] = {{3, 100, 1}, {0, 256, 2}, {11, 0, 1}, {8, 0, 1}, {7, 1024, 2}, {9, 5, 1}, {10, 5, 1}};
        for (const Case& c : cases) EXPECT_EQ(FPGA_SetAnalogControl(c.control, c.raw), c.result) << c.control;
        EXPECT_TRUE(Model().dac_words().empty());

        EXPECT_EQ(FPGA_SetAnalogControl(0, 0xAB), 0u);
        EXPECT_EQ(FPGA_SetAnalogControl(7, 0x3FF), 0u);
        EXPECT_EQ(FPGA_SetAnalogControl(1, 0x81), 0u);  // 10-bit DAC channel 3, 8-bit range
        // Bit 16 or bit 17 selects the DAC and bits 15 and 14 the channel. Values are aligned to
        // the top of a 12-bit field, so the 8-bit DAC shifts by 4 and the 10-bit DAC by 2. Control
        // 1 uses the 10-bit DAC and so shifts by 2 despite its 8-bit range.
        EXPECT_EQ(Model().dac_words(), (std::vector<uint32_t>{(1u << 16) | (2u << 14) | (1u << 12) | (0xABu << 4),
                                                              (1u << 17) | (1u << 12) | (0x3FFu << 2),
                                                              (1u << 17) | (3u << 14) | (1u << 12) | (0x81u << 2)}));
        EXPECT_EQ(FPGA_GetAnalogControl(0), 0xABu);

        OS_SetBoardCode("QXDB4-PUC1-K1");  // variant 1: RF class 2
        // The same control was refused above, so the board code is looked at on each call and not
        // remembered from an earlier one.
        EXPECT_EQ(FPGA_SetAnalogControl(10, 1000), 0u);
        EXPECT_EQ(Model().dac_words().back(), (1u << 17) | (1u << 14) | (1u << 12) | (1000u << 2));

        // Controls 5 and 6 are control register 4 fields; 6 reads live.
        EXPECT_EQ(FPGA_SetAnalogControl(5, 3), 0u);
        EXPECT_EQ(Ctl(4) >> 13 & 1, 1u);
        EXPECT_EQ(FPGA_SetAnalogControl(6, 0xC3), 0u);
        EXPECT_EQ(Ctl(4) >> 14 & 0xFF, 0xC3u);
        // Changes the field behind the control's back. A remembered value would still read 0xC3.
        FPGA_WriteStatusField(4, 8, 14, 0x11);
        EXPECT_EQ(FPGA_GetAnalogControl(6), 0x11u);

        // Scaled units: full scale 3000, rounded both ways.
        EXPECT_EQ(FPGA_AnalogToScaled(0, 255), 3000u);
        EXPECT_EQ(FPGA_AnalogToScaled(0, 1), 12u);     // 11.76
        // 1500 * 1023 / 3000 is 511.5, and the half goes up.
        EXPECT_EQ(FPGA_ScaledToAnalog(7, 1500), 512u);  // 511.5
        // For a control outside the table the two directions differ: the raw value passes through
        // unchanged one way, and the other way gives 0.
        EXPECT_EQ(FPGA_AnalogToScaled(12, 77), 77u);
        EXPECT_EQ(FPGA_ScaledToAnalog(12, 77), 0u);
        EXPECT_EQ(FPGA_SetAnalogScaled(6, 3000), 0u);
        EXPECT_EQ(FPGA_GetAnalogScaled(6), 3000u);
    });
    EXPECT_FALSE(r.fatal);
}

// ---------------------------------------------------------------- tuning words

TEST(FpgaTuning, HeldWordsGoIntoNewProfilesAsZeroAndSettersRefuse) {
    const Result r = OnFpga([] {
        EXPECT_EQ(FPGA_SetFineWord(0x1111), 1u);
        EXPECT_EQ(FPGA_SetDeviationWord(0x2222), 1u);
        // Both words share control register 13, deviation in the upper half and fine in the lower.
        EXPECT_EQ(Ctl(13), 0x22221111u);
        FPGA_HoldTuningWords();
        EXPECT_EQ(Ctl(13), 0u);
        EXPECT_EQ(FPGA_TuningWordsFree(), 0u);
        FPGA_RxProfileRecord rx{};
        rx.synth = SampleSynth();
        FPGA_RegisterImage image;
        ASSERT_EQ(FPGA_BuildRxProfile(&rx, &image), 1u);
        // The record still holds 0xBEEF and 0x1234; the build puts zeros in their place while the
        // words are held. After the release the same record gives its own values again.
        EXPECT_EQ(image.word[7], 0u);
        EXPECT_EQ(image.word[9], 0u);
        EXPECT_EQ(FPGA_SetFineOffsetHz(100), 0u);
        EXPECT_EQ(FPGA_SetFineWord(5), 0u);
        EXPECT_EQ(FPGA_SetDeviationWord(5), 0u);
        // Unlike the setters above, this one returns 1 while the words are held, yet registers 12
        // and 13 stay 0. Its result therefore does not tell whether the word reached the hardware.
        EXPECT_EQ(FPGA_SetTuningWord32(0xABCD), 1u);
        EXPECT_EQ(Ctl(12), 0u);
        EXPECT_EQ(Ctl(13), 0u);

        FPGA_ReleaseTuningWords();
        ASSERT_EQ(FPGA_BuildRxProfile(&rx, &image), 1u);
        EXPECT_EQ(image.word[7], 0xBEEFu);
        EXPECT_EQ(image.word[9], 0x1234u);
        // The Hz form converts with the board clock and back.
        EXPECT_EQ(FPGA_SetFineOffsetHz(-1000), 1u);
        // The exact quotient is -10324.44, and the fraction is dropped towards zero.
        EXPECT_EQ(FPGA_GetFineWord(), static_cast<uint16_t>(-10324));  // -1000 * 2^28 / 26 MHz
        EXPECT_EQ(FPGA_GetFineOffsetHz(), -1000);  // -999.96, the shift rounds down
        EXPECT_EQ(FPGA_SetTuningWord32(0xABCD), 1u);
        EXPECT_EQ(FPGA_GetTuningWord32(), 0xABCDu);
    });
    EXPECT_FALSE(r.fatal);
}

// ---------------------------------------------------------------- start and interrupt

TEST(FpgaStart, StartLeavesTheHardwareRunningAndStopReleasesIt) {
    const Result r = OnFpga([] {
        FPGA_Start();
        EXPECT_EQ(Ctl(0) & 3, 3u);
        EXPECT_EQ(Ctl(0) >> 8 & 1, 1u);  // the 45.1 MHz IF of band 6
        EXPECT_EQ(Ctl(8), 31u);
        EXPECT_EQ(Ctl(9), 31u);
        EXPECT_EQ(Ctl(1) & 0xF, 1u);  // enabled, not in reset, not keyed
        EXPECT_EQ(FPGA_GetRfMode(), 0u);
        EXPECT_EQ(FPGA_RxReady, 1);
        EXPECT_EQ(FPGA_TxKeyingEnabled, 1);
        EXPECT_EQ(FPGA_TxHoldReasons(), 0u);
        // Bits 0 to 6: the mark of bank 0, receive banks 1 and 2, ramp shapes in 3 and 4, transmit
        // banks 5 and 6.
        EXPECT_EQ(FPGA_BankMap, 0x7Fu);  // two profiles each, two default ramp shapes
        int16_t us = 0;
        EXPECT_EQ(FPGA_GetTimerByCode(210, &us), 0u);
        EXPECT_EQ(us, 1000);
        EXPECT_EQ(FPGA_RfLineState(), 1u);
        EXPECT_EQ(PWR_GetMaskA() & PWR_A_RF, PWR_A_RF);
        // The supply wrappers suspend all of supply A and resume the saved mask.
        FPGA_RfSupplyRelease();
        EXPECT_EQ(FPGA_RfSupplyActive(), 0u);
        FPGA_RfSupplyRequest();
        EXPECT_EQ(FPGA_RfSupplyActive(), 1u);
        EXPECT_EQ(PWR_GetMaskA() & PWR_A_RF, PWR_A_RF);

        // Mode 3 is refused. In mode 2 neither the receiver nor the transmitter may be started, as
        // the next two calls show.
        EXPECT_EQ(FPGA_SetRfMode(3), 0u);
        EXPECT_EQ(FPGA_SetRfMode(2), 1u);
        EXPECT_EQ(FPGA_GetRfMode(), 2u);
        EXPECT_EQ(FPGA_RxStart(), 0u);
        EXPECT_EQ(FPGA_TxKey(1, 1), 0u);
        EXPECT_EQ(FPGA_SetRfMode(1), 1u);
        EXPECT_EQ(FPGA_GetRfMode(), 1u);
        // Every transmit-path user slot taken: the wait for the transmitter
        // off fails at once and RF mode 0 is refused.
        uint8_t users[IOTXRX_TX_USERS];
        // Each entry must hold IOTXRX_NO_USER before it is passed in; the call then stores the
        // slot it got, which is needed later to release it.
        for (uint8_t& u : users) {
            u = IOTXRX_NO_USER;
            IOTXRX_TakeTxUser(&u);
        }
        EXPECT_EQ(FPGA_SetRfMode(0), 0u);
        // The slots are given back before the stop. The mode must still be 1, since the refused
        // change leaves it alone.
        for (uint8_t& u : users) IOTXRX_ReleaseTxUser(&u, 0);
        EXPECT_EQ(FPGA_GetRfMode(), 1u);

        FPGA_Stop();
        EXPECT_EQ(Ctl(0) & 3, 0u);
        // The stop clears the mark of bank 0 as well, unlike a bank reset, which leaves it set.
        EXPECT_EQ(FPGA_BankMap, 0u);
        EXPECT_EQ(FPGA_RfLineState(), 0u);
        EXPECT_EQ(PWR_GetMaskA() & PWR_A_RF, 0u);
        EXPECT_EQ(FPGA_TxHoldReasons(), FPGA_HOLD_RESET);
        // The mask leaves out bit 0, so this check says nothing about the enable bit.
        EXPECT_EQ(Ctl(1) & 0xE, 0x2u);  // transmitter chain held in reset, bits 3 and 2 clear
        EXPECT_EQ(FPGA_RxReady, 0);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(FpgaInterrupt, WithoutEventsNothingIsPostedBeyondTheTraceStep) {
    const Result r = OnFpga([] {
        FPGA_Start();
        // Runs whatever the start has queued, so that the counts below cover just the interrupts
        // raised here.
        RunCalls(OS_TASK_IO_HI);
        const uint16_t trace = OS_TraceIdCurrent();
        plat::RaiseIrq(FPGA_VECTOR);
        FPGA_TxState();  // a bus access lets the interrupt in
        // The cast lets the comparison hold when the 16-bit trace number wraps from 65535 to 0.
        EXPECT_EQ(OS_TraceIdCurrent(), static_cast<uint16_t>(trace + 1));
        EXPECT_EQ(RunCalls(OS_TASK_IO_HI), 0u);

        // Each state with its event posts its completion once.
        struct Case {
            uint32_t event_reg, state;
            bool tx;
            uint32_t kind;
        };
        // Receiver events are raised in control register 6 and transmitter events in 3. Several
        // states share a completion, such as receiver states 2 and 5, so the completion cannot
        // tell them apart.
        const Case cases[] = {
            {6, 1, false, IOTXRX_RX_DONE_OFF},   {6, 2, false, IOTXRX_RX_DONE_ON},
            {6, 5, false, IOTXRX_RX_DONE_ON},    {6, 3, false, IOTXRX_RX_DONE_RESTART},
            {3, 1, true, IOTXRX_TX_DONE_OFF},    {3, 2, true, IOTXRX_TX_DONE_KEYED},
            {3, 6, true, IOTXRX_TX_DONE_READY},  {3, 4, true, IOTXRX_TX_DONE_FALLBACK},
            {3, 5, true, IOTXRX_TX_DONE_KEYED},  // control register 1 bits 0 and 2 set below
        };
        // Sets bit 2 alone; bit 0 is already set by the start. Transmitter state 5 needs both to
        // count as keyed.
        FPGA_WriteStatusField(1, 1, 2, 1);
        for (const Case& c : cases) {
            // Some kinds occur twice in the table, so each case compares with the count just
            // before it and not with a fixed number.
            const uint32_t before = c.tx ? TxCompletions(c.kind) : RxCompletions(c.kind);
            if (c.tx) {
                Model().ForceTxState(c.state);
            } else {
                Model().ForceRxState(c.state);
            }
            // The state is forced before the event, because the interrupt picks the completion
            // from the state it finds.
            Model().ForceEvent(c.event_reg, 1);
            FPGA_TxState();
            EXPECT_EQ(RunCalls(OS_TASK_IO_HI), 1u) << c.state;
            EXPECT_EQ(c.tx ? TxCompletions(c.kind) : RxCompletions(c.kind), before + 1) << c.state;
        }
        // State 0 has no completion, so its event is taken without queuing a call.
        Model().ForceTxState(0);
        Model().ForceEvent(3, 1);
        FPGA_TxState();
        EXPECT_EQ(RunCalls(OS_TASK_IO_HI), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(FpgaSequencing, ReceiverAndTransmitterChangeStateAfterTheirTimers) {
    const Result r = OnFpga([] {
        FPGA_Start();
        RunCalls(OS_TASK_IO_HI);
        ASSERT_EQ(FPGA_RxStart(), 1u);
        EXPECT_EQ(FPGA_RxState(), 1u);  // the fast settle timer runs first
        // Waits are rounded up to kernel ticks of 10 ms, so this is one tick and the waits of 20
        // ms below are two.
        WaitMs(10);
        EXPECT_EQ(FPGA_RxState(), 2u);
        EXPECT_EQ(RunCalls(OS_TASK_IO_HI), 1u);
        EXPECT_EQ(RxCompletions(IOTXRX_RX_DONE_ON), 1u);

        // Returns the reasons now holding the transmitter; after the start there were none, so it
        // is this one alone.
        EXPECT_EQ(FPGA_TxPrepare(), FPGA_HOLD_PREPARE);
        EXPECT_EQ(Ctl(1) & 1, 0u);
        // Keying is accepted while the hold is in force, but the transmitter stops in state 3,
        // ready, and goes on to state 2 only after the release.
        ASSERT_EQ(FPGA_TxKey(1, 0), 1u);  // held ready through reason 8
        WaitMs(20);
        EXPECT_EQ(FPGA_TxState(), 3u);
        EXPECT_EQ(FPGA_TxFlag5(), 1u);
        FPGA_TxRelease();
        WaitMs(20);
        EXPECT_EQ(FPGA_TxState(), 2u);
        RunCalls(OS_TASK_IO_HI);
        // Both changes, to ready and to keyed, were queued before the single RunCalls above, and
        // neither replaced the other.
        EXPECT_EQ(TxCompletions(IOTXRX_TX_DONE_READY), 1u);
        EXPECT_EQ(TxCompletions(IOTXRX_TX_DONE_KEYED), 1u);
        // An external hold on a keyed transmitter takes it to the fallback state 4 without a
        // dekey. Its completion stays queued until the RunCalls after the dekey, together with the
        // one for off.
        FPGA_TxHoldExternalOn();
        WaitMs(20);
        EXPECT_EQ(FPGA_TxState(), 4u);
        FPGA_TxHoldExternalOff();
        EXPECT_EQ(FPGA_TxDekey(), 1u);
        WaitMs(20);
        EXPECT_EQ(FPGA_TxState(), 1u);
        EXPECT_EQ(FPGA_TxFlag5(), 0u);
        RunCalls(OS_TASK_IO_HI);
        EXPECT_EQ(TxCompletions(IOTXRX_TX_DONE_FALLBACK), 1u);
        EXPECT_EQ(TxCompletions(IOTXRX_TX_DONE_OFF), 1u);
        // Dekeyed while off: the off completion is posted at once.
        EXPECT_EQ(FPGA_TxDekey(), 1u);
        // No wait is needed here: with the transmitter already off there is no state change to
        // raise an interrupt, so the call queues the completion itself.
        EXPECT_EQ(RunCalls(OS_TASK_IO_HI), 1u);
        EXPECT_EQ(TxCompletions(IOTXRX_TX_DONE_OFF), 2u);
    });
    EXPECT_FALSE(r.fatal);
}

TEST(FpgaStart, MissingRadioConfigurationIsFatalAndAStrangeIfIsReported) {
    for (uint32_t id : {0x002B09u, 0x002B0Bu, 0x005200u, 0x005207u, 0x002B0Fu, 0x002B08u}) {
        // A fresh copy each time keeps exactly one parameter missing per start.
        auto params = DefaultParams();
        params[id] = kMissing;
        const Result r = OnFpga([] { FPGA_Start(); }, "UC", &params);
        EXPECT_TRUE(r.fatal) << std::hex << id;
    }
    // A whole database 0 (the calibration and power loads of the start read
    // their tables too).
    const Result r = OnFpga(
        [] {
            rftest::NoDatabases();
            // 21.5 MHz is not an IF the start knows: it is reported, bit 8 of control register 0
            // stays clear, and the start carries on. The deviation keeps its low 16 bits, so
            // 0xFFFF8000 reads back as 0x8000, which is -32768.
            rftest::Db0().Set(0x002B0F, {21500000}).Set(0x002B0B, {0xFFFF8000}).Load();
            FPGA_Start();
            EXPECT_TRUE(Reported(SYNTH_ERR_BAD_IF));
            EXPECT_EQ(Ctl(0) >> 8 & 1, 0u);
            EXPECT_EQ(FPGA_GetDeviationWord(), -32768);
        },
        "UC");
    EXPECT_FALSE(r.fatal);
    // A board code with an unknown band ends the start as fatal, unlike the unknown IF above.
    const Result unknown = OnFpga([] { FPGA_Start(); }, "ZZ");
    EXPECT_TRUE(unknown.fatal);
}

}  // namespace

}  // namespace fpga_test
