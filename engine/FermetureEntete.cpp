/*
 * Keeps a table of callbacks, one per name, and runs them in turn on a trimmed GUID when a header
 * closes.
 */
#include "engine/FermetureEntete.h"

#include "foundation/Blanks.h"

#include <map>

namespace engine {

namespace {
std::map<std::string, SurFermetureEntete> &rappels()
{
    static std::map<std::string, SurFermetureEntete> table;
    return table;
}
} // namespace

void DefinirSurFermetureEntete(const std::string &nom, SurFermetureEntete rappel)
{
    // An empty std::function would throw std::bad_function_call when signalled, so it is never
    // stored.
    if (rappel)
        rappels()[nom] = std::move(rappel);
    else
        rappels().erase(nom);
}

void SignalerFermetureEntete(const std::string &GUID)
{
    const std::string guid = TrimBlanks(GUID);
    // A copy: a callback may register or remove one.
    const auto table = rappels();
    for (const auto &[nom, rappel] : table)
        rappel(guid);
}

} // namespace engine
