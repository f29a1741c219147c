// Traffic on the landscape, headless. Benchmarks: physics steps per second with the scene's 12 cars,
// with no cars, and with 50 and 200 (extra cars from the templates, wandering the waypoint graph).
// `rb_traffic_bench --soak SECONDS [--simulated]` instead runs the landscape with its own cars for
// that long and prints, per car, the distance driven, time off the road, laps, manoeuvres, returns,
// the longest stand-still outside a manoeuvre and how long it was carried instead of simulated
// (--simulated: never, however far from the player's jeep). `--cars N [--seconds S]` runs N cars for a fixed number of
// steps and prints steps per second: the form to compare two builds with.
#include "support/game_engine.h"

#include "engine/formats/landscape_layout.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "traffic/carBotScript.h"
#include "traffic/wayPointScript.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace rb {
namespace {

struct Landscape {
    test::GameEngine game;
    Landscape() {
        game.prefs.setInt("isParticles", 0);
        game.engine->loadNow("landscape");
    }
    std::vector<carBotScript*> cars() { return game.engine->scene().findObjectsOfType<carBotScript>(); }
    // Adds cars from the templates in turn on waypoints spread over the whole graph, each wandering on.
    void addCars(int n) {
        std::vector<wayPointScript*> points = game.engine->scene().findObjectsOfType<wayPointScript>();
        const char* kinds[] = {"Traffic/pickupBotPrefab", "Traffic/truckBotPrefab", "Traffic/policeBotPrefab"};
        const size_t stride = std::max<size_t>(1, points.size() / static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            wayPointScript* at = points[(static_cast<size_t>(i) * stride + 3) % points.size()];
            GameObject* next = at->nextTargets.empty() ? &at->gameObject() : at->nextTargets.front().get();
            const Vec3 p = at->transform().position(), q = next->transform().position();
            const Vec3 dir = q - p;
            auto tpl = game.engine->load(kinds[i % 3]);
            GameObject& car = game.engine->instantiate(*tpl, p + Vec3(0, 0.2f, 0), lookRotation(Vec3(dir.x, 0, dir.z)));
            carBotScript* bot = car.getComponent<carBotScript>();
            bot->randomTargets = true;
            bot->randomTarget.reset(next);
        }
    }
    void removeCars() {
        if (GameObject* t = game.engine->scene().find("Traffic")) game.engine->scene().destroyNow(*t);
    }
};

void BM_LandscapeTraffic(benchmark::State& state) {
    Landscape land;
    const int wanted = static_cast<int>(state.range(0));
    if (wanted == 0) land.removeCars();
    else if (wanted > static_cast<int>(land.cars().size())) land.addCars(wanted - static_cast<int>(land.cars().size()));
    const float dt = land.game.engine->time().fixedDeltaTime();
    for (int i = 0; i < 100; ++i) land.game.engine->frame(dt); // settle on the wheels
    for (auto _ : state) land.game.engine->frame(dt);
    int moving = 0;
    for (carBotScript* b : land.cars()) moving += std::fabs(b->carSpeedKPH) > 5 ? 1 : 0;
    state.counters["cars"] = static_cast<double>(land.cars().size());
    state.counters["moving"] = moving;
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * dt, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LandscapeTraffic)->Arg(0)->Arg(12)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond)->MinTime(3);

// ---------------------------------------------------------------------------------------------
// [Soak]
// ---------------------------------------------------------------------------------------------

std::string b_name(const carBotScript* b) { return b->gameObject().name(); }

float distanceToRoads(const formats::LandscapeLayout& l, Vec3 p) {
    float best = std::numeric_limits<float>::infinity();
    const Vec2 q(p.x, p.z);
    for (const formats::LayoutRoad& r : l.roads) {
        const size_t n = r.points.size();
        for (size_t i = 0; i + 1 < n + (r.closed ? 1 : 0); ++i) {
            const Vec2 a(r.points[i].x, r.points[i].z), b(r.points[(i + 1) % n].x, r.points[(i + 1) % n].z);
            const Vec2 ab = b - a;
            const float t = std::clamp(glm::dot(q - a, ab) / std::max(glm::dot(ab, ab), 1e-6f), 0.0f, 1.0f);
            best = std::min(best, glm::length(q - (a + ab * t)));
        }
    }
    return best;
}

int soak(float seconds, bool simulatedOnly) {
    auto layout = formats::loadLandscapeLayout(std::string(RB_GENERATED_DIR) + "/Terrain/landscape_layout.json");
    if (!layout) {
        std::fprintf(stderr, "no landscape layout: build the content first\n");
        return 1;
    }
    Landscape land;
    std::vector<carBotScript*> cars = land.cars();
    if (simulatedOnly)
        for (carBotScript* c : cars) c->simulateWithin = c->carryBeyond = std::numeric_limits<float>::infinity();
    struct Figures {
        Vec3 last{0};
        double distance = 0, offRoad = 0, standing = 0, longestStand = 0, worstOffRoad = 0, carried = 0;
        bool nan = false;
    };
    std::vector<Figures> f(cars.size());
    for (size_t i = 0; i < cars.size(); ++i) f[i].last = cars[i]->transform().position();
    const float dt = land.game.engine->time().fixedDeltaTime();
    constexpr int kSample = 10; // physics steps between looks
    const auto t0 = std::chrono::steady_clock::now();
    const int steps = static_cast<int>(seconds / dt);
    for (int s = 1; s <= steps; ++s) {
        land.game.engine->frame(dt);
        if (s % kSample) continue;
        const double span = kSample * dt;
        for (size_t i = 0; i < cars.size(); ++i) {
            const Vec3 p = cars[i]->transform().position();
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                f[i].nan = true;
                continue;
            }
            const float moved = glm::length(Vec2(p.x - f[i].last.x, p.z - f[i].last.z));
            f[i].distance += moved;
            const float off = distanceToRoads(layout.value(), p);
            f[i].worstOffRoad = std::max<double>(f[i].worstOffRoad, off);
            if (off > 8) f[i].offRoad += span;
            // Standing still: under 0.5 m/s across the ground and not backing away.
            if (moved < 0.5 * span && !cars[i]->isRear) f[i].standing += span;
            else f[i].standing = 0;
            f[i].longestStand = std::max(f[i].longestStand, f[i].standing);
            if (cars[i]->carried()) f[i].carried += span;
            f[i].last = p;
            if (const char* trace = std::getenv("RB_TRAFFIC_TRACE"); trace && b_name(cars[i]) == trace && s % 50 == 0) {
                const carBotScript& b = *cars[i];
                GameObject* w =
                    b.randomTargets ? b.randomTarget.get() : (b.target.empty() ? nullptr : b.target[static_cast<size_t>(b.currentWaypoint)].get());
                std::printf("%6.1f s (%7.1f %6.1f %7.1f) off %5.1f v %5.1f kph %6.1f gear %d in %5.2f steer %5.2f rear %d -> %s\n", s * dt, p.x, p.y,
                            p.z, off, std::sqrt(b.sqrvelz), b.carSpeedKPH, b.currentGear, b.inputTorque, b.inputSteer, b.isRear,
                            w ? w->path().c_str() : "-");
            }
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("game seconds = %.0f\nwall seconds = %.1f\nphysics steps per second = %.0f\n", seconds, wall, steps / wall);
    std::printf("%-26s %6s %9s %9s %8s %5s %10s %8s %12s %4s %8s %8s\n", "car", "mode", "km", "off road", "worst m", "laps", "manoeuvres", "returns",
                "longest stop", "NaN", "carried", "changes");
    double total = 0;
    for (size_t i = 0; i < cars.size(); ++i) {
        const carBotScript& b = *cars[i];
        total += f[i].distance;
        std::printf("%-26s %6s %9.2f %8.1f%% %8.1f %5d %10d %8d %11.1fs %4s %7.0f%% %8d\n", b.gameObject().path().c_str(),
                    b.randomTargets ? "random" : "route", f[i].distance / 1000, 100 * f[i].offRoad / seconds, f[i].worstOffRoad, b.lap,
                    b.manoeuvres(), b.recoveries(), f[i].longestStand, f[i].nan ? "yes" : "no", 100 * f[i].carried / seconds, b.detailChanges());
    }
    std::printf("mean km per car = %.2f\n", total / 1000 / static_cast<double>(cars.size()));
    return 0;
}

// A fixed run: the same number of physics steps whatever the machine's speed, so two builds compare
// on the same traffic (a timed benchmark stops at a different step, where other cars have met).
int fixedRun(int wanted, float seconds) {
    Landscape land;
    if (wanted == 0) land.removeCars();
    else if (wanted > static_cast<int>(land.cars().size())) land.addCars(wanted - static_cast<int>(land.cars().size()));
    const float dt = land.game.engine->time().fixedDeltaTime();
    for (int i = 0; i < 100; ++i) land.game.engine->frame(dt); // settle on the wheels
    const int steps = static_cast<int>(seconds / dt);
    const auto t0 = std::chrono::steady_clock::now();
    for (int s = 0; s < steps; ++s) land.game.engine->frame(dt);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int moving = 0;
    for (carBotScript* b : land.cars()) moving += std::fabs(b->carSpeedKPH) > 5 ? 1 : 0;
    std::printf("cars = %zu\nmoving = %d\ngame seconds = %.1f\nwall seconds = %.3f\nphysics steps per second = %.0f\nx realtime = %.1f\n",
                land.cars().size(), moving, steps * dt, wall, steps / wall, steps * dt / wall);
    return 0;
}

} // namespace
} // namespace rb

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--soak") == 0) {
            // --simulated: every car simulated the whole time, however far from the player's jeep.
            bool simulated = false;
            for (int k = 1; k < argc; ++k) simulated = simulated || std::strcmp(argv[k], "--simulated") == 0;
            return rb::soak(std::strtof(argv[i + 1], nullptr), simulated);
        }
    // --cars N [--seconds S]: N cars for S game seconds (default 20), then the figures.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--cars") == 0) {
            float seconds = 20;
            for (int k = 1; k + 1 < argc; ++k)
                if (std::strcmp(argv[k], "--seconds") == 0) seconds = std::strtof(argv[k + 1], nullptr);
            return rb::fixedRun(std::atoi(argv[i + 1]), seconds);
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
