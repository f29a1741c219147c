// Registration of the game-flow components: the loader and the music player.
#pragma once

namespace rb {
class TypeRegistry;
void registerFlowTypes(TypeRegistry& registry);
} // namespace rb
