#include "common/guarded.h"
#include "vx/win_resource.h"

#include "code_pages.h"
#include "handle_table.h"
#include "module_registry.h"
#include "resource_blob.h"
#include "vx/win_error.h"

#include <cstring>

// Resources of loaded modules, read from the blob that the module's record
// points to. The blob is checked on every read (resource_blob.h).

namespace {

using namespace vx::resource_blob;
using vx::modules::Module;

// What a resource handle stands for. It keeps the module's record alive,
// and with it the blob of a data file; the handle itself is retired when the
// module is unloaded.
class ResourceData final : public vx::KernelObject {
public:
    std::shared_ptr<Module> module;
    const uint8_t* data = nullptr;
    DWORD size = 0;
};

Bytes blobOf(const Module& module)
{
    return Bytes { module.blob, module.blobSize };
}

// The text of a string resource, with the thread error set when it is
// missing.
std::optional<std::u16string_view> loadString(HINSTANCE instance, UINT id)
{
    auto module = vx::modules::moduleOf(instance);
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    auto text = findString(blobOf(*module), id);
    if (!text)
        SetLastError(module->blob ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_DATA_NOT_FOUND);
    return text;
}

HRSRC findResource(HMODULE moduleHandle, const std::optional<Key>& type, const std::optional<Key>& name)
{
    auto module = vx::modules::moduleOf(moduleHandle);
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!type) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    if (!name) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    DWORD error = ERROR_RESOURCE_DATA_NOT_FOUND;
    auto resource = vx::resource_blob::findResource(blobOf(*module), *type, *name, &error);
    if (!resource) {
        SetLastError(error);
        return nullptr;
    }
    // One handle per resource and module, so that looking a resource up in
    // a loop does not use up the handle table.
    std::lock_guard lock(module->resourceMutex);
    if (module->retired) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    uint32_t& id = module->resourceHandles[resource->index];
    if (id == 0) {
        auto object = std::make_shared<ResourceData>();
        object->module = module;
        object->data = resource->data.data;
        object->size = static_cast<DWORD>(resource->data.size);
        id = vx::handles::insert(VX_HANDLE_KIND_RESOURCE, std::move(object));
        if (id == 0) {
            module->resourceHandles.erase(resource->index);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    return reinterpret_cast<HRSRC>(vxHandleFromId(id));
}

std::shared_ptr<ResourceData> resourceOf(const void* handle)
{
    return vx::handles::get<ResourceData>(VX_HANDLE_KIND_RESOURCE, const_cast<void*>(handle));
}

} // namespace

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int max)
{
    if (!buffer || max < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        auto text = loadString(instance, id);
        if (!text) {
            if (max > 0)
                buffer[0] = 0;
            return 0;
        }
        if (max == 0) {
            // The caller passed the address of an LPCWSTR in place of the
            // buffer; it receives a pointer to the read-only text.
            LPCWSTR pointer = text->data();
            std::memcpy(static_cast<void*>(buffer), &pointer, sizeof pointer);
            return static_cast<int>(text->size());
        }
        return copyString(*text, buffer, max);
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int max)
{
    if (!buffer || max <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = 0;
    try {
        auto text = loadString(instance, id);
        if (!text)
            return 0;
        std::string ansi = vx::wideToAnsi(*text);
        size_t count = std::min(ansi.size(), static_cast<size_t>(max - 1));
        std::memcpy(buffer, ansi.data(), count);
        buffer[count] = 0;
        return static_cast<int>(count);
    } catch (...) {
        // Nothing leaves the call; what throws here is out of memory in practice, so it fails with
        // ERROR_NOT_ENOUGH_MEMORY.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD)
{
    return vxguard::guarded<HRSRC>(
        nullptr, [&]() -> HRSRC { return findResource(module, keyFromArgument(type), keyFromArgument(name)); },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    return FindResourceExW(module, type, name, 0);
}

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD)
{
    return vxguard::guarded<HRSRC>(
        nullptr, [&]() -> HRSRC { return findResource(module, keyFromArgument(type), keyFromArgument(name)); },
        [] { SetLastError(ERROR_NOT_ENOUGH_MEMORY); });
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    return FindResourceExA(module, type, name, 0);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource)
{
    // The data handle is the resource's own id: LockResource reads it back.
    if (!resourceOf(resource)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<HGLOBAL>(static_cast<void*>(resource));
}

LPVOID LockResource(HGLOBAL resourceData)
{
    auto resource = resourceOf(resourceData);
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<uint8_t*>(resource->data);
}

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    auto data = resourceOf(resource);
    if (!data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return data->size;
}

BOOL FreeResource(HGLOBAL)
{
    return FALSE;
}
