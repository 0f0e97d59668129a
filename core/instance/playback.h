#pragma once

// Record and playback: a test mode that records a session's event traffic
// into log files, and a playback mode that replays recorded requests from a
// script, compares the responses with the recording and writes an error
// log.
//
// Files, all in the per-user data folder (never the plug-in's):
//   record.txt     present: record mode; its text is the logs' base name
//   playback.txt   present: playback mode; the playback script
//   <base>.msg     requests sent; <base>.rsp responses received. Records,
//                  little-endian: sequence, type, length n, then n bytes
//                  (the flattened list as sent or received). 0600: they
//                  hold what the user typed.
//   errlog<n>.csv  playback errors of playback instance n, UTF-16LE; the
//                  byte-order signature and header only when new, appended
//                  otherwise
//   record.dat, playback.dat
//                  the instance counters, kept as locks that live
//                  processes hold (one byte range per instance), so that a
//                  crash leaves no stale count
// Base names and script lines with a separator or ".." are refused.

#include "common/qtypes.h"
#include "tulbmain/tulb_instance.h"

class tTULBinst;

// Instance construction and destruction.
void testModeStart(tTULBinst& inst);
void testModeEnd(tTULBinst& inst);
// Every request sent and response received.
void testModeRequestSent(tTULBinst& inst, const qbyte* bytes, qlong length);
void testModeResponseReceived(tTULBinst& inst, eTULBmess type, const qbyte* bytes, qlong length);
// TULB_Playback: start (true) or one step (the host's timer).
void playbackControl(tTULBinst& inst, bool start);
