#pragma once

// The test controls of the CT-Library stand-in (vxctlib.so): what a test
// scripts on the "server" and reads back from the call log. A test finds
// them with dlsym in the same loaded library that ulbrest uses.

extern "C" {

// The next command that reaches ct_results gets a server message.
typedef void (*VxctScriptMessageFunction)(int number, int severity, const char* text);
// Every open connection dies: later calls on it fail with a client
// message, and its status reads dead.
typedef void (*VxctKillConnectionsFunction)();
// The call log (one line per call, passwords never written) and its reset.
typedef const char* (*VxctLogFunction)();
typedef void (*VxctClearLogFunction)();
}
