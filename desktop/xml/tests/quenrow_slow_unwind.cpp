// Allocations inside the XML library (built without frame pointers) are
// traced by the slow unwinder in this program, so that the library's known
// leak on a DTD that ends in a fatal error shows its whole stack and meets
// the suppression in quenrow_lsan.cpp. Its parses are small; the slow
// unwinder would make the document tests' large parses crawl.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
