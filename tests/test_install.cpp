// cmake --install into a fresh prefix: the program runs from there through both of its links,
// and the files that desktops and XScreenSaver read are where they look for them.
#include "run_process.hpp"

#include <gtest/gtest.h>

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

class Install : public ::testing::TestWithParam<Layout> {};

TEST_P(Install, RunsThroughBothLinksAndPlacesItsFiles) {
    const fs::path dir = scratch(std::string("install-") + GetParam().name);
    const std::string prefix = *GetParam().prefix ? GetParam().prefix : (dir / "prefix").string();
    const fs::path root = GetParam().destdir ? dir / "stage" / fs::path(prefix).relative_path() : fs::path(prefix);
    const auto r = run("cmake", {"--install", BUILD_DIR, "--prefix", prefix}, {},
                       GetParam().destdir ? "DESTDIR=" + quote((dir / "stage").string()) : std::string());
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    EXPECT_TRUE(fs::is_regular_file(root / "libexec/duskwarden/duskwarden"));
    EXPECT_TRUE(fs::is_regular_file(root / "libexec/duskwarden/plate.png"));
    for (const char* link : {"bin/duskwarden", "libexec/xscreensaver/duskwarden"}) {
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
    EXPECT_NE(entry.find("Exec=" + prefix + "/bin/duskwarden --root\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Categories=Screensaver;"), std::string::npos) << entry;

    EXPECT_EQ(slurp(root / "share/man/man6/duskwarden.6").rfind(".TH DUSKWARDEN 6", 0), 0u);

    // The painting lives only in the program's own folder.
    for (const auto& e : fs::recursive_directory_iterator(dir / (GetParam().destdir ? "stage" : "prefix")))
        if (e.path().filename() == "plate.png") {
            EXPECT_EQ(e.path(), root / "libexec/duskwarden/plate.png");
        }
    fs::remove_all(dir);
}

const Layout LAYOUTS[] = {
    {"prefix", "", false},
    {"staged", "/usr", true},
};

INSTANTIATE_TEST_SUITE_P(Layouts, Install, ::testing::ValuesIn(LAYOUTS), [](const auto& i) { return std::string(i.param.name); });

}  // namespace
