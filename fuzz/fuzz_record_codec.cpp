// The record codec of every layout. Input: the file number in three
// characters as a message header gives it (another text chooses a layout
// by its value), then a record text as a peer sends it (and, read as a stored image, the
// record a sender serialises). A text the serialiser made always decodes,
// and once a target has stored it, decoding then serialising what it holds
// gives the same text again, whatever the first text or image held.
#include "FuzzSupport.h"

#include "codec/Layouts.h"
#include "codec/RecordCodec.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::Application(argc, argv);
    return 0;
}

namespace {

using codec::Layout;

std::string Serialiser(const Layout &l, const std::vector<uint8_t> &image)
{
    return codec::SerialiserRecord(l, image.data(), {}, "fuzz");
}

// The text decoded and serialised again: a text the serialiser made always
// decodes; a second pass changes nothing (the first may: a received label
// never stores a code 0, a blank takes its place).
std::string Repasser(const Layout &l, const std::string &texte)
{
    if (texte.size() != static_cast<size_t>(l.TextLength))
        fuzz::Faute("a serialised text does not have its layout's length");
    std::vector<uint8_t> image(l.RecordSize, 0);
    std::string refus;
    if (!codec::DecoderRecord(l, texte, image.data(), refus))
        fuzz::Faute("a text the serialiser made does not decode");
    return Serialiser(l, image);
}

void Stable(const Layout &l, const std::string &texte)
{
    const std::string premier = Repasser(l, texte);
    const std::string second = Repasser(l, premier);
    if (second != premier) {
        std::fprintf(stderr, "GLIM%03d\n first: [%s]\nsecond: [%s]\n", l.NoFic, premier.c_str(), second.c_str());
        fuzz::Faute("decoding then serialising a text stored and sent again changed it");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto layouts = codec::TousLesLayouts();
    if (size < 3 || layouts.empty())
        return 0;
    const int numero = (data[0] - '0') * 100 + (data[1] - '0') * 10 + (data[2] - '0');
    const Layout *choisi = numero >= 0 && numero < 1000 ? codec::TrouverLayout(static_cast<int16_t>(numero)) : nullptr;
    const Layout &l = choisi ? *choisi : *layouts[static_cast<size_t>(data[0] + data[1] + data[2]) % layouts.size()];
    const std::string texte(reinterpret_cast<const char *>(data + 3), size - 3);

    std::vector<uint8_t> image(l.RecordSize, 0);
    std::string refus;
    if (codec::DecoderRecord(l, texte, image.data(), refus) && l.Serialiser)
        Stable(l, Serialiser(l, image));

    if (l.Serialiser) {
        std::vector<uint8_t> brute(l.RecordSize, 0);
        std::memcpy(brute.data(), texte.data(), std::min(texte.size(), brute.size()));
        Stable(l, Serialiser(l, brute));
    }
    fuzz::ViderJournaux();
    return 0;
}
