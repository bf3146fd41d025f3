// program_launch: starting another program without waiting for it, the way
// the studio hands a downloaded package to the desktop's installer.
//
// The arguments go to the program as they are: no shell reads them, so a
// path with spaces or quotes stays one argument.
//
// Threading: any thread. Ownership: the child is reaped by a small detached
// thread of its own, so no zombie stays behind while the studio runs on.
#pragma once

#include <string>
#include <vector>

// Starts argv[0] (looked up in PATH when it has no "/") with argv. False when
// argv is empty or the program cannot be started.
bool launch_program(const std::vector<std::string>& argv);
