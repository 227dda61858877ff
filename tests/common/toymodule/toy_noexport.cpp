// A module without DllGetClassObject.
extern "C" __attribute__((visibility("default"))) int CommonToyNothing() { return 0; }
