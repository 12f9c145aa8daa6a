/* A device library of the previous major version: binds, then fails the version check. */
unsigned avdevice_version(void) { return 58u << 16; }
void avdevice_register_all(void) {}
