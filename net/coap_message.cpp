// CoAP messages and options: records, option lists, parser and serialiser.
#include "net/coap_message.h"

#include <cstring>

#include "system/os_heap.h"
#include "system/os_time.h"

namespace {

uint64_t g_token_counter = 250;
uint16_t g_message_id_counter = 0;

// The options the layer knows, in the layer's table order. Any other odd
// (critical) option makes a request unprocessable; Uri-Host and Uri-Port are
// base options a client adds for a host name or another port, taken as
// known with their values ignored.
constexpr uint16_t kKnownOptions[] = {COAP_OPTION_URI_PATH,   COAP_OPTION_BLOCK2,
                                      COAP_OPTION_BLOCK1,     COAP_OPTION_ETAG,
                                      COAP_OPTION_CONTENT_FORMAT, COAP_OPTION_URI_QUERY,
                                      COAP_OPTION_URI_HOST,   COAP_OPTION_URI_PORT};

// Largest option value the parser accepts (13 + 255 + 14 bytes ... the
// two-byte extension is limited so that 269 + extension stays at 1034).
constexpr uint32_t kMaxOptionLength = 1034;

// Bytes of a number written big-endian in the fewest of up to max bytes.
uint8_t UintBytes(uint32_t value) {
    if (value == 0) return 0;
    if (value < 0x100) return 1;
    if (value < 0x10000) return 2;
    if (value < 0x1000000) return 3;
    return 4;
}

void PutUint(uint8_t* out, uint32_t value, uint8_t bytes) {
    for (uint8_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

uint32_t GetUint(const uint8_t* in, uint16_t bytes) {
    uint32_t v = 0;
    for (uint16_t i = 0; i < bytes; ++i) v = v << 8 | in[i];
    return v;
}

const COAP_Option* FindOption(const COAP_Option* list, uint16_t number) {
    for (; list; list = list->next)
        if (list->number == number) return list;
    return nullptr;
}

// Releases a payload buffer of its own, leaving no buffer.
void DropSeparateBuffer(COAP_Message* m) {
    if (m->separate_buffer) {
        OS_Free(m->payload);
        m->separate_buffer = 0;
        m->payload = nullptr;
        m->payload_buffer_size = 0;
    }
}

// Size of one option's header on the wire for a delta or length value.
uint32_t ExtensionBytes(uint32_t v) { return v < 13 ? 0 : (v < 269 ? 1 : 2); }

int32_t AddPathText(COAP_Option** list, const char* text, uint16_t path_number,
                    uint16_t query_number) {
    if (!list || !text) return COAP_ERR_ARGUMENT;
    const char* p = text;
    bool query = false;
    while (*p) {
        const char* start = p;
        if (!query) {
            while (*p && *p != '/' && *p != ' ' && *p != '?') ++p;
        } else {
            while (*p && *p != '&') ++p;
        }
        const size_t n = static_cast<size_t>(p - start);
        if (n > kMaxOptionLength) return COAP_ERR_ARGUMENT;
        if (n > 0)
            COAP_AddOption(list, query ? query_number : path_number, start, static_cast<uint16_t>(n));
        if (*p == '?' && !query) query = true;
        if (*p) ++p;
    }
    return COAP_OK;
}

}  // namespace

extern "C" {

uint8_t COAP_TokenLength(uint64_t token) {
    uint8_t n = 0;
    while (token) {
        ++n;
        token >>= 8;
    }
    return n;
}

uint64_t COAP_NextToken(void) { return ++g_token_counter; }

uint16_t COAP_NextMessageId(void) { return ++g_message_id_counter; }

bool COAP_TokenEqual(const COAP_Message* a, const COAP_Message* b) {
    return a && b && a->token == b->token && a->token_length == b->token_length;
}

void COAP_ResetCountersForTest(void) {
    g_token_counter = 250;
    g_message_id_counter = 0;
}

COAP_Message* COAP_NewMessage(uint32_t type, uint32_t code, uint16_t message_id, const void* payload,
                              uint16_t length, uint16_t buffer_size, uint64_t token) {
    if (length > buffer_size) return nullptr;
    auto* m = static_cast<COAP_Message*>(OS_Malloc(sizeof(COAP_Message) + buffer_size));
    std::memset(m, 0, sizeof(COAP_Message) + buffer_size);
    m->time_stamp = OS_GetTimeMs();
    m->type = type;
    m->code = code;
    m->message_id = message_id;
    m->token = token;
    m->token_length = COAP_TokenLength(token);
    m->payload_buffer_size = buffer_size;
    m->payload = buffer_size ? reinterpret_cast<uint8_t*>(m + 1) : nullptr;
    if (length && payload) std::memcpy(m->payload, payload, length);
    m->payload_length = length;
    return m;
}

COAP_Message* COAP_NewResponse(const COAP_Message* request, uint32_t code, uint16_t buffer_size) {
    if (!request) return nullptr;
    const bool con = request->type == COAP_TYPE_CON;
    COAP_Message* r = COAP_NewMessage(con ? COAP_TYPE_ACK : COAP_TYPE_NON, code,
                                      con ? request->message_id : COAP_NextMessageId(), nullptr, 0,
                                      buffer_size, request->token);
    r->token_length = request->token_length;
    return r;
}

void COAP_FreeMessage(COAP_Message** message) {
    if (!message || !*message) return;
    COAP_Message* m = *message;
    COAP_FreeOptions(&m->options);
    DropSeparateBuffer(m);
    OS_Free(m);
    *message = nullptr;
}

int32_t COAP_SetPayloadBytes(COAP_Message* message, const void* data, uint32_t length) {
    if (!message || (length && !data)) return COAP_ERR_ARGUMENT;
    if (length > COAP_MAX_PAYLOAD) return COAP_ERR_OUT_OF_MEMORY;
    if (length == 0) {
        DropSeparateBuffer(message);
        message->payload_length = 0;
        return COAP_OK;
    }
    if (length > message->payload_buffer_size) {
        auto* buffer = static_cast<uint8_t*>(OS_Malloc(length));
        std::memcpy(buffer, data, length);
        DropSeparateBuffer(message);
        message->payload = buffer;
        message->separate_buffer = 1;
        message->payload_buffer_size = static_cast<uint16_t>(length);
    } else {
        std::memmove(message->payload, data, length);
    }
    message->payload_length = static_cast<uint16_t>(length);
    return COAP_OK;
}

int32_t COAP_SetPayloadText(COAP_Message* message, const char* text) {
    if (!text) return COAP_ERR_ARGUMENT;
    return COAP_SetPayloadBytes(message, text, static_cast<uint32_t>(std::strlen(text)));
}

bool COAP_IsRequest(const COAP_Message* message) {
    return message && message->code >= COAP_METHOD_GET && message->code <= COAP_METHOD_DELETE;
}

bool COAP_MessageOlderThan(const COAP_Message* message, uint64_t milliseconds) {
    const uint64_t now = OS_GetTimeMs();
    return now > message->time_stamp && now - message->time_stamp > milliseconds;
}

int32_t COAP_AddOption(COAP_Option** list, uint16_t number, const void* value, uint16_t length) {
    if (!list || (length && !value)) return COAP_ERR_ARGUMENT;
    auto* node = static_cast<COAP_Option*>(OS_Malloc(sizeof(COAP_Option) + length));
    node->number = number;
    node->length = length;
    node->value = reinterpret_cast<uint8_t*>(node + 1);
    if (length) std::memcpy(node->value, value, length);
    COAP_Option** at = list;
    while (*at && (*at)->number <= number) at = &(*at)->next;
    node->next = *at;
    *at = node;
    return COAP_OK;
}

int32_t COAP_RemoveOptions(COAP_Message* message, uint16_t number) {
    if (!message) return COAP_ERR_ARGUMENT;
    bool removed = false;
    COAP_Option** at = &message->options;
    while (*at) {
        if ((*at)->number == number) {
            COAP_Option* gone = *at;
            *at = gone->next;
            OS_Free(gone);
            removed = true;
        } else {
            at = &(*at)->next;
        }
    }
    return removed ? 0 : 1;
}

void COAP_FreeOptions(COAP_Option** list) {
    if (!list) return;
    while (COAP_Option* o = *list) {
        *list = o->next;
        OS_Free(o);
    }
}

int32_t COAP_SetContentFormat(COAP_Message* message, uint16_t format) {
    if (!message) return COAP_ERR_ARGUMENT;
    COAP_RemoveOptions(message, COAP_OPTION_CONTENT_FORMAT);
    uint8_t v[2];
    const uint8_t n = UintBytes(format);
    PutUint(v, format, n);
    return COAP_AddOption(&message->options, COAP_OPTION_CONTENT_FORMAT, v, n);
}

int32_t COAP_AddObserveOption(COAP_Message* message, uint32_t value) {
    if (!message) return COAP_ERR_ARGUMENT;
    value &= 0xFFFFFF;
    uint8_t v[3];
    const uint8_t n = UintBytes(value);
    PutUint(v, value, n);
    return COAP_AddOption(&message->options, COAP_OPTION_OBSERVE, v, n);
}

int32_t COAP_RemoveObserveOption(COAP_Message* message) {
    return COAP_RemoveOptions(message, COAP_OPTION_OBSERVE);
}

int32_t COAP_ReplaceObserveOption(COAP_Message* message, uint32_t value) {
    COAP_RemoveObserveOption(message);
    return COAP_AddObserveOption(message, value);
}

int32_t COAP_GetObserveValue(const COAP_Message* message, uint32_t* value) {
    if (!message || !value) return COAP_ERR_ARGUMENT;
    const COAP_Option* o = FindOption(message->options, COAP_OPTION_OBSERVE);
    if (!o) return 1;
    if (o->length > 3) return COAP_ERR_BAD_OBSERVE;
    *value = GetUint(o->value, o->length);
    return COAP_OK;
}

int32_t COAP_GetBlockOption(const COAP_Message* message, uint16_t number, COAP_Block* block) {
    if (!message || !block) return COAP_ERR_ARGUMENT;
    const COAP_Option* o = FindOption(message->options, number);
    if (!o) return COAP_ERR_NOT_FOUND;
    if (o->length > 3) return COAP_PARSE_MESSAGE_FORMAT_ERROR;
    const uint32_t v = GetUint(o->value, o->length);
    const uint32_t szx = v & 7;
    if (szx == 7) return COAP_PARSE_MESSAGE_FORMAT_ERROR;
    block->number = number;
    block->size = 1u << (szx + 4);
    block->more = static_cast<uint8_t>((v >> 3) & 1);
    block->block = v >> 4;
    return COAP_OK;
}

int32_t COAP_SetBlockOption(COAP_Message* message, const COAP_Block* block) {
    if (!message || !block) return COAP_ERR_ARGUMENT;
    if (block->number != COAP_OPTION_BLOCK2 && block->number != COAP_OPTION_BLOCK1)
        return COAP_ERR_BAD_OPTION;
    uint32_t szx = 0;
    while (szx < 6 && (16u << szx) < block->size) ++szx;
    const uint32_t v = (block->block & 0xFFFFF) << 4 | (block->more ? 8u : 0u) | szx;
    uint8_t n = 3;
    if (block->block <= 15) n = 1;
    else if (block->block <= 4095) n = 2;
    if (v == 0) n = 0;
    uint8_t bytes[3];
    PutUint(bytes, v, n);
    return COAP_AddOption(&message->options, block->number, bytes, n);
}

int32_t COAP_AddUriPath(COAP_Option** list, const char* text) {
    return AddPathText(list, text, COAP_OPTION_URI_PATH, COAP_OPTION_URI_QUERY);
}

int32_t COAP_AddLocationPath(COAP_Message* message, const char* text) {
    if (!message) return COAP_ERR_ARGUMENT;
    return AddPathText(&message->options, text, COAP_OPTION_LOCATION_PATH,
                       COAP_OPTION_LOCATION_QUERY);
}

int32_t COAP_RemovePathOptions(COAP_Message* message) {
    if (!message) return COAP_ERR_ARGUMENT;
    COAP_RemoveOptions(message, COAP_OPTION_URI_PATH);
    COAP_RemoveOptions(message, COAP_OPTION_URI_QUERY);
    COAP_RemoveOptions(message, COAP_OPTION_LOCATION_PATH);
    COAP_RemoveOptions(message, COAP_OPTION_LOCATION_QUERY);
    return COAP_OK;
}

bool COAP_UriPathEqual(const COAP_Option* a, const COAP_Option* b) {
    for (;;) {
        while (a && a->number != COAP_OPTION_URI_PATH) a = a->next;
        while (b && b->number != COAP_OPTION_URI_PATH) b = b->next;
        if (!a || !b) return !a && !b;
        if (a->length != b->length || std::memcmp(a->value, b->value, a->length) != 0) return false;
        a = a->next;
        b = b->next;
    }
}

bool COAP_HasUriQuery(const COAP_Option* list) {
    return FindOption(list, COAP_OPTION_URI_QUERY) != nullptr;
}

bool COAP_HasObserve(const COAP_Option* list) {
    return FindOption(list, COAP_OPTION_OBSERVE) != nullptr;
}

bool COAP_IsKnownOption(uint16_t number) {
    if ((number & 1) == 0) return true;
    for (uint16_t k : kKnownOptions)
        if (k == number) return true;
    return false;
}

const uint8_t* COAP_GetQueryValue(const COAP_Message* message, const char* prefix, uint8_t* length) {
    if (!message || !prefix) return nullptr;
    const size_t n = std::strlen(prefix);
    for (const COAP_Option* o = message->options; o; o = o->next) {
        if (o->number != COAP_OPTION_URI_QUERY || o->length == 0 || o->length > 255) continue;
        if (o->length > n && std::memcmp(o->value, prefix, n) == 0) {
            if (length) *length = static_cast<uint8_t>(o->length - n);
            return o->value + n;
        }
    }
    return nullptr;
}

uint32_t COAP_ParseDecimal(const char* digits, uint32_t length) {
    if (!digits || length == 0 || length > 10) return 0;
    uint64_t v = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return 0;
        v = v * 10 + static_cast<uint32_t>(digits[i] - '0');
    }
    return v > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(v);
}

int32_t COAP_SetPayload(const COAP_Message* request, COAP_Message* response, const void* data,
                        uint32_t length, bool copy) {
    if (!response || (length && !data)) return COAP_ERR_ARGUMENT;
    if (length == 0) {
        response->payload_length = 0;
        return COAP_OK;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t offset = 0;
    uint32_t take = length;
    COAP_Block asked{};
    if (request && COAP_GetBlockOption(request, COAP_OPTION_BLOCK2, &asked) == COAP_OK) {
        const uint32_t size = asked.size > COAP_MAX_PAYLOAD ? COAP_MAX_PAYLOAD : asked.size;
        const uint64_t start = static_cast<uint64_t>(asked.block) * size;
        if (start >= length) {
            response->code = COAP_CODE_402_BAD_OPTION;
            COAP_RemoveOptions(response, COAP_OPTION_BLOCK2);
            COAP_SetPayloadText(response, "block not existing");
            return COAP_ERR_BAD_OPTION;
        }
        offset = static_cast<uint32_t>(start);
        const uint32_t rest = length - offset;
        take = rest > size ? size : rest;
        COAP_RemoveOptions(response, COAP_OPTION_BLOCK2);
        COAP_Block reply{COAP_OPTION_BLOCK2, size, static_cast<uint8_t>(rest > size), asked.block};
        COAP_SetBlockOption(response, &reply);
    } else if (length > COAP_MAX_PAYLOAD) {
        take = COAP_MAX_PAYLOAD;
        COAP_RemoveOptions(response, COAP_OPTION_BLOCK2);
        COAP_Block first{COAP_OPTION_BLOCK2, COAP_MAX_PAYLOAD, 1, 0};
        COAP_SetBlockOption(response, &first);
    }
    if (copy) {
        const int32_t r = COAP_SetPayloadBytes(response, bytes + offset, take);
        if (r != COAP_OK) response->code = COAP_CODE_500_INTERNAL_ERROR;
        return r;
    }
    DropSeparateBuffer(response);
    response->payload = const_cast<uint8_t*>(bytes + offset);
    response->payload_buffer_size = 0;
    response->payload_length = static_cast<uint16_t>(take);
    return COAP_OK;
}

int32_t COAP_ParseDatagram(const uint8_t* bytes, uint32_t length, COAP_Message** message) {
    if (!message) return COAP_ERR_ARGUMENT;
    *message = nullptr;
    if (!bytes || length < 4) return COAP_PARSE_DATAGRAM_TOO_SHORT;
    if ((bytes[0] >> 6) != 1) return COAP_PARSE_UNKOWN_COAP_VERSION;
    const uint32_t type = (bytes[0] >> 4) & 3;
    const uint8_t token_length = bytes[0] & 0x0F;
    if (token_length > 8) return COAP_PARSE_MESSAGE_FORMAT_ERROR;
    const uint8_t code = bytes[1];
    const uint8_t code_class = code >> 5;
    if (code_class == 1 || code_class == 6 || code_class == 7) return COAP_PARSE_MESSAGE_FORMAT_ERROR;
    const uint16_t id = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
    if (length < 4u + token_length) return COAP_PARSE_MESSAGE_FORMAT_ERROR;
    // An empty message (code 0.00) is its header alone (RFC 7252 4.1): a
    // token, options or a payload behind it make it malformed.
    if (code == COAP_CODE_EMPTY && length > 4) return COAP_PARSE_MESSAGE_FORMAT_ERROR;
    uint64_t token = 0;
    for (uint8_t i = 0; i < token_length; ++i) token |= static_cast<uint64_t>(bytes[4 + i]) << (8 * i);

    COAP_Option* options = nullptr;
    uint32_t pos = 4u + token_length;
    uint32_t running = 0;
    const uint8_t* payload = nullptr;
    uint32_t payload_length = 0;
    int32_t result = COAP_OK;
    while (pos < length) {
        const uint8_t head = bytes[pos++];
        if (head == 0xFF) {
            if (pos >= length) {
                result = COAP_PARSE_MESSAGE_FORMAT_ERROR;
            } else {
                payload = bytes + pos;
                payload_length = length - pos;
                if (payload_length > COAP_MAX_PAYLOAD) result = COAP_PARSE_TOO_MUCH_PAYLOAD;
            }
            break;
        }
        uint32_t field[2] = {static_cast<uint32_t>(head >> 4), static_cast<uint32_t>(head & 0x0F)};
        for (uint32_t& f : field) {
            if (f == 13) {
                if (pos + 1 > length) { result = COAP_PARSE_MESSAGE_FORMAT_ERROR; break; }
                f = 13u + bytes[pos];
                pos += 1;
            } else if (f == 14) {
                if (pos + 2 > length) { result = COAP_PARSE_MESSAGE_FORMAT_ERROR; break; }
                f = 269u + (static_cast<uint32_t>(bytes[pos]) << 8 | bytes[pos + 1]);
                pos += 2;
            } else if (f == 15) {
                result = COAP_PARSE_MESSAGE_FORMAT_ERROR;
                break;
            }
        }
        if (result != COAP_OK) break;
        if (field[1] > kMaxOptionLength || field[1] > length - pos) {
            result = COAP_PARSE_MESSAGE_FORMAT_ERROR;
            break;
        }
        running += field[0];
        if (running > 0xFFFF) {
            result = COAP_PARSE_MESSAGE_FORMAT_ERROR;
            break;
        }
        COAP_AddOption(&options, static_cast<uint16_t>(running), bytes + pos,
                       static_cast<uint16_t>(field[1]));
        pos += field[1];
    }
    if (result != COAP_OK) {
        COAP_FreeOptions(&options);
        return result;
    }
    COAP_Message* m = COAP_NewMessage(type, code, id, payload, static_cast<uint16_t>(payload_length),
                                      static_cast<uint16_t>(payload_length), token);
    m->token_length = token_length;
    m->options = options;
    *message = m;
    return COAP_OK;
}

uint32_t COAP_EstimateSize(const COAP_Message* message) {
    if (!message) return 0;
    uint32_t size = 0;
    uint32_t running = 0;
    for (const COAP_Option* o = message->options; o; o = o->next) {
        const uint32_t delta = o->number - running;
        size += 1 + ExtensionBytes(delta) + ExtensionBytes(o->length) + o->length;
        running = o->number;
    }
    if (message->code == COAP_CODE_EMPTY) return size + 4;
    uint8_t token_length = COAP_TokenLength(message->token);
    if (message->token_length > token_length) token_length = message->token_length;
    size += 4 + token_length;
    if (message->payload_length) size += 1 + message->payload_length;
    return size;
}

uint32_t COAP_SerializeMessage(COAP_Message* message, uint8_t* buffer) {
    if (!message || !buffer) return 0;
    uint8_t token_length = 0;
    if (message->code == COAP_CODE_EMPTY) {
        message->payload_length = 0;
    } else {
        token_length = COAP_TokenLength(message->token);
        if (message->token_length > token_length) token_length = message->token_length;
    }
    uint32_t pos = 0;
    buffer[pos++] = static_cast<uint8_t>(0x40 | (message->type & 3) << 4 | token_length);
    buffer[pos++] = static_cast<uint8_t>(message->code);
    buffer[pos++] = static_cast<uint8_t>(message->message_id >> 8);
    buffer[pos++] = static_cast<uint8_t>(message->message_id);
    for (uint8_t i = 0; i < token_length; ++i) buffer[pos++] = static_cast<uint8_t>(message->token >> (8 * i));
    uint32_t running = 0;
    for (const COAP_Option* o = message->options; o; o = o->next) {
        const uint32_t delta = o->number - running;
        running = o->number;
        const uint32_t values[2] = {delta, o->length};
        uint8_t nibbles[2];
        for (int i = 0; i < 2; ++i)
            nibbles[i] = values[i] < 13 ? static_cast<uint8_t>(values[i]) : (values[i] < 269 ? 13 : 14);
        buffer[pos++] = static_cast<uint8_t>(nibbles[0] << 4 | nibbles[1]);
        for (int i = 0; i < 2; ++i) {
            if (nibbles[i] == 13) {
                buffer[pos++] = static_cast<uint8_t>(values[i] - 13);
            } else if (nibbles[i] == 14) {
                buffer[pos++] = static_cast<uint8_t>((values[i] - 269) >> 8);
                buffer[pos++] = static_cast<uint8_t>(values[i] - 269);
            }
        }
        std::memcpy(buffer + pos, o->value, o->length);
        pos += o->length;
    }
    if (message->payload_length) {
        buffer[pos++] = 0xFF;
        std::memcpy(buffer + pos, message->payload, message->payload_length);
        pos += message->payload_length;
    }
    return pos;
}

}  // extern "C"
