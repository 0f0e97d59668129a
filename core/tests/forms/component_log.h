#pragma once

// The test component library's message log, read through the library's own
// exports (it is loaded by file name from the output folder).

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace formstest {

// The test component library's message log.
class ComponentLog {
public:
    ComponentLog()
    {
        const char* dir = std::getenv("VX_BIN_DIR");
        const std::string path = std::string(dir ? dir : ".") + "/vxcomptest.so";
        m_module = dlopen(path.c_str(), RTLD_NOW);
        if (m_module) {
            m_text = reinterpret_cast<const char* (*)()>(dlsym(m_module, "vxCompTestLog"));
            m_clear = reinterpret_cast<void (*)()>(dlsym(m_module, "vxCompTestClearLog"));
        }
    }
    ~ComponentLog()
    {
        if (m_module)
            dlclose(m_module);
    }
    bool loaded() const { return m_text && m_clear; }
    std::string text() const { return m_text ? m_text() : ""; }
    void clear() const
    {
        if (m_clear)
            m_clear();
    }
    // The log lines that begin with the word.
    std::vector<std::string> lines(const std::string& word) const
    {
        std::vector<std::string> out;
        const std::string all = text();
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find('\n', at);
            if (end == std::string::npos)
                end = all.size();
            const std::string line = all.substr(at, end - at);
            if (line.rfind(word + " ", 0) == 0)
                out.push_back(line);
            at = end + 1;
        }
        return out;
    }

private:
    void* m_module = nullptr;
    const char* (*m_text)() = nullptr;
    void (*m_clear)() = nullptr;
};

} // namespace formstest
