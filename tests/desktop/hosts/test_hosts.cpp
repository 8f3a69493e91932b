// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Screensaver hosts as their users set them up, with the program installed exactly as
// `cmake --install` puts it under /usr (into an overlay of /usr seen only by this test):
// MATE's and Xfce's screensavers run by an ordinary user, and xss-lock with the program as its notifier or
// before its locker, on a stand-in logind.
#include "desktops.hpp"
#include "run_process.hpp"
#include "scene/plate.hpp"
#include "desktop/graphics.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>

#include <array>
#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>

using namespace dwtest;
namespace fs = std::filesystem;

namespace {

const std::string BUILD_DIR = DW_BIN_DIR;
const std::string XWIN = DW_XWIN;
const std::string HACK = "/usr/libexec/xscreensaver/duskwarden";
// The hack runs under strace for its exit status; LeakSanitizer cannot run under a tracer.
const std::string NO_LEAK_CHECK = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0";

// The first process that pgrep finds with pattern and that shows itself on display ("" for
// none): tests side by side run the same programs on displays of their own.
std::string process_on(const std::string& pgrep_args, const std::string& display) {
    for (const auto& pid : shell_lines("pgrep " + pgrep_args)) {
        const std::string environ = slurp("/proc/" + pid + "/environ");
        if (environ.find(std::string("DISPLAY=") + display + '\0') != std::string::npos) return pid;
    }
    return "";
}
std::string hack_pid(const std::string& display) { return process_on("-f " + quote("^" + HACK + " --root"), display); }
char process_state(const std::string& pid) {
    const std::string stat = slurp("/proc/" + pid + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

// Follows pid with strace until it ends; status() is its exit status as strace saw it.
class ExitWatch {
public:
    ExitWatch(const std::string& pid, const fs::path& log) : log_(log) {
        tracer_ = launch({"strace", "-q", "-e", "trace=exit_group", "-o", log.string(), "-p", pid});
        // strace prints nothing when it has attached: a moment for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~ExitWatch() { stop_group(tracer_); }
    std::string status() const {
        const std::string s = slurp(log_);
        const size_t at = s.find("+++ ");
        return at == std::string::npos ? "" : s.substr(at, s.find('\n', at) - at);
    }

private:
    fs::path log_;
    pid_t tracer_ = -1;
};

// Installs the build under /usr in an overlay only this test process and its children see;
// once a process.
class InstalledUnderUsr {
public:
    static const InstalledUnderUsr& once() {
        static const InstalledUnderUsr installed(fs::path(dir_.path()));
        return installed;
    }
    bool ok() const { return why_.empty(); }
    const std::string& why_not() const { return why_; }

private:
    static inline TempDir dir_{"usr"};
    explicit InstalledUnderUsr(const fs::path& dir) {
        if (geteuid() != 0) {
            why_ = "needs root (a mount namespace, and the host run as another user)";
            return;
        }
        const fs::path upper = dir / "upper", work = dir / "work";
        fs::create_directories(upper);
        fs::create_directories(work);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("overlay", "/usr", "overlay", 0, ("lowerdir=/usr,upperdir=" + upper.string() + ",workdir=" + work.string()).c_str()) != 0) {
            why_ = std::string("cannot lay an overlay over /usr: ") + std::strerror(errno);
            return;
        }
        // Installs share the build folder (its manifest, the entries written for the prefix).
        const int lock = open((BUILD_DIR + "/.install-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        flock(lock, LOCK_EX);
        const Run r = run("cmake", {"--install", BUILD_DIR, "--prefix", "/usr"});
        close(lock);
        if (r.status != 0) why_ = "cmake --install failed: " + r.err;
    }
    std::string why_;
};

// A session of the ordinary user nobody: a home, a runtime folder and a session bus of its own.
class UserSession {
public:
    explicit UserSession(const fs::path& dir, const std::string& display) : home_(dir / "home"), runtime_(dir / "run") {
        fs::permissions(dir, fs::perms(0755));
        fs::create_directories(home_);
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms(0700));
        write_bus_config(dir / "bus.conf", runtime_ / "bus");
        if (std::system(("chown -R nobody:nogroup " + quote(home_.string()) + " " + quote(runtime_.string())).c_str()) != 0) return;
        env_ = {"HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + runtime_.string(), "DISPLAY=" + display,
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime_ / "bus").string(), "GSETTINGS_BACKEND=keyfile", NO_LEAK_CHECK};
        bus_ = launch(as_user({"dbus-daemon", "--nofork", "--config-file=" + (dir / "bus.conf").string()}));
        ok_ = eventually([&] { return fs::exists(runtime_ / "bus"); }, 10, 20);
    }
    ~UserSession() { stop_group(bus_); }
    bool ok() const { return ok_; }

    // argv run as nobody in this session's environment alone.
    std::vector<std::string> as_user(const std::vector<std::string>& argv) const {
        std::vector<std::string> all = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", "-i", "PATH=/usr/bin:/bin"};
        all.insert(all.end(), env_.begin(), env_.end());
        all.insert(all.end(), argv.begin(), argv.end());
        return all;
    }
    std::string as_user_words(const std::vector<std::string>& argv) const {
        std::string words;
        for (const auto& a : as_user(argv)) words += quote(a) + " ";
        return words;
    }
    bool run_ok(const std::vector<std::string>& argv) const { return shell_ok(as_user_words(argv)); }

private:
    fs::path home_, runtime_;
    std::vector<std::string> env_;
    pid_t bus_ = -1;
    bool ok_ = false;
};

// The scene in window at its size: the moon where the scene puts it is bright.
bool moon_bright(const std::string& display, const std::string& window, int w, int h) {
    static const dw::Graphics pg;
    static const dw::Image painting = pg.load_opaque((fs::path(DW_BIN_DIR) / "plate.png").string());
    dw::Plate plate(painting, w, h);
    dw::Image screen(w, h, true);
    plate.step(screen, 0);
    const auto m = plate.moon_screen();
    std::istringstream in(sh(display, XWIN + " pixel " + window + " " + std::to_string(int(m.mx)) + " " + std::to_string(int(m.my))));
    std::array<int, 3> c{};
    in >> c[0] >> c[1] >> c[2];
    return c[0] > 170 && c[1] > 170 && c[2] > 150;
}


// A preferences dialog runs the hack into the window it names in XSCREENSAVER_WINDOW, its
// preview pane, and the scene moves there.
void expect_preview(const std::string& display, const fs::path& dir) {
    ASSERT_TRUE(eventually([&] { return !hack_pid(display).empty(); }, 15)) << "no preview: " << slurp(dir / "prefs.log");
    std::string window;
    const std::string environ = slurp("/proc/" + hack_pid(display) + "/environ");
    for (size_t at = 0; at < environ.size();) {
        const size_t end = environ.find('\0', at);
        const std::string var = environ.substr(at, end - at);
        if (var.rfind("XSCREENSAVER_WINDOW=", 0) == 0) window = var.substr(20);
        at = end == std::string::npos ? environ.size() : end + 1;
    }
    ASSERT_FALSE(window.empty()) << "the preview names no window";
    EXPECT_TRUE(eventually([&] { return animates(display, window, dir); }, 10, 200)) << "no scene in the preview";
}

// end ends the host's run of its hack (pid): the hack goes, with status 0, and has said nothing
// into the host's log.
void expect_hack_ends_cleanly(const std::string& display, const std::string& pid, const fs::path& host_log,
                              const std::function<bool()>& end, const char* if_not) {
#ifndef __SANITIZE_ADDRESS__
    const ExitWatch watch(pid, host_log.parent_path() / "exit.log");
#else
    (void)pid;
#endif
    ASSERT_TRUE(end());
    EXPECT_TRUE(eventually([&] { return hack_pid(display).empty(); }, 10)) << if_not;
#ifndef __SANITIZE_ADDRESS__
    // Not under the sanitizers: the hosts give their hack an environment of their own, so
    // LeakSanitizer runs at the hack's exit, and it cannot run under a tracer.
    EXPECT_TRUE(eventually([&] { return !watch.status().empty(); }, 5));
    EXPECT_EQ(watch.status(), "+++ exited with 0 +++");
#endif
    EXPECT_EQ(slurp(host_log).find("duskwarden"), std::string::npos) << "the hack said something";
}

// A screensaver of MATE's family (program, run by an ordinary user on an Xvfb of its own, with
// the build installed under /usr); its messages go to NAME.log, its preferences' to prefs.log.
class OnSaverHost : public ::testing::Test {
protected:
    explicit OnSaverHost(const char* program) : program_(program), dir_(program) {}
    void SetUp() override {
        if (!shell_ok(std::string("command -v ") + program_)) GTEST_SKIP() << program_ << " not installed";
        ASSERT_TRUE(usr_.ok()) << usr_.why_not();
        ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
        session_ = std::make_unique<UserSession>(dir_.path(), x_.display());
        ASSERT_TRUE(session_->ok()) << "no session bus";
        choose_this_saver();
    }
    // Chooses this saver alone, as a user does in the host's preferences.
    virtual void choose_this_saver() = 0;
    void TearDown() override {
        if (HasFailure()) std::cerr << program_ << " said:\n" << slurp(log());
        stop_group(prefs_);
        stop_group(host_);
    }
    fs::path log() const { return dir_.path() / (std::string(program_) + ".log"); }
    bool command(const std::string& what) const { return session_->run_ok({std::string(program_) + "-command", what}); }
    void start_host(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {program_};
        argv.insert(argv.end(), args.begin(), args.end());
        host_ = launch(session_->as_user(argv), {}, log().string());
        ASSERT_TRUE(eventually([&] { return command("--query"); }, 15)) << program_ << " did not start";
        ASSERT_TRUE(command("--activate"));
        ASSERT_TRUE(eventually([&] { return !hack_pid(x_.display()).empty(); }, 10)) << program_ << " did not run the hack";
    }
    void start_preview() {
        prefs_ = launch(session_->as_user({std::string(program_) + "-preferences"}), {}, (dir_.path() / "prefs.log").string());
        expect_preview(x_.display(), dir_.path());
    }

    const char* program_;
    TempDir dir_;
    const InstalledUnderUsr& usr_ = InstalledUnderUsr::once();
    XServer x_{1280, 720};
    std::unique_ptr<UserSession> session_;
    pid_t host_ = -1, prefs_ = -1;
};

class OnMate : public OnSaverHost {
protected:
    OnMate() : OnSaverHost("mate-screensaver") {}
    void choose_this_saver() override {
        ASSERT_TRUE(session_->run_ok({"gsettings", "set", "org.mate.screensaver", "mode", "single"}));
        ASSERT_TRUE(session_->run_ok({"gsettings", "set", "org.mate.screensaver", "themes", "['screensavers-duskwarden']"}));
    }
};

TEST_F(OnMate, RunsTheSceneLocksOverItAndEndsIt) {
    start_host({"--no-daemon"});
    const std::string pid = hack_pid(x_.display());
    EXPECT_TRUE(eventually([&] { return moon_bright(x_.display(), "root", 1280, 720); }, 10, 200)) << "the scene is not on the screen";
    EXPECT_TRUE(animates(x_.display(), "root", dir_.path())) << "the scene does not move";

    // Locked, the unlock dialog comes with the next key and the hack waits stopped behind it;
    // cancelled, it goes on.
    ASSERT_TRUE(command("--lock"));
    ASSERT_TRUE(eventually([&] {
        x_.run("xdotool key shift");
        return process_state(pid) == 'T';
    }, 10, 500)) << "the hack was not paused under the unlock dialog";
    ASSERT_TRUE(shell_ok("DISPLAY=" + x_.display() + " xdotool key Escape"));
    EXPECT_TRUE(eventually([&] { return process_state(pid) != 'T'; }, 10)) << "the hack was not continued after Cancel";

    expect_hack_ends_cleanly(x_.display(), pid, log(), [&] { return command("--deactivate"); }, "the hack outlived the screensaver");
}

TEST_F(OnMate, PreviewShowsTheScene) { start_preview(); }

// Xfce's screensaver (a fork of MATE's) reads the same installed entry; chosen as a user does
// in its preferences, kept in xfconf, with locking off so that a key ends it.
class OnXfce : public OnSaverHost {
protected:
    OnXfce() : OnSaverHost("xfce4-screensaver") {}
    void choose_this_saver() override {
        // The test's session bus starts nothing on demand: the settings daemon is started here.
        const auto daemon = shell_lines("ls /usr/lib/*/xfce4/xfconf/xfconfd");
        ASSERT_FALSE(daemon.empty()) << "no xfconfd";
        xfconfd_ = launch(session_->as_user({daemon[0]}), {}, (dir_.path() / "xfconfd.log").string());
        const std::vector<std::vector<std::string>> settings = {
            {"-p", "/saver/mode", "-n", "-t", "int", "-s", "2"},
            {"-p", "/saver/themes/list", "-n", "-a", "-t", "string", "-s", "screensavers-duskwarden"},
            {"-p", "/lock/enabled", "-n", "-t", "bool", "-s", "false"},
        };
        for (const auto& setting : settings) {
            std::vector<std::string> argv = {"xfconf-query", "-c", "xfce4-screensaver"};
            argv.insert(argv.end(), setting.begin(), setting.end());
            ASSERT_TRUE(eventually([&] { return session_->run_ok(argv); }, 10)) << "xfconf-query " << setting[1];
        }
    }
    void TearDown() override {
        OnSaverHost::TearDown();
        stop_group(xfconfd_);
    }

    pid_t xfconfd_ = -1;
};

TEST_F(OnXfce, RunsTheSceneAndAKeyEndsIt) {
    // It stays in the foreground by itself (it knows no --no-daemon).
    start_host({});
    const std::string pid = hack_pid(x_.display());
    EXPECT_TRUE(eventually([&] { return moon_bright(x_.display(), "root", 1280, 720); }, 10, 200)) << "the scene is not on the screen";
    EXPECT_TRUE(animates(x_.display(), "root", dir_.path())) << "the scene does not move";
    expect_hack_ends_cleanly(x_.display(), pid, log(), [&] { return shell_ok("DISPLAY=" + x_.display() + " xdotool key a"); },
                             "a key did not end the hack");
}

TEST_F(OnXfce, PreviewShowsTheScene) { start_preview(); }

}  // namespace

namespace {

// xss-lock on Xvfb with the server's screen saver set to start after 2 s and cycle 5 s later.
class OnXssLock : public ::testing::Test {
protected:
    void SetUp() override {
        if (!shell_ok("command -v xss-lock")) GTEST_SKIP() << "xss-lock not installed";
        ASSERT_TRUE(usr_.ok()) << usr_.why_not();
        ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
        write_bus_config(dir_.path() / "system.conf", dir_.path() / "system_bus");
        system_bus_ = launch({"dbus-daemon", "--nofork", "--config-file=" + (dir_.path() / "system.conf").string()});
        ASSERT_TRUE(eventually([&] { return Bus(system_address()).ok(); }, 10, 20)) << "the system bus did not start";
        logind_ = std::make_unique<LogindStandIn>(system_address());
        ASSERT_TRUE(logind_->ok());
        ASSERT_TRUE(shell_ok("DISPLAY=" + x_.display() + " xset s 2 5"));
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "xss-lock said:\n" << slurp(dir_.path() / "xss-lock.log") << "\ntrace:\n" << slurp(dir_.path() / "trace");
        stop_group(xss_lock_);
        stop_group(system_bus_);
    }
    std::string system_address() const { return "unix:path=" + (dir_.path() / "system_bus").string(); }
    // xss-lock with args, traced with everything it starts so exit statuses can be read.
    void start(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"strace", "-f", "-q", "-e", "trace=execve,exit_group", "-o", (dir_.path() / "trace").string(), "xss-lock"};
        argv.insert(argv.end(), args.begin(), args.end());
        xss_lock_ = launch(argv,
                           // No session bus to find or start: SDL would have libdbus start one.
                           {{"DISPLAY=" + x_.display(), "DBUS_SYSTEM_BUS_ADDRESS=" + system_address(),
                             "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_.path() / "no_session_bus").string(), NO_LEAK_CHECK},
                            {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_SESSION_ID"}},
                           (dir_.path() / "xss-lock.log").string());
    }
    // How the program ended, as strace saw it ("+++ exited with 0 +++"); "" while it runs.
    std::string program_end() const {
        std::string pid;
        for (const auto& l : shell_lines("cat " + quote((dir_.path() / "trace").string())))
            if (l.find("execve(\"" + HACK + "\"") != std::string::npos || l.find("execve(\"/usr/bin/duskwarden\"") != std::string::npos)
                pid = l.substr(0, l.find(' '));
        if (pid.empty()) return "";
        for (const auto& l : shell_lines("cat " + quote((dir_.path() / "trace").string())))
            if (l.rfind(pid + " ", 0) == 0 && l.find("+++ ") != std::string::npos) return l.substr(l.find("+++ "));
        return "";
    }
    bool saver_running() const { return !process_on("-x duskwarden", x_.display()).empty(); }
    bool locker_running() const { return !process_on("-x i3lock", x_.display()).empty(); }
    // xss-lock registers as the server's external screen saver: the server draws nothing and the
    // saver's picture is what shows, moving.
    bool scene_moves() const {
        return eventually([&] { return moon_bright(x_.display(), "root", 1280, 720) && animates(x_.display(), "root", dir_.path()); }, 4, 100);
    }

    TempDir dir_{"xss"};
    const InstalledUnderUsr& usr_ = InstalledUnderUsr::once();
    XServer x_{1280, 720};
    pid_t system_bus_ = -1, xss_lock_ = -1;
    std::unique_ptr<LogindStandIn> logind_;
};

// The notifier runs while the screen saver is on; when it cycles, xss-lock ends it (SIGTERM,
// then SIGHUP) and starts the locker.
TEST_F(OnXssLock, ProgramAsTheNotifier) {
    start({"-n", "duskwarden", "--", "i3lock", "-n"});
    ASSERT_TRUE(eventually([&] { return saver_running(); }, 10)) << "the notifier did not start";
    EXPECT_TRUE(scene_moves()) << "the notifier's scene does not move";
    EXPECT_TRUE(eventually([&] { return locker_running(); }, 10)) << "no locker";
    EXPECT_TRUE(eventually([&] { return !program_end().empty(); }, 5));
    EXPECT_EQ(program_end(), "+++ exited with 0 +++");
    EXPECT_EQ(slurp(dir_.path() / "xss-lock.log").find("abnormally"), std::string::npos);
}

// Before the locker: the saver runs until a key, then the locker takes over.
TEST_F(OnXssLock, ProgramBeforeTheLocker) {
    start({"--", "sh", "-c", "duskwarden; exec i3lock -n"});
    ASSERT_TRUE(eventually([&] { return saver_running(); }, 10)) << "the saver did not start";
    EXPECT_TRUE(scene_moves()) << "the saver's scene does not move";
    // Keys until it has ended: one pressed while it still takes its place may meet no window.
    EXPECT_TRUE(eventually(
        [&] {
            x_.run("xdotool key a");
            return locker_running();
        },
        20, 500))
        << "no locker after the saver";
    EXPECT_TRUE(eventually([&] { return !program_end().empty(); }, 5));
    EXPECT_EQ(program_end(), "+++ exited with 0 +++");
}

}  // namespace
