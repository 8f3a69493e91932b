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

inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& e : env) putenv(::strdup(e.c_str()));
        std::vector<char*> a;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        execvp(a[0], a.data());
        _exit(127);
    }
    return pid;
}

// The exit status of pid if it ends within seconds (128 + signal when killed by one).
inline std::optional<int> wait_exit(pid_t pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

inline void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// True as soon as ok() holds, false if it never does within seconds; asked every poll_ms.
inline bool eventually(const std::function<bool()>& ok, double seconds, int poll_ms = 100) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// The first line a shell command prints, with DISPLAY set.
inline std::string sh(const std::string& display, const std::string& cmd) {
    const std::string full = "DISPLAY=" + display + " " + cmd + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(full.c_str(), "r"), pclose);
    char buf[512] = {};
    if (!p || !fgets(buf, sizeof buf, p.get())) return {};
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The display number an X server started with -displayfd writes to fd (closed here), or ""
// when it writes none within timeout_ms.
inline std::string display_number(int fd, int timeout_ms) {
    std::string number;
    pollfd pfd{fd, POLLIN, 0};
    char c;
    while (poll(&pfd, 1, timeout_ms) > 0 && read(fd, &c, 1) == 1 && c != '\n') number += c;
    close(fd);
    return number.find_first_not_of("0123456789") == std::string::npos ? number : std::string();
}

class XServer {
public:
    // Xvfb picks a free display itself and reports it (-displayfd), so tests running side by
    // side never share or race for a display number. Without -noreset the server resets each
    // time its last client leaves, and a client connecting during that reset is refused.
    XServer(int w, int h) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", std::to_string(w) + "x" + std::to_string(h) + "x24",
                      "-nolisten", "tcp", "-noreset"});
        close(fds[1]);
        const std::string number = display_number(fds[0], 10000);
        if (number.empty()) {
            stop(pid_);
            pid_ = -1;
            return;
        }
        const std::string d = ":" + number;
        for (int i = 0; i < 100 && display_.empty(); ++i) {
            if (!sh(d, "xdotool getdisplaygeometry").empty()) display_ = d;
            else std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~XServer() { stop(pid_); }
    bool ok() const { return !display_.empty(); }
    pid_t pid() const { return pid_; }
    const std::string& display() const { return display_; }
    std::string run(const std::string& cmd) const { return sh(display_, cmd); }

    // The id of the first window whose name contains name, waiting up to seconds.
    std::string wait_window(const std::string& name, double seconds = 10) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            const std::string id = run("xdotool search --onlyvisible --name " + quote(name));
            if (!id.empty()) return id;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace dwtest
