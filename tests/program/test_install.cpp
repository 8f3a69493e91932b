// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// cmake --install into a fresh prefix: the program runs from there through both of its links,
// the files that desktops and XScreenSaver read are where they look for them, and removing what
// install_manifest.txt lists takes every file away again.
#include "run_process.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <gtest/gtest.h>

#include <set>

using namespace dwtest;
namespace fs = std::filesystem;

namespace {

const std::string BUILD_DIR = DW_BIN_DIR;

struct Layout {
    const char* name;
    const char* prefix;  // empty: the scratch folder itself
    bool destdir;        // staged under DESTDIR, as a package build does
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class Install : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        dir = scratch(std::string("install-") + GetParam().name + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        prefix = *GetParam().prefix ? GetParam().prefix : (dir / "prefix").string();
        top = dir / (GetParam().destdir ? "stage" : "prefix");
        root = GetParam().destdir ? top / fs::path(prefix).relative_path() : fs::path(prefix);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Installs into the scratch folder and keeps a copy of the manifest. Installs share the
    // build folder (its manifest, the desktop entry written for the prefix), so they take turns.
    void install() {
        const int lock = open((BUILD_DIR + "/.install-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        const auto r = run("cmake", {"--install", BUILD_DIR, "--prefix", prefix}, {},
                           GetParam().destdir ? "DESTDIR=" + quote((dir / "stage").string()) : std::string());
        fs::copy_file(BUILD_DIR + "/install_manifest.txt", dir / "install_manifest.txt");
        close(lock);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }

    fs::path dir, top, root;
    std::string prefix;
};

TEST_P(Install, RunsThroughBothLinksAndPlacesItsFiles) {
    ASSERT_NO_FATAL_FAILURE(install());

    EXPECT_TRUE(fs::is_regular_file(root / "libexec/duskwarden/duskwarden"));
    // The paintings are architecture-independent data, linked to from beside the program.
    for (const char* name : {"plate.png", "plate@2x.png"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::is_regular_file(root / "share/duskwarden" / name));
        ASSERT_TRUE(fs::is_symlink(root / "libexec/duskwarden" / name));
        EXPECT_TRUE(fs::read_symlink(root / "libexec/duskwarden" / name).is_relative());
        EXPECT_TRUE(fs::equivalent(root / "libexec/duskwarden" / name, root / "share/duskwarden" / name));
    }
    // bin/, XScreenSaver's hack folder and the one xsecurelock's saver_xscreensaver reads.
    for (const char* link : {"bin/duskwarden", "libexec/xscreensaver/duskwarden", "lib/xscreensaver/duskwarden"}) {
        SCOPED_TRACE(link);
        ASSERT_TRUE(fs::is_symlink(root / link));
        // Relative, so a staged tree still works once it is moved to its prefix.
        EXPECT_TRUE(fs::read_symlink(root / link).is_relative());
        EXPECT_TRUE(fs::equivalent(root / link, root / "libexec/duskwarden/duskwarden"));

        const auto version = run((root / link).string(), {"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, "Duskwarden 1.0 \u2014 Brackenlow\n");

        const fs::path shots = dir / "shots";
        fs::remove_all(shots);
        const auto capture = run((root / link).string(), {"--capture", shots.string(), "160x120", "2.6"});
        EXPECT_EQ(capture.status, 0) << capture.err;
        EXPECT_EQ(capture.out, "saved frame_2.5s.png\nsaved frame_end.png\n");
        EXPECT_TRUE(fs::exists(shots / "frame_2.5s.png"));
        EXPECT_TRUE(fs::exists(shots / "frame_end.png"));
    }

    const std::string xml = slurp(root / "share/xscreensaver/config/duskwarden.xml");
    EXPECT_NE(xml.find("<screensaver name=\"duskwarden\" _label=\"Duskwarden\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<command arg=\"--root\"/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<_description>"), std::string::npos) << xml;

    const std::string entry = slurp(root / "share/applications/screensavers/duskwarden.desktop");
    // MATE's and Xfce's savers run only what lies in the hack folder.
    EXPECT_NE(entry.find("\nExec=" + prefix + "/libexec/xscreensaver/duskwarden --root\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nTryExec=" + prefix + "/libexec/xscreensaver/duskwarden\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Categories=Screensaver;"), std::string::npos) << entry;
    // Listed by MATE's saver, which reads that folder, and kept out of every application menu.
    EXPECT_NE(entry.find("\nOnlyShowIn=MATE;\n"), std::string::npos) << entry;

    // The title line first, after any comment lines.
    const std::string page = slurp(root / "share/man/man6/duskwarden.6");
    size_t title = 0;
    while (page.compare(title, 3, ".\\\"") == 0 && page.find('\n', title) != std::string::npos) title = page.find('\n', title) + 1;
    EXPECT_EQ(page.compare(title, 16, ".TH DUSKWARDEN 6"), 0) << page.substr(0, 200);

    // The idle watcher with the session: the autostart entry a user copies, and the user unit.
    const std::string autostart = slurp(root / "share/duskwarden/autostart/duskwarden-idle.desktop");
    EXPECT_NE(autostart.find("\nExec=" + prefix + "/bin/duskwarden --idle\n"), std::string::npos) << autostart;
    const std::string unit = slurp(root / "lib/systemd/user/duskwarden-idle.service");
    EXPECT_NE(unit.find("\nExecStart=" + prefix + "/bin/duskwarden --idle\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nWantedBy=graphical-session.target\n"), std::string::npos) << unit;
    // A watcher that fails at once (no desktop) is restarted a few times, then given up: the
    // restarts within the limit's interval must reach its burst.
    auto setting = [&](const std::string& key) {
        const size_t at = unit.find("\n" + key + "=");
        return at == std::string::npos ? -1 : std::atoi(unit.c_str() + at + key.size() + 2);
    };
    EXPECT_NE(unit.find("\nRestart=on-failure\n"), std::string::npos) << unit;
    EXPECT_GT(setting("StartLimitBurst"), 0) << unit;
    EXPECT_LT(setting("StartLimitBurst") * setting("RestartSec"), setting("StartLimitIntervalSec")) << unit;
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") == 0) {
        // The program need not be at its final place for the check: the unit is checked as written.
        const auto r = run("systemd-analyze", {"--user", "--man=no", "verify", (root / "lib/systemd/user/duskwarden-idle.service").string()});
        EXPECT_EQ(r.err.find("Unknown key"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Unknown section"), std::string::npos) << r.err;
    }
    for (const char* dir : {"etc", "share/autostart"}) EXPECT_FALSE(fs::exists(top / dir)) << "started for every user: " << dir;

    // The paintings are stored once, in the data folder; the program's folder holds links.
    for (const auto& e : fs::recursive_directory_iterator(top))
        for (const char* name : {"plate.png", "plate@2x.png"})
            if (e.path().filename() == name && !e.is_symlink()) {
                EXPECT_EQ(e.path(), root / "share/duskwarden" / name);
            }
}

// Everything but folders under the install tree, links included (not followed).
std::set<std::string> files_under(const fs::path& top) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(top))
        if (!e.is_directory() || e.is_symlink()) files.insert(e.path().string());
    return files;
}

TEST_P(Install, ManifestListsEveryFileAndRemovingThemLeavesOnlyEmptyFolders) {
    ASSERT_NO_FATAL_FAILURE(install());
    // The manifest names files where they will be used, without DESTDIR.
    const std::string stage = GetParam().destdir ? (dir / "stage").string() : std::string();
    std::set<std::string> listed;
    std::istringstream manifest(slurp(dir / "install_manifest.txt"));
    for (std::string line; std::getline(manifest, line);) listed.insert(stage + line);
    // Nothing outside the scratch folder is ever handed to rm below.
    ASSERT_EQ(listed, files_under(top));
    // The ones made apart from the build's own outputs.
    for (const char* made : {"bin/duskwarden", "libexec/xscreensaver/duskwarden", "lib/xscreensaver/duskwarden",
                             "libexec/duskwarden/plate.png", "libexec/duskwarden/plate@2x.png",
                             "share/applications/screensavers/duskwarden.desktop", "share/duskwarden/autostart/duskwarden-idle.desktop",
                             "lib/systemd/user/duskwarden-idle.service"})
        EXPECT_EQ(listed.count((root / made).string()), 1u) << made;

    // The README's removal line (a staged tree puts DESTDIR in front of each name first).
    const std::string removal = GetParam().destdir ? "sed 's|^|" + stage + "|' install_manifest.txt | xargs rm"
                                                   : "xargs rm < install_manifest.txt";
    const auto r = run("sh", {"-c", removal}, dir.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files_under(top), std::set<std::string>{});
    EXPECT_TRUE(fs::is_directory(root / "bin"));
}

const Layout LAYOUTS[] = {
    {"prefix", "", false},
    {"staged", "/usr", true},
};

INSTANTIATE_TEST_SUITE_P(Layouts, Install, ::testing::ValuesIn(LAYOUTS), [](const auto& i) { return std::string(i.param.name); });

}  // namespace
