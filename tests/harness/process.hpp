// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Starting, waiting for and stopping the processes a test runs: the one way every helper here
// starts one (start), with the program's argv, the changes to the test's environment and where
// its output goes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace dwtest {

// What a child's environment changes from the test's own. The test runner sets variables of
// its own (a video driver among them) that a program started by a person would never see.
struct Env {
    std::vector<std::string> set;    // NAME=value
    std::vector<std::string> unset;  // NAME
};

// A process to start. It reads /dev/null, runs as the leader of a process group of its own (so
// stop_group ends what it started too) and, unless env sets one, gets a session bus address
// that leads nowhere: libdbus would otherwise start a bus for the test's X display (SDL asks
// for the bus), and that bus would outlive the test.
struct Start {
    std::vector<std::string> argv;  // argv[0] is looked up in PATH
    Env env;
    std::string log;                // standard output and error appended here; empty: nowhere
    std::string err;                // standard error written here instead, when given
    bool test_output = false;       // output to the test's own instead (a server's complaints)
    std::string dir;                // working directory; empty: the test's
};

// Starts s; the child's pid, or -1 when it could not be forked. A program that cannot be run
// ends with status 127.
pid_t start(const Start& s);

// The exit status of pid if it ends within seconds (128 + signal when killed by one).
std::optional<int> wait_exit(pid_t pid, double seconds);
// The exit status of pid, however long it takes.
int wait_exit(pid_t pid);

// Ends pid alone (SIGKILL) and waits for it.
void stop(pid_t pid);
// Ends a process started by start together with everything it started in its group.
void stop_group(pid_t pid);

}  // namespace dwtest
