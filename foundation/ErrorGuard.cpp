/*
 * Turns a caught exception into the shared error record PbTErreur and, in Report mode, hands it on
 * to RapportErreur. The guard's step and run call handle from their catch blocks; at and step
 * supply the statement number. All guards share one record, so a later failure overwrites it and a
 * caller must read it at once.
 */
#include "foundation/ErrorGuard.h"

#include <new>
#include <stdexcept>

TErreur PbTErreur;

void RaiseError(int32_t numero, std::string description, std::string source)
{
    throw VbError(numero, std::move(description), std::move(source));
}

std::string ChainContext(const std::string &caller, const std::string &context)
{
    if (caller.find_first_not_of(' ') == std::string::npos)
        return context;
    return caller + ">" + context;
}

void ErrorGuard::handle(std::exception_ptr e)
{
    failed_ = true;
    if (mode_ == Mode::Silent)
        return;
    TErreur err;
    err.Ligne = line_;
    err.Source = "VN3_Tools_Tandrel";
    try {
        // Rethrown to recover its type. The catch order matters: std::exception is the base of the
        // other named types and would take them first.
        std::rethrow_exception(e);
    } catch (const VbError &v) {
        err.Numero = v.numero();
        err.Description = v.description();
        if (!v.source().empty())
            err.Source = v.source();
    } catch (const std::bad_alloc &) {
        err.Numero = vberr::OutOfMemory;
        err.Description = "Out of memory";
    } catch (const std::out_of_range &x) {
        err.Numero = vberr::SubscriptOutOfRange;
        err.Description = x.what();
    } catch (const std::overflow_error &x) {
        err.Numero = vberr::Overflow;
        err.Description = x.what();
    } catch (const std::exception &x) {
        err.Numero = vberr::InvalidProcedureCall;
        err.Description = x.what();
    } catch (...) {
        err.Numero = vberr::InvalidProcedureCall;
        err.Description = "Unknown error";
    }
    PbTErreur = err;
    if (mode_ == Mode::Report)
        RapportErreur(context_);
}
