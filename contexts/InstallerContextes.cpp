#include "contexts/Lib_Contexte.h"

namespace contexts {

void InstallerContextes()
{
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
}

} // namespace contexts
