// The serial port manager: port selection codes, binding and unbinding in
// the "SISCM_LOW_LATENCY task", the default service's restart character and
// echo, and the tunnel summary from the IP-port table.
#include "net/portmgr.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "callproc/shutdown/cp_shutdown.h"
#include "storage/db_image.h"
#include "storage/db_memimage.h"
#include "system/os_bootargs.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "tests/drivers/driver_support.h"
#include "tests/support/fake_port.h"
#include "tools/codeplug/config.h"
#include "tools/codeplug/config_image.h"
#include "tools/codeplug/schema.h"

namespace portmgr_bind_test {

namespace {

using fakeport::FakePort;

unsigned g_opened, g_closed;
uint32_t Open(PORT_Port*) {
    ++g_opened;
    return 0;
}
void Close(PORT_Port*) { ++g_closed; }
const PORTMGR_ServiceRecord kService{&Open, &Close};

unsigned g_pair_closed;
uint32_t PairOpen(PORTMGR_TunnelContext*, PORT_Port*, PORT_Port*) { return 0; }
void PairClose(PORTMGR_TunnelContext*, PORT_Port*, PORT_Port*) { ++g_pair_closed; }
const PORTMGR_PairOps kPair{&PairOpen, &PairClose};

void Fresh() {
    for (uint32_t task : {OS_TASK_SISCM_LOW_LATENCY, OS_TASK_PERS}) {
        const OS_TaskRecord* row = OS_GetTaskRecord(task);
        OS_QueueInit(OS_GetTaskQueue(task), row->pool.get(), row->pool_units, 0, 0, 0);
    }
    PORTMGR_ResetForTest();
    g_opened = g_closed = g_pair_closed = 0;
}

// Database 1 of the default configuration with its IP-port table replaced.
class Db1 {
public:
    explicit Db1(const std::string& ip_ports) {
        std::string text(codeplug::EmbeddedDefaultConfig());
        const std::string from = "0x015E00 = 5";
        const size_t at = text.find(from);
        const size_t end = text.find("0x015E02 = 4001");
        EXPECT_NE(at, std::string::npos);
        EXPECT_NE(end, std::string::npos);
        text.replace(at, end + std::strlen("0x015E02 = 4001") - at, ip_ports);
        codeplug::Config config;
        std::vector<std::string> errors;
        EXPECT_TRUE(codeplug::ParseConfig(text, codeplug::BuiltInSchema(), config, errors))
            << (errors.empty() ? "" : errors[0]);
        image_ = codeplug::ConfigDatabaseImage(config, 1);
    }
    // On the board: installs it.
    void Load() {
        DB_MemReset();
        DB_SetClassAccess(DB_MemClassAccess());
        DB_SetUseAllowedCheck(nullptr);
        DB_LoadAll(1);
        DB_MemSetImage(1, image_.data(), static_cast<uint32_t>(image_.size()));
        DB_InstallVersion(1, DB_OpenInstance(1, 1));
    }
    ~Db1() {
        DB_SetClassAccess(nullptr);
        DB_MemReset();
    }

private:
    std::vector<uint8_t> image_;
};

TEST(PortmgrMap, SelectionCodesMapToPorts) {
    const struct {
        uint32_t code, port;
    } cases[] = {{0, 0}, {4, 0}, {1, 1},  {2, 2},  {3, 11}, {10, 11}, {12, 11},
                 {5, 5}, {6, 6}, {7, 7},  {8, 8},  {9, 9},  {11, 10}};
    for (const auto& c : cases) EXPECT_EQ(PORTMGR_MapPortCode(c.code), c.port) << c.code;
    const auto r = drvtest::OnBoard([] {
        PORTMGR_MapFunctionCode(13);
        ADD_FAILURE() << "13 mapped";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, 13u);
}

TEST(PortmgrBind, PostedBindingRunsInTheSiscmTask) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        FakePort f;
        fakeport::InitFake(&f, 5);
        PORTMGR_TestSetPort(5, PORTMGR_NO_FUNCTION, &f.header);
        PORTMGR_PostBindService(5, 9, &kService);
        uint32_t fn = 0;
        EXPECT_FALSE(PORTMGR_GetBoundFunction(5, &fn)) << "not before the task runs it";
        EXPECT_EQ(drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY), 1u);
        ASSERT_TRUE(PORTMGR_GetBoundFunction(5, &fn));
        EXPECT_EQ(fn, 9u);
        EXPECT_EQ(g_opened, 1u);
        uint32_t a, b;
        PORTMGR_FindPortsByFunction(9, &a, &b);
        EXPECT_EQ(a, 5u);
        EXPECT_EQ(b, PORTMGR_NO_PORT);
        EXPECT_EQ(PORTMGR_FindPortByObject(&f.header), 5u);
        PORTMGR_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(PortmgrBind, BindingOverARealServiceIsFatal) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        FakePort f;
        fakeport::InitFake(&f, 6);
        PORTMGR_TestSetPort(6, PORTMGR_NO_FUNCTION, &f.header);
        PORTMGR_PostBindService(6, 9, &kService);
        PORTMGR_PostBindService(6, 4, &kService);
        drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
        ADD_FAILURE() << "the second binding went through";
    });
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.code, 6u);
    EXPECT_EQ(r.info, 4u);
}

TEST(PortmgrBind, UnbindingFirstLetsAnotherServiceBind) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        FakePort f;
        fakeport::InitFake(&f, 6);
        PORTMGR_TestSetPort(6, PORTMGR_NO_FUNCTION, &f.header);
        PORTMGR_BindService(6, 9, &kService);
        PORTMGR_UnbindService(6);
        EXPECT_EQ(g_closed, 1u);
        EXPECT_EQ(PORTMGR_GetPortFunction(6), PORTMGR_NO_FUNCTION);
        EXPECT_EQ(PORTMGR_GetPortObject(6), &f.header) << "an IP port keeps its object";
        PORTMGR_BindService(6, 4, &kService);
        EXPECT_TRUE(PORTMGR_IsPortFunction(4, 6));
        PORTMGR_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(PortmgrBind, PortsAfterInitAndUnbinding) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        PORTMGR_InitPorts();
        for (uint32_t p : {0u, 3u, 4u, 10u}) {
            EXPECT_EQ(PORTMGR_GetPortFunction(p), PORTMGR_DEFAULT_FUNCTION) << p;
            EXPECT_NE(PORTMGR_GetPortObject(p), nullptr) << p;
        }
        for (uint32_t p : {1u, 2u, 5u, 9u}) {
            EXPECT_EQ(PORTMGR_GetPortFunction(p), PORTMGR_NO_FUNCTION) << p;
            EXPECT_EQ(PORTMGR_GetPortObject(p), nullptr) << p;
        }
        // Port 0 goes back to the default service.
        PORTMGR_BindService(0, 18, &kService);
        PORTMGR_UnbindService(0);
        EXPECT_EQ(PORTMGR_GetPortFunction(0), PORTMGR_DEFAULT_FUNCTION);
        // Port 1: the line exists only while bound, reopened with the defaults.
        PORTMGR_BindService(1, 4, &kService);
        PORT_Port* line = PORTMGR_GetPortObject(1);
        ASSERT_NE(line, nullptr);
        PORT_Settings s{7, 0, 0x11, 0x13, 9};
        PORT_SetSettings(line, &s);
        PORTMGR_UnbindService(1);
        EXPECT_EQ(PORTMGR_GetPortObject(1), nullptr);
        EXPECT_EQ(PORTMGR_GetPortFunction(1), PORTMGR_NO_FUNCTION);
        PORTMGR_BindService(1, 4, &kService);
        ASSERT_NE(PORTMGR_GetPortObject(1), nullptr);
        PORT_GetSettings(PORTMGR_GetPortObject(1), &s);
        EXPECT_EQ(s.baud_code, 5u);
        EXPECT_EQ(s.flow_mode, 0u);
        EXPECT_EQ(s.xon, 0x11);
        EXPECT_EQ(s.xoff, 0x13);
        EXPECT_EQ(g_closed, 1u + 1u);
        PORTMGR_UnbindService(1);
        PORTMGR_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(PortmgrBind, UnbindingATunnelsSecondPortReleasesBoth) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        FakePort ip, line;
        fakeport::InitFake(&ip, 7);
        fakeport::InitFake(&line, 4);
        PORTMGR_TestSetPort(7, PORTMGR_NO_FUNCTION, &ip.header);
        PORTMGR_TestSetPort(4, PORTMGR_NO_FUNCTION, &line.header);
        PORTMGR_BindPair(7, 4, 12, &kPair, PORTMGR_GetTunnelContext(12));
        EXPECT_TRUE(PORTMGR_IsPortFunction(12, 7));
        EXPECT_TRUE(PORTMGR_IsPortFunction(12, 4));
        PORTMGR_UnbindService(4);
        EXPECT_EQ(g_pair_closed, 1u);
        EXPECT_EQ(PORTMGR_GetPortFunction(7), PORTMGR_NO_FUNCTION);
        EXPECT_EQ(PORTMGR_GetPortFunction(4), PORTMGR_NO_FUNCTION);
        PORTMGR_UnbindService(7);
        EXPECT_EQ(g_pair_closed, 1u) << "closed once";
        PORTMGR_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(PortmgrBind, TheTunnelCopiesBothWays) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        FakePort ip, line;
        fakeport::InitFake(&ip, 5);
        fakeport::InitFake(&line, 4);
        line.settings = PORT_Settings{7, 1, 0x11, 0x13, 0};
        PORTMGR_TestSetPort(5, PORTMGR_NO_FUNCTION, &ip.header);
        PORTMGR_TestSetPort(4, PORTMGR_NO_FUNCTION, &line.header);
        PORTMGR_BindPair(5, 4, 11, &PORTMGR_TunnelOps, PORTMGR_GetTunnelContext(11));
        EXPECT_EQ(ip.settings.baud_code, 7u) << "the line's settings are copied onto the IP port";
        ip.rx = {1, 2, 3};
        line.rx = {9};
        fakeport::FireRx(&ip);
        drvtest::RunCalls(OS_TASK_PERS);
        EXPECT_EQ(line.written, (fakeport::Bytes{1, 2, 3}));
        EXPECT_EQ(ip.written, (fakeport::Bytes{9}));
        PORTMGR_UnbindService(5);
        EXPECT_EQ(PORTMGR_GetTunnelContext(11)->first, nullptr);
        PORTMGR_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// ---- default service

unsigned RestartRequests() {
    unsigned n = 0;
    drvtest::TakeMessages(OS_TASK_PERS, [&n](const OS_Message* m) {
        if (m->number == SIG_MSG_ANNOUNCE) ++n;
    });
    return n;
}

void WaitUntil(uint64_t ms) {
    while (OS_GetTimeMs() < ms) cyg_thread_delay(1);
}

// The boot-loader code letter the next restart hands over: the run ends
// in the boot loader, whose argument block holds the letter third.
std::string CodeLetterAtRestart() {
    const auto* ram = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(leon2::kRamBase));
    uint32_t n, p;
    std::memcpy(&n, ram, 4);
    if (n < 3) return "";
    std::memcpy(&p, ram + bootargs::kArrayOffset + 8, 4);
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(p));
}

TEST(PortmgrDefault, RestartCharacterAfter1500Ms) {
    struct Case {
        const char* name;
        uint32_t port;
        uint64_t at_ms;
        unsigned requests;
        const char* letter;  // 'A': none set since power-on
        bool echoed;         // an ordinary byte with the echo on
    };
    const Case cases[] = {
        {"port 1 late", 1, 1600, 1, "B", false},
        {"port 2 late", 2, 1600, 1, "C", false},
        {"port 0 late", 0, 1600, 1, "A", false},
        {"port 3 late", 3, 1600, 1, "A", false},
        {"port 1 early", 1, 1400, 0, "A", true},
    };
    for (const auto& c : cases) {
        for (const bool echo : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (echo ? ", echo on" : ", echo off"));
            static const Case* cc;
            static bool with_echo;
            cc = &c;
            with_echo = echo;
            const auto r = drvtest::OnBoard(
                [] {
                    Fresh();
                    SIG_ShutdownResetForTest();
                    OS_RebootResetForTest();
                    FakePort f, console;
                    fakeport::InitFake(&f, cc->port);
                    PORTMGR_TestSetDefault(cc->port, &f.header);
                    if (with_echo) {  // a console binding turns the echo on
                        fakeport::InitFake(&console, 5);
                        PORTMGR_TestSetPort(5, PORTMGR_NO_FUNCTION, &console.header);
                        PORTMGR_BindService(5, PORTMGR_FUNCTION_CONSOLE, &kService);
                    }
                    RestartRequests();
                    WaitUntil(cc->at_ms);
                    f.rx = {'^'};
                    fakeport::FireRx(&f);
                    drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
                    EXPECT_EQ(RestartRequests(), cc->requests);
                    if (with_echo && cc->echoed) {
                        EXPECT_EQ(f.written, (fakeport::Bytes{'^', ' '}));
                    } else {
                        EXPECT_TRUE(f.written.empty());
                    }
                    EXPECT_NE(f.rx_callback, nullptr) << "re-armed";
                    PORTMGR_ResetForTest();
                    OS_RebootToLoader('n', 0);
                },
                3600 * 1000, plat::RunEnd::kBootLoader);
            EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
            EXPECT_EQ(r.end, plat::RunEnd::kBootLoader);
            EXPECT_EQ(CodeLetterAtRestart(), c.letter);
        }
    }
}

TEST(PortmgrDefault, EchoOnlyAfterAConsoleBinding) {
    const auto r = drvtest::OnBoard([] {
        Fresh();
        FakePort f, console;
        fakeport::InitFake(&f, 3);
        fakeport::InitFake(&console, 5);
        PORTMGR_TestSetDefault(3, &f.header);
        f.rx = {'a'};
        fakeport::FireRx(&f);
        drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
        EXPECT_TRUE(f.written.empty());
        PORTMGR_TestSetPort(5, PORTMGR_NO_FUNCTION, &console.header);
        PORTMGR_BindService(5, PORTMGR_FUNCTION_CONSOLE, &kService);
        PORTMGR_UnbindService(5);  // the echo stays on
        f.rx = {'a'};
        fakeport::FireRx(&f);
        drvtest::RunCalls(OS_TASK_SISCM_LOW_LATENCY);
        EXPECT_EQ(f.written, (fakeport::Bytes{'a', ' '}));
        PORTMGR_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

// ---- summary

std::vector<PORTMGR_TunnelSummary> g_summaries;
void Listener(const PORTMGR_TunnelSummary* s) { g_summaries.push_back(*s); }

TEST(PortmgrSummary, LinkType2EntriesAreHandedToFreeLines) {
    Db1 db(
        "table 0x015E entries 2\n"
        "0x015E00[0] = 6\n0x015E01[0] = 2\n0x015E02[0] = 4006\n"
        "0x015E00[1] = 8\n0x015E01[1] = 2\n0x015E02[1] = 4008");
    static Db1* d;
    d = &db;
    const auto r = drvtest::OnBoard([] {
        d->Load();
        Fresh();
        g_summaries.clear();
        PORTMGR_SetTunnelListener(&Listener);
        ASSERT_EQ(g_summaries.size(), 1u) << "published at once";
        const PORTMGR_TunnelSummary& s = g_summaries[0];
        EXPECT_EQ(s.rows[0].function, 11u);
        EXPECT_EQ(s.rows[0].ip_port, 6u);
        EXPECT_EQ(s.rows[0].port_number, 4006);
        EXPECT_EQ(s.rows[1].function, 12u);
        EXPECT_EQ(s.rows[1].ip_port, 8u);
        EXPECT_EQ(s.rows[1].port_number, 4008);
        EXPECT_EQ(s.rows[2].ip_port, PORTMGR_NO_PORT);
        // A line with a real service is not offered a tunnel.
        FakePort f;
        fakeport::InitFake(&f, 0);
        PORTMGR_TestSetPort(0, PORTMGR_NO_FUNCTION, &f.header);
        PORTMGR_BindService(0, 18, &kService);
        ASSERT_EQ(g_summaries.size(), 2u) << "published after the binding";
        EXPECT_EQ(g_summaries[1].rows[0].ip_port, PORTMGR_NO_PORT);
        EXPECT_EQ(g_summaries[1].rows[1].ip_port, 6u);
        EXPECT_EQ(g_summaries[1].rows[2].ip_port, 8u);
        PORTMGR_SetTunnelListener(nullptr);
        PORTMGR_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

TEST(PortmgrSummary, OnlyLinkType2IsOfferedAndCandidatesBeyondTheLinesAreNotListed) {
    Db1 db(
        "table 0x015E entries 5\n"
        "0x015E00[0] = 5\n0x015E01[0] = 2\n0x015E02[0] = 4005\n"
        "0x015E00[1] = 6\n0x015E01[1] = 1\n0x015E02[1] = 4006\n"
        "0x015E00[2] = 7\n0x015E01[2] = 2\n0x015E02[2] = 4007\n"
        "0x015E00[3] = 8\n0x015E01[3] = 2\n0x015E02[3] = 4008\n"
        "0x015E00[4] = 9\n0x015E01[4] = 2\n0x015E02[4] = 4009");
    static Db1* d;
    d = &db;
    const auto r = drvtest::OnBoard([] {
        d->Load();
        Fresh();
        g_summaries.clear();
        PORTMGR_SetTunnelListener(&Listener);
        ASSERT_EQ(g_summaries.size(), 1u);
        const PORTMGR_TunnelSummary& s = g_summaries[0];
        EXPECT_EQ(s.rows[0].ip_port, 5u);
        EXPECT_EQ(s.rows[1].ip_port, 7u) << "link type 1 is not offered";
        EXPECT_EQ(s.rows[2].ip_port, 8u);
        EXPECT_EQ(s.rows[2].function, 13u);
        PORTMGR_SetTunnelListener(nullptr);
        PORTMGR_ResetForTest();
    });
    EXPECT_FALSE(r.fatal) << r.code << " " << r.info;
}

}  // namespace

}  // namespace portmgr_bind_test
