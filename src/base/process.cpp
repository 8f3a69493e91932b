// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "base/process.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace dw {

// Thin wrappers over std::filesystem and the steady clock, using the error_code overloads so that
// a file system error comes back as an empty string, false or a reason.
std::string program_path() {
    std::error_code ec;
    const fs::path exe = fs::canonical("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

std::string program_dir() {
    const std::string exe = program_path();
    return exe.empty() ? exe : fs::path(exe).parent_path().string();
}

bool path_exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

std::string path_join(const std::string& dir, const std::string& name) {
    // An absolute name replaces dir altogether, as the path operator / does.
    return (fs::path(dir) / name).string();
}

std::string make_dirs(const std::string& dir) {
    std::error_code ec;
    // A directory that already exists is no error here, so repeated calls succeed.
    fs::create_directories(dir, ec);
    if (ec) return ec.message();
    if (!fs::is_directory(dir, ec)) return "not a directory";
    return {};
}

double monotonic_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace dw
