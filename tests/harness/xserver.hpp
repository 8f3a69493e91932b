// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// A real X server for one test (Xvfb), and the saver run against it as a child process.
#pragma once

#include "run_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace dwtest {

// Starts argv with env's NAME=value settings, its output on the test's own (start, below
// process.hpp's conventions).
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    Start s;
    s.argv = argv;
    s.env.set = env;
    s.test_output = true;
    return start(s);
}

// True as soon as ok() holds, false if it never does within seconds; asked every poll_ms.
bool eventually(const std::function<bool()>& ok, double seconds, int poll_ms = 100);

// The first line a shell command prints, with DISPLAY set.
std::string sh(const std::string& display, const std::string& cmd);

// The display number an X server started with -displayfd writes to fd (closed here), or ""
// when it writes none within timeout_ms.
std::string display_number(int fd, int timeout_ms);

class XServer {
public:
    // Xvfb picks a free display itself and reports it (-displayfd), so tests running side by
    // side never share or race for a display number. Without -noreset the server resets each
    // time its last client leaves, and a client connecting during that reset is refused.
    XServer(int w, int h);
    ~XServer() { stop(pid_); }
    bool ok() const { return !display_.empty(); }
    pid_t pid() const { return pid_; }
    const std::string& display() const { return display_; }
    std::string run(const std::string& cmd) const { return sh(display_, cmd); }

    // The id of the first window whose name contains name, waiting up to seconds.
    std::string wait_window(const std::string& name, double seconds = 10) const;

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace dwtest
