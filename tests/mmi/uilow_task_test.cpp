// The "UILOW task": its start-up report from the boot flag and the databases,
// the crash-pending idle start, the power-down acknowledgement and the
// reports of numbers it does not serve.
#include <gtest/gtest.h>

#include <cstring>

#include "mmi/uilow_task.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include <hal/hal_io.h>
#include "system/os_bootargs.h"
#include "system/os_crash.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_threadusage.h"
#include "system/os_timer.h"
#include <cyg/kernel/kapi.h>
#include "system/syserr.h"
#include "tests/drivers/board_start.h"
#include "tests/pers/pers_feature_support.h"
#include "tests/storage/db_test_support.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"

namespace uilow_task_test {

namespace {

using boardstart::SetBootCode;
using perstest::Bytes;

void OnRadio(std::function<void()> body) {
    static std::function<void()> b;
    b = std::move(body);
    perstest::WithStore([] {
        perstest::InitQueue(OS_TASK_UILOW);
        perstest::InitQueue(OS_TASK_UIMMI_ENGINE);
        UILOW_ResetForTest();
        b();
        SetBootCode("AN--0");
    });
}

// An event message as the kernel posts it.
void Deliver(uint16_t number) {
    OS_EventMessage e{};
    e.header.length = sizeof e;
    e.header.number = number;
    e.header.kind = OS_MSG_KIND_QUEUED;
    UILOW_HandleMessage(&e.header);
}

struct Report {
    uint8_t startup_flag, boot_flag, valid;
    uint32_t mode, value;
};

// The one 0x8406 the engine received (fails unless there is exactly one).
Report TakeReport() {
    Report r{};
    unsigned n = 0;
    for (const Bytes& m : perstest::Take(OS_TASK_UIMMI_ENGINE)) {
        if (perstest::Number(m) != UILOW_MSG_STARTUP_REPORT) continue;
        ++n;
        EXPECT_EQ(m.size(), UILOW_STARTUP_REPORT_SIZE);
        r = Report{m[UILOW_REPORT_STARTUP_FLAG], m[UILOW_REPORT_BOOT_FLAG], m[UILOW_REPORT_VALID],
                   be::Get32(&m[UILOW_REPORT_START_MODE]), be::Get32(&m[UILOW_REPORT_START_VALUE])};
    }
    EXPECT_EQ(n, 1u);
    return r;
}

// Boot flag character -> start mode and value, no database loaded: only
// the characters of the table keep their value; any other falls to the
// missing-database start (mode 2, value 3).
TEST(UilowTask, StartModeFollowsBootFlag) {
    struct Case {
        const char* code;
        uint32_t mode, value;
        uint8_t boot_flag;  // the flag character set ('-' leaves it empty)
    } const cases[] = {
        {"AN--$", 3, 0, 1}, {"AN--#", 2, 0, 1}, {"AN--!", 2, 11, 1}, {"AN--%", 1, 0, 1},
        {"AN--^", 5, 0, 1}, {"AN--0", 2, 3, 1}, {"AN--x", 2, 3, 1}, {"AN---", 2, 3, 0},
    };
    for (const Case& c : cases) {
        OnRadio([&c] {
            SetBootCode(c.code);
            ASSERT_FALSE(DB_AllLoaded());
            UILOW_Start();
            const Report r = TakeReport();
            EXPECT_EQ(r.mode, c.mode) << c.code;
            EXPECT_EQ(r.value, c.value) << c.code;
            EXPECT_EQ(r.boot_flag, c.boot_flag) << c.code;
            EXPECT_EQ(r.startup_flag, 1) << c.code;
            EXPECT_EQ(r.valid, 1) << c.code;
            // The "PERS task" is asked to start: 0x1D4F {u32 3}.
            const auto starts = perstest::Numbered(perstest::Take(OS_TASK_PERS), UILOW_MSG_START_REQUEST);
            ASSERT_EQ(starts.size(), 1u) << c.code;
            EXPECT_EQ(starts[0].size(), 16u);
            EXPECT_EQ(be::Get32(&starts[0][12]), 3u);
            EXPECT_EQ(starts[0][8], OS_GetLocalNodeId());
            EXPECT_EQ(starts[0][10], OS_GetLocalNodeId());
            EXPECT_FALSE(DB_IsReleased()) << c.code;
        });
    }
}

// The init posts the start to the task itself, so it runs as the first
// message; handling it sends the report.
TEST(UilowTask, InitPostsStartToItself) {
    OnRadio([] {
        SetBootCode("AN--!");
        UILOW_Init();
        const auto own = perstest::Take(OS_TASK_UILOW);
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(perstest::Number(own[0]), UILOW_EVT_START);
        EXPECT_TRUE(perstest::Take(OS_TASK_UIMMI_ENGINE).empty());
        Deliver(UILOW_EVT_START);
        const Report r = TakeReport();
        EXPECT_EQ(r.mode, 2u);
        EXPECT_EQ(r.value, 11u);
    });
}

// With a crash record pending the init posts nothing: the error display
// takes the radio and the task stays idle.
TEST(UilowTask, CrashPendingStaysIdle) {
    OnRadio([] {
        SYSERR_CrashRecord* rec = SYSERR_GetCrashRecord();
        const auto saved = rec->count;
        rec->count = 1;
        ASSERT_TRUE(SYSERR_CrashPending());
        UILOW_Init();
        rec->count = saved;
        EXPECT_TRUE(perstest::Take(OS_TASK_UILOW).empty());
        EXPECT_TRUE(perstest::Take(OS_TASK_UIMMI_ENGINE).empty());
        EXPECT_TRUE(perstest::Take(OS_TASK_PERS).empty());
    });
}

// Each 0x8811 is answered with exactly one 0x8408 to the engine.
TEST(UilowTask, PowerDownHandshakeAnsweredOncePerMessage) {
    OnRadio([] {
        for (int i = 0; i < 2; ++i) {
            Deliver(UILOW_EVT_POWER_DOWN);
            const auto acks = perstest::Numbered(perstest::Take(OS_TASK_UIMMI_ENGINE), UILOW_MSG_POWER_DOWN_ACK);
            EXPECT_EQ(acks.size(), 1u) << i;
        }
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

// 0x7808 takes one thread-usage sample of the kernel's threads, reports
// nothing and re-arms itself: 1000 ms later the event is back in the
// task's queue.
TEST(UilowTask, ThreadUsageSampleOnEventReArms) {
    OnRadio([] {
        OS_ThreadUsageResetState();
        Deliver(UILOW_EVT_THREAD_SAMPLE);
        OS_ThreadUsage usage{};
        OS_GetThreadUsage(&usage);
        EXPECT_EQ(usage.samples, 1u);
        EXPECT_GT(usage.threads, 0u);
        EXPECT_LE(usage.ready, usage.threads);
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
        perstest::Take(OS_TASK_UILOW);
        cyg_thread_delay(OS_THREAD_USAGE_PERIOD_MS / OS_TICK_MS - 10);
        EXPECT_TRUE(perstest::Numbered(perstest::Take(OS_TASK_UILOW), UILOW_EVT_THREAD_SAMPLE).empty());
        cyg_thread_delay(20);
        EXPECT_EQ(perstest::Numbered(perstest::Take(OS_TASK_UILOW), UILOW_EVT_THREAD_SAMPLE).size(), 1u);
        Deliver(UILOW_EVT_THREAD_SAMPLE);
        OS_GetThreadUsage(&usage);
        EXPECT_EQ(usage.samples, 2u);
    });
}

// Numbers the task does not serve: 275 inside the event classes, 234 for
// any other class, number 0 and classes above 39; nothing is sent.
TEST(UilowTask, UnservedNumbersAreReported) {
    struct Case {
        uint16_t number;
        uint32_t code;
    } const cases[] = {
        {0x7806, 275}, {0x8812, 275}, {0x0000, 234}, {0x0C10, 234}, {0xA000, 234}, {0x8400, 234},
    };
    for (const Case& c : cases) {
        OnRadio([&c] {
            Deliver(c.number);
            EXPECT_TRUE(drvtest::Reported(c.code)) << std::hex << c.number;
            EXPECT_EQ(SYSERR_RecentCount(), 1u) << std::hex << c.number;
            EXPECT_TRUE(perstest::Take(OS_TASK_UIMMI_ENGINE).empty());
            EXPECT_TRUE(perstest::Take(OS_TASK_PERS).empty());
        });
    }
}

// With every database of the default configuration loaded.
class UilowLoaded : public dbtest::DbFixture {
protected:
    void SetUp() override {
        DbFixture::SetUp();
        codeplug::Config config;
        std::vector<std::string> errors;
        ASSERT_TRUE(codeplug::ParseConfig(codeplug::EmbeddedDefaultConfig(), codeplug::BuiltInSchema(), config, errors));
        for (uint32_t db = 0; db < DB_COUNT; ++db) {
            ASSERT_TRUE(Load(db, codeplug::ConfigDatabaseImage(config, db))) << "database " << db;
        }
    }
};

// Loaded databases: an ordinary flag confirms the start (mode 0); "!" still
// gives mode 2 with value 11 and leaves the confirmation alone.
TEST_F(UilowLoaded, StartConfirmedOnlyInModeZero) {
    struct Case {
        const char* code;
        uint32_t mode, value;
        bool released;
    } const cases[] = {{"AN--!", 2, 11, false}, {"AN--0", 0, 0, true}};  // the release is not undone
    for (const Case& c : cases) {
        OnRadio([&c] {
            SetBootCode(c.code);
            ASSERT_TRUE(DB_AllLoaded());
            ASSERT_FALSE(DB_IsReleased());
            UILOW_Start();
            const Report r = TakeReport();
            EXPECT_EQ(r.mode, c.mode) << c.code;
            EXPECT_EQ(r.value, c.value) << c.code;
            EXPECT_EQ(DB_IsReleased(), c.released) << c.code;
        });
    }
}

}  // namespace

}  // namespace uilow_task_test
