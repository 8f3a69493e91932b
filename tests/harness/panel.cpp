// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// A desktop's panel as a test's stand-in for one: a strip of one colour (the argument, RRGGBB)
// along the top of an output, on the desktop's top layer, keeping its space from the windows.
// Runs until the compositor closes it or goes.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// One of the layer shell's arguments is called namespace (after every other header, which the
// word must not reach).
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace {

constexpr int HEIGHT = 40;

wl_compositor* g_compositor = nullptr;
wl_shm* g_shm = nullptr;
zwlr_layer_shell_v1* g_layers = nullptr;
wl_surface* g_surface = nullptr;
uint32_t g_colour = 0;

void global(void*, wl_registry* r, uint32_t id, const char* iface, uint32_t) {
    if (!std::strcmp(iface, wl_compositor_interface.name))
        g_compositor = static_cast<wl_compositor*>(wl_registry_bind(r, id, &wl_compositor_interface, 1));
    else if (!std::strcmp(iface, wl_shm_interface.name))
        g_shm = static_cast<wl_shm*>(wl_registry_bind(r, id, &wl_shm_interface, 1));
    else if (!std::strcmp(iface, zwlr_layer_shell_v1_interface.name))
        g_layers = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(r, id, &zwlr_layer_shell_v1_interface, 1));
}
void global_remove(void*, wl_registry*, uint32_t) {}

// One buffer of the size asked, filled with the colour, shown with the acknowledgement.
void configure(void*, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t w, uint32_t h) {
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    if (w == 0 || h == 0) return;
    const size_t bytes = size_t(w) * h * 4;
    const int fd = memfd_create("panel", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) std::exit(1);
    auto* pixels = static_cast<uint32_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (pixels == MAP_FAILED) std::exit(1);
    for (size_t i = 0; i < size_t(w) * h; ++i) pixels[i] = g_colour;
    wl_shm_pool* pool = wl_shm_create_pool(g_shm, fd, int32_t(bytes));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(w), int32_t(h), int32_t(w * 4), WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_surface_attach(g_surface, buffer, 0, 0);
    wl_surface_damage(g_surface, 0, 0, int32_t(w), int32_t(h));
    wl_surface_commit(g_surface);
}
void closed(void*, zwlr_layer_surface_v1*) { std::exit(0); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: panel RRGGBB\n");
        return 2;
    }
    g_colour = uint32_t(std::strtoul(argv[1], nullptr, 16));
    static const wl_registry_listener listener{global, global_remove};
    wl_display* d = wl_display_connect(nullptr);
    if (d) wl_registry_add_listener(wl_display_get_registry(d), &listener, nullptr);
    if (!d || wl_display_roundtrip(d) < 0 || !g_compositor || !g_shm || !g_layers) {
        std::fprintf(stderr, "panel: no compositor with desktop layers\n");
        return 1;
    }
    g_surface = wl_compositor_create_surface(g_compositor);
    zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(g_layers, g_surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_TOP, "panel");
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(layer, 0, HEIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer, HEIGHT);
    static const zwlr_layer_surface_v1_listener layer_listener{configure, closed};
    zwlr_layer_surface_v1_add_listener(layer, &layer_listener, nullptr);
    wl_surface_commit(g_surface);
    while (wl_display_dispatch(d) != -1) {
    }
    return 0;
}
