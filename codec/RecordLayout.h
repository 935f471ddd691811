#pragma once
// One definition per data file gives both the record type that the program
// reads and writes and the table that drives the one serialiser and the one
// applier of the record codec.
//
// A file's definition is a field list (one line a field, in declaration
// order, with the field's byte offset in the stored record):
//
//     #define GLIM022_FIELDS(X) (continued on every line)
//         X(SongId, 0, Str<8>)
//         X(ArtisteId, 8, Arr<Str<5>, 2>)
//         X(Nombre100, 854, Integer)
//         ...
//     TANDREL_RECORD(GLIM022Record, GLIM022_FIELDS, 900)
//
// and, in its .cpp, TANDREL_RECORD_TABLE(GLIM022Record, GLIM022_FIELDS) and a
// `Layout` that names the file, its lengths and what it does differently
// (hooks below), with the thin entry points ConcateneGLIMxNN / GLIMxNNInsert.
// A layout joins the codec by one line in Layouts.cpp; the start-up check
// and the tests of every layout then cover it.
// The record type has natural alignment; the offsets and the size are
// checked at compile time against the stored image. Field names: those the
// program uses, else the rank of the field's label (text 3 -> Texte3,
// integer 2 -> Entier2, long 1 -> Long1, single 1 -> Single1).
#include "codec/FieldCodec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

namespace codec {

// Field types of the records.
template <size_t N>
struct Str {
    char c[N];
    std::string texte() const { return std::string(c, N); }
};
template <class T, size_t N>
using Arr = std::array<T, N>; // a VB array "a To b" keeps its elements in index order
using Integer = int16_t;
using Long = int32_t;
using Single = float;
using Byte = uint8_t;
using Boolean = VbBoolean;

enum class FieldType : uint8_t { String, Integer, Long, Single, Byte, Boolean };

struct WireForm;

struct FieldDef {
    const char *Name;
    FieldType Type;
    uint16_t Offset;    // in the stored image
    uint16_t Length;    // characters of one String element
    uint16_t Count;     // elements (1 for a plain field)
    uint16_t ElemBytes; // bytes of one element
};

template <class T>
struct FieldTraits;
template <size_t N>
struct FieldTraits<Str<N>> {
    static constexpr FieldType type = FieldType::String;
    static constexpr uint16_t length = N, count = 1, bytes = N;
};
#define TANDREL_SCALAR_TRAITS(T, K)                                                                \
    template <>                                                                                    \
    struct FieldTraits<T> {                                                                        \
        static constexpr FieldType type = FieldType::K;                                            \
        static constexpr uint16_t length = 0, count = 1, bytes = sizeof(T);                       \
    };
TANDREL_SCALAR_TRAITS(int16_t, Integer)
TANDREL_SCALAR_TRAITS(int32_t, Long)
TANDREL_SCALAR_TRAITS(float, Single)
TANDREL_SCALAR_TRAITS(uint8_t, Byte)
TANDREL_SCALAR_TRAITS(VbBoolean, Boolean)
#undef TANDREL_SCALAR_TRAITS
template <class T, size_t N>
struct FieldTraits<std::array<T, N>> {
    static constexpr FieldType type = FieldTraits<T>::type;
    static constexpr uint16_t length = FieldTraits<T>::length;
    static constexpr uint16_t count = FieldTraits<T>::count * N;
    static constexpr uint16_t bytes = FieldTraits<T>::bytes;
};

template <class T>
constexpr FieldDef MakeField(const char *name, size_t offset)
{
    using Tr = FieldTraits<T>;
    return FieldDef{name, Tr::type, static_cast<uint16_t>(offset), Tr::length, Tr::count, Tr::bytes};
}

// Characters of one element in the record text.
constexpr int ElementWidth(const FieldDef &f)
{
    switch (f.Type) {
    case FieldType::String: return f.Length;
    case FieldType::Integer: return kLargeurInteger;
    case FieldType::Long: return kLargeurLong;
    case FieldType::Single: return kLargeurLong;
    case FieldType::Byte: return kLargeurByte;
    case FieldType::Boolean: return kLargeurBoolean;
    }
    return 0;
}

// Link arguments of the serialisers whose records carry station flags.
struct LinkArgs {
    int16_t NoTandrel = 0;
    int16_t NoStationSource = 0;
    int16_t NoStationCible = 0;
};

struct Layout;

// A field that travels in a form of its file's own.
struct WireForm {
    int Width; // characters in the record text
    // `record` is the whole record image (at least the record type's size).
    std::string (*Encode)(const Layout &, const FieldDef &, const uint8_t *record);
    // Fills the field from its text; false when the text cannot be converted.
    bool (*Decode)(const Layout &, const FieldDef &, const std::string &text, uint8_t *record);
};
struct WireOverride {
    const char *Field;
    const WireForm *Form;
};

enum class ApplyMode {
    LookUpThenWrite, // get equal by the lookup key, then update or insert
    InsertOnly       // insert without looking the key up
};

enum class TraceMode {
    None,
    StartEnd, // "<applier>: Start" / "<applier>: End"
    Arguments // "<applier>: NoStation: ... |Chaine: ..." before the look-up
};

// Everything the one serialiser and the one applier need of a data file.
struct Layout {
    int16_t NoFic = -1;
    const char *Serialiser = nullptr; // "ConcateneGLIMx22", null when the file is never sent
    const char *Applier = nullptr;    // "GLIMx22Insert", null when never received
    std::span<const FieldDef> Fields;
    size_t RecordSize = 0;     // sizeof of the record type
    int32_t StoredLength = 0;  // catalogue record length
    int32_t TextLength = 0;    // record text length the peers agree on
    int16_t KeyPos = 1;        // key 0 in the record text (for log lines)
    int16_t KeyLen = 0;
    SingleRounding Rounding = SingleRounding::ViaSingle;
    std::span<const WireOverride> Wires = {};
    // Renumbers the station flags in the sent text only (the record is const).
    void (*Renumber)(const Layout &, const uint8_t *record, std::string &text, const LinkArgs &) = nullptr;
    ApplyMode Mode = ApplyMode::LookUpThenWrite;
    int16_t LookupKeyNo = 0;
    TraceMode Trace = TraceMode::None;
    // For a key that allows duplicates: true when a stored row of the key is
    // not the received one. The applier then tries the key's next row, and
    // inserts only when no row of the key is the received one.
    bool (*InsertWhenFound)(const Layout &, const std::string &text, const std::string &storedImage) = nullptr;
    // After a write, with its status; answers whether the row counts as applied.
    bool (*AfterWrite)(const Layout &, int16_t noStation, const uint8_t *record, int16_t status) = nullptr;
};

// "GLIM022".
std::string NomFichier(int16_t noFic);
// Characters of a field in the record text (wire forms included).
int TextWidth(const Layout &layout, const FieldDef &field);
// 1-based position of a field in the record text; 0 when the layout has no such field.
int TextPosition(const Layout &layout, const char *fieldName);
// Sum of the field widths.
int ComputedTextLength(const Layout &layout);

} // namespace codec

// Field-list helpers (see the top of this file).
#define TANDREL_DECLARE_FIELD(name, offset, ...) __VA_ARGS__ name;
#define TANDREL_CHECK_OFFSET(name, offset, ...)                                                    \
    static_assert(offsetof(TandrelRecord, name) == (offset), "stored offset of field " #name);
#define TANDREL_FIELD_DEF(name, offset, ...) ::codec::MakeField<__VA_ARGS__>(#name, offsetof(TandrelRecord, name)),

// The record type, with its natural size checked.
#define TANDREL_RECORD(Rec, LIST, SIZE)                                                            \
    struct Rec {                                                                                   \
        LIST(TANDREL_DECLARE_FIELD)                                                                \
    };                                                                                             \
    static_assert(sizeof(Rec) == (SIZE), "size of " #Rec);                                         \
    static_assert(std::is_standard_layout_v<Rec> && std::is_trivially_copyable_v<Rec>);

// The field table `Rec##Fields`, with every offset checked (in a .cpp).
#define TANDREL_RECORD_TABLE(Rec, LIST)                                                            \
    namespace {                                                                                    \
    namespace table_##Rec {                                                                        \
    using TandrelRecord = Rec;                                                                     \
    LIST(TANDREL_CHECK_OFFSET)                                                                     \
    constexpr ::codec::FieldDef Fields[] = {LIST(TANDREL_FIELD_DEF)};                              \
    }                                                                                              \
    }
