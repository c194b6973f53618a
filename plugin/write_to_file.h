// Writing the output blocks of the file operations to disk.
#ifndef PLUGIN_WRITE_TO_FILE_H
#define PLUGIN_WRITE_TO_FILE_H

#include <cstdint>
#include <span>
#include <string>

namespace kelvo::plugin {

// Writes one output block to `path`: 0 when written, 1 otherwise.
//
// The first block of a file replaces the target atomically: it goes to a
// temporary file in the same folder, which is flushed to disk and then
// renamed over the target, so a reader never sees a half-written first
// block and an older file of the same name is either kept whole or
// replaced. A new file is private to its owner (the block may be
// plaintext); a replaced file keeps its permissions.
//
// Every later block is appended to the existing file; when the file is
// missing or cannot be opened for writing nothing is created and 1 comes
// back.
int WriteBlockToFile(std::span<const std::uint8_t> data, const std::string& path, bool first);

}  // namespace kelvo::plugin

#endif
