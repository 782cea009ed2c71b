// A loadable module that is not the desktop's web half: it lacks the entry.
extern "C" int vorn_foreign_module_marker() { return 1; }
