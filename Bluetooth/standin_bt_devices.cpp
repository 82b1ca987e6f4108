// Stand-in until the Bluetooth device manager exists (see the header).
#include "Bluetooth/standin_bt_devices.h"

#include "system/util_standin_log.h"
#include "system/util_text.h"

namespace {
// Keeps small in-memory tables of known and found devices that the test setters fill and the
// getters read with index checks. Names leave through one bounded copy helper, and the inquiry
// flag also changes the list flags. Starting or stopping an inquiry and connecting a found device
// only log the call and, for the inquiry, update this state.
struct Known {
    char name[16];
    uint32_t state;
    bool connected;
    bool stored;
};

Known g_known[BT_KNOWN_DEVICES] = {};
uint32_t g_known_count = 0;
char g_found[BT_FOUND_DEVICES][16] = {};
bool g_inquiry_starts = true;
bool g_inquiry = false;

uint32_t Copy(const char* text, uint32_t size, char* buffer, uint32_t* length) {
    // Size 0 leaves the buffer alone and gives length 0. Otherwise the length is held to size - 1,
    // leaving room for the terminator: 20 with size 16 becomes 15.
    const uint32_t n = size == 0 ? 0 : UTIL_StrCopyBounded(buffer, text, size);
    const uint32_t written = n < size ? n : (size == 0 ? 0 : size - 1);
    if (length != nullptr) *length = written;
    return written;
}
}  // namespace

extern "C" {

void BT_ConnectFoundDevice(uint32_t index) { STANDIN_Call("BT_ConnectFoundDevice", nullptr, index); }

uint32_t BT_GetFoundDeviceName(uint32_t index, uint32_t size, char* buffer, uint32_t* length) {
    const char* name = index < BT_FOUND_DEVICES && g_found[index][0] != '\0' ? g_found[index] : "Device";
    return Copy(name, size, buffer, length);
}

uint32_t BT_GetKnownDeviceCount(void) { return g_known_count; }

uint32_t BT_GetKnownDeviceListFlags(uint32_t index) {
    if (index >= g_known_count) return 0;
    const Known& k = g_known[index];
    uint32_t flags = k.connected ? 4 : 2;
    // During an inquiry neither storage flag is given. Outside one, a connected, stored device at
    // index 0 of 2 gives 4 + 16 + 64 = 84.
    if (!g_inquiry) flags |= k.stored ? 16 : 8;
    if (index != 0) flags |= 32;
    if (index + 1 != g_known_count) flags |= 64;
    return flags;
}

uint32_t BT_GetKnownDeviceName(uint32_t index, uint32_t size, char* buffer, uint32_t* length) {
    return Copy(index < g_known_count ? g_known[index].name : "", size, buffer, length);
}

uint32_t BT_GetKnownDeviceState(uint32_t index) { return index < g_known_count ? g_known[index].state : 0; }

bool BT_StartInquiry(void) {
    STANDIN_Call("BT_StartInquiry", nullptr, g_inquiry_starts ? 1 : 0);
    // A refused start leaves the found names and the inquiry flag as they were.
    if (!g_inquiry_starts) return false;
    for (auto& f : g_found) f[0] = '\0';
    g_inquiry = true;
    return true;
}

void BT_StopInquiry(void) {
    STANDIN_Call("BT_StopInquiry", nullptr);
    g_inquiry = false;
}

void BT_SetKnownDeviceForTest(uint32_t index, const char* name, uint32_t state, bool connected, bool stored) {
    if (index >= BT_KNOWN_DEVICES) return;
    Known& k = g_known[index];
    UTIL_StrCopyBounded(k.name, name, sizeof k.name);
    k.state = state;
    k.connected = connected;
    k.stored = stored;
    // The count only grows here: setting index 3 in an empty table makes it 4, and entries 0 to 2
    // then read as blank devices.
    if (index >= g_known_count) g_known_count = index + 1;
}

void BT_SetKnownDeviceCountForTest(uint32_t count) {
    // Lowering the count hides entries without clearing them, so raising it again brings them
    // back.
    g_known_count = count <= BT_KNOWN_DEVICES ? count : BT_KNOWN_DEVICES;
}

void BT_SetFoundDeviceForTest(uint32_t index, const char* name) {
    if (index < BT_FOUND_DEVICES) UTIL_StrCopyBounded(g_found[index], name, sizeof g_found[index]);
}

void BT_SetInquiryAnswerForTest(bool starts) { g_inquiry_starts = starts; }

void BT_DevicesResetForTest(void) {
    for (auto& k : g_known) k = Known{};
    g_known_count = 0;
    for (auto& f : g_found) f[0] = '\0';
    g_inquiry_starts = true;
    g_inquiry = false;
}

}  // extern "C"
