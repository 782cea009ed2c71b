// JavaScriptCore keeps per-context allocations until its virtual machine
// goes, which these tests never let happen (see dispatch_script_test.cpp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk\n"; }
