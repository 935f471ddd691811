/*
 * Turns record images into fixed-width text and back, and writes received text into a station's
 * file. Both directions walk layout.Fields in the same order with the same widths, since the text
 * carries no separators or names. Concatener copies the file's record buffer and serialises the
 * copy. Appliquer cuts the key out of the text, decodes the whole row into a private image, looks
 * the key up, and only then fills the shared record buffer and inserts or updates. That order
 * matters because the lookup reads overwrite the same buffer.
 */
#include "codec/RecordCodec.h"

#include "codec/RecordStore.h"
#include "codec/TranspoStation.h"
#include "foundation/ErrorGuard.h"
#include "foundation/FormState.h"
#include "foundation/Lib_Public.h"

#include <cstring>

namespace codec {

namespace {

// Null means the field follows the plain rule of its type. The names are compared by content, and
// the first match wins.
const WireForm *WireOf(const Layout &layout, const FieldDef &field)
{
    for (const WireOverride &w : layout.Wires)
        if (std::strcmp(w.Field, field.Name) == 0)
            return w.Form;
    return nullptr;
}

template <class T>
T Lire(const uint8_t *p)
{
    T v;
    // A field can start at any byte offset, so its value is copied rather than read through a cast
    // pointer, which could be misaligned.
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void Ecrire(uint8_t *p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

template <class T>
bool Decoder(bool (*decode)(const std::string &, T &), const std::string &texte, uint8_t *p)
{
    T v{};
    const bool ok = decode(texte, v);
    // Writes the value even when the conversion failed; DecoderRecord then stops, and its caller
    // must drop the image.
    Ecrire(p, v);
    return ok;
}

std::string CleDuRecord(const Layout &layout, const uint8_t *record)
{
    // KeyPos counts from 1: position 5 with length 8 takes bytes 4 to 11. A key that doesn't fit
    // the record gives an empty text, which costs only the key in the warning line.
    if (layout.KeyLen <= 0 || layout.KeyPos < 1 ||
        static_cast<size_t>(layout.KeyPos - 1 + layout.KeyLen) > layout.RecordSize)
        return {};
    return ConcateneCheckCodesASCII(std::string(reinterpret_cast<const char *>(record) + layout.KeyPos - 1,
                                                static_cast<size_t>(layout.KeyLen)));
}

std::string NomChamp(const FieldDef &field, int element)
{
    std::string nom = field.Name;
    // Elements are numbered from 0 in the log, and a field with a single element shows no index.
    if (field.Count > 1)
        nom += "(" + std::to_string(element) + ")";
    return nom;
}

} // namespace

std::string SerialiserRecord(const Layout &layout, const uint8_t *record, const LinkArgs &link,
                             const std::string &context)
{
    std::string text;
    text.reserve(static_cast<size_t>(layout.TextLength));
    auto avertir = [&](const FieldDef &f, int e, const std::string &valeur, int64_t envoye) {
        TraceLog(-1, -1, -1,
                 "Warning: " + context + ": " + NomFichier(layout.NoFic) + ": " + NomChamp(f, e) + " = " +
                     valeur + " does not fit its field, sent as " + std::to_string(envoye) +
                     " |Cle: " + CleDuRecord(layout, record));
    };

    auto nombre = [&](const FieldDef &f, int e, int64_t v, int64_t lo, int64_t hi, int largeur) {
        bool borne = false;
        // Borner brings the value between lo and hi and reports through borne whether it had to.
        // The row is still sent with the limited value, because a wider number would shift every
        // field after it.
        const int64_t n = Borner(v, lo, hi, borne);
        if (borne)
            avertir(f, e, std::to_string(v), n);
        text += TexteNombre(n, largeur);
    };

    for (const FieldDef &f : layout.Fields) {
        // An override writes the field as a whole, all its elements included, so the element loop
        // is skipped.
        if (const WireForm *w = WireOf(layout, f)) {
            text += w->Encode(layout, f, record);
            continue;
        }
        for (int e = 0; e < f.Count; ++e) {
            // With an offset of 10 and elements of 4 bytes, element 2 starts at byte 18.
            const uint8_t *p = record + f.Offset + static_cast<size_t>(e) * f.ElemBytes;
            switch (f.Type) {
            case FieldType::String:
                // Takes the full field length, blanks and zero bytes included, to keep the
                // following fields in their columns.
                text.append(reinterpret_cast<const char *>(p), f.Length);
                break;
            case FieldType::Integer:
                nombre(f, e, Lire<int16_t>(p), kIntegerTexteMin, kIntegerTexteMax, kLargeurInteger);
                break;
            case FieldType::Long:
                nombre(f, e, Lire<int32_t>(p), kLongTexteMin, kLongTexteMax, kLargeurLong);
                break;
            case FieldType::Single: {
                const float v = Lire<float>(p);
                bool borne = false;
                // A Single travels as a whole number in the width of a Long, rounded by the
                // layout's own rule.
                const int64_t n = SingleVersCentiemes(v, layout.Rounding, borne);
                if (borne)
                    avertir(f, e, std::to_string(v), n);
                text += TexteNombre(n, kLargeurLong);
                break;
            }
            case FieldType::Byte:
                text += ConcateneByte(*p);
                break;
            case FieldType::Boolean:
                text += ConcateneBool(Lire<VbBoolean>(p));
                break;
            }
        }
    }
    // Runs on the finished text because the flags are addressed by their place in it, and before
    // the last pass over the character codes.
    if (layout.Renumber)
        layout.Renumber(layout, record, text, link);
    return ConcateneCheckCodesASCII(std::move(text));
}

bool DecoderRecord(const Layout &layout, const std::string &text, uint8_t *record, std::string &refus)
{
    size_t pos = 0;
    // Text that lands in the image as it stands is copied in runs as long
    // as the image allows (a record has a hundred such fields), blanks where
    // the text is short.
    size_t runOffset = 0, runLength = 0;
    // Ends the current run and moves pos past it. A run of 30 with 20 characters left copies 20
    // and adds 10 blanks. With no run open it changes nothing.
    auto copier = [&] {
        const size_t n = pos < text.size() ? std::min(runLength, text.size() - pos) : 0;
        std::memcpy(record + runOffset, text.data() + pos, n);
        std::memset(record + runOffset + n, ' ', runLength - n);
        pos += runLength;
        runLength = 0;
    };
    // One buffer for every converted field.
    std::string s;
    // String fields don't advance pos when they are met, so the open run must be copied first;
    // otherwise a number would be cut from the text of the strings before it. The answer refers to
    // s and holds only until the next call.
    auto prendre = [&](int largeur) -> const std::string & {
        copier();
        if (pos < text.size())
            s.assign(text, pos, static_cast<size_t>(largeur));
        else
            s.clear();
        s.resize(static_cast<size_t>(largeur), ' ');
        pos += static_cast<size_t>(largeur);
        return s;
    };
    for (const FieldDef &f : layout.Fields) {
        if (const WireForm *w = WireOf(layout, f)) {
            prendre(w->Width);
            // Decode stores into the record itself. A refusal leaves the image partly filled, so
            // callers must not use it after false.
            if (!w->Decode(layout, f, s, record)) {
                refus = NomChamp(f, 0) + " = \"" + s + "\"";
                return false;
            }
            continue;
        }
        for (int e = 0; e < f.Count; ++e) {
            const size_t offset = f.Offset + static_cast<size_t>(e) * f.ElemBytes;
            uint8_t *p = record + offset;
            if (f.Type == FieldType::String) {
                // Neighbours in the text need not touch in the image. With a run covering bytes 0
                // to 9 and the next string at byte 12, the run is copied first and a new one
                // starts at 12.
                if (runLength > 0 && runOffset + runLength != offset)
                    copier();
                if (runLength == 0)
                    runOffset = offset;
                runLength += f.Length;
                continue;
            }
            prendre(ElementWidth(f));
            bool ok = true;
            switch (f.Type) {
            case FieldType::String: break;
            case FieldType::Integer: ok = Decoder<int16_t>(DecodeInteger, s, p); break;
            case FieldType::Long: ok = Decoder<int32_t>(DecodeLong, s, p); break;
            case FieldType::Single: ok = Decoder<float>(DecodeSingle, s, p); break;
            case FieldType::Byte: ok = Decoder<uint8_t>(DecodeByte, s, p); break;
            case FieldType::Boolean:
                // This conversion reports no failure, so a Boolean never refuses a row.
                Ecrire(p, DecodeBoolean(s));
                break;
            }
            if (!ok) {
                refus = NomChamp(f, e) + " = \"" + s + "\"";
                return false;
            }
        }
    }
    // A layout that ends with a string still has its last run open here; without this call those
    // bytes would stay as the caller left them.
    copier();
    return true;
}

void RenumeroterTexte(std::string &text, int pos, int len, const LinkArgs &link, int16_t noFic)
{
    // pos counts from 1: position 5 with length 20 covers characters 4 to 23 of the string. Flags
    // that are not wholly inside the text are left alone.
    if (pos < 1 || len <= 0 || static_cast<size_t>(pos - 1 + len) > text.size())
        return;
    const std::string flags = text.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(len));
    const std::string renumerotes =
        TranspoStation(link.NoTandrel, link.NoStationSource, link.NoStationCible, flags, noFic);
    // Removes as many characters as it puts in, at most len, so the text keeps its length and
    // later fields keep their columns.
    text.replace(static_cast<size_t>(pos - 1), std::min(renumerotes.size(), static_cast<size_t>(len)),
                 renumerotes.substr(0, static_cast<size_t>(len)));
}

std::vector<uint8_t> ImageEnRecord(const Layout &layout, std::span<const uint8_t> image)
{
    // Never smaller than RecordSize, so SerialiserRecord can read every field even when the stored
    // image is shorter. A longer image is kept whole.
    std::vector<uint8_t> record(std::max(layout.RecordSize, image.size()), 0);
    if (!image.empty())
        std::memcpy(record.data(), image.data(), image.size());
    return record;
}

std::string Concatener(const Layout &layout, const LinkArgs &link)
{
    const std::string context = std::string("Lib_Tandrel:") + (layout.Serialiser ? layout.Serialiser : "Concatener");
    ErrorGuard guard(context);
    return guard.run(
        [&] {
            const std::vector<uint8_t> record = ImageEnRecord(layout, Store().Buffer(layout.NoFic));
            return SerialiserRecord(layout, record.data(), link, context);
        },
        std::string());
}

bool Appliquer(const Layout &layout, int16_t NoStation, const std::string &Chaine, int32_t PosCle,
               int32_t LngCle)
{
    // Declared outside the guarded body because FinTrace keeps a reference to it until that body
    // has ended.
    const std::string nom = layout.Applier ? layout.Applier : "Appliquer";
    const std::string context = "Lib_Tandrel:" + nom;
    ErrorGuard guard(context);
    return guard.run(
        [&] {
            RecordStore &store = Store();
            const bool tracer = PbBTracerDonneesRecues && layout.Trace != TraceMode::None;
            // The "End" line closes every row that opened with "Start",
            // whichever way the row ends.
            struct FinTrace {
                bool actif;
                const std::string &nom;
                ~FinTrace()
                {
                    if (actif)
                        TraceLog(-1, -1, -1, nom + ": End");
                }
            } fin{tracer && layout.Trace == TraceMode::StartEnd, nom};
            if (fin.actif)
                TraceLog(-1, -1, -1, nom + ": Start");

            // Trailing blanks lost on the way come back before the key is cut.
            std::string texte = Chaine;
            if (texte.size() < static_cast<size_t>(layout.TextLength))
                texte.resize(static_cast<size_t>(layout.TextLength), ' ');
            // Tested on the padded text, so a key made of lost trailing blanks still counts as
            // inside. A negative length is refused even for insert-only layouts, because LngCle
            // also sizes the key buffer of the insert.
            const bool cleDansTexte =
                PosCle >= 1 && LngCle >= 0 && static_cast<size_t>(PosCle - 1 + LngCle) <= texte.size();
            // An applier that only inserts reads no key from the text.
            if (!cleDansTexte && (layout.Mode != ApplyMode::InsertOnly || LngCle < 0)) {
                TraceLog(-1, -1, -1,
                         "Err: " + context + ": key outside the record text |PosCle: " + std::to_string(PosCle) +
                             " |LngCle: " + std::to_string(LngCle));
                return false;
            }
            std::string cle = cleDansTexte
                                  ? texte.substr(static_cast<size_t>(PosCle - 1), static_cast<size_t>(LngCle))
                                  : std::string();
            // The lookup receives cle as its key buffer and may change it; the update and the
            // refusal line need the key as it was received.
            const std::string cleLue = cle;
            if (tracer && layout.Trace == TraceMode::Arguments)
                TraceLog(-1, -1, -1,
                         nom + ": NoStation: " + std::to_string(NoStation) + " |PosCle: " + std::to_string(PosCle) +
                             " |LngCle: " + std::to_string(LngCle) + " |Cle: " + cle + " |Chaine: " + Chaine);

            // A row with a field that cannot be converted is refused whole.
            std::vector<uint8_t> record(layout.RecordSize, 0);
            std::string refus;
            // Decoding comes before any store call, so a refused row leaves the file, its position
            // and its record buffer untouched.
            if (!DecoderRecord(layout, texte, record.data(), refus)) {
                TraceLog(-1, -1, -1,
                         "Err: " + context + ": " + NomFichier(layout.NoFic) + ": " + refus +
                             " cannot be converted, row refused |Cle: " + cleLue);
                return false;
            }

            bool inserer = layout.Mode == ApplyMode::InsertOnly;
            if (!inserer) {
                // Besides telling whether the key exists, this read sets the position that the
                // update further down writes to.
                const int16_t st =
                    store.Call(btrop::LireEgal, cle, layout.LookupKeyNo, layout.NoFic, NoStation, context);
                if (st == status::KeyNotFound) {
                    inserer = true;
                } else if (st == status::Ok) {
                    // Rows sharing the key: the one that is the received row is
                    // replaced, whichever it is; a further row only when none is.
                    const std::string cleTrouvee = cle;
                    // InsertWhenFound answers true when the row in the buffer is not the received
                    // one, and each get next brings another row for it to judge. If the second of
                    // three rows matches, the loop stops after one get next with the position on
                    // that row, which is then updated. Without this hook the first row found is
                    // replaced.
                    while (layout.InsertWhenFound && layout.InsertWhenFound(layout, texte, TexteImage(store.Buffer(layout.NoFic)))) {
                        // A fresh copy for each read, so that cleTrouvee stays intact for the
                        // comparison.
                        std::string suivante = cleTrouvee;
                        const int16_t s =
                            store.Call(btrop::LireSuivant, suivante, layout.LookupKeyNo, layout.NoFic, NoStation, context);
                        // The rows of this key are used up, either at the end of the file or on a
                        // different key, and none was the received row.
                        if (s == status::EndOfFile || (s == status::Ok && suivante != cleTrouvee)) {
                            inserer = true;
                            break;
                        }
                        if (s != status::Ok) {
                            store.Erreur(layout.NoFic, suivante, context);
                            return false;
                        }
                    }
                } else {
                    // The file's position may still be another row's: writing now
                    // would overwrite it.
                    store.Erreur(layout.NoFic, cle, context);
                    return false;
                }
            }

            const std::span<uint8_t> buffer = store.Buffer(layout.NoFic);
            // The buffer still holds the row read by the lookup; where it is longer than the
            // record, the old tail would be written along with the new data.
            std::fill(buffer.begin(), buffer.end(), uint8_t(0));
            std::copy_n(record.begin(), std::min(buffer.size(), record.size()), buffer.begin());

            // An insert gets a blank key buffer of the key's length, an update the received key.
            std::string cleEcriture = inserer ? std::string(static_cast<size_t>(LngCle), ' ') : cleLue;
            const int16_t st = store.Call(inserer ? btrop::Inserer : btrop::MettreAJour, cleEcriture, 0, layout.NoFic,
                                          NoStation, context);
            bool ok = true;
            // The hook gets the write status and decides the answer alone. No error is reported
            // here in that case, so a hook has to deal with a failed write itself.
            if (layout.AfterWrite) {
                ok = layout.AfterWrite(layout, NoStation, record.data(), st);
            } else if (st != status::Ok) {
                store.Erreur(layout.NoFic, cleEcriture, context);
                ok = false;
            }
            return ok;
        },
        false);
}

} // namespace codec
