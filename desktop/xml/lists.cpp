// Documents to and from host lists: the flat node list with a depth column,
// and the tree list that the host's data-bound tree shows.

#include "dom_document.h"

namespace quenrow {

bool DomDocumentObject::saveList(Params&) { return false; }
bool DomDocumentObject::loadList(Params&) { return false; }
bool DomDocumentObject::saveTree(Params&) { return false; }

}  // namespace quenrow
