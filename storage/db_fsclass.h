// Configuration databases on the flash file system: the database images are
// the object classes 0 to 3, database n in class n. This module serves the
// versions of those classes to the database reads (DB_ClassAccess) and
// converts between the two handle types.
// Installed in the "DATABASE task" init; the class access then serves
// database reads from any task.
#pragma once

#include <cstdint>

#include "storage/db_image.h"
#include "storage/fs_class.h"

extern "C" {
// The class access over the file system's classes.
const DB_ClassAccess* DB_FsClassAccess(void);
// Installs it, with the over-the-air programming check of whether the
// databases may be used; then DB_LoadAll loads the images from flash.
void DB_FsClassInstall(void);
// True once DB_FsClassInstall has run (update sessions need class versions).
bool DB_FsClassInstalled(void);
// Tests: the databases without a class source again (as before the install).
void DB_FsClassUninstallForTest(void);
}

// A class version seen as a database version and back.
inline DB_Version* DB_VersionOfClass(FS_ClassVersion* v) { return reinterpret_cast<DB_Version*>(v); }
inline FS_ClassVersion* DB_ClassOfDbVersion(DB_Version* v) { return reinterpret_cast<FS_ClassVersion*>(v); }
