// zuro: the foundation library's shared part: the fatal error report and the
// library's start-up, run and shutdown steps.
//
// Threading: zuro_raise may be called from any thread and takes no lock.
// zuro_init (or zuro_init_quiet), zuro_set_main, zuro_run and zuro_shutdown
// belong to the GUI (main) thread only.
#pragma once

#include <cstdint>

enum zuro_error : int32_t {
    ZURO_E_UNSUPPORTED = 0, // a case the program does not support
    ZURO_E_OS = 1,          // an OS object that cannot be created or used
    ZURO_E_RESOURCE = 3,    // a required component that fails
    ZURO_E_INVALID = 6,     // a value outside its range (a programming fault)
};

typedef void (*zuro_main_routine)(void);

// Writes "Exception <code> occurred at <file>:<line>" to standard error and
// aborts the process. Never returns.
[[noreturn]] void zuro_raise(const char* file, int32_t line, int32_t code);

// Prints the start-up banner and prepares the thread registry. The run gate
// stays closed.
void zuro_init(void);

// The same start-up without the banner, for the command-line tools: their
// standard output and error carry their own lines only.
void zuro_init_quiet(void);

// Records the routine zuro_run is to call (null for none).
void zuro_set_main(zuro_main_routine routine);

// Opens the run gate; with a main routine calls it and then joins every
// worker thread, otherwise returns at once.
void zuro_run(void);

// Joins every worker thread still registered.
void zuro_shutdown(void);

// Whether zuro_run has opened the gate (read by the thread trampoline).
bool zuro_gate_open(void);
