// Least form of the application API's followed-list hook: nothing gives it
// an effect, so it only keeps the last followed list handed to it.
#include "api/standin_api_followed_list.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kMaxRecords = 64;
constexpr uint32_t kRecordBytes = 20;
struct State {
    uint32_t calls;
    uint32_t count;
    uint8_t records[kMaxRecords * kRecordBytes];
};
State g;
}  // namespace

extern "C" {
void API_SetFollowedList(const uint8_t* records, uint32_t count) {
    ++g.calls;
    g.count = std::min(count, kMaxRecords);
    if (records != nullptr && g.count > 0) std::memcpy(g.records, records, g.count * kRecordBytes);
}
uint32_t API_FollowedListCallsForTest(uint8_t* out, uint32_t max, uint32_t* count) {
    const uint32_t n = std::min(max, g.count);
    if (out != nullptr && n > 0) std::memcpy(out, g.records, n * kRecordBytes);
    if (count != nullptr) *count = g.count;
    return g.calls;
}
void API_FollowedListResetForTest(void) { g = State{}; }
}
