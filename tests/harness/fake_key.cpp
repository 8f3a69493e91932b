// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Presses and releases one key through KWin's fake-input protocol, as a test's stand-in for a
// person at the keyboard. Exit status 0 when the compositor took the key.
#include "fake-input-client-protocol.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>

namespace {

org_kde_kwin_fake_input* g_input = nullptr;

void global(void*, wl_registry* r, uint32_t id, const char* iface, uint32_t version) {
    if (!std::strcmp(iface, org_kde_kwin_fake_input_interface.name) && version >= 4)
        g_input = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(r, id, &org_kde_kwin_fake_input_interface, 4));
}
void global_remove(void*, wl_registry*, uint32_t) {}

}  // namespace

int main() {
    wl_display* d = wl_display_connect(nullptr);
    if (!d) {
        std::fprintf(stderr, "fake_key: no compositor\n");
        return 1;
    }
    static const wl_registry_listener listener{global, global_remove};
    wl_registry_add_listener(wl_display_get_registry(d), &listener, nullptr);
    wl_display_roundtrip(d);
    if (!g_input) {
        std::fprintf(stderr, "fake_key: no fake input\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(g_input, "duskwarden tests", "a key press");
    // KWin 6 makes the client's input device as it authenticates; a key sent in the same
    // breath was lost.
    wl_display_roundtrip(d);
    org_kde_kwin_fake_input_keyboard_key(g_input, KEY_A, 1);
    org_kde_kwin_fake_input_keyboard_key(g_input, KEY_A, 0);
    const int r = wl_display_roundtrip(d);
    wl_display_disconnect(d);
    return r < 0 ? 1 : 0;
}
