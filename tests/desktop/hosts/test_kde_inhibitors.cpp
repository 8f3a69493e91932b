// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// KDE Plasma: KWin's screen locker serves org.freedesktop.ScreenSaver and hands each inhibitor
// to PowerDevil's policy agent, the one place a Plasma session keeps them. The idle watcher asks
// the agent, so a film that was already playing when the watcher started keeps the saver away
// too, until the player lets go. KWin 5.27 with its locker on, and the agent stood in for on
// the session bus, keeping count of what KWin hands it.
#include "desktops.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <map>
#include <thread>

using namespace dwtest;

namespace {

constexpr const char* AGENT = "org.kde.Solid.PowerManagement.PolicyAgent";

class PolicyAgentStandIn {
public:
    explicit PolicyAgentStandIn(const std::string& address) : server_(address) {
        static const sd_bus_vtable VTABLE[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("AddInhibition", "uss", "u", &PolicyAgentStandIn::add, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("ReleaseInhibition", "u", "", &PolicyAgentStandIn::release, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("HasInhibition", "u", "b", &PolicyAgentStandIn::has, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        ok_ = server_.ok() &&
              sd_bus_add_object_vtable(server_.get(), nullptr, "/org/kde/Solid/PowerManagement/PolicyAgent", AGENT, VTABLE, this) >= 0 &&
              sd_bus_request_name(server_.get(), AGENT, 0) >= 0;
        server_.serve();
    }
    bool ok() const { return ok_; }
    std::atomic<int> added{0}, asked{0};

private:
    static int add(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* me = static_cast<PolicyAgentStandIn*>(self);
        uint32_t types = 0;
        if (int r = sd_bus_message_read(m, "u", &types); r < 0) return r;
        std::lock_guard<std::mutex> lock(me->mutex_);
        const uint32_t cookie = ++me->next_;
        me->held_[cookie] = types;
        ++me->added;
        return sd_bus_reply_method_return(m, "u", cookie);
    }
    static int release(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* me = static_cast<PolicyAgentStandIn*>(self);
        uint32_t cookie = 0;
        if (int r = sd_bus_message_read(m, "u", &cookie); r < 0) return r;
        std::lock_guard<std::mutex> lock(me->mutex_);
        me->held_.erase(cookie);
        return sd_bus_reply_method_return(m, "");
    }
    static int has(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* me = static_cast<PolicyAgentStandIn*>(self);
        uint32_t types = 0;
        if (int r = sd_bus_message_read(m, "u", &types); r < 0) return r;
        ++me->asked;
        std::lock_guard<std::mutex> lock(me->mutex_);
        bool any = false;
        for (const auto& [cookie, t] : me->held_) any = any || (t & types);
        return sd_bus_reply_method_return(m, "b", int(any));
    }

    bool ok_ = false;
    std::mutex mutex_;
    uint32_t next_ = 0;
    std::map<uint32_t, uint32_t> held_;  // cookie -> kinds
    BusServer server_;
};

TEST(InhibitorsOnKde, AFilmPlayingBeforeTheWatcherKeepsTheSaverAway) {
    KWinDesktop kwin(true);
    ASSERT_TRUE(kwin.ok()) << kwin.why_not();
    PolicyAgentStandIn agent(kwin.address());
    ASSERT_TRUE(agent.ok());
    // The player holds its inhibitor with KWin before the watcher starts.
    Desktop::Hold film = kwin.inhibit();
    ASSERT_TRUE(film) << "could not take the inhibitor";
    ASSERT_TRUE(eventually([&] { return agent.added > 0; }, 5)) << "KWin did not hand the inhibitor to PowerDevil's agent";
    TempDir dir("kde-inhibit");
    SaverProcess watcher;
    ASSERT_TRUE(kwin.key());
    watcher.start(kwin.session_env(), dir.path(), {"--idle", "0.05"});
    EXPECT_TRUE(eventually([&] { return watcher.messages().find(", honouring inhibitors (asking PowerDevil, and following the calls to the "
                                                                "desktop's org.freedesktop.ScreenSaver);") != std::string::npos; },
                           5))
        << watcher.messages();
    std::this_thread::sleep_for(std::chrono::seconds(3 + 4));
    EXPECT_TRUE(children(watcher.pid()).empty()) << "the saver started over the film; " << watcher.messages();
    EXPECT_GT(agent.asked, 0);
    // The player quits: KWin releases its inhibitor with the agent, and the saver comes.
    film.reset();
    EXPECT_TRUE(eventually([&] { return children(watcher.pid()).size() == 1; }, 3 + 12)) << "no saver once the film ended; " << watcher.messages();
    kill(watcher.pid(), SIGTERM);
    EXPECT_EQ(watcher.wait(10), 0) << watcher.messages();
}

}  // namespace
