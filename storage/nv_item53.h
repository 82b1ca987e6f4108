// Settings item 53 (the alert patterns' switch) under the name its readers
// use: the item when configuration flag 0x01220C is set, else 0.
#pragma once

#include <cstdint>

#include "storage/db_accessors.h"

inline uint8_t NV_ReadItem53(void) { return DB_ReadSetting53(); }
