#pragma once

#include "data/normalizers/style_inputs.h"

namespace corvanta {

struct Post;
struct StyleProfile;

// The fields of a stored profile that the style resolvers read.
ProfileStyleValues styleValuesOf(const StyleProfile& profile);
// The overrides a stored post carries.
PostStyleOverrides styleOverridesOf(const Post& post);

} // namespace corvanta
