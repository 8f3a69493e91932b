// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "settings_app/conf_file.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

// The messages the window shows from here, in the window's text domain. gettext is glibc's, so
// this file needs no toolkit; the program binds the domain to its catalogues.
#define _(text) dgettext("duskwarden", text)

namespace dwset {

// The order here is the index shared by the whole code: read_settings fills Settings::values by
// walking this list, and key_index turns a key into a position valid in both. The second string is
// the fallback, used when no file sets the key and again when a file gives it an invalid value.
const std::vector<Key> KEYS = {
    {"idle", "auto"},          {"fps", "30"},
    {"on-battery", "15"},      {"power-saver", "15"},
    {"monitors", "all"},       {"reduced-motion", "auto"},
    {"lock-command", ""},
};

namespace {

// Carriage return is among the trimmed characters, so a file with CRLF line ends parses like any
// other. Text of nothing but blanks gives an empty string.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// A line split as key, value and the inline comment after the value ("  # ..."), or nothing
// when it is blank, a comment or no "key = value" at all (bad set then).
struct Line {
    std::string key, value, comment;
};

// Cuts at the first '=', so a value may hold further ones. A line such as "= 5" sets bad and still
// returns a Line, so a caller has to look at bad before it uses the result.
std::optional<Line> split(const std::string& raw, bool& bad) {
    bad = false;
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#') return std::nullopt;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
        bad = true;
        return std::nullopt;
    }
    Line l;
    l.key = trim(line.substr(0, eq));
    std::string rest = line.substr(eq + 1);
    // A command may hold '#' itself: only the other keys take an inline comment.
    if (l.key != "lock-command") {
        // A '#' opens a comment only at the start or after a blank: " 30  # smooth" gives the
        // value "30" and the comment "# smooth", while "a#b" stays whole in the value.
        for (size_t i = 0; i < rest.size(); ++i)
            if (rest[i] == '#' && (i == 0 || rest[i - 1] == ' ' || rest[i - 1] == '\t')) {
                l.comment = rest.substr(i);
                rest.resize(i);
                break;
            }
    }
    l.value = trim(rest);
    if (l.key.empty()) bad = true;
    return l;
}

int key_index(const std::string& key) {
    for (size_t i = 0; i < KEYS.size(); ++i)
        if (key == KEYS[i].name) return int(i);
    return -1;
}

// Text after the final newline counts as a line only when it isn't empty, so "a\n" and "a" both
// give one line and with_key adds no blank line at the end on each rewrite.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

bool read_text(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

// A message: format with its %s (or %1$s, %2$s, as a translation may reorder them) filled in.
template <class... Args>
std::string message(const char* format, const Args&... args) {
    // The first call only measures and the second fills the string. Each temporary std::string
    // lives until its full call ends, so the c_str() pointers hold for that long.
    const int n = std::snprintf(nullptr, 0, format, std::string(args).c_str()...);
    if (n <= 0) return format;
    std::string out(size_t(n), '\0');
    std::snprintf(out.data(), out.size() + 1, format, std::string(args).c_str()...);
    return out;
}

// A variable set to the empty string counts as unset.
std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

}  // namespace

bool valid(const std::string& key, const std::string& value) {
    if (key == "idle") {
        if (value == "auto") return true;
        // Letting through only digits and dots keeps out signs, exponents, hex, "inf" and "nan",
        // all of which strtod would accept.
        if (value.empty() || value.find_first_not_of("0123456789.") != std::string::npos) return false;
        char* end = nullptr;
        const double m = std::strtod(value.c_str(), &end);
        // For "1.2.3" strtod stops at the second dot, so *end isn't 0 and the value is refused. A
        // digit string too long for a double becomes infinite and fails isfinite.
        return *end == 0 && std::isfinite(m) && m > 0 && m <= 1440;
    }
    if (key == "fps") {
        // Two digits at most, so atoi can't overflow.
        if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos) return false;
        const int f = std::atoi(value.c_str());
        return f >= 1 && f <= 30;
    }
    if (key == "on-battery" || key == "power-saver") return value == "full" || value == "15" || value == "blank";
    if (key == "reduced-motion") return value == "auto" || value == "on" || value == "off";
    if (key == "monitors") {
        if (value == "all" || value == "primary") return true;
        std::stringstream ss(value);
        std::string name;
        int n = 0;
        while (std::getline(ss, name, ',')) {
            name = trim(name);
            if (name.empty() || name.find_first_of(" \t#=") != std::string::npos) return false;
            ++n;
        }
        // getline yields no empty last piece for "A,", so the trailing comma is tested by itself.
        // Testing n > 0 first keeps back() off an empty string.
        return n > 0 && value.back() != ',';
    }
    // A newline would split the value over two lines of the file, and the second would be read as
    // a setting of its own.
    if (key == "lock-command") return value.find('\n') == std::string::npos;
    return false;
}

// An unknown key gives a reference to a static empty string, which stays valid after the call.
const std::string& Settings::get(const std::string& key) const {
    static const std::string none;
    const int i = key_index(key);
    return i < 0 ? none : values[size_t(i)];
}

std::string user_file() {
    const std::string home = env_or("HOME", "/");
    return env_or("XDG_CONFIG_HOME", home + "/.config") + "/duskwarden/duskwarden.conf";
}

// XDG_CONFIG_DIRS names its most important folder first, while read_settings lets later files win,
// so the list is reversed: "/a:/b" gives /b, /a, then the user's file.
std::vector<std::string> search_files() {
    std::vector<std::string> dirs;
    std::stringstream ss(env_or("XDG_CONFIG_DIRS", "/etc/xdg"));
    std::string d;
    while (std::getline(ss, d, ':'))
        if (!d.empty()) dirs.push_back(d);
    std::vector<std::string> files;
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) files.push_back(*it + "/duskwarden/duskwarden.conf");
    files.push_back(user_file());
    return files;
}

Settings read_settings(const std::vector<std::string>& files) {
    Settings s;
    for (const Key& k : KEYS) s.values.push_back(k.fallback);
    for (const std::string& file : files) {
        std::string text;
        if (!read_text(file, text)) continue;
        const auto lines = lines_of(text);
        for (size_t n = 0; n < lines.size(); ++n) {
            bool bad = false;
            const auto l = split(lines[n], bad);
            const std::string where = file + ":" + std::to_string(n + 1) + ": ";
            if (bad) {
                s.bad.push_back(where + trim(lines[n]));
                continue;
            }
            if (!l) continue;
            const int i = key_index(l->key);
            if (i < 0) {
                // Translators: a key of the settings file that the program does not know.
                s.bad.push_back(where + message(_("%s (unknown)"), l->key));
            } else if (!valid(l->key, l->value)) {
                s.bad.push_back(where + l->key);
                // An invalid value also discards what an earlier line or file set: the key returns
                // to its fallback until a later valid line.
                s.values[size_t(i)] = KEYS[size_t(i)].fallback;
            } else {
                s.values[size_t(i)] = l->value;
            }
        }
    }
    return s;
}

// Rewrites the last line holding the key, since that is the one read_settings obeys, and keeps its
// inline comment: "fps = 30  # smooth" set to 15 becomes "fps = 15  # smooth". Other lines keep
// their text and order; a key not found is appended.
std::string with_key(const std::string& text, const std::string& key, const std::string& value) {
    auto lines = lines_of(text);
    int last = -1;
    std::string comment;
    for (size_t n = 0; n < lines.size(); ++n) {
        bool bad = false;
        const auto l = split(lines[n], bad);
        if (l && l->key == key) {
            last = int(n);
            comment = l->comment;
        }
    }
    std::string line = key + " = " + value;
    if (!comment.empty()) line += "  " + comment;
    if (last >= 0) lines[size_t(last)] = line;
    else lines.push_back(line);
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

std::string cannot_write(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(path).parent_path();
    // The nearest folder that exists is where the missing ones would be made.
    while (!dir.empty() && access(dir.c_str(), F_OK) != 0) dir = dir.parent_path();
    // Asked of the file itself because the later rename needs write permission on the folder only,
    // and would replace a read-only file.
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) return message(_("%s is read-only"), path);
    if (!dir.empty() && access(dir.c_str(), W_OK) != 0) return message(_("the folder %s is read-only"), dir.string());
    return {};
}

// Returns an empty string on success, else the message to show. The new text goes to a temporary
// file that is then renamed over the old one, so a failure before the rename leaves the old file
// as it was.
std::string write_key(const std::string& path, const std::string& key, const std::string& value) {
    namespace fs = std::filesystem;
    // Translators: a value, then the key of the settings file it was meant for.
    if (!valid(key, value)) return message(_("\"%s\" is not a value for %s"), value, key);
    if (std::string why = cannot_write(path); !why.empty()) return why;
    const fs::path dir = fs::path(path).parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Translators: here and below, a file or folder, then why the system refused.
    if (ec) return message(_("cannot create %s: %s"), dir.string(), ec.message());
    std::string text;
    mode_t mode = 0644;
    struct stat st {};
    // mkstemp creates its file with mode 0600, so the old file's mode is noted here and put on the
    // new one by fchmod.
    if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    if (!read_text(path, text) && errno != ENOENT) return message(_("cannot read %s: %s"), path, std::strerror(errno));
    const std::string out = with_key(text, key, value);

    // In the same folder as the target, since rename can't cross file systems.
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) return message(_("cannot write in %s: %s"), dir.string(), std::strerror(errno));
    auto fail = [&](const char* format) {
        // The message is built first because close and unlink may change errno.
        const std::string why = message(format, path, std::strerror(errno));
        close(fd);
        unlink(tmp.c_str());
        return why;
    };
    // write may take fewer bytes than asked, so the loop goes on from done.
    for (size_t done = 0; done < out.size();) {
        const ssize_t n = write(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(_("cannot write %s: %s"));
        }
        done += size_t(n);
    }
    // The data is flushed before the rename, so that a crash can't leave the real name on a
    // half-written file.
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0) return fail(_("cannot write %s: %s"));
    // Not through fail, which would close the descriptor a second time.
    if (close(fd) != 0) {
        unlink(tmp.c_str());
        return message(_("cannot write %s: %s"), path, std::strerror(errno));
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string why = message(_("cannot replace %s: %s"), path, std::strerror(errno));
        unlink(tmp.c_str());
        return why;
    }
    // The rename itself reaches the disk with the folder.
    if (const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY); dfd >= 0) {
        // The result is ignored: the new file is already in place.
        fsync(dfd);
        close(dfd);
    }
    return {};
}

}  // namespace dwset
