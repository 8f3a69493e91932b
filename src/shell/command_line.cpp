// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "shell/command_line.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace dw {

// Turns the argument list into a Command and judges the values afterwards. parse_command picks one
// mode and keeps most values as text, then apply_settings fills what the line left open from the
// settings file. idle_length, fps_cap and embed_target read that text and return either a value or
// a one-line error, while unknown_options words the warnings on its own. The functions keep no
// state between calls; what they share is constant tables of option names, which must stay in step
// with each other and with the help text when an option is added.
std::string usage_text() {
    return "Usage: duskwarden [--windowed]\n"
           "       duskwarden --capture [DIR] [WxH] [SECONDS]\n"
           "       duskwarden --root | --window-id ID\n"
           "       duskwarden --idle [MINUTES] [--then-lock COMMAND]\n"
           "       duskwarden --enable | --disable | --status\n"
           "       duskwarden --background [--output NAME]\n"
           "       duskwarden --version | --help\n"
           "\n"
           "Without options, the screensaver runs full screen on every monitor until a key, a mouse\n"
           "button, the wheel or a mouse move ends it.\n"
           "  --windowed        a 1100x640 window instead of full screen\n"
           "  --capture         render headlessly and write five PNG frames into DIR (default\n"
           "                    capture), at WxH (default 1280x720) over SECONDS (default 14)\n"
           "  --root            draw into $XSCREENSAVER_WINDOW or the root window (for XScreenSaver)\n"
           "  --window-id ID    draw into the X window ID (hex 0x... or decimal), as a preview\n"
           "  --idle MINUTES    keep running, and show the saver whenever the desktop has been idle\n"
           "                    that long (a decimal number, e.g. 10 or 0.5); without MINUTES, or\n"
           "                    with auto, the settings file's idle time, else before the desktop\n"
           "                    blanks or locks (10 minutes where it does neither)\n"
           "  --then-lock CMD   with --idle: run the command CMD (a locker) when the saver ends\n"
           "  --background      on Wayland, draw under the windows on every output (or only NAME),\n"
           "                    reading no input: a desktop's wallpaper, a locker's background\n"
           "  --fps N           at most N frames a second (1 to 30); without it the saver draws 30,\n"
           "                    or 15 while the computer runs on battery\n"
           "  --enable          start the idle watcher now and at every login, or make Duskwarden\n"
           "                    the screensaver of the desktop's own (XScreenSaver, MATE, Xfce)\n"
           "  --disable         undo what --enable did\n"
           "  --status          say whether the watcher runs, when the saver starts, where its log is\n"
           "  --version         print the version line\n"
           "  -h, --help        print this text\n"
           "Options may be written in any case, and a value after \"=\" (--idle=10); other\n"
           "arguments are ignored, with a warning for those that begin with \"-\".\n"
           "\n"
           "Settings: ~/.config/duskwarden/duskwarden.conf ($XDG_CONFIG_HOME), else\n"
           "/etc/xdg/duskwarden/duskwarden.conf ($XDG_CONFIG_DIRS): lines of key = value, # comments.\n"
           "  idle = auto | MINUTES      fps = 1..30      monitors = all | primary | NAME,NAME...\n"
           "  on-battery = full | 15 | blank      power-saver = full | 15 | blank\n"
           "  reduced-motion = auto | on | off    lock-command = COMMAND\n"
           "The command line wins over the file; a capture never reads it.\n"
           "\n"
           "The painting plate.png is read from the folder that holds the program (symbolic links\n"
           "to the program are followed).\n"
           "\n"
           "Exit status: 0 when ended by input, a signal or the host; 1 when plate.png is missing;\n"
           "2 on any other failure (no display, an unreadable painting, an unwritable folder).\n";
}

namespace {

// Works byte by byte, so a position found in the lowered text is valid in the original too;
// split_values and nearest rely on that. The cast is needed because tolower is undefined for most
// negative values, which non-ASCII bytes have where char is signed.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Empty text is refused, so "x480" has no usable width in parse_capture.
bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A side of a size, or nothing when it is zero or too large for the program to handle.
std::optional<int> side(const std::string& digits) {
    // Leading zeros are not counted: "000640" has three significant digits and gives 640.
    const auto nz = digits.find_first_not_of('0');
    if (nz == std::string::npos) return std::nullopt;
    // Nine digits make at most 999999999, which fits even a 32-bit long, so strtol cannot
    // overflow.
    if (digits.size() - nz > 9) return std::nullopt;
    const long v = std::strtol(digits.c_str(), nullptr, 10);
    // With a 32-bit int the limit is 536870911, so four times a side still fits an int; 600000000
    // passes the digit count and fails here.
    if (v > INT_MAX / 4) return std::nullopt;
    return int(v);
}

// Decimal notation: optional sign, digits with an optional point, optional exponent.
bool decimal(const std::string& s) {
    // Checked ahead of strtod, which by itself would also take "inf", "nan", "0x10", leading
    // blanks and trailing text.
    size_t i = 0, digits = 0;
    auto run = [&] {
        size_t n = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++n;
        return n;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    digits += run();
    if (i < s.size() && s[i] == '.') {
        ++i;
        digits += run();
    }
    // Digits on either side of the point will do: "5." and ".5" pass, "." and "-" do not.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (run() == 0) return false;
    }
    return i == s.size();
}

// Negative lengths pass, as only the magnitude is limited. With a 32-bit int, 35791394 seconds
// (2147483640 frames) is accepted and 35791395 is not.
std::optional<double> length(const std::string& s) {
    if (!decimal(s)) return std::nullopt;
    const double v = std::strtod(s.c_str(), nullptr);
    // A length the frame counter cannot hold is no usable length.
    if (!std::isfinite(v) || std::abs(v) * 60.0 >= double(INT_MAX)) return std::nullopt;
    return v;
}

// XScreenSaver writes its options with one dash; both spellings are taken.
const std::string WINDOW_ID[] = {"--window-id", "-window-id"};

// "--idle=10" is how many people write an option's value (in an autostart line, say): taken as
// "--idle 10", likewise for the window id, rather than ignored as an unknown argument.
std::vector<std::string> split_values(const std::vector<std::string>& args) {
    // The entries end in "=", so a plain "--idle" matches none and passes through unchanged.
    static const std::string WITH_VALUE[] = {"--idle=", "--window-id=", "-window-id=", "--fps=", "--then-lock=", "--output="};
    std::vector<std::string> out;
    for (const auto& a : args) {
        const std::string low = lower(a);
        const auto opt = std::find_if(std::begin(WITH_VALUE), std::end(WITH_VALUE), [&](const std::string& o) { return low.rfind(o, 0) == 0; });
        if (opt == std::end(WITH_VALUE)) {
            out.push_back(a);
            continue;
        }
        // The name loses its "=" and the value is everything after it, case kept:
        // "--then-lock=lock --color=000" gives "--then-lock" and "lock --color=000". "--idle="
        // gives an empty second word, which parse_command takes as no minutes.
        out.push_back(a.substr(0, opt->size() - 1));
        out.push_back(a.substr(opt->size()));
    }
    return out;
}

}  // namespace

namespace {

// The options the program knows, as a person would write them.
const char* const KNOWN[] = {"--capture", "--version", "--help", "-h",      "--windowed", "--root",   "-root",
                             "--window-id", "-window-id", "--idle", "--fps", "--then-lock", "--enable", "--disable",
                             "--status", "--background", "--output"};

// Expects a lowered word and the exact name, so "--idle=10" is not an option here.
bool is_option(const std::string& low) {
    return std::any_of(std::begin(KNOWN), std::end(KNOWN), [&](const char* k) { return low == k; });
}

}  // namespace

// Options are found wherever they stand, and the order of the if chain settles conflicts: capture
// wins over version, version over help, and so on down to the plain saver. Values are stored
// without being checked.
Command parse_command(const std::vector<std::string>& given) {
    // Options without values are matched in the line as given ("--idle=--capture" is no
    // capture); the values of --idle and --window-id may be joined to them by "=".
    std::vector<std::string> low_given;
    for (const auto& a : given) low_given.push_back(lower(a));
    auto has = [&](const char* opt) { return std::find(low_given.begin(), low_given.end(), opt) != low_given.end(); };
    // args and low keep the same length and order, so an index found in low picks the value from
    // args with its case intact, as a command or an output name needs.
    const std::vector<std::string> args = split_values(given);
    std::vector<std::string> low;
    for (const auto& a : args) low.push_back(lower(a));
    Command cmd;
    // Read before the mode is chosen, so it is kept for any mode. "--fps" as the last word stores
    // "", which fps_cap answers with an error; without the option the optional stays unset.
    if (const auto at = std::find(low.begin(), low.end(), "--fps"); at != low.end()) {
        const size_t i = size_t(at - low.begin()) + 1;
        cmd.fps = i < args.size() ? args[i] : std::string();
    }
    if (const auto at = std::find(low.begin(), low.end(), "--then-lock"); at != low.end()) {
        const size_t i = size_t(at - low.begin()) + 1;
        cmd.then_lock = i < args.size() ? args[i] : std::string();
    }
    if (has("--capture")) {
        cmd.mode = Mode::Capture;
        // Capture reads its arguments by a rule of its own, from the line as given.
        cmd.capture = parse_capture(given);
    } else if (has("--version")) {
        cmd.mode = Mode::Version;
    } else if (has("--help") || has("-h")) {
        cmd.mode = Mode::Help;
    } else if (has("--background")) {
        cmd.mode = Mode::Background;
        // Without a word after --output the name stays empty, which stands for every output.
        if (const auto at = std::find(low.begin(), low.end(), "--output"); at != low.end() && at + 1 != low.end())
            cmd.output = args[size_t(at - low.begin()) + 1];
    } else if (const auto at = std::find(low.begin(), low.end(), "--idle"); at != low.end()) {
        cmd.mode = Mode::Idle;
        const size_t i = size_t(at - low.begin()) + 1;
        cmd.idle = i < args.size() ? args[i] : std::string();
        // "--idle --then-lock swaylock": the next word is an option, not the minutes.
        if (lower(cmd.idle) == "auto" || is_option(lower(cmd.idle))) cmd.idle.clear();
        // True for "--idle", "--idle=" and "--idle auto". Text such as "ten" stays in idle with
        // the flag false, so that idle_length can refuse it.
        cmd.idle_auto = cmd.idle.empty();
    } else if (const auto at = std::find_first_of(low.begin(), low.end(), std::begin(WINDOW_ID), std::end(WINDOW_ID));
               at != low.end()) {
        cmd.mode = Mode::Embedded;
        const size_t i = size_t(at - low.begin()) + 1;
        // A missing id is stored as "", which embed_target reports as an error. --root leaves
        // window_id unset instead, and that sends embed_target to the environment variable.
        cmd.window_id = i < args.size() ? args[i] : std::string();
    } else if (has("--root") || has("-root")) {
        cmd.mode = Mode::Embedded;
    } else if (has("--enable")) {
        cmd.mode = Mode::Enable;
    } else if (has("--disable")) {
        cmd.mode = Mode::Disable;
    } else if (has("--status")) {
        cmd.mode = Mode::Status;
    } else {
        cmd.windowed = has("--windowed");
    }
    return cmd;
}

void apply_settings(Command& cmd, const Settings& settings) {
    cmd.settings = settings;
    // The flag is cleared together with setting the text, since idle_auto may be true only while
    // idle is empty.
    if (cmd.mode == Mode::Idle && cmd.idle_auto && settings.idle_minutes) {
        char buf[32];
        // 17 significant digits let strtod get back exactly the same double, and the longest such
        // text, 24 characters, fits the buffer.
        std::snprintf(buf, sizeof buf, "%.17g", *settings.idle_minutes);
        cmd.idle = buf;
        cmd.idle_auto = false;
    }
    // Tests whether the option was given, not whether it has text: a "--then-lock" without a
    // command holds "" and still keeps the file's command out.
    if (!cmd.then_lock && !settings.lock_command.empty()) cmd.then_lock = settings.lock_command;
}

namespace {

// Those whose next argument is their value.
const char* const TAKES_VALUE[] = {"--window-id", "-window-id", "--idle", "--fps", "--then-lock", "--output"};

// Edits (insertions, deletions, substitutions, swaps of neighbours) from a to b.
size_t distance(const std::string& a, const std::string& b) {
    // d[i][j] is the cost of turning the first i characters of a into the first j of b. Row and
    // column 0 are pure insertions or deletions, and must be filled before the loops read them.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // A swap costs one edit, not two substitutions: for "--idel" and "--idle" the last
            // cell becomes d[4][4] + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

bool known(const std::string& low) { return is_option(low); }

// The option the person meant, as they should write it; empty when none is near.
std::string nearest(const std::string& word) {
    const std::string low = lower(word);
    // An option run together with its value: "--idle10".
    for (const char* opt : TAKES_VALUE) {
        const std::string o = opt;
        // "--FPS20" gives "--fps 20". Without a digit right after the name, as in "--idlex", the
        // word goes on to the spelling comparison.
        if (low.size() > o.size() && low.rfind(o, 0) == 0 && std::isdigit(static_cast<unsigned char>(low[o.size()])))
            return o + " " + word.substr(o.size());
    }
    // The value part of "--idel=10" is no part of the option's name.
    const std::string name = low.substr(0, low.find('='));
    std::string best;
    // Starting at 3 allows at most two edits, so "--frobnicate" gets no suggestion. The strict
    // comparison below leaves a tie to the option listed first in KNOWN.
    size_t best_d = 3;
    for (const char* k : KNOWN) {
        const std::string kk = k;
        if (kk.size() < 3) continue;  // "-h" is near every short word
        const size_t d = distance(name, kk);
        if (d < best_d) best_d = d, best = kk;
    }
    // One dash for two (and back) is no edit a person would count.
    if (best.empty() && name.rfind("--", 0) != 0) {
        const std::string two = "-" + name;
        if (known(two)) best = two;
    }
    return best;
}

}  // namespace

// Takes the line before any splitting at "=", and deals with joined values itself.
std::vector<std::string> unknown_options(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string low = lower(args[i]);
        // What follows --capture is capture's to read.
        if (low == "--capture") break;
        // The next word is skipped whatever it looks like: "--idle -5" brings no warning here, and
        // idle_length refuses the value.
        if (std::any_of(std::begin(TAKES_VALUE), std::end(TAKES_VALUE), [&](const char* o) { return low == o; })) {
            ++i;
            continue;
        }
        if (low.size() < 2 || low[0] != '-' || known(low)) continue;
        const auto eq = low.find('=');
        // Only the part before "=" is compared. "--idle=10" is accepted, while "--windowed=1" is
        // reported because --windowed takes no value.
        if (eq != std::string::npos &&
            std::any_of(std::begin(TAKES_VALUE), std::end(TAKES_VALUE), [&](const char* o) { return low.compare(0, eq, o) == 0; }))
            continue;
        const std::string near = nearest(args[i]);
        out.push_back("duskwarden: unknown option \"" + args[i] + "\"" + (near.empty() ? "" : "; did you mean " + near + "?"));
    }
    return out;
}

std::optional<unsigned long> parse_window_id(const std::string& text) {
    std::string digits = lower(text);
    int base = 10;
    // The base is set from the prefix alone, so a leading zero does not mean octal: "010" is ten.
    if (digits.rfind("0x", 0) == 0) {
        digits.erase(0, 2);
        base = 16;
    }
    const char* allowed = base == 16 ? "0123456789abcdef" : "0123456789";
    // Needed before strtoull, which would also accept a sign, leading blanks or a second "0x". A
    // bare "0x" is empty by now and fails too.
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) return std::nullopt;
    const auto nz = digits.find_first_not_of('0');
    // Zero is refused because embed_target uses 0 for the root window. The digit limits, counted
    // without leading zeros, keep strtoull from overflowing.
    if (nz == std::string::npos || digits.size() - nz > (base == 16 ? 8u : 10u)) return std::nullopt;
    const unsigned long long v = std::strtoull(digits.c_str(), nullptr, base);
    // X resource ids are 29-bit.
    if (v > 0x1fffffffULL) return std::nullopt;
    return static_cast<unsigned long>(v);
}

EmbedTarget embed_target(const Command& cmd, const char* xscreensaver_window) {
    // An id on the command line decides alone: when it is bad, the environment variable is not
    // tried instead.
    if (cmd.window_id) {
        if (cmd.window_id->empty()) return {0, "--window-id needs a window id (hex 0x... or decimal)"};
        if (const auto id = parse_window_id(*cmd.window_id)) return {*id, {}};
        return {0, "invalid window id \"" + *cmd.window_id + "\" (hex 0x... or decimal)"};
    }
    if (!xscreensaver_window || !*xscreensaver_window) return {0, {}};
    if (const auto id = parse_window_id(xscreensaver_window)) return {*id, {}};
    return {0, "invalid window id \"" + std::string(xscreensaver_window) + "\" in XSCREENSAVER_WINDOW"};
}

IdleLength idle_length(const std::string& text) {
    static const char* const HINT = " (minutes, e.g. --idle 10)";
    if (text.empty()) return {0, "--idle needs a number of minutes (e.g. --idle 10)"};
    // A week at most: the desktops count idle milliseconds in 32 bits.
    if (decimal(text)) {
        const double v = std::strtod(text.c_str(), nullptr);
        // The lower bound is one millisecond, which also refuses zero and negative numbers. The
        // upper is 10080 minutes, or 604800000 ms, well below 4294967296. "1e999" becomes infinity
        // and is refused.
        if (std::isfinite(v) && v * 60000.0 >= 1.0 && v <= 7 * 24 * 60) return {v, {}};
    }
    return {0, "invalid idle time \"" + text + "\"" + HINT};
}

FpsCap fps_cap(const std::string& text) {
    static const std::string RANGE = " (a whole number of frames a second from 1 to 30)";
    if (text.empty()) return {0, "--fps needs a number" + RANGE};
    if (all_digits(text)) {
        const auto nz = text.find_first_not_of('0');
        // "030" counts as 30, and "0" has no nonzero digit. At most two digits reach stoi, which
        // would throw on a number too large for int.
        if (nz != std::string::npos && text.size() - nz <= 2) {
            const int v = std::stoi(text.substr(nz));
            if (v >= 1 && v <= FPS) return {v, {}};
        }
    }
    return {0, "invalid frame rate \"" + text + "\"" + RANGE};
}


// The word after --capture is the folder whatever it looks like, so "--capture 640x480" names a
// folder. Sizes and lengths may follow in any order; a later usable one replaces an earlier, and
// unusable words change nothing.
CaptureArgs parse_capture(const std::vector<std::string>& args) {
    CaptureArgs ca;
    size_t i = 0;
    while (i < args.size() && lower(args[i]) != "--capture") ++i;
    if (i >= args.size()) return ca;
    if (i + 1 >= args.size()) return ca;
    ca.out_dir = args[i + 1];
    for (size_t k = i + 2; k < args.size(); ++k) {
        const std::string& a = args[k];
        const auto x = a.find('x');
        // Words of digits and "x" are not tried as a length. "640x480x2" leaves "480x2" as the
        // height and is dropped.
        if (x != std::string::npos && a.find_first_not_of("0123456789x") == std::string::npos && a.size() > 1) {
            // A size; only two digit runs joined by one "x" are usable.
            const std::string ws = a.substr(0, x), hs = a.substr(x + 1);
            if (all_digits(ws) && all_digits(hs)) {
                const auto w = side(ws), h = side(hs);
                // Both sides change or neither does: "0x480" keeps the size as it was.
                if (w && h) {
                    ca.w = *w;
                    ca.h = *h;
                }
            }
        } else if (const auto v = length(a)) {
            ca.seconds = *v;
        }
    }
    return ca;
}






}  // namespace dw
