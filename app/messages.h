// The messages of a search, on standard error; --json's error records give
// their words (see message_words).
#ifndef TARVIK_MESSAGES_H
#define TARVIK_MESSAGES_H

inline constexpr char UNREADABLE_MESSAGE[] = "can't be opened.\n";
inline constexpr char TOO_LONG_MESSAGE[] = "  Path too long: ";
inline constexpr char UNREADABLE_DIRECTORY_MESSAGE[] = "  Directory can't be read: ";
inline constexpr char UNREADABLE_CONTAINER_MESSAGE[] = "  Archive can't be read: ";
inline constexpr char TOO_DEEP_MESSAGE[] = "  Archive nested too deep: ";
inline constexpr char TOO_BIG_MESSAGE[] = "  Archive too big to search: ";
inline constexpr char NO_MEMORY_MESSAGE[] = "  Memory allocation error\n";
inline constexpr char UNREADABLE_LIST_MESSAGE[] = "  Can't read --files0-from: ";
inline constexpr char NO_READERS_MESSAGE[] = "  Can't load the archive readers: ";

#endif
