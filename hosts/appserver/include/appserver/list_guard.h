#pragma once

// The peer's own walk over a flattened list, independent of the value
// library: it makes sure that a payload about to be sent holds no cell of a
// list held by address (tags 0xE1-0xFF), which only means something inside
// the process that wrote it. Nested lists, row definitions and rows are
// walked too.

#include <cstdint>
#include <string>
#include <vector>

namespace appserver {

struct ListPayloadCheck {
    bool listByAddress = false; // a cell holds a list by address
    bool wellFormed = true; // the bytes walk as a flattened list
    std::string problem; // the first problem found
};

// An empty payload is an empty list and passes.
ListPayloadCheck checkListPayload(const std::vector<uint8_t>& payload);

} // namespace appserver
