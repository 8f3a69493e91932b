// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The settings file as the settings window reads and writes it: the keys it knows, their
// checks and defaults, and a write that changes one key's line and nothing else, atomically.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dwset {

struct Key {
    const char* name;
    const char* fallback;  // the value when the file has none or a bad one
};
// Every key the window shows, in the order a new file lists them.
extern const std::vector<Key> KEYS;

// Whether value is one key may hold.
bool valid(const std::string& key, const std::string& value);

struct Settings {
    std::vector<std::string> values;  // by KEYS' order
    // One line each, "file:line: key", for lines that are not a known key with a good value.
    std::vector<std::string> bad;
    const std::string& get(const std::string& key) const;
};

// The user's file: $XDG_CONFIG_HOME/duskwarden/duskwarden.conf (~/.config by default).
std::string user_file();
// The files read, in order, each overriding the ones before it: the system defaults in
// $XDG_CONFIG_DIRS (the last folder first, so the first wins), then the user's file.
std::vector<std::string> search_files();

Settings read_settings(const std::vector<std::string>& files);

// A new text of the file: the last line that sets key rewritten to value (its inline comment
// kept), or the line appended when none does; every other line as it was.
std::string with_key(const std::string& text, const std::string& key, const std::string& value);

// Re-reads path, sets key and puts the result in place through a temporary file in the same
// folder, flushed and renamed over path (the folder made when missing). Empty on success, else
// why it failed, for the user.
std::string write_key(const std::string& path, const std::string& key, const std::string& value);

// Why path cannot be written, or empty when it can (checked without changing anything).
std::string cannot_write(const std::string& path);

}  // namespace dwset
