// Over-the-air programming files: header, descriptor, paths, file operations.
#include "otap/otap_file.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <cyg/kernel/kapi.h>

#include "otap/otap_log.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_ptr32.h"
#include "system/syserr.h"
#include "system/util_crc.h"

namespace {

// Returns the length the full text needs, not what was stored: a result of size or more means the
// text was cut to fit, and a formatting error gives 0. The separate declaration carries the
// attribute that lets the compiler check arguments against the format.
uint32_t Format(char* buffer, uint32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
uint32_t Format(char* buffer, uint32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    return n < 0 ? 0 : static_cast<uint32_t>(n);
}

// Takes each node's successor before freeing the node, as the link lives in the memory being
// released.
void FreeList(OTAP_FileTlv* t) {
    while (t != nullptr) {
        OTAP_FileTlv* next = t->next;
        OS_Free(t->value);
        OS_Free(t);
        t = next;
    }
}

// Header bytes 0..17 with the CRC field as given.
void PutFixed(const OTAP_FileHeader* h, uint8_t* b, uint16_t crc) {
    b[0] = 0;
    be::Put32(b + 1, h->sufi);
    b[5] = h->format;
    be::Put32(b + 6, h->dataLength);
    be::Put32(b + 10, h->dataCrc);
    // The length field has 16 bits, so the extension area must stay within 65535 bytes to be
    // stored unchanged.
    be::Put16(b + 14, static_cast<uint16_t>(OTAP_FileExtensionLength(h)));
    be::Put16(b + 16, crc);
}

// ---- synchronous requests: the caller waits on a semaphore of its own
struct Sync {
    cyg_sem_t done;
    uint32_t code;
    FS_FileHandle* handle;
    // Part of the caller's stack frame, so the frame must stay alive until the completion has run;
    // RunSync ensures this by waiting.
    FS_Request request;
};

// Result and handle are stored before the post, because the waiter may wake at once and its Sync
// goes out of scope soon after. Nothing may touch s once the semaphore is posted.
void SyncOpened(uint32_t code, FS_FileHandle* handle, FS_Request* /*request*/, uint32_t user) {
    auto* s = OS_U32ToPtr<Sync>(user);
    s->code = code;
    s->handle = handle;
    cyg_semaphore_post(&s->done);
}

void SyncDone(uint32_t code, FS_Request* /*request*/, uint32_t user) {
    auto* s = OS_U32ToPtr<Sync>(user);
    s->code = code;
    cyg_semaphore_post(&s->done);
}

// Turns a posted request into a blocking call. The completion finds the Sync through the request's
// user word. It must not be called from the task that runs the completions, since the wait would
// then never end.
uint32_t RunSync(Sync& s, uint32_t (*post)(FS_Request*)) {
    cyg_semaphore_init(&s.done, 0);
    s.request.user = OS_PtrToU32(&s);
    const uint32_t refused = post(&s.request);
    // A non-zero result means the request was not accepted; no completion is awaited then, and the
    // refusal code goes straight to the caller.
    if (refused != 0) {
        cyg_semaphore_destroy(&s.done);
        return refused;
    }
    cyg_semaphore_wait(&s.done);
    cyg_semaphore_destroy(&s.done);
    return s.code;
}

// Releases what OTAP_DeleteAsync allocated, the name first because its address is held in the
// request. The delete's result is dropped.
void AsyncDeleteDone(uint32_t /*code*/, FS_Request* request, uint32_t /*user*/) {
    OS_Free(OS_U32ToPtr<char>(request->operand1));
    OS_Free(request);
}

// The request must stay the first member: AsyncRenameDone gets only the request's address and
// casts it back to the job.
struct RenameJob {
    FS_Request request;
    OTAP_RenameCallback* callback;
    void* argument;
};

void AsyncRenameDone(uint32_t code, FS_Request* request, uint32_t /*user*/) {
    auto* job = reinterpret_cast<RenameJob*>(request);
    // Callback and argument are copied out because the job is freed before the callback runs. The
    // callback can therefore start another rename without this one still holding memory.
    OTAP_RenameCallback* callback = job->callback;
    void* argument = job->argument;
    OS_Free(OS_U32ToPtr<char>(request->operand1));
    OS_Free(OS_U32ToPtr<char>(request->operand2));
    OS_Free(job);
    if (callback != nullptr) callback(code, argument);
}

// An asynchronous request outlives the call that posts it, so it needs a name of its own; the
// completion frees the copy.
char* CopyName(const char* name) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(name)) + 1;
    auto* copy = static_cast<char*>(OS_Malloc(n));
    std::memcpy(copy, name, n);
    return copy;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- header

uint32_t OTAP_FileExtensionLength(const OTAP_FileHeader* header) {
    // Without extensions the area is absent altogether, terminator included.
    if (header->extensions == nullptr) return 0;
    // Starts at 1 for the closing 0xFF; each entry adds a tag byte, a length byte and its value.
    // One entry with a 4-byte value gives 1 + 2 + 4 = 7.
    uint32_t n = 1;
    for (const OTAP_FileTlv* t = header->extensions; t != nullptr; t = t->next) n += 2u + t->length;
    return n;
}

uint32_t OTAP_FileHeaderSize(const OTAP_FileHeader* header) {
    return OTAP_FILE_HEADER_BYTES + OTAP_FileExtensionLength(header);
}

// Computed over the bytes in their serialised order, with the CRC field counted as zero. The
// writer and the parser can thus both use it, whatever bytes 16 and 17 hold at the time.
uint16_t OTAP_FileHeaderCrc(const OTAP_FileHeader* header, const uint8_t* first18) {
    uint8_t fixed[OTAP_FILE_HEADER_BYTES];
    std::memcpy(fixed, first18, sizeof fixed);
    fixed[16] = 0;
    fixed[17] = 0;
    uint16_t crc = UTIL_Crc16Update(fixed, sizeof fixed, 0xFFFF);
    if (header->extensions != nullptr) {
        for (const OTAP_FileTlv* t = header->extensions; t != nullptr; t = t->next) {
            const uint8_t tl[2] = {t->tag, t->length};
            crc = UTIL_Crc16Update(tl, 2, crc);
            if (t->length != 0) crc = UTIL_Crc16Update(t->value, t->length, crc);
        }
        const uint8_t end = 0xFF;
        crc = UTIL_Crc16Update(&end, 1, crc);
    }
    return crc;
}

// The buffer must hold OTAP_FileHeaderSize(header) bytes; nothing here checks it. The fixed part
// is laid down first with a zero CRC, since the CRC is computed from those bytes and then put in
// place.
void OTAP_SerialiseFileHeader(const OTAP_FileHeader* header, uint8_t* buffer) {
    PutFixed(header, buffer, 0);
    be::Put16(buffer + 16, OTAP_FileHeaderCrc(header, buffer));
    uint32_t at = OTAP_FILE_HEADER_BYTES;
    for (const OTAP_FileTlv* t = header->extensions; t != nullptr; t = t->next) {
        buffer[at++] = t->tag;
        buffer[at++] = t->length;
        if (t->length != 0) std::memcpy(buffer + at, t->value, t->length);
        at += t->length;
    }
    if (header->extensions != nullptr) buffer[at] = 0xFF;
}

// Copies the value and appends at the tail, so the order of the calls is the order in the file and
// in the CRC. Tag 0xFF must not be used, as the parser takes it for the terminator. A zero length
// leaves the value pointer null.
void OTAP_FileHeaderAddExtension(OTAP_FileHeader* header, uint8_t tag, const uint8_t* value, uint8_t length) {
    auto* t = static_cast<OTAP_FileTlv*>(OS_Calloc(1, sizeof(OTAP_FileTlv)));
    t->tag = tag;
    t->length = length;
    if (length != 0) {
        t->value = static_cast<uint8_t*>(OS_Malloc(length));
        std::memcpy(t->value, value, length);
    }
    // Walking the address of the link rather than the node lets an empty list and a filled one be
    // handled alike.
    OTAP_FileTlv** tail = &header->extensions;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = t;
}

// Frees the header itself too, so it must come from the heap, as the one from OTAP_ParseFileHeader
// does.
void OTAP_FreeFileHeader(OTAP_FileHeader* header) {
    if (header == nullptr) return;
    FreeList(header->extensions);
    OS_Free(header);
}

uint32_t OTAP_FileHeaderSufi(const OTAP_FileHeader* h) { return h->sufi; }
uint8_t OTAP_FileHeaderFormat(const OTAP_FileHeader* h) { return h->format; }
uint32_t OTAP_FileHeaderDataLength(const OTAP_FileHeader* h) { return h->dataLength; }
uint32_t OTAP_FileHeaderDataCrc(const OTAP_FileHeader* h) { return h->dataCrc; }
void OTAP_FileHeaderSetDataLength(OTAP_FileHeader* h, uint32_t length) { h->dataLength = length; }
void OTAP_FileHeaderSetDataCrc(OTAP_FileHeader* h, uint32_t crc) { h->dataCrc = crc; }

uint32_t OTAP_FileDataCrc(const uint8_t* data, uint32_t length) {
    return UTIL_Crc32Update(data, length, 0);
}

bool OTAP_ReadExact(FS_FileHandle* handle, void* buffer, uint32_t length) {
    const uint32_t size = FS_Size(handle);
    const uint32_t at = FS_Tell(handle);
    // The position is compared first so that the subtraction can't wrap. With size 100 and
    // position 90, a request for 20 bytes fails here and leaves the position alone.
    if (at > size || size - at < length) return false;
    if (length == 0) return true;
    return FS_Read(handle, FS_POSITION_CURRENT, length, buffer) == FS_RESULT_OK;
}

// Reads from the handle's current position. On success the handle stands just past the header and
// the caller owns the result, to be released with OTAP_FreeFileHeader. On failure the result is
// null and the position is wherever reading stopped.
OTAP_FileHeader* OTAP_ParseFileHeader(FS_FileHandle* handle) {
    const uint32_t size = FS_Size(handle);
    if (size == FS_Tell(handle)) {
        OTAP_LogPrint(0, "File Header: Empty file");
        return nullptr;
    }
    uint8_t b[OTAP_FILE_HEADER_BYTES];
    if (!OTAP_ReadExact(handle, b, 1)) {
        OTAP_LogPrint(0, "File Header: Read version failed");
        return nullptr;
    }
    if (b[0] != 0) {
        OTAP_LogPrint(0, "File Header: Format Id was wrong");
        return nullptr;
    }
    // Seventeen bytes of the fixed part are still to come after the version byte, so 16 or fewer
    // left is too short.
    if (size - FS_Tell(handle) <= 16) {
        OTAP_LogPrint(0, "File Header: File wasn't deemed big enough");
        return nullptr;
    }
    // Read in behind the version byte so that b holds the whole fixed part as stored, which the
    // CRC check at the end needs.
    if (!OTAP_ReadExact(handle, b + 1, 17)) {
        OTAP_LogPrint(0, "File Header: Read failed 2");
        return nullptr;
    }
    auto* h = static_cast<OTAP_FileHeader*>(OS_Calloc(1, sizeof(OTAP_FileHeader)));
    h->sufi = be::Get32(b + 1);
    h->format = b[5];
    h->dataLength = be::Get32(b + 6);
    h->dataCrc = be::Get32(b + 10);
    const uint32_t extLength = be::Get16(b + 14);
    const uint16_t storedCrc = be::Get16(b + 16);
    if (h->sufi == OTAP_NO_SUFI) {
        OTAP_LogPrint(0, "File Header: SUFI didn't check out, read %u", h->sufi);
        OTAP_FreeFileHeader(h);
        return nullptr;
    }
    if (h->format > 3) {
        OTAP_LogPrint(0, "File Header: Format was wrong %u", h->format);
        OTAP_FreeFileHeader(h);
        return nullptr;
    }
    const uint32_t left = size - FS_Tell(handle);
    // Summed in 64 bits because the data length comes from the file: 0xFFFFFFFF plus 2 would wrap
    // to 1 in 32 bits and pass the test. Bytes beyond the required amount are accepted.
    const uint64_t required = uint64_t{h->dataLength} + extLength;
    if (left < required) {
        OTAP_LogPrint(0, "File Header: Bad length %u < %u", left, static_cast<uint32_t>(required));
        OTAP_FreeFileHeader(h);
        return nullptr;
    }
    if (extLength != 0) {
        uint32_t consumed = 0;
        for (;;) {
            // consumed leaves out the terminator, so it must still be below extLength when 0xFF is
            // read. For a length of 7 and one 4-byte value it is 6, and the next tag has to be
            // 0xFF. An entry that runs past the area is caught here on the next round.
            if (consumed >= extLength) {
                OTAP_LogPrint(0, "File Header: Couldn't find the terminator");
                OTAP_FreeFileHeader(h);
                return nullptr;
            }
            uint8_t tag = 0;
            if (!OTAP_ReadExact(handle, &tag, 1)) {
                OTAP_LogPrint(0, "File Header: Couldn't read 3");
                OTAP_FreeFileHeader(h);
                return nullptr;
            }
            if (tag == 0xFF) break;
            uint8_t length = 0;
            if (!OTAP_ReadExact(handle, &length, 1)) {
                OTAP_LogPrint(0, "File Header: Couldn't read 4");
                OTAP_FreeFileHeader(h);
                return nullptr;
            }
            uint8_t value[256];
            if (!OTAP_ReadExact(handle, value, length)) {
                OTAP_LogPrint(0, "File Header: Couldn't read 5");
                OTAP_FreeFileHeader(h);
                return nullptr;
            }
            OTAP_FileHeaderAddExtension(h, tag, value, length);
            consumed += 2u + length;
        }
    }
    const uint32_t computed = OTAP_FileExtensionLength(h);
    // Differs when the terminator comes before the stated end of the area. This is only logged and
    // reported; the CRC check below decides whether the header is accepted.
    if (computed != extLength) {
        OTAP_LogPrint(0, "File Header: Header length was bad %u (%u)", computed, extLength);
        SYSERR_Report(OTAP_ERR_EXTENSION_LENGTH, SYSERR_HERE(), computed, extLength);
    }
    const uint16_t crc = OTAP_FileHeaderCrc(h, b);
    if (crc != storedCrc) {
        OTAP_LogPrint(0, "File Header: CRC was bad %u (%u)", storedCrc, crc);
        OTAP_FreeFileHeader(h);
        return nullptr;
    }
    return h;
}

// Reads seven bytes: version, encoding, area and a big-endian offset. The payload position is the
// one right after them. The descriptor keeps the handle without opening or closing it, so the
// handle must stay open while it is used through the descriptor. A short read gives null without a
// report.
OTAP_ComponentDescriptor* OTAP_ReadComponentDescriptor(FS_FileHandle* handle) {
    uint8_t b[7];
    if (!OTAP_ReadExact(handle, b, sizeof b)) return nullptr;
    if (b[0] != 0) {
        SYSERR_Report(OTAP_ERR_DESCRIPTOR_VERSION, SYSERR_HERE(), b[0], 0);
        return nullptr;
    }
    auto* d = static_cast<OTAP_ComponentDescriptor*>(OS_Calloc(1, sizeof(OTAP_ComponentDescriptor)));
    d->encoding = b[1];
    d->area = b[2];
    d->offset = be::Get32(b + 3);
    d->payloadPosition = FS_Tell(handle);
    d->handle = handle;
    return d;
}

// ---------------------------------------------------------------- paths

uint32_t OTAP_LogFilePath(const char* name, char* buffer, uint32_t size) {
    return Format(buffer, size, "ru/l/%s", name);
}
uint32_t OTAP_StateFilePath(const char* name, char* buffer, uint32_t size) {
    return Format(buffer, size, "ru/u/%s", name);
}
uint32_t OTAP_TransferDirPath(char* buffer, uint32_t size) { return Format(buffer, size, "ru/t/"); }
uint32_t OTAP_TransferFilePath(uint32_t sufi, char* buffer, uint32_t size) {
    // Eight digits with leading zeros: 0x1A2B gives "ru/t/00001A2B.dat", 17 characters, so the
    // buffer needs 18 bytes.
    return Format(buffer, size, "ru/t/%08X.dat", sufi);
}
uint32_t OTAP_CompleteDirPath(char* buffer, uint32_t size) { return Format(buffer, size, "ru/c/"); }
uint32_t OTAP_CompleteFilePath(uint32_t sufi, char* buffer, uint32_t size) {
    return Format(buffer, size, "ru/c/%08X.dat", sufi);
}
uint32_t OTAP_MapFilePath(uint32_t sufi, char* buffer, uint32_t size) {
    return Format(buffer, size, "ru/t/%08X.map", sufi);
}
uint32_t OTAP_PartialFilePath(uint32_t sufi, char* buffer, uint32_t size) {
    return Format(buffer, size, "ru/t/%08X.prt", sufi);
}
uint32_t OTAP_BackupDirPath(char* buffer, uint32_t size) { return Format(buffer, size, "ru/b/"); }
uint32_t OTAP_BackupFilePath(uint32_t db, char* buffer, uint32_t size) {
    return Format(buffer, size, "ru/b/%02X", db);
}

// The way back from a transfer path to its number: "ru/t/00001A2B.dat" gives 0x1A2B. Names that
// don't fit give OTAP_NO_SUFI.
uint32_t OTAP_ParseTransferFileName(const char* name) {
    // Hex digits after "ru/t/" up to a dot; a value that needs more than 32
    // bits is no match (the host's long is 64 bits).
    if (name == nullptr || std::strncmp(name, "ru/t/", 5) != 0) return OTAP_NO_SUFI;
    const char* p = name + 5;
    while (*p == ' ' || *p == '\t') ++p;  // as a scanf conversion would skip
    if (*p == '+') ++p;
    // The prefix is skipped only when a hex digit follows; otherwise the 0 counts as a digit and
    // the x ends the number, which then fails the dot test.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) p += 2;
    uint64_t value = 0;
    uint32_t digits = 0;
    while (std::isxdigit(static_cast<unsigned char>(*p))) {
        const char c = *p++;
        // Setting bit 0x20 turns capitals into small letters, so 'B' and 'b' both give 11.
        const uint32_t d = c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
        // Leading zeros aren't counted, so more than eight counted digits means more than 32 bits:
        // "0012345678" passes and "123456789" doesn't.
        if (value != 0 || d != 0) ++digits;
        value = (value << 4) | d;
        if (digits > 8) return OTAP_NO_SUFI;
    }
    // Something must follow the dot, but what it is isn't checked, so .dat, .map and .prt names
    // all match.
    if (p == name + 5 || *p != '.' || p[1] == '\0') return OTAP_NO_SUFI;
    return static_cast<uint32_t>(value);
}

// ---------------------------------------------------------------- file operations

uint32_t OTAP_OpenOrCreateSync(FS_FileHandle** handle, const char* name) {
    const uint32_t code = FS_Open(handle, name);
    // Only a missing file leads to a create; success and every other error go back as they are.
    if (code != FS_RESULT_NOT_FOUND) return code;
    Sync s{};
    s.request.completion = OS_FnToU32(&SyncOpened);
    // The name isn't copied, since the caller's string stays valid while this call blocks.
    s.request.operand1 = OS_PtrToU32(name);
    const uint32_t result = RunSync(s, &FS_PostCreate);
    if (result == FS_RESULT_OK) *handle = s.handle;
    return result;
}

uint32_t OTAP_WriteSync(FS_FileHandle* handle, const uint8_t* data, uint32_t length) {
    return OTAP_WriteAtSync(handle, FS_POSITION_CURRENT, data, length);
}

// Blocks until the write has completed, so the data may lie in the caller's own buffer. The result
// is the refusal code or the completion's code.
uint32_t OTAP_WriteAtSync(FS_FileHandle* handle, uint32_t offset, const uint8_t* data, uint32_t length) {
    Sync s{};
    s.request.completion = OS_FnToU32(&SyncDone);
    s.request.operand1 = OS_PtrToU32(handle);
    s.request.operand2 = offset;
    s.request.length = length;
    s.request.data = data;
    return RunSync(s, &FS_PostWrite);
}

uint32_t OTAP_DeleteSync(const char* name) {
    Sync s{};
    s.request.completion = OS_FnToU32(&SyncDone);
    s.request.operand1 = OS_PtrToU32(name);
    return RunSync(s, &FS_PostDelete);
}

void OTAP_DeleteAsync(const char* name) {
    auto* r = static_cast<FS_Request*>(OS_Calloc(1, sizeof(FS_Request)));
    r->completion = OS_FnToU32(&AsyncDeleteDone);
    r->operand1 = OS_PtrToU32(CopyName(name));
    // A refused request is cleaned up by calling the completion directly; otherwise the name and
    // request would leak.
    if (FS_PostDelete(r) != 0) AsyncDeleteDone(FS_RESULT_NOT_MOUNTED, r, 0);
}

// Both names are copied, so the caller's strings may go at once. The callback may be null.
void OTAP_RenameAsync(const char* oldName, const char* newName, OTAP_RenameCallback* callback, void* argument) {
    auto* job = static_cast<RenameJob*>(OS_Calloc(1, sizeof(RenameJob)));
    job->callback = callback;
    job->argument = argument;
    job->request.completion = OS_FnToU32(&AsyncRenameDone);
    job->request.operand1 = OS_PtrToU32(CopyName(oldName));
    job->request.operand2 = OS_PtrToU32(CopyName(newName));
    // On refusal the callback runs inside this call, before it returns, and gets
    // FS_RESULT_NOT_MOUNTED whatever the refusal code was. Callers must be ready for that, for
    // instance when holding a lock the callback also takes.
    if (FS_PostRename(&job->request) != 0) AsyncRenameDone(FS_RESULT_NOT_MOUNTED, &job->request, 0);
}
}
