// The XML library (Xerces-C 3.2 as Debian ships it) leaks 124 bytes from
// its prolog scan each time a document's external DTD subset is read, with
// or without an entity resolver and with the parser and the library torn
// down; a plain parse of a document naming a DTD shows it. Not ours to mend.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:xercesc_3_2::XMLScanner::scanProlog\n";
}
