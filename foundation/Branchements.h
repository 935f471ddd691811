#pragma once
// The hook tables that parts fill at start-up: an entry left empty does
// nothing, silently, so each table lists its entries by name and the
// start-up names every one still empty in an "Err:" line.
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

struct EntreeBranchement {
    const char *nom;
    bool remplie;
};

// One entry of a table, by its member's name.
#define TANDREL_ENTREE(table, membre) EntreeBranchement{#membre, static_cast<bool>((table).membre)}

// The entries left empty, each named after its table ("table.entry").
inline std::vector<std::string> EntreesVides(const std::string &table, std::initializer_list<EntreeBranchement> entrees)
{
    std::vector<std::string> vides;
    for (const EntreeBranchement &e : entrees)
        if (!e.remplie)
            vides.push_back(table + "." + e.nom);
    return vides;
}

// Every member of a table is a std::function: a table of n members that
// lists n entries lists them all.
template <class Table>
constexpr bool ToutesListees(size_t n)
{
    return sizeof(Table) == n * sizeof(std::function<void()>);
}
