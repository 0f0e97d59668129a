#include "syb_ct_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr const char* kDefaultLibrary = "libct.so.4";

template <typename Function> bool resolve(void* handle, const char* name, Function& function, std::string& error)
{
    void* address = dlsym(handle, name);
    if (!address) {
        error = std::string("The call library has no ") + name;
        return false;
    }
    function = reinterpret_cast<Function>(address);
    return true;
}

bool resolveAll(void* handle, SybCtLibrary& l, std::string& e)
{
    // The header's date record is the one of the second date-part call
    // (FreeTDS names it so); a library without it offers the first.
    if (!resolve(handle, "cs_dt_crack_v2", l.cs_dt_crack, e) && !resolve(handle, "cs_dt_crack", l.cs_dt_crack, e))
        return false;
#define VX_CT_CALL(name) resolve(handle, #name, l.name, e)
    return VX_CT_CALL(cs_ctx_alloc) && VX_CT_CALL(cs_ctx_drop) && VX_CT_CALL(cs_config) && VX_CT_CALL(cs_loc_alloc)
        && VX_CT_CALL(cs_loc_drop) && VX_CT_CALL(cs_locale) && VX_CT_CALL(cs_convert) && VX_CT_CALL(ct_init)
        && VX_CT_CALL(ct_exit) && VX_CT_CALL(ct_config) && VX_CT_CALL(ct_con_alloc) && VX_CT_CALL(ct_con_drop)
        && VX_CT_CALL(ct_con_props) && VX_CT_CALL(ct_connect) && VX_CT_CALL(ct_close) && VX_CT_CALL(ct_cancel)
        && VX_CT_CALL(ct_diag) && VX_CT_CALL(ct_cmd_alloc) && VX_CT_CALL(ct_cmd_drop) && VX_CT_CALL(ct_cmd_props)
        && VX_CT_CALL(ct_command) && VX_CT_CALL(ct_cursor) && VX_CT_CALL(ct_send) && VX_CT_CALL(ct_results)
        && VX_CT_CALL(ct_res_info) && VX_CT_CALL(ct_describe) && VX_CT_CALL(ct_bind) && VX_CT_CALL(ct_fetch)
        && VX_CT_CALL(ct_get_data) && VX_CT_CALL(ct_data_info) && VX_CT_CALL(ct_send_data) && VX_CT_CALL(ct_setparam);
#undef VX_CT_CALL
}

// Remote server passwords are not offered by every call library (FreeTDS
// has none): without the call, $setremotepassword fails.
void resolveOptional(void* handle, SybCtLibrary& l)
{
    l.ct_remote_pwd = reinterpret_cast<decltype(l.ct_remote_pwd)>(dlsym(handle, "ct_remote_pwd"));
}

} // namespace

std::string SybCtLibrary::configuredName()
{
    const char* name = std::getenv("VIMOX_SYBASE_CTLIB");
    return name && *name ? name : kDefaultLibrary;
}

const SybCtLibrary* SybCtLibrary::load(std::string& error)
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<SybCtLibrary>> loaded;
    const std::string name = configuredName();
    std::lock_guard<std::mutex> guard(lock);
    auto found = loaded.find(name);
    if (found != loaded.end())
        return found->second.get();
    // Never closed: a context or connection of the library may still be
    // alive in another session when this one lets go.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        error = "The CT-Library call library " + name + " could not be loaded: " + (text ? text : "");
        return nullptr;
    }
    auto library = std::make_unique<SybCtLibrary>();
    if (!resolveAll(handle, *library, error)) {
        error += " (" + name + ")";
        return nullptr;
    }
    resolveOptional(handle, *library);
    const SybCtLibrary* result = library.get();
    loaded.emplace(name, std::move(library));
    return result;
}
