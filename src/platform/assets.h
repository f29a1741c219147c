// Assets by path: textures, sounds, meshes... loaded once and shared. Each asset kind registers a
// loader; scene files name assets by path ("Textures/coin") and the field codec loads them.
#pragma once

#include "platform/registry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace rb {

class Asset {
public:
    virtual ~Asset() = default;
    std::string path; // the path it was loaded by; empty for assets made at run time
};

// An RGBA8 image. The renderer uploads it on first use and again whenever `revision` changes.
class Texture : public Asset {
public:
    int width = 0, height = 0;
    // 4: `rgba` holds red, green, blue, alpha per texel. 1: it holds coverage alone, drawn as white
    // with that alpha (a font atlas: a quarter of the memory on both sides of the upload).
    int channels = 4;
    std::vector<uint8_t> rgba;
    // The image file `rgba` was decoded from, if any. Such a texture gives its pixels up once the
    // renderer has uploaded them (the driver keeps its own copy); a reader on the CPU decodes them
    // again from here (the engine's `ensureTexturePixels`).
    std::string sourceFile;
    uint64_t revision = 0;
    bool repeat = true;
    bool filter = true;
    mutable uint32_t gpuHandle = 0; // the renderer's own
    mutable uint64_t gpuRevision = ~0ull;
};

class Assets {
public:
    // Directories searched in order for relative asset paths.
    void addRoot(std::filesystem::path root) { roots_.push_back(std::move(root)); }
    const std::vector<std::filesystem::path>& roots() const { return roots_; }
    // The first existing file for `path` with one of the extensions (".png", ...), if any.
    std::optional<std::filesystem::path> resolve(std::string_view path, const std::vector<std::string>& extensions) const;

    using Loader = std::function<std::shared_ptr<Asset>(Assets&, std::string_view path)>;
    // `anyThread`: the loader only reads files (it asks this class for nothing but resolve()), so
    // it may run on a worker thread through preload(). A kind's first loader stays: registering the
    // same loaders again (each backend does) changes nothing under a worker that is reading ahead.
    template <class T> void setLoader(std::function<std::shared_ptr<T>(Assets&, std::string_view path)> loader, bool anyThread = false) {
        loaders_.try_emplace(
            typeid(T), KindLoader{[loader](Assets& a, std::string_view p) { return std::static_pointer_cast<Asset>(loader(a, p)); }, anyThread});
    }
    // Loads an asset ahead of its first get(), on the calling thread (a worker's, while the main
    // thread goes on using get()), and keeps it aside until then. Only kinds whose loader runs on
    // any thread; false when there is no such loader or the file cannot be read.
    template <class T> std::shared_ptr<T> preload(std::string_view path) { return std::static_pointer_cast<T>(preloadAny(typeid(T), path)); }
    // Loads (once) and returns the asset; throws ContentError naming the path when it cannot.
    template <class T> std::shared_ptr<T> get(std::string_view path) { return std::static_pointer_cast<T>(getAny(typeid(T), path)); }
    // Like get() but returns null instead of throwing.
    template <class T> std::shared_ptr<T> tryGet(std::string_view path) {
        try {
            return get<T>(path);
        } catch (const ContentError&) {
            return nullptr;
        }
    }
    // Forgets the assets nothing but this cache holds (the last scene's, once the next one is
    // built): they are read again from their files if asked for later. Returns how many went.
    size_t releaseUnused();
    void clear() {
        cache_.clear();
        std::lock_guard<std::mutex> lock(preloadedMutex_);
        preloaded_.clear();
    }

private:
    using Key = std::pair<std::type_index, std::string>;
    struct KindLoader {
        Loader load;
        bool anyThread = false;
    };
    std::shared_ptr<Asset> getAny(std::type_index type, std::string_view path);
    std::shared_ptr<Asset> preloadAny(std::type_index type, std::string_view path);
    std::vector<std::filesystem::path> roots_;
    std::map<std::type_index, KindLoader> loaders_; // registered before any worker starts
    std::map<Key, std::shared_ptr<Asset>> cache_;   // the main thread's
    std::mutex preloadedMutex_;
    std::map<Key, std::shared_ptr<Asset>> preloaded_; // loaded by preload(), not asked for yet
};

Assets& assetsOf(const FieldContext& ctx);

// Asset fields are written as their path in scene files.
template <class T> struct FieldCodec<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Asset, T>>> {
    static void read(const Json& j, std::shared_ptr<T>& v, const FieldContext& ctx) {
        if (j.is_null()) {
            v.reset();
            return;
        }
        if (!j.is_string()) throw ContentError("expected an asset path");
        v = assetsOf(ctx).template get<T>(j.get<std::string>());
    }
    static Json write(const std::shared_ptr<T>& v) { return v ? Json(v->path) : Json(nullptr); }
    static std::string print(const std::shared_ptr<T>& v) { return v ? (v->path.empty() ? "(runtime)" : v->path) : "none"; }
};

} // namespace rb
