// Manifest verification (check records against the radio's identity texts,
// files and platform ids) and patch lists.
#include "otap/otap_verify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/hal_tasks.h"
#include "otap/otap_areas.h"
#include "otap/otap_patchlist.h"
#include "system/os_crash.h"
#include "system/os_identity.h"
#include "tests/otap/otap_engine_support.h"
#include "tools/otap/otap_pack.h"

namespace otap_verify_test {

namespace {

using otapengine::Boot;
using otapengine::Bytes;
using otapengine::Client;

constexpr uint32_t kManifest = 0x00002000;
// Node and platform ids are single bytes in the manifest records, hence the narrowing. The value
// is read during static initialization, before a test body runs.
const uint8_t kPlatform = static_cast<uint8_t>(HAL_GetPlatformId());

void Put(const std::string& name, const Bytes& bytes) { otapengine::PutFileBytes(name, bytes); }

// The directory is joined with "%08X.dat" and the result is used as the format, so dir must hold
// no percent sign. Dat("ru/t/", 0x21) gives "ru/t/00000021.dat".
std::string Dat(const char* dir, uint32_t sufi) { return otapengine::Path((std::string(dir) + "%08X.dat").c_str(), sufi); }

// The sufi goes into both the file name and the file itself. Format 2 is what makes the file a
// manifest; the same body under format 1 or 3 is refused further below.
void PutManifest(const otappack::Manifest& m, uint32_t sufi = kManifest) {
    Put(Dat("ru/t/", sufi), otappack::File(sufi, 2, otappack::ManifestBody(m)));
}

// The refresh has to follow the setting of the texts, so that the node data is renewed from the
// new ones.
void SetTexts(const char* hardware, const char* version) {
    SYSERR_SetIdentityTexts(hardware, version, "d");
    OS_RefreshNodeData();
}

}  // namespace

TEST(OtapVerify, ChecksAgainstTheIdentityTexts) {
    const uint8_t n = kPlatform;
    // A manifest is written as hardware records, version records and file entries. Hardware ranges
    // include both ends: the 17 of "BOARD_17" passes 10 to 20, 17 to 20 and 10 to 17, but fails 18
    // to 20 and 10 to 16. The name must be followed by '_': "BOAR" matches four characters and
    // leaves "D_17", which fails. A hardware name that does not match fails the manifest, while a
    // version name that matches no text is passed over.
    const struct {
        const char* name;
        otappack::Manifest m;
        const char* hardware;
        const char* version;
        // 0 admits the manifest; 2 means that a check record failed.
        uint8_t admission;
        const char* logged;  // a line the walk logs, or ""
    } cases[] = {
        {"no checks, no entries", {}, "BOARD_17", "FW_1.02.03.0004", 0, ""},
        {"hardware id in range", {{{"BOARD", 10, 20, n}}, {}, {}}, "BOARD_17", "x", 0, ""},
        {"hardware id at the minimum", {{{"BOARD", 17, 20, n}}, {}, {}}, "BOARD_17", "x", 0, ""},
        {"hardware id at the maximum", {{{"BOARD", 10, 17, n}}, {}, {}}, "BOARD_17", "x", 0, ""},
        {"hardware id below the range", {{{"BOARD", 18, 20, n}}, {}, {}}, "BOARD_17", "x", 2,
         "Verify: Version check failed"},
        {"hardware id above the range", {{{"BOARD", 10, 16, n}}, {}, {}}, "BOARD_17", "x", 2,
         "Verify: Version check failed"},
        {"other board", {{{"BOARX", 0, 99, n}}, {}, {}}, "BOARD_17", "x", 2, "Verify: HWID Comparison Failed"},
        {"text equal to the name", {{{"BOARD_17", 0, 99, n}}, {}, {}}, "BOARD_17", "x", 2,
         "Verify: strlen was too big 8 (8)"},
        {"no '_' after the name", {{{"BOAR", 0, 99, n}}, {}, {}}, "BOARD_17", "x", 2, "Verify: Couldn't find '_' in D_17"},
        {"unknown node", {{{"BOARD", 0, 99, 0x33}}, {}, {}}, "BOARD_17", "x", 2, "Verify: HWID Check Failed"},
        {"version equal", {{}, {{"FW", 1, 2, 3, 4, n}}, {}}, "B", "FW_1.02.03.0004", 0, ""},
        {"version differs", {{}, {{"FW", 1, 2, 3, 5, n}}, {}}, "B", "FW_1.02.03.0004", 2,
         "Verify: File Version Check Failed"},
        {"version name matching no text", {{}, {{"OTHER", 9, 9, 9, 9, n}}, {}}, "B", "FW_1.02.03.0004", 0, ""},
        {"first failing record ends the walk",
         {{{"BOARD", 10, 20, n}}, {{"FW", 1, 2, 3, 5, n}}, {}}, "BOARD_17", "FW_1.02.03.0004", 2,
         "Verify: Manifest Checks Failed!"},
    };
    Boot([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            PutManifest(c.m);
            // 9 is not an expected result, so a verification that did not run shows up as a
            // mismatch.
            uint8_t r = 9;
            // The rows share one boot and the log keeps growing, so its length beforehand marks
            // where this row's lines begin. Without the cut, a message from an earlier row could
            // satisfy the search.
            const std::string before = otapengine::LogText();
            Client([&] {
                SetTexts(c.hardware, c.version);
                r = OTAP_VerifyForAdmission(kManifest);
            });
            EXPECT_EQ(r, c.admission);
            // Gives the lines of the walk time to reach the log before it is read.
            otapengine::Wait(100);
            const std::string log = otapengine::LogText().substr(before.size());
            if (c.logged[0] != '\0') {
                EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            }
        }
    });
}

// Each manifest is verified twice. With false the entries do not count, so even a missing file
// gives 0. With true a missing file gives 1, and a platform list gives 2 unless it is empty or
// names just this platform; naming this one beside another is still refused.
TEST(OtapVerify, FilesAndPlatformsBeforeActivation) {
    // The cast wraps 255 to 0, so the id differs from kPlatform in every case.
    const uint8_t other = static_cast<uint8_t>(kPlatform + 1);
    const struct {
        const char* name;
        std::vector<otappack::Entry> entries;
        std::vector<uint32_t> present;  // in ru/t/, or ru/c/ when above 0x8000
        uint8_t result;
    } cases[] = {
        {"no entries", {}, {}, 0},
        {"file in ru/t and ru/c", {{0x11, {}}, {0x8001, {kPlatform}}}, {0x11, 0x8001}, 0},
        {"file missing", {{0x11, {}}, {0x12, {}}}, {0x11}, 1},
        {"two platform ids incl. this one", {{0x11, {kPlatform, other}}}, {0x11}, 2},
        {"another platform only", {{0x11, {other}}}, {0x11}, 2},
    };
    Boot([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Files left by the previous row would hide a missing one, so both directories are
            // emptied of the sufis used in the table.
            for (uint32_t s : {0x11u, 0x12u, 0x8001u}) {
                fstest::Delete(Dat("ru/t/", s));
                fstest::Delete(Dat("ru/c/", s));
            }
            for (uint32_t s : c.present) Put(Dat(s > 0x8000 ? "ru/c/" : "ru/t/", s), otappack::File(s, 1, Bytes{1}));
            PutManifest({{}, {}, c.entries});
            uint8_t admission = 9, activation = 9;
            Client([&] {
                admission = OTAP_VerifyManifest(kManifest, false);
                activation = OTAP_VerifyManifest(kManifest, true);
            });
            EXPECT_EQ(admission, 0);
            EXPECT_EQ(activation, c.result);
        }
        uint8_t r = 0;
        // The format is 0 here, so the file is refused although the entries are not being checked.
        Put(Dat("ru/t/", 0x77), otappack::File(0x77, 0, Bytes{0, 0, 1, 0, 0, 0, 0}));
        Client([&] { r = OTAP_VerifyManifest(0x77, false); });
        EXPECT_EQ(r, 1) << "not a manifest";
        Client([&] { r = OTAP_VerifyManifest(0x78, false); });
        EXPECT_EQ(r, 1) << "no file";
        // A manifest body that parses, in a file of another format.
        for (uint8_t format : {1, 3}) {
            // The empty manifest body is valid, which leaves the format as the sole reason for the
            // refusal. r is set back to 9 because the calls before also ended with 1.
            Put(Dat("ru/t/", 0x79), otappack::File(0x79, format, otappack::ManifestBody({})));
            r = 9;
            Client([&] { r = OTAP_VerifyManifest(0x79, false); });
            EXPECT_EQ(r, 1) << "a manifest body in a file of format " << int(format);
        }
    });
}

TEST(OtapPatchList, BuiltFromTheManifest) {
    const uint8_t other = static_cast<uint8_t>(kPlatform + 1);
    // Three data bytes lengthen the header by six in all, which moves the file's data from offset
    // 18 to 24.
    const std::vector<otappack::Extension> ext{{5, Bytes{1, 2, 3}}};
    // A copy of the compared fields, with the path as a string of its own, because the list is
    // freed before the comparison.
    struct Listed {
        std::string path;
        uint32_t offset, length;
        uint8_t completed;
    };
    // The filter selects by file format and the list keeps the manifest's order. In the second row
    // 0x22 drops out by platform and 0x31 by format; 0x23 stays, since one matching id among
    // several is enough here. It lies in ru/c and is therefore expected as completed. One unusable
    // entry fails the whole build instead of being left out.
    const struct {
        const char* name;
        std::vector<otappack::Entry> entries;
        uint32_t filter, platform;
        bool built;
        std::vector<Listed> list;
    } cases[] = {
        {"no entries", {}, OTAP_PATCHLIST_ANY_FORMAT, kPlatform, true, {}},
        {"components of this platform",
         {{0x21, {}}, {0x22, {other}}, {0x23, {other, kPlatform}}, {0x31, {}}},
         0, kPlatform, true, {{"ru/t/00000021.dat", 18, 9, 0}, {"ru/c/00000023.dat", 18 + 6, 9, 1}}},
        {"database files", {{0x21, {}}, {0x31, {}}}, 1, kPlatform, true, {{"ru/t/00000031.dat", 18, 4, 0}}},
        {"platform 0xFF takes every entry", {{0x22, {other}}, {0x31, {other}}}, OTAP_PATCHLIST_ANY_FORMAT, 0xFF, true,
         {{"ru/t/00000022.dat", 18, 9, 0}, {"ru/t/00000031.dat", 18, 4, 0}}},
        {"a listed file missing", {{0x21, {}}, {0x29, {}}}, OTAP_PATCHLIST_ANY_FORMAT, kPlatform, false, {}},
        {"a manifest listed", {{0x21, {}}, {kManifest, {}}}, OTAP_PATCHLIST_ANY_FORMAT, kPlatform, false, {}},
        // Format 3 is taken (by its filter or any); a file whose header does
        // not parse counts as an unknown format and fails the build.
        {"format 3 files", {{0x21, {}}, {0x41, {}}}, 3, kPlatform, true, {{"ru/t/00000041.dat", 18, 5, 0}}},
        {"format 3 among any", {{0x41, {}}, {0x31, {}}}, OTAP_PATCHLIST_ANY_FORMAT, kPlatform, true,
         {{"ru/t/00000041.dat", 18, 5, 0}, {"ru/t/00000031.dat", 18, 4, 0}}},
        {"an unparsable file listed", {{0x21, {}}, {0x51, {}}}, OTAP_PATCHLIST_ANY_FORMAT, kPlatform, false, {}},
    };
    Boot([&] {
        // Two payload bytes become 9 bytes of component data, the length expected in the table.
        const Bytes component = otappack::ComponentData(0, 1, 0, Bytes{1, 2});
        // The files are put once for all rows. 0x29 is deliberately absent, for the row with a
        // missing file.
        Put(Dat("ru/t/", 0x21), otappack::File(0x21, 0, component));
        Put(Dat("ru/t/", 0x22), otappack::File(0x22, 0, component));
        Put(Dat("ru/c/", 0x23), otappack::File(0x23, 0, component, ext));
        Put(Dat("ru/t/", 0x31), otappack::File(0x31, 1, Bytes{1, 2, 3, 4}));
        Put(Dat("ru/t/", 0x41), otappack::File(0x41, 3, Bytes{9, 8, 7, 6, 5}));
        Put(Dat("ru/t/", 0x51), Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'O', 'T', 'A', 'P', ' ', 'f', 'i', 'l', 'e'});
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            PutManifest({{}, {}, c.entries});
            std::vector<Listed> got;
            bool built = false;
            uint32_t count = 0;
            Client([&] {
                OTAP_PatchList* l = OTAP_BuildPatchList(Dat("ru/t/", kManifest).c_str(), c.filter, c.platform);
                built = l != nullptr;
                // Rows that fail to build pass a null list here, to the walk and to the free; the
                // count must then be 0 and the walk must end at once.
                count = OTAP_PatchListCount(l);
                // Index -1 asks for the entry after the last one handed out, so the same call
                // repeated walks the list to its end.
                for (OTAP_PatchListEntry* e = OTAP_PatchListNext(l, -1); e != nullptr; e = OTAP_PatchListNext(l, -1)) {
                    got.push_back({e->path, e->dataOffset, e->dataLength, e->completed});
                }
                if (l != nullptr) {
                    // An index from 0 up picks an entry directly, even after the walk has ended: 0
                    // gives the head, and the count itself, one past the last, gives null.
                    EXPECT_EQ(OTAP_PatchListNext(l, int32_t(count)), nullptr);
                    if (count > 0) {
                        EXPECT_EQ(OTAP_PatchListNext(l, 0), l->head);
                    }
                }
                OTAP_FreePatchList(l);
            });
            EXPECT_EQ(built, c.built);
            EXPECT_EQ(count, c.list.size());
            // The assertion leaves the boot's body on a mismatch, so the loop below cannot index
            // past the shorter list.
            ASSERT_EQ(got.size(), c.list.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].path, c.list[i].path);
                EXPECT_EQ(got[i].offset, c.list[i].offset);
                EXPECT_EQ(got[i].length, c.list[i].length);
                EXPECT_EQ(got[i].completed, c.list[i].completed);
            }
        }
    });
}

}  // namespace otap_verify_test
