#pragma once
// Whole-buffer reads and writes on file descriptors, and the safe replacement
// of a small file's contents.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tandrel {

// Writes all bytes at the current position (retrying short writes and interrupts).
bool WriteAll(int fd, const void* data, size_t size);
bool WriteAllAt(int fd, const void* data, size_t size, uint64_t offset);
bool ReadAllAt(int fd, void* data, size_t size, uint64_t offset);

// Writes the bytes to a new file beside `path`, syncs it and renames it over
// `path`, so that a crash or a full disk leaves either the old contents or the
// new ones, never half of them. On failure nothing at `path` has changed and
// *error (when given) holds the errno value.
bool ReplaceFileContents(const std::string& path, const void* data, size_t size,
                         int* error = nullptr);

}  // namespace tandrel
