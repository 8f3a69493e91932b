// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// A capture's progress line: on standard error when it is a terminal (a pseudo-terminal made
// by script(1)), never on standard output, and nothing at all when standard error is a file.
#include "run_process.hpp"

#include <gtest/gtest.h>

using namespace dwtest;

namespace {

const std::string PROGRAM = DW_PROGRAM;
// Large enough that the capture outlasts the line's first quarter second on a fast machine.
const std::vector<std::string> ARGS = {"3840x2160", "4"};
const std::string SAVED = "saved frame_2.5s.png\nsaved frame_end.png\n";

TEST(CaptureProgress, UpdatesOneLineOnATerminal) {
    const auto dir = scratch("progress-tty");
    std::string cmd = quote(PROGRAM) + " --capture " + quote((dir / "shots").string());
    for (const auto& a : ARGS) cmd += " " + a;
    cmd += " > " + quote((dir / "out").string());
    // script gives the program a terminal for standard error and copies what it shows.
    const auto r = run("script", {"-qec", cmd, "/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir / "out"), SAVED);
    const std::string& shown = r.out;
    EXPECT_NE(shown.find("\rframe "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" of 240 \u00b7 "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" fps \u00b7 "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" s left\033[K"), std::string::npos) << shown;
    // The line is wiped at the end, and it never starts a new line of its own.
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
}

TEST(CaptureProgress, NothingWhenStandardErrorIsNotATerminal) {
    const auto dir = scratch("progress-file");
    std::vector<std::string> args = {"--capture", (dir / "shots").string()};
    args.insert(args.end(), ARGS.begin(), ARGS.end());
    const auto r = run(PROGRAM, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, SAVED);
    EXPECT_EQ(r.err, "");
}

}  // namespace
