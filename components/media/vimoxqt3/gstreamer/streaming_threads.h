#pragma once

// The threads a movie's pipeline streams on. GStreamer's own task pool
// hands its threads back to GLib's shared pools when a task stops, where
// they wait on timers of their own and end or move between pools long
// after the movie is gone: a process that closes its movies and ends may
// still have them running while it exits. Here every streaming task of a
// movie runs on a thread of its own, which the task's join (the pipeline
// going to NULL) waits for, so no thread of a movie outlives it.

#include <gst/gst.h>

namespace gstengine {

// Gives the pipeline's streaming tasks the movie task pool as they are
// made (the bus's synchronous stream-status messages).
void useMovieStreamingThreads(GstElement* pipeline);

} // namespace gstengine
