// The terminal side of the serial command interface's tests: a fake port
// the interface is bound to, the frames a terminal types (checksum
// appended), and the pump that runs what the interface posts to the "PERS
// task" (and, when asked, collects what it posts to the "CP task") until
// nothing is left, then hands over what the port was written.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "tests/drivers/driver_support.h"
#include "tests/support/fake_port.h"

namespace scitest {

struct Posted {
    uint16_t number;
    std::vector<uint8_t> bytes;
};

// The text with its checksum appended.
inline std::string Checked(const std::string& s) {
    uint8_t sum = 0;
    for (char ch : s) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(ch));
    char tail[3];
    std::snprintf(tail, sizeof tail, "%02X", static_cast<unsigned>(static_cast<uint8_t>(0u - sum)));
    return s + tail;
}

// A frame as the radio sends it (without the line end).
inline std::string Frame(char type, const std::string& payload) {
    char head[4];
    std::snprintf(head, sizeof head, "%c%02X", type, static_cast<unsigned>(payload.size()));
    return Checked(head + payload);
}

class Terminal {
public:
    fakeport::FakePort port;
    std::vector<Posted> posted;  // messages to the "PERS task" other than calls
    std::vector<Posted> cp;      // messages to the "CP task" (when collect_cp)
    bool collect_cp = false;
    // Runs each message to the "PERS task" after it is recorded (a test's
    // own routing of what the dispatcher would route).
    std::function<void(OS_Message*)> route;

    // Until neither queue has anything (at most 20 rounds).
    void Pump() {
        for (int round = 0; round < 20; ++round) {
            unsigned n = drvtest::TakeMessages(OS_TASK_PERS, [this](OS_Message* m) {
                const auto* b = reinterpret_cast<const uint8_t*>(m);
                posted.push_back(Posted{m->number, std::vector<uint8_t>(b, b + m->length)});
                if (route) route(m);
            });
            if (collect_cp) {
                n += drvtest::TakeMessages(OS_TASK_CP, [this](OS_Message* m) {
                    const auto* b = reinterpret_cast<const uint8_t*>(m);
                    cp.push_back(Posted{m->number, std::vector<uint8_t>(b, b + m->length)});
                });
            }
            if (n == 0) return;
        }
    }
    // Pumps, then what the port was written since the last take.
    std::string Take() {
        Pump();
        return fakeport::TakeWritten(&port);
    }
    // The bytes arrive at the port in one read; the answer.
    std::string Type(const std::string& bytes) {
        fakeport::Feed(&port, bytes);
        return Take();
    }
};

}  // namespace scitest
