// Trailers with their loads on the landscape, and the effect volumes around them.
#include "scenegen/scenegen.h"

namespace rb::scenegen {
} // namespace rb::scenegen
