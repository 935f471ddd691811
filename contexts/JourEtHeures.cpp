/*
 * Checks the day and hours a change carries, then joins them into text bounds for delete orders
 * and walks; the range builders concatenate the fields unchecked, so they rely on
 * JourEtHeuresValides having passed.
 */
#include "contexts/JourEtHeures.h"

#include "foundation/Lib_Public.h"

#include <algorithm>
#include <chrono>

namespace contexts {

namespace {

bool Chiffres(const std::string &texte, size_t longueur)
{
    return texte.size() == longueur &&
           std::all_of(texte.begin(), texte.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool DateValide(const std::string &date)
{
    // Must come before the conversions: std::stoi throws on text without digits, and substr throws
    // when the text is too short.
    if (!Chiffres(date, 8))
        return false;
    const std::chrono::year_month_day jour{std::chrono::year{std::stoi(date.substr(0, 4))},
                                           std::chrono::month{static_cast<unsigned>(std::stoi(date.substr(4, 2)))},
                                           std::chrono::day{static_cast<unsigned>(std::stoi(date.substr(6, 2)))}};
    // Refuses days the calendar lacks: 20230229 fails, 20240229 passes.
    return jour.ok();
}

} // namespace

bool JourEtHeuresValides(const char *nom, const engine::AppelContexte &appel)
{
    // With exactly two digits each, text order equals number order: "09" sorts before "10". Equal
    // hours pass, giving a one-hour range.
    if (DateValide(appel.Date) && Chiffres(appel.HeureInf, 2) && Chiffres(appel.HeureSup, 2) &&
        appel.HeureInf <= appel.HeureSup)
        return true;
    TraceLog(-1, -1, -1, "Err: " + std::string(nom) + ": date or hours not valid, change not sent |Date: " +
                             appel.Date + " |HeureInf: " + appel.HeureInf + " |HeureSup: " + appel.HeureSup);
    return false;
}

std::pair<std::string, std::string> HeuresDuJour(const Contexte &ctx)
{
    return {ctx.Appel.Date + ctx.Appel.HeureInf, ctx.Appel.Date + ctx.Appel.HeureSup};
}

std::pair<std::string, std::string> HeuresApresMinuit(const Contexte &ctx)
{
    return {ctx.Appel.Date + "24", ctx.Appel.Date + "99"};
}

std::vector<std::string> Jour(const Contexte &ctx)
{
    return {ctx.Appel.Date};
}

} // namespace contexts
