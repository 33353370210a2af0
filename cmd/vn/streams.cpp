// The standard streams (std::cout, std::cerr, ...) are never constructed.
// Every file that includes <iostream> (the YAML library's do) constructs
// them at start, and with them the whole locale: an eighth of what a start
// like `vn version` runs, for objects that nothing in vn writes to. vn
// writes through its own writers on the descriptors. The link refuses any
// use of a standard stream (see cmd/vn/CMakeLists.txt), so no code can
// reach one that was never built; string streams and locales still set
// themselves up on first use.
extern "C" {
void __wrap__ZNSt8ios_base4InitC1Ev(void*) {}
void __wrap__ZNSt8ios_base4InitD1Ev(void*) {}
}
