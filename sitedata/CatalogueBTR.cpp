// Modules Lib_Data_BTRieve_2 (InitGeneralData) and Lib_Data_BTRieve (file
// names and file description).
#include "sitedata/CatalogueBTR.h"

#include "foundation/ErrorGuard.h"
#include "platform/text/Cp1252.h"

std::array<DescriptionFichierBTR, NbFichiersBTR> PbTBtrFichiers;
SpecFichierBTR PbTBtrSpecFichier{};

namespace {

// The entry of a file number, or a subscript error.
const DescriptionFichierBTR &Entree(int16_t noFic)
{
    if (noFic < 0 || noFic >= NbFichiersBTR)
        RaiseError(vberr::SubscriptOutOfRange, "Subscript out of range");
    return PbTBtrFichiers[static_cast<size_t>(noFic)];
}

// Pads the number to three digits and ends with a blank: 7 gives "GLIM007 ", 42 gives "GLIM042 ".
// The number must have at most three characters, since 3 - n.size() is unsigned and would wrap
// round.
std::string NomCatalogue(int noFic)
{
    std::string n = std::to_string(noFic);
    return "GLIM" + std::string(3 - n.size(), '0') + n + " ";
}

} // namespace

void InitGeneralData()
{
    ErrorGuard guard("Lib_Data_BTRieve_2:InitGeneralData");
    guard.run([] {
        for (int n = 0; n < NbFichiersBTR; ++n) {
            const EntreeCatalogueBTR &e = CatalogueIntegreBTR[static_cast<size_t>(n)];
            if (e.Description == nullptr)
                continue; // unused slots stay as they are
            DescriptionFichierBTR &d = PbTBtrFichiers[static_cast<size_t>(n)];
            d.Description = platform::text::fromUtf8(e.Description);
            d.Nom = NomCatalogue(n);
            d.ParStation = std::string(1, e.ParStation);
            d.Indicateur2 = std::string(1, e.Indicateur2);
            d.LngEnregistrement = e.LngEnregistrement;
            d.LngPage = e.LngPage;
            d.NbCles = e.NbCles;
            d.Segments = e.Segments;
        }
    });
}

int32_t LongueurCleBTR(const DescriptionFichierBTR &d, int noCle)
{
    // Adds up segment lengths until the wanted key closes. For file 7 the lengths 21, 13, 10
    // (Suite), 13, 21 give key 2 = 10 + 13 = 23 and key 3 = 21; the three zero segments then count
    // as keys 4 to 6, and key 7 gives -1. A negative noCle matches no key and gives -1 too.
    int32_t somme = 0;
    int cle = 0;
    for (const SegmentCleBTR &g : d.Segments) {
        somme += g.Longueur;
        if (g.Suite)
            continue;
        if (cle == noCle)
            return somme;
        ++cle;
        somme = 0;
    }
    return -1;
}

std::string NomFichierBTR(int16_t noFic, int16_t indexStation)
{
    ErrorGuard guard("Lib_Data_BTRieve:NomFichierBTR");
    return guard.run(
        [&] {
            const DescriptionFichierBTR &d = Entree(noFic);
            // The letter goes into a path: an index outside the base's stations
            // would give a character that is no station letter.
            if (indexStation < 0 || indexStation >= NbStationsBTR)
                RaiseError(vberr::SubscriptOutOfRange, "Subscript out of range");
            std::string nom = d.Nom;
            const auto first = nom.find_first_not_of(' ');
            // Trims the blanks at both ends. An unused slot has an empty name, so only ".bt6" is
            // left of it.
            nom = first == std::string::npos ? std::string() : nom.substr(first, nom.find_last_not_of(' ') - first + 1);
            nom += ".bt6";
            // The letter replaces the first of the three digits: file 5 at index 2 gives
            // "GLIMC05.bt6". That digit is 0 for all numbers up to 70, so no two files of a
            // station share a name. The size test keeps nom[4] inside the text.
            if (d.ParStation == "O" && nom.size() >= 5)
                nom[4] = static_cast<char>('A' + indexStation);
            return nom;
        },
        std::string());
}

void InitStructureFichierBTR(int16_t noFic, bool compression)
{
    ErrorGuard guard("Lib_Data_BTRieve:InitStructureFichierBTR");
    guard.run([&] {
        const DescriptionFichierBTR &d = Entree(noFic);
        // Filled in a local and copied to the global last, so a file number that Entree refuses
        // leaves the previous description whole.
        SpecFichierBTR s{};
        s.LngEnregistrement = static_cast<int16_t>(d.LngEnregistrement);
        s.LngPage = static_cast<int16_t>(d.LngPage);
        s.NbCles = static_cast<int16_t>(d.NbCles);
        s.Flags = compression ? SpecFichierCompression : 0;
        // Suite has no place in this layout: the continuation travels as bit 16 of Flags (19 = 16
        // + 2 + 1), so the two must agree in the table.
        for (int i = 0; i < NbSegmentsBTR; ++i) {
            const SegmentCleBTR &g = d.Segments[static_cast<size_t>(i)];
            s.Cles[i] = {static_cast<int16_t>(g.Position), static_cast<int16_t>(g.Longueur),
                         static_cast<int16_t>(g.Flags), '\0'};
        }
        PbTBtrSpecFichier = s;
    });
}
