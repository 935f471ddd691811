/*
 * Applies received lines to file 53 by insertion only, and carries the day of an accepted sound
 * line into its song's record in file 22. The shared codec drives the write from the layout, then
 * the hook gets the status: success leads to the song, and a failure is reported and answered
 * false.
 */
#include "codec/layouts/GLIM053.h"

#include "codec/RecordCodec.h"
#include "codec/RecordStore.h"
#include "codec/layouts/GLIM022.h"
#include "foundation/Lib_Public.h"

#include <cstddef>
#include <cstring>

namespace codec {

TANDREL_RECORD_TABLE(GLIM053Record, GLIM053_FIELDS)

namespace {

const char kContexte[] = "Lib_Tandrel:GLIMx53Insert";

// Sound codes whose song record carries a running-order day.
bool CodeDeMorceau(const std::string &code)
{
    // This compares text, not numbers: "045" falls inside the range, while "JIN" sorts after "999"
    // and goes on to the list.
    if (code >= "000" && code <= "999")
        return true;
    for (const char *c : {"JIN", "LIN", "RUB", "INF", "EMI", "ANN", "CHR", "SPE"})
        if (code == c)
            return true;
    return false;
}

// A sound line moves its song's running-order day forward to the line's day.
void AvancerJourConducteur(int16_t noStation, const std::string &ligne)
{
    // The compare throws if the line has fewer than 24 characters.
    if (ligne.compare(24, 3, "Son") != 0)
        return;
    std::string cle = ligne.substr(16, 8);
    if (cle.find_first_not_of(' ') == std::string::npos || !CodeDeMorceau(cle.substr(0, 3)))
        return;
    RecordStore &store = Store();
    // The read leaves the song in the store's buffer for file 22, where it is edited in place and
    // then written back.
    if (store.Call(btrop::LireEgal, cle, 0, 22, noStation, kContexte) != status::Ok)
        return;
    const std::span<uint8_t> chanson = store.Buffer(22);
    constexpr size_t pos = offsetof(GLIM022Record, JourConducteur);
    constexpr size_t lng = sizeof(GLIM022Record::JourConducteur);
    const std::string jour = ligne.substr(0, lng);
    // An equal or later day stays, so an older line arriving late cannot move the song back.
    if (chanson.size() < pos + lng || TexteImage(chanson.subspan(pos, lng)).compare(jour) >= 0)
        return;
    std::memcpy(chanson.data() + pos, jour.data(), lng);
    // The report of a failed song update names no caller.
    if (store.Call(btrop::MettreAJour, cle, 0, 22, noStation, kContexte) != status::Ok)
        store.Erreur(22, cle, "");
}

bool ApresInsertionGLIM053(const Layout &, int16_t noStation, const uint8_t *record, int16_t st)
{
    GLIM053Record r;
    std::memcpy(&r, record, sizeof r);
    const std::string ligne = r.Texte1.texte();
    // The song is touched only once the line is in; a failed song update still answers true.
    if (st == status::Ok) {
        AvancerJourConducteur(noStation, ligne);
        return true;
    }
    // A running-order line is never overwritten.
    if (st == status::DuplicateKey)
        TraceLog(-1, -1, -1, "Err: GLIMx53Insert: Duplicate Key: " + ligne);
    else
        Store().Erreur(53, ligne.substr(0, 16), kContexte);
    return false;
}

} // namespace

// The 605 characters are 430 of text, 11 integers of five and 12 longs of ten.
const Layout kGLIM053{
    .NoFic = 53,
    .Serialiser = "ConcateneGLIMx53",
    .Applier = "GLIMx53Insert",
    .Fields = table_GLIM053Record::Fields,
    .RecordSize = sizeof(GLIM053Record),
    .StoredLength = 500,
    .TextLength = 605,
    .KeyPos = 1,
    .KeyLen = 16,
    .Mode = ApplyMode::InsertOnly,
    .AfterWrite = ApresInsertionGLIM053,
};

} // namespace codec

std::string ConcateneGLIMx53()
{
    return codec::Concatener(codec::kGLIM053);
}

bool GLIMx53Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM053, NoStation, Chaine, PosCle, LngCle);
}
