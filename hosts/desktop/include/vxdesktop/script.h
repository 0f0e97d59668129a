#pragma once

// The script language of the vxdesktop program, one command per line:
//
//   load <path>                     load an external by file name
//   folder <path>                   host folder of the file table
//   separator <number> <text>       answer of a separator query
//   calculation <text> = <answer>   answer of a calculation
//   variable <name> <kind> [value]  typed host variable: text, integer,
//                                   number, date ("2024-02-29 13:05:09"),
//                                   boolean, null [type]
//   java <bridge> <package path> [options...]  loads the Java bridge and starts its machine
//   library <id>                    library field of the records that follow
//   libraries                       walks the external's libraries (ECM_GETCOMPLIBINFO)
//   design on|off                   design mode of the host's windows
//   send <message> [wParam [lParam [values...]]]  component message to the library
//   create <class id> [width height]  new object (on a window when sized)
//   set <object> <property id> <value>
//   get <object> <property id>
//   call <object> <method id> [values...]
//   name <word>                     a name for the object made last, taken
//                                   wherever an <object> key is
//   message <object> <message> [wParam [lParam]]  window message
//   move <object> <x> <y> <width> <height>  moves and sizes the object's window
//   click <object> <x> <y>          a left click in the object's window
//   snapshot <object> <path.png>    writes the object's window
//   destroy <object>
//   events                          prints what the external asked since
//                                   the last "events" (the program keeps
//                                   at least the newest 1,024, at most
//                                   twice that, and first prints
//                                   "events dropped <count>" for the rest)
//   objects                         the library's objects: ids and names
//   methods                         the library's functions (object 0) and
//                                   each object's methods and properties
//   unload
//   resident                        prints "resident <KiB>": the program's
//                                   resident memory (for load-and-free runs)
//
// Numbers are decimal or 0x-hexadecimal; a value in double quotes is text,
// a bare number an integer, object:<object> that object as an object value
// (a DOM node to $appendchild, for one). <object> is a key or "last" for the object
// created last (by create, or answered by a call); set, get and call also
// take 0, the library itself. An
// unknown object fails the line. Lines starting with # are comments.

#include "vxdesktop/desktop_host.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace vxdesktop {

// Runs a script; prints replies to `out`, errors to `errors` as
// "NAME:LINE: reason" (NAME "<stdin>" when empty). Answers the number of
// failed lines.
int runScript(std::istream& in, std::ostream& out, std::ostream& errors, DesktopHost& host,
    const std::string& name = std::string());

// An object class the loaded library offers.
struct ListedObject {
    qlong id = 0;
    std::string name;
    bool visual = false; // a window object
};

// The loaded library's objects, asked of the library itself.
std::vector<ListedObject> listObjects(DesktopHost& host);
// "library NAME", then "object ID NAME (...)" a line.
void printObjects(DesktopHost& host, std::ostream& out);
// "library NAME", the library's functions, then each object with its
// methods and properties ("  method ID NAME:description").
void printMethods(DesktopHost& host, std::ostream& out);

} // namespace vxdesktop
