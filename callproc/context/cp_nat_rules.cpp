// Static NAT rules from the configuration, and the short control records.
#include "callproc/context/cp_nat_rules.h"

#include <cstring>

#include "net/ipif.h"
#include "net/portmgr.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_bits.h"

namespace {

constexpr DB_ParamId kNetworkKey = 0x015B00;
constexpr DB_ParamId kNetworkCount = 0x015BFF;
constexpr DB_ParamId kRuleKey = 0x015C00;
constexpr DB_ParamId kRuleKind = 0x015C01;
constexpr DB_ParamId kRuleFirst = 0x015C02;
constexpr DB_ParamId kRuleSecond = 0x015C03;
constexpr DB_ParamId kRuleFlags = 0x015C04;
constexpr DB_ParamId kRuleCount = 0x015CFF;
constexpr uint16_t kNoRules = 0xFFFF;

CP_NatRuleTable* g_table = nullptr;

// A field of a table entry; false when the database cannot give it.
bool ReadField(DB_ParamId id, uint32_t entry, uint32_t* value) {
    if (!DB_ParamExists(nullptr, id, entry) || DB_GetParamLength(nullptr, id, entry) == 0) return false;
    *value = DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0);
    return true;
}

// The rule of entry e of table 0x5C; false (reported) when it cannot be read
// or has an unknown kind.
bool ReadRule(uint32_t e, CP_NatRule* rule) {
    uint32_t kind = 0, first = 0, second = 0;
    uint8_t flags[4] = {};
    if (!ReadField(kRuleKind, e, &kind) || !ReadField(kRuleFirst, e, &first) || !ReadField(kRuleSecond, e, &second) ||
        !DB_ParamExists(nullptr, kRuleFlags, e)) {
        SYSERR_Report(CP_ERR_NAT_CONFIG, SYSERR_HERE(), e, 0);
        return false;
    }
    static constexpr uint32_t kKinds[3] = {2, 0, 1};  // configuration 0, 1, 2
    if (kind > 2) {
        SYSERR_Report(CP_ERR_NAT_CONFIG, SYSERR_HERE(), e, kind);
        return false;
    }
    const uint32_t n = DB_ReadBytes(nullptr, kRuleFlags, e, sizeof flags, 0, flags, 0);
    rule->kind = kKinds[kind];
    rule->first = static_cast<uint16_t>(first);
    rule->second = static_cast<uint16_t>(second);
    // The internal host's address, most significant byte first; bytes the
    // field lacks read as 0.
    if (n < sizeof flags) std::memset(flags + n, 0, sizeof flags - n);
    rule->flags = be::Get32(flags);
    return true;
}

// The rules of one network key, in a heap array (null when there are none).
CP_NatRule* CollectRules(uint16_t key, uint32_t rule_entries, uint16_t* count) {
    *count = 0;
    CP_NatRule* rules = nullptr;
    for (uint32_t e = 0; e < rule_entries; ++e) {
        uint32_t owner = 0;
        if (!ReadField(kRuleKey, e, &owner)) {
            SYSERR_Report(CP_ERR_NAT_CONFIG, SYSERR_HERE(), e, 0);
            continue;
        }
        CP_NatRule rule{};
        if (owner != key || !ReadRule(e, &rule) || rule.first == 0 || rule.second == 0) continue;
        if (rules == nullptr) rules = static_cast<CP_NatRule*>(OS_Malloc(rule_entries * sizeof(CP_NatRule)));
        rules[(*count)++] = rule;
    }
    return rules;
}

void* DecodeType3(const uint8_t* record) { return CP_DecodeType3(record); }

struct TypeRow {
    uint32_t type;
    CP_ControlDecoder* decoder;
    CP_ControlEncoder* encoder;
};
// Types 6, 7 and 9 belong to the dial-up modem emulation, whose decoders
// are not built yet: their records are recognised and give no decoded form.
constexpr TypeRow kTypeRows[] = {
    {9, nullptr, nullptr}, {7, nullptr, nullptr}, {6, nullptr, nullptr},
    {3, DecodeType3, nullptr}, {2, nullptr, CP_EncodeType2},
};

const TypeRow* FindRow(uint32_t type) {
    for (const TypeRow& r : kTypeRows) {
        if (r.type == type) return &r;
    }
    return nullptr;
}

// ---- the control glue
struct Glue {
    bool armed;
    const CP_ControlCallbackRecord* callback;
    bool port_known;
    uint32_t port;
    bool outstanding;
};
Glue g_glue{};

void ReceivedInCp(void* payload) {
    if (g_glue.armed && g_glue.callback != nullptr && g_glue.callback->received != nullptr) {
        g_glue.callback->received(static_cast<const uint8_t*>(payload));
        return;
    }
    PORTMGR_SentRecord line;  // nobody takes the line: its block is freed here
    std::memcpy(&line, payload, sizeof line);
    OS_Free(line.data);
}
void AnsweredInCp(void* payload) {
    g_glue.outstanding = false;
    if (g_glue.armed && g_glue.callback != nullptr && g_glue.callback->answered != nullptr) {
        g_glue.callback->answered(*static_cast<const uint8_t*>(payload));
    }
}
// The port manager's receive function: the 12-byte record goes to the "CP task".
void OnReceived(const PORTMGR_SentRecord* record) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, ReceivedInCp, sizeof(PORTMGR_SentRecord)));
    std::memcpy(p, record, sizeof(PORTMGR_SentRecord));
    OS_SendCallMsg(OS_TASK_CP);
}
// Its send function: the 1-byte answer goes to the "CP task".
void OnAnswer(const uint8_t* answer) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, AnsweredInCp, 1));
    *p = *answer;
    OS_SendCallMsg(OS_TASK_CP);
}

void PostIfReady() {
    if (!g_glue.armed || !g_glue.port_known || g_glue.outstanding) return;
    PORT_Port* port = PORTMGR_GetPortObject(g_glue.port);
    if (port == nullptr) return;  // not open yet
    g_glue.outstanding = true;
    const PORTMGR_SerialRecord12 r{port, OnReceived, OnAnswer};
    PORTMGR_PostSerialRecord12(&r);
}

}  // namespace

extern "C" {

void CP_BuildNatRules(void) {
    if (g_table != nullptr) return;
    if (!DB_IsLoaded(DB_IdDatabase(kNetworkKey))) {
        SYSERR_Report(CP_ERR_NAT_CONFIG, SYSERR_HERE(), 0, 0);
        return;
    }
    const uint16_t networks = DB_GetEntryCount(nullptr, kNetworkCount);
    const uint16_t rule_entries = DB_GetEntryCount(nullptr, kRuleCount);
    g_table = static_cast<CP_NatRuleTable*>(OS_Malloc(sizeof(CP_NatRuleTable)));
    g_table->count = networks != 0 ? networks : 1;
    g_table->networks = static_cast<CP_NatNetwork*>(OS_Malloc(g_table->count * sizeof(CP_NatNetwork)));
    for (uint16_t n = 0; n < g_table->count; ++n) {
        CP_NatNetwork& net = g_table->networks[n];
        net = CP_NatNetwork{kNoRules, 0, nullptr};
        uint32_t key = 0;
        if (networks == 0) continue;
        if (!ReadField(kNetworkKey, n, &key)) {
            SYSERR_Report(CP_ERR_NAT_CONFIG, SYSERR_HERE(), n, 0);
            continue;
        }
        net.rules = CollectRules(static_cast<uint16_t>(key), rule_entries, &net.count);
        net.key = net.count != 0 ? static_cast<uint16_t>(key) : kNoRules;
    }
}

void CP_InstallNatRules(uint16_t index, uint16_t key) {
    if (g_table == nullptr) {
        SYSERR_Report(CP_ERR_NAT_NO_TABLE, SYSERR_HERE(), key, 0);
        return;
    }
    if (key == 0 || key == kNoRules) return;
    for (uint16_t n = 0; n < g_table->count; ++n) {
        const CP_NatNetwork& net = g_table->networks[n];
        if (net.key != key) continue;
        if (net.count == 0) {
            SYSERR_Report(CP_ERR_NAT_NO_RULES, SYSERR_HERE(), key, 0);
            return;
        }
        for (uint16_t i = 0; i < net.count; ++i) {
            const CP_NatRule& r = net.rules[i];
            const IPLINK_PortForward forward{r.kind, r.first, r.second, r.flags};
            IPLINK_AddPortForward(index, &forward);
        }
        return;
    }
    SYSERR_Report(CP_ERR_NAT_NO_RULES, SYSERR_HERE(), key, 1);
}

void CP_ApplyNatConfig(uint16_t index, uint16_t number) { CP_InstallNatRules(index, number); }

const CP_NatRuleTable* CP_GetNatRuleTable(void) { return g_table; }

void* CP_DecodeControlRecord(const uint8_t* record, uint32_t* type) {
    *type = 0xFF;
    if (record == nullptr) return nullptr;
    const TypeRow* row = FindRow(record[0]);
    if (row == nullptr || (row->decoder == nullptr && row->encoder != nullptr)) return nullptr;
    *type = row->type;
    return row->decoder != nullptr ? row->decoder(record) : nullptr;
}

uint8_t* CP_EncodeControlRecord(uint32_t type, const void* data, uint32_t* length) {
    *length = 0;
    const TypeRow* row = FindRow(type);
    if (row == nullptr || row->encoder == nullptr) SYSERR_Fatal(type, 0, SYSERR_HERE());
    return row->encoder(data, length);
}

uint8_t* CP_EncodeType2(const void* data, uint32_t* length) {
    *length = 0;
    if (data == nullptr) {
        SYSERR_Report(CP_ERR_CONTROL_NULL, SYSERR_HERE(), 2, 0);
        return nullptr;
    }
    const auto* d = static_cast<const CP_ControlType2*>(data);
    auto* r = static_cast<uint8_t*>(OS_Malloc(CP_CONTROL_RECORD_BYTES));
    std::memset(r, 0, CP_CONTROL_RECORD_BYTES);
    const uint8_t type = 2, total = CP_CONTROL_RECORD_BYTES;
    const uint32_t value = d->value & 0xFFFFFF;
    UTIL_PackBitField(0, 8, false, &type, r);
    UTIL_PackBitField(8, 8, false, &total, r);
    UTIL_PackBitField(16, 24, false, &value, r);
    UTIL_PackBitField(40, 16, false, &d->word, r);
    *length = CP_CONTROL_RECORD_BYTES;
    return r;
}

void* CP_DecodeType3(const uint8_t* record) {
    if (record[0] != 3) SYSERR_Report(CP_ERR_CONTROL_HEADER, SYSERR_HERE(), record[0], 0);
    if (record[1] != CP_CONTROL_RECORD_BYTES) SYSERR_Report(CP_ERR_CONTROL_HEADER, SYSERR_HERE(), record[1], 1);
    auto* d = static_cast<CP_ControlType3*>(OS_Malloc(sizeof(CP_ControlType3)));
    *d = CP_ControlType3{};
    UTIL_ExtractBitField(16, 16, false, record, &d->a, sizeof d->a);
    UTIL_ExtractBitField(32, 8, false, record, &d->b, sizeof d->b);
    UTIL_ExtractBitField(40, 16, false, record, &d->c, sizeof d->c);
    return d;
}

void CP_ControlArm(const CP_ControlCallbackRecord* record) {
    if (g_glue.armed) return;
    g_glue.armed = true;
    g_glue.callback = record;
    PostIfReady();
}

void CP_ControlDisarm(void) {
    g_glue.armed = false;
    g_glue.callback = nullptr;
    g_glue.outstanding = false;
}

void CP_ControlForgetPort(void) {
    g_glue.port_known = false;
    g_glue.outstanding = false;
}

void CP_ControlSetPort(uint32_t port) {
    if (port >= PORTMGR_PORTS) {
        CP_ControlForgetPort();
        return;
    }
    g_glue.port_known = true;
    g_glue.port = port;
    PostIfReady();
}

// Forgets the table without freeing it: the heap may already be a new
// boot's.
void CP_NatRulesResetForTest(void) {
    g_table = nullptr;
    g_glue = Glue{};
}

}  // extern "C"
