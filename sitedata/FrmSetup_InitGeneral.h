#pragma once
// The options form's first steps at its load (FrmSetup.InitGeneral and
// FrmSetup.InitGeneralDossiers): this computer's name and address, the
// configuration folder, the suite's folders, the sound-folder table, the
// station lists of the send peers and the link-check periods. The values go
// to state::FrmSetup and the folder globals (foundation/FormState.h).
// Module Lib_Public's DetermineDossierSon hands out the sound folders.
#include <array>
#include <cstdint>
#include <string>

void FrmSetup_InitGeneral();
// Its last steps alone: the peers' station lists and the link-check periods,
// each with its first item selected.
void FrmSetup_InitListes();
void FrmSetup_InitGeneralDossiers();
// The site's log folder as FrmSetup_InitGeneralDossiers finds it, read
// before the base is chosen (the site's configuration folder, else the first
// base's), nothing made on disk: where a start that ends before writes.
std::string DossierLogDuSite();
// The log folder beside the program, where the lines go when the site's
// cannot be used.
std::string DossierLogDuProgramme();
// Where this run's lines go: the site's log folder when it is a folder or
// can be made as the start makes it (never a drive's or a share's own
// folder; made without a line), else the one beside the program.
std::string DossierLogUtilisable();

// The sound folder of a category (0 to 11) and entry number (0 to 9), with
// its trailing backslash, made on disk at first use; "" when unknown. An
// empty entry takes entry 0 of its category.
std::string DetermineDossierSon(int16_t categorie, int16_t numero);

// The category codes of TableDossiersSons (category 11 has none).
inline constexpr std::array<const char *, 11> CodesCategoriesSons{
    "000", "JIN", "LIN", "RUB", "INF", "EMI", "ANN", "CHR", "SPE", "PRE", "PUB"};
