// Asset path resolution over the asset roots and the per-kind loader cache.
#include "platform/assets.h"
#include "platform/engine.h"

namespace rb {

namespace {
// No throwing on odd names (too long, invalid): such a file simply does not exist.
bool isFile(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}
} // namespace

std::optional<std::filesystem::path> Assets::resolve(std::string_view path, const std::vector<std::string>& extensions) const {
    std::filesystem::path rel(path);
    if (rel.is_absolute()) {
        if (isFile(rel)) return rel;
        for (const auto& ext : extensions) {
            auto p = rel;
            p += ext;
            if (isFile(p)) return p;
        }
        return std::nullopt;
    }
    // Asset paths never climb out of the asset roots.
    for (const auto& part : rel)
        if (part == "..") return std::nullopt;
    for (const auto& root : roots_) {
        auto base = root / rel;
        if (isFile(base)) return base;
        for (const auto& ext : extensions) {
            auto p = base;
            p += ext;
            if (isFile(p)) return p;
        }
    }
    return std::nullopt;
}

std::shared_ptr<Asset> Assets::getAny(std::type_index type, std::string_view path) {
    auto key = std::make_pair(type, std::string(path));
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    {
        std::lock_guard<std::mutex> lock(preloadedMutex_);
        if (auto it = preloaded_.find(key); it != preloaded_.end()) {
            std::shared_ptr<Asset> a = std::move(it->second);
            preloaded_.erase(it);
            cache_[key] = a;
            return a;
        }
    }
    auto loader = loaders_.find(type);
    if (loader == loaders_.end()) throw ContentError("no loader for the asset kind of '" + std::string(path) + "'");
    std::shared_ptr<Asset> a = loader->second.load(*this, path);
    if (!a) throw ContentError("asset not found: '" + std::string(path) + "'");
    a->path = std::string(path);
    cache_[key] = a;
    return a;
}

size_t Assets::releaseUnused() {
    size_t released = 0;
    // A material held only here holds its textures and shader: those go in a later round.
    for (bool again = true; again;) {
        again = false;
        for (auto it = cache_.begin(); it != cache_.end();)
            if (it->second.use_count() == 1) {
                it = cache_.erase(it);
                ++released;
                again = true;
            } else {
                ++it;
            }
    }
    return released;
}

std::shared_ptr<Asset> Assets::preloadAny(std::type_index type, std::string_view path) {
    auto loader = loaders_.find(type);
    if (loader == loaders_.end() || !loader->second.anyThread) return nullptr;
    auto key = std::make_pair(type, std::string(path));
    {
        std::lock_guard<std::mutex> lock(preloadedMutex_);
        if (auto it = preloaded_.find(key); it != preloaded_.end()) return it->second;
    }
    std::shared_ptr<Asset> a;
    try {
        a = loader->second.load(*this, path);
    } catch (const ContentError&) {
        return nullptr; // reported by the get() that needs it
    }
    if (!a) return nullptr;
    a->path = std::string(path);
    std::lock_guard<std::mutex> lock(preloadedMutex_);
    return preloaded_.emplace(key, a).first->second;
}

Assets& assetsOf(const FieldContext& ctx) { return ctx.engine().assets(); }

} // namespace rb
