/*
 * Returns a value-initialised WorkImages, each image as Image32's default constructor makes it.
 */
#include "core/tile/workspace.h"

namespace sylvora {

WorkImages CreateWorkBitmaps() {
    return WorkImages{};
}

}  // namespace sylvora
