// The payloads of the radio's client requests to its network bearers
// (api/proto/peers.proto, and the voice and status messages a peer answers
// with), decoded into plain records and encoded into heap buffers. Every
// decoder takes the peer's bytes as outside input: texts are cut to their
// areas, lists to their capacity, and anything malformed fails the decode.
// Any task; no state.
#pragma once

#include <cstdint>

#include "api/api_codec.h"

inline constexpr uint32_t API_PEER_ADDRESS_BYTES = 80;  // at most 79 characters
inline constexpr uint32_t API_PEER_DISPLAY_BYTES = 45;  // at most 44 characters
inline constexpr uint32_t API_PEER_CONTENT_MAX = 176;

// A party of a peer's message or session: its first address and display.
struct API_PeerParty {
    char address[API_PEER_ADDRESS_BYTES];
    char display[API_PEER_DISPLAY_BYTES];
};

struct API_PeerMessageStateValue {
    int32_t state;
    API_PeerParty to;
    API_PeerParty from;
};

struct API_PeerStatusValue {
    int32_t state;
    uint32_t status;
    API_PeerParty to;
    API_PeerParty from;
    int32_t reason;
    bool individual;
    char note[15];  // at most 14 characters
    int32_t option;
};

struct API_PeerSessionValue {
    uint32_t status;
    bool outgoing;
    API_PeerParty caller;
    API_PeerParty callee;
    uint32_t priority;
    bool emergency;
    bool broadcast;
    uint32_t revision;
    bool echo;  // local_talking_echo (false when absent)
};

struct API_PeerTalkerValue {
    API_PeerParty party;
    bool emergency;
    bool remote;
};

inline constexpr uint32_t API_SESSION_LIST_MAX = 5;
struct API_SessionListValue {
    uint32_t count;  // entries kept (further ones are ignored)
    struct {
        uint32_t id, status, revision;
    } sessions[API_SESSION_LIST_MAX];
};

struct API_PeerNetworkValue {
    uint32_t status, call_state, service_state, bearer_kind;
    bool has_kind;
    char name[51];  // at most 50 characters read
};

struct API_PeerRadioValue {
    bool receiver_active;
    bool has_strength;
    int32_t strength;
    bool has_quality;
    uint32_t quality;
    bool has_level;
    uint32_t level;
    char text[11];  // at most 10 characters read
};

// Identity entries of the subscription and group lists (type, id, name).
struct API_PeerIdentity {
    uint32_t type;
    uint32_t id;
    char name[API_PEER_DISPLAY_BYTES];
};
inline constexpr uint32_t API_SUBSCRIPTIONS_MAX = 50;
inline constexpr uint32_t API_GROUP_LIST_MAX = 16;
struct API_PeerIdentityList {
    API_PeerIdentity* entries;  // capacity entries
    uint32_t capacity;
    uint32_t count;
    bool overflow;       // more entries were offered
    uint32_t address_max;  // characters of an address read
    bool names;          // keep the names
};

extern "C" {
bool API_DecodePeerMessageState(API_PeerMessageStateValue* out, const uint8_t* data, uint32_t length);
bool API_DecodePeerResponse(int32_t* value, const uint8_t* data, uint32_t length);
// The 192-byte content record: content (176 bytes) at 0, u32 length at 176,
// u32 format at 180, u32 kind (data) or coding (text) at 184, flag at 188;
// mapped from the wire values, the text converted from UTF-8.
bool API_DecodePeerDataContent(uint8_t* record, const uint8_t* data, uint32_t length);
bool API_DecodePeerTextContent(uint8_t* record, const uint8_t* data, uint32_t length);
bool API_DecodePeerStatus(API_PeerStatusValue* out, const uint8_t* data, uint32_t length);
bool API_DecodePeerSession(API_PeerSessionValue* out, const uint8_t* data, uint32_t length);
bool API_DecodePeerTalker(API_PeerTalkerValue* out, const uint8_t* data, uint32_t length);
bool API_DecodePeerTalkState(uint32_t* state, const uint8_t* data, uint32_t length);
bool API_DecodeSessionList(API_SessionListValue* out, const uint8_t* data, uint32_t length);
bool API_DecodePeerNetworkInfo(API_PeerNetworkValue* out, const uint8_t* data, uint32_t length);
bool API_DecodePeerRadioInfo(API_PeerRadioValue* out, const uint8_t* data, uint32_t length);
// SubscriptionList (selected null) or GroupList into list.
bool API_DecodePeerIdentityList(API_PeerIdentityList* list, uint32_t* selected, const uint8_t* data,
                                uint32_t length);

bool API_EncodePeerDataSend(API_EncodedPayload* out, const char* destination, uint32_t kind, const uint8_t* data,
                            uint32_t length, uint32_t format, bool flag);
bool API_EncodePeerTextSend(API_EncodedPayload* out, const char* destination, uint32_t coding, const uint8_t* text,
                            uint32_t length, bool flag);
bool API_EncodePeerResponse(API_EncodedPayload* out, int32_t value);
bool API_EncodePeerStatusSend(API_EncodedPayload* out, const char* destination, uint32_t status, bool individual,
                              const char* note, int32_t option);
bool API_EncodeStatusResponse(API_EncodedPayload* out, int32_t kind, bool has_value, uint32_t value);
bool API_EncodeBearerSelection(API_EncodedPayload* out, const char* name, bool selected);
bool API_EncodeMembershipAnswer(API_EncodedPayload* out, uint32_t status);
bool API_EncodePeerDial(API_EncodedPayload* out, const char* address, uint32_t priority, bool emergency,
                        bool broadcast);
// SubscriptionList of the addresses (count texts).
bool API_EncodeSubscriptionList(API_EncodedPayload* out, const char* const* addresses, uint32_t count);
}
