// The trunked call request: the in-memory record in which every trunked
// request travels from the dial parser to the procedure that carries it
// out (the dial module keeps one working copy; the starters keep their
// own). A native record: it never leaves the process as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Request types (field type).
inline constexpr uint32_t TRKAPP_REQ_CALL = 0;
inline constexpr uint32_t TRKAPP_REQ_TEXT = 1;
inline constexpr uint32_t TRKAPP_REQ_STATUS = 3;
inline constexpr uint32_t TRKAPP_REQ_SELECTOR_SET = 4;
inline constexpr uint32_t TRKAPP_REQ_SELECTOR_CLEAR = 5;
inline constexpr uint32_t TRKAPP_REQ_LIST_SELECTION = 6;
inline constexpr uint32_t TRKAPP_REQ_RECALL = 7;
inline constexpr uint32_t TRKAPP_REQ_SWITCH_TYPE8 = 8;
inline constexpr uint32_t TRKAPP_REQ_SWITCH_TYPE9 = 9;
inline constexpr uint32_t TRKAPP_REQ_SHORT_DATA = 11;
inline constexpr uint32_t TRKAPP_REQ_STATUS_REPORT = 14;

// Address kinds (field addressKind).
inline constexpr uint32_t TRKAPP_ADDR_NONE = 0;
inline constexpr uint32_t TRKAPP_ADDR_TRUNKED = 1;
inline constexpr uint32_t TRKAPP_ADDR_PUBLIC_DIGITS = 3;
inline constexpr uint32_t TRKAPP_ADDR_EXCHANGE_SHORT = 4;
inline constexpr uint32_t TRKAPP_ADDR_EXCHANGE_DIGITS = 5;

// Request flags (field flags).
inline constexpr uint16_t TRKAPP_REQF_OPTION_MASK = 0x0003;  // call-option value 1..3
inline constexpr uint16_t TRKAPP_REQF_CONDITION = 0x0020;
inline constexpr uint16_t TRKAPP_REQF_GROUP = 0x0040;
inline constexpr uint16_t TRKAPP_REQF_ALL_CALL = 0x0080;
inline constexpr uint16_t TRKAPP_REQF_BROADCAST = 0x0100;
inline constexpr uint16_t TRKAPP_REQF_EMERGENCY = 0x2000;
inline constexpr uint16_t TRKAPP_REQF_TERMINAL = 0x8000;

// Digits of address kinds 3 and 5: a count, then two digits a byte (first
// digit in the high half), continuing past the 8-byte address field.
inline constexpr uint32_t TRKAPP_REQ_DIGITS_MAX = 46;
inline constexpr uint32_t TRKAPP_REQ_TEXT_MAX = 176;
inline constexpr uint32_t TRKAPP_REQ_DIALLED_MAX = 138;  // terminated
inline constexpr uint32_t TRKAPP_REQ_REPORT_BYTES = 432;

struct TRKAPP_ReqTrunkedAddress {
    uint32_t format;  // 1 prefix and ident, 2 24-bit
    uint32_t value;   // packed
};

struct TRKAPP_ReqExchangeShort {
    uint16_t extension;
    uint8_t gateway;  // 0..3
};

struct TRKAPP_ReqDigits {
    uint8_t count;
    uint8_t packed[(TRKAPP_REQ_DIGITS_MAX + 1) / 2];
};

union TRKAPP_ReqAddress {
    TRKAPP_ReqTrunkedAddress trunked;   // kind 1
    TRKAPP_ReqExchangeShort exchange;   // kind 4
    TRKAPP_ReqDigits digits;            // kinds 3 and 5
    uint8_t bytes[48];
};

struct TRKAPP_CallRequest {
    uint32_t type;                            // 0
    uint8_t include;                          // 4: 1 = include
    uint8_t pad5[3];
    uint32_t addressKind;                     // 8
    TRKAPP_ReqAddress address;                // 12
    uint32_t secondValid;                     // 60 (type 11)
    TRKAPP_ReqTrunkedAddress secondParty;     // 64 (type 11)
    uint8_t pad72[40];
    uint8_t secondSession;                    // 112 (type 11)
    uint8_t pad113[3];
    uint32_t secondPresent;                   // 116 (type 11)
    uint16_t flags;                           // 120
    uint16_t fleetBase;                       // 122
    uint8_t twoDigit;                         // 124
    uint8_t pad125[3];
    uint32_t cancel;                          // 128 (type 4)
    uint8_t selectorMask;                     // 132 (types 4, 5)
    uint8_t pad133[3];
    TRKAPP_ReqTrunkedAddress secondAddress;   // 136 (type 4)
    uint32_t recall;                          // 144 (type 7)
    uint8_t pad148[8];
    char text[TRKAPP_REQ_TEXT_MAX];           // 156 (type 1)
    uint16_t textLength;                      // 332 (type 1)
    uint8_t pad334[170];
    // 504..935: the status report (type 14): position snapshot, then the
    // status block, whose reason class (928) carries the report number.
    uint8_t report[424];                      // 504
    uint32_t reportNumber;                    // 928
    uint8_t reportTail[4];                    // 932
    // 936: the report destination, unpacked.
    uint32_t reportDestFormat;                // 936
    uint16_t reportDestHigh;                  // 940: prefix
    uint16_t reportDestLow;                   // 942: ident
    uint8_t reportDestGroup;                  // 944
    uint8_t pad945[9];
    uint8_t source;                           // 954: 0x40 + 1..4, or 0x40
    uint8_t sourceFollow;                     // 955: 1 with the include byte (list calls)
    uint8_t status;                           // 956 (type 3)
    uint8_t pad957;
    uint16_t listSelector;                    // 958 (type 6)
    char dialled[TRKAPP_REQ_DIALLED_MAX];     // 960
    uint16_t switchIndex;                     // 1098 (types 8, 9; local function 17)
    uint16_t valueA;                          // 1100
    uint16_t valueB;                          // 1102
    uint16_t valueC;                          // 1104
    uint8_t callerByte;                       // 1106
    uint8_t pad1107;
    uint32_t word1;                           // 1108
    uint32_t word2;                           // 1112
    uint8_t pad1116[20];
    uint32_t emergencyQualifier;              // 1136
    uint8_t pad1140[4];
};

static_assert(sizeof(TRKAPP_ReqAddress) == 48);
static_assert(std::is_trivially_copyable_v<TRKAPP_CallRequest>);
static_assert(sizeof(TRKAPP_CallRequest) == 1144);
static_assert(offsetof(TRKAPP_CallRequest, type) == 0);
static_assert(offsetof(TRKAPP_CallRequest, include) == 4);
static_assert(offsetof(TRKAPP_CallRequest, addressKind) == 8);
static_assert(offsetof(TRKAPP_CallRequest, address) == 12);
static_assert(offsetof(TRKAPP_CallRequest, address.trunked.format) == 12);
static_assert(offsetof(TRKAPP_CallRequest, address.trunked.value) == 16);
static_assert(offsetof(TRKAPP_CallRequest, address.exchange.gateway) == 14);
static_assert(offsetof(TRKAPP_CallRequest, address.digits.packed) == 13);
static_assert(offsetof(TRKAPP_CallRequest, address.digits.packed) + (TRKAPP_REQ_DIGITS_MAX + 1) / 2 - 1 == 35);
static_assert(offsetof(TRKAPP_CallRequest, secondValid) == 60);
static_assert(offsetof(TRKAPP_CallRequest, secondParty) == 64);
static_assert(offsetof(TRKAPP_CallRequest, secondSession) == 112);
static_assert(offsetof(TRKAPP_CallRequest, secondPresent) == 116);
static_assert(offsetof(TRKAPP_CallRequest, flags) == 120);
static_assert(offsetof(TRKAPP_CallRequest, fleetBase) == 122);
static_assert(offsetof(TRKAPP_CallRequest, twoDigit) == 124);
static_assert(offsetof(TRKAPP_CallRequest, cancel) == 128);
static_assert(offsetof(TRKAPP_CallRequest, selectorMask) == 132);
static_assert(offsetof(TRKAPP_CallRequest, secondAddress) == 136);
static_assert(offsetof(TRKAPP_CallRequest, recall) == 144);
static_assert(offsetof(TRKAPP_CallRequest, text) == 156);
static_assert(offsetof(TRKAPP_CallRequest, textLength) == 332);
static_assert(offsetof(TRKAPP_CallRequest, report) == 504);
static_assert(offsetof(TRKAPP_CallRequest, reportNumber) == 928);
static_assert(offsetof(TRKAPP_CallRequest, reportDestFormat) == 936);
static_assert(offsetof(TRKAPP_CallRequest, reportDestGroup) == 944);
static_assert(offsetof(TRKAPP_CallRequest, source) == 954);
static_assert(offsetof(TRKAPP_CallRequest, status) == 956);
static_assert(offsetof(TRKAPP_CallRequest, listSelector) == 958);
static_assert(offsetof(TRKAPP_CallRequest, dialled) == 960);
static_assert(offsetof(TRKAPP_CallRequest, switchIndex) == 1098);
static_assert(offsetof(TRKAPP_CallRequest, valueA) == 1100);
static_assert(offsetof(TRKAPP_CallRequest, valueB) == 1102);
static_assert(offsetof(TRKAPP_CallRequest, valueC) == 1104);
static_assert(offsetof(TRKAPP_CallRequest, callerByte) == 1106);
static_assert(offsetof(TRKAPP_CallRequest, word1) == 1108);
static_assert(offsetof(TRKAPP_CallRequest, word2) == 1112);
static_assert(offsetof(TRKAPP_CallRequest, emergencyQualifier) == 1136);
