#pragma once
// Module Lib_Contexte: the change contexts, one sender per kind of changed
// object, each a table over the step engine (Etapes.h), and the spot number
// code of the advertising contexts.
#include "engine/ContextCall.h"

#include <string>

namespace contexts {

// Registers every built context with the engine's table by sender name, and
// gives the contexts the program's options, time stamps and journal grids.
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
// Song pointers (sub-context "Pointeurs", the SongId); music grid, sheet 2.
void Library_02_SongId_Pointeurs(engine::AppelContexte &appel);
// An artist and its extra information rows ("ArtisteId"); sheet 3.
void Library_03_ArtisteId(engine::AppelContexte &appel);
// A song category ("CategorieId"), sheet 4, and a subject ("SujetId"), sheet 5.
void Library_04_00_CategorieId(engine::AppelContexte &appel);
void Library_05_SujetId(engine::AppelContexte &appel);
// A clock ("HorlogeId"), sheet 6; a skeleton ("SqueletteId"), sheet 7; a week ("SemaineId"), sheet 8.
void Library_06_HorlogeId(engine::AppelContexte &appel);
void Library_07_SqueletteId(engine::AppelContexte &appel);
void Library_08_SemaineId(engine::AppelContexte &appel);
// Sheet 9: a lookup row (type code & identifier), a sponsor ("SponsorId"),
// a sponsor detail row ("SponsorDetailId").
void Library_09_DiversId(engine::AppelContexte &appel);
void Library_10_SponsorId(engine::AppelContexte &appel);
void Library_11_SponsorDetailId(engine::AppelContexte &appel);
// A podcast programme ("EmissionId") and article ("ArticleId"), sheet 9; a title ("TitleId"), sheet 3.
void Library_12_EmissionId(engine::AppelContexte &appel);
void Library_13_ArticleId(engine::AppelContexte &appel);
void Library_48_TitleId(engine::AppelContexte &appel);
// The play-out component's data (context "Player"), by sub-context.
void Player_18_LogPubId(engine::AppelContexte &appel);
void Player_20_ArtisteId(engine::AppelContexte &appel);
void Player_22_SongId(engine::AppelContexte &appel);
void Player_47_HistoDiffId(engine::AppelContexte &appel);
void Player_57_RealScheduleId(engine::AppelContexte &appel);
void Player_58_RealHistoSongId(engine::AppelContexte &appel);

// The songs of a category, from the change's song list (sub-contexts
// "CategorieStack", "CategorieDelete", "CategorieChangeFolder"); music grid, sheet 2.
void Library_04_01_Categorie_Stack(engine::AppelContexte &appel);
void Library_04_02_Categorie_Delete(engine::AppelContexte &appel);
void Library_04_03_Categorie_ChangeFolder(engine::AppelContexte &appel);
// The FTP tool ("ToolsFTP"): a song with the detail rows of a transfer
// ("SongId", the transfer in CleDL), a transfer ("FTPId"); music grid, sheet 2.
void ToolsFTP_22_SongId(engine::AppelContexte &appel);
void ToolsFTP_38_FTPId(engine::AppelContexte &appel);
// A day's advertising plan (context "Planner"), advertising grid, sheet 1,
// and its music log ("Scheduler"), music grid, sheet 1: Date, HeureInf and
// HeureSup stand for the object key.
void Planner_01_Planner(engine::AppelContexte &appel);
void Scheduler_01_Scheduler(engine::AppelContexte &appel);
// The outside-advertising tool (context "ToolsGIE"). The two deletions work
// on this computer's own files and send nothing: the campaigns whose key 3
// does not sort after a limit day (with their spots and messages, then every
// message no spot names), and one campaign (with its spots and their plan
// rows on every station). The import forwards the rows flagged "O"; they
// become "N" once the change's header has closed (EnteteFermee, registered
// with the engine by InstallerContextes).
void ToolsGIE_12_13_14_SuppressionAnciennesCampagnes(engine::AppelContexte &appel);
void ToolsGIE_12_13_14_SuppressionCampagne(engine::AppelContexte &appel);
void ToolsGIE_GIECheckImport(engine::AppelContexte &appel);
void ToolsGIE_GIECheckImport_EnteteFermee(const std::string &GUID);

// Spot number <-> its 2-character code in a message identifier.
// direction true: a decimal number 0 to 359 gives "00".."99", "A0".."Z9"
// (else ""); false: a code gives the number on three digits ("" when it does
// not begin with a digit or a capital letter).
std::string PubNoSpot(const std::string &valeur, bool direction);

} // namespace contexts
