#pragma once

#include "data/sync/sync_pull_apply.h"

namespace corvanta::testing {

// Push payloads of local rows for tests of the apply step: the keys of the push, dates in
// the wire form, "url" left out of image data URIs and of source items too large to send,
// "cover_image_data_uri" left out of oversized posts.
Json testPushPayload(const SyncRecord& row, SyncRunState& state);

// A run state whose conflicts use testPushPayload.
SyncRunState testRunState();

} // namespace corvanta::testing
