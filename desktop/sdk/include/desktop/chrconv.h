#pragma once

// Character conversion of desktop externals. Text is 8-bit: set 1 is the
// Vimox 8-bit set (mapped to Unicode through the Vimox table), set 2 the
// external's native set (converted to and from set 1 by the host). The
// conversion objects keep their result inline up to 1024 bytes or units and
// on the heap above; the result lives as long as the object.

#include "common/text_encodings.h"
#include "desktop/desktop_records.h"

#include <new>

// The Unicode encodings (kUniType...) are in common/text_encodings.h.

qshort CHRnormalizeUniType(qshort uniType);

// Code point of a set-1 byte and byte of a code point (0xC0 when the set
// has none).
qulong CHRvimoxToUnicode(qbyte byte);
qbyte CHRunicodeToVimox(qulong codePoint);

class CHRunicode {
public:
    static qlong utf8EncodeChar(qulong codePoint, qbyte* out);
    static qulong getUtf8EncodedChar(const qbyte* data, qlong n, qlong& pos, qbyte raw);
    static qlong utf8ToChar(const qbyte* data, qlong n, qbyte* out, qlong max);
    static qlong encodedCharactersToChar(qbyte utf8, const qbyte* data, qlong n, qbyte* out, qlong max);
    static qlong charToEncodedCharacters(qbyte utf8, const qbyte* text, qlong n, qbyte* out);
};

// A result buffer: inline up to kInline elements, on the heap above.
template <class T, qlong kInline> class CHRbuffer {
public:
    CHRbuffer() = default;
    ~CHRbuffer() { delete[] m_heap; }
    CHRbuffer(const CHRbuffer&) = delete;
    CHRbuffer& operator=(const CHRbuffer&) = delete;
    // False when the heap block cannot be had (the result is then empty).
    bool reserve(qlong n)
    {
        if (n <= kInline)
            return true;
        m_heap = new (std::nothrow) T[static_cast<size_t>(n)];
        return m_heap != nullptr;
    }
    T* data() { return m_heap ? m_heap : m_inline; }
    const T* data() const { return m_heap ? m_heap : m_inline; }
    bool onHeap() const { return m_heap != nullptr; }

private:
    T m_inline[kInline];
    T* m_heap = nullptr;
};

class CHRconvToEncodedCharacters {
public:
    CHRconvToEncodedCharacters(qbyte utf8, const qbyte* text, qlong n, qbyte charset);
    qbyte* dataPtr() { return m_buffer.data(); }
    qlong len() const { return m_length; }
    bool onHeap() const { return m_buffer.onHeap(); }

private:
    CHRbuffer<qbyte, 1024> m_buffer;
    qlong m_length = 0;
};

class CHRconvFromEncodedCharacters {
public:
    CHRconvFromEncodedCharacters(qbyte utf8, const qbyte* data, qlong n, qbyte charset);
    qbyte* dataPtr() { return m_buffer.data(); }
    qlong len() const { return m_length; }
    bool onHeap() const { return m_buffer.onHeap(); }

private:
    CHRbuffer<qbyte, 1024> m_buffer;
    qlong m_length = 0;
};

class CHRconvToUtf16 {
public:
    CHRconvToUtf16(const qbyte* utf8, qlong n, qbyte swap, qbyte bom);
    const qushort* dataPtr() const { return m_buffer.data(); }
    qlong len() const { return m_length; }
    bool onHeap() const { return m_buffer.onHeap(); }

private:
    CHRbuffer<qushort, 1024> m_buffer;
    qlong m_length = 0;
};

class CHRconvFromUtf16 {
public:
    CHRconvFromUtf16(const qushort* units, qlong n, qbyte swap);
    const qbyte* dataPtr() const { return m_buffer.data(); }
    qlong len() const { return m_length; }
    bool onHeap() const { return m_buffer.onHeap(); }

private:
    CHRbuffer<qbyte, 1024> m_buffer;
    qlong m_length = 0;
};

// UTF-32 -> set-1 bytes. The caller's array is read, never changed.
class CHRconvFromUtf32 {
public:
    CHRconvFromUtf32(const qulong* units, qlong n, qbyte swap);
    ~CHRconvFromUtf32();
    CHRconvFromUtf32(const CHRconvFromUtf32&) = delete;
    CHRconvFromUtf32& operator=(const CHRconvFromUtf32&) = delete;
    const qbyte* dataPtr() const { return m_data; }
    qlong len() const { return m_length; }

private:
    qbyte* m_data = nullptr;
    qlong m_length = 0;
};

class CHRconvFromUnicodeEncoding {
public:
    CHRconvFromUnicodeEncoding(qshort kUniType, const qbyte* data, qlong n);
    ~CHRconvFromUnicodeEncoding();
    CHRconvFromUnicodeEncoding(const CHRconvFromUnicodeEncoding&) = delete;
    CHRconvFromUnicodeEncoding& operator=(const CHRconvFromUnicodeEncoding&) = delete;
    const qbyte* dataPtr() const { return m_data; }
    qlong len() const { return m_length; }
    qbyte isChar() const { return m_isChar; }
    qbyte getCset() const { return m_cset; }

private:
    void take(const qbyte* data, qlong n);
    qbyte* m_data = nullptr;
    qlong m_length = 0;
    qbyte m_isChar = 1;
    qbyte m_cset = 1;
};

// Wraps bytes, owns nothing, converts nothing.
class CHRconvFromBytes {
public:
    CHRconvFromBytes(const qbyte* data, qlong n)
        : m_data(data)
        , m_length(n)
    {
    }
    const qbyte* dataPtr() const { return m_data; }
    qlong len() const { return m_length; }

private:
    const qbyte* m_data;
    qlong m_length;
};
