// The scan notifications as the "PERS task" receives them: length, number
// and every body byte, with the bytes no field names at 0.
#include "callproc/scan/cp_scan_notify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "drivers/driver_support.h"
#include "system/os_task.h"

namespace cp_scan_notify_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Body bytes after the 8-byte header, each field most significant byte
// first, as the "PERS task"'s handlers read them.
struct Body {
    Bytes b;
    // Bytes start at 0, so any byte a case does not set is still compared, and must arrive as 0.
    explicit Body(size_t size) : b(size, 0) {}
    Body& U8(size_t at, uint8_t v) { return Put(at, v, 1); }
    Body& U16(size_t at, uint16_t v) { return Put(at, v, 2); }
    Body& U32(size_t at, uint32_t v) { return Put(at, v, 4); }
    // Offsets count from the start of the message, so the smallest valid one is 8, and at + n must
    // not exceed 8 plus the body size. U16(10, 0x2223) puts 0x22 in b[2] and 0x23 in b[3].
    Body& Put(size_t at, uint32_t v, size_t n) {
        for (size_t i = 0; i < n; ++i) b[at - 8 + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
        return *this;
    }
};

TEST(ScanNotify, EveryByteOfEachNotification) {
    struct Case {
        const char* name;
        std::function<void()> send;
        uint16_t number;
        Body body;
    };
    // Most arguments have differing bytes, so a swapped order or a shifted field shows up. Both
    // reference cases expect 1 at offset 20, whatever the arguments.
    const std::vector<Case> cases = {
        {"word", [] { CP_ScanNotifyWord(0x0C19, 0xA1B2C3D4); }, 0x0C19, Body(4).U32(8, 0xA1B2C3D4)},
        {"bare", [] { CP_ScanNotifyBare(0x0C21); }, 0x0C21, Body(0)},
        {"member and word", [] { CP_ScanNotifyMemberWord(0x0C1C, 0xBEEF, 0xFFFFFFFF); }, 0x0C1C,
         Body(8).U16(8, 0xBEEF).U32(12, 0xFFFFFFFF)},
        {"start", [] { CP_ScanNotifyStart(0x1112, 0x2223, 0x0304); }, 0x0C17,
         Body(8).U16(8, 0x1112).U16(10, 0x2223).U16(12, 0x0304)},
        {"start failed", [] { CP_ScanNotifyStartFailed(0x1234, 11); }, 0x0C18, Body(8).U32(8, 0x1234).U32(12, 11)},
        {"delete refused", [] { CP_ScanNotifyDeleteRefused(3); }, 0x0C1F, Body(4).U32(8, 3)},
        {"reference", [] { CP_ScanNotifyReference(0x0102, 2, 1); }, 0x0C20,
         Body(16).U16(8, 0x0102).U32(12, 2).U32(16, 1).U8(20, 1)},
        {"reference, zero arguments", [] { CP_ScanNotifyReference(0, 0, 0); }, 0x0C20, Body(16).U8(20, 1)},
    };
    const auto r = drvtest::OnBoard([&cases] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            c.send();
            unsigned n = 0;
            // Taking the messages after each send keeps one case's message from being counted in
            // the next.
            drvtest::TakeMessages(OS_TASK_PERS, [&](OS_Message* msg) {
                ++n;
                EXPECT_EQ(msg->number, c.number);
                // A wrong length leaves only this lambda, before the body is read at the expected
                // size; the count below is still checked.
                ASSERT_EQ(msg->length, 8 + c.body.b.size());
                const auto* body = reinterpret_cast<const uint8_t*>(msg) + 8;
                EXPECT_EQ(Bytes(body, body + c.body.b.size()), c.body.b);
            });
            // Without this count a send that posts nothing would pass, since the checks above run
            // only per message.
            EXPECT_EQ(n, 1u);
        }
    });
    EXPECT_FALSE(r.fatal);
}

}  // namespace

}  // namespace cp_scan_notify_test
