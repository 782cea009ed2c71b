// A loadable module that tells which of its builds it is.
extern "C" int vorn_test_module_number() { return VORN_TEST_MODULE_NUMBER; }
