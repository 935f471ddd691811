#pragma once
// Module Lib_Contexte: the change contexts, one sender per kind of changed
// object, each a table over the step engine (Etapes.h), and the spot number
// code of the advertising contexts.
#include "engine/ContextCall.h"

#include <string>

namespace contexts {

// Registers every built context with the engine's table by sender name.
void InstallerContextes();

// A song of the music library (sub-context "SongId"); music grid, sheet 2.
void Library_01_SongId(engine::AppelContexte &appel);

// The advertising contexts (sub-contexts "CommercialId", "SecteurId",
// "ClientId", "ProduitId", "CampagneId", "MessageId", "SpotId",
// "PromotionId", "CanevasId"); advertising grid. The message and promotion
// contexts also take the call's SongId list. A deleted client hands each of
// its campaigns to the campaign context.
void Library_51_CommercialId(engine::AppelContexte &appel);
void Library_52_SecteurId(engine::AppelContexte &appel);
void Library_53_ClientId(engine::AppelContexte &appel);
void Library_54_ProduitId(engine::AppelContexte &appel);
void Library_55_CampagneId(engine::AppelContexte &appel);
void Library_56_MessageId(engine::AppelContexte &appel);
void Library_57_SpotId(engine::AppelContexte &appel);
void Library_58_PromotionId(engine::AppelContexte &appel);
void Library_59_CanevasId(engine::AppelContexte &appel);

// Spot number <-> its 2-character code in a message identifier.
// direction true: a decimal number 0 to 359 gives "00".."99", "A0".."Z9"
// (else ""); false: a code gives the number on three digits ("" when it does
// not begin with a digit or a capital letter).
std::string PubNoSpot(const std::string &valeur, bool direction);

} // namespace contexts
