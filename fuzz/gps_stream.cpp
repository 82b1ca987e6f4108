// Receiver bytes through the GPS driver's stream dispatch: NMEA lines and
// UBX frames mixed, in reads of any size, as the serial port delivers them.
//
// Input: steps of a length byte n, then n bytes that arrive as one read;
// 10 ms of virtual time pass between reads (the timers run).
// Findings: a fatal stop, a read or write outside the buffers
// (AddressSanitizer), a UBX frame handed on with a payload over 300 bytes,
// a snapshot field out of its range.
#include <cstdint>
#include <iterator>

#include "board_run.h"
#include "gps_checks.h"
#include "system/os_task.h"
#include "tests/system/os_queue_drop.h"

namespace {

constexpr uint32_t kTasks[] = {OS_TASK_PERS};
constexpr size_t kMaxInput = 16384;

std::vector<uint8_t> g_image;
const uint8_t* g_data;
size_t g_size;

void Frame(uint8_t, uint8_t, uint16_t length, const uint8_t*) {
    if (length > GPS_UBX_PAYLOAD_MAX) fuzz::Finding("a UBX payload over 300 bytes");
}

void RunInput() {
    GPS_ResetForTest();
    GPS_StartFromConfig();
    GPS_SetUbxFrameHandler(Frame);
    fuzz::Input in(g_data, g_size);
    while (in.left() > 0) {
        size_t n = in.U8();
        if (n > in.left()) n = in.left();
        GPS_FeedBytes(in.rest(), static_cast<uint32_t>(n));
        in.Skip(n);
        fuzz::CheckSnapshot();
        spine::DropQueued(OS_TASK_PERS);
        cyg_thread_delay(1);
        fuzz::RunCalls(OS_TASK_PERS);
    }
    GPS_Stop();
    spine::DropQueued(OS_TASK_PERS);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    g_image = fuzz::GpsImage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return -1;
    g_data = data;
    g_size = size;
    fuzz::LoadDatabaseImage(g_image);
    fuzz::RunBare(&RunInput, fuzz::BareRun{.queues = kTasks, .queue_count = std::size(kTasks), .name = "pers"});
    return 0;
}
