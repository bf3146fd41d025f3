// progress_board: the terminal lines of several renders running at once,
// written by one writer so that they never garble each other.
//
// Each render has a slot with its current progress line; messages (what
// went wrong, what was skipped) are permanent lines. On a terminal the
// running slots' lines stay at the bottom, one each, rewritten in place
// (with the cursor moved up over them), and messages and finished slots'
// last lines go above them. Elsewhere (a file, a pipe) every progress line
// and message is written whole, once, in the order it came.
//
// Threading: progress, finish and message may be called from any thread;
// flush writes, and only the one writer (the tool's main thread) calls it.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class progress_board {
public:
    progress_board(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

    // The slot's present line (without a line end), replacing the last.
    void progress(int slot, std::string text);
    // The slot's render is over: its last line stays where it is.
    void finish(int slot);
    // A line of its own (without a line end).
    void message(std::string line);
    // Writes what changed since the last flush.
    void flush();

private:
    std::FILE* out_;
    bool terminal_;
    std::mutex mutex_;
    std::vector<std::string> pending_;   // permanent lines not yet written
    std::map<int, std::string> running_; // slot -> its line, in slot order
    bool changed_ = false;
    int drawn_ = 0; // running lines below the permanent ones, on a terminal
};
