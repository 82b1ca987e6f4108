// The raw HCI link and the controller bring-up.
#include "Bluetooth/bt_hci.h"

#include <cstring>

#include "Bluetooth/bt_port.h"
#include "Bluetooth/bt_power.h"
#include "drivers/board_ctrl.h"
#include "system/os_identity.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Carries HCI commands to the Bluetooth controller by two routes and picks the operations that fit
// its family. Before the stack runs, BT_IdentifyAndInitController resets the controller, reads its
// manufacturer, keeps the matching BT_ControllerOps record and runs its init, which sends a script
// record by record through BT_HciExchange. The configure and option operations go through
// BT_HciVendorCommand instead and need the running stack; the test commands use the direct route.
// A malformed answer stops the system, while a refused command on the direct route comes back as
// false.
constexpr uint8_t kOgfVendor = 63;
constexpr uint32_t kVendorTimeoutMs = 3000;
constexpr uint32_t kScriptAttemptsB = 8;
constexpr uint32_t kBoardBluetoothBit = 0x1000;

// Set once a family is recognised and before its init runs, so it stays set even when family B's
// script is given up.
const BT_ControllerOps* g_selected = nullptr;
uint8_t g_option_byte = 7;

[[noreturn]] void Fatal(uint32_t code = 0) { SYSERR_Fatal(code, 0, SYSERR_CALLER()); }

bool Vendor(uint16_t ocf, const uint8_t* params, uint8_t length) {
    const BT_HciCommand c = {kOgfVendor, ocf, length, params};
    return BT_HciSendCommand(&c, nullptr, 0);
}

void VendorThroughStack(uint16_t ocf, const uint8_t* params, uint8_t length) {
    // The OGF fills the top six bits of the opcode: 63 << 10 is 0xFC00, so OCF 0x006 travels as
    // 0xFC06.
    BT_HciVendorCommand(0, static_cast<uint16_t>(kOgfVendor << 10 | ocf), params, length);
}

void HciResetThroughStack() { BT_HciVendorCommand(0, 0x0C03, nullptr, 0); }

void AddressOrFatal(uint8_t address[6]) {
    OS_GetBluetoothAddress(address);
    static const uint8_t kZero[6] = {};
    if (std::memcmp(address, kZero, 6) == 0) Fatal();
}

}  // namespace

extern "C" {

const BT_ControllerOps BT_ControllerOpsA = {&BT_SendInitScript, &BT_SetControllerAddress, nullptr, &BT_RfTestA3,
                                            &BT_RfTestA4,       &BT_RfTestA5,             &BT_RfTestA6};
const BT_ControllerOps BT_ControllerOpsB = {&BT_SendInitScriptB, &BT_SetControllerAddressB, &BT_SetControllerOptionB,
                                            &BT_RfTestB3,        &BT_RfTestB4,              &BT_RfTestB5,
                                            &BT_RfTestB6};

const BT_ControllerOps* BT_SelectedControllerOps(void) { return g_selected; }

// Sends one packet and waits for its command-complete event before returning. A reset, 03 0C 00,
// goes out as 01 03 0C 00 and succeeds with 04 0E 04 01 03 0C 00. The packet must hold at least
// its two opcode bytes, which are compared with the echo.
bool BT_HciExchange(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t out_size) {
    uint8_t wire[4 + 255];
    if (length > sizeof wire - 1) Fatal();
    wire[0] = 0x01;
    std::memcpy(&wire[1], packet, length);
    const auto total = static_cast<uint16_t>(length + 1);
    if (BT_CtrlPortWrite(0, wire, total) != total) Fatal();
    uint8_t head[7];
    if (BT_CtrlPortRead(0, head, sizeof head, 250) != sizeof head) Fatal();
    if (head[0] != 0x04) Fatal(head[0]);
    if (head[1] != 0x0E) Fatal(head[1]);
    const uint8_t l = head[2];
    if (l < 4) Fatal(l);
    // The length byte counts from head[3] on, four bytes of which are already read, so l - 4
    // return bytes follow. With out_size 0 only l = 4 passes; with 8 it may reach 12.
    if (l > out_size + 4) Fatal(l);
    if (head[3] != 1) Fatal(head[3]);
    if (head[4] != packet[0]) Fatal(head[4]);
    if (head[5] != packet[1]) Fatal(head[5]);
    if (out != nullptr && l > 4) {
        const auto rest = static_cast<uint16_t>(l - 4);
        if (BT_CtrlPortRead(0, out, rest, 250) != rest) Fatal();
    }
    return head[6] == 0x00;
}

bool BT_HciSendCommand(const BT_HciCommand* command, uint8_t* out, uint32_t out_size) {
    if (command->ogf > 63 || command->ocf > 0x3FF || (command->length > 0 && command->params == nullptr)) Fatal();
    uint8_t packet[3 + 255];
    const auto opcode = static_cast<uint16_t>(command->ogf << 10 | command->ocf);
    packet[0] = static_cast<uint8_t>(opcode & 0xFF);
    packet[1] = static_cast<uint8_t>(opcode >> 8);
    packet[2] = command->length;
    if (command->length > 0) std::memcpy(&packet[3], command->params, command->length);
    return BT_HciExchange(packet, 3u + command->length, out, out_size);
}

uint32_t BT_HciReset(void) {
    const BT_HciCommand reset = {3, 3, 0, nullptr};
    if (!BT_HciSendCommand(&reset, nullptr, 0)) Fatal();
    return 1;
}

uint32_t BT_HciReadRaw(uint8_t* buffer, uint32_t n) {
    if (BT_CtrlPortRead(0, buffer, static_cast<uint16_t>(n), 250) != n) Fatal();
    return 1;
}

void BT_IdentifyAndInitController(void) {
    BT_PwrSetState(3);
    BT_HciReset();
    const BT_HciCommand version = {4, 1, 0, nullptr};
    uint8_t info[8] = {};
    const bool ok = BT_HciSendCommand(&version, info, sizeof info);
    // The status byte stays in the exchange's own head, so info starts at the version byte and the
    // manufacturer is at bytes 4 and 5, low byte first: 0F 00 is 15, family A.
    const auto manufacturer = static_cast<uint16_t>(info[4] | info[5] << 8);
    const BT_ControllerOps* ops = nullptr;
    if (ok && manufacturer == BT_MANUFACTURER_A) ops = &BT_ControllerOpsA;
    if (ok && manufacturer == BT_MANUFACTURER_B) ops = &BT_ControllerOpsB;
    if (ops == nullptr) {
        // Unknown controller: the start requests learn of it; the state
        // stays 3 and the stack is not started.
        BT_AnswerStartCallbacks(BT_START_UNKNOWN_CONTROLLER);
        return;
    }
    g_selected = ops;
    // Family B's init answers 0 after giving up, and then no ready event is posted.
    if (ops->init() != 0) BT_PostPowerEvent(BT_PWR_EV_CONTROLLER_READY);
}

void BT_HciVendorCommand(uint32_t /*ignored*/, uint16_t opcode, const uint8_t* params, uint8_t length) {
    uint8_t result = 0;
    if (clxHciVendorCommand(static_cast<uint8_t>(opcode >> 10), static_cast<uint16_t>(opcode & 0x3FF), params, length,
                            &result, kVendorTimeoutMs) != 0) {
        Fatal();
    }
}

uint32_t BT_SendInitScript(void) {
    if (!Vendor(0x02E, nullptr, 0)) Fatal();
    uint8_t discard[2];
    // Two more bytes follow the answer to 0x02E; left unread, they would be taken for the head of
    // the next answer.
    BT_HciReadRaw(discard, 2);
    uint32_t offset = 0;
    while (offset <= BT_INIT_SCRIPT_A_BYTES - 1) {
        // A record is a whole command packet with its parameter count in the third byte: a count
        // of 4 makes 7 bytes, and the next record starts 7 further on.
        const uint32_t record = BT_InitScriptA[offset + 2] + 3u;
        if (!BT_HciExchange(&BT_InitScriptA[offset], record, nullptr, 0)) Fatal();
        offset += record;
    }
    OS_SleepMs(100);
    BT_HciReset();
    return 1;
}

uint32_t BT_SendInitScriptB(void) {
    uint32_t offset = 0;
    while (offset <= BT_INIT_SCRIPT_B_BYTES - 1) {
        // Each record has a leading byte that is not sent, so the count is at offset + 3: a count
        // of 4 sends 7 bytes from offset + 1 and advances by 8.
        const uint32_t record = BT_InitScriptB[offset + 3] + 3u;
        bool sent = false;
        // Only a non-zero status leads to another attempt; a malformed or incomplete answer stops
        // the system inside BT_HciExchange.
        for (uint32_t attempt = 0; attempt < kScriptAttemptsB && !sent; ++attempt) {
            sent = BT_HciExchange(&BT_InitScriptB[offset + 1], record, nullptr, 0);
        }
        if (!sent) return 0;  // given up: no wait, no reset, no event
        offset += 1 + record;
    }
    OS_SleepMs(100);
    BT_HciReset();
    return 1;
}

uint32_t BT_SetControllerAddress(void) {
    HciResetThroughStack();
    uint8_t address[6];
    AddressOrFatal(address);
    BOARD_CtrlSetBits(kBoardBluetoothBit);
    uint8_t reversed[6];
    // Family A takes the address in the reverse of the order OS_GetBluetoothAddress delivers;
    // family B takes it as delivered.
    for (int i = 0; i < 6; ++i) reversed[i] = address[5 - i];
    VendorThroughStack(0x001, reversed, 6);
    static const uint8_t k01C[5] = {0, 0, 0, 0, 0};
    VendorThroughStack(0x01C, k01C, sizeof k01C);
    static const uint8_t k027[12] = {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    VendorThroughStack(0x027, k027, sizeof k027);
    return 1;
}

uint32_t BT_SetControllerAddressB(void) {
    HciResetThroughStack();
    uint8_t address[6];
    AddressOrFatal(address);
    VendorThroughStack(0x006, address, 6);
    static const uint8_t k210[5] = {0, 0, 0, 0, 0xFF};
    VendorThroughStack(0x210, k210, sizeof k210);
    static const uint8_t k106[34] = {0x80, 0x00, 0x01, 0x40, 0x1F, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                                     0x10, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x10,
                                     0x00, 0x11, 0x00, 0x00, 0x10, 0x00, 0x11, 0x00, 0x01, 0x00};
    VendorThroughStack(0x106, k106, sizeof k106);
    static const uint8_t k15B[2] = {1, 1};
    VendorThroughStack(0x15B, k15B, sizeof k15B);
    return 1;
}

uint32_t BT_SetControllerOptionB(uint32_t /*ignored*/, uint32_t kind) {
    static const uint8_t kBytes[4] = {8, 11, 13, 15};
    // Kind 2 selects 13. A kind of 4 or more keeps the last byte, so it would send 13 again, or 7
    // if nothing was chosen yet.
    if (kind < 4) g_option_byte = kBytes[kind];
    VendorThroughStack(0x1DD, &g_option_byte, 1);
    return 1;
}

// With flag 0 the channel, 2 to 80, is written into the template; with any other flag it is not
// looked at and the template goes out unchanged.
uint32_t BT_RfTestA3(uint32_t flag, uint32_t channel, uint32_t /*ignored*/) {
    uint8_t p[16] = {0x00, 0x00, 0x55, 0xB1, 0x29, 0x43, 0x00, 0x00, 0x04, 0x01, 0x0F, 0x53, 0x01, 0x00, 0x00, 0x00};
    if (flag == 0) {
        if (channel < 2 || channel > 80) return 2;
        p[6] = 1;
        p[7] = static_cast<uint8_t>(channel);
    }
    return Vendor(0x051, p, sizeof p) ? 1 : 0;
}

// The refusal code tells the argument: 2 for a, 3 for b, 4 for c, 5 for d. c is tested first, so a
// call with both a and c out of range answers 4.
uint32_t BT_RfTestA4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    if (c > 2) return 4;
    if (a < 2 || a > 80) return 2;
    if (b > 7) return 3;
    if (d > 5) return 5;
    const uint8_t p[7] = {0, static_cast<uint8_t>(a), static_cast<uint8_t>(d), static_cast<uint8_t>(c),
                          static_cast<uint8_t>(b), 0, 0};
    return Vendor(0x014, p, sizeof p) ? 1 : 0;
}

uint32_t BT_RfTestA5(void) {
    static const uint8_t p[1] = {1};
    return Vendor(0x014, p, 1) ? 1 : 0;
}

uint32_t BT_RfTestA6(uint32_t channel) {
    if (channel > 80) return 2;
    const uint8_t p[2] = {static_cast<uint8_t>(channel), 0};
    return Vendor(0x02B, p, sizeof p) ? 1 : 0;
}

// The channel, 0 to 78, matters only with flag 0, but value is checked and written in both cases,
// replacing the 5 in the template.
uint32_t BT_RfTestB3(uint32_t flag, uint32_t channel, uint32_t value) {
    uint8_t p[12] = {0x00, 0x00, 0xFF, 0x05, 0x05, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00};
    if (flag == 0) {
        if (channel > 78) return 2;
        p[0] = 3;
        p[1] = static_cast<uint8_t>(channel);
    }
    if (value > 11) return 4;
    p[3] = static_cast<uint8_t>(value);
    return Vendor(0x185, p, sizeof p) ? 1 : 0;
}

uint32_t BT_RfTestB4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    if (c > 4) return 4;
    if (a > 78) return 2;
    if (b > 15) return 3;
    if (d > 6) return 5;
    // The eight bytes not listed are zero, and all twelve are sent.
    const uint8_t p[12] = {static_cast<uint8_t>(c), static_cast<uint8_t>(d), static_cast<uint8_t>(a),
                           static_cast<uint8_t>(b)};
    return Vendor(0x184, p, sizeof p) ? 1 : 0;
}

uint32_t BT_RfTestB5(void) {
    static const uint8_t p[1] = {1};
    return Vendor(0x188, p, 1) ? 1 : 0;
}

uint32_t BT_RfTestB6(uint32_t channel) {
    if (channel > 78) return 2;
    const uint8_t p[2] = {static_cast<uint8_t>(channel), 1};
    return Vendor(0x117, p, sizeof p) ? 1 : 0;
}

void BT_HciResetForTest(void) {
    g_selected = nullptr;
    g_option_byte = 7;
}

}  // extern "C"
