#pragma once

// Test support of the forms tests whose forms run client methods: whether
// the executive (tulbexec.so of the output folder) is loaded, and method
// bytes from the method assembler. Header only.

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "forms/forms_test_support.h"
#include "method_assembler.h"

namespace formstest {

// tulbmain loads the executive from the output folder once a form brings
// client methods; this asks without loading it.
inline bool executiveLoaded()
{
    const char* dir = std::getenv("VX_BIN_DIR");
    const std::string path = std::string(dir ? dir : ".") + "/tulbexec.so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

inline Bytes assembled(const char* text)
{
    const methodasm::Assembly assembly = methodasm::assembleMethod(text);
    EXPECT_EQ(assembly.error, "") << "line " << assembly.errorLine << " of\n" << text;
    return Bytes(assembly.bytes.begin(), assembly.bytes.end());
}

} // namespace formstest
