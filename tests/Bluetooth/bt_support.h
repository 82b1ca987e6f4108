// Helpers for the Bluetooth tests: one boot on the board models with every
// Bluetooth module as at power-on and the controller model on serial port
// index 1; the controller port opened and the controller powered as the
// power state machine would (states 1 and 2) without the port manager.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Bluetooth/bt_hci.h"
#include "Bluetooth/bt_heap.h"
#include "Bluetooth/bt_port.h"
#include "Bluetooth/bt_power.h"
#include "drivers/board_ctrl.h"
#include "drivers/board_irq.h"
#include "drivers/latch.h"
#include "drivers/port.h"
#include "drivers/uart.h"
#include "platform/board/bt_controller.h"
#include "plat/kernel.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_task.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config_image.h"
#include "tests/drivers/driver_support.h"

namespace bttest {

using drvtest::Board;
using drvtest::Reported;
using drvtest::Result;
using drvtest::RunCalls;

inline plat::BtControllerModel& Ctrl() { return plat::BtController(); }

// The bytes the radio sent to the controller so far.
inline const std::string& Wire() { return Board().uart.sent(plat::BtControllerModel::kChannel); }

inline void InitQueue(uint32_t task) {
    const OS_TaskRecord* row = OS_GetTaskRecord(task);
    OS_QueueInit(OS_GetTaskQueue(task), row->pool.get(), row->pool_units, 0, 0, 0);
}

// A boot with every Bluetooth module and the controller model (family by
// manufacturer) at power-on; the body runs on a kernel thread.
inline Result OnBt(std::function<void()> body, uint16_t manufacturer = plat::BtControllerModel::kManufacturerA,
                   uint64_t ms = 3600 * 1000) {
    BT_ResetForTest();
    Ctrl().SetAir(nullptr);
    Ctrl().SetManufacturer(manufacturer);
    Ctrl().Attach();
    return drvtest::OnBoard(
        [body = std::move(body)] {
            Ctrl().PowerOn();
            for (uint32_t t : {OS_TASK_BLUETOOTH_MAIN, OS_TASK_DATABASE}) InitQueue(t);
            body();
        },
        ms);
}

// Takes every call-message queued for task 14 without running them and
// answers the power events among them (event codes in order).
inline std::vector<uint32_t> TakePowerEvents() {
    std::vector<uint32_t> events;
    OS_Queue* q = OS_GetTaskQueue(OS_TASK_BLUETOOTH_MAIN);
    while (OS_MessageBlock* b = OS_QueueTake(q)) {
        auto* msg = reinterpret_cast<OS_Message*>(b + 1);
        if (msg->number == OS_MSG_CALL) {
            auto* call = reinterpret_cast<OS_CallMessage*>(msg);
            uint32_t event = 0;
            std::memcpy(&event, call->payload.get(), sizeof event);
            events.push_back(event);
            OS_MsgDone(q, call->function);
        } else {
            OS_MsgDone(q, msg->number);
        }
    }
    return events;
}

// Serial port index 1 opened and handed to the controller port service
// (baud-rate code 7), the controller powered (supply, line sequence).
inline PORT_Port* OpenAndPower() {
    HAL_InitBoardInterrupts();
    UART_InitAll();
    PORT_Port* port = nullptr;
    EXPECT_EQ(PORT_OpenUart(1, &port, 0x61), 0u);
    EXPECT_EQ(BT_CtrlPortOpen(port), 0u);
    IO_BtSupplyRequest();
    IO_BtPowerUpSequence();
    EXPECT_TRUE(Ctrl().powered());
    Board().uart.ClearSent(plat::BtControllerModel::kChannel);
    TakePowerEvents();  // "port opened": the tests drive the states themselves
    return port;
}

// Database 1 of the default configuration with the name fields set.
inline void LoadName(const std::string& name, uint32_t flag) {
    static codeplug::Config config;
    config = codeplug::Config{};
    std::vector<std::string> errors;
    ASSERT_TRUE(codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), config, errors));
    std::vector<uint32_t> chars(name.begin(), name.end());
    config.tables[1][0xF3].cells[{0x05, 0}] = chars;
    config.tables[1][0xF3].cells[{0x06, 0}] = {flag};
    static std::vector<uint8_t> image;
    image = codeplug::ConfigDatabaseImage(config, 1, [](uint32_t, uint32_t) { return false; });
    DB_MemReset();
    DB_SetClassAccess(DB_MemClassAccess());
    DB_SetUseAllowedCheck(nullptr);
    DB_LoadAll(1);
    DB_MemSetImage(1, image.data(), static_cast<uint32_t>(image.size()));
    DB_InstallVersion(1, DB_OpenInstance(1, 1));
    ASSERT_TRUE(DB_IsLoaded(1));
}

}  // namespace bttest
