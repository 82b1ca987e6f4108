// Stand-in until the radio view record's stored number text lands
#include "mmi/standin_record_number.h"

#include <algorithm>
#include <cstring>

#include "system/util_standin_log.h"

namespace {

// One text shared by every record: up to 32 characters and the terminator.
char g_number[33] = "";

}  // namespace

extern "C" {

uint8_t UIMMI_GetRecordNumber(uint8_t record, char* buffer, uint32_t size) {
    STANDIN_Call("UIMMI_GetRecordNumber", nullptr, record);
    if (buffer != nullptr && size != 0) {
        // Leaves room for the terminator: "12345" into a size of 4 copies three characters and
        // gives "123".
        const size_t n = std::min<size_t>(std::strlen(g_number), size - 1);
        std::memcpy(buffer, g_number, n);
        buffer[n] = '\0';
    }
    // Judged by the stored text, so the answer is 1 even when the buffer is null or the copy was
    // cut short.
    return g_number[0] != '\0' ? 1 : 0;
}

void UIMMI_RecordNumberSetForTest(const char* text) {
    g_number[0] = '\0';
    if (text == nullptr) return;
    const size_t n = std::min<size_t>(std::strlen(text), sizeof g_number - 1);
    std::memcpy(g_number, text, n);
    g_number[n] = '\0';
}

}  // extern "C"
