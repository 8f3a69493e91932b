// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "shell/xscreensaver_file.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace dw {
namespace {

// Both indices mean something only while found is true, and inserting or erasing a line above the
// block makes them stale, so edits that may shift lines come after the block's last use.
struct Block {
    size_t first = 0, last = 0;  // line indices, inclusive
    bool found = false;
};

// A final newline yields no extra empty line, and empty text yields no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Each line gets a newline, so text that lacked a final one gains it on the way through lines_of
// and back.
std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Backslashes pair up as escapes, so only an odd run at the end continues the line: "\n\" ends in
// a run of one and continues, "\\" is an escaped backslash and does not.
bool ends_continued(const std::string& l) {
    size_t n = 0;
    for (auto it = l.rbegin(); it != l.rend() && *it == '\\'; ++it) ++n;
    return n % 2 == 1;
}

// The resource's lines: name as written at the start of a line ("programs:" or "*programs:").
Block find_resource(const std::vector<std::string>& lines, const std::string& name) {
    Block b;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto start = lines[i].find_first_not_of(" \t");
        // Callers pass the name with its colon, so "mode:" cannot match a longer name that merely
        // starts with "mode". The first match wins.
        if (start == std::string::npos || lines[i].compare(start, name.size(), name) != 0) continue;
        b.first = b.last = i;
        b.found = true;
        while (ends_continued(lines[b.last]) && b.last + 1 < lines.size()) ++b.last;
        return b;
    }
    return b;
}

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
    // A blank string has to leave here, since substr throws when given npos as its start.
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// A one-line resource's line as written, "" when absent.
std::string resource_line(const std::vector<std::string>& lines, const std::string& name) {
    const Block b = find_resource(lines, name + ":");
    return b.found ? lines[b.first] : std::string();
}

// Puts back the line resource_line gave.
void restore_resource(std::vector<std::string>& lines, const std::string& name, const std::string& line) {
    const Block b = find_resource(lines, name + ":");
    if (!b.found) {
        // At the top of the file the line cannot land inside a continued list.
        if (!line.empty()) lines.insert(lines.begin(), line);
    } else if (line.empty()) {
        lines.erase(lines.begin() + long(b.first));
    } else {
        lines[b.first] = line;
    }
}

void set_resource(std::vector<std::string>& lines, const std::string& name, const std::string& value) {
    const Block b = find_resource(lines, name + ":");
    if (!b.found) {
        // This moves every later line down by one, so a Block found earlier no longer fits.
        lines.insert(lines.begin(), name + ":\t\t" + value);
        return;
    }
    lines[b.first] = name + ":\t\t" + value;
}

// An entry is "-" (left out of random mode), a visual ("GL:"), a "quoted name", then the command.
bool is_duskwarden_entry(std::string entry) {
    entry = trim(entry);
    if (!entry.empty() && entry[0] == '-') entry = trim(entry.substr(1));
    // A colon marks a visual only when it comes before any blank or quote: "GL: duskwarden" loses
    // its prefix, while "duskwarden --at 10:30" is left whole.
    if (const auto colon = entry.find(':'); colon != std::string::npos && entry.find_first_of(" \t\"") > colon) entry = trim(entry.substr(colon + 1));
    if (!entry.empty() && entry[0] == '"') {
        const auto close = entry.find('"', 1);
        entry = close == std::string::npos ? std::string() : trim(entry.substr(close + 1));
    }
    const std::string word = entry.substr(0, entry.find_first_of(" \t"));
    // Only the file name counts, so "/usr/bin/duskwarden --x" matches whatever its directory, and
    // "duskwarden-old" does not.
    return fs::path(word).filename() == "duskwarden";
}


// The list's line for command.
std::string entry_line(const std::string& command) { return "\t\t\t\t" + command + "\t\t\t\t    \\n\\"; }

}  // namespace

std::vector<std::string> xscreensaver_programs(const std::string& text) {
    const auto lines = lines_of(text);
    Block b = find_resource(lines, "programs:");
    if (!b.found) b = find_resource(lines, "*programs:");
    std::vector<std::string> out;
    if (!b.found) return out;
    std::string value;
    for (size_t i = b.first; i <= b.last; ++i) {
        std::string l = i == b.first ? lines[i].substr(lines[i].find(':') + 1) : lines[i];
        // Only the continuing backslash goes; the "\n" before it stays in value as the separator
        // between entries.
        if (ends_continued(l)) l.pop_back();
        value += l;
    }
    // The separator is two characters, a backslash and an n. For "a\nb" (four characters) the
    // first pass takes "a" and moves to 3, the second takes "b" up to 4 and moves to 6, which ends
    // the loop. Blank pieces are dropped, so a trailing separator adds no entry.
    for (size_t at = 0; at <= value.size();) {
        const size_t end = std::min(value.find("\\n", at), value.size());
        if (const std::string e = trim(value.substr(at, end - at)); !e.empty()) out.push_back(e);
        at = end + 2;
    }
    return out;
}

std::string xscreensaver_with_duskwarden(const std::string& text, const std::string& defaults, const std::string& command,
                                         std::string& old_mode, std::string& old_selected) {
    std::vector<std::string> lines = lines_of(text);
    // Both lines are read before set_resource overwrites them below, so that
    // xscreensaver_without_duskwarden can put them back.
    old_mode = resource_line(lines, "mode");
    old_selected = resource_line(lines, "selected");
    Block b = find_resource(lines, "programs:");
    if (!b.found) {
        // The list starts as the system's: a file of its own would otherwise hide every other hack.
        const auto sys = lines_of(defaults);
        const Block d = find_resource(sys, "*programs:");
        if (!lines.empty() && !lines.back().empty()) lines.push_back("");
        if (d.found) {
            for (size_t i = d.first; i <= d.last; ++i) {
                std::string l = sys[i];
                // The system's list is named "*programs:"; the copy takes the plain name, which
                // the search after this looks for.
                if (i == d.first) l = "programs:" + l.substr(l.find(':') + 1);
                lines.push_back(l);
            }
        } else {
            lines.push_back("programs:");
        }
        b = find_resource(lines, "programs:");
    }
    const auto programs = xscreensaver_programs(join(lines));
    if (std::none_of(programs.begin(), programs.end(), is_duskwarden_entry)) {
        std::string& head = lines[b.first];
        const size_t colon = head.find(':');
        if (ends_continued(head)) {
            // The name's line already continues, so the new line can follow it directly, and its
            // own trailing backslash leads on to the rest of the list.
            lines.insert(lines.begin() + long(b.first) + 1, entry_line(command));
        } else {
            // The list's first entry on the name's own line: it moves to a line of its own.
            const std::string rest = trim(head.substr(colon + 1));
            // "programs: foo" becomes three lines: the name with a backslash, the new entry, then
            // "foo", which has no backslash and so ends the list. head refers into lines, so it is
            // changed before the insert.
            head = head.substr(0, colon + 1) + "\t\\";
            std::vector<std::string> add{entry_line(command)};
            if (!rest.empty()) add.push_back("\t\t\t\t" + rest);
            lines.insert(lines.begin() + long(b.first) + 1, add.begin(), add.end());
        }
    }
    // Chosen: the first entry, alone.
    size_t index = 0;
    // The list is read again because the entry's place is not fixed: one that was there already
    // may stand anywhere. With entries a, duskwarden, b, selected becomes 1.
    const auto now = xscreensaver_programs(join(lines));
    for (size_t i = 0; i < now.size(); ++i)
        if (is_duskwarden_entry(now[i])) {
            index = i;
            break;
        }
    set_resource(lines, "mode", "one");
    set_resource(lines, "selected", std::to_string(index));
    return join(lines);
}

std::string xscreensaver_without_duskwarden(const std::string& text, const std::string& old_mode, const std::string& old_selected) {
    std::vector<std::string> lines = lines_of(text);
    const Block b = find_resource(lines, "programs:");
    if (b.found) {
        // Going backwards, an erase shifts only lines already visited. The loop stops short of
        // b.first, which carries the resource's name and has to stay.
        for (size_t i = b.last; i > b.first; --i) {
            std::string l = lines[i];
            if (ends_continued(l)) l.pop_back();
            // A line is judged by its text before the first separator, after its continuing
            // backslash is taken off the copy.
            const auto cut = l.find("\\n");
            if (!is_duskwarden_entry(cut == std::string::npos ? l : l.substr(0, cut))) continue;
            // The list's last line carries no backslash: the one before becomes the last.
            if (i == b.last && !ends_continued(lines[i]) && i - 1 > b.first && ends_continued(lines[i - 1])) lines[i - 1].pop_back();
            lines.erase(lines.begin() + long(i));
        }
    }
    // Done after the loop, because putting a line back can insert or erase above the list and
    // shift b's indices.
    restore_resource(lines, "mode", old_mode);
    restore_resource(lines, "selected", old_selected);
    return join(lines);
}

}  // namespace dw
