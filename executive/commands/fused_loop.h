#pragma once

// Fused For loops. A For loop whose body holds only Calculate commands of
// plain calculations (plain_form.h) into local variables, counting an
// integer local, runs its further rounds here, inside its End for, with the
// locals held as plain numbers and written to their cells when the rounds
// stop: no command records, no run loop and no operand slots for each
// command. A Do method of the body runs in the rounds too when the method
// it calls only returns a plain calculation of its integer parameters: the
// arguments go into registers and the method's steps read them there.
//
// The rounds do exactly what the run loop would do with the same commands:
// each calculation is the plain form's, each store the one the variable's
// assignment makes (a store whose outcome depends on the value, such as a
// number rounded into an integer or a byte column, goes through the value
// library). Anything the fused rounds cannot do as the run loop would (a
// cell that holds no integer or number, a divisor of 0, a loop variable
// that leaves the integers) ends them before that command: the frame is
// left where the run loop would be just before it, and the run loop goes
// on from there. A body whose locals keep their kinds from round to round
// runs its rounds typed (typed_rounds.h). Loops run only through the run
// loop while a debugger is attached, while the run loop counts its
// commands, while a list function binds a line, or in a frame with
// reference parameters.

#include "common/qtypes.h"

struct LoopLevel;
struct tMethodFrame;

// Called by End for when the loop goes on (the frame set to run the body
// again, the End for at the frame's current offset): runs further rounds
// and leaves the frame where the run loop continues. True when the loop
// ended (the frame after End for; the caller lets the level go).
bool runFusedRounds(tMethodFrame& frame, LoopLevel& level);

// Rounds run fused so far, and of them those run typed (typed_rounds.h).
qulong calcFusedRounds();
qulong calcTypedRounds();
