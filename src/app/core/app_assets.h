#pragma once

namespace corvanta {

// Registers the packaged assets (":/assets/...") once. They live in a static library,
// whose resource initialiser the linker drops unless something refers to it.
void ensureAppAssetsRegistered();

} // namespace corvanta
