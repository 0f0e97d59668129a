#pragma once

// FormHost: the session a form belongs to, as the forms see it. The forms
// hold their session through this interface only; the instance implements
// it, so the forms know nothing of how requests travel, how the runtime
// lock is kept or how the method executive is reached. It extends the
// components' view of the session (host requests, the executive's request
// codes, the icon pages), since a form holds components.

#include <memory>

#include "common/qtypes.h"
#include "components/component_services.h"
#include "forms/form_chain.h"
#include "tulbmain/tulb_executive.h"
#include "tulbmain/tulb_instance.h"
#include "tulbmain/tulb_protocol.h"

class lsttype;
class qkey;
class strxxx;
class tTULBform;
class tTULBinst;
class tTULBobj;
class TULBrequest;

class FormHost : public ComponentServices {
public:
    ~FormHost() override = default;

    // The form side of the session: its top forms, current field and the
    // state the event path keeps.
    FormChain& forms() { return m_forms; }

    // The session as component libraries and their callbacks name it.
    virtual tTULBinst* instance() = 0;
    // The host runs the forms as a fat client: it decides about presses,
    // and Tab wraps around.
    virtual bool fatClient() = 0;

    // ---------------------------------------------------------------- the exchange
    // A request is outstanding: nothing else can be sent until its response.
    virtual bool waitingForServer() = 0;
    // The type of the outstanding request.
    virtual qlong pendingRequestType() = 0;
    // Whether calculation errors of client methods are reported (the
    // session option of the connect result).
    virtual bool reportsCalcErrors() = 0;
    // A new request with its header row (the front form's number, the
    // client version).
    virtual std::unique_ptr<TULBrequest> newRequest(bool withFormNumber, bool withVersion) = 0;
    // The current field and the front form with its subforms append their
    // changed-data rows.
    virtual void storeChangedData(TULBrequest& request) = 0;
    // Sends a request: 0 or an error number; nothing is sent while another
    // request is outstanding.
    virtual qlong sendRequest(eTULBmess type, TULBrequest* request, qbyte flag) = 0;
    // Asks for another form, in the subform object when one is given.
    virtual void openForm(const strxxx& className, tTULBobj* subform, qbyte keepPages, lsttype* saved) = 0;
    // The form with the number among the top forms and their subforms.
    virtual tTULBform* findForm(qlong formNumber) = 0;
    // Shows a text through the host's error callback.
    virtual void showErrorText(const strxxx& text) = 0;

    // ---------------------------------------------------------------- the runtime lock
    // Claims the runtime lock for this session (re-entrant) and leaves it.
    virtual void claimLock() = 0;
    virtual void releaseLock() = 0;

    // ---------------------------------------------------------------- the method executive
    // The request block of the link, for setting the fields of a code; null
    // without one.
    virtual TULBexecBlock* execBlock() = 0;
    // Sends a code with the block inside the runtime lock; 0 without an
    // executive.
    virtual qlong execSend(qlong code) = 0;
    // Sends the resume code; true when the resumed method discarded its
    // event.
    virtual bool execResume() = 0;
    // The executive may run a client event method for the event; true when
    // one was found and started, discarded receives whether it discarded
    // the event.
    virtual bool execEvent(tTULBform* form, tTULBobj* object, qlong eventCode, strxxx* text, lsttype* list,
        const qkey& key, bool* discarded)
        = 0;

private:
    FormChain m_forms;
};

// A scoped claim of the session's runtime lock.
class FormHostClaim {
public:
    explicit FormHostClaim(FormHost& host)
        : m_host(host)
    {
        m_host.claimLock();
    }
    ~FormHostClaim() { m_host.releaseLock(); }
    FormHostClaim(const FormHostClaim&) = delete;
    FormHostClaim& operator=(const FormHostClaim&) = delete;

private:
    FormHost& m_host;
};
