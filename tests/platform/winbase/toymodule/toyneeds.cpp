// A module that calls into a library of its own (toydependency), which the
// dynamic linker cannot find: loading it fails for the missing dependency.
int ToyDependencyAnswer();

extern "C" __attribute__((visibility("default"))) int ToyNeedsDependency() { return ToyDependencyAnswer(); }
