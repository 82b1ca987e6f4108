// Two helpers of the radio's IP side: the static NAT port-forwarding rules
// built once from the configuration (tables 0x5B and 0x5C) and installed
// for one network on request, and the short binary control records (type
// byte, length byte, packed big-endian fields) with their glue between the
// "PERS task" and the "CP task".
// The rules are built once in the "PERS task" init; the record helpers run
// in their caller's task.
#pragma once

#include <cstdint>


// One static port forward, in the order of the IP interface's forward
// record: kind (0 UDP, 1 TCP, 2 both), external port, internal port, the
// internal host's IPv4.
struct CP_NatRule {
    uint32_t kind;  // configuration 1 -> 0, 2 -> 1, 0 -> 2
    uint16_t first;   // external port (field 0x02)
    uint16_t second;  // internal port (field 0x03)
    uint32_t flags;   // internal IPv4 (field 0x04, most significant byte first)
};

struct CP_NatNetwork {
    uint16_t key;  // 0xFFFF: no usable rule
    uint16_t count;
    CP_NatRule* rules;
};

struct CP_NatRuleTable {
    uint16_t count;
    CP_NatNetwork* networks;
};

// The decoded form of a type-3 record.
struct CP_ControlType3 {
    uint16_t a;
    uint8_t b;
    uint16_t c;
};
// The data a type-2 record is encoded from.
struct CP_ControlType2 {
    uint32_t value;  // 24 bits are sent
    uint16_t word;
};

inline constexpr uint32_t CP_CONTROL_RECORD_BYTES = 7;
inline constexpr uint32_t CP_ERR_CONTROL_NULL = 70;
inline constexpr uint32_t CP_ERR_CONTROL_HEADER = 108;
inline constexpr uint32_t CP_ERR_NAT_CONFIG = 135;
inline constexpr uint32_t CP_ERR_NAT_NO_TABLE = 216;
inline constexpr uint32_t CP_ERR_NAT_NO_RULES = 217;

typedef void* CP_ControlDecoder(const uint8_t* record);
typedef uint8_t* CP_ControlEncoder(const void* data, uint32_t* length);

// The control glue's callback record: what the "CP task" is given.
struct CP_ControlCallbackRecord {
    void (*received)(const uint8_t* record12);
    void (*answered)(uint8_t answer);
};

extern "C" {
void CP_BuildNatRules(void);
// The rules of network `key` added to IP interface `index`'s NAT as static
// port forwards.
void CP_InstallNatRules(uint16_t index, uint16_t key);
void CP_ApplyNatConfig(uint16_t index, uint16_t number);
const CP_NatRuleTable* CP_GetNatRuleTable(void);  // null before the build

// Decoded form (checked heap, the caller frees it) or null; *type := the
// row's type, 0xFF when none matched.
void* CP_DecodeControlRecord(const uint8_t* record, uint32_t* type);
uint8_t* CP_EncodeControlRecord(uint32_t type, const void* data, uint32_t* length);
uint8_t* CP_EncodeType2(const void* data, uint32_t* length);
void* CP_DecodeType3(const uint8_t* record);

void CP_ControlArm(const CP_ControlCallbackRecord* record);
void CP_ControlDisarm(void);
void CP_ControlForgetPort(void);
// The serial port value became known (11 clears it).
void CP_ControlSetPort(uint32_t port);
void CP_NatRulesResetForTest(void);
}
