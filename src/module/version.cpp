// The module's version as text in the file itself, so that a tool holding
// only the file (the self-test, reading the module it loaded) can tell which
// release it is without calling into it. Kept by the linker though nothing
// refers to it; hidden, like everything but the entry points.
#ifndef COMMONCLASS_VERSION_TEXT
#error "COMMONCLASS_VERSION_TEXT is set by src/CMakeLists.txt"
#endif

namespace {
__attribute__((used)) const char kVersionMark[] =
    "commonClass module version " COMMONCLASS_VERSION_TEXT;
}  // namespace
