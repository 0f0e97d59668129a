#include "forms/form_chain.h"

#include "forms/event_queue.h"
#include "tulbmain/lsttype.h"

FormChain::~FormChain()
{
    freeEventQueue(*this);
    delete fontsList;
    delete stylesList;
}
