/*
 * Holds one replaceable mail handler and passes it the caller's own arguments, so its changes
 * reach the caller.
 */
#include "foundation/MailSeam.h"

namespace {
EnvoiDuMailHandler &handlerRef()
{
    static EnvoiDuMailHandler h;
    return h;
}
} // namespace

std::string PbSEmailsTechniques;

void SetEnvoiDuMailHandler(EnvoiDuMailHandler handler) { handlerRef() = std::move(handler); }

void EnvoiDuMailSeam(EnvoiDuMailArgs &args)
{
    if (handlerRef())
        handlerRef()(args);
}
