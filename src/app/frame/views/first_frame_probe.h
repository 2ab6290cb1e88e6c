#pragma once

namespace corvanta {

// For the start-up benchmark: with CORVANTA_FIRST_FRAME_PROBE set in the environment, the
// first frame that paints the sign-in screen prints "corvanta.first_frame" on standard
// output and quits the application. Does nothing otherwise.
void installFirstFrameProbeIfRequested();

} // namespace corvanta
