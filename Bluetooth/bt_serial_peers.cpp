// Bluetooth serial peers: key accessories and the console bridge (see the
// header).
#include "Bluetooth/bt_serial_peers.h"

#include <cstring>

#include "Bluetooth/bt_devmgr.h"
#include "Bluetooth/bt_links.h"
#include "maintenance/console.h"
#include "drivers/pipe_port.h"
#include "net/portmgr.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Turns texts received from a Bluetooth key device into push-to-talk and key messages, and joins
// one serial peer to the console pipe. Key texts arrive as heap buffers, travel by call-message to
// the "PERS task" and are matched there against rows copied earlier from the database. Console
// bytes run both ways: received ones are injected into the pipe, while pipe chunks go out through
// BT_ReqSppSend, the next one released by the send callback. Both halves recognise their device by
// address, so a map must be loaded, or the bridge opened, before data or link events count.
constexpr uint32_t kDeviceCount = 0x01FAFF;
constexpr uint32_t kKeyCount = 0x01FBFF;
constexpr uint32_t kDeviceKind = 0x01FA03;
constexpr uint32_t kDevicePrefix = 0x01FA02;
constexpr uint32_t kKeyRelease = 0x01FB02;
constexpr uint32_t kKeyText = 0x01FB03;
constexpr uint32_t kKeyAction = 0x01FB04;
constexpr uint32_t kMaxRows = 32;

struct KeyRow {
    uint8_t press;
    char text[BT_KEY_TEXT_CHARS + 1];
    uint32_t action;
};

struct State {
    // 0 means no device. A load records the address even when it finds no rows, so have_map
    // decides whether texts are matched.
    uint64_t key_device = 0;
    KeyRow rows[kMaxRows]{};
    uint32_t row_count = 0;
    bool have_map = false;
    bool key_received = false;
};
State g;

// The console bridge: the peer, and whether port 10 carries the console.
struct Bridge {
    uint64_t peer = 0;
    // Set only by the link-up call, so that closing a bridge whose link never came up skips the
    // unbind.
    bool bound = false;
};
Bridge g_bridge;

void PostPtt(uint8_t press) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(20, BT_MSG_PTT, PERS_NodeAddress{own, 0, own, 0});
    if (p == nullptr) return;
    // The flag goes out inverted: press 1 is sent as 0 and press 0 as 1.
    be::Put32(p + 12, 1u ^ press);
    be::Put32(p + 16, 2);
    OS_ForwardMessage(OS_TASK_PERS, BT_MSG_PTT, reinterpret_cast<OS_Message*>(p));
}

void PostKey(uint32_t key, uint8_t press) {
    // The key number fills bytes 12 to 15 and the press flag goes into byte 16 as it is, not
    // inverted as in PostPtt.
    uint8_t* p = PERS_NewHeapRequest(20, BT_MSG_KEY,
                                     PERS_NodeAddress{3, 1, OS_GetLocalNodeId(), OS_GetLocalSubAddress()});
    if (p == nullptr) return;
    be::Put32(p + 12, key);
    p[16] = press;
    OS_ForwardMessage(OS_TASK_PERS, BT_MSG_KEY, reinterpret_cast<OS_Message*>(p));
}

struct KeyText {
    uint64_t address;
    uint32_t length;
    uint8_t* text;
};
void OnKeyText(void* payload) {
    const KeyText k = *static_cast<const KeyText*>(payload);
    BT_HandleKeyText(k.address, k.text, k.length);
    // The handler works on its own copy of the text, so the buffer that came with the message ends
    // its life here.
    if (k.text != nullptr) OS_FreeAnyHeap(k.text);
}

// Console output of the pipe ("PERS task"): one chunk in flight.
void OnSendDone(uint64_t address, bool) {
    struct Done {
        uint64_t address;
    };
    // The send result arrives in the manager's task, so the release of the pipe is handed over to
    // the "PERS task", where the peer is compared. A late result for a former peer then releases
    // nothing, while a failed send still lets the next chunk through.
    auto* d = static_cast<Done*>(OS_AllocCallMsg(OS_TASK_PERS, [](void* p) {
        if (g_bridge.peer != 0 && static_cast<Done*>(p)->address == g_bridge.peer) PORT_PipeReaderDone();
    }, sizeof(Done)));
    d->address = address;
    OS_SendCallMsg(OS_TASK_PERS);
}

void OnConsoleOutput(uint8_t* buffer, uint16_t length) {
    // A chunk may still arrive after the peer is cleared; it is dropped, but reported as done so
    // that the pipe does not wait for it.
    if (g_bridge.peer == 0) {
        OS_Free(buffer);
        PORT_PipeReaderDone();
        return;
    }
    BT_ReqSppSend(g_bridge.peer, buffer, length, &OnSendDone);
}

}  // namespace

extern "C" {

// ---- key map

void BT_LoadAccessoryKeys(uint64_t address) {
    // Marks "no device row": the key range lookup is skipped and the map stays empty.
    uint32_t row = 0xFFFF;
    if (DB_IsLoaded(1)) {
        char prefix[7] = {};
        BT_FormatAddressPrefix(address, prefix);
        row = 0;
        const uint32_t n = DB_GetEntryCount(nullptr, kDeviceCount);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t kind = DB_ReadParam(nullptr, kDeviceKind, i, 0, 16, 0, 0) & 0xFFFF;
            // A row of kind 0 is the fallback and the last one seen wins; a kind 1 row with the
            // same prefix ends the search. With kinds 0, 1 (other prefix), 0 the result is row 2.
            if (kind == 0) {
                row = i;
            } else if (kind == 1) {
                char text[7] = {};
                DB_ReadBytes(nullptr, kDevicePrefix, i, 6, 0, reinterpret_cast<uint8_t*>(text), 0);
                if (std::strcmp(text, prefix) == 0) {
                    row = i;
                    break;
                }
            }
        }
    }
    g.row_count = 0;
    g.have_map = false;
    g.key_device = address;
    uint16_t first = 0;
    uint16_t end = row == 0xFFFF ? 0 : DB_GetEntryCount(nullptr, kKeyCount);
    // Key ranges are looked up by device row plus one, so device row 0 asks for 1.
    if (row == 0xFFFF || !DB_FindKeyRange(nullptr, BT_KEY_TABLE, row + 1, &first, &end) || end <= first) {
        g.key_received = false;
        return;
    }
    if (!DB_IsLoaded(1)) SYSERR_Fatal(BT_KEY_TABLE, row, SYSERR_HERE());
    // Rows past the 32nd are left out.
    for (uint32_t i = first; i < end && g.row_count < kMaxRows; ++i) {
        KeyRow& r = g.rows[g.row_count++];
        r = KeyRow{};
        r.press = (DB_ReadParam(nullptr, kKeyRelease, i, 0, 0, 0, 0) == 0) ? 1 : 0;
        // At most 20 bytes go into a zeroed field of 21, which keeps the text terminated for
        // strcmp.
        DB_ReadBytes(nullptr, kKeyText, i, BT_KEY_TEXT_CHARS, 0, reinterpret_cast<uint8_t*>(r.text), 0);
        r.action = DB_ReadParam(nullptr, kKeyAction, i, 0, 16, 0, 0) & 0xFFFF;
    }
    g.have_map = true;
    g.key_received = false;
}

bool BT_KeyReceived(void) { return g.key_received; }

void BT_CloseKeyMap(uint64_t address) {
    // A late close for an earlier device must not wipe the map of the current one.
    if (address == 0 || address != g.key_device) return;
    g = State{};
}

void BT_KeyMapData(uint64_t address, uint8_t* buffer, uint32_t length) {
    // The buffer's ownership moves with the message; OnKeyText frees it.
    auto* k = static_cast<KeyText*>(OS_AllocCallMsg(OS_TASK_PERS, &OnKeyText, sizeof(KeyText)));
    *k = KeyText{address, length, buffer};
    OS_SendCallMsg(OS_TASK_PERS);
}

void BT_HandleKeyText(uint64_t address, const uint8_t* text, uint32_t length) {
    // The cut comes before the copy below, which has room for 20 characters: a text of 25 is
    // reported and matched by its first 20.
    if (length > BT_KEY_TEXT_CHARS) {
        SYSERR_Report(BT_ERR_KEY_TEXT_LONG, SYSERR_HERE(), length, 0);
        length = BT_KEY_TEXT_CHARS;
    }
    if (address == 0 || address != g.key_device || !g.have_map || text == nullptr) return;
    char received[BT_KEY_TEXT_CHARS + 1] = {};
    std::memcpy(received, text, length);
    for (uint32_t i = 0; i < g.row_count; ++i) {
        // The first equal row wins, so a later row with the same text is not reached.
        if (std::strcmp(g.rows[i].text, received) != 0) continue;
        BT_RunKeyAction(g.rows[i].action, g.rows[i].press);
        g.key_received = true;
        return;
    }
}

void BT_RunKeyAction(uint32_t code, uint8_t press) {
    switch (code) {
        case 0:
            // In this state a press asks for idle and a release does nothing; otherwise both edges
            // become push-to-talk messages.
            if (BT_DevMgrChannelModeIs5() && !BT_IsAnyDeviceLinkActive()) {
                if (press != 0) BT_PostIdleRequest();
                return;
            }
            PostPtt(press);
            return;
        case 1: PostKey(9, press); return;
        case 2: PostKey(10, press); return;
        case 3: PostKey(3, press); return;
        case 4: PostKey(4, press); return;
        // An accepted code without an action; leaving it out would end in the fatal stop.
        case 5: return;
        default: SYSERR_Fatal(code, press, SYSERR_HERE());
    }
}

// ---- console bridge

BT_DataCallback* BT_OpenConsoleBridge(uint64_t address) {
    // One console: while a peer's link holds it, a second serial device
    // gets nothing through (its data and its link's end are not the peer's).
    if (g_bridge.bound && g_bridge.peer != address) return &BT_ConsoleBridgeData;
    // Until a link is bound, a later open simply replaces the peer.
    g_bridge.peer = address;
    PORT_PipeSetReader(BT_CONSOLE_CHUNK, &OnConsoleOutput);
    return &BT_ConsoleBridgeData;
}

void BT_ConsoleBridgeLinkUp(uint64_t address) {
    // The bound test keeps a repeated link-up from binding the service twice.
    if (address == 0 || address != g_bridge.peer || g_bridge.bound) return;
    g_bridge.bound = true;
    // The bridge holds the console: a wired console bound meanwhile
    // (test mode on port 0) waits until the link ends.
    CONSOLE_HoldPort(BT_CONSOLE_PORT);
    PORTMGR_PostBindService(BT_CONSOLE_PORT, CONSOLE_FUNCTION, &CONSOLE_ServiceOps);
}

void BT_CloseConsoleBridge(uint64_t address) {
    if (address == 0 || address != g_bridge.peer) return;
    // Peer and reader are cleared before the bound test, so the pipe is let go even if the link
    // never came up.
    g_bridge.peer = 0;
    PORT_PipeSetReader(0, nullptr);
    if (!g_bridge.bound) return;
    g_bridge.bound = false;
    // Unbinding port 10 hands the console back to a port that still carries
    // the console function (the wired one it came from); binding that port
    // again would give it a second service.
    CONSOLE_HoldPort(CONSOLE_NO_PORT);
    PORTMGR_PostUnbindPort(BT_CONSOLE_PORT);
}

void BT_ConsoleBridgeData(uint64_t address, uint8_t* buffer, uint32_t length) {
    if (address != 0 && address == g_bridge.peer && buffer != nullptr) {
        for (uint32_t at = 0; at < length;) {
            const uint32_t left = length - at;
            // The inject length is 16 bits wide: 70000 bytes go in as 65535 and then 4465.
            const uint16_t n = left > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(left);
            PORT_PipeInject(buffer + at, n);
            at += n;
        }
    }
    // Freed for a foreign address too, because the data handler owns the buffer.
    if (buffer != nullptr) OS_FreeAnyHeap(buffer);
}

// ---- tests

uint64_t BT_KeyMapAddress(void) { return g.key_device; }
uint32_t BT_KeyMapRows(void) { return g.row_count; }
uint64_t BT_ConsolePeer(void) { return g_bridge.peer; }
void BT_SerialPeersResetForTest(void) {
    g = State{};
    g_bridge = Bridge{};
}

}  // extern "C"
