#pragma once

namespace corvanta {

// The tones of a status pill; which tone a status gets is the showing page's choice, its
// colours are the page kit's.
enum class PillTone { success, amber, danger, muted, accent };

} // namespace corvanta
