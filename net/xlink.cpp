// The external link service.
#include "net/xlink.h"

#include <algorithm>
#include <cstring>

#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_bits.h"

namespace {

constexpr uint32_t kBlockBytes = 9;
constexpr uint8_t kDefaultBaudCode = 7;

// One field: its place on the wire, its place in the record, the largest
// value it takes (checked only with an error code) and that code. Fields
// are checked in the record's order; in type 8 the record's two-valued
// byte 9 (a code 0..2) rides in the two-bit field and byte 10 (a flag) in
// bit 67, so that no code is cut.
struct Field {
    uint16_t bit;
    uint8_t width;
    uint8_t offset;
    uint8_t bytes;
    uint8_t max;
    uint16_t error;
};

constexpr Field kType1[] = {{16, 24, 0, 4, 0, 0}, {40, 16, 4, 2, 0, 0}, {56, 4, 6, 1, 15, XLINK_ERR_FIELD_A},
                            {60, 4, 7, 1, 0, 0}};
constexpr Field kType2[] = {{16, 24, 0, 4, 0, 0}, {40, 16, 4, 2, 0, 0}};
constexpr Field kType4[] = {{16, 24, 0, 4, 0, 0},
                            {40, 16, 4, 2, 0, 0},
                            {56, 4, 8, 1, 2, XLINK_ERR_TYPE4_FIELD},
                            {62, 1, 6, 1, 1, XLINK_ERR_TYPE4_FIRST},
                            {63, 1, 7, 1, 1, XLINK_ERR_TYPE4_SECOND},
                            {64, 8, 9, 1, 0, 0}};
constexpr Field kType8[] = {{16, 24, 0, 4, 0, 0},
                            {40, 16, 4, 2, 0, 0},
                            {56, 4, 6, 1, 0, 0},
                            {60, 4, 7, 1, 2, XLINK_ERR_TYPE8_FIELD},
                            {66, 1, 8, 1, 1, XLINK_ERR_TYPE8_BIT66},
                            {68, 2, 9, 1, 2, XLINK_ERR_TYPE8_TWO_BITS},
                            {67, 1, 10, 1, 1, XLINK_ERR_TYPE8_BIT67},
                            {70, 1, 11, 1, 0, 0},
                            {71, 1, 12, 1, 1, XLINK_ERR_TYPE8_BIT71},
                            {72, 24, 16, 4, 0, 0},
                            {96, 8, 20, 1, 0, 0}};
constexpr Field kType3[] = {{16, 16, 0, 2, 0, 0}, {32, 8, 2, 1, 0, 0}, {40, 16, 4, 2, 0, 0}};
constexpr Field kType6[] = {{16, 16, 0, 2, 0, 0}, {32, 16, 2, 2, 0, 0}};
constexpr Field kType9[] = {{16, 16, 0, 2, 0, 0}, {32, 4, 2, 1, 0, 0}, {36, 2, 3, 1, 0, 0},
                            {38, 1, 4, 1, 0, 0},  {39, 1, 5, 1, 0, 0}, {40, 16, 6, 2, 0, 0}};

constexpr uint32_t kType4First = 10, kType4Second = 19;
constexpr uint32_t kType8Payload = 21, kType8Count = 45;
constexpr uint32_t kType6Block = 4;
constexpr uint32_t kType9Payload = 8, kType9Count = 32;

uint32_t GetField(const uint8_t* record, const Field& f) {
    switch (f.bytes) {
        case 1: return record[f.offset];
        case 2: return be::Get16(record + f.offset);
        default: return be::Get32(record + f.offset);
    }
}
void PutField(uint8_t* record, const Field& f, uint32_t v) {
    switch (f.bytes) {
        case 1: record[f.offset] = static_cast<uint8_t>(v); break;
        case 2: be::Put16(record + f.offset, static_cast<uint16_t>(v)); break;
        default: be::Put32(record + f.offset, v); break;
    }
}

// Packs the fields; returns the cut values of the record (indexed by field).
template <size_t N>
void PackFields(const Field (&fields)[N], const uint8_t* record, uint8_t* out, uint32_t type, uint32_t* cut) {
    for (size_t i = 0; i < N; ++i) {
        const Field& f = fields[i];
        uint32_t v = GetField(record, f);
        if (f.error != 0 && v > f.max) SYSERR_Report(f.error, SYSERR_HERE(), type, v);
        if (f.width < 32) v &= (1u << f.width) - 1;
        if (cut != nullptr) cut[i] = v;
        UTIL_PackBitField(f.bit, f.width, false, &v, out);
    }
}

// Unpacks the fields the message holds; fields past its end stay 0.
template <size_t N>
void UnpackFields(const Field (&fields)[N], const uint8_t* message, uint32_t length, uint8_t* record) {
    for (const Field& f : fields) {
        if (f.bit + f.width > length * 8) continue;
        uint32_t v = 0;
        UTIL_ExtractBitField(f.bit, f.width, false, message, &v, sizeof v);
        PutField(record, f, v);
    }
}

uint8_t* NewMessage(uint32_t type, uint32_t length) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(length));
    std::memset(m, 0, length);
    m[0] = static_cast<uint8_t>(type);
    m[1] = static_cast<uint8_t>(length);
    return m;
}

uint8_t* NewRecord(uint32_t type) {
    const uint32_t n = XLINK_RecordBytes(type);
    auto* r = static_cast<uint8_t*>(OS_Malloc(n));
    std::memset(r, 0, n);
    return r;
}

uint8_t* EncodeSimple(uint32_t type, const uint8_t* record, uint32_t* length, uint32_t null_error) {
    if (record == nullptr) {
        SYSERR_Report(null_error, SYSERR_HERE(), type, 0);
        return nullptr;
    }
    const uint32_t n = type == 1 ? 8 : 7;
    uint8_t* m = NewMessage(type, n);
    if (type == 1) {
        PackFields(kType1, record, m, type, nullptr);
    } else {
        PackFields(kType2, record, m, type, nullptr);
    }
    *length = n;
    return m;
}

uint8_t* EncodeType4(const uint8_t* record, uint32_t* length) {
    if (record == nullptr) {
        SYSERR_Report(XLINK_ERR_NULL_TYPE4, SYSERR_HERE(), 4, 0);
        return nullptr;
    }
    // The second block keeps its place at bit 144: with it the message is
    // 27 bytes long, the first block zero when absent.
    const bool first = (record[6] & 1) != 0;
    const bool second = (record[7] & 1) != 0;
    const uint32_t n = second ? 27 : first ? 18 : 9;
    uint8_t* m = NewMessage(4, n);
    PackFields(kType4, record, m, 4, nullptr);
    if (first) std::memcpy(m + 9, record + kType4First, kBlockBytes);
    if (second) std::memcpy(m + 18, record + kType4Second, kBlockBytes);
    *length = n;
    return m;
}

uint8_t* EncodeType8(const uint8_t* record, uint32_t* length) {
    if (record == nullptr) {
        SYSERR_Report(XLINK_ERR_NULL_TYPE8, SYSERR_HERE(), 8, 0);
        return nullptr;
    }
    const uint32_t payload = record[kType8Count];
    if (payload > XLINK_PAYLOAD_MAX) {
        SYSERR_Report(XLINK_ERR_PAYLOAD, SYSERR_HERE(), 8, payload);
        return nullptr;
    }
    const uint32_t n = 13 + payload;
    uint8_t* m = NewMessage(8, n);
    PackFields(kType8, record, m, 8, nullptr);
    std::memcpy(m + 13, record + kType8Payload, payload);
    *length = n;
    return m;
}

// ---- service state ("CP task" but for the port, set in the
// "SISCM_LOW_LATENCY task")
struct State {
    PORT_Port* port;
    bool registered;
    XLINK_ClientFn* callback;
    bool framed;  // the hex-line client is registered (once)
};
State g{};

void RegisterInCp(void* payload) {
    uint32_t fn = 0;
    std::memcpy(&fn, payload, sizeof fn);
    if (!g.registered) {
        g.callback = OS_U32ToPtr<XLINK_ClientFn>(fn);
        g.registered = true;
    }
    if (!g.framed && g.port != nullptr) {
        const HEXLINE_OpenRecord r{g.port, XLINK_OnLine, XLINK_OnSendResult};
        PORTMGR_PostSerialRecord12(&r);
        g.framed = true;
    }
}

void UnregisterInCp(void*) {
    g.registered = false;
    g.callback = nullptr;
}

void SendInCp(void* payload) {
    XLINK_SendRecord s;
    std::memcpy(&s, payload, sizeof s);
    uint8_t* record = s.record.get();
    if (g.registered) {
        uint32_t length = 0;
        uint8_t* message = XLINK_Encode(s.type, record, &length);
        if (message == nullptr) {
            SYSERR_Report(XLINK_ERR_ENCODE, SYSERR_HERE(), s.type, 0);
        } else if (g.port == nullptr) {
            OS_Free(message);  // not bound: nowhere to send it
        } else {
            const HEXLINE_SendRecord out{g.port, message, length, 0};
            PORTMGR_PostSerialRecord20(&out);
        }
    }
    if (record != nullptr) OS_Free(record);
}

void SendResultInCp(void* payload) {
    const uint8_t result = *static_cast<const uint8_t*>(payload);
    if (result == HEXLINE_RESULT_DROPPED) SYSERR_Fatal(result, 0, SYSERR_HERE());
}

void LineInCp(void* payload) {
    HEXLINE_Line line;
    std::memcpy(&line, payload, sizeof line);
    if (g.registered && line.count != 0) {
        uint8_t type = 0;
        uint8_t* record = XLINK_Decode(line.data, line.count, &type);
        if (record != nullptr) {
            if (g.callback == nullptr) {
                SYSERR_Report(XLINK_ERR_NO_CALLBACK, SYSERR_HERE(), type, 0);
                OS_Free(record);
            } else {
                XLINK_Received r{};
                r.type = type;
                r.record = record;
                g.callback(&r);
            }
        }
    }
    OS_Free(line.data);
}

}  // namespace

const PORTMGR_ServiceRecord XLINK_ServiceOps{&XLINK_Open, &XLINK_Close};

uint32_t XLINK_RecordBytes(uint32_t type) {
    switch (type) {
        case 1: return 8;
        case 2:
        case 5: return 6;
        case 3: return 6;
        case 4: return 28;
        case 6:
        case 7: return 13;
        case 8: return 48;
        case 9: return 33;
        default: return 0;
    }
}

extern "C" {

uint32_t XLINK_Open(PORT_Port* port) {
    PORT_Settings s;
    PORT_GetSettings(port, &s);
    uint8_t baud = kDefaultBaudCode;
    uint32_t count = 0;
    DB_ReadParamIfLoaded(XLINK_PARAM_BAUD, 0, 1, &baud, &count);
    if (count == 0) baud = kDefaultBaudCode;
    s.baud_code = baud;
    PORT_SetSettings(port, &s);
    g.port = port;
    return 0;
}

void XLINK_Close(PORT_Port*) { g.port = nullptr; }

void XLINK_PostRegister(XLINK_ClientFn* callback) {
    const uint32_t fn = OS_FnToU32(callback);
    void* p = OS_AllocCallMsg(OS_TASK_CP, RegisterInCp, sizeof fn);
    std::memcpy(p, &fn, sizeof fn);
    OS_SendCallMsg(OS_TASK_CP);
}

void XLINK_PostUnregister(void) { OS_PostCall(OS_TASK_CP, UnregisterInCp); }

void XLINK_PostSend(uint32_t type, uint8_t* record) {
    XLINK_SendRecord s{};
    s.type = type;
    s.record = record;
    void* p = OS_AllocCallMsg(OS_TASK_CP, SendInCp, sizeof s);
    std::memcpy(p, &s, sizeof s);
    OS_SendCallMsg(OS_TASK_CP);
}

void XLINK_OnLine(const HEXLINE_Line* line) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, LineInCp, sizeof *line);
    std::memcpy(p, line, sizeof *line);
    OS_SendCallMsg(OS_TASK_CP);
}

void XLINK_OnSendResult(const uint8_t* result) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, SendResultInCp, 1);
    std::memcpy(p, result, 1);
    OS_SendCallMsg(OS_TASK_CP);
}

bool XLINK_IsSelected(void) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, XLINK_PARAM_SELECTED, SYSERR_CALLER());
    return (DB_ReadParam(nullptr, XLINK_PARAM_SELECTED, 0, 0, 0, 0, 0) & 1) != 0;
}

uint8_t XLINK_ReadOption18C11(void) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, XLINK_PARAM_OPTION, SYSERR_CALLER());
    return static_cast<uint8_t>(DB_ReadParam(nullptr, XLINK_PARAM_OPTION, 0, 0, 0, 0, 0));
}

uint8_t* XLINK_Encode(uint32_t type, const uint8_t* record, uint32_t* length) {
    *length = 0;
    switch (type) {
        case 1: return EncodeSimple(1, record, length, XLINK_ERR_NULL_TYPE1);
        case 2:
        case 5: return EncodeSimple(type, record, length, XLINK_ERR_NULL_TYPE2);
        case 4: return EncodeType4(record, length);
        case 8: return EncodeType8(record, length);
        default: SYSERR_Fatal(type, 0, SYSERR_HERE());
    }
}

uint8_t* XLINK_DecodeBody(uint32_t type, const uint8_t* message, uint32_t length) {
    const uint8_t declared = length > 1 ? message[1] : 0;
    switch (type) {
        case 3: {
            uint8_t* r = NewRecord(3);
            UnpackFields(kType3, message, length, r);
            return r;
        }
        case 6:
        case 7: {
            uint8_t* r = NewRecord(type);
            UnpackFields(kType6, message, length, r);
            if (length > 6) std::memcpy(r + kType6Block, message + 6, std::min<uint32_t>(length - 6, kBlockBytes));
            return r;
        }
        case 9: {
            uint8_t* r = NewRecord(9);
            UnpackFields(kType9, message, length, r);
            // n from the declared length, but never more than the line holds
            // nor more than the record's 24 payload bytes.
            uint32_t n = declared > 7 ? declared - 7u : 0u;
            const uint32_t held = length > 7 ? length - 7 : 0;
            if (n > held) n = held;
            if (n > XLINK_PAYLOAD_MAX) n = XLINK_PAYLOAD_MAX;
            std::memcpy(r + kType9Payload, message + 7, n);
            r[kType9Count] = static_cast<uint8_t>(n);
            return r;
        }
        default: return nullptr;
    }
}

uint8_t* XLINK_Decode(const uint8_t* message, uint32_t length, uint8_t* type) {
    *type = length != 0 ? message[0] : 0;
    const uint8_t declared = length > 1 ? message[1] : 0;
    switch (*type) {
        case 3:
            if (declared != 7) SYSERR_Report(XLINK_ERR_LENGTH3, SYSERR_HERE(), declared, length);
            break;
        case 6:
        case 7:
            if (declared != 15) SYSERR_Report(XLINK_ERR_LENGTH67, SYSERR_HERE(), declared, length);
            break;
        case 9:
            if (declared > 31) SYSERR_Report(XLINK_ERR_LENGTH9, SYSERR_HERE(), declared, length);
            break;
        default: return nullptr;
    }
    return XLINK_DecodeBody(*type, message, length);
}

bool XLINK_IsRegisteredForTest(void) { return g.registered; }
void XLINK_ResetForTest(void) { g = State{}; }
}
