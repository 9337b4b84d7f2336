// Placeholder until the vector path lands.
#include "aes128_paths.h"
namespace aes128_internal {
const Path *VectorPath() { return nullptr; }
}  // namespace aes128_internal
