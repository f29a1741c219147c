// A headless engine over the game's real assets with every game component registered.
#pragma once

#include "support/test_engine.h"

#include "backends.h"
#include "game_types.h"

namespace rb::test {

struct GameEngine : TestEngine {
    // `first` is searched before the game's own assets (tests put their own scenes there).
    explicit GameEngine(const TempAssets& first = scratch()) : TestEngine(registered(first), {RB_ASSET_DIR, RB_GENERATED_DIR}) {
        Options o;
        o.headless = true;
        backends = std::make_unique<Backends>(*engine, o);
    }
    ~GameEngine() { backends.reset(); }
    std::unique_ptr<Backends> backends;
    static const TempAssets& scratch() {
        static TempAssets empty;
        return empty;
    }
    static const TempAssets& registered(const TempAssets& a) {
        static bool reg = [] {
            registerGameTypes(TypeRegistry::instance());
            return true;
        }();
        (void)reg;
        return a;
    }
    template <class T> T& component(const std::string& path) {
        GameObject* o = engine->scene().findPath(path);
        if (!o) throw std::runtime_error("no object " + path);
        T* c = o->getComponent<T>();
        if (!c) throw std::runtime_error("no component on " + path);
        return *c;
    }
    bool active(const std::string& path) {
        GameObject* o = engine->scene().findPath(path);
        if (!o) throw std::runtime_error("no object " + path);
        return o->activeSelf();
    }
};

} // namespace rb::test
