// Every key the game keeps in the settings store, with its type and the default written for it.
// Components name keys only through this header; the composed per-car keys come from the helpers.
#pragma once

#include "platform/prefs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rb::keys {

// A key stored as an int or as a float. `defaultValue` is what a component stores when it finds
// the key absent; keys nobody writes a default for have none, and read as 0 while absent.
template <typename T> struct Key {
    std::string_view name;
    std::optional<T> defaultValue;
};
using IntKey = Key<int32_t>;
using FloatKey = Key<float>;

// Flags are ints: 1 on, 0 off.
inline constexpr int32_t flagOff = 0;
inline constexpr int32_t flagOn = 1;

// Coin balance. May go negative after a fuel purchase.
inline constexpr IntKey playerMoney{"playerMoney", 100};
// A balance stays within these however it is reached: far beyond any real play, far inside 32 bits,
// so no sum of a balance and a price or reward can overflow.
inline constexpr int32_t coinsMin = -1'000'000'000;
inline constexpr int32_t coinsMax = 1'000'000'000;
// `balance` + `change`, held within [coinsMin, coinsMax].
inline constexpr int32_t addCoins(int64_t balance, int64_t change) {
    const int64_t sum = balance + change;
    return static_cast<int32_t>(sum < coinsMin ? coinsMin : sum > coinsMax ? coinsMax : sum);
}
// The stored balance, held within the bounds.
inline int32_t readCoins(const Prefs& prefs) { return std::clamp(prefs.getInt(playerMoney.name), coinsMin, coinsMax); }
// Stores a new balance and returns the balance the store now holds: the new one, or the one still
// saved when the write failed, so that what the screen shows is what is saved.
inline int32_t storeCoins(Prefs& prefs, int32_t balance) {
    prefs.setInt(playerMoney.name, balance);
    return readCoins(prefs);
}

// The jeep chosen in the garage (0-based); the driving scene spawns template number carIndex + 1.
inline constexpr IntKey carIndex{"carIndex", 0};
// The template of the jeep at a carIndex (widened before the + 1: a stored 2147483647 must not wrap).
inline std::string jeepTemplate(int index) { return "Cars/carJeep" + std::to_string(static_cast<int64_t>(index) + 1) + "Prefab"; }

// Language of every translated text: an index into the language tables.
inline constexpr IntKey language{"language", 0};
inline constexpr int32_t languageEnglish = 0;
inline constexpr int32_t languageRussian = 1;
inline constexpr int32_t languageCount = 2;

// Grass and snow particles. The garage shows them on only for 1; the driving scene turns them
// off only for 0, so an absent key leaves them on there.
inline constexpr IntKey isParticles{"isParticles", flagOn};

// Decals option, on when 1.
inline constexpr IntKey isDecalsOn{"isDecalsOn", flagOff};

// Control option, read only when present: non-zero means on-screen buttons, 0 tilt steering.
inline constexpr IntKey isButtons{"isButtons", std::nullopt};

// The garage's far clip option, read only when present; the garage's own field starts at 100.
inline constexpr FloatKey cameraFar{"cameraFar", std::nullopt};
inline constexpr float cameraFarField = 100.0f;

// Which screen the garage opens with: 1 after coming back from the driving scene.
inline constexpr IntKey scene{"scene", 0};
inline constexpr int32_t sceneFirstScreen = 0;
inline constexpr int32_t sceneBackFromDriving = 1;

// Graphics quality preset chosen on the garage's options screen; applied when the game starts
// (a --quality on the command line wins). Absent until the player picks one.
inline constexpr IntKey qualityLevel{"qualityLevel", std::nullopt};

// Interstitial advertisements on; 0 once they have been bought off.
inline constexpr IntKey isShowAds{"isShowAds", flagOn};

// Weather picks, rewritten with a uniform random value in [0, weatherChoices) on every garage
// start; nothing reads them.
inline constexpr IntKey isRain{"isRain", std::nullopt};
inline constexpr IntKey isDay{"isDay", std::nullopt};
inline constexpr int32_t weatherChoices = 3;

// Written as 0 on every launch; nothing reads it.
inline constexpr IntKey menuIndex{"menuIndex", 0};

// Read by the car camera rig on start. Nothing writes it, so it reads 0.
inline constexpr IntKey gameMode{"gameMode", std::nullopt};

// The timed track's key is named by the driving scene's `nextTrack` field; a win stores this.
inline constexpr int32_t nextTrackWon = 1;

// Set by the garage's paint button to the car index taken to the paint shop, so the showroom
// shows that jeep again on the way back; -1 once it has.
inline constexpr IntKey paintShopCar{"paintShopCar", -1};

// -- Desktop options (the options screen's second page); each applies at once when changed. --

// Volumes of the mixer's music and effects buses, 0 to 1. A stored value outside that range (or
// not a number) is replaced by the default, with one log line.
inline constexpr FloatKey musicVolume{"musicVolume", 0.7f};
inline constexpr FloatKey effectsVolume{"effectsVolume", 1.0f};
inline constexpr float volumeMin = 0.0f, volumeMax = 1.0f;
inline constexpr float volumeStep = 0.1f; // one press of the options screen's - / +

// Fullscreen (1) or a window (0).
inline constexpr IntKey isFullscreen{"isFullscreen", flagOff};

// The window's (or the fullscreen mode's) size in pixels; absent: the size the game started with.
// A stored size the display does not offer is not used (the start size stays, one log line).
inline constexpr IntKey screenWidth{"screenWidth", std::nullopt};
inline constexpr IntKey screenHeight{"screenHeight", std::nullopt};

// Vertical sync on (1) or off (0).
inline constexpr IntKey isVsync{"isVsync", flagOn};

// The frames-per-second counter in the top corner, on (1) or off (0).
inline constexpr IntKey isShowFps{"isShowFps", flagOff};

// Every key with a fixed name, for tools that list or dump the store.
inline constexpr std::array<std::string_view, 22> fixedKeyNames{
    playerMoney.name,  carIndex.name,     language.name,    isParticles.name,   isDecalsOn.name,   isButtons.name,
    cameraFar.name,    scene.name,        isShowAds.name,   isRain.name,        isDay.name,        menuIndex.name,
    gameMode.name,     qualityLevel.name, musicVolume.name, effectsVolume.name, isFullscreen.name, screenWidth.name,
    screenHeight.name, isVsync.name,      isShowFps.name,   paintShopCar.name,
};

// The highest car index a field or the store may name: far more jeeps than the game will have,
// small enough that "carIndex" + 1 and every composed key stay plain.
inline constexpr int32_t maxCarIndex = 9999;

// "car" + n + "open" (int): 1 once the garage jeep with index n - 1 is bought. Absent means
// locked; the garage treats any value other than 0 as bought. There is none for n = 1.
inline std::string carOpenKey(int n) { return "car" + std::to_string(n) + "open"; }
inline constexpr int32_t carOpenBought = flagOn;

// "car" + n + "fuelcount" (float): fuel level, 0 to 100, of the car whose carIndex is n.
inline std::string carFuelKey(int n) { return "car" + std::to_string(n) + "fuelcount"; }
inline constexpr float carFuelDefault = 100.0f;

// "car" + n + "paint" (int): the paint the player chose in the paint shop for the jeep with index
// n - 1: 1 its factory paint, 2..6 the shop's other colours. Absent (never painted) or outside
// that range: the factory paint.
inline std::string carPaintKey(int n) { return "car" + std::to_string(n) + "paint"; }
inline constexpr int32_t carPaintFactory = 1;
inline constexpr int32_t carPaintCount = 6;

// A stored float that is not a number or infinite counts as absent: the reader stores the default.
inline bool hasFiniteFloat(const Prefs& prefs, std::string_view key) { return prefs.hasKey(key) && std::isfinite(prefs.getFloat(key)); }

// The type the game keeps under `key`, for checking stored rows; none for keys it does not know
// (the timed track's key is named by a scene field).
enum class KeyType { Int, Float };
inline std::optional<KeyType> typeOfKey(std::string_view key) {
    if (key == cameraFar.name || key == musicVolume.name || key == effectsVolume.name) return KeyType::Float;
    for (std::string_view name : fixedKeyNames)
        if (key == name) return KeyType::Int;
    auto composed = [&](std::string_view suffix) {
        if (key.size() <= 3 + suffix.size() || key.substr(0, 3) != "car" || key.substr(key.size() - suffix.size()) != suffix) return false;
        const std::string_view digits = key.substr(3, key.size() - 3 - suffix.size());
        return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (composed("open")) return KeyType::Int;
    if (composed("paint")) return KeyType::Int;
    if (composed("fuelcount")) return KeyType::Float;
    return std::nullopt;
}

} // namespace rb::keys
