/*
 * Binds each change context's name, as text, to the procedure that carries it out, so the engine
 * can be given a context by name. A single pass does it: the program's own services are connected
 * first, then name and function pairs go to the engine one by one, and last a second function is
 * added under a name already bound.
 */
#include "contexts/Lib_Contexte.h"
#include "contexts/Voisins.h"

#include "engine/FermetureEntete.h"

namespace contexts {

// A new context needs an entry here to be reachable by name. A nested one does not depend on it,
// since Etape::Sous_contexte holds the function pointer itself.
void InstallerContextes()
{
    // The pause, trace, time stamp and journal rows of every send are the program's.
    voisins::Raccorder();
    // The compiler checks the function but not the text, so a misspelt name still builds and binds
    // the procedure under the wrong key.
    engine::DefinirContexte("Library_01_SongId", Library_01_SongId);
    engine::DefinirContexte("Library_51_CommercialId", Library_51_CommercialId);
    engine::DefinirContexte("Library_52_SecteurId", Library_52_SecteurId);
    engine::DefinirContexte("Library_53_ClientId", Library_53_ClientId);
    engine::DefinirContexte("Library_54_ProduitId", Library_54_ProduitId);
    engine::DefinirContexte("Library_55_CampagneId", Library_55_CampagneId);
    engine::DefinirContexte("Library_56_MessageId", Library_56_MessageId);
    engine::DefinirContexte("Library_57_SpotId", Library_57_SpotId);
    engine::DefinirContexte("Library_58_PromotionId", Library_58_PromotionId);
    engine::DefinirContexte("Library_59_CanevasId", Library_59_CanevasId);
    engine::DefinirContexte("Library_02_SongId_Pointeurs", Library_02_SongId_Pointeurs);
    engine::DefinirContexte("Library_03_ArtisteId", Library_03_ArtisteId);
    engine::DefinirContexte("Library_04_00_CategorieId", Library_04_00_CategorieId);
    engine::DefinirContexte("Library_05_SujetId", Library_05_SujetId);
    // For a table-driven context the same text is also the table's Nom, here in kDefHorloge, which
    // builds call sites such as "Lib_Contexte:Library_06_HorlogeId:A"; a rename has to change
    // both. One entry serves sending and deleting, because Executer picks the step list from the
    // call's operation.
    engine::DefinirContexte("Library_06_HorlogeId", Library_06_HorlogeId);
    engine::DefinirContexte("Library_07_SqueletteId", Library_07_SqueletteId);
    engine::DefinirContexte("Library_08_SemaineId", Library_08_SemaineId);
    engine::DefinirContexte("Library_09_DiversId", Library_09_DiversId);
    engine::DefinirContexte("Library_10_SponsorId", Library_10_SponsorId);
    engine::DefinirContexte("Library_11_SponsorDetailId", Library_11_SponsorDetailId);
    engine::DefinirContexte("Library_12_EmissionId", Library_12_EmissionId);
    engine::DefinirContexte("Library_13_ArticleId", Library_13_ArticleId);
    engine::DefinirContexte("Library_48_TitleId", Library_48_TitleId);
    engine::DefinirContexte("Player_18_LogPubId", Player_18_LogPubId);
    engine::DefinirContexte("Player_20_ArtisteId", Player_20_ArtisteId);
    engine::DefinirContexte("Player_22_SongId", Player_22_SongId);
    engine::DefinirContexte("Player_47_HistoDiffId", Player_47_HistoDiffId);
    engine::DefinirContexte("Player_57_RealScheduleId", Player_57_RealScheduleId);
    engine::DefinirContexte("Player_58_RealHistoSongId", Player_58_RealHistoSongId);
    engine::DefinirContexte("Library_04_01_Categorie_Stack", Library_04_01_Categorie_Stack);
    engine::DefinirContexte("Library_04_02_Categorie_Delete", Library_04_02_Categorie_Delete);
    engine::DefinirContexte("Library_04_03_Categorie_ChangeFolder", Library_04_03_Categorie_ChangeFolder);
    engine::DefinirContexte("ToolsFTP_22_SongId", ToolsFTP_22_SongId);
    engine::DefinirContexte("ToolsFTP_38_FTPId", ToolsFTP_38_FTPId);
    engine::DefinirContexte("Planner_01_Planner", Planner_01_Planner);
    engine::DefinirContexte("Scheduler_01_Scheduler", Scheduler_01_Scheduler);
    engine::DefinirContexte("ToolsGIE_12_13_14_SuppressionAnciennesCampagnes",
                            ToolsGIE_12_13_14_SuppressionAnciennesCampagnes);
    engine::DefinirContexte("ToolsGIE_12_13_14_SuppressionCampagne", ToolsGIE_12_13_14_SuppressionCampagne);
    engine::DefinirContexte("ToolsGIE_GIECheckImport", ToolsGIE_GIECheckImport);
    // The text must stay identical to the one in the entry above, as it is the only link between
    // the two functions.
    engine::DefinirSurFermetureEntete("ToolsGIE_GIECheckImport", ToolsGIE_GIECheckImport_EnteteFermee);
}

} // namespace contexts
