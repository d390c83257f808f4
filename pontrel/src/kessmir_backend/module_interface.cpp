/*
 * Walks the sections of a WebAssembly binary to list its imports and exports with their function
 * signatures, and plans how to cut unwanted exports out of the bytes. Both walks give each section
 * body a bounds-checked reader of its own and gather results in one shared record. Indices are
 * resolved against what has been read so far, so types must come before imports and functions, and
 * those before function exports. Interface reading reports the reason for a failure, while trim
 * planning answers with nothing and leaves the module as it was. A trim holds offsets into the
 * bytes it was planned on and must be applied to those.
 */
#include "pontrel/kessmir_backend/module_interface.h"

#include "kestrin_common/utf8.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

namespace pontrel::kessmir_backend {

namespace {

// Section ids of the binary format (WebAssembly Core 2.0, section 5.5).
constexpr std::uint8_t type_section = 1;
constexpr std::uint8_t import_section = 2;
constexpr std::uint8_t function_section = 3;
constexpr std::uint8_t export_section = 7;

// Why a parse stopped. Interface reading passes the text on to its caller; the trim planner
// discards it.
struct Malformed {
  std::string what;
};

// A bounds-checked cursor over the module bytes.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] bool at_end() const { return pos_ == bytes_.size(); }
  [[nodiscard]] std::size_t position() const { return pos_; }
  // The position never passes the end, so this subtraction cannot wrap.
  [[nodiscard]] std::size_t remaining() const { return bytes_.size() - pos_; }

  std::expected<std::uint8_t, Malformed> byte() {
    if (pos_ >= bytes_.size()) return std::unexpected(Malformed{"unexpected end of module"});
    return bytes_[pos_++];
  }

  // An unsigned LEB128 integer of at most `max_bits` bits (WebAssembly Core 2.0, section 5.2.2): at
  // most ceil(max_bits / 7) bytes, and the last byte may carry only the bits that are left.
  std::expected<std::uint64_t, Malformed> leb_u(unsigned max_bits) {
    // Rounds up: 32 bits allow 5 bytes, 64 bits allow 10.
    const unsigned max_bytes = (max_bits + 6) / 7;
    std::uint64_t value = 0;
    for (unsigned index = 0;; ++index) {
      if (index == max_bytes) return std::unexpected(Malformed{"integer representation too long"});
      auto b = byte();
      if (!b) return std::unexpected(b.error());
      const unsigned shift = 7 * index;
      const std::uint64_t bits = *b & 0x7f;
      // Matters for the last permitted byte. With 32 bits the fifth byte has shift 28 and 4 bits
      // left, so a payload of 0x10 or more is refused instead of losing its high bits.
      if (max_bits - shift < 7 && bits >> (max_bits - shift)) return std::unexpected(Malformed{"integer too large"});
      // Groups arrive lowest first: 0xE5 0x8E 0x26 gives 101 + (14 << 7) + (38 << 14) = 624485.
      value |= bits << shift;
      if (!(*b & 0x80)) return value;
    }
  }

  std::expected<std::uint32_t, Malformed> u32() {
    auto v = leb_u(32);
    if (!v) return std::unexpected(v.error());
    // The cast loses nothing, because leb_u(32) has refused anything wider.
    return static_cast<std::uint32_t>(*v);
  }

  std::expected<std::span<const std::uint8_t>, Malformed> take(std::uint64_t count) {
    // Compares with what is left rather than adding to the position, so a huge count cannot
    // overflow its way past the check. A failed take leaves the cursor where it was.
    if (count > bytes_.size() - pos_) return std::unexpected(Malformed{"unexpected end of module"});
    auto part = bytes_.subspan(pos_, static_cast<std::size_t>(count));
    pos_ += static_cast<std::size_t>(count);
    return part;
  }

  std::expected<std::string, Malformed> name() {
    auto length = u32();
    if (!length) return std::unexpected(length.error());
    auto part = take(*length);
    if (!part) return std::unexpected(part.error());
    // A copy, so the name does not depend on the module's bytes staying alive.
    return std::string(part->begin(), part->end());
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Declares `var` as the whole expected, so its value is read as `*var`, and leaves the enclosing
// function on an error. It expands to two statements and therefore needs a braced scope, with a
// name not yet used there.
#define PONTREL_TRY(var, expr)                    \
  auto var = (expr);                              \
  if (!var) return std::unexpected(var.error())

// Accepts one-byte type codes; a reference type written in a longer form ends in the error, since
// its first byte matches no case.
std::expected<ValType, Malformed> read_val_type(Reader& r) {
  PONTREL_TRY(code, r.byte());
  switch (*code) {
    case 0x7f: return ValType::I32;
    case 0x7e: return ValType::I64;
    case 0x7d: return ValType::F32;
    case 0x7c: return ValType::F64;
    case 0x7b: return ValType::V128;
    case 0x70: return ValType::FuncRef;
    case 0x6f: return ValType::ExternRef;
    default: return std::unexpected(Malformed{"unknown value type"});
  }
}

// The count is not used to reserve memory: the vector grows as types are really read, so an
// inflated count fails at the end of the section instead of in the allocator.
std::expected<std::vector<ValType>, Malformed> read_val_types(Reader& r) {
  PONTREL_TRY(count, r.u32());
  std::vector<ValType> types;
  for (std::uint32_t i = 0; i < *count; ++i) {
    PONTREL_TRY(type, read_val_type(r));
    types.push_back(*type);
  }
  return types;
}

// The limits are not kept, but their length varies, so they must be decoded to find where the next
// import begins. Bit 0 of the flags says that a maximum follows; 01 01 02 is a minimum of 1 and a
// maximum of 2.
std::expected<void, Malformed> skip_limits(Reader& r) {
  PONTREL_TRY(flags, r.byte());
  const unsigned bits = (*flags & 0x04) ? 64 : 32;  // memory64
  PONTREL_TRY(minimum, r.leb_u(bits));
  if (*flags & 0x01) {
    PONTREL_TRY(maximum, r.leb_u(bits));
  }
  return {};
}

// A type's index is its position in the result. The bytes 60 02 7f 7f 01 7f make one entry, (i32,
// i32) -> i32. Another form byte ends the read, because the length of such an entry is not known
// here.
std::expected<std::vector<FuncType>, Malformed> read_types(Reader& r) {
  PONTREL_TRY(count, r.u32());
  std::vector<FuncType> types;
  for (std::uint32_t i = 0; i < *count; ++i) {
    PONTREL_TRY(form, r.byte());
    if (*form != 0x60) return std::unexpected(Malformed{"unsupported type form"});
    PONTREL_TRY(params, read_val_types(r));
    PONTREL_TRY(results, read_val_types(r));
    types.push_back(FuncType{std::move(*params), std::move(*results)});
  }
  return types;
}

// Hands the index back so that callers can check and use it in one PONTREL_TRY. An index equal to
// the number of types is already out of range.
std::expected<std::uint32_t, Malformed> checked_type_index(const std::vector<FuncType>& types, std::uint32_t index) {
  if (index >= types.size()) return std::unexpected(Malformed{"type index out of range"});
  return index;
}

// Room for `count` entries in one step, but never more than the section's bytes could hold (each
// entry takes at least one byte), whatever count a damaged section claims.
template <typename T>
void reserve_for(std::vector<T>& entries, std::uint32_t count, const Reader& r) {
  // The existing size is added because `functions` may already hold the imported functions when
  // the function section is read.
  entries.reserve(entries.size() + std::min<std::size_t>(count, r.remaining()));
}

// What the sections read so far have yielded; later sections look their indices up here.
struct Sections {
  std::vector<FuncType> types;
  // The function index space, imports first, as indices into `types`: a module may declare a
  // million functions of one long signature, which must not make a million copies of it.
  std::vector<std::uint32_t> functions;
  ModuleInterface interface;
};

std::expected<void, Malformed> read_imports(Reader& r, Sections& s) {
  PONTREL_TRY(count, r.u32());
  reserve_for(s.interface.imports, *count, r);
  for (std::uint32_t i = 0; i < *count; ++i) {
    PONTREL_TRY(module, r.name());
    PONTREL_TRY(name, r.name());
    PONTREL_TRY(kind, r.byte());
    ModuleImport import{std::move(*module), std::move(*name), ExternKind::Function, {}};
    switch (*kind) {
      case 0: {
        PONTREL_TRY(index, r.u32());
        PONTREL_TRY(type, checked_type_index(s.types, *index));
        import.type = s.types[*type];
        // Function imports take the first places in the index space. After two of them, the
        // module's own first function has index 2.
        s.functions.push_back(*type);
        break;
      }
      case 1: {
        import.kind = ExternKind::Table;
        // The element type and limits are read to move the cursor on; the import records just its
        // kind and names.
        PONTREL_TRY(element, read_val_type(r));
        PONTREL_TRY(limits, skip_limits(r));
        break;
      }
      case 2: {
        import.kind = ExternKind::Memory;
        PONTREL_TRY(limits, skip_limits(r));
        break;
      }
      case 3: {
        import.kind = ExternKind::Global;
        PONTREL_TRY(type, read_val_type(r));
        PONTREL_TRY(mutability, r.byte());
        break;
      }
      case 4: {
        import.kind = ExternKind::Tag;
        // Moves past the attribute and type index; no signature is stored for a tag.
        PONTREL_TRY(attribute, r.byte());
        PONTREL_TRY(index, r.u32());
        break;
      }
      // The description of an unknown kind has no known length, so the next import could not be
      // found.
      default: return std::unexpected(Malformed{"unknown import kind"});
    }
    s.interface.imports.push_back(std::move(import));
  }
  return {};
}

// Appends after the imports already present, which keeps positions in `functions` equal to the
// indices that exports use.
std::expected<void, Malformed> read_functions(Reader& r, Sections& s) {
  PONTREL_TRY(count, r.u32());
  reserve_for(s.functions, *count, r);
  for (std::uint32_t i = 0; i < *count; ++i) {
    PONTREL_TRY(index, r.u32());
    PONTREL_TRY(type, checked_type_index(s.types, *index));
    s.functions.push_back(*type);
  }
  return {};
}

std::expected<void, Malformed> read_exports(Reader& r, Sections& s) {
  PONTREL_TRY(count, r.u32());
  reserve_for(s.interface.exports, *count, r);
  for (std::uint32_t i = 0; i < *count; ++i) {
    PONTREL_TRY(name, r.name());
    PONTREL_TRY(kind, r.byte());
    PONTREL_TRY(index, r.u32());
    // Must come before the cast below, which would otherwise produce a value outside the
    // enumeration.
    if (*kind > 4) return std::unexpected(Malformed{"unknown export kind"});
    ModuleExport entry{std::move(*name), static_cast<ExternKind>(*kind), {}};
    if (entry.kind == ExternKind::Function) {
      // Functions must have been read by now: an export section placed before them fails here.
      // Indices of other kinds are read but not resolved.
      if (*index >= s.functions.size()) return std::unexpected(Malformed{"function index out of range"});
      // The type index was checked against the type section read before it; a repeated type
      // section may have shortened that since, so it is checked again here.
      PONTREL_TRY(type, checked_type_index(s.types, s.functions[*index]));
      entry.type = s.types[*type];
    }
    s.interface.exports.push_back(std::move(entry));
  }
  return {};
}

std::expected<ModuleInterface, Malformed> read_sections(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t header[] = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};
  if (bytes.size() < sizeof header || !std::equal(std::begin(header), std::end(header), bytes.begin())) {
    return std::unexpected(Malformed{"not a WebAssembly module of version 1"});
  }
  Reader r(bytes.subspan(sizeof header));
  Sections s;
  while (!r.at_end()) {
    PONTREL_TRY(id, r.byte());
    PONTREL_TRY(size, r.u32());
    // Taking the body moves the outer cursor to the next section however much of it the inner
    // reader uses, which is how sections without a case are skipped.
    PONTREL_TRY(body, r.take(*size));
    Reader section(*body);
    // Starts out as success, so the cases that do not assign it pass the check after the switch.
    std::expected<void, Malformed> read;
    switch (*id) {
      case type_section: {
        auto types = read_types(section);
        if (!types) return std::unexpected(types.error());
        // A repeated type section replaces the earlier types instead of adding to them.
        s.types = std::move(*types);
        break;
      }
      case import_section: read = read_imports(section, s); break;
      case function_section: read = read_functions(section, s); break;
      case export_section: read = read_exports(section, s); break;
      default: break;
    }
    if (!read) return std::unexpected(read.error());
  }
  // The explicit move is needed because a member of a local is not moved implicitly on return.
  return std::move(s.interface);
}

// The sizes of the index spaces that exports name: functions, tables, memories, globals, tags.
using IndexSpaces = std::array<std::uint64_t, 5>;

// Writes the shortest LEB128 form: 300 becomes 0xAC 0x02. The loop tests at its end so that zero
// still yields one byte.
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  do {
    const auto low = static_cast<std::uint8_t>(value & 0x7f);
    value >>= 7;
    out.push_back(value != 0 ? static_cast<std::uint8_t>(low | 0x80) : low);
  } while (value != 0);
}

// Works in two passes: the first sizes the index spaces and locates the export section, the second
// checks each export and asks `kept` about it. Nothing is returned for malformed input or when no
// export would go, so the caller keeps the bytes it has.
std::optional<ExportTrim> plan_trim(std::span<const std::uint8_t> bytes,
                                    const std::function<bool(std::string_view)>& kept) {
  static constexpr std::uint8_t header[] = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};
  if (bytes.size() < sizeof header || !std::equal(std::begin(header), std::end(header), bytes.begin())) return {};
  Reader r(bytes.subspan(sizeof header));
  IndexSpaces spaces{};
  Sections sections;  // the types and imports
  std::optional<std::span<const std::uint8_t>> exports_body;
  std::size_t exports_start = 0, exports_end = 0;  // the whole section, id and size included
  while (!r.at_end()) {
    // The reader starts after the header, so the header's size is added to get an offset into the
    // module; the first section starts at 8.
    const std::size_t start = sizeof header + r.position();
    const auto id = r.byte();
    if (!id) return {};
    const auto size = r.u32();
    if (!size) return {};
    const auto body = r.take(*size);
    if (!body) return {};
    Reader section(*body);
    // Pairs a section id with its element of `spaces`, in the order of the export kinds. The
    // leading count of such a section is enough, so its entries are not parsed.
    constexpr std::array<std::pair<std::uint8_t, std::size_t>, 5> counted{
        {{3, 0}, {4, 1}, {5, 2}, {6, 3}, {13, 4}}};  // function, table, memory, global, tag sections
    if (*id == type_section) {
      auto types = read_types(section);
      if (!types) return {};
      sections.types = std::move(*types);
    } else if (*id == import_section) {
      if (!read_imports(section, sections)) return {};
      // Imports share the index spaces with the module's own definitions: two imported and three
      // defined functions make 4 the last valid index.
      for (const ModuleImport& import : sections.interface.imports) ++spaces[static_cast<std::size_t>(import.kind)];
    } else if (*id == export_section) {
      // A trim describes one contiguous range, so a second export section cannot be expressed.
      if (exports_body) return {};
      exports_body = *body;
      exports_start = start;
      exports_end = sizeof header + r.position();
    } else {
      for (const auto& [section_id, space] : counted) {
        if (*id != section_id) continue;
        const auto count = section.u32();
        if (!count) return {};
        spaces[space] += *count;
      }
    }
  }
  if (!exports_body) return {};

  Reader section(*exports_body);
  const auto count = section.u32();
  if (!count) return {};
  // Views into the module's bytes: kept exports are later copied exactly as they were encoded, in
  // their old order.
  std::vector<std::span<const std::uint8_t>> entries;
  std::unordered_set<std::string_view> names;
  bool dropped = false;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::size_t entry_start = section.position();
    const auto length = section.u32();
    if (!length) return {};
    const auto name_bytes = section.take(*length);
    if (!name_bytes) return {};
    const std::string_view name(reinterpret_cast<const char*>(name_bytes->data()), name_bytes->size());
    const auto kind = section.byte();
    if (!kind) return {};
    const auto index = section.u32();
    // What the engine would refuse stays for it to report.
    if (!index || *kind > 4 || *index >= spaces[*kind] || !names.insert(name).second ||
        !kestrin_common::is_valid_utf8(name)) {
      // The order of the tests matters: the kind is bounded before it selects an element of
      // `spaces`, and the insertion both records the name and reveals a duplicate.
      return {};
    }
    if (kept(name)) {
      entries.push_back(exports_body->subspan(entry_start, section.position() - entry_start));
    } else {
      dropped = true;
    }
  }
  // Bytes left after the last export also call the trim off, as rebuilding the section would
  // silently remove them.
  if (!dropped || !section.at_end()) return {};

  ExportTrim trim{exports_start, exports_end, {}};
  std::vector<std::uint8_t> section_body;
  // The body is built first because its length has to be written ahead of it. If every export
  // goes, the body is the single byte 00 and the section is 07 01 00.
  append_u32(section_body, static_cast<std::uint32_t>(entries.size()));
  for (const auto& entry : entries) section_body.insert(section_body.end(), entry.begin(), entry.end());
  trim.section.push_back(export_section);
  append_u32(trim.section, static_cast<std::uint32_t>(section_body.size()));
  trim.section.insert(trim.section.end(), section_body.begin(), section_body.end());
  return trim;
}

#undef PONTREL_TRY

}  // namespace

std::optional<ExportTrim> plan_export_trim(std::span<const std::uint8_t> bytes,
                                           const std::function<bool(std::string_view)>& kept) {
  return plan_trim(bytes, kept);
}

// Copies the module with the old section replaced. For 100 bytes, a range of 40 to 70 and a new
// section of 12, the result has 100 - 30 + 12 = 82 bytes.
std::vector<std::uint8_t> ExportTrim::applied(std::span<const std::uint8_t> bytes) const {
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() - (end - start) + section.size());
  out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
  out.insert(out.end(), section.begin(), section.end());
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.end());
  return out;
}

// Returns the new length; the bytes beyond it are leftovers that the caller has to cut off. The
// tail may overlap its destination, hence memmove: with 100 bytes, a range of 40 to 70 and a new
// section of 12, bytes 70 to 100 move to 52 to 82.
std::size_t ExportTrim::apply_in_place(std::span<std::uint8_t> bytes) const {
  // The new section is never longer than the old one, so the rest moves towards the front.
  std::memmove(bytes.data() + start + section.size(), bytes.data() + end, bytes.size() - end);
  std::memcpy(bytes.data() + start, section.data(), section.size());
  return bytes.size() - (end - start) + section.size();
}

// An empty result means that the original bytes should be used, whether they could not be parsed
// or had nothing to drop.
std::optional<std::vector<std::uint8_t>> without_unread_exports(std::span<const std::uint8_t> bytes,
                                                                const std::function<bool(std::string_view)>& kept) {
  const auto trim = plan_trim(bytes, kept);
  if (!trim) return std::nullopt;
  return trim->applied(bytes);
}

// A linear search that gives the first match, or null. The pointer refers into `exports` and is
// invalid once that vector changes or goes away.
const ModuleExport* ModuleInterface::find_export(std::string_view name) const {
  const auto found = std::ranges::find(exports, name, &ModuleExport::name);
  return found == exports.end() ? nullptr : &*found;
}

std::expected<ModuleInterface, std::string> read_module_interface(std::span<const std::uint8_t> bytes) {
  auto interface = read_sections(bytes);
  if (!interface) return std::unexpected(interface.error().what);
  return std::move(*interface);
}

std::string_view describe(ValType type) {
  switch (type) {
    case ValType::I32: return "i32";
    case ValType::I64: return "i64";
    case ValType::F32: return "f32";
    case ValType::F64: return "f64";
    case ValType::V128: return "v128";
    case ValType::FuncRef: return "funcref";
    case ValType::ExternRef: return "externref";
  }
  // Reached for a value that is none of the enumerators.
  return "?";
}

std::string_view describe(ExternKind kind) {
  switch (kind) {
    case ExternKind::Function: return "function";
    case ExternKind::Table: return "table";
    case ExternKind::Memory: return "memory";
    case ExternKind::Global: return "global";
    case ExternKind::Tag: return "tag";
  }
  return "?";
}

// Parameters keep their parentheses, while a single result loses them: (i32, i32) -> i32, but
// (i32) -> () and () -> (i32, i64).
std::string describe(const FuncType& type) {
  const auto list = [](const std::vector<ValType>& types, bool bare_single) {
    std::string text;
    for (const ValType t : types) {
      if (!text.empty()) text += ", ";
      text += describe(t);
    }
    return bare_single && types.size() == 1 ? text : "(" + text + ")";
  };
  return list(type.params, false) + " -> " + list(type.results, true);
}

}  // namespace pontrel::kessmir_backend
