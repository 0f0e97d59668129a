#pragma once

// The class ids of quenrow's objects, which the host creates objects by.
// Plain numbers, so that the tests which load quenrow by file name name
// them too.

#include "common/qtypes.h"

namespace quenrow {

// Class ids; the node-type constants reuse them.
enum ClassId : qlong {
    kDocument = 3000,
    kDocumentFragment = 3001,
    kDocumentType = 3002,
    kEntityReference = 3003,
    kElement = 3004,
    kAttribute = 3005,
    kProcessingInstruction = 3006,
    kComment = 3007,
    kText = 3008,
    kCDATASection = 3009,
    kEntity = 3010,
    kNotation = 3011,
    kNodeList = 3012,
    kNamedNodeMap = 3013,
    kDocTypeDocument = 3014,
    kContentModel = 3015,
    kValidatingDocument = 3016,
};

} // namespace quenrow
