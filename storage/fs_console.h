// Flash file system: the test console's file commands ("ls", "cat", "rm")
// and the volume command (summary, "eraseOnMount").
//
// Handlers return a reply text at once (reply-now true) or none, with the
// answer posted later as one or more replies through the reply sink that the
// console layer installs. Reply texts are at most 340 characters.
// Handlers run in the console's task; "ls" sends its parts and "cat" its
// chunks from the "FILESYSTEM task" through the reply sink.
#pragma once

#include <cstdint>

inline constexpr uint32_t FS_CONSOLE_REPLY_MAX = 340;
inline constexpr uint32_t FS_CONSOLE_CAT_TEXT_CHUNK = 80;
inline constexpr uint32_t FS_CONSOLE_CAT_BINARY_CHUNK = 40;
inline constexpr uint32_t FS_CONSOLE_CAT_PERIOD_MS = 50;
// A listing part of up to 340 characters every 250 ms: about the rate of
// "cat"'s chunks, so the console port keeps up.
inline constexpr uint32_t FS_CONSOLE_LIST_PERIOD_MS = 250;

// A posted reply: its text (null for a reply without text) and whether it
// ends the answer.
typedef void FS_ConsoleReplySink(const char* text, bool last);

extern "C" {
void FS_ConsoleSetReplySink(FS_ConsoleReplySink* sink);
const char* FS_ConsoleFileCommand(const char* word, const char* argument1, const char* argument2,
                                  bool* reply_now, uint32_t* status);
const char* FS_ConsoleVolumeCommand(const char* argument, bool* reply_now, uint32_t* status);
}
