// Over-the-air programming files: the OTAP file header (18 big-endian bytes
// and an optional list of tag-length-value extensions), the component
// descriptor, the "ru/" tree's path functions and the small synchronous and
// asynchronous file operations the other OTAP modules use.
// "FS_CLIENT task"; the synchronous operations also from the "PERS task",
// never from the "FILESYSTEM task" (they wait for it).
#pragma once

#include <cstdint>

#include "storage/fs_api.h"

inline constexpr uint32_t OTAP_FILE_HEADER_BYTES = 18;
inline constexpr uint32_t OTAP_PATH_BYTES = 33;
inline constexpr uint32_t OTAP_NO_SUFI = 0xFFFFFFFF;

// Error reports.
inline constexpr uint32_t OTAP_ERR_EXTENSION_LENGTH = 254;
inline constexpr uint32_t OTAP_ERR_DESCRIPTOR_VERSION = 99;

struct OTAP_FileTlv {
    uint8_t tag;
    uint8_t length;
    uint8_t* value;  // heap copy, null for length 0
    OTAP_FileTlv* next;
};

struct OTAP_FileHeader {
    uint32_t sufi;
    uint8_t format;
    uint32_t dataLength;
    uint32_t dataCrc;
    OTAP_FileTlv* extensions;
};

struct OTAP_ComponentDescriptor {
    uint8_t encoding;
    uint8_t area;
    uint32_t offset;
    uint32_t payloadPosition;  // file position after the descriptor
    FS_FileHandle* handle;
};

typedef void OTAP_RenameCallback(uint32_t result, void* argument);

extern "C" {
// ---- header
OTAP_FileHeader* OTAP_ParseFileHeader(FS_FileHandle* handle);
void OTAP_FreeFileHeader(OTAP_FileHeader* header);
// Writes OTAP_FileHeaderSize bytes into buffer.
void OTAP_SerialiseFileHeader(const OTAP_FileHeader* header, uint8_t* buffer);
uint32_t OTAP_FileHeaderSize(const OTAP_FileHeader* header);
uint16_t OTAP_FileHeaderCrc(const OTAP_FileHeader* header, const uint8_t* first18);
// Extension area length: 2 + length per entry plus the terminator; 0 for none.
uint32_t OTAP_FileExtensionLength(const OTAP_FileHeader* header);
// Appends an entry (a copy of the value) at the list's end.
void OTAP_FileHeaderAddExtension(OTAP_FileHeader* header, uint8_t tag, const uint8_t* value, uint8_t length);
uint32_t OTAP_FileHeaderSufi(const OTAP_FileHeader* header);
uint8_t OTAP_FileHeaderFormat(const OTAP_FileHeader* header);
uint32_t OTAP_FileHeaderDataLength(const OTAP_FileHeader* header);
uint32_t OTAP_FileHeaderDataCrc(const OTAP_FileHeader* header);
void OTAP_FileHeaderSetDataLength(OTAP_FileHeader* header, uint32_t length);
void OTAP_FileHeaderSetDataCrc(OTAP_FileHeader* header, uint32_t crc);
// The data CRC (CRC-32 of IEEE 802.3) over bytes.
uint32_t OTAP_FileDataCrc(const uint8_t* data, uint32_t length);

// Reads the 7-byte component descriptor at the handle's position; null on a
// short file or a version other than 0 (report 99). Free with OS_Free.
OTAP_ComponentDescriptor* OTAP_ReadComponentDescriptor(FS_FileHandle* handle);

// ---- paths (buffers of OTAP_PATH_BYTES); each returns the formatted length
uint32_t OTAP_LogFilePath(const char* name, char* buffer, uint32_t size);
uint32_t OTAP_StateFilePath(const char* name, char* buffer, uint32_t size);
uint32_t OTAP_TransferDirPath(char* buffer, uint32_t size);
uint32_t OTAP_TransferFilePath(uint32_t sufi, char* buffer, uint32_t size);
uint32_t OTAP_CompleteDirPath(char* buffer, uint32_t size);
uint32_t OTAP_CompleteFilePath(uint32_t sufi, char* buffer, uint32_t size);
uint32_t OTAP_MapFilePath(uint32_t sufi, char* buffer, uint32_t size);
uint32_t OTAP_PartialFilePath(uint32_t sufi, char* buffer, uint32_t size);
uint32_t OTAP_BackupDirPath(char* buffer, uint32_t size);
uint32_t OTAP_BackupFilePath(uint32_t db, char* buffer, uint32_t size);
// "ru/t/<hex>.<anything>" -> the hex value; 0xFFFFFFFF when the name does not
// match or the hex part needs more than 32 bits.
uint32_t OTAP_ParseTransferFileName(const char* name);

// ---- reading: true when length bytes lie between the position and the end
// (a read past a file's end would be a fatal stop in the file system).
bool OTAP_ReadExact(FS_FileHandle* handle, void* buffer, uint32_t length);

// ---- file operations (0 = success)
uint32_t OTAP_OpenOrCreateSync(FS_FileHandle** handle, const char* name);
// Appends at the handle's position (which moves past the bytes).
uint32_t OTAP_WriteSync(FS_FileHandle* handle, const uint8_t* data, uint32_t length);
// Writes at a given offset.
uint32_t OTAP_WriteAtSync(FS_FileHandle* handle, uint32_t offset, const uint8_t* data, uint32_t length);
uint32_t OTAP_DeleteSync(const char* name);
void OTAP_DeleteAsync(const char* name);
void OTAP_RenameAsync(const char* oldName, const char* newName, OTAP_RenameCallback* callback, void* argument);
}
