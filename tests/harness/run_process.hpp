// Running the built program as a person would, and reading what it leaves behind.
#pragma once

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

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs program with args in dir (empty: the current directory), environment extras first.
inline Run run(const std::string& program, const std::vector<std::string>& args, const std::string& dir = {},
               const std::string& env = {}) {
    const auto tmp = std::filesystem::temp_directory_path() / ("dw-run-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    std::vector<std::string> words;
    if (!dir.empty()) words = {"cd", quote(dir), "&&"};
    words.push_back(env);
    words.push_back(quote(program));
    for (const auto& a : args) words.push_back(quote(a));
    for (const char* redirect : {">", "2>"}) {
        words.push_back(redirect);
        words.push_back(quote((tmp / (redirect[0] == '>' ? "out" : "err")).string()));
    }
    words.push_back("< /dev/null");
    std::string cmd;
    for (const auto& w : words) cmd.append(w).append(" ");
    const int rc = std::system(cmd.c_str());
    Run r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
    r.out = slurp(tmp / "out");
    r.err = slurp(tmp / "err");
    std::filesystem::remove_all(tmp);
    return r;
}

// A copy of the built program with its painting in dir (made if missing): for a run as another
// user, who may not reach the build folder (a clone in a home folder of mode 0700), or for a
// program file the test replaces. Returns the program's path.
inline std::filesystem::path program_copy(const std::filesystem::path& dir) {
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

// A fresh, empty directory for one test.
inline std::filesystem::path scratch(const std::string& name) {
    const auto p = std::filesystem::temp_directory_path() / ("dw-" + name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

}  // namespace dwtest
