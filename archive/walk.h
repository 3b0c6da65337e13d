// The walk over the loaded directory's entries, shared by both operations.
#pragma once

#include <cstdint>

/// Called for each entry the walk hands on: the operation's own `context`,
/// the entry file name, whether it fits in PATH_BYTES, and the entry's bytes
/// in place inside DirImage. A name that does not fit is cut to its first
/// PATH_BYTES - 1 bytes and must not be used as a path.
using EntryAction = void (*)(void* context, const char* entry_name, bool fits,
                             std::uint8_t* entry);

/// Visits the entries of DirImage in order of position and calls `action` for
/// each one that passes the four tests, with its name formed against `base`.
void WalkEntries(const char* base, EntryAction action, void* context);

/// The entry's data_offset field.
std::uint32_t EntryDataOffset(const std::uint8_t* entry);
void SetEntryDataOffset(std::uint8_t* entry, std::uint32_t data_offset);
