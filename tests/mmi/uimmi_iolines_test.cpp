// Digital I/O line requests: only connector pins 18..35 are taken, an input
// reports its level at once and on changes, an output drives its line on a
// wired table, and the board's unwired pins are reported without a stop,
// their later output requests skipped.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/io_lines.h"
#include "mmi/uimmi_iolines.h"
#include "system/be_bytes.h"
#include "tests/mmi/uimmi_switch_support.h"

namespace uimmi_iolines_test {

namespace {

using namespace switchtest;

constexpr uint32_t kErrNoPin = 1407;

// Lines 2 and 3 (pins 20, 21) wired both ways; the rest unwired.
constexpr IO_LineDescriptor kWired[IO_LINE_COUNT] = {
    {64, 64, 0}, {64, 64, 0}, {40, 41, 3}, {42, 43, 3}, {64, 64, 3}, {64, 64, 3}, {64, 64, 3},
    {64, 64, 2}, {64, 64, 2}, {64, 64, 2}, {64, 64, 2}, {64, 64, 2}, {64, 64, 2}, {64, 64, 2},
    {64, 64, 2}, {64, 64, 2}, {64, 64, 2}, {64, 64, 2}, {64, 64, 0}, {64, 64, 0}, {64, 64, 0},
};

void OnLines(const IO_LineDescriptor* table, std::function<void()> body) {
    static std::function<void()> b;
    static const IO_LineDescriptor* t;
    b = std::move(body);
    t = table;
    OnView(0, [] {
        perstest::InitQueue(OS_TASK_UILOW);
        IO_LinesResetForTest();
        IO_SetLineTable(t);
        UIMMI_IoLinesResetForTest();
        b();
        IO_SetLineTable(nullptr);
        UIMMI_IoLinesResetForTest();
    });
}

Bytes Request(uint32_t pin, uint32_t value, uint8_t debounce, uint32_t op) {
    Bytes m = Msg(0x1C9A, 28, kNode8);
    Put32(m, 12, pin);
    Put32(m, 16, value);
    m[20] = debounce;
    Put32(m, 24, op);
    return m;
}

// {pin, level} of each 0x1C9F sent to the "UILOW task".
std::vector<std::pair<uint32_t, uint32_t>> InputReports() {
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (const Bytes& m : perstest::Numbered(perstest::Take(OS_TASK_UILOW), 0x1C9F)) {
        EXPECT_EQ(m.size(), 20u);
        v.emplace_back(be::Get32(&m[12]), be::Get32(&m[16]));
    }
    return v;
}

TEST(IoLines, PinsOutsideTheConnectorAreIgnored) {
    OnLines(kWired, [] {
        for (uint32_t pin : {17u, 36u}) {
            for (uint32_t op : {0u, 1u, 2u}) {
                Bytes m = Request(pin, 1, 0, op);
                UIMMI_OnIoLineRequest(AsMsg(m));
            }
            UIMMI_SetIoOutput(pin, 1);
        }
        EXPECT_TRUE(InputReports().empty());
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

TEST(IoLines, InputReportsItsLevelAtOnceAndOutputDrivesTheLine) {
    OnLines(kWired, [] {
        Bytes in = Request(20, 1, 30, 0);
        UIMMI_OnIoLineRequest(AsMsg(in));
        const auto reports = InputReports();
        ASSERT_EQ(reports.size(), 1u) << "the level before any change";
        EXPECT_EQ(reports[0].first, 20u);
        EXPECT_EQ(reports[0].second, IO_ReadDigitalLine(2));

        Bytes out = Request(21, 0, 0, 1);
        UIMMI_OnIoLineRequest(AsMsg(out));
        UIMMI_SetIoOutput(21, 1);
        EXPECT_EQ(IO_GetOutputState(3), 1u);
        UIMMI_SetIoOutput(21, 0);
        EXPECT_EQ(IO_GetOutputState(3), 0u);
        Bytes release = Request(21, 0, 0, 2);
        UIMMI_OnIoLineRequest(AsMsg(release));
        EXPECT_EQ(SYSERR_RecentCount(), 0u);
    });
}

// On the board's own table outputs have no pin (8) and most inputs neither
// (7): reported, no stop, and later output requests for the pin skipped.
TEST(IoLines, UnwiredPinsAreReportedAndSkipped) {
    OnLines(nullptr, [] {
        Bytes out = Request(25, 1, 0, 1);
        UIMMI_OnIoLineRequest(AsMsg(out));
        EXPECT_TRUE(perstest::Reported(kErrNoPin));
        Bytes in = Request(26, 1, 0, 0);
        UIMMI_OnIoLineRequest(AsMsg(in));
        EXPECT_TRUE(InputReports().empty());
        SYSERR_ResetForTest();
        UIMMI_SetIoOutput(25, 1);
        EXPECT_TRUE(perstest::Reported(kErrNoPin)) << "skipped with a report";
    });
}

}  // namespace

}  // namespace uimmi_iolines_test
