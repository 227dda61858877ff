// A library the module toyneeds.so depends on; it is built into a folder the
// dynamic linker never searches, so loading that module always misses it.
int ToyDependencyAnswer() { return 42; }
