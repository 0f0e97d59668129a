#pragma once

// A small fixed binary value: at most 1024 bytes, held inline. Cells keep
// the bytes of a compiled calculation (type 34) in one.

#include "common/qtypes.h"
#include "tulbmain/value_api.h"

class handle;

class VX_VALUE_API binval {
public:
    static constexpr qlong kCapacity = 1024;

    binval();
    binval(const qbyte* data, qlong len);
    binval(const binval& other);
    binval& operator=(const binval& other);

    qshort length() const { return m_length; }
    // No check: the caller keeps the length within the capacity.
    void setLength(qshort length) { m_length = length; }
    void setEmpty() { m_length = 0; }
    qbyte* dataPtr() { return m_data; }
    const qbyte* dataPtr() const { return m_data; }

    // Stores at most 1024 bytes; true when nothing was cut.
    qbyte set(const qbyte* data, qlong len);
    // The handle's used bytes; a handle without block gives length 0.
    qbyte set(handle& h);
    qbyte operator!=(const binval& other) const;
    // The 0-based index of the first byte equal to value, -1 when absent.
    qshort pos(qbyte value) const;
    // Removes leading and/or trailing space bytes.
    void stripBlank(qbyte leading, qbyte trailing);

private:
    qshort m_length;
    qbyte m_data[kCapacity];
};
