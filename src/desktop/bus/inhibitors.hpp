// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Idle inhibitors held over the session bus: video players, presentations and browsers ask
// org.freedesktop.ScreenSaver.Inhibit not to start a screen saver while they play. Where the
// desktop serves that name itself, GNOME's session manager or KDE's PowerDevil is asked where
// it keeps the count, and the calls made to the desktop are followed besides (KWin's locker
// tells nobody of its own); where nobody serves it, this watcher does. The same connection holds the bus name that keeps
// a session to one watcher. A bus that goes away takes its inhibitors with it: the connection
// is made again once the bus is back.
#pragma once

#include "desktop/bus/inhibit_calls.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct sd_bus;
struct sd_bus_slot;

namespace dw {

// The bus name one idle watcher per session holds.
inline constexpr const char* WATCHER_NAME = "org.duskwarden.IdleWatcher";

// The next cookie to hand out, from a counter value: never 0, never one still held.
uint32_t next_free_cookie(const std::map<uint32_t, std::string>& held, uint32_t from);

class Inhibitors {
public:
    // Never fails: without a session bus there is no inhibitor to honour.
    Inhibitors();
    ~Inhibitors();
    Inhibitors(const Inhibitors&) = delete;
    Inhibitors& operator=(const Inhibitors&) = delete;

    // True when another watcher already holds this session's watcher name.
    bool another_watcher() const { return another_watcher_; }
    // True while a program holds an inhibitor.
    bool held();
    // Where inhibitors are read from, for the watcher's line: ", honouring …" or why not.
    std::string summary() const;

    // For the watcher's poll: the bus descriptor (-1 without a bus), its events, and how long
    // to wait at most; waiting: the watcher waits for an inhibitor to go.
    int fd() const;
    short events() const;
    // Where the desktop serves the name: the connection that follows the calls made to it.
    int calls_fd() const { return calls_ ? calls_->fd() : -1; }
    short calls_events() const { return calls_ ? calls_->events() : 0; }
    int timeout_ms(bool waiting) const;
    void process();

private:
    friend struct ScreenSaverService;  // the bus handlers

    void connect();
    void disconnect();
    void follow_calls();

    sd_bus* bus_ = nullptr;
    bool had_bus_ = false;        // a session bus was there once: one that goes is waited for
    double retry_at_ = 0;         // monotonic seconds of the next try to reach a lost bus
    bool another_watcher_ = false;
    bool serving_ = false;        // this process owns org.freedesktop.ScreenSaver
    bool gnome_session_ = false;  // GNOME's session manager keeps the inhibitors
    bool policy_agent_ = false;   // KDE's PowerDevil keeps them
    std::unique_ptr<InhibitCalls> calls_;  // the calls to the desktop's own service, followed
    sd_bus_slot* slots_[3] = {};
    uint32_t next_cookie_ = 1;
    std::map<uint32_t, std::string> cookies_;  // cookie -> the unique bus name that holds it
};

}  // namespace dw
