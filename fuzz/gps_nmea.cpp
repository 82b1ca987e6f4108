// NMEA sentences into the GPS driver's decoder and snapshot, as the line
// reader hands them over after its checks: the kind and the text from '$'.
//
// Input: lines separated by '\n'; the first byte of each line picks the
// kind (low 2 bits: 0 RMC, 1 GGA, 2 GSA, 3 RMC), the rest (at most 127
// characters) is the sentence text. Each line is 100 ms of virtual time
// after the last.
// Findings: a fatal stop, a read or write outside the text or the records
// (AddressSanitizer), a snapshot field out of its range, a fresh position
// without a fix.
#include <cstdint>
#include <cstring>
#include <iterator>

#include "board_run.h"
#include "gps_checks.h"
#include "system/os_task.h"
#include "tests/system/os_queue_drop.h"

namespace {

constexpr uint32_t kTasks[] = {OS_TASK_PERS};
constexpr size_t kMaxInput = 8192;
constexpr uint32_t kKinds[4] = {GPS_KIND_RMC, GPS_KIND_GGA, GPS_KIND_GSA, GPS_KIND_RMC};

std::vector<uint8_t> g_image;
const uint8_t* g_data;
size_t g_size;

void RunInput() {
    GPS_ResetForTest();
    GPS_StartFromConfig();
    size_t pos = 0;
    while (pos < g_size) {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(g_data + pos, '\n', g_size - pos));
        const size_t stop = end != nullptr ? static_cast<size_t>(end - g_data) : g_size;
        const uint32_t kind = kKinds[g_data[pos] & 3];
        char text[GPS_NMEA_LINE_MAX] = {};
        const size_t n = stop - pos - 1 < sizeof text - 1 ? stop - pos - 1 : sizeof text - 1;
        std::memcpy(text, g_data + pos + 1, n);
        GPS_HandleSentence(kind, text, 1);
        fuzz::CheckSnapshot();
        spine::DropQueued(OS_TASK_PERS);
        cyg_thread_delay(10);
        fuzz::RunCalls(OS_TASK_PERS);
        pos = stop + 1;
    }
    GPS_ResetForTest();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallFatalStopHook();
    g_image = fuzz::GpsImage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput || size == 0) return -1;
    g_data = data;
    g_size = size;
    fuzz::LoadDatabaseImage(g_image);
    fuzz::RunBare(&RunInput, fuzz::BareRun{.queues = kTasks, .queue_count = std::size(kTasks), .name = "pers"});
    return 0;
}
