// Every key the game keeps in the settings store, with its type and the default written for it.
// Components name keys only through this header; the composed per-car keys come from the helpers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rb::keys {

// A key stored as an int or as a float. `defaultValue` is what a component stores when it finds
// the key absent; keys nobody writes a default for have none, and read as 0 while absent.
template <typename T>
struct Key {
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

// The jeep chosen in the garage (0-based); the driving scene spawns template number carIndex + 1.
inline constexpr IntKey carIndex{"carIndex", 0};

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

// Every key with a fixed name, for tools that list or dump the store.
inline constexpr std::array<std::string_view, 14> fixedKeyNames{
    playerMoney.name, carIndex.name, language.name, isParticles.name, isDecalsOn.name,
    isButtons.name,   cameraFar.name, scene.name,   isShowAds.name,   isRain.name,
    isDay.name,       menuIndex.name, gameMode.name, qualityLevel.name,
};

// "car" + n + "open" (int): 1 once the garage jeep with index n - 1 is bought. Absent means
// locked; the garage treats any value other than 0 as bought. There is none for n = 1.
inline std::string carOpenKey(int n)
{
    return "car" + std::to_string(n) + "open";
}
inline constexpr int32_t carOpenBought = flagOn;

// "car" + n + "fuelcount" (float): fuel level, 0 to 100, of the car whose carIndex is n.
inline std::string carFuelKey(int n)
{
    return "car" + std::to_string(n) + "fuelcount";
}
inline constexpr float carFuelDefault = 100.0f;

} // namespace rb::keys
