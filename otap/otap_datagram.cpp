// Over-the-air programming datagrams (see the header).
#include "otap/otap_datagram.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "otap/otap_bearer.h"
#include "otap/otap_entity.h"
#include "otap/otap_log.h"
#include "otap/otap_udp.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/syserr.h"
#include "system/util_crc.h"
#include "system/util_random.h"

namespace {

// Builds, parses, sends and prints two datagram families told apart by bit 7 of byte 0: unicast
// (six-byte header, body by type, optional CRC trailer) and broadcast, which bit 4 splits into
// controls and data blocks. Each datagram object owns one buffer, and its fields are read and
// written in place there. Arriving bytes become a temporary buffer that is logged and given to the
// entity; outgoing buffers leave through OTAP_SendBuffer. A unicast sender sets check kind and
// fields first and writes the check last, because the CRC covers all bytes before it.
struct TypeRow {
    const char* name;
    uint16_t body;
    bool mustFit;
};

// Indexed by the type number. The body length is both the size a new datagram gets and the least a
// parsed one must have; a longer body is accepted. The flag marks the types that count for
// OTAP_MinBearerMtu and are reported when they do not fit.
constexpr TypeRow kTypes[15] = {
    {"OTAP_INVALID_DATAGRAM", 0, false},
    {"OTAP_REGISTER_COMMAND", 4, true},
    {"OTAP_REGISTER_RESPONSE", 1, true},
    {"OTAP_ACTIVATE_COMMAND", 5, true},
    {"OTAP_GET_FILE_COMMAND", 6, false},
    {"OTAP_PUT_FILE_COMMAND", 8, true},
    {"OTAP_GET_DATA_COMMAND", 6, false},
    {"OTAP_SET_GROUP_MEMBERSHIP_COMMAND", 4, false},
    {"OTAP_QUERY_DEVICES_COMMAND", 1, false},
    {"OTAP_QUERY_DEVICES_RESPONSE", 1, false},
    {"OTAP_ROLLBACK_COMMAND", 5, true},
    {"OTAP_QUERY_STATUS_COMMAND", 0, false},
    {"OTAP_QUERY_STATUS_RESPONSE", 9, false},
    {"OTAP_ACTIVATE_RESPONSE", 5, false},
    {"OTAP_ROLLBACK_RESPONSE", 5, false},
};

// The entity-wide sequence counter; 0x100 while unset.
uint32_t g_ns = 0x100;

uint8_t* Bytes(const OTAP_UnicastDatagram* d) { return d->buffer->data; }
uint8_t* Body(const OTAP_UnicastDatagram* d) { return d->buffer->data + OTAP_HEADER_BYTES; }
uint8_t* Bytes(const OTAP_BroadcastDatagram* d) { return d->buffer->data; }
uint16_t Length(const OTAP_BroadcastDatagram* d) { return d->buffer->length; }

// The type field has five bits and can hold up to 31, so the bound keeps the lookup inside the 15
// rows.
bool IsMustFit(uint8_t type) { return type < 15 && kTypes[type].mustFit; }

// Text appended at `at` within `size` (always terminated); returns the new end.
uint32_t Append(char* text, uint32_t size, uint32_t at, const char* format, ...) __attribute__((format(printf, 4, 5)));
// Returns the end of what was stored, not of what the format wanted. With size 10, at 7 and a text
// of 5 characters, two fit, and the computed end 12 is cut to 9, where the terminator stands. The
// result can therefore be passed in as the next position.
uint32_t Append(char* text, uint32_t size, uint32_t at, const char* format, ...) {
    if (size == 0 || at >= size - 1) return at;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text + at, size - at, format, args);
    va_end(args);
    if (n < 0) return at;
    const uint32_t end = at + static_cast<uint32_t>(n);
    return end < size ? end : size - 1;
}

// A body field read is allowed only where the body holds it (a datagram of
// another type may be shorter).
bool BodyHas(const OTAP_UnicastDatagram* d, uint32_t end) { return OTAP_GetBodyLength(d) >= end; }

// Reports a control accessor used on a data block, or the reverse. It does not stop the access by
// itself; a caller must test the result for that, as OTAP_SetControlType does before it would
// resize the buffer.
bool WrongFamily(const OTAP_BroadcastDatagram* d, bool control) {
    if (OTAP_IsControl(d) == control) return false;
    SYSERR_Report(OTAP_ERR_WRONG_FAMILY, SYSERR_HERE(), Bytes(d)[0], control ? 1 : 0);
    return true;
}

// Takes over the buffer. Null passes through, so the result of a failed allocation by size can be
// wrapped without a check of its own.
OTAP_BroadcastDatagram* WrapBroadcast(OTAP_Buffer* b) {
    if (b == nullptr) return nullptr;
    auto* d = static_cast<OTAP_BroadcastDatagram*>(OS_Malloc(sizeof(OTAP_BroadcastDatagram)));
    d->buffer = b;
    return d;
}

// Takes over the control and frees it whether or not the buffer was handed on, so the caller must
// not touch it afterwards.
bool SendControl(const OTAP_AddressKey* key, OTAP_BroadcastDatagram* c, OTAP_SendCompletion* completion) {
    if (c == nullptr) return false;
    const bool handed = OTAP_SendBuffer(key, c->buffer, completion);
    OTAP_FreeBroadcast(c);
    return handed;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- buffers

uint16_t OTAP_MaxDatagramSize(void) { return OTAP_UdpMaxDatagramSize(); }

// Accepts 1 to the current maximum datagram size, which also keeps both 16-bit casts exact. The
// bytes start as zero, so a field that nobody sets reads as 0.
OTAP_Buffer* OTAP_BufferNew(uint32_t n) {
    if (n == 0 || n > OTAP_MaxDatagramSize()) return nullptr;
    auto* b = static_cast<OTAP_Buffer*>(OS_Malloc(sizeof(OTAP_Buffer)));
    b->data = static_cast<uint8_t*>(OS_Calloc(1, n));
    b->length = static_cast<uint16_t>(n);
    b->capacity = static_cast<uint16_t>(n);
    return b;
}

OTAP_Buffer* OTAP_BufferFromBytes(const uint8_t* bytes, uint32_t n) {
    OTAP_Buffer* b = OTAP_BufferNew(n);
    if (b != nullptr) std::memcpy(b->data, bytes, n);
    return b;
}

// The copy's capacity is the source's length, not its capacity. It is null when the source is
// empty or longer than the maximum datagram size at the time of the call.
OTAP_Buffer* OTAP_BufferCopy(const OTAP_Buffer* buffer) {
    if (buffer == nullptr) return nullptr;
    return OTAP_BufferFromBytes(buffer->data, buffer->length);
}

void OTAP_BufferFree(OTAP_Buffer* buffer) {
    if (buffer == nullptr) return;
    OS_Free(buffer->data);
    OS_Free(buffer);
}

uint16_t OTAP_BufferLength(const OTAP_Buffer* buffer) { return buffer != nullptr ? buffer->length : 0; }
uint8_t* OTAP_BufferData(const OTAP_Buffer* buffer) { return buffer != nullptr ? buffer->data : nullptr; }

// Sets a new length and keeps the bytes up to the shorter of the two. Length 0 is reported and
// leaves the buffer as it was; above 0xFFFF the length is cut to what the 16-bit field holds.
void OTAP_BufferResize(OTAP_Buffer* buffer, uint32_t n) {
    if (n == 0) {
        SYSERR_Report(OTAP_ERR_EMPTY_DATAGRAM, SYSERR_HERE(), 0, 0);
        return;
    }
    if (n > 0xFFFF) n = 0xFFFF;
    if (n > buffer->capacity) {
        // Growing past the capacity moves the bytes to a new zeroed block, so pointers taken from
        // the buffer earlier are stale and must be fetched again.
        auto* data = static_cast<uint8_t*>(OS_Calloc(1, n));
        std::memcpy(data, buffer->data, buffer->length);
        OS_Free(buffer->data);
        buffer->data = data;
        buffer->capacity = static_cast<uint16_t>(n);
    } else if (n > buffer->length) {
        // Shrinking leaves old bytes behind the end. A 9-byte buffer cut to 5 and grown to 8 would
        // show its old bytes 5 to 7 without this clearing.
        std::memset(buffer->data + buffer->length, 0, n - buffer->length);
    }
    buffer->length = static_cast<uint16_t>(n);
}

bool OTAP_BufferIsUnicast(const OTAP_Buffer* buffer) {
    return buffer != nullptr && buffer->length != 0 && (buffer->data[0] & 0x80) != 0;
}

bool OTAP_SendBuffer(const OTAP_AddressKey* key, const OTAP_Buffer* buffer, OTAP_SendCompletion* completion) {
    if (buffer == nullptr || buffer->length == 0) {
        SYSERR_Report(OTAP_ERR_EMPTY_DATAGRAM, SYSERR_HERE(), 0, 0);
        return false;
    }
    return OTAP_TxEnqueue(key, buffer, completion);
}

// The size test comes first because OTAP_BufferFromBytes returns null both for too many bytes and
// for none: the former is reported here, an empty datagram is dropped silently.
void OTAP_ReceiveBytes(const OTAP_AddressKey* source, const uint8_t* bytes, uint32_t n) {
    if (n > OTAP_MaxDatagramSize()) {
        SYSERR_Report(OTAP_ERR_RECEIVED_TOO_BIG, SYSERR_HERE(), n, OTAP_MaxDatagramSize());
        return;
    }
    OTAP_Buffer* b = OTAP_BufferFromBytes(bytes, n);
    if (b == nullptr) return;
    OTAP_LogDatagram(OTAP_LOG_ALL, "Rx: ", b);
    // The buffer lives only until this call returns, so the entity has to copy what it wants to
    // keep.
    OTAP_EntityReceive(source, b);
    OTAP_BufferFree(b);
}

uint32_t OTAP_DumpBuffer(const OTAP_Buffer* buffer, char* text, uint32_t size) {
    if (size == 0) return 0;
    text[0] = '\0';
    if (buffer == nullptr || buffer->length == 0) return Append(text, size, 0, "empty datagram");
    // The dumps read through views of the buffer, not parsed copies: what is
    // logged is what arrived, whether or not it parses.
    if (OTAP_BufferIsUnicast(buffer)) {
        // OTAP_DumpDatagram reads the header without checking the length, T being its last three
        // bytes.
        if (buffer->length < OTAP_HEADER_BYTES) return Append(text, size, 0, "short datagram (%u)", buffer->length);
        OTAP_UnicastDatagram view{const_cast<OTAP_Buffer*>(buffer)};
        return OTAP_DumpDatagram(&view, text, size);
    }
    OTAP_BroadcastDatagram view{const_cast<OTAP_Buffer*>(buffer)};
    if (OTAP_IsControl(&view)) {
        // The control dump reads the SUFI from bytes 1 to 4 unchecked, so five bytes are the
        // minimum.
        if (buffer->length < 5) return Append(text, size, 0, "unknown broadcast control");
        return OTAP_DumpControl(&view, text, size);
    }
    // Seven bytes hold the block number (three) and the SUFI (four), which the data dump reads
    // unchecked.
    if (buffer->length < 7) return Append(text, size, 0, "short data block (%u)", buffer->length);
    return OTAP_DumpDataBlock(&view, text, size);
}

// ---------------------------------------------------------------- unicast

const char* OTAP_TypeName(uint8_t type) { return type < 15 ? kTypes[type].name : kTypes[0].name; }
uint16_t OTAP_TypeBodyLength(uint8_t type) { return type < 15 ? kTypes[type].body : 0; }

// Makes a zeroed datagram of header and body, with the top bit and the type in byte 0. It has no
// room for a trailer; OTAP_SetCheckKind adds that. The result is null when the size exceeds the
// bearer's maximum, so callers must test it.
OTAP_UnicastDatagram* OTAP_NewDatagram(uint8_t type) {
    if (type < 1 || type > 14) SYSERR_Fatal(type, 0, SYSERR_HERE());
    const uint32_t n = OTAP_HEADER_BYTES + kTypes[type].body;
    if (n > OTAP_MaxDatagramSize()) {
        // Other types return null without a report, as a small bearer need not carry them.
        if (IsMustFit(type)) SYSERR_Report(OTAP_ERR_MUST_FIT_TOO_BIG, SYSERR_HERE(), type, OTAP_MaxDatagramSize());
        return nullptr;
    }
    OTAP_Buffer* b = OTAP_BufferNew(n);
    if (b == nullptr) return nullptr;
    b->data[0] = static_cast<uint8_t>(0x80 | type);
    auto* d = static_cast<OTAP_UnicastDatagram*>(OS_Malloc(sizeof(OTAP_UnicastDatagram)));
    d->buffer = b;
    return d;
}

// The checks build on each other: the header length before any field is read, the trailer length
// before the CRC, the type before it indexes the table. The result holds its own copy, which the
// caller releases with OTAP_FreeDatagram; the passed buffer stays the caller's.
OTAP_UnicastDatagram* OTAP_ParseDatagram(const OTAP_Buffer* buffer) {
    if (buffer == nullptr || buffer->length < OTAP_HEADER_BYTES) return nullptr;
    const uint8_t* p = buffer->data;
    // Bit 7 marks unicast; bits 5 and 6 must be zero, as OTAP_NewDatagram leaves them.
    if ((p[0] & 0x80) == 0 || (p[0] & 0x60) != 0) return nullptr;
    // A view on the stack lets the accessors work on the caller's bytes before anything is
    // allocated. It must not be freed, and only reading functions may be given it.
    OTAP_UnicastDatagram view{const_cast<OTAP_Buffer*>(buffer)};
    // A trailer needs its own two bytes after the header: a 6- or 7-byte
    // datagram of check kind 1 would otherwise check its header as trailer.
    const uint8_t kind = OTAP_GetCheckKind(&view);
    if (kind == OTAP_CHECK_CRC16 && buffer->length < OTAP_HEADER_BYTES + 2) return nullptr;
    if (!OTAP_VerifyCheck(&view)) return nullptr;
    const uint8_t type = p[0] & 0x1F;
    if (type < 1 || type > 14) return nullptr;
    // The trailer does not count as body: a put-file command with a CRC needs 6 + 8 + 2 = 16
    // bytes.
    if (OTAP_GetBodyLength(&view) < kTypes[type].body) return nullptr;
    OTAP_Buffer* copy = OTAP_BufferCopy(buffer);
    if (copy == nullptr) return nullptr;
    auto* d = static_cast<OTAP_UnicastDatagram*>(OS_Malloc(sizeof(OTAP_UnicastDatagram)));
    d->buffer = copy;
    return d;
}

void OTAP_FreeDatagram(OTAP_UnicastDatagram* datagram) {
    if (datagram == nullptr) return;
    OTAP_BufferFree(datagram->buffer);
    OS_Free(datagram);
}

OTAP_Buffer* OTAP_DatagramBuffer(const OTAP_UnicastDatagram* d) { return d->buffer; }

// A counter above 0xFF means unset and draws a random start first. After that it runs through 0 to
// 255 and wraps. OTAP_SetNs keeps six bits, so 63 and then 64 go out as 63 and 0, and the numbers
// on the wire repeat after 64 datagrams.
uint8_t OTAP_NextNs(void) {
    if (g_ns > 0xFF) g_ns = UTIL_RandomBelow(64);
    g_ns = (g_ns + 1) & 0xFF;
    return static_cast<uint8_t>(g_ns);
}

void OTAP_SetNsCounterForTest(uint32_t value) { g_ns = value; }

uint8_t OTAP_GetType(const OTAP_UnicastDatagram* d) { return Bytes(d)[0] & 0x1F; }
void OTAP_SetType(OTAP_UnicastDatagram* d, uint8_t type) {
    Bytes(d)[0] = static_cast<uint8_t>((Bytes(d)[0] & 0xE0) | (type & 0x1F));
}
bool OTAP_GetR(const OTAP_UnicastDatagram* d) { return (Bytes(d)[1] & 1) != 0; }
void OTAP_SetR(OTAP_UnicastDatagram* d, bool r) {
    Bytes(d)[1] = static_cast<uint8_t>((Bytes(d)[1] & 0xFE) | (r ? 1 : 0));
}
uint8_t OTAP_GetWindowExponent(const OTAP_UnicastDatagram* d) { return (Bytes(d)[1] >> 1) & 0x0F; }
void OTAP_SetWindowExponent(OTAP_UnicastDatagram* d, uint8_t n) {
    Bytes(d)[1] = static_cast<uint8_t>((Bytes(d)[1] & 0xE1) | ((n & 0x0F) << 1));
}
// The header carries an exponent n, which stands for 2^n - 1 seconds: 0 gives 0, 4 gives 15, 15
// gives 32767.
uint32_t OTAP_GetWindow(const OTAP_UnicastDatagram* d) { return (1u << OTAP_GetWindowExponent(d)) - 1; }
// Picks the smallest exponent whose window covers the wish, so the window is rounded up. For 10
// seconds, 10 >> 3 is 1 and 10 >> 4 is 0, so n is 4 and the window 15 seconds. Above 32767 it
// stays at 15.
void OTAP_SetWindow(OTAP_UnicastDatagram* d, uint32_t seconds) {
    uint8_t n = 0;
    while (n < 15 && (seconds >> n) != 0) ++n;
    OTAP_SetWindowExponent(d, n);
}
uint8_t OTAP_GetNs(const OTAP_UnicastDatagram* d) { return Bytes(d)[2] & 0x3F; }
void OTAP_SetNs(OTAP_UnicastDatagram* d, uint8_t ns) { Bytes(d)[2] = ns & 0x3F; }
uint32_t OTAP_GetT(const OTAP_UnicastDatagram* d) {
    const uint8_t* p = Bytes(d);
    return uint32_t{p[3]} << 16 | uint32_t{p[4]} << 8 | p[5];
}
// T has 24 bits on the wire; the top byte of the argument is dropped.
void OTAP_SetT(OTAP_UnicastDatagram* d, uint32_t t) {
    uint8_t* p = Bytes(d);
    p[3] = static_cast<uint8_t>(t >> 16);
    p[4] = static_cast<uint8_t>(t >> 8);
    p[5] = static_cast<uint8_t>(t);
}
uint8_t OTAP_GetCheckKind(const OTAP_UnicastDatagram* d) { return (Bytes(d)[1] >> 5) & 3; }

// An unknown kind is reported and counts as having no trailer.
uint16_t OTAP_CheckLength(uint8_t kind) {
    if (kind == OTAP_CHECK_NONE) return 0;
    if (kind == OTAP_CHECK_CRC16) return 2;
    SYSERR_Report(OTAP_ERR_BAD_CHECK_KIND, SYSERR_HERE(), kind, 0);
    return 0;
}

// Changes the length by the difference of the two trailers, so the body keeps its place and size:
// 12 bytes without a check become 14 with a CRC. The new trailer is not valid until
// OTAP_WriteCheck runs.
void OTAP_SetCheckKind(OTAP_UnicastDatagram* d, uint8_t kind) {
    const uint16_t before = OTAP_CheckLength(OTAP_GetCheckKind(d));
    const uint16_t after = OTAP_CheckLength(kind & 3);
    const uint32_t n = d->buffer->length - before + after;
    if (n > OTAP_MaxDatagramSize() && IsMustFit(OTAP_GetType(d))) {
        SYSERR_Report(OTAP_ERR_RESIZE_TOO_BIG, SYSERR_HERE(), n, OTAP_MaxDatagramSize());
    }
    OTAP_BufferResize(d->buffer, n);
    // Written after the resize, since the old kind was needed for the old trailer length; the byte
    // address is taken anew because the resize may have moved the data.
    Bytes(d)[1] = static_cast<uint8_t>((Bytes(d)[1] & 0x9F) | ((kind & 3) << 5));
}

// Tests the kind itself instead of calling OTAP_CheckLength, so field reads on an unknown kind
// raise no error report. A datagram shorter than header and trailer has a body of 0.
uint16_t OTAP_GetBodyLength(const OTAP_UnicastDatagram* d) {
    const uint8_t kind = OTAP_GetCheckKind(d);
    const uint32_t trailer = kind == OTAP_CHECK_CRC16 ? 2 : 0;
    const uint32_t used = OTAP_HEADER_BYTES + trailer;
    return d->buffer->length > used ? static_cast<uint16_t>(d->buffer->length - used) : 0;
}

// Must follow the last field change, as the CRC covers header and body. In a 16-byte datagram it
// runs over bytes 0 to 13 and is stored big-endian in 14 and 15.
void OTAP_WriteCheck(OTAP_UnicastDatagram* d) {
    const uint8_t kind = OTAP_GetCheckKind(d);
    if (kind == OTAP_CHECK_NONE) return;
    if (kind != OTAP_CHECK_CRC16 || d->buffer->length < 2) {
        SYSERR_Report(OTAP_ERR_BAD_CHECK_KIND, SYSERR_HERE(), kind, 0);
        return;
    }
    const uint32_t n = d->buffer->length - 2u;
    be::Put16(Bytes(d) + n, UTIL_Crc16(Bytes(d), n));
}

// No check passes, an unknown kind fails; this is how OTAP_ParseDatagram turns away kinds it
// cannot verify.
bool OTAP_VerifyCheck(const OTAP_UnicastDatagram* d) {
    const uint8_t kind = OTAP_GetCheckKind(d);
    if (kind == OTAP_CHECK_NONE) return true;
    if (kind != OTAP_CHECK_CRC16 || d->buffer->length < 2) return false;
    const uint32_t n = d->buffer->length - 2u;
    return be::Get16(Bytes(d) + n) == UTIL_Crc16(Bytes(d), n);
}

// The largest body among the must-fit types plus trailer and header. The put-file command decides
// it with 8 + 2 + 6 = 16; the 9-byte status response is not a must-fit type and does not count.
uint16_t OTAP_MinBearerMtu(void) {
    uint16_t body = 0;
    for (const TypeRow& t : kTypes) {
        if (t.mustFit && t.body > body) body = t.body;
    }
    return static_cast<uint16_t>(body + 2 + OTAP_HEADER_BYTES);
}

uint32_t OTAP_DumpDatagram(const OTAP_UnicastDatagram* d, char* text, uint32_t size) {
    if (size == 0) return 0;
    text[0] = '\0';
    return Append(text, size, 0, "%s Ns=%u T=%06X %c %u s", OTAP_TypeName(OTAP_GetType(d)), OTAP_GetNs(d),
                  OTAP_GetT(d), OTAP_GetR(d) ? 'R' : '-', OTAP_GetWindow(d));
}

uint32_t OTAP_GetRegisterId(const OTAP_UnicastDatagram* d) {
    if (!BodyHas(d, 3)) return 0;
    const uint8_t* b = Body(d);
    return uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
}
// The getter needs three bytes, the setter four, because it also clears the byte behind the 24-bit
// id.
void OTAP_SetRegisterId(OTAP_UnicastDatagram* d, uint32_t id) {
    if (!BodyHas(d, 4)) return;
    uint8_t* b = Body(d);
    b[0] = static_cast<uint8_t>(id >> 16);
    b[1] = static_cast<uint8_t>(id >> 8);
    b[2] = static_cast<uint8_t>(id);
    b[3] = 0;
}
bool OTAP_GetRegistered(const OTAP_UnicastDatagram* d) { return BodyHas(d, 1) && (Body(d)[0] & 1) != 0; }
void OTAP_SetRegistered(OTAP_UnicastDatagram* d, bool registered) {
    if (BodyHas(d, 1)) Body(d)[0] = static_cast<uint8_t>((Body(d)[0] & 0xFE) | (registered ? 1 : 0));
}
// A body too short for the field gives all ones here, where the other unicast body getters give 0
// or false.
uint32_t OTAP_GetSufi(const OTAP_UnicastDatagram* d) { return BodyHas(d, 4) ? be::Get32(Body(d)) : 0xFFFFFFFFu; }
void OTAP_SetSufi(OTAP_UnicastDatagram* d, uint32_t sufi) {
    if (BodyHas(d, 4)) be::Put32(Body(d), sufi);
}
uint8_t OTAP_GetOperationType(const OTAP_UnicastDatagram* d) { return BodyHas(d, 5) ? Body(d)[4] : 0; }
void OTAP_SetOperationType(OTAP_UnicastDatagram* d, uint8_t value) {
    if (BodyHas(d, 5)) Body(d)[4] = value;
}
bool OTAP_GetManifestFlag(const OTAP_UnicastDatagram* d) { return BodyHas(d, 5) && (Body(d)[4] & 0x80) != 0; }
// Body byte 4 holds this flag in bit 7 and the upper seven bits of the block size below it. Both
// setters mask the other's bits, so their order is free, but OTAP_SetOperationType overwrites the
// whole byte.
void OTAP_SetManifestFlag(OTAP_UnicastDatagram* d, bool manifest) {
    if (BodyHas(d, 5)) Body(d)[4] = static_cast<uint8_t>((Body(d)[4] & 0x7F) | (manifest ? 0x80 : 0));
}
// Eleven bits across two bytes: for 500 (0x1F4) the low seven bits of byte 4 hold 0x1F and the
// high nibble of byte 5 holds 4.
uint16_t OTAP_GetBlockSize(const OTAP_UnicastDatagram* d) {
    if (!BodyHas(d, 6)) return 0;
    const uint8_t* b = Body(d);
    return static_cast<uint16_t>((b[4] & 0x7F) << 4 | b[5] >> 4);
}
void OTAP_SetBlockSize(OTAP_UnicastDatagram* d, uint32_t size) {
    if (size > 2047) {
        SYSERR_Report(OTAP_ERR_BLOCK_SIZE, SYSERR_HERE(), size, 0);
        // A size above 2047 is reported and then wraps, so 2050 would be stored as 2. The mask
        // keeps the upper part within seven bits and off the manifest flag.
        size &= 2047;
    }
    if (!BodyHas(d, 6)) return;
    uint8_t* b = Body(d);
    b[4] = static_cast<uint8_t>((b[4] & 0x80) | (size >> 4));
    b[5] = static_cast<uint8_t>((b[5] & 0x0F) | ((size & 0x0F) << 4));
}
uint32_t OTAP_GetBlockCount(const OTAP_UnicastDatagram* d) {
    if (!BodyHas(d, 8)) return 0;
    const uint8_t* b = Body(d);
    return uint32_t{b[5] & 0x0Fu} << 16 | uint32_t{b[6]} << 8 | b[7];
}
void OTAP_SetBlockCount(OTAP_UnicastDatagram* d, uint32_t count) {
    // A count above 20 bits would spill into the high nibble of byte 5, which belongs to the block
    // size.
    if (count > 0xFFFFF) SYSERR_Fatal(count, 0, SYSERR_HERE());
    if (!BodyHas(d, 8)) return;
    uint8_t* b = Body(d);
    // For 0x12345 the low nibble of byte 5 takes 1, byte 6 takes 0x23 and byte 7 takes 0x45.
    b[5] = static_cast<uint8_t>((b[5] & 0xF0) | (count >> 16));
    b[6] = static_cast<uint8_t>(count >> 8);
    b[7] = static_cast<uint8_t>(count);
}
void OTAP_SetStatusFields(OTAP_UnicastDatagram* d, uint32_t active, uint32_t response, uint8_t code) {
    if (!BodyHas(d, 9)) return;
    uint8_t* b = Body(d);
    be::Put32(b, active);
    be::Put32(b + 4, response);
    b[8] = code;
}

// ---------------------------------------------------------------- broadcast

OTAP_BroadcastDatagram* OTAP_ParseBroadcast(const OTAP_Buffer* buffer) {
    if (buffer == nullptr || buffer->length <= 4) return nullptr;
    const uint8_t b0 = buffer->data[0];
    if ((b0 & 0x80) != 0 || (b0 & 0x60) != 0) return nullptr;
    if ((b0 & 0x10) == 0) {
        if (buffer->length < 7) return nullptr;
    } else {
        const uint8_t type = b0 & 0x0F;
        // The least length for each control: type byte and SUFI make 5, the transfer address adds
        // 3 and the abort reason 1. An unknown type leaves 0 and is refused below.
        const uint16_t need = type == OTAP_CONTROL_HOLE_LIST ? 5 : type == OTAP_CONTROL_DONE ? 8
                              : type == OTAP_CONTROL_ABORT   ? 9
                                                             : 0;
        if (need == 0 || buffer->length < need) return nullptr;
    }
    return WrapBroadcast(OTAP_BufferCopy(buffer));
}

void OTAP_FreeBroadcast(OTAP_BroadcastDatagram* datagram) {
    if (datagram == nullptr) return;
    OTAP_BufferFree(datagram->buffer);
    OS_Free(datagram);
}

OTAP_Buffer* OTAP_BroadcastBuffer(const OTAP_BroadcastDatagram* d) { return d->buffer; }
bool OTAP_IsControl(const OTAP_BroadcastDatagram* d) { return (Bytes(d)[0] & 0x10) != 0; }

// Starts with the control bit and a zero SUFI, the part that the control types share;
// OTAP_SetControlType adds the rest.
OTAP_BroadcastDatagram* OTAP_NewControl(void) {
    OTAP_Buffer* b = OTAP_BufferNew(5);
    if (b == nullptr) return nullptr;
    b->data[0] = 0x10;
    return WrapBroadcast(b);
}

// Call this before the address, reason or hole setters: it fixes the length, and the address and
// reason setters do nothing on a shorter buffer. Setting the hole-list type again cuts the control
// back to 5 bytes and drops its entries.
void OTAP_SetControlType(OTAP_BroadcastDatagram* d, uint8_t type) {
    if (WrongFamily(d, true)) return;
    Bytes(d)[0] = static_cast<uint8_t>((Bytes(d)[0] & 0xF0) | (type & 0x0F));
    const uint32_t n = type == OTAP_CONTROL_DONE ? 8 : type == OTAP_CONTROL_ABORT ? 9 : 5;
    OTAP_BufferResize(d->buffer, n);
}

uint8_t OTAP_GetControlType(const OTAP_BroadcastDatagram* d) {
    WrongFamily(d, true);
    return Bytes(d)[0] & 0x0F;
}
uint32_t OTAP_GetControlSufi(const OTAP_BroadcastDatagram* d) {
    WrongFamily(d, true);
    return be::Get32(Bytes(d) + 1);
}
void OTAP_SetControlSufi(OTAP_BroadcastDatagram* d, uint32_t sufi) {
    WrongFamily(d, true);
    be::Put32(Bytes(d) + 1, sufi);
}
uint32_t OTAP_GetTransferAddress(const OTAP_BroadcastDatagram* d) {
    WrongFamily(d, true);
    if (Length(d) < 8) return 0;
    const uint8_t* p = Bytes(d) + 5;
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}
void OTAP_SetTransferAddress(OTAP_BroadcastDatagram* d, uint32_t address) {
    WrongFamily(d, true);
    if (Length(d) < 8) return;
    uint8_t* p = Bytes(d) + 5;
    p[0] = static_cast<uint8_t>(address >> 16);
    p[1] = static_cast<uint8_t>(address >> 8);
    p[2] = static_cast<uint8_t>(address);
}
uint8_t OTAP_GetAbortReason(const OTAP_BroadcastDatagram* d) {
    WrongFamily(d, true);
    return Length(d) >= 9 ? Bytes(d)[8] : 0;
}
void OTAP_SetAbortReason(OTAP_BroadcastDatagram* d, uint8_t reason) {
    WrongFamily(d, true);
    if (Length(d) >= 9) Bytes(d)[8] = reason;
}

// The zeroed first byte already marks a data block. It starts at the full datagram size, so the
// payload can be filled in place and the length cut afterwards with OTAP_SetPayloadLength.
OTAP_BroadcastDatagram* OTAP_NewDataBlock(void) { return WrapBroadcast(OTAP_BufferNew(OTAP_MaxDatagramSize())); }

uint32_t OTAP_GetBlockNumber(const OTAP_BroadcastDatagram* d) {
    WrongFamily(d, false);
    const uint8_t* p = Bytes(d);
    return uint32_t{p[0] & 0x0Fu} << 16 | uint32_t{p[1]} << 8 | p[2];
}
// Keeps the low 20 bits and drops higher ones without a report, unlike OTAP_SetBlockCount.
void OTAP_SetBlockNumber(OTAP_BroadcastDatagram* d, uint32_t block) {
    WrongFamily(d, false);
    uint8_t* p = Bytes(d);
    p[0] = static_cast<uint8_t>((p[0] & 0xF0) | ((block >> 16) & 0x0F));
    p[1] = static_cast<uint8_t>(block >> 8);
    p[2] = static_cast<uint8_t>(block);
}
uint32_t OTAP_GetDataSufi(const OTAP_BroadcastDatagram* d) {
    WrongFamily(d, false);
    return be::Get32(Bytes(d) + 3);
}
void OTAP_SetDataSufi(OTAP_BroadcastDatagram* d, uint32_t sufi) {
    WrongFamily(d, false);
    be::Put32(Bytes(d) + 3, sufi);
}
// Points into the datagram's own buffer, so it ends with the datagram and goes stale when a resize
// moves the data.
uint8_t* OTAP_GetPayload(const OTAP_BroadcastDatagram* d) {
    WrongFamily(d, false);
    return Bytes(d) + 7;
}
uint16_t OTAP_GetPayloadLength(const OTAP_BroadcastDatagram* d) {
    WrongFamily(d, false);
    return Length(d) > 7 ? static_cast<uint16_t>(Length(d) - 7) : 0;
}
void OTAP_SetPayloadLength(OTAP_BroadcastDatagram* d, uint32_t length) {
    WrongFamily(d, false);
    const uint32_t max = OTAP_MaxDatagramSize() > 7 ? OTAP_MaxDatagramSize() - 7u : 0;
    // An oversized payload is cut to what fits behind the 7-byte header. Length 0 still leaves the
    // header, so the resize is not asked for an empty buffer.
    if (length > max) length = max;
    OTAP_BufferResize(d->buffer, 7 + length);
}

// Each entry is five bytes with two 20-bit block numbers sharing the middle byte: 00 01 20 03 45
// reads as first 0x12 and last 0x345. Leftover bytes too few for an entry are ignored, and a list
// without entries gives null.
OTAP_BlockRange* OTAP_ReadHoleList(const OTAP_BroadcastDatagram* d) {
    WrongFamily(d, true);
    OTAP_BlockRange* list = nullptr;
    for (uint32_t at = 5; at + 5 <= Length(d); at += 5) {
        const uint8_t* e = Bytes(d) + at;
        const uint32_t first = uint32_t{e[0]} << 12 | uint32_t{e[1]} << 4 | e[2] >> 4;
        const uint32_t last = uint32_t{e[2] & 0x0Fu} << 16 | uint32_t{e[3]} << 8 | e[4];
        list = OTAP_RangeInsert(OTAP_RangeNew(first, last), list);
    }
    return list;
}

// Appends behind the present end, so entries from an earlier call stay. The result can be smaller
// than the list when the datagram is full; the caller can tell from it where to go on.
uint32_t OTAP_WriteHoleList(OTAP_BroadcastDatagram* d, const OTAP_BlockRange* list) {
    WrongFamily(d, true);
    uint32_t written = 0;
    for (const OTAP_BlockRange* r = list; r != nullptr; r = r->next) {
        const uint32_t at = Length(d);
        if (at + 5 > OTAP_MaxDatagramSize()) break;
        OTAP_BufferResize(d->buffer, at + 5);
        // Taken after the resize, which may have moved the buffer.
        uint8_t* e = Bytes(d) + at;
        e[0] = static_cast<uint8_t>(r->first >> 12);
        e[1] = static_cast<uint8_t>(r->first >> 4);
        e[2] = static_cast<uint8_t>((r->first & 0x0F) << 4 | ((r->last >> 16) & 0x0F));
        e[3] = static_cast<uint8_t>(r->last >> 8);
        e[4] = static_cast<uint8_t>(r->last);
        ++written;
    }
    return written;
}

// Five bytes go to type and SUFI and five to each hole: a maximum of 100 gives (100 - 5) / 5 = 19.
uint16_t OTAP_HoleListCapacity(void) {
    const uint16_t max = OTAP_MaxDatagramSize();
    return max > 5 ? static_cast<uint16_t>((max - 5) / 5) : 0;
}

bool OTAP_SendDone(const OTAP_AddressKey* key, uint32_t sufi, uint32_t transferAddress,
                   OTAP_SendCompletion* completion) {
    OTAP_BroadcastDatagram* c = OTAP_NewControl();
    if (c == nullptr) return false;
    OTAP_SetControlType(c, OTAP_CONTROL_DONE);
    OTAP_SetControlSufi(c, sufi);
    OTAP_SetTransferAddress(c, transferAddress);
    return SendControl(key, c, completion);
}

bool OTAP_SendAbort(const OTAP_AddressKey* key, uint32_t sufi, uint8_t reason, uint32_t transferAddress,
                    OTAP_SendCompletion* completion) {
    OTAP_BroadcastDatagram* c = OTAP_NewControl();
    if (c == nullptr) return false;
    OTAP_SetControlType(c, OTAP_CONTROL_ABORT);
    OTAP_SetControlSufi(c, sufi);
    OTAP_SetTransferAddress(c, transferAddress);
    OTAP_SetAbortReason(c, reason);
    return SendControl(key, c, completion);
}

// Reads the raw bytes instead of using the getters, so printing raises no wrong-family reports.
// The caller must ensure at least 5 bytes.
uint32_t OTAP_DumpControl(const OTAP_BroadcastDatagram* d, char* text, uint32_t size) {
    if (size == 0) return 0;
    text[0] = '\0';
    const uint8_t type = Bytes(d)[0] & 0x0F;
    const uint32_t sufi = be::Get32(Bytes(d) + 1);
    if (type == OTAP_CONTROL_HOLE_LIST) {
        uint32_t at = Append(text, size, 0, "HoleList sufi=%08X ", sufi);
        for (uint32_t e = 5; e + 5 <= Length(d); e += 5) {
            const uint8_t* p = Bytes(d) + e;
            const uint32_t first = uint32_t{p[0]} << 12 | uint32_t{p[1]} << 4 | p[2] >> 4;
            const uint32_t last = uint32_t{p[2] & 0x0Fu} << 16 | uint32_t{p[3]} << 8 | p[4];
            char item[32];
            const int n = std::snprintf(item, sizeof item, "(%d,%d),", static_cast<int>(first), static_cast<int>(last));
            // Stops before an entry that would reach into the last 11 characters, so an entry is
            // printed whole or not at all. The size test comes first because the unsigned
            // subtraction would wrap for a smaller text.
            if (n < 0 || size < 11 || at + static_cast<uint32_t>(n) >= size - 11) break;
            at = Append(text, size, at, "%s", item);
        }
        return at;
    }
    if (type == OTAP_CONTROL_DONE) return Append(text, size, 0, "Done sufi=0x%08X", sufi);
    // An unparsed abort may lack its reason byte; it is then printed as unknown instead of reading
    // past the end.
    if (type == OTAP_CONTROL_ABORT && Length(d) >= 9) {
        return Append(text, size, 0, "Abort(%d) sufi=%08X", Bytes(d)[8], sufi);
    }
    return Append(text, size, 0, "unknown broadcast control");
}

uint32_t OTAP_DumpDataBlock(const OTAP_BroadcastDatagram* d, char* text, uint32_t size) {
    if (size == 0) return 0;
    text[0] = '\0';
    const uint32_t payload = Length(d) > 7 ? Length(d) - 7u : 0;
    const uint8_t* p = Bytes(d);
    const uint32_t block = uint32_t{p[0] & 0x0Fu} << 16 | uint32_t{p[1]} << 8 | p[2];
    uint32_t at = Append(text, size, 0, "Data[%d]: sufi=%08X, block=%d ", static_cast<int>(payload),
                         be::Get32(p + 3), static_cast<int>(block));
    uint32_t i = 0;
    for (; i < payload; ++i) {
        // A byte takes three characters, and room stays for the dots. With size 64 the last byte
        // can start at 54, ending at 57, and the dots end at 60. The test for size below 6 keeps
        // the subtraction from wrapping.
        if (size < 6 || at + 3 >= size - 6) break;
        at = Append(text, size, at, "%02X ", p[7 + i]);
    }
    if (i < payload) at = Append(text, size, at, "...");
    return at;
}
}
