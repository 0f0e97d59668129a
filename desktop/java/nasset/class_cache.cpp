/*
 * Keeps a catalogue of Java classes in sorted groups of rows, gives each class row a numeric id,
 * and translates between ids, Java names and class paths. buildOrLoad() fills the groups, either
 * from a flattened list on disk or by asking a Java helper to scan, and the lookups then search
 * them linearly. addClass() appends user classes later, and save() writes the groups back. The
 * flags m_needsBuild, m_changed and m_reset decide whether a fill or a write takes place.
 */
#include "class_cache.h"

#include "nasset_java.h"

#include "desktop/chrconv.h"
#include "desktop/extfldval.h"
#include "desktop/host_api.h"
#include "desktop/params.h"
#include "desktop/resources.h"

#include "common/replacing_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace nasset {

namespace {

constexpr char kCacheFile[] = "java/jcache1.dat";
constexpr qlong kWebServicesAxisFlag = 8192;

// A missing or empty string resource gives an empty string, so paths built from it simply lack
// that part.
std::string resource(qlong id)
{
    char buffer[256] = {};
    const qlong n = RESloadString(ECOglobals().moduleInstance, id, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Tests by opening for reading, so a file that is present but unreadable counts as absent.
bool exists(const std::string& path)
{
    std::ifstream in(path);
    return in.good();
}

// The package part of a group row's path: what follows "Nasset\Group\".
std::string packageOf(const std::string& path)
{
    // For "Nasset\System\java\lang" the backslashes are at 6 and 13, which leaves "java\lang". A
    // path with fewer than two backslashes has no package and gives an empty string.
    size_t at = path.find('\\');
    if (at == std::string::npos)
        return std::string();
    at = path.find('\\', at + 1);
    return at == std::string::npos ? std::string() : path.substr(at + 1);
}

str255 native(const std::string& text)
{
    str255 s;
    // The length of a str255 is held in one byte, so longer text is cut at 255 bytes.
    const size_t n = std::min<size_t>(text.size(), 255);
    std::copy(text.begin(), text.begin() + static_cast<long>(n), s.chars());
    s.setLength(static_cast<qbyte>(n));
    return s;
}

} // namespace

std::string hostPath()
{
    str255 path;
    FILEgetHostPath(nullptr, &path);
    std::string text(reinterpret_cast<const char*>(path.chars()), path.length());
    // Callers append file names directly, so a non-empty result must end in a slash.
    if (!text.empty() && text.back() != '/')
        text += '/';
    return text;
}

std::string ClassCache::filePath() const
{
    return hostPath() + kCacheFile;
}

// Chooses the group from the path alone, since the saved list has no group column. The three group
// markers may occur anywhere in the path, while "jarlist" must start it. Whatever matches none of
// them is a user class, whose path is an ordinary file location.
void ClassCache::sortInto(const ClassRow& row)
{
    if (row.path.find("Nasset\\ClassPath") != std::string::npos)
        m_classPath.push_back(row);
    else if (row.path.find("Nasset\\System") != std::string::npos)
        m_system.push_back(row);
    else if (row.path.find("Nasset\\WebServices") != std::string::npos)
        m_webServices.push_back(row);
    else if (row.path.rfind("jarlist", 0) == 0)
        m_jars.push_back(row);
    else
        m_user.push_back(row);
}

// Hands out consecutive ids across the groups, starting at kFirstId: with two class path rows and
// three system rows, the system rows get kFirstId + 2 to kFirstId + 4. User rows come last and
// stay unsorted, so appending one leaves the ids before it unchanged. Jar rows are skipped and
// keep their own numbers above 9000.
void ClassCache::renumber()
{
    auto byPathThenName
        = [](const ClassRow& a, const ClassRow& b) { return a.path != b.path ? a.path < b.path : a.name < b.name; };
    qlong id = kFirstId;
    for (auto* group : { &m_classPath, &m_system, &m_webServices }) {
        std::stable_sort(group->begin(), group->end(), byPathThenName);
        for (ClassRow& row : *group)
            row.id = id++;
    }
    for (ClassRow& row : m_user)
        row.id = id++;
}

bool ClassCache::load()
{
    const std::string path = filePath();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string image = bytes.str();
    void* flat = FLATnew();
    if (!flat)
        return false;
    bool ok = false;
    if (FLATsetBytes(flat, reinterpret_cast<const qbyte*>(image.data()), static_cast<qlong>(image.size()))) {
        auto* list = static_cast<lsttype*>(FLATtoList(flat, 1, 1));
        // The groups are emptied only once the list has been decoded, so an unreadable cache
        // leaves the rows in memory as they were.
        if (list) {
            EXTqlist rows(list);
            m_system.clear();
            m_classPath.clear();
            m_webServices.clear();
            m_user.clear();
            m_jars.clear();
            // List rows and columns count from 1, and the column order must match the one save()
            // writes. A cell that can't be fetched leaves that field of the row at its initial
            // value.
            for (qlong r = 1; r <= rows.rowCnt(); ++r) {
                ClassRow row;
                EXTfldval cell(nullptr, false);
                if (rows.getColValRef(r, 1, cell, 0))
                    row.id = cell.getLong();
                if (rows.getColValRef(r, 2, cell, 0))
                    row.name = textOf(cell);
                if (rows.getColValRef(r, 3, cell, 0))
                    row.flags = cell.getLong();
                if (rows.getColValRef(r, 4, cell, 0))
                    row.path = textOf(cell);
                sortInto(row);
            }
            // Replaces the ids just read for every group except the jars.
            renumber();
            ok = true;
        }
    }
    FLATdispose(flat);
    if (ok)
        m_needsBuild = false;
    return ok;
}

// Rebuilds the three scanned groups through the Java helper. User rows are left alone, because the
// scan does not report them. A failure before the groups are cleared returns false with
// m_needsBuild still set, so the next buildOrLoad() tries again.
bool ClassCache::buildFromJava()
{
    JavaHelper helper;
    if (!helper.create("Zimbrel.listclass", hostPath() + "java/"))
        return false;
    if (helper.callFlag("checkForRelativeClassPaths")) {
        str255 line = native(resource(9011));
        ECOaddTraceLine(&line);
    }
    std::string filter;
    {
        // If this file can't be opened, the filter stays empty and the scan still runs.
        std::ifstream in(hostPath() + "java/" + resource(5000));
        std::ostringstream text;
        text << in.rdbuf();
        filter = text.str();
    }
    std::vector<std::string> entries;
    if (!helper.callList("listAllClasses", { filter, hostPath() + "java/", "" }, entries))
        return false;
    m_system.clear();
    m_classPath.clear();
    m_webServices.clear();
    for (const std::string& entry : entries) {
        const size_t split = entry.find("::");
        if (split == std::string::npos)
            continue;
        ClassRow row;
        row.path = entry.substr(0, split);
        if (const size_t colon = row.path.find(':'); colon != std::string::npos)
            row.path.erase(colon, 1);
        row.name = entry.substr(split + 2);
        const size_t slash = row.path.find('\\');
        // Takes the text between the first and second backslash. Without a second one the length
        // is huge and substr stops at the end, so "Nasset\System" still gives "System". Entries of
        // any other group are dropped.
        const std::string group = slash == std::string::npos
            ? std::string()
            : row.path.substr(slash + 1, row.path.find('\\', slash + 1) - slash - 1);
        if (group == "System")
            m_system.push_back(row);
        else if (group == "ClassPath")
            m_classPath.push_back(row);
        else if (group == "WebServices") {
            if (row.path.find("Nasset\\WebServices\\Axis\\") != std::string::npos)
                row.flags |= kWebServicesAxisFlag;
            m_webServices.push_back(row);
        }
    }
    std::vector<std::string> jars;
    // The old jar rows are replaced only if this call succeeds. New ones are numbered from 9001.
    if (helper.callList("listWSJars", { hostPath() + "java/" }, jars)) {
        m_jars.clear();
        qlong n = 0;
        for (const std::string& jar : jars)
            m_jars.push_back(ClassRow { 9000 + ++n, jar, kWebServicesAxisFlag, "jarlist::" + jar });
    }
    renumber();
    m_needsBuild = false;
    m_changed = true;
    m_classesChanged = true;
    return true;
}

bool ClassCache::buildOrLoad()
{
    if (!m_needsBuild)
        return true;
    // A cache that is present but fails to load falls through to a full scan.
    if (exists(filePath()) && load()) {
        m_classesChanged = true;
        return true;
    }
    return buildFromJava();
}

// Does nothing after reset(), so the removed file is not written again, nor before the groups have
// been filled. An existing file is rewritten only when something has changed.
void ClassCache::save()
{
    if (m_reset || m_needsBuild)
        return;
    const std::string path = filePath();
    if (exists(path) && !m_changed)
        return;
    EXTqlist list(kListTypeOrdinary);
    str15 none;
    list.addCol(kFftInteger, 0, 0, &none);
    list.addCol(kFftCharacter, 0, kTextMax, &none);
    list.addCol(kFftInteger, 0, 0, &none);
    list.addCol(kFftCharacter, 0, kTextMax, &none);
    // User rows are written in their current order, so they get the same relative order, and thus
    // ids, when read back.
    for (const auto* group : { &m_classPath, &m_system, &m_webServices, &m_user, &m_jars }) {
        for (const ClassRow& row : *group) {
            const qlong r = list.insertRow(0);
            EXTfldval cell;
            cell.setLong(row.id);
            list.putColVal(r, 1, cell);
            cell.setChar(row.name.data(), static_cast<qlong>(row.name.size()));
            list.putColVal(r, 2, cell);
            cell.setLong(row.flags);
            list.putColVal(r, 3, cell);
            cell.setChar(row.path.data(), static_cast<qlong>(row.path.size()));
            list.putColVal(r, 4, cell);
        }
    }
    void* flat = FLATnew();
    if (!flat)
        return;
    FLATfromList(flat, 1, list.getLstPtr());
    const qlong size = FLATgetSize(flat);
    std::string image(static_cast<size_t>(std::max<qlong>(size, 0)), '\0');
    FLATgetBytes(flat, reinterpret_cast<qbyte*>(image.data()), size);
    FLATdispose(flat);
    // A new file beside the old one under a fresh name, renamed over it: a
    // failed write leaves the old cache whole, and a link planted beside
    // the cache is never written through.
    mkdir((hostPath() + "java").c_str(), 0700);
    // On failure m_changed keeps its value, so a pending change is tried again at the next save.
    if (vxfile::replaceWith(path, image) == 0)
        m_changed = false;
}

// Deletes only the file; the rows in memory stay usable. A second call has no effect.
void ClassCache::reset()
{
    if (m_reset)
        return;
    std::remove(filePath().c_str());
    m_reset = true;
}

// Jar rows are not searched. The returned pointer refers into a group's vector, so adding classes
// or refilling the groups can invalidate it.
const ClassRow* ClassCache::byId(qlong id) const
{
    for (const auto* group : { &m_system, &m_classPath, &m_webServices, &m_user }) {
        for (const ClassRow& row : *group)
            if (row.id == id)
                return &row;
    }
    return nullptr;
}

// An id found in none of the three scanned groups is reported as User, even if no row has it.
// Callers that need to know whether it exists must ask byId().
Group ClassCache::groupOf(qlong id) const
{
    auto in = [&](const std::vector<ClassRow>& g) {
        return std::any_of(g.begin(), g.end(), [&](const ClassRow& r) { return r.id == id; });
    };
    if (in(m_system))
        return Group::System;
    if (in(m_classPath))
        return Group::ClassPath;
    if (in(m_webServices))
        return Group::WebServices;
    return Group::User;
}

std::string ClassCache::keyOfJavaName(const std::string& reported)
{
    std::string name = reported;
    if (const size_t blank = name.find(' '); blank != std::string::npos)
        name = name.substr(blank + 1);
    const size_t last = name.rfind('.');
    if (last == std::string::npos)
        return "::" + name;
    std::string package = name.substr(0, last);
    std::replace(package.begin(), package.end(), '.', '\\');
    return package + "::" + name.substr(last + 1);
}

std::string ClassCache::javaName(const ClassRow& row) const
{
    // User rows already hold the full dotted name, whereas scanned rows keep the package in the
    // path. The group is found by id, so the row must carry its current one.
    if (groupOf(row.id) == Group::User)
        return row.name;
    std::string package = packageOf(row.path);
    std::replace(package.begin(), package.end(), '\\', '.');
    return package.empty() ? row.name : package + "." + row.name;
}

// Returns 0 when nothing matches. If a name occurs in several groups, the system row wins, then
// class path, web services and user.
qlong ClassCache::idOfJavaName(const std::string& reported) const
{
    const std::string key = keyOfJavaName(reported);
    for (const auto* group : { &m_system, &m_classPath, &m_webServices }) {
        for (const ClassRow& row : *group) {
            if (packageOf(row.path) + "::" + row.name == key)
                return row.id;
        }
    }
    for (const ClassRow& row : m_user) {
        if (keyOfJavaName(row.name) == key)
            return row.id;
    }
    return 0;
}

std::string ClassCache::classPath(qlong id) const
{
    switch (groupOf(id)) {
    case Group::System:
        return std::string();
    case Group::ClassPath:
        return hostPath() + resource(6000) + "/" + resource(6003);
    case Group::WebServices:
        return hostPath() + resource(6000) + "/" + resource(6001);
    default: {
        // This branch also receives unknown ids, for which byId() gives null and the result is
        // empty.
        const ClassRow* row = byId(id);
        return row ? row->path : std::string();
    }
    }
}

std::vector<ClassRow> ClassCache::allClasses() const
{
    std::vector<ClassRow> all;
    for (const auto* group : { &m_classPath, &m_system, &m_webServices, &m_user })
        all.insert(all.end(), group->begin(), group->end());
    return all;
}

// The row stays in its group, so the other ids don't shift and lookups still find it; callers have
// to test the flag themselves.
void ClassCache::withdraw(qlong id)
{
    for (auto* group : { &m_system, &m_classPath, &m_webServices, &m_user }) {
        for (ClassRow& row : *group)
            if (row.id == id)
                row.flags |= kWithdrawn;
    }
}

// Returns 1 on success, -57 if the path can't be opened, and -58 if the helper fails or finds no
// classes. The group number only selects the default path and the jar entry; the new rows go to
// m_user in every case.
qlong ClassCache::addClass(qlong group, const std::string& classFile, const std::string& givenPath, bool pathGiven)
{
    std::string path = givenPath;
    if (!pathGiven) {
        path = hostPath() + resource(6000) + "/";
        if (group == 2)
            path += resource(6003);
        else if (group == 3)
            path += resource(6001);
        else
            path += resource(6001) + "/" + resource(6002);
    }
    if (!exists(path))
        return -57;
    JavaHelper helper;
    std::vector<std::string> classes;
    if (!helper.create("Zimbrel.listclass", hostPath() + "java/")
        || !helper.callList("listUserClasses", { path, classFile }, classes) || classes.empty())
        return -58;
    for (const std::string& name : classes) {
        ClassRow row;
        row.name = name;
        row.path = path;
        m_user.push_back(row);
    }
    // The size test keeps the subtraction from wrapping on short names and excludes a bare ".jar".
    // With two jars listed, the new one gets 9003.
    if (group == 3 && classFile.size() > 4 && classFile.compare(classFile.size() - 4, 4, ".jar") == 0)
        m_jars.push_back(ClassRow {
            9000 + static_cast<qlong>(m_jars.size()) + 1, classFile, kWebServicesAxisFlag, "jarlist::" + classFile });
    renumber();
    m_changed = true;
    m_classesChanged = true;
    str255 library = native(resource(1000));
    ECOclassCacheChanged(&library);
    return 1;
}

} // namespace nasset
