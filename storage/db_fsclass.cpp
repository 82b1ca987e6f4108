// Configuration databases on the flash file system's classes.
#include "storage/db_fsclass.h"

#include "otap/otap_state.h"
#include "system/syserr.h"

namespace {

// Adapts the flash file system's class versions to the database reader: the functions convert
// between the two handle types and pass each call on, keeping no state per version. Installing
// hands their table to the reader together with the check that DB_LoadAll consults, so the install
// must come before DB_LoadAll.
bool g_installed = false;

DB_Version* Acquire(uint32_t db) {
    if (db >= DB_COUNT) return nullptr;
    return DB_VersionOfClass(FS_AcquireClass(db));
}

// FS_ReleaseVersion gets the address of a local copy, so the caller's own handle keeps its value
// and must not be used afterwards.
void Release(DB_Version* v) {
    FS_ClassVersion* c = DB_ClassOfDbVersion(v);
    FS_ReleaseVersion(&c);
}

void AddRef(DB_Version* v) { FS_AcquireVersionRef(DB_ClassOfDbVersion(v)); }

void Read(DB_Version* v, uint32_t page, uint32_t offset, uint32_t length, uint8_t* out) {
    FS_ReadClassPage(DB_ClassOfDbVersion(v), page, offset, length, out);
}

uint32_t PageLimit(uint32_t db) { return FS_ClassPageLimit(db); }

uint32_t ClassOf(DB_Version* v) { return FS_ClassOfVersion(DB_ClassOfDbVersion(v)); }

uint32_t Sequence(DB_Version* v) { return FS_VersionSequence(DB_ClassOfDbVersion(v)); }

constexpr DB_ClassAccess kAccess = {&Acquire, &Release, &AddRef, &Read, &PageLimit, &ClassOf, &Sequence};

}  // namespace

extern "C" {

const DB_ClassAccess* DB_FsClassAccess(void) { return &kAccess; }

void DB_FsClassInstall(void) {
    DB_SetClassAccess(&kAccess);
    DB_SetUseAllowedCheck(&OTAP_DatabaseUseAllowed);
    g_installed = true;
}

bool DB_FsClassInstalled(void) { return g_installed; }

void DB_FsClassUninstallForTest(void) {
    DB_SetClassAccess(nullptr);
    DB_SetUseAllowedCheck(nullptr);
    g_installed = false;
}

}  // extern "C"
