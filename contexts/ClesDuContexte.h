#pragma once
// Keys and bounds that the step tables build from the object key.
#include "contexts/Etapes.h"

#include <string>
#include <utility>
#include <vector>

namespace contexts {

// A fixed text followed by the object key ("CATEG" & id); the step's walk
// takes it as a prefix, its order as both bounds.
template <const char *Devant>
std::vector<std::string> Precede(const Contexte &ctx)
{
    return {std::string(Devant) + ctx.Cle};
}

// The object key itself as both bounds of a walk, with no filler: the walk
// sends only the rows whose whole key equals it.
inline std::pair<std::string, std::string> CleExacte(const Contexte &ctx)
{
    return {ctx.Cle, ctx.Cle};
}

} // namespace contexts
