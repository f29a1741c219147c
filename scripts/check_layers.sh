#!/usr/bin/env bash
# Fails when an include crosses a layer:
#  - GL (libepoxy) is included only by the GL backend (src/engine/gl), its tests and its benchmarks;
#  - the GL backend's headers only by itself, the windowed device wiring, and those tests and benchmarks;
#  - the game's folders and src/platform include nothing from src/engine (nor climb out with "../");
#  - Bullet only inside src/engine/physics (and its tests), SQLite only inside src/engine/store (and its tests).
# Usage: scripts/check_layers.sh [source dir]
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 2

failed=0
# check <description> <include regex> <allowed path regex>
check() {
    local what=$1 pattern=$2 allowed=$3 hits
    hits=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.hpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*${pattern}" \
        src app tests bench tools fuzz 2>/dev/null | grep -vE "^(${allowed})" || true)
    if [ -n "$hits" ]; then
        echo "layer check: ${what}:"
        echo "$hits" | sed 's/^/  /'
        failed=1
    fi
}

check "GL outside the GL backend" '[<"](epoxy/|GL/|GLES[0-9]*/|SDL_opengl)' \
    'src/engine/gl/|tests/gl/|bench/render/'
check "the GL backend's headers outside it and the windowed wiring" '"engine/gl/' \
    'src/engine/gl/|src/engine/backends/windowed_backends\.cpp|tests/gl/|bench/render/'
game='src/(flow|driving|vehicle|traffic|cameras|garage|missions|ads|effects|samples|platform)/'
hits=$(grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(engine/|\.\./)' src 2>/dev/null \
    | grep -E "^${game}" || true)
if [ -n "$hits" ]; then
    echo "layer check: src/engine (or a climb out of the folder) included from the game or src/platform:"
    echo "$hits" | sed 's/^/  /'
    failed=1
fi
check "Bullet outside the physics library" '<(bt[A-Z][A-Za-z]*\.h|BulletCollision/|BulletDynamics/|LinearMath/|BulletSoftBody/)' \
    'src/engine/physics/|tests/physics/'
check "SQLite outside the settings store" '<sqlite3\.h>' 'src/engine/store/|tests/store/|bench/store/'

if [ "$failed" -ne 0 ]; then
    echo "layer check failed: see docs/ARCHITECTURE.md (Layers) for who may include what"
    exit 1
fi
echo "layer check: clean"
