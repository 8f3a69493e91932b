// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "xserver.hpp"

namespace dwtest {

// ok() is asked at least once, even when seconds is 0. The deadline is looked at only between
// attempts, so a slow ok() can overrun it.
bool eventually(const std::function<bool()>& ok, double seconds, int poll_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

std::string sh(const std::string& display, const std::string& cmd) {
    // The DISPLAY setting reaches only the first command of cmd, and the redirection only the
    // last.
    const std::string full = "DISPLAY=" + display + " " + cmd + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(full.c_str(), "r"), pclose);
    char buf[512] = {};
    // One read: a line beyond 511 characters is cut, and a silent command gives the same "" as a
    // failed one.
    if (!p || !fgets(buf, sizeof buf, p.get())) return {};
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// timeout_ms bounds the wait for each byte, not for the whole number.
std::string display_number(int fd, int timeout_ms) {
    std::string number;
    pollfd pfd{fd, POLLIN, 0};
    char c;
    while (poll(&pfd, 1, timeout_ms) > 0 && read(fd, &c, 1) == 1 && c != '\n') number += c;
    close(fd);
    return number.find_first_not_of("0123456789") == std::string::npos ? number : std::string();
}

XServer::XServer(int w, int h) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", std::to_string(w) + "x" + std::to_string(h) + "x24",
                  "-nolisten", "tcp", "-noreset"});
    // With the parent's copy of the write end closed, a server that dies early can show as end of
    // file rather than a full timeout.
    close(fds[1]);
    const std::string number = display_number(fds[0], 10000);
    if (number.empty()) {
        stop(pid_);
        // Keeps the destructor from passing the already stopped pid to stop() again.
        pid_ = -1;
        return;
    }
    const std::string d = ":" + number;
    // display_ is set only once a client gets an answer, so ok() stays false if 100 tries fail.
    for (int i = 0; i < 100 && display_.empty(); ++i) {
        if (!sh(d, "xdotool getdisplaygeometry").empty()) display_ = d;
        else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string XServer::wait_window(const std::string& name, double seconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The deadline is checked first here, so seconds of 0 returns "" without a search.
    while (std::chrono::steady_clock::now() < end) {
        const std::string id = run("xdotool search --onlyvisible --name " + quote(name));
        if (!id.empty()) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

}  // namespace dwtest
