// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The whole frame against its floor: at each screen size, one full-frame copy, the scene's
// step from t = 0 and over a whole zoom cycle, each layer's step on its own, and the scene's
// construction. Prints frame / copy for both. Each size is drawn from the painting that serves
// it (plate@2x.png above a stretch of 1.25); frame/ and cycle/ count the share of the screen a
// frame reports changed (changed%, what the saver sends); first/ is the start-up's share of the first
// picture: decoding that painting from its file and drawing the plate at t = 0.
#include "desktop/graphics.hpp"
#include "scene/scene.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>

namespace dw {
namespace {

const Graphics* g_pg = nullptr;
const Painting* g_painting = nullptr;

struct Size {
    int w, h;
    std::string name() const { return std::to_string(w) + "x" + std::to_string(h); }
};
const Size SIZES[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};

void copy_floor(benchmark::State& st, Size s) {
    std::vector<uint32_t> a(size_t(s.w) * s.h, 0x11223344u), b(a.size());
    for (auto _ : st) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}

// From t = 0, where the zoom and so the crop change fastest. The first frame, which fills
// the scene's buffers for the first time, is left out: it belongs to start-up.
// The share of the screen a frame reports changed, what the saver then sends, in percent.
double changed_percent(const Scene& scene, std::vector<Rect>& rects) {
    scene.changed().rects_into(rects);
    int64_t area = 0;
    for (const Rect& r : rects) area += int64_t(r.w) * r.h;
    return 100.0 * double(area) / (double(scene.w) * scene.h);
}

void whole_frame(benchmark::State& st, Size s) {
    Scene scene(*g_pg, Plate(*g_painting, s.w, s.h));
    Image frame(s.w, s.h, true);
    _DT = 1.0 / 30;
    scene.step(frame, 0);
    int k = 1;
    std::vector<Rect> rects;
    double changed = 0;
    for (auto _ : st) {
        scene.step(frame, (k++) / 30.0);
        changed += changed_percent(scene, rects);
    }
    st.counters["changed%"] = benchmark::Counter(changed, benchmark::Counter::kAvgIterations);
}

// A whole zoom cycle, 60 s at 30 frames a second, one frame per iteration: every crop the zoom
// passes through, its slow turns as well as its fast middle.
constexpr int CYCLE_FRAMES = 60 * 30;

void zoom_cycle(benchmark::State& st, Size s) {
    Scene scene(*g_pg, Plate(*g_painting, s.w, s.h));
    Image frame(s.w, s.h, true);
    _DT = 1.0 / 30;
    scene.step(frame, 0);
    int k = 1;
    std::vector<Rect> rects;
    size_t shown = 0;
    double changed = 0;
    for (auto _ : st) {
        scene.step(frame, k / 30.0);
        k = k % CYCLE_FRAMES + 1;
        // What the saver hands the display: one request a rectangle.
        changed += changed_percent(scene, rects);
        shown += rects.size();
    }
    st.counters["rects"] = benchmark::Counter(double(shown), benchmark::Counter::kAvgIterations);
    st.counters["changed%"] = benchmark::Counter(changed, benchmark::Counter::kAvgIterations);
}

// One layer's step on its own, drawn straight onto the frame. The plate's crop is moved on
// first (a few arithmetic operations), so the layers that follow the zoom see it change.
void one_layer(benchmark::State& st, Size s, std::function<void(Scene&, Image&, double)> layer) {
    Scene scene(*g_pg, Plate(*g_painting, s.w, s.h));
    Image frame(s.w, s.h, true);
    _DT = 1.0 / 30;
    scene.plate.step(frame, 0);
    int k = 0;
    for (auto _ : st) {
        const double t = (k++) / 30.0;
        scene.plate.crop = scene.plate.crop_for(t);
        layer(scene, frame, t);
    }
}

void first_picture(benchmark::State& st, Size s) {
    const std::string assets = std::string(DW_SOURCE_DIR) + "/assets/";
    for (auto _ : st) {
        const Painting painting(*g_pg, assets + "plate.png", assets + "plate@2x.png");
        Plate plate(painting, s.w, s.h);
        Image frame(s.w, s.h, true);
        plate.step(frame, 0);
        benchmark::DoNotOptimize(frame.row(0));
    }
}

void construction(benchmark::State& st, Size s) {
    for (auto _ : st) {
        Scene scene(*g_pg, Plate(*g_painting, s.w, s.h));
        benchmark::DoNotOptimize(&scene);
    }
}

using Layer = std::function<void(Scene&, Image&, double)>;
const std::pair<const char*, Layer> LAYERS[] = {
    {"plate", [](Scene& sc, Image& f, double t) { sc.plate.step(f, t); }},
    {"moonglow", [](Scene& sc, Image& f, double t) { sc.moonglow.step(f, t, sc.plate); }},
    {"veil", [](Scene& sc, Image& f, double t) { sc.veil.step(f, t); }},
    {"twinkle", [](Scene& sc, Image& f, double t) { sc.twinkle.step(f, t, sc.plate); }},
    {"crow", [](Scene& sc, Image& f, double t) { sc.crow.step(f, t, sc.plate); }},
    {"flames", [](Scene& sc, Image& f, double t) { sc.flames.step_back(f, t, sc.plate); sc.flames.step_front(f, t, sc.plate); }},
    {"fog", [](Scene& sc, Image& f, double t) { sc.fog.step(f, t); }},
    {"embers", [](Scene& sc, Image& f, double t) { sc.embers.step(f, t, sc.plate, _DT); }},
    {"leaves", [](Scene& sc, Image& f, double t) { sc.leaves.step(f, t, _DT); }},
    {"bats", [](Scene& sc, Image& f, double t) { sc.bats.step(f, _DT, t, sc.plate); }},
};

// Keeps the console output and remembers each run's time for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") times[r.run_name.function_name] = r.GetAdjustedCPUTime();
    }
    std::map<std::string, double> times;
};

}  // namespace
}  // namespace dw

int main(int argc, char** argv) {
    using namespace dw;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    Graphics pg;
    const std::string assets = std::string(DW_SOURCE_DIR) + "/assets/";
    const Painting painting(pg.load_opaque(assets + "plate.png"), pg.load_opaque(assets + "plate@2x.png"));
    g_pg = &pg;
    g_painting = &painting;
    for (const Size& s : SIZES) {
        benchmark::RegisterBenchmark(("copy/" + s.name()).c_str(), copy_floor, s)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("frame/" + s.name()).c_str(), whole_frame, s)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("cycle/" + s.name()).c_str(), zoom_cycle, s)->Unit(benchmark::kMillisecond)->Iterations(CYCLE_FRAMES);
        for (const auto& [name, fn] : LAYERS)
            benchmark::RegisterBenchmark(("layer/" + std::string(name) + "/" + s.name()).c_str(), one_layer, s, fn)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("build/" + s.name()).c_str(), construction, s)->Unit(benchmark::kMillisecond)->Iterations(3);
        benchmark::RegisterBenchmark(("first/" + s.name()).c_str(), first_picture, s)->Unit(benchmark::kMillisecond)->Iterations(5);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // CPU time: on a shared machine it leaves out the time the benchmark waited for a core.
    std::cout << "\nwhole frame / full-frame copy (CPU time; from t = 0, and over a whole zoom cycle):\n";
    for (const Size& s : SIZES) {
        const auto c = rep.times.find("copy/" + s.name());
        if (c == rep.times.end() || c->second <= 0) continue;
        std::cout << "  " << s.name() << ":";
        for (const char* what : {"frame/", "cycle/"}) {
            const auto f = rep.times.find(what + s.name());
            if (f != rep.times.end()) std::cout << "  " << what << " " << f->second / c->second << " x";
        }
        std::cout << "\n";
    }
    benchmark::Shutdown();
    return 0;
}
