// Board bring-up: the reset registers, the temperature conversion and the
// identity text; the "IO_HI task" start and handler; the "IO_LO_HP task"
// init, power-up wait and 50 ms cycle; the board monitor loop of the error
// mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <hal/hal_cpu.h>

#include "driver_support.h"
#include "drivers/audio_output.h"
#include "drivers/audio_route.h"
#include "drivers/hal_board.h"
#include "drivers/hal_monitor.h"
#include "drivers/hal_tasks.h"
#include "drivers/panel_caps.h"
#include "drivers/uart.h"
#include "maintenance/dsp_boot.h"
#include "drivers/io_lines.h"
#include "pers/accessory/acc_inputs.h"
#include "pers/accessory/acc_selector.h"
#include "pers/pers_task.h"
#include "platform/board/board_control.h"
#include "platform/board/nor_flash.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_messages.h"
#include "radio_hw/tx_limiter.h"
#include "sim/factory_image.h"
#include "storage/flash.h"
#include "system/os_callafter.h"
#include "system/syserr_log.h"

namespace bringup_test {

namespace {

using drvtest::Board;
using drvtest::OnBoard;

// ---- board

TEST(BoardBringUp, TemperatureConversion) {
    struct Case {
        int32_t raw, reference;
        int16_t value;
        bool reported;
    };
    const Case cases[] = {
        {1000, 500, 394, false},      // (481 * 26843) / 32768
        {500, 1000, -425, false},     // toward zero: -519 * 26843 / 32768 = -425.15
        {19, 0, 0, false},
        {100000, 0, static_cast<int16_t>(81902), true},  // 81902 does not fit: reported and cut
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&] {
            SYSERR_ResetForTest();
            EXPECT_EQ(HAL_ConvertTemperature(c.raw, c.reference), c.value) << c.raw << " " << c.reference;
            EXPECT_EQ(drvtest::Reported(HAL_ERR_TEMPERATURE_RANGE), c.reported) << c.raw;
        });
        EXPECT_FALSE(r.fatal);
    }
}

TEST(BoardBringUp, HardwareIdTextIsCutToTheBufferAndLengthZeroWritesNothing) {
    struct Case {
        uint32_t length;
        std::string text;
    };
    const Case cases[] = {{4, "QMA"}, {1, ""}, {7, "QMAC40"}, {32, "QMAC40"}};
    for (const Case& c : cases) {
        char buffer[40];
        std::memset(buffer, '#', sizeof buffer);
        HAL_GetHardwareIdText(buffer, c.length);
        EXPECT_EQ(std::string(buffer), c.text) << c.length;
        EXPECT_EQ(buffer[c.text.size() + 1], '#') << c.length;  // nothing past the terminator
    }
    char untouched[4] = {'#', '#', '#', '#'};
    HAL_GetHardwareIdText(untouched, 0);
    EXPECT_EQ(std::string(untouched, 4), "####");
}

TEST(BoardBringUp, ResetRegistersKeepTheControlBitsAndLeaveOnlyInterrupt12Enabled) {
    uint32_t control = 0, cpu_mask = 0, board_mask = 0, pending = 0;
    const auto r = OnBoard([&] {
        HAL_Write32(BOARD_CTRL_REGISTER, 0xFFFFFFFF);
        const uint32_t old_mask = HAL_Read32(leon2::kIrqMask);
        Board().irq.Assert(0x04);  // a serial channel pending
        const uint32_t old = HAL_DisableInterrupts();
        HAL_BoardResetRegisters();
        cpu_mask = HAL_Read32(leon2::kIrqMask);
        HAL_Write32(leon2::kIrqMask, old_mask | cpu_mask);  // the kernel's tick again
        HAL_RestoreInterrupts(old);
        control = plat::BoardControl().outputs();
        board_mask = HAL_Read32(HAL_BOARD_IRQ_MASK);
        pending = Board().irq.pending();
    });
    EXPECT_FALSE(r.fatal);
    EXPECT_EQ(control & ~plat::BoardControlRegister::kInputBits,
              (0xFFFFFFFFu & HAL_BOARD_CTRL_KEEP & ~plat::BoardControlRegister::kInputBits) | HAL_BOARD_CTRL_AT_RESET |
                  0x0002);  // bit 1: set by the line reset
    EXPECT_EQ(cpu_mask, HAL_CPU_IRQ12);
    EXPECT_EQ(board_mask, HAL_BOARD_IRQ_LINE_CHANGE);  // only the line reset's own source
    EXPECT_EQ(pending & 0x04u, 0u);
    EXPECT_FALSE(Board().gpio.latch(10));
}

// The board's power-down before a reboot: the DSP and the audio amplifier's
// control bits go first, pin 11 low, then the audio outputs off on the latch
// while the bus still runs, then control register 2 on, bit 1 cleared, the
// peripheral supply dropped and the bus stopped.
TEST(BoardBringUp, PowerDownSwitchesTheAudioOffBeforeTheSupplyAndTheBus) {
    struct AtLatch {
        uint32_t control;
        uint32_t control2;
        bool pin11, supply, bus;
    };
    static std::vector<AtLatch> at_latch;
    static uint32_t control = 0, control2 = 0;
    static uint8_t latch1 = 0xFF;
    static bool pin11 = true, supply = true, bus = true;
    at_latch.clear();
    const auto r = OnBoard([] {
        BOARD_CtrlSetBits(0x0302);
        BOARD_Ctrl2Off();
        IO_SetPinHigh(11);
        LATCH_AudioPowerUp();
        LATCH_AudioSelect(true);
        PWR_RfRequest();
        Board().latch.OnWrite([] {
            at_latch.push_back({plat::BoardControl().outputs(), Board().control2.value(), Board().gpio.latch(11),
                                Board().gpio.latch(3), SPIBUS_IsInitialised()});
        });
        HAL_BoardPowerDown();
        Board().latch.OnWrite(nullptr);
        control = plat::BoardControl().outputs();
        control2 = Board().control2.value();
        latch1 = Board().latch.reg(1);
        pin11 = Board().gpio.latch(11);
        supply = Board().gpio.latch(3);
        bus = SPIBUS_IsInitialised();
    });
    ASSERT_FALSE(r.fatal) << r.code;
    EXPECT_EQ(control & 0x0302u, 0u);
    EXPECT_EQ(control2, 3u);
    EXPECT_EQ(latch1, 0u);  // every audio output and the audio power off
    EXPECT_FALSE(pin11);
    EXPECT_FALSE(supply);
    EXPECT_EQ(PWR_GetMaskA(), 0u);
    EXPECT_FALSE(bus);
    ASSERT_EQ(at_latch.size(), 1u);  // one register changed: the audio register
    EXPECT_EQ(at_latch[0].control & 0x0302u, 0x0002u);  // bits 9 and 8 cleared before, bit 1 after
    EXPECT_EQ(at_latch[0].control2, 0u);                // register 2 on after
    EXPECT_FALSE(at_latch[0].pin11);
    EXPECT_TRUE(at_latch[0].supply);  // the supply dropped after
    EXPECT_TRUE(at_latch[0].bus);
}

TEST(BoardBringUp, Pin2ReadsItsInputLevelWhateverItsLatchHolds) {
    const auto r = OnBoard([] {
        IO_SetPinLow(2);  // the latch of an input pin (direction bit clear)
        EXPECT_EQ(IO_ReadPin(2), 1u);
        Board().gpio.SetInput(2, false);
        IO_SetPinHigh(2);
        EXPECT_EQ(IO_ReadPin(2), 0u);
    });
    EXPECT_FALSE(r.fatal);
}

// ---- the "IO_HI task"

void PutDspProgram(bool present) {
    plat::NorFlash* nor = plat::MappedNorFlash();
    const uint32_t base = FLASH_GetRegion(DSP_IMAGE_REGION)->device_offset;
    std::vector<uint8_t> bytes = present ? sim::DspRegionImage() : std::vector<uint8_t>(4096, 0xFF);
    nor->PokeBytes(base, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The IO_HI init's start as the task runs it: the bus not yet started.
void PrepareIoHi() {
    const OS_TaskRecord* bt = OS_GetTaskRecord(OS_TASK_BLUETOOTH_MAIN);  // the audio output posts there
    OS_QueueInit(OS_GetTaskQueue(OS_TASK_BLUETOOTH_MAIN), bt->pool.get(), bt->pool_units, 0, 0, 0);
    SPIBUS_ResetForTest();
    UART_ResetForTest();
    DSP_LinkResetForTest();
    DSP_MessagesResetForTest();
    AUDOUT_ResetForTest();
    IO_AudioResetForTest();
}

struct Snapshot {
    bool uart_ready;
    size_t latch_writes;
    unsigned rtc_reads;
    bool option_board_unmasked;
};

TEST(IoHiTask, InitStartsTheDriversAndTheDspInOrder) {
    static std::vector<uint16_t> dsp_ids;
    static Snapshot at101{}, at122{}, after{};
    static uint32_t control_at_boot = 0;
    auto snap = [] {
        return Snapshot{UART_IsInitialised(), Board().latch.writes().size(), Board().rtc.reads_of(0),
                        (HAL_GetBoardInterruptMask() & HAL_BOARD_IRQ_OPTION_BOARD) != 0};
    };
    const auto r = OnBoard([&] {
        PutDspProgram(true);
        PrepareIoHi();
        Board().dsp.OnRequest(101, [&](plat::DspModel&, const plat::DspModel::Request&) { at101 = snap(); });
        Board().dsp.OnRequest(122, [&](plat::DspModel&, const plat::DspModel::Request&) { at122 = snap(); });
        HAL_IoHiTaskMain();
        after = snap();
        control_at_boot = plat::BoardControl().outputs();
        for (const auto& req : Board().dsp.requests()) dsp_ids.push_back(req.id);
    });
    ASSERT_FALSE(r.fatal) << r.code << " " << r.info;
    // Steps 2-4, 7: the DSP answered ready (0), then 101, then 122.
    EXPECT_EQ(dsp_ids, (std::vector<uint16_t>{0, 101, 122}));
    EXPECT_EQ(Board().dsp.LastRequest(101)->items.empty(), false);
    // Before 101: nothing of steps 5-8 yet.
    EXPECT_FALSE(at101.uart_ready);
    EXPECT_EQ(at101.latch_writes, 0u);
    EXPECT_FALSE(at101.option_board_unmasked);
    EXPECT_EQ(at101.rtc_reads, 0u);
    // Before 122: the serial ports, the option board and the latch's first write.
    EXPECT_TRUE(at122.uart_ready);
    EXPECT_TRUE(at122.option_board_unmasked);
    EXPECT_GT(at122.latch_writes, 0u);
    EXPECT_EQ(at122.rtc_reads, 0u);
    // The clock last.
    EXPECT_GT(after.rtc_reads, 0u);
    EXPECT_NE(control_at_boot & 0x0100u, 0u);
    EXPECT_NE(control_at_boot & 0x0200u, 0u);  // the DSP runs
    EXPECT_NE(HAL_GetBoardInterruptMask() & HAL_BOARD_IRQ_LINE_CHANGE, 0u);
}

TEST(IoHiTask, DspFailuresAtStartAreFatalStops) {
    struct Case {
        const char* name;
        bool program;
        std::vector<uint8_t> ready;  // the DSP's answer to message 0
        uint32_t code, info;
    };
    const Case cases[] = {
        {"answer 2", true, {0, 2}, 0, 0},
        {"answer 0", true, {0, 0}, 0, 0},
        {"erased region 8", false, {0, 1}, 0, 0},  // no image: the boot from flash fails
    };
    for (const Case& c : cases) {
        const auto r = OnBoard([&] {
            PutDspProgram(c.program);
            PrepareIoHi();
            plat::DspModel::Reply reply;
            reply.value = c.ready;
            Board().dsp.SetReply(0, reply);
            HAL_IoHiTaskMain();
        });
        EXPECT_TRUE(r.fatal) << c.name;
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.info, c.info) << c.name;
    }
    // A program the DSP does not take (its sum is not 0): the boot limit
    // stops the radio with the elapsed time.
    const auto r = OnBoard([] {
        std::vector<uint8_t> image = sim::DspRegionImage();
        image[DSP_IMAGE_OFFSET + 11] ^= 1;
        const uint32_t base = FLASH_GetRegion(DSP_IMAGE_REGION)->device_offset;
        plat::MappedNorFlash()->PokeBytes(base, image.data(), static_cast<uint32_t>(image.size()));
        PrepareIoHi();
        HAL_IoHiTaskMain();
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_GT(r.code, DSP_BOOT_LIMIT_US);
    EXPECT_LT(r.code, DSP_BOOT_LIMIT_US + 20000);
    EXPECT_EQ(r.info, DSP_BOOT_LIMIT_US);
}

TEST(IoHiTask, LatchAndAccessoryMutexesServeBeforeAndAfterTheirInit) {
    const auto r = OnBoard([] {
        PutDspProgram(true);
        PrepareIoHi();
        HAL_IoHiTaskMain();  // takes both zeroed mutexes
        const size_t writes = Board().latch.writes().size();
        HAL_IoLoHpTaskInit();  // initialises them
        LATCH_AudioAllOff();
        EXPECT_GT(Board().latch.writes().size(), writes);
        EXPECT_EQ(IO_AccessoryRegister(3, nullptr), IO_AccessoryGetState(3));
        drvtest::RunCalls(OS_TASK_IO_HI);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

TEST(IoHiTask, HandlerTakesTheLimiterAndMotionNumbersAndIgnoresOthers) {
    const auto r = OnBoard([] {
        SYSERR_ResetForTest();
        OS_Message other{8, 0x9003, OS_MSG_KIND_QUEUED};
        HAL_IoHiHandleMessage(&other);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        IOTXRX_LimiterState before{};
        IOTXRX_GetLimiterStateForTest(&before);
        OS_Message enable{8, HAL_MSG_LIMITER_SUPPLY_CHECK, OS_MSG_KIND_QUEUED};
        HAL_IoHiHandleMessage(&enable);
        IOTXRX_LimiterState after{};
        IOTXRX_GetLimiterStateForTest(&after);
        EXPECT_EQ(before.supply_enabled, 0);
        EXPECT_EQ(after.supply_enabled, 1);
    });
    EXPECT_FALSE(r.fatal);
}

// ---- the "IO_LO_HP task"

TEST(IoLoHpTask, InitPostsTheInitialAccessoryStateAndReportsARefusedLimiter) {
    const auto r = OnBoard([] {
        SYSERR_ResetForTest();
        IOTXRX_LimiterStart();  // already running: the init's start is refused
        HAL_IoLoHpTaskInit();
        EXPECT_TRUE(drvtest::Reported(122));
        OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
        OS_MessageBlock* b = OS_QueueTake(q);
        ASSERT_NE(b, nullptr);
        const auto* m = reinterpret_cast<const HAL_AccessoryStateMsg*>(b + 1);
        EXPECT_EQ(m->header.number, PERS_MSG_ACCESSORY_STATE);
        EXPECT_EQ(m->header.length, 20u);
        EXPECT_EQ(m->dest_node, OS_GetLocalNodeId());
        EXPECT_EQ(m->source_node, OS_GetLocalNodeId());
        EXPECT_EQ(m->dest_sub | m->source_sub, 0u);
        EXPECT_EQ(m->value, IO_AccessoryGetState(0) ^ 1u);
        EXPECT_EQ(m->one, 1u);
        drvtest::RunCalls(OS_TASK_IO_HI);
    });
    EXPECT_FALSE(r.fatal) << r.code;
}

// The task's body on a thread of priority 25 beside the test (priority 10)
// and a thread of priority 26 that counts how often it gets to run.
uint32_t g_low_runs;
void StartIoLoHp() {
    drvtest::StartThread(
        [](cyg_addrword_t) {
            HAL_IoLoHpTaskInit();
            HAL_IoLoHpTaskMain();
        },
        1, 25);
    static uint8_t stack[16384];
    static cyg_thread thread;
    static cyg_handle_t handle;
    g_low_runs = 0;
    cyg_thread_create(
        26,
        [](cyg_addrword_t) {
            for (;;) {
                ++g_low_runs;
                cyg_thread_delay(1);
            }
        },
        0, "low", stack, sizeof stack, &handle, &thread);
    cyg_thread_resume(handle);
}

// Runs the calls the drivers posted (the tests have no task threads); the
// "PERS task" also gets the accessory state messages, which are dropped.
void Serve() {
    drvtest::RunCalls(OS_TASK_IO_HI);
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_PERS);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number != OS_MSG_CALL) {
            OS_MsgDone(q, msg->number);
            continue;
        }
        auto* call = reinterpret_cast<OS_CallMessage*>(msg);
        reinterpret_cast<OS_CallFunction*>(static_cast<uintptr_t>(call->function))(call->payload.get());
        OS_MsgDone(q, call->function);
    }
}

void WaitMs(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        cyg_thread_delay(1);
        Serve();
    }
}

TEST(IoLoHpTask, PowerUpWaitHoldsWhileLine0IsLowOrTheSupplyIsNotFirmlyInBand1) {
    struct Case {
        const char* name;
        bool pin2;
        uint32_t millivolts;
        bool waits;
    };
    const Case cases[] = {
        {"pin 2 high, 7400 mV", true, 7400, false},
        {"pin 2 low", false, 7400, true},
        {"9100 mV", true, 9100, true},  // (9000 mV at the source reads 8993 through the divider and the ADC)
        {"5700 mV", true, 5700, true},
    };
    for (const Case& c : cases) {
        static uint64_t kicked_until = 0, now = 0;
        static bool pin10 = false;
        static uint32_t low_runs = 0;
        const auto r = OnBoard(
            [&] {
                Board().gpio.SetInput(2, c.pin2);
                Board().SetBatteryMillivolts(c.millivolts);
                IO_AdcScan(false);
                StartIoLoHp();
                WaitMs(500);
                pin10 = Board().gpio.latch(10);
                low_runs = g_low_runs;
                now = plat::Now();
                kicked_until = plat::Leon2Snapshot().watchdog_expiry;
                // The supply comes into band: the wait ends at the next pass
                // unless line 0 still reads low.
                Board().SetBatteryMillivolts(7400);
                IO_AdcScan(false);
                WaitMs(200);
                EXPECT_EQ(Board().gpio.latch(10), !c.pin2) << c.name;
                EXPECT_EQ(g_low_runs > low_runs, c.pin2) << c.name;
            },
            60000);
        EXPECT_FALSE(r.fatal) << c.name << " " << r.code;
        EXPECT_EQ(pin10, c.waits) << c.name;
        if (c.waits) {
            EXPECT_EQ(low_runs, 0u) << c.name;  // starved
            EXPECT_GT(kicked_until, now) << c.name;
        } else {
            EXPECT_GT(low_runs, 10u) << c.name;
        }
    }
}

void Nothing() {}

// Deleted timers go back to the heap only through the task's cycle (and the
// shut-down): before the task runs, a deleted timer stays on the deleted list.
TEST(IoLoHpTask, CycleFreesDeletedTimersAndPollsTheDspLoadPeaksOnPasses21_41_61) {
    static std::vector<unsigned> polls;
    static OS_TimerStats deleted_before{}, deleted_waiting{}, deleted_after{};
    const auto r = OnBoard(
        [] {
            OS_Timer* t = OS_TimerCreate(&Nothing);
            OS_TimerDelete(&t);
            OS_TimerGetStats(&deleted_before);
            WaitMs(200);
            OS_TimerGetStats(&deleted_waiting);
            IO_AdcScan(false);
            StartIoLoHp();
            cyg_thread_delay(1);
            const uint64_t t0 = OS_GetTimeMs();
            unsigned seen = 0;
            for (unsigned pass : {20u, 21u, 40u, 41u, 60u, 61u}) {
                while (OS_GetTimeMs() < t0 + pass * 50 + 25) {
                    cyg_thread_delay(1);
                    Serve();
                }
                seen += drvtest::RunCalls(OS_TASK_CP);
                polls.push_back(seen);
            }
            OS_TimerGetStats(&deleted_after);
        },
        60000);
    EXPECT_FALSE(r.fatal) << r.code;
    EXPECT_EQ(polls, (std::vector<unsigned>{0, 1, 1, 2, 2, 3}));
    EXPECT_EQ(deleted_before.deleted, 1u);
    EXPECT_EQ(deleted_waiting.deleted, 1u);
    EXPECT_EQ(deleted_after.deleted, 0u);
}

// The shut-down before a reboot stops every timer and frees the deleted ones.
TEST(IoLoHpTask, ShutDownFreesDeletedTimers) {
    static OS_TimerStats before{}, after{};
    const auto r = OnBoard([] {
        OS_CallAfterInit();
        OS_TimerStart(OS_TimerCreate(&Nothing), 1000);
        OS_Timer* t = OS_TimerCreate(&Nothing);
        OS_TimerDelete(&t);
        OS_TimerGetStats(&before);
        HAL_PrepareShutdown();
        OS_TimerGetStats(&after);
    });
    EXPECT_FALSE(r.fatal) << r.code;
    EXPECT_EQ(before.deleted, 1u);
    EXPECT_GE(before.running, 1u);
    EXPECT_EQ(after.deleted, 0u);
    EXPECT_EQ(after.running, 0u);
}

// ---- the board monitor loop

struct MonitorCase {
    const char* name;
    bool flag;          // the error mode's argument
    bool pin2;          // capability 26 (line 0 high)
    uint32_t millivolts;
    bool aux1_active;   // auxiliary input 1 configured and active
    bool reboots;
    uint8_t reason;
    uint32_t passes;    // at the reboot
    uint32_t indication;
};

HAL_MonitorState RunErrorMode(const MonitorCase& c, plat::RunEnd* end) {
    static HAL_MonitorState st{};
    static const MonitorCase* cc;
    cc = &c;
    const auto r = OnBoard(
        [] {
            Board().gpio.SetInput(2, cc->pin2);
            Board().SetBatteryMillivolts(cc->millivolts);
            PERS_AccResetForTest();
            PERS_AccSelectorResetForTest();
            if (cc->aux1_active) {
                // The accessory's data-link input (function 4) on pin 22,
                // whose line 4 (board input 5) reads 1.
                IO_AssignInputLine(4, 1, 0, 0);
                Board().gpio.SetInput(5, true);
                PERS_AccSetInputForTest(22, 1, 4, 0, 0, 0);
                PERS_AccLinkInit();
            }
            OS_CallAfterInit();
            IO_PanelCapsInit();
            drvtest::StartThread([](cyg_addrword_t) { HAL_EnterErrorMode(cc->flag); }, 1, 30);
            cyg_thread_delay(700);  // 7 s
            HAL_GetMonitorStateForTest(&st);
        },
        60000, plat::RunEnd::kBootLoader);
    EXPECT_FALSE(r.fatal) << c.name << " " << r.code;
    *end = r.end;
    if (r.end == plat::RunEnd::kBootLoader) HAL_GetMonitorStateForTest(&st);
    return st;
}

TEST(ErrorMode, RebootsOnceTheSupplyIsInBandOrWaitsAsTheInputsSay) {
    const MonitorCase cases[] = {
        {"mode 4, capability 26, supply in band", true, true, 7400, false, true, 'S', 1, 4},
        {"mode 4, capability 26 absent", true, false, 7400, false, false, 'S', 0, 2},
        {"mode 4, supply out of band", true, true, 9500, false, false, 'S', 0, 4},
        {"mode 3, auxiliary input 1 active", false, true, 7400, true, true, 'q', 11, 4},
        {"mode 3, quiet", false, true, 7400, false, false, 'S', 0, 3},
    };
    for (const MonitorCase& c : cases) {
        plat::RunEnd end;
        const HAL_MonitorState st = RunErrorMode(c, &end);
        EXPECT_EQ(end == plat::RunEnd::kBootLoader, c.reboots) << c.name;
        EXPECT_EQ(st.reason, c.reason) << c.name;
        EXPECT_EQ(st.indication, c.indication) << c.name;
        if (c.reboots) {
            EXPECT_EQ(st.passes, c.passes) << c.name;
            EXPECT_EQ(st.supply_state, 1u) << c.name;
        } else {
            EXPECT_GT(st.passes, 600u) << c.name;
        }
        // This panel has no capability 25: slot 2 (25 held for 5 s) never
        // becomes active.
        EXPECT_NE(st.slot_state[2], 0u) << c.name;
        EXPECT_FALSE(Board().gpio.latch(10) && c.reboots) << c.name;
    }
}

// The monitor's decisions as the inputs change: the first inputs for 3 s,
// then the second ones for 4 s more. Capability 26 is line 0 (pin 2);
// auxiliary input 2 is the accessory's input function 2 on pin 22 (line 4,
// board input 5).
struct Scenario {
    const char* name;
    int entry;  // 0 error mode waiting (mode 3), 1 error mode (mode 4), 2 halt loop mode 1
    bool pin2[2];
    uint16_t battery_code[2];  // channel 2's code (3205: 7500 mV, 4000: 9359 mV, above band 1; 3846: 9000 mV exactly)
    bool aux2[2];
    bool reboots;
    uint32_t indication;     // at the end when it does not reboot
    uint32_t supply_state;   // likewise
};

TEST(ErrorMode, DecisionsAsTheInputsChange) {
    const Scenario cases[] = {
        {"mode 3, supply out of band: indication 4, waits", 0, {true, true}, {4000, 4000}, {false, false}, false, 4, 2},
        {"mode 3, supply back in band: reboots", 0, {true, true}, {4000, 3205}, {false, false}, true, 0, 0},
        {"mode 3, capability 26 absent then present: reboots", 0, {false, true}, {3205, 3205}, {false, false}, true,
         0, 0},
        {"mode 3, capability 26 stays absent", 0, {false, false}, {3205, 3205}, {false, false}, false, 2, 0},
        {"mode 4, 9000 mV: in band, never firmly: waits", 1, {true, true}, {3846, 3846}, {false, false}, false, 4, 0},
        {"halt 1, auxiliary input 2 active: reboots", 2, {true, true}, {3205, 3205}, {false, true}, true, 0, 0},
        {"halt 1, auxiliary input 2 quiet", 2, {true, true}, {3205, 3205}, {false, false}, false, 1, 0},
    };
    for (const Scenario& c : cases) {
        static const Scenario* cc;
        static HAL_MonitorState st{};
        cc = &c;
        const auto r = OnBoard(
            [] {
                Board().gpio.SetInput(2, cc->pin2[0]);
                Board().adc.SetCode(2, cc->battery_code[0]);
                Board().gpio.SetInput(5, cc->aux2[0]);
                PERS_AccResetForTest();
                PERS_AccSelectorResetForTest();
                IO_AssignInputLine(4, 1, 0, 0);
                PERS_AccSetInputForTest(22, 1, 2, 0, 0, 0);
                OS_CallAfterInit();
                IO_PanelCapsInit();
                drvtest::StartThread(
                    [](cyg_addrword_t) {
                        if (cc->entry == 2) {
                            HAL_RunBoardMonitorMode1();
                        } else {
                            HAL_EnterErrorMode(cc->entry == 1);
                        }
                    },
                    1, 30);
                cyg_thread_delay(300);
                Board().gpio.SetInput(2, cc->pin2[1]);
                Board().adc.SetCode(2, cc->battery_code[1]);
                Board().gpio.SetInput(5, cc->aux2[1]);
                cyg_thread_delay(400);
                HAL_GetMonitorStateForTest(&st);
            },
            60000, plat::RunEnd::kBootLoader);
        EXPECT_FALSE(r.fatal) << c.name << " " << r.code;
        EXPECT_EQ(r.end == plat::RunEnd::kBootLoader, c.reboots) << c.name;
        if (r.end == plat::RunEnd::kBootLoader) {
            HAL_GetMonitorStateForTest(&st);
            EXPECT_EQ(st.reason, 'S') << c.name;
        } else {
            EXPECT_EQ(st.indication, c.indication) << c.name;
            EXPECT_EQ(st.supply_state, c.supply_state) << c.name;
        }
    }
}

}  // namespace

}  // namespace bringup_test
