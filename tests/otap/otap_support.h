// The over-the-air programming on a test board: configuration database 1
// from otap.cfg (dial-up plus programming) with extra lines, the IP stack
// and socket layer run in the "CP task"'s calls, the OTAP modules in the
// "FS_CLIENT task"'s calls, both run by the test in virtual time. No file
// system is mounted: the state file and the event log are absent.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/ipsock.h"
#include "otap/otap_bearer.h"
#include "otap/otap_datagram.h"
#include "otap/otap_entity.h"
#include "otap/otap_register.h"
#include "otap/otap_udp.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "tests/drivers/driver_support.h"
#include "tests/net/net_stack.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/codeplug.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"
#include "tools/codeplug/variant.h"

namespace otaptest {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kRadio = nettest::Ip(192, 0, 2, 1);
inline constexpr uint32_t kServer = nettest::Ip(192, 0, 2, 2);
inline constexpr uint32_t kEntity = 0x000123;
inline constexpr OTAP_BearerRecord kDialup{0, 1500, 115200, 15, 0};

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class OtapFixture : public dbtest::DbFixture {
protected:
    // otap.cfg with the extra overlay lines.
    void LoadOtap(const std::string& extra = "") {
        const std::string base = ReadText(std::string(RADIO_TESTS_DIR) + "/../../tools/codeplug/otap.cfg");
        ASSERT_FALSE(base.empty());
        std::string text = base;
        std::vector<std::string> errors;
        if (!extra.empty()) {
            ASSERT_TRUE(codeplug::GenerateVariant(base, "base otap.cfg\n" + extra, "otap.cfg", "test.overlay", text,
                                                  errors))
                << (errors.empty() ? "" : errors[0]);
        }
        codeplug::Config config;
        ASSERT_TRUE(codeplug::ParseConfig(text, codeplug::BuiltInSchema(), config, errors))
            << (errors.empty() ? "" : errors[0]);
        ASSERT_TRUE(Load(1, codeplug::ConfigDatabaseImage(config, 1)));
    }
};

// Runs the "CP task"'s and the "FS_CLIENT task"'s calls until none is left.
inline void RunTasks() {
    for (int i = 0; i < 100; ++i) {
        if (drvtest::RunCalls(OS_TASK_CP) + drvtest::RunCalls(OS_TASK_FS_CLIENT) == 0) return;
    }
}

// Virtual time in 10 ms steps.
inline void Step(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        OS_SleepMs(10);
        RunTasks();
    }
}

inline void FreshModules() {
    boardstart::InitTaskQueue(OS_TASK_FS_CLIENT);
    nettest::StartStack();
    IPSOCK_ResetForTest();
    IPSOCK_Init(0, 1);
    IPSOCK_InitSettings();
    OTAP_EntityResetForTest();
    OTAP_BearerResetForTest();
    OTAP_UdpResetForTest();
    OTAP_RegistrationResetForTest();
    OTAP_SetNsCounterForTest(0x100);
    SYSERR_ResetForTest();
}

inline Bytes Of(const OTAP_Buffer* b) { return b == nullptr ? Bytes{} : Bytes(b->data, b->data + b->length); }

// A unicast datagram from the server: type, T, body; check kind 1 when asked.
inline Bytes FromServer(uint8_t type, uint32_t t, const Bytes& body, bool checked = false, uint8_t windowExp = 0) {
    Bytes v{static_cast<uint8_t>(0x80 | type), static_cast<uint8_t>((checked ? 0x20 : 0) | (windowExp << 1)), 5,
            static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t)};
    v.insert(v.end(), body.begin(), body.end());
    if (checked) {
        v.push_back(0);
        v.push_back(0);
        OTAP_Buffer b{v.data(), static_cast<uint16_t>(v.size()), static_cast<uint16_t>(v.size())};
        OTAP_UnicastDatagram d{&b};
        OTAP_WriteCheck(&d);
    }
    return v;
}

inline void Deliver(uint32_t address, uint16_t port, const Bytes& v) {
    const OTAP_AddressKey key{address, port};
    OTAP_ReceiveBytes(&key, v.data(), static_cast<uint32_t>(v.size()));
}

}  // namespace otaptest
