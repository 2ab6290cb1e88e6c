#pragma once

namespace corvanta {

// Whether a short message reports something done or something that failed; its colour is the
// showing view's choice.
enum class MessageTone { done, failure };

} // namespace corvanta
