#include "contexts/Lib_Contexte.h"

namespace contexts {

void InstallerContextes()
{
    engine::DefinirContexte("Library_01_SongId", Library_01_SongId);
}

} // namespace contexts
