// The tag and number readers that every datagram and settings text goes
// through. Input: text, tag, default, separated by the separator line.
// A tag's value lies inside the text; removing a tag leaves no copy of it;
// a number reader either answers or raises the runtime's own error.
#include "FuzzSupport.h"

#include "foundation/ErrorGuard.h"
#include "foundation/Lib_Public.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::Application(argc, argv);
    return 0;
}

namespace {

template <class F>
void Nombre(F &&lire)
{
    try {
        lire();
    } catch (const VbError &e) {
        if (e.numero() != vberr::Overflow && e.numero() != vberr::TypeMismatch)
            fuzz::Faute("a number reader raised another error than 6 or 13");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto p = fuzz::Parties(data, size, 3);
    const std::string &texte = p[0], &balise = p[1], &defaut = p[2];

    const std::string valeur = ExtraireBalise(texte, balise, defaut);
    if (valeur != defaut && texte.find(valeur) == std::string::npos)
        fuzz::Faute("ExtraireBalise answered a text that is not in the datagram");
    const std::string reste = SupprimeBalise(texte, balise);
    if (reste.size() > texte.size())
        fuzz::Faute("SupprimeBalise made the text longer");

    for (const std::string *t : {&texte, &valeur}) {
        ValNombre(*t);
        Nombre([&] { ValEntier16(*t); });
        Nombre([&] { ValEntier32(*t); });
        Nombre([&] { CIntTexte(*t); });
    }
    fuzz::ViderJournaux();
    return 0;
}
