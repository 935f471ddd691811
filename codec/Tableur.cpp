#include "codec/Tableur.h"

#include "foundation/ErrorGuard.h"
#include "foundation/JournalGrids.h"

#include <string>
#include <vector>

namespace {

std::string SansBlancsAutour(const std::string &s)
{
    const size_t debut = s.find_first_not_of(' ');
    if (debut == std::string::npos)
        return {};
    return s.substr(debut, s.find_last_not_of(' ') - debut + 1);
}

// The sheet, or nullptr once the failure is reported.
platform::ui::SpreadSheet *Feuille(ErrorGuard &guard, int16_t Grid, int16_t Sheet)
{
    platform::ui::SpreadSheet *feuille = nullptr;
    guard.step(1, [&] {
        platform::ui::Spread &grille = state::fpSpreadMain.at(static_cast<size_t>(Grid));
        grille.setCurrentSheet(Sheet);
        feuille = &grille.current();
    });
    return feuille;
}

} // namespace

void TableurAjoutLigne(int16_t Grid, int16_t Sheet, int16_t NoStation, int16_t NoFic, int16_t OP,
                       const std::string &GUID, const std::string &Timing, const std::string &Data,
                       const std::string & /*SubAppelant*/, const std::string &Emetteur)
{
    ErrorGuard guard("Lib_Tandrel:TableurAjoutLigne");
    platform::ui::SpreadSheet *feuille = Feuille(guard, Grid, Sheet);
    if (!feuille)
        return;
    guard.step(2, [&] {
        feuille->appendRow({std::to_string(NoStation), std::to_string(NoFic), std::to_string(OP),
                            SansBlancsAutour(GUID), Timing, Data},
                           Emetteur);
    });
}

void TableurSupprimerLignes(int16_t Grid, int16_t Sheet, const std::string &GUID, const std::string & /*SubAppelant*/,
                            const std::string &Emetteur)
{
    ErrorGuard guard("Lib_Tandrel:TableurSupprimerLignes");
    platform::ui::SpreadSheet *feuille = Feuille(guard, Grid, Sheet);
    if (!feuille || feuille->rowCount() == 0)
        return;
    platform::ui::Spread &grille = state::fpSpreadMain[static_cast<size_t>(Grid)];
    guard.step(3, [&] { grille.setRedraw(false); });
    guard.step(4, [&] {
        if (Emetteur.empty())
            feuille->removeRows(GUID);
        else
            feuille->removeRows(Emetteur, GUID);
    });
    guard.step(5, [&] { grille.setRedraw(true); });
}
