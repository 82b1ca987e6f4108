// Manifest verification: whether a release was made for this radio. The
// manifest's check records (hardware identity ranges and version texts of
// the nodes) must hold; before activation every file of the manifest must be
// present and listed for this platform only. "FS_CLIENT task".
#pragma once

#include <cstdint>

inline constexpr uint8_t OTAP_VERIFY_PASSED = 0;
inline constexpr uint8_t OTAP_VERIFY_UNUSABLE = 1;  // manifest or files unusable
inline constexpr uint8_t OTAP_VERIFY_FAILED = 2;    // a check failed

// Node text kinds used for the checks.
inline constexpr uint32_t OTAP_TEXT_FIRMWARE_VERSION = 1;
inline constexpr uint32_t OTAP_TEXT_HARDWARE_ID = 3;

extern "C" {
// Verifies the manifest "ru/t/%08X.dat"; withFiles also checks the files.
uint8_t OTAP_VerifyManifest(uint32_t sufi, bool withFiles);
// The check made before a manifest is admitted (no files).
uint8_t OTAP_VerifyForAdmission(uint32_t sufi);
}
