// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "run_process.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace dwtest {

// Runs a program to its end and returns its status with both output streams, read back from files
// in a temporary folder. The other helpers quote a word for the shell and lay out folders for a
// test to work in.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string quote(const std::string& s) {
    std::string q = "'";
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // \' and reopens it: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Run run(const std::string& program, const std::vector<std::string>& args, const std::string& dir, const std::string& env) {
    const auto tmp = std::filesystem::temp_directory_path() / ("dw-run-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    Start s;
    s.log = (tmp / "out").string();
    s.err = (tmp / "err").string();
    s.dir = dir;
    // The shell reads env and hands it the program and its arguments untouched.
    if (!env.empty()) s.argv = {"/bin/sh", "-c", env + " \"$@\"", "sh"};
    // With env "A=1" the shell runs A=1 "$@": the extra "sh" fills $0, so the program and its
    // arguments start at $1 and are not split or expanded.
    s.argv.push_back(program);
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    Run r;
    const pid_t pid = start(s);
    if (pid > 0) r.status = wait_exit(pid);
    r.out = slurp(tmp / "out");
    r.err = slurp(tmp / "err");
    // The folder name is the same for each run in this process and start appends to the log, so
    // output left here would show up in the next run.
    std::filesystem::remove_all(tmp);
    return r;
}

// Puts the program and the PNG files whose names begin with "plate" side by side in dir,
// overwriting earlier copies.
std::filesystem::path program_copy(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms(0755));
    const fs::path program = dir / "duskwarden";
    fs::copy_file(DW_PROGRAM, program, fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::directory_iterator(DW_BIN_DIR))
        if (entry.path().filename().string().rfind("plate", 0) == 0 && entry.path().extension() == ".png")
            fs::copy_file(entry.path(), dir / entry.path().filename(), fs::copy_options::overwrite_existing);
    return program;
}

// The folder is emptied first, so a second call with the same name in one process discards what
// the first one held.
std::filesystem::path scratch(const std::string& name) {
    const auto p = std::filesystem::temp_directory_path() / ("dw-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

}  // namespace dwtest
