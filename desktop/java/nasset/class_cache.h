#pragma once

// The classes that nasset offers to the host, in groups by the folder they
// come from, numbered from 4096, kept in java/jcache1.dat below the host's
// folder so that later starts need not ask Java. Keys ("org\example::Util")
// are the Java package with backslashes, "::" and the class's simple name.

#include "common/qtypes.h"

#include <string>
#include <vector>

namespace nasset {

struct ClassRow {
    qlong id = 0;
    std::string name; // the simple name (user classes: the dotted name)
    qlong flags = 0;
    std::string path; // "Nasset\Group\package..." (user classes: their class path)
};

enum class Group { System, ClassPath, WebServices, User, JarList };

class ClassCache {
public:
    static constexpr qlong kFirstId = 4096;
    // The most characters of a name or path column of the cache's lists.
    static constexpr qlong kTextMax = 10000000;
    static constexpr qlong kWithdrawn = qlong(0x80000000u);

    // Loads the file when it exists, else asks Java; false when neither
    // gave the classes (the reason is left for the caller's error).
    bool buildOrLoad();
    // Writes the file when something changed (not after a reset).
    void save();
    void reset();
    bool classesChanged() const { return m_classesChanged; }
    void clearClassesChanged() { m_classesChanged = false; }

    const ClassRow* byId(qlong id) const;
    Group groupOf(qlong id) const;
    // The id of a class as the bridge names it ("class a.b.C"); 0 when unknown.
    qlong idOfJavaName(const std::string& reported) const;
    static std::string keyOfJavaName(const std::string& reported);
    // The dotted Java name of a row and the class path to load it from
    // (empty for the System group).
    std::string javaName(const ClassRow& row) const;
    std::string classPath(qlong id) const;
    std::vector<ClassRow> allClasses() const;
    void withdraw(qlong id);

    // $addclass: 1 or -57, -58, -59.
    qlong addClass(qlong group, const std::string& classFile, const std::string& classPath, bool pathGiven);

    std::string filePath() const;

private:
    bool load();
    bool buildFromJava();
    void renumber();
    void sortInto(const ClassRow& row);

    std::vector<ClassRow> m_system, m_classPath, m_webServices, m_user, m_jars;
    bool m_needsBuild = true;
    bool m_changed = false;
    bool m_classesChanged = false;
    bool m_reset = false;
};

std::string hostPath();

} // namespace nasset
