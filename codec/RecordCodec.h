#pragma once
// The one serialiser and the one applier, driven by a file's layout.
#include "codec/RecordLayout.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace codec {

// Record text of a record image (at least layout.RecordSize bytes).
// Numbers that do not fit their field are written as the nearest value that
// does, with a "Warning:" line naming the file, the field and the key.
std::string SerialiserRecord(const Layout &layout, const uint8_t *record, const LinkArgs &link,
                             const std::string &context);

// The bytes of a record buffer as text.
inline std::string TexteImage(std::span<const uint8_t> image)
{
    return std::string(reinterpret_cast<const char *>(image.data()), image.size());
}

// Fills a zeroed record image from a record text; the text is read as if
// padded with blanks to the layout's length. On a field that cannot be
// converted answers false with `refus` naming the field and its text.
bool DecoderRecord(const Layout &layout, const std::string &text, uint8_t *record, std::string &refus);

// Puts the station flags at text[pos, pos+len) (1-based) renumbered for the
// link; where the renumbered flags are shorter, the rest stays as sent.
void RenumeroterTexte(std::string &text, int pos, int len, const LinkArgs &link, int16_t noFic);

// Record text of the file's record buffer (ConcateneGLIMxNN).
std::string Concatener(const Layout &layout, const LinkArgs &link = {});

// Writes one received record text into the file of a station (GLIMxNNInsert).
// Answers whether the row was written.
bool Appliquer(const Layout &layout, int16_t NoStation, const std::string &Chaine, int32_t PosCle,
               int32_t LngCle);

// A record image of the layout's size from a stored image (zeros past its end).
std::vector<uint8_t> ImageEnRecord(const Layout &layout, std::span<const uint8_t> image);

// Typed access to a file's record buffer (PbTBtrBufnnn): the record read from
// the image (zeros past its end), and written back over the image's length.
template <class R>
R LireBuffer(std::span<const uint8_t> image)
{
    R r{};
    if (!image.empty())
        std::memcpy(&r, image.data(), std::min(sizeof(R), image.size()));
    return r;
}
template <class R>
R LireBuffer(const std::string &image)
{
    return LireBuffer<R>(std::span(reinterpret_cast<const uint8_t *>(image.data()), image.size()));
}
template <class R>
void EcrireBuffer(const R &r, std::span<uint8_t> image)
{
    if (image.empty())
        return;
    std::fill(image.begin(), image.end(), uint8_t(0));
    std::memcpy(image.data(), &r, std::min(sizeof(R), image.size()));
}
// The stored image of a record: `storedLength` bytes (zeros past the type).
template <class R>
std::string ImageDe(const R &r, size_t storedLength)
{
    std::string image(storedLength, '\0');
    std::memcpy(image.data(), &r, std::min(sizeof(R), storedLength));
    return image;
}

} // namespace codec
