#pragma once
// What the change contexts take from the options, the engine's dispatch and
// the journal grids. Those parts sit beside or above the contexts' own build
// order; start-up fills every entry with the program's own (Raccorder). With
// nothing installed (tests) the contexts pause the options' default, trace
// nothing and journal nothing.
#include <cstdint>
#include <functional>
#include <string>

namespace contexts::voisins {

// The pause after each datagram, in milliseconds (TempoEnvoiMs).
extern std::function<int32_t()> TempoEnvoi;
// The option "Tracer dans le Log les données envoyées" (PbBTracerDonneesEnvoyees).
extern std::function<bool()> TracerDonneesEnvoyees;
// "yyyyMMddhhmmss" at which dispatch started the link's current row (PbSTimingLiaison).
extern std::function<std::string(int16_t NoTandrel)> TimingLiaison;

// TableurAjoutLigne: one row of the "to send" journal grid.
extern std::function<void(int16_t NoTab, int16_t NoSheet, int16_t NoStation, int16_t NoFic, int16_t OP,
                          const std::string &GUID, const std::string &Timing, const std::string &Data,
                          const std::string &SubAppelant)>
    TableurAjoutLigne;
// TableurSupprimerLignes: removes the rows of a GUID from one sheet of a grid.
extern std::function<void(int16_t NoTab, int16_t NoSheet, const std::string &GUID, const std::string &SubAppelant)>
    TableurSupprimerLignes;

// Puts every entry back to its default (tests).
void Defaut();
// Fills every entry with the program's own: the options' pause and trace
// option, the dispatch's time stamp of the link and the journal grids.
void Raccorder();

} // namespace contexts::voisins
