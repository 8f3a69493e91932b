// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Running the built program as a person would, and reading what it leaves behind.
#pragma once

#include "process.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dwtest {

struct Run {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// The whole of a file ("" when there is none).
std::string slurp(const std::filesystem::path& p);

// s as one word for sh.
std::string quote(const std::string& s);

// Runs program with args in dir (empty: the current directory) and waits for it to end, its
// standard output and error kept apart. env is what a shell would read before the program's
// name: assignments (NAME=value), "env -u NAME ...", a command that runs the rest such as
// "timeout -k 1 40"; empty, the program is started straight away.
Run run(const std::string& program, const std::vector<std::string>& args, const std::string& dir = {},
        const std::string& env = {});

// A copy of the built program with its painting in dir (made if missing): for a run as another
// user, who may not reach the build folder (a clone in a home folder of mode 0700), or for a
// program file the test replaces. Returns the program's path.
std::filesystem::path program_copy(const std::filesystem::path& dir);

// A fresh, empty directory for one test.
std::filesystem::path scratch(const std::string& name);

}  // namespace dwtest
