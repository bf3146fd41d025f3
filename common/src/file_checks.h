// file_checks: what the tools and the track readers check about a path
// before they touch it. A FIFO (or a device) named like a track or a layout
// would block the opener until some other program writes to it, or never
// end; a clip written over its own source would destroy it.
//
// Threading: free functions without state; safe from any thread.
// Ownership: open_regular_file hands its descriptor to the caller.
#pragma once

#include <string>

// Why the path is no regular file that can be read: the system's reason
// ("No such file or directory", "Permission denied"), "Is a directory" or
// "not a regular file" (a FIFO, device or socket); empty when it is one.
// Never blocks.
std::string regular_file_problem(const std::string& path);

// Why what stands at the path (a symbolic link followed) is no regular
// file: "Is a directory" or "not a regular file", as above; empty for a
// regular file and for a path where nothing can be found. For the files a
// reader may do without when they are missing (a track, a skin's picture)
// but must not take for missing when they are there and cannot be read.
// Never blocks.
std::string special_file_problem(const std::string& path);

// A file a reader found at a path it reads and left alone, and why.
struct refused_file {
    std::string path;
    std::string why;
};

// Opens a regular file for reading (close-on-exec) without blocking on a
// FIFO; -1 for anything else, with the reason in *why when given.
int open_regular_file(const std::string& path, std::string* why = nullptr);

// Whether both paths exist and name the same file (device and inode): a
// hard link, a symbolic link or another spelling of the path all count.
bool same_file(const std::string& a, const std::string& b);
