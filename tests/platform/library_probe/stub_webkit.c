/* A stand-in for "libwebkit2gtk-4.1.so.0" that tells its version and has no other function. */
unsigned webkit_get_major_version(void) { return STUB_MAJOR; }
unsigned webkit_get_minor_version(void) { return STUB_MINOR; }
