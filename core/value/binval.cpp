/*
 * Keeps a counted run of bytes inside the object. Copying and loading go through set, which holds
 * m_length within 0 to kCapacity. Comparison, search and blank stripping look only at the first
 * m_length bytes.
 */
#include "tulbmain/binval.h"

#include "handles/handle.h"

binval::binval()
    : m_length(0)
{
}

binval::binval(const qbyte* data, qlong len)
    : m_length(0)
{
    set(data, len);
}

binval::binval(const binval& other)
    : m_length(0)
{
    set(other.m_data, other.m_length);
}

binval& binval::operator=(const binval& other)
{
    if (&other != this)
        set(other.m_data, other.m_length);
    return *this;
}

// Input that is too long is cut, not refused: the first kCapacity bytes stay and the result is
// qfalse.
qbyte binval::set(const qbyte* data, qlong len)
{
    if (len < 0)
        len = 0;
    const qlong n = len < kCapacity ? len : kCapacity;
    if (data)
        moveBytes(data, m_data, n);
    m_length = static_cast<qshort>(n);
    return len <= kCapacity;
}

qbyte binval::set(handle& h)
{
    if (!h.data()) {
        m_length = 0;
        return qtrue;
    }
    return set(h.data(), h.len());
}

qbyte binval::operator!=(const binval& other) const
{
    if (m_length != other.m_length)
        return qtrue;
    for (qlong i = 0; i < m_length; ++i) {
        if (m_data[i] != other.m_data[i])
            return qtrue;
    }
    return qfalse;
}

qshort binval::pos(qbyte value) const
{
    // The scan gives the full length when nothing matches, which becomes -1.
    const qlong at = scanBytes(qtrue, m_length, value, m_data);
    return at < m_length ? static_cast<qshort>(at) : -1;
}

void binval::stripBlank(qbyte leading, qbyte trailing)
{
    constexpr qbyte kSpace = ' ';
    if (leading && m_length > 0) {
        const qlong blanks = scanBytes(qfalse, m_length, kSpace, m_data);
        moveBytes(m_data + blanks, m_data, m_length - blanks);
        m_length = static_cast<qshort>(m_length - blanks);
    }
    // A negative length scans backwards and gives a negative count: "ab" followed by two blanks
    // has length 4, adds -2 and keeps 2.
    if (trailing && m_length > 0)
        m_length = static_cast<qshort>(m_length + scanBytes(qfalse, -m_length, kSpace, m_data + m_length - 1));
}
