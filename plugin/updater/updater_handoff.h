#pragma once

// The handoff between the plug-in and the updater it starts (vxupdate):
// descriptor 3 of the updater, when open, is the plug-in's end of a pipe;
// the updater closes it when it has what it needs, and the plug-in's
// process may then end.

namespace nptulb {

constexpr int kReadyDescriptor = 3;

} // namespace nptulb
