// The XML library (Xerces-C 3.2 as Debian ships it) leaks the content
// model nodes of an element declaration whose content model has a syntax
// error part way (a DTD scan that fails there); not ours to mend. Its other
// blocks are not suppressed: a load that leaves one behind fails the
// program under the leak checker.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:xercesc_3_2::DTDScanner::scanChildren\n";
}
