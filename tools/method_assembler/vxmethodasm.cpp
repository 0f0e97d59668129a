// vxmethodasm: assembles method text into a client method's command bytes.
//
//   vxmethodasm [--hex] <method text file> [<output file>]
//
// Without an output file the bytes go to standard output; --hex writes them
// as hexadecimal pairs. Exit status 0 on success, 1 for an assembly or file
// error, 2 for a wrong command line.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "method_assembler.h"

int main(int argc, char** argv)
{
    bool hex = false;
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--hex") {
        hex = true;
        first = 2;
    }
    if (argc - first < 1 || argc - first > 2) {
        std::cerr << "usage: vxmethodasm [--hex] <method text file> [<output file>]\n";
        return 2;
    }
    std::ifstream input(argv[first], std::ios::binary);
    if (!input) {
        std::cerr << "vxmethodasm: cannot read " << argv[first] << "\n";
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    const methodasm::Assembly assembly = methodasm::assembleMethod(text);
    if (!assembly.error.empty()) {
        std::cerr << argv[first] << ":" << assembly.errorLine << ": " << assembly.error << "\n";
        return 1;
    }
    std::string output;
    if (hex) {
        static const char digits[] = "0123456789ABCDEF";
        for (uint8_t byte : assembly.bytes) {
            output.push_back(digits[byte >> 4]);
            output.push_back(digits[byte & 15]);
        }
        output.push_back('\n');
    } else {
        output.assign(assembly.bytes.begin(), assembly.bytes.end());
    }
    if (argc - first == 2) {
        std::ofstream file(argv[first + 1], std::ios::binary);
        file << output;
        if (!file) {
            std::cerr << "vxmethodasm: cannot write " << argv[first + 1] << "\n";
            return 1;
        }
    } else {
        std::cout << output;
    }
    return 0;
}
