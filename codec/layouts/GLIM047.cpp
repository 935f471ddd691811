/*
 * Exchanges rows as text, with a special form for the field Texte2. The layout's Wires entry sends
 * that field through EncoderTexte2 on the way out and DecoderTexte2 on the way in. Both shift
 * character codes by 32 and pick the form from the row's kind, so they must change together.
 * Characters that cannot make the trip are counted and traced, and the row still goes through.
 */
#include "codec/layouts/GLIM047.h"

#include "codec/RecordCodec.h"
#include "foundation/Lib_Public.h"

#include <cstring>

namespace codec {

TANDREL_RECORD_TABLE(GLIM047Record, GLIM047_FIELDS)

namespace {

// Text 2 travels shifted up by 32 (codes 223 and above as 255); a row of kind
// "MO" first spells each character as three decimal digits, which leaves room
// for its first 1355 characters only.
constexpr int kLargeurTexte2 = sizeof(GLIM047Record::Texte2);
// 1355 characters of three digits each.
constexpr size_t kChiffresMax = 4065;
constexpr unsigned kDecalage = 32;
constexpr unsigned kCodeMax = 255 - kDecalage; // 223

bool LigneMO(const uint8_t *record) { return record[11] == 'M' && record[12] == 'O'; }

std::string Cle(const uint8_t *record)
{
    // The explicit length of 11, equal to KeyLen, keeps a zero byte from cutting the key short.
    return ConcateneCheckCodesASCII(std::string(reinterpret_cast<const char *>(record), 11));
}

void Avertir(const char *procedure, const uint8_t *record, int nombre, const char *quoi)
{
    TraceLog(-1, -1, -1,
             std::string("Warning: Lib_Tandrel:") + procedure + ": GLIM047: Texte2: " + std::to_string(nombre) + quoi +
                 " |Cle: " + Cle(record));
}

std::string EncoderTexte2(const Layout &, const FieldDef &f, const uint8_t *record)
{
    const std::string texte(reinterpret_cast<const char *>(record) + f.Offset, f.Length);
    const bool mo = LigneMO(record);
    int perdus = 0;
    std::string forme;
    if (mo) {
        size_t i = 0;
        // A character 'A', code 65, becomes "065" here and "PVU" after the shift below.
        for (; i < texte.size() && forme.size() < kChiffresMax; ++i)
            forme += TexteNombre(static_cast<unsigned char>(texte[i]), 3);
        // Blanks and zero codes past the limit are not counted as lost, since the receiver fills
        // the rest with blanks anyway.
        for (; i < texte.size(); ++i)
            perdus += texte[i] != ' ' && texte[i] != '\0';
        forme.resize(static_cast<size_t>(kLargeurTexte2), '\0');
    } else {
        forme = texte;
    }
    for (char &c : forme) {
        const unsigned u = static_cast<unsigned char>(c);
        // Code 223 fits exactly, as 255. Code 233 also becomes 255 and would come back as 223, so
        // it counts as lost.
        perdus += u > kCodeMax;
        c = static_cast<char>(u >= kCodeMax ? 255 : u + kDecalage);
    }
    if (perdus)
        Avertir("ConcateneGLIMx47", record, perdus, " characters do not travel");
    return forme;
}

// The kind at bytes 11 and 12 must already be in the record, because it selects how the text is
// read.
bool DecoderTexte2(const Layout &, const FieldDef &f, const std::string &text, uint8_t *record)
{
    int illisibles = 0;
    std::string decale;
    for (char c : text) {
        const unsigned u = static_cast<unsigned char>(c);
        if (u < kDecalage)
            ++illisibles;
        else
            decale += static_cast<char>(u - kDecalage);
    }
    std::string texte;
    if (LigneMO(record)) {
        for (size_t i = 0; i < decale.size(); i += 3) {
            const double code = ValTexte(decale.substr(i, 3));
            if (code < 0 || code > 255)
                ++illisibles;
            else
                texte += static_cast<char>(static_cast<unsigned char>(code));
        }
    } else {
        texte = decale;
    }
    if (illisibles)
        Avertir("GLIMx47Insert", record, illisibles, " characters could not be read and were left out");
    // A text field never takes a code 0 on receipt.
    texte.resize(f.Length, ' ');
    for (char &c : texte)
        if (c == '\0')
            c = ' ';
    std::memcpy(record + f.Offset, texte.data(), f.Length);
    return true;
}

const WireForm kFormeTexte2{kLargeurTexte2, EncoderTexte2, DecoderTexte2};
// The name must match the field's name in GLIM047_FIELDS.
const WireOverride kFormes[] = {{"Texte2", &kFormeTexte2}};

} // namespace

const Layout kGLIM047{
    .NoFic = 47,
    .Serialiser = "ConcateneGLIMx47",
    .Applier = "GLIMx47Insert",
    .Fields = table_GLIM047Record::Fields,
    .RecordSize = sizeof(GLIM047Record),
    .StoredLength = 4082,
    .TextLength = 4085,
    .KeyPos = 1,
    .KeyLen = 11,
    .Wires = kFormes,
    .Trace = TraceMode::StartEnd,
};

} // namespace codec

std::string ConcateneGLIMx47()
{
    return codec::Concatener(codec::kGLIM047);
}

bool GLIMx47Insert(int16_t NoStation, const std::string &Chaine, int32_t PosCle, int32_t LngCle)
{
    return codec::Appliquer(codec::kGLIM047, NoStation, Chaine, PosCle, LngCle);
}
