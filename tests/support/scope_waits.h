#pragma once

#include "data/repos/post_scope_providers.h"
#include "support/async_helpers.h"

namespace corvanta::testing {

// Waits until the active post has been read, not only chosen: pages that narrow to it need
// the row, which comes a database round later than the id.
inline bool waitForActivePost(ProviderContainer& ref, const QString& postId)
{
    return waitUntil([&] {
        const std::optional<Post> post = ref.read(activePostProvider);
        return post && post->id == postId;
    });
}

} // namespace corvanta::testing
