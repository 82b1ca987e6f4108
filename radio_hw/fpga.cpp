// The RF FPGA: bank and field access, profiles, timers, analog controls,
// tuning words, start and stop, the status interrupt.
#include "radio_hw/fpga.h"

#include <hal/hal_cpu.h>
#include <hal/hal_io.h>

#include "drivers/board_ctrl.h"
#include "radio_hw/rf_cal.h"
#include "radio_hw/rf_power.h"
#include "radio_hw/rf_control.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

extern "C" {
// Write-through copy of the bank registers, register r of bank b at b * FPGA_BANK_REGISTERS + r.
// FPGA_ReadField answers from it and FPGA_WriteField merges into it, so a bank register written
// without going through Store would be undone by the next field write.
uint32_t FPGA_Shadow[FPGA_BANKS * FPGA_BANK_REGISTERS];
// Bit n set means bank n is taken. Bit 0 starts set, and FPGA_AllocBank starts its search at 1, so
// bank 0 is never handed out.
uint32_t FPGA_BankMap = 1;
// Gate for FPGA_RxStart and FPGA_RxStop: while it is 0 they leave the control register alone and
// return 0.
uint8_t FPGA_RxReady;
// Gate for the keying calls. FPGA_SetRfMode sets it for mode 0 and clears it for modes 1 and 2.
uint8_t FPGA_TxKeyingEnabled;
// While nonzero, the tuning setters drop their values, and FPGA_FillSynthWords keeps the zeroed
// mirrors instead of taking the record's words.
uint8_t FPGA_TuningHold;
}

namespace {

constexpr uint32_t kFatalMissingParameter = 0x4120;
constexpr uint32_t kFatalTimerDefaults = 0x4121;

// One direction's pair of profile slots. One slot is active while the next profile is loaded into
// the other, and a commit exchanges the two.
struct Chain {
    uint32_t common_reg;   // bank-0 register of the slot fields
    uint32_t control_reg;  // control register of the active-slot field
    // Two-bit mark written to bits 22 and 23 of register 15 in each bank the chain allocates.
    uint32_t tag;
    uint32_t active;
    uint32_t standby;
};

// Limits and start values of the timers that can be reached by row. The row's position is the
// index FPGA_SetTimerRow and the name and code lookups take, so reordering the table changes what
// callers address.
struct TimerRow {
    uint32_t code;
    const char* name;
    uint32_t max_us;
    uint32_t default_us;
};
constexpr TimerRow kTimerRows[FPGA_TIMER_ROWS] = {
    {104, "FAST_SETTLE_TIMER", 5333, 4000},        {105, "SLOW_SETTLE_TIMER", 5333, 4000},
    {204, "TX_ENABLE_ASSERT_DELAY", 4000, 500},    {205, "TX_INHIBIT_CLEAR_DELAY", 5333, 4000},
    {206, "GATE_BIAS_SETTLE_DELAY", 5333, 12},     {207, "TX_RAMP_UP_START_DELAY", 5333, 0},
    {208, "TX_RAMP_UP_BOOST_DELAY", 5333, 0},      {209, "TX_RAMP_DOWN_BOOST_DELAY", 5333, 0},
    {210, "TX_INHIBIT_ASSERT_DELAY", 5333, 1000},  {211, "TX_ENABLE_CLEAR_DELAY", 5333, 200},
};

// Where an analog control ends up: an 8-bit or 10-bit DAC word, a field of control register 4, or
// nowhere. kDac10Class2 is a 10-bit DAC word that is refused unless IOTXRX_HasRfClass2 reports
// true.
enum class Target : uint8_t { kNone, kDac8, kDac10, kCtl4Bit13, kCtl4Field, kDac10Class2 };
struct AnalogRow {
    Target target;
    uint8_t channel;
    uint16_t max;
};
// Indexed by control number. A channel number can occur twice with different word formats:
// controls 0 and 9 both name channel 2, the first as an 8-bit and the second as a 10-bit word.
constexpr AnalogRow kAnalog[FPGA_ANALOG_CONTROLS] = {
    {Target::kDac8, 2, 255},          {Target::kDac10, 3, 255},         {Target::kDac8, 3, 255},
    {Target::kNone, 0, 1023},         {Target::kDac8, 1, 255},          {Target::kCtl4Bit13, 0, 255},
    {Target::kCtl4Field, 0, 255},     {Target::kDac10, 0, 1023},        {Target::kNone, 0, 255},
    {Target::kDac10Class2, 2, 1023},  {Target::kDac10Class2, 1, 1023},
};

struct State {
    Chain rx{0, 4, FPGA_TAG_RX, 0, 1};
    Chain tx{1, 1, FPGA_TAG_TX, 0, 1};
    // Starts with the reset reason set, so removing other reasons before FPGA_Start cannot raise
    // the transmitter's release bit.
    uint32_t hold_reasons = FPGA_HOLD_RESET;
    // Last fine word accepted, copied into each new profile image, so that a profile swap carries
    // the same value as control register 13 was given.
    uint16_t fine_mirror = 0;
    uint16_t deviation_mirror = 0;
    // Last raw value accepted per control, since the DAC path offers no read-back here. An entry
    // is 0 until its control is first set.
    uint16_t analog_cache[FPGA_ANALOG_CONTROLS] = {};
    cyg_interrupt intr;
    cyg_handle_t intr_handle = 0;
    bool attached = false;
    // Control registers 1 to 3 as last read by FPGA_ServiceTxStatus.
    uint32_t last_ctl1 = 0, last_ctl2 = 0, last_ctl3 = 0;
    cyg_mutex_t dac_mutex;
    bool dac_mutex_made = false;
    // Tests: one bank register whose next write is refused.
    uint32_t fail_index = 0xFFFFFFFF;
};
State g;

// Builds the mask in 64 bits so that a full 32-bit field needs no shift by 32, which C++ leaves
// undefined for a 32-bit operand. Bits past bit 31 are cut off, and width 0 gives an empty mask.
uint32_t Mask(uint32_t width, uint32_t shift) {
    if (width == 0 || width > 64) return 0;
    const uint64_t field = ~uint64_t{0} >> (64 - width);
    return shift >= 64 ? 0 : static_cast<uint32_t>(field << shift);
}

// Replaces one field and keeps the other bits. Value bits too wide for the field are dropped
// without an error: Merge(0xFFFF, 4, 4, 0x12) has mask 0xF0, places 0x20 and gives 0xFF2F.
uint32_t Merge(uint32_t old, uint32_t width, uint32_t shift, uint32_t value) {
    const uint32_t m = Mask(width, shift);
    const uint32_t placed = shift >= 32 ? 0 : static_cast<uint32_t>(uint64_t{value} << shift);
    return (old & ~m) | (placed & m);
}

bool Taken(uint32_t bank) { return bank < FPGA_BANKS && (FPGA_BankMap >> bank & 1) != 0; }

// Bank 0, or 1..15 and taken.
bool Accessible(uint32_t bank) { return bank == 0 || (bank < FPGA_BANKS && Taken(bank)); }

// Updates the copy and the hardware together. It checks neither bank nor register, so callers must
// have done that; FPGA_ResetBanks relies on this to clear banks that are not taken.
void Store(uint32_t bank, uint32_t reg, uint32_t value) {
    FPGA_Shadow[bank * FPGA_BANK_REGISTERS + reg] = value;
    HAL_Write32(FPGA_BankRegisterAddress(bank, reg), value);
}

// Looks up which bank a slot holds. Each slot has four bits in the chain's bank-0 register, so
// slot 1 sits in bits 4 to 7. A field of 0 means the slot is empty, which works because bank 0 is
// never allocated.
uint32_t SlotBank(const Chain& c, uint32_t slot, uint32_t* bank) {
    *bank = 0;
    if (slot >= FPGA_SLOTS) return 0;
    uint32_t b = 0;
    if (FPGA_ReadField(0, c.common_reg, 4, 4 * slot, &b) == 0 || b == 0) return 0;
    *bank = b;
    return 1;
}

uint32_t SlotAlloc(const Chain& c, uint32_t slot) {
    if (slot >= FPGA_SLOTS) return 0;
    uint32_t held = 0;
    // A slot that already holds a bank is refused; overwriting its field would leave the old bank
    // marked taken with nothing pointing to it.
    if (FPGA_ReadField(0, c.common_reg, 4, 4 * slot, &held) == 0 || held != 0) return 0;
    const uint32_t bank = FPGA_AllocBank();
    if (bank == FPGA_NO_BANK) return 0;
    if (FPGA_WriteField(0, c.common_reg, 4, 4 * slot, bank) == 1 &&
        FPGA_WriteField(bank, 15, 2, 22, c.tag) == 1 &&
        FPGA_WriteField(bank, 15, 8, 24, FPGA_MARKER_LOADING) == 1) {
        return bank;
    }
    // Undo for a partly finished allocation: the bank goes back to the map and the slot field
    // returns to empty, so a later attempt starts from the same state.
    FPGA_FreeBank(bank);
    FPGA_WriteField(0, c.common_reg, 4, 4 * slot, 0);
    return 0;
}

uint32_t SlotFree(const Chain& c, uint32_t slot) {
    uint32_t bank = 0;
    if (SlotBank(c, slot, &bank) == 0) return 0;
    FPGA_FreeBank(bank);
    return FPGA_WriteField(0, c.common_reg, 4, 4 * slot, 0);
}

// The switch to a freshly loaded profile is this single field write to the chain's control
// register. The bank must be fully written before the call; the former active slot becomes the
// target of the next commit.
void SwapAndActivate(Chain& c) {
    const uint32_t loaded = c.standby;
    c.standby = c.active;
    c.active = loaded;
    FPGA_WriteStatusField(c.control_reg, 3, 4, c.active);
}

// Changes a field in the bank in use and then in the caller's image, so that a later commit of
// that image keeps the change. If the image step fails, the result is 0 but the bank has already
// been changed.
uint32_t ActiveWrite(const Chain& c, uint32_t reg, uint32_t width, uint32_t shift, uint32_t value,
                     FPGA_RegisterImage* image) {
    uint32_t bank = 0;
    if (SlotBank(c, c.active, &bank) == 0) return 0;
    if (FPGA_WriteField(bank, reg, width, shift, value) == 0) return 0;
    return FPGA_SetImageField(FPGA_IMAGE_BANK, reg, width, shift, value, image);
}

// Reads one element of a database-0 parameter; a missing one is a fatal stop.
uint32_t ReadOrStop(DB_ParamId id) {
    uint32_t v = 0;
    if (DB_ReadArray(nullptr, id, 0, 1, 3, &v, 0) != 1) SYSERR_Fatal(kFatalMissingParameter, id, SYSERR_HERE());
    return v;
}

// Hands the completion to the IO_HI task's queue instead of calling it in place, because most of
// the callers run inside the DSR.
void PostCompletion(OS_CallFunction* fn) { OS_PostCall(OS_TASK_IO_HI, fn); }

void RxOff(void*) { IOTXRX_RxStatusCompletion(IOTXRX_RX_DONE_OFF); }
void RxOn(void*) { IOTXRX_RxStatusCompletion(IOTXRX_RX_DONE_ON); }
void RxRestart(void*) { IOTXRX_RxStatusCompletion(IOTXRX_RX_DONE_RESTART); }
void TxOff(void*) { IOTXRX_TxStatusCompletion(IOTXRX_TX_DONE_OFF); }
void TxKeyed(void*) { IOTXRX_TxStatusCompletion(IOTXRX_TX_DONE_KEYED); }
void TxReady(void*) { IOTXRX_TxStatusCompletion(IOTXRX_TX_DONE_READY); }
void TxFallback(void*) { IOTXRX_TxStatusCompletion(IOTXRX_TX_DONE_FALLBACK); }

}  // namespace

extern "C" {

// ---------------------------------------------------------------- banks

void FPGA_ResetBanks(void) {
    // All banks but 0 become free here, so slot allocation has to come after this call. Zeroing
    // bank 0 also empties the slot fields and wipes the timers.
    FPGA_BankMap = 1;
    for (uint32_t bank = 0; bank < FPGA_BANKS; ++bank) {
        for (uint32_t reg = 0; reg < FPGA_BANK_REGISTERS; ++reg) Store(bank, reg, 0);
    }
}

void FPGA_ReleaseAllBanks(void) { FPGA_BankMap = 0; }

// Hands out the lowest free bank. Its registers keep whatever they held before; SlotAlloc writes
// just the tag and the loading marker.
uint32_t FPGA_AllocBank(void) {
    for (uint32_t bank = 1; bank < FPGA_BANKS; ++bank) {
        if (!Taken(bank)) {
            FPGA_BankMap |= 1u << bank;
            return bank;
        }
    }
    return FPGA_NO_BANK;
}

// Bank 0 and numbers beyond the range are ignored. The bank's registers are not cleared.
void FPGA_FreeBank(uint32_t bank) {
    if (bank >= 1 && bank < FPGA_BANKS) FPGA_BankMap &= ~(1u << bank);
}

// Whole-register write for allocated banks. Bank 0 is refused here and has
// FPGA_WriteCommonRegister instead.
uint32_t FPGA_WriteBankRegister(uint32_t bank, uint32_t reg, uint32_t value) {
    if (bank == 0 || !Taken(bank) || reg >= FPGA_BANK_REGISTERS) return 0;
    if (bank * FPGA_BANK_REGISTERS + reg == g.fail_index) {
        // The refusal is used up by the first matching write, so a repeated commit goes through.
        g.fail_index = 0xFFFFFFFF;
        return 0;
    }
    Store(bank, reg, value);
    return 1;
}

uint32_t FPGA_WriteCommonRegister(uint32_t reg, uint32_t value) {
    if (reg >= FPGA_BANK_REGISTERS) return 0;
    Store(0, reg, value);
    return 1;
}

uint32_t FPGA_ReadField(uint32_t bank, uint32_t reg, uint32_t width, uint32_t shift, uint32_t* out) {
    *out = 0;
    // Unlike the write side, a field that reaches past bit 31 is an error here, and the caller
    // gets 0 in the output as well as in the result.
    if (!Accessible(bank) || reg >= FPGA_BANK_REGISTERS || width + shift > 32) return 0;
    *out = (FPGA_Shadow[bank * FPGA_BANK_REGISTERS + reg] >> shift) & Mask(width, 0);
    return 1;
}

uint32_t FPGA_WriteField(uint32_t bank, uint32_t reg, uint32_t width, uint32_t shift, uint32_t value) {
    if (!Accessible(bank) || reg >= FPGA_BANK_REGISTERS) return 0;
    Store(bank, reg, Merge(FPGA_Shadow[bank * FPGA_BANK_REGISTERS + reg], width, shift, value));
    return 1;
}

// Edits a profile image in memory without touching the hardware. The bank argument must be
// FPGA_IMAGE_BANK, which keeps an image edit from being mistaken for a bank write.
uint32_t FPGA_SetImageField(uint32_t bank, uint32_t reg, uint32_t width, uint32_t shift, uint32_t value,
                            FPGA_RegisterImage* image) {
    if (bank != FPGA_IMAGE_BANK || reg >= FPGA_BANK_REGISTERS || image == nullptr) return 0;
    image->word[reg] = Merge(image->word[reg], width, shift, value);
    return 1;
}

uint32_t FPGA_ExtractField(uint32_t word, uint32_t, uint32_t width, uint32_t shift) {
    return shift >= 32 ? 0 : (word >> shift) & Mask(width, 0);
}

uint32_t FPGA_InsertField(uint32_t word, uint32_t, uint32_t width, uint32_t shift, uint32_t value) {
    return Merge(word, width, shift, value);
}

// Reads the hardware itself, where FPGA_ReadField reads the copy, because status bits change
// without any write from here.
uint32_t FPGA_ReadStatusField(uint32_t n, uint32_t width, uint32_t shift) {
    const uint32_t word = HAL_Read32(FPGA_ControlAddress(n & 0xFF));
    return shift >= 32 ? 0 : (word >> shift) & Mask(width, 0);
}

void FPGA_WriteStatusField(uint32_t n, uint32_t width, uint32_t shift, uint32_t value) {
    const uint32_t address = FPGA_ControlAddress(n & 0xFF);
    // Interrupts stay off across the read and the write, so that code running in between cannot
    // change another bit of the register and have it overwritten with the old value.
    const uint32_t old = HAL_DisableInterrupts();
    HAL_Write32(address, Merge(HAL_Read32(address), width, shift, value));
    HAL_RestoreInterrupts(old);
}

// ---------------------------------------------------------------- profiles

uint32_t FPGA_RxSlotAlloc(uint32_t slot) { return SlotAlloc(g.rx, slot); }
uint32_t FPGA_TxSlotAlloc(uint32_t slot) { return SlotAlloc(g.tx, slot); }
uint32_t FPGA_RxSlotBank(uint32_t slot, uint32_t* bank) { return SlotBank(g.rx, slot, bank); }
uint32_t FPGA_TxSlotBank(uint32_t slot, uint32_t* bank) { return SlotBank(g.tx, slot, bank); }
uint32_t FPGA_RxSlotFree(uint32_t slot) { return SlotFree(g.rx, slot); }
uint32_t FPGA_TxSlotFree(uint32_t slot) { return SlotFree(g.tx, slot); }

// Expects empty slot fields, as FPGA_ResetBanks leaves them. If a slot still holds a bank, its
// allocation is refused and the old bank is kept; the active and standby numbers are reset either
// way.
void FPGA_RxSlotsInit(void) {
    FPGA_RxSlotAlloc(0);
    FPGA_RxSlotAlloc(1);
    g.rx.active = 0;
    g.rx.standby = 1;
}

void FPGA_TxSlotsInit(void) {
    // The power data is loaded before the transmit slots exist; FPGA_Stop gives it back with
    // IOTXRX_ReleaseTxData after freeing them.
    IOTXRX_LoadPowerData();
    FPGA_TxSlotAlloc(0);
    FPGA_TxSlotAlloc(1);
    g.tx.active = 0;
    g.tx.standby = 1;
}

void FPGA_RxSlotsRelease(void) {
    FPGA_RxSlotFree(0);
    FPGA_RxSlotFree(1);
}

void FPGA_TxSlotsRelease(void) {
    FPGA_TxSlotFree(0);
    FPGA_TxSlotFree(1);
}

uint32_t FPGA_RxActiveSlot(void) { return g.rx.active; }
uint32_t FPGA_RxStandbySlot(void) { return g.rx.standby; }
uint32_t FPGA_TxActiveSlot(void) { return g.tx.active; }
uint32_t FPGA_TxStandbySlot(void) { return g.tx.standby; }

uint32_t FPGA_FillSynthWords(const SYNTH_Record* r, FPGA_RegisterImage* image) {
    // The array position is the register number: word7 goes to register 0, word13 to register 1,
    // and so on to word0 in register 6. The order is the register layout, not the order of the
    // record's names.
    const uint32_t words[7] = {r->word7, r->word13, r->word11, r->word9, r->word5, r->word3, r->word0};
    uint32_t ok = 1;
    for (uint32_t reg = 0; reg < 7; ++reg) ok &= FPGA_SetImageField(FPGA_IMAGE_BANK, reg, 24, 0, words[reg], image);
    ok &= FPGA_SetImageField(FPGA_IMAGE_BANK, 15, 1, 21, r->transmit, image);
    ok &= FPGA_SetImageField(FPGA_IMAGE_BANK, 14, 1, 17, r->high_side, image);
    // Under a hold the mirrors stay at the zeros FPGA_HoldTuningWords put there, so a profile
    // committed meanwhile cannot bring a tuning offset back.
    if (!FPGA_TuningHold) {
        g.fine_mirror = static_cast<uint16_t>(r->fine);
        g.deviation_mirror = r->deviation;
    }
    ok &= FPGA_SetImageField(FPGA_IMAGE_BANK, 9, 16, 0, g.deviation_mirror, image);
    ok &= FPGA_SetImageField(FPGA_IMAGE_BANK, 7, 16, 0, g.fine_mirror, image);
    ok &= FPGA_SetImageField(FPGA_IMAGE_BANK, 10, 32, 0, r->reference, image);
    return ok;
}

// Assembles a complete receive image; nothing reaches the hardware until FPGA_CommitRxProfile. The
// result covers the common byte, the marker and the tag, not the synthesizer fields.
uint32_t FPGA_BuildRxProfile(const FPGA_RxProfileRecord* record, FPGA_RegisterImage* image) {
    *image = FPGA_RegisterImage{};
    FPGA_FillSynthWords(&record->synth, image);
    FPGA_SetImageField(FPGA_IMAGE_BANK, 14, 1, 18, record->switch_b, image);
    FPGA_SetImageField(FPGA_IMAGE_BANK, 14, 1, 19, record->switch_c, image);
    FPGA_SetImageField(FPGA_IMAGE_BANK, 14, 1, 16, record->switch_a, image);
    FPGA_SetImageField(FPGA_IMAGE_BANK, 14, 8, 0, record->front_end, image);
    uint32_t common = 0;
    // Register 13 takes the low byte of bank-0 register 14 as it stands now. A later change to
    // that common byte does not reach an image already built.
    uint32_t ok = FPGA_ReadField(0, 14, 8, 0, &common);
    ok &= FPGA_SetImageField(FPGA_IMAGE_BANK, 13, 8, 0, common, image);
    // The image carries the loading marker, so copying register 15 into the bank does not declare
    // it complete; the commit does that as a separate last step.
    ok &= FPGA_SetImageField(FPGA_IMAGE_BANK, 15, 8, 24, FPGA_MARKER_LOADING, image);
    ok &= FPGA_SetImageField(FPGA_IMAGE_BANK, 15, 2, 22, FPGA_TAG_RX, image);
    return ok;
}

uint32_t FPGA_BuildTxProfile(const FPGA_TxProfileRecord* record, FPGA_RegisterImage* image) {
    *image = FPGA_RegisterImage{};
    if (FPGA_FillSynthWords(&record->synth, image) == 0) return 0;
    // Packs register 12: ramp bank from bit 28, a 10-bit level from bit 16, then the two bytes.
    // Ramp bank 2, level 0x155, byte_b 0x12 and byte_a 0x34 give 0x21551234. Level bits above the
    // tenth are masked off, so they cannot spill toward the ramp bank.
    const uint32_t reg12 = (uint32_t{record->ramp_bank} << 28) | ((uint32_t{record->level} << 16) & 0x03FF0000u) |
                           (uint32_t{record->byte_b} << 8) | record->byte_a;
    uint32_t ok = FPGA_SetImageField(FPGA_IMAGE_BANK, 12, 32, 0, reg12, image);
    ok &= FPGA_SetImageField(FPGA_IMAGE_BANK, 13, 8, 0, record->level_byte1, image);
    ok &= FPGA_SetImageField(FPGA_IMAGE_BANK, 14, 8, 0, record->level_byte0, image);
    // The transmit image already holds the complete marker, unlike the receive one, so the
    // commit's copy of register 15 is what marks the bank complete.
    ok &= FPGA_SetImageField(FPGA_IMAGE_BANK, 15, 8, 24, FPGA_MARKER_COMPLETE, image);
    ok &= FPGA_SetImageField(FPGA_IMAGE_BANK, 15, 2, 22, FPGA_TAG_TX, image);
    return ok;
}

// Loads the standby bank and then switches to it, so the active profile is untouched while
// registers change one by one. If a register is refused, the remaining ones are still written, but
// the bank is not marked complete and the slots do not swap.
uint32_t FPGA_CommitRxProfile(const FPGA_RegisterImage* image) {
    uint32_t bank = 0;
    if (SlotBank(g.rx, g.rx.standby, &bank) == 0) return 0;
    FPGA_WriteField(bank, 15, 8, 24, FPGA_MARKER_LOADING);
    uint32_t ok = 1;
    for (uint32_t reg = 0; reg < FPGA_BANK_REGISTERS; ++reg) ok &= FPGA_WriteBankRegister(bank, reg, image->word[reg]);
    if (ok == 0) return 0;
    FPGA_WriteField(bank, 15, 8, 24, FPGA_MARKER_COMPLETE);
    SwapAndActivate(g.rx);
    return 1;
}

uint32_t FPGA_CommitTxProfile(const FPGA_RegisterImage* image) {
    uint32_t bank = 0;
    if (SlotBank(g.tx, g.tx.standby, &bank) == 0) return 0;
    // Marks the old contents as loading before any register changes. The loop goes upward, so the
    // complete marker from the image arrives in register 15 after registers 0 to 14 are in place.
    FPGA_WriteField(bank, 15, 8, 24, FPGA_MARKER_LOADING);
    for (uint32_t reg = 0; reg < FPGA_BANK_REGISTERS; ++reg) {
        // Stops at the first refused register, leaving the active slot and the slot numbers as
        // they were.
        if (FPGA_WriteBankRegister(bank, reg, image->word[reg]) == 0) return 0;
    }
    SwapAndActivate(g.tx);
    return 1;
}

uint32_t FPGA_RxActiveWriteField(uint32_t reg, uint32_t width, uint32_t shift, uint32_t value,
                                 FPGA_RegisterImage* image) {
    return ActiveWrite(g.rx, reg, width, shift, value, image);
}
uint32_t FPGA_TxActiveWriteField(uint32_t reg, uint32_t width, uint32_t shift, uint32_t value,
                                 FPGA_RegisterImage* image) {
    return ActiveWrite(g.tx, reg, width, shift, value, image);
}
uint32_t FPGA_RxSetFrontEnd(uint32_t value, FPGA_RegisterImage* image) {
    return ActiveWrite(g.rx, 14, 8, 0, value, image);
}
uint32_t FPGA_RxSetSwitchA(uint32_t value, FPGA_RegisterImage* image) {
    return ActiveWrite(g.rx, 14, 1, 16, value, image);
}
// Changes the image and not the active bank, so the new switch value takes effect with the next
// commit of that image.
uint32_t FPGA_RxSetImageSwitchC(uint32_t value, FPGA_RegisterImage* image) {
    return FPGA_SetImageField(FPGA_IMAGE_BANK, 14, 1, 19, value, image);
}
uint32_t FPGA_TxSetByteA(uint32_t value, FPGA_RegisterImage* image) { return ActiveWrite(g.tx, 12, 8, 0, value, image); }
uint32_t FPGA_TxSetByteB(uint32_t value, FPGA_RegisterImage* image) { return ActiveWrite(g.tx, 12, 8, 8, value, image); }
// Bit 21 of register 15 is the same bit that FPGA_FillSynthWords sets from the record's transmit
// field, so the next profile built replaces what is set here.
uint32_t FPGA_TxSetSwitch(uint32_t value, FPGA_RegisterImage* image) {
    return ActiveWrite(g.tx, 15, 1, 21, value, image);
}

// ---------------------------------------------------------------- timers

uint32_t FPGA_SetHardwareTimer(uint32_t code, uint32_t us) {
    if (!((code >= 104 && code <= 112) || (code >= 204 && code <= 212))) return 0;
    const uint64_t ticks = uint64_t{us} * FPGA_TIMER_TICKS_PER_MS;
    // 65535999 / 1000 is 65535, the largest value a 16-bit field holds; anything longer is refused
    // instead of wrapping to a short time. The 64-bit product keeps a large microsecond value from
    // overflowing before this check.
    if (ticks > 65535999) return 0;
    return FPGA_WriteField(0, code % 100, 16, code < 200 ? 0 : 16, static_cast<uint32_t>(ticks / 1000));
}

// Reports the time from the register copy, with -1 in the output on failure. The 6144 added before
// the division makes up for the fraction the setter cut off.
uint32_t FPGA_GetHardwareTimer(uint32_t code, int16_t* us) {
    *us = -1;
    if (!((code >= 104 && code <= 112) || (code >= 204 && code <= 212))) return 0;
    uint32_t field = 0;
    if (FPGA_ReadField(0, code % 100, 16, code < 200 ? 0 : 16, &field) == 0) return 0;
    *us = static_cast<int16_t>((field * 1000 + 6144) / FPGA_TIMER_TICKS_PER_MS);
    return 1;
}

// Results are 0 for done, 1 for an unknown row, 3 for a time above the row's limit and 4 when the
// hardware setter refuses.
uint32_t FPGA_SetTimerRow(uint32_t row, uint32_t us) {
    if (row >= FPGA_TIMER_ROWS) return 1;
    if (us > kTimerRows[row].max_us) return 3;
    return FPGA_SetHardwareTimer(kTimerRows[row].code, us) == 1 ? 0 : 4;
}

// Stops at the first failing row and returns its result. It must run after FPGA_ResetBanks, which
// would otherwise zero these registers again.
uint32_t FPGA_LoadDefaultTimers(void) {
    for (uint32_t row = 0; row < FPGA_TIMER_ROWS; ++row) {
        const uint32_t r = FPGA_SetTimerRow(row, kTimerRows[row].default_us);
        if (r != 0) return r;
    }
    return 0;
}

uint32_t FPGA_GetTimerByCode(uint32_t code, int16_t* us) {
    if (us == nullptr) {
        SYSERR_Report(FPGA_ERR_NULL_OUT, SYSERR_CALLER(), code, 0);
        return 5;
    }
    return FPGA_GetHardwareTimer(code, us) == 1 ? 0 : 5;
}

uint32_t FPGA_SetTimerByCode(uint32_t code, uint32_t us) {
    // Codes with a row are held to that row's limit. Codes 106 to 112 and 212 have no row and are
    // bounded by the 16-bit tick field alone.
    for (uint32_t row = 0; row < FPGA_TIMER_ROWS; ++row) {
        if (kTimerRows[row].code == code) return FPGA_SetTimerRow(row, us);
    }
    return FPGA_SetHardwareTimer(code, us) == 1 ? 0 : 4;
}

const char* FPGA_TimerRowName(uint32_t row) { return row < FPGA_TIMER_ROWS ? kTimerRows[row].name : nullptr; }
uint32_t FPGA_TimerRowCode(uint32_t row) { return row < FPGA_TIMER_ROWS ? kTimerRows[row].code : 0; }

// ---------------------------------------------------------------- DAC, analog controls

void FPGA_WriteDac(uint32_t channel, uint32_t ten_bit, uint32_t value) {
    uint32_t word = ten_bit ? (1u << 17) | ((value & 0x3FF) << 2) : (1u << 16) | ((value & 0xFF) << 4);
    word |= (channel & 3) << 14;
    word |= 1u << 12;
    if (!g.dac_mutex_made) {
        const uint32_t old = HAL_DisableInterrupts();
        // Second look with interrupts off: another thread may have created the mutex since the
        // first check, and initializing it again could wipe a lock already held.
        if (g.dac_mutex_made) {
            SYSERR_Report(FPGA_ERR_DAC_MUTEX, SYSERR_HERE(), 0, 0);
        } else {
            cyg_mutex_init(&g.dac_mutex);
            g.dac_mutex_made = true;
        }
        HAL_RestoreInterrupts(old);
    }
    cyg_mutex_lock(&g.dac_mutex);
    // Spins until bit 31 of the register is set, with no time limit, and keeps the mutex meanwhile
    // so that another thread cannot slip its word in between the check and the write.
    while ((HAL_Read32(FPGA_ControlAddress(7)) & 0x80000000u) == 0) {
    }
    HAL_Write32(FPGA_ControlAddress(7), word);
    cyg_mutex_unlock(&g.dac_mutex);
}

// Returns 0 when written, 1 when the control has no output on this radio or does not exist, and 2
// when the value is above the control's limit. The limit is checked first, so control 3 with 2000
// returns 2 and with 1000 returns 1.
uint32_t FPGA_SetAnalogControl(FPGA_AnalogControl control, uint32_t raw) {
    if (control >= FPGA_ANALOG_CONTROLS) return 1;
    const AnalogRow& row = kAnalog[control];
    if (raw > row.max) return 2;
    switch (row.target) {
        case Target::kNone:
            return 1;
        case Target::kDac10Class2:
            if (!IOTXRX_HasRfClass2()) return 1;
            FPGA_WriteDac(row.channel, 1, raw);
            break;
        case Target::kDac8:
            FPGA_WriteDac(row.channel, 0, raw);
            break;
        case Target::kDac10:
            FPGA_WriteDac(row.channel, 1, raw);
            break;
        case Target::kCtl4Bit13:
            FPGA_WriteStatusField(4, 1, 13, raw != 0 ? 1 : 0);
            break;
        case Target::kCtl4Field:
            FPGA_WriteStatusField(4, 8, 14, raw);
            break;
    }
    // Reached after a successful write; refused values leave the cached one alone.
    g.analog_cache[control] = static_cast<uint16_t>(raw);
    return 0;
}

uint16_t FPGA_GetAnalogControl(FPGA_AnalogControl control) {
    if (control >= FPGA_ANALOG_CONTROLS) return 0;
    // Control 6 lives in a readable register field, so its real value is returned, including
    // changes made outside FPGA_SetAnalogControl.
    if (control == 6) return static_cast<uint16_t>(FPGA_ReadStatusField(4, 8, 14));
    return g.analog_cache[control];
}

uint32_t FPGA_AnalogToScaled(FPGA_AnalogControl control, uint32_t raw) {
    if (control >= FPGA_ANALOG_CONTROLS) return raw;
    const uint64_t max = kAnalog[control].max;
    // Adding half the divisor rounds to the nearest step instead of down, and the 64-bit product
    // avoids overflow. The reverse conversion rounds the same way, with full scale as its divisor.
    return static_cast<uint32_t>((uint64_t{raw} * FPGA_ANALOG_FULL_SCALE + max / 2) / max);
}

uint32_t FPGA_ScaledToAnalog(FPGA_AnalogControl control, uint32_t scaled) {
    if (control >= FPGA_ANALOG_CONTROLS) return 0;
    const uint64_t max = kAnalog[control].max;
    // Nothing is clamped: a scaled value well above full scale gives a raw value above the limit,
    // which FPGA_SetAnalogControl then refuses with 2.
    return static_cast<uint32_t>((uint64_t{scaled} * max + FPGA_ANALOG_FULL_SCALE / 2) / FPGA_ANALOG_FULL_SCALE);
}

uint32_t FPGA_GetAnalogScaled(FPGA_AnalogControl control) {
    return FPGA_AnalogToScaled(control, FPGA_GetAnalogControl(control));
}

uint32_t FPGA_SetAnalogScaled(FPGA_AnalogControl control, uint32_t scaled) {
    return FPGA_SetAnalogControl(control, FPGA_ScaledToAnalog(control, scaled));
}

// ---------------------------------------------------------------- tuning words

void FPGA_HoldTuningWords(void) {
    FPGA_TuningHold = 1;
    g.fine_mirror = 0;
    g.deviation_mirror = 0;
    // Control register 13 holds the fine word in its low half and the deviation word in its high
    // half.
    FPGA_WriteStatusField(13, 16, 0, 0);
    FPGA_WriteStatusField(13, 16, 16, 0);
}

void FPGA_ReleaseTuningWords(void) { FPGA_TuningHold = 0; }
uint32_t FPGA_TuningWordsFree(void) { return FPGA_TuningHold ? 0 : 1; }

uint32_t FPGA_SetFineWord(uint16_t word) {
    if (FPGA_TuningHold) return 0;
    g.fine_mirror = word;
    FPGA_WriteStatusField(13, 16, 0, word);
    return 1;
}

uint32_t FPGA_SetFineOffsetHz(int32_t hz) {
    if (FPGA_TuningHold) return 0;
    return FPGA_SetFineWord(SYNTH_FineWordFromHz(hz));
}

uint32_t FPGA_SetDeviationWord(uint16_t word) {
    if (FPGA_TuningHold) return 0;
    g.deviation_mirror = word;
    FPGA_WriteStatusField(13, 16, 16, word);
    return 1;
}

uint16_t FPGA_GetFineWord(void) { return static_cast<uint16_t>(FPGA_ReadStatusField(13, 16, 0)); }
int16_t FPGA_GetFineOffsetHz(void) { return static_cast<int16_t>(SYNTH_HzFromFineWord(FPGA_GetFineWord())); }
int16_t FPGA_GetDeviationWord(void) { return static_cast<int16_t>(FPGA_ReadStatusField(13, 16, 16)); }

// A held word is dropped but the result is still 1, so callers who need to know must ask
// FPGA_TuningWordsFree.
uint32_t FPGA_SetTuningWord32(uint32_t word) {
    if (!FPGA_TuningHold) FPGA_WriteStatusField(12, 32, 0, word);
    return 1;
}
uint32_t FPGA_GetTuningWord32(void) { return FPGA_ReadStatusField(12, 32, 0); }
uint32_t FPGA_TuningQueryZero(void) { return 0; }
uint32_t FPGA_RxQueryA(void) { return 0; }
uint32_t FPGA_RxQueryB(void) { return 0; }

// ---------------------------------------------------------------- start, stop, mode

void FPGA_ConfigureRadio(void) {
    PWR_RfRequest();
    FPGA_RfLineOn();
    SYNTH_LoadParameters();
    switch (SYNTH_IfClass()) {
        case 0:
            FPGA_WriteStatusField(0, 1, 8, 0);
            break;
        case 1:
            FPGA_WriteStatusField(0, 1, 8, 1);
            break;
        default:
            SYSERR_Report(SYNTH_ERR_BAD_IF, SYSERR_HERE(), SYNTH_GetIf(), 0);
            break;
    }
    // Must precede the deviation write below, which a hold left from earlier would refuse.
    FPGA_ReleaseTuningWords();
    uint16_t deviation = 0;
    if (DB_IsLoaded(0)) {
        // The first two values are read and discarded; the reads just insist that the parameters
        // exist, since a loaded database without them ends in a fatal stop. The third supplies the
        // deviation word, which stays 0 if no database is loaded.
        ReadOrStop(0x002B09);
        ReadOrStop(0x002B0A);
        deviation = static_cast<uint16_t>(ReadOrStop(0x002B0B));
    }
    FPGA_SetDeviationWord(deviation);
}

void FPGA_RxReset(void) {
    RFCAL_LoadReceiverCurves();
    FPGA_RxSlotsInit();
    // Clears the common byte that FPGA_BuildRxProfile copies into every receive image.
    FPGA_WriteField(0, 14, 8, 0, 0);
    FPGA_WriteField(0, 14, 1, 16, 0);
    FPGA_WriteStatusField(4, 1, 11, 0);
    FPGA_WriteStatusField(4, 1, 13, 0);
    FPGA_WriteStatusField(4, 1, 3, 0);
    FPGA_WriteStatusField(4, 1, 1, 0);
    FPGA_RxReady = 1;
}

// Brings the FPGA from any state to running: control register 0 bit 0 goes off first and on last,
// with banks, timers, radio settings, receiver, transmitter and interrupt set up in between. The
// bank reset has to lead, as the timers and slots are stored in what it clears.
void FPGA_Start(void) {
    FPGA_WriteStatusField(0, 1, 0, 0);
    FPGA_ResetBanks();
    FPGA_WriteCommonRegister(0, 0);
    FPGA_WriteCommonRegister(1, 0);
    const uint32_t timers = FPGA_LoadDefaultTimers();
    if (timers != 0) SYSERR_Fatal(kFatalTimerDefaults, timers, SYSERR_HERE());
    FPGA_ConfigureRadio();
    SYNTH_WriteOffsetCorrection(SYNTH_GetTxRefOffset());
    FPGA_RxReset();
    FPGA_WriteStatusField(0, 1, 7, 0);
    // Transmitter reset.
    FPGA_WriteStatusField(1, 1, 1, 1);
    FPGA_TxSlotsInit();
    // Drops every hold reason at once, including the reset reason that FPGA_Stop or the initial
    // state left, which makes the release bit set next agree with the record.
    g.hold_reasons = 0;
    FPGA_WriteStatusField(1, 1, 0, 1);
    FPGA_WriteStatusField(1, 1, 3, 0);
    FPGA_WriteStatusField(1, 1, 2, 0);
    FPGA_WriteStatusField(1, 1, 1, 0);
    // Runs after the slots are ready and opens the receive and keying gates for normal operation.
    FPGA_SetRfMode(0);
    cyg_interrupt_create(FPGA_VECTOR, 0, 0, FPGA_Isr, FPGA_Dsr, &g.intr_handle, &g.intr);
    // In eCos terms these arguments mean edge triggered, on the rising edge.
    cyg_interrupt_configure(FPGA_VECTOR, 0, 1);
    cyg_interrupt_attach(g.intr_handle);
    g.attached = true;
    // These are the receive and transmit event registers the service routines test. Whatever they
    // hold at this point is read and dropped, so it posts no completion.
    HAL_Read32(FPGA_ControlAddress(6));
    HAL_Read32(FPGA_ControlAddress(3));
    HAL_Write32(FPGA_ControlAddress(9), 31);
    HAL_Write32(FPGA_ControlAddress(8), 31);
    // Unmasking waits until the handler is attached; the FPGA's own enable bits follow after that.
    cyg_interrupt_unmask(FPGA_VECTOR);
    FPGA_WriteStatusField(0, 1, 1, 1);
    FPGA_WriteStatusField(0, 1, 0, 1);
}

void FPGA_Stop(void) {
    FPGA_WriteStatusField(0, 1, 0, 0);
    // The interrupt is taken down before slots and power, so the DSR cannot run against an FPGA
    // that is being dismantled. The flag makes a stop without a start skip this part.
    if (g.attached) {
        FPGA_WriteStatusField(0, 1, 1, 0);
        cyg_interrupt_mask(FPGA_VECTOR);
        cyg_interrupt_detach(g.intr_handle);
        g.attached = false;
    }
    FPGA_RxReady = 0;
    FPGA_RxSlotsRelease();
    FPGA_WriteStatusField(1, 1, 1, 1);
    // Leaves a reason standing that the keying calls do not remove, so the transmitter stays held
    // until the next FPGA_Start.
    FPGA_TxHoldAdd(FPGA_HOLD_RESET);
    FPGA_WriteStatusField(1, 1, 3, 0);
    FPGA_WriteStatusField(1, 1, 2, 0);
    FPGA_TxSlotsRelease();
    IOTXRX_ReleaseTxData();
    FPGA_RfLineOff();
    PWR_RfRelease();
    FPGA_ReleaseAllBanks();
}

// Mode 0 is normal operation; modes 1 and 2 shut off the normal receive start and keying. It first
// waits for the transmitter to go off, and if that fails returns 0 with nothing changed.
uint32_t FPGA_SetRfMode(uint32_t mode) {
    if (mode > 2) return 0;
    if (!IOTXRX_WaitTxOff()) return 0;
    if (mode == 0) {
        FPGA_WriteStatusField(0, 1, 4, 0);
        FPGA_TxKeyingEnabled = 1;
        FPGA_WriteStatusField(1, 1, 3, 0);
        FPGA_WriteStatusField(1, 1, 2, 0);
        FPGA_RxReady = 1;
    } else {
        FPGA_WriteStatusField(1, 1, 3, 0);
        FPGA_WriteStatusField(1, 1, 2, 1);
        // The hold reasons are removed before the keying gate closes, because FPGA_TxRelease and
        // FPGA_TxDekey do nothing once it is closed and could not clear them any more.
        FPGA_TxHoldRemove(FPGA_HOLD_READY | FPGA_HOLD_PREPARE);
        FPGA_TxKeyingEnabled = 0;
        FPGA_RxReady = 0;
        FPGA_WriteStatusField(0, 1, 4, 1);
        // Bit 5 tells mode 2 from mode 1, and FPGA_GetRfMode decodes the same two bits.
        FPGA_WriteStatusField(0, 1, 5, mode != 1 ? 1 : 0);
    }
    return 1;
}

uint32_t FPGA_GetRfMode(void) {
    if (FPGA_ReadStatusField(0, 1, 4) == 0) return 0;
    return FPGA_ReadStatusField(0, 1, 5) == 0 ? 1 : 2;
}

// ---------------------------------------------------------------- interrupt

cyg_uint32 FPGA_Isr(cyg_vector_t vector, cyg_addrword_t) {
    // The vector stays masked until the DSR has finished reading the status and unmasks it, so the
    // interrupt cannot come in again meanwhile.
    cyg_interrupt_mask(vector);
    cyg_interrupt_acknowledge(vector);
    return CYG_ISR_CALL_DSR;
}

void FPGA_ServiceRxStatus(void) {
    HAL_Read32(FPGA_ControlAddress(4));
    const uint32_t status = HAL_Read32(FPGA_ControlAddress(5));
    const uint32_t events = HAL_Read32(FPGA_ControlAddress(6));
    // One interrupt serves both directions, so each service routine checks its own event register
    // and posts nothing if the other side was the cause.
    if (events == 0) return;
    switch (status & 7) {
        case 1:
            PostCompletion(RxOff);
            break;
        case 2:
        // States 2 and 5 both count as receiver on. States 0, 4, 6 and 7 post nothing.
        case 5:
            PostCompletion(RxOn);
            break;
        case 3:
            PostCompletion(RxRestart);
            break;
        default:
            break;
    }
}

void FPGA_ServiceTxStatus(void) {
    g.last_ctl1 = HAL_Read32(FPGA_ControlAddress(1));
    g.last_ctl2 = HAL_Read32(FPGA_ControlAddress(2));
    g.last_ctl3 = HAL_Read32(FPGA_ControlAddress(3));
    if (g.last_ctl3 == 0) return;
    switch (g.last_ctl2 & 7) {
        case 1:
            PostCompletion(TxOff);
            break;
        case 2:
            PostCompletion(TxKeyed);
            break;
        case 3:
        case 6:
            PostCompletion(TxReady);
            break;
        case 4:
            PostCompletion(TxFallback);
            break;
        case 5:
            // State 5 is settled by two bits of control register 1: bit 0, the release bit the
            // hold reasons control, and bit 2, the kind written by FPGA_TxKey. With both set, as
            // in 5, it counts as keyed; with 1 or 4 it counts as ready.
            PostCompletion((g.last_ctl1 & 1) == 0 || (g.last_ctl1 & 4) == 0 ? TxReady : TxKeyed);
            break;
        default:
            break;
    }
}

void FPGA_Dsr(cyg_vector_t vector, cyg_ucount32, cyg_addrword_t) {
    OS_SetContextMarker(FPGA_DSR_CONTEXT);
    OS_TraceIdAdvance();
    FPGA_ServiceRxStatus();
    FPGA_ServiceTxStatus();
    OS_SetContextMarker(OS_CONTEXT_NONE);
    // Comes last, pairing with the mask in FPGA_Isr; without it no further status interrupt would
    // arrive.
    cyg_interrupt_unmask(vector);
}

// ---------------------------------------------------------------- thin operations

void FPGA_RxClearBit1(void) { FPGA_WriteStatusField(4, 1, 1, 0); }
uint32_t FPGA_RxStart(void) {
    // With the gate closed nothing is written, and the returned 0 tells the caller that no start
    // was made.
    if (FPGA_RxReady) {
        FPGA_WriteStatusField(4, 1, 8, 1);
        FPGA_WriteStatusField(4, 1, 3, 1);
    }
    return FPGA_RxReady;
}
uint32_t FPGA_RxStop(void) {
    if (FPGA_RxReady) FPGA_WriteStatusField(4, 1, 3, 0);
    return FPGA_RxReady;
}
void FPGA_RxSetBit9(void) { FPGA_WriteStatusField(4, 1, 9, 1); }
uint32_t FPGA_RxState(void) { return FPGA_ReadStatusField(5, 3, 0); }
uint32_t FPGA_RxFlag4(void) { return FPGA_ReadStatusField(5, 1, 4) == 1; }
uint32_t FPGA_RxFlag5(void) { return FPGA_ReadStatusField(5, 1, 5) == 1; }
uint32_t FPGA_RxFlag6(void) { return FPGA_ReadStatusField(5, 1, 6) == 1; }
uint32_t FPGA_RxFlag7(void) { return FPGA_ReadStatusField(5, 1, 7) == 1; }
void FPGA_RxSelect1(void) { FPGA_WriteStatusField(4, 2, 28, 1); }
void FPGA_RxSelect2(void) { FPGA_WriteStatusField(4, 2, 28, 2); }
uint32_t FPGA_RxSelectSet(void) { return FPGA_ReadStatusField(4, 2, 28) != 0; }
void FPGA_RxBit24On(void) { FPGA_WriteStatusField(4, 1, 24, 1); }
void FPGA_RxBit24Off(void) { FPGA_WriteStatusField(4, 1, 24, 0); }
uint32_t FPGA_RxBit24Clear(void) { return FPGA_ReadStatusField(4, 1, 24) == 0; }
void FPGA_RxBit11On(void) { FPGA_WriteStatusField(4, 1, 11, 1); }
void FPGA_RxBit11Off(void) { FPGA_WriteStatusField(4, 1, 11, 0); }
uint32_t FPGA_RxBit11(void) { return FPGA_ReadStatusField(4, 1, 11) == 1; }
void FPGA_RxBit12On(void) { FPGA_WriteStatusField(4, 1, 12, 1); }
void FPGA_RxBit12Off(void) { FPGA_WriteStatusField(4, 1, 12, 0); }
uint32_t FPGA_RxBit12(void) { return FPGA_ReadStatusField(4, 1, 12) == 1; }
void FPGA_RxBit13Off(void) { FPGA_WriteStatusField(4, 1, 13, 0); }
void FPGA_RxSetAnalog6(uint32_t scaled) {
    // The same bit is driven by analog control 5. It is set before the level and stays set if the
    // level is refused.
    FPGA_WriteStatusField(4, 1, 13, 1);
    if (FPGA_SetAnalogScaled(6, scaled) != 0) SYSERR_Report(FPGA_ERR_ANALOG6, SYSERR_HERE(), scaled, 0);
}
uint32_t FPGA_Ctl11Read(void) { return FPGA_ReadStatusField(11, 8, 0); }
void FPGA_Ctl11Write(uint32_t value) {
    FPGA_WriteStatusField(11, 1, 8, 1);
    FPGA_WriteStatusField(11, 8, 0, value);
}
uint32_t FPGA_TxState(void) { return FPGA_ReadStatusField(2, 3, 0); }
uint32_t FPGA_TxFlag5(void) { return FPGA_ReadStatusField(2, 1, 5) == 1; }
uint32_t FPGA_TxFlag6(void) { return FPGA_ReadStatusField(2, 1, 6) == 1; }
void FPGA_TxSetBit9(void) { FPGA_WriteStatusField(1, 1, 9, 1); }
void FPGA_TxSetBit10(void) { FPGA_WriteStatusField(1, 1, 10, 1); }
void FPGA_TxSelectA1(void) { FPGA_WriteStatusField(1, 2, 28, 1); }
void FPGA_TxSelectA2(void) { FPGA_WriteStatusField(1, 2, 28, 2); }
uint32_t FPGA_TxSelectASet(void) { return FPGA_ReadStatusField(1, 2, 28) != 0; }
void FPGA_TxSelectB1(void) { FPGA_WriteStatusField(1, 2, 30, 1); }
void FPGA_TxSelectB2(void) { FPGA_WriteStatusField(1, 2, 30, 2); }
uint32_t FPGA_TxSelectBSet(void) { return FPGA_ReadStatusField(1, 2, 30) != 0; }
void FPGA_Pulse30(void) { FPGA_WriteStatusField(0, 1, 30, 1); }
void FPGA_Pulse31(void) { FPGA_WriteStatusField(0, 1, 31, 1); }

// ---------------------------------------------------------------- board wrappers

void FPGA_RfLineOn(void) { BOARD_Pin2Set(); }
void FPGA_RfLineOff(void) { BOARD_Pin2Clear(); }
uint32_t FPGA_RfLineState(void) { return BOARD_Pin2Latch(); }
// Resume requests supply A again with the mask saved by the suspend, which
// releases all of it.
void FPGA_RfSupplyRequest(void) { PWR_Resume(); }
void FPGA_RfSupplyRelease(void) { PWR_Suspend(); }
uint32_t FPGA_RfSupplyActive(void) { return PWR_AnyRequestA() ? 1 : 0; }

// ---------------------------------------------------------------- keying

uint32_t FPGA_TxHoldAdd(uint32_t reasons) {
    FPGA_WriteStatusField(1, 1, 0, 0);
    g.hold_reasons |= reasons;
    return g.hold_reasons;
}

uint32_t FPGA_TxHoldRemove(uint32_t reasons) {
    g.hold_reasons &= ~reasons;
    // The release bit rises only with the last reason gone: with prepare and external both set,
    // removing prepare leaves the transmitter held.
    if (g.hold_reasons == 0) FPGA_WriteStatusField(1, 1, 0, 1);
    return g.hold_reasons;
}

uint32_t FPGA_TxHoldReasons(void) { return g.hold_reasons; }
void FPGA_TxHoldExternalOn(void) { FPGA_TxHoldAdd(FPGA_HOLD_EXTERNAL); }
void FPGA_TxHoldExternalOff(void) { FPGA_TxHoldRemove(FPGA_HOLD_EXTERNAL); }

// First step of keying: holds the transmitter while it is set up. With keying disabled it returns
// the prepare reason without recording it, so the result alone does not show that a hold exists.
uint32_t FPGA_TxPrepare(void) {
    if (!FPGA_TxKeyingEnabled) return FPGA_HOLD_PREPARE;
    return FPGA_TxHoldAdd(FPGA_HOLD_PREPARE);
}

// Second step, meant to follow FPGA_TxPrepare. With keep at 0 the ready reason is added and the
// transmitter waits for FPGA_TxRelease; otherwise it may go as soon as the prepare reason is
// lifted.
uint32_t FPGA_TxKey(uint32_t kind, uint32_t keep) {
    if (!FPGA_TxKeyingEnabled) return 0;
    if (keep) {
        FPGA_TxHoldRemove(FPGA_HOLD_READY);
    } else {
        FPGA_TxHoldAdd(FPGA_HOLD_READY);
    }
    FPGA_WriteStatusField(1, 1, 2, kind != 0 ? 1 : 0);
    FPGA_WriteStatusField(1, 1, 8, 1);
    FPGA_WriteStatusField(1, 1, 3, 1);
    // Lifted last, so the release bit cannot rise from this step until the kind and the key bit
    // are in place.
    FPGA_TxHoldRemove(FPGA_HOLD_PREPARE);
    return 1;
}

void FPGA_TxRelease(void) {
    if (FPGA_TxKeyingEnabled) FPGA_TxHoldRemove(FPGA_HOLD_READY | FPGA_HOLD_PREPARE);
}

uint32_t FPGA_TxDekey(void) {
    if (FPGA_TxKeyingEnabled) {
        // State 1 is the one FPGA_ServiceTxStatus reports as off. No change of state would follow
        // from here, so the off completion is posted directly and the caller still gets its
        // answer.
        if (FPGA_TxState() == 1) {
            PostCompletion(TxOff);
        } else {
            // The key bit goes down before the holds are lifted; the other way round, lifting them
            // could release a transmitter that is still keyed.
            FPGA_WriteStatusField(1, 1, 3, 0);
            FPGA_TxHoldRemove(FPGA_HOLD_READY | FPGA_HOLD_PREPARE);
            FPGA_WriteStatusField(1, 1, 2, 0);
        }
    }
    return FPGA_TxKeyingEnabled;
}

// ---------------------------------------------------------------- tests

void FPGA_FailBankWriteForTest(uint32_t bank, uint32_t reg) { g.fail_index = bank * FPGA_BANK_REGISTERS + reg; }

void FPGA_ResetForTest(void) {
    // The handler is detached while its handle is still known, since the next assignment wipes the
    // whole state. The copy is then cleared directly, without writing to the hardware registers.
    if (g.attached) {
        cyg_interrupt_mask(FPGA_VECTOR);
        cyg_interrupt_detach(g.intr_handle);
    }
    g = State{};  // the DAC mutex is made again on first use
    for (uint32_t& w : FPGA_Shadow) w = 0;
    FPGA_BankMap = 1;
    FPGA_RxReady = 0;
    FPGA_TxKeyingEnabled = 0;
    FPGA_TuningHold = 0;
}

}  // extern "C"
