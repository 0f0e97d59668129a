#pragma once

// The CT-Library and CS-Library calls ulbrest makes, found at run time in a
// call library loaded by name (FreeTDS's libct by default), so that the
// module neither links against one nor fails to load without one.

#include <ctpublic.h>

#include <string>

struct SybCtLibrary {
    CS_RETCODE (*cs_ctx_alloc)(CS_INT, CS_CONTEXT**);
    CS_RETCODE (*cs_ctx_drop)(CS_CONTEXT*);
    CS_RETCODE (*cs_config)(CS_CONTEXT*, CS_INT, CS_INT, CS_VOID*, CS_INT, CS_INT*);
    CS_RETCODE (*cs_loc_alloc)(CS_CONTEXT*, CS_LOCALE**);
    CS_RETCODE (*cs_loc_drop)(CS_CONTEXT*, CS_LOCALE*);
    CS_RETCODE (*cs_locale)(CS_CONTEXT*, CS_INT, CS_LOCALE*, CS_INT, CS_VOID*, CS_INT, CS_INT*);
    CS_RETCODE (*cs_convert)(CS_CONTEXT*, CS_DATAFMT*, CS_VOID*, CS_DATAFMT*, CS_VOID*, CS_INT*);
    CS_RETCODE (*cs_dt_crack)(CS_CONTEXT*, CS_INT, CS_VOID*, CS_DATEREC*);
    CS_RETCODE (*ct_init)(CS_CONTEXT*, CS_INT);
    CS_RETCODE (*ct_exit)(CS_CONTEXT*, CS_INT);
    CS_RETCODE (*ct_config)(CS_CONTEXT*, CS_INT, CS_INT, CS_VOID*, CS_INT, CS_INT*);
    CS_RETCODE (*ct_con_alloc)(CS_CONTEXT*, CS_CONNECTION**);
    CS_RETCODE (*ct_con_drop)(CS_CONNECTION*);
    CS_RETCODE (*ct_con_props)(CS_CONNECTION*, CS_INT, CS_INT, CS_VOID*, CS_INT, CS_INT*);
    CS_RETCODE (*ct_connect)(CS_CONNECTION*, CS_CHAR*, CS_INT);
    CS_RETCODE (*ct_close)(CS_CONNECTION*, CS_INT);
    CS_RETCODE (*ct_cancel)(CS_CONNECTION*, CS_COMMAND*, CS_INT);
    CS_RETCODE (*ct_diag)(CS_CONNECTION*, CS_INT, CS_INT, CS_INT, CS_VOID*);
    // Null when the library has no remote server passwords.
    CS_RETCODE (*ct_remote_pwd)(CS_CONNECTION*, CS_INT, CS_CHAR*, CS_INT, CS_CHAR*, CS_INT);
    CS_RETCODE (*ct_cmd_alloc)(CS_CONNECTION*, CS_COMMAND**);
    CS_RETCODE (*ct_cmd_drop)(CS_COMMAND*);
    CS_RETCODE (*ct_cmd_props)(CS_COMMAND*, CS_INT, CS_INT, CS_VOID*, CS_INT, CS_INT*);
    CS_RETCODE (*ct_command)(CS_COMMAND*, CS_INT, const CS_VOID*, CS_INT, CS_INT);
    CS_RETCODE (*ct_cursor)(CS_COMMAND*, CS_INT, CS_CHAR*, CS_INT, CS_CHAR*, CS_INT, CS_INT);
    CS_RETCODE (*ct_send)(CS_COMMAND*);
    CS_RETCODE (*ct_results)(CS_COMMAND*, CS_INT*);
    CS_RETCODE (*ct_res_info)(CS_COMMAND*, CS_INT, CS_VOID*, CS_INT, CS_INT*);
    CS_RETCODE (*ct_describe)(CS_COMMAND*, CS_INT, CS_DATAFMT*);
    CS_RETCODE (*ct_bind)(CS_COMMAND*, CS_INT, CS_DATAFMT*, CS_VOID*, CS_INT*, CS_SMALLINT*);
    CS_RETCODE (*ct_fetch)(CS_COMMAND*, CS_INT, CS_INT, CS_INT, CS_INT*);
    CS_RETCODE (*ct_get_data)(CS_COMMAND*, CS_INT, CS_VOID*, CS_INT, CS_INT*);
    CS_RETCODE (*ct_data_info)(CS_COMMAND*, CS_INT, CS_INT, CS_IODESC*);
    CS_RETCODE (*ct_send_data)(CS_COMMAND*, CS_VOID*, CS_INT);
    CS_RETCODE (*ct_setparam)(CS_COMMAND*, CS_DATAFMT*, CS_VOID*, CS_INT*, CS_SMALLINT*);

    // The library named by VIMOX_SYBASE_CTLIB, or FreeTDS's "libct.so.4":
    // loaded once per name and kept for the life of the process, since
    // contexts of a library must never outlive its code. Null with the
    // loader's text in `error` when the library or one of its calls is
    // missing.
    static const SybCtLibrary* load(std::string& error);
    static std::string configuredName();
};
