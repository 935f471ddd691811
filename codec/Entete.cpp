/*
 * Builds the fixed-order header of a message, with widths 2, 2, 2, 3, 2 and 36, 47 characters in
 * all.
 */
#include "codec/Lib_Tandrel.h"

#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"

std::string Concatene_Entete(int16_t NoTab, int16_t NoSheet, int16_t NoStation, int16_t NoFic, int16_t OP,
                             const std::string &GUID)
{
    using codec::TexteNombre;
    ErrorGuard guard("Lib_Tandrel:Concatene_Entete");
    return guard.run(
        [&] {
            std::string entete = TexteNombre(NoTab, 2) + TexteNombre(NoSheet, 2) + TexteNombre(NoStation, 2);
            // A negative number, such as -1, means no file; three dashes keep the width.
            entete += NoFic < 0 ? std::string("---") : TexteNombre(NoFic, 3);
            entete += TexteNombre(OP, 2);
            entete += Calibre(GUID, "0", 36);
            return entete;
        },
        std::string());
}
