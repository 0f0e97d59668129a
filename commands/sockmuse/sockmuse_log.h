#pragma once

// Sockmuse's trace file "SKMULog.txt" in the data folder. One mutex guards
// the writes of every thread and the roll-over.

#include <cstdint>
#include <string>

namespace sockmuse {

bool loggingOn();
// Switches logging: on opens (again) the log file for appending, off
// closes it. The block's handle field gets 1 while a file is open, else 0.
void setLogging(bool on, uint8_t* block);
// The text, the number, a line feed, and a second one when asked. Texts
// over 380 characters are not logged.
void logLine(const std::string& text, int32_t number, bool blankLineAfter = false);
void rollLogFile();
std::string logFilePath();

} // namespace sockmuse
