#pragma once

// The files vxcomphost's options name, read once the command line is
// checked: the rows, the primary data and the binary properties.

#include <string>

namespace comphost {

struct Options;
struct Rows;

// A PNG file as the system's shared picture of the PNG kind (type 10): the
// 16-byte head, a 40-byte pixel map header (big-endian) with the picture's
// size, then the PNG stream as it is. Empty when the bytes are no PNG.
std::string sharedPictureOfPng(const std::string& png);

// Reads the files the options name: the rows, the primary data and the
// binary properties. False, having said why, when one cannot be read.
bool readInputs(Options& options, Rows& rows, std::string& primaryBytes);

} // namespace comphost
