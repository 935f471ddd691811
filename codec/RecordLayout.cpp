/*
 * Measures the record text from a layout's field table, so that positions and the total length
 * rest on the same per-field width.
 */
#include "codec/RecordLayout.h"

#include "codec/FieldCodec.h"

#include <cstring>

namespace codec {

std::string NomFichier(int16_t noFic) { return "GLIM" + TexteNombre(noFic, 3); }

int TextWidth(const Layout &layout, const FieldDef &field)
{
    // A wire form's width covers the whole field, so it is not multiplied by Count as the plain
    // width is.
    for (const WireOverride &w : layout.Wires)
        if (std::strcmp(w.Field, field.Name) == 0)
            return w.Form->Width;
    return ElementWidth(field) * field.Count;
}

int TextPosition(const Layout &layout, const char *fieldName)
{
    int pos = 1;
    for (const FieldDef &f : layout.Fields) {
        if (std::strcmp(f.Name, fieldName) == 0)
            return pos;
        pos += TextWidth(layout, f);
    }
    return 0;
}

int ComputedTextLength(const Layout &layout)
{
    int n = 0;
    for (const FieldDef &f : layout.Fields)
        n += TextWidth(layout, f);
    return n;
}

} // namespace codec
