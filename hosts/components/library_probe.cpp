/*
 * Loads a component library, finds its entry procedure and questions it by messages to list its
 * objects. open must succeed before objects is called, since the messages go through the m_proc it
 * sets. An answer comes back as a chain of parameter records hung on an EXTCompInfo; it is read,
 * then released with freeParams before that info serves another message. The module stays loaded
 * until the probe is destroyed.
 */
#include "library_probe.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>

#include "component_host.h"
#include "tulbmain/extfldval.h"
#include "tulbmain/extqlist.h"
#include "vxhost/host_messages.h"

using namespace componenthost;

namespace comphost {

LibraryProbe::~LibraryProbe()
{
    // A module that loaded but was then refused by open is released here as well.
    if (m_module)
        FreeLibrary(m_module);
}

bool LibraryProbe::open(const std::string& library, std::string& error)
{
    m_module = LoadLibraryA((library + ".so").c_str());
    if (!m_module) {
        // The code is taken at once, before the calls that build the message can replace it.
        const DWORD code = GetLastError();
        error = "cannot load the component library " + vxhost::printableName(library) + ": "
            + vxhost::libraryLoadFailure(library + ".so", code, vxLastLoadFailure());
        return false;
    }
    char entry[81] = {};
    // The library names its own entry point: string 31000 holds the exported name that
    // GetProcAddress then looks up. A missing string or export leaves m_proc null.
    if (LoadStringA(m_module, 31000, entry, sizeof entry) > 0)
        m_proc = reinterpret_cast<ECOentryProc>(GetProcAddress(m_module, entry));
    if (!m_proc) {
        error = vxhost::printableName(library) + " is not a component library: it names no entry procedure";
        return false;
    }
    // A desktop or command external names an entry procedure too, but
    // its entry expects the desktop runtime's tables, which a form
    // field's call does not carry: a form component is built on the
    // runtime itself.
    if (!usesRuntime()) {
        m_proc = nullptr;
        error = vxhost::printableName(library)
            + " is not a component library of the web client: it is not built on the runtime "
              "(tulbmain), as a desktop or command external is (vxdesktop and vxcmdhost load those)";
        return false;
    }
    return true;
}

std::vector<LibraryObject> LibraryProbe::objects()
{
    std::vector<LibraryObject> objects;
    EXTCompInfo info {};
    const qlong count = message(info, ECM_GETCOMPLIBINFO, 0, -1);
    freeParams(info);
    // Objects are asked for by position, from 1, and each answers with its own id, which the table
    // messages then use. The loop stops at 1000 whatever count was answered.
    for (qlong index = 1; index <= count && index <= 1000; ++index) {
        LibraryObject object;
        message(info, ECM_GETCOMPID, static_cast<WPARAM>(index), -1);
        object.id = info.compId;
        for (tag_EXTParamInfo* p = info.params; p; p = p->next) {
            // The record numbered 0 carries the answer, here the object's name.
            if (p->number == 0 && p->value) {
                EXTfldval value(p->value);
                str255 text;
                value.getChar(text, qfalse);
                object.name = narrowText(text);
            }
        }
        freeParams(info);
        object.properties = table(ECM_GETPROPNAME, object.id);
        object.methods = table(ECM_GETMETHODNAME, object.id);
        object.events = table(ECM_GETEVENTNAME, object.id);
        objects.push_back(std::move(object));
    }
    return objects;
}

// Whether the loaded library links the runtime (tulbmain.so), read from
// its dynamic section as the system's loader keeps it.
bool LibraryProbe::usesRuntime() const
{
    char path[4096] = {};
    const DWORD length = GetModuleFileNameA(m_module, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return false;
    // RTLD_NOLOAD answers a handle only for a library already in the process, so nothing new is
    // loaded; the handle still adds a reference, which dlclose drops below.
    void* handle = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    link_map* map = nullptr;
    bool found = false;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_ld) {
        const char* strings = nullptr;
        // Two passes are needed: a DT_NEEDED entry holds an offset into the string table, whose
        // address may come later in the section. Only a direct dependency under the exact name
        // tulbmain.so counts.
        for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry)
            if (entry->d_tag == DT_STRTAB)
                strings = reinterpret_cast<const char*>(entry->d_un.d_ptr);
        for (const ElfW(Dyn)* entry = map->l_ld; strings && entry->d_tag != DT_NULL; ++entry)
            if (entry->d_tag == DT_NEEDED && std::strcmp(strings + entry->d_un.d_val, "tulbmain.so") == 0)
                found = true;
    }
    dlclose(handle);
    return found;
}

qlong LibraryProbe::message(EXTCompInfo& info, qlong message, WPARAM wParam, qlong compId)
{
    // This wipes the last answer, so a params chain not yet freed would be lost here.
    info = EXTCompInfo {};
    info.compId = compId;
    return m_proc(nullptr, message, wParam, 0, &info);
}

// Rows of id and name from a table message's result list.
std::vector<std::pair<qlong, std::string>> LibraryProbe::table(qlong tableMessage, qlong compId)
{
    std::vector<std::pair<qlong, std::string>> rows;
    EXTCompInfo info {};
    if (message(info, tableMessage, 0, compId) != 0) {
        for (tag_EXTParamInfo* p = info.params; p; p = p->next) {
            if (p->number != 0 || !p->value)
                continue;
            EXTfldval value(p->value);
            EXTqlist list;
            value.getList(&list, qfalse);
            for (qlong row = 1; row <= list.rowCnt(); ++row) {
                EXTfldval id;
                list.getColVal(row, 1, fftInteger, 0, id);
                EXTfldval name;
                list.getColVal(row, 2, fftCharacter, 0, name);
                str255 text;
                name.getChar(text, qfalse);
                rows.emplace_back(id.getLong(), narrowText(text));
            }
        }
    }
    freeParams(info);
    return rows;
}

// The library's parameter records and their values are the caller's
// to free once read.
void LibraryProbe::freeParams(EXTCompInfo& info)
{
    tag_EXTParamInfo* entry = info.params;
    info.params = nullptr;
    while (entry) {
        tag_EXTParamInfo* next = entry->next;
        if (entry->value) {
            EXTfldval owner(entry->value);
            owner.setDedivOvoa(qtrue);
        }
        delete entry;
        entry = next;
    }
}

std::string objectNames(const std::vector<LibraryObject>& objects)
{
    // The separator carries the next opening quote: objects A and B give "A", "B", and no objects
    // give an empty text.
    std::string names;
    for (const LibraryObject& object : objects)
        names += (names.empty() ? "\"" : ", \"") + vxhost::printable(object.name) + "\"";
    return names;
}

} // namespace comphost
