// Over-the-air programming: the descriptor record of manifest bodies: check
// records (hardware id and version conditions) and type-length-value items
// (a manifest's entries: SUFI and the platform ids they apply to).
//
// In the file: u8 version (0), u8 check count, the check records, u8 item
// count, items {u32 type big-endian, u8 length, data}. Check record: u8 kind
// (0 hardware id, 1 version), u8 name length, the name, then kind 0: u32
// minimum, u32 maximum, u8 node; kind 1: u8 major, minor, patch, u16 build,
// u8 node. Both lists keep file order. "FS_CLIENT task" (any caller's task;
// no shared state).
#pragma once

#include <cstdint>

#include "storage/fs_api.h"

inline constexpr uint32_t OTAP_ERR_DESCRIPTOR_NULL = 99;
inline constexpr uint32_t OTAP_ERR_CHECK_KIND = 99;
inline constexpr uint32_t OTAP_ERR_CHECK_READ = 244;
inline constexpr uint32_t OTAP_ERR_ITEM_NO_DATA = 172;
inline constexpr uint32_t OTAP_ERR_ITEM_LIST = 417;
inline constexpr uint32_t OTAP_ERR_CHECK_LIST = 432;

inline constexpr uint8_t OTAP_CHECK_HARDWARE = 0;
inline constexpr uint8_t OTAP_CHECK_VERSION = 1;

// One check record as read (name terminated, at most 255 characters).
struct OTAP_ManifestCheck {
    uint8_t kind;
    uint8_t node;
    uint8_t nameLength;
    char name[256];
    uint32_t minimum;  // kind 0
    uint32_t maximum;
    uint8_t major;  // kind 1
    uint8_t minor;
    uint8_t patch;
    uint16_t build;
};

struct OTAP_DescriptorCheckNode {
    OTAP_ManifestCheck* element;
    OTAP_DescriptorCheckNode* next;
};

struct OTAP_DescriptorItem {
    uint32_t type;
    uint8_t length;
    uint8_t* data;  // none when length is 0
    OTAP_DescriptorItem* next;
};

struct OTAP_Descriptor {
    uint16_t checkCount;
    OTAP_DescriptorCheckNode* checks;
    uint16_t itemCount;
    OTAP_DescriptorItem* items;
};

extern "C" {
// ---- check records
// Reads one record at the file's position; none on a failed read or an
// unknown kind (report 99).
OTAP_ManifestCheck* OTAP_ReadManifestCheck(FS_FileHandle* handle);
void OTAP_FreeManifestCheck(OTAP_ManifestCheck* check);

// ---- the descriptor
OTAP_Descriptor* OTAP_ReadDescriptor(FS_FileHandle* handle);
void OTAP_FreeDescriptor(OTAP_Descriptor* descriptor);
uint8_t OTAP_DescriptorItemCount(const OTAP_Descriptor* descriptor);
uint8_t OTAP_DescriptorCheckCount(const OTAP_Descriptor* descriptor);
uint8_t OTAP_DescriptorItemLength(const OTAP_Descriptor* descriptor, uint32_t type);
uint32_t OTAP_DescriptorItemTypeAt(const OTAP_Descriptor* descriptor, uint32_t index);
// Out arrays hold at least the count (at most 255) entries.
uint32_t OTAP_DescriptorItemTypes(const OTAP_Descriptor* descriptor, uint32_t* out);
uint32_t OTAP_DescriptorChecks(const OTAP_Descriptor* descriptor, OTAP_ManifestCheck** out);
uint32_t OTAP_DescriptorItemData(const OTAP_Descriptor* descriptor, uint32_t type, uint8_t* out);
bool OTAP_DescriptorItemHasByte(const OTAP_Descriptor* descriptor, uint32_t type, uint8_t value);
}
