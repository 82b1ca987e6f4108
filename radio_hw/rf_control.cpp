// The RF control module: start and stop, keying, transmit-path users, the
// reduced-power hold, the analog-output pulse, power-mode requests and the
// hardware entry points.
#include "radio_hw/rf_control.h"

#include "drivers/audio_route.h"
#include "drivers/board_ctrl.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/rf_cal.h"
#include "radio_hw/rx_status.h"
#include "system/os_callafter.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_usage.h"

namespace {

// Serves two purposes: the cap ResumeCheck passes to lift a power reduction, and the highest level
// RowOf accepts as a row index.
constexpr uint32_t kTopRow = IOTXRX_LEVELS - 1;

// Slots for code that needs the transmit path held. IOTXRX_TakeTxUser and IOTXRX_ReleaseTxUser
// hand them out and take them back, and IOTXRX_WaitTxOff borrows one while it polls.
UTIL_UsageSet g_users;

// State of the reduced-power hold and of a pending rekey. A non-null timer means the hold is still
// running. held means it ran out but could not be lifted at that moment. resume_wanted lets
// ResumeCheck restore full power, and rekey_pending is consumed by RekeyReady. frequency is the
// one the hold was started on, compared later in IOTXRX_CheckFrequencyHold.
struct Hold {
    uint8_t rekey_pending;
    uint8_t held;
    uint8_t resume_wanted;
    uint32_t frequency;
    OS_Timer* timer;
};
Hold g_hold;

// Created by the first pulse and then reused; unlike the hold timer it is not deleted on expiry,
// so a non-null value does not mean that a pulse is running.
OS_Timer* g_pulse_timer;
IOTXRX_PulseDone* g_pulse_done;

void UsersBusy() { FPGA_TxHoldExternalOn(); }
void UsersIdle() { FPGA_TxHoldExternalOff(); }

}  // namespace

// The set must grant exactly IOTXRX_TX_USERS slots; any other answer is reported as a system
// error. The two callbacks tie use of the slots to the external transmit hold in the FPGA.
extern "C" void IOTXRX_TxUsersInit(void) {
    if (UTIL_UsageSetInit(&g_users, IOTXRX_TX_USERS, UsersBusy, UsersIdle) != IOTXRX_TX_USERS) {
        SYSERR_Report(IOTXRX_ERR_USER_SET, SYSERR_HERE(), 0, 0);
    }
}

namespace {

// ---- reduced-power hold

bool ResumeCheck() {
    // Full power returns when a resume was asked for, the hold timer is gone and the transmit
    // status is 0. If one of these is not met yet, nothing changes and the check can be repeated
    // later.
    if (g_hold.resume_wanted == 0 || g_hold.timer != nullptr || IOTXRX_TxStatus() != 0) return false;
    // A start_hold of 0 takes the ending branch of IOTXRX_HoldTxFrequency, which also clears held
    // and resume_wanted, provided there is a current transmit object.
    IOTXRX_HoldTxFrequency(kTopRow, 0);
    return true;
}

void HoldExpired(void*) {
    // The timer has to go first: ResumeCheck refuses while g_hold.timer is non-null, so it relies
    // on this call clearing the pointer.
    OS_TimerDelete(&g_hold.timer);
    IOTXRX_MarkObjectDirty(IOTXRX_TxActiveObject());
    // If power cannot be restored now, for instance because the transmit status is not 0, the hold
    // is kept as expired. IOTXRX_HoldResumeCheck or IOTXRX_CheckFrequencyHold can end it later.
    if (!ResumeCheck()) g_hold.held = 1;
}

// The timer callback just posts, so g_hold is changed in the IO_HI task and not in the timer's own
// context.
void HoldTimer() { OS_PostCall(OS_TASK_IO_HI, HoldExpired); }

// The key request needs a completion, but nothing is left to do once the rekey has been carried
// out.
void RekeyKeyed(void*) {}

// Completion of the ready sequence posted by IOTXRX_RekeyTransmitter. It keys the object again if
// the sequence ended with code 0, the rekey was not cancelled meanwhile and the active kind is 3.
void RekeyReady(void* event) {
    const auto* e = static_cast<const IOTXRX_SequenceEvent*>(event);
    if (e->code == 0 && g_hold.rekey_pending != 0 && IOTXRX_TxActiveKind() == 3) {
        IOTXRX_PostTxKey(e->object, RekeyKeyed);
    }
    // Cleared whether or not the key was posted, so one rekey request leads to at most one key.
    g_hold.rekey_pending = 0;
}

// ---- pulse

void PulseExpired(void*) {
    // Control 9 is written only if control 10 was accepted, and the callback receives 1 only when
    // both writes returned 0.
    bool ok = FPGA_SetAnalogControl(10, 0) == 0;
    if (ok) ok = FPGA_SetAnalogControl(9, 0) == 0;
    IOTXRX_PulseDone* done = g_pulse_done;
    // The callback is taken out before it is called, so it may start another pulse from inside
    // without its new callback being wiped here.
    g_pulse_done = nullptr;
    if (done != nullptr) done(ok ? 1 : 0);
}

void PulseTimer() { OS_PostCall(OS_TASK_IO_HI, PulseExpired); }

// ---- requests

void RunRequestCall(void* payload) { IOTXRX_RunRequest(static_cast<const IOTXRX_Request*>(payload)); }

void RunModeChange(void* payload) {
    const IOTXRX_ModeChange& m = *static_cast<const IOTXRX_ModeChange*>(payload);
    // This answer stands when a record is refused or rf_mode is not 0, 1 or 2; otherwise the mode
    // entry supplies the result.
    uint32_t result = 3;
    // The receive record goes first, and a refusal there means the transmit record is not
    // attempted. A refused transmit record leaves the receive record already applied.
    if (IOTXRX_ApplyRxRecord(m.rx_object, &m.rx) && IOTXRX_ApplyTxRecord(m.tx_object, &m.tx)) {
        if (m.rf_mode == 1 || m.rf_mode == 2) {
            result = IOTXRX_EnterMode(m.rf_mode, m.tx_object, m.rx_object);
        } else if (m.rf_mode == 0) {
            result = IOTXRX_EnterIdle(nullptr, nullptr);
        }
    }
    if (m.done != nullptr) {
        // The answer lives on this stack frame, so the callback must copy what it needs before
        // returning. The first word is 0 and the second is the result.
        const uint32_t answer[2] = {0, result};
        m.done(answer);
    }
}

// ---- objects of the entry points

IOTXRX_SequenceObject* Rx() { return IOTXRX_CurrentRxObjectPtr(); }
// Like Rx(), looked up afresh at each call, so an entry point acts on the object current at that
// moment. The result can be null, which callers have to allow for.
IOTXRX_SequenceObject* Tx() { return IOTXRX_CurrentTxObject(); }

// The power level of a transmit object as a level row; above 5 (or no
// object) the row operations are refused.
bool RowOf(IOTXRX_SequenceObject* object, uint32_t* row) {
    // The object is passed on unchecked; a null record is what covers the case without an object.
    // On refusal *row is left untouched.
    const IOTXRX_TxRecord* r = IOTXRX_ObjectTxRecord(object);
    if (r == nullptr || r->level > kTopRow) return false;
    *row = r->level;
    return true;
}

// Callers pass bit 18 or 16. Bit 18 is kept in both the record and the profile, bit 16 in the
// record's second flag, so the stored settings match the field written to the hardware afterwards.
bool RxFlag(uint32_t bit, uint8_t value) {
    IOTXRX_SequenceObject* o = Rx();
    if (o == nullptr) return false;
    if (bit == 18) {
        IOTXRX_ObjectRxRecord(o)->spur = value;
        IOTXRX_ObjectRxProfile(o)->switch_b = value;
    } else {
        IOTXRX_ObjectRxRecord(o)->second = value;
    }
    FPGA_RxActiveWriteField(14, 1, bit, value, IOTXRX_ObjectRxImage(o));
    FPGA_RxSetBit9();
    return true;
}

// Shared body of the receive synthesiser setters. The setter updates the profile's synthesiser
// record first and the image words are then refilled from it; if it returns 0 the image stays as
// it was. A return of 0 can therefore mean no object or a refused value.
uint32_t RxWord(uint32_t (*set)(SYNTH_Record*, uint32_t), uint32_t value) {
    IOTXRX_SequenceObject* o = Rx();
    if (o == nullptr) return 0;
    FPGA_RxProfileRecord* p = IOTXRX_ObjectRxProfile(o);
    if (set(&p->synth, value) == 0) return 0;
    return FPGA_FillSynthWords(&p->synth, IOTXRX_ObjectRxImage(o));
}

// Transmit counterpart of RxWord. The object is also marked dirty, but only after the setter has
// accepted the value.
uint32_t TxWord(uint32_t (*set)(SYNTH_Record*, uint32_t), uint32_t value) {
    IOTXRX_SequenceObject* o = Tx();
    if (o == nullptr) return 0;
    IOTXRX_Transmitter* t = IOTXRX_ObjectTransmitter(o);
    if (set(&t->record.synth, value) == 0) return 0;
    IOTXRX_MarkObjectDirty(o);
    return FPGA_FillSynthWords(&t->record.synth, &t->image);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- start and stop

void IOTXRX_Start(void) {
    // The user set first: the FPGA start switches to RF mode 0 through
    // IOTXRX_WaitTxOff, which needs a slot, and keying is enabled only there.
    IOTXRX_TxUsersInit();
    RFCAL_LoadLevelTables();
    FPGA_Start();
    IOTXRX_LoadRxModeScales();
    IOTXRX_RxPathStart();
    IOTXRX_TxPathStart();
    // On class 2 hardware the two pulse outputs start from 0, the same level PulseExpired returns
    // them to.
    if (BOARD_GetRfClass() == 2) {
        FPGA_SetAnalogControl(10, 0);
        FPGA_SetAnalogControl(9, 0);
    }
}

// The user set is closed before either path stops; the paths then go down in the reverse of their
// start order, with the FPGA last, as both were started after it.
void IOTXRX_Stop(void) {
    UTIL_UsageSetClose(&g_users);
    IOTXRX_TxPathStop();
    IOTXRX_RxPathStop();
    FPGA_Stop();
}

// ---------------------------------------------------------------- keying

uint32_t IOTXRX_KeyTransmitter(void) {
    // Audio requests are applied before the first DSP message; the remaining steps are shared with
    // the variant that leaves the audio alone.
    IO_AudioApplyClientRequests();
    return IOTXRX_KeyTransmitterNoAudio();
}

uint32_t IOTXRX_KeyTransmitterNoAudio(void) {
    DSP_SendMsg4();
    RFCAL_SendTxDspSetB();
    RFCAL_SendTxDspSetA();
    IOTXRX_SetAudioRestoreMode(1);
    return 1;
}

// Mirror of keying: message 5 instead of 4, and restore mode 2 instead of 1. As in keying, the
// return value equals the restore mode.
uint32_t IOTXRX_DekeyTransmitter(void) {
    IO_AudioApplyTxOffClientRequests();
    DSP_SendMsg5();
    IOTXRX_SetAudioRestoreMode(2);
    return 2;
}

void IOTXRX_AudioTransmitStep(void) { IO_AudioApplyClient8(); }

// ---------------------------------------------------------------- transmit-path users

void IOTXRX_TakeTxUser(uint8_t* slot) {
    // A caller that already owns a slot keeps it, so repeated takes do not use up the set. The
    // caller's byte must start as IOTXRX_NO_USER, and it still holds that value afterwards when no
    // slot was free.
    if (*slot != IOTXRX_NO_USER) return;
    const int32_t s = UTIL_UsageSetTake(&g_users);
    *slot = s < 0 ? IOTXRX_NO_USER : static_cast<uint8_t>(s);
}

void IOTXRX_ReleaseTxUser(uint8_t* slot, uint32_t prepare) {
    if (*slot == IOTXRX_NO_USER) return;
    // Preparation comes before the release, while this user still counts, because giving the slot
    // back can let UsersIdle switch the external hold off.
    if (prepare != 0) FPGA_TxPrepare();
    UTIL_UsageSetRelease(&g_users, *slot);
    *slot = IOTXRX_NO_USER;
}

// Polls for transmitter state 1 up to 50 times with a 1000 µs busy wait between reads, so it can
// block the caller for about 50 ms. If the state is 1 at the fourth read, it returns true after
// about 3 ms. False means either a timeout or no free slot.
bool IOTXRX_WaitTxOff(void) {
    uint8_t slot = IOTXRX_NO_USER;
    IOTXRX_TakeTxUser(&slot);
    if (slot == IOTXRX_NO_USER) return false;
    bool off = false;
    for (uint32_t i = 0; i < 50; ++i) {
        if (FPGA_TxState() == 1) {
            off = true;
            break;
        }
        OS_BusyWaitUs(1000);
    }
    IOTXRX_ReleaseTxUser(&slot, 0);
    return off;
}

// ---------------------------------------------------------------- power cap and hold

uint8_t IOTXRX_HoldTxFrequency(uint32_t cap, uint32_t start_hold) {
    // Without a current transmit object the call does nothing at all: the cap, the timer and the
    // hold flags stay as they are.
    IOTXRX_SequenceObject* o = Tx();
    if (o == nullptr) return 0;
    const uint32_t changed =
        IOTXRX_SetPowerCap(cap, IOTXRX_ObjectTxRecord(o), IOTXRX_ObjectLevels(o), IOTXRX_ObjectTransmitter(o));
    if (changed != 0) FPGA_TxSetBit9();
    if (start_hold != 0) {
        // The timer is created on demand because both expiry and an early end delete it. Calling
        // again during a hold starts the same timer anew.
        if (g_hold.timer == nullptr) g_hold.timer = OS_TimerCreate(HoldTimer);
        OS_TimerStart(g_hold.timer, IOTXRX_HOLD_MS);
        g_hold.held = 0;
        // The cap above applies to the current object, while the remembered frequency comes from
        // the object in force. If that one is not valid, the earlier frequency stays.
        IOTXRX_SequenceObject* f = IOTXRX_TxObjectInForce();
        if (IOTXRX_ObjectValid(f)) g_hold.frequency = IOTXRX_ObjectTxRecord(f)->frequency;
    } else {
        // Ending the hold removes the timer as well, so that a late expiry does not set held
        // again.
        if (g_hold.timer != nullptr) OS_TimerDelete(&g_hold.timer);
        g_hold.held = 0;
        g_hold.resume_wanted = 0;
    }
    return static_cast<uint8_t>(changed);
}

bool IOTXRX_CheckFrequencyHold(uint32_t frequency) {
    // Only a hold whose timer has run out is considered; while it is still running the answer is
    // false for any frequency.
    if (g_hold.held == 0) return false;
    // The hold survives on its own frequency unless a resume is wanted. With a hold on 450000000,
    // asking for 450000000 gives false, while 451000000 clears the hold and gives true once; the
    // next call gives false. The power cap itself is not changed here.
    if (frequency == g_hold.frequency && g_hold.resume_wanted == 0) return false;
    if (g_hold.timer != nullptr) OS_TimerDelete(&g_hold.timer);
    g_hold.held = 0;
    g_hold.resume_wanted = 0;
    return true;
}

void IOTXRX_RekeyTransmitter(uint32_t resume) {
    if (IOTXRX_TxRequiredKind() != 4) return;
    g_hold.rekey_pending = 1;
    // A resume is remembered only if a hold is running or has expired. Otherwise the flag becomes
    // 0, which also drops an earlier resume request.
    g_hold.resume_wanted = resume != 0 && (g_hold.timer != nullptr || g_hold.held != 0) ? 1 : 0;
    // Both flags are set before posting because RekeyReady tests rekey_pending when the sequence
    // completes.
    IOTXRX_PostTxReady(IOTXRX_TxObjectInForce(), RekeyReady);
}

// Cancels the key but not the sequence: RekeyReady still runs and finds nothing pending. A wanted
// resume is kept.
void IOTXRX_ClearRekey(void) { g_hold.rekey_pending = 0; }

// Gives callers a way to retry after the transmit status has returned to 0, since HoldExpired
// checks just once.
void IOTXRX_HoldResumeCheck(void) { ResumeCheck(); }

// ---------------------------------------------------------------- pulse

bool IOTXRX_PulseOutputs(uint32_t value, IOTXRX_PulseDone* callback) {
    // Control 10 keeps the value until the timer expires, whereas control 9 goes to 1023 and
    // straight back to 0. If a write fails the function returns false before starting the timer or
    // storing the callback, so no completion follows from this call.
    if (FPGA_SetAnalogControl(10, value) != 0) return false;
    if (FPGA_SetAnalogControl(9, 1023) != 0 || FPGA_SetAnalogControl(9, 0) != 0) return false;
    if (g_pulse_timer == nullptr) g_pulse_timer = OS_TimerCreate(PulseTimer);
    OS_TimerStart(g_pulse_timer, IOTXRX_PULSE_MS);
    // One callback is stored at a time: a pulse started before the previous one expires replaces
    // it. Null is allowed and means no notification.
    g_pulse_done = callback;
    return true;
}

bool IOTXRX_HasRfClass2(void) { return BOARD_GetRfClass() == 2; }

// Leaves a running pulse timer alone; its expiry writes the same zeros again and still calls the
// stored callback.
void IOTXRX_ResetOutputs(void) {
    FPGA_SetAnalogControl(10, 0);
    FPGA_SetAnalogControl(9, 0);
}

// ---------------------------------------------------------------- power-mode requests

void IOTXRX_PostRequest(const IOTXRX_Request* request) {
    // The request is copied into the message, so the caller's structure may be a local, as in
    // IOTXRX_PostRequestArgs. The objects it points to are not copied and must still exist when
    // the IO_HI task runs it.
    auto* p = static_cast<IOTXRX_Request*>(OS_AllocCallMsg(OS_TASK_IO_HI, RunRequestCall, sizeof(IOTXRX_Request)));
    *p = *request;
    OS_SendCallMsg(OS_TASK_IO_HI);
}

void IOTXRX_PostRequestArgs(uint32_t op, IOTXRX_SequenceObject* tx, IOTXRX_SequenceObject* rx,
                            IOTXRX_RequestDone* done) {
    const IOTXRX_Request r{op, tx, rx, done};
    IOTXRX_PostRequest(&r);
}

// Operation 0 needs neither object, so both are passed as null.
void IOTXRX_PostPowerDown(IOTXRX_RequestDone* done) { IOTXRX_PostRequestArgs(0, nullptr, nullptr, done); }

void IOTXRX_PostModeChange(const IOTXRX_ModeChange* request) {
    // Copied whole, including both records, because RunModeChange reads them later in the IO_HI
    // task. The outcome is reported through the request's done callback.
    auto* p = static_cast<IOTXRX_ModeChange*>(OS_AllocCallMsg(OS_TASK_IO_HI, RunModeChange, sizeof *request));
    *p = *request;
    OS_SendCallMsg(OS_TASK_IO_HI);
}

// ---------------------------------------------------------------- entry points

uint32_t IOTXRX_GetBand(void) { return SYNTH_GetBand(); }
void IOTXRX_Pin2High(void) { BOARD_Pin2Set(); }
void IOTXRX_Pin2Low(void) { BOARD_Pin2Clear(); }
uint32_t IOTXRX_Pin2Latch(void) { return BOARD_Pin2Latch(); }
void IOTXRX_SupplyResume(void) { PWR_Resume(); }
void IOTXRX_SupplySuspend(void) { PWR_Suspend(); }
bool IOTXRX_SupplyActive(void) { return PWR_AnyRequestA(); }
void IOTXRX_Pulse30(void) { FPGA_Pulse30(); }
void IOTXRX_Pulse31(void) { FPGA_Pulse31(); }
// Both test entries give a constant 0 and touch no hardware.
uint32_t IOTXRX_Test0A(void) { return 0; }
uint32_t IOTXRX_Test0B(void) { return 0; }
uint32_t IOTXRX_GetModulus(void) { return SYNTH_GetModulus(); }
uint32_t IOTXRX_SetModulus(uint32_t modulus) { return SYNTH_SetModulus(modulus); }
bool IOTXRX_RxStateIsZero(void) { return FPGA_RxState() == 0; }
int32_t IOTXRX_RxIfResidual(IOTXRX_SequenceObject* object) {
    const FPGA_RxProfileRecord* p = IOTXRX_ObjectRxProfile(object);
    // An object without a receive profile yields 0, which looks the same as a true residual of 0.
    return p != nullptr ? SYNTH_RxIfResidual(&p->synth) : 0;
}
void IOTXRX_AddRxLockListener(SYNTH_LockListener* l) { SYNTH_PostAddLockListener(SYNTH_RX, l); }
void IOTXRX_RemoveRxLockListener(SYNTH_LockListener* l) { SYNTH_PostRemoveLockListener(SYNTH_RX, l); }
uint32_t IOTXRX_RxLockState(void) { return SYNTH_RxLockState(); }
void IOTXRX_AddTxLockListener(SYNTH_LockListener* l) { SYNTH_PostAddLockListener(SYNTH_TX, l); }
void IOTXRX_RemoveTxLockListener(SYNTH_LockListener* l) { SYNTH_PostRemoveLockListener(SYNTH_TX, l); }
uint32_t IOTXRX_TxLockState(void) { return SYNTH_TxLockState(); }
uint32_t IOTXRX_RxFlag4(void) { return FPGA_RxFlag4(); }
uint32_t IOTXRX_RxFlag5(void) { return FPGA_RxFlag5(); }
uint32_t IOTXRX_RxFlag6(void) { return FPGA_RxFlag6(); }
uint32_t IOTXRX_RxFlag7(void) { return FPGA_RxFlag7(); }
void IOTXRX_RxSelect1(void) { FPGA_RxSelect1(); }
void IOTXRX_RxSelect2(void) { FPGA_RxSelect2(); }
uint32_t IOTXRX_RxSelectSet(void) { return FPGA_RxSelectSet(); }
void IOTXRX_RxBit24On(void) { FPGA_RxBit24On(); }
void IOTXRX_RxBit24Off(void) { FPGA_RxBit24Off(); }
uint32_t IOTXRX_RxBit24Clear(void) { return FPGA_RxBit24Clear(); }
void IOTXRX_RxBit11On(void) { FPGA_RxBit11On(); }
void IOTXRX_RxBit11Off(void) { FPGA_RxBit11Off(); }
uint32_t IOTXRX_RxBit11(void) { return FPGA_RxBit11(); }
void IOTXRX_RxBit12On(void) { FPGA_RxBit12On(); }
void IOTXRX_RxBit12Off(void) { FPGA_RxBit12Off(); }
uint32_t IOTXRX_RxBit12(void) { return FPGA_RxBit12(); }
void IOTXRX_RxBit13Off(void) { FPGA_RxBit13Off(); }
void IOTXRX_RxSetAnalog6(uint32_t scaled) { FPGA_RxSetAnalog6(scaled); }
uint32_t IOTXRX_RxGetAnalog6(void) { return FPGA_GetAnalogScaled(6); }

bool IOTXRX_SetRxSwitchByte(uint32_t value) {
    IOTXRX_SequenceObject* o = Rx();
    if (o == nullptr) return false;
    // The profile keeps the low eight bits, so 0x105 is read back as 5, while the FPGA call below
    // receives the full value.
    IOTXRX_ObjectRxProfile(o)->front_end = static_cast<uint8_t>(value);
    const uint32_t written = FPGA_RxSetFrontEnd(value, IOTXRX_ObjectRxImage(o));
    FPGA_RxSetBit9();
    return written != 0;
}

uint32_t IOTXRX_GetRxSwitchByte(void) {
    IOTXRX_SequenceObject* o = Rx();
    // Answers from the stored profile, not from the hardware; 0 can also mean that there is no
    // receive object.
    return o != nullptr ? IOTXRX_ObjectRxProfile(o)->front_end : 0;
}

bool IOTXRX_SpurFlagOn(void) { return RxFlag(18, 1); }
bool IOTXRX_SpurFlagOff(void) { return RxFlag(18, 0); }
bool IOTXRX_SecondFlagOn(void) { return RxFlag(16, 1); }
bool IOTXRX_SecondFlagOff(void) { return RxFlag(16, 0); }

void IOTXRX_SetFilter(uint32_t setting) {
    IOTXRX_RxRecord* r = IOTXRX_ObjectRxRecord(Rx());
    if (r != nullptr) r->filter = setting;
    // The mode is selected even without a receive object, with 10 standing in for the record's
    // index.
    IOTXRX_SelectRxMode(setting, r != nullptr ? r->index : 10);
}

void IOTXRX_SetFilterIndexed(uint32_t setting, uint32_t index) {
    IOTXRX_RxRecord* r = IOTXRX_ObjectRxRecord(Rx());
    if (r != nullptr) {
        r->filter = setting;
        r->index = index;
    }
    IOTXRX_SelectRxMode(setting, index);
}

void IOTXRX_SetFilterIndex(uint32_t index) {
    IOTXRX_RxRecord* r = IOTXRX_ObjectRxRecord(Rx());
    if (r != nullptr) r->index = index;
    IOTXRX_SetRxSub(index);
}

void IOTXRX_SetTxBandwidth(uint32_t code) {
    IOTXRX_TxRecord* r = IOTXRX_ObjectTxRecord(Tx());
    if (r != nullptr) r->bandwidth = code;
    // Sent to the transmit path whether or not there was a record to remember it in.
    IOTXRX_SendTxScale(code);
}

void IOTXRX_SetChannelBandwidth(uint32_t code) {
    IOTXRX_SetFilter(code);
    IOTXRX_SetTxBandwidth(code);
}

void IOTXRX_Ctl11Write(uint32_t value) { FPGA_Ctl11Write(value); }
uint32_t IOTXRX_Ctl11Read(void) { return FPGA_Ctl11Read(); }

uint32_t IOTXRX_SetRxDivider(uint32_t frequency, IOTXRX_SequenceObject* object, uint32_t divider) {
    FPGA_RxProfileRecord* p = IOTXRX_ObjectRxProfile(object);
    // The profile is tested first, so a bad object leaves the divider unchanged, and a refused
    // divider leaves the profile unchanged.
    if (p == nullptr || SYNTH_SetRxDivider(divider) == 0) return 0;
    // The frequency has to be set again after the divider, because the synthesiser words derived
    // from it depend on the divider. Only then is the image rebuilt from the profile.
    SYNTH_SetRxFrequency(frequency, &p->synth);
    IOTXRX_MarkObjectDirty(object);
    return FPGA_BuildRxProfile(p, IOTXRX_ObjectRxImage(object));
}

uint32_t IOTXRX_SetRxSynth(uint32_t divider) {
    IOTXRX_SequenceObject* o = Rx();
    // The object's own frequency is passed back in, so the divider changes while the channel stays
    // the same.
    return IOTXRX_SetRxDivider(IOTXRX_RxObjectFrequency(o), o, divider);
}
uint32_t IOTXRX_GetRxDivider(void) { return SYNTH_GetRxDivider(); }
uint32_t IOTXRX_SetRxWord13Upper(uint32_t v) { return RxWord(SYNTH_SetRxWord13Upper, v); }
uint32_t IOTXRX_SetRxWord13Lower(uint32_t v) { return RxWord(SYNTH_SetRxWord13Lower, v); }
uint32_t IOTXRX_SetRxWord7Field(uint32_t v) { return RxWord(SYNTH_SetRxWord7Field, v); }
uint32_t IOTXRX_GetRxWord13Upper(void) { return SYNTH_GetRxWord13Upper(); }
uint32_t IOTXRX_GetRxWord13Lower(void) { return SYNTH_GetRxWord13Lower(); }
uint32_t IOTXRX_GetRxWord7Field(void) { return SYNTH_GetRxWord7Field(); }

uint32_t IOTXRX_SetTxSynth(uint32_t divider) {
    IOTXRX_SequenceObject* o = Tx();
    IOTXRX_Transmitter* t = IOTXRX_ObjectTransmitter(o);
    if (t == nullptr) return 0;
    // Marked before the divider is tried, so the object counts as dirty even if the new value is
    // refused.
    IOTXRX_MarkObjectDirty(o);
    return IOTXRX_SetTxDivider(IOTXRX_TxObjectFrequency(o), t, divider);
}
uint32_t IOTXRX_GetTxDivider(void) { return SYNTH_GetTxDivider(); }
uint32_t IOTXRX_SetTxWord13Upper(uint32_t v) { return TxWord(SYNTH_SetTxWord13Upper, v); }
uint32_t IOTXRX_SetTxWord13Lower(uint32_t v) { return TxWord(SYNTH_SetTxWord13Lower, v); }
uint32_t IOTXRX_SetTxWord7Field(uint32_t v) { return TxWord(SYNTH_SetTxWord7Field, v); }
uint32_t IOTXRX_GetTxWord13Upper(void) { return SYNTH_GetTxWord13Upper(); }
uint32_t IOTXRX_GetTxWord13Lower(void) { return SYNTH_GetTxWord13Lower(); }
uint32_t IOTXRX_GetTxWord7Field(void) { return SYNTH_GetTxWord7Field(); }
uint32_t IOTXRX_GetLastInteger(void) { return SYNTH_GetLastInteger(); }
uint32_t IOTXRX_GetLastFraction(void) { return SYNTH_GetLastFraction(); }
// Gives the same value as IOTXRX_GetModulus.
uint32_t IOTXRX_GetModulusWord(void) { return SYNTH_GetModulus(); }
int16_t IOTXRX_GetLevelOffset(void) { return RFCAL_GetLevelCorrection(); }
// Writes level offset B, whereas IOTXRX_ClearLevelCorrection clears level offset A, so that call
// is not the undo of this one.
void IOTXRX_SetLevelReference(uint16_t value) { RFCAL_SetLevelOffsetB(value); }
void IOTXRX_RebuildLevelTable(void) { RFCAL_FlattenLevelCorrection(); }
void IOTXRX_ClearLevelCorrection(void) { RFCAL_ClearLevelOffsetA(); }
uint16_t IOTXRX_DspQuery130(void) { return DSP_Query130(); }
uint16_t IOTXRX_DspQuery72(void) { return DSP_Query72(); }
// State 2 counts as keyed here; IOTXRX_WaitTxOff treats state 1 as off. Other states satisfy
// neither test.
bool IOTXRX_TxStateKeyed(void) { return FPGA_TxState() == 2; }
uint32_t IOTXRX_TxFlag5(void) { return FPGA_TxFlag5(); }
uint32_t IOTXRX_TxFlag6(void) { return FPGA_TxFlag6(); }

uint32_t IOTXRX_SetTxPowerEntry1(uint8_t value, IOTXRX_SequenceObject* object) {
    uint32_t row = 0;
    // The object's present power level picks the row that is changed, so the same call after a
    // level change edits a different row.
    if (!RowOf(object, &row)) return 0;
    const uint32_t r = IOTXRX_SetLevelByteA(value, row, IOTXRX_ObjectTransmitter(object));
    FPGA_TxSetBit10();
    return r;
}
uint32_t IOTXRX_SetTxPowerEntry2(uint8_t value, IOTXRX_SequenceObject* object) {
    uint32_t row = 0;
    if (!RowOf(object, &row)) return 0;
    const uint32_t r = IOTXRX_SetLevelByteB(value, row, IOTXRX_ObjectTransmitter(object));
    FPGA_TxSetBit10();
    return r;
}
uint8_t IOTXRX_GetTxPowerEntry1(IOTXRX_SequenceObject* object) {
    uint32_t row = 0;
    // The bytes are looked up by row alone, so two objects at the same level read the same entry.
    // 0 is also the answer for a refused object.
    return RowOf(object, &row) ? IOTXRX_GetLevelByteA(row) : 0;
}
uint8_t IOTXRX_GetTxPowerEntry2(IOTXRX_SequenceObject* object) {
    uint32_t row = 0;
    return RowOf(object, &row) ? IOTXRX_GetLevelByteB(row) : 0;
}

uint32_t IOTXRX_SetTxPowerTrim1(uint8_t value, IOTXRX_SequenceObject* object) {
    IOTXRX_LevelRecord* l = IOTXRX_ObjectLevels(object);
    if (l == nullptr) return 0;
    // The numbering is crossed: trim 1 is byte1 of the level record and trim 2 is byte0. The
    // getters follow the same mapping.
    l->byte1 = value;
    // The new trim takes effect by applying the object's present level again. The transmit record
    // is read without a test, so an object with a level record must have a transmit record too.
    const uint32_t r = IOTXRX_ApplyLevel(IOTXRX_ObjectTxRecord(object)->level, l, IOTXRX_ObjectTransmitter(object));
    FPGA_TxSetBit10();
    return r;
}
uint32_t IOTXRX_SetTxPowerTrim2(uint8_t value, IOTXRX_SequenceObject* object) {
    IOTXRX_LevelRecord* l = IOTXRX_ObjectLevels(object);
    if (l == nullptr) return 0;
    l->byte0 = value;
    const uint32_t r = IOTXRX_ApplyLevel(IOTXRX_ObjectTxRecord(object)->level, l, IOTXRX_ObjectTransmitter(object));
    FPGA_TxSetBit10();
    return r;
}
uint8_t IOTXRX_GetTxPowerTrim1(IOTXRX_SequenceObject* object) {
    const IOTXRX_LevelRecord* l = IOTXRX_ObjectLevels(object);
    return l != nullptr ? l->byte1 : 0;
}
uint8_t IOTXRX_GetTxPowerTrim2(IOTXRX_SequenceObject* object) {
    const IOTXRX_LevelRecord* l = IOTXRX_ObjectLevels(object);
    return l != nullptr ? l->byte0 : 0;
}

uint32_t IOTXRX_SetTxPowerTrim3(uint16_t value, IOTXRX_SequenceObject* object) {
    uint32_t row = 0;
    if (!RowOf(object, &row)) return 0;
    IOTXRX_LevelRecord* l = IOTXRX_ObjectLevels(object);
    // Unlike trims 1 and 2, this one is a 16-bit value per row, so setting it affects the present
    // power level and leaves the other rows alone.
    l->level[row] = value;
    const uint32_t r = IOTXRX_ApplyLevel(row, l, IOTXRX_ObjectTransmitter(object));
    FPGA_TxSetBit9();
    return r;
}
uint16_t IOTXRX_GetTxPowerTrim3(IOTXRX_SequenceObject* object) {
    uint32_t row = 0;
    return RowOf(object, &row) ? IOTXRX_ObjectLevels(object)->level[row] : 0;
}

uint32_t IOTXRX_SetTxPowerRow(const uint8_t bytes[IOTXRX_RAMP_BYTES], uint32_t tag, IOTXRX_SequenceObject* object) {
    uint32_t row = 0;
    // The object serves only to choose the row; the ramp itself is rewritten by row number. The
    // caller must supply IOTXRX_RAMP_BYTES bytes.
    return RowOf(object, &row) ? IOTXRX_RewriteLevelRamp(row, bytes, tag) : 0;
}

uint32_t IOTXRX_SetTxRegister15Bit21(uint32_t value, IOTXRX_SequenceObject* object) {
    IOTXRX_Transmitter* t = IOTXRX_ObjectTransmitter(object);
    return t != nullptr ? IOTXRX_SetTxSwitch(value, t) : 0;
}

void IOTXRX_TxSelectA1(void) { FPGA_TxSelectA1(); }
void IOTXRX_TxSelectA2(void) { FPGA_TxSelectA2(); }
uint32_t IOTXRX_TxSelectASet(void) { return FPGA_TxSelectASet(); }
void IOTXRX_TxSelectB1(void) { FPGA_TxSelectB1(); }
void IOTXRX_TxSelectB2(void) { FPGA_TxSelectB2(); }
uint32_t IOTXRX_TxSelectBSet(void) { return FPGA_TxSelectBSet(); }

// ---------------------------------------------------------------- tests

void IOTXRX_GetControlStateForTest(IOTXRX_ControlState* out) {
    *out = IOTXRX_ControlState{g_users.mask,  g_users.count,      g_hold.rekey_pending, g_hold.held,
                               g_hold.resume_wanted, g_hold.timer != nullptr, g_hold.frequency};
}

// Timer pointers are dropped without deleting the timers, and the user set returns to its empty
// state without callbacks, so IOTXRX_TxUsersInit has to run again before slots are used.
void IOTXRX_ControlResetForTest(void) {
    g_users = UTIL_UsageSet{};
    g_hold = Hold{};
    g_pulse_timer = nullptr;
    g_pulse_done = nullptr;
}

}  // extern "C"
