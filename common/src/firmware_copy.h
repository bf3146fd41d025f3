// firmware_copy: placing a downloaded camera firmware on the card as
// "trevalon.bin" and checking the copy against the download.
//
// The checksum is the camera maker's: a CRC-32 style running value over the
// bytes taken as signed, with arithmetic shifts and no final inversion. It is
// only ever compared between two files, never against a published value.
//
// Threading: plain functions, any thread; the files are the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

inline constexpr const char* firmware_file_name = "trevalon.bin";
inline constexpr int32_t firmware_checksum_start = -1;
inline constexpr size_t firmware_block_bytes = 1024;

// The 16-entry nibble table of the checksum.
const int32_t* firmware_checksum_table();

// Folds `size` bytes into the running value `value` and returns the new one.
int32_t firmware_checksum_update(int32_t value, const void* data, size_t size);

// The checksum of a whole file, read in blocks of firmware_block_bytes;
// on_block(bytes read so far) after each block. False when the file cannot
// be opened or read. The file's pages are dropped from the system's cache
// first, so the bytes come from the medium rather than from what was just
// written.
bool firmware_file_checksum(const std::string& path, int32_t* value,
                            const std::function<void(int64_t)>& on_block = {});

// Copies `download` to "<camera_root>/trevalon.bin", replacing an older one.
// The bytes go to a temporary name beside it, are flushed to the card and
// only then take the final name, so the camera never finds a partial
// firmware. False (and nothing left behind) on any failure.
bool copy_firmware_to_camera(const std::string& download, const std::string& camera_root,
                             std::string* placed = nullptr);

// Checksums `copy`, then `download`, reporting progress 0 to 50 over the
// first and 50 to 100 over the second (bytes read / total), calling
// progress(value) only when the value has grown by at least 5 since the
// last call. True when both files were read and their checksums agree.
bool verify_firmware_copy(const std::string& copy, const std::string& download, int64_t total,
                          const std::function<void(int)>& progress);
