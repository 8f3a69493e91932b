// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>
#include <thread>

// Starts child processes for tests and collects or ends them. start builds the argument and
// environment arrays before it forks, and the child then sets its group, folder and streams and
// runs the program. The pid it returns goes to a wait_exit or a stop function, which reaps the
// child, so a pid is spent once one of them has collected it.
extern char** environ;

namespace dwtest {
namespace {

// An exit with 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
int status_of(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }

std::string name_of(const std::string& assignment) { return assignment.substr(0, assignment.find('=')); }

// The child's whole environment, made before fork: a child of a test with threads of its own
// may not allocate between fork and exec.
std::vector<std::string> environment(const Env& env) {
    std::vector<std::string> out;
    // Names in set are dropped as well as those in unset, so an inherited value never sits beside
    // its replacement.
    auto dropped = [&](const std::string& name) {
        for (const auto& u : env.unset)
            if (u == name) return true;
        for (const auto& s : env.set)
            if (name_of(s) == name) return true;
        return false;
    };
    bool bus = false;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = name_of(entry);
        if (dropped(name)) continue;
        bus = bus || name == "DBUS_SESSION_BUS_ADDRESS";
        out.push_back(entry);
    }
    // A later setting of a name wins over an earlier one, as each putenv in turn would.
    for (const auto& s : env.set) {
        const std::string name = name_of(s);
        bus = bus || name == "DBUS_SESSION_BUS_ADDRESS";
        std::erase_if(out, [&](const std::string& entry) { return name_of(entry) == name; });
        out.push_back(s);
    }
    if (!bus) out.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/dw-test-no-session-bus");
    return out;
}

// The pointers lead into strings, which must outlive them and stay unchanged until exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

pid_t start(const Start& s) {
    std::vector<std::string> args = s.argv, env = environment(s.env);
    const std::vector<char*> argv = pointers(args), envp = pointers(env);
    const pid_t pid = fork();
    if (pid == 0) {
        // Makes the group id equal the child's pid, which stop_group relies on when it signals
        // -pid.
        setpgid(0, 0);
        if (!s.dir.empty() && chdir(s.dir.c_str()) != 0) _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        if (!s.test_output) {
            const int out = s.log.empty() ? open("/dev/null", O_WRONLY) : open(s.log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(out, 1);
            dup2(out, 2);
        }
        // Comes after the log is in place, so it takes over descriptor 2 alone; this file is
        // emptied first, while the log is appended to.
        if (!s.err.empty()) dup2(open(s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        execvpe(argv[0], argv.data(), envp.data());
        // Reached only when exec fails; _exit skips the exit handlers and stdio buffers copied
        // from the test.
        _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);  // also here, so the group exists before the child runs
    return pid;
}

// Looks every 20 ms without blocking. An empty result leaves the child running and still to be
// reaped.
std::optional<int> wait_exit(pid_t pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) return status_of(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

int wait_exit(pid_t pid) {
    int st = 0;
    // A signal may interrupt the wait, so only other errors, such as a child already reaped, give
    // -1.
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR) return -1;
    return status_of(st);
}

void stop(pid_t pid) {
    // kill reads 0 as the caller's own group and -1 as every process it may signal, so a failed
    // start must stop here.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void stop_group(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace dwtest
