#pragma once

// Test support of the forms tests whose forms run client methods: whether
// the executive (tulbexec.so of the output folder) is loaded, method
// bytes from the method assembler and event methods made of them. Header only.

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// An object's event method (300) as the server sends it in a method list:
// c1 name, c3 the command bytes, c4 no locals, c7 the number, c8 kind 0,
// c9 and c10 its identifiers.
inline FlatList eventMethod(const char* text)
{
    std::vector<Cell> line(10);
    line[0] = std::string("$event");
    line[2] = assembled(text);
    line[3] = listOf({});
    line[6] = qlong { 300 };
    line[7] = qlong { 0 };
    line[8] = qlong { 300 };
    line[9] = qlong { 0 };
    return listOf({ line });
}

} // namespace formstest
