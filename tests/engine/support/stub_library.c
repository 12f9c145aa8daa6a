/* Stands in for a media library that lacks the engine's entry points. */
int rmconv_stub_marker(void) { return 42; }
