/*
 * Hands out the record buffer of a data file by number, from a table of spans built once, at the
 * first call.
 */
#include "sitedata/BuffersBTR.h"

#include <utility>

namespace {

template <int... N>
std::array<std::span<uint8_t>, sizeof...(N)> TableBuffers(std::integer_sequence<int, N...>)
{
    return {std::span<uint8_t>(PbTBtrBufImage<N>)...};
}

} // namespace

std::span<uint8_t> BufferBTR(int noFic)
{
    static const auto table = TableBuffers(std::make_integer_sequence<int, NbFichiersBTR>{});
    // A number outside the table gives an empty span, which AppelBTR answers with status 12.
    if (noFic < 0 || noFic >= NbFichiersBTR)
        return {};
    return table[static_cast<size_t>(noFic)];
}
