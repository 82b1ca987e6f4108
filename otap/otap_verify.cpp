/*
 * Decides whether a manifest in the transfer directory fits this radio. OTAP_VerifyManifest opens
 * the file, reads its descriptor into memory and closes the file before any check runs. Verify
 * then goes through the check records and stops at the first that fails; with files asked for, it
 * goes on to the items' presence and platform ids. Missing or unreadable data gives
 * OTAP_VERIFY_UNUSABLE, a mismatch OTAP_VERIFY_FAILED.
 */
#include "otap/otap_verify.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "otap/otap_descriptor.h"
#include "otap/otap_file.h"
#include "otap/otap_log.h"
#include "otap/otap_state.h"
#include "storage/fs_api.h"

namespace {

// Hardware identity "<name>_<number>" with the number in [minimum, maximum].
bool HardwareCheck(const OTAP_ManifestCheck* c) {
    const char* t = OTAP_NodeText(c->node, OTAP_TEXT_HARDWARE_ID);
    if (t == nullptr || t[0] == '\0') return false;
    const size_t n = c->nameLength;
    const size_t tl = std::strlen(t);
    // Ensures that t[n] below is a real character, not the terminator. With the name "AB" and the
    // text "AB_12", n is 2, t[2] is '_' and the number is 12.
    if (n >= tl) {
        OTAP_LogPrint(0, "Verify: strlen was too big %u (%u)", static_cast<unsigned>(n), static_cast<unsigned>(tl));
        return false;
    }
    if (std::strncmp(t, c->name, n) != 0) {
        OTAP_LogPrint(0, "Verify: HWID Comparison Failed %s (%s)", c->name, t);
        return false;
    }
    if (t[n] != '_') {
        OTAP_LogPrint(0, "Verify: Couldn't find '_' in %s", t + n);
        return false;
    }
    // Reading stops at the first non-digit, and no digits at all give 0, which passes only when
    // the minimum is 0.
    const unsigned long v = std::strtoul(t + n + 1, nullptr, 10);
    if (v < c->minimum || v > c->maximum) {
        OTAP_LogPrint(0, "Verify: Version check failed");
        return false;
    }
    return true;
}

// A firmware version text of the node that begins with the name must be
// exactly the name with the record's version; other texts pass.
bool VersionCheck(const OTAP_ManifestCheck* c) {
    const char* t = OTAP_NodeText(c->node, OTAP_TEXT_FIRMWARE_VERSION);
    // A missing text passes here, while HardwareCheck rejects one.
    if (t == nullptr || std::strncmp(t, c->name, c->nameLength) != 0) return true;
    char want[300];
    // Name "AB" with version 1, 2, 3, 4 gives "AB_1.02.03.0004"; the node's text must match to the
    // last character.
    std::snprintf(want, sizeof want, "%s_%u.%02u.%02u.%04u", c->name, static_cast<unsigned>(c->major),
                  static_cast<unsigned>(c->minor), static_cast<unsigned>(c->patch), static_cast<unsigned>(c->build));
    if (std::strcmp(t, want) != 0) {
        OTAP_LogPrint(0, "Verify: File Version Check Failed");
        return false;
    }
    return true;
}

// Either place will do: the completed files are tried first, then the transfer files.
bool FilePresent(uint32_t sufi) {
    char path[OTAP_PATH_BYTES];
    OTAP_CompleteFilePath(sufi, path, sizeof path);
    if (FS_Exists(path)) return true;
    OTAP_TransferFilePath(sufi, path, sizeof path);
    return FS_Exists(path);
}

uint8_t Verify(const OTAP_Descriptor* d, bool withFiles) {
    OTAP_ManifestCheck* checks[256];
    const uint32_t n = OTAP_DescriptorChecks(d, checks);
    // A count that differs from the descriptor's own fails the manifest, so no check record can be
    // left out unnoticed.
    if (n != d->checkCount) {
        OTAP_LogPrint(0, "Manifest Check Count failure (%u)", static_cast<unsigned>(n));
        OTAP_LogPrint(0, "Verify: Manifest Checks Failed!");
        return OTAP_VERIFY_FAILED;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const OTAP_ManifestCheck* c = checks[i];
        bool ok = true;
        if (c->kind == OTAP_CHECK_HARDWARE) {
            ok = HardwareCheck(c);
            if (!ok) OTAP_LogPrint(0, "Verify: HWID Check Failed");
        } else {
            // Every kind other than hardware is treated as a version check.
            ok = VersionCheck(c);
        }
        if (!ok) {
            OTAP_LogPrint(0, "Verify: Manifest Checks Failed!");
            return OTAP_VERIFY_FAILED;
        }
    }
    if (!withFiles) return OTAP_VERIFY_PASSED;
    for (const OTAP_DescriptorItem* item = d->items; item != nullptr; item = item->next) {
        if (!FilePresent(item->type)) return OTAP_VERIFY_UNUSABLE;
        for (uint32_t k = 0; k < item->length; ++k) {
            // Each id listed must be this platform; a single other one fails the release. An item
            // with an empty list passes.
            if (!OTAP_IsThisPlatform(item->data[k])) return OTAP_VERIFY_FAILED;
        }
    }
    return OTAP_VERIFY_PASSED;
}

}  // namespace

extern "C" {

uint8_t OTAP_VerifyManifest(uint32_t sufi, bool withFiles) {
    char path[OTAP_PATH_BYTES];
    OTAP_TransferFilePath(sufi, path, sizeof path);
    FS_FileHandle* h = nullptr;
    if (FS_Open(&h, path) != FS_RESULT_OK || h == nullptr) return OTAP_VERIFY_UNUSABLE;
    OTAP_FileHeader* header = OTAP_ParseFileHeader(h);
    OTAP_Descriptor* d = nullptr;
    // Only format 2 is read as a manifest; for other formats d stays null and the result is
    // unusable.
    if (header != nullptr && OTAP_FileHeaderFormat(header) == 2) d = OTAP_ReadDescriptor(h);
    FS_Close(&h);
    if (header != nullptr) OTAP_FreeFileHeader(header);
    if (d == nullptr) return OTAP_VERIFY_UNUSABLE;
    const uint8_t r = Verify(d, withFiles);
    OTAP_FreeDescriptor(d);
    return r;
}

uint8_t OTAP_VerifyForAdmission(uint32_t sufi) { return OTAP_VerifyManifest(sufi, false); }

}  // extern "C"
