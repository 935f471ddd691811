#pragma once
// The day and the range of hours that the day-plan and music-log contexts
// take in place of an object key, and the key ranges made of them: a day
// key begins with the date (8 characters) and the hour (2 digits).
#include "contexts/Etapes.h"

#include <string>
#include <utility>

namespace contexts {

// Answers whether the call's date is 8 digits forming a valid date and its
// hours 2 digits each, the first not above the last. Otherwise logs
// "Err: <nom>: ..." naming the three values: nothing may be sent, since they
// decide which rows the target deletes.
bool JourEtHeuresValides(const char *nom, const engine::AppelContexte &appel);

// Date & first hour to date & last hour, as a delete order's bounds.
std::pair<std::string, std::string> HeuresDuJour(const Contexte &ctx);
// Date & "24" to date & "99": the plan rows after midnight of the day.
std::pair<std::string, std::string> HeuresApresMinuit(const Contexte &ctx);

// The same ranges for a walk of a key of `longueur` characters: the lower
// bound filled with code 0, the upper with code 255.
template <size_t longueur>
std::pair<std::string, std::string> ParcoursDesHeuresDuJour(const Contexte &ctx)
{
    auto [inf, sup] = HeuresDuJour(ctx);
    return {inf.append(longueur - inf.size(), '\0'), sup.append(longueur - sup.size(), '\xFF')};
}
template <size_t longueur>
std::pair<std::string, std::string> ParcoursApresMinuit(const Contexte &ctx)
{
    auto [inf, sup] = HeuresApresMinuit(ctx);
    return {inf.append(longueur - inf.size(), '\0'), sup.append(longueur - sup.size(), '\xFF')};
}

// The date alone.
std::vector<std::string> Jour(const Contexte &ctx);

} // namespace contexts
